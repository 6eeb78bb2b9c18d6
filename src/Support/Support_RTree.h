// A two-dimensional R-tree over inclusive integer rectangles whose leaves carry one pointer each: at most 6 and at
// least 2 branches a node, quadratic split, nodes taken from a pool of zero-filled chunks. Areas are computed in
// single precision without +1, so a one-pixel-wide rectangle has area 0.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

// Index 0 and 1 are the two axes. Corners are stored as given, so callers must pass min no greater
// than max.
struct RTreeRect {
    int32_t min[2];
    int32_t max[2];
};

// Shared edges count as overlap: spans 0 to 10 and 10 to 20 meet at 10.
inline bool RTreeRect_Overlap(const RTreeRect& a, const RTreeRect& b) {
    return a.min[0] <= b.max[0] && b.min[0] <= a.max[0] && a.min[1] <= b.max[1] && b.min[1] <= a.max[1];
}
// The smallest rectangle that covers both.
inline RTreeRect RTreeRect_Combine(const RTreeRect& a, const RTreeRect& b) {
    RTreeRect r;
    for (int d = 0; d < 2; ++d) {
        r.min[d] = a.min[d] < b.min[d] ? a.min[d] : b.min[d];
        r.max[d] = a.max[d] > b.max[d] ? a.max[d] : b.max[d];
    }
    return r;
}
// The corners are converted before the subtraction, so distant int32 corners cannot overflow.
// (0,0)-(10,5) gives 50, while (3,0)-(3,9) gives 0.
inline float RTreeRect_Area(const RTreeRect& r) {
    return ((float)r.max[0] - (float)r.min[0]) * ((float)r.max[1] - (float)r.min[1]);
}

// Leaves have level 0 and each parent is one level above its children, so all leaves lie at the
// same depth; insertion and removal both keep this. Nodes live in raw zeroed memory and run no
// constructors or destructors, so T must be a plain type such as a pointer.
template <typename T>
class RTree {
public:
    // The minimum holds for nodes below the root; the root may hold fewer, down to none in an
    // empty tree.
    static constexpr int kMax = 6, kMin = 2;
    struct Node;
    // Above level 0 child is used and data is T(); at level 0 data is used and child is null.
    struct Branch {
        RTreeRect rect;
        Node* child;
        T data;
    };
    // While a node is on the free list, the first bytes of branches[0] hold the link to the next
    // free node.
    struct Node {
        int32_t count;
        int32_t level;
        Branch branches[kMax];
    };
    // Returns false to stop the search.
    typedef bool (*Callback)(T data, void* context);

    // The root is an empty leaf from the start, so m_root is never null and the other methods need
    // no check for it.
    explicit RTree(int32_t nodesPerChunk = 1024) : m_perChunk(nodesPerChunk > 0 ? nodesPerChunk : 1) {
        NewChunk();
        m_root = AllocNode();
        m_root->level = 0;
    }
    // Every node lies inside a chunk, so freeing the chunks frees the whole tree without walking
    // it. What the data points to is left alone.
    virtual ~RTree() {
        for (Node* c : m_chunks) std::free(c);
    }
    // A copy would share the chunks and free them a second time.
    RTree(const RTree&) = delete;
    RTree& operator=(const RTree&) = delete;

    Node* Root() const { return m_root; }
    int32_t Height() const { return m_root->level; }

    void Insert(const int32_t mn[2], const int32_t mx[2], T data) {
        Branch b;
        b.rect = Rect(mn, mx);
        b.child = nullptr;
        b.data = data;
        InsertBranch(b, 0);
    }

    // The rectangle only guides the descent; the entry is recognised by its data. With retry, a
    // failed attempt is repeated with the cover of the whole tree, which overlaps every branch, so
    // an entry stored under another rectangle is still found. The empty root is ruled out first
    // because Cover reads branch 0.
    bool Remove(const int32_t mn[2], const int32_t mx[2], T data, bool retry) {
        if (RemoveUnder(Rect(mn, mx), data)) return true;
        if (!retry || m_root->count == 0) return false;
        return RemoveUnder(Cover(m_root), data);
    }

