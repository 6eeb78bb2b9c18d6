// Input boxes at the edges of their step: the reset and the stop of the editing state, the Delete key, the paste
// and typing against the length limit and the filter, Ctrl+A and other Ctrl keys beside a running repeat, presses
// while a pop-up menu is open, the hit rectangle's edges, the drag's scrolling beyond the margins and its selection
// step by step, and where the text line and the cursor are drawn for boxes of odd and even heights.
#include "EditorRoom.h"
#include <cmath>
#include <functional>

class InputboxStates : public InputboxRoom {
protected:
    using Ids = std::vector<double>;
    enum { kShift = 16, kCtrl = 17, kDelete = 46 };
    // A private script of the box, run as the box.
    template <typename... A> kxl::Value As(const kxl::Value& b, TScriptFunction script, const A&... args) {
        CInstance* inst = Instance_Find((int)b.Real());
        return kxl::Script(inst, inst, script, args...);
    }
    double F(const kxl::Value& b, int32_t slot) { return Number(Field(b, slot)); }
    void Set(const kxl::Value& b, int32_t slot, const kxl::Value& v) { kxl::Set(nullptr, nullptr, b, slot, v); }
    void Select(const kxl::Value& b, double s, double e) {
        Set(b, KXL_INSTANCE(input_select_start), s);
        Set(b, KXL_INSTANCE(input_select_end), e);
    }
    // The repeat: waiting, repeating, its direction.
    Ids Repeat(const kxl::Value& b) {
        return {F(b, KXL_INSTANCE(input_cursor_move_wait)), F(b, KXL_INSTANCE(input_cursor_move)), F(b, KXL_INSTANCE(input_cursor_move_dir))};
    }
    // The key goes down (with the modifiers) for one step; the caller looks at the box before it lets go.
    void Down(int vk, std::initializer_list<int> mods = {}) {
        for (int m : mods) Key(m, true);
        Key(vk, true);
        Frame();
    }
    void Up(int vk, std::initializer_list<int> mods = {}) {
        Key(vk, false);
        for (int m : mods) Key(m, false);
        Frame();
    }
    std::string KeyboardString() { return Call("string", {kxl::Builtin(m_controller, KXL_BUILTIN_VAR(keyboard_string))}).Text(); }
    std::string LastChar() { return Call("string", {kxl::Builtin(m_controller, KXL_BUILTIN_VAR(keyboard_lastchar))}).Text(); }
    void SetClipboard(const char* t) { Call("clipboard_set_text", {kxl::Value(t)}); }
    double Global(int32_t slot) { return Number(kxl::Global(slot)); }
};

