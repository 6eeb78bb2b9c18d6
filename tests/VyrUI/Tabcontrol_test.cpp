// Tab controls in the editor's room: tabs and their frames (only the selected tab's page shows), adding, removing,
// renaming and choosing tabs from scripts and with the mouse through window messages, the geometry the setters give
// the control and its tab frames, and the drawing.
#include "EditorRoom.h"
#include "Code/Code_Script.h"
#include "Object/Object_Class.h"
#include <functional>

using Ids = std::vector<double>;

// The tab control's room-end event, as the engine runs it at the end of the room.
void kxl_Object_obj_VyrUI_tabcontrol_Other_5(CInstance*, CInstance*);

class Tabcontrol : public EditorRoom {
protected:
    double Capture() { return Number(kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR))); }
    double F(const kxl::Value& i, int32_t slot) { return Number(Field(i, slot)); }
    double Count(const char* object) { return Call("instance_number", {kxl::Value(Object_Find(object))}).Real(); }
    kxl::Value Create(double x = 0, double y = 0, double w = 320, double h = 320, double container = -1) {
        return Run(kxl_Script_VyrUI_tabcontrol_create, container, x, y, w, h);
    }
    kxl::Value Add(const kxl::Value& tc, const char* name) { return Run(kxl_Script_VyrUI_tabcontrol_add_tab, tc, name); }
    kxl::Value FrameOf(const kxl::Value& tc, double tab) { return Run(kxl_Script_VyrUI_tabcontrol_tab_get_frame, tc, tab); }
    double Selected(const kxl::Value& tc) { return Number(Run(kxl_Script_VyrUI_tabcontrol_get_selected_tab, tc)); }
    // Which of the tabs' frames are shown.
    Ids Shown(const kxl::Value& tc, const Ids& tabs) {
        Ids out;
        for (double t : tabs) out.push_back(F(FrameOf(tc, t), KXL_INSTANCE(vis)));
        return out;
    }
    // A frame's rectangle (dx, dy, width, height).
    Ids Rect4(const kxl::Value& f) {
        return {F(f, KXL_INSTANCE(dx)), F(f, KXL_INSTANCE(dy)), F(f, KXL_INSTANCE(width)), F(f, KXL_INSTANCE(height))};
    }
    double TextWidth(const char* text) {
        Call("draw_set_font", {kxl::Value(0)});
        return Call("string_width", {kxl::Value(text)}).Real();
    }
    void Hover(int x, int y) {
        Move(x, y);
        Frame();
    }
};