    // Returns how many entries were passed to the callback, including the one that stopped the
    // search. The callback must not insert or remove, as nodes are read in place.
    int32_t Search(const int32_t mn[2], const int32_t mx[2], Callback cb, void* ctx) const {
        int32_t found = 0;
        SearchNode(m_root, Rect(mn, mx), cb, ctx, &found);
        return found;
    }

    // Walks every branch for which meets(rectangle) holds, depth first in branch order, and calls visit(data) at
    // the leaves; meets must hold for a node's cover whenever it holds for anything under it. A visit that
    // returns false stops the walk; the result is false then.
    template <class Meets, class Visit> bool Walk(Meets meets, Visit visit) const { return WalkNode(m_root, meets, visit); }

    // The node must hold at least one branch.
    static RTreeRect Cover(const Node* n) {
        RTreeRect r = n->branches[0].rect;
        for (int i = 1; i < n->count; ++i) r = RTreeRect_Combine(r, n->branches[i].rect);
        return r;
    }

private:
    int32_t m_perChunk;
    std::vector<Node*> m_chunks;
    // Nodes already handed out from the last chunk; earlier chunks are used up.
    int32_t m_used = 0;
    Node* m_free = nullptr;
    Node* m_root = nullptr;

    static RTreeRect Rect(const int32_t mn[2], const int32_t mx[2]) { return RTreeRect{{mn[0], mn[1]}, {mx[0], mx[1]}}; }

    void NewChunk() {
        Node* c = static_cast<Node*>(std::calloc((size_t)m_perChunk, sizeof(Node)));
        if (!c) throw std::bad_alloc();
        // Only the list of chunk pointers can move when it grows; the nodes keep their addresses,
        // so child pointers stay valid.
        m_chunks.push_back(c);
        m_used = 0;
    }
    // Released nodes are reused before the chunk is touched. A reused node still has old branch
    // contents, hidden by count 0. Level -1 is a placeholder that the caller must replace.
    Node* AllocNode() {
        Node* n;
        if (m_free) {
            n = m_free;
            std::memcpy(&m_free, &n->branches[0], sizeof m_free);
        } else {
            if (m_used >= m_perChunk) NewChunk();
            n = &m_chunks.back()[m_used++];
        }
        n->count = 0;
        n->level = -1;
        return n;
    }
    // Overwrites the start of branch 0, so anything still needed from the node must be read before
    // this.
    void FreeNode(Node* n) {
        std::memcpy(&n->branches[0], &m_free, sizeof m_free);
        m_free = n;
    }

    // The last branch fills the gap, so the order changes and index i then names another branch.
    // Callers stop their loop right after it.
    static void RemoveBranch(Node* n, int i) {
        n->branches[i] = n->branches[n->count - 1];
        --n->count;
    }

    // Adds a branch to a node; when the node is full it is split and the new node returned in *split.
    bool AddBranch(const Branch& b, Node* n, Node** split) {
        if (n->count < kMax) {
            n->branches[n->count++] = b;
            return false;
        }
        SplitNode(n, b, split);
        return true;
    }

    // Takes the branch whose area grows least, then the smaller one, then the earlier. For
    // (4,4)-(6,6), a branch (0,0)-(5,5) would grow from 25 to 36 and (0,0)-(10,10) not at all, so
    // the second is chosen.
    int ChooseBranch(const RTreeRect& r, const Node* n) const {
        int best = 0;
        float bestGrowth = -1, bestArea = 0;
        bool first = true;
        for (int i = 0; i < n->count; ++i) {
            float area = RTreeRect_Area(n->branches[i].rect);
            float growth = RTreeRect_Area(RTreeRect_Combine(r, n->branches[i].rect)) - area;
            if (first || growth < bestGrowth || (growth == bestGrowth && area < bestArea)) {
                best = i;
                bestGrowth = growth;
                bestArea = area;
                first = false;
            }
        }
        return best;
    }

