// Tree views in the editor's room: creation and its container, nodes and their entries, the properties with their
// bounds, the content size and the scroll ranges; then, through window messages, a three-level tree of a few
// hundred nodes: opening and closing, selecting, the double click, the context menu, the wheel and the thumb drag,
// callbacks (one deleting its own node), resizing, a view too small for its node area, and the drawing.
#include "EditorRoom.h"
#include "Code/VM_Call.h"
#include "Object/Object_Class.h"
#include "Code/Code_Script.h"
#include "Sprite/Sprite_Main.h"
#include <cmath>
#include <functional>

using Ids = std::vector<double>;

namespace {
// Two scripts of the game stand in for an application's callbacks: while a test runs, calling them by index
// records the call (self and other) and runs the test's action instead.
struct Hook {
    int index = -1;
    std::vector<std::pair<double, double>> calls;
    std::function<void()> action;
};
Hook g_hooks[2];

// The game's own resolution of a script index to its compiled function.
TScriptFunction Compiled(int index) {
    CScript* s = Script_Get(index);
    if (!s || !s->m_pFunction || !s->m_pFunction->f) return nullptr;
    return reinterpret_cast<TScriptFunction>(s->m_pFunction->f);
}

template <int K> QNValue* HookScript(CInstance* self, CInstance* other, QNValue* result, int, QNValue**) {
    g_hooks[K].calls.push_back({self ? (double)self->id : -1, other ? (double)other->id : -1});
    if (g_hooks[K].action) g_hooks[K].action();
    return result;
}

TScriptFunction Resolve(int index) {
    if (index == g_hooks[0].index) return HookScript<0>;
    if (index == g_hooks[1].index) return HookScript<1>;
    return Compiled(index);
}
} // namespace

class Treeview : public EditorRoom {
protected:
    void SetUp() override {
        EditorRoom::SetUp();
        g_hooks[0] = Hook{Script_Find("callback_donate"), {}, {}};
        g_hooks[1] = Hook{Script_Find("callback_grid_toggle"), {}, {}};
        VM_SetScriptResolver(Resolve);
    }
    void TearDown() override {
        VM_SetScriptResolver(Compiled);
        g_hooks[0] = Hook{};
        g_hooks[1] = Hook{};
        EditorRoom::TearDown();
    }
    double OnSelect() const { return g_hooks[0].index; }
    double OnDbclick() const { return g_hooks[1].index; }

    // A script run as the given instance.
    template <typename... A> kxl::Value RunAs(const kxl::Value& instance, TScriptFunction script, const A&... args) {
        CInstance* inst = Instance_Find((int)instance.Real());
        return kxl::Script(inst, inst, script, args...);
    }
    double Capture() { return Number(kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR))); }
    double F(const kxl::Value& t, int32_t slot) { return Number(Field(t, slot)); }
    kxl::Value Entry(const kxl::Value& node, const char* key) { return Call("ds_map_find_value", {node, kxl::Value(key)}); }
    bool MapLive(const kxl::Value& id) { return Call("ds_exists", {id, kxl::Value(1)}).Real() > 0.5; }
    bool ListLive(const kxl::Value& id) { return Call("ds_exists", {id, kxl::Value(2)}).Real() > 0.5; }
    kxl::Value Add(const kxl::Value& t, const char* name) { return Run(kxl_Script_VyrUI_treeview_add_node, t, name); }
    kxl::Value Add(const kxl::Value& t, const char* name, const kxl::Value& parent) {
        return Run(kxl_Script_VyrUI_treeview_add_node, t, name, parent);
    }
    double StringWidth(const char* s) {
        Call("draw_set_font", {kxl::Value(0)});
        return Call("string_width", {kxl::Value(s)}).Real();
    }
    // Vertical bar: enabled, range, thumb, position, value.
    Ids Vertical(const kxl::Value& t) {
        return {F(t, KXL_INSTANCE(sb_ver_enabled)), F(t, KXL_INSTANCE(sb_ver_value_max)), F(t, KXL_INSTANCE(sb_ver_bar_length)),
                F(t, KXL_INSTANCE(sb_ver_pos)), F(t, KXL_INSTANCE(sb_ver_value))};
    }
    Ids Horizontal(const kxl::Value& t) {
        return {F(t, KXL_INSTANCE(sb_hor_enabled)), F(t, KXL_INSTANCE(sb_hor_value_max)), F(t, KXL_INSTANCE(sb_hor_bar_length)),
                F(t, KXL_INSTANCE(sb_hor_pos)), F(t, KXL_INSTANCE(sb_hor_value))};
    }
    static void Press(int button, bool down, int x, int y) {
        pwin::Message m;
        m.type = down ? pwin::MSG_BUTTONDOWN : pwin::MSG_BUTTONUP;
        m.button = button;
        m.x = x;
        m.y = y;
        Send(m);
    }
    void RightClick(int x, int y) {
        Move(x, y);
        Frame();
        Press(2, true, x, y);
        Frame();
        Press(2, false, x, y);
        Frame();
    }
    void Wheel(int notches) {
        pwin::Message m;
        m.type = pwin::MSG_WHEEL;
        m.delta = notches > 0 ? 120 : -120;
        for (int k = 0; k < std::abs(notches); ++k) {
            Send(m);
            Frame();
        }
    }
};

TEST_F(Treeview, CreationPlacesItInItsContainerAndDestructionFreesEverything) {
    kxl::Value t = Run(kxl_Script_VyrUI_treeview_create, -1, 10, 20, 256, 256);
    EXPECT_EQ((Ids{F(t, KXL_INSTANCE(frame)), F(t, KXL_INSTANCE(dx)), F(t, KXL_INSTANCE(dy)), F(t, KXL_INSTANCE(sb_ver_length)),
                   F(t, KXL_INSTANCE(sb_hor_length)), F(t, KXL_INSTANCE(sb_ver_bar_length_min)), F(t, KXL_INSTANCE(sb_hor_bar_length_min)),
                   F(t, KXL_INSTANCE(sb_ver_enabled)), F(t, KXL_INSTANCE(sb_hor_enabled))}),
              (Ids{-1, 10, 20, 238, 256, 8, 8, 0, 0}));
    EXPECT_EQ(List(kxl::Global(KXL_GLOBAL(VYRUI_BACK_COMPONENT_LIST))), (Ids{t.Real()}));
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_BACK_SURFACE_UPDATE))), 1);
    // The size is taken as given; the setters bound it.
    kxl::Value narrow = Run(kxl_Script_VyrUI_treeview_create, -1, 0, 0, 5, 5);
    EXPECT_EQ(F(narrow, KXL_INSTANCE(width)), 5);
    // A container that is no window or frame is refused: nothing is made.
    double before = Call("instance_number", {kxl::Value(Object_Find("obj_VyrUI_treeview"))}).Real();
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_treeview_create, narrow, 0, 0, 100, 100)), -1);
    EXPECT_EQ(Call("instance_number", {kxl::Value(Object_Find("obj_VyrUI_treeview"))}).Real(), before);

    // In a window, after the widgets of equal depth and before those of lower depth.
    kxl::Value w = Run(kxl_Script_VyrUI_window_create, 100, 100, 300, 300);
    kxl::Value b1 = Run(kxl_Script_VyrUI_button_create, w, 0, 0, 10, 10);
    kxl::Value b2 = Run(kxl_Script_VyrUI_button_create, w, 0, 0, 10, 10);
    Run(kxl_Script_VyrUI_button_set_depth, b2, -1);
    kxl::Value inWindow = Run(kxl_Script_VyrUI_treeview_create, w, 5, 5, 120, 120);
    EXPECT_EQ(List(Field(w, KXL_INSTANCE(component_list))), (Ids{b1.Real(), inWindow.Real(), b2.Real()}));

    // Destroying a tree view with nodes, drawn once, leaves no map, list or surface and no claim behind.
    kxl::Value a = Add(inWindow, "A"), b = Add(inWindow, "B", a), c = Add(inWindow, "C");
    Add(inWindow, "B1", b);
    Frame();
    kxl::Value surf = Field(inWindow, KXL_INSTANCE(tree_surf));
    kxl::Value items = Field(inWindow, KXL_INSTANCE(item_list));
    kxl::Value bChildren = Entry(b, "nodes"), cData = Entry(c, "data");
    EXPECT_TRUE(Call("surface_exists", {surf}).Real() > 0.5);
    kxl::Global(KXL_GLOBAL(VYRUI_TREEVIEW_MOUSE_OVER)) = inWindow;
    kxl::Set(nullptr, nullptr, w, KXL_INSTANCE(surf_update), 0);
    Run(kxl_Script_VyrUI_treeview_destroy, inWindow);
    EXPECT_EQ(List(Field(w, KXL_INSTANCE(component_list))), (Ids{b1.Real(), b2.Real()}));
    EXPECT_EQ(Number(Field(w, KXL_INSTANCE(surf_update))), 1);
    EXPECT_FALSE(MapLive(a) || MapLive(b) || MapLive(c) || MapLive(cData));
    EXPECT_FALSE(ListLive(items) || ListLive(bChildren));
    EXPECT_FALSE(Call("surface_exists", {surf}).Real() > 0.5);
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_TREEVIEW_MOUSE_OVER))), -1);
    // A dead id: setters do nothing, getters give 0.
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_treeview_get_width, inWindow)), 0);
    EXPECT_EQ(Number(Add(inWindow, "X")), 0);
    Run(kxl_Script_VyrUI_treeview_set_width, inWindow, 50);
}

