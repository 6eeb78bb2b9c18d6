// Buttons in the editor's room, and through them the widget family every widget shares: containers and their
// depth-ordered lists, moving and re-layering, showing, enabling, destroying, and the mouse capture; the button's
// looks and its callback driven by window messages through the input layer.
#include "EditorRoom.h"
#include "Object/Object_Class.h"
#include "Code/Code_Script.h"
#include "Sprite/Sprite_Main.h"
#include "Font/Font_Text.h"
#include "Graphics_API/Graphics_Batch.h"
#include "Graphics_API/Graphics_Draw.h"
#include "Graphics_API/Graphics_Surface.h"
#include "Platform/MemoryManager.h"
#include <functional>

using Ids = std::vector<double>;

class Buttons : public EditorRoom {
protected:
    kxl::Value RootList() { return kxl::Global(KXL_GLOBAL(VYRUI_BACK_COMPONENT_LIST)); }
    double Capture() { return Number(kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR))); }
    double Look(const kxl::Value& b) { return Number(Field(b, KXL_INSTANCE(ind))); }
    // Instances of an object (menus count the runs of a callback that makes one).
    double Count(const char* object) { return Call("instance_number", {kxl::Value(Object_Find(object))}).Real(); }
    // A script run as the given instance.
    template <typename... A> kxl::Value RunAs(const kxl::Value& instance, TScriptFunction script, const A&... args) {
        CInstance* as = Instance_Find((int)instance.Real());
        return kxl::Script(as, as, script, args...);
    }
    // Moves the mouse and lets one frame pass.
    void Hover(int x, int y) {
        Move(x, y);
        Frame();
    }
};

TEST_F(Buttons, ANewButtonHoldsItsDefaultsAndAnOptionalCaption) {
    kxl::Value plain = Run(kxl_Script_VyrUI_button_create, -1, 10, 20, 80, 24);
    kxl::Value ok = Run(kxl_Script_VyrUI_button_create, -1, 10, 50, 0, -3, "OK");
    EXPECT_STREQ(Run(kxl_Script_VyrUI_button_get_text, plain).Text(), "");
    EXPECT_STREQ(Run(kxl_Script_VyrUI_button_get_text, ok).Text(), "OK");
    // Sizes given to create are kept as they are.
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_button_get_width, ok)), 0);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_button_get_height, ok)), -3);
    struct Case {
        TScriptFunction getter;
        double value;
    } cases[] = {
        {kxl_Script_VyrUI_button_get_x, 10},
        {kxl_Script_VyrUI_button_get_y, 20},
        {kxl_Script_VyrUI_button_get_width, 80},
        {kxl_Script_VyrUI_button_get_height, 24},
        {kxl_Script_VyrUI_button_get_sprite, (double)Sprite_Find("spr_VyrUI_button")},
        {kxl_Script_VyrUI_button_get_frame, -1},
        {kxl_Script_VyrUI_button_get_depth, 0},
        {kxl_Script_VyrUI_button_is_enabled, 1},
        {kxl_Script_VyrUI_button_is_visible, 1},
        {kxl_Script_VyrUI_button_get_icon, -1},
        {kxl_Script_VyrUI_button_get_icon_subimage, 0},
        {kxl_Script_VyrUI_button_get_text_color_enabled, 0},
        {kxl_Script_VyrUI_button_get_text_color_disabled, 0x878787},
        {kxl_Script_VyrUI_button_get_text_font, 0},
        {kxl_Script_VyrUI_button_get_text_hor_alignment, 1},
        {kxl_Script_VyrUI_button_get_text_ver_alignment, 1},
        {kxl_Script_VyrUI_button_get_text_hor_spacing, 4},
        {kxl_Script_VyrUI_button_get_text_ver_spacing, 4},
        {kxl_Script_VyrUI_button_get_callback, -1},
    };
    for (size_t k = 0; k < std::size(cases); ++k) EXPECT_EQ(Number(Run(cases[k].getter, plain)), cases[k].value) << "getter " << k;
    // The two-field setters store both values in order.
    Run(kxl_Script_VyrUI_button_set_icon, plain, Sprite_Find("spr_icon_open"), 3);
    Run(kxl_Script_VyrUI_button_set_text_color, plain, 0x0000FF, 0x00FF00);
    Run(kxl_Script_VyrUI_button_set_text_alignment, plain, 0, 2);
    Run(kxl_Script_VyrUI_button_set_text_spacing, plain, 7, 9);
    EXPECT_EQ((Ids{Number(Run(kxl_Script_VyrUI_button_get_icon, plain)), Number(Run(kxl_Script_VyrUI_button_get_icon_subimage, plain)),
                   Number(Run(kxl_Script_VyrUI_button_get_text_color_enabled, plain)),
                   Number(Run(kxl_Script_VyrUI_button_get_text_color_disabled, plain)),
                   Number(Run(kxl_Script_VyrUI_button_get_text_hor_alignment, plain)),
                   Number(Run(kxl_Script_VyrUI_button_get_text_ver_alignment, plain)),
                   Number(Run(kxl_Script_VyrUI_button_get_text_hor_spacing, plain)),
                   Number(Run(kxl_Script_VyrUI_button_get_text_ver_spacing, plain))}),
              (Ids{(double)Sprite_Find("spr_icon_open"), 3, 0x0000FF, 0x00FF00, 0, 2, 7, 9}));
    // A size set afterwards is at least 1.
    Run(kxl_Script_VyrUI_button_set_width, plain, 0);
    Run(kxl_Script_VyrUI_button_set_height, plain, -5);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_button_get_width, plain)), 1);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_button_get_height, plain)), 1);
}

