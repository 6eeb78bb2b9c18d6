#include "Run/Run_Command.h"
#include "Code/VM_Error.h"
#include "Motion/Motion_Main.h"
#include "Object/Object_Class.h"
#include "Room/Room_Class.h"
#include "Room/Room_Main.h"
#include "Run/Run_Collision.h"
#include "Run/Run_Loop.h"
#include "Run/Run_Main.h"
#include "Run/Run_Subsystems.h"
#include "Variable/Variable_BuiltIn.h"
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>

extern bool IsVersion2;

const char* Run_FormatNumberMessage(const char* message, int32_t number) {
    static char text[1024];
    std::snprintf(text, sizeof text, "%s%d", message ? message : "", number);
    return text;
}

namespace {
bool Live(CInstance* i) { return i && !i->markedForDeletion && !i->deactivated; }

CInstance* Created(CInstance* inst) {
    if (!inst) return nullptr;
    PerformEvent_Instance(inst, inst, EVENT_PRECREATE, 0);
    PerformEvent_Instance(inst, inst, EVENT_CREATE, 0);
    inst->createPerformed = 1;
    return inst;
}

// Walks the live instances a target denotes (list search): -3 the active list, an id that one instance, an
// object its instance list. Stops at the first for which f returns true and returns it.
template <class F> CInstance* FindFirst(int32_t target, F f) {
    CGameRoom* room = Run_CurrentRoom;
    if (!room) return nullptr;
    if (target == -3) {
        for (CInstance* i = room->activeList.head; i; i = i->next)
            if (Live(i) && f(i)) return i;
        return nullptr;
    }
    if (target >= 100000) {
        CInstance* i = Instance_Find(target);
        return Live(i) && f(i) ? i : nullptr;
    }
    CGameObject* o = Object_Get(target);
    if (!o) return nullptr;
    for (InstanceNode* n = o->allInstances.first; n; n = n->next)
        if (Live(n->inst) && f(n->inst)) return n->inst;
    return nullptr;
}

// Moves the instance to (x, y) for a test and back again, whatever the result.
template <class F> auto AtPlace(CInstance* inst, float x, float y, F f) {
    float ox = inst->x, oy = inst->y;
    inst->SetPosition(x, y);
    if (inst->bboxDirty) inst->Compute_BoundingBox(true);
    auto r = f();
    inst->SetPosition(ox, oy);
    return r;
}

void Destroy(CInstance* inst) {
    inst->destroyPerformed = 1;
    PerformEvent_Instance(inst, inst, EVENT_DESTROY, 0);
    PerformEvent_Instance(inst, inst, EVENT_CLEANUP, 0);
    inst->markedForDeletion = 1;
    if (Run_CurrentRoom) ++Run_CurrentRoom->pendingDeletions;
}
} // namespace

CInstance* Command_CreateInstance(int32_t object, float x, float y) {
    if (!Object_Exists(object)) {
        Error_Report(Run_FormatNumberMessage("Creating instance for non-existing object: ", object), false);
        return nullptr;
    }
    if (!Run_CurrentRoom) return nullptr;
    return Created(Run_CurrentRoom->CreateInstance(x, y, object));
}

CInstance* Command_CreateInstanceDepth(int32_t object, float x, float y, float depth) {
    if (!Object_Exists(object)) {
        Error_Report(Run_FormatNumberMessage("Creating instance for non-existing object: ", object), false);
        return nullptr;
    }
    if (!Run_CurrentRoom) return nullptr;
    return Created(Run_CurrentRoom->CreateInstanceAtDepth(x, y, depth, object));
}

void Command_DestroyInstance(CInstance* inst) {
    if (!inst || inst->destroyPerformed) return;
    Destroy(inst);
}

void Command_ChangeInstance(CInstance* inst, int32_t object, bool performEvents) {
    if (!Object_Exists(object)) {
        Error_Report(Run_FormatNumberMessage("Asking to change into non-existing object: ", object), false);
        return;
    }
    if (!inst || inst->objectIndex == object) return;
    if (performEvents && !inst->destroyPerformed) {
        PerformEvent_Instance(inst, inst, EVENT_DESTROY, 0);
        PerformEvent_Instance(inst, inst, EVENT_CLEANUP, 0);
    }
    inst->ChangeObject(object);
    if (performEvents) {
        PerformEvent_Instance(inst, inst, EVENT_PRECREATE, 0);
        PerformEvent_Instance(inst, inst, EVENT_CREATE, 0);
    }
}

