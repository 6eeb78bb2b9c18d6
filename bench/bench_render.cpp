// Rendering throughput: an alpha-blended axis-aligned textured quad (against the same composite done by
// pixman) and a million single-pixel points.
#include "Bench_Device.h"
#include "Graphics_API/Graphics_Batch.h"
#include "Graphics_API/Graphics_RenderState.h"
#include "Graphics_API/Graphics_Textures.h"
#include "Graphics_API/Graphics_TexturePages.h"
#include "Graphics_API/Graphics_Surface.h"
#include "Graphics_API/Graphics_Draw.h"
#include "os/Render_Device.h"
#include <benchmark/benchmark.h>
#include <pixman.h>
#include <cstdlib>
#include <random>
#include <vector>

namespace {
// The fixed seed gives both blend benchmarks the same picture for the same n. Premultiplied output
// scales each channel by alpha with the fraction dropped, so no channel exceeds alpha: a = 128 and
// r = 200 store r = 200 * 128 / 255 = 100.
std::vector<uint32_t> RandomPixels(int n, bool premultiplied) {
    std::mt19937 rng(1234);
    std::vector<uint32_t> px(n);
    for (auto& p : px) {
        uint32_t a = rng() & 255, r = rng() & 255, g = rng() & 255, b = rng() & 255;
        if (premultiplied) {
            r = r * a / 255;
            g = g * a / 255;
            b = b * a / 255;
        }
        p = a << 24 | r << 16 | g << 8 | b;
    }
    return px;
}

// The device is a member, so it exists before the constructor body creates the surface and is
// destroyed only after the destructor body has reset the target.
struct Engine {
    BenchDevice device{1024, 1024};
    int surface = -1;
    Engine() {
        surface = GR_Surface_Create(1024, 1024, -1);
        GR_Surface_SetTarget(0, surface);
        GR_Draw_ClearAlpha(0x808080, 1.0f);
    }
    ~Engine() {
        GR_Surface_ResetTarget();
    }
};
} // namespace

static void BM_BlendQuad(benchmark::State& state) {
    int n = (int)state.range(0);
    Engine e;
    std::vector<uint32_t> px = RandomPixels(n * n, false);
    int tex = GR_Texture_CreateFromData(n, n, (const uint8_t*)px.data(), px.size() * 4);
    GR_State_SetBlendMode(0);
    for (auto _ : state) {
        GR_Texture_Draw(tex, 100, 100);
        // Flushing in each iteration keeps the drawing of the quad inside the timed loop.
        GraphicsFlush();
    }
    state.SetItemsProcessed(state.iterations() * n * n);
}
BENCHMARK(BM_BlendQuad)->Arg(256);

static void BM_PixmanOver(benchmark::State& state) {
    int n = (int)state.range(0);
    std::vector<uint32_t> src = RandomPixels(n * n, true);
    // Opaque mid-grey, the same backdrop that Engine clears its surface to.
    std::vector<uint32_t> dst(1024 * 1024, 0xFF808080u);
    // Strides are in bytes. Pixman borrows these pixels rather than copying them, so both vectors
    // must outlive the images.
    pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, n, n, src.data(), n * 4);
    pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, 1024, 1024, dst.data(), 1024 * 4);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_OVER, s, nullptr, d, 0, 0, 0, 0, 100, 100, n, n);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(s);
    pixman_image_unref(d);
    state.SetItemsProcessed(state.iterations() * n * n);
}
BENCHMARK(BM_PixmanOver)->Arg(256);

static void BM_Points1M(benchmark::State& state) {
    Engine e;
    GR_Draw_SetColour(0x00FF00);
    GR_Draw_SetAlpha(1.0f);
    std::mt19937 rng(99);
    std::vector<float> xy(2 * 1000000);
    // Masking with 1023 gives whole coordinates from 0 to 1023, so every point lands on the 1024 x
    // 1024 surface. They are made before timing starts.
    for (auto& v : xy) v = (float)(rng() & 1023);
    for (auto _ : state) {
        for (int i = 0; i < 1000000; i++) GR_Draw_Point(xy[2 * i], xy[2 * i + 1]);
        GraphicsFlush();
    }
    state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_Points1M)->Unit(benchmark::kMillisecond);
