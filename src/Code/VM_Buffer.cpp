// Code buffers: the check every piece of bytecode passes before it first runs, and its pre-decoded tables.
//
// Bytecode comes from a data file, so it is outside input. Before the handler table is built the whole program is
// walked along every path: each instruction must lie inside the code, name only types, variables, functions and
// strings that exist, branch to the start of an instruction, and find on the stack the kinds of entries it takes.
// The walk keeps, for every instruction, the classes of the stack entries beneath it (4-byte numbers, 8-byte
// numbers, string records, value cells) and the number of open with-blocks; paths that meet must agree. So no
// handler ever reads a number as a pointer, pops below its code's own stack or leaves a with-block it never
// entered.
#include "Code/VM_Bytecode.h"
#include "Code/VM_Opcodes.h"
#include "Code/Code_Function.h"
#include "Platform/MemoryManager.h"
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {
// Set through VM_SetLimits and read while a Checker runs. Predecode keeps its verdict, so limits
// changed afterwards do not reach a buffer that has already been decided; they have to be in place
// before the first Predecode.
VMLimits g_limits;

// Stack entry classes of the check.
enum : char { C_N4 = '4', C_N8 = '8', C_STR = 's', C_VAL = 'v' };
// 65536 bytes, which is 8192 entries of 8 bytes or 4096 value cells. Step measures against it
// after each instruction, which also bounds the class strings that the walk copies around.
constexpr int32_t kMaxDepthBytes = 1 << 16;

// Returns 0 for a type that has no stack entry. Callers either test for 0 or guard the call with a
// type bound. Float, int32 and bool share one class, so the check does not tell them apart on the
// stack.
char ClassOf(int type) {
    switch (type) {
    case VMT_FLOAT: case VMT_INT32: case VMT_BOOL: return C_N4;
    case VMT_DOUBLE: case VMT_INT64: return C_N8;
    case VMT_STRING: return C_STR;
    case VMT_VARIABLE: return C_VAL;
    default: return 0;
    }
}
// These widths have to match the real stack: VM_ReleaseEntries steps through live memory with
// them, and the swap form of pop counts bytes with them.
int WidthOfClass(char c) {
    switch (c) {
    case C_N4: return 8; // a 4-byte entry takes 8 bytes: entries stay 8-byte aligned
    case C_N8: case C_STR: return 8;
    case C_VAL: return 16;
    default: return 0;
    }
}
// Byte size of an abstract stack: "vs4" gives 16 + 8 + 8 = 32.
int32_t Bytes(const std::string& s) {
    int32_t n = 0;
    for (char c : s) n += WidthOfClass(c);
    return n;
}

// A message longer than 255 characters is cut, since vsnprintf keeps within the buffer and ends
// the text itself.
std::string Format(const char* fmt, ...) {
    char text[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    return text;
}

// Result class of a binary instruction by its written pair (left, right); 0: no slot (the instruction reports an
// execution error and leaves nothing).
char BinaryResult(int h, int left, int right) {
    // Float and bool are left out, so arithmetic on either of them falls through to 0, even when
    // the other side is a value.
    auto num = [](int t) { return t == VMT_DOUBLE || t == VMT_INT32 || t == VMT_INT64; };
    bool var = left == VMT_VARIABLE || right == VMT_VARIABLE;
    switch (h) {
    case VMH_ADD: case VMH_SUB: case VMH_MUL: case VMH_DIV: case VMH_REM: case VMH_MOD:
        if (num(left) && num(right)) return left == VMT_INT32 && right == VMT_INT32 ? C_N4 : C_N8;
        // With one side already known to be a value, left == right means that both are values.
        if (var && (num(left) || num(right) || (left == right))) return C_VAL;
        // A string with a value leaves a slot for add, sub and mul, but not for div, rem or mod.
        if (var && (left == VMT_STRING || right == VMT_STRING) && (h == VMH_ADD || h == VMH_SUB || h == VMH_MUL))
            return C_VAL;
        if (left == VMT_STRING && right == VMT_STRING && (h == VMH_ADD || h == VMH_MUL)) return C_STR;
        // The order matters: a double or int32 on the left times a string gives a string, while a
        // string on the left times a number gives 0.
        if (h == VMH_MUL && right == VMT_STRING && (left == VMT_DOUBLE || left == VMT_INT32)) return C_STR;
        return 0;
    case VMH_AND: case VMH_OR: case VMH_XOR: {
        // Xor is narrower than and/or: a bool paired with a double or with a value leaves no slot
        // for xor, but leaves an 8-byte number or a value for the other two.
        bool xr = h == VMH_XOR;
        if (num(left) && num(right)) return left == VMT_INT32 && right == VMT_INT32 ? C_N4 : C_N8;
        if (left == VMT_BOOL && right == VMT_BOOL) return C_N4;
        if (!xr && ((left == VMT_DOUBLE && right == VMT_BOOL) || (left == VMT_BOOL && right == VMT_DOUBLE)))
            return C_N8;
        if (var && (num(left) || num(right) || left == right)) return C_VAL;
        if (!xr && var && (left == VMT_BOOL || right == VMT_BOOL)) return C_VAL;
        return 0;
    }
    case VMH_SHL: case VMH_SHR:
        if (num(left) && num(right)) return left == VMT_INT32 && right == VMT_INT32 ? C_N4 : C_N8;
        if (var && (num(left) || num(right) || left == right)) return C_VAL;
        return 0;
    }
    return 0;
}

// Checks one program. Walk finds the instruction starts, Run collects the branch targets and
// drives a worklist, Step applies one instruction to its abstract stack, and Merge hands the
// result to the successors. An abstract stack is a string with one class letter per entry, bottom
// first, so back() is the top. Walk appends to starts, so a Checker serves a single Run.
struct Checker {
    const uint8_t* code;
    int32_t size;
    int32_t locals;
    std::vector<int32_t> starts;       // instruction positions
    // For 12 bytes of code holding an 8-byte and then a 4-byte instruction this is {1, 0, 2, 3}:
    // the 0 marks the operand word and the last element stands for the end of the code.
    std::vector<int32_t> number;       // position / 4 -> instruction number + 1 (0: not a start)
    std::vector<std::string> in;       // incoming abstract stack per instruction
    std::vector<int32_t> withIn;       // open with-blocks per instruction
    // Reset for each entry point that is walked, so it tells which elements of in and withIn
    // belong to the current walk.
    std::vector<uint8_t> seen;
    std::vector<uint8_t> targets;      // per instruction: some branch lands here
    int32_t maxDepth = 0;
    std::string error;
    std::vector<std::string> out; // the stack after each instruction (for a frame that ends there)
    std::vector<int32_t> trySites; // positions of approved try-hook calls
    std::string endStack;         // the stack of the paths that run off the end
    // endKnown turns false once two paths run off the end with different stacks. That is not a
    // failure; Predecode then records the end stack as "?".
    bool endSeen = false, endKnown = true;

    uint32_t Word(int32_t pos) const {
        uint32_t w;
        std::memcpy(&w, code + pos, 4);
        return w;
    }
    uint32_t Operand(int32_t pos) const { return Word(pos + 4); }

    // Returns false so that callers can report and leave in one statement. The word is read only
    // if four bytes are there; otherwise the message shows 0.
    bool Fail(int32_t pos, const std::string& why) {
        error = Format("at %d (word %08x): ", pos, pos + 4 <= size ? Word(pos) : 0) + why;
        return false;
    }

    bool Walk() {
        if (size < 0 || size % 4) return Fail(0, Format("the code size %d is not a multiple of 4", size));
        number.assign((size_t)size / 4 + 1, 0);
        for (int32_t pos = 0; pos < size;) {
            uint32_t w = Word(pos);
            uint32_t len = VM_InstructionSize(w);
            // The sum is taken in 64 bits, so a position near the int32 limit cannot wrap around
            // and pass the test.
            if ((int64_t)pos + len > size) return Fail(pos, "the instruction's operand runs past the end of the code");
            number[pos / 4] = (int32_t)starts.size() + 1;
            starts.push_back(pos);
            pos += (int32_t)len;
        }
        number[size / 4] = (int32_t)starts.size() + 1; // the end is a valid target
        return true;
    }

    // Instruction number of a branch target, or -1 after the failure report.
    int32_t Target(int32_t pos, uint32_t w) {
        // The offset counts 4-byte words from the branch's own position, not from the next
        // instruction: at position 16 an offset of -2 leads to 8. The range test has to come
        // before the lookup in number.
        int64_t t = (int64_t)pos + (int64_t)VM_BranchOffset(w) * 4;
        if (t < 0 || t > size || number[(size_t)t / 4] == 0)
            return Fail(pos, Format("branch to %lld is not the start of an instruction", (long long)t)), -1;
        // A branch to the end of the code yields starts.size(), one past the last instruction.
        // Callers that read the target's word must rule that out first, as the pushenv case does.
        return number[(size_t)t / 4] - 1;
    }

    bool Merge(int32_t k, const std::string& stack, int32_t with, std::vector<int32_t>& work, int32_t from) {
        // Running off the end is a legal way to finish, and there is no instruction to queue, so
        // only the stack is recorded.
        if (k >= (int32_t)starts.size()) { // falls off the end: the frame ends there
            if (!endSeen) endStack = stack, endSeen = true;
            else if (endStack != stack) endKnown = false;
            return true;
        }
        // The first path to arrive fixes the state and queues the instruction. Later arrivals are
        // only compared, so an instruction is stepped at most once per walk and loops in the
        // bytecode cannot keep the walk going.
        if (!seen[k]) {
            seen[k] = 1;
            in[k] = stack;
            withIn[k] = with;
            work.push_back(k);
            return true;
        }
        // Equality is strict, with no widening: "4" against "8" fails although both are numbers,
        // because handlers and VM_ReleaseEntries rely on one fixed layout per instruction.
        if (in[k] != stack || withIn[k] != with)
            return Fail(from, Format("paths reach %d with different stacks", starts[k]));
        return true;
    }

    // Takes one entry of the class from the top of s.
    bool Take(std::string& s, char c, int32_t pos, const char* what) {
        if (s.empty()) return Fail(pos, Format("%s: the stack is empty", what));
        if (s.back() != c) return Fail(pos, Format("%s: the stack holds %s where %s is taken", what, Name(s.back()), Name(c)));
        s.pop_back();
        return true;
    }
    static const char* Name(char c) {
        switch (c) {
        case C_N4: return "a 4-byte number";
        case C_N8: return "an 8-byte number";
        case C_STR: return "a string";
        case C_VAL: return "a value";
        default: return "nothing";
        }
    }

    // Ids 0 to 9999 and those from 100000 up pass. The argument test stands before the range
    // tests, so an argument reference is not held to them.
    bool VariableId(int32_t pos, int32_t instance, int32_t id) {
        if ((instance == VM_INSTANCE_MEMBER || instance == VM_INSTANCE_KEY) && !g_limits.objectRuntime)
            return Fail(pos, "member access of script objects needs the script object runtime");
        if (instance == VM_INSTANCE_ARGUMENT) return true; // argument number and depth, checked when read
        if (id < 0) return Fail(pos, Format("variable id %d", id));
        if (id >= 10000 && id < 100000) return Fail(pos, Format("variable id %d names no variable", id));
        return true; // locals are checked against the Locals object when they are used
    }

    // The instance and index entries a variable reference takes, and the instance it names (when fixed).
    bool Reference(int32_t pos, uint32_t w, bool hasOperand, std::string& s, int32_t* instance, bool* fixed) {
        int32_t inst = VM_Immediate(w);
        *fixed = true;
        if (!hasOperand) {
            *instance = inst;
            if (!VariableId(pos, inst, 100000)) return false; // without an operand there is no variable id to check
            // Reached only with the object runtime present; without it VariableId has already
            // refused these two instances.
            if (inst == VM_INSTANCE_MEMBER || inst == VM_INSTANCE_KEY)
                return Fail(pos, "member access without a variable reference");
            return true;
        }
        uint32_t ref = Operand(pos);
        // The order of the takes mirrors the stack from the top down: index, then instance, then
        // the member's object, then its key. A keyed access with an index thus needs a stack that
        // ends in key, object, index, "vv4".
        if (!(ref & VREF_NO_INDEX) && !Take(s, C_N4, pos, "array index")) return false;
        if (!(ref & VREF_INSTANCE_IN_WORD)) {
            // The instance is known only when the code runs. It must be a 4-byte number, and fixed
            // tells the caller that the returned instance means nothing.
            if (!Take(s, C_N4, pos, "instance")) return false;
            *fixed = false;
            inst = 0;
        } else if (ref & VREF_ADD_100000) {
            inst += 100000;
        }
        *instance = inst;
        int32_t id = (int32_t)(ref & VREF_ID_MASK);
        if (!*fixed) return VariableId(pos, 0, id);
        if (!VariableId(pos, inst, id)) return false;
        // A member access takes the object beneath the reference, and a keyed one the key beneath that.
        if ((inst == VM_INSTANCE_MEMBER || inst == VM_INSTANCE_KEY) && !Take(s, C_VAL, pos, "member's object"))
            return false;
        if (inst == VM_INSTANCE_KEY && !Take(s, C_VAL, pos, "member's key")) return false;
        return true;
    }

    // The constant an instruction pushes as an int32 (push.i, push.e or a push of an int32 operand).
    bool ConstantAt(int32_t k, int32_t* value) const {
        uint32_t w = Word(starts[k]);
        int opcode = VM_Opcode(w);
        // These forms carry the constant inside the instruction word; the int32 push below carries
        // it in its operand. On false, value is left untouched.
        if (opcode == 0x84 || (opcode == 0xC0 && VM_Type1(w) == VMT_SPECIAL)) {
            *value = VM_Immediate(w);
            return true;
        }
        if (opcode == 0xC0 && VM_Type1(w) == VMT_INT32 && VM_HasOperand(w)) {
            *value = (int32_t)Operand(starts[k]);
            return true;
        }
        return false;
    }

    // A try statement's hook: "push finally, conv.i.v, push catch, conv.i.v, call" with constant positions and
    // no branch into the middle. Its catch and finally code is entered with the exception as the only entry of
    // the call's stack and the with-blocks open at the hook.
    bool TryHook(int32_t k, int32_t with, std::vector<int32_t>& work) {
        int32_t pos = starts[k];
        int32_t positions[2];
        // k >= 4 comes first because the other terms index backwards from k. The call itself must
        // not be a branch target either, since a jump there would bring other positions than the
        // constants read here. The first push may be one: a jump to it still runs the whole
        // sequence.
        bool shaped = k >= 4 && !targets[k - 3] && !targets[k - 2] && !targets[k - 1] && !targets[k] &&
                      Word(starts[k - 3]) == 0x07520000u && Word(starts[k - 1]) == 0x07520000u &&
                      ConstantAt(k - 4, &positions[1]) && ConstantAt(k - 2, &positions[0]);
        if (!shaped) return Fail(pos, "a try statement's hook must be given constant code positions");
        for (int32_t target : positions) {
            // -1 stands for an absent handler and has nothing to walk.
            if (target == -1) continue;
            // Unlike a branch, a handler may not point at the end of the code, hence target >=
            // size. The bounds are tested before number is indexed.
            if (target < 0 || target >= size || target % 4 || number[(size_t)target / 4] == 0)
                return Fail(pos, Format("a try statement's handler at %d is not the start of an instruction", target));
            targets[(size_t)number[(size_t)target / 4] - 1] = 1; // an entry point: no fused run spans it
            if (!Merge(number[(size_t)target / 4] - 1, std::string(1, C_VAL), with, work, pos)) return false;
        }
        // Walks from several entry points can pass the same hook, so a position may be added more
        // than once; Predecode sorts the list and drops duplicates.
        trySites.push_back(pos);
        return true;
    }

    // Applies instruction k to a copy of its incoming stack and merges the result into each
    // successor. The copy is needed because in[k] must stay as it was for comparison with paths
    // that arrive later. In two-operand instructions t1 describes the top entry, the right
    // operand, and t2 the one beneath it.
    bool Step(int32_t k, std::vector<int32_t>& work) {
        int32_t pos = starts[k];
        uint32_t w = Word(pos);
        std::string s = in[k];
        int32_t with = withIn[k];
        int h = VM_HandlerOf(w);
        int t1 = VM_Type1(w), t2 = VM_Type2(w);
        bool op = VM_HasOperand(w);
        int sub = (int)((w >> 8) & 0xF);
        int32_t next = k + 1;
        bool fallsThrough = true;
        auto needOperand = [&](const char* what) {
            if (!op || VM_GetOperandSize(t1) != 4) return Fail(pos, Format("%s needs a 4-byte operand", what));
            return true;
        };
        switch (h) {
        case VMH_PUSH:
            if (t1 == VMT_VARIABLE) {
                int32_t inst;
                bool fixed;
                if (!Reference(pos, w, op, s, &inst, &fixed)) return false;
                s.push_back(C_VAL);
            } else if (t1 <= VMT_DEBUGSTRING) {
                if (!op) return Fail(pos, "a constant push needs its operand");
                if (t1 == VMT_STRING) {
                    int32_t index = (int32_t)Operand(pos);
                    // The index is read as signed, so an operand with the top bit set is caught as
                    // negative.
                    if (index < 0 || index >= g_limits.strings)
                        return Fail(pos, Format("string %d does not exist", index));
                }
                if (t1 == VMT_DEBUGSTRING) return Fail(pos, "debugger strings exist only in the debugger's expressions");
                s.push_back(ClassOf(t1));
            } else if (t1 == VMT_SPECIAL) {
                s.push_back(C_N4);
            }
            break;
        case VMH_PUSHLOCAL: case VMH_PUSHGLOBAL: case VMH_PUSHBUILTIN: {
            if (!needOperand("a variable push")) return false;
            int32_t id = (int32_t)(Operand(pos) & VREF_ID_MASK);
            // Local and global ids start at 100000; Predecode turns id 100003 into local slot 3 by
            // subtracting that base.
            if (h == VMH_PUSHLOCAL && id < 100000) return Fail(pos, Format("local id %d", id));
            if (h == VMH_PUSHGLOBAL && id < 100000) return Fail(pos, Format("global id %d", id));
            s.push_back(C_VAL);
            break;
        }
        case VMH_PUSHIMMEDIATE:
            s.push_back(C_N4);
            break;
        case VMH_POP: {
            if (t1 == VMT_SPECIAL) {
                char top = ClassOf(t2);
                // Both counts are signed bytes in units of 4 bytes. The top entry is moved beneath
                // the next a bytes, then b bytes are dropped from the new top. With both bytes 4
                // (16 bytes each) and an int32 on top, "8v4" becomes "84v" and then "84".
                int32_t a = (int8_t)(w & 0xFF) * 4, b = (int8_t)((w >> 8) & 0xFF) * 4;
                if (!top) return Fail(pos, "swap of an entry without width");
                if (!Take(s, top, pos, "swap")) return false;
                std::string moved;
                int32_t got = 0;
                while (got < a && !s.empty()) {
                    got += WidthOfClass(s.back());
                    // Entries come off top first, so each goes to the front of moved to keep their
                    // order when they are put back.
                    moved.insert(moved.begin(), s.back());
                    s.pop_back();
                }
                // The count must land exactly on an entry boundary: 8 bytes against a value cell
                // gives got = 16 and is refused, since half a cell would be left behind. A
                // negative count is refused too.
                if (a < 0 || got != a) return Fail(pos, "swap across entries");
                s.push_back(top);
                s += moved;
                got = 0;
                while (got < b && !s.empty()) {
                    got += WidthOfClass(s.back());
                    s.pop_back();
                }
                if (b < 0 || got != b) return Fail(pos, "swap drops part of an entry");
                break;
            }
            if (t1 != VMT_INT32 && t1 != VMT_VARIABLE) return Fail(pos, "pop with a malformed first type");
            char value = ClassOf(t2);
            if (t1 == VMT_INT32 && (!value || t2 == VMT_FLOAT)) return Fail(pos, "pop of a value it cannot store");
            // The first type decides the order on the stack. With int32 the stored value lies
            // above the reference's entries and is taken before Reference; with variable it lies
            // beneath them and is taken after.
            if (t1 == VMT_INT32 && !Take(s, value, pos, "stored value")) return false;
            int32_t inst;
            bool fixed;
            if (!Reference(pos, w, op, s, &inst, &fixed)) return false;
            if (t1 == VMT_VARIABLE) {
                // The delete form takes no stored value and leaves a value cell; the undefined
                // form takes none and leaves none.
                if (t2 == VMT_DELETE) {
                    s.push_back(C_VAL);
                } else if (t2 != VMT_UNDEFINED) {
                    if (!value || t2 == VMT_FLOAT) return Fail(pos, "pop of a value it cannot store");
                    if (!Take(s, value, pos, "stored value")) return false;
                }
            }
            break;
        }
        case VMH_DUP: {
            if (t1 > VMT_STRING) break;
            char c = ClassOf(t1);
            // A nonzero second byte makes this a swap of two groups of cells whose sizes are the
            // two low nibbles: a low byte of 0x21 covers 1 + 2 = 3 cells. As all of them must be
            // values, the class string stays the same.
            if (w & 0xFF00) {
                if (t1 != VMT_VARIABLE) break; // reported when it runs; nothing moves
                int32_t n = (int32_t)(w & 0xF) + (int32_t)((w >> 4) & 0xF);
                for (int32_t i = 0; i < n; ++i)
                    if ((int32_t)s.size() <= i || s[s.size() - 1 - i] != C_VAL) return Fail(pos, "swap of cells that are not values");
                break;
            }
            // The low byte is the count less one: with a low byte of 1, "v44" becomes "v4444". All
            // copied entries must be of the instruction's one class.
            int32_t n = (int32_t)(w & 0xFF) + 1;
            if ((int32_t)s.size() < n) return Fail(pos, "dup of more entries than the stack holds");
            for (int32_t i = 0; i < n; ++i)
                if (s[s.size() - 1 - i] != c) return Fail(pos, Format("dup: the stack holds %s", Name(s[s.size() - 1 - i])));
            s += s.substr(s.size() - n);
            break;
        }
        case VMH_CONV:
            // Script-object forms are marked in bits 8 to 11 of the word. They have their own
            // result classes, so they are handled before the plain conversion, which takes t1 and
            // leaves t2.
            if (sub & 3) {
                if (!g_limits.objectRuntime) return Fail(pos, "script-object conversions are not supported");
                if (t1 <= VMT_STRING && !Take(s, ClassOf(t1), pos, "conv")) return false;
                s.push_back((sub & 1) ? C_N4 : C_VAL); // ToBoolean leaves a bool, ToNumber a number value
                break;
            }
            if (t1 <= VMT_STRING && !Take(s, ClassOf(t1), pos, "conv")) return false;
            if (t2 <= VMT_STRING) s.push_back(ClassOf(t2));
            break;
        case VMH_NEG: case VMH_NOT:
            if (sub == 1 || sub == 2) {
                if (!g_limits.objectRuntime) return Fail(pos, "script-object instructions are not supported");
                if (t1 <= VMT_STRING && !Take(s, ClassOf(t1), pos, "unary operand")) return false;
                s.push_back(h == VMH_NOT && sub == 1 ? C_N4 : C_VAL); // logical not leaves a bool
                break;
            }
            // Plain negation and not leave an entry of the class they took.
            if (t1 <= VMT_STRING) {
                if (!Take(s, ClassOf(t1), pos, "unary operand")) return false;
                s.push_back(ClassOf(t1));
            }
            break;
        case VMH_MUL: case VMH_DIV: case VMH_REM: case VMH_MOD: case VMH_ADD: case VMH_SUB: case VMH_AND:
        case VMH_OR: case VMH_XOR: case VMH_SHL: case VMH_SHR:
            if (VM_IsScriptObjectForm(w)) {
                if (!g_limits.objectRuntime) return Fail(pos, "script-object instructions are not supported");
                if (t1 <= VMT_STRING && !Take(s, ClassOf(t1), pos, "right operand")) return false;
                if (t2 <= VMT_STRING && !Take(s, ClassOf(t2), pos, "left operand")) return false;
                s.push_back(C_VAL);
                break;
            }
            if (t1 <= VMT_STRING && !Take(s, ClassOf(t1), pos, "right operand")) return false;
            if (t2 <= VMT_STRING && !Take(s, ClassOf(t2), pos, "left operand")) return false;
            // BinaryResult takes left before right, so the types are passed as t2, t1. An int32
            // with a double leaves "8"; a result of 0 leaves both operands gone and nothing in
            // their place.
            if (char r = BinaryResult(h, t2, t1)) s.push_back(r);
            break;
        case VMH_SET: {
            int kind = (int)((w >> 8) & 0xF);
            if (kind > 6 && !g_limits.objectRuntime) return Fail(pos, "script-object comparisons are not supported");
            if (t1 <= VMT_STRING && !Take(s, ClassOf(t1), pos, "right operand")) return false;
            if (t2 <= VMT_STRING && !Take(s, ClassOf(t2), pos, "left operand")) return false;
            // A comparison leaves a bool, which is a 4-byte entry whatever the operand types were.
            s.push_back(C_N4);
            break;
        }
        case VMH_B: {
            int32_t t = Target(pos, w);
            // The target receives the stack as it stands, and nothing falls through; code after
            // the branch is walked only if some other path reaches it.
            if (t < 0) return false;
            if (!Merge(t, s, with, work, pos)) return false;
            fallsThrough = false;
            break;
        }
        case VMH_BT: case VMH_BF: {
            // The condition is taken before the merge, so the branch target and the next
            // instruction both see the stack without it.
            if (!Take(s, C_N4, pos, "branch condition")) return false;
            int32_t t = Target(pos, w);
            if (t < 0 || !Merge(t, s, with, work, pos)) return false;
            break;
        }
        case VMH_CALL: {
            int32_t argc = (int32_t)(w & 0xFFFF);
            if (t1 == VMT_VARIABLE && !op) {
                // The callee on top, the receiver beneath it, then the arguments.
                if (!g_limits.objectRuntime) return Fail(pos, "calls of callable values need the script object runtime");
                // With argc = 2 four values are taken, the callee, the receiver and two arguments,
                // and one result is pushed.
                for (int32_t i = 0; i < argc + 2; ++i)
                    if (!Take(s, C_VAL, pos, i == 0 ? "callee" : i == 1 ? "receiver" : "call argument")) return false;
                s.push_back(C_VAL);
                break;
            }
            if (t1 != VMT_INT32 || !op) return Fail(pos, "a call needs a function id or a callable value");
            int32_t id = (int32_t)Operand(pos);
            if (id < 0) return Fail(pos, Format("function id %d", id));
            // Function ids are split by range: builtins below 100000, scripts from 100000 to
            // 499998, script_execute at 499999, extension functions from 500000. Each range is
            // compared with its own limit after its base is subtracted.
            if (id < 100000 && id >= g_limits.builtins) return Fail(pos, Format("builtin %d does not exist", id));
            if (id >= 100000 && id < 499999 && id - 100000 >= g_limits.scripts)
                return Fail(pos, Format("script %d does not exist", id - 100000));
            if (id == 499999 && argc < 1) return Fail(pos, "script_execute without the script");
            if (id >= 500000 && id - 500000 >= g_limits.extensionIds)
                return Fail(pos, Format("extension function %d does not exist", id - 500000));
            for (int32_t i = 0; i < argc; ++i)
                if (!Take(s, C_VAL, pos, "call argument")) return false;
            s.push_back(C_VAL);
            // Testing the builtin range and argc first keeps the name lookup to calls that can be
            // a hook. By now the arguments have been taken and the call's result pushed; the
            // handlers do not inherit that stack.
            if (id < 100000 && argc == 2) {
                const BuiltinFunctionEntry* e = Code_Function_Entry(id);
                if (e && e->name && std::strcmp(e->name, "@@try_hook@@") == 0 && !TryHook(k, with, work)) return false;
            }
            break;
        }
        case VMH_PUSHENV: {
            if (!Take(s, (w & 0x800000) ? C_VAL : C_N4, pos, "with target")) return false;
            int32_t t = Target(pos, w);
            if (t < 0) return false;
            // The end of the code has to be excluded before its word is read. The 0xF0 form of
            // popenv is refused because it names no target to loop back to.
            if (t >= (int32_t)starts.size() || VM_HandlerOf(Word(starts[t])) != VMH_POPENV ||
                ((Word(starts[t]) >> 16) & 0xFF) == 0xF0)
                return Fail(pos, "a with-block must end at its popenv");
            // The path that skips the body arrives at popenv with the block counted as open, just
            // as the body does, since popenv is what closes it. Starting from 0 blocks, the body
            // and popenv see 1 and the code after popenv sees 0.
            if (!Merge(t, s, with + 1, work, pos)) return false;
            ++with;
            break;
        }
        case VMH_POPENV:
            if (with < 1) return Fail(pos, "popenv outside a with-block");
            if (((w >> 16) & 0xFF) != 0xF0) {
                int32_t t = Target(pos, w);
                // The way back to the target is merged while the block is still open. Its stack
                // must equal the one recorded there, so a pass through the body can neither leave
                // entries behind nor consume ones from outside.
                if (t < 0 || !Merge(t, s, with, work, pos)) return false;
            }
            --with;
            break;
        case VMH_RET:
            if (t1 <= VMT_STRING && !Take(s, ClassOf(t1), pos, "returned value")) return false;
            // Entries beneath the returned value are allowed. The path ends here, and out[k]
            // records what is left.
            fallsThrough = false;
            break;
        case VMH_EXIT:
            fallsThrough = false;
            break;
        case VMH_POPZ: case VMH_BREAK:
            if (VM_Opcode(w) == 0xFF) {
                // The index check looks at the top entry without taking it, so the number must be
                // there but the stack does not change.
                if ((w & 0xFFFF) == 0xFFFF && (s.empty() || s.back() != C_N4)) return Fail(pos, "index check without an index");
                if ((w & 0xFFFF) == 0) return Fail(pos, "a debugger break in loaded code");
                break;
            }
            if (t1 <= VMT_STRING && !Take(s, ClassOf(t1), pos, "popz")) return false;
            break;
        default:
            return Fail(pos, "unknown handler");
        }
        // Depth is measured before the fall-through merge, so a dup that overshoots the limit is
        // refused before its stack reaches another instruction.
        int32_t depth = Bytes(s);
        if (depth > kMaxDepthBytes) return Fail(pos, "the stack grows beyond 64 KB");
        maxDepth = std::max(maxDepth, depth);
        out[k] = s;
        if (fallsThrough && !Merge(next, s, with, work, pos)) return false;
        return true;
    }

    // Returns true if the walks from position 0 and from the given entry points all succeed;
    // otherwise error holds the first failure.
    bool Run(const int32_t* entries, int entryCount) {
        if (!Walk()) return false;
        size_t n = starts.size();
        in.assign(n, std::string());
        out.assign(n, std::string());
        withIn.assign(n, 0);
        seen.assign(n, 0);
        // One element more than there are instructions, because a branch to the end has the number
        // n.
        targets.assign(n + 1, 0);
        // Targets are gathered from the whole code before any walk, as TryHook must know of
        // branches the walk has not reached yet. A bad target therefore fails even in code that no
        // path runs.
        for (size_t k = 0; k < n; ++k) {
            uint32_t w = Word(starts[k]);
            int h = VM_HandlerOf(w);
            bool branch = h == VMH_B || h == VMH_BT || h == VMH_BF || h == VMH_PUSHENV ||
                          (h == VMH_POPENV && ((w >> 16) & 0xFF) != 0xF0);
            if (branch) {
                int32_t t = Target(starts[k], w);
                if (t < 0) return false;
                targets[t] = 1;
            }
        }
        if (n == 0) return true;
        // Each entry point is walked on its own: a frame starts there with an empty stack.
        std::vector<int32_t> starting{0};
        for (int e = 0; e < entryCount; ++e) {
            int32_t at = entries[e];
            // The bounds come first to keep the lookup in range. at % 4 is tested separately
            // because the division by 4 would round 6 down to the start at 4.
            if (at < 0 || at >= size || number[(size_t)at / 4] == 0 || at % 4)
                return Fail(0, Format("the entry point %d is not the start of an instruction", at));
            starting.push_back(number[(size_t)at / 4] - 1);
        }
        std::vector<uint8_t> done(n, 0);
        // Position 0 goes first and its reach is kept in done, so an entry point it already
        // covered is not walked again. For the others seen is cleared, so their stacks are not
        // compared with those of an earlier walk.
        for (int32_t first : starting) {
            if (done[first]) continue;
            seen.assign(n, 0);
            std::vector<int32_t> work;
            seen[first] = 1;
            in[first].clear();
            withIn[first] = 0;
            work.push_back(first);
            while (!work.empty()) {
                int32_t k = work.back();
                work.pop_back();
                if (!Step(k, work)) return false;
            }
            if (first == 0) done = seen;
        }
        return true;
    }
};

// A function-local list is built on first use, so it exists no matter how early a buffer
// registers. It holds plain pointers and owns none of them.
std::vector<VMBuffer*>& Registered() {
    static std::vector<VMBuffer*> list;
    return list;
}
} // namespace

void VM_SetLimits(const VMLimits& limits) { g_limits = limits; }
VMLimits VM_CurrentLimits() { return g_limits; }

int VM_GetOperandSize(int type) { return VMOperandBytes(type); }

// The code is neither copied nor checked here, so it must outlive the buffer. The const is cast
// away because the buffer keeps a writable pointer. Handler tables and registration come with a
// successful Predecode.
VMBuffer::VMBuffer(const uint8_t* code, int32_t size, uint16_t locals, uint16_t argWord)
    : m_Size(size), m_Locals(locals), m_ArgWord(argWord), m_pCode(const_cast<uint8_t*>(code)) {}

VMBuffer::~VMBuffer() {
    // Unregistering goes first, so that VM_BufferAt cannot find a buffer whose tables are being
    // freed.
    VM_UnregisterBuffer(this);
    MemoryManager::Free(m_handlers);
    MemoryManager::Free(m_map);
    MemoryManager::Free(m_starts);
    MemoryManager::Free(m_instrs);
    VM_FreeFused(m_fused);
    m_handlers = nullptr;
    m_map = nullptr;
}

bool VMBuffer::IsTrySite(int32_t pos) const { return std::binary_search(m_trySites.begin(), m_trySites.end(), pos); }

bool VMBuffer::IsInstructionStart(int32_t pos) const {
    // False until Predecode has succeeded. The map is filled only at instruction starts and at the
    // end, so for an operand word the comparison with m_starts is what rejects the position.
    if (!m_handlers || pos < 0 || pos >= m_Size || (pos & 3)) return false;
    int32_t k = m_map[pos >> 2];
    return k >= 0 && k < m_count && m_starts[k] == pos;
}

// Checks the code once and builds the tables the interpreter runs from. Later calls return the
// first verdict and ignore their entries, so all entry points must be given the first time. After
// a refusal m_error holds the reason and no table exists.
bool VMBuffer::Predecode(const int32_t* entries, int entryCount) {
    if (m_handlers) return true;
    if (m_checked) return false; // refused before
    m_checked = true;
    Checker c{m_pCode, m_Size, (int32_t)m_Locals};
    if (!c.Run(entries, entryCount)) {
        m_error = c.error;
        return false;
    }
    m_count = (int32_t)c.starts.size();
    m_maxDepth = c.maxDepth;
    m_stackIn = std::move(c.in);
    m_stackOut = std::move(c.out);
    // Gives m_stackIn an element for the end of the code, index m_count. "?" makes
    // VM_ReleaseEntries leave the stack alone when the paths disagree.
    m_stackIn.push_back(c.endKnown ? c.endStack : std::string("?"));
    // IsTrySite uses a binary search, which needs sorted positions.
    std::sort(c.trySites.begin(), c.trySites.end());
    c.trySites.erase(std::unique(c.trySites.begin(), c.trySites.end()), c.trySites.end());
    m_trySites = std::move(c.trySites);
    m_handlers = static_cast<VMHandler*>(
        MemoryManager::Alloc(sizeof(VMHandler) * (size_t)(m_count + 1), "Files/Code/VMBuffer", __LINE__, true));
    m_map = static_cast<int32_t*>(
        MemoryManager::Alloc(sizeof(int32_t) * (size_t)(m_Size / 4 + 1), "Files/Code/VMBuffer", __LINE__, true));
    m_starts = static_cast<int32_t*>(
        MemoryManager::Alloc(sizeof(int32_t) * (size_t)(m_count + 1), "Files/Code/VMBuffer", __LINE__, true));
    m_instrs = static_cast<VMInstr*>(
        MemoryManager::Alloc(sizeof(VMInstr) * (size_t)(m_count + 1), "Files/Code/VMBuffer", __LINE__, true));
    for (int32_t k = 0; k < m_count; ++k) {
        int32_t pos = c.starts[k];
        m_starts[k] = pos;
        m_map[pos / 4] = k;
        uint32_t w;
        std::memcpy(&w, m_pCode + pos, 4);
        int h = VM_HandlerOf(w);
        // Starts from the general handler; the tests below replace it where the word and operand
        // already settle what the general one would have to find out at run time.
        VMHandler handler = g_VMHandlers[h];
        if (h == VMH_POP && VM_Type1(w) == VMT_VARIABLE && VM_Type2(w) == VMT_VARIABLE && VM_Immediate(w) == -7 &&
            VM_HasOperand(w)) {
            uint32_t ref;
            std::memcpy(&ref, m_pCode + pos + 4, 4);
            if (ref & VREF_INSTANCE_IN_WORD) handler = DoPopLocalFast;
        } else if (h == VMH_PUSH && VM_Type1(w) == VMT_VARIABLE && VM_HasOperand(w) &&
                   (VM_Immediate(w) == VM_INSTANCE_ARGUMENT || VM_Immediate(w) == -7)) {
            uint32_t ref;
            std::memcpy(&ref, m_pCode + pos + 4, 4);
            // The instance can be trusted from the word only if the reference says so and does not
            // add 100000 to it.
            bool inWord = (ref & VREF_INSTANCE_IN_WORD) && !(ref & VREF_ADD_100000);
            // With bits 8 to 27 clear, the low byte is all that remains of the low 28 bits, so the
            // argument number is at most 255.
            if (inWord && VM_Immediate(w) == VM_INSTANCE_ARGUMENT && (ref & VREF_NO_INDEX) && !(ref & 0x0FFFFF00))
                handler = DoPushArgument;
            else if (inWord && VM_Immediate(w) == -7 && !(ref & VREF_NO_INDEX))
                handler = DoPushLocalElement;
        } else if (h == VMH_CONV && ((w >> 8) & 0xF) == 0 && ((w >> 16) & 0xFF) == 0x52) {
            handler = DoConvInt32ToVariable;
        } else if (h == VMH_CALL && VM_Type1(w) == VMT_INT32 && VM_HasOperand(w)) {
            int32_t id;
            std::memcpy(&id, m_pCode + pos + 4, 4);
            // Id 499999 and the extension ids above it keep the general call handler.
            if (id < 100000) handler = VM_CallBuiltinHandler;
            else if (id < 499999) handler = VM_CallScriptHandler;
        } else if (h == VMH_RET && VM_Type1(w) == VMT_VARIABLE && m_stackIn[(size_t)k] == "v") {
            // Chosen only when the returned value is the sole entry on the stack. An instruction
            // no walk reached has an empty recorded stack and keeps the general handler.
            handler = VM_RetValueHandler;
        }
        m_handlers[k] = handler;
        // The word is copied into the record, so a break word patched into the code later does not
        // change it; DoBreak reads the real instruction from here. next is the position after the
        // operand, so a 4-byte instruction at 8 has next 12.
        m_instrs[k] = VMInstr{handler, m_pCode + pos + 4, w, (uint32_t)pos, (uint32_t)pos + VM_InstructionSize(w)};
        VMInstr& in = m_instrs[k];
        // Stays 0 when there is no operand, which fails the tests for ids from 100000 below.
        uint32_t ref = 0;
        if (VM_InstructionSize(w) >= 8) std::memcpy(&ref, m_pCode + pos + 4, 4);
        if (VM_Opcode(w) == 0xC1 && VM_HasOperand(w) && (int32_t)(ref & VREF_ID_MASK) >= 100000) {
            in.fast = VMF_PUSH_LOCAL;
            in.arg = (int32_t)(ref & VREF_ID_MASK) - 100000;
        } else if (handler == DoPopLocalFast && (ref & VREF_NO_INDEX) && (int32_t)(ref & VREF_ID_MASK) >= 100000) {
            // An indexed pop keeps DoPopLocalFast as its handler but gets no fast code, since arg
            // has room for the slot alone.
            in.fast = VMF_POP_LOCAL;
            in.arg = (int32_t)(ref & VREF_ID_MASK) - 100000;
        } else if (VM_Opcode(w) == 0x84) {
            in.fast = VMF_PUSH_IMMEDIATE;
            in.arg = VM_Immediate(w);
        } else if (w == 0x0C550000u) {
            in.fast = VMF_ADD_CELLS;
        }
    }
    // Entries for the end of the code: with 12 bytes and 2 instructions, m_map[3] = 2, m_starts[2]
    // = 12, and record 2 has a null handler with pos and next both 12. A branch to the end thus
    // resolves like any other target.
    m_map[m_Size / 4] = m_count;
    m_starts[m_count] = m_Size;
    m_instrs[m_count] = VMInstr{nullptr, nullptr, 0, (uint32_t)m_Size, (uint32_t)m_Size};
    // Fusing needs the finished records and the target marks. Registration comes last, so
    // VM_BufferAt finds the buffer only once its tables are complete.
    VM_FuseBuffer(this, c.targets.data());
    VM_RegisterBuffer(this);
    return true;
}

void VM_ReleaseEntries(const std::string& classes, size_t drop, uint8_t* at) {
    // drop is the number of topmost entries that are already gone. Nothing is released if the
    // stack is shorter than that or its layout is unknown.
    if (classes.size() < drop || (!classes.empty() && classes[0] == '?')) return;
    // at points to the topmost remaining entry, and deeper entries lie at higher addresses. For
    // "vs4" with drop 1 the string at at is released first, then the value cell at at + 8.
    for (size_t i = classes.size() - drop; i-- > 0;) {
        char c = classes[i];
        if (c == C_STR) {
            QNString* str;
            std::memcpy(&str, at, 8);
            QNString_Release(str);
        } else if (c == C_VAL) {
            QNValue* v = reinterpret_cast<QNValue*>(at);
            if (QNValue_NeedsRelease(v)) QNValue_Release(v);
            // The cell no longer refers to what was released, should it be looked at again.
            v->kind = VALUE_UNDEFINED;
        }
        at += WidthOfClass(c);
    }
}

void VM_RegisterBuffer(VMBuffer* b) { Registered().push_back(b); }
void VM_UnregisterBuffer(VMBuffer* b) {
    auto& r = Registered();
    // A buffer that was refused or not yet checked is not in the list, and then nothing changes.
    r.erase(std::remove(r.begin(), r.end(), b), r.end());
}
// The buffer whose code holds the address at an instruction start, or null.
VMBuffer* VM_BufferAt(const uint8_t* address) {
    for (VMBuffer* b : Registered()) {
        if (address < b->m_pCode || address >= b->m_pCode + b->m_Size) continue;
        // On a position that is no instruction start the search goes on, as another buffer may
        // cover the same address. Breakpoint_Set takes null as its refusal, so no break word lands
        // on an operand.
        if (b->IsInstructionStart((int32_t)(address - b->m_pCode))) return b;
    }
    return nullptr;
}

// ---- older numbering ----

bool VM_RenumberOldCode(uint8_t* code, int32_t size) {
    static const uint8_t kNew[32] = {0x00, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E,
                                     0x0F, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x15, 0x15, 0x15, 0x15,
                                     0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1F};
    if (size < 0 || size % 4) return false;
    for (int32_t pos = 0; pos < size;) {
        uint32_t w;
        std::memcpy(&w, code + pos, 4);
        // The length is taken from the word before it is rewritten. It steps over the operand,
        // which would otherwise be renumbered as if it were an instruction.
        uint32_t len = VM_InstructionSize(w);
        // Words before this position have been rewritten by now, so a false result leaves the code
        // partly converted. The mapping cannot be repeated: a second pass would renumber the new
        // opcodes again.
        if ((int64_t)pos + len > size) return false;
        uint32_t old = w >> 24;
        // The table maps the low five bits of the opcode; the top three are carried over
        // unchanged.
        uint32_t op = kNew[old & 0x1F] | (old & 0xE0);
        w = (w & 0x00FFFFFFu) | (op << 24);
        // Older code has a separate opcode per comparison; the newer one keeps the kind in bits 8
        // to 15. Old opcode 0x13 becomes 0x15 with kind 0x13 - 16 = 3.
        if (kNew[old & 0x1F] == 0x15) w = (w & 0xFFFF00FFu) | (((old - 16) & 0xFF) << 8);
        std::memcpy(code + pos, &w, 4);
        pos += (int32_t)len;
    }
    return true;
}
