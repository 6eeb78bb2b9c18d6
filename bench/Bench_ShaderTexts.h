// The shader texts the shader benchmarks draw with (the device's machine-code tests run them too): a pass-through,
// a palette swap, an edge from derivatives, and post-process passes as games ship them, written here.
#pragma once

namespace bench_shaders {
inline const char* const kVertex = R"(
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

inline const char* const kPixel = R"(
sampler2D kx_BaseTexture : register(s0);
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
float4 main(PS_INPUT In) : COLOR0 { return tex2D(kx_BaseTexture, In.Tex) * In.Colour; }
)";

// A palette swap: the texel's red channel picks one of sixteen colours of a uniform array.
inline const char* const kPalette = R"(
sampler2D kx_BaseTexture : register(s0);
float4 palette[16];
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
float4 main(PS_INPUT In) : COLOR0 {
    float4 c = tex2D(kx_BaseTexture, In.Tex);
    int entry = (int)(c.r * 15.99);
    return float4(palette[entry].rgb, c.a) * In.Colour;
}
)";

// An edge from derivatives: where the texel's alpha changes between neighbouring pixels the colour turns yellow.
inline const char* const kDeriv = R"(
sampler2D kx_BaseTexture : register(s0);
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
float4 main(PS_INPUT In) : COLOR0 {
    float4 c = tex2D(kx_BaseTexture, In.Tex);
    float e = saturate(fwidth(c.a) * 4.0);
    return lerp(c, float4(1, 1, 0, 1), e) * In.Colour;
}
)";

// A CRT look: the picture bent as on a curved tube, each output pixel made from the two source rows about it
// (three texels each, weighted by their distance across), bright scanlines that widen with the colour, an
// aperture mask of red, green and blue stripes, the tube's gamma out and in, and dark corners.
inline const char* const kCRT = R"(
sampler2D kx_BaseTexture : register(s0);
float2 source_size;  // texels of the picture
float4 source_rect;  // where the picture is in the texture: left, top, width, height (texture coordinates)
float curvature;     // how far the tube bends
float mask_strength; // how dark the stripes of the aperture mask are
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; float2 Screen : VPOS; };

float3 from_tube(float3 c) { return pow(max(c, 0.0001), 2.4); }
float3 to_screen(float3 c) { return pow(max(c, 0.0), 1.0 / 2.2); }

// The beam's brightness at distance d (in rows) from a scanline's centre, for a colour c: a bright beam is wider.
float3 beam(float d, float3 c) {
    float3 width = 0.3 + 0.1 * pow(c, 3.0);
    float3 x = d / width;
    return 1.4 * exp(-x * x) / (0.6 + 0.2 * width);
}

float3 row_at(float2 at, float dx) {
    float3 left = from_tube(tex2D(kx_BaseTexture, at - float2(1.0 / source_size.x, 0.0)).rgb);
    float3 mid = from_tube(tex2D(kx_BaseTexture, at).rgb);
    float3 right = from_tube(tex2D(kx_BaseTexture, at + float2(1.0 / source_size.x, 0.0)).rgb);
    float wl = exp(-2.0 * (dx + 1.0) * (dx + 1.0));
    float wm = exp(-2.0 * dx * dx);
    float wr = exp(-2.0 * (dx - 1.0) * (dx - 1.0));
    return (left * wl + mid * wm + right * wr) / (wl + wm + wr);
}

