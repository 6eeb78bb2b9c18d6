// A small general tree built from maps and lists. A node is a map holding "nodes" (its child list, in the order the
// children were added), "data" (a map of free entries for the tree's user) and "parent" (the parent node, negative
// for none). A node owns its child list, its data map and through the list its children. Other users may keep
// further entries in a node's map; these scripts leave them alone.
#include "../Scripts.h"

static kxl::Value Entry(CInstance* self, CInstance* other, const kxl::Value& node, const char* key) {
    return kxl::Call(self, other, KXL_BUILTIN(ds_map_find_value), node, key);
}

// VyrUI_tree_create([parent]): a new node, appended to the parent's children when the parent is 0 or more. A
// negative parent is kept as given; without argument the parent is -1.
KXL_SCRIPT(VyrUI_tree_create) {
    frame.Line(1);
    kxl::Value node = kxl::Call(self, other, KXL_BUILTIN(ds_map_create));
    kxl::Value parent = -1;
    frame.Line(2);
    if (argc > 0) {
        parent = kxl::Arg(argc, args, 0);
        if (kxl::Ge(parent, 0))
            kxl::Call(self, other, KXL_BUILTIN(ds_list_add), Entry(self, other, parent, "nodes"), node);
    }
    frame.Line(3);
    kxl::Call(self, other, KXL_BUILTIN(ds_map_add), node, "nodes", kxl::Call(self, other, KXL_BUILTIN(ds_list_create)));
    kxl::Call(self, other, KXL_BUILTIN(ds_map_add), node, "data", kxl::Call(self, other, KXL_BUILTIN(ds_map_create)));
    kxl::Call(self, other, KXL_BUILTIN(ds_map_add), node, "parent", parent);
    return kxl::Return(result, node);
}

// VyrUI_tree_destroy(node): the node and its whole subtree, depth first; the node leaves its parent's children.
KXL_SCRIPT(VyrUI_tree_destroy) {
    frame.Line(1);
    kxl::Value node = kxl::Arg(argc, args, 0);
    kxl::Value children = Entry(self, other, node, "nodes");
    frame.Line(2);
    // Each child takes itself out of this list, so the front child is destroyed until none is left. A child whose
    // "parent" no longer names this node would stay at the front: it is taken out here, so the loop always ends.
    while (kxl::Gt(kxl::Call(self, other, KXL_BUILTIN(ds_list_size), children), 0)) {
        kxl::Value size = kxl::Call(self, other, KXL_BUILTIN(ds_list_size), children);
        kxl::Value child = kxl::Call(self, other, KXL_BUILTIN(ds_list_find_value), children, 0);
        kxl::Script(self, other, kxl_Script_VyrUI_tree_destroy, child);
        if (kxl::Eq(kxl::Call(self, other, KXL_BUILTIN(ds_list_size), children), size))
            kxl::Call(self, other, KXL_BUILTIN(ds_list_delete), children, 0);
    }
    frame.Line(3);
    kxl::Value parent = Entry(self, other, node, "parent");
    if (kxl::Ge(parent, 0)) {
        kxl::Value siblings = Entry(self, other, parent, "nodes");
        kxl::Value at = kxl::Call(self, other, KXL_BUILTIN(ds_list_find_index), siblings, node);
        if (kxl::Ge(at, 0)) kxl::Call(self, other, KXL_BUILTIN(ds_list_delete), siblings, at);
    }
    frame.Line(5);
    kxl::Call(self, other, KXL_BUILTIN(ds_list_destroy), children);
    kxl::Call(self, other, KXL_BUILTIN(ds_map_destroy), Entry(self, other, node, "data"));
    kxl::Call(self, other, KXL_BUILTIN(ds_map_destroy), node);
    return result;
}

// VyrUI_tree_set(node, key, value)
KXL_SCRIPT(VyrUI_tree_set) {
    frame.Line(1);
    kxl::Call(self, other, KXL_BUILTIN(ds_map_set), Entry(self, other, kxl::Arg(argc, args, 0), "data"),
              kxl::Arg(argc, args, 1), kxl::Arg(argc, args, 2));
    return result;
}

// VyrUI_tree_get(node, key): the entry of the node's data map, undefined when there is none.
KXL_SCRIPT(VyrUI_tree_get) {
    frame.Line(1);
    return kxl::Return(result, kxl::Call(self, other, KXL_BUILTIN(ds_map_find_value),
                                         Entry(self, other, kxl::Arg(argc, args, 0), "data"), kxl::Arg(argc, args, 1)));
}

KXL_SCRIPT(VyrUI_tree_get_parent) {
    frame.Line(1);
    return kxl::Return(result, Entry(self, other, kxl::Arg(argc, args, 0), "parent"));
}

// VyrUI_tree_get_size(node): the node and all its descendants, open or not.
KXL_SCRIPT(VyrUI_tree_get_size) {
    frame.Line(1);
    kxl::Value children = Entry(self, other, kxl::Arg(argc, args, 0), "nodes");
    kxl::Value count = 1;
    for (kxl::Value i = 0; kxl::Lt(i, kxl::Call(self, other, KXL_BUILTIN(ds_list_size), children)); i += 1)
        count += kxl::Script(self, other, kxl_Script_VyrUI_tree_get_size,
                             kxl::Call(self, other, KXL_BUILTIN(ds_list_find_value), children, i));
    return kxl::Return(result, count);
}
