/*
 * Checks value comparison and the list, stack, queue and map structures, partly on local C++
 * objects and partly through the named built-in functions reached with Call. Structures made by
 * name live in global tables, one per kind, and are addressed by the lowest free number, so the
 * fixture empties the tables around each of its tests to make those ids predictable. The nesting
 * tests build on this: an entry is a plain id until it is marked, and the mark makes the holder
 * responsible for destroying what it names. Failures reach the tests as lines gathered by Capture.
 */
#include "DsTestUtil.h"
#include "Base/Base_AsyncEvent.h"
#include "Function/Function_Math.h"
#include "Support/Support_Digest.h"
#include <cmath>

namespace {

class Ds : public ::testing::Test {
protected:
    void SetUp() override {
        Ds_DestroyAll();
        // The precision is global and one test below changes it to 0.001. Resetting it here, not
        // in TearDown, gives each test the same starting value whatever ran before it.
        g_DsPrecision = 1e-8;
    }
    void TearDown() override { Ds_DestroyAll(); }
    Capture capture;
};

// ---------------------------------------------------------------------------------------------------------------
// Comparison

TEST(CompareValues, RulesByKindPair) {
    V nan(std::nan(""));
    V strA("a"), strA2("a"), strB("b"), strUpperB("B"), empty("");
    // A string value built from a null pointer, as opposed to one holding an empty text. The table
    // expects the two to compare as equal.
    V noText;
    QNValue_SetString(&noText.v, nullptr);
    // Each row passes its own eps, so the table doesn't depend on the global precision. A result
    // of 1 doesn't promise -1 for the swapped pair: an int32 against a string gives 1 in both
    // orders, and NaN against itself gives 1, so 1 also stands for pairs that have no order.
    struct Case {
        const char* what;
        V a, b;
        double eps;
        int expected;
    } cases[] = {
        {"0.1+0.2 vs 0.3 within ds precision", V(0.1 + 0.2), V(0.3), 1e-8, 0},
        {"1 vs 1.5", V(1.0), V(1.5), 1e-8, -1},
        {"2 vs 1", V(2), V(1), 1e-8, 1},
        {"within a wide precision", V(1), V(1.4), 0.5, 0},
        {"outside a wide precision", V(1), V(1.6), 0.5, -1},
        {"maths epsilon is finer", V(1.0), V(1.0 + 1e-9), 1e-10, -1},
        {"number vs int32 in single precision", V(16777217.0), V::I32(16777216), 1e-10, 0},
        {"int32 vs number in single precision", V::I32(16777216), V(16777217.0), 1e-10, 0},
        {"number truncated against int64", V(2.7), V::I64(2), 1e-8, 0},
        {"negative number truncated against int64", V(-2.7), V::I64(-2), 1e-8, 0},
        {"int64 vs number", V::I64(3), V(2.9), 1e-8, 1},
        {"bool true vs number 1", V::Bool(true), V(1), 1e-8, 0},
        {"bool true vs int32 1", V::Bool(true), V::I32(1), 1e-8, 0},
        {"int32 full range", V::I32(2147483647), V::I32(-1), 1e-8, 1},
        {"int32 vs int64", V::I32(-5), V::I64(-4), 1e-8, -1},
        {"strings with the same text", strA, strA2, 1e-8, 0},
        {"a before b", strA, strB, 1e-8, -1},
        {"B before a (byte order)", strUpperB, strA, 1e-8, -1},
        {"missing text faces empty text", empty, noText, 1e-8, 0},
        {"undefined vs undefined", V::Undef(), V::Undef(), 1e-8, 0},
        {"number before undefined", V(5), V::Undef(), 1e-8, -1},
        {"undefined after number", V::Undef(), V(5), 1e-8, 1},
        {"string after number", strA, V(5), 1e-8, 1},
        {"number before string", V(5), strA, 1e-8, -1},
        {"int32 vs string", V::I32(1), strA, 1e-8, 1},
        {"string vs int32", strA, V::I32(1), 1e-8, 1},
        {"NaN never equal", nan, nan, 1e-8, 1},
    };
    // The less obvious rows rest on conversions. 16777217 is 2^24 + 1, which a float can't hold,
    // so it rounds to 16777216 and equals the int32 despite the tiny eps. Against an int64 the
    // number loses its fraction towards zero: 2.7 becomes 2 and -2.7 becomes -2, yet 3 against 2.9
    // is still greater.
    for (auto& c : cases) EXPECT_EQ(CompareValues(&c.a.v, &c.b.v, c.eps), c.expected) << c.what;
}

TEST(CompareValues, MarksDoNotChangeComparison) {
    V a(3), b(3);
    // The mark is a flag bit stored in the kind word next to the kind itself, so a comparison that
    // used the raw word would take this number for another kind.
    a.v.kind |= DS_MARK_LIST;
    EXPECT_EQ(CompareValues(&a.v, &b.v, 1e-8), 0);
    // The bare kind is put back so that the value leaves scope as the plain number it was created
    // as.
    a.v.kind = VALUE_REAL;
}

// ---------------------------------------------------------------------------------------------------------------
// Lists, stacks, queues

std::vector<double> Numbers(CDS_List& l) {
    // Reads the number field of each entry without looking at its kind, so it is meant for lists
    // that hold real numbers only.
    std::vector<double> out;
    for (int i = 0; i < l.Size(); ++i) out.push_back(l.GetEntry(i)->val);
    return out;
}

TEST_F(Ds, ListInsertSortAndOrderOfMixedKinds) {
    CDS_List l;
    for (double d : {3.0, 1.0, 2.0}) l.Add(V(d).p());
    l.Insert(3, V(9).p()); // index = count appends
    l.Insert(5, V(7).p()); // beyond: nothing
    EXPECT_EQ(Numbers(l), (std::vector<double>{3, 1, 2, 9}));
    l.Sort(true);
    EXPECT_EQ(Numbers(l), (std::vector<double>{1, 2, 3, 9}));
    l.Sort(false);
    EXPECT_EQ(Numbers(l), (std::vector<double>{9, 3, 2, 1}));

    // Equal within precision: ascending keeps the order, descending reverses it.
    CDS_List e;
    // The two numbers differ by 1e-9, less than the 1e-8 set in SetUp, so the sort sees a tie. The
    // exact comparisons below can still tell them apart and show which one came first.
    e.Add(V(1.0).p());
    e.Add(V(1.000000001).p());
    e.Sort(true);
    EXPECT_EQ(e.GetEntry(0)->val, 1.0);
    e.Sort(false);
    EXPECT_EQ(e.GetEntry(0)->val, 1.000000001);

    CDS_List m;
    // Numbers sort before strings, and strings by their bytes, so b, 1, a becomes 1, a, b.
    m.Add(V("b").p());
    m.Add(V(1).p());
    m.Add(V("a").p());
    m.Sort(true);
    EXPECT_EQ(m.GetEntry(0)->kind, (uint32_t)VALUE_REAL);
    EXPECT_STREQ(QNValue_GetCString(m.GetEntry(1)), "a");
    EXPECT_STREQ(QNValue_GetCString(m.GetEntry(2)), "b");
}

TEST_F(Ds, ListSetBeyondTheEndGrowsEnough) {
    CDS_List l;
    l.Add(V(1).p());
    l.Set(1000, V("far").p()); // far past the capacity: the list grows to hold it
    EXPECT_EQ(l.Size(), 1001);
    EXPECT_GE(l.Capacity(), 1001);
    EXPECT_STREQ(QNValue_GetCString(l.GetEntry(1000)), "far");
    // The gap between the old end and the new index is filled with real numbers, so entries 1 to
    // 999 can be read without a check.
    EXPECT_EQ(l.GetEntry(500)->kind, (uint32_t)VALUE_REAL);
    // A negative index is ignored: the size stays as it was.
    l.Set(-1, V(5).p());
    EXPECT_EQ(l.Size(), 1001);
    V out;
    // The optional last argument receives the entry that is being replaced, here the 1 added at
    // the start, while the list now holds 2.
    l.Set(0, V(2).p(), &out.v);
    EXPECT_EQ(out.num(), 1);
}

TEST_F(Ds, ShuffleFollowsTheSeedAndKeepsEntries) {
    CDS_List a, b, one;
    for (int i = 0; i < 20; ++i) {
        a.Add(V(i).p());
        b.Add(V(i).p());
    }
    one.Add(V(5).p());
    // Both lists start as 0 to 19 and are shuffled as the first step after the same seed, so they
    // must end in the same order. The one-entry list is shuffled between the two, and the second
    // seeding cancels whatever it drew.
    Random_SetSeed(42);
    a.Shuffle();
    one.Shuffle();
    Random_SetSeed(42);
    b.Shuffle();
    EXPECT_EQ(Numbers(a), Numbers(b));
    // Sorting the shuffled numbers must give 0 to 19 again, which shows that no entry was lost or
    // doubled.
    auto sorted = Numbers(a);
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < 20; ++i) EXPECT_EQ(sorted[(size_t)i], i);
    EXPECT_EQ(Numbers(one), std::vector<double>{5});
    CDS_List empty;
    empty.Shuffle();
    EXPECT_EQ(empty.Size(), 0);
}

