// What the TFile library keeps open between calls: text and binary files by handle, one folder search and one
// ini file. A handle is a whole number from 1 up, never given twice; a handle that is not open (or open as the
// other kind) answers 0 or the empty text and does nothing.
#pragma once
#include <string>

namespace TFile {
const int kMaxOpenFiles = 32; // text and binary files open at once

enum TextMode { TEXT_READ, TEXT_WRITE, TEXT_APPEND };
// Opens a text file; 0 when it cannot be opened or too many are open. A file opened to write is written under a
// temporary name and takes its own name when closed.
double TextOpen(const char* name, TextMode mode);
bool TextClose(double handle);
bool TextWriteString(double handle, const char* text);
bool TextWriteReal(double handle, double value);
bool TextWriteln(double handle);
bool TextReadString(double handle, std::string* line); // the rest of the line, without its end
double TextReadReal(double handle);                    // the next number (0 when there is none)
bool TextReadln(double handle);                        // skips past the end of the line
double TextEof(double handle);
double TextEoln(double handle);

// Opens a binary file: mode 0 reads, 1 writes, 2 does both; 1 and 2 make the file when it is missing and keep
// what it holds.
double BinOpen(const char* name, double mode);
bool BinClose(double handle);
bool BinWriteByte(double handle, double value); // the low 8 bits
double BinReadByte(double handle);              // the byte, or -1 at the end of the file
bool BinSeek(double handle, double position);
double BinPosition(double handle);
double BinSize(double handle);

// Names (no folder) of the entries matching a pattern whose last part may hold * ? and [...]; the empty text
// when there are no more. A new search closes the one before.
std::string FindFirst(const char* pattern);
std::string FindNext();
bool FindClose();

// One ini file open at a time, kept in memory; closing writes it back (through a temporary name) when it changed.
// Sections and keys are matched without regard to case; comments and other lines are kept.
bool IniOpen(const char* name);
bool IniClose();
bool IniWriteString(const char* section, const char* key, const char* value);
bool IniReadString(const char* section, const char* key, std::string* value);

// The number as text files and ini files hold it: whole numbers without a fraction.
std::string NumberText(double value);
}