// Three tabs: the first added is selected and its page shows; choosing another shows only that one; removing the
// selected tab selects the next (or the one before when it was last); ids are never reused.
TEST_F(Tabcontrol, ThreeTabsShowOnePageAtATime) {
    kxl::Value tc = Create(10, 10);
    EXPECT_EQ(Selected(tc), -1);
    Ids tabs = {Number(Add(tc, "One")), Number(Add(tc, "Two")), Number(Add(tc, "Three"))};
    EXPECT_EQ(tabs, (Ids{0, 1, 2}));
    EXPECT_EQ(Selected(tc), 0);
    EXPECT_EQ(Shown(tc, tabs), (Ids{1, 0, 0}));
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_tabcontrol_get_tab_count, tc)), 3);
    // Every page lies over the body, one below the control in its container's list.
    kxl::Value f1 = FrameOf(tc, 1);
    EXPECT_EQ(Rect4(f1), (Ids{12, 33, 316, 295}));
    EXPECT_EQ(F(f1, KXL_INSTANCE(zorder)), -1);
    Ids root = List(kxl::Global(KXL_GLOBAL(VYRUI_BACK_COMPONENT_LIST)));
    EXPECT_EQ(root, (Ids{tc.Real(), FrameOf(tc, 0).Real(), f1.Real(), FrameOf(tc, 2).Real()}));

    Run(kxl_Script_VyrUI_tabcontrol_set_selected_tab, tc, 2);
    EXPECT_EQ(Shown(tc, tabs), (Ids{0, 0, 1}));
    // No such tab: none selected, no page shown.
    Run(kxl_Script_VyrUI_tabcontrol_set_selected_tab, tc, 7);
    EXPECT_EQ(Selected(tc), -1);
    EXPECT_EQ(Shown(tc, tabs), (Ids{0, 0, 0}));
    Run(kxl_Script_VyrUI_tabcontrol_set_selected_tab, tc, 1);

    // Removing: the selected middle tab hands over to the next, the selected last one to the one before.
    kxl::Value page = Run(kxl_Script_VyrUI_button_create, f1, 5, 5, 50, 20);
    Run(kxl_Script_VyrUI_tabcontrol_destroy_tab, tc, 1);
    EXPECT_EQ(Selected(tc), 2);
    EXPECT_EQ(Shown(tc, {0, 2}), (Ids{0, 1}));
    EXPECT_EQ(Call("instance_exists", {f1}).Real(), 0);
    EXPECT_EQ(Call("instance_exists", {page}).Real(), 0); // the page's widgets go with it
    EXPECT_EQ(Number(Add(tc, "Four")), 3);
    Run(kxl_Script_VyrUI_tabcontrol_set_selected_tab, tc, 3);
    Run(kxl_Script_VyrUI_tabcontrol_destroy_tab, tc, 3);
    EXPECT_EQ(Selected(tc), 2);
    Run(kxl_Script_VyrUI_tabcontrol_destroy_tab, tc, 0); // not selected: the selection stays
    EXPECT_EQ(Selected(tc), 2);
    Run(kxl_Script_VyrUI_tabcontrol_destroy_tab, tc, 2);
    EXPECT_EQ(Selected(tc), -1);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_tabcontrol_get_tab_count, tc)), 0);

    // Names: stored as given; an id no tab has gives the number 0.
    double t = Number(Add(tc, "Five"));
    Run(kxl_Script_VyrUI_tabcontrol_tab_set_name, tc, t, "Six");
    EXPECT_STREQ(Run(kxl_Script_VyrUI_tabcontrol_tab_get_name, tc, t).Text(), "Six");
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_tabcontrol_tab_get_name, tc, 99)), 0);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_tabcontrol_tab_get_frame, tc, 99)), 0);
}

// A hidden control: the first tab added, or a tab chosen from a script, still shows its page; showing the control
// again shows only the selected page, hiding it hides that page and gives the capture back.
TEST_F(Tabcontrol, VisibilityCarriesTheSelectedPage) {
    kxl::Value tc = Create();
    Run(kxl_Script_VyrUI_tabcontrol_set_visible, tc, 0);
    Ids tabs = {Number(Add(tc, "A")), Number(Add(tc, "B"))};
    EXPECT_EQ(Shown(tc, tabs), (Ids{1, 0}));
    Run(kxl_Script_VyrUI_tabcontrol_set_visible, tc, 1);
    EXPECT_EQ(Shown(tc, tabs), (Ids{1, 0}));
    kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)) = tc;
    Run(kxl_Script_VyrUI_tabcontrol_set_visible, tc, 0);
    EXPECT_EQ(Shown(tc, tabs), (Ids{0, 0}));
    EXPECT_EQ(Capture(), -1);
    Run(kxl_Script_VyrUI_tabcontrol_set_selected_tab, tc, 1);
    EXPECT_EQ(Shown(tc, tabs), (Ids{0, 1}));
}

