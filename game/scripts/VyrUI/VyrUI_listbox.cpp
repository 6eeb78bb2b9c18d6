// List boxes: a vertical list of items (a name with an optional icon) with one selected item, a double click, and
// a built-in vertical and horizontal scroll bar. Each item is a ds_map in `item_list`, known to callers by an id the
// list box hands out once. The scroll model is in pixels: a thumb position is the master, the step derives from it
// how many content pixels are scrolled out of view.
#include "VyrUI_widget.h"
#include <cmath>

// The guard of every script that takes a list box: the id names a live list box. Any other widget has no item list
// of its own, and reading its missing one as a list would reach one of the toolkit's own lists.
static bool IsListbox(CInstance* self, CInstance* other, const kxl::Value& lb) {
    // A failed test makes the calling script leave before it touches any field, so a stale id is
    // harmless to the list boxes that still exist.
    return VyrUI_InstanceOf(self, other, lb, KXL_OBJECT(obj_VyrUI_listbox));
}

// The slot names a variable that holds a sprite, not the sprite itself. It is read from self, so
// this and the helpers below must run as the list box.
static kxl::Value SpriteWidth(CInstance* self, CInstance* other, int32_t slot) {
    return kxl::Call(self, other, KXL_BUILTIN(sprite_get_width), kxl::Var(self, slot));
}
static kxl::Value SpriteHeight(CInstance* self, CInstance* other, int32_t slot) {
    return kxl::Call(self, other, KXL_BUILTIN(sprite_get_height), kxl::Var(self, slot));
}
// The size is read afresh on each call, so a loop that tests against it follows the list as it
// stands at that moment.
static kxl::Value Count(CInstance* self, CInstance* other) {
    return kxl::Call(self, other, KXL_BUILTIN(ds_list_size), kxl::Var(self, KXL_INSTANCE(item_list)));
}
// Gives the ds_map of the item at a position. The callers make sure the position lies inside the
// list before they ask, and new ones have to do the same.
static kxl::Value ItemAt(CInstance* self, CInstance* other, const kxl::Value& i) {
    return kxl::Call(self, other, KXL_BUILTIN(ds_list_find_value), kxl::Var(self, KXL_INSTANCE(item_list)), i);
}
static kxl::Value Key(CInstance* self, CInstance* other, const kxl::Value& item, const char* key) {
    return kxl::Call(self, other, KXL_BUILTIN(ds_map_find_value), item, key);
}
// The position of the first item whose "id" equals id, -1 when none has it (run as the list box).
static kxl::Value FindItem(CInstance* self, CInstance* other, const kxl::Value& id) {
    // A linear search. Ids come from a counter that only goes up, so at most one item matches, and
    // the id of a deleted item is not found again.
    for (kxl::Value i = 0; kxl::Lt(i, Count(self, other)); i += 1)
        if (kxl::Eq(Key(self, other, ItemAt(self, other, i), "id"), id)) return i;
    return -1;
}
static void RedrawWhenShown(CInstance* self, CInstance* other) {
    // A hidden box needs no new picture of its container for a change inside it. Some scripts
    // below skip this test and call VyrUI_WidgetRedraw directly.
    if (kxl::Truth(kxl::Var(self, KXL_INSTANCE(vis)))) VyrUI_WidgetRedraw(self, other);
}
// The selection callback of a script, run as the instance that registered it (as the mouse runs it).
static void RunOnSelect(CInstance* self, CInstance* other) {
    VyrUI_RunWidgetCallback(self, other, KXL_INSTANCE(on_select), KXL_INSTANCE(on_select_obj));
}
// The thumb of a bar: the space between the arrow buttons less round(65 x overflow / track), never below the
// shortest thumb. A track of no length takes nothing off.
static kxl::Value ThumbLength(const kxl::Ref& length, const kxl::Value& button, const kxl::Ref& overflow, const kxl::Ref& least) {
    // The zero test keeps the division from running on a track of no length. For a track of 200
    // and an overflow of 200 the thumb loses round(200 / (200 / 65)) = 65.
    double shorter = kxl::Eq(length, 0) ? 0 : kxl::Round(overflow.Real() / (length.Real() / 65));
    // With buttons of 16 that leaves 200 - 32 - 65 = 103. An overflow of 600 would take off 195
    // and give -27, so the shortest thumb, say 40, is used instead.
    kxl::Value thumb = length - 2 * button - shorter;
    return kxl::Lt(thumb, least) ? kxl::Value(least) : thumb;
}

// VyrUI_listbox_create(container, x, y, width, height)
KXL_SCRIPT(VyrUI_listbox_create) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value lb = VyrUI_WidgetCreate(self, other, KXL_OBJECT(obj_VyrUI_listbox), kxl::Arg(argc, args, 0), "VyrUI_listbox_create");
    // No list box was made, so -1 goes back and the sizes below are not computed.
    if (kxl::Lt(lb, 0)) return kxl::Return(result, -1);
    frame.Line(2);
    // The sizes below are worked out from the track sprites, which are not arguments of this
    // script, so the object must already have its sprites when it gets here.
    KXL_WITH(lb) {
        kxl::Var(self, KXL_INSTANCE(dx)) = kxl::Arg(argc, args, 1);
        kxl::Var(self, KXL_INSTANCE(dy)) = kxl::Arg(argc, args, 2);
        // The width is at least one pixel more than the vertical bar, so some room for items is
        // left. With a bar sprite 16 wide, a requested width of 10 becomes 17.
        kxl::Var(self, KXL_INSTANCE(width)) =
            kxl::Call(self, other, KXL_BUILTIN(max), SpriteWidth(self, other, KXL_INSTANCE(sprite_scrollbar_ver)) + 1, kxl::Arg(argc, args, 3));
        // The same limit for the height, against the thickness of the horizontal bar.
        kxl::Var(self, KXL_INSTANCE(height)) =
            kxl::Call(self, other, KXL_BUILTIN(max), SpriteHeight(self, other, KXL_INSTANCE(sprite_scrollbar_hor)) + 1, kxl::Arg(argc, args, 4));
        // The vertical track ends above the horizontal bar, while the horizontal track is given
        // the whole width. A box 200 high with a horizontal bar of 16 gets a vertical track of
        // 184.
        kxl::Var(self, KXL_INSTANCE(sb_ver_length)) = kxl::Var(self, KXL_INSTANCE(height)) - SpriteHeight(self, other, KXL_INSTANCE(sprite_scrollbar_hor));
        // The shortest thumb is four times the track sprite's size along the bar: a vertical track
        // sprite 10 high gives a thumb of at least 40.
        kxl::Var(self, KXL_INSTANCE(sb_ver_bar_length_min)) = SpriteHeight(self, other, KXL_INSTANCE(sprite_scrollbar_ver)) * 4;
        kxl::Var(self, KXL_INSTANCE(sb_hor_length)) = kxl::Var(self, KXL_INSTANCE(width));
        kxl::Var(self, KXL_INSTANCE(sb_hor_bar_length_min)) = SpriteWidth(self, other, KXL_INSTANCE(sprite_scrollbar_hor)) * 4;
    }
    frame.Line(12);
    // The box joins its container last, when its size and bar lengths are all set.
    VyrUI_WidgetAttach(self, other, lb);
    return kxl::Return(result, lb);
}