// The reset returns the window, cursor, selection and key state to a new box's; the stop ends the gestures and the
// repeat, drops the selection only when asked and sets whether the cursor shows. Neither touches the text or the
// focus, and a reset whose window already starts at 1 with the same end asks for no redraw.
TEST_F(InputboxStates, ResetAndStopPutTheEditingStateBack) {
    kxl::Value b = Focus("abcdefghijklmnopqrstuvwxyz", 60);
    ASSERT_GT(F(b, KXL_INSTANCE(input_ind_start)), 1) << "the window follows the cursor to the end";
    Select(b, 3, 5);
    Key(37, true);
    Frame();
    ASSERT_EQ(Repeat(b), (Ids{1, 0, 0}));
    Select(b, 3, 5);
    Set(b, KXL_INSTANCE(input_cursor_move_wait_timer), 7);
    Set(b, KXL_INSTANCE(input_select_shift), 1);

    struct Case {
        double show, clear;
        Ids selection;
    } cases[] = {{0, 0, {3, 5}}, {1, 0, {3, 5}}, {1, 1, {-1, -1}}, {0, 1, {-1, -1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "stop(" << c.show << ", " << c.clear << ")");
        Select(b, 3, 5);
        Set(b, KXL_INSTANCE(input_cursor_move), 1);
        Set(b, KXL_INSTANCE(input_cursor_move_timer), 0);
        Set(b, KXL_INSTANCE(input_select_mouse), 1);
        Set(b, KXL_INSTANCE(input_cursor_blink_timer), 3);
        double cursor = F(b, KXL_INSTANCE(input_cursor_pos)), start = F(b, KXL_INSTANCE(input_ind_start));
        As(b, kxl_Script___VyrUI_inputbox_stop, c.show, c.clear);
        EXPECT_EQ(Selection(b), c.selection);
        EXPECT_EQ(F(b, KXL_INSTANCE(input_cursor_show)), c.show);
        EXPECT_EQ(F(b, KXL_INSTANCE(input_cursor_blink_timer)), F(b, KXL_INSTANCE(input_cursor_blink_timer_max)));
        EXPECT_EQ(Repeat(b), (Ids{0, 0, 0})) << "no repeat runs";
        EXPECT_EQ(F(b, KXL_INSTANCE(input_cursor_move_wait_timer)), F(b, KXL_INSTANCE(input_cursor_move_wait_timer_max)));
        EXPECT_EQ(F(b, KXL_INSTANCE(input_cursor_move_timer)), F(b, KXL_INSTANCE(input_cursor_move_timer_max)));
        EXPECT_EQ(F(b, KXL_INSTANCE(input_select_shift)), 0);
        EXPECT_EQ(F(b, KXL_INSTANCE(input_select_mouse)), 0);
        EXPECT_EQ(F(b, KXL_INSTANCE(input_cursor_pos)), cursor) << "the cursor stays";
        EXPECT_EQ(F(b, KXL_INSTANCE(input_ind_start)), start) << "the window stays";
        EXPECT_EQ(F(b, KXL_INSTANCE(selected)), 1) << "the focus stays";
    }
    Key(37, false);
    Frame();

    // The reset of a scrolled box with a selection.
    Select(b, 3, 5);
    Set(b, KXL_INSTANCE(input_cursor_show), 0);
    Set(b, KXL_INSTANCE(input_is_ctrl), 1);
    Set(b, KXL_INSTANCE(input_cursor_move_dir), 3);
    As(b, kxl_Script___VyrUI_inputbox_reset);
    EXPECT_EQ(Selection(b), (Ids{-1, -1}));
    EXPECT_EQ(F(b, KXL_INSTANCE(input_cursor_pos)), 1);
    EXPECT_EQ(F(b, KXL_INSTANCE(input_ind_start)), 1);
    EXPECT_EQ(F(b, KXL_INSTANCE(input_ind_dir)), 0);
    EXPECT_EQ(F(b, KXL_INSTANCE(input_cursor_show)), 1);
    EXPECT_EQ(F(b, KXL_INSTANCE(input_cursor_x)), 0);
    EXPECT_EQ(F(b, KXL_INSTANCE(input_select_start_pos)), -1);
    EXPECT_EQ(F(b, KXL_INSTANCE(input_is_ctrl)), 0);
    EXPECT_EQ(Repeat(b), (Ids{0, 0, 0}));
    EXPECT_EQ(Text(b), "abcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ(F(b, KXL_INSTANCE(selected)), 1);
    // Again, the window already from 1 with the same end: the root is not drawn again for it.
    Frame(2);
    kxl::Global(KXL_GLOBAL(VYRUI_BACK_SURFACE_UPDATE)) = 0;
    As(b, kxl_Script___VyrUI_inputbox_reset);
    EXPECT_EQ(Global(KXL_GLOBAL(VYRUI_BACK_SURFACE_UPDATE)), 0);
}

// Delete removes the selection or the character after the cursor, stops any running repeat and arms its own while
// a character still follows the cursor; Ctrl and Shift change nothing.
TEST_F(InputboxStates, DeleteRemovesTheSelectionOrTheNextCharacterAndArmsWhileOneFollows) {
    struct Case {
        const char* name;
        const char* text;
        double cursor, s, e;
        std::initializer_list<int> mods;
        const char* after;
        double cursorAfter;
        bool armed;
    } cases[] = {
        {"a character follows", "abc", 1, -1, -1, {}, "bc", 1, true},
        {"the last one follows", "abc", 3, -1, -1, {}, "ab", 3, false},
        {"at the end", "abc", 4, -1, -1, {}, "abc", 4, false},
        {"empty text", "", 1, -1, -1, {}, "", 1, false},
        {"a selection", "abcd", 4, 2, 3, {}, "ad", 2, true},
        {"the selection's end missing", "abc", 1, 2, -1, {}, "bc", 1, true},
        {"the selection's start missing", "abc", 1, -1, 2, {}, "bc", 1, true},
        {"with Ctrl", "abc", 1, -1, -1, {kCtrl}, "bc", 1, true},
        {"with Shift", "abc", 1, -1, -1, {kShift}, "bc", 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kxl::Value b = Focus(c.text);
        Run(kxl_Script_VyrUI_inputbox_set_cursor_position, b, c.cursor);
        Select(b, c.s, c.e);
        Down(kDelete, c.mods);
        EXPECT_EQ(Text(b), c.after);
        EXPECT_EQ(F(b, KXL_INSTANCE(input_cursor_pos)), c.cursorAfter);
        EXPECT_EQ(Repeat(b), c.armed ? (Ids{1, 0, 4}) : (Ids{0, 0, 0}));
        Up(kDelete, c.mods);
        Run(kxl_Script_VyrUI_inputbox_destroy, b);
        Frame();
    }

    // A Left repeat running: Delete stops it with both counters reloaded and arms its own wait.
    kxl::Value b = Focus("abcdefghijkl", 300);
    Key(37, true);
    Frame(70);
    ASSERT_EQ(Repeat(b), (Ids{0, 1, 0}));
    double cursor = F(b, KXL_INSTANCE(input_cursor_pos));
    Down(kDelete);
    EXPECT_EQ(Repeat(b), (Ids{1, 0, 4}));
    EXPECT_EQ(F(b, KXL_INSTANCE(input_cursor_move_wait_timer)), F(b, KXL_INSTANCE(input_cursor_move_wait_timer_max)));
    EXPECT_EQ(F(b, KXL_INSTANCE(input_cursor_move_timer)), F(b, KXL_INSTANCE(input_cursor_move_timer_max)));
    EXPECT_EQ(F(b, KXL_INSTANCE(input_cursor_pos)), cursor);
    Up(kDelete);
    Key(37, false);
    Frame();
    // At the end of the text a Delete erases nothing and stops a running wait.
    Run(kxl_Script_VyrUI_inputbox_set_cursor_position, b, 100);
    Down(8);
    ASSERT_EQ(Repeat(b), (Ids{1, 0, 2}));
    Key(kDelete, true);
    Frame();
    EXPECT_EQ(Repeat(b), (Ids{0, 0, 2}));
    Key(kDelete, false);
    Up(8);
    Run(kxl_Script_VyrUI_inputbox_destroy, b);
    Frame();

    // Delete pressed in the same step as Left, Right or Backspace: only the earlier key of the chain is handled and
    // the Delete press is lost, even though Delete stays down.
    struct Chain {
        const char* name;
        int vk;
        const char* after;
        double cursorAfter, dir;
    } chains[] = {{"Left", 37, "abcd", 2, 0}, {"Right", 39, "abcd", 4, 1}, {"Backspace", 8, "acd", 2, 2}};
    for (const Chain& c : chains) {
        SCOPED_TRACE(c.name);
        kxl::Value box = Focus("abcd");
        Run(kxl_Script_VyrUI_inputbox_set_cursor_position, box, 3);
        Key(c.vk, true);
        Key(kDelete, true);
        Frame();
        Key(c.vk, false);
        Frame();
        EXPECT_EQ(Text(box), c.after);
        EXPECT_EQ(F(box, KXL_INSTANCE(input_cursor_pos)), c.cursorAfter);
        EXPECT_EQ(Repeat(box), (Ids{0, 0, c.dir})) << "the earlier key's repeat, ended by its release";
        Key(kDelete, false);
        Frame();
        Run(kxl_Script_VyrUI_inputbox_destroy, box);
        Frame();
    }
}

// Ctrl+V and typing against the length limit and the filter: what is inserted, where the cursor ends, and whether
// the repeat is armed for the key, with `input_is_ctrl` telling the paste from a typed character.
TEST_F(InputboxStates, PastesAndTypedCharactersMeetTheLimitAndTheFilter) {
    struct Case {
        const char* name;
        const char* text;
        double limit, s, e;
        const char* clipboard; // null: the character 'd' (key D) is typed instead
        const char* after;
        double cursor, isCtrl;
        Ids repeat;
    } cases[] = {
        {"paste cut to the room", "abc", 5, -1, -1, "12345", "abc12", 6, 1, {0, 0, 0}},
        {"paste that leaves room", "ab", 5, -1, -1, "1", "ab1", 4, 1, {1, 0, 3}},
        {"paste over a full selection", "abc", 3, 1, 3, "wxyz", "wxy", 4, 1, {0, 0, 0}},
        {"paste into a full box", "abc", 3, -1, -1, "x", "abc", 4, 1, {0, 0, 0}},
        {"paste without a limit", "ab", -1, -1, -1, "x\ny\rz", "abxyz", 6, 1, {1, 0, 3}},
        {"typed into a full box", "abc", 3, -1, -1, nullptr, "abc", 4, 0, {0, 0, 0}},
        {"typed over a full selection", "abc", 3, 1, 3, nullptr, "d", 2, 0, {1, 0, 3}},
        {"typed to fill the box", "ab", 3, -1, -1, nullptr, "abd", 4, 0, {0, 0, 0}},
        {"typed without a limit", "", -1, -1, -1, nullptr, "d", 2, 0, {1, 0, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kxl::Value b = Focus(c.text);
        Run(kxl_Script_VyrUI_inputbox_set_max_length, b, c.limit);
        Run(kxl_Script_VyrUI_inputbox_set_cursor_position, b, 100);
        Select(b, c.s, c.e);
        Set(b, KXL_INSTANCE(input_is_ctrl), c.clipboard ? 0 : 1);
        if (c.clipboard) {
            SetClipboard(c.clipboard);
            Down('V', {kCtrl});
        } else {
            Key('D', true);
            Char('d');
            Frame();
        }
        EXPECT_EQ(Text(b), c.after);
        EXPECT_EQ(F(b, KXL_INSTANCE(input_cursor_pos)), c.cursor);
        EXPECT_EQ(F(b, KXL_INSTANCE(input_is_ctrl)), c.isCtrl);
        EXPECT_EQ(Repeat(b), c.repeat);
        EXPECT_EQ(Selection(b), (Ids{-1, -1}));
        EXPECT_EQ(KeyboardString(), "");
        if (c.repeat[0] == 1) {
            EXPECT_EQ(F(b, KXL_INSTANCE(input_key)), c.clipboard ? 86 : 'D');
        }
        if (c.clipboard) {
            Up('V', {kCtrl});
        } else {
            EXPECT_EQ(LastChar(), "");
            Up('D');
        }
        Run(kxl_Script_VyrUI_inputbox_destroy, b);
        Frame();
    }

    // A limit of 0: the paste finds no room at all, yet a selection goes first; `input_is_ctrl` stays.
    kxl::Value b = Focus("ab");
    Set(b, KXL_INSTANCE(max_length), 0);
    Select(b, 1, 2);
    SetClipboard("xy");
    Down('V', {kCtrl});
    EXPECT_EQ(Text(b), "");
    EXPECT_EQ(F(b, KXL_INSTANCE(input_is_ctrl)), 0);
    EXPECT_EQ(Repeat(b), (Ids{0, 0, 0}));
    Up('V', {kCtrl});
    // A character the filter refuses leaves the selection, the text and the typed buffer as they are.
    Run(kxl_Script_VyrUI_inputbox_set_max_length, b, -1);
    Run(kxl_Script_VyrUI_inputbox_set_filter, b, "0123456789");
    Run(kxl_Script_VyrUI_inputbox_set_text, b, "123");
    Select(b, 1, 2);
    Key('X', true);
    Char('x');
    Frame();
    EXPECT_EQ(Text(b), "123");
    EXPECT_EQ(Selection(b), (Ids{1, 2}));
    EXPECT_EQ(KeyboardString(), "x");
    Up('X');
    // The next accepted character is taken, and the refused one with it is dropped.
    Key('5', true);
    Char('5');
    Frame();
    EXPECT_EQ(Text(b), "53");
    EXPECT_EQ(KeyboardString(), "");
    Up('5');
}

// Ctrl+A selects the whole text and brings its end into view, but does nothing at all when it is selected already
// (a running repeat goes on); a Ctrl key that is no shortcut leaves the repeat running too.
TEST_F(InputboxStates, CtrlAAndOtherCtrlKeysBesideARunningRepeat) {
    kxl::Value b = Focus("abcdefghijklmnopqrstuvwxyz", 60);
    Down(36);
    Up(36);
    ASSERT_EQ(F(b, KXL_INSTANCE(input_ind_start)), 1);
    ASSERT_LT(F(b, KXL_INSTANCE(input_ind_end)), 26);
    Down('A', {kCtrl});
    EXPECT_EQ(Selection(b), (Ids{1, 26}));
    EXPECT_EQ(F(b, KXL_INSTANCE(input_cursor_pos)), 27);
    EXPECT_EQ(F(b, KXL_INSTANCE(input_select_dir)), 1);
    EXPECT_EQ(F(b, KXL_INSTANCE(input_ind_end)), 26);
    EXPECT_EQ(F(b, KXL_INSTANCE(input_ind_dir)), 1);
    Up('A', {kCtrl});

    // Left held and waiting: a second Ctrl+A, and Ctrl+B, leave the wait counting.
    for (int key : {'A', 'B'}) {
        SCOPED_TRACE(testing::Message() << "Ctrl+" << (char)key);
        Key(37, true);
        Frame();
        ASSERT_EQ(Repeat(b), (Ids{1, 0, 0}));
        Select(b, 1, 26);
        double waited = F(b, KXL_INSTANCE(input_cursor_move_wait_timer));
        Key(kCtrl, true);
        Key(key, true);
        Frame();
        EXPECT_EQ(Repeat(b), (Ids{1, 0, 0}));
        EXPECT_EQ(F(b, KXL_INSTANCE(input_cursor_move_wait_timer)), waited - 1);
        EXPECT_EQ(Selection(b), (Ids{1, 26}));
        Key(key, false);
        Key(kCtrl, false);
        Key(37, false);
        Frame();
    }
}

// A left press on a box while another widget's pop-up menu is open takes neither the capture nor the focus; a
// right press on a box without the focus gives it the focus, its whole text (empty: 1..0, cursor 1) and closes
// the menu.
TEST_F(InputboxStates, PressesWhileAMenuIsOpen) {
    kxl::Value b = Box(20, 20);
    kxl::Value menu = Run(kxl_Script_VyrUI_menu_create);
    Run(kxl_Script_VyrUI_menu_add_item, menu, "Entry");
    Move(60, 30);
    Frame();
    Run(kxl_Script_VyrUI_menu_open, menu, 500, 400);
    ASSERT_EQ(Global(KXL_GLOBAL(VYRUI_MENU_OPEN)), menu.Real());
    Button(true, 60, 30);
    Frame();
    EXPECT_EQ(F(b, KXL_INSTANCE(selected)), 0);
    EXPECT_NE(Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)), b.Real());
    Button(false, 60, 30);
    Frame();

    Run(kxl_Script_VyrUI_menu_open, menu, 500, 400);
    ASSERT_EQ(Global(KXL_GLOBAL(VYRUI_MENU_OPEN)), menu.Real());
    Button(true, 60, 30, 2);
    Frame();
    EXPECT_EQ(F(b, KXL_INSTANCE(selected)), 1);
    EXPECT_EQ(Selection(b), (Ids{1, 0}));
    EXPECT_EQ(F(b, KXL_INSTANCE(input_cursor_pos)), 1);
    EXPECT_EQ(F(b, KXL_INSTANCE(input_select_dir)), 1);
    EXPECT_EQ(Global(KXL_GLOBAL(VYRUI_MENU_OPEN)), -1);
    Button(false, 60, 30, 2);
    Frame();
    // The capture of a right press alone ends in the step it was taken.
    EXPECT_NE(Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)), b.Real());
}

// A right press gives an unfocused box the focus in the step's focus phase, and its blink counts in that same
// step: the cursor shows for the blink period (72 steps in the editor's room), then hides for a period and one
// step, then shows for a period and one step.
TEST_F(InputboxStates, TheFirstBlinkAfterTheFocusIsOneStepShorter) {
    kxl::Value b = Box(20, 20);
    Run(kxl_Script_VyrUI_inputbox_set_text, b, "abc");
    ASSERT_EQ(F(b, KXL_INSTANCE(input_cursor_blink_timer_max)), 72);
    Move(60, 30);
    Frame();
    Button(true, 60, 30, 2);
    Frame();
    ASSERT_EQ(F(b, KXL_INSTANCE(selected)), 1);
    ASSERT_EQ(F(b, KXL_INSTANCE(input_cursor_show)), 1);
    Button(false, 60, 30, 2);
    std::vector<int> periods;
    double shown = 1;
    int run = 1; // the press step showed it
    for (int step = 0; step < 400 && periods.size() < 3; ++step) {
        Frame();
        double now = F(b, KXL_INSTANCE(input_cursor_show));
        if (now != shown) {
            periods.push_back(run);
            run = 0;
            shown = now;
        }
        ++run;
    }
    EXPECT_EQ(periods, (std::vector<int>{72, 73, 73}));
}

// An error raised while the step handles a key reports the line of that key's handler in the step's frame: a
// selection end that is no number, met by Shift+Left (line 597) and Shift+Right (line 660); a window end that is
// no number, met by Delete in a long text (line 802).
TEST_F(InputboxStates, AnErrorInAKeysHandlerReportsItsLineOfTheStep) {
    static std::vector<std::string> traces;
    VM_SetErrorReporter([](const char* t) {
        char stack[2048];
        StackTrace_Text(stack, sizeof stack);
        traces.push_back(std::string(t) + "\n" + stack);
    });
    struct Case {
        int vk;
        std::initializer_list<int> mods;
        const char* line;
        bool selection; // else the window's end
    } cases[] = {{37, {kShift}, "called from - kxl_Object_obj_VyrUI_inputbox_Step_0 (line 597)", true},
                 {39, {kShift}, "called from - kxl_Object_obj_VyrUI_inputbox_Step_0 (line 660)", true},
                 {kDelete, {}, "called from - kxl_Object_obj_VyrUI_inputbox_Step_0 (line 802)", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        kxl::Value b = Focus("abcdefghijklmnopqrstuvwxyz", 60);
        Run(kxl_Script_VyrUI_inputbox_set_cursor_position, b, 4);
        if (c.selection) {
            Set(b, KXL_INSTANCE(input_select_dir), 0);
            Set(b, KXL_INSTANCE(input_select_start), kxl::Value("x"));
            Set(b, KXL_INSTANCE(input_select_end), kxl::Value("y"));
        } else {
            Set(b, KXL_INSTANCE(input_ind_dir), 1);
            Set(b, KXL_INSTANCE(input_ind_end), kxl::Value("z"));
        }
        traces.clear();
        Down(c.vk, c.mods);
        Up(c.vk, c.mods);
        ASSERT_FALSE(traces.empty());
        EXPECT_NE(traces.front().find(c.line), std::string::npos) << traces.front();
        Run(kxl_Script_VyrUI_inputbox_destroy, b);
        Frame();
    }
    VM_SetErrorReporter([](const char* t) { Errors().push_back(t); });
}

// The hit rectangle is half-open: the left and top edges are in, the right and bottom edges out; a window over
// the mouse hides a box on the root from it.
TEST_F(InputboxStates, TheHitRectangleTakesItsLeftAndTopEdgesOnly) {
    kxl::Value b = Box(10, 40, 128, 22);
    struct Case {
        int x, y;
        bool over;
    } cases[] = {{10, 40, true}, {137, 61, true}, {138, 50, false}, {50, 62, false}, {9, 50, false}, {50, 39, false}};
    for (const Case& c : cases) {
        Move(c.x, c.y);
        Frame();
        EXPECT_EQ(Global(KXL_GLOBAL(VYRUI_INPUTBOX_MOUSE_OVER)), c.over ? b.Real() : -1) << c.x << ", " << c.y;
    }
    kxl::Value w = Run(kxl_Script_VyrUI_window_create, 100, 20, 200, 100);
    Move(120, 50);
    Frame();
    EXPECT_EQ(Global(KXL_GLOBAL(VYRUI_INPUTBOX_MOUSE_OVER)), -1) << "under a window";
    Run(kxl_Script_VyrUI_window_destroy, w);
    Frame();
}

// The mouse test yields to a window drag, a held title button and another window's modal focus (a box directly in
// the focused window is still tested, one in a frame of it is not); a box in a closed window fails the gate and
// takes no key, one in a window that is merely hidden from view (`vis` 0, not closed) still takes them.
TEST_F(InputboxStates, TheMouseTestYieldsToDragsHeldButtonsAndAModalWindow) {
    kxl::Value w = Run(kxl_Script_VyrUI_window_create, 200, 100, 300, 200);
    kxl::Value a = Run(kxl_Script_VyrUI_inputbox_create, w, 10, 10, 100, 22);
    kxl::Value fr = Run(kxl_Script_VyrUI_frame_create, w, 10, 60, 200, 80);
    kxl::Value f = Run(kxl_Script_VyrUI_inputbox_create, fr, 5, 5, 100, 22);
    kxl::Value r = Box(20, 20);
    Frame();
    const double ax = Number(Run(kxl_Script_VyrUI_window_get_inner_x1, w)) + 20, ay = Number(Run(kxl_Script_VyrUI_window_get_inner_y1, w)) + 20;
    const double fx = Number(Run(kxl_Script_VyrUI_frame_get_relative_x, fr)) + 15, fy = Number(Run(kxl_Script_VyrUI_frame_get_relative_y, fr)) + 15;
    struct Spot {
        const char* name;
        double x, y;
        kxl::Value box;
    } spots[] = {{"root box", 40, 30, r}, {"window box", ax, ay, a}, {"frame box", fx, fy, f}};
    // The claim of each spot in turn (two steps: a box running before the one that held the claim finds it taken).
    auto claims = [&]() {
        Ids got;
        for (const Spot& s : spots) {
            Move((int)s.x, (int)s.y);
            Frame(2);
            got.push_back(Global(KXL_GLOBAL(VYRUI_INPUTBOX_MOUSE_OVER)));
        }
        return got;
    };
    EXPECT_EQ(claims(), (Ids{r.Real(), a.Real(), f.Real()}));
    kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_DRAG)) = 1;
    EXPECT_EQ(claims(), (Ids{-1, -1, -1})) << "a window is dragged";
    kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_DRAG)) = 0;
    // A title button held: the left button goes down away from every widget and stays down.
    Move(5, 400);
    Frame();
    Button(true, 5, 400);
    Frame();
    Set(w, KXL_INSTANCE(btn_close_selected), 1);
    EXPECT_EQ(claims(), (Ids{-1, -1, -1})) << "a title button is held";
    Button(false, (int)fx, (int)fy);
    Frame();
    ASSERT_EQ(F(w, KXL_INSTANCE(btn_close_selected)), 0);
    Run(kxl_Script_VyrUI_window_focus, w);
    EXPECT_EQ(claims(), (Ids{-1, a.Real(), -1})) << "the window holds the modal focus";
    Run(kxl_Script_VyrUI_window_unfocus, w);
    EXPECT_EQ(claims(), (Ids{r.Real(), a.Real(), f.Real()}));

    // Keys: taken in a window hidden from view but not closed, refused in a closed one (the focus kept).
    Run(kxl_Script_VyrUI_inputbox_set_selected, a, 1);
    Move(5, 400);
    Frame();
    for (bool closed : {false, true}) {
        SCOPED_TRACE(closed ? "closed" : "vis 0");
        Set(w, KXL_INSTANCE(vis), closed ? 1 : 0);
        Set(w, KXL_INSTANCE(closed), closed ? 1 : 0);
        Run(kxl_Script_VyrUI_inputbox_set_text, a, "");
        Run(kxl_Script_VyrUI_inputbox_set_selected, a, 1);
        Key('Q', true);
        Char('q');
        Frame();
        Up('Q');
        EXPECT_EQ(Text(a), closed ? "" : "q");
        EXPECT_EQ(F(a, KXL_INSTANCE(selected)), 1);
    }
}

