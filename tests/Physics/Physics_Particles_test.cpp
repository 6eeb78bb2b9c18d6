// Physics particles through their builtins: single particles and their data in buffers, groups in script slots,
// their values, and a water group settling in a container.
#include "PhysicsTestSupport.h"
#include "Buffer/Buffer_Manager.h"
#include "Buffer/IBuffer.h"
#include "Physics/Physics_Particles.h"

namespace {
double Number(const BufferOut& o) { return o.kind == BufferOut::Real ? o.r : (double)o.i; }

class PhysicsParticleTest : public PhysicsTest {
protected:
    void SetUp() override {
        PhysicsTest::SetUp();
        MakeWorld(0.1, 60);
        Call("physics_particle_set_radius", {2}); // 2 pixels: a 20-pixel box holds dozens
        EXPECT_NEAR(Call("physics_particle_get_radius").Num(), 2, 1e-5);
    }
    PhysicsParticleSystem* PS() { return World()->particles; }
    int Group(double x, double y, double angle, double halfSize, uint32_t flags = 0, uint32_t groupFlags = 0) {
        Call("physics_particle_group_begin", {(double)flags, (double)groupFlags, x, y, angle, 0, 0, 0, 0xFF0000, 1, 1, 7});
        Call("physics_particle_group_box", {halfSize, halfSize, 0});
        return (int)Call("physics_particle_group_end").Num();
    }
};
} // namespace

TEST_F(PhysicsParticleTest, WithoutAWorldEachBuiltinNamesItself) {
    m_room->Clear();
    EXPECT_EQ(Call("physics_particle_create", {0, 0, 0, 0, 0, 0, 1, 0}).Num(), -1);
    EXPECT_EQ(ErrorLog::Texts().back(), "physics_particle_create() The current room does not have a physics world representation");
    EXPECT_EQ(Call("physics_particle_group_get_mass", {0}).Num(), -1);
    EXPECT_EQ(ErrorLog::Texts().back(), "physics_particle_group_get_mass() The current room does not have a physics world representation");
    Call("physics_particle_draw", {0, 0, 0, 0});
    EXPECT_EQ(ErrorLog::Texts().back(), "physics_particles_draw() The current room does not have a physics world representation");
    EXPECT_TRUE(NoFatal());
}

TEST_F(PhysicsParticleTest, ParticleDataGoesIntoBuffersAtTheirPosition) {
    for (int i = 0; i < 3; ++i) Call("physics_particle_create", {0, 10 * i, 20, 0, 0, 0xFF0000, 1, 5});
    EXPECT_EQ(Call("physics_particle_count").Num(), 3);
    int buffer = BufferTable_Create(64, 1, 1); // a growing buffer of alignment 1
    IBuffer* b = BufferTable_Get(buffer);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(Call("physics_particle_get_data", {buffer, 2 | 8}).Num(), -1);
    EXPECT_EQ(b->m_Position, 0);
    BufferOut out;
    b->Seek(eBuffer_SeekStart, 8);
    b->Read(5, out); // the first particle's colour word, after its x and y
    EXPECT_EQ((uint32_t)Number(out), 0xFF0000FFu) << "alpha, then red, green and blue: blue is the low byte";
    b->Seek(eBuffer_SeekStart, 12);
    b->Read(8, out); // the second particle's x
    EXPECT_FLOAT_EQ((float)Number(out), 10);
    b->Seek(eBuffer_SeekStart, 0);
    Call("physics_particle_get_data_particle", {2, buffer, 16});
    b->Read(6, out);
    EXPECT_EQ(Number(out), 5);
    Call("physics_particle_get_data", {9999, 2});
    EXPECT_EQ(ErrorLog::Texts().back(), "Illegal Buffer Index");
    BufferTable_Delete(buffer);
}

