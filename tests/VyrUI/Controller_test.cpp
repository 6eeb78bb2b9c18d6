// The controller's scripts in the editor's room: the root's size and limits followed from the main window, the
// cursor over the toolkit, and the mouse-over test.
#include "EditorRoom.h"
#include "Code/Code_Script.h"

TEST_F(EditorRoom, TheRootFollowsTheMainWindowAndKeepsItsLimits) {
    // A callback registered by a window instance (any instance but the caller).
    kxl::Value w = Run(kxl_Script_VyrUI_window_create, 10, 10, 200, 100);
    kxl::Script(Instance_Find((int32_t)w.Real()), nullptr, kxl_Script_VyrUI_root_set_on_resize,
                Script_Find("VyrUI_window_unfocus"));
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_ROOT_ON_RESIZE_OBJ))), w.Real());
    Run(kxl_Script_VyrUI_window_maximize, w);
    // The current size does nothing at all.
    Run(kxl_Script_VyrUI_root_set_size, 640, 544);
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_BACK_SURFACE_UPDATE))), 0);
    // An odd width: the window and the GUI layer get it as it is (the GUI maps one to one onto the window).
    kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_FOCUSED)) = w;
    Run(kxl_Script_VyrUI_root_set_size, 801, 600);
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_FOCUSED))), -1) << "the callback ran at once";
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_BACK_SURFACE_UPDATE))), 1);
    EXPECT_EQ(Call("display_get_gui_width", {}).Real(), 801);
    EXPECT_EQ(Call("display_get_gui_height", {}).Real(), 600);
    kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_FOCUSED)) = w;
    Frame(15); // the window takes a new size at the display reset, ten frames on
    // The update adopted the window's size as it reports it, laid the maximised window out again and ran the
    // callback a second time.
    EXPECT_EQ(Call("window_get_width", {}).Real(), 801);
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_ROOT_WIDTH))), 801);
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_ROOT_HEIGHT))), 600);
    EXPECT_EQ(Rect(w), (std::vector<double>{1, 1, 800, 599}));
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_FOCUSED))), -1);

    // Limits below 1 become 1; a minimum above the root grows it to the minimum in both directions.
    Run(kxl_Script_VyrUI_root_set_min_size, 0, -5);
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_ROOT_MIN_WIDTH))), 1);
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_ROOT_MIN_HEIGHT))), 1);
    // A minimum above the root sets the root to the minimum in both directions (the GUI layer takes the size at
    // once; the main window takes it at its display reset).
    Run(kxl_Script_VyrUI_root_set_min_size, 500, 700);
    EXPECT_EQ(Call("display_get_gui_width", {}).Real(), 500);
    EXPECT_EQ(Call("display_get_gui_height", {}).Real(), 700);
    // A maximum below it: both dimensions go to the maximum; with the minimum above the maximum, the maximum wins.
    Run(kxl_Script_VyrUI_root_set_max_size, 1000, 500);
    EXPECT_EQ(Call("display_get_gui_width", {}).Real(), 1000);
    EXPECT_EQ(Call("display_get_gui_height", {}).Real(), 500);
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_ROOT_MAX_HEIGHT))), 500);

    // The getters return fresh arrays.
    kxl::Value a = Run(kxl_Script_VyrUI_root_get_size), b = Run(kxl_Script_VyrUI_root_get_size);
    EXPECT_EQ(kxl::Element(a, 0).Real(), Number(kxl::Global(KXL_GLOBAL(VYRUI_ROOT_WIDTH))));
    EXPECT_EQ(kxl::Element(a, 1).Real(), Number(kxl::Global(KXL_GLOBAL(VYRUI_ROOT_HEIGHT))));
    EXPECT_NE(a.v.arr, b.v.arr);
    EXPECT_EQ(kxl::Element(Run(kxl_Script_VyrUI_root_get_max_size), 0).Real(), 1000);
    EXPECT_EQ(kxl::Element(Run(kxl_Script_VyrUI_root_get_min_size), 1).Real(), 700);
}

TEST_F(EditorRoom, ASizeAskedForAfterRaisingTheMinimumWins) { RaiseTheMinimumThenAskForASize(); }

