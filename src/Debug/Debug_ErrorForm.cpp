/*
 * Prepares the text of an error report, runs the dialog that shows it, and puts an event's type
 * and subtype into words. ErrorDialog_Show builds the button list and hands PressButton a
 * DialogState from its own stack; the box calls back for a pressed button, and the callback
 * decides whether it closes. Event_Describe picks a sentence by type and asks one of the name
 * functions for the subtype. The descriptions and several of the names are built in static
 * buffers, so callers must use or copy a result before calling again, and two threads must not
 * share these functions.
 */
#include "Debug/Debug_ErrorForm.h"
#include "Object/Object_Class.h"
#include "os/OS_Window.h"
#include <cstdio>
#include <vector>

// A null message still yields the underscore rule, so the result is never empty.
std::string ErrorForm_PrepareText(const char* message) {
    std::string out = "\r\n" + std::string(43, '_') + "\r\n";
    if (!message) return out;
    for (const char* p = message; *p; ++p) {
        char c = *p;
        if (c == '\r' || c == '\n') {
            out += "\r\n";
            // Swallows the second character of a pair, whichever two break characters it is made
            // of: "a\n\nb" becomes two lines with no blank one between, and three breaks in a row
            // give two. Reading p[1] stays inside the string because *p is not the terminator
            // here.
            if ((p[1] == '\r' || p[1] == '\n')) ++p;
        } else if (c == '\t') {
            out += "       ";
        } else {
            out += c;
        }
    }
    return out;
}

namespace {
// The values are positions in the button list that ErrorDialog_Show builds. Reordering one without
// the other makes a button do another's work.
enum { kCopy, kClear, kAbort, kIgnore };
struct DialogState {
    bool hasText; // "Clear" forgets the text: the box then shows a single blank and "Copy" does nothing
};
// The result tells the box whether to close: false keeps it open, true ends it with this button as
// the answer. The text is the box's own, so writing to it changes what is shown.
bool PressButton(void* context, int button, std::string* text) {
    DialogState& state = *static_cast<DialogState*>(context);
    switch (button) {
    case kCopy:
        // The bytes go to the clipboard as they are.
        if (state.hasText) pwin::Clipboard().SetText(*text);
        return false;
    case kClear:
        // The flag is needed because the cleared text is a blank and not an empty string; without
        // it a later Copy would put that blank on the clipboard.
        state.hasText = false;
        *text = " ";
        return false;
    default: return true; // Abort or Ignore
    }
}
} // namespace

bool ErrorDialog_Show(const char* text, bool ignoreAllowed) {
    // Abort and Ignore on the left, Copy and Clear on the right; the report scrolls in a text area above them.
    std::vector<pwin::ReportButton> buttons = {{"Copy", true}, {"Clear", true}, {"Abort", false}};
    // Ignore goes last so that Abort stays at position 2 whether or not Ignore is offered.
    if (ignoreAllowed) buttons.push_back({"Ignore", false});
    // A null text starts out as if already cleared, so Copy does nothing; an empty but non-null
    // text still counts as text.
    DialogState state{text != nullptr};
    int answer = pwin::ReportBox("Code Error", text ? text : "", buttons, PressButton, &state);
    // Without a display the report was printed: Ignore when it is allowed, else Abort.
    if (answer < 0) return !ignoreAllowed;
    return answer == kAbort;
}

namespace {
// Two buffers, because Event_Describe formats a key name into its sentence: with a single one,
// snprintf would read from the memory it is writing.
char g_describe[512];
char g_keyName[64];
} // namespace

// The switch finds the fixed names and the ranges below build the rest; the codes of the two do
// not overlap. Whatever the path, the answer ends up in g_keyName, so a second call changes the
// text behind the first pointer.
const char* Event_GetKeyName(int key) {
    const char* name = "<unknown>";
    switch (key) {
    case 0: name = "<no key>"; break;
    case 1: name = "<any key>"; break;
    case 8: name = "<Backspace>"; break;
    case 9: name = "<Tab>"; break;
    case 13: name = "<Enter>"; break;
    case 16: name = "<Shift>"; break;
    case 17: name = "<Ctrl>"; break;
    case 18: name = "<Alt>"; break;
    case 27: name = "<Escape>"; break;
    case 32: name = "<Space>"; break;
    case 33: name = "<Page Up>"; break;
    case 34: name = "<Page Down>"; break;
    case 35: name = "<End>"; break;
    case 36: name = "<Home>"; break;
    case 37: name = "<Left>"; break;
    case 38: name = "<Up>"; break;
    case 39: name = "<Right>"; break;
    case 40: name = "<Down>"; break;
    case 45: name = "<Insert>"; break;
    case 46: name = "<Delete>"; break;
    case 106: name = "Keypad *"; break;
    case 107: name = "Keypad +"; break;
    case 109: name = "Keypad -"; break;
    case 110: name = "Keypad ."; break;
    case 111: name = "Keypad /"; break;
    default: break;
    }
    // These codes equal the ASCII digits and capital letters, so the code itself prints as the
    // character: 65 gives "A-key". In the ranges below, 97 gives "Keypad-1" and 112 gives "F1".
    if ((key >= 48 && key <= 57) || (key >= 65 && key <= 90)) std::snprintf(g_keyName, sizeof g_keyName, "%c-key", key);
    else if (key >= 96 && key <= 105) std::snprintf(g_keyName, sizeof g_keyName, "Keypad-%d", key - 96);
    else if (key >= 112 && key <= 123) std::snprintf(g_keyName, sizeof g_keyName, "F%d", key - 111);
    else std::snprintf(g_keyName, sizeof g_keyName, "%s", name);
    return g_keyName;
}

