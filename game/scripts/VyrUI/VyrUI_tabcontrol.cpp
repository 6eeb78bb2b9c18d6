// Tab controls: a strip of tabs over a skinned body. Each tab owns a frame in the control's container, laid over
// the body less `cutoff` on every side; only the selected tab's frame is shown, so choosing a tab is showing its
// frame. A tab is a ds_map ("id", "name", "frame") in `tab_list`, in strip order; ids are never reused.
#include "VyrUI_widget.h"
#include <cmath>
#include <string>

// The guard of every member: the id names a live tab control. Any other widget has no `tab_list` of its own, and
// reading it as one would walk another of the toolkit's lists as if its entries were tabs.
static bool IsControl(CInstance* self, CInstance* other, const kxl::Value& tc) {
    return VyrUI_InstanceOf(self, other, tc, KXL_OBJECT(obj_VyrUI_tabcontrol));
}
// H: the height of the strip, the selected-tab skin's (run as the control).
static kxl::Value StripHeight(CInstance* self, CInstance* other) {
    return kxl::Call(self, other, KXL_BUILTIN(sprite_get_height), kxl::Var(self, KXL_INSTANCE(sprite_tabcontrol_tab_selected)));
}
static kxl::Value TabCount(CInstance* self, CInstance* other) {
    return kxl::Call(self, other, KXL_BUILTIN(ds_list_size), kxl::Var(self, KXL_INSTANCE(tab_list)));
}
static kxl::Value TabAt(CInstance* self, CInstance* other, const kxl::Value& i) {
    return kxl::Call(self, other, KXL_BUILTIN(ds_list_find_value), kxl::Var(self, KXL_INSTANCE(tab_list)), i);
}
static kxl::Value Key(CInstance* self, CInstance* other, const kxl::Value& tab, const char* key) {
    return kxl::Call(self, other, KXL_BUILTIN(ds_map_find_value), tab, key);
}
// The position of the first tab whose "id" equals id, -1 when none has it.
static kxl::Value FindTab(CInstance* self, CInstance* other, const kxl::Value& id) {
    for (kxl::Value i = 0; kxl::Lt(i, TabCount(self, other)); i += 1)
        if (kxl::Eq(Key(self, other, TabAt(self, other, i), "id"), id)) return i;
    return -1;
}
static void RedrawWhenShown(CInstance* self, CInstance* other) {
    if (kxl::Truth(kxl::Var(self, KXL_INSTANCE(vis)))) VyrUI_WidgetRedraw(self, other);
}
// Makes the tab at position i the selected one and shows its frame.
static void SelectAt(CInstance* self, CInstance* other, const kxl::Value& i) {
    kxl::Value tab = TabAt(self, other, i);
    kxl::Var(self, KXL_INSTANCE(tab_selected)) = Key(self, other, tab, "id");
    kxl::Script(self, other, kxl_Script_VyrUI_frame_set_visible, Key(self, other, tab, "frame"), 1);
}
// Runs fn(frame) for the frame of every tab, in strip order.
template <typename F> static void EachFrame(CInstance* self, CInstance* other, F fn) {
    for (kxl::Value i = 0; kxl::Lt(i, TabCount(self, other)); i += 1) fn(Key(self, other, TabAt(self, other, i), "frame"));
}

// VyrUI_tabcontrol_create(container, x, y, width, height)
KXL_SCRIPT(VyrUI_tabcontrol_create) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value tc = VyrUI_WidgetCreate(self, other, KXL_OBJECT(obj_VyrUI_tabcontrol), kxl::Arg(argc, args, 0), "VyrUI_tabcontrol_create");
    if (kxl::Lt(tc, 0)) return kxl::Return(result, -1);
    frame.Line(2);
    KXL_WITH(tc) {
        kxl::Value cutoff = kxl::Var(self, KXL_INSTANCE(cutoff));
        kxl::Var(self, KXL_INSTANCE(dx)) = kxl::Arg(argc, args, 1);
        kxl::Var(self, KXL_INSTANCE(dy)) = kxl::Arg(argc, args, 2);
        kxl::Var(self, KXL_INSTANCE(width)) = kxl::Call(self, other, KXL_BUILTIN(max), 1 + 2 * cutoff, kxl::Arg(argc, args, 3));
        kxl::Var(self, KXL_INSTANCE(height)) =
            kxl::Call(self, other, KXL_BUILTIN(max), 1 + 2 * cutoff + StripHeight(self, other), kxl::Arg(argc, args, 4));
    }
    frame.Line(7);
    VyrUI_WidgetAttach(self, other, tc);
    return kxl::Return(result, tc);
}

