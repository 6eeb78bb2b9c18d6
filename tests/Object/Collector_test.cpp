#include "ObjectTestSupport.h"
#include "Object/Object_GC.h"
#include <vector>

namespace {
class CollectorTest : public ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        ObjectRuntimeEnabled = true;
        g_pGlobalObject = QNObjectBase_Alloc(4, VALUE_UNSET, true);
    }
    void TearDown() override {
        VM_FreeAllObjects();
        ObjectRuntimeEnabled = false;
        ObjectTest::TearDown();
    }
    static void Link(QNObjectBase* from, int32_t slot, QNObjectBase* to) {
        QNValue* c = from->GetSlot(slot);
        QNValue_Free(c);
        c->kind = VALUE_OBJECT;
        c->obj = to;
    }
    static bool Live(QNObjectBase* o) { return o->tableIndex >= 0; }
};
} // namespace

TEST_F(CollectorTest, UnreachableObjectsAndCyclesAreReleasedReachableOnesStay) {
    QNObjectBase* kept = QNObjectBase_Alloc(2, VALUE_UNSET, false);
    QNObjectBase* keptChild = QNObjectBase_Alloc(2, VALUE_UNSET, false);
    QNObjectBase* lost = QNObjectBase_Alloc(2, VALUE_UNSET, false);
    QNObjectBase* lostChild = QNObjectBase_Alloc(2, VALUE_UNSET, false);
    QNObjectBase* cycleA = QNObjectBase_Alloc(2, VALUE_UNSET, false);
    QNObjectBase* cycleB = QNObjectBase_Alloc(2, VALUE_UNSET, false);
    Link(g_pGlobalObject, 0, kept);
    Link(kept, 1, keptChild);
    Link(lost, 0, lostChild);
    Link(cycleA, 0, cycleB);
    Link(cycleB, 0, cycleA);
    // An instance of the room holds an object in a member: the room is a root.
    MakeObject(0, "o");
    CInstance* inst = Create(0);
    QNObjectBase* held = QNObjectBase_Alloc(0, VALUE_UNSET, false);
    Link(inst, 3, held);

    int32_t pooled = ScriptObjectPool_Count();
    GC_Collect();
    EXPECT_TRUE(Live(kept));
    EXPECT_TRUE(Live(keptChild));
    EXPECT_TRUE(Live(held));
    EXPECT_TRUE(Live(inst));
    EXPECT_EQ(ScriptObjectPool_Count(), pooled + 4); // lost, lostChild and the cycle
    EXPECT_EQ(ScriptObjectTable.count, 5);           // global, kept, keptChild, held, the instance
}

// An object that only an array holds lives as long as the array is reached: a struct kept in a global array, in an
// array inside that array, or in an array of an instance variable stays; one in an array of an unreachable object
// goes with it.
TEST_F(CollectorTest, ObjectsHeldInArraysLiveWhileTheArrayIsReached) {
    auto objectValue = [](QNObjectBase* o) {
        QNValue v = QNValue_MakeUndefined();
        v.kind = VALUE_OBJECT;
        v.obj = o;
        return v;
    };
    QNObjectBase* inGlobalArray = QNObjectBase_Alloc(0, VALUE_UNSET, false);
    QNObjectBase* inNestedArray = QNObjectBase_Alloc(0, VALUE_UNSET, false);
    QNObjectBase* inInstanceArray = QNObjectBase_Alloc(0, VALUE_UNSET, false);
    QNObjectBase* holder = QNObjectBase_Alloc(1, VALUE_UNSET, false);
    QNObjectBase* inLostArray = QNObjectBase_Alloc(0, VALUE_UNSET, false);

    QNValue v = objectValue(inGlobalArray);
    QNValue_SetWithIndex(g_pGlobalObject->GetSlot(1), &v, 2);
    QNValue inner = QNValue_MakeUndefined();
    v = objectValue(inNestedArray);
    QNValue_SetWithIndex(&inner, &v, 0);
    QNValue_SetWithIndex(g_pGlobalObject->GetSlot(1), &inner, ARRAY_ROW_STRIDE + 1);
    QNValue_Free(&inner);
    MakeObject(0, "o");
    CInstance* inst = Create(0);
    v = objectValue(inInstanceArray);
    QNValue_SetWithIndex(inst->GetSlot(5), &v, 0);
    v = objectValue(inLostArray);
    QNValue_SetWithIndex(holder->GetSlot(0), &v, 0);

    int32_t pooled = ScriptObjectPool_Count();
    GC_Collect();
    EXPECT_TRUE(Live(inGlobalArray));
    EXPECT_TRUE(Live(inNestedArray));
    EXPECT_TRUE(Live(inInstanceArray));
    EXPECT_EQ(ScriptObjectPool_Count(), pooled + 2); // the holder and the object of its array
    EXPECT_EQ(ScriptObjectTable.count, 5);           // global, the three held in arrays, the instance
}

