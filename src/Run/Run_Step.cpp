// The frame step: every phase of instance behaviour in its fixed order, the pending list changes applied
// between phases, and the dispatchers of the per-step events.
#include "Debug/Debug_Profiler.h"
#include "Debug/Debug_Overlay.h"
#include "Code/VM_Error.h"
#include "Object/Object_Class.h"
#include "Platform/MemoryManager.h"
#include "Room/Room_Class.h"
#include "Room/Room_Variables.h"
#include "Run/Run_Command.h"
#include "Run/Run_Loop.h"
#include "Run/Run_Main.h"
#include "Run/Run_InputEvents.h"
#include "Run/Run_Subsystems.h"
#include "Variable/Variable_BuiltIn.h"
#include "Object/Object_GC.h"
#include <algorithm>
#include <cmath>
#include <vector>

extern bool IsVersion2;
extern int64_t g_StepTimeBase;
// A step run after a sleep at rest, before the one its frame draws (see Run_Loop.cpp): the room is not drawn.
bool g_StepUndrawn = false;

const char* g_StepPhase = "";

namespace {
bool g_anyTimeline = false;
bool g_anyOnPath = false;
bool g_closeButtonPending = false;

// Asks for the two lines of an instance that the walks read, a few instances ahead of the one they work on: their
// fetches overlap instead of following one another.
constexpr size_t kAhead = 4;
inline void Reach(const CInstance* i) {
    const char* p = reinterpret_cast<const char*>(&i->bboxDirty);
    __builtin_prefetch(p, 1);
    __builtin_prefetch(p + 64, 1);
}

// Moves on whenever a copy below is made again, so that a walk holding one sees that it changed under an event.
uint32_t g_copiesMade = 0;

// The room's active list in order, as it was at g_RoomListsVersion `version`.
struct ActiveCopy {
    const RoomInstanceList* list = nullptr;
    uint32_t version = 0;
    std::vector<CInstance*> items;
};
ActiveCopy g_activeCopy;

const ActiveCopy& ActiveInOrder(const RoomInstanceList& list) {
    ActiveCopy& c = g_activeCopy;
    if (c.list != &list || c.version != g_RoomListsVersion) {
        c.items.clear();
        for (CInstance* i = list.head; i; i = i->next) c.items.push_back(i);
        c.list = &list;
        c.version = g_RoomListsVersion;
        ++g_copiesMade;
    }
    return c;
}

// The instances of the objects of one event list, object by object in each object's order, as they were at
// g_InstanceNodesVersion `nodes` (with each instance's node, where the list walk goes on when an event changed
// the lists).
struct ListedCopy {
    uint32_t nodes = 0, events = 0;
    std::vector<int32_t> indices;
    std::vector<CGameObject*> objects;
    std::vector<size_t> begin; // object k's instances: [begin[k], begin[k + 1])
    std::vector<CInstance*> insts;
    std::vector<InstanceNode*> nodeOf;
};
ListedCopy g_stepCopies[3];

const ListedCopy& Listed(ListedCopy& c, const ObjectEventListEntry& list) {
    bool same = c.nodes == g_InstanceNodesVersion && c.events == g_ObjectEventsVersion &&
                c.indices.size() == (size_t)list.count &&
                std::equal(c.indices.begin(), c.indices.end(), list.objects);
    if (same) return c;
    c.indices.assign(list.objects, list.objects + list.count);
    c.objects.clear();
    c.begin.clear();
    c.insts.clear();
    c.nodeOf.clear();
    for (int32_t k = 0; k < list.count; ++k) {
        CGameObject* o = Object_Get(list.objects[k]);
        c.objects.push_back(o);
        c.begin.push_back(c.insts.size());
        if (o)
            for (InstanceNode* n = o->ownInstances.first; n; n = n->next) {
                c.insts.push_back(n->inst);
                c.nodeOf.push_back(n);
            }
    }
    c.begin.push_back(c.insts.size());
    c.nodes = g_InstanceNodesVersion;
    c.events = g_ObjectEventsVersion;
    ++g_copiesMade;
    return c;
}

// Runs `type, subtype` for every qualifying instance of every object listed for it. The stamp keeps instances
// made during the phase out of it; the next node is taken before the event runs, so an event may destroy its
// own instance. The step lists are walked through their copies while no event changes an object's instances, and
// from the node the list walk would hold next once one does.
template <class F> void ForEachListed(int32_t type, int32_t subtype, F f) {
    if (type < 0 || type >= EVENT_TYPE_COUNT || subtype < 0 || subtype >= 256) return;
    uint64_t stamp = g_PassCounter++;
    const ObjectEventListEntry& list = ObjectEventList[type][subtype];
    auto qualifies = [stamp](CInstance* inst) {
        return inst && !inst->markedForDeletion && !inst->deactivated && inst->creationStamp <= stamp;
    };
    auto walkFrom = [&](InstanceNode* n) {
        while (n) {
            InstanceNode* next = n->next;
            CInstance* inst = n->inst;
            if (qualifies(inst)) f(inst);
            n = next;
        }
    };
    const ListedCopy* copy = type == EVENT_STEP && subtype < 3 ? &Listed(g_stepCopies[subtype], list) : nullptr;
    const uint32_t nodes = g_InstanceNodesVersion, made = g_copiesMade;
    auto unchanged = [&] { return g_InstanceNodesVersion == nodes && g_copiesMade == made; };
    for (int32_t k = 0; k < list.count; ++k) {
        CGameObject* o = Object_Get(list.objects[k]);
        if (!o) continue;
        if (!copy || !unchanged() || (size_t)k >= copy->objects.size() || copy->objects[k] != o) {
            walkFrom(o->ownInstances.first);
            continue;
        }
        CInstance* const* insts = copy->insts.data();
        InstanceNode* const* nodeOf = copy->nodeOf.data();
        const size_t end = copy->begin[k + 1], all = copy->insts.size();
        size_t j = copy->begin[k];
        while (j < end) {
            CInstance* inst = insts[j];
            InstanceNode* next = j + 1 < end ? nodeOf[j + 1] : nullptr;
            if (j + kAhead < all) Reach(insts[j + kAhead]);
            if (qualifies(inst)) f(inst);
            ++j;
            if (!unchanged()) {
                walkFrom(next);
                break;
            }
        }
    }
}

void Dispatch(int32_t type, int32_t subtype) {
    ForEachListed(type, subtype, [&](CInstance* inst) { PerformEvent_Instance(inst, inst, type, subtype); });
}

bool HasSpriteOrMask(CInstance* inst) {
    SpriteInfo info;
    int32_t s = inst->maskIndex >= 0 ? inst->maskIndex : inst->spriteIndex;
    return s >= 0 && g_InstanceServices.spriteInfo && g_InstanceServices.spriteInfo(s, &info);
}

bool Check() {
    UpdateActiveLists();
    return Run_RoomChangeRequest != -1;
}
} // namespace

