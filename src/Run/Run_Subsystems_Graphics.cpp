// The runner's entry points into the graphics back end (kept apart: its header and the run state's cannot meet).
#include "Graphics_API/Graphics_API.h"
#include <SDL.h>
#include <cstdint>

SDL_Window* Subsystem_MainWindow();

// The main window was made hidden: the device shows it with its first presented frame.
void Subsystem_WindowPendingShow() { g_GR.windowPendingShow = true; }

namespace Subsystem {
int Loader_DefaultWidth();
int Loader_DefaultHeight();

void GR_Draw_Init() { ::GR_Draw_Init(); }
bool Graphics_Start() {
    int w = Loader_DefaultWidth(), h = Loader_DefaultHeight();
    if (w <= 0) w = 1024;
    if (h <= 0) h = 768;
    if (!GR_D3D_Init(Subsystem_MainWindow(), w, h, 0)) return false;
    GR_D3D_FinishInit();
    return true;
}
bool GR_Texture_GetInterpolation() { return ::GR_Texture_GetInterpolation(); }
void GR_Texture_SetInterpolation(bool on) { ::GR_Texture_SetInterpolation(on); }
void GR_Draw_Clear(uint32_t colour) { ::GR_Draw_Clear(colour); }
void GR_D3D_ResetDisplay() { ::GR_D3D_ResetDisplay(); }
void Start_Frame() { ::Start_Frame(); }
void End_Frame(bool present) { ::End_Frame(present); }
void RenderState_ReapplyAll() { g_States.ReapplyAll(); }
void RenderState_SetDefaults() { g_States.SetDefaults(); }
void GR_D3D_LeaveFullscreen() { ::GR_D3D_LeaveFullscreen(); }
void GR_Texture_FreeAll() { ::GR_Texture_FreeAll(); }
void GR_D3D_Shutdown() { ::GR_D3D_Shutdown(); }

} // namespace Subsystem
