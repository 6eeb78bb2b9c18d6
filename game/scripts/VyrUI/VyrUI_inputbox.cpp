// Input boxes: creation and placement, text, selection and the clipboard, the properties and their getters, the
// view window and the cursor's geometry, the editing primitives, and the reset and stop of the editing state.
//
// Positions count characters from 1; a cursor position p stands before character p (length + 1 is the end). The
// selection is the inclusive pair input_select_start..input_select_end, -1 in either meaning none. The view window
// input_ind_start..input_ind_end is the stretch of the displayed text that fits the inner width, anchored at its
// start (input_ind_dir 0) or at its end (1), and recomputed only from its anchored end.
#include "VyrUI_inputbox.h"
#include <cstring>

// ---- shared steps ----

// The guard of every script that takes an input box: the id names a live input box, never another kind of widget
// (which would be put into the tab ring, given the focus or have its own text written).
static bool IsInputbox(CInstance* self, CInstance* other, const kxl::Value& b) {
    return VyrUI_InstanceOf(self, other, b, KXL_OBJECT(obj_VyrUI_inputbox));
}

// The length in characters, not bytes, which is the unit of the cursor, selection and window
// positions.
double VyrUI_IbLength(CInstance* self, CInstance* other, const kxl::Value& s) {
    return kxl::Call(self, other, KXL_BUILTIN(string_length), s).Real();
}

// Measures character i of m in the current drawing font. A lone "#" would be read by string_width
// as a line break, so it is measured in its escaped form. Callers set the font first, as the
// window scripts do.
double VyrUI_IbCharWidth(CInstance* self, CInstance* other, const kxl::Value& m, double i) {
    kxl::Value c = kxl::Call(self, other, KXL_BUILTIN(string_char_at), m, i);
    if (kxl::Eq(c, "#")) c = kxl::Value("\\#");
    return kxl::Call(self, other, KXL_BUILTIN(string_width), c).Real();
}

// Membership by counting: c is a separator when it occurs at least once in select_filter. With an
// empty select_filter no character separates words.
bool VyrUI_IbSeparator(CInstance* self, CInstance* other, const kxl::Value& c) {
    return kxl::Gt(kxl::Call(self, other, KXL_BUILTIN(string_count), c, kxl::Var(self, KXL_INSTANCE(select_filter))), 0);
}

// An empty char_filter means no restriction, so it is tested before the count, which would
// otherwise find nothing and refuse every character.
bool VyrUI_IbAccepts(CInstance* self, CInstance* other, const kxl::Value& c) {
    kxl::Value filter = kxl::Var(self, KXL_INSTANCE(char_filter));
    if (kxl::Eq(filter, "")) return true;
    return kxl::Gt(kxl::Call(self, other, KXL_BUILTIN(string_count), c, filter), 0);
}

// The characters of s that the box's filter passes, in order, and at most `limit` of them (no limit when it is
// negative). The text is walked once through a byte buffer and the kept characters are moved down in place, so a
// long text costs time in proportion to its length.
static kxl::Value FilterText(CInstance* self, CInstance* other, const kxl::Value& s, double limit) {
    // Without a filter there is nothing to walk: a negative limit returns the text as it is, and
    // any other limit is a plain cut to that many characters.
    if (kxl::Eq(kxl::Var(self, KXL_INSTANCE(char_filter)), ""))
        return limit < 0 ? s : kxl::Call(self, other, KXL_BUILTIN(string_copy), s, 1, limit);
    double bytes = kxl::Call(self, other, KXL_BUILTIN(string_byte_length), s).Real();
    // Returns before a buffer exists, so there is nothing to delete on this path.
    if (bytes <= 0 || limit == 0) return kxl::Value("");
    // The one byte beyond the text leaves room for the terminating zero written at the end, even
    // when every character is kept.
    kxl::Value buffer = kxl::Call(self, other, KXL_BUILTIN(buffer_create), bytes + 1, 0, 1);  // buffer_fixed
    kxl::Call(self, other, KXL_BUILTIN(buffer_write), buffer, 13, s);                      // buffer_text
    double read = 0, written = 0, kept = 0;
    // read and written are byte offsets while kept counts characters, since the limit is in
    // characters. With digits as the filter, "a1b2" becomes "12", and with a limit of 1 the walk
    // ends after the "1" and gives "1".
    while (read < bytes && (limit < 0 || kept < limit)) {
        auto byteAt = [&](double at) { return (int)kxl::Call(self, other, KXL_BUILTIN(buffer_peek), buffer, at, 1).Real(); };  // buffer_u8
        int lead = byteAt(read);
        // The first byte of a UTF-8 character tells how many bytes it takes: 0x41 is one byte,
        // 0xC3 starts two, 0xE2 three and 0xF0 four.
        int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        // A character cut off at the end of the text is shortened to the bytes present, so the
        // peeks below stay within the text.
        if (read + length > bytes) length = (int)(bytes - read);
        // The length bits are stripped from the first byte, then each following byte adds six
        // bits. For the bytes 0xC3 0xA9 that is 195 % 32 = 3, then 3 * 64 + 169 % 64 = 233, the
        // code of "é".
        int code = length == 4 ? lead % 8 : length == 3 ? lead % 16 : length == 2 ? lead % 32 : lead;
        for (int k = 1; k < length; k++) code = code * 64 + byteAt(read + k) % 64;
        if (VyrUI_IbAccepts(self, other, kxl::Call(self, other, KXL_BUILTIN(chr), code))) {
            // Bytes are moved only once a dropped character has opened a gap. written is never
            // ahead of read, so copying upwards cannot overwrite a byte that is still to be read.
            for (int k = 0; k < length && written != read; k++)
                kxl::Call(self, other, KXL_BUILTIN(buffer_poke), buffer, written + k, 1, byteAt(read + k));
            written += length;
            kept += 1;
        }
        read += length;
    }
    // Ends the string after the last kept byte; without it the read below would run on into
    // leftovers of the original text.
    kxl::Call(self, other, KXL_BUILTIN(buffer_poke), buffer, written, 1, 0);
    // The write moved the buffer's position past the text, so it has to go back to the start
    // before the string is read.
    kxl::Call(self, other, KXL_BUILTIN(buffer_seek), buffer, 0, 0);                   // buffer_seek_start
    kxl::Value out = kxl::Call(self, other, KXL_BUILTIN(buffer_read), buffer, 11);     // buffer_string
    // The buffer has to be deleted by hand, and only after the string has been read out of it.
    kxl::Call(self, other, KXL_BUILTIN(buffer_delete), buffer);
    return out;
}

// Both ends must differ from -1. An empty selection such as start 3, end 2 therefore counts as
// one, and yields an empty text.
bool VyrUI_IbHasSelection(CInstance* self) {
    return kxl::Ne(kxl::Var(self, KXL_INSTANCE(input_select_start)), -1) && kxl::Ne(kxl::Var(self, KXL_INSTANCE(input_select_end)), -1);
}

// A hidden box asks for no redraw. A script that has just cleared vis must call VyrUI_WidgetRedraw
// itself, as VyrUI_inputbox_set_visible does, or the container would not be asked to redraw
// without the box.
void VyrUI_IbInvalidate(CInstance* self, CInstance* other) {
    if (kxl::Truth(kxl::Var(self, KXL_INSTANCE(vis)))) VyrUI_WidgetRedraw(self, other);
}

// Makes the cursor visible and restarts its blink period, so it does not vanish right after a key
// press or an edit.
void VyrUI_IbShowCursor(CInstance* self) {
    kxl::Var(self, KXL_INSTANCE(input_cursor_show)) = 1;
    kxl::Var(self, KXL_INSTANCE(input_cursor_blink_timer)) = kxl::Var(self, KXL_INSTANCE(input_cursor_blink_timer_max));
}

// Does something only while a repeat is waiting or running: both flags are cleared and both
// countdowns go back to their full periods for the next key. Otherwise the timers are left as they
// are.
void VyrUI_IbStopRepeat(CInstance* self) {
    if (kxl::AndOperand(kxl::Var(self, KXL_INSTANCE(input_cursor_move_wait))) || kxl::AndOperand(kxl::Var(self, KXL_INSTANCE(input_cursor_move)))) {
        kxl::Var(self, KXL_INSTANCE(input_cursor_move_wait)) = 0;
        kxl::Var(self, KXL_INSTANCE(input_cursor_move)) = 0;
        kxl::Var(self, KXL_INSTANCE(input_cursor_move_wait_timer)) = kxl::Var(self, KXL_INSTANCE(input_cursor_move_wait_timer_max));
        kxl::Var(self, KXL_INSTANCE(input_cursor_move_timer)) = kxl::Var(self, KXL_INSTANCE(input_cursor_move_timer_max));
    }
}

// Stops a repeat already under way first, which reloads its countdowns, so a new direction begins
// with the full waiting time instead of the rest of the old one.
void VyrUI_IbArm(CInstance* self, double direction) {
    VyrUI_IbStopRepeat(self);
    kxl::Var(self, KXL_INSTANCE(input_cursor_move_wait)) = 1;
    kxl::Var(self, KXL_INSTANCE(input_cursor_move_dir)) = direction;
}

// The inner width: the box less its margins.
static double InnerWidth(CInstance* self) {
    // A box 100 wide with a text_spacing of 4 leaves 92 for the text. The result is not clamped,
    // so a margin wider than half the box gives a negative width.
    return (kxl::Var(self, KXL_INSTANCE(width)) - 2 * kxl::Var(self, KXL_INSTANCE(text_spacing))).Real();
}

static kxl::Value MaskText(CInstance* self, CInstance* other) {
    // Runs as the box. The result has as many characters as the real text, so positions found in
    // one hold in the other.
    return kxl::Script(self, other, kxl_Script___VyrUI_inputbox_get_mask_text);
}

// ---- the step's cursor measurement ----

// The fields a box's cursor x is measured from, the x itself last, each beside the variable that keeps what it held
// when the box last measured it.
constexpr int kCursorFields = 10;
static void CursorFields(int32_t (&fields)[kCursorFields], int32_t (&measured)[kCursorFields]) {
    // The two lists are paired by index: entry i of one must be the remembered copy of entry i of
    // the other. A new input of the cursor's x needs a line in both and a higher kCursorFields.
    const int32_t now[kCursorFields] = {KXL_INSTANCE(text),           KXL_INSTANCE(char_mask),       KXL_INSTANCE(input_cursor_pos),
                                        KXL_INSTANCE(input_ind_start), KXL_INSTANCE(input_ind_end),   KXL_INSTANCE(input_ind_dir),
                                        KXL_INSTANCE(width),           KXL_INSTANCE(text_spacing),    KXL_INSTANCE(font),
                                        KXL_INSTANCE(input_cursor_x)};
    const int32_t then[kCursorFields] = {KXL_INSTANCE(measured_text),        KXL_INSTANCE(measured_char_mask),
                                         KXL_INSTANCE(measured_cursor_pos),  KXL_INSTANCE(measured_ind_start),
                                         KXL_INSTANCE(measured_ind_end),     KXL_INSTANCE(measured_ind_dir),
                                         KXL_INSTANCE(measured_width),       KXL_INSTANCE(measured_text_spacing),
                                         KXL_INSTANCE(measured_font),        KXL_INSTANCE(measured_cursor_x)};
    std::memcpy(fields, now, sizeof now);
    std::memcpy(measured, then, sizeof then);
}

// The field holds what it held when the box measured: the same number bit for bit, or the same text. Anything
// else (undefined before the first measurement, an array) is never the same.
static bool AsMeasured(const QNValue& now, const QNValue& then) {
    uint32_t kind = now.kind & KIND_MASK;
    // A field that changed its type counts as changed, even if the two values would compare equal
    // as numbers.
    if (kind != (then.kind & KIND_MASK)) return false;
    // The bytes are compared instead of the numbers, so a not-a-number equals its own copy and
    // does not force a new measurement at each call.
    if (kind == VALUE_REAL || kind == VALUE_BOOL) return std::memcmp(&now.val, &then.val, sizeof now.val) == 0;
    if (kind != VALUE_STRING) return false;
    const char *a = QNValue_GetCString(&now), *b = QNValue_GetCString(&then);
    return a && b && std::strcmp(a, b) == 0;
}

