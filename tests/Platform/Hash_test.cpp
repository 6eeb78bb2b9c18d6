/*
 * Checks the hash containers and hash functions against hand-computed slot positions, published
 * values and a reference map. The open-addressing map keeps its entries in one power-of-two array,
 * and a helper walks that array to verify its ordering after growth, removal and random churn. The
 * text-keyed variants run through the same operations with string keys. The chained map is tested
 * for bucket order, duplicate keys and the modes that decide what happens to a value when its node
 * goes. Integer keys hash to key + 1 cut to 31 bits, and the expected positions rest on that.
 */
#include "Platform/Platform_Hash.h"
#include <algorithm>
#include <climits>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using IntMap = RobinHoodMap<int32_t, int32_t>;

// Every live entry sits at or after its home with no empty slot in between, and no entry is further
// from home than the one before it plus one (the robin-hood order).
template <typename M> void ExpectRobinHoodInvariant(const M& map) {
    int live = 0;
    for (int32_t pos = 0; pos < map.Capacity(); ++pos) {
        // A stored hash of 0 marks an empty slot.
        if (map.Entries()[pos].hash == 0) continue;
        ++live;
        int32_t d = map.ProbeDistance(pos);
        for (int32_t back = 1; back <= d; ++back) {
            // The mask wraps backwards past slot 0, which needs a power-of-two capacity: with 8
            // slots, position 0 minus 1 gives 7.
            int32_t q = (pos - back) & (map.Capacity() - 1);
            ASSERT_NE(map.Entries()[q].hash, 0) << "gap before the entry at " << pos;
        }
        // An entry in its home slot has no order to keep with the one before it, which may belong
        // to another run or be empty.
        if (d > 0) {
            int32_t prev = (pos - 1) & (map.Capacity() - 1);
            ASSERT_GE(map.ProbeDistance(prev) + 1, d) << "robin-hood order broken at " << pos;
        }
    }
    EXPECT_EQ(live, map.Count());
}

TEST(RobinHoodMap, GrowsOnTheInsertThatFindsCountAboveThreshold) {
    IntMap map(128);
    EXPECT_EQ(map.Capacity(), 128);
    // Both thresholds are 0.6 of the capacity rounded down: 76 from 128, and 153 from 256.
    EXPECT_EQ(map.Threshold(), 76);
    for (int k = 0; k < 77; ++k)
        map.Insert(k * 3, k);
    EXPECT_EQ(map.Capacity(), 128) << "77 entries still fit";
    // The count is compared before the entry is added. The 77th insert saw 76, which is not above
    // 76; this one sees 77 and doubles the array, so all earlier keys have to be found again at
    // their new homes.
    map.Insert(1000, 1);
    EXPECT_EQ(map.Capacity(), 256);
    EXPECT_EQ(map.Threshold(), 153);
    EXPECT_EQ(map.Count(), 78);
    for (int k = 0; k < 77; ++k)
        ASSERT_EQ(*map.Find(k * 3), k);
    EXPECT_EQ(*map.Find(1000), 1);
    ExpectRobinHoodInvariant(map);
}

TEST(RobinHoodMap, InsertReplacesAnExistingKey) {
    IntMap map(8);
    map.Insert(5, 1);
    map.Insert(13, 2); // same home as 5 in 8 entries
    // Key 5 hashes to 6 and 13 to 14, both home 6. Replacing must compare keys along the probe
    // run, and it returns the slot of the existing entry without raising the count.
    int32_t* slot = map.Insert(5, 9);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(*slot, 9);
    EXPECT_EQ(map.Count(), 2);
    EXPECT_EQ(*map.Find(5), 9);
    EXPECT_EQ(*map.Find(13), 2);
}