// VyrUI_tabcontrol_destroy(control): its tab frames (and every widget in them) go with it.
KXL_SCRIPT(VyrUI_tabcontrol_destroy) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value tc = kxl::Arg(argc, args, 0);
    if (!IsControl(self, other, tc)) return result;
    KXL_WITH(tc) {
        EachFrame(self, other, [&](const kxl::Value& f) {
            if (VyrUI_WidgetExists(self, other, f)) kxl::Script(self, other, kxl_Script_VyrUI_frame_destroy, f);
        });
    }
    frame.Line(4);
    VyrUI_WidgetDestroy(self, other, tc);
    return result;
}

// VyrUI_tabcontrol_add_tab(control, name): the new tab's id. Its frame is shown only when no tab was selected,
// and then the new tab becomes the selected one. A page frame the container refuses (frames nested as deep as they
// go, a container that has ended) leaves no tab behind: -1, with the frame's console line.
KXL_SCRIPT(VyrUI_tabcontrol_add_tab) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value tc = kxl::Arg(argc, args, 0);
    if (!IsControl(self, other, tc)) return result;
    KXL_WITH(tc) {
        kxl::Ref counter = kxl::Var(self, KXL_INSTANCE(tab_id_counter)), selected = kxl::Var(self, KXL_INSTANCE(tab_selected));
        kxl::Value cutoff = kxl::Var(self, KXL_INSTANCE(cutoff)), h = StripHeight(self, other);
        kxl::Value tab = kxl::Call(self, other, KXL_BUILTIN(ds_map_create));
        kxl::Call(self, other, KXL_BUILTIN(ds_map_set), tab, "id", counter);
        kxl::Call(self, other, KXL_BUILTIN(ds_map_set), tab, "name", kxl::Arg(argc, args, 1));
        frame.Line(4);
        kxl::Value f = kxl::Script(self, other, kxl_Script_VyrUI_frame_create, kxl::Var(self, KXL_INSTANCE(frame)),
                                   kxl::Var(self, KXL_INSTANCE(dx)) + cutoff, kxl::Var(self, KXL_INSTANCE(dy)) + h + cutoff,
                                   kxl::Var(self, KXL_INSTANCE(width)) - 2 * cutoff, kxl::Var(self, KXL_INSTANCE(height)) - h - 2 * cutoff);
        if (kxl::Lt(f, 0)) {
            kxl::Call(self, other, KXL_BUILTIN(ds_map_destroy), tab);
            return kxl::Return(result, -1);
        }
        kxl::Script(self, other, kxl_Script_VyrUI_frame_set_depth, f, kxl::Var(self, KXL_INSTANCE(zorder)) - 1);
        kxl::Script(self, other, kxl_Script_VyrUI_frame_set_visible, f, kxl::Lt(selected, 0) ? 1 : 0);
        kxl::Call(self, other, KXL_BUILTIN(ds_map_set), tab, "frame", f);
        kxl::Call(self, other, KXL_BUILTIN(ds_list_add), kxl::Var(self, KXL_INSTANCE(tab_list)), tab);
        frame.Line(9);
        if (kxl::Lt(selected, 0)) selected = counter;
        RedrawWhenShown(self, other);
        kxl::Value id = counter;
        counter += 1;
        return kxl::Return(result, id);
    }
    return result;
}

// VyrUI_tabcontrol_destroy_tab(control, id): a selected tab hands the selection to the tab after it, or before it
// when it was the last.
KXL_SCRIPT(VyrUI_tabcontrol_destroy_tab) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value tc = kxl::Arg(argc, args, 0), id = kxl::Arg(argc, args, 1);
    if (!IsControl(self, other, tc)) return result;
    KXL_WITH(tc) {
        kxl::Value i = FindTab(self, other, id);
        if (kxl::Lt(i, 0)) continue;
        kxl::Value tab = TabAt(self, other, i);
        kxl::Ref selected = kxl::Var(self, KXL_INSTANCE(tab_selected));
        if (kxl::Eq(selected, Key(self, other, tab, "id"))) {
            frame.Line(5);
            kxl::Value n = TabCount(self, other);
            if (kxl::Lt(i, n - 1))
                SelectAt(self, other, i + 1);
            else if (kxl::Gt(n, 1))
                SelectAt(self, other, i - 1);
            else
                selected = kxl::Value(-1);
        }
        frame.Line(10);
        kxl::Script(self, other, kxl_Script_VyrUI_frame_destroy, Key(self, other, tab, "frame"));
        kxl::Call(self, other, KXL_BUILTIN(ds_map_destroy), tab);
        kxl::Call(self, other, KXL_BUILTIN(ds_list_delete), kxl::Var(self, KXL_INSTANCE(tab_list)), i);
        RedrawWhenShown(self, other);
    }
    return result;
}

