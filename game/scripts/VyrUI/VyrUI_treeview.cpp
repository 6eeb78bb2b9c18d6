// Tree views: a skinned box of node rows with two built-in scroll bars. The nodes are tree nodes (VyrUI_tree.cpp)
// that also hold the view's own entries: "name", "open", "icon", "icon_sub", "ind" (the arrow's look), "menu" and
// the "on_select" and "on_dbclick" callbacks with the instances they run as. The view owns its root-level nodes in
// `item_list` and, through them, every node. The object's events (obj_VyrUI_treeview.cpp) hold the defaults, the
// step and the drawing; the scripts here create and destroy the view, add, delete and describe nodes, read and set
// the properties, measure the shown tree for the scroll ranges, draw the rows and run the pointer's pass over them.
#include "VyrUI_treeview.h"
#include <algorithm>
#include <cmath>

// The guard of every script that takes a tree view: the id names a live one, never another kind of widget.
static bool IsTreeview(CInstance* self, CInstance* other, const kxl::Value& w) {
    return VyrUI_InstanceOf(self, other, w, KXL_OBJECT(obj_VyrUI_treeview));
}

kxl::Value VyrUI_TreeviewNode(CInstance* self, CInstance* other, const kxl::Value& node, const char* key) {
    return kxl::Call(self, other, KXL_BUILTIN(ds_map_find_value), node, key);
}

void VyrUI_TreeviewSetNode(CInstance* self, CInstance* other, const kxl::Value& node, const char* key, const kxl::Value& v) {
    kxl::Call(self, other, KXL_BUILTIN(ds_map_set), node, key, v);
}

double VyrUI_TreeviewSpriteWidth(CInstance* self, CInstance* other, int32_t slot) {
    return kxl::Call(self, other, KXL_BUILTIN(sprite_get_width), kxl::Var(self, slot)).Real();
}

double VyrUI_TreeviewSpriteHeight(CInstance* self, CInstance* other, int32_t slot) {
    return kxl::Call(self, other, KXL_BUILTIN(sprite_get_height), kxl::Var(self, slot)).Real();
}

void VyrUI_TreeviewRedrawIfShown(CInstance* self, CInstance* other) {
    if (kxl::Truth(kxl::Var(self, KXL_INSTANCE(vis)))) VyrUI_WidgetRedraw(self, other);
}

double VyrUI_TreeviewThumbFor(double value, double valueMax, double travel) {
    if (!kxl::Gt(kxl::Value(valueMax), 0) || !kxl::Gt(kxl::Value(travel), 0)) return 0;
    return std::min(std::max(kxl::Round(travel * (value / valueMax)), 0.0), travel);
}

static kxl::Value Node(CInstance* self, CInstance* other, const kxl::Value& node, const char* key) {
    return VyrUI_TreeviewNode(self, other, node, key);
}
static void SetNode(CInstance* self, CInstance* other, const kxl::Value& node, const char* key, const kxl::Value& v) {
    VyrUI_TreeviewSetNode(self, other, node, key, v);
}
static double SpriteW(CInstance* self, CInstance* other, int32_t slot) { return VyrUI_TreeviewSpriteWidth(self, other, slot); }
static double SpriteH(CInstance* self, CInstance* other, int32_t slot) { return VyrUI_TreeviewSpriteHeight(self, other, slot); }
static kxl::Value ListSize(CInstance* self, CInstance* other, const kxl::Value& list) {
    return kxl::Call(self, other, KXL_BUILTIN(ds_list_size), list);
}
static kxl::Value ListAt(CInstance* self, CInstance* other, const kxl::Value& list, const kxl::Value& i) {
    return kxl::Call(self, other, KXL_BUILTIN(ds_list_find_value), list, i);
}

// ---- the shown rows as last measured -----------------------------------------------------------------------------

// What the last measure of the tree view found, kept in its own fields so that a node added through the view is
// measured alone: a tree built node by node then costs time in proportion to its nodes, where measuring the whole
// tree after every addition would cost their square. `shown_known` says whether there is such a record. It holds
// the values every row's place and width depend on (`shown_item_list`, `shown_item_tab`, `shown_item_spacing`,
// `shown_item_cutoff`, `shown_item_height`, `shown_font`, `shown_arrows`), the sums the measure makes
// (`shown_item_x`, the widest row's right edge, and `shown_item_y`, the rows' count as the content height it
// reached) and, in three maps keyed by node, for every node it knows the left edge (`shown_left`) and the right
// edge (`shown_right`) of its row (NaN for a node that is not shown) and whether it was open (`shown_open`).
// `shown_renamed` lists the shown nodes whose name or icon changed since their row was measured, and
// `shown_renamed_count` says how many (an addition looks at the list only when there are some). Anything that
// changes what it holds either measures the whole tree again (opening and closing, deleting, resizing) or is checked
// against it. A node changed behind the view's back (its map written directly, a child made without the view) is
// seen at the next whole-tree measure.

static kxl::Value MapAt(CInstance* self, CInstance* other, int32_t slot, const kxl::Value& node) {
    return kxl::Call(self, other, KXL_BUILTIN(ds_map_find_value), kxl::Var(self, slot), node);
}
static void MapSet(CInstance* self, CInstance* other, int32_t slot, const kxl::Value& node, const kxl::Value& v) {
    kxl::Call(self, other, KXL_BUILTIN(ds_map_set), kxl::Var(self, slot), node, v);
}
// The record knows the node (as shown, or as not shown).
static bool RowKnown(CInstance* self, CInstance* other, const kxl::Value& node) {
    return kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(ds_map_exists), kxl::Var(self, KXL_INSTANCE(shown_left)), node));
}
// A row not shown (left NaN) has no right edge and no open state that anything reads.
static void SetRow(CInstance* self, CInstance* other, const kxl::Value& node, double left, double right, bool open) {
    MapSet(self, other, KXL_INSTANCE(shown_left), node, left);
    if (std::isnan(left)) return;
    MapSet(self, other, KXL_INSTANCE(shown_right), node, right);
    MapSet(self, other, KXL_INSTANCE(shown_open), node, open ? 1 : 0);
}
static void ForgetRows(CInstance* self) { kxl::Var(self, KXL_INSTANCE(shown_known)) = 0; }

// The field at `slot` and the one the record keeps at `kept` hold the same plain number.
static bool SameAsKept(CInstance* self, int32_t slot, int32_t kept) {
    kxl::Value v = kxl::Var(self, slot), k = kxl::Var(self, kept);
    return v.Kind() == VALUE_REAL && k.Kind() == VALUE_REAL && v.Real() == k.Real();
}

// The tree view run as self has a record made with the list, the metrics, the font and the arrows it has now.
static bool KnownRows(CInstance* self) {
    if (!kxl::Truth(kxl::Var(self, KXL_INSTANCE(shown_known)))) return false;
    if (!SameAsKept(self, KXL_INSTANCE(item_list), KXL_INSTANCE(shown_item_list)) ||
        !SameAsKept(self, KXL_INSTANCE(item_tab), KXL_INSTANCE(shown_item_tab)) ||
        !SameAsKept(self, KXL_INSTANCE(item_spacing), KXL_INSTANCE(shown_item_spacing)) ||
        !SameAsKept(self, KXL_INSTANCE(item_cutoff), KXL_INSTANCE(shown_item_cutoff)) ||
        !SameAsKept(self, KXL_INSTANCE(item_height), KXL_INSTANCE(shown_item_height)) ||
        !SameAsKept(self, KXL_INSTANCE(font), KXL_INSTANCE(shown_font)) ||
        !SameAsKept(self, KXL_INSTANCE(sprite_treeview_arrows), KXL_INSTANCE(shown_arrows))) {
        ForgetRows(self);
        return false;
    }
    return true;
}

