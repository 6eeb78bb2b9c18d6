// Check boxes and radio boxes in the editor's room: clicks through the window messages toggle a check box and run
// its callback, keep one radio box of a group checked, and a press released off the box changes only the look.
#include "EditorRoom.h"
#include "Object/Object_Class.h"
#include "Code/Code_Script.h"
#include "Sprite/Sprite_Main.h"

using Ids = std::vector<double>;

class Boxes : public EditorRoom {
protected:
    double Look(const kxl::Value& b) { return Number(Field(b, KXL_INSTANCE(ind))); }
    double Checked(const kxl::Value& b) { return Number(Field(b, KXL_INSTANCE(checked))); }
    double Count(const char* object) { return Call("instance_number", {kxl::Value(Object_Find(object))}).Real(); }
    template <typename... A> kxl::Value RunAs(const kxl::Value& instance, TScriptFunction script, const A&... args) {
        CInstance* as = Instance_Find((int)instance.Real());
        return kxl::Script(as, as, script, args...);
    }
    void Hover(int x, int y) {
        Move(x, y);
        Frame();
    }
};

// The callback used here makes a menu, so its runs are counted by the menus there are; it runs as the instance
// that set it (a window here), which the menu's creation records as its caller.
TEST_F(Boxes, AClickTogglesACheckBoxAndRunsItsCallback) {
    kxl::Value b = Run(kxl_Script_VyrUI_checkbox_create, -1, 20, 30);
    EXPECT_EQ((Ids{Number(Run(kxl_Script_VyrUI_checkbox_get_width, b)), Number(Run(kxl_Script_VyrUI_checkbox_get_height, b)),
                   Checked(b), Number(Run(kxl_Script_VyrUI_checkbox_get_on_checked, b))}),
              (Ids{13, 13, 0, -1}));
    Run(kxl_Script_VyrUI_checkbox_set_on_checked, b, Script_Find("VyrUI_menu_create"));
    Run(kxl_Script_VyrUI_checkbox_set_on_checked, b, -1); // no script: the callback stays
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_checkbox_get_on_checked, b)), Script_Find("VyrUI_menu_create"));
    Click(26, 36);
    EXPECT_EQ((Ids{Checked(b), Look(b), Count("obj_VyrUI_menu")}), (Ids{1, 1, 1}));
    Click(32, 42); // the last pixel of the box
    EXPECT_EQ((Ids{Checked(b), Count("obj_VyrUI_menu")}), (Ids{0, 2}));
    Click(33, 43); // just outside
    EXPECT_EQ((Ids{Checked(b), Count("obj_VyrUI_menu")}), (Ids{0, 2}));
    // Set by the program: the value as given and the callback on every call, even hidden.
    Run(kxl_Script_VyrUI_checkbox_set_checked, b, 0.7);
    Run(kxl_Script_VyrUI_checkbox_set_visible, b, 0);
    Run(kxl_Script_VyrUI_checkbox_set_checked, b, 0.7);
    EXPECT_EQ((Ids{Number(Run(kxl_Script_VyrUI_checkbox_is_checked, b)), Count("obj_VyrUI_menu")}), (Ids{0.7, 4}));
    Run(kxl_Script_VyrUI_checkbox_set_visible, b, 1);
    Click(26, 36);
    EXPECT_EQ(Checked(b), 0);
}

TEST_F(Boxes, APressReleasedOffTheBoxChangesOnlyTheLook) {
    kxl::Value b = Run(kxl_Script_VyrUI_checkbox_create, -1, 20, 30);
    kxl::Value r = Run(kxl_Script_VyrUI_radiobox_create, -1, 20, 60, 7);
    kxl::Value r2 = Run(kxl_Script_VyrUI_radiobox_create, -1, 40, 60, 7);
    Hover(26, 36);
    EXPECT_EQ(Look(b), 1);
    Button(true, 26, 36);
    Frame();
    EXPECT_EQ(Look(b), 2);
    Move(200, 200);
    Frame();
    EXPECT_EQ(Look(b), 2); // pressed wherever the pointer is while held
    // Another widget's capture: the radio box under the pointer shows the normal look.
    Move(46, 66);
    Frame();
    EXPECT_EQ((Ids{Look(r2), Look(b)}), (Ids{0, 2}));
    Button(false, 46, 66);
    Frame();
    EXPECT_EQ((Ids{Checked(b), Look(b), Checked(r), Checked(r2), Look(r2)}), (Ids{0, 0, 1, 0, 1}));
    // Disabled: the inactive look, no reaction.
    Run(kxl_Script_VyrUI_checkbox_set_enabled, b, 0);
    Click(26, 36);
    EXPECT_EQ((Ids{Checked(b), Look(b)}), (Ids{0, 3}));
}

