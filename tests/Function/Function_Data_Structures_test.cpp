#include "../Support/DsTestUtil.h"
#include <cmath>
#include <limits>

namespace {

class DsBuiltins : public ::testing::Test {
protected:
    void SetUp() override { Ds_DestroyAll(); }
    void TearDown() override { Ds_DestroyAll(); }
    Capture capture;
};

const std::string kNoDs = "Data structure with index does not exist.";

TEST_F(DsBuiltins, StacksAndQueues) {
    V s = Call("ds_stack_create", {});
    Call("ds_stack_push", {s, V(1), V(2), V(3)});
    EXPECT_EQ(Call("ds_stack_pop", {s}).num(), 3);
    EXPECT_EQ(Call("ds_stack_top", {s}).num(), 2);
    EXPECT_EQ(Call("ds_stack_size", {s}).num(), 2);
    V q = Call("ds_queue_create", {});
    Call("ds_queue_enqueue", {q, V("a"), V("b")});
    EXPECT_EQ(Call("ds_queue_head", {q}).str(), "a");
    EXPECT_EQ(Call("ds_queue_tail", {q}).str(), "b");
    EXPECT_EQ(Call("ds_queue_dequeue", {q}).str(), "a");
    V es = Call("ds_stack_create", {});
    V eq = Call("ds_queue_create", {});
    EXPECT_TRUE(Call("ds_stack_pop", {es}).isUndef());
    for (const char* f : {"ds_queue_dequeue", "ds_queue_head", "ds_queue_tail"}) EXPECT_TRUE(Call(f, {eq}).isUndef());
    EXPECT_TRUE(Capture::Errors().empty());
    V l = Call("ds_list_create", {});
    Call("ds_list_add", {l}); // too few arguments: the id error whatever the id
    EXPECT_EQ(Capture::Errors(), std::vector<std::string>{kNoDs});
}

TEST_F(DsBuiltins, EveryKindCopiesWritesReadsClearsAndDestroys) {
    struct Kind {
        std::string prefix, add;
        std::vector<V> entry; // what the add builtin takes after the id
    } kinds[] = {
        {"ds_stack_", "ds_stack_push", {V(5)}},
        {"ds_queue_", "ds_queue_enqueue", {V(5)}},
        {"ds_list_", "ds_list_add", {V(5)}},
        {"ds_map_", "ds_map_add", {V("k"), V(5)}},
        {"ds_priority_", "ds_priority_add", {V(5), V(1)}},
    };
    for (const Kind& k : kinds) {
        auto call = [&](const char* op, std::vector<V> args) { return Call((k.prefix + op).c_str(), args); };
        V a = call("create", {}), b = call("create", {}), c = call("create", {});
        std::vector<V> add{a};
        add.insert(add.end(), k.entry.begin(), k.entry.end());
        Call(k.add.c_str(), add);
        call("copy", {b, a});
        EXPECT_EQ(call("size", {b}).num(), 1) << k.prefix;
        EXPECT_EQ(call("empty", {b}).num(), 0) << k.prefix;
        call("read", {c, call("write", {a})});
        EXPECT_EQ(call("size", {c}).num(), 1) << k.prefix;
        call("clear", {a});
        EXPECT_EQ(call("empty", {a}).num(), 1) << k.prefix;
        EXPECT_TRUE(Capture::Errors().empty()) << k.prefix;

        call("copy", {b});
        call("size", {V(999)});
        call("destroy", {a});
        call("size", {a});
        EXPECT_EQ(Capture::Errors(), (std::vector<std::string>{k.prefix + "copy() - wrong number of arguments", kNoDs,
                                                               kNoDs}));
        Capture::Errors().clear();
    }
}

TEST_F(DsBuiltins, ListEntriesMarksAndSetVariants) {
    V l = Call("ds_list_create", {});
    Call("ds_list_add", {l, V(1), V("two"), V(3)});
    EXPECT_EQ(Call("ds_list_size", {l}).num(), 3);
    EXPECT_TRUE(Call("ds_list_find_value", {l, V(3)}).isUndef());
    EXPECT_TRUE(Call("ds_list_find_value", {l, V(-1)}).isUndef());
    EXPECT_EQ(Call("ds_list_find_index", {l, V("two")}).num(), 1);
    Call("ds_list_replace", {l, V(0), V(4)});
    V marked = Call("ds_list_mark_as_map", {l, V(0)});
    EXPECT_EQ(marked.kind(), (uint32_t)VALUE_REAL);
    V found = Call("ds_list_find_value", {l, V(0)});
    EXPECT_EQ(found.kind(), (uint32_t)VALUE_REAL);
    EXPECT_EQ(found.num(), 4);
    EXPECT_EQ(g_DsLists.Get((int)l.num())->GetEntry(0)->kind, DS_MARK_MAP);
    EXPECT_TRUE(Call("ds_list_mark_as_list", {l, V(10)}).isUndef());
    g_DsLists.Get((int)l.num())->GetEntry(0)->kind = VALUE_REAL; // no map 4 to own
    EXPECT_EQ(Call("ds_list_set_pre", {l, V(0), V(7)}).num(), 7);
    EXPECT_EQ(Call("ds_list_set_post", {l, V(0), V(8)}).num(), 7);
    EXPECT_EQ(Call("ds_list_find_value", {l, V(0)}).num(), 8);
    V empty = Call("ds_list_create", {});
    V e = Call("ds_list_empty", {empty});
    EXPECT_EQ(e.kind(), (uint32_t)VALUE_REAL);
    EXPECT_EQ(e.num(), 1);
}

// Setting past the end grows the list by a bounded amount; a position beyond that, or the largest integer, is an
// error that leaves the list as it was. A negative position does nothing.
TEST_F(DsBuiltins, ListSetFarPastTheEndIsRefused) {
    V l = Call("ds_list_create", {});
    for (const char* f : {"ds_list_set", "ds_list_set_pre", "ds_list_set_post"}) {
        Capture::Errors().clear();
        Call(f, {l, V(2147483647.0), V(1)});
        Call(f, {l, V(1 << 21), V(1)});
        EXPECT_EQ(Capture::Errors(), (std::vector<std::string>{std::string(f) + " : index 2147483647 is out of range",
                                                               std::string(f) + " : index 2097152 is out of range"}));
        EXPECT_EQ(Call("ds_list_size", {l}).num(), 0) << f;
    }
    // A negative position stores nothing and is no error: the pre form still gives the value, the post form nothing.
    Capture::Errors().clear();
    Call("ds_list_set", {l, V(-1), V(1)});
    EXPECT_EQ(Call("ds_list_set_pre", {l, V(-2), V(7)}).num(), 7);
    EXPECT_TRUE(Call("ds_list_set_post", {l, V(-2147483648.0), V(7)}).isUndef());
    EXPECT_EQ(Call("ds_list_size", {l}).num(), 0);
    EXPECT_TRUE(Capture::Errors().empty());
    Call("ds_list_set", {l, V(1000), V("far")});
    EXPECT_EQ(Call("ds_list_size", {l}).num(), 1001);
    EXPECT_EQ(Call("ds_list_find_value", {l, V(1000)}).str(), "far");
    EXPECT_TRUE(Capture::Errors().empty());
}

// A copy from a shorter list leaves nothing of the old contents behind: a set that extends the list over the cells
// they were in shows none of them.
TEST_F(DsBuiltins, AListCopiedFromAShorterOneKeepsNoOldEntriesInItsSpareCells) {
    V a = Call("ds_list_create", {}), b = Call("ds_list_create", {});
    for (int i = 0; i < 40; ++i) Call("ds_list_add", {a, V(("old " + std::to_string(i)).c_str())});
    for (int i = 0; i < 3; ++i) Call("ds_list_add", {b, V(i)});
    Call("ds_list_copy", {a, b});
    EXPECT_EQ(Call("ds_list_size", {a}).num(), 3);
    Call("ds_list_set", {a, V(45), V("new")});
    ASSERT_EQ(Call("ds_list_size", {a}).num(), 46);
    for (int i = 3; i < 45; ++i) {
        V v = Call("ds_list_find_value", {a, V(i)});
        EXPECT_NE(v.kind() & KIND_MASK, (uint32_t)VALUE_STRING) << i << ": " << v.str();
    }
    EXPECT_EQ(Call("ds_list_find_value", {a, V(2)}).num(), 2);
    EXPECT_EQ(Call("ds_list_find_value", {a, V(45)}).str(), "new");
    EXPECT_TRUE(Capture::Errors().empty());
}

// Disks whose centre or radius lies beyond the integer range touch nothing and return at once; a grid region
// copied to or from the far ends of the integer range touches only cells that exist.
TEST_F(DsBuiltins, GridDisksAndRegionsFarOutsideTheGrid) {
    V g = Call("ds_grid_create", {V(4), V(4)});
    Call("ds_grid_set_region", {g, V(0), V(0), V(3), V(3), V(2)});
    struct Disk { double x, y, r; } disks[] = {{1e18, 1, 1}, {1, -1e18, 1}, {1e300, 1e300, 1},
                                              {2, 2, -1}, {-3e9, 2, 1}, {2147483647.0, 2147483647.0, 2}};
    for (const Disk& d : disks) {
        for (const char* op : {"ds_grid_set_disk", "ds_grid_add_disk", "ds_grid_multiply_disk"})
            Call(op, {g, V(d.x), V(d.y), V(d.r), V(5)});
        EXPECT_EQ(Call("ds_grid_get_disk_sum", {g, V(d.x), V(d.y), V(d.r)}).num(), 0) << d.x;
        EXPECT_EQ(Call("ds_grid_value_disk_exists", {g, V(d.x), V(d.y), V(d.r), V(2)}).num(), 0) << d.x;
        EXPECT_EQ(Call("ds_grid_value_disk_x", {g, V(d.x), V(d.y), V(d.r), V(2)}).num(), -1) << d.x;
    }
    EXPECT_EQ(Call("ds_grid_get_sum", {g, V(0), V(0), V(3), V(3)}).num(), 32);
    // A disk that covers the whole grid from far away still sees every cell.
    EXPECT_EQ(Call("ds_grid_get_disk_sum", {g, V(-1e6), V(1), V(2e6)}).num(), 32);
    V s = Call("ds_grid_create", {V(2), V(2)});
    Call("ds_grid_set_region", {s, V(0), V(0), V(1), V(1), V(1)});
    for (double x : {-2147483648.0, 2147483647.0})
        for (const char* op : {"ds_grid_set_grid_region", "ds_grid_add_grid_region", "ds_grid_multiply_grid_region"}) {
            Call(op, {g, s, V(0), V(0), V(1), V(1), V(x), V(1)});
            Call(op, {g, s, V(-2147483648.0), V(0), V(2147483647.0), V(1), V(1), V(x)});
        }
    EXPECT_EQ(Call("ds_grid_get_sum", {g, V(0), V(0), V(3), V(3)}).num(), 32);
    Call("ds_grid_set_grid_region", {g, s, V(-2147483648.0), V(0), V(1), V(1), V(-1), V(0)});
    EXPECT_EQ(Call("ds_grid_get_sum", {g, V(0), V(0), V(3), V(3)}).num(), 30); // (0,0) and (0,1) now 1
}

// Adding a text to a text cell joins them whole, however long (it was cut at 1,023 bytes).
TEST_F(DsBuiltins, GridTextsJoinWhole) {
    V g = Call("ds_grid_create", {V(2), V(2)});
    std::string a(1500, 'a'), b(700, 'b');
    Call("ds_grid_set", {g, V(0), V(0), V(a.c_str())});
    Call("ds_grid_add", {g, V(0), V(0), V(b.c_str())});
    EXPECT_EQ(Call("ds_grid_get", {g, V(0), V(0)}).str(), a + b);
    Call("ds_grid_set_region", {g, V(0), V(1), V(1), V(1), V(b.c_str())});
    Call("ds_grid_add_region", {g, V(0), V(1), V(1), V(1), V(a.c_str())});
    EXPECT_EQ(Call("ds_grid_get", {g, V(1), V(1)}).str(), b + a);
}

TEST_F(DsBuiltins, MapBuiltins) {
    V m = Call("ds_map_create", {});
    EXPECT_EQ(Call("ds_map_add", {m, V("a"), V(1)}).num(), 1);
    EXPECT_EQ(Call("ds_map_add", {m, V("a"), V(2)}).num(), 0);
    EXPECT_EQ(Call("ds_map_find_value", {m, V("a")}).num(), 1);
    EXPECT_EQ(Call("ds_map_replace", {m, V("a"), V(3)}).num(), 1);
    EXPECT_EQ(Call("ds_map_find_value", {m, V("a")}).num(), 3);
    EXPECT_EQ(Call("ds_map_replace", {m, V("b"), V(4)}).num(), 0);
    EXPECT_EQ(Call("ds_map_size", {m}).num(), 2);
    EXPECT_EQ(Call("ds_map_set_post", {m, V("b"), V(5)}).num(), 4);
    EXPECT_EQ(Call("ds_map_set_post", {m, V("c"), V(6)}).num(), 6);
    EXPECT_EQ(Call("ds_map_exists", {m, V("c")}).num(), 1);
    Call("ds_map_delete", {m, V("c")});
    Call("ds_map_delete", {m, V("absent")});
    EXPECT_EQ(Call("ds_map_exists", {m, V("c")}).num(), 0);

    // Walking the keys visits each once and ends with undefined.
    int visited = 0;
    for (V k = Call("ds_map_find_first", {m}); !k.isUndef(); k = Call("ds_map_find_next", {m, k})) ++visited;
    EXPECT_EQ(visited, 2);
    EXPECT_EQ(Call("ds_map_find_previous", {m, Call("ds_map_find_last", {m})}).str(),
              Call("ds_map_find_first", {m}).str());
    V empty = Call("ds_map_create", {});
    EXPECT_TRUE(Call("ds_map_find_first", {empty}).isUndef());
    V sized = Call("ds_map_create", {V(16)});
    EXPECT_EQ(g_DsMaps.Get((int)sized.num())->BucketCount(), 16);
    EXPECT_TRUE(Capture::Errors().empty());

    EXPECT_EQ(Call("ds_map_set_pre", {V(99), V("k"), V(5)}).num(), 5);
    EXPECT_EQ(Call("ds_map_add", {V(99), V("k"), V(5)}).num(), 0);
    EXPECT_EQ(Capture::Errors(), (std::vector<std::string>{kNoDs, kNoDs}));
}

TEST_F(DsBuiltins, NestedListAndMapValues) {
    V m = Call("ds_map_create", {});
    V l = Call("ds_list_create", {});
    EXPECT_EQ(Call("ds_map_add_list", {m, V("l"), l}).num(), 1);
    V found = Call("ds_map_find_value", {m, V("l")});
    EXPECT_EQ(found.kind(), (uint32_t)VALUE_REAL);
    EXPECT_EQ(found.num(), l.num());
    EXPECT_EQ(Call("ds_map_add_list", {m, V("i"), V::I32((int)l.num())}).num(), 0);
    EXPECT_EQ(Capture::Errors().back(), "Invalid list index for value");
    EXPECT_EQ(Call("ds_map_replace_list", {m, V("i"), V::I32((int)l.num())}).num(), 0); // added: key was new
    EXPECT_EQ(Call("ds_map_add_map", {m, V("x"), V(42)}).num(), 0);
    EXPECT_EQ(Capture::Errors().back(), "Invalid map index for value");
    Call("ds_map_replace_map", {m, V("k"), m});
    EXPECT_EQ(Capture::Errors().back(), "Unable to use same map for replace");
    Call("ds_map_destroy", {m});
    EXPECT_EQ(Call("ds_exists", {l, V(ds_type_list)}).num(), 0);
}

// A chain of lists and maps, each nested in the one before under its mark, as long as a script cares to make it:
// destroying or clearing the head destroys the whole chain (no native recursion that a long chain could exhaust),
// and a chain that closes on itself is cleared once.
TEST_F(DsBuiltins, LongChainsOfNestedStructuresAreDestroyedWhole) {
    constexpr int kLinks = 20000;
    for (bool clearHead : {false, true}) {
        V head = Call("ds_list_create", {});
        V prev = head;
        bool prevIsList = true;
        std::vector<std::pair<V, bool>> chain;
        for (int i = 0; i < kLinks; ++i) {
            const bool list = i % 3 != 2; // two lists, then a map
            V next = Call(list ? "ds_list_create" : "ds_map_create", {});
            if (prevIsList) {
                Call("ds_list_add", {prev, next});
                Call(list ? "ds_list_mark_as_list" : "ds_list_mark_as_map", {prev, V(0)});
            } else {
                Call(list ? "ds_map_add_list" : "ds_map_add_map", {prev, V("k"), next});
            }
            chain.push_back({next, list});
            prev = next;
            prevIsList = list;
        }
        Call(clearHead ? "ds_list_clear" : "ds_list_destroy", {head});
        EXPECT_EQ(Call("ds_exists", {head, V(ds_type_list)}).num(), clearHead ? 1 : 0);
        int alive = 0;
        for (auto& [id, list] : chain) alive += (int)Call("ds_exists", {id, V(list ? ds_type_list : ds_type_map)}).num();
        EXPECT_EQ(alive, 0) << clearHead;
        Call("ds_list_destroy", {head});
    }
    // a -> m -> b -> a: destroying a takes the other two with it and visits a no second time.
    V a = Call("ds_list_create", {}), m = Call("ds_map_create", {}), b = Call("ds_list_create", {});
    Call("ds_list_add", {a, m});
    Call("ds_list_mark_as_map", {a, V(0)});
    Call("ds_map_add_list", {m, V("b"), b});
    Call("ds_list_add", {b, a});
    Call("ds_list_mark_as_list", {b, V(0)});
    Call("ds_list_destroy", {a});
    EXPECT_EQ(Call("ds_exists", {m, V(ds_type_map)}).num(), 0);
    EXPECT_EQ(Call("ds_exists", {b, V(ds_type_list)}).num(), 0);
    EXPECT_TRUE(Capture::Errors().empty());
}

TEST_F(DsBuiltins, EngineWrappers) {
    int m = DsMap_Create();
    DsMap_AddInt(m, "i", 3);
    DsMap_AddInt(m, "i", 4); // adds only
    DsMap_AddDouble(m, "d", 0.5);
    DsMap_AddInt64(m, "big", int64_t(1) << 40);
    DsMap_AddString(m, "s", "t");
    int l = DsList_Create();
    int inner = DsMap_Create();
    DsList_AddMap(l, inner);
    DsList_AddInt64(l, 7);
    DsMap_AddList(m, "list", l);
    CDS_Map* map = g_DsMaps.Get(m);
    EXPECT_EQ(map->Find(V("i").p())->value.val, 3);
    EXPECT_EQ(map->Find(V("big").p())->value.kind, (uint32_t)VALUE_INT64);
    EXPECT_EQ(g_DsLists.Get(l)->Size(), 2);
    DsMap_Destroy(m); // the list and, through it, the inner map go too
    EXPECT_EQ(g_DsLists.Get(l), nullptr);
    EXPECT_EQ(g_DsMaps.Get(inner), nullptr);

    int q = DsQueue_Create();
    int token = 0;
    DsQueue_EnqueueValues(q, 2, 5.0, (void*)nullptr, 0.0, (void*)&token);
    EXPECT_EQ(DsQueue_Size(q), 2);
    V out;
    DsQueue_Dequeue(q, &out.v);
    EXPECT_EQ(out.num(), 5);
    DsQueue_Dequeue(q, &out.v);
    EXPECT_EQ(out.kind(), (uint32_t)VALUE_PTR);
    EXPECT_EQ(out.v.ptr, &token);
    DsQueue_Clear(q);
    EXPECT_EQ(DsQueue_Size(q), 0);
    EXPECT_EQ(DsQueue_Size(-1), 0);
    EXPECT_TRUE(Capture::Errors().empty());
}

} // namespace

