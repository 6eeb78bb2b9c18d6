// The bytecode's mnemonics and type suffixes, shared by the listing and by the assembler that reads listings
// back (tools/kxasm): one table serves both directions.
#pragma once
#include <cstdint>

struct VMMnemonic {
    int opcode;
    const char* name;
};
inline constexpr VMMnemonic kVMMnemonics[] = {
    {0x05, "popv"}, {0x07, "conv"}, {0x08, "mul"}, {0x09, "div"}, {0x0A, "rem"}, {0x0B, "mod"}, {0x0C, "add"},
    {0x0D, "sub"}, {0x0E, "and"}, {0x0F, "or"}, {0x10, "xor"}, {0x11, "neg"}, {0x12, "not"}, {0x13, "shl"},
    {0x14, "shr"}, {0x15, "set"}, {0x45, "pop"}, {0x80, "pushv"}, {0x84, "push.i"}, {0x86, "dup"}, {0x99, "call"},
    {0x9C, "ret"}, {0x9D, "exit"}, {0x9E, "popz"}, {0xB6, "b"}, {0xB7, "bt"}, {0xB8, "bf"}, {0xBA, "pushenv"},
    {0xBB, "popenv"}, {0xC0, "push"}, {0xC1, "push.l"}, {0xC2, "push.g"}, {0xC3, "push.b"}, {0xD9, "call"},
    {0xFF, "break"},
};

inline const char* VMOpcodeMnemonic(int opcode) {
    for (const VMMnemonic& m : kVMMnemonics)
        if (m.opcode == (opcode & 0xFF)) return m.name;
    return "unknown";
}

inline const char* VMTypeSuffixText(int type) {
    static const char* const kSuffix[16] = {".d", ".f", ".i", ".l", ".b", ".v", ".s", ".ds",
                                            ".~", ".u", "", "", "", "", "", ".e"};
    return kSuffix[type & 0xF];
}

// Operand bytes after a word whose operand flag is set, by its first type code.
inline int VMOperandBytes(int type) {
    switch (type & 0xF) {
    case 0: case 3: return 8;
    case 1: case 2: case 4: case 5: case 6: case 7: return 4;
    default: return 0;
    }
}

// The mnemonic with the suffixes the listing prints for a word.
inline void VMMnemonicText(uint32_t word, char* out, int size) {
    int opcode = (int)(word >> 24);
    const char* name = VMOpcodeMnemonic(opcode);
    int t1 = (int)((word >> 16) & 0xF), t2 = (int)((word >> 20) & 0xF);
    const char* s1 = "";
    const char* s2 = "";
    if ((opcode & 0x80) && !(opcode & 0x20)) s1 = VMTypeSuffixText(t1);
    else if (!(opcode & 0x80) && !(opcode & 0x20)) s1 = VMTypeSuffixText(t1), s2 = VMTypeSuffixText(t2);
    int n = 0;
    for (const char* p : {name, s1, s2})
        for (; *p && n < size - 1; ++p) out[n++] = *p;
    out[n] = 0;
}
