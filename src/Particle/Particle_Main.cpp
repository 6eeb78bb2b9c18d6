// Particle types, systems and emitters: the tables, the setters and one update step of a system.
#include "Particle/Particle_Main.h"
#include "Base/Base_Common.h"
#include "Base/Base_Console.h"
#include "Code/VM_Error.h"
#include "Graphics_API/Graphics_Draw.h"
#include "Room/Room_Draw.h"
#include "Support/Support_Random.h"
#include "os/OS_Threads.h"
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

void Particle_InstallRoomDraw() {
    // The room's draw takes the systems drawn automatically among its instances and layers.
    g_RoomParticleDraw.maxDepth = ParticleSystem_MaxDepth;
    g_RoomParticleDraw.nextDepthBelow = ParticleSystem_NextDepthBelow;
    g_RoomParticleDraw.drawAtDepth = ParticleSystem_DrawAtDepth;
    g_RoomParticleDraw.drawElement = ParticleSystem_DrawElement;
}

namespace {
std::vector<std::unique_ptr<ParticleType>> g_types;
std::vector<std::unique_ptr<ParticleSystem>> g_systems;
// The live particles of every system together, held to kParticlesMax.
size_t g_particleTotal = 0;

const float kDegToRad = 3.14159265358979323846f / 180.0f;

float R() { return (float)Random_Real(1); }

template <class T> int32_t TakeSlot(std::vector<std::unique_ptr<T>>& table) {
    for (size_t i = 0; i < table.size(); i++)
        if (!table[i]) return (int32_t)i;
    table.emplace_back();
    return (int32_t)table.size() - 1;
}

void ResetType(ParticleType& t) {
    t.sprite = -1;
    t.animate = true;
    t.stretch = false;
    t.randomImage = false;
    t.shape = 0;
    t.sizeMin = t.sizeMax = 1;
    t.sizeIncrement = t.sizeWiggle = 0;
    t.xScale = t.yScale = 1;
    t.lifeMin = t.lifeMax = 100;
    t.deathType = t.deathNumber = 0;
    t.stepType = t.stepNumber = 0;
    t.speedMin = t.speedMax = t.speedIncrement = t.speedWiggle = 0;
    t.directionMin = t.directionMax = t.directionIncrement = t.directionWiggle = 0;
    t.gravityAmount = 0;
    t.gravityDirection = 270;
    t.orientationMin = t.orientationMax = t.orientationIncrement = t.orientationWiggle = 0;
    t.orientationRelative = false;
    t.colourMode = 0;
    t.colour[0] = t.colour[1] = t.colour[2] = 0xFFFFFF;
    t.alpha[0] = t.alpha[1] = t.alpha[2] = 1;
}

// A spawn count: a negative -n makes one particle with a chance of 1 in n.
int32_t SpawnCount(int32_t n) {
    if (n >= 0) return n;
    return R() * (float)(0u - (uint32_t)n) < 1.0f ? 1 : 0; // the product's integer part is 0 (n = -2^31 too)
}

// Room left in the budget all systems share.
int32_t Room() { return g_particleTotal >= (size_t)kParticlesMax ? 0 : kParticlesMax - (int32_t)g_particleTotal; }

// How many of n new particles system s has room for; a count cut to fit is told on the console.
int32_t Fit(ParticleSystem& s, int32_t system, int32_t n) {
    const int32_t room = Room();
    if (n <= room) {
        s.fullTold = false;
        return n;
    }
    if (!s.fullTold)
        g_MainConsole.Output("particle system %d holds at most %d particles, all systems together: %d not made\n",
                             system, kParticlesMax, n - room);
    s.fullTold = true;
    return room;
}

// Room for `need` particles at once; many small additions (the spawns of a step, bursts of one) grow the storage
// by half (by 100 at least), never past what the shared budget leaves unless asked.
void Reserve(std::vector<Particle>& ps, size_t need) {
    if (ps.capacity() >= need) return;
    const size_t size = ps.size();
    const size_t grown = std::min(std::max(size + size / 2, size + 100), size + (size_t)Room());
    ps.reserve(std::max(need, grown));
}

// The storage of a system that lost most of its particles goes back, so systems that fill one after the other do
// not each keep room for the whole budget.
void Release(std::vector<Particle>& ps) {
    if (ps.capacity() > 4096 && ps.size() < ps.capacity() / 4) ps.shrink_to_fit();
}

// Empties a system's particles, their storage with them.
void DropParticles(ParticleSystem& s) {
    g_particleTotal -= s.particles.size();
    s.particles.clear();
    s.particles.shrink_to_fit();
    s.fullTold = false;
}

void AppendParticles(ParticleSystem& s, int32_t system, float x, float y, int32_t type, int32_t n,
                     const int32_t* colour) {
    if (n <= 0 || (n = Fit(s, system, n)) == 0) return;
    Reserve(s.particles, s.particles.size() + (size_t)n);
    g_particleTotal += (size_t)n;
    for (int32_t i = 0; i < n; i++) {
        s.particles.emplace_back();
        Particle& p = s.particles.back();
        p = Particle{};
        Particle_Setup(x, y, type, p);
        if (colour) p.colour = *colour;
    }
}

void CreateParticles(int32_t system, float x, float y, int32_t type, int32_t n, const int32_t* colour) {
    ParticleSystem* s = ParticleSystem_Get(system);
    if (!s) {
        g_MainConsole.Output("part_particles_create :: particle system does not exist!\n");
        return;
    }
    if (!ParticleType_Exists(type)) {
        g_MainConsole.Output("part_particles_create :: particle type does not exist!\n");
        return;
    }
    AppendParticles(*s, system, x, y, type, n, colour);
}

ParticleEmitter* LiveEmitter(int32_t system, int32_t emitter) {
    ParticleSystem* s = ParticleSystem_Get(system);
    if (!s || emitter < 0 || emitter >= (int32_t)s->emitters.size()) return nullptr;
    ParticleEmitter& e = s->emitters[emitter];
    return e.live ? &e : nullptr;
}

void ResetSystem(ParticleSystem& s) {
    DropParticles(s);
    s.emitters.clear();
    s.emitters.shrink_to_fit();
    s.oldToNew = true;
    s.depth = 0;
    s.x = s.y = 0;
    s.autoUpdate = true;
    s.autoDraw = true;
}
} // namespace

