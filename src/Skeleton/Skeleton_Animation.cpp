// Animations: timelines keyed in time that write bones, slots, draw order, deforms and constraint mixes, with
// linear, stepped and Bezier curves between their frames.
#include "Skeleton/Skeleton_Runtime.h"
#include <cmath>
#include <cstring>

namespace Skeleton {

namespace {

// Builds, poses and frees keyframe animations for a skeleton. Animation_Mix folds the times of a
// looping animation into its duration and hands them to Timeline_Apply for each timeline in array
// order, and Timeline_Apply moves bones, slots and constraints from their present values towards
// the keyed ones by alpha. Frames lie flat in one float array with the time first, so the searches
// rely on frame times in ascending order. SampleAt finds the two frames around a time and the
// curve-adjusted fraction between them, which the interpolating kinds then share. Event timelines
// go their own way and collect the events passed since the last time.
constexpr int kCurveLinear = 0, kCurveStepped = 1, kCurveBezier = 2, kCurveSize = 19;

// Stride of the frames array, counting the time at index 0. A translate frame is time, x, y, so it
// takes 3. Kinds that fall to the default store the time alone and keep their payload in a
// separate per-frame array, as attachment names and deform vertices do.
int ValuesPerFrame(int kind) {
    switch (kind) {
    case TIMELINE_SCALE: case TIMELINE_TRANSLATE: case TIMELINE_SHEAR: case TIMELINE_IK: case TIMELINE_PATH_MIX: return 3;
    case TIMELINE_ROTATE: case TIMELINE_PATH_POSITION: case TIMELINE_PATH_SPACING: return 2;
    case TIMELINE_COLOR: case TIMELINE_TRANSFORM: return 5;
    default: return 1;
    }
}

// These three kinds switch at a frame instead of blending, so Timeline_Create gives them no curve
// table and the curve setters must not be called on them.
bool HasCurves(int kind) {
    return kind != TIMELINE_ATTACHMENT && kind != TIMELINE_EVENT && kind != TIMELINE_DRAW_ORDER;
}

// Index (in frames) of the first frame from the second on whose time is above the given time.
int NextFrame(const Timeline* t, float time) {
    // A binary search over the second to the last frame. With times 0, 1, 2, 3 and time 1.5, high
    // starts at 2, the probe of frame 2 lowers it to 1, the probe of frame 1 raises low to 1, and
    // the result is 2. The result never passes the last frame when there are two or more, so
    // callers must rule out a time at or past the end first.
    int step = t->valuesPerFrame, low = 0, high = t->framesCount - 2;
    if (high <= 0) return 1;
    int current = high >> 1;
    for (;;) {
        if (t->frames[(current + 1) * step] <= time) low = current + 1;
        else high = current;
        if (low == high) return low + 1;
        current = (low + high) >> 1;
    }
}

// The last frame at or before the time (time is at or after the first frame).
int FrameAtOrBefore(const Timeline* t, float time) {
    int step = t->valuesPerFrame;
    // NextFrame cannot report a frame after the last one, so the end is settled here. This also
    // covers a timeline with one frame.
    if (time >= t->frames[(t->framesCount - 1) * step]) return t->framesCount - 1;
    return NextFrame(t, time) - 1;
}

// Interpolates value v of a curve timeline at the time: the last frame's value after the end.
struct Sample {
    // Both are frame numbers, not offsets into the frames array; they have to be multiplied by the
    // stride.
    int previous;
    int next;
    // Fraction between the two frames after the curve is applied. It stays 0 when last is set,
    // where it is not used.
    float percent;
    bool last;
};

Sample SampleAt(const Timeline* t, float time) {
    Sample s{};
    int step = t->valuesPerFrame;
    // A lone frame, a time at or past the last frame, or no time at all (NaN): the last frame's values.
    if (t->framesCount < 2 || !(time < t->frames[(t->framesCount - 1) * step])) {
        s.previous = s.next = t->framesCount - 1;
        s.last = true;
        return s;
    }
    s.next = NextFrame(t, time);
    s.previous = s.next - 1;
    float previousTime = t->frames[s.previous * step], nextTime = t->frames[s.next * step];
    // The divisor is above zero because NextFrame gives a frame strictly later than the time,
    // while the previous one is at or before it. That holds only if the time is not before the
    // first frame, which Timeline_Apply checks. The curve belongs to the frame that starts the
    // interval.
    s.percent = Timeline_GetCurvePercent(t, s.previous, (time - previousTime) / (nextTime - previousTime));
    return s;
}

// The index v counts within a frame, where 0 is the time, so the keyed values start at 1.
float Value(const Timeline* t, const Sample& s, int v) {
    int step = t->valuesPerFrame;
    float previous = t->frames[s.previous * step + v];
    if (s.last) return previous;
    return previous + (t->frames[s.next * step + v] - previous) * s.percent;
}

// The angle brought into [-180, 180] in closed form, however many turns it holds; a non-finite one is no turn.
float WrapAngle(float amount) {
    if (amount >= -180 && amount <= 180) return amount;
    if (!std::isfinite(amount)) return 0;
    // The remainder keeps the sign of the amount and lies within one turn, so one correction is
    // enough: 270 becomes -90, -270 becomes 90, and 540 becomes 180.
    float r = std::fmod(amount, 360.0f);
    if (r > 180) r -= 360;
    else if (r < -180) r += 360;
    return r;
}

// Fires the events later than lastTime and up to and including time, so consecutive calls neither
// repeat nor skip one. With events at 0.2 and 0.9, a looped step from 0.8 to 0.3 fires the one at
// 0.9 and then the one at 0.2.
void ApplyEvents(const Timeline* t, float lastTime, float time, EventList* fired) {
    if (!fired) return;
    int count = t->framesCount;
    if (lastTime > time) {
        // Looped: the events after the last time up to the end first (without recursion: a last time at or past
        // the end's stand-in would otherwise come back here for ever), then those from the start.
        const float end = 2147483648.0f;
        if (lastTime < t->frames[count - 1]) {
            int frame = lastTime < t->frames[0] ? 0 : NextFrame(t, lastTime);
            for (; frame < count && end >= t->frames[frame]; ++frame) EventList_Add(fired, t->events[frame]);
        }
        // A time before the start lets an event keyed at 0 fire again on the new round.
        lastTime = -1;
    } else if (lastTime >= t->frames[count - 1]) {
        return;
    }
    if (time < t->frames[0]) return;
    int frame;
    if (lastTime < t->frames[0]) {
        frame = 0;
    } else {
        // The search is for a frame strictly above lastTime, so an event exactly at lastTime,
        // already fired by the step before, is left out, and several events sharing one later time
        // all fire.
        frame = NextFrame(t, lastTime);
    }
    for (; frame < count && time >= t->frames[frame]; ++frame) EventList_Add(fired, t->events[frame]);
}

void ApplyDeform(const Timeline* t, Skeleton* skeleton, float time, float alpha) {
    Slot* slot = skeleton->slots[t->index];
    Attachment* attachment = slot->attachment;
    // The deform applies when the slot shows the very attachment it was keyed for, or a mesh that
    // inherits the deform from that attachment as its parent. In other cases its vertices would
    // not fit what the slot shows.
    if (attachment != t->attachment) {
        if (!attachment || attachment->type != ATTACHMENT_MESH) return;
        auto* mesh = reinterpret_cast<MeshAttachment*>(attachment);
        if (!mesh->inheritDeform || !mesh->parentMesh || &mesh->parentMesh->super.super != t->attachment) return;
    }
    int n = t->frameVerticesCount;
    // The old contents need not be carried over: the buffer is replaced only when the count
    // differs from n, and that same difference forces alpha to 1 below, so every entry is
    // overwritten.
    if (slot->attachmentVerticesCount < n && slot->attachmentVerticesCapacity < n) {
        Free(slot->attachmentVertices);
        slot->attachmentVertices = static_cast<float*>(AllocateZeroed(n > 0 ? n : 1, sizeof(float), __FILE__, __LINE__));
        slot->attachmentVerticesCapacity = n;
    }
    // Vertices left by a deform of another length are no basis for blending, so the keyed values
    // are taken in full. This test must come before the count is updated.
    if (slot->attachmentVerticesCount != n) alpha = 1;
    slot->attachmentVerticesCount = n;
    float* vertices = slot->attachmentVertices;
    Sample s = SampleAt(t, time);
    const float* previous = t->frameVertices[s.previous];
    const float* next = t->frameVertices[s.next];
    for (int i = 0; i < n; ++i) {
        float value = s.last ? previous[i] : previous[i] + (next[i] - previous[i]) * s.percent;
        if (alpha < 1) vertices[i] += (value - vertices[i]) * alpha;
        else vertices[i] = value;
    }
}

} // namespace

// ---- events ------------------------------------------------------------------------------------------------------

Event* Event_Create(EventData* data, float time) {
    // The zeroed memory leaves the other fields, stringValue among them, at zero for the caller to
    // fill. The data pointer is borrowed and Event_Dispose does not free it.
    auto* e = static_cast<Event*>(AllocateZeroed(1, sizeof(Event), __FILE__, __LINE__));
    e->data = data;
    e->time = time;
    return e;
}

void Event_Dispose(Event* self) {
    if (!self) return;
    Free(self->stringValue);
    Free(self);
}

// Stores the pointer only. The event stays with its timeline, so the list must not be read after
// that timeline is disposed.
void EventList_Add(EventList* list, Event* event) {
    if (list->count == list->capacity) {
        // Starts at 64 and doubles, so the 65th event moves the array to 128 entries.
        int capacity = list->capacity > 0 ? list->capacity * 2 : 64;
        auto** grown = static_cast<Event**>(AllocateZeroed(capacity, sizeof(Event*), __FILE__, __LINE__));
        if (list->count) std::memcpy(grown, list->events, list->count * sizeof(Event*));
        Free(list->events);
        list->events = grown;
        list->capacity = capacity;
    }
    list->events[list->count++] = event;
}

// Frees the array but not the events in it, and leaves an empty list that can be filled again.
void EventList_Free(EventList* list) {
    Free(list->events);
    *list = EventList{};
}

// ---- timelines ---------------------------------------------------------------------------------------------------

Timeline* Timeline_Create(int kind, int framesCount) {
    auto* t = static_cast<Timeline*>(AllocateZeroed(1, sizeof(Timeline), __FILE__, __LINE__));
    t->kind = kind;
    t->framesCount = framesCount;
    t->valuesPerFrame = ValuesPerFrame(kind);
    // Arrays hold at least one entry even with no frames, while framesCount keeps the value given.
    // Timeline_Apply returns early in that case.
    int n = framesCount > 0 ? framesCount : 1;
    t->frames = static_cast<float*>(AllocateZeroed((std::size_t)n * t->valuesPerFrame, sizeof(float), __FILE__, __LINE__));
    // The zeroed table makes each frame linear until a setter changes it, since kCurveLinear is 0.
    if (HasCurves(kind))
        t->curves = static_cast<float*>(AllocateZeroed((std::size_t)n * kCurveSize, sizeof(float), __FILE__, __LINE__));
    // The payload array fits the kind, and the others stay null. Its entries start null and belong
    // to the timeline once filled.
    switch (kind) {
    case TIMELINE_ATTACHMENT: t->attachmentNames = static_cast<char**>(AllocateZeroed(n, sizeof(char*), __FILE__, __LINE__)); break;
    case TIMELINE_EVENT: t->events = static_cast<Event**>(AllocateZeroed(n, sizeof(Event*), __FILE__, __LINE__)); break;
    case TIMELINE_DRAW_ORDER: t->drawOrders = static_cast<int**>(AllocateZeroed(n, sizeof(int*), __FILE__, __LINE__)); break;
    case TIMELINE_DEFORM: t->frameVertices = static_cast<float**>(AllocateZeroed(n, sizeof(float*), __FILE__, __LINE__)); break;
    default: break;
    }
    return t;
}

void Timeline_Dispose(Timeline* self) {
    if (!self) return;
    // Each entry is freed on its own, so two frames must not share a name, event, order or vertex
    // array. The array tests are needed because a kind has at most one of these arrays.
    for (int i = 0; i < self->framesCount; ++i) {
        if (self->attachmentNames) Free(self->attachmentNames[i]);
        if (self->events) Event_Dispose(self->events[i]);
        if (self->drawOrders) Free(self->drawOrders[i]);
        if (self->frameVertices) Free(self->frameVertices[i]);
    }
    Free(self->attachmentNames);
    Free(self->events);
    Free(self->drawOrders);
    Free(self->frameVertices);
    Free(self->frames);
    Free(self->curves);
    Free(self);
}

float Timeline_LastTime(const Timeline* self) {
    return self->framesCount > 0 ? self->frames[(self->framesCount - 1) * self->valuesPerFrame] : 0;
}

void Timeline_SetLinear(Timeline* self, int frame) { self->curves[frame * kCurveSize] = kCurveLinear; }
void Timeline_SetStepped(Timeline* self, int frame) { self->curves[frame * kCurveSize] = kCurveStepped; }

// Samples a cubic Bezier from (0, 0) to (1, 1) at t = 0.1 to 0.9 by forward differences, and
// stores the nine points after the type, which makes the 19 floats of kCurveSize. With control
// points (0, 0) and (1, 1), the first x is 0 + 0.03 - 0.002 = 0.028, the exact value at t = 0.1.
void Timeline_SetCurve(Timeline* self, int frame, float cx1, float cy1, float cx2, float cy2) {
    float tmp1x = (-cx1 * 2 + cx2) * 0.03f, tmp1y = (-cy1 * 2 + cy2) * 0.03f;
    float tmp2x = ((cx1 - cx2) * 3 + 1) * 0.006f, tmp2y = ((cy1 - cy2) * 3 + 1) * 0.006f;
    float ddfx = tmp1x * 2 + tmp2x, ddfy = tmp1y * 2 + tmp2y;
    float dddfx = tmp2x, dddfy = tmp2y;
    float dfx = cx1 * 0.3f + tmp1x + tmp2x * 0.16666667f, dfy = cy1 * 0.3f + tmp1y + tmp2y * 0.16666667f;
    float* curve = self->curves + frame * kCurveSize;
    curve[0] = kCurveBezier;
    float x = dfx, y = dfy;
    for (int i = 1; i < kCurveSize; i += 2) {
        curve[i] = x;
        curve[i + 1] = y;
        dfx += ddfx;
        dfy += ddfy;
        ddfx += dddfx;
        ddfy += dddfy;
        x += dfx;
        y += dfy;
    }
}

float Timeline_GetCurvePercent(const Timeline* self, int frame, float percent) {
    percent = percent < 0 ? 0 : (percent > 1 ? 1 : percent);
    if (!self->curves) return percent;
    const float* curve = self->curves + frame * kCurveSize;
    float type = curve[0];
    if (type == kCurveLinear) return percent;
    if (type == kCurveStepped) return 0;
    float x = 0, y = 0;
    for (int i = 1; i < kCurveSize; i += 2) {
        float cx = curve[i];
        if (cx >= percent) {
            // The first segment starts at the origin, which is not stored; index 0 holds the type.
            float prevX = i == 1 ? 0 : curve[i - 2], prevY = i == 1 ? 0 : curve[i - 1];
            // A segment without width would divide by zero.
            if (cx == prevX) return curve[i + 1];
            return prevY + (curve[i + 1] - prevY) * (percent - prevX) / (cx - prevX);
        }
        x = cx;
        y = curve[i + 1];
    }
    // Past the ninth point the segment runs to (1, 1), also not stored. An x already at 1 would
    // make its width zero.
    if (x >= 1) return y;
    return y + (1 - y) * (percent - x) / (1 - x);
}

void Timeline_Apply(const Timeline* t, Skeleton* skeleton, float lastTime, float time, EventList* fired, float alpha) {
    if (t->framesCount <= 0) return;
    // Events come before the first-frame test, because a looped step may land ahead of the first
    // event and still owe those at the end of the round.
    if (t->kind == TIMELINE_EVENT) {
        ApplyEvents(t, lastTime, time, fired);
        return;
    }
    if (time < t->frames[0]) return;
    switch (t->kind) {
    case TIMELINE_ROTATE: {
        Bone* bone = skeleton->bones[t->index];
        const BoneData* d = bone->data;
        float amount;
        Sample s = SampleAt(t, time);
        if (s.last) {
            amount = t->frames[s.previous * 2 + 1] + d->rotation - bone->rotation;
        } else {
            float previous = t->frames[s.previous * 2 + 1];
            // Turns the short way between the keys: from 170 to -170 the difference of -340
            // becomes 20, so halfway gives 180 and not 0.
            amount = WrapAngle(t->frames[s.next * 2 + 1] - previous);
            amount = d->rotation + (previous + amount * s.percent) - bone->rotation;
        }
        // Wrapped again, since the distance from the present rotation to the target may also
        // exceed half a turn.
        bone->rotation += WrapAngle(amount) * alpha;
        break;
    }
    case TIMELINE_TRANSLATE: case TIMELINE_SCALE: case TIMELINE_SHEAR: {
        Bone* bone = skeleton->bones[t->index];
        const BoneData* d = bone->data;
        Sample s = SampleAt(t, time);
        float x = Value(t, s, 1), y = Value(t, s, 2);
        // Translation and shear are keyed as offsets added to the bone's setup values, while scale
        // is a factor: a setup scale of 2 with a key of 1.5 aims at 3.
        if (t->kind == TIMELINE_TRANSLATE) {
            bone->x += (d->x + x - bone->x) * alpha;
            bone->y += (d->y + y - bone->y) * alpha;
        } else if (t->kind == TIMELINE_SCALE) {
            bone->scaleX += (x * d->scaleX - bone->scaleX) * alpha;
            bone->scaleY += (y * d->scaleY - bone->scaleY) * alpha;
        } else {
            bone->shearX += (d->shearX + x - bone->shearX) * alpha;
            bone->shearY += (d->shearY + y - bone->shearY) * alpha;
        }
        break;
    }
    case TIMELINE_COLOR: {
        Slot* slot = skeleton->slots[t->index];
        Sample s = SampleAt(t, time);
        float r = Value(t, s, 1), g = Value(t, s, 2), b = Value(t, s, 3), a = Value(t, s, 4);
        // Colours are keyed as absolute values and do not refer to the setup pose.
        if (alpha < 1) {
            slot->r += (r - slot->r) * alpha;
            slot->g += (g - slot->g) * alpha;
            slot->b += (b - slot->b) * alpha;
            slot->a += (a - slot->a) * alpha;
        } else {
            slot->r = r;
            slot->g = g;
            slot->b = b;
            slot->a = a;
        }
        break;
    }
    case TIMELINE_ATTACHMENT: {
        int frame = FrameAtOrBefore(t, time);
        // A null name empties the slot. The switch is immediate and ignores alpha.
        const char* name = t->attachmentNames[frame];
        Slot_SetAttachment(skeleton->slots[t->index],
                           name ? Skeleton_GetAttachmentForSlotIndex(skeleton, t->index, name) : nullptr);
        break;
    }
    case TIMELINE_DRAW_ORDER: {
        int frame = FrameAtOrBefore(t, time);
        const int* order = t->drawOrders[frame];
        // A null order stands for the setup order. An order made for another number of slots falls
        // back to it too, since its indices would not match this skeleton. Otherwise order[i] is
        // the slot to put at place i.
        if (!order || t->slotsCount != skeleton->slotsCount) {
            std::memcpy(skeleton->drawOrder, skeleton->slots, skeleton->slotsCount * sizeof(Slot*));
        } else {
            for (int i = 0; i < skeleton->slotsCount; ++i) skeleton->drawOrder[i] = skeleton->slots[order[i]];
        }
        break;
    }
    case TIMELINE_DEFORM: ApplyDeform(t, skeleton, time, alpha); break;
    case TIMELINE_IK: {
        // The skeleton may have fewer constraints than the timeline expects; the timeline is then
        // skipped.
        if (t->index >= skeleton->ikConstraintsCount) break;
        IkConstraint* c = skeleton->ikConstraints[t->index];
        Sample s = SampleAt(t, time);
        c->mix += (Value(t, s, 1) - c->mix) * alpha;
        // A direction cannot be blended, so it is taken whole from the earlier frame, whatever
        // alpha is.
        c->bendDirection = static_cast<int>(t->frames[s.previous * 3 + 2]);
        break;
    }
    case TIMELINE_TRANSFORM: {
        if (t->index >= skeleton->transformConstraintsCount) break;
        TransformConstraint* c = skeleton->transformConstraints[t->index];
        Sample s = SampleAt(t, time);
        c->rotateMix += (Value(t, s, 1) - c->rotateMix) * alpha;
        c->translateMix += (Value(t, s, 2) - c->translateMix) * alpha;
        c->scaleMix += (Value(t, s, 3) - c->scaleMix) * alpha;
        c->shearMix += (Value(t, s, 4) - c->shearMix) * alpha;
        break;
    }
    case TIMELINE_PATH_POSITION: case TIMELINE_PATH_SPACING: case TIMELINE_PATH_MIX: {
        if (t->index >= skeleton->pathConstraintsCount) break;
        PathConstraint* c = skeleton->pathConstraints[t->index];
        Sample s = SampleAt(t, time);
        if (t->kind == TIMELINE_PATH_POSITION) c->position += (Value(t, s, 1) - c->position) * alpha;
        else if (t->kind == TIMELINE_PATH_SPACING) c->spacing += (Value(t, s, 1) - c->spacing) * alpha;
        else {
            c->rotateMix += (Value(t, s, 1) - c->rotateMix) * alpha;
            c->translateMix += (Value(t, s, 2) - c->translateMix) * alpha;
        }
        break;
    }
    default: break;
    }
}

// ---- animations ------------------------------------------------------------------------------------------------

Animation* Animation_Create(const char* name, int timelinesCapacity) {
    auto* a = static_cast<Animation*>(AllocateZeroed(1, sizeof(Animation), __FILE__, __LINE__));
    a->name = CopyText(name);
    a->timelinesCapacity = timelinesCapacity;
    // timelinesCount stays 0, and whoever adds timelines must raise it: applying and disposing go
    // by the count, not the capacity. Added timelines are then owned by the animation.
    a->timelines = static_cast<Timeline**>(
        AllocateZeroed(timelinesCapacity > 0 ? timelinesCapacity : 1, sizeof(Timeline*), __FILE__, __LINE__));
    return a;
}

void Animation_Dispose(Animation* self) {
    if (!self) return;
    for (int i = 0; i < self->timelinesCount; ++i) Timeline_Dispose(self->timelines[i]);
    Free(self->timelines);
    Free(self->name);
    Free(self);
}

void Animation_Mix(const Animation* self, Skeleton* skeleton, float lastTime, float time, int loop, EventList* events,
                   float alpha) {
    // With a duration of 2, a step from 1.9 to 2.1 becomes 1.9 to 0.1, and the last time being the
    // larger is how ApplyEvents recognises a loop. A zero duration is excluded because the
    // remainder would be NaN.
    if (loop && self->duration != 0) {
        time = std::fmod(time, self->duration);
        // A last time at or below 0 is kept, so a negative one still means that an event at 0 has
        // not fired.
        if (lastTime > 0) lastTime = std::fmod(lastTime, self->duration);
    }
    // Order matters: an attachment timeline placed before a deform decides which attachment the
    // deform finds in the slot.
    for (int i = 0; i < self->timelinesCount; ++i)
        Timeline_Apply(self->timelines[i], skeleton, lastTime, time, events, alpha);
}

void Animation_Apply(const Animation* self, Skeleton* skeleton, float lastTime, float time, int loop,
                     EventList* events) {
    Animation_Mix(self, skeleton, lastTime, time, loop, events, 1);
}

} // namespace Skeleton
