// The main window: its creation and destruction, its message handling (the only place where keyboard, mouse,
// focus, size and device-change messages enter the system) and the message pump. The handling writes only the
// message side of the input state; the next step merges it into what scripts see.
#pragma once
#include "Graphics/Graphics_MainWindow.h"
#include "os/OS_Window.h"
#include <cstdint>
#include <vector>


// Fits a client size to the screen: too wide shrinks the width (and, with keep-aspect, the height in
// proportion); then too tall for the screen less the frame allowance shrinks the height (and the width).
void Platform_FitWindowSize(int w, int h, int screenW, int screenH, int allowance, bool keepAspect, int* outW,
                            int* outH);
// Creates the main window for the game's default client size; no window (and a console line) on failure.
void Platform_CreateMainWindow(int width, int height);
// The program's own icon, kProgramIconSize pixels square (0xAARRGGBB, rows top down); the main window shows it.
constexpr int kProgramIconSize = 32;
std::vector<uint32_t> Platform_ProgramIcon();
void Platform_DestroyMainWindow();
SDL_Window* Platform_GetMainWindow();
// Handles one window message.
void Platform_WindowProc(const pwin::Message& msg);
// Runs every waiting window message through Platform_WindowProc (main thread).
void Platform_ProcessMessages();
// True once the window was closed or the system asked the program to quit; the flag is then cleared.
bool Platform_TakeQuit();
bool Platform_WindowHasFocus();
// Flags that the next frame reports a pause event: the frame step takes the flag (once per frame) and
// os_is_paused answers 1 for that frame.
void Platform_RegisterPauseEvent();
// True once after a pause event was registered; the flag is then cleared.
bool Platform_TakePauseEvent();
// Ends the current game after the frame (the runner installs it; Alt+F4 in a game with a return game).
void Platform_SetGameEndRequest(void (*f)());
// Left and right Shift (and any other key) held at this moment.
bool Platform_KeyHeldNow(int vk);
// A synthesised key press or release: it reaches the window's message handling with the next pump, like a key
// typed on the keyboard.
void Platform_PostKey(int vk, bool down);
// True while a quit is posted and not yet taken.
bool Platform_QuitPending();
