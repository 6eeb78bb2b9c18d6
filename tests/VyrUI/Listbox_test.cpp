// List boxes in the editor's room: creation and what a list box frees, items and their ids, the selection and its
// callbacks, the built-in scroll-bar geometry, scrolling by thumb, arrows and wheel and selecting by the mouse
// through window messages, and the drawing; under Xvfb, xdotool turns the wheel and double-clicks an item.
#include "EditorRoom.h"
#include "DisplayChild.h"
#include "../TestSupport/VirtualDisplay.h"
#include "Object/Object_Class.h"
#include "Code/Code_Script.h"

using Ids = std::vector<double>;

// The list box's room-end event, as the engine runs it at the end of the room.
void kxl_Object_obj_VyrUI_listbox_Other_5(CInstance*, CInstance*);

class Listbox : public EditorRoom {
protected:
    double Capture() { return Number(kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR))); }
    double F(const kxl::Value& lb, int32_t slot) { return Number(Field(lb, slot)); }
    double Count(const char* object) { return Call("instance_number", {kxl::Value(Object_Find(object))}).Real(); }
    template <typename... A> kxl::Value RunAs(const kxl::Value& instance, TScriptFunction script, const A&... args) {
        CInstance* as = Instance_Find((int)instance.Real());
        return kxl::Script(as, as, script, args...);
    }
    kxl::Value Create(double x = 0, double y = 0, double w = 256, double h = 256, double container = -1) {
        return Run(kxl_Script_VyrUI_listbox_create, container, x, y, w, h);
    }
    void Fill(const kxl::Value& lb, int n) {
        for (int i = 0; i < n; ++i) Run(kxl_Script_VyrUI_listbox_add_item, lb, ("Item " + std::to_string(i)).c_str());
    }
    // The vertical bar: enabled, largest value, thumb length, thumb position, value.
    Ids Ver(const kxl::Value& lb) {
        return {F(lb, KXL_INSTANCE(sb_ver_enabled)), F(lb, KXL_INSTANCE(sb_ver_value_max)), F(lb, KXL_INSTANCE(sb_ver_bar_length)),
                F(lb, KXL_INSTANCE(sb_ver_pos)), F(lb, KXL_INSTANCE(sb_ver_value))};
    }
    Ids Hor(const kxl::Value& lb) {
        return {F(lb, KXL_INSTANCE(sb_hor_enabled)), F(lb, KXL_INSTANCE(sb_hor_value_max)), F(lb, KXL_INSTANCE(sb_hor_bar_length)),
                F(lb, KXL_INSTANCE(sb_hor_pos)), F(lb, KXL_INSTANCE(sb_hor_value))};
    }
    double Selected(const kxl::Value& lb) { return Number(Run(kxl_Script_VyrUI_listbox_get_selected_item, lb)); }
    static void Wheel(int notches) {
        pwin::Message m;
        m.type = pwin::MSG_WHEEL;
        m.delta = 120 * notches;
        Send(m);
    }
    void Hover(int x, int y) {
        Move(x, y);
        Frame();
    }
    void Press(int x, int y) {
        Move(x, y);
        Frame();
        Button(true, x, y);
        Frame();
    }
    void Release(int x, int y) {
        Button(false, x, y);
        Frame();
    }
    double ResizeOwner() { return Number(kxl::Global(KXL_GLOBAL(VYRUI_ROOT_ON_RESIZE_OBJ))); }
};

TEST_F(Listbox, CreationClampsTheSizeAndJoinsTheContainerByDepth) {
    kxl::Value low = Run(kxl_Script_VyrUI_button_create, -1, 0, 0, 10, 10);
    Run(kxl_Script_VyrUI_button_set_depth, low, -1);
    kxl::Value high = Run(kxl_Script_VyrUI_button_create, -1, 0, 0, 10, 10);
    kxl::Value lb = Create(10, 20, 5, 5);
    EXPECT_EQ(List(kxl::Global(KXL_GLOBAL(VYRUI_BACK_COMPONENT_LIST))), (Ids{high.Real(), lb.Real(), low.Real()}));
    EXPECT_EQ((Ids{F(lb, KXL_INSTANCE(width)), F(lb, KXL_INSTANCE(height)), F(lb, KXL_INSTANCE(sb_ver_length)),
                   F(lb, KXL_INSTANCE(sb_hor_length)), F(lb, KXL_INSTANCE(sb_ver_bar_length_min)), F(lb, KXL_INSTANCE(sb_hor_bar_length_min))}),
              (Ids{19, 19, 1, 19, 8, 8}));
    kxl::Value big = Create();
    EXPECT_EQ((Ids{F(big, KXL_INSTANCE(sb_ver_length)), F(big, KXL_INSTANCE(sb_hor_length))}), (Ids{238, 256}));
    // The defaults a script reads back.
    struct Case {
        TScriptFunction getter;
        double value;
    } cases[] = {
        {kxl_Script_VyrUI_listbox_get_x, 0}, {kxl_Script_VyrUI_listbox_get_selected_item, -1},
        {kxl_Script_VyrUI_listbox_get_item_spacing, 8}, {kxl_Script_VyrUI_listbox_get_item_height, 24},
        {kxl_Script_VyrUI_listbox_get_item_cutoff, 2}, {kxl_Script_VyrUI_listbox_get_font_color_disabled, 0x878787},
        {kxl_Script_VyrUI_listbox_get_font_color_selected, 16777215}, {kxl_Script_VyrUI_listbox_get_max_dbclick_time, 300},
        {kxl_Script_VyrUI_listbox_get_on_select, -1}, {kxl_Script_VyrUI_listbox_get_frame, -1},
        {kxl_Script_VyrUI_listbox_is_enabled, 1}, {kxl_Script_VyrUI_listbox_get_inner_width, 238},
        {kxl_Script_VyrUI_listbox_get_inner_height, 238}, {kxl_Script_VyrUI_listbox_get_item_count, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(Number(Run(c.getter, big)), c.value);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_listbox_get_sprite, big, 2.9)), F(big, KXL_INSTANCE(sprite_scrollbar_ver)));
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_listbox_get_sprite, big, 6)), 0);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_listbox_get_sprite, big, -1)), 0);
    // A container that is no window or frame is refused; no list box is made.
    double before = Count("obj_VyrUI_listbox");
    EXPECT_EQ(Number(Create(0, 0, 100, 100, Number(low))), -1);
    EXPECT_EQ(Count("obj_VyrUI_listbox"), before);
}

