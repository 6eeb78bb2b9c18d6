// Pop-up menus: creating and destroying them, their items and separators, opening and closing, and their
// properties. An open menu is drawn afresh every frame, so none of these asks for a redraw.
#include "VyrUI_widget.h"

// The guard of every script that takes a pop-up menu: the id names a live one, never another kind of widget.
static bool IsMenu(CInstance* self, CInstance* other, const kxl::Value& w) {
    return VyrUI_InstanceOf(self, other, w, KXL_OBJECT(obj_VyrUI_menu));
}

// Picked for literal keys; the text becomes a Value again on each call, which is fine for a single
// lookup.
static kxl::Value Map(CInstance* self, CInstance* other, const kxl::Value& map, const char* key) {
    return kxl::Call(self, other, KXL_BUILTIN(ds_map_find_value), map, key);
}
// Picked when the key is already a Value, so FindEntry can reuse its ready-made keys for each
// entry it passes.
static kxl::Value Map(CInstance* self, CInstance* other, const kxl::Value& map, const kxl::Value& key) {
    return kxl::Call(self, other, KXL_BUILTIN(ds_map_find_value), map, key);
}

// The first entry of the menu (self) whose "id" equals the id; with itemsOnly, only entries of type "item". -1
// when there is none.
static kxl::Value FindEntry(CInstance* self, CInstance* other, const kxl::Value& entry, bool itemsOnly) {
    // Reads the list from self, so callers must already be inside KXL_WITH(menu); called with
    // another self, it would look up the wrong instance's item_list.
    kxl::Value list = kxl::Var(self, KXL_INSTANCE(item_list));
    // The constant texts are made once for the walk, not once an entry (the editor asks for its Undo and Redo
    // items every step).
    const kxl::Value id = "id", type = "type", item = "item";
    for (kxl::Value i = 0; kxl::Lt(i, kxl::Call(self, other, KXL_BUILTIN(ds_list_size), list)); i += 1) {
        kxl::Value map = kxl::Call(self, other, KXL_BUILTIN(ds_list_find_value), list, i);
        // The type is looked up only once the id matches. With itemsOnly, a separator's id fails
        // the second test, the walk runs on to the end and the result is -1, just as for an
        // unknown id.
        if (kxl::Eq(Map(self, other, map, id), entry) && (!itemsOnly || kxl::Eq(Map(self, other, map, type), item)))
            return map;
    }
    // Data structure ids start at 0, so callers tell a found map from this -1 with a plain >= 0
    // test.
    return -1;
}

// Writes a key of the item with that id in the menu.
static void SetItem(CInstance* self, CInstance* other, const kxl::Value& menu, const kxl::Value& item, const char* key,
                    const kxl::Value& v) {
    if (!IsMenu(self, other, menu)) return;
    // Makes the menu self for FindEntry. The references item and v still point at the caller's
    // values, so they are unaffected by the switch.
    KXL_WITH(menu) {
        kxl::Value map = FindEntry(self, other, item, true);
        // ds_map_set adds the key when it is absent, so a key that VyrUI_menu_add_item leaves out,
        // such as "action_obj", can be written this way. An unknown id or a separator's id changes
        // nothing.
        if (kxl::Ge(map, 0)) kxl::Call(self, other, KXL_BUILTIN(ds_map_set), map, key, v);
    }
}

// Reads a key of the item with that id in the menu; 0 when there is none.
static kxl::Value GetItem(CInstance* self, CInstance* other, const kxl::Value& menu, const kxl::Value& item, const char* key,
                          bool itemsOnly = true) {
    // This default covers both a bad menu and an entry that is not found. Callers cannot tell it
    // from a stored 0, such as the "enabled" of a disabled item.
    kxl::Value v = 0;
    if (!IsMenu(self, other, menu)) return v;
    KXL_WITH(menu) {
        kxl::Value map = FindEntry(self, other, item, itemsOnly);
        if (kxl::Ge(map, 0)) v = Map(self, other, map, key);
    }
    return v;
}

