// Shared fixture of the object-runtime tests: the runtime switched on with its prototypes, runtime errors
// captured, and small helpers that make values and read them back.
#pragma once
#include "../TestSupport/ScriptObjectRuntime.h"
#include "Code/Code_Hooks.h"
#include "Code/Code_Variable.h"
#include "Code/VM_Error.h"
#include "Javascript/Javascript_Builtins.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

// Property attributes, short: enumerable, configurable, writable.
constexpr uint32_t E = PROPERTY_ENUMERABLE, C = PROPERTY_CONFIGURABLE, W = PROPERTY_WRITABLE;

inline std::vector<std::string>& JSErrors() {
    static std::vector<std::string> errors;
    return errors;
}

// A value cell released when it goes out of scope.
struct Cell {
    QNValue v = QNValue_MakeUndefined();
    Cell() = default;
    explicit Cell(double d) { v = QNValue_MakeReal(d); }
    explicit Cell(int n) { v = QNValue_MakeReal(n); }
    explicit Cell(const char* text) { QNValue_MakeString(&v, text); }
    explicit Cell(const QNValue& raw) { QNValue_Copy(&v, &raw); }
    Cell(const Cell& o) { QNValue_Copy(&v, &o.v); }
    Cell& operator=(const Cell&) = delete;
    ~Cell() { QNValue_Free(&v); }
    uint32_t Kind() const { return v.kind & KIND_MASK; }
    std::string Text() const {
        const char* t = QNValue_GetCString(&v);
        return t ? t : "";
    }
};
// The cell of a temporary, for arguments that take a pointer.
inline const QNValue* P(const Cell& c) { return &c.v; }
inline Cell Bool(bool b) { return Cell(JS_BoolValue(b)); }
inline Cell Null() { return Cell(QNValue_MakeCleared(VALUE_NULL)); }
inline Cell Undefined() { return Cell(); }
inline Cell Obj(QNObjectBase* o) { return Cell(JS_ObjectValue(o)); }
inline Cell Int32(int32_t n) { return Cell(QNValue_MakeInt32(n)); }
inline Cell Int64(int64_t n) {
    QNValue v = QNValue_MakeCleared(VALUE_INT64);
    v.v64 = n;
    return Cell(v);
}

class JSTest : public ::testing::Test {
protected:
    void SetUp() override {
        JSErrors().clear();
        m_prev = VM_SetErrorReporter([](const char* t) { JSErrors().push_back(t); });
        ScriptObjectRuntime_Start();
    }
    void TearDown() override {
        ScriptObjectRuntime_Reset();
        VM_SetErrorReporter(m_prev);
    }
    // The text of the exception travelling or last thrown: "name: message" for Error objects.
    static std::string ExceptionText() {
        if (JS_Kind(JS_ExceptionValue) != VALUE_OBJECT) {
            Cell t;
            JS_ToString(&t.v, JS_ExceptionValue);
            return t.Text();
        }
        Cell name, message;
        JS_Object_GetOwned(JS_ExceptionValue.obj, &name.v, "name");
        JS_Object_GetOwned(JS_ExceptionValue.obj, &message.v, "message");
        return name.Text() + ": " + message.Text();
    }
    TVMErrorReporter m_prev = nullptr;
};

// Calls a builtin of the runtime with the given arguments (copied) and gives its result.
inline Cell CallJS(TJSBuiltin f, std::vector<Cell> args, QNObjectBase* self = nullptr) {
    std::vector<QNValue> argv;
    for (Cell& a : args) argv.push_back(a.v);
    Cell r;
    f(r.v, JS_AsSelf(self), JS_AsSelf(self), (int)argv.size(), argv.data());
    return r;
}