// The drag: beyond the left margin the window scrolls two characters only in a step in which the mouse went
// further out (or up or down); the selection forms from the anchor, the cursor follows one step later, and
// crossing back over the anchor clears it.
TEST_F(InputboxStates, DraggingScrollsOnlyAsTheMouseMovesOnAndTheCursorFollowsAStepLater) {
    kxl::Value b = Focus("abcdefghijklmnopqrstuvwxyz", 60);
    const double end = F(b, KXL_INSTANCE(input_ind_end)), start = F(b, KXL_INSTANCE(input_ind_start));
    ASSERT_EQ(end, 26);
    ASSERT_GT(start, 5);
    // Press at the right edge of the text: the anchor at the end.
    Move(75, 30);
    Frame();
    Button(true, 75, 30);
    Frame();
    ASSERT_EQ(F(b, KXL_INSTANCE(input_select_mouse)), 1);
    const double anchor = F(b, KXL_INSTANCE(input_select_start_pos));
    ASSERT_EQ(F(b, KXL_INSTANCE(input_cursor_pos)), anchor);
    // Out past the left margin: one scroll of two characters; resting there, none.
    Move(10, 30);
    Frame();
    EXPECT_EQ(F(b, KXL_INSTANCE(input_ind_start)), start - 2);
    EXPECT_EQ(F(b, KXL_INSTANCE(input_ind_dir)), 0);
    Ids formed = Selection(b);
    EXPECT_EQ(formed[1], anchor - 1);
    EXPECT_EQ(F(b, KXL_INSTANCE(input_cursor_pos)), anchor) << "the cursor follows one step later";
    Frame();
    EXPECT_EQ(F(b, KXL_INSTANCE(input_ind_start)), start - 2);
    EXPECT_EQ(F(b, KXL_INSTANCE(input_cursor_pos)), F(b, KXL_INSTANCE(input_select_start)));
    Frame(3);
    EXPECT_EQ(F(b, KXL_INSTANCE(input_ind_start)), start - 2) << "a resting mouse scrolls nothing";
    // Further out, then up: two more scrolls.
    Move(8, 30);
    Frame();
    EXPECT_EQ(F(b, KXL_INSTANCE(input_ind_start)), start - 4);
    Move(8, 28);
    Frame();
    EXPECT_EQ(F(b, KXL_INSTANCE(input_ind_start)), start - 6);
    Button(false, 8, 28);
    Frame();
    EXPECT_EQ(F(b, KXL_INSTANCE(input_select_mouse)), 0);
    Run(kxl_Script_VyrUI_inputbox_destroy, b);

    // A text that fits: pressed after its end (the anchor 7), dragged to its start, then back to the anchor
    // exactly: the selection clears with the cursor left at 1, forms as the empty pair 7..6 the step after, and
    // clears again with the cursor at 7; then nothing changes while the mouse rests.
    b = Focus("abcdef", 200);
    Move(150, 30);
    Frame();
    Button(true, 150, 30);
    Frame();
    ASSERT_EQ(F(b, KXL_INSTANCE(input_select_start_pos)), 7);
    struct Step {
        int x;
        Ids selection;
        double cursor, dir;
    } steps[] = {{21, {1, 6}, 7, 0}, {21, {1, 6}, 1, 0}, {21, {1, 6}, 1, 0}, {150, {-1, -1}, 1, 0},
                 {150, {7, 6}, 1, 1}, {150, {-1, -1}, 7, 1},  {150, {-1, -1}, 7, 1}};
    for (size_t k = 0; k < std::size(steps); ++k) {
        Move(steps[k].x, 30);
        Frame();
        EXPECT_EQ(Selection(b), steps[k].selection) << "step " << k;
        EXPECT_EQ(F(b, KXL_INSTANCE(input_cursor_pos)), steps[k].cursor) << "step " << k;
        EXPECT_EQ(F(b, KXL_INSTANCE(input_select_dir)), steps[k].dir) << "step " << k;
    }
    Button(false, 150, 30);
    Frame();
}

// The text line is centred at dy + round(height / 2) (halves to even) and the selection rectangles reach
// round(string_height("|") / 2) above and below it; the cursor, round(input_cursor_height / 2) - 1 above it.
TEST_F(InputboxStates, TheTextLineIsCentredByTheRoundedHalfHeight) {
    const int heights[] = {19, 21, 22, 23};
    std::vector<kxl::Value> boxes;
    int y = 20;
    for (int h : heights) {
        kxl::Value b = Box(20, y, 100, h);
        Run(kxl_Script_VyrUI_inputbox_set_text, b, "HHHH");
        Run(kxl_Script_VyrUI_inputbox_select_all, b);
        Run(kxl_Script_VyrUI_inputbox_set_selection_color, b, 0x00FF00);
        boxes.push_back(b);
        y += 40;
    }
    Frame(2);
    int w = 0, hh = 0;
    std::vector<uint32_t> screen = Screen(&w, &hh);
    ASSERT_FALSE(screen.empty());
    Call("draw_set_font", {Field(boxes[0], KXL_INSTANCE(font))});
    const double half = std::nearbyint(Call("string_height", {kxl::Value("|")}).Real() / 2);
    for (size_t k = 0; k < boxes.size(); ++k) {
        const int top = 20 + 40 * (int)k, h = heights[k];
        const double cy = top + std::nearbyint(h / 2.0);
        // The selection's rows, in the column just inside the text's left margin.
        int first = -1, last = -1;
        for (int r = top; r < top + h; ++r)
            if ((screen[(size_t)r * w + 20 + 6] & 0xFFFFFFu) == 0x00FF00u) {
                if (first < 0) first = r;
                last = r;
            }
        SCOPED_TRACE(testing::Message() << "height " << h);
        ASSERT_GE(first, 0);
        EXPECT_EQ(first, cy - half);
        EXPECT_EQ(first + last, 2 * cy) << "the rectangle is centred on the line";
    }
}

// Left and Right beside other keys and at the edge of the window: pressed together only Left acts; a Left press
// that moves takes over from a running Backspace repeat with full timers; a plain Left at the window's first
// character scrolls it one character, a word move keeps input_scroll_view characters in view before the cursor.
TEST_F(InputboxStates, ArrowsBesideOtherKeysAndAtTheWindowsStart) {
    kxl::Value b = Focus("abcdef");
    Run(kxl_Script_VyrUI_inputbox_set_cursor_position, b, 4);
    Frame();
    Key(37, true);
    Key(39, true);
    Frame();
    EXPECT_EQ(F(b, KXL_INSTANCE(input_cursor_pos)), 3) << "only Left is handled";
    EXPECT_EQ(Repeat(b), (Ids{1, 0, 0}));
    Key(37, false);
    Key(39, false);
    Frame();
    EXPECT_EQ(F(b, KXL_INSTANCE(input_cursor_pos)), 3) << "Right's press is lost";
    // Right and Backspace together: only Right; the Backspace press is lost.
    Key(39, true);
    Key(8, true);
    Frame();
    Key(39, false);
    Key(8, false);
    Frame();
    EXPECT_EQ(F(b, KXL_INSTANCE(input_cursor_pos)), 4);
    EXPECT_EQ(Text(b), "abcdef");
    Run(kxl_Script_VyrUI_inputbox_destroy, b);
    Frame();

    // Backspace held until it repeats, then Left pressed while it stays down.
    b = Focus("abcdefghijklmnopqrst", 300);
    Key(8, true);
    Frame(70);
    ASSERT_EQ(Repeat(b), (Ids{0, 1, 2}));
    Set(b, KXL_INSTANCE(input_cursor_move_timer), 0);
    double cursor = F(b, KXL_INSTANCE(input_cursor_pos));
    std::string text = Text(b);
    Key(37, true);
    Frame();
    EXPECT_EQ(Repeat(b), (Ids{1, 0, 0}));
    EXPECT_EQ(F(b, KXL_INSTANCE(input_cursor_move_wait_timer)), F(b, KXL_INSTANCE(input_cursor_move_wait_timer_max)));
    EXPECT_EQ(F(b, KXL_INSTANCE(input_cursor_move_timer)), F(b, KXL_INSTANCE(input_cursor_move_timer_max)));
    EXPECT_EQ(F(b, KXL_INSTANCE(input_cursor_pos)), cursor - 1);
    EXPECT_EQ(Text(b), text) << "nothing more is removed";
    Key(37, false);
    Key(8, false);
    Frame();
    Run(kxl_Script_VyrUI_inputbox_destroy, b);
    Frame();

    // A narrow box scrolled to the end of a long text.
    b = Focus("aaaa bbbb cccc dddd eeee ffff gggg", 60);
    double start = F(b, KXL_INSTANCE(input_ind_start));
    ASSERT_GT(start, 8);
    while (F(b, KXL_INSTANCE(input_cursor_pos)) > start) {
        Down(37);
        Up(37);
    }
    Down(37);
    EXPECT_EQ(F(b, KXL_INSTANCE(input_cursor_pos)), start - 1);
    EXPECT_EQ(F(b, KXL_INSTANCE(input_ind_start)), start - 1) << "one character, no more";
    EXPECT_EQ(F(b, KXL_INSTANCE(input_ind_dir)), 0);
    Up(37);
    Down(37, {kCtrl});
    double p = F(b, KXL_INSTANCE(input_cursor_pos));
    EXPECT_LT(p, start - 1);
    EXPECT_EQ(F(b, KXL_INSTANCE(input_ind_start)), std::max(p - 4, 1.0)) << "four characters before the cursor";
    EXPECT_EQ(F(b, KXL_INSTANCE(input_ind_dir)), 0);
    Up(37, {kCtrl});
}