// ---- types ---------------------------------------------------------------------------------------------------

ParticleType* ParticleType_Get(int32_t type) {
    if (type < 0 || type >= (int32_t)g_types.size()) return nullptr;
    return g_types[type].get();
}
bool ParticleType_Exists(int32_t type) { return ParticleType_Get(type) != nullptr; }

int32_t ParticleType_Create() {
    int32_t id = TakeSlot(g_types);
    g_types[id] = std::make_unique<ParticleType>();
    std::memset(g_types[id].get(), 0, sizeof(ParticleType));
    ResetType(*g_types[id]);
    return id;
}
void ParticleType_Destroy(int32_t type) {
    if (ParticleType_Exists(type)) g_types[type].reset();
}
void ParticleType_Clear(int32_t type) {
    if (ParticleType* t = ParticleType_Get(type)) ResetType(*t);
}
void ParticleType_FreeAll() {
    g_types.clear();
    Effect_ForgetTypes();
}

#define WITH_TYPE                                                                                                   \
    ParticleType* t = ParticleType_Get(type);                                                                      \
    if (!t) return

void ParticleType_SetShape(int32_t type, int32_t shape) {
    WITH_TYPE;
    t->shape = shape;
    t->sprite = -1;
}
void ParticleType_SetSprite(int32_t type, int32_t sprite, bool animate, bool stretch, bool random) {
    WITH_TYPE;
    t->sprite = sprite;
    t->animate = animate;
    t->stretch = stretch;
    t->randomImage = random;
}
void ParticleType_SetSize(int32_t type, float min, float max, float increment, float wiggle) {
    WITH_TYPE;
    t->sizeMin = min, t->sizeMax = max, t->sizeIncrement = increment, t->sizeWiggle = wiggle;
}
void ParticleType_SetScale(int32_t type, float xScale, float yScale) {
    WITH_TYPE;
    t->xScale = xScale, t->yScale = yScale;
}
void ParticleType_SetLife(int32_t type, int32_t min, int32_t max) {
    WITH_TYPE;
    t->lifeMin = min, t->lifeMax = max;
}
void ParticleType_SetStep(int32_t type, int32_t number, int32_t create) {
    WITH_TYPE;
    t->stepNumber = number, t->stepType = create;
}
void ParticleType_SetDeath(int32_t type, int32_t number, int32_t create) {
    WITH_TYPE;
    t->deathNumber = number, t->deathType = create;
}
void ParticleType_SetSpeed(int32_t type, float min, float max, float increment, float wiggle) {
    WITH_TYPE;
    t->speedMin = min, t->speedMax = max, t->speedIncrement = increment, t->speedWiggle = wiggle;
}
void ParticleType_SetDirection(int32_t type, float min, float max, float increment, float wiggle) {
    WITH_TYPE;
    t->directionMin = min, t->directionMax = max, t->directionIncrement = increment, t->directionWiggle = wiggle;
}
void ParticleType_SetOrientation(int32_t type, float min, float max, float increment, float wiggle, bool relative) {
    WITH_TYPE;
    t->orientationMin = min, t->orientationMax = max, t->orientationIncrement = increment;
    t->orientationWiggle = wiggle, t->orientationRelative = relative;
}
void ParticleType_SetGravity(int32_t type, float amount, float direction) {
    WITH_TYPE;
    t->gravityAmount = amount, t->gravityDirection = direction;
}
void ParticleType_SetColour1(int32_t type, int32_t c) {
    WITH_TYPE;
    t->colourMode = 0, t->colour[0] = c;
}
void ParticleType_SetColour2(int32_t type, int32_t c1, int32_t c2) {
    WITH_TYPE;
    t->colourMode = 1, t->colour[0] = c1, t->colour[1] = c2;
}
void ParticleType_SetColour3(int32_t type, int32_t c1, int32_t c2, int32_t c3) {
    WITH_TYPE;
    t->colourMode = 2, t->colour[0] = c1, t->colour[1] = c2, t->colour[2] = c3;
}
void ParticleType_SetColourRGB(int32_t type, int32_t rmin, int32_t rmax, int32_t gmin, int32_t gmax, int32_t bmin,
                               int32_t bmax) {
    WITH_TYPE;
    t->colourMode = 3;
    int32_t v[6] = {rmin, rmax, gmin, gmax, bmin, bmax};
    std::memcpy(t->colour, v, sizeof v);
}
void ParticleType_SetColourHSV(int32_t type, int32_t hmin, int32_t hmax, int32_t smin, int32_t smax, int32_t vmin,
                               int32_t vmax) {
    WITH_TYPE;
    t->colourMode = 4;
    int32_t v[6] = {hmin, hmax, smin, smax, vmin, vmax};
    std::memcpy(t->colour, v, sizeof v);
}
void ParticleType_SetColourMix(int32_t type, int32_t c1, int32_t c2) {
    WITH_TYPE;
    t->colourMode = 5, t->colour[0] = c1, t->colour[1] = c2;
}
void ParticleType_SetAlpha1(int32_t type, float a) {
    WITH_TYPE;
    t->alpha[0] = t->alpha[1] = t->alpha[2] = a;
}
void ParticleType_SetAlpha2(int32_t type, float a, float b) {
    WITH_TYPE;
    t->alpha[0] = a, t->alpha[1] = (a + b) * 0.5f, t->alpha[2] = b;
}
void ParticleType_SetAlpha3(int32_t type, float a, float b, float c) {
    WITH_TYPE;
    t->alpha[0] = a, t->alpha[1] = b, t->alpha[2] = c;
}
void ParticleType_SetBlend(int32_t type, bool additive) {
    WITH_TYPE;
    t->additive = additive;
}
#undef WITH_TYPE

