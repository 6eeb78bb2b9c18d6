// Motion by probing (contact, outside, bounce), the linear and potential-field planners, and motion-planning
// grids, whose routes are checked against a breadth-first search of their own.
#include "../Object/ObjectTestSupport.h"
#include "../TestSupport/BuiltinCall.h"
#include "Code/Code_BuiltinVariable.h"
#include "Code/Code_Compiled.h"
#include "Code/VM_Call.h"
#include "Variable/Variable_BuiltIn.h"
#include "Function/Function_Action.h"
#include "Function/Function_Path.h"
#include "Motion/Motion_Grid.h"
#include "Motion/Motion_Main.h"
#include "Object/Object_Main.h"
#include "Path/Path_Main.h"
#include "Function/Function_Math.h"
#include "Support/Support_Data_Structures.h"
#include "Support/Support_Random.h"
#include <cmath>
#include <deque>
#include <random>

void MotionInstance_Register();

namespace {

bool Square(int32_t sprite, SpriteInfo* out) {
    if (sprite != 0) return false;
    *out = SpriteInfo{};
    out->frames = 1;
    out->width = out->height = 16;
    out->bboxRight = out->bboxBottom = 15;
    return true;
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

class MotionTest : public ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        ErrorLog::Install();
        m_services = g_InstanceServices;
        g_InstanceServices.spriteInfo = Square;
        g_InstanceServices.spriteSpriteTest = nullptr;
        Path_Init();
        Path_InstallInstanceServices();
        int id;
        if (!Code_Function_Find("path_add", &id)) Function_Path_Register();
        if (!Code_Function_Find("mp_grid_create", &id)) MotionInstance_Register();
        if (!Code_Function_Find("action_move_random", &id)) Function_Action_Register();
        MakeObject(0, "obj_mover");
        CGameObject* wall = MakeObject(1, "obj_wall");
        wall->flags |= OBJECT_SOLID;
        MakeObject(2, "obj_ghost");
        Motion_PotentialSettings(30, 10, 3, true);
    }
    void TearDown() override {
        MotionGrid_FreeAll();
        Path_Free();
        ObjectTest::TearDown();
        g_InstanceServices = m_services;
    }
    CInstance* Put(int32_t object, float x, float y) {
        CInstance* i = Create(object, x, y);
        i->SetSpriteIndex(0);
        i->solid = object == 1;
        return i;
    }
    InstanceServices m_services;
};

TEST_F(MotionTest, ContactOutsideAndBounceStopAtTheirUnitSteps) {
    Put(1, 100, 0); // a solid wall: boxes meet once the mover's left edge reaches 85
    Put(2, 50, 0);  // something that is not solid
    struct Case {
        const char* builtin;
        float startX;
        std::vector<double> args;
        float x;
    } cases[] = {
        {"move_contact_solid", 0, {0, -1}, 84},
        {"move_contact_solid", 0, {0, 2.5}, 2}, // halves to even
        {"move_contact_solid", 0, {0, 0.4}, 0},
        {"move_contact_all", 0, {0, 0}, 34},
        {"move_contact_solid", 90, {0, -1}, 90}, // not free where it starts: no move
        {"move_contact", 0, {0}, 84},
        {"move_outside_solid", 90, {180, -1}, 84},
        {"move_outside_solid", 90, {180, 3}, 87},
        {"move_outside_all", 20, {0, -1}, 20}, // already outside
        {"move_contact", 90, {180}, 84},        // not free: moves outside instead
    };
    for (const Case& c : cases) {
        CInstance* m = Put(0, c.startX, 0);
        CallAs(m, c.builtin, c.args);
        EXPECT_NEAR(m->x, c.x, 1e-4) << c.builtin << " from " << c.startX;
        EXPECT_NEAR(m->y, 0, 1e-4) << c.builtin;
        m->markedForDeletion = 1;
    }
    // Bouncing off the wall reverses the horizontal speed only; with no speed on a free place nothing changes.
    CInstance* m = Put(0, 84, 0);
    m->SetHSpeed(4);
    m->SetVSpeed(2);
    CallAs(m, "move_bounce_solid", {0});
    EXPECT_EQ(m->hspeed, -4);
    EXPECT_EQ(m->vspeed, 2);
    CInstance* still = Put(0, 0, 200);
    CallAs(still, "move_bounce_all", {0});
    CallAs(still, "move_bounce_all", {1});
    EXPECT_EQ(still->direction, 0);
    EXPECT_EQ(still->hspeed, 0);
    // A precise bounce of a resting instance stuck in the wall turns it round.
    CInstance* stuck = Put(0, 95, 0);
    stuck->xprevious = 95;
    stuck->yprevious = 0;
    stuck->SetDirection(40);
    stuck->SetSpeed(0);
    CallAs(stuck, "move_bounce_solid", {1});
    EXPECT_NEAR(stuck->direction, 220, 1e-3);
}