void Instance_Animate(CInstance* inst, bool anyAnimationEnd) {
    // In layer-format games the sprite's own playback speed scales the image speed: frames per game frame, or
    // frames per second over the game's rate.
    double speed = inst->imageSpeed;
    SpriteInfo info;
    if (IsVersion2 && inst->spriteIndex >= 0 && g_InstanceServices.spriteInfo &&
        g_InstanceServices.spriteInfo(inst->spriteIndex, &info)) {
        if (info.playbackSpeedType == 1) speed *= info.playbackSpeed;
        else if (double fps = FrameRateTimer_GetFPS(); fps != 0) speed *= info.playbackSpeed / fps;
    }
    inst->imageIndex = (float)(inst->imageIndex + speed);
    // A skeleton's hit polygons move with its animation: its box in the collision tree is taken again.
    if ((g_GameOptionFlags & OPTION_COLLISION_TREE) && g_InstanceServices.hasSkeleton &&
        g_InstanceServices.hasSkeleton(inst))
        inst->MarkBBoxDirty();
    int32_t n = inst->GetImageNumber();
    if (std::trunc(inst->imageIndex) >= (float)n) {
        inst->imageIndex -= (float)n;
        if (anyAnimationEnd) PerformEvent_Instance(inst, inst, EVENT_OTHER, 7);
    } else if (inst->imageIndex < 0) {
        inst->imageIndex += (float)n;
        if (anyAnimationEnd) PerformEvent_Instance(inst, inst, EVENT_OTHER, 7);
    }
}

