// The runtime's two start-up splash images, drawn here and written as a C++ include: a 1024 x 1024 palette PNG of
// the kiln mark alone and the 1920 x 1080 RGB splash screen (the mark over a dark, warm gradient with the name
// under it).
#include "Build.h"
#include "Glyph_Baker.h"
#include <algorithm>
#include <cmath>
#include <png.h>

namespace {
struct Rgba {
    float r, g, b, a;
};

Rgba Mix(Rgba x, Rgba y, float t) {
    return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t};
}

// Source-over of a straight-alpha colour onto another.
Rgba Over(Rgba dst, Rgba src) {
    float a = src.a + dst.a * (1 - src.a);
    if (a <= 0) return {0, 0, 0, 0};
    auto c = [&](float s, float d) { return (s * src.a + d * dst.a * (1 - src.a)) / a; };
    return {c(src.r, dst.r), c(src.g, dst.g), c(src.b, dst.b), a};
}

Rgba Hex(uint32_t rgb) {
    return {(float)(rgb >> 16 & 0xFF) / 255, (float)(rgb >> 8 & 0xFF) / 255, (float)(rgb & 0xFF) / 255, 1};
}

// An arch: a rectangle from `top` to `bottom`, `half` wide each side of x 0, crowned by a half disc at `top`.
bool InArch(float x, float y, float half, float top, float bottom) {
    if (y > bottom || std::fabs(x) > half) return false;
    if (y >= top) return true;
    float dy = top - y;
    return x * x + dy * dy <= half * half;
}

// The mark at (x, y) in units of its side (0 at the centre, y down): the kiln's body, its glowing mouth, its base.
Rgba MarkAt(float x, float y) {
    static const Rgba body = Hex(0xD2642A), base = Hex(0x8C3F1C), glowLow = Hex(0xFFD27A), glowHigh = Hex(0xFF8A2A);
    if (InArch(x, y, 0.15f, 0.12f, 0.36f)) return Mix(glowHigh, glowLow, std::clamp((y + 0.03f) / 0.39f, 0.0f, 1.0f));
    if (InArch(x, y, 0.33f, -0.05f, 0.36f)) return body;
    if (y > 0.36f && y <= 0.43f && std::fabs(x) <= 0.42f) return base;
    return {0, 0, 0, 0};
}

// The mark over a square of `side` pixels whose centre is (cx, cy), 4 x 4 samples a pixel; straight alpha.
Rgba MarkPixel(int px, int py, float cx, float cy, float side) {
    Rgba sum{0, 0, 0, 0};
    for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx) {
            Rgba m = MarkAt(((float)px + (sx + 0.5f) / 4 - cx) / side, ((float)py + (sy + 0.5f) / 4 - cy) / side);
            sum = {sum.r + m.r * m.a, sum.g + m.g * m.a, sum.b + m.b * m.a, sum.a + m.a};
        }
    if (sum.a <= 0) return {0, 0, 0, 0};
    return {sum.r / sum.a, sum.g / sum.a, sum.b / sum.a, sum.a / 16};
}

uint8_t Byte(float v) { return (uint8_t)std::lround(std::clamp(v, 0.0f, 1.0f) * 255); }

// The mark alone on a clear 1024 x 1024 square, as a palette image: clear, the mark's three flat colours at 16
// coverage levels for the edges, and 64 steps of the mouth's glow.
std::vector<uint8_t> MarkImage() {
    const int side = 1024;
    std::vector<Rgba> palette{{0, 0, 0, 0}};
    for (uint32_t flat : {0xD2642Au, 0x8C3F1Cu})
        for (int k = 1; k <= 16; ++k) palette.push_back({Hex(flat).r, Hex(flat).g, Hex(flat).b, (float)k / 16});
    for (int k = 0; k < 64; ++k) palette.push_back(Mix(Hex(0xFF8A2A), Hex(0xFFD27A), (float)k / 63));
    std::vector<uint8_t> indices((size_t)side * side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            Rgba c = MarkPixel(x, y, side / 2.0f, side / 2.0f, (float)side);
            size_t best = 0;
            float bestDistance = 1e9f;
            for (size_t i = 0; i < palette.size(); ++i) {
                const Rgba& p = palette[i];
                float d = (p.a - c.a) * (p.a - c.a) * 4 +
                          c.a * ((p.r - c.r) * (p.r - c.r) + (p.g - c.g) * (p.g - c.g) + (p.b - c.b) * (p.b - c.b));
                if (d < bestDistance) bestDistance = d, best = i;
            }
            indices[(size_t)y * side + x] = (uint8_t)best;
        }
    std::vector<uint8_t> map;
    for (const Rgba& p : palette) map.insert(map.end(), {Byte(p.r), Byte(p.g), Byte(p.b), Byte(p.a)});
    return EncodePngImage(side, side, PNG_FORMAT_RGBA_COLORMAP, indices.data(), map.data(),
                          (uint32_t)palette.size(), "a splash image");
}

