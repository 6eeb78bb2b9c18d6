// Argument getters of builtins and the conversions of single values.
#include "Code/Code_Decimal.h"
#include "Code/Code_Function.h"
#include "Code/Code_Hooks.h"
#include "Base/Base_Common.h"
#include "Code/Code_Main.h"
#include "Code/Code_Object.h"
#include "Code/VM_Error.h"
#include "Platform/MemoryManager.h"
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unordered_set>
#include <vector>

int g_CurrentBuiltinArgCount = -1;

namespace {

std::vector<char*> g_scratch;

const char* BuiltinName() {
    return g_pCurrentBuiltin ? g_pCurrentBuiltin->name : "";
}

// The argument cell, or null after the error for an argument the builtin was not given.
const QNValue* Arg(const QNValue* args, int i) {
    if (!args || i < 0 || (g_CurrentBuiltinArgCount >= 0 && i >= g_CurrentBuiltinArgCount)) {
        VM_Error("%s argument %d is missing", BuiltinName(), i + 1);
        return nullptr;
    }
    return &args[i];
}

void TypeError(const QNValue* v, int i, const char* expecting) {
    VM_Error("%s argument %d incorrect type (%s) expecting a %s", BuiltinName(), i + 1, QNValueKind(v),
             expecting);
}

double ToNumber(const QNValue* v) {
    return g_ValueObjectHooks.toNumber(v);
}

// Text read as a decimal number: leading white space, the longest valid prefix, 0 when there is none.
double TextToReal(const char* text) {
    return Code_LeadingDecimal(text);
}

int64_t TextToInt64(const char* text, int base) {
    if (!text) return 0;
    return (int64_t)std::strtoll(text, nullptr, base);
}

int32_t TextToInt32(const char* text) {
    int64_t n = TextToInt64(text, 10);
    return n > INT32_MAX ? INT32_MAX : n < INT32_MIN ? INT32_MIN : (int32_t)n;
}

// The value an array converts as: its element [0], and while that is an array again, that one's element [0], each
// taken as a conversion of that level takes it (a shared record is copied first, an empty one gains element 0);
// null when the chain comes back to an array it has passed (such a value converts to 0 instead of copying without
// end). The chain is walked once, however deep the nesting.
QNValue* FirstElement(QNValue* v) {
    std::unordered_set<const QNArray*> seen;
    for (const QNValue* cur = v; cur->kind == VALUE_ARRAY && cur->arr;) {
        const QNArray* a = cur->arr;
        if (!seen.insert(a).second) return nullptr;
        if (a->m_rowCount < 1 || a->m_pRows[0].length < 1) break;
        cur = &a->m_pRows[0].values[0];
    }
    QNValue* element = QNArray_GetElementRef(v, 0);
    while (element && element->kind == VALUE_ARRAY && element->arr) element = QNArray_GetElementRef(element, 0);
    return element;
}

char* NewTextOf(const QNValue* v) {
    size_t capacity = 16;
    char* buffer = static_cast<char*>(MEM_ALLOC(capacity, true));
    char* cursor = buffer;
    QNValue_AppendText(&cursor, &buffer, &capacity, v);
    g_scratch.push_back(buffer);
    return buffer;
}

// How the integer getters convert a number: the signed ones hold it to their range (Int32Saturated,
// Int64Saturated); the unsigned 32-bit one keeps the low 32 bits of the 64-bit truncation (a word such as a
// colour with its alpha), a non-finite number giving 0.
uint32_t NumberToUint32(double d) {
    return std::isfinite(d) ? (uint32_t)TruncToInt64(d) : 0;
}

// The integer getters: numbers, texts and objects are read as a number and converted, integers are converted as
// C++ converts them.
template <typename T, T (*Convert)(double)>
T GetInteger(const QNValue* args, int i, const char* expecting) {
    const QNValue* v = Arg(args, i);
    if (!v) return 0;
    double d;
    switch (v->kind) {
    case VALUE_REAL:
    case VALUE_BOOL:
        d = v->val;
        break;
    case VALUE_STRING:
    case VALUE_OBJECT:
        d = ToNumber(v);
        break;
    case VALUE_INT32:
        return (T)v->v32;
    case VALUE_INT64:
        return (T)v->v64;
    default:
        TypeError(v, i, expecting);
        return 0;
    }
    return Convert(d);
}

// ValueToInt32 and ValueToInt64: the same rules at the two widths.
template <typename T>
T ValueToInteger(QNValue* v) {
    constexpr bool wide = sizeof(T) == sizeof(int64_t);
    const char* label = wide ? "I64" : "I32";
    switch (v->kind) {
    case VALUE_REAL:
    case VALUE_BOOL:
        return wide ? TruncToInt64(v->val) : TruncToInt32(v->val);
    case VALUE_STRING: {
        const char* text = QNValue_GetCString(v);
        return wide ? TextToInt64(text, 10) : TextToInt32(text);
    }
    case VALUE_UNDEFINED:
        return 0;
    case VALUE_ARRAY: {
        QNValue* el = FirstElement(v);
        return el ? ValueToInteger<T>(el) : 0;
    }
    case VALUE_INT32:
        return v->v32;
    case VALUE_INT64:
        return (T)v->v64;
    case VALUE_PTR:
        return (T)(intptr_t)v->ptr;
    case VALUE_UNSET:
        VM_Error("%s argument is unset", label);
        return 0;
    default:
        VM_Error("%s argument incorrect type %d", label, (int)v->kind);
        return 0;
    }
}

} // namespace