TEST_F(MotionTest, LinearAndPotentialStepsAndTheirRoutes) {
    EXPECT_EQ(Motion_PointDirection(3, 3, 3, 3), 0);
    EXPECT_EQ(Motion_PointDirection(0, 0, 0, 10), 270);
    EXPECT_NEAR(Motion_PointDirection(0, 0, -10, -10), 135, 1e-4);

    CInstance* m = Put(0, 0, 0);
    EXPECT_EQ(CallAs(m, "mp_linear_step", {30, 40, 10, 0}), 0);
    EXPECT_FLOAT_EQ(m->x, 6);
    EXPECT_FLOAT_EQ(m->y, 8);
    EXPECT_EQ(CallAs(m, "mp_linear_step", {30, 40, 0, 0}), 0); // a step of 0 does not move
    EXPECT_EQ(m->direction, 0);
    Put(1, 30, 40);
    m->SetPosition(26, 37);
    EXPECT_EQ(CallAs(m, "mp_linear_step", {30, 40, 10, 0}), 1); // blocked goal within the step: true, no move
    EXPECT_EQ(m->x, 26);
    EXPECT_EQ(CallAs(m, "mp_linear_step", {26, 37, 10, 0}), 1);

    // A route on the open floor: start, one point per step, goal; the instance stays where it was.
    CInstance* r = Put(0, 0, 300);
    int32_t path = Path_Add();
    EXPECT_EQ(CallAs(r, "mp_linear_path", {(double)path, 100, 300, 10, 0}), 1);
    EXPECT_EQ(Path_Get(path)->GetCount(), 11);
    EXPECT_EQ(Path_Get(path)->GetClosed(), false);
    EXPECT_EQ(r->x, 0);
    EXPECT_EQ(CallAs(r, "mp_linear_path", {(double)path, 0, 300, 10, 0}), 1); // goal at the start: two points
    EXPECT_EQ(Path_Get(path)->GetCount(), 2);
    CallAs(r, "mp_linear_path", {99, 0, 0, 10, 0});
    EXPECT_TRUE(ErrorLog::Has("Trying to assign to a non-existing path."));

    // A wall across the straight line: the linear planner stops at it, the potential planner walks round it.
    Put(1, 150, 290);
    Put(1, 150, 306);
    EXPECT_EQ(CallAs(r, "mp_linear_path", {(double)path, 300, 300, 4, 0}), 0);
    float stopped = Path_Get(path)->GetPoint(Path_Get(path)->GetCount() - 1).x;
    EXPECT_LT(stopped, 150 - 15);
    EXPECT_EQ(CallAs(r, "mp_potential_path", {(double)path, 300, 300, 4, 4, 0}), 1);
    CPath* route = Path_Get(path);
    EXPECT_EQ(route->GetPoint(route->GetCount() - 1).x, 300);
    for (int32_t k = 0; k < route->GetCount(); ++k) {
        PathControlPoint p = route->GetPoint(k);
        EXPECT_TRUE(Motion_IsFree(r, p.x, p.y, -3, false)) << k << ": " << p.x << ", " << p.y;
    }
    EXPECT_EQ(r->x, 0);
    EXPECT_EQ(CallAs(r, "mp_potential_path", {(double)path, 300, 300, 4, 0.5, 0}), 0); // factor below 1

    // Boxed in: no direction works, so the instance turns on the spot by the maximum rotation, or keeps it.
    CInstance* boxed = Put(0, 500, 500);
    for (float dx : {-16.0f, 16.0f})
        for (float dy : {-16.0f, 0.0f, 16.0f}) Put(1, 500 + dx, 500 + dy);
    Put(1, 500, 484);
    Put(1, 500, 516);
    boxed->SetDirection(10);
    EXPECT_EQ(CallAs(boxed, "mp_potential_step", {900, 500, 4, 0}), 0);
    EXPECT_FLOAT_EQ(boxed->direction, 40);
    CallAs(boxed, "mp_potential_settings", {0, 0.5, -3, 0});
    EXPECT_EQ(CallAs(boxed, "mp_potential_step", {900, 500, 4, 0}), 0);
    EXPECT_FLOAT_EQ(boxed->direction, 40);
    EXPECT_EQ(boxed->x, 500);
}

