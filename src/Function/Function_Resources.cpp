// The resource builtins: sprites and backgrounds (queries, creation from files, the screen and surfaces, editing,
// saving, texture residency), scripts, objects and rooms, and the lookup of any resource by name.
#include "Function/Function_Resources.h"
#include "Background/Background_Main.h"
#include "Code/Code_Constant.h"
#include "Function/Function_Builtin.h"
#include "Function/Function_Graphics.h"
#include "Function/Function_Path.h"
#include "Function/Function_Sound.h"
#include "Function/Function_Timeline.h"
#include "Graphics/Graphics_Bitmap32.h"
#include "Graphics_API/Graphics_Types.h"
#include "Graphics_API/Graphics_Services.h"
#include "Graphics_API/Graphics_Frame.h"
#include "Graphics_API/Graphics_Batch.h"
#include "Graphics_API/Graphics_Textures.h"
#include "Graphics_API/Graphics_TexturePages.h"
#include "Graphics_API/Graphics_Surface.h"
#include "Graphics_API/PNG_Main.h"
#include "Code/Code_Object.h"
#include "Object/Object_Class.h"
#include "Platform/MemoryManager.h"
#include "Support/TBitmap.h"
#include "Room/Room_Main.h"
#include "Base/Base_DataFile.h"
#include "Code/Code_Script.h"
#include "Sprite/Sprite_Main.h"
#include "Code/VM_Call.h"
#include "Code/Code_ScriptRuntime.h"
#include "Javascript/Javascript_Object.h"
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {
using namespace builtin;

// The `exists` and `get_name` builtins of one kind of resource.
#define EXISTS_AND_NAME(kind, exists, getName)                                                                      \
    BUILTIN(kind##_exists) {                                                                                        \
        ARGS(1);                                                                                                    \
        Real(result, exists(I(args, 0)) ? 1 : 0);                                                                   \
    }                                                                                                               \
    BUILTIN(kind##_get_name) {                                                                                      \
        ARGS(1);                                                                                                    \
        Text(result, getName(I(args, 0)));                                                                          \
    }

// ---- sprites ------------------------------------------------------------------------------------------------

CSprite* SpriteArg(QNValue* args) { return Sprite_Get(I(args, 0)); }

// A missing sprite answers -1 for the yes/no queries too, so those have three answers: 1, 0 and
// -1. `expr` reads the local `s`, and the conditional evaluates it after `s` has been found
// non-null, so an entry below needs no check of its own.
#define SPRITE_GETTER(name, expr)                                                                                   \
    BUILTIN(name) {                                                                                                 \
        ARGS(1);                                                                                                    \
        CSprite* s = SpriteArg(args);                                                                               \
        Real(result, s ? (double)(expr) : -1.0);                                                                    \
    }
SPRITE_GETTER(sprite_get_number, s->frameCount)
SPRITE_GETTER(sprite_get_width, s->width)
SPRITE_GETTER(sprite_get_height, s->height)
SPRITE_GETTER(sprite_get_transparent, s->transparent ? 1 : 0)
SPRITE_GETTER(sprite_get_smooth, s->smooth ? 1 : 0)
SPRITE_GETTER(sprite_get_preload, s->preload ? 1 : 0)
SPRITE_GETTER(sprite_get_xoffset, s->xOrigin)
SPRITE_GETTER(sprite_get_yoffset, s->yOrigin)
SPRITE_GETTER(sprite_get_bbox_mode, s->bboxMode)
SPRITE_GETTER(sprite_get_bbox_left, s->bboxLeft)
SPRITE_GETTER(sprite_get_bbox_right, s->bboxRight)
SPRITE_GETTER(sprite_get_bbox_top, s->bboxTop)
SPRITE_GETTER(sprite_get_bbox_bottom, s->bboxBottom)
SPRITE_GETTER(sprite_get_precise, s->precise ? 1 : 0)
#undef SPRITE_GETTER

EXISTS_AND_NAME(sprite, Sprite_Exists, Sprite_GetName)
CSprite* SpriteOrConsole(QNValue* args) {
    // The lookup for the speed builtins: it names a missing id on the console but still returns
    // null, so the caller has to test the pointer and choose its own answer.
    CSprite* s = SpriteArg(args);
    if (!s) GR_ConsoleOutput("Sprite id %d not found\n", I(args, 0));
    return s;
}
BUILTIN(sprite_get_speed) {
    ARGS(1);
    if (CSprite* s = SpriteOrConsole(args)) Real(result, s->playbackSpeed);
    else Real(result, -1);
}
BUILTIN(sprite_get_speed_type) {
    ARGS(1);
    if (CSprite* s = SpriteOrConsole(args)) Real(result, s->playbackSpeedType);
    else Real(result, -1);
}
// Speed and type are stored as given, with no range check here. The result is left as it came in,
// whether or not the sprite exists.
BUILTIN(sprite_set_speed) {
    ARGS(3);
    if (CSprite* s = SpriteOrConsole(args)) {
        s->playbackSpeed = F(args, 1);
        s->playbackSpeedType = I(args, 2);
    }
}

// Gathers the loading settings shared by sprite_add and sprite_replace. `plainCopy` has no
// parameter: it is the negation of `removeBackground`, so a load never asks for both at once.
SpriteLoadOptions Options(int frames, bool precise, bool removeBackground, bool smooth, bool preload, int xo, int yo) {
    SpriteLoadOptions o;
    o.frames = frames;
    o.precise = precise;
    o.removeBackground = removeBackground;
    o.smooth = smooth;
    o.preload = preload;
    o.xOrigin = xo;
    o.yOrigin = yo;
    o.plainCopy = !removeBackground;
    return o;
}

BUILTIN(sprite_add) {
    // The argument count picks the form. With eight or more, arguments 2 and 5 are precise and
    // preload and the origin sits at 6 and 7. With fewer, both of those are left out and become
    // false, and the origin moves to 4 and 5. A seventh argument alone does not select the long
    // form; it is ignored.
    if (argc >= 8) {
        Real(result, Sprite_AddFromFile(S(args, 0), Options(I(args, 1), Flag(args, 2), Flag(args, 3), Flag(args, 4),
                                                             Flag(args, 5), I(args, 6), I(args, 7))));
        return;
    }
    ARGS(6);
    Real(result, Sprite_AddFromFile(S(args, 0), Options(I(args, 1), false, Flag(args, 2), Flag(args, 3), false,
                                                         I(args, 4), I(args, 5))));
}
BUILTIN(sprite_replace) {
    SpriteLoadOptions o;
    // The same two forms as sprite_add, shifted by one because the sprite index comes first. The
    // defaults differ, though: the short form here turns precise and preload on, while that of
    // sprite_add turns them off.
    if (argc >= 9) {
        o = Options(I(args, 2), Flag(args, 3), Flag(args, 4), Flag(args, 5), Flag(args, 6), I(args, 7), I(args, 8));
    } else {
        ARGS(7);
        o = Options(I(args, 2), true, Flag(args, 3), Flag(args, 4), true, I(args, 5), I(args, 6));
    }
    int index = I(args, 0);
    // A missing sprite answers -1 and nothing is loaded, which keeps it apart from a load that
    // fails on an existing sprite, answered with 0.
    if (!Sprite_Exists(index)) {
        Real(result, -1);
        return;
    }
    Real(result, Sprite_Replace(index, S(args, 1), o) ? 1 : 0);
}
BUILTIN(sprite_add_alpha) {
    ARGS(6);
    Real(result, Sprite_AddAlpha(S(args, 0), I(args, 1), Flag(args, 2), B(args, 3), I(args, 4), I(args, 5)));
}
BUILTIN(sprite_replace_alpha) {
    ARGS(7);
    int index = I(args, 0);
    if (Sprite_Exists(index))
        Sprite_ReplaceAlpha(index, S(args, 1), I(args, 2), Flag(args, 3), Flag(args, 4), I(args, 5), I(args, 6));
    Real(result, -1);
}

// The size of a sprite or background made from the screen or a surface: at least 1 x 1, and from a surface no larger
// than the device's largest image. Otherwise the builtin says so and makes nothing (false).
bool GrabSizeUsable(const char* builtin, int w, int h, bool surface) {
    // A surface size is judged by the graphics layer; a screen size just has to be positive, with
    // no upper bound here. Callers run this check before they create the resource, so a refused
    // size leaves no empty sprite or background behind.
    if (surface ? GR_Surface_SizeValid(w, h) : w > 0 && h > 0) return true;
    char text[160];
    std::snprintf(text, sizeof text, "%s: invalid size %d x %d", builtin, w, h);
    Error_Report(text, false);
    return false;
}

// sprite_create_from_screen and sprite_create_from_surface: the surface form has the surface id first. The
// extended form gives precise and preload; the short one keeps the alpha unless the background is removed.
void CreateSpriteFromImage(QNValue& result, int argc, QNValue* args, bool surface) {
    // `o` shifts the argument positions past the surface id. The width, for example, is argument 2
    // in the screen form and argument 3 in the surface form, and the extended form starts at 10 or
    // 11 arguments.
    const int o = surface ? 1 : 0;
    bool ext = argc >= 10 + o;
    // The extended form has already shown that it has enough arguments, so the count is checked
    // for the short form alone.
    if (!ext && !Builtin_EnoughArgs(argc, 8 + o)) return;
    int id = surface ? I(args, 0) : -1;
    int x = I(args, o), y = I(args, o + 1), w = I(args, o + 2), h = I(args, o + 3);
    if (!GrabSizeUsable(surface ? "sprite_create_from_surface" : "sprite_create_from_screen", w, h, surface)) {
        Real(result, -1);
        return;
    }
    // These initial values are what the short form uses: precise is on, and preload is on for the
    // screen but off for a surface. The extended form overwrites both.
    bool precise = true, remove, smooth, preload = !surface, keepAlpha;
    int xo, yo;
    if (ext) {
        precise = Flag(args, o + 4), remove = Flag(args, o + 5), smooth = Flag(args, o + 6);
        // In the extended form `keepAlpha` depends on the source and not on `remove`: a surface
        // keeps its alpha, the screen does not.
        preload = Flag(args, o + 7), xo = I(args, o + 8), yo = I(args, o + 9), keepAlpha = surface;
    } else {
        remove = Flag(args, o + 4), smooth = Flag(args, o + 5), xo = I(args, o + 6), yo = I(args, o + 7);
        keepAlpha = !remove;
    }
    // The sprite exists and its index is already the answer before the pixels are read. If the
    // read gives no bitmap, the script still gets a valid index, to a sprite that has not been
    // filled.
    int index = Sprite_CreateEmpty();
    Real(result, index);
    // The bitmap read back belongs to this function and is deleted on return, after
    // CreateFromBitmap has finished with it.
    std::unique_ptr<TBitmap> b(surface ? GR_Surface_ReadToBitmap(id, x, y, w, h) : GR_Screen_ReadToBitmap(x, y, w, h));
    if (b) Sprite_Get(index)->CreateFromBitmap(b.get(), precise, remove, smooth, preload, xo, yo, keepAlpha);
}
BUILTIN(sprite_create_from_screen) { CreateSpriteFromImage(result, argc, args, false); }
BUILTIN(sprite_create_from_surface) { CreateSpriteFromImage(result, argc, args, true); }

// sprite_add_from_screen and sprite_add_from_surface: a frame added to a bitmap sprite (argument 0); the surface
// form has the surface id second.
void AddSpriteFrameFromImage(int argc, QNValue* args, bool surface) {
    // The sprite is argument 0 in both forms and the surface id is inserted after it, so the shift
    // applies from argument 1 on. The left edge is argument 1 for the screen and argument 2 for a
    // surface.
    const int o = surface ? 1 : 0;
    if (!Builtin_EnoughArgs(argc, 7 + o)) return;
    CSprite* s = SpriteArg(args);
    if (!s) return;
    // Everything but a bitmap sprite is refused here, skeleton sprites included, although the
    // message speaks of vector sprites.
    if (s->kind != SPRITE_KIND_BITMAP) {
        Error_Report(surface ? "sprite_add_from_surface: not supported with vector sprites"
                             : "sprite_add_from_screen: not supported with vector sprites",
                     false);
        return;
    }
    bool remove = Flag(args, o + 5);
    int id = surface ? I(args, 1) : -1;
    int x = I(args, o + 1), y = I(args, o + 2), w = I(args, o + 3), h = I(args, o + 4);
    std::unique_ptr<TBitmap> b(surface ? GR_Surface_ReadToBitmap(id, x, y, w, h) : GR_Screen_ReadToBitmap(x, y, w, h));
    // The alpha is kept exactly when the background is not removed. Without a bitmap the sprite
    // keeps the frames it has.
    if (b) s->AddFromBitmap(b.get(), remove, Flag(args, o + 6), !remove);
}
BUILTIN(sprite_add_from_screen) { AddSpriteFrameFromImage(argc, args, false); }
BUILTIN(sprite_add_from_surface) { AddSpriteFrameFromImage(argc, args, true); }
// One body shared by several registered names, such as sprite_add_sprite and
// background_replace_background. It ignores its arguments, prints a line and answers -1, so a
// script that calls one of them goes on running.
BUILTIN(unsupported) {
    GR_ConsoleOutput("unsupported function\n");
    Real(result, -1);
}
BUILTIN(sprite_delete) {
    ARGS(1);
    int index = I(args, 0);
    // Three answers: -1 for a missing sprite, 0 when the deletion reports failure, 1 when it
    // succeeds.
    Real(result, !Sprite_Exists(index) ? -1 : Sprite_Delete(index) ? 1 : 0);
}
BUILTIN(sprite_duplicate) {
    ARGS(1);
    CSprite* s = SpriteArg(args);
    if (!s) {
        Real(result, -1);
        return;
    }
    // Refused kinds raise the error and return without writing the result, whereas a missing
    // sprite writes -1 and raises nothing.
    if (s->kind == SPRITE_KIND_VECTOR) return Error_Report("sprite_duplicate: not supported for vector sprites", false);
    if (s->kind == SPRITE_KIND_SKELETON)
        return Error_Report("sprite_duplicate: not supported for skeleton based sprites", false);
    Real(result, Sprite_Duplicate(I(args, 0)));
}
// The checks of sprite_assign and sprite_merge, in their order; false (with the error raised) stops the builtin.
bool PairUsable(CSprite* dst, CSprite* src, const char* verb) {
    char text[160];
    // The null test has to come first, because the table below is read through both pointers.
    if (!dst || !src) {
        std::snprintf(text, sizeof text, "Cannot %s to or from non-existing sprite", verb);
        Error_Report(text, false);
        return false;
    }
    // Any verb other than "assign" is reported as sprite_merge, so a third caller with a new verb
    // would need its own name here.
    const char* name = std::strcmp(verb, "assign") == 0 ? "sprite_assign" : "sprite_merge";
    struct {
        CSprite* s;
        int kind;
        const char* what;
    } checks[] = {{dst, SPRITE_KIND_VECTOR, "vector sprites - destination sprite is a vector sprite"},
                  {src, SPRITE_KIND_VECTOR, "vector sprites - source sprite is a vector sprite"},
                  {dst, SPRITE_KIND_SKELETON, "skeleton based sprites - destination sprite is a skeleton sprite"},
                  {src, SPRITE_KIND_SKELETON, "skeleton based sprites - source sprite is a skeleton sprite"}};
    // The rows are tried from top to bottom and the first match ends the check: vector before
    // skeleton, and destination before source within a kind. When both sprites are vector sprites,
    // for example, the destination is the one named.
    for (const auto& c : checks)
        if (c.s->kind == c.kind) {
            std::snprintf(text, sizeof text, "%s: not supported for %s", name, c.what);
            Error_Report(text, false);
            return false;
        }
    return true;
}
BUILTIN(sprite_assign) {
    ARGS(2);
    int dst = I(args, 0), src = I(args, 1);
    // PairUsable also covers missing sprites, so Sprite_Assign is reached with two existing
    // sprites, neither of them vector nor skeleton.
    if (!PairUsable(Sprite_Get(dst), Sprite_Get(src), "assign")) return;
    if (!Sprite_Assign(dst, src)) Error_Report("Error assigning a sprite.", false);
    // Runs after a failed assignment as well, since the error above does not return.
    Sprite_MarkInstancesDirty(dst);
}
BUILTIN(sprite_merge) {
    ARGS(2);
    CSprite* dst = Sprite_Get(I(args, 0));
    CSprite* src = Sprite_Get(I(args, 1));
    if (!PairUsable(dst, src, "merge")) return;
    // Merge goes through the pointers directly, which PairUsable has just shown to be non-null.
    // The source is an argument here; the destination is the sprite whose instances are marked
    // afterwards.
    dst->Merge(src);
    Sprite_MarkInstancesDirty(I(args, 0));
}
BUILTIN(sprite_set_alpha_from_sprite) {
    ARGS(2);
    CSprite* dst = Sprite_Get(I(args, 0));
    CSprite* src = Sprite_Get(I(args, 1));
    // Unlike sprite_assign and sprite_merge, a missing sprite on either side ends this builtin
    // silently. The kind checks below need both pointers, so this test must stay ahead of them.
    if (!dst || !src) return;
    if (dst->kind != SPRITE_KIND_BITMAP)
        return Error_Report(
            "sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to change is a vector sprite", false);
    if (src->kind != SPRITE_KIND_BITMAP)
        return Error_Report("sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to derive "
                            "transparency from is a vector sprite",
                            false);
    dst->SetAlphaFromSprite(src);
}

// Writes a bitmap's copy for saving (bytes R, G, B, A, rows top to bottom) as a PNG of the save area.
void SaveBitmapPng(TBitmap* b, const char* file, int w, int h) {
    const uint8_t* px = b->GetPixels();
    int stride = b->GetStride();
    // The requested size may be smaller than the bitmap but not larger; otherwise nothing is
    // written. This bound keeps the loops below inside the bitmap's rows.
    if (!px || w <= 0 || h <= 0 || w > b->GetWidth() || h > b->GetHeight()) return;
    std::vector<uint8_t> rgba((size_t)w * h * 4);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // Source rows are `stride` bytes apart and may be padded; the output is packed
            // tightly. With a width of 3 and a stride of 16, pixel (2, 1) is read at byte 16 + 8 =
            // 24 and written at (3 + 2) * 4 = 20.
            const uint8_t* s = px + (size_t)y * stride + (size_t)x * 4;
            uint8_t* d = &rgba[((size_t)y * w + x) * 4];
            d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = s[3];
        }
    write_png_file(file, rgba.data(), w, h);
}
BUILTIN(sprite_save) {
    ARGS(3);
    CSprite* s = SpriteArg(args);
    if (!s) return;
    // GetFrameBitmap is reached for bitmap sprites alone; every other kind stops here with the
    // error. The frame number is passed on unchecked, and a null bitmap is handled below.
    if (s->kind != SPRITE_KIND_BITMAP) return Error_Report("sprite_save: not supported for vector sprites", false);
    // The frame's bitmap is owned here and deleted when the builtin returns, after the file has
    // been written.
    std::unique_ptr<TBitmap> b(s->GetFrameBitmap(I(args, 1)));
    if (!b) {
        GR_ConsoleOutput("sprite_save() failed - no bitmap data available\n");
        return;
    }
    // The size is the sprite's and not the bitmap's, so a frame bitmap smaller than the sprite
    // makes SaveBitmapPng return without writing.
    SaveBitmapPng(b.get(), S(args, 2), s->width, s->height);
}
BUILTIN(sprite_save_strip) {
    ARGS(2);
    CSprite* s = SpriteArg(args);
    const char* file = S(args, 1);
    // An empty sprite is turned away here, which also guarantees that the strip below is at least
    // one frame wide.
    if (!s || !file || s->frameCount <= 0) return;
    if (s->kind != SPRITE_KIND_BITMAP) return Error_Report("sprite_save_strip: not supported for vector sprites", false);
    int w = s->width, h = s->height, n = s->frameCount;
    // The first test protects the indexing of `bitmaps` by frame. The second limits the strip's
    // width and is computed in 64 bits so that the product cannot overflow: 32 frames of 1024
    // pixels give 32768 and pass, 33 frames do not. Both cases print the same message.
    if ((int)s->bitmaps.size() < n || (int64_t)w * n > 32768) {
        GR_ConsoleOutput("sprite_save_strip() failed - Missing bitmap data\n");
        return;
    }
    // The buffer holds all frames side by side, `w * n` pixels to a row. Where a frame's bitmap is
    // smaller than the sprite, the fill shows through.
    std::vector<uint8_t> rgba((size_t)w * n * h * 4, 0);
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255; // opaque black
    for (int f = 0; f < n; f++) {
        const CBitmap32* b = s->bitmaps[f];
        // One unusable frame abandons the whole strip. The file is written after the loop, so no
        // partial image is left behind.
        if (!b || !b->IsValid()) {
            GR_ConsoleOutput("sprite_save_strip() failed - Missing bitmap data\n");
            return;
        }
        // The loops stop at whichever is smaller, the sprite or this frame's bitmap, so neither
        // buffer is overrun when the sizes differ.
        for (int y = 0; y < h && y < b->GetHeight(); y++)
            for (int x = 0; x < w && x < b->GetWidth(); x++) {
                uint32_t p = b->Pixels()[(size_t)y * b->GetWidth() + x];
                // Skips `y` full strip rows, then the frames to the left, then `x` pixels. With a
                // width of 16, 4 frames, frame 2 and pixel (3, 1) this is 64 + 32 + 3 = pixel 99,
                // byte 396.
                uint8_t* d = &rgba[((size_t)y * w * n + (size_t)f * w + x) * 4];
                // Here a pixel is one 32-bit value with alpha in the top byte, then red, green and
                // blue, so it is taken apart by shifts instead of copied bytewise as in
                // SaveBitmapPng. 0x80FF4020 becomes the bytes 255, 64, 32, 128.
                d[0] = (uint8_t)(p >> 16), d[1] = (uint8_t)(p >> 8), d[2] = (uint8_t)p, d[3] = (uint8_t)(p >> 24);
            }
    }
    write_png_file(file, rgba.data(), w * n, h);
}
BUILTIN(sprite_collision_mask) {
    ARGS(9);
    CSprite* s = SpriteArg(args);
    if (!s || s->frameCount <= 0) return;
    if (s->kind != SPRITE_KIND_BITMAP) return Error_Report("sprite_collision_mask: not supported for vector sprites", false);
    // Asking for a mask switches the sprite to precise collisions whatever it was set to before;
    // there is no need to call sprite_set_precise as well.
    s->precise = true;
    s->BuildCollisionMask(Flag(args, 1), I(args, 2), I(args, 3), I(args, 4), I(args, 5), I(args, 6), I(args, 7),
                          I(args, 8));
    Sprite_MarkInstancesDirty(I(args, 0));
}
BUILTIN(sprite_set_offset) {
    ARGS(3);
    CSprite* s = SpriteArg(args);
    if (!s) return;
    s->xOrigin = I(args, 1);
    s->yOrigin = I(args, 2);
    // Both origin coordinates are stored before this call, so whatever it derives from the origin
    // sees the new pair and not a mix of old and new.
    s->ComputeCullRadius();
    Sprite_MarkInstancesDirty(I(args, 0));
}
BUILTIN(sprite_set_bbox_mode) {
    ARGS(2);
    CSprite* s = SpriteArg(args);
    if (!s) return;
    // The mode is handed on without a range check here. A missing sprite has already ended the
    // builtin silently, as in the other sprite setters around it.
    s->SetBoundingBoxMode(I(args, 1));
    Sprite_MarkInstancesDirty(I(args, 0));
}
BUILTIN(sprite_set_bbox) {
    ARGS(5);
    CSprite* s = SpriteArg(args);
    if (!s) return;
    s->SetBoundingBox(I(args, 1), I(args, 2), I(args, 3), I(args, 4));
    Sprite_MarkInstancesDirty(I(args, 0));
}
BUILTIN(sprite_set_precise) {
    ARGS(2);
    CSprite* s = SpriteArg(args);
    if (!s) return;
    bool on = Flag(args, 1);
    // Turning precise collisions off is accepted for every kind. Turning them on needs a bitmap
    // sprite or at least one existing mask; a vector sprite without masks gets the error and keeps
    // its setting.
    if (!on || s->kind == SPRITE_KIND_BITMAP || s->MaskCount() > 0) {
        s->SetPrecise(on);
        Sprite_MarkInstancesDirty(I(args, 0));
    } else {
        Error_Report("sprite_set_precise: can't set precise collision on vector sprite with no collision masks generated",
                     false);
    }
}
// Answers 0 without looking at its arguments. It stands behind registered names such as
// sprite_set_cache_size, sprite_get_tpe and font_set_cache_size, so scripts that call them keep
// working.
BUILTIN(zero) { Real(result, 0); }