TEST_F(EditorRoom, ThePointerShapeShowsWhatAPressWouldDo) {
    kxl::Value w = Run(kxl_Script_VyrUI_window_create, 32, 32, 320, 240);
    struct Case {
        int x, y;
        double cursor;
    } cases[] = {
        {30, 150, -9},  // left edge: cr_size_we (also in the bottom-left zone's column, the left edge wins)
        {355, 150, -9}, // right edge
        {200, 35, -7},  // top edge: cr_size_ns
        {200, 275, -7}, // bottom edge
        {30, 275, -6},  // bottom-left: cr_size_nesw
        {355, 275, -8}, // bottom-right: cr_size_nwse
        {200, 50, -2},  // title bar: the arrow
        {330, 40, -2},  // over the close button: the arrow
        {500, 400, -2}, // over no window, inside the main window: the arrow
    };
    for (const Case& c : cases) {
        Move(c.x, c.y);
        Frame();
        EXPECT_EQ(Call("window_get_cursor", {}).Real(), c.cursor) << c.x << ", " << c.y;
    }
    // Where the left edge and the bottom-left corner overlap, the edge wins, for the shape and for the drag.
    Move(30, 271);
    Frame();
    EXPECT_EQ(Call("window_get_cursor", {}).Real(), -9);
    Button(true, 30, 271);
    Frame();
    EXPECT_STREQ(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_DRAG_DIR)).Text(), "left");
    Button(false, 30, 271);
    Frame();
    EXPECT_EQ(Rect(w), (std::vector<double>{32, 32, 352, 272}));
    // A pop-up menu open elsewhere: the window changes no shape and starts no drag.
    kxl::Value menu = Run(kxl_Script_VyrUI_menu_create);
    Move(500, 400);
    Frame();
    Run(kxl_Script_VyrUI_menu_open, menu, 450, 300);
    ASSERT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_MENU_OPEN))), menu.Real());
    const double shape = Call("window_get_cursor", {}).Real();
    Move(30, 150);
    Frame();
    EXPECT_EQ(Call("window_get_cursor", {}).Real(), shape);
    EXPECT_EQ(Number(Field(w, KXL_INSTANCE(btn_close_ind))), 0);
    Move(330, 40); // over the close button
    Frame();
    EXPECT_EQ(Number(Field(w, KXL_INSTANCE(btn_close_ind))), 0) << "no hover while the menu is open";
    Run(kxl_Script_VyrUI_menu_destroy, menu);
    // A window that is not resizable shows no resize shapes.
    Run(kxl_Script_VyrUI_window_set_resizable, w, 0);
    Move(33, 150);
    Frame();
    EXPECT_EQ(Call("window_get_cursor", {}).Real(), -2);
}

// The right edge dragged leftward as far as the mouse goes stops at the least width; the left edge of a maximised
// window dragged inward ends its maximised state.
TEST_F(EditorRoom, EdgeDragsStopAtTheLeastWidthAndEndTheMaximisedState) {
    kxl::Value w = Run(kxl_Script_VyrUI_window_create, 100, 50, 200, 150);
    Drag(302, 120, 0, 120);
    EXPECT_EQ(Rect(w), (std::vector<double>{100, 50, 198, 200}));
    Run(kxl_Script_VyrUI_window_maximize, w);
    ASSERT_EQ(Number(Field(w, KXL_INSTANCE(maximized))), 1);
    Drag(1, 200, 101, 200);
    EXPECT_EQ(Number(Field(w, KXL_INSTANCE(maximized))), 0);
    EXPECT_EQ(Rect(w)[0], 101);
}