// Blanks the remembered values, so the next VyrUI_IbCursorXInOwnFont finds no match and measures
// again. It serves changes the compared fields do not show.
void VyrUI_IbForgetCursorX(CInstance* self) {
    int32_t fields[kCursorFields], measured[kCursorFields];
    CursorFields(fields, measured);
    for (int i = 0; i < kCursorFields; i++) kxl::Var(self, measured[i]) = kxl::Value();
}

// Skips the measurement while nothing it depends on has changed. Neither this function nor the
// script it runs sets a font, so the box's own font must be current when it is called.
void VyrUI_IbCursorXInOwnFont(CInstance* self, CInstance* other) {
    int32_t fields[kCursorFields], measured[kCursorFields];
    CursorFields(fields, measured);
    bool same = true;
    // The loop ends at the first difference. input_cursor_x is among the fields, so code that
    // writes the x directly, as the reset does, also causes a new measurement.
    for (int i = 0; i < kCursorFields && same; i++) same = AsMeasured(kxl::Var(self, fields[i]), kxl::Var(self, measured[i]));
    if (same) return;
    kxl::Script(self, other, kxl_Script___VyrUI_inputbox_calculate_cursor_x);
    // Copied after the script has run, so the remembered x is the new one. Copied earlier, it
    // would hold the old x and the next call could measure again for nothing.
    for (int i = 0; i < kCursorFields; i++) kxl::Var(self, measured[i]) = kxl::Var(self, fields[i]);
}

// Puts the box into the tab list after every box of equal or lower tab order. Entries naming ended boxes are
// passed over.
static void TabInsert(CInstance* self, CInstance* other, const kxl::Value& box) {
    kxl::Value list = kxl::Global(KXL_GLOBAL(VYRUI_INPUTBOX_TAB));
    kxl::Value order = kxl::Get(self, other, box, KXL_INSTANCE(tab_order));
    // With boxes of orders 1, 2, 2 and 5 in the list, a box of order 2 stops at the 5 and goes in
    // at index 3, behind its equals. If no entry is higher, i ends at the list's size and the box
    // goes to the end.
    double i = 0, n = kxl::Call(self, other, KXL_BUILTIN(ds_list_size), list).Real();
    for (; i < n; i++) {
        kxl::Value entry = kxl::Call(self, other, KXL_BUILTIN(ds_list_find_value), list, i);
        // The existence test must come first, because the tab order is then read from the entry.
        if (VyrUI_WidgetExists(self, other, entry) && kxl::Gt(kxl::Get(self, other, entry, KXL_INSTANCE(tab_order)), order)) break;
    }
    kxl::Call(self, other, KXL_BUILTIN(ds_list_insert), list, i, box);
}

// ---- creation and placement ----

// VyrUI_inputbox_create(container, x, y, width, height)
KXL_SCRIPT(VyrUI_inputbox_create) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value b = VyrUI_WidgetCreate(self, other, KXL_OBJECT(obj_VyrUI_inputbox), kxl::Arg(argc, args, 0), "VyrUI_inputbox_create");
    // A failed creation ends here, before anything is placed, attached or put into the tab list.
    if (kxl::Lt(b, 0)) return kxl::Return(result, -1);
    frame.Line(2);
    KXL_WITH(b) {
        kxl::Var(self, KXL_INSTANCE(dx)) = kxl::Arg(argc, args, 1);
        kxl::Var(self, KXL_INSTANCE(dy)) = kxl::Arg(argc, args, 2);
        kxl::Var(self, KXL_INSTANCE(width)) =
            kxl::Call(self, other, KXL_BUILTIN(max), 2 * kxl::Var(self, KXL_INSTANCE(text_spacing)) + 1, kxl::Arg(argc, args, 3));
        kxl::Var(self, KXL_INSTANCE(height)) = kxl::Call(self, other, KXL_BUILTIN(max), 1, kxl::Arg(argc, args, 4));
    }
    frame.Line(8);
    // Size and position are set by now, so the attach step gets a box that is already laid out.
    VyrUI_WidgetAttach(self, other, b);
    frame.Line(9);
    // Done last, once the box exists and is attached; TabInsert reads the order from the box
    // itself.
    TabInsert(self, other, b);
    return kxl::Return(result, b);
}

// The guard keeps the id of another kind of widget from being destroyed through this script.
KXL_SCRIPT(VyrUI_inputbox_destroy) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value b = kxl::Arg(argc, args, 0);
    if (IsInputbox(self, other, b)) VyrUI_WidgetDestroy(self, other, b);
    return result;
}

KXL_SCRIPT(VyrUI_inputbox_set_x) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value b = kxl::Arg(argc, args, 0);
    VyrUI_WidgetSet(self, other, b, KXL_OBJECT(obj_VyrUI_inputbox), KXL_INSTANCE(dx),
                    kxl::Arg(argc, args, 1));
    return result;
}

KXL_SCRIPT(VyrUI_inputbox_set_y) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value b = kxl::Arg(argc, args, 0);
    VyrUI_WidgetSet(self, other, b, KXL_OBJECT(obj_VyrUI_inputbox), KXL_INSTANCE(dy),
                    kxl::Arg(argc, args, 1));
    return result;
}

// The width, at least 1; the cursor, the selection and the view start over.
KXL_SCRIPT(VyrUI_inputbox_set_width) {
    VyrUI_Touch();
    kxl::Value b = kxl::Arg(argc, args, 0);
    frame.Line(1);
    if (!IsInputbox(self, other, b)) return result;
    KXL_WITH(b) {
        // The new width is stored before the reset, because the reset works out the window's end
        // from the inner width. The focus is kept: the reset does not touch selected.
        kxl::Var(self, KXL_INSTANCE(width)) = kxl::Call(self, other, KXL_BUILTIN(max), 1, kxl::Arg(argc, args, 1));
        kxl::Script(self, other, kxl_Script___VyrUI_inputbox_reset);
        VyrUI_IbInvalidate(self, other);
    }
    return result;
}

// The height plays no part in the window or the cursor's x, so unlike a new width it needs no
// reset of the editing state.
KXL_SCRIPT(VyrUI_inputbox_set_height) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value b = kxl::Arg(argc, args, 0);
    if (IsInputbox(self, other, b)) VyrUI_WidgetSetSize(self, other, b, KXL_INSTANCE(height), kxl::Arg(argc, args, 1));
    return result;
}

KXL_SCRIPT(VyrUI_inputbox_set_sprite) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value b = kxl::Arg(argc, args, 0);
    VyrUI_WidgetSet(self, other, b, KXL_OBJECT(obj_VyrUI_inputbox), KXL_INSTANCE(sprite_inputbox),
                    kxl::Arg(argc, args, 1));
    return result;
}

KXL_SCRIPT(VyrUI_inputbox_set_frame) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value b = kxl::Arg(argc, args, 0);
    if (IsInputbox(self, other, b)) VyrUI_WidgetSetFrame(self, other, b, kxl::Arg(argc, args, 1), "VyrUI_inputbox_set_frame");
    return result;
}

KXL_SCRIPT(VyrUI_inputbox_set_depth) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value b = kxl::Arg(argc, args, 0);
    if (IsInputbox(self, other, b)) VyrUI_WidgetSetDepth(self, other, b, kxl::Arg(argc, args, 1), "VyrUI_inputbox_set_depth");
    return result;
}

// Showing or hiding ends the editing (selection cleared, cursor shown); a hidden box loses the focus and the capture.
KXL_SCRIPT(VyrUI_inputbox_set_visible) {
    VyrUI_Touch();
    kxl::Value b = kxl::Arg(argc, args, 0), visible = kxl::Arg(argc, args, 1);
    frame.Line(1);
    if (!IsInputbox(self, other, b)) return result;
    KXL_WITH(b) {
        // vis is stored before the calls below, which may test it through VyrUI_IbInvalidate.
        kxl::Var(self, KXL_INSTANCE(vis)) = visible;
        kxl::Script(self, other, kxl_Script___VyrUI_inputbox_stop, 1, 1);
        // Runs after the stop above, which left the cursor shown. Dropping the focus runs a second
        // stop that hides the cursor, so a hidden box that had the focus ends up with its cursor
        // off.
        if (!kxl::Truth(visible) && kxl::Truth(kxl::Var(self, KXL_INSTANCE(selected))))
            kxl::Script(self, other, kxl_Script_VyrUI_inputbox_set_selected, b, 0);
        // Called directly, not through VyrUI_IbInvalidate, since that does nothing when vis is 0
        // and the container has to be asked to redraw after hiding too.
        VyrUI_WidgetRedraw(self, other);
    }
    // Needed besides the call in VyrUI_inputbox_set_selected, which runs here only if the box had
    // the focus; a box can be hidden without having it.
    if (!kxl::Truth(visible)) VyrUI_CaptureRelease(self, other, b);
    return result;
}

// Enabling or disabling ends the editing; a disabled box loses the focus and the capture.
KXL_SCRIPT(VyrUI_inputbox_set_enabled) {
    VyrUI_Touch();
    kxl::Value b = kxl::Arg(argc, args, 0), enabled = kxl::Arg(argc, args, 1);
    frame.Line(1);
    if (!IsInputbox(self, other, b)) return result;
    KXL_WITH(b) {
        kxl::Var(self, KXL_INSTANCE(enabled)) = enabled;
        kxl::Script(self, other, kxl_Script___VyrUI_inputbox_stop, 1, 1);
        // Only a box that has the focus gives it up. Enabling a box does not give it the focus.
        if (!kxl::Truth(enabled) && kxl::Truth(kxl::Var(self, KXL_INSTANCE(selected))))
            kxl::Script(self, other, kxl_Script_VyrUI_inputbox_set_selected, b, 0);
        // vis is unchanged here, so the usual test for a hidden box can decide about the redraw,
        // unlike in VyrUI_inputbox_set_visible.
        VyrUI_IbInvalidate(self, other);
    }
    if (!kxl::Truth(enabled)) VyrUI_CaptureRelease(self, other, b);
    return result;
}

// VyrUI_inputbox_set_selected(box, selected): the keyboard focus. Focusing takes it from every other box first.
KXL_SCRIPT(VyrUI_inputbox_set_selected) {
    VyrUI_Touch();
    kxl::Value b = kxl::Arg(argc, args, 0), selected = kxl::Arg(argc, args, 1);
    frame.Line(1);
    if (!IsInputbox(self, other, b)) return result;
    KXL_WITH(b) {
        frame.Line(2);
        kxl::Script(self, other, kxl_Script_VyrUI_menu_close);
        if (kxl::Truth(selected)) {
            frame.Line(4);
            // The loop covers all input boxes, this one too if it already has the focus. That is
            // why selected is set to 1 only after it; the other way round the box would lose the
            // focus it was just given.
            KXL_WITH(KXL_OBJECT(obj_VyrUI_inputbox)) {
                if (kxl::Truth(kxl::Var(self, KXL_INSTANCE(selected)))) {
                    kxl::Var(self, KXL_INSTANCE(selected)) = 0;
                    // Called with 0 and 1: the box losing the focus hides its cursor and drops its
                    // selection.
                    kxl::Script(self, other, kxl_Script___VyrUI_inputbox_stop, 0, 1);
                    VyrUI_IbInvalidate(self, other);
                }
            }
            frame.Line(10);
            kxl::Var(self, KXL_INSTANCE(selected)) = 1;
            VyrUI_IbShowCursor(self);
            // Characters typed before the focus arrived are thrown away, so they do not turn up in
            // this box.
            kxl::SetBuiltin(self, KXL_BUILTIN_VAR(keyboard_string), kxl::Value(""));
        } else {
            frame.Line(14);
            kxl::Var(self, KXL_INSTANCE(selected)) = 0;
            kxl::Script(self, other, kxl_Script___VyrUI_inputbox_stop, 0, 1);
        }
        VyrUI_IbInvalidate(self, other);
    }
    // Runs outside the KXL_WITH block, with self back to the caller. Taking the focus away also
    // ends a mouse capture; giving it leaves the capture alone here.
    if (!kxl::Truth(selected)) VyrUI_CaptureRelease(self, other, b);
    return result;
}