// VyrUI_tabcontrol_tab_set_name(control, id, name): a name equal to the old one changes nothing.
KXL_SCRIPT(VyrUI_tabcontrol_tab_set_name) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value tc = kxl::Arg(argc, args, 0), id = kxl::Arg(argc, args, 1), name = kxl::Arg(argc, args, 2);
    if (!IsControl(self, other, tc)) return result;
    KXL_WITH(tc) {
        kxl::Value i = FindTab(self, other, id);
        if (kxl::Lt(i, 0)) continue;
        kxl::Value tab = TabAt(self, other, i);
        if (kxl::Eq(Key(self, other, tab, "name"), name)) continue;
        kxl::Call(self, other, KXL_BUILTIN(ds_map_set), tab, "name", name);
        RedrawWhenShown(self, other);
    }
    return result;
}

// One field of the tab with that id; 0 when there is none.
static QNValue* TabField(CInstance* self, CInstance* other, QNValue* result, int argc, QNValue** args, const char* key) {
    kxl::Value tc = kxl::Arg(argc, args, 0), id = kxl::Arg(argc, args, 1);
    if (!IsControl(self, other, tc)) return result;
    KXL_WITH(tc) {
        kxl::Value i = FindTab(self, other, id);
        if (kxl::Ge(i, 0)) return kxl::Return(result, Key(self, other, TabAt(self, other, i), key));
    }
    return result;
}
KXL_SCRIPT(VyrUI_tabcontrol_tab_get_name) { return TabField(self, other, result, argc, args, "name"); }
KXL_SCRIPT(VyrUI_tabcontrol_tab_get_frame) { return TabField(self, other, result, argc, args, "frame"); }

// VyrUI_tabcontrol_set_selected_tab(control, id): the old tab's frame hidden, the new one's shown; an id no tab
// has leaves none selected.
KXL_SCRIPT(VyrUI_tabcontrol_set_selected_tab) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value tc = kxl::Arg(argc, args, 0), id = kxl::Arg(argc, args, 1);
    if (!IsControl(self, other, tc)) return result;
    KXL_WITH(tc) {
        kxl::Ref selected = kxl::Var(self, KXL_INSTANCE(tab_selected));
        if (kxl::Eq(id, selected)) continue;
        if (kxl::Ge(selected, 0)) {
            kxl::Value old = FindTab(self, other, selected);
            if (kxl::Ge(old, 0))
                kxl::Script(self, other, kxl_Script_VyrUI_frame_set_visible, Key(self, other, TabAt(self, other, old), "frame"), 0);
        }
        frame.Line(6);
        selected = kxl::Value(-1);
        kxl::Value i = FindTab(self, other, id);
        if (kxl::Ge(i, 0)) SelectAt(self, other, i);
        RedrawWhenShown(self, other);
    }
    return result;
}

KXL_SCRIPT(VyrUI_tabcontrol_get_selected_tab) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_tabcontrol),
                              KXL_INSTANCE(tab_selected));
}

KXL_SCRIPT(VyrUI_tabcontrol_get_tab_count) {
    frame.Line(1);
    kxl::Value tc = kxl::Arg(argc, args, 0);
    if (!IsControl(self, other, tc)) return result;
    KXL_WITH(tc) return kxl::Return(result, TabCount(self, other));
    return result;
}

// ---- Geometry, appearance and placement. The setters of position and size pass the new coordinate on to every
// tab frame.

