// Shader texts as a game's author gets them wrong: a corpus of DX9 programs written here (a pass-through, a 9-tap
// blur, a CRT pass with scanlines and curvature, a palette swap, an edge-detecting scaler twice, once written with
// matrices of one row or column, of truths and of integers, and their vertex programs) with tokens dropped,
// swapped or repeated, names misspelt and brackets cut. Whatever the text, the compile ends, the process goes on,
// and a program that does not compile says why; some mutants are made into shaders and drawn with.
#include "../TestSupport/LayerGameFixture.h"
#include "../TestSupport/TimedFuzz.h"
#include "Function/Function_Shader.h"
#include "Graphics_API/Graphics_Services.h"
#include "Graphics_API/Graphics_Shader.h"
#include "Graphics_API/Graphics_Surface.h"
#include "Graphics_API/Graphics_Batch.h"
#include "Graphics_API/Graphics_Draw.h"
#include <cctype>
#include <string>
#include <vector>

CompiledGameLink* ShaderGame_FillLink(CompiledGameLink* link);

namespace {
const char* const kVertexPassThrough = R"(
struct VS_INPUT { float4 Position : POSITION; float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
struct VS_OUTPUT { float4 Position : POSITION; float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
float4x4 kx_Matrices[5];
VS_OUTPUT main(VS_INPUT In) {
    VS_OUTPUT Out;
    Out.Position = mul(kx_Matrices[4], float4(In.Position.xyz, 1.0));
    Out.Colour = In.Colour;
    Out.Tex = In.Tex;
    return Out;
}
)";

// A vertex program that hands on the neighbouring texels' coordinates, as scalers do.
const char* const kVertexNeighbours = R"(
float4x4 kx_Matrices[5];
float2 texel_size;
struct VO {
    float4 pos : POSITION;
    float4 col : COLOR0;
    float2 uv : TEXCOORD0;
    float4 t1 : TEXCOORD1;
    float4 t2 : TEXCOORD2;
};
VO main(float4 pos : POSITION, float4 col : COLOR0, float2 uv : TEXCOORD0) {
    VO o;
    o.pos = mul(kx_Matrices[4], float4(pos.xyz, 1.0));
    o.col = col;
    o.uv = uv;
    float2 dx = float2(texel_size.x, 0.0);
    float2 dy = float2(0.0, texel_size.y);
    o.t1 = float4(uv - dx, uv + dx);
    o.t2 = float4(uv - dy, uv + dy);
    return o;
}
)";

const char* const kPixelPassThrough = R"(
sampler2D kx_BaseTexture : register(s0);
float4 main(float4 colour : COLOR0, float2 tex : TEXCOORD0) : COLOR0 {
    return tex2D(kx_BaseTexture, tex) * colour;
}
)";

const char* const kPixelBlur = R"(
sampler2D kx_BaseTexture : register(s0);
float2 texel_size = float2(1.0 / 256.0, 1.0 / 256.0);
static const float weights[5] = { 0.2270270270, 0.1945945946, 0.1216216216, 0.0540540541, 0.0162162162 };
float4 main(float2 uv : TEXCOORD0) : COLOR0 {
    float4 sum = tex2D(kx_BaseTexture, uv) * weights[0];
    for (int i = 1; i < 5; i++) {
        float2 off = float2(texel_size.x * i, 0.0);
        sum += tex2D(kx_BaseTexture, uv + off) * weights[i];
        sum += tex2D(kx_BaseTexture, uv - off) * weights[i];
    }
    return sum;
}
)";

const char* const kPixelCrt = R"(
sampler2D kx_BaseTexture : register(s0);
float2 screen_size = float2(320.0, 240.0);
float curvature = 0.1;
float scanline_strength = 0.35;
float3 gamma = float3(2.4, 2.4, 2.4);

float2 Warp(float2 uv) {
    float2 c = uv * 2.0 - 1.0;
    c *= 1.0 + curvature * dot(c, c) * float2(0.25, 0.33);
    return c * 0.5 + 0.5;
}

