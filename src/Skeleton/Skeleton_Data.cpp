// Skeleton data: the shared setup pose (bones, slots, skins, events, animations, constraints) and its lookups.
#include "Skeleton/Skeleton_Runtime.h"
#include <cstring>

namespace Skeleton {

namespace {
// The memory is zero-filled and no constructor runs, so T must be a plain struct. Fields a creator
// leaves alone start as 0 or null, and the record is released with Free, not delete.
template <typename T> T* NewRecord() { return static_cast<T*>(AllocateZeroed(1, sizeof(T), __FILE__, __LINE__)); }

// Null on either side is no match, not even null against null, so an unnamed record cannot be
// found by passing a null name.
bool Same(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }

// Linear scan in array order: among duplicate names the lowest position wins. Null entries are
// stepped over.
template <typename T> T* FindByName(T* const* items, int count, const char* name) {
    for (int i = 0; i < count; ++i)
        if (items[i] && Same(items[i]->name, name)) return items[i];
    return nullptr;
}
} // namespace

SkeletonData* SkeletonData_Create() { return NewRecord<SkeletonData>(); }

// Releases the records with the strings and arrays they own. Links between records, such as a
// bone's parent or a slot's boneData, are borrowed and not followed here, which is why the bones
// can go first. Null entries are skipped because fields are read before the record itself is
// freed.
void SkeletonData_Dispose(SkeletonData* self) {
    if (!self) return;
    for (int i = 0; i < self->bonesCount; ++i) {
        if (!self->bones[i]) continue;
        Free(self->bones[i]->name);
        Free(self->bones[i]);
    }
    Free(self->bones);
    for (int i = 0; i < self->slotsCount; ++i) {
        if (!self->slots[i]) continue;
        Free(self->slots[i]->name);
        Free(self->slots[i]->attachmentName);
        Free(self->slots[i]);
    }
    Free(self->slots);
    // Skin_Dispose accepts null itself, so the entry needs no check. It also disposes the
    // attachments held by the skin.
    for (int i = 0; i < self->skinsCount; ++i) Skin_Dispose(self->skins[i]);
    Free(self->skins);
    for (int i = 0; i < self->eventsCount; ++i) {
        if (!self->events[i]) continue;
        Free(self->events[i]->name);
        Free(self->events[i]->stringValue);
        Free(self->events[i]);
    }
    Free(self->events);
    for (int i = 0; i < self->animationsCount; ++i) Animation_Dispose(self->animations[i]);
    Free(self->animations);
    for (int i = 0; i < self->ikConstraintsCount; ++i) {
        if (!self->ikConstraints[i]) continue;
        Free(self->ikConstraints[i]->name);
        Free(self->ikConstraints[i]->bones);
        Free(self->ikConstraints[i]);
    }
    Free(self->ikConstraints);
    for (int i = 0; i < self->transformConstraintsCount; ++i) {
        if (!self->transformConstraints[i]) continue;
        Free(self->transformConstraints[i]->name);
        Free(self->transformConstraints[i]->bones);
        Free(self->transformConstraints[i]);
    }
    Free(self->transformConstraints);
    for (int i = 0; i < self->pathConstraintsCount; ++i) {
        if (!self->pathConstraints[i]) continue;
        Free(self->pathConstraints[i]->name);
        // Frees just the pointer array. The bones it points to belong to self->bones and are
        // already gone, so they must not be read here.
        Free(self->pathConstraints[i]->bones);
        Free(self->pathConstraints[i]);
    }
    Free(self->pathConstraints);
    Free(self->hash);
    Free(self->version);
    Free(self);
}

BoneData* SkeletonData_FindBone(const SkeletonData* self, const char* name) {
    return self ? FindByName(self->bones, self->bonesCount, name) : nullptr;
}
// Returns the index stored in the record, not the position where it was found; the two agree only
// if BoneData_Create was given the array position. A missing name or a null self gives -1.
int SkeletonData_FindBoneIndex(const SkeletonData* self, const char* name) {
    BoneData* b = SkeletonData_FindBone(self, name);
    return b ? b->index : -1;
}
SlotData* SkeletonData_FindSlot(const SkeletonData* self, const char* name) {
    return self ? FindByName(self->slots, self->slotsCount, name) : nullptr;
}
int SkeletonData_FindSlotIndex(const SkeletonData* self, const char* name) {
    SlotData* s = SkeletonData_FindSlot(self, name);
    return s ? s->index : -1;
}
Skin* SkeletonData_FindSkin(const SkeletonData* self, const char* name) {
    return self ? FindByName(self->skins, self->skinsCount, name) : nullptr;
}
EventData* SkeletonData_FindEvent(const SkeletonData* self, const char* name) {
    return self ? FindByName(self->events, self->eventsCount, name) : nullptr;
}
Animation* SkeletonData_FindAnimation(const SkeletonData* self, const char* name) {
    return self ? FindByName(self->animations, self->animationsCount, name) : nullptr;
}
IkConstraintData* SkeletonData_FindIkConstraint(const SkeletonData* self, const char* name) {
    return self ? FindByName(self->ikConstraints, self->ikConstraintsCount, name) : nullptr;
}
TransformConstraintData* SkeletonData_FindTransformConstraint(const SkeletonData* self, const char* name) {
    return self ? FindByName(self->transformConstraints, self->transformConstraintsCount, name) : nullptr;
}
PathConstraintData* SkeletonData_FindPathConstraint(const SkeletonData* self, const char* name) {
    return self ? FindByName(self->pathConstraints, self->pathConstraintsCount, name) : nullptr;
}

BoneData* BoneData_Create(int index, const char* name, BoneData* parent) {
    auto* b = NewRecord<BoneData>();
    b->index = index;
    b->name = CopyText(name);
    b->parent = parent;
    // A zeroed record would have zero scale and inherit nothing, so these four need explicit
    // values; the other fields keep their zeros.
    b->scaleX = b->scaleY = 1;
    b->inheritRotation = b->inheritScale = 1;
    return b;
}

SlotData* SlotData_Create(int index, const char* name, BoneData* boneData) {
    auto* s = NewRecord<SlotData>();
    s->index = index;
    s->name = CopyText(name);
    s->boneData = boneData;
    s->r = s->g = s->b = s->a = 1;
    return s;
}

// The old name is released before the new one is read, so name must not point into the slot's
// current attachmentName.
void SlotData_SetAttachmentName(SlotData* self, const char* name) {
    Free(self->attachmentName);
    self->attachmentName = CopyText(name);
}

EventData* EventData_Create(const char* name) {
    auto* e = NewRecord<EventData>();
    e->name = CopyText(name);
    return e;
}

IkConstraintData* IkConstraintData_Create(const char* name) {
    auto* c = NewRecord<IkConstraintData>();
    c->name = CopyText(name);
    c->bendDirection = 1;
    c->mix = 1;
    return c;
}

TransformConstraintData* TransformConstraintData_Create(const char* name) {
    auto* c = NewRecord<TransformConstraintData>();
    c->name = CopyText(name);
    return c;
}

// Both mixes stay 0 here and PathConstraint_Create takes them over, so until they are set
// PathConstraint_Apply returns without moving a bone.
PathConstraintData* PathConstraintData_Create(const char* name) {
    auto* c = NewRecord<PathConstraintData>();
    c->name = CopyText(name);
    return c;
}

// ---- skins ---------------------------------------------------------------------------------------------------

Skin* Skin_Create(const char* name) {
    auto* s = NewRecord<Skin>();
    s->name = CopyText(name);
    return s;
}

// The skin owns its attachments: one attachment must not sit in two entries or two skins, or it
// would be disposed twice.
void Skin_Dispose(Skin* self) {
    if (!self) return;
    for (SkinEntry* e = self->entries; e;) {
        // Read before Free(e), since the link lives inside the entry being released.
        SkinEntry* next = e->next;
        Attachment_Dispose(e->attachment);
        Free(e->name);
        Free(e);
        e = next;
    }
    Free(self->name);
    Free(self);
}

// Takes over the attachment. Entries go in at the head without a duplicate check, so a later entry
// hides an earlier one with the same slot and name: after adding "hand" twice for slot 3,
// Skin_GetAttachment returns the second, while the first stays until disposal.
void Skin_AddAttachment(Skin* self, int slotIndex, const char* name, Attachment* attachment) {
    auto* e = NewRecord<SkinEntry>();
    e->slotIndex = slotIndex;
    e->name = CopyText(name);
    e->attachment = attachment;
    e->next = self->entries;
    self->entries = e;
}

Attachment* Skin_GetAttachment(const Skin* self, int slotIndex, const char* name) {
    if (!self) return nullptr;
    for (const SkinEntry* e = self->entries; e; e = e->next)
        if (e->slotIndex == slotIndex && Same(e->name, name)) return e->attachment;
    return nullptr;
}

// Moves a skeleton from oldSkin to this skin by looking up the same slot and name here. Where this
// skin has no counterpart the slot keeps the old attachment, and with a null oldSkin nothing
// changes.
void Skin_AttachAll(const Skin* self, Skeleton* skeleton, const Skin* oldSkin) {
    if (!oldSkin) return;
    for (const SkinEntry* e = oldSkin->entries; e; e = e->next) {
        if (e->slotIndex < 0 || e->slotIndex >= skeleton->slotsCount) continue;
        Slot* slot = skeleton->slots[e->slotIndex];
        // A slot showing something other than this old entry is left alone, so attachments set
        // from elsewhere survive the change of skin.
        if (slot->attachment != e->attachment) continue;
        if (Attachment* a = Skin_GetAttachment(self, e->slotIndex, e->name)) Slot_SetAttachment(slot, a);
    }
}

} // namespace Skeleton
