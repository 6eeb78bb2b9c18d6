// Maths, random, array, type and string builtins.
#include "Function/Function_Math.h"
#include "Code/Code_Function.h"
#include <cstdlib>

RandomState g_Random = {{0}, 0, 0, 0xDA442D24u};

void Random_SetSeed(uint32_t seed) {
    g_Random.seed = seed;
    int32_t x = (int32_t)seed;
    for (int k = 0; k < 16; ++k) {
        x = (int32_t)(((uint32_t)x * 214013u + 2531011u)) >> 16 & 0x7FFFFFFF;
        g_Random.state[k] = (uint32_t)x;
    }
    g_Random.index = 0;
}

uint32_t Random_Next() {
    uint32_t* s = g_Random.state;
    uint32_t i = g_Random.index;
    uint32_t a = s[i], c = s[(i + 13) & 15];
    uint32_t b = a ^ c ^ (a << 16) ^ (c << 15);
    c = s[(i + 9) & 15];
    c ^= c >> 11;
    a = s[i] = b ^ c;
    uint32_t d = a ^ ((a << 5) & g_Random.constant);
    i = (i + 15) & 15;
    a = s[i];
    s[i] = a ^ b ^ d ^ (a << 2) ^ (b << 18) ^ (c << 28);
    g_Random.index = i;
    return s[i];
}

void Random_SetVersion(bool old) { g_Random.constant = old ? 0xDA442D20u : 0xDA442D24u; }

int32_t Random_Int(int32_t n) {
    if (n == 0) return 0;
    uint32_t m = n < 0 ? (uint32_t)(-(int64_t)n) : (uint32_t)n;
    return (int32_t)(Random_Next() % m);
}

double Random_Real(double x) { return Random_Next() * (1.0 / 4294967296.0) * x; }

int64_t Random_NextInt64Below(int64_t n) {
    uint64_t lo = Random_Next();
    uint64_t hi = Random_Next();
    uint64_t r = ((hi & 0x7FFFFFFFu) << 32) | lo;
    if (n == 0) return 0;
    uint64_t m = n < 0 ? (uint64_t)0 - (uint64_t)n : (uint64_t)n;
    int64_t v = (int64_t)(r % m);
    return n < 0 ? -v : v;
}

void InitFunctions_Math() {}
