// The fused runs of the pre-decoder (VM_Fuse.cpp says which runs there are), shared with the fast loop, which
// runs the commonest of them in place.
#pragma once
#include "Code/VM_Bytecode.h"
#include "Object/Object_Base.h"
#include "Support/Support_Data_Structures.h"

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

// The element of a local's array at a number index, when the array is there and holds it; null otherwise.
inline QNValue* VM_FusedElement(VMFrame* f, int32_t slot, double at, bool forWrite) {
    QNObjectBase* l = f->locals;
    if (!l || !l->slots || slot >= l->slotCount) return nullptr;
    QNValue* cell = &l->slots[slot];
    if (cell->kind != VALUE_ARRAY || !cell->arr) return nullptr;
    QNArray* arr = cell->arr;
    if (forWrite ? arr->m_pOwner != cell : (arr->m_pOwner && arr->m_pOwner != cell)) return nullptr;
    int32_t index = TruncToInt32(at);
    if (index < 0) return nullptr;
    int32_t row = index / ARRAY_ROW_STRIDE, column = index % ARRAY_ROW_STRIDE;
    if (row >= arr->m_rowCount || column >= arr->m_pRows[row].length) return nullptr;
    if (!arr->m_pOwner) arr->m_pOwner = cell;
    return &arr->m_pRows[row].values[column];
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