TEST_F(Ds, QueueCompactsAfterHeadPassesTheMiddle) {
    CDS_Queue q;
    for (int i = 0; i < 20; ++i) q.Enqueue(V(i).p());
    for (int i = 0; i < 16; ++i) EXPECT_EQ(q.Dequeue()->val, i);
    // This call triggers the compaction. Of the 20 entries, 17, 18 and 19 remain and move to cells
    // 0 to 2, so the head index becomes 0 and the tail index, one past the last entry, becomes 3.
    // The returned pointer must still read 16 after the move.
    QNValue* seventeenth = q.Dequeue();
    ASSERT_TRUE(seventeenth);
    EXPECT_EQ(seventeenth->val, 16);
    EXPECT_EQ(q.HeadIndex(), 0);
    EXPECT_EQ(q.TailIndex(), 3);
    EXPECT_EQ(q.Head()->val, 17);
    EXPECT_EQ(q.Tail()->val, 19);

    CDS_Queue full, copy;
    // The last entry sits in the final cell, one below the tail index. A copy that stopped one
    // cell short would lose the 15.
    for (int i = 0; i < 16; ++i) full.Enqueue(V(i).p()); // tail = slot count
    copy.Copy(&full);
    EXPECT_EQ(copy.Tail()->val, 15);
    CDS_Queue empty;
    // Taking or looking at an entry of an empty queue or stack gives a null pointer, so callers
    // have to test the result before they read it.
    EXPECT_EQ(empty.Head(), nullptr);
    EXPECT_EQ(empty.Tail(), nullptr);
    EXPECT_EQ(empty.Dequeue(), nullptr);
    CDS_Stack s;
    EXPECT_EQ(s.Pop(), nullptr);
}

