/*
 * Carries an instance through its life: binding to an object, copying, motion, path following,
 * collision tests, change of object and final clean-up. Setters that move or reshape an instance
 * only mark its box dirty, and the collision tests rebuild the box when they need it. Speed is
 * held twice, as hspeed and vspeed and as speed and direction, and a change to one pair recomputes
 * the other. Changing the object takes two steps: ChangeObject applies the new properties at once,
 * and FinishObjectChange later moves the instance between the lists. Sprites, skeletons, physics,
 * paths and the collision tree are reached through g_InstanceServices.
 */
#include "Object/Object_Main.h"
#include "Base/Base_Profile.h"
#include "Base/Base_Common.h"
#include "Object/Object_Class.h"
#include "Platform/MemoryManager.h"
#include <algorithm>
#include <cmath>
#include <cstring>

// Each entry is tested before it is called here, so one left null switches its feature off or lets
// a simpler answer stand.
InstanceServices g_InstanceServices;
uint32_t g_GameOptionFlags = 0;
uint64_t g_PassCounter = 0;
int32_t g_InstanceIdCounter = 100000;
int32_t g_InstanceVariableSlots = 0;
RoomInstances* g_CurrentRoomInstances = nullptr;
// -1 means that no change is pending; event dispatch holds back most events while it has another
// value.
int32_t Run_RoomChangeRequest = -1;

void Object_InstallHooks() {
    // The instance's destructor (Code/Code_Instance.cpp) runs what is left of it here.
    g_InstanceFinalizer = [](CInstance* inst) { inst->Finalize(); };
}

namespace {
// A result of 0 or more is the final answer. -1 means that no skeleton test applies, and the
// caller goes on to the sprite's mask.
int SkeletonShape(CInstance* i, int shape, float x1, float y1, float x2, float y2) {
    return g_InstanceServices.skeletonShapeTest ? g_InstanceServices.skeletonShapeTest(i, shape, x1, y1, x2, y2) : -1;
}
// On false, the contents of out must not be relied on; a negative index or a missing service ends
// here too.
inline bool GetSprite(int32_t sprite, SpriteInfo* out) {
    return sprite >= 0 && g_InstanceServices.spriteInfo && g_InstanceServices.spriteInfo(sprite, out);
}
inline void QueueTree(CInstance* i) {
    if ((g_GameOptionFlags & OPTION_COLLISION_TREE) && g_InstanceServices.markBBoxDirty)
        g_InstanceServices.markBBoxDirty(i);
}
// Rounding of box edges: truncation with the collision tree and without the rounding option, else nearest even.
inline int32_t RoundBox(double v) {
    // For example, -1.5 becomes -1 when truncated and -2 when rounded to the nearest even number.
    if ((g_GameOptionFlags & OPTION_COLLISION_TREE) && !(g_GameOptionFlags & OPTION_BOX_ROUND))
        return Int32Saturated(std::trunc(v));
    return Int32Saturated(std::nearbyint(v));
}
inline int32_t RoundEven(double v) { return Int32Saturated(std::nearbyint(v)); }
// The last pixel of a box that ends before `end`; a box held to the lowest integer ends there.
inline int32_t LastBefore(int32_t end) { return end == INT32_MIN ? end : end - 1; }
// Removes the small errors of the trigonometry: 2.99995 becomes 3, while 2.999 is too far from a
// whole number and stays.
inline double Snap(double v) {
    double r = std::nearbyint(v);
    return std::fabs(v - r) < 0.0001 ? r : v;
}
constexpr double kPi = (double)kPiF;
} // namespace

// ---------------------------------------------------------------------------------------------------------
// Construction, binding, copying

CInstance::CInstance(float nx, float ny, int32_t nid, int32_t index, bool join)
    : QNObjectBase(g_InstanceVariableSlots, VALUE_UNSET) {
    collisionPassLink.Reset();
    dirtyBoxLink.Reset();
    withLink.Reset();
    collisionTreeValue = -1;
    creationStamp = g_PassCounter;
    for (int32_t& a : alarms) a = -1;
    // When the object exists this marks the box dirty, so the direct writes to x and y below need
    // no mark of their own.
    SetObject(index, join);
    x = xstart = xprevious = nx;
    y = ystart = yprevious = ny;
    id = nid;
    ScriptObjectTable_Register(this);
    Object_AddInstanceMembers(this);
    // From here on the collector takes the instance as a root and does not sweep it.
    objectKind = OBJECT_KIND_INSTANCE;
    // An instance keeps no creation stack texts.
    MemoryManager::Free(creationNativeStack);
    MemoryManager::Free(creationScriptStack);
    // Cleared so that nothing later uses or releases the freed texts again.
    creationNativeStack = creationScriptStack = nullptr;
}

