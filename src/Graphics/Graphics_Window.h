// The main window's geometry as scripts see it (position, client size, limits, fullscreen, colour, caption,
// cursor) and the mapping between window pixels, the application surface, view ports and room coordinates,
// which turns the mouse into mouse_x and mouse_y.
#pragma once
#include <cstdint>

// One record per view, filled by the room draw every frame.
struct PortMapping {
    bool active = false;
    bool visible = true;
    float viewX = 0, viewY = 0, viewW = 0, viewH = 0;
    float portX = 0, portY = 0, portW = 0, portH = 0;
    float angle = 0;
    int32_t surface = -1;
    int32_t camera = -1;
};
constexpr int GR_PORT_MAPPINGS = 32;

// Facts owned by the display code and the room draw that the mapping reads.
struct GR_WindowFacts {
    // The back-buffer size, the window's client size and keep-aspect are the display code's (g_GR).
    int appSurfaceWidth = 0, appSurfaceHeight = 0;
    bool appSurfaceEnabled = true;
    float portScaleX = 1, portScaleY = 1; // application-surface pixels per port pixel over the drawn views
    bool layerFormat = false;
    bool roomRunning = false;
    int roomWidth = 0, roomHeight = 0;
    // A camera's view-projection matrix (inverse when asked); false when there is no such camera.
    bool (*cameraMatrix)(int32_t camera, bool inverse, float out[16]) = nullptr;
};
extern GR_WindowFacts g_WindowFacts;

void GR_Window_SetFullscreen(bool on);
bool GR_Window_GetFullscreen();
void GR_Window_SetPosition(int x, int y);
// The main window above the others, with the focus (a game the debugger lets go of comes back to the user).
void GR_Window_BringToFront();
int GR_Window_GetX();
int GR_Window_GetY();
int GR_Window_GetWidth();
int GR_Window_GetHeight();
void GR_Window_SetSize(int w, int h);
void GR_Window_SetRectangle(int x, int y, int w, int h);
void GR_Window_SetMinWidth(int v);
void GR_Window_SetMaxWidth(int v);
void GR_Window_SetMinHeight(int v);
void GR_Window_SetMaxHeight(int v);
// The window's game size: the size the window was made for, then that of each new application surface.
int GR_Window_GetGameWidth();
int GR_Window_GetGameHeight();
void GR_Window_SetGameSize(int w, int h);
void GR_Window_MouseSet(int x, int y);
// Sets the cursor by its code (0 to -22); other codes are only remembered.
void GR_Window_SetCursor(int code);
// Remembers the code without touching the shown cursor (window creation).
void GR_Window_SetCursorCode(int code);
// The show-cursor option, changed while the game runs: cleared, no cursor shows over the window and a cursor code
// set later is only remembered; set again, the cursor of the current code shows.
void GR_Window_SetShowCursor(bool show);
int GR_Window_GetCursor();
// The system-cursor table entry of a cursor code, -1 for codes outside 0 to -22.
int GR_Window_CursorEntry(int code);
void GR_Window_SetColour(uint32_t c);
uint32_t GR_Window_GetColour();
void GR_Window_SetCaption(const char* utf8);
const char* GR_Window_GetCaption();
void GR_Window_GetAppSurfaceRect(int* x1, int* y1, int* x2, int* y2);

void GR_Window_SetPortMapping(int view, float portX, float portY, float portW, float portH, float viewX, float viewY,
                              float viewW, float viewH, float angle, int32_t surface, int32_t camera,
                              bool visible = true);
void GR_Window_ClearPortMapping(int view);
void GR_Window_ResetPortMappings();
// Back to the program's defaults: no size limits, black colour, no caption, cursor code 0, no port mappings, the
// default window options. Start-up and every restart call it.
void GR_Window_ResetState();
const PortMapping* GR_Window_GetPortMapping(int view);
int GR_Window_ActiveMappings();

// Window point to room point through one view; false (outputs unwritten) for an unmapped view.
bool GR_Window_WindowToView(int view, int x, int y, int* rx, int* ry);
void GR_Window_RoomToWindow(int view, float rx, float ry, int* x, int* y);
int GR_Window_ViewUnderPoint(int x, int y);
void GR_Window_WindowToRoom(int x, int y, int* rx, int* ry);
// The raw mouse position of an input device in window pixels, as the input state holds it; the input layer installs
// it at start-up (IO_InstallWindowMouse, IO/IO_Main.cpp). A device outside 0 .. devices-1 has none.
struct WindowMouseSource {
    int devices = 0;
    int (*rawX)(int device) = nullptr;
    int (*rawY)(int device) = nullptr;
};
extern WindowMouseSource g_WindowMouse;
void GR_Window_GetDeviceMouseRoom(int device, int* rx, int* ry);
int GR_Window_GetMouseRoomX(int device);
int GR_Window_GetMouseRoomY(int device);
int GR_Window_MouseGetX();
int GR_Window_MouseGetY();
int GR_Window_ViewMouseGetX(int view);
int GR_Window_ViewMouseGetY(int view);

// Registers window_handle, window_device, set_program_priority, set_application_title and the clipboard
// builtins.
void GR_Window_RegisterBuiltins();

// Before every dialog and message box: the display code leaves fullscreen (it installs how; null: nothing).
void GR_Window_SetLeaveFullscreenHook(void (*f)());
void GR_Window_LeaveFullscreen();