// Destroying a list box, by its script or at the end of the room, frees its item maps, its item list and its item
// surface; the destroy script also gives up the capture.
TEST_F(Listbox, DestroyFreesItsItemsListAndSurface) {
    for (bool roomEnd : {false, true}) {
        kxl::Value lb = Create(10, 10, 200, 120);
        Fill(lb, 3);
        Frame(); // drawn: the item surface exists
        kxl::Value list = Field(lb, KXL_INSTANCE(item_list)), surf = Field(lb, KXL_INSTANCE(item_surf));
        kxl::Value map = Call("ds_list_find_value", {list, kxl::Value(1)});
        ASSERT_TRUE(Call("surface_exists", {surf}).Real() > 0.5);
        kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)) = lb;
        if (roomEnd) {
            CInstance* inst = Instance_Find((int)lb.Real());
            kxl_Object_obj_VyrUI_listbox_Other_5(inst, inst);
        } else {
            Run(kxl_Script_VyrUI_listbox_destroy, lb);
            EXPECT_TRUE(List(kxl::Global(KXL_GLOBAL(VYRUI_BACK_COMPONENT_LIST))).empty());
        }
        EXPECT_EQ(Call("ds_exists", {list, kxl::Value(2)}).Real(), 0) << roomEnd;
        EXPECT_EQ(Call("ds_exists", {map, kxl::Value(1)}).Real(), 0) << roomEnd;
        EXPECT_EQ(Call("surface_exists", {surf}).Real(), 0) << roomEnd;
        EXPECT_EQ(Capture(), -1) << roomEnd;
        Frame();
        // A dead list box is no list box: scripts do nothing and give 0.
        EXPECT_EQ(Number(Run(kxl_Script_VyrUI_listbox_add_item, lb, "x")), 0);
        EXPECT_EQ(Number(Run(kxl_Script_VyrUI_listbox_get_width, lb)), 0);
        ClearEditor();
    }
}

TEST_F(Listbox, ItemsKeepTheirIdsAndHandTheSelectionOnWhenDeleted) {
    kxl::Value lb = Create();
    EXPECT_EQ((Ids{Number(Run(kxl_Script_VyrUI_listbox_add_item, lb, "a")), Number(Run(kxl_Script_VyrUI_listbox_add_item, lb, "b")),
                   Number(Run(kxl_Script_VyrUI_listbox_add_item, lb, "c"))}),
              (Ids{0, 1, 2}));
    Run(kxl_Script_VyrUI_listbox_set_selected_item, lb, 1);
    Run(kxl_Script_VyrUI_listbox_clear, lb);
    EXPECT_EQ(Selected(lb), 1); // the stale id stays
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_listbox_add_item, lb, "d")), 3);

    // Deleting the selected item: the one below, the one above when it was last, none when it was alone.
    struct Case {
        int count, selectAt, deleteAt;
        double expected;
    } cases[] = {{3, 1, 1, 2}, {3, 2, 2, 1}, {1, 0, 0, -1}, {3, 0, 2, 0}};
    for (const Case& c : cases) {
        kxl::Value box = Create();
        Fill(box, c.count);
        double base = Number(Run(kxl_Script_VyrUI_listbox_get_item_from_index, box, 0));
        Run(kxl_Script_VyrUI_listbox_set_selected_item, box, base + c.selectAt);
        Run(kxl_Script_VyrUI_listbox_delete_item, box, base + c.deleteAt);
        EXPECT_EQ(Selected(box), c.expected < 0 ? -1 : base + c.expected) << c.count << " " << c.selectAt << " " << c.deleteAt;
        EXPECT_EQ(Number(Run(kxl_Script_VyrUI_listbox_get_item_count, box)), c.count - 1);
    }
    // A disabled neighbour below still takes the selection; disabling the selected item clears it.
    kxl::Value box = Create();
    Fill(box, 3);
    Run(kxl_Script_VyrUI_listbox_item_set_enabled, box, 2, 0);
    Run(kxl_Script_VyrUI_listbox_set_selected_item, box, 1);
    Run(kxl_Script_VyrUI_listbox_delete_item, box, 1);
    EXPECT_EQ(Selected(box), 2);
    Run(kxl_Script_VyrUI_listbox_item_set_enabled, box, 0, 0);
    EXPECT_EQ(Selected(box), 2);
    Run(kxl_Script_VyrUI_listbox_item_set_enabled, box, 2, 0);
    EXPECT_EQ(Selected(box), -1);

    // Fields, index and names; an id no item has gives 0.
    Run(kxl_Script_VyrUI_listbox_item_set_icon, box, 0, KXL_SPRITE(spr_icon_new), 3);
    Run(kxl_Script_VyrUI_listbox_item_set_icon, box, 0, -1, 5); // no sprite: nothing changes
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_listbox_item_get_icon, box, 0)), KXL_SPRITE(spr_icon_new));
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_listbox_item_get_icon_subimage, box, 0)), 3);
    Run(kxl_Script_VyrUI_listbox_item_set_name, box, 2, "Second");
    EXPECT_STREQ(Run(kxl_Script_VyrUI_listbox_item_get_name, box, 2).Text(), "Second");
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_listbox_item_is_enabled, box, 0)), 0);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_listbox_item_get_index, box, 2)), 1);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_listbox_item_get_index, box, 0)), 0);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_listbox_item_get_index, box, 77)), 0);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_listbox_item_get_name, box, 77)), 0);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_listbox_get_item_from_index, box, 2)), -1);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_listbox_get_item_from_index, box, 1)), 2);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_listbox_contains, box, "Second")), 1);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_listbox_contains, box, "second")), 0);
}