// One particle's data by an index outside the particles, the largest and smallest integers among them, writes
// nothing and leaves the buffer where it was.
TEST_F(PhysicsParticleTest, OneParticlesDataByAnIndexOutsideWritesNothing) {
    Call("physics_particle_create", {0, 10, 20, 0, 0, 0xFF0000, 1, 5});
    int buffer = BufferTable_Create(16, 1, 1);
    IBuffer* b = BufferTable_Get(buffer);
    ASSERT_NE(b, nullptr);
    b->Seek(eBuffer_SeekStart, 4);
    for (double index : {1.0, -1.0, 2147483647.0, -2147483648.0, 1e12}) {
        EXPECT_EQ(Call("physics_particle_get_data_particle", {index, buffer, 2 | 8 | 16}).Num(), -1) << index;
        EXPECT_EQ(b->m_Position, 4) << index;
    }
    BufferOut out;
    b->Seek(eBuffer_SeekStart, 4);
    b->Read(5, out);
    EXPECT_EQ(Number(out), 0) << "nothing written";
    BufferTable_Delete(buffer);
    EXPECT_TRUE(NoFatal());
}

TEST_F(PhysicsParticleTest, AlphaKeepsTheLowByteOfItsScaledValue) {
    // alpha x 255 keeps its low 8 bits unclamped; an alpha past the integer range counts as the largest integer
    // rather than converting out of range.
    const std::pair<double, uint32_t> cases[] = {{1, 0xFF}, {2, 0xFE}, {0.5, 0x7F}, {1e30, 0xFF}, {-1e30, 0x00}};
    for (const auto& [alpha, expected] : cases) Call("physics_particle_create", {0, 0, 0, 0, 0, 0xFF0000, alpha, 0});
    Call("physics_particle_group_begin", {0, 0, 40, 40, 0, 0, 0, 0, 0xFF0000, 1e30, 1, 0});
    Call("physics_particle_group_circle", {3});
    int group = (int)Call("physics_particle_group_end").Num();
    ASSERT_GE(group, 0);
    int buffer = BufferTable_Create(256, 1, 1);
    IBuffer* b = BufferTable_Get(buffer);
    ASSERT_NE(b, nullptr);
    Call("physics_particle_get_data", {buffer, 8});
    BufferOut out;
    for (const auto& [alpha, expected] : cases) {
        b->Read(5, out);
        EXPECT_EQ((uint32_t)Number(out) >> 24, expected) << alpha;
    }
    b->Read(5, out);
    EXPECT_EQ((uint32_t)Number(out) >> 24, 0xFFu) << "a group's alpha of 1e30";
    BufferTable_Delete(buffer);
    EXPECT_TRUE(NoFatal());
}