int QNScratch_Mark() {
    return (int)g_scratch.size();
}

void QNScratch_ReleaseTo(int mark) {
    if (mark < 0) mark = 0;
    while ((int)g_scratch.size() > mark) {
        MemoryManager::Free(g_scratch.back());
        g_scratch.pop_back();
    }
}

// ---------------------------------------------------------------------------------------------------------
// Getters

bool QNHaveArgs(int argc, int n, const char* name) {
    if (argc >= n) return true;
    char text[160];
    std::snprintf(text, sizeof text, "%s() - wrong number of arguments", name);
    Error_Report(text, false);
    return false;
}

intptr_t QNGetPtrOrInt(const QNValue* args, int i) {
    const QNValue* v = Arg(args, i);
    if (!v) return -1;
    switch (v->kind) {
    case VALUE_REAL:
        return TruncToInt32(v->val);
    case VALUE_INT32:
        return v->v32;
    case VALUE_INT64:
        return (int32_t)v->v64;
    case VALUE_PTR:
        return (intptr_t)v->ptr;
    default:
        TypeError(v, i, "Number or Pointer");
        return -1;
    }
}

bool QNGetBoolOfAnyKind(const QNValue* args, int i) {
    const QNValue* v = Arg(args, i);
    if (!v) return false;
    switch (v->kind) {
    case VALUE_REAL:
        return v->val > 0.5;
    case VALUE_BOOL:
        return v->val != 0.0;
    case VALUE_INT32:
        return v->v32 > 0;
    case VALUE_INT64:
        return v->v64 > 0;
    default:
        TypeError(v, i, "Number (QNGB)");
        return false;
    }
}

int32_t QNGetInt32OfAnyKind(const QNValue* args, int i) {
    return GetInteger<int32_t, Int32Saturated>(args, i, "Number (QNGI32)");
}

uint32_t QNGetUint32OfAnyKind(const QNValue* args, int i) {
    return GetInteger<uint32_t, NumberToUint32>(args, i, "Number (QNGU32)");
}

int64_t QNGetInt64(const QNValue* args, int i) {
    return GetInteger<int64_t, Int64Saturated>(args, i, "Number");
}

double QNGetRealOfAnyKind(const QNValue* args, int i) {
    const QNValue* v = Arg(args, i);
    if (!v) return 0.0;
    switch (v->kind) {
    case VALUE_REAL:
    case VALUE_BOOL:
        // Infinities are numbers like any other (they compare and clamp); only NaN reads as 0.
        return std::isnan(v->val) ? 0.0 : v->val;
    case VALUE_STRING:
    case VALUE_OBJECT:
        return ToNumber(v);
    case VALUE_INT32:
        return v->v32;
    case VALUE_INT64:
        return (double)v->v64;
    default:
        TypeError(v, i, "Number (QNGR)");
        return 0.0;
    }
}