TEST_F(Treeview, NodesCarryTheirEntriesAndDeletingRemovesWholeSubtrees) {
    kxl::Value t = Run(kxl_Script_VyrUI_treeview_create, -1, 0, 0, 256, 256);
    kxl::Value a = Add(t, "A");
    EXPECT_EQ(List(Field(t, KXL_INSTANCE(item_list))), (Ids{a.Real()}));
    EXPECT_STREQ(Run(kxl_Script_VyrUI_treeview_node_get_name, a).Text(), "A");
    EXPECT_EQ((Ids{Number(Entry(a, "open")), Number(Run(kxl_Script_VyrUI_treeview_node_get_icon, a)),
                   Number(Run(kxl_Script_VyrUI_treeview_node_get_icon_subimage, a)), Number(Run(kxl_Script_VyrUI_treeview_node_get_menu, a)),
                   Number(Run(kxl_Script_VyrUI_treeview_node_get_on_select, a)), Number(Run(kxl_Script_VyrUI_treeview_node_get_on_dbclick, a)),
                   Number(Run(kxl_Script_VyrUI_treeview_node_get_parent, a)), Number(Run(kxl_Script_VyrUI_treeview_node_get_children, a))}),
              (Ids{1, -1, 0, -1, -1, -1, -1, -1}));
    kxl::Value b = Add(t, "B", a), e = Add(t, "E", a), b1 = Add(t, "B1", b);
    kxl::Value r = Add(t, "R", kxl::Value(-1)); // an explicit -1 is the root level too
    EXPECT_EQ(List(Field(t, KXL_INSTANCE(item_list))), (Ids{a.Real(), r.Real()}));
    kxl::Value children = Run(kxl_Script_VyrUI_treeview_node_get_children, a);
    EXPECT_EQ((Ids{Number(kxl::Element(children, 0)), Number(kxl::Element(children, 1))}), (Ids{b.Real(), e.Real()}));
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_treeview_node_get_parent, b1)), b.Real());
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_treeview_get_node_count, t)), 5);
    // Entries through the tree view and without it.
    Run(kxl_Script_VyrUI_treeview_node_set_name, t, b, "Bee");
    Run(kxl_Script_VyrUI_treeview_node_set_icon, t, b, 42, 3);
    Run(kxl_Script_VyrUI_treeview_node_attach_menu, b, 7);
    Run(kxl_Script_VyrUI_treeview_node_set_on_select, b, OnSelect());
    Run(kxl_Script_VyrUI_treeview_node_set_on_dbclick, b, OnDbclick());
    EXPECT_STREQ(Run(kxl_Script_VyrUI_treeview_node_get_name, b).Text(), "Bee");
    EXPECT_EQ((Ids{Number(Run(kxl_Script_VyrUI_treeview_node_get_icon, b)), Number(Run(kxl_Script_VyrUI_treeview_node_get_icon_subimage, b)),
                   Number(Run(kxl_Script_VyrUI_treeview_node_get_menu, b)), Number(Entry(b, "on_select")),
                   Number(Entry(b, "on_select_obj")), Number(Entry(b, "on_dbclick_obj"))}),
              (Ids{42, 3, 7, OnSelect(), 100000, 100000}));

    // A node of another tree view is left alone, even a root-level one.
    kxl::Value other = Run(kxl_Script_VyrUI_treeview_create, -1, 300, 0, 100, 100);
    kxl::Value foreign = Add(other, "F");
    Run(kxl_Script_VyrUI_treeview_delete_node, t, foreign);
    Run(kxl_Script_VyrUI_treeview_delete_node, t, Add(other, "G", foreign));
    EXPECT_TRUE(MapLive(foreign));
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_treeview_get_node_count, other)), 2);

    // Deleting a child keeps its siblings; deleting A takes its subtree, and the selection goes whatever it was.
    kxl::Value bData = Entry(b, "data");
    Run(kxl_Script_VyrUI_treeview_set_selected_node, t, r);
    Run(kxl_Script_VyrUI_treeview_delete_node, t, b);
    EXPECT_EQ(List(Entry(a, "nodes")), (Ids{e.Real()}));
    EXPECT_FALSE(MapLive(b1) || MapLive(bData));
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_treeview_get_selected_node, t)), -1);
    Run(kxl_Script_VyrUI_treeview_delete_node, t, a);
    EXPECT_EQ(List(Field(t, KXL_INSTANCE(item_list))), (Ids{r.Real()}));
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_treeview_get_node_count, t)), 1);
}

TEST_F(Treeview, PropertiesKeepTheirBoundsAndTheirContainers) {
    kxl::Value t = Run(kxl_Script_VyrUI_treeview_create, -1, 0, 0, 256, 256);
    struct Case {
        TScriptFunction set, get;
        double argument, stored;
    } cases[] = {
        {kxl_Script_VyrUI_treeview_set_width, kxl_Script_VyrUI_treeview_get_width, 5, 19},
        {kxl_Script_VyrUI_treeview_set_height, kxl_Script_VyrUI_treeview_get_height, 5, 19},
        {kxl_Script_VyrUI_treeview_set_item_height, kxl_Script_VyrUI_treeview_get_item_height, 0, 1},
        {kxl_Script_VyrUI_treeview_set_item_cutoff, kxl_Script_VyrUI_treeview_get_item_cutoff, -3, 0},
        {kxl_Script_VyrUI_treeview_set_item_spacing, kxl_Script_VyrUI_treeview_get_item_spacing, -3, 0},
        {kxl_Script_VyrUI_treeview_set_item_tab, kxl_Script_VyrUI_treeview_get_item_tab, -3, 0},
        {kxl_Script_VyrUI_treeview_set_x, kxl_Script_VyrUI_treeview_get_x, -7, -7},
        {kxl_Script_VyrUI_treeview_set_font, kxl_Script_VyrUI_treeview_get_font, 1, 1},
        {kxl_Script_VyrUI_treeview_set_line_color, kxl_Script_VyrUI_treeview_get_line_color, 255, 255},
        {kxl_Script_VyrUI_treeview_set_max_dbclick_time, kxl_Script_VyrUI_treeview_get_max_dbclick_time, 250, 250},
        {kxl_Script_VyrUI_treeview_set_visible, kxl_Script_VyrUI_treeview_is_visible, 2, 2},
    };
    for (const Case& c : cases) {
        Run(c.set, t, c.argument);
        EXPECT_EQ(Number(Run(c.get, t)), c.stored) << c.argument;
    }
    Run(kxl_Script_VyrUI_treeview_set_width, t, 256);
    Run(kxl_Script_VyrUI_treeview_set_height, t, 256);
    EXPECT_EQ((Ids{Number(Run(kxl_Script_VyrUI_treeview_get_inner_width, t)), Number(Run(kxl_Script_VyrUI_treeview_get_inner_height, t))}),
              (Ids{238, 238}));
    Run(kxl_Script_VyrUI_treeview_set_font_color, t, 1, 2, 3);
    EXPECT_EQ((Ids{Number(Run(kxl_Script_VyrUI_treeview_get_font_color_enabled, t)),
                   Number(Run(kxl_Script_VyrUI_treeview_get_font_color_disabled, t)),
                   Number(Run(kxl_Script_VyrUI_treeview_get_font_color_selected, t))}),
              (Ids{1, 2, 3}));
    Run(kxl_Script_VyrUI_treeview_set_sprites, t, 10, 11, 12, 13, 14, 15, 16);
    Ids sprites;
    for (double which : {0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.9, 7.0, -1.0}) sprites.push_back(Number(Run(kxl_Script_VyrUI_treeview_get_sprite, t, which)));
    EXPECT_EQ(sprites, (Ids{10, 11, 12, 13, 14, 15, 16, 0, 0}));

    // Depth and container: by the depth rule; the same container again changes nothing; a bad one is refused.
    kxl::Value list = kxl::Global(KXL_GLOBAL(VYRUI_BACK_COMPONENT_LIST));
    kxl::Value deep = Run(kxl_Script_VyrUI_button_create, -1, 0, 0, 10, 10);
    Run(kxl_Script_VyrUI_button_set_depth, deep, 5);
    EXPECT_EQ(List(list), (Ids{deep.Real(), t.Real()}));
    Run(kxl_Script_VyrUI_treeview_set_depth, t, 10);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_treeview_get_depth, t)), 10);
    EXPECT_EQ(List(list), (Ids{t.Real(), deep.Real()}));
    kxl::Value w = Run(kxl_Script_VyrUI_window_create, 100, 100, 300, 300);
    Run(kxl_Script_VyrUI_treeview_set_frame, t, w);
    EXPECT_EQ(List(list), (Ids{deep.Real()}));
    EXPECT_EQ(List(Field(w, KXL_INSTANCE(component_list))), (Ids{t.Real()}));
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_treeview_get_frame, t)), w.Real());
    Run(kxl_Script_VyrUI_treeview_set_frame, t, deep);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_treeview_get_frame, t)), w.Real());

    // Hiding or disabling the holder of the capture gives it up; another holder keeps it.
    kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)) = deep;
    Run(kxl_Script_VyrUI_treeview_set_enabled, t, 0);
    EXPECT_EQ(Capture(), deep.Real());
    kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)) = t;
    Run(kxl_Script_VyrUI_treeview_set_visible, t, 0);
    EXPECT_EQ(Capture(), -1);
}

