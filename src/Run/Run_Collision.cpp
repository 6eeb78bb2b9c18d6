// The collision pass. With the collision tree on, every instance whose object takes part in collisions stands in
// an R-tree under its bounding box; only the instances that changed since the last pass (the candidates) search
// the tree for partners. With it off, the list of object pairs that have collision events is walked and every
// instance of one object is tested against every instance of the other.
#include "Run/Run_Collision.h"
#include "Object/Object_Class.h"
#include "Object/Object_Main.h"
#include "Room/Room_Class.h"
#include <algorithm>
#include <cstddef>
#include <unordered_map>
#include <vector>

namespace {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
const size_t kCandidateOffset = offsetof(CInstance, collisionPassLink);
const size_t kDirtyOffset = offsetof(CInstance, dirtyBoxLink);
#pragma GCC diagnostic pop

// An intrusive list of instances through one of their links; its head is a link of its own.
struct LinkList {
    InstanceListLink head;
    size_t offset;
    explicit LinkList(size_t off) : offset(off) { head.Reset(); }
    InstanceListLink* LinkOf(CInstance* i) const { return reinterpret_cast<InstanceListLink*>(reinterpret_cast<char*>(i) + offset); }
    CInstance* InstanceOf(InstanceListLink* l) const { return reinterpret_cast<CInstance*>(reinterpret_cast<char*>(l) - offset); }
    bool Empty() const { return head.next == &head; }
    void Unlink(InstanceListLink* l) {
        if (l->owner != this) return;
        l->prev->next = l->next;
        l->next->prev = l->prev;
        l->Reset();
    }
    void PushFront(InstanceListLink* l) {
        if (l->owner == this) Unlink(l);
        else if (l->owner) static_cast<LinkList*>(l->owner)->Unlink(l);
        l->next = head.next;
        l->prev = &head;
        head.next->prev = l;
        head.next = l;
        l->owner = this;
    }
    void Clear() {
        while (!Empty()) Unlink(head.next);
    }
};

LinkList g_candidates(kCandidateOffset);
LinkList g_dirty(kDirtyOffset);
CollisionTree* g_tree = nullptr;
// Where each instance stands in the tree, so that it is removed under the rectangle it was inserted with.
std::unordered_map<CInstance*, RTreeRect> g_inTree;
std::vector<std::pair<CInstance*, CInstance*>> g_pairs;
int32_t g_passNumber = 0;

constexpr int32_t kEventCollision = 4;

bool TreeOn() { return (g_GameOptionFlags & OPTION_COLLISION_TREE) != 0; }
bool TakesPart(CInstance* i) { return i->object && (i->object->flags & OBJECT_COLLISIONS_ENABLED); }
bool Skipped(CInstance* i) { return i->markedForDeletion || i->deactivated; }

RTreeRect Normalised(const CInstance* i) {
    return RTreeRect{{std::min(i->bbox[0], i->bbox[2]), std::min(i->bbox[1], i->bbox[3])},
                     {std::max(i->bbox[0], i->bbox[2]), std::max(i->bbox[1], i->bbox[3])}};
}

CollisionTree* Tree() {
    if (!g_tree) g_tree = new CollisionTree(1024);
    return g_tree;
}

void TreeRemove(CInstance* inst) {
    auto it = g_inTree.find(inst);
    if (it == g_inTree.end()) return;
    if (g_tree) g_tree->Remove(it->second.min, it->second.max, inst, true);
    g_inTree.erase(it);
}

void UpdateInTree(CInstance* inst) {
    if (Skipped(inst) || !TakesPart(inst)) return;
    Tree();
    TreeRemove(inst);
    // An instance showing a posed skeleton collides through its hit polygons: it stands under their box, the box
    // its collision tests use, which may reach far outside its sprite's.
    if (g_InstanceServices.skeletonBox && g_InstanceServices.skeletonBox(inst)) inst->precise = 1;
    RTreeRect r = Normalised(inst);
    g_tree->Insert(r.min, r.max, inst);
    g_inTree[inst] = r;
}

bool HasCollisionEvent(CInstance* a, CInstance* b) {
    return (a->object && a->object->FindEvent(kEventCollision, b->objectIndex)) ||
           (b->object && b->object->FindEvent(kEventCollision, a->objectIndex));
}

bool PairCallback(CInstance* found, void* ctx) {
    CInstance* candidate = static_cast<CInstance*>(ctx);
    if (found == candidate || found->collisionTreeValue == g_passNumber || Skipped(found)) return true;
    if (HasCollisionEvent(candidate, found)) g_pairs.emplace_back(candidate, found);
    return true;
}

bool SeparateMultiFrameMask(CInstance* i) {
    int32_t sprite = i->maskIndex >= 0 ? i->maskIndex : i->spriteIndex;
    SpriteInfo s;
    if (sprite < 0 || !g_InstanceServices.spriteInfo || !g_InstanceServices.spriteInfo(sprite, &s)) return false;
    return s.preciseMask && s.frames > 1;
}

void GoBack(CInstance* i) {
    i->SetPosition(i->xprevious, i->yprevious);
    i->SetPathPosition(i->pathPositionPrevious);
}

// Steps 3 to 5 of one colliding pair: solid instances are put back, both events run, then solid instances move
// on and go back again when they still overlap.
void RunPair(CInstance* a, CInstance* b) {
    if (a->solid || b->solid) {
        GoBack(a);
        GoBack(b);
    }
    PerformEvent_Instance(a, b, kEventCollision, b->objectIndex);
    PerformEvent_Instance(b, a, kEventCollision, a->objectIndex);
    if (a->solid || b->solid) {
        a->StepPath();
        b->StepPath();
        a->SetPosition(a->x + a->hspeed, a->y + a->vspeed);
        b->SetPosition(b->x + b->hspeed, b->y + b->vspeed);
        if (a->Collision_Instance(b, true)) {
            GoBack(a);
            GoBack(b);
        }
    }
}

void DispatchPair(CInstance* a, CInstance* b) {
    if (Skipped(a) || Skipped(b)) return;
    if (!a->Collision_Instance(b, true)) return;
    Collision_AddCandidate(b);
    RunPair(a, b);
}

void TreePass() {
    g_pairs.clear();
    LinkList keep(kCandidateOffset);
    if (g_tree) {
        Collision_UpdateDirtyBBoxes();
        while (!g_candidates.Empty()) {
            InstanceListLink* l = g_candidates.head.next;
            CInstance* c = g_candidates.InstanceOf(l);
            g_candidates.Unlink(l);
            if (Skipped(c)) continue;
            RTreeRect r = Normalised(c);
            g_tree->Search(r.min, r.max, PairCallback, c);
            if (SeparateMultiFrameMask(c)) keep.PushFront(l);
            c->collisionTreeValue = g_passNumber;
        }
    }
    ++g_passNumber;
    g_candidates.Clear();
    // The kept instances search again in the next pass.
    while (!keep.Empty()) {
        InstanceListLink* l = keep.head.next;
        keep.Unlink(l);
        g_candidates.PushFront(l);
    }
    // Events may record nothing here, but they may add candidates: walk by index over a stable copy.
    std::vector<std::pair<CInstance*, CInstance*>> pairs;
    pairs.swap(g_pairs);
    for (auto& p : pairs) DispatchPair(p.first, p.second);
    pairs.clear();
    g_pairs.swap(pairs);
}

void ListPass() {
    for (int32_t k = 0; k < g_CollisionPairCount; ++k) {
        const CollisionPair& pair = g_CollisionPairs[k];
        if (!pair.active || !pair.object || !pair.other || pair.object->allInstances.count <= 0) continue;
        uint64_t snapshot = g_PassCounter++;
        for (InstanceNode* s = pair.object->allInstances.first; s; s = s->next) {
            CInstance* a = s->inst;
            if (!a || Skipped(a) || a->creationStamp > snapshot) continue;
            for (InstanceNode* p = pair.other->allInstances.first; p; p = p->next) {
                CInstance* b = p->inst;
                if (!b || Skipped(b) || b->creationStamp > snapshot || a == b) continue;
                if (Skipped(a)) break;
                if (a->Collision_Instance(b, true)) RunPair(a, b);
            }
        }
    }
}

} // namespace

