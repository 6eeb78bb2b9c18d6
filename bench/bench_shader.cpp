// Shaded drawing against the fixed-function path: a 1024 x 768 textured quad (a page-sized texture with shaded
// colour and alpha, blended over the target) drawn through a pass-through HLSL pixel shader (the texel times the
// vertex colour, positions through the matrices), the same quad with no shader, through a palette swap that
// indexes a uniform array by a value computed from each texel, and through an edge found with fwidth (pixels
// shaded in quads; over that picture and over a picture of sprites with edges inside quads); then post-process
// passes as games ship them (a CRT look, an edge-directed 2x scaler, a nine-tap blur) at 256 x 256 beside the
// fixed path at that size, and over the whole target.
#include "Bench_Device.h"
#include "Bench_ShaderTexts.h"
#include "Bench_ShaderPasses.h"
#include "Graphics/Graphics_Bitmap32.h"
#include "Graphics_API/Graphics_Batch.h"
#include "Graphics_API/Graphics_Textures.h"
#include "Graphics_API/Graphics_TexturePages.h"
#include "Graphics_API/Graphics_Surface.h"
#include "Graphics_API/Graphics_Draw.h"
#include "Graphics_API/Graphics_RenderState.h"
#include "Graphics_API/Graphics_Shader.h"
#include "os/Render_Shader.h"
#include "os/Render_ShaderJit.h"
#include "os/Render_ShaderMath.h"
#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
using namespace bench_shaders;

constexpr int kWidth = 1024, kHeight = 768;