// The geometry tables: sizes raised to their least, the inner area, the tab frames after every setter.
TEST_F(Tabcontrol, SettersPlaceTheControlAndItsPages) {
    kxl::Value small = Create(0, 0, 0, 0);
    EXPECT_EQ((Ids{F(small, KXL_INSTANCE(width)), F(small, KXL_INSTANCE(height))}), (Ids{5, 26}));
    Run(kxl_Script_VyrUI_tabcontrol_set_cutoff, small, 10);
    EXPECT_EQ(F(small, KXL_INSTANCE(width)), 21);

    kxl::Value tc = Create();
    kxl::Value f = FrameOf(tc, Number(Add(tc, "Page")));
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_tabcontrol_get_inner_y, tc)), 21);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_tabcontrol_get_inner_height, tc)), 299);
    EXPECT_EQ(Rect4(f), (Ids{2, 23, 316, 295}));
    struct Case {
        TScriptFunction setter;
        double value;
        Ids control, page;
    } cases[] = {
        {kxl_Script_VyrUI_tabcontrol_set_cutoff, 10, {0, 0, 320, 320}, {10, 31, 300, 279}},
        {kxl_Script_VyrUI_tabcontrol_set_x, 40, {40, 0, 320, 320}, {50, 31, 300, 279}},
        {kxl_Script_VyrUI_tabcontrol_set_y, 30, {40, 30, 320, 320}, {50, 61, 300, 279}},
        {kxl_Script_VyrUI_tabcontrol_set_width, 0, {40, 30, 21, 320}, {50, 61, 1, 279}},
        {kxl_Script_VyrUI_tabcontrol_set_height, 0, {40, 30, 21, 42}, {50, 61, 1, 1}},
        {kxl_Script_VyrUI_tabcontrol_set_height, 100, {40, 30, 21, 100}, {50, 61, 1, 59}},
    };
    for (const Case& c : cases) {
        Run(c.setter, tc, c.value);
        EXPECT_EQ((Ids{F(tc, KXL_INSTANCE(dx)), F(tc, KXL_INSTANCE(dy)), F(tc, KXL_INSTANCE(width)), F(tc, KXL_INSTANCE(height))}), c.control)
            << c.value;
        EXPECT_EQ(Rect4(f), c.page) << c.value;
    }
    // A selected-tab skin of another height moves nothing until the cutoff is set again.
    Run(kxl_Script_VyrUI_tabcontrol_set_sprites, tc, KXL_SPRITE(spr_VyrUI_tabcontrol), KXL_SPRITE(spr_VyrUI_tabcontrol_tab),
        KXL_SPRITE(spr_VyrUI_tabcontrol_tab));
    EXPECT_EQ(Rect4(f), (Ids{50, 61, 1, 59}));
    Run(kxl_Script_VyrUI_tabcontrol_set_cutoff, tc, 10);
    EXPECT_EQ(Rect4(f), (Ids{50, 59, 1, 61}));
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_tabcontrol_get_sprite, tc, 1.9)), KXL_SPRITE(spr_VyrUI_tabcontrol_tab));
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_tabcontrol_get_sprite, tc, -0.5)), KXL_SPRITE(spr_VyrUI_tabcontrol));
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_tabcontrol_get_sprite, tc, 3)), 0);

    // Depth: the pages stay one below the control, right after it; another container takes the pages too.
    kxl::Value other = Run(kxl_Script_VyrUI_button_create, -1, 400, 0, 10, 10);
    Run(kxl_Script_VyrUI_tabcontrol_set_depth, tc, -5);
    EXPECT_EQ(F(f, KXL_INSTANCE(zorder)), -6);
    Ids root = List(kxl::Global(KXL_GLOBAL(VYRUI_BACK_COMPONENT_LIST)));
    ASSERT_GE(root.size(), 3u);
    EXPECT_EQ((Ids{root[root.size() - 2], root.back()}), (Ids{tc.Real(), f.Real()}));
    kxl::Value w = Run(kxl_Script_VyrUI_window_create, 100, 100, 300, 300);
    Run(kxl_Script_VyrUI_tabcontrol_set_frame, tc, w);
    EXPECT_EQ(List(Field(w, KXL_INSTANCE(component_list))), (Ids{tc.Real(), f.Real()}));
    EXPECT_EQ(F(f, KXL_INSTANCE(frame)), w.Real());
    // A container that is no window or frame is refused.
    Run(kxl_Script_VyrUI_tabcontrol_set_frame, tc, other);
    EXPECT_EQ(F(tc, KXL_INSTANCE(frame)), w.Real());

    // Destroying the control takes its pages; the end of the room only the control, its records and list.
    double frames = Count("obj_VyrUI_frame");
    kxl::Value list = Field(tc, KXL_INSTANCE(tab_list));
    Run(kxl_Script_VyrUI_tabcontrol_destroy, tc);
    EXPECT_EQ(Count("obj_VyrUI_frame"), frames - 1);
    EXPECT_EQ(Call("ds_exists", {list, kxl::Value(2)}).Real(), 0);
    EXPECT_TRUE(List(Field(w, KXL_INSTANCE(component_list))).empty());
    kxl::Value ended = Create();
    kxl::Value page = FrameOf(ended, Number(Add(ended, "Kept")));
    list = Field(ended, KXL_INSTANCE(tab_list));
    kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)) = ended;
    CInstance* inst = Instance_Find((int)ended.Real());
    kxl_Object_obj_VyrUI_tabcontrol_Other_5(inst, inst);
    EXPECT_EQ(Call("ds_exists", {list, kxl::Value(2)}).Real(), 0);
    EXPECT_EQ(Call("instance_exists", {page}).Real(), 1);
    EXPECT_EQ(Capture(), -1);
}

