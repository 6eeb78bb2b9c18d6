// Paths: the polyline a path computes (straight, smooth, open, closed), positions along it, the path table and
// the path builtins, and instances following paths through the frame's motion step (speeds, speed factors, end
// actions, closed and smooth paths).
#include "../Object/ObjectTestSupport.h"
#include "../TestSupport/BuiltinCall.h"
#include "Function/Function_Path.h"
#include "Path/Path_Main.h"
#include "Run/Run_Loop.h"
#include <cmath>

void MotionInstance_Register();

namespace {

CPath Make(std::vector<PathControlPoint> points, int kind, bool closed, int precision = 4) {
    CPath p;
    p.Load(kind, closed, precision, points);
    return p;
}

TEST(PathTest, StraightAndSmoothPathsComputeTheirPolylineLengthAndTime) {
    CPath empty;
    float x, y, s;
    empty.GetPosition(0.5, &x, &y, &s);
    EXPECT_EQ(empty.GetLength(), 0);
    EXPECT_EQ(empty.GetTime(), 0);
    EXPECT_EQ(empty.GetClosed(), true);
    EXPECT_EQ(empty.GetPrecision(), 4);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(s, 100);

    std::vector<PathControlPoint> corner = {{0, 0, 100}, {100, 0, 100}, {100, 100, 100}};
    CPath closed = Make(corner, 0, true);
    ASSERT_EQ(closed.GetComputed().size(), 4u);
    EXPECT_EQ(closed.GetComputed()[3].x, 0);
    EXPECT_NEAR(closed.GetLength(), 341.42, 0.01);
    EXPECT_FLOAT_EQ(closed.GetTime(), closed.GetLength());
    CPath open = Make(corner, 0, false);
    EXPECT_FLOAT_EQ(open.GetLength(), 200);
    for (auto& p : corner) p.speed = 50;
    EXPECT_FLOAT_EQ(Make(corner, 0, false).GetTime(), 400);

    // Smooth: precision 0 keeps only the ends of an open path; precision 3 adds 7 points per piece, the middle
    // one the curve's midpoint.
    corner = {{0, 0, 100}, {100, 0, 100}, {100, 100, 100}};
    CPath rough = Make(corner, 1, false, 0);
    ASSERT_EQ(rough.GetComputed().size(), 2u);
    EXPECT_NEAR(rough.GetLength(), std::sqrt(20000.0), 0.001);
    CPath smooth = Make(corner, 1, false, 3);
    ASSERT_EQ(smooth.GetComputed().size(), 9u);
    EXPECT_FLOAT_EQ(smooth.GetComputed()[4].x, 87.5f);
    EXPECT_FLOAT_EQ(smooth.GetComputed()[4].y, 12.5f);
    EXPECT_LT(smooth.GetLength(), 200);
    EXPECT_FLOAT_EQ(Make({{0, 0, 100}, {30, 40, 100}}, 1, false).GetLength(), 50);
    // A closed smooth path whose pieces add nothing keeps its first point (twice: it closes on itself).
    EXPECT_EQ(Make(corner, 1, true, 0).GetComputed().size(), 2u);
    CPath ring = Make(corner, 1, true, 4);
    EXPECT_EQ(ring.GetComputed().front().x, ring.GetComputed().back().x);

    CPath settings;
    settings.SetPrecision(9);
    EXPECT_EQ(settings.GetPrecision(), 8);
    settings.SetPrecision(-1);
    EXPECT_EQ(settings.GetPrecision(), 0);
    settings.SetKind(2);
    EXPECT_EQ(settings.GetKind(), 0);
    EXPECT_EQ(settings.GetPoint(-1).speed, 1);

    CPath two = Make({{0, 0, 100}, {10, 0, 200}}, 0, false);
    two.GetPosition(0.5, &x, &y, &s);
    EXPECT_FLOAT_EQ(x, 5);
    EXPECT_FLOAT_EQ(s, 150);
    EXPECT_EQ(two.GetX(-1), 0);
    EXPECT_EQ(two.GetX(7), 10);

    // Drawing takes one vertex every four units of length, rounded to even.
    const std::pair<float, size_t> draws[] = {{1, 0}, {6, 3}, {10, 3}, {4000, 1001}, {40000, 1001}};
    for (auto& d : draws)
        EXPECT_EQ(Make({{0, 0, 100}, {d.first, 0, 100}}, 0, false).DrawVertices(0, 0, true).size(), d.second) << d.first;
    auto v = two.DrawVertices(50, 60, false);
    EXPECT_EQ(v.front(), std::make_pair(50.0f, 60.0f));
}

TEST(PathTest, TransformationsWorkAboutTheCentreOfThePoints) {
    CPath p = Make({{0, 0, 100}, {10, 0, 100}}, 0, false);
    p.Rotate(90); // counter-clockwise on the screen: the left end goes down
    EXPECT_NEAR(p.GetPoint(0).x, 5, 1e-5);
    EXPECT_NEAR(p.GetPoint(0).y, 5, 1e-5);
    p.Rescale(2, 3);
    EXPECT_NEAR(p.GetPoint(0).y, 15, 1e-5);
    p.Flip();
    EXPECT_NEAR(p.GetPoint(0).y, -15, 1e-5);
    p.Shift(1, 1);
    p.Mirror();
    p.Reverse();
    EXPECT_NEAR(p.GetPoint(1).x, 6, 1e-5);
    EXPECT_NEAR(p.GetPoint(1).y, -14, 1e-5);
    p.Append(p);
    EXPECT_EQ(p.GetCount(), 4);
    p.InsertPoint(5, 0, 0, 100); // past the end: nothing
    p.InsertPoint(0, 1, 2, 3);
    p.DeletePoint(-1);
    p.ChangePoint(1, 7, 8, 9);
    EXPECT_EQ(p.GetPoint(0).speed, 3);
    EXPECT_EQ(p.GetPoint(1).x, 7);
    EXPECT_EQ(p.GetCount(), 5);
}

class PathTableTest : public ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        ErrorLog::Install();
        Path_Init();
        Path_InstallInstanceServices();
        int id;
        if (!Code_Function_Find("path_add", &id)) Function_Path_Register();
        if (!Code_Function_Find("path_start", &id)) MotionInstance_Register();
    }
    void TearDown() override {
        Path_Free();
        ObjectTest::TearDown();
    }
};

