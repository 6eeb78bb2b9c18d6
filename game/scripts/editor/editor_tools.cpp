// The pixel tools: pencil and eraser strokes along Bresenham lines in global pixel coordinates, the blending of
// paint into one cell, and the bucket's flood fill and colour replace. Every tool writes a cell only when its
// value changes and raises __T_IMAGE_SURF_UPDATE when it changed anything.
#include "../Scripts.h"
#include <algorithm>
#include <cmath>

// The points a segment's walk takes after its start: one per pixel along its longer axis, as many as a walk between
// whole-number ends takes. Ends that are not whole numbers never meet exactly, and NaN or infinite ones never at
// all: the walk stops there all the same (none for NaN or infinity).
static double WalkSteps(const kxl::Value& dx, const kxl::Value& dy) {
    double n = std::ceil(std::max(dx.Real(), dy.Real()));
    return std::isfinite(n) ? n : 0;
}

// editor_draw_line(x0, y0, x1, y1, colour, alpha, first): paints one segment of a pencil stroke; true when a
// cell changed.
KXL_SCRIPT(editor_draw_line) {
    kxl::Value x0 = kxl::Arg(argc, args, 0), y0 = kxl::Arg(argc, args, 1);
    kxl::Value x1 = kxl::Arg(argc, args, 2), y1 = kxl::Arg(argc, args, 3);
    kxl::Value colour = kxl::Arg(argc, args, 4), alpha = kxl::Arg(argc, args, 5), first = kxl::Arg(argc, args, 6);
    frame.Line(1);
    kxl::Value changed = 0;                                                        // var changed = false;
    // The point (x, y), wrapped into the image, gets the paint blended over it.
    auto process = [&](const kxl::Value& x, const kxl::Value& y) {
        frame.Line(20);
        kxl::Value cx = kxl::Mod(x, kxl::Global(KXL_GLOBAL(__T_IMAGE_WIDTH)));  // var cx = x mod __T_IMAGE_WIDTH;
        kxl::Value cy = kxl::Mod(y, kxl::Global(KXL_GLOBAL(__T_IMAGE_HEIGHT))); // var cy = y mod __T_IMAGE_HEIGHT;
        frame.Line(21);
        kxl::Value r = kxl::Script(self, other, kxl_Script_editor_blend_pixel, cx, cy, colour, alpha);
        frame.Line(22);
        if (kxl::Ne(kxl::Call(self, other, KXL_BUILTIN(ds_grid_get), kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID)), cx, cy), kxl::Element(r, 0)) ||
            kxl::Ne(kxl::Call(self, other, KXL_BUILTIN(ds_grid_get), kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_ALPHA)), cx, cy), kxl::Element(r, 1))) {
            frame.Line(23);
            changed = 1;
            kxl::Call(self, other, KXL_BUILTIN(ds_grid_set), kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID)), cx, cy, kxl::Element(r, 0));
            kxl::Call(self, other, KXL_BUILTIN(ds_grid_set), kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_ALPHA)), cx, cy, kxl::Element(r, 1));
        }
    };
    frame.Line(2);
    kxl::Value dx = kxl::Call(self, other, KXL_BUILTIN(abs), x1 - x0);              // var dx = abs(x1 - x0);
    kxl::Value dy = kxl::Call(self, other, KXL_BUILTIN(abs), y1 - y0);              // var dy = abs(y1 - y0);
    kxl::Value sx = kxl::Lt(x0, x1) ? 1 : -1;                                       // var sx = (x0 < x1) ? 1 : -1;
    kxl::Value sy = kxl::Lt(y0, y1) ? 1 : -1;                                       // var sy = (y0 < y1) ? 1 : -1;
    kxl::Value err = dx - dy;                                                       // var err = dx - dy;
    frame.Line(3);
    if (kxl::Truth(first)) process(x0, y0);
    frame.Line(4);
    const double steps = WalkSteps(dx, dy);
    for (double n = 0; n < steps && (kxl::Ne(x0, x1) || kxl::Ne(y0, y1)); ++n) {
        frame.Line(5);
        kxl::Value e2 = 2 * kxl::IntegerOf(err);                                    // var e2 = 2 * err; (64-bit)
        if (kxl::Gt(e2, -dy)) {                                                  // if (e2 > -dy)
            err = err - dy;
            x0 = x0 + sx;
        }
        if (kxl::Lt(e2, dx)) {                                                      // if (e2 < dx)
            err = err + dx;
            y0 = y0 + sy;
        }
        process(x0, y0);
    }
    frame.Line(6);
    if (kxl::Truth(changed)) kxl::Global(KXL_GLOBAL(__T_IMAGE_SURF_UPDATE)) = 1;
    return kxl::Return(result, changed);
}

