// Fused runs: the pre-decoder recognises the short instruction sequences that loops and calls are made of and
// gives the first instruction of each a handler that runs the whole run when its values are plain numbers:
//   push.l a, push.l b | constant, add | sub | mul, pop into local c        (c = a op b)
//   push.l a | argument, push.l b | constant, set, bt | bf                  (compare and branch)
//   argument, constant, add | sub                                          (a new value on the stack)
//   push.l i, conv to int32, push of local array a at that index           (a[i] on the stack)
//   push.l v, push.l i, conv to int32, pop into local array a at that index (a[i] = v)
//   argument, constant, add | sub, call of a script with that one argument
//   argument, ret                                                           (return argument n)
//   add of two values, ret                                                  (return a sum)
//   push.l s, push.l i, conv to int32, push of local array a at that index, add, pop into local d
//                                                                           (d = s + a[i]; the fast loop runs it)
// In any other case the handler runs the first instruction alone through its own handler and the loop goes on
// with the rest, so a fused run behaves exactly like the instructions it stands for. No run spans a branch
// target.
#include "Code/VM_Fused.h"
#include "Code/Code_Object.h"
#include "Code/Code_Script.h"
#include <algorithm>
#include <cstring>

namespace {
inline uint32_t Word(const VMBuffer* b, int32_t k) { return b->m_instrs[k].word; }
inline uint32_t OperandOf(const VMBuffer* b, int32_t k) {
    uint32_t v;
    std::memcpy(&v, b->m_pCode + b->m_instrs[k].pos + 4, 4);
    return v;
}

// A value source at instruction k: its kind, index or constant, and the type it is pushed as.
bool SourceAt(const VMBuffer* b, int32_t k, uint8_t* kind, int32_t* index, double* constant, int* type) {
    uint32_t w = Word(b, k);
    int opcode = VM_Opcode(w);
    if (opcode == 0xC1 && VM_HasOperand(w)) {
        *kind = VMFused::LOCAL;
        *index = (int32_t)(OperandOf(b, k) & VREF_ID_MASK) - 100000;
        *type = VMT_VARIABLE;
        return *index >= 0;
    }
    if (opcode == 0xC0 && VM_Type1(w) == VMT_VARIABLE && VM_Immediate(w) == VM_INSTANCE_ARGUMENT) {
        uint32_t ref = OperandOf(b, k);
        if (!(ref & VREF_NO_INDEX) || !(ref & VREF_INSTANCE_IN_WORD) || (ref & 0xFF00)) return false;
        *kind = VMFused::ARGUMENT;
        *index = (int32_t)(ref & 0xFF);
        *type = VMT_VARIABLE;
        return true;
    }
    if (opcode == 0x84) {
        *kind = VMFused::CONSTANT;
        *constant = VM_Immediate(w);
        *type = VMT_INT32;
        return true;
    }
    if (opcode == 0xC0 && VM_Type1(w) == VMT_INT32) {
        *kind = VMFused::CONSTANT;
        *constant = (int32_t)OperandOf(b, k);
        *type = VMT_INT32;
        return true;
    }
    if (opcode == 0xC0 && VM_Type1(w) == VMT_DOUBLE) {
        *kind = VMFused::CONSTANT;
        std::memcpy(constant, b->m_pCode + b->m_instrs[k].pos + 4, 8);
        *type = VMT_DOUBLE;
        return true;
    }
    return false;
}

// The index conversion and the indexed access of a local's array at instruction k.
bool IndexedLocal(const VMBuffer* b, int32_t k, int opcode, int32_t* slot) {
    uint32_t conv = Word(b, k), access = Word(b, k + 1);
    if (VM_Opcode(conv) != 0x07 || ((conv >> 8) & 0xFFFF) != 0x2500) return false;
    if (VM_Opcode(access) != opcode || VM_Type1(access) != VMT_VARIABLE || VM_Immediate(access) != -7) return false;
    if (opcode == 0x45 && VM_Type2(access) != VMT_VARIABLE) return false;
    uint32_t ref = OperandOf(b, k + 1);
    if ((ref & VREF_NO_INDEX) || !(ref & VREF_INSTANCE_IN_WORD) || (ref & VREF_ADD_100000)) return false;
    *slot = (int32_t)(ref & VREF_ID_MASK) - 100000;
    return *slot >= 0;
}

bool RecogniseElement(const VMBuffer* b, int32_t k, const uint8_t* targets, VMFused* u) {
    int ta, tb;
    double c;
    if (k + 2 >= b->m_count || !SourceAt(b, k, &u->a, &u->aIndex, &c, &ta) || u->a != VMFused::LOCAL) return false;
    if (!targets[k + 1] && !targets[k + 2] && IndexedLocal(b, k + 1, 0xC0, &u->cIndex)) {
        u->sink = VMFused::ELEMENT_READ;
        u->next = b->m_instrs[k + 2].next;
        u->nextCursor = k + 3;
        return true;
    }
    if (k + 3 >= b->m_count || targets[k + 1] || targets[k + 2] || targets[k + 3]) return false;
    if (!SourceAt(b, k + 1, &u->b, &u->bIndex, &c, &tb) || u->b != VMFused::LOCAL) return false;
    if (!IndexedLocal(b, k + 2, 0x45, &u->cIndex)) return false;
    u->sink = VMFused::ELEMENT_WRITE;
    u->next = b->m_instrs[k + 3].next;
    u->nextCursor = k + 4;
    return true;
}

// push.l s, then the element read of a local's array (a[i]), add of the two values, pop into a local without an
// index.
bool RecogniseAccumulate(const VMBuffer* b, int32_t k, const uint8_t* targets, VMFused* u) {
    int ts;
    double c;
    if (k + 5 >= b->m_count || !SourceAt(b, k, &u->a, &u->aIndex, &c, &ts) || u->a != VMFused::LOCAL) return false;
    for (int32_t j = k + 1; j <= k + 5; ++j)
        if (targets[j]) return false;
    VMFused read;
    if (!RecogniseElement(b, k + 1, targets, &read) || read.sink != VMFused::ELEMENT_READ) return false;
    if (Word(b, k + 4) != 0x0C550000u) return false;
    uint32_t pop = Word(b, k + 5);
    if (VM_Opcode(pop) != 0x45 || VM_Type1(pop) != VMT_VARIABLE || VM_Type2(pop) != VMT_VARIABLE ||
        VM_Immediate(pop) != -7)
        return false;
    uint32_t ref = OperandOf(b, k + 5);
    if (!(ref & VREF_NO_INDEX) || !(ref & VREF_INSTANCE_IN_WORD)) return false;
    u->dIndex = (int32_t)(ref & VREF_ID_MASK) - 100000;
    if (u->dIndex < 0) return false;
    u->b = VMFused::LOCAL;
    u->bIndex = read.aIndex;
    u->cIndex = read.cIndex;
    u->sink = VMFused::ACCUMULATE;
    u->next = b->m_instrs[k + 5].next;
    u->nextCursor = k + 6;
    return true;
}

bool Recognise(const VMBuffer* b, int32_t k, const uint8_t* targets, VMFused* u) {
    if (RecogniseAccumulate(b, k, targets, u)) return true;
    *u = VMFused();
    if (RecogniseElement(b, k, targets, u)) return true;
    *u = VMFused();
    {
        int ta;
        double c;
        if (k + 1 < b->m_count && !targets[k + 1] && SourceAt(b, k, &u->a, &u->aIndex, &c, &ta) &&
            u->a == VMFused::ARGUMENT && Word(b, k + 1) == 0x9C050000u) {
            u->sink = VMFused::RETURN_ARGUMENT;
            u->compare = b->m_stackIn[(size_t)k + 1] == "v"; // nothing lies beneath the returned value
            u->branchPos = b->m_instrs[k + 1].pos;
            u->nextCursor = k + 2;
            return true;
        }
        *u = VMFused();
    }
    if (k + 1 < b->m_count && !targets[k + 1] && Word(b, k) == 0x0C550000u && Word(b, k + 1) == 0x9C050000u &&
        b->m_stackIn[(size_t)k + 1] == "v") {
        u->sink = VMFused::ADD_RETURN;
        u->branchPos = b->m_instrs[k + 1].pos;
        u->nextCursor = k + 2;
        return true;
    }
    if (k + 2 >= b->m_count) return false;
    int ta, tb;
    if (!SourceAt(b, k, &u->a, &u->aIndex, &u->constant, &ta) || u->a == VMFused::CONSTANT) return false;
    double c = 0;
    if (!SourceAt(b, k + 1, &u->b, &u->bIndex, &c, &tb) || u->b == VMFused::ARGUMENT) return false;
    if (u->b == VMFused::CONSTANT) u->constant = c;
    if (targets[k + 1] || targets[k + 2]) return false;
    uint32_t op = Word(b, k + 2);
    int h = VM_HandlerOf(op);
    // The operation must read exactly what the two pushes left: the right operand (first type) on top.
    if (VM_Type1(op) != tb || VM_Type2(op) != ta || (((op >> 8) & 0xF) != 0 && h != VMH_SET)) return false;
    u->op = h;
    if (h == VMH_SET) {
        u->compare = (int)((op >> 8) & 0xF);
        if (u->compare < 1 || u->compare > 6 || k + 3 >= b->m_count || targets[k + 3]) return false;
        uint32_t br = Word(b, k + 3);
        int bh = VM_HandlerOf(br);
        if ((VM_Opcode(br) != 0xB7 && VM_Opcode(br) != 0xB8) || (bh != VMH_BT && bh != VMH_BF)) return false;
        u->sink = bh == VMH_BT ? VMFused::BRANCH_TRUE : VMFused::BRANCH_FALSE;
        u->branchPos = b->m_instrs[k + 3].pos;
        u->target = u->branchPos + (uint32_t)(VM_BranchOffset(br) * 4);
        u->targetCursor = b->m_map[u->target >> 2];
        u->next = b->m_instrs[k + 3].next;
        u->nextCursor = k + 4;
        return true;
    }
    if (h != VMH_ADD && h != VMH_SUB && h != VMH_MUL) return false;
    if (u->a == VMFused::ARGUMENT) {
        if (u->b != VMFused::CONSTANT) return false;
        u->sink = VMFused::TO_STACK;
        u->next = b->m_instrs[k + 2].next;
        u->nextCursor = k + 3;
        // A call of a script with the value as its one argument follows: the run makes the call too.
        if (k + 3 < b->m_count && !targets[k + 3] && b->m_instrs[k + 3].handler == VM_CallScriptHandler &&
            (Word(b, k + 3) & 0xFFFF) == 1) {
            u->sink = VMFused::TO_CALL;
            u->cIndex = (int32_t)OperandOf(b, k + 3) - 100000;
            u->branchPos = b->m_instrs[k + 3].pos;
            u->target = b->m_instrs[k + 3].next;
            u->nextCursor = k + 4;
        }
        return true;
    }
    if (k + 3 >= b->m_count || targets[k + 3]) return false;
    uint32_t pop = Word(b, k + 3);
    if (VM_Opcode(pop) != 0x45 || VM_Type1(pop) != VMT_VARIABLE || VM_Type2(pop) != VMT_VARIABLE ||
        VM_Immediate(pop) != -7)
        return false;
    uint32_t ref = OperandOf(b, k + 3);
    if (!(ref & VREF_NO_INDEX) || !(ref & VREF_INSTANCE_IN_WORD)) return false;
    u->cIndex = (int32_t)(ref & VREF_ID_MASK) - 100000;
    if (u->cIndex < 0) return false;
    u->sink = VMFused::TO_LOCAL;
    u->next = b->m_instrs[k + 3].next;
    u->nextCursor = k + 4;
    return true;
}

inline bool Fetch(VMFrame* f, uint8_t kind, int32_t index, double constant, double* out) {
    switch (kind) {
    case VMFused::LOCAL: {
        QNObjectBase* l = f->locals;
        if (!l || !l->slots || index >= l->slotCount) return false;
        const QNValue& v = l->slots[index];
        if (v.kind != VALUE_REAL) return false;
        *out = v.val;
        return true;
    }
    case VMFused::ARGUMENT: {
        if (index >= f->argCount) return false;
        const QNValue& v = f->args[index];
        uint64_t tag;
        std::memcpy(&tag, &v.flags, 8); // the whole word the writer stored, so it comes from the store buffer
        if ((tag >> 32) != VALUE_REAL) return false;
        *out = v.val;
        return true;
    }
    default: *out = constant; return true;
    }
}

} // namespace

