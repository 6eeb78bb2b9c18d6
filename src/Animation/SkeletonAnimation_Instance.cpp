// Skeleton instances: one instance's own skeleton and animation state, driven by the instance's frame rather than
// by elapsed time; animation control, attachments (also ones made from sprite frames), bones and hit polygons.
#include "Animation/SkeletonAnimation_Class.h"
#include "Base/Base_Common.h"
#include "Code/Code_Main.h"
#include "Graphics_API/Graphics_Types.h"
#include "Graphics_API/Graphics_Services.h"
#include "Graphics_API/Graphics_Textures.h"
#include "Object/Object_Class.h"
#include "Object/Object_Main.h"
#include "Room/Room_Class.h"
#include "Room/Room_Variables.h"
#include "Sprite/Sprite_Main.h"
#include "Support/Support_Data_Structures.h"
#include "Variable/Variable_BuiltIn.h"
#include <cfloat>
#include <cmath>
#include <cstring>

using namespace Skeleton;

// The game speed frames are counted at: room_speed's, 30 when an older game has no room.
double Skeleton_GameSpeed() {
    if (!IsVersion2 && !Run_CurrentRoom) return 30;
    return Room_GameSpeed();
}

namespace {
// A null on either side never matches, not even another null, so an attachment without a name
// cannot be found by a search through this.
bool Same(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }
} // namespace

// A null sprite, or one without data, leaves the instance empty; CopySkeleton and DrawInstanceCopy
// start that way and then fill it with InitCopy.
CSkeletonInstance::CSkeletonInstance(const CSkeletonSprite* sprite) {
    if (sprite && sprite->data) Init(sprite->data);
}

// Each step needs the one before, and a failed one ends the set-up with the later members unset,
// so the other methods test the pointers they use. The bounds come last: an instance that has them
// also has a skeleton and a state.
void CSkeletonInstance::Init(SkeletonData* d) {
    data = d;
    skeleton = Skeleton_Create(d);
    if (!skeleton) return;
    // Update overwrites the root's scale with the draw's scale times these factors, so the
    // authored scale must be kept before the first Update. A root authored at 0.5 and drawn at 2
    // gets 0.5 * 2 = 1.
    rootScaleX = skeleton->root ? skeleton->root->scaleX : 1;
    rootScaleY = skeleton->root ? skeleton->root->scaleY : 1;
    stateData = AnimationStateData_Create(d);
    if (!stateData) return;
    state = AnimationState_Create(stateData);
    if (!state) return;
    state->owner = this;
    // The listener is static and finds its target through Draw_CurrentInstance, so whoever poses
    // the skeleton decides which instance receives the keyed events.
    state->listener = OnAnimationEvent;
    if (d->animationsCount > 0) {
        currentAnimation = d->animations[0];
        frame = 0;
        AnimationState_SetAnimation(state, 0, currentAnimation, 1);
    }
    // The skin goes in before the slots are reset, because the setup pose takes the slots'
    // attachments from it.
    if (d->defaultSkin) Skeleton_SetSkinByName(skeleton, d->defaultSkin->name);
    Skeleton_SetSlotsToSetupPose(skeleton);
    bounds = SkeletonBounds_Create();
}