TEST_F(Boxes, ARadioGroupKeepsExactlyOneChecked) {
    kxl::Value a = Run(kxl_Script_VyrUI_radiobox_create, -1, 20, 20, 0);
    kxl::Value b = Run(kxl_Script_VyrUI_radiobox_create, -1, 20, 40, 0);
    kxl::Value c = Run(kxl_Script_VyrUI_radiobox_create, -1, 20, 60, 0);
    kxl::Value other = Run(kxl_Script_VyrUI_radiobox_create, -1, 60, 20, "0"); // a text key is a group of its own
    EXPECT_EQ((Ids{Checked(a), Checked(b), Checked(c), Checked(other)}), (Ids{1, 0, 0, 1}));
    Click(26, 46);
    EXPECT_EQ((Ids{Checked(a), Checked(b), Checked(c), Checked(other)}), (Ids{0, 1, 0, 1}));
    Click(26, 46); // the checked one stays checked
    EXPECT_EQ((Ids{Checked(a), Checked(b), Checked(c)}), (Ids{0, 1, 0}));
    Click(26, 66);
    EXPECT_EQ((Ids{Checked(a), Checked(b), Checked(c)}), (Ids{0, 0, 1}));
    Run(kxl_Script_VyrUI_radiobox_set_checked, a, 1);
    EXPECT_EQ((Ids{Checked(a), Checked(b), Checked(c)}), (Ids{1, 0, 0}));
    Run(kxl_Script_VyrUI_radiobox_set_checked, a, 0);
    EXPECT_EQ((Ids{Checked(a), Checked(b), Checked(c)}), (Ids{0, 0, 0}));
    kxl::Value d = Run(kxl_Script_VyrUI_radiobox_create, -1, 20, 80, 0);
    EXPECT_EQ(Checked(d), 1);
    // A checked box moved into a group with members is unchecked, even into its own.
    Run(kxl_Script_VyrUI_radiobox_set_group_id, d, 0);
    EXPECT_EQ((Ids{Checked(d), Number(Run(kxl_Script_VyrUI_radiobox_get_group_id, d))}), (Ids{0, 0}));
    Run(kxl_Script_VyrUI_radiobox_set_checked, d, 1);
    Run(kxl_Script_VyrUI_radiobox_set_group_id, d, 5); // a group nobody else has: stays checked
    EXPECT_EQ(Checked(d), 1);
    // The editor's tool buttons: a 31 x 31 skin is the hit rectangle.
    Run(kxl_Script_VyrUI_radiobox_set_sprite, c, Sprite_Find("spr_tool_pencil"));
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_radiobox_get_width, c)), 31);
    Click(50, 90);
    EXPECT_EQ((Ids{Checked(a), Checked(b), Checked(c)}), (Ids{0, 0, 1}));
}