// VyrUI_inputbox_set_tab_order(box, order): the box moves behind every box of equal or lower order.
KXL_SCRIPT(VyrUI_inputbox_set_tab_order) {
    VyrUI_Touch();
    kxl::Value b = kxl::Arg(argc, args, 0);
    frame.Line(1);
    if (!IsInputbox(self, other, b)) return result;
    // Stored first, because TabInsert reads the new order from the box.
    kxl::Set(self, other, b, KXL_INSTANCE(tab_order), kxl::Arg(argc, args, 1));
    kxl::Value list = kxl::Global(KXL_GLOBAL(VYRUI_INPUTBOX_TAB));
    // The old entry has to go before the new one is added, otherwise the box would stand in the
    // tab list twice.
    kxl::Call(self, other, KXL_BUILTIN(ds_list_delete), list, kxl::Call(self, other, KXL_BUILTIN(ds_list_find_index), list, b));
    TabInsert(self, other, b);
    return result;
}

// ---- text, selection and clipboard ----

// Clamps a value into lo..hi (hi wins when they cross); not-a-number counts as below the range, so no position
// taken from a script's arguments is left outside the text.
static double Clamp(double v, double lo, double hi) {
    // The first test is written as a negation so that not-a-number, which fails every comparison,
    // takes the lower branch. Clamp(9, 1, 5) gives 5, and Clamp(3, 1, 0), the range of an empty
    // text, gives 0.
    return !(v >= lo) ? (lo > hi ? hi : lo) : (v > hi ? hi : v);
}

// The clipboard receives a text only when it is not empty: copying nothing leaves the clipboard alone.
static void ToClipboard(CInstance* self, CInstance* other, const kxl::Value& t) {
    if (kxl::Eq(t, "")) return;
    kxl::Call(self, other, KXL_BUILTIN(clipboard_set_text), t);
}

// The ordered, clamped character range of two indices (s <= e).
static void CharRange(CInstance* self, CInstance* other, const kxl::Value& a, const kxl::Value& b, double* s, double* e) {
    double n = VyrUI_IbLength(self, other, kxl::Var(self, KXL_INSTANCE(text)));
    // Either order of the arguments works: for a text of 6 characters, 9 and 2 become 2..6. An
    // empty text gives 0..0, from which string_copy takes nothing.
    double x = Clamp(a.Real(), 1, n), y = Clamp(b.Real(), 1, n);
    *s = x < y ? x : y;
    *e = x < y ? y : x;
}

KXL_SCRIPT(VyrUI_inputbox_set_text) {
    VyrUI_Touch();
    kxl::Value b = kxl::Arg(argc, args, 0), t = kxl::Arg(argc, args, 1);
    frame.Line(1);
    if (!IsInputbox(self, other, b)) return result;
    KXL_WITH(b) {
        // Emptied before the reset, because the reset measures the window from the text. The new
        // text is then inserted at position 1 like typed text, which applies the length limit and
        // leaves the cursor after the last inserted character. char_filter is not consulted on
        // this path.
        kxl::Var(self, KXL_INSTANCE(text)) = kxl::Value("");
        kxl::Script(self, other, kxl_Script___VyrUI_inputbox_reset);
        if (kxl::Ne(t, "")) {
            kxl::Script(self, other, kxl_Script___VyrUI_inputbox_insert_text, 1, t);
            // The insertion moves the window and the cursor position but does not measure the
            // cursor, so its x is worked out right afterwards, while the box's font is still the
            // current one.
            kxl::Script(self, other, kxl_Script___VyrUI_inputbox_calculate_cursor_x);
        } else {
            // With no insertion there is no redraw request from that side, so the emptied box asks
            // for its own.
            VyrUI_IbInvalidate(self, other);
        }
    }
    return result;
}

KXL_SCRIPT(VyrUI_inputbox_insert_text) {
    VyrUI_Touch();
    kxl::Value b = kxl::Arg(argc, args, 0), t = kxl::Arg(argc, args, 2);
    frame.Line(1);
    if (!IsInputbox(self, other, b)) return result;
    KXL_WITH(b) {
        double n = VyrUI_IbLength(self, other, kxl::Var(self, KXL_INSTANCE(text)));
        // A text of 5 characters accepts positions 1 to 6, where 6 appends. Larger or smaller
        // values are pulled to the nearest of these.
        double p = Clamp(kxl::Arg(argc, args, 1).Real(), 1, n + 1);
        if (kxl::Ne(t, "")) {
            // The selection is dropped before the text changes, since its character numbers would
            // point at other characters afterwards. An empty string gets here neither, so the
            // selection survives inserting nothing.
            kxl::Script(self, other, kxl_Script___VyrUI_inputbox_stop, 1, 1);
            kxl::Script(self, other, kxl_Script___VyrUI_inputbox_insert_text, p, t);
            kxl::Script(self, other, kxl_Script___VyrUI_inputbox_calculate_cursor_x);
        }
    }
    return result;
}

// An empty text has nothing to erase: the box is left as it is.
KXL_SCRIPT(VyrUI_inputbox_erase_text) {
    VyrUI_Touch();
    kxl::Value b = kxl::Arg(argc, args, 0);
    frame.Line(1);
    if (!IsInputbox(self, other, b)) return result;
    KXL_WITH(b) {
        if (kxl::Ne(kxl::Var(self, KXL_INSTANCE(text)), "")) {
            double s, e;
            // The range is settled from the text as it still is, before the erasure shortens it.
            // The test for an empty text above keeps the range at 1 or more.
            CharRange(self, other, kxl::Arg(argc, args, 1), kxl::Arg(argc, args, 2), &s, &e);
            kxl::Script(self, other, kxl_Script___VyrUI_inputbox_stop, 1, 1);
            kxl::Script(self, other, kxl_Script___VyrUI_inputbox_erase_text, s, e);
            kxl::Script(self, other, kxl_Script___VyrUI_inputbox_calculate_cursor_x);
        }
    }
    return result;
}

KXL_SCRIPT(VyrUI_inputbox_erase_selected_text) {
    VyrUI_Touch();
    kxl::Value b = kxl::Arg(argc, args, 0);
    frame.Line(1);
    if (!IsInputbox(self, other, b)) return result;
    KXL_WITH(b) {
        // Without a selection both ends are -1, which must not be passed on as character
        // positions.
        if (VyrUI_IbHasSelection(self)) {
            kxl::Script(self, other, kxl_Script___VyrUI_inputbox_erase_selected);
            kxl::Script(self, other, kxl_Script___VyrUI_inputbox_calculate_cursor_x);
        }
    }
    return result;
}

KXL_SCRIPT(VyrUI_inputbox_erase_all) {
    VyrUI_Touch();
    kxl::Value b = kxl::Arg(argc, args, 0);
    frame.Line(1);
    if (!IsInputbox(self, other, b)) return result;
    KXL_WITH(b) {
        // A box that is already empty keeps its cursor and timers; nothing is reset or redrawn.
        if (kxl::Ne(kxl::Var(self, KXL_INSTANCE(text)), "")) {
            kxl::Var(self, KXL_INSTANCE(text)) = kxl::Value("");
            kxl::Script(self, other, kxl_Script___VyrUI_inputbox_reset);
            VyrUI_IbInvalidate(self, other);
        }
    }
    return result;
}

KXL_SCRIPT(VyrUI_inputbox_cut_text) {
    VyrUI_Touch();
    kxl::Value b = kxl::Arg(argc, args, 0);
    frame.Line(1);
    if (!IsInputbox(self, other, b)) return result;
    KXL_WITH(b) {
        kxl::Ref text = kxl::Var(self, KXL_INSTANCE(text));
        if (kxl::Ne(text, "")) {
            double s, e;
            CharRange(self, other, kxl::Arg(argc, args, 1), kxl::Arg(argc, args, 2), &s, &e);
            // The copy has to be made before the erasure: text is a reference to the field, and
            // the same numbers would name other characters afterwards.
            ToClipboard(self, other, kxl::Call(self, other, KXL_BUILTIN(string_copy), text, s, e - s + 1));
            kxl::Script(self, other, kxl_Script___VyrUI_inputbox_erase_text, s, e);
            kxl::Script(self, other, kxl_Script___VyrUI_inputbox_calculate_cursor_x);
        }
    }
    return result;
}

// The selected characters (none for an empty selection).
static kxl::Value SelectedText(CInstance* self, CInstance* other) {
    // The end is inclusive, hence the + 1: the selection 2..4 copies 3 characters. An empty
    // selection such as 3..2 comes to a length of 0.
    kxl::Ref s = kxl::Var(self, KXL_INSTANCE(input_select_start)), e = kxl::Var(self, KXL_INSTANCE(input_select_end));
    return kxl::Call(self, other, KXL_BUILTIN(string_copy), kxl::Var(self, KXL_INSTANCE(text)), s, e - s + 1);
}

KXL_SCRIPT(VyrUI_inputbox_cut_selected_text) {
    VyrUI_Touch();
    kxl::Value b = kxl::Arg(argc, args, 0);
    frame.Line(1);
    if (!IsInputbox(self, other, b)) return result;
    KXL_WITH(b) {
        if (VyrUI_IbHasSelection(self)) {
            // As in the range variant, the clipboard is filled first, because the erasure clears
            // the selection this text is read from.
            ToClipboard(self, other, SelectedText(self, other));
            kxl::Script(self, other, kxl_Script___VyrUI_inputbox_erase_selected);
            kxl::Script(self, other, kxl_Script___VyrUI_inputbox_calculate_cursor_x);
        }
    }
    return result;
}

// Reads only: the text, selection and cursor stay as they are, so nothing is redrawn or measured.
// An empty text gives an empty copy, which ToClipboard ignores.
KXL_SCRIPT(VyrUI_inputbox_copy_text) {
    kxl::Value b = kxl::Arg(argc, args, 0);
    frame.Line(1);
    if (!IsInputbox(self, other, b)) return result;
    KXL_WITH(b) {
        double s, e;
        CharRange(self, other, kxl::Arg(argc, args, 1), kxl::Arg(argc, args, 2), &s, &e);
        ToClipboard(self, other, kxl::Call(self, other, KXL_BUILTIN(string_copy), kxl::Var(self, KXL_INSTANCE(text)), s, e - s + 1));
    }
    return result;
}

KXL_SCRIPT(VyrUI_inputbox_copy_selected_text) {
    kxl::Value b = kxl::Arg(argc, args, 0);
    frame.Line(1);
    if (!IsInputbox(self, other, b)) return result;
    KXL_WITH(b) {
        if (VyrUI_IbHasSelection(self)) ToClipboard(self, other, SelectedText(self, other));
    }
    return result;
}

KXL_SCRIPT(VyrUI_inputbox_paste_text) {
    VyrUI_Touch();
    kxl::Value b = kxl::Arg(argc, args, 0);
    frame.Line(1);
    if (!IsInputbox(self, other, b)) return result;
    KXL_WITH(b) {
        if (kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(clipboard_has_text)))) {
            double n = VyrUI_IbLength(self, other, kxl::Var(self, KXL_INSTANCE(text)));
            double p = Clamp(kxl::Arg(argc, args, 1).Real(), 1, n + 1);
            // The selection and any running gesture end before the text changes, also when the
            // filter or the length limit then lets nothing in.
            kxl::Script(self, other, kxl_Script___VyrUI_inputbox_stop, 1, 1);
            kxl::Script(self, other, kxl_Script___VyrUI_inputbox_paste_text, p);
            kxl::Script(self, other, kxl_Script___VyrUI_inputbox_calculate_cursor_x);
        }
    }
    return result;
}