// While a window is dragged the pointer keeps the shape the drag started with, even off every window; a minimised
// main window changes neither the root, the GUI layer nor a maximised window, and runs no resize callback.
TEST_F(EditorRoom, ADragKeepsThePointerAndMinimisingChangesNothing) {
    // The update changes the pointer only while the pointer is inside the main window on the desktop: the main
    // window is put where the desktop pointer of the test's display stands.
    Call("window_set_position", {0, 0});
    Frame();
    kxl::Value w = Run(kxl_Script_VyrUI_window_create, 100, 50, 200, 150);
    Move(97, 120); // the left edge
    Frame();
    ASSERT_EQ(Call("window_get_cursor", {}).Real(), -9);
    Button(true, 97, 120);
    Frame();
    for (int x : {200, 350, 500}) { // the window stops at its least width: the pointer leaves it
        Move(x, 120);
        Frame();
        ASSERT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_DRAG))), 1);
        EXPECT_EQ(Call("window_get_cursor", {}).Real(), -9) << x;
    }
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_MOUSE_OVER))), -1);
    Button(false, 500, 120);
    Frame(2); // the update of the release's step runs before the window ends its drag
    EXPECT_NE(Call("window_get_cursor", {}).Real(), -9) << "the update takes the pointer again once the drag is over";

    Run(kxl_Script_VyrUI_window_maximize, w);
    kxl::Script(Instance_Find((int32_t)w.Real()), nullptr, kxl_Script_VyrUI_root_set_on_resize,
                Script_Find("VyrUI_window_unfocus"));
    kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_FOCUSED)) = w; // the callback would clear it
    const std::vector<double> rect = Rect(w);
    const double rootW = Number(kxl::Global(KXL_GLOBAL(VYRUI_ROOT_WIDTH)));
    const double rootH = Number(kxl::Global(KXL_GLOBAL(VYRUI_ROOT_HEIGHT)));
    pwin::Message m;
    m.type = pwin::MSG_SIZE;
    m.sizeType = 1; // minimised: the window system reports no area
    Send(m);
    Frame(15);
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_ROOT_WIDTH))), rootW);
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_ROOT_HEIGHT))), rootH);
    EXPECT_EQ(Call("display_get_gui_width", {}).Real(), rootW);
    EXPECT_EQ(Call("display_get_gui_height", {}).Real(), rootH);
    EXPECT_EQ(Rect(w), rect);
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_FOCUSED))), w.Real()) << "the resize callback ran";
}

TEST_F(EditorRoom, TheMouseIsOverTheToolkitOnWindowsDragsAndRootWidgets) {
    Move(500, 400);
    Frame();
    EXPECT_EQ(Run(kxl_Script_VyrUI_mouse_over).Real(), 0);
    kxl::Value f = Run(kxl_Script_VyrUI_frame_create, -1, 480, 380, 40, 30);
    EXPECT_EQ(Run(kxl_Script_VyrUI_mouse_over).Real(), 1); // a root frame under the mouse
    Run(kxl_Script_VyrUI_frame_set_visible, f, 0);
    EXPECT_EQ(Run(kxl_Script_VyrUI_mouse_over).Real(), 0); // a hidden one never counts
    Run(kxl_Script_VyrUI_window_create, 400, 300, 200, 150);
    Frame();
    EXPECT_EQ(Run(kxl_Script_VyrUI_mouse_over).Real(), 1); // a window under the mouse
    Move(10, 10);
    Frame();
    EXPECT_EQ(Run(kxl_Script_VyrUI_mouse_over).Real(), 0);
    kxl::Global(KXL_GLOBAL(VYRUI_MENU_OPEN)) = 7;
    EXPECT_EQ(Run(kxl_Script_VyrUI_mouse_over).Real(), 1); // an open menu claims the mouse anywhere
    // Claims that name no live instance are released at the next step.
    kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)) = 424242;
    kxl::Global(KXL_GLOBAL(VYRUI_INPUTBOX_MOUSE_OVER)) = 424243;
    Frame();
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_MENU_OPEN))), -1);
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR))), -1);
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_INPUTBOX_MOUSE_OVER))), -1);
    EXPECT_EQ(Run(kxl_Script_VyrUI_mouse_over).Real(), 0);
}

TEST_F(EditorRoom, ARestartStartsTheWindowAsTheFirstStartDid) {
    // A run raises the window's minimum and sizes the window; it ends and the program starts again in this
    // process. The new run's window is the one a first start makes.
    const double width = Call("window_get_width", {}).Real(), height = Call("window_get_height", {}).Real();
    RaiseTheMinimumThenAskForASize();
    Call("application_surface_enable", {kxl::Value(0)});
    TearDown();
    SetUp();
    Frame(15);
    EXPECT_EQ(Call("application_surface_is_enabled", {}).Real(), 1); // the room draws through it again
    EXPECT_EQ(Call("window_get_width", {}).Real(), width);
    EXPECT_EQ(Call("window_get_height", {}).Real(), height);
    EXPECT_EQ(g_GR.backBufferWidth, width);
    EXPECT_EQ(g_GR.backBufferHeight, height);
}