void UpdateActiveLists() {
    CGameRoom* room = Run_CurrentRoom;
    // Timed when there is something to update (twice a frame, nearly always with nothing pending).
    bool pending = ActivationChangedArray.count || ChangedObjectArray.count || DepthChangeArray.count;
    if (pending && ProfilerActive) Profiler_BeginMarker(eProfiler_Section, eSection_UpdateActiveLists);
    if (ActivationChangedArray.count) {
        if (room) room->UpdateActive();
        PendingArray_Clear(&ActivationChangedArray);
    }
    if (ChangedObjectArray.count) {
        for (int32_t k = 0; k < ChangedObjectArray.count; ++k) {
            CInstance* inst = ChangedObjectArray.items[k];
            if (!inst) continue;
            inst->FinishObjectChange();
            if (room && !inst->deactivated) {
                RoomList_Unlink(&room->activeList, inst);
                RoomList_InsertByDepth(&room->activeList, inst);
            }
        }
        PendingArray_Clear(&ChangedObjectArray);
    }
    if (DepthChangeArray.count && room) {
        int32_t n = DepthChangeArray.count;
        for (int32_t k = 0; k < n; ++k) {
            CInstance* inst = DepthChangeArray.items[k];
            if (inst && !inst->deactivated) RoomList_Unlink(&room->activeList, inst);
        }
        for (int32_t k = 0; k < n; ++k) {
            CInstance* inst = DepthChangeArray.items[k];
            if (inst && !inst->deactivated) RoomList_InsertByDepth(&room->activeList, inst);
        }
    }
    PendingArray_Clear(&DepthChangeArray);
    if (pending) Profiler_EndIfActive();
}

void HandleStep(int kind) { Dispatch(EVENT_STEP, kind); }

void HandleAlarm() {
    uint64_t stamp = g_PassCounter++;
    for (int32_t a = 0; a < 12; ++a) {
        const ObjectEventListEntry& list = ObjectEventList[EVENT_ALARM][a];
        for (int32_t k = 0; k < list.count; ++k) {
            CGameObject* o = Object_Get(list.objects[k]);
            if (!o) continue;
            for (InstanceNode* n = o->ownInstances.first; n;) {
                InstanceNode* next = n->next;
                CInstance* inst = n->inst;
                if (inst && !inst->markedForDeletion && !inst->deactivated && inst->creationStamp <= stamp &&
                    inst->alarms[a] >= 0) {
                    --inst->alarms[a];
                    if (inst->alarms[a] == 0) PerformEvent_Instance(inst, inst, EVENT_ALARM, a);
                }
                n = next;
            }
        }
    }
}

void HandleTimelines() {
    CGameRoom* room = Run_CurrentRoom;
    if (!room) return;
    uint64_t stamp = g_PassCounter++;
    for (CInstance* inst = room->activeList.head; inst;) {
        CInstance* next = inst->next;
        int32_t tl = inst->timelineIndex;
        int32_t count = tl >= 0 ? Subsystem::TimeLine_MomentCount(tl) : 0;
        if (!inst->markedForDeletion && !inst->deactivated && inst->creationStamp <= stamp && inst->timelineRunning &&
            count > 0) {
            double p = inst->timelinePosition, s = inst->timelineSpeed, q = inst->timelinePositionPrevious;
            // A moment may change the timeline it runs from: after each one the walk goes on only while the
            // instance still runs the same timeline, and finds its next moment again (a cleared timeline has none;
            // a deleted one ends the walk, as its index now names the next timeline).
            const uint64_t identity = Subsystem::TimeLine_Identity(tl);
            auto same = [&] { return inst->timelineIndex == tl && Subsystem::TimeLine_Identity(tl) == identity; };
            // The moments in [from, to), in ascending order.
            auto runForwards = [&](double from, double to) {
                for (int32_t i = Subsystem::TimeLine_FirstAtOrAfter(tl, from);
                     i < Subsystem::TimeLine_FirstAtOrAfter(tl, to);) {
                    double time = Subsystem::TimeLine_MomentTime(tl, i);
                    Subsystem::TimeLine_PerformMoment(inst, tl, i);
                    if (!same()) return;
                    i = Subsystem::TimeLine_LastAtOrBefore(tl, time) + 1;
                }
            };
            float before = inst->timelinePosition;
            if (s > 0) {
                runForwards(p, p + s);
                if (inst->timelinePosition == before) inst->timelinePosition = (float)(p + s);
            } else if (s < 0) {
                // The moments after p + s up to p, last first (the mirror of [p, p + s) going forwards).
                for (int32_t i = Subsystem::TimeLine_LastAtOrBefore(tl, p);
                     i >= 0 && i > Subsystem::TimeLine_LastAtOrBefore(tl, p + s);) {
                    double time = Subsystem::TimeLine_MomentTime(tl, i);
                    Subsystem::TimeLine_PerformMoment(inst, tl, i);
                    if (!same()) break;
                    i = Subsystem::TimeLine_FirstAtOrAfter(tl, time) - 1;
                }
                if (inst->timelinePosition == before) inst->timelinePosition = (float)(p + s);
            } else {
                runForwards(q, p);
            }
            inst->timelinePositionPrevious = (float)p;
            count = same() ? Subsystem::TimeLine_MomentCount(tl) : 0;
            if (inst->timelineLoop && count > 0) {
                double last = Subsystem::TimeLine_MomentTime(tl, count - 1);
                if (s >= 0 && inst->timelinePosition > last) inst->timelinePosition = 0;
                else if (s < 0 && inst->timelinePosition < 0) inst->timelinePosition = (float)last;
            }
        }
        inst = next;
    }
}