// The shown rows give the content size: 3 x spacing - cutoff - 2 x round(height / 2) + rows x height, 8 + 20 x rows
// with the defaults; the right edge of the widest row; a bar is enabled only past the visible area (236 x 236).
TEST_F(Treeview, ContentSizeFollowsTheShownRowsAndGivesTheRanges) {
    kxl::Value t = Run(kxl_Script_VyrUI_treeview_create, -1, 0, 0, 256, 256);
    Run(kxl_Script_VyrUI_treeview_set_height, t, 256);
    EXPECT_EQ(F(t, KXL_INSTANCE(item_y)), 8);
    EXPECT_EQ(F(t, KXL_INSTANCE(item_x)), 8);
    kxl::Value a = Add(t, "A");
    EXPECT_EQ(F(t, KXL_INSTANCE(item_x)), 8 + StringWidth("A") + 10);
    kxl::Value b = Add(t, "B", a);
    EXPECT_EQ(F(t, KXL_INSTANCE(item_x)), std::max(8 + 9 + 6 + StringWidth("A") + 10, 28 + StringWidth("B") + 10));
    for (int k = 0; k < 9; ++k) Add(t, "x", b);
    // 11 rows: 228 fits; the 12th gives 248, a range of 12 and a thumb of 202 - round(12 / (238 / 65)).
    EXPECT_EQ(F(t, KXL_INSTANCE(item_y)), 228);
    EXPECT_EQ(Vertical(t), (Ids{0, 0, 0, 0, 0}));
    kxl::Value last = Add(t, "y", b);
    EXPECT_EQ(Vertical(t), (Ids{1, 12, 199, 0, 0}));
    // A closed node's subtree is not measured, whatever it holds.
    Call("ds_map_set", {a, kxl::Value("open"), kxl::Value(0)});
    RunAs(t, kxl_Script___VyrUI_treeview_calculate_size);
    EXPECT_EQ(F(t, KXL_INSTANCE(item_y)), 28);
    EXPECT_EQ(Vertical(t), (Ids{0, 0, 199, 0, 0}));
    Call("ds_map_set", {a, kxl::Value("open"), kxl::Value(1)});
    // A long name widens the content: the horizontal range and its thumb; a narrower content pulls the offset back.
    kxl::Value wide = Add(t, "A very long node name that does not fit into the tree view at all", last);
    double right = 8 + 3 * 20 + StringWidth("A very long node name that does not fit into the tree view at all") + 10;
    EXPECT_EQ(F(t, KXL_INSTANCE(item_x)), right);
    EXPECT_EQ(Horizontal(t)[0], 1);
    EXPECT_EQ(Horizontal(t)[1], right - 236);
    kxl::Set(nullptr, nullptr, t, KXL_INSTANCE(sb_hor_value), 1000);
    Run(kxl_Script_VyrUI_treeview_node_set_name, t, wide, "A very long node name that does not fit");
    EXPECT_EQ(F(t, KXL_INSTANCE(sb_hor_value)), 1000); // a rename measures nothing
    Run(kxl_Script_VyrUI_treeview_set_width, t, 256);
    double narrower = 8 + 60 + StringWidth("A very long node name that does not fit") + 10 - 236;
    EXPECT_EQ(F(t, KXL_INSTANCE(sb_hor_value)), narrower);
    EXPECT_EQ(F(t, KXL_INSTANCE(sb_hor_pos)), 256 - 36 - F(t, KXL_INSTANCE(sb_hor_bar_length)));
    // Deleting rows below the scrolled offset brings it back into the range.
    kxl::Set(nullptr, nullptr, t, KXL_INSTANCE(sb_ver_value), 12);
    Run(kxl_Script_VyrUI_treeview_delete_node, t, wide);
    Run(kxl_Script_VyrUI_treeview_delete_node, t, last);
    EXPECT_EQ(Vertical(t), (Ids{0, 0, 199, 0, 0}));
}

// A tree built node by node to a depth of 6,000 (a chain, each node the child of the one before), beside a closed
// branch that grows too: after every addition the content size and the bars are what a measure of the whole tree
// gives, and they stay so across renames and icons that widen or narrow the widest row. Each addition measures
// only what it adds, so the whole build takes time in proportion to the nodes (measuring the whole tree after
// every addition takes minutes for this one).
// Odd row heights and the bar's threshold: rows of 21 give 3 x 10 - 2 - 20 + 21 x N (round(10.5) is 10), rows of
// 23 subtract 24 (round(11.5) is 12); fourteen rows of 16 give exactly the visible 236, which leaves the bar off (the
// test is strictly greater), and seventeen rows of 13 give 237, a range of 1. A drawing leaves `item_y` at the
// first row's top plus one row height for every row it drew.
TEST_F(Treeview, OddRowHeightsAndTheBarsThreshold) {
    const struct {
        double height;
        int rows;
        double content;
        Ids vertical; // enabled and range
    } cases[] = {{21, 3, 8 + 21 * 3, {0, 0}}, {23, 3, 30 - 2 - 24 + 23 * 3, {0, 0}}, {16, 14, 236, {0, 0}}, {13, 17, 237, {1, 1}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << " rows of " << c.height);
        kxl::Value t = Run(kxl_Script_VyrUI_treeview_create, -1, 0, 0, 256, 256);
        Run(kxl_Script_VyrUI_treeview_set_item_height, t, c.height);
        for (int k = 0; k < c.rows; ++k) Add(t, "row");
        EXPECT_EQ(F(t, KXL_INSTANCE(item_y)), c.content);
        EXPECT_EQ((Ids{Vertical(t)[0], Vertical(t)[1]}), c.vertical);
        // The drawing walks the same rows: from the first row's top, 10 - 2 - round(height / 2) + 5, one row each,
        // the rows below the view included.
        Frame();
        EXPECT_EQ(F(t, KXL_INSTANCE(item_y)), 8 - std::nearbyint(c.height / 2) + 5 + c.rows * c.height);
        Run(kxl_Script_VyrUI_treeview_destroy, t);
    }
    EXPECT_TRUE(Errors().empty()) << Errors().front();
}

TEST_F(Treeview, ATreeBuiltNodeByNodeIsMeasuredAsAWholeTreeWouldBe) {
    kxl::Value t = Run(kxl_Script_VyrUI_treeview_create, -1, 0, 0, 256, 256);
    auto fields = [&] {
        Ids f = {F(t, KXL_INSTANCE(item_x)), F(t, KXL_INSTANCE(item_y))};
        for (double v : Vertical(t)) f.push_back(v);
        for (double v : Horizontal(t)) f.push_back(v);
        return f;
    };
    auto asWhole = [&](int at) {
        Ids grown = fields();
        RunAs(t, kxl_Script___VyrUI_treeview_calculate_size);
        EXPECT_EQ(grown, fields()) << "after node " << at;
    };
    kxl::Value chain = Add(t, "chain");
    kxl::Value closed = Add(t, "closed");
    Add(t, "inside", closed);
    Call("ds_map_set", {closed, kxl::Value("open"), kxl::Value(0)});
    RunAs(t, kxl_Script___VyrUI_treeview_calculate_size);
    kxl::Value hidden = closed, deepest = chain;
    for (int k = 1; k <= 6000; ++k) {
        deepest = Add(t, "n", deepest);
        if (k % 150 == 0) hidden = Add(t, "h", hidden);
        if (k % 1500 == 0) asWhole(k);
    }
    EXPECT_EQ(F(t, KXL_INSTANCE(item_y)), 8 + 20 * 6002);
    EXPECT_EQ(F(t, KXL_INSTANCE(item_x)), 8 + 6000 * 20 + StringWidth("n") + 10);
    // The deepest row widened by a name and then by an icon, then narrowed again: the next addition's measure
    // follows each time.
    Run(kxl_Script_VyrUI_treeview_node_set_name, t, deepest, "a much longer name");
    deepest = Add(t, "n", deepest);
    asWhole(6001);
    Run(kxl_Script_VyrUI_treeview_node_set_icon, t, Entry(deepest, "parent"), KXL_SPRITE(spr_VyrUI_treeview_arrows), 0);
    Add(t, "n", chain);
    asWhole(6002);
    Run(kxl_Script_VyrUI_treeview_node_set_icon, t, Entry(deepest, "parent"), -1, 0);
    Run(kxl_Script_VyrUI_treeview_node_set_name, t, Entry(deepest, "parent"), "n");
    Add(t, "n", closed);
    asWhole(6003);
    // A node opened behind the view's back is measured again with its subtree when a node is added to it.
    Call("ds_map_set", {closed, kxl::Value("open"), kxl::Value(1)});
    Add(t, "n", closed);
    asWhole(6004);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_treeview_get_node_count, t)), 3 + 6000 + 40 + 4);
}