// The 1920 x 1080 splash screen: a dark gradient warmed by a glow behind the mark, the mark, the name under it.
std::vector<uint8_t> ScreenImage(const std::vector<uint8_t>& face) {
    const int W = 1920, H = 1080;
    const float markSide = 560, markX = W / 2.0f, markY = 440;
    BakeOptions o;
    o.pixels = 112;
    o.first = 32;
    o.last = 127;
    BakedSheet sheet = BakeGlyphs(face, o, "--splash-images");
    const std::string name = "Kilnworks";
    auto glyphOf = [&](char ch) -> const BakedGlyph* {
        for (const BakedGlyph& g : sheet.glyphs)
            if (g.ch == (uint16_t)(unsigned char)ch) return &g;
        return nullptr;
    };
    int textWidth = 0;
    for (char ch : name)
        if (const BakedGlyph* g = glyphOf(ch)) textWidth += g->advance;
    const int textX = (W - textWidth) / 2, textY = 760;
    std::vector<float> text((size_t)W * H, 0);
    int pen = textX;
    for (char ch : name) {
        const BakedGlyph* g = glyphOf(ch);
        if (!g) continue;
        for (int y = 0; y < g->height; ++y)
            for (int x = 0; x < g->width; ++x) {
                int tx = pen + g->offset + x, ty = textY + y;
                if (tx >= 0 && tx < W && ty >= 0 && ty < H)
                    text[(size_t)ty * W + tx] = sheet.alpha[(size_t)(g->y + y) * sheet.width + g->x + x] / 255.0f;
            }
        pen += g->advance;
    }
    const Rgba top = Hex(0x14171F), bottom = Hex(0x2B1D16), glow = Hex(0xFF8A2A), ink = Hex(0xEFE4D6);
    std::vector<uint8_t> rgb((size_t)W * H * 3);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            Rgba c = Mix(top, bottom, (float)y / (H - 1));
            float dx = (x - markX) / 700, dy = (y - markY) / 520;
            float warmth = std::max(0.0f, 1 - std::sqrt(dx * dx + dy * dy));
            c = Over(c, {glow.r, glow.g, glow.b, 0.22f * warmth * warmth});
            if (std::fabs(x - markX) < markSide / 2 + 2 && std::fabs(y - markY) < markSide / 2 + 2)
                c = Over(c, MarkPixel(x, y, markX, markY, markSide));
            float t = text[(size_t)y * W + x];
            if (t > 0) c = Over(c, {ink.r, ink.g, ink.b, t});
            uint8_t* p = &rgb[((size_t)y * W + x) * 3];
            p[0] = Byte(c.r), p[1] = Byte(c.g), p[2] = Byte(c.b);
        }
    return EncodePngImage(W, H, PNG_FORMAT_RGB, rgb.data(), nullptr, 0, "a splash image");
}

void AppendArray(std::string* text, const char* name, const std::vector<uint8_t>& bytes) {
    *text += std::string("static const uint8_t ") + name + "[] = {";
    for (size_t i = 0; i < bytes.size(); ++i) *text += (i % 24 == 0 ? "\n    " : "") + std::to_string(bytes[i]) + ",";
    *text += "\n};\n";
}
} // namespace

void WriteSplashImages(const std::string& face, const std::string& out) {
    std::string text = "// Generated by kxform --splash-images; changes here are overwritten.\n"
                       "// The kiln mark, 1024 x 1024, as a palette PNG.\n";
    AppendArray(&text, "kSplashMark", MarkImage());
    text += "// The splash screen, 1920 x 1080, as an RGB PNG.\n";
    AppendArray(&text, "kSplashScreen", ScreenImage(ReadWholeFile(face, "--splash-images")));
    if (!WriteFileAtomically(out, text.data(), text.size())) throw BuildError("cannot write " + out);
}
