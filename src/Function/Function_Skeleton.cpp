// The skeleton builtins: the calling instance's skeletal animation (animations, skins, attachments, bones and hit
// polygons), the draws of skeleton sprites, and the name lists of a skeleton sprite.
#include "Function/Function_Skeleton.h"
#include "Animation/SkeletonAnimation_Class.h"
#include "Function/Function_Builtin.h"
#include "Graphics_API/Graphics_Services.h"
#include "Object/Object_Main.h"
#include "Sprite/Sprite_Main.h"
#include "Support/Support_Data_Structures.h"
#include <string>
#include <vector>

using namespace builtin;

namespace {
// Connects the script functions for skeletal animation to two objects: the skeleton state of one
// instance, and the skeleton data held by a sprite. Calls on the running instance first ask Skel
// for its skeleton state, which is null when there is no instance or it has none, and then pass
// the converted arguments to one method of that state. Draws and name lists start from a sprite
// number instead and go through SkeletonSpriteArg. Setting an animation also marks the instance's
// bounding box dirty, since collision data depends on the pose. InitFunctions_Skeleton has to run
// before scripts can find these functions by name.
CSkeletonInstance* Skel(CInstance* self) { return self ? Skeleton_InstanceOf(self) : nullptr; }

// The result as an array of numbers and texts (a null text stands for its number).
void MixedArray(QNValue& result, const std::vector<std::pair<double, const char*>>& items) {
    // The old value is released before its fields are overwritten, or whatever it owned would be
    // lost. If no array can be made, the result stays as this release left it.
    QNValue_Free(&result);
    QNArray* a = QNArray_Create(&result);
    if (!a) return;
    result.arr = a;
    result.kind = VALUE_ARRAY;
    result.flags = 0;
    // The highest index is stored first, so an array that grows on a store reaches its full length
    // at once. Three items are stored in the order 2, 1, 0.
    for (int i = (int)items.size() - 1; i >= 0; --i) {
        QNValue v = QNValue_MakeReal(items[i].first);
        // Only a null pointer means a number. An empty text is not null, so the pair {0, ""}
        // becomes an empty string and not 0.
        if (items[i].second) QNValue_MakeString(&v, items[i].second);
        QNArray_SetElement(&result, &v, i);
        QNValue_Free(&v);
    }
}

// The skeleton sprite named by argument 0, or null.
CSkeletonSprite* SkeletonSpriteArg(QNValue* args) {
    // The kind is tested before the skeleton pointer is used. That pointer may itself be null, so
    // callers have one null test for a missing sprite, a sprite of another kind and absent
    // skeleton data.
    CSprite* s = Sprite_Get(I(args, 0));
    return s && s->kind == SPRITE_KIND_SKELETON ? s->skeleton : nullptr;
}
} // namespace