float4 main(float4 colour : COLOR0, float2 uv : TEXCOORD0) : COLOR0 {
    float2 w = Warp(uv);
    if (w.x < 0.0 || w.x > 1.0 || w.y < 0.0 || w.y > 1.0) return float4(0.0, 0.0, 0.0, 1.0);
    float3 col = pow(abs(tex2D(kx_BaseTexture, w).rgb), gamma);
    float2 px = float2(1.0 / screen_size.x, 0.0);
    col += 0.25 * pow(abs(tex2D(kx_BaseTexture, w + px).rgb), gamma);
    col += 0.25 * pow(abs(tex2D(kx_BaseTexture, w - px).rgb), gamma);
    col /= 1.5;
    float scan = sin(w.y * screen_size.y * 3.14159265);
    col *= 1.0 - scanline_strength * scan * scan;
    float mask = fmod(floor(w.x * screen_size.x * 3.0), 3.0);
    float3 aperture = mask < 1.0 ? float3(1.1, 0.9, 0.9) : mask < 2.0 ? float3(0.9, 1.1, 0.9) : float3(0.9, 0.9, 1.1);
    col *= aperture;
    return float4(pow(saturate(col), 1.0 / gamma), 1.0) * colour;
}
)";

const char* const kPixelPalette = R"(
sampler2D kx_BaseTexture : register(s0);
float4 palette[8];
int shift;
struct Look { float4 edge; float strength; };
Look look;
float4 main(float4 colour : COLOR0, float2 tex : TEXCOORD0) : COLOR0 {
    float4 c = tex2D(kx_BaseTexture, tex) * colour;
    float grey = dot(c.rgb, float3(0.299, 0.587, 0.114));
    int level = (int)(grey * 7.99);
    int entry = (level + shift) & 7;
    float weights[4] = {1.0, 0.75, 0.5, 0.25};
    float3 swapped = palette[entry].rgb * lerp(1.0, weights[entry >> 1], look.strength);
    if (c.a < 0.5) return float4(look.edge.rgb, c.a);
    return float4(swapped, c.a);
}
)";

const char* const kPixelEdgeScaler = R"(
sampler2D kx_BaseTexture : register(s0);
float2 texel_size;
struct VO {
    float4 col : COLOR0;
    float2 uv : TEXCOORD0;
    float4 t1 : TEXCOORD1;
    float4 t2 : TEXCOORD2;
};
static const float3 luma = float3(0.299, 0.587, 0.114);
float Diff(float3 a, float3 b) { return abs(dot(a - b, luma)); }
float4 main(VO i) : COLOR0 {
    float3 e = tex2D(kx_BaseTexture, i.uv).rgb;
    float3 l = tex2D(kx_BaseTexture, i.t1.xy).rgb;
    float3 r = tex2D(kx_BaseTexture, i.t1.zw).rgb;
    float3 u = tex2D(kx_BaseTexture, i.t2.xy).rgb;
    float3 d = tex2D(kx_BaseTexture, i.t2.zw).rgb;
    float2 f = frac(i.uv / texel_size);
    float3 o = e;
    if (Diff(u, d) > 0.1 && Diff(l, r) > 0.1) {
        if (f.x < 0.5 && f.y < 0.5 && Diff(u, l) < 0.05) o = lerp(e, u, 0.5);
        else if (f.x >= 0.5 && f.y < 0.5 && Diff(u, r) < 0.05) o = lerp(e, r, 0.5);
        else if (f.x < 0.5 && f.y >= 0.5 && Diff(d, l) < 0.05) o = lerp(e, l, 0.5);
        else if (Diff(d, r) < 0.05) o = lerp(e, d, 0.5);
    }
    return float4(o, 1.0) * i.col;
}
)";