// A fresh, empty record for the tree view run as self, of the values the whole-tree measure is about to use; false
// when one of them is no plain number (the tree is then measured every time).
static bool StartRows(CInstance* self, CInstance* other) {
    ForgetRows(self);
    const int32_t fields[7] = {KXL_INSTANCE(item_list),   KXL_INSTANCE(item_tab), KXL_INSTANCE(item_spacing),
                               KXL_INSTANCE(item_cutoff), KXL_INSTANCE(item_height), KXL_INSTANCE(font),
                               KXL_INSTANCE(sprite_treeview_arrows)};
    for (int32_t f : fields)
        if (kxl::Value(kxl::Var(self, f)).Kind() != VALUE_REAL) return false;
    kxl::Var(self, KXL_INSTANCE(shown_item_list)) = kxl::Var(self, KXL_INSTANCE(item_list));
    kxl::Var(self, KXL_INSTANCE(shown_item_tab)) = kxl::Var(self, KXL_INSTANCE(item_tab));
    kxl::Var(self, KXL_INSTANCE(shown_item_spacing)) = kxl::Var(self, KXL_INSTANCE(item_spacing));
    kxl::Var(self, KXL_INSTANCE(shown_item_cutoff)) = kxl::Var(self, KXL_INSTANCE(item_cutoff));
    kxl::Var(self, KXL_INSTANCE(shown_item_height)) = kxl::Var(self, KXL_INSTANCE(item_height));
    kxl::Var(self, KXL_INSTANCE(shown_font)) = kxl::Var(self, KXL_INSTANCE(font));
    kxl::Var(self, KXL_INSTANCE(shown_arrows)) = kxl::Var(self, KXL_INSTANCE(sprite_treeview_arrows));
    for (int32_t map : {KXL_INSTANCE(shown_left), KXL_INSTANCE(shown_right), KXL_INSTANCE(shown_open)}) {
        kxl::Ref m = kxl::Var(self, map);
        if (kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(ds_exists), m, 1))) kxl::Call(self, other, KXL_BUILTIN(ds_map_clear), m);
        else m = kxl::Call(self, other, KXL_BUILTIN(ds_map_create));
    }
    kxl::Ref renamed = kxl::Var(self, KXL_INSTANCE(shown_renamed));
    if (kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(ds_exists), renamed, 2))) kxl::Call(self, other, KXL_BUILTIN(ds_list_clear), renamed);
    else renamed = kxl::Call(self, other, KXL_BUILTIN(ds_list_create));
    kxl::Var(self, KXL_INSTANCE(shown_renamed_count)) = 0;
    return true;
}

void VyrUI_TreeviewRowsNone(CInstance* self) {
    ForgetRows(self);
    kxl::Var(self, KXL_INSTANCE(shown_filling)) = 0;
    kxl::Var(self, KXL_INSTANCE(shown_renamed_count)) = 0;
    for (int32_t f : {KXL_INSTANCE(shown_left), KXL_INSTANCE(shown_right), KXL_INSTANCE(shown_open), KXL_INSTANCE(shown_renamed)})
        kxl::Var(self, f) = -1;
}

void VyrUI_TreeviewRowsFree(CInstance* self, CInstance* other) {
    for (int32_t map : {KXL_INSTANCE(shown_left), KXL_INSTANCE(shown_right), KXL_INSTANCE(shown_open)}) {
        kxl::Ref m = kxl::Var(self, map);
        if (kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(ds_exists), m, 1))) kxl::Call(self, other, KXL_BUILTIN(ds_map_destroy), m);
    }
    kxl::Ref renamed = kxl::Var(self, KXL_INSTANCE(shown_renamed));
    if (kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(ds_exists), renamed, 2))) kxl::Call(self, other, KXL_BUILTIN(ds_list_destroy), renamed);
    VyrUI_TreeviewRowsNone(self);
}

// ---- creation and destruction ------------------------------------------------------------------------------------

// VyrUI_treeview_create(container, x, y, width, height): the size is taken as given (the setters bound it).
KXL_SCRIPT(VyrUI_treeview_create) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value t = VyrUI_WidgetCreate(self, other, KXL_OBJECT(obj_VyrUI_treeview), kxl::Arg(argc, args, 0), "VyrUI_treeview_create");
    if (kxl::Lt(t, 0)) return kxl::Return(result, -1);
    frame.Line(2);
    KXL_WITH(t) {
        kxl::Var(self, KXL_INSTANCE(dx)) = kxl::Arg(argc, args, 1);
        kxl::Var(self, KXL_INSTANCE(dy)) = kxl::Arg(argc, args, 2);
        kxl::Var(self, KXL_INSTANCE(width)) = kxl::Arg(argc, args, 3);
        kxl::Var(self, KXL_INSTANCE(height)) = kxl::Arg(argc, args, 4);
        kxl::Var(self, KXL_INSTANCE(sb_ver_length)) =
            kxl::Var(self, KXL_INSTANCE(height)) - SpriteH(self, other, KXL_INSTANCE(sprite_scrollbar_hor));
        kxl::Var(self, KXL_INSTANCE(sb_ver_bar_length_min)) = SpriteH(self, other, KXL_INSTANCE(sprite_scrollbar_ver)) * 4;
        kxl::Var(self, KXL_INSTANCE(sb_hor_length)) = kxl::Var(self, KXL_INSTANCE(width));
        kxl::Var(self, KXL_INSTANCE(sb_hor_bar_length_min)) = SpriteW(self, other, KXL_INSTANCE(sprite_scrollbar_hor)) * 4;
    }
    frame.Line(9);
    VyrUI_WidgetAttach(self, other, t);
    return kxl::Return(result, t);
}

KXL_SCRIPT(VyrUI_treeview_destroy) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    if (IsTreeview(self, other, w)) VyrUI_WidgetDestroy(self, other, w);
    return result;
}

// __VyrUI_treeview_stop(), run as the tree view: a thumb drag ends where the thumb stands, both thumbs look normal.
KXL_SCRIPT(__VyrUI_treeview_stop) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Var(self, KXL_INSTANCE(sb_ver_move)) = 0;
    kxl::Var(self, KXL_INSTANCE(sb_ver_ind)) = 0;
    kxl::Var(self, KXL_INSTANCE(sb_hor_move)) = 0;
    kxl::Var(self, KXL_INSTANCE(sb_hor_ind)) = 0;
    return result;
}

// ---- nodes ---------------------------------------------------------------------------------------------------

// The node belongs to the tree view run as self: its root-level ancestor is in `item_list`.
static bool OwnNode(CInstance* self, CInstance* other, const kxl::Value& node) {
    kxl::Value root = node;
    for (int depth = 0; depth < 100000; ++depth) {
        kxl::Value parent = Node(self, other, root, "parent");
        if (!kxl::Ge(parent, 0) || kxl::Eq(parent, root)) break;
        root = parent;
    }
    return kxl::Ge(kxl::Call(self, other, KXL_BUILTIN(ds_list_find_index), kxl::Var(self, KXL_INSTANCE(item_list)), root), 0);
}

static double RowWidth(CInstance* self, CInstance* other, const kxl::Value& node);
static void SetRanges(CInstance* self, CInstance* other);

// The content size after a node was added: the new row (and its parent's, which gains its arrow with its first
// child) measured into the record of the shown rows, or, when the record does not know the parent, the whole tree
// measured again. Either way the fields come out as the whole-tree measure leaves them.
static void MeasureAdded(CInstance* self, CInstance* other, const kxl::Value& node, const kxl::Value& parent) {
    const double hidden = std::nan("");
    bool root = kxl::Lt(parent, 0);
    bool known = node.Kind() == VALUE_REAL && (root || parent.Kind() == VALUE_REAL) && KnownRows(self);
    kxl::Ref itemX = kxl::Var(self, KXL_INSTANCE(shown_item_x)), itemY = kxl::Var(self, KXL_INSTANCE(shown_item_y));
    // Rows renamed since they were measured are measured again first; one that narrowed while it was the widest
    // leaves the widest unknown, and the whole tree is measured.
    kxl::Call(self, other, KXL_BUILTIN(draw_set_font), kxl::Var(self, KXL_INSTANCE(font)));
    kxl::Value renamed = kxl::Var(self, KXL_INSTANCE(shown_renamed));
    kxl::Ref renamedCount = kxl::Var(self, KXL_INSTANCE(shown_renamed_count));
    for (kxl::Value k = 0; known && kxl::Lt(k, renamedCount); k += 1) {
        kxl::Value n = ListAt(self, other, renamed, k);
        double left = MapAt(self, other, KXL_INSTANCE(shown_left), n).Real();
        if (std::isnan(left)) continue;
        double was = MapAt(self, other, KXL_INSTANCE(shown_right), n).Real();
        double right = left + RowWidth(self, other, n);
        if (right < was && !(was < itemX.Real())) {
            ForgetRows(self);
            known = false;
        } else {
            MapSet(self, other, KXL_INSTANCE(shown_right), n, right);
            itemX = std::max(itemX.Real(), right);
        }
    }
    if (known && kxl::Gt(renamedCount, 0)) {
        kxl::Call(self, other, KXL_BUILTIN(ds_list_clear), renamed);
        renamedCount = 0;
    }
    // A parent opened or closed since it was measured is measured again with the whole tree.
    double parentLeft = hidden;
    bool parentKnown = false, parentOpen = false;
    if (known && !root) {
        kxl::Value left = MapAt(self, other, KXL_INSTANCE(shown_left), parent); // undefined for a parent not known
        if (left.Kind() == VALUE_REAL) {
            parentLeft = left.Real();
            parentKnown = std::isnan(parentLeft);
            if (!parentKnown) {
                parentOpen = kxl::Truth(MapAt(self, other, KXL_INSTANCE(shown_open), parent));
                parentKnown = parentOpen == kxl::Truth(Node(self, other, parent, "open"));
            }
        }
    }
    if (!known || (!root && !parentKnown)) {
        kxl::Script(self, other, kxl_Script___VyrUI_treeview_calculate_size);
        // What the measure did not reach is not shown: adding below it later changes no size.
        if (node.Kind() == VALUE_REAL && KnownRows(self)) {
            if (!root && parent.Kind() == VALUE_REAL && !RowKnown(self, other, parent)) SetRow(self, other, parent, hidden, hidden, false);
            if (!RowKnown(self, other, node)) SetRow(self, other, node, hidden, hidden, false);
        }
        return;
    }
    double left = hidden, right = hidden;
    if (root) {
        left = kxl::Var(self, KXL_INSTANCE(shown_item_spacing)).Real() - kxl::Var(self, KXL_INSTANCE(shown_item_cutoff)).Real();
    } else if (!std::isnan(parentLeft)) {
        // The parent's row gains its arrow with its first child; its children are shown while it is open.
        if (kxl::Eq(ListSize(self, other, Node(self, other, parent, "nodes")), 1)) {
            double parentRight = parentLeft + RowWidth(self, other, parent);
            MapSet(self, other, KXL_INSTANCE(shown_right), parent, parentRight);
            itemX = std::max(itemX.Real(), parentRight);
        }
        if (parentOpen) left = parentLeft + kxl::Var(self, KXL_INSTANCE(shown_item_tab)).Real();
    }
    if (!std::isnan(left)) {
        right = left + RowWidth(self, other, node);
        itemX = std::max(itemX.Real(), right);
        itemY += kxl::Var(self, KXL_INSTANCE(shown_item_height));
    }
    SetRow(self, other, node, left, right, true);
    // The fields as the whole-tree measure leaves them, then the bars.
    kxl::Var(self, KXL_INSTANCE(item_x)) = itemX;
    kxl::Var(self, KXL_INSTANCE(item_y)) =
        itemY - (kxl::Round(kxl::Var(self, KXL_INSTANCE(shown_item_height)) * 0.5) - kxl::Var(self, KXL_INSTANCE(shown_item_spacing)));
    SetRanges(self, other);
}

