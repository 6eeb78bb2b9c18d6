// Particle types, systems and emitters, reached through the builtins scripts call.
#include "../TestSupport/BuiltinCall.h"
#include "Function/Function_Particle.h"
#include "Base/Base_Console.h"
#include "Graphics_API/Graphics_Draw.h"
#include "Particle/Particle_Main.h"
#include "Support/Support_Random.h"
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {
class Particles : public ::testing::Test {
protected:
    void SetUp() override {
        int id;
        if (!Code_Function_Find("part_type_create", &id)) Function_Particle_Register();
        Particles_Init();
        Random_SetSeed(1234);
        ErrorLog::Install();
    }
    void TearDown() override { Particles_Init(); }
    int Type() { return (int)Call("part_type_create").Num(); }
    int System() { return (int)Call("part_system_create").Num(); }
};

TEST_F(Particles, IdsTakeTheLowestFreeSlot) {
    for (int i = 0; i < 4; i++) EXPECT_EQ(Type(), i);
    Call("part_type_destroy", {2});
    EXPECT_EQ(Call("part_type_exists", {2}).Num(), 0);
    EXPECT_EQ(Type(), 2);
    EXPECT_EQ(Type(), 4);

    int s = System();
    EXPECT_EQ(Call("part_emitter_create", {s}).Num(), 0);
    EXPECT_EQ(Call("part_emitter_create", {s}).Num(), 1);
    Call("part_emitter_destroy", {s, 0});
    EXPECT_EQ(Call("part_emitter_exists", {s, 0}).Num(), 0);
    EXPECT_EQ(Call("part_emitter_create", {s}).Num(), 0);
    Call("part_emitter_destroy_all", {s});
    EXPECT_EQ(Call("part_emitter_create", {s}).Num(), 0);

    Call("part_system_destroy", {s});
    EXPECT_EQ(Call("part_particles_count", {s}).Num(), 0);
    EXPECT_EQ(Call("part_emitter_create", {s}).Num(), -1);
    EXPECT_EQ(Call("part_system_exists", {s}).Num(), 0);
}

TEST_F(Particles, ArgumentsAreConvertedAsTheirKind) {
    int t = Type();
    Call("part_type_life", {t, 10.9, 20.9});
    Call("part_type_sprite", {t, 3, 0.5, 0.6, 1});
    const ParticleType* pt = ParticleType_Get(t);
    EXPECT_EQ(pt->lifeMin, 10);
    EXPECT_EQ(pt->lifeMax, 20);
    EXPECT_FALSE(pt->animate);
    EXPECT_TRUE(pt->stretch);
    Call("part_type_colour", {t, 1, 2, 3});
    EXPECT_EQ(pt->colourMode, 2);
    EXPECT_EQ(pt->colour[2], 3);
    Call("part_type_color1", {t, 9});
    Call("part_type_color", {t, 4, 5, 6}); // as part_type_color3
    EXPECT_EQ(pt->colourMode, 2);
    EXPECT_EQ(pt->colour[0], 4);
    EXPECT_EQ(pt->colour[2], 6);
    Call("part_type_alpha", {t, 0.25, 0.5, 0.75}); // as part_type_alpha3
    EXPECT_FLOAT_EQ(pt->alpha[0], 0.25f);
    EXPECT_FLOAT_EQ(pt->alpha[1], 0.5f);
    EXPECT_FLOAT_EQ(pt->alpha[2], 0.75f);
    Call("part_type_alpha2", {t, 1.0, 0.0});
    EXPECT_FLOAT_EQ(pt->alpha[1], 0.5f);
    Call("part_type_shape", {t, 4});
    EXPECT_EQ(pt->sprite, -1);
    Call("part_type_clear", {t});
    EXPECT_EQ(pt->lifeMin, 100);
    EXPECT_EQ(pt->shape, 0);
}

TEST_F(Particles, LifeAgingAndDeathSpawn) {
    int s = System(), t = Type(), d = Type();
    Call("part_type_life", {t, 10, 20});
    Call("part_type_death", {t, 2, d});
    Call("part_particles_create", {s, 5.0, 5.0, t, 200});
    ASSERT_EQ(Particles_Count(s), 200);
    const ParticleSystem* ps = ParticleSystem_Get(s);
    for (const Particle& p : ps->particles) {
        EXPECT_GE(p.lifetime, 10);
        EXPECT_LE(p.lifetime, 19);
    }
    for (int i = 0; i < 19; i++) Call("part_system_update", {s});
    // Every particle of the first type has died and left two of the second, which live 100 steps.
    EXPECT_EQ(Particles_Count(s), 400);
    for (const Particle& p : ps->particles) EXPECT_EQ(p.type, d);

    // Life 0..0: the particle dies in the first update.
    int z = Type();
    Call("part_type_life", {z, 0, 0});
    Call("part_particles_clear", {s});
    Call("part_particles_create", {s, 0.0, 0.0, z, 3});
    Call("part_system_update", {s});
    EXPECT_EQ(Particles_Count(s), 0);
}

TEST_F(Particles, StorageGrowsInProportionToWhatItHolds) {
    // Many additions (one call each, as a step's spawns make them) move the storage a few dozen times, not once
    // per hundred particles; one large call reserves once.
    int s = System(), t = Type();
    const ParticleSystem* ps = ParticleSystem_Get(s);
    int moves = 0;
    const Particle* at = nullptr;
    for (int i = 0; i < 20000; i++) {
        Call("part_particles_create", {s, 1.0, 2.0, t, 1});
        if (ps->particles.data() != at) moves++, at = ps->particles.data();
    }
    EXPECT_EQ(Particles_Count(s), 20000);
    EXPECT_LT(moves, 30);
    Call("part_particles_create", {s, 1.0, 2.0, t, 50000});
    EXPECT_EQ(Particles_Count(s), 70000);
    EXPECT_LE(ps->particles.capacity(), (size_t)20000 * 2 + 50000);
}

TEST_F(Particles, ColoursAndAlphasFollowTheLife) {
    int s = System(), t = Type();
    Call("part_type_life", {t, 10, 10});
    Call("part_type_colour3", {t, 0x0000FF, 0x00FF00, 0xFF0000});
    Call("part_type_alpha3", {t, 1.0, 0.5, 0.0});
    Call("part_particles_create", {s, 0.0, 0.0, t, 1});
    const Particle& p = ParticleSystem_Get(s)->particles[0];
    EXPECT_EQ(p.colour, 0x0000FF);
    EXPECT_FLOAT_EQ(p.alpha, 1.0f);
    for (int i = 0; i < 5; i++) Call("part_system_update", {s});
    EXPECT_EQ(ParticleSystem_Get(s)->particles[0].colour, 0x00FF00);
    EXPECT_FLOAT_EQ(ParticleSystem_Get(s)->particles[0].alpha, 0.5f);

    int r = Type();
    Call("part_type_colour_rgb", {r, 10, 20, 30, 40, 50, 60});
    Call("part_particles_create", {s, 0.0, 0.0, r, 50});
    for (const Particle& q : ParticleSystem_Get(s)->particles) {
        if (q.type != r) continue;
        int red = q.colour & 0xFF, green = (q.colour >> 8) & 0xFF, blue = q.colour >> 16;
        EXPECT_TRUE(red >= 10 && red < 20 && green >= 30 && green < 40 && blue >= 50 && blue < 60) << q.colour;
    }
    Call("part_particles_create_colour", {s, 0.0, 0.0, r, 0x123456, 1});
    EXPECT_EQ(ParticleSystem_Get(s)->particles.back().colour, 0x123456);
}

TEST_F(Particles, MotionSpeedIncrementAndGravity) {
    int s = System(), t = Type();
    Call("part_type_speed", {t, 2.0, 2.0, -0.5, 0.0});
    Call("part_type_direction", {t, 0.0, 0.0, 0.0, 0.0});
    Call("part_particles_create", {s, 0.0, 0.0, t, 1});
    for (int i = 0; i < 10; i++) Call("part_system_update", {s});
    const Particle& p = ParticleSystem_Get(s)->particles[0];
    EXPECT_FLOAT_EQ(p.speed, 0.0f); // stops, never reverses
    EXPECT_NEAR(p.x, 1.5 + 1.0 + 0.5, 1e-4);

    int g = Type();
    Call("part_type_gravity", {g, 0.5, 270.0});
    Call("part_particles_create", {s, 0.0, 0.0, g, 1});
    Call("part_system_update", {s});
    const Particle& q = ParticleSystem_Get(s)->particles.back();
    EXPECT_NEAR(q.speed, 0.5, 1e-5);
    EXPECT_NEAR(q.direction, 270, 1e-3);
    EXPECT_NEAR(q.y, 0.5, 1e-5);
}

// A large system steps in parallel parts: each particle comes out as it does in a small system, some dying on
// the way (the live ones close up in their order).
TEST_F(Particles, ALargeSystemStepsAsSmallOnes) {
    int t = Type();
    Call("part_type_speed", {t, 0.5, 3, -0.01, 0.3});
    Call("part_type_direction", {t, 0, 360, 1.5, 2});
    Call("part_type_gravity", {t, 0.05, 270});
    Call("part_type_orientation", {t, 0, 360, 2, 1, 1});
    Call("part_type_size", {t, 0.5, 1, 0.01, 0.1});
    Call("part_type_colour3", {t, 0xFF0000, 0x00FF00, 0x0000FF});
    Call("part_type_alpha3", {t, 1, 0.5, 0});
    Call("part_type_life", {t, 1, 60});
    const int large = System();
    Call("part_particles_create", {large, 100, 100, t, 10000});
    const std::vector<Particle>& ps = ParticleSystem_Get(large)->particles;
    const int small[3] = {System(), System(), System()};
    for (int k = 0; k < 3; k++)
        ParticleSystem_Get(small[k])->particles.assign(ps.begin() + k * 3500, ps.begin() + std::min(10000, (k + 1) * 3500));
    for (int step = 0; step < 30; step++) {
        Call("part_system_update", {large});
        std::vector<Particle> together;
        for (int k = 0; k < 3; k++) {
            Call("part_system_update", {small[k]});
            const std::vector<Particle>& part = ParticleSystem_Get(small[k])->particles;
            together.insert(together.end(), part.begin(), part.end());
        }
        ASSERT_EQ(ps.size(), together.size()) << "step " << step;
        ASSERT_LT(ps.size(), 10000u);
        for (size_t i = 0; i < ps.size(); i++) {
            const Particle &a = ps[i], &b = together[i];
            ASSERT_TRUE(a.age == b.age && a.x == b.x && a.y == b.y && a.speed == b.speed && a.direction == b.direction &&
                        a.orientation == b.orientation && a.size == b.size && a.colour == b.colour && a.alpha == b.alpha)
                << "step " << step << ", particle " << i;
        }
    }
}

TEST_F(Particles, StepSpawnIntoItselfIsRefused) {
    int s = System(), t = Type();
    Call("part_type_step", {t, 1, t});
    Call("part_particles_create", {s, 0.0, 0.0, t, 3});
    Call("part_system_update", {s});
    EXPECT_EQ(Particles_Count(s), 3);
    int raised = 0;
    for (auto& e : ErrorLog::Texts()) raised += e == "Error: a particle cannot spawn another of the same type";
    EXPECT_EQ(raised, 3);

    // Two types that spawn each other every step still end the update.
    int a = Type(), b = Type();
    Call("part_type_step", {a, 1, b});
    Call("part_type_step", {b, 1, a});
    Call("part_particles_create", {s, 0.0, 0.0, a, 1});
    Call("part_system_update", {s});
    EXPECT_EQ(Particles_Count(s), 5);
}

TEST_F(Particles, BurstsStayInsideTheirRegionShape) {
    int s = System(), t = Type();
    int e = (int)Call("part_emitter_create", {s}).Num();
    struct Case {
        int shape, distribution;
    } cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {1, 2}};
    for (const Case& c : cases) {
        Call("part_particles_clear", {s});
        Call("part_emitter_region", {s, e, 100.0, 200.0, 50.0, 150.0, c.shape, c.distribution});
        Call("part_emitter_burst", {s, e, t, 300});
        ASSERT_EQ(Particles_Count(s), 300);
        for (const Particle& p : ParticleSystem_Get(s)->particles) {
            float f = (p.x - 100) / 100, g = (p.y - 50) / 100;
            ASSERT_TRUE(f >= 0 && f <= 1 && g >= 0 && g <= 1);
            if (c.shape == 1) ASSERT_LE((f - .5f) * (f - .5f) + (g - .5f) * (g - .5f), 0.25f + 1e-5f);
            if (c.shape == 2) ASSERT_LE(std::fabs(f - .5f) + std::fabs(g - .5f), 0.5f + 1e-5f);
            if (c.shape == 3) ASSERT_NEAR(f, g, 1e-5f);
        }
    }
    // A stream bursts on every update.
    Call("part_particles_clear", {s});
    Call("part_emitter_stream", {s, e, t, 4});
    Call("part_system_update", {s});
    Call("part_system_update", {s});
    EXPECT_EQ(Particles_Count(s), 8);
}

