/*
 * Turns one frame step's keyboard, mouse and touch state into object events. HandleKeyboard and
 * HandleMouse read the IO state and call Pass, which takes a fresh stamp from g_PassCounter, lists
 * the instances whose objects have the event, and checks each again just before running it.
 * HandleMouse starts with HandleGestures, which feeds the held devices into touch histories,
 * advances the gestures under way, queues events with a data map each, and dispatches that queue.
 * Gestures begun by the detection at the end of a step get their first update in the next one.
 * Distances are compared in inches and times are kept in microseconds, so the thresholds in
 * g_GestureSettings hold on any screen density. The last part gives scripts access to those
 * thresholds.
 */
#include "Run/Run_InputEvents.h"
#include "Code/Code_Function.h"
#include "Base/Base_Common.h"
#include "Code/Code_Main.h"
#include "Graphics/Graphics_Window.h"
#include "IO/IO_Main.h"
#include "Object/Object_Class.h"
#include "Object/Object_Main.h"
#include "Room/Room_GUI.h"
#include "Support/Support_Data_Structures.h"
#include "Support/Support_Various.h"
#include "os/OS_Window.h"
#if __has_include("Variable/Variable_BuiltIn.h")
#include "Variable/Variable_BuiltIn.h"
#define EVENTS_HAVE_RUNVARS 1
#endif
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

// Thresholds shared by the recognisers below and the script functions at the end: times in
// microseconds, distances in inches, flickSpeed in inches per second, angles in degrees.
GestureSettings g_GestureSettings;

namespace {

// Replaces the instance's own collision test in PointIn when set; null goes back to
// CollisionPoint.
bool (*g_pointTest)(CInstance*, float, float) = nullptr;
// Replaces the microsecond timer when set. Gesture times are compared with each other, so a
// replacement must count in microseconds too.
int64_t (*g_clock)() = nullptr;
float g_dpiX = 0, g_dpiY = 0;
// The room position that the at-point passes and the enter/leave test use. HandleMouse refreshes
// it after the gestures have run and before the first button event.
float g_mouseRoomX = 0, g_mouseRoomY = 0, g_prevRoomX = 0, g_prevRoomY = 0;

int64_t Now() { return g_clock ? g_clock() : Timer_GetMicroseconds(); }
// Keeps the first positive answer from the window. The fallback of 96 is returned without being
// stored, so a window that gives no density yet is asked again at the next call.
float DpiX() {
    if (g_dpiX <= 0) g_dpiX = pwin::GetDpiX();
    return g_dpiX > 0 ? g_dpiX : 96.0f;
}
float DpiY() {
    if (g_dpiY <= 0) g_dpiY = pwin::GetDpiY();
    return g_dpiY > 0 ? g_dpiY : 96.0f;
}

// The stamp keeps newcomers out of a running pass: an instance whose creationStamp is equal to or
// above the pass's stamp is skipped, so an event that creates instances cannot feed its own pass.
bool Eligible(CInstance* inst, uint64_t stamp) {
    return inst && !inst->markedForDeletion && !inst->deactivated && inst->creationStamp < stamp;
}

// The eligible instances of the objects that have (type, subtype), in list order, each once.
std::vector<int32_t> Candidates(int type, int subtype, uint64_t stamp) {
    // Ids are gathered before any event runs, because an event may create or destroy instances
    // while the object's list would still be being walked. Callers look each id up again.
    std::vector<int32_t> ids;
    // Guards the table lookup below: a type or subtype outside it gives an empty list, so the pass
    // does nothing.
    if (type < 0 || type >= EVENT_TYPE_COUNT || subtype < 0 || subtype > 255) return ids;
    const ObjectEventListEntry& e = ObjectEventList[type][subtype];
    for (int i = 0; i < e.count; ++i) {
        CGameObject* o = Object_Get(e.objects[i]);
        if (!o) continue;
        for (InstanceNode* n = o->ownInstances.first; n; n = n->next)
            if (Eligible(n->inst, stamp)) ids.push_back(n->inst->id);
    }
    return ids;
}

bool PointIn(CInstance* inst, float x, float y) {
    if (g_pointTest) return g_pointTest(inst, x, y);
    return inst->CollisionPoint(x, y, true);
}

// One event for the instances that have it. Each id is looked up and tested again right before its
// turn, since an earlier instance's event may have deleted or deactivated it. With atPoint, the
// instance must also lie under the mouse at that moment, so a move made by an earlier event
// counts.
void Pass(int type, int subtype, bool atPoint) {
    uint64_t stamp = ++g_PassCounter;
    for (int32_t id : Candidates(type, subtype, stamp)) {
        CInstance* inst = Instance_Find(id);
        if (!Eligible(inst, stamp)) continue;
        if (atPoint && !PointIn(inst, g_mouseRoomX, g_mouseRoomY)) continue;
        PerformEvent_Instance(inst, inst, type, subtype);
    }
}

} // namespace

void Events_SetPointTest(bool (*test)(CInstance*, float, float)) { g_pointTest = test; }
void PerformKeyboardEvent(int s) { Pass(EVENT_KEYBOARD, s, false); }
void PerformKeyPressEvent(int s) { Pass(EVENT_KEYPRESS, s, false); }
void PerformKeyReleaseEvent(int s) { Pass(EVENT_KEYRELEASE, s, false); }
void PerformMouseEvent(int s) { Pass(EVENT_MOUSE, s, false); }
// Joystick subtypes are looked up under the mouse event type, so the number passed must be one
// from the mouse event's own subtype range.
void PerformJoystickEvent(int s) { Pass(EVENT_MOUSE, s, false); }
void PerformMouseEventAtPoint(int s) { Pass(EVENT_MOUSE, s, true); }

// Runs the per-key events from key 8 up, in the order keyboard, press, release for one key before
// the next key is looked at. Subtypes 0 and 1 are kept for the "no key" and "any key" events at
// the end.
void HandleKeyboard() {
    bool anyDown = false, anyPressed = false, anyReleased = false;
    // Most steps no key is down or changing: the per-key events are not looked up one key at a time then.
    const int first = IO_AnyKeyState(8) ? 8 : IO_KEY_COUNT;
    // When nothing is happening, first equals IO_KEY_COUNT, so the loop body is skipped and the
    // three flags stay false.
    for (int k = first; k < IO_KEY_COUNT; ++k) {
        bool down = IO_KeyDown(k), pressed = IO_KeyPressed(k), released = IO_KeyReleased(k);
        // A pressed key counts as down even if it was let go within the same step, so a very short
        // tap still gets its keyboard event.
        if (down || pressed) {
            anyDown = true;
            PerformKeyboardEvent(k);
        }
        if (pressed) {
            anyPressed = true;
            PerformKeyPressEvent(k);
        }
        if (released) {
            anyReleased = true;
            PerformKeyReleaseEvent(k);
        }
    }
    // Each of the three event types gets exactly one closing event per step: subtype 1 if some key
    // qualified, otherwise 0. With one key held and unchanged, that is keyboard 1, press 0 and
    // release 0.
    PerformKeyboardEvent(anyDown ? 1 : 0);
    PerformKeyPressEvent(anyPressed ? 1 : 0);
    PerformKeyReleaseEvent(anyReleased ? 1 : 0);
}

