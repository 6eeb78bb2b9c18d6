/*
 * Pins down what the container templates promise about growth, holes, out-of-range reads and who
 * frees an element. Element lifetime is observed from outside: a static counter rises and falls
 * with the test records, while blocks from the memory manager are left for the leak checker. The
 * array variants differ mainly in what shrinking does to their elements, so several tests end by
 * setting the length to 0. The two linked lists take a disposal mode when constructed, which Clear
 * applies, while Remove and Pop hand the record back to the caller.
 */
#include "Platform/Platform_Array.h"
#include "Platform/Platform_List.h"
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Counts constructions minus destructions in live, so a missed or doubled delete shows as a wrong
// number. The two link fields are what the linked list threads its records through.
struct Tracked {
    static int live;
    Tracked* m_pNext = nullptr;
    Tracked* m_pPrev = nullptr;
    int id;
    explicit Tracked(int i = 0) : id(i) { ++live; }
    virtual ~Tracked() { --live; }
};
int Tracked::live = 0;

TEST(cARRAY_CLASS, OwnsItsElements) {
    Tracked::live = 0;
    {
        cARRAY_CLASS<Tracked> arr;
        arr.SetLength(3);
        for (int i = 0; i < 3; ++i)
            arr[i] = new Tracked(i);
        // Length goes from 3 to 7 and slots 3 to 5 stay null, so four records are alive: 0, 1, 2
        // and 6.
        arr.Set(6, new Tracked(6)); // beyond the end: the array grows
        EXPECT_EQ(arr.GetLength(), 7);
        EXPECT_EQ(arr.Get(4), nullptr);
        EXPECT_EQ(arr.Get(7), nullptr);
        EXPECT_EQ(arr.Get(-1), nullptr);
        EXPECT_EQ(arr.Get(6)->id, 6);
        EXPECT_EQ(Tracked::live, 4);
        arr.SetLength(0);
        EXPECT_EQ(Tracked::live, 0);
        EXPECT_EQ(arr.GetLength(), 0);
        EXPECT_EQ(arr.Items(), nullptr);
        // Starts again from the released block and leaves a record for the destructor to delete.
        arr.Set(1, new Tracked(1));
    }
    EXPECT_EQ(Tracked::live, 0) << "the destructor empties the array";
}

TEST(cARRAY_CLASS, LongerLengthsExposeEmptySlots) {
    cARRAY_CLASS_NO_DELETE<Tracked> arr;
    // The records are locals, so an array that deleted its elements would free stack memory. The
    // count of 2 below also needs live to be zero on entry.
    Tracked a, b;
    arr.SetLength(4);
    arr[2] = &a;
    arr[3] = &b;
    arr.SetLength(2); // the block does not shrink ...
    arr.SetLength(4); // ... but the slots come back empty
    EXPECT_EQ(arr.Get(2), nullptr);
    EXPECT_EQ(arr.Get(3), nullptr);
    arr.SetLength(0);
    EXPECT_EQ(Tracked::live, 2) << "no element is deleted";
}

TEST(cARRAY_CLASS_GROW, AddFillsHolesThenGrowsByTheStep) {
    cARRAY_CLASS_GROW<const char> names(8);
    EXPECT_EQ(names.GetLength(), 0);
    EXPECT_EQ(names.Add("a"), 0);
    EXPECT_EQ(names.GetLength(), 8);
    // The count is one past the highest slot set, here 5, while slots 1 to 3 are still holes that
    // the next adds fill.
    names.SetAt(4, "e");
    EXPECT_EQ(names.GetCount(), 5);
    EXPECT_EQ(names.Add("b"), 1) << "the first empty slot below the count";
    EXPECT_EQ(names.Add("c"), 2);
    EXPECT_EQ(names.Add("d"), 3);
    EXPECT_EQ(names.Add("f"), 5);
    for (int i = 6; i < 8; ++i)
        names.Add("g");
    EXPECT_EQ(names.GetLength(), 8);
    // All eight slots are taken, so this add extends the length by the step of 8 and lands in the
    // first new slot.
    EXPECT_EQ(names.Add("i"), 8);
    EXPECT_EQ(names.GetLength(), 16);
    EXPECT_STREQ(names.GetAt(4), "e");
    EXPECT_EQ(names.GetAt(16), nullptr);
    names.SetLength(0);
    EXPECT_EQ(names.GetCount(), 0);
    EXPECT_EQ(names.GetLength(), 0);
}