// Builds a separate skeleton over the same data and replays the source's settings on it. The order
// matters: animation, skin and setup pose first, then the sprite attachments, then what the slots
// show, and the pose last.
void CSkeletonInstance::InitCopy(const CSkeletonInstance* s) {
    if (!s || !s->data) return;
    Init(s->data);
    if (!skeleton || !state) return;
    // The copy's track starts again at time 0 with frame 0, and the Update further down steps it
    // to the source's frame: from 0 to 12 of 30 frames is 12/30 of the duration.
    if (TrackEntry* e = s->Track(0)) {
        if (Animation* a = SkeletonData_FindAnimation(data, e->animation->name)) {
            AnimationState_SetAnimation(state, 0, a, 1);
            currentAnimation = a;
            frame = 0;
        }
    }
    if (s->skeleton && s->skeleton->skin) Skeleton_SetSkinByName(skeleton, s->skeleton->skin->name);
    Skeleton_SetSlotsToSetupPose(skeleton);
    // Each instance disposes its own sprite attachments, so the copy makes new ones instead of
    // sharing pointers. They must exist before the slots are filled below, since SetAttachment
    // looks them up by name.
    for (size_t i = 0; i < s->spriteAttachments.size(); i++) {
        const RegionAttachment* a = s->spriteAttachments[i];
        const AtlasRegion* r = a->region;
        const AtlasPage* p = r ? r->page : nullptr;
        if (!r || !p) continue;
        // The page keeps its texture index plus one; taking one off gives back the index that
        // CreateSpriteAttachment expects.
        CreateSpriteAttachment(a->super.name, p->name, p->texture - 1, r->width, r->height, r->u, r->v, r->u2, r->v2,
                               a->x, a->y, a->scaleX, a->scaleY, a->rotation);
    }
    // Both skeletons come from the same data, so a slot index means the same slot in each. This
    // has to follow the reset to the setup pose, which would undo it.
    if (s->skeleton)
        for (int i = 0; i < data->slotsCount && i < s->skeleton->slotsCount; i++)
            if (const Attachment* a = s->skeleton->slots[i]->attachment)
                SetAttachment(data->slots[i]->name, a->name, false);
    // The mixes are a list of lists: one node for each starting animation, holding the animations
    // it mixes to with their durations.
    for (MixFrom* f = s->stateData ? s->stateData->mixes : nullptr; f; f = f->next)
        for (MixEntry* m = f->list; m; m = m->next) AnimationStateData_SetMix(stateData, f->from, m->to, m->duration);
    drawCollision = s->drawCollision;
    if (s->skeleton) {
        skeleton->x = -s->skeleton->x;
        const Bone* root = s->skeleton->root;
        Update(s->frame, s->skeleton->x, s->skeleton->y, root ? root->scaleX : 1, root ? root->scaleY : 1,
               root ? root->rotation : 0, nullptr);
    }
    forceUpdate = false;
}

CSkeletonInstance::~CSkeletonInstance() {
    // The state was created on top of stateData, so it is disposed first; the other branch covers
    // an Init that stopped between the two.
    if (state) {
        AnimationState_Dispose(state);
        AnimationStateData_Dispose(stateData);
    } else if (stateData) {
        AnimationStateData_Dispose(stateData);
    }
    if (bounds) SkeletonBounds_Dispose(bounds);
    if (skeleton) Skeleton_Dispose(skeleton);
    // The two vectors run in parallel, one atlas for each attachment. They go after the skeleton,
    // whose slots may still point at these attachments.
    for (size_t i = 0; i < spriteAttachments.size(); i++) {
        Atlas_Dispose(spriteAtlases[i]); // never frees the sprite's texture: no skeleton sprite is being destroyed
        Attachment_Dispose(&spriteAttachments[i]->super);
    }
}

// Null stands for a negative or too high track as well as for one with nothing on it, so callers
// need a single test.
TrackEntry* CSkeletonInstance::Track(int track) const {
    return state && track >= 0 && track < state->tracksCount ? state->tracks[track] : nullptr;
}

void CSkeletonInstance::Update(int f, float x, float y, float xs, float ys, float angle, CInstance* instance) {
    if (!skeleton) return;
    // The event performed below runs game code that may drop this very skeleton. The hold turns
    // such a delete into a queued one, so the members stay valid until the method ends.
    SkeletonHold hold;
    Bone* root = skeleton->root;
    // The root gets the size only; the sign goes into flipX and flipY below. A scale of -2 on an
    // authored 1 becomes a root scale of 2 with flipX set.
    float sx = std::fabs(xs * rootScaleX), sy = std::fabs(ys * rootScaleY);
    // The comparison is with what the last Update stored, so a repeated call with the same
    // arguments neither advances the animation nor applies it again.
    bool changed = forceUpdate || f != frame || x != skeleton->x || y != skeleton->y ||
                   (root && (sx != root->scaleX || sy != root->scaleY || angle != root->rotation));
    if (changed) {
        // The count comes from track 0. When that track is empty or its animation rounds to no
        // frames, n is 0 and no track is advanced or applied; only the position, flips and root
        // are set.
        int n = GetFrameCount(0);
        TrackEntry* e = Track(0);
        const Animation* anim = currentAnimation ? currentAnimation : e ? e->animation : nullptr;
        if (n > 0 && anim && state) {
            // Both frames are brought into 0..n-1, and the remainder of a negative one is lifted
            // by n: frame -1 of 30 becomes 29.
            int a = f % n, b = frame % n;
            if (a < 0) a += n;
            if (b < 0) b += n;
            int step = a - b;
            // With n = 30, going from frame 29 to 30 gives b = 29 and a = 0, so the step of -29
            // becomes 1. A smaller drop, such as 20 to 5, stays at -15 and runs the time
            // backwards.
            if (b - a >= n - 1) step += n; // wrapped from the last frame to the first
            // The step is turned into time as a share of the whole animation: one frame of 60 in a
            // two second animation is 1 / 60 * 2, about 0.033 seconds.
            AnimationState_Update(state, (float)step / n * anim->duration);
            AnimationState_Apply(state, skeleton);
        }
        frame = f;
        skeleton->x = x;
        skeleton->y = y;
        skeleton->flipX = xs * rootScaleX < 0;
        skeleton->flipY = ys * rootScaleY < 0;
        // Written after AnimationState_Apply, so the draw's scale and angle replace what keys did
        // to the root, and the next call's comparison finds these same values.
        if (root) {
            root->scaleX = sx;
            root->scaleY = sy;
            root->rotation = angle;
        }
        forceUpdate = false;
    }
    // A call with an instance goes on even when nothing changed, because its event is performed at
    // each call and may move bones.
    if (!changed && !instance) return;
    // The event comes after the animation's keys and before the world transform, so bone values
    // that game code sets in it count in this pose and in the hit polygons.
    if (instance) PerformEvent_Instance(instance, instance, 7, 58);
    Skeleton_UpdateWorldTransform(skeleton);
    if (bounds) SkeletonBounds_Update(bounds, skeleton, 1);
}

