// Menu strips: creating and destroying them, their buttons and the menus attached to them, and their properties.
#include "VyrUI_widget.h"

// The guard of every script that takes a menu strip: the id names a live one, never another kind of widget.
static bool IsMenustrip(CInstance* self, CInstance* other, const kxl::Value& w) {
    // The scripts below that take a strip id either call this first or hand obj_VyrUI_menustrip to
    // a shared setter or getter along with the id. Keep one of the two in any new script, because
    // the code after the guard reads fields such as button_list that belong to a strip.
    return VyrUI_InstanceOf(self, other, w, KXL_OBJECT(obj_VyrUI_menustrip));
}

// VyrUI_menustrip_create(container, x, y, length)
KXL_SCRIPT(VyrUI_menustrip_create) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value strip =
        VyrUI_WidgetCreate(self, other, KXL_OBJECT(obj_VyrUI_menustrip), kxl::Arg(argc, args, 0), "VyrUI_menustrip_create");
    // A negative id means the strip could not be made. It is turned into a plain -1 before any
    // field is written or the strip is attached.
    if (kxl::Lt(strip, 0)) return kxl::Return(result, -1);
    frame.Line(2);
    // Inside the block self is the new strip, while argc and args are still those of the script,
    // so arguments 1 to 3 can be copied straight into its fields. The length is stored as given,
    // with no lower bound applied here.
    KXL_WITH(strip) {
        kxl::Var(self, KXL_INSTANCE(dx)) = kxl::Arg(argc, args, 1);
        kxl::Var(self, KXL_INSTANCE(dy)) = kxl::Arg(argc, args, 2);
        kxl::Var(self, KXL_INSTANCE(length)) = kxl::Arg(argc, args, 3);
    }
    frame.Line(7);
    // Attached last, once position and length are in place, so the attaching code sees the
    // caller's geometry and not the initial values.
    VyrUI_WidgetAttach(self, other, strip);
    return kxl::Return(result, strip);
}

// VyrUI_menustrip_destroy(strip): its buttons go with it; their menus stay.
KXL_SCRIPT(VyrUI_menustrip_destroy) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    if (IsMenustrip(self, other, w)) VyrUI_WidgetDestroy(self, other, w);
    return result;
}

// The button map of the strip (self) whose "id" equals the id; -1 when there is none.
static kxl::Value FindButton(CInstance* self, CInstance* other, const kxl::Value& button) {
    // A button id is not a position in the list. If the list holds ids 4, 5 and 6 and button 5 is
    // destroyed, button 6 moves from position 2 to position 1 but is still found as 6. The search
    // is linear and stops at the first match.
    kxl::Value list = kxl::Var(self, KXL_INSTANCE(button_list));
    for (kxl::Value i = 0; kxl::Lt(i, kxl::Call(self, other, KXL_BUILTIN(ds_list_size), list)); i += 1) {
        kxl::Value map = kxl::Call(self, other, KXL_BUILTIN(ds_list_find_value), list, i);
        if (kxl::Eq(kxl::Call(self, other, KXL_BUILTIN(ds_map_find_value), map, "id"), button)) return map;
    }
    // Data structure handles start at 0, so -1 cannot be mistaken for a map. Callers must test for
    // 0 or above, not for truth, since handle 0 is a valid map.
    return -1;
}

// VyrUI_menustrip_button_create(strip, name): the new button's id.
KXL_SCRIPT(VyrUI_menustrip_button_create) {
    VyrUI_Touch();
    kxl::Value strip = kxl::Arg(argc, args, 0);
    frame.Line(1);
    if (!IsMenustrip(self, other, strip)) return result;
    KXL_WITH(strip) {
        frame.Line(2);
        // Each button is one ds_map whose handle is kept in button_list. The list does not free
        // its maps by itself, so whoever removes an entry must destroy the map too.
        kxl::Value map = kxl::Call(self, other, KXL_BUILTIN(ds_map_create));
        // This is the key FindButton compares. The counter is not advanced until the end of the
        // block, so the stored id and the returned one agree.
        kxl::Call(self, other, KXL_BUILTIN(ds_map_set), map, "id", kxl::Var(self, KXL_INSTANCE(button_id_counter)));
        kxl::Call(self, other, KXL_BUILTIN(ds_map_set), map, "name", kxl::Arg(argc, args, 1));
        // A new button starts enabled and with -1 for its menu, until
        // VyrUI_menustrip_button_attach_menu stores one. All four keys exist from the start, so
        // the setters replace values and need not add keys.
        kxl::Call(self, other, KXL_BUILTIN(ds_map_set), map, "enabled", 1);
        kxl::Call(self, other, KXL_BUILTIN(ds_map_set), map, "menu", -1);
        frame.Line(7);
        // Appended at the end, so list order is the order of creation.
        kxl::Call(self, other, KXL_BUILTIN(ds_list_add), kxl::Var(self, KXL_INSTANCE(button_list)), map);
        frame.Line(8);
        if (kxl::Truth(kxl::Var(self, KXL_INSTANCE(vis)))) VyrUI_WidgetRedraw(self, other);
        frame.Line(9);
        // The id is returned before the counter moves on. With the counter at 3, the map holds 3,
        // the caller gets 3 and the next button gets 4. Destroying a button leaves the counter
        // alone, so an id is not handed out again within the strip.
        kxl::Return(result, kxl::Var(self, KXL_INSTANCE(button_id_counter)));
        kxl::Var(self, KXL_INSTANCE(button_id_counter)) += 1;
    }
    return result;
}