// A row's name or icon changed: a shown row is measured again at the next addition (with the view's font, which
// the addition makes current); a row the record does not know, or more changes than rows, leave the record
// unsure, and it is dropped.
static void RowChanged(CInstance* self, CInstance* other, const kxl::Value& node) {
    if (!KnownRows(self)) return;
    kxl::Ref renamedCount = kxl::Var(self, KXL_INSTANCE(shown_renamed_count));
    if (node.Kind() != VALUE_REAL || !RowKnown(self, other, node) ||
        kxl::Ge(renamedCount, kxl::Call(self, other, KXL_BUILTIN(ds_map_size), kxl::Var(self, KXL_INSTANCE(shown_left))))) {
        ForgetRows(self);
    } else if (!std::isnan(MapAt(self, other, KXL_INSTANCE(shown_left), node).Real())) {
        kxl::Call(self, other, KXL_BUILTIN(ds_list_add), kxl::Var(self, KXL_INSTANCE(shown_renamed)), node);
        renamedCount += 1;
    }
}

// VyrUI_treeview_add_node(tree view, name[, parent]): a new open node at the end of the parent's children or of
// the root level; its id, or 0 when the tree view does not exist.
KXL_SCRIPT(VyrUI_treeview_add_node) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value t = kxl::Arg(argc, args, 0);
    if (!IsTreeview(self, other, t)) return kxl::Return(result, 0);
    kxl::Value node;
    KXL_WITH(t) {
        frame.Line(2);
        kxl::Value parent = -1;
        if (argc > 2) parent = kxl::Arg(argc, args, 2);
        node = kxl::Script(self, other, kxl_Script_VyrUI_tree_create, parent);
        frame.Line(4);
        SetNode(self, other, node, "name", kxl::Arg(argc, args, 1));
        SetNode(self, other, node, "open", 1);
        SetNode(self, other, node, "icon", -1);
        SetNode(self, other, node, "icon_sub", 0);
        SetNode(self, other, node, "ind", 0);
        SetNode(self, other, node, "menu", -1);
        SetNode(self, other, node, "on_select", -1);
        SetNode(self, other, node, "on_dbclick", -1);
        frame.Line(12);
        if (kxl::Lt(parent, 0)) kxl::Call(self, other, KXL_BUILTIN(ds_list_add), kxl::Var(self, KXL_INSTANCE(item_list)), node);
        MeasureAdded(self, other, node, parent);
        VyrUI_TreeviewRedrawIfShown(self, other);
    }
    return kxl::Return(result, node);
}

// VyrUI_treeview_delete_node(tree view, node): the node and its subtree go, the selection is cleared and the scroll
// offsets are kept within the new ranges. A node of another tree view is left alone.
KXL_SCRIPT(VyrUI_treeview_delete_node) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value t = kxl::Arg(argc, args, 0), node = kxl::Arg(argc, args, 1);
    if (!IsTreeview(self, other, t)) return result;
    KXL_WITH(t) {
        frame.Line(2);
        if (OwnNode(self, other, node)) {
            if (kxl::Lt(Node(self, other, node, "parent"), 0))
                VyrUI_ListRemove(self, other, kxl::Var(self, KXL_INSTANCE(item_list)), node);
            frame.Line(3);
            kxl::Script(self, other, kxl_Script_VyrUI_tree_destroy, node);
            kxl::Script(self, other, kxl_Script___VyrUI_treeview_calculate_size);
            kxl::Var(self, KXL_INSTANCE(item_selected)) = -1;
            frame.Line(6);
            kxl::Ref verValue = kxl::Var(self, KXL_INSTANCE(sb_ver_value)), verMax = kxl::Var(self, KXL_INSTANCE(sb_ver_value_max));
            if (kxl::Gt(verValue, verMax)) {
                verValue = verMax;
                kxl::Var(self, KXL_INSTANCE(sb_ver_pos)) = std::max(
                    kxl::Var(self, KXL_INSTANCE(sb_ver_length)).Real() -
                        2 * SpriteH(self, other, KXL_INSTANCE(sprite_scrollbar_ver_buttons)) -
                        kxl::Var(self, KXL_INSTANCE(sb_ver_bar_length)).Real(),
                    0.0);
            }
            kxl::Ref horValue = kxl::Var(self, KXL_INSTANCE(sb_hor_value)), horMax = kxl::Var(self, KXL_INSTANCE(sb_hor_value_max));
            if (kxl::Gt(horValue, horMax)) {
                horValue = horMax;
                kxl::Var(self, KXL_INSTANCE(sb_hor_pos)) = std::max(
                    kxl::Var(self, KXL_INSTANCE(sb_hor_length)).Real() -
                        2 * SpriteW(self, other, KXL_INSTANCE(sprite_scrollbar_hor_buttons)) -
                        kxl::Var(self, KXL_INSTANCE(sb_hor_bar_length)).Real(),
                    0.0);
            }
            VyrUI_TreeviewRedrawIfShown(self, other);
        }
    }
    return result;
}

// A node entry set through the tree view (which is redrawn when shown).
static void SetShownEntry(CInstance* self, CInstance* other, int argc, QNValue** args, const char* key, const char* key2 = nullptr) {
    kxl::Value t = kxl::Arg(argc, args, 0), node = kxl::Arg(argc, args, 1);
    if (!IsTreeview(self, other, t)) return;
    KXL_WITH(t) {
        SetNode(self, other, node, key, kxl::Arg(argc, args, 2));
        if (key2) SetNode(self, other, node, key2, kxl::Arg(argc, args, 3));
        RowChanged(self, other, node);
        VyrUI_TreeviewRedrawIfShown(self, other);
    }
}

// VyrUI_treeview_node_set_name(tree view, node, name)
KXL_SCRIPT(VyrUI_treeview_node_set_name) {
    VyrUI_Touch();
    frame.Line(1);
    SetShownEntry(self, other, argc, args, "name");
    return result;
}

// VyrUI_treeview_node_set_icon(tree view, node, sprite, subimage)
KXL_SCRIPT(VyrUI_treeview_node_set_icon) {
    VyrUI_Touch();
    frame.Line(1);
    SetShownEntry(self, other, argc, args, "icon", "icon_sub");
    return result;
}

// VyrUI_treeview_node_set_on_select(node, script): the script runs as the calling instance.
KXL_SCRIPT(VyrUI_treeview_node_set_on_select) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value node = kxl::Arg(argc, args, 0);
    SetNode(self, other, node, "on_select", kxl::Arg(argc, args, 1));
    SetNode(self, other, node, "on_select_obj", kxl::Builtin(self, KXL_BUILTIN_VAR(id)));
    return result;
}

