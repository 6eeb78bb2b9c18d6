// Shared helpers of the interpreter tests: bytecode written word by word, a fixture that captures runtime errors
// and runs a program as a frame, and the value a run returns.
#pragma once
#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Code/VM_Bytecode.h"
#include "Code/VM_Error.h"
#include "Code/Code_Object.h"
#include "Variable/Variable_BuiltIn.h"
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>

// An instruction word: opcode byte, first and second type codes, 16-bit immediate.
constexpr uint32_t Op(int opcode, int t1 = 0, int t2 = 0, int imm = 0) {
    return (uint32_t)opcode << 24 | (uint32_t)(t2 & 15) << 20 | (uint32_t)(t1 & 15) << 16 | ((uint32_t)imm & 0xFFFF);
}
// A branch word with its offset in words.
constexpr uint32_t Br(int opcode, int words) { return (uint32_t)opcode << 24 | ((uint32_t)words & 0x7FFFFF); }
// A variable reference: no index, instance in the word, the id.
constexpr uint32_t Ref(int32_t id) { return 0xA0000000u | (uint32_t)id; }

enum : int {
    OP_POPV = 0x05, OP_CONV = 0x07, OP_MUL = 0x08, OP_DIV = 0x09, OP_REM = 0x0A, OP_MOD = 0x0B, OP_ADD = 0x0C,
    OP_SUB = 0x0D, OP_AND = 0x0E, OP_OR = 0x0F, OP_XOR = 0x10, OP_NEG = 0x11, OP_NOT = 0x12, OP_SHL = 0x13,
    OP_SHR = 0x14, OP_SET = 0x15, OP_POP = 0x45, OP_PUSHV = 0x80, OP_PUSHI = 0x84, OP_DUP = 0x86, OP_RET = 0x9C,
    OP_EXIT = 0x9D, OP_POPZ = 0x9E, OP_B = 0xB6, OP_BT = 0xB7, OP_BF = 0xB8, OP_PUSHENV = 0xBA, OP_POPENV = 0xBB,
    OP_PUSH = 0xC0, OP_PUSHL = 0xC1, OP_PUSHG = 0xC2, OP_PUSHB = 0xC3, OP_CALL = 0xD9, OP_BREAK = 0xFF,
};
enum : int { D = 0, F = 1, I = 2, L = 3, BO = 4, V = 5, S = 6, E = 15 };

struct Prog {
    std::vector<uint8_t> bytes;
    Prog& W(uint32_t w) {
        bytes.insert(bytes.end(), reinterpret_cast<uint8_t*>(&w), reinterpret_cast<uint8_t*>(&w) + 4);
        return *this;
    }
    Prog& W(uint32_t w, uint32_t operand) { return W(w).W(operand); }
    Prog& Dbl(double d) {
        uint64_t b;
        std::memcpy(&b, &d, 8);
        return W(Op(OP_PUSH, D) | 0x40000000u).W((uint32_t)b).W((uint32_t)(b >> 32));
    }
    Prog& Int(int32_t n) { return W(Op(OP_PUSH, I) | 0x40000000u, (uint32_t)n); }
    Prog& Long(int64_t n) { return W(Op(OP_PUSH, L) | 0x40000000u).W((uint32_t)n).W((uint32_t)((uint64_t)n >> 32)); }
    Prog& Bool(int32_t n) { return W(Op(OP_PUSH, BO) | 0x40000000u, (uint32_t)n); }
    Prog& Str(int32_t index) { return W(Op(OP_PUSH, S) | 0x40000000u, (uint32_t)index); }
    // push.l / pop into local slot n.
    Prog& PushLocal(int n) { return W(Op(OP_PUSHL, V, 0, -7), Ref(100000 + n)); }
    Prog& PopLocal(int n, int valueType = V) { return W(Op(OP_POP, V, valueType, -7), Ref(100000 + n)); }
    Prog& Ret(int type = V) { return W(Op(OP_RET, type)); }
    int32_t Pos() const { return (int32_t)bytes.size(); }
};

// Runs the program (no locals) with the given self and other; the value it returned (undefined when none, or when
// the check refuses the program, which fails the test).
inline QNValue RunProgramAs(CInstance* self, CInstance* other, const Prog& p, const char* name) {
    VMBuffer b(p.bytes.data(), (int32_t)p.bytes.size(), 0, 0);
    QNValue r = QNValue_MakeUndefined();
    if (!b.Predecode()) {
        ADD_FAILURE() << b.Error();
        return r;
    }
    VM_RunBuffer(&b, name, self, other, &r, 0, nullptr, 0);
    return r;
}

inline std::vector<std::string>& VMErrors() {
    static std::vector<std::string> e;
    return e;
}

class VMTest : public ::testing::Test {
protected:
    void SetUp() override {
        VMErrors().clear();
        m_prev = VM_SetErrorReporter([](const char* t) { VMErrors().push_back(t); });
        VM_Init();
        VMLimits l;
        l.strings = (int32_t)Strings().size();
        l.builtins = Code_Function_Count();
        l.builtinVariables = BuiltinVariable_Count();
        l.scripts = 0;
        VM_SetLimits(l);
        VM_SetStringTable([](int32_t i) { return Strings()[(size_t)i]; }, (int32_t)Strings().size());
        g_VMErrorOccurred = false;
        g_VMErrorsSuppressed = false;
        g_VMStepBudget = 0;
    }
    void TearDown() override {
        VM_SetErrorReporter(m_prev);
        VM_SetStringTable(nullptr, 0);
        g_VMStepBudget = 0;
        g_VMErrorsSuppressed = false;
    }
    static std::vector<const char*>& Strings() {
        static std::vector<const char*> s = {"ab", "cd", "12abc", "True", "true", "false", " 7.5x", ""};
        return s;
    }
    // Runs the program as a frame with `locals` local slots; the value it returned (undefined when none).
    QNValue Run(const Prog& p, int locals = 4, std::vector<QNValue> args = {}) {
        VMBuffer b(p.bytes.data(), (int32_t)p.bytes.size(), (uint16_t)locals, 0);
        QNValue r = QNValue_MakeUndefined();
        if (!b.Predecode()) {
            m_refused = b.Error();
            return r;
        }
        m_refused.clear();
        VM_RunBuffer(&b, "test", nullptr, nullptr, &r, (int)args.size(), args.data(), locals);
        return r;
    }
    // The check's verdict on a program: empty when it is accepted.
    std::string Check(const Prog& p, int locals = 4) {
        VMBuffer b(p.bytes.data(), (int32_t)p.bytes.size(), (uint16_t)locals, 0);
        return b.Predecode() ? std::string() : b.Error();
    }
    static std::vector<std::string>& Errors() { return VMErrors(); }
    std::string m_refused;

private:
    TVMErrorReporter m_prev = nullptr;
};