    // Inserts below n; true when n was split (the new node in *split).
    bool InsertRec(const Branch& b, Node* n, Node** split, int level) {
        // The level is where the branch must land: 0 for data, higher when a subtree is put back
        // after a removal.
        if (n->level > level) {
            int i = ChooseBranch(b.rect, n);
            Node* other = nullptr;
            if (!InsertRec(b, n->branches[i].child, &other, level)) {
                n->branches[i].rect = RTreeRect_Combine(b.rect, n->branches[i].rect);
                return false;
            }
            // After a split the child has lost branches to the new node, so its rectangle is
            // computed afresh and not just widened.
            n->branches[i].rect = Cover(n->branches[i].child);
            Branch nb;
            nb.rect = Cover(other);
            nb.child = other;
            nb.data = T();
            return AddBranch(nb, n, split);
        }
        return AddBranch(b, n, split);
    }

    // The tree grows only here: when the root splits, a new root one level higher takes the two
    // halves as its branches.
    void InsertBranch(const Branch& b, int level) {
        Node* other = nullptr;
        if (InsertRec(b, m_root, &other, level)) {
            Node* root = AllocNode();
            root->level = m_root->level + 1;
            Branch b0, b1;
            b0.rect = Cover(m_root);
            b0.child = m_root;
            b0.data = T();
            b1.rect = Cover(other);
            b1.child = other;
            b1.data = T();
            root->branches[0] = b0;
            root->branches[1] = b1;
            root->count = 2;
            m_root = root;
        }
    }

    // Shares the six branches of a full node and the incoming one between that node and a new one
    // of the same level, each getting at least kMin. The caller must then refresh the rectangle of
    // n and link the new node.
    void SplitNode(Node* n, const Branch& incoming, Node** split) {
        constexpr int N = kMax + 1;
        Branch buf[N];
        // The branches are copied out first because n itself is refilled at the end.
        for (int i = 0; i < kMax; ++i) buf[i] = n->branches[i];
        buf[kMax] = incoming;
        RTreeRect all = buf[0].rect;
        for (int i = 1; i < N; ++i) all = RTreeRect_Combine(all, buf[i].rect);
        float allArea = RTreeRect_Area(all);
        int level = n->level;
        n->count = 0;

        float areas[N];
        for (int i = 0; i < N; ++i) areas[i] = RTreeRect_Area(buf[i].rect);
        int seed0 = 0, seed1 = 1;
        // A pair can waste less than nothing: two equal rectangles of area 100 give 100 - 100 -
        // 100 = -100. The start value therefore lies below zero by more than the total area.
        float worst = -allArea - 1;
        for (int a = 0; a < N - 1; ++a)
            for (int b = a + 1; b < N; ++b) {
                // The seeds are the pair that would waste most area in one node. (0,0)-(10,10) and
                // (20,0)-(30,10) have a cover of 300 and waste 100.
                float waste = RTreeRect_Area(RTreeRect_Combine(buf[a].rect, buf[b].rect)) - areas[a] - areas[b];
                if (waste > worst) {
                    worst = waste;
                    seed0 = a;
                    seed1 = b;
                }
            }
        int group[N];
        for (int& g : group) g = -1;
        RTreeRect cover[2];
        float coverArea[2] = {0, 0};
        int count[2] = {0, 0};
        int assigned = 0;
        auto assign = [&](int i, int g) {
            group[i] = g;
            // The first branch of a group sets its cover, as cover holds nothing usable before
            // that.
            cover[g] = count[g] == 0 ? buf[i].rect : RTreeRect_Combine(buf[i].rect, cover[g]);
            coverArea[g] = RTreeRect_Area(cover[g]);
            ++count[g];
            ++assigned;
        };
        assign(seed0, 0);
        assign(seed1, 1);
        // Stops once a group has five of the seven branches, so that the other can still reach its
        // minimum of two.
        while (assigned < N && count[0] < N - kMin && count[1] < N - kMin) {
            float biggest = -1;
            int chosen = -1, chosenGroup = 0;
            for (int i = 0; i < N; ++i) {
                if (group[i] >= 0) continue;
                float g0 = RTreeRect_Area(RTreeRect_Combine(buf[i].rect, cover[0])) - coverArea[0];
                float g1 = RTreeRect_Area(RTreeRect_Combine(buf[i].rect, cover[1])) - coverArea[1];
                // The difference tells how clearly a branch belongs to one group: growths of 5 and
                // 40 give 35 for group 0. The clearest case is assigned first, and the covers
                // change after each one.
                float diff = g1 - g0;
                int pref = 0;
                if (diff < 0) {
                    diff = -diff;
                    pref = 1;
                }
                if (diff > biggest) {
                    biggest = diff;
                    chosen = i;
                    chosenGroup = pref;
                } else if (diff == biggest && chosen >= 0 && count[pref] < count[chosenGroup]) {
                    // On equal differences, a branch bound for the group with fewer members takes
                    // precedence.
                    chosen = i;
                    chosenGroup = pref;
                }
            }
            if (chosen < 0) break;
            assign(chosen, chosenGroup);
        }
        if (assigned < N) {
            // The full group takes no more: with counts 5 and 1, the last branch goes to group 1,
            // giving 5 and 2.
            int g = count[0] >= N - kMin ? 1 : 0;
            for (int i = 0; i < N; ++i)
                if (group[i] < 0) assign(i, g);
        }
        Node* other = AllocNode();
        other->level = level;
        n->level = level;
        for (int i = 0; i < N; ++i) {
            Node* dst = group[i] == 0 ? n : other;
            dst->branches[dst->count++] = buf[i];
        }
        *split = other;
    }