float QNGetFloat(const QNValue* args, int i) {
    const QNValue* v = Arg(args, i);
    if (!v) return 0.0f;
    double d;
    switch (v->kind) {
    case VALUE_REAL:
    case VALUE_BOOL:
        d = v->val;
        if (std::isnan(d)) return 0.0f;
        break;
    case VALUE_INT32:
        return (float)v->v32;
    case VALUE_INT64:
        return (float)v->v64;
    default:
        TypeError(v, i, "Number (QNGF)");
        return 0.0f;
    }
    // Beyond the largest float the nearest value is the largest float, or infinity past its rounding edge.
    constexpr double kOverflowEdge = (double)FLT_MAX + 0x1p103;
    if (std::fabs(d) >= kOverflowEdge) return d < 0 ? -INFINITY : INFINITY;
    if (std::fabs(d) > FLT_MAX) return d < 0 ? -FLT_MAX : FLT_MAX;
    return (float)d;
}

const char* QNGetString(const QNValue* args, int i) {
    const QNValue* v = Arg(args, i);
    if (!v) return nullptr;
    switch (v->kind) {
    case VALUE_STRING:
        return v->str ? v->str->m_pText : nullptr;
    case VALUE_REAL:
    case VALUE_BOOL:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_OBJECT:
        return NewTextOf(v);
    default:
        TypeError(v, i, "String (QNGS)");
        return nullptr;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Conversions

double ValueToReal(QNValue* v) {
    switch (v->kind) {
    case VALUE_REAL:
    case VALUE_BOOL:
        return v->val;
    case VALUE_STRING:
        return TextToReal(QNValue_GetCString(v));
    case VALUE_UNDEFINED:
        return 0.0;
    case VALUE_ARRAY: {
        QNValue* el = FirstElement(v);
        return el ? ValueToReal(el) : 0.0;
    }
    case VALUE_INT32:
        return v->v32;
    case VALUE_INT64:
        return (double)v->v64;
    case VALUE_UNSET:
        VM_Error("REAL argument is unset");
        return 0.0;
    default:
        VM_Error("REAL argument incorrect type %d", (int)v->kind);
        return 0.0;
    }
}

int32_t ValueToInt32(QNValue* v) {
    return ValueToInteger<int32_t>(v);
}

int64_t ValueToInt64(QNValue* v) {
    return ValueToInteger<int64_t>(v);
}

intptr_t ValueToPointer(QNValue* v) {
    switch (v->kind) {
    case VALUE_REAL:
    case VALUE_BOOL:
        return (intptr_t)TruncToInt64(v->val);
    case VALUE_STRING: {
        const char* text = QNValue_GetCString(v);
        return text ? (intptr_t)std::strtoull(text, nullptr, 16) : 0;
    }
    case VALUE_UNDEFINED:
        return 0;
    case VALUE_ARRAY: {
        QNValue* el = FirstElement(v);
        return el ? ValueToPointer(el) : 0;
    }
    case VALUE_INT32:
        return v->v32;
    case VALUE_INT64:
        return (intptr_t)v->v64;
    case VALUE_PTR:
        return (intptr_t)v->ptr;
    case VALUE_OBJECT: {
        // An object is named by its place in the object table under a kind tag, never by its address.
        constexpr int32_t kObjectTag = 0x4F000000, kObjectMask = 0x00FFFFFF;
        if (!v->obj) return 0;
        int32_t index = v->obj->tableIndex;
        return index >= 0 && index <= kObjectMask ? (intptr_t)(kObjectTag | index) : -1;
    }
    case VALUE_UNSET:
        VM_Error("PTR argument is unset");
        return 0;
    default:
        VM_Error("PTR argument incorrect type %d", (int)v->kind);
        return 0;
    }
}

bool ValueToBool(QNValue* v) {
    switch (v->kind) {
    case VALUE_REAL:
    case VALUE_BOOL:
        return v->val > 0.5;
    case VALUE_STRING: {
        const char* text = QNValue_GetCString(v);
        return text && TextToReal(text) > 0.5;
    }
    case VALUE_UNDEFINED:
        return false;
    case VALUE_ARRAY: {
        QNValue* el = FirstElement(v);
        return el && ValueToBool(el);
    }
    case VALUE_INT32:
        return v->v32 > 0;
    case VALUE_INT64:
        return v->v64 > 0;
    case VALUE_PTR:
        return (intptr_t)v->ptr > 0;
    case VALUE_UNSET:
        VM_Error("bool argument is unset");
        return false;
    default:
        VM_Error("bool argument incorrect type %d", (int)v->kind);
        return false;
    }
}
