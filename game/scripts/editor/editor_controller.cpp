// The editor's per-step controller: the pointer's pixel in the status bar, then either the New Image dialog or the
// main step: widgets to editor state (zoom slider, tools, tiling repeat, colour fields), keyboard shortcuts and
// the undo/redo key repeat, the mouse (colour slots, wheel zoom, panning, the tools on the canvas), strokes in
// progress, the canvas kept in view and the menu items enabled.
#include "../Scripts.h"
#include "../VyrUI/VyrUI_inputbox.h"
#include "../VyrUI/VyrUI_widget.h"
#include "editor_widgets.h"

// Runs the editor one step at a time: values are pulled from the widgets into globals, input acts
// on those globals, and the results are written back to the widgets. Because widgets are polled, a
// widget and its global have to be changed together; otherwise the next step takes the difference
// for the user's input. A stroke or a pan is spread over many steps through flags in the globals,
// opened in the idle part of the main step and carried on or ended in its other part. Position
// limits and menu states come last, so that they see everything the step changed.
KXL_SCRIPT(editor_update) {
    // The pointer's pixel in the status bar. Its text is made again only when the pixel, or the label showing it,
    // is not the one it was last made for: at rest the pointer stays on one pixel.
    frame.Line(1);
    // These coordinates count across the whole tiled canvas, not within one image; the bucket tool
    // below has to reduce them by the image's size before it can look up a pixel.
    kxl::Value px = kxl::Script(self, other, kxl_Script_editor_get_pixel_x_global);
    kxl::Value py = kxl::Script(self, other, kxl_Script_editor_get_pixel_y_global);
    kxl::Value label = kxl::Var(self, KXL_INSTANCE(label_mouse_pos));
    // These are references to the instance's variables, so the assignments below are what carries
    // the shown state over to the next step.
    kxl::Ref shownX = kxl::Var(self, KXL_INSTANCE(mouse_pos_shown_x)), shownY = kxl::Var(self, KXL_INSTANCE(mouse_pos_shown_y));
    kxl::Ref shownIn = kxl::Var(self, KXL_INSTANCE(mouse_pos_shown_in));
    // Over an open menu the pointer points at the menu, not at a pixel: the read-out is empty (made for -1, no
    // label's id, so that the pixel is written again once the pointer leaves the menu).
    bool overMenu = kxl::Ge(kxl::Global(KXL_GLOBAL(VYRUI_MENU_OPEN)), 0) && kxl::Truth(kxl::Global(KXL_GLOBAL(VYRUI_MENU_MOUSE_OVER)));
    kxl::Value shownFor = overMenu ? kxl::Value(-1) : label;
    // All three have to match for the text to be left alone. If the pointer leaves a menu while
    // still over pixel 5, 7, the coordinates are equal but shownIn is -1, so the text is written
    // again.
    if (!(kxl::Eq(shownX, px) && kxl::Eq(shownY, py) && kxl::Eq(shownIn, shownFor))) {
        kxl::Script(self, other, kxl_Script_VyrUI_label_set_text, label,
                    overMenu ? kxl::Value("")
                             : kxl::Call(self, other, KXL_BUILTIN(string), px) + kxl::Value(", ") + kxl::Call(self, other, KXL_BUILTIN(string), py));
        shownX = px;
        shownY = py;
        shownIn = shownFor;
    }
    // The image named on the command line that did not open is reported once the window shows the editor.
    kxl::Ref openMessage = kxl::Var(self, KXL_INSTANCE(open_message));
    // The message waits until the drawn flag is set. An empty text means that there is nothing to
    // report.
    if (kxl::Ne(openMessage, "") && kxl::Truth(kxl::Var(self, KXL_INSTANCE(open_message_drawn)))) {
        // The text is taken out and the variable emptied before the message is shown, so it is
        // reported once.
        kxl::Value text = openMessage;
        openMessage = "";
        kxl::Call(self, other, KXL_BUILTIN(show_message), text);
    }
    // Enter or Escape closes the Shortcuts list as its Ok button does.
    if (kxl::Eq(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_FOCUSED)), kxl::Var(self, KXL_INSTANCE(window_shortcuts))) &&
        (kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(keyboard_check_pressed), 13)) || kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(keyboard_check_pressed), 27))))
        kxl::Script(self, other, kxl_Script_callback_shortcuts_ok);
    frame.Line(2);
    // Only the New Image dialog replaces the main step. With another window focused the main step
    // still runs: the colour fields, the canvas limits and the menus are kept up, while shortcuts
    // and mouse tools wait.
    if (kxl::Ne(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_FOCUSED)), kxl::Var(self, KXL_INSTANCE(window_new))))
        kxl::Script(self, other, kxl_Script_editor_update_main);
    else
        kxl::Script(self, other, kxl_Script_editor_update_new_image);
    return result;
}

// The focused input box (shown and enabled) takes the letter of that key as text, in either case: the key then
// types into the box instead of choosing a tool. A box whose filter refuses the letter leaves it to the tools.
static bool BoxTakesLetter(CInstance* self, CInstance* other, int code) {
    // The code is a character code as well as a key code: 68 gives D and, through string_lower, d.
    kxl::Value upper = kxl::Call(self, other, KXL_BUILTIN(chr), code);
    kxl::Value lower = kxl::Call(self, other, KXL_BUILTIN(string_lower), upper);
    kxl::Value boxes = kxl::Global(KXL_GLOBAL(VYRUI_INPUTBOX_TAB));
    kxl::Value n = 0; // no box when the toolkit has stopped (its list is gone)
    if (kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(ds_exists), boxes, 2))) n = kxl::Call(self, other, KXL_BUILTIN(ds_list_size), boxes);
    bool takes = false;
    // The loop ends at the first box that takes the letter, and boxes that are not selected are
    // passed over.
    for (kxl::Value i = 0; !takes && kxl::Lt(i, n); i += 1) {
        kxl::Value box = kxl::Call(self, other, KXL_BUILTIN(ds_list_find_value), boxes, i);
        if (!kxl::Truth(kxl::Script(self, other, kxl_Script_VyrUI_inputbox_is_selected, box))) continue;
        // Inside this block self is the box, so the visibility, the enabled flag and the filter
        // checked are those of the box and not of the editor.
        KXL_WITH(box) {
            takes = kxl::Truth(kxl::Var(self, KXL_INSTANCE(vis))) && kxl::Truth(kxl::Var(self, KXL_INSTANCE(enabled))) &&
                    VyrUI_WidgetContainerShown(self, other) && (VyrUI_IbAccepts(self, other, upper) || VyrUI_IbAccepts(self, other, lower));
        }
    }
    return takes;
}