// Held buttons 1 to 3 become subtypes 0 to 2 for instances under the mouse and 50 to 52 for
// instances anywhere; button 2 gives 1 and 51. Subtype 3 runs in their place when no button is
// held or newly pressed.
static void HeldButtonPass() {
    bool any = false;
    for (int b = 1; b <= 3; ++b) {
        if (!IO_MouseButtonDown(b, 0) && !IO_MouseButtonPressed(b, 0)) continue;
        any = true;
        PerformMouseEventAtPoint(b - 1);
        PerformMouseEvent(b + 49);
    }
    if (!any) PerformMouseEventAtPoint(3);
}

// Works in two stages: first the new state of every concerned instance is stored in mouseOver,
// then the events run from those bits. An enter event that moves things therefore cannot change
// what was recorded for the others in this step.
void HandleMouseEnterLeave() {
    uint64_t stamp = ++g_PassCounter;
    std::vector<int32_t> ids = Candidates(EVENT_MOUSE, 10, stamp);
    std::vector<int32_t> leave = Candidates(EVENT_MOUSE, 11, stamp);
    // An instance with both events must be updated once only: a second update would compare the
    // new state with itself and clear the change bits.
    for (int32_t id : leave)
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    for (int32_t id : ids) {
        CInstance* inst = Instance_Find(id);
        if (!Eligible(inst, stamp)) continue;
        // Bit 1 means inside and 2 outside; the two bits above them mark which of these changed.
        // Going from outside (2) to inside (1) gives ((1 ^ 2) << 2) | 1 = 13, an enter; inside to
        // outside gives 14, a leave; staying inside gives 1 and no event.
        uint8_t now = PointIn(inst, g_mouseRoomX, g_mouseRoomY) ? 1 : 2;
        inst->mouseOver = (uint8_t)(((now ^ (inst->mouseOver & 3)) << 2) | now);
    }
    // All enter events run before the leave events. The list and stamp are taken anew for each,
    // because the enter events may have added or removed instances.
    for (int which : {10, 11}) {
        uint64_t s = ++g_PassCounter;
        for (int32_t id : Candidates(EVENT_MOUSE, which, s)) {
            CInstance* inst = Instance_Find(id);
            if (!Eligible(inst, s)) continue;
            uint8_t w = inst->mouseOver;
            bool fire = which == 10 ? ((w & 4) && (w & 1)) : ((w & 8) && (w & 2));
            if (fire) PerformEvent_Instance(inst, inst, EVENT_MOUSE, which);
        }
    }
}

// The order is fixed: gestures, new mouse position, buttons, enter/leave, wheel. The position has
// to be read before the at-point passes, as Pass tests against it.
void HandleMouse() {
    HandleGestures();
    g_prevRoomX = g_mouseRoomX;
    g_prevRoomY = g_mouseRoomY;
    g_mouseRoomX = (float)GR_Window_GetMouseRoomX(0);
    g_mouseRoomY = (float)GR_Window_GetMouseRoomY(0);
    // The format decides where held-button events fall: before the press events without layers,
    // between press and release events with them.
    bool layer = g_WindowFacts.layerFormat;
    if (!layer) HeldButtonPass();
    for (int b = 1; b <= 3; ++b) {
        if (!IO_MouseButtonPressed(b, 0)) continue;
        // Pressed buttons 1 to 3 give subtypes 4 to 6 under the mouse and 53 to 55 anywhere.
        // Subtype 12 runs once for each pressed button, so two buttons pressed in one step run it
        // twice.
        PerformMouseEventAtPoint(b + 3);
        PerformMouseEvent(12);
        PerformMouseEvent(b + 52);
    }
    if (layer) HeldButtonPass();
    for (int b = 1; b <= 3; ++b) {
        if (!IO_MouseButtonReleased(b, 0)) continue;
        // Releases follow the same pattern with 7 to 9, 13 and 56 to 58.
        PerformMouseEventAtPoint(b + 6);
        PerformMouseEvent(13);
        PerformMouseEvent(b + 55);
    }
    HandleMouseEnterLeave();
    if (IO_MouseWheelUp(0)) PerformMouseEvent(60);
    if (IO_MouseWheelDown(0)) PerformMouseEvent(61);
}

// ---- gestures ---------------------------------------------------------------------------------------------------

int Gesture_EventSubtype(int kind, bool global) {
    // Kinds run from 0 to 12, and the global form of each lies 64 above it, the same offset
    // DispatchEvents uses: kind 4 is subtype 4 or 68.
    if (kind < 0 || kind > 12) return -1;
    return global ? kind + 64 : kind;
}

namespace {

// One reading of a touch: window pixels, the same point in inches, and the speed since the
// previous reading in inches per second.
struct Sample {
    int64_t time = 0;
    int32_t x = 0, y = 0;
    float xin = 0, yin = 0;
    float vx = 0, vy = 0;
};

// The track of one touch from press to release, as a ring of samples. The first sample is copied
// to start, so the total travel can still be measured after the ring has overwritten it.
struct History {
    int device = 0;
    int touchId = 0;
    Sample start;
    Sample samples[64];
    // head is the next slot to write and tail the oldest sample kept. Equal values mean an empty
    // ring, so it holds at most 63 of its 64 slots.
    int head = 0, tail = 0;
    bool ended = false;
    int64_t endTime = 0;