// After a selection is made the view shows its end when the text is wider than the box, else the start.
static void ShowSelection(CInstance* self, CInstance* other) {
    // The widths compared below are measured in the current font, so it has to be the box's own.
    kxl::Call(self, other, KXL_BUILTIN(draw_set_font), kxl::Var(self, KXL_INSTANCE(font)));
    // Both callers have just run the reset, so input_ind_end is the last position of a window
    // starting at 1. The view leaves the start only if the selection ends beyond that.
    kxl::Ref end = kxl::Var(self, KXL_INSTANCE(input_select_end));
    if (kxl::Gt(end, kxl::Var(self, KXL_INSTANCE(input_ind_end))) &&
        kxl::Gt(kxl::Call(self, other, KXL_BUILTIN(string_width), kxl::Var(self, KXL_INSTANCE(text))), InnerWidth(self))) {
        // The end and the direction are set before the script that derives the start from them.
        kxl::Var(self, KXL_INSTANCE(input_ind_end)) = end;
        kxl::Var(self, KXL_INSTANCE(input_ind_dir)) = 1;
        kxl::Script(self, other, kxl_Script___VyrUI_inputbox_calculate_ind_start);
    } else {
        kxl::Var(self, KXL_INSTANCE(input_ind_start)) = 1;
        kxl::Var(self, KXL_INSTANCE(input_ind_dir)) = 0;
        kxl::Script(self, other, kxl_Script___VyrUI_inputbox_calculate_ind_end);
    }
    // Measured last, because the cursor's x depends on the window and its anchor settled above.
    kxl::Script(self, other, kxl_Script___VyrUI_inputbox_calculate_cursor_x);
    VyrUI_IbInvalidate(self, other);
}

// VyrUI_inputbox_select(box, p, q): the characters between two cursor positions, the cursor after them.
KXL_SCRIPT(VyrUI_inputbox_select) {
    VyrUI_Touch();
    kxl::Value b = kxl::Arg(argc, args, 0);
    frame.Line(1);
    if (!IsInputbox(self, other, b)) return result;
    KXL_WITH(b) {
        // Must come before the assignments below, since the reset clears the selection and puts
        // the cursor at 1.
        kxl::Script(self, other, kxl_Script___VyrUI_inputbox_reset);
        double n = VyrUI_IbLength(self, other, kxl::Var(self, KXL_INSTANCE(text)));
        double x = Clamp(kxl::Arg(argc, args, 1).Real(), 1, n + 1), y = Clamp(kxl::Arg(argc, args, 2).Real(), 1, n + 1);
        double s = x < y ? x : y, e = x < y ? y : x;
        kxl::Var(self, KXL_INSTANCE(input_select_start)) = s;
        // Cursor positions become an inclusive character range: 2 and 5, in either order, select
        // characters 2..4 with the cursor at 5. Two equal positions, say 3 and 3, give the empty
        // selection 3..2.
        kxl::Var(self, KXL_INSTANCE(input_select_end)) = e - 1;
        // Direction 1 marks the end as the moving side, matching the cursor behind it;
        // __VyrUI_inputbox_calculate_select extends from there.
        kxl::Var(self, KXL_INSTANCE(input_select_dir)) = 1;
        kxl::Var(self, KXL_INSTANCE(input_cursor_pos)) = e;
        ShowSelection(self, other);
    }
    return result;
}

KXL_SCRIPT(VyrUI_inputbox_select_all) {
    VyrUI_Touch();
    kxl::Value b = kxl::Arg(argc, args, 0);
    frame.Line(1);
    if (!IsInputbox(self, other, b)) return result;
    KXL_WITH(b) {
        kxl::Script(self, other, kxl_Script___VyrUI_inputbox_reset);
        double n = VyrUI_IbLength(self, other, kxl::Var(self, KXL_INSTANCE(text)));
        kxl::Var(self, KXL_INSTANCE(input_select_start)) = 1;
        // For an empty text this is the empty selection 1..0 with the cursor at 1.
        kxl::Var(self, KXL_INSTANCE(input_select_end)) = n;
        kxl::Var(self, KXL_INSTANCE(input_select_dir)) = 1;
        kxl::Var(self, KXL_INSTANCE(input_cursor_pos)) = n + 1;
        ShowSelection(self, other);
    }
    return result;
}

KXL_SCRIPT(VyrUI_inputbox_deselect) {
    VyrUI_Touch();
    kxl::Value b = kxl::Arg(argc, args, 0);
    frame.Line(1);
    if (!IsInputbox(self, other, b)) return result;
    KXL_WITH(b) {
        // Clears the selection, the gesture flags and the key repeat much as __VyrUI_inputbox_stop
        // does, but leaves the cursor's visibility and blink timer alone, so a blinking cursor
        // goes on undisturbed.
        kxl::Var(self, KXL_INSTANCE(input_select_start)) = -1;
        kxl::Var(self, KXL_INSTANCE(input_select_end)) = -1;
        kxl::Var(self, KXL_INSTANCE(input_select_shift)) = 0;
        kxl::Var(self, KXL_INSTANCE(input_select_ctrl)) = 0;
        kxl::Var(self, KXL_INSTANCE(input_select_ctrl_shift)) = 0;
        kxl::Var(self, KXL_INSTANCE(input_select_mouse)) = 0;
        kxl::Var(self, KXL_INSTANCE(input_cursor_move_wait_timer)) = kxl::Var(self, KXL_INSTANCE(input_cursor_move_wait_timer_max));
        kxl::Var(self, KXL_INSTANCE(input_cursor_move_timer)) = kxl::Var(self, KXL_INSTANCE(input_cursor_move_timer_max));
        kxl::Var(self, KXL_INSTANCE(input_cursor_move_wait)) = 0;
        kxl::Var(self, KXL_INSTANCE(input_cursor_move)) = 0;
        VyrUI_IbInvalidate(self, other);
    }
    return result;
}

KXL_SCRIPT(VyrUI_inputbox_set_cursor_position) {
    VyrUI_Touch();
    kxl::Value b = kxl::Arg(argc, args, 0);
    frame.Line(1);
    if (!IsInputbox(self, other, b)) return result;
    KXL_WITH(b) {
        kxl::Ref pos = kxl::Var(self, KXL_INSTANCE(input_cursor_pos));
        // A copy of the value is needed, because pos refers to the field and changes with the
        // assignment below.
        kxl::Value old = pos;
        double n = VyrUI_IbLength(self, other, kxl::Var(self, KXL_INSTANCE(text)));
        pos = kxl::Value(Clamp(kxl::Arg(argc, args, 1).Real(), 1, n + 1));
        // Setting the position the cursor already has costs no measurement and no redraw.
        if (kxl::Ne(pos, old)) {
            kxl::Script(self, other, kxl_Script___VyrUI_inputbox_calculate_cursor_x);
            VyrUI_IbInvalidate(self, other);
        }
    }
    return result;
}

// ---- properties ----

// A setter that stores a value unchanged and then, when `redraw`, asks for the container's rendering.
static QNValue* Store(CInstance* self, CInstance* other, QNValue* result, int argc, QNValue** args, int32_t slot, bool redraw) {
    kxl::Value b = kxl::Arg(argc, args, 0);
    if (!IsInputbox(self, other, b)) return result;
    KXL_WITH(b) {
        kxl::Var(self, slot) = kxl::Arg(argc, args, 1);
        // The redraw is asked for after the value is stored. Callers pass false for values that do
        // not change the box's picture by themselves.
        if (redraw) VyrUI_IbInvalidate(self, other);
    }
    return result;
}

// A setter of a value kept at or above a floor.
static QNValue* StoreAtLeast(CInstance* self, CInstance* other, QNValue* result, int argc, QNValue** args, int32_t slot, double floor,
                             bool redraw) {
    kxl::Value b = kxl::Arg(argc, args, 0);
    if (!IsInputbox(self, other, b)) return result;
    KXL_WITH(b) {
        // Used for view margins with a floor of 0 and for cursor sizes with a floor of 1: a cursor
        // width of 0 is stored as 1.
        kxl::Var(self, slot) = kxl::Call(self, other, KXL_BUILTIN(max), floor, kxl::Arg(argc, args, 1));
        if (redraw) VyrUI_IbInvalidate(self, other);
    }
    return result;
}

// A timer period (at least 1 step); the running countdown is lowered to it, never raised.
static QNValue* StorePeriod(CInstance* self, CInstance* other, QNValue* result, int argc, QNValue** args, int32_t maxSlot, int32_t timerSlot) {
    kxl::Value b = kxl::Arg(argc, args, 0);
    if (!IsInputbox(self, other, b)) return result;
    KXL_WITH(b) {
        kxl::Var(self, maxSlot) = kxl::Call(self, other, KXL_BUILTIN(max), 1, kxl::Arg(argc, args, 1));
        // With 25 steps left, lowering the period to 10 cuts the countdown to 10, so the change is
        // felt at once. With 5 steps left it stays at 5, and a longer period takes effect at the
        // next reload.
        kxl::Var(self, timerSlot) = kxl::Call(self, other, KXL_BUILTIN(min), kxl::Var(self, timerSlot), kxl::Var(self, maxSlot));
    }
    return result;
}

KXL_SCRIPT(VyrUI_inputbox_set_text_spacing) {
    VyrUI_Touch();
    kxl::Value b = kxl::Arg(argc, args, 0);
    frame.Line(1);
    if (!IsInputbox(self, other, b)) return result;
    KXL_WITH(b) {
        // The margin narrows the inner width on both sides, so the window has to be worked out
        // again by the reset, which needs the new value already stored.
        kxl::Var(self, KXL_INSTANCE(text_spacing)) = kxl::Arg(argc, args, 1);
        kxl::Script(self, other, kxl_Script___VyrUI_inputbox_reset);
        VyrUI_IbInvalidate(self, other);
    }
    return result;
}

// The filter: characters of the text it does not hold are removed. An empty filter passes everything and removes
// nothing.
KXL_SCRIPT(VyrUI_inputbox_set_filter) {
    VyrUI_Touch();
    kxl::Value b = kxl::Arg(argc, args, 0);
    frame.Line(1);
    if (!IsInputbox(self, other, b)) return result;
    KXL_WITH(b) {
        kxl::Ref filter = kxl::Var(self, KXL_INSTANCE(char_filter)), text = kxl::Var(self, KXL_INSTANCE(text));
        // Stored first, since FilterText reads the filter from the box and not from an argument. A
        // limit of -1 keeps as many characters as pass.
        filter = kxl::Arg(argc, args, 1);
        kxl::Value before = text;
        if (kxl::Ne(filter, "")) text = FilterText(self, other, text, -1);
        // Comparing with the copy taken before filtering keeps the cursor and the selection when
        // no character was removed. If some were, the old positions may lie outside the text, so
        // the state starts over.
        if (kxl::Ne(text, before)) {
            kxl::Script(self, other, kxl_Script___VyrUI_inputbox_reset);
            VyrUI_IbInvalidate(self, other);
        }
    }
    return result;
}

KXL_SCRIPT(VyrUI_inputbox_set_select_filter) {
    VyrUI_Touch();
    frame.Line(1);
    // The separators steer the word moves through VyrUI_IbSeparator and do not alter the shown
    // text, so no redraw is asked for.
    return Store(self, other, result, argc, args, KXL_INSTANCE(select_filter), false);
}

// The mask: its first character, or none.
KXL_SCRIPT(VyrUI_inputbox_set_mask) {
    VyrUI_Touch();
    kxl::Value b = kxl::Arg(argc, args, 0), mask = kxl::Arg(argc, args, 1);
    frame.Line(1);
    if (!IsInputbox(self, other, b)) return result;
    KXL_WITH(b) {
        kxl::Ref m = kxl::Var(self, KXL_INSTANCE(char_mask));
        kxl::Value old = m;
        // A mask of "*x" is stored as "*". The explicit empty case switches the mask off.
        m = kxl::Eq(mask, "") ? kxl::Value("") : kxl::Call(self, other, KXL_BUILTIN(string_char_at), mask, 1);
        // Another mask character has another width, so the window and the cursor's x no longer fit
        // and the view starts over. Setting the same mask again leaves the editing state alone.
        if (kxl::Ne(m, old)) {
            kxl::Script(self, other, kxl_Script___VyrUI_inputbox_reset);
            VyrUI_IbInvalidate(self, other);
        }
    }
    return result;
}