// Which setters of a panel and of a tab control ask for their container's redraw: the position and size setters
// only while shown, visibility and depth always, a move to another container both containers even while hidden,
// and a move to the container it is in nothing at all.
TEST_F(Tabcontrol, PanelAndTabControlSettersRedrawTheirContainersAsTheySay) {
    kxl::Value w = Run(kxl_Script_VyrUI_window_create, 300, 100, 300, 300);
    kxl::Value p = Run(kxl_Script_VyrUI_panel_create, w, 4, 4, 40, 40);
    kxl::Value tc = Create(10, 60, 200, 150, w.Real());
    Add(tc, "Page");
    Frame();
    // Each call after both flags are cleared: (window redrawn, root redrawn).
    auto redraws = [&](auto&& call) {
        kxl::Set(nullptr, nullptr, w, KXL_INSTANCE(surf_update), 0);
        kxl::Global(KXL_GLOBAL(VYRUI_BACK_SURFACE_UPDATE)) = 0;
        call();
        return Ids{F(w, KXL_INSTANCE(surf_update)), Number(kxl::Global(KXL_GLOBAL(VYRUI_BACK_SURFACE_UPDATE)))};
    };
    struct Case {
        const char* name;
        std::function<void()> call;
        Ids expected;
    } cases[] = {
        {"panel x, shown", [&] { Run(kxl_Script_VyrUI_panel_set_x, p, 8); }, {1, 0}},
        {"panel hidden", [&] { Run(kxl_Script_VyrUI_panel_set_visible, p, 0); }, {1, 0}},
        {"panel hidden again", [&] { Run(kxl_Script_VyrUI_panel_set_visible, p, 0); }, {1, 0}},
        {"panel x, hidden", [&] { Run(kxl_Script_VyrUI_panel_set_x, p, 12); }, {0, 0}},
        {"panel width, hidden", [&] { Run(kxl_Script_VyrUI_panel_set_width, p, 50); }, {0, 0}},
        {"panel depth, hidden", [&] { Run(kxl_Script_VyrUI_panel_set_depth, p, 3); }, {1, 0}},
        {"panel to its own container", [&] { Run(kxl_Script_VyrUI_panel_set_frame, p, w); }, {0, 0}},
        {"panel to the root, hidden", [&] { Run(kxl_Script_VyrUI_panel_set_frame, p, -1); }, {1, 1}},
        {"control x, shown", [&] { Run(kxl_Script_VyrUI_tabcontrol_set_x, tc, 20); }, {1, 0}},
        {"control hidden", [&] { Run(kxl_Script_VyrUI_tabcontrol_set_visible, tc, 0); }, {1, 0}},
        {"control hidden again", [&] { Run(kxl_Script_VyrUI_tabcontrol_set_visible, tc, 0); }, {1, 0}},
        {"control x, hidden", [&] { Run(kxl_Script_VyrUI_tabcontrol_set_x, tc, 30); }, {0, 0}},
        {"control depth, hidden", [&] { Run(kxl_Script_VyrUI_tabcontrol_set_depth, tc, 2); }, {1, 0}},
        {"control to its own container", [&] { Run(kxl_Script_VyrUI_tabcontrol_set_frame, tc, w); }, {0, 0}},
        {"control to the root, hidden", [&] { Run(kxl_Script_VyrUI_tabcontrol_set_frame, tc, -1); }, {1, 1}},
    };
    for (const Case& c : cases) EXPECT_EQ(redraws(c.call), c.expected) << c.name;
    EXPECT_EQ(F(p, KXL_INSTANCE(dx)), 12);
    EXPECT_EQ(F(tc, KXL_INSTANCE(dx)), 30);
    EXPECT_EQ(F(tc, KXL_INSTANCE(frame)), -1);
}

