// Input boxes in the editor's room, driven step by step through the input layer: typing through the filter and
// the length limit, the navigation and deletion keys with Shift and Ctrl, the key repeat's timing, the tab ring,
// mouse and drag selection, double clicks, the clipboard shortcuts against SDL's clipboard, and the drawing.
#include "EditorRoom.h"
#include <tuple>
#include "DisplayChild.h"
#include "../TestSupport/VirtualDisplay.h"
#include <cmath>

using Ids = std::vector<double>;

class Inputbox : public InputboxRoom {
protected:
    enum { kShift = 16, kCtrl = 17 };
    double Cursor(const kxl::Value& b) { return Number(Field(b, KXL_INSTANCE(input_cursor_pos))); }
    bool Focused(const kxl::Value& b) { return Number(Field(b, KXL_INSTANCE(selected))) > 0.5; }
    // A character key: down with its character message, a step, up.
    void Type(char c) {
        int vk = (c >= 'a' && c <= 'z') ? c - 32 : c;
        Key(vk, true);
        Char(c);
        Frame();
        Key(vk, false);
    }
    void TypeText(const char* s) {
        for (; *s; ++s) Type(*s);
        Frame();
    }
    // A key pressed for one step, optionally with modifiers held.
    void Press(int vk, std::initializer_list<int> mods = {}) {
        for (int m : mods) Key(m, true);
        Key(vk, true);
        Frame();
        Key(vk, false);
        for (int m : mods) Key(m, false);
        Frame();
    }
    // The left button pressed at (x, 30), the mouse then moved to x1 + 4, x1 + 8, ... one step each, released there.
    void Drag(int x, int x1, int steps) {
        Move(x, 30);
        Frame();
        Button(true, x, 30);
        Frame();
        for (int k = 1; k <= steps; ++k) {
            Move(x1 + 4 * k, 30);
            Frame();
        }
        Button(false, x1 + 4 * steps, 30);
        Frame();
    }
    std::string Clipboard() { return Call("clipboard_get_text", {}).Text(); }
    void SetClipboard(const char* t) { Call("clipboard_set_text", {kxl::Value(t)}); }
};

TEST_F(Inputbox, ANewBoxHoldsItsDefaultsAndItsSettersClamp) {
    kxl::Value b = Run(kxl_Script_VyrUI_inputbox_create, -1, 5, 6, 5, 0);
    // The narrowest box is two margins and a pixel wide; the height at least 1.
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_inputbox_get_width, b)), 13);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_inputbox_get_height, b)), 1);
    struct Case {
        TScriptFunction getter;
        double value;
    } cases[] = {
        {kxl_Script_VyrUI_inputbox_get_x, 5},
        {kxl_Script_VyrUI_inputbox_get_y, 6},
        {kxl_Script_VyrUI_inputbox_get_max_length, -1},
        {kxl_Script_VyrUI_inputbox_get_text_spacing, 6},
        {kxl_Script_VyrUI_inputbox_get_font_color_disabled, 0x878787},
        {kxl_Script_VyrUI_inputbox_get_font_color_selected, 0xFFFFFF},
        {kxl_Script_VyrUI_inputbox_get_selection_color, 0xFF9933},
        {kxl_Script_VyrUI_inputbox_get_max_dbclick_time, 400},
        {kxl_Script_VyrUI_inputbox_get_cursor_blink_speed, 72},
        {kxl_Script_VyrUI_inputbox_get_cursor_wait_speed, 58},
        {kxl_Script_VyrUI_inputbox_get_cursor_move_speed, 1},
        {kxl_Script_VyrUI_inputbox_get_cursor_position, 1},
        {kxl_Script_VyrUI_inputbox_get_selection_start, -1},
        {kxl_Script_VyrUI_inputbox_get_menu, -1},
        {kxl_Script_VyrUI_inputbox_is_selected, 0},
        {kxl_Script_VyrUI_inputbox_is_enabled, 1},
        {kxl_Script_VyrUI_inputbox_is_visible, 1},
    };
    for (size_t k = 0; k < std::size(cases); ++k) EXPECT_EQ(Number(Run(cases[k].getter, b)), cases[k].value) << "getter " << k;
    EXPECT_EQ(Run(kxl_Script_VyrUI_inputbox_get_select_filter, b).Text(),
              std::string(" !#\u00a4%&/()=?`^*'\u00a8\\+\u00b4~@\u00a3$\u20ac{[]}|\u00a7,.-;:<>\""));
    Run(kxl_Script_VyrUI_inputbox_set_cursor_width, b, 0);
    Run(kxl_Script_VyrUI_inputbox_set_erase_view, b, -3);
    Run(kxl_Script_VyrUI_inputbox_set_cursor_blink_speed, b, 10);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_inputbox_get_cursor_width, b)), 1);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_inputbox_get_erase_view, b)), 0);
    EXPECT_EQ(Number(Field(b, KXL_INSTANCE(input_cursor_blink_timer))), 10);

    // The text: the length limit cuts, the filter removes, the mask keeps the first character only.
    Run(kxl_Script_VyrUI_inputbox_set_text, b, "a1b2c3");
    Run(kxl_Script_VyrUI_inputbox_set_filter, b, "0123456789");
    EXPECT_EQ(Text(b), "123");
    EXPECT_EQ(Cursor(b), 1);
    Run(kxl_Script_VyrUI_inputbox_set_max_length, b, 2);
    EXPECT_EQ(Text(b), "12");
    EXPECT_EQ(Cursor(b), 3);
    Run(kxl_Script_VyrUI_inputbox_set_filter, b, "");
    EXPECT_EQ(Text(b), "12") << "an empty filter removes nothing";
    Run(kxl_Script_VyrUI_inputbox_set_mask, b, "*?");
    EXPECT_STREQ(Run(kxl_Script_VyrUI_inputbox_get_mask, b).Text(), "*");
    // The script may set any text; the limit holds.
    Run(kxl_Script_VyrUI_inputbox_set_max_length, b, -1);
    Run(kxl_Script_VyrUI_inputbox_set_text, b, "hello");
    Run(kxl_Script_VyrUI_inputbox_select, b, 4, 2);
    EXPECT_EQ(Selection(b), (Ids{2, 3}));
    EXPECT_EQ(Cursor(b), 4);
    EXPECT_STREQ(Run(kxl_Script_VyrUI_inputbox_get_selected_text, b).Text(), "el");
    EXPECT_STREQ(Run(kxl_Script_VyrUI_inputbox_get_text_part, b, 4, 2).Text(), "ell");
    Run(kxl_Script_VyrUI_inputbox_erase_text, b, 2, 4);
    EXPECT_EQ(Text(b), "ho");
    EXPECT_EQ(Cursor(b), 2);
    Run(kxl_Script_VyrUI_inputbox_insert_text, b, 99, "!");
    EXPECT_EQ(Text(b), "ho!");
    // Positions that are no number, or endless, are clamped as any other (not-a-number before the text), and the
    // cursor is measured from them as usual.
    Run(kxl_Script_VyrUI_inputbox_select, b, std::nan(""), HUGE_VAL);
    EXPECT_EQ(Selection(b), (Ids{1, 3}));
    EXPECT_EQ(Cursor(b), 4);
    Run(kxl_Script_VyrUI_inputbox_set_cursor_position, b, std::nan(""));
    EXPECT_EQ(Cursor(b), 1);
    Run(kxl_Script_VyrUI_inputbox_insert_text, b, std::nan(""), "<");
    EXPECT_EQ(Text(b), "<ho!");
    Run(kxl_Script_VyrUI_inputbox_erase_text, b, std::nan(""), 1);
    EXPECT_EQ(Text(b), "ho!");
    // Erasing in an empty text leaves the cursor at 1.
    Run(kxl_Script_VyrUI_inputbox_set_text, b, "");
    Run(kxl_Script_VyrUI_inputbox_erase_text, b, 0, 0);
    EXPECT_EQ(Cursor(b), 1);
    // Every member of an ended box does nothing and gives 0.
    Run(kxl_Script_VyrUI_inputbox_destroy, b);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_inputbox_get_text, b)), 0);
    Run(kxl_Script_VyrUI_inputbox_set_text, b, "x");
}

// A box without the focus keeps its cursor's x right however what it is measured from changes, through the
// setters or behind their backs (a script writing the variables, even the x itself): after each step the x is what
// measuring afresh in the box's own font gives.
TEST_F(Inputbox, AnUnfocusedBoxKeepsItsCursorXRightWhateverItIsMeasuredFromChanges) {
    kxl::Value b = Box(20, 20, 200);
    Run(kxl_Script_VyrUI_inputbox_set_text, b, "hello world");
    kxl::Set(nullptr, nullptr, b, KXL_INSTANCE(input_cursor_pos), 12);
    Frame();
    ASSERT_FALSE(Focused(b));
    auto measured = [&] {
        CInstance* self = m_controller;
        CInstance* other = m_controller;
        kxl::Value x;
        KXL_WITH(b) {
            kxl::Call(self, other, KXL_BUILTIN(draw_set_font), kxl::Var(self, KXL_INSTANCE(font)));
            kxl::Value saved = kxl::Var(self, KXL_INSTANCE(input_cursor_x));
            kxl::Script(self, other, kxl_Script___VyrUI_inputbox_calculate_cursor_x);
            x = kxl::Var(self, KXL_INSTANCE(input_cursor_x));
            kxl::Var(self, KXL_INSTANCE(input_cursor_x)) = saved;
        }
        return Number(x);
    };
    struct Case {
        const char* what;
        int32_t slot;
        kxl::Value value;
        bool moves; // the x is known to change
    } cases[] = {
        {"cursor position", KXL_INSTANCE(input_cursor_pos), 6, true},
        {"text", KXL_INSTANCE(text), "HELLO WORLD", true},
        {"mask", KXL_INSTANCE(char_mask), "W", true},
        {"view start", KXL_INSTANCE(input_ind_start), 3, true},
        {"view anchored at its end", KXL_INSTANCE(input_ind_dir), 1, true},
        {"width", KXL_INSTANCE(width), 150, true},
        {"spacing", KXL_INSTANCE(text_spacing), 2, true},
        {"x written by a script", KXL_INSTANCE(input_cursor_x), 999, false},
        {"font", KXL_INSTANCE(font), -1, false},
    };
    for (const Case& c : cases) {
        double before = Number(Field(b, KXL_INSTANCE(input_cursor_x)));
        kxl::Set(nullptr, nullptr, b, c.slot, c.value);
        Frame();
        double x = Number(Field(b, KXL_INSTANCE(input_cursor_x)));
        EXPECT_EQ(x, measured()) << c.what;
        if (c.moves) EXPECT_NE(x, before) << c.what;
        EXPECT_NE(x, 999) << c.what;
    }
}