// Detaches a dying instance from what may still refer to it. The room's instance list is not
// handled here, so the instance has to be unlinked from it beforehand, as RoomList_Remove does.
void CInstance::Finalize() {
    if (physicsBody && g_InstanceServices.destroyPhysicsBody) g_InstanceServices.destroyPhysicsBody(this);
    physicsBody = nullptr;
    // listedIn, not object, names the lists the instance really stands in; the two differ between
    // ChangeObject and FinishObjectChange.
    if (listedIn) listedIn->LeaveInstanceLists(this);
    if (objectBeingLeft && objectBeingLeft != listedIn && listedIn) objectBeingLeft->LeaveInstanceLists(this);
    if (skeleton && g_InstanceServices.deleteSkeleton) g_InstanceServices.deleteSkeleton(this);
    skeleton = nullptr;
    ScriptObjectTable_Unregister(this);
    if (g_InstanceServices.treeRemove) g_InstanceServices.treeRemove(this);
    // Never leave a dangling pointer behind in the arrays of pending changes.
    PendingArray_Remove(&ChangedObjectArray, this);
    PendingArray_Remove(&ActivationChangedArray, this);
    PendingArray_Remove(&DepthChangeArray, this);
}

void CInstance::SetObject(int32_t index, bool join) {
    objectIndex = index;
    if (listedIn) listedIn->LeaveInstanceLists(this);
    object = nullptr;
    if (objectIndex == -1) objectIndex = 0;
    CGameObject* o = Object_Get(index);
    // Without such an object the instance keeps the mask, depth, flags and sprite it had, and
    // joins no lists.
    if (!o) return;
    object = o;
    if (join) o->JoinInstanceLists(this);
    maskIndex = o->maskIndex;
    depth = (float)o->depth;
    solid = (o->flags & OBJECT_SOLID) ? 1 : 0;
    visible = (o->flags & OBJECT_VISIBLE) ? 1 : 0;
    persistent = (o->flags & OBJECT_PERSISTENT) ? 1 : 0;
    SetSpriteIndex(o->spriteIndex);
    MarkBBoxDirty();
}

// A sprite that is not found counts as having 0 frames, so an image index of 0 or more returns to
// 0. With a sprite of 4 frames, image index 2 stays and 4 goes back to 0.
void CInstance::SetSpriteIndex(int32_t sprite) {
    spriteIndex = sprite;
    SpriteInfo info;
    int32_t frames = 0;
    if (GetSprite(sprite, &info)) {
        frames = info.frames;
        // The old skeleton is dropped only once the new sprite is known to exist.
        if (skeleton && g_InstanceServices.deleteSkeleton) g_InstanceServices.deleteSkeleton(this);
        skeleton = nullptr;
    }
    if (Int32Saturated(imageIndex) >= frames) imageIndex = 0;
    MarkBBoxDirty();
}

// Makes this instance a duplicate of s, with the same id. The links in the room's list and the
// physics body are left alone, so placing the copy in a room is up to the caller.
void CInstance::CopyFrom(CInstance* s, bool join) {
    if (listedIn) listedIn->LeaveInstanceLists(this);
    carriedOver = 0;
    id = s->id;
    spriteIndex = s->spriteIndex;
    imageIndex = s->imageIndex;
    imageSpeed = s->imageSpeed;
    xscale = s->xscale;
    yscale = s->yscale;
    angle = s->angle;
    alpha = s->alpha;
    blend = s->blend;
    maskIndex = s->maskIndex;
    depth = s->depth;
    precise = s->precise;
    mouseOver = s->mouseOver;
    x = s->x; y = s->y;
    xstart = s->xstart; ystart = s->ystart;
    xprevious = s->xprevious; yprevious = s->yprevious;
    direction = s->direction;
    speed = s->speed;
    friction = s->friction;
    gravityDirection = s->gravityDirection;
    gravity = s->gravity;
    hspeed = s->hspeed;
    vspeed = s->vspeed;
    bboxDirty = s->bboxDirty;
    // The copied flag alone does not tell the collision tree about this instance, so it is queued
    // under its own pointer.
    if (bboxDirty) QueueTree(this);
    std::memcpy(bbox, s->bbox, sizeof bbox);
    visible = s->visible;
    solid = s->solid;
    persistent = s->persistent;
    objectIndex = s->objectIndex;
    object = s->object;
    if (join && object) object->JoinInstanceLists(this);
    std::memcpy(alarms, s->alarms, sizeof alarms);
    // The old contents go first; released after the copy, they would take the new members with
    // them.
    ReleaseContents();
    CopyMembers(s);
    markedForDeletion = s->markedForDeletion;
    deactivated = s->deactivated;
    pathIndex = s->pathIndex;
    pathPosition = s->pathPosition;
    pathPositionPrevious = s->pathPositionPrevious;
    pathSpeed = s->pathSpeed;
    pathScale = s->pathScale;
    pathOrientation = s->pathOrientation;
    pathEndAction = s->pathEndAction;
    timelineIndex = s->timelineIndex;
    timelinePositionPrevious = s->timelinePositionPrevious;
    timelinePosition = s->timelinePosition;
    timelineSpeed = s->timelineSpeed;
    timelineRunning = s->timelineRunning;
    timelineLoop = s->timelineLoop;
    creationCode = s->creationCode;
    preCreationCode = s->preCreationCode;
    outsideRoom = s->outsideRoom;
    if (s->skeleton && g_InstanceServices.copySkeleton) g_InstanceServices.copySkeleton(this, s);
    layerId = s->layerId;
}

// ---------------------------------------------------------------------------------------------------------
// Bounding box

void CInstance::MarkBBoxDirty() {
    // No box is computed here, so several changes in a row cost a single computation at the next
    // RefreshBox.
    bboxDirty = 1;
    QueueTree(this);
}