TEST_F(Buttons, WidgetsKeepTheirContainersListInDepthOrder) {
    kxl::Value a = Run(kxl_Script_VyrUI_button_create, -1, 0, 0, 10, 10);
    kxl::Value b = Run(kxl_Script_VyrUI_button_create, -1, 0, 0, 10, 10);
    EXPECT_EQ(List(RootList()), (Ids{a.Real(), b.Real()}));
    // A deeper widget goes before every shallower one; one of equal depth goes behind the others of its depth.
    kxl::Value c = Run(kxl_Script_VyrUI_button_create, -1, 0, 0, 10, 10);
    Run(kxl_Script_VyrUI_button_set_depth, c, 5);
    EXPECT_EQ(List(RootList()), (Ids{c.Real(), a.Real(), b.Real()}));
    Run(kxl_Script_VyrUI_button_set_depth, a, 0);
    EXPECT_EQ(List(RootList()), (Ids{c.Real(), b.Real(), a.Real()}));
    Run(kxl_Script_VyrUI_button_set_depth, b, -2);
    EXPECT_EQ(List(RootList()), (Ids{c.Real(), a.Real(), b.Real()}));

    // In a window: its own list, and the window is flagged for rendering.
    kxl::Value w = Run(kxl_Script_VyrUI_window_create, 100, 100, 200, 150);
    Frame();
    EXPECT_EQ(Number(Field(w, KXL_INSTANCE(surf_update))), 0);
    kxl::Value d = Run(kxl_Script_VyrUI_button_create, w, 0, 0, 10, 10);
    EXPECT_EQ(List(Field(w, KXL_INSTANCE(component_list))), (Ids{d.Real()}));
    EXPECT_EQ(Number(Field(w, KXL_INSTANCE(surf_update))), 1);
    // To the root: out of the window's list, into the root's by depth; the root and the window are flagged.
    Frame();
    Run(kxl_Script_VyrUI_button_set_frame, d, -1);
    EXPECT_TRUE(List(Field(w, KXL_INSTANCE(component_list))).empty());
    EXPECT_EQ(List(RootList()), (Ids{c.Real(), a.Real(), d.Real(), b.Real()}));
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_button_get_frame, d)), -1);
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_BACK_SURFACE_UPDATE))), 1);
    EXPECT_EQ(Number(Field(w, KXL_INSTANCE(surf_update))), 1);
    // To the container it already has: nothing at all.
    Frame();
    Run(kxl_Script_VyrUI_button_set_frame, d, -1);
    EXPECT_EQ(List(RootList()), (Ids{c.Real(), a.Real(), d.Real(), b.Real()}));
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_BACK_SURFACE_UPDATE))), 0);

    // A container that is no window or frame is refused: nothing is made or moved, and no error is raised.
    double buttons = Count("obj_VyrUI_button");
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_button_create, 123456, 0, 0, 10, 10)), -1);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_button_create, a, 0, 0, 10, 10)), -1);
    EXPECT_EQ(Count("obj_VyrUI_button"), buttons);
    Run(kxl_Script_VyrUI_button_set_frame, d, 123456);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_button_get_frame, d)), -1);
    EXPECT_EQ(List(RootList()), (Ids{c.Real(), a.Real(), d.Real(), b.Real()}));

    // Destroyed: out of the list; every member then does nothing and gives 0.
    Run(kxl_Script_VyrUI_button_destroy, a);
    EXPECT_EQ(List(RootList()), (Ids{c.Real(), d.Real(), b.Real()}));
    Run(kxl_Script_VyrUI_button_set_x, a, 50);
    Run(kxl_Script_VyrUI_button_set_frame, a, w);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_button_get_x, a)), 0);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_button_get_depth, a)), 0);
    EXPECT_TRUE(List(Field(w, KXL_INSTANCE(component_list))).empty());
}

TEST_F(Buttons, HiddenWidgetsAskForNoRedrawUntilShown) {
    kxl::Value b = Run(kxl_Script_VyrUI_button_create, -1, 10, 10, 80, 24, "Hide");
    Run(kxl_Script_VyrUI_button_set_visible, b, 0);
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_BACK_SURFACE_UPDATE))), 1);
    Frame();
    Run(kxl_Script_VyrUI_button_set_x, b, 33);
    Run(kxl_Script_VyrUI_button_set_text_color, b, 0xFF, 0xFF00);
    Run(kxl_Script_VyrUI_button_set_enabled, b, 0);
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_BACK_SURFACE_UPDATE))), 0);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_button_get_x, b)), 33);
    // Showing invalidates, even a widget already shown.
    Run(kxl_Script_VyrUI_button_set_visible, b, 1);
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_BACK_SURFACE_UPDATE))), 1);
    Frame();
    Run(kxl_Script_VyrUI_button_set_visible, b, 1);
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_BACK_SURFACE_UPDATE))), 1);
}