// ---- animation control ---------------------------------------------------------------------------------------

void CSkeletonInstance::SetAnimation(const char* name) { SetAnimationOnTrack(name, 0); }

// A null name means the first animation, and only on track 0. An unknown name or a failed start
// leaves the frame and the current animation as they were.
void CSkeletonInstance::SetAnimationOnTrack(const char* name, int track) {
    if (!data || !state) return;
    Animation* a = nullptr;
    if (!name) {
        if (track != 0 || data->animationsCount == 0) return;
        a = data->animations[0];
    } else {
        a = SkeletonData_FindAnimation(data, name);
    }
    if (!a || !AnimationState_SetAnimation(state, track, a, 1)) return;
    if (track == 0) {
        // The new entry starts at time 0, and Update measures its step from this frame. If the
        // next Update asks for frame 12 of 30, it steps 12 from 0; a stale value here would put
        // the animation at the wrong time.
        frame = 0;
        currentAnimation = a;
    }
}

void CSkeletonInstance::ClearTrack(int track) {
    if (state && track >= 0 && track < state->tracksCount) AnimationState_ClearTrack(state, track);
}

void CSkeletonInstance::SetMix(const char* from, const char* to, float duration) {
    // stateData needs no test of its own, since a state exists only after it was made.
    if (!data || !state || !from || !to) return;
    AnimationStateData_SetMixByName(stateData, from, to, duration);
}

// A null name selects the default skin, or keeps the present one where there is no default. In
// every case the slots return to the setup pose, which drops attachments chosen through
// SetAttachment.
void CSkeletonInstance::SetSkin(const char* name) {
    if (!data || !state || !skeleton) return;
    if (!name && data->defaultSkin) name = data->defaultSkin->name;
    if (name) Skeleton_SetSkinByName(skeleton, name);
    Skeleton_SetSlotsToSetupPose(skeleton);
}

int CSkeletonInstance::GetFrameCount(int track) const {
    TrackEntry* e = Track(track);
    if (!e || !e->animation) return 0;
    // Rounded to the nearest whole frame at the current game speed: 1.5 seconds at 30 is 45
    // frames. An animation of 0.01 seconds rounds to 0, and Update then does not advance it.
    return Int32Saturated(e->animation->duration * Skeleton_GameSpeed() + 0.5);
}

// Read from the track's own time, not from the frame Update last received. A looping track's time
// runs on past the duration, so it is wrapped: 2.5 seconds of a one second animation at speed 30
// is frame 15.
float CSkeletonInstance::GetFrame(int track) const {
    TrackEntry* e = Track(track);
    double speed = Skeleton_GameSpeed();
    if (!e || !e->animation || speed <= 0) return 0;
    return WrapFloat((float)(e->time * speed), (float)(e->animation->duration * speed));
}