// bbox holds left, top, right and bottom, and the right and bottom edges are the last pixels
// inside the box. Setting precise together with the box keeps the two in step for the collision
// tests.
void CInstance::Compute_BoundingBox(bool updateTree) {
    ProfilerSectionScope profile(eSection_ComputeBoundingBox);
    SpriteInfo s;
    if (!GetSprite(MaskSprite(), &s)) {
        // Without a mask sprite the box shrinks to the single pixel at the instance's position.
        bbox[0] = bbox[2] = Int32Saturated(x);
        bbox[1] = bbox[3] = Int32Saturated(y);
        precise = 0;
    } else if (angle == 0.0f) {
        // Example: columns 0 to 15, origin 8, scale 2 and x 100 give l = 84 and r = 32 + 84 = 116,
        // stored as 84 to 115.
        double w = s.bboxRight - s.bboxLeft + 1, h = s.bboxBottom - s.bboxTop + 1;
        int32_t l = RoundBox((s.bboxLeft - s.xorigin) * (double)xscale + x);
        // The width is added to the left edge after that was rounded, so with a whole-number scale
        // the box keeps its width while x moves by fractions.
        int32_t r = RoundBox(w * xscale + l);
        // A negative scale puts the edges the wrong way round. With scale -2 in the example above,
        // l is 116 and r is 84, and the swap gives the same box, 84 to 115.
        if (l > r) std::swap(l, r);
        int32_t t = RoundBox((s.bboxTop - s.yorigin) * (double)yscale + y);
        int32_t b = RoundBox(h * yscale + t);
        if (t > b) std::swap(t, b);
        bbox[0] = l; bbox[1] = t; bbox[2] = LastBefore(r); bbox[3] = LastBefore(b);
        precise = s.preciseMask;
    } else {
        // The edges are scaled relative to the origin first. The minima and maxima below then find
        // the extremes of the rotated rectangle without building its four corners.
        double h0 = (std::min(s.bboxLeft, s.bboxRight) - s.xorigin) * (double)xscale;
        double h1 = (std::max(s.bboxLeft, s.bboxRight) - s.xorigin + 1) * (double)xscale;
        double v0 = (std::min(s.bboxTop, s.bboxBottom) - s.yorigin) * (double)yscale;
        double v1 = (std::max(s.bboxTop, s.bboxBottom) - s.yorigin + 1) * (double)yscale;
        double a = angle * kPi / 180.0, c = std::cos(a), sn = std::sin(a);
        bbox[0] = RoundBox(x + std::min(c * h0, c * h1) + std::min(sn * v0, sn * v1));
        bbox[2] = LastBefore(RoundBox(x + std::max(c * h0, c * h1) + std::max(sn * v0, sn * v1)));
        // The sine terms are subtracted because y grows downwards while angles turn
        // counter-clockwise. At 90 degrees, with edges 0 to 10 across and 0 to 4 down, the box
        // rounds to x to x + 3 and y - 10 to y - 1 for whole x and y.
        bbox[1] = RoundBox(y + std::min(c * v0, c * v1) - std::max(sn * h0, sn * h1));
        bbox[3] = LastBefore(RoundBox(y + std::max(c * v0, c * v1) - std::min(sn * h0, sn * h1)));
        precise = s.preciseMask;
    }
    bboxDirty = 0;
    if (updateTree) QueueTree(this);
}

void CInstance::RefreshBox() {
    if (bboxDirty) Compute_BoundingBox(true);
}

void CInstance::SetPosition(float nx, float ny) {
    // An unchanged position keeps the box already computed.
    if (nx == x && ny == y) return;
    x = nx;
    y = ny;
    MarkBBoxDirty();
}
void CInstance::SetImageXScale(float v) { if (v != xscale) { xscale = v; MarkBBoxDirty(); } }
void CInstance::SetImageYScale(float v) { if (v != yscale) { yscale = v; MarkBBoxDirty(); } }
void CInstance::SetImageAngle(float v) { if (v != angle) { angle = v; MarkBBoxDirty(); } }
void CInstance::SetMaskIndex(int32_t v) { if (v != maskIndex) { maskIndex = v; MarkBBoxDirty(); } }

// ---------------------------------------------------------------------------------------------------------
// Motion

void CInstance::UpdateDirectionSpeed() {
    // Derives direction and speed from the two components. Since y grows downwards the angle is
    // negated: hspeed 3 with vspeed -3 gives atan2 = -45 and direction 45, while vspeed 3 gives
    // 315.
    double d;
    if (hspeed != 0.0f) {
        double a = std::atan2((double)vspeed, (double)hspeed) * 180.0 / kPi;
        d = a <= 0 ? -a : 360.0 - a;
    } else {
        // Straight up or down is set exactly, and an instance at rest gets direction 0.
        d = vspeed > 0 ? 270.0 : vspeed < 0 ? 90.0 : 0.0;
    }
    // Snapping can turn 359.99995 into 360, so the wrap to 0 has to come after it.
    d = std::fmod(Snap(d), 360.0);
    direction = (float)d;
    speed = (float)Snap(std::sqrt((double)hspeed * hspeed + (double)vspeed * vspeed));
    MarkBBoxDirty();
}

