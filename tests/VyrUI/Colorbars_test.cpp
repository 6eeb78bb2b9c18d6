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