void Command_SetInstanceSprite(CInstance* inst, int32_t sprite) {
    SpriteInfo info;
    bool exists = sprite >= 0 && g_InstanceServices.spriteInfo && g_InstanceServices.spriteInfo(sprite, &info);
    if (!exists) {
        Error_Report(Run_FormatNumberMessage("Setting instance to non-existing sprite: ", sprite), false);
        return;
    }
    if (inst) inst->SetSpriteIndex(sprite);
}

// ---------------------------------------------------------------------------------------------------------
// Room and game requests: recorded only; the main loop acts on them after the frame.

void Command_RoomGoto(int32_t room) {
    Run_RoomChangeRequest = room;
    g_RunVars.transitionKind = 0;
    if (!Room_Exists(room)) {
        Error_Report(Run_FormatNumberMessage("Unexisting room number: ", room), true);
        Run_RoomChangeRequest = -400;
    }
}

void Command_RoomGotoPrevious() {
    int32_t current = Run_CurrentRoomIndex();
    if (current == Room_GetFirst()) {
        Error_Report("Moving to previous room before the first room.", true);
        Run_RoomChangeRequest = -400;
        return;
    }
    Command_RoomGoto(Room_GetPrevious(current));
}

void Command_RoomGotoNext() {
    int32_t current = Run_CurrentRoomIndex();
    if (current == Room_GetLast()) {
        Error_Report("Moving to next room after the last room.", true);
        Run_RoomChangeRequest = -400;
        return;
    }
    Command_RoomGoto(Room_GetNext(current));
}

void Command_RoomRestart() { Command_RoomGoto(Run_CurrentRoomIndex()); }

void Command_GameEnd() { Run_RoomChangeRequest = -100; }

void Command_GameRestart() {
    Run_RoomChangeRequest = -200;
    if (IsVersion2 && !g_DebuggerDisabled) Subsystem::Debug_AddEventTag(2, "Game restarted");
}

// ---------------------------------------------------------------------------------------------------------
// Queries. With the collision tree in use, a rectangle, line or placement query over all instances or over an
// object with at least as many instances as the tree is high walks the tree under the shape's box; otherwise (and
// for points and ellipses always) it walks the instance list.

