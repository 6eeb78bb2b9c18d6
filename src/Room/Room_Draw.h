// The room draw of each frame: the application surface, the views, the old-style order of backgrounds,
// instances, tiles and foregrounds, the draw and GUI events and the cursor sprite.
#pragma once
#include <cstdint>

// The particle systems in the room's draw, given by Particle at start-up (Particle_InstallRoomDraw): the greatest
// depth of the systems drawn automatically, the next depth below one (both -1e9 when there is none), the systems of
// one depth drawn, and one system drawn as a layer's element. Without them no system is drawn.
struct RoomParticleDraw {
    float (*maxDepth)() = nullptr;
    float (*nextDepthBelow)(float depth) = nullptr;
    void (*drawAtDepth)(float depth) = nullptr;
    void (*drawElement)(int32_t system) = nullptr;
};
extern RoomParticleDraw g_RoomParticleDraw;

void DrawRoom();
// Draws the room as seen through the view already applied; rect = left, top, right, bottom.
void DrawTheRoom(const int32_t rect[4]);
// Application-surface settings (application_surface_enable, application_surface_draw_enable).
void Room_SetApplicationSurfaceEnabled(bool on);
void Room_SetApplicationSurfaceDrawEnabled(bool on);
bool Room_GetApplicationSurfaceEnabled();
// Tells the window's mouse mapping whether a room runs and its size (room start and end, every room draw).
void Room_SetWindowRoomFacts();
// At room start: the screen size for the room's visible ports (or the room), within the display.
void Room_FitWindowToViews();
// surface_resize of the application surface: it takes the size when the next frame starts.
void Room_RequestApplicationSurfaceSize(int width, int height);
// True for the application surface's id, also the id scripts still hold after a display reset freed the surface
// and before the next room draw makes it again.
bool Room_IsApplicationSurface(int id);
// Forgets the application surface (its size too) and the GUI state: every start of the program, a new game's data.
void Room_ResetDrawState();