KXL_SCRIPT(VyrUI_listbox_destroy) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value lb = kxl::Arg(argc, args, 0);
    if (IsListbox(self, other, lb)) VyrUI_WidgetDestroy(self, other, lb);
    return result;
}

// __VyrUI_listbox_stop(), run as the list box: ends both thumb drags, leaving the capture where it is.
KXL_SCRIPT(__VyrUI_listbox_stop) {
    VyrUI_Touch();
    frame.Line(1);
    // Only the drag flags are cleared. The thumb positions and scroll values stay, so the view
    // remains where the drag had brought it.
    kxl::Var(self, KXL_INSTANCE(sb_ver_move)) = 0;
    kxl::Var(self, KXL_INSTANCE(sb_ver_ind)) = 0;
    kxl::Var(self, KXL_INSTANCE(sb_hor_move)) = 0;
    kxl::Var(self, KXL_INSTANCE(sb_hor_ind)) = 0;
    return result;
}

// ---- The scroll-bar geometry, run as the list box.

KXL_SCRIPT(__VyrUI_listbox_calculate_scrollbar_hor) {
    frame.Line(1);
    // The room for the items excludes the vertical bar's width whether or not that bar can scroll,
    // so this script does not depend on the result of the vertical one.
    kxl::Value t = SpriteWidth(self, other, KXL_INSTANCE(sprite_scrollbar_ver));
    kxl::Value b = SpriteWidth(self, other, KXL_INSTANCE(sprite_scrollbar_hor_buttons));
    kxl::Ref spacing = kxl::Var(self, KXL_INSTANCE(item_spacing));
    // string_width measures in the current font, so the box's font has to be set before the loop.
    // It stays set afterwards.
    kxl::Call(self, other, KXL_BUILTIN(draw_set_font), kxl::Var(self, KXL_INSTANCE(font)));
    frame.Line(4);
    // Becomes the width of the widest row. Every item is measured again on each call, so the cost
    // grows with the length of the list.
    kxl::Value w = 0;
    for (kxl::Value i = 0; kxl::Lt(i, Count(self, other)); i += 1) {
        kxl::Value row = 0;
        kxl::Value item = ItemAt(self, other, i);
        kxl::Value name = Key(self, other, item, "name"), icon = Key(self, other, item, "icon");
        // A new item has icon -1, which is no sprite, so it adds neither an icon width nor the gap
        // after it.
        if (kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(sprite_exists), icon)))
            row += kxl::Call(self, other, KXL_BUILTIN(sprite_get_width), icon) + spacing;
        if (kxl::Ne(name, kxl::Value(""))) row += kxl::Call(self, other, KXL_BUILTIN(string_width), name) + spacing;
        if (kxl::Gt(row, w)) w = row;
    }
    // One more gap, added once for the whole list. With a spacing of 4, an icon 16 wide and a name
    // 60 wide, the row is 20 + 64 = 84 and the content 88.
    w += spacing;
    frame.Line(12);
    // The margin is taken off on both sides. A width of 200 with a bar of 16 and a margin of 2
    // leaves 180 pixels for the items.
    kxl::Value visible = kxl::Var(self, KXL_INSTANCE(width)) - t - 2 * kxl::Var(self, KXL_INSTANCE(item_cutoff));
    // Content that fits exactly needs no bar. With 180 visible, a width of 180 goes to the other
    // branch, and a width of 230 gives 50 pixels to scroll.
    if (kxl::Gt(w, visible)) {
        kxl::Var(self, KXL_INSTANCE(sb_hor_enabled)) = 1;
        // Has to be stored before the thumb is computed, since ThumbLength reads the overflow from
        // this variable.
        kxl::Var(self, KXL_INSTANCE(sb_hor_value_max)) = w - visible;
        kxl::Var(self, KXL_INSTANCE(sb_hor_bar_length)) =
            ThumbLength(kxl::Var(self, KXL_INSTANCE(sb_hor_length)), b, kxl::Var(self, KXL_INSTANCE(sb_hor_value_max)),
                        kxl::Var(self, KXL_INSTANCE(sb_hor_bar_length_min)));
        // Any recalculation that finds an overflow takes the view back to the left edge. The
        // scroll value is not written here, because the step derives it from this position.
        kxl::Var(self, KXL_INSTANCE(sb_hor_pos)) = 0;
    } else {
        // Without an overflow the bar's state goes back to zero, a running drag included, so no
        // leftover offset keeps the items shifted once they fit.
        kxl::Var(self, KXL_INSTANCE(sb_hor_move)) = 0;
        kxl::Var(self, KXL_INSTANCE(sb_hor_enabled)) = 0;
        kxl::Var(self, KXL_INSTANCE(sb_hor_pos)) = 0;
        kxl::Var(self, KXL_INSTANCE(sb_hor_pos_prev)) = 0;
        kxl::Var(self, KXL_INSTANCE(sb_hor_value)) = 0;
        kxl::Var(self, KXL_INSTANCE(sb_hor_value_max)) = 0;
    }
    return result;
}