// The reverse of UpdateDirectionSpeed: direction 90 with speed 5 gives hspeed 0, once Snap removes
// the remainder of the cosine, and vspeed -5.
void CInstance::UpdateHVSpeed() {
    double a = direction * kPi / 180.0;
    hspeed = (float)Snap(speed * std::cos(a));
    vspeed = (float)Snap(-speed * std::sin(a));
    MarkBBoxDirty();
}

void CInstance::SetSpeed(float v) {
    if (v == speed) return;
    // The direction is kept even for a negative speed, so -5 at direction 0 gives hspeed -5.
    speed = v;
    UpdateHVSpeed();
}

void CInstance::SetDirection(float v) {
    // Brought into [0, 360) in one step, whatever the size; a direction that is not finite becomes 0.
    double d = std::isfinite(v) ? std::fmod((double)v, 360.0) : 0.0;
    // fmod keeps the sign of its input, so -90 becomes 270 here. A tiny negative value rounds to
    // exactly 360 in the sum, which the second fmod turns into 0.
    if (d < 0) d += 360.0;
    direction = (float)std::fmod(d, 360.0);
    UpdateHVSpeed();
}

void CInstance::SetHSpeed(float v) { if (v != hspeed) { hspeed = v; UpdateDirectionSpeed(); } }
void CInstance::SetVSpeed(float v) { if (v != vspeed) { vspeed = v; UpdateDirectionSpeed(); } }

// Adds a vector to the present motion: hspeed 3 plus a push of 4 at direction 90 gives vspeed -4,
// hence speed 5 and a direction of about 53.
void CInstance::AddMotion(float dir, float sp) {
    double a = dir * kPi / 180.0;
    hspeed = (float)(hspeed + std::cos(a) * sp);
    vspeed = (float)(vspeed - std::sin(a) * sp);
    UpdateDirectionSpeed();
}

void CInstance::ApplyFrictionGravity() {
    if (friction != 0.0f) {
        // Friction pulls the speed towards 0 from either side: 5 with friction 0.5 becomes 4.5.
        float ns = speed > 0 ? speed - friction : speed + friction;
        // A step that would cross 0 stops the instance instead of reversing it: 0.3 with friction
        // 0.5 would give -0.2 and becomes 0.
        if ((speed > 0 && ns < 0) || (speed < 0 && ns > 0)) {
            speed = 0;
            UpdateHVSpeed();
        } else if (speed != 0 && ns != speed) {
            speed = ns;
            UpdateHVSpeed();
        }
    }
    // Gravity comes after friction, so the pull added in this step is not slowed until the next
    // one.
    if (gravity != 0.0f) AddMotion(gravityDirection, gravity);
}

// The unsigned comparison rejects negative indices as well, as they turn into huge values. Outside
// 0 to 11 a read gives -1, the value alarms start with, and a write is ignored.
int32_t CInstance::GetAlarm(int32_t index) const { return (uint32_t)index < 12u ? alarms[index] : -1; }
void CInstance::SetAlarm(int32_t index, int32_t value) { if ((uint32_t)index < 12u) alarms[index] = value; }
void CInstance::SetPathPosition(float v) { pathPosition = v < 0 ? 0 : v > 1 ? 1 : v; }
void CInstance::SetPathPositionPrevious(float v) { pathPositionPrevious = v < 0 ? 0 : v > 1 ? 1 : v; }

// ---------------------------------------------------------------------------------------------------------
// Paths

namespace {
bool PathLength(int32_t path, double* len) {
    return path >= 0 && g_InstanceServices.pathInfo && g_InstanceServices.pathInfo(path, len);
}
// Without the service, the caller gets a default PathPoint.
PathPoint PathAt(int32_t path, double pos) {
    PathPoint p;
    if (g_InstanceServices.pathPointAt) g_InstanceServices.pathPointAt(path, pos, &p);
    return p;
}
} // namespace

// A path that is unknown or has no length, or a negative scale, leaves the instance on no path,
// with pathIndex -1. A scale of 0 is accepted; StepPath copes with the infinite step it causes.
void CInstance::StartPath(int32_t path, float sp, float scale, float orient, bool relative, int32_t endAction) {
    pathIndex = path;
    if (path < 0) return;
    double len = 0;
    if (PathLength(path, &len) && len > 0 && scale >= 0) {
        pathSpeed = sp;
        // A negative speed follows the path backwards, so it begins at the end.
        pathPosition = pathPositionPrevious = sp >= 0 ? 0.0f : 1.0f;
        pathScale = scale;
        pathOrientation = orient;
        pathEndAction = endAction;
        if (relative) {
            // A relative path is carried to where the instance stands, so the instance does not
            // jump.
            pathOriginX = x;
            pathOriginY = y;
        } else {
            // The origin is the path's start even when the instance begins at the end, because
            // StepPath measures its offsets from the start.
            PathPoint at = PathAt(path, pathPosition), start = PathAt(path, 0);
            SetPosition(at.x, at.y);
            pathOriginX = start.x;
            pathOriginY = start.y;
        }
        return;
    }
    pathIndex = -1;
}

