// The toolkit core in the editor's room: the controller, two windows and a nested frame, driven by window
// messages through the input layer, with the rectangles the toolkit's rules give.
#include "EditorRoom.h"
#include <functional>
#include "Code/Code_Function.h"
#include "Code/VM_Call.h"
#include "Platform/MemoryManager.h"
#include "Code/Code_Script.h"
#include "Object/Object_Class.h"

using Rectangle = std::vector<double>;

TEST_F(EditorRoom, TheRoomStartsTheController) {
    ASSERT_NE(Run_CurrentRoom, nullptr);
    EXPECT_EQ(Run_CurrentRoom->speed, 144);
    EXPECT_EQ(Run_CurrentRoom->width, 640);
    EXPECT_EQ(Run_CurrentRoom->height, 544);
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_ROOT_WIDTH))), 640);
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_ROOT_HEIGHT))), 544);
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_SELECTED))), -1);
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_GRAB_SIZE))), 8);
    EXPECT_TRUE(List(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_LIST))).empty());
    // The first frame drew the GUI: the back surface exists and nothing asks for it again.
    EXPECT_EQ(Call("surface_exists", {kxl::Global(KXL_GLOBAL(VYRUI_BACK_SURFACE))}).Real(), 1);
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_BACK_SURFACE_UPDATE))), 0);
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_MENU_MOUSE_OVER))), 0);
    // A back surface freed from outside is made and rendered again at the next frame.
    Call("surface_free", {kxl::Global(KXL_GLOBAL(VYRUI_BACK_SURFACE))});
    Frame();
    EXPECT_EQ(Call("surface_exists", {kxl::Global(KXL_GLOBAL(VYRUI_BACK_SURFACE))}).Real(), 1);
    EXPECT_EQ(Call("surface_get_width", {kxl::Global(KXL_GLOBAL(VYRUI_BACK_SURFACE))}).Real(), 640);
}

TEST_F(EditorRoom, WindowsAreOrderedSelectedMovedResizedSnappedMaximisedAndClosed) {
    kxl::Value w1 = Run(kxl_Script_VyrUI_window_create, 100, 50, 200, 150);
    EXPECT_EQ(Rect(w1), (Rectangle{100, 50, 300, 200}));
    EXPECT_EQ((Rectangle{Field(w1, KXL_INSTANCE(x1_prev)).Real(), Field(w1, KXL_INSTANCE(y1_prev)).Real(),
                         Field(w1, KXL_INSTANCE(x2_prev)).Real(), Field(w1, KXL_INSTANCE(y2_prev)).Real()}),
              (Rectangle{32, 32, 352, 272}));
    kxl::Value w2 = Run(kxl_Script_VyrUI_window_create, 150, 100, 200, 150);
    kxl::Value list = kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_LIST));
    EXPECT_EQ(List(list), (Rectangle{w1.Real(), w2.Real()}));
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_SELECTED))), w2.Real());

    // A press on the part of the lower window that shows selects it and puts it on top.
    Click(110, 150);
    EXPECT_EQ(List(list), (Rectangle{w2.Real(), w1.Real()}));
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_SELECTED))), w1.Real());
    EXPECT_EQ(Rect(w1), (Rectangle{100, 50, 300, 200}));

    // Moved by its title bar: the corners at the drag's start plus the mouse's travel.
    Drag(200, 65, 260, 105);
    EXPECT_EQ(Rect(w1), (Rectangle{160, 90, 360, 240}));
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_DRAG))), 0);
    // Resized by its bottom-right corner, then by its left edge as far as the minimum width (98) lets it.
    Drag(362, 243, 402, 263);
    EXPECT_EQ(Rect(w1), (Rectangle{160, 90, 400, 260}));
    Drag(157, 150, 500, 150);
    EXPECT_EQ(Rect(w1), (Rectangle{302, 90, 400, 260}));
    // Moved by its title bar past the GUI's right edge: it stops at x2 = 639. (A title-bar press long after the
    // last one is no double click.)
    Pause();
    Drag(310, 100, 610, 100);
    EXPECT_EQ(Rect(w1), (Rectangle{541, 90, 639, 260}));

    // Alt with the left arrow snaps the selected window to the left half.
    Key(18, true);
    Key(37, true);
    Frame();
    Key(37, false);
    Key(18, false);
    Frame();
    EXPECT_EQ(Rect(w1), (Rectangle{1, 1, 320, 543}));

    // The maximise button maximises (the rectangle is kept), the restore button in its place restores.
    Click(250, 15);
    EXPECT_EQ(Rect(w1), (Rectangle{1, 1, 639, 543}));
    EXPECT_EQ(Number(Field(w1, KXL_INSTANCE(maximized))), 1);
    Click(570, 15);
    EXPECT_EQ(Rect(w1), (Rectangle{1, 1, 320, 543}));
    EXPECT_EQ(Number(Field(w1, KXL_INSTANCE(maximized))), 0);
    // A double click on the title bar maximises; the title bar cannot move a maximised window.
    Pause();
    Click(100, 20);
    Click(100, 20);
    EXPECT_EQ(Rect(w1), (Rectangle{1, 1, 639, 543}));
    Pause();
    Drag(300, 20, 200, 200);
    EXPECT_EQ(Rect(w1), (Rectangle{1, 1, 639, 543}));
    EXPECT_EQ(Number(Field(w1, KXL_INSTANCE(maximized))), 1);
    Pause();
    Click(100, 20);
    Click(100, 20);
    EXPECT_EQ(Rect(w1), (Rectangle{1, 1, 320, 543}));

    // The close button closes it: it stays in the list, and the window below it is selected.
    Click(300, 15);
    EXPECT_EQ(Number(Field(w1, KXL_INSTANCE(closed))), 1);
    EXPECT_EQ(List(list), (Rectangle{w1.Real(), w2.Real()}));
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_SELECTED))), w2.Real());
    // A closed window is never under the mouse.
    Move(100, 300);
    Frame();
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_MOUSE_OVER))), -1);
    Run(kxl_Script_VyrUI_window_open, w1);
    EXPECT_EQ(Number(Field(w1, KXL_INSTANCE(closed))), 0);
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_SELECTED))), w1.Real());
}