bool HandleInstanceMovement(bool anyOnPath) {
    CGameRoom* room = Run_CurrentRoom;
    if (!room) return false;
    if (room->physicsWorld) {
        if (Subsystem::PhysicsWorldUpdate(room, Room_GameSpeed(), anyOnPath)) return true;
    }
    uint64_t stamp = g_PassCounter++;
    for (CInstance* inst = room->activeList.head; inst;) {
        CInstance* next = inst->next;
        // An instance at rest (no speed, friction, gravity or path: nearly every one of an idle editor's) has
        // nothing to move: the calls below would leave it as it is (a position that is no number excepted, which
        // they mark as moved each step).
        if (inst->hspeed == 0 && inst->vspeed == 0 && inst->friction == 0 && inst->gravity == 0 &&
            inst->pathIndex < 0 && inst->x == inst->x && inst->y == inst->y) {
            inst = next;
            continue;
        }
        if (!inst->markedForDeletion && !inst->deactivated) {
            inst->ApplyFrictionGravity();
            if (inst->StepPath() && inst->creationStamp <= stamp) PerformEvent_Instance(inst, inst, EVENT_OTHER, 8);
            inst->SetPosition(inst->x + inst->hspeed, inst->y + inst->vspeed);
        }
        inst = next;
    }
    return false;
}