// A tree view at (20, 30), 300 x 300, on the root: its node area is (22, 32, 278, 278); row k (all rows open) has
// its top at y 35 + 20k before scrolling. A root node's arrow box is x 30-44, its name starts at x 45; a second-level
// node's arrow is at x 50, its name at 65; a leaf's name starts at x 70.
class TreeviewBig : public Treeview {
protected:
    void SetUp() override {
        Treeview::SetUp();
        t = Run(kxl_Script_VyrUI_treeview_create, -1, 20, 30, 300, 300);
        // Ten roots, five children each, six leaves under every child: 360 nodes.
        for (int r = 0; r < 10; ++r) {
            roots.push_back(Add(t, ("Root " + std::to_string(r)).c_str()));
            for (int c = 0; c < 5; ++c) {
                kxl::Value child = Add(t, ("Child " + std::to_string(c)).c_str(), roots.back());
                if (r == 0) children.push_back(child);
                for (int l = 0; l < 6; ++l) {
                    kxl::Value leaf = Add(t, ("Leaf " + std::to_string(l)).c_str(), child);
                    if (r == 0 && c == 0) leaves.push_back(leaf);
                }
            }
        }
        Frame();
    }
    static int RowY(int row) { return 45 + 20 * row; } // the middle of row k before scrolling
    double Selected() { return F(t, KXL_INSTANCE(item_selected)); }
    double Count() { return Number(Run(kxl_Script_VyrUI_treeview_get_node_count, t)); }

    kxl::Value t;
    std::vector<kxl::Value> roots, children, leaves;
};

TEST_F(TreeviewBig, OpeningClosingSelectingAndTheDoubleClick) {
    EXPECT_EQ(Count(), 360);
    EXPECT_EQ(Vertical(t), (Ids{1, 8 + 360 * 20 - 280, 8, 0, 0}));
    // Hovering a name claims the hand cursor; hovering the arrow marks it.
    Move(60, RowY(0));
    Frame();
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_TREEVIEW_MOUSE_OVER))), t.Real());
    EXPECT_EQ(F(t, KXL_INSTANCE(item_hover)), roots[0].Real());
    Move(37, RowY(0));
    Frame();
    EXPECT_EQ(Number(Entry(roots[0], "ind")), 2);
    EXPECT_EQ(F(t, KXL_INSTANCE(item_hover)), -1);

    // A click on a name selects the node and runs its callback as the instance that set it, the tree view as other.
    for (const kxl::Value& n : {children[0], roots[0]}) {
        Run(kxl_Script_VyrUI_treeview_node_set_on_select, n, OnSelect());
        Run(kxl_Script_VyrUI_treeview_node_set_on_dbclick, n, OnDbclick());
    }
    Click(70, RowY(1));
    EXPECT_EQ(Selected(), children[0].Real());
    ASSERT_EQ(g_hooks[0].calls.size(), 1u);
    EXPECT_EQ(g_hooks[0].calls[0], (std::pair<double, double>{100000, t.Real()}));
    EXPECT_TRUE(g_hooks[1].calls.empty());

    // The arrow closes the root: its 35 rows below go, and it is selected.
    Click(37, RowY(0));
    EXPECT_EQ(Number(Entry(roots[0], "open")), 0);
    EXPECT_EQ(Selected(), roots[0].Real());
    EXPECT_EQ(F(t, KXL_INSTANCE(sb_ver_value_max)), 8 + 325 * 20 - 280);
    EXPECT_EQ(g_hooks[0].calls.size(), 2u);
    // Hidden rows take no clicks: the second row is now the next root.
    Click(60, RowY(1));
    EXPECT_EQ(Selected(), roots[1].Real());

    // Two clicks on a name within the double-click time open the node again and run both callbacks (a limit of a
    // minute: a loaded machine may take more than the default 400 ms for the frames of two clicks).
    Run(kxl_Script_VyrUI_treeview_set_max_dbclick_time, t, 60000);
    g_hooks[0].calls.clear();
    Click(60, RowY(0));
    Click(60, RowY(0));
    EXPECT_EQ(Number(Entry(roots[0], "open")), 1);
    EXPECT_EQ(g_hooks[0].calls.size(), 2u);
    ASSERT_EQ(g_hooks[1].calls.size(), 1u);
    EXPECT_EQ(F(t, KXL_INSTANCE(sb_ver_value_max)), 8 + 360 * 20 - 280);
    // Slower than the limit, the second click only arms a new double click.
    Run(kxl_Script_VyrUI_treeview_set_max_dbclick_time, t, 1);
    Click(60, RowY(0));
    Pause();
    Click(60, RowY(0));
    EXPECT_EQ(Number(Entry(roots[0], "open")), 1);
    EXPECT_EQ(g_hooks[1].calls.size(), 1u);
    EXPECT_EQ(F(t, KXL_INSTANCE(db_clicked)), 1);

    // A press held down acts once: a right press in the same hold is ignored.
    Move(70, RowY(2));
    Frame();
    Button(true, 70, RowY(2));
    Frame();
    EXPECT_EQ(Selected(), leaves[0].Real());
    Press(2, true, 70, RowY(3));
    Move(70, RowY(3));
    Frame();
    EXPECT_EQ(Selected(), leaves[0].Real());
    EXPECT_EQ(F(t, KXL_INSTANCE(item_hover)), leaves[1].Real());
    Press(2, false, 70, RowY(3));
    Button(false, 70, RowY(3));
    Frame();
}

// The double click pairs two presses on one node: a press on A then on B is none, a second one on B is one, and on a
// leaf it toggles the leaf's "open" (which shows nothing) and runs the callback. The arrow box reaches 6 pixels past
// the arrow sprite: a press in that gap opens or closes the node. A callback whose instance is -1 is run by the tree
// view itself.
TEST_F(TreeviewBig, DoubleClicksPairOnOneNodeTheArrowsGapAndACallbackOfNoInstance) {
    // The gap right of the root's arrow.
    const int arrow = (int)Call("sprite_get_width", {Field(t, KXL_INSTANCE(sprite_treeview_arrows))}).Real();
    const int gap = 30 + arrow + 3;
    ASSERT_LT(gap, 45);
    Click(gap, RowY(0));
    EXPECT_EQ(Number(Entry(roots[0], "open")), 0);
    Pause();
    Click(gap, RowY(0));
    EXPECT_EQ(Number(Entry(roots[0], "open")), 1);

    // on_select_obj -1: the tree view runs the script.
    Run(kxl_Script_VyrUI_treeview_node_set_on_select, leaves[2], OnSelect());
    Call("ds_map_replace", {leaves[2], kxl::Value("on_select_obj"), kxl::Value(-1)});
    Click(75, RowY(4));
    ASSERT_EQ(g_hooks[0].calls.size(), 1u);
    EXPECT_EQ(g_hooks[0].calls[0].first, t.Real());

    // A press on one leaf, then two on another: only the last pair is a double click (within a limit of a minute).
    Run(kxl_Script_VyrUI_treeview_set_max_dbclick_time, t, 60000);
    for (const kxl::Value& n : {leaves[0], leaves[1]}) Run(kxl_Script_VyrUI_treeview_node_set_on_dbclick, n, OnDbclick());
    const double open = Number(Entry(leaves[1], "open"));
    Click(75, RowY(2));
    Click(75, RowY(3));
    EXPECT_TRUE(g_hooks[1].calls.empty()) << "two nodes: no double click";
    Click(75, RowY(3));
    ASSERT_EQ(g_hooks[1].calls.size(), 1u);
    EXPECT_EQ(Number(Entry(leaves[1], "open")), 1 - open);
    EXPECT_EQ(Selected(), leaves[1].Real());
    EXPECT_EQ(F(t, KXL_INSTANCE(sb_ver_value_max)), 8 + 360 * 20 - 280) << "the leaf's rows are unchanged";
    EXPECT_TRUE(Errors().empty()) << Errors().front();
}