// The looks: 0 at rest, 9 under the mouse, 18 held, 27 at rest when pressed last, 36 inactive. The callback runs
// once per click, as the instance that set it.
TEST_F(Buttons, AClickShowsTheLooksAndRunsTheCallbackOnceAsItsOwner) {
    kxl::Value b = Run(kxl_Script_VyrUI_button_create, -1, 100, 100, 80, 24, "Go");
    Run(kxl_Script_VyrUI_button_set_callback, b, Script_Find("VyrUI_menu_create"));
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_button_get_callback, b)), Script_Find("VyrUI_menu_create"));
    EXPECT_EQ(Number(Field(b, KXL_INSTANCE(action_obj))), 100000);
    Hover(10, 10);
    EXPECT_EQ(Look(b), 0);
    Hover(100, 100); // the left and top edges are inside
    EXPECT_EQ(Look(b), 9);
    Button(true, 100, 100);
    Frame();
    EXPECT_EQ(Look(b), 18);
    EXPECT_EQ(Capture(), b.Real());
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_BUTTON_SELECTED))), b.Real());
    Frame();
    EXPECT_EQ(Look(b), 18);
    EXPECT_EQ(Count("obj_VyrUI_menu"), 0);
    Button(false, 100, 100);
    Frame();
    EXPECT_EQ(Look(b), 9);
    EXPECT_EQ(Count("obj_VyrUI_menu"), 1);
    EXPECT_EQ(Capture(), -1);
    Frame(2);
    EXPECT_EQ(Count("obj_VyrUI_menu"), 1);
    Hover(180, 110); // the right edge is outside
    EXPECT_EQ(Look(b), 27);

    // Registered by another instance (a window), the callback runs as that instance.
    kxl::Value owner = Run(kxl_Script_VyrUI_window_create, 300, 300, 100, 100);
    RunAs(owner, kxl_Script_VyrUI_button_set_callback, b, Script_Find("VyrUI_root_set_on_resize"));
    EXPECT_EQ(Number(Field(b, KXL_INSTANCE(action_obj))), owner.Real());
    // A script that does not exist leaves the callback as it was.
    Run(kxl_Script_VyrUI_button_set_callback, b, -1);
    Run(kxl_Script_VyrUI_button_set_callback, b, 100000);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_button_get_callback, b)), Script_Find("VyrUI_root_set_on_resize"));
    Click(140, 110);
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_ROOT_ON_RESIZE_OBJ))), owner.Real());
}

TEST_F(Buttons, AReleaseAwayFromTheButtonRunsNothing) {
    kxl::Value b = Run(kxl_Script_VyrUI_button_create, -1, 100, 100, 80, 24, "Go");
    Run(kxl_Script_VyrUI_button_set_callback, b, Script_Find("VyrUI_menu_create"));
    Hover(120, 110);
    Button(true, 120, 110);
    Frame();
    EXPECT_EQ(Look(b), 18);
    // Held and moved off: the last-pressed look; back on: pressed again; released off: nothing runs.
    Hover(300, 300);
    EXPECT_EQ(Look(b), 27);
    EXPECT_EQ(Capture(), b.Real());
    Hover(120, 110);
    EXPECT_EQ(Look(b), 18);
    Hover(300, 300);
    Button(false, 300, 300);
    Frame();
    EXPECT_EQ(Look(b), 27);
    EXPECT_EQ(Capture(), -1);
    EXPECT_EQ(Count("obj_VyrUI_menu"), 0);

    // Pressed elsewhere and dragged on: the hover look, no capture, no callback.
    Button(true, 300, 300);
    Frame();
    Hover(120, 110);
    EXPECT_EQ(Look(b), 9);
    EXPECT_EQ(Capture(), -1);
    Button(false, 120, 110);
    Frame();
    EXPECT_EQ(Count("obj_VyrUI_menu"), 0);

    // Pressing another button takes the last-pressed look from the first.
    kxl::Value other = Run(kxl_Script_VyrUI_button_create, -1, 100, 200, 80, 24, "Other");
    Click(120, 210);
    Hover(300, 300);
    EXPECT_EQ(Look(b), 0);
    EXPECT_EQ(Look(other), 27);
}

TEST_F(Buttons, InactiveButtonsIgnoreTheMouseAndGiveUpTheCapture) {
    kxl::Value b = Run(kxl_Script_VyrUI_button_create, -1, 100, 100, 80, 24, "Go");
    Run(kxl_Script_VyrUI_button_set_callback, b, Script_Find("VyrUI_menu_create"));
    Run(kxl_Script_VyrUI_button_set_enabled, b, 0);
    Click(120, 110);
    EXPECT_EQ(Look(b), 36);
    EXPECT_EQ(Capture(), -1);
    EXPECT_EQ(Count("obj_VyrUI_menu"), 0);
    Run(kxl_Script_VyrUI_button_set_enabled, b, 1);
    Frame();
    EXPECT_EQ(Look(b), 9);

    // Disabling or hiding the holder gives the capture up at once; hiding another widget does not.
    kxl::Value other = Run(kxl_Script_VyrUI_button_create, -1, 300, 100, 80, 24, "Other");
    Button(true, 120, 110);
    Frame();
    EXPECT_EQ(Capture(), b.Real());
    Run(kxl_Script_VyrUI_button_set_visible, other, 0);
    EXPECT_EQ(Capture(), b.Real());
    Run(kxl_Script_VyrUI_button_set_enabled, b, 0);
    EXPECT_EQ(Capture(), -1);
    Button(false, 120, 110);
    Frame();
    EXPECT_EQ(Count("obj_VyrUI_menu"), 0);
    EXPECT_EQ(Look(b), 36);

    // A button in a closed window is inactive; one under an open window is not hovered.
    kxl::Value w = Run(kxl_Script_VyrUI_window_create, 200, 200, 200, 150);
    kxl::Value inner = Run(kxl_Script_VyrUI_button_create, w, 10, 10, 80, 24, "In");
    Run(kxl_Script_VyrUI_button_set_enabled, b, 1);
    Hover(120, 110);
    EXPECT_EQ(Look(b), 9);
    Hover(220, 245); // inner origin (205, 228) + (10, 10) + (5, 7)
    EXPECT_EQ(Look(inner), 9);
    Run(kxl_Script_VyrUI_window_close, w);
    Frame();
    EXPECT_EQ(Look(inner), 36);
}