// VyrUI_treeview_node_set_on_dbclick(node, script)
KXL_SCRIPT(VyrUI_treeview_node_set_on_dbclick) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value node = kxl::Arg(argc, args, 0);
    SetNode(self, other, node, "on_dbclick", kxl::Arg(argc, args, 1));
    SetNode(self, other, node, "on_dbclick_obj", kxl::Builtin(self, KXL_BUILTIN_VAR(id)));
    return result;
}

// VyrUI_treeview_node_attach_menu(node, menu)
KXL_SCRIPT(VyrUI_treeview_node_attach_menu) {
    VyrUI_Touch();
    frame.Line(1);
    SetNode(self, other, kxl::Arg(argc, args, 0), "menu", kxl::Arg(argc, args, 1));
    return result;
}

static QNValue* NodeGetter(CInstance* self, CInstance* other, QNValue* result, int argc, QNValue** args, const char* key) {
    return kxl::Return(result, Node(self, other, kxl::Arg(argc, args, 0), key));
}
KXL_SCRIPT(VyrUI_treeview_node_get_name) { return NodeGetter(self, other, result, argc, args, "name"); }
KXL_SCRIPT(VyrUI_treeview_node_get_icon) { return NodeGetter(self, other, result, argc, args, "icon"); }
KXL_SCRIPT(VyrUI_treeview_node_get_icon_subimage) { return NodeGetter(self, other, result, argc, args, "icon_sub"); }
KXL_SCRIPT(VyrUI_treeview_node_get_on_select) { return NodeGetter(self, other, result, argc, args, "on_select"); }
KXL_SCRIPT(VyrUI_treeview_node_get_on_dbclick) { return NodeGetter(self, other, result, argc, args, "on_dbclick"); }
KXL_SCRIPT(VyrUI_treeview_node_get_menu) { return NodeGetter(self, other, result, argc, args, "menu"); }

KXL_SCRIPT(VyrUI_treeview_node_get_parent) {
    frame.Line(1);
    return kxl::Return(result, kxl::Script(self, other, kxl_Script_VyrUI_tree_get_parent, kxl::Arg(argc, args, 0)));
}

// VyrUI_treeview_node_get_children(node): a new array of the children in order, or -1 when there are none.
KXL_SCRIPT(VyrUI_treeview_node_get_children) {
    frame.Line(1);
    kxl::Value children = Node(self, other, kxl::Arg(argc, args, 0), "nodes");
    kxl::Value size = ListSize(self, other, children);
    if (kxl::Eq(size, 0)) return kxl::Return(result, -1);
    frame.Line(3);
    kxl::Value out;
    for (int32_t i = 0; kxl::Lt(kxl::Value(i), size); ++i) kxl::SetElement(kxl::Ref(out.ptr()), i, -1, ListAt(self, other, children, i));
    return kxl::Return(result, out);
}

// VyrUI_treeview_get_node_count(tree view): every node at every depth, closed subtrees included.
KXL_SCRIPT(VyrUI_treeview_get_node_count) {
    frame.Line(1);
    kxl::Value t = kxl::Arg(argc, args, 0);
    if (!IsTreeview(self, other, t)) return kxl::Return(result, 0);
    kxl::Value count = 0;
    KXL_WITH(t) {
        kxl::Value list = kxl::Var(self, KXL_INSTANCE(item_list));
        for (kxl::Value i = 0; kxl::Lt(i, ListSize(self, other, list)); i += 1)
            count += kxl::Script(self, other, kxl_Script_VyrUI_tree_get_size, ListAt(self, other, list, i));
    }
    return kxl::Return(result, count);
}

// ---- properties ----------------------------------------------------------------------------------------------

// A field stored as the larger of the bound and the argument, then redrawn when shown.
static void SetBounded(CInstance* self, CInstance* other, int argc, QNValue** args, int32_t slot, double bound) {
    kxl::Value w = kxl::Arg(argc, args, 0);
    if (IsTreeview(self, other, w))
        VyrUI_WidgetSet(self, other, w, KXL_OBJECT(obj_VyrUI_treeview), slot,
                        kxl::Call(self, other, KXL_BUILTIN(max), bound, kxl::Arg(argc, args, 1)));
}

KXL_SCRIPT(VyrUI_treeview_set_x) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    VyrUI_WidgetSet(self, other, w, KXL_OBJECT(obj_VyrUI_treeview), KXL_INSTANCE(dx),
                    kxl::Arg(argc, args, 1));
    return result;
}

KXL_SCRIPT(VyrUI_treeview_set_y) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    VyrUI_WidgetSet(self, other, w, KXL_OBJECT(obj_VyrUI_treeview), KXL_INSTANCE(dy),
                    kxl::Arg(argc, args, 1));
    return result;
}

// VyrUI_treeview_set_width(id, width): at least one pixel wider than the vertical bar; the horizontal bar goes back
// to its start and the ranges follow the new size.
KXL_SCRIPT(VyrUI_treeview_set_width) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value t = kxl::Arg(argc, args, 0);
    if (!IsTreeview(self, other, t)) return result;
    KXL_WITH(t) {
        kxl::Var(self, KXL_INSTANCE(width)) =
            kxl::Call(self, other, KXL_BUILTIN(max), 1 + SpriteW(self, other, KXL_INSTANCE(sprite_scrollbar_ver)), kxl::Arg(argc, args, 1));
        kxl::Var(self, KXL_INSTANCE(sb_hor_pos)) = 0;
        kxl::Script(self, other, kxl_Script___VyrUI_treeview_calculate_size);
        VyrUI_TreeviewRedrawIfShown(self, other);
    }
    return result;
}

KXL_SCRIPT(VyrUI_treeview_set_height) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value t = kxl::Arg(argc, args, 0);
    if (!IsTreeview(self, other, t)) return result;
    KXL_WITH(t) {
        kxl::Var(self, KXL_INSTANCE(height)) =
            kxl::Call(self, other, KXL_BUILTIN(max), 1 + SpriteH(self, other, KXL_INSTANCE(sprite_scrollbar_hor)), kxl::Arg(argc, args, 1));
        kxl::Var(self, KXL_INSTANCE(sb_ver_pos)) = 0;
        kxl::Script(self, other, kxl_Script___VyrUI_treeview_calculate_size);
        VyrUI_TreeviewRedrawIfShown(self, other);
    }
    return result;
}

// The seven skins in the order of the setter's arguments and of VyrUI_treeview_get_sprite.
static int32_t SkinSlot(int which) {
    switch (which) {
    case 0: return KXL_INSTANCE(sprite_treeview);
    case 1: return KXL_INSTANCE(sprite_treeview_select);
    case 2: return KXL_INSTANCE(sprite_treeview_arrows);
    case 3: return KXL_INSTANCE(sprite_scrollbar_ver);
    case 4: return KXL_INSTANCE(sprite_scrollbar_hor);
    case 5: return KXL_INSTANCE(sprite_scrollbar_ver_buttons);
    case 6: return KXL_INSTANCE(sprite_scrollbar_hor_buttons);
    default: return -1;
    }
}

// VyrUI_treeview_set_sprites(id, background, selection, arrows, vertical track, horizontal track, vertical buttons,
// horizontal buttons)
KXL_SCRIPT(VyrUI_treeview_set_sprites) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value t = kxl::Arg(argc, args, 0);
    if (!IsTreeview(self, other, t)) return result;
    KXL_WITH(t) {
        for (int k = 0; k < 7; ++k) kxl::Var(self, SkinSlot(k)) = kxl::Arg(argc, args, k + 1);
        VyrUI_TreeviewRedrawIfShown(self, other);
    }
    return result;
}

KXL_SCRIPT(VyrUI_treeview_set_selected_node) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    VyrUI_WidgetSet(self, other, w, KXL_OBJECT(obj_VyrUI_treeview), KXL_INSTANCE(item_selected),
                    kxl::Arg(argc, args, 1));
    return result;
}

KXL_SCRIPT(VyrUI_treeview_set_item_cutoff) {
    VyrUI_Touch();
    frame.Line(1);
    SetBounded(self, other, argc, args, KXL_INSTANCE(item_cutoff), 0);
    return result;
}

KXL_SCRIPT(VyrUI_treeview_set_item_spacing) {
    VyrUI_Touch();
    frame.Line(1);
    SetBounded(self, other, argc, args, KXL_INSTANCE(item_spacing), 0);
    return result;
}

KXL_SCRIPT(VyrUI_treeview_set_item_height) {
    VyrUI_Touch();
    frame.Line(1);
    SetBounded(self, other, argc, args, KXL_INSTANCE(item_height), 1);
    return result;
}

