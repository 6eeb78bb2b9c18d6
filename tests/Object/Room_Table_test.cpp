// The room table and the room order: holes, names, neighbours in play order, rooms added, duplicated and
// assigned at run time.
#include "ObjectTestSupport.h"

namespace {
class RoomTableTest : public ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        Room_Init();
        // Three resource rooms, the middle one a hole; play order 2, 0.
        CGameRoom* a = new CGameRoom();
        a->SetName("rm_a");
        a->InitStoredLists();
        a->speed = 45;
        a->caption = static_cast<char*>(MemoryManager::Alloc(6, __FILE__, __LINE__, false));
        std::strcpy(a->caption, "Hello");
        Room_Insert(0, a);
        Room_Insert(1, nullptr);
        CGameRoom* c = new CGameRoom();
        c->SetName("rm_c");
        Room_Insert(2, c);
        const int32_t order[] = {2, 0};
        Room_SetOrder(order, 2);
    }
    void TearDown() override {
        Room_FreeAll();
        Run_CurrentRoom = m_room;
        ObjectTest::TearDown();
    }
};
} // namespace

TEST_F(RoomTableTest, OrderGivesFirstLastAndNeighbours) {
    EXPECT_EQ(Room_GetCount(), 3);
    EXPECT_FALSE(Room_Exists(1));
    EXPECT_EQ(Room_Get(1), nullptr);
    EXPECT_EQ(Room_GetFirst(), 2);
    EXPECT_EQ(Room_GetLast(), 0);
    struct Case { int32_t room, previous, next; } cases[] = {
        {2, -1, 0}, {0, 2, -1}, {1, -1, -1}, {7, -1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Room_GetPrevious(c.room), c.previous) << c.room;
        EXPECT_EQ(Room_GetNext(c.room), c.next) << c.room;
    }
}

TEST_F(RoomTableTest, RoomsMadeAtRunTimeAreNamedByIndexAndStayOutOfTheOrder) {
    EXPECT_EQ(Room_Duplicate(1), -1); // a hole
    EXPECT_EQ(Room_Duplicate(9), -1);
    EXPECT_EQ(Room_GetCount(), 3);

    int32_t added = Room_Add();
    EXPECT_EQ(added, 3);
    EXPECT_STREQ(Room_GetName(added), "__newroom3");
    EXPECT_EQ(Room_Find("__newroom3"), 3);
    EXPECT_EQ(Room_Get(added)->speed, 30);
    EXPECT_EQ(Room_GetNext(0), -1);
    EXPECT_EQ(Room_GetPrevious(added), -1);

    MakeObject(0, "obj_any");
    Room_Get(0)->AddInstanceRecord(10.9f, -3.5f, 0);
    int32_t dup = Room_Duplicate(0);
    EXPECT_EQ(dup, 4);
    EXPECT_STREQ(Room_GetName(dup), "__newroom4");
    CGameRoom* d = Room_Get(dup);
    EXPECT_EQ(d->speed, 45);
    EXPECT_STREQ(d->caption, "Hello");
    ASSERT_EQ(d->storedInstanceCount, 1);
    EXPECT_EQ(d->storedInstances[0].x, 10); // truncated toward zero
    EXPECT_EQ(d->storedInstances[0].y, -3);
    EXPECT_NE(d->storedInstances, Room_Get(0)->storedInstances); // its own copy
    EXPECT_EQ(d->activeList.count, 0); // no instances made

    // Assigning makes the target a copy of the source's records: a room that is not running holds no instances
    // (they are made when it starts), and no event runs.
    int ran = 0;
    On(Object_Get(0), EVENT_CREATE, 0, [&](CInstance*, CInstance*) { ++ran; });
    EXPECT_FALSE(Room_Assign(1, 0));
    EXPECT_TRUE(Room_Assign(2, 0));
    EXPECT_EQ(Room_Get(2)->speed, 45);
    EXPECT_EQ(Room_Get(2)->storedInstanceCount, 1);
    EXPECT_EQ(Room_Get(2)->activeList.count, 0);
    EXPECT_EQ(ran, 0);
}

// A room assigned at run time keeps its records under the ids the running copy of the source uses, and makes no
// instance of its own: assigned again or cleared, the running instance keeps its place in the instance-id table.
TEST_F(RoomTableTest, AnAssignedRoomsInstancesLeaveTheRunningInstancesFindable) {
    MakeObject(0, "obj_any");
    Room_Get(0)->AddInstanceRecord(10, 20, 0);
    int32_t id = Room_Get(0)->storedInstances[0].id;
    CGameRoom* running = new CGameRoom();
    running->CopyFrom(Room_Get(0), true);
    CInstance* live = Instance_Find(id);
    ASSERT_NE(live, nullptr);
    ASSERT_EQ(live, running->activeList.head);

    EXPECT_TRUE(Room_Assign(2, 0));
    EXPECT_TRUE(Room_Assign(2, 0)); // the first assigned copy goes
    EXPECT_EQ(Instance_Find(id), live);
    Room_Get(2)->DeleteAllInstances();
    EXPECT_EQ(Instance_Find(id), live);
    EXPECT_EQ(Instance_Find(id)->x, 10);
    delete running;
    EXPECT_EQ(Instance_Find(id), nullptr);
}