// editor_erase_line(x0, y0, x1, y1, amount, first): erases along one segment; true when a cell changed.
KXL_SCRIPT(editor_erase_line) {
    kxl::Value x0 = kxl::Arg(argc, args, 0), y0 = kxl::Arg(argc, args, 1);
    kxl::Value x1 = kxl::Arg(argc, args, 2), y1 = kxl::Arg(argc, args, 3);
    kxl::Value amount = kxl::Arg(argc, args, 4), first = kxl::Arg(argc, args, 5);
    frame.Line(1);
    kxl::Value changed = 0;
    // The point (x, y), wrapped into the image, loses opacity: scaled at the start point, lowered elsewhere.
    auto process = [&](const kxl::Value& x, const kxl::Value& y, bool start) {
        frame.Line(20);
        kxl::Value cx = kxl::Mod(x, kxl::Global(KXL_GLOBAL(__T_IMAGE_WIDTH)));
        kxl::Value cy = kxl::Mod(y, kxl::Global(KXL_GLOBAL(__T_IMAGE_HEIGHT)));
        kxl::Value a = kxl::Call(self, other, KXL_BUILTIN(ds_grid_get), kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_ALPHA)), cx, cy);
        frame.Line(21);
        kxl::Value na = start ? kxl::Script(self, other, kxl_Script_editor_subtract_alpha, cx, cy, amount)
                              : kxl::Call(self, other, KXL_BUILTIN(max), 0, a - amount);
        frame.Line(22);
        if (kxl::Ne(a, na)) {
            changed = 1;
            kxl::Call(self, other, KXL_BUILTIN(ds_grid_set), kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_ALPHA)), cx, cy, na);
        }
    };
    frame.Line(2);
    kxl::Value dx = kxl::Call(self, other, KXL_BUILTIN(abs), x1 - x0);
    kxl::Value dy = kxl::Call(self, other, KXL_BUILTIN(abs), y1 - y0);
    kxl::Value sx = kxl::Lt(x0, x1) ? 1 : -1;
    kxl::Value sy = kxl::Lt(y0, y1) ? 1 : -1;
    kxl::Value err = dx - dy;
    frame.Line(3);
    if (kxl::Truth(first)) process(x0, y0, true);
    frame.Line(4);
    const double steps = WalkSteps(dx, dy);
    for (double n = 0; n < steps && (kxl::Ne(x0, x1) || kxl::Ne(y0, y1)); ++n) {
        frame.Line(5);
        kxl::Value e2 = 2 * kxl::IntegerOf(err);
        if (kxl::Gt(e2, -dy)) {
            err = err - dy;
            x0 = x0 + sx;
        }
        if (kxl::Lt(e2, dx)) {
            err = err + dx;
            y0 = y0 + sy;
        }
        process(x0, y0, false);
    }
    frame.Line(6);
    if (kxl::Truth(changed)) kxl::Global(KXL_GLOBAL(__T_IMAGE_SURF_UPDATE)) = 1;
    return kxl::Return(result, changed);
}

// editor_blend_pixel(x, y, colour, alpha): [new colour, new alpha] of cell (x, y) with the paint laid over it.
KXL_SCRIPT(editor_blend_pixel) {
    kxl::Value x = kxl::Arg(argc, args, 0), y = kxl::Arg(argc, args, 1);
    kxl::Value colour = kxl::Arg(argc, args, 2), alpha = kxl::Arg(argc, args, 3);
    frame.Line(1);
    kxl::Value col = colour;                                                        // var col = colour;
    kxl::Value a = kxl::Call(self, other, KXL_BUILTIN(ds_grid_get), kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_ALPHA)), x, y);
    frame.Line(3);
    if (kxl::Gt(a, 0)) {
        frame.Line(4);
        kxl::Value k = kxl::Call(self, other, KXL_BUILTIN(round), alpha * 255);     // var k = round(alpha * 255);
        kxl::Value c = kxl::Call(self, other, KXL_BUILTIN(ds_grid_get), kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID)), x, y);
        frame.Line(6);
        kxl::Value r = kxl::Call(self, other, KXL_BUILTIN(color_get_red), c) * (255 - k) / 255 +
                       kxl::Call(self, other, KXL_BUILTIN(color_get_red), colour) * k / 255;
        kxl::Value g = kxl::Call(self, other, KXL_BUILTIN(color_get_green), c) * (255 - k) / 255 +
                       kxl::Call(self, other, KXL_BUILTIN(color_get_green), colour) * k / 255;
        kxl::Value b = kxl::Call(self, other, KXL_BUILTIN(color_get_blue), c) * (255 - k) / 255 +
                       kxl::Call(self, other, KXL_BUILTIN(color_get_blue), colour) * k / 255;
        frame.Line(9);
        col = kxl::Call(self, other, KXL_BUILTIN(make_colour_rgb), r, g, b);        // col = make_colour_rgb(r, g, b);
    }
    frame.Line(11);
    kxl::Value out;                                                                 // var out;
    kxl::SetElement(kxl::Ref(out.ptr()), 0, -1, col);                               // out[0] = col;
    kxl::SetElement(kxl::Ref(out.ptr()), 1, -1,                                     // out[1] = clamp(a + (1 - a) * alpha, 0, 1);
                    kxl::Call(self, other, KXL_BUILTIN(clamp), a + (1 - a) * alpha, 0, 1));
    return kxl::Return(result, out);
}