KXL_SCRIPT(VyrUI_treeview_set_item_tab) {
    VyrUI_Touch();
    frame.Line(1);
    SetBounded(self, other, argc, args, KXL_INSTANCE(item_tab), 0);
    return result;
}

KXL_SCRIPT(VyrUI_treeview_set_font) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    VyrUI_WidgetSet(self, other, w, KXL_OBJECT(obj_VyrUI_treeview), KXL_INSTANCE(font),
                    kxl::Arg(argc, args, 1));
    return result;
}

// VyrUI_treeview_set_font_color(id, enabled, disabled, selected)
KXL_SCRIPT(VyrUI_treeview_set_font_color) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value t = kxl::Arg(argc, args, 0);
    if (!IsTreeview(self, other, t)) return result;
    KXL_WITH(t) {
        kxl::Var(self, KXL_INSTANCE(font_color_enabled)) = kxl::Arg(argc, args, 1);
        kxl::Var(self, KXL_INSTANCE(font_color_disabled)) = kxl::Arg(argc, args, 2);
        kxl::Var(self, KXL_INSTANCE(font_color_selected)) = kxl::Arg(argc, args, 3);
        VyrUI_TreeviewRedrawIfShown(self, other);
    }
    return result;
}

KXL_SCRIPT(VyrUI_treeview_set_line_color) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    VyrUI_WidgetSet(self, other, w, KXL_OBJECT(obj_VyrUI_treeview), KXL_INSTANCE(line_color),
                    kxl::Arg(argc, args, 1));
    return result;
}

KXL_SCRIPT(VyrUI_treeview_set_max_dbclick_time) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value t = kxl::Arg(argc, args, 0);
    if (IsTreeview(self, other, t)) kxl::Set(self, other, t, KXL_INSTANCE(db_time_max), kxl::Arg(argc, args, 1));
    return result;
}

KXL_SCRIPT(VyrUI_treeview_set_frame) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    if (IsTreeview(self, other, w)) VyrUI_WidgetSetFrame(self, other, w, kxl::Arg(argc, args, 1), "VyrUI_treeview_set_frame");
    return result;
}

KXL_SCRIPT(VyrUI_treeview_set_depth) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    if (IsTreeview(self, other, w)) VyrUI_WidgetSetDepth(self, other, w, kxl::Arg(argc, args, 1), "VyrUI_treeview_set_depth");
    return result;
}

// VyrUI_treeview_set_enabled(id, enabled): disabling gives up the capture (and the step then takes the bars
// away); enabling measures the tree again, so the bars the content needs come back.
KXL_SCRIPT(VyrUI_treeview_set_enabled) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value t = kxl::Arg(argc, args, 0), enabled = kxl::Arg(argc, args, 1);
    if (!IsTreeview(self, other, t)) return result;
    VyrUI_WidgetSetEnabled(self, other, t, enabled);
    if (IsTreeview(self, other, t) && kxl::Truth(enabled)) {
        KXL_WITH(t) { kxl::Script(self, other, kxl_Script___VyrUI_treeview_calculate_size); }
    }
    return result;
}

KXL_SCRIPT(VyrUI_treeview_set_visible) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    if (IsTreeview(self, other, w)) VyrUI_WidgetSetVisible(self, other, w, kxl::Arg(argc, args, 1));
    return result;
}

KXL_SCRIPT(VyrUI_treeview_get_x) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_treeview),
                              KXL_INSTANCE(dx));
}
KXL_SCRIPT(VyrUI_treeview_get_y) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_treeview),
                              KXL_INSTANCE(dy));
}
KXL_SCRIPT(VyrUI_treeview_get_width) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_treeview),
                              KXL_INSTANCE(width));
}
KXL_SCRIPT(VyrUI_treeview_get_height) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_treeview),
                              KXL_INSTANCE(height));
}
KXL_SCRIPT(VyrUI_treeview_get_selected_node) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_treeview),
                              KXL_INSTANCE(item_selected));
}
KXL_SCRIPT(VyrUI_treeview_get_item_cutoff) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_treeview),
                              KXL_INSTANCE(item_cutoff));
}
KXL_SCRIPT(VyrUI_treeview_get_item_spacing) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_treeview),
                              KXL_INSTANCE(item_spacing));
}
KXL_SCRIPT(VyrUI_treeview_get_item_height) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_treeview),
                              KXL_INSTANCE(item_height));
}
KXL_SCRIPT(VyrUI_treeview_get_item_tab) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_treeview),
                              KXL_INSTANCE(item_tab));
}
KXL_SCRIPT(VyrUI_treeview_get_font) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_treeview),
                              KXL_INSTANCE(font));
}
KXL_SCRIPT(VyrUI_treeview_get_font_color_enabled) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_treeview),
                              KXL_INSTANCE(font_color_enabled));
}
KXL_SCRIPT(VyrUI_treeview_get_font_color_disabled) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_treeview),
                              KXL_INSTANCE(font_color_disabled));
}
KXL_SCRIPT(VyrUI_treeview_get_font_color_selected) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_treeview),
                              KXL_INSTANCE(font_color_selected));
}
KXL_SCRIPT(VyrUI_treeview_get_line_color) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_treeview),
                              KXL_INSTANCE(line_color));
}
KXL_SCRIPT(VyrUI_treeview_get_max_dbclick_time) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_treeview),
                              KXL_INSTANCE(db_time_max));
}
KXL_SCRIPT(VyrUI_treeview_get_frame) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_treeview),
                              KXL_INSTANCE(frame));
}
KXL_SCRIPT(VyrUI_treeview_is_enabled) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_treeview),
                              KXL_INSTANCE(enabled));
}
KXL_SCRIPT(VyrUI_treeview_is_visible) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_treeview),
                              KXL_INSTANCE(vis));
}
KXL_SCRIPT(VyrUI_treeview_get_depth) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_treeview),
                              KXL_INSTANCE(zorder));
}

// The area beside both bars, shown or not.
KXL_SCRIPT(VyrUI_treeview_get_inner_width) {
    frame.Line(1);
    kxl::Value t = kxl::Arg(argc, args, 0);
    if (!IsTreeview(self, other, t)) return kxl::Return(result, 0);
    kxl::Value w;
    KXL_WITH(t) { w = kxl::Var(self, KXL_INSTANCE(width)) - SpriteW(self, other, KXL_INSTANCE(sprite_scrollbar_ver)); }
    return kxl::Return(result, w);
}

KXL_SCRIPT(VyrUI_treeview_get_inner_height) {
    frame.Line(1);
    kxl::Value t = kxl::Arg(argc, args, 0);
    if (!IsTreeview(self, other, t)) return kxl::Return(result, 0);
    kxl::Value h;
    KXL_WITH(t) { h = kxl::Var(self, KXL_INSTANCE(height)) - SpriteH(self, other, KXL_INSTANCE(sprite_scrollbar_hor)); }
    return kxl::Return(result, h);
}

// VyrUI_treeview_get_sprite(id, which): which, truncated, in the order of VyrUI_treeview_set_sprites; 0 otherwise.
KXL_SCRIPT(VyrUI_treeview_get_sprite) {
    frame.Line(1);
    kxl::Value t = kxl::Arg(argc, args, 0);
    if (!IsTreeview(self, other, t)) return kxl::Return(result, 0);
    double which = std::trunc(kxl::Arg(argc, args, 1).Real());
    if (!(which >= 0 && which <= 6)) return kxl::Return(result, 0);
    return kxl::Return(result, kxl::Get(self, other, t, SkinSlot((int)which)));
}

// ---- content size and scroll ranges --------------------------------------------------------------------------

// The thumb: one pixel shorter for every 1/65 of the track the content can scroll, not below the shortest. A
// track of no length leaves the shortest thumb.
static double ThumbLength(double length, double buttons, double valueMax, double least) {
    if (!(length > 0)) return least;
    return std::max(length - 2 * buttons - kxl::Round(valueMax / (length / 65)), least);
}

