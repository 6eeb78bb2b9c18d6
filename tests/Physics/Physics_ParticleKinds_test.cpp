// Particle kinds through the builtins a game calls: each behaviour next to plain particles in the same scene, its
// effect read back through the particle data in a buffer. Tensile drops keep together, colour-mixing particles
// take each other's colours, barriers stop what would pass between their members, static pressure holds a deep
// pool up, reactive particles stick, repulsive ones and solid groups keep others away.
#include "PhysicsTestSupport.h"
#include "Buffer/Buffer_Manager.h"
#include "Buffer/IBuffer.h"
#include <algorithm>

namespace {
// The flag values scripts pass.
enum : uint32_t {
    kWall = 1u << 2,
    kTensile = 1u << 7,
    kColourMixing = 1u << 8,
    kBarrier = 1u << 10,
    kStaticPressure = 1u << 11,
    kReactive = 1u << 12,
    kRepulsive = 1u << 13,
    kSolidGroup = 1u << 0,
    kRigidGroup = 1u << 1,
};

struct Particle {
    double x, y, vx, vy;
    uint32_t colour; // 0xAARRGGBB
    int category;
};

class ParticleKindTest : public PhysicsTest {
protected:
    void SetUp() override {
        PhysicsTest::SetUp();
        MakeWorld(0.1, 60);
        Call("physics_particle_set_radius", {2});
        m_buffer = BufferTable_Create(64, 1, 1);
    }
    void TearDown() override {
        BufferTable_Delete(m_buffer);
        PhysicsTest::TearDown();
    }

public:
    // Every particle's position, velocity, colour and category, as a script reads them.
    std::vector<Particle> Particles() {
        int n = (int)Call("physics_particle_count").Num();
        IBuffer* b = BufferTable_Get(m_buffer);
        b->Seek(eBuffer_SeekStart, 0);
        Call("physics_particle_get_data", {m_buffer, 2 | 4 | 8 | 16});
        std::vector<Particle> out((size_t)n);
        BufferOut v;
        auto real = [&](int type) {
            b->Read(type, v);
            return v.kind == BufferOut::Real ? v.r : (double)v.i;
        };
        for (Particle& p : out) {
            p.x = real(8);
            p.y = real(8);
            p.vx = real(8);
            p.vy = real(8);
            p.colour = (uint32_t)real(5);
            p.category = (int)real(6);
        }
        return out;
    }
    int Add(uint32_t flags, double x, double y, double vx, double vy, int colour, int category) {
        return (int)Call("physics_particle_create", {(double)flags, x, y, vx, vy, colour, 1, category}).Num();
    }
    int Box(uint32_t flags, uint32_t groupFlags, double x, double y, double hw, double hh, int category, int colour = 0xFFFFFF) {
        Call("physics_particle_group_begin", {(double)flags, (double)groupFlags, x, y, 0, 0, 0, 0, colour, 1, 1, category});
        Call("physics_particle_group_box", {hw, hh});
        return (int)Call("physics_particle_group_end").Num();
    }
    int Circle(uint32_t flags, double x, double y, double radius, int category, double vx = 0, double vy = 0) {
        Call("physics_particle_group_begin", {(double)flags, 0, x, y, 0, vx, vy, 0, 0xFFFFFF, 1, 1, category});
        Call("physics_particle_group_circle", {radius});
        return (int)Call("physics_particle_group_end").Num();
    }
    // A static edge (pixels).
    void Edge(double x1, double y1, double x2, double y2) {
        if (!m_ground) {
            MakeObject(0, "ground");
            m_ground = Create(0, 0, 0);
        }
        int f = (int)Call("physics_fixture_create").Num();
        Call("physics_fixture_set_edge_shape", {f, x1, y1, x2, y2});
        Bind(f, m_ground);
    }
    double MeanY(int category) {
        double sum = 0;
        int n = 0;
        for (const Particle& p : Particles())
            if (p.category == category) {
                sum += p.y;
                ++n;
            }
        return n ? sum / n : 0;
    }
    // The extent of one category's particles: min x, min y, max x, max y.
    std::array<double, 4> Extent(int category) {
        std::array<double, 4> e{1e9, 1e9, -1e9, -1e9};
        for (const Particle& p : Particles())
            if (p.category == category) e = {std::min(e[0], p.x), std::min(e[1], p.y), std::max(e[2], p.x), std::max(e[3], p.y)};
        return e;
    }
    CInstance* m_ground = nullptr;
    int m_buffer = -1;
};
} // namespace

// Two drops set down on a floor: the water runs out flat, the tensile drop stays a heap.
TEST_F(ParticleKindTest, ATensileDropKeepsItsShapeWhereWaterSpreads) {
    Edge(-2000, 300, 2000, 300);
    Circle(0, 100, 282, 16, 1);
    Circle(kTensile, 700, 282, 16, 2);
    Step(120);
    auto water = Extent(1), tensile = Extent(2);
    double waterWidth = water[2] - water[0], tensileWidth = tensile[2] - tensile[0];
    double waterHeight = water[3] - water[1], tensileHeight = tensile[3] - tensile[1];
    EXPECT_GT(waterWidth, 150);
    EXPECT_LT(tensileWidth, 70);
    EXPECT_GT(tensileHeight, 6);
    EXPECT_GT(tensileHeight, 3 * waterHeight);
}

