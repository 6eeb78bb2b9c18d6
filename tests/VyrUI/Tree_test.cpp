// The general tree of maps and lists in the editor's game: creating nodes under a parent or none, their data
// entries, sizes of subtrees, and destroying subtrees without leaving a map or list behind.
#include "EditorRoom.h"

class Tree : public EditorRoom {
protected:
    static constexpr double kMap = 1, kList = 2;
    bool Live(const kxl::Value& id, double type) { return Call("ds_exists", {id, kxl::Value(type)}).Real() > 0.5; }
    kxl::Value Entry(const kxl::Value& node, const char* key) { return Call("ds_map_find_value", {node, kxl::Value(key)}); }
    std::vector<double> Children(const kxl::Value& node) { return List(Entry(node, "nodes")); }
    // Every map and list a node holds: its own map, child list and data map.
    bool NodeLive(const kxl::Value& n) {
        return Live(n, kMap) && Live(Entry(n, "nodes"), kList) && Live(Entry(n, "data"), kMap);
    }
};

TEST_F(Tree, CreateStoresTheParentAndAppendsOnlyUnderANonNegativeOne) {
    kxl::Value other = Run(kxl_Script_VyrUI_tree_create);  // an unrelated root whose children must stay untouched
    struct Case {
        bool given;
        double parent, stored;
    } cases[] = {{false, 0, -1}, {true, -5, -5}, {true, -1, -1}, {true, -0.5, -0.5}};
    for (const Case& c : cases) {
        kxl::Value n = c.given ? Run(kxl_Script_VyrUI_tree_create, c.parent) : Run(kxl_Script_VyrUI_tree_create);
        EXPECT_TRUE(NodeLive(n)) << c.parent;
        EXPECT_EQ(Number(Run(kxl_Script_VyrUI_tree_get_parent, n)), c.stored) << c.parent;
        EXPECT_TRUE(Children(n).empty());
        EXPECT_EQ(Number(Run(kxl_Script_VyrUI_tree_get_size, n)), 1);
    }
    EXPECT_TRUE(Children(other).empty());

    kxl::Value a = Run(kxl_Script_VyrUI_tree_create);
    kxl::Value b = Run(kxl_Script_VyrUI_tree_create, a);
    kxl::Value e = Run(kxl_Script_VyrUI_tree_create, a);
    EXPECT_EQ(Children(a), (std::vector<double>{b.Real(), e.Real()}));
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_tree_get_parent, b)), a.Real());
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_tree_get_size, a)), 3);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_tree_get_size, b)), 1);
}

TEST_F(Tree, DataEntriesAreReplacedAndOthersReadUndefined) {
    kxl::Value n = Run(kxl_Script_VyrUI_tree_create);
    Run(kxl_Script_VyrUI_tree_set, n, "name", "first");
    Run(kxl_Script_VyrUI_tree_set, n, "name", "second");
    Run(kxl_Script_VyrUI_tree_set, n, 7, 42);
    EXPECT_STREQ(Run(kxl_Script_VyrUI_tree_get, n, "name").Text(), "second");
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_tree_get, n, 7)), 42);
    EXPECT_EQ(Run(kxl_Script_VyrUI_tree_get, n, "never").Kind(), (uint32_t)VALUE_UNDEFINED);
    // The entries live in the data map, not in the node's own map.
    EXPECT_EQ(Entry(n, "name").Kind(), (uint32_t)VALUE_UNDEFINED);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_tree_get_size, n)), 1);
}

TEST_F(Tree, DestroyingASubtreeFreesEveryMapAndListAndKeepsTheSiblingsInOrder) {
    // A with children B, D, E; B with two children, one of which has a child of its own.
    kxl::Value a = Run(kxl_Script_VyrUI_tree_create);
    kxl::Value b = Run(kxl_Script_VyrUI_tree_create, a);
    kxl::Value d = Run(kxl_Script_VyrUI_tree_create, a);
    kxl::Value e = Run(kxl_Script_VyrUI_tree_create, a);
    kxl::Value b1 = Run(kxl_Script_VyrUI_tree_create, b);
    kxl::Value b2 = Run(kxl_Script_VyrUI_tree_create, b);
    kxl::Value b21 = Run(kxl_Script_VyrUI_tree_create, b2);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_tree_get_size, a)), 7);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_tree_get_size, b)), 4);

    // A list kept in a data entry is the user's: it outlives the node.
    kxl::Value kept = Call("ds_list_create", {});
    Run(kxl_Script_VyrUI_tree_set, b21, "list", kept);

    Run(kxl_Script_VyrUI_tree_destroy, d);
    EXPECT_EQ(Children(a), (std::vector<double>{b.Real(), e.Real()}));
    EXPECT_FALSE(Live(d, kMap));

    std::vector<kxl::Value> held;  // every map and list of A's subtree
    for (const kxl::Value& n : {a, b, e, b1, b2, b21}) {
        ASSERT_TRUE(NodeLive(n));
        held.push_back(n);
        held.push_back(Entry(n, "data"));
    }
    std::vector<kxl::Value> lists;
    for (const kxl::Value& n : {a, b, e, b1, b2, b21}) lists.push_back(Entry(n, "nodes"));

    Run(kxl_Script_VyrUI_tree_destroy, a);
    for (const kxl::Value& m : held) EXPECT_FALSE(Live(m, kMap)) << m.Real();
    for (const kxl::Value& l : lists) EXPECT_FALSE(Live(l, kList)) << l.Real();
    EXPECT_TRUE(Live(kept, kList));
    // A's id is free again: the next map takes a freed id.
    kxl::Value next = Run(kxl_Script_VyrUI_tree_create);
    bool reused = false;
    for (const kxl::Value& m : held) reused = reused || m.Real() == next.Real();
    EXPECT_TRUE(reused);
}

TEST_F(Tree, ADeadNodeIsADataStructureErrorNotACrash) {
    kxl::Value n = Run(kxl_Script_VyrUI_tree_create);
    Run(kxl_Script_VyrUI_tree_destroy, n);
    Errors().clear();
    Run(kxl_Script_VyrUI_tree_get_size, n);
    ASSERT_FALSE(Errors().empty());
    EXPECT_NE(Errors().front().find("Data structure with index does not exist."), std::string::npos) << Errors().front();
    Errors().clear();
    Run(kxl_Script_VyrUI_tree_create, 999);
    EXPECT_FALSE(Errors().empty());
    Errors().clear();
}