KXL_SCRIPT(__VyrUI_listbox_calculate_scrollbar_ver) {
    frame.Line(1);
    kxl::Value t = SpriteHeight(self, other, KXL_INSTANCE(sprite_scrollbar_hor));
    kxl::Value b = SpriteHeight(self, other, KXL_INSTANCE(sprite_scrollbar_ver_buttons));
    // All rows have the same height, so the content height needs no loop: 20 items of 18 make 360.
    kxl::Value h = Count(self, other) * kxl::Var(self, KXL_INSTANCE(item_height));
    // Here the horizontal bar's thickness comes off, again whether or not that bar can scroll. A
    // height of 200 with a bar of 16 and a margin of 2 shows 180 pixels.
    kxl::Value visible = kxl::Var(self, KXL_INSTANCE(height)) - t - 2 * kxl::Var(self, KXL_INSTANCE(item_cutoff));
    frame.Line(5);
    if (kxl::Gt(h, visible)) {
        kxl::Ref length = kxl::Var(self, KXL_INSTANCE(sb_ver_length));
        kxl::Var(self, KXL_INSTANCE(sb_ver_enabled)) = 1;
        // 360 of content in 180 visible leaves 180 to scroll. As in the horizontal script, this is
        // stored before ThumbLength reads it.
        kxl::Var(self, KXL_INSTANCE(sb_ver_value_max)) = h - visible;
        kxl::Var(self, KXL_INSTANCE(sb_ver_bar_length)) =
            ThumbLength(length, b, kxl::Var(self, KXL_INSTANCE(sb_ver_value_max)), kxl::Var(self, KXL_INSTANCE(sb_ver_bar_length_min)));
        // The thumb at the bottom end: after the next step the last items are in view. A track shorter than the
        // thumb has no travel: the thumb stays at its start.
        kxl::Var(self, KXL_INSTANCE(sb_ver_pos)) =
            kxl::Call(self, other, KXL_BUILTIN(max), 0, length - 2 * b - kxl::Var(self, KXL_INSTANCE(sb_ver_bar_length)));
    } else {
        // The same reset as for the horizontal bar: the rows fit, so drag, position and scroll
        // value return to zero.
        kxl::Var(self, KXL_INSTANCE(sb_ver_move)) = 0;
        kxl::Var(self, KXL_INSTANCE(sb_ver_enabled)) = 0;
        kxl::Var(self, KXL_INSTANCE(sb_ver_pos)) = 0;
        kxl::Var(self, KXL_INSTANCE(sb_ver_pos_prev)) = 0;
        kxl::Var(self, KXL_INSTANCE(sb_ver_value)) = 0;
        kxl::Var(self, KXL_INSTANCE(sb_ver_value_max)) = 0;
    }
    return result;
}

KXL_SCRIPT(__VyrUI_listbox_calculate_scrollbars) {
    frame.Line(1);
    // The two scripts read nothing that the other one writes, so either may also run alone. The
    // setters use that and recompute just the bar their change affects.
    kxl::Script(self, other, kxl_Script___VyrUI_listbox_calculate_scrollbar_hor);
    kxl::Script(self, other, kxl_Script___VyrUI_listbox_calculate_scrollbar_ver);
    return result;
}

// ---- Items.

// VyrUI_listbox_add_item(listbox, name): the new item's id.
KXL_SCRIPT(VyrUI_listbox_add_item) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value lb = kxl::Arg(argc, args, 0);
    if (!IsListbox(self, other, lb)) return result;
    KXL_WITH(lb) {
        // A reference to the counter in the list box, not a copy of it, so raising it below
        // changes the box itself.
        kxl::Ref counter = kxl::Var(self, KXL_INSTANCE(item_id_counter));
        // These five keys are the whole item. Code elsewhere reads them without checking that they
        // exist, so a key added to the item model needs its starting value here.
        kxl::Value item = kxl::Call(self, other, KXL_BUILTIN(ds_map_create));
        kxl::Call(self, other, KXL_BUILTIN(ds_map_set), item, "id", counter);
        kxl::Call(self, other, KXL_BUILTIN(ds_map_set), item, "name", kxl::Arg(argc, args, 1));
        kxl::Call(self, other, KXL_BUILTIN(ds_map_set), item, "enabled", 1);
        kxl::Call(self, other, KXL_BUILTIN(ds_map_set), item, "icon", -1);
        kxl::Call(self, other, KXL_BUILTIN(ds_map_set), item, "icon_sub", 0);
        kxl::Call(self, other, KXL_BUILTIN(ds_list_add), kxl::Var(self, KXL_INSTANCE(item_list)), item);
        frame.Line(9);
        // Runs after the item is in the list, since both bars are measured from the list. When the
        // rows overflow, the vertical thumb goes to the bottom end, which brings the new item into
        // view.
        kxl::Script(self, other, kxl_Script___VyrUI_listbox_calculate_scrollbars);
        RedrawWhenShown(self, other);
        // The id is copied before the counter is raised. With the counter at 7 the item stores 7,
        // the caller gets 7 and the next item will be 8.
        kxl::Value id = counter;
        counter += 1;
        return kxl::Return(result, id);
    }
    return result;
}