// The cursor's x is the sum of the widths of the characters between it and the view's anchored end, each measured
// as one character ('#' as "\#", line breaks as nothing), however far the cursor lies from that end: with number
// signs, backslashes, CR and LF, characters of two bytes and a mask, anchored at either end, and from a start
// before the first character.
TEST_F(Inputbox, AFarCursorsXIsTheSumOfItsCharactersWidths) {
    kxl::Value b = Box(20, 20, 200);
    std::string text;
    while (text.size() < 3000) text += "ab#c\\#d\xC3\xA9 e\r\nf\\g\rh\ni ";
    Run(kxl_Script_VyrUI_inputbox_set_max_length, b, 100000);
    Run(kxl_Script_VyrUI_inputbox_set_text, b, text.c_str());
    Frame();
    const double n = Call("string_length", {kxl::Value(text.c_str())}).Real();
    ASSERT_GT(n, 2500);
    CInstance* self = m_controller;
    CInstance* other = m_controller;
    // Widths one character at a time, in the box's font.
    auto charWidths = [&](const kxl::Value& m, double from, double to) {
        double w = 0;
        for (double i = from; i <= to; i++) {
            kxl::Value c = Call("string_char_at", {m, i});
            if (c.Text() == std::string("#")) c = kxl::Value("\\#");
            w += Call("string_width", {c}).Real();
        }
        return w;
    };
    struct Case {
        const char* mask;
        double dir, start, end, pos;
    } cases[] = {
        {"", 0, 1, 40, 2500}, {"", 0, 7, 50, 2999}, {"", 0, 1, 40, 1},      {"", 0, 0, 40, 120},
        {"", 1, 2900, 2990, 5}, {"", 1, 10, 2995, 3}, {"*", 0, 1, 40, 2400}, {"*", 1, 100, 2000, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("mask '") + c.mask + "' anchored " + std::to_string((int)c.dir) + " cursor " +
                     std::to_string((int)c.pos));
        kxl::Set(nullptr, nullptr, b, KXL_INSTANCE(char_mask), c.mask);
        kxl::Set(nullptr, nullptr, b, KXL_INSTANCE(input_ind_dir), c.dir);
        kxl::Set(nullptr, nullptr, b, KXL_INSTANCE(input_ind_start), c.start);
        kxl::Set(nullptr, nullptr, b, KXL_INSTANCE(input_ind_end), c.end);
        kxl::Set(nullptr, nullptr, b, KXL_INSTANCE(input_cursor_pos), c.pos);
        double x = 0, expected = 0;
        KXL_WITH(b) {
            kxl::Call(self, other, KXL_BUILTIN(draw_set_font), kxl::Var(self, KXL_INSTANCE(font)));
            kxl::Script(self, other, kxl_Script___VyrUI_inputbox_calculate_cursor_x);
            x = kxl::Var(self, KXL_INSTANCE(input_cursor_x)).Real();
            kxl::Value m = kxl::Script(self, other, kxl_Script___VyrUI_inputbox_get_mask_text);
            double inner = (kxl::Var(self, KXL_INSTANCE(width)) - 2 * kxl::Var(self, KXL_INSTANCE(text_spacing))).Real();
            expected = c.dir == 1 ? inner - charWidths(m, c.pos, c.end) : charWidths(m, c.start, c.pos - 1);
        }
        EXPECT_EQ(x, expected);
    }
    // Drawn: a long text with the cursor moved far into it, the text scrolled to show the cursor.
    Run(kxl_Script_VyrUI_inputbox_destroy, b);
    std::string words;
    for (int k = 1; words.size() < 3000; ++k) words += "word" + std::to_string(k) + (k % 7 ? " " : "# ");
    kxl::Value shown = Box(20, 20, 200);
    Run(kxl_Script_VyrUI_inputbox_set_max_length, shown, 100000);
    Run(kxl_Script_VyrUI_inputbox_set_text, shown, words.c_str());
    Run(kxl_Script_VyrUI_inputbox_set_selected, shown, 1);
    Frame();
    Run(kxl_Script_VyrUI_inputbox_set_cursor_position, shown, 1500);
    Frame(2);
    EXPECT_LT(Number(Field(shown, KXL_INSTANCE(input_cursor_x))), -5000); // far left of the window at the end
    Press(37); // Left: the window comes to the cursor, which stands at its start before "rd198"
    EXPECT_EQ(Cursor(shown), 1499);
    ExpectScreen("inputbox_far_cursor", 10, 10, 220, 42);
}

TEST_F(Inputbox, TypingGoesThroughTheFilterAndTheLengthLimit) {
    kxl::Value b = Box(20, 20);
    Run(kxl_Script_VyrUI_inputbox_set_filter, b, "0123456789");
    Run(kxl_Script_VyrUI_inputbox_set_max_length, b, 4);
    // A click gives the box the focus.
    Click(40, 30);
    EXPECT_TRUE(Focused(b));
    TypeText("1x28");
    EXPECT_EQ(Text(b), "128");
    EXPECT_EQ(Cursor(b), 4);
    // The refused letter left the repeat with the digit typed before it.
    EXPECT_EQ(Number(Field(b, KXL_INSTANCE(input_key))), '8');
    TypeText("95");
    EXPECT_EQ(Text(b), "1289");
    // Two characters typed within one step both arrive, in order.
    Run(kxl_Script_VyrUI_inputbox_set_max_length, b, -1);
    Key('3', true);
    Char('3');
    Key('4', true);
    Char('4');
    Frame();
    Key('3', false);
    Key('4', false);
    Frame();
    EXPECT_EQ(Text(b), "128934");
    EXPECT_STREQ(Call("string", {kxl::Builtin(m_controller, KXL_BUILTIN_VAR(keyboard_string))}).Text(), "");
}

TEST_F(Inputbox, NavigationAndDeletionKeysWithShiftAndCtrl) {
    kxl::Value b = Focus("hello world");
    EXPECT_EQ(Cursor(b), 12);
    Press(37, {kCtrl});
    EXPECT_EQ(Cursor(b), 7);
    Press(37, {kCtrl});
    EXPECT_EQ(Cursor(b), 1);
    Press(39, {kCtrl});
    EXPECT_EQ(Cursor(b), 7);
    // Shift with Left and Right grows and shrinks the selection, never turning it round.
    Press(39, {kShift});
    Press(39, {kShift});
    EXPECT_EQ(Selection(b), (Ids{7, 8}));
    Press(37, {kShift});
    EXPECT_EQ(Selection(b), (Ids{7, 7}));
    Press(37, {kShift});
    EXPECT_EQ(Selection(b), (Ids{-1, -1}));
    EXPECT_EQ(Cursor(b), 7);
    // Ctrl+Shift+Left selects the word before.
    Press(37, {kCtrl, kShift});
    EXPECT_EQ(Selection(b), (Ids{1, 6}));
    // Right without Shift drops the selection.
    Press(39);
    EXPECT_EQ(Selection(b), (Ids{-1, -1}));
    EXPECT_EQ(Cursor(b), 2);
    // Shift+End from 2, then Shift+Home: the characters before the old selection.
    Press(35, {kShift});
    EXPECT_EQ(Selection(b), (Ids{2, 11}));
    EXPECT_EQ(Cursor(b), 12);
    Press(36, {kShift});
    EXPECT_EQ(Selection(b), (Ids{1, 1}));
    EXPECT_EQ(Cursor(b), 1);
    // Delete removes the selection, then the character after the cursor.
    Press(46);
    EXPECT_EQ(Text(b), "ello world");
    Press(46);
    EXPECT_EQ(Text(b), "llo world");
    EXPECT_EQ(Cursor(b), 1);
    // End, Backspace twice; Home, Backspace does nothing.
    Press(35);
    EXPECT_EQ(Cursor(b), 10);
    Press(8);
    Press(8);
    EXPECT_EQ(Text(b), "llo wor");
    Press(36);
    Press(8);
    EXPECT_EQ(Text(b), "llo wor");
    EXPECT_EQ(Cursor(b), 1);
    // Left and Delete in one step: only Left.
    Press(35);
    Key(37, true);
    Key(46, true);
    Frame();
    Key(37, false);
    Key(46, false);
    Frame();
    EXPECT_EQ(Text(b), "llo wor");
    EXPECT_EQ(Cursor(b), 7);
}

// Left at the start and Right at the end move nothing: without Shift they drop the selection and do nothing else
// (the blink goes on, no repeat is armed); with Shift they change nothing at all.
TEST_F(Inputbox, LeftAtTheStartAndRightAtTheEndOnlyDropTheSelection) {
    struct Case {
        const char* name;
        int home; // 36 Home or 35 End, pressed with Shift: the selection runs to that end and the cursor stands there
        int vk;
        bool shift;
        Ids selection;
    } cases[] = {{"Left at the start", 36, 37, false, {-1, -1}},
                 {"Shift+Left at the start", 36, 37, true, {1, 2}},
                 {"Right at the end", 35, 39, false, {-1, -1}},
                 {"Shift+Right at the end", 35, 39, true, {3, 4}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kxl::Value b = Focus("abcd");
        if (c.home == 35) Press(36);
        Press(c.home == 36 ? 37 : 39); // to position 3, then Shift+Home or Shift+End
        Press(c.home == 36 ? 37 : 39);
        Press(c.home, {kShift});
        double cursor = Cursor(b);
        ASSERT_EQ(cursor, c.home == 36 ? 1 : 5);
        ASSERT_EQ(Selection(b), c.home == 36 ? (Ids{1, 2}) : (Ids{3, 4}));
        kxl::Set(nullptr, nullptr, b, KXL_INSTANCE(input_cursor_blink_timer), 3);
        Press(c.vk, c.shift ? std::initializer_list<int>{kShift} : std::initializer_list<int>{});
        EXPECT_EQ(Cursor(b), cursor);
        EXPECT_EQ(Selection(b), c.selection);
        EXPECT_EQ(Number(Field(b, KXL_INSTANCE(input_cursor_move_wait))), 0) << "no repeat armed";
        EXPECT_EQ(Number(Field(b, KXL_INSTANCE(input_cursor_blink_timer))), 1) << "the blink counts on, not restarted";
        Run(kxl_Script_VyrUI_inputbox_destroy, b);
    }
}

TEST_F(Inputbox, AHeldKeyRepeatsAfterItsDelayEveryOtherStep) {
    kxl::Value b = Focus("abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz", 400);
    double n = Cursor(b);
    Key(37, true);
    Frame(); // step 0: the press moves the cursor once and arms the repeat
    EXPECT_EQ(Cursor(b), n - 1);
    std::vector<int> moves;
    for (int step = 1; step <= 66; ++step) {
        double before = Cursor(b);
        Frame();
        if (Cursor(b) != before) moves.push_back(step);
    }
    Key(37, false);
    Frame();
    // The wait counts 58 steps down and hands over; the repeat then acts every second step.
    EXPECT_EQ(moves, (std::vector<int>{60, 62, 64, 66}));
    double at = Cursor(b);
    Frame(10);
    EXPECT_EQ(Cursor(b), at) << "a released key stops repeating";
    // A held character types itself again after the same delay.
    Key('Q', true);
    Char('q');
    Frame();
    Frame(60);
    Key('Q', false);
    Frame();
    EXPECT_EQ(Text(b).substr(Cursor(b) - 1 - 2, 2), "qq");
}

TEST_F(Inputbox, TabAndShiftTabWalkTheRingPassingHiddenAndEndedBoxes) {
    kxl::Value a = Box(10, 10), hidden = Box(10, 40), ended = Box(10, 70), d = Box(10, 100);
    Run(kxl_Script_VyrUI_inputbox_set_text, d, "four");
    Run(kxl_Script_VyrUI_inputbox_set_visible, hidden, 0);
    Run(kxl_Script_VyrUI_inputbox_destroy, ended);
    Run(kxl_Script_VyrUI_inputbox_set_selected, a, 1);
    Frame();
    Press(9);
    EXPECT_FALSE(Focused(a));
    EXPECT_TRUE(Focused(d));
    // The box that receives the focus has its whole text selected.
    EXPECT_EQ(Selection(d), (Ids{1, 4}));
    EXPECT_EQ(Cursor(d), 5);
    Press(9);
    EXPECT_TRUE(Focused(a));
    Press(9, {kShift});
    EXPECT_TRUE(Focused(d));
    Press(9, {kShift});
    EXPECT_TRUE(Focused(a));
    EXPECT_FALSE(Focused(hidden));
}

// While the box with the focus lies in the focused window, Tab keeps to that window's shown boxes (a disabled one
// included); from a window without the focus it may leave for the root or any open window, never a closed one.
TEST_F(Inputbox, TabKeepsToTheFocusedWindowAndSkipsClosedOnes) {
    kxl::Value w = Run(kxl_Script_VyrUI_window_create, 300, 200, 200, 160);
    kxl::Value shut = Run(kxl_Script_VyrUI_window_create, 320, 220, 200, 160);
    kxl::Value a = Run(kxl_Script_VyrUI_inputbox_create, w, 10, 10, 80, 22);
    kxl::Value root = Box(10, 300);
    kxl::Value inShut = Run(kxl_Script_VyrUI_inputbox_create, shut, 10, 10, 80, 22);
    kxl::Value c = Run(kxl_Script_VyrUI_inputbox_create, w, 10, 50, 80, 22);
    // After every box of the editor, in this order: a, the root box, the closed window's box, c.
    const kxl::Value ring[] = {a, root, inShut, c};
    for (int k = 0; k < 4; ++k) Run(kxl_Script_VyrUI_inputbox_set_tab_order, ring[k], 10000 + k);
    Run(kxl_Script_VyrUI_window_close, shut);
    Run(kxl_Script_VyrUI_inputbox_set_enabled, c, 0);
    Run(kxl_Script_VyrUI_window_focus, w);
    Run(kxl_Script_VyrUI_inputbox_set_selected, a, 1);
    Frame();
    ASSERT_EQ(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_FOCUSED)).Real(), w.Real());
    Press(9);
    EXPECT_TRUE(Focused(c)) << "the root box and the closed window's box are passed over, the disabled box taken";
    Run(kxl_Script_VyrUI_inputbox_set_enabled, c, 1);
    Press(9);
    EXPECT_TRUE(Focused(a)) << "round the ring, past every box outside the window";
    // The window loses the focus: Tab now reaches the root box, still not the closed window's.
    Run(kxl_Script_VyrUI_window_unfocus, w);
    Frame();
    Press(9);
    EXPECT_TRUE(Focused(root));
    Press(9);
    EXPECT_TRUE(Focused(c));
    EXPECT_FALSE(Focused(inShut));
}