// editor_subtract_alpha(x, y, amount): the alpha of cell (x, y) scaled by 1 - amount.
KXL_SCRIPT(editor_subtract_alpha) {
    kxl::Value x = kxl::Arg(argc, args, 0), y = kxl::Arg(argc, args, 1), amount = kxl::Arg(argc, args, 2);
    frame.Line(1);
    kxl::Value a = kxl::Call(self, other, KXL_BUILTIN(ds_grid_get), kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_ALPHA)), x, y);
    frame.Line(2);
    return kxl::Return(result, kxl::Call(self, other, KXL_BUILTIN(clamp), a - a * amount, 0, 1));
}

// editor_draw_fill(x, y, T, TA, PC, PA): fills the region connected to the seed (global pixel coordinates) whose
// pixels look like the target, continuing across the edges of repeated axes. Each pixel is painted at most once
// in one fill, so a translucent paint gives every pixel of the region the same result. The breadth-first walk
// over the image's cells (left, up, right, down; a pixel passes when its colour equals T or TA is 0, its alpha
// rounds to TA's in 255ths, and painting it through editor_blend_pixel's rule would change it) is the grids' own
// fast path, ds_grid_paint_fill: per pixel through builtin calls, a fill of a large image took seconds.
KXL_SCRIPT(editor_draw_fill) {
    kxl::Value x = kxl::Arg(argc, args, 0), y = kxl::Arg(argc, args, 1);
    kxl::Value T = kxl::Arg(argc, args, 2), TA = kxl::Arg(argc, args, 3);
    kxl::Value PC = kxl::Arg(argc, args, 4), PA = kxl::Arg(argc, args, 5);
    frame.Line(1);
    kxl::Value changed = kxl::Call(self, other, KXL_BUILTIN(ds_grid_paint_fill), kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID)),
                                   kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_ALPHA)), x, y,
                                   kxl::Global(KXL_GLOBAL(__T_IMAGE_X_REPEAT)), kxl::Global(KXL_GLOBAL(__T_IMAGE_Y_REPEAT)),
                                   T, TA, PC, PA);
    frame.Line(2);
    if (kxl::Truth(changed)) kxl::Global(KXL_GLOBAL(__T_IMAGE_SURF_UPDATE)) = 1;
    return result;
}

// editor_draw_replace(T, TA, PC, PA): paints every pixel of the image whose colour equals T and whose alpha rounds
// to TA's in 255ths, when painting it through editor_blend_pixel's rule changes it; 1 when a pixel changed. The
// pass over every cell is the grids' own fast path, ds_grid_paint_replace.
KXL_SCRIPT(editor_draw_replace) {
    kxl::Value T = kxl::Arg(argc, args, 0), TA = kxl::Arg(argc, args, 1);
    kxl::Value PC = kxl::Arg(argc, args, 2), PA = kxl::Arg(argc, args, 3);
    frame.Line(1);
    kxl::Value changed = kxl::Call(self, other, KXL_BUILTIN(ds_grid_paint_replace), kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID)),
                                   kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_ALPHA)), T, TA, PC, PA);
    frame.Line(12);
    if (kxl::Eq(changed, 1)) kxl::Global(KXL_GLOBAL(__T_IMAGE_SURF_UPDATE)) = 1;
    return kxl::Return(result, changed);
}
