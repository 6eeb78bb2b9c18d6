// Buttons: the widget family's members, then the caption, icon, colours, font, alignment, spacing and callback.
#include "VyrUI_widget.h"

// The guard of every script that takes a button: the id names a live one, never another kind of widget.
static bool IsButton(CInstance* self, CInstance* other, const kxl::Value& w) {
    // Callers test this before the shared setters that take no object type (size, enabled,
    // visible, frame, depth, the two-field ones) and before destroying; a failed test makes the
    // script do nothing.
    return VyrUI_InstanceOf(self, other, w, KXL_OBJECT(obj_VyrUI_button));
}

// VyrUI_button_create(container, x, y, width, height[, text])
KXL_SCRIPT(VyrUI_button_create) {
    // Each script here that creates, destroys or changes a button makes this call before anything
    // else; keep it first in a new one. The getters go straight to VyrUI_WidgetGetter instead.
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value b = VyrUI_WidgetCreate(self, other, KXL_OBJECT(obj_VyrUI_button), kxl::Arg(argc, args, 0), "VyrUI_button_create");
    // A negative id means there is no button to fill or attach, so the script leaves before the
    // with block and hands its caller -1.
    if (kxl::Lt(b, 0)) return kxl::Return(result, -1);
    frame.Line(2);
    // Inside the block `self` is the new button, so the writes land in its fields, while `args`
    // still holds what the script was called with. After the block `self` is the calling instance
    // again.
    KXL_WITH(b) {
        kxl::Var(self, KXL_INSTANCE(dx)) = kxl::Arg(argc, args, 1);
        kxl::Var(self, KXL_INSTANCE(dy)) = kxl::Arg(argc, args, 2);
        kxl::Var(self, KXL_INSTANCE(width)) = kxl::Arg(argc, args, 3);
        kxl::Var(self, KXL_INSTANCE(height)) = kxl::Arg(argc, args, 4);
        // The caption is optional: a call with (container, 10, 20, 80, 24) has argc 5, its last
        // index being 4, so `text` keeps the value it already had. A sixth argument makes argc 6
        // and replaces it.
        if (argc > 5) kxl::Var(self, KXL_INSTANCE(text)) = kxl::Arg(argc, args, 5);
    }
    // The number is not a line of this file: it goes from 2 to 9 across the with block, whose
    // writes all run under 2.
    frame.Line(9);
    // Attaching comes last, once position, size and caption are in place, so the container never
    // receives a half-filled button.
    VyrUI_WidgetAttach(self, other, b);
    // This id is the handle the other button scripts expect as their first argument.
    return kxl::Return(result, b);
}

KXL_SCRIPT(VyrUI_button_destroy) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    // The id of another kind of widget, or of a button already gone, is ignored, so destroying the
    // same button twice does no harm.
    if (IsButton(self, other, w)) VyrUI_WidgetDestroy(self, other, w);
    return result;
}

KXL_SCRIPT(VyrUI_button_set_x) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    // VyrUI_WidgetSet is given the object type along with the id, which is why no IsButton test
    // stands before it, here and in the other one-field setters.
    VyrUI_WidgetSet(self, other, w, KXL_OBJECT(obj_VyrUI_button), KXL_INSTANCE(dx), kxl::Arg(argc, args, 1));
    return result;
}

KXL_SCRIPT(VyrUI_button_set_y) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    VyrUI_WidgetSet(self, other, w, KXL_OBJECT(obj_VyrUI_button), KXL_INSTANCE(dy), kxl::Arg(argc, args, 1));
    return result;
}

KXL_SCRIPT(VyrUI_button_set_width) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    // Size has its own setter rather than VyrUI_WidgetSet. It gets only the id and the field, so
    // the type has to be tested first. The value is passed on as given, with no lower limit
    // applied here.
    if (IsButton(self, other, w)) VyrUI_WidgetSetSize(self, other, w, KXL_INSTANCE(width), kxl::Arg(argc, args, 1));
    return result;
}

KXL_SCRIPT(VyrUI_button_set_height) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    if (IsButton(self, other, w)) VyrUI_WidgetSetSize(self, other, w, KXL_INSTANCE(height), kxl::Arg(argc, args, 1));
    return result;
}