KXL_SCRIPT(VyrUI_tabcontrol_set_x) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value tc = kxl::Arg(argc, args, 0), x = kxl::Arg(argc, args, 1);
    if (!IsControl(self, other, tc)) return result;
    KXL_WITH(tc) {
        kxl::Var(self, KXL_INSTANCE(dx)) = x;
        kxl::Value cutoff = kxl::Var(self, KXL_INSTANCE(cutoff));
        EachFrame(self, other, [&](const kxl::Value& f) { kxl::Script(self, other, kxl_Script_VyrUI_frame_set_x, f, x + cutoff); });
        RedrawWhenShown(self, other);
    }
    return result;
}

KXL_SCRIPT(VyrUI_tabcontrol_set_y) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value tc = kxl::Arg(argc, args, 0), y = kxl::Arg(argc, args, 1);
    if (!IsControl(self, other, tc)) return result;
    KXL_WITH(tc) {
        kxl::Var(self, KXL_INSTANCE(dy)) = y;
        kxl::Value at = y + StripHeight(self, other) + kxl::Var(self, KXL_INSTANCE(cutoff));
        EachFrame(self, other, [&](const kxl::Value& f) { kxl::Script(self, other, kxl_Script_VyrUI_frame_set_y, f, at); });
        RedrawWhenShown(self, other);
    }
    return result;
}

KXL_SCRIPT(VyrUI_tabcontrol_set_width) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value tc = kxl::Arg(argc, args, 0);
    if (!IsControl(self, other, tc)) return result;
    KXL_WITH(tc) {
        kxl::Value cutoff = kxl::Var(self, KXL_INSTANCE(cutoff));
        kxl::Ref width = kxl::Var(self, KXL_INSTANCE(width));
        width = kxl::Call(self, other, KXL_BUILTIN(max), 1 + 2 * cutoff, kxl::Arg(argc, args, 1));
        kxl::Value inner = width - 2 * cutoff;
        EachFrame(self, other, [&](const kxl::Value& f) { kxl::Script(self, other, kxl_Script_VyrUI_frame_set_width, f, inner); });
        RedrawWhenShown(self, other);
    }
    return result;
}

KXL_SCRIPT(VyrUI_tabcontrol_set_height) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value tc = kxl::Arg(argc, args, 0);
    if (!IsControl(self, other, tc)) return result;
    KXL_WITH(tc) {
        kxl::Value cutoff = kxl::Var(self, KXL_INSTANCE(cutoff)), h = StripHeight(self, other);
        kxl::Ref height = kxl::Var(self, KXL_INSTANCE(height));
        height = kxl::Call(self, other, KXL_BUILTIN(max), 1 + 2 * cutoff + h, kxl::Arg(argc, args, 1));
        kxl::Value inner = height - h - 2 * cutoff;
        EachFrame(self, other, [&](const kxl::Value& f) { kxl::Script(self, other, kxl_Script_VyrUI_frame_set_height, f, inner); });
        RedrawWhenShown(self, other);
    }
    return result;
}

// VyrUI_tabcontrol_set_sprites(control, body, tab, selected tab): the tab frames keep their place until the
// position, the height or the cutoff is set again.
KXL_SCRIPT(VyrUI_tabcontrol_set_sprites) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value tc = kxl::Arg(argc, args, 0);
    if (!IsControl(self, other, tc)) return result;
    KXL_WITH(tc) {
        kxl::Var(self, KXL_INSTANCE(sprite_tabcontrol)) = kxl::Arg(argc, args, 1);
        kxl::Var(self, KXL_INSTANCE(sprite_tabcontrol_tab)) = kxl::Arg(argc, args, 2);
        kxl::Var(self, KXL_INSTANCE(sprite_tabcontrol_tab_selected)) = kxl::Arg(argc, args, 3);
        RedrawWhenShown(self, other);
    }
    return result;
}

KXL_SCRIPT(VyrUI_tabcontrol_set_font) {
    VyrUI_Touch();
    frame.Line(1);
    VyrUI_WidgetSet(self, other, kxl::Arg(argc, args, 0), KXL_OBJECT(obj_VyrUI_tabcontrol),
                    KXL_INSTANCE(font), kxl::Arg(argc, args, 1));
    return result;
}

KXL_SCRIPT(VyrUI_tabcontrol_set_font_color) {
    VyrUI_Touch();
    frame.Line(1);
    VyrUI_WidgetSet(self, other, kxl::Arg(argc, args, 0), KXL_OBJECT(obj_VyrUI_tabcontrol),
                    KXL_INSTANCE(font_color), kxl::Arg(argc, args, 1));
    return result;
}

