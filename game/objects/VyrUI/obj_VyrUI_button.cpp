// The button: its defaults, its step (hover, capture, look and callback) and its drawing.
#include "../../scripts/VyrUI/VyrUI_widget.h"
#include <cmath>

// Draws a nine-slice push button and runs its callback when a left click both starts and ends on
// it. Step turns the mouse state into a look, held in `ind` as the first of nine consecutive
// sprite subimages, and user event 0 draws from that number. A press records the button's id in
// two globals: VYRUI_COMPONENT_SELECTED_CUR is the capture, given back when the left button is up,
// while VYRUI_BUTTON_SELECTED outlasts the click and gives the look of the last pressed button.
// The callback needs the capture, so Step gives it back last.
KXL_EVENT(obj_VyrUI_button, Create, 0) {
    frame.Line(1);
    kxl::Var(self, KXL_INSTANCE(dx)) = 0;
    kxl::Var(self, KXL_INSTANCE(dy)) = 0;
    kxl::Var(self, KXL_INSTANCE(width)) = 128;
    kxl::Var(self, KXL_INSTANCE(height)) = 24;
    kxl::Var(self, KXL_INSTANCE(sprite)) = KXL_SPRITE(spr_VyrUI_button);
    kxl::Var(self, KXL_INSTANCE(icon)) = -1;
    kxl::Var(self, KXL_INSTANCE(icon_sub)) = 0;
    kxl::Var(self, KXL_INSTANCE(icon_spacing)) = 4;
    kxl::Var(self, KXL_INSTANCE(text)) = kxl::Value("");
    kxl::Var(self, KXL_INSTANCE(text_hor_spacing)) = 4;
    kxl::Var(self, KXL_INSTANCE(text_ver_spacing)) = 4;
    kxl::Var(self, KXL_INSTANCE(text_color_enabled)) = 0;
    kxl::Var(self, KXL_INSTANCE(text_color_disabled)) = kxl::Call(self, other, KXL_BUILTIN(make_colour_rgb), 135, 135, 135);
    kxl::Var(self, KXL_INSTANCE(text_font)) = KXL_FONT(fnt_VyrUI_ss_8);
    kxl::Var(self, KXL_INSTANCE(text_halign)) = 1;
    kxl::Var(self, KXL_INSTANCE(text_valign)) = 1;
    kxl::Var(self, KXL_INSTANCE(frame)) = -1;
    kxl::Var(self, KXL_INSTANCE(ind)) = 0;
    kxl::Var(self, KXL_INSTANCE(vis)) = 1;
    kxl::Var(self, KXL_INSTANCE(enabled)) = 1;
    kxl::Var(self, KXL_INSTANCE(action)) = -1;
    kxl::Var(self, KXL_INSTANCE(action_obj)) = -1;
    kxl::Var(self, KXL_INSTANCE(zorder)) = 0;
}

// Takes the look and asks for the container's redraw when it changes.
static void SetLook(CInstance* self, CInstance* other, double look) {
    kxl::Ref ind = kxl::Var(self, KXL_INSTANCE(ind));
    // Step asks for a look on each pass through its logic, so the comparison keeps an unchanged
    // look from causing a redraw. `ind` is a reference: the assignment below writes the instance's
    // own variable.
    if (kxl::Ne(ind, look)) {
        ind = kxl::Value(look);
        VyrUI_WidgetRedraw(self, other);
    }
}

