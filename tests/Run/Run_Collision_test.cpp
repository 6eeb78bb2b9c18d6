// The collision tree and the collision pass: the R-tree against a brute-force scan, the tree's upkeep through
// moves, destruction, deactivation and rebuilds, and the collision events of overlapping instances with the tree
// on and off.
#include "../Object/ObjectTestSupport.h"
#include "Object/Object_Main.h"
#include "Run/Run_Collision.h"
#include "Run/Run_Subsystems.h"
#include <algorithm>
#include <random>
#include <set>

namespace {

std::set<int> SearchAll(const RTree<int>& t, const RTreeRect& q) {
    std::set<int> out;
    t.Search(q.min, q.max, [](int v, void* c) { static_cast<std::set<int>*>(c)->insert(v); return true; }, &out);
    return out;
}

RTreeRect RandomRect(std::mt19937& rng) {
    std::uniform_int_distribution<int> pos(-500, 2000), size(0, 60);
    int x = pos(rng), y = pos(rng);
    return RTreeRect{{x, y}, {x + size(rng), y + size(rng)}};
}

TEST(RTreeTest, AnswersLikeABruteForceScanThroughInsertsMovesAndRemovals) {
    std::mt19937 rng(7);
    RTree<int> tree(64);
    std::vector<RTreeRect> rects(3000);
    std::vector<bool> in(rects.size(), false);
    for (size_t i = 0; i < rects.size(); ++i) {
        rects[i] = RandomRect(rng);
        tree.Insert(rects[i].min, rects[i].max, (int)i);
        in[i] = true;
    }
    auto check = [&] {
        for (int q = 0; q < 200; ++q) {
            RTreeRect r = RandomRect(rng);
            std::set<int> expected;
            for (size_t i = 0; i < rects.size(); ++i)
                if (in[i] && RTreeRect_Overlap(rects[i], r)) expected.insert((int)i);
            ASSERT_EQ(SearchAll(tree, r), expected);
        }
    };
    check();
    std::uniform_int_distribution<size_t> pick(0, rects.size() - 1);
    for (int step = 0; step < 6000; ++step) {
        size_t i = pick(rng);
        if (in[i]) {
            ASSERT_TRUE(tree.Remove(rects[i].min, rects[i].max, (int)i, false));
            if (step % 3 == 0) {
                in[i] = false;
                continue;
            }
        }
        rects[i] = RandomRect(rng);
        tree.Insert(rects[i].min, rects[i].max, (int)i);
        in[i] = true;
    }
    check();
    // A stale rectangle finds the entry only with the retry over the whole tree.
    size_t i = 0;
    while (!in[i]) ++i;
    int32_t far[2] = {100000, 100000};
    EXPECT_FALSE(tree.Remove(far, far, (int)i, false));
    EXPECT_TRUE(tree.Remove(far, far, (int)i, true));
    EXPECT_FALSE(tree.Remove(far, far, (int)i, true));
    in[i] = false;
    check();
}

TEST(RTreeTest, SplitOfSevenEqualRectanglesKeepsFiveAndTwo) {
    RTree<int> tree;
    int32_t mn[2] = {0, 0}, mx[2] = {10, 10};
    for (int i = 0; i < 7; ++i) tree.Insert(mn, mx, i);
    auto* root = tree.Root();
    ASSERT_EQ(root->level, 1);
    ASSERT_EQ(root->count, 2);
    EXPECT_EQ(root->branches[0].child->count, 5);
    EXPECT_EQ(root->branches[1].child->count, 2);
    // Touching rectangles overlap; a stopped search stops everywhere.
    int32_t edge[2] = {10, 10};
    EXPECT_EQ(tree.Search(edge, edge, [](int, void*) { return true; }, nullptr), 7);
    EXPECT_EQ(tree.Search(edge, edge, [](int, void*) { return false; }, nullptr), 1);
}

// Every sprite is a 16 x 16 rectangle with its origin at the top left; sprite 1 has several precise frames.
bool SquareSprite(int32_t sprite, SpriteInfo* out) {
    if (sprite < 0 || sprite > 1) return false;
    *out = SpriteInfo{};
    out->frames = sprite == 1 ? 4 : 1;
    out->width = out->height = 16;
    out->bboxRight = out->bboxBottom = 15;
    out->preciseMask = sprite == 1;
    return true;
}

class CollisionTest : public ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        m_services = g_InstanceServices;
        m_flags = g_GameOptionFlags;
        g_InstanceServices.spriteInfo = SquareSprite;
        g_InstanceServices.spritePointTest = nullptr;
        g_InstanceServices.spriteRectTest = nullptr;
        g_InstanceServices.spriteSpriteTest = [](CInstance*, CInstance*) { return true; };
        Collision_Init();
        Collision_FreeTree();
    }
    void TearDown() override {
        ObjectTest::TearDown();
        Collision_FreeTree();
        g_InstanceServices = m_services;
        g_GameOptionFlags = m_flags;
    }
    void TreeOn(bool on) {
        g_GameOptionFlags = on ? (m_flags | OPTION_COLLISION_TREE) : (m_flags & ~OPTION_COLLISION_TREE);
    }
    CGameObject* Solid(CGameObject* o) {
        o->flags |= OBJECT_SOLID;
        return o;
    }
    CInstance* Make(int32_t object, float x, float y) {
        CInstance* i = Create(object, x, y);
        i->SetSpriteIndex(0);
        i->Compute_BoundingBox(true);
        return i;
    }
    void Destroy(CInstance* i) {
        InstanceIdHash_Remove(i->id);
        RoomList_Unlink(&m_room->activeList, i);
        delete i;
    }
    InstanceServices m_services;
    uint32_t m_flags = 0;
};