// A game compiles its shaders at load, and their machine code is made on the code makers' threads meanwhile (a
// program drawn in a way that load did not foresee runs step by step, or its loops' rounds' code, until its own code
// is made). The frames timed are those a game draws once its shaders are ready: before them the pass is drawn
// untimed, the first time a benchmark meets its text in this process for half a second at least, and on until a
// draw with no code being made before or after it runs as many batches as machine code as the draw before it (each
// draw first waits for the code the last one asked for, and for the lists the load made for the other filtering,
// which would share the processor with the frames timed). A program whose draws run their batches step by step (that
// run chosen as the quicker, or its code not made) is timed so after two seconds of draws with no code being made
// around them (at once when the text was found so before), even where a draw now and then runs machine code (the
// choice between the runs is tried again every so often). Past a minute the benchmark says so and times what runs.
template <class Draw> void WarmUp(const char* text, Draw draw) {
    using Clock = std::chrono::steady_clock;
    static std::vector<const char*> warmed, stepwiseTexts;
    const bool met = std::find(warmed.begin(), warmed.end(), text) != warmed.end();
    if (!met) warmed.push_back(text);
    const bool foundStepwise = std::find(stepwiseTexts.begin(), stepwiseTexts.end(), text) != stepwiseTexts.end();
    const auto start = Clock::now();
    const auto until = start + std::chrono::milliseconds(met ? 0 : 500), last = start + std::chrono::seconds(60);
    auto waitForCode = [&] {
        while (rdev::ShaderCodeBeingMade() > 0 && Clock::now() < last) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    uint64_t previous = 0; // the batches the last draw ran as machine code, with no code being made around it
    Clock::time_point settled{}; // since when no code has been made around the draws
    int draws = 0, coded = 0;    // the draws since then, and those of them that ran machine code
    for (;;) {
        waitForCode();
        const uint64_t before = rdev::ShaderMachineCodeRuns();
        draw();
        const uint64_t ran = rdev::ShaderMachineCodeRuns() - before;
        const bool ready = rdev::ShaderCodeBeingMade() == 0;
        const auto now = Clock::now();
        if (ready && ran > 0 && ran == previous && now >= until) return;
        if (!ready) {
            settled = {}, draws = coded = 0;
        } else {
            if (ran == 0 && foundStepwise) return;
            if (settled == Clock::time_point{}) settled = now;
            draws++, coded += ran > 0;
            if (now - settled >= std::chrono::seconds(2) && now >= until) {
                // Machine code in one draw in ten or fewer: the trials of the other run, the rest step by step.
                if (coded * 10 <= draws) {
                    std::fprintf(stderr, "warm-up: the pass runs step by step (%d of %d draws ran machine code; %zu "
                                         "characters of text)\n", coded, draws, std::strlen(text));
                    stepwiseTexts.push_back(text);
                }
                return;
            }
        }
        previous = ready ? ran : 0;
        if (now >= last) {
            std::fprintf(stderr, "warm-up: gave up after 60 s with %d lists still being made and %llu of the last draw's "
                                 "batches as machine code; the frames timed may run step by step\n",
                         rdev::ShaderCodeBeingMade(), (unsigned long long)ran);
            return;
        }
    }
}

struct QuadEngine {
    BenchDevice device{kWidth, kHeight};
    int surface = -1, texture = -1, edged = -1, shader = -1, palette = -1, deriv = -1;
    QuadEngine() {
        GR_Draw_Init();
        surface = GR_Surface_Create(kWidth, kHeight, -1);
        GR_Surface_SetTarget(0, surface);
        GR_Draw_ClearAlpha(0x202020, 1.0f);
        // Opaque shaded rows with a translucent band every 64 rows.
        CBitmap32* b = CBitmap32::ConstructFilled(kWidth, kHeight, 0);
        uint32_t* p = b->Pixels();
        for (int y = 0; y < kHeight; y++)
            for (int x = 0; x < kWidth; x++) {
                uint32_t a = (y % 64) < 8 ? 0x80u : 0xFFu;
                p[y * kWidth + x] = a << 24 | (uint32_t)(x & 255) << 16 | (uint32_t)(y & 255) << 8 | (uint32_t)((x + y) & 255);
            }
        texture = GR_Texture_CreateFromBitmap32(b);
        // The same picture as sprites: a diamond in each square of 16 x 16 texels, clear around it, so that
        // the alpha changes inside many quads of pixels (where fwidth is not 0).
        for (int y = 0; y < kHeight; y++)
            for (int x = 0; x < kWidth; x++) {
                const int dx = x % 16 - 8, dy = y % 16 - 8;
                const uint32_t a = (dx < 0 ? -dx : dx) + (dy < 0 ? -dy : dy) < 7 ? 0xFFu : 0u;
                p[y * kWidth + x] = (p[y * kWidth + x] & 0xFFFFFFu) | a << 24;
            }
        edged = GR_Texture_CreateFromBitmap32(b);
        delete b;
        shader = GR_Shader_AddFromTexts("sh_pass", 3, kVertex, kPixel);
        palette = GR_Shader_AddFromTexts("sh_palette", 3, kVertex, kPalette);
        deriv = GR_Shader_AddFromTexts("sh_deriv", 3, kVertex, kDeriv);
    }
    ~QuadEngine() {
        GR_Shader_Select(-1);
        GR_Shader_FreeAll();
        GR_Surface_ResetTarget();
    }
};

// Draws the quad with the given shader (-1: none), of the picture of sprites where edged.
void DrawQuads(benchmark::State& state, int which, bool edged = false) {
    QuadEngine e;
    int shader = which == 0 ? e.shader : which == 1 ? e.palette : which == 2 ? e.deriv : -1;
    if (shader >= 0 && !GR_Shader_Get(shader)->native) {
        state.SkipWithError(GR_Shader_Get(shader)->error.c_str());
        return;
    }
    GR_Shader_Select(shader);
    if (shader == e.palette) {
        int u = GR_Shader_FindUniform(GR_Shader_Get(shader), "palette");
        float colours[64];
        for (int i = 0; i < 64; i++) colours[i] = (float)((i * 37) % 16) / 15.0f;
        GR_Shader_SetUniformFArray(u, 64, colours);
    }
    const int texture = edged ? e.edged : e.texture;
    auto draw = [&] {
        GR_Texture_Draw(texture, 0, 0);
        GraphicsFlush();
    };
    if (shader >= 0) WarmUp(which == 0 ? kPixel : which == 1 ? kPalette : kDeriv, draw);
    for (auto _ : state) draw();
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
} // namespace

static void BM_ShaderQuad(benchmark::State& state) { DrawQuads(state, 0); }
BENCHMARK(BM_ShaderQuad)->Unit(benchmark::kMillisecond);

static void BM_FixedQuad(benchmark::State& state) { DrawQuads(state, -1); }
BENCHMARK(BM_FixedQuad)->Unit(benchmark::kMillisecond);

static void BM_ShaderPaletteQuad(benchmark::State& state) { DrawQuads(state, 1); }
BENCHMARK(BM_ShaderPaletteQuad)->Unit(benchmark::kMillisecond);

static void BM_ShaderDerivQuad(benchmark::State& state) { DrawQuads(state, 2); }
BENCHMARK(BM_ShaderDerivQuad)->Unit(benchmark::kMillisecond);

// The edge from derivatives over a picture of sprites, whose alpha changes inside quads (the picture above
// has no such change, so its fwidth is 0 everywhere), beside the fixed path drawing that picture.
static void BM_ShaderDerivEdgeQuad(benchmark::State& state) { DrawQuads(state, 2, true); }
BENCHMARK(BM_ShaderDerivEdgeQuad)->Unit(benchmark::kMillisecond);
static void BM_FixedEdgeQuad(benchmark::State& state) { DrawQuads(state, -1, true); }
BENCHMARK(BM_FixedEdgeQuad)->Unit(benchmark::kMillisecond);

namespace {
// One vertex and one pixel program compiled from their texts, as a game's shaders are at load: the front end runs
// in a child process of its own, so this is the price of that boundary with the compile itself.
void BM_ShaderCompile(benchmark::State& state) {
    for (auto _ : state) {
        CompiledStage vertex, pixel;
        std::string error;
        bool ok = GR_Shader_CompileStage(kVertex, std::strlen(kVertex), false, &vertex, &error) &&
                  GR_Shader_CompileStage(kPixel, std::strlen(kPixel), true, &pixel, &error);
        if (!ok) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
}
BENCHMARK(BM_ShaderCompile)->Unit(benchmark::kMillisecond);

// A text of many one-line functions (a library of helpers pasted in whole): none of them called, each called once
// from the program, or each calling the one before it. Its compile (or refusal) grows with the text, not with its
// square.
std::string ManyFunctions(int n, int calls) {
    std::string text, sum = "0";
    for (int i = 0; i < n; i++) {
        const std::string k = std::to_string(i);
        const std::string inner = calls == 2 && i ? "helper" + std::to_string(i - 1) + "(x)" : "x";
        text += "float helper" + k + "(float x) { return " + inner + " * 0.999 + " + k + ".0e-6; }\n";
        if (calls == 1) sum += " + helper" + k + "(t.x)";
    }
    if (calls == 2) sum = "helper" + std::to_string(n - 1) + "(t.x)";
    return text + "float4 main(float2 t : TEXCOORD0) : COLOR0 { return (" + sum + ").xxxx; }\n";
}

void BM_ShaderCompileFunctions(benchmark::State& state) {
    const std::string text = ManyFunctions((int)state.range(0), (int)state.range(1));
    for (auto _ : state) {
        CompiledStage pixel;
        std::string error;
        GR_Shader_CompileStage(text.data(), text.size(), true, &pixel, &error);
        state.SetLabel(error.substr(0, 60));
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ShaderCompileFunctions)->ArgsProduct({{1000, 2000, 4000}, {0, 1, 2}})->UseRealTime()->Unit(benchmark::kMillisecond);

// A legal text of one-line helpers, each called once, whose program is more than the device takes: the time to the
// refusal (its reason is the label).
void BM_ShaderRefuseFunctions(benchmark::State& state) {
    std::string text, sum = "0";
    for (int i = 0; i < (int)state.range(0); i++) {
        const std::string k = std::to_string(i);
        text += "float4 helper" + k + "(float4 x) { return sin(x * " + k + ".5) * cos(x.yzwx + " + k + ".25); }\n";
        sum += " + helper" + k + "(t.xyxy)";
    }
    text += "float4 main(float2 t : TEXCOORD0) : COLOR0 { return " + sum + "; }\n";
    for (auto _ : state) {
        CompiledStage pixel;
        std::string error;
        GR_Shader_CompileStage(text.data(), text.size(), true, &pixel, &error);
        state.SetLabel(error.substr(0, 60));
    }
}
BENCHMARK(BM_ShaderRefuseFunctions)->Arg(3000)->UseRealTime()->Unit(benchmark::kMillisecond);
} // namespace

namespace {
// Post-process passes as games ship them, written here: each reads its texels itself (several a pixel, at computed
// places) and does its own filtering. Each is drawn over a square of 256 x 256 pixels (the size at which such
// passes are usually compared) and over the whole 1024 x 768 target (the size at which the helper threads pay).

enum PostPass { kPassFixed, kPassCRT, kPassEdgeScaler, kPassBlur9 };

void DrawPostText(benchmark::State& state, const char* text, bool linear, float scale, int w, int h);

// Draws the pass over w x h pixels at the target's corner: the scalers and the CRT from a picture of half that
// size (each texel four pixels), the blur and the fixed path one texel a pixel. The program's length is reported.
void DrawPost(benchmark::State& state, PostPass pass, int w, int h) {
    const char* text = pass == kPassCRT ? kCRT : pass == kPassEdgeScaler ? kEdgeScaler : pass == kPassBlur9 ? kBlur9 : nullptr;
    DrawPostText(state, text, pass == kPassBlur9, pass == kPassCRT || pass == kPassEdgeScaler ? 2.0f : 1.0f, w, h);
}

// The passes' uniforms, for a picture of sw x sh texels at the texture's corner.
void SetPassUniforms(int shader, float sw, float sh) {
    const Shader* s = GR_Shader_Get(shader);
    auto set = [&](const char* name, float x, float y, float z, float v) {
        const float values[4] = {x, y, z, v};
        int u = GR_Shader_FindUniform(s, name);
        if (u >= 0) GR_Shader_SetUniformF(u, 4, values);
    };
    set("source_size", (float)kWidth, (float)kHeight, 0, 0);
    set("source_rect", 0, 0, sw / (float)kWidth, sh / (float)kHeight);
    set("curvature", 0.12f, 0, 0, 0);
    set("mask_strength", 0.3f, 0, 0, 0);
    set("blur_step", 1.0f / (float)kWidth, 0, 0, 0);
    set("strength", 0.6f, 0, 0, 0);
    set("sharpness", 0.8f, 0, 0, 0);
    const int radius = GR_Shader_FindUniform(s, "radius");
    const float four[4] = {4, 0, 0, 0};
    if (radius >= 0) GR_Shader_SetUniformI(radius, 1, four);
}

// Draws the pass of the text given (null: the fixed path) over w x h pixels, from a picture `scale` times smaller.
void DrawPostText(benchmark::State& state, const char* text, bool linear, float scale, int w, int h) {
    QuadEngine e;
    int shader = -1;
    if (text) {
        shader = GR_Shader_AddFromTexts("sh_post", 3, kVertex, text);
        if (!GR_Shader_Get(shader)->native) {
            state.SkipWithError(GR_Shader_Get(shader)->error.c_str());
            return;
        }
    }
    GR_Shader_Select(shader);
    const float sw = (float)w / scale, sh = (float)h / scale;
    if (shader >= 0) {
        SetPassUniforms(shader, sw, sh);
        state.counters["ops"] = (double)GR_Shader_Get(shader)->native->pixel.program.code.size();
    }
    GR_Texture_SetInterpolation(linear);
    auto draw = [&] {
        GR_Texture_DrawPart(e.texture, 0, 0, sw, sh, 0, 0, scale, scale, 0, 0xFFFFFF, 1.0f);
        GraphicsFlush();
    };
    if (text) WarmUp(text, draw);
    for (auto _ : state) draw();
    GR_Texture_SetInterpolation(false);
    state.SetItemsProcessed(state.iterations() * w * h);
}
} // namespace

// The fixed path over the small square, beside which the passes' small sizes compare.
static void BM_FixedQuad256(benchmark::State& state) { DrawPost(state, kPassFixed, 256, 256); }
BENCHMARK(BM_FixedQuad256)->Unit(benchmark::kMicrosecond);

static void BM_ShaderCRT(benchmark::State& state) { DrawPost(state, kPassCRT, 256, 256); }
BENCHMARK(BM_ShaderCRT)->Unit(benchmark::kMicrosecond);
static void BM_ShaderCRT_1024x768(benchmark::State& state) { DrawPost(state, kPassCRT, kWidth, kHeight); }
BENCHMARK(BM_ShaderCRT_1024x768)->Unit(benchmark::kMillisecond);

static void BM_ShaderEdgeScaler(benchmark::State& state) { DrawPost(state, kPassEdgeScaler, 256, 256); }
BENCHMARK(BM_ShaderEdgeScaler)->Unit(benchmark::kMicrosecond);
static void BM_ShaderEdgeScaler_1024x768(benchmark::State& state) { DrawPost(state, kPassEdgeScaler, kWidth, kHeight); }
BENCHMARK(BM_ShaderEdgeScaler_1024x768)->Unit(benchmark::kMillisecond);

static void BM_ShaderBlur9(benchmark::State& state) { DrawPost(state, kPassBlur9, 256, 256); }
BENCHMARK(BM_ShaderBlur9)->Unit(benchmark::kMicrosecond);
static void BM_ShaderBlur9_1024x768(benchmark::State& state) { DrawPost(state, kPassBlur9, kWidth, kHeight); }
BENCHMARK(BM_ShaderBlur9_1024x768)->Unit(benchmark::kMillisecond);

// A 9 x 9 neighbourhood read in two nested loops, and a program of over 2,500 operations (adaptive sharpening),
// one texel a pixel.
static void BM_ShaderLoop(benchmark::State& state) { DrawPostText(state, kLoop9x9, false, 1.0f, 256, 256); }
BENCHMARK(BM_ShaderLoop)->Unit(benchmark::kMicrosecond);
static void BM_ShaderLarge(benchmark::State& state) { DrawPostText(state, kLargeSharpen, false, 1.0f, 256, 256); }
BENCHMARK(BM_ShaderLarge)->Unit(benchmark::kMicrosecond);

// Each pass of the corpus (Bench_ShaderPasses.h) at 256 x 256, its name as the label.
static void BM_ShaderPass(benchmark::State& state) {
    const PostPassText& pass = kPostPasses[state.range(0)];
    state.SetLabel(pass.name);
    DrawPostText(state, pass.pixel, pass.linear, (float)pass.scale, 256, 256);
}
BENCHMARK(BM_ShaderPass)->DenseRange(0, (int)(sizeof kPostPasses / sizeof kPostPasses[0]) - 1)->Unit(benchmark::kMicrosecond);

// The passes whose loops' rounds follow a uniform (loop 9x9, radius blur) drawn by their rounds' code, the code the
// first frame after a load runs while the list of the game's count is made.
static void BM_ShaderRounds(benchmark::State& state) {
    const PostPassText& pass = kPostPasses[state.range(0)];
    state.SetLabel(pass.name);
    rdev::SetShaderRoundsFirst(true);
    DrawPostText(state, pass.pixel, pass.linear, (float)pass.scale, 256, 256);
    rdev::SetShaderRoundsFirst(false);
}
BENCHMARK(BM_ShaderRounds)->Arg(6)->Arg(11)->Unit(benchmark::kMicrosecond);

namespace {
// A pass loaded as a game loads its shaders, then drawn: its first frame against its steady frames, at 256 x 256.
// Each iteration loads the text anew with the code kept for earlier programs forgotten, so its machine code is made
// again. Counters: load_ms, the compile with the code making started (the loader's own time), compile_ms, the
// compile alone (the two texts), prepare_ms, the drawing in advance that starts the code making, ready_ms, from the start of the load until
// the code makers are done (the loader going on meanwhile: here, idle), load_lists, the lists the load made code
// for, first_ms and steady_ms (the median of five
// frames after it, once the code they run is made), and their ratio first_x.
struct FirstFramePass {
    const char* name;
    const char* text;
    bool linear;
    float scale;
};
std::vector<FirstFramePass> FirstFramePasses() {
    std::vector<FirstFramePass> all = {{"crt", kCRT, false, 2.0f}, {"edge scaler", kEdgeScaler, false, 2.0f},
                                       {"blur9", kBlur9, true, 1.0f}, {"loop9x9", kLoop9x9, false, 1.0f},
                                       {"large sharpen", kLargeSharpen, false, 1.0f}};
    for (const PostPassText& p : kPostPasses) all.push_back({p.name, p.pixel, p.linear, (float)p.scale});
    return all;
}

// Loads the text as a game loads its shaders (point or linear filtering the game's setting then), waits for the
// code makers, and times the first frame of `draw` against its steady frames (with `set` setting the uniforms and
// state the frames draw with), into the counters above.
template <class Set, class Draw>
void TimeFirstFrame(benchmark::State& state, const char* text, bool linear, Set set, Draw draw) {
    using Clock = std::chrono::steady_clock;
    auto ms = [](Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); };
    std::vector<double> load, compile, prepare, ready, first, steady, lists;
    for (auto _ : state) {
        rdev::ForgetShaderCode();
        CompiledStage vertex, pixel;
        std::string error;
        const auto c0 = Clock::now();
        GR_Shader_CompileStage(kVertex, std::strlen(kVertex), false, &vertex, &error);
        GR_Shader_CompileStage(text, std::strlen(text), true, &pixel, &error);
        const auto c1 = Clock::now();
        rdev::PrepareShaderCode(vertex.program, pixel.program, linear);
        compile.push_back(ms(c0, c1));
        prepare.push_back(ms(c1, Clock::now()));
        while (rdev::ShaderCodeBeingMade() > 0 && ms(c1, Clock::now()) < 20000.0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        rdev::ForgetShaderCode();
        GR_Texture_SetInterpolation(linear); // the game's setting, made before it loads
        const auto t0 = Clock::now();
        const int shader = GR_Shader_AddFromTexts("sh_first", 3, kVertex, text);
        const auto t1 = Clock::now();
        load.push_back(ms(t0, t1));
        if (!GR_Shader_Get(shader)->native) {
            state.SkipWithError(GR_Shader_Get(shader)->error.c_str());
            return;
        }
        while (rdev::ShaderCodeBeingMade() > 0 && ms(t0, Clock::now()) < 20000.0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ready.push_back(ms(t0, Clock::now()));
        if (const auto& code = GR_Shader_Get(shader)->native->pixel.program.machineCode) lists.push_back((double)code->variants.size());
        GR_Shader_Select(shader);
        set(shader);
        const uint64_t runs = rdev::ShaderMachineCodeRuns();
        auto f0 = Clock::now();
        draw();
        first.push_back(ms(f0, Clock::now()));
        state.counters["first_code_batches"] = (double)(rdev::ShaderMachineCodeRuns() - runs);
        // The steady frames once the code for what they draw is made (a draw the load did not foresee has its
        // code made from its first frame on).
        const auto f1 = Clock::now();
        while (rdev::ShaderCodeBeingMade() > 0 && ms(f1, Clock::now()) < 20000.0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::vector<double> frames;
        for (int k = 0; k < 5; k++) {
            f0 = Clock::now();
            draw();
            frames.push_back(ms(f0, Clock::now()));
        }
        std::sort(frames.begin(), frames.end());
        steady.push_back(frames[2]);
        GR_Shader_Select(-1);
        GR_Texture_SetInterpolation(false);
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    state.counters["load_ms"] = median(load);
    state.counters["compile_ms"] = median(compile);
    state.counters["prepare_ms"] = median(prepare);
    state.counters["ready_ms"] = median(ready);
    state.counters["load_lists"] = median(lists);
    state.counters["first_ms"] = median(first);
    state.counters["steady_ms"] = median(steady);
    state.counters["first_x"] = median(steady) > 0 ? median(first) / median(steady) : 0.0;
    state.counters["code_makers"] = rdev::ShaderCodeMakers();
}

void BM_ShaderFirstFrame(benchmark::State& state) {
    const FirstFramePass pass = FirstFramePasses()[(size_t)state.range(0)];
    state.SetLabel(pass.name);
    QuadEngine e;
    const float sw = 256.0f / pass.scale, sh = 256.0f / pass.scale;
    TimeFirstFrame(
        state, pass.text, pass.linear, [&](int shader) { SetPassUniforms(shader, sw, sh); },
        [&] {
            GR_Texture_DrawPart(e.texture, 0, 0, sw, sh, 0, 0, pass.scale, pass.scale, 0, 0xFFFFFF, 1.0f);
            GraphicsFlush();
        });
}

// The first frame of a pass (unsharp masking, times the vertex colour) loaded with point filtering, drawn at
// 256 x 256 unlike the load foresaw, in each way a game's draws differ: filtered, tinted, with a colour shaded
// across, blended by addition, turned, scaled, into a surface (the first drawn as foreseen, beside which the others
// compare).
struct UnforeseenWay {
    const char* name;
    bool linear, shaded, added, surface;
    int colour;
    float alpha, angle, scale;
};
const UnforeseenWay kUnforeseenWays[] = {
    {"as foreseen", false, false, false, false, 0xFFFFFF, 1.0f, 0, 1},
    {"filtered", true, false, false, false, 0xFFFFFF, 1.0f, 0, 1},
    {"tinted", false, false, false, false, 0x4080C0, 0.7f, 0, 1},
    {"shaded", false, true, false, false, 0xFFFFFF, 1.0f, 0, 1},
    {"added", false, false, true, false, 0xFFFFFF, 1.0f, 0, 1},
    {"turned", false, false, false, false, 0xFFFFFF, 1.0f, 15, 1},
    {"scaled 3x", false, false, false, false, 0xFFFFFF, 1.0f, 0, 3},
    {"into a surface", false, false, false, true, 0xFFFFFF, 1.0f, 0, 1},
};
void BM_ShaderFirstFrameUnforeseen(benchmark::State& state) {
    const UnforeseenWay way = kUnforeseenWays[state.range(0)];
    state.SetLabel(way.name);
    QuadEngine e;
    const int surface = way.surface ? GR_Surface_Create(512, 512, -1) : -1;
    const float side = 256.0f / way.scale;
    TimeFirstFrame(
        state, kPassUnsharp, false,
        [&](int shader) {
            SetPassUniforms(shader, side, side);
            GR_Texture_SetInterpolation(way.linear);
        },
        [&] {
            if (surface >= 0) GR_Surface_SetTarget(0, surface);
            if (way.added) GR_State_SetBlendMode(1);
            if (way.shaded) GR_Texture_DrawGeneral(e.texture, 0, 0, side, side, 0, 0, 1, 1, 0, 0xFFFFFF, 0x4080C0, 0x102040, 0xC0C0C0, 1.0f);
            else GR_Texture_DrawPart(e.texture, 0, 0, side, side, 64, 64, way.scale, way.scale, way.angle, way.colour, way.alpha);
            GraphicsFlush();
            if (way.added) GR_State_SetBlendMode(0);
            if (surface >= 0) GR_Surface_ResetTarget();
        });
}
} // namespace
BENCHMARK(BM_ShaderFirstFrameUnforeseen)->DenseRange(0, (int)(sizeof kUnforeseenWays / sizeof kUnforeseenWays[0]) - 1)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShaderFirstFrame)->DenseRange(0, (int)FirstFramePasses().size() - 1)->Iterations(5)->Unit(benchmark::kMillisecond);

// The transcendental functions alone, as the step-by-step run takes them: 4,096 values a call in the processor's
// widest form (pow of values of 0 .. 4 to a gamma curve's power; the others over a spread of the values shaders give
// them), in nanoseconds a call.
namespace {
void BM_ShaderMathLanes(benchmark::State& state) {
    const auto f = (rdev::ShaderMathFunction)state.range(0);
    static const char* names[] = {"pow", "exp", "exp2", "log", "log2", "sin", "cos"};
    state.SetLabel(names[state.range(0)]);
    constexpr int kValues = 4096;
    std::vector<float> x(kValues), y(kValues, 2.4f), out(kValues);
    for (int i = 0; i < kValues; i++) {
        const float u = (float)i / kValues;
        x[i] = f == rdev::ShaderMathFunction::Pow || f == rdev::ShaderMathFunction::Log ||
                       f == rdev::ShaderMathFunction::Log2
                   ? 0.001f + u * 4.0f
                   : -12.0f + u * 16.0f;
    }
    const rdev::ShaderMathRun run = rdev::ShaderMathRunOf(f);
    for (auto _ : state) {
        run(kValues, out.data(), x.data(), y.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}
} // namespace
BENCHMARK(BM_ShaderMathLanes)->DenseRange(0, 6)->Unit(benchmark::kNanosecond);
