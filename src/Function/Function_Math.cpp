// Maths, random, array, type and string builtins.
#include "Function/Function_Math.h"
#include "Code/Code_Function.h"
#include <cstdlib>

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