// ---- texture residency ------------------------------------------------------------------------------------

// The texture object behind a texture handle: a table index, or a page entry's texture.
TextureObject* HandleObject(int64_t handle) {
    // The two kinds of handle share one number range: values up to the texture count are taken as
    // table indices, larger ones as page entries. Negative handles, and page handles without an
    // entry, give null.
    if (handle < 0) return nullptr;
    if (handle <= GR_Texture_Count()) return GR_Texture_GetObject(handle);
    TexturePageEntry* e = GR_TPE_FromHandle(handle);
    // A page entry holds the index of its texture, so it takes one more lookup to reach the
    // object.
    return e ? GR_Texture_GetObject(e->texture) : nullptr;
}
void Residency(int64_t handle, bool flush) {
    // A handle without a texture object is skipped silently; the callers report missing resources,
    // not missing textures.
    if (TextureObject* o = HandleObject(handle)) {
        if (flush) GR_Texture_Flush(o);
        else GR_Texture_Prefetch(o);
    }
}
// -1: a vector sprite (the builtin stops), 0: a missing sprite, 1: done.
int SpriteResidency(int index, bool flush) {
    CSprite* s = Sprite_Get(index);
    if (!s) return 0;
    if (s->kind == SPRITE_KIND_VECTOR) return -1;
    // A bitmap sprite has one texture per frame and each is handled in turn. Skeleton sprites fall
    // through both tests: nothing is done to them, yet they count as done (1).
    if (s->kind == SPRITE_KIND_BITMAP)
        for (int f = 0; f < s->frameCount; f++) Residency(s->GetTexture(f), flush);
    return 1;
}
void SpriteResidencyBuiltin(QNValue& result, QNValue* args, bool flush) {
    const char* name = flush ? "sprite_flush" : "sprite_prefetch";
    int index = I(args, 0);
    // The pending graphics are flushed before the sprite's textures are, and this happens even
    // when the id turns out to be missing. A prefetch leaves pending graphics alone.
    if (flush) GraphicsFlush();
    int r = SpriteResidency(index, flush);
    if (r == 0) GR_ConsoleOutput("%s: Sprite id %d not found\n", name, index);
    if (r < 0) GR_ConsoleOutput("%s: not supported for vector sprites (sprite id %d)\n", name, index);
    // Only a vector sprite answers -1. A missing sprite prints its line but still answers 0, like
    // a successful call.
    Real(result, r < 0 ? -1 : 0);
}
BUILTIN(sprite_prefetch) {
    ARGS(1);
    SpriteResidencyBuiltin(result, args, false);
}
BUILTIN(sprite_flush) {
    ARGS(1);
    SpriteResidencyBuiltin(result, args, true);
}
void BackgroundResidencyBuiltin(QNValue& result, QNValue* args, bool flush) {
    int index = I(args, 0);
    if (flush) GraphicsFlush();
    // The existence test comes before Background_Get, and a missing background is reported on the
    // console. The builtin answers 0 either way.
    CBackground* b = Background_Exists(index) ? Background_Get(index) : nullptr;
    if (!b) GR_ConsoleOutput("%s: Background id %d not found\n", flush ? "background_flush" : "background_prefetch", index);
    else Residency(b->GetTextureSource(), flush);
    Real(result, 0);
}
BUILTIN(background_prefetch) {
    ARGS(1);
    BackgroundResidencyBuiltin(result, args, false);
}
BUILTIN(background_flush) {
    ARGS(1);
    BackgroundResidencyBuiltin(result, args, true);
}
void MultiResidency(QNValue& result, QNValue* args, const char* name, bool sprites, bool flush) {
    // The answer starts as -1 so that each early return below reports failure without setting it
    // again; reaching the end replaces it with 0.
    Real(result, -1);
    QNValue* a = &args[0];
    if ((a->kind & KIND_MASK) != VALUE_ARRAY) {
        GR_ConsoleOutput("%s: parameter should be array of sprite indices\n", name);
        return;
    }
    // Just one row is accepted, that is, a one-dimensional array of indices. The test for a null
    // array must come first.
    if (!a->arr || a->arr->m_rowCount != 1) {
        GR_ConsoleOutput("%s: array parameter invalid\n", name);
        return;
    }
    // One flush serves the whole array, so it stands outside the loop.
    if (flush) GraphicsFlush();
    const QNArrayRow& row = a->arr->m_pRows[0];
    for (int i = 0; i < row.length; i++) {
        QNValue* e = &row.values[i];
        uint32_t kind = e->kind & KIND_MASK;
        // Entries have to be numbers or booleans; strings, for instance, are not converted. A
        // wrong entry is reported and skipped, and does not spoil the final 0.
        if (kind != VALUE_REAL && kind != VALUE_INT32 && kind != VALUE_INT64 && kind != VALUE_BOOL) {
            GR_ConsoleOutput("%s: array entry %d has wrong type\n", name, i);
            continue;
        }
        int index = Int32Saturated(ValueToReal(e));
        if (sprites) {
            int r = SpriteResidency(index, flush);
            if (r == 0) GR_ConsoleOutput("%s: Sprite id %d not found\n", name, index);
            // A vector sprite ends the call and leaves -1 as the answer. In an array of a bitmap,
            // a vector and another bitmap sprite, the first has been handled and the third is not
            // touched. A missing sprite or background, by contrast, lets the loop go on.
            if (r < 0) {
                GR_ConsoleOutput("%s: not supported for vector sprites (sprite id %d)\n", name, index);
                return;
            }
        } else if (!Background_Exists(index)) {
            GR_ConsoleOutput("%s: Background id %d not found\n", name, index);
        } else {
            Residency(Background_Get(index)->GetTextureSource(), flush);
        }
    }
    Real(result, 0);
}
BUILTIN(sprite_prefetch_multi) {
    ARGS(1);
    MultiResidency(result, args, "sprite_prefetch_multi", true, false);
}
BUILTIN(sprite_flush_multi) {
    ARGS(1);
    MultiResidency(result, args, "sprite_flush_multi", true, true);
}
BUILTIN(background_prefetch_multi) {
    ARGS(1);
    MultiResidency(result, args, "background_prefetch_multi", false, false);
}
BUILTIN(background_flush_multi) {
    ARGS(1);
    MultiResidency(result, args, "background_flush_multi", false, true);
}