// The cases at the edges of the two steps and of a precise bounce: a blocked goal within one step, settings below
// their bounds, and an instance sent back to a free place it came from.
TEST_F(MotionTest, BlockedGoalsBoundedSettingsAndABounceBackToAFreePlace) {
    Put(1, 30, 40);
    CInstance* m = Put(0, 26, 37);
    m->SetDirection(5);
    EXPECT_EQ(CallAs(m, "mp_potential_step", {30, 40, 10, 0}), 1); // the goal lies within the step but is taken
    EXPECT_EQ(m->x, 26);
    EXPECT_EQ(m->y, 37);
    EXPECT_EQ(m->direction, 5);

    // Boxed in, with every setting below its bound: each is held at 1, so the instance turns by one degree.
    CInstance* boxed = Put(0, 500, 500);
    for (float dx : {-16.0f, 0.0f, 16.0f})
        for (float dy : {-16.0f, 0.0f, 16.0f})
            if (dx != 0 || dy != 0) Put(1, 500 + dx, 500 + dy);
    boxed->SetDirection(10);
    CallAs(boxed, "mp_potential_settings", {0, 0.5, -3, 1});
    EXPECT_EQ(CallAs(boxed, "mp_potential_step", {900, 500, 4, 0}), 0);
    EXPECT_FLOAT_EQ(boxed->direction, 11);
    EXPECT_EQ(CallAs(boxed, "mp_potential_step", {900, 500, 4, 0}), 0);
    EXPECT_FLOAT_EQ(boxed->direction, 12);
    Motion_PotentialSettings(30, 10, 3, true);

    // Stuck in the wall, put back on the free place it came from: at speed 0 both first probes find that place
    // free, and the instance turns round (base + 180).
    Put(1, 200, 0);
    CInstance* back = Put(0, 195, 0);
    back->xprevious = 150;
    back->yprevious = 0;
    back->SetDirection(42);
    back->SetSpeed(0);
    CallAs(back, "move_bounce_solid", {1});
    EXPECT_EQ(back->x, 150);
    EXPECT_NEAR(back->direction, 220, 1e-3);
}

