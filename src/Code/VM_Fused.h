// The fused runs of the pre-decoder (VM_Fuse.cpp says which runs there are), shared with the fast loop, which
// runs the commonest of them in place.
#pragma once
#include "Code/VM_Bytecode.h"
#include "Code/Code_Object.h"
#include "Code/Code_Operators.h"
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

class CScript;

struct VMFused {
    enum Source : uint8_t { NONE, LOCAL, ARGUMENT, CONSTANT };
    enum Sink : uint8_t { TO_LOCAL, TO_STACK, BRANCH_TRUE, BRANCH_FALSE, ELEMENT_READ, ELEMENT_WRITE, TO_CALL, RETURN_ARGUMENT, ADD_RETURN, ACCUMULATE };
    VMHandler first = nullptr; // the first instruction's own handler
    uint8_t a = NONE, b = NONE, sink = TO_STACK;
    int op = 0;                // handler index of the operation (add, sub, mul, set)
    int compare = 0;           // comparison kind of set
    int32_t aIndex = 0, bIndex = 0, cIndex = 0;
    int32_t dIndex = 0;        // the local an accumulating run stores into
    double constant = 0;
    uint32_t next = 0;         // code position after the run
    int32_t nextCursor = 0;
    uint32_t branchPos = 0;    // position of the branch instruction
    uint32_t target = 0;       // its target
    int32_t targetCursor = 0;
    // The called script and its checked buffer, remembered while the script table stays as it was.
    mutable CScript* script = nullptr;
    mutable VMBuffer* scriptBuffer = nullptr;
    mutable uint32_t scriptStamp = 0;
    mutable uint32_t scriptPc = 0;     // where the script's code starts, and its instruction number
    mutable int32_t scriptCursor = 0;
};

// The engine's comparison of two numbers with its epsilon.
inline bool VM_FusedCompare(int kind, double d) {
    if (d != d) return false;
    double e = g_MathEpsilon;
    switch (kind) {
    case 1: return d < -e;
    case 2: return d <= e;
    case 3: return d >= -e && d <= e;
    case 4: return d < -e || d > e;
    case 5: return d >= -e;
    default: return d > e;
    }
}

// The class of a difference against the engine's epsilon: 0 below it, 1 within it, 2 above it, 3 not a number.
// The epsilon is always above zero.
inline uint32_t VM_FusedClass(double d) {
    double e = g_MathEpsilon;
    uint32_t notBelow = d >= -e, above = d > e, notANumber = d != d; // NaN is neither of the first two
    return (notBelow + above) | notANumber * 3;
}
// The classes (as bits) for which a branch on a comparison of the given kind is taken: those where
// VM_FusedCompare gives onTrue.
inline uint8_t VM_FusedBranchMask(int kind, bool onTrue) {
    uint8_t m = 0;
    for (int c = 0; c < 4; ++c) {
        double d = c == 0 ? -1.0 : c == 1 ? 0.0 : c == 2 ? 1.0 : __builtin_nan("");
        if (VM_FusedCompare(kind, d) == onTrue) m |= (uint8_t)(1u << c);
    }
    return m;
}

// The element of the array a local's cell holds at a number index, when the array is there and holds it; null
// otherwise. Only the cell that owns the array writes it in place (a shared array is copied first, elsewhere).
// The index is truncated toward zero: one below 0, past 31 bits or NaN names no element.
inline QNValue* VM_ElementOf(QNValue* cell, double at, bool forWrite) {
    if (cell->kind != VALUE_ARRAY || !cell->arr) return nullptr;
    QNArray* arr = cell->arr;
    QNValue* owner = arr->m_pOwner;
    if (forWrite ? owner != cell : (owner && owner != cell)) return nullptr;
#if defined(__SSE2__)
    int32_t truncated = _mm_cvttsd_si32(_mm_set_sd(at)); // the processor's conversion, as TruncToInt32 gives it
#else
    int32_t truncated = TruncToInt32(at);
#endif
    if (truncated < 0) return nullptr;
    uint32_t index = (uint32_t)truncated;
    uint32_t row = index / ARRAY_ROW_STRIDE, column = index % ARRAY_ROW_STRIDE;
    if (row >= (uint32_t)arr->m_rowCount) return nullptr;
    const QNArrayRow& r = arr->m_pRows[row];
    if (column >= (uint32_t)r.length) return nullptr;
    if (!owner) arr->m_pOwner = cell;
    return &r.values[column];
}
inline QNValue* VM_FusedElement(VMFrame* f, int32_t slot, double at, bool forWrite) {
    QNObjectBase* l = f->locals;
    if (!l || !l->slots || slot >= l->slotCount) return nullptr;
    return VM_ElementOf(&l->slots[slot], at, forWrite);
}

// The instructions a run of each kind stands for (the fast loop steps over them without looking), 0 for the
// kinds that end in a call or a return.
inline int32_t VM_FusedLength(uint8_t sink) {
    switch (sink) {
    case VMFused::TO_LOCAL: case VMFused::ELEMENT_WRITE: case VMFused::BRANCH_TRUE: case VMFused::BRANCH_FALSE: return 4;
    case VMFused::TO_STACK: case VMFused::ELEMENT_READ: return 3;
    case VMFused::ACCUMULATE: return 6;
    default: return 0;
    }
}

// The fast loop's form of a run.
inline uint8_t VM_FusedFastOp(const VMFused& u) {
    switch (u.sink) {
    case VMFused::TO_LOCAL: return VMF_TO_LOCAL;
    case VMFused::TO_STACK: return VMF_TO_STACK;
    case VMFused::BRANCH_TRUE: case VMFused::BRANCH_FALSE: return VMF_BRANCH;
    case VMFused::ELEMENT_READ: return VMF_ELEMENT_READ;
    case VMFused::ELEMENT_WRITE: return VMF_ELEMENT_WRITE;
    case VMFused::ACCUMULATE: return VMF_ACCUMULATE;
    case VMFused::TO_CALL: return VMF_TO_CALL;
    case VMFused::ADD_RETURN: return VMF_ADD_RETURN;
    case VMFused::RETURN_ARGUMENT: return VMF_RETURN_ARGUMENT;
    default: return VMF_HANDLER;
    }
}