// The length limit; a longer text is cut to it.
KXL_SCRIPT(VyrUI_inputbox_set_max_length) {
    VyrUI_Touch();
    kxl::Value b = kxl::Arg(argc, args, 0);
    frame.Line(1);
    if (!IsInputbox(self, other, b)) return result;
    KXL_WITH(b) {
        kxl::Ref max = kxl::Var(self, KXL_INSTANCE(max_length));
        max = kxl::Arg(argc, args, 1);
        double n = VyrUI_IbLength(self, other, kxl::Var(self, KXL_INSTANCE(text)));
        // With a limit of 5 and a text of 8 characters, positions 6..8 are erased and the cursor
        // goes to 6. A negative limit means no limit and erases nothing.
        if (kxl::Ge(max, 0) && kxl::Gt(n, max)) kxl::Script(self, other, kxl_Script___VyrUI_inputbox_erase_text, max + 1, n);
    }
    return result;
}

KXL_SCRIPT(VyrUI_inputbox_set_font) {
    VyrUI_Touch();
    kxl::Value b = kxl::Arg(argc, args, 0), font = kxl::Arg(argc, args, 1);
    frame.Line(1);
    if (!IsInputbox(self, other, b)) return result;
    KXL_WITH(b) {
        // The font changes every character width and so the window, hence the reset, which must
        // follow the assignment because it measures in the stored font.
        if (kxl::Ne(kxl::Var(self, KXL_INSTANCE(font)), font)) {
            kxl::Var(self, KXL_INSTANCE(font)) = font;
            kxl::Script(self, other, kxl_Script___VyrUI_inputbox_reset);
            VyrUI_IbInvalidate(self, other);
        }
    }
    return result;
}

// VyrUI_inputbox_set_font_color(box, enabled, disabled, selected)
KXL_SCRIPT(VyrUI_inputbox_set_font_color) {
    VyrUI_Touch();
    kxl::Value b = kxl::Arg(argc, args, 0);
    frame.Line(1);
    if (!IsInputbox(self, other, b)) return result;
    KXL_WITH(b) {
        kxl::Var(self, KXL_INSTANCE(font_color_enabled)) = kxl::Arg(argc, args, 1);
        kxl::Var(self, KXL_INSTANCE(font_color_disabled)) = kxl::Arg(argc, args, 2);
        kxl::Var(self, KXL_INSTANCE(font_color_selected)) = kxl::Arg(argc, args, 3);
        VyrUI_IbInvalidate(self, other);
    }
    return result;
}

KXL_SCRIPT(VyrUI_inputbox_set_selection_color) {
    VyrUI_Touch();
    frame.Line(1);
    return Store(self, other, result, argc, args, KXL_INSTANCE(color_select), true);
}

KXL_SCRIPT(VyrUI_inputbox_set_max_dbclick_time) {
    VyrUI_Touch();
    frame.Line(1);
    return Store(self, other, result, argc, args, KXL_INSTANCE(db_time_max), false);
}

// The context menu; a menu that does not exist is refused (-1 names the caller, so it detaches).
KXL_SCRIPT(VyrUI_inputbox_attach_menu) {
    VyrUI_Touch();
    kxl::Value b = kxl::Arg(argc, args, 0), menu = kxl::Arg(argc, args, 1);
    frame.Line(1);
    if (!IsInputbox(self, other, b)) return result;
    if (!kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(instance_exists), menu))) return result;
    // Stored through the id, with self still the caller. That matters for the existence test
    // above, where a special id such as -1 is read from the caller's side.
    kxl::Set(self, other, b, KXL_INSTANCE(menu), menu);
    return result;
}

KXL_SCRIPT(VyrUI_inputbox_set_erase_view) {
    VyrUI_Touch();
    frame.Line(1);
    return StoreAtLeast(self, other, result, argc, args, KXL_INSTANCE(input_erase_view), 0, false);
}
KXL_SCRIPT(VyrUI_inputbox_set_write_view) {
    VyrUI_Touch();
    frame.Line(1);
    // This margin is read by __VyrUI_inputbox_insert_text: the window scrolls once the cursor is
    // past the window's end less this many characters.
    return StoreAtLeast(self, other, result, argc, args, KXL_INSTANCE(input_write_view), 0, false);
}
KXL_SCRIPT(VyrUI_inputbox_set_scroll_view) {
    VyrUI_Touch();
    frame.Line(1);
    // The margin, in characters, that a word move keeps between the cursor and the edge it moves
    // towards, as far as the text reaches.
    return StoreAtLeast(self, other, result, argc, args, KXL_INSTANCE(input_scroll_view), 0, false);
}
KXL_SCRIPT(VyrUI_inputbox_set_cursor_width) {
    VyrUI_Touch();
    frame.Line(1);
    // The floor of 1 keeps a cursor from being given no width; the change is visible, so a redraw
    // is asked for.
    return StoreAtLeast(self, other, result, argc, args, KXL_INSTANCE(input_cursor_width), 1, true);
}
KXL_SCRIPT(VyrUI_inputbox_set_cursor_height) {
    VyrUI_Touch();
    frame.Line(1);
    return StoreAtLeast(self, other, result, argc, args, KXL_INSTANCE(input_cursor_height), 1, true);
}
KXL_SCRIPT(VyrUI_inputbox_set_cursor_color) {
    VyrUI_Touch();
    frame.Line(1);
    return Store(self, other, result, argc, args, KXL_INSTANCE(input_cursor_color), true);
}
KXL_SCRIPT(VyrUI_inputbox_set_cursor_blink_speed) {
    VyrUI_Touch();
    frame.Line(1);
    // The argument is a period in steps, so a smaller number blinks faster.
    return StorePeriod(self, other, result, argc, args, KXL_INSTANCE(input_cursor_blink_timer_max), KXL_INSTANCE(input_cursor_blink_timer));
}
KXL_SCRIPT(VyrUI_inputbox_set_cursor_wait_speed) {
    VyrUI_Touch();
    frame.Line(1);
    return StorePeriod(self, other, result, argc, args, KXL_INSTANCE(input_cursor_move_wait_timer_max),
                       KXL_INSTANCE(input_cursor_move_wait_timer));
}
KXL_SCRIPT(VyrUI_inputbox_set_cursor_move_speed) {
    VyrUI_Touch();
    frame.Line(1);
    return StorePeriod(self, other, result, argc, args, KXL_INSTANCE(input_cursor_move_timer_max), KXL_INSTANCE(input_cursor_move_timer));
}

// The getters: one field of the box as stored, 0 when it does not exist.
KXL_SCRIPT(VyrUI_inputbox_get_x) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_inputbox),
                              KXL_INSTANCE(dx));
}
KXL_SCRIPT(VyrUI_inputbox_get_y) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_inputbox),
                              KXL_INSTANCE(dy));
}
KXL_SCRIPT(VyrUI_inputbox_get_width) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_inputbox),
                              KXL_INSTANCE(width));
}
KXL_SCRIPT(VyrUI_inputbox_get_height) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_inputbox),
                              KXL_INSTANCE(height));
}
KXL_SCRIPT(VyrUI_inputbox_get_sprite) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_inputbox),
                              KXL_INSTANCE(sprite_inputbox));
}
KXL_SCRIPT(VyrUI_inputbox_get_text) {
    // The real text, also when a mask is set; the mask takes effect only in
    // __VyrUI_inputbox_get_mask_text.
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_inputbox),
                              KXL_INSTANCE(text));
}
KXL_SCRIPT(VyrUI_inputbox_get_text_spacing) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_inputbox),
                              KXL_INSTANCE(text_spacing));
}
KXL_SCRIPT(VyrUI_inputbox_get_filter) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_inputbox),
                              KXL_INSTANCE(char_filter));
}
KXL_SCRIPT(VyrUI_inputbox_get_mask) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_inputbox),
                              KXL_INSTANCE(char_mask));
}
KXL_SCRIPT(VyrUI_inputbox_get_select_filter) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_inputbox),
                              KXL_INSTANCE(select_filter));
}
KXL_SCRIPT(VyrUI_inputbox_get_max_length) {
    // A negative result means that the length is not limited.
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_inputbox),
                              KXL_INSTANCE(max_length));
}
KXL_SCRIPT(VyrUI_inputbox_get_font) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_inputbox),
                              KXL_INSTANCE(font));
}
KXL_SCRIPT(VyrUI_inputbox_get_font_color_enabled) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_inputbox),
                              KXL_INSTANCE(font_color_enabled));
}
KXL_SCRIPT(VyrUI_inputbox_get_font_color_disabled) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_inputbox),
                              KXL_INSTANCE(font_color_disabled));
}
KXL_SCRIPT(VyrUI_inputbox_get_font_color_selected) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_inputbox),
                              KXL_INSTANCE(font_color_selected));
}
KXL_SCRIPT(VyrUI_inputbox_get_selection_color) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_inputbox),
                              KXL_INSTANCE(color_select));
}
KXL_SCRIPT(VyrUI_inputbox_get_max_dbclick_time) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_inputbox),
                              KXL_INSTANCE(db_time_max));
}
KXL_SCRIPT(VyrUI_inputbox_get_selection_start) {
    // -1 when nothing is selected; otherwise the number of the first selected character.
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_inputbox),
                              KXL_INSTANCE(input_select_start));
}
KXL_SCRIPT(VyrUI_inputbox_get_selection_end) {
    // The last selected character, included in the selection. For an empty selection it is one
    // less than the start.
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_inputbox),
                              KXL_INSTANCE(input_select_end));
}
KXL_SCRIPT(VyrUI_inputbox_get_menu) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_inputbox),
                              KXL_INSTANCE(menu));
}
KXL_SCRIPT(VyrUI_inputbox_get_erase_view) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_inputbox),
                              KXL_INSTANCE(input_erase_view));
}
KXL_SCRIPT(VyrUI_inputbox_get_write_view) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_inputbox),
                              KXL_INSTANCE(input_write_view));
}
KXL_SCRIPT(VyrUI_inputbox_get_scroll_view) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_inputbox),
                              KXL_INSTANCE(input_scroll_view));
}
KXL_SCRIPT(VyrUI_inputbox_get_cursor_position) {
    // Between 1 and the length + 1 as set by VyrUI_inputbox_set_cursor_position; the largest value
    // stands behind the last character.
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_inputbox),
                              KXL_INSTANCE(input_cursor_pos));
}
KXL_SCRIPT(VyrUI_inputbox_get_cursor_width) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_inputbox),
                              KXL_INSTANCE(input_cursor_width));
}
KXL_SCRIPT(VyrUI_inputbox_get_cursor_height) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_inputbox),
                              KXL_INSTANCE(input_cursor_height));
}
KXL_SCRIPT(VyrUI_inputbox_get_cursor_color) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_inputbox),
                              KXL_INSTANCE(input_cursor_color));
}
KXL_SCRIPT(VyrUI_inputbox_get_cursor_blink_speed) {
    // Gives back the period as stored, at least 1 once the setter has been used, and not the
    // countdown running at the moment.
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_inputbox),
                              KXL_INSTANCE(input_cursor_blink_timer_max));
}
KXL_SCRIPT(VyrUI_inputbox_get_cursor_wait_speed) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_inputbox),
                              KXL_INSTANCE(input_cursor_move_wait_timer_max));
}
KXL_SCRIPT(VyrUI_inputbox_get_cursor_move_speed) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_inputbox),
                              KXL_INSTANCE(input_cursor_move_timer_max));
}
KXL_SCRIPT(VyrUI_inputbox_get_frame) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_inputbox),
                              KXL_INSTANCE(frame));
}
KXL_SCRIPT(VyrUI_inputbox_get_depth) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_inputbox),
                              KXL_INSTANCE(zorder));
}
KXL_SCRIPT(VyrUI_inputbox_get_tab_order) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_inputbox),
                              KXL_INSTANCE(tab_order));
}
KXL_SCRIPT(VyrUI_inputbox_is_selected) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_inputbox),
                              KXL_INSTANCE(selected));
}
KXL_SCRIPT(VyrUI_inputbox_is_enabled) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_inputbox),
                              KXL_INSTANCE(enabled));
}
KXL_SCRIPT(VyrUI_inputbox_is_visible) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_inputbox),
                              KXL_INSTANCE(vis));
}