// ---- systems -------------------------------------------------------------------------------------------------

ParticleSystem* ParticleSystem_Get(int32_t system) {
    if (system < 0 || system >= (int32_t)g_systems.size()) return nullptr;
    return g_systems[system].get();
}
bool ParticleSystem_Exists(int32_t system) { return ParticleSystem_Get(system) != nullptr; }
int32_t ParticleSystem_Count() { return (int32_t)g_systems.size(); }

int32_t ParticleSystem_Create(int32_t layerId, bool persistent) {
    int32_t id = 0;
    while (id < (int32_t)g_systems.size() && g_systems[id]) id++;
    // Layer-format games place the system's element first: a layer that is missing or refuses it makes nothing.
    int32_t element = 0;
    float layerDepth = 0;
    if (IsVersion2 && !ParticleLayer_AttachNew(id, layerId, &element, &layerDepth)) return -1;
    if (id == (int32_t)g_systems.size()) g_systems.emplace_back();
    g_systems[id] = std::make_unique<ParticleSystem>();
    ParticleSystem& s = *g_systems[id];
    ResetSystem(s);
    s.layerElement = element;
    s.layerId = 0;
    s.destroyAtRoomEnd = false;
    if (IsVersion2) {
        s.destroyAtRoomEnd = !persistent;
        s.layerId = layerId;
        if (layerId != -1) s.depth = layerDepth;
    }
    return id;
}
void ParticleSystem_Destroy(int32_t system) {
    if (!ParticleSystem_Exists(system)) return;
    ParticleSystem_Clear(system);
    g_systems[system].reset();
}
// Every system goes without touching the rooms' layers: at a restart or exit the rooms go their own way, and an
// element left naming no system draws nothing.
void ParticleSystem_DestroyAll() {
    g_systems.clear();
    g_particleTotal = 0;
    Effect_ForgetSystems(); // their ids would otherwise name the next systems a script makes
}
void ParticleSystem_Clear(int32_t system) {
    ParticleSystem* s = ParticleSystem_Get(system);
    if (!s) return;
    ResetSystem(*s);
    if (IsVersion2) {
        ParticleLayer_Remove(*s);
        s->layerId = -1;
        s->destroyAtRoomEnd = false;
    }
}
void ParticleSystem_SetDrawOrder(int32_t system, bool oldToNew) {
    if (ParticleSystem* s = ParticleSystem_Get(system)) s->oldToNew = oldToNew;
}
void ParticleSystem_SetPosition(int32_t system, float x, float y) {
    if (ParticleSystem* s = ParticleSystem_Get(system)) s->x = x, s->y = y;
}
void ParticleSystem_SetAutoUpdate(int32_t system, bool on) {
    if (ParticleSystem* s = ParticleSystem_Get(system)) s->autoUpdate = on;
}
void ParticleSystem_SetAutoDraw(int32_t system, bool on) {
    if (ParticleSystem* s = ParticleSystem_Get(system)) s->autoDraw = on;
}
void ParticleSystem_SetDepth(int32_t system, float depth) {
    ParticleSystem* s = ParticleSystem_Get(system);
    if (!s) return;
    s->depth = depth;
    if (!IsVersion2) return;
    ParticleLayer_Remove(*s);
    s->layerElement = ParticleLayer_AddAtDepth(system, depth);
    s->layerId = -1;
}
int32_t ParticleSystem_GetLayer(int32_t system) {
    ParticleSystem* s = ParticleSystem_Get(system);
    return s ? s->layerId : -1;
}

