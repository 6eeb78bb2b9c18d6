// The engine's random generator: WELL512a over sixteen 32-bit words, seeded by a linear congruential
// sequence. It starts seeded with 0; the random builtins reseed it.
#pragma once
#include <cstdint>

struct RandomState {
    uint32_t state[16];
    uint32_t index;
    uint32_t seed;
    uint32_t constant; // the mixing constant of the step
};

constexpr uint32_t RANDOM_CONSTANT = 0xDA442D24u;
constexpr uint32_t RANDOM_CONSTANT_OLD = 0xDA442D20u;

// Seeds a state in place (the mixing constant is kept).
constexpr void RandomState_Seed(RandomState& rs, uint32_t seed) {
    rs.seed = seed;
    int32_t x = (int32_t)seed;
    for (int i = 0; i < 16; ++i) {
        x = (int32_t)((uint32_t)x * 214013u + 2531011u);
        x = (x >> 16) & 0x7FFFFFFF;
        rs.state[i] = (uint32_t)x;
    }
    rs.index = 0;
}

constexpr RandomState RandomState_Make(uint32_t seed) {
    RandomState rs{};
    rs.constant = RANDOM_CONSTANT;
    RandomState_Seed(rs, seed);
    return rs;
}

// One WELL512a step; returns the new output word.
constexpr uint32_t RandomState_Next(RandomState& rs) {
    uint32_t* s = rs.state;
    uint32_t i = rs.index;
    uint32_t a = s[i];
    uint32_t c = s[(i + 13) & 15];
    uint32_t b = a ^ c ^ (a << 16) ^ (c << 15);
    c = s[(i + 9) & 15];
    c ^= c >> 11;
    a = s[i] = b ^ c;
    uint32_t d = a ^ ((a << 5) & rs.constant);
    i = (i + 15) & 15;
    a = s[i];
    s[i] = a ^ b ^ d ^ (a << 2) ^ (b << 18) ^ (c << 28);
    rs.index = i;
    return s[i];
}

// The process-wide generator (main thread only).
extern RandomState g_RandomState;

void Random_SetSeed(uint32_t seed);
uint32_t Random_GetSeed();
// True selects the old-version mixing constant.
void Random_SetOldVersion(bool old);
inline void Random_SetVersion(bool old) {
    Random_SetOldVersion(old);
}
uint32_t Random_Next();
// x * (next / 2^32): from 0 up to but not including x for positive x.
double Random_Real(double x);
// next modulo |n| (unsigned); 0 for n = 0, without drawing.
int32_t Random_Int(int32_t n);
