// Sliders: a button dragged along a straight track to choose a number in a range. The position of the button
// (`slider_pos`, pixels from the start of the travel) is the master state; the value follows from it.
#include "VyrUI_widget.h"
#include "VyrUI_slider.h"
#include <algorithm>
#include <cmath>

// The guard of every script that takes a slider: the id names a live one, never another kind of widget.
static bool IsSlider(CInstance* self, CInstance* other, const kxl::Value& w) {
    return VyrUI_InstanceOf(self, other, w, KXL_OBJECT(obj_VyrUI_slider));
}

// The value of the slider's (self's) position, rounded when the slider rounds. A travel of 0 or less, or an empty
// range, gives the minimum: no division by zero.
kxl::Value VyrUI_SliderValueOf(CInstance* self, CInstance* other) {
    kxl::Value posMax = kxl::Var(self, KXL_INSTANCE(slider_pos_max));
    kxl::Value lo = kxl::Var(self, KXL_INSTANCE(slider_value_min)), hi = kxl::Var(self, KXL_INSTANCE(slider_value_max));
    if (!kxl::Gt(posMax, 0)) return lo;
    kxl::Value v = kxl::Var(self, KXL_INSTANCE(slider_pos)) / posMax * (hi - lo) + lo;
    if (kxl::Truth(kxl::Var(self, KXL_INSTANCE(slider_value_round)))) v = kxl::Call(self, other, KXL_BUILTIN(round), v);
    return v;
}

// A position clamped into the travel; 0 when there is no travel.
kxl::Value VyrUI_SliderClampPosition(CInstance* self, CInstance* other, const kxl::Value& pos) {
    kxl::Value posMax = kxl::Var(self, KXL_INSTANCE(slider_pos_max));
    if (!kxl::Gt(posMax, 0)) return 0;
    return kxl::Call(self, other, KXL_BUILTIN(clamp), pos, 0, posMax);
}

// The least length along the direction: three track ends, both insets and one pixel. Other directions keep theirs.
static void ApplyLength(CInstance* self, CInstance* other, const kxl::Value& length) {
    kxl::Ref dir = kxl::Var(self, KXL_INSTANCE(slider_dir));
    kxl::Value limit = kxl::Var(self, KXL_INSTANCE(slider_limit));
    if (kxl::Eq(dir, 0)) {
        kxl::Value end = kxl::Call(self, other, KXL_BUILTIN(sprite_get_width), kxl::Var(self, KXL_INSTANCE(sprite_slider_hor)));
        kxl::Var(self, KXL_INSTANCE(slider_length)) = kxl::Call(self, other, KXL_BUILTIN(max), length, end * 3 + limit * 2 + 1);
    } else if (kxl::Eq(dir, 1)) {
        kxl::Value end = kxl::Call(self, other, KXL_BUILTIN(sprite_get_height), kxl::Var(self, KXL_INSTANCE(sprite_slider_ver)));
        kxl::Var(self, KXL_INSTANCE(slider_length)) = kxl::Call(self, other, KXL_BUILTIN(max), length, end * 3 + limit * 2 + 1);
    }
    kxl::Var(self, KXL_INSTANCE(slider_pos_max)) = kxl::Var(self, KXL_INSTANCE(slider_length)) - limit * 2;
}

// Run as the slider: gives the capture up when the slider holds it, and ends its drag.
static void ReleaseCapture(CInstance* self, CInstance* other) {
    kxl::Ref cur = kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR));
    if (kxl::Eq(cur, kxl::Builtin(self, KXL_BUILTIN_VAR(id)))) {
        cur = -1;
        kxl::Var(self, KXL_INSTANCE(slider_move)) = 0;
    }
}

static void RedrawWhenShown(CInstance* self, CInstance* other) {
    if (kxl::Truth(kxl::Var(self, KXL_INSTANCE(vis)))) VyrUI_WidgetRedraw(self, other);
}

// VyrUI_slider_create(container, x, y, length, direction)
KXL_SCRIPT(VyrUI_slider_create) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value s = VyrUI_WidgetCreate(self, other, KXL_OBJECT(obj_VyrUI_slider), kxl::Arg(argc, args, 0), "VyrUI_slider_create");
    if (kxl::Lt(s, 0)) return kxl::Return(result, -1);
    frame.Line(2);
    KXL_WITH(s) {
        kxl::Var(self, KXL_INSTANCE(dx)) = kxl::Arg(argc, args, 1);
        kxl::Var(self, KXL_INSTANCE(dy)) = kxl::Arg(argc, args, 2);
        kxl::Var(self, KXL_INSTANCE(slider_dir)) = kxl::Arg(argc, args, 4);
        ApplyLength(self, other, kxl::Arg(argc, args, 3));
    }
    frame.Line(9);
    VyrUI_WidgetAttach(self, other, s);
    return kxl::Return(result, s);
}