// The console lines printed while a test runs.
std::vector<std::string>& Console() {
    static std::vector<std::string> lines;
    return lines;
}
const ConsoleTap kConsoleTap = {[] { return true; }, [](const char* t) { Console().push_back(t); }};

TEST_F(Particles, CountsAreHeldToTheLimit) {
    // Every way a script asks for particles by the count: what fits is made, the rest is told once.
    int s = System(), t = Type(), d = Type();
    int e = (int)Call("part_emitter_create", {s}).Num();
    Call("part_emitter_region", {s, e, 0.0, 10.0, 0.0, 10.0, 0, 0});
    Console().clear();
    Console_SetTap(&kConsoleTap);
    struct Case {
        const char* name;
        std::vector<Arg> args;
        bool update; // the count comes from a type's death or step spawn at the next update
    } cases[] = {
        {"part_particles_create", {s, 1.0, 2.0, t, 1e9}, false},
        {"part_particles_create_color", {s, 1.0, 2.0, t, 0xFF, 1e9}, false},
        {"part_emitter_burst", {s, e, t, 1e9}, false},
        {"part_type_death", {d, 1e9, t}, true},
        {"part_type_step", {d, 1e9, t}, true},
    };
    for (Case& c : cases) {
        Call("part_particles_clear", {s});
        Call("part_type_clear", {d});
        Console().clear();
        if (c.update) {
            int life = std::string(c.name) == "part_type_death" ? 1 : 5;
            Call("part_type_life", {d, life, life});
            Call("part_particles_create", {s, 1.0, 2.0, d, 3});
        }
        Call(c.name, c.args);
        if (c.update) Call("part_system_update", {s});
        // (The three spawning particles of the death case are gone after the update.)
        EXPECT_GE(Particles_Count(s), kParticlesMax - 3) << c.name;
        EXPECT_LE(ParticleSystem_Get(s)->particles.capacity(), (size_t)kParticlesMax) << c.name;
        ASSERT_EQ(Console().size(), 1u) << c.name; // one line for the whole update, not one per spawning particle
        EXPECT_NE(Console()[0].find("holds at most 1000000 particles, all systems together"), std::string::npos)
            << Console()[0];
    }
    // A full system makes nothing more; once it has room, a count that fits is made without a word.
    Console().clear();
    Call("part_particles_create", {s, 1.0, 2.0, t, 5});
    EXPECT_EQ(Particles_Count(s), kParticlesMax);
    Call("part_particles_clear", {s});
    Call("part_particles_create", {s, 1.0, 2.0, t, 5});
    EXPECT_EQ(Particles_Count(s), 5);
    EXPECT_TRUE(Console().empty());
    Console_SetTap(nullptr);
}