// ---- particles -----------------------------------------------------------------------------------------------

float Particle_RandomRange(float min, float max, int32_t distribution) {
    float range = max - min;
    if (range <= 0) return min;
    const float k = 1.0f / 6.0f;
    if (distribution == 1 || distribution == 2) {
        float x;
        for (;;) {
            x = (R() - 0.5f) * 6.0f;
            float y = std::exp(-0.5f * x * x);
            if (R() < y) break;
        }
        if (distribution == 1) return (x + 3.0f) * k * range + min;
        if (x < 0) x += 6.0f;
        return x * k * range + min;
    }
    return R() * range + min;
}

void Particle_ComputeColour(Particle& p) {
    const ParticleType* t = ParticleType_Get(p.type);
    if (!t) return;
    const int32_t* c = t->colour;
    if (p.age > 0 && p.lifetime > 0) {
        if (t->colourMode == 1) {
            float f = (float)p.age / (float)p.lifetime;
            if (f > 1) f = 1;
            p.colour = GR_Colour_Merge(c[0], c[1], f);
        } else if (t->colourMode == 2) {
            float f = 2.0f * (float)p.age / (float)p.lifetime;
            if (f > 2) p.colour = GR_Colour_Merge(c[1], c[2], 1);
            else if (f < 1) p.colour = GR_Colour_Merge(c[0], c[1], f);
            else p.colour = GR_Colour_Merge(c[1], c[2], f - 1);
        }
        return;
    }
    switch (t->colourMode) {
    case 0:
    case 1:
    case 2: p.colour = c[0]; break;
    case 3:
    case 4: {
        uint32_t ch[3];
        for (int i = 0; i < 3; i++)
            ch[i] = (uint32_t)(int64_t)Particle_RandomRange((float)(uint32_t)c[2 * i], (float)(uint32_t)c[2 * i + 1], 0) &
                    0xFF;
        if (t->colourMode == 3) p.colour = (int32_t)(ch[2] << 16 | ch[1] << 8 | ch[0]);
        else p.colour = GR_Colour_FromHSV(GR_Colour_PackHSV((int)ch[0], (int)ch[1], (int)ch[2]));
        break;
    }
    case 5: p.colour = GR_Colour_Merge(c[0], c[1], R()); break;
    default: break;
    }
}