// ---- backgrounds ------------------------------------------------------------------------------------------

CBackground* BackgroundArg(QNValue* args) { return Background_Get(I(args, 0)); }
EXISTS_AND_NAME(background, Background_Exists, Background_GetName)
#define BACKGROUND_GETTER(name, expr)                                                                               \
    BUILTIN(name) {                                                                                                 \
        ARGS(1);                                                                                                    \
        CBackground* b = BackgroundArg(args);                                                                       \
        Real(result, b ? (double)(expr) : -1.0);                                                                    \
    }
BACKGROUND_GETTER(background_get_width, b->width)
BACKGROUND_GETTER(background_get_height, b->height)
BACKGROUND_GETTER(background_get_transparent, b->transparent ? 1 : 0)
BACKGROUND_GETTER(background_get_smooth, b->smooth ? 1 : 0)
BACKGROUND_GETTER(background_get_preload, b->preload ? 1 : 0)
#undef BACKGROUND_GETTER

BUILTIN(background_set_alpha_from_background) {
    ARGS(2);
    CBackground* dst = BackgroundArg(args);
    int src = I(args, 1);
    // The source index is checked before it is looked up. If either background is missing, nothing
    // happens and nothing is reported.
    if (dst && Background_Exists(src)) dst->SetAlphaFrom(Background_Get(src));
}
BUILTIN(background_create_colour) {
    ARGS(3);
    // The body looks at the argument count and not at the data format, so it serves both
    // registrations: four arguments for format 700, three otherwise, where preload defaults to
    // true.
    bool preload = argc >= 4 ? B(args, 3) : true;
    int index = Background_AddEmpty();
    Background_Get(index)->CreateFilled(I(args, 0), I(args, 1), U(args, 2), preload);
    Real(result, index);
}
BUILTIN(background_create_gradient) {
    ARGS(5);
    // Preload is again the optional last argument, true when left out. Argument 4 is passed on as
    // a number without a range check here.
    bool preload = argc >= 6 ? B(args, 5) : true;
    int index = Background_AddEmpty();
    Background_Get(index)->CreateGradient(I(args, 0), I(args, 1), U(args, 2), U(args, 3), I(args, 4),
                                          preload);
    Real(result, index);
}
BUILTIN(background_create_from_screen) {
    ARGS(6);
    bool remove = Flag(args, 4), smooth = Flag(args, 5);
    // The seventh argument changes two things: it supplies preload, which is otherwise false, and
    // it drops the alpha. With six arguments the alpha is kept unless the background is removed.
    bool preload = argc >= 7 ? Flag(args, 6) : false, keepAlpha = argc >= 7 ? false : !remove;
    // Refused before Background_AddEmpty, so the answer -1 goes with no new background. After this
    // point the index is answered even if the screen cannot be read.
    if (!GrabSizeUsable("background_create_from_screen", I(args, 2), I(args, 3), false)) return Real(result, -1);
    int index = Background_AddEmpty();
    Real(result, index);
    std::unique_ptr<TBitmap> b(GR_Screen_ReadToBitmap(I(args, 0), I(args, 1), I(args, 2), I(args, 3)));
    if (b) Background_Get(index)->CreateFromBitmap(b.get(), remove, smooth, preload, keepAlpha);
}
BUILTIN(background_create_from_surface) {
    ARGS(7);
    // The defaults are not those of the screen form: preload is true when left out, and the alpha
    // depends on `remove` alone, however many arguments are given.
    bool remove = B(args, 5), smooth = B(args, 6), preload = argc >= 8 ? B(args, 7) : true;
    if (!GrabSizeUsable("background_create_from_surface", I(args, 3), I(args, 4), true)) return Real(result, -1);
    int index = Background_AddEmpty();
    Real(result, index);
    std::unique_ptr<TBitmap> b(GR_Surface_ReadToBitmap(I(args, 0), I(args, 1), I(args, 2), I(args, 3), I(args, 4)));
    if (b) Background_Get(index)->CreateFromBitmap(b.get(), remove, smooth, preload, !remove);
}
BUILTIN(background_add) {
    ARGS(3);
    bool preload = argc >= 4 ? B(args, 3) : true;
    Real(result, Background_AddFromFile(S(args, 0), B(args, 1), B(args, 2), preload));
}
BUILTIN(background_add_alpha) {
    ARGS(2);
    Real(result, Background_AddFromFileAlpha(S(args, 0), B(args, 1)));
}
BUILTIN(background_replace) {
    ARGS(4);
    int index = I(args, 0);
    // A missing background answers 0, the same as a file that fails to load; the reported message
    // is what tells the two apart.
    if (!Present(Background_Exists(index), "Trying to replace non-existing background.", result, 0)) return;
    bool preload = argc >= 5 ? B(args, 4) : true;
    Real(result, Background_ReplaceFromFile(index, S(args, 1), B(args, 2), B(args, 3), preload) ? 1 : 0);
}
BUILTIN(background_replace_alpha) {
    ARGS(3);
    int index = I(args, 0);
    if (!Present(Background_Exists(index), "Trying to replace non-existing background.", result, 0)) return;
    Real(result, Background_ReplaceFromFileAlpha(index, S(args, 1), B(args, 2)) ? 1 : 0);
}
BUILTIN(background_delete) {
    ARGS(1);
    int index = I(args, 0);
    if (!Present(Background_Exists(index), "Trying to delete non-existing background.", result, 0)) return;
    Real(result, Background_Delete(index) ? 1 : 0);
}
BUILTIN(background_duplicate) {
    ARGS(1);
    int index = I(args, 0);
    // The fallback is -1 here and not 0 as in the replace and delete builtins, because the answer
    // is an index and 0 could be taken for one.
    if (!Present(Background_Exists(index), "Trying to duplicate non-existing background.", result, -1)) return;
    Real(result, Background_Duplicate(index));
}
BUILTIN(background_assign) {
    ARGS(2);
    // The indices are not checked here; a false answer from Background_Assign is what raises the
    // error.
    if (!Background_Assign(I(args, 0), I(args, 1))) Error_Report("Error assigning a background.", false);
}
BUILTIN(background_save) {
    ARGS(2);
    CBackground* b = BackgroundArg(args);
    const char* file = S(args, 1);
    // A missing background and a missing file name raise the same error. A background that exists
    // but has no bitmap gets just the console line below.
    if (!b || !file) return Error_Report("Trying to save non-existing background bitmap.", false);
    if (!b->bitmap) {
        GR_ConsoleOutput("background_save() failed - no bitmap data available\n");
        return;
    }
    // The converted bitmap is a temporary owned here. SaveBitmapPng writes nothing when it is
    // smaller than the background's stated size.
    std::unique_ptr<TBitmap> t(b->bitmap->CreateTBitmap());
    if (t) SaveBitmapPng(t.get(), file, b->width, b->height);
}