void Collision_Init() {
    g_InstanceServices.markBBoxDirty = Collision_MarkBBoxDirty;
    g_InstanceServices.treeRemove = Collision_RemoveInstance;
    g_InstanceServices.treeDrop = Collision_DropTree;
    g_InstanceServices.treeRebuild = Collision_RebuildTree;
}

CollisionTree* Collision_Tree() { return g_tree; }
int32_t Collision_PassNumber() { return g_passNumber; }

void Collision_AddInstance(CInstance* inst) {
    if (!TreeOn() || !inst) return;
    Tree();
    inst->Compute_BoundingBox(false);
    g_dirty.Unlink(&inst->dirtyBoxLink);
    UpdateInTree(inst);
    Collision_AddCandidate(inst);
}

void Collision_RemoveInstance(CInstance* inst) {
    if (!inst) return;
    TreeRemove(inst);
    g_dirty.Unlink(&inst->dirtyBoxLink);
    g_candidates.Unlink(&inst->collisionPassLink);
}

void Collision_MarkBBoxDirty(CInstance* inst) {
    if (!TreeOn() || !inst) return;
    Tree();
    g_dirty.PushFront(&inst->dirtyBoxLink);
    Collision_AddCandidate(inst);
}

void Collision_AddCandidate(CInstance* inst) {
    if (!TreeOn() || !inst) return;
    g_candidates.PushFront(&inst->collisionPassLink);
}

void Collision_UpdateDirtyBBoxes() {
    while (!g_dirty.Empty()) {
        InstanceListLink* l = g_dirty.head.next;
        CInstance* i = g_dirty.InstanceOf(l);
        g_dirty.Unlink(l);
        if (Skipped(i)) continue;
        i->Compute_BoundingBox(false);
        UpdateInTree(i);
    }
}

void Collision_FreeTree() {
    Collision_DropTree();
    g_candidates.Clear();
    g_dirty.Clear();
}

void Collision_DropTree() {
    delete g_tree;
    g_tree = nullptr;
    g_inTree.clear();
}

void Collision_RebuildTree() {
    delete g_tree;
    g_tree = new CollisionTree(1024);
    g_inTree.clear();
    if (!Run_CurrentRoom) return;
    for (CInstance* i = Run_CurrentRoom->activeList.head; i; i = i->next) {
        if (Skipped(i) || !TakesPart(i)) continue;
        if (i->bboxDirty) {
            i->Compute_BoundingBox(false);
            g_dirty.Unlink(&i->dirtyBoxLink);
        }
        UpdateInTree(i);
    }
}

void Collision_HandleEvents() {
    if (TreeOn()) TreePass();
    else ListPass();
}