// The selection callback runs as the instance that registered it on every path: a script's selection, a deletion
// (also of an id no item has) and the mouse. Re-selecting from a script runs it again.
TEST_F(Listbox, TheSelectionCallbackRunsAsItsOwnerOnEveryPath) {
    kxl::Value lb = Create();
    Fill(lb, 3);
    Run(kxl_Script_VyrUI_listbox_item_set_enabled, lb, 1, 0);
    kxl::Value owner = Run(kxl_Script_VyrUI_window_create, 400, 400, 100, 100);
    RunAs(owner, kxl_Script_VyrUI_listbox_set_on_select, lb, Script_Find("VyrUI_root_set_on_resize"));
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_listbox_get_on_select, lb)), Script_Find("VyrUI_root_set_on_resize"));
    struct Case {
        TScriptFunction script;
        double id, selected;
    } cases[] = {
        {kxl_Script_VyrUI_listbox_set_selected_item, 2, 2},
        {kxl_Script_VyrUI_listbox_set_selected_item, 2, 2},  // the same again
        {kxl_Script_VyrUI_listbox_set_selected_item, 1, -1}, // disabled
        {kxl_Script_VyrUI_listbox_set_selected_item, 9, -1}, // no such item
        {kxl_Script_VyrUI_listbox_delete_item, 9, -1},
    };
    for (const Case& c : cases) {
        kxl::Global(KXL_GLOBAL(VYRUI_ROOT_ON_RESIZE_OBJ)) = -1;
        Run(c.script, lb, c.id);
        EXPECT_EQ(ResizeOwner(), owner.Real()) << c.id;
        EXPECT_EQ(Selected(lb), c.selected) << c.id;
    }
    // Counted: one run per change by the mouse (a menu made each time).
    Run(kxl_Script_VyrUI_listbox_set_on_select, lb, Script_Find("VyrUI_menu_create"));
    Click(50, 10);  // row 0
    Click(50, 12);  // row 0 again: no change
    Pause();
    Click(50, 36);  // row 1: disabled
    Click(50, 60);  // row 2
    EXPECT_EQ(Count("obj_VyrUI_menu"), 2);
    EXPECT_EQ(Selected(lb), 2);
}

// The setters raise values below their minimum, the selection, holder, depth, visibility and queries behave as the
// list box's interface says, and each change asks for a redraw only where it should.
TEST_F(Listbox, PropertiesClampPlaceAndAnswerQueries) {
    kxl::Value lb = Create();
    Fill(lb, 3);
    Run(kxl_Script_VyrUI_listbox_item_set_enabled, lb, 1, 0);
    kxl::Ref rootStale = kxl::Global(KXL_GLOBAL(VYRUI_BACK_SURFACE_UPDATE));
    // Minimums, with the default skins (both bars 18 pixels thick).
    struct Clamp {
        TScriptFunction set;
        double value;
        int32_t slot;
        double stored;
    } clamps[] = {
        {kxl_Script_VyrUI_listbox_set_width, 5, KXL_INSTANCE(width), 19},
        {kxl_Script_VyrUI_listbox_set_height, 0, KXL_INSTANCE(height), 19},
        {kxl_Script_VyrUI_listbox_set_item_height, 0, KXL_INSTANCE(item_height), 1},
        {kxl_Script_VyrUI_listbox_set_item_spacing, -3, KXL_INSTANCE(item_spacing), 0},
        {kxl_Script_VyrUI_listbox_set_item_cutoff, -3, KXL_INSTANCE(item_cutoff), 0},
        {kxl_Script_VyrUI_listbox_set_max_dbclick_time, -7, KXL_INSTANCE(db_time_max), -7},
    };
    for (const Clamp& c : clamps) {
        rootStale = 0;
        Run(c.set, lb, c.value);
        EXPECT_EQ(F(lb, c.slot), c.stored) << (&c - clamps);
        EXPECT_EQ(Number(rootStale), c.set == kxl_Script_VyrUI_listbox_set_max_dbclick_time ? 0 : 1) << (&c - clamps);
    }
    EXPECT_EQ(F(lb, KXL_INSTANCE(sb_ver_pos)), 0);
    Run(kxl_Script_VyrUI_listbox_set_width, lb, 256);
    Run(kxl_Script_VyrUI_listbox_set_height, lb, 256);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_listbox_get_inner_width, lb)), 238);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_listbox_get_inner_height, lb)), 238);

    // The selection: a disabled item or none at all leaves nothing selected; only a match asks for a redraw.
    struct Pick {
        double id, selected, redraw;
    } picks[] = {{2, 2, 1}, {1, -1, 1}, {9, -1, 0}};
    for (const Pick& p : picks) {
        rootStale = 0;
        Run(kxl_Script_VyrUI_listbox_set_selected_item, lb, p.id);
        EXPECT_EQ(Selected(lb), p.selected) << p.id;
        EXPECT_EQ(Number(rootStale), p.redraw) << p.id;
    }

    // Queries.
    struct Query {
        TScriptFunction script;
        kxl::Value arg, expected;
    } queries[] = {
        {kxl_Script_VyrUI_listbox_get_sprite, 2.9, Field(lb, KXL_INSTANCE(sprite_scrollbar_ver))},
        {kxl_Script_VyrUI_listbox_get_sprite, 5, Field(lb, KXL_INSTANCE(sprite_scrollbar_hor_buttons))},
        {kxl_Script_VyrUI_listbox_get_sprite, 6, 0},
        {kxl_Script_VyrUI_listbox_get_sprite, -1, 0},
        {kxl_Script_VyrUI_listbox_get_item_from_index, 1, 1},
        {kxl_Script_VyrUI_listbox_get_item_from_index, 3, -1},
        {kxl_Script_VyrUI_listbox_get_item_from_index, -1, -1},
        {kxl_Script_VyrUI_listbox_contains, "Item 2", 1},
        {kxl_Script_VyrUI_listbox_contains, "item 2", 0},
    };
    for (const Query& q : queries)
        EXPECT_EQ(Number(Run(q.script, lb, q.arg)), Number(q.expected)) << (&q - queries);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_listbox_get_item_count, lb)), 3);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_listbox_get_item_from_index, 999999, 0)), 0) << "no such list box";

    // The view back at the top left, with no redraw of its own.
    kxl::Set(nullptr, nullptr, lb, KXL_INSTANCE(sb_ver_value), 40);
    kxl::Set(nullptr, nullptr, lb, KXL_INSTANCE(sb_hor_pos), 7);
    rootStale = 0;
    Run(kxl_Script_VyrUI_listbox_reset_view, lb);
    EXPECT_EQ((Ids{F(lb, KXL_INSTANCE(sb_ver_value)), F(lb, KXL_INSTANCE(sb_ver_pos)), F(lb, KXL_INSTANCE(sb_hor_value)),
                   F(lb, KXL_INSTANCE(sb_hor_pos)), Number(rootStale)}),
              (Ids{0, 0, 0, 0, 0}));

    // Holder and depth: the same holder changes nothing; a depth of 3 goes after the 3 already there.
    kxl::Value w = Run(kxl_Script_VyrUI_window_create, 300, 300, 200, 200);
    kxl::Value f = Run(kxl_Script_VyrUI_frame_create, w, 0, 0, 100, 100);
    kxl::Value five = Create(0, 0, 50, 50, f.Real()), three = Create(0, 0, 50, 50, f.Real()), zero = Create(0, 0, 50, 50, f.Real());
    Run(kxl_Script_VyrUI_listbox_set_depth, five, 5);
    Run(kxl_Script_VyrUI_listbox_set_depth, three, 3);
    Run(kxl_Script_VyrUI_listbox_set_depth, zero, 0);
    rootStale = 0;
    Run(kxl_Script_VyrUI_listbox_set_frame, lb, -1);
    EXPECT_EQ(Number(rootStale), 0) << "the holder it already has";
    Run(kxl_Script_VyrUI_listbox_set_depth, lb, 3);
    Run(kxl_Script_VyrUI_listbox_set_frame, lb, f);
    EXPECT_EQ(Number(rootStale), 1) << "the old holder, the root";
    EXPECT_EQ(List(Field(f, KXL_INSTANCE(component_list))), (Ids{five.Real(), three.Real(), lb.Real(), zero.Real()}));
    Run(kxl_Script_VyrUI_listbox_set_visible, lb, 0);
    kxl::Set(nullptr, nullptr, f, KXL_INSTANCE(surf_update), 0);
    Run(kxl_Script_VyrUI_listbox_set_depth, lb, 9);
    EXPECT_EQ(List(Field(f, KXL_INSTANCE(component_list))), (Ids{lb.Real(), five.Real(), three.Real(), zero.Real()}));
    EXPECT_EQ(F(f, KXL_INSTANCE(surf_update)), 0) << "a hidden list box asks for no redraw";

    // Hiding or disabling the holder of the capture releases it; another list box's leaves it alone.
    kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)) = five;
    Run(kxl_Script_VyrUI_listbox_set_visible, three, 0);
    Run(kxl_Script_VyrUI_listbox_set_enabled, three, 0);
    EXPECT_EQ(Capture(), five.Real());
    Run(kxl_Script_VyrUI_listbox_set_enabled, five, 0);
    EXPECT_EQ(Capture(), -1);
    kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)) = zero;
    Run(kxl_Script_VyrUI_listbox_set_visible, zero, 0);
    EXPECT_EQ(Capture(), -1);
}