TEST_F(EditorRoom, AFocusedWindowIsTheOnlyOneThePointerReaches) {
    kxl::Value w1 = Run(kxl_Script_VyrUI_window_create, 100, 50, 200, 150);
    kxl::Value w2 = Run(kxl_Script_VyrUI_window_create, 400, 50, 200, 150);
    Run(kxl_Script_VyrUI_window_close, w1);
    Run(kxl_Script_VyrUI_window_focus, w1); // opens, selects and focuses it
    EXPECT_EQ(Number(Field(w1, KXL_INSTANCE(closed))), 0);
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_FOCUSED))), w1.Real());
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_window_is_focused, w1)), 1);
    // A press on the other window neither selects nor moves it.
    Drag(500, 65, 450, 100);
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_SELECTED))), w1.Real());
    EXPECT_EQ(Rect(w2), (Rectangle{400, 50, 600, 200}));
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_MOUSE_OVER))), -1);
    // Closing the focused window clears the focus and runs its close callback as the instance that set it
    // (VyrUI_root_set_on_resize, run without arguments, records that instance).
    Run(kxl_Script_VyrUI_window_set_on_close, w1, Script_Find("VyrUI_root_set_on_resize"));
    EXPECT_EQ(Number(Field(w1, KXL_INSTANCE(on_close_obj))), 100000);
    Run(kxl_Script_VyrUI_window_close, w1);
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_ROOT_ON_RESIZE_OBJ))), 100000);
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_FOCUSED))), -1);
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_SELECTED))), w2.Real());
    // Destroying a window takes it out of the list and selects the top window left.
    Run(kxl_Script_VyrUI_window_destroy, w2);
    EXPECT_EQ(List(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_LIST))), (Rectangle{w1.Real()}));
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_SELECTED))), w1.Real());
    EXPECT_EQ(Call("instance_exists", {w2}).Real(), 0);
}

// The window under the pointer is looked for from the top of the stack; a resizable window's grab border reaches
// past its left, right and bottom edges but not above it, and a focused window hides every other one.
TEST_F(EditorRoom, TheWindowUnderThePointerIsTheTopmostWithItsBorderAndTheFocus) {
    kxl::Value below = Run(kxl_Script_VyrUI_window_create, 100, 100, 200, 150); // 100..300 x 100..250
    kxl::Value above = Run(kxl_Script_VyrUI_window_create, 150, 120, 200, 150); // 150..350 x 120..270
    ASSERT_EQ(Number(Field(above, KXL_INSTANCE(resizable))), 1);
    const int g = (int)Number(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_GRAB_SIZE)));
    ASSERT_GE(g, 4);
    auto overAt = [&](int x, int y) {
        Move(x, y);
        Frame();
        return Number(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_MOUSE_OVER)));
    };
    const double none = -1;
    struct Case {
        const char* what;
        int x, y;
        double expected;
    } cases[] = {
        {"where both lie, the later in the list", 200, 200, above.Real()},
        {"only the lower one", 110, 110, below.Real()},
        {"3 pixels above the upper one's top edge", 320, 117, none},
        {"3 pixels below its bottom edge", 320, 272, above.Real()},
        {"3 pixels right of its right edge", 352, 200, above.Real()},
        {"3 pixels left of the lower one's left edge", 97, 180, below.Real()},
        {"past the border", 350 + g, 200, none},
    };
    for (const Case& c : cases) EXPECT_EQ(overAt(c.x, c.y), c.expected) << c.what;

    // With the lower window focused the upper one is not seen: the lower one is found beneath it, and nothing
    // outside it.
    Run(kxl_Script_VyrUI_window_focus, below);
    Frame();
    EXPECT_EQ(List(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_LIST))).back(), below.Real()) << "focusing raised it";
    Run(kxl_Script_VyrUI_window_select, above); // back on top of the stack, the focus kept
    ASSERT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_FOCUSED))), below.Real());
    EXPECT_EQ(overAt(200, 200), below.Real());
    EXPECT_EQ(List(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_LIST))).back(), above.Real()) << "the upper one stayed on top";
    EXPECT_EQ(overAt(330, 200), none) << "over the upper window only";

}

TEST_F(EditorRoom, GeometrySettersFitTheWindowIntoTheGui) {
    kxl::Value w = Run(kxl_Script_VyrUI_window_create, 32, 32, 320, 240);
    EXPECT_EQ((Rectangle{Run(kxl_Script_VyrUI_window_get_inner_x1, w).Real(), Run(kxl_Script_VyrUI_window_get_inner_y1, w).Real(),
                         Run(kxl_Script_VyrUI_window_get_inner_x2, w).Real(), Run(kxl_Script_VyrUI_window_get_inner_y2, w).Real(),
                         Run(kxl_Script_VyrUI_window_get_inner_width, w).Real(),
                         Run(kxl_Script_VyrUI_window_get_inner_height, w).Real()}),
              (Rectangle{37, 60, 347, 267, 310, 207}));
    struct Case {
        TScriptFunction setter;
        Rectangle start;
        double value;
        Rectangle expected;
    } cases[] = {
        {kxl_Script_VyrUI_window_set_width, {32, 32, 352, 272}, 10, {32, 32, 130, 272}},    // minimum width 98
        {kxl_Script_VyrUI_window_set_height, {32, 32, 352, 272}, 10, {32, 32, 352, 73}},    // minimum height 41
        {kxl_Script_VyrUI_window_set_width, {100, 32, 300, 272}, 5000, {1, 32, 639, 272}},  // 638 wide
        {kxl_Script_VyrUI_window_set_width, {500, 32, 800, 272}, 300, {339, 32, 639, 272}}, // slid left
        {kxl_Script_VyrUI_window_set_x, {32, 32, 352, 272}, -50, {1, 32, 321, 272}},
        {kxl_Script_VyrUI_window_set_y, {32, 32, 352, 272}, 0, {32, 1, 352, 241}},
        {kxl_Script_VyrUI_window_set_height, {32, 500, 352, 700}, 400, {32, 143, 352, 543}}, // moved up
    };
    for (const Case& c : cases) {
        kxl::Set(nullptr, nullptr, w, KXL_INSTANCE(x1), c.start[0]);
        kxl::Set(nullptr, nullptr, w, KXL_INSTANCE(y1), c.start[1]);
        kxl::Set(nullptr, nullptr, w, KXL_INSTANCE(x2), c.start[2]);
        kxl::Set(nullptr, nullptr, w, KXL_INSTANCE(y2), c.start[3]);
        Run(c.setter, w, c.value);
        EXPECT_EQ(Rect(w), c.expected) << c.value;
    }
    // Maximising keeps the rectangle; maximising again restores its size, clamped into the GUI.
    kxl::Set(nullptr, nullptr, w, KXL_INSTANCE(x1), 10);
    kxl::Set(nullptr, nullptr, w, KXL_INSTANCE(y1), 20);
    kxl::Set(nullptr, nullptr, w, KXL_INSTANCE(x2), 110);
    kxl::Set(nullptr, nullptr, w, KXL_INSTANCE(y2), 220);
    Run(kxl_Script_VyrUI_window_maximize, w);
    EXPECT_EQ(Rect(w), (Rectangle{1, 1, 639, 543}));
    Run(kxl_Script_VyrUI_window_maximize, w);
    EXPECT_EQ(Rect(w), (Rectangle{10, 20, 110, 220}));
    // Centring a 321 x 200 window in the 640 x 544 GUI.
    kxl::Set(nullptr, nullptr, w, KXL_INSTANCE(x2), 10 + 321);
    Run(kxl_Script_VyrUI_window_center, w);
    EXPECT_EQ(Rect(w), (Rectangle{160, 172, 481, 372}));
    EXPECT_EQ(Run(kxl_Script_VyrUI_window_get_sprite, w, 5).Real(), 0);
    EXPECT_EQ(Run(kxl_Script_VyrUI_window_is_opened, 123456).Real(), 0);
}