namespace {
// A copied grid's blocks take the smallest form that gives their numbers back (bytes, two bytes, three-byte colours,
// 255ths, one shared block for one number). Whatever form a block has, each cell reads back through the builtins
// exactly as written (kind and bits), a value the form cannot hold turns the block back into one that can, and the
// copy and the grid's text keep what they held.
TEST_F(DsBuiltins, GridCellsReadBackBitForBitWhateverFormTheirBlocksTake) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Fill {
        const char* name;
        double (*cell)(int i);
        DsBlockKind kind;
    } fills[] = {
        {"bytes", [](int i) { return (double)(i % 200); }, DS_BLOCK_U8},
        {"two bytes", [](int i) { return (double)(300 + i * 97 % 60000); }, DS_BLOCK_U16},
        {"colours", [](int i) { return (double)(i * 2654435761u % 16777216); }, DS_BLOCK_U24},
        {"255ths", [](int i) { return (i * 7 % 256) / 255.0; }, DS_BLOCK_255THS},
        {"one number", [](int) { return 0.25; }, DS_BLOCK_DOUBLES},
        {"halves", [](int i) { return i * 0.5; }, DS_BLOCK_DOUBLES},
    };
    const std::vector<V> values = {V(0.5), V(-0.0), V(1e300), V(nan), V("text"), V(0), V(255), V(256), V(65535),
                                   V(65536), V(16777215), V(16777216), V(-1), V(3 / 255.0),
                                   V(std::nextafter(3 / 255.0, 1.0)), V(1.0), V(4.9e-324), V::I32(7), V::Bool(true)};
    auto same = [](const V& a, const V& b) {
        return a.v.kind == b.v.kind && a.v.flags == b.v.flags &&
               (a.v.kind == VALUE_STRING ? a.str() == b.str() : a.v.v64 == b.v.v64);
    };
    const int w = 64, h = 3, at = 1 * w + 40;
    for (const Fill& f : fills) {
        for (size_t k = 0; k < values.size(); ++k) {
            SCOPED_TRACE(testing::Message() << f.name << ", value " << k);
            V g = Call("ds_grid_create", {V(w), V(h)}), snap = Call("ds_grid_create", {V(1), V(1)});
            for (int i = 0; i < w * h; ++i) Call("ds_grid_set", {g, V(i % w), V(i / w), V(f.cell(i))});
            Call("ds_grid_copy", {snap, g});
            const CDS_Grid* grid = g_DsGrids.Get((int)g.num());
            for (int b = 0; b < grid->BlockCount(); ++b) {
                ASSERT_EQ(grid->Block(b)->Kind(), f.kind) << "block " << b;
                if (f.kind == DS_BLOCK_DOUBLES && f.cell(0) == f.cell(1)) ASSERT_EQ(grid->Block(b), grid->Block(0));
            }
            Call("ds_grid_set", {g, V(at % w), V(at / w), values[k]});
            V text = Call("ds_grid_write", {g});
            V again = Call("ds_grid_create", {V(1), V(1)}), read = Call("ds_grid_create", {V(1), V(1)});
            Call("ds_grid_copy", {again, g});
            Call("ds_grid_read", {read, text});
            for (const V& grid : {g, again, read}) {
                int bad = 0;
                for (int i = 0; i < w * h; ++i) {
                    V c = Call("ds_grid_get", {grid, V(i % w), V(i / w)});
                    if (!same(c, i == at ? values[k] : V(f.cell(i))) && bad++ < 3) ADD_FAILURE() << "cell " << i;
                }
            }
            for (int i = 0; i < w * h; ++i)
                ASSERT_TRUE(same(Call("ds_grid_get", {snap, V(i % w), V(i / w)}), V(f.cell(i)))) << "snapshot cell " << i;
            for (const V& d : {g, snap, again, read}) Call("ds_grid_destroy", {d});
        }
    }
    EXPECT_TRUE(Capture::Errors().empty());
}