// The scroll-bar geometry of a 256 x 256 list box: the vertical bar by the number of items (the thumb at its
// bottom end), the horizontal one by the widest row (the thumb at its left end).
TEST_F(Listbox, TheBarsFollowTheContent) {
    struct Case {
        int items;
        Ids ver;
    } cases[] = {
        {0, {0, 0, 0, 0, 0}}, {9, {0, 0, 0, 0, 0}}, {10, {1, 6, 200, 2, 0}}, {11, {1, 30, 194, 8, 0}}, {100, {1, 2166, 8, 194, 0}},
    };
    for (const Case& c : cases) {
        kxl::Value lb = Create();
        Fill(lb, c.items);
        EXPECT_EQ(Ver(lb), c.ver) << c.items;
        EXPECT_EQ(Hor(lb), (Ids{0, 0, 0, 0, 0})) << c.items;
        Run(kxl_Script_VyrUI_listbox_destroy, lb);
    }
    // An icon 16 wide and a long name: content 16 + 8 + name + 8 + 8 over a visible 234.
    kxl::Value lb = Create();
    std::string name(60, 'W');
    Run(kxl_Script_VyrUI_listbox_add_item, lb, name.c_str());
    Run(kxl_Script_VyrUI_listbox_item_set_icon, lb, 0, KXL_SPRITE(spr_icon_new), 0);
    Call("draw_set_font", {kxl::Value(0)});
    double text = Call("string_width", {kxl::Value(name.c_str())}).Real();
    double overflow = 16 + 8 + text + 8 + 8 - 234;
    ASSERT_GT(overflow, 1);
    EXPECT_EQ(Hor(lb), (Ids{1, overflow, std::max(220 - std::nearbyint(overflow / (256.0 / 65)), 8.0), 0, 0}));
    // Setting the item height puts the view at the top; equal content and visible extent leaves the bar off.
    Fill(lb, 8);
    Run(kxl_Script_VyrUI_listbox_set_item_height, lb, 26);
    EXPECT_EQ(Ver(lb), (Ids{0, 0, 0, 0, 0}));
    Run(kxl_Script_VyrUI_listbox_add_item, lb, "tenth");
    EXPECT_EQ(Ver(lb)[0], 1);
    Run(kxl_Script_VyrUI_listbox_set_item_height, lb, 27);
    EXPECT_EQ(Ver(lb)[3], 0);
    // A short list box: the track is shorter than the thumb, so there is no travel; the thumb stays at the start
    // of the track (not 12 pixels above it) and the view at the top.
    kxl::Value small = Create(0, 0, 100, 50);
    Fill(small, 3);
    EXPECT_EQ(Ver(small), (Ids{1, 72 - 28, 8, 0, 0}));
    Frame();
    EXPECT_EQ(Ver(small)[4], 0);
    // Setters: least values and what they recompute.
    Run(kxl_Script_VyrUI_listbox_set_width, small, 5);
    Run(kxl_Script_VyrUI_listbox_set_height, small, 0);
    Run(kxl_Script_VyrUI_listbox_set_item_height, small, 0);
    Run(kxl_Script_VyrUI_listbox_set_item_spacing, small, -3);
    Run(kxl_Script_VyrUI_listbox_set_item_cutoff, small, -3);
    EXPECT_EQ((Ids{F(small, KXL_INSTANCE(width)), F(small, KXL_INSTANCE(height)), F(small, KXL_INSTANCE(item_height)),
                   F(small, KXL_INSTANCE(item_spacing)), F(small, KXL_INSTANCE(item_cutoff)), F(small, KXL_INSTANCE(sb_ver_pos))}),
              (Ids{19, 19, 1, 0, 0, 0}));
}

