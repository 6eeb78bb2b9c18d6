// Shared helpers of the value-layer tests: a capturing error reporter and the text form of a cell.
#pragma once
#include "Code/Code_Function.h"
#include "Code/Code_Hooks.h"
#include "Code/Code_Main.h"
#include "Code/VM_Error.h"
#include "Platform/MemoryManager.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

inline std::vector<std::string>& CapturedErrors() {
    static std::vector<std::string> errors;
    return errors;
}

class ValueTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CapturedErrors().clear();
        m_previous = VM_SetErrorReporter([](const char* text) { CapturedErrors().push_back(text); });
        Code_Main_ResetGlobals();
        ValueObjectHooks_Reset();
    }
    void TearDown() override {
        VM_SetErrorReporter(m_previous);
        ValueObjectHooks_Reset();
        Code_Main_ResetGlobals();
        g_pCurrentBuiltin = nullptr;
    }
    static std::vector<std::string>& Errors() { return CapturedErrors(); }

  private:
    TVMErrorReporter m_previous = nullptr;
};

inline std::string TextOf(const QNValue& v) {
    size_t capacity = 16;
    char* buffer = static_cast<char*>(MemoryManager::Alloc(capacity, __FILE__, __LINE__, true));
    char* cursor = buffer;
    QNValue_AppendText(&cursor, &buffer, &capacity, &v);
    std::string text(buffer, cursor - buffer);
    MemoryManager::Free(buffer);
    return text;
}

inline QNValue Str(const char* text) {
    QNValue v = QNValue_MakeUndefined();
    QNValue_MakeString(&v, text);
    return v;
}

// Makes *a an array (owned by a) of rows of numbers; an empty list gives an array with no rows.
inline void MakeArray(QNValue* a, std::initializer_list<std::initializer_list<double>> rows) {
    *a = QNValue_MakeUndefined();
    a->kind = VALUE_ARRAY;
    a->arr = QNArray_Create(a);
    int32_t r = 0;
    for (auto& row : rows) {
        int32_t c = 0;
        for (double d : row) {
            QNValue n = QNValue_MakeReal(d);
            QNValue_SetWithIndex(a, &n, r * ARRAY_ROW_STRIDE + c++);
        }
        ++r;
    }
}