void CSkeletonInstance::SetFrame(int track, float f) {
    TrackEntry* e = Track(track);
    double speed = Skeleton_GameSpeed();
    if (!e || !e->animation || speed <= 0) return;
    if (!std::isfinite(f)) f = 0; // an infinite frame has no place within the round: the round starts again
    // The inverse of GetFrame: frame 45 of a 30 frame round at speed 30 wraps to 15 and is stored
    // as 0.5 seconds.
    e->time = (float)(WrapFloat(f, (float)(e->animation->duration * speed)) / speed);
    // The stored frame does not change here, so Update would see nothing to do. Forced with an
    // equal frame it steps by 0, which keeps the time just set and applies it.
    forceUpdate = true;
}

// Returns an empty string instead of null when there is nothing to name, as the skin and
// attachment getters below do, so the result can be compared directly.
const char* CSkeletonInstance::GetAnimationName(int track) const {
    TrackEntry* e = Track(track);
    return e && e->animation && e->animation->name ? e->animation->name : "";
}

const char* CSkeletonInstance::GetSkinName() const {
    return skeleton && skeleton->skin && skeleton->skin->name ? skeleton->skin->name : "";
}

const char* CSkeletonInstance::GetAttachmentName(const char* slot) const {
    if (!skeleton || !slot) return "";
    Slot* s = Skeleton_FindSlot(skeleton, slot);
    return s && s->attachment && s->attachment->name ? s->attachment->name : "";
}

float CSkeletonInstance::GetAnimationDuration(const char* name) const {
    Animation* a = data && name ? SkeletonData_FindAnimation(data, name) : nullptr;
    if (!a) {
        GR_ConsoleOutput("WARNING: Could not find animation \"%s\"\n", name ? name : "");
        return 0;
    }
    return a->duration;
}

int CSkeletonInstance::GetAnimationFrames(const char* name) const {
    Animation* a = data && name ? SkeletonData_FindAnimation(data, name) : nullptr;
    if (!a) {
        GR_ConsoleOutput("WARNING: Could not find animation \"%s\"\n", name ? name : "");
        return 0;
    }
    // The same rounding as GetFrameCount, so a named animation reports the count it has when it
    // plays on a track.
    return Int32Saturated(a->duration * Skeleton_GameSpeed() + 0.5);
}

// ---- attachments -----------------------------------------------------------------------------------------------

void CSkeletonInstance::SetAttachment(const char* slotName, const char* name, bool spriteOnly) {
    if (!skeleton || !slotName) return;
    int index = Skeleton_FindSlotIndex(skeleton, slotName);
    if (index < 0) return;
    Slot* slot = skeleton->slots[index];
    // A null name empties the slot, while a name found nowhere leaves the slot as it is.
    if (!name) {
        Slot_SetAttachment(slot, nullptr);
        return;
    }
    if (!spriteOnly) {
        // The current skin is searched first, then the others in the data's order, and the sprite
        // attachments last. A skin's attachment therefore hides a sprite attachment of the same
        // name unless spriteOnly is set.
        Attachment* found = skeleton->skin ? Skin_GetAttachment(skeleton->skin, index, name) : nullptr;
        for (int i = 0; !found && i < data->skinsCount; i++)
            if (data->skins[i] != skeleton->skin) found = Skin_GetAttachment(data->skins[i], index, name);
        if (found) {
            Slot_SetAttachment(slot, found);
            return;
        }
    }
    // New attachments are added at the back, so among several of one name the oldest is the one
    // shown.
    for (RegionAttachment* a : spriteAttachments)
        if (Same(a->super.name, name)) {
            Slot_SetAttachment(slot, &a->super);
            return;
        }
}

// On success this returns the caller's own pointer, not stored text. Every skin is searched
// whichever one is worn, and a sprite attachment is found even if the slot does not exist.
const char* CSkeletonInstance::FindAttachment(const char* slotName, const char* name) const {
    if (!skeleton || !slotName || !name) return nullptr;
    int index = Skeleton_FindSlotIndex(skeleton, slotName);
    if (index >= 0)
        for (int i = 0; i < data->skinsCount; i++)
            if (Skin_GetAttachment(data->skins[i], index, name)) return name;
    for (RegionAttachment* a : spriteAttachments)
        if (Same(a->super.name, name)) return name;
    return nullptr;
}