KXL_SCRIPT(VyrUI_button_set_sprite) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    // The sprite is handed over without an existence test here, unlike the script in
    // VyrUI_button_set_callback.
    VyrUI_WidgetSet(self, other, w, KXL_OBJECT(obj_VyrUI_button), KXL_INSTANCE(sprite),
                    kxl::Arg(argc, args, 1));
    return result;
}

KXL_SCRIPT(VyrUI_button_set_enabled) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    if (IsButton(self, other, w)) VyrUI_WidgetSetEnabled(self, other, w, kxl::Arg(argc, args, 1));
    return result;
}

KXL_SCRIPT(VyrUI_button_set_visible) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    if (IsButton(self, other, w)) VyrUI_WidgetSetVisible(self, other, w, kxl::Arg(argc, args, 1));
    return result;
}

KXL_SCRIPT(VyrUI_button_set_frame) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    // The second argument is the new container, the same kind of value VyrUI_button_create takes
    // first.
    if (IsButton(self, other, w)) VyrUI_WidgetSetFrame(self, other, w, kxl::Arg(argc, args, 1), "VyrUI_button_set_frame");
    return result;
}

KXL_SCRIPT(VyrUI_button_set_depth) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    if (IsButton(self, other, w)) VyrUI_WidgetSetDepth(self, other, w, kxl::Arg(argc, args, 1), "VyrUI_button_set_depth");
    return result;
}

// The getters: one field of the button, 0 when it does not exist.
KXL_SCRIPT(VyrUI_button_get_x) {
    // The getter receives the raw argument list and picks the button out itself. Since 0 is also a
    // valid position, a result of 0 does not prove that the button is gone.
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_button),
                              KXL_INSTANCE(dx));
}
KXL_SCRIPT(VyrUI_button_get_y) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_button),
                              KXL_INSTANCE(dy));
}
KXL_SCRIPT(VyrUI_button_get_width) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_button),
                              KXL_INSTANCE(width));
}
KXL_SCRIPT(VyrUI_button_get_height) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_button),
                              KXL_INSTANCE(height));
}
KXL_SCRIPT(VyrUI_button_get_sprite) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_button),
                              KXL_INSTANCE(sprite));
}
KXL_SCRIPT(VyrUI_button_get_frame) {
    // This `frame` is the instance variable holding the widget's container, not the local `frame`
    // whose Line() the other scripts call.
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_button),
                              KXL_INSTANCE(frame));
}
KXL_SCRIPT(VyrUI_button_get_depth) {
    // The depth is kept in `zorder`, so that is the field to read, not the instance's built-in
    // depth.
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_button),
                              KXL_INSTANCE(zorder));
}
KXL_SCRIPT(VyrUI_button_is_enabled) {
    // A disabled button and a missing one both give 0, so callers cannot tell them apart by this.
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_button),
                              KXL_INSTANCE(enabled));
}
KXL_SCRIPT(VyrUI_button_is_visible) {
    // Visibility is the widget's own `vis` field, the one the box widgets also test before
    // stepping and drawing, not the built-in visible.
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_button),
                              KXL_INSTANCE(vis));
}
KXL_SCRIPT(VyrUI_button_get_icon) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_button),
                              KXL_INSTANCE(icon));
}
KXL_SCRIPT(VyrUI_button_get_icon_subimage) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_button),
                              KXL_INSTANCE(icon_sub));
}
KXL_SCRIPT(VyrUI_button_get_text) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_button),
                              KXL_INSTANCE(text));
}
KXL_SCRIPT(VyrUI_button_get_text_color_enabled) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_button),
                              KXL_INSTANCE(text_color_enabled));
}
KXL_SCRIPT(VyrUI_button_get_text_color_disabled) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_button),
                              KXL_INSTANCE(text_color_disabled));
}
KXL_SCRIPT(VyrUI_button_get_text_font) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_button),
                              KXL_INSTANCE(text_font));
}
KXL_SCRIPT(VyrUI_button_get_text_hor_alignment) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_button),
                              KXL_INSTANCE(text_halign));
}
KXL_SCRIPT(VyrUI_button_get_text_ver_alignment) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_button),
                              KXL_INSTANCE(text_valign));
}
KXL_SCRIPT(VyrUI_button_get_text_hor_spacing) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_button),
                              KXL_INSTANCE(text_hor_spacing));
}
KXL_SCRIPT(VyrUI_button_get_text_ver_spacing) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_button),
                              KXL_INSTANCE(text_ver_spacing));
}
KXL_SCRIPT(VyrUI_button_get_callback) {
    // Only the script is returned; the instance it runs as stays in `action_obj`.
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_button),
                              KXL_INSTANCE(action));
}