// VyrUI_menustrip_button_destroy(strip, button id)
KXL_SCRIPT(VyrUI_menustrip_button_destroy) {
    VyrUI_Touch();
    kxl::Value strip = kxl::Arg(argc, args, 0);
    frame.Line(1);
    if (!IsMenustrip(self, other, strip)) return result;
    KXL_WITH(strip) {
        frame.Line(2);
        kxl::Value map = FindButton(self, other, kxl::Arg(argc, args, 1));
        // An unknown id skips the removal but not the redraw below.
        if (kxl::Ge(map, 0)) {
            kxl::Value list = kxl::Var(self, KXL_INSTANCE(button_list));
            // FindButton gives the map and not its place, so the position is looked up separately,
            // while the entry is still in the list.
            kxl::Value at = kxl::Call(self, other, KXL_BUILTIN(ds_list_find_index), list, map);
            // Frees the button's own data only. An attached menu is just an id under the "menu"
            // key and is left as it is.
            kxl::Call(self, other, KXL_BUILTIN(ds_map_destroy), map);
            // The entry has to go together with the map: handles of destroyed maps can be reused,
            // and a stale one could later point FindButton at an unrelated map.
            kxl::Call(self, other, KXL_BUILTIN(ds_list_delete), list, at);
        }
        frame.Line(8);
        if (kxl::Truth(kxl::Var(self, KXL_INSTANCE(vis)))) VyrUI_WidgetRedraw(self, other);
    }
    return result;
}

// Sets a key of the button with that id; the strip is redrawn when shown, found or not.
static void SetButton(CInstance* self, CInstance* other, int argc, QNValue** args, const char* key) {
    // Shared by the name and enabled setters, which pass their arguments through unchanged: 0 is
    // the strip, 1 the button id, 2 the new value.
    kxl::Value strip = kxl::Arg(argc, args, 0);
    if (!IsMenustrip(self, other, strip)) return;
    KXL_WITH(strip) {
        kxl::Value map = FindButton(self, other, kxl::Arg(argc, args, 1));
        if (kxl::Ge(map, 0)) kxl::Call(self, other, KXL_BUILTIN(ds_map_set), map, key, kxl::Arg(argc, args, 2));
        if (kxl::Truth(kxl::Var(self, KXL_INSTANCE(vis)))) VyrUI_WidgetRedraw(self, other);
    }
}

// A key of the button with that id; 0 when there is none.
static kxl::Value GetButton(CInstance* self, CInstance* other, int argc, QNValue** args, const char* key) {
    // The same 0 covers a wrong strip and an unknown button. A caller asking for a name can
    // therefore get a number instead of a string.
    kxl::Value strip = kxl::Arg(argc, args, 0), v = 0;
    if (!IsMenustrip(self, other, strip)) return v;
    KXL_WITH(strip) {
        kxl::Value map = FindButton(self, other, kxl::Arg(argc, args, 1));
        if (kxl::Ge(map, 0)) v = kxl::Call(self, other, KXL_BUILTIN(ds_map_find_value), map, key);
    }
    return v;
}

KXL_SCRIPT(VyrUI_menustrip_button_set_name) {
    VyrUI_Touch();
    frame.Line(1);
    SetButton(self, other, argc, args, "name");
    return result;
}

KXL_SCRIPT(VyrUI_menustrip_button_set_enabled) {
    VyrUI_Touch();
    frame.Line(1);
    // The value is stored as passed, so VyrUI_menustrip_button_is_enabled gives back exactly that
    // and not a normalised 0 or 1.
    SetButton(self, other, argc, args, "enabled");
    return result;
}