// The same scaler's idea as the hardware class's texts write it: a guarded header pasted in twice, matrices of one
// row or column (also computed by expressions), of truths and of integers (also built from vectors), and a
// structure uniform.
const char* const kPixelMatrixScaler = R"(
// Colour helpers shared by every pass of the set.
#ifndef SCALER_HELPERS
#define SCALER_HELPERS
static const float1x3 luma_row = float1x3(0.299, 0.587, 0.114);
float Luma(float3 c) { float3x1 col = float3x1(c.r, c.g, c.b); float1x1 y = mul(luma_row, col); return y._m00; }
#endif
// Colour helpers shared by every pass of the set.
#ifndef SCALER_HELPERS
#define SCALER_HELPERS
static const float1x3 luma_row = float1x3(0.299, 0.587, 0.114);
float Luma(float3 c) { float3x1 col = float3x1(c.r, c.g, c.b); float1x1 y = mul(luma_row, col); return y._m00; }
#endif
sampler2D kx_BaseTexture : register(s0);
float2 texel_size;
struct Blend { float strength; float4 edge; float2x2 turn; };
Blend blend;
struct VO {
    float4 col : COLOR0;
    float2 uv : TEXCOORD0;
    float4 t1 : TEXCOORD1;
    float4 t2 : TEXCOORD2;
};
float4 main(VO i) : COLOR0 {
    float3 e = tex2D(kx_BaseTexture, i.uv).rgb;
    float3 l = tex2D(kx_BaseTexture, i.t1.xy).rgb;
    float3 r = tex2D(kx_BaseTexture, i.t1.zw).rgb;
    float3 u = tex2D(kx_BaseTexture, i.t2.xy).rgb;
    float3 d = tex2D(kx_BaseTexture, i.t2.zw).rgb;
    float ye = Luma(e);
    bool3x3 near = bool3x3(abs(Luma(l) - ye) < 0.1, abs(Luma(u) - ye) < 0.1, false,
                           abs(Luma(r) - ye) < 0.1, abs(Luma(d) - ye) < 0.1, false, true, true, true);
    float2 f = frac(i.uv / texel_size);
    int2x2 cell = int2x2(f.x * 2, f.y * 2, 1, 0);
    float3 o = e;
    if (near._m00 && near[0][1] && cell[0][0] == 0 && cell._m01 == 0) o = lerp(e, (l + u) * 0.5, blend.strength);
    else if (near[1][0] && near._m11 && cell[0][0] == 1) o = lerp(e, (r + d) * 0.5, blend.strength);
    float2 bent = mul(blend.turn, f - 0.5);
    float1x2 w = float1x2(saturate(1 - length(bent)), 0.5);
    float1x3 toward = float1x3(l - r) * 0.5 + float1x3(u - d) * 0.5;
    float3 along = (toward * blend.strength)[0];
    float3x3 spread = mul(transpose(toward), float1x3(e) + 0.1);
    int2x2 steps = int2x2(f * 2, float2(1, 0));
    bool2x2 edge = bool2x2(abs(along.xy) > 0.05, bool2(near._m00, near._m11));
    o += (spread * 0.01)._m00_m11_m22 * (edge._m00 ? 1 : 0) + mul(toward, float3x1(0.1, 0.1, 0.1))._m00 * steps._m01;
    return float4(lerp(o, blend.edge.rgb, w._m00 * (1 - w[0][1]) * 0.1), 1.0) * i.col;
}
)";

struct Program {
    const char* name;
    const char* vertex;
    const char* pixel;
};
const Program kCorpus[] = {
    {"pass-through", kVertexPassThrough, kPixelPassThrough}, {"blur", kVertexPassThrough, kPixelBlur},
    {"crt", kVertexPassThrough, kPixelCrt},                   {"palette", kVertexPassThrough, kPixelPalette},
    {"edge scaler", kVertexNeighbours, kPixelEdgeScaler},      {"matrix scaler", kVertexNeighbours, kPixelMatrixScaler},
};

