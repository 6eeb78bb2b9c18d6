// Decimal numbers at the start of a text, for the conversion of a text to a number (ValueToReal, the operators) and
// the readers that take "the longest decimal number": hexadecimal forms, "inf" and "nan" are not decimal numbers and
// read as nothing.
#pragma once
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

// The length of the decimal number at the start of text[0..size): an optional sign, digits with an optional point
// (at least one digit), and an exponent when digits follow its "e"; 0 when the text does not begin with one.
inline size_t Code_DecimalPrefixLength(const char* text, size_t size) {
    auto digit = [&](size_t i) { return i < size && text[i] >= '0' && text[i] <= '9'; };
    size_t p = 0;
    if (p < size && (text[p] == '+' || text[p] == '-')) ++p;
    bool digits = false;
    for (; digit(p); ++p) digits = true;
    if (p < size && text[p] == '.')
        for (++p; digit(p); ++p) digits = true;
    if (!digits) return 0;
    if (p < size && (text[p] == 'e' || text[p] == 'E')) {
        size_t q = p + 1;
        if (q < size && (text[q] == '+' || text[q] == '-')) ++q;
        if (digit(q)) {
            while (digit(q)) ++q;
            p = q;
        }
    }
    return p;
}

// The value of the decimal number text[0..length), length from Code_DecimalPrefixLength; 0 for length 0.
inline double Code_DecimalValue(const char* text, size_t length) {
    if (!length) return 0;
    char small[64];
    if (length >= sizeof small) return std::strtod(std::string(text, length).c_str(), nullptr);
    std::memcpy(small, text, length);
    small[length] = 0;
    return std::strtod(small, nullptr);
}

// The decimal number at the start of a zero-terminated text after white space; 0 when there is none (or no text).
inline double Code_LeadingDecimal(const char* text) {
    if (!text) return 0;
    while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
    return Code_DecimalValue(text, Code_DecimalPrefixLength(text, std::strlen(text)));
}