TEST_F(Inputbox, MouseClicksPlaceTheCursorAndADoubleClickSelectsAWord) {
    kxl::Value b = Box(20, 20, 200);
    Run(kxl_Script_VyrUI_inputbox_set_text, b, "hello world");
    // A click right of the text: the cursor at the end, the focus taken.
    Click(200, 30);
    EXPECT_TRUE(Focused(b));
    EXPECT_EQ(Cursor(b), 12);
    // A click at the box's left margin: position 1.
    Click(22, 30);
    EXPECT_EQ(Cursor(b), 1);
    // A second click at the same place within the double-click time: the word around it.
    Click(200, 30);
    Click(200, 30);
    EXPECT_EQ(Selection(b), (Ids{7, 11}));
    EXPECT_EQ(Cursor(b), 12);
    // A press outside every box takes the focus away.
    Click(400, 300);
    EXPECT_FALSE(Focused(b));
}

// What the box shows is what it measures: a "#" is one number sign (measured as "\#", never a line break), and a
// masked box measures, and chooses words from, its mask characters only.
TEST_F(Inputbox, NumberSignsAndMasksAreMeasuredAndSelectedAsShown) {
    kxl::Value b = Focus("a#b", 200);
    Call("draw_set_font", {Field(b, KXL_INSTANCE(font))});
    auto width = [&](const char* t) { return Call("string_width", {kxl::Value(t)}).Real(); };
    ASSERT_GT(width("\\#"), 0);
    EXPECT_EQ(Cursor(b), 4);
    EXPECT_EQ(Number(Field(b, KXL_INSTANCE(input_cursor_x))), width("a") + width("\\#") + width("b"));
    CInstance* box = Instance_Find((int)b.Real());
    ASSERT_NE(box, nullptr);
    EXPECT_STREQ(kxl::Script(box, box, kxl_Script___VyrUI_inputbox_get_mask_text).Text(), "a#b");

    // A mask: five characters shown as five stars and measured so; an empty text shows nothing.
    Run(kxl_Script_VyrUI_inputbox_set_text, b, "hello world");
    Run(kxl_Script_VyrUI_inputbox_set_mask, b, "*?");
    EXPECT_STREQ(kxl::Script(box, box, kxl_Script___VyrUI_inputbox_get_mask_text).Text(), "***********");
    Press(35);
    Call("draw_set_font", {Field(b, KXL_INSTANCE(font))});
    EXPECT_EQ(Number(Field(b, KXL_INSTANCE(input_cursor_x))), width("***********"));
    // The star is a separator: a double click selects nothing. A mask character that is none selects the whole text.
    struct MaskCase {
        const char* mask;
        Ids selection;
        double cursor;
    } masks[] = {{"*", {-1, -1}, 3}, {"W", {1, 11}, 12}};
    for (const MaskCase& m : masks) {
        SCOPED_TRACE(m.mask);
        Run(kxl_Script_VyrUI_inputbox_set_mask, b, m.mask);
        Press(36);
        Call("draw_set_font", {Field(b, KXL_INSTANCE(font))});
        int x = 20 + 6 + (int)(width(m.mask) * 1.5); // over the second character: the cursor goes after it
        Click(x, 30);
        Click(x, 30);
        EXPECT_EQ(Selection(b), m.selection);
        EXPECT_EQ(Cursor(b), m.cursor);
        Click(400, 300);
        Click(20 + 6 + 1, 30);
    }
    Run(kxl_Script_VyrUI_inputbox_set_text, b, "");
    EXPECT_STREQ(kxl::Script(box, box, kxl_Script___VyrUI_inputbox_get_mask_text).Text(), "");
}

// The mouse x to a cursor position, from the measured widths of the characters: laid out from the inner left edge
// a press over a character puts the cursor after it; laid out against the inner right edge, before it; a window
// anchored neither way gives -1. A window whose start lies past its end maps to the end's neighbour (from the
// left) or the start's (from the right).
TEST_F(Inputbox, TheMouseXMapsToTheCursorPositionFromEitherEndOfTheWindow) {
    kxl::Value b = Box(20, 20, 200);
    Run(kxl_Script_VyrUI_inputbox_set_text, b, "abcdef");
    CInstance* box = Instance_Find((int)b.Real());
    ASSERT_NE(box, nullptr);
    Call("draw_set_font", {Field(b, KXL_INSTANCE(font))});
    double w[7] = {0};
    for (int k = 1; k <= 6; ++k) w[k] = Call("string_width", {kxl::Value(std::string(1, (char)('a' + k - 1)).c_str())}).Real();
    auto set = [&](double start, double end, double dir) {
        kxl::Set(nullptr, nullptr, b, KXL_INSTANCE(input_ind_start), start);
        kxl::Set(nullptr, nullptr, b, KXL_INSTANCE(input_ind_end), end);
        kxl::Set(nullptr, nullptr, b, KXL_INSTANCE(input_ind_dir), dir);
    };
    auto at = [&](double mx) {
        Move((int)mx, 30);
        Frame();
        Call("draw_set_font", {Field(b, KXL_INSTANCE(font))});
        return Number(kxl::Script(box, box, kxl_Script___VyrUI_inputbox_calculate_mouse_cursor));
    };
    const double left = 20 + 6, right = 20 + 200 - 6;
    double r1 = left + w[1], r5 = left + w[1] + w[2] + w[3] + w[4] + w[5];
    double l6 = right - w[6], l5 = l6 - w[5], l1 = right - (w[1] + w[2] + w[3] + w[4] + w[5] + w[6]);
    struct Case {
        const char* name;
        double start, end, dir, mx, position;
    } cases[] = {
        {"left: at the inner left edge", 1, 6, 0, left, 1},
        {"left: just inside the first character", 1, 6, 0, left + 1, 2},
        {"left: at the first character's right edge", 1, 6, 0, r1, 2},
        {"left: just past it", 1, 6, 0, r1 + 1, 3},
        {"left: past the fifth character", 1, 6, 0, r5 + 1, 7},
        {"right: at the inner right edge", 1, 6, 1, right, 7},
        {"right: on the sixth character's left edge", 1, 6, 1, l6, 6},
        {"right: just left of it", 1, 6, 1, l6 - 1, 5},
        {"right: on the fifth character's left edge", 1, 6, 1, l5, 5},
        {"right: on the first character's left edge", 1, 6, 1, l1, 1},
        {"right: left of every character", 1, 6, 1, l1 - 1, 0},
        {"neither way", 1, 6, 2, left + 1, -1},
        {"left: start past the end", 5, 1, 0, right, 2},
        {"right: start past the end", 5, 1, 1, left, 4},
    };
    for (const Case& c : cases) {
        set(c.start, c.end, c.dir);
        EXPECT_EQ(at(c.mx), c.position) << c.name;
    }
    // An empty text gives 1 wherever the mouse is.
    Run(kxl_Script_VyrUI_inputbox_set_text, b, "");
    EXPECT_EQ(at(right + 30), 1);
}

TEST_F(Inputbox, DraggingSelectsAndScrollsTheText) {
    kxl::Value b = Focus("", 60);
    Run(kxl_Script_VyrUI_inputbox_set_text, b, "abcdefghijklmnopqrstuvwxyz");
    Press(36);
    EXPECT_EQ(Number(Field(b, KXL_INSTANCE(input_ind_start))), 1);
    double end0 = Number(Field(b, KXL_INSTANCE(input_ind_end)));
    ASSERT_LT(end0, 26);
    // Press at the left margin and drag out past the right edge, moving further each step.
    Drag(26, 90, 12);
    EXPECT_GT(Number(Field(b, KXL_INSTANCE(input_ind_end))), end0);
    EXPECT_EQ(Number(Field(b, KXL_INSTANCE(input_ind_dir))), 1);
    Ids sel = Selection(b);
    EXPECT_EQ(sel[0], 1);
    EXPECT_GT(sel[1], end0);
    EXPECT_EQ(Cursor(b), sel[1] + 1);
    EXPECT_EQ(Number(Field(b, KXL_INSTANCE(input_select_mouse))), 0);
}

// A text set at once, longer than the box: the window ends at the text's last character, so a click right of the
// text and a drag out past the right edge put the cursor just after the text, never beyond it.
TEST_F(Inputbox, AWindowEndsAtTheTextSoClicksAndDragsStayWithinIt) {
    kxl::Value b = Box(20, 20, 60);
    Run(kxl_Script_VyrUI_inputbox_set_text, b, "abcdefghijklmnopqrstuvwxyz0123456789");
    EXPECT_EQ(Number(Field(b, KXL_INSTANCE(input_ind_end))), 36);
    EXPECT_EQ(Number(Field(b, KXL_INSTANCE(input_ind_dir))), 1);
    Click(76, 30);
    EXPECT_TRUE(Focused(b));
    EXPECT_EQ(Cursor(b), 37);
    // Press over the text and drag out past the right edge, further each step.
    Drag(50, 84, 6);
    EXPECT_EQ(Cursor(b), 37);
    EXPECT_EQ(Selection(b)[1], 36);
    EXPECT_EQ(Number(Field(b, KXL_INSTANCE(input_ind_end))), 36);
}

