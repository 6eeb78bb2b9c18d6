// The frame cycle: scenes, presenting, clearing, reading the screen back.
#pragma once
#include <cstdint>

class TBitmap;

// The count of presented frames (the debug overlay shows it; dynamic fonts stamp their atlas cells with it).
extern int64_t DebugOverlay_FrameCount;

bool Start_Frame();
bool End_Frame(bool present);
// Frames in a row presented without anything new to show (see GR_DeviceState::framesShownUnchanged).
int32_t GR_FramesShownUnchanged();
void GR_D3D_BeginScene();
void GR_D3D_EndScene();
// Run when a scene opens (after it began) and before it closes (the debug overlay's frame); null: none.
typedef void (*GR_SceneHook)();
void GR_SetSceneHooks(GR_SceneHook begin, GR_SceneHook end);
bool GR_D3D_Present();
void GR_D3D_WaitForVBlank();
void GR_D3D_Clear(uint32_t colour, uint32_t flags);
void GR_Timing_Init();
uint32_t GR_Screen_GetPixel(int x, int y);
TBitmap* GR_Screen_ReadToBitmap(int x, int y, int width, int height);