TEST_F(PathTableTest, TheBuiltinsMakeCopyAssignAndDeletePaths) {
    EXPECT_EQ(Call("path_add").Num(), 0);
    EXPECT_EQ(Call("path_add").Num(), 1);
    EXPECT_EQ(Call("path_add").Num(), 2);
    EXPECT_EQ(Call("path_get_name", {2}).Text(), "__newpath2");
    EXPECT_EQ(Call("path_add_point", {1, 0, 0, 100}).Num(), 0);
    EXPECT_EQ(Call("path_add_point", {1, 30, 40, 100}).Num(), 1);
    EXPECT_EQ(Call("path_get_length", {1}).Num(), 100); // closed: there and back
    Call("path_set_closed", {1, 0});
    EXPECT_EQ(Call("path_get_length", {1}).Num(), 50);
    EXPECT_EQ(Call("path_get_time", {1, 2}).Num(), 100);
    EXPECT_EQ(Call("path_get_x", {1, 0.5}).Num(), 15);
    EXPECT_EQ(Call("path_get_point_y", {1, 1}).Num(), 40);
    EXPECT_EQ(Call("path_get_point_speed", {1, 9}).Num(), 1);
    // The precision is held to 0..8 and a kind other than 1 is straight.
    for (auto [precision, stored] : {std::pair{12, 8}, {-3, 0}, {5, 5}}) {
        Call("path_set_precision", {1, precision});
        EXPECT_EQ(Call("path_get_precision", {1}).Num(), stored) << precision;
    }
    for (auto [kind, stored] : {std::pair{1, 1}, {5, 0}, {1, 1}, {0, 0}}) {
        Call("path_set_kind", {1, kind});
        EXPECT_EQ(Call("path_get_kind", {1}).Num(), stored) << kind;
    }
    Call("path_set_precision", {1, 4});
    const char* readers[] = {"path_get_length", "path_get_kind", "path_get_precision", "path_get_number"};
    for (const char* r : readers) EXPECT_EQ(Call(r, {7}).Num(), -1) << r;
    EXPECT_EQ(Call("path_get_closed", {7}).Num(), 0);
    EXPECT_EQ(Call("path_get_x", {7, 0}).Num(), -1);

    EXPECT_EQ(Call("path_duplicate", {1}).Num(), 3);
    EXPECT_EQ(Call("path_get_number", {3}).Num(), 2);
    EXPECT_EQ(Call("path_duplicate", {9}).Num(), 0);
    EXPECT_TRUE(ErrorLog::Has("Trying to duplicate non-existing path."));
    Call("path_assign", {3, 3});
    EXPECT_TRUE(ErrorLog::Has("ERROR: Can not assign a path to itself!"));
    EXPECT_EQ(Call("path_delete", {2}).Num(), 1);
    EXPECT_EQ(Call("path_delete", {2}).Num(), 0);
    EXPECT_TRUE(ErrorLog::Has("Trying to delete non-existing path."));
    EXPECT_EQ(Path_Find("__newpath2"), -1);
    EXPECT_EQ(Call("path_add").Num(), 4); // an emptied slot is not reused
    Call("path_assign", {2, 1});          // into the deleted slot: a path without a name
    EXPECT_EQ(Call("path_exists", {2}).Num(), 1);
    EXPECT_EQ(Call("path_get_name", {2}).Text(), "");
    Call("path_assign", {9, 1});
    EXPECT_TRUE(ErrorLog::Has("Error assigning a path."));
    Call("path_append", {9, 1});
    EXPECT_TRUE(ErrorLog::Has("Appending to non-existing path."));
    Call("path_append", {1, 9});
    EXPECT_TRUE(ErrorLog::Has("Appending a non-existing path."));
    Call("path_append", {1, 1});
    EXPECT_EQ(Call("path_get_number", {1}).Num(), 4);
    Call("path_clear_points", {1});
    EXPECT_EQ(Call("path_get_number", {1}).Num(), 0);
    Call("draw_path", {9, 0, 0, 1});
    EXPECT_TRUE(ErrorLog::Has("Trying to drawn non-existing path."));
}