// A direction, goal, step, speed or margin that is not finite moves nothing and leaves the motion as it was: no
// builtin of the family puts an instance at (NaN, NaN) or at infinity, or gives it a NaN speed.
TEST_F(MotionTest, NonFiniteArgumentsMoveNothing) {
    Put(1, 200, 200); // a wall to be inside of
    const double inf = INFINITY;
    const int32_t path = Path_Add();
    struct Case {
        const char* builtin;
        std::vector<Arg> args;
        float x = 40, y = 60; // where the instance starts
    } cases[] = {
        {"move_contact_solid", {inf, 50}},         {"move_contact_solid", {-inf, -1}},
        {"move_contact_all", {inf, 10}},           {"move_contact", {-inf}},
        {"move_outside_solid", {inf, 10}, 200, 200}, {"move_outside_all", {-inf, -1}, 200, 200},
        {"move_contact", {inf}, 200, 200},
        {"mp_linear_step", {inf, 0, 5, 0}},         {"mp_linear_step", {0, -inf, 5, 1}},
        {"mp_linear_step", {100, 100, -inf, 0}},    {"mp_linear_step_object", {inf, 0, 5, 1}},
        {"mp_potential_step", {inf, 0, 5, 0}},      {"mp_potential_step", {100, 100, -inf, 0}},
        {"mp_potential_step_object", {0, inf, 5, 1}},
        {"mp_linear_path", {(double)path, inf, 0, 5, 0}}, {"mp_potential_path", {(double)path, 0, -inf, 5, 2, 0}},
        {"motion_set", {inf, 5}},                   {"motion_set", {0, inf}},
        {"motion_add", {-inf, 5}},                  {"motion_add", {0, inf}},
        {"move_towards_point", {inf, 0, 5}},        {"move_towards_point", {0, 0, -inf}},
        {"move_random", {inf, 0}},                  {"move_wrap", {1, 1, -inf}},
        {"action_move_point", {inf, inf, 5}},       {"action_move_to", {-inf, 0}},
        {"action_set_motion", {0, inf}},            {"action_move", {"000000010", inf}},
        {"action_move_contact", {inf, 50, 0}},
    };
    for (Case& c : cases) {
        CInstance* m = Put(0, c.x, c.y);
        m->SetHSpeed(1);
        m->SetVSpeed(2);
        CallWithSelf(m, c.builtin, c.args);
        EXPECT_EQ(m->x, c.x) << c.builtin;
        EXPECT_EQ(m->y, c.y) << c.builtin;
        EXPECT_EQ(m->hspeed, 1) << c.builtin;
        EXPECT_EQ(m->vspeed, 2) << c.builtin;
        m->markedForDeletion = 1;
    }
    // Finite arguments still move (the guard is no more than that).
    CInstance* m = Put(0, 40, 60);
    CallWithSelf(m, "move_contact_solid", {0, 5});
    EXPECT_EQ(m->x, 45);
    CallWithSelf(m, "mp_linear_step", {45, 100, inf, 0}); // an infinite step reaches any finite goal
    EXPECT_EQ(m->y, 100);
}

TEST_F(MotionTest, MoveRandomDrawsFromTheEnginesGeneratorAHundredTimesAtMost) {
    int id;
    if (!Code_Function_Find("random_set_seed", &id)) InitFunctions_Math();
    m_room->width = 640;
    m_room->height = 480;
    CInstance* mover = Put(0, 100, 100);
    mover->Compute_BoundingBox(true);
    // A place keeps the whole box in the room.
    const int32_t across = (int32_t)std::nearbyint(640 + mover->x - mover->bbox[2]) - (int32_t)std::nearbyint(mover->x - mover->bbox[0]);
    const int32_t down = (int32_t)std::nearbyint(480 + mover->y - mover->bbox[3]) - (int32_t)std::nearbyint(mover->y - mover->bbox[1]);
    ASSERT_GT(across, 600);
    // The same seed gives the same places, and they are the generator's next outputs modulo the ranges.
    std::vector<std::pair<float, float>> places[2];
    for (auto& list : places) {
        CallAs(nullptr, "random_set_seed", {4242});
        for (int k = 0; k < 5; ++k) {
            CallAs(mover, "move_random", {0, 0});
            list.push_back({mover->x, mover->y});
        }
    }
    EXPECT_EQ(places[0], places[1]);
    Random_SetSeed(4242);
    for (auto [x, y] : places[0]) {
        EXPECT_EQ(x, (float)Random_Int(across));
        EXPECT_EQ(y, (float)Random_Int(down));
    }
    // With the snaps: multiples of them.
    CallAs(mover, "move_random", {32, 20});
    EXPECT_EQ(std::fmod(mover->x, 32.0f), 0);
    EXPECT_EQ(std::fmod(mover->y, 20.0f), 0);

    // Nowhere free: move_random takes 100 tries of two draws each, the action form 99; the instance stays where it
    // is.
    for (float x = 0; x < 640; x += 16)
        for (float y = 0; y < 480; y += 16) Put(1, x, y);
    struct Case {
        const char* name;
        int tries;
    };
    for (Case c : {Case{"move_random", 100}, Case{"action_move_random", 99}}) {
        SCOPED_TRACE(c.name);
        mover->SetPosition(3, 5);
        CallAs(nullptr, "random_set_seed", {7});
        CallAs(mover, c.name, {0, 0});
        uint32_t next = Random_Next();
        Random_SetSeed(7);
        for (int k = 0; k < 2 * c.tries; ++k) Random_Next();
        EXPECT_EQ(next, Random_Next());
        EXPECT_EQ(mover->x, 3);
        EXPECT_EQ(mover->y, 5);
    }
}

