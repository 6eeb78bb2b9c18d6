// Labels: static text at an anchor point, in a font, alignment and colour (another colour when disabled). A label
// has no size of its own: it measures its text on demand.
#include "VyrUI_widget.h"

// The guard of every script that takes a label: the id names a live one, never another kind of widget.
static bool IsLabel(CInstance* self, CInstance* other, const kxl::Value& w) {
    // The guard is repeated wherever a script calls a shared widget helper that takes no object
    // type. Without it, the id of a button or list box passed to a label script would be changed
    // as if it were a label.
    return VyrUI_InstanceOf(self, other, w, KXL_OBJECT(obj_VyrUI_label));
}

// VyrUI_label_create(container, x, y, text)
KXL_SCRIPT(VyrUI_label_create) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value l = VyrUI_WidgetCreate(self, other, KXL_OBJECT(obj_VyrUI_label), kxl::Arg(argc, args, 0), "VyrUI_label_create");
    // A negative id means no label was made, so the caller gets -1 and no field is written.
    if (kxl::Lt(l, 0)) return kxl::Return(result, -1);
    frame.Line(2);
    // Inside the block self is the new label, while args still holds the caller's arguments, so
    // the position and text go straight from the call into the label's own variables.
    KXL_WITH(l) {
        kxl::Var(self, KXL_INSTANCE(dx)) = kxl::Arg(argc, args, 1);
        kxl::Var(self, KXL_INSTANCE(dy)) = kxl::Arg(argc, args, 2);
        kxl::Var(self, KXL_INSTANCE(text)) = kxl::Arg(argc, args, 3);
    }
    // Attaching comes after the fields are filled, so a container that lists the label finds its
    // position and text already in place.
    VyrUI_WidgetAttach(self, other, l);
    return kxl::Return(result, l);
}

KXL_SCRIPT(VyrUI_label_destroy) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    // An id that names no live label is passed over, so destroying the same label twice does
    // nothing the second time.
    if (IsLabel(self, other, w)) VyrUI_WidgetDestroy(self, other, w);
    return result;
}

KXL_SCRIPT(VyrUI_label_set_x) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    // The expected object goes along with the id and the field here, which is why this setter has
    // no IsLabel test of its own. The y, text and font setters work the same way.
    VyrUI_WidgetSet(self, other, w, KXL_OBJECT(obj_VyrUI_label), KXL_INSTANCE(dx), kxl::Arg(argc, args, 1));
    return result;
}
KXL_SCRIPT(VyrUI_label_set_y) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    VyrUI_WidgetSet(self, other, w, KXL_OBJECT(obj_VyrUI_label), KXL_INSTANCE(dy), kxl::Arg(argc, args, 1));
    return result;
}
KXL_SCRIPT(VyrUI_label_set_enabled) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    // The enabling helper is told only the id and the flag, not the kind of widget, so the label
    // check has to happen before the call.
    if (IsLabel(self, other, w)) VyrUI_WidgetSetEnabled(self, other, w, kxl::Arg(argc, args, 1));
    return result;
}
KXL_SCRIPT(VyrUI_label_set_visible) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    if (IsLabel(self, other, w)) VyrUI_WidgetSetVisible(self, other, w, kxl::Arg(argc, args, 1));
    return result;
}
KXL_SCRIPT(VyrUI_label_set_frame) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    if (IsLabel(self, other, w)) VyrUI_WidgetSetFrame(self, other, w, kxl::Arg(argc, args, 1), "VyrUI_label_set_frame");
    return result;
}
// Re-sorted by its new depth; the container is invalidated even for a hidden label.
KXL_SCRIPT(VyrUI_label_set_depth) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value l = kxl::Arg(argc, args, 0);
    if (!IsLabel(self, other, l)) return result;
    VyrUI_WidgetSetDepth(self, other, l, kxl::Arg(argc, args, 1), "VyrUI_label_set_depth");
    // This covers the hidden case only; a visible label is left to the depth helper above. IsLabel
    // is asked again so that vis and frame are read from a label that still exists after that
    // call.
    if (IsLabel(self, other, l) && !kxl::Truth(kxl::Get(self, other, l, KXL_INSTANCE(vis))))
        kxl::Script(self, other, kxl_Script___VyrUI_redraw, kxl::Get(self, other, l, KXL_INSTANCE(frame)));
    return result;
}
KXL_SCRIPT(VyrUI_label_set_text) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    VyrUI_WidgetSet(self, other, w, KXL_OBJECT(obj_VyrUI_label), KXL_INSTANCE(text), kxl::Arg(argc, args, 1));
    return result;
}
KXL_SCRIPT(VyrUI_label_set_font) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    VyrUI_WidgetSet(self, other, w, KXL_OBJECT(obj_VyrUI_label), KXL_INSTANCE(font), kxl::Arg(argc, args, 1));
    return result;
}
// VyrUI_label_set_color(label, colour when enabled, colour when disabled)
KXL_SCRIPT(VyrUI_label_set_color) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    // Both colours are written by one call, so a caller who wants to change one passes the other
    // again. The pair helper takes no object type, hence the guard.
    if (IsLabel(self, other, w))
        VyrUI_WidgetSet2(self, other, w, KXL_INSTANCE(font_color_enabled), kxl::Arg(argc, args, 1),
                         KXL_INSTANCE(font_color_disabled), kxl::Arg(argc, args, 2));
    return result;
}
// VyrUI_label_set_alignment(label, horizontal, vertical)
KXL_SCRIPT(VyrUI_label_set_alignment) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    // Horizontal and vertical alignment are stored together. They place the text around the anchor
    // point, and dx and dy stay as they are.
    if (IsLabel(self, other, w))
        VyrUI_WidgetSet2(self, other, w, KXL_INSTANCE(font_halign), kxl::Arg(argc, args, 1),
                         KXL_INSTANCE(font_valign), kxl::Arg(argc, args, 2));
    return result;
}