// VyrUI_listbox_delete_item(listbox, id): a selected item hands the selection to the item below it, or above it
// when it was the last. The selection callback runs whatever happened.
KXL_SCRIPT(VyrUI_listbox_delete_item) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value lb = kxl::Arg(argc, args, 0), id = kxl::Arg(argc, args, 1);
    if (!IsListbox(self, other, lb)) return result;
    KXL_WITH(lb) {
        kxl::Value i = FindItem(self, other, id);
        if (kxl::Ge(i, 0)) {
            frame.Line(4);
            // The map is fetched while the item is still in the list. It is needed below for the
            // comparison and for its own destruction.
            kxl::Value item = ItemAt(self, other, i);
            // A reference, so the assignments below write straight to the box's item_selected.
            kxl::Ref selected = kxl::Var(self, KXL_INSTANCE(item_selected));
            // The new selection is chosen before anything is removed, while the neighbours still
            // have their old positions. With ids 3, 5 and 8, deleting a selected 5 selects 8,
            // deleting a selected 8 selects 5, and deleting the sole item leaves -1.
            if (kxl::Eq(selected, Key(self, other, item, "id"))) {
                kxl::Value n = Count(self, other);
                if (kxl::Lt(i, n - 1))
                    selected = Key(self, other, ItemAt(self, other, i + 1), "id");
                else if (kxl::Gt(n, 1))
                    selected = Key(self, other, ItemAt(self, other, i - 1), "id");
                else
                    selected = kxl::Value(-1);
            }
            frame.Line(12);
            // The list holds just the number of the map, so removing the entry would not free it.
            // The map is destroyed on its own, and its position is then taken out of the list.
            kxl::Call(self, other, KXL_BUILTIN(ds_map_destroy), item);
            kxl::Call(self, other, KXL_BUILTIN(ds_list_delete), kxl::Var(self, KXL_INSTANCE(item_list)), i);
            // The shorter list may no longer need a bar. If it still does, the vertical view goes
            // to the bottom end and the horizontal one to the left.
            kxl::Script(self, other, kxl_Script___VyrUI_listbox_calculate_scrollbars);
            VyrUI_WidgetRedraw(self, other);
        }
        frame.Line(18);
        // The callback comes last, when list, selection and bars agree again, so a script that
        // queries the box from it sees the state after the deletion.
        RunOnSelect(self, other);
    }
    return result;
}

// VyrUI_listbox_clear(listbox): every item goes; ids keep counting and the selection keeps its stale id.
KXL_SCRIPT(VyrUI_listbox_clear) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value lb = kxl::Arg(argc, args, 0);
    if (!IsListbox(self, other, lb)) return result;
    KXL_WITH(lb) {
        // The maps are destroyed first, because clearing the list drops their numbers and nothing
        // could reach them afterwards. The list does not change during the loop, so no position is
        // skipped.
        for (kxl::Value i = 0; kxl::Lt(i, Count(self, other)); i += 1)
            kxl::Call(self, other, KXL_BUILTIN(ds_map_destroy), ItemAt(self, other, i));
        kxl::Call(self, other, KXL_BUILTIN(ds_list_clear), kxl::Var(self, KXL_INSTANCE(item_list)));
        frame.Line(4);
        // These are the same six fields for each bar that the calculation scripts reset when the
        // content fits, so an emptied box ends in the same state without being measured. A field
        // added to those resets belongs here too.
        for (int32_t slot : {KXL_INSTANCE(sb_ver_move), KXL_INSTANCE(sb_ver_enabled), KXL_INSTANCE(sb_ver_pos),
                             KXL_INSTANCE(sb_ver_pos_prev), KXL_INSTANCE(sb_ver_value), KXL_INSTANCE(sb_ver_value_max),
                             KXL_INSTANCE(sb_hor_move), KXL_INSTANCE(sb_hor_enabled), KXL_INSTANCE(sb_hor_pos),
                             KXL_INSTANCE(sb_hor_pos_prev), KXL_INSTANCE(sb_hor_value), KXL_INSTANCE(sb_hor_value_max)})
            kxl::Var(self, slot) = 0;
        VyrUI_WidgetRedraw(self, other);
    }
    return result;
}

// VyrUI_listbox_item_set_icon(listbox, id, sprite, subimage): only an existing sprite.
KXL_SCRIPT(VyrUI_listbox_item_set_icon) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value lb = kxl::Arg(argc, args, 0), id = kxl::Arg(argc, args, 1), sprite = kxl::Arg(argc, args, 2);
    // The sprite is tested before the item is looked up, so this script can replace an icon but
    // not take one away: passing -1 leaves the old one in place.
    if (!IsListbox(self, other, lb) || !kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(sprite_exists), sprite))) return result;
    KXL_WITH(lb) {
        kxl::Value i = FindItem(self, other, id);
        // An unknown id ends the block for this box, so nothing is measured or redrawn.
        if (kxl::Lt(i, 0)) continue;
        kxl::Value item = ItemAt(self, other, i);
        kxl::Call(self, other, KXL_BUILTIN(ds_map_set), item, "icon", sprite);
        kxl::Call(self, other, KXL_BUILTIN(ds_map_set), item, "icon_sub", kxl::Arg(argc, args, 3));
        // An icon can change the widest row but not the row height, which is fixed by item_height,
        // so the horizontal bar alone is measured again. That also returns the view to the left
        // edge.
        kxl::Script(self, other, kxl_Script___VyrUI_listbox_calculate_scrollbar_hor);
        VyrUI_WidgetRedraw(self, other);
    }
    return result;
}

KXL_SCRIPT(VyrUI_listbox_item_set_name) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value lb = kxl::Arg(argc, args, 0), id = kxl::Arg(argc, args, 1);
    if (!IsListbox(self, other, lb)) return result;
    KXL_WITH(lb) {
        kxl::Value i = FindItem(self, other, id);
        if (kxl::Lt(i, 0)) continue;
        kxl::Call(self, other, KXL_BUILTIN(ds_map_set), ItemAt(self, other, i), "name", kxl::Arg(argc, args, 2));
        // The new name may be wider or narrower than the widest row. The number of rows is
        // unchanged, so the vertical position stays where it was.
        kxl::Script(self, other, kxl_Script___VyrUI_listbox_calculate_scrollbar_hor);
        RedrawWhenShown(self, other);
    }
    return result;
}

// VyrUI_listbox_item_set_enabled(listbox, id, enabled): disabling the selected item clears the selection.
KXL_SCRIPT(VyrUI_listbox_item_set_enabled) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value lb = kxl::Arg(argc, args, 0), id = kxl::Arg(argc, args, 1), enabled = kxl::Arg(argc, args, 2);
    if (!IsListbox(self, other, lb)) return result;
    KXL_WITH(lb) {
        kxl::Value i = FindItem(self, other, id);
        if (kxl::Lt(i, 0)) continue;
        kxl::Value item = ItemAt(self, other, i);
        // The flag does not enter the width of a row, so no bar is recomputed here.
        kxl::Call(self, other, KXL_BUILTIN(ds_map_set), item, "enabled", enabled);
        kxl::Ref selected = kxl::Var(self, KXL_INSTANCE(item_selected));
        // The selection is dropped without running the selection callback, unlike in the scripts
        // that delete or select an item.
        if (!kxl::Truth(enabled) && kxl::Eq(selected, Key(self, other, item, "id"))) selected = kxl::Value(-1);
        RedrawWhenShown(self, other);
    }
    return result;
}