TEST_F(Ds, CopyResizesStacksAndQueuesToTheSource) {
    CDS_Stack small, big;
    small.Push(V("a").p());
    for (int i = 0; i < 40; ++i) big.Push(V("held").p()); // grows past its first 16 cells
    EXPECT_EQ(big.Size(), 40);
    small.Copy(&big); // grows the copy
    EXPECT_EQ(small.Size(), 40);
    EXPECT_STREQ(QNValue_GetCString(small.Top()), "held");
    CDS_Stack one;
    one.Push(V("b").p());
    big.Copy(&one); // the cells beyond the source are released
    EXPECT_EQ(big.Size(), 1);
    // After this pop the stack must be empty. Any of the 40 earlier entries still counted would
    // show up in the next pop.
    EXPECT_STREQ(QNValue_GetCString(big.Pop()), "b");
    EXPECT_EQ(big.Pop(), nullptr);

    CDS_Queue q, longer;
    q.Enqueue(V(1).p());
    for (int i = 0; i < 20; ++i) longer.Enqueue(V("held").p());
    longer.Copy(&q);
    EXPECT_EQ(longer.Size(), 1);
    // The copy takes over the slot count of its source, 16, and doesn't keep the larger one it had
    // grown to for 20 entries.
    EXPECT_EQ(longer.SlotCount(), 16);
    EXPECT_EQ(longer.Head()->val, 1);
}

// ---------------------------------------------------------------------------------------------------------------
// Maps

