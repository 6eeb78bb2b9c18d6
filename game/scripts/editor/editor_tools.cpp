// The pixel tools: pencil and eraser strokes along Bresenham lines in global pixel coordinates, the blending of
// paint into one cell, and the bucket's flood fill and colour replace. Every tool writes a cell only when its
// value changes and raises __T_IMAGE_SURF_UPDATE when it changed anything.
#include "../Scripts.h"
#include <cmath>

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
    while (kxl::Ne(x0, x1) || kxl::Ne(y0, y1)) {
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
    while (kxl::Ne(x0, x1) || kxl::Ne(y0, y1)) {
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
// in one fill, so a translucent paint gives every pixel of the region the same result.
KXL_SCRIPT(editor_draw_fill) {
    kxl::Value x = kxl::Arg(argc, args, 0), y = kxl::Arg(argc, args, 1);
    kxl::Value T = kxl::Arg(argc, args, 2), TA = kxl::Arg(argc, args, 3);
    kxl::Value PC = kxl::Arg(argc, args, 4), PA = kxl::Arg(argc, args, 5);
    frame.Line(1);
    kxl::Value W = kxl::Global(KXL_GLOBAL(__T_IMAGE_WIDTH));                        // var W = __T_IMAGE_WIDTH;
    kxl::Value H = kxl::Global(KXL_GLOBAL(__T_IMAGE_HEIGHT));                       // var H = __T_IMAGE_HEIGHT;
    kxl::Value XR = kxl::Global(KXL_GLOBAL(__T_IMAGE_X_REPEAT));
    kxl::Value YR = kxl::Global(KXL_GLOBAL(__T_IMAGE_Y_REPEAT));
    kxl::Value targetRound = kxl::Call(self, other, KXL_BUILTIN(round), TA * 255);  // var tr = round(TA * 255);
    kxl::Value filled = -1;                                                         // var filled = -1;
    // The fill test of image pixel (px, py); r receives its paint result.
    auto passes = [&](const kxl::Value& px, const kxl::Value& py, kxl::Value& r) {
        frame.Line(30);
        if (kxl::Ge(filled, 0) &&                                                   // painted already in this fill
            kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(ds_grid_get), filled, px, py)))
            return false;
        kxl::Value c = kxl::Call(self, other, KXL_BUILTIN(ds_grid_get), kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID)), px, py);
        if (kxl::Ne(c, T) && kxl::Ne(TA, 0)) return false;
        kxl::Value a = kxl::Call(self, other, KXL_BUILTIN(ds_grid_get), kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_ALPHA)), px, py);
        if (kxl::Ne(kxl::Call(self, other, KXL_BUILTIN(round), a * 255), targetRound)) return false;
        frame.Line(33);
        r = kxl::Script(self, other, kxl_Script_editor_blend_pixel, px, py, PC, PA);
        return kxl::Ne(kxl::Element(r, 0), c) || kxl::Ne(kxl::Element(r, 1), a);
    };
    // Filling a pixel: its colour, then its alpha, and the mark that it is done.
    auto fill = [&](const kxl::Value& px, const kxl::Value& py, const kxl::Value& r) {
        frame.Line(40);
        kxl::Call(self, other, KXL_BUILTIN(ds_grid_set), kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID)), px, py, kxl::Element(r, 0));
        kxl::Call(self, other, KXL_BUILTIN(ds_grid_set), kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_ALPHA)), px, py, kxl::Element(r, 1));
        kxl::Call(self, other, KXL_BUILTIN(ds_grid_set), filled, px, py, 1);
    };
    frame.Line(2);
    kxl::Value px = kxl::Mod(x, W);                                   // var px = x mod W;
    kxl::Value py = kxl::Mod(y, H);                                   // var py = y mod H;
    kxl::Value r;
    frame.Line(3);
    if (!passes(px, py, r)) return result;
    frame.Line(4);
    filled = kxl::Call(self, other, KXL_BUILTIN(ds_grid_create), W, H);             // filled = ds_grid_create(W, H);
    fill(px, py, r);
    kxl::Global(KXL_GLOBAL(__T_IMAGE_SURF_UPDATE)) = 1;
    frame.Line(5);
    kxl::Value queue = kxl::Call(self, other, KXL_BUILTIN(ds_queue_create));        // var queue = ds_queue_create();
    kxl::Call(self, other, KXL_BUILTIN(ds_queue_enqueue), queue, x, y);             // ds_queue_enqueue(queue, x, y);
    kxl::Value preview_w = W * XR, preview_h = H * YR;
    frame.Line(6);
    while (!kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(ds_queue_empty), queue))) {
        frame.Line(7);
        x = kxl::Call(self, other, KXL_BUILTIN(ds_queue_dequeue), queue);           // x = ds_queue_dequeue(queue);
        y = kxl::Call(self, other, KXL_BUILTIN(ds_queue_dequeue), queue);           // y = ds_queue_dequeue(queue);
        px = kxl::Mod(x, W);
        py = kxl::Mod(y, H);
        // One neighbour at global (nx, ny) showing image pixel (ix, iy).
        auto visit = [&](const kxl::Value& nx, const kxl::Value& ny, const kxl::Value& ix, const kxl::Value& iy) {
            kxl::Value nr;
            if (!passes(ix, iy, nr)) return;
            kxl::Call(self, other, KXL_BUILTIN(ds_queue_enqueue), queue, nx, ny);
            fill(ix, iy, nr);
        };
        frame.Line(10);                                                             // left
        if (kxl::Gt(x, 0) || kxl::Gt(XR, 1)) {
            kxl::Value nx = x - 1;
            if (kxl::Lt(nx, 0)) nx = preview_w - 1;
            visit(nx, y, kxl::Mod(nx, W), py);
        }
        frame.Line(11);                                                             // up
        if (kxl::Gt(y, 0) || kxl::Gt(YR, 1)) {
            kxl::Value ny = y - 1;
            if (kxl::Lt(ny, 0)) ny = preview_h - 1;
            visit(x, ny, px, kxl::Mod(ny, H));
        }
        frame.Line(12);                                                             // right
        if (kxl::Lt(x, W - 1) || kxl::Gt(XR, 1)) {
            kxl::Value nx = x + 1;
            if (kxl::Ge(nx, preview_w)) nx = 0;
            visit(nx, y, kxl::Mod(nx, W), py);
        }
        frame.Line(13);                                                             // down
        if (kxl::Lt(y, H - 1) || kxl::Gt(YR, 1)) {
            kxl::Value ny = y + 1;
            if (kxl::Ge(ny, preview_h)) ny = 0;
            visit(x, ny, px, kxl::Mod(ny, H));
        }
    }
    frame.Line(15);
    kxl::Call(self, other, KXL_BUILTIN(ds_queue_destroy), queue);
    kxl::Call(self, other, KXL_BUILTIN(ds_grid_destroy), filled);
    return result;
}

