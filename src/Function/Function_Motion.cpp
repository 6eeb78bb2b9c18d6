// The motion, placement, instance and room builtins.
#include "Function/Function_Motion.h"
#include "Base/Base_Common.h"
#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Object/Object_Class.h"
#include "Room/Room_Class.h"
#include "Room/Room_Main.h"
#include "Run/Run_Command.h"
#include "Run/Run_Loop.h"
#include "Run/Run_Error.h"
#include "Run/Run_Subsystems.h"
#include "Code/VM_Error.h"
#include "Support/Support_Random.h"
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

// Script builtins for movement, placement, path planning, collision queries, instance lifetime,
// activation, rooms and simple geometry. A handler receives a result slot, the self and other
// instances, an argument count and an argument array; it decodes its arguments, turns target
// numbers into ids or walks them with an iterator, and hands the heavier work to the Command_ and
// Subsystem functions. Results go back through small writers, and instances are returned as
// objects or ids depending on ObjectRuntimeEnabled. Handlers share the current room's instance
// lists and the pending arrays on which activation and depth changes are queued.
// MotionInstance_Register has to run before scripts can reach any of this by name.
extern bool ObjectRuntimeEnabled;

namespace {
using Args = QNValue*;

// Writes an instance result in the form the runtime expects: an object reference or a null value
// when ObjectRuntimeEnabled is set, otherwise the numeric id. The none argument matters just in
// the numeric form, where a missing instance becomes -4 unless the caller asks for another number,
// such as the -1 passed by F_InstanceCreate.
void ReturnInstance(QNValue& r, CInstance* inst, double none = -4) {
    if (ObjectRuntimeEnabled) {
        // The slot's old content has to be released while its kind still describes it, so the free
        // comes before the fields are overwritten by hand.
        QNValue_Free(&r);
        if (inst) {
            r.kind = VALUE_OBJECT;
            r.flags = 0;
            r.obj = inst;
        } else {
            r.kind = VALUE_NULL;
            r.flags = 0;
            r.v64 = 0;
        }
        return;
    }
    QNValue_SetReal(&r, inst ? (double)inst->id : none);
}

// Returns nothing, so a handler can write "return Real(r, 0)" to set the result and leave in one
// statement.
void Real(QNValue& r, double d) { QNValue_SetReal(&r, d); }

// A target argument: -1 self, -2 other become their ids; an object value becomes its id.
int32_t Target(CInstance* self, CInstance* other, Args args, int i) {
    // Only instances take this shortcut. Another sort of object fails the objectKind test and
    // falls through to the numeric conversion below.
    if (args[i].kind == VALUE_OBJECT && args[i].obj) {
        CInstance* inst = static_cast<CInstance*>(static_cast<QNObjectBase*>(args[i].obj));
        if (inst->objectKind == OBJECT_KIND_INSTANCE) return inst->id;
    }
    int32_t t = QNGetInt32(args, i);
    // A missing self or other becomes -4, which F_PlaceMeeting and F_PositionMeeting test for as
    // "no target" before they look for a collision.
    if (t == -1) return self ? self->id : -4;
    if (t == -2) return other ? other->id : -4;
    return t;
}

// The common test for an instance that still takes part in the game. It accepts null, so callers
// such as F_InstanceNumber can pass self or other unchecked.
bool Live(CInstance* i) { return i && !i->markedForDeletion && !i->deactivated; }

// Every live instance a target denotes (self, other, all, an id, an object with its descendants).
template <class F> void ForTarget(CInstance* self, CInstance* other, int32_t target, bool includeDeactivated, F f) {
    TargetIterator it;
    TargetIterator_Init(&it, target, self, other, includeDeactivated);
    // The callback runs while the iterator still stands on the instance and the step forward comes
    // afterwards. No liveness filter is applied here, so callers that care test Live themselves.
    for (CInstance* i; (i = TargetIterator_Current(&it)); TargetIterator_Next(&it)) f(i);
}

// Switches an instance either way: true deactivates, false activates. A call that would not change
// the state returns early, so the instance is queued on ActivationChangedArray just for a real
// change, and PushUnique keeps it from being queued twice when it is switched off and on again, as
// F_DeactivateAll can do to self.
void Deactivate(CInstance* i, bool flag) {
    if (!i || (i->deactivated != 0) == flag) return;
    i->SetDeactivated(flag);
    PendingArray_PushUnique(&ActivationChangedArray, i);
}

// Tells whether an instance's box misses a region given as a corner plus a size, not as two
// corners. The comparisons are strict, so touching counts as overlapping: with left 0 and width
// 100, a box whose left edge is at 100 still meets the region, while one starting at 101 is
// outside.
bool BoxOutside(CInstance* i, float left, float top, float width, float height) {
    // The box is recomputed lazily. Reading bbox while bboxDirty is set would test the position
    // the instance had earlier.
    if (i->bboxDirty) i->Compute_BoundingBox(true);
    return left > i->bbox[2] || i->bbox[0] > left + width || top > i->bbox[3] || i->bbox[1] > top + height;
}

// Decides whether an instance has a usable box. A mask index of 0 or more takes precedence over
// the sprite, and the lookup must succeed through the spriteInfo service; the info it fills is
// discarded because just the success matters. Without the service the answer is false.
bool HasSpriteOrMask(CInstance* i) {
    SpriteInfo info;
    int32_t s = i->maskIndex >= 0 ? i->maskIndex : i->spriteIndex;
    return s >= 0 && g_InstanceServices.spriteInfo && g_InstanceServices.spriteInfo(s, &info);
}

// Gap between two bounding boxes, taken separately on each axis and then combined; an axis on
// which the boxes overlap adds 0. If self's right edge is 32 and the other's left edge is 62, dx
// is 30, and with a vertical gap of 40 the result is 50. Null, self itself and instances that are
// not live give 1000000, the same value F_DistanceToObject starts from, so they never win its
// minimum.
double BoxDistance(CInstance* a, CInstance* self) {
    if (!a || a == self || !Live(a) || !self) return 1000000;
    if (a->bboxDirty) a->Compute_BoundingBox(true);
    if (self->bboxDirty) self->Compute_BoundingBox(true);
    float dx = 0, dy = 0;
    if (a->bbox[0] > self->bbox[2]) dx = (float)(a->bbox[0] - self->bbox[2]);
    else if (self->bbox[0] > a->bbox[2]) dx = (float)(self->bbox[0] - a->bbox[2]);
    if (a->bbox[1] > self->bbox[3]) dy = (float)(a->bbox[1] - self->bbox[3]);
    else if (self->bbox[1] > a->bbox[3]) dy = (float)(self->bbox[1] - a->bbox[3]);
    return std::sqrt(dx * dx + dy * dy);
}

// ---- geometry ------------------------------------------------------------------------------------------

bool PointInTriangle(float px, float py, float x1, float y1, float x2, float y2, float x3, float y3) {
    // The point is expressed as the first corner plus u times the edge to the second corner plus v
    // times the edge to the third. For corners (0,0), (10,0), (0,10) and point (2,3), aa and bb
    // are 100, ab is 0, pa is 20 and pb is 30, so u is 0.2 and v is 0.3: inside.
    float ax = x2 - x1, ay = y2 - y1, bx = x3 - x1, by = y3 - y1, qx = px - x1, qy = py - y1;
    float aa = ax * ax + ay * ay, ab = ax * bx + ay * by, bb = bx * bx + by * by;
    float pa = qx * ax + qy * ay, pb = qx * bx + qy * by;
    float den = aa * bb - ab * ab;
    // The denominator is zero when the corners coincide or lie on one line. Such a triangle
    // contains nothing, and leaving here avoids the division.
    if (den == 0) return false;
    float inv = 1.0f / den;
    float u = (bb * pa - ab * pb) * inv, v = (aa * pb - ab * pa) * inv;
    // The two edges that leave the first corner belong to the triangle, the edge opposite it does
    // not: in the example above, (5,5) gives u + v = 1 and is outside.
    return v >= 0 && u >= 0 && u + v < 1;
}

// All four edges are inclusive. The corners are not sorted, so the first has to be the upper left
// one; with x1 greater than x2 no point can pass.
void F_PointInRectangle(QNValue& r, CInstance*, CInstance*, int, Args a) {
    float px = QNGetFloat(a, 0), py = QNGetFloat(a, 1), x1 = QNGetFloat(a, 2), y1 = QNGetFloat(a, 3),
          x2 = QNGetFloat(a, 4), y2 = QNGetFloat(a, 5);
    Real(r, (x1 <= px && px <= x2 && y1 <= py && py <= y2) ? 1 : 0);
}

void F_PointInTriangle(QNValue& r, CInstance*, CInstance*, int, Args a) {
    Real(r, PointInTriangle(QNGetFloat(a, 0), QNGetFloat(a, 1), QNGetFloat(a, 2), QNGetFloat(a, 3), QNGetFloat(a, 4),
                            QNGetFloat(a, 5), QNGetFloat(a, 6), QNGetFloat(a, 7))
                ? 1
                : 0);
}

// The rim belongs to the circle: a distance equal to the radius gives 1.
void F_PointInCircle(QNValue& r, CInstance*, CInstance*, int, Args a) {
    float dx = QNGetFloat(a, 0) - QNGetFloat(a, 2), dy = QNGetFloat(a, 1) - QNGetFloat(a, 3);
    Real(r, QNGetFloat(a, 4) >= std::sqrt(dx * dx + dy * dy) ? 1 : 0);
}

// Gives 1 when the first rectangle lies wholly in the second, 2 when they merely meet and 0 when
// they are apart. For 0,0,10,10 against 5,5,20,20 just the corner (10,10) is inside, so the
// overlap test decides and the result is 2. A first rectangle that encloses the second also gives
// 2.
void F_RectangleInRectangle(QNValue& r, CInstance*, CInstance*, int, Args a) {
    float s[4] = {QNGetFloat(a, 0), QNGetFloat(a, 1), QNGetFloat(a, 2), QNGetFloat(a, 3)};
    float d[4] = {QNGetFloat(a, 4), QNGetFloat(a, 5), QNGetFloat(a, 6), QNGetFloat(a, 7)};
    // Both rectangles are put in left, top, right, bottom order first, because the corner test and
    // the overlap test below rely on it. Callers may therefore pass opposite corners in either
    // order.
    for (float* q : {s, d}) {
        if (q[0] > q[2]) std::swap(q[0], q[2]);
        if (q[1] > q[3]) std::swap(q[1], q[3]);
    }
    auto in = [](const float* box, float x, float y) { return box[0] <= x && x <= box[2] && box[1] <= y && y <= box[3]; };
    int inside = in(d, s[0], s[1]) + in(d, s[2], s[1]) + in(d, s[2], s[3]) + in(d, s[0], s[3]);
    if (inside == 4) return Real(r, 1);
    // Counting corners cannot see two rectangles that cross. With 0,4,10,6 and 4,0,6,10 no corner
    // of the first lies in the second, yet they meet, and this interval test on each axis finds
    // it.
    bool meet = s[0] <= d[2] && d[0] <= s[2] && s[1] <= d[3] && d[1] <= s[3];
    Real(r, meet ? 2 : 0);
}

void F_RectangleInTriangle(QNValue& r, CInstance*, CInstance*, int, Args a) {
    float x1 = QNGetFloat(a, 0), y1 = QNGetFloat(a, 1), x2 = QNGetFloat(a, 2), y2 = QNGetFloat(a, 3);
    float t[6];
    for (int i = 0; i < 6; ++i) t[i] = QNGetFloat(a, 4 + i);
    auto in = [&](float x, float y) { return PointInTriangle(x, y, t[0], t[1], t[2], t[3], t[4], t[5]) ? 1 : 0; };
    // The answer rests on the rectangle's four corners: all inside gives 1, one to three give 2,
    // none gives 0. The edge rules of PointInTriangle apply, so a corner on the edge opposite the
    // first triangle corner does not count.
    int n = in(x1, y1) + in(x2, y1) + in(x2, y2) + in(x1, y2);
    Real(r, n == 4 ? 1 : n > 0 ? 2 : 0);
}

void F_RectangleInCircle(QNValue& r, CInstance*, CInstance*, int, Args a) {
    float x1 = QNGetFloat(a, 0), y1 = QNGetFloat(a, 1), x2 = QNGetFloat(a, 2), y2 = QNGetFloat(a, 3);
    float cx = QNGetFloat(a, 4), cy = QNGetFloat(a, 5), rad = QNGetFloat(a, 6);
    // Clamping the centre to the rectangle yields the rectangle's point nearest to it, which needs
    // x1 <= x2 and y1 <= y2. For 0,0,10,10 and a circle at (13,14) with radius 5 that point is
    // (10,10), at squared distance 9 + 16 = 25; this equals the squared radius, so they touch. The
    // corner (0,0) is farther away, so the result is 2 and not 1.
    float nx = std::fmin(std::fmax(x1, cx), x2), ny = std::fmin(std::fmax(y1, cy), y2);
    float r2 = rad * rad;
    auto d2 = [&](float x, float y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy); };
    if (d2(nx, ny) > r2) return Real(r, 0);
    // A circle is convex, so when all four corners are within it the whole rectangle is too.
    bool all = d2(x1, y1) <= r2 && d2(x2, y1) <= r2 && d2(x2, y2) <= r2 && d2(x1, y2) <= r2;
    Real(r, all ? 1 : 2);
}