void Particle_Setup(float x, float y, int32_t type, Particle& p) {
    const ParticleType& t = *ParticleType_Get(type);
    p.live = true;
    p.type = type;
    p.x = x;
    p.y = y;
    p.speed = Particle_RandomRange(t.speedMin, t.speedMax, 0);
    p.direction = Particle_RandomRange(t.directionMin, t.directionMax, 0);
    p.orientation = Particle_RandomRange(t.orientationMin, t.orientationMax, 0);
    // A lifetime at the top of the range is not exact as a float: it is held to the range on the way back.
    p.lifetime = Int32Saturated(Particle_RandomRange((float)t.lifeMin, (float)t.lifeMax, 0));
    p.age = 0;
    Particle_ComputeColour(p);
    p.alpha = t.alpha[0];
    p.size = Particle_RandomRange(t.sizeMin, t.sizeMax, 0);
    p.image = (int16_t)(t.randomImage ? Random_Int(10000) : 0);
    p.phase = Random_Int(100000);
}

void Particle_VectorToDirection(float vx, float vy, float& direction, float& speed) {
    if (vx != 0) {
        float d = std::atan2(vy, vx) * 180.0f / 3.14159265358979323846f;
        direction = d <= 0 ? -d : 360.0f - d;
    } else if (vy > 0) {
        direction = 270;
    } else if (vy < 0) {
        direction = 90;
    } // an exact (0, 0) keeps the direction it had
    direction = direction - 360.0f * std::floor(direction / 360.0f);
    speed = std::sqrt(vx * vx + vy * vy);
}

