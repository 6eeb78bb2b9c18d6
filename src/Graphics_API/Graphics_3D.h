// 3D mode, fog, the primitive builder and the 3D shapes.
#pragma once
#include "Graphics_API/Graphics_Types.h"
#include <cstdint>

bool GR_3D_GetMode();
bool GR_3D_SetMode(bool on);
// Sets the 3D-mode flag alone: no flush and no change of the device's states (the frame's draw switches 3D off
// like this around the events that draw in window coordinates).
void GR_3D_SetModeFlag(bool on);
void GR_Draw_SetDepth(float depth);
// The depth given to what is drawn; read inline, since every primitive reads it (a million points a frame).
extern float g_GR_DrawDepth;
inline float GR_Draw_GetDepth() { return g_GR_DrawDepth; }
int GR_3D_FogCaps();
void GR_3D_SetFog(bool on, int colour, int start, int end);
void GR_State_UpdateFogRange();
// Sends the remembered fog settings again (after a device reset).
void GR_3D_ReapplyFog();
// A texture argument: a texture id, -1 for none, or a texture-page entry handle.
void GR_3D_PrimitiveBegin(int kind, int64_t texture);
void GR_3D_AddVertex(float x, float y, float z);
void GR_3D_AddVertexColour(float x, float y, float z, int colour, float alpha);
void GR_3D_AddVertexTexture(float x, float y, float z, float u, float v);
void GR_3D_AddVertexTextureColour(float x, float y, float z, float u, float v, int colour, float alpha);
void GR_3D_AddVertexNormal(float x, float y, float z, float nx, float ny, float nz);
void GR_3D_AddVertexNormalColour(float x, float y, float z, float nx, float ny, float nz, int colour, float alpha);
void GR_3D_AddVertexNormalTexture(float x, float y, float z, float nx, float ny, float nz, float u, float v);
void GR_3D_AddVertexNormalTextureColour(float x, float y, float z, float nx, float ny, float nz, float u, float v,
                                        int colour, float alpha);
void GR_3D_PrimitiveSplit();
void GR_3D_PrimitiveEnd();
int GR_3D_PrimitiveCount();
void GR_3D_DrawBlock(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture, float hr, float vr);
void GR_3D_DrawCylinder(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture, float hr, float vr,
                        bool closed, int steps);
void GR_3D_DrawCone(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture, float hr, float vr,
                    bool closed, int steps);
void GR_3D_DrawEllipsoid(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture, float hr, float vr,
                         int steps);
void GR_3D_DrawWall(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture, float hr, float vr);
void GR_3D_DrawFloor(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture, float hr, float vr);
// Receives the vertices of a finished primitive while a model is being recorded; returns true when it took them.
typedef bool (*GR_ModelRecorderFn)(int kind, int textureId, const VertexPosNormalColourTex* v, int count);
void GR_3D_SetModelRecorder(GR_ModelRecorderFn fn);
