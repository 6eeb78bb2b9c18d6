// Turns the live input state of a step into object events: keyboard, key press and key release events, the
// mouse button, global, enter/leave and wheel events, and the gestures (taps, double taps, drags, flicks,
// pinches and rotations) recognised from a time-stamped history of every pressed pointer.
#pragma once
#include <cstdint>

void HandleKeyboard();
void HandleMouse();
void HandleMouseEnterLeave();
void HandleGestures();
void Gesture_Shutdown();
void Gesture_RegisterBuiltins();

// Event passes over every eligible instance of the objects that have the event.
void PerformKeyboardEvent(int subtype);
void PerformKeyPressEvent(int subtype);
void PerformKeyReleaseEvent(int subtype);
void PerformMouseEvent(int subtype);
void PerformJoystickEvent(int subtype);
void PerformMouseEventAtPoint(int subtype);

// Gesture settings (times in microseconds, distances in inches, angles in degrees).
struct GestureSettings {
    int64_t dragTime = 160000;
    float dragDistance = 0.1f;
    float flickSpeed = 2.0f;
    int64_t doubleTapTime = 100000;
    float doubleTapDistance = 0.1f;
    float pinchDistance = 0.1f;
    float pinchAngleTowards = 45.0f;
    float pinchAngleAway = 45.0f;
    int64_t rotateTime = 160000;
    float rotateAngle = 5.0f;
    bool tapCount = true;
    float oppositeAngle = 45.0f;
};
extern GestureSettings g_GestureSettings;
int Gesture_EventSubtype(int kind, bool global);

// One gesture event as it was dispatched (kept for tests and the debugger): kind and result map id.
struct GestureEventRecord {
    int kind;
    int mapId;
};
// Events of the last gesture pass (valid until the next pass).
int Gesture_EventCount();
GestureEventRecord Gesture_Event(int i);
// The clock and the screen resolution the recogniser uses (tests install their own).
void Gesture_SetClock(int64_t (*now)());
void Gesture_SetDpi(float x, float y);
// The "mouse is inside" test of an instance; installed by tests without sprites. Null: the instance's own test.
class CInstance;
void Events_SetPointTest(bool (*test)(CInstance* inst, float x, float y));