void Particles_Create(int32_t system, float x, float y, int32_t type, int32_t n) {
    CreateParticles(system, x, y, type, n, nullptr);
}
void Particles_CreateColour(int32_t system, float x, float y, int32_t type, int32_t colour, int32_t n) {
    CreateParticles(system, x, y, type, n, &colour);
}
void Particles_Clear(int32_t system) {
    if (ParticleSystem* s = ParticleSystem_Get(system)) DropParticles(*s);
}
int32_t Particles_CountAll() { return (int32_t)g_particleTotal; }
int32_t Particles_Count(int32_t system) {
    ParticleSystem* s = ParticleSystem_Get(system);
    return s ? (int32_t)s->particles.size() : 0;
}

// ---- one update ----------------------------------------------------------------------------------------------

namespace {
// Systems at least this large are stepped in parallel parts of kStepPart particles: each particle's motion is its
// own, and so is its life where no type spawns (spawning draws random numbers and appends to the system).
constexpr size_t kStepInParallel = 4096, kStepPart = 2048;

bool AnyTypeSpawns() {
    for (const std::unique_ptr<ParticleType>& t : g_types)
        if (t && (t->deathNumber != 0 || t->stepNumber != 0)) return true;
    return false;
}

// f(first, end) over [0, n) in parts: in parallel for a large n, else in one go.
template <class F> void ForParts(size_t n, const F& f) {
    if (n < kStepInParallel) {
        f(size_t(0), n);
        return;
    }
    Platform_ParallelFor((int)((n + kStepPart - 1) / kStepPart), [&](int part) {
        const size_t first = (size_t)part * kStepPart;
        f(first, std::min(n, first + kStepPart));
    });
}

// Motion, then appearance, of one particle of type t: its own, so one pass does both.
inline void MoveParticle(Particle& p, const ParticleType* t) {
    p.speed += t->speedIncrement;
    if (p.speed < 0) p.speed = 0;
    p.direction += t->directionIncrement;
    p.orientation += t->orientationIncrement;
    if (t->gravityAmount != 0) {
        float g = t->gravityAmount, gd = t->gravityDirection * kDegToRad, d = p.direction * kDegToRad;
        float vx = p.speed * std::cos(d) + g * std::cos(gd);
        float vy = -p.speed * std::sin(d) - g * std::sin(gd);
        Particle_VectorToDirection(vx, vy, p.direction, p.speed);
    }
    float md = p.direction, ms = p.speed;
    if (t->directionWiggle != 0) md += t->directionWiggle * Particle_Tri((p.age + 3 * p.phase) % 24, 6);
    if (t->speedWiggle != 0) ms += t->speedWiggle * Particle_Tri((p.age + 4 * p.phase) % 20, 5);
    md *= kDegToRad;
    if (!p.motionKnown || !(p.motionAngle == md) || std::signbit(p.motionAngle) != std::signbit(md)) {
        p.motionAngle = md;
        p.motionCos = std::cos(md);
        p.motionSin = std::sin(md);
        p.motionKnown = true;
    }
    p.x += p.motionCos * ms;
    p.y -= p.motionSin * ms;

    p.size += t->sizeIncrement;
    if (p.size < 0) p.size = 0;
    if (t->colourMode == 1 || t->colourMode == 2) Particle_ComputeColour(p); // the other modes keep theirs
    float f = p.lifetime > 0 ? 2.0f * (float)p.age / (float)p.lifetime : 1.0f;
    if (f < 1) p.alpha = (1 - f) * t->alpha[0] + f * t->alpha[1];
    else p.alpha = (2 - f) * t->alpha[1] + (f - 1) * t->alpha[2];
}

// Particles [first, end) moved (motion, then appearance). With `age` each is aged first, and one at the end of its
// life is marked dead and not moved (the dead are dropped after the pass; no particle's step depends on another's).
// Whether any died.
bool StepParticles(Particle* ps, size_t first, size_t end, bool age) {
    bool died = false;
    int32_t lastType = -1;
    // The type of the run of particles being moved, copied: the particles written cannot change it, though
    // the compiler could not tell from a pointer, and would read its fields again for every particle.
    ParticleType type;
    const ParticleType* t = nullptr;
    for (size_t i = first; i < end; i++) {
        Particle& p = ps[i];
        // The particle 32 on fetched meanwhile: one cache line each, missed when the system is large.
        __builtin_prefetch((const void*)((uintptr_t)&p + 32 * sizeof(Particle)), 1);
        if (age && ++p.age >= p.lifetime) {
            p.live = false;
            died = true;
            continue;
        }
        if (p.type != lastType) {
            lastType = p.type;
            t = ParticleType_Get(p.type);
            if (t) {
                type = *t;
                t = &type;
            }
        }
        if (t) MoveParticle(p, t);
    }
    return died;
}
} // namespace