KXL_SCRIPT(VyrUI_tabcontrol_set_text_spacing) {
    VyrUI_Touch();
    frame.Line(1);
    VyrUI_WidgetSet(self, other, kxl::Arg(argc, args, 0), KXL_OBJECT(obj_VyrUI_tabcontrol),
                    KXL_INSTANCE(text_spacing), kxl::Arg(argc, args, 1));
    return result;
}

// VyrUI_tabcontrol_set_cutoff(control, cutoff): the size minimums again with the new margin, and all four
// coordinates of every tab frame re-applied.
KXL_SCRIPT(VyrUI_tabcontrol_set_cutoff) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value tc = kxl::Arg(argc, args, 0);
    if (!IsControl(self, other, tc)) return result;
    KXL_WITH(tc) {
        kxl::Var(self, KXL_INSTANCE(cutoff)) = kxl::Arg(argc, args, 1);
        kxl::Value me = kxl::Builtin(self, KXL_BUILTIN_VAR(id));
        kxl::Script(self, other, kxl_Script_VyrUI_tabcontrol_set_width, me, kxl::Var(self, KXL_INSTANCE(width)));
        kxl::Script(self, other, kxl_Script_VyrUI_tabcontrol_set_height, me, kxl::Var(self, KXL_INSTANCE(height)));
        frame.Line(5);
        kxl::Value cutoff = kxl::Var(self, KXL_INSTANCE(cutoff));
        kxl::Value x = kxl::Var(self, KXL_INSTANCE(dx)) + cutoff, y = kxl::Var(self, KXL_INSTANCE(dy)) + StripHeight(self, other) + cutoff;
        EachFrame(self, other, [&](const kxl::Value& f) {
            kxl::Script(self, other, kxl_Script_VyrUI_frame_set_x, f, x);
            kxl::Script(self, other, kxl_Script_VyrUI_frame_set_y, f, y);
        });
        RedrawWhenShown(self, other);
    }
    return result;
}

// VyrUI_tabcontrol_set_frame(control, container): the control and its tab frames move to the container, keeping
// their offsets. A container one of the tab frames cannot go into (they would nest deeper than frames go, or the
// container lies inside a page) is refused whole with a console line: a control never stands apart from its pages.
KXL_SCRIPT(VyrUI_tabcontrol_set_frame) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value tc = kxl::Arg(argc, args, 0), container = kxl::Arg(argc, args, 1);
    if (!IsControl(self, other, tc)) return result;
    if (kxl::Eq(kxl::Get(self, other, tc, KXL_INSTANCE(frame)), container)) return result;
    const char* refused = nullptr; // a container that is no window or frame is refused below, as for any widget
    if (kxl::Ge(VyrUI_ContainerList(self, other, container), 0)) KXL_WITH(tc) {
        EachFrame(self, other, [&](const kxl::Value& f) {
            if (!refused && VyrUI_WidgetExists(self, other, f)) refused = VyrUI_FrameMoveRefused(self, other, f, container);
        });
    }
    if (refused) {
        kxl::Call(self, other, KXL_BUILTIN(show_debug_message), kxl::Value((std::string("VyrUI_tabcontrol_set_frame: ") + refused).c_str()));
        return result;
    }
    VyrUI_WidgetSetFrame(self, other, tc, container, "VyrUI_tabcontrol_set_frame");
    if (kxl::Ne(kxl::Get(self, other, tc, KXL_INSTANCE(frame)), container)) return result; // refused
    frame.Line(5);
    KXL_WITH(tc) {
        EachFrame(self, other, [&](const kxl::Value& f) { kxl::Script(self, other, kxl_Script_VyrUI_frame_set_frame, f, container); });
    }
    return result;
}

// VyrUI_tabcontrol_set_visible(control, visible): the selected tab's frame follows.
KXL_SCRIPT(VyrUI_tabcontrol_set_visible) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value tc = kxl::Arg(argc, args, 0), visible = kxl::Arg(argc, args, 1);
    if (!IsControl(self, other, tc)) return result;
    VyrUI_WidgetSetVisible(self, other, tc, visible);
    frame.Line(3);
    KXL_WITH(tc) {
        kxl::Ref selected = kxl::Var(self, KXL_INSTANCE(tab_selected));
        if (kxl::Lt(selected, 0)) continue;
        kxl::Value i = FindTab(self, other, selected);
        if (kxl::Ge(i, 0))
            kxl::Script(self, other, kxl_Script_VyrUI_frame_set_visible, Key(self, other, TabAt(self, other, i), "frame"),
                        kxl::Var(self, KXL_INSTANCE(vis)));
    }
    return result;
}