// Backspace held in a window held at its end: the press moves the window's end back with the text, the
// repetitions keep its index, so the text after the window comes into view; at the end of the text the window
// ends with it.
TEST_F(Inputbox, RepeatedBackspaceKeepsTheWindowsEndWithinTheText) {
    std::string text;
    for (int k = 0; k < 8; ++k) text += "abcdefghij";
    kxl::Value b = Focus(text.c_str(), 200);
    Press(36);
    double shown = Number(Field(b, KXL_INSTANCE(input_ind_end)));
    ASSERT_LT(shown, 70);
    for (int k = 0; k < shown + 4; ++k) Press(39);
    ASSERT_EQ(Number(Field(b, KXL_INSTANCE(input_ind_dir))), 1);
    Key(8, true);
    Frame();
    double end = Number(Field(b, KXL_INSTANCE(input_ind_end)));
    EXPECT_EQ(end, shown + 3) << "the press moves the end back with the text";
    Frame(66);  // four repetitions
    EXPECT_EQ(Text(b).size(), 75u);
    EXPECT_EQ(Number(Field(b, KXL_INSTANCE(input_ind_dir))), 1);
    EXPECT_EQ(Number(Field(b, KXL_INSTANCE(input_ind_end))), end) << "the repetitions keep the end's index";
    Key(8, false);
    Frame();
    // At the end of the text the window's end follows the text down.
    Press(35);
    Key(8, true);
    Frame();
    Frame(66);
    Key(8, false);
    Frame();
    EXPECT_EQ(Text(b).size(), 70u);
    EXPECT_EQ(Number(Field(b, KXL_INSTANCE(input_ind_end))), 70);
    Click(217, 30);
    EXPECT_EQ(Cursor(b), 71);
}

// Two characters typed within one step, the last refused by the filter: the first is inserted, but the key last
// pressed is the refused one's, so the box neither takes that key nor repeats while it is held.
TEST_F(Inputbox, ARefusedLastCharacterLeavesTheKeyAndTheRepeatAlone) {
    kxl::Value b = Box(20, 20);
    Run(kxl_Script_VyrUI_inputbox_set_filter, b, "0123456789");
    Click(40, 30);
    TypeText("5");
    EXPECT_EQ(Number(Field(b, KXL_INSTANCE(input_key))), '5');
    Key('1', true);
    Char('1');
    Key('X', true);
    Char('x');
    Frame();
    Key('1', false);
    EXPECT_EQ(Text(b), "51");
    EXPECT_EQ(Number(Field(b, KXL_INSTANCE(input_key))), '5');
    EXPECT_STREQ(Field(b, KXL_INSTANCE(input_key_string)).Text(), "1");
    Frame(70);
    Key('X', false);
    Frame();
    EXPECT_EQ(Text(b), "51") << "holding the refused key types nothing";
}

TEST_F(Inputbox, ClipboardShortcutsUseTheSystemClipboard) {
    kxl::Value b = Focus("abcd");
    SetClipboard("keep");
    // Ctrl+A, Ctrl+C.
    Press('A', {kCtrl});
    EXPECT_EQ(Selection(b), (Ids{1, 4}));
    Press('C', {kCtrl});
    EXPECT_EQ(Clipboard(), "abcd");
    // Ctrl+X on a selection of two.
    Run(kxl_Script_VyrUI_inputbox_select, b, 2, 4);
    Press('X', {kCtrl});
    EXPECT_EQ(Clipboard(), "bc");
    EXPECT_EQ(Text(b), "ad");
    EXPECT_EQ(Cursor(b), 2);
    // Ctrl+V puts it back at the cursor, without line breaks.
    SetClipboard("b\r\nc");
    Press('V', {kCtrl});
    EXPECT_EQ(Text(b), "abcd");
    EXPECT_EQ(Cursor(b), 4);
    // An empty selection copies nothing: the clipboard keeps its text.
    Run(kxl_Script_VyrUI_inputbox_select, b, 2, 2);
    Press('C', {kCtrl});
    EXPECT_EQ(Clipboard(), "b\r\nc");
    Press('X', {kCtrl});
    EXPECT_EQ(Clipboard(), "b\r\nc");
    // Pasting passes the character filter.
    Run(kxl_Script_VyrUI_inputbox_set_text, b, "");
    Run(kxl_Script_VyrUI_inputbox_set_filter, b, "0123456789");
    SetClipboard("1a2b3");
    Press('V', {kCtrl});
    EXPECT_EQ(Text(b), "123");
    // A masked box never gives its text away, but cuts all the same.
    Run(kxl_Script_VyrUI_inputbox_set_mask, b, "*");
    Press('A', {kCtrl});
    Press('C', {kCtrl});
    EXPECT_EQ(Clipboard(), "1a2b3");
    Press('X', {kCtrl});
    EXPECT_EQ(Clipboard(), "1a2b3");
    EXPECT_EQ(Text(b), "");
}

// A paste of 20,000 characters into a six-character hexadecimal box takes what still fits, in order, through the
// filter (characters of two, three and four bytes around them refused), and so does a box without a limit; the
// filter given to a box holding such a text keeps its accepted characters.
TEST_F(Inputbox, ALongPasteKeepsWhatTheFilterAndTheLimitLetThrough) {
    std::string noise;
    while (noise.size() < 20000) noise += "xyz\xC3\xA9g\xE2\x82\xAC-\xF0\x9F\x99\x82 ";
    struct Case {
        const char* name;
        std::string clipboard;
        int limit;
        const char* before;
        std::string want;
    } cases[] = {
        {"sparse digits, room for four", noise + "1" + noise + "a" + noise + "B" + noise + "2" + noise + "3", 6, "00", "001aB2"},
        {"everything fits", "12" + noise + "c", -1, "", "12c"},
        {"the box already full", noise + "5", 6, "abcdef", "abcdef"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kxl::Value b = Focus(c.before);
        Run(kxl_Script_VyrUI_inputbox_set_filter, b, "1234567890ABCDEFabcdef");
        Run(kxl_Script_VyrUI_inputbox_set_max_length, b, c.limit);
        Run(kxl_Script_VyrUI_inputbox_set_cursor_position, b, 100);
        SetClipboard(c.clipboard.c_str());
        Press('V', {kCtrl});
        EXPECT_EQ(Text(b), c.want);
        Run(kxl_Script_VyrUI_inputbox_destroy, b);
        Frame();
    }
    kxl::Value b = Focus("");
    Run(kxl_Script_VyrUI_inputbox_set_text, b, ("7" + noise + "8\xC3\xA9" "9").c_str());
    Run(kxl_Script_VyrUI_inputbox_set_filter, b, "0123456789");
    EXPECT_EQ(Text(b), "789");
}

TEST_F(Inputbox, BoxesAreDrawnWithTextSelectionCursorScrollingAndTheDisabledLook) {
    kxl::Value plain = Box(10, 10, 120), sel = Box(10, 40, 120), cur = Box(10, 70, 120), scrolled = Box(10, 100, 120),
               disabled = Box(10, 130, 120);
    Run(kxl_Script_VyrUI_inputbox_set_text, plain, "Plain text #1");
    Run(kxl_Script_VyrUI_inputbox_set_text, sel, "Selected part");
    Run(kxl_Script_VyrUI_inputbox_select, sel, 4, 9);
    Run(kxl_Script_VyrUI_inputbox_set_text, cur, "Cursor");
    Run(kxl_Script_VyrUI_inputbox_set_selected, cur, 1);
    Run(kxl_Script_VyrUI_inputbox_set_text, scrolled, "A long line that scrolls to its end");
    Run(kxl_Script_VyrUI_inputbox_set_text, disabled, "Disabled");
    Run(kxl_Script_VyrUI_inputbox_set_enabled, disabled, 0);
    Frame(2);
    EXPECT_EQ(Number(Field(scrolled, KXL_INSTANCE(input_ind_dir))), 1);
    ExpectScreen("inputbox_looks", 0, 0, 140, 160);
}

TEST_F(Inputbox, TheRightButtonFocusesAndOpensTheBoxMenuAndHoverIsClaimedWhileShown) {
    kxl::Value b = Box(20, 20);
    Run(kxl_Script_VyrUI_inputbox_set_text, b, "abc");
    kxl::Value menu = Run(kxl_Script_VyrUI_menu_create);
    Run(kxl_Script_VyrUI_inputbox_attach_menu, b, menu);
    auto right = [&](int x, int y) {
        pwin::Message m;
        m.type = pwin::MSG_BUTTONDOWN;
        m.button = 2;
        m.x = x;
        m.y = y;
        Send(m);
        Frame();
        m.type = pwin::MSG_BUTTONUP;
        Send(m);
        Frame();
    };
    Move(60, 30);
    Frame();
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_INPUTBOX_MOUSE_OVER))), b.Real());
    // A right press on a box without the focus: the focus and the whole text, and the menu opens in the same step.
    right(60, 30);
    EXPECT_TRUE(Focused(b));
    EXPECT_EQ(Selection(b), (Ids{1, 3}));
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_MENU_OPEN))), menu.Real());
    // Again: the box's own open menu closes; the selection stays.
    right(60, 30);
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_MENU_OPEN))), -1);
    EXPECT_EQ(Selection(b), (Ids{1, 3}));
    // A hidden box gives up its hover claim.
    Run(kxl_Script_VyrUI_inputbox_set_visible, b, 0);
    Frame();
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_INPUTBOX_MOUSE_OVER))), -1);
    EXPECT_FALSE(Focused(b));
}

// The right press in a focused box: it opens the box's menu in place of another open one, and with a menu that no
// longer exists it opens nothing but still ends the key repeat; pressed with the left button in one step only the
// left press counts.
TEST_F(Inputbox, RightPressesOpenTheBoxMenuOrOnlyStopWhenItIsGone) {
    kxl::Value b = Focus("hello world", 200);
    kxl::Value menu = Run(kxl_Script_VyrUI_menu_create), elsewhere = Run(kxl_Script_VyrUI_menu_create);
    Run(kxl_Script_VyrUI_inputbox_attach_menu, b, menu);
    // The chosen buttons go down together for a step, then up together.
    auto buttons = [&](bool left, bool right, int x) {
        for (auto type : {pwin::MSG_BUTTONDOWN, pwin::MSG_BUTTONUP}) {
            for (int button : {1, 2}) {
                if ((button == 1 && !left) || (button == 2 && !right)) continue;
                pwin::Message m;
                m.type = type;
                m.button = button;
                m.x = x;
                m.y = 30;
                Send(m);
            }
            Frame();
        }
    };
    auto open = [] { return Number(kxl::Global(KXL_GLOBAL(VYRUI_MENU_OPEN))); };
    Move(60, 30);
    Frame();
    // Another widget's menu is open: the box's own takes its place; the cursor and the selection stay.
    Run(kxl_Script_VyrUI_inputbox_select, b, 1, 5);
    Run(kxl_Script_VyrUI_menu_open, elsewhere, 500, 400);
    ASSERT_EQ(open(), elsewhere.Real());
    buttons(false, true, 60);
    EXPECT_EQ(open(), menu.Real());
    EXPECT_EQ(Selection(b), (Ids{1, 4}));
    Run(kxl_Script_VyrUI_menu_close);
    Frame();
    // Both buttons in one step, no menu open: the left press places the cursor and no menu opens.
    Move(22 + 4, 30);
    Frame();
    buttons(true, true, 22 + 4);
    EXPECT_EQ(open(), -1);
    EXPECT_EQ(Cursor(b), 1);
    EXPECT_EQ(Selection(b), (Ids{-1, -1}));
    // The attached menu is gone: a right press opens nothing, yet the held key's wait ends.
    Run(kxl_Script_VyrUI_menu_destroy, menu);
    Press(35);
    Key(37, true);
    Frame();
    ASSERT_EQ(Number(Field(b, KXL_INSTANCE(input_cursor_move_wait))), 1);
    double cursor = Cursor(b);
    Move(60, 30);
    buttons(false, true, 60);
    EXPECT_EQ(open(), -1);
    EXPECT_EQ(Number(Field(b, KXL_INSTANCE(input_cursor_move_wait))), 0);
    EXPECT_EQ(Number(Field(b, KXL_INSTANCE(input_cursor_move))), 0);
    EXPECT_EQ(Number(Field(b, KXL_INSTANCE(input_cursor_show))), 1);
    EXPECT_EQ(Cursor(b), cursor);
    Key(37, false);
    Frame();
}