// A left press over no input box ends the editing of every selected box, in a window or at the root, but not while a
// pop-up menu is open.
TEST_F(EditorRoom, APressOutsideInputBoxesEndsTheirEditingUnlessAMenuIsOpen) {
    kxl::Value w = Run(kxl_Script_VyrUI_window_create, 100, 100, 300, 200);
    kxl::Value inWindow = Run(kxl_Script_VyrUI_inputbox_create, w, 10, 10, 100, 22);
    kxl::Value atRoot = Run(kxl_Script_VyrUI_inputbox_create, -1, 10, 480, 100, 22);
    Move(600, 450);
    Frame();
    auto selectBoth = [&] {
        for (const kxl::Value& b : {inWindow, atRoot}) kxl::Set(nullptr, nullptr, b, KXL_INSTANCE(selected), 1);
    };
    auto selected = [&] {
        return std::vector<double>{Number(Field(inWindow, KXL_INSTANCE(selected))), Number(Field(atRoot, KXL_INSTANCE(selected)))};
    };
    selectBoth();
    kxl::Value menu = Run(kxl_Script_VyrUI_menu_create);
    Run(kxl_Script_VyrUI_menu_open, menu, 400, 300);
    Frame();
    Button(true, 600, 450);
    Frame();
    Button(false, 600, 450);
    Frame();
    EXPECT_EQ(selected(), (std::vector<double>{1, 1})) << "a press while a menu is open";
    Frame(2);
    ASSERT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_MENU_OPEN))), -1);
    struct Press {
        const char* where;
        int x, y;
    } presses[] = {{"over no window", 600, 450}, {"inside the window, off its box", 300, 250}};
    for (const Press& p : presses) {
        selectBoth();
        Move(p.x, p.y);
        Frame();
        Button(true, p.x, p.y);
        Frame();
        Button(false, p.x, p.y);
        Frame();
        EXPECT_EQ(selected(), (std::vector<double>{0, 0})) << p.where;
    }
}

// The hit areas of root widgets: a button over its rectangle (its right and bottom edges outside), a tab control
// without tabs over its body only, labels and colour bars never, an input box only through its hover claim; a
// slider's thumb counts where it stands out of the track.
TEST_F(EditorRoom, RootWidgetsClaimTheMouseOverTheirHitAreas) {
    Run(kxl_Script_VyrUI_button_create, -1, 10, 10, 128, 24, "OK");
    kxl::Value tabs = Run(kxl_Script_VyrUI_tabcontrol_create, -1, 200, 10, 150, 100);
    Run(kxl_Script_VyrUI_label_create, -1, 10, 300, "Label");
    kxl::Value box = Run(kxl_Script_VyrUI_inputbox_create, -1, 10, 340, 100, 22);
    Run(kxl_Script_VyrUI_colorbar_create, -1, 10, 380, 100, 16, 0);
    kxl::Value slider = Run(kxl_Script_VyrUI_slider_create, -1, 400, 300, 100, 0);
    const double strip = Call("sprite_get_height", {Field(tabs, KXL_INSTANCE(sprite_tabcontrol_tab_selected))}).Real();
    const double track = Call("sprite_get_height", {Field(slider, KXL_INSTANCE(sprite_slider_hor))}).Real();
    const double thumb = Call("sprite_get_height", {Field(slider, KXL_INSTANCE(sprite_slider_hor_button))}).Real();
    ASSERT_GT(thumb, track) << "the thumb stands out of the track";
    const double thumbX = 400 + Field(slider, KXL_INSTANCE(slider_limit)).Real() + Field(slider, KXL_INSTANCE(slider_pos)).Real();
    const double thumbTop = 300 + std::trunc(track / 2) - std::trunc(thumb / 2);
    struct Point {
        const char* what;
        double x, y;
        double over;
    } points[] = {
        {"button's corner", 10, 10, 1},
        {"past the button's right edge", 138, 10, 0},
        {"below the button's bottom edge", 10, 34, 0},
        {"tab control's body", 220, 10 + strip + 1, 1},
        {"tab strip without tabs", 205, 12, 0},
        {"label", 12, 302, 0},
        {"input box: through its hover claim alone", 12, 342, 1},
        {"colour bar", 12, 382, 0},
        {"thumb above the track", thumbX, thumbTop, 1},
        {"nothing", 600, 500, 0},
    };
    for (const Point& p : points) {
        Move((int)p.x, (int)p.y);
        Frame();
        EXPECT_EQ(Run(kxl_Script_VyrUI_mouse_over).Real(), p.over) << p.what;
        EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_INPUTBOX_MOUSE_OVER))), p.y == 342 ? box.Real() : -1) << p.what;
    }
}