// A button destroyed while it holds the capture leaves the toolkit usable: through its destroy script, and when its
// window is destroyed with it.
TEST_F(Buttons, DestroyingTheHolderOfTheCaptureFreesIt) {
    kxl::Value b = Run(kxl_Script_VyrUI_button_create, -1, 100, 100, 80, 24, "Go");
    kxl::Value next = Run(kxl_Script_VyrUI_button_create, -1, 100, 200, 80, 24, "Next");
    Run(kxl_Script_VyrUI_button_set_callback, next, Script_Find("VyrUI_menu_create"));
    Hover(120, 110);
    Button(true, 120, 110);
    Frame();
    EXPECT_EQ(Capture(), b.Real());
    Run(kxl_Script_VyrUI_button_destroy, b);
    EXPECT_EQ(Capture(), -1);
    Button(false, 120, 110);
    Frame();
    Click(120, 210);
    EXPECT_EQ(Count("obj_VyrUI_menu"), 1);

    kxl::Value w = Run(kxl_Script_VyrUI_window_create, 300, 300, 200, 150);
    kxl::Value inner = Run(kxl_Script_VyrUI_button_create, w, 10, 10, 80, 24, "In");
    Hover(320, 345);
    Button(true, 320, 345);
    Frame();
    EXPECT_EQ(Capture(), inner.Real());
    Run(kxl_Script_VyrUI_window_destroy, w);
    Button(false, 320, 345);
    Frame();
    EXPECT_EQ(Capture(), -1);
    Click(120, 210);
    EXPECT_EQ(Count("obj_VyrUI_menu"), 2);
}

// Golden images: the five looks, with a centred caption, an icon and the other alignments.
TEST_F(Buttons, ButtonsInEachLook) {
    kxl::Value normal = Run(kxl_Script_VyrUI_button_create, -1, 10, 10, 100, 24, "Normal");
    kxl::Value hover = Run(kxl_Script_VyrUI_button_create, -1, 10, 40, 100, 24, "Hover");
    kxl::Value selected = Run(kxl_Script_VyrUI_button_create, -1, 10, 70, 100, 24, "Selected");
    kxl::Value disabled = Run(kxl_Script_VyrUI_button_create, -1, 10, 100, 100, 24, "Disabled");
    kxl::Value left = Run(kxl_Script_VyrUI_button_create, -1, 120, 10, 110, 30, "Open");
    Run(kxl_Script_VyrUI_button_set_icon, left, Sprite_Find("spr_icon_open"), 0);
    Run(kxl_Script_VyrUI_button_set_text_alignment, left, 0, 1);
    kxl::Value right = Run(kxl_Script_VyrUI_button_create, -1, 120, 50, 110, 30, "Save");
    Run(kxl_Script_VyrUI_button_set_icon, right, Sprite_Find("spr_icon_save"), 0);
    Run(kxl_Script_VyrUI_button_set_text_alignment, right, 2, 2);
    kxl::Value centred = Run(kxl_Script_VyrUI_button_create, -1, 120, 90, 110, 30, "Exit");
    Run(kxl_Script_VyrUI_button_set_icon, centred, Sprite_Find("spr_icon_exit"), 0);
    Run(kxl_Script_VyrUI_button_set_enabled, centred, 0);
    Run(kxl_Script_VyrUI_button_set_enabled, disabled, 0);
    Click(50, 80);
    Hover(50, 50);
    EXPECT_EQ((Ids{Look(normal), Look(hover), Look(selected), Look(disabled), Look(centred)}), (Ids{0, 9, 27, 36, 36}));
    Frame();
    ExpectScreen("buttons_looks", 0, 0, 240, 134);
    Button(true, 50, 50);
    Frame(2);
    EXPECT_EQ((Ids{Look(hover), Look(selected)}), (Ids{18, 0}));
    ExpectScreen("buttons_pressed", 0, 0, 240, 134);
    Button(false, 50, 50);
    Frame();
}