void ParticleSystem_Update(int32_t system) {
    ParticleSystem* s = ParticleSystem_Get(system);
    if (!s) return;
    std::vector<Particle>& ps = s->particles;

    // Life. Particles spawned in this pass age with the others, but only those present at its start spawn, so
    // two types that spawn each other cannot keep the pass from ending. Without spawning, each particle's life and
    // motion are its own: one pass (in parallel parts for a large system) ages and moves them.
    const bool spawning = AnyTypeSpawns();
    bool anyDead = false;
    if (!spawning) {
        std::atomic<bool> died{false};
        Particle* data = ps.data();
        ForParts(ps.size(), [&](size_t first, size_t end) {
            if (StepParticles(data, first, end, true)) died.store(true, std::memory_order_relaxed);
        });
        anyDead = died.load();
    } else {
        const size_t born = ps.size();
        int32_t lastType = -1;
        const ParticleType* t = nullptr;
        for (size_t i = 0; i < ps.size(); i++) {
            Particle& p = ps[i];
            p.age++;
            if (p.type != lastType) {
                lastType = p.type;
                t = ParticleType_Get(p.type);
            }
            float px = p.x, py = p.y;
            int32_t ptype = p.type;
            if (p.age >= p.lifetime) {
                p.live = false;
                anyDead = true;
                if (t && i < born) {
                    int32_t n = SpawnCount(t->deathNumber);
                    if (n > 0) Particles_Create(system, px, py, t->deathType, n);
                }
            } else if (t && i < born) {
                int32_t n = SpawnCount(t->stepNumber);
                if (n > 0) {
                    if (t->stepType == ptype) Error_Report("Error: a particle cannot spawn another of the same type", false);
                    else Particles_Create(system, px, py, t->stepType, n);
                }
            }
        }
    }
    if (anyDead) {
        size_t live = 0;
        for (size_t i = 0; i < ps.size(); i++)
            if (ps[i].live) {
                if (live != i) ps[live] = ps[i];
                live++;
            }
        g_particleTotal -= ps.size() - live;
        ps.resize(live);
        Release(ps);
    }
    if (spawning) {
        Particle* data = ps.data();
        ForParts(ps.size(), [data](size_t first, size_t end) { StepParticles(data, first, end, false); });
    }

    // Streams.
    for (size_t i = 0; i < s->emitters.size(); i++) {
        const ParticleEmitter& e = s->emitters[i];
        if (e.live && e.streamNumber != 0) ParticleEmitter_Burst(system, (int32_t)i, e.streamType, e.streamNumber);
    }
}
void ParticleSystem_UpdateAll() {
    for (int32_t i = 0; i < (int32_t)g_systems.size(); i++) {
        ParticleSystem* s = ParticleSystem_Get(i);
        if (s && s->autoUpdate) ParticleSystem_Update(i);
    }
}

// ---- emitters ------------------------------------------------------------------------------------------------