void VM_FreeFused(VMFused* fused) { delete[] fused; }
VMHandler VM_FusedHandlerOf(const VMFused& u);

void VM_FuseBuffer(VMBuffer* b, const uint8_t* targets) {
    b->m_fused = new VMFused[(size_t)b->m_count + 1];
    for (int32_t k = 0; k < b->m_count; ++k) {
        VMFused u;
        if (!Recognise(b, k, targets, &u)) continue;
        int32_t length = VM_FusedLength(u.sink);
        if (length && u.nextCursor != k + length) continue; // every run of the kind has that length
        u.first = b->m_instrs[k].handler;
        b->m_fused[k] = u;
        b->m_instrs[k].handler = VM_FusedHandlerOf(u);
        b->m_instrs[k].fast = VM_FusedFastOp(u);
        b->m_instrs[k].data = reinterpret_cast<const uint8_t*>(&b->m_fused[k]);
        VMInstr& in = b->m_instrs[k];
        in.arg = u.aIndex;
        in.arg2 = u.bIndex;
        in.arg3 = u.cIndex;
        in.jump = u.targetCursor;
        in.constant = u.constant;
        in.op = (uint8_t)(u.op == VMH_ADD ? 0 : u.op == VMH_SUB ? 1 : 2);
        in.onTrue = u.sink == VMFused::BRANCH_TRUE;
        if (u.sink == VMFused::TO_LOCAL && u.a == VMFused::LOCAL && u.b == VMFused::LOCAL)
            in.fast = VMF_LOCALS_TO_LOCAL;
        else if (u.sink == VMFused::TO_LOCAL && u.a == VMFused::LOCAL && u.b == VMFused::CONSTANT)
            in.fast = VMF_LOCAL_K_TO_LOCAL;
        else if (in.fast == VMF_BRANCH && u.a == VMFused::LOCAL && u.b == VMFused::CONSTANT)
            in.fast = VMF_LOCAL_K_BRANCH;
        else if (in.fast == VMF_BRANCH && u.a == VMFused::ARGUMENT && u.b == VMFused::CONSTANT)
            in.fast = VMF_ARGUMENT_K_BRANCH;
        in.arg4 = u.dIndex;
        if (in.fast == VMF_BRANCH) in.op = (uint8_t)u.compare;
        if (in.fast == VMF_LOCAL_K_BRANCH || in.fast == VMF_ARGUMENT_K_BRANCH)
            in.op = VM_FusedBranchMask(u.compare, u.sink == VMFused::BRANCH_TRUE);
        // A constant subtracted is the same as its negation added (to the last bit, zeros' signs included).
        if ((in.fast == VMF_LOCAL_K_TO_LOCAL || in.fast == VMF_TO_CALL) && in.op == 1) {
            in.op = 0;
            in.constant = -in.constant;
        }
    }
    // A local stepped by adding a constant and then tested against one: the fast loop runs the two runs as one
    // (the branch keeps its own form for code that jumps to it).
    for (int32_t k = 0; k + 4 < b->m_count; ++k) {
        VMInstr& step = b->m_instrs[k];
        const VMInstr& test = b->m_instrs[k + 4];
        if (step.fast == VMF_LOCAL_K_TO_LOCAL && step.op == 0 && test.fast == VMF_LOCAL_K_BRANCH &&
            test.arg == step.arg3)
            step.fast = VMF_STEP_BRANCH;
    }
    // The slots each in-place form uses are checked against the frame's locals at once: one past the highest.
    for (int32_t k = 0; k < b->m_count; ++k) {
        VMInstr& in = b->m_instrs[k];
        int32_t top;
        switch (in.fast) {
        case VMF_LOCAL_K_BRANCH: top = in.arg; break;
        case VMF_LOCAL_K_TO_LOCAL: case VMF_STEP_BRANCH: case VMF_ELEMENT_READ: top = std::max(in.arg, in.arg3); break;
        case VMF_LOCALS_TO_LOCAL: case VMF_ELEMENT_WRITE: top = std::max({in.arg, in.arg2, in.arg3}); break;
        case VMF_ACCUMULATE: top = std::max({in.arg, in.arg2, in.arg3, in.arg4}); break;
        default: continue;
        }
        if (top + 1 > 0xFFFF) in.fast = VMF_HANDLER; // past any frame's locals: the run's handler says so
        else in.top = (uint16_t)(top + 1);
    }
}