// VyrUI_menustrip_button_attach_menu(strip, button id, menu): only a menu that exists; no redraw.
KXL_SCRIPT(VyrUI_menustrip_button_attach_menu) {
    VyrUI_Touch();
    kxl::Value strip = kxl::Arg(argc, args, 0), menu = kxl::Arg(argc, args, 2);
    frame.Line(1);
    // Both ids are checked before the strip is entered, so a failed check on either leaves the
    // button's earlier menu in place.
    if (!IsMenustrip(self, other, strip) || !VyrUI_InstanceOf(self, other, menu, KXL_OBJECT(obj_VyrUI_menu))) return result;
    KXL_WITH(strip) {
        frame.Line(2);
        kxl::Value map = FindButton(self, other, kxl::Arg(argc, args, 1));
        // Only the menu's id is stored. A menu attached earlier is replaced here but not
        // destroyed.
        if (kxl::Ge(map, 0)) kxl::Call(self, other, KXL_BUILTIN(ds_map_set), map, "menu", menu);
    }
    return result;
}

KXL_SCRIPT(VyrUI_menustrip_button_get_name) {
    frame.Line(1);
    return kxl::Return(result, GetButton(self, other, argc, args, "name"));
}

KXL_SCRIPT(VyrUI_menustrip_button_is_enabled) {
    frame.Line(1);
    // A 0 can mean a disabled button, an unknown button or an id that is no strip.
    return kxl::Return(result, GetButton(self, other, argc, args, "enabled"));
}

// VyrUI_menustrip_menu_open(): 1 when a menu strip has a menu open.
KXL_SCRIPT(VyrUI_menustrip_menu_open) {
    frame.Line(1);
    bool open = false;
    // Given the object and not an id, the block runs once for each strip instance. With no strips
    // it does not run at all and the answer stays 0.
    KXL_WITH(KXL_OBJECT(obj_VyrUI_menustrip)) {
        // Once one open menu is found, the remaining strips are passed over without reading their
        // field.
        if (!open && kxl::Truth(kxl::Var(self, KXL_INSTANCE(menu_opened)))) open = true;
    }
    return kxl::Return(result, open ? 1 : 0);
}

// The properties.
KXL_SCRIPT(VyrUI_menustrip_set_x) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    // The object goes along with the id, which is why IsMenustrip is not called here, unlike in
    // the setters whose helper takes no object.
    VyrUI_WidgetSet(self, other, w, KXL_OBJECT(obj_VyrUI_menustrip), KXL_INSTANCE(dx),
                    kxl::Arg(argc, args, 1));
    return result;
}

KXL_SCRIPT(VyrUI_menustrip_set_y) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    VyrUI_WidgetSet(self, other, w, KXL_OBJECT(obj_VyrUI_menustrip), KXL_INSTANCE(dy),
                    kxl::Arg(argc, args, 1));
    return result;
}

KXL_SCRIPT(VyrUI_menustrip_set_length) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    // The length goes through the size helper, not the plain field setter used for x and y.
    if (IsMenustrip(self, other, w)) VyrUI_WidgetSetSize(self, other, w, KXL_INSTANCE(length), kxl::Arg(argc, args, 1));
    return result;
}

// VyrUI_menustrip_set_sprites(strip, background, highlight)
KXL_SCRIPT(VyrUI_menustrip_set_sprites) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    // Both sprites are replaced in one call. To change only one, pass the current value of the
    // other, as read with VyrUI_menustrip_get_sprite.
    if (IsMenustrip(self, other, w))
        VyrUI_WidgetSet2(self, other, w, KXL_INSTANCE(sprite_menustrip), kxl::Arg(argc, args, 1),
                         KXL_INSTANCE(sprite_button), kxl::Arg(argc, args, 2));
    return result;
}

KXL_SCRIPT(VyrUI_menustrip_set_font) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    VyrUI_WidgetSet(self, other, w, KXL_OBJECT(obj_VyrUI_menustrip), KXL_INSTANCE(font),
                    kxl::Arg(argc, args, 1));
    return result;
}

// VyrUI_menustrip_set_font_color(strip, enabled colour, disabled colour)
KXL_SCRIPT(VyrUI_menustrip_set_font_color) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    // Both colours are set together, though each has its own getter.
    if (IsMenustrip(self, other, w))
        VyrUI_WidgetSet2(self, other, w, KXL_INSTANCE(font_color_enabled), kxl::Arg(argc, args, 1),
                         KXL_INSTANCE(font_color_disabled), kxl::Arg(argc, args, 2));
    return result;
}

