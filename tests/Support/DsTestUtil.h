// Helpers for the data-structure and builtin tests: value makers and calls through the builtin registry.
#pragma once
#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Code/VM_Call.h"
#include "Function/Function_Data_Structures.h"
#include "Support/Support_Data_Structures.h"
#include "../TestSupport/CompiledCall.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

// A value that releases what it holds.
struct V {
    QNValue v;
    V() { v.v64 = 0; v.flags = 0; v.kind = VALUE_UNDEFINED; }
    V(double d) : V() { v.val = d; v.kind = VALUE_REAL; }
    // An int becomes a real, so V(3) holds 3.0 with kind VALUE_REAL; an integer cell needs I32 or
    // I64.
    V(int d) : V((double)d) {}
    V(const char* s) : V() { QNValue_SetString(&v, s); }
    // Starts from an undefined cell, so that Ds_Assign does not get uninitialised memory as its
    // target.
    V(const V& o) : V() { Ds_Assign(&v, &o.v); }
    V& operator=(const V& o) { Ds_Assign(&v, &o.v); return *this; }
    ~V() { Ds_Release(&v); }
    static V I32(int32_t i) { V r; r.v.v32 = i; r.v.kind = VALUE_INT32; return r; }
    static V I64(int64_t i) { V r; r.v.v64 = i; r.v.kind = VALUE_INT64; return r; }
    static V Bool(bool b) { V r; r.v.val = b ? 1 : 0; r.v.kind = VALUE_BOOL; return r; }
    static V Undef() { return V(); }
    const QNValue* p() const { return &v; }
    uint32_t kind() const { return v.kind; }
    // Reads the real member whatever the kind, so the result is meaningful only for reals and for
    // Bool, which stores 1 or 0 there.
    double num() const { return v.val; }
    std::string str() const { const char* t = QNValue_GetCString(&v); return t ? t : ""; }
    bool isUndef() const { return v.kind == VALUE_UNDEFINED; }
};

// Captures runtime errors and console lines while alive.
struct Capture {
    // Static storage, because the hooks are lambdas without captures and cannot reach a particular
    // Capture. A second Capture made while one is alive therefore clears the texts of the first.
    static std::vector<std::string>& Errors() { static std::vector<std::string> e; return e; }
    static std::vector<std::string>& Lines() { static std::vector<std::string> l; return l; }
    TDsTextHook oldErr, oldCon;
    Capture() {
        Errors().clear();
        Lines().clear();
        oldErr = Ds_SetErrorHook([](const char* t) { Errors().push_back(t); });
        oldCon = Ds_SetConsoleHook([](const char* t) { Lines().push_back(t); });
    }
    ~Capture() {
        Ds_SetErrorHook(oldErr);
        Ds_SetConsoleHook(oldCon);
    }
};

inline void EnsureDsRegistered() {
    static bool done = [] { InitFunctions_DataStructures(); return true; }();
    (void)done;
}

// Calls a registered builtin by name.
inline V Call(const char* name, std::vector<V> args) {
    EnsureDsRegistered();
    int id;
    if (!Code_Function_Find(name, &id)) {
        // An unknown name fails the test without stopping it, and the caller gets an undefined
        // value.
        ADD_FAILURE() << "no builtin " << name;
        return V();
    }
    // These pointers lead into args, which must not grow or shrink until the call returns.
    std::vector<const QNValue*> cells;
    for (auto& a : args) cells.push_back(&a.v);
    V r;
    CompiledBuiltinCall(id, cells, &r.v);
    return r;
}