// Home and End: with Shift the new selection reaches the old one's far side (an empty pair when nothing is left);
// at their end already they only drop a selection without Shift; every press shows the cursor and ends a running
// repeat; a held key acts once; End leaves a window that already shows the last character alone.
TEST_F(InputboxStates, HomeAndEndSelectAroundTheOldSelectionAndEndARepeat) {
    struct Case {
        const char* name;
        const char* text;
        double cursor, s, e;
        int key;
        bool shift;
        double toCursor, toS, toE, toDir; // toDir -1: not looked at
        bool ctrl = false;
    } cases[] = {
        {"Shift+Home from 4", "hello", 4, -1, -1, 36, true, 1, 1, 3, 0},
        {"Shift+End from 2", "hello", 2, -1, -1, 35, true, 6, 2, 5, 1},
        {"Shift+Home after Shift+End", "hello", 6, 2, 5, 36, true, 1, 1, 1, 0},
        {"Shift+End after Shift+Home", "hello", 1, 1, 3, 35, true, 6, 4, 5, 1},
        {"Shift+Home over the whole text", "hello", 6, 1, 5, 36, true, 1, 1, 0, 0},
        {"Shift+End over the whole text", "hello", 1, 1, 5, 35, true, 6, 6, 5, 1},
        {"Home at the start", "hello", 1, 2, 3, 36, false, 1, -1, -1, -1},
        {"Shift+Home at the start", "hello", 1, 2, 3, 36, true, 1, 2, 3, -1},
        {"End at the end", "hello", 6, 2, 3, 35, false, 6, -1, -1, -1},
        {"Shift+End at the end", "hello", 6, 2, 3, 35, true, 6, 2, 3, -1},
        {"Home in an empty text", "", 1, 1, 1, 36, false, 1, -1, -1, -1},
        {"End in an empty text", "", 1, 1, 1, 35, false, 1, -1, -1, -1},
        {"Ctrl+Home from 4", "hello", 4, 2, 3, 36, false, 1, -1, -1, -1, true},
        {"Ctrl+Shift+End from 2", "hello", 2, -1, -1, 35, true, 6, 2, 5, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kxl::Value b = Focus(c.text);
        Run(kxl_Script_VyrUI_inputbox_set_cursor_position, b, c.cursor);
        Frame();
        Select(b, c.s, c.e);
        Set(b, KXL_INSTANCE(input_select_dir), 7);
        Set(b, KXL_INSTANCE(input_cursor_show), 0);
        if (c.shift) Down(c.key, c.ctrl ? std::initializer_list<int>{kShift, kCtrl} : std::initializer_list<int>{kShift});
        else Down(c.key, c.ctrl ? std::initializer_list<int>{kCtrl} : std::initializer_list<int>{});
        EXPECT_EQ((Ids{F(b, KXL_INSTANCE(input_cursor_pos)), F(b, KXL_INSTANCE(input_select_start)), F(b, KXL_INSTANCE(input_select_end))}),
                  (Ids{c.toCursor, c.toS, c.toE}));
        EXPECT_EQ(F(b, KXL_INSTANCE(input_select_dir)), c.toDir < 0 ? 7 : c.toDir);
        EXPECT_EQ(F(b, KXL_INSTANCE(input_cursor_show)), 1);
        EXPECT_EQ(Repeat(b)[0] + Repeat(b)[1], 0) << "no repeat armed";
        if (c.shift) Up(c.key, c.ctrl ? std::initializer_list<int>{kShift, kCtrl} : std::initializer_list<int>{kShift});
        else Up(c.key, c.ctrl ? std::initializer_list<int>{kCtrl} : std::initializer_list<int>{});
        Run(kxl_Script_VyrUI_inputbox_destroy, b);
        Frame();
    }

    // Home lays the window out from character 1 even when it starts there already.
    {
        kxl::Value w = Focus("abcdefghij", 300);
        Set(w, KXL_INSTANCE(input_ind_dir), 1);
        Set(w, KXL_INSTANCE(input_ind_end), 3);
        Down(36);
        EXPECT_EQ((Ids{F(w, KXL_INSTANCE(input_ind_start)), F(w, KXL_INSTANCE(input_ind_end)), F(w, KXL_INSTANCE(input_ind_dir))}), (Ids{1, 10, 0}));
        Up(36);
        Run(kxl_Script_VyrUI_inputbox_destroy, w);
        Frame();
    }

    // A Backspace repeat running: Home ends it with its timers reloaded, and nothing more is removed.
    kxl::Value b = Focus("abcdefghijklmnopqrst", 300);
    Key(8, true);
    Frame(70);
    ASSERT_EQ(Repeat(b), (Ids{0, 1, 2}));
    Set(b, KXL_INSTANCE(input_cursor_move_timer), 0);
    std::string text = Text(b);
    Key(36, true);
    Frame(5);
    EXPECT_EQ(Repeat(b)[0] + Repeat(b)[1], 0);
    EXPECT_EQ(F(b, KXL_INSTANCE(input_cursor_move_wait_timer)), F(b, KXL_INSTANCE(input_cursor_move_wait_timer_max)));
    EXPECT_EQ(F(b, KXL_INSTANCE(input_cursor_move_timer)), F(b, KXL_INSTANCE(input_cursor_move_timer_max)));
    EXPECT_EQ(Text(b), text);
    EXPECT_EQ(F(b, KXL_INSTANCE(input_cursor_pos)), 1);
    // Held Home acts in its first step only: a cursor moved by a script while it is held stays.
    Run(kxl_Script_VyrUI_inputbox_set_cursor_position, b, 5);
    Frame(3);
    EXPECT_EQ(F(b, KXL_INSTANCE(input_cursor_pos)), 5);
    Key(36, false);
    Key(8, false);
    Frame();
    // The last character already in the window: End keeps the window and its layout.
    Set(b, KXL_INSTANCE(input_ind_dir), 0);
    double start = F(b, KXL_INSTANCE(input_ind_start)), end = F(b, KXL_INSTANCE(input_ind_end));
    ASSERT_GE(end, (double)Text(b).size());
    Down(35);
    EXPECT_EQ((Ids{F(b, KXL_INSTANCE(input_ind_start)), F(b, KXL_INSTANCE(input_ind_end)), F(b, KXL_INSTANCE(input_ind_dir))}),
              (Ids{start, end, 0}));
    EXPECT_EQ(F(b, KXL_INSTANCE(input_cursor_pos)), Text(b).size() + 1.0);
    Up(35);
}

// Tab: a box in a hidden frame is passed over and Ctrl does not matter; an empty text receives the focus as the
// empty selection 1..0; with no other eligible box, or Tab pressed with End, the focus stays.
TEST_F(InputboxStates, TabPassesHiddenFramesAndLeavesTheFocusWhenNothingElseTakesIt) {
    auto focused = [&](const kxl::Value& b) { return F(b, KXL_INSTANCE(selected)) > 0.5; };
    kxl::Value a = Focus("abc");
    kxl::Value f = Run(kxl_Script_VyrUI_frame_create, -1, 200, 10, 200, 100);
    kxl::Value inFrame = Run(kxl_Script_VyrUI_inputbox_create, f, 5, 5, 100, 22);
    kxl::Value empty = Box(20, 300);
    Run(kxl_Script_VyrUI_frame_set_visible, f, 0);
    Frame();
    Down(9, {kCtrl});
    EXPECT_TRUE(focused(empty)) << "Ctrl+Tab is Tab; the box of the hidden frame is passed over";
    EXPECT_FALSE(focused(a));
    EXPECT_FALSE(focused(inFrame));
    EXPECT_EQ((Ids{F(empty, KXL_INSTANCE(input_cursor_pos)), F(empty, KXL_INSTANCE(input_select_start)), F(empty, KXL_INSTANCE(input_select_end))}),
              (Ids{1, 1, 0}));
    Up(9, {kCtrl});
    // End and Tab in one step: End is handled, the focus stays.
    Run(kxl_Script_VyrUI_inputbox_set_selected, a, 1);
    Run(kxl_Script_VyrUI_inputbox_set_cursor_position, a, 1);
    Frame();
    Key(35, true);
    Key(9, true);
    Frame();
    EXPECT_TRUE(focused(a));
    EXPECT_EQ(F(a, KXL_INSTANCE(input_cursor_pos)), 4);
    Key(35, false);
    Key(9, false);
    Frame();
    // The other boxes hidden: the box keeps the focus, its selection and its cursor.
    Run(kxl_Script_VyrUI_inputbox_set_visible, empty, 0);
    Run(kxl_Script_VyrUI_inputbox_set_cursor_position, a, 2);
    Select(a, 2, 2);
    Frame();
    Down(9);
    EXPECT_TRUE(focused(a));
    EXPECT_EQ((Ids{F(a, KXL_INSTANCE(input_cursor_pos)), F(a, KXL_INSTANCE(input_select_start)), F(a, KXL_INSTANCE(input_select_end))}),
              (Ids{2, 2, 2}));
    Up(9);
}

// The drag's scrolling at the ends of the text and as the mouse comes back: the window's start stops at 1 and its
// end at the last character; a mouse moving back towards the box beyond a margin scrolls nothing but is recorded,
// so the next move outwards scrolls from there; an empty text never scrolls and gives position 1.
TEST_F(InputboxStates, DragScrollingStopsAtTheTextsEndsAndRecordsAMouseComingBack) {
    kxl::Value b = Focus("abcdefghijklmnopqrstuvwxyz", 60); // the text runs from x 26 to 74
    double start = F(b, KXL_INSTANCE(input_ind_start));
    ASSERT_GT(start, 5);
    Move(50, 30);
    Frame();
    Button(true, 50, 30);
    Frame();
    ASSERT_EQ(F(b, KXL_INSTANCE(input_select_mouse)), 1);
    // Out to the left, then back towards the box, then out again short of the first point.
    Move(10, 30);
    Frame();
    EXPECT_EQ(F(b, KXL_INSTANCE(input_ind_start)), start - 2);
    Move(16, 30);
    Frame();
    EXPECT_EQ(F(b, KXL_INSTANCE(input_ind_start)), start - 2) << "coming back scrolls nothing";
    EXPECT_EQ(F(b, KXL_INSTANCE(input_select_mx)), 16) << "but is recorded";
    Move(14, 30);
    Frame();
    EXPECT_EQ(F(b, KXL_INSTANCE(input_ind_start)), start - 4) << "out again from the recorded point";
    // On out: two characters a step down to the first, never below it.
    start -= 4;
    for (int x = 12; start > 1; x -= 1) {
        Move(x, 30);
        Frame();
        start = std::max(start - 2, 1.0);
        ASSERT_EQ(F(b, KXL_INSTANCE(input_ind_start)), start) << "x " << x;
        ASSERT_EQ(F(b, KXL_INSTANCE(input_ind_dir)), 0);
    }
    Move(0, 30);
    Frame();
    EXPECT_EQ(F(b, KXL_INSTANCE(input_ind_start)), 1);
    // Now out to the right: two characters a step up to the last, never beyond it.
    double end = F(b, KXL_INSTANCE(input_ind_end));
    for (int x = 80; end < 26; x += 1) {
        Move(x, 30);
        Frame();
        end = std::min(end + 2, 26.0);
        ASSERT_EQ(F(b, KXL_INSTANCE(input_ind_end)), end) << "x " << x;
        ASSERT_EQ(F(b, KXL_INSTANCE(input_ind_dir)), 1);
    }
    Move(150, 30);
    Frame();
    EXPECT_EQ(F(b, KXL_INSTANCE(input_ind_end)), 26);
    EXPECT_EQ(F(b, KXL_INSTANCE(input_cursor_pos)), 27);
    Button(false, 150, 30);
    Frame();
    Run(kxl_Script_VyrUI_inputbox_destroy, b);
    Frame();

    // An empty text: position 1 wherever the mouse goes, no scroll, the mouse recorded beyond either margin.
    b = Focus("", 60);
    Move(50, 30);
    Frame();
    Button(true, 50, 30);
    Frame();
    for (int x : {150, 160, 10, 5, 170}) {
        Move(x, 30 + x % 3);
        Frame();
        EXPECT_EQ((Ids{F(b, KXL_INSTANCE(input_ind_start)), F(b, KXL_INSTANCE(input_ind_end)), F(b, KXL_INSTANCE(input_cursor_pos))}),
                  (Ids{1, 1, 1}))
            << "x " << x;
        EXPECT_EQ(Selection(b), (Ids{-1, -1}));
        EXPECT_EQ(F(b, KXL_INSTANCE(input_select_mx)), x);
    }
    Button(false, 170, 32);
    Frame();
}

// The window over a text of twenty equal digits in a box exactly ten digits wide: an erase that began left of the
// window fills it from the text before the cursor; one that reached past its end recomputes the end from the start;
// an insertion near the right margin anchors the window at its end.
TEST_F(InputboxStates, EraseAndInsertRepairTheWindowFromTheAnchoredEnd) {
    Call("draw_set_font", {kxl::Value(0)});
    const double cw = Call("string_width", {kxl::Value("0")}).Real();
    ASSERT_EQ(Call("string_width", {kxl::Value("0000000000")}).Real(), 10 * cw);
    kxl::Value b = Box(20, 20, (int)(10 * cw));
    Run(kxl_Script_VyrUI_inputbox_set_text_spacing, b, 0);
    auto window = [&] {
        return Ids{F(b, KXL_INSTANCE(input_ind_start)), F(b, KXL_INSTANCE(input_ind_end)), F(b, KXL_INSTANCE(input_ind_dir)),
                   F(b, KXL_INSTANCE(input_cursor_pos)), (double)Text(b).size()};
    };
    auto place = [&](double start, double end, double dir) {
        Run(kxl_Script_VyrUI_inputbox_set_text, b, "00000000000000000000");
        Set(b, KXL_INSTANCE(input_ind_start), start);
        Set(b, KXL_INSTANCE(input_ind_end), end);
        Set(b, KXL_INSTANCE(input_ind_dir), dir);
    };
    place(11, 20, 1);
    As(b, kxl_Script___VyrUI_inputbox_erase_text, 5, 8);
    EXPECT_EQ(window(), (Ids{1, 10, 0, 5, 16})) << "began left of the window";
    place(1, 10, 0);
    As(b, kxl_Script___VyrUI_inputbox_erase_text, 15, 20);
    EXPECT_EQ(window(), (Ids{1, 10, 0, 15, 14})) << "reached past the window's end";
    place(1, 10, 0);
    As(b, kxl_Script___VyrUI_inputbox_erase_text, 3, 2);
    EXPECT_EQ(window(), (Ids{1, 10, 0, 3, 20})) << "nothing to erase";
    place(1, 10, 0);
    As(b, kxl_Script___VyrUI_inputbox_insert_text, 8, "0");
    EXPECT_EQ(window(), (Ids{2, 11, 1, 9, 21})) << "typed near the right margin";
    EXPECT_TRUE(Errors().empty()) << Errors().front();
}

// The public text scripts on "hello": ranges put in order and clamped (cursor positions for a selection, character
// indices for erasing and copying), insertion dropping a selection without deleting it and cut to the limit, set
// text cut to the limit but not filtered, pastes without line breaks, and a cursor set twice redrawn once.
TEST_F(InputboxStates, TextScriptsOrderAndClampTheirRanges) {
    auto clipboard = [&] { return std::string(Call("clipboard_get_text", {}).Text()); };
    auto state = [&](const kxl::Value& b) {
        return Ids{F(b, KXL_INSTANCE(input_cursor_pos)), F(b, KXL_INSTANCE(input_select_start)), F(b, KXL_INSTANCE(input_select_end))};
    };
    kxl::Value b = Box(20, 20);
    auto hello = [&](double maxLength = -1) {
        Run(kxl_Script_VyrUI_inputbox_set_max_length, b, -1);
        Run(kxl_Script_VyrUI_inputbox_set_text, b, "hello");
        Run(kxl_Script_VyrUI_inputbox_set_max_length, b, maxLength);
    };
    struct Sel {
        double p, q;
        Ids state;
    } selections[] = {{2, 4, {4, 2, 3}}, {4, 2, {4, 2, 3}}, {3, 3, {3, 3, 2}}, {0, 99, {6, 1, 5}}};
    for (const Sel& s : selections) {
        hello();
        Run(kxl_Script_VyrUI_inputbox_select, b, s.p, s.q);
        EXPECT_EQ(state(b), s.state) << s.p << ", " << s.q;
        EXPECT_EQ(F(b, KXL_INSTANCE(input_select_dir)), 1);
    }
    Run(kxl_Script_VyrUI_inputbox_select_all, b);
    EXPECT_EQ(state(b), (Ids{6, 1, 5}));

    hello();
    Run(kxl_Script_VyrUI_inputbox_erase_text, b, 0, 99);
    EXPECT_EQ(Text(b), "");
    EXPECT_EQ(F(b, KXL_INSTANCE(input_cursor_pos)), 1);

    hello();
    SetClipboard("keep");
    Run(kxl_Script_VyrUI_inputbox_copy_text, b, 4, 2);
    EXPECT_EQ(clipboard(), "ell");
    EXPECT_EQ(Text(b), "hello");
    Run(kxl_Script_VyrUI_inputbox_cut_text, b, 1, 1);
    EXPECT_EQ(clipboard(), "h");
    EXPECT_EQ(Text(b), "ello");
    EXPECT_EQ(F(b, KXL_INSTANCE(input_cursor_pos)), 1);

    hello();
    Run(kxl_Script_VyrUI_inputbox_insert_text, b, 0, "x");
    EXPECT_EQ(Text(b), "xhello");
    EXPECT_EQ(F(b, KXL_INSTANCE(input_cursor_pos)), 2);
    hello();
    Run(kxl_Script_VyrUI_inputbox_select, b, 2, 4);
    Run(kxl_Script_VyrUI_inputbox_insert_text, b, 1, "x");
    EXPECT_EQ(Text(b), "xhello");
    EXPECT_EQ(state(b), (Ids{2, -1, -1}));
    hello(5);
    Run(kxl_Script_VyrUI_inputbox_insert_text, b, 1, "x");
    EXPECT_EQ(Text(b), "hello");
    hello(7);
    Run(kxl_Script_VyrUI_inputbox_insert_text, b, 6, "abc");
    EXPECT_EQ(Text(b), "helloab");
    EXPECT_EQ(F(b, KXL_INSTANCE(input_cursor_pos)), 8);

    Run(kxl_Script_VyrUI_inputbox_set_max_length, b, 3);
    Run(kxl_Script_VyrUI_inputbox_set_text, b, "12345");
    EXPECT_EQ(Text(b), "123");
    EXPECT_EQ(F(b, KXL_INSTANCE(input_cursor_pos)), 4);
    Run(kxl_Script_VyrUI_inputbox_set_max_length, b, -1);
    Run(kxl_Script_VyrUI_inputbox_set_filter, b, "0123456789");
    Run(kxl_Script_VyrUI_inputbox_set_text, b, "abc");
    EXPECT_EQ(Text(b), "abc") << "a script's text is not filtered";
    Run(kxl_Script_VyrUI_inputbox_set_filter, b, "");

    hello();
    SetClipboard("a\r\nb");
    Run(kxl_Script_VyrUI_inputbox_paste_text, b, 99);
    EXPECT_EQ(Text(b), "helloab");
    hello();
    Run(kxl_Script_VyrUI_inputbox_select, b, 2, 4);
    Call("clipboard_set_text", {kxl::Value("")});
    Run(kxl_Script_VyrUI_inputbox_paste_text, b, 1);
    EXPECT_EQ(state(b), (Ids{4, 2, 3})) << "nothing to paste: the selection stays";

    hello();
    Run(kxl_Script_VyrUI_inputbox_set_cursor_position, b, 3);
    kxl::Global(KXL_GLOBAL(VYRUI_BACK_SURFACE_UPDATE)) = 0;
    Run(kxl_Script_VyrUI_inputbox_set_cursor_position, b, 3);
    EXPECT_EQ(Global(KXL_GLOBAL(VYRUI_BACK_SURFACE_UPDATE)), 0);

    hello();
    Run(kxl_Script_VyrUI_inputbox_set_mask, b, "*");
    Run(kxl_Script_VyrUI_inputbox_copy_text, b, 1, 5);
    EXPECT_EQ(clipboard(), "hello");
}

// Placing, ordering, showing, enabling and focusing boxes from a script: what each script leaves in the container's
// list, the tab list, the focus, the selection, the capture and the containers' redraw flags.
TEST_F(InputboxStates, PlacementOrderAndFocusScripts) {
    auto Back = [&] { return List(kxl::Global(KXL_GLOBAL(VYRUI_BACK_COMPONENT_LIST))); };
    auto BackRedraw = [&] { return Global(KXL_GLOBAL(VYRUI_BACK_SURFACE_UPDATE)); };
    auto Flag = [&](const kxl::Value& w) { return F(w, KXL_INSTANCE(surf_update)); };
    auto Unflag = [&](const kxl::Value& w) {
        kxl::Global(KXL_GLOBAL(VYRUI_BACK_SURFACE_UPDATE)) = 0;
        if (Number(w) >= 0) Set(w, KXL_INSTANCE(surf_update), 0);
    };
    // A box on the root: in the root's list, the root's surface flagged; a later width of 0 gives 1.
    kxl::Global(KXL_GLOBAL(VYRUI_BACK_SURFACE_UPDATE)) = 0;
    kxl::Value root = Box(10, 400, 5, 0);
    EXPECT_EQ(Back(), (Ids{root.Real()}));
    EXPECT_EQ(BackRedraw(), 1);
    EXPECT_EQ(F(root, KXL_INSTANCE(width)), 13);
    EXPECT_EQ(F(root, KXL_INSTANCE(height)), 1);
    Run(kxl_Script_VyrUI_inputbox_set_width, root, 0);
    EXPECT_EQ(F(root, KXL_INSTANCE(width)), 1);

    // Three boxes in a window lie in their order of creation; a lower depth goes after the rest, a higher before.
    kxl::Value w = Run(kxl_Script_VyrUI_window_create, 200, 100, 300, 200);
    kxl::Value p = Run(kxl_Script_VyrUI_inputbox_create, w, 5, 5, 80, 22);
    kxl::Value q = Run(kxl_Script_VyrUI_inputbox_create, w, 5, 35, 80, 22);
    kxl::Value r = Run(kxl_Script_VyrUI_inputbox_create, w, 5, 65, 80, 22);
    kxl::Value list = Field(w, KXL_INSTANCE(component_list));
    auto In = [&](const kxl::Value& l, std::initializer_list<kxl::Value> want) {
        Ids ids, all = List(l);
        for (const kxl::Value& v : want) ids.push_back(v.Real());
        Ids seen;
        for (double a : all)
            for (const kxl::Value& v : want)
                if (a == v.Real()) seen.push_back(a);
        return seen == ids;
    };
    EXPECT_TRUE(In(list, {p, q, r}));
    Run(kxl_Script_VyrUI_inputbox_set_depth, p, -1);
    EXPECT_TRUE(In(list, {q, r, p}));
    Run(kxl_Script_VyrUI_inputbox_set_depth, r, 5);
    EXPECT_TRUE(In(list, {r, q, p}));

    // The tab list: P, Q, R as made; a tab order puts a box behind every box of an equal or lower one.
    kxl::Value tab = kxl::Global(KXL_GLOBAL(VYRUI_INPUTBOX_TAB));
    EXPECT_TRUE(In(tab, {p, q, r}));
    Run(kxl_Script_VyrUI_inputbox_set_tab_order, p, 2);
    EXPECT_TRUE(In(tab, {q, r, p}));
    Run(kxl_Script_VyrUI_inputbox_set_tab_order, r, 2);
    EXPECT_TRUE(In(tab, {q, p, r}));
    Run(kxl_Script_VyrUI_inputbox_set_tab_order, q, -1);
    EXPECT_EQ(List(tab).front(), q.Real());

    // Focus moves: the box that had it keeps no selection and hides its cursor; typed characters are dropped.
    for (const kxl::Value& b : {p, q}) Run(kxl_Script_VyrUI_inputbox_set_text, b, "words");
    Run(kxl_Script_VyrUI_inputbox_set_selected, q, 1);
    Run(kxl_Script_VyrUI_inputbox_select, q, 1, 3);
    kxl::SetBuiltin(m_controller, KXL_BUILTIN_VAR(keyboard_string), kxl::Value("typed"));
    Run(kxl_Script_VyrUI_inputbox_set_selected, p, 1);
    EXPECT_EQ(F(q, KXL_INSTANCE(selected)), 0);
    EXPECT_EQ(Selection(q), (Ids{-1, -1}));
    EXPECT_EQ(F(q, KXL_INSTANCE(input_cursor_show)), 0);
    EXPECT_EQ(F(p, KXL_INSTANCE(selected)), 1);
    EXPECT_EQ(F(p, KXL_INSTANCE(input_cursor_show)), 1);
    EXPECT_EQ(KeyboardString(), "");

    // Unfocusing a box without the focus still clears its selection and closes an open menu.
    kxl::Value menu = Run(kxl_Script_VyrUI_menu_create);
    Run(kxl_Script_VyrUI_menu_add_item, menu, "Entry");
    Run(kxl_Script_VyrUI_inputbox_select, q, 2, 4);
    Run(kxl_Script_VyrUI_menu_open, menu, 500, 400);
    Run(kxl_Script_VyrUI_inputbox_set_selected, q, 0);
    EXPECT_EQ(Selection(q), (Ids{-1, -1}));
    EXPECT_EQ(Global(KXL_GLOBAL(VYRUI_MENU_OPEN)), -1);

    // Disabling the focused box holding the capture takes both; enabling an enabled box drops its selection.
    kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)) = p;
    Run(kxl_Script_VyrUI_inputbox_set_enabled, p, 0);
    EXPECT_EQ(F(p, KXL_INSTANCE(selected)), 0);
    EXPECT_EQ(Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)), -1);
    Run(kxl_Script_VyrUI_inputbox_select, q, 2, 4);
    Run(kxl_Script_VyrUI_inputbox_set_enabled, q, 1);
    EXPECT_EQ(Selection(q), (Ids{-1, -1}));
    // Showing a shown box drops its selection and redraws its window.
    Run(kxl_Script_VyrUI_inputbox_select, q, 2, 4);
    Unflag(w);
    Run(kxl_Script_VyrUI_inputbox_set_visible, q, 1);
    EXPECT_EQ(Selection(q), (Ids{-1, -1}));
    EXPECT_EQ(Flag(w), 1);

    // Moving a box to the container it is in already changes and redraws nothing.
    Ids before = List(list);
    Unflag(w);
    Run(kxl_Script_VyrUI_inputbox_set_frame, q, w);
    EXPECT_EQ(List(list), before);
    EXPECT_EQ(Flag(w), 0);
    EXPECT_EQ(BackRedraw(), 0);
    // Moving it to the root redraws both.
    Run(kxl_Script_VyrUI_inputbox_set_frame, q, -1);
    EXPECT_TRUE(In(kxl::Global(KXL_GLOBAL(VYRUI_BACK_COMPONENT_LIST)), {root, q}));
    EXPECT_FALSE(In(list, {q}));
    EXPECT_EQ(Flag(w), 1);
    EXPECT_EQ(BackRedraw(), 1);

    // A destroyed box leaves its window's list, which is redrawn, and the scripts given it do nothing.
    Unflag(w);
    Run(kxl_Script_VyrUI_inputbox_destroy, r);
    EXPECT_FALSE(In(list, {r}));
    EXPECT_EQ(Flag(w), 1);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_inputbox_set_selected, r, 1)), 0);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_inputbox_get_text, r)), 0);
    Frame();
}