// ---- motion and placement ------------------------------------------------------------------------------

void F_MoveRandom(QNValue&, CInstance* self, CInstance*, int, Args a) {
    if (self) Motion_MoveRandom(self, QNGetFloat(a, 0), QNGetFloat(a, 1), kMoveRandomTries);
}

void F_PlaceFree(QNValue& r, CInstance* self, CInstance*, int, Args a) {
    Real(r, Command_PlaceFree(self, QNGetFloat(a, 0), QNGetFloat(a, 1)) ? 1 : 0);
}
void F_PlaceEmpty(QNValue& r, CInstance* self, CInstance*, int, Args a) {
    Real(r, Command_PlaceEmpty(self, QNGetFloat(a, 0), QNGetFloat(a, 1)) ? 1 : 0);
}
void F_PlaceMeeting(QNValue& r, CInstance* self, CInstance* other, int, Args a) {
    int32_t t = Target(self, other, a, 2);
    // With no self or other to stand for, the answer is 0 and no collision test is made.
    if (t == -4) return Real(r, 0);
    Real(r, Command_PlaceMeeting(self, t, QNGetFloat(a, 0), QNGetFloat(a, 1)) ? 1 : 0);
}
void F_PlaceSnapped(QNValue& r, CInstance* self, CInstance*, int, Args a) {
    if (!self) return Real(r, 0);
    float hs = QNGetFloat(a, 0), vs = QNGetFloat(a, 1);
    bool ok = true;
    // The distance to the nearest grid line is compared with a small tolerance because positions
    // are floats. A grid size of 0 or less skips its axis, so with both sizes at 0 any instance
    // counts as snapped.
    if (hs > 0) ok = ok && std::fabs(self->x - Command_SnapToGrid(self->x, hs)) < 0.001;
    if (vs > 0) ok = ok && std::fabs(self->y - Command_SnapToGrid(self->y, vs)) < 0.001;
    Real(r, ok ? 1 : 0);
}
void F_MoveSnap(QNValue&, CInstance* self, CInstance*, int, Args a) {
    Command_MoveSnap(self, QNGetFloat(a, 0), QNGetFloat(a, 1));
}
void F_MoveTowardsPoint(QNValue&, CInstance* self, CInstance*, int, Args a) {
    Command_MoveTowardsPoint(self, QNGetFloat(a, 0), QNGetFloat(a, 1), QNGetFloat(a, 2));
}
void F_MoveWrap(QNValue&, CInstance* self, CInstance*, int, Args a) {
    if (!self || !Run_CurrentRoom) return;
    bool hor = QNGetBool(a, 0), ver = QNGetBool(a, 1);
    float m = QNGetFloat(a, 2), w = (float)Run_CurrentRoom->width, h = (float)Run_CurrentRoom->height;
    if (!std::isfinite(m)) return; // a margin of -inf would wrap to -inf
    float x = self->x, y = self->y;
    // The span is the room size plus a margin on both sides, so an instance leaving one side
    // reappears just beyond the other. In a room 100 wide with margin 10, x = -12 becomes 108. One
    // call shifts by a single span at most: -200 becomes -80, which takes another call to bring
    // back.
    if (hor) {
        if (x < -m) x += w + 2 * m;
        if (x > w + m) x -= w + 2 * m;
    }
    if (ver) {
        if (y < -m) y += h + 2 * m;
        if (y > h + m) y -= h + 2 * m;
    }
    self->SetPosition(x, y);
}
// A direction or speed that is not finite leaves the motion as it was (its speeds would be NaN).
void F_MotionSet(QNValue&, CInstance* self, CInstance*, int, Args a) {
    float direction = QNGetFloat(a, 0), speed = QNGetFloat(a, 1);
    if (!self || !std::isfinite(direction) || !std::isfinite(speed)) return;
    self->SetDirection(direction);
    self->SetSpeed(speed);
}
void F_MotionAdd(QNValue&, CInstance* self, CInstance*, int, Args a) {
    float direction = QNGetFloat(a, 0), speed = QNGetFloat(a, 1);
    if (self && std::isfinite(direction) && std::isfinite(speed)) self->AddMotion(direction, speed);
}
// Distance from a point to the instance's bounding box, not to its origin. A point within the box
// or on its border leaves dx and dy at 0 and gives 0. The offsets may be negative, which does no
// harm since they are squared.
void F_DistanceToPoint(QNValue& r, CInstance* self, CInstance*, int, Args a) {
    if (!self) return Real(r, 0);
    if (self->bboxDirty) self->Compute_BoundingBox(true);
    double x = QNGetReal(a, 0), y = QNGetReal(a, 1), dx = 0, dy = 0;
    if (x < self->bbox[0]) dx = x - self->bbox[0];
    else if (x > self->bbox[2]) dx = x - self->bbox[2];
    if (y < self->bbox[1]) dy = y - self->bbox[1];
    else if (y > self->bbox[3]) dy = y - self->bbox[3];
    Real(r, std::sqrt(dx * dx + dy * dy));
}
void F_DistanceToObject(QNValue& r, CInstance* self, CInstance* other, int, Args a) {
    // This starting value is also the answer when the target matches nothing, matches self alone,
    // or there is no self.
    double best = 1000000;
    ForTarget(self, other, Target(self, other, a, 0), false, [&](CInstance* i) { best = std::fmin(best, BoxDistance(i, self)); });
    Real(r, best);
}
// The script's argument order differs from StartPath's: the path and speed come first in both, but
// argument 2 goes last and argument 3 is passed inverted. F_PathEnd makes the same call with path
// -1.
void F_PathStart(QNValue&, CInstance* self, CInstance*, int, Args a) {
    if (self)
        self->StartPath(QNGetInt32(a, 0), QNGetFloat(a, 1), 1, 0, !QNGetBool(a, 3), QNGetInt32(a, 2));
}
void F_PathEnd(QNValue&, CInstance* self, CInstance*, int, Args) {
    if (self) self->StartPath(-1, 0, 1, 0, false, 0);
}