// Touching colour-mixing particles meet at the average of their colours; a particle without the flag keeps its
// colour, and so does a mixing particle beside it.
TEST_F(ParticleKindTest, ColourMixingAveragesTouchingParticles) {
    Call("physics_world_gravity", {0, 0});
    Add(kColourMixing, 100, 100, 0, 0, 0x0000FF, 1);  // red
    Add(kColourMixing, 103, 100, 0, 0, 0xFF0000, 2);  // blue
    Add(0, 200, 100, 0, 0, 0x0000FF, 3);              // red, plain
    Add(kColourMixing, 203, 100, 0, 0, 0xFF0000, 4);  // blue, mixing with a plain neighbour
    Add(kColourMixing, 300, 100, 0, 0, 0x00FF00, 5);  // green, alone
    Step(1);
    auto p = Particles();
    ASSERT_EQ(p.size(), 5u);
    for (int i : {0, 1}) {
        EXPECT_NEAR((p[i].colour >> 16) & 0xFF, 127.5, 1) << i; // red
        EXPECT_NEAR(p[i].colour & 0xFF, 127.5, 1) << i;         // blue
        EXPECT_EQ((p[i].colour >> 8) & 0xFF, 0u) << i;
        EXPECT_EQ(p[i].colour >> 24, 255u) << i;
    }
    EXPECT_EQ(p[2].colour, 0xFFFF0000u);
    EXPECT_EQ(p[3].colour, 0xFF0000FFu);
    EXPECT_EQ(p[4].colour, 0xFF00FF00u);
}

// A column of fixed particles across the way of a stream: wall particles alone let some through the gaps between
// them, barrier particles let none.
TEST_F(ParticleKindTest, ABarrierStopsParticlesPassingBetweenItsMembers) {
    Call("physics_world_gravity", {0, 0});
    struct Case {
        uint32_t line;
        bool anyThrough;
    };
    for (Case c : {Case{kWall, true}, Case{kWall | kBarrier, false}}) {
        Call("physics_particle_delete_region_box", {0, 0, 10000, 10000});
        Step(1);
        for (int y = 80; y <= 220; y += 3) Add(c.line, 200, y, 0, 0, 0xFFFFFF, 1);
        for (int i = 0; i < 40; ++i) Add(0, 120 - (i % 4) * 5, 110 + (i / 4) * 8 + (i % 4), 600, 0, 0xFFFFFF, 2);
        Step(30);
        int through = 0, lineMoved = 0;
        for (const Particle& p : Particles()) {
            if (p.category == 2 && p.x > 200) ++through;
            if (p.category == 1 && std::fabs(p.x - 200) > 1e-3) ++lineMoved;
        }
        EXPECT_EQ(lineMoved, 0);
        if (c.anyThrough)
            EXPECT_GT(through, 0);
        else
            EXPECT_EQ(through, 0);
    }
}

// Two equal pools in narrow cups: plain water packs down under its own weight, static-pressure water keeps
// nearer its volume and stands higher.
TEST_F(ParticleKindTest, StaticPressureHoldsADeepPoolUp) {
    for (double x : {100.0, 300.0}) {
        Edge(x - 16, 300, x + 16, 300);
        Edge(x - 16, 100, x - 16, 300);
        Edge(x + 16, 100, x + 16, 300);
    }
    Box(0, 0, 100, 220, 14, 60, 1);
    Box(kStaticPressure, 0, 300, 220, 14, 60, 2);
    Step(480);
    // The pools still sway a little: their mean heights over a second.
    double water = 0, held = 0;
    for (int k = 0; k < 4; ++k) {
        Step(15);
        water += MeanY(1) / 4;
        held += MeanY(2) / 4;
    }
    auto waterBox = Extent(1), heldBox = Extent(2);
    EXPECT_GT(waterBox[0], 84);
    EXPECT_LT(waterBox[3], 300);
    EXPECT_GT(heldBox[0], 284);
    EXPECT_LT(heldBox[3], 300);
    // 28 x 120 pixels of particles: plain water's centre ends below 270, the held pool's well above it.
    EXPECT_GT(water, 268);
    EXPECT_LT(held, water - 6);
}

// Touching particles sent apart: plain ones part, reactive ones stay bonded where they met.
TEST_F(ParticleKindTest, ReactiveParticlesStickWhereTheyTouch) {
    Call("physics_world_gravity", {0, 0});
    Add(0, 100, 100, -60, 0, 0xFFFFFF, 1);
    Add(0, 103, 100, 60, 0, 0xFFFFFF, 1);
    Add(kReactive, 300, 100, -60, 0, 0xFFFFFF, 2);
    Add(kReactive, 303, 100, 60, 0, 0xFFFFFF, 2);
    Step(60);
    auto p = Particles();
    double plain = std::hypot(p[1].x - p[0].x, p[1].y - p[0].y), reactive = std::hypot(p[3].x - p[2].x, p[3].y - p[2].y);
    EXPECT_GT(plain, 50);
    EXPECT_LT(reactive, 6);
}