// In a frame of a window, a button is hovered through the frame's place on the screen; while the window holds the
// focus only buttons placed directly in it react, not those inside its frames.
// A button three frames deep: hovered exactly where its own rectangle and every frame above it hold the mouse,
// with the frames' x and y offsets summed on their own axes; dimmed while any frame above it is hidden or its
// window closed. The same for frames on the root, where no window adds its corner.
TEST_F(Buttons, AButtonInNestedFramesIsHoveredOnlyWhereEveryFrameAboveItHoldsTheMouse) {
    kxl::Value w = Run(kxl_Script_VyrUI_window_create, 100, 100, 300, 200); // inner origin (105, 128)
    kxl::Value a = Run(kxl_Script_VyrUI_frame_create, w, 20, 10, 200, 150); // (125, 138) to (325, 288)
    kxl::Value b = Run(kxl_Script_VyrUI_frame_create, a, 30, 40, 60, 50);   // (155, 178) to (215, 228)
    kxl::Value c = Run(kxl_Script_VyrUI_frame_create, b, 5, 7, 200, 200);   // (160, 185), past b on both axes
    kxl::Value deep = Run(kxl_Script_VyrUI_button_create, c, 3, 4, 100, 50, "Deep"); // (163, 189) to (263, 239)
    kxl::Value d = Run(kxl_Script_VyrUI_frame_create, -1, 450, 320, 100, 100); // (450, 320) to (550, 420)
    kxl::Value e = Run(kxl_Script_VyrUI_frame_create, d, 10, 20, 200, 200);   // (460, 340)
    kxl::Value root = Run(kxl_Script_VyrUI_button_create, e, 2, 1, 150, 30, "Root"); // (462, 341) to (612, 371)
    struct Case {
        int x, y;
        double deep, root;
    } cases[] = {
        {170, 195, 9, 0},  // inside the button and every frame
        {163, 189, 9, 0},  // the button's corner
        {162, 195, 0, 0},  // left of the button, inside its frames
        {170, 188, 0, 0},  // above the button
        {214, 195, 9, 0},  // the last column of the middle frame
        {215, 195, 0, 0},  // past the middle frame, inside the button and the innermost frame
        {170, 227, 9, 0},  // the last row of the middle frame
        {170, 228, 0, 0},  // below the middle frame
        {462, 341, 0, 9},  // the root button's corner
        {549, 360, 0, 9},  // the last column of the outer root frame
        {550, 360, 0, 0},  // past it, inside the button and the inner frame
        {470, 340, 0, 0},  // above the button, inside both frames
    };
    for (const Case& k : cases) {
        Hover(k.x, k.y);
        EXPECT_EQ(Look(deep), k.deep) << "deep at " << k.x << "," << k.y;
        EXPECT_EQ(Look(root), k.root) << "root at " << k.x << "," << k.y;
    }
    // A hidden frame anywhere above the button, or the window closed, dims it (look 36) wherever the mouse is.
    struct Hidden {
        kxl::Value frame;
        const kxl::Value* button;
    } hidden[] = {{b, &deep}, {a, &deep}, {d, &root}};
    for (const Hidden& h : hidden) {
        Run(kxl_Script_VyrUI_frame_set_visible, h.frame, 0);
        Hover(170, 195);
        EXPECT_EQ(Look(*h.button), 36) << "frame " << Number(h.frame) << " hidden";
        Run(kxl_Script_VyrUI_frame_set_visible, h.frame, 1);
        Hover(170, 195);
        EXPECT_EQ(Look(deep), 9) << "frame " << Number(h.frame) << " shown again";
    }
    Run(kxl_Script_VyrUI_window_close, w);
    Hover(170, 195);
    EXPECT_EQ(Look(deep), 36);
}

TEST_F(Buttons, AFocusedWindowReachesOnlyTheButtonsPlacedDirectlyInIt) {
    kxl::Value w = Run(kxl_Script_VyrUI_window_create, 100, 100, 300, 200); // inner origin (105, 128)
    kxl::Value f = Run(kxl_Script_VyrUI_frame_create, w, 100, 20, 150, 100);
    kxl::Value direct = Run(kxl_Script_VyrUI_button_create, w, 10, 10, 60, 24, "Direct");
    kxl::Value nested = Run(kxl_Script_VyrUI_button_create, f, 10, 10, 60, 24, "Nested");
    Hover(125, 148);
    EXPECT_EQ(Look(direct), 9);
    Hover(225, 158); // the frame's corner (205, 148) + (10, 10) + (10, 0)
    EXPECT_EQ(Look(nested), 9);
    EXPECT_EQ(Look(direct), 0);
    // Outside the frame's rectangle the nested button is not hovered even where its own rectangle would be.
    Run(kxl_Script_VyrUI_button_set_x, nested, 140);
    Hover(360, 158); // the frame ends at 355, the button at 405
    EXPECT_EQ(Look(nested), 0);
    Hover(350, 158);
    EXPECT_EQ(Look(nested), 9);
    Run(kxl_Script_VyrUI_button_set_x, nested, 10);
    Run(kxl_Script_VyrUI_window_focus, w);
    Hover(225, 158);
    EXPECT_EQ(Look(nested), 0);
    Hover(125, 148);
    EXPECT_EQ(Look(direct), 9);
    // A button on the root under the window is not hovered.
    kxl::Value under = Run(kxl_Script_VyrUI_button_create, -1, 110, 140, 60, 24, "Under");
    Run(kxl_Script_VyrUI_window_unfocus);
    Hover(150, 150);
    EXPECT_EQ(Look(under), 0);
}

