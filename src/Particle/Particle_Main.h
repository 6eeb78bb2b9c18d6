// Particle types, particle systems and their emitters, addressed by small integer ids.
#pragma once
#include <cstdint>
#include <vector>

struct ParticleType {
    int32_t sprite;
    bool animate, stretch, randomImage;
    int32_t shape;
    float sizeMin, sizeMax, sizeIncrement, sizeWiggle;
    float xScale, yScale;
    int32_t lifeMin, lifeMax;
    int32_t deathType, deathNumber;
    int32_t stepType, stepNumber;
    float speedMin, speedMax, speedIncrement, speedWiggle;
    float directionMin, directionMax, directionIncrement, directionWiggle;
    float gravityAmount, gravityDirection;
    float orientationMin, orientationMax, orientationIncrement, orientationWiggle;
    bool orientationRelative;
    int32_t colourMode;
    int32_t colour[6];
    float alpha[3];
    bool additive;
};

// One cache line each: a step reads and writes every particle, and a draw reads every one again.
struct alignas(64) Particle {
    bool live;
    // Whether motionCos and motionSin hold the cosine and sine of motionAngle (the last step's direction of
    // motion in radians): a particle moving the same way step after step works them out once.
    bool motionKnown;
    int16_t image; // the sprite frame it starts on: below 10000
    int32_t type, age, lifetime;
    float x, y;
    float speed, direction, orientation;
    int32_t colour;
    float alpha, size;
    int32_t phase;
    float motionAngle, motionCos, motionSin;
};
static_assert(sizeof(Particle) == 64, "a particle fills one cache line");

struct ParticleEmitter {
    bool live;
    int32_t streamNumber;
    float xMin, xMax, yMin, yMax;
    int32_t distribution, shape, streamType;
};

// The most particles all systems hold together (64 bytes each): one budget the systems share, so no number of
// systems passes it. A creation, burst or spawn that would pass it makes only as many as fit, and the console
// says so, once for the system until a count fits again.
constexpr int32_t kParticlesMax = 1000000;

struct ParticleSystem {
    std::vector<Particle> particles; // the live particles, oldest first
    bool fullTold;                   // the console was told that a count was cut, and no count has fit since
    std::vector<ParticleEmitter> emitters;
    bool oldToNew;
    float depth, x, y;
    bool autoUpdate, autoDraw;
    int32_t layerElement, layerId;
    bool destroyAtRoomEnd;
};

// Types.
int32_t ParticleType_Create();
void ParticleType_Destroy(int32_t type);
bool ParticleType_Exists(int32_t type);
void ParticleType_Clear(int32_t type);
void ParticleType_FreeAll();
ParticleType* ParticleType_Get(int32_t type);
void ParticleType_SetShape(int32_t type, int32_t shape);
void ParticleType_SetSprite(int32_t type, int32_t sprite, bool animate, bool stretch, bool random);
void ParticleType_SetSize(int32_t type, float min, float max, float increment, float wiggle);
void ParticleType_SetScale(int32_t type, float xScale, float yScale);
void ParticleType_SetLife(int32_t type, int32_t min, int32_t max);
void ParticleType_SetStep(int32_t type, int32_t number, int32_t create);
void ParticleType_SetDeath(int32_t type, int32_t number, int32_t create);
void ParticleType_SetSpeed(int32_t type, float min, float max, float increment, float wiggle);
void ParticleType_SetDirection(int32_t type, float min, float max, float increment, float wiggle);
void ParticleType_SetOrientation(int32_t type, float min, float max, float increment, float wiggle, bool relative);
void ParticleType_SetGravity(int32_t type, float amount, float direction);
void ParticleType_SetColour1(int32_t type, int32_t c);
void ParticleType_SetColour2(int32_t type, int32_t c1, int32_t c2);
void ParticleType_SetColour3(int32_t type, int32_t c1, int32_t c2, int32_t c3);
void ParticleType_SetColourRGB(int32_t type, int32_t rmin, int32_t rmax, int32_t gmin, int32_t gmax, int32_t bmin,
                               int32_t bmax);
void ParticleType_SetColourHSV(int32_t type, int32_t hmin, int32_t hmax, int32_t smin, int32_t smax, int32_t vmin,
                               int32_t vmax);
void ParticleType_SetColourMix(int32_t type, int32_t c1, int32_t c2);
void ParticleType_SetAlpha1(int32_t type, float a);
void ParticleType_SetAlpha2(int32_t type, float a, float b);
void ParticleType_SetAlpha3(int32_t type, float a, float b, float c);
void ParticleType_SetBlend(int32_t type, bool additive);