TEST_F(Ds, MapAddFindAndKeyKinds) {
    CDS_Map m;
    EXPECT_TRUE(m.Add(V("a").p(), V(1).p()));
    EXPECT_TRUE(m.Add(V("b").p(), V(2).p()));
    // Adding a key that is already there fails and leaves the first value in place. Replacing a
    // value takes Set.
    EXPECT_FALSE(m.Add(V("a").p(), V(3).p()));
    EXPECT_EQ(m.Size(), 2);
    EXPECT_EQ(m.Find(V("a").p())->value.val, 1);

    // A whole number names the same entry whether it comes as a real, an int32 or an int64, so the
    // hash has to agree across these kinds as well as the comparison.
    EXPECT_TRUE(m.Add(V::I32(5).p(), V("five").p()));
    EXPECT_TRUE(m.Exists(V(5).p()));
    EXPECT_TRUE(m.Exists(V::I64(5).p()));
    EXPECT_TRUE(m.Delete(V(5).p()));
    EXPECT_FALSE(m.Exists(V::I32(5).p()));

    m.Add(V(0.0).p(), V(1).p());
    EXPECT_FALSE(m.Exists(V(-0.0).p())); // other bits, other bucket
    EXPECT_TRUE(m.Exists(V(0.0).p()));

    // Both checks of the output give 7 for different reasons. For a new key it receives the value
    // just stored; for an existing key it receives the value being replaced, while the map moves
    // on to 8.
    V out;
    m.Set(V("new").p(), V(7).p(), &out.v);
    EXPECT_EQ(out.num(), 7);
    m.Set(V("new").p(), V(8).p(), &out.v);
    EXPECT_EQ(out.num(), 7);
    EXPECT_EQ(m.Find(V("new").p())->value.val, 8);
}

TEST_F(Ds, MapOrderIsBucketThenInsertion) {
    CDS_Map m;
    std::vector<std::string> keys = {"k0", "k1", "k2", "k3", "k4", "k5", "k6", "k7", "k8", "k9"};
    for (auto& k : keys) m.Add(V(k.c_str()).p(), V(1).p());
    uint32_t last = 0;
    int n = 0;
    for (DsMapNode* e = m.FindFirst(); e; e = m.NextInOrder(e), ++n) {
        // Repeats the map's own placement: the CRC of the key's two characters, cut to its low 8
        // bits, which fits a default map of 256 buckets. The walk may stay in a bucket or go up,
        // but never back. Order inside one bucket is checked by the colliding pair further down.
        uint32_t bucket = CRC32_Buffer(QNValue_GetCString(&e->key), 2) & 255;
        EXPECT_GE(bucket, last);
        last = bucket;
    }
    EXPECT_EQ(n, 10);
    // Stepping past either end gives null, and so does asking for the neighbour of an absent key.
    // Stepping by key must reach the same node as stepping from the node itself.
    EXPECT_EQ(m.FindNext(&m.FindLast()->key), nullptr);
    EXPECT_EQ(m.FindPrevious(&m.FindFirst()->key), nullptr);
    EXPECT_EQ(m.FindNext(V("absent").p()), nullptr);
    EXPECT_EQ(m.FindNext(&m.FindFirst()->key), m.NextInOrder(m.FindFirst()));
}

TEST_F(Ds, MapWithCollidingBucketsKeepsKeysApart) {
    CDS_Map m(1); // one bucket: every key collides
    m.Add(V("x").p(), V(1).p());
    m.Add(V("y").p(), V(2).p());
    // Removes the entry added first, so the rest of the chain has to stay linked for the other key
    // to be found.
    EXPECT_TRUE(m.Delete(V("x").p()));
    EXPECT_EQ(m.Find(V("y").p())->value.val, 2);
}