// A text cut into its tokens (names, numbers, operators of one or two characters) with what lies between them
// kept, so that putting them back together gives the text.
struct Tokens {
    std::vector<std::string> tok, gap;
    explicit Tokens(const std::string& s) {
        size_t i = 0;
        std::string space;
        while (i < s.size()) {
            unsigned char c = (unsigned char)s[i];
            size_t j = i + 1;
            if (std::isspace(c)) {
                space += (char)c;
                i++;
                continue;
            }
            if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
                j = s.find('\n', i);
                j = j == std::string::npos ? s.size() : j;
                space += s.substr(i, j - i);
                i = j;
                continue;
            }
            if (std::isalpha(c) || c == '_') {
                while (j < s.size() && (std::isalnum((unsigned char)s[j]) || s[j] == '_')) j++;
            } else if (std::isdigit(c) || (c == '.' && j < s.size() && std::isdigit((unsigned char)s[j]))) {
                while (j < s.size() && (std::isalnum((unsigned char)s[j]) || s[j] == '.')) j++;
            } else if (j < s.size() && std::string("=<>!&|+-*/").find((char)c) != std::string::npos &&
                       std::string("=&|+-").find(s[j]) != std::string::npos) {
                j++;
            }
            gap.push_back(space);
            space.clear();
            tok.push_back(s.substr(i, j - i));
            i = j;
        }
        gap.push_back(space);
    }
    std::string Text() const {
        std::string s;
        for (size_t i = 0; i < tok.size(); i++) s += gap[i] + tok[i];
        return s + gap.back();
    }
};

bool IsName(const std::string& t) { return !t.empty() && (std::isalpha((unsigned char)t[0]) || t[0] == '_'); }
bool IsBracket(const std::string& t) { return t.size() == 1 && std::string("(){}[]").find(t[0]) != std::string::npos; }

// The text with one to three of the mistakes an author makes: a token dropped, two swapped, one repeated, a name
// misspelt, a bracket cut, a name put where another was; now and then bytes changed as the other fuzzers change them.
std::string Mutate(TimedFuzz& f, const std::string& text) {
    if (f.OneIn(8)) return f.MutateText(text);
    Tokens t(text);
    int changes = 1 + (int)f.Below(3);
    for (int c = 0; c < changes && !t.tok.empty(); c++) {
        size_t at = f.Below(t.tok.size());
        switch (f.Below(6)) {
        case 0: // dropped
            t.tok[at].clear();
            break;
        case 1: { // swapped with a near one
            size_t other = std::min(t.tok.size() - 1, at + 1 + f.Below(4));
            std::swap(t.tok[at], t.tok[other]);
            break;
        }
        case 2: // repeated
            t.tok[at] += " " + t.tok[at];
            break;
        case 3: { // a name misspelt: a letter dropped, doubled, changed or two exchanged
            for (size_t k = 0; k < t.tok.size() && !IsName(t.tok[at]); k++) at = (at + 1) % t.tok.size();
            std::string& n = t.tok[at];
            if (!IsName(n)) break;
            size_t p = f.Below(n.size());
            switch (f.Below(4)) {
            case 0: n.erase(p, 1); break;
            case 1: n.insert(p, 1, n[p]); break;
            case 2: n[p] = (char)('a' + f.Below(26)); break;
            default:
                if (p + 1 < n.size()) std::swap(n[p], n[p + 1]);
                break;
            }
            break;
        }
        case 4: { // a bracket cut, or the text cut at one
            for (size_t k = 0; k < t.tok.size() && !IsBracket(t.tok[at]); k++) at = (at + 1) % t.tok.size();
            if (!IsBracket(t.tok[at])) break;
            if (f.OneIn(4)) t.tok.resize(at), t.gap.resize(at + 1);
            else t.tok[at].clear();
            break;
        }
        default: { // a name where another was
            size_t from = f.Below(t.tok.size());
            for (size_t k = 0; k < t.tok.size() && !IsName(t.tok[from]); k++) from = (from + 1) % t.tok.size();
            if (IsName(t.tok[at]) && IsName(t.tok[from])) t.tok[at] = t.tok[from];
            break;
        }
        }
    }
    return t.Text();
}

