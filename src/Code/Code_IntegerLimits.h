// Integers taken from script numbers at the limits: a number beyond the integer's range, infinities included, is
// held to the nearest end of it, and NaN is 0 (a position of +inf is past the end of any text, an alarm of +inf is
// as far away as an alarm can be). The integer getters of the builtins and the integer setters of builtin variables
// use them.
#pragma once
#include <cstdint>

inline int32_t NumberHeldToInt32(double d) {
    if (d > -2147483649.0 && d < 2147483648.0) return (int32_t)d;
    return d > 0 ? INT32_MAX : d < 0 ? INT32_MIN : 0;
}
inline int64_t NumberHeldToInt64(double d) {
    if (d >= -9223372036854775808.0 && d < 9223372036854775808.0) return (int64_t)d;
    return d > 0 ? INT64_MAX : d < 0 ? INT64_MIN : 0;
}