// A subtree's shown rows walked in the order they are shown, through a stack of (node, left edge) pairs instead of
// native recursion, so a tree of any depth is walked: row(node, x) handles one row and answers whether the walk
// ends there; the children of an open node (as the row left it) follow, `item_tab` further in.
template <typename Row> static bool WalkShownRows(CInstance* self, CInstance* other, const kxl::Value& node, const kxl::Value& x, Row row) {
    kxl::Value pending = kxl::Call(self, other, KXL_BUILTIN(ds_stack_create));
    kxl::Call(self, other, KXL_BUILTIN(ds_stack_push), pending, x);
    kxl::Call(self, other, KXL_BUILTIN(ds_stack_push), pending, node);
    bool ended = false;
    while (!ended && !kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(ds_stack_empty), pending))) {
        kxl::Value n = kxl::Call(self, other, KXL_BUILTIN(ds_stack_pop), pending);
        kxl::Value nx = kxl::Call(self, other, KXL_BUILTIN(ds_stack_pop), pending);
        if (row(n, nx)) {
            ended = true;
        } else if (kxl::Truth(Node(self, other, n, "open")) &&
                   kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(ds_exists), Node(self, other, n, "nodes"), 2))) {
            kxl::Value children = Node(self, other, n, "nodes");
            for (kxl::Value i = ListSize(self, other, children) - 1; kxl::Ge(i, 0); i -= 1) {
                kxl::Call(self, other, KXL_BUILTIN(ds_stack_push), pending, nx + kxl::Var(self, KXL_INSTANCE(item_tab)));
                kxl::Call(self, other, KXL_BUILTIN(ds_stack_push), pending, ListAt(self, other, children, i));
            }
        }
    }
    kxl::Call(self, other, KXL_BUILTIN(ds_stack_destroy), pending);
    return ended;
}

// One row's width in the current font: the arrow when the node has children, the icon when it is a sprite, the
// name and the spacing after it.
static double RowWidth(CInstance* self, CInstance* other, const kxl::Value& node) {
    kxl::Value w = 0;
    kxl::Value children = Node(self, other, node, "nodes");
    if (kxl::Ge(ListSize(self, other, children), 1)) w += SpriteW(self, other, KXL_INSTANCE(sprite_treeview_arrows)) + 6;
    kxl::Value icon = Node(self, other, node, "icon");
    if (kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(sprite_exists), icon)))
        w += kxl::Call(self, other, KXL_BUILTIN(sprite_get_width), icon) + 5;
    w += kxl::Call(self, other, KXL_BUILTIN(string_width), Node(self, other, node, "name")) + kxl::Var(self, KXL_INSTANCE(item_spacing));
    return w.Real();
}

// One row's size: it widens `item_x` when it reaches further right and adds one row to `item_y`.
static void SizeRow(CInstance* self, CInstance* other, const kxl::Value& node, const kxl::Value& x) {
    kxl::Value w = RowWidth(self, other, node);
    kxl::Ref itemX = kxl::Var(self, KXL_INSTANCE(item_x));
    if (kxl::Gt(x + w, itemX)) itemX = x + w;
    kxl::Var(self, KXL_INSTANCE(item_y)) += kxl::Var(self, KXL_INSTANCE(item_height));
    if (kxl::Truth(kxl::Var(self, KXL_INSTANCE(shown_filling))) && node.Kind() == VALUE_REAL)
        SetRow(self, other, node, x.Real(), (x + w).Real(), kxl::Truth(Node(self, other, node, "open")));
}

// __VyrUI_treeview_get_size(node, x, y), run as the tree view: each shown row of the node's subtree widens
// `item_x` when it reaches further right and adds one row to `item_y`; an open node's children follow one level
// further in.
KXL_SCRIPT(__VyrUI_treeview_get_size) {
    frame.Line(1);
    WalkShownRows(self, other, kxl::Arg(argc, args, 0), kxl::Arg(argc, args, 1), [&](const kxl::Value& n, const kxl::Value& nx) {
        SizeRow(self, other, n, nx);
        return false;
    });
    return result;
}

// __VyrUI_treeview_calculate_size(), run as the tree view: measures the shown tree and gives each bar whether it
// can scroll, its range and its thumb. The vertical offset is left alone when the range shrinks below it; the
// horizontal one is pulled back with its thumb.
KXL_SCRIPT(__VyrUI_treeview_calculate_size) {
    frame.Line(1);
    kxl::Call(self, other, KXL_BUILTIN(draw_set_font), kxl::Var(self, KXL_INSTANCE(font)));
    frame.Line(3);
    kxl::Ref itemX = kxl::Var(self, KXL_INSTANCE(item_x)), itemY = kxl::Var(self, KXL_INSTANCE(item_y));
    kxl::Ref spacing = kxl::Var(self, KXL_INSTANCE(item_spacing)), cutoff = kxl::Var(self, KXL_INSTANCE(item_cutoff));
    kxl::Ref itemHeight = kxl::Var(self, KXL_INSTANCE(item_height));
    itemX = spacing - cutoff;
    itemY = itemX - kxl::Round(itemHeight * 0.5) + spacing;
    frame.Line(5);
    kxl::Value list = kxl::Var(self, KXL_INSTANCE(item_list));
    // The rows measured are kept as the record of the shown rows, when the values they depend on are plain numbers.
    kxl::Ref filling = kxl::Var(self, KXL_INSTANCE(shown_filling));
    kxl::Value wasFilling = filling;
    bool keep = StartRows(self, other);
    filling = keep ? 1 : 0;
    for (kxl::Value i = 0; kxl::Lt(i, ListSize(self, other, list)); i += 1)
        kxl::Script(self, other, kxl_Script___VyrUI_treeview_get_size, ListAt(self, other, list, i), spacing - cutoff, itemY);
    filling = wasFilling;
    if (keep && kxl::Value(itemX).Kind() == VALUE_REAL && kxl::Value(itemY).Kind() == VALUE_REAL) {
        kxl::Var(self, KXL_INSTANCE(shown_item_x)) = itemX;
        kxl::Var(self, KXL_INSTANCE(shown_item_y)) = itemY;
        kxl::Var(self, KXL_INSTANCE(shown_known)) = 1;
    }
    itemY -= kxl::Round(itemHeight * 0.5) - spacing;
    SetRanges(self, other);
    return result;
}

// The bars from the content size in `item_x` and `item_y`: whether each can scroll, its range and its thumb. The
// vertical offset is left alone when the range shrinks below it; the horizontal one is pulled back with its thumb.
static void SetRanges(CInstance* self, CInstance* other) {
    double vw = SpriteW(self, other, KXL_INSTANCE(sprite_scrollbar_ver));
    double hh = SpriteH(self, other, KXL_INSTANCE(sprite_scrollbar_hor));
    double bh = SpriteH(self, other, KXL_INSTANCE(sprite_scrollbar_ver_buttons));
    double bw = SpriteW(self, other, KXL_INSTANCE(sprite_scrollbar_hor_buttons));
    kxl::Ref itemX = kxl::Var(self, KXL_INSTANCE(item_x)), itemY = kxl::Var(self, KXL_INSTANCE(item_y));
    kxl::Ref cutoff = kxl::Var(self, KXL_INSTANCE(item_cutoff));
    kxl::Value hv = kxl::Var(self, KXL_INSTANCE(height)) - hh - cutoff;
    if (kxl::Gt(itemY, hv)) {
        kxl::Var(self, KXL_INSTANCE(sb_ver_enabled)) = 1;
        kxl::Var(self, KXL_INSTANCE(sb_ver_value_max)) = itemY - hv;
        kxl::Var(self, KXL_INSTANCE(sb_ver_bar_length)) =
            ThumbLength(kxl::Var(self, KXL_INSTANCE(sb_ver_length)).Real(), bh, kxl::Var(self, KXL_INSTANCE(sb_ver_value_max)).Real(),
                        kxl::Var(self, KXL_INSTANCE(sb_ver_bar_length_min)).Real());
    } else {
        kxl::Var(self, KXL_INSTANCE(sb_ver_enabled)) = 0;
        kxl::Var(self, KXL_INSTANCE(sb_ver_pos)) = 0;
        kxl::Var(self, KXL_INSTANCE(sb_ver_pos_prev)) = 0;
        kxl::Var(self, KXL_INSTANCE(sb_ver_value)) = 0;
        kxl::Var(self, KXL_INSTANCE(sb_ver_value_max)) = 0;
    }
    kxl::Value wv = kxl::Var(self, KXL_INSTANCE(width)) - vw - cutoff;
    if (kxl::Gt(itemX, wv)) {
        kxl::Var(self, KXL_INSTANCE(sb_hor_enabled)) = 1;
        kxl::Var(self, KXL_INSTANCE(sb_hor_value_max)) = itemX - wv;
        kxl::Var(self, KXL_INSTANCE(sb_hor_bar_length)) =
            ThumbLength(kxl::Var(self, KXL_INSTANCE(sb_hor_length)).Real(), bw, kxl::Var(self, KXL_INSTANCE(sb_hor_value_max)).Real(),
                        kxl::Var(self, KXL_INSTANCE(sb_hor_bar_length_min)).Real());
        if (kxl::Gt(kxl::Var(self, KXL_INSTANCE(sb_hor_value)), kxl::Var(self, KXL_INSTANCE(sb_hor_value_max)))) {
            kxl::Var(self, KXL_INSTANCE(sb_hor_value)) = kxl::Var(self, KXL_INSTANCE(sb_hor_value_max));
            kxl::Var(self, KXL_INSTANCE(sb_hor_pos)) =
                std::max(kxl::Var(self, KXL_INSTANCE(sb_hor_length)).Real() - 2 * bw - kxl::Var(self, KXL_INSTANCE(sb_hor_bar_length)).Real(), 0.0);
        }
    } else {
        kxl::Var(self, KXL_INSTANCE(sb_hor_enabled)) = 0;
        kxl::Var(self, KXL_INSTANCE(sb_hor_pos)) = 0;
        kxl::Var(self, KXL_INSTANCE(sb_hor_pos_prev)) = 0;
        kxl::Var(self, KXL_INSTANCE(sb_hor_value)) = 0;
        kxl::Var(self, KXL_INSTANCE(sb_hor_value_max)) = 0;
    }
}

