// Images: a sprite (one sub-image), a background or a surface stretched to the widget's rectangle and tinted by a
// blend colour. The caller keeps the resource; the image only shows it, and draws nothing once it is gone.
#include "VyrUI_widget.h"

// The guard of every script that takes an image: the id names a live one, never another kind of widget.
static bool IsImage(CInstance* self, CInstance* other, const kxl::Value& w) {
    return VyrUI_InstanceOf(self, other, w, KXL_OBJECT(obj_VyrUI_image));
}

// VyrUI_image_create(container, x, y)
KXL_SCRIPT(VyrUI_image_create) {
    // Runs before the arguments are looked at, so a call with a bad id still counts as a touch.
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value i = VyrUI_WidgetCreate(self, other, KXL_OBJECT(obj_VyrUI_image), kxl::Arg(argc, args, 0), "VyrUI_image_create");
    // A negative id from the create step means there is no image to place or attach, so the script
    // stops here and reports -1.
    if (kxl::Lt(i, 0)) return kxl::Return(result, -1);
    KXL_WITH(i) {
        // Inside the KXL_WITH block self is the new image, while args are still the script's own.
        // The offset is written before VyrUI_WidgetAttach, so the image is already placed when it
        // is attached.
        kxl::Var(self, KXL_INSTANCE(dx)) = kxl::Arg(argc, args, 1);
        kxl::Var(self, KXL_INSTANCE(dy)) = kxl::Arg(argc, args, 2);
    }
    VyrUI_WidgetAttach(self, other, i);
    return kxl::Return(result, i);
}

// The kind check comes first, so the id of a button or an input box passed by mistake is left
// alone instead of being destroyed.
KXL_SCRIPT(VyrUI_image_destroy) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    if (IsImage(self, other, w)) VyrUI_WidgetDestroy(self, other, w);
    return result;
}

// Asks for the container's redraw when the image is shown (its resource may have changed).
KXL_SCRIPT(VyrUI_image_update) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value i = kxl::Arg(argc, args, 0);
    // IsImage stands first in the condition, so vis is read only from an instance known to be an
    // image.
    if (IsImage(self, other, i) && kxl::Truth(kxl::Get(self, other, i, KXL_INSTANCE(vis))))
        kxl::Script(self, other, kxl_Script___VyrUI_redraw, kxl::Get(self, other, i, KXL_INSTANCE(frame)));
    return result;
}