float4 main(PS_INPUT In) : COLOR0 {
    // Where on the tube: the picture's own place from -1 to 1, bent outwards.
    float2 q = (In.Tex - source_rect.xy) / source_rect.zw * 2.0 - 1.0;
    float2 bent = q * (1.0 + curvature * dot(q, q) * q.yx * q.yx);
    float2 uv = source_rect.xy + (bent * 0.5 + 0.5) * source_rect.zw;
    float2 inside = step(abs(bent), float2(1.0, 1.0));

    float2 pos = uv * source_size - 0.5;
    float2 cell = floor(pos);
    float2 f = pos - cell;
    float2 top = (cell + 0.5) / source_size;
    float2 below = top + float2(0.0, 1.0 / source_size.y);
    float3 upper = row_at(top, f.x);
    float3 lower = row_at(below, f.x);
    float3 colour = upper * beam(f.y, upper) + lower * beam(1.0 - f.y, lower);

    // The aperture mask: stripes of red, green and blue across the output's columns.
    float column = fmod(floor(In.Screen.x), 3.0);
    float3 mask = float3(1.0 - mask_strength, 1.0 - mask_strength, 1.0 - mask_strength);
    mask.r = column < 0.5 ? 1.0 : mask.r;
    mask.g = column >= 0.5 && column < 1.5 ? 1.0 : mask.g;
    mask.b = column >= 1.5 ? 1.0 : mask.b;
    colour *= mask;

    // Dark corners, and nothing outside the bent picture.
    float2 edge = saturate((1.0 - abs(bent)) * 24.0);
    float vignette = edge.x * edge.y * inside.x * inside.y;
    return float4(to_screen(colour) * vignette, 1.0) * In.Colour;
}
)";

// An edge-directed 2x scaler: each source texel becomes four output pixels. The texel's 3 x 3 neighbourhood gives
// the direction of the edge through it (from the differences of brightness across it); each output pixel takes the
// neighbours towards its corner of the texel, blended in along the edge and not across it, so that stairs become
// slopes and flat areas stay as they are.
inline const char* const kEdgeScaler = R"(
sampler2D kx_BaseTexture : register(s0);
float2 source_size;
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };

float luma(float3 c) { return dot(c, float3(0.299, 0.587, 0.114)); }

float4 main(PS_INPUT In) : COLOR0 {
    float2 texel = 1.0 / source_size;
    float2 pos = In.Tex * source_size;
    float2 centre = (floor(pos) + 0.5) * texel;
    float2 corner = sign(frac(pos) - 0.5); // which quarter of the texel: -1 or 1 across and down

    float4 a = tex2D(kx_BaseTexture, centre + float2(-texel.x, -texel.y));
    float4 b = tex2D(kx_BaseTexture, centre + float2(0.0, -texel.y));
    float4 c = tex2D(kx_BaseTexture, centre + float2(texel.x, -texel.y));
    float4 d = tex2D(kx_BaseTexture, centre + float2(-texel.x, 0.0));
    float4 e = tex2D(kx_BaseTexture, centre);
    float4 f = tex2D(kx_BaseTexture, centre + float2(texel.x, 0.0));
    float4 g = tex2D(kx_BaseTexture, centre + float2(-texel.x, texel.y));
    float4 h = tex2D(kx_BaseTexture, centre + float2(0.0, texel.y));
    float4 i = tex2D(kx_BaseTexture, centre + float2(texel.x, texel.y));

    float la = luma(a.rgb), lb = luma(b.rgb), lc = luma(c.rgb);
    float ld = luma(d.rgb), le = luma(e.rgb), lf = luma(f.rgb);
    float lg = luma(g.rgb), lh = luma(h.rgb), li = luma(i.rgb);

    // Brightness gradient across the neighbourhood, and the two diagonals' contrasts.
    float gx = (lc + 2.0 * lf + li) - (la + 2.0 * ld + lg);
    float gy = (lg + 2.0 * lh + li) - (la + 2.0 * lb + lc);
    float strength = sqrt(gx * gx + gy * gy);
    float diag1 = abs(la - le) + abs(le - li);
    float diag2 = abs(lc - le) + abs(le - lg);

    // The neighbours towards this pixel's corner: across, down and diagonal.
    float4 across = corner.x > 0.0 ? f : d;
    float4 down = corner.y > 0.0 ? h : b;
    float4 diagonal = corner.y > 0.0 ? (corner.x > 0.0 ? i : g) : (corner.x > 0.0 ? c : a);
    float lacross = luma(across.rgb), ldown = luma(down.rgb), ldiag = luma(diagonal.rgb);

    // A corner is cut where the neighbours across and down match each other but not this texel, and the edge
    // runs along the diagonal that does not pass through the corner.
    float match = saturate(1.0 - 6.0 * abs(lacross - ldown));
    float differs = saturate(6.0 * (min(abs(le - lacross), abs(le - ldown)) - 0.04));
    float along = corner.x * corner.y > 0.0 ? diag2 - diag1 : diag1 - diag2;
    float cut = match * differs * saturate(0.5 + 4.0 * along);
    float4 slope = (across + down) * 0.5;
    float4 colour = lerp(e, slope, cut * 0.75);

    // Elsewhere on a strong edge, a little of the neighbours along the edge (not across it).
    float2 dir = strength > 0.001 ? float2(-gy, gx) / strength : float2(0.0, 0.0);
    float4 side = abs(dir.x) > abs(dir.y) ? (across + e) * 0.5 : (down + e) * 0.5;
    float soften = saturate(strength * 2.0) * (1.0 - cut) * 0.25;
    colour = lerp(colour, side, soften * saturate(1.0 - abs(ldiag - le) * 4.0));
    return colour * In.Colour;
}
)";