TEST_F(Inputbox, AChangeOfShiftEndsTheWaitAndBackspaceRepeatsToTheStart) {
    kxl::Value b = Focus("abcdef");
    Key(37, true);
    Frame();
    EXPECT_EQ(Number(Field(b, KXL_INSTANCE(input_cursor_move_wait))), 1);
    Key(kShift, true);
    Frame();
    EXPECT_EQ(Number(Field(b, KXL_INSTANCE(input_cursor_move_wait))), 0);
    Frame(70);
    EXPECT_EQ(Cursor(b), 6) << "the key does not repeat once Shift changed";
    Key(kShift, false);
    Key(37, false);
    Frame();
    // Backspace held removes one character a repetition until the cursor reaches the start, then stops.
    Press(35);
    Key(8, true);
    Frame(100);
    Key(8, false);
    Frame();
    EXPECT_EQ(Text(b), "");
    EXPECT_EQ(Number(Field(b, KXL_INSTANCE(input_cursor_move))), 0);
}

// A held key's repeat ends where its action finds nothing to do (the cursor at the start, no character after it),
// when Shift changes under a Shift+arrow repeat (the selection made so far stays), and for Ctrl+V when V or Ctrl
// is let go; while V and Ctrl stay down the paste repeats on the typing timing.
TEST_F(Inputbox, HeldKeysRepeatUntilTheirActionFindsNothingOrTheirKeysChange) {
    auto moving = [&](const kxl::Value& b) { return Number(Field(b, KXL_INSTANCE(input_cursor_move))) > 0.5; };
    auto waiting = [&](const kxl::Value& b) { return Number(Field(b, KXL_INSTANCE(input_cursor_move_wait))) > 0.5; };
    struct Held {
        const char* name;
        const char* text;
        int home; // Home pressed first
        int vk;
        const char* after;
        double cursor;
    } cases[] = {{"Left to the start", "abcdef", 0, 37, "abcdef", 1},
                 {"Right to the end", "abcdef", 1, 39, "abcdef", 7},
                 {"Backspace to the start", "abcdef", 0, 8, "", 1},
                 {"Delete to the end", "abcdef", 1, 46, "", 1}};
    for (const Held& c : cases) {
        SCOPED_TRACE(c.name);
        kxl::Value b = Focus(c.text);
        if (c.home) Press(36);
        Key(c.vk, true);
        Frame(100); // the first delay and a repetition every second step: the text is used up long before
        EXPECT_EQ(Text(b), c.after);
        EXPECT_EQ(Cursor(b), c.cursor);
        EXPECT_FALSE(moving(b)) << "the repeat stops although the key is still down";
        EXPECT_FALSE(waiting(b));
        EXPECT_EQ(Number(Field(b, KXL_INSTANCE(input_cursor_move_timer))), Number(Field(b, KXL_INSTANCE(input_cursor_move_timer_max))));
        Key(c.vk, false);
        Frame();
        Run(kxl_Script_VyrUI_inputbox_destroy, b);
    }

    // Shift+Right held until it repeats, then Shift let go: the repeat stops, the selection stays.
    kxl::Value b = Focus("abcdefghijkl");
    Press(36);
    Key(kShift, true);
    Key(39, true);
    for (int k = 0; k < 200 && Cursor(b) < 4; ++k) Frame();
    ASSERT_EQ(Cursor(b), 4);
    ASSERT_TRUE(moving(b));
    EXPECT_EQ(Number(Field(b, KXL_INSTANCE(input_select_shift))), 1);
    Key(kShift, false);
    Frame();
    EXPECT_FALSE(moving(b));
    EXPECT_EQ(Number(Field(b, KXL_INSTANCE(input_select_shift))), 0);
    Frame(20);
    Key(39, false);
    Frame();
    EXPECT_EQ(Cursor(b), 4);
    EXPECT_EQ(Selection(b), (Ids{1, 3}));

    // Ctrl+V held: one paste on the press, the next after the typing delay; letting V go ends it at once.
    SetClipboard("xy");
    Run(kxl_Script_VyrUI_inputbox_set_text, b, "");
    Key(kCtrl, true);
    Key('V', true);
    Frame();
    EXPECT_EQ(Text(b), "xy");
    for (int k = 0; k < 200 && Text(b).size() < 4; ++k) Frame();
    EXPECT_EQ(Text(b), "xyxy");
    Key('V', false);
    Frame();
    EXPECT_FALSE(moving(b));
    Frame(20);
    EXPECT_EQ(Text(b), "xyxy");
    // Again, and Ctrl let go while V stays down: the next repetition pastes nothing and ends the repeat.
    Key('V', true);
    Frame();
    EXPECT_EQ(Text(b), "xyxyxy");
    for (int k = 0; k < 200 && !moving(b); ++k) Frame();
    ASSERT_TRUE(moving(b));
    Key(kCtrl, false);
    Frame(4);
    EXPECT_FALSE(moving(b));
    EXPECT_EQ(Text(b), "xyxyxy");
    Key('V', false);
    Frame();
}

TEST(InputboxOnDisplay, XdotoolTypesSelectsAndPastes) {
    if (!OnPath("Xvfb") || !OnPath("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed";
    VirtualDisplay display;
    if (!display.Start()) GTEST_SKIP() << "no virtual display could be started";
    std::string out;
    int code = RunDisplayChild("Inputbox.TypedOnTheDisplay",
                               {"DISPLAY=" + display.name, "SDL_VIDEODRIVER=x11", "TESSARA_ON_DISPLAY=1", "ASAN_OPTIONS=detect_leaks=0"},
                               &out);
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
    EXPECT_NE(out.find("input box text: xtessara"), std::string::npos) << out;
}

// The child half: a box in the room on the display named by DISPLAY. xdotool clicks it, types, selects the text
// with Shift+Home, cuts it, types again and pastes; the run's log shows the box's text.
TEST_F(Inputbox, TypedOnTheDisplay) {
    if (!std::getenv("TESSARA_ON_DISPLAY")) GTEST_SKIP() << "run by InputboxOnDisplay on a virtual display";
    kxl::Value b = Box(20, 20, 200);
    Frame(10);
    std::string id = WaitForWindowOf(getpid(), 60, [&] { Frame(); });
    ASSERT_FALSE(id.empty()) << "the program's window was not mapped and focused";
    ASSERT_TRUE(PointTo(id, 60, 30));
    XdotoolOnce({"click", "1"});
    ASSERT_TRUE(FrameUntil([&] { return Focused(b); }));
    // Shift until it arrives: from then on the window has the keyboard.
    bool sawShift = false;
    auto lastKey = [&] { return Number(kxl::Builtin(m_controller, KXL_BUILTIN_VAR(keyboard_lastkey))); };
    for (int i = 0; i < 60 && !sawShift; ++i) {
        XdotoolUntil({"windowfocus", id}, nullptr, 30, [&] { Frame(); });
        XdotoolOnce({"key", "shift"});
        sawShift = FrameUntil([&] { return (int)lastKey() == kShift; }, 1);
    }
    ASSERT_TRUE(sawShift) << "the window never got the keyboard";
    // A key combination held across steps, as a user's hand holds it; each key is taken before the next goes.
    auto chord = [&](const char* modifier, int modifierKey, const char* key, const std::function<bool()>& taken) {
        XdotoolOnce({"keydown", modifier});
        EXPECT_TRUE(FrameUntil([&] { return IO_KeyDown(modifierKey); })) << modifier;
        Frame(2);
        XdotoolOnce({"key", key});
        EXPECT_TRUE(FrameUntil(taken)) << modifier << "+" << key;
        XdotoolOnce({"keyup", modifier});
        EXPECT_TRUE(FrameUntil([&] { return !IO_KeyDown(modifierKey); })) << modifier;
        Frame(2);
    };
    // One character at a time, each typed once the box shows the last.
    std::string typed;
    for (char c : std::string("tessara")) {
        typed += c;
        XdotoolOnce({"type", std::string(1, c)});
        ASSERT_TRUE(FrameUntil([&] { return Text(b) == typed; })) << Text(b);
    }
    EXPECT_EQ(Text(b), "tessara");
    chord("shift", 16, "Home", [&] { return Selection(b) == Ids{1, 7}; });
    EXPECT_EQ(Selection(b), (Ids{1, 7}));
    chord("ctrl", 17, "x", [&] { return Text(b).empty(); });
    EXPECT_EQ(Text(b), "");
    XdotoolOnce({"type", "x"});
    EXPECT_TRUE(FrameUntil([&] { return Text(b) == "x"; }));
    chord("ctrl", 17, "v", [&] { return Text(b) == "xtessara"; });
    std::printf("input box text: %s\n", Text(b).c_str());
}

// Backspace in a window held at its start keeps input_erase_view (6) characters in view before the cursor: the
// window moves back only when the cursor comes closer to its start than that, and never before character 1. With
// Ctrl held it still erases one character.
TEST_F(Inputbox, BackspaceKeepsSixCharactersInViewBeforeTheCursor) {
    std::string text;
    for (int k = 0; k < 8; ++k) text += "abcdefghij";
    struct Case {
        double start, cursor;    // the window's first character and the cursor before the press
        bool ctrl;
        double startAfter;       // the window's first character after it
    } cases[] = {
        {10, 15, false, 8}, // 14 < 16: the window starts six before the cursor
        {3, 5, false, 1},   // six before the cursor would be -2: character 1
        {10, 17, false, 10}, // 16 is not below 16: the window stays
        {10, 15, true, 8},  // Ctrl+Backspace erases one character too
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "start " << c.start << ", cursor " << c.cursor << (c.ctrl ? ", Ctrl" : ""));
        kxl::Value b = Focus(text.c_str(), 200);
        Press(36);
        ASSERT_EQ(Number(Field(b, KXL_INSTANCE(input_ind_dir))), 0);
        kxl::Set(nullptr, nullptr, b, KXL_INSTANCE(input_ind_start), c.start);
        kxl::Set(nullptr, nullptr, b, KXL_INSTANCE(input_cursor_pos), c.cursor);
        Frame();
        ASSERT_EQ(Number(Field(b, KXL_INSTANCE(input_ind_start))), c.start);
        if (c.ctrl) Press(8, {kCtrl});
        else Press(8);
        std::string expected = text;
        expected.erase((size_t)c.cursor - 2, 1);
        EXPECT_EQ(Text(b), expected);
        EXPECT_EQ(Cursor(b), c.cursor - 1);
        EXPECT_EQ(Number(Field(b, KXL_INSTANCE(input_ind_start))), c.startAfter);
        EXPECT_EQ(Number(Field(b, KXL_INSTANCE(input_ind_dir))), 0);
        EXPECT_GE(Number(Field(b, KXL_INSTANCE(input_ind_end))), c.cursor - 1) << "the cursor stays in view";
        Run(kxl_Script_VyrUI_inputbox_destroy, b);
        Frame();
    }
}

// A cursor left outside the window of a long text (the window scrolled away from it) is brought back into view by
// Left and Right, whichever side of the window it stands on; next to the window the keys scroll one character.
TEST_F(Inputbox, LeftAndRightBringACursorOutsideTheWindowBackIntoView) {
    std::string text;
    for (int k = 0; k < 8; ++k) text += "abcdefghij";
    struct Case {
        int key;          // 37 Left, 39 Right
        bool atEnd;       // the window laid out at the end of the text (End), else at its start (Home)
        double cursor;    // the cursor before the press
    } cases[] = {
        {37, false, 60}, // after the window: Left
        {39, false, 60}, // after the window: Right
        {37, true, 10},  // before the window: Left
        {39, true, 10},  // before the window: Right
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.key << (c.atEnd ? ", window at the end" : ", window at the start")
                                        << ", cursor " << c.cursor);
        kxl::Value b = Focus(text.c_str(), 200);
        Press(c.atEnd ? 35 : 36);
        const double start0 = Number(Field(b, KXL_INSTANCE(input_ind_start)));
        const double end0 = Number(Field(b, KXL_INSTANCE(input_ind_end)));
        ASSERT_TRUE(c.cursor < start0 || c.cursor > end0 + 1) << start0 << ".." << end0;
        kxl::Set(nullptr, nullptr, b, KXL_INSTANCE(input_cursor_pos), c.cursor);
        Frame();
        Press(c.key);
        const double cursor = c.cursor + (c.key == 37 ? -1 : 1);
        EXPECT_EQ(Cursor(b), cursor);
        const double start = Number(Field(b, KXL_INSTANCE(input_ind_start)));
        const double end = Number(Field(b, KXL_INSTANCE(input_ind_end)));
        EXPECT_LE(start, cursor) << "the cursor is in view";
        EXPECT_GE(end + 1, cursor) << "the cursor is in view";
        EXPECT_NEAR(end - start, end0 - start0, 1) << "the window keeps its width";
        Run(kxl_Script_VyrUI_inputbox_destroy, b);
        Frame();
    }
}