TEST(RobinHoodMap, RemoveShiftsDisplacedEntriesBack) {
    IntMap map(8);
    // 7, 15 and 23 share home 0 (hash key + 1); 0 has home 1 and is pushed to position 3.
    for (int k : {7, 15, 23, 0})
        map.Insert(k, k * 10);
    EXPECT_EQ(map.Entries()[3].key, 0);
    EXPECT_EQ(map.ProbeDistance(3), 2);
    // Removal closes the gap instead of leaving a marker: 15, 23 and 0 each move one slot towards
    // home, and slot 3 becomes empty. A plain hole at slot 0 would end the search for 15 and 23
    // too early.
    EXPECT_TRUE(map.Remove(7));
    EXPECT_FALSE(map.Remove(7));
    EXPECT_EQ(map.Entries()[0].key, 15);
    EXPECT_EQ(map.Entries()[1].key, 23);
    EXPECT_EQ(map.Entries()[2].key, 0);
    EXPECT_EQ(map.Entries()[3].hash, 0);
    EXPECT_EQ(map.Count(), 3);
    for (int k : {15, 23, 0})
        ASSERT_EQ(*map.Find(k), k * 10);
    EXPECT_EQ(map.Find(7), nullptr);
    ExpectRobinHoodInvariant(map);
}

TEST(RobinHoodMap, MatchesAReferenceMapUnderRandomChurn) {
    IntMap map(8);
    std::unordered_map<int32_t, int32_t> ref;
    // The fixed seed keeps the sequence of keys and operations repeatable.
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int32_t> keys(0, 3000);
    for (int i = 0; i < 40000; ++i) {
        // A multiple of 1024 hashes to that multiple plus 1, so up to a capacity of 1024 all these
        // keys have home 1 and form long probe runs. The largest, 3000 * 1024, still fits in 32
        // bits.
        int32_t k = keys(rng) * ((i % 7 == 0) ? 1024 : 1); // some keys pile onto few homes
        switch (rng() % 3) {
        case 0:
        case 1:
            map.Insert(k, i);
            ref[k] = i;
            break;
        default:
            // The return value must agree with the reference too, including removals of keys that
            // are absent.
            EXPECT_EQ(map.Remove(k), ref.erase(k) == 1);
        }
        if (i % 4000 == 0) ExpectRobinHoodInvariant(map);
    }
    ASSERT_EQ(map.Count(), (int32_t)ref.size());
    for (auto [k, v] : ref)
        ASSERT_EQ(*map.Find(k), v) << k;
    for (int32_t k = -50; k < 0; ++k)
        EXPECT_EQ(map.Find(k), nullptr);
    ExpectRobinHoodInvariant(map);
    // Growth is decided before an insert, so the count may pass the threshold by one, as with 77
    // entries against 76 above.
    EXPECT_LE(map.Count(), map.Threshold() + 1);
}

TEST(RobinHoodMap, KeysWhoseHashIsZeroAreRefused) {
    IntMap map(8);
    // -1 + 1 is 0, and INT_MAX + 1 becomes 0 once cut to 31 bits. Stored with that hash, the entry
    // would look like an empty slot, so Insert returns null and adds nothing.
    EXPECT_EQ(map.Insert(-1, 1), nullptr);
    EXPECT_EQ(map.Insert(INT_MAX, 1), nullptr);
    EXPECT_EQ(map.Count(), 0);
    EXPECT_EQ(map.Find(-1), nullptr);
    // -5 and 2147483643 share a hash but are different keys.
    map.Insert(-5, 1);
    // Both keys hash to 0x7FFFFFFC, so only the comparison of the full key keeps them apart.
    map.Insert(2147483643, 2);
    EXPECT_EQ(map.Count(), 2);
    EXPECT_EQ(*map.Find(-5), 1);
    EXPECT_EQ(*map.Find(2147483643), 2);
    EXPECT_EQ(RobinHoodMap_HashInt(41), 42u);
}