// One pass of a separable Gaussian blur: nine taps along the direction given (the other pass runs across), read
// with the texture's filtering on.
inline const char* const kBlur9 = R"(
sampler2D kx_BaseTexture : register(s0);
float2 blur_step; // one texel along the blur's direction, in texture coordinates
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
static const float weights[5] = { 0.2270270270, 0.1945945946, 0.1216216216, 0.0540540541, 0.0162162162 };

float4 main(PS_INPUT In) : COLOR0 {
    float4 sum = tex2D(kx_BaseTexture, In.Tex) * weights[0];
    [unroll] for (int k = 1; k < 5; k++) {
        sum += tex2D(kx_BaseTexture, In.Tex + blur_step * k) * weights[k];
        sum += tex2D(kx_BaseTexture, In.Tex - blur_step * k) * weights[k];
    }
    return sum * In.Colour;
}
)";
// A 9 x 9 neighbourhood read in two nested loops, their reach a uniform (4 here; the compiler cannot unroll them):
// each texel weighted by its distance from the centre, as a soft blur or a glow's spread reads it.
inline const char* const kLoop9x9 = R"(
sampler2D kx_BaseTexture : register(s0);
float2 source_size;
int radius;
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };

float4 main(PS_INPUT In) : COLOR0 {
    float2 texel = 1.0 / source_size;
    float4 sum = float4(0.0, 0.0, 0.0, 0.0);
    float total = 0.0;
    for (int y = -radius; y <= radius; y++) {
        for (int x = -radius; x <= radius; x++) {
            float w = 1.0 / (1.0 + 0.25 * (x * x + y * y));
            sum += tex2D(kx_BaseTexture, In.Tex + float2(x, y) * texel) * w;
            total += w;
        }
    }
    return sum / max(total, 1.0e-4) * In.Colour;
}
)";

// Adaptive sharpening in one program of two passes' work (well over 2,500 operations, no loops): first the strength of the edge at each texel of the 5 x 5 neighbourhood (each from its own 3 x 3
// neighbourhood), then each neighbour's pull on the centre weighted by how alike it is and how strong the edges
// about it are, the sharpened value brought back with a soft limit so that edges do not ring.
inline const char* const kLargeSharpen = R"(
sampler2D kx_BaseTexture : register(s0);
float2 source_size;
float sharpness;
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };

float3 at(float2 tex, float2 texel, float x, float y) {
    return saturate(tex2D(kx_BaseTexture, tex + float2(x, y) * texel).rgb);
}
float luma(float3 c) { return sqrt(dot(c * c, float3(0.2126, 0.7152, 0.0722)) + 1.0e-6); }

