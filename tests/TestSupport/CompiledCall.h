// A builtin called the way compiled code calls it (kxl::Call): its arguments copied into cells side by side with a
// spare one after them, handed to VM_CallBuiltinHeld and released after the call.
#pragma once
#include "Code/Code_Main.h"
#include "Code/VM_Call.h"
#include <vector>

// The result cell must be undefined, as kxl::Call's is.
inline void CompiledBuiltinCall(int index, const std::vector<const QNValue*>& args, QNValue* undefinedResult) {
    std::vector<QNValue> cells(args.size() + 1, QNValue_MakeUndefined());
    for (size_t k = 0; k < args.size(); ++k) QNValue_Copy(&cells[k], args[k]);
    VM_CallBuiltinHeld(nullptr, nullptr, undefinedResult, (int)args.size(), index, cells.data());
    for (size_t k = 0; k < args.size(); ++k) QNValue_Free(&cells[k]);
}