// The editor's widgets read in place (editor_widgets.h).
kxl::Value EditorWidgetField(CInstance* self, CInstance* other, const kxl::Value& widget, int32_t slot, TScriptFunction getter) {
    // The variable is read directly when the widget is a plain id, which spares a script call for
    // widgets polled at each step. An undefined value falls through to the getter, so the slot
    // given must hold what that getter returns.
    if (VyrUI_PlainId(widget)) {
        kxl::Value v = kxl::Get(self, other, widget, slot);
        if (v.Kind() != VALUE_UNDEFINED) return v;
    }
    return kxl::Script(self, other, getter, widget);
}

// The order of the parts matters. Widgets are read first, so that keys and mouse act on current
// values; the canvas limits follow all the code that moves or resizes the canvas. The menu part
// may return early, so anything that has to run at each step belongs before it.
KXL_SCRIPT(editor_update_main) {
    // Shorthands of the source's names.
    auto G = [](int32_t slot) { return kxl::Global(slot); };
    auto key = [&](int code) { return kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(keyboard_check), code)); };
    // True only in the step in which the key went down, whereas key stays true for as long as it
    // is held.
    auto keyPressed = [&](int code) { return kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(keyboard_check_pressed), code)); };
    auto zoomLabel = [&]() {
        kxl::Script(self, other, kxl_Script_VyrUI_label_set_text, kxl::Var(self, KXL_INSTANCE(label_zoom)),
                    kxl::Value("Zoom: ") + kxl::Call(self, other, KXL_BUILTIN(string), G(KXL_GLOBAL(__T_IMAGE_ZOOM)) * 100) + kxl::Value("%"));
    };
    // The canvas's size on screen.
    auto canvasW = [&]() { return G(KXL_GLOBAL(__T_IMAGE_WIDTH)) * G(KXL_GLOBAL(__T_IMAGE_X_REPEAT)) * G(KXL_GLOBAL(__T_IMAGE_ZOOM)); };
    // The size is worked out at each call from the present globals. The slider and the wheel rely
    // on this, calling it once before and once after they change the zoom.
    auto canvasH = [&]() { return G(KXL_GLOBAL(__T_IMAGE_HEIGHT)) * G(KXL_GLOBAL(__T_IMAGE_Y_REPEAT)) * G(KXL_GLOBAL(__T_IMAGE_ZOOM)); };

    frame.Line(1);
    // The pointer is read once, so that all the tests and movements of this step use the same
    // position.
    kxl::Value mx = kxl::Call(self, other, KXL_BUILTIN(window_mouse_get_x));
    kxl::Value my = kxl::Call(self, other, KXL_BUILTIN(window_mouse_get_y));
    auto onCanvas = [&]() {
        return kxl::Truth(kxl::Script(self, other, kxl_Script_VyrUI_pir, mx, my, G(KXL_GLOBAL(__T_IMAGE_X)), G(KXL_GLOBAL(__T_IMAGE_Y)), canvasW(), canvasH()));
    };

    // The pixel under the pointer, as the colour picker reads it, into the slot of the button.
    auto pick = [&](bool primary) {
        // These coordinates lie within the single image, so they index the grids directly
        // whichever tile the pointer is over.
        kxl::Value px = kxl::Script(self, other, kxl_Script_editor_get_pixel_x);
        kxl::Value py = kxl::Script(self, other, kxl_Script_editor_get_pixel_y);
        kxl::Value colour = kxl::Call(self, other, KXL_BUILTIN(ds_grid_get), G(KXL_GLOBAL(__T_IMAGE_GRID)), px, py);
        kxl::Value opacity = kxl::Call(self, other, KXL_BUILTIN(ds_grid_get), G(KXL_GLOBAL(__T_IMAGE_GRID_ALPHA)), px, py);
        G(primary ? KXL_GLOBAL(__T_COLOR_1) : KXL_GLOBAL(__T_COLOR_2)) = colour;
        G(primary ? KXL_GLOBAL(__T_ALPHA_1) : KXL_GLOBAL(__T_ALPHA_2)) = opacity;
        // The panel has to be brought up to date after the globals are changed, or its fields
        // would go on showing the former colour.
        kxl::Script(self, other, kxl_Script_editor_set_color);
    };
    // The zoom slider: a new zoom keeps the canvas's centre.
    frame.Line(4);
    kxl::Value z = EditorWidgetField(self, other, kxl::Var(self, KXL_INSTANCE(slider_zoom)), KXL_INSTANCE(slider_value), kxl_Script_VyrUI_slider_get_value);
    if (kxl::Ne(z, G(KXL_GLOBAL(__T_IMAGE_ZOOM)))) {
        frame.Line(6);
        // The old size is taken before the zoom changes; half the growth is then taken off the
        // position. A 16 pixel image going from zoom 8 to 16 grows from 128 to 256, so it moves
        // left by 64 and its centre stays.
        kxl::Value cw0 = canvasW(), ch0 = canvasH();
        G(KXL_GLOBAL(__T_IMAGE_ZOOM)) = z;
        zoomLabel();
        G(KXL_GLOBAL(__T_IMAGE_X)) -= kxl::Div(canvasW() - cw0, 2);
        G(KXL_GLOBAL(__T_IMAGE_Y)) -= kxl::Div(canvasH() - ch0, 2);
    }

    // The tool radio boxes.
    frame.Line(12);
    // The checked radio box decides the tool at each step, even during a stroke. Code that picks a
    // tool must therefore check its box too, as the shortcuts do. With none of the four checked
    // the tool stays as it was.
    if (kxl::Truth(EditorWidgetField(self, other, kxl::Var(self, KXL_INSTANCE(btn_tool_pencil)), KXL_INSTANCE(checked), kxl_Script_VyrUI_radiobox_is_checked)))
        G(KXL_GLOBAL(__T_TOOL_SELECTED)) = 0;
    else if (kxl::Truth(EditorWidgetField(self, other, kxl::Var(self, KXL_INSTANCE(btn_tool_eraser)), KXL_INSTANCE(checked), kxl_Script_VyrUI_radiobox_is_checked)))
        G(KXL_GLOBAL(__T_TOOL_SELECTED)) = 1;
    else if (kxl::Truth(EditorWidgetField(self, other, kxl::Var(self, KXL_INSTANCE(btn_tool_bucket)), KXL_INSTANCE(checked), kxl_Script_VyrUI_radiobox_is_checked)))
        G(KXL_GLOBAL(__T_TOOL_SELECTED)) = 2;
    else if (kxl::Truth(EditorWidgetField(self, other, kxl::Var(self, KXL_INSTANCE(btn_tool_color_picker)), KXL_INSTANCE(checked), kxl_Script_VyrUI_radiobox_is_checked)))
        G(KXL_GLOBAL(__T_TOOL_SELECTED)) = 3;

    // The tiling repeat, across then down, while its check box is checked.
    frame.Line(22);
    // An unchecked axis is left alone, since its callback has already set it to 1. An empty box
    // keeps the present repeat, so clearing it to type another number does not change the canvas
    // meanwhile; a 0 becomes 1 in both the global and the box.
    auto repeat = [&](const kxl::Value& box, const kxl::Value& input, int32_t slot) {
        if (!kxl::Truth(EditorWidgetField(self, other, box, KXL_INSTANCE(checked), kxl_Script_VyrUI_checkbox_is_checked))) return;
        kxl::Value r = G(slot);
        kxl::Value t = EditorWidgetField(self, other, input, KXL_INSTANCE(text), kxl_Script_VyrUI_inputbox_get_text);
        if (kxl::Ne(t, "")) {
            r = kxl::Call(self, other, KXL_BUILTIN(real), t);
            if (kxl::Le(r, 0)) {
                r = 1;
                kxl::Script(self, other, kxl_Script_VyrUI_inputbox_set_text, input, "1");
            }
        }
        G(slot) = r;
    };
    repeat(kxl::Var(self, KXL_INSTANCE(checkbox_repeat_hor)), kxl::Var(self, KXL_INSTANCE(inputbox_x_repeat)), KXL_GLOBAL(__T_IMAGE_X_REPEAT));
    repeat(kxl::Var(self, KXL_INSTANCE(checkbox_repeat_ver)), kxl::Var(self, KXL_INSTANCE(inputbox_y_repeat)), KXL_GLOBAL(__T_IMAGE_Y_REPEAT));

    // The colour fields: the first one whose text changed is taken, at most one a step.
    frame.Line(36);
    struct Field {
        kxl::Value box;
        // The slot of the mirror global, which holds the text the editor last knew for this box. A
        // box that differs from it has been edited.
        int32_t text;
        // The bar to move along with a typed number, or -1 for opacity and hexadecimal, which have
        // none in this table.
        kxl::Value bar;
        int kind; // 0 red, green or blue; 1 hue, saturation or value; 2 opacity; 3 hex
    };
    // The order is a priority: if several boxes differ in one step, the one nearest the top wins.
    Field fields[] = {
        {kxl::Var(self, KXL_INSTANCE(inputbox_rgb_r)), KXL_GLOBAL(__T_COL_R), kxl::Var(self, KXL_INSTANCE(colorbar_rgb_r)), 0},
        {kxl::Var(self, KXL_INSTANCE(inputbox_rgb_g)), KXL_GLOBAL(__T_COL_G), kxl::Var(self, KXL_INSTANCE(colorbar_rgb_g)), 0},
        {kxl::Var(self, KXL_INSTANCE(inputbox_rgb_b)), KXL_GLOBAL(__T_COL_B), kxl::Var(self, KXL_INSTANCE(colorbar_rgb_b)), 0},
        {kxl::Var(self, KXL_INSTANCE(inputbox_hsv_h)), KXL_GLOBAL(__T_COL_H), kxl::Var(self, KXL_INSTANCE(colorbar_hsv_h)), 1},
        {kxl::Var(self, KXL_INSTANCE(inputbox_hsv_s)), KXL_GLOBAL(__T_COL_S), kxl::Var(self, KXL_INSTANCE(colorbar_hsv_s)), 1},
        {kxl::Var(self, KXL_INSTANCE(inputbox_hsv_v)), KXL_GLOBAL(__T_COL_V), kxl::Var(self, KXL_INSTANCE(colorbar_hsv_v)), 1},
        {kxl::Var(self, KXL_INSTANCE(inputbox_opacity)), KXL_GLOBAL(__T_COL_ALPHA), kxl::Value(-1), 2},
        {kxl::Var(self, KXL_INSTANCE(inputbox_hex)), KXL_GLOBAL(__T_COL_HEX), kxl::Value(-1), 3},
    };
    kxl::Value texts[8];
    for (int f = 0; f < 8; f++) texts[f] = EditorWidgetField(self, other, fields[f].box, KXL_INSTANCE(text), kxl_Script_VyrUI_inputbox_get_text);
    for (int f = 0; f < 8; f++) {
        const Field& fd = fields[f];
        // An empty number box is skipped, so the user can clear it and type anew. An empty
        // hexadecimal box does count as a change if its mirror was not empty.
        if (fd.kind == 3 ? kxl::Eq(texts[f], G(fd.text)) : (kxl::Eq(texts[f], "") || kxl::Eq(texts[f], G(fd.text)))) continue;
        frame.Line(40);
        if (fd.kind == 3) {
            // The mirror has to be set before the call, because the callback reads the colour from
            // it and not from the box.
            G(fd.text) = texts[f];
            kxl::Script(self, other, kxl_Script_callback_colorbar_change_hex);
            break;
        }
        kxl::Value v = kxl::Call(self, other, KXL_BUILTIN(real), texts[f]);
        // The boxes go up to 255 only. A typed 300 becomes 255, and the box is rewritten to show
        // it.
        if (kxl::Gt(v, 255)) {
            v = 255;
            kxl::Script(self, other, kxl_Script_VyrUI_inputbox_set_text, fd.box, kxl::Call(self, other, KXL_BUILTIN(string), v));
        }
        G(fd.text) = kxl::Call(self, other, KXL_BUILTIN(string), v);
        if (fd.kind == 2) {
            // The opacity is typed as 0 to 255 but stored as 0 to 1, so 51 is kept as 0.2. It goes
            // to the selected slot and needs no callback, since the colour itself does not change.
            if (kxl::Eq(G(KXL_GLOBAL(__T_COLOR_SELECTED)), 0)) G(KXL_GLOBAL(__T_ALPHA_1)) = v / 255;
            else G(KXL_GLOBAL(__T_ALPHA_2)) = v / 255;
            break;
        }
        // The callbacks read the bars and not the boxes, so the typed number has to reach its bar
        // first. Typing 200 for red moves the red bar to 200, and the callback then combines it
        // with the green and blue bars.
        kxl::Script(self, other, kxl_Script_VyrUI_colorbar_set_value, fd.bar, v);
        if (fd.kind == 0) kxl::Script(self, other, kxl_Script_callback_colorbar_change_rgb);
        else kxl::Script(self, other, kxl_Script_callback_colorbar_change_hsv);
        // Stopping here is essential. The callback has just rewritten the mirrors, while texts
        // still holds what was read before it, so going on would take an old hue text, for
        // example, as newly typed.
        break;
    }

    // Idle: no pan, no stroke and no window holding the focus.
    frame.Line(60);
    // A negative VYRUI_WINDOW_FOCUSED means that no window has the focus. Strokes and pans are
    // opened only from this idle state, so the two cannot be under way together.
    bool idle = !kxl::Truth(G(KXL_GLOBAL(__T_PAN))) && !kxl::Truth(G(KXL_GLOBAL(__T_DRAW))) && kxl::Lt(G(KXL_GLOBAL(VYRUI_WINDOW_FOCUSED)), 0);
    if (idle) {
        // While a component is selected, neither the shortcuts nor the tools act, so a press that
        // belongs to a widget does not also reach the canvas.
        if (kxl::Lt(G(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)), 0)) {
            // The undo or redo repeat while its keys stay held.
            frame.Line(63);
            // The repeat has two phases: a single longer wait after the first press, then a
            // shorter interval between repeats. One flag marks each phase, and with both at 0
            // nothing repeats.
            if (kxl::Truth(G(KXL_GLOBAL(__T_UNDO_TIMER_WAIT_START))) || kxl::Truth(G(KXL_GLOBAL(__T_UNDO_TIMER_START)))) {
                auto stop = [&]() {
                    G(KXL_GLOBAL(__T_UNDO_TIMER_WAIT_START)) = 0;
                    G(KXL_GLOBAL(__T_UNDO_TIMER_START)) = 0;
                };
                // Tells whether there was still a state to go to. A false result ends the repeat
                // at either end of the history.
                auto again = [&]() {
                    return kxl::Truth(kxl::Eq(G(KXL_GLOBAL(__T_UNDO_TYPE)), 0) ? kxl::Script(self, other, kxl_Script_editor_undo)
                                                                               : kxl::Script(self, other, kxl_Script_editor_redo));
                };
                bool released;
                // The exact key combination has to stay down. An undo by Ctrl+Z ends when Z is
                // released or Shift is added; a redo ends by the rule of the keys that began it,
                // Ctrl+Y or Ctrl+Shift+Z.
                if (kxl::Eq(G(KXL_GLOBAL(__T_UNDO_TYPE)), 0)) released = key(16) || !key(90);
                else if (kxl::Eq(G(KXL_GLOBAL(__T_REDO_KEY_TYPE)), 0)) released = key(16) || !key(89);
                else released = !key(16) || !key(90);
                if (!key(17)) {
                    stop();
                } else if (released) {
                    stop();
                } else if (kxl::Truth(G(KXL_GLOBAL(__T_UNDO_TIMER_WAIT_START)))) {
                    frame.Line(70);
                    // The wait is counted in steps. From 3 it goes to 2, 1 and 0, and the third
                    // step performs the first repeat and moves on to the interval phase.
                    if (kxl::Gt(G(KXL_GLOBAL(__T_UNDO_TIMER_WAIT)), 0)) G(KXL_GLOBAL(__T_UNDO_TIMER_WAIT)) -= 1;
                    if (kxl::Le(G(KXL_GLOBAL(__T_UNDO_TIMER_WAIT)), 0)) {
                        if (!again()) {
                            stop();
                        } else {
                            G(KXL_GLOBAL(__T_UNDO_TIMER_WAIT_START)) = 0;
                            G(KXL_GLOBAL(__T_UNDO_TIMER_START)) = 1;
                        }
                    }
                } else {
                    frame.Line(78);
                    if (kxl::Gt(G(KXL_GLOBAL(__T_UNDO_TIMER)), 0)) G(KXL_GLOBAL(__T_UNDO_TIMER)) -= 1;
                    if (kxl::Le(G(KXL_GLOBAL(__T_UNDO_TIMER)), 0)) {
                        // After a successful repeat the interval is loaded again for the next one.
                        if (!again()) stop();
                        else G(KXL_GLOBAL(__T_UNDO_TIMER)) = G(KXL_GLOBAL(__T_UNDO_TIMER_MAX));
                    }
                }
            }

            // The keyboard shortcuts; in each group the first key that went down acts.
            frame.Line(86);
            // Called only after a first undo or redo has succeeded, so holding the keys at the end
            // of the history starts nothing. As the countdown stands above this code, the wait
            // begins to run in the following step.
            auto repeatStart = [&](int type) {
                G(KXL_GLOBAL(__T_UNDO_TIMER_WAIT_START)) = 1;
                G(KXL_GLOBAL(__T_UNDO_TIMER_WAIT)) = G(KXL_GLOBAL(__T_UNDO_TIMER_WAIT_MAX));
                G(KXL_GLOBAL(__T_UNDO_TYPE)) = type;
            };
            bool ctrl = key(17), shift = key(16);
            // Ctrl turns the pencil into a colour picker. The flag is raised only while idle, so
            // pressing Ctrl in the middle of a stroke does not turn that stroke into picking.
            if (ctrl && kxl::Eq(G(KXL_GLOBAL(__T_TOOL_SELECTED)), 0)) G(KXL_GLOBAL(__T_DRAW_COLOR_PICKER)) = 1;
            // The pair is tested before Ctrl alone, so Ctrl+Shift+S saves under a new name without
            // also running the plain save.
            if (ctrl && shift) {
                frame.Line(90);
                if (keyPressed(83)) {
                    kxl::Script(self, other, kxl_Script_editor_file_save_as);
                } else if (keyPressed(90)) {
                    if (kxl::Truth(kxl::Script(self, other, kxl_Script_editor_redo))) {
                        repeatStart(1);
                        // Remembers that the redo came from Ctrl+Shift+Z, which tells the repeat
                        // above which keys to watch.
                        G(KXL_GLOBAL(__T_REDO_KEY_TYPE)) = 1;
                    }
                } else if (keyPressed(187)) {
                    kxl::Script(self, other, kxl_Script_callback_zoom_in);  // Ctrl++ typed with Shift on the = key
                } else if (keyPressed(189)) {
                    kxl::Script(self, other, kxl_Script_callback_zoom_out);
                }
            } else if (ctrl) {
                frame.Line(97);
                if (keyPressed(78)) kxl::Script(self, other, kxl_Script_editor_file_new);
                else if (keyPressed(79)) kxl::Script(self, other, kxl_Script_editor_file_open);
                else if (keyPressed(83)) kxl::Script(self, other, kxl_Script_editor_file_save);
                else if (keyPressed(89)) {
                    if (kxl::Truth(kxl::Script(self, other, kxl_Script_editor_redo))) {
                        repeatStart(1);
                        // The redo came from Ctrl+Y, so the repeat watches Y and requires that
                        // Shift is up.
                        G(KXL_GLOBAL(__T_REDO_KEY_TYPE)) = 0;
                    }
                } else if (keyPressed(90)) {
                    if (kxl::Truth(kxl::Script(self, other, kxl_Script_editor_undo))) repeatStart(0);
                } else if (keyPressed(71)) kxl::Script(self, other, kxl_Script_callback_grid_toggle);
                else if (keyPressed(66)) kxl::Script(self, other, kxl_Script_callback_zoom_reset);
                // The keypad's + and -, or the main keyboard's = (+ with Shift) and - keys.
                else if (keyPressed(107) || keyPressed(187)) kxl::Script(self, other, kxl_Script_callback_zoom_in);
                else if (keyPressed(109) || keyPressed(189)) kxl::Script(self, other, kxl_Script_callback_zoom_out);
            } else {
                frame.Line(114);
                // The radio box is checked along with the global, because the next step reads the
                // tool back from the boxes and would otherwise restore the former one.
                auto tool = [&](int t, const kxl::Value& box) {
                    G(KXL_GLOBAL(__T_TOOL_SELECTED)) = t;
                    kxl::Script(self, other, kxl_Script_VyrUI_radiobox_set_checked, box, 1);
                };
                // The press is tested first, so the search through the input boxes is made only in
                // a step in which the key went down.
                auto toolKey = [&](int code) { return keyPressed(code) && !BoxTakesLetter(self, other, code); };
                // D, E and F choose pencil, eraser and bucket, while C or K chooses the picker.
                // With a selected box that accepts the letter D, pressing D types into it and the
                // tool stays.
                if (toolKey(68)) tool(0, kxl::Var(self, KXL_INSTANCE(btn_tool_pencil)));
                else if (toolKey(69)) tool(1, kxl::Var(self, KXL_INSTANCE(btn_tool_eraser)));
                else if (toolKey(70)) tool(2, kxl::Var(self, KXL_INSTANCE(btn_tool_bucket)));
                else if (toolKey(67) || toolKey(75)) tool(3, kxl::Var(self, KXL_INSTANCE(btn_tool_color_picker)));
            }
            // The picker flag falls as soon as Ctrl is up, whichever tool is chosen. During a
            // stroke this code does not run, so the flag keeps its value until the stroke's end.
            if (!ctrl) G(KXL_GLOBAL(__T_DRAW_COLOR_PICKER)) = 0;

            // The mouse: a colour slot's swatch, or the workspace. Both act only on a button pressed or held or on
            // the wheel: without any of them the pointer's place is not looked at.
            frame.Line(126);
            auto pressed = [&](int button) { return kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(mouse_check_button_pressed), button)); };
            auto held = [&](int button) { return kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(mouse_check_button), button)); };
            // The middle button matters only when pressed: a pan under way is carried on in the
            // branch for the state that is not idle.
            bool mouseActs = pressed(1) || pressed(2) || pressed(3) || held(1) || held(2) ||
                             kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(mouse_wheel_down))) ||
                             kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(mouse_wheel_up)));
            // The outline's position is relative to the frame that holds the colours, so the two
            // are added before the test. A frame at 600 and an outline at 10 give 610 on screen.
            auto swatch = [&](const kxl::Value& outline) {
                kxl::Value frameColors = kxl::Var(self, KXL_INSTANCE(frame_colors));
                kxl::Value x = kxl::Script(self, other, kxl_Script_VyrUI_frame_get_x, frameColors) + kxl::Script(self, other, kxl_Script_VyrUI_image_get_x, outline);
                kxl::Value y = kxl::Script(self, other, kxl_Script_VyrUI_frame_get_y, frameColors) + kxl::Script(self, other, kxl_Script_VyrUI_image_get_y, outline);
                kxl::Value w = kxl::Script(self, other, kxl_Script_VyrUI_image_get_width, outline);
                kxl::Value h = kxl::Script(self, other, kxl_Script_VyrUI_image_get_height, outline);
                return kxl::Truth(kxl::Script(self, other, kxl_Script_VyrUI_pir, mx, my, x, y, w, h));
            };
            auto chooseSlot = [&](int slot, const char* name) {
                // Only a press of the left button on the slot not yet selected does anything,
                // which spares rebuilding the panel for the slot already shown.
                if (kxl::Ne(G(KXL_GLOBAL(__T_COLOR_SELECTED)), slot) && kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(mouse_check_button_pressed), 1))) {
                    G(KXL_GLOBAL(__T_COLOR_SELECTED)) = slot;
                    kxl::Script(self, other, kxl_Script_VyrUI_label_set_text, kxl::Var(self, KXL_INSTANCE(label_color_selected)), name);
                    kxl::Script(self, other, kxl_Script_editor_set_color);
                }
            };
            if (mouseActs && swatch(kxl::Var(self, KXL_INSTANCE(image_color_1_outline)))) {
                chooseSlot(0, "Primary");
            } else if (mouseActs && swatch(kxl::Var(self, KXL_INSTANCE(image_color_2_outline)))) {
                chooseSlot(1, "Secondary");
            } else if (mouseActs && kxl::Truth(kxl::Script(self, other, kxl_Script_VyrUI_pir, mx, my, G(KXL_GLOBAL(__T_WORKSPACE_X)), G(KXL_GLOBAL(__T_WORKSPACE_Y)),
                                              G(KXL_GLOBAL(__T_WORKSPACE_WIDTH)), G(KXL_GLOBAL(__T_WORKSPACE_HEIGHT))))) {
                // The wheel zooms through the powers of two around the pointer.
                frame.Line(150);
                bool wheel = false;
                // Width and height are taken before the zoom changes; their ratio to the new sizes
                // scales the position below.
                kxl::Value cw0 = canvasW(), ch0 = canvasH();
                kxl::Value zoom = G(KXL_GLOBAL(__T_IMAGE_ZOOM));
                if (kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(mouse_wheel_down)))) {
                    wheel = true;
                    // Only one branch of the chain is taken, so the wheel moves a single stop: 5
                    // goes to 4, and 1 stays 1.
                    if (kxl::Gt(zoom, 16)) zoom = 16;
                    else if (kxl::Gt(zoom, 8)) zoom = 8;
                    else if (kxl::Gt(zoom, 4)) zoom = 4;
                    else if (kxl::Gt(zoom, 2)) zoom = 2;
                    else if (kxl::Gt(zoom, 1)) zoom = 1;
                } else if (kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(mouse_wheel_up)))) {
                    wheel = true;
                    if (kxl::Lt(zoom, 2)) zoom = 2;
                    else if (kxl::Lt(zoom, 4)) zoom = 4;
                    else if (kxl::Lt(zoom, 8)) zoom = 8;
                    else if (kxl::Lt(zoom, 16)) zoom = 16;
                    else if (kxl::Lt(zoom, 32)) zoom = 32;
                }
                if (wheel) {
                    frame.Line(170);
                    // The zoom has to be set before canvasW and canvasH are called again below.
                    // The slider is moved with it, otherwise the next step would read its old
                    // value as a drag and undo the wheel.
                    G(KXL_GLOBAL(__T_IMAGE_ZOOM)) = zoom;
                    kxl::Script(self, other, kxl_Script_VyrUI_slider_set_value, kxl::Var(self, KXL_INSTANCE(slider_zoom)), G(KXL_GLOBAL(__T_IMAGE_ZOOM)));
                    zoomLabel();
                    // The distance from the corner to the pointer is scaled by the change in size.
                    // With the pointer at 500, the corner at 300 and zoom 16 to 8, the distance
                    // 200 becomes 100 and the corner 400, so the same pixel stays under the
                    // pointer.
                    kxl::Value ox = mx - G(KXL_GLOBAL(__T_IMAGE_X)), oy = my - G(KXL_GLOBAL(__T_IMAGE_Y));
                    G(KXL_GLOBAL(__T_IMAGE_X)) = mx - ox * (canvasW() / cw0);
                    G(KXL_GLOBAL(__T_IMAGE_Y)) = my - oy * (canvasH() / ch0);
                }
                frame.Line(178);
                if (kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(mouse_check_button_pressed), 3))) {
                    // Panning starts.
                    G(KXL_GLOBAL(__T_PAN)) = 1;
                    // The canvas's and the pointer's positions are kept as they were at the press;
                    // each later step works out the canvas's place from these.
                    G(KXL_GLOBAL(__T_PAN_X)) = G(KXL_GLOBAL(__T_IMAGE_X));
                    G(KXL_GLOBAL(__T_PAN_Y)) = G(KXL_GLOBAL(__T_IMAGE_Y));
                    G(KXL_GLOBAL(__T_PAN_MX)) = mx;
                    G(KXL_GLOBAL(__T_PAN_MY)) = my;
                } else if (kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(mouse_check_button_pressed), 1)) ||
                           kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(mouse_check_button_pressed), 2))) {
                    // A press on the canvas with the tool.
                    frame.Line(186);
                    if (onCanvas()) {
                        kxl::Value colour = G(KXL_GLOBAL(__T_COLOR_1)), opacity = G(KXL_GLOBAL(__T_ALPHA_1));
                        // Button 2 paints with the secondary slot, the other with the primary.
                        if (kxl::Eq(kxl::Builtin(self, KXL_BUILTIN_VAR(mouse_button)), 2)) {
                            colour = G(KXL_GLOBAL(__T_COLOR_2));
                            opacity = G(KXL_GLOBAL(__T_ALPHA_2));
                        }
                        kxl::Value tool = G(KXL_GLOBAL(__T_TOOL_SELECTED));
                        if (kxl::Eq(tool, 0) || kxl::Eq(tool, 1)) {
                            frame.Line(194);
                            // From the next step on the editor is no longer idle, and the stroke
                            // is carried on in the other branch until the button noted here is
                            // released.
                            G(KXL_GLOBAL(__T_DRAW)) = 1;
                            G(KXL_GLOBAL(__T_DRAW_MB)) = kxl::Builtin(self, KXL_BUILTIN_VAR(mouse_button));
                            // With Ctrl held nothing is painted and no undo step is opened; the
                            // picking itself is done in the steps that follow. The end of the
                            // stroke tests the same flag, so that start and end of the undo step
                            // stay paired.
                            if (!kxl::Truth(G(KXL_GLOBAL(__T_DRAW_COLOR_PICKER)))) {
                                G(KXL_GLOBAL(__T_DRAW_COLOR)) = colour;
                                G(KXL_GLOBAL(__T_DRAW_ALPHA)) = opacity;
                                G(KXL_GLOBAL(__T_DRAW_PX)) = kxl::Script(self, other, kxl_Script_editor_get_pixel_x_global);
                                G(KXL_GLOBAL(__T_DRAW_PY)) = kxl::Script(self, other, kxl_Script_editor_get_pixel_y_global);
                                // Start and end are the same pixel, and the final argument of 1
                                // has the start painted too, so a single click leaves a dot.
                                G(KXL_GLOBAL(__T_DRAW_CX)) = G(KXL_GLOBAL(__T_DRAW_PX));
                                G(KXL_GLOBAL(__T_DRAW_CY)) = G(KXL_GLOBAL(__T_DRAW_PY));
                                // The undo step is opened before the first pixel is painted and
                                // stays open over the whole stroke, which makes the stroke a
                                // single step to undo.
                                kxl::Script(self, other, kxl_Script_editor_undo_start);
                                kxl::Value changed =
                                    kxl::Eq(tool, 0)
                                        ? kxl::Script(self, other, kxl_Script_editor_draw_line, G(KXL_GLOBAL(__T_DRAW_PX)), G(KXL_GLOBAL(__T_DRAW_PY)),
                                                      G(KXL_GLOBAL(__T_DRAW_CX)), G(KXL_GLOBAL(__T_DRAW_CY)), colour, opacity, 1)
                                        : kxl::Script(self, other, kxl_Script_editor_erase_line, G(KXL_GLOBAL(__T_DRAW_PX)), G(KXL_GLOBAL(__T_DRAW_PY)),
                                                      G(KXL_GLOBAL(__T_DRAW_CX)), G(KXL_GLOBAL(__T_DRAW_CY)), opacity, 1);
                                // The flag is only ever raised during a stroke, so one changed
                                // pixel is enough to have the stroke recorded at its end.
                                if (kxl::Truth(changed)) G(KXL_GLOBAL(__T_DRAW_MODIFIED)) = 1;
                            }
                        } else if (kxl::Eq(tool, 2)) {
                            frame.Line(212);
                            kxl::Script(self, other, kxl_Script_editor_undo_start);
                            // The fill and the replace raise the rebuild flag only when they change a pixel: it is
                            // lowered for them, so that a rebuild already pending (an undo earlier in this step)
                            // does not record the click as a change, and raised again afterwards.
                            kxl::Value pending = G(KXL_GLOBAL(__T_IMAGE_SURF_UPDATE));
                            G(KXL_GLOBAL(__T_IMAGE_SURF_UPDATE)) = 0;
                            // With Shift the replace script gets the colour and opacity under the
                            // pointer as the pair to look for, read from within the single image.
                            if (key(16)) {
                                kxl::Value px = kxl::Script(self, other, kxl_Script_editor_get_pixel_x);
                                kxl::Value py = kxl::Script(self, other, kxl_Script_editor_get_pixel_y);
                                kxl::Script(self, other, kxl_Script_editor_draw_replace,
                                            kxl::Call(self, other, KXL_BUILTIN(ds_grid_get), G(KXL_GLOBAL(__T_IMAGE_GRID)), px, py),
                                            kxl::Call(self, other, KXL_BUILTIN(ds_grid_get), G(KXL_GLOBAL(__T_IMAGE_GRID_ALPHA)), px, py), colour, opacity);
                            } else {
                                kxl::Value px = kxl::Script(self, other, kxl_Script_editor_get_pixel_x_global);
                                kxl::Value py = kxl::Script(self, other, kxl_Script_editor_get_pixel_y_global);
                                // The fill starts from a pixel of the tiled canvas, but the grids
                                // hold one image only. In an image 16 wide, pixel 37 lies in the
                                // third tile and is looked up at 5.
                                kxl::Value ix = kxl::Mod(px, G(KXL_GLOBAL(__T_IMAGE_WIDTH))), iy = kxl::Mod(py, G(KXL_GLOBAL(__T_IMAGE_HEIGHT)));
                                kxl::Script(self, other, kxl_Script_editor_draw_fill, px, py,
                                            kxl::Call(self, other, KXL_BUILTIN(ds_grid_get), G(KXL_GLOBAL(__T_IMAGE_GRID)), ix, iy),
                                            kxl::Call(self, other, KXL_BUILTIN(ds_grid_get), G(KXL_GLOBAL(__T_IMAGE_GRID_ALPHA)), ix, iy), colour, opacity);
                            }
                            // The flag is read before the pending one is put back, since
                            // afterwards it could no longer tell whether this click changed
                            // anything.
                            kxl::Value changed = G(KXL_GLOBAL(__T_IMAGE_SURF_UPDATE));
                            if (kxl::Truth(pending)) G(KXL_GLOBAL(__T_IMAGE_SURF_UPDATE)) = pending;
                            kxl::Script(self, other, kxl_Script_editor_undo_end, changed);
                        }
                    }
                } else if (kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(mouse_check_button), 1)) ||
                           kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(mouse_check_button), 2))) {
                    // The colour picker tool follows the pointer while a button is held.
                    frame.Line(232);
                    // The picker opens no stroke, so the editor stays idle and this branch serves
                    // it in each step while the button is held.
                    if (onCanvas() && kxl::Eq(G(KXL_GLOBAL(__T_TOOL_SELECTED)), 3))
                        pick(kxl::Eq(kxl::Builtin(self, KXL_BUILTIN_VAR(mouse_button)), 1));
                }
            }
        }
    } else {
        // Panning, drawing or a focused window: the undo/redo repeat ends.
        frame.Line(240);
        // The history must not move on its own while a stroke or a pan is under way, so both
        // phases are ended.
        G(KXL_GLOBAL(__T_UNDO_TIMER_WAIT_START)) = 0;
        G(KXL_GLOBAL(__T_UNDO_TIMER_START)) = 0;
        if (kxl::Truth(G(KXL_GLOBAL(__T_PAN)))) {
            frame.Line(243);
            // The pan ends when the button is up or when a component has been selected.
            if (!kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(mouse_check_button), 3)) || kxl::Ge(G(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)), 0)) {
                G(KXL_GLOBAL(__T_PAN)) = 0;
            } else {
                // The position comes from the start of the pan, not from the last step. With a
                // start at 300 and the pointer moved from 500 to 520 it is 320. Movement cut off
                // by the limits below is thus not lost: when the pointer comes back, the canvas is
                // under it again.
                G(KXL_GLOBAL(__T_IMAGE_X)) = G(KXL_GLOBAL(__T_PAN_X)) + (mx - G(KXL_GLOBAL(__T_PAN_MX)));
                G(KXL_GLOBAL(__T_IMAGE_Y)) = G(KXL_GLOBAL(__T_PAN_Y)) + (my - G(KXL_GLOBAL(__T_PAN_MY)));
            }
        } else if (kxl::Truth(G(KXL_GLOBAL(__T_DRAW)))) {
            frame.Line(251);
            kxl::Value tool = G(KXL_GLOBAL(__T_TOOL_SELECTED));
            // A stroke ends when its own button is released, when the tool becomes one that does
            // not draw, or when a component is selected.
            if (!kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(mouse_check_button), G(KXL_GLOBAL(__T_DRAW_MB)))) ||
                (kxl::Ne(tool, 0) && kxl::Ne(tool, 1)) || kxl::Ge(G(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)), 0)) {
                // The stroke ends; nothing is drawn in this step.
                frame.Line(254);
                G(KXL_GLOBAL(__T_DRAW)) = 0;
                // Only a painting stroke opened an undo step, so only that one closes it. This
                // relies on the picker flag not changing between the press and this point.
                if (!kxl::Truth(G(KXL_GLOBAL(__T_DRAW_COLOR_PICKER))))
                    kxl::Script(self, other, kxl_Script_editor_undo_end, G(KXL_GLOBAL(__T_DRAW_MODIFIED)));
                // With Ctrl still down the picker mode outlives the stroke, so another press picks
                // again.
                if (!key(17)) G(KXL_GLOBAL(__T_DRAW_COLOR_PICKER)) = 0;
                // Lowered after undo_end has read it, so that the next stroke starts as unchanged.
                G(KXL_GLOBAL(__T_DRAW_MODIFIED)) = 0;
            } else if (!onCanvas()) {
                // The stroke stays open off the canvas and is only marked, so that no line is
                // drawn between where it left and where it comes back.
                G(KXL_GLOBAL(__T_DRAW_OUTSIDE)) = 1;
            } else if (kxl::Truth(G(KXL_GLOBAL(__T_DRAW_COLOR_PICKER)))) {
                // The button noted at the press chooses the slot, so pressing another one
                // meanwhile does not redirect the colour.
                pick(kxl::Eq(G(KXL_GLOBAL(__T_DRAW_MB)), 1));
            } else {
                frame.Line(266);
                bool draw, reentered = false;
                if (kxl::Truth(G(KXL_GLOBAL(__T_DRAW_OUTSIDE)))) {
                    // Back on the canvas: the stroke goes on from the pixel under the pointer, which is painted
                    // as a stroke's first point is (a segment leaves out its start, and this one has no other).
                    G(KXL_GLOBAL(__T_DRAW_OUTSIDE)) = 0;
                    reentered = true;
                    G(KXL_GLOBAL(__T_DRAW_PX)) = kxl::Script(self, other, kxl_Script_editor_get_pixel_x_global);
                    G(KXL_GLOBAL(__T_DRAW_PY)) = kxl::Script(self, other, kxl_Script_editor_get_pixel_y_global);
                    G(KXL_GLOBAL(__T_DRAW_CX)) = G(KXL_GLOBAL(__T_DRAW_PX));
                    G(KXL_GLOBAL(__T_DRAW_CY)) = G(KXL_GLOBAL(__T_DRAW_PY));
                    draw = true;
                } else {
                    // The end of the last segment becomes the start of this one, which joins the
                    // segments without gaps however fast the pointer moves. From 5, 5 to 9, 5 a
                    // line of pixels is drawn, its start left out because it is already painted.
                    G(KXL_GLOBAL(__T_DRAW_PX)) = G(KXL_GLOBAL(__T_DRAW_CX));
                    G(KXL_GLOBAL(__T_DRAW_PY)) = G(KXL_GLOBAL(__T_DRAW_CY));
                    G(KXL_GLOBAL(__T_DRAW_CX)) = kxl::Script(self, other, kxl_Script_editor_get_pixel_x_global);
                    G(KXL_GLOBAL(__T_DRAW_CY)) = kxl::Script(self, other, kxl_Script_editor_get_pixel_y_global);
                    // A pointer still on the same pixel adds nothing to the stroke.
                    draw = kxl::Ne(G(KXL_GLOBAL(__T_DRAW_PX)), G(KXL_GLOBAL(__T_DRAW_CX))) || kxl::Ne(G(KXL_GLOBAL(__T_DRAW_PY)), G(KXL_GLOBAL(__T_DRAW_CY)));
                }
                if (draw) {
                    frame.Line(282);
                    // Colour and opacity are those noted at the press, so the stroke keeps its
                    // look to the end. The final argument is 1 only after a return to the canvas,
                    // when the start pixel has not been painted yet.
                    kxl::Value changed =
                        kxl::Eq(tool, 0)
                            ? kxl::Script(self, other, kxl_Script_editor_draw_line, G(KXL_GLOBAL(__T_DRAW_PX)), G(KXL_GLOBAL(__T_DRAW_PY)), G(KXL_GLOBAL(__T_DRAW_CX)),
                                          G(KXL_GLOBAL(__T_DRAW_CY)), G(KXL_GLOBAL(__T_DRAW_COLOR)), G(KXL_GLOBAL(__T_DRAW_ALPHA)), reentered ? 1 : 0)
                            : kxl::Script(self, other, kxl_Script_editor_erase_line, G(KXL_GLOBAL(__T_DRAW_PX)), G(KXL_GLOBAL(__T_DRAW_PY)), G(KXL_GLOBAL(__T_DRAW_CX)),
                                          G(KXL_GLOBAL(__T_DRAW_CY)), G(KXL_GLOBAL(__T_DRAW_ALPHA)), reentered ? 1 : 0);
                    if (kxl::Truth(changed)) G(KXL_GLOBAL(__T_DRAW_MODIFIED)) = 1;
                }
            }
        }
    }

    // The canvas keeps at least 32 pixels inside the workspace.
    frame.Line(295);
    // Done after all movement, zooming and changes of the repeat. With a workspace at 0, 800 wide,
    // and a canvas of 128, x may go from 0 - 128 + 32 = -96 to 800 - 32 = 768.
    G(KXL_GLOBAL(__T_IMAGE_X)) = kxl::Call(self, other, KXL_BUILTIN(clamp), G(KXL_GLOBAL(__T_IMAGE_X)), G(KXL_GLOBAL(__T_WORKSPACE_X)) - canvasW() + 32,
                                           G(KXL_GLOBAL(__T_WORKSPACE_X)) + G(KXL_GLOBAL(__T_WORKSPACE_WIDTH)) - 32);
    G(KXL_GLOBAL(__T_IMAGE_Y)) = kxl::Call(self, other, KXL_BUILTIN(clamp), G(KXL_GLOBAL(__T_IMAGE_Y)), G(KXL_GLOBAL(__T_WORKSPACE_Y)) - canvasH() + 32,
                                           G(KXL_GLOBAL(__T_WORKSPACE_Y)) + G(KXL_GLOBAL(__T_WORKSPACE_HEIGHT)) - 32);

    // The menu items that only make sense with something to undo, redo or zoom. They are set again when the
    // history or the zoom they follow changed since they were last set, and every step while a menu is open (its
    // drawing and its clicks read them); an idle editor does not look its items up every step.
    frame.Line(300);
    // The number of history states; together with the index it tells whether there is anything to
    // undo or redo.
    kxl::Value size = kxl::Call(self, other, KXL_BUILTIN(ds_list_size), G(KXL_GLOBAL(__T_IMAGE_GRID_LIST)));
    kxl::Ref setSize = kxl::Var(self, KXL_INSTANCE(menu_state_size)), setIndex = kxl::Var(self, KXL_INSTANCE(menu_state_index));
    kxl::Ref setZoom = kxl::Var(self, KXL_INSTANCE(menu_state_zoom));
    if (kxl::Lt(G(KXL_GLOBAL(VYRUI_MENU_OPEN)), 0) && kxl::Eq(setSize, size) && kxl::Eq(setIndex, G(KXL_GLOBAL(__T_IMAGE_GRID_IND))) &&
        kxl::Eq(setZoom, G(KXL_GLOBAL(__T_IMAGE_ZOOM))))
        return result;
    // The three values are noted whenever the items are set, so the next step can tell that
    // nothing has changed.
    setSize = size;
    setIndex = G(KXL_GLOBAL(__T_IMAGE_GRID_IND));
    setZoom = G(KXL_GLOBAL(__T_IMAGE_ZOOM));
    // The history counts from the newest state at 0 to the oldest at size - 1. With three states,
    // index 0 allows undo but not redo, 1 allows both, and 2 allows redo only.
    kxl::Script(self, other, kxl_Script_VyrUI_menu_item_set_enabled, kxl::Var(self, KXL_INSTANCE(menu_edit)), kxl::Var(self, KXL_INSTANCE(menu_edit_undo)),
                kxl::Lt(G(KXL_GLOBAL(__T_IMAGE_GRID_IND)), size - 1) ? 1 : 0);
    kxl::Script(self, other, kxl_Script_VyrUI_menu_item_set_enabled, kxl::Var(self, KXL_INSTANCE(menu_edit)), kxl::Var(self, KXL_INSTANCE(menu_edit_redo)),
                kxl::Gt(G(KXL_GLOBAL(__T_IMAGE_GRID_IND)), 0) ? 1 : 0);
    // The limits 32 and 1 are the ends of the zoom steps, so an item is greyed out where its
    // command would have no further step to take.
    kxl::Script(self, other, kxl_Script_VyrUI_menu_item_set_enabled, kxl::Var(self, KXL_INSTANCE(menu_view)), kxl::Var(self, KXL_INSTANCE(menu_view_zoom_in)),
                kxl::Lt(G(KXL_GLOBAL(__T_IMAGE_ZOOM)), 32) ? 1 : 0);
    kxl::Script(self, other, kxl_Script_VyrUI_menu_item_set_enabled, kxl::Var(self, KXL_INSTANCE(menu_view)), kxl::Var(self, KXL_INSTANCE(menu_view_zoom_out)),
                kxl::Gt(G(KXL_GLOBAL(__T_IMAGE_ZOOM)), 1) ? 1 : 0);
    return result;
}
