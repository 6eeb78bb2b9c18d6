// Maths, strings, arrays, type tests and the random builtins.
#pragma once
#include "Support/Support_Random.h"
#include <cstdint>

// Uniform in 0 .. |n|-1 times the sign of n, from two outputs (low word first).
int64_t Random_NextInt64Below(int64_t n);

void InitFunctions_Math();
