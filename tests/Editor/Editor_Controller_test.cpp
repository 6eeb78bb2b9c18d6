// The editor's per-step controller through its compiled scripts, with input sent as window messages and the
// widgets it reads standing in as instances holding the fields the widget scripts read and write: the undo and
// redo key repeat, wheel zoom and panning with the canvas kept in view, painting and filling with the mouse, the
// layout on resize and the New Image dialog.
#include "EditorFixture.h"
#include <set>

namespace {
std::set<int>& Held() {
    static std::set<int> keys;
    return keys;
}

class EditorController : public EditorGame {
protected:
    void SetUp() override {
        EditorGame::SetUp();
        Held().clear();
        IO_SetKeyStatePoll([](int vk) { return Held().count(vk) > 0; });
        NewImage(16, 16);
        Set("VYRUI_WINDOW_FOCUSED", -1);
        Set("VYRUI_COMPONENT_SELECTED_CUR", -1);
        Set("__T_PAN", 0);
        Set("__T_DRAW", 0);
        Set("__T_DRAW_OUTSIDE", 0);
        Set("__T_DRAW_MODIFIED", 0);
        Set("__T_DRAW_COLOR_PICKER", 0);
        Set("__T_TOOL_SELECTED", 0);
        Set("__T_COLOR_SELECTED", 0);
        Set("__T_COLOR_1", 0x0000FF);
        Set("__T_ALPHA_1", 1);
        Set("__T_COLOR_2", 0x00FF00);
        Set("__T_ALPHA_2", 1);
        Set("__T_UNDO_TIMER_WAIT_START", 0);
        Set("__T_UNDO_TIMER_START", 0);
        Set("__T_UNDO_TIMER_WAIT_MAX", 58);
        Set("__T_UNDO_TIMER_MAX", 7);
        Set("__T_UNDO_TIMER_WAIT", 0);
        Set("__T_UNDO_TIMER", 0);
        Set("__T_UNDO_TYPE", 0);
        Set("__T_REDO_KEY_TYPE", 0);
        for (const char* t : {"__T_COL_R", "__T_COL_G", "__T_COL_B", "__T_COL_H", "__T_COL_S", "__T_COL_V"}) Set(t, "0");
        Set("__T_COL_ALPHA", "255");
        Set("__T_COL_HEX", "000000");
        Script("editor_set_caption");
        // The zoom slider (100 pixels, travel 80) holds the zoom; the canvas at (100, 100) in a 1024 x 768 workspace.
        m_slider = Widget("slider_zoom", {{"slider_value", 8}, {"slider_value_min", 1}, {"slider_value_max", 32}, {"slider_value_round", 1},
                                          {"slider_length", 100}, {"slider_limit", 10}, {"slider_pos_max", 80}, {"slider_pos", 18}});
        Widget("label_zoom", {});
        // The colour panel: its boxes show the mirrored texts (no edit pending) and the RGB bars hold the selected
        // colour while the panel is refreshed from them.
        for (const char* box : {"inputbox_rgb_r", "inputbox_rgb_g", "inputbox_rgb_b", "inputbox_hsv_h", "inputbox_hsv_s", "inputbox_hsv_v"})
            Widget(box, {{"text", Arg("0")}});
        Widget("inputbox_opacity", {{"text", Arg("255")}});
        Widget("inputbox_hex", {{"text", Arg("000000")}});
        for (const char* bar : {"colorbar_rgb_r", "colorbar_rgb_g", "colorbar_rgb_b"}) Widget(bar, {{"val", 0}});
    }
    void TearDown() override {
        IO_SetKeyStatePoll(nullptr);
        EditorGame::TearDown();
    }
    static void Send(pwin::Message m) { Platform_WindowProc(m); }
    static void KeyDown(int vk) {
        Held().insert(vk);
        pwin::Message m;
        m.type = pwin::MSG_KEYDOWN;
        m.vk = vk;
        Send(m);
    }
    static void KeyUp(int vk) {
        Held().erase(vk);
        pwin::Message m;
        m.type = pwin::MSG_KEYUP;
        m.vk = vk;
        Send(m);
    }
    static void Move(int x, int y) {
        pwin::Message m;
        m.type = pwin::MSG_MOUSEMOVE;
        m.x = x;
        m.y = y;
        Send(m);
    }
    static void Button(int b, bool down, int x, int y) {
        pwin::Message m;
        m.type = down ? pwin::MSG_BUTTONDOWN : pwin::MSG_BUTTONUP;
        m.button = b;
        m.x = x;
        m.y = y;
        Send(m);
    }
    static void Wheel(int delta) {
        pwin::Message m;
        m.type = pwin::MSG_WHEEL;
        m.delta = delta;
        Send(m);
    }
    // One step of the editor: the input of the step, then the main controller.
    void Step() {
        IO_StartStep();
        Script("editor_update_main");
    }
    // A step with the pointer at the centre of image pixel (px, py) of the first copy.
    void StepAt(int px, int py) {
        Move(100 + px * 8 + 4, 100 + py * 8 + 4);
        Step();
    }
    // One recorded action: cell (0, 0) becomes v.
    void Record(double v) {
        Script("editor_undo_start");
        SetPixel(0, 0, v, 1);
        Script("editor_undo_end", {1});
    }
    // A widget as the editor's scripts see it: a live instance with the given fields, its id in the editor
    // instance's variable `field`, of the toolkit's object the field names ("slider_zoom" a slider, "btn_..." a
    // button): the toolkit takes no other instance for a widget.
    CInstance* Widget(const char* field, std::vector<std::pair<const char*, Arg>> fields) {
        std::string kind(field, std::strcspn(field, "_"));
        if (kind == "btn") kind = "button";
        CInstance* w = new CInstance(0, 0, 100001 + (int)m_widgets.size(), Object_Find(("obj_VyrUI_" + kind).c_str()), false);
        InstanceIdHash_Insert(w->id, w);
        m_widgets.push_back(w);
        fields.push_back({"vis", Arg(0)});
        for (auto& [name, value] : fields) {
            for (VariableReference** v = m_link.variables; v && *v; ++v)
                if (std::strcmp((*v)->name, name) == 0 && (*v)->slot >= 0) QNValue_Assign(w->GetSlot((*v)->slot), &value.v);
            QNValue_Free(&value.v);
        }
        QNValue id = QNValue_MakeReal(w->id);
        QNValue_Assign(Field(field), &id);
        return w;
    }
    // The fields of an input box that its text scripts read, holding a text.
    static std::vector<std::pair<const char*, Arg>> InputBox(const char* text) {
        return {{"text", text}, {"max_length", -1}, {"width", 128}, {"text_spacing", 6}, {"font", 0}, {"char_mask", ""}};
    }
    void SetWidgetField(CInstance* w, const char* name, Arg value) {
        for (VariableReference** v = m_link.variables; v && *v; ++v)
            if (std::strcmp((*v)->name, name) == 0 && (*v)->slot >= 0) QNValue_Assign(w->GetSlot((*v)->slot), &value.v);
        QNValue_Free(&value.v);
    }
    CInstance* m_slider = nullptr;
    std::string WidgetText(CInstance* w, const char* name) {
        for (VariableReference** v = m_link.variables; v && *v; ++v)
            if (std::strcmp((*v)->name, name) == 0 && (*v)->slot >= 0) {
                const char* t = QNValue_GetCString(w->GetSlot((*v)->slot));
                return t ? t : std::to_string(ValueToReal(w->GetSlot((*v)->slot)));
            }
        return "";
    }
};

TEST_F(EditorController, AHeldUndoRepeatsAfterItsDelayThenEverySevenSteps) {
    NewImage(4, 4, 0, 1);
    for (int k = 1; k <= 80; k++) Record(k);
    Move(2, 2); // outside the canvas
    KeyDown(17);
    KeyDown(90);
    std::vector<int> undoSteps;
    double last = Num("__T_IMAGE_GRID_IND");
    for (int step = 1; step <= 80; step++) {
        Step();
        if (Num("__T_IMAGE_GRID_IND") != last) undoSteps.push_back(step);
        last = Num("__T_IMAGE_GRID_IND");
    }
    EXPECT_EQ(undoSteps, (std::vector<int>{1, 59, 60, 67, 74}));
    // Shift stops an undo repeat; so does letting go of Ctrl.
    KeyDown(16);
    Step();
    EXPECT_EQ(Num("__T_UNDO_TIMER_START"), 0);
    KeyUp(16);
    KeyUp(90);
    KeyUp(17);
    // Pressed once and let go within the delay: exactly one undo.
    double before = Num("__T_IMAGE_GRID_IND");
    KeyDown(17);
    KeyDown(90);
    Step();
    KeyUp(90);
    for (int k = 0; k < 70; k++) Step();
    EXPECT_EQ(Num("__T_IMAGE_GRID_IND"), before + 1);
    // Ctrl+Y redoes, and Ctrl+Shift+Z keeps redoing only while Shift stays held.
    KeyDown(89);
    Step();
    EXPECT_EQ(Num("__T_IMAGE_GRID_IND"), before);
    KeyUp(89);
    KeyDown(16);
    KeyDown(90);
    Step();
    EXPECT_EQ(Num("__T_IMAGE_GRID_IND"), before - 1);
    EXPECT_EQ(Num("__T_REDO_KEY_TYPE"), 1);
    KeyUp(16);
    Step();
    EXPECT_EQ(Num("__T_UNDO_TIMER_WAIT_START"), 0);
}

TEST_F(EditorController, ShortcutKeysChooseToolsAndCtrlMakesThePencilPick) {
    Move(2, 2);
    for (auto [key, tool] : std::vector<std::pair<int, int>>{{69, 1}, {70, 2}, {67, 3}, {68, 0}, {75, 3}}) {
        KeyDown(key);
        Step();
        KeyUp(key);
        EXPECT_EQ(Num("__T_TOOL_SELECTED"), tool) << key;
    }
    Set("__T_TOOL_SELECTED", 0);
    KeyDown(17);
    Step();
    EXPECT_EQ(Num("__T_DRAW_COLOR_PICKER"), 1);
    KeyUp(17);
    Step();
    EXPECT_EQ(Num("__T_DRAW_COLOR_PICKER"), 0);
}

// Shift leaves the tool keys as they are (Shift+D is D); with Ctrl and Shift only S and Z act, so Ctrl+Shift+Y is
// no redo; and Shift stops a held Ctrl+Y as it stops a held Ctrl+Z.
TEST_F(EditorController, ShiftChangesNeitherToolKeysNorTheRedoOfCtrlY) {
    Move(2, 2);
    Set("__T_TOOL_SELECTED", 2);
    KeyDown(16);
    KeyDown(68);
    Step();
    KeyUp(68);
    KeyUp(16);
    EXPECT_EQ(Num("__T_TOOL_SELECTED"), 0) << "Shift+D";

    NewImage(4, 4, 0, 1);
    for (int k = 1; k <= 80; k++) Record(k);
    for (int k = 0; k < 5; k++) Script("editor_undo");
    const double undone = Num("__T_IMAGE_GRID_IND");
    KeyDown(17);
    KeyDown(16);
    KeyDown(89);
    Step();
    KeyUp(89);
    KeyUp(16);
    EXPECT_EQ(Num("__T_IMAGE_GRID_IND"), undone) << "Ctrl+Shift+Y redoes nothing";
    KeyDown(89);
    Step();
    EXPECT_EQ(Num("__T_IMAGE_GRID_IND"), undone - 1) << "Ctrl+Y redoes";
    EXPECT_EQ(Num("__T_UNDO_TIMER_WAIT_START"), 1);
    EXPECT_EQ(Num("__T_REDO_KEY_TYPE"), 0);
    KeyDown(16);
    Step();
    EXPECT_EQ((std::vector<double>{Num("__T_UNDO_TIMER_WAIT_START"), Num("__T_UNDO_TIMER_START")}), (std::vector<double>{0, 0}));
    for (int k = 0; k < 80; k++) Step();
    EXPECT_EQ(Num("__T_IMAGE_GRID_IND"), undone - 1) << "no repeat once Shift came down";
    KeyUp(16);
    KeyUp(89);
    KeyUp(17);
}

TEST_F(EditorController, TheWheelZoomsAroundThePointerAndTheCanvasStaysInView) {
    Move(164, 132); // image pixel (8, 4) of the canvas at (100, 100), zoom 8
    Wheel(120);
    Step();
    EXPECT_EQ(Num("__T_IMAGE_ZOOM"), 16);
    EXPECT_EQ(Num("__T_IMAGE_X"), 164 - 64 * 2);
    EXPECT_EQ(Num("__T_IMAGE_Y"), 132 - 32 * 2);
    Wheel(-120);
    Step();
    Wheel(-120);
    Step();
    EXPECT_EQ(Num("__T_IMAGE_ZOOM"), 4);
    // A zoom off the steps goes to the next power of two in the wheel's direction.
    Set("__T_IMAGE_ZOOM", 12);
    SetWidgetField(m_slider, "slider_value", 12);
    Wheel(-120);
    Step();
    EXPECT_EQ(Num("__T_IMAGE_ZOOM"), 8);
    EXPECT_EQ(WidgetText(m_slider, "slider_value"), std::to_string(8.0)) << "the slider follows the wheel";

    // The middle button drags the canvas; far away, the clamp keeps 32 pixels in the workspace.
    Button(3, true, 150, 150);
    Step();
    EXPECT_EQ(Num("__T_PAN"), 1);
    Move(5000, 5000);
    Step();
    EXPECT_EQ(Num("__T_IMAGE_X"), 1024 - 32);
    EXPECT_EQ(Num("__T_IMAGE_Y"), 768 - 32);
    Button(3, false, 5000, 5000);
    Move(0, 0);
    Step();
    EXPECT_EQ(Num("__T_PAN"), 0);
    EXPECT_EQ(Num("__T_IMAGE_X"), 1024 - 32) << "the releasing step does not move the canvas";
}

TEST_F(EditorController, APencilStrokeChainsSegmentsAndRecordsOneUndoStep) {
    Button(1, true, 100 + 2 * 8 + 4, 100 + 2 * 8 + 4);
    StepAt(2, 2);
    EXPECT_EQ(Num("__T_DRAW"), 1);
    EXPECT_EQ(Num("__T_DRAW_MB"), 1);
    EXPECT_EQ(Call("mouse_check_button", {1}).Num(), 1);
    EXPECT_EQ(Colour(2, 2), 0x0000FF);
    StepAt(6, 2);
    for (int x = 2; x <= 6; x++) EXPECT_EQ(Colour(x, 2), 0x0000FF) << x;
    // Off the canvas and back: a gap between the exit and the re-entry.
    Move(20, 20);
    Step();
    EXPECT_EQ(Num("__T_DRAW_OUTSIDE"), 1);
    StepAt(10, 2);
    StepAt(12, 2);
    EXPECT_NE(Colour(8, 2), 0x0000FF);
    EXPECT_EQ(Colour(10, 2), 0x0000FF) << "the pixel where the pointer came back is painted";
    EXPECT_EQ(Colour(12, 2), 0x0000FF);
    EXPECT_EQ(Call("ds_list_size", {Num("__T_IMAGE_GRID_LIST")}).Num(), 1) << "recorded when the stroke ends";
    Button(1, false, 100 + 12 * 8, 100 + 2 * 8);
    Step();
    EXPECT_EQ(Num("__T_DRAW"), 0);
    EXPECT_EQ(Call("ds_list_size", {Num("__T_IMAGE_GRID_LIST")}).Num(), 2);
    EXPECT_EQ(Num("__T_MODIFIED"), 1);

    // The right button paints with the secondary colour; a stroke that changes nothing records nothing.
    Button(2, true, 100 + 4, 100 + 4 + 8 * 8);
    StepAt(0, 8);
    Button(2, false, 100 + 4, 100 + 4 + 8 * 8);
    Step();
    EXPECT_EQ(Colour(0, 8), 0x00FF00);
    EXPECT_EQ(Call("ds_list_size", {Num("__T_IMAGE_GRID_LIST")}).Num(), 3);
    Button(2, true, 100 + 4, 100 + 4 + 8 * 8);
    StepAt(0, 8);
    Button(2, false, 100 + 4, 100 + 4 + 8 * 8);
    Step();
    EXPECT_EQ(Call("ds_list_size", {Num("__T_IMAGE_GRID_LIST")}).Num(), 3);
}

TEST_F(EditorController, TheBucketFillsOrWithShiftReplacesAndTheEyedropperPicks) {
    for (int x = 0; x < 16; x++) SetPixel(x, 5, 0xFF0000, 1); // a blue line splits the image
    Set("__T_TOOL_SELECTED", 2);
    Button(1, true, 104, 104);
    StepAt(0, 0);
    Button(1, false, 104, 104);
    Step();
    EXPECT_EQ(Colour(15, 4), 0x0000FF);
    EXPECT_EQ(Alpha(15, 4), 1);
    EXPECT_EQ(Colour(0, 6), 16777215) << "the fill stops at the line";
    EXPECT_EQ(Call("ds_list_size", {Num("__T_IMAGE_GRID_LIST")}).Num(), 2);
    // With Shift every pixel of the clicked colour changes, connected or not.
    SetPixel(3, 12, 0x0000FF, 1);
    KeyDown(16);
    Button(2, true, 104, 104);
    StepAt(0, 0);
    Button(2, false, 104, 104);
    KeyUp(16);
    Step();
    EXPECT_EQ(Colour(3, 12), 0x00FF00);
    EXPECT_EQ(Colour(7, 0), 0x00FF00);
    // The colour picker reads the pixel under the pointer while the button is held, from the next step: the right
    // button into the secondary colour, the left one into the primary.
    Set("__T_TOOL_SELECTED", 3);
    const struct {
        int button;
        const char* colour;
    } pickers[] = {{2, "__T_COLOR_2"}, {1, "__T_COLOR_1"}};
    for (const auto& p : pickers) {
        Set(p.colour, 0x00FF00);
        Button(p.button, true, 100 + 3 * 8 + 4, 100 + 5 * 8 + 4);
        StepAt(3, 5);
        EXPECT_EQ(Num(p.colour), 0x00FF00) << "button " << p.button;
        StepAt(3, 5);
        EXPECT_EQ(Num(p.colour), 0xFF0000) << "button " << p.button;
        Button(p.button, false, 100 + 3 * 8, 100 + 5 * 8);
        Step();
    }
}

// With the image repeated across, a plain bucket click on a copy other than the first reads its target at the pixel
// that copy shows (the global x wrapped into the image) and fills across the seam; Shift+click replaces the colour
// read there too.
TEST_F(EditorController, TheBucketOnARepeatedCopyReadsTheTargetAtTheWrappedPixel) {
    NewImage(4, 4, 0xFFFFFF, 1);
    for (int y = 0; y < 4; y++) SetPixel(0, y, 0xFF0000, 1); // a blue column at the left edge
    Set("__T_IMAGE_X_REPEAT", 2);
    Set("__T_TOOL_SELECTED", 2);
    const struct {
        bool shift;
        int button;
        double paint;
    } clicks[] = {{false, 1, 0x0000FF}, {true, 2, 0x00FF00}};
    for (const auto& c : clicks) {
        SCOPED_TRACE(c.shift ? "replace" : "fill");
        if (c.shift) KeyDown(16);
        // Global pixel (4, 1): the second copy's first column, blue.
        Button(c.button, true, 100 + 4 * 8 + 4, 100 + 1 * 8 + 4);
        StepAt(4, 1);
        Button(c.button, false, 100 + 4 * 8 + 4, 100 + 1 * 8 + 4);
        Step();
        if (c.shift) KeyUp(16);
        for (int y = 0; y < 4; y++) EXPECT_EQ(Colour(0, y), c.paint) << y;
        EXPECT_EQ(Colour(1, 1), 0xFFFFFF) << "white is not the target";
    }
    EXPECT_EQ(Call("ds_list_size", {Num("__T_IMAGE_GRID_LIST")}).Num(), 3);
}

// A bucket click that changes no pixel records nothing, also when the canvas still has a rebuild pending from
// earlier in the step (an undo by its shortcut in the same step): the redo state stays, the document stays
// unmodified, and the pending rebuild is not lost.
TEST_F(EditorController, ABucketClickThatChangesNothingRecordsNothingWhileARebuildIsPending) {
    NewImage(4, 4, 0x0000FF, 1);
    Set("__T_TOOL_SELECTED", 2);
    Record(0xFF0000);
    Script("editor_undo");
    ASSERT_EQ(Num("__T_IMAGE_GRID_IND"), 1);
    Set("__T_MODIFIED", 0);
    for (bool shift : {false, true}) {
        SCOPED_TRACE(shift ? "replace" : "fill");
        Set("__T_IMAGE_SURF_UPDATE", 1);
        if (shift) KeyDown(16);
        Button(1, true, 100 + 2 * 8 + 4, 100 + 2 * 8 + 4); // red over red: nothing changes
        StepAt(2, 2);
        Button(1, false, 100 + 2 * 8 + 4, 100 + 2 * 8 + 4);
        Step();
        if (shift) KeyUp(16);
        EXPECT_EQ(Call("ds_list_size", {Num("__T_IMAGE_GRID_LIST")}).Num(), 2);
        EXPECT_EQ(Num("__T_IMAGE_GRID_IND"), 1) << "the redo state is still there";
        EXPECT_EQ(Num("__T_MODIFIED"), 0);
        EXPECT_EQ(Num("__T_IMAGE_SURF_UPDATE"), 1) << "the rebuild is still pending";
    }
}

TEST_F(EditorController, ResizingKeepsTheImagesCentreWhereItWas) {
    Widget("panel_bottom", {{"dx", 0}, {"dy", 550}, {"width", 640}, {"height", 26}});
    Set("__T_WORKSPACE_X", 159);
    Set("__T_WORKSPACE_Y", 23);
    Set("__T_WORKSPACE_WIDTH", 481);
    Set("__T_WORKSPACE_HEIGHT", 495);
    Set("__T_IMAGE_X", 335);
    Set("__T_IMAGE_Y", 100);
    Call("display_set_gui_size", {840, 544});
    Script("editor_resize");
    EXPECT_EQ(Num("__T_WORKSPACE_WIDTH"), 681);
    EXPECT_EQ(Num("__T_IMAGE_X"), 435);
    EXPECT_EQ(Num("__T_WORKSPACE_HEIGHT"), 544 - 23 - 26);
}

TEST_F(EditorController, AnEmptyOldWorkspaceIsNeverADivisor) {
    Widget("panel_bottom", {{"dx", 0}, {"dy", 550}, {"width", 640}, {"height", 26}});
    Set("__T_WORKSPACE_X", 159);
    Set("__T_WORKSPACE_Y", 23);
    Set("__T_WORKSPACE_WIDTH", 0);
    Set("__T_WORKSPACE_HEIGHT", -5);
    Set("__T_IMAGE_X", 300);
    Set("__T_IMAGE_Y", 100);
    Call("display_set_gui_size", {840, 544});
    Script("editor_resize");
    EXPECT_EQ(Num("__T_IMAGE_X"), 300) << "kept until the step's clamp";
    EXPECT_EQ(Num("__T_IMAGE_Y"), 100);
    EXPECT_EQ(Num("__T_WORKSPACE_WIDTH"), 681);
}

TEST_F(EditorController, TheNewImageDialogCapsSizesAndKeepsTheAspectRatio) {
    CInstance* width = Widget("inputbox_new_image_width", InputBox("2000"));
    CInstance* height = Widget("inputbox_new_image_height", InputBox("16"));
    Widget("checkbox_new_image_aspect", {{"checked", 0}});
    CInstance* ok = Widget("btn_new_image_ok", {{"enabled", 0}});
    Script("editor_update_new_image");
    EXPECT_EQ(WidgetText(width, "text"), "1024");
    EXPECT_EQ(WidgetText(height, "text"), "16") << "without keep-aspect the other field stays";
    EXPECT_EQ(WidgetText(ok, "enabled"), std::to_string(1.0));
    // Keep-aspect with a 64 x 32 image: width 100 makes the height 50.
    NewImage(64, 32);
    Widget("checkbox_new_image_aspect", {{"checked", 1}});
    CInstance* w2 = Widget("inputbox_new_image_width", InputBox("100"));
    CInstance* h2 = Widget("inputbox_new_image_height", InputBox("32"));
    Set("__T_NEW_IMAGE_WIDTH", 64);
    Set("__T_NEW_IMAGE_HEIGHT", 32);
    Script("editor_update_new_image");
    EXPECT_EQ(WidgetText(h2, "text"), "50");
    EXPECT_EQ(WidgetText(w2, "text"), "100");
    // An empty field disables OK.
    CInstance* empty = Widget("inputbox_new_image_width", InputBox(""));
    (void)empty;
    Script("editor_update_new_image");
    EXPECT_EQ(WidgetText(ok, "enabled"), std::to_string(0.0));
}

// A side the aspect ratio works out past 1024 shows for one step, is capped in the next, which gives the other side
// back from the capped one, and the pair then stays. A size of 0 disables OK and Enter makes no image.
TEST_F(EditorController, TheNewImageDialogSettlesAfterAComputedSideIsCapped) {
    NewImage(16, 64);
    Widget("checkbox_new_image_aspect", {{"checked", 1}});
    CInstance* ok = Widget("btn_new_image_ok", {{"enabled", 0}});
    CInstance* width = Widget("inputbox_new_image_width", InputBox("1024"));
    CInstance* height = Widget("inputbox_new_image_height", InputBox("64"));
    Set("__T_NEW_IMAGE_WIDTH", 16);
    Set("__T_NEW_IMAGE_HEIGHT", 64);
    const std::pair<const char*, const char*> steps[] = {{"1024", "4096"}, {"256", "1024"}, {"256", "1024"}};
    for (const auto& [w, h] : steps) {
        Script("editor_update_new_image");
        EXPECT_EQ(WidgetText(width, "text"), w);
        EXPECT_EQ(WidgetText(height, "text"), h);
        EXPECT_EQ(WidgetText(ok, "enabled"), std::to_string(1.0));
    }
    EXPECT_EQ(Num("__T_NEW_IMAGE_WIDTH"), 256);
    EXPECT_EQ(Num("__T_NEW_IMAGE_HEIGHT"), 1024);

    Widget("checkbox_new_image_aspect", {{"checked", 0}});
    width = Widget("inputbox_new_image_width", InputBox("0"));
    KeyDown(13); // vk_enter
    IO_StartStep();
    Script("editor_update_new_image");
    KeyUp(13);
    EXPECT_EQ(WidgetText(ok, "enabled"), std::to_string(0.0));
    EXPECT_EQ(WidgetText(height, "text"), "1024") << "without keep-aspect the other field stays";
    EXPECT_EQ((std::vector<double>{Num("__T_IMAGE_WIDTH"), Num("__T_IMAGE_HEIGHT")}), (std::vector<double>{16, 64}))
        << "Enter with a size of 0 makes no image";
}
} // namespace