void CSkeletonInstance::CreateAttachment(const char* name, CSprite* sprite, int f, float x, float y, float xs,
                                         float ys, float rotation) {
    if (!sprite) return;
    if (!sprite->pageEntries || sprite->frameCount <= 0 || sprite->kind != SPRITE_KIND_BITMAP) {
        GR_ConsoleOutput("ERROR: Sprite '%s' is not valid for use as an attachment\n", sprite->name ? sprite->name : "");
        return;
    }
    int m = f % sprite->frameCount;
    if (m < 0) m += sprite->frameCount; // a negative frame counts back from the last
    TexturePageEntry* e = sprite->pageEntries[m];
    TextureTableEntry* te = e ? GR_Texture_GetEntry(e->texture) : nullptr;
    if (!te) {
        GR_ConsoleOutput("ERROR: Sprite '%s' is not valid for use as an attachment\n", sprite->name ? sprite->name : "");
        return;
    }
    // UVs on the texture as made (its texel size).
    float u = e->x * te->texelWidth, v = e->y * te->texelHeight;
    // An entry at x 64 and 32 wide on a texture 256 wide runs from u = 0.25 to u2 = 96 / 256 =
    // 0.375.
    float u2 = (e->x + e->width) * te->texelWidth, v2 = (e->y + e->height) * te->texelHeight;
    CreateSpriteAttachment(name, sprite->name, e->texture, e->width, e->height, u, v, u2, v2, x - e->xOffset,
                           y - e->yOffset, xs, ys, rotation);
}

void CSkeletonInstance::CreateSpriteAttachment(const char* name, const char* pageName, int texture, int width,
                                               int height, float u, float v, float u2, float v2, float x, float y,
                                               float xs, float ys, float rotation) {
    if (!name || !data) return;
    // An atlas of one page and one region is put together by hand, so that the usual atlas loader
    // can make the attachment from a sprite's image.
    AtlasPage* page = AtlasPage_Create(pageName ? pageName : "");
    // Texture indices start at 0, while drawing takes a page texture of 0 or less as none; hence
    // the shift by one, which drawing takes off again.
    page->texture = texture + 1;
    TextureTableEntry* te = GR_Texture_GetEntry(texture);
    // The page's size in the UVs' units: the drawing scales UVs by size × texel size, which is 1 here.
    page->width = te && te->texelWidth > 0 ? Int32Saturated(std::nearbyint(1.0f / te->texelWidth)) : width;
    // A texel height of 1/512 gives 512, so the product is 1 and the UVs pass through unchanged.
    page->height = te && te->texelHeight > 0 ? Int32Saturated(std::nearbyint(1.0f / te->texelHeight)) : height;
    AtlasRegion* region = AtlasRegion_Create();
    region->name = CopyText(name);
    region->width = region->originalWidth = width;
    region->height = region->originalHeight = height;
    region->u = u, region->v = v, region->u2 = u2, region->v2 = v2;
    region->index = -1;
    region->page = page;
    Atlas* atlas = static_cast<Atlas*>(AllocateZeroed(1, sizeof(Atlas), __FILE__, __LINE__));
    atlas->pages = page;
    atlas->regions = region;
    page->atlas = atlas;
    AttachmentLoader* loader = AtlasAttachmentLoader_Create(atlas);
    Skin* skin = data->skinsCount > 0 ? data->skins[0] : nullptr;
    Attachment* made = AttachmentLoader_CreateAttachment(loader, skin, ATTACHMENT_REGION, name, name);
    // The loader is needed only for the creation, so it goes on success and failure alike; the
    // atlas must stay, since the attachment's region lives in it.
    AttachmentLoader_Dispose(loader);
    if (!made) {
        // Nothing else holds the atlas yet, so a failed creation has to free it here, with its
        // page and region.
        Atlas_Dispose(atlas);
        return;
    }
    auto* a = reinterpret_cast<RegionAttachment*>(made);
    a->width = (float)width;
    a->height = (float)height;
    a->x = x, a->y = y, a->scaleX = xs, a->scaleY = ys, a->rotation = rotation;
    // The corner offsets are worked out from the size, position, scale and rotation, so this must
    // follow all of those assignments and be repeated if one of them changes later.
    RegionAttachment_UpdateOffset(a);
    AddSpriteAttachment(a, atlas);
}

// Takes over both objects until the destructor. The two vectors must grow together, because they
// are disposed by a shared index.
void CSkeletonInstance::AddSpriteAttachment(RegionAttachment* attachment, Atlas* atlas) {
    spriteAttachments.push_back(attachment);
    spriteAtlases.push_back(atlas);
}

