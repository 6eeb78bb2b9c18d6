// The calls of a shader's SPIR-V module put in place. The optimiser's own inlining looks, for every function, at
// all the functions it reaches to tell whether it calls itself, and puts each function's calls in place in that
// function too: for a chain of helpers each calling the next, both grow with the square of the chain. Here only the
// functions the entry points reach are written again, each with the bodies of the functions it calls copied in at
// once, from the entry point down; a function on the way down that is called again is a recursion.
#include "Graphics_API/Graphics_ShaderInline.h"
#define SPV_ENABLE_UTILITY_CODE
#include <glslang/SPIRV/spirv.hpp>
#include "os/OS_Threads.h"
#include <algorithm>
#include <unordered_map>

namespace {

// Words of the program once its calls are put in place: a program whose calls copy bodies again and again (each
// function calling the one before twice) is refused long before its copies fill the memory.
constexpr size_t kMaxInlinedWords = 1 << 24;

// Which words of an instruction in a function body are literals: [from, to), or from `from` on every second one
// (a switch's case values) when `pairs`. The other words after the first are ids.
struct Literals {
    size_t from = 0, to = 0;
    bool pairs = false;
    bool Has(size_t k) const { return k >= from && k < to && (!pairs || (k - from) % 2 == 0); }
};

// The position of an image instruction's operand mask (0: not an image instruction with one).
size_t ImageMaskAt(uint32_t op) {
    switch (op) {
    case spv::OpImageSampleImplicitLod: case spv::OpImageSampleExplicitLod: case spv::OpImageSampleProjImplicitLod:
    case spv::OpImageSampleProjExplicitLod: case spv::OpImageFetch: case spv::OpImageRead:
        return 5;
    case spv::OpImageSampleDrefImplicitLod: case spv::OpImageSampleDrefExplicitLod:
    case spv::OpImageSampleProjDrefImplicitLod: case spv::OpImageSampleProjDrefExplicitLod: case spv::OpImageGather:
    case spv::OpImageDrefGather:
        return 6;
    case spv::OpImageWrite:
        return 4;
    default:
        return 0;
    }
}

// A memory access mask (at word `at`, when there is one) of only the kinds whose operands are literals.
bool PlainAccess(const uint32_t* ins, size_t wc, size_t at) {
    const uint32_t plain = spv::MemoryAccessVolatileMask | spv::MemoryAccessAlignedMask |
                           spv::MemoryAccessNontemporalMask;
    return at >= wc || (ins[at] & ~plain) == 0;
}

// The literals of an instruction of a function body; false for an instruction not known here. `wideInts`: the
// module has 64-bit integers (whose case values take two words).
bool LiteralsOf(const uint32_t* ins, size_t wc, bool wideInts, Literals* lit) {
    const uint32_t op = ins[0] & 0xFFFF;
    *lit = {wc, wc, false};
    auto from = [&](size_t at) { lit->from = std::min(at, wc); return true; };
    auto one = [&](size_t at) {
        if (at < wc) *lit = {at, at + 1, false};
        return true;
    };
    if ((op >= spv::OpConvertFToU && op <= spv::OpBitcast && op != spv::OpGenericCastToPtrExplicit) ||
        (op >= spv::OpSNegate && op <= spv::OpSMulExtended) || (op >= spv::OpAny && op <= spv::OpFUnordGreaterThanEqual) ||
        (op >= spv::OpShiftRightLogical && op <= spv::OpBitCount) || (op >= spv::OpDPdx && op <= spv::OpFwidthCoarse) ||
        (op >= spv::OpImage && op <= spv::OpImageQuerySamples))
        return true;
    if (const size_t mask = ImageMaskAt(op)) return one(mask);
    switch (op) {
    case spv::OpNop: case spv::OpUndef: case spv::OpLabel: case spv::OpBranch: case spv::OpReturn:
    case spv::OpReturnValue: case spv::OpKill: case spv::OpTerminateInvocation: case spv::OpUnreachable:
    case spv::OpNoLine: case spv::OpPhi: case spv::OpFunctionCall: case spv::OpAccessChain:
    case spv::OpInBoundsAccessChain: case spv::OpCompositeConstruct: case spv::OpCopyObject: case spv::OpTranspose:
    case spv::OpSampledImage: case spv::OpVectorExtractDynamic: case spv::OpVectorInsertDynamic:
    case spv::OpControlBarrier: case spv::OpMemoryBarrier:
        return true;
    case spv::OpExtInst: return one(4);
    case spv::OpVectorShuffle: return from(5);
    case spv::OpCompositeExtract: return from(4);
    case spv::OpCompositeInsert: return from(5);
    case spv::OpLoad: return PlainAccess(ins, wc, 4) && from(4);
    case spv::OpStore: case spv::OpCopyMemory: return PlainAccess(ins, wc, 3) && from(3);
    case spv::OpVariable: return one(3);
    case spv::OpLoopMerge: return from(3);
    case spv::OpSelectionMerge: return from(2);
    case spv::OpBranchConditional: return from(4);
    case spv::OpLine: return from(2);
    case spv::OpSwitch:
        if (wideInts) return false;
        *lit = {3, wc, true};
        return true;
    default:
        return false;
    }
}

struct Function {
    uint32_t id = 0;
    size_t begin = 0, body = 0, end = 0; // its OpFunction, its first label, past its OpFunctionEnd
    std::vector<uint32_t> params;
    bool known = true; // every instruction of its body is known here
    int returns = 0;
    bool kills = false;
    bool Placeable() const { return known && body < end && returns == 1 && !kills; }
};

class Inliner {
public:
    Inliner(std::vector<uint32_t>& words, int64_t deadline) : W(words), m_deadline(deadline) {}
    ShaderInline Run(std::string* error);

private:
    // A function being copied: the root (the function written again) or a body copied in place of a call.
    struct Frame {
        size_t fn = 0;
        size_t at = 0;                                // its next instruction
        std::unordered_map<uint32_t, uint32_t> local; // its ids, as this copy names them
        uint32_t result = 0, cont = 0;                // the call's result, and the block after the call
        uint32_t block = 0;                           // the block being copied, as named here
        bool loopHeader = false;
        bool root = false;
    };