// VyrUI_tabcontrol_set_depth(control, depth): the tab frames one below the control, after it in the list.
KXL_SCRIPT(VyrUI_tabcontrol_set_depth) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value tc = kxl::Arg(argc, args, 0), depth = kxl::Arg(argc, args, 1);
    if (!IsControl(self, other, tc)) return result;
    VyrUI_WidgetSetDepth(self, other, tc, depth, "VyrUI_tabcontrol_set_depth");
    frame.Line(3);
    KXL_WITH(tc) {
        kxl::Value below = kxl::Var(self, KXL_INSTANCE(zorder)) - 1;
        EachFrame(self, other, [&](const kxl::Value& f) { kxl::Script(self, other, kxl_Script_VyrUI_frame_set_depth, f, below); });
        VyrUI_WidgetRedraw(self, other);
    }
    return result;
}

// The getters: one field of the control, 0 when it does not exist.
KXL_SCRIPT(VyrUI_tabcontrol_get_x) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_tabcontrol),
                              KXL_INSTANCE(dx));
}
KXL_SCRIPT(VyrUI_tabcontrol_get_y) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_tabcontrol),
                              KXL_INSTANCE(dy));
}
KXL_SCRIPT(VyrUI_tabcontrol_get_width) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_tabcontrol),
                              KXL_INSTANCE(width));
}
KXL_SCRIPT(VyrUI_tabcontrol_get_height) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_tabcontrol),
                              KXL_INSTANCE(height));
}
KXL_SCRIPT(VyrUI_tabcontrol_get_font) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_tabcontrol),
                              KXL_INSTANCE(font));
}
KXL_SCRIPT(VyrUI_tabcontrol_get_font_color) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_tabcontrol),
                              KXL_INSTANCE(font_color));
}
KXL_SCRIPT(VyrUI_tabcontrol_get_text_spacing) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_tabcontrol),
                              KXL_INSTANCE(text_spacing));
}
KXL_SCRIPT(VyrUI_tabcontrol_get_cutoff) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_tabcontrol),
                              KXL_INSTANCE(cutoff));
}
KXL_SCRIPT(VyrUI_tabcontrol_get_frame) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_tabcontrol),
                              KXL_INSTANCE(frame));
}
KXL_SCRIPT(VyrUI_tabcontrol_get_depth) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_tabcontrol),
                              KXL_INSTANCE(zorder));
}
KXL_SCRIPT(VyrUI_tabcontrol_is_visible) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_tabcontrol),
                              KXL_INSTANCE(vis));
}

// The body below the strip: its top and its height.
KXL_SCRIPT(VyrUI_tabcontrol_get_inner_y) {
    frame.Line(1);
    kxl::Value tc = kxl::Arg(argc, args, 0);
    if (!IsControl(self, other, tc)) return result;
    KXL_WITH(tc) return kxl::Return(result, kxl::Var(self, KXL_INSTANCE(dy)) + StripHeight(self, other));
    return result;
}
KXL_SCRIPT(VyrUI_tabcontrol_get_inner_height) {
    frame.Line(1);
    kxl::Value tc = kxl::Arg(argc, args, 0);
    if (!IsControl(self, other, tc)) return result;
    KXL_WITH(tc) return kxl::Return(result, kxl::Var(self, KXL_INSTANCE(height)) - StripHeight(self, other));
    return result;
}

// VyrUI_tabcontrol_get_sprite(control, which): 0 body, 1 tab, 2 selected tab; anything else 0.
KXL_SCRIPT(VyrUI_tabcontrol_get_sprite) {
    frame.Line(1);
    kxl::Value tc = kxl::Arg(argc, args, 0);
    if (!IsControl(self, other, tc)) return result;
    double which = std::trunc(kxl::Arg(argc, args, 1).Real());
    const int32_t slots[] = {KXL_INSTANCE(sprite_tabcontrol), KXL_INSTANCE(sprite_tabcontrol_tab),
                             KXL_INSTANCE(sprite_tabcontrol_tab_selected)};
    if (!(which >= 0 && which <= 2)) return result;
    return kxl::Return(result, kxl::Get(self, other, tc, slots[(int)which]));
}
