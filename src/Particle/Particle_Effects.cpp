// Effects: ready-made particle bursts drawn by two systems of their own, one deep below the room's drawing and one
// high above it, with 35 particle types that each effect sets up afresh before it makes its particles. Lifetimes
// and speeds are scaled by the frame rate, so an effect lasts as long whatever the room speed.
#include "Base/Base_Common.h"
#include "Particle/Particle_Main.h"
#include "Room/Room_Class.h"
#include "Room/Room_Variables.h"
#include "Support/Support_Random.h"
#include "Variable/Variable_BuiltIn.h"
#include <cmath>

namespace {
// Each value is the first slot of an effect's types in g_effects.types. An explosion takes two
// slots per size (0 to 5), rain and snow one each, and the other effects one per size, so a large
// ring is kRing + 2 = slot 8. The values must stay this far apart or effects would overwrite each
// other's types.
enum Group { kExplosion = 0, kRing = 6, kEllipse = 9, kFirework = 12, kSmoke = 15, kSmokeUp = 18, kStar = 21,
             kSpark = 24, kFlare = 27, kCloud = 30, kRain = 33, kSnow = 34, kTypeCount = 35 };

struct EffectState {
    // Ids of the two systems; -1 stands for none, both at the start and after
    // Effect_ForgetSystems.
    int32_t below = -1, above = -1;
    // These ids mean something only while typesMade is true.
    int32_t types[kTypeCount] = {};
    bool typesMade = false;
};
EffectState g_effects;

// Sizes: 0 small, 2 large, anything else medium.
int SizeIndex(int32_t size) { return size == 0 ? 0 : size == 2 ? 2 : 1; }

// Gives the factor that turns amounts per step at 30 steps a second into amounts per step at the
// current rate. The room speed is used while the measured fps keeps near it: 60 against 58 gives
// 30/60 = 0.5. When it lags, the measured rate counts: 60 against 40 is a ratio of 1.5, giving
// 30/40 = 0.75. At 30 or below on either figure the factor is 1, which also keeps a zero fps out
// of the division.
float FrameFactor() {
    int32_t speed = Int32Saturated(Room_GameSpeed());
    double fps = g_RunVars.fps;
    if (speed > 30 && fps > 30) return (double)speed / fps < 1.2 ? 30.0f / (float)speed : (float)(30.0 / fps);
    return 1.0f;
}

// A lifetime of v steps at 30 steps a second, at the room's rate: v / f to the nearest integer, halves to even.
int32_t Life(float v, float f) { return Int32Saturated(std::nearbyint(v / f)); }

// Without a current room both sizes are 0, which gives rain and snow a lifetime of 0 steps.
float RoomWidth() { return Run_CurrentRoom ? (float)Run_CurrentRoom->width : 0.0f; }
float RoomHeight() { return Run_CurrentRoom ? (float)Run_CurrentRoom->height : 0.0f; }

// Setters for a range whose increment and wiggle are not part of the effect keep the type's own.
void Speed(int32_t t, float min, float max) {
    // The pointer is used unchecked, so t must be an existing type. Effect_Create makes the types
    // before any effect runs.
    const ParticleType* p = ParticleType_Get(t);
    ParticleType_SetSpeed(t, min, max, p->speedIncrement, p->speedWiggle);
}
// Only the increment is kept here; a caller that wants the wiggle left alone passes the type's own
// value back in.
void Direction(int32_t t, float min, float max, float wiggle) {
    ParticleType_SetDirection(t, min, max, ParticleType_Get(t)->directionIncrement, wiggle);
}
void Orientation(int32_t t, float min, float max, bool relative) {
    const ParticleType* p = ParticleType_Get(t);
    ParticleType_SetOrientation(t, min, max, p->orientationIncrement, p->orientationWiggle, relative);
}

// Two layers from two types: 20 particles in the asked colour flying out in all directions, then a
// single one in colour 0 that just grows and fades.
void Explosion(int32_t ps, float x, float y, int32_t size, int32_t colour) {
    static const struct {
        float aSize, aGrow, aSpeed, aSlow, aLife0, aLife1, bSize, bGrow, bLife;
    } rows[3] = {{0.1f, 0.05f, 2, -0.1f, 10, 15, 0.1f, 0.1f, 15},
                 {0.3f, 0.1f, 4, -0.18f, 12, 17, 0.3f, 0.2f, 17},
                 {0.4f, 0.2f, 7, -0.2f, 15, 20, 0.4f, 0.4f, 20}};
    float f = FrameFactor();
    int si = SizeIndex(size);
    const auto& r = rows[si];
    int32_t a = g_effects.types[kExplosion + 2 * si], b = g_effects.types[kExplosion + 2 * si + 1];
    ParticleType_SetShape(a, 10);
    // Growth per step shrinks as lifetime lengthens, so the final size holds: 0.05 over 15 steps
    // and 0.025 over 30 both add 0.75.
    ParticleType_SetSize(a, r.aSize, r.aSize, r.aGrow * f, 0);
    ParticleType_SetOrientation(a, 0, 360, 0, 0, false);
    ParticleType_SetDirection(a, 0, 360, 0, 0);
    ParticleType_SetSpeed(a, r.aSpeed * f, r.aSpeed * f, r.aSlow * f, 0);
    ParticleType_SetAlpha2(a, 0.6f, 0);
    ParticleType_SetLife(a, Life(r.aLife0, f), Life(r.aLife1, f));
    Particles_CreateColour(ps, x, y, a, colour, 20);
    ParticleType_SetShape(b, 10);
    ParticleType_SetSize(b, r.bSize, r.bSize, r.bGrow * f, 0);
    Orientation(b, 0, 360, false);
    ParticleType_SetAlpha2(b, 0.8f, 0);
    ParticleType_SetLife(b, Life(r.bLife, f), Life(r.bLife, f));
    Particles_CreateColour(ps, x, y, b, 0, 1);
}

// A single particle starts at size 0, swells and fades out. Both forms share shape and lifetimes;
// the ellipse is squashed to half height and grows faster.
void RingOrEllipse(int32_t ps, float x, float y, int32_t size, int32_t colour, bool ellipse) {
    static const float grow[2][3] = {{0.15f, 0.25f, 0.4f}, {0.2f, 0.35f, 0.6f}};
    static const float life[3][2] = {{10, 12}, {13, 15}, {18, 20}};
    float f = FrameFactor();
    int si = SizeIndex(size);
    int32_t t = g_effects.types[(ellipse ? kEllipse : kRing) + si];
    ParticleType_SetShape(t, 6);
    ParticleType_SetAlpha2(t, 1, 0);
    // The bool picks the row: false is the ring, true the ellipse.
    ParticleType_SetSize(t, 0, 0, grow[ellipse][si] * f, 0);
    if (ellipse) ParticleType_SetScale(t, 1, 0.5f);
    ParticleType_SetLife(t, Life(life[si][0], f), Life(life[si][1], f));
    Particles_CreateColour(ps, x, y, t, colour, 1);
}

// Sparks leave in all directions at mixed speeds and are pulled down by gravity (direction 270).
// Size changes their number, top speed, lifetime and gravity, but not how big each spark is.
void Firework(int32_t ps, float x, float y, int32_t size, int32_t colour) {
    static const struct {
        float vmax, life0, life1, g;
        int32_t n;
    } rows[3] = {{3, 15, 25, 0.1f, 75}, {6, 20, 30, 0.15f, 150}, {8, 30, 40, 0.17f, 250}};
    float f = FrameFactor();
    const auto& r = rows[SizeIndex(size)];
    int32_t t = g_effects.types[kFirework + 1]; // every size uses the group's medium type
    ParticleType_SetShape(t, 8);
    ParticleType_SetSize(t, 0.1f, 0.2f, 0, 0);
    ParticleType_SetSpeed(t, 0.5f * f, r.vmax * f, 0, 0);
    Direction(t, 0, 360, ParticleType_Get(t)->directionWiggle);
    ParticleType_SetAlpha2(t, 1, 0.4f);
    ParticleType_SetGravity(t, r.g * f, 270);
    ParticleType_SetLife(t, Life(r.life0, f), Life(r.life1, f));
    Particles_CreateColour(ps, x, y, t, colour, r.n);
}

// Scatters r.n separate puffs around the point, each shrinking and fading. The rising form has its
// own types, so the speed set for it never reaches plain smoke.
void Smoke(int32_t ps, float x, float y, int32_t size, int32_t colour, bool up) {
    static const struct {
        float min, max, life;
        int32_t n, h;
        float vmin, vmax;
    } rows[3] = {{0.2f, 0.4f, 25, 6, 5, 3, 4}, {0.4f, 0.7f, 30, 11, 15, 5, 6}, {0.4f, 1, 50, 16, 30, 6, 7}};
    float f = FrameFactor();
    int si = SizeIndex(size);
    const auto& r = rows[si];
    int32_t t = g_effects.types[(up ? kSmokeUp : kSmoke) + si];
    ParticleType_SetShape(t, 10);
    // At factor 1 a medium puff loses 0.01 * 30 = 0.3 over its life, so it ends between 0.1 and
    // 0.4.
    ParticleType_SetSize(t, r.min, r.max, -0.01f * f, 0);
    ParticleType_SetAlpha2(t, 0.4f, 0);
    ParticleType_SetLife(t, Life(r.life, f), Life(r.life, f));
    if (up) {
        ParticleType_SetSpeed(t, r.vmin * f, r.vmax * f, 0, 0);
        Direction(t, 90, 90, ParticleType_Get(t)->directionWiggle);
    }
    for (int32_t i = 0; i < r.n; i++) {
        // Separate statements fix the order of the two draws; as arguments of one call their order
        // would be up to the compiler, and a given seed could place the puffs differently.
        float dy = (float)(Random_Int(2 * r.h) - r.h); // the y offset is drawn first
        float dx = (float)(Random_Int(2 * r.h) - r.h);
        Particles_CreateColour(ps, x + dx, y + dy, t, colour, 1);
    }
}

// Star (shape 4), spark (9) and flare (8): one particle that shrinks as it turns.
void Sparkle(int32_t ps, float x, float y, int32_t size, int32_t colour, int group, int32_t shape) {
    static const float s[3] = {0.4f, 0.75f, 1.2f}, starMax[3] = {0.3f, 0.75f, 1.2f}, otherMax[3] = {0.4f, 0.75f, 1.2f};
    static const float shrink[3] = {-0.02f, -0.03f, -0.04f}, life[3] = {20, 25, 30};
    float f = FrameFactor();
    int si = SizeIndex(size);
    int32_t t = g_effects.types[group + si];
    ParticleType_SetShape(t, shape);
    // The shrink matches the lifetime, so a particle starting at s[si] ends at about 0: large is
    // 1.2 - 0.04 * 30, medium 0.75 - 0.03 * 25.
    ParticleType_SetSize(t, s[si], group == kStar ? starMax[si] : otherMax[si], shrink[si] * f, 0);
    Orientation(t, 0, 360, false);
    ParticleType_SetLife(t, Life(life[si], f), Life(life[si], f));
    Particles_CreateColour(ps, x, y, t, colour, 1);
}

void Cloud(int32_t ps, float x, float y, int32_t size, int32_t colour) {
    static const float s[3] = {2, 4, 8};
    float f = FrameFactor();
    int si = SizeIndex(size);
    int32_t t = g_effects.types[kCloud + si];
    ParticleType_SetShape(t, 10);
    ParticleType_SetSize(t, s[si], s[si], 0, 0);
    ParticleType_SetScale(t, 1, 0.5f);
    // Fades in from nothing to 0.3 and out again, so the cloud neither pops up nor vanishes
    // abruptly.
    ParticleType_SetAlpha3(t, 0, 0.3f, 0);
    ParticleType_SetLife(t, Life(100, f), Life(100, f));
    Particles_CreateColour(ps, x, y, t, colour, 1);
}

// Rain and snow start above the room's top edge across 1.2 room widths, wherever the effect was asked for.
void Rain(int32_t ps, int32_t size, int32_t colour) {
    static const int32_t n[3] = {2, 5, 9};
    float f = FrameFactor();
    int32_t t = g_effects.types[kRain];
    ParticleType_SetShape(t, 3);
    ParticleType_SetSize(t, 0.2f, 0.3f, 0, 0);
    Orientation(t, 0, 0, true);
    Speed(t, 7 * f, 7 * f);
    Direction(t, 260, 260, ParticleType_Get(t)->directionWiggle);
    ParticleType_SetAlpha1(t, 0.4f);
    // Lifetime follows room height so that drops can cross it: a height of 600 gives 120 steps at
    // factor 1, and 7 a step makes 840, enough for the slanted fall.
    int32_t life = Life(0.2f * RoomHeight(), f);
    ParticleType_SetLife(t, life, life);
    for (int32_t i = 0; i < n[SizeIndex(size)]; i++) {
        float y = (float)Random_Real(20) - 30;
        // Direction 260 drifts left, so the start range runs 0.2 widths past the right edge to
        // keep that side supplied.
        float x = (float)Random_Real(1) * 1.2f * RoomWidth();
        Particles_CreateColour(ps, x, y, t, colour, 1);
    }
}

void Snow(int32_t ps, int32_t size, int32_t colour) {
    static const int32_t n[3] = {1, 3, 7};
    float f = FrameFactor();
    int32_t t = g_effects.types[kSnow];
    ParticleType_SetShape(t, 13);
    ParticleType_SetSize(t, 0.1f, 0.25f, ParticleType_Get(t)->sizeIncrement, ParticleType_Get(t)->sizeWiggle);
    ParticleType_SetAlpha1(t, 0.6f);
    Orientation(t, 0, 360, false);
    Speed(t, 2.5f * f, 3 * f);
    Direction(t, 240, 300, 20);
    // Slower than rain, so it lives longer: for a height of 600, 300 steps at 2.5 and the steepest
    // slant (240) still fall about 650.
    int32_t life = Life(0.5f * RoomHeight(), f);
    ParticleType_SetLife(t, life, life);
    for (int32_t i = 0; i < n[SizeIndex(size)]; i++) {
        float y = (float)Random_Real(20) - 30;
        // Flakes drift both ways, so the range also starts 60 left of the room; a width of 1000
        // gives -60 to 1140.
        float x = (float)Random_Real(1) * 1.2f * RoomWidth() - 60;
        Particles_CreateColour(ps, x, y, t, colour, 1);
    }
}

// Writes the new id back through the reference, so a system that has been destroyed is replaced at
// the next effect.
void EnsureSystem(int32_t& id, float depth, float layerDepth) {
    if (ParticleSystem_Exists(id)) return;
    id = ParticleSystem_Create(-1, true);
    // A greater depth lies further back; which pair of depths applies depends on IsVersion2.
    ParticleSystem_SetDepth(id, IsVersion2 ? layerDepth : depth);
}

void EnsureSystemsAndTypes() {
    EnsureSystem(g_effects.below, 100000, 50);
    EnsureSystem(g_effects.above, -100000, -15000);
    // Types are made once and reused, even when a system had to be made again.
    if (g_effects.typesMade) return;
    for (int32_t& t : g_effects.types) t = ParticleType_Create();
    g_effects.typesMade = true;
}
} // namespace