    void Add(int64_t t, int x, int y) {
        Sample s;
        s.time = t;
        s.x = x;
        s.y = y;
        s.xin = x / DpiX();
        s.yin = y / DpiY();
        const Sample* p = Newest();
        if (p) {
            double dt = (double)(t - p->time) / 1e6;
            // Two samples at the same time would divide by zero; the speed then stays 0.
            if (dt != 0) {
                s.vx = (float)((s.xin - p->xin) / dt);
                s.vy = (float)((s.yin - p->yin) / dt);
            }
        }
        samples[head] = s;
        head = (head + 1) % 64;
        // The ring is full, so the oldest sample is given up.
        if (head == tail) tail = (tail + 1) % 64;
    }
    // Adding 63 steps back one slot without going negative: with head at 0 the newest sample is in
    // slot 63.
    const Sample* Newest() const { return head == tail ? nullptr : &samples[(head + 63) % 64]; }
    // The argument must point into this history's own ring, because its slot is found by pointer
    // difference. Null at the oldest sample ends a walk back in time.
    const Sample* Previous(const Sample* s) const {
        int i = (int)(s - samples);
        if (i == tail) return nullptr;
        return &samples[(i + 63) % 64];
    }
};

// What a gesture currently is, not the number of the event it sends: a DRAG (3), for example,
// sends event kinds 2 to 5.
enum Kind { UNKNOWN = 0, TAP = 1, DOUBLE_TAP = 2, DRAG = 3, PINCH = 4, ROTATE = 5 };

// One recogniser in progress. A single-finger gesture follows a device; a two-finger one follows
// two touch ids, whose device and position come from their histories.
struct Gesture {
    int id = 0;
    int kind = UNKNOWN;
    // For drags, pinches and rotations this is filled at the start and reused to the end, so later
    // events reach the same instances even when the fingers have left them.
    std::vector<int32_t> instances;
    int state = 0; // 0 new, 1 active, 2 tap waiting in a repeat, -1 finished
    int64_t startTime = 0, lastUpdate = 0;
    // single finger
    int device = -1, view = -1;
    // Window pixels: current point, previous point, start point, and the last step's move.
    int cx = 0, cy = 0, px = 0, py = 0, sx = 0, sy = 0, dx = 0, dy = 0;
    float speed = 0;
    int tapCount = 0;
    // two touches
    int touch1 = -1, touch2 = -1;
    float midX = 0, midY = 0;
    float startDist = 0, prevDist = 0;
    // Radians. The accumulated angle adds up the wrapped steps, so it can pass a full turn in
    // either direction.
    float startAngle = 0, prevAngle = 0, accumAngle = 0;
};

// An event waiting for DispatchEvents. The queue owns the map, which lives until the next
// HandleGestures or Gesture_Shutdown destroys it.
struct PendingEvent {
    int kind;
    int map;
    std::vector<int32_t> instances;
};

// Histories and gestures are held by pointer so that a reference to one stays valid when the
// vector grows; UpdateSingle relies on this when it creates a gesture while still using its own.
std::vector<std::unique_ptr<History>> g_histories;
std::vector<std::unique_ptr<Gesture>> g_gestures;
std::vector<PendingEvent> g_events;
// Shutdown does not reset these, so a touch id is not given again to a later finger on the same
// device.
int g_nextTouch = 0, g_nextGesture = 0;

// Each axis is divided by its own density before the length is taken: 96 pixels across at 96 DPI
// is 1 inch.
float DistInches(float dx, float dy) {
    float a = dx / DpiX(), b = dy / DpiY();
    return std::sqrt(a * a + b * b);
}

bool Held(int device) { return IO_MouseButtonDown(1, device); }

// Gives null once the touch's history has been erased, which happens in the step after its release
// was noticed.
History* FindHistory(int touchId) {
    for (auto& h : g_histories)
        if (h->touchId == touchId) return h.get();
    return nullptr;
}

bool UsesDevice(const Gesture& g, int device) {
    if (g.kind == PINCH || g.kind == ROTATE) {
        History* a = FindHistory(g.touch1);
        History* b = FindHistory(g.touch2);
        return (a && a->device == device) || (b && b->device == device);
    }
    return g.device == device;
}

// A window point in the room (through the gesture's view, or the view under it) and on the GUI layer.
void MapPoint(int x, int y, int view, float* rx, float* ry, float* gx, float* gy) {
    int ix = 0, iy = 0;
    if (view == -1) GR_Window_WindowToRoom(x, y, &ix, &iy);
    else if (!GR_Window_WindowToView(view, x, y, &ix, &iy)) {
        // When the view cannot map the point, the window coordinates themselves stand in as the
        // room position.
        ix = x;
        iy = y;
    }
    *rx = (float)ix;
    *ry = (float)iy;
    GUI_MapWindowPoint((float)x, (float)y, gx, gy);
}

// Finds the instances under a window point that have the given gesture subtype. With append it
// adds to the list and skips ids already there, so an instance with several of a gesture's events
// is listed once.
void CollectInstances(int subtype, int x, int y, std::vector<int32_t>& list, bool append) {
    if (!append) list.clear();
    int rx = 0, ry = 0;
    GR_Window_WindowToRoom(x, y, &rx, &ry);
    uint64_t stamp = ++g_PassCounter;
    for (int32_t id : Candidates(EVENT_GESTURE, subtype, stamp)) {
        CInstance* inst = Instance_Find(id);
        if (!Eligible(inst, stamp) || !PointIn(inst, (float)rx, (float)ry)) continue;
        if (append && std::find(list.begin(), list.end(), id) != list.end()) continue;
        list.push_back(id);
    }
}

// Data map for a single-finger event at (x, y). The diff entries are measured from (px, py), so
// passing the same point twice makes them 0. The leading 20 must match the number of key, number
// and string triples that follow.
int SingleMap(const Gesture& g, int x, int y, int px, int py) {
    float rx, ry, gx, gy, prx, pry, pgx, pgy, srx, sry, sgx, sgy;
    MapPoint(x, y, g.view, &rx, &ry, &gx, &gy);
    MapPoint(px, py, g.view, &prx, &pry, &pgx, &pgy);
    MapPoint(g.sx, g.sy, g.view, &srx, &sry, &sgx, &sgy);
    return DsMap_CreateFromPairs(20, "gesture", (double)g.id, (const char*)nullptr, "touch", (double)g.device,
                                 (const char*)nullptr, "posX", (double)rx, (const char*)nullptr, "posY", (double)ry,
                                 (const char*)nullptr, "rawposX", (double)x, (const char*)nullptr, "rawposY",
                                 (double)y, (const char*)nullptr, "guiposX", (double)gx, (const char*)nullptr,
                                 "guiposY", (double)gy, (const char*)nullptr, "diffX", (double)(rx - prx),
                                 (const char*)nullptr, "diffY", (double)(ry - pry), (const char*)nullptr, "rawdiffX",
                                 (double)(x - px), (const char*)nullptr, "rawdiffY", (double)(y - py),
                                 (const char*)nullptr, "guidiffX", (double)(gx - pgx), (const char*)nullptr,
                                 "guidiffY", (double)(gy - pgy), (const char*)nullptr, "rawstartposX", (double)g.sx,
                                 (const char*)nullptr, "rawstartposY", (double)g.sy, (const char*)nullptr,
                                 "guistartposX", (double)sgx, (const char*)nullptr, "guistartposY", (double)sgy,
                                 (const char*)nullptr, "viewstartposX", (double)srx, (const char*)nullptr,
                                 "viewstartposY", (double)sry, (const char*)nullptr);
}

void Emit(int kind, int map, const std::vector<int32_t>& instances) { g_events.push_back({kind, map, instances}); }

void EmitTap(Gesture& g, int count) {
    int map = SingleMap(g, g.cx, g.cy, g.px, g.py);
    DsMap_AddReal(map, "tapcount", count);
    std::vector<int32_t> list;
    CollectInstances(0, g.cx, g.cy, list, false);
    Emit(0, map, list);
}

// The new gesture goes to the end of the list. When this happens inside the update loop of
// HandleGestures, the loop reaches it in the same step, so a new drag sends its start event
// without delay.
Gesture* NewGesture(int kind, int64_t t) {
    auto g = std::make_unique<Gesture>();
    g->id = g_nextGesture++;
    g->kind = kind;
    g->startTime = g->lastUpdate = t;
    g_gestures.push_back(std::move(g));
    return g_gestures.back().get();
}

// Continues a gesture as another kind on the same device and view, with the current, previous and
// start points all set to the given one.
Gesture* NewSingle(int kind, int64_t t, const Gesture& from, int x, int y) {
    int device = from.device, view = from.view;
    Gesture* g = NewGesture(kind, t);
    g->device = device;
    g->view = view;
    g->cx = g->px = g->sx = x;
    g->cy = g->py = g->sy = y;
    return g;
}

// After release nothing is updated: the last held position and move remain, and the tap, drag-end
// and flick events are built from them.
void Track(Gesture& g, int64_t t) {
    if (!Held(g.device)) return;
    g.px = g.cx;
    g.py = g.cy;
    g.cx = IO_GetDeviceMouseRawX(g.device);
    g.cy = IO_GetDeviceMouseRawY(g.device);
    g.dx = g.cx - g.px;
    g.dy = g.cy - g.py;
    if (t > g.lastUpdate) g.speed = DistInches((float)g.dx, (float)g.dy) / ((float)(t - g.lastUpdate) / 1e6f);
    // The view is picked from the first tracked point that lies in one and then kept, so a drag
    // across a view border keeps a single mapping.
    if (g.view == -1) g.view = GR_Window_ViewUnderPoint(g.cx, g.cy);
}

// Measures the move of the last tracked step, not the whole way from the start; a slow pull
// becomes a drag through dragTime instead.
bool Moved(const Gesture& g) { return DistInches((float)g.dx, (float)g.dy) > g_GestureSettings.dragDistance; }
bool Near(const Gesture& g) {
    return DistInches((float)(g.cx - g.sx), (float)(g.cy - g.sy)) < g_GestureSettings.doubleTapDistance;
}

// State machine for one finger. An unknown press becomes a drag or, on release, a tap; a tap may
// lead to a double tap, and a held second press to a drag. Each change creates a new gesture and
// sets the old one to -1, which HandleGestures removes after dispatch.
void UpdateSingle(size_t index, int64_t t) {
    Gesture& g = *g_gestures[index];
    Track(g, t);
    const GestureSettings& s = g_GestureSettings;
    int64_t elapsed = t - g.startTime;
    bool held = Held(g.device);
    switch (g.kind) {
    case UNKNOWN:
        if (held) {
            // Still undecided while the press is both short and steady; exceeding either limit
            // makes it a drag that begins at the press point.
            if (elapsed <= s.dragTime && !Moved(g)) return;
            int sx = g.sx, sy = g.sy;
            NewSingle(DRAG, t, g, sx, sy);
        } else {
            int cx = g.cx, cy = g.cy, sx = g.sx, sy = g.sy;
            Gesture* tap = NewSingle(TAP, t, *g_gestures[index], cx, cy);
            // The tap is reported where the finger was lifted, but its start stays at the press
            // point, which Near later compares with the second press.
            tap->sx = sx;
            tap->sy = sy;
        }
        g_gestures[index]->state = -1;
        return;
    case TAP:
        // With tapCount on, a tap is reported at once and repeats report a rising count. With it
        // off, the tap is held back until doubleTapTime has passed, so that it can still turn into
        // a double tap.
        if (s.tapCount) {
            if (g.state == 0) {
                g.tapCount = 1;
                EmitTap(g, 1);
                g.startTime = t;
                g.state = 1;
            } else if (g.state == 1) {
                // The window for another tap is open and no finger is down, so keep waiting.
                if (elapsed <= s.doubleTapTime && !held) return;
                if (held && elapsed <= s.doubleTapTime && Near(g)) {
                    g.startTime = t;
                    g.state = 2;
                    // Only the second tap of a series starts a double tap; the third and later
                    // ones just raise the count.
                    if (g.tapCount == 1) {
                        int cx = g.cx, cy = g.cy;
                        NewSingle(DOUBLE_TAP, t, g, cx, cy);
                    }
                } else {
                    g_gestures[index]->state = -1;
                }
            } else if (g.state == 2) {
                if (held) {
                    // The repeat press was held or pulled too far to be a tap, so the series ends
                    // and a drag takes over.
                    if (elapsed > s.dragTime || Moved(g)) {
                        int sx = g.sx, sy = g.sy;
                        NewSingle(DRAG, t, g, sx, sy);
                        g_gestures[index]->state = -1;
                    }
                } else {
                    // The repeat was released in time: report it with the new count and open the
                    // window for the next one.
                    ++g.tapCount;
                    EmitTap(g, g.tapCount);
                    g.startTime = t;
                    g.state = 1;
                }
            }
        } else {
            if (elapsed <= s.doubleTapTime) {
                if (!held) return;
                if (Near(g)) {
                    int cx = g.cx, cy = g.cy;
                    // The held-back single tap is dropped here without an event; the double tap
                    // now stands for both presses.
                    NewSingle(DOUBLE_TAP, t, g, cx, cy);
                    g_gestures[index]->state = -1;
                }
                return;
            }
            EmitTap(g, 1);
            g.state = -1;
        }
        return;
    case DOUBLE_TAP:
        if (held) {
            if (elapsed <= s.dragTime && !Moved(g)) return;
            // With tapCount on, the waiting TAP gesture starts the drag itself, and doing it here
            // as well would give two. With it off, that tap has ended unreported, so it is sent
            // now with a count of 1 because the second press was no tap.
            if (!s.tapCount) {
                int sx = g.sx, sy = g.sy;
                NewSingle(DRAG, t, g, sx, sy);
                Gesture& me = *g_gestures[index];
                int map = SingleMap(me, me.sx, me.sy, me.px, me.py);
                DsMap_AddReal(map, "tapcount", 1);
                std::vector<int32_t> list;
                CollectInstances(0, me.sx, me.sy, list, false);
                Emit(0, map, list);
            }
            g_gestures[index]->state = -1;
        } else {
            std::vector<int32_t> list;
            CollectInstances(1, g.cx, g.cy, list, false);
            Emit(1, SingleMap(g, g.cx, g.cy, g.px, g.py), list);
            g.state = -1;
        }
        return;
    case DRAG:
        if (g.state == 0) {
            // Gathers the instances for all four drag events (2 to 5) at the start point.
            // DispatchEvents later passes over those lacking the particular event.
            CollectInstances(2, g.sx, g.sy, g.instances, false);
            for (int k : {3, 4, 5}) CollectInstances(k, g.sx, g.sy, g.instances, true);
            Emit(2, SingleMap(g, g.sx, g.sy, g.sx, g.sy), g.instances);
            g.state = 1;
        } else if (held) {
            // A finger held still sends no dragging event.
            if (g.cx != g.px || g.cy != g.py) Emit(3, SingleMap(g, g.cx, g.cy, g.px, g.py), g.instances);
        } else {
            int map = SingleMap(g, g.cx, g.cy, g.px, g.py);
            // Speed in whole pixels per second from the last held move over the time since the
            // last update. A move of 12 pixels and 62500 microseconds give 192, which at 96 DPI is
            // 2 inches per second, compared with flickSpeed.
            double dt = (double)(t - g.lastUpdate) / 1e6;
            int vx = dt != 0 ? (int)((g.cx - g.px) / dt) : 0;
            int vy = dt != 0 ? (int)((g.cy - g.py) / dt) : 0;
            bool flick = DistInches((float)vx, (float)vy) > s.flickSpeed;
            DsMap_AddReal(map, "isflick", flick ? 1 : 0);
            Emit(4, map, g.instances);
            if (flick) {
                // A flick reaches the drag's own instances plus those with the flick event under
                // the release point.
                std::vector<int32_t> list = g.instances;
                CollectInstances(5, g.cx, g.cy, list, true);
                Emit(5, SingleMap(g, g.cx, g.cy, g.px, g.py), list);
            }
            g.state = -1;
        }
        return;
    default:
        return;
    }
}

// A touch that has just ended still gives its last position, but with device -1 and gone set;
// without a history the position is (0, 0).
void TouchPos(int touchId, float* x, float* y, int* device, bool* gone) {
    History* h = FindHistory(touchId);
    const Sample* s = h ? h->Newest() : nullptr;
    *x = s ? (float)s->x : 0;
    *y = s ? (float)s->y : 0;
    *device = h && !h->ended ? h->device : -1;
    *gone = !h || h->ended;
}

bool TouchMoved(int touchId) {
    History* h = FindHistory(touchId);
    const Sample* s = h ? h->Newest() : nullptr;
    const Sample* p = s ? h->Previous(s) : nullptr;
    return s && p && (s->x != p->x || s->y != p->y);
}

// Angle of the line from the first point to the second, in radians from 0 to 2 pi, measured from
// the window's downward axis. A second point straight to the right gives pi / 2, straight to the
// left 3 pi / 2. Coinciding points give 0.
float AngleOf(float x1, float y1, float x2, float y2) {
    float dx = (x2 - x1) / DpiX(), dy = (y2 - y1) / DpiY();
    float len = std::sqrt(dx * dx + dy * dy);
    if (len == 0) return 0;
    // Rounding can push the quotient slightly past 1, where acos has no result, hence the clamp.
    // As acos covers half a turn only, the next line mirrors the points on the left.
    float th = std::acos(std::clamp(dy / len, -1.0f, 1.0f));
    if (dx < 0) th = 2 * 3.1415927f - th;
    return th;
}

// Data map for a two-finger event. Pinch and rotate share the first 15 entries, and the last 8
// take their keys from one of the two tables, so both tables must keep the same order. A touch
// that has ended appears as device -1.
int TwoMap(const Gesture& g, bool pinch, float rel, float absolute) {
    float x1, y1, x2, y2;
    int d1, d2;
    bool gone1, gone2;
    TouchPos(g.touch1, &x1, &y1, &d1, &gone1);
    TouchPos(g.touch2, &x2, &y2, &d2, &gone2);
    float r1x, r1y, g1x, g1y, r2x, r2y, g2x, g2y, rmx, rmy, gmx, gmy;
    MapPoint((int)x1, (int)y1, g.view, &r1x, &r1y, &g1x, &g1y);
    MapPoint((int)x2, (int)y2, g.view, &r2x, &r2y, &g2x, &g2y);
    MapPoint((int)g.midX, (int)g.midY, g.view, &rmx, &rmy, &gmx, &gmy);
    const char* n[8] = {"midpointX", "midpointY", "rawmidpointX", "rawmidpointY", "guimidpointX", "guimidpointY",
                        "relativescale", "absolutescale"};
    const char* r[8] = {"pivotX", "pivotY", "rawpivotX", "rawpivotY", "guipivotX", "guipivotY", "relativeangle",
                        "absoluteangle"};
    const char** k = pinch ? n : r;
    const char* z = nullptr;
    return DsMap_CreateFromPairs(23, "gesture", (double)g.id, z, "touch1", (double)d1, z, "touch2", (double)d2, z,
                                 "posX1", (double)r1x, z, "posY1", (double)r1y, z, "rawposX1", (double)x1, z,
                                 "rawposY1", (double)y1, z, "guiposX1", (double)g1x, z, "guiposY1", (double)g1y, z,
                                 "posX2", (double)r2x, z, "posY2", (double)r2y, z, "rawposX2", (double)x2, z,
                                 "rawposY2", (double)y2, z, "guiposX2", (double)g2x, z, "guiposY2", (double)g2y, z,
                                 k[0], (double)rmx, z, k[1], (double)rmy, z, k[2], (double)g.midX, z, k[3],
                                 (double)g.midY, z, k[4], (double)gmx, z, k[5], (double)gmy, z, k[6], (double)rel, z,
                                 k[7], (double)absolute, z);
}

// Runs a pinch (events 6 to 9) or a rotation (10 to 12): the first update sends the start event,
// later ones send changes, and the loss of either touch sends the end.
void UpdateTwo(Gesture& g, int64_t t) {
    float x1, y1, x2, y2;
    int d1, d2;
    bool gone1, gone2;
    TouchPos(g.touch1, &x1, &y1, &d1, &gone1);
    TouchPos(g.touch2, &x2, &y2, &d2, &gone2);
    bool pinch = g.kind == PINCH;
    const float deg = 57.2957763671875f;
    if (g.state == 0) {
        // The midpoint is set once and stays the pivot for the whole gesture, even if both fingers
        // wander.
        g.midX = (x1 + x2) / 2;
        g.midY = (y1 + y2) / 2;
        int base = pinch ? 7 : 11;
        CollectInstances(base, (int)g.midX, (int)g.midY, g.instances, false);
        for (int k : pinch ? std::vector<int>{8, 6, 9} : std::vector<int>{10, 12})
            CollectInstances(k, (int)g.midX, (int)g.midY, g.instances, true);
        if (pinch) g.startDist = g.prevDist = DistInches(x2 - x1, y2 - y1);
        else if (x1 != x2 || y1 != y2) g.startAngle = g.prevAngle = AngleOf(x1, y1, x2, y2);
        // Has to come before TwoMap, which maps all its points through this view.
        g.view = GR_Window_ViewUnderPoint((int)g.midX, (int)g.midY);
        Emit(pinch ? 6 : 10, TwoMap(g, pinch, pinch ? 1 : 0, pinch ? 1 : 0), g.instances);
        g.state = 1;
        return;
    }
    // The touches ended in this step's UpdateHistories, so their last positions are still
    // available for the map. A rotation reports its total angle here; a pinch reports both scales
    // as 1.
    if (gone1 || gone2) {
        Emit(pinch ? 9 : 12, TwoMap(g, pinch, pinch ? 1 : 0, pinch ? 1 : g.accumAngle * deg), g.instances);
        g.state = -1;
        return;
    }
    if (pinch) {
        if (!TouchMoved(g.touch1) && !TouchMoved(g.touch2)) return;
        float d = DistInches(x2 - x1, y2 - y1);
        // With 2 inches at the start, 2.5 in the previous change and 3 now, the absolute scale is
        // 1.5 and the relative one 1.2, which sends event 8 (apart). A relative scale below 1
        // sends 7 (together).
        float absolute = g.startDist > 0 ? d / g.startDist : 1;
        if (g.prevDist <= 0) return;
        float rel = d / g.prevDist;
        g.prevDist = d;
        if (rel > 1) Emit(8, TwoMap(g, true, rel, absolute), g.instances);
        else if (rel < 1) Emit(7, TwoMap(g, true, rel, absolute), g.instances);
        return;
    }
    // Coinciding touches have no direction, so the last angle is kept until they part.
    if (x1 == x2 && y1 == y2) return;
    float th = AngleOf(x1, y1, x2, y2);
    if (th == g.prevAngle) return;
    float step = th - g.prevAngle;
    // Takes the short way round: going from 350 to 10 degrees is -340 as a plain difference and
    // becomes +20.
    if (step > 3.1415927f) step -= 2 * 3.1415927f;
    else if (step < -3.1415927f) step += 2 * 3.1415927f;
    g.accumAngle += step;
    g.prevAngle = th;
    Emit(11, TwoMap(g, false, step * deg, g.accumAngle * deg), g.instances);
}

// Must run before the gestures are updated, since they read the touches from here. A released
// touch is first marked as ended and erased one step later, which leaves the two-finger gestures
// one step to see the release.
void UpdateHistories(int64_t t) {
    for (size_t i = 0; i < g_histories.size();) {
        History& h = *g_histories[i];
        if (h.ended) {
            g_histories.erase(g_histories.begin() + i);
            continue;
        }
        if (Held(h.device)) h.Add(t, IO_GetDeviceMouseRawX(h.device), IO_GetDeviceMouseRawY(h.device));
        else {
            h.ended = true;
            h.endTime = t;
        }
        ++i;
    }
    // A held device without a history is a new press and gets its own touch id.
    for (int d = 0; d < IO_DEVICE_COUNT; ++d) {
        if (!Held(d)) continue;
        bool has = false;
        for (auto& h : g_histories) has = has || h->device == d;
        if (has) continue;
        auto h = std::make_unique<History>();
        h->device = d;
        h->touchId = g_nextTouch++;
        h->Add(t, IO_GetDeviceMouseRawX(d), IO_GetDeviceMouseRawY(d));
        h->start = *h->Newest();
        g_histories.push_back(std::move(h));
    }
}

// True when the pair already has a gesture of this kind, or when a two-finger gesture uses just
// one of the two touches. A pinch and a rotation can thus run together, but only on the same two
// fingers.
bool PairTaken(int kind, int a, int b) {
    for (auto& g : g_gestures) {
        if (g->kind != PINCH && g->kind != ROTATE) continue;
        bool hasA = g->touch1 == a || g->touch2 == a, hasB = g->touch1 == b || g->touch2 == b;
        if (g->kind == kind && hasA && hasB) return true;
        if (hasA != hasB) return true;
    }
    return false;
}

// Starts a pinch for a pair of touches when one has travelled over pinchDistance from its start
// and the travel runs along the line between the fingers. Angles are compared through cosines:
// with a towards angle of 45, c1 is about 0.707, and a finger heading straight for the other
// scores 1.
void DetectPinch(int64_t t) {
    const GestureSettings& s = g_GestureSettings;
    float c1 = std::cos(s.pinchAngleTowards * 0.017453292f), c2 = -std::cos(s.pinchAngleAway * 0.017453292f);
    float c3 = std::cos(s.oppositeAngle * 0.017453292f);
    for (size_t i = 0; i < g_histories.size(); ++i)
        for (size_t j = i + 1; j < g_histories.size(); ++j) {
            History &A = *g_histories[i], &B = *g_histories[j];
            if (A.ended || B.ended || PairTaken(PINCH, A.touchId, B.touchId)) continue;
            const Sample *na = A.Newest(), *nb = B.Newest();
            if (!na || !nb) continue;
            float ax = na->xin - A.start.xin, ay = na->yin - A.start.yin;
            float bx = nb->xin - B.start.xin, by = nb->yin - B.start.yin;
            float la = std::sqrt(ax * ax + ay * ay), lb = std::sqrt(bx * bx + by * by);
            if (!(la > s.pinchDistance || lb > s.pinchDistance)) continue;
            float nx = nb->xin - na->xin, ny = nb->yin - na->yin, ln = std::sqrt(nx * nx + ny * ny);
            // Fingers on the same spot have no line between them; the zero direction makes both
            // scores 0.
            if (ln > 0) {
                nx /= ln;
                ny /= ln;
            } else {
                nx = ny = 0;
            }
            // Travel below a thousandth of an inch counts as standing still, which also avoids
            // dividing by a zero length.
            bool movedA = la >= 0.001f, movedB = lb >= 0.001f;
            float aA = movedA ? (ax / la) * nx + (ay / la) * ny : 0;
            float aB = movedB ? (bx / lb) * -nx + (by / lb) * -ny : 0;
            // Accepts travel close enough to the line towards the other finger or close enough to
            // the line away from it.
            auto out = [&](float v) { return v > c1 || v < c2; };
            bool start;
            // With one finger moving, that finger alone is judged. With both moving, they must
            // also go in nearly opposite directions, so two fingers sliding side by side do not
            // start a pinch.
            if (!movedA && movedB) start = out(aB);
            else if (movedA && !movedB) start = out(aA);
            else if (!movedA && !movedB) start = out(aA);
            else start = ((ax / la) * (bx / lb) + (ay / la) * (by / lb)) < -c3 && (out(aA) || out(aB));
            if (!start) continue;
            Gesture* g = NewGesture(PINCH, t);
            g->touch1 = A.touchId;
            g->touch2 = B.touchId;
        }
}

// Starts a rotation when the line between two touches has turned by more than rotateAngle within
// the last rotateTime. It walks both rings back from the newest samples and adds up the changes in
// angle.
void DetectRotate(int64_t t) {
    const GestureSettings& s = g_GestureSettings;
    for (size_t i = 0; i < g_histories.size(); ++i)
        for (size_t j = i + 1; j < g_histories.size(); ++j) {
            History &A = *g_histories[i], &B = *g_histories[j];
            if (A.ended || B.ended || PairTaken(ROTATE, A.touchId, B.touchId)) continue;
            const Sample *sa = A.Newest(), *sb = B.Newest();
            float sum = 0, prev = 0;
            bool first = true, reached = false;
            while (sa && sb) {
                float dx = sb->xin - sa->xin, dy = sb->yin - sa->yin, len = std::sqrt(dx * dx + dy * dy);
                float th = len > 0 ? std::acos(std::clamp(dy / len, -1.0f, 1.0f)) : 0;
                if (dx < 0) th = 2 * 3.1415927f - th;
                if (!first) {
                    float d = prev - th; // walking back in time: the change from this sample to the later one
                    if (d > 3.1415927f) d -= 2 * 3.1415927f;
                    float next = sum + d;
                    // The turn has to keep one direction: when the running sum changes sign the
                    // walk stops with reached still false, and no rotation starts.
                    if ((sum > 0 && next < 0) || (sum < 0 && next > 0)) break;
                    sum = next;
                }
                first = false;
                prev = th;
                int64_t limit;
                if (__builtin_sub_overflow(t, s.rotateTime, &limit)) limit = INT64_MAX; // a time far below 0
                // Both samples are old enough, so the sum covers the whole time window. If a ring
                // runs out first, the touch is too young or the window longer than 63 samples can
                // span, and the pair is passed over.
                if (sa->time <= limit && sb->time <= limit) {
                    reached = true;
                    break;
                }
                // Steps back on whichever side is newer, or on both when the times match, to keep
                // the two fingers' samples paired in time.
                if (sa->time > sb->time) sa = A.Previous(sa);
                else if (sb->time > sa->time) sb = B.Previous(sb);
                else {
                    sa = A.Previous(sa);
                    sb = B.Previous(sb);
                }
            }
            if (!reached || std::fabs(sum) <= s.rotateAngle * 0.01745329238474369f) continue;
            Gesture* g = NewGesture(ROTATE, t);
            g->touch1 = A.touchId;
            g->touch2 = B.touchId;
        }
}

// Sends each queued event first to its collected instances as kind, then to all instances with the
// global form as kind + 64. The event's map is available as eventData while its handlers run.
void DispatchEvents() {
    for (PendingEvent& e : g_events) {
        uint64_t stamp = ++g_PassCounter;
#ifdef EVENTS_HAVE_RUNVARS
        g_RunVars.eventData = e.map;
#endif
        for (int32_t id : e.instances) {
            CInstance* inst = Instance_Find(id);
            // A list may cover several event kinds, so the object is asked for this one; the
            // instance may also have gone since it was collected.
            if (!Eligible(inst, stamp) || !inst->object || !inst->object->HasEvent(EVENT_GESTURE, e.kind)) continue;
            PerformEvent_Instance(inst, inst, EVENT_GESTURE, e.kind);
        }
        Pass(EVENT_GESTURE, e.kind + 64, false);
#ifdef EVENTS_HAVE_RUNVARS
        g_RunVars.eventData = -1;
#endif
    }
}

// Copy of the step's events for Gesture_Event. The map ids in it stay valid until the next
// HandleGestures.
std::vector<GestureEventRecord> g_lastEvents;

} // namespace