// The one block of a number that grids share is written in place only by a grid that is its last holder, and then
// it is no longer the block of that number: a grid sealed later with that number gets a block holding it.
TEST_F(DsBuiltins, ABlockOfOneNumberWrittenByItsLastHolderIsNoLongerShared) {
    V a = Call("ds_grid_create", {V(32), V(1)}), snap = Call("ds_grid_create", {V(1), V(1)});
    for (int x = 0; x < 32; ++x) Call("ds_grid_set", {a, V(x), V(0), V(7)});
    Call("ds_grid_copy", {snap, a});
    Call("ds_grid_destroy", {snap});
    Call("ds_grid_set", {a, V(0), V(0), V(8)});
    V b = Call("ds_grid_create", {V(32), V(1)}), other = Call("ds_grid_create", {V(1), V(1)});
    for (int x = 0; x < 32; ++x) Call("ds_grid_set", {b, V(x), V(0), V(7)});
    Call("ds_grid_copy", {other, b});
    for (int x = 0; x < 32; ++x) {
        EXPECT_EQ(Call("ds_grid_get", {b, V(x), V(0)}).num(), 7) << x;
        EXPECT_EQ(Call("ds_grid_get", {a, V(x), V(0)}).num(), x == 0 ? 8 : 7) << x;
    }
    // Freed with its last holder, the block is forgotten: the next grid of that number gets a new one.
    for (const V& g : {a, b, other}) Call("ds_grid_destroy", {g});
    V c = Call("ds_grid_create", {V(32), V(1)}), copy = Call("ds_grid_create", {V(1), V(1)});
    for (int x = 0; x < 32; ++x) Call("ds_grid_set", {c, V(x), V(0), V(7)});
    Call("ds_grid_copy", {copy, c});
    EXPECT_EQ(Call("ds_grid_get_sum", {copy, V(0), V(0), V(31), V(0)}).num(), 7 * 32);
}