// An item without an icon and with an empty name measures nothing: the content is the spacing alone (8 over the
// -3 pixels a 19-pixel-wide list box shows). Measuring again sends the horizontal thumb to its left end, also when
// nothing measured changed (the same font set again).
TEST_F(Listbox, AnEmptyItemMeasuresNothingAndEveryMeasureSendsTheThumbLeft) {
    kxl::Value narrow = Create(0, 0, 5, 100);
    Run(kxl_Script_VyrUI_listbox_add_item, narrow, "");
    EXPECT_EQ(Hor(narrow)[1], 8 + 3);

    kxl::Value lb = Create(300, 0);
    Run(kxl_Script_VyrUI_listbox_add_item, lb, std::string(60, 'W').c_str());
    ASSERT_EQ(Hor(lb)[0], 1);
    kxl::Set(nullptr, nullptr, lb, KXL_INSTANCE(sb_hor_pos), 5);
    Run(kxl_Script_VyrUI_listbox_set_font, lb, Run(kxl_Script_VyrUI_listbox_get_font, lb));
    EXPECT_EQ(Hor(lb)[3], 0);
    EXPECT_TRUE(Errors().empty()) << Errors().front();
}

// One notch of the wheel or one press of an arrow moves a thumb 8 pixels; the value follows at the step. A thumb
// with no travel (a one-pixel overflow) stands for no scrolling.
TEST_F(Listbox, ElevenItemsScrollByTheWheelAndAOnePixelOverflowStaysAtTheTop) {
    kxl::Value lb = Create(20, 20);
    Fill(lb, 11);
    Frame();
    EXPECT_EQ(Ver(lb), (Ids{1, 30, 194, 8, 30}));
    Hover(100, 100);
    Wheel(1);
    Frame();
    EXPECT_EQ(Ver(lb)[3], 0);
    EXPECT_EQ(Ver(lb)[4], 0);
    Wheel(1);
    Frame();
    EXPECT_EQ(Ver(lb)[3], 0);
    // The wheel over a scroll bar does nothing; with Shift it moves the horizontal thumb.
    Hover(267, 100);
    Wheel(-1);
    Frame();
    EXPECT_EQ(Ver(lb)[3], 0);

    // 234 + 1 pixels of rows: the thumb fills the space between the buttons, and the value stays 0.
    kxl::Value one = Create(300, 20);
    Run(kxl_Script_VyrUI_listbox_set_item_height, one, 47);
    Fill(one, 5);
    Frame();
    EXPECT_EQ(Ver(one), (Ids{1, 1, 202, 0, 0}));
    Hover(350, 100);
    Wheel(-1);
    Frame(2);
    EXPECT_EQ(Ver(one), (Ids{1, 1, 202, 0, 0}));
}

// The list box of a thousand items, scrolled by its thumb, its arrows and the wheel; the track does nothing, an
// arrow held moves once.
TEST_F(Listbox, AThousandItemsScrollByThumbArrowsAndWheel) {
    kxl::Value lb = Create(20, 20);
    Fill(lb, 1000);
    Frame();
    EXPECT_EQ(Ver(lb), (Ids{1, 23766, 8, 194, 23766}));
    Run(kxl_Script_VyrUI_listbox_reset_view, lb);
    Frame();
    EXPECT_EQ(Ver(lb)[4], 0);
    // The wheel: 8 pixels a notch.
    Hover(100, 100);
    Wheel(-1);
    Frame();
    EXPECT_EQ(Ver(lb)[3], 8);
    EXPECT_EQ(Ver(lb)[4], std::nearbyint(8.0 / 194 * 23766));
    // The lower arrow (x 258..275, y 240..257), held for several steps: one move.
    Press(267, 245);
    Frame(5);
    EXPECT_EQ(Capture(), lb.Real());
    EXPECT_EQ(F(lb, KXL_INSTANCE(sb_ver_btn2_ind)), 4);
    Release(267, 245);
    EXPECT_EQ(Ver(lb)[3], 16);
    EXPECT_EQ(F(lb, KXL_INSTANCE(sb_ver_btn2_ind)), 2);
    EXPECT_EQ(Capture(), -1);
    // The upper arrow (y 20..37).
    Click(267, 25);
    EXPECT_EQ(Ver(lb)[3], 8);
    // The thumb (y 46..53) dragged 100 down, then past the end and back.
    Drag(267, 50, 267, 150);
    EXPECT_EQ(Ver(lb)[3], 108);
    EXPECT_EQ(Ver(lb)[4], std::nearbyint(108.0 / 194 * 23766));
    Press(267, 150);
    EXPECT_EQ(F(lb, KXL_INSTANCE(sb_ver_ind)), 6);
    Move(600, 500);
    Frame();
    EXPECT_EQ(Ver(lb)[3], 194);
    Move(100, 140);
    Frame();
    EXPECT_EQ(Ver(lb)[3], 98);
    Release(100, 140);
    EXPECT_EQ(F(lb, KXL_INSTANCE(sb_ver_ind)), 0);
    // A press on the track outside the thumb does nothing.
    Click(267, 200);
    EXPECT_EQ(Ver(lb)[3], 98);
    EXPECT_EQ(Capture(), -1);
    // A window taking the focus stops the drag of a list box outside it.
    Press(267, 140);
    EXPECT_EQ(F(lb, KXL_INSTANCE(sb_ver_move)), 1);
    kxl::Value w = Run(kxl_Script_VyrUI_window_create, 400, 300, 100, 100);
    Run(kxl_Script_VyrUI_window_focus, w);
    EXPECT_EQ((Ids{F(lb, KXL_INSTANCE(sb_ver_move)), F(lb, KXL_INSTANCE(sb_ver_ind))}), (Ids{0, 0}));
    Release(267, 140);
}