// Breadth-first distances of the grid's free cells from a start cell, four neighbours.
std::vector<int> Distances(CGrid* g, int sc, int sr) {
    std::vector<int> d((size_t)(g->Across() * g->Down()), -1);
    std::deque<std::pair<int, int>> q{{sc, sr}};
    d[(size_t)(sc * g->Down() + sr)] = 0;
    while (!q.empty()) {
        auto [c, r] = q.front();
        q.pop_front();
        const int steps[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
        for (auto& s : steps) {
            int nc = c + s[0], nr = r + s[1];
            if (g->GetCell(nc, nr) != 0 || d[(size_t)(nc * g->Down() + nr)] >= 0) continue;
            d[(size_t)(nc * g->Down() + nr)] = d[(size_t)(c * g->Down() + r)] + 1;
            q.push_back({nc, nr});
        }
    }
    return d;
}

// Seeds of the grids and routes: 28, and three whose diagonal routes meet a cell that a route could step back to
// past a forbidden corner.
class GridRouteSeeds : public MotionTest, public ::testing::WithParamInterface<unsigned> {};
INSTANTIATE_TEST_SUITE_P(Seeds, GridRouteSeeds, ::testing::Values(28u, 26u, 35u, 37u));

TEST_P(GridRouteSeeds, GridRoutesAreShortestThroughFreeCellsLikeABreadthFirstOracle) {
    std::mt19937 rng(GetParam());
    const int across = 30, down = 20, size = 8, left = 40, top = -16;
    int32_t id = (int32_t)CallAs(nullptr, "mp_grid_create", {left, top, across, down, size, size});
    CGrid* g = MotionGrid_Get(id);
    ASSERT_NE(g, nullptr);
    int32_t path = Path_Add();
    int found = 0;
    for (int round = 0; round < 300; ++round) {
        CallAs(nullptr, "mp_grid_clear_all", {(double)id});
        for (int k = 0; k < 200; ++k) CallAs(nullptr, "mp_grid_add_cell", {(double)id, (double)(rng() % across), (double)(rng() % down)});
        int sc = rng() % across, sr = rng() % down, gc = rng() % across, gr = rng() % down;
        CallAs(nullptr, "mp_grid_clear_cell", {(double)id, (double)sc, (double)sr});
        float sx = left + sc * size + (float)(rng() % size), sy = top + sr * size + (float)(rng() % size);
        float gx = left + gc * size + (float)(rng() % size), gy = top + gr * size + (float)(rng() % size);
        std::vector<int> d = Distances(g, sc, sr);
        int want = g->GetCell(gc, gr) == 0 ? d[(size_t)(gc * down + gr)] : -1;
        bool diagonal = round % 2;
        Path_Get(path)->Load(0, true, 4, {{1, 2, 3}});
        bool ok = CallAs(nullptr, "mp_grid_path", {(double)id, (double)path, sx, sy, gx, gy, (double)diagonal}) != 0;
        ASSERT_EQ(ok, want >= 0) << "round " << round;
        for (int c = 0; c < across; ++c)
            for (int r = 0; r < down; ++r) ASSERT_LE(g->GetCell(c, r), 0); // the search left no marks
        CPath* p = Path_Get(path);
        if (!ok) {
            EXPECT_EQ(p->GetCount(), 1); // unchanged
            continue;
        }
        ++found;
        ASSERT_GE(p->GetCount(), 2);
        EXPECT_EQ(p->GetPoint(0).x, sx);
        EXPECT_EQ(p->GetPoint(p->GetCount() - 1).y, gy);
        EXPECT_FALSE(p->GetClosed());
        // Cell by cell: free, each a neighbour of the last, never across a forbidden corner.
        int pc = sc, pr = sr;
        for (int32_t k = 1; k < p->GetCount(); ++k) {
            int c = (int)(p->GetPoint(k).x - left) / size, r = (int)(p->GetPoint(k).y - top) / size;
            ASSERT_EQ(g->GetCell(c, r), 0);
            int dc = c - pc, dr = r - pr;
            ASSERT_LE(std::abs(dc) + std::abs(dr), diagonal ? 2 : 1) << "round " << round;
            ASSERT_LE(std::max(std::abs(dc), std::abs(dr)), 1);
            if (dc && dr) ASSERT_TRUE(g->GetCell(pc + dc, pr) == 0 && g->GetCell(pc, pr + dr) == 0);
            pc = c;
            pr = r;
        }
        if (!diagonal) EXPECT_EQ(p->GetCount(), std::max(want, 1) + 1) << "round " << round;
        else EXPECT_LE(p->GetCount(), std::max(want, 1) + 1);
    }
    EXPECT_GT(found, 100);
}

TEST_F(MotionTest, GridRoutesStepBackPastNoForbiddenCorner) {
    // . . . .     The goal (G) is reached from the north-east; stepping back, its south-west neighbour is as
    // G . # S     near the start but lies past the forbidden cell south of the goal's row.
    // # . . .
    // . . . #
    int32_t id = (int32_t)CallAs(nullptr, "mp_grid_create", {0, 0, 4, 4, 10, 10});
    for (auto [c, r] : {std::pair{2, 1}, {0, 2}, {3, 3}}) CallAs(nullptr, "mp_grid_add_cell", {(double)id, (double)c, (double)r});
    int32_t path = Path_Add();
    ASSERT_EQ(CallAs(nullptr, "mp_grid_path", {(double)id, (double)path, 35, 15, 5, 15, 1}), 1);
    CPath* p = Path_Get(path);
    for (int32_t k = 1; k < p->GetCount(); ++k) {
        int pc = (int)p->GetPoint(k - 1).x / 10, pr = (int)p->GetPoint(k - 1).y / 10;
        int c = (int)p->GetPoint(k).x / 10, r = (int)p->GetPoint(k).y / 10;
        EXPECT_EQ(CallAs(nullptr, "mp_grid_get_cell", {(double)id, (double)c, (double)r}), 0) << k;
        if (c != pc && r != pr) {
            EXPECT_EQ(CallAs(nullptr, "mp_grid_get_cell", {(double)id, (double)c, (double)pr}), 0) << k;
            EXPECT_EQ(CallAs(nullptr, "mp_grid_get_cell", {(double)id, (double)pc, (double)r}), 0) << k;
        }
    }
}

TEST_F(MotionTest, GridCellsRectanglesInstancesAndChecks) {
    int32_t a = (int32_t)CallAs(nullptr, "mp_grid_create", {0, 0, 4, 3, 10, 10});
    int32_t b = (int32_t)CallAs(nullptr, "mp_grid_create", {0, 0, 2, 2, 10, 10});
    EXPECT_EQ(CallAs(nullptr, "mp_grid_get_cell", {(double)a, -1, 0}), -1);
    EXPECT_EQ(CallAs(nullptr, "mp_grid_get_cell", {(double)a, 4, 0}), -1);
    EXPECT_EQ(CallAs(nullptr, "mp_grid_get_cell", {(double)a, 3, 2}), 0);
    CallAs(nullptr, "mp_grid_destroy", {(double)a});
    EXPECT_EQ(CallAs(nullptr, "mp_grid_create", {0, 0, 4, 3, 10, 10}), a); // the id is given again
    EXPECT_EQ(CallAs(nullptr, "mp_grid_get_cell", {99, 0, 0}), -1);
    for (auto bad : std::vector<std::vector<double>>{{0, 0, 4, 3, 0, 10}, {0, 0, -1, 3, 10, 10}, {0, 0, 65536, 65536, 1, 1}}) {
        EXPECT_EQ(CallAs(nullptr, "mp_grid_create", bad), -1);
    }
    EXPECT_TRUE(ErrorLog::Has("mp_grid_create"));

    // A rectangle ending less than a cell left of the grid still reaches column 0.
    CallAs(nullptr, "mp_grid_add_rectangle", {(double)a, -5, 12, 14, 18});
    EXPECT_EQ(CallAs(nullptr, "mp_grid_get_cell", {(double)a, 0, 1}), -1);
    EXPECT_EQ(CallAs(nullptr, "mp_grid_get_cell", {(double)a, 1, 1}), -1);
    EXPECT_EQ(CallAs(nullptr, "mp_grid_get_cell", {(double)a, 2, 1}), 0);
    CallAs(nullptr, "mp_grid_clear_rectangle", {(double)a, 0, 0, 100, 100});
    EXPECT_EQ(CallAs(nullptr, "mp_grid_get_cell", {(double)a, 0, 1}), 0);
    Put(1, 12, 2); // box 12..27 x 2..17
    CallAs(nullptr, "mp_grid_add_instances", {(double)a, 1, 0});
    EXPECT_EQ(CallAs(nullptr, "mp_grid_get_cell", {(double)a, 1, 0}), -1);
    EXPECT_EQ(CallAs(nullptr, "mp_grid_get_cell", {(double)a, 2, 1}), -1);
    EXPECT_EQ(CallAs(nullptr, "mp_grid_get_cell", {(double)a, 3, 1}), 0);

    // Same cell: start and goal; diagonal never past a forbidden corner.
    int32_t path = Path_Add();
    CallAs(nullptr, "mp_grid_clear_all", {(double)a});
    EXPECT_EQ(CallAs(nullptr, "mp_grid_path", {(double)a, (double)path, 1, 1, 8, 8, 1}), 1);
    EXPECT_EQ(Path_Get(path)->GetCount(), 2);
    // Two free cells side by side: the start point and the goal point, no centre between them.
    EXPECT_EQ(CallAs(nullptr, "mp_grid_path", {(double)a, (double)path, 2, 3, 17, 6, 0}), 1);
    ASSERT_EQ(Path_Get(path)->GetCount(), 2);
    EXPECT_EQ(Path_Get(path)->GetPoint(0).x, 2);
    EXPECT_EQ(Path_Get(path)->GetPoint(0).y, 3);
    EXPECT_EQ(Path_Get(path)->GetPoint(1).x, 17);
    EXPECT_EQ(Path_Get(path)->GetPoint(1).y, 6);
    CallAs(nullptr, "mp_grid_add_cell", {(double)a, 0, 1}); // north of (0, 2)
    EXPECT_EQ(CallAs(nullptr, "mp_grid_path", {(double)a, (double)path, 5, 25, 15, 15, 1}), 1);
    ASSERT_EQ(Path_Get(path)->GetCount(), 3); // through the east neighbour (1, 2)
    EXPECT_EQ(Path_Get(path)->GetPoint(1).x, 15);
    EXPECT_EQ(Path_Get(path)->GetPoint(1).y, 25);
    EXPECT_EQ(CallAs(nullptr, "mp_grid_path", {(double)a, (double)path, 5, 15, 15, 15, 1}), 0); // start forbidden
    EXPECT_EQ(CallAs(nullptr, "mp_grid_path", {(double)a, (double)path, 5, 25, 40, 15, 1}), 0); // goal outside
    EXPECT_EQ(CallAs(nullptr, "mp_grid_path", {(double)a, 77.0, 5, 25, 15, 15, 1}), 0);
    EXPECT_TRUE(ErrorLog::Has("Trying to assign to a non-existing path."));

    int ds = DsGrid_Create(2, 2);
    CallAs(nullptr, "mp_grid_add_cell", {(double)b, 1, 0});
    CallAs(nullptr, "mp_grid_to_ds_grid", {(double)b, (double)ds});
    EXPECT_EQ(g_DsGrids.Get(ds)->Get(1, 0).val, -1);
    EXPECT_EQ(g_DsGrids.Get(ds)->Get(0, 1).val, 0);
    CallAs(nullptr, "mp_grid_to_ds_grid", {(double)a, (double)ds});
    EXPECT_TRUE(ErrorLog::Has("Error, grid sizes do not match (mp_grid_to_ds_grid) "));
    EXPECT_EQ(g_DsGrids.Get(ds)->Get(1, 0).val, -1); // unchanged
    EXPECT_EQ(g_DsGrids.Get(ds)->Get(0, 0).val, 0);
    CallAs(nullptr, "mp_grid_to_ds_grid", {(double)a, 999});
    EXPECT_TRUE(ErrorLog::Has("Invalid source or destination grid"));
}

} // namespace