// The window and the cursor measured from characters of one width c: a window end whose character ends exactly at
// the inner width counts as reaching it, its start from the end is the mirror; the cursor's x from either end of
// the window (a window anchored neither way counts from its start); the selection moved by a count from either
// end, cleared rather than turned round, with only a shown box's container redrawn.
TEST_F(InputboxStates, TheWindowTheCursorAndTheSelectionAreMeasuredFromTheCharacters) {
    kxl::Value b = Box(20, 20, 200);
    Call("draw_set_font", {Field(b, KXL_INSTANCE(font))});
    const double c = Call("string_width", {kxl::Value("a")}).Real();
    ASSERT_GT(c, 0);
    auto Inner = [&](double w) { Set(b, KXL_INSTANCE(width), w + 2 * F(b, KXL_INSTANCE(text_spacing))); };
    auto Window = [&](double s, double e, double dir) {
        Set(b, KXL_INSTANCE(input_ind_start), s);
        Set(b, KXL_INSTANCE(input_ind_end), e);
        Set(b, KXL_INSTANCE(input_ind_dir), dir);
    };
    struct EndCase {
        const char* text;
        double inner, start, end;
    } ends[] = {{"aaaaaaaaaa", 10 * c, 1, 10}, {"aaaaaaaaa", 10 * c, 1, 9}, {"", 10 * c, 1, 1}, {"aaaaaa", 10 * c, 8, 1}};
    for (const EndCase& e : ends) {
        Set(b, KXL_INSTANCE(text), e.text);
        Inner(e.inner);
        Window(e.start, 77, 0);
        As(b, kxl_Script___VyrUI_inputbox_calculate_ind_end);
        EXPECT_EQ(F(b, KXL_INSTANCE(input_ind_end)), e.end) << e.text << " from " << e.start;
    }
    Set(b, KXL_INSTANCE(text), "aaaaaa");
    Inner(3.5 * c);
    Window(77, 6, 1);
    As(b, kxl_Script___VyrUI_inputbox_calculate_ind_start);
    EXPECT_EQ(F(b, KXL_INSTANCE(input_ind_start)), 3);
    Window(77, 0, 1);
    As(b, kxl_Script___VyrUI_inputbox_calculate_ind_start);
    EXPECT_EQ(F(b, KXL_INSTANCE(input_ind_start)), 1);

    Inner(100 * c);
    struct CursorCase {
        double start, end, dir, pos, x;
    } cursors[] = {{2, 6, 0, 5, 3 * c}, {2, 6, 0, 1, 0}, {2, 6, 2, 5, 3 * c}, {1, 4, 1, 5, 100 * c}, {1, 4, 1, 3, 98 * c},
                   {1, 4, 1, 6, 100 * c}};
    for (const CursorCase& k : cursors) {
        Window(k.start, k.end, k.dir);
        Set(b, KXL_INSTANCE(input_cursor_pos), k.pos);
        As(b, kxl_Script___VyrUI_inputbox_calculate_cursor_x);
        EXPECT_EQ(F(b, KXL_INSTANCE(input_cursor_x)), k.x) << "window " << k.start << ".." << k.end << " dir " << k.dir << " cursor " << k.pos;
    }

    // The selection: each step moves the cursor, then the selection by the count.
    struct Step {
        double cursor, direction, n, start, end, dir;
    };
    std::vector<std::vector<Step>> runs = {
        {{3, 0, 2, 3, 4, 0}, {4, 1, 1, 4, 4, 0}, {5, 1, 1, -1, -1, 0}},
        {{5, 1, 3, 2, 4, 1}, {2, 0, 3, -1, -1, 1}},
        {{1, 0, 0, 1, 0, 0}},
        {{2, 1, 1, 1, 1, 1}, {2, 7, 1, 1, 1, 1}},
    };
    for (size_t r = 0; r < runs.size(); ++r) {
        Select(b, -1, -1);
        for (size_t k = 0; k < runs[r].size(); ++k) {
            const Step& s = runs[r][k];
            Set(b, KXL_INSTANCE(input_cursor_pos), s.cursor);
            As(b, kxl_Script___VyrUI_inputbox_calculate_select, s.direction, s.n);
            EXPECT_EQ((Ids{F(b, KXL_INSTANCE(input_select_start)), F(b, KXL_INSTANCE(input_select_end)), F(b, KXL_INSTANCE(input_select_dir))}),
                      (Ids{s.start, s.end, s.dir}))
                << "run " << r << " step " << k;
        }
    }
    // One character grown to the left at its start redraws the root; a hidden box computes the same and redraws nothing.
    for (double shown : {1, 0}) {
        Set(b, KXL_INSTANCE(vis), shown);
        Select(b, 3, 3);
        Set(b, KXL_INSTANCE(input_select_dir), 0);
        Set(b, KXL_INSTANCE(input_cursor_pos), 2);
        kxl::Global(KXL_GLOBAL(VYRUI_BACK_SURFACE_UPDATE)) = 0;
        As(b, kxl_Script___VyrUI_inputbox_calculate_select, 0, 1);
        EXPECT_EQ(Selection(b), (Ids{2, 3}));
        EXPECT_EQ(Global(KXL_GLOBAL(VYRUI_BACK_SURFACE_UPDATE)), shown);
    }
    Set(b, KXL_INSTANCE(vis), 1);
}