// Single and double clicks: the first press on an enabled row selects it and arms the double click; a second press
// on it within the limit runs the double-click callback as its owner, and holding on selects nothing more. A slow
// second click only disarms; a click on another item arms that one.
TEST_F(Listbox, ClicksSelectAndADoubleClickRunsItsCallbackAsItsOwner) {
    kxl::Value lb = Create(20, 20);
    Fill(lb, 1000);
    Run(kxl_Script_VyrUI_listbox_reset_view, lb);
    Run(kxl_Script_VyrUI_listbox_set_on_select, lb, Script_Find("VyrUI_menu_create"));
    kxl::Value owner = Run(kxl_Script_VyrUI_window_create, 400, 400, 100, 100);
    RunAs(owner, kxl_Script_VyrUI_listbox_set_on_dbclick, lb, Script_Find("VyrUI_root_set_on_resize"));
    Frame();
    // Row 2 spans y 68..91.
    Click(100, 80);
    EXPECT_EQ(Selected(lb), 2);
    EXPECT_EQ(Count("obj_VyrUI_menu"), 1);
    EXPECT_EQ(F(lb, KXL_INSTANCE(db_item)), 2);
    kxl::Global(KXL_GLOBAL(VYRUI_ROOT_ON_RESIZE_OBJ)) = -1;
    Press(100, 80);
    EXPECT_EQ(ResizeOwner(), owner.Real());
    EXPECT_EQ(F(lb, KXL_INSTANCE(can_select)), 0);
    Move(100, 110); // row 3, still held: nothing selected
    Frame();
    EXPECT_EQ(Selected(lb), 2);
    Release(100, 110);
    EXPECT_EQ(F(lb, KXL_INSTANCE(can_select)), 1);
    EXPECT_EQ(Count("obj_VyrUI_menu"), 1);

    // Too slow: the second click disarms; the third arms again.
    Run(kxl_Script_VyrUI_listbox_set_max_dbclick_time, lb, 100);
    kxl::Global(KXL_GLOBAL(VYRUI_ROOT_ON_RESIZE_OBJ)) = -1;
    Click(100, 80);
    Pause();
    Click(100, 80);
    EXPECT_EQ(ResizeOwner(), -1);
    EXPECT_EQ(F(lb, KXL_INSTANCE(db_time)), -1);
    Click(100, 80);
    EXPECT_EQ(F(lb, KXL_INSTANCE(db_item)), 2);
    // Another item in between: no double click, that item is armed.
    Click(100, 104);
    EXPECT_EQ(F(lb, KXL_INSTANCE(db_item)), 3);
    EXPECT_EQ(ResizeOwner(), -1);
    EXPECT_EQ(Selected(lb), 3);
    // A press in the margin or on a disabled row takes the capture but selects nothing; moving onto an enabled row
    // with the button held selects it.
    Run(kxl_Script_VyrUI_listbox_item_set_enabled, lb, 0, 0);
    Press(100, 30);
    EXPECT_EQ(Capture(), lb.Real());
    EXPECT_EQ(Selected(lb), 3);
    Move(100, 50);
    Frame();
    EXPECT_EQ(Selected(lb), 1);
    Release(100, 50);
    EXPECT_EQ(Capture(), -1);
    // Hiding the list box during a selection ends it and gives the capture back.
    Press(100, 80);
    Run(kxl_Script_VyrUI_listbox_set_visible, lb, 0);
    Frame();
    EXPECT_EQ((Ids{Capture(), F(lb, KXL_INSTANCE(item_selecting))}), (Ids{-1, 0}));
    Release(100, 80);
}

// The drawing, in one picture: items with an icon, a selected and a disabled one, a scrolled list with its thumbs,
// a disabled list box, a list box grown after its first draw (all its rows show), one overflowing by one pixel and
// one whose item area has no size.
TEST_F(Listbox, ListBoxesInEachLook) {
    kxl::Value a = Create(10, 10, 150, 140);
    Fill(a, 4);
    Run(kxl_Script_VyrUI_listbox_item_set_icon, a, 1, KXL_SPRITE(spr_icon_save), 0);
    Run(kxl_Script_VyrUI_listbox_item_set_enabled, a, 3, 0);
    Run(kxl_Script_VyrUI_listbox_set_selected_item, a, 1);

    kxl::Value b = Create(170, 10, 150, 140);
    Fill(b, 12);
    Run(kxl_Script_VyrUI_listbox_item_set_name, b, 5, "A name much too wide for the box");
    Run(kxl_Script_VyrUI_listbox_set_selected_item, b, 7);

    kxl::Value off = Create(330, 10, 150, 140);
    Fill(off, 12);
    Run(kxl_Script_VyrUI_listbox_set_selected_item, off, 2);
    Run(kxl_Script_VyrUI_listbox_set_enabled, off, 0);

    kxl::Value grown = Create(10, 160, 120, 60);
    Fill(grown, 5);
    kxl::Value one = Create(170, 160, 150, 161); // 4 rows of 35 over a visible 139: a thumb with no travel
    Run(kxl_Script_VyrUI_listbox_set_item_height, one, 35);
    Fill(one, 4);
    kxl::Value none = Create(330, 160, 100, 60);
    Fill(none, 2);
    Run(kxl_Script_VyrUI_listbox_set_item_cutoff, none, 40);
    Frame();
    Run(kxl_Script_VyrUI_listbox_set_height, grown, 150);
    Run(kxl_Script_VyrUI_listbox_set_item_cutoff, b, 2); // view to the top
    Frame();
    // Scroll the second one by its thumb a little and hover the first's vertical arrow.
    Drag(170 + 150 - 9, 10 + 18 + 2, 170 + 150 - 9, 10 + 18 + 30);
    Hover(311, 120); // the second one's lower arrow
    EXPECT_EQ(F(b, KXL_INSTANCE(sb_ver_btn2_ind)), 2);
    EXPECT_EQ(Ver(one), (Ids{1, 1, 107, 0, 0}));
    ExpectScreen("listbox_looks", 0, 0, 490, 330);
}

