// The input builtin variables (keyboard_key, keyboard_lastkey, keyboard_lastchar, keyboard_string, mouse_button,
// mouse_lastbutton, mouse_x, mouse_y) read and write the live input state through the builtin-variable registry.
#include "Variable/Variable_Input.h"
#include "Base/Base_Common.h"
#include "Graphics/Graphics_Window.h"
#include "IO/IO_Main.h"
#include "Variable/Variable_BuiltIn.h"
#include <cmath>

namespace {
// The value rounded to the nearest integer, held to the integer range (NaN is 0).
int32_t Rounded(const QNValue* v) {
    // ValueToReal is handed a non-const pointer, so the cast is needed to pass on the const value
    // a setter receives.
    double d = ValueToReal(const_cast<QNValue*>(v));
    // With the default rounding mode, halves go to the even neighbour: 2.5 gives 2 and 3.5 gives
    // 4. The result is still a double here, so it is clamped on conversion instead of overflowing.
    return Int32Saturated(std::nearbyint(d));
}
bool Real(QNValue* out, double d) {
    QNValue_SetReal(out, d);
    return true;
}
bool G_keyboard_key(QNObjectBase*, int32_t, QNValue* out) { return Real(out, IO_GetCurrentKey()); }
bool S_keyboard_key(QNObjectBase*, int32_t, const QNValue* v) {
    IO_SetCurrentKey(Rounded(v));
    return true;
}
bool G_keyboard_lastkey(QNObjectBase*, int32_t, QNValue* out) { return Real(out, IO_GetLastKey()); }
bool S_keyboard_lastkey(QNObjectBase*, int32_t, const QNValue* v) {
    IO_SetLastKey(Rounded(v));
    return true;
}
// Encodes the last character as UTF-8 by hand. The cast keeps 16 bits, so three bytes always
// suffice and the zeroed fourth byte ends the string. A character of 0 gives an empty string.
bool G_keyboard_lastchar(QNObjectBase*, int32_t, QNValue* out) {
    uint16_t c = (uint16_t)IO_GetLastChar();
    char text[4] = {};
    if (c < 0x80) text[0] = (char)c;
    else if (c < 0x800) {
        // Two bytes carry 5 and 6 bits: 0xE9 becomes 0xC3 0xA9.
        text[0] = (char)(0xC0 | (c >> 6));
        text[1] = (char)(0x80 | (c & 0x3F));
    } else {
        // Three bytes carry 4, 6 and 6 bits: 0x20AC becomes 0xE2 0x82 0xAC.
        text[0] = (char)(0xE0 | (c >> 12));
        text[1] = (char)(0x80 | ((c >> 6) & 0x3F));
        text[2] = (char)(0x80 | (c & 0x3F));
    }
    QNValue_SetString(out, text);
    return true;
}
bool S_keyboard_lastchar(QNObjectBase*, int32_t, const QNValue* v) {
    const char* t = QNValue_GetCString(v);
    // Only strings change the state; a value of another kind is ignored. The cast to unsigned
    // keeps a byte above 0x7F from turning negative, and an empty string stores 0.
    if (v->kind == VALUE_STRING) IO_SetLastChar(t ? (unsigned char)t[0] : 0);
    return true;
}
bool G_keyboard_string(QNObjectBase*, int32_t, QNValue* out) {
    QNValue_SetString(out, IO_GetKeyboardString());
    return true;
}
bool S_keyboard_string(QNObjectBase*, int32_t, const QNValue* v) {
    // Unlike keyboard_lastchar, a value that is not a string is not ignored here: it clears the
    // text.
    IO_SetKeyboardString(v->kind == VALUE_STRING ? QNValue_GetCString(v) : "");
    return true;
}
bool G_mouse_button(QNObjectBase*, int32_t, QNValue* out) { return Real(out, IO_GetMouseButton(0)); }
bool S_mouse_button(QNObjectBase*, int32_t, const QNValue* v) {
    IO_SetMouseButton(Rounded(v), 0);
    return true;
}
bool G_mouse_lastbutton(QNObjectBase*, int32_t, QNValue* out) { return Real(out, IO_GetMouseLastButton(0)); }
bool S_mouse_lastbutton(QNObjectBase*, int32_t, const QNValue* v) {
    IO_SetMouseLastButton(Rounded(v), 0);
    return true;
}
bool G_mouse_x(QNObjectBase*, int32_t, QNValue* out) { return Real(out, GR_Window_GetMouseRoomX(0)); }
bool G_mouse_y(QNObjectBase*, int32_t, QNValue* out) { return Real(out, GR_Window_GetMouseRoomY(0)); }
} // namespace

void Variable_RegisterInputVariables() {
    BuiltinVariable_Replace("keyboard_key", G_keyboard_key, S_keyboard_key);
    BuiltinVariable_Replace("keyboard_lastkey", G_keyboard_lastkey, S_keyboard_lastkey);
    BuiltinVariable_Replace("keyboard_lastchar", G_keyboard_lastchar, S_keyboard_lastchar);
    BuiltinVariable_Replace("keyboard_string", G_keyboard_string, S_keyboard_string);
    BuiltinVariable_Replace("mouse_button", G_mouse_button, S_mouse_button);
    BuiltinVariable_Replace("mouse_lastbutton", G_mouse_lastbutton, S_mouse_lastbutton);
    // The mouse position is computed by the window code on each read and has no setter, so scripts
    // can read these two but not assign them.
    BuiltinVariable_Replace("mouse_x", G_mouse_x, nullptr);
    BuiltinVariable_Replace("mouse_y", G_mouse_y, nullptr);
}