// Presses at cursor positions pair up into double clicks: a second press at the same position in time selects the
// run of non-separators that holds the character before it (the first when the cursor stands at 1) and puts the
// cursor after it, or nothing when that character separates; a press at another position, or one too late, is a
// new first click; the press after a double click is a first click again. A word that ends right of the window
// brings its end into view.
TEST_F(InputboxStates, PressesPairIntoDoubleClicksThatSelectTheWordBeforeTheCursor) {
    kxl::Value b = Box(20, 20, 300);
    Run(kxl_Script_VyrUI_inputbox_set_max_dbclick_time, b, 1e9);
    Run(kxl_Script_VyrUI_inputbox_set_select_filter, b, " ");
    // A press at a cursor position of the window laid out from its start: over the character before it.
    auto PressAt = [&](double pos) {
        Call("draw_set_font", {Field(b, KXL_INSTANCE(font))});
        kxl::Value before = Call("string_copy", {Field(b, KXL_INSTANCE(text)), kxl::Value(F(b, KXL_INSTANCE(input_ind_start))),
                                                 kxl::Value(pos - F(b, KXL_INSTANCE(input_ind_start)))});
        Click(20 + 6 + (int)Call("string_width", {before}).Real(), 30);
        EXPECT_EQ(F(b, KXL_INSTANCE(db_pos)), pos);
    };
    auto State = [&] { return Ids{F(b, KXL_INSTANCE(input_select_start)), F(b, KXL_INSTANCE(input_select_end)), F(b, KXL_INSTANCE(input_cursor_pos)), F(b, KXL_INSTANCE(input_select_dir))}; };
    struct Case {
        const char* text;
        const char* filter;
        double pos;
        Ids after; // start, end, cursor, dir
    } cases[] = {
        {"ab cd", " ", 5, {4, 5, 6, 1}}, {"ab cd", " ", 4, {-1, -1, 4, 1}}, {"ab cd", " ", 1, {1, 2, 3, 1}},
        {"ab cd", " ", 6, {4, 5, 6, 1}}, {" ab", " ", 3, {2, 3, 4, 1}},     {"ab cd", "", 2, {1, 5, 6, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.pos));
        Run(kxl_Script_VyrUI_inputbox_set_text, b, c.text);
        Run(kxl_Script_VyrUI_inputbox_set_select_filter, b, c.filter);
        Set(b, KXL_INSTANCE(input_select_dir), 0);
        PressAt(c.pos);
        EXPECT_EQ(F(b, KXL_INSTANCE(db_clicked)), 1);
        PressAt(c.pos);
        EXPECT_EQ(State(), c.after);
        EXPECT_EQ(F(b, KXL_INSTANCE(db_clicked)), 0);
        // The next press there is a first click, the one after it a double click again.
        PressAt(c.pos);
        EXPECT_EQ(Selection(b), (Ids{-1, -1}));
        PressAt(c.pos);
        EXPECT_EQ(State(), c.after);
    }
    // Presses at two positions, however quick, select nothing; the second is the first of a new pair.
    Run(kxl_Script_VyrUI_inputbox_set_text, b, "ab cd");
    Run(kxl_Script_VyrUI_inputbox_set_select_filter, b, " ");
    PressAt(2);
    PressAt(5);
    EXPECT_EQ(Selection(b), (Ids{-1, -1}));
    EXPECT_EQ(F(b, KXL_INSTANCE(db_clicked)), 1);
    PressAt(5);
    EXPECT_EQ(Selection(b), (Ids{4, 5}));
    // A second press after the double-click time is a new first click.
    PressAt(2);
    Set(b, KXL_INSTANCE(db_time), F(b, KXL_INSTANCE(db_time)) - 2e9);
    PressAt(2);
    EXPECT_EQ(Selection(b), (Ids{-1, -1}));
    EXPECT_EQ(F(b, KXL_INSTANCE(db_clicked)), 1);
    PressAt(2);
    EXPECT_EQ(Selection(b), (Ids{1, 2}));
    // Neither a press elsewhere nor the focus lost and taken back resets the pair; Shift changes nothing.
    PressAt(2);
    Click(400, 300);
    ASSERT_EQ(F(b, KXL_INSTANCE(selected)), 0);
    PressAt(2);
    EXPECT_EQ(Selection(b), (Ids{1, 2}));
    Key(kShift, true);
    PressAt(5);
    PressAt(5);
    Key(kShift, false);
    EXPECT_EQ(Selection(b), (Ids{4, 5}));
    // An empty text: the cursor at 1, the pair selects nothing, ends the drag and leaves the direction.
    Run(kxl_Script_VyrUI_inputbox_set_text, b, "");
    Set(b, KXL_INSTANCE(input_select_dir), 0);
    PressAt(1);
    Move(26, 30);
    Frame();
    Button(true, 26, 30);
    Frame();
    EXPECT_EQ(F(b, KXL_INSTANCE(input_select_mouse)), 0);
    EXPECT_EQ(State(), (Ids{-1, -1, 1, 0}));
    Button(false, 26, 30);
    Frame();

    // A word running past the window's right edge: the window ends at the word's last character.
    Run(kxl_Script_VyrUI_inputbox_set_width, b, 60);
    Run(kxl_Script_VyrUI_inputbox_set_text, b, "ab cdefghijklmnopqrstuvwxyz tail");
    Set(b, KXL_INSTANCE(input_ind_start), 1);
    Set(b, KXL_INSTANCE(input_ind_dir), 0);
    As(b, kxl_Script___VyrUI_inputbox_calculate_ind_end);
    ASSERT_LT(F(b, KXL_INSTANCE(input_ind_end)), 27);
    PressAt(5);
    PressAt(5);
    EXPECT_EQ(Selection(b), (Ids{4, 27}));
    EXPECT_EQ(F(b, KXL_INSTANCE(input_ind_dir)), 1);
    EXPECT_EQ(F(b, KXL_INSTANCE(input_ind_end)), 27);
    EXPECT_GT(F(b, KXL_INSTANCE(input_ind_start)), 4);
}

// The mouse capture and the hover claim of boxes under presses: a press on an unfocused box takes the focus from
// the focused one (which keeps no selection) and places the cursor in the same step; a press on the focused box
// only takes the capture. The capture goes in the first step with the button up, the mouse still over the box,
// also from a box without the focus; while another widget holds it a box takes neither the claim nor a press. Of
// two overlapping boxes the one stepped first takes both. A drag keeps the claim outside the box until released.
TEST_F(InputboxStates, PressesTakeTheCaptureAndTheFocusAndTheClaimFollowsTheMouse) {
    kxl::Value a = Box(20, 20, 200), b = Box(20, 80, 200);
    Run(kxl_Script_VyrUI_inputbox_set_text, a, "hello world");
    Run(kxl_Script_VyrUI_inputbox_set_text, b, "focused");
    Run(kxl_Script_VyrUI_inputbox_set_selected, b, 1);
    Run(kxl_Script_VyrUI_inputbox_select, b, 1, 4);
    Frame();
    double cur = -1;
    auto Capture = [&] { return cur = Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)); };
    Move(22, 30);
    Frame();
    kxl::SetBuiltin(m_controller, KXL_BUILTIN_VAR(keyboard_string), kxl::Value("typed"));
    Button(true, 22, 30);
    Frame();
    EXPECT_EQ(F(b, KXL_INSTANCE(selected)), 0);
    EXPECT_EQ(Selection(b), (Ids{-1, -1}));
    EXPECT_EQ(F(a, KXL_INSTANCE(selected)), 1);
    EXPECT_EQ(F(a, KXL_INSTANCE(input_cursor_show)), 1);
    EXPECT_EQ(F(a, KXL_INSTANCE(input_cursor_pos)), 1) << "placed in the step of the press";
    EXPECT_EQ(KeyboardString(), "");
    EXPECT_EQ(Capture(), a.Real());
    Frame();
    EXPECT_EQ(Capture(), a.Real()) << "held while the button is down";
    Button(false, 22, 30);
    Frame();
    EXPECT_EQ(Capture(), -1) << "given up with the button up, the mouse still over the box";

    // A press on the focused box: the capture only; what is typed stays for the typing to take.
    kxl::SetBuiltin(m_controller, KXL_BUILTIN_VAR(keyboard_string), kxl::Value("zz"));
    Button(true, 22, 30);
    Frame();
    EXPECT_EQ(Capture(), a.Real());
    EXPECT_EQ(KeyboardString(), "zz");
    kxl::SetBuiltin(m_controller, KXL_BUILTIN_VAR(keyboard_string), kxl::Value(""));
    Button(false, 22, 30);
    Frame();

    // An unfocused box holding the capture gives it up with the button up.
    kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)) = b;
    Frame();
    EXPECT_EQ(Capture(), -1);
    // Another widget holds the capture: no claim, no press, and the holder's capture is not touched.
    kxl::Value other = Run(kxl_Script_VyrUI_button_create, -1, 400, 400, 50, 20);
    Run(kxl_Script_VyrUI_inputbox_set_selected, a, 0);
    kxl::Global(KXL_GLOBAL(VYRUI_INPUTBOX_MOUSE_OVER)) = -1;
    kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)) = other;
    Button(true, 22, 30);
    Frame();
    EXPECT_EQ(F(a, KXL_INSTANCE(selected)), 0);
    EXPECT_EQ(Global(KXL_GLOBAL(VYRUI_INPUTBOX_MOUSE_OVER)), -1);
    Button(false, 22, 30);
    Frame(2);
    EXPECT_NE(Capture(), a.Real());

    // Two boxes over each other: the first stepped claims the mouse and takes the press.
    Run(kxl_Script_VyrUI_inputbox_set_selected, b, 0);
    Run(kxl_Script_VyrUI_inputbox_set_y, b, 20);
    kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)) = -1;
    kxl::Global(KXL_GLOBAL(VYRUI_INPUTBOX_MOUSE_OVER)) = -1;
    Move(60, 30);
    Frame();
    double claimed = Global(KXL_GLOBAL(VYRUI_INPUTBOX_MOUSE_OVER));
    ASSERT_TRUE(claimed == a.Real() || claimed == b.Real());
    kxl::Value first = claimed == a.Real() ? a : b, second = claimed == a.Real() ? b : a;
    Button(true, 60, 30);
    Frame();
    EXPECT_EQ(F(first, KXL_INSTANCE(selected)), 1);
    EXPECT_EQ(F(second, KXL_INSTANCE(selected)), 0);
    EXPECT_EQ(Capture(), first.Real());
    // Dragged out of both: the claim stays until the button is up, then goes in the next step outside.
    Move(400, 300);
    Frame();
    EXPECT_EQ(Global(KXL_GLOBAL(VYRUI_INPUTBOX_MOUSE_OVER)), first.Real());
    Button(false, 400, 300);
    Frame(2);
    EXPECT_EQ(Global(KXL_GLOBAL(VYRUI_INPUTBOX_MOUSE_OVER)), -1);
    EXPECT_EQ(Capture(), -1);
}