// One field of the item with that id; 0 when there is none.
static QNValue* ItemField(CInstance* self, CInstance* other, QNValue* result, int argc, QNValue** args, const char* key) {
    kxl::Value lb = kxl::Arg(argc, args, 0), id = kxl::Arg(argc, args, 1);
    if (!IsListbox(self, other, lb)) return result;
    KXL_WITH(lb) {
        kxl::Value i = FindItem(self, other, id);
        // The search runs as the list box, because FindItem reads item_list from self. When the id
        // is not found, result goes back as it came in.
        if (kxl::Ge(i, 0)) return kxl::Return(result, Key(self, other, ItemAt(self, other, i), key));
    }
    return result;
}
KXL_SCRIPT(VyrUI_listbox_item_get_name) { return ItemField(self, other, result, argc, args, "name"); }
KXL_SCRIPT(VyrUI_listbox_item_get_icon) { return ItemField(self, other, result, argc, args, "icon"); }
KXL_SCRIPT(VyrUI_listbox_item_get_icon_subimage) { return ItemField(self, other, result, argc, args, "icon_sub"); }
KXL_SCRIPT(VyrUI_listbox_item_is_enabled) { return ItemField(self, other, result, argc, args, "enabled"); }

KXL_SCRIPT(VyrUI_listbox_item_get_index) {
    frame.Line(1);
    kxl::Value lb = kxl::Arg(argc, args, 0), id = kxl::Arg(argc, args, 1);
    if (!IsListbox(self, other, lb)) return result;
    KXL_WITH(lb) {
        kxl::Value i = FindItem(self, other, id);
        // The position is valid until the list changes: deleting an earlier item moves this one up
        // by one, while its id stays the same.
        if (kxl::Ge(i, 0)) return kxl::Return(result, i);
    }
    return result;
}

// ---- Properties, placement and queries.

KXL_SCRIPT(VyrUI_listbox_set_x) {
    VyrUI_Touch();
    frame.Line(1);
    // As for labels, the object type is handed over with the id, so there is no guard here. Moving
    // the box changes none of its inner measures.
    VyrUI_WidgetSet(self, other, kxl::Arg(argc, args, 0), KXL_OBJECT(obj_VyrUI_listbox), KXL_INSTANCE(dx),
                    kxl::Arg(argc, args, 1));
    return result;
}

KXL_SCRIPT(VyrUI_listbox_set_y) {
    VyrUI_Touch();
    frame.Line(1);
    VyrUI_WidgetSet(self, other, kxl::Arg(argc, args, 0), KXL_OBJECT(obj_VyrUI_listbox), KXL_INSTANCE(dy),
                    kxl::Arg(argc, args, 1));
    return result;
}

KXL_SCRIPT(VyrUI_listbox_set_width) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value lb = kxl::Arg(argc, args, 0);
    if (!IsListbox(self, other, lb)) return result;
    KXL_WITH(lb) {
        // The same lower limit as at creation, so a narrow request cannot use up the room for the
        // items.
        kxl::Var(self, KXL_INSTANCE(width)) =
            kxl::Call(self, other, KXL_BUILTIN(max), SpriteWidth(self, other, KXL_INSTANCE(sprite_scrollbar_ver)) + 1, kxl::Arg(argc, args, 1));
        // The calculation reads the width from the box, so the new one has to be stored first. The
        // view returns to the left edge.
        kxl::Script(self, other, kxl_Script___VyrUI_listbox_calculate_scrollbar_hor);
        RedrawWhenShown(self, other);
    }
    return result;
}

KXL_SCRIPT(VyrUI_listbox_set_height) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value lb = kxl::Arg(argc, args, 0);
    if (!IsListbox(self, other, lb)) return result;
    KXL_WITH(lb) {
        kxl::Var(self, KXL_INSTANCE(height)) =
            kxl::Call(self, other, KXL_BUILTIN(max), SpriteHeight(self, other, KXL_INSTANCE(sprite_scrollbar_hor)) + 1, kxl::Arg(argc, args, 1));
        // This leaves the thumb at the bottom end when the rows overflow, so the line after it has
        // to come second to start the view at the top.
        kxl::Script(self, other, kxl_Script___VyrUI_listbox_calculate_scrollbar_ver);
        kxl::Var(self, KXL_INSTANCE(sb_ver_pos)) = 0;
        RedrawWhenShown(self, other);
    }
    return result;
}

// VyrUI_listbox_set_sprites(listbox, background, select, vertical track, horizontal track, vertical buttons,
// horizontal buttons)
KXL_SCRIPT(VyrUI_listbox_set_sprites) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value lb = kxl::Arg(argc, args, 0);
    if (!IsListbox(self, other, lb)) return result;
    KXL_WITH(lb) {
        // All six sprites are stored on each call. To change one, a caller passes the others
        // again, for example as read from VyrUI_listbox_get_sprite.
        kxl::Var(self, KXL_INSTANCE(sprite_listbox)) = kxl::Arg(argc, args, 1);
        kxl::Var(self, KXL_INSTANCE(sprite_listbox_select)) = kxl::Arg(argc, args, 2);
        kxl::Var(self, KXL_INSTANCE(sprite_scrollbar_ver)) = kxl::Arg(argc, args, 3);
        kxl::Var(self, KXL_INSTANCE(sprite_scrollbar_hor)) = kxl::Arg(argc, args, 4);
        kxl::Var(self, KXL_INSTANCE(sprite_scrollbar_ver_buttons)) = kxl::Arg(argc, args, 5);
        kxl::Var(self, KXL_INSTANCE(sprite_scrollbar_hor_buttons)) = kxl::Arg(argc, args, 6);
        RedrawWhenShown(self, other);
    }
    return result;
}