KXL_SCRIPT(VyrUI_menustrip_set_button_spacing) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    VyrUI_WidgetSet(self, other, w, KXL_OBJECT(obj_VyrUI_menustrip), KXL_INSTANCE(button_spacing),
                    kxl::Arg(argc, args, 1));
    return result;
}

KXL_SCRIPT(VyrUI_menustrip_set_visible) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    if (IsMenustrip(self, other, w)) VyrUI_WidgetSetVisible(self, other, w, kxl::Arg(argc, args, 1));
    return result;
}

KXL_SCRIPT(VyrUI_menustrip_set_frame) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    // The script's own name is passed along, as in VyrUI_menustrip_create, so keep the string in
    // step if the script is renamed.
    if (IsMenustrip(self, other, w)) VyrUI_WidgetSetFrame(self, other, w, kxl::Arg(argc, args, 1), "VyrUI_menustrip_set_frame");
    return result;
}

KXL_SCRIPT(VyrUI_menustrip_set_depth) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    if (IsMenustrip(self, other, w)) VyrUI_WidgetSetDepth(self, other, w, kxl::Arg(argc, args, 1), "VyrUI_menustrip_set_depth");
    return result;
}

KXL_SCRIPT(VyrUI_menustrip_get_x) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_menustrip),
                              KXL_INSTANCE(dx));
}
KXL_SCRIPT(VyrUI_menustrip_get_y) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_menustrip),
                              KXL_INSTANCE(dy));
}
KXL_SCRIPT(VyrUI_menustrip_get_length) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_menustrip),
                              KXL_INSTANCE(length));
}
KXL_SCRIPT(VyrUI_menustrip_get_font) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_menustrip),
                              KXL_INSTANCE(font));
}
KXL_SCRIPT(VyrUI_menustrip_get_font_color_enabled) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_menustrip),
                              KXL_INSTANCE(font_color_enabled));
}
KXL_SCRIPT(VyrUI_menustrip_get_font_color_disabled) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_menustrip),
                              KXL_INSTANCE(font_color_disabled));
}
KXL_SCRIPT(VyrUI_menustrip_get_button_spacing) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_menustrip),
                              KXL_INSTANCE(button_spacing));
}
KXL_SCRIPT(VyrUI_menustrip_get_frame) {
    // This names the strip's instance field, not the local frame object whose Line is called in
    // other scripts.
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_menustrip),
                              KXL_INSTANCE(frame));
}
KXL_SCRIPT(VyrUI_menustrip_get_depth) {
    // The property called depth in the scripts is held in the field zorder.
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_menustrip),
                              KXL_INSTANCE(zorder));
}
KXL_SCRIPT(VyrUI_menustrip_is_visible) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_menustrip),
                              KXL_INSTANCE(vis));
}

// VyrUI_menustrip_get_height(strip): the height of its background sprite.
KXL_SCRIPT(VyrUI_menustrip_get_height) {
    kxl::Value strip = kxl::Arg(argc, args, 0);
    frame.Line(1);
    if (!IsMenustrip(self, other, strip)) return result;
    // No height is stored with the strip. It is read from the background sprite on each call, so
    // it changes when VyrUI_menustrip_set_sprites gives another background.
    return kxl::Return(result, kxl::Call(self, other, KXL_BUILTIN(sprite_get_height),
                                         kxl::Get(self, other, strip, KXL_INSTANCE(sprite_menustrip))));
}

// VyrUI_menustrip_get_sprite(strip, which): 0 the background, 1 the highlight, else 0.
KXL_SCRIPT(VyrUI_menustrip_get_sprite) {
    kxl::Value strip = kxl::Arg(argc, args, 0);
    frame.Line(1);
    if (!IsMenustrip(self, other, strip)) return result;
    // The fraction is dropped before comparing: 1.9 selects the highlight, and 0.7 or -0.5 the
    // background. A value such as 2 matches neither and falls through to the untouched result.
    double which = std::trunc(kxl::Arg(argc, args, 1).Real());
    if (which == 0) return kxl::Return(result, kxl::Get(self, other, strip, KXL_INSTANCE(sprite_menustrip)));
    if (which == 1) return kxl::Return(result, kxl::Get(self, other, strip, KXL_INSTANCE(sprite_button)));
    return result;
}