    bool Index();
    uint32_t Map(Frame& f, uint32_t id);
    void Copy(Frame& f, const uint32_t* ins, size_t wc, std::vector<uint32_t>& out);
    bool StartsLoop(size_t at) const;
    ShaderInline Expand(size_t root, std::vector<uint32_t>& out, std::string* error);
    ShaderInline Step(std::vector<Frame>& stack, std::vector<uint32_t>& out, std::string* error);
    uint32_t Resolve(uint32_t id) const;
    void Settle(std::vector<uint32_t>& out, size_t from) const;
    void MergeSeams(std::vector<uint32_t>& out, size_t from) const;
    void AddRoot(uint32_t function);
    std::string NameOf(uint32_t id) const;

    std::vector<uint32_t>& W;
    int64_t m_deadline;
    uint32_t m_bound = 0;
    bool m_wideInts = false;
    size_t m_firstFunction = 0;
    std::vector<Function> m_functions;
    std::unordered_map<uint32_t, size_t> m_functionOf;
    std::vector<uint32_t> m_owner; // by id: 1 + the function that defines it, 0 for the module's own ids
    std::vector<size_t> m_entries;
    std::unordered_map<uint32_t, size_t> m_names; // by id: the position of its OpName
    std::vector<size_t> m_roots;
    std::vector<bool> m_isRoot, m_onStack;
    std::vector<uint32_t> m_hoisted; // the variables of the bodies copied into the root being written
    size_t m_hoistAt = 0;
    std::unordered_map<uint32_t, uint32_t> m_value;  // a call's result put in place: the value the body returned
    std::unordered_map<uint32_t, uint32_t> m_parent; // a block split at its calls: its last piece, for its successors
    size_t m_steps = 0;
    size_t m_placed = 0; // calls put in place
};

// The module's functions, names and entry points; false for a module this pass does not take (it is then left as
// it is).
bool Inliner::Index() {
    if (W.size() < 5) return false;
    m_bound = W[3];
    m_owner.assign(m_bound, 0);
    Function* fn = nullptr;
    for (size_t at = 5; at < W.size();) {
        const uint32_t wc = W[at] >> 16, op = W[at] & 0xFFFF;
        if (wc == 0 || at + wc > W.size()) return false;
        const uint32_t* ins = &W[at];
        if (op == spv::OpEntryPoint && wc >= 3) m_entries.push_back(ins[2]);
        if (op == spv::OpName && wc >= 2) m_names[ins[1]] = at;
        if (op == spv::OpTypeInt && wc >= 3 && ins[2] > 32) m_wideInts = true;
        if (op == spv::OpFunction) {
            if (fn || wc < 5) return false;
            if (m_functions.empty()) m_firstFunction = at;
            m_functionOf[ins[2]] = m_functions.size();
            m_functions.push_back({});
            fn = &m_functions.back();
            fn->id = ins[2];
            fn->begin = fn->body = at;
        } else if (fn && op == spv::OpFunctionEnd) {
            fn->end = at + wc;
            if (fn->body == fn->begin) fn->body = fn->end;
            fn = nullptr;
        } else if (fn && op == spv::OpFunctionParameter && wc >= 3) {
            fn->params.push_back(ins[2]);
        } else if (fn) {
            if (op == spv::OpLabel && fn->body == fn->begin) fn->body = at;
            Literals lit;
            fn->known = fn->known && LiteralsOf(ins, wc, m_wideInts, &lit);
            fn->returns += op == spv::OpReturn || op == spv::OpReturnValue;
            fn->kills = fn->kills || op == spv::OpKill || op == spv::OpTerminateInvocation;
        } else if (!m_functions.empty()) {
            return false; // something after the functions
        }
        if (fn && op != spv::OpFunction) {
            bool hasResult = false, hasType = false;
            spv::HasResultAndType((spv::Op)op, &hasResult, &hasType);
            const size_t r = hasType ? 2 : 1;
            if (hasResult && r < wc) {
                if (ins[r] >= m_bound) return false;
                m_owner[ins[r]] = (uint32_t)(m_functions.size());
            }
        }
        at += wc;
    }
    // The 64-bit integers are declared before the functions: a switch read before they were seen is read again.
    if (m_wideInts)
        for (Function& f : m_functions)
            for (size_t at = f.body; at < f.end && f.known; at += W[at] >> 16)
                f.known = (W[at] & 0xFFFF) != spv::OpSwitch;
    return !fn && !m_functions.empty();
}

// An id of the function a frame copies, as the copy names it (the root keeps its own).
uint32_t Inliner::Map(Frame& f, uint32_t id) {
    if (f.root || id >= m_owner.size() || m_owner[id] != f.fn + 1) return id;
    auto [it, fresh] = f.local.try_emplace(id, 0);
    if (fresh) it->second = m_bound++;
    return it->second;
}

void Inliner::Copy(Frame& f, const uint32_t* ins, size_t wc, std::vector<uint32_t>& out) {
    Literals lit;
    LiteralsOf(ins, wc, m_wideInts, &lit);
    out.push_back(ins[0]);
    for (size_t k = 1; k < wc; k++) out.push_back(lit.Has(k) ? ins[k] : Map(f, ins[k]));
}

// Whether the block whose first instruction after its label is at `at` is a loop's header.
bool Inliner::StartsLoop(size_t at) const {
    for (; at < W.size(); at += W[at] >> 16) {
        const uint32_t op = W[at] & 0xFFFF;
        if (op == spv::OpLoopMerge) return true;
        if (op == spv::OpLabel || op == spv::OpFunctionEnd || op == spv::OpBranch || op == spv::OpBranchConditional ||
            op == spv::OpSwitch || op == spv::OpReturn || op == spv::OpReturnValue || op == spv::OpKill ||
            op == spv::OpUnreachable || op == spv::OpTerminateInvocation)
            return false;
    }
    return false;
}

uint32_t Inliner::Resolve(uint32_t id) const {
    for (auto v = m_value.find(id); v != m_value.end(); v = m_value.find(id)) id = v->second;
    return id;
}

void Inliner::AddRoot(uint32_t function) {
    auto fn = m_functionOf.find(function);
    if (fn == m_functionOf.end() || m_isRoot[fn->second]) return;
    m_isRoot[fn->second] = true;
    m_roots.push_back(fn->second);
}

std::string Inliner::NameOf(uint32_t id) const {
    auto at = m_names.find(id);
    if (at == m_names.end()) return "function " + std::to_string(id);
    const size_t wc = W[at->second] >> 16;
    std::string name;
    for (size_t k = 2; k < wc; k++)
        for (int b = 0; b < 4; b++) {
            const char c = (char)(W[at->second + k] >> (8 * b) & 0xFF);
            if (c == 0) return name.substr(0, name.find('('));
            name += c;
        }
    return name.substr(0, name.find('('));
}

// Copies one instruction of the innermost function being copied: a call of a function that can be put in place
// starts a copy of its body; that body's return goes on to the block after the call.
ShaderInline Inliner::Step(std::vector<Frame>& stack, std::vector<uint32_t>& out, std::string* error) {
    Frame& f = stack.back();
    const uint32_t* ins = &W[f.at];
    const size_t wc = ins[0] >> 16;
    const uint32_t op = ins[0] & 0xFFFF;
    f.at += wc;
    switch (op) {
    case spv::OpFunctionEnd:
        m_onStack[f.fn] = false;
        if (f.root) {
            out.push_back(ins[0]);
        } else {
            out.insert(out.end(), {2u << 16 | spv::OpLabel, f.cont});
        }
        stack.pop_back();
        return ShaderInline::Done;
    case spv::OpLabel:
        f.block = Map(f, ins[1]);
        f.loopHeader = StartsLoop(f.at);
        out.insert(out.end(), {ins[0], f.block});
        if (f.root && m_hoistAt == 0) m_hoistAt = out.size();
        return ShaderInline::Done;
    case spv::OpReturn:
    case spv::OpReturnValue:
        if (f.root) break;
        if (op == spv::OpReturnValue && wc >= 2) m_value[f.result] = Resolve(Map(f, ins[1]));
        out.insert(out.end(), {2u << 16 | spv::OpBranch, f.cont});
        return ShaderInline::Done;
    case spv::OpVariable:
        // A variable of a body copied in: among the root's (all stand in its first block), its first value stored
        // where the body starts, as each time the body runs.
        if (f.root || wc < 4) break;
        m_hoisted.insert(m_hoisted.end(), {4u << 16 | spv::OpVariable, ins[1], Map(f, ins[2]), ins[3]});
        if (wc >= 5) out.insert(out.end(), {3u << 16 | spv::OpStore, Map(f, ins[2]), Map(f, ins[4])});
        return ShaderInline::Done;
    case spv::OpFunctionCall: {
        if (wc < 4) break;
        auto callee = m_functionOf.find(ins[3]);
        if (callee == m_functionOf.end()) break;
        if (m_onStack[callee->second]) {
            *error = "ERROR: '" + NameOf(ins[3]) +
                     "' : recursive call (a function may not call itself, directly or through the functions it calls)\n";
            return ShaderInline::Refused;
        }
        const Function& g = m_functions[callee->second];
        if (!g.Placeable() || f.loopHeader || wc != 4 + g.params.size()) {
            AddRoot(ins[3]);
            break;
        }
        Frame next;
        next.fn = callee->second;
        next.at = g.body;
        next.result = Map(f, ins[2]);
        next.cont = m_bound++;
        for (size_t i = 0; i < g.params.size(); i++) next.local[g.params[i]] = Resolve(Map(f, ins[4 + i]));
        const uint32_t entry = m_bound++;
        next.local[W[g.body + 1]] = entry;
        m_parent[f.block] = next.cont;
        out.insert(out.end(), {2u << 16 | spv::OpBranch, entry});
        m_onStack[next.fn] = true;
        m_placed++;
        stack.push_back(std::move(next));
        return ShaderInline::Done;
    }
    default:
        break;
    }
    Copy(f, ins, wc, out);
    return ShaderInline::Done;
}

// The uses of the results of the calls put in place name the values the bodies returned; the predecessors named by
// the phis of a block after one split at its calls name its last piece.
void Inliner::Settle(std::vector<uint32_t>& out, size_t from) const {
    for (size_t at = from; at < out.size(); at += out[at] >> 16) {
        const size_t wc = out[at] >> 16;
        Literals lit;
        if (!LiteralsOf(&out[at], wc, m_wideInts, &lit)) continue;
        const bool phi = (out[at] & 0xFFFF) == spv::OpPhi;
        for (size_t k = 1; k < wc; k++) {
            if (lit.Has(k)) continue;
            if (phi && k >= 4 && k % 2 == 0) {
                auto last = m_parent.find(out[at + k]);
                if (last != m_parent.end()) out[at + k] = last->second;
            } else {
                out[at + k] = Resolve(out[at + k]);
            }
        }
    }
}

// Joins each block that branches to the block written right after it, when that block is reached only from it, as
// the optimiser's block merging would: the seams of the calls put in place (a body's first block after the block
// of the call, the rest of that block after the body's last) and of the blocks split at those calls. The optimiser
// finds a block's successor by walking the function from it and takes each block it merges out of the middle of
// the function's list of blocks, in time that grows with the square of the blocks of a function of thousands of
// calls. A block still holding a call is left apart for the optimiser's inlining, a block holding the merge of a
// construct or whose successor takes values by predecessor (OpPhi) is left to the optimiser, and the phis of
// later blocks name the block a piece was joined to.
void Inliner::MergeSeams(std::vector<uint32_t>& out, size_t from) const {
    struct Block {
        int refs = 0; // uses of its label other than as a phi's predecessor
        bool call = false, phi = false;
    };
    std::unordered_map<uint32_t, Block> blocks;
    auto next = [&](size_t at) { return at + std::max<size_t>(out[at] >> 16, 1); };
    uint32_t open = 0;
    for (size_t at = from; at < out.size(); at = next(at)) {
        const uint32_t op = out[at] & 0xFFFF, wc = out[at] >> 16;
        if (op == spv::OpLabel && wc >= 2) {
            open = out[at + 1];
            blocks[open];
        } else if (open) {
            blocks[open].call = blocks[open].call || op == spv::OpFunctionCall;
            blocks[open].phi = blocks[open].phi || op == spv::OpPhi;
        }
    }
    for (size_t at = from; at < out.size(); at = next(at)) {
        const uint32_t op = out[at] & 0xFFFF, wc = out[at] >> 16;
        Literals lit;
        const bool known = LiteralsOf(&out[at], wc, m_wideInts, &lit); // an unknown one: every word may be a label
        for (size_t k = op == spv::OpLabel ? 2 : 1; k < wc && at + k < out.size(); k++) {
            if ((known && lit.Has(k)) || (op == spv::OpPhi && k >= 4 && k % 2 == 0)) continue;
            auto b = blocks.find(out[at + k]);
            if (b != blocks.end()) b->second.refs++;
        }
    }
    std::vector<uint32_t> joined;
    joined.reserve(out.size() - from);
    std::unordered_map<uint32_t, uint32_t> into; // a block joined to the one before: that block
    open = 0;
    bool openCall = false;
    uint32_t last = 0; // the instruction before, as written
    for (size_t at = from; at < out.size();) {
        const uint32_t op = out[at] & 0xFFFF, wc = out[at] >> 16;
        const size_t after = next(at);
        if (op == spv::OpBranch && wc == 2 && after + 1 < out.size() && out[after] == (2u << 16 | spv::OpLabel) &&
            out[after + 1] == out[at + 1] && last != spv::OpSelectionMerge && last != spv::OpLoopMerge && open) {
            const Block& b = blocks[out[at + 1]];
            if (b.refs == 1 && !b.phi && !b.call && !openCall) {
                into[out[at + 1]] = open;
                at = after + 2;
                last = spv::OpLabel;
                continue;
            }
        }
        if (op == spv::OpLabel && wc >= 2) {
            open = out[at + 1];
            openCall = blocks[open].call;
        }
        joined.insert(joined.end(), out.begin() + (long)at, out.begin() + (long)std::min(after, out.size()));
        last = op;
        at = after;
    }
    if (!into.empty())
        for (size_t at = 0; at < joined.size(); at += std::max<size_t>(joined[at] >> 16, 1)) {
            if ((joined[at] & 0xFFFF) != spv::OpPhi) continue;
            for (size_t k = 4; k < (joined[at] >> 16) && at + k < joined.size(); k += 2) {
                auto to = into.find(joined[at + k]);
                if (to != into.end()) joined[at + k] = to->second;
            }
        }
    out.resize(from);
    out.insert(out.end(), joined.begin(), joined.end());
}

// Writes a function the entry points reach again, with the calls in it put in place.
ShaderInline Inliner::Expand(size_t root, std::vector<uint32_t>& out, std::string* error) {
    const Function& fn = m_functions[root];
    if (!fn.known || fn.body >= fn.end) {
        out.insert(out.end(), W.begin() + (long)fn.begin, W.begin() + (long)fn.end);
        for (size_t at = fn.body; at < fn.end; at += W[at] >> 16)
            if ((W[at] & 0xFFFF) == spv::OpFunctionCall && (W[at] >> 16) >= 4) AddRoot(W[at + 3]);
        return ShaderInline::Done;
    }
    out.insert(out.end(), W.begin() + (long)fn.begin, W.begin() + (long)fn.body);
    const size_t from = out.size();
    m_hoisted.clear();
    m_hoistAt = 0;
    std::vector<Frame> stack(1);
    stack[0].fn = root;
    stack[0].at = fn.body;
    stack[0].root = true;
    m_onStack[root] = true;
    while (!stack.empty()) {
        const ShaderInline step = Step(stack, out, error);
        if (step != ShaderInline::Done) return step;
        if ((++m_steps & 4095) == 0 && Platform_MonotonicMicroseconds() > m_deadline) return ShaderInline::TooSlow;
        if (out.size() + m_hoisted.size() > kMaxInlinedWords) {
            *error = "the program is too long once the functions it calls are put in place (more than " +
                     std::to_string(kMaxInlinedWords) + " words)\n";
            return ShaderInline::Refused;
        }
    }
    out.insert(out.begin() + (long)m_hoistAt, m_hoisted.begin(), m_hoisted.end());
    Settle(out, from);
    MergeSeams(out, from);
    m_value.clear();
    m_parent.clear();
    return ShaderInline::Done;
}

ShaderInline Inliner::Run(std::string* error) {
    if (!Index()) return ShaderInline::Done;
    m_isRoot.assign(m_functions.size(), false);
    m_onStack.assign(m_functions.size(), false);
    for (uint32_t entry : m_entries) AddRoot(entry);
    std::vector<uint32_t> out(W.begin(), W.begin() + (long)m_firstFunction);
    out.reserve(W.size() * 2);
    for (size_t i = 0; i < m_roots.size(); i++) {
        const ShaderInline r = Expand(m_roots[i], out, error);
        if (r != ShaderInline::Done) return r;
    }
    if (m_placed == 0) return ShaderInline::Done;
    // The functions left are called from nowhere: the optimiser drops them.
    for (size_t i = 0; i < m_functions.size(); i++)
        if (!m_isRoot[i])
            out.insert(out.end(), W.begin() + (long)m_functions[i].begin, W.begin() + (long)m_functions[i].end);
    out[3] = m_bound;
    W.swap(out);
    return ShaderInline::Done;
}

} // namespace

ShaderInline GR_Shader_InlineCalls(std::vector<uint32_t>& words, int64_t deadline, std::string* error) {
    return Inliner(words, deadline).Run(error);
}