// A setter of the item layout: the value raised to its least, then the bars the layout changes are recomputed.
// Changes of the row height and of the margin start the view at the top.
static void SetLayout(CInstance* self, CInstance* other, int argc, QNValue** args, int32_t slot, double least,
                      TScriptFunction recalculate, bool toTop) {
    kxl::Value lb = kxl::Arg(argc, args, 0);
    if (!IsListbox(self, other, lb)) return;
    KXL_WITH(lb) {
        // The raised value is stored before the recalculation, which reads it from the box. A row
        // height of 0 becomes 1, and a spacing of -5 becomes 0.
        kxl::Var(self, slot) = kxl::Call(self, other, KXL_BUILTIN(max), least, kxl::Arg(argc, args, 1));
        kxl::Script(self, other, recalculate);
        // Has to follow the recalculation, which sets the thumb to the bottom end on an overflow
        // and would otherwise undo the return to the top.
        if (toTop) kxl::Var(self, KXL_INSTANCE(sb_ver_pos)) = 0;
        RedrawWhenShown(self, other);
    }
}
KXL_SCRIPT(VyrUI_listbox_set_item_spacing) {
    VyrUI_Touch();
    frame.Line(1);
    // The gaps count only in the width of a row, so the vertical bar and the vertical position are
    // left alone.
    SetLayout(self, other, argc, args, KXL_INSTANCE(item_spacing), 0, kxl_Script___VyrUI_listbox_calculate_scrollbar_hor, false);
    return result;
}
KXL_SCRIPT(VyrUI_listbox_set_item_height) {
    VyrUI_Touch();
    frame.Line(1);
    // The least is 1 here, not 0, so that the content height keeps growing with the number of
    // items. Row widths do not depend on it.
    SetLayout(self, other, argc, args, KXL_INSTANCE(item_height), 1, kxl_Script___VyrUI_listbox_calculate_scrollbar_ver, true);
    return result;
}
KXL_SCRIPT(VyrUI_listbox_set_item_cutoff) {
    VyrUI_Touch();
    frame.Line(1);
    // The margin comes off the visible width and the visible height alike, so both bars are
    // computed again.
    SetLayout(self, other, argc, args, KXL_INSTANCE(item_cutoff), 0, kxl_Script___VyrUI_listbox_calculate_scrollbars, true);
    return result;
}

KXL_SCRIPT(VyrUI_listbox_set_font) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value lb = kxl::Arg(argc, args, 0);
    if (!IsListbox(self, other, lb)) return result;
    KXL_WITH(lb) {
        kxl::Var(self, KXL_INSTANCE(font)) = kxl::Arg(argc, args, 1);
        // Another font changes the widths of the names, while the row height comes from
        // item_height and not from the font. So the horizontal bar alone is measured, after the
        // new font is stored.
        kxl::Script(self, other, kxl_Script___VyrUI_listbox_calculate_scrollbar_hor);
        RedrawWhenShown(self, other);
    }
    return result;
}

// VyrUI_listbox_set_font_color(listbox, enabled colour, disabled colour, selected colour)
KXL_SCRIPT(VyrUI_listbox_set_font_color) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value lb = kxl::Arg(argc, args, 0);
    if (!IsListbox(self, other, lb)) return result;
    KXL_WITH(lb) {
        // The three colours are replaced together. They do not affect any measure, so a redraw is
        // enough.
        kxl::Var(self, KXL_INSTANCE(font_color_enabled)) = kxl::Arg(argc, args, 1);
        kxl::Var(self, KXL_INSTANCE(font_color_disabled)) = kxl::Arg(argc, args, 2);
        kxl::Var(self, KXL_INSTANCE(font_color_selected)) = kxl::Arg(argc, args, 3);
        RedrawWhenShown(self, other);
    }
    return result;
}

// The callbacks keep the script and the instance that registered it, in whose scope the script runs.
static void SetCallback(CInstance* self, CInstance* other, int argc, QNValue** args, int32_t scriptSlot, int32_t ownerSlot) {
    kxl::Value lb = kxl::Arg(argc, args, 0);
    if (!IsListbox(self, other, lb)) return;
    // Read before the block below, where self becomes the list box. Inside it, the box would be
    // recorded as the owner and the script would later run in the wrong scope.
    kxl::Value owner = kxl::Builtin(self, KXL_BUILTIN_VAR(id));
    KXL_WITH(lb) {
        // Script and owner are written together, so registering again from another instance also
        // moves the scope in which the callback runs.
        kxl::Var(self, scriptSlot) = kxl::Arg(argc, args, 1);
        kxl::Var(self, ownerSlot) = owner;
    }
}
KXL_SCRIPT(VyrUI_listbox_set_on_select) {
    VyrUI_Touch();
    frame.Line(1);
    // These are the two slots RunOnSelect reads, so this callback also runs when an item is
    // selected or deleted by script, not just by the mouse.
    SetCallback(self, other, argc, args, KXL_INSTANCE(on_select), KXL_INSTANCE(on_select_obj));
    return result;
}
KXL_SCRIPT(VyrUI_listbox_set_on_dbclick) {
    VyrUI_Touch();
    frame.Line(1);
    SetCallback(self, other, argc, args, KXL_INSTANCE(on_dbclick), KXL_INSTANCE(on_dbclick_obj));
    return result;
}

KXL_SCRIPT(VyrUI_listbox_set_max_dbclick_time) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value lb = kxl::Arg(argc, args, 0);
    // Nothing in the picture depends on this limit, so it is set without a redraw.
    if (IsListbox(self, other, lb)) kxl::Set(self, other, lb, KXL_INSTANCE(db_time_max), kxl::Arg(argc, args, 1));
    return result;
}