TEST_F(TreeviewBig, TheContextMenuOpensAtThePointer) {
    kxl::Value menu = Run(kxl_Script_VyrUI_menu_create);
    Run(kxl_Script_VyrUI_menu_add_item, menu, "Rename");
    Run(kxl_Script_VyrUI_treeview_node_attach_menu, leaves[1], menu);
    RightClick(75, RowY(3));
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_MENU_OPEN))), menu.Real());
    EXPECT_EQ(Selected(), leaves[1].Real());
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_TREEVIEW_MOUSE_OVER))), -1);
    // While the menu is open the tree view takes nothing.
    Click(75, RowY(4));
    EXPECT_EQ(Selected(), leaves[1].Real());
    // A right press on a node without a menu selects it and opens nothing.
    Click(500, 500);
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_MENU_OPEN))), -1);
    RightClick(75, RowY(4));
    EXPECT_EQ(Selected(), leaves[2].Real());
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_MENU_OPEN))), -1);
}

// The wheel and the thumb move the content: 8 pixels of thumb per notch, the thumb's travel (282 - 36 - 8 = 238)
// standing for the whole range.
TEST_F(TreeviewBig, TheWheelAndTheThumbScroll) {
    const double range = 8 + 360 * 20 - 280, travel = 238;
    auto value = [&](double pos) { return std::nearbyint(pos / travel * range); };
    Move(150, 150);
    Frame();
    Wheel(-3);
    EXPECT_EQ(Vertical(t), (Ids{1, range, 8, 24, value(24)}));
    Wheel(1);
    EXPECT_EQ(F(t, KXL_INSTANCE(sb_ver_pos)), 16);
    // Over the bar the wheel does nothing.
    Move(310, 200);
    Frame();
    Wheel(-1);
    EXPECT_EQ(F(t, KXL_INSTANCE(sb_ver_pos)), 16);
    // The thumb (y 64-71) follows the pointer while held, wherever the pointer goes, and stops at its travel.
    Move(310, 66);
    Frame();
    EXPECT_EQ(F(t, KXL_INSTANCE(sb_ver_ind)), 3);
    Button(true, 310, 66);
    Frame();
    EXPECT_EQ(Capture(), t.Real());
    Move(310, 166);
    Frame();
    EXPECT_EQ(Vertical(t), (Ids{1, range, 8, 116, value(116)}));
    EXPECT_EQ(F(t, KXL_INSTANCE(sb_ver_ind)), 6);
    Move(600, 900);
    Frame();
    EXPECT_EQ(F(t, KXL_INSTANCE(sb_ver_pos)), travel);
    EXPECT_EQ(F(t, KXL_INSTANCE(sb_ver_value)), range);
    Button(false, 600, 900);
    Frame();
    EXPECT_EQ(Capture(), -1);
    EXPECT_EQ(F(t, KXL_INSTANCE(sb_ver_ind)), 0);
    // The arrows step 8 once per press; at the end nothing moves.
    Click(310, 38);
    EXPECT_EQ(F(t, KXL_INSTANCE(sb_ver_pos)), travel - 8);
    Move(310, 38 + 282 - 18);
    Frame();
    Button(true, 310, 38 + 282 - 18);
    Frame(4);
    EXPECT_EQ(F(t, KXL_INSTANCE(sb_ver_btn2_ind)), 4);
    EXPECT_EQ(F(t, KXL_INSTANCE(sb_ver_pos)), travel);
    Button(false, 310, 38 + 282 - 18);
    Frame();
    EXPECT_EQ(F(t, KXL_INSTANCE(sb_ver_btn2_ind)), 2);
    // Scrolled to the end, the last row (359) sits at the bottom of the node area and takes the clicks.
    Click(70, RowY(359) - (int)range);
    EXPECT_EQ(Selected(), Number(List(Entry(List(Entry(roots[9], "nodes")).back(), "nodes")).back()));
}

// The vertical bar's parts (x 302-319; up arrow y 30-47, down arrow y 294-311, the thumb 8 long after the up
// arrow): hover marks a part, the right edge is outside, a press takes the capture, an arrow steps the thumb 8 once
// per press within 0..travel, the track between does nothing, and nothing reacts while another widget holds the
// capture.
TEST_F(TreeviewBig, TheBarsArrowsThumbAndTrackUnderThePointer) {
    const double travel = 282 - 2 * 18 - 8;
    auto pos = [&] { return F(t, KXL_INSTANCE(sb_ver_pos)); };
    auto setPos = [&](double p) {
        kxl::Set(nullptr, nullptr, t, KXL_INSTANCE(sb_ver_pos), p);
        Frame();
    };
    auto press = [&](int x, int y) {
        Move(x, y);
        Frame();
        Button(true, x, y);
        Frame();
    };
    auto release = [&](int x, int y) {
        Button(false, x, y);
        Frame();
    };
    Move(319, 38);
    Frame();
    EXPECT_EQ(F(t, KXL_INSTANCE(sb_ver_btn1_ind)), 2);
    EXPECT_EQ(F(t, KXL_INSTANCE(sb_ver_ind)), 0);
    EXPECT_EQ(F(t, KXL_INSTANCE(sb_ver_btn2_ind)), 0);
    Move(320, 38);
    Frame();
    EXPECT_EQ(F(t, KXL_INSTANCE(sb_ver_btn1_ind)), 0) << "x 320 lies past the right edge";
    // Up at position 0: the capture and the held flag, no step.
    press(310, 38);
    EXPECT_EQ(Capture(), t.Real());
    EXPECT_EQ(F(t, KXL_INSTANCE(sb_ver_btn1_selected)), 1);
    EXPECT_EQ(pos(), 0);
    release(310, 38);
    EXPECT_EQ(Capture(), -1);
    EXPECT_EQ(F(t, KXL_INSTANCE(sb_ver_btn1_selected)), 0);
    struct Step {
        double from;
        int y;
        double to;
    } steps[] = {{5, 38, 0}, {20, 38, 12}, {travel - 3, 300, travel}, {travel, 300, travel}, {100, 300, 108}};
    for (const Step& s : steps) {
        setPos(s.from);
        press(310, s.y);
        EXPECT_EQ(pos(), s.to) << "from " << s.from << " at y " << s.y;
        Frame(30); // held: no repetition
        EXPECT_EQ(pos(), s.to);
        release(310, s.y);
    }
    // The track between the thumb (y 48-55) and the down arrow.
    setPos(0);
    press(310, 150);
    EXPECT_EQ(Capture(), -1);
    EXPECT_EQ(pos(), 0);
    EXPECT_EQ(F(t, KXL_INSTANCE(sb_ver_move)), 0);
    release(310, 150);
    // The thumb: a press starts the drag where it stands.
    press(310, 50);
    EXPECT_EQ(Capture(), t.Real());
    EXPECT_EQ(F(t, KXL_INSTANCE(sb_ver_move)), 1);
    EXPECT_EQ(F(t, KXL_INSTANCE(sb_ver_pos_prev)), 0);
    EXPECT_EQ(F(t, KXL_INSTANCE(sb_ver_my)), 50);
    release(310, 50);
    // Another widget holds the capture: the arrows show no hover and take no press.
    kxl::Value holder = Run(kxl_Script_VyrUI_treeview_create, -1, 400, 30, 100, 100);
    Move(0, 0);
    Frame();
    auto hold = [&] { kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)) = holder; };
    hold();
    Move(310, 38);
    Frame();
    EXPECT_EQ(F(t, KXL_INSTANCE(sb_ver_btn1_ind)), 0);
    setPos(20);
    hold();
    Button(true, 310, 38);
    Frame();
    EXPECT_EQ(pos(), 20);
    EXPECT_EQ(F(t, KXL_INSTANCE(sb_ver_btn1_selected)), 0);
    Button(false, 310, 38);
    Frame();
}