// A button two frames deep on the root, the pointer held still: every change of a frame above it, by its setter or
// written straight into its field, and a change of the comparison tolerance, takes effect in the next step's hover.
TEST_F(Buttons, AStillPointerSeesEveryChangeOfTheFramesAboveAButton) {
    kxl::Value d = Run(kxl_Script_VyrUI_frame_create, -1, 450, 320, 99.6, 100); // (450, 320) to (549.6, 420)
    kxl::Value e = Run(kxl_Script_VyrUI_frame_create, d, 10, 20, 200, 200);    // (460, 340)
    kxl::Value away = Run(kxl_Script_VyrUI_frame_create, -1, 0, 600, 50, 50);
    kxl::Value b = Run(kxl_Script_VyrUI_button_create, e, 2, 1, 150, 30, "Deep"); // (462, 341) to (612, 371)
    Hover(470, 345);
    ASSERT_EQ(Look(b), 9);
    struct Change {
        const char* what;
        std::function<void()> make, undo;
    } changes[] = {
        {"outer frame moved right", [&] { Run(kxl_Script_VyrUI_frame_set_x, d, 500); },
         [&] { Run(kxl_Script_VyrUI_frame_set_x, d, 450); }},
        {"outer frame narrowed", [&] { Run(kxl_Script_VyrUI_frame_set_width, d, 15); },
         [&] { Run(kxl_Script_VyrUI_frame_set_width, d, 99.6); }},
        {"outer frame shortened", [&] { Run(kxl_Script_VyrUI_frame_set_height, d, 20); },
         [&] { Run(kxl_Script_VyrUI_frame_set_height, d, 100); }},
        {"inner frame moved down", [&] { Run(kxl_Script_VyrUI_frame_set_y, e, 30); },
         [&] { Run(kxl_Script_VyrUI_frame_set_y, e, 20); }},
        {"inner frame moved to another frame", [&] { Run(kxl_Script_VyrUI_frame_set_frame, e, away); },
         [&] { Run(kxl_Script_VyrUI_frame_set_frame, e, d); }},
        {"outer frame's field written directly", [&] { kxl::Set(nullptr, nullptr, d, KXL_INSTANCE(dy), 346); },
         [&] { kxl::Set(nullptr, nullptr, d, KXL_INSTANCE(dy), 320); }},
        {"pointer moved past the outer frame, still on the button", [&] { Move(600, 345); }, [&] { Move(470, 345); }},
    };
    for (const Change& c : changes) {
        c.make();
        Frame();
        EXPECT_EQ(Look(b), 0) << c.what;
        c.undo();
        Frame();
        EXPECT_EQ(Look(b), 9) << c.what << ", undone";
    }
    // Three fifths of a pixel inside the outer frame's right edge: inside at the usual tolerance, on the edge (so
    // outside) once the tolerance is wider than the distance.
    Hover(549, 345);
    EXPECT_EQ(Look(b), 9);
    kxl::Value tolerance = Call("math_get_epsilon", {});
    Call("math_set_epsilon", {kxl::Value(0.9)});
    Frame();
    EXPECT_EQ(Look(b), 0) << "wide tolerance";
    Call("math_set_epsilon", {tolerance});
    Frame();
    EXPECT_EQ(Look(b), 9) << "usual tolerance";
    EXPECT_TRUE(Errors().empty()) << Errors().front();
}

// A check box, a colour bar and an input box on the root take the hover under the pointer only while nothing
// blocks it: not while a window's close button is held, nor while another window holds the focus, nor (all but the
// input box, which an open menu does not block) while a menu is open.
TEST_F(Buttons, WidgetsUnderThePointerTakeNoHoverWhileSomethingBlocksIt) {
    kxl::Value w = Run(kxl_Script_VyrUI_window_create, 32, 32, 320, 240); // close button: x 311 to 351, y 33 to 61
    kxl::Value menu = Run(kxl_Script_VyrUI_menu_create);
    Run(kxl_Script_VyrUI_menu_add_item, menu, "Item", -1);
    kxl::Value box = Run(kxl_Script_VyrUI_checkbox_create, -1, 400, 300);
    kxl::Value bar = Run(kxl_Script_VyrUI_colorbar_create, -1, 400, 340, 128, 24, 0);
    kxl::Value input = Run(kxl_Script_VyrUI_inputbox_create, -1, 400, 380, 100, 24);
    auto hovered = [&](const kxl::Value& widget) {
        if (Number(widget) == Number(input))
            return Number(kxl::Global(KXL_GLOBAL(VYRUI_INPUTBOX_MOUSE_OVER))) == Number(input);
        return Look(widget) == 1;
    };
    struct Blocker {
        const char* what;
        bool blocksInput;
        std::function<void()> make, undo;
    } blockers[] = {
        {"close button held", true, [&] { Hover(330, 45); Button(true, 330, 45); Frame(); },
         [&] { Button(false, 200, 200); Frame(); }},
        {"another window focused", true, [&] { Run(kxl_Script_VyrUI_window_focus, w); },
         [&] { Run(kxl_Script_VyrUI_window_unfocus); }},
        {"a menu open", false, [&] { Run(kxl_Script_VyrUI_menu_open, menu, 10, 400); },
         [&] { Run(kxl_Script_VyrUI_menu_close); }},
    };
    struct Spot {
        const kxl::Value* widget;
        int x, y;
    } spots[] = {{&box, 405, 305}, {&bar, 450, 350}, {&input, 450, 390}};
    for (const Blocker& b : blockers) {
        for (const Spot& s : spots) {
            Hover(s.x, s.y);
            EXPECT_TRUE(hovered(*s.widget)) << Number(*s.widget) << " before: " << b.what;
            Hover(700, 700);
            b.make();
            Hover(s.x, s.y);
            bool blocked = b.blocksInput || s.widget != &input;
            EXPECT_EQ(hovered(*s.widget), !blocked) << Number(*s.widget) << " under: " << b.what;
            b.undo();
            Hover(s.x, s.y);
            EXPECT_TRUE(hovered(*s.widget)) << Number(*s.widget) << " after: " << b.what;
        }
    }
    EXPECT_TRUE(Errors().empty()) << Errors().front();
}