bool CInstance::StepPath() {
    double len = 0;
    // Kept aside because the end actions can set pathIndex to -1 before the final placement reads
    // the path.
    const int32_t path = pathIndex;
    if (path < 0 || !PathLength(path, &len) || len <= 0) return false;
    PathPoint p = PathAt(pathIndex, pathPosition);
    // The speed stored at the path point is a percentage. With pathSpeed 4, point speed 100, scale
    // 1 and length 200 a step adds 4 / 200 = 0.02; at scale 2 it adds half of that.
    double next = pathPosition + pathSpeed * p.speed / (100.0 * pathScale) / len;
    // A step past a whole length beyond the end (a speed of inf, or one far larger than the path) reaches the end
    // in its direction; one that is no number (NaN) moves nothing.
    if (std::isnan(next)) next = pathPosition;
    else if (next >= 2) next = 1;
    else if (next <= -1) next = 0;
    pathPosition = (float)next;
    bool reached = false;
    double o = pathOrientation * kPi / 180.0, co = std::cos(o), so = std::sin(o);
    if (pathPosition >= 1 || pathPosition <= 0) {
        // An instance standing still on an end point does not count as having reached it.
        reached = pathSpeed != 0;
        // The start is the end reached when the position is below it, or on it while going backwards.
        const bool atStart = pathPosition < 0 || (pathPosition == 0 && pathSpeed < 0);
        // Action 0 stops at the end, 1 restarts from the other end, 2 continues from where the
        // path ended, and 3 turns back; other values stop at position 1. The overshoot is kept:
        // moving forward to 1.05 becomes 0.05 with action 1, and 0.95 with a negative speed with
        // action 3.
        switch (pathEndAction) {
        case 0:
            if (pathSpeed < 0) { pathPosition = 0; pathIndex = -1; }
            else if (pathSpeed > 0) { pathPosition = 1; pathIndex = -1; }
            break;
        case 1: pathPosition = atStart ? pathPosition + 1 : pathPosition - 1; break;
        case 2: {
            PathPoint s = PathAt(pathIndex, 0), e = PathAt(pathIndex, 1);
            // The origin moves by the whole displacement from start to end, rotated and scaled
            // like the path, so the next lap begins where this one ended without a jump.
            double dx = e.x - s.x, dy = e.y - s.y;
            double ox = (co * dx + so * dy) * pathScale, oy = (co * dy - so * dx) * pathScale;
            if (atStart) { pathOriginX -= (float)ox; pathOriginY -= (float)oy; pathPosition += 1; }
            else { pathOriginX += (float)ox; pathOriginY += (float)oy; pathPosition -= 1; }
            break;
        }
        case 3:
            if (atStart) { pathPosition = -pathPosition; pathSpeed = std::fabs(pathSpeed); }
            else { pathPosition = 2 - pathPosition; pathSpeed = -std::fabs(pathSpeed); }
            break;
        default: pathPosition = 1; pathIndex = -1; break;
        }
    }
    // A path that stopped at its end still places the instance there.
    PathPoint s = PathAt(path, 0), at = PathAt(path, pathPosition);
    // The offset from the path's start is rotated, scaled and added to the origin. With
    // orientation 90 an offset of (10, 0) becomes (0, -10), which points up the screen.
    double dx = at.x - s.x, dy = at.y - s.y;
    float tx = (float)(pathOriginX + (co * dx + so * dy) * pathScale);
    float ty = (float)(pathOriginY + (co * dy - so * dx) * pathScale);
    float nh = tx - x, nv = ty - y;
    // The displacement is stored as a speed for a moment, only so that direction follows the path.
    if (nh != hspeed) { hspeed = nh; UpdateDirectionSpeed(); }
    if (nv != vspeed) { vspeed = nv; UpdateDirectionSpeed(); }
    // Setting speed to 0 clears both components but keeps the direction; otherwise ordinary motion
    // could move the instance a second time.
    if (speed != 0) { speed = 0; UpdateHVSpeed(); }
    if (tx != x || ty != y) { x = tx; y = ty; MarkBBoxDirty(); }
    return reached;
}

int32_t CInstance::GetImageNumber() const {
    SpriteInfo s;
    if (!GetSprite(spriteIndex, &s)) return 0;
    if (s.type == 2) // a skeleton: the frames of its animation
        return g_InstanceServices.skeletonImageNumber
                   ? g_InstanceServices.skeletonImageNumber(const_cast<CInstance*>(this)) : 0;
    return s.frames;
}

void CInstance::CollisionPrologue() {
    if (g_InstanceServices.skeletonBox && g_InstanceServices.skeletonBox(this)) {
        // When the skeleton service has answered, the flag is cleared so that RefreshBox does not
        // replace its box with the one from the sprite.
        bboxDirty = 0;
        precise = 1;
    }
    RefreshBox();
}

// ---------------------------------------------------------------------------------------------------------
// Collision tests (box part; precise mask tests go to the sprite service)

