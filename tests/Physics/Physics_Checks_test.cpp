// Inputs that would fail one of Box2D's internal checks (which stop the program) end in a runtime error and the
// game goes on; and a small room where boxes fall onto a slope and come to rest.
#include "PhysicsTestSupport.h"
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {
class PhysicsCheckTest : public PhysicsTest {
protected:
    void SetUp() override {
        PhysicsTest::SetUp();
        MakeWorld(0.1, 60);
        MakeObject(0, "thing");
        a = Create(0, 100, 100);
        b = Create(0, 200, 100);
        Bind(BoxFixture(10, 10, 1), a);
        Bind(BoxFixture(10, 10, 1), b);
    }

public:
    int Polygon(std::vector<std::pair<double, double>> points) {
        int f = (int)Call("physics_fixture_create").Num();
        Call("physics_fixture_set_polygon_shape", {f});
        for (auto [x, y] : points) Call("physics_fixture_add_point", {f, x, y});
        Call("physics_fixture_set_density", {f, 1});
        return f;
    }
    int Chain(bool loop, std::vector<std::pair<double, double>> points) {
        int f = (int)Call("physics_fixture_create").Num();
        Call("physics_fixture_set_chain_shape", {f, loop ? 1 : 0});
        for (auto [x, y] : points) Call("physics_fixture_add_point", {f, x, y});
        return f;
    }
    CInstance* a = nullptr;
    CInstance* b = nullptr;
};

struct BadInput {
    const char* what;
    std::function<void(PhysicsCheckTest&, CInstance*, CInstance*)> run;
};
} // namespace

TEST_F(PhysicsCheckTest, InputsThatWouldStopBox2DEndInARuntimeError) {
    GTEST_FLAG_SET(death_test_style, "fast");
    const BadInput cases[] = {
        {"collinear polygon", [](PhysicsCheckTest& t, CInstance* a, CInstance*) {
             t.Bind(t.Polygon({{0, 0}, {10, 0}, {20, 0}}), a);
         }},
        {"coincident polygon", [](PhysicsCheckTest& t, CInstance* a, CInstance*) {
             t.Bind(t.Polygon({{0, 0}, {0, 0}, {0.001, 0}}), a);
         }},
        {"chain with coincident points", [](PhysicsCheckTest& t, CInstance* a, CInstance*) {
             t.Bind(t.Chain(false, {{0, 0}, {0, 0}, {10, 0}}), a);
         }},
        {"loop of two points", [](PhysicsCheckTest& t, CInstance* a, CInstance*) {
             t.Bind(t.Chain(true, {{0, 0}, {10, 0}}), a);
         }},
        {"loop whose last point meets its first", [](PhysicsCheckTest& t, CInstance* a, CInstance*) {
             t.Bind(t.Chain(true, {{0, 0}, {10, 0}, {10, 10}, {0, 0.01}}), a);
         }},
        {"polygon whose hull overflows", [](PhysicsCheckTest& t, CInstance* a, CInstance*) {
             t.Bind(t.Polygon({{10, -1e38}, {-1e38, 3e38}, {10, -3e38}, {3e38, -3e38}}), a);
         }},
        {"far fixture on a body let turn again", [](PhysicsCheckTest& t, CInstance*, CInstance*) {
             CInstance* c = t.Create(0, 10, 10);
             t.Bind(t.BoxFixture(10, 10, 1), c);
             t.Set(c, "phy_fixed_rotation", 1);
             t.Bind(t.Polygon({{1e5, 1e5}, {1e5 + 1, 1e5}, {1e5 + 1, 1e5 + 1}, {1e5, 1e5 + 1}}), c);
             t.CallAs(c, "physics_remove_fixture", {-1, 0});
             t.Set(c, "phy_fixed_rotation", 0);
         }},
        {"flat box with density", [](PhysicsCheckTest& t, CInstance* a, CInstance*) {
             int f = t.BoxFixture(10, 0, 1);
             t.Bind(f, a);
         }},
        {"negative damping", [](PhysicsCheckTest& t, CInstance*, CInstance*) {
             CInstance* c = t.Create(0, 10, 10);
             int f = t.BoxFixture(10, 10, 1);
             Call("physics_fixture_set_linear_damping", {f, -1});
             t.Bind(f, c);
         }},
        {"instance at NaN", [](PhysicsCheckTest& t, CInstance*, CInstance*) {
             CInstance* c = t.Create(0, 10, 10);
             c->x = NAN;
             t.Bind(t.BoxFixture(10, 10, 1), c);
         }},
        {"mass with inertia below its centre's share", [](PhysicsCheckTest& t, CInstance* a, CInstance*) {
             t.CallAs(a, "physics_mass_properties", {10, 50, 50, 1});
         }},
        {"negative density", [](PhysicsCheckTest& t, CInstance* a, CInstance*) {
             t.CallAs(a, "physics_set_density", {0, -1});
         }},
        {"fixture of negative density on a body whose rotation is then fixed", [](PhysicsCheckTest& t, CInstance* a, CInstance*) {
             t.Bind(t.BoxFixture(1e-25, 10, -1), a);
             t.Set(a, "phy_fixed_rotation", 1);
         }},
        {"force of infinity", [](PhysicsCheckTest& t, CInstance* a, CInstance*) {
             t.CallAs(a, "physics_apply_force", {0, 0, 1e39, 0});
         }},
        {"NaN position", [](PhysicsCheckTest& t, CInstance* a, CInstance*) { t.Set(a, "phy_position_x", NAN); }},
        {"joint of a body with itself", [](PhysicsCheckTest& t, CInstance* a, CInstance*) {
             t.CallAs(a, "physics_joint_revolute_create", {-1, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0});
         }},
        {"revolute limits reversed", [](PhysicsCheckTest& t, CInstance* a, CInstance* b) {
             t.CallAs(a, "physics_joint_revolute_create", {-1, (int)b->id, 150, 100, 45, -45, 1, 0, 0, 0, 0});
         }},
        {"lower limit above the upper", [](PhysicsCheckTest& t, CInstance* a, CInstance* b) {
             int j = (int)t.CallAs(a, "physics_joint_revolute_create", {-1, (int)b->id, 150, 100, -10, 10, 1, 0, 0, 0, 0})
                         .Num();
             Call("physics_joint_set_value", {j, 19, 30});
         }},
        {"pulley ratio 0", [](PhysicsCheckTest& t, CInstance* a, CInstance* b) {
             t.CallAs(a, "physics_joint_pulley_create", {-1, (int)b->id, 100, 0, 200, 0, 0, 0, 0, 0, 0, 0});
         }},
        {"prismatic without an axis", [](PhysicsCheckTest& t, CInstance* a, CInstance* b) {
             t.CallAs(a, "physics_joint_prismatic_create", {-1, (int)b->id, 150, 100, 0, 0, 0, 0, 0, 0, 0, 0, 0});
         }},
        {"negative friction force", [](PhysicsCheckTest& t, CInstance* a, CInstance* b) {
             int j = (int)t.CallAs(a, "physics_joint_friction_create", {-1, (int)b->id, 150, 100, 1, 1, 0}).Num();
             Call("physics_joint_set_value", {j, 24, -5});
         }},
    };
    for (const BadInput& c : cases) {
        EXPECT_EXIT(
            {
                ErrorLog::Texts().clear();
                c.run(*this, a, b);
                Step(3); // the world goes on stepping
                for (auto& text : ErrorLog::Texts()) std::fprintf(stderr, "error: %s\n", text.c_str());
                std::fflush(stderr);
                std::_Exit(ErrorLog::Texts().empty() ? 3 : 0);
            },
            ::testing::ExitedWithCode(0), "error: ")
            << c.what;
    }
}