void F_MoveContact(QNValue&, CInstance* self, CInstance*, int, Args a) {
    if (!self) return;
    // The starting position picks the direction of work: from a free place the instance moves
    // until it makes contact, from an occupied one it moves until it is out. The -1 stands where
    // the two-argument variants pass the script's maximum.
    if (Command_PlaceFree(self, self->x, self->y)) Subsystem::Motion_MoveContact(self, QNGetReal(a, 0), -1, false);
    else Subsystem::Motion_MoveOutside(self, QNGetReal(a, 0), -1, false);
}
// The All parameter is fixed at registration: the names ending in _solid use false and those
// ending in _all use true, here and in the two templates that follow. Plain move_bounce shares the
// false version.
template <bool All> void F_MoveContactN(QNValue&, CInstance* self, CInstance*, int, Args a) {
    if (self) Subsystem::Motion_MoveContact(self, QNGetReal(a, 0), QNGetReal(a, 1), All);
}
template <bool All> void F_MoveOutsideN(QNValue&, CInstance* self, CInstance*, int, Args a) {
    if (self) Subsystem::Motion_MoveOutside(self, QNGetReal(a, 0), QNGetReal(a, 1), All);
}
template <bool All> void F_MoveBounce(QNValue&, CInstance* self, CInstance*, int, Args a) {
    if (self) Subsystem::Motion_MoveBounce(QNGetBool(a, 0), self, All);
}

// ---- motion planning -------------------------------------------------------------------------------------