bool CInstance::CollisionPoint(float px, float py, bool prec) {
    CollisionPrologue();
    if (markedForDeletion) return false;
    // The last pixel belongs to the box in full: a box ending at 115 contains 115.9 but not 116.
    // The sum is made in 64 bits, since the edge may be the largest integer.
    if (px < bbox[0] || px >= (int64_t)bbox[2] + 1 || py < bbox[1] || py >= (int64_t)bbox[3] + 1) return false;
    SpriteInfo s;
    // A sprite without frames cannot be hit, even inside the box.
    if (!GetSprite(MaskSprite(), &s) || s.frames == 0) return false;
    if (!prec || !s.preciseMask) return true;
    if (int hit = SkeletonShape(this, SKELETON_TEST_POINT, RoundEven(px), RoundEven(py), 0, 0); hit >= 0) return hit;
    if (!g_InstanceServices.spritePointTest) return true;
    return g_InstanceServices.spritePointTest(MaskSprite(), Int32Saturated(imageIndex), bbox, RoundEven(x),
                                              RoundEven(y), xscale, yscale, angle, RoundEven(px),
                                              RoundEven(py));
}

namespace {
// The corners may come in any order. Against a box from 84 to 115, a shape ending at exactly 84
// touches it and one starting at 116 does not.
bool RectOverlapsBox(const int32_t* b, float x1, float y1, float x2, float y2) {
    float l = std::min(x1, x2), r = std::max(x1, x2), t = std::min(y1, y2), bt = std::max(y1, y2);
    return r >= b[0] && l < (int64_t)b[2] + 1 && bt >= b[1] && t < (int64_t)b[3] + 1;
}
} // namespace

bool CInstance::CollisionRectangle(float x1, float y1, float x2, float y2, bool prec) {
    CollisionPrologue();
    if (!RectOverlapsBox(bbox, x1, y1, x2, y2) || markedForDeletion) return false;
    // The box result is final unless the caller asks for precision and the mask offers it.
    if (!prec || !precise) return true;
    SpriteInfo s;
    if (!GetSprite(MaskSprite(), &s) || s.frames == 0) return false;
    if (int hit = SkeletonShape(this, SKELETON_TEST_RECTANGLE, RoundEven(x1), RoundEven(y1), RoundEven(x2),
                                RoundEven(y2));
        hit >= 0)
        return hit;
    if (!g_InstanceServices.spriteRectTest) return true;
    // The last argument tells the shared mask test how to read the two corners: 0 for a rectangle,
    // 1 from the ellipse test and 2 from the line test.
    return g_InstanceServices.spriteRectTest(MaskSprite(), Int32Saturated(imageIndex), bbox, RoundEven(x),
                                             RoundEven(y), xscale, yscale, angle, RoundEven(x1),
                                             RoundEven(y1), RoundEven(x2), RoundEven(y2), 0);
}

bool CInstance::CollisionEllipse(float x1, float y1, float x2, float y2, bool prec) {
    CollisionPrologue();
    if (!RectOverlapsBox(bbox, x1, y1, x2, y2) || markedForDeletion) return false;
    int32_t rx1 = RoundEven(x1), rx2 = RoundEven(x2), ry1 = RoundEven(y1), ry2 = RoundEven(y2);
    // An ellipse that is flat after rounding has no radius to divide by, so it is tested as a
    // rectangle.
    if (rx1 == rx2 || ry1 == ry2) return CollisionRectangle(x1, y1, x2, y2, prec);
    int32_t el = std::min(rx1, rx2), er = std::max(rx1, rx2), et = std::min(ry1, ry2), eb = std::max(ry1, ry2);
    double cx = (x1 + x2) / 2.0, cy = (y1 + y2) / 2.0;
    auto inEllipse = [&](double px, double py) {
        // Halved in 64 bits: the corners may lie anywhere in the integer range.
        int64_t ecx = ((int64_t)el + er) / 2, ecy = ((int64_t)et + eb) / 2;
        int64_t rx = ((int64_t)er - el) / 2, ry = ((int64_t)eb - et) / 2;
        // Halving can still give 0, as with edges 10 and 11, and the division below needs a radius
        // above 0.
        if (rx == 0 || ry == 0) return false;
        double dx = (px - ecx) / rx, dy = (py - ecy) / ry;
        return dx * dx + dy * dy <= 1.0;
    };
    // The bounding rectangles already overlap, so it is enough that the centre lies in the box's
    // columns or rows, or that a box corner lies inside the ellipse. For an ellipse from (0, 0) to
    // (20, 20), a corner at (17, 17) gives 0.98 and hits, while (18, 18) gives 1.28 and does not.
    bool hit = (cx >= bbox[0] && cx <= bbox[2]) || (cy >= bbox[1] && cy <= bbox[3]) ||
               inEllipse(bbox[0], bbox[1]) || inEllipse(bbox[0], bbox[3]) || inEllipse(bbox[2], bbox[1]) ||
               inEllipse(bbox[2], bbox[3]);
    if (!hit) return false;
    if (!prec || !precise) return true;
    SpriteInfo s;
    if (!GetSprite(MaskSprite(), &s) || s.frames == 0) return false;
    if (int hit = SkeletonShape(this, SKELETON_TEST_ELLIPSE, el, et, er, eb); hit >= 0) return hit;
    if (!g_InstanceServices.spriteRectTest) return true;
    return g_InstanceServices.spriteRectTest(MaskSprite(), Int32Saturated(imageIndex), bbox, RoundEven(x),
                                             RoundEven(y), xscale, yscale, angle, el, et, er, eb, 1);
}

