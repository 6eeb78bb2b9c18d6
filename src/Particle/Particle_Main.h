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

struct Particle {
    bool live;
    int32_t type, age, lifetime;
    float x, y, previousX, previousY;
    float speed, direction, orientation;
    int32_t colour;
    float alpha, size;
    int32_t image, phase;
};

struct ParticleEmitter {
    bool live;
    int32_t streamNumber;
    float xMin, xMax, yMin, yMax;
    int32_t distribution, shape, streamType;
};

struct ParticleSystem {
    std::vector<Particle> particles; // the live particles, oldest first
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
void ParticleSystem_Update(int32_t system);
void ParticleSystem_UpdateAll();

// Particles.
void Particles_Create(int32_t system, float x, float y, int32_t type, int32_t n);
void Particles_CreateColour(int32_t system, float x, float y, int32_t type, int32_t colour, int32_t n);
void Particles_Clear(int32_t system);
int32_t Particles_Count(int32_t system);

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
void Particles_Shutdown();

// Helpers shared with the effects and the drawing.
float Particle_RandomRange(float min, float max, int32_t distribution);
void Particle_Setup(float x, float y, int32_t type, Particle& p);
void Particle_ComputeColour(Particle& p);
void Particle_VectorToDirection(float vx, float vy, float& direction, float& speed);
float Particle_Tri(int32_t m, int32_t k);