// Each kind of run has its own handler, so that the dispatch loop's indirect call tells them apart. The operand
// pointer a fused handler gets is its run; the first instruction's own operand lies where the frame's current
// instruction is.
namespace {
inline const VMFused& RunOf(const uint8_t* operand) { return *reinterpret_cast<const VMFused*>(operand); }
inline uint8_t* Unfused(const VMFused& u, uint32_t word, uint8_t* sp, VMFrame* f) {
    return u.first(word, sp, f->base + f->current + 4, f);
}
inline double Apply(int op, double a, double b) { return op == VMH_ADD ? a + b : op == VMH_SUB ? a - b : a * b; }
// The value of an arithmetic run (its two sources under its operation); false when a source is no plain number.
inline bool Compute(const VMFused& u, VMFrame* f, double* value) {
    double a, b;
    if (!Fetch(f, u.a, u.aIndex, u.constant, &a) || !Fetch(f, u.b, u.bIndex, u.constant, &b)) return false;
    *value = Apply(u.op, a, b);
    return true;
}

// A run only the fast loop runs whole: here its first instruction runs alone.
uint8_t* FusedFirstOnly(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* f) {
    return Unfused(RunOf(operand), word, sp, f);
}

uint8_t* FusedReturnArgument(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* f) {
    const VMFused& u = RunOf(operand);
    if (u.aIndex >= f->argCount || (f->args[u.aIndex].kind & KIND_MASK) == VALUE_UNSET) return Unfused(u, word, sp, f);
    // As push.v and ret.v: the ret's own handler gets the pushed copy.
    const QNValue* arg = &f->args[u.aIndex];
    f->current = u.branchPos;
    f->pc = u.branchPos + 4;
    f->cursor = u.nextCursor;
    if (arg->kind == VALUE_REAL && u.compare) return VM_ReturnNumber(f, arg->val, sp);
    sp -= 16;
    QNValue* cell = reinterpret_cast<QNValue*>(sp);
    cell->kind = VALUE_UNDEFINED;
    QNValue_Copy(cell, arg);
    return u.compare ? VM_RetValueHandler(0x9C050000u, sp, f->base + u.branchPos + 4, f)
                     : VM_RetHandler(0x9C050000u, sp, f->base + u.branchPos + 4, f);
}

uint8_t* FusedAddReturn(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* f) {
    const VMFused& u = RunOf(operand);
    const QNValue* r = reinterpret_cast<const QNValue*>(sp);
    const QNValue* l = reinterpret_cast<const QNValue*>(sp + 16);
    if (r->kind != VALUE_REAL || l->kind != VALUE_REAL) return Unfused(u, word, sp, f);
    double sum = l->val + r->val;
    f->current = u.branchPos;
    f->pc = u.branchPos + 4;
    f->cursor = u.nextCursor;
    return VM_ReturnNumber(f, sum, sp + 32);
}

uint8_t* FusedElementRead(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* f) {
    const VMFused& u = RunOf(operand);
    QNObjectBase* l = f->locals;
    if (!l || !l->slots || u.aIndex >= l->slotCount) return Unfused(u, word, sp, f);
    const QNValue& first = l->slots[u.aIndex];
    QNValue* e = first.kind == VALUE_REAL ? VM_FusedElement(f, u.cIndex, first.val, false) : nullptr;
    uint32_t kind = e ? (e->kind & KIND_MASK) : VALUE_UNSET;
    if (kind != VALUE_REAL && kind != VALUE_BOOL && kind != VALUE_INT64) return Unfused(u, word, sp, f);
    sp -= 16;
    VM_MoveCell(reinterpret_cast<QNValue*>(sp), e);
    f->pc = u.next;
    f->cursor = u.nextCursor;
    return sp;
}

uint8_t* FusedElementWrite(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* f) {
    const VMFused& u = RunOf(operand);
    QNObjectBase* l = f->locals;
    double b;
    if (!l || !l->slots || u.aIndex >= l->slotCount) return Unfused(u, word, sp, f);
    const QNValue& first = l->slots[u.aIndex];
    if (first.kind != VALUE_REAL || !Fetch(f, u.b, u.bIndex, 0, &b)) return Unfused(u, word, sp, f);
    QNValue* e = VM_FusedElement(f, u.cIndex, b, true);
    if (!e || QNValue_NeedsRelease(e)) return Unfused(u, word, sp, f);
    VM_SetNumberCell(e, first.val);
    f->pc = u.next;
    f->cursor = u.nextCursor;
    return sp;
}

uint8_t* FusedToLocal(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* f) {
    const VMFused& u = RunOf(operand);
    double value;
    if (!Compute(u, f, &value)) return Unfused(u, word, sp, f);
    QNObjectBase* l = f->locals;
    if (!l || !l->slots || u.cIndex >= l->slotCount || QNValue_NeedsRelease(&l->slots[u.cIndex]))
        return Unfused(u, word, sp, f);
    VM_SetNumberCell(&l->slots[u.cIndex], value);
    f->pc = u.next;
    f->cursor = u.nextCursor;
    return sp;
}

uint8_t* FusedToStack(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* f) {
    const VMFused& u = RunOf(operand);
    double value;
    if (!Compute(u, f, &value)) return Unfused(u, word, sp, f);
    sp -= 16;
    VM_SetNumberCell(reinterpret_cast<QNValue*>(sp), value);
    f->pc = u.next;
    f->cursor = u.nextCursor;
    return sp;
}

uint8_t* FusedToCall(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* f) {
    const VMFused& u = RunOf(operand);
    double value;
    if (!Compute(u, f, &value)) return Unfused(u, word, sp, f);
    sp -= 16;
    VM_SetNumberCell(reinterpret_cast<QNValue*>(sp), value);
    f->current = u.branchPos;
    f->pc = u.target;
    f->cursor = u.nextCursor;
    if (__builtin_expect(!u.scriptBuffer || u.scriptStamp != g_ScriptTableStamp, 0)) {
        CScript* script = Script_Get(u.cIndex);
        VMBuffer* b = VM_ScriptBuffer(script);
        if (!b) return VM_CallScriptInFrame(script, 1, sp, f); // reports what is wrong
        u.script = script;
        u.scriptBuffer = b;
        u.scriptStamp = g_ScriptTableStamp;
        u.scriptPc = (uint32_t)script->m_pCode->m_CodeOffset;
        u.scriptCursor = b->m_map[u.scriptPc >> 2];
    }
    return VM_EnterScript(u.script, u.scriptBuffer, 1, sp, f);
}

uint8_t* FusedBranch(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* f) {
    const VMFused& u = RunOf(operand);
    double a, b;
    if (!Fetch(f, u.a, u.aIndex, u.constant, &a) || !Fetch(f, u.b, u.bIndex, u.constant, &b)) return Unfused(u, word, sp, f);
    bool answer = VM_FusedCompare(u.compare, a - b);
    f->current = u.branchPos;
    f->pc = u.next;
    f->cursor = u.nextCursor;
    // The branch counts as any branch does (the step budget and the message pump see it).
    if (VM_CountBranch(f) && answer == (u.sink == VMFused::BRANCH_TRUE)) {
        f->pc = u.target;
        f->cursor = u.targetCursor;
    }
    return sp;
}
} // namespace

VMHandler VM_FusedHandlerOf(const VMFused& u) {
    switch (u.sink) {
    case VMFused::ACCUMULATE: return FusedFirstOnly;
    case VMFused::TO_LOCAL: return FusedToLocal;
    case VMFused::TO_STACK: return FusedToStack;
    case VMFused::TO_CALL: return FusedToCall;
    case VMFused::BRANCH_TRUE: case VMFused::BRANCH_FALSE: return FusedBranch;
    case VMFused::ELEMENT_READ: return FusedElementRead;
    case VMFused::ELEMENT_WRITE: return FusedElementWrite;
    case VMFused::ADD_RETURN: return FusedAddReturn;
    default: return FusedReturnArgument;
    }
}
