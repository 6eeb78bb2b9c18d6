// The GUI layer's coordinate space: its size (or maximised scaling), the view that the Draw GUI events see, and
// the mapping of window points back into GUI coordinates (mouse positions, virtual keys).
#pragma once
#include "Graphics_API/Graphics_Types.h"
#include <cstdint>

constexpr float GUI_OFFSET_UNSET = 2147483648.0f;

struct GuiSettings {
    int32_t width = -1, height = -1; // -1: follow the back buffer
    bool maximise = false;
    float scaleX = 1, scaleY = 1;
    float offsetX = GUI_OFFSET_UNSET, offsetY = GUI_OFFSET_UNSET;
};
extern GuiSettings g_GuiSettings;

// Back to the reset values (a new game's data).
void GUI_Reset();
// display_set_gui_size: a w by h GUI space (maximise off, scales 1, offsets unset).
void GUI_SetSize(int32_t w, int32_t h);
// display_set_gui_maximise: maximised scaling; count says how many of scale x, scale y, offset x, offset y are
// given (the others keep their reset values); the GUI size goes back to following the back buffer.
void GUI_SetMaximise(int count, float sx, float sy, float ox, float oy);
// The GUI width and height scripts see: the set size, else the back buffer's.
int32_t GUI_GetWidth();
int32_t GUI_GetHeight();

// The view and mapping matrices for the current settings and back buffer. The view scales GUI coordinates onto
// the back buffer; the mapping takes window points back to GUI points.
void GUI_BuildViewMatrix(Matrix44* view, Matrix44* mapping, float* sx, float* sy, float* ox, float* oy);
// The mapping last built (identity until the first build).
const Matrix44& GUI_WindowTransform();
// Maps a window point into GUI coordinates, fractions kept.
void GUI_MapWindowPoint(float x, float y, float* gx, float* gy);
// Rebuilds the matrices, sets the view matrix and the visible rectangle of the GUI view.
void GR_UpdateViewBounds();
// The GUI set-up of the room draw: viewport and projection over the back buffer, then GR_UpdateViewBounds.
void GR_GUI_BeginDraw();
