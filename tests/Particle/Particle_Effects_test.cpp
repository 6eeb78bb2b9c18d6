// Effects: the two systems and 35 types they make on first use, the frame-rate factor, the size variants, rain and
// snow above the room, and their clearing, through the builtins scripts call.
#include "../TestSupport/BuiltinCall.h"
#include "Base/Base_Common.h"
#include "Function/Function_Particle.h"
#include "Particle/Particle_Main.h"
#include "Room/Room_Class.h"
#include "Support/Support_Random.h"
#include "Variable/Variable_BuiltIn.h"

namespace {
constexpr int kRingMedium = 7; // types: explosion 0-5, ring 6-8, ...
class Effects : public ::testing::Test {
protected:
    void SetUp() override {
        int id;
        if (!Code_Function_Find("effect_create_below", &id)) Function_Particle_Register();
        Particles_Init();
        Random_SetSeed(77);
        ErrorLog::Install();
        m_room.width = 200;
        m_room.height = 100;
        m_room.speed = 30;
        Run_CurrentRoom = &m_room;
        g_RunVars.fps = 30;
        IsVersion2 = false; // frames counted at the room's speed
    }
    void TearDown() override {
        Particles_Init();
        Run_CurrentRoom = nullptr;
        g_RunVars.fps = 0;
    }
    const ParticleSystem* Above() { return ParticleSystem_Get(Effect_System(false)); }
    const ParticleSystem* Below() { return ParticleSystem_Get(Effect_System(true)); }
    CGameRoom m_room;
};

TEST_F(Effects, TheFirstEffectMakesBothSystemsAndEveryType) {
    Call("effect_create_above", {12, 10, 10, 1, 0xFFFFFF}); // no such kind: nothing is made but the systems
    Call("effect_create_below", {-1, 10, 10, 1, 0xFFFFFF});
    ASSERT_NE(Above(), nullptr);
    ASSERT_NE(Below(), nullptr);
    EXPECT_FLOAT_EQ(Above()->depth, -100000);
    EXPECT_FLOAT_EQ(Below()->depth, 100000);
    EXPECT_EQ(Above()->particles.size() + Below()->particles.size(), 0u);
    for (int t = 0; t < 35; t++) EXPECT_TRUE(ParticleType_Exists(t)) << t;
    EXPECT_FALSE(ParticleType_Exists(35));
    // A script that destroys an effect system gets a new one, at the effect depth, with the next effect.
    Call("part_system_destroy", {Effect_System(true)});
    Call("part_system_depth", {Effect_System(false), 5});
    Call("effect_create_below", {6, 10, 10, 0, 0xFFFFFF});
    ASSERT_NE(Below(), nullptr);
    EXPECT_FLOAT_EQ(Below()->depth, 100000);
    EXPECT_EQ(Below()->particles.size(), 1u);
    EXPECT_FALSE(ParticleType_Exists(35)); // the types are made once
    // A restart empties the type table; the next effect makes the types again.
    Particles_Init();
    Call("effect_create_above", {0, 10, 10, 0, 0xFFFFFF});
    EXPECT_TRUE(ParticleType_Exists(34));
    EXPECT_EQ(Above()->particles.size(), 21u); // 20 of type A and one of type B
}

TEST_F(Effects, LifetimesAndSpeedsFollowTheFrameRate) {
    struct Case {
        int speed, fps, lifeMin, lifeMax;
    } cases[] = {
        {30, 60, 13, 15},  // at 30 steps a second or less, f = 1
        {60, 25, 13, 15},  // so too when the measured rate is 30 or less
        {60, 60, 26, 30},  // f = 30 / 60
        {120, 60, 26, 30}, // the measured rate governs: f = 30 / 60
        {65, 60, 28, 32},  // below 1.2 times the rate: f = 30 / 65; 32.5 rounds to the even 32
    };
    for (const Case& c : cases) {
        m_room.speed = c.speed;
        g_RunVars.fps = c.fps;
        Call("effect_create_below", {1, 10, 10, 1, 0xFFFFFF});
        const ParticleType* ring = ParticleType_Get(kRingMedium);
        EXPECT_EQ(ring->lifeMin, c.lifeMin) << c.speed << " " << c.fps;
        EXPECT_EQ(ring->lifeMax, c.lifeMax) << c.speed << " " << c.fps;
    }
    // A small explosion at f = 0.5: type A lives 20 to 29 steps and starts at speed 1.
    m_room.speed = 60;
    g_RunVars.fps = 60;
    Call("effect_clear");
    Call("effect_create_above", {0, 50, 50, 0, 0x00FF00});
    ASSERT_EQ(Above()->particles.size(), 21u);
    for (int i = 0; i < 20; i++) {
        const Particle& p = Above()->particles[i];
        EXPECT_EQ(p.type, 0);
        EXPECT_GE(p.lifetime, 20);
        EXPECT_LE(p.lifetime, 29);
        EXPECT_FLOAT_EQ(p.speed, 1);
        EXPECT_EQ(p.colour, 0x00FF00);
    }
    EXPECT_EQ(Above()->particles[20].type, 1);
    EXPECT_EQ(Above()->particles[20].colour, 0);
}

TEST_F(Effects, SizesOtherThanSmallAndLargeAreMedium) {
    for (int size : {1, 3, -5}) {
        Call("effect_clear");
        Call("effect_create_below", {1, 10, 10, size, 0xFFFFFF});
        ASSERT_EQ(Below()->particles.size(), 1u);
        EXPECT_EQ(Below()->particles[0].type, kRingMedium) << size;
    }
    Call("effect_clear");
    Call("effect_create_below", {1, 10, 10, 2, 0xFFFFFF});
    EXPECT_EQ(Below()->particles[0].type, kRingMedium + 1);
    // Every firework takes the group's medium type, so earlier ones take the latest gravity.
    Call("effect_create_below", {3, 10, 10, 0, 0xFFFFFF});
    EXPECT_EQ(Below()->particles.back().type, 13);
    EXPECT_EQ(Below()->particles.size(), 1u + 75u);
}

TEST_F(Effects, RainAndSnowStartAboveTheRoomWhateverThePosition) {
    Call("effect_create_above", {11, 500, 500, 2, 0xFFFFFF});
    ASSERT_EQ(Above()->particles.size(), 7u);
    for (const Particle& p : Above()->particles) {
        EXPECT_GE(p.y, -30);
        EXPECT_LT(p.y, -10);
        EXPECT_GE(p.x, -60);
        EXPECT_LT(p.x, 1.2f * 200 - 60);
        EXPECT_EQ(p.lifetime, 50); // half the room height at f = 1
    }
    Call("effect_create_below", {10, -500, 0, 0, 0xFFFFFF});
    ASSERT_EQ(Below()->particles.size(), 2u);
    for (const Particle& p : Below()->particles) {
        EXPECT_GE(p.x, 0);
        EXPECT_LT(p.x, 240);
        EXPECT_FLOAT_EQ(p.direction, 260);
    }
    // Smoke spreads its particles in a square around the position, one creation each.
    Call("effect_create_below", {4, 100, 50, 0, 0xFFFFFF});
    ASSERT_EQ(Below()->particles.size(), 2u + 6u);
    for (size_t i = 2; i < 8; i++) {
        EXPECT_GE(Below()->particles[i].x, 95);
        EXPECT_LT(Below()->particles[i].x, 105);
    }
    Call("effect_clear");
    EXPECT_EQ(Above()->particles.size() + Below()->particles.size(), 0u);
}
} // namespace
