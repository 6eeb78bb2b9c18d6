// The collision tree and the collision pass: the R-tree against a brute-force scan, the tree's upkeep through
// moves, destruction, deactivation and rebuilds, the collision events of overlapping instances with the tree
// on and off, and the collision and placement queries through the tree against a scan of every instance.
#include "../Object/ObjectTestSupport.h"
#include "Object/Object_Main.h"
#include "Run/Run_Collision.h"
#include "Run/Run_Subsystems.h"
#include "Graphics/Graphics_Bitmap32.h"
#include "Sprite/Sprite_Class.h"
#include "Sprite/Sprite_Main.h"
#include "Code/Code_Function.h"
#include "Code/VM_Call.h"
#include <algorithm>
#include <random>
#include <set>

void MotionInstance_Register();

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

// Two new instances are both candidates: the newer stands at the front of the list, searches first and is the
// first of the one pair. Boxes that share only their edge column are found and collide; one pixel apart they do not.
TEST_F(CollisionTest, TheCandidateSearchedFirstLeadsItsPairAndSharedEdgesAreFound) {
    TreeOn(true);
    CGameObject* a = MakeObject(0, "obj_a");
    CGameObject* b = MakeObject(1, "obj_b");
    std::vector<Hit> hits;
    auto record = [&](CInstance* s, CInstance* o) { hits.push_back({s->objectIndex, o->objectIndex, s->x, o->x}); };
    On(a, 4, 1, record);
    On(b, 4, 0, record);
    for (float bx : {15.0f, 16.0f}) {
        SCOPED_TRACE(bx);
        hits.clear();
        Make(0, 0, 0); // box 0 .. 15
        Make(1, bx, 0);
        Collision_HandleEvents();
        if (bx == 16.0f) {
            EXPECT_TRUE(hits.empty());
        } else {
            ASSERT_EQ(hits.size(), 2u);
            EXPECT_EQ(hits[0].self, 1);
            EXPECT_EQ(hits[1].self, 0);
        }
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


// ---- queries through the tree ----------------------------------------------------------------------------

// Sprite 0: 16 x 16 from the top left; 1: precise, 4 frames; 2: 8 x 24 with its origin in the middle.
bool QuerySprite(int32_t sprite, SpriteInfo* out) {
    if (sprite < 0 || sprite > 2) return false;
    *out = SpriteInfo{};
    out->frames = sprite == 1 ? 4 : 1;
    out->width = sprite == 2 ? 8 : 16;
    out->height = sprite == 2 ? 24 : 16;
    out->bboxRight = out->width - 1;
    out->bboxBottom = out->height - 1;
    out->xorigin = sprite == 2 ? 4 : 0;
    out->yorigin = sprite == 2 ? 12 : 0;
    out->preciseMask = sprite == 1;
    return true;
}
// Precise masks that accept some places and refuse others, the same way on every call.
bool PointMask(int32_t, int32_t, const int32_t*, int32_t, int32_t, float, float, float, int32_t px, int32_t py) {
    return ((px + py) & 3) != 0;
}
bool RectMask(int32_t, int32_t, const int32_t*, int32_t, int32_t, float, float, float, int32_t x1, int32_t y1, int32_t,
              int32_t, int shape) {
    return ((x1 ^ y1 ^ shape) & 1) == 0;
}
bool SpriteMask(CInstance* a, CInstance* b) { return (a->id + b->id) % 3 != 0; }

double CallAs(CInstance* self, const char* name, std::vector<double> args) {
    int id = -1;
    if (!Code_Function_Find(name, &id)) MotionInstance_Register();
    if (!Code_Function_Find(name, &id)) {
        ADD_FAILURE() << "not registered: " << name;
        return 0;
    }
    std::vector<QNValue> cells(args.size());
    std::vector<QNValue*> ptrs;
    for (size_t k = 0; k < args.size(); ++k) {
        cells[k] = QNValue_MakeReal(args[k]);
        ptrs.push_back(&cells[k]);
    }
    QNValue r = QNValue_MakeUndefined();
    VM_CallBuiltin(self, self, &r, (int)ptrs.size(), id, ptrs.data());
    double v = ValueToReal(&r);
    QNValue_Free(&r);
    return v;
}

class CollisionQueryTest : public CollisionTest {
protected:
    void SetUp() override {
        CollisionTest::SetUp();
        g_InstanceServices.spriteInfo = QuerySprite;
        g_InstanceServices.spritePointTest = PointMask;
        g_InstanceServices.spriteRectTest = RectMask;
        g_InstanceServices.spriteSpriteTest = SpriteMask;
    }
    bool Live(CInstance* i) { return !i->markedForDeletion && !i->deactivated; }
    bool Of(CInstance* i, int32_t target) { return target == -3 || i->objectIndex == target || i->object->HasAncestor(target); }
    // Ids of every live instance of the target that passes the test, by a walk over the whole room.
    template <class F> std::set<double> Scan(int32_t target, F test) {
        std::set<double> ids;
        for (CInstance* i = m_room->activeList.head; i; i = i->next)
            if (Live(i) && Of(i, target) && test(i)) ids.insert(i->id);
        return ids;
    }
};

TEST_F(CollisionQueryTest, QueriesThroughTheTreeAnswerLikeAScanThroughMovesDestroysDeactivationsAndRebuilds) {
    TreeOn(true);
    MakeObject(0, "obj_a");
    MakeObject(1, "obj_b", 0); // a child of obj_a: found by queries for obj_a
    Solid(MakeObject(2, "obj_wall"));
    MakeObject(3, "obj_rare"); // fewer instances than the tree is high: searched through its list
    std::mt19937 rng(2024);
    std::uniform_real_distribution<float> pos(-300, 1700), len(-60, 60);
    std::uniform_int_distribution<int> obj(0, 2), sprite(-1, 2), coin(0, 3);
    const float scales[] = {1, 2, -1, 0.5f, 1.5f};
    auto spawn = [&](int32_t object) {
        CInstance* i = Create(object, pos(rng), pos(rng));
        i->SetSpriteIndex(sprite(rng));
        i->SetImageXScale(scales[coin(rng)]);
        if (coin(rng) == 0) i->SetImageAngle(len(rng) * 3);
        return i;
    };
    for (int k = 0; k < 3000; ++k) spawn(obj(rng));
    spawn(3);
    std::vector<int32_t> targets = {-3, 0, 1, 2, 3, 7};
    auto pickTarget = [&] { return targets[std::uniform_int_distribution<size_t>(0, targets.size() - 1)(rng)]; };
    auto anyLive = [&] {
        std::vector<CInstance*> live;
        for (CInstance* i = m_room->activeList.head; i; i = i->next)
            if (Live(i)) live.push_back(i);
        return live[std::uniform_int_distribution<size_t>(0, live.size() - 1)(rng)];
    };
    int hits = 0, queries = 0;
    auto expect = [&](double got, const std::set<double>& ids, const char* what) {
        ++queries;
        if (ids.empty()) {
            EXPECT_EQ(got, -4) << what;
        } else {
            ++hits;
            EXPECT_TRUE(ids.count(got)) << what << " gave " << got << " of " << ids.size() << " answers";
        }
    };
    auto check = [&] {
        for (int q = 0; q < 60; ++q) {
            CInstance* self = anyLive();
            int32_t t = pickTarget();
            double precise = coin(rng) & 1, notMe = coin(rng) & 1;
            float x1 = pos(rng), y1 = pos(rng), x2 = x1 + len(rng), y2 = y1 + len(rng);
            auto notSelf = [&](CInstance* i) { return !(notMe && i == self); };
            expect(CallAs(self, "collision_point", {x1, y1, (double)t, precise, notMe}),
                   Scan(t, [&](CInstance* i) { return notSelf(i) && i->CollisionPoint(x1, y1, precise); }), "point");
            expect(CallAs(self, "collision_rectangle", {x1, y1, x2, y2, (double)t, precise, notMe}),
                   Scan(t, [&](CInstance* i) { return notSelf(i) && i->CollisionRectangle(x1, y1, x2, y2, precise); }),
                   "rectangle");
            expect(CallAs(self, "collision_ellipse", {x1, y1, x2, y2, (double)t, precise, notMe}),
                   Scan(t, [&](CInstance* i) { return notSelf(i) && i->CollisionEllipse(x1, y1, x2, y2, precise); }),
                   "ellipse");
            float r = std::fabs(len(rng));
            expect(CallAs(self, "collision_circle", {x1, y1, r, (double)t, precise, notMe}),
                   Scan(t, [&](CInstance* i) { return notSelf(i) && i->CollisionEllipse(x1 - r, y1 - r, x1 + r, y1 + r, precise); }),
                   "circle");
            // Lines of every length and slope, some far longer than an instance.
            float lx = x1 + len(rng) * 10, ly = y1 + len(rng) * (coin(rng) == 0 ? 0 : 10);
            expect(CallAs(self, "collision_line", {x1, y1, lx, ly, (double)t, precise, notMe}),
                   Scan(t, [&](CInstance* i) { return notSelf(i) && i->CollisionLine(x1, y1, lx, ly, precise); }), "line");
            expect(CallAs(self, "instance_position", {x1, y1, (double)t}),
                   Scan(t, [&](CInstance* i) { return i->CollisionPoint(x1, y1, true); }), "instance_position");
            double meeting = CallAs(self, "position_meeting", {x1, y1, (double)t});
            EXPECT_EQ(meeting != 0, !Scan(t, [&](CInstance* i) { return i->CollisionPoint(x1, y1, true); }).empty());
            // Placement: the scan moves the instance there itself and puts it back.
            float px = self->x + len(rng), py = self->y + len(rng), ox = self->x, oy = self->y;
            self->SetPosition(px, py);
            std::set<double> place = Scan(t, [&](CInstance* i) { return i != self && self->Collision_Instance(i, true); });
            std::set<double> any = Scan(-3, [&](CInstance* i) { return i != self && self->Collision_Instance(i, true); });
            std::set<double> solid = Scan(-3, [&](CInstance* i) { return i != self && i->solid && self->Collision_Instance(i, true); });
            self->SetPosition(ox, oy);
            expect(CallAs(self, "instance_place", {px, py, (double)t}), place, "instance_place");
            EXPECT_EQ(CallAs(self, "place_meeting", {px, py, (double)t}) != 0, !place.empty());
            EXPECT_EQ(CallAs(self, "place_empty", {px, py}) != 0, any.empty());
            EXPECT_EQ(CallAs(self, "place_free", {px, py}) != 0, solid.empty());
            EXPECT_EQ(self->x, ox);
            EXPECT_EQ(self->y, oy);
            if (HasFailure()) return;
        }
    };
    check();
    ASSERT_FALSE(HasFailure());
    std::vector<CInstance*> sleeping;
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        for (CInstance* s : sleeping) s->SetDeactivated(false);
        sleeping.clear();
        for (int k = 0; k < 500; ++k) {
            CInstance* i = anyLive();
            if (coin(rng) == 0) i->SetImageXScale(scales[coin(rng)]);
            else i->SetPosition(pos(rng), pos(rng));
        }
        // Destroyed through the builtin: marked at once, deleted by the purge of every other round.
        for (int k = 0; k < 40; ++k) CallAs(anyLive(), "instance_destroy", {});
        if (round % 2) m_room->PurgeDestroyed();
        for (int k = 0; k < 50; ++k) spawn(obj(rng));
        for (int k = 0; k < 30; ++k) {
            CInstance* s = anyLive();
            s->SetDeactivated(true);
            sleeping.push_back(s);
            s->SetPosition(pos(rng), pos(rng));
        }
        if (round == 3) Collision_RebuildTree();
        Collision_HandleEvents();
        check();
        ASSERT_FALSE(HasFailure());
    }
    // The random queries met both answers often.
    EXPECT_GT(hits, queries / 10);
    EXPECT_LT(hits, queries * 9 / 10);
}

TEST_F(CollisionQueryTest, ShapesOnTheEdgesOfBoxesAndAtNegativeCoordinatesAreFound) {
    TreeOn(true);
    MakeObject(0, "obj_a");
    g_InstanceServices.spriteInfo = SquareSprite;
    std::vector<CInstance*> row;
    for (int k = 0; k < 20; ++k) row.push_back(Make(0, -396.0f + 20 * k, -16)); // boxes 16 wide, 4 apart, up to -1
    CInstance* self = row[0];
    Collision_UpdateDirtyBBoxes();
    ASSERT_GT(Collision_Tree()->Height(), 0);
    struct Case {
        const char* name;
        std::vector<double> args;
        int expected; // the instance's place in the row, -1 for none
    };
    const Case cases[] = {
        {"collision_point", {-0.5, -0.5, -3, 0, 0}, 19}, // inside the last pixel of the right and bottom edges
        {"collision_point", {-16.5, -0.5, -3, 0, 0}, -1}, // in the gap between two boxes
        {"collision_point", {-16, -16, -3, 0, 0}, 19},
        {"collision_point", {-396, -16, -3, 0, 0}, 0},
        {"collision_point", {-396, -16, -3, 0, 1}, -1}, // not me
        {"collision_rectangle", {-17.9, -30, -16.1, -16, -3, 0, 0}, -1},
        {"collision_rectangle", {-17.9, -30, -15.5, -16, -3, 0, 0}, 19},
        {"collision_line", {-1000, -8, -370, -8, -3, 0, 1}, 1}, // a long level line, not me
        {"collision_line", {-380, -30, -360, 20, -3, 0, 0}, 1},
        {"collision_line", {-18.5, -100, -18.5, 100, -3, 0, 0}, -1}, // down a gap
        {"collision_circle", {3, 3, 3.5, -3, 0, 0}, -1},
        {"collision_circle", {3, 3, 6, -3, 0, 0}, 19},
        {"instance_position", {-0.5, -0.5, 0}, 19},
        {"instance_place", {-392, -16, 0}, -1},
        {"instance_place", {-391, -16, 0}, 1},
    };
    for (const Case& c : cases) {
        double got = CallAs(self, c.name, c.args);
        EXPECT_EQ(got, c.expected < 0 ? -4.0 : (double)row[(size_t)c.expected]->id) << c.name << " " << c.args[0];
    }
}

// The point, ellipse and circle queries and instance_position walk the instance list even with the tree in use:
// of several instances at the point, the first in the list is the answer.
// Two instances meet where their masks share a pixel, at their positions as their boxes take them: truncated while
// the collision tree is in use (its boxes are truncated), rounded otherwise. A one-pixel sprite moved to x 10.6
// covers pixel 10 with the tree, so it meets another at 10; without it pixel 11, and it does not.
TEST_F(CollisionQueryTest, PreciseTestsOfTwoInstancesPlaceThemAsTheirBoxesDo) {
    Sprite_InstallChunkReaders(); // the sprite module's own mask tests
    CSprite* dot = new CSprite();
    dot->SetFrames({CBitmap32::ConstructFilled(1, 1, 0xFFFFFFFFu)}, 0, 0);
    const int sprite = Sprite_Add(dot, "spr_dot");
    MakeObject(0, "obj_mover");
    MakeObject(1, "obj_still");
    for (bool tree : {true, false}) {
        SCOPED_TRACE(tree ? "tree" : "list");
        TreeOn(tree); // a game's option: set before its instances exist
        CInstance* mover = Make(0, 0, 40);
        CInstance* still = Make(1, 10, 0);
        mover->SetSpriteIndex(sprite);
        still->SetSpriteIndex(sprite);
        EXPECT_EQ(CallAs(mover, "place_meeting", {10.6, 0, 1}) != 0, tree);
        EXPECT_EQ(CallAs(mover, "instance_place", {10.6, 0, 1}), tree ? (double)still->id : -4.0);
        EXPECT_NE(CallAs(mover, "place_meeting", {10.4, 0, 1}), 0);
        EXPECT_EQ(CallAs(mover, "place_meeting", {9.4, 0, 1}), 0);
        Destroy(mover);
        Destroy(still);
        Collision_FreeTree();
    }
    Sprite_FreeAll();
}

// A solid instance alone in the room is free and empty at its own place, with or without the tree; a second solid
// instance on top of it is not.
TEST_F(CollisionQueryTest, PlaceFreeAtItsOwnPlaceIgnoresTheInstanceItself) {
    Solid(MakeObject(0, "obj_wall"));
    g_InstanceServices.spriteInfo = SquareSprite;
    CInstance* self = Make(0, 40, 40);
    for (bool tree : {false, true}) {
        SCOPED_TRACE(tree ? "tree" : "list");
        TreeOn(tree);
        EXPECT_NE(CallAs(self, "place_free", {40, 40}), 0);
        EXPECT_NE(CallAs(self, "place_empty", {40, 40}), 0);
        EXPECT_EQ(CallAs(self, "place_meeting", {40, 40, -3}), 0);
    }
    CInstance* other = Make(0, 40, 40);
    for (bool tree : {false, true}) {
        SCOPED_TRACE(tree ? "tree" : "list");
        TreeOn(tree);
        EXPECT_EQ(CallAs(self, "place_free", {40, 40}), 0);
        EXPECT_EQ(CallAs(self, "instance_place", {40, 40, -3}), (double)other->id);
    }
}

TEST_F(CollisionQueryTest, PointAndEllipseQueriesAnswerTheFirstInTheList) {
    TreeOn(true);
    MakeObject(0, "obj_a");
    g_InstanceServices.spriteInfo = SquareSprite;
    std::vector<CInstance*> pile;
    for (int k = 0; k < 40; ++k) pile.push_back(Make(0, 0, 0));
    CInstance* self = Make(0, 100, 100);
    Collision_UpdateDirtyBBoxes();
    ASSERT_GT(Collision_Tree()->Height(), 1);
    ASSERT_EQ(m_room->activeList.head, pile[0]);
    struct Case {
        const char* name;
        std::vector<double> args;
    };
    const Case cases[] = {
        {"collision_point", {8, 8, -3, 0, 0}},       {"collision_point", {8, 8, 0, 0, 0}},
        {"collision_ellipse", {4, 4, 12, 12, -3, 0, 0}}, {"collision_circle", {8, 8, 3, 0, 0, 0}},
        {"instance_position", {8, 8, -3}},           {"instance_position", {8, 8, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(CallAs(self, c.name, c.args), (double)pile[0]->id) << c.name << " " << c.args[2];
}

} // namespace

namespace {
int g_treeDrops = 0, g_treeRebuilds = 0;
}

TEST_F(CollisionQueryTest, MoreThan250DestroyedBeforeAPurgeRebuildTheTreeFromTheSurvivors) {
    TreeOn(true);
    MakeObject(0, "obj_a");
    g_InstanceServices.treeDrop = [] { ++g_treeDrops; Collision_DropTree(); };
    g_InstanceServices.treeRebuild = [] { ++g_treeRebuilds; Collision_RebuildTree(); };
    const int kCount = 400;
    auto cellX = [](int i) { return (float)(i % 20) * 20; };
    auto cellY = [](int i) { return (float)(i / 20) * 20; };
    for (int destroyed : {250, 251, 400}) {
        SCOPED_TRACE(destroyed);
        g_treeDrops = g_treeRebuilds = 0;
        std::vector<CInstance*> all;
        for (int i = 0; i < kCount; ++i) all.push_back(Make(0, cellX(i), cellY(i)));
        std::vector<double> ids;
        for (CInstance* i : all) ids.push_back(i->id);
        for (int i = 0; i < destroyed; ++i) CallAs(all[i], "instance_destroy", {});
        EXPECT_EQ(m_room->pendingDeletions, destroyed);
        m_room->PurgeDestroyed();
        int expected = destroyed > 250 ? 1 : 0;
        EXPECT_EQ(g_treeDrops, expected);
        EXPECT_EQ(g_treeRebuilds, expected);
        EXPECT_EQ(m_room->pendingDeletions, 0);
        // Every survivor is found through the tree where it stands; where a destroyed one stood there is none.
        CInstance* asker = destroyed < kCount ? all.back() : nullptr;
        for (int i = 0; i < kCount; ++i) {
            double found = CallAs(asker, "collision_point", {cellX(i) + 8, cellY(i) + 8, 0, 0, 0});
            ASSERT_EQ(found, i < destroyed ? -4 : ids[(size_t)i]) << "cell " << i;
        }
        m_room->DeleteAllInstances();
        Collision_FreeTree();
    }
}
