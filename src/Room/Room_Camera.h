// Cameras: with layer-format data every view is shown through a camera holding a view and a projection matrix
// (with their derived matrices), a view rectangle and angle, a target to follow and three scripts. The cameras
// live in one table addressed by id, which also knows the active camera (applied to the renderer) and the
// default camera that shows plain rectangles (the back buffer, a surface, the whole room).
#pragma once
#include "Graphics_API/Graphics_Types.h"
#include <cstdint>
#include <vector>

class CInstance;
struct RoomView;

class CCamera {
public:
    int32_t id = -1;
    Matrix44 proj = Matrix44::Identity(), view = Matrix44::Identity(), viewProj{};
    Matrix44 invProj = Matrix44::Identity(), invView = Matrix44::Identity(), invViewProj{};
    float viewX = 0, viewY = 0, viewW = 0, viewH = 0, speedX = 0, speedY = 0, borderX = 0, borderY = 0, angle = 0;
    int32_t target = -1, beginScript = -1, endScript = -1, updateScript = -1;
    bool is2D = true;
    bool viewChanged = false;

    void SetViewMat(const Matrix44& m);
    void SetProjMat(const Matrix44& m);
    void Build2D(float cx, float cy);
    void Build3D(float cx, float cy);
    void Apply();
    void Update();
    void RunScript(int32_t script);
    void RunBeginScript() { RunScript(beginScript); }
    void RunEndScript() { RunScript(endScript); }

private:
    void Derive();
};

namespace CCameraManager {
CCamera* Create();
CCamera* CreateFromView(const RoomView& view);
CCamera* Duplicate(int32_t id);
int32_t FindIndex(int32_t id);
CCamera* GetCamera(int32_t id);
void SetActive(int32_t id);
CCamera* GetActiveCamera();
void Destroy(int32_t id);
void Clear();
// Every camera freed and none active, as a saved game's cameras are about to replace them; the next id and the
// script instance of the running room stay.
void DestroyCameras();
void DestroyAll();
void CreateScriptInstance();
void FreeScriptInstance();
int32_t Count();
// The camera in table slot k (ascending ids), null outside the table.
CCamera* At(int32_t k);
// Takes a camera read from a saved game into the table (a camera without an id gets the next one).
void Adopt(CCamera* camera);
} // namespace CCameraManager

// The default camera, made when the game data is loaded; -1 when destroyed.
extern int32_t g_DefaultCameraId;
void Camera_CreateInternal();
// Shows the rectangle of the room through the default camera, which becomes the active camera.
void GR_SetViewArea(float x, float y, float w, float h, float angle);
// The room area a camera sees: the four corners of its view, clockwise on the room (a turned camera turns them),
// and their bounding rectangle (left, top, right, bottom) truncated to whole numbers; all 0 and false without such
// a camera.
bool Camera_ViewArea(int32_t id, double corners[4][2], int32_t rect[4]);
void Camera_RegisterBuiltins();