// Rain and snow ignore x and y. An unknown kind draws nothing, though the systems and types are
// still made.
void Effect_Create(bool below, int32_t kind, float x, float y, int32_t size, int32_t colour) {
    EnsureSystemsAndTypes();
    int32_t ps = below ? g_effects.below : g_effects.above;
    switch (kind) {
    case 0: Explosion(ps, x, y, size, colour); break;
    case 1: RingOrEllipse(ps, x, y, size, colour, false); break;
    case 2: RingOrEllipse(ps, x, y, size, colour, true); break;
    case 3: Firework(ps, x, y, size, colour); break;
    case 4: Smoke(ps, x, y, size, colour, false); break;
    case 5: Smoke(ps, x, y, size, colour, true); break;
    case 6: Sparkle(ps, x, y, size, colour, kStar, 4); break;
    case 7: Sparkle(ps, x, y, size, colour, kSpark, 9); break;
    case 8: Sparkle(ps, x, y, size, colour, kFlare, 8); break;
    case 9: Cloud(ps, x, y, size, colour); break;
    case 10: Rain(ps, size, colour); break;
    case 11: Snow(ps, size, colour); break;
    default: break;
    }
}

// Removes the particles but keeps systems and types for the next effect.
void Effect_Clear() {
    if (ParticleSystem_Exists(g_effects.below)) Particles_Clear(g_effects.below);
    if (ParticleSystem_Exists(g_effects.above)) Particles_Clear(g_effects.above);
}

// Destroys nothing: it drops the flag, so the next effect creates a new set of types. It must be
// called once the old ids no longer hold.
void Effect_ForgetTypes() { g_effects.typesMade = false; }
// Also only forgets the ids; the next effect makes new systems.
void Effect_ForgetSystems() { g_effects.below = g_effects.above = -1; }
// Creates nothing, so it gives -1 until an effect has been made.
int32_t Effect_System(bool below) { return below ? g_effects.below : g_effects.above; }