// Deleting nodes while scrolled to the end keeps the scroll within the new range: the value is the new maximum and
// the thumb stands at the end of its track; once the content fits, the bar goes and its value is 0.
TEST_F(TreeviewBig, DeletingNodesKeepsTheScrollWithinTheNewRange) {
    kxl::Set(nullptr, nullptr, t, KXL_INSTANCE(sb_ver_pos), 238);
    Frame();
    ASSERT_EQ(F(t, KXL_INSTANCE(sb_ver_value)), 8 + 360 * 20 - 280);
    for (int r = 9; r >= 5; --r) Run(kxl_Script_VyrUI_treeview_delete_node, t, roots[(size_t)r]);
    const double range = 8 + 180 * 20 - 280;
    EXPECT_EQ(Vertical(t), (Ids{1, range, 8, 238, range}));
    Frame();
    EXPECT_EQ(Vertical(t), (Ids{1, range, 8, 238, range})) << "the step keeps it there";
    for (int r = 4; r >= 1; --r) Run(kxl_Script_VyrUI_treeview_delete_node, t, roots[(size_t)r]);
    Run(kxl_Script_VyrUI_treeview_delete_node, t, children[4]);
    Run(kxl_Script_VyrUI_treeview_delete_node, t, children[3]);
    Run(kxl_Script_VyrUI_treeview_delete_node, t, children[2]);
    Run(kxl_Script_VyrUI_treeview_delete_node, t, children[1]);
    ASSERT_EQ(Count(), 8);
    EXPECT_EQ(F(t, KXL_INSTANCE(sb_ver_enabled)), 0);
    EXPECT_EQ(F(t, KXL_INSTANCE(sb_ver_value)), 0);
    Frame();
    EXPECT_EQ(F(t, KXL_INSTANCE(sb_ver_value)), 0);
}

// A callback may change the tree under the pass: one that deletes its own node, one that destroys the tree view.
TEST_F(TreeviewBig, ACallbackThatDeletesItsNodeEndsThePass) {
    g_hooks[0].action = [&] { Run(kxl_Script_VyrUI_treeview_delete_node, t, Run(kxl_Script_VyrUI_treeview_get_selected_node, t)); };
    Run(kxl_Script_VyrUI_treeview_node_set_on_select, leaves[1], OnSelect());
    Run(kxl_Script_VyrUI_treeview_node_set_on_select, children[1], OnSelect());
    Click(75, RowY(3));
    EXPECT_EQ(g_hooks[0].calls.size(), 1u);
    EXPECT_FALSE(MapLive(leaves[1]));
    EXPECT_EQ(Count(), 359);
    EXPECT_EQ(List(Entry(children[0], "nodes")).size(), 5u);
    // The rows below moved up one: the pass goes on in the next steps.
    Move(75, RowY(3));
    Frame();
    EXPECT_EQ(F(t, KXL_INSTANCE(item_hover)), leaves[2].Real());
    // Deleting a node with its subtree from its own callback (the second child's row follows the first child's
    // six leaves, one of them gone).
    Click(70, RowY(7));
    EXPECT_FALSE(MapLive(children[1]));
    EXPECT_EQ(Count(), 352);
    // A callback that destroys the tree view ends its step too.
    g_hooks[0].action = [&] { Run(kxl_Script_VyrUI_treeview_destroy, t); };
    Run(kxl_Script_VyrUI_treeview_node_set_on_select, roots[0], OnSelect());
    Click(60, RowY(0));
    EXPECT_EQ(Call("instance_exists", {t}).Real(), 0);
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_TREEVIEW_MOUSE_OVER))), -1);
    Frame(2);
}

// Resizing the view resizes its node area; a view whose node area is smaller than a pixel draws no nodes and the
// game goes on.
TEST_F(TreeviewBig, TheNodeAreaFollowsTheSize) {
    auto surfaceSize = [&](const kxl::Value& tv) {
        kxl::Value s = Field(tv, KXL_INSTANCE(tree_surf));
        return Ids{Call("surface_get_width", {s}).Real(), Call("surface_get_height", {s}).Real()};
    };
    EXPECT_EQ(surfaceSize(t), (Ids{278, 278}));
    Run(kxl_Script_VyrUI_treeview_set_width, t, 200);
    Run(kxl_Script_VyrUI_treeview_set_height, t, 150);
    Frame();
    EXPECT_EQ(surfaceSize(t), (Ids{178, 128}));
    EXPECT_EQ(F(t, KXL_INSTANCE(sb_ver_length)), 132);
    for (double size : {10.0, 21.5, -40.0}) {
        kxl::Value tiny = Run(kxl_Script_VyrUI_treeview_create, -1, 400, 400, size, size);
        Add(tiny, "A");
        Frame(2);
        EXPECT_EQ(F(tiny, KXL_INSTANCE(tree_surf)), -1) << size;
        Move(405, 405);
        Frame();
        Run(kxl_Script_VyrUI_treeview_destroy, tiny);
    }
    EXPECT_EQ(RunningFlag, 1);
}

// Disabling and hiding end a drag; disabling takes the bars away until the view is enabled again.
TEST_F(TreeviewBig, DisablingAndHidingEndTheDrag) {
    Move(310, 50);
    Frame();
    Button(true, 310, 50);
    Frame();
    EXPECT_EQ(F(t, KXL_INSTANCE(sb_ver_move)), 1);
    Run(kxl_Script_VyrUI_treeview_set_enabled, t, 0);
    Frame();
    EXPECT_EQ((Ids{Capture(), F(t, KXL_INSTANCE(sb_ver_move)), F(t, KXL_INSTANCE(sb_ver_enabled)), F(t, KXL_INSTANCE(draw))}),
              (Ids{-1, 0, 0, 0}));
    Button(false, 310, 50);
    Frame();
    Run(kxl_Script_VyrUI_treeview_set_enabled, t, 1);
    EXPECT_EQ(F(t, KXL_INSTANCE(sb_ver_enabled)), 1);
    Move(310, 50);
    Frame();
    Button(true, 310, 50);
    Frame();
    Run(kxl_Script_VyrUI_treeview_set_visible, t, 0);
    Frame();
    EXPECT_EQ((Ids{Capture(), F(t, KXL_INSTANCE(sb_ver_move)), F(t, KXL_INSTANCE(sb_ver_enabled))}), (Ids{-1, 0, 1}));
    Button(false, 310, 50);
    Frame();
}

// Golden images: a small tree with icons and a name too wide for the view, expanded; scrolled down and across;
// with a selected node and another under the pointer; and disabled.
// The wheel in the node area moves a thumb 8 pixels a notch, the vertical one or with Shift the horizontal one,
// also when the content fits and neither bar is shown; in the margin it does nothing.
TEST_F(Treeview, TheWheelMovesAThumbOnlyInTheNodeAreaAndWithShiftAcross) {
    kxl::Value t = Run(kxl_Script_VyrUI_treeview_create, -1, 20, 30, 200, 200);
    for (const char* name : {"One", "Two", "Three"}) Add(t, name);
    auto pos = [&] { return Ids{F(t, KXL_INSTANCE(sb_ver_pos)), F(t, KXL_INSTANCE(sb_hor_pos))}; };
    Move(60, 60);
    Frame();
    ASSERT_EQ((Ids{F(t, KXL_INSTANCE(sb_ver_enabled)), F(t, KXL_INSTANCE(sb_hor_enabled))}), (Ids{0, 0}));
    struct Case {
        const char* name;
        int x, y;
        bool shift;
        int notches; // negative: down
        Ids after;
    } cases[] = {{"down", 60, 60, false, -1, {8, 0}},
                 {"down with Shift", 60, 60, true, -2, {8, 16}},
                 {"up with Shift", 60, 60, true, 1, {8, 8}},
                 {"up", 60, 60, false, 2, {0, 8}},
                 {"in the margin", 21, 31, false, -1, {0, 8}},
                 {"in the margin with Shift", 21, 31, true, 1, {0, 8}}};
    for (const Case& c : cases) {
        Move(c.x, c.y);
        Frame();
        if (c.shift) Key(16, true);
        Wheel(c.notches);
        if (c.shift) Key(16, false);
        Frame();
        EXPECT_EQ(pos(), c.after) << c.name;
    }
    EXPECT_EQ((Ids{F(t, KXL_INSTANCE(sb_ver_value)), F(t, KXL_INSTANCE(sb_hor_value))}), (Ids{0, 0})) << "nothing to scroll";
}

