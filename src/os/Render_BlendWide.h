// The blend of source over the target (d + (s - d) * a / 255 per channel) on sixteen (or eight) pixels at a time,
// shared by the rasteriser's span kernel and the shader runs that blend their colours into the target as they pack
// them.
#pragma once
#include <cstdint>
#include <immintrin.h>

namespace rdev {

// Computed as d * 255 + (s - d) * a in 16-bit lanes: the intermediate products wrap, the true sum lies in
// 0..65025, so the wrapped sum is exact. Channels are split into even bytes (blue, red) and odd bytes (green,
// alpha) so that no unpacking is needed. The pixels of mask m are read and written; wholly opaque or wholly clear
// sources are taken as they stand (what the arithmetic gives them).
__attribute__((target("avx512f,avx512bw"))) inline void BlendOver16(uint32_t* dst, __m512i s, __mmask16 m) {
    const __m512i amask = _mm512_set1_epi32((int)0xFF000000);
    const __m512i sa = _mm512_and_si512(s, amask);
    if (_mm512_mask_cmpeq_epi32_mask(m, sa, amask) == m) {
        _mm512_mask_storeu_epi32(dst, m, s);
        return;
    }
    if (_mm512_mask_cmpeq_epi32_mask(m, sa, _mm512_setzero_si512()) == m) return;
    const __m512i lo = _mm512_set1_epi16(0x00FF), c128 = _mm512_set1_epi16(128), c257 = _mm512_set1_epi16(257);
    const __m512i spread = _mm512_set4_epi32((int)0xFF0FFF0F, (int)0xFF0BFF0B, (int)0xFF07FF07, (int)0xFF03FF03);
    const __m512i d = _mm512_maskz_loadu_epi32(m, dst);
    const __m512i a = _mm512_shuffle_epi8(s, spread); // alpha into both 16-bit halves of its pixel
    const __m512i se = _mm512_and_si512(s, lo), so = _mm512_and_si512(_mm512_srli_epi16(s, 8), lo);
    const __m512i de = _mm512_and_si512(d, lo), dO = _mm512_and_si512(_mm512_srli_epi16(d, 8), lo);
    __m512i te = _mm512_add_epi16(_mm512_sub_epi16(_mm512_slli_epi16(de, 8), de), _mm512_mullo_epi16(_mm512_sub_epi16(se, de), a));
    __m512i to = _mm512_add_epi16(_mm512_sub_epi16(_mm512_slli_epi16(dO, 8), dO), _mm512_mullo_epi16(_mm512_sub_epi16(so, dO), a));
    te = _mm512_mulhi_epu16(_mm512_add_epi16(te, c128), c257);
    to = _mm512_mulhi_epu16(_mm512_add_epi16(to, c128), c257);
    _mm512_mask_storeu_epi32(dst, m, _mm512_or_si512(te, _mm512_slli_epi16(to, 8)));
}

// The same eight pixels at a time (for processors without the sixteen-lane forms: the rasteriser's AVX2 span and
// the shader runs' packing): the first n pixels (1 .. 8) are read and written.
__attribute__((target("avx2"))) inline void BlendOver8(uint32_t* dst, __m256i s, int n) {
    const __m256i in = _mm256_cmpgt_epi32(_mm256_set1_epi32(n), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    const __m256i amask = _mm256_set1_epi32((int)0xFF000000), sa = _mm256_and_si256(s, amask);
    const bool whole = n >= 8;
    if (_mm256_testc_si256(_mm256_cmpeq_epi32(sa, amask), in)) {
        if (whole) _mm256_storeu_si256((__m256i*)dst, s);
        else _mm256_maskstore_epi32((int*)dst, in, s);
        return;
    }
    if (_mm256_testc_si256(_mm256_cmpeq_epi32(sa, _mm256_setzero_si256()), in)) return;
    const __m256i lo = _mm256_set1_epi16(0x00FF), c128 = _mm256_set1_epi16(128), c257 = _mm256_set1_epi16(257);
    const __m256i d = whole ? _mm256_loadu_si256((const __m256i*)dst) : _mm256_maskload_epi32((const int*)dst, in);
    __m256i a = _mm256_srli_epi32(s, 24);
    a = _mm256_or_si256(a, _mm256_slli_epi32(a, 16));
    const __m256i se = _mm256_and_si256(s, lo), so = _mm256_and_si256(_mm256_srli_epi16(s, 8), lo);
    const __m256i de = _mm256_and_si256(d, lo), dO = _mm256_and_si256(_mm256_srli_epi16(d, 8), lo);
    __m256i te = _mm256_add_epi16(_mm256_sub_epi16(_mm256_slli_epi16(de, 8), de), _mm256_mullo_epi16(_mm256_sub_epi16(se, de), a));
    __m256i to = _mm256_add_epi16(_mm256_sub_epi16(_mm256_slli_epi16(dO, 8), dO), _mm256_mullo_epi16(_mm256_sub_epi16(so, dO), a));
    te = _mm256_mulhi_epu16(_mm256_add_epi16(te, c128), c257);
    to = _mm256_mulhi_epu16(_mm256_add_epi16(to, c128), c257);
    const __m256i out = _mm256_or_si256(te, _mm256_slli_epi16(to, 8));
    if (whole) _mm256_storeu_si256((__m256i*)dst, out);
    else _mm256_maskstore_epi32((int*)dst, in, out);
}

} // namespace rdev