KXL_SCRIPT(VyrUI_menu_create) {
    // The scripts here that create, change, open, close or destroy a menu begin with this call,
    // and those that only read do without it; a new script should follow the same split.
    VyrUI_Touch();
    frame.Line(1);
    // The position 0, 0 is a placeholder, since VyrUI_menu_open sets x and y. The instance id
    // returned is what the other scripts take as their menu argument.
    return kxl::Return(result, kxl::Call(self, other, KXL_BUILTIN(instance_create), 0, 0, KXL_OBJECT(obj_VyrUI_menu)));
}

// VyrUI_menu_destroy(menu): closes it when open, returns its strip to rest, and destroys it.
KXL_SCRIPT(VyrUI_menu_destroy) {
    VyrUI_Touch();
    kxl::Value menu = kxl::Arg(argc, args, 0);
    frame.Line(1);
    if (!IsMenu(self, other, menu)) return result;
    frame.Line(2);
    // Cleared before the instance goes, so the global does not keep the id of a destroyed menu.
    // Another menu that happens to be open is left alone.
    if (kxl::Eq(kxl::Global(KXL_GLOBAL(VYRUI_MENU_OPEN)), menu)) kxl::Global(KXL_GLOBAL(VYRUI_MENU_OPEN)) = -1;
    frame.Line(3);
    kxl::Value strip = kxl::Get(self, other, menu, KXL_INSTANCE(menustrip));
    // VyrUI_menu_open stores -1 here, so a menu opened on its own skips this block. The test does
    // not depend on whether the menu is open at this moment.
    if (kxl::Ge(strip, 0)) {
        KXL_WITH(strip) {
            kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)) = -1;
            kxl::Var(self, KXL_INSTANCE(menu_opened)) = 0;
            kxl::Var(self, KXL_INSTANCE(can_click)) = 1;
        }
    }
    frame.Line(9);
    // Called without an argument, instance_destroy destroys self, hence the with block; outside it
    // the calling instance would be destroyed instead.
    KXL_WITH(menu) { kxl::Call(self, other, KXL_BUILTIN(instance_destroy)); }
    return result;
}

// VyrUI_menu_add_item(menu, name): the new item's id.
KXL_SCRIPT(VyrUI_menu_add_item) {
    VyrUI_Touch();
    kxl::Value menu = kxl::Arg(argc, args, 0);
    frame.Line(1);
    if (!IsMenu(self, other, menu)) return result;
    KXL_WITH(menu) {
        frame.Line(2);
        kxl::Value map = kxl::Call(self, other, KXL_BUILTIN(ds_map_create));
        // A reference to the menu's own variable, not a copy, so the increment at the end is
        // stored in the menu.
        kxl::Ref counter = kxl::Var(self, KXL_INSTANCE(item_id_counter));
        // FindEntry compares this text when itemsOnly is set; an entry with another type is out of
        // reach of SetItem and of most of the item getters.
        kxl::Call(self, other, KXL_BUILTIN(ds_map_set), map, "type", "item");
        kxl::Call(self, other, KXL_BUILTIN(ds_map_set), map, "id", counter);
        kxl::Call(self, other, KXL_BUILTIN(ds_map_set), map, "name", kxl::Arg(argc, args, 1));
        // Starting values: enabled, with -1 for no icon and no callback. All keys that the getters
        // read exist from the start, so an item that was never configured still gives defined
        // answers.
        kxl::Call(self, other, KXL_BUILTIN(ds_map_set), map, "enabled", 1);
        kxl::Call(self, other, KXL_BUILTIN(ds_map_set), map, "icon", -1);
        kxl::Call(self, other, KXL_BUILTIN(ds_map_set), map, "icon_sub", 0);
        kxl::Call(self, other, KXL_BUILTIN(ds_map_set), map, "shortcut", "");
        kxl::Call(self, other, KXL_BUILTIN(ds_map_set), map, "action", -1);
        frame.Line(11);
        // The list holds only the map's id, so whoever removes the entry must destroy the map as
        // well. New entries go to the end, which makes list order the order of adding.
        kxl::Call(self, other, KXL_BUILTIN(ds_list_add), kxl::Var(self, KXL_INSTANCE(item_list)), map);
        // Fills the result without leaving the script, so the increment still runs. With the
        // counter at 5, the entry gets id 5, the caller receives 5 and the counter moves on to 6.
        kxl::Return(result, counter);
        counter += 1;
    }
    return result;
}