KXL_SCRIPT(VyrUI_slider_destroy) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    if (IsSlider(self, other, w)) VyrUI_WidgetDestroy(self, other, w);
    return result;
}

KXL_SCRIPT(VyrUI_slider_set_frame) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value s = kxl::Arg(argc, args, 0);
    if (!IsSlider(self, other, s)) return result;
    if (VyrUI_WidgetMovesTo(self, other, s, kxl::Arg(argc, args, 1))) KXL_WITH(s) ReleaseCapture(self, other);
    VyrUI_WidgetSetFrame(self, other, s, kxl::Arg(argc, args, 1), "VyrUI_slider_set_frame");
    return result;
}

// VyrUI_slider_set_depth(slider, depth): its holder is drawn again whether the slider is shown or not.
KXL_SCRIPT(VyrUI_slider_set_depth) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value s = kxl::Arg(argc, args, 0);
    if (!IsSlider(self, other, s)) return result;
    VyrUI_WidgetSetDepth(self, other, s, kxl::Arg(argc, args, 1), "VyrUI_slider_set_depth");
    frame.Line(2);
    if (IsSlider(self, other, s) && !kxl::Truth(kxl::Get(self, other, s, KXL_INSTANCE(vis)))) {
        KXL_WITH(s) { VyrUI_WidgetRedraw(self, other); }
    }
    return result;
}

KXL_SCRIPT(VyrUI_slider_set_enabled) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    if (IsSlider(self, other, w)) VyrUI_WidgetSetEnabled(self, other, w, kxl::Arg(argc, args, 1));
    return result;
}

KXL_SCRIPT(VyrUI_slider_set_visible) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    if (IsSlider(self, other, w)) VyrUI_WidgetSetVisible(self, other, w, kxl::Arg(argc, args, 1));
    return result;
}

// __VyrUI_slider_stop(), run as the slider: ends a drag without a redraw (another window took the focus).
KXL_SCRIPT(__VyrUI_slider_stop) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Var(self, KXL_INSTANCE(slider_move)) = 0;
    kxl::Var(self, KXL_INSTANCE(slider_ind)) = 0;
    return result;
}

KXL_SCRIPT(VyrUI_slider_set_x) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    VyrUI_WidgetSet(self, other, w, KXL_OBJECT(obj_VyrUI_slider), KXL_INSTANCE(dx), kxl::Arg(argc, args, 1));
    return result;
}

KXL_SCRIPT(VyrUI_slider_set_y) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    VyrUI_WidgetSet(self, other, w, KXL_OBJECT(obj_VyrUI_slider), KXL_INSTANCE(dy), kxl::Arg(argc, args, 1));
    return result;
}

// VyrUI_slider_set_sprites(slider, vertical track, horizontal track, vertical button, horizontal button)
KXL_SCRIPT(VyrUI_slider_set_sprites) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value s = kxl::Arg(argc, args, 0);
    if (!IsSlider(self, other, s)) return result;
    KXL_WITH(s) {
        kxl::Var(self, KXL_INSTANCE(sprite_slider_ver)) = kxl::Arg(argc, args, 1);
        kxl::Var(self, KXL_INSTANCE(sprite_slider_hor)) = kxl::Arg(argc, args, 2);
        kxl::Var(self, KXL_INSTANCE(sprite_slider_ver_button)) = kxl::Arg(argc, args, 3);
        kxl::Var(self, KXL_INSTANCE(sprite_slider_hor_button)) = kxl::Arg(argc, args, 4);
        RedrawWhenShown(self, other);
    }
    return result;
}

// The position in pixels, clamped into the travel; the value follows at the slider's next active step.
KXL_SCRIPT(VyrUI_slider_set_position) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value s = kxl::Arg(argc, args, 0);
    if (!IsSlider(self, other, s)) return result;
    KXL_WITH(s) {
        ReleaseCapture(self, other);
        kxl::Var(self, KXL_INSTANCE(slider_pos)) = VyrUI_SliderClampPosition(self, other, kxl::Arg(argc, args, 1));
        RedrawWhenShown(self, other);
    }
    return result;
}