// ---- scripts ------------------------------------------------------------------------------------------------

EXISTS_AND_NAME(script, Script_Exists, Script_GetName)
BUILTIN(script_get_text) {
    ARGS(1);
    CScript* s = Script_Get(I(args, 0));
    if (!s) return;
    // GetText hands over a buffer that must be released with MEM_FREE. The result is set from it
    // first, so the order of these lines matters. A script without text answers an empty string.
    char* text = s->GetText();
    Text(result, text ? text : "");
    if (text) MEM_FREE(text);
}
void F_script_execute(QNValue& result, CInstance* self, CInstance* other, int argc, QNValue* args) {
    ARGS(1);
    // A function of the script object runtime (a script reference) is called as that runtime calls it, with the
    // other arguments; its result, or the exception it throws, is the call's.
    if (ObjectRuntimeEnabled && (args[0].kind & KIND_MASK) == VALUE_OBJECT && JS_IsFunctionObject(args[0].obj)) {
        // Starts as undefined, so a function that returns nothing yields undefined and not
        // whatever the result held before.
        QNValue out = QNValue_MakeUndefined();
        // The function reference itself is argument 0, so the callee gets the arguments after it
        // and a count one lower.
        JS_CallIfFunction(JS_Self(self), &out, args[0], argc - 1, args + 1);
        // The old result is released before it is overwritten. The plain assignment then hands the
        // value in `out` to the result, which is why `out` is not freed.
        QNValue_Free(&result);
        result = out;
        return;
    }
    int index = I(args, 0);
    if (!Present(Script_Exists(index), "Trying to execute non-existing script.", result, 0)) return;
    // At most 15 arguments go on, each copied by the ordinary rules.
    int n = std::min(argc - 1, 15);
    // Sixteen slots are enough for the limit of 15. With 20 arguments, 19 follow the script; the
    // first 15 of them are passed on and the last 4 are dropped.
    QNValue copies[16];
    QNValue* ptrs[16];
    for (int i = 0; i < n; i++) {
        // Local values start out uninitialised, so each is made a valid undefined value before
        // QNValue_Copy writes into it.
        copies[i] = QNValue_MakeUndefined();
        QNValue_Copy(&copies[i], &args[i + 1]);
        ptrs[i] = &copies[i];
    }
    QNValue out = QNValue_MakeUndefined();
    // The script gets pointers to the copies, which therefore have to live until the call is over;
    // they are released at the end. Without arguments it gets a null pointer instead of an empty
    // list.
    VM_CallScript(self, other, &out, n, index, n > 0 ? ptrs : nullptr);
    QNValue_Free(&result);
    result = out;
    for (int i = 0; i < n; i++) QNValue_Free(&copies[i]);
}

