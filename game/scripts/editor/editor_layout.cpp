// The editor's layout when the GUI changes size: the workspace follows the window, the image keeps its centre's
// place as a fraction of the workspace, and the menu strip, the status bar with its contents and the two
// columns at the left are moved and sized to the new GUI.
#include "../Scripts.h"

KXL_SCRIPT(editor_resize) {
    frame.Line(1);
    kxl::Value gw = kxl::Call(self, other, KXL_BUILTIN(display_get_gui_width));
    kxl::Value gh = kxl::Call(self, other, KXL_BUILTIN(display_get_gui_height));
    frame.Line(3);
    kxl::Value w = kxl::Global(KXL_GLOBAL(__T_IMAGE_WIDTH)) * kxl::Global(KXL_GLOBAL(__T_IMAGE_ZOOM)) * kxl::Global(KXL_GLOBAL(__T_IMAGE_X_REPEAT));
    kxl::Value h = kxl::Global(KXL_GLOBAL(__T_IMAGE_HEIGHT)) * kxl::Global(KXL_GLOBAL(__T_IMAGE_ZOOM)) * kxl::Global(KXL_GLOBAL(__T_IMAGE_Y_REPEAT));
    frame.Line(5);
    kxl::Value cx = kxl::Global(KXL_GLOBAL(__T_IMAGE_X)) + kxl::Div(w, 2);
    kxl::Value cy = kxl::Global(KXL_GLOBAL(__T_IMAGE_Y)) + kxl::Div(h, 2);
    // Where the centre lies as a fraction of the old workspace; an empty old workspace gives no fraction, and the
    // image then keeps its place until the step's clamp brings it into view.
    frame.Line(7);
    bool fitX = kxl::Gt(kxl::Global(KXL_GLOBAL(__T_WORKSPACE_WIDTH)), 0), fitY = kxl::Gt(kxl::Global(KXL_GLOBAL(__T_WORKSPACE_HEIGHT)), 0);
    kxl::Value rx = fitX ? (cx - kxl::Global(KXL_GLOBAL(__T_WORKSPACE_X))) / kxl::Global(KXL_GLOBAL(__T_WORKSPACE_WIDTH)) : kxl::Value(0);
    kxl::Value ry = fitY ? (cy - kxl::Global(KXL_GLOBAL(__T_WORKSPACE_Y))) / kxl::Global(KXL_GLOBAL(__T_WORKSPACE_HEIGHT)) : kxl::Value(0);
    frame.Line(9);
    kxl::Global(KXL_GLOBAL(__T_WORKSPACE_WIDTH)) = gw - kxl::Global(KXL_GLOBAL(__T_WORKSPACE_X));
    kxl::Global(KXL_GLOBAL(__T_WORKSPACE_HEIGHT)) =
        gh - kxl::Global(KXL_GLOBAL(__T_WORKSPACE_Y)) - kxl::Script(self, other, kxl_Script_VyrUI_panel_get_height, kxl::Var(self, KXL_INSTANCE(panel_bottom)));
    frame.Line(11);
    if (fitX)
        kxl::Global(KXL_GLOBAL(__T_IMAGE_X)) = kxl::Call(self, other, KXL_BUILTIN(round), kxl::Global(KXL_GLOBAL(__T_WORKSPACE_X)) + kxl::Global(KXL_GLOBAL(__T_WORKSPACE_WIDTH)) * rx) - kxl::Div(w, 2);
    if (fitY)
        kxl::Global(KXL_GLOBAL(__T_IMAGE_Y)) = kxl::Call(self, other, KXL_BUILTIN(round), kxl::Global(KXL_GLOBAL(__T_WORKSPACE_Y)) + kxl::Global(KXL_GLOBAL(__T_WORKSPACE_HEIGHT)) * ry) - kxl::Div(h, 2);

    frame.Line(14);
    kxl::Script(self, other, kxl_Script_VyrUI_menustrip_set_length, kxl::Var(self, KXL_INSTANCE(menustrip_main)), gw);
    frame.Line(15);
    kxl::Script(self, other, kxl_Script_VyrUI_panel_set_y, kxl::Var(self, KXL_INSTANCE(panel_bottom)),
                gh - kxl::Script(self, other, kxl_Script_VyrUI_panel_get_height, kxl::Var(self, KXL_INSTANCE(panel_bottom))));
    kxl::Script(self, other, kxl_Script_VyrUI_panel_set_width, kxl::Var(self, KXL_INSTANCE(panel_bottom)), gw);
    frame.Line(17);
    kxl::Value bx = kxl::Script(self, other, kxl_Script_VyrUI_panel_get_x, kxl::Var(self, KXL_INSTANCE(panel_bottom)));
    kxl::Value by = kxl::Script(self, other, kxl_Script_VyrUI_panel_get_y, kxl::Var(self, KXL_INSTANCE(panel_bottom)));
    kxl::Value bw = kxl::Script(self, other, kxl_Script_VyrUI_panel_get_width, kxl::Var(self, KXL_INSTANCE(panel_bottom)));
    kxl::Value bh = kxl::Script(self, other, kxl_Script_VyrUI_panel_get_height, kxl::Var(self, KXL_INSTANCE(panel_bottom)));

    // The status bar's contents, vertically only.
    frame.Line(22);
    kxl::Script(self, other, kxl_Script_VyrUI_image_set_y, kxl::Var(self, KXL_INSTANCE(image_arrow_right)), by + 4);
    kxl::Script(self, other, kxl_Script_VyrUI_image_set_y, kxl::Var(self, KXL_INSTANCE(image_arrow_down)), by + 8);
    kxl::Script(self, other, kxl_Script_VyrUI_label_set_y, kxl::Var(self, KXL_INSTANCE(label_image_size)),
                kxl::Script(self, other, kxl_Script_VyrUI_image_get_y, kxl::Var(self, KXL_INSTANCE(image_arrow_down))) + 1);
    kxl::Script(self, other, kxl_Script_VyrUI_image_set_y, kxl::Var(self, KXL_INSTANCE(image_cursor)), by + 7);
    kxl::Script(self, other, kxl_Script_VyrUI_label_set_y, kxl::Var(self, KXL_INSTANCE(label_mouse_pos)),
                kxl::Script(self, other, kxl_Script_VyrUI_label_get_y, kxl::Var(self, KXL_INSTANCE(label_image_size))));

    // The pointer and zoom read-outs in a narrow window. At their widest (the pointer at the far corner of the
    // largest image, the zoom at 3200 %) they keep 8 pixels apart: first the pointer sign and its read-out move
    // left, though never nearer than 8 pixels to the widest image size; then the slider shortens, though never
    // below a pixel of travel for each of its values. A wide window has them where they always stand.
    frame.Line(28);
    kxl::Value size = kxl::Var(self, KXL_INSTANCE(label_image_size)), cursor = kxl::Var(self, KXL_INSTANCE(image_cursor));
    kxl::Value pos = kxl::Var(self, KXL_INSTANCE(label_mouse_pos)), zoom = kxl::Var(self, KXL_INSTANCE(label_zoom));
    kxl::Value slider = kxl::Var(self, KXL_INSTANCE(slider_zoom));
    kxl::Call(self, other, KXL_BUILTIN(draw_set_font), kxl::Script(self, other, kxl_Script_VyrUI_label_get_font, size));
    kxl::Value sizeEnd = kxl::Script(self, other, kxl_Script_VyrUI_label_get_x, size) + kxl::Call(self, other, KXL_BUILTIN(string_width), "1024x1024");
    kxl::Call(self, other, KXL_BUILTIN(draw_set_font), kxl::Script(self, other, kxl_Script_VyrUI_label_get_font, pos));
    kxl::Value posWidth = kxl::Script(self, other, kxl_Script_VyrUI_image_get_width, cursor) + 4 + kxl::Call(self, other, KXL_BUILTIN(string_width), "1023, 1023");
    kxl::Call(self, other, KXL_BUILTIN(draw_set_font), kxl::Script(self, other, kxl_Script_VyrUI_label_get_font, zoom));
    kxl::Value zoomWidth = kxl::Call(self, other, KXL_BUILTIN(string_width), "Zoom: 3200%");
    frame.Line(30);
    kxl::Value cursorX = kxl::Call(self, other, KXL_BUILTIN(clamp), bx + bw - 100 - 10 - 11 - zoomWidth - 8 - posWidth, sizeEnd + 8, bx + 122);
    kxl::Script(self, other, kxl_Script_VyrUI_image_set_x, cursor, cursorX);
    kxl::Script(self, other, kxl_Script_VyrUI_label_set_x, pos, cursorX + kxl::Script(self, other, kxl_Script_VyrUI_image_get_width, cursor) + 4);
    frame.Line(32);
    kxl::Value shortest = kxl::Script(self, other, kxl_Script_VyrUI_slider_get_max_value, slider) - kxl::Script(self, other, kxl_Script_VyrUI_slider_get_min_value, slider) +
                          kxl::Script(self, other, kxl_Script_VyrUI_slider_get_limits, slider) * 2;
    kxl::Value length = kxl::Call(self, other, KXL_BUILTIN(clamp), bx + bw - 10 - 11 - zoomWidth - 8 - (cursorX + posWidth), shortest, 100);
    if (kxl::Ne(length, kxl::Script(self, other, kxl_Script_VyrUI_slider_get_length, slider)))
        kxl::Script(self, other, kxl_Script_VyrUI_slider_set_length, slider, length);
    kxl::Script(self, other, kxl_Script_VyrUI_slider_set_x, kxl::Var(self, KXL_INSTANCE(slider_zoom)),
                bx + bw - kxl::Script(self, other, kxl_Script_VyrUI_slider_get_length, kxl::Var(self, KXL_INSTANCE(slider_zoom))) - 10);
    kxl::Script(self, other, kxl_Script_VyrUI_slider_set_y, kxl::Var(self, KXL_INSTANCE(slider_zoom)), by + kxl::Div(bh, 2) - 2);
    kxl::Script(self, other, kxl_Script_VyrUI_label_set_x, kxl::Var(self, KXL_INSTANCE(label_zoom)),
                kxl::Script(self, other, kxl_Script_VyrUI_slider_get_x, kxl::Var(self, KXL_INSTANCE(slider_zoom))) - 11);
    kxl::Script(self, other, kxl_Script_VyrUI_label_set_y, kxl::Var(self, KXL_INSTANCE(label_zoom)),
                kxl::Script(self, other, kxl_Script_VyrUI_slider_get_y, kxl::Var(self, KXL_INSTANCE(slider_zoom))) + 1);

    // The two columns at the left reach down to the status bar; the colour frame sits on the bar.
    frame.Line(34);
    kxl::Script(self, other, kxl_Script_VyrUI_panel_set_height, kxl::Var(self, KXL_INSTANCE(panel_tools)),
                gh - kxl::Script(self, other, kxl_Script_VyrUI_menustrip_get_height, kxl::Var(self, KXL_INSTANCE(menustrip_main))) - bh + 2);
    kxl::Script(self, other, kxl_Script_VyrUI_panel_set_height, kxl::Var(self, KXL_INSTANCE(panel_options)),
                kxl::Script(self, other, kxl_Script_VyrUI_panel_get_height, kxl::Var(self, KXL_INSTANCE(panel_tools))));
    frame.Line(36);
    kxl::Script(self, other, kxl_Script_VyrUI_frame_set_y, kxl::Var(self, KXL_INSTANCE(frame_colors)),
                by - kxl::Script(self, other, kxl_Script_VyrUI_frame_get_height, kxl::Var(self, KXL_INSTANCE(frame_colors))) + 1);
    // In a short window the colour frame rises to the grid options: its heading is shown only while it stays clear
    // of the last check box by the space between two check boxes; the rule under it still parts the two groups.
    frame.Line(38);
    kxl::Value heading = kxl::Var(self, KXL_INSTANCE(label_colors)), lastBox = kxl::Var(self, KXL_INSTANCE(checkbox_pixel_grid));
    kxl::Value headingTop = kxl::Script(self, other, kxl_Script_VyrUI_frame_get_y, kxl::Var(self, KXL_INSTANCE(frame_colors))) +
                            kxl::Script(self, other, kxl_Script_VyrUI_label_get_y, heading) - kxl::Script(self, other, kxl_Script_VyrUI_label_get_height, heading);
    kxl::Value boxesEnd = kxl::Script(self, other, kxl_Script_VyrUI_checkbox_get_y, lastBox) + kxl::Script(self, other, kxl_Script_VyrUI_checkbox_get_height, lastBox);
    kxl::Script(self, other, kxl_Script_VyrUI_label_set_visible, heading, kxl::Ge(headingTop, boxesEnd + 5));
    return result;
}