double CallAs(CInstance* self, const char* name, std::vector<double> args) {
    int id = -1;
    EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
    std::vector<QNValue> cells(args.size());
    std::vector<QNValue*> ptrs;
    for (size_t k = 0; k < args.size(); ++k) {
        cells[k] = QNValue_MakeReal(args[k]);
        ptrs.push_back(&cells[k]);
    }
    QNValue r = QNValue_MakeUndefined();
    VM_CallBuiltin(self, self, &r, (int)ptrs.size(), id, ptrs.data());
    double v = ValueToReal(&r);
    QNValue_Free(&r);
    return v;
}

// Paths followed at speeds that step by whole eighths of their length, through the frame's motion step.
TEST_F(PathTableTest, InstancesFollowPathsWithTheirSpeedsEndActionsAndShapes) {
    CGameObject* o = MakeObject(0, "obj_walker");
    int ended = 0;
    On(o, 7, 8, [&](CInstance*, CInstance*) { ++ended; });
    int32_t line = Path_Add(), slow = Path_Add(), square = Path_Add(), curve = Path_Add(), tiny = Path_Add();
    Path_Get(line)->Load(0, false, 4, {{0, 0, 100}, {128, 0, 100}});
    Path_Get(tiny)->Load(0, false, 4, {{0, 0, 100}, {0.25f, 0, 100}});
    const double inf = HUGE_VAL;
    Path_Get(slow)->Load(0, false, 4, {{0, 0, 50}, {128, 0, 50}});
    Path_Get(square)->Load(0, true, 4, {{0, 0, 100}, {64, 0, 100}, {64, 64, 100}, {0, 64, 100}});
    Path_Get(curve)->Load(1, false, 4, {{0, 0, 100}, {100, 0, 100}, {100, 100, 100}});
    struct Case {
        const char* what;
        int32_t path;
        double speed;
        int endAction, absolute, steps;
        float x, y;
        bool following;
        int ends;
    };
    const Case cases[] = {
        {"on the way", line, 16, 0, 1, 5, 80, 0, true, 0},
        {"stopped at the end", line, 16, 0, 1, 9, 128, 0, false, 1},
        {"started again", line, 16, 1, 1, 10, 32, 0, true, 1},
        {"continued", line, 16, 2, 1, 10, 160, 0, true, 1},
        {"turned back", line, 16, 3, 1, 10, 96, 0, true, 1},
        {"backwards to the start", line, -16, 0, 1, 8, 0, 0, false, 1},
        {"unknown end action stops", line, 16, 7, 1, 8, 128, 0, false, 1},
        {"half-speed points", slow, 16, 0, 1, 2, 16, 0, true, 0},
        {"relative to the instance", line, 16, 0, 0, 2, 532, 500, true, 0},
        {"around a closed path", square, 32, 1, 1, 3, 64, 32, true, 0},
        {"closed path back at its start", square, 32, 1, 1, 8, 0, 0, true, 1},
        // Going backwards, the start reached exactly is the end the action starts from.
        {"started again backwards", line, -16, 1, 1, 10, 96, 0, true, 1},
        {"continued backwards", line, -16, 2, 1, 10, -32, 0, true, 1},
        {"turned back at the start", line, -16, 3, 1, 10, 32, 0, true, 1},
        // A speed no step can hold reaches the end in one step, and the end action goes on from there.
        {"infinite speed stops at the end", line, inf, 0, 1, 1, 128, 0, false, 1},
        {"infinite speed started again", line, inf, 1, 1, 1, 0, 0, true, 1},
        {"infinite speed continued", line, inf, 2, 1, 1, 128, 0, true, 1},
        {"infinite speed turned back twice", line, inf, 3, 1, 2, 0, 0, true, 2},
        {"backwards at infinite speed", line, -inf, 0, 1, 1, 0, 0, false, 1},
        {"a speed past any float on a short path", tiny, 3e38, 1, 1, 3, 0, 0, true, 3},
        {"a speed of NaN stands still", line, std::nan(""), 0, 1, 3, 0, 0, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ended = 0;
        CInstance* i = Create(0, 500, 500);
        CallAs(i, "path_start", {(double)c.path, c.speed, (double)c.endAction, (double)c.absolute});
        for (int s = 0; s < c.steps; ++s) HandleInstanceMovement(true);
        EXPECT_FLOAT_EQ(i->x, c.x);
        EXPECT_FLOAT_EQ(i->y, c.y);
        EXPECT_EQ(i->pathIndex, c.following ? c.path : -1);
        EXPECT_EQ(ended, c.ends);
        m_room->DeleteAllInstances();
    }
    // A smooth path is followed along its curve.
    CInstance* i = Create(0, 0, 0);
    CallAs(i, "path_start", {(double)curve, 10, 0, 1});
    for (int s = 0; s < 7; ++s) HandleInstanceMovement(true);
    CPath* c = Path_Get(curve);
    EXPECT_NEAR(i->x, c->GetX(i->pathPosition), 1e-3);
    EXPECT_NEAR(i->y, c->GetY(i->pathPosition), 1e-3);
    EXPECT_GT(i->y, 0);
    EXPECT_LT(i->y, i->x);
    CallAs(i, "path_end", {});
    EXPECT_EQ(i->pathIndex, -1);
    // Turning back at the end reverses the speed and reflects the position that ran past the end.
    const int32_t forty = Path_Add(); // a speed of 4 steps a tenth of it
    Path_Get(forty)->Load(0, false, 4, {{0, 0, 100}, {40, 0, 100}});
    CallAs(i, "path_start", {(double)forty, 4, 3, 1});
    for (int s = 0; s < 11; ++s) HandleInstanceMovement(true); // the eleventh step takes it to 1.1
    EXPECT_FLOAT_EQ(i->pathSpeed, -4);
    EXPECT_NEAR(i->pathPosition, 0.9, 1e-5);
    EXPECT_NEAR(i->x, 36, 1e-3);
    CallAs(i, "path_end", {});
    // A path asked for at a negative scale is not started, and the instance stays where it is.
    const float x = i->x, y = i->y;
    i->StartPath(line, 16, -1, 0, false, 0);
    EXPECT_EQ(i->pathIndex, -1);
    HandleInstanceMovement(true);
    EXPECT_EQ(i->x, x);
    EXPECT_EQ(i->y, y);
}

} // namespace