TEST_F(Particles, AllSystemsShareOneLimit) {
    // Sixty systems each asked for the whole limit hold it together, not sixty times over: what fits is made in
    // the first, each of the others says once that its count was cut.
    int t = Type();
    Console().clear();
    Console_SetTap(&kConsoleTap);
    std::vector<int> systems;
    for (int i = 0; i < 60; i++) {
        systems.push_back(System());
        Call("part_particles_create", {systems.back(), 1.0, 2.0, t, (double)kParticlesMax});
    }
    Console_SetTap(nullptr);
    EXPECT_EQ(Particles_CountAll(), kParticlesMax);
    size_t storage = 0;
    for (int s : systems) storage += ParticleSystem_Get(s)->particles.capacity();
    EXPECT_LE(storage, (size_t)kParticlesMax);
    ASSERT_EQ(Console().size(), 59u);
    EXPECT_EQ(Console()[0], "particle system 1 holds at most 1000000 particles, all systems together: 1000000 not made\n");

    // Room left by one system is room for any other; a system whose particles died gives back its storage, so
    // systems that fill one after the other never hold room for more than the limit between them.
    Call("part_particles_clear", {systems[0]});
    EXPECT_EQ(Particles_CountAll(), 0);
    int shortLived = Type();
    Call("part_type_life", {shortLived, 1, 1});
    for (int s : {systems[0], systems[1], systems[2]}) {
        Call("part_particles_create", {s, 1.0, 2.0, shortLived, (double)kParticlesMax});
        ASSERT_EQ(Particles_Count(s), kParticlesMax);
        Call("part_system_update", {s});
        ASSERT_EQ(Particles_CountAll(), 0);
    }
    storage = 0;
    for (int s : systems) storage += ParticleSystem_Get(s)->particles.capacity();
    EXPECT_LE(storage, (size_t)kParticlesMax);
    // Destroyed systems take their particles out of the count.
    Call("part_particles_create", {systems[3], 1.0, 2.0, t, 10});
    Call("part_particles_create", {systems[4], 1.0, 2.0, t, 20});
    Call("part_system_destroy", {systems[3]});
    EXPECT_EQ(Particles_CountAll(), 20);
}