    // Removes the first entry with this data and stops. Nodes left with too few branches are
    // detached into reinsert, and their contents are still to be put back by the caller.
    bool RemoveRec(const RTreeRect& r, T data, Node* n, std::vector<Node*>* reinsert) {
        if (n->level > 0) {
            for (int i = 0; i < n->count; ++i) {
                if (!RTreeRect_Overlap(r, n->branches[i].rect)) continue;
                Node* child = n->branches[i].child;
                // Sibling rectangles may overlap, so a miss under one branch does not end the
                // search.
                if (!RemoveRec(r, data, child, reinsert)) continue;
                if (child->count >= kMin) {
                    // The cover is computed again so that it shrinks when the removed entry lay at
                    // its edge.
                    n->branches[i].rect = Cover(child);
                } else {
                    reinsert->push_back(child);
                    RemoveBranch(n, i);
                }
                return true;
            }
            return false;
        }
        for (int i = 0; i < n->count; ++i)
            if (n->branches[i].data == data) {
                RemoveBranch(n, i);
                return true;
            }
        return false;
    }

    bool RemoveUnder(const RTreeRect& r, T data) {
        std::vector<Node*> reinsert;
        if (!RemoveRec(r, data, m_root, &reinsert)) return false;
        // Detached nodes were collected from the bottom up, so the reverse order puts back the
        // highest levels first.
        for (auto it = reinsert.rbegin(); it != reinsert.rend(); ++it) {
            Node* n = *it;
            // Each branch returns to a node of the level it came from, which keeps the leaves at
            // one depth. The node is freed only afterwards, because freeing overwrites branch 0
            // and lets an insertion reuse it.
            for (int i = 0; i < n->count; ++i) InsertBranch(n->branches[i], n->level);
            FreeNode(n);
        }
        // A root with a single child adds nothing, so the child takes its place and the tree gets
        // lower. The child is read before the old root is freed.
        while (m_root->count == 1 && m_root->level > 0) {
            Node* old = m_root;
            m_root = old->branches[0].child;
            FreeNode(old);
        }
        return true;
    }

    // Both functors are passed by reference, so state they keep carries through the whole
    // recursion. A false from visit ends every level above it.
    template <class Meets, class Visit> static bool WalkNode(const Node* n, Meets& meets, Visit& visit) {
        for (int i = 0; i < n->count; ++i) {
            if (!meets(n->branches[i].rect)) continue;
            if (n->level > 0 ? !WalkNode(n->branches[i].child, meets, visit) : !visit(n->branches[i].data)) return false;
        }
        return true;
    }

    bool SearchNode(const Node* n, const RTreeRect& r, Callback cb, void* ctx, int32_t* found) const {
        for (int i = 0; i < n->count; ++i) {
            if (!RTreeRect_Overlap(r, n->branches[i].rect)) continue;
            if (n->level > 0) {
                if (!SearchNode(n->branches[i].child, r, cb, ctx, found)) return false;
            } else {
                // Counted before the call, so the entry that stops the search is included.
                ++*found;
                if (!cb(n->branches[i].data, ctx)) return false;
            }
        }
        return true;
    }
};