// The value goes to the nearest position the button can take; the stored value is that position's.
static void SetValue(CInstance* self, CInstance* other, const kxl::Value& value) {
    ReleaseCapture(self, other);
    kxl::Value lo = kxl::Var(self, KXL_INSTANCE(slider_value_min)), hi = kxl::Var(self, KXL_INSTANCE(slider_value_max));
    kxl::Value posMax = kxl::Var(self, KXL_INSTANCE(slider_pos_max));
    kxl::Value v = kxl::Call(self, other, KXL_BUILTIN(clamp), value, lo, hi);
    kxl::Value pos = 0;
    if (kxl::Gt(hi, lo)) pos = kxl::Call(self, other, KXL_BUILTIN(round), posMax * ((v - lo) / (hi - lo)));
    kxl::Var(self, KXL_INSTANCE(slider_pos)) = VyrUI_SliderClampPosition(self, other, pos);
    kxl::Var(self, KXL_INSTANCE(slider_value)) = VyrUI_SliderValueOf(self, other);
    RedrawWhenShown(self, other);
}

KXL_SCRIPT(VyrUI_slider_set_value) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value s = kxl::Arg(argc, args, 0);
    if (!IsSlider(self, other, s)) return result;
    KXL_WITH(s) SetValue(self, other, kxl::Arg(argc, args, 1));
    return result;
}

static kxl::Value Bound(const kxl::Value& v) {
    double x = v.Real();
    if (std::isnan(x)) return 0;
    return std::clamp(x, -1e300, 1e300);
}

// VyrUI_slider_set_range(slider, one bound, the other bound)
KXL_SCRIPT(VyrUI_slider_set_range) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value s = kxl::Arg(argc, args, 0), a = kxl::Arg(argc, args, 1), b = kxl::Arg(argc, args, 2);
    if (!IsSlider(self, other, s)) return result;
    KXL_WITH(s) {
        ReleaseCapture(self, other);
        // A bound that is NaN counts as 0, one beyond 1e300 (infinite) as 1e300 of its sign: the range stays
        // ordered and its width a number.
        a = Bound(a);
        b = Bound(b);
        bool swap = kxl::Gt(a, b);
        kxl::Var(self, KXL_INSTANCE(slider_value_min)) = swap ? b : a;
        kxl::Var(self, KXL_INSTANCE(slider_value_max)) = swap ? a : b;
        SetValue(self, other,
                 kxl::Call(self, other, KXL_BUILTIN(clamp), kxl::Var(self, KXL_INSTANCE(slider_value)),
                           kxl::Var(self, KXL_INSTANCE(slider_value_min)), kxl::Var(self, KXL_INSTANCE(slider_value_max))));
    }
    return result;
}

KXL_SCRIPT(VyrUI_slider_set_round_value) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value s = kxl::Arg(argc, args, 0), r = kxl::Arg(argc, args, 1);
    if (!IsSlider(self, other, s)) return result;
    KXL_WITH(s) {
        ReleaseCapture(self, other);
        kxl::Var(self, KXL_INSTANCE(slider_value_round)) = r;
        if (kxl::Truth(r)) {
            kxl::Ref value = kxl::Var(self, KXL_INSTANCE(slider_value));
            value = kxl::Call(self, other, KXL_BUILTIN(min), kxl::Call(self, other, KXL_BUILTIN(round), value),
                              kxl::Var(self, KXL_INSTANCE(slider_value_max)));
        }
    }
    return result;
}

KXL_SCRIPT(VyrUI_slider_set_length) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value s = kxl::Arg(argc, args, 0);
    if (!IsSlider(self, other, s)) return result;
    KXL_WITH(s) {
        ReleaseCapture(self, other);
        ApplyLength(self, other, kxl::Arg(argc, args, 1));
        SetValue(self, other, kxl::Var(self, KXL_INSTANCE(slider_value)));
    }
    return result;
}

KXL_SCRIPT(VyrUI_slider_set_direction) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value s = kxl::Arg(argc, args, 0);
    if (!IsSlider(self, other, s)) return result;
    KXL_WITH(s) {
        ReleaseCapture(self, other);
        kxl::Var(self, KXL_INSTANCE(slider_dir)) = kxl::Call(self, other, KXL_BUILTIN(clamp), kxl::Arg(argc, args, 1), 0, 1);
        RedrawWhenShown(self, other);
    }
    return result;
}

// The inset at each end; the least length is not applied again, so the travel may become 0 or less.
KXL_SCRIPT(VyrUI_slider_set_limits) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value s = kxl::Arg(argc, args, 0);
    if (!IsSlider(self, other, s)) return result;
    KXL_WITH(s) {
        ReleaseCapture(self, other);
        kxl::Ref limit = kxl::Var(self, KXL_INSTANCE(slider_limit));
        limit = kxl::Call(self, other, KXL_BUILTIN(max), 0, kxl::Arg(argc, args, 1));
        kxl::Var(self, KXL_INSTANCE(slider_pos_max)) = kxl::Var(self, KXL_INSTANCE(slider_length)) - limit * 2;
        SetValue(self, other, kxl::Var(self, KXL_INSTANCE(slider_value)));
    }
    return result;
}