TEST_F(Particles, ALifetimeAtTheTopOfTheRangeLastsForEver) {
    // The largest lifetime is not exact as a float: the particle keeps the largest lifetime there is, rather than
    // one out of range, and is still alive after its updates.
    int s = System(), t = Type();
    for (double life : {2147483647.0, 2147483520.0, 1e300}) {
        SCOPED_TRACE(life);
        Call("part_particles_clear", {s});
        Call("part_type_life", {t, life, life});
        Call("part_particles_create", {s, 1.0, 2.0, t, 4});
        for (int i = 0; i < 3; i++) Call("part_system_update", {s});
        EXPECT_EQ(Particles_Count(s), 4);
        for (const Particle& p : ParticleSystem_Get(s)->particles) EXPECT_GE(p.lifetime, 2147483520);
    }
    Call("part_particles_clear", {s});
    Call("part_type_life", {t, -2147483648.0, -2147483648.0});
    Call("part_particles_create", {s, 1.0, 2.0, t, 4});
    Call("part_system_update", {s});
    EXPECT_EQ(Particles_Count(s), 0);
}

TEST_F(Particles, TheMostNegativeCountIsAChanceLikeAnyOther) {
    // -n makes one particle with a chance of 1 in n, n = 2^31 included.
    int s = System(), t = Type(), d = Type();
    int e = (int)Call("part_emitter_create", {s}).Num();
    Call("part_type_step", {d, -2147483648.0, t});
    Call("part_type_death", {d, -2147483648.0, t});
    Call("part_type_life", {d, 2, 2});
    Call("part_particles_create", {s, 0.0, 0.0, d, 50});
    for (int i = 0; i < 3; i++) {
        Call("part_emitter_burst", {s, e, t, -2147483648.0});
        Call("part_system_update", {s});
    }
    EXPECT_LE(Particles_Count(s), 2);
}