// Frames nest six deep at most, and a tab's page is a frame in the control's container: a control inside the sixth
// frame gets no page (add_tab gives -1 with the frame's console line and keeps no tab, no selection, no map); a
// control moved where its pages cannot follow (the sixth frame, or one of its own pages) stays with its pages.
TEST_F(Tabcontrol, PagesTheContainerRefusesLeaveNoHalfMadeTab) {
    std::vector<kxl::Value> chain{Run(kxl_Script_VyrUI_frame_create, -1, 0, 0, 300, 300)};
    while (chain.size() < 6) chain.push_back(Run(kxl_Script_VyrUI_frame_create, chain.back(), 1, 1, 290, 290));
    ASSERT_GE(Number(chain.back()), 0);
    // In the fifth frame a page is the sixth: it is made.
    kxl::Value fits = Create(0, 0, 200, 200, Number(chain[4]));
    EXPECT_EQ(Number(Add(fits, "Page")), 0);
    EXPECT_EQ(F(FrameOf(fits, 0), KXL_INSTANCE(frame)), chain[4].Real());

    kxl::Value deep = Create(0, 0, 200, 200, Number(chain[5]));
    double frames = Count("obj_VyrUI_frame"), maps = Call("ds_map_create", {}).Real();
    Call("ds_map_destroy", {kxl::Value(maps)});
    Console_Configure("", "", false); // the consoles write to standard output while it is read
    testing::internal::CaptureStdout();
    kxl::Value refused = Add(deep, "Page");
    std::fflush(stdout);
    std::string console = testing::internal::GetCapturedStdout();
    Console_Configure("", "", true);
    EXPECT_EQ(Number(refused), -1);
    EXPECT_NE(console.find("VyrUI_frame_create: frames cannot nest deeper than 6"), std::string::npos) << console;
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_tabcontrol_get_tab_count, deep)), 0);
    EXPECT_EQ(Selected(deep), -1);
    EXPECT_EQ(F(deep, KXL_INSTANCE(tab_id_counter)), 0);
    EXPECT_EQ(Count("obj_VyrUI_frame"), frames);
    EXPECT_EQ(Call("ds_map_create", {}).Real(), maps); // the tab's map was given back
    Frame(2);

    // Moves the pages cannot follow: the control stays in its container, beside its pages.
    kxl::Value tc = Create(10, 10, 200, 200);
    Ids pages = {FrameOf(tc, Number(Add(tc, "A"))).Real(), FrameOf(tc, Number(Add(tc, "B"))).Real()};
    Ids root = List(kxl::Global(KXL_GLOBAL(VYRUI_BACK_COMPONENT_LIST)));
    const struct {
        kxl::Value into;
        const char* line;
    } refusals[] = {{chain[5], "VyrUI_tabcontrol_set_frame: frames cannot nest deeper than 6"},
                    {kxl::Value(pages[1]), "VyrUI_tabcontrol_set_frame: the parent lies inside the frame"},
                    {kxl::Value(pages[0]), "VyrUI_tabcontrol_set_frame: the parent lies inside the frame"}};
    for (const auto& r : refusals) {
        Ids before = List(Field(r.into, KXL_INSTANCE(component_list)));
        Console_Configure("", "", false); // the consoles write to standard output while it is read
        testing::internal::CaptureStdout();
        Run(kxl_Script_VyrUI_tabcontrol_set_frame, tc, r.into);
        std::fflush(stdout);
        std::string said = testing::internal::GetCapturedStdout();
        Console_Configure("", "", true);
        EXPECT_NE(said.find(r.line), std::string::npos) << said;
        EXPECT_EQ(F(tc, KXL_INSTANCE(frame)), -1) << Number(r.into);
        for (double p : pages) EXPECT_EQ(F(kxl::Value(p), KXL_INSTANCE(frame)), -1) << Number(r.into);
        EXPECT_EQ(List(kxl::Global(KXL_GLOBAL(VYRUI_BACK_COMPONENT_LIST))), root) << Number(r.into);
        EXPECT_EQ(List(Field(r.into, KXL_INSTANCE(component_list))), before) << Number(r.into);
    }
    // Where they fit, all go.
    Run(kxl_Script_VyrUI_tabcontrol_set_frame, tc, chain[4]);
    EXPECT_EQ(F(tc, KXL_INSTANCE(frame)), chain[4].Real());
    for (double p : pages) EXPECT_EQ(F(kxl::Value(p), KXL_INSTANCE(frame)), chain[4].Real());
    Frame(2);
}

