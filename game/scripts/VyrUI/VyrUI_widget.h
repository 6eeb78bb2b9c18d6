// The widget script family: what every widget's public scripts and step events share. A widget is an instance
// of its toolkit object living in one container (the root for a negative `frame`, else a window or a frame),
// listed once in that container's component list by descending `zorder`. These helpers are the one place that
// creates, attaches, moves, re-layers, shows, hides, enables and destroys a widget, and that gives up the
// mouse capture and the other claims a widget holds.
//
// A widget's scripts read like this (the button's):
//
//   KXL_SCRIPT(VyrUI_button_create) {                 // container, x, y, width, height[, text]
//       kxl::Value b = VyrUI_WidgetCreate(self, other, KXL_OBJECT(obj_VyrUI_button), container,
//       "VyrUI_button_create"); if (kxl::Lt(b, 0)) return kxl::Return(result, -1);    // the container was
//       refused KXL_WITH(b) { dx = ...; dy = ...; ... }                // the widget's own fields
//       VyrUI_WidgetAttach(self, other, b);                    // joins its container's list, invalidates it
//       return kxl::Return(result, b);
//   }
//   KXL_SCRIPT(VyrUI_button_set_x) {                  // the id names a button, else nothing is set
//       VyrUI_WidgetSet(self, other, id, KXL_OBJECT(obj_VyrUI_button), KXL_INSTANCE(dx), value);
//       return result;
//   }
//   KXL_SCRIPT(VyrUI_button_get_x) {                  // the result as it was for anything but a button
//       return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_button),
//       KXL_INSTANCE(dx));
//   }
#pragma once
#include "../Scripts.h"
#include <cmath>

// The largest side of a surface the graphics device takes: a frame, list-box item area or tree-view node area
// larger than that is not drawn, as one under a pixel is not.
constexpr double kVyrUISurfaceLargest = 8192;

// The guard of every member: the id is a number naming a live instance of one of the toolkit's objects (a window,
// frame, menu or widget) by its own id (not an object index).
bool VyrUI_WidgetExists(CInstance* self, CInstance* other, const kxl::Value& id);
// The object index of the toolkit instance the id names (as VyrUI_WidgetExists), or -1 when it names none.
kxl::Value VyrUI_WidgetObject(CInstance* self, CInstance* other, const kxl::Value& id);
// An object index as VyrUI_WidgetObject answers it: the index itself for one of the toolkit's objects, else -1.
inline kxl::Value VyrUI_ToolkitObject(const kxl::Value& object) {
    if (kxl::Ge(object, KXL_OBJECT(obj_VyrUI_window)) && kxl::Le(object, KXL_OBJECT(obj_VyrUI_colorbar))) return object;
    return -1;
}
// A whole number in the id range at a comparison tolerance that is no negative number: the form of every id the
// toolkit stores, which needs none of VyrUI_WidgetObject's tests of an id's form, and for which `with` visits
// exactly the instance VyrUI_WidgetObject would ask about.
inline bool VyrUI_PlainId(const kxl::Value& id) {
    double d = id.Real();
    return id.Kind() == VALUE_REAL && d >= 100000 && d <= 2147483647 && d == std::trunc(d) && *kxl::mathEpsilon >= 0;
}
// The guard of the window and frame scripts: the id names a live instance of that object.
bool VyrUI_InstanceOf(CInstance* self, CInstance* other, const kxl::Value& id, int32_t object);

// The corner of a component in GUI coordinates, x and y at once: frame_get_relative_x and frame_get_relative_y
// (either pointer may be null).
void VyrUI_Corner(CInstance* self, CInstance* other, const kxl::Value& c, kxl::Value* x, kxl::Value* y);
// What a widget step's visibility gate read of the widget's container, for the hover test of the same step: the
// gate and the hover test only read, and a step that asks both writes nothing either reads in between, so what the
// gate read still holds when the test asks. `kind` is the container's object index as VyrUI_WidgetObject answers
// it; for a frame on the root, `links` hold its chain as read, frame by frame up to the root (`count` of them).
struct VyrUI_ContainerSeen {
    struct Link {
        double id, dx, dy, width, height, parent, vis;
    };
    static constexpr int kLongest = 8; // frames; a longer chain is not held
    bool read = false;                 // the gate read the container: the fields below hold
    kxl::Value kind;
    Link links[kLongest];
    int count = 0; // 0: the container is no frame on the root, or its chain holds anything but numbers
};