void HandleOther() {
    CGameRoom* room = Run_CurrentRoom;
    if (!room) return;
    const float w = (float)room->width, h = (float)room->height;
    // Outside room: once, on entering the outside state.
    ForEachListed(EVENT_OTHER, 0, [&](CInstance* inst) {
        bool outside;
        if (HasSpriteOrMask(inst)) {
            if (inst->bboxDirty) inst->Compute_BoundingBox(true);
            outside = inst->bbox[2] < 0 || inst->bbox[0] > w || inst->bbox[3] < 0 || inst->bbox[1] > h;
        } else {
            outside = inst->x < 0 || inst->x > w || inst->y < 0 || inst->y > h;
        }
        if (outside) {
            if (!inst->outsideRoom) {
                inst->outsideRoom = 1;
                PerformEvent_Instance(inst, inst, EVENT_OTHER, 0);
            }
        } else {
            inst->outsideRoom = 0;
        }
    });
    // Intersect boundary: every step while it holds.
    ForEachListed(EVENT_OTHER, 1, [&](CInstance* inst) {
        bool touching;
        if (HasSpriteOrMask(inst)) {
            if (inst->bboxDirty) inst->Compute_BoundingBox(true);
            touching = inst->bbox[0] < 0 || inst->bbox[2] > w || inst->bbox[1] < 0 || inst->bbox[3] > h;
        } else {
            touching = inst->x < 0 || inst->x > w || inst->y < 0 || inst->y > h;
        }
        if (touching) PerformEvent_Instance(inst, inst, EVENT_OTHER, 1);
    });
    if (!room->viewsEnabled) return;
    for (int v = 0; v < 8; ++v) {
        const RoomView& view = room->views[v];
        if (!view.visible) continue;
        double r[4];
        bool rotated = false;
        double corners[4][2];
        if (IsVersion2) {
            // The camera's own corners (a turned camera turns them) and their bounding rectangle.
            int32_t rect[4] = {0, 0, 0, 0};
            Subsystem::Camera_ViewArea(view.cameraId, corners, rect);
            for (int k = 0; k < 4; ++k) r[k] = rect[k];
            rotated = true;
        } else if (view.angle <= 0.0001f) {
            r[0] = std::nearbyint(view.xview);
            r[1] = std::nearbyint(view.yview);
            r[2] = std::nearbyint(view.xview + view.wview);
            r[3] = std::nearbyint(view.yview + view.hview);
        } else {
            double a = view.angle * -0.017453292;
            double cx = view.xview + view.wview / 2, cy = view.yview + view.hview / 2;
            const double local[4][2] = {{-view.wview / 2, -view.hview / 2},
                                        {view.wview / 2, -view.hview / 2},
                                        {view.wview / 2, view.hview / 2},
                                        {-view.wview / 2, view.hview / 2}};
            double minx = 1e300, miny = 1e300, maxx = -1e300, maxy = -1e300;
            for (int k = 0; k < 4; ++k) {
                corners[k][0] = cx + local[k][0] * std::cos(a) - local[k][1] * std::sin(a);
                corners[k][1] = cy + local[k][0] * std::sin(a) + local[k][1] * std::cos(a);
                minx = std::min(minx, corners[k][0]);
                maxx = std::max(maxx, corners[k][0]);
                miny = std::min(miny, corners[k][1]);
                maxy = std::max(maxy, corners[k][1]);
            }
            r[0] = std::trunc(minx); r[1] = std::trunc(miny); r[2] = std::trunc(maxx); r[3] = std::trunc(maxy);
            rotated = true;
        }
        // Side of an edge: cross product >= 0 is inside.
        auto side = [&](int e, double px, double py) {
            const double* a = corners[e];
            const double* b = corners[(e + 1) % 4];
            return (b[0] - a[0]) * (py - a[1]) - (b[1] - a[1]) * (px - a[0]);
        };
        auto pointInside = [&](double px, double py) {
            if (px < r[0] || px > r[2] || py < r[1] || py > r[3]) return false;
            if (!rotated) return true;
            for (int e = 0; e < 4; ++e)
                if (side(e, px, py) < 0) return false;
            return true;
        };
        // A box against the rotated edges: -1 wholly outside one edge, 1 wholly inside all, 0 across.
        auto boxAgainstEdges = [&](const int32_t* b) {
            const double pts[4][2] = {{(double)b[0], (double)b[1]}, {(double)b[2], (double)b[1]},
                                      {(double)b[2], (double)b[3]}, {(double)b[0], (double)b[3]}};
            bool allInside = true;
            for (int e = 0; e < 4; ++e) {
                int in = 0;
                for (const auto& p : pts)
                    if (side(e, p[0], p[1]) >= 0) ++in;
                if (in == 0) return -1;
                if (in < 4) allInside = false;
            }
            return allInside ? 1 : 0;
        };
        ForEachListed(EVENT_OTHER, 40 + v, [&](CInstance* inst) {
            bool outside;
            if (HasSpriteOrMask(inst)) {
                if (inst->bboxDirty) inst->Compute_BoundingBox(true);
                const int32_t* b = inst->bbox;
                bool misses = b[2] < r[0] || b[0] > r[2] || b[3] < r[1] || b[1] > r[3];
                outside = misses || (rotated && boxAgainstEdges(b) < 0);
            } else {
                outside = !pointInside(inst->x, inst->y);
            }
            if (outside) PerformEvent_Instance(inst, inst, EVENT_OTHER, 40 + v);
        });
        ForEachListed(EVENT_OTHER, 50 + v, [&](CInstance* inst) {
            if (!HasSpriteOrMask(inst)) return;
            if (inst->bboxDirty) inst->Compute_BoundingBox(true);
            const int32_t* b = inst->bbox;
            if (b[2] < r[0] || b[0] > r[2] || b[3] < r[1] || b[1] > r[3]) return;
            bool touches;
            if (!rotated) touches = !(b[2] < r[2] && b[0] > r[0] && b[3] < r[3] && b[1] > r[1]);
            else touches = boxAgainstEdges(b) == 0;
            if (touches) PerformEvent_Instance(inst, inst, EVENT_OTHER, 50 + v);
        });
    }
}