// ---- objects ------------------------------------------------------------------------------------------------

CGameObject* ObjectArg(QNValue* args) { return Object_Get(I(args, 0)); }
EXISTS_AND_NAME(object, Object_Exists, Object_GetName)
BUILTIN(object_add) { Real(result, Object_Add()); }
BUILTIN(object_delete) {
    ARGS(1);
    int i = I(args, 0);
    // The fallback answer is 0, and an existing object answers 1 once Object_Delete has returned.
    if (!Present(Object_Exists(i), "Trying to delete non-existing object.", result, 0)) return;
    Object_Delete(i);
    Real(result, 1);
}
BUILTIN(object_event_add) { GR_ConsoleOutput("object_event_add :: deprecated function\n"); }
// The fallback differs by kind of query: the index queries and the depth answer -1 for a missing
// object, the yes/no queries 0. A missing object thus looks non-solid, invisible and so on, unlike
// a missing sprite, whose yes/no queries answer -1.
#define OBJECT_GETTER(name, expr, fallback)                                                                         \
    BUILTIN(name) {                                                                                                 \
        ARGS(1);                                                                                                    \
        CGameObject* o = ObjectArg(args);                                                                           \
        Real(result, o ? (double)(expr) : (fallback));                                                              \
    }
OBJECT_GETTER(object_get_sprite, o->spriteIndex, -1)
OBJECT_GETTER(object_get_depth, o->depth, -1)
OBJECT_GETTER(object_get_mask, o->maskIndex, -1)
OBJECT_GETTER(object_get_parent, o->parentIndex, -1)
OBJECT_GETTER(object_get_solid, (o->flags & OBJECT_SOLID) ? 1 : 0, 0)
OBJECT_GETTER(object_get_visible, (o->flags & OBJECT_VISIBLE) ? 1 : 0, 0)
OBJECT_GETTER(object_get_persistent, (o->flags & OBJECT_PERSISTENT) ? 1 : 0, 0)
OBJECT_GETTER(object_get_physics, o->usesPhysics ? 1 : 0, 0)
#undef OBJECT_GETTER
BUILTIN(object_is_ancestor) {
    ARGS(2);
    CGameObject* o = ObjectArg(args);
    // The ancestor is compared as a bare number and need not exist. The walk starts at the parent,
    // so an object does not count as its own ancestor through its own index.
    int ancestor = I(args, 1);
    int found = 0;
    // Walks the parent indices (bounded, so a damaged chain cannot loop).
    for (int p = o ? o->parentIndex : -1, steps = 0; p >= 0 && steps < 100000; steps++) {
        // The comparison comes before the lookup, so a parent index whose object is gone still
        // matches, after which the walk ends. For a chain 5, 3, 1 and the question whether 1 is an
        // ancestor of 5, `p` is 3, then 1, and the answer is 1.
        if (p == ancestor) {
            found = 1;
            break;
        }
        CGameObject* po = Object_Exists(p) ? Object_Get(p) : nullptr;
        p = po ? po->parentIndex : -1;
    }
    Real(result, found);
}
// The value is stored without checking that it names an existing resource, and a missing object is
// ignored. Nothing else is updated, so these setters suit fields that are read when needed.
#define OBJECT_SETTER(name, field)                                                                                  \
    BUILTIN(name) {                                                                                                 \
        ARGS(2);                                                                                                    \
        if (CGameObject* o = ObjectArg(args)) o->field = I(args, 1);                                                \
    }