// ---- drawing the rows --------------------------------------------------------------------------------------------

void VyrUI_TreeviewNineSlice(CInstance* self, CInstance* other, const kxl::Value& sprite, double k, double x, double y, double w,
                             double h) {
    double cw = kxl::Call(self, other, KXL_BUILTIN(sprite_get_width), sprite).Real();
    double ch = kxl::Call(self, other, KXL_BUILTIN(sprite_get_height), sprite).Real();
    auto put = [&](double sub, double px, double py) { kxl::Call(self, other, KXL_BUILTIN(draw_sprite), sprite, sub, px, py); };
    auto stretch = [&](double sub, double px, double py, double sw, double sh) {
        kxl::Call(self, other, KXL_BUILTIN(draw_sprite_stretched), sprite, sub, px, py, sw, sh);
    };
    put(k + 0, x, y);
    put(k + 2, x + w - cw, y);
    put(k + 4, x + w - cw, y + h - ch);
    put(k + 6, x, y + h - ch);
    stretch(k + 1, x + cw, y, w - 2 * cw, ch);
    stretch(k + 3, x + w - cw, y + ch, cw, h - 2 * ch);
    stretch(k + 5, x + cw, y + h - ch, w - 2 * cw, ch);
    stretch(k + 7, x, y + ch, cw, h - 2 * ch);
    stretch(k + 8, x + cw, y + ch, w - 2 * cw, h - 2 * ch);
}

// __VyrUI_treeview_draw(node, x, y), run as the tree view with its node surface as the target: the node's row
// (lines to its parent, arrow, highlight, icon and name) with its top-left at (x, y) before scrolling, then, when
// the node is open, its children one level further in. `item_y` advances one row per row drawn. DrawRow draws one.
static void DrawRow(CInstance* self, CInstance* other, const kxl::Value& node, double x, double y, kxl::Frame& frame) {
    frame.Line(1);
    kxl::Value name = Node(self, other, node, "name"), open = Node(self, other, node, "open"), icon = Node(self, other, node, "icon");
    double hval = kxl::Var(self, KXL_INSTANCE(sb_hor_value)).Real(), vval = kxl::Var(self, KXL_INSTANCE(sb_ver_value)).Real();
    double itemHeight = kxl::Var(self, KXL_INSTANCE(item_height)).Real(), tab = kxl::Var(self, KXL_INSTANCE(item_tab)).Real();
    double half = kxl::Round(itemHeight * 0.5);
    kxl::Ref enabled = kxl::Var(self, KXL_INSTANCE(enabled));
    double alpha = kxl::Truth(enabled) ? 1 : 0.5;

    // The lines to the parent: across from the middle of the row, then up to its top.
    frame.Line(2);
    if (kxl::Ge(Node(self, other, node, "parent"), 0)) {
        kxl::Call(self, other, KXL_BUILTIN(draw_set_colour), kxl::Var(self, KXL_INSTANCE(line_color)));
        double m = y + half - vval, lx = x - tab + 4 - hval;
        kxl::Call(self, other, KXL_BUILTIN(draw_line), x - 4 - hval, m, lx, m);
        kxl::Call(self, other, KXL_BUILTIN(draw_line), lx, m, lx, y - vval);
    }
    frame.Line(3);
    double tx = x, selw = 0;
    kxl::Value children = Node(self, other, node, "nodes");
    if (kxl::Gt(ListSize(self, other, children), 0)) {
        kxl::Ref arrows = kxl::Var(self, KXL_INSTANCE(sprite_treeview_arrows));
        double ah = kxl::Call(self, other, KXL_BUILTIN(sprite_get_height), arrows).Real();
        kxl::Call(self, other, KXL_BUILTIN(draw_sprite_ext), arrows, open + Node(self, other, node, "ind"), x - hval,
                  y + half - kxl::Round(ah * 0.5) - vval, 1, 1, 0, 0xFFFFFF, alpha);
        tx += kxl::Call(self, other, KXL_BUILTIN(sprite_get_width), arrows).Real() + 6;
    }
    frame.Line(5);
    bool hasIcon = kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(sprite_exists), icon));
    if (hasIcon) selw += kxl::Call(self, other, KXL_BUILTIN(sprite_get_width), icon).Real() + 5;
    selw += kxl::Call(self, other, KXL_BUILTIN(string_width), name).Real() + 4;

    // The highlight: the selected look over the hovered one; none while disabled.
    frame.Line(7);
    bool selected = kxl::Eq(kxl::Var(self, KXL_INSTANCE(item_selected)), node);
    if ((kxl::Eq(kxl::Var(self, KXL_INSTANCE(item_hover)), node) || selected) && kxl::AndOperand(enabled))
        VyrUI_TreeviewNineSlice(self, other, kxl::Var(self, KXL_INSTANCE(sprite_treeview_select)), selected ? 9 : 0, tx - hval - 2, y - vval, selw,
                  itemHeight);
    frame.Line(8);
    if (hasIcon) {
        double iw = kxl::Call(self, other, KXL_BUILTIN(sprite_get_width), icon).Real();
        double ih = kxl::Call(self, other, KXL_BUILTIN(sprite_get_height), icon).Real();
        kxl::Call(self, other, KXL_BUILTIN(draw_sprite_ext), icon, Node(self, other, node, "icon_sub"),
                  tx + kxl::Call(self, other, KXL_BUILTIN(sprite_get_xoffset), icon).Real() - hval,
                  y + kxl::Call(self, other, KXL_BUILTIN(sprite_get_yoffset), icon).Real() + half - kxl::Round(ih * 0.5) - vval, 1, 1, 0,
                  0xFFFFFF, alpha);
        tx += iw + 5;
    }
    frame.Line(9);
    kxl::Value colour = !kxl::Truth(enabled) ? kxl::Var(self, KXL_INSTANCE(font_color_disabled))
                        : selected           ? kxl::Var(self, KXL_INSTANCE(font_color_selected))
                                             : kxl::Var(self, KXL_INSTANCE(font_color_enabled));
    kxl::Call(self, other, KXL_BUILTIN(draw_set_colour), colour);
    kxl::Call(self, other, KXL_BUILTIN(draw_text), tx - hval, y + half - vval, name);
    kxl::Var(self, KXL_INSTANCE(item_y)) += kxl::Var(self, KXL_INSTANCE(item_height));
}

KXL_SCRIPT(__VyrUI_treeview_draw) {
    // The first row at the y given, each further one at `item_y` as the rows before it left it.
    kxl::Value y = kxl::Arg(argc, args, 2);
    bool first = true;
    WalkShownRows(self, other, kxl::Arg(argc, args, 0), kxl::Arg(argc, args, 1), [&](const kxl::Value& n, const kxl::Value& nx) {
        DrawRow(self, other, n, nx.Real(), first ? y.Real() : kxl::Var(self, KXL_INSTANCE(item_y)).Real(), frame);
        first = false;
        return false;
    });
    return result;
}

// ---- the pointer's pass over the rows ----------------------------------------------------------------------------