// VyrUI_inputbox_get_text_part(box, from, to): characters from..to of the real text, both included.
KXL_SCRIPT(VyrUI_inputbox_get_text_part) {
    kxl::Value b = kxl::Arg(argc, args, 0);
    frame.Line(1);
    if (!IsInputbox(self, other, b)) return kxl::Return(result, 0);
    kxl::Value part;
    KXL_WITH(b) {
        double s, e;
        // The range is clamped to the text, so asking for 4..20 of a text of 6 characters returns
        // 4..6.
        CharRange(self, other, kxl::Arg(argc, args, 1), kxl::Arg(argc, args, 2), &s, &e);
        part = kxl::Call(self, other, KXL_BUILTIN(string_copy), kxl::Var(self, KXL_INSTANCE(text)), s, e - s + 1);
    }
    return kxl::Return(result, part);
}

KXL_SCRIPT(VyrUI_inputbox_get_selected_text) {
    kxl::Value b = kxl::Arg(argc, args, 0);
    frame.Line(1);
    if (!IsInputbox(self, other, b)) return kxl::Return(result, 0);
    // Starts as an empty string, so a live box without a selection returns "" while an id that is
    // not a box returns 0.
    kxl::Value part("");
    KXL_WITH(b) {
        if (VyrUI_IbHasSelection(self)) part = SelectedText(self, other);
    }
    return kxl::Return(result, part);
}

// ---- view window and cursor geometry (run as the box) ----

// The text as shown: the text, or its mask character once per character.
KXL_SCRIPT(__VyrUI_inputbox_get_mask_text) {
    frame.Line(1);
    kxl::Ref text = kxl::Var(self, KXL_INSTANCE(text)), mask = kxl::Var(self, KXL_INSTANCE(char_mask));
    // Without a mask the real text is returned as it is.
    if (kxl::Eq(mask, "")) return kxl::Return(result, text);
    kxl::Value m = kxl::Call(self, other, KXL_BUILTIN(string_copy), mask, 1, 1);
    // The mask "*" turns "abc" into "***". The equal length lets the window, cursor and mouse
    // scripts use the same positions in both texts.
    kxl::Value shown = kxl::Call(self, other, KXL_BUILTIN(string_repeat), m, std::trunc(VyrUI_IbLength(self, other, text)));
    return kxl::Return(result, shown);
}

// The window's end from its start: the last character that fits, or the first that reaches the inner width.
KXL_SCRIPT(__VyrUI_inputbox_calculate_ind_end) {
    frame.Line(1);
    // Sets the box's font for the measurements and leaves it current afterwards; scripts run next,
    // such as the cursor measurement, rely on that.
    kxl::Call(self, other, KXL_BUILTIN(draw_set_font), kxl::Var(self, KXL_INSTANCE(font)));
    kxl::Ref end = kxl::Var(self, KXL_INSTANCE(input_ind_end));
    kxl::Value old = end;
    // e starts at 1, which is what an empty text is given as its window's end, because the loop
    // below then does not run.
    double W = InnerWidth(self), w = 0, e = 1;
    kxl::Value m = MaskText(self, other);
    double n = VyrUI_IbLength(self, other, kxl::Var(self, KXL_INSTANCE(text)));
    for (double i = kxl::Var(self, KXL_INSTANCE(input_ind_start)).Real(); i < n + 1; i++) {
        double cw = VyrUI_IbCharWidth(self, other, m, i);
        e = i;
        // The character that reaches the edge still belongs to the window. With 20-pixel
        // characters and an inner width of 50, start 1 adds up 20 and 40, and the third character
        // makes 60, so the end is 3. A text of two characters ends at 2.
        if (kxl::Ge(w + cw, W)) break;
        w += cw;
    }
    end = kxl::Value(e);
    if (kxl::Ne(end, old)) VyrUI_IbInvalidate(self, other);
    return result;
}

// The window's start from its end, the mirror image. A window never ends past the text: an end that an insertion
// or an erase moved beyond the last character is brought back to it first, so a click right of the text places the
// cursor just after its end.
KXL_SCRIPT(__VyrUI_inputbox_calculate_ind_start) {
    frame.Line(1);
    kxl::Call(self, other, KXL_BUILTIN(draw_set_font), kxl::Var(self, KXL_INSTANCE(font)));
    kxl::Ref start = kxl::Var(self, KXL_INSTANCE(input_ind_start));
    kxl::Value old = start;
    double n = VyrUI_IbLength(self, other, kxl::Var(self, KXL_INSTANCE(text)));
    kxl::Ref end = kxl::Var(self, KXL_INSTANCE(input_ind_end));
    // Without this the walk would begin at positions that hold no character. An empty text is left
    // out, so the end does not drop to 0.
    if (n >= 1 && kxl::Gt(end, n)) {
        end = kxl::Value(n);
        VyrUI_IbInvalidate(self, other);
    }
    double W = InnerWidth(self), w = 0, s = 1;
    kxl::Value m = MaskText(self, other);
    for (double i = kxl::Var(self, KXL_INSTANCE(input_ind_end)).Real(); i > 1e-10; i--) {
        double cw = VyrUI_IbCharWidth(self, other, m, i);
        s = i;
        // Mirrors the other direction: with an end of 10, 20-pixel characters and an inner width
        // of 50, characters 10 and 9 make 40 and the eighth makes 60, so the start is 8. If the
        // text runs out first, the start is 1.
        if (kxl::Ge(w + cw, W)) break;
        w += cw;
    }
    start = kxl::Value(s);
    if (kxl::Ne(start, old)) VyrUI_IbInvalidate(self, other);
    return result;
}

// The summed width of the whole characters first..last of m (first at least 1), each as the box measures one
// character, in one measurement of the stretch: the characters that string_width would read as line breaks are made
// plain first ('#' written "\#", CR and LF, which have no width of their own, left out).
static double SpanWidth(CInstance* self, CInstance* other, const kxl::Value& m, double first, double last) {
    // An empty stretch, as with the cursor at the very start of the window, has no width.
    if (last < first) return 0;
    kxl::Value span = kxl::Call(self, other, KXL_BUILTIN(string_copy), m, first, last - first + 1);
    span = kxl::Call(self, other, KXL_BUILTIN(string_replace_all), span, "\r", "");
    span = kxl::Call(self, other, KXL_BUILTIN(string_replace_all), span, "\n", "");
    // The backslash is added after the stretch was cut out, so the positions first and last still
    // count the characters of m.
    span = kxl::Call(self, other, KXL_BUILTIN(string_replace_all), span, "#", "\\#");
    return kxl::Call(self, other, KXL_BUILTIN(string_width), span).Real();
}

// Whole positions from the first character on: a stretch SpanWidth can measure at once.
static bool WholeStretch(double first, double last) {
    // Clamp keeps fractions, so a script can leave a position such as 2.5. A stretch like that is
    // walked character by character by the caller instead.
    return first >= 1 && first == std::trunc(first) && last == std::trunc(last);
}

// The cursor's x from the inner left edge, in the current font.
KXL_SCRIPT(__VyrUI_inputbox_calculate_cursor_x) {
    frame.Line(1);
    kxl::Ref cx = kxl::Var(self, KXL_INSTANCE(input_cursor_x));
    kxl::Value old = cx;
    kxl::Value m = MaskText(self, other);
    double pos = kxl::Var(self, KXL_INSTANCE(input_cursor_pos)).Real();
    double x = 0;
    if (kxl::Eq(kxl::Var(self, KXL_INSTANCE(input_ind_dir)), 1)) {
        // An end-anchored window is measured from the right edge leftwards. With an inner width of
        // 50, an end of 10 and 20-pixel characters, a cursor at 9 has characters 9 and 10 to its
        // right, so x is 50 - 40 = 10; a cursor at 11 stays at 50.
        x = InnerWidth(self);
        double end = kxl::Var(self, KXL_INSTANCE(input_ind_end)).Real();
        if (!kxl::Eq(pos, end + 1)) {
            if (WholeStretch(pos, end)) x -= SpanWidth(self, other, m, pos, end);
            else for (double i = end; kxl::Ge(i, pos); i--) x -= VyrUI_IbCharWidth(self, other, m, i);
        }
    } else {
        double start = kxl::Var(self, KXL_INSTANCE(input_ind_start)).Real();
        // A start-anchored window adds up what stands before the cursor: start 1 and cursor 3 give
        // two characters, 40 at 20 pixels each. A cursor at the start gives 0.
        if (WholeStretch(start, pos - 1)) x = SpanWidth(self, other, m, start, pos - 1);
        else for (double i = start; kxl::Lt(i, pos); i++) x += VyrUI_IbCharWidth(self, other, m, i);
    }
    cx = kxl::Value(x);
    // Measuring again with the same outcome asks for no redraw.
    if (kxl::Ne(cx, old)) VyrUI_IbInvalidate(self, other);
    return result;
}

// The cursor position under the mouse x in the current window, or -1 for a window anchored neither way.
KXL_SCRIPT(__VyrUI_inputbox_calculate_mouse_cursor) {
    frame.Line(1);
    double n = VyrUI_IbLength(self, other, kxl::Var(self, KXL_INSTANCE(text)));
    // In an empty text the one possible position is 1, wherever the mouse is.
    if (n <= 0) return kxl::Return(result, 1);
    double mx = kxl::Call(self, other, KXL_BUILTIN(window_mouse_get_x)).Real();
    kxl::Value x = kxl::Var(self, KXL_INSTANCE(dx));
    kxl::Value f = kxl::Var(self, KXL_INSTANCE(frame));
    // x is a copy of dx, so adding the frame's position does not move the box. A box without a
    // frame uses dx as it is.
    if (kxl::Ge(f, 0)) x += kxl::Script(self, other, kxl_Script_VyrUI_frame_get_relative_x, f);
    double s = kxl::Var(self, KXL_INSTANCE(input_ind_start)).Real(), e = kxl::Var(self, KXL_INSTANCE(input_ind_end)).Real();
    kxl::Value m = MaskText(self, other);
    kxl::Ref dir = kxl::Var(self, KXL_INSTANCE(input_ind_dir));
    if (kxl::Eq(dir, 0)) {
        double w = kxl::Var(self, KXL_INSTANCE(text_spacing)).Real();
        double q = s - 1 > 0 ? kxl::Call(self, other, KXL_BUILTIN(string_width), kxl::Call(self, other, KXL_BUILTIN(string_char_at), m, s - 1)).Real() : 0;
        // The walk begins one character before the window, whose width q takes out again, so its
        // first test is the left text edge itself. With the box at 0, a margin of 4, start 1 and
        // 10-pixel characters, a mouse x up to 4 gives position 1 and up to 14 gives position 2,
        // behind the character pointed at.
        for (double i = s - 1; i < e; i++) {
            double c = i > 0 ? VyrUI_IbCharWidth(self, other, m, i) : 0;
            if (kxl::Le(mx, x + w + c - q)) return kxl::Return(result, i + 1);
            w += c;
        }
        // To the right of the last shown character the cursor goes just behind it.
        return kxl::Return(result, e + 1);
    }
    if (kxl::Eq(dir, 1)) {
        double w = (kxl::Var(self, KXL_INSTANCE(width)) - kxl::Var(self, KXL_INSTANCE(text_spacing))).Real();
        // Works from the right text edge to the left. For a box at 0, 100 wide with a margin of 4,
        // whose window ends with the text at 10, a mouse x of 96 or more gives 11; with 10-pixel
        // characters, 86 up to 96 gives 10, in front of the character pointed at.
        for (double i = e + 1; i >= s; i--) {
            double c = (i > 0 && i <= n) ? VyrUI_IbCharWidth(self, other, m, i) : 0;
            if (kxl::Le(x + w - c, mx)) return kxl::Return(result, i);
            w -= c;
        }
        return kxl::Return(result, s - 1);
    }
    return kxl::Return(result, -1);
}