TEST_F(CollectorTest, NothingHappensWithTheObjectRuntimeOff) {
    ObjectRuntimeEnabled = false;
    QNObjectBase* lost = QNObjectBase_Alloc(0, VALUE_UNSET, false);
    uint32_t before = GC_CollectionNumber;
    GC_Collect();
    EXPECT_EQ(GC_CollectionNumber, before);
    EXPECT_TRUE(Live(lost));
    ObjectRuntimeEnabled = true;
}

TEST_F(CollectorTest, TableReusesTheLowestFreedIndex) {
    QNObjectBase* a = QNObjectBase_Alloc(0, VALUE_UNSET, false);
    QNObjectBase* b = QNObjectBase_Alloc(0, VALUE_UNSET, false);
    int32_t ia = a->tableIndex;
    QNObjectBase_Free(a);
    QNObjectBase* c = QNObjectBase_Alloc(0, VALUE_UNSET, false);
    EXPECT_EQ(c->tableIndex, ia);
    EXPECT_NE(b->tableIndex, ia);
}

TEST_F(CollectorTest, MembersHaveFlagsAndUnsetCellsAreNotMembers) {
    QNObjectBase* o = QNObjectBase_Alloc(0, VALUE_UNSET, false);
    o->AddReal("width", 3, 7);
    o->AddString("title", "hi", 1);
    EXPECT_TRUE(o->HasMember("width"));
    EXPECT_EQ(o->FindMember("width")->flags, 7u);
    EXPECT_STREQ(QNValue_GetCString(o->FindMember("title")), "hi");
    o->GetOrAddMember("empty");
    EXPECT_FALSE(o->HasMember("empty"));
    EXPECT_EQ(o->FindMember("never_registered_name_xyz"), nullptr);
    o->flags &= ~OBJECT_FLAG_EXTENSIBLE;
    o->AddReal("width", 9, 7);
    EXPECT_EQ(o->FindMember("width")->val, 3);
}

// An object without a slot array (an instance's variables) keeps each variable in one cell of its member table,
// wherever the table put it: at its home position, moved along by a colliding id, or moved again when the table
// grew. Every id reads back its own cell and number, before and after more ids join.
TEST_F(CollectorTest, EveryVariableIdKeepsItsOwnCellWhereverTheTableHoldsIt) {
    std::vector<int32_t> ids;
    for (int32_t k = 0; k < 24; ++k) ids.push_back(k);           // neighbours: the table grows under them
    for (int32_t k = 1; k <= 12; ++k) ids.push_back(k * 64 - 1); // the same home position at every table size
    ids.push_back(100000);
    ids.push_back(0x7FFFFFFD);
    QNObjectBase* o = QNObjectBase_Alloc(0, VALUE_UNSET, false);
    std::vector<QNValue*> cells;
    for (size_t n = 0; n < ids.size(); ++n) {
        QNValue* c = o->GetSlot(ids[n]);
        ASSERT_NE(c, nullptr) << "id " << ids[n];
        QNValue_SetReal(c, (double)n);
        cells.push_back(c);
        for (size_t k = 0; k <= n; ++k) {
            QNValue* again = o->GetSlot(ids[k]);
            ASSERT_EQ(again, cells[k]) << "id " << ids[k] << " after " << n + 1 << " ids";
            EXPECT_EQ(again->val, (double)k) << "id " << ids[k];
        }
    }
    QNObjectBase_Free(o);
}

TEST_F(CollectorTest, TracedObjectsRememberWhereTheyWereMadeInstancesDoNot) {
    MakeObject(0, "obj_traced");
    g_VMTraceEnabled = true;
    QNObjectBase* made = new QNObjectBase(1, VALUE_UNSET);
    CInstance* inst = Create(0);
    g_VMTraceEnabled = false;
    ASSERT_NE(made->creationNativeStack, nullptr);
    EXPECT_NE(std::strlen(made->creationNativeStack), 0u);
    ASSERT_NE(made->creationScriptStack, nullptr);
    EXPECT_EQ(inst->creationNativeStack, nullptr);
    EXPECT_EQ(inst->creationScriptStack, nullptr);
    delete made; // frees both texts
    QNObjectBase* untraced = new QNObjectBase(1, VALUE_UNSET);
    EXPECT_EQ(untraced->creationNativeStack, nullptr);
    delete untraced;
}
