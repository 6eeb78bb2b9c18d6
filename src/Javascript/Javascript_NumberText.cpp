// Reals as text: the shortest decimal digits that read back as the same real, laid out with or without an
// exponent, and the digits of a real in a radix from 2 to 36.
#include "Javascript/Javascript_Object.h"
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

char* JS_NumberDigitsToText(char* buffer, size_t size, const char* digits, int n, bool negative) {
    int k = (int)std::strlen(digits);
    if (size < (size_t)k + 6) return nullptr;
    char* p = buffer;
    char* last = buffer + size - 1; // room for the terminating zero
    auto put = [&](char c) {
        if (p >= last) return false;
        *p++ = c;
        return true;
    };
    if (negative && !put('-')) return nullptr;
    if (n <= -6 || n > k + 20) {
        put(digits[0]);
        if (k > 1) {
            put('.');
            for (int i = 1; i < k; ++i) put(digits[i]);
        }
        put('e');
        int e = n - 1;
        put(e < 0 ? '-' : '+');
        char exp[16];
        auto r = std::to_chars(exp, exp + sizeof exp, e < 0 ? -e : e);
        for (char* q = exp; q < r.ptr; ++q)
            if (!put(*q)) return nullptr;
    } else if (n <= 0) {
        if (!put('0') || !put('.')) return nullptr;
        for (int i = 0; i < -n; ++i)
            if (!put('0')) return nullptr;
        for (int i = 0; i < k; ++i)
            if (!put(digits[i])) return nullptr;
    } else {
        for (int i = 0; i < k; ++i) {
            if (!put(digits[i])) return nullptr;
            if (i + 1 == n && i + 1 < k && !put('.')) return nullptr;
        }
        for (int i = k; i < n; ++i)
            if (!put('0')) return nullptr;
    }
    *p = 0;
    return p;
}

void JS_NumberToText(double d, char* buffer, size_t size) {
    // The shortest round-trip digits in scientific form: d[.ddd]e[+-]x.
    char sci[64];
    auto r = std::to_chars(sci, sci + sizeof sci, std::fabs(d), std::chars_format::scientific);
    *r.ptr = 0;
    char digits[32];
    int k = 0;
    const char* p = sci;
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9' && k < 31) digits[k++] = *p;
    digits[k] = 0;
    int e = 0;
    if (*p == 'e') std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), r.ptr, e);
    while (k > 1 && digits[k - 1] == '0') digits[--k] = 0;
    if (!JS_NumberDigitsToText(buffer, size, digits, e + 1, d < 0) && size) buffer[0] = 0;
}

namespace {
const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
}

void JS_IntegerToRadixText(double x, int radix, char* out, size_t size) {
    char work[1280];
    size_t n = 0;
    // The remainder is taken exactly (x - q * radix loses it once x is past 2^53, and is then no digit at all).
    do {
        double r = std::fmod(x, (double)radix);
        int digit = r >= 0 && r < radix ? (int)r : 0;
        work[n++] = kDigits[digit];
        x = std::floor(x / radix);
    } while (x > 0 && n < sizeof work);
    size_t i = 0;
    for (; i < n && i + 1 < size; ++i) out[i] = work[n - 1 - i];
    if (size) out[i] = 0;
}

void JS_FractionToRadixText(double x, double delta, int radix, char* out, size_t size) {
    if (!size) return;
    size_t n = 0;
    if (!(x > 0)) {
        out[0] = 0;
        return;
    }
    // Digits are written while they still carry the real's precision (the fraction is above the remaining
    // uncertainty delta); the last digit is rounded, carrying into the ones before it.
    if (!(delta > 0)) delta = std::numeric_limits<double>::denorm_min();
    do {
        x *= radix;
        delta *= radix;
        int digit = (int)x;
        x -= digit;
        out[n++] = kDigits[digit];
        if (x > 0.5 || (x == 0.5 && (digit & 1))) {
            if (x + delta > 1) {
                // Round up and stop: propagate the carry through the digits written.
                size_t i = n;
                for (;;) {
                    --i;
                    int v = (int)(std::strchr(kDigits, out[i]) - kDigits) + 1;
                    if (v < radix) {
                        out[i] = kDigits[v];
                        break;
                    }
                    out[i] = '0';
                    if (i == 0) break; // the caller's integer part absorbs the carry
                }
                break;
            }
        }
    } while (x >= delta && n + 1 < size);
    while (n > 0 && out[n - 1] == '0') --n;
    out[n] = 0;
}

void JS_NumberToRadixText(double d, int radix, char* out, size_t size) {
    if (!size) return;
    bool negative = d < 0;
    double a = std::fabs(d);
    double integer = std::floor(a);
    double fraction = a - integer;
    double delta = 0.5 * (std::nextafter(a, HUGE_VAL) - a);
    char frac[1100];
    JS_FractionToRadixText(fraction, delta, radix, frac, sizeof frac);
    // A fraction rounded up to a whole one carries into the integer part.
    if (fraction > 0 && frac[0] == 0) {
        double up = fraction * radix;
        if (up >= radix - 0.5) integer += 1;
    }
    char whole[1280];
    JS_IntegerToRadixText(integer, radix, whole, sizeof whole);
    size_t n = 0;
    auto put = [&](const char* t) {
        for (; *t && n + 1 < size; ++t) out[n++] = *t;
    };
    if (negative) put("-");
    put(whole);
    if (frac[0]) {
        put(".");
        put(frac);
    }
    out[n] = 0;
}
