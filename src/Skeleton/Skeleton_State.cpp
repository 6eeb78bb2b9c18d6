// Animation state: animations played on numbered tracks, crossfaded over mix durations, with a listener told of
// starts, ends, completions and keyed events.
#include "Skeleton/Skeleton_Runtime.h"
#include "Base/Base_Common.h"
#include <cmath>
#include <cstring>

namespace Skeleton {

namespace {

// The memory comes back zeroed, so callers set only the fields that must differ from 0 or null.
template <typename T> T* NewRecord() { return static_cast<T*>(AllocateZeroed(1, sizeof(T), __FILE__, __LINE__)); }

// Frees an entry together with the chain it is fading from. The link is read before the free
// because it lives inside the freed record; null is accepted.
void DisposeEntry(TrackEntry* entry) {
    while (entry) {
        TrackEntry* previous = entry->previous;
        Free(entry);
        entry = previous;
    }
}

void Notify(AnimationState* self, int index, int type, Event* event, int loopCount) {
    if (self->listener) self->listener(self, index, type, event, loopCount);
}

// Installs the entry on a track that ExpandToIndex has already made room for. A new entry keeps at
// most one outgoing entry, so a change made in the middle of a crossfade has to drop one of the
// two old ones.
void SetCurrent(AnimationState* self, int index, TrackEntry* entry) {
    TrackEntry* current = self->tracks[index];
    if (current) {
        TrackEntry* previous = current->previous;
        // Detaching the older entry first lets the two be freed separately; otherwise disposing of
        // current would free previous too.
        current->previous = nullptr;
        Notify(self, index, EVENT_END, nullptr, 0);
        entry->mixDuration = AnimationStateData_GetMix(self->data, current->animation, entry->animation);
        if (entry->mixDuration > 0) {
            entry->mixTime = 0;
            // Whichever old animation dominates the pose is kept as the one to fade from. At
            // mixTime 0.1 of 0.4 the ratio is 0.25, so the older one stays and current goes; at
            // 0.3 of 0.4 it is 0.75 and current stays. An entry gets a previous only when its
            // mixDuration is above 0, so the division is sound.
            if (previous && current->mixTime / current->mixDuration < 0.5f) {
                entry->previous = previous;
                DisposeEntry(current);
            } else {
                entry->previous = current;
                DisposeEntry(previous);
            }
        } else {
            DisposeEntry(current);
            DisposeEntry(previous);
        }
    }
    self->tracks[index] = entry;
    Notify(self, index, EVENT_START, nullptr, 0);
}

TrackEntry* ExpandToIndex(AnimationState* self, int index) {
    if (index < self->tracksCount) return self->tracks[index];
    // Grows to exactly index + 1 slots. Going from 2 tracks to index 5 gives 6 slots, with 2 to 5
    // null, which the other functions treat as empty tracks.
    auto** tracks = static_cast<TrackEntry**>(AllocateZeroed(index + 1, sizeof(TrackEntry*), __FILE__, __LINE__));
    if (self->tracksCount) std::memcpy(tracks, self->tracks, self->tracksCount * sizeof(TrackEntry*));
    Free(self->tracks);
    self->tracks = tracks;
    self->tracksCount = index + 1;
    return nullptr;
}

} // namespace

// ---- state data ----------------------------------------------------------------------------------------------

AnimationStateData* AnimationStateData_Create(SkeletonData* skeletonData) {
    auto* self = NewRecord<AnimationStateData>();
    self->skeletonData = skeletonData;
    return self;
}

void AnimationStateData_Dispose(AnimationStateData* self) {
    if (!self) return;
    for (MixFrom* from = self->mixes; from;) {
        MixFrom* next = from->next;
        for (MixEntry* e = from->list; e;) {
            MixEntry* n = e->next;
            Free(e);
            e = n;
        }
        Free(from);
        from = next;
    }
    Free(self);
}

// Keeps one MixFrom per outgoing animation and, under it, one MixEntry per incoming one. Setting a
// pair again overwrites its duration. Pairs are directional: A to B says nothing about B to A.
void AnimationStateData_SetMix(AnimationStateData* self, Animation* from, Animation* to, float duration) {
    MixFrom* f = self->mixes;
    while (f && f->from != from) f = f->next;
    if (!f) {
        f = NewRecord<MixFrom>();
        f->from = from;
        f->next = self->mixes;
        self->mixes = f;
    }
    for (MixEntry* e = f->list; e; e = e->next) {
        if (e->to == to) {
            e->duration = duration;
            return;
        }
    }
    auto* e = NewRecord<MixEntry>();
    e->to = to;
    e->duration = duration;
    e->next = f->list;
    f->list = e;
}

void AnimationStateData_SetMixByName(AnimationStateData* self, const char* fromName, const char* toName,
                                     float duration) {
    Animation* from = SkeletonData_FindAnimation(self->skeletonData, fromName);
    Animation* to = SkeletonData_FindAnimation(self->skeletonData, toName);
    // An unknown name on either side leaves the mixes unchanged, without any report.
    if (from && to) AnimationStateData_SetMix(self, from, to, duration);
}

// An explicit duration of 0 wins over defaultMix and makes SetCurrent cut without a fade.
float AnimationStateData_GetMix(const AnimationStateData* self, const Animation* from, const Animation* to) {
    for (const MixFrom* f = self->mixes; f; f = f->next) {
        if (f->from != from) continue;
        for (const MixEntry* e = f->list; e; e = e->next)
            if (e->to == to) return e->duration;
    }
    return self->defaultMix;
}

// ---- state -------------------------------------------------------------------------------------------------------

AnimationState* AnimationState_Create(AnimationStateData* data) {
    if (!data) return nullptr;
    auto* self = NewRecord<AnimationState>();
    self->data = data;
    self->fired.capacity = 64;
    self->fired.events = static_cast<Event**>(AllocateZeroed(64, sizeof(Event*), __FILE__, __LINE__));
    return self;
}

// Frees entries without sending EVENT_END. The AnimationStateData is left alone, so its owner must
// dispose of it separately.
void AnimationState_Dispose(AnimationState* self) {
    if (!self) return;
    for (int i = 0; i < self->tracksCount; ++i) DisposeEntry(self->tracks[i]);
    Free(self->tracks);
    EventList_Free(&self->fired);
    Free(self);
}

// Null means either an index out of range or an empty track. The pointer stays good only until the
// entry is replaced or cleared.
TrackEntry* AnimationState_GetCurrent(const AnimationState* self, int trackIndex) {
    if (trackIndex < 0 || trackIndex >= self->tracksCount) return nullptr;
    return self->tracks[trackIndex];
}

void AnimationState_Update(AnimationState* self, float delta) {
    for (int i = 0; i < self->tracksCount; ++i) {
        TrackEntry* entry = self->tracks[i];
        if (!entry) continue;
        entry->time += delta;
        if (entry->previous) {
            // The outgoing animation keeps playing while it fades.
            entry->previous->time += delta;
            entry->mixTime += delta;
        }
        // Tests lastTime, which Apply writes, so a track is not cleared before its final pose was
        // applied. With endTime 1.0, a step from 0.9 to 1.1 leaves lastTime at 0.9; Apply then
        // shows 1.0 and stores 1.1, and the next Update clears the track.
        if (!entry->loop && entry->lastTime >= entry->endTime) AnimationState_ClearTrack(self, i);
    }
}

void AnimationState_Apply(AnimationState* self, Skeleton* skeleton) {
    for (int i = 0; i < self->tracksCount; ++i) {
        TrackEntry* entry = self->tracks[i];
        if (!entry) continue;
        // The fired list is shared by the tracks, so it is emptied before each one.
        self->fired.count = 0;
        float time = entry->time, lastTime = entry->lastTime, endTime = entry->endTime;
        int loop = entry->loop;
        if (!loop && time > endTime) time = endTime;
        TrackEntry* previous = entry->previous;
        if (!previous) {
            Animation_Apply(entry->animation, skeleton, lastTime, time, loop, &self->fired);
        } else {
            float alpha = entry->mixDuration > 0 ? entry->mixTime / entry->mixDuration : 1;
            float previousTime = previous->time;
            if (!previous->loop && previousTime > previous->endTime) previousTime = previous->endTime;
            // The outgoing pose goes down first as the base for Animation_Mix. With no event list
            // passed, a fading animation reports no events.
            Animation_Apply(previous->animation, skeleton, previousTime, previousTime, previous->loop, nullptr);
            if (alpha >= 1) {
                alpha = 1;
                DisposeEntry(previous);
                entry->previous = nullptr;
            }
            Animation_Mix(entry->animation, skeleton, lastTime, time, loop, &self->fired, alpha);
        }
        bool replaced = false;
        for (int e = 0; e < self->fired.count; ++e) {
            Notify(self, i, EVENT_EVENT, self->fired.events[e], 0);
            // The listener may have changed this track and freed entry, so only the pointer is
            // compared and the rest of the pass is skipped.
            if (self->tracks[i] != entry) {
                replaced = true;
                break;
            }
        }
        if (replaced) continue;
        bool complete;
        // A loop completes when its wrapped time falls back: with endTime 2, going from 1.9 to 2.1
        // compares 1.9 with 0.1. The initial lastTime of -1 stays negative, so the first pass does
        // not count as a wrap.
        if (loop) complete = std::fmod(lastTime, endTime) > std::fmod(time, endTime);
        else complete = lastTime < endTime && time >= endTime;
        if (complete) {
            // A zero-length animation counts as one loop instead of dividing by zero.
            double loops = endTime > 0 ? time / endTime : 1;
            int count = Int32Saturated(loops);
            Notify(self, i, EVENT_COMPLETE, nullptr, count);
            if (self->tracks[i] != entry) continue;
        }
        entry->lastTime = entry->time;
    }
}

TrackEntry* AnimationState_SetAnimation(AnimationState* self, int trackIndex, Animation* animation, int loop) {
    if (trackIndex < 0 || trackIndex >= kMaxTracks || !animation) return nullptr;
    ExpandToIndex(self, trackIndex);
    auto* entry = NewRecord<TrackEntry>();
    entry->state = self;
    entry->animation = animation;
    entry->loop = loop;
    entry->endTime = animation->duration;
    // Starting below zero puts time 0 inside the first interval, and lets a zero-length animation
    // that does not loop complete on its first Apply.
    entry->lastTime = -1;
    SetCurrent(self, trackIndex, entry);
    return entry;
}

void AnimationState_ClearTrack(AnimationState* self, int trackIndex) {
    if (trackIndex < 0 || trackIndex >= self->tracksCount) return;
    TrackEntry* current = self->tracks[trackIndex];
    if (!current) return;
    // Sent while the entry is still in its slot, so the listener can read it through
    // AnimationState_GetCurrent.
    Notify(self, trackIndex, EVENT_END, nullptr, 0);
    if (self->tracks[trackIndex] != current) return;  // the listener already replaced or cleared it
    self->tracks[trackIndex] = nullptr;
    DisposeEntry(current);
}

} // namespace Skeleton
