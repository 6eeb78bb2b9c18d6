// kxasm: reads bytecode written as the interpreter's listing text and gives back its bytes and the names it
// refers to. One line per instruction, as the listing prints it:
//
//   [0805c010] 00000010 : 000005c0a08601a0       push.v    $score$
//
// The address in brackets and the "position :" column may be left out; the raw bytes are the instruction (word
// and operand, in memory order); the mnemonic with its type suffixes must be the one those bytes list as; the
// operand column names what the loader links: a variable "$name$", a builtin or script a call names, a string
// "text". A branch's target "0x%08x" must be the one its bytes encode. Blank lines and lines starting with '#'
// or ';' are skipped.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct AsmNameUse {
    std::string name;
    uint32_t pos; // position of the instruction whose operand names it
};

struct AsmProgram {
    std::vector<uint8_t> bytes;
    std::vector<AsmNameUse> variables; // "$name$" operands
    std::vector<AsmNameUse> functions; // call operands that are names
    std::vector<AsmNameUse> strings;   // string operands (the text, unescaped)
};

// Assembles the listing text; false with the line and reason in *error.
bool Kxasm_Assemble(const std::string& text, const std::string& where, AsmProgram* out, std::string* error);