// Without a skeleton the answer is 0 here, while skeleton_animation_set_ext answers -1. Scripts
// can tell the two apart, so keep the values.
BUILTIN(skeleton_animation_set) {
    ARGS(1);
    CSkeletonInstance* s = Skel(self);
    if (!s) return Real(result, 0);
    s->SetAnimation(S(args, 0));
    // The frame position of the previous animation means nothing in the new one, so playback
    // restarts at frame 0.
    self->imageIndex = 0;
    self->MarkBBoxDirty(); // a new pose: new hit polygons
    Real(result, 1);
}
BUILTIN(skeleton_animation_set_ext) {
    ARGS(2);
    CSkeletonInstance* s = Skel(self);
    if (!s) return Real(result, -1);
    int track = I(args, 1);
    // Valid tracks run from 0 to kMaxTracks - 1, so kMaxTracks itself is refused. The test comes
    // before any change, and a bad track leaves the animation, the image index and the bounding
    // box as they were.
    if (track < 0 || track >= Skeleton::kMaxTracks) {
        GR_ConsoleOutput("skeleton_animation_set_ext: track %d is outside 0 to %d\n", track, Skeleton::kMaxTracks - 1);
        return Real(result, -1);
    }
    s->SetAnimationOnTrack(S(args, 0), track);
    // The image index follows track 0 alone. Starting an animation on track 1 must not rewind what
    // track 0 is showing.
    if (track == 0) self->imageIndex = 0;
    self->MarkBBoxDirty();
    Real(result, 1);
}
// Serves two script names. skeleton_animation_get passes no argument and reads track 0, and
// skeleton_animation_get_ext passes one, which is taken as the track. The choice rests on argc
// being exactly 1.
BUILTIN(skeleton_animation_get) {
    CSkeletonInstance* s = Skel(self);
    Text(result, s ? s->GetAnimationName(argc == 1 ? I(args, 0) : 0) : "");
}
BUILTIN(skeleton_animation_get_duration) {
    ARGS(1);
    CSkeletonInstance* s = Skel(self);
    Real(result, s ? s->GetAnimationDuration(S(args, 0)) : 0);
}
BUILTIN(skeleton_animation_get_frames) {
    ARGS(1);
    CSkeletonInstance* s = Skel(self);
    Real(result, s ? s->GetAnimationFrames(S(args, 0)) : 0);
}
BUILTIN(skeleton_animation_clear) {
    ARGS(1);
    if (CSkeletonInstance* s = Skel(self)) s->ClearTrack(I(args, 0));
    Real(result, 0);
}
BUILTIN(skeleton_animation_get_frame) {
    ARGS(1);
    CSkeletonInstance* s = Skel(self);
    Real(result, s ? s->GetFrame(I(args, 0)) : 0);
}
BUILTIN(skeleton_animation_set_frame) {
    ARGS(2);
    if (CSkeletonInstance* s = Skel(self)) s->SetFrame(I(args, 0), F(args, 1));
    Real(result, 0);
}
// The answer 1 says that the instance has a skeleton, not that both animation names were found,
// because nothing comes back from SetMix.
BUILTIN(skeleton_animation_mix) {
    ARGS(3);
    CSkeletonInstance* s = Skel(self);
    if (!s) return Real(result, -1);
    s->SetMix(S(args, 0), S(args, 1), F(args, 2));
    Real(result, 1);
}
BUILTIN(skeleton_skin_set) {
    ARGS(1);
    CSkeletonInstance* s = Skel(self);
    if (!s) return Real(result, -1);
    s->SetSkin(S(args, 0));
    Real(result, 1);
}
BUILTIN(skeleton_skin_get) {
    CSkeletonInstance* s = Skel(self);
    Text(result, s ? s->GetSkinName() : "");
}
// The second argument picks the attachment in one of three ways: a text is its name, the number of
// an existing sprite stands for an attachment named after that sprite, and another number gives no
// name.
BUILTIN(skeleton_attachment_set) {
    ARGS(2);
    CSkeletonInstance* s = Skel(self);
    if (!s) return Real(result, -1);
    const char* slot = S(args, 0);
    std::string name;
    bool named = false;
    // The kind field is masked before the comparison, so bits outside KIND_MASK cannot hide a
    // string.
    if ((args[1].kind & KIND_MASK) == VALUE_STRING) {
        name = S(args, 1);
        named = true;
    } else if (int sprite = I(args, 1); Sprite_Exists(sprite)) {
        CSprite* sp = Sprite_Get(sprite);
        name = Sprite_GetName(sprite);
        named = true;
        // The attachment is made on first use only, from frame 0 and with the sprite's own origin.
        // A second call with the same sprite finds it by name and goes straight to SetAttachment.
        if (!s->FindAttachment(slot, name.c_str()))
            s->CreateAttachment(name.c_str(), sp, 0, (float)sp->xOrigin, (float)sp->yOrigin, 1, 1, 0);
    }
    // A number that matches no sprite, such as -1, leaves named false, and a null pointer is
    // passed. That differs from an empty text argument, which is passed as an empty name.
    s->SetAttachment(slot, named ? name.c_str() : nullptr, false);
    Real(result, 1);
}
BUILTIN(skeleton_attachment_get) {
    ARGS(1);
    CSkeletonInstance* s = Skel(self);
    Text(result, s ? s->GetAttachmentName(S(args, 0)) : "");
}
BUILTIN(skeleton_attachment_create) {
    ARGS(8);
    CSkeletonInstance* s = Skel(self);
    if (!s) return Real(result, -1);
    int sprite = I(args, 1), frame = I(args, 2);
    // A missing sprite or a negative frame creates nothing, yet the answer is still 1. Only an
    // instance without a skeleton gives -1.
    if (Sprite_Exists(sprite) && frame >= 0)
        s->CreateAttachment(S(args, 0), Sprite_Get(sprite), frame, F(args, 3), F(args, 4), F(args, 5), F(args, 6),
                            F(args, 7));
    Real(result, 1);
}
BUILTIN(skeleton_collision_draw_set) {
    ARGS(1);
    CSkeletonInstance* s = Skel(self);
    if (!s) return Real(result, -1);
    s->drawCollision = B(args, 0);
    Real(result, 1);
}
// This and the three bone functions below share one scheme of answers: -1 for no skeleton, 0 when
// the method returns false and 1 when it returns true.
BUILTIN(skeleton_bone_data_get) {
    ARGS(2);
    CSkeletonInstance* s = Skel(self);
    Real(result, s ? (s->GetBoneData(S(args, 0), I(args, 1)) ? 1 : 0) : -1);
}
BUILTIN(skeleton_bone_data_set) {
    ARGS(2);
    CSkeletonInstance* s = Skel(self);
    Real(result, s ? (s->SetBoneData(S(args, 0), I(args, 1)) ? 1 : 0) : -1);
}
BUILTIN(skeleton_bone_state_get) {
    ARGS(2);
    CSkeletonInstance* s = Skel(self);
    Real(result, s ? (s->GetBoneState(S(args, 0), I(args, 1)) ? 1 : 0) : -1);
}
BUILTIN(skeleton_bone_state_set) {
    ARGS(2);
    CSkeletonInstance* s = Skel(self);
    Real(result, s ? (s->SetBoneState(S(args, 0), I(args, 1)) ? 1 : 0) : -1);
}
BUILTIN(skeleton_get_minmax) {
    float b[4] = {0, 0, 0, 0};
    CSkeletonInstance* s = Skel(self);
    // The direction of the y axis is not a property of this instance, so it is set before the
    // coordinates are worked out. Another user may have left it the other way.
    if (s) Skeleton::Skeleton_SetYDown(true);
    // A failed query may have written some of the values, so they are cleared together. The script
    // receives four numbers in each case.
    if (s && !s->GetMinMax(&b[0], &b[1], &b[2], &b[3])) b[0] = b[1] = b[2] = b[3] = 0;
    MixedArray(result, {{b[0], nullptr}, {b[1], nullptr}, {b[2], nullptr}, {b[3], nullptr}});
}
BUILTIN(skeleton_get_num_bounds) {
    CSkeletonInstance* s = Skel(self);
    Real(result, s ? s->GetNumBounds() : 0);
}
BUILTIN(skeleton_get_bounds) {
    ARGS(1);
    CSkeletonInstance* s = Skel(self);
    std::string name;
    std::vector<float> points;
    if (s) Skeleton::Skeleton_SetYDown(true);
    // No skeleton and a failed bounds query give the same two elements, a count of 0 and an empty
    // name. A script can thus read elements 0 and 1 without checking first.
    if (!s || !s->GetBounds(I(args, 0), &name, &points)) return MixedArray(result, {{0, nullptr}, {0, ""}});
    // The points lie flat with two floats for each, so the count is half the size. A triangle has
    // 6 floats and gives 3, its name and then the 6 coordinates, 8 elements in all. The name must
    // outlive the items, which hold only a pointer to its text.
    std::vector<std::pair<double, const char*>> items{{(double)(points.size() / 2), nullptr}, {0, name.c_str()}};
    for (float p : points) items.push_back({p, nullptr});
    MixedArray(result, items);
}

