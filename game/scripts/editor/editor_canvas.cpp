// The canvas: a checkerboard under the image area, the image zoomed (once, or repeated for the tiling preview),
// tile lines, the pixel grid and a border, all drawn in the GUI layer from the render cache. The cache is a
// surface of the image's size whose pixels are the cells' colours and alphas; it is written straight from the two
// grids, and only where cells changed since it was last written.
#include "editor_widgets.h"

KXL_SCRIPT(editor_draw) {
    frame.Line(1);
    kxl::Value W = kxl::Global(KXL_GLOBAL(__T_IMAGE_WIDTH)), H = kxl::Global(KXL_GLOBAL(__T_IMAGE_HEIGHT));
    kxl::Value Z = kxl::Global(KXL_GLOBAL(__T_IMAGE_ZOOM));
    kxl::Value XR = kxl::Global(KXL_GLOBAL(__T_IMAGE_X_REPEAT)), YR = kxl::Global(KXL_GLOBAL(__T_IMAGE_Y_REPEAT));
    kxl::Value IX = kxl::Global(KXL_GLOBAL(__T_IMAGE_X)), IY = kxl::Global(KXL_GLOBAL(__T_IMAGE_Y));
    kxl::Value WX = kxl::Global(KXL_GLOBAL(__T_WORKSPACE_X)), WY = kxl::Global(KXL_GLOBAL(__T_WORKSPACE_Y));
    kxl::Value WW = kxl::Global(KXL_GLOBAL(__T_WORKSPACE_WIDTH)), WH = kxl::Global(KXL_GLOBAL(__T_WORKSPACE_HEIGHT));
    kxl::Value w = W * Z * XR;                                                      // var w = W * Z * XR;
    kxl::Value h = H * Z * YR;                                                      // var h = H * Z * YR;
    // A line or rectangle in the grid colour.
    auto line = [&](const kxl::Value& x, const kxl::Value& y, const kxl::Value& lw, const kxl::Value& lh) {
        kxl::Call(self, other, KXL_BUILTIN(draw_sprite_stretched_ext), KXL_SPRITE(spr_point), 0, x, y, lw, lh,
                  kxl::Global(KXL_GLOBAL(__T_GRID_COLOR)), 1);
    };

    // The render cache.
    frame.Line(3);
    if (!kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(surface_exists), kxl::Global(KXL_GLOBAL(__T_IMAGE_SURF)))) ||
        kxl::Truth(kxl::Global(KXL_GLOBAL(__T_IMAGE_SURF_UPDATE)))) {
        frame.Line(4);
        if (!kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(surface_exists), kxl::Global(KXL_GLOBAL(__T_IMAGE_SURF)))))
            kxl::Global(KXL_GLOBAL(__T_IMAGE_SURF)) = kxl::Call(self, other, KXL_BUILTIN(surface_create), W, H);
        // A surface that could not be made leaves the rebuild pending for the next frame.
        if (kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(surface_exists), kxl::Global(KXL_GLOBAL(__T_IMAGE_SURF))))) {
            frame.Line(5);
            kxl::Global(KXL_GLOBAL(__T_IMAGE_SURF_UPDATE)) = 0;
            frame.Line(6);
            kxl::Call(self, other, KXL_BUILTIN(ds_grid_to_surface), kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID)),
                      kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_ALPHA)), kxl::Global(KXL_GLOBAL(__T_IMAGE_SURF)));
            frame.Line(7);
            kxl::Call(self, other, KXL_BUILTIN(draw_set_colour_write_enable), 1, 1, 1, 1);
            kxl::Call(self, other, KXL_BUILTIN(draw_set_colour), 0);
            kxl::Call(self, other, KXL_BUILTIN(draw_set_blend_mode), 0);               // bm_normal
            kxl::Call(self, other, KXL_BUILTIN(draw_set_alpha), 1);
        }
    }

    // The checkerboard, in tiles of the background sprite from the image's corner, skipping what lies outside.
    frame.Line(10);
    kxl::Value tileW = kxl::Call(self, other, KXL_BUILTIN(sprite_get_width), KXL_SPRITE(spr_bg));
    kxl::Value tileH = kxl::Call(self, other, KXL_BUILTIN(sprite_get_height), KXL_SPRITE(spr_bg));
    // Only the tiles that reach into the workspace are drawn. A column or row that ends left of or above it is
    // passed over, and once a column (row) starts right of (below) it every later one does too; a tile the two
    // loops reach is then one VyrUI_rir passes with the workspace, and is drawn without asking it. The whole tiles
    // before the workspace's left and top edges are stepped over at once: the first column (row) looked at is the
    // one holding the edge.
    kxl::Value tx0 = 0, ty0 = 0;
    if (kxl::Gt(tileW, 0) && kxl::Gt(WX - IX, 0)) tx0 = kxl::Call(self, other, KXL_BUILTIN(floor), (WX - IX) / tileW) * tileW;
    if (kxl::Gt(tileH, 0) && kxl::Gt(WY - IY, 0)) ty0 = kxl::Call(self, other, KXL_BUILTIN(floor), (WY - IY) / tileH) * tileH;
    for (kxl::Value tx = tx0; kxl::Lt(tx, w); tx += tileW) {
        if (kxl::Ge(IX + tx, WX + WW)) break;
        kxl::Value sw = tileW;
        if (kxl::Gt(tx + tileW, w)) sw = w - tx;
        if (!kxl::Ge(IX + tx + sw - 1, WX)) continue;
        for (kxl::Value ty = ty0; kxl::Lt(ty, h); ty += tileH) {
            frame.Line(12);
            kxl::Value sh = tileH;
            if (kxl::Gt(ty + tileH, h)) sh = h - ty;
            frame.Line(14);
            if (kxl::Ge(IX + tx, WX + WW) || kxl::Ge(IY + ty, WY + WH)) break;
            if (!kxl::Ge(IY + ty + sh - 1, WY)) continue;
            frame.Line(15);
            kxl::Call(self, other, KXL_BUILTIN(draw_sprite_part), KXL_SPRITE(spr_bg), 0, 0, 0, sw, sh, IX + tx, IY + ty);
        }
    }

    // The image: one copy, or the tiling preview with its tile lines.
    frame.Line(20);
    bool cached = kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(surface_exists), kxl::Global(KXL_GLOBAL(__T_IMAGE_SURF))));
    if (kxl::Gt(XR, 1) || kxl::Gt(YR, 1)) {
        for (kxl::Value i = 0; kxl::Lt(i, XR); i += 1) {
            for (kxl::Value j = 0; kxl::Lt(j, YR); j += 1) {
                frame.Line(22);
                kxl::Value px = IX + W * Z * i;
                kxl::Value py = IY + H * Z * j;
                if (kxl::Ge(px, WX + WW) || kxl::Ge(py, WY + WH)) break;
                frame.Line(24);
                if (kxl::Truth(kxl::Script(self, other, kxl_Script_VyrUI_rir, px, py, W * Z, H * Z, WX, WY, WW, WH))) {
                    if (cached)
                        kxl::Call(self, other, KXL_BUILTIN(draw_surface_ext), kxl::Global(KXL_GLOBAL(__T_IMAGE_SURF)), px, py, Z, Z, 0, 16777215, 1);
                    frame.Line(26);
                    if (!kxl::Truth(EditorWidgetField(self, other, kxl::Var(self, KXL_INSTANCE(checkbox_pixel_grid)), KXL_INSTANCE(checked), kxl_Script_VyrUI_checkbox_is_checked)) &&
                        kxl::Truth(EditorWidgetField(self, other, kxl::Var(self, KXL_INSTANCE(checkbox_grid_lines)), KXL_INSTANCE(checked), kxl_Script_VyrUI_checkbox_is_checked))) {
                        if (kxl::Gt(j, 0)) line(px, py, W * Z, 1);
                        if (kxl::Gt(i, 0)) line(px, py, 1, H * Z);
                    }
                }
            }
        }
    } else if (cached) {
        frame.Line(31);
        kxl::Call(self, other, KXL_BUILTIN(draw_surface_ext), kxl::Global(KXL_GLOBAL(__T_IMAGE_SURF)), IX, IY, Z, Z, 0, 16777215, 1);
    }

    // The pixel grid, from the first line at or left of the workspace's edge to its far edge.
    frame.Line(35);
    if (kxl::Truth(EditorWidgetField(self, other, kxl::Var(self, KXL_INSTANCE(checkbox_pixel_grid)), KXL_INSTANCE(checked), kxl_Script_VyrUI_checkbox_is_checked)) &&
        kxl::Gt(Z, 1)) {
        frame.Line(36);
        kxl::Value i0 = 2 - kxl::Call(self, other, KXL_BUILTIN(min), 1, kxl::Div(IX - WX + Z * 2, Z));
        for (kxl::Value i = i0; kxl::Lt(i, W * XR); i += 1) {
            if (kxl::Ge(IX + i * Z, WX + WW)) break;
            line(IX + i * Z, IY, 1, H * YR * Z);
        }
        frame.Line(40);
        kxl::Value j0 = 2 - kxl::Call(self, other, KXL_BUILTIN(min), 1, kxl::Div(IY - WY + Z * 2, Z));
        for (kxl::Value j = j0; kxl::Lt(j, H * YR); j += 1) {
            if (kxl::Ge(IY + j * Z, WY + WH)) break;
            line(IX, IY + j * Z, W * XR * Z, 1);
        }
    }

    // The border, each side only where it lies inside the workspace.
    frame.Line(45);
    if (kxl::Ge(IY - 1, WY)) line(IX - 1, IY - 1, w + 2, 1);
    if (kxl::Lt(IY + h, WY + WH)) line(IX - 1, IY + h, w + 2, 1);
    if (kxl::Ge(IX - 1, WX)) line(IX - 1, IY - 1, 1, h + 2);
    if (kxl::Lt(IX + w, WX + WW)) line(IX + w, IY - 1, 1, h + 2);

    // Outside the workspace the room's colour again, over whatever of the canvas reached there: the toolkit's
    // panels cover it, but the soft edges of their text let what lies under them show through.
    frame.Line(50);
    kxl::Value gw = kxl::Call(self, other, KXL_BUILTIN(display_get_gui_width));
    kxl::Value gh = kxl::Call(self, other, KXL_BUILTIN(display_get_gui_height));
    kxl::Value back = kxl::Builtin(self, KXL_BUILTIN_VAR(background_colour));
    auto cover = [&](const kxl::Value& x, const kxl::Value& y, const kxl::Value& cw, const kxl::Value& ch) {
        if (kxl::Gt(cw, 0) && kxl::Gt(ch, 0))
            kxl::Call(self, other, KXL_BUILTIN(draw_sprite_stretched_ext), KXL_SPRITE(spr_point), 0, x, y, cw, ch, back, 1);
    };
    cover(0, 0, WX, gh);
    cover(WX, 0, gw - WX, WY);
    cover(WX + WW, WY, gw - WX - WW, WH);
    cover(WX, WY + WH, gw - WX, gh - WY - WH);
    return result;
}