bool PathChecked(Args a, int i) {
    // The path planners need an existing path to write into. When this fails the callers return at
    // once, before touching r, so the check has to stay ahead of everything else in them.
    if (Subsystem::Path_Exists(QNGetInt32(a, i))) return true;
    Error_Report("Trying to assign to a non-existing path.", false);
    return false;
}
void F_MpLinearStep(QNValue& r, CInstance* self, CInstance*, int, Args a) {
    // Target -3 stands for all instances, with the script's flag passed on to choose among them.
    // The _object variants reuse the same function with a resolved target and true in place of the
    // flag. Without a self the && skips the call and the result is 0.
    Real(r, self && Subsystem::Motion_LinearStep(self, QNGetReal(a, 0), QNGetReal(a, 1), QNGetReal(a, 2), -3, QNGetBool(a, 3)));
}
void F_MpLinearPath(QNValue& r, CInstance* self, CInstance*, int, Args a) {
    if (!PathChecked(a, 0)) return;
    Real(r, self && Subsystem::Motion_LinearPath(self, QNGetInt32(a, 0), QNGetReal(a, 1), QNGetReal(a, 2),
                                                 QNGetReal(a, 3), -3, QNGetBool(a, 4)));
}
void F_MpLinearStepObject(QNValue& r, CInstance* self, CInstance* other, int, Args a) {
    Real(r, self && Subsystem::Motion_LinearStep(self, QNGetReal(a, 0), QNGetReal(a, 1), QNGetReal(a, 2),
                                                 Target(self, other, a, 3), true));
}
void F_MpLinearPathObject(QNValue& r, CInstance* self, CInstance* other, int, Args a) {
    if (!PathChecked(a, 0)) return;
    Real(r, self && Subsystem::Motion_LinearPath(self, QNGetInt32(a, 0), QNGetReal(a, 1), QNGetReal(a, 2),
                                                 QNGetReal(a, 3), Target(self, other, a, 4), true));
}
void F_MpPotentialSettings(QNValue&, CInstance*, CInstance*, int, Args a) {
    double rot = QNGetReal(a, 0), step = QNGetReal(a, 1), ahead = QNGetReal(a, 2);
    // Each of the three numbers is raised to at least 1, so 0 or a negative setting never reaches
    // the planner: a step of 0.5 is stored as 1.
    Subsystem::Motion_SetPotentialSettings(rot < 1 ? 1 : rot, step < 1 ? 1 : step, ahead < 1 ? 1 : ahead, QNGetBool(a, 3));
}
void F_MpPotentialStep(QNValue& r, CInstance* self, CInstance*, int, Args a) {
    Real(r, self && Subsystem::Motion_PotentialStep(self, QNGetReal(a, 0), QNGetReal(a, 1), QNGetReal(a, 2), -3,
                                                    QNGetBool(a, 3)));
}
void F_MpPotentialPath(QNValue& r, CInstance* self, CInstance*, int, Args a) {
    if (!PathChecked(a, 0)) return;
    Real(r, self && Subsystem::Motion_PotentialPath(self, QNGetInt32(a, 0), QNGetReal(a, 1), QNGetReal(a, 2),
                                                    QNGetReal(a, 3), QNGetReal(a, 4), -3, QNGetBool(a, 5)));
}
void F_MpPotentialStepObject(QNValue& r, CInstance* self, CInstance* other, int, Args a) {
    Real(r, self && Subsystem::Motion_PotentialStep(self, QNGetReal(a, 0), QNGetReal(a, 1), QNGetReal(a, 2),
                                                    Target(self, other, a, 3), true));
}
void F_MpPotentialPathObject(QNValue& r, CInstance* self, CInstance* other, int, Args a) {
    if (!PathChecked(a, 0)) return;
    Real(r, self && Subsystem::Motion_PotentialPath(self, QNGetInt32(a, 0), QNGetReal(a, 1), QNGetReal(a, 2),
                                                    QNGetReal(a, 3), QNGetReal(a, 4), Target(self, other, a, 5), true));
}
// One handler body serves the grid operations, with the operation's name baked in as a template
// argument. The count and raw arguments are forwarded, so MotionGrid_Call does the decoding and
// writes the result.
template <const char* Op> void F_MpGrid(QNValue& r, CInstance* self, CInstance*, int argc, Args a) {
    Subsystem::MotionGrid_Call(Op, self, argc, a, &r);
}
void F_MpGridPath(QNValue& r, CInstance* self, CInstance*, int argc, Args a) {
    // Kept apart from F_MpGrid because argument 1 is a path index that must be checked before the
    // grid is searched.
    if (!PathChecked(a, 1)) return;
    Subsystem::MotionGrid_Call("path", self, argc, a, &r);
}
// These have to be named arrays with static storage, since a string literal cannot be a template
// argument. A new operation needs an array here as well as its table entry.
constexpr char kGridCreate[] = "create", kGridDestroy[] = "destroy", kGridClearAll[] = "clear_all",
               kGridClearCell[] = "clear_cell", kGridClearRect[] = "clear_rectangle", kGridAddCell[] = "add_cell",
               kGridGetCell[] = "get_cell", kGridAddRect[] = "add_rectangle", kGridAddInstances[] = "add_instances",
               kGridDraw[] = "draw", kGridToDs[] = "to_ds_grid";

// ---- collisions and queries ----------------------------------------------------------------------------