namespace {
bool UseTree(int32_t target) {
    if (target >= 100000 || !(g_GameOptionFlags & OPTION_COLLISION_TREE) || !Collision_Tree()) return false;
    if (target == -3) return true;
    CGameObject* o = Object_Get(target);
    return o && o->allInstances.count >= Collision_Tree()->Height();
}

// Whole-pixel bounds of a coordinate range: the cells a shape test can accept lie between the floors of its
// ends (a test accepts a box when its low end is at most the box's right edge + 1, exclusive). A range with a
// coordinate that is not a number covers everything, as the shape tests' comparisons then let it.
void CellRange(double a, double b, int32_t* lo, int32_t* hi) {
    if (std::isnan(a) || std::isnan(b)) {
        *lo = INT32_MIN;
        *hi = INT32_MAX;
        return;
    }
    auto cell = [](double v) { return v <= INT32_MIN ? INT32_MIN : v >= INT32_MAX ? INT32_MAX : (int32_t)std::floor(v); };
    *lo = cell(std::fmin(a, b));
    *hi = cell(std::fmax(a, b));
}

RTreeRect QueryBox(double x1, double y1, double x2, double y2) {
    RTreeRect r;
    CellRange(x1, x2, &r.min[0], &r.max[0]);
    CellRange(y1, y2, &r.min[1], &r.max[1]);
    return r;
}

RTreeRect InstanceBox(const CInstance* i) {
    return RTreeRect{{std::min(i->bbox[0], i->bbox[2]), std::min(i->bbox[1], i->bbox[3])},
                     {std::max(i->bbox[0], i->bbox[2]), std::max(i->bbox[1], i->bbox[3])}};
}

bool Matches(CInstance* i, int32_t target) {
    return target == -3 || i->objectIndex == target || (i->object && i->object->HasAncestor(target));
}

// The first live instance of the target under the tree's branches that meet, for which test holds. Boxes are
// brought up to date first.
template <class Meets, class F> CInstance* TreeFirst(int32_t target, Meets meets, F test) {
    Collision_UpdateDirtyBBoxes();
    CInstance* found = nullptr;
    Collision_Tree()->Walk(meets, [&](CInstance* i) {
        if (!Live(i) || !Matches(i, target) || !test(i)) return true;
        found = i;
        return false;
    });
    return found;
}

template <class F> CInstance* FindInBox(int32_t target, const RTreeRect& box, F test) {
    if (!UseTree(target)) return FindFirst(target, test);
    return TreeFirst(target, [&](const RTreeRect& r) { return RTreeRect_Overlap(r, box); }, test);
}

// Whether the segment may touch anything under a box: the segment clipped to the box's columns has rows that
// meet the box's. The box is widened by a pixel on each side so that rounding never drops what the exact test
// of the line would take.
bool SegmentMeets(const RTreeRect& r, double x1, double y1, double x2, double y2) {
    if (x1 > x2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    double l = (double)r.min[0] - 1, rt = (double)r.max[0] + 2, t = (double)r.min[1] - 1, b = (double)r.max[1] + 2;
    if (x1 > rt || x2 < l) return false;
    double ya = y1, yb = y2;
    if (x2 != x1) {
        double slope = (y2 - y1) / (x2 - x1);
        if (x1 < l) ya = y1 + (l - x1) * slope;
        if (x2 > rt) yb = y2 - (x2 - rt) * slope;
    }
    return std::fmax(ya, yb) >= t && std::fmin(ya, yb) <= b;
}
} // namespace

// The point and ellipse queries walk the instance list whether or not the tree is in use: of several instances
// there, the first in the list is the answer.
CInstance* Command_CollisionPoint(CInstance* self, float x, float y, int32_t target, bool precise, bool notMe) {
    return FindFirst(target, [&](CInstance* i) { return !(notMe && i == self) && i->CollisionPoint(x, y, precise); });
}

CInstance* Command_CollisionRectangle(CInstance* self, float x1, float y1, float x2, float y2, int32_t target,
                                      bool precise, bool notMe) {
    return FindInBox(target, QueryBox(x1, y1, x2, y2), [&](CInstance* i) {
        return !(notMe && i == self) && i->CollisionRectangle(x1, y1, x2, y2, precise);
    });
}

CInstance* Command_CollisionEllipse(CInstance* self, float x1, float y1, float x2, float y2, int32_t target,
                                    bool precise, bool notMe) {
    return FindFirst(target,
                     [&](CInstance* i) { return !(notMe && i == self) && i->CollisionEllipse(x1, y1, x2, y2, precise); });
}

CInstance* Command_CollisionLine(CInstance* self, float x1, float y1, float x2, float y2, int32_t target,
                                 bool precise, bool notMe) {
    auto test = [&](CInstance* i) { return !(notMe && i == self) && i->CollisionLine(x1, y1, x2, y2, precise); };
    RTreeRect box = QueryBox(x1, y1, x2, y2);
    if (!UseTree(target)) return FindFirst(target, test);
    bool finite = std::isfinite(x1) && std::isfinite(y1) && std::isfinite(x2) && std::isfinite(y2);
    return TreeFirst(target, [&](const RTreeRect& r) {
        return RTreeRect_Overlap(r, box) && (!finite || SegmentMeets(r, x1, y1, x2, y2));
    }, test);
}

CInstance* Command_InstancePlace(CInstance* inst, float x, float y, int32_t target) {
    if (!inst) return nullptr;
    return AtPlace(inst, x, y, [&] {
        return FindInBox(target, InstanceBox(inst), [&](CInstance* i) { return i != inst && inst->Collision_Instance(i, true); });
    });
}

bool Command_PlaceMeeting(CInstance* inst, int32_t target, float x, float y) {
    return Command_InstancePlace(inst, x, y, target) != nullptr;
}

namespace {
bool PlaceTest(CInstance* inst, float x, float y, bool solidOnly) {
    if (!inst || !Run_CurrentRoom) return true;
    return AtPlace(inst, x, y, [&] {
        auto blocks = [&](CInstance* i) {
            return i != inst && i->id != inst->id && (!solidOnly || i->solid) && inst->Collision_Instance(i, true);
        };
        if (UseTree(-3)) return FindInBox(-3, InstanceBox(inst), blocks) == nullptr;
        for (CInstance* i = Run_CurrentRoom->activeList.head; i; i = i->next)
            if (Live(i) && blocks(i)) return false;
        return true;
    });
}
} // namespace

bool Command_PlaceEmpty(CInstance* inst, float x, float y) { return PlaceTest(inst, x, y, false); }
bool Command_PlaceFree(CInstance* inst, float x, float y) { return PlaceTest(inst, x, y, true); }

void Command_InstallMotionTests() {
    // Motion probes places through these queries.
    g_MotionPlaceTests = {Command_PlaceMeeting, Command_PlaceEmpty, Command_PlaceFree};
}

CInstance* Command_InstancePosition(float x, float y, int32_t target) {
    return FindFirst(target, [&](CInstance* i) { return i->CollisionPoint(x, y, true); });
}

bool Command_PositionMeeting(float x, float y, int32_t target) { return Command_InstancePosition(x, y, target) != nullptr; }

namespace {
CInstance* ByDistance(float x, float y, int32_t target, bool nearest) {
    if (target >= 100000) return nullptr;
    CInstance* best = nullptr;
    double bestD = 0;
    FindFirst(target, [&](CInstance* i) {
        double dx = (double)i->x - x, dy = (double)i->y - y, d = dx * dx + dy * dy;
        if (!best || (nearest ? d < bestD : d > bestD)) {
            best = i;
            bestD = d;
        }
        return false;
    });
    return best;
}
} // namespace

CInstance* Command_InstanceNearest(float x, float y, int32_t target) { return ByDistance(x, y, target, true); }
CInstance* Command_InstanceFurthest(float x, float y, int32_t target) { return ByDistance(x, y, target, false); }

int32_t Command_InstanceNumber(int32_t target) {
    if (target >= 100000) return Live(Instance_Find(target)) ? 1 : 0;
    int32_t n = 0;
    FindFirst(target, [&](CInstance*) {
        ++n;
        return false;
    });
    if (target >= 0) {
        for (int32_t k = 0; k < ChangedObjectArray.count; ++k) {
            CInstance* i = ChangedObjectArray.items[k];
            if (Live(i) && i->objectIndex == target && i->listedIn != Object_Get(target)) ++n;
        }
    }
    return n;
}

void Command_PositionDestroy(float x, float y) {
    if (!Run_CurrentRoom) return;
    for (CInstance* i = Run_CurrentRoom->activeList.head; i; i = i->next)
        if (Live(i) && !i->destroyPerformed && i->CollisionPoint(x, y, true)) Destroy(i);
}

void Command_PositionChange(float x, float y, int32_t object, bool performEvents) {
    if (!Object_Exists(object)) {
        Error_Report(Run_FormatNumberMessage("Asking to change into non-existing object: ", object), false);
        return;
    }
    if (!Run_CurrentRoom) return;
    for (CInstance* i = Run_CurrentRoom->activeList.head; i; i = i->next)
        if (Live(i) && i->CollisionPoint(x, y, true)) Command_ChangeInstance(i, object, performEvents);
}

double Command_SnapToGrid(double v, double grid) {
    double k = std::nearbyint(v / grid);
    return k == 0 ? 0.0 : k * grid; // 0 x an infinite grid is the multiple 0, not NaN
}

void Command_MoveSnap(CInstance* inst, double hsnap, double vsnap) {
    if (!inst) return;
    double x = inst->x, y = inst->y;
    if (hsnap > 0) x = Command_SnapToGrid(x, hsnap);
    if (vsnap > 0) y = Command_SnapToGrid(y, vsnap);
    // A multiple past the float range (a grid wider than half of it) is held at its end.
    inst->SetPosition((float)std::clamp(x, -(double)FLT_MAX, (double)FLT_MAX),
                      (float)std::clamp(y, -(double)FLT_MAX, (double)FLT_MAX));
}

void Command_MoveWrap(CInstance* inst, bool horizontal, bool vertical) {
    if (!inst || !Run_CurrentRoom) return;
    SpriteInfo info;
    float w = 0, h = 0;
    if (inst->spriteIndex >= 0 && g_InstanceServices.spriteInfo && g_InstanceServices.spriteInfo(inst->spriteIndex, &info)) {
        w = info.width * inst->xscale;
        h = info.height * inst->yscale;
    }
    float rw = (float)Run_CurrentRoom->width, rh = (float)Run_CurrentRoom->height;
    float x = inst->x, y = inst->y;
    if (horizontal) {
        if (inst->hspeed < 0 && x < 0) x = rw + x + w;
        else if (inst->hspeed > 0 && x >= rw) x = x - rw - w;
    }
    if (vertical) {
        if (inst->vspeed < 0 && y < 0) y = rh + y + h;
        else if (inst->vspeed > 0 && y >= rh) y = y - rh - h;
    }
    inst->SetPosition(x, y);
}

void Command_MoveTowardsPoint(CInstance* inst, float x, float y, float speed) {
    // A goal or speed that is not finite changes nothing (its motion would be NaN).
    if (!inst || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(speed)) return;
    inst->SetHSpeed(x - inst->x);
    inst->SetVSpeed(y - inst->y);
    inst->SetSpeed(speed);
}