TEST_F(CollisionTest, TreeAnswersLikeABruteForceScanThroughMovesDestroysDeactivationsAndRebuilds) {
    TreeOn(true);
    MakeObject(0, "obj_a");
    CGameObject* off = MakeObject(1, "obj_quiet");
    off->flags &= ~OBJECT_COLLISIONS_ENABLED;
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> pos(0, 1500);
    std::vector<CInstance*> all;
    for (int i = 0; i < 2000; ++i) all.push_back(Make(i % 10 == 0 ? 1 : 0, pos(rng), pos(rng)));
    auto check = [&](const char* when) {
        Collision_UpdateDirtyBBoxes();
        ASSERT_NE(Collision_Tree(), nullptr);
        for (int q = 0; q < 150; ++q) {
            float x = pos(rng), y = pos(rng);
            int32_t mn[2] = {(int32_t)x, (int32_t)y}, mx[2] = {(int32_t)x + 40, (int32_t)y + 30};
            std::set<CInstance*> found, expected;
            Collision_Tree()->Search(mn, mx, [](CInstance* i, void* c) {
                if (!i->deactivated && !i->markedForDeletion) static_cast<std::set<CInstance*>*>(c)->insert(i);
                return true;
            }, &found);
            for (CInstance* i : all)
                if (!i->deactivated && !i->markedForDeletion && i->objectIndex == 0 && i->bbox[0] <= mx[0] &&
                    mn[0] <= i->bbox[2] && i->bbox[1] <= mx[1] && mn[1] <= i->bbox[3])
                    expected.insert(i);
            ASSERT_EQ(found, expected) << when;
        }
    };
    check("after creation");
    auto pick = [&](std::mt19937& g) { return std::uniform_int_distribution<size_t>(0, all.size() - 1)(g); };
    std::vector<CInstance*> sleeping;
    for (int round = 0; round < 5; ++round) {
        for (CInstance* s : sleeping) s->SetDeactivated(false);
        sleeping.clear();
        for (int k = 0; k < 400; ++k) all[pick(rng)]->SetPosition(pos(rng), pos(rng));
        for (int k = 0; k < 30; ++k) {
            size_t i = pick(rng);
            CInstance* gone = all[i];
            all.erase(all.begin() + (long)i);
            Destroy(gone);
        }
        for (int k = 0; k < 20; ++k) {
            CInstance* s = all[pick(rng)];
            if (s->deactivated) continue;
            s->SetDeactivated(true);
            sleeping.push_back(s);
        }
        // Deactivated instances may move; they are back in place in the tree once reactivated.
        for (CInstance* s : sleeping) s->SetPosition(pos(rng), pos(rng));
        check("after a round of changes");
        Collision_HandleEvents();
    }
    for (CInstance* s : sleeping) s->SetDeactivated(false);
    check("after reactivation");
    Collision_RebuildTree();
    check("after a rebuild");
}