// VyrUI_menu_add_separator(menu): the new separator's id.
KXL_SCRIPT(VyrUI_menu_add_separator) {
    VyrUI_Touch();
    kxl::Value menu = kxl::Arg(argc, args, 0);
    frame.Line(1);
    if (!IsMenu(self, other, menu)) return result;
    KXL_WITH(menu) {
        frame.Line(2);
        kxl::Value map = kxl::Call(self, other, KXL_BUILTIN(ds_map_create));
        // Items and separators draw from the same counter, so an id names at most one entry of the
        // menu. If an item took 3, a separator added next takes 4.
        kxl::Ref counter = kxl::Var(self, KXL_INSTANCE(item_id_counter));
        // A separator carries only its type and id. The item setters skip it, and the getters that
        // read other keys answer 0 for it.
        kxl::Call(self, other, KXL_BUILTIN(ds_map_set), map, "type", "separator");
        kxl::Call(self, other, KXL_BUILTIN(ds_map_set), map, "id", counter);
        frame.Line(5);
        kxl::Call(self, other, KXL_BUILTIN(ds_list_add), kxl::Var(self, KXL_INSTANCE(item_list)), map);
        kxl::Return(result, counter);
        counter += 1;
    }
    return result;
}

// VyrUI_menu_destroy_item(menu, id): removes the entry (item or separator); later entries move up.
KXL_SCRIPT(VyrUI_menu_destroy_item) {
    VyrUI_Touch();
    kxl::Value menu = kxl::Arg(argc, args, 0), entry = kxl::Arg(argc, args, 1);
    frame.Line(1);
    if (!IsMenu(self, other, menu)) return result;
    KXL_WITH(menu) {
        frame.Line(2);
        kxl::Value list = kxl::Var(self, KXL_INSTANCE(item_list));
        // Passing false lets separators be found too, so one script removes both kinds.
        kxl::Value map = FindEntry(self, other, entry, false);
        if (kxl::Ge(map, 0)) {
            // The position is looked up by map id, because the entry's own id is no index: after a
            // removal, the entry with id 4 may sit at position 3.
            kxl::Value at = kxl::Call(self, other, KXL_BUILTIN(ds_list_find_index), list, map);
            // Both steps are needed: ds_list_delete drops just the stored id and would leave the
            // map allocated, while destroying the map alone would leave a dead id in the list.
            kxl::Call(self, other, KXL_BUILTIN(ds_map_destroy), map);
            kxl::Call(self, other, KXL_BUILTIN(ds_list_delete), list, at);
        }
    }
    return result;
}

// VyrUI_menu_clear(menu): removes every entry; the ids go on counting.
KXL_SCRIPT(VyrUI_menu_clear) {
    VyrUI_Touch();
    kxl::Value menu = kxl::Arg(argc, args, 0);
    frame.Line(1);
    if (!IsMenu(self, other, menu)) return result;
    KXL_WITH(menu) {
        frame.Line(2);
        kxl::Value list = kxl::Var(self, KXL_INSTANCE(item_list));
        // The maps are destroyed while the list still holds their ids; ds_list_clear forgets the
        // ids without freeing what they refer to.
        for (kxl::Value i = 0; kxl::Lt(i, kxl::Call(self, other, KXL_BUILTIN(ds_list_size), list)); i += 1)
            kxl::Call(self, other, KXL_BUILTIN(ds_map_destroy), kxl::Call(self, other, KXL_BUILTIN(ds_list_find_value), list, i));
        frame.Line(5);
        // Emptied rather than destroyed, so item_list stays valid and new entries can be added
        // straight away.
        kxl::Call(self, other, KXL_BUILTIN(ds_list_clear), list);
    }
    return result;
}