TEST_F(PhysicsParticleTest, GroupsTakeTheFirstFreeSlotAndTheSlotsGrowByHalf) {
    std::vector<int> slots;
    for (int i = 0; i < 4; ++i) slots.push_back(Group(50 + 60 * i, 50, 0, 10));
    EXPECT_EQ(slots, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(World()->groupSlots.size(), 6u); // 0 -> 1 -> 3 -> 6
    Call("physics_particle_group_delete", {1});
    EXPECT_EQ(Group(300, 300, 0, 10), 1);
    // Counts, flags and an empty slot's values.
    int count = (int)Call("physics_particle_group_count", {0}).Num();
    EXPECT_GT(count, 4);
    Call("physics_particle_set_group_flags", {0, 2});
    EXPECT_EQ(Call("physics_particle_get_group_flags", {0}).Num(), 2);
    EXPECT_EQ(Call("physics_particle_group_count", {5}).Num(), 0);
    EXPECT_EQ(Call("physics_particle_group_get_mass", {99}).Num(), 0);
    // Joining moves the second group's particles into the first and frees its slot.
    int before = (int)Call("physics_particle_group_count", {2}).Num();
    Call("physics_particle_group_join", {0, 2});
    EXPECT_EQ(Call("physics_particle_group_count", {0}).Num(), count + before);
    EXPECT_EQ(World()->groupSlots[2], nullptr);
}

TEST_F(PhysicsParticleTest, GroupValuesComeBackInPixelsAndDegrees) {
    int g = Group(100, 80, 30, 10);
    EXPECT_NEAR(Call("physics_particle_group_get_angle", {g}).Num(), -30, 1e-4);
    EXPECT_NEAR(Call("physics_particle_group_get_x", {g}).Num(), 100, 1e-4);
    EXPECT_NEAR(Call("physics_particle_group_get_centre_x", {g}).Num(), 100, 2);
    EXPECT_NEAR(Call("physics_particle_group_get_centre_y", {g}).Num(), 80, 2);
    EXPECT_GT(Call("physics_particle_group_get_mass", {g}).Num(), 0);
    // A half size of 0 counts as one pixel: (0, 10) is 2 pixels wide and 20 high.
    Call("physics_particle_group_begin", {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0});
    Call("physics_particle_group_box", {0, 10, 0});
    auto* box = static_cast<b2PolygonShape*>(World()->pendingGroup.shape);
    EXPECT_NEAR(box->m_vertices[2].x - box->m_vertices[0].x, 0.2f, 1e-5);
    EXPECT_NEAR(box->m_vertices[2].y - box->m_vertices[0].y, 2.0f, 1e-5);
    // A ninth polygon point is ignored.
    Call("physics_particle_group_polygon", {0});
    for (int i = 0; i < 9; ++i) Call("physics_particle_group_add_point", {10 * std::cos(i * 0.7), 10 * std::sin(i * 0.7), 0});
    EXPECT_EQ(World()->pendingGroup.polygonCount, 8);
}

TEST_F(PhysicsParticleTest, CategoryFlagsAndDeletionsByRegion) {
    for (int i = 0; i < 10; ++i) Call("physics_particle_create", {0, 10 * i, 0, 0, 0, 0, 1, i % 2 ? 3 : 4});
    Call("physics_particle_set_category_flags", {3, 64});
    int powder = 0;
    for (uint32_t f : PS()->flags) powder += f == 64;
    EXPECT_EQ(powder, 5);
    Call("physics_particle_set_category_flags", {0, 32});
    for (uint32_t f : PS()->flags) EXPECT_EQ(f, 32u);
    Call("physics_particle_delete_region_circle", {0, 0, 15}); // particles at 0 and 10
    Call("physics_particle_delete", {9});
    Call("physics_particle_delete", {500}); // out of range: ignored
    Step();
    EXPECT_EQ(Call("physics_particle_count").Num(), 7);
}

TEST_F(PhysicsParticleTest, WaterSettlesInAContainer) {
    // A U-shaped container 100 pixels wide: a floor and two walls, all static.
    MakeObject(0, "cup");
    CInstance* cup = Create(0, 0, 0);
    auto Wall = [&](double x1, double y1, double x2, double y2) {
        int f = (int)Call("physics_fixture_create").Num();
        Call("physics_fixture_set_edge_shape", {f, x1, y1, x2, y2});
        Bind(f, cup);
    };
    Wall(100, 300, 200, 300);
    Wall(100, 100, 100, 300);
    Wall(200, 100, 200, 300);
    int water = Group(150, 150, 0, 30);
    int n = (int)Call("physics_particle_group_count", {water}).Num();
    ASSERT_GT(n, 100);
    Step(600);
    // Every particle is inside the cup, and the water lies still at the bottom.
    double maxSpeed = 0, top = 1e9;
    for (int i = 0; i < PS()->Count(); ++i) {
        b2Vec2 p = PS()->pos[(size_t)i], v = PS()->vel[(size_t)i];
        EXPECT_GT(p.x * 10, 99);
        EXPECT_LT(p.x * 10, 201);
        EXPECT_LT(p.y * 10, 301);
        maxSpeed = std::max(maxSpeed, (double)v.Length() * 10);
        top = std::min(top, (double)p.y * 10);
    }
    EXPECT_EQ(PS()->Count(), n);
    EXPECT_LT(maxSpeed, 20); // pixels per second
    // 60 x 60 pixels of water spread over the 100-pixel floor: about 36 pixels deep (packing aside).
    EXPECT_GT(top, 300 - 70);
    EXPECT_LT(top, 300 - 20);
}