void F_CollisionPoint(QNValue& r, CInstance* self, CInstance* other, int, Args a) {
    // The target goes through Target first, so -1, -2 and instance objects reach the command as
    // plain ids. The collision builtins below follow the same pattern.
    ReturnInstance(r, Command_CollisionPoint(self, QNGetFloat(a, 0), QNGetFloat(a, 1), Target(self, other, a, 2),
                                             QNGetBool(a, 3), QNGetBool(a, 4)));
}
void F_CollisionRectangle(QNValue& r, CInstance* self, CInstance* other, int, Args a) {
    ReturnInstance(r, Command_CollisionRectangle(self, QNGetFloat(a, 0), QNGetFloat(a, 1), QNGetFloat(a, 2),
                                                 QNGetFloat(a, 3), Target(self, other, a, 4), QNGetBool(a, 5),
                                                 QNGetBool(a, 6)));
}
void F_CollisionCircle(QNValue& r, CInstance* self, CInstance* other, int, Args a) {
    float x = QNGetFloat(a, 0), y = QNGetFloat(a, 1), rad = QNGetFloat(a, 2);
    // A circle is passed as an ellipse given by its enclosing box: centre x 50 with radius 10
    // spans 40 to 60.
    ReturnInstance(r, Command_CollisionEllipse(self, x - rad, y - rad, x + rad, y + rad, Target(self, other, a, 3),
                                               QNGetBool(a, 4), QNGetBool(a, 5)));
}
void F_CollisionEllipse(QNValue& r, CInstance* self, CInstance* other, int, Args a) {
    ReturnInstance(r, Command_CollisionEllipse(self, QNGetFloat(a, 0), QNGetFloat(a, 1), QNGetFloat(a, 2),
                                               QNGetFloat(a, 3), Target(self, other, a, 4), QNGetBool(a, 5),
                                               QNGetBool(a, 6)));
}
void F_CollisionLine(QNValue& r, CInstance* self, CInstance* other, int, Args a) {
    ReturnInstance(r, Command_CollisionLine(self, QNGetFloat(a, 0), QNGetFloat(a, 1), QNGetFloat(a, 2),
                                            QNGetFloat(a, 3), Target(self, other, a, 4), QNGetBool(a, 5),
                                            QNGetBool(a, 6)));
}
void F_InstanceFind(QNValue& r, CInstance* self, CInstance* other, int, Args a) {
    int32_t n = QNGetInt32(a, 1);
    int32_t index = -1;
    CInstance* found = nullptr;
    TargetIterator it;
    TargetIterator_Init(&it, QNGetInt32(a, 0), self, other, false);
    for (CInstance* i; (i = TargetIterator_Current(&it)); TargetIterator_Next(&it)) {
        // Just live instances advance the index, which starts at -1 so that the first live one
        // gets 0. With n = 1 the loop stops at the second live instance; an n past the last one
        // runs the iterator out and leaves found null.
        if (Live(i)) ++index;
        if (index == n) {
            found = i;
            break;
        }
    }
    ReturnInstance(r, found);
}
void F_InstanceExists(QNValue& r, CInstance* self, CInstance* other, int, Args a) {
    Real(r, Instance_Exists(self, other, QNGetInt32(a, 0)) ? 1 : 0);
}
void F_InstanceNumber(QNValue& r, CInstance* self, CInstance* other, int, Args a) {
    int32_t t = QNGetInt32(a, 0);
    // Command_InstanceNumber is given no self or other, so these two targets have to be answered
    // here. Each is a single instance, hence 1 or 0.
    if (t == -1) return Real(r, Live(self) ? 1 : 0);
    if (t == -2) return Real(r, Live(other) ? 1 : 0);
    Real(r, Command_InstanceNumber(t));
}
void F_InstancePosition(QNValue& r, CInstance* self, CInstance* other, int, Args a) {
    ReturnInstance(r, Command_InstancePosition(QNGetFloat(a, 0), QNGetFloat(a, 1), Target(self, other, a, 2)));
}
void F_InstanceNearest(QNValue& r, CInstance* self, CInstance* other, int, Args a) {
    ReturnInstance(r, Command_InstanceNearest(QNGetFloat(a, 0), QNGetFloat(a, 1), QNGetInt32(a, 2)));
}
void F_InstanceFurthest(QNValue& r, CInstance* self, CInstance* other, int, Args a) {
    ReturnInstance(r, Command_InstanceFurthest(QNGetFloat(a, 0), QNGetFloat(a, 1), QNGetInt32(a, 2)));
}
void F_InstancePlace(QNValue& r, CInstance* self, CInstance* other, int, Args a) {
    ReturnInstance(r, Command_InstancePlace(self, QNGetFloat(a, 0), QNGetFloat(a, 1), Target(self, other, a, 2)));
}
void F_InstanceCreate(QNValue& r, CInstance*, CInstance*, int, Args a) {
    // The object comes last in the script's arguments but first in the command's. When ids are
    // returned as numbers, a failed creation gives -1 here and not the usual -4.
    ReturnInstance(r, Command_CreateInstance(QNGetInt32(a, 2), QNGetFloat(a, 0), QNGetFloat(a, 1)), -1);
}
void F_InstanceCreateDepth(QNValue& r, CInstance*, CInstance*, int, Args a) {
    ReturnInstance(r, Command_CreateInstanceDepth(QNGetInt32(a, 3), QNGetFloat(a, 0), QNGetFloat(a, 1), QNGetFloat(a, 2)),
                   -1);
}
void F_InstanceCreateLayer(QNValue& r, CInstance*, CInstance*, int, Args a) {
    int32_t object = QNGetInt32(a, 3);
    float x = QNGetFloat(a, 0), y = QNGetFloat(a, 1);
    // The object is checked before the layer, so nothing is created and no layer is looked up for
    // a bad object index.
    if (!Object_Exists(object)) {
        Error_Report(Run_FormatNumberMessage("Creating instance for non-existing object: ", object), false);
        return ReturnInstance(r, nullptr);
    }
    int32_t layer;
    // A string is looked up as a layer name, anything else is read as a layer id. Both failures
    // return no instance, but an unknown name raises an error report while an unknown id just
    // prints a console line.
    if (a[2].kind == VALUE_STRING) {
        const char* name = QNGetString(a, 2);
        layer = Subsystem::Layer_FindByName(name);
        if (layer < 0) {
            char text[512];
            std::snprintf(text, sizeof text, "instance_create_layer :: specified layer \"%s\" does not exist", name ? name : "");
            Error_Report(text, true);
            return ReturnInstance(r, nullptr);
        }
    } else {
        layer = QNGetInt32(a, 2);
        if (!Subsystem::Layer_Exists(layer)) {
            g_MainConsole.Output("Specified layer does not exist\n");
            return ReturnInstance(r, nullptr);
        }
    }
    CInstance* inst = Subsystem::Layer_CreateInstance(x, y, layer, object);
    if (inst) {
        // Layer_CreateInstance is followed by the creation events here, pre-create before create,
        // and the mark that they have run is set after both. The new instance acts as both self
        // and other.
        PerformEvent_Instance(inst, inst, EVENT_PRECREATE, 0);
        PerformEvent_Instance(inst, inst, EVENT_CREATE, 0);
        inst->createPerformed = 1;
    }
    ReturnInstance(r, inst);
}
void F_InstanceCopy(QNValue& r, CInstance* self, CInstance*, int, Args a) {
    if (!self || !Run_CurrentRoom) return Real(r, -4);
    CInstance* c = Run_CurrentRoom->CreateInstance(self->x, self->y, self->objectIndex);
    // CopyFrom overwrites the new instance with self's state, id included. Without saving the id
    // and putting it back, two instances would answer to the same number.
    int32_t id = c->id;
    c->CopyFrom(self, true);
    c->id = id;
    c->mouseOver = 2; // a new instance: the mouse has not been over it yet
    PendingArray_Push(&DepthChangeArray, c);
    // The creation events are optional. Without them the copy simply goes on with the state it
    // took from self, since running create would set that state up afresh.
    if (QNGetBool(a, 0)) {
        PerformEvent_Instance(c, c, EVENT_PRECREATE, 0);
        PerformEvent_Instance(c, c, EVENT_CREATE, 0);
        c->createPerformed = 1;
    }
    Real(r, id);
}
void F_InstanceChange(QNValue&, CInstance* self, CInstance*, int, Args a) {
    Command_ChangeInstance(self, QNGetInt32(a, 0), QNGetBool(a, 1));
}
void F_InstanceDestroy(QNValue&, CInstance* self, CInstance* other, int argc, Args a) {
    Instance_DestroyFromArgs(self, other, argc, a);
}
void F_InstanceSprite(QNValue&, CInstance* self, CInstance*, int, Args a) { Command_SetInstanceSprite(self, QNGetInt32(a, 0)); }
void F_PositionEmpty(QNValue& r, CInstance*, CInstance*, int, Args a) {
    // Tests against -3, all instances, and inverts the answer: any hit at the point gives 0.
    Real(r, Command_PositionMeeting(QNGetFloat(a, 0), QNGetFloat(a, 1), -3) ? 0 : 1);
}
void F_PositionMeeting(QNValue& r, CInstance* self, CInstance* other, int, Args a) {
    int32_t t = Target(self, other, a, 2);
    // The result is a boolean value here, whereas F_PlaceMeeting writes a number. The test for -4
    // comes first and skips the search when self or other is missing.
    QNValue_SetBool(&r, t != -4 && Command_PositionMeeting(QNGetFloat(a, 0), QNGetFloat(a, 1), t));
}
void F_PositionDestroy(QNValue&, CInstance*, CInstance*, int, Args a) { Command_PositionDestroy(QNGetFloat(a, 0), QNGetFloat(a, 1)); }
void F_PositionChange(QNValue&, CInstance*, CInstance*, int, Args a) {
    Command_PositionChange(QNGetFloat(a, 0), QNGetFloat(a, 1), QNGetInt32(a, 2), QNGetBool(a, 3));
}