// The gate and the mouse test against the keys: a focused box keeps taking keys while a window drag blinds every
// box to the mouse, and while its container names an ended instance (it never sees the mouse then); a box that
// fails the gate keeps its focus but neither blinks nor takes keys; in the step of the press that focuses a box
// no key is taken.
TEST_F(InputboxStates, TheKeysGoOnWithoutTheMouseAndStopAtTheGate) {
    auto TypeQ = [&] {
        Key('Q', true);
        Char('q');
        Frame();
        Up('Q');
    };
    kxl::Value b = Box(20, 20, 200);
    Run(kxl_Script_VyrUI_inputbox_set_selected, b, 1);
    Move(60, 30);
    Frame();
    kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_DRAG)) = 1;
    Frame();
    EXPECT_EQ(Global(KXL_GLOBAL(VYRUI_INPUTBOX_MOUSE_OVER)), -1);
    TypeQ();
    EXPECT_EQ(Text(b), "q") << "keys during a window drag";
    kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_DRAG)) = 0;

    kxl::Value gone = Run(kxl_Script_VyrUI_button_create, -1, 400, 400, 50, 20);
    Run(kxl_Script_VyrUI_button_destroy, gone);
    Set(b, KXL_INSTANCE(frame), gone);
    Frame();
    EXPECT_EQ(Global(KXL_GLOBAL(VYRUI_INPUTBOX_MOUSE_OVER)), -1) << "an ended container: no mouse";
    TypeQ();
    EXPECT_EQ(Text(b), "qq") << "an ended container: keys";
    Set(b, KXL_INSTANCE(frame), -1);
    Frame();

    // Disabled behind the setters' backs: the focus stays, the blink and the keys stop.
    Set(b, KXL_INSTANCE(enabled), 0);
    const double blink = F(b, KXL_INSTANCE(input_cursor_blink_timer)), show = F(b, KXL_INSTANCE(input_cursor_show));
    Frame(100);
    TypeQ();
    EXPECT_EQ(F(b, KXL_INSTANCE(selected)), 1);
    EXPECT_EQ(F(b, KXL_INSTANCE(input_cursor_blink_timer)), blink);
    EXPECT_EQ(F(b, KXL_INSTANCE(input_cursor_show)), show);
    EXPECT_EQ(Text(b), "qq");
    Set(b, KXL_INSTANCE(enabled), 1);
    kxl::SetBuiltin(m_controller, KXL_BUILTIN_VAR(keyboard_string), kxl::Value(""));
    TypeQ();
    EXPECT_EQ(Text(b), "qqq");

    // The press that focuses a box and a key in the same step: the key is not taken.
    Run(kxl_Script_VyrUI_inputbox_set_selected, b, 0);
    Frame();
    Button(true, 60, 30);
    Key(36, true);
    Frame();
    EXPECT_EQ(F(b, KXL_INSTANCE(selected)), 1);
    EXPECT_NE(F(b, KXL_INSTANCE(input_cursor_pos)), 1) << "Home is not handled in the step of the press";
    Key(36, false);
    Button(false, 60, 30);
    Frame();
}

// Tab held down moves the focus once; pressed under a running Left repeat it ends that repeat with the focus it
// takes away, and a character typed in the same step reaches neither box.
TEST_F(InputboxStates, HeldTabMovesOnceAndEndsTheRepeatOfTheBoxItLeaves) {
    kxl::Value a = Focus("abcdefghij"), b = Box(20, 60), c = Box(20, 100);
    Key(9, true);
    Frame(80);
    Key(9, false);
    Frame();
    EXPECT_EQ((Ids{F(a, KXL_INSTANCE(selected)), F(b, KXL_INSTANCE(selected)), F(c, KXL_INSTANCE(selected))}), (Ids{0, 1, 0}));

    Run(kxl_Script_VyrUI_inputbox_set_selected, a, 1);
    Frame();
    Key(37, true);
    for (int k = 0; k < 200 && F(a, KXL_INSTANCE(input_cursor_move)) < 0.5; ++k) Frame();
    ASSERT_EQ(Repeat(a), (Ids{0, 1, 0}));
    Key(9, true);
    Key('Q', true);
    Char('q');
    Frame();
    EXPECT_EQ(F(b, KXL_INSTANCE(selected)), 1);
    EXPECT_EQ(Repeat(a), (Ids{0, 0, 0}));
    const double at = F(a, KXL_INSTANCE(input_cursor_pos));
    Frame(10);
    EXPECT_EQ(F(a, KXL_INSTANCE(input_cursor_pos)), at);
    EXPECT_EQ(Text(a), "abcdefghij");
    EXPECT_EQ(Text(b), "");
    Key('Q', false);
    Key(9, false);
    Key(37, false);
    Frame();
}

// The repeat's interval counted by a timer of any reload value (2.5 counts down as 3 does); a typed character's
// repeat ignores Shift going down and up; a direction no key belongs to ends the repeat at once, with no action.
TEST_F(InputboxStates, TheRepeatIntervalShiftUnderTypingAndADirectionWithoutAKey) {
    for (double interval : {1.0, 3.0, 2.5}) {
        SCOPED_TRACE(interval);
        kxl::Value b = Focus("abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz", 400);
        Set(b, KXL_INSTANCE(input_cursor_move_timer_max), interval);
        Set(b, KXL_INSTANCE(input_cursor_move_timer), interval);
        Key(37, true);
        Frame();
        for (int k = 0; k < 200 && F(b, KXL_INSTANCE(input_cursor_move)) < 0.5; ++k) Frame();
        std::vector<int> moves;
        for (int step = 1; step <= 12; ++step) {
            double at = F(b, KXL_INSTANCE(input_cursor_pos));
            Frame();
            if (F(b, KXL_INSTANCE(input_cursor_pos)) != at) moves.push_back(step);
        }
        const int every = interval == 1.0 ? 2 : 4;
        ASSERT_GE(moves.size(), 2u);
        for (size_t k = 1; k < moves.size(); ++k) EXPECT_EQ(moves[k] - moves[k - 1], every);
        Up(37);
        Run(kxl_Script_VyrUI_inputbox_destroy, b);
    }

    kxl::Value b = Focus("");
    Key('Q', true);
    Char('q');
    Frame();
    for (int k = 0; k < 200 && F(b, KXL_INSTANCE(input_cursor_move)) < 0.5; ++k) Frame();
    ASSERT_EQ(Repeat(b), (Ids{0, 1, 3}));
    Key(kShift, true);
    Frame(3);
    Key(kShift, false);
    Frame(3);
    EXPECT_EQ(Repeat(b), (Ids{0, 1, 3})) << "Shift is no concern of a typed character's repeat";
    Key('Q', false);
    Frame();

    const std::string before = Text(b);
    Set(b, KXL_INSTANCE(input_cursor_move), 1);
    Set(b, KXL_INSTANCE(input_cursor_move_dir), 7);
    Set(b, KXL_INSTANCE(input_cursor_move_timer), 0);
    Frame();
    EXPECT_EQ(F(b, KXL_INSTANCE(input_cursor_move)), 0);
    EXPECT_EQ(F(b, KXL_INSTANCE(input_cursor_move_timer)), F(b, KXL_INSTANCE(input_cursor_move_timer_max)));
    EXPECT_EQ(Text(b), before);
}

// The hover claim passes between boxes one step late when the box the mouse comes to steps first: in the step the
// mouse moves it finds the claim still held and the box the mouse left gives it up; the next step it claims it. A
// capture another widget takes makes the box under the mouse give up a claim it holds.
TEST_F(InputboxStates, TheHoverClaimPassesAStepLateAndYieldsToAnotherCapture) {
    kxl::Value first = Box(20, 100), second = Box(20, 20);
    Move(60, 30);
    Frame();
    ASSERT_EQ(Global(KXL_GLOBAL(VYRUI_INPUTBOX_MOUSE_OVER)), second.Real());
    Move(60, 110);
    Frame();
    EXPECT_EQ(Global(KXL_GLOBAL(VYRUI_INPUTBOX_MOUSE_OVER)), -1) << "the first box steps before the second lets go";
    Frame();
    EXPECT_EQ(Global(KXL_GLOBAL(VYRUI_INPUTBOX_MOUSE_OVER)), first.Real());

    // A button holds the capture while the left button is down over the box (dragged there from the button).
    kxl::Value other = Run(kxl_Script_VyrUI_button_create, -1, 400, 400, 50, 20);
    kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)) = other;
    Button(true, 60, 110);
    Frame();
    EXPECT_EQ(Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)), other.Real());
    EXPECT_EQ(Global(KXL_GLOBAL(VYRUI_INPUTBOX_MOUSE_OVER)), -1);
    EXPECT_EQ(F(first, KXL_INSTANCE(selected)), 0) << "the press is the button's";
    Button(false, 60, 110);
    Frame(2);
    EXPECT_EQ(Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)), -1);
    EXPECT_EQ(Global(KXL_GLOBAL(VYRUI_INPUTBOX_MOUSE_OVER)), first.Real());
}

// The release check runs for a box without the focus too, where nothing else touches the repeat: it ends a wait or a
// repeat whose key is up (a typed key's code of -1 is never down), or any of them while a drag runs; a direction
// that names no key ends only through a drag; with nothing armed it leaves everything, a drag included, alone.
TEST_F(InputboxStates, TheReleaseCheckEndsARepeatWhoseKeyIsUpOrADragRunsWithOrWithoutTheFocus) {
    struct Case {
        const char* name;
        double wait, move, dir, key, dragging;
        bool released;
    } cases[] = {
        {"Left up, waiting", 1, 0, 0, -1, 0, true},
        {"Delete up, repeating", 0, 1, 4, -1, 0, true},
        {"typed key -1", 1, 0, 3, -1, 0, true},
        {"Left held, a drag", 0, 1, 0, -1, 1, true},
        {"no key's direction", 0, 1, 7, -1, 0, false},
        {"no key's direction, a drag", 0, 1, 7, -1, 1, true},
        {"nothing armed, a drag", 0, 0, 0, -1, 1, false},
    };
    Move(600, 400);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kxl::Value b = Box(20, 20);
        if (c.dragging && c.move) Key(37, true);
        Set(b, KXL_INSTANCE(input_cursor_move_wait), c.wait);
        Set(b, KXL_INSTANCE(input_cursor_move), c.move);
        Set(b, KXL_INSTANCE(input_cursor_move_dir), c.dir);
        Set(b, KXL_INSTANCE(input_key), c.key);
        Set(b, KXL_INSTANCE(input_select_mouse), c.dragging);
        Set(b, KXL_INSTANCE(input_select_shift), 1);
        Set(b, KXL_INSTANCE(input_cursor_move_wait_timer), 5);
        Set(b, KXL_INSTANCE(input_cursor_move_timer), 0);
        Frame();
        ASSERT_EQ(F(b, KXL_INSTANCE(selected)), 0);
        if (c.released) {
            EXPECT_EQ(Repeat(b), (Ids{0, 0, c.dir}));
            EXPECT_EQ(F(b, KXL_INSTANCE(input_select_shift)), 0);
            EXPECT_EQ(F(b, KXL_INSTANCE(input_cursor_move_wait_timer)), F(b, KXL_INSTANCE(input_cursor_move_wait_timer_max)));
            EXPECT_EQ(F(b, KXL_INSTANCE(input_cursor_move_timer)), F(b, KXL_INSTANCE(input_cursor_move_timer_max)));
        } else {
            EXPECT_EQ(Repeat(b), (Ids{c.wait, c.move, c.dir}));
            EXPECT_EQ(F(b, KXL_INSTANCE(input_select_shift)), 1);
            EXPECT_EQ(F(b, KXL_INSTANCE(input_cursor_move_wait_timer)), 5);
            EXPECT_EQ(F(b, KXL_INSTANCE(input_cursor_move_timer)), 0);
        }
        EXPECT_EQ(F(b, KXL_INSTANCE(input_select_mouse)), c.dragging) << "the check never ends a drag";
        Key(37, false);
        Run(kxl_Script_VyrUI_inputbox_destroy, b);
        Frame();
    }
}