// The strength of the edge at (x, y): how far the texel is from the blur of its 3 x 3 neighbourhood, limited softly.
float edge(float2 tex, float2 texel, float x, float y) {
    float3 c = at(tex, texel, x, y);
    float3 sides = at(tex, texel, x - 1.0, y) + at(tex, texel, x + 1.0, y) + at(tex, texel, x, y - 1.0) + at(tex, texel, x, y + 1.0);
    float3 corners = at(tex, texel, x - 1.0, y - 1.0) + at(tex, texel, x + 1.0, y - 1.0) +
                     at(tex, texel, x - 1.0, y + 1.0) + at(tex, texel, x + 1.0, y + 1.0);
    float3 blur = (4.0 * c + 2.0 * sides + corners) / 16.0;
    float3 d = abs(c - blur);
    d = d * (1.0 + 0.5 * d / (d + 0.02));
    float e = 1.2 * sqrt(dot(d * d, float3(1.0, 1.0, 1.0)) + 1.0e-6);
    return e / (e + 0.05) * (1.0 - 0.25 * saturate(luma(c) - 0.5));
}

float soft_limit(float v, float limit) {
    return limit * (v / limit) / pow(1.0 + pow(abs(v / limit), 3.0), 1.0 / 3.0);
}

float4 main(PS_INPUT In) : COLOR0 {
    float2 texel = 1.0 / source_size;
    float3 centre = at(In.Tex, texel, 0.0, 0.0);
    float lc = luma(centre);
    float ec = edge(In.Tex, texel, 0.0, 0.0);
    float pull = 0.0, weights = 0.0, lmax = lc, lmin = lc;
    // Each neighbour of the 5 x 5 neighbourhood, written out.
#define NEIGHBOUR(x, y) { \
        float3 n = at(In.Tex, texel, x, y); \
        float ln = luma(n); \
        float en = edge(In.Tex, texel, x, y); \
        float alike = exp(-abs(ln - lc) * 6.0); \
        float w = alike * (0.5 + 0.5 * saturate(1.0 - abs(en - ec) * 2.0)) / (1.0 + 0.35 * (x * x + y * y)); \
        pull += (lc - ln) * w; \
        weights += w; \
        lmax = max(lmax, ln); \
        lmin = min(lmin, ln); }
    NEIGHBOUR(-2.0, -2.0) NEIGHBOUR(-1.0, -2.0) NEIGHBOUR(0.0, -2.0) NEIGHBOUR(1.0, -2.0) NEIGHBOUR(2.0, -2.0)
    NEIGHBOUR(-2.0, -1.0) NEIGHBOUR(-1.0, -1.0) NEIGHBOUR(0.0, -1.0) NEIGHBOUR(1.0, -1.0) NEIGHBOUR(2.0, -1.0)
    NEIGHBOUR(-2.0, 0.0) NEIGHBOUR(-1.0, 0.0) NEIGHBOUR(1.0, 0.0) NEIGHBOUR(2.0, 0.0)
    NEIGHBOUR(-2.0, 1.0) NEIGHBOUR(-1.0, 1.0) NEIGHBOUR(0.0, 1.0) NEIGHBOUR(1.0, 1.0) NEIGHBOUR(2.0, 1.0)
    NEIGHBOUR(-2.0, 2.0) NEIGHBOUR(-1.0, 2.0) NEIGHBOUR(0.0, 2.0) NEIGHBOUR(1.0, 2.0) NEIGHBOUR(2.0, 2.0)
    float amount = sharpness * (0.3 + 0.7 * saturate(ec * 1.5));
    float delta = pull / max(weights, 1.0e-4) * amount * 4.0;
    float room = delta > 0.0 ? lmax - lc : lc - lmin;
    delta = soft_limit(delta, max(room, 0.004) + 0.01);
    float3 sharp = saturate(centre * ((lc + delta) / lc));
    return float4(sharp, 1.0) * In.Colour;
}
)";
} // namespace bench_shaders