// One step of gesture handling, run for the layer format only. Histories are updated first, then
// gestures, then the events go out, and new gestures are looked for last.
void HandleGestures() {
    if (!g_WindowFacts.layerFormat) return;
    {
        // The previous step's maps are freed here rather than after dispatch, so they can still be
        // read between two steps.
        DsMutexHold hold;
        for (const PendingEvent& e : g_events) DsMap_DestroyId(e.map);
    }
    g_events.clear();
    int64_t t = Now();
    UpdateHistories(t);
    // The size is read again on each turn, so gestures appended by UpdateSingle get their first
    // update in this step.
    for (size_t i = 0; i < g_gestures.size(); ++i) {
        Gesture& g = *g_gestures[i];
        if (g.kind == PINCH || g.kind == ROTATE) UpdateTwo(g, t);
        else UpdateSingle(i, t);
        // Set after the update, because the speed calculations need the time of the previous one.
        g_gestures[i]->lastUpdate = t;
    }
    g_lastEvents.clear();
    for (const PendingEvent& e : g_events) g_lastEvents.push_back({e.kind, e.map});
    DispatchEvents();
    // Finished gestures must go before the scan below, or their device would still count as in
    // use.
    g_gestures.erase(std::remove_if(g_gestures.begin(), g_gestures.end(), [](auto& g) { return g->state == -1; }),
                     g_gestures.end());
    // A held device that no gesture follows starts as an unknown press. A tap waiting for its
    // repeat still claims its device, so the second press goes to that tap instead.
    for (int d = 0; d < IO_DEVICE_COUNT; ++d) {
        if (!Held(d)) continue;
        bool used = false;
        for (auto& g : g_gestures) used = used || UsesDevice(*g, d);
        if (used) continue;
        Gesture* g = NewGesture(UNKNOWN, t);
        g->device = d;
        g->cx = g->px = g->sx = IO_GetDeviceMouseRawX(d);
        g->cy = g->py = g->sy = IO_GetDeviceMouseRawY(d);
    }
    DetectPinch(t);
    DetectRotate(t);
}