OBJECT_SETTER(object_set_sprite, spriteIndex)
OBJECT_SETTER(object_set_depth, depth)
OBJECT_SETTER(object_set_mask, maskIndex)
#undef OBJECT_SETTER
#define OBJECT_FLAG_SETTER(name, bit)                                                                               \
    BUILTIN(name) {                                                                                                 \
        ARGS(2);                                                                                                    \
        if (CGameObject* o = ObjectArg(args)) o->flags = B(args, 1) ? (o->flags | bit) : (o->flags & ~bit);         \
    }
OBJECT_FLAG_SETTER(object_set_solid, OBJECT_SOLID)
OBJECT_FLAG_SETTER(object_set_visible, OBJECT_VISIBLE)
OBJECT_FLAG_SETTER(object_set_persistent, OBJECT_PERSISTENT)
OBJECT_FLAG_SETTER(object_set_collisions, OBJECT_COLLISIONS_ENABLED)
#undef OBJECT_FLAG_SETTER
BUILTIN(object_set_parent) {
    ARGS(2);
    int index = I(args, 0), parent = I(args, 1);
    if (index == parent || !Object_Exists(index)) return;
    CGameObject* o = Object_Get(index);
    // Any negative value removes the parent. The parent is held both as an index and as a pointer,
    // and the two have to be cleared together.
    if (parent < 0) {
        o->parentIndex = -1;
        o->parent = nullptr;
        Object_EventsChanged();
        return;
    }
    if (!Object_Exists(parent)) return Error_Report("Setting a non-existing parent.", false);
    // The new parent must not descend from this object, or the chain would loop. If object 2 has
    // parent 1, making 2 the parent of 1 is refused because 2 already has 1 as an ancestor.
    if (parent == index || Object_Get(parent)->HasAncestor(index))
        return Error_Report("Creating a cycle in the parent relation.", false);
    o->parentIndex = parent;
    // The pointer is filled in for indices up to 999999; above that it stays null and the index
    // alone records the parent. Code that follows `parent` has to allow for this.
    o->parent = parent <= 999999 ? Object_Get(parent) : nullptr;
    // Both parent fields are set before the event change is announced and the object lists are
    // rebuilt, so these calls see the new relation.
    Object_EventsChanged();
    ObjectLists_Build();
}
BUILTIN(object_event_clear) {
    ARGS(3);
    CGameObject* o = ObjectArg(args);
    if (!o) return;
    // The event lookup raises its own error for a type or number out of range; nothing is rebuilt then.
    int type = I(args, 1), number = I(args, 2);
    CEvent* e = o->GetEvent(type, number);
    if (!Object_EventInRange(type, number)) return;
    // A valid type and number without an event is no error: there is nothing to clear, and the
    // lists are rebuilt all the same.
    if (e) e->Clear();
    ObjectLists_Build();
}

// ---- rooms ----------------------------------------------------------------------------------------------------