// VyrUI_menu_item_set_name(menu, id, name): the guard and the search are left to SetItem, so a bad
// menu, an unknown id or a separator's id is silently ignored.
KXL_SCRIPT(VyrUI_menu_item_set_name) {
    VyrUI_Touch();
    frame.Line(1);
    SetItem(self, other, kxl::Arg(argc, args, 0), kxl::Arg(argc, args, 1), "name", kxl::Arg(argc, args, 2));
    return result;
}

KXL_SCRIPT(VyrUI_menu_item_set_shortcut) {
    VyrUI_Touch();
    frame.Line(1);
    SetItem(self, other, kxl::Arg(argc, args, 0), kxl::Arg(argc, args, 1), "shortcut", kxl::Arg(argc, args, 2));
    return result;
}

// VyrUI_menu_item_set_enabled(menu, id, enabled): the value is stored as given, not reduced to 0
// or 1, and VyrUI_menu_item_is_enabled hands it back in the same form.
KXL_SCRIPT(VyrUI_menu_item_set_enabled) {
    VyrUI_Touch();
    frame.Line(1);
    SetItem(self, other, kxl::Arg(argc, args, 0), kxl::Arg(argc, args, 1), "enabled", kxl::Arg(argc, args, 2));
    return result;
}

// VyrUI_menu_item_set_icon(menu, id, sprite, sub-image): only a sprite that exists is taken.
KXL_SCRIPT(VyrUI_menu_item_set_icon) {
    VyrUI_Touch();
    kxl::Value menu = kxl::Arg(argc, args, 0), sprite = kxl::Arg(argc, args, 2);
    frame.Line(1);
    // Checked before either write, so a missing sprite cannot leave the old icon paired with a new
    // sub-image.
    if (!IsMenu(self, other, menu) || !kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(sprite_exists), sprite)))
        return result;
    frame.Line(2);
    SetItem(self, other, menu, kxl::Arg(argc, args, 1), "icon", sprite);
    SetItem(self, other, menu, kxl::Arg(argc, args, 1), "icon_sub", kxl::Arg(argc, args, 3));
    return result;
}

// VyrUI_menu_item_set_callback(menu, id, script): the script runs as the caller when the item is chosen; one
// that does not exist changes nothing.
KXL_SCRIPT(VyrUI_menu_item_set_callback) {
    VyrUI_Touch();
    kxl::Value menu = kxl::Arg(argc, args, 0), script = kxl::Arg(argc, args, 2);
    frame.Line(1);
    // As -1 is no existing script, passing it does not remove a callback; the earlier one stays.
    if (!IsMenu(self, other, menu) || !kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(script_exists), script)))
        return result;
    frame.Line(2);
    // Taken here, where self is still the instance that called the script; inside SetItem's with
    // block self is the menu.
    kxl::Value caller = kxl::Builtin(self, KXL_BUILTIN_VAR(id));
    SetItem(self, other, menu, kxl::Arg(argc, args, 1), "action", script);
    SetItem(self, other, menu, kxl::Arg(argc, args, 1), "action_obj", caller);
    return result;
}