// editor_draw_replace(T, TA, PC, PA): paints every pixel of the image that looks like the target; 1 when a pixel
// changed.
KXL_SCRIPT(editor_draw_replace) {
    kxl::Value T = kxl::Arg(argc, args, 0), TA = kxl::Arg(argc, args, 1);
    kxl::Value PC = kxl::Arg(argc, args, 2), PA = kxl::Arg(argc, args, 3);
    frame.Line(1);
    kxl::Value changed = 0;
    kxl::Value targetRound = kxl::Call(self, other, KXL_BUILTIN(round), TA * 255);
    frame.Line(2);
    for (kxl::Value i = 0; kxl::Lt(i, kxl::Global(KXL_GLOBAL(__T_IMAGE_WIDTH))); i = i + 1) {
        for (kxl::Value j = 0; kxl::Lt(j, kxl::Global(KXL_GLOBAL(__T_IMAGE_HEIGHT))); j = j + 1) {
            frame.Line(4);
            kxl::Value c = kxl::Call(self, other, KXL_BUILTIN(ds_grid_get), kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID)), i, j);
            if (kxl::Ne(c, T)) continue;
            kxl::Value a = kxl::Call(self, other, KXL_BUILTIN(ds_grid_get), kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_ALPHA)), i, j);
            if (kxl::Ne(kxl::Call(self, other, KXL_BUILTIN(round), a * 255), targetRound)) continue;
            frame.Line(6);
            kxl::Value r = kxl::Script(self, other, kxl_Script_editor_blend_pixel, i, j, PC, PA);
            if (kxl::Ne(kxl::Element(r, 0), c) || kxl::Ne(kxl::Element(r, 1), a)) {
                frame.Line(8);
                kxl::Call(self, other, KXL_BUILTIN(ds_grid_set), kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID)), i, j, kxl::Element(r, 0));
                kxl::Call(self, other, KXL_BUILTIN(ds_grid_set), kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_ALPHA)), i, j, kxl::Element(r, 1));
                changed = 1;
            }
        }
    }
    frame.Line(12);
    if (kxl::Eq(changed, 1)) kxl::Global(KXL_GLOBAL(__T_IMAGE_SURF_UPDATE)) = 1;
    return kxl::Return(result, changed);
}