TEST(RobinHoodMap, EntryAtWalksLiveEntriesInOrder) {
    IntMap map(16);
    for (int k : {3, 9, 1})
        map.Insert(k, k + 100);
    std::vector<int32_t> seen;
    for (int n = 0; n < map.Count(); ++n) {
        // Starts at -1 so that a key left unwritten would make the check below expect 99 and fail.
        int32_t key = -1;
        int32_t* v = RobinHoodMap_EntryAt(map, n, &key);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(*v, key + 100);
        seen.push_back(key);
    }
    // With 16 slots the homes are 2, 4 and 10 for keys 1, 3 and 9, whatever the order of
    // insertion.
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 3, 9})) << "entry order follows the hash positions";
    int32_t key = 0;
    // Valid indexes run from 0 to the count minus 1, so 3 is one past the end.
    EXPECT_EQ(map.EntryAt(3, &key), nullptr);
    EXPECT_EQ(map.EntryAt(-1, &key), nullptr);
    // A map built without a capacity must answer lookups with null before anything has been
    // inserted.
    IntMap empty;
    EXPECT_EQ(empty.EntryAt(0, &key), nullptr);
    EXPECT_EQ(empty.Find(1), nullptr);
}

TEST(RobinHoodMap, FreedEntriesComeBackEmptyAtTheSameCapacity) {
    StringRobinHoodMap<int32_t> names(128);
    names.Insert("spr_a", 0);
    // Drops the entries but remembers the capacity, and lookups on the freed map must simply miss.
    names.FreeEntries();
    EXPECT_EQ(names.Find("spr_a"), nullptr);
    EXPECT_EQ(names.Count(), 0);
    StringRobinHoodMap_Init(names);
    EXPECT_EQ(names.Capacity(), 128);
    EXPECT_EQ(names.Find("spr_a"), nullptr);
    names.FreeEntries();
    names.Insert("spr_b", 1); // an insert re-creates the array too
    EXPECT_EQ(names.Capacity(), 128);
    EXPECT_EQ(*names.Find("spr_b"), 1);
}

TEST(RobinHoodMap, TextKeys) {
    StringRobinHoodMap<int32_t> map(128);
    static const char* names[] = {"x", "y", "speed", "direction", "image_index", "arguments"};
    for (int i = 0; i < 6; ++i)
        StringRobinHoodMap_Insert(map, names[i], i);
    std::string copy = "speed"; // a different pointer with the same text
    ASSERT_NE(StringRobinHoodMap_Find(map, copy.c_str()), nullptr);
    EXPECT_EQ(*map.Find(copy.c_str()), 2);
    // A prefix of a stored name must not match.
    EXPECT_EQ(map.Find("spee"), nullptr);
    map.Insert(names[2], 20); // the same key pointer replaces
    EXPECT_EQ(map.Count(), 6);
    EXPECT_EQ(*map.Find("speed"), 20);
    const char* key = nullptr;
    EXPECT_NE(StringRobinHoodMap_EntryAt(map, 5, &key), nullptr);
    EXPECT_NE(key, nullptr);
    EXPECT_TRUE(map.Remove("x"));
    EXPECT_EQ(map.Find("x"), nullptr);
    EXPECT_EQ(*map.Find("arguments"), 5);

    // The hash-only form matches any text with the same 31-bit hash; distinct names are still kept apart.
    StringHashRobinHoodMap<int32_t> byHash(16);
    // Keys here are told apart by hash alone, so two names with equal hashes would count as one
    // key.
    byHash.Insert("alpha", 1);
    byHash.Insert("beta", 2);
    EXPECT_EQ(*byHash.Find(std::string("beta").c_str()), 2);
    EXPECT_EQ(byHash.Find("gamma"), nullptr);
}