void PerformAsyncEvent(int32_t subtype) {
    if (!((subtype >= 60 && subtype <= 64) || subtype == 67 || (subtype >= 69 && subtype <= 75))) return;
    ForEachListed(EVENT_OTHER, subtype,
                  [&](CInstance* inst) { PerformEvent(inst, inst, inst->objectIndex, EVENT_OTHER, subtype); });
}

void HandleAsync() {
    Subsystem::Extras_PendingCallbacks();
    Subsystem::Http_ReapWorkers();
    Subsystem::Async_ProcessRequests();
}

namespace {
// Whether any object has a legacy joystick event: looked up once per change of the objects' events, so that a game
// without them (the editor) pays one comparison a step.
struct JoystickEventsUsed {
    uint32_t version = 0;
    int32_t objects = -1;
    bool any = false;
};
JoystickEventsUsed g_joystickEventsUsed;

bool AnyJoystickEvent() {
    JoystickEventsUsed& u = g_joystickEventsUsed;
    if (u.version != g_ObjectEventsVersion || u.objects != Object_Count()) {
        u.any = false;
        for (int first : {16, 31})
            for (int s = first; s <= first + 12; ++s)
                if (s != first + 4 && ObjectEventList[EVENT_MOUSE][s].count > 0) u.any = true;
        u.version = g_ObjectEventsVersion;
        u.objects = Object_Count();
    }
    return u.any;
}

// One joystick's events: left, right, up and down from subtype `first`, its buttons 1 to 8 from first + 5.
void JoystickEvents(int id, int first) {
    uint32_t x, y, buttons;
    if (!Subsystem::Joystick_ReadPosition(id, &x, &y, &buttons)) return;
    if (x < 20000) PerformJoystickEvent(first);
    if (x > 44000) PerformJoystickEvent(first + 1);
    if (y < 20000) PerformJoystickEvent(first + 2);
    if (y > 44000) PerformJoystickEvent(first + 3);
    for (int b = 0; b < 8; ++b)
        if (buttons & (1u << b)) PerformJoystickEvent(first + 5 + b);
}
} // namespace

void HandleJoystick() {
    if (g_Switches.noDirectInput || !AnyJoystickEvent()) return;
    if (Subsystem::Joystick_Presence() & 0x10000) Subsystem::Joystick_Detect(); // the check-again bit
    uint32_t present = Subsystem::Joystick_Presence();
    if (present & 1) JoystickEvents(1, 16);
    if (present & 2) JoystickEvents(2, 31);
}

bool Run_TakeCloseButton() {
    if (!Run_CurrentRoom || !Object_AnyHasOwnEvent(EVENT_OTHER, 30)) return false;
    g_closeButtonPending = true;
    return true;
}