// ---- bones -------------------------------------------------------------------------------------------------------

namespace {
void PutReal(CDS_Map* m, const char* key, double v) {
    QNValue k = QNValue_MakeUndefined(), val = QNValue_MakeReal(v);
    QNValue_MakeString(&k, key);
    m->Set(&k, &val);
    QNValue_Free(&k);
}
void PutText(CDS_Map* m, const char* key, const char* text) {
    QNValue k = QNValue_MakeUndefined(), val = QNValue_MakeUndefined();
    QNValue_MakeString(&k, key);
    QNValue_MakeString(&val, text ? text : "");
    m->Set(&k, &val);
    QNValue_Free(&k);
    QNValue_Free(&val);
}
// The map's number under `key` into `out`; a value a float cannot hold (infinite, NaN, past the largest float)
// sets `refused` instead.
void GetReal(const CDS_Map* m, const char* key, float* out, bool* refused) {
    QNValue k = QNValue_MakeUndefined();
    QNValue_MakeString(&k, key);
    DsMapNode* n = m->Find(&k);
    QNValue_Free(&k);
    // A missing key leaves the output as it was, which lets callers fill it beforehand with the
    // value to keep.
    if (!n) return;
    double v = QNGetReal(&n->value, 0);
    if (!std::isfinite(v) || std::fabs(v) > FLT_MAX) {
        *refused = true;
        return;
    }
    *out = (float)v;
}
} // namespace

// Reports the bone's setup values, not its present pose, which GetBoneState gives. The map is not
// cleared: a bone without a parent leaves any "parent" entry already there.
bool CSkeletonInstance::GetBoneData(const char* name, int map) const {
    Bone* b = skeleton && name ? Skeleton_FindBone(skeleton, name) : nullptr;
    if (!b) return false;
    // Held to the end of the method, so that the map pointer stays usable while the values are
    // written.
    DsMutexHold hold;
    CDS_Map* m = g_DsMaps.Get(map);
    if (!m) return false;
    const BoneData* d = b->data;
    PutReal(m, "length", d->length);
    PutReal(m, "x", d->x);
    PutReal(m, "y", d->y);
    PutReal(m, "angle", d->rotation);
    PutReal(m, "xscale", d->scaleX);
    PutReal(m, "yscale", d->scaleY);
    if (d->parent) PutText(m, "parent", d->parent->name);
    return true;
}

// Writes the setup values in the skeleton data, which other instances of the same data share;
// SetBoneState changes this instance's bone only.
bool CSkeletonInstance::SetBoneData(const char* name, int map) {
    Bone* b = skeleton && name ? Skeleton_FindBone(skeleton, name) : nullptr;
    if (!b) return false;
    DsMutexHold hold;
    CDS_Map* m = g_DsMaps.Get(map);
    if (!m) return false;
    // Nothing changes unless every value given is one a float holds.
    BoneData* d = b->data;
    // Starting from the present values means that keys missing from the map change nothing.
    float length = d->length, x = d->x, y = d->y, angle = d->rotation, xs = d->scaleX, ys = d->scaleY;
    bool refused = false;
    GetReal(m, "length", &length, &refused);
    GetReal(m, "x", &x, &refused);
    GetReal(m, "y", &y, &refused);
    GetReal(m, "angle", &angle, &refused);
    GetReal(m, "xscale", &xs, &refused);
    GetReal(m, "yscale", &ys, &refused);
    if (refused) return false;
    d->length = length, d->x = x, d->y = y, d->rotation = angle, d->scaleX = xs, d->scaleY = ys;
    return true;
}

bool CSkeletonInstance::GetBoneState(const char* name, int map) const {
    Bone* b = skeleton && name ? Skeleton_FindBone(skeleton, name) : nullptr;
    if (!b) return false;
    DsMutexHold hold;
    CDS_Map* m = g_DsMaps.Get(map);
    if (!m) return false;
    PutReal(m, "x", b->x);
    PutReal(m, "y", b->y);
    PutReal(m, "angle", b->rotation);
    PutReal(m, "xscale", b->scaleX);
    PutReal(m, "yscale", b->scaleY);
    // The world values are those of the last world transform, so they can lag behind local values
    // set since then.
    PutReal(m, "worldX", b->worldX);
    PutReal(m, "worldY", b->worldY);
    PutReal(m, "worldAngleX", Bone_GetWorldRotationX(b));
    PutReal(m, "worldAngleY", Bone_GetWorldRotationY(b));
    PutReal(m, "worldScaleX", Bone_GetWorldScaleX(b));
    PutReal(m, "worldScaleY", Bone_GetWorldScaleY(b));
    PutReal(m, "appliedAngle", b->appliedRotation);
    PutReal(m, "worldSignX", b->worldSignX);
    PutReal(m, "worldSignY", b->worldSignY);
    if (b->data->parent) PutText(m, "parent", b->data->parent->name);
    return true;
}

