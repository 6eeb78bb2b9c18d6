// The call shapes of the test extension library and what its functions answer for the arguments the tests and
// the test game pass (argument k: the real k + 0.25, or the text "é" followed by k).
#pragma once
#include <string>
#include <vector>

struct Shape {
    std::string letters; // "rs": a real, then a text ("" for no arguments)
    char result;         // 'r' or 's'
    std::string Name() const { return (letters.empty() ? std::string("v") : letters) + "_" + result; }
};

inline std::vector<Shape> AllShapes() {
    std::vector<Shape> out;
    std::vector<std::string> lists = {""};
    for (size_t n = 1; n <= 4; ++n)
        for (int bits = 0; bits < (1 << n); ++bits) {
            std::string s;
            for (size_t k = 0; k < n; ++k) s += (bits >> (n - 1 - k)) & 1 ? 's' : 'r';
            lists.push_back(s);
        }
    for (size_t n = 5; n <= 16; ++n) lists.push_back(std::string(n, 'r'));
    for (const std::string& l : lists) {
        out.push_back({l, 'r'});
        out.push_back({l, 's'});
    }
    return out;
}

inline std::string ArgumentText(size_t k) { return "\xc3\xa9" + std::to_string(k); }

// What the library records for the shape's arguments.
inline std::string Received(const Shape& s) {
    std::string r;
    for (size_t k = 0; k < s.letters.size(); ++k) {
        if (s.letters[k] == 'r') {
            char text[32];
            std::snprintf(text, sizeof text, "r<%g>", k + 0.25);
            r += text;
        } else {
            r += "s<" + ArgumentText(k) + ">";
        }
    }
    return r;
}

// The real result: 100 x the argument count + the number of text arguments.
inline int RealResult(const Shape& s) {
    int texts = 0;
    for (char c : s.letters) texts += c == 's';
    return 100 * (int)s.letters.size() + texts;
}