int32_t ParticleEmitter_Create(int32_t system) {
    ParticleSystem* s = ParticleSystem_Get(system);
    if (!s) return -1;
    size_t i = 0;
    while (i < s->emitters.size() && s->emitters[i].live) i++;
    if (i == s->emitters.size()) s->emitters.emplace_back();
    s->emitters[i] = ParticleEmitter{};
    s->emitters[i].live = true;
    return (int32_t)i;
}
void ParticleEmitter_Destroy(int32_t system, int32_t emitter) {
    if (ParticleEmitter* e = LiveEmitter(system, emitter)) e->live = false;
}
void ParticleEmitter_DestroyAll(int32_t system) {
    if (ParticleSystem* s = ParticleSystem_Get(system)) {
        s->emitters.clear();
        s->emitters.shrink_to_fit();
    }
}
bool ParticleEmitter_Exists(int32_t system, int32_t emitter) { return LiveEmitter(system, emitter) != nullptr; }
void ParticleEmitter_Clear(int32_t system, int32_t emitter) {
    if (ParticleEmitter* e = LiveEmitter(system, emitter)) {
        e->streamNumber = e->streamType = 0;
        e->xMin = e->xMax = e->yMin = e->yMax = 0;
        e->distribution = e->shape = 0;
    }
}
void ParticleEmitter_SetRegion(int32_t system, int32_t emitter, float xmin, float xmax, float ymin, float ymax,
                               int32_t shape, int32_t distribution) {
    if (ParticleEmitter* e = LiveEmitter(system, emitter)) {
        e->xMin = xmin, e->xMax = xmax, e->yMin = ymin, e->yMax = ymax;
        e->shape = shape, e->distribution = distribution;
    }
}
void ParticleEmitter_SetStream(int32_t system, int32_t emitter, int32_t type, int32_t n) {
    ParticleSystem* s = ParticleSystem_Get(system);
    if (!s) {
        g_MainConsole.Output("part_emitter_stream :: particle system does not exist!\n");
        return;
    }
    if (emitter < 0 || emitter >= (int32_t)s->emitters.size()) {
        g_MainConsole.Output("part_emitter_stream :: specified emitter does not exist\n");
        return;
    }
    s->emitters[emitter].streamType = type;
    s->emitters[emitter].streamNumber = n;
}

void ParticleEmitter_Burst(int32_t system, int32_t emitter, int32_t type, int32_t n) {
    ParticleEmitter* found = LiveEmitter(system, emitter);
    if (!found) return;
    const ParticleEmitter e = *found; // the particle array may move below
    if (n < 0) {
        if (Random_Int(n) != 0) return; // an integer below |n|
        n = 1;
    }
    ParticleSystem& s = *ParticleSystem_Get(system);
    if (n <= 0 || (n = Fit(s, system, n)) == 0) return;
    Reserve(s.particles, s.particles.size() + (size_t)n);
    for (int32_t made = 0; made < n;) {
        float f = Particle_RandomRange(0, 1, e.distribution);
        float g = Particle_RandomRange(0, 1, e.distribution);
        if (e.distribution == 2 && e.shape != 3) {
            if (R() < 0.5f) f = R();
            else g = R();
        }
        if (e.shape == 1 && (f - 0.5f) * (f - 0.5f) + (g - 0.5f) * (g - 0.5f) > 0.25f) continue;
        if (e.shape == 2 && std::fabs(f - 0.5f) + std::fabs(g - 0.5f) > 0.5f) continue;
        if (e.shape == 3) g = f;
        Particles_Create(system, e.xMin + (e.xMax - e.xMin) * f, e.yMin + (e.yMax - e.yMin) * g, type, 1);
        made++;
    }
}

// ---- module --------------------------------------------------------------------------------------------------

void Particles_Init() {
    ParticleType_FreeAll();
    ParticleSystem_DestroyAll();
}

void Particles_Shutdown() {
    ParticleType_FreeAll();
    ParticleSystem_DestroyAll();
    Particles_FreeTextures();
}