TEST_F(PhysicsTest, BoxesFallOntoASlopeAndComeToRest) {
    MakeWorld(0.1, 60);
    CGameObject* boxObject = MakeObject(0, "box");
    MakeObject(1, "slope");
    Collide(boxObject, 1); // boxes and the slope collide: their objects have an event for each other
    CInstance* slope = Create(1, 0, 0);
    int edge = (int)Call("physics_fixture_create").Num();
    Call("physics_fixture_set_edge_shape", {edge, 0, 200, 400, 300}); // falls 1 in 4: 14.04 degrees
    Call("physics_fixture_set_friction", {edge, 1});
    Bind(edge, slope);
    int box = BoxFixture(10, 10, 1);
    Call("physics_fixture_set_friction", {box, 1});
    std::vector<CInstance*> boxes;
    for (int i = 0; i < 3; ++i) {
        // Each box starts turned like the slope, a little above it.
        boxes.push_back(Create(0, 100 + 100 * i, 200 + (100 + 100 * i) / 4.0 - 30));
        boxes.back()->angle = -(float)(std::atan2(100.0, 400.0) * 180 / M_PI);
        Bind(box, boxes.back());
    }
    Step(300);
    const double slopeDegrees = std::atan2(100.0, 400.0) * 180 / M_PI;
    for (int i = 0; i < 3; ++i) {
        CInstance* inst = boxes[i];
        EXPECT_LT(Body(inst)->GetLinearVelocity().Length(), 0.01f);
        // Lying flat on the slope: turned with it, its centre half a box above the line y = 200 + x / 4, and
        // not slid far from where it landed (friction holds it).
        EXPECT_NEAR(inst->angle, -slopeDegrees, 0.5) << i;
        double distance = ((inst->y - 200) - inst->x / 4) / std::sqrt(1 + 1 / 16.0);
        EXPECT_NEAR(distance, -10, 0.5) << i;
        EXPECT_NEAR(inst->x, 100 + 100 * i, 5) << i;
    }
    EXPECT_TRUE(ErrorLog::Texts().empty());
}

namespace {
struct Magnitude {
    const char* shape; // "box" (half size), "circle" (radius)
    double size, density;
    bool refused;
};
} // namespace