// The mouse: hovering an unselected tab lights it, a press on it chooses it in the same step and takes the capture
// until the button is up; the selected tab, the body and the band above the lower tabs do nothing.
TEST_F(Tabcontrol, APressOnATabChoosesIt) {
    kxl::Value tc = Create(20, 20, 300, 200);
    Ids tabs = {Number(Add(tc, "One")), Number(Add(tc, "Two")), Number(Add(tc, "Three"))};
    Frame();
    double w0 = TextWidth("One") + 16, w1 = TextWidth("Two") + 16;
    int twoX = (int)(20 + w0 + w1 / 2), threeX = (int)(20 + w0 + w1 + 5);
    Hover(twoX, 20 + 10);
    EXPECT_EQ(F(tc, KXL_INSTANCE(tab_mouse_over)), 1);
    Hover(twoX, 20 + 1); // the band above the lower tabs
    EXPECT_EQ(F(tc, KXL_INSTANCE(tab_mouse_over)), -1);
    Hover(25, 30); // the selected tab
    EXPECT_EQ(F(tc, KXL_INSTANCE(tab_mouse_over)), -1);
    Move(threeX, 30);
    Frame();
    Button(true, threeX, 30);
    Frame();
    EXPECT_EQ(Selected(tc), 2);
    EXPECT_EQ(Shown(tc, tabs), (Ids{0, 0, 1}));
    EXPECT_EQ(Capture(), tc.Real());
    EXPECT_EQ(F(tc, KXL_INSTANCE(tab_mouse_over)), -1);
    Button(false, threeX, 30);
    Frame();
    EXPECT_EQ(Capture(), -1);
    // A press on the selected tab or on the body takes nothing.
    Click(threeX, 30);
    Click(100, 150);
    EXPECT_EQ(Selected(tc), 2);
    EXPECT_EQ(Capture(), -1);
    // An open pop-up menu blocks the strip.
    kxl::Value menu = Run(kxl_Script_VyrUI_menu_create);
    kxl::Global(KXL_GLOBAL(VYRUI_MENU_OPEN)) = menu;
    Click(25, 30);
    EXPECT_EQ(Selected(tc), 2);
    kxl::Global(KXL_GLOBAL(VYRUI_MENU_OPEN)) = -1;
    Click(25, 30);
    EXPECT_EQ(Selected(tc), 0);
}

