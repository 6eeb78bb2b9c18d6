// Opening the code generator and keeping each program's machine code (see Render_ShaderJit.h).
#include "os/Render_ShaderJit.h"
#include "os/Render_Shader.h"
#include "os/Render_Internal.h"
#include "os/OS_Files.h"
#include "os/OS_Library.h"
#include "os/OS_Process.h"
#include "os/OS_Threads.h"
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace rdev {

namespace {
std::atomic<int> g_mode{kRunQuicker};
std::atomic<uint64_t> g_runs{0};
std::mutex g_open;
bool g_tried = false;
std::atomic<bool> g_done{false};
JitApi g_api{};
bool g_ready = false;

// The folder of the code this runs in (the program, or the runtime's shared library), ending in '/'.
std::string CodeFolder() {
    Dl_info info{};
    if (!dladdr((const void*)&CodeFolder, &info) || !info.dli_fname) return "";
    std::string path = info.dli_fname;
    if (path.empty() || path[0] != '/') return ""; // the program as started (relative): its own folder is found below
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}
} // namespace

constexpr const char* kCodegenLibrary = "ShaderCodegen.so";

bool OpenShaderCodegen(const JitHelpers& helpers) {
    if (g_done.load(std::memory_order_acquire)) return g_ready;
    std::lock_guard<std::mutex> hold(g_open);
    if (g_tried) return g_ready;
    struct Done {
        ~Done() { g_done.store(true, std::memory_order_release); }
    } done;
    g_tried = true;
    const char* off = std::getenv("TESSARA_SHADER_STEPWISE");
    if (off && *off && std::strcmp(off, "0") != 0) return false;
    std::string why;
    for (const std::string& folder : {CodeFolder(), Platform_Files::ExecutableDirectory()}) {
        if (folder.empty()) continue;
        const std::string path = folder + kCodegenLibrary;
        void* lib = Platform_Library::Open(path.c_str());
        if (!lib) {
            if (why.empty()) why = Platform_Library::LastError();
            continue;
        }
        JitEntry entry = (JitEntry)Platform_Library::Symbol(lib, "TessaraShaderCodegen");
        if (entry && entry(kJitVersion, &helpers, &g_api) && g_api.compile && g_api.release) {
            g_ready = true;
            return true;
        }
        why = path + ": not a code generator of this version";
        Platform_Library::Close(lib);
    }
    std::fprintf(stderr, "Shaders run step by step (no code generator: %s)\n", why.c_str());
    return false;
}

ShaderRunMode ShaderMachineCodeMode() {
    // TESSARA_SHADER_MACHINE_CODE=1 runs every program it can as machine code (for measuring it).
    static const bool always = [] {
        const char* on = std::getenv("TESSARA_SHADER_MACHINE_CODE");
        if (on && *on && std::strcmp(on, "0") != 0) g_mode = kRunMachineCode;
        return true;
    }();
    (void)always;
    return (ShaderRunMode)g_mode.load(std::memory_order_relaxed);
}
void SetShaderMachineCode(ShaderRunMode mode) { g_mode = mode; }
uint64_t ShaderMachineCodeRuns() { return g_runs.load(); }
void CountShaderMachineCodeRun() { g_runs.fetch_add(1, std::memory_order_relaxed); }

// Compiled code, released when the last program using it goes. Made by the code makers, its pieces on several
// threads at once: every function is set before state turns to kMade.
struct ShaderCompiledCode {
    enum State { kMaking, kMade, kFailed };
    std::vector<JitNode> nodes;
    std::vector<JitOutput> outputs;
    bool quads = false;
    ShaderRunPieces run;
    std::vector<void*> handles;
    std::atomic<int> state{kMaking};
    // While it is being made: the list in pieces, the pieces not yet made, and whether one could not be.
    JitPieces pieces;
    std::atomic<int> left{0};
    std::atomic<bool> failed{false};
    // Made for a program compiled at load: the first draw meeting it waits for it.
    std::atomic<bool> prepared{false};
    ~ShaderCompiledCode() {
        for (void* handle : handles)
            if (handle && g_api.release) g_api.release(handle);
    }
};

const ShaderRunPieces* ShaderMachineCode::Variant::Pieces() const {
    return code && code->state.load(std::memory_order_acquire) == ShaderCompiledCode::kMade ? &code->run : nullptr;
}

// ---- lists in pieces ----
namespace {
// Each node of the list as the first node the same as it (its operands taken the same way), and the nodes the
// outputs read, directly or not, in their order: the list the code generator would make of it.
void Distinct(const std::vector<JitNode>& nodes, const std::vector<JitOutput>& outputs, std::vector<JitNode>* kept,
              std::vector<JitOutput>* keptOutputs) {
    const size_t count = nodes.size();
    std::vector<JitNode> list = nodes;
    std::vector<uint32_t> same(count);
    std::map<std::array<uint32_t, 8>, uint32_t> seen;
    for (size_t n = 0; n < count; n++) {
        JitNode& N = list[n];
        uint32_t* fields[4] = {&N.a, &N.b, &N.c, &N.d};
        uint32_t reads[4];
        const int k = JitOperands(N, reads);
        for (int j = 0; j < k; j++)
            if (*fields[j] < n) *fields[j] = same[*fields[j]];
        const std::array<uint32_t, 8> key = {N.kind, N.op, N.imm, N.flags, N.a, N.b, N.c, N.d};
        auto at = seen.find(key);
        same[n] = at == seen.end() ? (uint32_t)n : at->second;
        if (at == seen.end()) seen.emplace(key, (uint32_t)n);
    }
    std::vector<uint8_t> used(count, 0);
    for (const JitOutput& o : outputs)
        if (o.node < count) used[same[o.node]] = 1;
    for (size_t n = count; n-- > 0;) {
        if (!used[n]) continue;
        uint32_t reads[4];
        const int k = JitOperands(list[n], reads);
        for (int j = 0; j < k; j++)
            if (reads[j] < n) used[reads[j]] = 1;
    }
    std::vector<uint32_t> at(count, 0);
    kept->clear();
    for (size_t n = 0; n < count; n++) {
        if (!used[n]) continue;
        JitNode N = list[n];
        uint32_t* fields[4] = {&N.a, &N.b, &N.c, &N.d};
        uint32_t reads[4];
        const int k = JitOperands(N, reads);
        for (int j = 0; j < k; j++) *fields[j] = at[*fields[j]];
        at[n] = (uint32_t)kept->size();
        kept->push_back(N);
    }
    keptOutputs->clear();
    for (const JitOutput& o : outputs)
        if (o.node < count) keptOutputs->push_back({at[same[o.node]], o.buffer});
}

// A node read from the block or an input buffer: made again in each piece reading it, never carried.
bool Leaf(const JitNode& N) { return N.kind == JN_INPUT || N.kind == JN_SHARED || N.kind == JN_AFFINE || N.kind == JN_ROWS; }

// Where the list is cut: before node x, chosen in each stretch where the fewest values cross (texels never do).
bool Cuts(const std::vector<JitNode>& list, size_t bound, std::vector<size_t>* cuts) {
    const size_t count = list.size();
    std::vector<uint32_t> last(count, 0);
    for (size_t n = 0; n < count; n++) {
        uint32_t reads[4];
        const int k = JitOperands(list[n], reads);
        for (int j = 0; j < k; j++)
            if (reads[j] < n) last[reads[j]] = (uint32_t)n;
    }
    // Values crossing a cut before x, and texels crossing it.
    std::vector<int> live(count + 1, 0), texels(count + 1, 0);
    for (size_t n = 0; n < count; n++) {
        if (Leaf(list[n]) || last[n] <= n) continue;
        std::vector<int>& d = list[n].kind == JN_SAMPLE ? texels : live;
        d[n + 1]++;
        d[last[n] + 1]--;
    }
    for (size_t x = 1; x <= count; x++) live[x] += live[x - 1], texels[x] += texels[x - 1];
    cuts->clear();
    size_t start = 0;
    while (count - start > bound) {
        size_t best = 0;
        for (size_t x = start + bound / 2; x <= start + bound; x++)
            if (texels[x] == 0 && (!best || live[x] <= live[best])) best = x;
        if (!best) return false;
        cuts->push_back(best);
        start = best;
    }
    return true;
}
// A node of values of the block: its fields that are block indices (0 for any other node).
int BlockFields(const JitNode& N) { return N.kind == JN_SHARED ? 1 : N.kind == JN_AFFINE ? 2 : N.kind == JN_ROWS ? 3 : 0; }

// Numbers of a part's own, given in the order it first meets each value.
struct OwnNumbers {
    std::vector<uint32_t> of; // the number's value
    std::map<uint32_t, uint32_t> at;
    uint32_t operator()(uint32_t value) {
        auto [it, added] = at.emplace(value, (uint32_t)of.size());
        if (added) of.push_back(value);
        return it->second;
    }
};

// How CutList cuts: what differs between the pieces of a long list and the rounds of a loop.
struct CutWay {
    bool own;         // each part numbers its shared values and buffers its own way (in CutParts::numbers)
    bool reuse;       // a carried buffer is taken again once its value is read for the last time
    bool outputsLast; // the list's outputs are all written by the last part (carried to it), not by their own
    uint32_t inputs, outputs; // carried buffer k: input buffer inputs + k, output buffer outputs + k
};
struct CutParts {
    std::vector<JitPiece> parts;
    std::vector<JitRoundStep> numbers; // own: each part's numbers (its list left 0)
    uint32_t carried = 0;
};

// The list cut before each of `ends` (ascending, the last the list's length), each part a list of its own run after
// the one before it: a leaf an earlier part has is made again in each part reading it, and any other value read past
// its part is written by its part into a carried buffer and read from there. Without reuse each value has a buffer
// of its own, numbered in the order values are first read past their parts. False where a texel or a packed colour
// would be carried, or a node reads one after it.
bool CutList(const std::vector<JitNode>& nodes, const std::vector<JitOutput>& outputs, const std::vector<size_t>& ends,
             const CutWay& way, CutParts* out) {
    const uint32_t none = UINT32_MAX;
    const size_t count = nodes.size(), parts = ends.size();
    // Each node's part and the last part reading it; without reuse, its carried buffer.
    std::vector<uint32_t> partOf(count), lastRead(count), slot(count, none);
    for (size_t p = 0, n = 0; p < parts; p++)
        for (; n < ends[p]; n++) partOf[n] = lastRead[n] = (uint32_t)p;
    auto readIn = [&](uint32_t r, uint32_t p) {
        if (partOf[r] >= p) return;
        lastRead[r] = std::max(lastRead[r], p);
        if (!way.reuse && !Leaf(nodes[r]) && slot[r] == none) slot[r] = out->carried++;
    };
    for (size_t n = 0; n < count; n++) {
        uint32_t reads[4];
        const int k = JitOperands(nodes[n], reads);
        for (int j = 0; j < k; j++)
            if (reads[j] < n) readIn(reads[j], partOf[n]);
    }
    if (way.outputsLast)
        for (const JitOutput& o : outputs) readIn(o.node, (uint32_t)parts - 1);
    std::vector<uint32_t> local(count), hereAt(count), herePart(count, none), free, carried;
    std::vector<std::vector<uint32_t>> ending(parts);
    out->parts.assign(parts, {});
    if (way.own) out->numbers.assign(parts, {});
    for (uint32_t p = 0, from = 0; p < parts; from = (uint32_t)ends[p++]) {
        JitPiece& P = out->parts[p];
        OwnNumbers block, in, written;
        auto add = [&](JitNode N) { // leaves numbered the part's way
            if (way.own) {
                uint32_t* fields[3] = {&N.a, &N.b, &N.c};
                for (int j = 0; j < BlockFields(N); j++) *fields[j] = block(*fields[j]);
                if (N.kind == JN_INPUT) N.a = in(N.a);
            }
            P.nodes.push_back(N);
            return (uint32_t)P.nodes.size() - 1;
        };
        auto write = [&](uint32_t node, uint32_t buffer) { P.outputs.push_back({node, way.own ? written(buffer) : buffer}); };
        auto earlier = [&](uint32_t r, uint32_t* at) { // node r of an earlier part as this one has it
            if (herePart[r] == p) return *at = hereAt[r], true;
            JitNode copy = nodes[r];
            if (!Leaf(copy)) {
                if (copy.kind == JN_SAMPLE || copy.kind == JN_PACK || slot[r] == none) return false;
                copy = JitNode{};
                copy.kind = JN_INPUT;
                copy.a = way.inputs + slot[r];
            }
            herePart[r] = p;
            hereAt[r] = *at = add(copy);
            return true;
        };
        for (size_t n = from; n < ends[p]; n++) {
            JitNode N = nodes[n];
            uint32_t* fields[4] = {&N.a, &N.b, &N.c, &N.d};
            uint32_t reads[4];
            const int k = JitOperands(N, reads);
            for (int j = 0; j < k; j++) {
                if (reads[j] >= n) return false;
                if (reads[j] >= from) *fields[j] = local[reads[j]];
                else if (!earlier(reads[j], fields[j])) return false;
            }
            local[n] = add(N);
        }
        // Values read past the part into their carried buffers, then the list's outputs the part writes.
        carried.clear();
        for (size_t n = from; n < ends[p]; n++) {
            if (lastRead[n] <= p || Leaf(nodes[n])) continue;
            if (way.reuse) {
                if (free.empty()) free.push_back(out->carried++);
                slot[n] = free.back();
                free.pop_back();
                ending[lastRead[n]].push_back(slot[n]);
            }
            carried.push_back((uint32_t)n);
        }
        if (!way.reuse) std::sort(carried.begin(), carried.end(), [&](uint32_t x, uint32_t y) { return slot[x] < slot[y]; });
        for (uint32_t n : carried) write(local[n], way.outputs + slot[n]);
        for (const JitOutput& o : outputs) {
            if (way.outputsLast ? p + 1 < parts : partOf[o.node] != p) continue;
            uint32_t at = o.node >= from ? local[o.node] : 0;
            if (o.node < from && !earlier(o.node, &at)) return false;
            write(at, o.buffer);
        }
        for (uint32_t s : ending[p]) free.push_back(s);
        if (way.own) out->numbers[p] = {0, std::move(block.of), std::move(in.of), std::move(written.of)};
    }
    return true;
}
} // namespace

bool SplitJitList(const std::vector<JitNode>& nodes, const std::vector<JitOutput>& outputs, size_t bound, JitPieces* out) {
    *out = JitPieces{};
    for (const JitNode& N : nodes)
        if (N.kind == JN_INPUT) out->inputs = std::max(out->inputs, N.a + 1);
    for (const JitOutput& o : outputs) out->outputs = std::max(out->outputs, o.buffer + 1);
    std::vector<JitNode> list;
    std::vector<JitOutput> outs;
    Distinct(nodes, outputs, &list, &outs);
    std::vector<size_t> cuts;
    if (bound < 16 || !Cuts(list, bound, &cuts)) return false;
    cuts.push_back(list.size());
    CutParts cut;
    if (!CutList(list, outs, cuts, {false, false, false, out->inputs, out->outputs}, &cut)) return false;
    out->pieces = std::move(cut.parts);
    out->carried = cut.carried;
    return true;
}

bool CutJitRounds(const std::vector<JitNode>& nodes, const std::vector<JitOutput>& outputs, const std::vector<uint32_t>& cuts,
                  JitRounds* out) {
    *out = JitRounds{};
    const size_t count = nodes.size();
    std::vector<size_t> ends;
    for (uint32_t c : cuts)
        if (c > (ends.empty() ? 0 : ends.back()) && c < count) ends.push_back(c);
    ends.push_back(count);
    for (const JitOutput& o : outputs)
        if (o.node >= count) return false;
    // A round's list has its own numbers, so that rounds doing the same work are one list; a carried buffer of the
    // batch is taken again once its value is read for the last time.
    CutParts cut;
    if (!CutList(nodes, outputs, ends, {true, true, true, kJitCarriedBuffer, kJitCarriedBuffer}, &cut)) return false;
    out->carried = cut.carried;
    std::map<std::string, uint32_t> seen; // each list's bytes: its index
    for (size_t k = 0; k < cut.parts.size(); k++) {
        JitPiece& part = cut.parts[k];
        if (part.outputs.empty()) continue; // nothing it works out is read
        std::string key((const char*)part.nodes.data(), part.nodes.size() * sizeof(JitNode));
        key.append((const char*)part.outputs.data(), part.outputs.size() * sizeof(JitOutput));
        auto [it, added] = seen.emplace(std::move(key), (uint32_t)out->lists.size());
        if (added) out->lists.push_back({std::move(part.nodes), std::move(part.outputs)});
        out->steps.push_back(std::move(cut.numbers[k]));
        out->steps.back().list = it->second;
    }
    return !out->steps.empty();
}

namespace {
// The most nodes of a chain of rounds: one list the code generator makes at once, as a piece is.
constexpr size_t kChainNodes = 480;
// Where each input of a round reads what the round before it wrote: the output's own number (kUnlinked where it
// reads its buffer as it stands).
constexpr uint32_t kUnlinked = UINT32_MAX;
std::vector<uint32_t> RoundLinks(const JitRoundStep& before, const JitRoundStep& after) {
    std::vector<uint32_t> links(after.in.size(), kUnlinked);
    for (size_t k = 0; k < after.in.size(); k++)
        for (size_t m = 0; m < before.out.size() && (after.in[k] & kJitCarriedBuffer); m++)
            if (before.out[m] == after.in[k]) {
                links[k] = (uint32_t)m;
                break;
            }
    return links;
}
// Whether a round reads samples, each unfiltered from a row every lane shares: a neighbourhood's, which a chain
// reads from windows of its rows, as the loop's own list does. (Others gain too little for the time their chains'
// code takes to make.)
bool ReadsRows(const JitRoundList& round) {
    bool reads = false;
    for (const JitNode& N : round.nodes)
        if (N.kind == JN_SAMPLE) {
            if ((N.flags & kJitLinear) || !(N.flags & kJitSharedV)) return false;
            reads = true;
        }
    return reads;
}
// The list of `times` copies of a round's (of `blocks` shared values, copy j's numbered j * blocks on), each reading
// the outputs of the copy before it as `links` says; inputs: the chain's own inputs, each a copy's and its round
// input's number. (A value every round reads, a coordinate, is one a copy all the same: which values the rounds
// share follows from the count, and the chain is made at load for any.)
JitRoundList ChainList(const JitRoundList& round, const std::vector<uint32_t>& links, uint32_t blocks, uint32_t times,
                       std::vector<std::pair<uint32_t, uint32_t>>* inputs) {
    JitRoundList chain;
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> inputAt;
    std::vector<uint32_t> at(round.nodes.size()), written;
    for (uint32_t j = 0; j < times; j++) {
        for (size_t n = 0; n < round.nodes.size(); n++) {
            JitNode N = round.nodes[n];
            if (N.kind == JN_INPUT) {
                if (j > 0 && N.a < links.size() && links[N.a] < written.size()) {
                    at[n] = written[links[N.a]];
                    continue;
                }
                auto [it, added] = inputAt.emplace(std::make_pair(j, N.a), (uint32_t)inputs->size());
                if (added) inputs->push_back({j, N.a});
                N.a = it->second;
            }
            uint32_t* fields[4] = {&N.a, &N.b, &N.c, &N.d};
            for (int f = 0; f < BlockFields(N); f++) *fields[f] += j * blocks;
            uint32_t reads[4];
            const int k = JitOperands(N, reads);
            for (int f = 0; f < k; f++) *fields[f] = at[reads[f]];
            at[n] = (uint32_t)chain.nodes.size();
            chain.nodes.push_back(N);
        }
        written.assign(round.outputs.size(), 0);
        for (const JitOutput& o : round.outputs) {
            if (o.buffer >= written.size()) written.resize(o.buffer + 1, 0);
            written[o.buffer] = at[o.node];
        }
    }
    for (const JitOutput& o : round.outputs) chain.outputs.push_back({at[o.node], o.buffer});
    return chain;
}
// Whether the rounds from `first` on, `times` of them, hand on nothing but to the next round: every output of each
// but the last is a carried buffer read by no later round than the next before it is written again.
bool ChainHandsOnToNext(const std::vector<JitRoundStep>& steps, size_t first, uint32_t times) {
    auto has = [](const std::vector<uint32_t>& v, uint32_t x) { return std::find(v.begin(), v.end(), x) != v.end(); };
    for (size_t i = first; i + 1 < first + times; i++)
        for (uint32_t b : steps[i].out) {
            if (!(b & kJitCarriedBuffer)) return false;
            if (has(steps[i + 1].out, b)) continue;
            for (size_t t = i + 2; t < steps.size(); t++) {
                if (has(steps[t].in, b)) return false;
                if (has(steps[t].out, b)) break;
            }
        }
    return true;
}
} // namespace

void ChainJitRounds(JitRounds* rounds) {
    const std::vector<JitRoundStep>& steps = rounds->steps;
    const uint32_t lists = (uint32_t)rounds->lists.size();
    rounds->chained.clear();
    rounds->chainLists = lists;
    struct Chain {
        uint32_t times = 0, list = 0; // the copies, and the chain's list
        std::vector<uint32_t> links;
        std::vector<std::pair<uint32_t, uint32_t>> inputs;
    };
    std::vector<std::vector<Chain>> chains(lists); // each list's chains, the longest first
    for (size_t s = 0; s + 1 < steps.size(); s++) {
        const uint32_t l = steps[s].list;
        const JitRoundList& round = rounds->lists[l];
        if (steps[s + 1].list != l || !chains[l].empty() || !ReadsRows(round)) continue;
        std::vector<uint32_t> links = RoundLinks(steps[s], steps[s + 1]);
        if (std::all_of(links.begin(), links.end(), [](uint32_t m) { return m == kUnlinked; })) continue;
        for (const uint32_t times : kJitChainRounds) {
            if (round.nodes.size() * times > kChainNodes) continue;
            Chain C{times, (uint32_t)rounds->lists.size(), links, {}};
            rounds->lists.push_back(ChainList(round, links, (uint32_t)steps[s].block.size(), times, &C.inputs));
            chains[l].push_back(std::move(C));
        }
    }
    if (rounds->lists.size() == lists) return;
    // Each run of rounds of a chained list taken by its longest chain that fits, where they follow one another as
    // its copies do.
    bool any = false;
    std::vector<JitRoundStep> chained;
    for (size_t s = 0; s < steps.size();) {
        const Chain* taken = nullptr;
        for (const Chain& C : chains[steps[s].list]) {
            bool run = s + C.times <= steps.size();
            for (size_t j = s + 1; run && j < s + C.times; j++)
                run = steps[j].list == steps[s].list && steps[j].block.size() == steps[s].block.size() &&
                      RoundLinks(steps[j - 1], steps[j]) == C.links;
            if (run && ChainHandsOnToNext(steps, s, C.times)) {
                taken = &C;
                break;
            }
        }
        if (!taken) {
            chained.push_back(steps[s++]);
            continue;
        }
        JitRoundStep step;
        step.list = taken->list;
        for (size_t j = s; j < s + taken->times; j++) step.block.insert(step.block.end(), steps[j].block.begin(), steps[j].block.end());
        for (const auto& [copy, input] : taken->inputs) step.in.push_back(steps[s + copy].in[input]);
        step.out = steps[s + taken->times - 1].out;
        chained.push_back(std::move(step));
        s += taken->times;
        any = true;
    }
    if (any) rounds->chained = std::move(chained);
}

namespace {
// The most nodes of a piece: the time the code generator takes grows faster than a list's length, and pieces of a
// few hundred nodes run as fast as longer ones (measured with the benchmarks' large program). A list that is
// mostly a neighbourhood's reads in loops is cut less (kRowsPieceNodes): each of its pieces works out again where
// its samples' windows of texels lie, and reads and converts again the rows it shares with the pieces beside it,
// work that weighs most where each sample has little else worked out from it (a 9 x 9 neighbourhood's weighted
// sum, 17 nodes a sample, ran 5-7% faster in one piece than in three; a bilateral filter, 25 a sample, slower).
constexpr size_t kPieceNodes = 600, kRowsPieceNodes = 1600;
// The fewest samples stepping along shared rows (a neighbourhood of five rows of five), and the most nodes for
// each, of a list that is mostly a neighbourhood's reads.
constexpr size_t kRowsSamples = 25, kRowsNodesASample = 20;

// Whether the list (the nodes the code generator would make of it) is mostly a neighbourhood's reads in loops:
// unfiltered samples whose row every lane shares and whose column is worked out from the lane's, the code reading
// them from windows of their rows.
bool MostlyRowsRead(const std::vector<JitNode>& nodes, const std::vector<JitOutput>& outputs) {
    std::vector<JitNode> list;
    std::vector<JitOutput> outs;
    Distinct(nodes, outputs, &list, &outs);
    size_t stepping = 0;
    for (const JitNode& N : list)
        stepping += N.kind == JN_SAMPLE && !(N.flags & (kJitLinear | kJitSharedU)) && N.a < list.size() &&
                    N.b < list.size() && list[N.b].kind == JN_SHARED && list[N.a].kind == JN_OP;
    return stepping >= kRowsSamples && list.size() <= kRowsNodesASample * stepping;
}
// How far below the drawing threads the code makers run (of the 20 steps of niceness): a quarter of a processor
// shared with a busy one, which keeps as much of a first frame drawn meanwhile (a loop's rounds, a filtering the
// load did not draw) as ten steps do. Lower, a game drawing without pause on every processor, or a machine busy
// with other work, would have its code made hardly at all.
constexpr int kMakerNiceness = 5;

std::atomic<bool> g_failMaking{false};
std::atomic<uint64_t> g_waited{0};
std::atomic<int> g_making{0}; // lists given to the code makers and not yet settled

// Making machine code takes from a few to several hundred milliseconds a list (a piece of a large one), so it is
// done on threads of their own: one fewer than the processors the process may run on, at least one, so that the
// drawing (or loading) thread keeps a processor. A list is first cut into pieces, then its pieces are made one on
// each thread that is free, oldest list first; the last piece made hands the code over. Made on the first list,
// after the code generator was opened, so they end (each its piece in hand made, the rest dropped) before the
// generator's own code is unloaded at exit.
class CodeMaker {
public:
    CodeMaker() {
        const int count = std::max(1, WorkerCount() - 1);
        for (int k = 0; k < count; k++) {
            try {
                m_threads.emplace_back([this] { Loop(); });
            } catch (...) {
                break;
            }
        }
    }
    ~CodeMaker() {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_stop = true;
        }
        m_work.notify_all();
        m_made.notify_all();
        for (std::thread& t : m_threads) t.join();
    }
    int Threads() const { return (int)m_threads.size(); }
    // A list met by drawing (urgent: its batches run step by step, or slower, until it is made) goes before those
    // the load gave, which no frame draws yet.
    void Add(std::shared_ptr<ShaderCompiledCode> code, bool urgent) {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            g_making++;
            if (urgent) m_queue.push_front({std::move(code), -1});
            else m_queue.push_back({std::move(code), -1});
        }
        m_work.notify_one();
    }
    // Waits until the code is made or could not be, for at most `seconds`: false when it is still being made.
    bool Wait(const ShaderCompiledCode& code, double seconds) {
        std::unique_lock<std::mutex> hold(m_lock);
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        return m_made.wait_until(hold, until, [&] { return m_stop || code.state.load() != ShaderCompiledCode::kMaking; }) &&
               code.state.load() != ShaderCompiledCode::kMaking;
    }

private:
    struct Job {
        std::shared_ptr<ShaderCompiledCode> code;
        int piece; // -1: the list is to be cut into pieces
    };
    void Loop() {
        // Below the threads that draw: sharing a processor with one, the frame it draws (as often, step by step
        // while this code is made) goes first, and the making takes the time the drawing leaves.
        Platform_ThreadLowerPriority(kMakerNiceness);
        std::unique_lock<std::mutex> hold(m_lock);
        for (;;) {
            m_work.wait(hold, [&] { return m_stop || !m_queue.empty(); });
            if (m_stop) return;
            Job job = std::move(m_queue.front());
            m_queue.pop_front();
            hold.unlock();
            std::vector<Job> more;
            bool done;
            {
                // No isolated child is forked while a piece is being made (its locks would stay held in the copy).
                std::shared_lock<std::shared_mutex> working(Platform_Process::ForkGuard());
                done = job.piece < 0 ? Split(job.code, &more) : MakePiece(*job.code, job.piece);
            }
            job.code.reset();
            hold.lock();
            // A list's pieces go before the lists behind it, so that it is ready as soon as the threads can make it.
            m_queue.insert(m_queue.begin(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
            if (!more.empty()) m_work.notify_all();
            if (done) m_made.notify_all();
        }
    }
    // Cuts the list into pieces (a job each, into more); true when the code is settled here (it cannot be cut).
    static bool Split(const std::shared_ptr<ShaderCompiledCode>& code, std::vector<Job>* more) {
        ShaderCompiledCode& c = *code;
        const size_t bound = MostlyRowsRead(c.nodes, c.outputs) ? kRowsPieceNodes : kPieceNodes;
        if (g_failMaking.load() || !SplitJitList(c.nodes, c.outputs, bound, &c.pieces) || c.pieces.pieces.empty()) {
            std::fprintf(stderr, "A shader runs step by step: a list of %zu nodes that cannot be made into machine code\n",
                         c.nodes.size());
            c.state.store(ShaderCompiledCode::kFailed, std::memory_order_release);
            g_making--;
            return true;
        }
        const size_t n = c.pieces.pieces.size();
        c.run.inputs = c.pieces.inputs, c.run.outputs = c.pieces.outputs, c.run.carried = c.pieces.carried;
        c.run.functions.assign(n, nullptr);
        c.handles.assign(n, nullptr);
        c.left.store((int)n);
        for (size_t k = 0; k < n; k++) more->push_back({code, (int)k});
        return false;
    }
    // Makes one piece; true when it was the last (the code then settled).
    static bool MakePiece(ShaderCompiledCode& c, int k) {
        if (!c.failed.load()) {
            char error[256] = "";
            const JitPiece& piece = c.pieces.pieces[(size_t)k];
            JitFunction function = nullptr;
            void* handle = g_api.compile(piece.nodes.data(), piece.nodes.size(), piece.outputs.data(), piece.outputs.size(),
                                         c.quads ? 1 : 0, &function, error, sizeof error);
            c.handles[(size_t)k] = handle;
            c.run.functions[(size_t)k] = function;
            if (!handle && !c.failed.exchange(true)) std::fprintf(stderr, "A shader runs step by step: %s\n", error);
        }
        if (c.left.fetch_sub(1, std::memory_order_acq_rel) != 1) return false;
        c.pieces = JitPieces{};
        c.state.store(c.failed.load() ? ShaderCompiledCode::kFailed : ShaderCompiledCode::kMade, std::memory_order_release);
        g_making--;
        return true;
    }
    std::mutex m_lock;
    std::condition_variable m_work, m_made;
    std::deque<Job> m_queue;
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};

CodeMaker& Maker() {
    static CodeMaker maker;
    return maker;
}
} // namespace

namespace {
// The code compiled last, for any program: a program made again from the same text (or another of the same
// operations) takes it as it is. Bounded: the oldest is let go (kept while a program uses it).
constexpr size_t kRecentCode = 64;
std::mutex g_recentLock;
std::deque<std::shared_ptr<ShaderCompiledCode>> g_recent;
} // namespace

const ShaderMachineCode::Variant* ShaderMachineCode::Find(const std::vector<JitNode>& nodes, const std::vector<JitOutput>& outputs,
                                                          bool quads, bool wait, bool prepare) {
    const Variant* found = nullptr;
    {
        std::lock_guard<std::mutex> hold(lock);
        for (const Variant& v : variants)
            if (v.Same(nodes, outputs, quads)) found = &v;
        if (!found) {
            if (variants.size() >= kMaxVariants) return nullptr;
            Variant& v = variants.emplace_back();
            v.nodes = nodes;
            v.outputs = outputs;
            v.quads = quads;
            found = &v;
            if (!g_ready) return found;
            std::lock_guard<std::mutex> recent(g_recentLock);
            for (const std::shared_ptr<ShaderCompiledCode>& c : g_recent)
                if (c->quads == quads && c->nodes.size() == nodes.size() && c->outputs.size() == outputs.size() &&
                    std::memcmp(c->nodes.data(), nodes.data(), nodes.size() * sizeof(JitNode)) == 0 &&
                    (outputs.empty() || std::memcmp(c->outputs.data(), outputs.data(), outputs.size() * sizeof(JitOutput)) == 0)) {
                    v.code = c;
                    break;
                }
            if (!v.code) {
                auto code = std::make_shared<ShaderCompiledCode>();
                code->nodes = nodes;
                code->outputs = outputs;
                code->quads = quads;
                code->prepared = prepare;
                v.code = code;
                g_recent.push_back(code);
                if (g_recent.size() > kRecentCode) g_recent.pop_front();
                Maker().Add(std::move(code), !prepare);
            }
        }
        if (prepare && found->code && found->code->state.load() == ShaderCompiledCode::kMaking) found->code->prepared = true;
    }
    if (wait && found->code) Maker().Wait(*found->code, 60.0);
    return found;
}

int ShaderTrial::Choose(const uint32_t* cost, int n) {
    uint32_t ways[2][kBatches / 2];
    int counts[2] = {0, 0};
    for (int k = 0; k < std::min(n, kBatches); k++)
        if (cost[k]) ways[k & 1][counts[k & 1]++] = cost[k];
    if (n < kBatches) {
        // Early only where every batch of one way took more than three times the other's slowest. The code's first
        // batch is left out of its slowest: the first run of new code finds its instructions and tables out of the
        // caches and takes three or four times its later ones.
        if (n < kEarly || counts[0] < kEarly / 2 || counts[1] < kEarly / 2) return 0;
        uint32_t least[2], most[2];
        for (int w = 0; w < 2; w++) {
            least[w] = *std::min_element(ways[w], ways[w] + counts[w]);
            most[w] = *std::max_element(ways[w] + (w == 0 && cost[0]), ways[w] + counts[w]);
        }
        if (least[1] / 3 > most[0]) return 1;
        if (least[0] / 3 > most[1]) return 2;
        return 0;
    }
    // A way whose batches are not in yet (other threads time them) loses nothing.
    if (!counts[0] || !counts[1]) return counts[1] ? 2 : 1;
    uint32_t middle[2];
    for (int w = 0; w < 2; w++) {
        std::sort(ways[w], ways[w] + counts[w]);
        middle[w] = ways[w][(counts[w] - 1) / 2];
    }
    return middle[0] <= middle[1] ? 1 : 2;
}

void ShaderMachineCode::DrawnStepwise() {
    if (stepwiseDraws.fetch_add(1, std::memory_order_relaxed) + 1 < kStepwiseDraws) return;
    std::lock_guard<std::mutex> hold(lock);
    if (!stepwise.load(std::memory_order_relaxed)) return;
    for (Variant& v : variants) {
        v.trial.Reopen();
        v.narrowTrial.Reopen();
    }
    stepwiseDraws.store(0, std::memory_order_relaxed);
    stepwise.store(false, std::memory_order_release);
}

void ShaderMachineCode::Chosen(ShaderTrial& trial, int choice, int lanes) {
    trial.choice.store(choice, std::memory_order_release);
    if (choice == 2 && lanes >= ShaderTrial::kNarrow) stepwise = true;
}

ShaderMachineCode& ShaderMachineCode::Rounds() {
    std::lock_guard<std::mutex> hold(lock);
    if (!rounds) rounds = std::make_unique<ShaderMachineCode>();
    return *rounds;
}

namespace {
// The longest the first draw of a program compiled at load waits for its code: past it, its batches run step by
// step until the code is made.
std::atomic<double> g_firstDrawWait{5.0};
} // namespace

const ShaderRunPieces* ShaderMachineCode::Variant::Await() const {
    if (!code || !code->prepared.load(std::memory_order_relaxed) ||
        code->state.load(std::memory_order_acquire) != ShaderCompiledCode::kMaking)
        return Pieces();
    // Every thread drawing a part of the first frame waits, until the same moment at the latest.
    const int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
    int64_t until = waitUntil.load(std::memory_order_relaxed);
    if (!until) {
        const int64_t mine = now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                       std::chrono::duration<double>(g_firstDrawWait.load())).count();
        if (waitUntil.compare_exchange_strong(until, mine)) {
            until = mine;
            g_waited.fetch_add(1, std::memory_order_relaxed);
        }
    }
    if (now < until) Maker().Wait(*code, (double)(until - now) * std::chrono::steady_clock::period::num / std::chrono::steady_clock::period::den);
    return Pieces();
}

int ShaderCodeMakers() { return g_done.load(std::memory_order_acquire) && g_ready ? Maker().Threads() : 0; }
uint64_t ShaderCodeWaits() { return g_waited.load(); }
void SetShaderCodeMakingFails(bool fail) { g_failMaking = fail; }
void SetShaderFirstDrawWait(double seconds) { g_firstDrawWait = seconds; }
int ShaderCodeBeingMade() { return g_making.load(); }
void ForgetShaderCode() {
    std::lock_guard<std::mutex> recent(g_recentLock);
    g_recent.clear();
}

} // namespace rdev