KXL_EVENT(obj_VyrUI_button, Step, 0) {
    VyrUI_RestWatch rest(self);
    if (rest.AtRest()) return; // nothing to hover, press or release
    kxl::Value id = kxl::Builtin(self, KXL_BUILTIN_VAR(id));
    // A capture whose holder has ended is given up before anything looks at it.
    VyrUI_CaptureFree(self, other);
    // The gate: shown, enabled, and the container shown.
    frame.Line(1);
    VyrUI_ContainerSeen seen;
    bool shown = VyrUI_WidgetContainerShown(self, other, &seen);
    // A button that is hidden or disabled in the middle of a press loses the capture here. When it
    // comes back with the mouse button still down it doesn't look pressed, and the release runs no
    // callback until there is a new press.
    if (!(kxl::AndOperand(kxl::Var(self, KXL_INSTANCE(vis))) && kxl::AndOperand(kxl::Var(self, KXL_INSTANCE(enabled))) &&
          shown)) {
        frame.Line(40);
        SetLook(self, other, 36);
        VyrUI_CaptureRelease(self, other, id);
        return;
    }
    // Under the mouse, unless something else has the pointer.
    frame.Line(10);
    // Stays false when the pointer is blocked, so a blocked button takes the same branch as one
    // the mouse is not over.
    bool over = false;
    kxl::Value ax, ay;
    if (!VyrUI_WidgetBlocked(self, other, true))
        over = VyrUI_WidgetHit(self, other, kxl::Var(self, KXL_INSTANCE(width)), kxl::Var(self, KXL_INSTANCE(height)), &ax, &ay,
                               nullptr, &seen);
    frame.Line(20);
    if (over && VyrUI_CaptureFreeOrOwn(self, other, id)) {
        frame.Line(21);
        // The capture is taken before the tests for held and released below, so a press and a
        // release reported in the same step still count as a click.
        if (kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(mouse_check_button_pressed), 1))) {
            kxl::Global(KXL_GLOBAL(VYRUI_BUTTON_SELECTED)) = id;
            kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)) = id;
        }
        frame.Line(25);
        // Holding the mouse button is not enough: a press that began elsewhere and was dragged
        // onto this button shows the hover look 9, not the pressed look 18.
        bool held = kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(mouse_check_button), 1)) &&
                    kxl::Eq(kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)), id);
        SetLook(self, other, held ? 18 : 9);
        frame.Line(27);
        // Only reached with the mouse over the button, so dragging off before letting go cancels
        // the click. The default action of -1 is no script and fails the second test. The capture
        // must still be held here, which is why it is released only at the end of the step.
        if (kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(mouse_check_button_released), 1)) &&
            kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(script_exists), kxl::Var(self, KXL_INSTANCE(action)))) &&
            kxl::Eq(kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)), id))
            VyrUI_RunWidgetCallback(self, other, KXL_INSTANCE(action), KXL_INSTANCE(action_obj));
    } else {
        frame.Line(31);
        // Look 27 marks the last pressed button. It also shows while a held press is dragged off
        // the button, since the press has already set VYRUI_BUTTON_SELECTED.
        SetLook(self, other, kxl::Eq(kxl::Global(KXL_GLOBAL(VYRUI_BUTTON_SELECTED)), id) ? 27 : 0);
    }
    // The capture is given back in the first step with the left button up.
    frame.Line(35);
    if (!kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(mouse_check_button), 1))) VyrUI_CaptureRelease(self, other, id);
}