// At the ends of the text the two keys erase nothing: Backspace at character 1 leaves the repeat of a key still
// held as it is; Delete at the end stops it, but arms no repeat of its own.
TEST_F(Inputbox, BackspaceAtTheStartAndDeleteAtTheEndEraseNothing) {
    kxl::Value b = Focus("abc");
    Press(36);
    Press(39);
    ASSERT_EQ(Cursor(b), 2);
    // Left held moves to 1 and arms its repeat; Backspace pressed while it is held erases nothing and leaves it.
    Key(37, true);
    Frame();
    ASSERT_EQ(Cursor(b), 1);
    ASSERT_EQ(Number(Field(b, KXL_INSTANCE(input_cursor_move_wait))), 1);
    Key(8, true);
    Frame();
    EXPECT_EQ(Text(b), "abc");
    EXPECT_EQ(Cursor(b), 1);
    EXPECT_EQ(Number(Field(b, KXL_INSTANCE(input_cursor_move_wait))), 1) << "Left's repeat still waits";
    EXPECT_EQ(Number(Field(b, KXL_INSTANCE(input_cursor_move_dir))), 0);
    Key(8, false);
    Key(37, false);
    Frame();
    // Right held moves to the end and arms its repeat; Delete there erases nothing, stops it and arms nothing.
    Press(35);
    Press(37);
    Key(39, true);
    Frame();
    ASSERT_EQ(Cursor(b), 4);
    ASSERT_EQ(Number(Field(b, KXL_INSTANCE(input_cursor_move_wait))), 1);
    Key(46, true);
    Frame();
    EXPECT_EQ(Text(b), "abc");
    EXPECT_EQ(Number(Field(b, KXL_INSTANCE(input_cursor_move_wait))), 0) << "Right's repeat stopped";
    EXPECT_EQ(Number(Field(b, KXL_INSTANCE(input_cursor_move))), 0);
    EXPECT_EQ(Number(Field(b, KXL_INSTANCE(input_cursor_move_dir))), 1);
    Key(46, false);
    Key(39, false);
    Frame();
    // Delete of the last character removes it and arms nothing: the cursor is then at the end.
    Press(37);
    Key(46, true);
    Frame();
    EXPECT_EQ(Text(b), "ab");
    EXPECT_EQ(Number(Field(b, KXL_INSTANCE(input_cursor_move_wait))), 0);
    EXPECT_NE(Number(Field(b, KXL_INSTANCE(input_cursor_move_dir))), 4);
    Key(46, false);
    Frame();
}

// Ctrl with Left and Right moves by words over the text as shown: a run of separators and the word beside it are
// passed together; a masked text is one word whatever its mask character.
TEST_F(Inputbox, WordMovesPassSeparatorRunsAndSeeTheMaskedText) {
    struct Case {
        const char* text;
        const char* mask;
        double from;
        int key;
        double to;
    } cases[] = {
        {"hello world", "", 12, 37, 7}, {"hello world", "", 7, 37, 1}, {"hello world", "", 9, 37, 7},
        {"hello world", "", 1, 39, 7},  {"hello world", "", 3, 39, 7}, {"hello world", "", 7, 39, 12},
        {"ab,,cd", "", 1, 39, 5},       {"ab,,cd", "", 5, 37, 1},      {"ab  ", "", 1, 39, 5},
        {"hello world", "*", 12, 37, 1}, {"hello world", "*", 1, 39, 12},
        {"hello world", " ", 12, 37, 1}, {"hello world", " ", 1, 39, 12},
    };
    for (const Case& c : cases) {
        kxl::Value b = Focus(c.text);
        Run(kxl_Script_VyrUI_inputbox_set_mask, b, c.mask);
        Run(kxl_Script_VyrUI_inputbox_set_cursor_position, b, c.from);
        Frame();
        Press(c.key, {kCtrl});
        EXPECT_EQ(Cursor(b), c.to) << c.text << " mask '" << c.mask << "' from " << c.from << " key " << c.key;
        Run(kxl_Script_VyrUI_inputbox_destroy, b);
    }
    // Without word delimiters the whole text is one word.
    kxl::Value b = Focus("ab cd");
    Run(kxl_Script_VyrUI_inputbox_set_select_filter, b, "");
    for (const auto& [from, key, to] : {std::tuple{4.0, 37, 1.0}, std::tuple{2.0, 39, 6.0}}) {
        Run(kxl_Script_VyrUI_inputbox_set_cursor_position, b, from);
        Frame();
        Press(key, {kCtrl});
        EXPECT_EQ(Cursor(b), to) << "no delimiters, from " << from << " key " << key;
    }
}

// Shift with Left and Right grows a selection from the cursor and shrinks it back; a move that reaches its fixed
// end clears it instead of turning it round, with or without Ctrl.
TEST_F(Inputbox, ShiftSelectionsShrinkToNothingRatherThanTurnRound) {
    struct Move {
        int key;
        bool ctrl;
        double cursor, start, end, dir; // dir -1: not looked at
    };
    struct Sequence {
        const char* text;
        double from;
        std::vector<Move> moves;
    } sequences[] = {
        {"abcdef", 4, {{37, false, 3, 3, 3, 0}, {37, false, 2, 2, 3, 0}, {39, false, 3, 3, 3, 0}, {39, false, 4, -1, -1, -1}}},
        {"abcdef", 2, {{39, false, 3, 2, 2, 1}, {39, false, 4, 2, 3, 1}, {37, false, 3, 2, 2, 1}, {37, false, 2, -1, -1, -1}}},
        {"hello world", 12, {{37, true, 7, 7, 11, 0}}},
        {"hello", 3, {{39, false, 4, 3, 3, 1}, {39, false, 5, 3, 4, 1}, {37, true, 1, -1, -1, -1}}},
        // At either end Shift moves nothing and keeps the selection.
        {"abc", 1, {{39, false, 2, 1, 1, 1}, {37, false, 1, -1, -1, -1}, {37, false, 1, -1, -1, -1}}},
    };
    for (const Sequence& s : sequences) {
        kxl::Value b = Focus(s.text);
        Run(kxl_Script_VyrUI_inputbox_set_cursor_position, b, s.from);
        Frame();
        int k = 0;
        for (const Move& m : s.moves) {
            std::initializer_list<int> ctrlShift = {kCtrl, kShift}, shift = {kShift};
            Press(m.key, m.ctrl ? ctrlShift : shift);
            EXPECT_EQ((Ids{Cursor(b), Selection(b)[0], Selection(b)[1]}), (Ids{m.cursor, m.start, m.end}))
                << s.text << " from " << s.from << " move " << k;
            if (m.dir >= 0) EXPECT_EQ(Number(Field(b, KXL_INSTANCE(input_select_dir))), m.dir) << s.text << " move " << k;
            ++k;
        }
        Run(kxl_Script_VyrUI_inputbox_destroy, b);
    }
    // Shift+Left at the start with a selection in place changes nothing.
    kxl::Value b = Focus("abcd");
    Press(36);
    Press(39, {kShift});
    Press(37);
    kxl::Set(nullptr, nullptr, b, KXL_INSTANCE(input_select_start), 1);
    kxl::Set(nullptr, nullptr, b, KXL_INSTANCE(input_select_end), 2);
    Press(37, {kShift});
    EXPECT_EQ((Ids{Cursor(b), Selection(b)[0], Selection(b)[1]}), (Ids{1, 1, 2}));
}

// A key that moves nothing arms no repeat and does not restart the blink, though without Shift it still drops the
// selection; a move arms its repeat, with the direction of its key.
TEST_F(Inputbox, ArrowsThatMoveNothingArmNoRepeat) {
    kxl::Value b = Focus("abc");
    auto hold = [&](int vk) {
        Key(vk, true);
        Frame();
    };
    auto release = [&](int vk) {
        Key(vk, false);
        Frame();
    };
    struct Case {
        double from;
        int key;
        double wait, dir;
    } cases[] = {{1, 37, 0, -1}, {4, 39, 0, -1}, {2, 37, 1, 0}, {2, 39, 1, 1}};
    for (const Case& c : cases) {
        Run(kxl_Script_VyrUI_inputbox_set_cursor_position, b, c.from);
        kxl::Set(nullptr, nullptr, b, KXL_INSTANCE(input_select_start), 1);
        kxl::Set(nullptr, nullptr, b, KXL_INSTANCE(input_select_end), 3);
        kxl::Set(nullptr, nullptr, b, KXL_INSTANCE(input_cursor_show), 0);
        kxl::Set(nullptr, nullptr, b, KXL_INSTANCE(input_cursor_blink_timer), 5);
        hold(c.key);
        EXPECT_EQ(Selection(b), (Ids{-1, -1})) << c.from << " key " << c.key;
        EXPECT_EQ(Number(Field(b, KXL_INSTANCE(input_cursor_move_wait))), c.wait) << c.from << " key " << c.key;
        if (c.wait > 0) {
            EXPECT_EQ(Number(Field(b, KXL_INSTANCE(input_cursor_move_dir))), c.dir);
            EXPECT_EQ(Number(Field(b, KXL_INSTANCE(input_cursor_show))), 1);
        } else {
            EXPECT_EQ(Number(Field(b, KXL_INSTANCE(input_cursor_show))), 0) << "the blink goes on undisturbed";
        }
        release(c.key);
    }
}

