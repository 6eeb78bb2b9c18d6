// The bytecode listing (one line per instruction: address, position, raw bytes, mnemonic with its type
// suffixes, readable operand) and the mapping of code positions to source lines.
#include "Code/VM_Bytecode.h"
#include "Code/Code_Function.h"
#include "Code/Code_Variable.h"
#include "Code/VM_Opcodes.h"
#include <cinttypes>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// The table is a function called with an index rather than an array. It and the count are set
// together, and until then every lookup gives null.
TStringTable g_strings = nullptr;
int32_t g_stringCount = 0;

// Declared apart from its definition to carry the format attribute, which lets the compiler check
// the arguments against the format. One call adds at most 4095 characters, so a longer string
// operand is cut in the listing.
void Append(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void Append(std::string& out, const char* fmt, ...) {
    char text[4096];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    out += text;
}
} // namespace

void VM_SetStringTable(TStringTable table, int32_t count) {
    g_strings = table;
    g_stringCount = count;
}
// Gives null when no table is set or the index is out of range, so callers need a fallback text.
const char* VM_GetString(int32_t index) {
    if (!g_strings || index < 0 || index >= g_stringCount) return nullptr;
    return g_strings(index);
}
int32_t VM_StringCount() { return g_stringCount; }

const char* VM_OpcodeName(int opcode) { return VMOpcodeMnemonic(opcode); }
const char* VM_TypeSuffix(int type) { return VMTypeSuffixText(type); }

// Nothing here checks the buffer's end: the caller must make sure that the whole instruction,
// operand included, lies inside the code. `next` may be null.
std::string VM_DisassembleInstruction(const char* codeName, const uint8_t* code, int32_t pos, int32_t* next) {
    uint32_t w;
    std::memcpy(&w, code + pos, 4);
    uint32_t len = VM_InstructionSize(w);
    std::string out;
    // The address keeps only its low 32 bits, so on a 64-bit system it is not the full pointer.
    Append(out, "[%08x] %08x : ", (uint32_t)(uintptr_t)(code + pos), (uint32_t)pos);
    // Columns are counted from the position field, leaving out the 11 characters of the bracketed
    // address. A 4-byte instruction reaches column 19 and gets 17 spaces, a 12-byte one reaches 35
    // and gets one.
    int column = 11;
    for (uint32_t k = 0; k < len; ++k) {
        Append(out, "%02x", code[pos + (int32_t)k]);
        column += 2;
    }
    while (column < 36) {
        out += ' ';
        ++column;
    }
    int opcode = VM_Opcode(w);
    const char* name = VM_OpcodeName(opcode);
    out += name;
    column += (int)std::strlen(name);
    int t1 = VM_Type1(w), t2 = VM_Type2(w);
    // Bit 0x20 marks a branch, which shows no types. Otherwise bit 0x80 means one type suffix and
    // its absence two, each counted as two columns.
    if ((opcode & 0x80) && !(opcode & 0x20)) {
        out += VM_TypeSuffix(t1);
        column += 2;
    } else if (!(opcode & 0x80) && !(opcode & 0x20)) {
        out += VM_TypeSuffix(t1);
        out += VM_TypeSuffix(t2);
        column += 4;
    }
    while (column < 46) {
        out += ' ';
        ++column;
    }
    const uint8_t* operand = code + pos + 4;
    if (VM_HasOperand(w)) {
        switch (t1) {
        case VMT_DOUBLE: { double d; std::memcpy(&d, operand, 8); Append(out, "%f", d); break; }
        case VMT_FLOAT: { float f; std::memcpy(&f, operand, 4); Append(out, "%f", (double)f); break; }
        case VMT_INT32: {
            int32_t v;
            std::memcpy(&v, operand, 4);
            // For opcode 0xD9 a number from 0 to 99999 is looked up as a built-in function and
            // shown by name. Without an entry the plain number is printed.
            const BuiltinFunctionEntry* e = opcode == 0xD9 && v >= 0 && v < 100000 ? Code_Function_Entry(v) : nullptr;
            if (e) Append(out, "%s", e->name);
            else Append(out, "%d", v);
            break;
        }
        case VMT_INT64: { int64_t v; std::memcpy(&v, operand, 8); Append(out, "%" PRId64, v); break; }
        case VMT_BOOL: { int32_t v; std::memcpy(&v, operand, 4); out += v == 1 ? "true" : "false"; break; }
        case VMT_VARIABLE: {
            uint32_t ref;
            std::memcpy(&ref, operand, 4);
            if (ref & VREF_INSTANCE_IN_WORD) {
                // The word's immediate gives the scope, moved up by 100000 when the flag is set: 5
                // becomes 100005 with the flag, while a plain 5 falls into the object range below
                // and becomes -1.
                int32_t scope = VM_Immediate(w) + ((ref & VREF_ADD_100000) ? 100000 : 0);
                if (scope >= 0 && scope < 100000) scope = -1; // an object's instances: the instance names
                const char* n = Code_Variable_GetName(codeName, scope, (int32_t)(ref & VREF_ID_MASK));
                Append(out, "$%s$", n ? n : "<unknown variable>");
            } else {
                out += "$unknown$";
            }
            break;
        }
        case VMT_STRING: case VMT_DEBUGSTRING: {
            int32_t index;
            std::memcpy(&index, operand, 4);
            const char* t = VM_GetString(index);
            Append(out, "\"%s\"", t ? t : "");
            break;
        }
        case VMT_SPECIAL: Append(out, "%d", VM_Immediate(w)); break;
        default: break;
        }
    } else if (opcode & 0x20) {
        // The branch offset counts 4-byte words from this instruction's own position: offset -2 at
        // position 16 shows 0x00000008.
        Append(out, "0x%08x", (uint32_t)(pos + VM_BranchOffset(w) * 4));
    }
    out += "\n";
    if (next) *next = pos + (int32_t)len;
    return out;
}