TEST_F(EditorRoom, FramesNestTheirPositionsListsAndRedrawFlags) {
    kxl::Value w = Run(kxl_Script_VyrUI_window_create, 150, 100, 200, 150);
    kxl::Value f = Run(kxl_Script_VyrUI_frame_create, w, 10, 20, 100, 80);
    kxl::Value g = Run(kxl_Script_VyrUI_frame_create, f, 5, 6, 50, 40);
    EXPECT_EQ(List(Field(w, KXL_INSTANCE(component_list))), (Rectangle{f.Real()}));
    EXPECT_EQ(List(Field(f, KXL_INSTANCE(component_list))), (Rectangle{g.Real()}));
    EXPECT_EQ(Run(kxl_Script_VyrUI_frame_get_relative_x, g).Real(), 155 + 10 + 5);
    EXPECT_EQ(Run(kxl_Script_VyrUI_frame_get_relative_y, g).Real(), 128 + 20 + 6);
    EXPECT_EQ(Run(kxl_Script_VyrUI_frame_get_window, g).Real(), w.Real());
    EXPECT_EQ(Run(kxl_Script_VyrUI_frame_is_visible_global, g).Real(), 1);
    // Three frames of depth 0 in one parent; the second set to -1 goes last (drawn on top).
    kxl::Value a = Run(kxl_Script_VyrUI_frame_create, -1, 0, 0, 10, 10);
    kxl::Value b = Run(kxl_Script_VyrUI_frame_create, -1, 0, 0, 10, 10);
    kxl::Value c = Run(kxl_Script_VyrUI_frame_create, -1, 0, 0, 10, 10);
    Run(kxl_Script_VyrUI_frame_set_depth, b, -1);
    EXPECT_EQ(List(kxl::Global(KXL_GLOBAL(VYRUI_BACK_COMPONENT_LIST))), (Rectangle{a.Real(), c.Real(), b.Real()}));
    Run(kxl_Script_VyrUI_frame_set_width, a, -20);
    EXPECT_EQ(Field(a, KXL_INSTANCE(width)).Real(), 1);
    Frame();

    // Invalidation: a nested frame flags its frame and its window, not the root.
    EXPECT_EQ(Field(w, KXL_INSTANCE(surf_update)).Real(), 0);
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_BACK_SURFACE_UPDATE))), 0);
    Run(kxl_Script___VyrUI_redraw, g);
    EXPECT_EQ(Field(g, KXL_INSTANCE(surf_update)).Real(), 1);
    EXPECT_EQ(Field(f, KXL_INSTANCE(surf_update)).Real(), 1);
    EXPECT_EQ(Field(w, KXL_INSTANCE(surf_update)).Real(), 1);
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_BACK_SURFACE_UPDATE))), 0);
    Frame();
    EXPECT_EQ(Field(w, KXL_INSTANCE(surf_update)).Real(), 0);
    EXPECT_EQ(Field(g, KXL_INSTANCE(surf_update)).Real(), 0);
    Run(kxl_Script___VyrUI_redraw, -1);
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_BACK_SURFACE_UPDATE))), 1);
    Run(kxl_Script___VyrUI_redraw, a); // a frame on the root flags the root too
    EXPECT_EQ(Field(a, KXL_INSTANCE(surf_update)).Real(), 1);
    Frame();
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_BACK_SURFACE_UPDATE))), 0);

    // The mouse over frames: half-open rectangles, and a child only where its parent is hit too.
    Move(170 + 49, 154);
    Frame();
    EXPECT_EQ(Run(kxl_Script_VyrUI_frame_mouse_over, g).Real(), 1);
    Move(170 + 50, 154);
    Frame();
    EXPECT_EQ(Run(kxl_Script_VyrUI_frame_mouse_over, g).Real(), 0);

    // Destroying the window destroys its frame (its direct component) and frees its list.
    Run(kxl_Script_VyrUI_window_close, w);
    EXPECT_EQ(Run(kxl_Script_VyrUI_frame_is_visible_global, g).Real(), 0);
    Run(kxl_Script_VyrUI_window_destroy, w);
    Frame();
    EXPECT_EQ(Call("instance_exists", {f}).Real(), 0);
    EXPECT_EQ(Run(kxl_Script_VyrUI_frame_get_x, f).Real(), 0);
}

// A surface that nothing invalidated is composed again as it is; an invalidated one is drawn again.
TEST_F(EditorRoom, NothingIsRenderedAgainUntilItIsInvalidated) {
    kxl::Value w = Run(kxl_Script_VyrUI_window_create, 100, 100, 200, 150);
    Frame();
    kxl::Value surf = Field(w, KXL_INSTANCE(surf));
    ASSERT_EQ(Call("surface_exists", {surf}).Real(), 1);
    kxl::Value before = Call("surface_getpixel", {surf, 3, 3});
    // Mark the cached surface.
    Call("surface_set_target", {surf});
    Call("draw_set_colour", {0x0000FF});
    Call("draw_point", {3, 3});
    Call("surface_reset_target", {});
    kxl::Value marked = Call("surface_getpixel", {surf, 3, 3});
    ASSERT_NE(marked.Real(), before.Real());
    Frame(3);
    EXPECT_EQ(Call("surface_getpixel", {surf, 3, 3}).Real(), marked.Real()) << "the window was rendered again";
    Run(kxl_Script___VyrUI_redraw, w);
    Frame();
    EXPECT_EQ(Call("surface_getpixel", {surf, 3, 3}).Real(), before.Real()) << "the invalidated window was not rendered";
    // A window one pixel wider is rendered again at its new size without being invalidated.
    kxl::Set(nullptr, nullptr, w, KXL_INSTANCE(x2), 301);
    Frame();
    EXPECT_EQ(Call("surface_get_width", {Field(w, KXL_INSTANCE(surf))}).Real(), 191);
}

TEST_F(EditorRoom, GeometryTests) {
    struct Case {
        std::vector<double> args;
        double expected;
    } pir[] = {{{10, 10, 10, 10, 5, 5}, 1}, {{15, 10, 10, 10, 5, 5}, 0}, {{10, 15, 10, 10, 5, 5}, 0}, {{10, 10, 10, 10, 0, 5}, 0}},
      rir[] = {{{0, 0, 10, 10, 9, 0, 10, 10}, 1}, {{0, 0, 10, 10, 10, 0, 10, 10}, 0}, {{0, 0, 10, 10, -10, 0, 10, 10}, 0}};
    for (const Case& c : pir)
        EXPECT_EQ(Run(kxl_Script_VyrUI_pir, c.args[0], c.args[1], c.args[2], c.args[3], c.args[4], c.args[5]).Real(), c.expected);
    for (const Case& c : rir)
        EXPECT_EQ(Run(kxl_Script_VyrUI_rir, c.args[0], c.args[1], c.args[2], c.args[3], c.args[4], c.args[5], c.args[6], c.args[7])
                      .Real(),
                  c.expected);
}