// VyrUI_button_set_icon(button, sprite, sub-image)
KXL_SCRIPT(VyrUI_button_set_icon) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    // Both fields are written in one call: (button, spr, 2) stores spr in `icon` and 2 in
    // `icon_sub`. To change just the sub-image, pass the current sprite from VyrUI_button_get_icon
    // again.
    if (IsButton(self, other, w))
        VyrUI_WidgetSet2(self, other, w, KXL_INSTANCE(icon), kxl::Arg(argc, args, 1), KXL_INSTANCE(icon_sub),
                         kxl::Arg(argc, args, 2));
    return result;
}

KXL_SCRIPT(VyrUI_button_set_icon_spacing) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    VyrUI_WidgetSet(self, other, w, KXL_OBJECT(obj_VyrUI_button), KXL_INSTANCE(icon_spacing),
                    kxl::Arg(argc, args, 1));
    return result;
}

KXL_SCRIPT(VyrUI_button_set_text) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    VyrUI_WidgetSet(self, other, w, KXL_OBJECT(obj_VyrUI_button), KXL_INSTANCE(text),
                    kxl::Arg(argc, args, 1));
    return result;
}

// VyrUI_button_set_text_color(button, enabled colour, disabled colour)
KXL_SCRIPT(VyrUI_button_set_text_color) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    // Both colours are replaced together, though each has its own getter; to keep one, read it
    // first and pass it back.
    if (IsButton(self, other, w))
        VyrUI_WidgetSet2(self, other, w, KXL_INSTANCE(text_color_enabled), kxl::Arg(argc, args, 1),
                         KXL_INSTANCE(text_color_disabled), kxl::Arg(argc, args, 2));
    return result;
}

KXL_SCRIPT(VyrUI_button_set_text_font) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    VyrUI_WidgetSet(self, other, w, KXL_OBJECT(obj_VyrUI_button), KXL_INSTANCE(text_font),
                    kxl::Arg(argc, args, 1));
    return result;
}

// VyrUI_button_set_text_alignment(button, horizontal, vertical)
KXL_SCRIPT(VyrUI_button_set_text_alignment) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    // Horizontal goes to `text_halign` and vertical to `text_valign`; swapping the arguments would
    // raise no complaint here.
    if (IsButton(self, other, w))
        VyrUI_WidgetSet2(self, other, w, KXL_INSTANCE(text_halign), kxl::Arg(argc, args, 1),
                         KXL_INSTANCE(text_valign), kxl::Arg(argc, args, 2));
    return result;
}

// VyrUI_button_set_text_spacing(button, horizontal, vertical)
KXL_SCRIPT(VyrUI_button_set_text_spacing) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    if (IsButton(self, other, w))
        VyrUI_WidgetSet2(self, other, w, KXL_INSTANCE(text_hor_spacing), kxl::Arg(argc, args, 1),
                         KXL_INSTANCE(text_ver_spacing), kxl::Arg(argc, args, 2));
    return result;
}

// VyrUI_button_set_callback(button, script): the script runs as the caller; one that does not exist changes
// nothing.
KXL_SCRIPT(VyrUI_button_set_callback) {
    VyrUI_Touch();
    kxl::Value b = kxl::Arg(argc, args, 0), script = kxl::Arg(argc, args, 1);
    frame.Line(1);
    if (!IsButton(self, other, b)) return result;
    frame.Line(2);
    // Leaving here keeps the earlier `action` and `action_obj` as they were, so passing -1 does
    // not clear a callback.
    if (!kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(script_exists), script))) return result;
    frame.Line(3);
    // No with block is open, so `self` is still the instance that called the script, and its id is
    // what gets remembered, not the button's.
    kxl::Value caller = kxl::Builtin(self, KXL_BUILTIN_VAR(id));
    // Script and caller are stored as a pair, and only after both tests have passed, so a new
    // script is never left with an older caller. Setting the same script again from another
    // instance moves the callback to that instance.
    kxl::Set(self, other, b, KXL_INSTANCE(action), script);
    kxl::Set(self, other, b, KXL_INSTANCE(action_obj), caller);
    return result;
}