CGameRoom* RoomArg(QNValue* args) { return Room_Get(I(args, 0)); }
EXISTS_AND_NAME(room, Room_Exists, Room_GetName)
#undef EXISTS_AND_NAME
BUILTIN(room_set_width) {
    ARGS(2);
    if (CGameRoom* r = RoomArg(args)) r->width = I(args, 1);
}
BUILTIN(room_set_height) {
    ARGS(2);
    if (CGameRoom* r = RoomArg(args)) r->height = I(args, 1);
}
// A text of the room of argument 0 replaced by an owned copy of argument 1.
void SetRoomText(QNValue* args, char* CGameRoom::*field) {
    // The pointer to member lets one body serve the caption and the creation code. A missing room
    // is ignored.
    CGameRoom* r = RoomArg(args);
    if (!r) return;
    const char* t = S(args, 1);
    // A null text is treated as an empty one. The size includes the terminator, so an empty text
    // still takes one byte.
    size_t n = std::strlen(t ? t : "") + 1;
    char* c = (char*)MEM_ALLOC(n, false);
    if (c) std::memcpy(c, t ? t : "", n);
    // The new copy is made before the old text is released, so the order holds even if the
    // argument were to refer to the old text. The field owns its buffer, which must come from
    // MEM_ALLOC to match this MEM_FREE; if the allocation fails, it becomes null.
    if (r->*field) MEM_FREE(r->*field);
    r->*field = c;
}
BUILTIN(room_set_caption) {
    ARGS(2);
    SetRoomText(args, &CGameRoom::caption);
}
BUILTIN(room_set_code) {
    ARGS(2);
    SetRoomText(args, &CGameRoom::creationCodeText);
}
BUILTIN(room_set_persistent) {
    ARGS(2);
    if (CGameRoom* r = RoomArg(args)) r->persistent = B(args, 1);
}
BUILTIN(room_set_background_colour) {
    ARGS(3);
    if (CGameRoom* r = RoomArg(args)) {
        r->colour = I(args, 1);
        r->showColour = B(args, 2);
    }
}
// Slot `I(args, 1)` (0 to 7) of the room of argument 0; null when either is missing.
template <class T, size_t N> T* RoomSlotArg(QNValue* args, T (CGameRoom::*slots)[N]) {
    CGameRoom* r = RoomArg(args);
    int i = I(args, 1);
    // `N` is deduced from the member array, so the bound follows the array's declared size. The
    // room is tested before the slot's address is formed, and negative numbers are rejected too.
    return r && i >= 0 && i < (int)N ? &(r->*slots)[i] : nullptr;
}
RoomView* ViewArg(QNValue* args) { return RoomSlotArg(args, &CGameRoom::views); }
BUILTIN(room_set_background) {
    ARGS(12);
    RoomBackground* slot = RoomSlotArg(args, &CGameRoom::backgrounds);
    if (!slot) return;
    RoomBackground& b = *slot;
    b.visible = B(args, 2);
    b.foreground = B(args, 3);
    b.index = I(args, 4);
    b.x = F(args, 5);
    b.y = F(args, 6);
    b.htiled = B(args, 7);
    b.vtiled = B(args, 8);
    b.hspeed = F(args, 9);
    b.vspeed = F(args, 10);
    b.alpha = F(args, 11);
    // The builtin has no arguments for the scale, so the slot goes back to 1 and any earlier
    // stretching is lost. Every call sets the slot afresh instead of changing single properties.
    b.xscale = b.yscale = 1;
}
// The port rectangle of a view from four arguments, the first at `at`.
void SetPort(RoomView& v, QNValue* args, int at) {
    // Position and size are read as whole numbers from four consecutive arguments: room_set_view
    // starts at 7 and uses 7 to 10, room_set_viewport starts at 3 and uses 3 to 6.
    v.xport = I(args, at);
    v.yport = I(args, at + 1);
    v.wport = I(args, at + 2);
    v.hport = I(args, at + 3);
}
BUILTIN(room_set_view) {
    ARGS(16);
    RoomView* slot = ViewArg(args);
    if (!slot) return;
    RoomView& v = *slot;
    v.visible = B(args, 2);
    // The area seen in the room is read as floating point, while the port rectangle, borders and
    // speeds are whole numbers. The port takes arguments 7 to 10, so the borders go on at 11.
    v.xview = F(args, 3);
    v.yview = F(args, 4);
    v.wview = F(args, 5);
    v.hview = F(args, 6);
    SetPort(v, args, 7);
    v.hborder = I(args, 11);
    v.vborder = I(args, 12);
    v.hspeed = I(args, 13);
    v.vspeed = I(args, 14);
    v.object = I(args, 15);
}
BUILTIN(room_set_viewport) {
    ARGS(7);
    RoomView* slot = ViewArg(args);
    if (!slot) return;
    // Changes just the visibility and the port rectangle; the viewed area, borders, speeds, object
    // and camera of the slot keep their values.
    slot->visible = B(args, 2);
    SetPort(*slot, args, 3);
}
BUILTIN(room_get_viewport) {
    ARGS(2);
    // The answer has five entries even for a missing room or slot, all zeros then, so a script can
    // index it without checking. The order is visible, x, y, width, height.
    double v[5] = {0, 0, 0, 0, 0};
    if (const RoomView* view = ViewArg(args)) {
        const RoomView& w = *view;
        v[0] = w.visible, v[1] = w.xport, v[2] = w.yport, v[3] = w.wport, v[4] = w.hport;
    }
    QNValue_SetRealArray(&result, 5, v);
}
BUILTIN(room_set_view_enabled) {
    ARGS(2);
    if (CGameRoom* r = RoomArg(args)) r->viewsEnabled = B(args, 1);
}
BUILTIN(room_get_camera) {
    ARGS(2);
    const RoomView* v = ViewArg(args);
    // A missing room or slot answers -1; otherwise the stored id is returned as it is, without
    // checking that such a camera exists.
    Real(result, v ? v->cameraId : -1);
}
BUILTIN(room_set_camera) {
    ARGS(3);
    if (RoomView* v = ViewArg(args)) v->cameraId = I(args, 2);
}
BUILTIN(room_add) { Real(result, Room_Add()); }
BUILTIN(room_duplicate) {
    ARGS(1);
    // Checks the source room first, so a missing one answers -1 without reaching Room_Duplicate.
    Real(result, Room_Exists(I(args, 0)) ? Room_Duplicate(I(args, 0)) : -1);
}
BUILTIN(room_assign) {
    ARGS(2);
    if (!Room_Assign(I(args, 0), I(args, 1))) Error_Report("Error assigning a room.", false);
}
BUILTIN(room_instance_add) {
    ARGS(4);
    CGameRoom* r = RoomArg(args);
    // This edits the stored room: the instance is added to its records through AddInstanceRecord,
    // whose answer is passed on. A missing room answers -1, and the object index is not checked
    // here.
    Real(result, r ? r->AddInstanceRecord(F(args, 1), F(args, 2), I(args, 3)) : -1);
}
BUILTIN(room_instance_clear) { ARGS(1); }
// Arguments 0 to 8 mean the same in both tile builtins, so they are read here; scale and blend
// come from the caller. A missing room answers -1 silently, a missing background answers -1 with
// an error.
int32_t TileAdd(QNValue* args, float xs, float ys, uint32_t blend) {
    CGameRoom* r = RoomArg(args);
    if (!r) return -1;
    if (!Background_Exists(I(args, 1))) {
        Error_Report("Background does not exist.", false);
        return -1;
    }
    return r->AddTile(I(args, 1), I(args, 2), I(args, 3), I(args, 4), I(args, 5), F(args, 6), F(args, 7), F(args, 8),
                      xs, ys, blend);
}
BUILTIN(room_tile_add) {
    ARGS(9);
    // Scale 1 and a blend with all bits set: full alpha in the top byte and white below it, the
    // same value room_tile_add_ext builds for an alpha of 1.
    Real(result, TileAdd(args, 1, 1, 0xFFFFFFFFu));
}
BUILTIN(room_tile_add_ext) {
    ARGS(12);
    // Clamping before the conversion keeps the alpha within one byte; a value above 1 would spill
    // out of it. 0.5 gives 127 (0x7F, the fraction is cut off) and so the blend 0x7FFFFFFF.
    // Not-a-number ends up as 0, because std::max keeps its first argument when the comparison
    // fails.
    float alpha = std::min(1.0f, std::max(0.0f, F(args, 11)));
    uint32_t blend = ((uint32_t)(alpha * 255) << 24) | 0xFFFFFFu;
    Real(result, TileAdd(args, F(args, 9), F(args, 10), blend));
}
BUILTIN(room_tile_clear) {
    ARGS(1);
    if (CGameRoom* r = RoomArg(args)) r->ClearTileRecords();
}

// ---- any resource -----------------------------------------------------------------------------------------------

BUILTIN(asset_get_index) {
    ARGS(1);
    // Starts as -1, which is the answer if the lookup leaves it alone. The name is read before the
    // old result is released.
    QNValue out = QNValue_MakeReal(-1);
    Code_Constant_ResolveName(S(args, 0), &out);
    QNValue_Free(&result);
    result = out;
}
BUILTIN(asset_get_type) {
    ARGS(1);
    const char* name = S(args, 0);
    // Stands as the answer for a null name and for a name no table knows.
    Real(result, -1);
    if (!name) return;
    // The kinds in lookup order, with the type each answers.
    static const struct {
        ConstantResourceKind kind;
        int type;
    } kOrder[] = {{CONSTANT_RESOURCE_OBJECT, 0},     {CONSTANT_RESOURCE_SPRITE, 1}, {CONSTANT_RESOURCE_SOUND, 2},
                  {CONSTANT_RESOURCE_AUDIO, 2},      {CONSTANT_RESOURCE_BACKGROUND, 4}, {CONSTANT_RESOURCE_PATH, 5},
                  {CONSTANT_RESOURCE_FONT, 7},       {CONSTANT_RESOURCE_TIMELINE, 8}, {CONSTANT_RESOURCE_SCRIPT, 6},
                  {CONSTANT_RESOURCE_ROOM, 3},       {CONSTANT_RESOURCE_SHADER, 10}};
    // The first table that knows the name decides, so the order counts when kinds share a name:
    // one used by both a sprite and a room answers 1, not 3. Kinds for which no lookup has been
    // set are skipped.
    for (const auto& k : kOrder)
        if (TResourceFind f = Code_Constant_GetResourceLookup(k.kind))
            if (f(name) >= 0) return Real(result, k.type);
}

} // namespace

