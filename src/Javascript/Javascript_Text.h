// The UTF-16 view of the engine's UTF-8 texts: code-unit counting and conversion, character tests used by number
// reading, the separator match of split and the expansion of replacement patterns.
#pragma once
#include "Code/Code_Main.h"
#include "Code/Code_Object.h"
#include <cstdint>
#include <string>

struct UTF8Reader {
    const char* start = nullptr;
    const char* cursor = nullptr;
    int32_t length = 0;
    void Init(const char* text);
    // The next code point (0 at the end); sequences are not validated, but none is read past the terminator.
    uint32_t Next();
    // The next code point into *c; false at the end of the text (or at a sequence the terminator cuts short). Unlike
    // Next, a zero character inside the text (its two-byte form C0 80) is read as code point 0.
    bool Read(uint32_t* c);
};

class C_UTF16String : public QNOwnedObject {
public:
    uint16_t* units = nullptr;
    int32_t length = 0;

    explicit C_UTF16String(const char* text);
    ~C_UTF16String() override;
    C_UTF16String(const C_UTF16String&) = delete;
    C_UTF16String& operator=(const C_UTF16String&) = delete;
    void ToUTF8(QNValue* out, int32_t first, int32_t count) const;
    int32_t IndexOf(const C_UTF16String& needle, int32_t start) const;
};

struct MatchCapture {
    int32_t start;
    int32_t end;
    char* text; // owned, zero-terminated (null when the capture did not take part)
};
struct MatchRecord {
    int32_t captureCount;
    MatchCapture* captures;
};

// Appends the code point in UTF-8 (one to four bytes; values from 0x200000 up are left out).
void JS_AppendCodePoint(std::string& text, uint32_t c);
uint16_t JS_CharCodeAt(const QNValue& s, int32_t index);
// A record {end position, no captures} when the separator's bytes stand at pos; null otherwise. Freed with
// JS_FreeMatchRecord.
MatchRecord* JS_SplitMatch(const char* text, int32_t pos, const char* separator);
void JS_FreeMatchRecord(MatchRecord* m);
bool JS_IsWhiteSpace(uint32_t c);
int JS_RadixDigitIndex(uint32_t ch, int radix);
bool JS_IsRadixDigit(uint32_t ch, int radix);
// Appends the subject with each match replaced (pattern text or function result) to out; frees the capture
// texts of the matches. Returns 2 when a replacement function threw or the text would pass JS_MAX_STRING_BYTES
// (RangeError "Invalid string length"), else 0.
int JS_ExpandReplacement(StringBuilder* out, bool functionFlag, const QNValue& replacement, const QNValue& subject,
                         int32_t start, MatchRecord* matches, int32_t count);