int Gesture_EventCount() { return (int)g_lastEvents.size(); }
// An index out of range gives a record with kind and map both -1.
GestureEventRecord Gesture_Event(int i) {
    return (i >= 0 && i < (int)g_lastEvents.size()) ? g_lastEvents[i] : GestureEventRecord{-1, -1};
}

// Frees the last step's maps and drops all touches and gestures. Settings, clock, density and id
// counters stay as they are.
void Gesture_Shutdown() {
    {
        DsMutexHold hold;
        for (const PendingEvent& e : g_events) DsMap_DestroyId(e.map);
    }
    g_events.clear();
    g_lastEvents.clear();
    g_gestures.clear();
    g_histories.clear();
}

void Gesture_SetClock(int64_t (*now)()) { g_clock = now; }
// A value of zero or less makes DpiX and DpiY ask the window again.
void Gesture_SetDpi(float x, float y) {
    g_dpiX = x;
    g_dpiY = y;
}

// ---- gesture builtins -------------------------------------------------------------------------------------------

namespace {
// The common signature of the script functions; the two unnamed instance parameters are not used
// by them.
#define GS_FN(name) void name(QNValue& result, CInstance*, CInstance*, int argc, QNValue* args)
GestureSettings& S() { return g_GestureSettings; }
// A setter changes its setting only when given its argument; without it, the runtime error of a missing argument.
#define GS_SET(fn, body)                                                                                            \
    GS_FN(fn) {                                                                                                   \
        (void)result;                                                                                               \
        if (QNHaveArgs(argc, 1, g_pCurrentBuiltin ? g_pCurrentBuiltin->name : "gesture")) body;                     \
    }
double Arg(QNValue* args) { return QNGetReal(args, 0); }
// Seconds as microseconds: beyond the range, infinities included, held to its ends; NaN is 0.
int64_t Micros(QNValue* args) { return Int64Saturated(Arg(args) * 1000000.0); }
// Times are given in seconds and stored in microseconds: 0.25 is kept as 250000, and the getter
// divides it back.
GS_SET(F_SetDragTime, S().dragTime = Micros(args))
GS_FN(F_GetDragTime) { QNValue_SetReal(&result, S().dragTime / 1000000.0); }
// Distances, speeds and angles are stored as float without a range check, so a getter returns the
// nearest float, which for 0.1 is slightly more than 0.1.
GS_SET(F_SetDragDistance, S().dragDistance = (float)Arg(args))
GS_FN(F_GetDragDistance) { QNValue_SetReal(&result, S().dragDistance); }
GS_SET(F_SetFlickSpeed, S().flickSpeed = (float)Arg(args))
GS_FN(F_GetFlickSpeed) { QNValue_SetReal(&result, S().flickSpeed); }
GS_SET(F_SetDoubleTapTime, S().doubleTapTime = Micros(args))
GS_FN(F_GetDoubleTapTime) { QNValue_SetReal(&result, S().doubleTapTime / 1000000.0); }
GS_SET(F_SetDoubleTapDistance, S().doubleTapDistance = (float)Arg(args))
GS_FN(F_GetDoubleTapDistance) { QNValue_SetReal(&result, S().doubleTapDistance); }
GS_SET(F_SetPinchDistance, S().pinchDistance = (float)Arg(args))
GS_FN(F_GetPinchDistance) { QNValue_SetReal(&result, S().pinchDistance); }
GS_SET(F_SetPinchTowards, S().pinchAngleTowards = (float)Arg(args))
GS_FN(F_GetPinchTowards) { QNValue_SetReal(&result, S().pinchAngleTowards); }
GS_SET(F_SetPinchAway, S().pinchAngleAway = (float)Arg(args))
GS_FN(F_GetPinchAway) { QNValue_SetReal(&result, S().pinchAngleAway); }
GS_SET(F_SetRotateTime, S().rotateTime = Micros(args))
GS_FN(F_GetRotateTime) { QNValue_SetReal(&result, S().rotateTime / 1000000.0); }
GS_SET(F_SetRotateAngle, S().rotateAngle = (float)Arg(args))
GS_FN(F_GetRotateAngle) { QNValue_SetReal(&result, S().rotateAngle); }
GS_SET(F_SetTapCount, S().tapCount = QNGetBool(args, 0))
GS_FN(F_GetTapCount) { QNValue_SetReal(&result, S().tapCount ? 1 : 0); }
} // namespace