// User event 0: the nine-slice skin of the look, then the icon and the caption when there is a caption.
KXL_EVENT(obj_VyrUI_button, Other, 10) {
    frame.Line(1);
    if (!kxl::Truth(kxl::Var(self, KXL_INSTANCE(vis)))) return;
    kxl::Ref sprite = kxl::Var(self, KXL_INSTANCE(sprite)), ind = kxl::Var(self, KXL_INSTANCE(ind));
    kxl::Ref dx = kxl::Var(self, KXL_INSTANCE(dx)), dy = kxl::Var(self, KXL_INSTANCE(dy));
    kxl::Ref width = kxl::Var(self, KXL_INSTANCE(width)), height = kxl::Var(self, KXL_INSTANCE(height));
    frame.Line(3);
    // One subimage's size serves as the corner size for all nine pieces, so `width` should be at
    // least twice `sw` and `height` twice `sh` for the middle pieces to have a size.
    kxl::Value sw = kxl::Call(self, other, KXL_BUILTIN(sprite_get_width), sprite);
    kxl::Value sh = kxl::Call(self, other, KXL_BUILTIN(sprite_get_height), sprite);
    frame.Line(5);
    // Subimages run clockwise from the top left: even numbers 0 to 6 are the corners, odd numbers
    // 1 to 7 the edges, and 8 is the centre. With look 18 the top right corner is subimage 20.
    kxl::Call(self, other, KXL_BUILTIN(draw_sprite), sprite, ind + 0, dx, dy);
    kxl::Call(self, other, KXL_BUILTIN(draw_sprite), sprite, ind + 2, dx + width - sw, dy);
    kxl::Call(self, other, KXL_BUILTIN(draw_sprite), sprite, ind + 4, dx + width - sw, dy + height - sh);
    kxl::Call(self, other, KXL_BUILTIN(draw_sprite), sprite, ind + 6, dx, dy + height - sh);
    frame.Line(9);
    // Edges stretch along one axis only. With a width of 128 and 8-pixel corners, the top edge
    // starts at `dx` + 8 and is 112 wide.
    kxl::Call(self, other, KXL_BUILTIN(draw_sprite_stretched), sprite, ind + 1, dx + sw, dy, width - 2 * sw, sh);
    kxl::Call(self, other, KXL_BUILTIN(draw_sprite_stretched), sprite, ind + 3, dx + width - sw, dy + sh, sw, height - 2 * sh);
    kxl::Call(self, other, KXL_BUILTIN(draw_sprite_stretched), sprite, ind + 5, dx + sw, dy + height - sh, width - 2 * sw, sh);
    kxl::Call(self, other, KXL_BUILTIN(draw_sprite_stretched), sprite, ind + 7, dx, dy + sh, sw, height - 2 * sh);
    kxl::Call(self, other, KXL_BUILTIN(draw_sprite_stretched), sprite, ind + 8, dx + sw, dy + sh, width - 2 * sw,
              height - 2 * sh);

    // The caption and its icon.
    frame.Line(15);
    kxl::Ref text = kxl::Var(self, KXL_INSTANCE(text));
    if (kxl::Eq(text, "")) return;
    frame.Line(16);
    // The font must be set before the measuring below, because string_height and string_width use
    // the current font.
    kxl::Call(self, other, KXL_BUILTIN(draw_set_font), kxl::Var(self, KXL_INSTANCE(text_font)));
    kxl::Call(self, other, KXL_BUILTIN(draw_set_halign), kxl::Var(self, KXL_INSTANCE(text_halign)));
    kxl::Call(self, other, KXL_BUILTIN(draw_set_valign), kxl::Var(self, KXL_INSTANCE(text_valign)));
    bool enabled = kxl::Truth(kxl::Var(self, KXL_INSTANCE(enabled)));
    kxl::Call(self, other, KXL_BUILTIN(draw_set_colour),
              enabled ? kxl::Var(self, KXL_INSTANCE(text_color_enabled)) : kxl::Var(self, KXL_INSTANCE(text_color_disabled)));
    frame.Line(21);
    kxl::Ref icon = kxl::Var(self, KXL_INSTANCE(icon)), iconSpacing = kxl::Var(self, KXL_INSTANCE(icon_spacing));
    bool hasIcon = kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(sprite_exists), icon));
    kxl::Value iw = 0, ih = 0;
    if (hasIcon) {
        iw = kxl::Call(self, other, KXL_BUILTIN(sprite_get_width), icon);
        ih = kxl::Call(self, other, KXL_BUILTIN(sprite_get_height), icon);
    }
    double ia = enabled ? 1 : 0.5;
    frame.Line(27);
    kxl::Ref valign = kxl::Var(self, KXL_INSTANCE(text_valign));
    kxl::Ref horSpacing = kxl::Var(self, KXL_INSTANCE(text_hor_spacing));
    kxl::Ref verSpacing = kxl::Var(self, KXL_INSTANCE(text_ver_spacing));
    kxl::Value iy = 0;
    if (hasIcon) {
        // draw_sprite_ext places the sprite's origin, so the offset is added to make the rest of
        // the sum the icon's top edge. In the middle case, a 16-high icon in a 24-high button
        // starts 12 - 8 = 4 pixels down. The top and bottom cases centre the icon on the caption's
        // line when `icon_spacing` equals `text_ver_spacing`, as it does by default.
        kxl::Value yo = kxl::Call(self, other, KXL_BUILTIN(sprite_get_yoffset), icon);
        kxl::Value th = kxl::Call(self, other, KXL_BUILTIN(string_height), text);
        if (kxl::Eq(valign, 0))
            iy = dy + yo + kxl::Div(th, 2) - kxl::Div(ih, 2) + iconSpacing;
        else if (kxl::Eq(valign, 1))
            iy = dy + yo + kxl::Div(height, 2) - kxl::Div(ih, 2);
        else if (kxl::Eq(valign, 2))
            iy = dy + yo + height - kxl::Div(th, 2) - kxl::Div(ih, 2) - iconSpacing;
    }
    frame.Line(37);
    kxl::Value ty = 0;
    double v = std::trunc(valign.Real());
    // The caption's anchor is its top, middle or bottom, matching the vertical alignment set
    // above; in a 24-high button the middle is `dy` + 12.
    if (v == 0)
        ty = dy + verSpacing;
    else if (v == 1)
        ty = dy + kxl::Div(height, 2);
    else if (v == 2)
        ty = dy + height - verSpacing;
    frame.Line(44);
    // Look 18 is the pressed one: icon and caption move down one pixel with it.
    double p = kxl::Eq(ind, 18) ? 1 : 0;
    frame.Line(46);
    double h = std::trunc(kxl::Var(self, KXL_INSTANCE(text_halign)).Real());
    // Another alignment leaves only the skin drawn.
    if (h != 0 && h != 1 && h != 2) return;
    kxl::Value xo = kxl::Call(self, other, KXL_BUILTIN(sprite_get_xoffset), icon);
    kxl::Value tx, ix;
    // With both spacings 4 and a 16-wide icon, the icon covers 4 to 20 and the caption starts at
    // 24.
    if (h == 0) {
        tx = dx + horSpacing;
        if (hasIcon) {
            tx += iw + iconSpacing;
            ix = dx + xo + iconSpacing;
        }
    } else if (h == 1) {
        // The caption is centred on `tx`, which moves right to make room for the icon. With width
        // 128, a 16-wide icon and spacing 4, the caption's centre is 64 + 8 + 2 = 74 and the icon
        // starts at 64 - 16 - 8 - 2 = 38.
        tx = dx + kxl::Div(width, 2);
        if (hasIcon) {
            tx += kxl::Div(iw, 2) + kxl::Div(horSpacing, 2);
            ix = dx + xo + kxl::Div(width, 2) - iw - kxl::Div(iw, 2) - kxl::Div(horSpacing, 2);
        }
    } else {
        // `tx` is the caption's right end, so the icon's place depends on the caption's measured
        // width. With width 128, spacing 4, a 40-wide caption and a 16-wide icon, the caption
        // covers 84 to 124 and the icon 64 to 80.
        tx = dx + width - horSpacing;
        if (hasIcon)
            ix = dx + xo + width - iw - kxl::Call(self, other, KXL_BUILTIN(string_width), text) - 2 * horSpacing;
    }
    frame.Line(66);
    if (hasIcon)
        kxl::Call(self, other, KXL_BUILTIN(draw_sprite_ext), icon, kxl::Var(self, KXL_INSTANCE(icon_sub)), ix, iy + p, 1, 1, 0,
                  0xFFFFFF, ia);
    kxl::Call(self, other, KXL_BUILTIN(draw_text), tx, ty + p, text);
}
