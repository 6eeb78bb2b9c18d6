// The editor's state and image model: editor_init gives every __T_ global its start value (the view, the
// 16 x 16 transparent image, its one-state history, the colours, tools and timers) and opens the image named on
// the command line; editor_free destroys the history's grids and lists and the render cache.
#include "../Scripts.h"

KXL_SCRIPT(editor_free) {
    frame.Line(1);
    for (kxl::Value i = 0; kxl::Lt(i, kxl::Call(self, other, KXL_BUILTIN(ds_list_size), kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_LIST)))); i += 1)
        kxl::Call(self, other, KXL_BUILTIN(ds_grid_destroy),
                  kxl::Call(self, other, KXL_BUILTIN(ds_list_find_value), kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_LIST)), i));
    frame.Line(3);
    for (kxl::Value i = 0; kxl::Lt(i, kxl::Call(self, other, KXL_BUILTIN(ds_list_size), kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_ALPHA_LIST)))); i += 1)
        kxl::Call(self, other, KXL_BUILTIN(ds_grid_destroy),
                  kxl::Call(self, other, KXL_BUILTIN(ds_list_find_value), kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_ALPHA_LIST)), i));
    frame.Line(5);
    kxl::Call(self, other, KXL_BUILTIN(ds_list_destroy), kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_LIST)));
    kxl::Call(self, other, KXL_BUILTIN(ds_list_destroy), kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_ALPHA_LIST)));
    frame.Line(7);
    if (kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(surface_exists), kxl::Global(KXL_GLOBAL(__T_IMAGE_SURF)))))
        kxl::Call(self, other, KXL_BUILTIN(surface_free), kxl::Global(KXL_GLOBAL(__T_IMAGE_SURF)));
    return result;
}

// Whether a text is one or more digits.
static bool Digits(CInstance* self, CInstance* other, const kxl::Value& text) {
    return kxl::Ne(text, "") && kxl::Eq(kxl::Call(self, other, KXL_BUILTIN(string_digits), text), text);
}

// A temporary file of the editor that no running editor can own. Only a name of exactly the form the editor gives
// its temporary files ("tessara-KIND-SECONDS-TIMER.EXT": digits, a dash, digits, then nothing, ".png", ".jpg" or
// ".jpeg") can be one; any other name is the user's, however it begins. An editor holds such a file only while it
// opens or saves an image, so one made more than ten minutes ago (or more than a day ahead of the clock) is left
// over from a run that ended.
static bool StaleTemporary(CInstance* self, CInstance* other, const kxl::Value& name) {
    kxl::Value rest = kxl::Call(self, other, KXL_BUILTIN(string_delete), name, 1, 13);  // "tessara-open-", "tessara-save-"
    kxl::Value dash = kxl::Call(self, other, KXL_BUILTIN(string_pos), "-", rest);
    if (kxl::Le(dash, 1)) return false;
    kxl::Value stamp = kxl::Call(self, other, KXL_BUILTIN(string_copy), rest, 1, dash - 1);
    kxl::Value tail = kxl::Call(self, other, KXL_BUILTIN(string_delete), rest, 1, dash);
    kxl::Value dot = kxl::Call(self, other, KXL_BUILTIN(string_pos), ".", tail);
    kxl::Value timer = tail, ext = "";
    if (kxl::Gt(dot, 0)) {
        timer = kxl::Call(self, other, KXL_BUILTIN(string_copy), tail, 1, dot - 1);
        ext = kxl::Call(self, other, KXL_BUILTIN(string_lower), kxl::Call(self, other, KXL_BUILTIN(string_delete), tail, 1, dot - 1));
    }
    if (!Digits(self, other, stamp) || !Digits(self, other, timer)) return false;
    if (kxl::Ne(ext, "") && kxl::Ne(ext, ".png") && kxl::Ne(ext, ".jpg") && kxl::Ne(ext, ".jpeg")) return false;
    kxl::Value age = kxl::Call(self, other, KXL_BUILTIN(date_current_datetime)) * 86400 - kxl::Call(self, other, KXL_BUILTIN(real), stamp);
    return kxl::Gt(age, 600) || kxl::Lt(age, -86400);
}