// A press on a tab hides the page that showed in the control's own step; the widgets on that page whose steps come
// later in the same step (a check box's, after every tab control's) find it hidden and take the inactive look, even
// where a widget of the page that steps before the control (a button) read the page shown in that step.
TEST_F(Tabcontrol, APageHiddenByAPressIsHiddenForItsWidgetsInTheSameStep) {
    kxl::Value tc = Create(20, 20, 300, 200);
    Add(tc, "One");
    Add(tc, "Two");
    kxl::Value page = FrameOf(tc, 0);
    kxl::Value early = Run(kxl_Script_VyrUI_button_create, page, 40, 40, 60, 20);
    kxl::Value late = Run(kxl_Script_VyrUI_checkbox_create, page, 10, 10);
    int twoX = (int)(20 + TextWidth("One") + 16 + TextWidth("Two") / 2);
    Move(twoX, 30);
    Frame();
    double shownLook = F(early, KXL_INSTANCE(ind));
    EXPECT_EQ(F(late, KXL_INSTANCE(ind)), 0);
    Button(true, twoX, 30);
    Frame();
    EXPECT_EQ(Selected(tc), 1);
    EXPECT_EQ((Ids{F(early, KXL_INSTANCE(ind)), F(late, KXL_INSTANCE(ind))}), (Ids{shownLook, 3}));
    Frame();
    EXPECT_EQ((Ids{F(early, KXL_INSTANCE(ind)), F(late, KXL_INSTANCE(ind))}), (Ids{36, 3}));
}

// Every tab-control script handed the id of another kind of widget (a window, a frame, a button) does nothing:
// such a widget has no tab list of its own, and reading one from it walked another of the toolkit's lists (the
// window list) as tabs, adding tabs to it and resizing what it named.
TEST_F(Tabcontrol, ScriptsGivenAnotherKindOfWidgetChangeNothing) {
    kxl::Value tc = Create(10, 10, 200, 150);
    kxl::Value page = FrameOf(tc, Number(Add(tc, "Page")));
    kxl::Value window = Run(kxl_Script_VyrUI_window_create, 250, 10, 200, 150);
    kxl::Value inner = Run(kxl_Script_VyrUI_frame_create, window, 5, 5, 100, 80);
    kxl::Value button = Run(kxl_Script_VyrUI_button_create, inner, 5, 5, 50, 20);
    Frame();
    auto state = [&] {
        Ids s = Rect4(page);
        for (int32_t edge : {KXL_INSTANCE(x1), KXL_INSTANCE(y1), KXL_INSTANCE(x2), KXL_INSTANCE(y2)})
            s.push_back(F(window, edge));
        for (const kxl::Value& w : {tc, inner, button}) {
            Ids r = Rect4(w);
            s.insert(s.end(), r.begin(), r.end());
            s.push_back(F(w, KXL_INSTANCE(vis)));
        }
        Ids windows = List(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_LIST)));
        s.insert(s.end(), windows.begin(), windows.end());
        s.push_back(Number(Run(kxl_Script_VyrUI_tabcontrol_get_tab_count, tc)));
        return s;
    };
    const Ids before = state();
    int scripts = 0;
    for (int i = 0; i < Script_Count(); ++i) {
        const char* name = Script_Exists(i) ? Script_GetName(i) : nullptr;
        if (!name || std::strncmp(name, "VyrUI_tabcontrol_", 17) != 0 || std::strcmp(name, "VyrUI_tabcontrol_create") == 0) continue;
        ++scripts;
        for (const kxl::Value& wrong : {window, inner, button}) {
            kxl::Value a[4] = {wrong, kxl::Value(0), kxl::Value(40), kxl::Value(1)};
            QNValue* argv[4] = {&a[0].v, &a[1].v, &a[2].v, &a[3].v};
            kxl::Value r;
            VM_CallScript(m_controller, m_controller, &r.v, 4, i, argv);
            EXPECT_EQ(Number(r), 0) << name;
            Frame();
        }
    }
    EXPECT_GT(scripts, 30);
    EXPECT_EQ(state(), before);
}

