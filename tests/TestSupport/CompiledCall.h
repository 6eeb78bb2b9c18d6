// A builtin called the way compiled code calls it: through kxl::Call, with the arguments as values (a builtin's
// lean form, when it has one, takes the calls that fit it as it does in a compiled script).
#pragma once
#include "Code/Code_Compiled.h"
#include "Code/Code_Main.h"
#include "Code/VM_Call.h"
#include <cstddef>
#include <utility>
#include <vector>

namespace compiled_call {
template <size_t... I>
void WithCount(int index, const std::vector<kxl::Value>& args, QNValue* result, std::index_sequence<I...>) {
    kxl::Value r = kxl::Call(nullptr, nullptr, index, args[I]...);
    *result = r.v;
    r.v = QNValue_MakeUndefined();
}
// kxl::Call with the values as its arguments, for counts up to sizeof...(N) - 1; false past them.
template <size_t... N>
bool Dispatch(int index, const std::vector<kxl::Value>& args, QNValue* result, std::index_sequence<N...>) {
    return ((args.size() == N && (WithCount(index, args, result, std::make_index_sequence<N>{}), true)) || ...);
}
} // namespace compiled_call

// The result cell must be undefined, as kxl::Call's is. Past sixteen arguments the cells are held as kxl::Call
// holds them: side by side with a spare one after them, handed to VM_CallBuiltinHeld and released after the call.
inline void CompiledBuiltinCall(int index, const std::vector<const QNValue*>& args, QNValue* undefinedResult) {
    std::vector<kxl::Value> values;
    values.reserve(args.size());
    for (const QNValue* a : args) values.emplace_back(*a);
    if (compiled_call::Dispatch(index, values, undefinedResult, std::make_index_sequence<17>{})) return;
    std::vector<QNValue> cells(args.size() + 1, QNValue_MakeUndefined());
    for (size_t k = 0; k < args.size(); ++k) QNValue_Copy(&cells[k], args[k]);
    VM_CallBuiltinHeld(nullptr, nullptr, undefinedResult, (int)args.size(), index, cells.data());
    for (size_t k = 0; k < args.size(); ++k) QNValue_Free(&cells[k]);
}