// The frame scripts' answers for an id already known to name a frame (frame_mouse_over, frame_is_visible_global),
// or a live component (frame_get_window), without checking it again.
// VyrUI_FrameMouseOver also hands back, where it answers yes, the corner of f it measured on the way (x and y may
// be null).
bool VyrUI_FrameMouseOver(CInstance* self, CInstance* other, const kxl::Value& f, kxl::Value* x = nullptr,
                          kxl::Value* y = nullptr);
bool VyrUI_FrameShown(CInstance* self, CInstance* other, kxl::Value f);
kxl::Value VyrUI_FrameWindow(CInstance* self, CInstance* other, const kxl::Value& c);
// The part of a widget's hit test its frame f (known to be a live frame) answers, for a frame on the root: the
// mouse-over window `over` is f's window and the mouse lies in every frame of f's chain (`in`), and where it does,
// f's corner, both worked out from the chain's fields. False, with nothing worked out, for a frame whose chain does
// not end at the root through frames alone. Where it reads the pointer, the pointer's x and y are left in mouse[0]
// and mouse[1] and *mouseRead is set, so that the caller need not read them again. A chain the caller already read
// (seen, with a count above 0) is taken as it is and not read again.
bool VyrUI_FrameReach(CInstance* self, CInstance* other, const kxl::Value& f, const kxl::Value& over, bool* in,
                      kxl::Value* x, kxl::Value* y, kxl::Value* mouse, bool* mouseRead,
                      const VyrUI_ContainerSeen* seen = nullptr);
// Reads the chain of the frame f up to the root into seen (kind, links and count), each frame in one visit: true
// when f is a live frame whose chain ends at the root through frames alone, every field a number and no more than
// kLongest frames. Otherwise false, with seen->count 0 and nothing else set unless f names a live instance (then
// seen->read and seen->kind are set).
bool VyrUI_FrameChainRead(CInstance* self, CInstance* other, const kxl::Value& f, VyrUI_ContainerSeen* seen);
// Why moving the live frame f into the container `parent` would be refused (no window, frame or root; inside f;
// nested deeper than frames go), or null when the move is taken.
const char* VyrUI_FrameMoveRefused(CInstance* self, CInstance* other, const kxl::Value& f, const kxl::Value& parent);

// The component list of a container: the root's for a negative container, a live window's or frame's own list,
// else -1 (no list).
kxl::Value VyrUI_ContainerList(CInstance* self, CInstance* other, const kxl::Value& container);

// Inserts a widget into a list before the first entry whose `zorder` is lower than its own (after every entry of
// equal or higher depth), or at the end.
void VyrUI_ListInsertByDepth(CInstance* self, CInstance* other, const kxl::Value& list, const kxl::Value& id);
// Removes a widget from a list; a widget that is not in it leaves the list unchanged.
void VyrUI_ListRemove(CInstance* self, CInstance* other, const kxl::Value& list, const kxl::Value& id);

// Create, first half: makes an instance of the object at (0, 0) (its Create event sets the defaults) and sets its
// `frame`. A container that is neither negative nor a live window or frame is refused: a console line naming the
// script, no instance, and -1.
kxl::Value VyrUI_WidgetCreate(CInstance* self, CInstance* other, int32_t object, const kxl::Value& container,
                              const char* script);
// Create, second half, once the widget's own fields are set: joins the container's list by depth and invalidates
// the container.
void VyrUI_WidgetAttach(CInstance* self, CInstance* other, const kxl::Value& id);

// Destroy: leaves the container's list, invalidates the container when shown, gives up every claim naming the
// widget, then destroys the instance (its Destroy event runs when it has one).
void VyrUI_WidgetDestroy(CInstance* self, CInstance* other, const kxl::Value& id);

// Destroys every widget below a window or frame, the contents of nested frames too (the container itself stays),
// each giving up its claims first.
void VyrUI_DestroyContents(CInstance* self, CInstance* other, const kxl::Value& container);

// One-field and two-field setters: as the widget, store the value(s) unchanged, then invalidate the container
// when shown. The one-field setter takes only a widget of its object (the id names a live instance of
// `object`); another kind of widget, or none, is left alone.
void VyrUI_WidgetSet(CInstance* self, CInstance* other, const kxl::Value& id, int32_t object, int32_t slot,
                     const kxl::Value& v);