// MurmurHash3 reads four-byte blocks and then a tail. "a" and "abc" are tail only, "aaaa" is one
// exact block, and the 43-byte sentence is ten blocks plus three bytes. The empty texts leave just
// the seed and the final mixing.
TEST(MurmurHash3, PublishedValues) {
    struct Case {
        const char* text;
        uint32_t seed;
        uint32_t hash;
    };
    const Case cases[] = {
        {"", 0, 0},
        {"", 1, 0x514E28B7},
        {"", 0xFFFFFFFF, 0x81F16F39},
        {"a", 0x9747B28C, 0x7FA09EA6},
        {"abc", 0, 0xB3DD93FA},
        {"aaaa", 0x9747B28C, 0x5A97808A},
        {"Hello, world!", 0x9747B28C, 0x24884CBA},
        {"The quick brown fox jumps over the lazy dog", 0x9747B28C, 0x2FA826CD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(MurmurHash3(c.text, std::strlen(c.text), c.seed), c.hash);
    }
    // The text form has to give the same results as seed 0.
    EXPECT_EQ(MurmurHash3_Text(""), 0u);
    EXPECT_EQ(MurmurHash3_Text("abc"), 0xB3DD93FAu);
}

// The digest is the XXH64 function: its published values, whatever pieces the bytes come in (pieces that end
// inside and across the 32-byte stripes, and empty ones), and a change of one bit anywhere changes it.
TEST(StreamDigest, PublishedValuesInAnyPieces) {
    struct Case {
        const char* text;
        uint64_t digest;
    };
    const Case cases[] = {
        {"", 0xEF46DB3751D8E999ull},
        {"a", 0xD24EC4F1A98C6E5Bull},
        {"abc", 0x44BC2CF5AD770999ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        StreamDigest d;
        d.Add(c.text, std::strlen(c.text));
        EXPECT_EQ(d.Value(), c.digest);
        EXPECT_EQ(d.Size(), std::strlen(c.text));
    }
    std::vector<uint8_t> bytes(1000);
    // i * 131 alone repeats every 256 bytes. The added i >> 5 makes each byte differ by 8 from the
    // one 256 earlier, so stripes that are swapped or skipped do not cancel out.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = (uint8_t)(i * 131 + (i >> 5));
    StreamDigest whole;
    whole.Add(bytes.data(), bytes.size());
    for (size_t piece : {1, 3, 8, 31, 32, 33, 64, 999}) {
        SCOPED_TRACE(piece);
        StreamDigest d;
        for (size_t at = 0; at < bytes.size(); at += piece) {
            // The last piece is cut to what is left: with 64-byte pieces it starts at 960 and
            // holds 40 bytes.
            d.Add(bytes.data() + at, std::min(piece, bytes.size() - at));
            d.Add(nullptr, 0);
        }
        EXPECT_EQ(d.Value(), whole.Value());
        EXPECT_EQ(d.Size(), bytes.size());
    }
    // 1000 bytes are 31 stripes of 32 and an 8-byte tail from 992, so 996 and 999 test the tail
    // and the others the striped part.
    for (size_t at : {0, 7, 31, 32, 500, 996, 999}) {
        SCOPED_TRACE(at);
        std::vector<uint8_t> changed = bytes;
        changed[at] ^= 0x10;
        StreamDigest d;
        d.Add(changed.data(), changed.size());
        EXPECT_NE(d.Value(), whole.Value());
    }
}

// ---------------------------------------------------------------------------------------------------------

struct Counted {
    // Tells disposal modes apart: a value that is kept leaves the count alone, one that is
    // destroyed lowers it.
    static int live;
    int id;
    explicit Counted(int i) : id(i) { ++live; }
    virtual ~Counted() { --live; }
};
int Counted::live = 0;

TEST(ChainedHash, ChainsKeepInsertionOrderWithinABucket) {
    ChainedHash<Counted> map(8);
    EXPECT_EQ(map.BucketCount(), 8);
    // The values are locals, so every removal in this test has to use the keep mode.
    Counted a(1), b(9), c(17), d(9), e(-6);
    map.Insert(1, &a);
    map.Insert(9, &b); // bucket 1 as well
    map.Insert(17, &c);
    map.Insert(9, &d);  // a second node for key 9: not merged
    map.Insert(-6, &e); // bucket 2 (the key taken as unsigned)
    EXPECT_EQ(map.Count(), 5);
    EXPECT_EQ(map.Find(9), &b) << "the first node with the key wins";
    EXPECT_EQ(map.Find(-6), &e);
    // 25 also falls in bucket 1, so the whole chain is walked before the miss is reported.
    EXPECT_EQ(map.Find(25), nullptr);
    auto& bucket = map.Buckets()[1];
    EXPECT_EQ(bucket.first->value, &a);
    EXPECT_EQ(bucket.last->value, &d);

    // Only the first node with the key goes, which uncovers the later one holding d.
    EXPECT_TRUE(map.Delete(9, HASH_VALUE_KEEP));
    EXPECT_EQ(map.Find(9), &d);
    // Removing the head of the chain must move the bucket's first pointer on to c.
    EXPECT_TRUE(map.Delete(1, HASH_VALUE_KEEP));
    EXPECT_EQ(map.Buckets()[1].first->value, &c);
    EXPECT_FALSE(map.Delete(1, HASH_VALUE_KEEP));
    EXPECT_EQ(map.Count(), 3);
    map.Clear(HASH_VALUE_KEEP);
    EXPECT_EQ(map.Count(), 0);
    EXPECT_EQ(Counted::live, 5) << "mode 0 leaves the values alone";
}

TEST(ChainedHash, ValueModesDisposeOfValues) {
    Counted::live = 0;
    ChainedHash<Counted> map(4);
    map.Insert(1, new Counted(1));
    map.Insert(2, new Counted(2));
    // Mode 3: destroyed in place, then freed to the memory manager.
    void* block = MEM_ALLOC(sizeof(Counted), true);
    // Built in place inside a block from the memory manager, so a plain delete would hand it to
    // the wrong allocator. The mode used to remove it runs the destructor and then frees the
    // block.
    map.Insert(3, new (block) Counted(3));
    EXPECT_EQ(Counted::live, 3);
    EXPECT_TRUE(map.Delete(3, HASH_VALUE_DESTROY_FREE));
    EXPECT_EQ(Counted::live, 2);
    map.Clear(HASH_VALUE_DELETE);
    EXPECT_EQ(Counted::live, 0);

    // Values of type void have no destructor to run, so their blocks are only freed.
    ChainedHash<void> raw(4);
    raw.Insert(5, MEM_ALLOC(300, false));
    raw.Insert(6, MEM_ALLOC(10, false));
    raw.Clear(HASH_VALUE_FREE); // the leak checker reports blocks left behind
    EXPECT_EQ(raw.Count(), 0);
}

TEST(ChainedHash, IteratesBucketsThenChains) {
    ChainedHash<int> empty(16);
    // An iterator over an empty map starts out finished: no value, bucket index -1, and Next stays
    // null.
    auto it = empty.IterBegin();
    EXPECT_EQ(it.Value(), nullptr);
    EXPECT_EQ(it.BucketIndex(), -1);
    EXPECT_EQ(it.Next(), nullptr);

    ChainedHash<int> map(4);
    int v[6] = {0, 1, 2, 3, 4, 5};
    map.Insert(6, &v[0]); // bucket 2
    map.Insert(1, &v[1]); // bucket 1
    map.Insert(2, &v[2]); // bucket 2
    map.Insert(5, &v[3]); // bucket 1
    map.Insert(3, &v[4]); // bucket 3
    std::vector<int> order;
    for (auto i = map.IterBegin(); !i.Done(); i.Next())
        order.push_back(*i.Value());
    // Each value is its insertion number. Bucket 1 gives 1 and 3, bucket 2 gives 0 and 2, bucket 3
    // gives 4: buckets ascend, and each chain keeps insertion order.
    EXPECT_EQ(order, (std::vector<int>{1, 3, 0, 2, 4}));
    EXPECT_EQ(ChainedHash<int>().IterBegin().Value(), nullptr);
}

} // namespace