// The one item getter that passes false, since separators have a type too. It gives "item",
// "separator", or 0 when nothing matches.
KXL_SCRIPT(VyrUI_menu_item_get_type) {
    frame.Line(1);
    return kxl::Return(result, GetItem(self, other, kxl::Arg(argc, args, 0), kxl::Arg(argc, args, 1), "type", false));
}
KXL_SCRIPT(VyrUI_menu_item_get_name) {
    frame.Line(1);
    return kxl::Return(result, GetItem(self, other, kxl::Arg(argc, args, 0), kxl::Arg(argc, args, 1), "name"));
}
KXL_SCRIPT(VyrUI_menu_item_get_shortcut) {
    frame.Line(1);
    return kxl::Return(result, GetItem(self, other, kxl::Arg(argc, args, 0), kxl::Arg(argc, args, 1), "shortcut"));
}
// Gives -1 for an item without an icon but 0 when no such item exists. As 0 can also be a sprite
// id, check the item first where the difference matters.
KXL_SCRIPT(VyrUI_menu_item_get_icon) {
    frame.Line(1);
    return kxl::Return(result, GetItem(self, other, kxl::Arg(argc, args, 0), kxl::Arg(argc, args, 1), "icon"));
}
KXL_SCRIPT(VyrUI_menu_item_get_icon_subimage) {
    frame.Line(1);
    return kxl::Return(result, GetItem(self, other, kxl::Arg(argc, args, 0), kxl::Arg(argc, args, 1), "icon_sub"));
}
// Gives -1 while no callback is set and 0 when the item is not found. The instance stored with the
// callback is not returned.
KXL_SCRIPT(VyrUI_menu_item_get_callback) {
    frame.Line(1);
    return kxl::Return(result, GetItem(self, other, kxl::Arg(argc, args, 0), kxl::Arg(argc, args, 1), "action"));
}
// An unknown id or a separator gives 0 and so reads as disabled.
KXL_SCRIPT(VyrUI_menu_item_is_enabled) {
    frame.Line(1);
    return kxl::Return(result, GetItem(self, other, kxl::Arg(argc, args, 0), kxl::Arg(argc, args, 1), "enabled"));
}

// VyrUI_menu_open(menu, x, y): shows the menu with its top-left corner there; it cannot close or choose before
// its first drawing.
KXL_SCRIPT(VyrUI_menu_open) {
    VyrUI_Touch();
    kxl::Value menu = kxl::Arg(argc, args, 0);
    frame.Line(1);
    if (!IsMenu(self, other, menu)) return result;
    frame.Line(2);
    // One global holds the open menu, so opening a second one replaces the first without a
    // separate close.
    kxl::Global(KXL_GLOBAL(VYRUI_MENU_OPEN)) = menu;
    kxl::Global(KXL_GLOBAL(VYRUI_MENU_CAN_CLOSE)) = 0;
    frame.Line(4);
    KXL_WITH(menu) {
        kxl::SetBuiltin(self, KXL_BUILTIN_VAR(x), kxl::Arg(argc, args, 1));
        kxl::SetBuiltin(self, KXL_BUILTIN_VAR(y), kxl::Arg(argc, args, 2));
        // Cuts the link to a strip from an earlier opening. A strip that wants VyrUI_menu_destroy
        // to reset it must store its id in the menu after this call, not before.
        kxl::Var(self, KXL_INSTANCE(menustrip)) = -1;
    }
    return result;
}

// Takes no menu, and closes whichever one is open. Unlike VyrUI_menu_destroy, it leaves the
// strip's menu_opened and can_click as they are.
KXL_SCRIPT(VyrUI_menu_close) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Global(KXL_GLOBAL(VYRUI_MENU_OPEN)) = -1;
    return result;
}

KXL_SCRIPT(VyrUI_menu_is_opened) {
    kxl::Value menu = kxl::Arg(argc, args, 0);
    frame.Line(1);
    if (!IsMenu(self, other, menu)) return result;
    return kxl::Return(result, kxl::Eq(kxl::Global(KXL_GLOBAL(VYRUI_MENU_OPEN)), menu) ? 1 : 0);
}

// The setters store their values unchanged.
static void SetMenu(CInstance* self, CInstance* other, const kxl::Value& menu, int32_t slot, const kxl::Value& v) {
    // Tested on each call, so setters that write several properties need no guard of their own.
    if (!IsMenu(self, other, menu)) return;
    kxl::Set(self, other, menu, slot, v);
}

// VyrUI_menu_set_sprites(menu, background, highlight, separator)
KXL_SCRIPT(VyrUI_menu_set_sprites) {
    VyrUI_Touch();
    kxl::Value menu = kxl::Arg(argc, args, 0);
    frame.Line(1);
    // The sprites are stored without a sprite_exists test, unlike an item's icon.
    SetMenu(self, other, menu, KXL_INSTANCE(sprite_menu), kxl::Arg(argc, args, 1));
    SetMenu(self, other, menu, KXL_INSTANCE(sprite_button), kxl::Arg(argc, args, 2));
    SetMenu(self, other, menu, KXL_INSTANCE(sprite_separator), kxl::Arg(argc, args, 3));
    return result;
}