// The extent of the text in the label's font ('#' breaks lines as in drawing); the label's font stays set.
static QNValue* Measure(CInstance* self, CInstance* other, QNValue* result, int argc, QNValue** args, bool width) {
    kxl::Value l = kxl::Arg(argc, args, 0);
    if (!IsLabel(self, other, l)) return kxl::Return(result, 0);
    // The string measuring functions use the current drawing font, so the label's font has to be
    // set first. It is not put back: code that draws or measures after asking for a label's size
    // must set its own font.
    kxl::Call(self, other, KXL_BUILTIN(draw_set_font), kxl::Get(self, other, l, KXL_INSTANCE(font)));
    kxl::Value text = kxl::Get(self, other, l, KXL_INSTANCE(text));
    // With several lines the width is that of the widest and the height covers them all: "ab#cde"
    // gives the wider of "ab" and "cde", and the height of two lines.
    if (width) return kxl::Return(result, kxl::Call(self, other, KXL_BUILTIN(string_width), text));
    return kxl::Return(result, kxl::Call(self, other, KXL_BUILTIN(string_height), text));
}
// Nothing is cached: each call measures the current text in the current font, so the answer
// follows a change of either without further steps.
KXL_SCRIPT(VyrUI_label_get_width) { return Measure(self, other, result, argc, args, true); }
KXL_SCRIPT(VyrUI_label_get_height) { return Measure(self, other, result, argc, args, false); }

// The plain getters: one field of the label, 0 when it does not exist.
KXL_SCRIPT(VyrUI_label_get_x) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_label), KXL_INSTANCE(dx));
}
KXL_SCRIPT(VyrUI_label_get_y) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_label), KXL_INSTANCE(dy));
}
KXL_SCRIPT(VyrUI_label_get_frame) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_label),
                              KXL_INSTANCE(frame));
}
// The depth is kept in zorder, the toolkit's own variable, not in the engine's built-in depth of
// the instance.
KXL_SCRIPT(VyrUI_label_get_depth) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_label),
                              KXL_INSTANCE(zorder));
}
KXL_SCRIPT(VyrUI_label_is_enabled) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_label),
                              KXL_INSTANCE(enabled));
}
// Visibility is likewise the toolkit's vis flag, the one the depth setter tests, not the engine's
// built-in visible.
KXL_SCRIPT(VyrUI_label_is_visible) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_label),
                              KXL_INSTANCE(vis));
}
KXL_SCRIPT(VyrUI_label_get_text) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_label),
                              KXL_INSTANCE(text));
}
KXL_SCRIPT(VyrUI_label_get_font) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_label),
                              KXL_INSTANCE(font));
}
KXL_SCRIPT(VyrUI_label_get_color_enabled) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_label),
                              KXL_INSTANCE(font_color_enabled));
}
KXL_SCRIPT(VyrUI_label_get_color_disabled) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_label),
                              KXL_INSTANCE(font_color_disabled));
}
KXL_SCRIPT(VyrUI_label_get_hor_alignment) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_label),
                              KXL_INSTANCE(font_halign));
}
KXL_SCRIPT(VyrUI_label_get_ver_alignment) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_label),
                              KXL_INSTANCE(font_valign));
}