std::string VM_DisassembleBuffer(const char* codeName, const VMBuffer* b) {
    std::string out;
    for (int32_t pos = 0; pos + 4 <= b->m_Size;) {
        uint32_t w;
        std::memcpy(&w, b->m_pCode + pos, 4);
        // The sum is made in 64 bits so that a position near the 32-bit limit cannot overflow.
        if ((int64_t)pos + VM_InstructionSize(w) > b->m_Size) break; // a cut operand is not listed
        // The position goes in by value and comes back through `next`, which is what advances the
        // loop.
        out += VM_DisassembleInstruction(codeName, b->m_pCode, pos, &pos);
    }
    return out;
}

// ---- source lines ----

const VMLineEntry* VMBuffer_FindLineEntry(const VMLineEntry* table, int32_t count, int32_t position) {
    if (!table) return nullptr;
    const VMLineEntry* found = nullptr;
    for (int32_t k = 0; k < count; ++k) {
        // The early stop relies on entries sorted by rising position. With entries at 0, 8 and 20,
        // position 12 finds the one at 8; a position before the first entry finds null.
        if (table[k].position > position) break;
        found = &table[k];
    }
    return found;
}

// Walks back from the entry's offset, counting line breaks until the start of the text or a #line
// directive. The result counts from 1, or is -1 when there is no entry, source or valid offset.
int Code_GetSourceLine(const VMLineEntry* entry, const char* source, char** fileName) {
    if (!entry || !source) return -1;
    int32_t p = entry->offset;
    if (p < 0) return -1;
    int32_t length = (int32_t)std::strlen(source);
    if (length == 0) return 1;
    if (p >= length) p = length - 1;
    int count = 0;
    for (int32_t k = p; k > 0;) {
        if (source[k] == '\n') {
            if (std::strncmp(source + k + 1, "#line ", 6) == 0) {
                const char* t = source + k + 7;
                const char* nameStart = t;
                while (*t && *t != ' ' && *t != '\t' && *t != '\n' && *t != '\r') ++t;
                const char* nameEnd = t;
                while (*t == ' ' || *t == '\t') ++t;
                long long number = std::strtoll(t, nullptr, 10);
                // Clamping before the count is added keeps the later sum far inside the range of
                // long long.
                number = number > INT_MAX ? INT_MAX : number < INT_MIN ? INT_MIN : number;
                // The name is allocated with malloc and the caller must free it. Without a
                // directive `fileName` is left untouched, so the caller should set it beforehand.
                if (fileName) {
                    size_t n = (size_t)(nameEnd - nameStart);
                    *fileName = static_cast<char*>(std::malloc(n + 1));
                    std::memcpy(*fileName, nameStart, n);
                    (*fileName)[n] = 0;
                }
                // A directive's number is the file's own text: an absurd one saturates rather than overflows.
                long long line = number + count - 1;
                // The count already includes the break that ends the directive's line, hence the
                // -1: right after a directive with number 10, count is 1 and the line is 10.
                return line > INT_MAX ? INT_MAX : line < INT_MIN ? INT_MIN : (int)line;
            }
            ++count;
        }
        // One UTF-8 character back.
        do --k;
        while (k > 0 && ((unsigned char)source[k] & 0xC0) == 0x80);
    }
    return count + 1;
}

namespace {
// One UTF-8 character forward; a text that ends inside a character stops at its terminating zero.
const char* SourceLine_NextChar(const char* t) {
    unsigned char c = (unsigned char)*t;
    // The lead byte's high bits give the length: 0xC3 >> 5 is 6, so two bytes. A stray
    // continuation byte counts as one, so the walk still advances. Callers must stop at the
    // terminating zero themselves, as it would be stepped over.
    int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    for (int k = 1; k < n; ++k)
        if (!t[k]) return t + k;
    return t + n;
}
} // namespace

// The text lies in one static buffer that the next call overwrites; callers must copy it to keep
// it and must not free it.
const char* Code_GetSourceLineText(const VMLineEntry* entry, const char* source) {
    static char line[256];
    if (!entry || !source) return "<unknown source line>";
    int32_t chars = 0;
    for (const char* t = source; *t; t = SourceLine_NextChar(t)) ++chars;
    int32_t target = entry->offset;
    // The upper limit comes before the lower one: an empty source gives -1 here, which the next
    // step raises to 0.
    if (target > chars - 1) target = chars - 1;
    if (target < 0) target = 0;
    const char* t = source;
    const char* start = source;
    for (int32_t k = 0; k < target && *t; ++k) {
        // The target character itself is not examined, so a target on a line break still belongs
        // to the line it ends.
        if (*t == '\n') start = t + 1;
        t = SourceLine_NextChar(t);
    }
    size_t used = 0;
    for (const char* c = start; *c && *c != '\n';) {
        const char* next = SourceLine_NextChar(c);
        size_t n = (size_t)(next - c);
        // Whole characters are copied up to 255 bytes, leaving room for the zero, so a long line
        // is never cut inside a character.
        if (used + n > 255) break;
        std::memcpy(line + used, c, n);
        used += n;
        c = next;
    }
    line[used] = 0;
    return line;
}