KXL_SCRIPT(VyrUI_image_set_x) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    // There is no IsImage call here: the object kind is handed to VyrUI_WidgetSet together with
    // the id and the field.
    VyrUI_WidgetSet(self, other, w, KXL_OBJECT(obj_VyrUI_image), KXL_INSTANCE(dx), kxl::Arg(argc, args, 1));
    return result;
}
KXL_SCRIPT(VyrUI_image_set_y) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    VyrUI_WidgetSet(self, other, w, KXL_OBJECT(obj_VyrUI_image), KXL_INSTANCE(dy), kxl::Arg(argc, args, 1));
    return result;
}
// Sizes are at least 0.
KXL_SCRIPT(VyrUI_image_set_width) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    if (IsImage(self, other, w))
        VyrUI_WidgetSet(self, other, w, KXL_OBJECT(obj_VyrUI_image), KXL_INSTANCE(width),
                        kxl::Call(self, other, KXL_BUILTIN(max), 0, kxl::Arg(argc, args, 1)));
    return result;
}
KXL_SCRIPT(VyrUI_image_set_height) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    // Works as for the width: -20 is stored as 0. The guard stands before the max call, so nothing
    // is computed for an id that is not an image.
    if (IsImage(self, other, w))
        VyrUI_WidgetSet(self, other, w, KXL_OBJECT(obj_VyrUI_image), KXL_INSTANCE(height),
                        kxl::Call(self, other, KXL_BUILTIN(max), 0, kxl::Arg(argc, args, 1)));
    return result;
}
KXL_SCRIPT(VyrUI_image_set_blend_color) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    VyrUI_WidgetSet(self, other, w, KXL_OBJECT(obj_VyrUI_image), KXL_INSTANCE(blend),
                    kxl::Arg(argc, args, 1));
    return result;
}
KXL_SCRIPT(VyrUI_image_set_frame) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value i = kxl::Arg(argc, args, 0);
    if (!IsImage(self, other, i)) return result;
    // Moving an image leaves the mouse capture alone (an image never holds it).
    kxl::Value cur = kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR));
    // The capture global was copied just above, and must be written back after this call, not
    // before it, so that whatever the call leaves there is replaced.
    VyrUI_WidgetSetFrame(self, other, i, kxl::Arg(argc, args, 1), "VyrUI_image_set_frame");
    kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)) = cur;
    return result;
}
KXL_SCRIPT(VyrUI_image_set_visible) {
    VyrUI_Touch();
    frame.Line(1);
    // The same save and restore as in VyrUI_image_set_frame. It brackets the guarded call, so for
    // a bad id the global simply gets its own value back.
    kxl::Value cur = kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR));
    kxl::Value w = kxl::Arg(argc, args, 0);
    if (IsImage(self, other, w)) VyrUI_WidgetSetVisible(self, other, w, kxl::Arg(argc, args, 1));
    kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)) = cur;
    return result;
}
// Re-sorted by its new depth; the container is invalidated even for a hidden image.
KXL_SCRIPT(VyrUI_image_set_depth) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value i = kxl::Arg(argc, args, 0);
    if (!IsImage(self, other, i)) return result;
    VyrUI_WidgetSetDepth(self, other, i, kxl::Arg(argc, args, 1), "VyrUI_image_set_depth");
    // The id is tested again after the depth change, before its fields are read. This branch
    // covers only a hidden image.
    if (IsImage(self, other, i) && !kxl::Truth(kxl::Get(self, other, i, KXL_INSTANCE(vis))))
        kxl::Script(self, other, kxl_Script___VyrUI_redraw, kxl::Get(self, other, i, KXL_INSTANCE(frame)));
    return result;
}

// A source setter, run as the image: the resource when it exists (else -1), its size when fitting, the kind.
static void SetSource(CInstance* self, CInstance* other, const kxl::Value& resource, const kxl::Value& fit, double kind,
                      int32_t exists, int32_t getWidth, int32_t getHeight) {
    // img is a reference into the instance, so the assignment below stores the field itself and
    // the later tests read what was stored.
    kxl::Ref img = kxl::Var(self, KXL_INSTANCE(img));
    img = kxl::Truth(kxl::Call(self, other, exists, resource)) ? resource : kxl::Value(-1);
    // With fit on, a 64 by 32 sprite makes the image 64 wide and 32 high. A missing resource has
    // left -1 in img, so no size is asked for and the old width and height stay.
    if (kxl::Truth(fit) && kxl::Ne(img, -1)) {
        kxl::Var(self, KXL_INSTANCE(width)) = kxl::Call(self, other, getWidth, img);
        kxl::Var(self, KXL_INSTANCE(height)) = kxl::Call(self, other, getHeight, img);
    }
    // The kind is stored even when the resource was missing, so the getter of that kind then
    // answers with the stored -1. The numbers are 0 for a sprite, 1 for a background and 2 for a
    // surface, and must agree with those the getters pass to SourceOf.
    kxl::Var(self, KXL_INSTANCE(type)) = kind;
    // This comes last, so the redraw is asked for once source, size and kind agree. A hidden image
    // asks for none.
    if (kxl::Truth(kxl::Var(self, KXL_INSTANCE(vis)))) VyrUI_WidgetRedraw(self, other);
}

