// Maths, strings, arrays and the engine's random generator.
#pragma once
#include <cstdint>

// The engine's WELL512 generator.
struct RandomState {
    uint32_t state[16];
    uint32_t index;
    uint32_t seed;
    uint32_t constant;
};
extern RandomState g_Random;
void Random_SetSeed(uint32_t seed);
uint32_t Random_Next();
void Random_SetVersion(bool old);
// 0 .. |n|-1 (n must not be 0).
int32_t Random_Int(int32_t n);
double Random_Real(double x);
// Uniform in 0 .. |n|-1 times the sign of n, from two outputs.
int64_t Random_NextInt64Below(int64_t n);

void InitFunctions_Math();
