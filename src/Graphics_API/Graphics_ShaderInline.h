// The calls of a shader's SPIR-V module put in place: the body of each function called is copied where it is
// called, following the calls down from the entry point, in time that grows with the program so made.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

enum class ShaderInline { Done, TooSlow, Refused };

// Puts in place, in the functions the entry points reach (the entry points themselves and the functions still
// called from them), every call of a function with one return (the module's returns are merged first) and no
// discard. A call standing in a loop's header block, or of a function this pass does not take, is left to the
// optimiser. Refused: a function that calls itself, directly or through others (HLSL has no recursion), or a
// program grown too large by its calls, with the reason in *error. TooSlow: the deadline passed.
ShaderInline GR_Shader_InlineCalls(std::vector<uint32_t>& words, int64_t deadline, std::string* error);