namespace {
// The gates of the main controller. A widget holding the mouse capture pauses a held Ctrl+Z (nothing undone, the
// repeat's timers kept) until it lets go; a focused window ends the repeat, takes no shortcut, and a pan in
// progress is still served (ended here, the middle button being up).
TEST_F(EditorController, ACaptureOrAFocusedWindowKeepsKeysFromTheCanvas) {
    NewImage(4, 4, 0, 1);
    for (int k = 1; k <= 20; k++) Record(k);
    Move(2, 2);
    KeyDown(17);
    KeyDown(90);
    Step();
    double afterPress = Num("__T_IMAGE_GRID_IND");
    ASSERT_EQ(Num("__T_UNDO_TIMER_WAIT_START"), 1);
    double wait = Num("__T_UNDO_TIMER_WAIT");
    Set("VYRUI_COMPONENT_SELECTED_CUR", 100050);
    for (int k = 0; k < 80; k++) Step();
    EXPECT_EQ(Num("__T_IMAGE_GRID_IND"), afterPress) << "nothing undone while a widget holds the mouse";
    EXPECT_EQ(Num("__T_UNDO_TIMER_WAIT_START"), 1);
    EXPECT_EQ(Num("__T_UNDO_TIMER_WAIT"), wait) << "the repeat pauses";
    Set("VYRUI_COMPONENT_SELECTED_CUR", -1);
    for (int k = 0; k < 80; k++) Step();
    EXPECT_NE(Num("__T_IMAGE_GRID_IND"), afterPress) << "the repeat goes on once the capture is free";

    Set("VYRUI_WINDOW_FOCUSED", 100050);
    Step();
    EXPECT_EQ((std::vector<double>{Num("__T_UNDO_TIMER_WAIT_START"), Num("__T_UNDO_TIMER_START")}), (std::vector<double>{0, 0}));
    double held = Num("__T_IMAGE_GRID_IND");
    for (int k = 0; k < 80; k++) Step();
    EXPECT_EQ(Num("__T_IMAGE_GRID_IND"), held);
    KeyUp(90);
    KeyUp(17);
    KeyDown(69); // E: the eraser, when the canvas has the keys
    Step();
    KeyUp(69);
    EXPECT_EQ(Num("__T_TOOL_SELECTED"), 0);
    Set("__T_PAN", 1);
    Step();
    EXPECT_EQ(Num("__T_PAN"), 0);
    Set("VYRUI_WINDOW_FOCUSED", -1);
    KeyDown(69);
    Step();
    KeyUp(69);
    EXPECT_EQ(Num("__T_TOOL_SELECTED"), 1);
}
} // namespace
