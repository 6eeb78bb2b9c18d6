// Colour bars in the editor's room: a press jumps the value to the pressed column, a drag follows the mouse past
// the bar's ends, each value a drag makes runs the change callback once, and the pointer marks the value.
#include "EditorRoom.h"
#include "Object/Object_Class.h"
#include "Code/Code_Script.h"

using Ids = std::vector<double>;

class Colorbars : public EditorRoom {
protected:
    double Value(const kxl::Value& b) { return Number(Run(kxl_Script_VyrUI_colorbar_get_value, b)); }
    double Look(const kxl::Value& b) { return Number(Field(b, KXL_INSTANCE(ind))); }
    // The callback used here makes a menu, so its runs are counted by the menus there are.
    double Runs() { return Call("instance_number", {kxl::Value(Object_Find("obj_VyrUI_menu"))}).Real(); }
};

TEST_F(Colorbars, APressAndADragGiveTheValueOfTheMouseColumn) {
    kxl::Value b = Run(kxl_Script_VyrUI_colorbar_create, -1, 20, 30, 128, 24, 0);
    Run(kxl_Script_VyrUI_colorbar_set_on_change, b, Script_Find("VyrUI_menu_create"));
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_colorbar_get_on_change, b)), Script_Find("VyrUI_menu_create"));
    Move(20 + 127, 40);
    Frame();
    EXPECT_EQ(Look(b), 1);
    Button(true, 20 + 127, 40);
    Frame();
    EXPECT_EQ((Ids{Value(b), Runs()}), (Ids{253, 1}));
    Frame(); // held still: no change, no callback
    EXPECT_EQ(Runs(), 1);
    Move(20 + 64, 300); // anywhere below: only the column counts
    Frame();
    EXPECT_EQ((Ids{Value(b), Runs(), Look(b)}), (Ids{128, 2, 1}));
    Move(500, 40);
    Frame();
    EXPECT_EQ(Value(b), 255);
    Move(0, 40);
    Frame();
    EXPECT_EQ((Ids{Value(b), Runs()}), (Ids{0, 4}));
    Button(false, 0, 40);
    Frame();
    EXPECT_EQ((Ids{Look(b), Number(kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)))}), (Ids{0, -1}));
    // Set by the program: clamped, not rounded, no callback.
    struct Case {
        double given, stored;
    } cases[] = {{300, 255}, {-5, 0}, {12.5, 12.5}};
    for (const Case& c : cases) {
        Run(kxl_Script_VyrUI_colorbar_set_value, b, c.given);
        EXPECT_EQ(Value(b), c.stored) << c.given;
    }
    EXPECT_EQ(Runs(), 4);
    // Hidden during a drag: the drag ends where it was, without a callback.
    Move(30, 40);
    Frame();
    Button(true, 30, 40);
    Frame();
    EXPECT_EQ((Ids{Value(b), Runs()}), (Ids{20, 5}));
    kxl::Set(nullptr, nullptr, b, KXL_INSTANCE(vis), 0);
    Move(100, 40);
    Frame();
    EXPECT_EQ((Ids{Value(b), Runs(), Number(kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)))}), (Ids{20, 5, -1}));
    Button(false, 100, 40);
    Frame();
}

// The hover: the bar itself, and in a window or a frame also the pointer hanging below the bar (at value 0 it
// covers (-7, 20) to (6, 26) from the bar's corner), where the container lets the mouse through.
TEST_F(Colorbars, ThePointerBelowTheBarTakesTheHoverInsideAWindowOrAFrame) {
    kxl::Value window = Run(kxl_Script_VyrUI_window_create, 100, 100, 300, 200); // inner origin (105, 128)
    kxl::Value frame = Run(kxl_Script_VyrUI_frame_create, -1, 500, 300, 200, 60);
    kxl::Value low = Run(kxl_Script_VyrUI_frame_create, -1, 500, 500, 200, 30); // ends at y 529
    struct Case {
        const char* what;
        kxl::Value container;
        double barX, barY, mouseX, mouseY, look;
    } cases[] = {
        {"root, on the bar", -1, 20, 30, 22, 40, 1},
        {"root, on the pointer", -1, 20, 30, 22, 55, 0},
        {"window, on the bar", window, 10, 10, 120, 145, 1},
        {"window, on the pointer", window, 10, 10, 117, 163, 1},
        {"window, beside the pointer", window, 10, 10, 130, 163, 0},
        {"frame, on the bar", frame, 10, 10, 515, 315, 1},
        {"frame, on the pointer", frame, 10, 10, 512, 335, 1},
        {"frame, outside", frame, 10, 10, 512, 380, 0},
        {"low frame, on the pointer inside it", low, 10, 0, 512, 525, 1},
        {"low frame, on the pointer below its edge", low, 10, 6, 512, 531, 0},
    };
    for (const Case& c : cases) {
        kxl::Value b = Run(kxl_Script_VyrUI_colorbar_create, c.container, c.barX, c.barY, 128, 24, 0);
        Move((int)c.mouseX, (int)c.mouseY);
        Frame(2);
        EXPECT_EQ(Look(b), c.look) << c.what;
        kxl::Set(nullptr, nullptr, b, KXL_INSTANCE(vis), 0);
    }
    EXPECT_TRUE(Errors().empty()) << Errors().front();
}