// __VyrUI_inputbox_calculate_select(direction, n): the selection follows a cursor that has moved n characters; a
// move that reaches or passes the fixed end clears it.
KXL_SCRIPT(__VyrUI_inputbox_calculate_select) {
    frame.Line(1);
    kxl::Value direction = kxl::Arg(argc, args, 0), n = kxl::Arg(argc, args, 1);
    kxl::Ref s = kxl::Var(self, KXL_INSTANCE(input_select_start)), e = kxl::Var(self, KXL_INSTANCE(input_select_end));
    kxl::Ref sdir = kxl::Var(self, KXL_INSTANCE(input_select_dir)), c = kxl::Var(self, KXL_INSTANCE(input_cursor_pos));
    // The copies are for the comparison at the end; s and e refer to the fields and change as they
    // are assigned.
    kxl::Value s0 = s, e0 = e;
    bool none = kxl::Eq(s, -1) || kxl::Eq(e, -1);
    if (kxl::Eq(direction, 0)) {
        if (none) {
            // The cursor has already moved when this runs. Going left from 5 to 3 with n = 2 gives
            // the selection 3..4, with the start marked as the moving side.
            s = kxl::Value(c);
            e = c + n - 1;
            sdir = kxl::Value(0);
        } else if (kxl::Eq(sdir, 0)) {
            // The start is the moving side, so a further move to the left extends the selection.
            s -= n;
        } else if (kxl::Eq(sdir, 1)) {
            // Moving back towards the fixed start shrinks the selection: 3..6 with n = 2 becomes
            // 3..4. The same move again would leave nothing, as 4 is not greater than 3 + 2 - 1,
            // so the selection is cleared.
            if (kxl::Gt(e, s + n - 1)) e -= n;
            else {
                s = kxl::Value(-1);
                e = kxl::Value(-1);
            }
        }
    } else if (kxl::Eq(direction, 1)) {
        if (none) {
            // The mirror case: going right from 3 to 5 with n = 2 selects 3..4, and the end is
            // marked as the moving side.
            s = c - n;
            e = c - 1;
            sdir = kxl::Value(1);
        } else if (kxl::Eq(sdir, 0)) {
            // The start moves towards the fixed end: 3..6 with n = 2 becomes 5..6, and once more
            // clears it because 5 is not less than 6 - 2 + 1.
            if (kxl::Lt(s, e - n + 1)) s += n;
            else {
                s = kxl::Value(-1);
                e = kxl::Value(-1);
            }
        } else if (kxl::Eq(sdir, 1)) {
            e += n;
        }
    }
    if (kxl::Ne(s, s0) || kxl::Ne(e, e0)) VyrUI_IbInvalidate(self, other);
    return result;
}

// ---- editing primitives (run as the box) ----

// Fills the window to the left while the shown stretch is narrower than the inner width.
static void FillLeft(CInstance* self, CInstance* other, const kxl::Value& m, double W) {
    kxl::Ref start = kxl::Var(self, KXL_INSTANCE(input_ind_start)), end = kxl::Var(self, KXL_INSTANCE(input_ind_end));
    // After an erasure near the text's end the window may hold too little. With 20-pixel
    // characters, an inner width of 50 and a window 9..10, the shown 40 is too narrow, so the
    // start moves to 8 and the loop stops at 60. It also stops at the first character, which is
    // what ends it for a short text.
    while (kxl::Lt(kxl::Call(self, other, KXL_BUILTIN(string_width), kxl::Call(self, other, KXL_BUILTIN(string_copy), m, start, end - start + 1)), W) &&
           kxl::Gt(start, 1))
        start -= 1;
}

// __VyrUI_inputbox_erase_text(first, last): deletes first..last, puts the cursor at first and repairs the window.
KXL_SCRIPT(__VyrUI_inputbox_erase_text) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value first = kxl::Arg(argc, args, 0), last = kxl::Arg(argc, args, 1);
    // Needed by the direct width measurements below, not just by the window scripts, which set the
    // font themselves.
    kxl::Call(self, other, KXL_BUILTIN(draw_set_font), kxl::Var(self, KXL_INSTANCE(font)));
    // Both ends are included, so erasing 3..5 removes 3 characters. The count is used again to
    // shift an end-anchored window.
    kxl::Value n = last - first + 1;
    kxl::Ref text = kxl::Var(self, KXL_INSTANCE(text));
    text = kxl::Call(self, other, KXL_BUILTIN(string_delete), text, first, n);
    kxl::Var(self, KXL_INSTANCE(input_cursor_pos)) = first;
    frame.Line(5);
    kxl::Ref start = kxl::Var(self, KXL_INSTANCE(input_ind_start)), end = kxl::Var(self, KXL_INSTANCE(input_ind_end));
    kxl::Ref dir = kxl::Var(self, KXL_INSTANCE(input_ind_dir));
    double W = InnerWidth(self);
    // Taken after the deletion, so every width below belongs to the shortened text.
    kxl::Value m = MaskText(self, other);
    double shown = kxl::Call(self, other, KXL_BUILTIN(string_width), m).Real();
    // The erasure began to the left of the window, so the cursor would be out of view. The window
    // becomes start-anchored and is placed anew around the cursor.
    if (kxl::Lt(first, start)) {
        dir = kxl::Value(0);
        if (kxl::Eq(first, 1)) {
            start = kxl::Value(1);
        } else {
            double i = first.Real(), w = 0;
            // Steps back from the cursor while the characters still fit. With first = 6, 20-pixel
            // characters and an inner width of 50, it passes 6 and 5 (40) and stops at 4, so the
            // window starts at 4 and the cursor is in view.
            while (i > 1) {
                double cw = VyrUI_IbCharWidth(self, other, m, i);
                if (kxl::Ge(w + cw, W)) break;
                w += cw;
                i--;
            }
            start = kxl::Value(i);
        }
        kxl::Script(self, other, kxl_Script___VyrUI_inputbox_calculate_ind_end);
    } else if (kxl::Gt(last, end)) {
        dir = kxl::Value(0);
        if (kxl::Lt(shown, W)) {
            start = kxl::Value(1);
            kxl::Script(self, other, kxl_Script___VyrUI_inputbox_calculate_ind_end);
        } else {
            kxl::Script(self, other, kxl_Script___VyrUI_inputbox_calculate_ind_end);
            FillLeft(self, other, m, W);
        }
    } else if (kxl::Eq(dir, 0)) {
        // The erasure lay within the window: the start holds and later characters move up into
        // view. Only when the text ends too early does FillLeft draw in characters from the left.
        kxl::Script(self, other, kxl_Script___VyrUI_inputbox_calculate_ind_end);
        FillLeft(self, other, m, W);
    } else if (kxl::Eq(dir, 1)) {
        // A text that now fits as a whole goes back to the start anchor and is shown from
        // character 1.
        if (kxl::Le(shown, W)) {
            dir = kxl::Value(0);
            start = kxl::Value(1);
            kxl::Script(self, other, kxl_Script___VyrUI_inputbox_calculate_ind_end);
        } else {
            // The end has to go down with the removed characters to stay on the same one: with an
            // end of 10 and 8..9 erased it becomes 8. The start is then found from it.
            end -= n;
            kxl::Script(self, other, kxl_Script___VyrUI_inputbox_calculate_ind_start);
        }
    }
    frame.Line(30);
    // The selected positions no longer name the same characters. The cursor's x is not measured in
    // this script; VyrUI_inputbox_erase_text, for one, runs that measurement right after it.
    kxl::Var(self, KXL_INSTANCE(input_select_start)) = -1;
    kxl::Var(self, KXL_INSTANCE(input_select_end)) = -1;
    VyrUI_IbShowCursor(self);
    VyrUI_IbInvalidate(self, other);
    return result;
}

KXL_SCRIPT(__VyrUI_inputbox_erase_selected) {
    VyrUI_Touch();
    frame.Line(1);
    // Expects a selection to exist: callers test VyrUI_IbHasSelection first, as -1 is no character
    // position.
    return kxl::Return(result, kxl::Script(self, other, kxl_Script___VyrUI_inputbox_erase_text, kxl::Var(self, KXL_INSTANCE(input_select_start)),
                                           kxl::Var(self, KXL_INSTANCE(input_select_end))));
}

// Deletes the character after the cursor and keeps the window filled.
KXL_SCRIPT(__VyrUI_inputbox_erase_next) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Call(self, other, KXL_BUILTIN(draw_set_font), kxl::Var(self, KXL_INSTANCE(font)));
    kxl::Ref text = kxl::Var(self, KXL_INSTANCE(text));
    // The cursor position stays as it is, because the following characters move up to it.
    text = kxl::Call(self, other, KXL_BUILTIN(string_delete), text, kxl::Var(self, KXL_INSTANCE(input_cursor_pos)), 1);
    kxl::Ref start = kxl::Var(self, KXL_INSTANCE(input_ind_start)), end = kxl::Var(self, KXL_INSTANCE(input_ind_end));
    kxl::Ref dir = kxl::Var(self, KXL_INSTANCE(input_ind_dir));
    double W = InnerWidth(self);
    auto shown = [&] { return kxl::Call(self, other, KXL_BUILTIN(string_width), MaskText(self, other)).Real(); };
    frame.Line(4);
    if (kxl::Eq(dir, 0)) {
        // The window reaches the end of the shortened text while text is hidden on the left, so it
        // is anchored at its end to draw that text in. With 20-pixel characters, an inner width of
        // 50 and a window 8..10 of 10 characters, one deletion leaves 9, and the window becomes
        // 7..9.
        if (kxl::Ge(end, VyrUI_IbLength(self, other, text)) && kxl::Gt(start, 1)) {
            dir = kxl::Value(1);
            kxl::Script(self, other, kxl_Script___VyrUI_inputbox_calculate_ind_start);
        } else {
            kxl::Script(self, other, kxl_Script___VyrUI_inputbox_calculate_ind_end);
        }
    } else if (kxl::Eq(dir, 1)) {
        if (kxl::Le(shown(), W)) {
            dir = kxl::Value(0);
            kxl::Script(self, other, kxl_Script___VyrUI_inputbox_calculate_ind_end);
        } else {
            // One character before the window's right end is gone, so the end goes down by one to
            // stay on the same character.
            end -= 1;
            kxl::Script(self, other, kxl_Script___VyrUI_inputbox_calculate_ind_start);
        }
    }
    frame.Line(14);
    // The first branch above may have chosen the end anchor for a text that now fits completely;
    // this second look turns it back to the start anchor.
    if (kxl::Eq(dir, 1) && kxl::Le(shown(), W)) {
        dir = kxl::Value(0);
        kxl::Script(self, other, kxl_Script___VyrUI_inputbox_calculate_ind_end);
    }
    VyrUI_IbShowCursor(self);
    VyrUI_IbInvalidate(self, other);
    return result;
}