KXL_SCRIPT(editor_init) {
    frame.Line(1);
    kxl::Global(KXL_GLOBAL(__T_VERSION)) = "1.0.30";
    kxl::Global(KXL_GLOBAL(__T_FILENAME)) = "";
    kxl::Global(KXL_GLOBAL(__T_MODIFIED)) = 0;
    // Nothing of the editor moves on its own but the caret: at rest it may sleep until the next input.
    kxl::Call(self, other, KXL_BUILTIN(os_powersave_enable), 1);

    // The temporary files an earlier run left in the save area; the user's own files there stay.
    frame.Line(5);
    for (const char* mask : {"tessara-open-*", "tessara-save-*"}) {
        kxl::Value name = kxl::Call(self, other, KXL_BUILTIN(file_find_first), mask, 32);  // fa_archive
        while (kxl::Ne(name, "")) {
            frame.Line(7);
            if (StaleTemporary(self, other, name)) kxl::Call(self, other, KXL_BUILTIN(file_delete), name);
            name = kxl::Call(self, other, KXL_BUILTIN(file_find_next));
        }
        kxl::Call(self, other, KXL_BUILTIN(file_find_close));
    }
    frame.Line(11);
    kxl::Script(self, other, kxl_Script_editor_set_caption);
    kxl::Script(self, other, kxl_Script_editor_ui_init);

    // The workspace: right of the option column, below the menu bar, above the status bar.
    frame.Line(14);
    kxl::Global(KXL_GLOBAL(__T_WORKSPACE_X)) =
        kxl::Script(self, other, kxl_Script_VyrUI_panel_get_x, kxl::Var(self, KXL_INSTANCE(panel_options))) +
        kxl::Script(self, other, kxl_Script_VyrUI_panel_get_width, kxl::Var(self, KXL_INSTANCE(panel_options)));
    kxl::Global(KXL_GLOBAL(__T_WORKSPACE_Y)) = kxl::Script(self, other, kxl_Script_VyrUI_menustrip_get_height, kxl::Var(self, KXL_INSTANCE(menustrip_main)));
    kxl::Global(KXL_GLOBAL(__T_WORKSPACE_WIDTH)) =
        kxl::Call(self, other, KXL_BUILTIN(display_get_gui_width)) - kxl::Global(KXL_GLOBAL(__T_WORKSPACE_X));
    kxl::Global(KXL_GLOBAL(__T_WORKSPACE_HEIGHT)) =
        kxl::Call(self, other, KXL_BUILTIN(display_get_gui_height)) - kxl::Global(KXL_GLOBAL(__T_WORKSPACE_Y)) -
        kxl::Script(self, other, kxl_Script_VyrUI_panel_get_height, kxl::Var(self, KXL_INSTANCE(panel_bottom)));

    frame.Line(20);
    kxl::Global(KXL_GLOBAL(__T_IMAGE_WIDTH)) = 16;
    kxl::Global(KXL_GLOBAL(__T_IMAGE_HEIGHT)) = 16;
    kxl::Script(self, other, kxl_Script_VyrUI_label_set_text, kxl::Var(self, KXL_INSTANCE(label_image_size)),
                kxl::Call(self, other, KXL_BUILTIN(string), kxl::Global(KXL_GLOBAL(__T_IMAGE_WIDTH))) + kxl::Value("x") +
                    kxl::Call(self, other, KXL_BUILTIN(string), kxl::Global(KXL_GLOBAL(__T_IMAGE_HEIGHT))));
    frame.Line(23);
    kxl::Global(KXL_GLOBAL(__T_IMAGE_ZOOM)) = 8;
    kxl::Script(self, other, kxl_Script_VyrUI_slider_set_value, kxl::Var(self, KXL_INSTANCE(slider_zoom)), kxl::Global(KXL_GLOBAL(__T_IMAGE_ZOOM)));
    kxl::Script(self, other, kxl_Script_VyrUI_label_set_text, kxl::Var(self, KXL_INSTANCE(label_zoom)),
                kxl::Value("Zoom: ") + kxl::Call(self, other, KXL_BUILTIN(string), kxl::Global(KXL_GLOBAL(__T_IMAGE_ZOOM)) * 100) + kxl::Value("%"));
    frame.Line(26);
    kxl::Global(KXL_GLOBAL(__T_IMAGE_X_REPEAT)) = 1;
    kxl::Global(KXL_GLOBAL(__T_IMAGE_Y_REPEAT)) = 1;

    // The image area centred in the workspace.
    frame.Line(29);
    kxl::Global(KXL_GLOBAL(__T_IMAGE_X)) =
        kxl::Global(KXL_GLOBAL(__T_WORKSPACE_X)) + kxl::Div(kxl::Global(KXL_GLOBAL(__T_WORKSPACE_WIDTH)), 2) -
        kxl::Div(kxl::Global(KXL_GLOBAL(__T_IMAGE_WIDTH)) * kxl::Global(KXL_GLOBAL(__T_IMAGE_X_REPEAT)) * kxl::Global(KXL_GLOBAL(__T_IMAGE_ZOOM)), 2);
    kxl::Global(KXL_GLOBAL(__T_IMAGE_Y)) =
        kxl::Global(KXL_GLOBAL(__T_WORKSPACE_Y)) + kxl::Div(kxl::Global(KXL_GLOBAL(__T_WORKSPACE_HEIGHT)), 2) -
        kxl::Div(kxl::Global(KXL_GLOBAL(__T_IMAGE_HEIGHT)) * kxl::Global(KXL_GLOBAL(__T_IMAGE_Y_REPEAT)) * kxl::Global(KXL_GLOBAL(__T_IMAGE_ZOOM)), 2);

    // The image and its history of one state.
    frame.Line(32);
    kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_LIST)) = kxl::Call(self, other, KXL_BUILTIN(ds_list_create));
    kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_ALPHA_LIST)) = kxl::Call(self, other, KXL_BUILTIN(ds_list_create));
    kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_IND)) = 0;
    kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_TEMP)) = -1;
    kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_ALPHA_TEMP)) = -1;
    frame.Line(37);
    kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID)) =
        kxl::Call(self, other, KXL_BUILTIN(ds_grid_create), kxl::Global(KXL_GLOBAL(__T_IMAGE_WIDTH)), kxl::Global(KXL_GLOBAL(__T_IMAGE_HEIGHT)));
    kxl::Call(self, other, KXL_BUILTIN(ds_grid_clear), kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID)), 16777215);  // c_white
    kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_ALPHA)) =
        kxl::Call(self, other, KXL_BUILTIN(ds_grid_create), kxl::Global(KXL_GLOBAL(__T_IMAGE_WIDTH)), kxl::Global(KXL_GLOBAL(__T_IMAGE_HEIGHT)));
    kxl::Call(self, other, KXL_BUILTIN(ds_grid_clear), kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_ALPHA)), 0);
    frame.Line(41);
    kxl::Call(self, other, KXL_BUILTIN(ds_list_add), kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_LIST)), kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID)));
    kxl::Call(self, other, KXL_BUILTIN(ds_list_add), kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_ALPHA_LIST)), kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_ALPHA)));
    kxl::Global(KXL_GLOBAL(__T_SAVED_GRID)) = kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID));
    frame.Line(43);
    kxl::Global(KXL_GLOBAL(__T_IMAGE_SURF)) = -1;
    kxl::Global(KXL_GLOBAL(__T_IMAGE_SURF_UPDATE)) = 0;

    frame.Line(46);
    kxl::Global(KXL_GLOBAL(__T_COLOR_SELECTED)) = 0;
    kxl::Global(KXL_GLOBAL(__T_COLOR_1)) = 0;
    kxl::Global(KXL_GLOBAL(__T_COLOR_2)) = 16777215;
    kxl::Global(KXL_GLOBAL(__T_ALPHA_1)) = 1;
    kxl::Global(KXL_GLOBAL(__T_ALPHA_2)) = 1;
    kxl::Global(KXL_GLOBAL(__T_GRID_COLOR)) = 8421504;
    frame.Line(52);
    kxl::Global(KXL_GLOBAL(__T_TOOL_SELECTED)) = 0;
    kxl::Global(KXL_GLOBAL(__T_MAX_UNDO)) = 200;

    frame.Line(55);
    kxl::Global(KXL_GLOBAL(__T_UNDO_TIMER_WAIT_START)) = 0;
    kxl::Global(KXL_GLOBAL(__T_UNDO_TIMER_START)) = 0;
    kxl::Global(KXL_GLOBAL(__T_UNDO_TYPE)) = 0;
    kxl::Global(KXL_GLOBAL(__T_REDO_KEY_TYPE)) = 0;
    kxl::Global(KXL_GLOBAL(__T_UNDO_TIMER_WAIT_MAX)) = kxl::Call(self, other, KXL_BUILTIN(round), kxl::Builtin(self, KXL_BUILTIN_VAR(room_speed)) / 2.5);
    kxl::Global(KXL_GLOBAL(__T_UNDO_TIMER_WAIT)) = 0;
    kxl::Global(KXL_GLOBAL(__T_UNDO_TIMER_MAX)) = kxl::Call(self, other, KXL_BUILTIN(round), kxl::Builtin(self, KXL_BUILTIN_VAR(room_speed)) / 20);
    kxl::Global(KXL_GLOBAL(__T_UNDO_TIMER)) = 0;

    frame.Line(64);
    kxl::Global(KXL_GLOBAL(__T_DRAW)) = 0;
    kxl::Global(KXL_GLOBAL(__T_DRAW_MB)) = 1;                                       // mb_left
    kxl::Global(KXL_GLOBAL(__T_DRAW_OUTSIDE)) = 0;
    kxl::Global(KXL_GLOBAL(__T_DRAW_MODIFIED)) = 0;
    kxl::Global(KXL_GLOBAL(__T_DRAW_COLOR)) = kxl::Global(KXL_GLOBAL(__T_COLOR_1));
    kxl::Global(KXL_GLOBAL(__T_DRAW_ALPHA)) = kxl::Global(KXL_GLOBAL(__T_ALPHA_1));
    kxl::Global(KXL_GLOBAL(__T_DRAW_COLOR_PICKER)) = 0;
    frame.Line(71);
    kxl::Global(KXL_GLOBAL(__T_PAN)) = 0;
    kxl::Global(KXL_GLOBAL(__T_PAN_X)) = 0;
    kxl::Global(KXL_GLOBAL(__T_PAN_Y)) = 0;

    frame.Line(74);
    kxl::Global(KXL_GLOBAL(__T_COL_R)) = "0";
    kxl::Global(KXL_GLOBAL(__T_COL_G)) = "0";
    kxl::Global(KXL_GLOBAL(__T_COL_B)) = "0";
    kxl::Global(KXL_GLOBAL(__T_COL_H)) = "0";
    kxl::Global(KXL_GLOBAL(__T_COL_S)) = "0";
    kxl::Global(KXL_GLOBAL(__T_COL_V)) = "0";
    kxl::Global(KXL_GLOBAL(__T_COL_ALPHA)) = "255";
    kxl::Global(KXL_GLOBAL(__T_COL_HEX)) = "000000";
    frame.Line(82);
    kxl::Global(KXL_GLOBAL(__T_NEW_IMAGE_WIDTH)) = 0;
    kxl::Global(KXL_GLOBAL(__T_NEW_IMAGE_HEIGHT)) = 0;

    // The image named on the command line: a PNG or JPEG file by its extension, in any letter case. A name that
    // leads to no image is reported as File > Open reports it (other parameters are the runtime's own).
    frame.Line(85);
    kxl::Var(self, KXL_INSTANCE(open_message)) = "";
    kxl::Var(self, KXL_INSTANCE(open_message_drawn)) = 0;
    kxl::Var(self, KXL_INSTANCE(open_message_waits)) = 0;
    if (kxl::Gt(kxl::Call(self, other, KXL_BUILTIN(parameter_count)), 1)) {
        kxl::Value path = kxl::Call(self, other, KXL_BUILTIN(parameter_string), 1);
        frame.Line(88);
        kxl::Value ext = kxl::Call(self, other, KXL_BUILTIN(string_lower), kxl::Call(self, other, KXL_BUILTIN(filename_ext), path));
        if (kxl::Eq(ext, ".png") || kxl::Eq(ext, ".jpg") || kxl::Eq(ext, ".jpeg")) {
            kxl::Var(self, KXL_INSTANCE(open_message_waits)) = 1;
            kxl::Script(self, other, kxl_Script_editor_load, path, 0);
            kxl::Var(self, KXL_INSTANCE(open_message_waits)) = 0;
        }
    }
    return result;
}