// instance_id[n]: the n-th instance of the room's active list.
void F_InstanceIdGet(QNValue& r, CInstance*, CInstance*, int, Args a) {
    int32_t n = QNGetInt32(a, 0);
    CInstance* found = nullptr;
    // The index is counted down along the list, so each call costs a walk of up to n + 1 entries.
    // Liveness is not tested: an instance marked for deletion but still linked keeps its place. A
    // negative index or one past the end finds nothing.
    if (Run_CurrentRoom && n >= 0)
        for (CInstance* i = Run_CurrentRoom->activeList.head; i; i = i->next)
            if (n-- == 0) {
                found = i;
                break;
            }
    ReturnInstance(r, found);
}

// ---- activation ------------------------------------------------------------------------------------------

template <class F> void ForRoom(bool deactivatedToo, F f) {
    // Walks the room's own lists and does nothing without a room. The next pointer is read after f
    // returns, so f must neither free the instance nor unlink it; changes of list membership have
    // to be deferred.
    CGameRoom* room = Run_CurrentRoom;
    if (!room) return;
    for (CInstance* i = room->activeList.head; i; i = i->next) f(i);
    if (deactivatedToo)
        for (CInstance* i = room->deactivatedList.head; i; i = i->next) f(i);
}

void F_DeactivateAll(QNValue&, CInstance* self, CInstance*, int, Args a) {
    // Self is deactivated along with the rest and brought back by the next statement when asked
    // for. The deactivated list is walked too, because an instance there whose flag has been
    // cleared passes Live and must be switched off again.
    ForRoom(true, [](CInstance* i) { if (Live(i)) Deactivate(i, true); });
    if (QNGetBool(a, 0) && self && !self->markedForDeletion) Deactivate(self, false);
}
void F_DeactivateObject(QNValue&, CInstance* self, CInstance* other, int, Args a) {
    // Matches are gathered first and switched off afterwards, so the target iterator never
    // advances over instances whose state is being changed beneath it.
    std::vector<CInstance*> hit;
    ForTarget(self, other, QNGetInt32(a, 0), false, [&](CInstance* i) { if (Live(i)) hit.push_back(i); });
    for (CInstance* i : hit) Deactivate(i, true);
}
void F_DeactivateRegion(QNValue&, CInstance* self, CInstance*, int, Args a) {
    float l = QNGetFloat(a, 0), t = QNGetFloat(a, 1), w = QNGetFloat(a, 2), h = QNGetFloat(a, 3);
    bool inside = QNGetBool(a, 4), notMe = QNGetBool(a, 5);
    ForRoom(false, [&](CInstance* i) {
        // One comparison serves both modes. With inside true, an instance that overlaps the region
        // has outside false, the two differ, and it is deactivated; with inside false, the ones
        // wholly outside are. An instance touching the border counts as overlapping.
        if (Live(i) && BoxOutside(i, l, t, w, h) != inside) Deactivate(i, true);
    });
    if (notMe && self && !self->markedForDeletion && self->deactivated) Deactivate(self, false);
}
void F_ActivateAll(QNValue&, CInstance*, CInstance*, int, Args) {
    ForRoom(true, [](CInstance* i) { if (i->deactivated && !i->markedForDeletion) Deactivate(i, false); });
}
void F_ActivateObject(QNValue&, CInstance* self, CInstance* other, int, Args a) {
    int32_t t = QNGetInt32(a, 0);
    // Self and other are single known instances, so they are activated directly without searching
    // the room.
    if (t == -1 || t == -2) {
        CInstance* i = t == -1 ? self : other;
        if (i && !i->markedForDeletion) Deactivate(i, false);
        return;
    }
    ForRoom(true, [&](CInstance* i) {
        if (!i->deactivated || i->markedForDeletion) return;
        // The number's range tells what it names: -3 matches everything, 100000 and above is an
        // instance id, anything lower is an object index. So 100012 can wake one id, while 5 wakes
        // the instances of object 5 and of objects descending from it.
        bool match = t == -3 || (t >= 100000 ? i->id == t : (i->objectIndex == t || (i->object && i->object->HasAncestor(t))));
        if (match) Deactivate(i, false);
    });
}
void F_ActivateRegion(QNValue&, CInstance*, CInstance*, int, Args a) {
    float l = QNGetFloat(a, 0), t = QNGetFloat(a, 1), w = QNGetFloat(a, 2), h = QNGetFloat(a, 3);
    bool inside = QNGetBool(a, 4);
    ForRoom(true, [&](CInstance* i) {
        if (!i->deactivated || i->markedForDeletion) return;
        // An instance without a sprite or mask has no meaningful box, so its position is tested as
        // a point instead. As in BoxOutside, a point exactly on the border counts as inside.
        bool outside = HasSpriteOrMask(i) ? BoxOutside(i, l, t, w, h)
                                          : (l > i->x || i->x > l + w || t > i->y || i->y > t + h);
        if (outside != inside) Deactivate(i, false);
    });
}

// An element of the keep or always list names an instance by its id, its object or an ancestor of its object.
bool ListNames(QNValue* list, CInstance* i) {
    // A missing argument, a value that is not an array and an empty array all name nobody. Just
    // the first row of the array is read, so a list has to be one-dimensional.
    if (!list || list->kind != VALUE_ARRAY || !list->arr || list->arr->m_rowCount < 1) return false;
    const QNArrayRow& row = list->arr->m_pRows[0];
    for (int32_t k = 0; k < row.length; ++k) {
        QNValue* cell = &row.values[k];
        // Cells that are not numbers, such as strings, are skipped and do not end the search.
        if (cell->kind != VALUE_REAL && cell->kind != VALUE_INT32 && cell->kind != VALUE_INT64) continue;
        int32_t v = ValueToInt32(cell);
        if (v == i->id || v == i->objectIndex || (Object_Exists(v) && i->object && i->object->HasAncestor(v))) return true;
    }
    return false;
}
void F_DeactivateRegionSpecial(QNValue&, CInstance* self, CInstance*, int argc, Args a) {
    float l = QNGetFloat(a, 0), t = QNGetFloat(a, 1), w = QNGetFloat(a, 2), h = QNGetFloat(a, 3);
    bool inside = QNGetBool(a, 4);
    // The registry counts five arguments; the further three are read only when they were passed.
    bool notMe = argc > 5 && QNGetBool(a, 5);
    QNValue* keep = argc > 6 ? &a[6] : nullptr;
    QNValue* always = argc > 7 ? &a[7] : nullptr;
    ForRoom(false, [&](CInstance* i) {
        if (!Live(i)) return;
        // The order gives the lists their priority: an instance in the always list is switched off
        // wherever it is, even if the keep list names it too; the keep list then spares its
        // instances, and the region decides for the rest. The return leaves the lambda, not the
        // walk.
        if (ListNames(always, i)) Deactivate(i, true);
        else if (ListNames(keep, i)) return;
        else if (BoxOutside(i, l, t, w, h) != inside) Deactivate(i, true);
    });
    if (notMe && self && !self->markedForDeletion && self->deactivated) Deactivate(self, false);
}

// ---- rooms and the game --------------------------------------------------------------------------------