// Alt with each arrow snaps the selected, resizable window to a half of the 640 x 544 GUI; not while an input
// box would take the keys, for a window that is not resizable, or for one that is not selected.
TEST_F(EditorRoom, AltAndAnArrowSnapTheSelectedWindow) {
    kxl::Value other = Run(kxl_Script_VyrUI_window_create, 300, 300, 200, 150);
    kxl::Value w = Run(kxl_Script_VyrUI_window_create, 40, 40, 200, 150);
    auto snap = [&](int vk) {
        Key(18, true);
        Key(vk, true);
        Frame();
        Key(vk, false);
        Key(18, false);
        Frame();
    };
    struct Case {
        int vk;
        Rectangle expected;
    } cases[] = {{37, {1, 1, 320, 543}}, {39, {320, 1, 639, 543}}, {38, {1, 1, 639, 272}}, {40, {1, 272, 639, 543}}};
    for (const Case& c : cases) {
        kxl::Set(nullptr, nullptr, w, KXL_INSTANCE(maximized), 1);
        snap(c.vk);
        EXPECT_EQ(Rect(w), c.expected) << c.vk;
        EXPECT_EQ(Number(Field(w, KXL_INSTANCE(maximized))), 0);
    }
    EXPECT_EQ(Rect(other), (Rectangle{300, 300, 500, 450})); // not selected: left alone
    Run(kxl_Script_VyrUI_window_set_resizable, w, 0);
    snap(37);
    EXPECT_EQ(Rect(w), (Rectangle{1, 272, 639, 543}));
    Run(kxl_Script_VyrUI_window_set_resizable, w, 1);
    // With a menu open, Alt and an arrow is a shortcut like any other: the menu closes and the window snaps.
    kxl::Value menu = Run(kxl_Script_VyrUI_menu_create);
    Run(kxl_Script_VyrUI_menu_open, menu, 10, 10);
    ASSERT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_MENU_OPEN))), menu.Real());
    snap(37);
    EXPECT_EQ(Rect(w), (Rectangle{1, 1, 320, 543}));
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_MENU_OPEN))), -1);
    Run(kxl_Script_VyrUI_menu_destroy, menu);
}

// Every step fits every open window: at least its minimum size (running on_resize when that changed its size),
// inside the GUI, slid left before it is made narrower.
TEST_F(EditorRoom, EveryStepFitsTheWindowsIntoTheGui) {
    kxl::Value w = Run(kxl_Script_VyrUI_window_create, 32, 32, 1000, 240);
    kxl::Script(Instance_Find((int32_t)w.Real()), nullptr, kxl_Script_VyrUI_window_set_on_resize, w,
                Script_Find("VyrUI_root_set_on_resize"));
    Frame();
    EXPECT_EQ(Rect(w), (Rectangle{1, 32, 639, 272})); // 638 wide: slid 31 pixels left
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_ROOT_ON_RESIZE_OBJ))), w.Real()) << "on_resize ran as the window";
    kxl::Global(KXL_GLOBAL(VYRUI_ROOT_ON_RESIZE_OBJ)) = -1;
    kxl::Set(nullptr, nullptr, w, KXL_INSTANCE(x1), -20);
    kxl::Set(nullptr, nullptr, w, KXL_INSTANCE(x2), 280);
    Frame();
    EXPECT_EQ(Rect(w), (Rectangle{1, 32, 301, 272})); // moved to 1, width kept: no callback
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_ROOT_ON_RESIZE_OBJ))), -1);
    kxl::Set(nullptr, nullptr, w, KXL_INSTANCE(x2), 51);
    Frame();
    EXPECT_EQ(Rect(w), (Rectangle{1, 32, 99, 272})); // widened to the minimum of 98
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_ROOT_ON_RESIZE_OBJ))), w.Real());
    // A closed window is not fitted; its buttons go inactive.
    Run(kxl_Script_VyrUI_window_close, w);
    kxl::Set(nullptr, nullptr, w, KXL_INSTANCE(x2), 51);
    Frame();
    EXPECT_EQ(Rect(w), (Rectangle{1, 32, 51, 272}));
    EXPECT_EQ(Number(Field(w, KXL_INSTANCE(btn_close_ind))), 3);
}

// A press held on a title button: the window shows it held, no other window takes the pointer for a button, and a
// release elsewhere only resets the button.
TEST_F(EditorRoom, ATitleButtonHeldAndReleasedElsewhere) {
    kxl::Value w = Run(kxl_Script_VyrUI_window_create, 32, 32, 320, 240);
    kxl::Value outside = Run(kxl_Script_VyrUI_button_create, -1, 400, 300, 60, 24, "Outside");
    Move(330, 45); // the close button spans x 311 to 351, y 33 to 61
    Frame();
    EXPECT_EQ(Number(Field(w, KXL_INSTANCE(btn_close_ind))), 1);
    Button(true, 330, 45);
    Frame();
    EXPECT_EQ(Number(Field(w, KXL_INSTANCE(btn_close_selected))), 1);
    EXPECT_EQ(Number(Field(w, KXL_INSTANCE(btn_close_ind))), 2);
    EXPECT_EQ(Run(kxl_Script_VyrUI_window_button_selected, -1).Real(), 1);
    EXPECT_EQ(Run(kxl_Script_VyrUI_window_button_selected, w).Real(), 0);
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_DRAG))), 0) << "a press on a button starts no drag";
    // While it is held no widget takes the pointer: a button outside the window is not lit under it.
    Move(410, 310);
    Frame();
    EXPECT_EQ(Number(Field(outside, KXL_INSTANCE(ind))), 0);
    Move(200, 200);
    Frame();
    Button(false, 200, 200);
    Frame();
    EXPECT_EQ(Number(Field(w, KXL_INSTANCE(closed))), 0);
    EXPECT_EQ(Number(Field(w, KXL_INSTANCE(btn_close_selected))), 0);
    EXPECT_EQ(Number(Field(w, KXL_INSTANCE(btn_close_ind))), 0);
    Move(410, 310);
    Frame();
    EXPECT_EQ(Number(Field(outside, KXL_INSTANCE(ind))), 9);
    // Dragging the left edge of a maximised window inward ends its maximised state.
    Run(kxl_Script_VyrUI_window_maximize, w);
    Pause();
    Drag(1, 300, 99, 300);
    EXPECT_EQ(Number(Field(w, KXL_INSTANCE(maximized))), 0);
    EXPECT_EQ(Rect(w), (Rectangle{99, 1, 639, 543}));
}