// Systems.
int32_t ParticleSystem_Create(int32_t layerId = -1, bool persistent = true);
void ParticleSystem_Destroy(int32_t system);
void ParticleSystem_DestroyAll();
bool ParticleSystem_Exists(int32_t system);
ParticleSystem* ParticleSystem_Get(int32_t system);
int32_t ParticleSystem_Count(); // the size of the system table, empty slots included
void ParticleSystem_Clear(int32_t system);
void ParticleSystem_SetDrawOrder(int32_t system, bool oldToNew);
void ParticleSystem_SetPosition(int32_t system, float x, float y);
void ParticleSystem_SetAutoUpdate(int32_t system, bool on);
void ParticleSystem_SetAutoDraw(int32_t system, bool on);
void ParticleSystem_SetDepth(int32_t system, float depth);
int32_t ParticleSystem_GetLayer(int32_t system);
void ParticleSystem_SetLayer(int32_t system, int32_t layerId);
void ParticleSystem_Update(int32_t system);
void ParticleSystem_UpdateAll();

// Particles.
void Particles_Create(int32_t system, float x, float y, int32_t type, int32_t n);
void Particles_CreateColour(int32_t system, float x, float y, int32_t type, int32_t colour, int32_t n);
void Particles_Clear(int32_t system);
int32_t Particles_Count(int32_t system);
// The live particles of every system together.
int32_t Particles_CountAll();

// Emitters.
int32_t ParticleEmitter_Create(int32_t system);
void ParticleEmitter_Destroy(int32_t system, int32_t emitter);
void ParticleEmitter_DestroyAll(int32_t system);
bool ParticleEmitter_Exists(int32_t system, int32_t emitter);
void ParticleEmitter_Clear(int32_t system, int32_t emitter);
void ParticleEmitter_SetRegion(int32_t system, int32_t emitter, float xmin, float xmax, float ymin, float ymax,
                               int32_t shape, int32_t distribution);
void ParticleEmitter_Burst(int32_t system, int32_t emitter, int32_t type, int32_t n);
void ParticleEmitter_SetStream(int32_t system, int32_t emitter, int32_t type, int32_t n);

// Module.
void Particles_Init();
// Installs the room's draw of the systems (Room/Room_Draw.h; the runtime's start-up calls it).
void Particle_InstallRoomDraw();
void Particles_Shutdown();

// Drawing (Particle_Draw). The 14 built-in shapes: pixel, disk, square, line, star, circle, ring, sphere, flare,
// spark, explosion, cloud, smoke, snow.
constexpr int kParticleShapes = 14;
void ParticleSystem_Draw(int32_t system);
void ParticleSystem_DrawElement(int32_t system);
// For rooms without layers: the greatest depth of a system drawn automatically (-1e9 for none), the greatest below
// d, and the draw of every such system within 0.01 of d.
float ParticleSystem_MaxDepth();
float ParticleSystem_NextDepthBelow(float d);
void ParticleSystem_DrawAtDepth(float d);
// The built-in shape textures, made once the graphics device exists and freed at exit; the shape images of the
// data file's embedded-image table, bound once it is read.
void Particles_CreateTextures();
void Particles_FreeTextures();
void Particle_InitShapes();
// The 64 x 64 alpha image of a built-in shape (0xAARRGGBB, white), as its texture is made from.
void Particle_ShapePixels(int shape, uint32_t out[64 * 64]);

// Effects (Particle_Effects): ready-made bursts in a system below the room's drawing (below = true) or above it.
// A kind outside 0..11 makes nothing; size 0 is small, 2 large, anything else medium.
void Effect_Create(bool below, int32_t kind, float x, float y, int32_t size, int32_t colour);
void Effect_Clear();
// The effect types are made again after the type table is emptied; the systems after the system table is.
void Effect_ForgetTypes();
void Effect_ForgetSystems();
int32_t Effect_System(bool below);

// Layer placement for layer-format games (Particle_Layers): systems' elements follow their depth and layer, leave
// the room at its end and come back at the next room's start.
// The element of a system about to be made: layer -1 puts it at depth 0 of the current room; false when the layer
// is not in the target room or refuses it. *layerDepth is the depth of the layer the element went onto.
bool ParticleLayer_AttachNew(int32_t system, int32_t layerId, int32_t* element, float* layerDepth);
// Takes the system's element out of the current room (an automatic layer left empty goes with it).
void ParticleLayer_Remove(ParticleSystem& s);
// A new element in the current room at the depth truncated to an integer (a layer made for it when needed); -1
// when there is no current room.
int32_t ParticleLayer_AddAtDepth(int32_t system, float depth);
void ParticleSystem_RoomEnd();
void ParticleSystem_RoomStart();

// Helpers shared with the effects and the drawing.
float Particle_RandomRange(float min, float max, int32_t distribution);
void Particle_Setup(float x, float y, int32_t type, Particle& p);
void Particle_ComputeColour(Particle& p);
void Particle_VectorToDirection(float vx, float vy, float& direction, float& speed);
// The wiggle wave: m steps into a period of 4 k, rising from -1 to 1 over the first half and falling back.
inline float Particle_Tri(int32_t m, int32_t k) {
    float t = (float)m / (float)k;
    float back = 4 - t; // the falling half; the smaller of the two is the wave (no branch: the phases vary)
    return (back < t ? back : t) - 1;
}