// ---- skeleton sprites ------------------------------------------------------------------------------------------

namespace {
// An empty text reads as no name (the first animation, the default skin).
const char* Name(QNValue* args, int i) {
    const char* s = S(args, i);
    return s && *s ? s : nullptr;
}
} // namespace

BUILTIN(draw_skeleton) {
    // The answer is stored before the arguments are looked at, so leaving early gives -1. A
    // finished draw gives -1 too, so the value says nothing about success.
    Real(result, -1);
    ARGS(11);
    CSkeletonSprite* sk = SkeletonSpriteArg(args);
    if (!sk) return;
    // Keyed events raised while posing reach the calling instance.
    CInstance* keep = Draw_CurrentInstance;
    Draw_CurrentInstance = self;
    sk->DrawWithAnimation(Name(args, 1), Name(args, 2), I(args, 3), F(args, 4), F(args, 5), F(args, 6), F(args, 7),
                          F(args, 8), I(args, 9), F(args, 10), self);
    // The previous instance is put back, or the rest of the running draw would continue under the
    // instance that made this call.
    Draw_CurrentInstance = keep;
}
// Argument 3 is a fractional time here, where draw_skeleton takes a whole frame number. The
// current instance is not switched for this draw.
BUILTIN(draw_skeleton_time) {
    Real(result, -1);
    ARGS(11);
    if (CSkeletonSprite* sk = SkeletonSpriteArg(args))
        sk->DrawAtTime(Name(args, 1), Name(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6), F(args, 7),
                       F(args, 8), I(args, 9), F(args, 10));
}
BUILTIN(draw_skeleton_collision) {
    Real(result, -1);
    ARGS(9);
    if (CSkeletonSprite* sk = SkeletonSpriteArg(args))
        sk->DrawCollisionPose(Name(args, 1), I(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6), F(args, 7),
                              I(args, 8));
}
BUILTIN(draw_skeleton_instance) {
    Real(result, -1);
    ARGS(11);
    int id = I(args, 0);
    // Negative numbers are turned away before the lookup, so Instance_Find sees only real
    // candidates, and both failures give the same message.
    CInstance* inst = id >= 0 ? Instance_Find(id) : nullptr;
    if (!inst) {
        GR_ConsoleOutput("skeleton_draw_instance: could not find specified instance %d\n", id);
        return;
    }
    CSkeletonInstance* s = Skeleton_InstanceOf(inst);
    if (!s) {
        GR_ConsoleOutput("skeleton_draw_instance: specified instance %d does not have skeleton data\n", id);
        return;
    }
    CSprite* sp = Sprite_Get(inst->spriteIndex);
    // The instance's present sprite supplies the drawing code and its skeleton state supplies the
    // pose, so both are needed. A sprite of another kind ends the call without a message.
    if (!sp || sp->kind != SPRITE_KIND_SKELETON || !sp->skeleton) return;
    sp->skeleton->DrawInstanceCopy(s, Name(args, 1), Name(args, 2), I(args, 3), F(args, 4), F(args, 5), F(args, 6),
                                   F(args, 7), F(args, 8), I(args, 9), F(args, 10));
}