// Every script that takes a window or a frame answers 0 and changes nothing for one that does not exist.
TEST_F(EditorRoom, ScriptsOnMissingWindowsAndFramesAnswerZero) {
    const TScriptFunction getters[] = {
        kxl_Script_VyrUI_window_get_x1,          kxl_Script_VyrUI_window_get_width,   kxl_Script_VyrUI_window_get_inner_x1,
        kxl_Script_VyrUI_window_get_inner_height, kxl_Script_VyrUI_window_get_title,  kxl_Script_VyrUI_window_get_on_close,
        kxl_Script_VyrUI_window_is_opened,       kxl_Script_VyrUI_window_is_focused,  kxl_Script_VyrUI_window_button_enabled,
        kxl_Script_VyrUI_frame_get_x,            kxl_Script_VyrUI_frame_get_depth,    kxl_Script_VyrUI_frame_get_relative_x,
        kxl_Script_VyrUI_frame_get_window,       kxl_Script_VyrUI_frame_mouse_over,   kxl_Script_VyrUI_frame_is_visible_global,
    };
    for (TScriptFunction f : getters) EXPECT_EQ(Run(f, 424242).Real(), 0);
    kxl::Value w = Run(kxl_Script_VyrUI_window_create, 10, 10, 200, 100);
    const TScriptFunction actions[] = {kxl_Script_VyrUI_window_select,  kxl_Script_VyrUI_window_close,
                                       kxl_Script_VyrUI_window_maximize, kxl_Script_VyrUI_window_focus,
                                       kxl_Script_VyrUI_window_destroy,  kxl_Script_VyrUI_frame_destroy};
    for (TScriptFunction f : actions) EXPECT_EQ(Run(f, 424242).Real(), 0);
    EXPECT_EQ(List(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_LIST))), (Rectangle{w.Real()}));
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_SELECTED))), w.Real());
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_FOCUSED))), -1);
    // A frame refuses a parent that is no window, frame or root, with a console line, and gives -1.
    EXPECT_EQ(Run(kxl_Script_VyrUI_frame_create, 424242, 0, 0, 10, 10).Real(), -1);
    EXPECT_EQ(Run(kxl_Script_VyrUI_window_button_enabled, w, 1).Real(), 1);
    EXPECT_EQ(Run(kxl_Script_VyrUI_window_button_enabled, w, 2).Real(), 0);
}

// Depths set after creation order the parent's list highest first; the y of a window is its inner top; a frame
// put into the parent it has changes nothing; a child frame reaching out of its parent is hit only inside both.
TEST_F(EditorRoom, FrameDepthsParentsAndOverhangingChildren) {
    kxl::Value w = Run(kxl_Script_VyrUI_window_create, 100, 100, 300, 200);
    kxl::Value f[3];
    const double depths[3] = {5, 0, 5};
    for (int i = 0; i < 3; ++i) {
        f[i] = Run(kxl_Script_VyrUI_frame_create, w, 10, 10, 50, 50);
        Run(kxl_Script_VyrUI_frame_set_depth, f[i], depths[i]);
    }
    EXPECT_EQ(List(Field(w, KXL_INSTANCE(component_list))), (Rectangle{f[0].Real(), f[2].Real(), f[1].Real()}));
    EXPECT_EQ(Run(kxl_Script_VyrUI_frame_get_relative_y, w).Real(),
              Run(kxl_Script_VyrUI_window_get_inner_y1, w).Real());
    Frame(3);
    ASSERT_EQ(Field(w, KXL_INSTANCE(surf_update)).Real(), 0);
    Run(kxl_Script_VyrUI_frame_set_frame, f[1], w);
    EXPECT_EQ(Field(w, KXL_INSTANCE(surf_update)).Real(), 0);
    EXPECT_EQ(List(Field(w, KXL_INSTANCE(component_list))), (Rectangle{f[0].Real(), f[2].Real(), f[1].Real()}));
    // Invalidating the window flags the window alone: neither the root nor the frames in it.
    ASSERT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_BACK_SURFACE_UPDATE))), 0);
    Run(kxl_Script___VyrUI_redraw, w);
    EXPECT_EQ(Field(w, KXL_INSTANCE(surf_update)).Real(), 1);
    EXPECT_EQ(Field(f[0], KXL_INSTANCE(surf_update)).Real(), 0);
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_BACK_SURFACE_UPDATE))), 0);

    // A child at (40, 40) of size 30 in a frame of size 50: only its top-left 10 by 10 lies inside the frame.
    kxl::Value child = Run(kxl_Script_VyrUI_frame_create, f[0], 40, 40, 30, 30);
    const double cx = Run(kxl_Script_VyrUI_frame_get_relative_x, child).Real();
    const double cy = Run(kxl_Script_VyrUI_frame_get_relative_y, child).Real();
    struct { double dx, dy; double over; } points[] = {{5, 5, 1}, {9, 9, 1}, {10, 5, 0}, {5, 10, 0}, {20, 20, 0}};
    for (auto& p : points) {
        Move((int)(cx + p.dx), (int)(cy + p.dy));
        Frame();
        EXPECT_EQ(Run(kxl_Script_VyrUI_frame_mouse_over, child).Real(), p.over) << p.dx << ", " << p.dy;
    }
}

// A frame moved to another container leaves the old list for the new one and flags both.
TEST_F(EditorRoom, AFrameMovesBetweenContainers) {
    kxl::Value w = Run(kxl_Script_VyrUI_window_create, 100, 100, 300, 200);
    kxl::Value f = Run(kxl_Script_VyrUI_frame_create, -1, 10, 10, 50, 50);
    kxl::Value child = Run(kxl_Script_VyrUI_frame_create, f, 1, 1, 5, 5);
    Frame();
    Run(kxl_Script_VyrUI_frame_set_frame, f, w);
    EXPECT_TRUE(List(kxl::Global(KXL_GLOBAL(VYRUI_BACK_COMPONENT_LIST))).empty());
    EXPECT_EQ(List(Field(w, KXL_INSTANCE(component_list))), (Rectangle{f.Real()}));
    EXPECT_EQ(Field(w, KXL_INSTANCE(surf_update)).Real(), 1);
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_BACK_SURFACE_UPDATE))), 1);
    EXPECT_EQ(Run(kxl_Script_VyrUI_frame_get_relative_x, child).Real(), 105 + 10 + 1);
    // Destroying the frame destroys its direct children and takes it out of its window's list.
    Run(kxl_Script_VyrUI_frame_destroy, f);
    Frame();
    EXPECT_TRUE(List(Field(w, KXL_INSTANCE(component_list))).empty());
    EXPECT_EQ(Call("instance_exists", {child}).Real(), 0);
    EXPECT_EQ(Call("instance_exists", {f}).Real(), 0);
}

// Alt with an arrow leaves the window alone while an input box anywhere has the keyboard focus; and a window of
// exactly the minimum width whose right edge lies past the GUI is neither slid nor narrowed.
TEST_F(EditorRoom, SnappingWaitsForTypingAndTheNarrowestWindowIsNotFitted) {
    kxl::Value w = Run(kxl_Script_VyrUI_window_create, 40, 40, 200, 150);
    kxl::Value box = Run(kxl_Script_VyrUI_inputbox_create, -1, 10, 500, 100, 22);
    Frame();
    auto snapLeft = [&] {
        Key(18, true);
        Key(37, true);
        Frame();
        Key(37, false);
        Key(18, false);
        Frame();
    };
    Run(kxl_Script_VyrUI_inputbox_set_selected, box, 1);
    Frame();
    snapLeft();
    EXPECT_EQ(Rect(w), (Rectangle{40, 40, 240, 190})) << "typing keeps the arrows";
    Run(kxl_Script_VyrUI_inputbox_set_selected, box, 0);
    Frame();
    snapLeft();
    EXPECT_EQ(Rect(w), (Rectangle{1, 1, 320, 543}));
    // 98 is the least width of a window with both title buttons.
    kxl::Set(nullptr, nullptr, w, KXL_INSTANCE(x1), 600);
    kxl::Set(nullptr, nullptr, w, KXL_INSTANCE(x2), 698);
    Frame();
    EXPECT_EQ(Rect(w), (Rectangle{600, 1, 698, 543}));
}