// A script may write any number to an instance's position (x = inf, nan, 1e300): its box is held to the integer
// range, and the grid builtins that read it afterwards cover only the cells the box really reaches, with no
// undefined conversion on the way (the sanitizer build stops at one).
TEST_F(MotionTest, GridsTakeInstancesWrittenToPositionsBeyondAnyCell) {
    if (FindBuiltinVariable("x") < 0) InitBuiltinVariables();
    const double inf = HUGE_VAL, nan = std::nan("");
    struct Case {
        double x, y;
        int covers; // a cell of the grid is covered: 1, none: 0; -1 either (a position that is no number)
    } cases[] = {{inf, 5, 0},  {-inf, 5, 0},    {nan, 5, -1}, {5, nan, -1},  {1e300, 1e300, 0},
                 {-1e300, 5, 0}, {5, -inf, 0}, {3e9, -3e9, 0}, {nan, nan, -1}, {15, 15, 1}};
    int32_t grid = (int32_t)CallAs(nullptr, "mp_grid_create", {0, 0, 4, 3, 10, 10});
    int32_t path = Path_Add();
    CInstance* wall = Put(1, 0, 0);
    struct Pose {
        double xscale, angle;
    } poses[] = {{1, 0}, {-1, 0}, {1, 45}};
    for (const Case& c : cases)
        for (const Pose& pose : poses)
        for (double precise : {0.0, 1.0}) {
            kxl::SetBuiltin(wall, FindBuiltinVariable("image_xscale"), kxl::Value(pose.xscale));
            kxl::SetBuiltin(wall, FindBuiltinVariable("image_angle"), kxl::Value(pose.angle));
            kxl::SetBuiltin(wall, FindBuiltinVariable("x"), kxl::Value(c.x));
            kxl::SetBuiltin(wall, FindBuiltinVariable("y"), kxl::Value(c.y));
            CallAs(nullptr, "mp_grid_clear_all", {(double)grid});
            CallAs(nullptr, "mp_grid_add_instances", {(double)grid, 1, precise});
            int covered = 0;
            for (int col = 0; col < 4; ++col)
                for (int row = 0; row < 3; ++row)
                    covered += CallAs(nullptr, "mp_grid_get_cell", {(double)grid, (double)col, (double)row}) == -1;
            if (c.covers >= 0) EXPECT_EQ(covered > 0, c.covers == 1) << c.x << "," << c.y << " precise " << precise << " scale "
                                             << pose.xscale << " angle " << pose.angle;
            CallAs(nullptr, "mp_grid_path", {(double)grid, (double)path, c.x, c.y, 35, 25, 1});
            CallAs(nullptr, "mp_grid_path", {(double)grid, (double)path, 5, 5, c.x, c.y, 0});
        }
}