TEST_F(DsBuiltins, GridAndPriorityBuiltins) {
    V g = Call("ds_grid_create", {V(3), V(3)});
    Call("ds_grid_set_region", {g, V(0), V(0), V(2), V(0), V(1)});
    Call("ds_grid_add_disk", {g, V(1), V(1), V(1), V(2)});
    EXPECT_EQ(Call("ds_grid_get_sum", {g, V(0), V(0), V(2), V(2)}).num(), 13);
    EXPECT_EQ(Call("ds_grid_get", {g, V(1), V(0)}).num(), 3);
    EXPECT_EQ(Call("ds_grid_value_x", {g, V(0), V(0), V(2), V(2), V(3)}).num(), 1);
    EXPECT_EQ(Call("ds_grid_value_disk_exists", {g, V(1), V(1), V(0), V(2)}).num(), 1);
    Call("ds_grid_set", {g, V(0), V(2), V(9)});
    Call("ds_grid_sort", {g, V(0), V(0)}); // descending by column 0
    EXPECT_EQ(Call("ds_grid_get", {g, V(0), V(0)}).num(), 9);
    V copy = Call("ds_grid_create", {V(1), V(1)});
    Call("ds_grid_copy", {copy, g});
    Call("ds_grid_set", {g, V(0), V(0), V(-1)});
    EXPECT_EQ(Call("ds_grid_get", {copy, V(0), V(0)}).num(), 9);
    EXPECT_EQ(Call("ds_grid_write", {copy}).str(), Call("ds_grid_write", {copy}).str());

    V p = Call("ds_priority_create", {});
    EXPECT_EQ(Call("ds_priority_delete_min", {p}).num(), 0);
    EXPECT_TRUE(Call("ds_priority_find_min", {p}).isUndef());
    Call("ds_priority_add", {p, V("low"), V(1)});
    Call("ds_priority_add", {p, V("high"), V(9)});
    EXPECT_EQ(Call("ds_priority_find_max", {p}).str(), "high");
    EXPECT_EQ(Call("ds_priority_find_priority", {p, V("low")}).num(), 1);
    EXPECT_TRUE(Call("ds_priority_find_priority", {p, V("none")}).isUndef());
    EXPECT_EQ(Call("ds_priority_delete_max", {p}).str(), "high");
    EXPECT_EQ(Call("ds_priority_size", {p}).num(), 1);
    Call("ds_priority_destroy", {p});
    Call("ds_priority_destroy", {p});
    EXPECT_EQ(Capture::Errors(), std::vector<std::string>{kNoDs});
}
} // namespace