// A window that ends some other way than VyrUI_window_destroy (instance_destroy on it, its room's end) while it is
// dragged or holds the focus leaves neither behind: the drag ends, the focus goes, and the other windows take the
// pointer again. A drag or focus naming an instance that no longer exists counts as none at the next step.
TEST_F(EditorRoom, AWindowThatEndsMidDragOrFocusedLeavesNoClaimBehind) {
    kxl::Value w1 = Run(kxl_Script_VyrUI_window_create, 100, 50, 200, 150);
    kxl::Value w2 = Run(kxl_Script_VyrUI_window_create, 400, 50, 200, 150);
    struct Ending {
        const char* how;
        std::function<void(const kxl::Value&)> end;
        bool atOnce; // released by the window's own end, before any step
    } endings[] = {
        {"destroyed as an instance", [&](const kxl::Value& w) { Call("instance_destroy", {w}); }, true},
        {"claims moved to an instance that does not exist", [&](const kxl::Value&) {
             kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_DRAG_ID)) = 999999;
             kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_FOCUSED)) = 999999;
         }, false},
    };
    (void)w1;
    for (const Ending& e : endings) {
        kxl::Value doomed = Run(kxl_Script_VyrUI_window_create, 100, 300, 200, 150);
        // Press on its title bar and move: the drag runs.
        Move(200, 315);
        Frame();
        Button(true, 200, 315);
        Frame();
        Move(210, 320);
        Frame();
        ASSERT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_DRAG_ID))), doomed.Real()) << e.how;
        Run(kxl_Script_VyrUI_window_focus, doomed);
        e.end(doomed);
        if (e.atOnce) {
            EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_DRAG))), 0) << e.how;
            EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_FOCUSED))), -1) << e.how;
        }
        Frame();
        EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_DRAG))), 0) << e.how;
        EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_DRAG_ID))), -1) << e.how;
        EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_FOCUSED))), -1) << e.how;
        Button(false, 210, 320);
        Frame();
        // The other window is under the pointer and moves by its title bar again.
        Drag(500, 65, 520, 85);
        EXPECT_EQ(Rect(w2), (Rectangle{420, 70, 620, 220})) << e.how;
        Run(kxl_Script_VyrUI_window_set_x, w2, 400);
        Run(kxl_Script_VyrUI_window_set_y, w2, 50);
        kxl::Set(nullptr, nullptr, w2, KXL_INSTANCE(db_clicked), 0); // the next press is no double click
        if (Call("instance_exists", {doomed}).Real() > 0) Run(kxl_Script_VyrUI_window_destroy, doomed);
    }
}

// Closing passes the selection to the window directly below the top one, closed or not; a window that is not the
// selected one closes with no change of selection or order; closing a closed window, opening an open one and
// maximising one that may not be resized change nothing but (for the last) the selection; a window id naming
// nothing is answered 0 and changes nothing.
TEST_F(EditorRoom, ClosingOpeningAndMaximisingPassTheSelectionAsTheStackSays) {
    kxl::Value w1 = Run(kxl_Script_VyrUI_window_create, 40, 40, 200, 150);
    kxl::Value w2 = Run(kxl_Script_VyrUI_window_create, 80, 80, 200, 150);
    kxl::Value w3 = Run(kxl_Script_VyrUI_window_create, 120, 120, 200, 150);
    const kxl::Value list = kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_LIST));
    auto selected = [] { return Number(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_SELECTED))); };
    static int closings;
    closings = 0;
    kxl::Set(nullptr, nullptr, w3, KXL_INSTANCE(on_close), Script_Find("VyrUI_root_set_on_resize"));
    kxl::Set(nullptr, nullptr, w3, KXL_INSTANCE(on_close_obj), m_controller->id);

    Run(kxl_Script_VyrUI_window_close, w3);
    EXPECT_EQ(List(list), (Rectangle{w1.Real(), w3.Real(), w2.Real()}));
    EXPECT_EQ(selected(), w2.Real());
    kxl::Global(KXL_GLOBAL(VYRUI_ROOT_ON_RESIZE_OBJ)) = -7; // what the callback writes shows whether it ran
    Run(kxl_Script_VyrUI_window_close, w3);
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_ROOT_ON_RESIZE_OBJ))), -7) << "closing it again runs nothing";

    Run(kxl_Script_VyrUI_window_close, w1); // not the selected one
    EXPECT_EQ(List(list), (Rectangle{w1.Real(), w3.Real(), w2.Real()}));
    EXPECT_EQ(selected(), w2.Real());

    Run(kxl_Script_VyrUI_window_close, w2); // the one below the top is closed: it is selected all the same
    EXPECT_EQ(List(list), (Rectangle{w1.Real(), w2.Real(), w3.Real()}));
    EXPECT_EQ(selected(), w3.Real());
    EXPECT_EQ(Number(Field(w3, KXL_INSTANCE(closed))), 1);

    Run(kxl_Script_VyrUI_window_open, w1); // a closed window opens and is selected
    EXPECT_EQ(List(list), (Rectangle{w2.Real(), w3.Real(), w1.Real()}));
    EXPECT_EQ(selected(), w1.Real());
    Run(kxl_Script_VyrUI_window_select, w3);
    Run(kxl_Script_VyrUI_window_open, w1); // an open one is left alone, not selected
    EXPECT_EQ(selected(), w3.Real());

    Run(kxl_Script_VyrUI_window_set_resizable, w1, 0);
    Run(kxl_Script_VyrUI_window_maximize, w1);
    EXPECT_EQ(Rect(w1), (Rectangle{40, 40, 240, 190}));
    EXPECT_EQ(Number(Field(w1, KXL_INSTANCE(maximized))), 0);
    EXPECT_EQ(selected(), w1.Real());

    const Rectangle before = List(list);
    for (TScriptFunction s : {kxl_Script_VyrUI_window_close, kxl_Script_VyrUI_window_open, kxl_Script_VyrUI_window_select,
                              kxl_Script_VyrUI_window_maximize, kxl_Script_VyrUI_window_center, kxl_Script_VyrUI_window_focus,
                              kxl_Script_VyrUI_window_is_focused, kxl_Script_VyrUI_window_destroy})
        EXPECT_EQ(Run(s, 999999).Real(), 0);
    EXPECT_EQ(List(list), before);
    EXPECT_EQ(selected(), w1.Real());
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_FOCUSED))), -1);
}