TEST_F(Treeview, TreesInEachLook) {
    kxl::Value t = Run(kxl_Script_VyrUI_treeview_create, -1, 10, 10, 220, 170);
    kxl::Value project = Add(t, "Project");
    Run(kxl_Script_VyrUI_treeview_node_set_icon, t, project, Sprite_Find("spr_icon_new"), 0);
    kxl::Value sprites = Add(t, "Sprites", project), rooms = Add(t, "Rooms", project), scripts = Add(t, "Scripts", project);
    for (const char* name : {"spr_player", "spr_wall", "spr_background_with_a_long_name"}) {
        kxl::Value s = Add(t, name, sprites);
        Run(kxl_Script_VyrUI_treeview_node_set_icon, t, s, Sprite_Find("spr_icon_open"), 0);
    }
    Add(t, "rm_start", rooms);
    Add(t, "scr_move", scripts);
    // Closed behind the view's back, so measured again here.
    Call("ds_map_set", {scripts, kxl::Value("open"), kxl::Value(0)});
    RunAs(t, kxl_Script___VyrUI_treeview_calculate_size);
    kxl::Value notes = Add(t, "Notes");
    Move(600, 500);
    Frame(2);
    ExpectScreen("treeview_expanded", 0, 0, 240, 190);

    // Scrolled: the wheel down twice, Shift and the wheel down once.
    Move(100, 100);
    Frame();
    Wheel(-2);
    Key(16, true);
    Wheel(-1);
    Key(16, false);
    Frame();
    EXPECT_GT(F(t, KXL_INSTANCE(sb_ver_value)), 0);
    EXPECT_GT(F(t, KXL_INSTANCE(sb_hor_value)), 0);
    ExpectScreen("treeview_scrolled", 0, 0, 240, 190);

    // Back to the start with the up and left arrows; "Rooms" selected, the pointer over "rm_start".
    Click(220, 15);
    Click(220, 15);
    Click(15, 170);
    EXPECT_EQ(F(t, KXL_INSTANCE(sb_ver_value)), 0);
    EXPECT_EQ(F(t, KXL_INSTANCE(sb_hor_value)), 0);
    Click(70, 115);
    EXPECT_EQ(F(t, KXL_INSTANCE(item_selected)), rooms.Real());
    Move(90, 135);
    Frame(2);
    ExpectScreen("treeview_selected", 0, 0, 240, 190);

    Run(kxl_Script_VyrUI_treeview_set_enabled, t, 0);
    Frame(2);
    ExpectScreen("treeview_disabled", 0, 0, 240, 190);
    (void)notes;
}

// Opening a node whose block ends below the first view brings the block's bottom to the bottom of the node area;
// closing one brings its row to the top (as far as the range goes).
TEST_F(Treeview, OpeningAndClosingMoveTheViewToTheNode) {
    kxl::Value t = Run(kxl_Script_VyrUI_treeview_create, -1, 20, 30, 300, 300);
    std::vector<kxl::Value> roots;
    for (int r = 0; r < 20; ++r) {
        roots.push_back(Add(t, "Root"));
        for (int c = 0; c < 3; ++c) Add(t, "Child", roots.back());
        Call("ds_map_set", {roots.back(), kxl::Value("open"), kxl::Value(0)});
    }
    Run(kxl_Script_VyrUI_treeview_set_width, t, 300);
    EXPECT_EQ(F(t, KXL_INSTANCE(sb_ver_value_max)), 8 + 20 * 20 - 280);
    // Row 12 (content top 243): its block ends at 323, past the 278 pixels of the node area, so the view moves by
    // 323 - 278 = 45, which the thumb (travel 43 of a range of 188) places at 10, standing for 44.
    Click(37, 45 + 20 * 12);
    EXPECT_EQ(Number(Entry(roots[12], "open")), 1);
    EXPECT_EQ(Vertical(t), (Ids{1, 188, 203, 10, 44}));
    // Closing it again asks for its row at the top: beyond the range, so the thumb goes to its end.
    Click(37, 45 + 20 * 12 - 44);
    EXPECT_EQ(Number(Entry(roots[12], "open")), 0);
    EXPECT_EQ(Vertical(t), (Ids{1, 128, 216, 30, 128}));
    // Closing a node so that every row fits leaves no range: the view stands at 0 (no division by the empty range).
    for (int r = 0; r < 20; ++r)
        if (r < 10 || r > 12) Run(kxl_Script_VyrUI_treeview_delete_node, t, roots[r]);
    Call("ds_map_set", {roots[12], kxl::Value("open"), kxl::Value(1)});
    for (int c = 0; c < 12; ++c) Add(t, "More", roots[12]);
    EXPECT_EQ(F(t, KXL_INSTANCE(sb_ver_value_max)), 8 + 18 * 20 - 280);
    Move(150, 150);
    Frame();
    Wheel(20);
    EXPECT_EQ(F(t, KXL_INSTANCE(sb_ver_value)), 0);
    Click(37, 45 + 20 * 2);
    EXPECT_EQ(Number(Entry(roots[12], "open")), 0);
    Ids v = Vertical(t);
    EXPECT_EQ((Ids{v[0], v[1], v[3], v[4]}), (Ids{0, 0, 0, 0}));
}

// Inside a window: the pointer counts only over the window's inner area while the window is under it; a closed
// window ends a drag and gives the capture back; focusing another window stops a thumb drag.
TEST_F(Treeview, InAWindow) {
    kxl::Value w = Run(kxl_Script_VyrUI_window_create, 100, 100, 300, 300);
    kxl::Value t = Run(kxl_Script_VyrUI_treeview_create, w, 10, 10, 200, 120);
    kxl::Value a = Add(t, "Alpha");
    for (int k = 0; k < 8; ++k) Add(t, "Child", a);
    Frame();
    double ix = Number(Run(kxl_Script_VyrUI_window_get_inner_x1, w)), iy = Number(Run(kxl_Script_VyrUI_window_get_inner_y1, w));
    int x = (int)ix + 10, y = (int)iy + 10;
    // The first row's name: x + 2 + 8 + 15, its middle y + 15.
    Move(x + 30, y + 15);
    Frame();
    EXPECT_EQ(F(t, KXL_INSTANCE(item_hover)), a.Real());
    Click(x + 30, y + 15);
    EXPECT_EQ(F(t, KXL_INSTANCE(item_selected)), a.Real());
    // A thumb drag, then the window closes: the drag ends and the capture is free.
    Move(x + 190, y + 22);
    Frame();
    Button(true, x + 190, y + 22);
    Frame();
    EXPECT_EQ(F(t, KXL_INSTANCE(sb_ver_move)), 1);
    Run(kxl_Script_VyrUI_window_close, w);
    Frame();
    EXPECT_EQ((Ids{Capture(), F(t, KXL_INSTANCE(sb_ver_move)), F(t, KXL_INSTANCE(item_hover)), F(t, KXL_INSTANCE(draw))}),
              (Ids{-1, 0, -1, 0}));
    Button(false, x + 190, y + 22);
    Frame();
    // Focusing the tree view's own window leaves a drag alone; focusing another window stops it where it stands.
    Run(kxl_Script_VyrUI_window_open, w);
    Frame();
    Move(x + 190, y + 22);
    Frame();
    Button(true, x + 190, y + 22);
    Frame();
    Run(kxl_Script_VyrUI_window_focus, w);
    EXPECT_EQ(F(t, KXL_INSTANCE(sb_ver_move)), 1);
    kxl::Value other = Run(kxl_Script_VyrUI_window_create, 450, 100, 100, 100);
    Run(kxl_Script_VyrUI_window_focus, other);
    EXPECT_EQ((Ids{F(t, KXL_INSTANCE(sb_ver_move)), F(t, KXL_INSTANCE(sb_ver_ind))}), (Ids{0, 0}));
    Button(false, x + 190, y + 22);
    Frame();
}

// The bars' parts and the pointer: an open pop-up menu blinds the parts; a bar that is not enabled shows no hover
// and takes no press. A hidden or disabled tree view still follows its size with the bars' lengths and re-arms its
// press latch.
TEST_F(TreeviewBig, BarPartsUnderAMenuOrDisabledAndAnInactiveViewKeepsItsLengths) {
    Move(310, 38);
    Frame();
    EXPECT_EQ(F(t, KXL_INSTANCE(sb_ver_btn1_ind)), 2);

    // A menu open: the part goes back to normal and a press is not taken.
    kxl::Value menu = Run(kxl_Script_VyrUI_menu_create);
    Run(kxl_Script_VyrUI_menu_add_item, menu, "Entry");
    Run(kxl_Script_VyrUI_menu_open, menu, 500, 400);
    Frame();
    EXPECT_EQ(F(t, KXL_INSTANCE(sb_ver_btn1_ind)), 0);
    kxl::Set(nullptr, nullptr, t, KXL_INSTANCE(sb_ver_pos), 20);
    Button(true, 310, 38);
    Frame();
    EXPECT_EQ((Ids{F(t, KXL_INSTANCE(sb_ver_pos)), F(t, KXL_INSTANCE(sb_ver_btn1_selected)), Capture()}), (Ids{20, 0, -1}));
    Button(false, 310, 38);
    Run(kxl_Script_VyrUI_menu_close);
    Frame();

    // The vertical bar not enabled: its rectangles hold the pointer, but nothing reacts.
    Move(0, 0);
    Frame();
    kxl::Set(nullptr, nullptr, t, KXL_INSTANCE(sb_ver_enabled), 0);
    Move(310, 40);
    Frame();
    EXPECT_EQ(F(t, KXL_INSTANCE(sb_ver_btn1_ind)), 0);
    Button(true, 310, 40);
    Frame();
    EXPECT_EQ((Ids{F(t, KXL_INSTANCE(sb_ver_pos)), F(t, KXL_INSTANCE(sb_ver_btn1_selected)), Capture()}), (Ids{20, 0, -1}));
    Button(false, 310, 40);
    Frame();

    for (int32_t off : {KXL_INSTANCE(vis), KXL_INSTANCE(enabled)}) {
        kxl::Set(nullptr, nullptr, t, off, 0);
        kxl::Set(nullptr, nullptr, t, KXL_INSTANCE(width), 200);
        kxl::Set(nullptr, nullptr, t, KXL_INSTANCE(height), 150);
        kxl::Set(nullptr, nullptr, t, KXL_INSTANCE(can_open), 0);
        Frame();
        EXPECT_EQ((Ids{F(t, KXL_INSTANCE(sb_ver_length)), F(t, KXL_INSTANCE(sb_hor_length)), F(t, KXL_INSTANCE(sb_ver_bar_length_min)),
                       F(t, KXL_INSTANCE(sb_hor_bar_length_min)), F(t, KXL_INSTANCE(can_open))}),
                  (Ids{132, 200, 8, 8, 1}));
        kxl::Set(nullptr, nullptr, t, off, 1);
        kxl::Set(nullptr, nullptr, t, KXL_INSTANCE(height), 300);
        Frame();
    }
}