// Backspace removes the selection, else the character before the cursor; it arms its repeat only while characters
// remain before the cursor, and Ctrl or Shift change nothing about it.
TEST_F(Inputbox, BackspaceRemovesTheSelectionOrOneCharacterAndArmsWhileTextRemainsBefore) {
    struct Case {
        const char* text;
        double cursor, start, end;
        int mod; // 0: none
        const char* after;
        double cursorAfter, wait;
    } cases[] = {
        {"abc", 4, -1, -1, 0, "ab", 3, 1},         {"abc", 2, -1, -1, 0, "bc", 1, 0},
        {"abc", 1, -1, -1, 0, "abc", 1, 0},        {"abcd", 4, 2, 3, 0, "ad", 2, 1},
        {"abcd", 3, 1, 2, 0, "cd", 1, 0},          {"abcd", 4, 2, -1, 0, "abd", 3, 1},
        {"abcd", 4, -1, 2, 0, "abd", 3, 1},        {"abc", 4, -1, -1, kCtrl, "ab", 3, 1},
        {"abc", 4, -1, -1, kShift, "ab", 3, 1},
    };
    for (const Case& c : cases) {
        kxl::Value b = Focus(c.text);
        Run(kxl_Script_VyrUI_inputbox_set_cursor_position, b, c.cursor);
        kxl::Set(nullptr, nullptr, b, KXL_INSTANCE(input_select_start), c.start);
        kxl::Set(nullptr, nullptr, b, KXL_INSTANCE(input_select_end), c.end);
        if (c.mod) Key(c.mod, true);
        Key(8, true);
        Frame();
        EXPECT_EQ(Text(b), c.after) << c.text << " " << c.cursor << " " << c.start << ".." << c.end << " mod " << c.mod;
        EXPECT_EQ(Cursor(b), c.cursorAfter) << c.text << " " << c.cursor;
        EXPECT_EQ(Number(Field(b, KXL_INSTANCE(input_cursor_move_wait))), c.wait) << c.text << " " << c.cursor;
        if (c.wait > 0) EXPECT_EQ(Number(Field(b, KXL_INSTANCE(input_cursor_move_dir))), 2);
        Key(8, false);
        if (c.mod) Key(c.mod, false);
        Frame();
        Run(kxl_Script_VyrUI_inputbox_destroy, b);
    }
}

// The caret of a focused box changes between shown and hidden once every blink_timer_max + 1 steps (every step at
// 0); a box without the focus does not blink.
TEST_F(Inputbox, TheCaretBlinksOnceAPeriodOnlyInTheFocusedBox) {
    kxl::Value idle = Box(20, 60);
    for (double max : {30.0, 0.0, 4.0}) {
        kxl::Value b = Focus("abc");
        kxl::Set(nullptr, nullptr, b, KXL_INSTANCE(input_cursor_blink_timer_max), max);
        kxl::Set(nullptr, nullptr, b, KXL_INSTANCE(input_cursor_blink_timer), max);
        double idleShow = Number(Field(idle, KXL_INSTANCE(input_cursor_show)));
        std::vector<int> changes;
        double shown = Number(Field(b, KXL_INSTANCE(input_cursor_show)));
        for (int step = 1; step <= 100; ++step) {
            Frame();
            double now = Number(Field(b, KXL_INSTANCE(input_cursor_show)));
            if (now != shown) changes.push_back(step);
            shown = now;
            ASSERT_EQ(Number(Field(idle, KXL_INSTANCE(input_cursor_show))), idleShow) << "an unfocused box blinked";
        }
        ASSERT_GE(changes.size(), 2u) << max;
        for (size_t i = 1; i < changes.size(); ++i) EXPECT_EQ(changes[i] - changes[i - 1], max + 1) << max << " at " << i;
        Run(kxl_Script_VyrUI_inputbox_destroy, b);
    }
}

// Tab with windows: from a box of the focused window the walk stays in that window; from a box in no window (or in
// a window without the focus) it reaches into any open window and leaves the focus where it is. A closed window's
// box is passed over, a disabled one is not, and a focused box missing from the tab list starts the walk at the
// list's first entry (Shift: its last).
TEST_F(Inputbox, TabKeepsToTheFocusedWindowAndPassesClosedOnes) {
    kxl::Value w1 = Run(kxl_Script_VyrUI_window_create, 100, 50, 200, 150);
    kxl::Value w2 = Run(kxl_Script_VyrUI_window_create, 400, 50, 200, 150);
    kxl::Value w3 = Run(kxl_Script_VyrUI_window_create, 100, 300, 200, 150);
    kxl::Value root = Box(10, 10);
    kxl::Value a1 = Run(kxl_Script_VyrUI_inputbox_create, w1, 5, 5, 100, 22);
    kxl::Value other = Run(kxl_Script_VyrUI_inputbox_create, w2, 5, 5, 100, 22);
    kxl::Value shut = Run(kxl_Script_VyrUI_inputbox_create, w3, 5, 5, 100, 22);
    kxl::Value a2 = Run(kxl_Script_VyrUI_inputbox_create, w1, 5, 40, 100, 22);
    Run(kxl_Script_VyrUI_window_close, w3);
    Run(kxl_Script_VyrUI_window_focus, w1);
    Frame();
    ASSERT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_FOCUSED))), w1.Real());
    auto focusOn = [&](const kxl::Value& b) {
        Run(kxl_Script_VyrUI_inputbox_set_selected, b, 1);
        Frame();
    };
    auto focused = [&] {
        for (const kxl::Value& b : {root, a1, other, shut, a2})
            if (Focused(b)) return b.Real();
        return -1.0;
    };
    struct Case {
        kxl::Value from;
        bool shift;
        kxl::Value to;
    } cases[] = {
        {a1, false, a2},    // past the other window's box and the closed one's
        {a2, false, a1},    // round the list past the root box: still in the focused window
        {a1, true, a2},
        {root, false, a1},  // from no window: into the focused window
        {other, false, a2}, // from a window without the focus: past the closed one
        {other, true, a1},
    };
    for (const Case& c : cases) {
        focusOn(c.from);
        Press(9, c.shift ? std::initializer_list<int>{kShift} : std::initializer_list<int>{});
        EXPECT_EQ(focused(), c.to.Real()) << "from " << c.from.Real() << (c.shift ? " with Shift" : "");
        EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_FOCUSED))), w1.Real());
    }
    // A disabled box that is shown takes the focus.
    Run(kxl_Script_VyrUI_inputbox_set_enabled, a1, 0);
    focusOn(a2);
    Press(9);
    EXPECT_EQ(focused(), a1.Real());
    Run(kxl_Script_VyrUI_inputbox_set_enabled, a1, 1);
    // Without a focused window, from a box left out of the tab list: the first shown entry, or with Shift the last.
    Run(kxl_Script_VyrUI_window_unfocus, w1);
    kxl::Value tab = kxl::Global(KXL_GLOBAL(VYRUI_INPUTBOX_TAB));
    kxl::Call(nullptr, nullptr, KXL_BUILTIN(ds_list_delete), tab, kxl::Call(nullptr, nullptr, KXL_BUILTIN(ds_list_find_index), tab, a1));
    for (bool shift : {false, true}) {
        focusOn(a1);
        Press(9, shift ? std::initializer_list<int>{kShift} : std::initializer_list<int>{});
        EXPECT_EQ(focused(), (shift ? a2 : root).Real()) << shift;
    }
}

// Backspace near the start of a window laid out from its start brings up to input_erase_view characters before the
// cursor into view; a window that already starts at the first character stays there.
TEST_F(Inputbox, BackspaceBringsTheCharactersBeforeTheCursorIntoView) {
    std::string text;
    for (int k = 0; k < 8; ++k) text += "abcdefghij";
    struct Case {
        double start, cursor, startAfter;
    } cases[] = {{20, 25, 18}, {20, 30, 20}, {3, 6, 1}, {1, 5, 1}};
    for (const Case& c : cases) {
        kxl::Value b = Focus(text.c_str(), 200);
        Run(kxl_Script_VyrUI_inputbox_set_cursor_position, b, c.cursor);
        kxl::Set(nullptr, nullptr, b, KXL_INSTANCE(input_ind_dir), 0);
        kxl::Set(nullptr, nullptr, b, KXL_INSTANCE(input_ind_start), c.start);
        Key(8, true);
        Frame();
        Key(8, false);
        EXPECT_EQ(Cursor(b), c.cursor - 1) << c.start << " " << c.cursor;
        EXPECT_EQ(Number(Field(b, KXL_INSTANCE(input_ind_start))), c.startAfter) << c.start << " " << c.cursor;
        EXPECT_EQ(Number(Field(b, KXL_INSTANCE(input_ind_dir))), 0);
        EXPECT_GT(Number(Field(b, KXL_INSTANCE(input_ind_end))), c.cursor - 1) << "the cursor stays in view";
        Frame();
        Run(kxl_Script_VyrUI_inputbox_destroy, b);
    }
}