// Golden image: three tabs with the second selected and the third under the mouse, a button on the selected page;
// a control with no tabs; one whose tabs run past its right edge, with an unnamed tab.
TEST_F(Tabcontrol, TabControlsInEachLook) {
    kxl::Value tc = Create(10, 10, 260, 160);
    Add(tc, "General");
    double second = Number(Add(tc, "Colours"));
    Add(tc, "Keys");
    Run(kxl_Script_VyrUI_tabcontrol_set_selected_tab, tc, second);
    Run(kxl_Script_VyrUI_button_create, FrameOf(tc, second), 10, 10, 90, 24, "On the page");
    Create(280, 10, 120, 80);
    kxl::Value wide = Create(280, 100, 100, 70);
    Add(wide, "A long first tab");
    Add(wide, "");
    Add(wide, "Third");
    Frame();
    Call("draw_set_font", {kxl::Value(0)});
    double x = 10 + TextWidth("General") + 16 + TextWidth("Colours") + 16 + 5;
    Hover((int)x, 20);
    EXPECT_EQ(F(tc, KXL_INSTANCE(tab_mouse_over)), 2);
    ExpectScreen("tabcontrols_looks", 0, 0, 460, 180);
}

// What keeps the mouse from a tab: the part of a tab past the control's right edge; another widget holding the
// capture (the hover goes out); a focused window other than the control's own container, also for a control in a
// frame of the focused window itself.
TEST_F(Tabcontrol, TheFocusTheCaptureAndTheRightEdgeKeepTheMouseFromTabs) {
    kxl::Value tc = Create(20, 20, 60, 100);
    Add(tc, "One");
    Add(tc, "Two");
    Add(tc, "Three");
    Frame();
    double w0 = TextWidth("One") + 16, w1 = TextWidth("Two") + 16;
    ASSERT_GT(w0 + w1, 60);
    int twoX = (int)(20 + w0 + 2);
    ASSERT_LT(twoX, 80);
    Hover(twoX, 30);
    EXPECT_EQ(F(tc, KXL_INSTANCE(tab_mouse_over)), 1);
    Click(81, 30); // the second tab runs on past the edge: nothing there
    EXPECT_EQ((Ids{Selected(tc), F(tc, KXL_INSTANCE(tab_mouse_over)), Capture()}), (Ids{0, -1, -1}));

    // Another widget's capture: the hover goes out and a press chooses nothing.
    Hover(twoX, 30);
    EXPECT_EQ(F(tc, KXL_INSTANCE(tab_mouse_over)), 1);
    kxl::Value holder = Run(kxl_Script_VyrUI_listbox_create, -1, 400, 400, 64, 64); // keeps a capture it has no use for
    kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)) = holder;
    Frame();
    EXPECT_EQ(F(tc, KXL_INSTANCE(tab_mouse_over)), -1);
    Move(twoX, 30);
    Button(true, twoX, 30);
    Frame();
    EXPECT_EQ((Ids{Selected(tc), Capture()}), (Ids{0, holder.Real()}));
    Button(false, twoX, 30);
    kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)) = -1;
    Frame();

    // A window with the exclusive focus: the root's control and a control in a frame of that window take no
    // press; a control held by the window itself does.
    kxl::Value w = Run(kxl_Script_VyrUI_window_create, 200, 100, 400, 300);
    Frame();
    double ix = Number(Run(kxl_Script_VyrUI_window_get_inner_x1, w)), iy = Number(Run(kxl_Script_VyrUI_window_get_inner_y1, w));
    kxl::Value inWindow = Create(10, 10, 150, 60, w.Real());
    kxl::Value fr = Run(kxl_Script_VyrUI_frame_create, w, 10, 100, 300, 100);
    kxl::Value inFrame = Create(0, 0, 150, 60, fr.Real());
    for (const kxl::Value& c : {inWindow, inFrame}) {
        Add(c, "One");
        Add(c, "Two");
    }
    Run(kxl_Script_VyrUI_window_focus, w);
    Frame();
    Click(twoX, 30);
    Click((int)(ix + 10 + w0 + 2), (int)(iy + 10 + 10));
    Click((int)(ix + 10 + w0 + 2), (int)(iy + 100 + 10));
    EXPECT_EQ((Ids{Selected(tc), Selected(inWindow), Selected(inFrame)}), (Ids{0, 1, 0}));
    // Without the focus the frame's control takes it.
    Run(kxl_Script_VyrUI_window_unfocus);
    Click((int)(ix + 10 + w0 + 2), (int)(iy + 100 + 10));
    EXPECT_EQ(Selected(inFrame), 1);
}
