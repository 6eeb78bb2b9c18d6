// Maths, strings, arrays, type tests and the random builtins.
#pragma once
#include "Support/Support_Random.h"
#include <cstdint>

// Uniform in 0 .. |n|-1 times the sign of n, from two outputs (low word first).
int64_t Random_NextInt64Below(int64_t n);

// Called by compiled code without the registry.
double abs_direct(double x);
void min_direct(struct QNValue* result, int count, struct QNValue** args);
void max_direct(struct QNValue* result, int count, struct QNValue** args);
// Direction from (x1, y1) to (x2, y2) in degrees, counter-clockwise on a screen whose y axis points down.
float PointDirection(float x1, float y1, float x2, float y2);
float LengthDirX(float length, float direction);
float LengthDirY(float length, float direction);

void InitFunctions_Math();