// The only window closed leaves no window selected and stays in the list; closing it again runs nothing. A window
// ended with its room is destroyed without its close callback.
TEST_F(EditorRoom, TheOnlyWindowClosedLeavesNoSelectionAndTheRoomsEndClosesNothing) {
    kxl::Value w = Run(kxl_Script_VyrUI_window_create, 40, 40, 200, 150);
    const kxl::Value list = kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_LIST));
    Run(kxl_Script_VyrUI_window_set_on_close, w, Script_Find("VyrUI_root_set_on_resize"));
    Run(kxl_Script_VyrUI_window_close, w);
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_ROOT_ON_RESIZE_OBJ))), 100000);
    EXPECT_EQ(List(list), (Rectangle{w.Real()}));
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_SELECTED))), -1);
    kxl::Global(KXL_GLOBAL(VYRUI_ROOT_ON_RESIZE_OBJ)) = -7; // what the callback writes shows whether it ran
    EXPECT_EQ(Run(kxl_Script_VyrUI_window_close, w).Real(), 0);
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_ROOT_ON_RESIZE_OBJ))), -7);
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_SELECTED))), -1);

    Run(kxl_Script_VyrUI_window_open, w);
    ASSERT_EQ(Number(Field(w, KXL_INSTANCE(closed))), 0);
    kxl::Value never = Run(kxl_Script_VyrUI_window_create, 300, 40, 100, 100); // never drawn
    Run(kxl_Script_VyrUI_window_set_on_close, never, Script_Find("VyrUI_root_set_on_resize"));
    const int32_t ids[2] = {(int32_t)w.Real(), (int32_t)never.Real()};
    PerformEvent_All(EVENT_OTHER, 5); // the room's end
    for (int32_t id : ids) EXPECT_EQ(Instance_FindReachable(id), nullptr) << id << " ended";
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_ROOT_ON_RESIZE_OBJ))), -7) << "no close callback at the room's end";
}

// The root level's surface: made at the GUI's size at the first frame even with nothing on it, fully transparent,
// made again after something outside freed it; and no menu hover is left at the end of a frame without a menu.
TEST_F(EditorRoom, TheRootSurfaceIsMadeAgainWhenLostAndClearWhereNothingIs) {
    Frame();
    kxl::Value back = kxl::Global(KXL_GLOBAL(VYRUI_BACK_SURFACE));
    ASSERT_EQ(Call("surface_exists", {back}).Real(), 1);
    EXPECT_EQ(Call("surface_get_width", {back}).Real(), Call("display_get_gui_width", {}).Real());
    EXPECT_EQ(Call("surface_get_height", {back}).Real(), Call("display_get_gui_height", {}).Real());
    EXPECT_EQ((uint32_t)Call("surface_getpixel_ext", {back, kxl::Value(300), kxl::Value(300)}).Real() >> 24, 0u);
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_MENU_MOUSE_OVER))), 0);
    Call("surface_free", {back});
    Frame();
    back = kxl::Global(KXL_GLOBAL(VYRUI_BACK_SURFACE));
    EXPECT_EQ(Call("surface_exists", {back}).Real(), 1) << "made again after it was lost";
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_BACK_SURFACE_UPDATE))), 0);
}

// Asking for the root level again renders its widgets once, in list order (a later one covers an earlier one), and
// the frames after it leave the surface alone.
TEST_F(EditorRoom, TheRootLevelIsRenderedOnceInListOrderWhenAskedFor) {
    kxl::Value red = Run(kxl_Script_VyrUI_colorbar_create, -1, 10, 10, 128, 24, 0, 0x0000FF, 0x0000FF);
    kxl::Value blue = Run(kxl_Script_VyrUI_colorbar_create, -1, 70, 10, 128, 24, 0, 0xFF0000, 0xFF0000);
    ASSERT_GE(red.Real(), 0);
    ASSERT_GE(blue.Real(), 0);
    Frame();
    kxl::Value back = kxl::Global(KXL_GLOBAL(VYRUI_BACK_SURFACE));
    auto pixel = [&](int x, int y) { return (uint32_t)Call("surface_getpixel", {back, kxl::Value(x), kxl::Value(y)}).Real(); };
    EXPECT_EQ(pixel(40, 20), 0x0000FFu);
    EXPECT_EQ(pixel(180, 20), 0xFF0000u);
    EXPECT_EQ(pixel(100, 20), 0xFF0000u) << "the later widget lies on top";
    // A mark on the surface stays while nothing asks for it again; a request renders it once and is cleared.
    auto mark = [&] {
        Call("surface_set_target", {back});
        Call("draw_set_colour", {0x00FF00});
        Call("draw_point", {100, 20});
        Call("surface_reset_target", {});
    };
    mark();
    Frame(2);
    EXPECT_EQ(pixel(100, 20), 0x00FF00u) << "rendered again without a request";
    kxl::Global(KXL_GLOBAL(VYRUI_BACK_SURFACE_UPDATE)) = 1;
    Frame();
    EXPECT_EQ(pixel(100, 20), 0xFF0000u);
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_BACK_SURFACE_UPDATE))), 0);
    mark();
    Frame();
    EXPECT_EQ(pixel(100, 20), 0x00FF00u) << "the request was taken more than once";
}

// A frame clips what it holds to its rectangle, and a hidden frame draws neither itself nor what it holds, its own
// surface left as it was.
TEST_F(EditorRoom, AFrameClipsItsChildrenAndAHiddenOneDrawsNothing) {
    kxl::Value w = Run(kxl_Script_VyrUI_window_create, 100, 100, 300, 200);
    Frame();
    auto pixel = [&](int x, int y) { return Call("surface_getpixel", {Field(w, KXL_INSTANCE(surf)), kxl::Value(x), kxl::Value(y)}).Real(); };
    const double background = pixel(40, 30), beyond = pixel(100, 30);
    kxl::Value f = Run(kxl_Script_VyrUI_frame_create, w, 20, 20, 60, 40);
    kxl::Value b = Run(kxl_Script_VyrUI_button_create, f, 0, 0, 128, 30);
    (void)b;
    Frame();
    EXPECT_NE(pixel(40, 30), background) << "the button inside the frame";
    EXPECT_EQ(pixel(100, 30), beyond) << "the button past the frame's right edge is cut off";
    Run(kxl_Script_VyrUI_frame_set_visible, f, 0);
    kxl::Value frameSurface = Field(f, KXL_INSTANCE(surf));
    Run(kxl_Script___VyrUI_redraw, w);
    Frame();
    EXPECT_EQ(pixel(40, 30), background) << "a hidden frame draws nothing";
    EXPECT_EQ(Field(f, KXL_INSTANCE(surf)).Real(), frameSurface.Real());
}