// Sets local values only; the world values follow at the next world transform. Animation keys
// applied later may overwrite them, and Update replaces the root's scale and angle whenever it
// sees a change.
bool CSkeletonInstance::SetBoneState(const char* name, int map) {
    Bone* b = skeleton && name ? Skeleton_FindBone(skeleton, name) : nullptr;
    if (!b) return false;
    DsMutexHold hold;
    CDS_Map* m = g_DsMaps.Get(map);
    if (!m) return false;
    float x = b->x, y = b->y, angle = b->rotation, xs = b->scaleX, ys = b->scaleY;
    bool refused = false;
    GetReal(m, "x", &x, &refused);
    GetReal(m, "y", &y, &refused);
    GetReal(m, "angle", &angle, &refused);
    GetReal(m, "xscale", &xs, &refused);
    GetReal(m, "yscale", &ys, &refused);
    if (refused) return false;
    b->x = x, b->y = y, b->rotation = angle, b->scaleX = xs, b->scaleY = ys;
    return true;
}

// ---- hit polygons --------------------------------------------------------------------------------------------

bool CSkeletonInstance::GetMinMax(float* minX, float* minY, float* maxX, float* maxY) {
    if (!skeleton || !bounds || bounds->count == 0) return false;
    // The polygons are placed by the bones' world transforms, so these are brought up to date
    // first.
    Skeleton_UpdateWorldTransform(skeleton);
    SkeletonBounds_Update(bounds, skeleton, 1);
    *minX = bounds->minX, *minY = bounds->minY, *maxX = bounds->maxX, *maxY = bounds->maxY;
    return true;
}

int CSkeletonInstance::GetNumBounds() {
    if (!skeleton || !bounds) return 0;
    // The number depends on which boxes the slots show and not on where the bones are, so the
    // world transform is not recomputed here.
    SkeletonBounds_Update(bounds, skeleton, 1);
    return bounds->count;
}

bool CSkeletonInstance::GetBounds(int index, std::string* name, std::vector<float>* points) {
    if (!skeleton || !bounds || index < 0 || index >= bounds->count) return false;
    *name = bounds->boundingBoxes[index]->super.super.name ? bounds->boundingBoxes[index]->super.super.name : "";
    Skeleton_UpdateWorldTransform(skeleton);
    SkeletonBounds_Update(bounds, skeleton, 1);
    // The update rebuilds the polygon list from what the slots show now, so an index that was
    // valid above is tested again.
    if (index >= bounds->count) return false;
    const Polygon* p = bounds->polygons[index];
    // The count is in floats, two to a point; halving and doubling drops an odd last one, so 9
    // floats give 4 points.
    points->assign(p->vertices, p->vertices + (p->count / 2) * 2);
    return true;
}

// ---- keyed events --------------------------------------------------------------------------------------------

void CSkeletonInstance::OnAnimationEvent(AnimationState*, int track, int type, Event* event, int) {
    // Other kinds of notice from the state are ignored, and so are keyed events raised while no
    // instance is current.
    if (type != EVENT_EVENT || !event || !event->data || !Draw_CurrentInstance) return;
    CInstance* instance = Draw_CurrentInstance;
    // The text keyed on the timeline wins over the event's default text, and an empty string
    // stands in when there is neither.
    const char* text = event->stringValue ? event->stringValue : event->data->stringValue ? event->data->stringValue : "";
    const char* name = event->data->name ? event->data->name : "";
    // Each pair is a key, a number and a text; a null text marks the entry as a number.
    int id = DsMap_CreateFromPairs(5, "name", 0.0, name, "track", (double)track, (const char*)nullptr, "integer",
                                   (double)event->intValue, (const char*)nullptr, "float", (double)event->floatValue,
                                   (const char*)nullptr, "string", 0.0, text);
    g_RunVars.eventData = id;
    PerformEvent_Instance(instance, instance, 7, 59);
    // The map lives only while the event runs, so game code has to copy what it wants to keep.
    if (id >= 0) DsMap_DestroyId(id);
    g_RunVars.eventData = -1;
}