KXL_SCRIPT(VyrUI_menu_set_font) {
    VyrUI_Touch();
    frame.Line(1);
    SetMenu(self, other, kxl::Arg(argc, args, 0), KXL_INSTANCE(font), kxl::Arg(argc, args, 1));
    return result;
}

// VyrUI_menu_set_font_color(menu, enabled colour, disabled colour)
KXL_SCRIPT(VyrUI_menu_set_font_color) {
    VyrUI_Touch();
    kxl::Value menu = kxl::Arg(argc, args, 0);
    frame.Line(1);
    SetMenu(self, other, menu, KXL_INSTANCE(font_color_enabled), kxl::Arg(argc, args, 1));
    SetMenu(self, other, menu, KXL_INSTANCE(font_color_disabled), kxl::Arg(argc, args, 2));
    return result;
}

KXL_SCRIPT(VyrUI_menu_set_item_spacing) {
    VyrUI_Touch();
    frame.Line(1);
    SetMenu(self, other, kxl::Arg(argc, args, 0), KXL_INSTANCE(item_spacing), kxl::Arg(argc, args, 1));
    return result;
}

// VyrUI_menu_get_sprite(menu, which): 0 the background, 1 the highlight, 2 the separator, else 0.
KXL_SCRIPT(VyrUI_menu_get_sprite) {
    kxl::Value menu = kxl::Arg(argc, args, 0);
    frame.Line(1);
    if (!IsMenu(self, other, menu)) return result;
    // Fractions are cut toward zero before comparing: 1.9 picks the highlight, and -0.5 becomes
    // zero and picks the background.
    double which = std::trunc(kxl::Arg(argc, args, 1).Real());
    if (which == 0) return kxl::Return(result, kxl::Get(self, other, menu, KXL_INSTANCE(sprite_menu)));
    if (which == 1) return kxl::Return(result, kxl::Get(self, other, menu, KXL_INSTANCE(sprite_button)));
    if (which == 2) return kxl::Return(result, kxl::Get(self, other, menu, KXL_INSTANCE(sprite_separator)));
    return result;
}

// This getter and the five after it pass their arguments on to VyrUI_WidgetGetter and differ only
// in the slot they name.
KXL_SCRIPT(VyrUI_menu_get_font) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_menu),
                              KXL_INSTANCE(font));
}
KXL_SCRIPT(VyrUI_menu_get_font_color_enabled) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_menu),
                              KXL_INSTANCE(font_color_enabled));
}
KXL_SCRIPT(VyrUI_menu_get_font_color_disabled) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_menu),
                              KXL_INSTANCE(font_color_disabled));
}
KXL_SCRIPT(VyrUI_menu_get_item_spacing) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_menu),
                              KXL_INSTANCE(item_spacing));
}
KXL_SCRIPT(VyrUI_menu_get_last_selected_item) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_menu),
                              KXL_INSTANCE(last_selected));
}
KXL_SCRIPT(VyrUI_menu_get_last_selected_index) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_menu),
                              KXL_INSTANCE(last_selected_index));
}

// VyrUI_menu_get_item_count(menu): items and separators.
KXL_SCRIPT(VyrUI_menu_get_item_count) {
    kxl::Value menu = kxl::Arg(argc, args, 0);
    frame.Line(1);
    if (!IsMenu(self, other, menu)) return result;
    // Counted from the list itself, so removals show at once. The id counter would not do: after
    // adding three entries and destroying one, the count is 2 while the counter has still advanced
    // by 3.
    return kxl::Return(result, kxl::Call(self, other, KXL_BUILTIN(ds_list_size), kxl::Get(self, other, menu, KXL_INSTANCE(item_list))));
}