bool CInstance::CollisionLine(float x1, float y1, float x2, float y2, bool prec) {
    CollisionPrologue();
    if (!RectOverlapsBox(bbox, x1, y1, x2, y2) || markedForDeletion) return false;
    // Ordered from left to right, so that only the first point can need clipping at the left edge
    // and only the second at the right.
    if (x1 > x2) { std::swap(x1, x2); std::swap(y1, y2); }
    double l = bbox[0], r = (int64_t)bbox[2] + 1;
    double cx1 = x1, cy1 = y1, cx2 = x2, cy2 = y2;
    if (x2 != x1) {
        // Clips the line to the box's columns. For a line from (0, 0) to (100, 50) and columns 20
        // to 39, the slope is 0.5 and the clipped ends are (20, 10) and (40, 20); those heights
        // are then compared with the box.
        double slope = (y2 - y1) / (double)(x2 - x1);
        if (cx1 < l) { cy1 += (l - cx1) * slope; cx1 = l; }
        if (cx2 > r) { cy2 -= (cx2 - r) * slope; cx2 = r; }
    }
    if ((cy1 < bbox[1] && cy2 < bbox[1]) || (cy1 >= (int64_t)bbox[3] + 1 && cy2 >= (int64_t)bbox[3] + 1)) return false;
    if (!prec || !precise) return true;
    SpriteInfo s;
    if (!GetSprite(MaskSprite(), &s) || s.frames == 0) return false;
    if (int hit = SkeletonShape(this, SKELETON_TEST_LINE, RoundEven(cx1), RoundEven(cy1), RoundEven(cx2),
                                RoundEven(cy2));
        hit >= 0)
        return hit;
    if (!g_InstanceServices.spriteRectTest) return true;
    return g_InstanceServices.spriteRectTest(MaskSprite(), Int32Saturated(imageIndex), bbox, RoundEven(x),
                                             RoundEven(y), xscale, yscale, angle, RoundEven(cx1),
                                             RoundEven(cy1), RoundEven(cx2), RoundEven(cy2), 2);
}

bool CInstance::Collision_Instance(CInstance* o, bool prec) {
    ProfilerSectionScope profile(eSection_CollisionInstance);
    if (o == this || markedForDeletion || o->markedForDeletion) return false;
    // The skeleton test must be called on the instance that has the skeleton, so the two change
    // places when only the other one has it.
    if (HasSkeleton()) return CollisionSkeleton(o, prec);
    if (o->HasSkeleton()) return o->CollisionSkeleton(this, prec);
    o->RefreshBox();
    RefreshBox();
    // Edges one past the box, counted wide: a box may reach the integer limit.
    if (!(bbox[0] < (int64_t)o->bbox[2] + 1 && o->bbox[0] < (int64_t)bbox[2] + 1 &&
          bbox[1] < (int64_t)o->bbox[3] + 1 && o->bbox[1] < (int64_t)bbox[3] + 1))
        return false;
    SpriteInfo a, b;
    if (!GetSprite(MaskSprite(), &a) || a.frames == 0 || !GetSprite(o->MaskSprite(), &b) || b.frames == 0)
        return false;
    // One precise mask is enough to require the mask test; with none, the overlapping boxes
    // decide.
    if (!prec || (!a.preciseMask && !b.preciseMask) || !g_InstanceServices.spriteSpriteTest) return true;
    return g_InstanceServices.spriteSpriteTest(this, o);
}

bool CInstance::CollisionSkeleton(CInstance* o, bool prec) {
    CollisionPrologue();
    // The other instance may have a skeleton too, so its box is fetched the same way.
    o->CollisionPrologue();
    // Edges one past the box, counted wide: a box may reach the integer limit.
    if (!(bbox[0] < (int64_t)o->bbox[2] + 1 && o->bbox[0] < (int64_t)bbox[2] + 1 &&
          bbox[1] < (int64_t)o->bbox[3] + 1 && o->bbox[1] < (int64_t)bbox[3] + 1))
        return false;
    // This instance's own sprite (the skeleton's) says whether it is precise, whatever mask it was given.
    SpriteInfo a, b;
    bool mine = GetSprite(spriteIndex, &a);
    // Only the other instance must have a usable sprite; if this one's is not found, it merely
    // counts as not precise.
    if (!GetSprite(o->MaskSprite(), &b) || b.frames == 0) return false;
    if (!prec || ((!mine || !a.preciseMask) && !b.preciseMask) || !g_InstanceServices.skeletonInstanceTest)
        return true;
    return g_InstanceServices.skeletonInstanceTest(this, o);
}

// ---------------------------------------------------------------------------------------------------------
// Pending list changes

void CInstance::SetDeactivated(bool flag) {
    bool reactivated = deactivated && !flag;
    deactivated = flag ? 1 : 0;
    // The collision tree did not follow the instance while it was deactivated.
    if (reactivated) MarkBBoxDirty();
    if (IsVersion2 && g_InstanceServices.relinkLayerElement) g_InstanceServices.relinkLayerElement(this);
}