// ---- instances -------------------------------------------------------------------------------------------------

CSkeletonInstance* Skeleton_InstanceOf(CInstance* inst) {
    // The skeleton is made on first use and kept in the instance. Once there, it is returned
    // without looking at the sprite index again, so it lasts until DeleteSkeleton clears it.
    if (!inst) return nullptr;
    if (inst->skeleton) return static_cast<CSkeletonInstance*>(inst->skeleton);
    CSprite* s = Sprite_Get(inst->spriteIndex);
    if (!s || s->kind != SPRITE_KIND_SKELETON || !s->skeleton || !s->skeleton->IsValid()) return nullptr;
    auto* made = new CSkeletonInstance(s->skeleton);
    inst->skeleton = made;
    return made;
}

namespace {
// The holds under way, and what was let go of under them.
int g_holds = 0;
// Both lists gain entries only while a hold is under way, and the end of the outermost hold
// empties them.
std::vector<CSkeletonInstance*> g_releasedInstances;
std::vector<CSkeletonSprite*> g_releasedSprites;

void DeleteSkeleton(CInstance* inst) {
    auto* s = static_cast<CSkeletonInstance*>(inst->skeleton);
    // Cleared even when the delete is put off, so the instance shows no skeleton at once and may
    // get a new one while the old is still in use.
    inst->skeleton = nullptr;
    if (g_holds > 0 && s) g_releasedInstances.push_back(s);
    else delete s;
}
bool ForgetIfUsing(CInstance* inst, void* data) {
    auto* s = static_cast<CSkeletonInstance*>(inst->skeleton);
    if (s && s->data == data) DeleteSkeleton(inst);
    return true;
}
void CopySkeleton(CInstance* to, CInstance* from) {
    // The old skeleton goes even if the source has none; the target then makes its own on first
    // use, where its sprite allows it.
    if (to->skeleton) DeleteSkeleton(to);
    auto* source = static_cast<CSkeletonInstance*>(from->skeleton);
    if (!source) return;
    auto* made = new CSkeletonInstance(nullptr);
    made->InitCopy(source);
    to->skeleton = made;
}
} // namespace

SkeletonHold::SkeletonHold() { ++g_holds; }

SkeletonHold::~SkeletonHold() {
    // Holds nest: a draw makes the count 1 and the Update inside it 2, so leaving Update frees
    // nothing and leaving the draw does.
    if (--g_holds > 0) return;
    // Freeing runs no game code; a sprite freed here drops the instances made from it at once.
    while (!g_releasedInstances.empty() || !g_releasedSprites.empty()) {
        std::vector<CSkeletonInstance*> instances;
        std::vector<CSkeletonSprite*> sprites;
        instances.swap(g_releasedInstances);
        sprites.swap(g_releasedSprites);
        // Instances go before sprites, because their skeletons point into the data of the sprite
        // they were made from.
        for (CSkeletonInstance* s : instances) delete s;
        for (CSkeletonSprite* s : sprites) delete s;
    }
}

void Skeleton_FreeSprite(CSkeletonSprite* sprite) {
    if (g_holds > 0 && sprite) g_releasedSprites.push_back(sprite);
    else delete sprite;
}

void Skeleton_ForgetData(const SkeletonData* data) {
    // Null is left out because it would match instances that have no data. The cast only fits the
    // callback's parameter: ForgetIfUsing compares the address and never writes through it.
    if (data) InstanceIdHash_ForEach(ForgetIfUsing, const_cast<SkeletonData*>(data));
}

void Skeleton_InstallAtlasHooks();
void Skeleton_InstallCollisionServices();

void Skeleton_InstallServices() {
    // The engine's rooms have y growing downwards: every skeleton it poses mirrors its root's y axis.
    Skeleton_SetYDown(true);
    Skeleton_InstallAtlasHooks();
    // These pointers lead to the functions that respect holds; deleting an instance's skeleton
    // directly would pull it from under a running Update or draw.
    g_InstanceServices.deleteSkeleton = DeleteSkeleton;
    g_InstanceServices.copySkeleton = CopySkeleton;
    Skeleton_InstallCollisionServices();
}