void F_RoomGoto(QNValue&, CInstance*, CInstance*, int, Args a) { Command_RoomGoto(QNGetInt32(a, 0)); }
void F_RoomGotoPrevious(QNValue&, CInstance*, CInstance*, int, Args) { Command_RoomGotoPrevious(); }
void F_RoomGotoNext(QNValue&, CInstance*, CInstance*, int, Args) { Command_RoomGotoNext(); }
void F_RoomPrevious(QNValue& r, CInstance*, CInstance*, int, Args a) {
    int32_t n = QNGetInt32(a, 0);
    // The first room has no predecessor and an unknown room has no neighbours; both give -1, and
    // Room_GetPrevious is called just for a room that has one. F_RoomNext mirrors this at the
    // other end.
    Real(r, Room_Exists(n) && n != Room_GetFirst() ? Room_GetPrevious(n) : -1);
}
void F_RoomNext(QNValue& r, CInstance*, CInstance*, int, Args a) {
    int32_t n = QNGetInt32(a, 0);
    Real(r, Room_Exists(n) && n != Room_GetLast() ? Room_GetNext(n) : -1);
}
void F_RoomRestart(QNValue&, CInstance*, CInstance*, int, Args) { Command_RoomRestart(); }
void F_GameEnd(QNValue&, CInstance*, CInstance*, int, Args) { Command_GameEnd(); }
void F_GameRestart(QNValue&, CInstance*, CInstance*, int, Args) { Command_GameRestart(); }
void F_GameLoad(QNValue&, CInstance*, CInstance*, int, Args a) { Subsystem::GameSave_RequestLoad(QNGetString(a, 0)); }
void F_GameSave(QNValue&, CInstance*, CInstance*, int, Args a) { Subsystem::GameSave_SaveToFile(QNGetString(a, 0)); }
void F_GameSaveBuffer(QNValue&, CInstance*, CInstance*, int, Args a) { Subsystem::GameSave_SaveToBuffer(QNGetInt32(a, 0)); }
void F_GameLoadBuffer(QNValue&, CInstance*, CInstance*, int, Args a) { Subsystem::GameSave_QueueLoad(QNGetInt32(a, 0)); }
// Serves both transition_define and transition_exists: nothing is defined, and a script asking
// about a transition gets -1.
void F_TransitionNothing(QNValue& r, CInstance*, CInstance*, int, Args) { Real(r, -1); }
void F_Sleep(QNValue&, CInstance*, CInstance*, int, Args a) {
    // Milliseconds of any size (an infinite or huge wait is held to the longest one the clock counts).
    Subsystem::Thread_SleepMicroseconds(Int64Saturated(QNGetReal(a, 0) * 1000));
}
} // namespace

// Puts the instance at a random free place in the room, trying up to the given number of times. If
// no attempt finds a free place, the instance stays where it was and the caller gets no signal.
void Motion_MoveRandom(CInstance* self, float hs, float vs, int tries) {
    if (!self || !Run_CurrentRoom || !std::isfinite(hs) || !std::isfinite(vs)) return; // inf snaps give NaN
    double xl = 0, xh = Run_CurrentRoom->width, yl = 0, yh = Run_CurrentRoom->height;
    // Narrows the range of the origin so that the whole box stays in the room. In a room 640 wide,
    // an instance at x = 100 with a box from 84 to 116 gets xl = 16 and xh = 640 + 100 - 116 =
    // 624. Without a sprite or mask the origin may land anywhere in the room.
    if (HasSpriteOrMask(self)) {
        if (self->bboxDirty) self->Compute_BoundingBox(true);
        xl = std::nearbyint(self->x - self->bbox[0]);
        xh = std::nearbyint(Run_CurrentRoom->width + self->x - self->bbox[2]);
        yl = std::nearbyint(self->y - self->bbox[1]);
        yh = std::nearbyint(Run_CurrentRoom->height + self->y - self->bbox[3]);
    }
    // A random offset below the width of the range, from the engine's generator (so random_set_seed and
    // randomize reach it); a range too wide for an integer is cut to the widest one.
    auto offset = [](double lo, double hi) {
        double d = std::fabs(hi - lo);
        return (double)Random_Int(d < 2147483647.0 ? (int32_t)d : INT32_MAX);
    };
    for (int k = 0; k < tries; ++k) {
        double x = xl + offset(xl, xh);
        double y = yl + offset(yl, yh);
        // Rounds down to the grid, so 75 with a step of 32 becomes 64. This comes before the free
        // test so that the position tested is the position applied. A step of 0 or less leaves the
        // axis unsnapped.
        if (hs > 0) x = hs * std::floor(x / hs);
        if (vs > 0) y = vs * std::floor(y / vs);
        if (Command_PlaceFree(self, (float)x, (float)y)) {
            self->SetPosition((float)x, (float)y);
            return;
        }
    }
}

// True when at least one live instance matches. One that is marked for deletion or deactivated
// does not count, even if the iterator still yields it.
bool Instance_Exists(CInstance* self, CInstance* other, int32_t target) {
    bool any = false;
    ForTarget(self, other, target, false, [&](CInstance* i) { any = any || Live(i); });
    return any;
}

int32_t Instance_CreateGetId(float x, float y, int32_t object) {
    CInstance* inst = Command_CreateInstance(object, x, y);
    return inst ? inst->id : -1;
}

// Destroys every live match of a target. With the flag set the work goes to
// Command_DestroyInstance; without it the destroy event is skipped, but the cleanup event still
// runs so the instance can release what it holds. Here an instance is just marked and counted in
// the room, not freed.
void Instance_DestroyTarget(CInstance* self, CInstance* other, int32_t target, bool runDestroyEvent) {
    ForTarget(self, other, target, false, [&](CInstance* i) {
        // Skips instances already marked, so a second destroy neither repeats the cleanup event
        // nor raises pendingDeletions again.
        if (!Live(i)) return;
        if (runDestroyEvent) {
            Command_DestroyInstance(i);
            return;
        }
        // The cleanup event runs while the instance is still live, before the mark makes Live
        // reject it.
        PerformEvent_Instance(i, i, EVENT_CLEANUP, 0);
        i->markedForDeletion = 1;
        if (Run_CurrentRoom) ++Run_CurrentRoom->pendingDeletions;
    });
}

void Instance_DestroyFromArgs(CInstance* self, CInstance* other, int argc, QNValue* args) {
    // Called without arguments, a script destroys the calling instance. The value -1 is left as it
    // is, because the iterator in Instance_DestroyTarget receives self and other and resolves it.
    int32_t target = -1;
    if (argc > 0) {
        // An instance given as an object value stands for its id; numbers keep their target meaning.
        bool instanceValue = args[0].kind == VALUE_OBJECT && args[0].obj &&
                             static_cast<QNObjectBase*>(args[0].obj)->objectKind == OBJECT_KIND_INSTANCE;
        target = instanceValue ? static_cast<CInstance*>(static_cast<QNObjectBase*>(args[0].obj))->id
                               : QNGetInt32(args, 0);
    }
    // The destroy event runs unless a second argument says otherwise, so one argument alone
    // behaves like an ordinary destroy.
    bool events = argc > 1 ? QNGetBool(args, 1) : true;
    Instance_DestroyTarget(self, other, target, events);
}