// Golden image: check boxes and radio boxes in each look, unchecked and checked.
TEST_F(Boxes, BoxesInEachLook) {
    std::vector<kxl::Value> checks, radios;
    for (int k = 0; k < 4; ++k) {
        checks.push_back(Run(kxl_Script_VyrUI_checkbox_create, -1, 10 + 20 * k, 10));
        kxl::Value on = Run(kxl_Script_VyrUI_checkbox_create, -1, 10 + 20 * k, 30);
        Run(kxl_Script_VyrUI_checkbox_set_checked, on, 1);
        checks.push_back(on);
        radios.push_back(Run(kxl_Script_VyrUI_radiobox_create, -1, 10 + 20 * k, 50, 100 + k));
        radios.push_back(Run(kxl_Script_VyrUI_radiobox_create, -1, 10 + 20 * k, 70, 100 + k));
        Run(kxl_Script_VyrUI_radiobox_set_checked, radios.back(), 1);
    }
    // Column 3 disabled; column 1 hovered, then column 2 held.
    for (int k = 0; k < 2; ++k) {
        Run(kxl_Script_VyrUI_checkbox_set_enabled, checks[6 + k], 0);
        Run(kxl_Script_VyrUI_radiobox_set_enabled, radios[6 + k], 0);
    }
    Hover(36, 16);
    EXPECT_EQ((Ids{Look(checks[0]), Look(checks[2]), Look(checks[6])}), (Ids{0, 1, 3}));
    Frame();
    ExpectScreen("boxes_hover", 0, 0, 100, 90);
    Hover(56, 36);
    Button(true, 56, 36);
    Frame(2);
    EXPECT_EQ(Look(checks[5]), 2);
    ExpectScreen("boxes_pressed", 0, 0, 100, 90);
    Button(false, 200, 200);
    Frame();
}

// A click runs the check box's callback as the instance that set it (here a window, which the callback records as
// the root's on-resize owner). Disabled while pressed, the box gives the mouse up at once and shows the inactive
// look at its next step; in a closed window it is inactive too. A new depth redraws its holder, hidden or not.
TEST_F(Boxes, TheCallbackRunsAsItsSetterAndInactiveBoxesGiveTheMouseUp) {
    kxl::Value owner = Run(kxl_Script_VyrUI_window_create, 300, 300, 150, 100);
    kxl::Value b = Run(kxl_Script_VyrUI_checkbox_create, -1, 20, 30);
    RunAs(owner, kxl_Script_VyrUI_checkbox_set_on_checked, b, Script_Find("VyrUI_root_set_on_resize"));
    Click(26, 36);
    EXPECT_EQ(Checked(b), 1);
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_ROOT_ON_RESIZE_OBJ))), owner.Real());

    Button(true, 26, 36);
    Frame();
    ASSERT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR))), b.Real());
    Run(kxl_Script_VyrUI_checkbox_set_enabled, b, 0);
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR))), -1);
    Frame();
    EXPECT_EQ((Ids{Look(b), Checked(b)}), (Ids{3, 1}));
    Button(false, 26, 36);
    Frame();
    EXPECT_EQ(Checked(b), 1) << "no click";

    kxl::Value inWindow = Run(kxl_Script_VyrUI_checkbox_create, owner, 5, 5);
    Frame();
    EXPECT_EQ(Look(inWindow), 0);
    Run(kxl_Script_VyrUI_window_close, owner);
    Frame();
    EXPECT_EQ(Look(inWindow), 3);

    Run(kxl_Script_VyrUI_checkbox_set_visible, b, 0);
    Frame();
    ASSERT_FALSE(kxl::Truth(kxl::Global(KXL_GLOBAL(VYRUI_BACK_SURFACE_UPDATE))));
    Run(kxl_Script_VyrUI_checkbox_set_depth, b, 4);
    EXPECT_TRUE(kxl::Truth(kxl::Global(KXL_GLOBAL(VYRUI_BACK_SURFACE_UPDATE))));
    EXPECT_TRUE(Errors().empty()) << Errors().front();
}