// The new object's properties apply at once, but the object and room lists stay unchanged until
// FinishObjectChange.
void CInstance::ChangeObject(int32_t index) {
    PendingArray_Push(&ChangedObjectArray, this);
    objectIndex = index;
    // Only the first object left is remembered: going from A to B to C before the finish keeps A,
    // whose lists still hold the instance.
    if (!objectBeingLeft) objectBeingLeft = object;
    object = Object_Get(index);
    if (!object) return;
    maskIndex = object->maskIndex;
    // With IsVersion2 set, the instance keeps its own depth instead of taking the object's.
    if (!IsVersion2) depth = (float)object->depth;
    solid = (object->flags & OBJECT_SOLID) ? 1 : 0;
    visible = (object->flags & OBJECT_VISIBLE) ? 1 : 0;
    persistent = (object->flags & OBJECT_PERSISTENT) ? 1 : 0;
    SetSpriteIndex(object->spriteIndex);
    if (!IsVersion2) PendingArray_PushUnique(&DepthChangeArray, this);
    if (g_InstanceServices.destroyPhysicsBody && physicsBody) g_InstanceServices.destroyPhysicsBody(this);
    if (object->usesPhysics && g_InstanceServices.createPhysicsBody)
        g_InstanceServices.createPhysicsBody(this, g_CurrentRoomInstances);
    MarkBBoxDirty();
}

void CInstance::FinishObjectChange() {
    // The lists this instance stands in are remembered in listedIn, so a second finish in the same step
    // neither leaves nor joins twice.
    if (objectBeingLeft && listedIn) listedIn->LeaveInstanceLists(this);
    objectBeingLeft = nullptr;
    // A deactivated instance stays out of the object lists and, below, out of the reordering of
    // the active list.
    if (object && !listedIn && !deactivated) object->JoinInstanceLists(this);
    if (!deactivated && g_CurrentRoomInstances) {
        RoomInstanceList* l = &g_CurrentRoomInstances->activeList;
        // Taken out and put back because the change may have given it another depth.
        RoomList_Unlink(l, this);
        RoomList_InsertByDepth(l, this);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Room instance lists

uint32_t g_RoomListsVersion = 1;

// Keeps the list in ascending listDepth, searching from the tail. An equal depth goes behind those
// already there: 10 put into 0, 10, 10, 20 lands just before the 20.
void RoomList_InsertByDepth(RoomInstanceList* l, CInstance* i) {
    ++g_RoomListsVersion;
    ++l->count;
    float d = i->depth;
    if (!l->head) {
        l->head = l->tail = i;
        i->next = i->prev = nullptr;
    } else {
        CInstance* p = l->tail;
        while (p && p->listDepth > d) p = p->prev;
        if (!p) {
            i->prev = nullptr;
            i->next = l->head;
            l->head->prev = i;
            l->head = i;
        } else {
            i->prev = p;
            i->next = p->next;
            if (p->next) p->next->prev = i; else l->tail = i;
            p->next = i;
        }
    }
    // The order relies on this stored copy, so a later change of depth does not upset the list
    // until the instance is inserted again.
    i->listDepth = d;
}

// Ignores depth and leaves listDepth untouched, so the caller answers for the order.
void RoomList_Append(RoomInstanceList* l, CInstance* i) {
    ++g_RoomListsVersion;
    ++l->count;
    i->next = nullptr;
    i->prev = l->tail;
    if (l->tail) l->tail->next = i; else l->head = i;
    l->tail = i;
}

void RoomList_Unlink(RoomInstanceList* l, CInstance* i) {
    // A sole member has neither neighbour, so the head is checked as well. An instance that stands
    // in no list is left alone, which makes a repeated unlink harmless; otherwise l must be the
    // list that holds it.
    bool linked = i->prev || i->next || l->head == i;
    if (!linked) return;
    ++g_RoomListsVersion;
    if (i->prev) i->prev->next = i->next; else l->head = i->next;
    if (i->next) i->next->prev = i->prev; else l->tail = i->prev;
    i->next = i->prev = nullptr;
    --l->count;
}

void RoomList_Remove(RoomInstanceList* l, CInstance* i, int mode) {
    // Unlinked first, because the neighbours would otherwise point to an instance that has been
    // disposed of.
    RoomList_Unlink(l, i);
    Instance_Dispose(i, mode);
}

// ---------------------------------------------------------------------------------------------------------
// Pending arrays

PendingArray ChangedObjectArray;
PendingArray ActivationChangedArray;
PendingArray DepthChangeArray;

// Returns the slot used. Duplicates are kept, and the storage grows from 32 by doubling.
int32_t PendingArray_Push(PendingArray* a, CInstance* inst) {
    if (a->count == a->capacity) {
        int32_t cap = a->capacity ? a->capacity * 2 : 32;
        a->items = static_cast<CInstance**>(
            MemoryManager::Realloc(a->items, sizeof(CInstance*) * (size_t)cap, __FILE__, __LINE__));
        a->capacity = cap;
    }
    a->items[a->count] = inst;
    return a->count++;
}

int32_t PendingArray_PushUnique(PendingArray* a, CInstance* inst) {
    for (int32_t i = 0; i < a->count; ++i)
        if (a->items[i] == inst) return i;
    return PendingArray_Push(a, inst);
}

// Drops each occurrence and closes the gaps in order, so slots returned by earlier pushes may no
// longer be right.
void PendingArray_Remove(PendingArray* a, CInstance* inst) {
    int32_t w = 0;
    for (int32_t i = 0; i < a->count; ++i)
        if (a->items[i] != inst) a->items[w++] = a->items[i];
    a->count = w;
}

// The storage is kept for later pushes.
void PendingArray_Clear(PendingArray* a) { a->count = 0; }
