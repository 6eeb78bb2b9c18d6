// The input builtin variables (keyboard_key, keyboard_lastkey, keyboard_lastchar, keyboard_string, mouse_button,
// mouse_lastbutton, mouse_x, mouse_y) over the live input state. IO_RegisterVariables (IO/IO_Main.h) registers them
// through the registration Variable/Variable_BuiltIn.cpp installs at start-up (Variable_InstallHooks).
#pragma once

// Replaces the input variables' getters and setters in the builtin-variable registry.
void Variable_RegisterInputVariables();