// __VyrUI_inputbox_insert_text(position, string): inserts as much of the string as the length limit leaves room
// for; the window follows the cursor. keyboard_string is emptied in every case.
KXL_SCRIPT(__VyrUI_inputbox_insert_text) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value position = kxl::Arg(argc, args, 0), s = kxl::Arg(argc, args, 1);
    kxl::Ref text = kxl::Var(self, KXL_INSTANCE(text)), max = kxl::Var(self, KXL_INSTANCE(max_length));
    // The number of characters that may still be added. With a limit of 10 and 8 present it is 2,
    // so "hello" goes in as "he". Without a limit it is the string's own length.
    double room = kxl::Lt(max, 0) ? VyrUI_IbLength(self, other, s) : (max - VyrUI_IbLength(self, other, text)).Real();
    // A full box takes nothing: text, cursor and window stay as they are. An empty string into an
    // unlimited box also ends here.
    if (kxl::Gt(room, 0)) {
        frame.Line(3);
        double len = VyrUI_IbLength(self, other, s);
        s = kxl::Call(self, other, KXL_BUILTIN(string_copy), s, 1, room < len ? room : len);
        // Measured again after the cut, because the cursor and the window must advance by what
        // really goes in.
        len = VyrUI_IbLength(self, other, s);
        kxl::Ref pos = kxl::Var(self, KXL_INSTANCE(input_cursor_pos));
        // The cursor goes behind the inserted characters: two of them at position 3 put it at 5.
        pos = position + len;
        text = kxl::Call(self, other, KXL_BUILTIN(string_insert), s, text, position);
        kxl::Ref end = kxl::Var(self, KXL_INSTANCE(input_ind_end)), dir = kxl::Var(self, KXL_INSTANCE(input_ind_dir));
        kxl::Ref view = kxl::Var(self, KXL_INSTANCE(input_write_view));
        // The window anchored at its start scrolls to its end once the cursor comes near the right edge.
        auto scrollFromStart = [&] {
            kxl::Script(self, other, kxl_Script___VyrUI_inputbox_calculate_ind_end);
            // The end is worked out first, since the test depends on it. With 20-pixel characters,
            // an inner width of 50 and a margin of 0, the fourth typed character leaves the end at
            // 3 and the cursor at 5. The window turns to its end, which becomes 4, and starts at
            // 2.
            if (kxl::Gt(pos, end - view) && kxl::Lt(end, VyrUI_IbLength(self, other, text))) {
                dir = kxl::Value(1);
                // This may overshoot after a long insertion. Eight characters put into an empty
                // box of that size give 3 + 8 = 11, and __VyrUI_inputbox_calculate_ind_start
                // brings it back to 8.
                end += len;
                kxl::Script(self, other, kxl_Script___VyrUI_inputbox_calculate_ind_start);
            }
        };
        frame.Line(10);
        if (kxl::Eq(dir, 0)) {
            scrollFromStart();
        } else if (kxl::Eq(dir, 1)) {
            // With the cursor near the right edge the end moves along with the text.
            if (kxl::Gt(pos, end - view)) {
                end += len;
                kxl::Script(self, other, kxl_Script___VyrUI_inputbox_calculate_ind_start);
            } else {
                // The cursor is further left, so the start is kept and the new text pushes the
                // rest to the right. The window may still turn back to its end if the insertion
                // carries the cursor near the edge.
                dir = kxl::Value(0);
                scrollFromStart();
            }
        }
        VyrUI_IbShowCursor(self);
        VyrUI_IbInvalidate(self, other);
    }
    frame.Line(20);
    // Outside the test for room, so characters a full box refused do not wait in keyboard_string
    // to be tried again.
    kxl::SetBuiltin(self, KXL_BUILTIN_VAR(keyboard_string), kxl::Value(""));
    return result;
}

// __VyrUI_inputbox_paste_text(position): the clipboard's text on one line, through the box's character filter,
// inserted at the position as far as the filter and the length limit let it. 1 when the clipboard held text and
// the box has a length limit other than 0 (also when no room is left or the filter takes none of it), else 0.
KXL_SCRIPT(__VyrUI_inputbox_paste_text) {
    VyrUI_Touch();
    frame.Line(1);
    // A limit of 0 can take no character, so the clipboard is not even read.
    if (!kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(clipboard_has_text))) || kxl::Eq(kxl::Var(self, KXL_INSTANCE(max_length)), 0))
        return kxl::Return(result, 0);
    frame.Line(2);
    kxl::Value s = kxl::Call(self, other, KXL_BUILTIN(clipboard_get_text));
    // Both line-break characters are removed, not replaced by spaces, so lines run together. This
    // happens before the text is counted against the limit.
    s = kxl::Call(self, other, KXL_BUILTIN(string_replace_all), s, "\n", "");
    s = kxl::Call(self, other, KXL_BUILTIN(string_replace_all), s, "\r", "");
    // Only what still fits is taken from the clipboard, however long it is.
    kxl::Value max = kxl::Var(self, KXL_INSTANCE(max_length));
    // -1 is what FilterText reads as no limit, and it is used here for a box without a length
    // limit.
    double room = kxl::Lt(max, 0) ? -1 : (max - VyrUI_IbLength(self, other, kxl::Var(self, KXL_INSTANCE(text)))).Real();
    // A text already longer than its limit gives a negative room, for example 5 - 7 = -2. Passed
    // on as it is, that would mean no limit, so it is turned into 0.
    s = FilterText(self, other, s, room < 0 && kxl::Ge(max, 0) ? 0 : room);
    kxl::Script(self, other, kxl_Script___VyrUI_inputbox_insert_text, kxl::Arg(argc, args, 0), s);
    return kxl::Return(result, 1);
}

// __VyrUI_inputbox_move_ctrl(direction): the cursor to the previous word start or past the next separators.
KXL_SCRIPT(__VyrUI_inputbox_move_ctrl) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value direction = kxl::Arg(argc, args, 0);
    kxl::Ref pos = kxl::Var(self, KXL_INSTANCE(input_cursor_pos));
    kxl::Value old = pos;
    double p = pos.Real();
    bool found = false;
    // Separators are looked for in the shown text. Under a mask the characters are all alike, so
    // no word boundary turns up and the cursor goes straight to the start or the end of the text.
    kxl::Value m = MaskText(self, other);
    double n = VyrUI_IbLength(self, other, kxl::Var(self, KXL_INSTANCE(text)));
    kxl::Ref start = kxl::Var(self, KXL_INSTANCE(input_ind_start)), end = kxl::Var(self, KXL_INSTANCE(input_ind_end));
    kxl::Ref dir = kxl::Var(self, KXL_INSTANCE(input_ind_dir)), view = kxl::Var(self, KXL_INSTANCE(input_scroll_view));
    if (kxl::Eq(direction, 0)) {
        while (p > 1) {
            bool sep = VyrUI_IbSeparator(self, other, kxl::Call(self, other, KXL_BUILTIN(string_copy), m, p - 1, 1));
            if (found && sep) break;
            // To the left, separators are skipped until a word character is found, then the word
            // itself up to the separator before it. In "ab cd" followed by two spaces, with the
            // space as separator, a cursor at 8 goes to 4, in front of "c".
            if (!found && !sep) found = true;
            p--;
        }
        pos = kxl::Value(p);
        // Scrolls when fewer than the margin's characters would stand before the cursor. With a
        // margin of 3, a window starting at 9 and the cursor now at 10, the start becomes 7. It
        // does not go below 1.
        if (kxl::Lt(pos, start + view)) {
            start = kxl::Call(self, other, KXL_BUILTIN(max), p - view, 1);
            kxl::Script(self, other, kxl_Script___VyrUI_inputbox_calculate_ind_end);
            dir = kxl::Value(0);
        }
    } else if (kxl::Eq(direction, 1)) {
        while (p <= n) {
            bool sep = VyrUI_IbSeparator(self, other, kxl::Call(self, other, KXL_BUILTIN(string_copy), m, p, 1));
            if (found && !sep) break;
            // To the right the roles are swapped: the rest of the word is passed, then its
            // separators. From 1 in "ab cd" the cursor stops at 4, and without another separator
            // it goes behind the last character.
            if (!found && sep) found = true;
            p++;
        }
        pos = kxl::Value(p);
        if (kxl::Gt(pos, end - view + 1)) {
            // Leaves the margin behind the cursor as far as the text reaches: the cursor at 10
            // with a margin of 3 puts the end at 12, or at the last character of a shorter text.
            end = kxl::Call(self, other, KXL_BUILTIN(min), p + view - 1, n);
            kxl::Script(self, other, kxl_Script___VyrUI_inputbox_calculate_ind_start);
            // If the start comes out as 1, the window shows the beginning of the text, so it is
            // anchored there and its end is worked out again to fill the box.
            if (kxl::Gt(start, 1)) {
                dir = kxl::Value(1);
            } else {
                dir = kxl::Value(0);
                kxl::Script(self, other, kxl_Script___VyrUI_inputbox_calculate_ind_end);
            }
        }
    }
    // The selection and the cursor's x are left to the caller; this script settles the position
    // and the window.
    if (kxl::Ne(pos, old)) VyrUI_IbInvalidate(self, other);
    return result;
}

// ---- reset and stop of the editing state (run as the box) ----

// The view back at the start, the cursor at 1, no selection, the cursor shown and every timer reloaded.
KXL_SCRIPT(__VyrUI_inputbox_reset) {
    VyrUI_Touch();
    frame.Line(1);
    // Start and direction are set before the end is worked out from them. That step also reads the
    // text, mask, font and width, so a script that changes one of these stores it before running
    // the reset.
    kxl::Var(self, KXL_INSTANCE(input_ind_start)) = 1;
    kxl::Var(self, KXL_INSTANCE(input_ind_dir)) = 0;
    kxl::Script(self, other, kxl_Script___VyrUI_inputbox_calculate_ind_end);
    frame.Line(4);
    kxl::Var(self, KXL_INSTANCE(input_select_start)) = -1;
    kxl::Var(self, KXL_INSTANCE(input_select_end)) = -1;
    kxl::Var(self, KXL_INSTANCE(input_select_dir)) = 0;
    kxl::Var(self, KXL_INSTANCE(input_select_start_pos)) = -1;
    kxl::Var(self, KXL_INSTANCE(input_select_shift)) = 0;
    kxl::Var(self, KXL_INSTANCE(input_select_ctrl)) = 0;
    kxl::Var(self, KXL_INSTANCE(input_select_ctrl_shift)) = 0;
    kxl::Var(self, KXL_INSTANCE(input_select_mouse)) = 0;
    kxl::Var(self, KXL_INSTANCE(input_select_mx)) = 0;
    kxl::Var(self, KXL_INSTANCE(input_select_my)) = 0;
    kxl::Var(self, KXL_INSTANCE(input_cursor_pos)) = 1;
    // 0 is the x of position 1 in a window that starts at 1, so no measurement is needed here.
    kxl::Var(self, KXL_INSTANCE(input_cursor_x)) = 0;
    VyrUI_IbShowCursor(self);
    // Both countdowns are reloaded and both flags below cleared, so a key held during the reset
    // does not go on moving the cursor from the old state.
    kxl::Var(self, KXL_INSTANCE(input_cursor_move_wait_timer)) = kxl::Var(self, KXL_INSTANCE(input_cursor_move_wait_timer_max));
    kxl::Var(self, KXL_INSTANCE(input_cursor_move_timer)) = kxl::Var(self, KXL_INSTANCE(input_cursor_move_timer_max));
    kxl::Var(self, KXL_INSTANCE(input_cursor_move_dir)) = 0;
    kxl::Var(self, KXL_INSTANCE(input_cursor_move_wait)) = 0;
    kxl::Var(self, KXL_INSTANCE(input_cursor_move)) = 0;
    kxl::Var(self, KXL_INSTANCE(input_is_ctrl)) = 0;
    return result;
}

// __VyrUI_inputbox_stop(show cursor, clear selection): the gestures and the key repeat end.
KXL_SCRIPT(__VyrUI_inputbox_stop) {
    VyrUI_Touch();
    frame.Line(1);
    // The second argument decides about the selection. Unlike the reset, this script keeps the
    // cursor position, the window and its anchor.
    if (kxl::Truth(kxl::Arg(argc, args, 1))) {
        kxl::Var(self, KXL_INSTANCE(input_select_start)) = -1;
        kxl::Var(self, KXL_INSTANCE(input_select_end)) = -1;
    }
    kxl::Var(self, KXL_INSTANCE(input_select_shift)) = 0;
    kxl::Var(self, KXL_INSTANCE(input_select_ctrl)) = 0;
    kxl::Var(self, KXL_INSTANCE(input_select_ctrl_shift)) = 0;
    kxl::Var(self, KXL_INSTANCE(input_select_mouse)) = 0;
    // Stored as passed: scripts that change the text ask for a visible cursor with 1, while losing
    // the focus passes 0.
    kxl::Var(self, KXL_INSTANCE(input_cursor_show)) = kxl::Arg(argc, args, 0);
    // The blink restarts in either case, so the state just set lasts for a full period.
    kxl::Var(self, KXL_INSTANCE(input_cursor_blink_timer)) = kxl::Var(self, KXL_INSTANCE(input_cursor_blink_timer_max));
    kxl::Var(self, KXL_INSTANCE(input_cursor_move_wait_timer)) = kxl::Var(self, KXL_INSTANCE(input_cursor_move_wait_timer_max));
    kxl::Var(self, KXL_INSTANCE(input_cursor_move_timer)) = kxl::Var(self, KXL_INSTANCE(input_cursor_move_timer_max));
    kxl::Var(self, KXL_INSTANCE(input_cursor_move_wait)) = 0;
    kxl::Var(self, KXL_INSTANCE(input_cursor_move)) = 0;
    return result;
}
