// The posed skeleton: bones with local values and world transforms, slots, skins, and the update cache that
// orders bone transforms and constraints.
#include "Skeleton/Skeleton_Runtime.h"
#include <cmath>
#include <cstring>
#include <vector>

namespace Skeleton {

namespace {

// Shared by the whole process, not held per skeleton. It is compared with a skeleton's own flipY
// by !=, so setting both cancels out. It is read on each transform, so a change shows at the next
// update.
bool g_yDown = false;

// Zeroed memory is relied on: fields that are not assigned afterwards, such as skin, sorted and
// childrenCount, start as null or 0.
template <typename T> T* NewRecord() { return static_cast<T*>(AllocateZeroed(1, sizeof(T), __FILE__, __LINE__)); }
template <typename T> T** NewArray(int n) {
    return static_cast<T**>(AllocateZeroed(n > 0 ? n : 1, sizeof(T*), __FILE__, __LINE__));
}

// Doubles the list when it is full, or starts it at 8. Growth is needed because a bone can be
// entered more than once: SortReset clears its flag and a later SortBone adds it again.
void AddToCache(Skeleton* self, int kind, void* object) {
    if (self->updateCacheCount == self->updateCacheCapacity) {
        int capacity = self->updateCacheCapacity > 0 ? self->updateCacheCapacity * 2 : 8;
        auto* grown = static_cast<UpdateEntry*>(AllocateZeroed(capacity, sizeof(UpdateEntry), __FILE__, __LINE__));
        if (self->updateCacheCount) std::memcpy(grown, self->updateCache, self->updateCacheCount * sizeof(UpdateEntry));
        Free(self->updateCache);
        self->updateCache = grown;
        self->updateCacheCapacity = capacity;
    }
    self->updateCache[self->updateCacheCount++] = {kind, object};
}

// The bone after its unsorted ancestors, the highest first. A chain of bones is as deep as the file makes it, so
// it is walked in a list of its own rather than by a native call per level.
void SortBone(Skeleton* self, Bone* bone) {
    if (!bone || bone->sorted) return;
    std::vector<Bone*> chain;
    // The climb stops at the first ancestor already in the cache, since that one was entered with
    // its own ancestors before it.
    for (Bone* b = bone; b && !b->sorted; b = b->parent) chain.push_back(b);
    // The chain was gathered from child to ancestor, so it is read backwards. A bone's transform
    // multiplies by its parent's matrix, which must already be up to date.
    for (size_t i = chain.size(); i-- > 0;) {
        chain[i]->sorted = 1;
        AddToCache(self, UPDATE_BONE, chain[i]);
    }
}

// Clears the sorted flags of the bones and, below every bone whose flag was set, of its whole subtree.
void SortReset(Bone** bones, int count) {
    std::vector<Bone*> pending(bones, bones + count);
    while (!pending.empty()) {
        Bone* bone = pending.back();
        pending.pop_back();
        // The flag has to be tested before it is cleared below. A bone that is already unsorted
        // ends the descent on its branch.
        if (bone->sorted) pending.insert(pending.end(), bone->children, bone->children + bone->childrenCount);
        bone->sorted = 0;
    }
}

// Enters the bones that place a path's vertices, so that they are transformed before the path
// constraint that follows them.
void SortPathAttachment(Skeleton* self, Attachment* attachment, Bone* slotBone) {
    if (!attachment || attachment->type != ATTACHMENT_PATH) return;
    auto* path = reinterpret_cast<PathAttachment*>(attachment);
    int* pathBones = path->super.bones;
    // Without a bone list the vertices are unweighted and move with the slot's bone alone.
    if (!pathBones) {
        SortBone(self, slotBone);
        return;
    }
    // The list holds, for each vertex, a count and then that many bone indices: {2, 4, 7, 1, 3}
    // sorts bones 4 and 7, then bone 3.
    for (int i = 0; i < path->super.bonesCount;) {
        int n = pathBones[i++];
        // Bounded by the array as well as by the run, so a count that is too large stops at the
        // end of the list.
        for (int end = i + n; i < end && i < path->super.bonesCount; ++i)
            if (pathBones[i] >= 0 && pathBones[i] < self->bonesCount) SortBone(self, self->bones[pathBones[i]]);
    }
}

// Takes each path the skin holds for this slot, not just the one showing, because
// Slot_SetAttachment can switch between them without rebuilding the cache.
void SortPathSkin(Skeleton* self, const Skin* skin, int slotIndex, Bone* slotBone) {
    if (!skin) return;
    for (const SkinEntry* e = skin->entries; e; e = e->next)
        if (e->slotIndex == slotIndex) SortPathAttachment(self, e->attachment, slotBone);
}

} // namespace

void Skeleton_SetYDown(bool on) { g_yDown = on; }
bool Skeleton_IsYDown() { return g_yDown; }

// ---- bones ---------------------------------------------------------------------------------------------------

Bone* Bone_Create(BoneData* data, Skeleton* skeleton, Bone* parent) {
    // The new bone does not add itself to its parent's children; Skeleton_Create does that once
    // all bones exist.
    auto* b = NewRecord<Bone>();
    b->data = data;
    b->skeleton = skeleton;
    b->parent = parent;
    b->x = data->x;
    b->y = data->y;
    b->rotation = data->rotation;
    b->scaleX = data->scaleX;
    b->scaleY = data->scaleY;
    b->shearX = data->shearX;
    b->shearY = data->shearY;
    // Together with the zeroed b and c this is the identity matrix, until the first world update.
    b->a = b->d = 1;
    b->worldSignX = b->worldSignY = 1;
    return b;
}

// Poses the bone from its stored local values. The variant below takes the values as arguments and
// does not write them back; of the local pose it records just appliedRotation.
void Bone_UpdateWorldTransform(Bone* self) {
    Bone_UpdateWorldTransformWith(self, self->x, self->y, self->rotation, self->scaleX, self->scaleY, self->shearX,
                                  self->shearY);
}

void Bone_UpdateWorldTransformWith(Bone* self, float x, float y, float rotation, float scaleX, float scaleY,
                                   float shearX, float shearY) {
    // The Y axis stands 90 degrees from the X axis, plus shearY. With rotation and shears 0 and
    // scales 1 the local matrix comes out as the identity.
    float rotationY = rotation + 90 + shearY;
    float la = std::cos((rotation + shearX) * kDegRad) * scaleX;
    float lb = std::cos(rotationY * kDegRad) * scaleY;
    float lc = std::sin((rotation + shearX) * kDegRad) * scaleX;
    float ld = std::sin(rotationY * kDegRad) * scaleY;
    Bone* parent = self->parent;
    Skeleton* skeleton = self->skeleton;
    // True when exactly one of the two settings is on.
    bool flipY = (skeleton->flipY != 0) != g_yDown;
    // Kept for descendants that inherit only rotation or only scale: they rebuild their parent
    // matrix from this angle, not from the world matrix.
    self->appliedRotation = rotation;
    // For a bone without a parent the flips go straight into its matrix and position, and reach
    // descendants through their parent's matrix.
    if (!parent) {
        if (skeleton->flipX) {
            x = -x;
            la = -la;
            lb = -lb;
        }
        if (flipY) {
            y = -y;
            lc = -lc;
            ld = -ld;
        }
        self->a = la;
        self->b = lb;
        self->c = lc;
        self->d = ld;
        self->worldX = x;
        self->worldY = y;
        // The signs follow the scales and leave the skeleton's flips out. A scale of 0 counts as
        // negative.
        self->worldSignX = scaleX > 0 ? 1.0f : -1.0f;
        self->worldSignY = scaleY > 0 ? 1.0f : -1.0f;
        return;
    }
    float pa = parent->a, pb = parent->b, pc = parent->c, pd = parent->d;
    // The position goes through the parent's full matrix whatever the inherit flags say; they
    // affect only the axes.
    self->worldX = pa * x + pb * y + parent->worldX;
    self->worldY = pc * x + pd * y + parent->worldY;
    self->worldSignX = parent->worldSignX * (scaleX > 0 ? 1.0f : -1.0f);
    self->worldSignY = parent->worldSignY * (scaleY > 0 ? 1.0f : -1.0f);
    // The usual case is a plain product with the parent's matrix, which already contains the
    // skeleton's flips.
    if (self->data->inheritRotation && self->data->inheritScale) {
        self->a = pa * la + pb * lc;
        self->b = pa * lb + pb * ld;
        self->c = pc * la + pd * lc;
        self->d = pc * lb + pd * ld;
        return;
    }
    // From here the parent matrix is rebuilt, starting from the identity. If neither flag is set
    // it stays the identity, and the bone keeps its own rotation and scale.
    pa = 1;
    pb = 0;
    pc = 0;
    pd = 1;
    if (self->data->inheritRotation) {
        // Adds up the ancestors' rotations from the parent upwards. A parent at 30 and a
        // grandparent at 20 degrees give 50, or just 30 if the parent does not itself inherit
        // rotation.
        for (Bone* p = parent; p; p = p->parent) {
            float r = p->appliedRotation * kDegRad, cosine = std::cos(r), sine = std::sin(r);
            // The new pa waits in t because the next line still needs the old one.
            float t = pa * cosine + pb * sine;
            pb = pb * cosine - pa * sine;
            pa = t;
            t = pc * cosine + pd * sine;
            pd = pd * cosine - pc * sine;
            pc = t;
            if (!p->data->inheritRotation) break;
        }
    } else if (self->data->inheritScale) {
        // For each ancestor: turn by its rotation, scale, then turn back, so that its stretch
        // remains but its rotation does not. A parent at 90 degrees with scaleX 2 and scaleY 1
        // gives pa 1 and pd 2, a stretch along the outer Y axis.
        for (Bone* p = parent; p; p = p->parent) {
            float r = p->appliedRotation * kDegRad, cosine = std::cos(r), sine = std::sin(r);
            float psx = p->scaleX, psy = p->scaleY;
            float za = cosine * psx, zb = sine * psy, zc = sine * psx, zd = cosine * psy;
            float t = pa * za + pb * zc;
            pb = pb * zd - pa * zb;
            pa = t;
            t = pc * za + pd * zc;
            pd = pd * zd - pc * zb;
            pc = t;
            // Negating the sine makes the second turn undo the first. With a negative scaleX it is
            // kept instead: scales of -1 and 1 then give pa -1 and pd 1 at any rotation.
            if (psx >= 0) sine = -sine;
            t = pa * cosine + pb * sine;
            pb = pb * cosine - pa * sine;
            pa = t;
            t = pc * cosine + pd * sine;
            pd = pd * cosine - pc * sine;
            pc = t;
            if (!p->data->inheritScale) break;
        }
    }
    self->a = pa * la + pb * lc;
    self->b = pa * lb + pb * ld;
    self->c = pc * la + pd * lc;
    self->d = pc * lb + pd * ld;
    // The rebuilt matrix came from local values, which know nothing of the flips, so they are
    // applied here.
    if (skeleton->flipX) {
        self->a = -self->a;
        self->b = -self->b;
    }
    if (flipY) {
        self->c = -self->c;
        self->d = -self->d;
    }
}

// In degrees from -180 to 180, taken from the matrix of the last update, so flips and inherited
// rotation are included.
float Bone_GetWorldRotationX(const Bone* self) { return std::atan2(self->c, self->a) * kRadDeg; }
float Bone_GetWorldRotationY(const Bone* self) { return std::atan2(self->d, self->b) * kRadDeg; }
float Bone_GetWorldScaleX(const Bone* self) {
    // A square root has no sign, so the sign gathered down the chain of scales is put back.
    return std::sqrt(self->a * self->a + self->b * self->b) * self->worldSignX;
}
float Bone_GetWorldScaleY(const Bone* self) {
    return std::sqrt(self->c * self->c + self->d * self->d) * self->worldSignY;
}
void Bone_LocalToWorld(const Bone* self, float x, float y, float* worldX, float* worldY) {
    *worldX = self->a * x + self->b * y + self->worldX;
    *worldY = self->c * x + self->d * y + self->worldY;
}

// ---- slots ---------------------------------------------------------------------------------------------------

void Slot_SetAttachment(Slot* self, Attachment* attachment) {
    // Setting the attachment already shown leaves its deformed vertices in place.
    if (self->attachment == attachment) return;
    self->attachment = attachment;
    // Vertices deformed for the previous attachment do not fit the new one. Only the count is
    // cleared; the buffer stays with the slot until Skeleton_Dispose frees it.
    self->attachmentVerticesCount = 0;
}

void Slot_SetToSetupPose(Slot* self) {
    self->r = self->data->r;
    self->g = self->data->g;
    self->b = self->data->b;
    self->a = self->data->a;
    if (!self->data->attachmentName) {
        Slot_SetAttachment(self, nullptr);
        return;
    }
    // Cleared first so that Slot_SetAttachment cannot return early: resetting to the attachment
    // already shown must still drop its deformed vertices.
    self->attachment = nullptr;
    Slot_SetAttachment(self, Skeleton_GetAttachmentForSlotIndex(self->bone->skeleton, self->data->index,
                                                                self->data->attachmentName));
}

// ---- the skeleton ------------------------------------------------------------------------------------------------

Skeleton* Skeleton_Create(SkeletonData* data) {
    if (!data) return nullptr;
    auto* self = NewRecord<Skeleton>();
    // The data is referenced, not copied. It must outlive the skeleton, and Skeleton_Dispose does
    // not free it.
    self->data = data;
    self->bonesCount = data->bonesCount;
    self->bones = NewArray<Bone>(data->bonesCount);
    for (int i = 0; i < data->bonesCount; ++i) {
        BoneData* bd = data->bones[i];
        // Relies on parents coming before their children in the data, or the parent's slot in the
        // array would still be null.
        Bone* parent = bd->parent ? self->bones[bd->parent->index] : nullptr;
        self->bones[i] = Bone_Create(bd, self, parent);
    }
    // Child lists take three passes: count the children, allocate each list by its count, then
    // fill it with childrenCount restarted as the write position.
    for (int i = 0; i < self->bonesCount; ++i)
        if (Bone* p = self->bones[i]->parent) ++p->childrenCount;
    for (int i = 0; i < self->bonesCount; ++i) {
        self->bones[i]->children = NewArray<Bone>(self->bones[i]->childrenCount);
        self->bones[i]->childrenCount = 0;
    }
    for (int i = 0; i < self->bonesCount; ++i)
        if (Bone* p = self->bones[i]->parent) p->children[p->childrenCount++] = self->bones[i];
    self->root = self->bonesCount > 0 ? self->bones[0] : nullptr;

    self->slotsCount = data->slotsCount;
    self->slots = NewArray<Slot>(data->slotsCount);
    self->drawOrder = NewArray<Slot>(data->slotsCount);
    for (int i = 0; i < data->slotsCount; ++i) {
        SlotData* sd = data->slots[i];
        auto* slot = NewRecord<Slot>();
        slot->data = sd;
        slot->bone = self->bones[sd->boneData->index];
        self->slots[i] = slot;
        // Both arrays point to the same slots. Only the order of drawOrder may change, and
        // disposal frees the slots through the other array.
        self->drawOrder[i] = slot;
    }
    // No skin is set yet, so the setup attachments come from the default skin.
    for (int i = 0; i < data->slotsCount; ++i) Slot_SetToSetupPose(self->slots[i]);

    self->ikConstraintsCount = data->ikConstraintsCount;
    self->ikConstraints = NewArray<IkConstraint>(data->ikConstraintsCount);
    for (int i = 0; i < data->ikConstraintsCount; ++i)
        self->ikConstraints[i] = IkConstraint_Create(data->ikConstraints[i], self);
    self->ikConstraintsSorted = NewArray<IkConstraint>(data->ikConstraintsCount);
    self->transformConstraintsCount = data->transformConstraintsCount;
    self->transformConstraints = NewArray<TransformConstraint>(data->transformConstraintsCount);
    for (int i = 0; i < data->transformConstraintsCount; ++i)
        self->transformConstraints[i] = TransformConstraint_Create(data->transformConstraints[i], self);
    self->pathConstraintsCount = data->pathConstraintsCount;
    self->pathConstraints = NewArray<PathConstraint>(data->pathConstraintsCount);
    for (int i = 0; i < data->pathConstraintsCount; ++i)
        self->pathConstraints[i] = PathConstraint_Create(data->pathConstraints[i], self);

    self->r = self->g = self->b = self->a = 1;
    // Comes last because it walks the bones, slots and constraints made above.
    Skeleton_UpdateCache(self);
    return self;
}

void Skeleton_Dispose(Skeleton* self) {
    if (!self) return;
    Free(self->updateCache);
    for (int i = 0; i < self->bonesCount; ++i) {
        Free(self->bones[i]->children);
        Free(self->bones[i]);
    }
    Free(self->bones);
    for (int i = 0; i < self->slotsCount; ++i) {
        Free(self->slots[i]->attachmentVertices);
        Free(self->slots[i]);
    }
    Free(self->slots);
    for (int i = 0; i < self->ikConstraintsCount; ++i) IkConstraint_Dispose(self->ikConstraints[i]);
    Free(self->ikConstraints);
    Free(self->ikConstraintsSorted);
    for (int i = 0; i < self->transformConstraintsCount; ++i) TransformConstraint_Dispose(self->transformConstraints[i]);
    Free(self->transformConstraints);
    for (int i = 0; i < self->pathConstraintsCount; ++i) PathConstraint_Dispose(self->pathConstraints[i]);
    Free(self->pathConstraints);
    Free(self->drawOrder);
    Free(self);
}

// Builds the order in which Skeleton_UpdateWorldTransform works. Each constraint goes in after the
// bones it depends on, and bones below the ones it changes are marked unsorted, so they are
// entered again after it.
void Skeleton_UpdateCache(Skeleton* self) {
    // Room for one entry per object to begin with. Bones entered twice can exceed that, and
    // AddToCache then grows the list.
    int capacity = self->bonesCount + self->ikConstraintsCount + self->transformConstraintsCount +
                   self->pathConstraintsCount;
    if (capacity < 1) capacity = 1;
    Free(self->updateCache);
    self->updateCache = static_cast<UpdateEntry*>(AllocateZeroed(capacity, sizeof(UpdateEntry), __FILE__, __LINE__));
    self->updateCacheCapacity = capacity;
    self->updateCacheCount = 0;
    for (int i = 0; i < self->bonesCount; ++i) self->bones[i]->sorted = 0;

    // IK constraints ordered by the depth of their first bone; equal depths end in reverse of data order.
    IkConstraint** sorted = self->ikConstraintsSorted;
    for (int i = 0; i < self->ikConstraintsCount; ++i) {
        IkConstraint* ik = self->ikConstraints[i];
        int level = 0;
        // The level is the number of ancestors of the first bone, so 0 for a root bone.
        for (Bone* b = ik->bonesCount ? ik->bones[0]->parent : nullptr; b; b = b->parent) ++level;
        ik->level = level;
        sorted[i] = ik;
    }
    for (int i = 1; i < self->ikConstraintsCount; ++i) {
        IkConstraint* ik = sorted[i];
        int j = i - 1;
        // The test with >= also moves equal levels, which puts the later one first: A at level 2,
        // B at 1 and C at 1 end as C, B, A.
        for (; j >= 0 && sorted[j]->level >= ik->level; --j) sorted[j + 1] = sorted[j];
        sorted[j + 1] = ik;
    }
    for (int i = 0; i < self->ikConstraintsCount; ++i) {
        IkConstraint* ik = sorted[i];
        if (ik->bonesCount < 1) continue;
        SortBone(self, ik->target);
        Bone* parent = ik->bones[0];
        SortBone(self, parent);
        AddToCache(self, UPDATE_IK, ik);
        // The constraint changes its first bone, so whatever was computed below it is out of date
        // and must be entered again.
        SortReset(parent->children, parent->childrenCount);
        // Marked after the reset, so the closing pass does not enter this bone again behind the
        // constraint and recompute it from its local values.
        ik->bones[ik->bonesCount - 1]->sorted = 1;
    }

    for (int i = 0; i < self->pathConstraintsCount; ++i) {
        PathConstraint* pc = self->pathConstraints[i];
        Slot* slot = pc->target;
        int slotIndex = slot->data->index;
        Bone* slotBone = slot->bone;
        // Paths from the active, the default and the remaining skins are all taken in, so a change
        // of skin needs no new cache for them. A bone met twice costs nothing, as SortBone skips
        // sorted ones.
        SortPathSkin(self, self->skin, slotIndex, slotBone);
        if (self->data->defaultSkin && self->data->defaultSkin != self->skin)
            SortPathSkin(self, self->data->defaultSkin, slotIndex, slotBone);
        for (int s = 0; s < self->data->skinsCount; ++s) SortPathSkin(self, self->data->skins[s], slotIndex, slotBone);
        SortPathAttachment(self, slot->attachment, slotBone);
        for (int b = 0; b < pc->bonesCount; ++b) SortBone(self, pc->bones[b]);
        AddToCache(self, UPDATE_PATH, pc);
        for (int b = 0; b < pc->bonesCount; ++b) SortReset(pc->bones[b]->children, pc->bones[b]->childrenCount);
        // A loop of its own, since one constrained bone may lie below another, whose reset would
        // clear a mark made earlier.
        for (int b = 0; b < pc->bonesCount; ++b) pc->bones[b]->sorted = 1;
    }

    // Transform constraints follow the IK and path constraints, with the same steps: target and
    // bones first, then the constraint, then the reset below.
    for (int i = 0; i < self->transformConstraintsCount; ++i) {
        TransformConstraint* tc = self->transformConstraints[i];
        SortBone(self, tc->target);
        for (int b = 0; b < tc->bonesCount; ++b) SortBone(self, tc->bones[b]);
        AddToCache(self, UPDATE_TRANSFORM, tc);
        for (int b = 0; b < tc->bonesCount; ++b) SortReset(tc->bones[b]->children, tc->bones[b]->childrenCount);
        for (int b = 0; b < tc->bonesCount; ++b) tc->bones[b]->sorted = 1;
    }

    // Picks up the bones that no constraint needed, and those reset after one.
    for (int i = 0; i < self->bonesCount; ++i) SortBone(self, self->bones[i]);
}

// Local values and constraint settings must be in place before this call. It replays the cache in
// order and may compute a bone twice, before and after a constraint.
void Skeleton_UpdateWorldTransform(Skeleton* self) {
    for (int i = 0; i < self->updateCacheCount; ++i) {
        UpdateEntry& e = self->updateCache[i];
        // The entry holds an untyped pointer, so the kind stored beside it decides the cast.
        switch (e.kind) {
        case UPDATE_BONE: Bone_UpdateWorldTransform(static_cast<Bone*>(e.object)); break;
        case UPDATE_IK: IkConstraint_Apply(static_cast<IkConstraint*>(e.object)); break;
        case UPDATE_PATH: PathConstraint_Apply(static_cast<PathConstraint*>(e.object)); break;
        case UPDATE_TRANSFORM: TransformConstraint_Apply(static_cast<TransformConstraint*>(e.object)); break;
        }
    }
}

void Skeleton_SetSlotsToSetupPose(Skeleton* self) {
    for (int i = 0; i < self->slotsCount; ++i) {
        // Puts the draw order back to the data's order, undoing any reordering by animation.
        self->drawOrder[i] = self->slots[i];
        Slot_SetToSetupPose(self->slots[i]);
    }
}

Bone* Skeleton_FindBone(const Skeleton* self, const char* name) {
    if (!self || !name) return nullptr;
    // A linear search that returns the first of several bones with the same name.
    for (int i = 0; i < self->bonesCount; ++i)
        if (std::strcmp(self->bones[i]->data->name, name) == 0) return self->bones[i];
    return nullptr;
}

Slot* Skeleton_FindSlot(const Skeleton* self, const char* name) {
    int i = Skeleton_FindSlotIndex(self, name);
    return i >= 0 ? self->slots[i] : nullptr;
}

int Skeleton_FindSlotIndex(const Skeleton* self, const char* name) {
    if (!self || !name) return -1;
    for (int i = 0; i < self->slotsCount; ++i)
        if (std::strcmp(self->slots[i]->data->name, name) == 0) return i;
    return -1;
}

void Skeleton_SetSkin(Skeleton* self, Skin* skin) {
    if (skin) {
        if (self->skin) {
            // When one skin replaces another, the old skin is handed over as well, so this must
            // come before self->skin is overwritten.
            Skin_AttachAll(skin, self, self->skin);
        } else {
            // With no previous skin, slots take their setup attachment from the new skin where it
            // has one. Other slots keep what they show, and so do all slots when the skin is set
            // to null.
            for (int i = 0; i < self->slotsCount; ++i) {
                Slot* slot = self->slots[i];
                if (!slot->data->attachmentName) continue;
                if (Attachment* a = Skin_GetAttachment(skin, i, slot->data->attachmentName)) Slot_SetAttachment(slot, a);
            }
        }
    }
    self->skin = skin;
}

int Skeleton_SetSkinByName(Skeleton* self, const char* name) {
    // A null name removes the skin and counts as success. An unknown name returns 0 and leaves the
    // current skin in place.
    if (!name) {
        Skeleton_SetSkin(self, nullptr);
        return 1;
    }
    Skin* skin = SkeletonData_FindSkin(self->data, name);
    if (!skin) return 0;
    Skeleton_SetSkin(self, skin);
    return 1;
}

Attachment* Skeleton_GetAttachmentForSlotIndex(const Skeleton* self, int slotIndex, const char* name) {
    if (slotIndex < 0) return nullptr;
    // The active skin comes first; the default skin fills in what it lacks.
    if (self->skin)
        if (Attachment* a = Skin_GetAttachment(self->skin, slotIndex, name)) return a;
    if (self->data->defaultSkin) return Skin_GetAttachment(self->data->defaultSkin, slotIndex, name);
    return nullptr;
}

} // namespace Skeleton
