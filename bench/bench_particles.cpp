// One update and one draw of a particle system: 100,000 small disks (3 to 6 pixels across) drifting over a
// 1024 x 768 surface, each with its own colour and alpha, updated, written into the batch and rasterised by the
// software device.
#include "Bench_Device.h"
#include "Graphics_API/Graphics_Batch.h"
#include "Graphics_API/Graphics_Transform.h"
#include "Graphics_API/Graphics_Surface.h"
#include "Graphics_API/Graphics_Draw.h"
#include "Particle/Particle_Main.h"
#include "Support/Support_Random.h"
#include <benchmark/benchmark.h>
#include <cstdlib>

namespace {
constexpr int kWidth = 1024, kHeight = 768;

struct Scene {
    BenchDevice device{kWidth, kHeight};
    int surface = -1, system = -1;
    explicit Scene(int count) {
        GR_Draw_Init();
        surface = GR_Surface_Create(kWidth, kHeight, -1);
        GR_Surface_SetTarget(0, surface);
        GR_Transform_SetView2D(0, 0, kWidth, kHeight, 0);
        Particles_Init();
        Particles_CreateTextures();
        Random_SetSeed(1);
        int type = ParticleType_Create();
        ParticleType_SetShape(type, 1);
        ParticleType_SetSize(type, 0.05f, 0.1f, 0, 0); // 3 to 6 pixels across
        ParticleType_SetSpeed(type, 0.2f, 1.0f, 0, 0);
        ParticleType_SetDirection(type, 0, 360, 0, 0);
        ParticleType_SetColourMix(type, 0x2080FF, 0xFF8020);
        ParticleType_SetAlpha2(type, 0.9f, 0.5f);
        ParticleType_SetLife(type, 1000000, 1000000);
        system = ParticleSystem_Create(-1, true);
        int emitter = ParticleEmitter_Create(system);
        ParticleEmitter_SetRegion(system, emitter, 0, kWidth, 0, kHeight, 0, 0);
        ParticleEmitter_Burst(system, emitter, type, count);
    }
    ~Scene() {
        GR_Surface_ResetTarget();
        Particles_Shutdown();
    }
};
} // namespace

static void BM_ParticlesStepDraw(benchmark::State& state) {
    Scene s((int)state.range(0));
    for (auto _ : state) {
        ParticleSystem_Update(s.system);
        ParticleSystem_Draw(s.system);
        GraphicsFlush();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ParticlesStepDraw)->Arg(100000)->Unit(benchmark::kMillisecond);

// The update alone, to show what the device's rasterising of the quads adds.
static void BM_ParticlesStep(benchmark::State& state) {
    Scene s((int)state.range(0));
    for (auto _ : state) ParticleSystem_Update(s.system);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ParticlesStep)->Arg(100000)->Unit(benchmark::kMillisecond);

// Bursts of one particle, as an emitter's stream of one makes them: the storage grows by half when full, so the
// cost per burst stays flat as the system fills.
static void BM_ParticlesRepeatedBursts(benchmark::State& state) {
    const int bursts = (int)state.range(0);
    for (auto _ : state) {
        Particles_Init();
        int type = ParticleType_Create();
        int system = ParticleSystem_Create(-1, true);
        int emitter = ParticleEmitter_Create(system);
        ParticleEmitter_SetRegion(system, emitter, 0, 100, 0, 100, 0, 0);
        for (int i = 0; i < bursts; i++) ParticleEmitter_Burst(system, emitter, type, 1);
        benchmark::DoNotOptimize(ParticleSystem_Get(system)->particles.data());
    }
    Particles_Init();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ParticlesRepeatedBursts)->Arg(2000)->Arg(8000)->Arg(20000)->Unit(benchmark::kMillisecond);