// VyrUI_image_set_sprite(image, sprite, sub-image, fit)
KXL_SCRIPT(VyrUI_image_set_sprite) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value i = kxl::Arg(argc, args, 0);
    if (!IsImage(self, other, i)) return result;
    kxl::Value sprite = kxl::Arg(argc, args, 1), sub = kxl::Arg(argc, args, 2), fit = kxl::Arg(argc, args, 3);
    KXL_WITH(i) {
        // Stored ahead of SetSource, because that call may ask for the redraw and the sub-image
        // should be in place by then.
        kxl::Var(self, KXL_INSTANCE(sub)) = sub;
        SetSource(self, other, sprite, fit, 0, KXL_BUILTIN(sprite_exists), KXL_BUILTIN(sprite_get_width), KXL_BUILTIN(sprite_get_height));
    }
    return result;
}
// VyrUI_image_set_background(image, background, fit)
KXL_SCRIPT(VyrUI_image_set_background) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value i = kxl::Arg(argc, args, 0);
    if (!IsImage(self, other, i)) return result;
    kxl::Value bg = kxl::Arg(argc, args, 1), fit = kxl::Arg(argc, args, 2);
    KXL_WITH(i) {
        // A background has no sub-image; the sub field keeps what the last VyrUI_image_set_sprite
        // gave it.
        SetSource(self, other, bg, fit, 1, KXL_BUILTIN(background_exists), KXL_BUILTIN(background_get_width),
                  KXL_BUILTIN(background_get_height));
    }
    return result;
}
// VyrUI_image_set_surface(image, surface, fit)
KXL_SCRIPT(VyrUI_image_set_surface) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value i = kxl::Arg(argc, args, 0);
    if (!IsImage(self, other, i)) return result;
    kxl::Value surf = kxl::Arg(argc, args, 1), fit = kxl::Arg(argc, args, 2);
    KXL_WITH(i) {
        SetSource(self, other, surf, fit, 2, KXL_BUILTIN(surface_exists), KXL_BUILTIN(surface_get_width), KXL_BUILTIN(surface_get_height));
    }
    return result;
}

// The source of one kind: `img` when the image shows that kind, else -1 (0 for no image).
static QNValue* SourceOf(CInstance* self, CInstance* other, QNValue* result, int argc, QNValue** args, double kind) {
    kxl::Value i = kxl::Arg(argc, args, 0);
    // Three outcomes are possible. For an image showing background 7, asking for the background
    // gives 7 and asking for the sprite gives -1; an id that is not an image gives 0.
    if (!IsImage(self, other, i)) return kxl::Return(result, 0);
    if (kxl::Ne(kxl::Get(self, other, i, KXL_INSTANCE(type)), kind)) return kxl::Return(result, -1);
    return kxl::Return(result, kxl::Get(self, other, i, KXL_INSTANCE(img)));
}
// The last argument is the kind SetSource stored, so these three numbers have to change together
// with those in the setters.
KXL_SCRIPT(VyrUI_image_get_sprite) { return SourceOf(self, other, result, argc, args, 0); }
KXL_SCRIPT(VyrUI_image_get_background) { return SourceOf(self, other, result, argc, args, 1); }
KXL_SCRIPT(VyrUI_image_get_surface) { return SourceOf(self, other, result, argc, args, 2); }

// The getters: one field of the image, 0 when it does not exist.
KXL_SCRIPT(VyrUI_image_get_x) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_image), KXL_INSTANCE(dx));
}
KXL_SCRIPT(VyrUI_image_get_y) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_image), KXL_INSTANCE(dy));
}
KXL_SCRIPT(VyrUI_image_get_width) {
    // After a source was set with fit on, this is the resource's own width until
    // VyrUI_image_set_width replaces it.
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_image),
                              KXL_INSTANCE(width));
}
KXL_SCRIPT(VyrUI_image_get_height) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_image),
                              KXL_INSTANCE(height));
}
KXL_SCRIPT(VyrUI_image_get_subimg) {
    // The value from the last VyrUI_image_set_sprite, also while a background or surface is shown.
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_image),
                              KXL_INSTANCE(sub));
}
KXL_SCRIPT(VyrUI_image_get_blend_color) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_image),
                              KXL_INSTANCE(blend));
}
KXL_SCRIPT(VyrUI_image_get_frame) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_image),
                              KXL_INSTANCE(frame));
}
KXL_SCRIPT(VyrUI_image_get_depth) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_image),
                              KXL_INSTANCE(zorder));
}
KXL_SCRIPT(VyrUI_image_get_is_visible) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_image),
                              KXL_INSTANCE(vis));
}