void VyrUI_WidgetSet2(CInstance* self, CInstance* other, const kxl::Value& id, int32_t slot1, const kxl::Value& v1,
                      int32_t slot2, const kxl::Value& v2);
// A size setter: the value, at least 1.
void VyrUI_WidgetSetSize(CInstance* self, CInstance* other, const kxl::Value& id, int32_t slot, const kxl::Value& v);
// The getter: the field as stored, 0 when the widget does not exist.
kxl::Value VyrUI_WidgetGet(CInstance* self, CInstance* other, const kxl::Value& id, int32_t slot);
// A getter script's whole body: the field of the widget argument0 into the result, when argument0 names a
// live instance of `object`; another kind of widget, or none, leaves the result as it is.
QNValue* VyrUI_WidgetGetter(CInstance* self, CInstance* other, QNValue* result, int argc, QNValue** args,
                            int32_t object, int32_t slot);

// `vis` = visible and invalidate the container whatever the value; hiding gives up the capture.
void VyrUI_WidgetSetVisible(CInstance* self, CInstance* other, const kxl::Value& id, const kxl::Value& visible);
// `enabled` = enabled, invalidate when shown; disabling gives up the capture.
void VyrUI_WidgetSetEnabled(CInstance* self, CInstance* other, const kxl::Value& id, const kxl::Value& enabled);
// Moves the widget to another container (nothing when it is already there): gives up the capture, leaves the old
// list, joins the new one by depth, sets `frame`, invalidates the new container, then the old. A container that is
// no root, window or frame is refused with a console line naming the script.
void VyrUI_WidgetSetFrame(CInstance* self, CInstance* other, const kxl::Value& id, const kxl::Value& container,
                          const char* script);
// True when VyrUI_WidgetSetFrame would move the widget: it exists, the container is another one and is a root, window
// or frame. A widget that ends its own drag when moved asks this first, so a refused move leaves the drag alone.
bool VyrUI_WidgetMovesTo(CInstance* self, CInstance* other, const kxl::Value& id, const kxl::Value& container);
// `zorder` = depth and the widget takes its place again in its list (behind every other of that depth);
// invalidates when shown. A widget whose container is no root, window or frame is refused with a console line.
void VyrUI_WidgetSetDepth(CInstance* self, CInstance* other, const kxl::Value& id, const kxl::Value& depth,
                          const char* script);

// The mouse capture (VYRUI_COMPONENT_SELECTED_CUR). A capture naming no live instance counts as free.
bool VyrUI_CaptureFree(CInstance* self, CInstance* other);
// The capture is free or the widget's own: the widget may react to the mouse.
bool VyrUI_CaptureFreeOrOwn(CInstance* self, CInstance* other, const kxl::Value& id);
// Gives the capture up when the widget holds it.
void VyrUI_CaptureRelease(CInstance* self, CInstance* other, const kxl::Value& id);
// Gives up every claim naming the widget: the capture and the input-box and tree-view hover claims.
void VyrUI_WidgetReleaseClaims(CInstance* self, CInstance* other, const kxl::Value& id);

// What VyrUI_window_button_selected answers: some window other than exclude holds its close or maximise button.
bool VyrUI_WindowButtonHeld(CInstance* self, CInstance* other, const kxl::Value& exclude);
// What VyrUI_pir answers: (px, py) lies in the rectangle at (x, y) of size (w, h), right and bottom edges outside.
bool VyrUI_PointIn(const kxl::Value& px, const kxl::Value& py, const kxl::Value& x, const kxl::Value& y, const kxl::Value& w,
                   const kxl::Value& h);

