// Calling registered builtins from tests, with the runtime errors they raise captured.
#pragma once
#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Code/VM_Call.h"
#include "Code/VM_Error.h"
#include "CompiledCall.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

// One argument for Call or CallWithSelf. The implicit constructors let a list mix numbers and
// texts. There is no destructor: those two functions free the cells after the builtin has run, so
// an Arg used elsewhere must have its value freed by hand.
struct Arg {
    QNValue v;
    Arg(double d) { v = QNValue_MakeReal(d); }
    Arg(int i) { v = QNValue_MakeReal(i); }
    Arg(const char* s) {
        v = QNValue_MakeUndefined();
        QNValue_MakeString(&v, s);
    }
    // Goes through c_str(), so the text ends at its first zero byte.
    Arg(const std::string& s) : Arg(s.c_str()) {}
    static Arg Value(const QNValue& x) {
        Arg a(0);
        QNValue_Copy(&a.v, &x);
        return a;
    }
};

// Owns its cell and frees it at the end. Copies get their own cell through QNValue_Copy, and
// assignment is deleted so that a held value cannot be overwritten without being freed.
class Result {
public:
    QNValue v = QNValue_MakeUndefined();
    Result() = default;
    Result(const Result& o) { QNValue_Copy(&v, &o.v); }
    Result& operator=(const Result&) = delete;
    ~Result() { QNValue_Free(&v); }
    double Num() const { return ValueToReal(const_cast<QNValue*>(&v)); }
    std::string Text() const {
        const char* t = QNValue_GetCString(&v);
        // A null text reads as empty, so use Kind() to tell the two apart.
        return t ? t : "";
    }
    uint32_t Kind() const { return v.kind & KIND_MASK; }
};

// Collects reported errors in one static list. Call Install before the code under test: it empties
// the list, then hooks both reporting paths. Fatal errors carry the prefix "FATAL ", which Has can
// search for, since it matches any part of a text.
struct ErrorLog {
    static std::vector<std::string>& Texts() {
        static std::vector<std::string> t;
        return t;
    }
    static void Hook(const char* text, bool fatal) { Texts().push_back(std::string(fatal ? "FATAL " : "") + text); }
    static void Fatal(const char* text) { Texts().push_back(std::string("FATAL ") + text); }
    static void Install() {
        Texts().clear();
        Error_SetReportHook(Hook);
        VM_SetErrorReporter(Fatal);
    }
    static bool Has(const std::string& s) {
        for (auto& t : Texts())
            if (t.find(s) != std::string::npos) return true;
        return false;
    }
};

// Calls a builtin the way compiled code does (CompiledCall.h).
inline Result Call(const char* name, std::vector<Arg> args = {}) {
    int id = -1;
    Result r;
    if (!Code_Function_Find(name, &id)) {
        ADD_FAILURE() << "builtin not registered: " << name;
        return r;
    }
    std::vector<const QNValue*> cells;
    for (auto& a : args) cells.push_back(&a.v);
    // Scratch cells taken during the call are given back to this mark.
    int mark = QNScratch_Mark();
    CompiledBuiltinCall(id, cells, &r.v);
    QNScratch_ReleaseTo(mark);
    for (auto& a : args) QNValue_Free(&a.v);
    return r;
}

// Calls a builtin with self (and other, self when none is given) as an event's code would.
inline Result CallWithSelf(CInstance* self, const char* name, std::vector<Arg> args = {}, CInstance* other = nullptr) {
    int id = -1;
    Result r;
    if (!Code_Function_Find(name, &id)) {
        ADD_FAILURE() << "builtin not registered: " << name;
        return r;
    }
    std::vector<QNValue*> cells;
    // These pointers lead into args, which must not grow until the call is over.
    for (auto& a : args) cells.push_back(&a.v);
    int mark = QNScratch_Mark();
    VM_CallBuiltin(self, other ? other : self, &r.v, (int)cells.size(), id, cells.data());
    QNScratch_ReleaseTo(mark);
    for (auto& a : args) QNValue_Free(&a.v);
    return r;
}
