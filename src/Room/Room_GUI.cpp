/*
 * Turns the GUI settings into two matrices: one places GUI coordinates on the back buffer, the
 * other leads window points back. Both come from GUI_BuildViewMatrix, which also stores the second
 * for GUI_MapWindowPoint, the function handed to IO at reset. The matrices use the back buffer and
 * application surface sizes of the moment, so a resize reaches the mapping only at the next build.
 */
#include "Room/Room_GUI.h"
#include "Base/Base_Common.h"
#include "Graphics_API/Graphics_Types.h"
#include "Graphics_API/Graphics_Display.h"
#include "Graphics_API/Graphics_Transform.h"
#include "Graphics_API/Graphics_Surface.h"
#include "Graphics/Graphics_Window.h"
#include "IO/IO_Main.h"
#include <cmath>

GuiSettings g_GuiSettings;

namespace {
Matrix44 g_mapping = Matrix44::Identity();

// The engine's 2D views look from z -16000 onto the drawing plane; the GUI view keeps that depth.
constexpr float kViewDepth = 16000.0f;

void Rebuild() {
    Matrix44 view, mapping;
    float sx, sy, ox, oy;
    GUI_BuildViewMatrix(&view, &mapping, &sx, &sy, &ox, &oy);
}
} // namespace

void GUI_Reset() {
    g_GuiSettings = GuiSettings();
    g_mapping = Matrix44::Identity();
    IO_SetWindowToGui(GUI_MapWindowPoint);
}

void GUI_SetSize(int32_t w, int32_t h) {
    g_GuiSettings = GuiSettings();
    g_GuiSettings.width = w;
    g_GuiSettings.height = h;
    // While the GUI is being drawn the device's view must change at once; at other times only the
    // mapping is rebuilt, which leaves the current view matrix alone.
    if (g_GUIDrawing) GR_UpdateViewBounds();
    else Rebuild();
}

void GUI_SetMaximise(int count, float sx, float sy, float ox, float oy) {
    g_GuiSettings = GuiSettings();
    g_GuiSettings.maximise = true;
    if (count > 0) g_GuiSettings.scaleX = sx;
    if (count > 1) g_GuiSettings.scaleY = sy;
    if (count > 2) g_GuiSettings.offsetX = ox;
    if (count > 3) g_GuiSettings.offsetY = oy;
    if (g_GUIDrawing) GR_UpdateViewBounds();
    else Rebuild();
}

// Zero counts as a set size and is returned as such, though the view then keeps scale 1 on that
// axis.
int32_t GUI_GetWidth() { return g_GuiSettings.width >= 0 ? g_GuiSettings.width : g_GR.backBufferWidth; }
int32_t GUI_GetHeight() { return g_GuiSettings.height >= 0 ? g_GuiSettings.height : g_GR.backBufferHeight; }

void GUI_BuildViewMatrix(Matrix44* view, Matrix44* mapping, float* psx, float* psy, float* pox, float* poy) {
    const GuiSettings& g = g_GuiSettings;
    int bw = g_GR.backBufferWidth, bh = g_GR.backBufferHeight;
    float sx, sy, ox, oy;
    if (g.maximise) {
        ox = -std::floor(bw * 0.5f);
        oy = -std::floor(bh * 0.5f);
        // Offsets are added after scaling, so they count back buffer pixels, not GUI units.
        if (g.offsetX != GUI_OFFSET_UNSET) ox += g.offsetX;
        if (g.offsetY != GUI_OFFSET_UNSET) oy += g.offsetY;
        sx = g.scaleX;
        sy = g.scaleY;
    } else {
        int x1, y1, x2, y2;
        GR_Window_GetAppSurfaceRect(&x1, &y1, &x2, &y2);
        float dw = (float)(x2 - x1), dh = (float)(y2 - y1);
        int gw = g.width >= 0 ? g.width : bw, gh = g.height >= 0 ? g.height : bh;
        // A 320 wide GUI on a 960 wide surface gets scale 3 and, below, offset -480.
        sx = g.width >= 0 && gw > 0 ? dw / gw : 1.0f;
        sy = g.height >= 0 && gh > 0 ? dh / gh : 1.0f;
        ox = -std::floor(dw * 0.5f);
        oy = -std::floor(dh * 0.5f);
    }
    // A zero or unusable scale would make the mapping divide by zero: such a GUI is drawn unscaled.
    if (!(std::isfinite(sx) && sx != 0)) sx = 1;
    if (!(std::isfinite(sy) && sy != 0)) sy = 1;
    *view = Matrix44::Identity();
    view->m[0] = sx;
    view->m[5] = sy;
    view->m[12] = ox;
    view->m[13] = oy;
    view->m[14] = kViewDepth;
    *mapping = Matrix44::Identity();
    mapping->m[0] = 1 / sx;
    mapping->m[5] = 1 / sy;
    // Inverts the view after moving the window's origin to its centre: with a 1280 wide back
    // buffer, scale 3 and offset -480, window x 160 gives GUI x 0 and 1120 gives 320.
    mapping->m[12] = -(bw * 0.5f + ox) / sx;
    mapping->m[13] = -(bh * 0.5f + oy) / sy;
    mapping->m[14] = -1;
    g_mapping = *mapping;
    *psx = sx;
    *psy = sy;
    *pox = ox;
    *poy = oy;
}

const Matrix44& GUI_WindowTransform() { return g_mapping; }

void GUI_MapWindowPoint(float x, float y, float* gx, float* gy) {
    const float* m = g_mapping.m;
    *gx = m[0] * x + m[4] * y + m[12];
    *gy = m[1] * x + m[5] * y + m[13];
}

void GR_UpdateViewBounds() {
    Matrix44 view, mapping;
    float sx, sy, ox, oy;
    GUI_BuildViewMatrix(&view, &mapping, &sx, &sy, &ox, &oy);
    GR_Matrix_Set(MATRIX_VIEW, view);
    float hw = g_GR.backBufferWidth * 0.5f, hh = g_GR.backBufferHeight * 0.5f;
    // Scales and offsets are the script's: the rectangle is held to the integer range.
    g_Transform.rectLeft = Int32Saturated(std::floor((-hw - ox) / sx));
    // Left and top round down, right and bottom up, so partly visible units count: width 1281,
    // scale 1 and offset -640 give -1 to 1281.
    g_Transform.rectRight = Int32Saturated(std::ceil((hw - ox) / sx));
    g_Transform.rectTop = Int32Saturated(std::floor((-hh - oy) / sy));
    g_Transform.rectBottom = Int32Saturated(std::ceil((hh - oy) / sy));
    g_Transform.viewX = (float)g_Transform.rectLeft;
    g_Transform.viewY = (float)g_Transform.rectTop;
    // Saturated sides can lie a whole integer range apart, so the difference is taken in 64 bits.
    g_Transform.viewW = (float)((int64_t)g_Transform.rectRight - g_Transform.rectLeft);
    g_Transform.viewH = (float)((int64_t)g_Transform.rectBottom - g_Transform.rectTop);
    g_Transform.viewAngle = 0;
    GR_Transform_Invalidate();
}

void GR_GUI_BeginDraw() {
    int w = g_GR.backBufferWidth, h = g_GR.backBufferHeight;
    GR_D3D_SetViewport(0, 0, w, h);
    Matrix44 proj;
    // The negative height makes y grow downwards, as in window points.
    GR_Matrix_BuildOrtho(&proj, (float)w, -(float)h, 1, 32000);
    GR_Matrix_Set(MATRIX_PROJECTION, proj);
    g_Transform.ortho = true;
    GR_UpdateViewBounds();
}