namespace {
// A second destroy of the same id: a list's or a map's is passed over in silence, every other kind reports the bad
// id. An id outside the table is an error for every kind.
TEST_F(DsBuiltins, DestroyingAFreedIdIsSilentOnlyForListsAndMaps) {
    struct Kind {
        const char* prefix;
        bool silent;
    } kinds[] = {{"ds_list_", true}, {"ds_stack_", false}, {"ds_queue_", false}, {"ds_map_", true},
                 {"ds_priority_", false}};
    for (const Kind& k : kinds) {
        auto call = [&](const char* op, std::vector<V> args) { return Call((std::string(k.prefix) + op).c_str(), args); };
        V keep = call("create", {}), gone = call("create", {});
        call("destroy", {gone});
        EXPECT_TRUE(Capture::Errors().empty()) << k.prefix;
        call("destroy", {gone});
        EXPECT_EQ(Capture::Errors(), k.silent ? std::vector<std::string>{} : std::vector<std::string>{kNoDs})
            << k.prefix;
        Capture::Errors().clear();
        call("destroy", {V(100000)});
        EXPECT_EQ(Capture::Errors(), std::vector<std::string>{kNoDs}) << k.prefix;
        Capture::Errors().clear();
        EXPECT_EQ(call("size", {keep}).num(), 0) << k.prefix << ": the other structure lives on";
    }
}
} // namespace