// The common hover test, run as the widget (self), in three parts. Parts 2 and 3 only read, so a step event that
// needs both asks part 3 first: the pointer is over few widgets at a time, and the blockers are asked only there.
// 1. the container is shown: a window that is not closed, a frame shown all the way up, the root, anything else;
//    seen (when given) receives what was read of the container on the way, for part 3 of the same step;
bool VyrUI_WidgetContainerShown(CInstance* self, CInstance* other, VyrUI_ContainerSeen* seen = nullptr);
// 2. the blockers: a window drag, a window's title button held, an open pop-up menu (unless menuBlocks is false:
//    the menu strip), another window's modal focus (only widgets placed directly in the focused window pass);
bool VyrUI_WidgetBlocked(CInstance* self, CInstance* other, bool menuBlocks);
// 3. the hit test by container kind of the rectangle (dx, dy, w, h) of the widget's container content; (ax, ay)
//    receive the rectangle's corner in GUI coordinates as far as the test computed it. `reached` (when given)
//    tells whether the container let the mouse through to the rectangle's own test: when it did not, no other
//    rectangle of the same widget can be hit in this state either (the container's part reads neither dx nor dy).
//    seen is what part 1 read of the container in this step, or null (read afresh).
bool VyrUI_WidgetHit(CInstance* self, CInstance* other, const kxl::Value& w, const kxl::Value& h, kxl::Value* ax,
                     kxl::Value* ay, bool* reached = nullptr, const VyrUI_ContainerSeen* seen = nullptr);
// The mouse is over the rectangle (x, y, w, h) of the GUI (the mouse read afresh).
bool VyrUI_MouseIn(CInstance* self, CInstance* other, const kxl::Value& x, const kxl::Value& y, const kxl::Value& w,
                   const kxl::Value& h);

// Invalidates the container `frame` of the widget run as self.
void VyrUI_WidgetRedraw(CInstance* self, CInstance* other);

// Runs a callback: the script, with no arguments and its result discarded, once for each instance the target
// denotes (self that instance, other the caller), each time only when script_exists accepts it.
void VyrUI_RunCallback(CInstance* self, CInstance* other, const kxl::Value& script, const kxl::Value& target);
// The same for a callback a widget (self) keeps in two of its fields: the script is read from the widget afresh
// before every run.
void VyrUI_RunWidgetCallback(CInstance* self, CInstance* other, int32_t scriptSlot, int32_t targetSlot);

// ---- the toolkit at rest ----
// Most steps find nothing for a widget to do: no key, button, wheel or pointer movement, nothing in the toolkit
// changed, no capture or open menu. A widget step is a function of the toolkit's state and the step's input; when
// both are what they were in the step before, a widget whose step then left nothing pending (no timer counting, no
// field written that no redraw announced) would do the same nothing again, and leaves at once.
//
// Something in the toolkit changed: a widget, a frame, a window or a menu was made, ended, set or redrawn. Every
// script that writes a toolkit field outside a widget's own step calls it (the setters, create and destroy, and the
// redraw), and so does the controller when the window's size changes.
void VyrUI_Touch();
// The controller's begin step: compares the step's input, the pointer, the claims, the instance count, the
// comparison tolerance and the count of changes with what they were at the begin step before.
void VyrUI_RestBegin(CInstance* self, CInstance* other);
// The controller is not running (it was freed, or its step found nothing to follow): no step is at rest.
void VyrUI_RestStop();
// This step can matter to no widget whose last step left nothing pending: as the begin step found it, and nothing
// changed since.
bool VyrUI_AtRest();
// A widget step's view of the rest: at rest as VyrUI_AtRest says, and none of the widget's own variables holds
// another value than its last step left (a script may write one directly, `enabled = 0` in a with block or a
// slider's value, without a setter that counts a change). A widget that finds one written counts a change, so the
// widgets after it in the step run too. Made at the start of a widget's step event; its end keeps what the step
// leaves.
class VyrUI_RestWatch {
public:
    // countdown: a field of the widget's own that its step counts down while it waits (the caret's blink), read by
    // no other widget: its value is left out of the comparison, so that counting it down is not taken for a change
    // that every widget after it must look at again (-1: none).
    explicit VyrUI_RestWatch(CInstance* self, int32_t countdown = -1);
    ~VyrUI_RestWatch();
    VyrUI_RestWatch(const VyrUI_RestWatch&) = delete;
    VyrUI_RestWatch& operator=(const VyrUI_RestWatch&) = delete;
    bool AtRest() const { return m_rest; }

private:
    CInstance* m_self;
    int32_t m_countdown;
    bool m_rest;
};
// A field a step reads as off, however it reads it (as a condition or as an operand of &&): a widget's own
// "nothing pending" test.
inline bool VyrUI_Off(const kxl::Value& v) { return !kxl::Truth(v) && !kxl::AndOperand(v); }