// Repulsive particles push away particles they touch that are not of their own group; a repulsive group holds
// together like water.
TEST_F(ParticleKindTest, RepulsiveParticlesKeepOthersAway) {
    Call("physics_world_gravity", {0, 0});
    Add(0, 100, 100, 0, 0, 0xFFFFFF, 1);
    Add(0, 102, 100, 0, 0, 0xFFFFFF, 1);
    Add(kRepulsive, 300, 100, 0, 0, 0xFFFFFF, 2);
    Add(0, 302, 100, 0, 0, 0xFFFFFF, 2);
    Box(kRepulsive, 0, 500, 100, 10, 10, 3);
    Box(0, 0, 700, 100, 10, 10, 4);
    auto before = Extent(3);
    Step(60);
    auto p = Particles();
    EXPECT_LT(std::hypot(p[1].x - p[0].x, p[1].y - p[0].y), 4);
    EXPECT_GT(std::hypot(p[3].x - p[2].x, p[3].y - p[2].y), 4);
    auto group = Extent(3), water = Extent(4);
    EXPECT_NEAR(group[2] - group[0], before[2] - before[0], 2);
    EXPECT_NEAR(group[2] - group[0], water[2] - water[0], 1);
}

// A stream fired at a block of fixed particles: it gets between the particles of an ordinary block, but not into
// a solid one.
TEST_F(ParticleKindTest, ASolidGroupKeepsOtherParticlesOut) {
    Call("physics_world_gravity", {0, 0});
    for (uint32_t groupFlags : {0u, (uint32_t)kSolidGroup}) {
        Call("physics_particle_delete_region_box", {0, 0, 10000, 10000});
        Step(1);
        Box(kWall, groupFlags, 200, 150, 20, 20, 1);
        for (int i = 0; i < 30; ++i) Add(0, 150 - (i % 3) * 6, 136 + (i / 3) * 3, 180, 0, 0xFFFFFF, 2);
        Step(60);
        int inside = 0;
        for (const Particle& p : Particles())
            if (p.category == 2 && p.x > 184 && p.x < 216 && p.y > 134 && p.y < 166) ++inside;
        if (groupFlags)
            EXPECT_EQ(inside, 0);
        else
            EXPECT_GT(inside, 0);
    }
}

// Particles made inside a block of fixed particles: an ordinary block keeps them where they are, a solid one
// drives them out.
TEST_F(ParticleKindTest, ASolidGroupDrivesOutParticlesMadeInsideIt) {
    Call("physics_world_gravity", {0, 0});
    for (uint32_t groupFlags : {0u, (uint32_t)kSolidGroup}) {
        Call("physics_particle_delete_region_box", {0, 0, 10000, 10000});
        Step(1);
        Box(kWall, groupFlags, 200, 150, 20, 20, 1);
        for (int i = 0; i < 16; ++i) Add(0, 190.5 + (i % 4) * 6, 140.5 + (i / 4) * 6, 0, 0, 0xFFFFFF, 2);
        Step(120);
        int inside = 0;
        for (const Particle& p : Particles())
            if (p.category == 2 && p.x > 180 && p.x < 220 && p.y > 130 && p.y < 170) ++inside;
        if (groupFlags)
            EXPECT_EQ(inside, 0);
        else
            EXPECT_EQ(inside, 16);
    }
}

// Every kind at once, in groups and alone, at speeds and places far beyond any scene: the steps end, no particle
// is lost, and the particles at sensible places keep sensible values.
TEST_F(ParticleKindTest, EveryKindAtOnceAtExtremeSpeedsStepsInBoundedWork) {
    const uint32_t every = ~(1u << 1); // all but the deleted mark
    Edge(0, 300, 400, 300);
    Box(every, kSolidGroup | kRigidGroup, 100, 250, 20, 20, 1, 0x123456);
    Box(every & ~kWall, kSolidGroup, 200, 250, 20, 20, 2, 0x654321);
    const double speeds[] = {0, 1, 1e3, 1e6, 1e15, 1e30, -1e30};
    const double places[] = {150, 1e6, -1e6, 1e20, -1e30};
    int made = 0;
    for (double v : speeds)
        for (double at : places) {
            made += Add(every, at, 250, v, -v, 0xFFFFFF, 3) >= 0;
            made += Add(every & ~kWall, 250, at, -v, v, 0x00FF00, 4) >= 0;
        }
    // Two barrier neighbours flung apart: the wall between them sweeps the whole plane in one step.
    made += Add(kBarrier, 1e6, 0, 1e30, 1e30, 0xFFFFFF, 5) >= 0;
    made += Add(kBarrier, 1e6 + 3, 0, -1e30, -1e30, 0xFFFFFF, 5) >= 0;
    int n = (int)Call("physics_particle_count").Num();
    EXPECT_EQ(made, 2 * 7 * 5 + 2);
    Step(20);
    EXPECT_EQ(Call("physics_particle_count").Num(), n);
    for (const Particle& p : Particles())
        if (p.category == 1) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << p.x << " " << p.y;
    EXPECT_TRUE(NoFatal());
}