// Under Xvfb: xdotool turns the wheel over a list box and double-clicks an item.
TEST(ListboxOnDisplay, XdotoolScrollsAndDoubleClicks) {
    if (!OnPath("Xvfb") || !OnPath("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed";
    VirtualDisplay display;
    if (!display.Start()) GTEST_SKIP() << "no virtual display could be started";
    std::string out;
    int code = RunDisplayChild("Listbox.ScrolledOnTheDisplay",
                               {"DISPLAY=" + display.name, "SDL_VIDEODRIVER=x11", "TESSARA_ON_DISPLAY=1", "ASAN_OPTIONS=detect_leaks=0"},
                               &out);
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

// The child half: a list box of a thousand items in the room on the display named by DISPLAY.
TEST_F(Listbox, ScrolledOnTheDisplay) {
    if (!std::getenv("TESSARA_ON_DISPLAY")) GTEST_SKIP() << "run by ListboxOnDisplay on a virtual display";
    kxl::Value lb = Create(20, 20);
    Fill(lb, 1000);
    Run(kxl_Script_VyrUI_listbox_reset_view, lb);
    kxl::Value owner = Run(kxl_Script_VyrUI_window_create, 400, 400, 100, 100);
    RunAs(owner, kxl_Script_VyrUI_listbox_set_on_dbclick, lb, Script_Find("VyrUI_root_set_on_resize"));
    Frame(10);
    std::string id = WaitForWindowOf(getpid(), 60, [&] { Frame(); });
    ASSERT_FALSE(id.empty()) << "the program's window was not mapped and focused";
    ASSERT_TRUE(PointTo(id, 100, 100));
    Frame(2);
    // Three notches down (button 5), each taken before the next so that none is merged with the next.
    auto notch = [&](const char* button, double expected) {
        XdotoolOnce({"click", button});
        EXPECT_TRUE(FrameUntil([&] { return Ver(lb)[3] == expected; })) << button;
        EXPECT_EQ(Ver(lb)[3], expected) << button;
        Frame(2);
    };
    notch("5", 8);
    notch("5", 16);
    notch("5", 24);
    notch("4", 16);
    double value = Ver(lb)[4];
    EXPECT_EQ(value, std::nearbyint(16.0 / 194 * 23766));
    // Double-click the row under y 100: its index is (value + 100 - 20) / 24.
    kxl::Global(KXL_GLOBAL(VYRUI_ROOT_ON_RESIZE_OBJ)) = -1;
    Run(kxl_Script_VyrUI_listbox_set_max_dbclick_time, lb, 2000);
    ASSERT_TRUE(Button("mousedown"));
    ASSERT_TRUE(Button("mouseup"));
    Frame(2);
    XdotoolOnce({"click", "1"});
    FrameUntil([&] { return ResizeOwner() >= 0; });
    EXPECT_EQ(ResizeOwner(), owner.Real());
    EXPECT_EQ(Selected(lb), std::floor((value + 100 - 20) / 24));
}

// When a window takes the focus, list boxes held elsewhere stop their thumb drags (the drag flags and the thumb
// looks only: held arrows and the scroll values stay); a list box the focused window holds itself keeps its drag.
TEST_F(Listbox, AnotherWindowsFocusStopsTheThumbDragsOfListBoxesOutsideIt) {
    kxl::Value window = Run(kxl_Script_VyrUI_window_create, 300, 100, 300, 300);
    kxl::Value inside = Create(0, 0, 200, 200, window.Real()), outside = Create(10, 10, 200, 200);
    const int32_t drag[] = {KXL_INSTANCE(sb_ver_move), KXL_INSTANCE(sb_ver_ind), KXL_INSTANCE(sb_hor_move), KXL_INSTANCE(sb_hor_ind),
                            KXL_INSTANCE(sb_ver_btn1_selected), KXL_INSTANCE(sb_ver_value)};
    const double dragging[] = {1, 6, 1, 6, 1, 30};
    auto state = [&](const kxl::Value& lb) {
        Ids s;
        for (int32_t slot : drag) s.push_back(F(lb, slot));
        return s;
    };
    for (const kxl::Value& lb : {inside, outside})
        for (size_t k = 0; k < std::size(drag); ++k) kxl::Set(nullptr, nullptr, lb, drag[k], dragging[k]);
    Run(kxl_Script_VyrUI_window_focus, window);
    EXPECT_EQ(state(inside), (Ids{1, 6, 1, 6, 1, 30}));
    EXPECT_EQ(state(outside), (Ids{0, 0, 0, 0, 1, 30}));
}

// The parts of the bars under the mouse: the default list box's sizes; an arrow at its end shows held and takes
// the capture but moves nothing; a disabled bar's parts do nothing; a thumb released on itself stays hovered;
// Shift turns the wheel horizontal; another window's focus clears the hover and keeps presses away; another
// widget's capture leaves the looks as they are; disabling the list box during a drag ends it.
TEST_F(Listbox, BarPartsUnderTheMouseAndWhatKeepsThemAway) {
    kxl::Value lb = Create(20, 20);
    Frame();
    EXPECT_EQ((Ids{F(lb, KXL_INSTANCE(sb_ver_length)), F(lb, KXL_INSTANCE(sb_hor_length)),
                   F(lb, KXL_INSTANCE(sb_ver_bar_length_min)), F(lb, KXL_INSTANCE(sb_hor_bar_length_min))}),
              (Ids{238, 256, 8, 8}));
    // No items: the vertical bar cannot scroll, and a press on its lower arrow does nothing.
    Press(267, 245);
    EXPECT_EQ((Ids{Capture(), F(lb, KXL_INSTANCE(sb_ver_btn2_ind)), F(lb, KXL_INSTANCE(sb_ver_btn2_selected))}), (Ids{-1, 0, 0}));
    Release(267, 245);

    // Row 9 spans y 236..259 and is hit only above 256, where the item area ends.
    Fill(lb, 100);
    Run(kxl_Script_VyrUI_listbox_reset_view, lb);
    Frame();
    Click(100, 255);
    EXPECT_EQ(Selected(lb), 9);
    Run(kxl_Script_VyrUI_listbox_set_selected_item, lb, -1);
    Click(100, 256);
    EXPECT_EQ(Selected(lb), -1);

    // The upper arrow at position 0: held look and the capture, no move, however long it is held.
    Press(267, 25);
    Frame(3);
    EXPECT_EQ((Ids{Capture(), F(lb, KXL_INSTANCE(sb_ver_btn1_ind)), F(lb, KXL_INSTANCE(sb_ver_pos))}), (Ids{lb.Real(), 4, 0}));
    Release(267, 25);
    EXPECT_EQ((Ids{Capture(), F(lb, KXL_INSTANCE(sb_ver_btn1_ind))}), (Ids{-1, 2}));

    // The thumb (y 38..45) dragged 20 down and released on itself: hovered, not dragged.
    Drag(267, 40, 267, 60);
    EXPECT_EQ((Ids{F(lb, KXL_INSTANCE(sb_ver_pos)), F(lb, KXL_INSTANCE(sb_ver_ind)), F(lb, KXL_INSTANCE(sb_ver_move))}),
              (Ids{20, 3, 0}));

    // Shift and the wheel over the item area: the horizontal thumb, when a row is wider than the area.
    Run(kxl_Script_VyrUI_listbox_add_item, lb, std::string(80, 'W').c_str());
    Frame();
    ASSERT_GT(F(lb, KXL_INSTANCE(sb_hor_value_max)), 0);
    double verPos = F(lb, KXL_INSTANCE(sb_ver_pos));
    Hover(100, 100);
    Key(16, true);
    Wheel(-1);
    Frame();
    Key(16, false);
    Frame();
    EXPECT_EQ((Ids{F(lb, KXL_INSTANCE(sb_hor_pos)), F(lb, KXL_INSTANCE(sb_ver_pos))}), (Ids{8, verPos}));

    // Hovered thumb, then another window takes the exclusive focus: the looks clear and a press is ignored.
    Hover(267, 38 + F(lb, KXL_INSTANCE(sb_ver_pos)) + 2);
    EXPECT_EQ(F(lb, KXL_INSTANCE(sb_ver_ind)), 3);
    kxl::Value w = Run(kxl_Script_VyrUI_window_create, 400, 300, 100, 100);
    Run(kxl_Script_VyrUI_window_focus, w);
    Frame();
    EXPECT_EQ(F(lb, KXL_INSTANCE(sb_ver_ind)), 0);
    Press(100, 100);
    EXPECT_EQ((Ids{Capture(), F(lb, KXL_INSTANCE(item_selecting))}), (Ids{-1, 0}));
    Release(100, 100);
    Run(kxl_Script_VyrUI_window_destroy, w);
    Frame();

    // Another widget holds the capture while the mouse is over the hovered thumb's look and moves off it: the
    // look stays.
    Hover(267, 38 + F(lb, KXL_INSTANCE(sb_ver_pos)) + 2);
    EXPECT_EQ(F(lb, KXL_INSTANCE(sb_ver_ind)), 3);
    kxl::Value holder = Create(600, 20, 64, 64);
    kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)) = holder;
    Hover(100, 100);
    EXPECT_EQ((Ids{Capture(), F(lb, KXL_INSTANCE(sb_ver_ind))}), (Ids{holder.Real(), 3}));
    kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)) = -1;

    // Disabled during a drag: the drag ends, the capture goes back, the looks and the bars' enabled flags clear.
    Press(267, 38 + F(lb, KXL_INSTANCE(sb_ver_pos)) + 2);
    EXPECT_EQ(F(lb, KXL_INSTANCE(sb_ver_move)), 1);
    kxl::Set(nullptr, nullptr, lb, KXL_INSTANCE(enabled), 0);
    Frame();
    EXPECT_EQ((Ids{Capture(), F(lb, KXL_INSTANCE(sb_ver_move)), F(lb, KXL_INSTANCE(sb_ver_ind)), F(lb, KXL_INSTANCE(sb_ver_enabled)),
                   F(lb, KXL_INSTANCE(sb_hor_enabled)), F(lb, KXL_INSTANCE(draw))}),
              (Ids{-1, 0, 0, 0, 0, 0}));
    Release(267, 100);
}

