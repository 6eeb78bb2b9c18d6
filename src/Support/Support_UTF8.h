// The engine's UTF-8 codec: characters are code points of at most 16 bits in one to three bytes, decoded by the
// lead byte alone (continuation bytes are not checked). No function reads past a text's terminator: a sequence
// cut short by the terminator ends the text.
#pragma once
#include <cstdint>
#include <vector>

struct QNValue;

// Decodes the character at *cursor and advances past it; a sequence cut by the terminator gives 0 and leaves
// the cursor on the terminator.
uint16_t UTF8_DecodeChar(const char** cursor);
// Writes 1 to 3 bytes of the code point's low 16 bits and advances; no terminator (encoding 0 writes one NUL).
void UTF8_EncodeChar(char** cursor, uint32_t codePoint);
// Bytes the code point's encoding takes (1 to 3).
int UTF8_EncodedSize(uint32_t codePoint);
// Number of characters; 0 for null.
int UTF8_Length(const char* text);
int UTF8_CompareN(const char* a, const char* b, int n);
int UTF8_CompareNoCase(const char* a, const char* b);
// First position of pattern in text, or null.
const char* UTF8_FindFirst(const char* text, const char* pattern);
// 0-based character index of pattern in text, -1 when absent or when either text is null or empty.
int UTF8_IndexOf(const char* pattern, const char* text);
// Position of the last character equal to a or b, or null.
const char* UTF8_FindLastOf(const char* text, uint16_t a, uint16_t b);
// Byte offsets of each character's start, followed by the offset of the end.
void UTF8_CharStarts(const char* text, std::vector<int>* starts);
// The bytes [*a, *b) of count characters from character index first, both held to the text whose character starts
// (UTF8_CharStarts) are given.
void UTF8_CharSpan(const std::vector<int>& starts, int first, int count, int* a, int* b);

// Replaces *out (freed with MemoryManager) by count characters of source from character index first.
void String_Substring(char** out, const char* source, int first, int count);
// Replaces *inout by a new buffer holding *inout followed by text.
void String_Append(char** inout, const char* text);
// The text form of a value in a new exactly sized MemoryManager buffer owned by the caller.
char* QNValue_ToNewText(const QNValue* v);