TEST_F(Particles, NegativeCountsAreOneParticleWithAChance) {
    // -4 makes one particle a quarter of the time, for a step spawn, a death spawn and a burst alike.
    int s = System(), t = Type(), stepper = Type(), dier = Type();
    int e = (int)Call("part_emitter_create", {s}).Num();
    Call("part_type_step", {stepper, -4, t});
    Call("part_type_life", {dier, 1, 1});
    Call("part_type_death", {dier, -4, t});
    Call("part_particles_create", {s, 0.0, 0.0, stepper, 100});
    Call("part_system_update", {s});
    Call("part_system_update", {s});
    const int stepped = Particles_Count(s) - 100; // 200 chances
    EXPECT_GT(stepped, 25);
    EXPECT_LT(stepped, 75);
    Call("part_particles_clear", {s});
    Call("part_particles_create", {s, 0.0, 0.0, dier, 200});
    Call("part_system_update", {s});
    const int died = Particles_Count(s); // 200 chances, the dying ones gone
    EXPECT_GT(died, 25);
    EXPECT_LT(died, 75);
    Call("part_particles_clear", {s});
    for (int i = 0; i < 200; i++) Call("part_emitter_burst", {s, e, t, -4});
    EXPECT_GT(Particles_Count(s), 25);
    EXPECT_LT(Particles_Count(s), 75);
}

