/*
 * Assembles listing text in a single pass, peeling each line from left to right: address,
 * position, raw bytes, mnemonic, operand. The raw bytes are what gets emitted; the other columns
 * are only checked against them or mined for names. The program's growing byte vector doubles as
 * the position counter, so lines must come in file order. The first mismatch ends the pass with
 * the place and reason.
 */
#include "Kxasm.h"
#include "Code/VM_Opcodes.h"
#include <cctype>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace {
// The caller guarantees that i + 1 lies within the string. A bad digit leaves *out untouched.
bool HexByte(const std::string& s, size_t i, uint8_t* out) {
    auto v = [](char c) { return std::isdigit((unsigned char)c) ? c - '0' : std::tolower((unsigned char)c) - 'a' + 10; };
    if (!std::isxdigit((unsigned char)s[i]) || !std::isxdigit((unsigned char)s[i + 1])) return false;
    *out = (uint8_t)(v(s[i]) * 16 + v(s[i + 1]));
    return true;
}
bool IsHex(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!std::isxdigit((unsigned char)c)) return false;
    return true;
}
std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}
} // namespace

// Appends to *out without clearing it, so positions continue from bytes already there, and lines
// accepted before a failure stay in it.
bool Kxasm_Assemble(const std::string& text, const std::string& where, AsmProgram* out, std::string* error) {
    std::istringstream in(text);
    std::string line;
    int number = 0;
    auto fail = [&](const std::string& why) {
        *error = where + ":" + std::to_string(number) + ": " + why;
        return false;
    };
    while (std::getline(in, line)) {
        // Skipped lines count too, so an error gives the line's number in the text.
        ++number;
        std::string rest = Trim(line);
        if (rest.empty() || rest[0] == '#' || rest[0] == ';') continue;
        // [address]
        if (rest[0] == '[') {
            size_t close = rest.find(']');
            if (close == std::string::npos) return fail("the address has no closing bracket");
            rest = Trim(rest.substr(close + 1));
        }
        uint32_t pos = (uint32_t)out->bytes.size();
        // position :
        size_t colon = rest.find(" :");
        // Exactly eight hex digits must precede the colon, which keeps stoul within 32 bits and
        // leaves a " :" inside a string operand alone.
        if (colon != std::string::npos && colon == 8 && IsHex(rest.substr(0, 8))) {
            uint32_t listed = (uint32_t)std::stoul(rest.substr(0, 8), nullptr, 16);
            if (listed != pos) return fail("the listed position " + rest.substr(0, 8) + " is not where the instruction lies");
            rest = Trim(rest.substr(colon + 2));
        }
        size_t end = rest.find_first_of(" \t");
        std::string hex = rest.substr(0, end);
        rest = end == std::string::npos ? "" : Trim(rest.substr(end));
        // Eight digits are the four-byte word copied below; having checked them all here, the loop
        // can ignore HexByte's result.
        if (hex.size() < 8 || hex.size() % 2 || !IsHex(hex)) return fail("the raw bytes \"" + hex + "\" are not an instruction");
        std::vector<uint8_t> bytes(hex.size() / 2);
        for (size_t i = 0; i < bytes.size(); ++i) HexByte(hex, 2 * i, &bytes[i]);
        uint32_t word;
        // Takes the host's byte order: on a little-endian machine 000005c0 becomes 0xC0050000,
        // giving opcode 0xC0, type 5 and the operand bit set.
        std::memcpy(&word, bytes.data(), 4);
        size_t length = 4 + ((word & 0x40000000u) ? (size_t)VMOperandBytes((int)((word >> 16) & 0xF)) : 0);
        if (bytes.size() != length)
            return fail("the bytes are " + std::to_string(bytes.size()) + " long, the instruction takes " + std::to_string(length));
        end = rest.find_first_of(" \t");
        std::string mnemonic = rest.substr(0, end);
        std::string operand = end == std::string::npos ? "" : Trim(rest.substr(end));
        char expected[32];
        VMMnemonicText(word, expected, sizeof expected);
        if (mnemonic != expected) return fail("the bytes list as \"" + std::string(expected) + "\", not \"" + mnemonic + "\"");
        int opcode = (int)(word >> 24), t1 = (int)((word >> 16) & 0xF);
        if (word & 0x40000000u) {
            if (t1 == 5 && operand.size() >= 2 && operand.front() == '$' && operand.back() == '$') {
                std::string name = operand.substr(1, operand.size() - 2);
                // These placeholders name no variable, so no occurrence is recorded and the raw
                // operand stands.
                if (name != "unknown" && name[0] != '<') out->variables.push_back({name, pos});
            } else if (t1 == 6 && operand.size() >= 2 && operand.front() == '"' && operand.back() == '"') {
                out->strings.push_back({operand.substr(1, operand.size() - 2), pos});
            } else if (opcode == 0xD9 && t1 == 2 && !operand.empty() &&
                       !(std::isdigit((unsigned char)operand[0]) || operand[0] == '-')) {
                out->functions.push_back({operand, pos});
            }
        } else if ((opcode & 0x20) && !operand.empty()) {
            // Sign-extends the low 23 bits, a distance in words from the branch itself: 0x7FFFFE
            // is -2, so at position 0x10 the target is 0x00000008.
            int32_t offset = ((int32_t)(word << 9)) >> 9;
            char target[16];
            std::snprintf(target, sizeof target, "0x%08x", (uint32_t)((int32_t)pos + offset * 4));
            if (operand != target) return fail("the branch goes to " + std::string(target) + ", not " + operand);
        }
        // Appended last, so pos is the instruction's start throughout and a rejected line adds
        // nothing.
        out->bytes.insert(out->bytes.end(), bytes.begin(), bytes.end());
    }
    return true;
}