// Two different texts with one CRC land in one bucket with one hash: only the key comparison keeps them apart.
TEST_F(Ds, MapKeysWithTheSameCrcStayApart) {
    // The rest of the test is only meaningful if the two texts really collide, so this stops it at
    // once when they don't.
    ASSERT_EQ(CRC32_String("plumless"), CRC32_String("buckeroo"));
    CDS_Map m;
    EXPECT_TRUE(m.Add(V("plumless").p(), V(1).p()));
    EXPECT_TRUE(m.Add(V("buckeroo").p(), V(2).p()));
    EXPECT_EQ(m.Size(), 2);
    EXPECT_EQ(m.Find(V("plumless").p())->value.val, 1);
    EXPECT_EQ(m.Find(V("buckeroo").p())->value.val, 2);
    EXPECT_STREQ(QNValue_GetCString(&m.FindNext(V("plumless").p())->key), "buckeroo"); // same bucket, added order
    EXPECT_TRUE(m.Delete(V("plumless").p()));
    EXPECT_FALSE(m.Exists(V("plumless").p()));
    EXPECT_EQ(m.Find(V("buckeroo").p())->value.val, 2);
    // The other key with the same hash is still in the bucket, and a delete that went by the hash
    // alone would remove it here.
    EXPECT_FALSE(m.Delete(V("plumless").p()));
    EXPECT_EQ(m.Size(), 1);
}

TEST_F(Ds, MapCreateWithBucketCountBelowOneWorks) {
    // Neither count leaves a bucket to put a key in, so creation must not take the number as it
    // is. The map still has to store and return an entry, without logging an error.
    for (int n : {0, -5}) {
        V id = Call("ds_map_create", {V(n)});
        EXPECT_EQ(Call("ds_map_add", {id, V("k"), V(1)}).num(), 1);
        EXPECT_EQ(Call("ds_map_find_value", {id, V("k")}).num(), 1);
        Call("ds_map_destroy", {id});
    }
    EXPECT_TRUE(Capture::Errors().empty());
}

// ---------------------------------------------------------------------------------------------------------------
// Nesting, ownership and ids

TEST_F(Ds, NestedStructuresAreDestroyedWithTheirOwner) {
    V outer = Call("ds_list_create", {});
    V inner = Call("ds_map_create", {});
    Call("ds_list_add", {outer, inner});
    // The list holds only the map's id as a number until this call. The mark records what kind of
    // structure the number names, and destroying the list then destroys the map too.
    Call("ds_list_mark_as_map", {outer, V(0)});
    Call("ds_list_destroy", {outer});
    EXPECT_EQ(Call("ds_exists", {inner, V(ds_type_map)}).num(), 0);

    // Deleting the entry first leaves the map alive.
    outer = Call("ds_list_create", {});
    inner = Call("ds_map_create", {});
    Call("ds_list_add", {outer, inner});
    Call("ds_list_mark_as_map", {outer, V(0)});
    // Removing an entry drops the reference but doesn't destroy what it names, so from here the
    // script has to destroy the map itself.
    Call("ds_list_delete", {outer, V(0)});
    Call("ds_list_destroy", {outer});
    EXPECT_EQ(Call("ds_exists", {inner, V(ds_type_map)}).num(), 1);
}

TEST_F(Ds, StructuresNestedInThemselvesAreClearedSafely) {
    // A map holding itself, a list holding itself, and a two-step cycle.
    V m = Call("ds_map_create", {});
    Call("ds_map_add_map", {m, V("self"), m});
    // Clearing follows the owned entry back to the map being cleared. It must neither recurse
    // without end nor destroy the map, which has to exist afterwards.
    Call("ds_map_clear", {m});
    EXPECT_EQ(Call("ds_exists", {m, V(ds_type_map)}).num(), 1);
    Call("ds_map_add_map", {m, V("self"), m});
    Call("ds_map_destroy", {m});
    EXPECT_EQ(Call("ds_exists", {m, V(ds_type_map)}).num(), 0);

    V l = Call("ds_list_create", {});
    Call("ds_list_add", {l, l});
    Call("ds_list_mark_as_list", {l, V(0)});
    Call("ds_list_clear", {l});
    EXPECT_EQ(Call("ds_list_size", {l}).num(), 0);

    V a = Call("ds_list_create", {});
    V b = Call("ds_map_create", {});
    Call("ds_list_add", {a, b});
    Call("ds_list_mark_as_map", {a, V(0)});
    Call("ds_map_add_list", {b, V("back"), a});
    // The list owns the map and the map owns the list, so destruction comes back to where it
    // began. Both must be gone afterwards, with no error from a second attempt on either id.
    Call("ds_list_destroy", {a});
    EXPECT_EQ(Call("ds_exists", {a, V(ds_type_list)}).num(), 0);
    EXPECT_EQ(Call("ds_exists", {b, V(ds_type_map)}).num(), 0);
    EXPECT_TRUE(Capture::Errors().empty());
}