// Has to run after the data file's header is loaded, because it reads the format from it. It first
// connects the name lookups, then registers the builtins, choosing names and argument counts to
// suit the format. The sound, path and timeline families register themselves from within this
// sequence.
void InitFunctions_Resources() {
    // The tables this family reaches answer name lookups (asset_get_index, asset_get_type, resource constants).
    Code_Constant_SetResourceLookup(CONSTANT_RESOURCE_SPRITE, [](const char* n) { return Sprite_Find(n); });
    Code_Constant_SetResourceLookup(CONSTANT_RESOURCE_BACKGROUND, [](const char* n) { return Background_Find(n); });
    // The casts bring the object and room lookups to the plain int that the lookup type returns.
    // The lambdas capture nothing, which lets them be passed as ordinary function pointers.
    Code_Constant_SetResourceLookup(CONSTANT_RESOURCE_OBJECT, [](const char* n) { return (int)Object_Find(n); });
    Code_Constant_SetResourceLookup(CONSTANT_RESOURCE_SCRIPT, [](const char* n) { return Script_Find(n); });
    Code_Constant_SetResourceLookup(CONSTANT_RESOURCE_ROOM, [](const char* n) { return (int)Room_Find(n); });

    // The header has just been read: its format decides some argument counts, and layer-format data (major
    // version 2 or later) reads sprite and background records with their extra fields.
    g_GR_LayerFormat = IsVersion2;
    // `v800` is true for every format other than 700, not just for 800 itself. `layers` is
    // independent of it and decides on the speed, depth, view and camera builtins.
    const bool v800 = g_Load.formatId != 700, layers = g_GR_LayerFormat;
// REG makes both the script name and the function from one word: `REG(room_add, 0, 1)` registers
// "room_add" with F_room_add. REG_AS keeps the two apart for aliases and shared bodies, so
// "room_name" runs F_room_get_name.
#define REG(name, n, flag) Code_Function_Register(#name, F_##name, n, flag)
#define REG_AS(name, fn, n, flag) Code_Function_Register(#name, F_##fn, n, flag)
    // Sprites.
    REG_AS(sprite_name, sprite_get_name, 1, 0);
    REG(sprite_exists, 1, 0);
    REG(sprite_get_name, 1, 0);
    REG(sprite_get_number, 1, 0);
    REG(sprite_get_width, 1, 0);
    REG(sprite_get_height, 1, 0);
    REG(sprite_get_transparent, 1, 0);
    REG(sprite_get_smooth, 1, 0);
    REG(sprite_get_preload, 1, 0);
    REG(sprite_get_xoffset, 1, 0);
    REG(sprite_get_yoffset, 1, 0);
    REG(sprite_get_bbox_mode, 1, 0);
    REG(sprite_get_bbox_left, 1, 0);
    REG(sprite_get_bbox_right, 1, 0);
    REG(sprite_get_bbox_top, 1, 0);
    REG(sprite_get_bbox_bottom, 1, 0);
    REG(sprite_get_precise, 1, 0);
    // The playback speed builtins are registered for layer-format data alone; with other data
    // these names are not added here.
    if (layers) {
        REG(sprite_set_speed, 3, 1);
        REG(sprite_get_speed_type, 1, 1);
        REG(sprite_get_speed, 1, 1);
    }
    // One body serves both counts, as it picks its form by the number of arguments it receives.
    // Changing a count here therefore also changes which defaults apply.
    REG(sprite_add, v800 ? 6 : 8, 1);
    REG(sprite_replace, v800 ? 7 : 9, 1);
    // The names that exist in one family of formats alone: format 700 has the alpha variants,
    // while the others have sprite_save_strip and two names that just report being unsupported.
    if (v800) {
        REG_AS(sprite_add_sprite, unsupported, 1, 1);
        REG_AS(sprite_replace_sprite, unsupported, 2, 1);
        REG(sprite_save_strip, 2, 1);
    } else {
        REG(sprite_add_alpha, 6, 1);
        REG(sprite_replace_alpha, 7, 1);
    }
    REG(sprite_create_from_screen, v800 ? 8 : 10, 1);
    REG(sprite_add_from_screen, v800 ? 7 : 5, 1);
    REG(sprite_create_from_surface, v800 ? 9 : 11, 1);
    REG(sprite_add_from_surface, v800 ? 8 : 6, 1);
    REG(sprite_delete, 1, 1);
    REG(sprite_duplicate, 1, 1);
    REG(sprite_assign, 2, 1);
    REG(sprite_merge, 2, 1);
    REG(sprite_set_alpha_from_sprite, 2, 1);
    REG(sprite_save, 3, 1);
    REG(sprite_collision_mask, 9, 0);
    REG(sprite_set_offset, 3, 1);
    REG(sprite_set_bbox_mode, 2, 1);
    REG(sprite_set_bbox, 5, 1);
    REG(sprite_set_precise, 2, 1);
    REG_AS(sprite_set_cache_size, zero, 2, 0);
    REG_AS(sprite_set_cache_size_ext, zero, 3, 0);
    REG_AS(sprite_get_tpe, zero, 2, 0);
    REG(sprite_prefetch, 1, 1);
    REG(sprite_flush, 1, 1);
    REG(sprite_prefetch_multi, 1, 1);
    REG(sprite_flush_multi, 1, 1);
    // Backgrounds.
    REG_AS(background_name, background_get_name, 1, 0);
    REG(background_exists, 1, 0);
    REG(background_get_name, 1, 0);
    REG(background_get_width, 1, 0);
    REG(background_get_height, 1, 0);
    REG(background_get_transparent, 1, 0);
    REG(background_get_smooth, 1, 0);
    REG(background_get_preload, 1, 0);
    REG(background_set_alpha_from_background, 2, 1);
    // Both spellings of colour run the same body, so a change to it reaches either name.
    REG_AS(background_create_color, background_create_colour, v800 ? 3 : 4, 1);
    REG(background_create_colour, v800 ? 3 : 4, 1);
    REG(background_create_gradient, v800 ? 5 : 6, 1);
    REG(background_create_from_screen, v800 ? 6 : 7, 1);
    REG(background_create_from_surface, v800 ? 7 : 8, 1);
    REG(background_add, v800 ? 3 : 4, 1);
    REG(background_replace, v800 ? 4 : 5, 1);
    // The same split as for sprites: the alpha variants belong to format 700, the unsupported
    // names to the other formats.
    if (v800) {
        REG_AS(background_add_background, unsupported, 1, 1);
        REG_AS(background_replace_background, unsupported, 2, 1);
    } else {
        REG(background_add_alpha, 2, 1);
        REG(background_replace_alpha, 3, 1);
    }
    REG(background_delete, 1, 1);
    REG(background_duplicate, 1, 1);
    REG(background_assign, 2, 1);
    REG(background_save, 2, 1);
    REG(background_prefetch, 1, 1);
    REG(background_flush, 1, 1);
    REG(background_prefetch_multi, 1, 1);
    REG(background_flush_multi, 1, 1);
    // Sounds.
    Function_Sound_RegisterResources();
    REG_AS(font_set_cache_size, zero, 2, 0);
    Function_Path_Register();
    // Scripts.
    REG(script_exists, 1, 0);
    REG(script_get_name, 1, 0);
    REG_AS(script_name, script_get_name, 1, 0);
    REG(script_get_text, 1, 0);
    // Registered as taking objects: a function of the script object runtime runs with the caller's this.
    Code_Function_RegisterTakingObjects("script_execute", F_script_execute, -1, 0);
    Function_Timeline_Register();
    // Objects.
    REG(object_exists, 1, 0);
    REG(object_get_name, 1, 0);
    REG_AS(object_name, object_get_name, 1, 0);
    REG(object_add, 0, 1);
    REG(object_delete, 1, 1);
    REG(object_event_add, 4, 1);
    REG(object_get_sprite, 1, 0);
    // The depth of an object can be read and set just for data without layers; the setter below
    // has the same condition, and the two should stay together.
    if (!layers) REG(object_get_depth, 1, 0);
    REG(object_get_mask, 1, 0);
    REG(object_get_parent, 1, 0);
    REG(object_get_solid, 1, 0);
    REG(object_get_visible, 1, 0);
    REG(object_get_persistent, 1, 0);
    REG(object_get_physics, 1, 0);
    REG(object_is_ancestor, 2, 0);
    REG(object_set_sprite, 2, 1);
    if (!layers) REG(object_set_depth, 2, 1);
    REG(object_set_mask, 2, 1);
    REG(object_set_solid, 2, 1);
    REG(object_set_visible, 2, 1);
    REG(object_set_persistent, 2, 1);
    REG(object_set_collisions, 2, 1);
    REG(object_set_parent, 2, 1);
    REG(object_event_clear, 3, 1);
    // Rooms.
    REG(room_exists, 1, 0);
    REG(room_get_name, 1, 0);
    REG_AS(room_name, room_get_name, 1, 0);
    REG(room_set_width, 2, 1);
    REG(room_set_height, 2, 1);
    REG(room_set_caption, 2, 1);
    REG(room_set_code, 2, 1);
    REG(room_set_persistent, 2, 1);
    REG_AS(room_set_background_color, room_set_background_colour, 3, 1);
    REG(room_set_background_colour, 3, 1);
    REG(room_set_background, 12, 1);
    // Layer-format data gets separate viewport and camera builtins; other data gets the single
    // 16-argument call that sets a whole view. Both work on the same view slots of the room.
    if (layers) {
        REG(room_set_viewport, 7, 1);
        REG(room_get_viewport, 2, 1);
        REG(room_get_camera, 2, 1);
        REG(room_set_camera, 3, 1);
    } else {
        REG(room_set_view, 16, 1);
    }
    REG(room_set_view_enabled, 2, 1);
    REG(room_add, 0, 1);
    REG(room_duplicate, 1, 1);
    REG(room_assign, 2, 1);
    REG(room_instance_add, 4, 1);
    REG(room_instance_clear, 1, 1);
    REG(room_tile_add, 9, 1);
    REG(room_tile_add_ext, 12, 1);
    REG(room_tile_clear, 1, 1);
    // Any resource.
    REG(asset_get_index, 1, 1);
    REG(asset_get_type, 1, 1);
#undef REG
#undef REG_AS
}
