// Values of texels alone shared between neighbouring pixels (see JitShare in Render_ShaderJit.h).
#include "os/Render_ShaderJit.h"
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>

namespace rdev {

namespace {
// The most leaves a shared value's tree may read (counted with repeats): a larger one is shared through its parts.
constexpr size_t kShareMostLeaves = 1024;
// The most texels a member may lie from its class's first member.
constexpr int kShareMostShift = 16;

using ShareStart = JitShareStart;

// Keys of a few words numbered 0, 1, 2 ... as first met, in one table of open addressing: a walk over a list of
// many nodes makes no allocation a node (a map of vectors made two a node, most of a large list's walk).
class KeyNumbers {
public:
    using Key = std::array<uint32_t, 9>;
    explicit KeyNumbers(size_t most) {
        size_t slots = 16;
        while (slots < 2 * most) slots *= 2;
        m_slots.assign(slots, -1);
        m_keys.reserve(most);
    }
    // The number of key; *fresh where it is a new one.
    int Number(const Key& key, bool* fresh) {
        uint64_t h = 0x9E3779B97F4A7C15ull;
        for (const uint32_t w : key) h = (h ^ w) * 0xFF51AFD7ED558CCDull;
        const size_t mask = m_slots.size() - 1;
        for (size_t at = (size_t)(h >> 32) & mask;; at = (at + 1) & mask) {
            const int k = m_slots[at];
            if (k >= 0 && m_keys[(size_t)k] == key) {
                *fresh = false;
                return k;
            }
            if (k < 0) {
                *fresh = true;
                m_slots[at] = (int)m_keys.size();
                m_keys.push_back(key);
                return m_slots[at];
            }
        }
    }

private:
    std::vector<int> m_slots;
    std::vector<Key> m_keys;
};

// A node's leaves, as its class's walk laid them out.
struct ShareLeaves {
    const ShareStart* at = nullptr;
    size_t size = 0;
    const ShareStart& operator[](size_t j) const { return at[j]; }
};

// The walk over the list: each node's class (nodes of one class are the same operations on shared values of the
// same bits and on samples of rows of the same bits, their columns stepping alike; -1: a node that is not a value of
// texels alone) and the leaves its tree reads (samples and shared values), in the order the tree reads them, each
// node's end to end in one block.
struct ShareClasses {
    std::vector<int> of;
    int count = 0;