// The extent of the track: its length along the direction, the track sprite's thickness across it.
KXL_SCRIPT(VyrUI_slider_get_width) {
    kxl::Value s = kxl::Arg(argc, args, 0);
    if (!IsSlider(self, other, s)) return result;
    if (kxl::Eq(kxl::Get(self, other, s, KXL_INSTANCE(slider_dir)), 0))
        return kxl::Return(result, kxl::Get(self, other, s, KXL_INSTANCE(slider_length)));
    return kxl::Return(result, kxl::Call(self, other, KXL_BUILTIN(sprite_get_width), kxl::Get(self, other, s, KXL_INSTANCE(sprite_slider_ver))));
}
KXL_SCRIPT(VyrUI_slider_get_height) {
    kxl::Value s = kxl::Arg(argc, args, 0);
    if (!IsSlider(self, other, s)) return result;
    if (kxl::Eq(kxl::Get(self, other, s, KXL_INSTANCE(slider_dir)), 0))
        return kxl::Return(result, kxl::Call(self, other, KXL_BUILTIN(sprite_get_height), kxl::Get(self, other, s, KXL_INSTANCE(sprite_slider_hor))));
    return kxl::Return(result, kxl::Get(self, other, s, KXL_INSTANCE(slider_length)));
}

// VyrUI_slider_get_sprite(slider, which): 0 vertical track, 1 horizontal track, 3 vertical button, 4 horizontal
// button; anything else 0.
KXL_SCRIPT(VyrUI_slider_get_sprite) {
    kxl::Value s = kxl::Arg(argc, args, 0);
    if (!IsSlider(self, other, s)) return result;
    double which = std::trunc(kxl::Arg(argc, args, 1).Real());
    int32_t slot = -1;
    if (which == 0) slot = KXL_INSTANCE(sprite_slider_ver);
    if (which == 1) slot = KXL_INSTANCE(sprite_slider_hor);
    if (which == 3) slot = KXL_INSTANCE(sprite_slider_ver_button);
    if (which == 4) slot = KXL_INSTANCE(sprite_slider_hor_button);
    if (slot < 0) return result;
    return kxl::Return(result, kxl::Get(self, other, s, slot));
}

// The other getters: one field of the slider, 0 when it does not exist.
KXL_SCRIPT(VyrUI_slider_get_x) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_slider),
                              KXL_INSTANCE(dx));
}
KXL_SCRIPT(VyrUI_slider_get_y) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_slider),
                              KXL_INSTANCE(dy));
}
KXL_SCRIPT(VyrUI_slider_get_position) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_slider),
                              KXL_INSTANCE(slider_pos));
}
KXL_SCRIPT(VyrUI_slider_get_max_position) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_slider),
                              KXL_INSTANCE(slider_pos_max));
}
KXL_SCRIPT(VyrUI_slider_get_value) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_slider),
                              KXL_INSTANCE(slider_value));
}
KXL_SCRIPT(VyrUI_slider_get_min_value) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_slider),
                              KXL_INSTANCE(slider_value_min));
}
KXL_SCRIPT(VyrUI_slider_get_max_value) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_slider),
                              KXL_INSTANCE(slider_value_max));
}
KXL_SCRIPT(VyrUI_slider_get_round_value) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_slider),
                              KXL_INSTANCE(slider_value_round));
}
KXL_SCRIPT(VyrUI_slider_get_length) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_slider),
                              KXL_INSTANCE(slider_length));
}
KXL_SCRIPT(VyrUI_slider_get_direction) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_slider),
                              KXL_INSTANCE(slider_dir));
}
KXL_SCRIPT(VyrUI_slider_get_limits) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_slider),
                              KXL_INSTANCE(slider_limit));
}
KXL_SCRIPT(VyrUI_slider_get_frame) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_slider),
                              KXL_INSTANCE(frame));
}
KXL_SCRIPT(VyrUI_slider_get_depth) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_slider),
                              KXL_INSTANCE(zorder));
}
KXL_SCRIPT(VyrUI_slider_is_moving) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_slider),
                              KXL_INSTANCE(slider_move));
}
KXL_SCRIPT(VyrUI_slider_is_enabled) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_slider),
                              KXL_INSTANCE(enabled));
}
KXL_SCRIPT(VyrUI_slider_is_visible) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_slider),
                              KXL_INSTANCE(vis));
}