// Makes the handlers callable from scripts by entering each name with its handler, argument count
// and flag. The table is static, so the name pointers stay valid for the life of the program.
void MotionInstance_Register() {
    struct Entry {
        const char* name;
        TRoutine f;
        // Handlers such as F_MoveWrap read fixed argument positions without looking at the count,
        // so this number must cover the highest index read: F_MoveWrap reads 0 to 2 and is entered
        // with 3. A value of -1 marks a varying count, as for instance_destroy, whose handler
        // checks argc itself.
        int argc;
        int flag;
    };
    // Several names may share one handler, as move_bounce and move_bounce_solid do, so a change to
    // a handler should be checked against every entry that uses it.
    static const Entry kEntries[] = {
        {"move_random", F_MoveRandom, 2, 0},
        {"place_free", F_PlaceFree, 2, 0},
        {"place_empty", F_PlaceEmpty, 2, 0},
        {"place_meeting", F_PlaceMeeting, 3, 0},
        {"place_snapped", F_PlaceSnapped, 2, 0},
        {"move_snap", F_MoveSnap, 2, 0},
        {"move_towards_point", F_MoveTowardsPoint, 3, 0},
        {"move_contact", F_MoveContact, 1, 0},
        {"move_contact_solid", F_MoveContactN<false>, 2, 0},
        {"move_contact_all", F_MoveContactN<true>, 2, 0},
        {"move_outside_solid", F_MoveOutsideN<false>, 2, 0},
        {"move_outside_all", F_MoveOutsideN<true>, 2, 0},
        {"move_bounce", F_MoveBounce<false>, 1, 0},
        {"move_bounce_solid", F_MoveBounce<false>, 1, 0},
        {"move_bounce_all", F_MoveBounce<true>, 1, 0},
        {"move_wrap", F_MoveWrap, 3, 0},
        {"motion_set", F_MotionSet, 2, 0},
        {"motion_add", F_MotionAdd, 2, 0},
        {"distance_to_point", F_DistanceToPoint, 2, 0},
        {"distance_to_object", F_DistanceToObject, 1, 0},
        {"path_start", F_PathStart, 4, 0},
        {"path_end", F_PathEnd, 0, 0},
        {"mp_linear_step", F_MpLinearStep, 4, 0},
        {"mp_linear_path", F_MpLinearPath, 5, 1},
        {"mp_linear_step_object", F_MpLinearStepObject, 4, 0},
        {"mp_linear_path_object", F_MpLinearPathObject, 5, 1},
        {"mp_potential_settings", F_MpPotentialSettings, 4, 0},
        {"mp_potential_step", F_MpPotentialStep, 4, 0},
        {"mp_potential_path", F_MpPotentialPath, 6, 1},
        {"mp_potential_step_object", F_MpPotentialStepObject, 4, 0},
        {"mp_potential_path_object", F_MpPotentialPathObject, 6, 1},
        {"mp_grid_create", F_MpGrid<kGridCreate>, 6, 1},
        {"mp_grid_destroy", F_MpGrid<kGridDestroy>, 1, 1},
        {"mp_grid_clear_all", F_MpGrid<kGridClearAll>, 1, 1},
        {"mp_grid_clear_cell", F_MpGrid<kGridClearCell>, 3, 1},
        {"mp_grid_clear_rectangle", F_MpGrid<kGridClearRect>, 5, 1},
        {"mp_grid_add_cell", F_MpGrid<kGridAddCell>, 3, 1},
        {"mp_grid_get_cell", F_MpGrid<kGridGetCell>, 3, 1},
        {"mp_grid_add_rectangle", F_MpGrid<kGridAddRect>, 5, 1},
        {"mp_grid_add_instances", F_MpGrid<kGridAddInstances>, 3, 1},
        {"mp_grid_path", F_MpGridPath, 7, 1},
        {"mp_grid_draw", F_MpGrid<kGridDraw>, 1, 1},
        {"mp_grid_to_ds_grid", F_MpGrid<kGridToDs>, 2, 1},
        {"collision_point", F_CollisionPoint, 5, 0},
        {"collision_rectangle", F_CollisionRectangle, 7, 0},
        {"collision_circle", F_CollisionCircle, 6, 0},
        {"collision_ellipse", F_CollisionEllipse, 7, 0},
        {"collision_line", F_CollisionLine, 7, 0},
        {"instance_find", F_InstanceFind, 2, 0},
        {"instance_exists", F_InstanceExists, 1, 0},
        {"instance_number", F_InstanceNumber, 1, 0},
        {"instance_position", F_InstancePosition, 3, 0},
        {"instance_nearest", F_InstanceNearest, 3, 0},
        {"instance_furthest", F_InstanceFurthest, 3, 0},
        {"instance_place", F_InstancePlace, 3, 0},
        {"instance_create", F_InstanceCreate, 3, 0},
        {"instance_create_depth", F_InstanceCreateDepth, 4, 0},
        {"instance_create_layer", F_InstanceCreateLayer, 4, 0},
        {"instance_copy", F_InstanceCopy, 1, 0},
        {"instance_change", F_InstanceChange, 2, 0},
        {"instance_destroy", F_InstanceDestroy, -1, 0},
        {"instance_sprite", F_InstanceSprite, 1, 0},
        {"position_empty", F_PositionEmpty, 2, 0},
        {"position_meeting", F_PositionMeeting, 3, 0},
        {"position_destroy", F_PositionDestroy, 2, 0},
        {"position_change", F_PositionChange, 4, 0},
        {"instance_id_get", F_InstanceIdGet, 1, 0},
        {"instance_deactivate_all", F_DeactivateAll, 1, 0},
        {"instance_deactivate_object", F_DeactivateObject, 1, 0},
        {"instance_deactivate_region", F_DeactivateRegion, 6, 0},
        {"instance_activate_all", F_ActivateAll, 0, 0},
        {"instance_activate_object", F_ActivateObject, 1, 0},
        {"instance_activate_region", F_ActivateRegion, 5, 0},
        {"instance_deactivate_region_special", F_DeactivateRegionSpecial, 5, 0},
        {"room_goto", F_RoomGoto, 1, 0},
        {"room_goto_previous", F_RoomGotoPrevious, 0, 0},
        {"room_goto_next", F_RoomGotoNext, 0, 0},
        {"room_previous", F_RoomPrevious, 1, 0},
        {"room_next", F_RoomNext, 1, 0},
        {"room_restart", F_RoomRestart, 0, 0},
        {"game_end", F_GameEnd, 0, 0},
        {"game_restart", F_GameRestart, 0, 0},
        {"game_load", F_GameLoad, 1, 0},
        {"game_save", F_GameSave, 1, 0},
        {"game_save_buffer", F_GameSaveBuffer, 1, 0},
        {"game_load_buffer", F_GameLoadBuffer, 1, 0},
        {"transition_define", F_TransitionNothing, 2, 1},
        {"transition_exists", F_TransitionNothing, 1, 1},
        {"sleep", F_Sleep, 1, 0},
        {"point_in_rectangle", F_PointInRectangle, 6, 1},
        {"point_in_triangle", F_PointInTriangle, 8, 1},
        {"point_in_circle", F_PointInCircle, 5, 1},
        {"rectangle_in_rectangle", F_RectangleInRectangle, 8, 1},
        {"rectangle_in_triangle", F_RectangleInTriangle, 10, 1},
        {"rectangle_in_circle", F_RectangleInCircle, 7, 1},
    };
    for (const Entry& e : kEntries) Code_Function_Register(e.name, e.f, e.argc, e.flag);
}