// Radio groups: boxes in two windows with equal keys are one group; keys compare as values (within the comparison
// tolerance, a number never equal to a text); destroying the checked box leaves its group with none checked. A
// press elsewhere dragged onto a box shows the hover look and selects nothing on release, nor does a press on a box
// in a frame released outside the frame; a disabled box gives the mouse up at its next step; a 31 x 31 skin reacts
// from its corner inclusive to 31 pixels on exclusive.
TEST_F(Boxes, RadioGroupsSpanContainersKeysCompareAsValuesAndOnlyAClickOnTheBoxSelects) {
    kxl::Value w1 = Run(kxl_Script_VyrUI_window_create, 20, 300, 120, 80), w2 = Run(kxl_Script_VyrUI_window_create, 160, 300, 120, 80);
    kxl::Value r1 = Run(kxl_Script_VyrUI_radiobox_create, w1, 10, 10, 3), r2 = Run(kxl_Script_VyrUI_radiobox_create, w2, 10, 10, 3);
    EXPECT_EQ((Ids{Checked(r1), Checked(r2)}), (Ids{1, 0}));
    Run(kxl_Script_VyrUI_radiobox_set_checked, r2, 1);
    EXPECT_EQ((Ids{Checked(r1), Checked(r2)}), (Ids{0, 1}));
    Run(kxl_Script_VyrUI_radiobox_destroy, r2);
    kxl::Value late = Run(kxl_Script_VyrUI_radiobox_create, w1, 40, 10, 3);
    EXPECT_EQ((Ids{Checked(r1), Checked(late)}), (Ids{0, 1})) << "the group had none checked";

    const double epsilon = Call("math_get_epsilon", {}).Real();
    Call("math_set_epsilon", {kxl::Value(1e-5)});
    kxl::Value k1 = Run(kxl_Script_VyrUI_radiobox_create, -1, 400, 20, 1);
    kxl::Value k2 = Run(kxl_Script_VyrUI_radiobox_create, -1, 400, 40, 1.0000000001);
    kxl::Value k3 = Run(kxl_Script_VyrUI_radiobox_create, -1, 400, 60, "1");
    EXPECT_EQ((Ids{Checked(k1), Checked(k2), Checked(k3)}), (Ids{1, 0, 1}));

    // A press on empty space dragged onto k2, released there.
    Hover(450, 200);
    Button(true, 450, 200);
    Frame();
    Hover(405, 45);
    EXPECT_EQ(Look(k2), 1);
    Button(false, 405, 45);
    Frame();
    EXPECT_EQ((Ids{Checked(k1), Checked(k2)}), (Ids{1, 0}));

    // In a frame on the root: pressed, released outside the frame.
    kxl::Value f = Run(kxl_Script_VyrUI_frame_create, -1, 300, 150, 40, 40);
    kxl::Value inFrame = Run(kxl_Script_VyrUI_radiobox_create, f, 5, 5, 1);
    ASSERT_EQ(Checked(inFrame), 0);
    Hover(310, 160);
    Button(true, 310, 160);
    Frame();
    EXPECT_EQ(Look(inFrame), 2);
    Hover(350, 160);
    Button(false, 350, 160);
    Frame();
    EXPECT_EQ((Ids{Checked(k1), Checked(inFrame), Look(inFrame)}), (Ids{1, 0, 0}));
    Click(310, 160);
    EXPECT_EQ((Ids{Checked(k1), Checked(inFrame)}), (Ids{0, 1})) << "the click inside selects";

    // Disabled while it holds the mouse.
    Hover(405, 25);
    Button(true, 405, 25);
    Frame();
    ASSERT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR))), k1.Real());
    kxl::Set(nullptr, nullptr, k1, KXL_INSTANCE(enabled), 0);
    Frame();
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR))), -1);
    EXPECT_EQ(Look(k1), 3);
    Button(false, 405, 25);
    Frame();
    EXPECT_EQ(Checked(k1), 0);
    kxl::Set(nullptr, nullptr, k1, KXL_INSTANCE(enabled), 1);

    // A 31 x 31 skin at (500, 100): its last row and column are in, the next ones out.
    kxl::Value tool = Run(kxl_Script_VyrUI_radiobox_create, -1, 500, 100, 1);
    Run(kxl_Script_VyrUI_radiobox_set_sprite, tool, Sprite_Find("spr_tool_pencil"));
    const struct {
        int x, y;
        double checked;
    } clicks[] = {{531, 110, 0}, {510, 131, 0}, {530, 130, 1}, {500, 100, 1}};
    for (const auto& c : clicks) {
        Run(kxl_Script_VyrUI_radiobox_set_checked, k1, 1);
        Click(c.x, c.y);
        EXPECT_EQ(Checked(tool), c.checked) << c.x << ", " << c.y;
    }
    Call("math_set_epsilon", {kxl::Value(epsilon)});
}