// A button under the pointer shows its resting look and takes no click while something else has the mouse:
// another widget's capture, an open menu, a window being resized, a window's title button held, another window's
// focus. Hidden, it goes inactive and gives up the capture in its next step. A callback whose owner is an object
// runs once for each of its instances.
TEST_F(Buttons, AButtonUnderThePointerRestsWhileSomethingElseHasTheMouse) {
    kxl::Value w = Run(kxl_Script_VyrUI_window_create, 300, 250, 200, 150); // close button: x 459 to 499, y 251 to 279
    kxl::Value menu = Run(kxl_Script_VyrUI_menu_create);
    Run(kxl_Script_VyrUI_menu_add_item, menu, "Item");
    kxl::Value slider = Run(kxl_Script_VyrUI_slider_create, -1, 20, 400, 100, 0); // its button's centre at (30, 402)
    kxl::Value b = Run(kxl_Script_VyrUI_button_create, -1, 100, 100, 80, 24, "Go");
    Run(kxl_Script_VyrUI_button_set_callback, b, Script_Find("VyrUI_menu_create"));
    auto menus = [&] { return Count("obj_VyrUI_menu"); };
    auto hold = [&](int x, int y) {
        Hover(x, y);
        Button(true, x, y);
        Frame();
    };
    struct Blocker {
        const char* what;
        bool held; // a press elsewhere, released over the button
        std::function<void()> make, undo;
    } blockers[] = {
        {"another widget's capture", true, [&] { hold(30, 402); ASSERT_EQ(Capture(), slider.Real()); }, [] {}},
        {"a menu open", false, [&] { Run(kxl_Script_VyrUI_menu_open, menu, 400, 10); }, [&] { Run(kxl_Script_VyrUI_menu_close); }},
        {"a title button held", true, [&] { hold(480, 265); }, [] {}},
        {"a window resized", true, [&] { hold(498, 399); ASSERT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_DRAG))), 1); }, [] {}},
        {"another window focused", false, [&] { Run(kxl_Script_VyrUI_window_focus, w); }, [&] { Run(kxl_Script_VyrUI_window_unfocus); }},
    };
    for (const Blocker& k : blockers) {
        SCOPED_TRACE(k.what);
        k.make();
        if (HasFatalFailure()) return;
        const double before = menus();
        Hover(140, 110);
        EXPECT_EQ(Look(b), 0);
        if (!k.held) {
            Button(true, 140, 110);
            Frame();
            EXPECT_EQ(Look(b), 0);
        }
        Button(false, 140, 110);
        Frame();
        k.undo();
        EXPECT_EQ(menus(), before) << "no click";
        EXPECT_NE(Number(kxl::Global(KXL_GLOBAL(VYRUI_BUTTON_SELECTED))), b.Real());
        Hover(141, 110);
        EXPECT_EQ(Look(b), 9) << "free again";
    }
    ASSERT_EQ(Number(Field(w, KXL_INSTANCE(closed))), 0);

    // Hidden by its setter while it holds the capture: the capture is free at once.
    Button(true, 140, 110);
    Frame();
    ASSERT_EQ(Capture(), b.Real());
    Run(kxl_Script_VyrUI_button_set_visible, b, 0);
    EXPECT_EQ(Capture(), -1);
    Button(false, 140, 110);
    Frame();
    Run(kxl_Script_VyrUI_button_set_visible, b, 1);

    // Hidden by its field while it holds the capture: inactive, and the capture is free after its step.
    Button(true, 140, 110);
    Frame();
    ASSERT_EQ(Capture(), b.Real());
    kxl::Set(nullptr, nullptr, b, KXL_INSTANCE(vis), 0);
    Frame();
    EXPECT_EQ(Look(b), 36);
    EXPECT_EQ(Capture(), -1);
    Button(false, 140, 110);
    Frame();
    kxl::Set(nullptr, nullptr, b, KXL_INSTANCE(vis), 1);

    // The callback's owner an object: one run for each of its instances (two windows).
    Run(kxl_Script_VyrUI_window_create, 20, 300, 150, 100);
    kxl::Set(nullptr, nullptr, b, KXL_INSTANCE(action_obj), Object_Find("obj_VyrUI_window"));
    const double before = menus();
    Click(140, 110);
    EXPECT_EQ(menus(), before + 2);

    // In a window, only the part of the button inside the window's inner area is hovered, not the part over its
    // title bar.
    kxl::Value top = Run(kxl_Script_VyrUI_window_create, 250, 150, 200, 150); // inner area from (255, 178)
    kxl::Value reaching = Run(kxl_Script_VyrUI_button_create, top, 10, -20, 80, 24, "Up"); // (265, 158) to (345, 182)
    Hover(280, 165);
    EXPECT_EQ(Look(reaching), 0) << "over the title bar";
    Hover(280, 180);
    EXPECT_EQ(Look(reaching), 9);
}