TEST(cARRAY_MEMORY, FreesOnlyManagedBlocksAndInsertsInPlace) {
    static char literal[] = "from the data file";
    cARRAY_MEMORY<char> names;
    auto managed = [](const char* s) {
        char* p = static_cast<char*>(MEM_ALLOC(std::strlen(s) + 1, false));
        std::strcpy(p, s);
        return p;
    };
    names.Insert(0, managed("b"));
    names.Insert(0, managed("a"));
    names.Insert(5, literal); // beyond the end: appended
    // Pushes the literal from slot 2 to slot 3. The pointer comparison below shows that it was
    // stored without being copied.
    names.Insert(2, managed("c"));
    ASSERT_EQ(names.GetLength(), 4);
    EXPECT_STREQ(names[0], "a");
    EXPECT_STREQ(names[1], "b");
    EXPECT_STREQ(names[2], "c");
    EXPECT_EQ(names[3], literal);
    names.SetLength(0); // the leak checker catches a managed text left behind
    EXPECT_STREQ(literal, "from the data file");
}

TEST(cARRAY_STRUCTURE, HoldsRecordsByValue) {
    struct Slot {
        uint8_t inUse;
        int32_t kind;
    };
    cARRAY_STRUCTURE<Slot> slots;
    slots.SetLength(2);
    EXPECT_EQ(slots[1].kind, 0);
    slots[0] = {1, 7};
    slots[1] = {1, 9};
    slots.Insert(1, Slot{0, 8});
    ASSERT_EQ(slots.GetLength(), 3);
    EXPECT_EQ(slots[0].kind, 7);
    EXPECT_EQ(slots[1].kind, 8);
    EXPECT_EQ(slots[2].kind, 9);
    slots.Clear();
    EXPECT_EQ(slots.GetLength(), 0);
    EXPECT_EQ(slots.Items(), nullptr);
}

TEST(List, DoublesWhenFull) {
    List<Tracked> list(32);
    EXPECT_EQ(list.Capacity(), 32);
    std::vector<Tracked> items(70);
    for (auto& t : items)
        list.Add(&t);
    EXPECT_EQ(list.Count(), 70);
    // 70 items need two doublings: 32 to 64 to 128.
    EXPECT_EQ(list.Capacity(), 128);
    EXPECT_EQ(list.Get(69), &items[69]);
    EXPECT_EQ(list.Get(70), nullptr);
    EXPECT_EQ(list.Get(-1), nullptr);
    EXPECT_TRUE(list.Remove(&items[0]));
    EXPECT_EQ(list.Get(0), &items[1]);
    EXPECT_EQ(list.Count(), 69);
    EXPECT_FALSE(list.Remove(&items[0]));
    List<Tracked> empty;
    empty.Add(&items[0]);
    EXPECT_EQ(empty.Get(0), &items[0]);
}

TEST(LinkedList, LinksThroughTheRecordsAndClearsByMode) {
    Tracked::live = 0;
    LinkedList<Tracked> list(HASH_VALUE_DELETE);
    Tracked* b = new Tracked(2);
    list.Add(b);
    list.AddFirst(new Tracked(1));
    list.Add(new Tracked(4));
    list.InsertAfter(b, new Tracked(3));
    std::vector<int> ids;
    for (Tracked* t = list.First(); t; t = t->m_pNext)
        ids.push_back(t->id);
    EXPECT_EQ(ids, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(list.Last()->m_pPrev->id, 3);
    // Remove only unlinks, so b must be deleted by hand, and Clear then disposes of the other
    // three.
    list.Remove(b);
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.First()->m_pNext->id, 3);
    delete b;
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.First(), nullptr);
    EXPECT_EQ(Tracked::live, 0);

    SLinkedList<Tracked> stack(HASH_VALUE_DELETE);
    stack.Push(new Tracked(2));
    stack.Push(new Tracked(1));
    stack.Add(new Tracked(3));
    EXPECT_EQ(stack.First()->id, 1);
    EXPECT_EQ(stack.Last()->id, 3);
    Tracked* last = stack.Last();
    // Taking out the tail has to move the last pointer back to record 2.
    EXPECT_TRUE(stack.Remove(last));
    EXPECT_EQ(stack.Last()->id, 2);
    delete last;
    Tracked* first = stack.Pop();
    EXPECT_EQ(first->id, 1);
    delete first;
    EXPECT_EQ(stack.Count(), 1);
    stack.Clear();
    EXPECT_EQ(Tracked::live, 0);
}

} // namespace