// Fixed names come back as constant strings, while joystick names share one static buffer that the
// next joystick lookup overwrites. Gaps between the ranges, such as 20 or 59, end in "<unknown>".
const char* Event_GetMouseName(int s) {
    static const char* const kLow[] = {"Left Button",    "Right Button",   "Middle Button",   "No Button",
                                       "Left Pressed",   "Right Pressed",  "Middle Pressed",  "Left Released",
                                       "Right Released", "Middle Released", "Mouse Enter",    "Mouse Leave"};
    static const char* const kJoy[] = {"Left", "Right", "Up", "Down"};
    static char buf[64];
    if (s >= 0 && s <= 11) return kLow[s];
    if ((s >= 16 && s <= 19) || (s >= 31 && s <= 34)) {
        // Both joysticks use the same order of directions from different bases: 33 is 33 - 31 = 2,
        // so "Joystick 2 Up".
        std::snprintf(buf, sizeof buf, "Joystick %d %s", s >= 31 ? 2 : 1, kJoy[(s >= 31 ? s - 31 : s - 16)]);
        return buf;
    }
    if ((s >= 21 && s <= 28) || (s >= 36 && s <= 43)) {
        // Buttons are numbered from 1: 21 gives button 1 of joystick 1, and 43 gives button 8 of
        // joystick 2.
        std::snprintf(buf, sizeof buf, "Joystick %d Button %d", s >= 36 ? 2 : 1, s >= 36 ? s - 35 : s - 20);
        return buf;
    }
    static const char* const kGlob[] = {"Glob Left Button",   "Glob Right Button",   "Glob Middle Button",
                                        "Glob Left Pressed",  "Glob Right Pressed",  "Glob Middle Pressed",
                                        "Glob Left Released", "Glob Right Released", "Glob Middle Released"};
    if (s >= 50 && s <= 58) return kGlob[s - 50];
    if (s == 60) return "Mouse Wheel Up";
    if (s == 61) return "Mouse Wheel Down";
    return "<unknown>";
}

const char* Event_GetOtherName(int s) {
    static const char* const kNames[] = {"Outside Room", "Intersect Boundary", "Game Start",   "Game End",
                                         "Room Start",   "Room End",           "No More Lives", "Animation End",
                                         "End Of Path",  "No More Health"};
    static char buf[64];
    if (s >= 0 && s <= 9) return kNames[s];
    if (s >= 10 && s <= 25) {
        // User events are numbered from 0, so subtypes 10 to 25 read as 0 to 15. The view events
        // below also count from 0, giving views 0 to 7.
        std::snprintf(buf, sizeof buf, "User Defined %d", s - 10);
        return buf;
    }
    if (s == 30) return "Close Button";
    if (s >= 40 && s <= 47) {
        std::snprintf(buf, sizeof buf, "Outside View %d", s - 40);
        return buf;
    }
    if (s >= 50 && s <= 57) {
        std::snprintf(buf, sizeof buf, "Boundary View %d", s - 50);
        return buf;
    }
    if (s == 58) return "Animation Update";
    return "<unknown>";
}

// Takes the subtypes from 60 up that Event_Describe routes here; unassigned numbers between them,
// such as 64 and 65, give "<unknown>".
const char* Event_GetAsyncName(int s) {
    switch (s) {
    case 60: return "Image Loaded";
    case 61: return "Sound Loaded";
    case 62: return "HTTP";
    case 63: return "Dialog";
    case 66: return "IAP";
    case 67: return "Cloud";
    case 68: return "Networking";
    case 69: return "Steam";
    case 70: return "Social";
    case 71: return "Push";
    case 72: return "Save-Load";
    case 73: return "Audio Recording";
    case 74: return "Audio Playback";
    case 75: return "System Event";
    default: return "<unknown>";
    }
}

// Formats into g_describe whatever the type, an unknown one included, so the result is never null.
// Text that does not fit the buffer is cut off by snprintf.
const char* Event_Describe(int type, int subtype) {
    switch ((unsigned)type) {
    case 0: std::snprintf(g_describe, sizeof g_describe, "Create Event"); break;
    case 1: std::snprintf(g_describe, sizeof g_describe, "Destroy Event"); break;
    case 2: std::snprintf(g_describe, sizeof g_describe, "Alarm Event for alarm %d", subtype); break;
    case 3: std::snprintf(g_describe, sizeof g_describe, " Step Event%d", subtype); break;
    case 4: std::snprintf(g_describe, sizeof g_describe, " Step Event%s", Object_GetName(subtype)); break;
    case 5: std::snprintf(g_describe, sizeof g_describe, "Keyboard Event for %s Key", Event_GetKeyName(subtype)); break;
    case 6: std::snprintf(g_describe, sizeof g_describe, "Mouse Event for %s", Event_GetMouseName(subtype)); break;
    case 7:
        // Type 7 holds two families split at 60: subtype 62 reads "Async Event: HTTP", while 30
        // reads "Other Event: Close Button".
        if (subtype >= 60) std::snprintf(g_describe, sizeof g_describe, "Async Event: %s", Event_GetAsyncName(subtype));
        else std::snprintf(g_describe, sizeof g_describe, "Other Event: %s", Event_GetOtherName(subtype));
        break;
    case 8: std::snprintf(g_describe, sizeof g_describe, "Draw Event"); break;
    case 9: std::snprintf(g_describe, sizeof g_describe, "Key Press Event for %s Key", Event_GetKeyName(subtype)); break;
    case 10:
        std::snprintf(g_describe, sizeof g_describe, "Key Release Event for %s Key", Event_GetKeyName(subtype));
        break;
    case 14: std::snprintf(g_describe, sizeof g_describe, "PreCreate Event"); break;
    default: std::snprintf(g_describe, sizeof g_describe, "<Unknown Event>"); break;
    }
    return g_describe;
}