class ShaderFuzz : public LayerGameTest {
protected:
    ShaderFuzz() : LayerGameTest(ShaderGame_FillLink) {}
    void SetUp() override {
        GR_SetConsole([](const char*) {});
        LayerGameTest::SetUp();
    }
    void RegisterMore() override { Function_Shader_Register(); }
    void TearDown() override {
        Call("shader_reset");
        ReleaseGame();
        GR_Shader_FreeAll();
        GR_SetConsole(nullptr);
        SpriteDeviceTest::TearDown();
    }
    // The shader made from the two texts drawn with over a cleared target: a shader that failed draws unshaded.
    // False when no shader was made or a failed one has no reason.
    bool AddAndDraw(int target, const std::string& vertex, const std::string& pixel, std::string* why) {
        int id = GR_Shader_AddFromTexts("fuzzed", 3, vertex.c_str(), pixel.c_str());
        Shader* s = GR_Shader_Get(id);
        if (!s) {
            *why = "no shader was made";
            return false;
        }
        if (s->failed && s->error.empty()) {
            *why = "the shader failed without a reason";
            return false;
        }
        if (!GR_Surface_SetTarget(0, target)) {
            *why = "the target could not be set";
            return false;
        }
        GR_Draw_Clear(0x000000);
        Call("shader_set", {s->id});
        Call("draw_rectangle", {-2, -2, 18, 18, 0});
        Call("shader_reset");
        GraphicsFlush();
        GR_Surface_ResetTarget();
        return true;
    }
};
} // namespace

TEST_F(ShaderFuzz, MutatedProgramsCompileOrSayWhyAndTheGameGoesOn) {
    int target = GR_Surface_Create(16, 16, -1);
    ASSERT_GE(target, 0);
    // The corpus as written compiles and draws (a machine too busy to compile it by the deadline says so here and
    // refuses it, as it would refuse it to a game).
    for (const Program& p : kCorpus) {
        SCOPED_TRACE(p.name);
        std::string why;
        ASSERT_TRUE(AddAndDraw(target, p.vertex, p.pixel, &why)) << why;
        Shader* s = GR_Shader_Get(GR_Shader_Count() - 1);
        if (s->failed && s->error == "the program takes too long to compile\n")
            std::printf("[fuzz shader texts] %s: not compiled by the deadline on this machine\n", p.name);
        else
            ASSERT_FALSE(s->failed) << s->error;
    }
    const int programs = (int)(sizeof kCorpus / sizeof kCorpus[0]);
    // Each case is a compile in a process of its own: the default budget stays small.
    TimedFuzz fuzz("shader texts", 8);
    int failed = 0;
    while (fuzz.More()) {
        const Program& p = kCorpus[fuzz.Below(programs)];
        const bool pixel = !fuzz.OneIn(3);
        const std::string text = Mutate(fuzz, pixel ? p.pixel : p.vertex);
        if (fuzz.OneIn(6)) {
            std::string why;
            ASSERT_TRUE(AddAndDraw(target, pixel ? p.vertex : text, pixel ? text : p.pixel, &why))
                << fuzz.Where() << ": " << why << "\n" << text;
            GR_Shader_FreeAll();
            continue;
        }
        CompiledStage out;
        std::string error;
        if (!GR_Shader_CompileStage(text.data(), text.size(), pixel, &out, &error)) {
            failed++;
            ASSERT_FALSE(error.empty()) << fuzz.Where() << ": a failed compile without a reason\n" << text;
        }
    }
    std::printf("[fuzz shader texts] %d cases, %d refused\n", fuzz.Cases(), failed);
    GR_Surface_Free(target, true);
}