    ShareClasses(const std::vector<JitNode>& list, const float* block) : of(list.size(), -1), m_from(list.size(), 0), m_size(list.size(), 0) {
        auto bits = [&](uint32_t k) {
            uint32_t x;
            std::memcpy(&x, &block[k], sizeof x);
            return x;
        };
        KeyNumbers seen(list.size());
        for (size_t n = 0; n < list.size(); n++) {
            const JitNode& N = list[n];
            // Its operations, then how many words follow, then those.
            KeyNumbers::Key key = {N.kind, N.op, N.imm, N.flags, 0, 0, 0, 0, 0};
            m_from[n] = (uint32_t)m_leaves.size();
            if (N.kind == JN_SHARED) {
                key[4] = 1, key[5] = bits(N.a);
                m_leaves.push_back({N.a, JitShare::kNoStep, 0});
            } else if (N.kind == JN_SAMPLE) {
                // The column stepping along the row (an interpolated value), the row every lane shares.
                const JitNode &U = list[N.a], &V = list[N.b];
                if (U.kind != JN_AFFINE || V.kind != JN_SHARED || (N.flags & kJitSharedU)) continue;
                key[4] = 2, key[5] = bits(U.b), key[6] = bits(V.a);
                m_leaves.push_back({U.a, U.b, V.a});
            } else if (N.kind == JN_OP || N.kind == JN_CHANNEL) {
                uint32_t reads[4];
                const int k = JitOperands(N, reads);
                bool texels = true;
                size_t leaves = 0;
                for (int j = 0; j < k && texels; j++) {
                    texels = reads[j] < n && of[reads[j]] >= 0;
                    if (texels) leaves += m_size[reads[j]];
                }
                if (!texels || leaves > kShareMostLeaves) continue;
                key[4] = (uint32_t)k;
                size_t to = m_leaves.size();
                m_leaves.resize(to + leaves);
                for (int j = 0; j < k; j++) {
                    key[5 + j] = (uint32_t)of[reads[j]];
                    std::copy_n(m_leaves.data() + m_from[reads[j]], m_size[reads[j]], m_leaves.data() + to);
                    to += m_size[reads[j]];
                }
            } else {
                continue;
            }
            m_size[n] = (uint32_t)(m_leaves.size() - m_from[n]);
            bool fresh = false;
            of[n] = seen.Number(key, &fresh);
            if (fresh) count++;
        }
    }
    ShareLeaves Leaves(size_t n) const { return {m_leaves.data() + m_from[n], m_size[n]}; }

private:
    std::vector<ShareStart> m_leaves;
    std::vector<uint32_t> m_from, m_size;
};

// The lowest bit a finite float holds, as a power of two (a zero: none, 1000); false for an infinity or NaN.
bool LowestBit(float x, int* low) {
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    const int exponent = (int)((bits >> 23) & 0xFF);
    if (exponent == 0xFF) return false;
    const uint32_t mantissa = bits & 0x7FFFFF;
    if (exponent == 0 && mantissa == 0) {
        *low = 1000;
        return true;
    }
    // A normal number is (2^23 + mantissa) * 2^(exponent - 150), a subnormal mantissa * 2^-149.
    const uint32_t whole = exponent ? (mantissa | 0x800000u) : mantissa;
    *low = (exponent ? exponent - 150 : -149) + __builtin_ctz(whole);
    return true;
}

// The whole number of steps from one start to another (false where it is not one, or too far).
bool StepsBetween(double from, double to, double step, int* d) {
    const double diff = to - from;
    if (step == 0.0) {
        *d = 0;
        return diff == 0.0;
    }
    const double q = diff / step;
    if (!(std::fabs(q) <= kShareMostShift) || q != std::floor(q) || (double)(int)q * step != diff) return false;
    *d = (int)q;
    return true;
}

// The shift of a member from its class's first (false where its samples are not all shifted by one whole number
// of texels along rows of the same bits, or its shared values differ).
bool ShiftOf(ShareLeaves member, ShareLeaves first, const float* block, int* d) {
    if (member.size != first.size) return false;
    auto same = [&](uint32_t x, uint32_t y) { return std::memcmp(&block[x], &block[y], sizeof(float)) == 0; };
    bool found = false;
    *d = 0;
    for (size_t j = 0; j < member.size; j++) {
        const ShareStart &m = member[j], &f = first[j];
        if ((m.step == JitShare::kNoStep) != (f.step == JitShare::kNoStep)) return false;
        if (m.step == JitShare::kNoStep) {
            if (!same(m.start, f.start)) return false;
            continue;
        }
        int dj = 0;
        if (!same(m.step, f.step) || !same(m.row, f.row) || !StepsBetween(block[f.start], block[m.start], block[m.step], &dj))
            return false;
        if (found && dj != *d) return false;
        *d = dj, found = true;
    }
    return found;
}

// The proof of a member's shift, in the share's tables (each pair once over all members): for each sample leaf the
// pair of its start and its class's first's (a column pair of the member's), and every row, step and shared value
// of the member that is not the very block value its first reads, with the first's (a pair of values of the same
// bits).
struct SharePairs {
    JitShare* share;
    std::map<std::array<uint32_t, 3>, uint32_t> columns;
    std::map<std::array<uint32_t, 2>, bool> alike;
    void Same(uint32_t a, uint32_t b) {
        if (a != b && alike.emplace(std::array<uint32_t, 2>{std::min(a, b), std::max(a, b)}, true).second)
            share->alike.push_back({a, b});
    }
    void Add(ShareLeaves member, ShareLeaves first, JitShare::Member* m) {
        for (size_t j = 0; j < member.size && j < first.size; j++) {
            const ShareStart &a = member[j], &b = first[j];
            if (a.step == JitShare::kNoStep) {
                Same(a.start, b.start);
                continue;
            }
            Same(a.step, b.step);
            Same(a.row, b.row);
            const std::array<uint32_t, 3> key = {a.start, b.start, b.step};
            auto at = columns.emplace(key, (uint32_t)share->columns.size());
            if (at.second) share->columns.push_back({a.start, b.start, b.step});
            if (std::find(m->columns.begin(), m->columns.end(), at.first->second) == m->columns.end())
                m->columns.push_back(at.first->second);
        }
    }
};

// The members read by the rest of the list (the roots: needed by an output, or by a needed node that is not one),
// where every class with a root has two at least: the roots of a class with fewer are made not valid (worked out
// where they are read), all at once, and the roots found again, until none is. Each round's roots are those of
// the round before but the ones given up, with those the given up ones' operands lead to (the nodes needed only
// grow as fewer are valid), so each node is walked once.
std::vector<bool> Roots(const std::vector<JitNode>& list, const std::vector<JitOutput>& outs, const ShareClasses& classes,
                        std::vector<bool>* valid) {
    const size_t count = list.size();
    std::vector<bool> root(count, false), needed(count, false);
    std::vector<int> roots(classes.count, 0);
    std::vector<uint32_t> current, pending, gone;
    auto need = [&](uint32_t from) {
        pending.push_back(from);
        while (!pending.empty()) {
            const uint32_t n = pending.back();
            pending.pop_back();
            if (n >= count || needed[n]) continue;
            needed[n] = true;
            if ((*valid)[n]) {
                root[n] = true;
                roots[classes.of[n]]++;
                current.push_back(n);
                continue;
            }
            uint32_t reads[4];
            const int k = JitOperands(list[n], reads);
            for (int j = 0; j < k; j++) pending.push_back(reads[j]);
        }
    };
    for (const JitOutput& o : outs) need(o.node);
    for (;;) {
        gone.clear();
        size_t kept = 0;
        for (const uint32_t n : current) {
            if (roots[classes.of[n]] < 2) gone.push_back(n);
            else current[kept++] = n;
        }
        if (gone.empty()) return root;
        current.resize(kept);
        for (const uint32_t n : gone) (*valid)[n] = false, root[n] = false, roots[classes.of[n]]--;
        for (const uint32_t n : gone) {
            uint32_t reads[4];
            const int k = JitOperands(list[n], reads);
            for (int j = 0; j < k; j++) need(reads[j]);
        }
    }
}

// The nodes node n's value is worked out from (itself too), marked in tree.
void TreeOf(const std::vector<JitNode>& list, uint32_t n, std::vector<bool>* tree) {
    std::vector<uint32_t> todo = {n};
    while (!todo.empty()) {
        const uint32_t x = todo.back();
        todo.pop_back();
        if ((*tree)[x]) continue;
        (*tree)[x] = true;
        uint32_t reads[4];
        const int k = JitOperands(list[x], reads);
        for (int j = 0; j < k; j++) todo.push_back(reads[j]);
    }
}

// The list with a node the same as an earlier one taken as that one, and a multiply-add whose product is a
// value of texels alone (its sum by another value: a neighbour's edge strength less the centre's) taken as
// that product and a sum, the product a node that may be shared: the multiply-add rounds its product before
// the sum, so the two give the same bits.
std::vector<JitNode> Merged(const std::vector<JitNode>& nodes, std::vector<JitOutput>* outputs) {
    std::vector<JitNode> list;
    list.reserve(nodes.size());
    std::vector<uint32_t> at(nodes.size());
    // Of each node of the list: 2 a value of texels alone that reads a sample, 1 a shared value, 0 other.
    std::vector<uint8_t> texels;
    texels.reserve(nodes.size());
    KeyNumbers seen(nodes.size() * 2);
    auto add = [&](const JitNode& N) {
        bool fresh = false;
        const uint32_t m =
            (uint32_t)seen.Number({N.kind, N.op, N.imm, N.flags, N.a, N.b, N.c, N.d, 0}, &fresh);
        if (!fresh) return m;
        uint8_t t = N.kind == JN_SHARED ? 1 : 0;
        if (N.kind == JN_SAMPLE && N.a < list.size() && N.b < list.size())
            t = list[N.a].kind == JN_AFFINE && list[N.b].kind == JN_SHARED && !(N.flags & kJitSharedU) ? 2
                                                                                                       : 0;
        if (N.kind == JN_OP || N.kind == JN_CHANNEL) {
            uint32_t reads[4];
            const int k = JitOperands(N, reads);
            t = 1;
            for (int j = 0; j < k && t; j++)
                t = reads[j] < list.size() && texels[reads[j]] ? std::max(t, texels[reads[j]]) : 0;
        }
        list.push_back(N);
        texels.push_back(t);
        return m;
    };
    for (size_t n = 0; n < nodes.size(); n++) {
        JitNode N = nodes[n];
        uint32_t* fields[4] = {&N.a, &N.b, &N.c, &N.d};
        uint32_t reads[4];
        const int k = JitOperands(N, reads);
        bool inside = true;
        for (int j = 0; j < k; j++) {
            inside = inside && reads[j] < n;
            *fields[j] = reads[j] < n ? at[reads[j]] : reads[j];
        }
        if (inside && N.kind == JN_OP && N.op == SHOP_MAD && texels[N.a] && texels[N.b] &&
            std::max(texels[N.a], texels[N.b]) == 2) {
            JitNode product{JN_OP, SHOP_MUL, 0, 0, N.a, N.b, 0, 0};
            N = JitNode{JN_OP, SHOP_ADD, N.imm, N.flags, add(product), N.c, 0, 0};
        }
        at[n] = add(N);
    }
    for (JitOutput& o : *outputs)
        if (o.node < nodes.size()) o.node = at[o.node];
    return list;
}
// The window's shared values read only as the row of unfiltered samples of one stage (into W->rows).
void RowsOf(JitShare::Window* W) {
    const std::vector<JitNode>& nodes = W->nodes;
    std::vector<int> stage(W->block.size(), -1); // -2: read otherwise
    auto otherwise = [&](uint32_t k) {
        if (k < stage.size()) stage[k] = -2;
    };
    for (const JitOutput& o : W->outputs)
        if (nodes[o.node].kind == JN_SHARED) otherwise(nodes[o.node].a);
    for (size_t n = 0; n < nodes.size(); n++) {
        const JitNode& N = nodes[n];
        if (N.kind == JN_AFFINE) otherwise(N.a), otherwise(N.b);
        uint32_t reads[4];
        const int k = JitOperands(N, reads);
        for (int j = 0; j < k; j++) {
            const JitNode& R = nodes[reads[j]];
            if (R.kind != JN_SHARED || R.a >= stage.size()) continue;
            const bool row = N.kind == JN_SAMPLE && j == 1 && reads[0] != reads[1] && !(N.flags & kJitLinear);
            int& at = stage[R.a];
            if (!row) at = -2;
            else if (at == -1) at = N.imm & 7;
            else if (at != (int)(N.imm & 7)) at = -2;
        }
    }
    for (uint32_t k = 0; k < stage.size(); k++)
        if (stage[k] >= 0 && W->block[k].step == JitShare::kNoStep) W->rows.push_back({k, (uint8_t)stage[k]});
}
} // namespace

bool ShareShiftedValues(const std::vector<JitNode>& nodes, const std::vector<JitOutput>& outputs, const float* block,
                        uint32_t inputs, JitShare* out) {
    static std::atomic<uint64_t> serials{0};
    *out = JitShare{};
    out->serial = ++serials;
    // A class's members are shifted by the samples they read, which step along a shared row: a list with fewer than
    // two such samples (one texel read, or a turned sprite's, stepping down the texture too) has nothing to share,
    // told before the walk over the list, which a batch whose tape is new pays for (the first frame of a program).
    int stepping = 0;
    for (const JitNode& N : nodes)
        if (N.kind == JN_SAMPLE && !(N.flags & kJitSharedU) && N.a < nodes.size() && N.b < nodes.size() &&
            nodes[N.a].kind == JN_AFFINE && nodes[N.b].kind == JN_SHARED && ++stepping == 2)
            break;
    if (stepping < 2) return false;
    std::vector<JitOutput> outs = outputs;
    const std::vector<JitNode> list = Merged(nodes, &outs);
    const size_t count = list.size();
    const ShareClasses classes(list, block);
    // Each class's first member, and whether a node is a member shifted from it by whole texels (valid).
    std::vector<int> firstOf(classes.count, -1), shift(count, 0);
    std::vector<bool> valid(count, false);
    for (size_t n = 0; n < count; n++) {
        const int k = classes.of[n];
        if (k < 0 || !classes.Leaves(n).size || list[n].kind == JN_SAMPLE || list[n].kind == JN_CHANNEL) continue;
        if (firstOf[k] < 0) firstOf[k] = (int)n;
        valid[n] = ShiftOf(classes.Leaves(n), classes.Leaves((size_t)firstOf[k]), block, &shift[n]);
    }
    // The members read by the rest of the list (roots): worked out once over a window, read at their shifts. A class
    // with fewer than two such members is worked out where it is read, and the roots found again.
    const std::vector<bool> root = Roots(list, outs, classes, &valid);
    // The classes read, grouped: a class whose first member lies in the tree of another's is worked out with it.
    std::vector<int> used;
    for (size_t n = 0; n < count; n++)
        if (root[n] && std::find(used.begin(), used.end(), classes.of[n]) == used.end()) used.push_back(classes.of[n]);
    if (used.empty()) return false;
    std::vector<std::vector<bool>> trees(used.size(), std::vector<bool>(count, false));
    std::vector<size_t> size(used.size(), 0);
    for (size_t k = 0; k < used.size(); k++) {
        TreeOf(list, (uint32_t)firstOf[used[k]], &trees[k]);
        size[k] = (size_t)std::count(trees[k].begin(), trees[k].end(), true);
    }
    std::vector<size_t> order(used.size());
    for (size_t k = 0; k < order.size(); k++) order[k] = k;
    std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) { return size[x] > size[y]; });
    std::vector<int> groupOf(classes.count, -1), outputOf(classes.count, -1);
    std::vector<size_t> groupTree;
    for (size_t k : order) {
        const int c = used[k];
        for (size_t g = 0; g < groupTree.size() && groupOf[c] < 0; g++)
            if (trees[groupTree[g]][(size_t)firstOf[c]]) groupOf[c] = (int)g;
        if (groupOf[c] < 0) {
            groupOf[c] = (int)groupTree.size();
            groupTree.push_back(k);
            out->windows.emplace_back();
        }
        JitShare::Window& W = out->windows[(size_t)groupOf[c]];
        outputOf[c] = (int)W.outputs.size();
        W.outputs.push_back({(uint32_t)firstOf[c], (uint32_t)W.outputs.size()});
    }
    // Each group's list: its tree's nodes, its shared values numbered its own way (a start shifted by the margin).
    for (size_t g = 0; g < groupTree.size(); g++) {
        JitShare::Window& W = out->windows[g];
        std::vector<uint32_t> local(count, 0);
        std::map<std::pair<uint32_t, uint32_t>, uint32_t> blockAt;
        auto value = [&](uint32_t k, uint32_t step) {
            auto at = blockAt.emplace(std::make_pair(k, step), (uint32_t)W.block.size());
            if (at.second) W.block.push_back({k, step});
            return at.first->second;
        };
        // Laid out operands first from each output on, so that the groups of every row are the same list.
        std::vector<bool> done(count, false);
        std::function<void(uint32_t)> emit = [&](uint32_t n) {
            if (done[n]) return;
            done[n] = true;
            JitNode N = list[n];
            uint32_t* fields[4] = {&N.a, &N.b, &N.c, &N.d};
            uint32_t reads[4];
            const int k = JitOperands(N, reads);
            for (int j = 0; j < k; j++) emit(reads[j]);
            if (N.kind == JN_SHARED) N.a = value(N.a, JitShare::kNoStep);
            else if (N.kind == JN_AFFINE) N.a = value(N.a, N.b), N.b = value(N.b, JitShare::kNoStep);
            for (int j = 0; j < k; j++) *fields[j] = local[reads[j]];
            local[n] = (uint32_t)W.nodes.size();
            W.nodes.push_back(N);
        };
        for (JitOutput& o : W.outputs) emit(o.node);
        for (JitOutput& o : W.outputs) o.node = local[o.node];
        RowsOf(&W);
    }
    // The list left: each root read from an input buffer of its own.
    std::vector<bool> needed(count, false);
    for (const JitOutput& o : outs)
        if (o.node < count) needed[o.node] = true;
    for (size_t n = count; n-- > 0;) {
        if (!needed[n] || root[n]) continue;
        uint32_t reads[4];
        const int k = JitOperands(list[n], reads);
        for (int j = 0; j < k; j++) needed[reads[j]] = true;
    }
    std::vector<uint32_t> at(count, 0);
    SharePairs pairs{out, {}, {}};
    out->inputs = inputs;
    for (size_t n = 0; n < count; n++) {
        if (!needed[n]) continue;
        JitNode N = list[n];
        if (root[n]) {
            const int c = classes.of[n];
            JitShare::Member m;
            m.window = (uint32_t)groupOf[c], m.output = (uint32_t)outputOf[c];
            pairs.Add(classes.Leaves(n), classes.Leaves((size_t)firstOf[c]), &m);
            out->margin = std::max(out->margin, (uint32_t)std::abs(shift[n]));
            N = JitNode{};
            N.kind = JN_INPUT;
            N.a = inputs + (uint32_t)out->members.size();
            out->members.push_back(std::move(m));
        } else {
            uint32_t* fields[4] = {&N.a, &N.b, &N.c, &N.d};
            uint32_t reads[4];
            const int k = JitOperands(N, reads);
            for (int j = 0; j < k; j++) *fields[j] = at[reads[j]];
        }
        at[n] = (uint32_t)out->nodes.size();
        out->nodes.push_back(N);
    }
    for (const JitOutput& o : outs) out->outputs.push_back({at[o.node], o.buffer});
    out->margin = (out->margin + 7) & ~7u;
    // The places whose exactness the shifts rest on, each once.
    for (const JitShare::Columns& c : out->columns) {
        out->places.push_back(c.start), out->places.push_back(c.from);
        out->steps.push_back(c.step);
    }
    for (std::vector<uint32_t>* v : {&out->places, &out->steps}) {
        std::sort(v->begin(), v->end());
        v->erase(v->begin() + (std::unique(v->begin(), v->end()) - v->begin()), v->end());
    }
    return true;
}