// Toggles the node open or closed, measures the tree again and moves the vertical bar: an opened node's block (its
// row and its direct children's rows, `count` of them) comes to the bottom of the view when it fits there, else its
// row to the top; a closed node's row comes to the top. A bar with no range or no travel stands at 0.
static void Toggle(CInstance* self, CInstance* other, const kxl::Value& node, double count) {
    SetNode(self, other, node, "open", kxl::Truth(Node(self, other, node, "open")) ? 0 : 1);
    kxl::Script(self, other, kxl_Script___VyrUI_treeview_calculate_size);
    double selectY = kxl::Var(self, KXL_INSTANCE(select_y)).Real(), rowHeight = kxl::Var(self, KXL_INSTANCE(item_height)).Real();
    double j = selectY + count * rowHeight + rowHeight;
    double travel = kxl::Var(self, KXL_INSTANCE(sb_ver_length)).Real() -
                    2 * SpriteH(self, other, KXL_INSTANCE(sprite_scrollbar_ver_buttons)) -
                    kxl::Var(self, KXL_INSTANCE(sb_ver_bar_length)).Real();
    kxl::Ref pos = kxl::Var(self, KXL_INSTANCE(sb_ver_pos)), value = kxl::Var(self, KXL_INSTANCE(sb_ver_value));
    double valueMax = kxl::Var(self, KXL_INSTANCE(sb_ver_value_max)).Real();
    bool range = kxl::Gt(kxl::Value(valueMax), 0);
    if (kxl::Truth(Node(self, other, node, "open"))) {
        double iv = kxl::Var(self, KXL_INSTANCE(height)).Real() - SpriteH(self, other, KXL_INSTANCE(sprite_scrollbar_hor)) -
                    2 * kxl::Var(self, KXL_INSTANCE(item_cutoff)).Real();
        double block = j - selectY;
        if (kxl::Gt(kxl::Value(selectY + block), iv)) {
            double g = kxl::Le(kxl::Value(block), iv) ? j - iv : selectY;
            pos = VyrUI_TreeviewThumbFor(g, valueMax, travel);
            value = range ? g : 0;
        }
    } else if (kxl::Gt(value, valueMax)) {
        value = valueMax;
        pos = std::max(travel, 0.0);
    } else {
        pos = VyrUI_TreeviewThumbFor(selectY, valueMax, travel);
        value = range ? selectY : 0;
    }
}

// Runs a callback kept in a node, as its target; nothing when it names no script.
struct NodeCallback {
    kxl::Value script, target;
    bool Ready(CInstance* self, CInstance* other) const {
        return kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(script_exists), script));
    }
};

// __VyrUI_treeview_select(node, x, ox, oy), run as the tree view once per shown row, depth first, while the pointer
// is in the node area: the arrow's look, the arrow click that opens or closes the node, the row under the pointer,
// the selecting presses with the context menu and the double click, and the node's callbacks. (ox, oy) is the tree
// view's corner in window coordinates, x the row's left edge in content coordinates. A callback may change the tree
// or the tree view, so the pass ends after one has run: the result is then 1, else 0.
static bool SelectRow(CInstance* self, CInstance* other, const kxl::Value& node, const kxl::Value& x, const kxl::Value& ox,
                      const kxl::Value& oy, kxl::Frame& frame) {
    frame.Line(1);
    kxl::Value name = Node(self, other, node, "name"), icon = Node(self, other, node, "icon");
    kxl::Value children = Node(self, other, node, "nodes");
    kxl::Value count = ListSize(self, other, children);
    kxl::Value id = kxl::Builtin(self, KXL_BUILTIN_VAR(id));
    kxl::Ref selectY = kxl::Var(self, KXL_INSTANCE(select_y)), itemHeight = kxl::Var(self, KXL_INSTANCE(item_height));
    kxl::Ref canOpen = kxl::Var(self, KXL_INSTANCE(can_open));
    // A content rectangle under the pointer, with the scroll offsets as they are now.
    auto over = [&](const kxl::Value& cx, const kxl::Value& cy, const kxl::Value& w, const kxl::Value& h) {
        kxl::Ref cutoff = kxl::Var(self, KXL_INSTANCE(item_cutoff));
        return VyrUI_MouseIn(self, other, ox + cx + cutoff - kxl::Var(self, KXL_INSTANCE(sb_hor_value)),
                             oy + cy + cutoff - kxl::Var(self, KXL_INSTANCE(sb_ver_value)), w, h);
    };
    auto pressed = [&](int button) { return kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(mouse_check_button_pressed), button)); };
    auto take = [&]() {
        VyrUI_WidgetRedraw(self, other);
        canOpen = 0;
        kxl::Var(self, KXL_INSTANCE(item_selected)) = node;
    };
    bool select = false, dbclick = false;
    double aw = SpriteW(self, other, KXL_INSTANCE(sprite_treeview_arrows)), ah = SpriteH(self, other, KXL_INSTANCE(sprite_treeview_arrows));

    frame.Line(2);
    if (kxl::Ge(count, 1)) {
        if (over(x, selectY + kxl::Round(itemHeight * 0.5) - kxl::Round(ah * 0.5), aw + 6, ah)) {
            if (kxl::Ne(Node(self, other, node, "ind"), 2)) {
                SetNode(self, other, node, "ind", 2);
                VyrUI_WidgetRedraw(self, other);
            }
            if (pressed(1) && kxl::Truth(canOpen)) {
                take();
                select = true;
                Toggle(self, other, node, count.Real());
            }
        } else if (kxl::Truth(Node(self, other, node, "ind"))) {
            SetNode(self, other, node, "ind", 0);
            VyrUI_WidgetRedraw(self, other);
        }
    }

    frame.Line(3);
    kxl::Value labelWidth = 0;
    if (kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(sprite_exists), icon)))
        labelWidth = kxl::Call(self, other, KXL_BUILTIN(sprite_get_width), icon) + 5;
    kxl::Call(self, other, KXL_BUILTIN(draw_set_font), kxl::Var(self, KXL_INSTANCE(font)));
    labelWidth += kxl::Call(self, other, KXL_BUILTIN(string_width), name);
    kxl::Value labelX = kxl::Ge(count, 1) ? x + aw + 6 : x;
    frame.Line(4);
    if (over(labelX, selectY, labelWidth, itemHeight)) {
        kxl::Global(KXL_GLOBAL(VYRUI_TREEVIEW_MOUSE_OVER)) = id;
        kxl::Var(self, KXL_INSTANCE(item_hover)) = node;
        kxl::Var(self, KXL_INSTANCE(is_hovering)) = 1;
        if (kxl::Truth(canOpen)) {
            if (pressed(2)) {
                take();
                select = true;
                kxl::Value menu = Node(self, other, node, "menu");
                if (kxl::Ge(menu, 0)) {
                    kxl::Script(self, other, kxl_Script_VyrUI_menu_open, menu, kxl::Call(self, other, KXL_BUILTIN(window_mouse_get_x)),
                                kxl::Call(self, other, KXL_BUILTIN(window_mouse_get_y)));
                    kxl::Global(KXL_GLOBAL(VYRUI_TREEVIEW_MOUSE_OVER)) = -1;
                }
            }
            if (pressed(1)) {
                take();
                select = true;
                // The double click: a second press on the same node within the time limit.
                kxl::Ref dbItem = kxl::Var(self, KXL_INSTANCE(db_item)), dbClicked = kxl::Var(self, KXL_INSTANCE(db_clicked));
                kxl::Ref dbTime = kxl::Var(self, KXL_INSTANCE(db_time));
                kxl::Value now = kxl::Builtin(self, KXL_BUILTIN_VAR(current_time));
                if (kxl::Ne(node, dbItem)) {
                    dbItem = node;
                    dbClicked = 0;
                }
                if (!kxl::Truth(dbClicked)) {
                    dbTime = now;
                    dbClicked = 1;
                } else {
                    dbClicked = 0;
                    if (kxl::Lt(now - dbTime, kxl::Var(self, KXL_INSTANCE(db_time_max)))) {
                        dbclick = true;
                        Toggle(self, other, node, count.Real());
                    } else {
                        dbTime = now;
                        dbClicked = 1;
                    }
                }
            }
        }
    }

    // The callbacks, read before either runs (the first may delete the node).
    frame.Line(5);
    NodeCallback onSelect, onDbclick;
    if (select) onSelect = {Node(self, other, node, "on_select"), Node(self, other, node, "on_select_obj")};
    if (dbclick) onDbclick = {Node(self, other, node, "on_dbclick"), Node(self, other, node, "on_dbclick_obj")};
    bool ran = false;
    if (select && onSelect.Ready(self, other)) {
        VyrUI_RunCallback(self, other, onSelect.script, onSelect.target);
        ran = true;
    }
    frame.Line(6);
    if (dbclick && onDbclick.Ready(self, other)) {
        VyrUI_RunCallback(self, other, onDbclick.script, onDbclick.target);
        ran = true;
    }
    if (ran) return true;

    frame.Line(7);
    selectY += itemHeight;
    return false;
}

KXL_SCRIPT(__VyrUI_treeview_select) {
    VyrUI_Touch();
    kxl::Value ox = kxl::Arg(argc, args, 2), oy = kxl::Arg(argc, args, 3);
    bool ended = WalkShownRows(self, other, kxl::Arg(argc, args, 0), kxl::Arg(argc, args, 1),
                               [&](const kxl::Value& n, const kxl::Value& nx) { return SelectRow(self, other, n, nx, ox, oy, frame); });
    return kxl::Return(result, ended ? 1 : 0);
}