struct Hit {
    int32_t self, other;
    float selfX, otherX;
};

TEST_F(CollisionTest, OverlappingPairsRunTheirEventsOncePerPassWithTheTreeAndTwiceForOneObjectWithout) {
    for (bool tree : {true, false}) {
        SCOPED_TRACE(tree ? "tree" : "list");
        TreeOn(tree);
        Object_FreeAll();
        ObjectLists_Free();
        CGameObject* a = MakeObject(0, "obj_a");
        MakeObject(1, "obj_b");
        std::vector<Hit> hits;
        auto record = [&](CInstance* s, CInstance* o) { hits.push_back({s->objectIndex, o->objectIndex, s->x, o->x}); };
        On(a, 4, 1, record);
        On(a, 4, 0, record);
        ObjectLists_Build();
        CInstance* x = Make(0, 0, 0);
        CInstance* y = Make(1, 10, 10); // overlaps x
        Make(1, 100, 100);              // alone
        Collision_HandleEvents();
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_EQ(hits[0].self, 0);
        EXPECT_EQ(hits[0].other, 1);
        hits.clear();
        // The resting partner is a candidate again, so the event repeats while they overlap.
        Collision_HandleEvents();
        EXPECT_EQ(hits.size(), 1u);
        hits.clear();
        y->SetPosition(200, 200);
        Collision_HandleEvents();
        EXPECT_TRUE(hits.empty());
        // Two overlapping instances of an object colliding with itself.
        CInstance* z = Make(0, 8, 0);
        Collision_HandleEvents();
        size_t self = std::count_if(hits.begin(), hits.end(), [](const Hit& h) { return h.other == 0; });
        EXPECT_EQ(self, tree ? 2u : 4u); // each dispatch runs both instances' events
        hits.clear();
        // A destroyed instance leaves the tree and both lists.
        Destroy(z);
        x->SetPosition(1, 1);
        Collision_HandleEvents();
        EXPECT_TRUE(hits.empty());
        m_room->DeleteAllInstances();
        Collision_FreeTree();
    }
}

TEST_F(CollisionTest, SolidPairsAreBackAtTheirPreviousPlacesDuringTheirEvents) {
    for (bool tree : {true, false}) {
        SCOPED_TRACE(tree ? "tree" : "list");
        TreeOn(tree);
        Object_FreeAll();
        ObjectLists_Free();
        CGameObject* a = MakeObject(0, "obj_a");
        Solid(MakeObject(1, "obj_wall"));
        std::vector<Hit> hits;
        On(a, 4, 1, [&](CInstance* s, CInstance* o) { hits.push_back({s->objectIndex, o->objectIndex, s->x, o->x}); });
        ObjectLists_Build();
        CInstance* wall = Make(1, 20, 0);
        CInstance* mover = Make(0, 0, 0);
        mover->hspeed = 10;
        mover->xprevious = 0;
        mover->SetPosition(10, 0); // moved into the wall
        Collision_HandleEvents();
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_EQ(hits[0].selfX, 0);
        EXPECT_EQ(hits[0].otherX, 20);
        // Moving on by its speed it still overlaps the wall, so it ends where it was before.
        EXPECT_EQ(mover->x, 0);
        EXPECT_EQ(wall->x, 20);
        m_room->DeleteAllInstances();
        Collision_FreeTree();
    }
}

TEST_F(CollisionTest, AnInstanceWithSeveralPreciseFramesIsExaminedEveryPass) {
    TreeOn(true);
    CGameObject* a = MakeObject(0, "obj_a");
    MakeObject(1, "obj_b");
    int hits = 0;
    On(a, 4, 1, [&](CInstance*, CInstance*) { ++hits; });
    CInstance* x = Make(0, 0, 0);
    x->SetSpriteIndex(1);
    Make(1, 5, 5);
    for (int pass = 0; pass < 4; ++pass) Collision_HandleEvents();
    EXPECT_EQ(hits, 4);
    // Marked for deletion: skipped.
    x->markedForDeletion = 1;
    Collision_HandleEvents();
    EXPECT_EQ(hits, 4);
    x->markedForDeletion = 0;
}

} // namespace