// VyrUI_listbox_set_selected_item(listbox, id): only an enabled item is selected; an unknown or disabled one leaves
// nothing selected. The selection callback runs whatever happened.
KXL_SCRIPT(VyrUI_listbox_set_selected_item) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value lb = kxl::Arg(argc, args, 0), id = kxl::Arg(argc, args, 1);
    if (!IsListbox(self, other, lb)) return result;
    KXL_WITH(lb) {
        // Clearing first means the code below handles the successful case alone: an item that is
        // missing or disabled needs no branch of its own.
        kxl::Var(self, KXL_INSTANCE(item_selected)) = -1;
        kxl::Value i = FindItem(self, other, id);
        if (kxl::Ge(i, 0)) {
            kxl::Value item = ItemAt(self, other, i);
            if (kxl::Truth(Key(self, other, item, "enabled"))) kxl::Var(self, KXL_INSTANCE(item_selected)) = Key(self, other, item, "id");
            RedrawWhenShown(self, other);
        }
        frame.Line(9);
        // Runs after the selection is stored, so the callback reads the new one. It cannot tell
        // from being called that the selection changed; it has to compare for itself.
        RunOnSelect(self, other);
    }
    return result;
}

// VyrUI_listbox_set_frame(listbox, container): moves it, keeping the capture and any drag of its own.
KXL_SCRIPT(VyrUI_listbox_set_frame) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value lb = kxl::Arg(argc, args, 0), container = kxl::Arg(argc, args, 1);
    if (!IsListbox(self, other, lb)) return result;
    kxl::Value old = kxl::Get(self, other, lb, KXL_INSTANCE(frame));
    // Moving the box to the container it is already in changes nothing, not even its place among
    // widgets of the same depth.
    if (kxl::Eq(container, old)) return result;
    frame.Line(4);
    // The new container is checked before the box leaves the old one, so a wrong container leaves
    // the box where it was, with a debug message as the sole effect.
    kxl::Value list = VyrUI_ContainerList(self, other, container);
    if (kxl::Lt(list, 0)) {
        kxl::Call(self, other, KXL_BUILTIN(show_debug_message), "VyrUI_listbox_set_frame: the container is no window or frame");
        return result;
    }
    kxl::Value oldList = VyrUI_ContainerList(self, other, old);
    // The old container may have no list any more; then there is nothing to take the box out of,
    // and the move still goes through.
    if (kxl::Ge(oldList, 0)) VyrUI_ListRemove(self, other, oldList, lb);
    // The place in the new list follows from the box's own depth, so it is ordered among its new
    // neighbours and not simply put at the end.
    VyrUI_ListInsertByDepth(self, other, list, lb);
    kxl::Set(self, other, lb, KXL_INSTANCE(frame), container);
    // Both containers are rendered again: the new one to show the box, the old one to lose it.
    kxl::Script(self, other, kxl_Script___VyrUI_redraw, container);
    kxl::Script(self, other, kxl_Script___VyrUI_redraw, old);
    return result;
}

KXL_SCRIPT(VyrUI_listbox_set_depth) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value lb = kxl::Arg(argc, args, 0);
    if (IsListbox(self, other, lb)) VyrUI_WidgetSetDepth(self, other, lb, kxl::Arg(argc, args, 1), "VyrUI_listbox_set_depth");
    return result;
}

// VyrUI_listbox_set_enabled(listbox, enabled): disabling takes the bars away (at the next step); enabling measures
// the items again, so the bars the content needs come back.
KXL_SCRIPT(VyrUI_listbox_set_enabled) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value lb = kxl::Arg(argc, args, 0), enabled = kxl::Arg(argc, args, 1);
    if (!IsListbox(self, other, lb)) return result;
    VyrUI_WidgetSetEnabled(self, other, lb, enabled);
    frame.Line(2);
    // The box is checked again after the shared helper has run. Disabling measures nothing here,
    // while enabling also resets the view: to the left, and to the bottom end when the rows
    // overflow.
    if (IsListbox(self, other, lb) && kxl::Truth(enabled)) {
        KXL_WITH(lb) { kxl::Script(self, other, kxl_Script___VyrUI_listbox_calculate_scrollbars); }
    }
    return result;
}

KXL_SCRIPT(VyrUI_listbox_set_visible) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value lb = kxl::Arg(argc, args, 0);
    // The helper is not told the kind of widget, so the type check happens here, as in the depth
    // setter.
    if (IsListbox(self, other, lb)) VyrUI_WidgetSetVisible(self, other, lb, kxl::Arg(argc, args, 1));
    return result;
}

// The getters: one field of the list box, 0 when it does not exist.
KXL_SCRIPT(VyrUI_listbox_get_x) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_listbox),
                              KXL_INSTANCE(dx));
}
KXL_SCRIPT(VyrUI_listbox_get_y) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_listbox),
                              KXL_INSTANCE(dy));
}
KXL_SCRIPT(VyrUI_listbox_get_width) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_listbox),
                              KXL_INSTANCE(width));
}
KXL_SCRIPT(VyrUI_listbox_get_height) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_listbox),
                              KXL_INSTANCE(height));
}
KXL_SCRIPT(VyrUI_listbox_get_selected_item) {
    // The result is an item id, not a position; VyrUI_listbox_item_get_index turns it into one. It
    // is -1 when a script has cleared the selection.
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_listbox),
                              KXL_INSTANCE(item_selected));
}
KXL_SCRIPT(VyrUI_listbox_get_item_spacing) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_listbox),
                              KXL_INSTANCE(item_spacing));
}
KXL_SCRIPT(VyrUI_listbox_get_item_height) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_listbox),
                              KXL_INSTANCE(item_height));
}
KXL_SCRIPT(VyrUI_listbox_get_item_cutoff) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_listbox),
                              KXL_INSTANCE(item_cutoff));
}
KXL_SCRIPT(VyrUI_listbox_get_font) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_listbox),
                              KXL_INSTANCE(font));
}
KXL_SCRIPT(VyrUI_listbox_get_font_color_enabled) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_listbox),
                              KXL_INSTANCE(font_color_enabled));
}
KXL_SCRIPT(VyrUI_listbox_get_font_color_disabled) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_listbox),
                              KXL_INSTANCE(font_color_disabled));
}
KXL_SCRIPT(VyrUI_listbox_get_font_color_selected) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_listbox),
                              KXL_INSTANCE(font_color_selected));
}
KXL_SCRIPT(VyrUI_listbox_get_on_select) {
    // Gives the script alone. The instance that registered it is kept in on_select_obj and has no
    // getter here.
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_listbox),
                              KXL_INSTANCE(on_select));
}
KXL_SCRIPT(VyrUI_listbox_get_on_dbclick) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_listbox),
                              KXL_INSTANCE(on_dbclick));
}
KXL_SCRIPT(VyrUI_listbox_get_max_dbclick_time) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_listbox),
                              KXL_INSTANCE(db_time_max));
}
KXL_SCRIPT(VyrUI_listbox_get_frame) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_listbox),
                              KXL_INSTANCE(frame));
}
KXL_SCRIPT(VyrUI_listbox_get_depth) {
    // Reads zorder, the toolkit's own depth, as the label getter does.
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_listbox),
                              KXL_INSTANCE(zorder));
}
KXL_SCRIPT(VyrUI_listbox_is_enabled) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_listbox),
                              KXL_INSTANCE(enabled));
}
KXL_SCRIPT(VyrUI_listbox_is_visible) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_listbox),
                              KXL_INSTANCE(vis));
}