TEST_F(Particles, ASpawnedParticleAgesAndMovesInTheUpdateThatMadeIt) {
    int s = System(), child = Type(), parent = Type();
    Call("part_type_speed", {child, 3.0, 3.0, 0.0, 0.0});
    Call("part_type_step", {parent, 1, child});
    Call("part_particles_create", {s, 10.0, 20.0, parent, 1});
    Call("part_system_update", {s});
    ASSERT_EQ(Particles_Count(s), 2);
    const Particle& spawned = ParticleSystem_Get(s)->particles[1];
    EXPECT_EQ(spawned.type, child);
    EXPECT_EQ(spawned.age, 1);
    EXPECT_FLOAT_EQ(spawned.x, 13.0f); // direction 0: to the right
    EXPECT_FLOAT_EQ(spawned.y, 20.0f);
}

TEST_F(Particles, TwoColoursBlendOverTheLife) {
    int s = System(), t = Type();
    Call("part_type_life", {t, 10, 10});
    Call("part_type_colour2", {t, 0x0000FF, 0xFF0000});
    Call("part_particles_create", {s, 0.0, 0.0, t, 1});
    EXPECT_EQ(ParticleSystem_Get(s)->particles[0].colour, 0x0000FF);
    for (int i = 0; i < 5; i++) Call("part_system_update", {s});
    EXPECT_EQ(ParticleSystem_Get(s)->particles[0].colour, GR_Colour_Merge(0x0000FF, 0xFF0000, 0.5f));
    for (int i = 0; i < 4; i++) Call("part_system_update", {s});
    EXPECT_EQ(ParticleSystem_Get(s)->particles[0].colour, GR_Colour_Merge(0x0000FF, 0xFF0000, 0.9f));
}

TEST_F(Particles, RepeatedBurstsGrowTheStorageGeometrically) {
    // Bursts of one, as a stream makes them, move the storage a few dozen times for 20,000 particles.
    int s = System(), t = Type();
    int e = (int)Call("part_emitter_create", {s}).Num();
    const ParticleSystem* ps = ParticleSystem_Get(s);
    int moves = 0;
    size_t capacity = 0;
    for (int i = 0; i < 20000; i++) {
        Call("part_emitter_burst", {s, e, t, 1});
        if (ps->particles.capacity() != capacity) moves++, capacity = ps->particles.capacity();
    }
    EXPECT_EQ(Particles_Count(s), 20000);
    EXPECT_LT(moves, 30);
}