// A list box inside a frame: the thumb follows the mouse's travel also when the mouse leaves the frame, shows the
// dragged look there, and a release outside leaves the normal look.
TEST_F(Listbox, AThumbDraggedOutOfItsFrameFollowsTheMouse) {
    kxl::Value fr = Run(kxl_Script_VyrUI_frame_create, -1, 300, 20, 300, 300);
    kxl::Value lb = Create(10, 10, 256, 256, fr.Real());
    Fill(lb, 100);
    Run(kxl_Script_VyrUI_listbox_reset_view, lb);
    Frame();
    // The thumb: x 548..565, y 48..55.
    Hover(556, 50);
    EXPECT_EQ(F(lb, KXL_INSTANCE(sb_ver_ind)), 3);
    Button(true, 556, 50);
    Frame();
    Move(100, 150);
    Frame();
    EXPECT_EQ((Ids{F(lb, KXL_INSTANCE(sb_ver_pos)), F(lb, KXL_INSTANCE(sb_ver_ind)), Capture()}), (Ids{100, 6, lb.Real()}));
    Release(100, 150);
    EXPECT_EQ((Ids{F(lb, KXL_INSTANCE(sb_ver_pos)), F(lb, KXL_INSTANCE(sb_ver_ind)), F(lb, KXL_INSTANCE(sb_ver_move)), Capture()}),
              (Ids{100, 0, 0, -1}));
    EXPECT_EQ(F(lb, KXL_INSTANCE(sb_ver_value)), std::nearbyint(100.0 / 194 * F(lb, KXL_INSTANCE(sb_ver_value_max))));
}