// Shapes far too small or too large for floats: a body whose mass or inertia would overflow (or whose area is
// nothing) is refused with a runtime error, and so is a static shape so large that Box2D's distances overflow when
// something touches it; the rest get their bodies, and the world steps on either way with a box falling on them.
TEST_F(PhysicsCheckTest, FixturesOfEveryMagnitudeEitherBindOrAreRefused) {
    GTEST_FLAG_SET(death_test_style, "fast");
    const Magnitude cases[] = {
        {"box", 1e-30, 1, true},      {"box", 1e-30, 1e30, true},   {"box", 10, 1e-30, false},
        {"box", 10, 1, false},        {"box", 10, 1e30, false},     {"box", 1e11, 1e-30, true},
        {"box", 1e11, 1, true},       {"box", 1e11, 1e30, true},    {"box", 1e30, 1e-30, true},
        {"box", 1e30, 1, true},       {"box", 1e11, 0, false},      {"box", 1e30, 0, true},
        {"circle", 1e-30, 1, false},  {"circle", 1e-30, 1e30, false}, {"circle", 10, 1e-30, false},
        {"circle", 10, 1e30, false},  {"circle", 1e25, 1e-30, true}, {"circle", 1e25, 1, true},
        {"circle", 1e25, 1e30, true}, {"circle", 1e30, 1, true},    {"circle", 1e11, 0, false},
        {"circle", 1e30, 0, true},
    };
    for (const Magnitude& c : cases) {
        EXPECT_EXIT(
            {
                // Pieces collide with each other: a box is dropped onto (or into) the shape under test.
                Collide(MakeObject(1, "piece"), 1);
                CInstance* probe = Create(1, 150, 280);
                Bind(BoxFixture(5, 5, 1), probe);
                ErrorLog::Texts().clear();
                CInstance* inst = Create(1, 150, 300);
                int f = std::string(c.shape) == "box" ? BoxFixture(c.size, c.size, c.density) : CircleFixture(c.size, c.density);
                int id = Bind(f, inst);
                bool refused = id < 0 && Body(inst) == nullptr && !ErrorLog::Texts().empty();
                bool bound = id == 0 && Body(inst) && std::isfinite(Body(inst)->GetMass()) &&
                             std::isfinite(Body(inst)->GetInertia()) && ErrorLog::Texts().empty();
                Step(60);
                bool stepped = Body(probe)->GetPosition().IsValid() && (!Body(inst) || Body(inst)->GetPosition().IsValid());
                std::fprintf(stderr, "%s\n", !stepped ? "lost" : refused ? "refused" : bound ? "bound" : "neither");
                std::fflush(stderr);
                std::_Exit(stepped && refused == c.refused && bound == !c.refused ? 0 : 3);
            },
            ::testing::ExitedWithCode(0), c.refused ? "refused" : "bound")
            << c.shape << " " << c.size << " of density " << c.density;
    }
}

namespace {
struct MassChange {
    const char* what;
    std::function<void(PhysicsCheckTest&, CInstance*)> setUp, change;
};
} // namespace

// The mass is worked out again when a density changes or a fixture goes: a change that would leave a body with an
// overflowing mass, or with an inertia about its centre that floats cannot hold, is refused with a runtime error;
// the body keeps its mass and fixtures and the world steps on.
TEST_F(PhysicsCheckTest, DensityChangesAndRemovalsThatWouldBreakTheMassAreRefused) {
    GTEST_FLAG_SET(death_test_style, "fast");
    const MassChange cases[] = {
        {"huge second fixture given a density",
         [](PhysicsCheckTest& t, CInstance* a) { t.Bind(t.BoxFixture(1e11, 1e11, 0), a); },
         [](PhysicsCheckTest& t, CInstance* a) { t.CallAs(a, "physics_set_density", {1, 1}); }},
        {"tiny far fixture left alone",
         [](PhysicsCheckTest& t, CInstance* a) {
             t.Bind(t.Polygon({{1e5, 1e5}, {1e5 + 1, 1e5}, {1e5 + 1, 1e5 + 1}, {1e5, 1e5 + 1}}), a);
         },
         [](PhysicsCheckTest& t, CInstance* a) { t.CallAs(a, "physics_remove_fixture", {-1, 0}); }},
    };
    for (const MassChange& c : cases) {
        EXPECT_EXIT(
            {
                c.setUp(*this, a);
                int fixtures = 0;
                for (b2Fixture* f = Body(a)->GetFixtureList(); f; f = f->GetNext()) ++fixtures;
                float mass = Body(a)->GetMass();
                ErrorLog::Texts().clear();
                c.change(*this, a);
                Step(3);
                for (auto& text : ErrorLog::Texts()) std::fprintf(stderr, "error: %s\n", text.c_str());
                std::fflush(stderr);
                int after = 0;
                for (b2Fixture* f = Body(a)->GetFixtureList(); f; f = f->GetNext()) ++after;
                bool kept = fixtures == 2 && after == 2 && Body(a)->GetMass() == mass && Body(a)->GetPosition().IsValid();
                std::_Exit(!ErrorLog::Texts().empty() && kept ? 0 : 3);
            },
            ::testing::ExitedWithCode(0), "error: m_I > 0.0f|error: mass")
            << c.what;
    }
}