bool JitShareShifts(const JitShare& share, const float* block, int lanes, std::vector<int>* shifts, JitShareProof* proof) {
    shifts->clear();
    for (const auto& [a, b] : share.alike)
        if (std::memcmp(&block[a], &block[b], sizeof(float)) != 0) return false;
    // The places and steps as the proof kept found them: its shifts hold.
    const size_t keys = share.places.size() + share.steps.size();
    auto bitsAt = [&](size_t j) {
        const uint32_t k = j < share.places.size() ? share.places[j] : share.steps[j - share.places.size()];
        uint32_t x;
        std::memcpy(&x, &block[k], sizeof x);
        return x;
    };
    if (proof && proof->serial == share.serial && share.serial && proof->lanes == lanes && proof->bits.size() == keys) {
        size_t j = 0;
        while (j < keys && proof->bits[j] == bitsAt(j)) j++;
        if (j == keys) {
            *shifts = proof->shifts;
            return true;
        }
    }
    // Every place a sample reads exact: the starts, steps and the places they reach all whole multiples of the lowest
    // bit any of them holds, and short of 2^24 of it.
    int low = 1000;
    double largest = 0.0, steps = 0.0;
    for (const std::vector<uint32_t>* v : {&share.places, &share.steps})
        for (const uint32_t k : *v) {
            int a = 0;
            if (!LowestBit(block[k], &a)) return false;
            low = std::min(low, a);
            double& most = v == &share.places ? largest : steps;
            most = std::max(most, std::fabs((double)block[k]));
        }
    const double reach = largest + steps * (double)(lanes + 2 * (int)share.margin + 16);
    if (low < 1000 && !(reach < std::ldexp(1.0, 24 + low))) return false;
    // Each column pair's whole steps once, then each member's: the same over all its pairs.
    shifts->resize(share.columns.size() + share.members.size());
    int* whole = shifts->data() + share.members.size();
    for (size_t k = 0; k < share.columns.size(); k++) {
        const JitShare::Columns& c = share.columns[k];
        if (!StepsBetween(block[c.from], block[c.start], block[c.step], &whole[k])) return false;
    }
    for (size_t k = 0; k < share.members.size(); k++) {
        const std::vector<uint32_t>& columns = share.members[k].columns;
        const int d = whole[columns[0]];
        for (const uint32_t c : columns)
            if (whole[c] != d) return false;
        if (std::abs(d) > (int)share.margin) return false;
        (*shifts)[k] = d;
    }
    shifts->resize(share.members.size());
    if (proof) {
        proof->serial = share.serial, proof->lanes = lanes;
        proof->bits.resize(keys);
        for (size_t j = 0; j < keys; j++) proof->bits[j] = bitsAt(j);
        proof->shifts = *shifts;
    }
    return true;
}

} // namespace rdev