// The size without the scroll bars, whether or not they can scroll.
KXL_SCRIPT(VyrUI_listbox_get_inner_width) {
    frame.Line(1);
    kxl::Value lb = kxl::Arg(argc, args, 0);
    if (!IsListbox(self, other, lb)) return result;
    // The margin is not taken off, unlike in the bar calculation. A width of 200 with a bar of 16
    // gives 184, of which a margin of 2 leaves 180 for the items.
    KXL_WITH(lb) return kxl::Return(result, kxl::Var(self, KXL_INSTANCE(width)) - SpriteWidth(self, other, KXL_INSTANCE(sprite_scrollbar_ver)));
    return result;
}
KXL_SCRIPT(VyrUI_listbox_get_inner_height) {
    frame.Line(1);
    kxl::Value lb = kxl::Arg(argc, args, 0);
    if (!IsListbox(self, other, lb)) return result;
    // The horizontal bar's thickness is read from the current sprite, so a change of sprites shows
    // in the next answer.
    KXL_WITH(lb) return kxl::Return(result, kxl::Var(self, KXL_INSTANCE(height)) - SpriteHeight(self, other, KXL_INSTANCE(sprite_scrollbar_hor)));
    return result;
}

// VyrUI_listbox_get_sprite(listbox, which): 0 background, 1 selection, 2 vertical track, 3 horizontal track,
// 4 vertical buttons, 5 horizontal buttons; anything else 0.
KXL_SCRIPT(VyrUI_listbox_get_sprite) {
    frame.Line(1);
    kxl::Value lb = kxl::Arg(argc, args, 0);
    if (!IsListbox(self, other, lb)) return result;
    // Fractions are cut off, so 2.7 asks for the vertical track.
    double which = std::trunc(kxl::Arg(argc, args, 1).Real());
    // The order matches the arguments of VyrUI_listbox_set_sprites: entry n here is argument n + 1
    // there. The two have to be changed together.
    const int32_t slots[] = {KXL_INSTANCE(sprite_listbox), KXL_INSTANCE(sprite_listbox_select), KXL_INSTANCE(sprite_scrollbar_ver),
                             KXL_INSTANCE(sprite_scrollbar_hor), KXL_INSTANCE(sprite_scrollbar_ver_buttons),
                             KXL_INSTANCE(sprite_scrollbar_hor_buttons)};
    // The range is checked before the value becomes an array index. Written as a negated test, it
    // also turns away a value that is not a number, for which both comparisons fail.
    if (!(which >= 0 && which <= 5)) return result;
    return kxl::Return(result, kxl::Get(self, other, lb, slots[(int)which]));
}

// VyrUI_listbox_get_item_from_index(listbox, index): the id of the item there, -1 outside the list.
KXL_SCRIPT(VyrUI_listbox_get_item_from_index) {
    frame.Line(1);
    kxl::Value lb = kxl::Arg(argc, args, 0), index = kxl::Arg(argc, args, 1);
    if (!IsListbox(self, other, lb)) return result;
    KXL_WITH(lb) {
        // Positions run from 0 to the count less one, so in an empty list any index gives -1.
        if (kxl::Lt(index, 0) || kxl::Ge(index, Count(self, other))) return kxl::Return(result, -1);
        return kxl::Return(result, Key(self, other, ItemAt(self, other, index), "id"));
    }
    return result;
}

KXL_SCRIPT(VyrUI_listbox_get_item_count) {
    frame.Line(1);
    kxl::Value lb = kxl::Arg(argc, args, 0);
    if (!IsListbox(self, other, lb)) return result;
    // Disabled items count too, since the size of the list is returned as it is.
    KXL_WITH(lb) return kxl::Return(result, Count(self, other));
    return result;
}

// VyrUI_listbox_contains(listbox, name): some item has exactly that name.
KXL_SCRIPT(VyrUI_listbox_contains) {
    frame.Line(1);
    kxl::Value lb = kxl::Arg(argc, args, 0), name = kxl::Arg(argc, args, 1);
    if (!IsListbox(self, other, lb)) return result;
    KXL_WITH(lb) {
        // The search stops at the first match and takes disabled items into account as well.
        for (kxl::Value i = 0; kxl::Lt(i, Count(self, other)); i += 1)
            if (kxl::Eq(Key(self, other, ItemAt(self, other, i), "name"), name)) return kxl::Return(result, 1);
        return kxl::Return(result, 0);
    }
    return result;
}

// VyrUI_listbox_reset_view(listbox): back to the top left; the view follows at the next re-render.
KXL_SCRIPT(VyrUI_listbox_reset_view) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value lb = kxl::Arg(argc, args, 0);
    if (!IsListbox(self, other, lb)) return result;
    KXL_WITH(lb) {
        // Position and scroll value are cleared together, so the two agree until the step next
        // derives one from the other. The bars, their ranges and the drag flags are left as they
        // are, because the content has not changed.
        kxl::Var(self, KXL_INSTANCE(sb_ver_value)) = 0;
        kxl::Var(self, KXL_INSTANCE(sb_ver_pos)) = 0;
        kxl::Var(self, KXL_INSTANCE(sb_hor_value)) = 0;
        kxl::Var(self, KXL_INSTANCE(sb_hor_pos)) = 0;
    }
    return result;
}
