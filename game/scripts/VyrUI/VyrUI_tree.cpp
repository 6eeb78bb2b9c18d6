// A small general tree built from maps and lists. A node is a map holding "nodes" (its child list, in the order the
// children were added), "data" (a map of free entries for the tree's user) and "parent" (the parent node, negative
// for none). A node owns its child list, its data map and through the list its children. Other users may keep
// further entries in a node's map; these scripts leave them alone.
#include "VyrUI_widget.h"

static kxl::Value Entry(CInstance* self, CInstance* other, const kxl::Value& node, const char* key) {
    return kxl::Call(self, other, KXL_BUILTIN(ds_map_find_value), node, key);
}

// VyrUI_tree_create([parent]): a new node, appended to the parent's children when the parent is 0 or more. A
// negative parent is kept as given; without argument the parent is -1.
KXL_SCRIPT(VyrUI_tree_create) {
    VyrUI_Touch();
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

// A live map or list (ds_type_map 1, ds_type_list 2): what a node and its child list must be.
static bool IsNumber(const kxl::Value& v) {
    return v.Kind() == VALUE_REAL || v.Kind() == VALUE_INT32 || v.Kind() == VALUE_INT64;
}
static bool IsMap(CInstance* self, CInstance* other, const kxl::Value& v) {
    return IsNumber(v) && kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(ds_exists), v, 1));
}
static bool IsList(CInstance* self, CInstance* other, const kxl::Value& v) {
    return IsNumber(v) && kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(ds_exists), v, 2));
}

// The nodes of a subtree, the node first, gathered into a new list through a stack instead of native recursion,
// so a tree of any depth is walked; a node met twice (a child list naming a node again) is taken once.
static kxl::Value Subtree(CInstance* self, CInstance* other, const kxl::Value& node) {
    // The node is looked at before the walk makes its own structures, which could take a freed node's id: a node
    // that is no live map is the data-structure error of its lookup, and its subtree is empty.
    Entry(self, other, node, "nodes");
    bool live = IsMap(self, other, node);
    kxl::Value found = kxl::Call(self, other, KXL_BUILTIN(ds_list_create));
    if (!live) return found;
    kxl::Value seen = kxl::Call(self, other, KXL_BUILTIN(ds_map_create));
    kxl::Value pending = kxl::Call(self, other, KXL_BUILTIN(ds_stack_create));
    kxl::Call(self, other, KXL_BUILTIN(ds_stack_push), pending, node);
    while (!kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(ds_stack_empty), pending))) {
        kxl::Value n = kxl::Call(self, other, KXL_BUILTIN(ds_stack_pop), pending);
        if (kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(ds_map_exists), seen, n))) continue;
        kxl::Call(self, other, KXL_BUILTIN(ds_map_add), seen, n, 1);
        // A node that is no live map is the data-structure error of its lookup, and neither counts nor leads on.
        kxl::Value children = Entry(self, other, n, "nodes");
        if (!IsMap(self, other, n)) continue;
        kxl::Call(self, other, KXL_BUILTIN(ds_list_add), found, n);
        if (!IsList(self, other, children)) continue;
        for (kxl::Value i = kxl::Call(self, other, KXL_BUILTIN(ds_list_size), children) - 1; kxl::Ge(i, 0); i -= 1)
            kxl::Call(self, other, KXL_BUILTIN(ds_stack_push), pending, kxl::Call(self, other, KXL_BUILTIN(ds_list_find_value), children, i));
    }
    kxl::Call(self, other, KXL_BUILTIN(ds_stack_destroy), pending);
    kxl::Call(self, other, KXL_BUILTIN(ds_map_destroy), seen);
    return found;
}

// VyrUI_tree_destroy(node): the node and its whole subtree, the deepest nodes first; the node leaves its parent's
// children.
KXL_SCRIPT(VyrUI_tree_destroy) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value node = kxl::Arg(argc, args, 0);
    kxl::Value nodes = Subtree(self, other, node);
    frame.Line(3);
    kxl::Value parent = Entry(self, other, node, "parent");
    if (kxl::Ge(parent, 0) && IsMap(self, other, parent) && IsList(self, other, Entry(self, other, parent, "nodes"))) {
        kxl::Value siblings = Entry(self, other, parent, "nodes");
        kxl::Value at = kxl::Call(self, other, KXL_BUILTIN(ds_list_find_index), siblings, node);
        if (kxl::Ge(at, 0)) kxl::Call(self, other, KXL_BUILTIN(ds_list_delete), siblings, at);
    }
    frame.Line(5);
    for (kxl::Value i = kxl::Call(self, other, KXL_BUILTIN(ds_list_size), nodes) - 1; kxl::Ge(i, 0); i -= 1) {
        kxl::Value n = kxl::Call(self, other, KXL_BUILTIN(ds_list_find_value), nodes, i);
        if (IsList(self, other, Entry(self, other, n, "nodes"))) kxl::Call(self, other, KXL_BUILTIN(ds_list_destroy), Entry(self, other, n, "nodes"));
        if (IsMap(self, other, Entry(self, other, n, "data"))) kxl::Call(self, other, KXL_BUILTIN(ds_map_destroy), Entry(self, other, n, "data"));
        kxl::Call(self, other, KXL_BUILTIN(ds_map_destroy), n);
    }
    kxl::Call(self, other, KXL_BUILTIN(ds_list_destroy), nodes);
    return result;
}

// VyrUI_tree_set(node, key, value)
KXL_SCRIPT(VyrUI_tree_set) {
    VyrUI_Touch();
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
    kxl::Value nodes = Subtree(self, other, kxl::Arg(argc, args, 0));
    kxl::Value count = kxl::Call(self, other, KXL_BUILTIN(ds_list_size), nodes);
    kxl::Call(self, other, KXL_BUILTIN(ds_list_destroy), nodes);
    return kxl::Return(result, count);
}
