/*
 * Runs the seed, version and draw operations on one global state, so each draw moves the sequence
 * for the next caller.
 */
#include "Support/Support_Random.h"

constinit RandomState g_RandomState = RandomState_Make(0);

void Random_SetSeed(uint32_t seed) {
    RandomState_Seed(g_RandomState, seed);
}

uint32_t Random_GetSeed() {
    return g_RandomState.seed;
}

void Random_SetOldVersion(bool old) {
    g_RandomState.constant = old ? RANDOM_CONSTANT_OLD : RANDOM_CONSTANT;
}

uint32_t Random_Next() {
    return RandomState_Next(g_RandomState);
}

double Random_Real(double x) {
    return x * ((double)Random_Next() / 4294967296.0);
}

int32_t Random_Int(int32_t n) {
    if (n == 0) return 0;
    // Negating as unsigned also covers INT32_MIN, giving 2147483648 where a signed negation would
    // overflow.
    uint32_t m = n < 0 ? 0u - (uint32_t)n : (uint32_t)n;
    return (int32_t)(Random_Next() % m);
}