// What the property setters disturb: a filter that removes nothing, the mask or the font already set, and the
// getters' parts of the text leave the cursor, the selection and the view alone and ask for no redraw; the text
// spacing resets every time. The countdowns are lowered to a shorter period, never raised. A menu that no longer
// exists is not attached, -1 detaches. Pasting refuses a box limited to nothing, and a full box takes the paste
// (emptying the typed text) without inserting.
TEST_F(Inputbox, PropertySettersDisturbOnlyWhatTheirRulesSay) {
    auto rootPending = [] { return kxl::Truth(kxl::Global(KXL_GLOBAL(VYRUI_BACK_SURFACE_UPDATE))); };
    kxl::Value b = Box(20, 20, 200);
    Run(kxl_Script_VyrUI_inputbox_set_text, b, "123456");
    Run(kxl_Script_VyrUI_inputbox_select, b, 2, 4);
    ASSERT_EQ(Selection(b), (Ids{2, 3}));
    const double cursor = Cursor(b);
    auto untouched = [&](const char* what) {
        EXPECT_EQ(Selection(b), (Ids{2, 3})) << what;
        EXPECT_EQ(Cursor(b), cursor) << what;
        EXPECT_FALSE(rootPending()) << what;
    };
    Frame();
    Run(kxl_Script_VyrUI_inputbox_set_filter, b, "0123456789");
    untouched("a filter the text passes");
    Run(kxl_Script_VyrUI_inputbox_set_mask, b, "");
    untouched("the mask already set");
    Run(kxl_Script_VyrUI_inputbox_set_font, b, Run(kxl_Script_VyrUI_inputbox_get_font, b));
    untouched("the font already set");
    Run(kxl_Script_VyrUI_inputbox_set_max_length, b, 10);
    untouched("a limit the text keeps");
    Run(kxl_Script_VyrUI_inputbox_set_text_spacing, b, Run(kxl_Script_VyrUI_inputbox_get_text_spacing, b));
    EXPECT_EQ(Selection(b), (Ids{-1, -1})) << "the spacing resets every time";
    EXPECT_EQ(Cursor(b), 1);
    EXPECT_TRUE(rootPending());

    // Parts of the text, clamped into it; the selection's characters are the real ones under a mask.
    struct Part {
        double from, to;
        const char* text;
    } parts[] = {{4, 2, "234"}, {0, 99, "123456"}, {7, 9, "6"}, {-3, -1, "1"}};
    for (const Part& p : parts) EXPECT_STREQ(Run(kxl_Script_VyrUI_inputbox_get_text_part, b, p.from, p.to).Text(), p.text) << p.from;
    Run(kxl_Script_VyrUI_inputbox_set_mask, b, "*");
    Run(kxl_Script_VyrUI_inputbox_select, b, 2, 4);
    EXPECT_STREQ(Run(kxl_Script_VyrUI_inputbox_get_selected_text, b).Text(), "23");
    Run(kxl_Script_VyrUI_inputbox_select, b, 3, 3);
    EXPECT_STREQ(Run(kxl_Script_VyrUI_inputbox_get_selected_text, b).Text(), "") << "an empty selection";

    // Periods: a countdown above the new period is lowered, one below it stays.
    kxl::Set(nullptr, nullptr, b, KXL_INSTANCE(input_cursor_blink_timer), 4);
    Run(kxl_Script_VyrUI_inputbox_set_cursor_blink_speed, b, 10);
    EXPECT_EQ(Number(Field(b, KXL_INSTANCE(input_cursor_blink_timer))), 4);
    kxl::Set(nullptr, nullptr, b, KXL_INSTANCE(input_cursor_move_wait_timer), 25);
    Run(kxl_Script_VyrUI_inputbox_set_cursor_wait_speed, b, 0);
    EXPECT_EQ((Ids{Number(Run(kxl_Script_VyrUI_inputbox_get_cursor_wait_speed, b)), Number(Field(b, KXL_INSTANCE(input_cursor_move_wait_timer)))}),
              (Ids{1, 1}));

    // The context menu.
    kxl::Value menu = Run(kxl_Script_VyrUI_menu_create), gone = Run(kxl_Script_VyrUI_menu_create);
    Run(kxl_Script_VyrUI_menu_destroy, gone);
    Run(kxl_Script_VyrUI_inputbox_attach_menu, b, menu);
    Run(kxl_Script_VyrUI_inputbox_attach_menu, b, gone);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_inputbox_get_menu, b)), menu.Real());
    Run(kxl_Script_VyrUI_inputbox_attach_menu, b, -1);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_inputbox_get_menu, b)), -1);

    // Pasting into a box limited to nothing, and into a full one.
    SetClipboard("pasted");
    CInstance* box = Instance_Find((int)b.Real());
    Run(kxl_Script_VyrUI_inputbox_set_mask, b, "");
    Run(kxl_Script_VyrUI_inputbox_set_max_length, b, 0);
    kxl::SetBuiltin(box, KXL_BUILTIN_VAR(keyboard_string), kxl::Value("typed"));
    EXPECT_EQ(Number(kxl::Script(box, box, kxl_Script___VyrUI_inputbox_paste_text, 1)), 0);
    EXPECT_STREQ(Call("string", {kxl::Builtin(box, KXL_BUILTIN_VAR(keyboard_string))}).Text(), "typed") << "refused: nothing changes";
    Run(kxl_Script_VyrUI_inputbox_set_max_length, b, 3);
    Run(kxl_Script_VyrUI_inputbox_set_text, b, "abc");
    EXPECT_EQ(Number(kxl::Script(box, box, kxl_Script___VyrUI_inputbox_paste_text, 2)), 1);
    EXPECT_EQ(Text(b), "abc");
    EXPECT_STREQ(Call("string", {kxl::Builtin(box, KXL_BUILTIN_VAR(keyboard_string))}).Text(), "");
    EXPECT_TRUE(Errors().empty()) << Errors().front();
}

// Which box the mouse is over, as the boxes claim it: a box at the root only while no window is under the mouse;
// while a window holds the focus lock, a box placed directly in it and not one in a frame inside it.
TEST_F(Inputbox, TheHoverClaimFollowsTheContainerAndTheFocusLock) {
    auto hover = [] { return kxl::Global(KXL_GLOBAL(VYRUI_INPUTBOX_MOUSE_OVER)).Real(); };
    kxl::Value root = Box(20, 20);
    kxl::Value cover = Run(kxl_Script_VyrUI_window_create, 0, 0, 150, 100);
    Move(30, 30);
    Frame(2);
    EXPECT_NE(hover(), root.Real()) << "a window over the box";
    Run(kxl_Script_VyrUI_window_close, cover);
    Frame(2);
    EXPECT_EQ(hover(), root.Real());

    kxl::Value window = Run(kxl_Script_VyrUI_window_create, 300, 100, 300, 220); // inner origin (305, 128)
    kxl::Value direct = Run(kxl_Script_VyrUI_inputbox_create, window, 10, 10, 100, 22);
    kxl::Value frame = Run(kxl_Script_VyrUI_frame_create, window, 10, 60, 200, 80);
    kxl::Value framed = Run(kxl_Script_VyrUI_inputbox_create, frame, 5, 5, 100, 22);
    const struct {
        const char* what;
        bool locked;
        int x, y;
        double box;
    } cases[] = {
        {"in the window, no lock", false, 330, 148, direct.Real()},
        {"in its frame, no lock", false, 330, 203, framed.Real()},
        {"in the window, locked", true, 330, 148, direct.Real()},
        {"in its frame, locked", true, 330, 203, -1},
    };
    for (const auto& c : cases) {
        if (c.locked) Run(kxl_Script_VyrUI_window_focus, window);
        else Run(kxl_Script_VyrUI_window_unfocus, window);
        Move(c.x, c.y);
        Frame(2);
        EXPECT_EQ(hover(), c.box) << c.what;
    }
    EXPECT_TRUE(Errors().empty()) << Errors().front();
}

// A right press on a box without the focus selects the whole text with the cursor at its end, the view moved to
// the end only for a text wider than the box (an empty text gives the empty range 1..0). Dragging left of the
// anchor and back onto it walks the selection table: cleared with the cursor kept, then the empty range at the
// anchor, then no selection with the cursor on the anchor.
TEST_F(Inputbox, ARightPressSelectsAllAndADragBackOntoTheAnchorClearsInSteps) {
    auto right = [&](int x, int y) {
        Move(x, y);
        Frame();
        Button(true, x, y, 2);
        Frame();
        Button(false, x, y, 2);
        Frame();
    };
    const struct {
        const char* text;
        double indDir, indEnd;
        Ids selection;
    } cases[] = {{"abcdefghijklmnopqrstuvwxyz", 1, 26, {1, 26}}, {"abc", 0, 3, {1, 3}}, {"", 0, 1, {1, 0}}};
    int y = 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        kxl::Value b = Box(300, y, 60);
        Run(kxl_Script_VyrUI_inputbox_set_text, b, c.text);
        right(320, y + 10);
        EXPECT_TRUE(Focused(b));
        EXPECT_EQ(Selection(b), c.selection);
        EXPECT_EQ(Cursor(b), std::strlen(c.text) + 1.0);
        EXPECT_EQ((Ids{Number(Field(b, KXL_INSTANCE(input_ind_dir))), Number(Field(b, KXL_INSTANCE(input_ind_end)))}), (Ids{c.indDir, c.indEnd}));
        y += 40;
    }

    kxl::Value b = Focus("abcdefgh", 200);
    // The x over character k (its left edge plus one): a press there puts the cursor at k + 1.
    auto over = [&](int k) {
        Call("draw_set_font", {kxl::Value(0)});
        std::string prefix = std::string("abcdefgh").substr(0, k - 1);
        return 26 + (int)Call("string_width", {kxl::Value(prefix.c_str())}).Real() + 1;
    };
    Move(over(4), 30);
    Frame();
    Button(true, over(4), 30);
    Frame();
    ASSERT_EQ(Cursor(b), 5);
    Move(over(2), 30);
    Frame();
    EXPECT_EQ(Selection(b), (Ids{3, 4})) << "started: the cursor stays at the anchor";
    EXPECT_EQ(Cursor(b), 5);
    Frame();
    EXPECT_EQ(Cursor(b), 3);
    const struct {
        Ids selection;
        double cursor;
    } back[] = {{{-1, -1}, 3}, {{5, 4}, 3}, {{-1, -1}, 5}};
    Move(over(4), 30);
    for (const auto& s : back) {
        Frame();
        EXPECT_EQ(Selection(b), s.selection);
        EXPECT_EQ(Cursor(b), s.cursor);
    }
    Button(false, over(4), 30);
    Frame();
    EXPECT_TRUE(Errors().empty()) << Errors().front();
}

// Sizes and places no box could have, from a script: stored (or clamped from below) as given, and a focused box
// holding text is stepped and drawn with them without hanging or failing.
TEST_F(Inputbox, SizesAndPlacesBeyondAnyScreenAreStepped) {
    const double values[] = {std::nan(""), HUGE_VAL, -HUGE_VAL, 1e300, -1e300, 3e9};
    for (double v : values) {
        kxl::Value b = Run(kxl_Script_VyrUI_inputbox_create, -1, v, v, v, v);
        ASSERT_TRUE(kxl::Ge(b, 100000)) << v;
        Run(kxl_Script_VyrUI_inputbox_set_text, b, "some text that is long enough to scroll");
        Run(kxl_Script_VyrUI_inputbox_set_selected, b, 1);
        Frame();
        TypeText("ab");
        Press(37, {kShift});
        Run(kxl_Script_VyrUI_inputbox_set_width, b, v);
        Run(kxl_Script_VyrUI_inputbox_set_height, b, v);
        Run(kxl_Script_VyrUI_inputbox_set_depth, b, v);
        Run(kxl_Script_VyrUI_inputbox_set_tab_order, b, v);
        Press(35);
        Press(9);
        Frame();
        Run(kxl_Script_VyrUI_inputbox_destroy, b);
    }
}

// Under a running Left repeat Control is read at every repetition: held, the cursor jumps by words, let go, it
// steps by characters again without the repeat ending. Shift pressed under a running Backspace or Delete repeat
// ends it.
TEST_F(Inputbox, ARunningRepeatReadsCtrlAtEachMoveAndEndsWhenShiftChanges) {
    auto moving = [&](const kxl::Value& b) { return Number(Field(b, KXL_INSTANCE(input_cursor_move))) > 0.5; };
    kxl::Value b = Focus("aaaa bbbb cccc dddd eeee ffff gggg hhhh", 400);
    // The next cursor move, some steps on.
    auto nextMove = [&]() {
        double at = Cursor(b);
        for (int k = 0; k < 100 && Cursor(b) == at; ++k) Frame();
        return at - Cursor(b);
    };
    Key(37, true);
    Frame();
    for (int k = 0; k < 200 && !moving(b); ++k) Frame();
    ASSERT_TRUE(moving(b));
    EXPECT_EQ(nextMove(), 1);
    Key(kCtrl, true);
    EXPECT_GT(nextMove(), 1);
    const std::string t = Text(b);
    EXPECT_EQ(t[Cursor(b) - 2], ' ') << "a word move stops at a word's first character";
    Key(kCtrl, false);
    EXPECT_EQ(nextMove(), 1);
    EXPECT_TRUE(moving(b));
    Key(37, false);
    Frame();

    for (int vk : {8, 46}) {
        SCOPED_TRACE(vk);
        Run(kxl_Script_VyrUI_inputbox_set_text, b, "abcdefghijklmnopqrstuvwxyz");
        Run(kxl_Script_VyrUI_inputbox_set_cursor_position, b, 14);
        Frame();
        Key(vk, true);
        Frame();
        for (int k = 0; k < 200 && !moving(b); ++k) Frame();
        ASSERT_TRUE(moving(b));
        Key(kShift, true);
        Frame();
        EXPECT_FALSE(moving(b));
        EXPECT_EQ(Number(Field(b, KXL_INSTANCE(input_select_shift))), 0);
        size_t left = Text(b).size();
        Frame(20);
        EXPECT_EQ(Text(b).size(), left) << "nothing more is erased";
        Key(kShift, false);
        Key(vk, false);
        Frame();
    }
}