// A window that may not be resized: its border takes no drag and shows no resize shape, its maximise button stays
// inactive under the pointer and a press on it does nothing, a double click on its title bar does nothing; its
// title bar still moves it.
TEST_F(EditorRoom, AWindowThatMayNotBeResizedOnlyMoves) {
    kxl::Value w = Run(kxl_Script_VyrUI_window_create, 100, 100, 300, 200);
    Run(kxl_Script_VyrUI_window_set_resizable, w, 0);
    Frame();
    // The right edge's zone, just outside the window: neither shape nor drag.
    Move(398, 200);
    Frame();
    EXPECT_EQ(Call("window_get_cursor", {}).Real(), -2) << "inside the window by its right edge";
    Move(402, 200);
    Frame();
    EXPECT_EQ(Call("window_get_cursor", {}).Real(), -2) << "no resize shape outside it";
    Drag(398, 200, 450, 200);
    EXPECT_EQ(Rect(w), (Rectangle{100, 100, 400, 300}));
    // The maximise button (left of the close button) stays inactive and ignores a click.
    Pause();
    Move(330, 110);
    Frame();
    EXPECT_EQ(Number(Field(w, KXL_INSTANCE(btn_maximize_ind))), 3);
    Click(330, 110);
    EXPECT_EQ(Number(Field(w, KXL_INSTANCE(maximized))), 0);
    // A double click on the title bar does nothing.
    Pause();
    Click(150, 115);
    Click(150, 115);
    EXPECT_EQ(Number(Field(w, KXL_INSTANCE(maximized))), 0);
    EXPECT_EQ(Rect(w), (Rectangle{100, 100, 400, 300}));
    // The title bar moves it.
    Pause();
    Drag(150, 115, 170, 135);
    EXPECT_EQ(Rect(w), (Rectangle{120, 120, 420, 320}));
}

// Who runs a window's resize callback after a geometry setter: set_x (and set_y) run it as the window whoever
// called, set_width (and set_height) as the instance that registered it, and not at all when the window itself
// called; nothing runs when the size did not change. Property setters never re-fit the window.
TEST_F(EditorRoom, TheResizeCallbackRunsAsEachSetterSays) {
    kxl::Value w = Run(kxl_Script_VyrUI_window_create, 40, 40, 50, 100); // narrower than its minimum of 98
    Run(kxl_Script_VyrUI_window_set_buttons, w, 1, 1);
    EXPECT_EQ(Rect(w), (Rectangle{40, 40, 90, 140})) << "a property setter does not re-fit";
    // The probe: run without arguments, it records the instance it ran as.
    Run(kxl_Script_VyrUI_window_set_on_resize, w, Script_Find("VyrUI_root_set_on_resize"));
    EXPECT_EQ(Number(Field(w, KXL_INSTANCE(on_resize_obj))), m_controller->id);
    CInstance* window = Instance_Find((int32_t)w.Real());
    ASSERT_NE(window, nullptr);
    kxl::Ref ranAs = kxl::Global(KXL_GLOBAL(VYRUI_ROOT_ON_RESIZE_OBJ));
    struct Case {
        const char* what;
        std::function<void()> call;
        double ranAs; // -7: not run
        Rectangle rect;
    } cases[] = {
        {"set_x widening to the minimum", [&] { Run(kxl_Script_VyrUI_window_set_x, w, 40); }, w.Real(), {40, 40, 138, 140}},
        {"set_x keeping the width", [&] { Run(kxl_Script_VyrUI_window_set_x, w, 60); }, -7, {60, 40, 158, 140}},
        {"set_width by another instance", [&] { Run(kxl_Script_VyrUI_window_set_width, w, 150); }, (double)m_controller->id,
         {60, 40, 210, 140}},
        {"set_width by the window itself", [&] { kxl::Script(window, window, kxl_Script_VyrUI_window_set_width, w, 200); }, -7,
         {60, 40, 260, 140}},
        {"set_height by another instance", [&] { Run(kxl_Script_VyrUI_window_set_height, w, 120); }, (double)m_controller->id,
         {60, 40, 260, 160}},
    };
    for (const Case& c : cases) {
        ranAs = -7;
        c.call();
        EXPECT_EQ(Number(ranAs), c.ranAs) << c.what;
        EXPECT_EQ(Rect(w), c.rect) << c.what;
    }
}

// A press on the title bar of a window that is not selected: in that very step it is selected, shows the selected
// window's buttons and starts the drag. Moving it so keeps its size, so its resize callback never runs; closed, it
// only resets its buttons: not fitted, not notified.
TEST_F(EditorRoom, APressOnAnInactiveWindowSelectsAndDragsItInOneStep) {
    kxl::Value w = Run(kxl_Script_VyrUI_window_create, 100, 50, 200, 150);
    kxl::Value top = Run(kxl_Script_VyrUI_window_create, 150, 100, 200, 150);
    ASSERT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_SELECTED))), top.Real());
    Run(kxl_Script_VyrUI_window_set_on_resize, w, Script_Find("VyrUI_root_set_on_resize"));
    kxl::Ref ranAs = kxl::Global(KXL_GLOBAL(VYRUI_ROOT_ON_RESIZE_OBJ));
    ranAs = -7;
    Move(120, 65);
    Frame();
    EXPECT_EQ(Number(Field(w, KXL_INSTANCE(btn_close_ind))), 3) << "inactive";
    Button(true, 120, 65);
    Frame();
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_SELECTED))), w.Real());
    EXPECT_EQ(List(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_LIST))), (Rectangle{top.Real(), w.Real()}));
    EXPECT_EQ(Number(Field(w, KXL_INSTANCE(btn_close_ind))), 0);
    EXPECT_EQ(Number(Field(w, KXL_INSTANCE(btn_maximize_ind))), 0);
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_DRAG))), 1);
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_DRAG_ID))), w.Real());
    EXPECT_STREQ(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_DRAG_DIR)).Text(), "bar");
    for (int k = 1; k <= 4; ++k) {
        Move(120 + 15 * k, 65 + 10 * k);
        Frame();
    }
    Button(false, 180, 105);
    Frame();
    EXPECT_EQ(Rect(w), (Rectangle{160, 90, 360, 240}));
    EXPECT_EQ(Number(ranAs), -7) << "a move runs no resize callback";

    // Closed: a press held on a title button and a rectangle below the minimum are left as they are, but for the
    // buttons' looks.
    Run(kxl_Script_VyrUI_window_close, w);
    Frame();
    kxl::Set(nullptr, nullptr, w, KXL_INSTANCE(x2), 200);
    kxl::Set(nullptr, nullptr, w, KXL_INSTANCE(btn_close_selected), 1);
    kxl::Set(nullptr, nullptr, w, KXL_INSTANCE(btn_maximize_selected), 1);
    kxl::Set(nullptr, nullptr, w, KXL_INSTANCE(btn_close_ind), 2);
    kxl::Set(nullptr, nullptr, w, KXL_INSTANCE(btn_maximize_ind), 1);
    Frame();
    EXPECT_EQ(Rect(w), (Rectangle{160, 90, 200, 240}));
    EXPECT_EQ((Rectangle{Number(Field(w, KXL_INSTANCE(btn_close_selected))), Number(Field(w, KXL_INSTANCE(btn_maximize_selected))),
                         Number(Field(w, KXL_INSTANCE(btn_close_ind))), Number(Field(w, KXL_INSTANCE(btn_maximize_ind)))}),
              (Rectangle{0, 0, 3, 3}));
    EXPECT_EQ(Number(ranAs), -7) << "a closed window is not notified";
}