namespace {
// The shared body of the three name lists. The member pointer chooses what is listed, and the
// caller supplies the error text so that it can name its own function. The sprite is checked
// before the list, so with both wrong only the sprite is reported.
void ListBuiltin(QNValue& result, QNValue* args, const char* notSkeleton, void (CSkeletonSprite::*list)(int) const) {
    Real(result, -1);
    CSkeletonSprite* sk = SkeletonSpriteArg(args);
    if (!sk) return Error_Report(notSkeleton, false);
    int id = I(args, 1);
    {
        // The lock covers just the check that the list exists. The inner block releases it before
        // the list method runs, so that method does not start with this lock held.
        DsMutexHold hold;
        if (!g_DsLists.Get(id)) return Error_Report("Data structure with index does not exist.", false);
    }
    (sk->*list)(id);
}
} // namespace

BUILTIN(skeleton_animation_list) {
    ARGS(2);
    ListBuiltin(result, args, "skeleton_animation_list: Sprite is not a Skeleton", &CSkeletonSprite::ListAnimations);
}
BUILTIN(skeleton_skin_list) {
    ARGS(2);
    ListBuiltin(result, args, "skeleton_skin_list: Sprite is not a Skeleton", &CSkeletonSprite::ListSkins);
}
BUILTIN(skeleton_slot_data) {
    ARGS(2);
    ListBuiltin(result, args, "skeleton_slot_map: Sprite is not a Skeleton", &CSkeletonSprite::ListSlots);
}

void InitFunctions_Skeleton() {
#define REG(name, n) Code_Function_Register(#name, F_##name, n, 1)
    REG(skeleton_animation_set, 1);
    REG(skeleton_animation_set_ext, 2);
    REG(skeleton_animation_get, 0);
    // Written out because REG would make the script name and the function name the same. This
    // second name leads to the same function, which tells the two by argc.
    Code_Function_Register("skeleton_animation_get_ext", F_skeleton_animation_get, 1, 1);
    REG(skeleton_animation_get_duration, 1);
    REG(skeleton_animation_get_frames, 1);
    REG(skeleton_animation_clear, 1);
    REG(skeleton_animation_get_frame, 1);
    REG(skeleton_animation_set_frame, 2);
    REG(skeleton_animation_mix, 3);
    REG(skeleton_skin_set, 2);
    REG(skeleton_skin_get, 2);
    REG(skeleton_attachment_set, 2);
    REG(skeleton_attachment_get, 2);
    REG(skeleton_attachment_create, 8);
    REG(skeleton_collision_draw_set, 1);
    REG(skeleton_bone_data_get, 2);
    REG(skeleton_bone_data_set, 2);
    REG(skeleton_bone_state_get, 2);
    REG(skeleton_bone_state_set, 2);
    REG(skeleton_get_minmax, 0);
    REG(skeleton_get_num_bounds, 0);
    REG(skeleton_get_bounds, 1);
    REG(draw_skeleton, 11);
    REG(draw_skeleton_time, 11);
    REG(draw_skeleton_collision, 9);
    REG(draw_skeleton_instance, 11);
    REG(skeleton_animation_list, 2);
    REG(skeleton_skin_list, 2);
    REG(skeleton_slot_data, 2);
#undef REG
}