TEST_F(Ds, CopiesDoNotOwnNestedStructures) {
    // Destroying a copy and its source must not destroy the nested list twice (its id is reused meanwhile).
    V src = Call("ds_map_create", {});
    V dst = Call("ds_map_create", {});
    V nested = Call("ds_list_create", {});
    Call("ds_map_add_list", {src, V("l"), nested});
    Call("ds_map_copy", {dst, src});
    // The copy carries the same id number as the source but not the ownership mark, so two maps
    // name the list and one owns it.
    EXPECT_EQ(Call("ds_map_find_value", {dst, V("l")}).num(), nested.num());
    Call("ds_map_destroy", {src});
    EXPECT_EQ(Call("ds_exists", {nested, V(ds_type_list)}).num(), 0);
    // The freed id is the lowest one, so this new and unrelated list gets it. The copy still holds
    // that number, and if it counted as an owner, destroying it would take the new list along.
    V reused = Call("ds_list_create", {});
    EXPECT_EQ(reused.num(), nested.num());
    Call("ds_map_destroy", {dst});
    EXPECT_EQ(Call("ds_exists", {reused, V(ds_type_list)}).num(), 1);

    V ls = Call("ds_list_create", {});
    V ld = Call("ds_list_create", {});
    V inner = Call("ds_map_create", {});
    Call("ds_list_add", {ls, inner});
    Call("ds_list_mark_as_map", {ls, V(0)});
    Call("ds_list_copy", {ld, ls});
    // The same rule with the copy destroyed first: the inner map must outlive it and go only with
    // the source list.
    Call("ds_list_destroy", {ld});
    EXPECT_EQ(Call("ds_exists", {inner, V(ds_type_map)}).num(), 1);
    Call("ds_list_destroy", {ls});
    EXPECT_EQ(Call("ds_exists", {inner, V(ds_type_map)}).num(), 0);
}

TEST_F(Ds, IdsReuseTheLowestFreeSlot) {
    EXPECT_EQ(Call("ds_list_create", {}).num(), 0);
    EXPECT_EQ(Call("ds_list_create", {}).num(), 1);
    EXPECT_EQ(Call("ds_list_create", {}).num(), 2);
    Call("ds_list_destroy", {V(1)});
    EXPECT_EQ(Call("ds_list_create", {}).num(), 1);
    EXPECT_EQ(Call("ds_list_create", {}).num(), 3);
    // Each kind counts its ids on its own, so the first map and the first grid get 0 although four
    // lists exist. An id therefore means nothing without its kind.
    EXPECT_EQ(Call("ds_map_create", {}).num(), 0);
    EXPECT_EQ(Call("ds_grid_create", {V(2), V(2)}).num(), 0);

    // The table grows by 16 slots and keeps what an earlier test grew it to.
    int before = g_DsStacks.count, capacityBefore = g_DsStacks.capacity;
    std::vector<V> stacks;
    for (int i = 0; i < 17; ++i) stacks.push_back(Call("ds_stack_create", {}));
    EXPECT_EQ(g_DsStacks.capacity, std::max(capacityBefore, 32));
    for (auto& s : stacks) Call("ds_stack_destroy", {s});
    EXPECT_EQ(Call("ds_stack_create", {}).num(), 0);
    // The count marks how far the table has been used, not how many stacks are alive: it stays at
    // 17 or more although one stack is left.
    EXPECT_EQ(g_DsStacks.count, std::max(before, 17));
}