TEST_F(Particles, RandomRangeDrawsNothingForAnEmptyRange) {
    uint32_t seed = Random_GetSeed();
    EXPECT_EQ(Particle_RandomRange(5, 5, 1), 5);
    EXPECT_EQ(Particle_RandomRange(0.4f, 0.3f, 0), 0.4f);
    EXPECT_EQ(Random_GetSeed(), seed);
    for (int i = 0; i < 200; i++) {
        float g = Particle_RandomRange(10, 20, 1);
        ASSERT_TRUE(g >= 10 && g <= 20);
    }
}
} // namespace

// Ids that name nothing: the two creating builtins and the stream setter say so on the console (the system is
// checked before the type), and bursts and spawns go through the same check, once per particle asked for.
TEST_F(Particles, MissingSystemsTypesAndEmittersAreToldOnTheConsole) {
    const std::string kNoSystem = "part_particles_create :: particle system does not exist!\n",
                      kNoType = "part_particles_create :: particle type does not exist!\n",
                      kNoStreamSystem = "part_emitter_stream :: particle system does not exist!\n",
                      kNoEmitter = "part_emitter_stream :: specified emitter does not exist\n";
    int s = System(), t = Type();
    int e = (int)Call("part_emitter_create", {s}).Num();
    Call("part_emitter_region", {s, e, 0.0, 10.0, 0.0, 10.0, 0, 0});
    Console_SetTap(&kConsoleTap);
    struct Case {
        const char* name;
        std::vector<Arg> args;
        std::vector<std::string> lines;
    } cases[] = {
        {"part_particles_create", {s + 7, 1.0, 2.0, t, 3}, {kNoSystem}},
        {"part_particles_create", {s + 7, 1.0, 2.0, t + 9, 3}, {kNoSystem}},
        {"part_particles_create", {s, 1.0, 2.0, t + 9, 3}, {kNoType}},
        {"part_particles_create_colour", {s, 1.0, 2.0, t + 9, 255, 3}, {kNoType}},
        {"part_particles_create_color", {-1, 1.0, 2.0, t, 255, 3}, {kNoSystem}},
        {"part_emitter_burst", {s, e, t + 9, 3}, {kNoType, kNoType, kNoType}},
        {"part_emitter_burst", {s, e + 5, t + 9, 3}, {}},
        {"part_emitter_stream", {s + 7, e, t, 2}, {kNoStreamSystem}},
        {"part_emitter_stream", {s, e + 1, t, 2}, {kNoEmitter}},
        {"part_emitter_stream", {s, -1, t, 2}, {kNoEmitter}},
    };
    for (Case& c : cases) {
        Console().clear();
        Call(c.name, std::move(c.args));
        EXPECT_EQ(Console(), c.lines) << c.name;
    }
    EXPECT_EQ(Particles_Count(s), 0);
    // The stream setter checks the index only: an emitter that was destroyed still takes its stream.
    Console().clear();
    Call("part_emitter_destroy", {s, e});
    Call("part_emitter_stream", {s, e, t, 2});
    EXPECT_TRUE(Console().empty());
    EXPECT_EQ(ParticleSystem_Get(s)->emitters[(size_t)e].streamNumber, 2);
    EXPECT_EQ(ParticleSystem_Get(s)->emitters[(size_t)e].streamType, t);
    // A death spawn of a type that was destroyed is told once per dying particle.
    int d = Type();
    Call("part_type_life", {t, 1, 1});
    Call("part_type_death", {t, 1, d});
    Call("part_particles_create", {s, 1.0, 2.0, t, 2});
    Call("part_type_destroy", {d});
    Console().clear();
    Call("part_system_update", {s});
    EXPECT_EQ(Console(), (std::vector<std::string>{kNoType, kNoType}));
    EXPECT_EQ(Particles_Count(s), 0);
    Console_SetTap(nullptr);
}