// The thumb's offset turned into the content's, rounded half to even: a travel of 4 standing for a range of 10.
// A drag released over its thumb leaves the thumb's hover look.
TEST_F(TreeviewBig, TheThumbsOffsetRoundsHalfToEvenAndAReleaseOnTheThumbKeepsItsHover) {
    Move(0, 0);
    Frame();
    kxl::Set(nullptr, nullptr, t, KXL_INSTANCE(sb_ver_bar_length), 282 - 36 - 4);
    kxl::Set(nullptr, nullptr, t, KXL_INSTANCE(sb_ver_value_max), 10);
    struct Case {
        double pos, value;
    } cases[] = {{0, 0}, {1, 2}, {2, 5}, {3, 8}, {4, 10}};
    for (const Case& c : cases) {
        kxl::Set(nullptr, nullptr, t, KXL_INSTANCE(sb_ver_pos), c.pos);
        Frame();
        EXPECT_EQ(F(t, KXL_INSTANCE(sb_ver_value)), c.value) << "thumb at " << c.pos;
    }
    RunAs(t, kxl_Script___VyrUI_treeview_calculate_size);
    kxl::Set(nullptr, nullptr, t, KXL_INSTANCE(sb_ver_pos), 0);
    Frame();
    // The thumb at y 48-55: pressed, dragged out and back, released on it.
    Move(310, 50);
    Frame();
    Button(true, 310, 50);
    Frame();
    Move(310, 90);
    Frame();
    EXPECT_EQ(F(t, KXL_INSTANCE(sb_ver_pos)), 40);
    Move(310, 10);
    Frame();
    EXPECT_EQ(F(t, KXL_INSTANCE(sb_ver_pos)), 0);
    Move(310, 52);
    Frame();
    Button(false, 310, 52);
    Frame();
    EXPECT_EQ((Ids{F(t, KXL_INSTANCE(sb_ver_move)), F(t, KXL_INSTANCE(sb_ver_ind)), Capture()}), (Ids{0, 3, -1}));
}

// What the setters ask to have drawn again and what they leave: the same container again asks nothing, a move asks
// both containers even for a hidden tree view, hiding always asks, disabling a hidden one never; the width puts back
// only the horizontal bar, the height only the vertical one; the depth rule puts a tree view after the entries of its
// own depth, also when it is given the depth it has.
TEST_F(Treeview, SettersRedrawMoveAndResetOnlyWhatTheyShould) {
    kxl::Value w = Run(kxl_Script_VyrUI_window_create, 100, 100, 300, 300);
    kxl::Value t = Run(kxl_Script_VyrUI_treeview_create, w, 0, 0, 256, 256);
    auto Clear = [&] {
        kxl::Global(KXL_GLOBAL(VYRUI_BACK_SURFACE_UPDATE)) = 0;
        kxl::Set(nullptr, nullptr, w, KXL_INSTANCE(surf_update), 0);
    };
    auto Asked = [&] {
        return Ids{Number(kxl::Global(KXL_GLOBAL(VYRUI_BACK_SURFACE_UPDATE))), F(w, KXL_INSTANCE(surf_update))};
    };
    Clear();
    Run(kxl_Script_VyrUI_treeview_set_frame, t, w);
    EXPECT_EQ(Asked(), (Ids{0, 0})) << "the same container";
    Run(kxl_Script_VyrUI_treeview_set_visible, t, 0);
    EXPECT_EQ(Asked(), (Ids{0, 1})) << "hiding";
    Clear();
    Run(kxl_Script_VyrUI_treeview_set_visible, t, 0);
    EXPECT_EQ(Asked(), (Ids{0, 1})) << "hiding a hidden one";
    Clear();
    Run(kxl_Script_VyrUI_treeview_set_enabled, t, 0);
    Run(kxl_Script_VyrUI_treeview_set_item_height, t, 30);
    EXPECT_EQ(Asked(), (Ids{0, 0})) << "a hidden one disabled or changed";
    Run(kxl_Script_VyrUI_treeview_set_frame, t, -1);
    EXPECT_EQ(Asked(), (Ids{1, 1})) << "a hidden one moved";
    EXPECT_EQ(List(Field(w, KXL_INSTANCE(component_list))), Ids{});
    Run(kxl_Script_VyrUI_treeview_set_visible, t, 1);
    Run(kxl_Script_VyrUI_treeview_set_enabled, t, 1);

    // Scroll positions: each size setter resets its own bar only, even with the size unchanged.
    for (int k = 0; k < 40; ++k) Add(t, "a node whose name is long enough to be wider than the whole of the tree view's node area");
    ASSERT_EQ((Ids{Horizontal(t)[0], Vertical(t)[0]}), (Ids{1, 1})) << "both bars can scroll";
    kxl::Set(nullptr, nullptr, t, KXL_INSTANCE(sb_hor_pos), 5);
    kxl::Set(nullptr, nullptr, t, KXL_INSTANCE(sb_ver_pos), 7);
    Run(kxl_Script_VyrUI_treeview_set_width, t, 256);
    EXPECT_EQ((Ids{F(t, KXL_INSTANCE(sb_hor_pos)), F(t, KXL_INSTANCE(sb_ver_pos))}), (Ids{0, 7}));
    kxl::Set(nullptr, nullptr, t, KXL_INSTANCE(sb_hor_pos), 5);
    Run(kxl_Script_VyrUI_treeview_set_height, t, 256);
    EXPECT_EQ((Ids{F(t, KXL_INSTANCE(sb_hor_pos)), F(t, KXL_INSTANCE(sb_ver_pos))}), (Ids{5, 0}));
    // The item metrics leave the ranges until the next measurement.
    Ids before = Vertical(t);
    Run(kxl_Script_VyrUI_treeview_set_item_height, t, 40);
    EXPECT_EQ(Vertical(t), before);

    // Depths 5, 3, 3, 0 on the root: depth 3 goes to place 3, 10 to the front, -1 to the end; the same depth again
    // moves it after its equals.
    kxl::Value list = kxl::Global(KXL_GLOBAL(VYRUI_BACK_COMPONENT_LIST));
    Call("ds_list_clear", {list});
    std::vector<kxl::Value> others;
    for (double d : {5.0, 3.0, 3.0, 0.0}) {
        kxl::Value b = Run(kxl_Script_VyrUI_button_create, -1, 0, 0, 10, 10);
        Run(kxl_Script_VyrUI_button_set_depth, b, d);
        others.push_back(b);
    }
    Call("ds_list_clear", {list});
    for (const kxl::Value& b : others) Call("ds_list_add", {list, b});
    Call("ds_list_add", {list, t});
    for (double d : {3.0, 10.0, -1.0}) {
        Run(kxl_Script_VyrUI_treeview_set_depth, t, d);
        EXPECT_EQ(Number(Call("ds_list_find_index", {list, t})), d == 3 ? 3 : d == 10 ? 0 : 4) << d;
    }
    Run(kxl_Script_VyrUI_treeview_set_depth, t, 3);
    Run(kxl_Script_VyrUI_button_set_depth, others[1], 3);
    EXPECT_EQ(List(list), (Ids{others[0].Real(), others[2].Real(), t.Real(), others[1].Real(), others[3].Real()}));
    Run(kxl_Script_VyrUI_treeview_set_depth, t, 3);
    EXPECT_EQ(List(list), (Ids{others[0].Real(), others[2].Real(), others[1].Real(), t.Real(), others[3].Real()}));
}