TEST_F(Ds, IdChecksAndDestroyRules) {
    V l = Call("ds_list_create", {});
    V q = Call("ds_queue_create", {});
    // Ids lose their fraction towards zero, so 2.9 asks for list 2 and -0.5 further down asks for
    // list 0. A missing list gives undefined and one error line.
    EXPECT_EQ(Call("ds_list_size", {V(2.9)}).isUndef(), true); // list 2 does not exist
    EXPECT_EQ(Capture::Errors().size(), 1u);
    EXPECT_EQ(Capture::Errors()[0], "Data structure with index does not exist.");
    EXPECT_EQ(Call("ds_list_size", {V(-0.5)}).num(), 0); // addresses list 0
    EXPECT_EQ(Call("ds_list_size", {V("0")}).num(), 0);
    V second = Call("ds_list_create", {});
    Call("ds_list_add", {second, V(1), V(2)});
    EXPECT_EQ(Call("ds_list_size", {V("1")}).num(), 2); // a text id is read as its number
    Call("ds_list_destroy", {second});
    EXPECT_EQ(Call("ds_exists", {second, V(ds_type_list)}).num(), 0);

    Capture::Errors().clear();
    // The kinds differ here: destroying a list a second time is silent, while destroying a queue a
    // second time logs one error.
    Call("ds_list_destroy", {l});
    Call("ds_list_destroy", {l});
    EXPECT_TRUE(Capture::Errors().empty());
    Call("ds_queue_destroy", {q});
    Call("ds_queue_destroy", {q});
    EXPECT_EQ(Capture::Errors().size(), 1u);
    // A type number of 7 and a negative id both simply answer 0. The error count must stay at the
    // one left by the queue.
    EXPECT_EQ(Call("ds_exists", {V(0), V(7)}).num(), 0);
    EXPECT_EQ(Call("ds_exists", {V(-1), V(ds_type_map)}).num(), 0);
    EXPECT_EQ(Capture::Errors().size(), 1u);

    // The sign is dropped, so -0.001 sets a precision of 0.001.
    Call("ds_set_precision", {V(-0.001)});
    EXPECT_DOUBLE_EQ(g_DsPrecision, 0.001);
}

TEST_F(Ds, ResultMapsAndLockedAdders) {
    // The first argument counts the entries, and each entry is a key, a number and a text. A null
    // text stores the number; otherwise the text is stored and the number ignored, as with b here.
    int a = DsMap_CreateFromPairs(2, "a", 1.0, (const char*)nullptr, "b", 0.0, "x");
    CDS_Map* m = DsMap_Get(a);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->Find(V("a").p())->value.val, 1);
    EXPECT_STREQ(QNValue_GetCString(&m->Find(V("b").p())->value), "x");
    // A repeated key is added once, so two entries given make a map of size 1.
    int b = DsMap_CreateFromPairs(2, "a", 1.0, (const char*)nullptr, "a", 2.0, (const char*)nullptr);
    EXPECT_EQ(DsMap_Get(b)->Size(), 1);
    int c = DsMap_CreateFromPairs(0);
    EXPECT_TRUE(DsMap_Get(c) && DsMap_Get(c)->IsEmpty());
    // The locked adders follow the same rule as Add: an existing key is refused and its value
    // kept.
    EXPECT_FALSE(DsMap_AddRealLocked(a, "a", 9));
    EXPECT_EQ(m->Find(V("a").p())->value.val, 1);
    EXPECT_TRUE(DsMap_AddStringLocked(a, "s", "t"));
    DsMap_DestroyId(c);
    // An id whose map is gone is reported by a false result.
    EXPECT_FALSE(DsMap_AddReal(c, "k", 1));

    // Ending the game empties every table and leaves async_load naming no map, even from inside an event.
    int32_t asyncLoad = a;
    int32_t* const previousLoadMap = g_AsyncEventHooks.loadMap;
    g_AsyncEventHooks.loadMap = &asyncLoad;
    V list = Call("ds_list_create", {}), stack = Call("ds_stack_create", {}), queue = Call("ds_queue_create", {});
    V priority = Call("ds_priority_create", {}), grid = Call("ds_grid_create", {V(2), V(2)});
    Ds_DestroyAll();
    // The hook points at a local variable, so the earlier pointer goes back before an assertion
    // could end the test and leave the hook dangling.
    g_AsyncEventHooks.loadMap = previousLoadMap;
    EXPECT_EQ(asyncLoad, -1);
    EXPECT_EQ(DsMap_Get(a), nullptr);
    struct Kind {
        V id;
        int type;
    } kinds[] = {{list, ds_type_list}, {stack, ds_type_stack}, {queue, ds_type_queue},
                 {priority, ds_type_priority}, {grid, ds_type_grid}, {V(b), ds_type_map}};
    for (auto& k : kinds) EXPECT_EQ(Call("ds_exists", {k.id, V(k.type)}).num(), 0) << k.type;
}

} // namespace
