#include "Graphics_API/Image_BlockCompress.h"
#include <algorithm>
#include <cstdlib>

namespace {
// The colour block's end points are 5:6:5; the red and blue channels are the 5-bit ones whichever byte order the
// image uses, so only the green channel (bits 8-15) and alpha (bits 24-31) have fixed places.
int Quantize(int c, int bits) { return (c * ((1 << bits) - 1) + 127) / 255; }
int Expand(int q, int bits) { return bits == 5 ? (q << 3) | (q >> 2) : (q << 2) | (q >> 4); }

struct Block {
    uint32_t px[16];
    int count = 0;
};

void CodeColour(const Block& b, uint32_t* out) {
    int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
    for (int i = 0; i < b.count; ++i)
        for (int c = 0; c < 3; ++c) {
            int v = (int)(b.px[i] >> (c * 8)) & 255;
            lo[c] = std::min(lo[c], v);
            hi[c] = std::max(hi[c], v);
        }
    // The two end points, as the 5:6:5 values a stored block would hold.
    static const int kBits[3] = {5, 6, 5};
    int palette[4][3];
    for (int c = 0; c < 3; ++c) {
        palette[0][c] = Expand(Quantize(hi[c], kBits[c]), kBits[c]);
        palette[1][c] = Expand(Quantize(lo[c], kBits[c]), kBits[c]);
        palette[2][c] = (2 * palette[0][c] + palette[1][c] + 1) / 3;
        palette[3][c] = (palette[0][c] + 2 * palette[1][c] + 1) / 3;
    }
    for (int i = 0; i < b.count; ++i) {
        int best = 0, bestError = 1 << 30;
        for (int k = 0; k < 4; ++k) {
            int error = 0;
            for (int c = 0; c < 3; ++c) {
                int d = (int)((b.px[i] >> (c * 8)) & 255) - palette[k][c];
                error += d * d;
            }
            if (error < bestError) {
                bestError = error;
                best = k;
            }
        }
        out[i] = (uint32_t)palette[best][0] | (uint32_t)palette[best][1] << 8 | (uint32_t)palette[best][2] << 16;
    }
}

void CodeAlpha(const Block& b, uint32_t* out) {
    int lo = 255, hi = 0;
    for (int i = 0; i < b.count; ++i) {
        int a = (int)(b.px[i] >> 24);
        lo = std::min(lo, a);
        hi = std::max(hi, a);
    }
    // Eight steps from the highest to the lowest alpha of the block.
    int steps[8] = {hi, lo};
    for (int k = 1; k <= 6; ++k) steps[k + 1] = ((7 - k) * hi + k * lo) / 7;
    for (int i = 0; i < b.count; ++i) {
        int a = (int)(b.px[i] >> 24), best = hi;
        for (int s : steps)
            if (std::abs(s - a) < std::abs(best - a)) best = s;
        out[i] |= (uint32_t)best << 24;
    }
}
} // namespace

void Image_CompressDecompressDXT5(uint32_t* pixels, int width, int height) {
    if (!pixels || width <= 0 || height <= 0) return;
    for (int by = 0; by < height; by += 4)
        for (int bx = 0; bx < width; bx += 4) {
            Block b;
            int rows = std::min(4, height - by), cols = std::min(4, width - bx);
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < cols; ++x) b.px[b.count++] = pixels[(size_t)(by + y) * width + bx + x];
            uint32_t out[16];
            CodeColour(b, out);
            CodeAlpha(b, out);
            int i = 0;
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < cols; ++x) pixels[(size_t)(by + y) * width + bx + x] = out[i++];
        }
}