// Makes the settings available to scripts. Each has a setter with one argument and a getter with
// none, so a new setting needs two rows here.
void Gesture_RegisterBuiltins() {
    const struct {
        const char* name;
        TRoutine f;
        int argc;
    } k[] = {
        {"gesture_drag_time", F_SetDragTime, 1},
        {"gesture_get_drag_time", F_GetDragTime, 0},
        {"gesture_drag_distance", F_SetDragDistance, 1},
        {"gesture_get_drag_distance", F_GetDragDistance, 0},
        {"gesture_flick_speed", F_SetFlickSpeed, 1},
        {"gesture_get_flick_speed", F_GetFlickSpeed, 0},
        {"gesture_double_tap_time", F_SetDoubleTapTime, 1},
        {"gesture_get_double_tap_time", F_GetDoubleTapTime, 0},
        {"gesture_double_tap_distance", F_SetDoubleTapDistance, 1},
        {"gesture_get_double_tap_distance", F_GetDoubleTapDistance, 0},
        {"gesture_pinch_distance", F_SetPinchDistance, 1},
        {"gesture_get_pinch_distance", F_GetPinchDistance, 0},
        {"gesture_pinch_angle_towards", F_SetPinchTowards, 1},
        {"gesture_get_pinch_angle_towards", F_GetPinchTowards, 0},
        {"gesture_pinch_angle_away", F_SetPinchAway, 1},
        {"gesture_get_pinch_angle_away", F_GetPinchAway, 0},
        {"gesture_rotate_time", F_SetRotateTime, 1},
        {"gesture_get_rotate_time", F_GetRotateTime, 0},
        {"gesture_rotate_angle", F_SetRotateAngle, 1},
        {"gesture_get_rotate_angle", F_GetRotateAngle, 0},
        {"gesture_tap_count", F_SetTapCount, 1},
        {"gesture_get_tap_count", F_GetTapCount, 0},
    };
    for (const auto& e : k) Code_Function_Register(e.name, e.f, e.argc, 0);
}