// The first delay of a held key, step by step from the press: W + 1 steps for Left alone; a pop-up menu opened during
// the delay lets it count on to the repeat while a press of Right is not handled; a delay of 0 ends in the first
// step; a second repeating key pressed during the delay starts it afresh; a change of Shift ends the delay of
// Backspace and Delete armed without it, so they never repeat. An unfocused box's delay stands still.
TEST_F(InputboxStates, TheFirstDelayCountsOnBesideAMenuAndStartsAfreshForASecondKey) {
    kxl::Value menu = Run(kxl_Script_VyrUI_menu_create);
    Run(kxl_Script_VyrUI_menu_add_item, menu, "Entry");
    Move(600, 450);
    Frame();
    const double w = 58;
    struct Case {
        const char* name;
        int vk;
        double delay; // the delay's length, -1 for the room's
        int at;       // the step of the action below, counted from the press
        std::function<void()> action;
        int repeatsAt; // the step in which the repeat starts, -1 for never
        const char* text;
        double cursor, dir;
    } cases[] = {
        {"Left alone", 37, -1, 0, nullptr, (int)w + 1, "abcdef", 3, 0},
        {"a menu opened, Right pressed", 37, -1, 10, [&] { Run(kxl_Script_VyrUI_menu_open, menu, 500, 400); Key(39, true); }, (int)w + 1, "abcdef", 3, 0},
        {"a delay of 0", 37, 0, 0, nullptr, 1, "abcdef", 3, 0},
        {"Right pressed during the delay", 37, -1, 20, [&] { Key(39, true); }, 20 + (int)w + 1, "abcdef", 4, 1},
        {"Backspace, Shift pressed", 8, -1, 5, [&] { Key(kShift, true); }, -1, "abdef", 3, 2},
        {"Delete, Shift pressed", 46, -1, 5, [&] { Key(kShift, true); }, -1, "abcef", 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kxl::Value b = Focus("abcdef");
        Run(kxl_Script_VyrUI_inputbox_set_cursor_position, b, 4);
        if (c.delay >= 0) {
            Set(b, KXL_INSTANCE(input_cursor_move_wait_timer_max), c.delay);
            Set(b, KXL_INSTANCE(input_cursor_move_wait_timer), c.delay);
        }
        Frame();
        Key(c.vk, true);
        Frame(); // the press: the key acts once and arms its delay
        ASSERT_EQ(F(b, KXL_INSTANCE(input_cursor_move_wait)), 1);
        int repeatsAt = -1;
        for (int step = 1; step <= (int)w + 40 && repeatsAt < 0; ++step) {
            if (step == c.at && c.action) c.action();
            Frame();
            if (F(b, KXL_INSTANCE(input_cursor_move)) == 1) repeatsAt = step;
        }
        EXPECT_EQ(repeatsAt, c.repeatsAt);
        EXPECT_EQ(Text(b), c.text);
        EXPECT_EQ(F(b, KXL_INSTANCE(input_cursor_pos)), c.cursor);
        EXPECT_EQ(F(b, KXL_INSTANCE(input_cursor_move_dir)), c.dir);
        if (c.repeatsAt < 0) EXPECT_EQ(F(b, KXL_INSTANCE(input_cursor_move_wait)), 0);
        for (int vk : {c.vk, 39, (int)kShift}) Key(vk, false);
        Run(kxl_Script_VyrUI_menu_close);
        Frame();
        Run(kxl_Script_VyrUI_inputbox_destroy, b);
        Frame();
    }

    // Armed by hand in a box without the focus, Left held: the delay does not count.
    kxl::Value b = Box(20, 20);
    Key(37, true);
    Set(b, KXL_INSTANCE(input_cursor_move_wait), 1);
    Set(b, KXL_INSTANCE(input_cursor_move_dir), 0);
    Set(b, KXL_INSTANCE(input_cursor_move_wait_timer), 5);
    Frame(10);
    EXPECT_EQ(Repeat(b), (Ids{1, 0, 0}));
    EXPECT_EQ(F(b, KXL_INSTANCE(input_cursor_move_wait_timer)), 5);
    Key(37, false);
    Frame();
    EXPECT_EQ(Repeat(b), (Ids{0, 0, 0})) << "the release check still ends it";
    EXPECT_TRUE(Errors().empty()) << Errors().front();
}

// Ctrl+C, Ctrl+X and Ctrl+V with only one end of the selection set: copy and cut find no selection and do nothing,
// paste inserts at the cursor and removes nothing. Tab pressed in the same step as Ctrl+V: the box handles Tab alone.
TEST_F(InputboxStates, ClipboardKeysWithHalfASelectionAndBesideTab) {
    struct Case {
        const char* name;
        int key;
        double s, e;
        const char* after;
        double cursor;
        const char* clipboard;
    } cases[] = {
        {"copy, no end", 'C', 2, -1, "abcd", 3, "xy"},     {"copy, no start", 'C', -1, 3, "abcd", 3, "xy"},
        {"cut, no end", 'X', 2, -1, "abcd", 3, "xy"},      {"cut, no start", 'X', -1, 3, "abcd", 3, "xy"},
        {"paste, no end", 'V', 2, -1, "abxycd", 5, "xy"}, {"paste, no start", 'V', -1, 3, "abxycd", 5, "xy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kxl::Value b = Focus("abcd");
        Run(kxl_Script_VyrUI_inputbox_set_cursor_position, b, 3);
        Select(b, c.s, c.e);
        SetClipboard("xy");
        Down(c.key, {kCtrl});
        EXPECT_EQ(Text(b), c.after);
        EXPECT_EQ(F(b, KXL_INSTANCE(input_cursor_pos)), c.cursor);
        EXPECT_EQ(Call("clipboard_get_text", {}).Text(), std::string(c.clipboard));
        if (c.key != 'V') {
            EXPECT_EQ(Selection(b), (Ids{c.s, c.e}));
        }
        Up(c.key, {kCtrl});
        Run(kxl_Script_VyrUI_inputbox_destroy, b);
        Frame();
    }

    kxl::Value first = Focus("ab");
    kxl::Value second = Box(20, 60);
    Run(kxl_Script_VyrUI_inputbox_set_text, second, "cd");
    SetClipboard("xy");
    Key(kCtrl, true);
    Key(9, true);
    Key('V', true);
    Frame();
    EXPECT_EQ(F(second, KXL_INSTANCE(selected)), 1) << "Tab moved the focus";
    EXPECT_EQ(F(first, KXL_INSTANCE(selected)), 0);
    EXPECT_EQ(Text(first), "ab") << "the box that handled Tab pasted nothing";
    // The box that received the focus steps later in the same step and finds Ctrl+V pressed (only Tab is cleared
    // from the key state): it pastes over the text it was given selected.
    EXPECT_EQ(Text(second), "xy");
    for (int vk : {(int)'V', 9, (int)kCtrl}) Key(vk, false);
    Frame();
    EXPECT_EQ(Text(second), "xy");

    // Ctrl+A with the whole text in view leaves the window where it is.
    Run(kxl_Script_VyrUI_inputbox_set_text, second, "abc");
    Run(kxl_Script_VyrUI_inputbox_set_cursor_position, second, 1);
    Frame();
    const Ids window{F(second, KXL_INSTANCE(input_ind_start)), F(second, KXL_INSTANCE(input_ind_end)), F(second, KXL_INSTANCE(input_ind_dir))};
    ASSERT_EQ(window, (Ids{1, 3, 0}));
    Down('A', {kCtrl});
    EXPECT_EQ(Selection(second), (Ids{1, 3}));
    EXPECT_EQ((Ids{F(second, KXL_INSTANCE(input_ind_start)), F(second, KXL_INSTANCE(input_ind_end)), F(second, KXL_INSTANCE(input_ind_dir))}), window);
    Up('A', {kCtrl});
    // Ctrl+C in a masked box with Left waiting to repeat: the clipboard and the wait are left as they were.
    Run(kxl_Script_VyrUI_inputbox_set_mask, second, "*");
    Run(kxl_Script_VyrUI_inputbox_set_cursor_position, second, 3);
    Frame();
    Key(37, true);
    Frame();
    ASSERT_EQ(Repeat(second), (Ids{1, 0, 0}));
    Select(second, 1, 2);
    const double waited = F(second, KXL_INSTANCE(input_cursor_move_wait_timer));
    SetClipboard("xy");
    Down('C', {kCtrl});
    EXPECT_EQ(Call("clipboard_get_text", {}).Text(), std::string("xy"));
    EXPECT_EQ(Repeat(second), (Ids{1, 0, 0}));
    EXPECT_EQ(F(second, KXL_INSTANCE(input_cursor_move_wait_timer)), waited - 1);
    Up('C', {kCtrl});
    Key(37, false);
    Frame();
    EXPECT_TRUE(Errors().empty()) << Errors().front();
}

// A character typed while Ctrl is held is left in the typed buffer by the shortcut step and goes in at the next
// press without Ctrl that types nothing of its own, here Shift; a press with nothing typed (a function key, Shift
// alone) changes nothing.
TEST_F(InputboxStates, ACharacterTypedUnderCtrlWaitsForTheNextPressWithoutCtrl) {
    kxl::Value b = Focus("ab");
    Key(kCtrl, true);
    Key('Q', true);
    Char('q');
    Frame();
    EXPECT_EQ(Text(b), "ab");
    EXPECT_EQ(KeyboardString(), "q");
    Key('Q', false);
    Key(kCtrl, false);
    Frame();
    EXPECT_EQ(Text(b), "ab") << "no press: nothing typed yet";
    Down(kShift);
    EXPECT_EQ(Text(b), "abq");
    EXPECT_EQ(F(b, KXL_INSTANCE(input_cursor_pos)), 4);
    EXPECT_EQ(KeyboardString(), "");
    Up(kShift);

    for (int vk : {116, (int)kShift}) {
        SCOPED_TRACE(vk);
        Select(b, 1, 2);
        Frame();
        const Ids before = Repeat(b);
        Down(vk);
        EXPECT_EQ(Text(b), "abq");
        EXPECT_EQ(F(b, KXL_INSTANCE(input_cursor_pos)), 4);
        EXPECT_EQ(Selection(b), (Ids{1, 2}));
        EXPECT_EQ(Repeat(b), before);
        Up(vk);
    }
    EXPECT_TRUE(Errors().empty()) << Errors().front();
}

// The drag's selection when the mouse jumps over the anchor, and the reversed pair it can leave: a leftward selection
// cleared by a mouse at or after the anchor, the mouse back between the cursor and the anchor before the next step,
// stores the anchor and the character before the mouse (an end before the start); a release then keeps that pair.
// A rightward selection cleared by a jump before the anchor puts the cursor there and selects nothing until the
// mouse moves one more position left. And in a box narrower than twice its spacing the mouse is beyond both margins
// at once: the left test scrolls and records the mouse, so the right one never scrolls.
TEST_F(InputboxStates, TheDragOverTheAnchorAndABoxNarrowerThanItsMargins) {
    kxl::Value b = Focus("abcdefgh", 200);
    // The x over character k (its left edge plus one): the mouse there is position k + 1.
    auto over = [&](int k) {
        Call("draw_set_font", {kxl::Value(0)});
        std::string prefix = std::string("abcdefgh").substr(0, k - 1);
        return 26 + (int)Call("string_width", {kxl::Value(prefix.c_str())}).Real() + 1;
    };
    auto dragTo = [&](int k) {
        Move(over(k), 30);
        Frame();
    };
    struct Step {
        int k; // the character under the mouse; 0 lets the button go over character 4, -1 is the left margin
        Ids selection;
        double cursor, dir;
    };
    const struct {
        const char* name;
        int pressed;
        std::vector<Step> steps;
    } cases[] = {
        {"leftward, back between", 6, {{2, {3, 6}, 7, 0}, {2, {3, 6}, 3, 0}, {7, {-1, -1}, 3, 0}, {4, {7, 4}, 3, 1}, {0, {7, 4}, 3, 1}}},
        {"leftward, back between, held", 6, {{2, {3, 6}, 7, 0}, {2, {3, 6}, 3, 0}, {7, {-1, -1}, 3, 0}, {4, {7, 4}, 3, 1}, {4, {-1, -1}, 5, 1}, {4, {-1, -1}, 5, 1}}},
        {"rightward, a jump before the anchor", 3, {{6, {4, 6}, 4, 1}, {6, {4, 6}, 7, 1}, {1, {-1, -1}, 2, 1}, {1, {-1, -1}, 2, 1}, {-1, {1, 3}, 2, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Run(kxl_Script_VyrUI_inputbox_set_cursor_position, b, 1);
        Select(b, -1, -1);
        Set(b, KXL_INSTANCE(db_clicked), 0); // no double click with the case before
        dragTo(c.pressed);
        Button(true, over(c.pressed), 30);
        Frame();
        ASSERT_EQ(F(b, KXL_INSTANCE(input_select_mouse)), 1);
        ASSERT_EQ(F(b, KXL_INSTANCE(input_cursor_pos)), c.pressed + 1.0);
        int n = 0;
        for (const Step& s : c.steps) {
            SCOPED_TRACE(testing::Message() << "step " << ++n);
            if (s.k == -1) {
                Move(22, 30); // the margin before the text: position 1
                Frame();
            } else if (s.k == 0) {
                Button(false, over(4), 30);
                Frame();
                EXPECT_EQ(F(b, KXL_INSTANCE(input_select_mouse)), 0);
            } else {
                dragTo(s.k);
            }
            EXPECT_EQ(Selection(b), s.selection);
            EXPECT_EQ(F(b, KXL_INSTANCE(input_cursor_pos)), s.cursor);
            EXPECT_EQ(F(b, KXL_INSTANCE(input_select_dir)), s.dir);
        }
        Button(false, 300, 30);
        Frame();
    }
    Run(kxl_Script_VyrUI_inputbox_destroy, b);
    Frame();

    // Narrow: 60 wide with a spacing of 40, a long text shown from its middle.
    b = Focus("abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz", 60);
    Run(kxl_Script_VyrUI_inputbox_set_text_spacing, b, 40);
    Frame();
    Set(b, KXL_INSTANCE(input_ind_start), 30);
    Run(kxl_Script_VyrUI_inputbox_set_cursor_position, b, 30);
    Frame();
    Move(50, 30);
    Frame();
    Button(true, 50, 30);
    Frame();
    ASSERT_EQ(F(b, KXL_INSTANCE(input_select_mouse)), 1);
    double start = F(b, KXL_INSTANCE(input_ind_start));
    ASSERT_GT(start, 10);
    const struct {
        int x, y;
        bool scrolls;
    } moves[] = {{48, 30, true}, {48, 30, false}, {46, 31, true}, {47, 31, false}, {47, 29, true}};
    for (const auto& m : moves) {
        SCOPED_TRACE(testing::Message() << m.x << "," << m.y);
        Move(m.x, m.y);
        Frame();
        const double now = F(b, KXL_INSTANCE(input_ind_start));
        EXPECT_EQ(now, m.scrolls ? start - 2 : start);
        EXPECT_EQ(F(b, KXL_INSTANCE(input_ind_dir)), 0) << "the right margin never scrolls";
        EXPECT_EQ((Ids{F(b, KXL_INSTANCE(input_select_mx)), F(b, KXL_INSTANCE(input_select_my))}), (Ids{(double)m.x, (double)m.y}));
        start = now;
    }
    Button(false, 47, 29);
    Frame();
    EXPECT_TRUE(Errors().empty()) << Errors().front();
}

// Only the focused box draws its cursor: without the focus the box looks the same whatever `input_cursor_show`
// holds; with it, the shown and the hidden cursor differ on screen.
TEST_F(InputboxStates, OnlyTheFocusedBoxDrawsItsCursor) {
    kxl::Value b = Box(20, 20);
    Run(kxl_Script_VyrUI_inputbox_set_text, b, "abc");
    Move(600, 450);
    Frame();
    auto region = [&] {
        int w = 0, h = 0;
        std::vector<uint32_t> all = Screen(&w, &h), out;
        for (int y = 20; y < 42; ++y)
            for (int x = 20; x < 148; ++x) out.push_back(all[y * w + x]);
        return out;
    };
    for (bool focused : {false, true}) {
        SCOPED_TRACE(focused ? "focused" : "not focused");
        Run(kxl_Script_VyrUI_inputbox_set_selected, b, focused ? 1 : 0);
        Frame();
        std::vector<uint32_t> shots[2];
        for (int show : {0, 1}) {
            Set(b, KXL_INSTANCE(input_cursor_show), show);
            Set(b, KXL_INSTANCE(input_cursor_blink_timer), 30);
            kxl::Global(KXL_GLOBAL(VYRUI_BACK_SURFACE_UPDATE)) = 1;
            Frame();
            ASSERT_EQ(F(b, KXL_INSTANCE(input_cursor_show)), show);
            shots[show] = region();
        }
        if (focused) EXPECT_NE(shots[0], shots[1]);
        else EXPECT_EQ(shots[0], shots[1]);
    }
    EXPECT_TRUE(Errors().empty()) << Errors().front();
}