void DoAStep() {
    int64_t now = Subsystem::Timer_GetMicroseconds();
    g_DeltaTime = now - g_StepTimeBase;
    g_RunVars.deltaTime = g_DeltaTime;
    g_StepTimeBase = now;

    // The debug overlay's timing bar shows the step's phases; a phase left open by an early return closes with
    // the frame.
    g_StepPhase = "Garbage Collector";
    DebugOverlay_PushMarker(0xFF808080u, "Garbage Collector");
    GC_Collect();
    Subsystem::RenderState_ReapplyAll();
    Subsystem::GameSave_PerformQueuedLoad();
    g_StepPhase = "IO&Quon";
    DebugOverlay_PopMarker();
    DebugOverlay_PushMarker(0xFF00FF00u, "IO&Quon");
    Subsystem::IO_Update();
    Subsystem::Extras_Tick();
    if (g_closeButtonPending) {
        g_closeButtonPending = false;
        PerformEvent_All(EVENT_OTHER, 30);
    }
    if (Subsystem::FrozenByFocusLoss()) return;

    g_StepPhase = "Update";
    DebugOverlay_PopMarker();
    DebugOverlay_PushMarker(0xFF0000FFu, "Update");
    CGameRoom* room = Run_CurrentRoom;
    g_anyTimeline = false;
    g_anyOnPath = false;
    if (room) {
        // An instance without a sprite ends its animation every step: with no animation-end event anywhere (none
        // can appear during this walk, as no event runs in it then) nothing is looked up for it.
        bool anyAnimationEnd = Object_AnyHasOwnEvent(EVENT_OTHER, 7);
        // The first walk of the step to reach every instance: through the list's copy, fetching ahead, while no
        // animation-end event changed the list; through the links once one did.
        const ActiveCopy& copy = ActiveInOrder(room->activeList);
        CInstance* const* items = copy.items.data();
        const size_t n = copy.items.size();
        const uint32_t version = g_RoomListsVersion, made = g_copiesMade;
        size_t k = 0;
        for (CInstance* inst = room->activeList.head; inst; ++k) {
            CInstance* next;
            if (g_RoomListsVersion == version && g_copiesMade == made) {
                next = k + 1 < n ? items[k + 1] : nullptr;
                if (k + kAhead < n) Reach(items[k + kAhead]);
            } else {
                next = inst->next;
            }
            inst->xprevious = inst->x;
            inst->yprevious = inst->y;
            inst->pathPositionPrevious = inst->pathPosition;
            Instance_Animate(inst, anyAnimationEnd);
            if (inst->timelineRunning) g_anyTimeline = true;
            if (inst->pathIndex >= 0) g_anyOnPath = true;
            inst = next;
        }
        Subsystem::AnimateLayers(room);
    }
    // Each phase runs inside its profiler section; a phase whose successor opens right after it (only the stop
    // check between them) ends at that successor's reading instead of one of its own.
    enum class End { Own, AtNext };
    auto phase = [](const char* name, int32_t section, End end, auto&& work) {
        g_StepPhase = name;
        if (ProfilerActive) Profiler_BeginMarker(eProfiler_Section, section);
        work();
        if (end == End::AtNext) Profiler_EndAtNextIfActive();
        else Profiler_EndIfActive();
        return Check();
    };
    if (phase("Begin Step", eSection_HandleStep, End::Own, [] { HandleStep(1); })) return;
    Subsystem::Network_SocketsTick();
    Subsystem::StoreStats();
    if (Check()) return;
    if (g_anyTimeline) {
        g_StepPhase = "Timelines";
        HandleTimelines();
        if (Check()) return;
    }
    if (phase("Alarms", eSection_HandleAlarm, End::Own, HandleAlarm)) return;
    g_StepPhase = "Keyboard";
    Subsystem::Keyboard_HandleEvents();
    if (Check()) return;
    HandleJoystick();
    if (Check()) return;
    if (phase("Mouse", eSection_HandleMouse, End::AtNext, Subsystem::HandleMouse)) return;
    if (phase("Step", eSection_HandleStep, End::AtNext, [] { HandleStep(0); })) return;
    bool physics = false;
    if (phase("Motion", eSection_HandleInstanceMovement, End::AtNext,
              [&] { physics = HandleInstanceMovement(g_anyOnPath); }))
        return;
    if (phase("Other", eSection_HandleOther, End::Own, HandleOther)) return;
    g_StepPhase = "Async";
    HandleAsync();
    if (Check()) return;
    if (!physics && phase("Collision", eSection_HandleCollision, End::AtNext, Subsystem::HandleCollision)) return;
    if (phase("End Step", eSection_HandleStep, End::AtNext, [] { HandleStep(2); })) return;
    g_StepPhase = "Particles";
    if (ProfilerActive) Profiler_BeginMarker(eProfiler_Section, eSection_ParticleSystemUpdateAll);
    Subsystem::ParticleSystem_UpdateAll();
    Profiler_EndIfActive();
    g_StepPhase = "Draw";
    DebugOverlay_PopMarker();
    DebugOverlay_PushMarker(0xFF00FFFFu, "Draw");
    if (Run_CurrentRoom) Run_CurrentRoom->PurgeDestroyed();
    if (Subsystem::AutomaticDrawing() && !g_StepUndrawn) {
        if (ProfilerActive) Profiler_BeginMarker(eProfiler_Section, eSection_DrawRoom);
        Subsystem::DrawRoom();
        Profiler_EndAtNextIfActive();
        UpdateActiveLists();
    }
    g_StepPhase = "Scroll";
    DebugOverlay_PopMarker();
    DebugOverlay_PushMarker(0xFF008080u, "Scroll");
    if (Run_CurrentRoom) Run_CurrentRoom->ScrollBackgrounds();
    UpdateActiveLists();
    DebugOverlay_PopMarker();
    ++g_Run.stepCount;
    g_StepPhase = "";
}

void Run_SetDrawEventEnabled(bool on) { g_Run.automaticDrawing = on; }