TEST_F(Colorbars, ABarWithoutWidthNeverDividesByZero) {
    kxl::Value b = Run(kxl_Script_VyrUI_colorbar_create, -1, 20, 30, 0, 24, 0);
    kxl::Set(nullptr, nullptr, b, KXL_INSTANCE(width), 1);
    Move(20, 40);
    Frame();
    Button(true, 20, 40);
    Frame();
    kxl::Set(nullptr, nullptr, b, KXL_INSTANCE(width), 0);
    Move(60, 40);
    Frame();
    EXPECT_EQ(Value(b), 0);
    Button(false, 60, 40);
    Frame();
}

// Golden image: gradient and hue bars with the pointer at 0, in the middle and at 255, one under the mouse.
TEST_F(Colorbars, ColourBarsDrawn) {
    kxl::Value a = Run(kxl_Script_VyrUI_colorbar_create, -1, 10, 10, 128, 24, 0);
    kxl::Value b = Run(kxl_Script_VyrUI_colorbar_create, -1, 10, 45, 128, 24, 0, 0x0000FF, 0x00FF00);
    kxl::Value c = Run(kxl_Script_VyrUI_colorbar_create, -1, 10, 80, 101, 16, 1);
    Run(kxl_Script_VyrUI_colorbar_set_value, b, 127.5);
    Run(kxl_Script_VyrUI_colorbar_set_value, c, 255);
    Move(60, 20);
    Frame(2);
    EXPECT_EQ((Ids{Look(a), Look(b), Look(c)}), (Ids{1, 0, 0}));
    ExpectScreen("colorbars", 0, 0, 150, 105);
}

// The optional colours come only from the arguments given. While a pop-up menu is open nothing is hovered or
// pressed; while any widget holds the mouse the bar's step changes nothing (its look stays); a drag already
// running goes on while a menu opens.
TEST_F(Colorbars, OptionalColoursAndWhatAMenuOrAnotherWidgetsCaptureHoldsOff) {
    kxl::Value six = Run(kxl_Script_VyrUI_colorbar_create, -1, 300, 30, 128, 24, 0);
    kxl::Value seven = Run(kxl_Script_VyrUI_colorbar_create, -1, 300, 80, 128, 24, 0, 0x123456);
    kxl::Value eight = Run(kxl_Script_VyrUI_colorbar_create, -1, 300, 130, 128, 24, 1, 0x123456, 0x654321);
    auto colours = [&](const kxl::Value& b) { return Ids{Number(Field(b, KXL_INSTANCE(col1))), Number(Field(b, KXL_INSTANCE(col2)))}; };
    EXPECT_EQ(colours(six), (Ids{0, 0xFFFFFF}));
    EXPECT_EQ(colours(seven), (Ids{0x123456, 0xFFFFFF}));
    EXPECT_EQ(colours(eight), (Ids{0x123456, 0x654321}));
    EXPECT_EQ(Number(Field(eight, KXL_INSTANCE(type))), 1);

    kxl::Value b = Run(kxl_Script_VyrUI_colorbar_create, -1, 20, 30, 128, 24, 0);
    kxl::Value menu = Run(kxl_Script_VyrUI_menu_create);
    Run(kxl_Script_VyrUI_menu_add_item, menu, "Item");
    // A menu open elsewhere: no hover, no press.
    Run(kxl_Script_VyrUI_menu_open, menu, 400, 400);
    Move(84, 40);
    Frame();
    EXPECT_EQ(Look(b), 0);
    Button(true, 84, 40);
    Frame();
    EXPECT_EQ((Ids{Value(b), Number(kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)))}), (Ids{0, -1}));
    Button(false, 84, 40);
    Frame();
    Run(kxl_Script_VyrUI_menu_close);
    Frame();
    // Another widget holds the mouse: the look stays as it was, hovered or not.
    EXPECT_EQ(Look(b), 1);
    kxl::Value label = Run(kxl_Script_VyrUI_label_create, -1, 0, 300, "x");
    kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)) = label;
    Move(84, 200);
    Frame();
    EXPECT_EQ(Look(b), 1);
    kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)) = -1;
    Frame();
    EXPECT_EQ(Look(b), 0);
    // A drag under way goes on while a menu opens.
    Move(84, 40);
    Frame();
    Button(true, 84, 40);
    Frame();
    ASSERT_EQ(Value(b), 128);
    Run(kxl_Script_VyrUI_menu_open, menu, 400, 400);
    Move(20 + 32, 40);
    Frame();
    EXPECT_EQ(Value(b), 64);
    Button(false, 20 + 32, 40);
    Frame();
    Run(kxl_Script_VyrUI_menu_close);
    EXPECT_TRUE(Errors().empty()) << Errors().front();
}