// A button's drawing, run as the toolkit runs it (its user event 0 into the surface being rendered): nothing when
// hidden, the skin alone without a caption (whatever the icon) or with an alignment outside 0 to 2, any size
// (the stretched pieces then get no or negative sizes), and the caption's font, alignments and colour left set.
TEST_F(Buttons, AButtonDrawsOnlyWhatItsFieldsAllowAndLeavesTheTextStateSet) {
    const int W = 60, H = 40;
    auto draw = [&](const kxl::Value& b) {
        int s = GR_Surface_Create(W, H, -1);
        EXPECT_TRUE(GR_Surface_SetTarget(0, s));
        GR_Draw_Clear(0x00000000u);
        CInstance* as = Instance_Find((int)b.Real());
        kxl::Call(as, as, KXL_BUILTIN(event_user), 0);
        GraphicsFlush();
        GR_Surface_ResetTarget();
        uint32_t* px = GR_Surface_ReadPixels(s, 0, 0, W, H);
        std::vector<uint32_t> out(px, px + W * H);
        MemoryManager::Free(px);
        GR_Surface_Free(s, true);
        return out;
    };
    auto button = [&](const char* text) {
        kxl::Value b = Run(kxl_Script_VyrUI_button_create, -1, 4, 4, 50, 25, text);
        Run(kxl_Script_VyrUI_button_set_visible, b, 0); // not on the root's surface: drawn here alone
        kxl::Set(nullptr, nullptr, b, KXL_INSTANCE(vis), 1);
        return b;
    };
    const std::vector<uint32_t> empty(W * H, 0);
    const kxl::Value skin = button("");
    const std::vector<uint32_t> skinOnly = draw(skin);
    ASSERT_NE(skinOnly, empty);

    kxl::Value hidden = button("Hidden");
    kxl::Set(nullptr, nullptr, hidden, KXL_INSTANCE(vis), 0);
    EXPECT_EQ(draw(hidden), empty) << "hidden: nothing, not even the skin";
    kxl::Value iconOnly = button("");
    Run(kxl_Script_VyrUI_button_set_icon, iconOnly, Sprite_Find("spr_icon_open"), 0);
    EXPECT_EQ(draw(iconOnly), skinOnly) << "no caption: no icon either";
    kxl::Value captioned = button("Go");
    Run(kxl_Script_VyrUI_button_set_icon, captioned, Sprite_Find("spr_icon_open"), 0);
    EXPECT_NE(draw(captioned), skinOnly);
    for (double halign : {-1.0, 3.0, 7.5}) {
        Run(kxl_Script_VyrUI_button_set_text_alignment, captioned, halign, 1);
        EXPECT_EQ(draw(captioned), skinOnly) << "horizontal alignment " << halign;
    }

    // A vertical alignment out of range puts the caption's line at 0 (the pressed shift aside): as the top
    // alignment does with a spacing that takes it there.
    Run(kxl_Script_VyrUI_button_set_icon, captioned, -1, 0);
    Run(kxl_Script_VyrUI_button_set_text_alignment, captioned, 1, 0);
    Run(kxl_Script_VyrUI_button_set_text_spacing, captioned, 4, -4);
    const std::vector<uint32_t> atTop = draw(captioned);
    Run(kxl_Script_VyrUI_button_set_text_spacing, captioned, 4, 4);
    Run(kxl_Script_VyrUI_button_set_text_alignment, captioned, 1, 5);
    EXPECT_EQ(draw(captioned), atTop);
    Run(kxl_Script_VyrUI_button_set_icon, captioned, Sprite_Find("spr_icon_open"), 0);

    // The text state the caption was drawn with stays: font, alignments and the colour of the state.
    Run(kxl_Script_VyrUI_button_set_text_alignment, captioned, 2, 0);
    Run(kxl_Script_VyrUI_button_set_text_font, captioned, 1);
    Run(kxl_Script_VyrUI_button_set_text_color, captioned, 0x0000FF, 0x00FF00);
    for (int enabled : {1, 0}) {
        kxl::Set(nullptr, nullptr, captioned, KXL_INSTANCE(enabled), enabled);
        draw(captioned);
        EXPECT_EQ((Ids{(double)g_Text.font, (double)g_Text.halign, (double)g_Text.valign, Call("draw_get_colour", {}).Real()}),
                  (Ids{1, 2, 0, enabled ? 0x0000FF * 1.0 : 0x00FF00 * 1.0}))
            << "enabled " << enabled;
    }

    // Narrower and lower than two corners: drawn without an error.
    kxl::Value tiny = button("T");
    Run(kxl_Script_VyrUI_button_set_width, tiny, 3);
    Run(kxl_Script_VyrUI_button_set_height, tiny, 1);
    EXPECT_NE(draw(tiny), empty);
    EXPECT_TRUE(Errors().empty()) << Errors().front();
}
