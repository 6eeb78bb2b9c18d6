/*
 * Keeps a table of cameras ordered by id, turns each view rectangle and angle into matrices, and
 * hands these to the graphics layer. Update moves a camera after its target, or lets its script
 * act instead, and rebuilds through Build2D or Build3D. Both end in SetViewMat and SetProjMat,
 * which refresh the inverses and the combined matrices that Apply and Camera_ViewArea read back.
 * The manager functions share one table that owns its cameras, so a pointer from it is good only
 * until that camera is destroyed.
 */
#include "Room/Room_Camera.h"
#include "Graphics_API/Graphics_Types.h"
#include "Graphics_API/Graphics_Transform.h"
#include "Object/Object_Class.h"
#include "Object/Object_Main.h"
#include "Room/Room_Class.h"
#include "Base/Base_Common.h"
#include "Code/Code_Object.h"
#include "Code/Code_Script.h"
#include <algorithm>
#include <cmath>

int32_t g_DefaultCameraId = -1;

namespace {
struct Manager {
    int32_t nextId = 0;
    CCamera* active = nullptr;
    CInstance* scriptInstance = nullptr;
    std::vector<CCamera*> cameras; // by ascending id
    // Index of the last camera found. It is only a hint: FindIndex checks its range and id before
    // using it.
    int32_t cache = 0;
} g_cameras;

constexpr float kDegToRad = 0.017453292f;

// A point of clip space taken back through a matrix (row vector times matrix).
void Transform(const Matrix44& m, const float in[4], float out[3]) {
    float r[4];
    for (int c = 0; c < 4; ++c) r[c] = in[0] * m.m[c] + in[1] * m.m[4 + c] + in[2] * m.m[8 + c] + in[3] * m.m[12 + c];
    // A zero w is replaced by 1 so that the division stays defined.
    float w = r[3] != 0 ? r[3] : 1;
    for (int c = 0; c < 3; ++c) out[c] = r[c] / w;
}

// Eye and target share x and y, so the view runs straight along z and the angle only turns the up
// vector: 90 degrees gives up = (-1, 0, 0).
void LookAt(Matrix44* out, float cx, float cy, float eyeZ, float angle) {
    const float eye[3] = {cx, cy, eyeZ}, at[3] = {cx, cy, 0};
    float a = -angle * kDegToRad;
    const float up[3] = {std::sin(a), std::cos(a), 0};
    GR_Matrix_BuildLookAt(out, eye, at, up);
}
} // namespace

// ---------------------------------------------------------------------------------------------------------
// The camera

void CCamera::Derive() {
    // Points are row vectors, so view comes first in the product. Both setters end here, which
    // keeps the combined matrices and is2D in step with view and proj.
    GR_Matrix_Multiply(&viewProj, view, proj);
    invViewProj = viewProj;
    GR_Matrix_Invert(&invViewProj);
    const float* p = proj.m;
    // True when the projection mixes no axes and w does not depend on z, and when x and y add
    // nothing to the view depth.
    is2D = p[1] == 0 && p[2] == 0 && p[4] == 0 && p[6] == 0 && p[8] == 0 && p[9] == 0 && p[11] == 0 &&
           view.m[2] == 0 && view.m[6] == 0;
}

void CCamera::SetViewMat(const Matrix44& m) {
    view = invView = m;
    GR_Matrix_Invert(&invView);
    Derive();
}

void CCamera::SetProjMat(const Matrix44& m) {
    proj = invProj = m;
    GR_Matrix_Invert(&invProj);
    Derive();
}

void CCamera::Build2D(float cx, float cy) {
    Matrix44 v, p;
    LookAt(&v, cx, cy, -16000.0f, angle);
    GR_Matrix_BuildOrtho(&p, viewW, viewH, 1.0f, 32000.0f);
    // After this call viewProj still pairs the new view with the old projection; the next call
    // completes it.
    SetViewMat(v);
    SetProjMat(p);
}

void CCamera::Build3D(float cx, float cy) {
    Matrix44 v, p;
    // The eye stands one view width away from the plane z = 0. A zero width gives a height ratio
    // of 0 below instead of a division by zero.
    LookAt(&v, cx, cy, -viewW, angle);
    GR_Matrix_BuildPerspective(&p, 1.0f, viewW != 0 ? -viewH / viewW : 0.0f, 1.0f, 32000.0f);
    SetViewMat(v);
    SetProjMat(p);
}

void CCamera::Apply() {
    float x, y, w, h, a;
    // A non-zero m[11] makes w depend on z, which means perspective. The view rectangle then
    // becomes the whole room, or 1 by 1 without a room.
    if (proj.m[11] != 0) {
        CGameRoom* room = Run_CurrentRoom;
        x = y = a = 0;
        w = room ? (float)room->width : 1.0f;
        h = room ? (float)room->height : 1.0f;
    } else {
        // Midpoints of the four clip-space edges. The distance between opposite ones is the view's
        // width or height, and it holds under rotation.
        const float px[4] = {1, 0, 0, 1}, nx[4] = {-1, 0, 0, 1}, py[4] = {0, 1, 0, 1}, ny[4] = {0, -1, 0, 1};
        float p1[3], p2[3], q1[3], q2[3];
        Transform(invViewProj, px, p1);
        Transform(invViewProj, nx, p2);
        Transform(invViewProj, py, q1);
        Transform(invViewProj, ny, q2);
        w = std::sqrt((p1[0] - p2[0]) * (p1[0] - p2[0]) + (p1[1] - p2[1]) * (p1[1] - p2[1]) + (p1[2] - p2[2]) * (p1[2] - p2[2]));
        float dx = q1[0] - q2[0], dy = q1[1] - q2[1], dz = q1[2] - q2[2];
        h = std::sqrt(dx * dx + dy * dy + dz * dz);
        // The last row of the inverse view is the eye position, which is the view's centre; half
        // the size leads to its corner.
        x = invView.m[12] - w / 2;
        y = invView.m[13] - h / 2;
        float len = h > 0 ? h : 1;
        // Rounding can push the ratio just past 1, where acos has no result. acos covers only 0 to
        // 180 degrees, so the sign of dx picks the other half: dx = -h with dy = 0 gives 90, then
        // 270.
        double ang = std::acos(std::clamp(dy / len, -1.0f, 1.0f));
        if (dx / len < 0) ang = 2 * M_PI - ang;
        a = (float)(ang * 360.0 / (2 * M_PI));
    }
    GR_Transform_SetViewRect(x, y, w, h, a);
    GR_Matrix_Set(MATRIX_VIEW, view);
    // The flip is made on a copy, so proj and the inverses derived from it stay unflipped for
    // later reads.
    Matrix44 flip = proj;
    for (int c = 0; c < 4; ++c) flip.m[4 + c] = -flip.m[4 + c]; // room y grows downward on the target
    GR_Matrix_Set(MATRIX_PROJECTION, flip);
}

void CCamera::Update() {
    // A script replaces the built-in behaviour entirely: no following and no matrix rebuild
    // happens after it.
    if (updateScript != -1) {
        RunScript(updateScript);
        return;
    }
    if (target >= 0) {
        CInstance* t = nullptr;
        // Targets below 100000 are looked up as objects, and the first usable instance is
        // followed; higher ones are looked up as instance ids.
        if (target < 100000) {
            // The object's own instances (not its descendants'), in the order they joined.
            if (CGameObject* o = Object_Get(target))
                for (InstanceNode* n = o->ownInstances.first; n && !t; n = n->next)
                    if (n->inst && !n->inst->markedForDeletion && !n->inst->deactivated) t = n->inst;
        } else if (CInstance* i = Instance_Find(target)) {
            if (!i->markedForDeletion && !i->deactivated) t = i;
        }
        // With no usable target the view stays where it is.
        if (!t) return;
        if (t->bboxDirty) t->Compute_BoundingBox(true);
        float ix = std::floor(t->x), iy = std::floor(t->y);
        // Returns the new view edge for one axis, moving only as far as needed to keep the target
        // a border away from both sides. With pos 0, size 640 and border 100, a target at 600
        // gives 600 + 100 - 640 = 60. Borders that together fill the view centre the target
        // instead.
        auto follow = [](float at, float pos, float size, float border) {
            if (2 * border >= size) return at - size * 0.5f;
            if (pos > at - border) return at - border;
            if (border + at > pos + size) return border + at - size;
            return pos;
        };
        float nx = follow(ix, viewX, viewW, borderX), ny = follow(iy, viewY, viewH, borderY);
        if (CGameRoom* room = Run_CurrentRoom) {
            // The far edge is checked after the near one, so it wins when the view exceeds the
            // room: a width of 640 in a room of 300 gives nx = -340.
            if (nx < 0) nx = 0;
            if (nx + viewW > room->width) nx = room->width - viewW;
            if (ny < 0) ny = 0;
            if (ny + viewH > room->height) ny = room->height - viewH;
        }
        // A negative speed means no limit. Otherwise the step is capped: from 100 towards 130 at
        // speed 4 the view reaches 104. This comes after the room limits, so a slow view may need
        // several updates to get inside.
        if (speedX >= 0) nx = std::clamp(nx, viewX - speedX, viewX + speedX);
        if (speedY >= 0) ny = std::clamp(ny, viewY - speedY, viewY + speedY);
        viewX = nx;
        viewY = ny;
    } else if (!viewChanged) {
        return;
    }
    // The current projection decides the rebuild, so a perspective camera stays one.
    if (proj.m[11] == 0) Build2D(viewX + viewW / 2, viewY + viewH / 2);
    else Build3D(viewX + viewW / 2, viewY + viewH / 2);
}

void CCamera::RunScript(int32_t script) {
    if (script == -1) return;
    // With script objects the script runs for the global object, otherwise for the manager's bare instance.
    CInstance* self = ObjectRuntimeEnabled && g_pGlobalObject ? reinterpret_cast<CInstance*>(g_pGlobalObject)
                                                                : g_cameras.scriptInstance;
    if (!self) return;
    // The script sees the camera's id in g_CurrentEventObject; the former value is put back for
    // whatever event was running around it.
    int32_t saved = g_CurrentEventObject;
    g_CurrentEventObject = id;
    QNValue result = QNValue_MakeUndefined();
    Script_Perform(script, self, self, 0, &result, nullptr);
    QNValue_Free(&result);
    g_CurrentEventObject = saved;
}

// ---------------------------------------------------------------------------------------------------------
// The camera table

namespace CCameraManager {
CCamera* Create() {
    CCamera* c = new CCamera();
    c->id = g_cameras.nextId++;
    // Ids only grow between clears, so appending keeps the table ascending, as FindIndex and Adopt
    // require.
    g_cameras.cameras.push_back(c);
    return c;
}

CCamera* CreateFromView(const RoomView& v) {
    CCamera* c = Create();
    c->viewX = v.xview;
    c->viewY = v.yview;
    c->viewW = v.wview;
    c->viewH = v.hview;
    c->borderX = (float)v.hborder;
    c->borderY = (float)v.vborder;
    c->speedX = (float)v.hspeed;
    c->speedY = (float)v.vspeed;
    c->target = v.object;
    c->angle = 0;
    c->Build2D(c->viewX + c->viewW / 2, c->viewY + c->viewH / 2);
    return c;
}

CCamera* Duplicate(int32_t id) {
    CCamera* s = GetCamera(id);
    if (!s) return nullptr;
    CCamera* c = Create();
    // The assignment below also copies the source's id, so the new one is kept aside and restored.
    // s survives the table's growth because the table holds pointers.
    int32_t newId = c->id;
    *c = *s;
    c->id = newId;
    c->SetViewMat(s->view);
    c->SetProjMat(s->proj);
    return c;
}

int32_t FindIndex(int32_t id) {
    auto& v = g_cameras.cameras;
    if (g_cameras.cache >= 0 && g_cameras.cache < (int32_t)v.size() && v[g_cameras.cache]->id == id) return g_cameras.cache;
    // Ascending order lets the search stop at the first larger id.
    for (int32_t i = 0; i < (int32_t)v.size() && v[i]->id <= id; ++i)
        if (v[i]->id == id) return g_cameras.cache = i;
    return -1;
}

CCamera* GetCamera(int32_t id) {
    int32_t i = FindIndex(id);
    return i < 0 ? nullptr : g_cameras.cameras[i];
}

void SetActive(int32_t id) {
    // Only -1 deactivates; an unknown id leaves the active camera unchanged.
    if (id == -1) g_cameras.active = nullptr;
    else if (CCamera* c = GetCamera(id)) g_cameras.active = c;
}

CCamera* GetActiveCamera() { return g_cameras.active; }

void Destroy(int32_t id) {
    int32_t i = FindIndex(id);
    if (i < 0) return;
    CCamera* c = g_cameras.cameras[i];
    // Cleared before the delete so that GetActiveCamera cannot return a freed camera.
    if (g_cameras.active == c) g_cameras.active = nullptr;
    g_cameras.cameras.erase(g_cameras.cameras.begin() + i);
    delete c;
    g_cameras.cache = 0;
}

// Id numbering continues after this; Clear is what restarts it at 0.
void DestroyCameras() {
    for (CCamera* c : g_cameras.cameras) delete c;
    g_cameras.cameras.clear();
    g_cameras.active = nullptr;
    g_cameras.cache = 0;
}

void Clear() {
    DestroyCameras();
    g_cameras.nextId = 0;
    g_cameras.scriptInstance = nullptr;
}

void DestroyAll() {
    Clear();
    g_cameras.cameras.shrink_to_fit();
}

void CreateScriptInstance() {
    if (g_cameras.scriptInstance) return;
    // Serves as self in RunScript when there is no global object to run for.
    g_cameras.scriptInstance = new CInstance(0, 0, 0, -1, false);
    g_cameras.scriptInstance->object = nullptr;
}

void FreeScriptInstance() {
    delete g_cameras.scriptInstance;
    g_cameras.scriptInstance = nullptr;
}

int32_t Count() { return (int32_t)g_cameras.cameras.size(); }

CCamera* At(int32_t k) { return k >= 0 && k < Count() ? g_cameras.cameras[k] : nullptr; }

// Takes ownership of c. If its id is already in the table, c is deleted and the existing camera
// stays, so the caller must not use c afterwards without looking it up. Adopting id 7 while nextId
// is 3 raises nextId to 8.
void Adopt(CCamera* c) {
    if (c->id == -1) c->id = g_cameras.nextId++;
    // Ids stay unique and the table ascending: a later save could carry a camera made after this load.
    g_cameras.nextId = std::max(g_cameras.nextId, c->id + 1);
    auto& v = g_cameras.cameras;
    auto at = std::lower_bound(v.begin(), v.end(), c, [](CCamera* a, CCamera* b) { return a->id < b->id; });
    if (at != v.end() && (*at)->id == c->id) {
        delete c;
        return;
    }
    v.insert(at, c);
    g_cameras.cache = 0;
}
} // namespace CCameraManager

void Camera_CreateInternal() { g_DefaultCameraId = CCameraManager::Create()->id; }

void GR_SetViewArea(float x, float y, float w, float h, float angle) {
    CCamera* c = CCameraManager::GetCamera(g_DefaultCameraId);
    if (!c) return;
    // is2D comes from the matrices set last. The perspective branch builds from the arguments and
    // leaves the camera's view fields as they were.
    if (c->is2D) {
        c->viewX = x;
        c->viewY = y;
        c->viewW = w;
        c->viewH = h;
        c->angle = angle;
        c->Build2D(x + w / 2, y + h / 2);
        c->Apply();
    } else {
        Matrix44 v, p;
        LookAt(&v, x + w / 2, y + h / 2, -w, angle);
        GR_Matrix_BuildPerspective(&p, w / w, -(h / w), 1.0f, 32000.0f);
        c->SetViewMat(v);
        c->SetProjMat(p);
        c->Apply();
        GR_Transform_SetViewRect(x, y, w, h, angle);
    }
    CCameraManager::SetActive(c->id);
    c->Apply();
}

// Fills corners with room positions and rect with left, top, right and bottom, not a width and
// height. An unknown id zeroes both and returns false.
bool Camera_ViewArea(int32_t id, double corners[4][2], int32_t rect[4]) {
    CCamera* c = CCameraManager::GetCamera(id);
    if (!c) {
        for (int k = 0; k < 4; ++k) corners[k][0] = corners[k][1] = rect[k] = 0;
        return false;
    }
    if (c->viewChanged) c->Update();
    // The corners of clip space taken back into the room through the camera's matrices. Matrices kept in single
    // precision carry their rounding into the corners: a coordinate within a thousandth of a whole number is
    // that number, so a view on whole numbers keeps its edges there.
    const float clip[4][4] = {{-1, 1, 0, 1}, {1, 1, 0, 1}, {1, -1, 0, 1}, {-1, -1, 0, 1}};
    // Starting at the infinities lets the first corner set both bounds.
    double lo[2] = {HUGE_VAL, HUGE_VAL}, hi[2] = {-HUGE_VAL, -HUGE_VAL};
    for (int k = 0; k < 4; ++k) {
        float p[3];
        Transform(c->invViewProj, clip[k], p);
        for (int a = 0; a < 2; ++a) {
            double v = p[a], whole = std::nearbyint(v);
            corners[k][a] = std::fabs(v - whole) < 1e-3 ? whole : v;
            lo[a] = std::min(lo[a], corners[k][a]);
            hi[a] = std::max(hi[a], corners[k][a]);
        }
    }
    // Clockwise on the room (y grows downward), whichever way the matrices turn clip space.
    double area = 0;
    // Sums twice the signed area. Corners (0,0), (10,0), (10,5), (0,5) give 100, which is
    // clockwise with y downward; a negative sum is reversed by swapping corners 1 and 3, and
    // corner 0 keeps its place.
    for (int k = 0; k < 4; ++k)
        area += corners[k][0] * corners[(k + 1) % 4][1] - corners[(k + 1) % 4][0] * corners[k][1];
    if (area < 0) {
        std::swap(corners[1][0], corners[3][0]);
        std::swap(corners[1][1], corners[3][1]);
    }
    // A script may set any view: the rectangle is held to the integer range.
    rect[0] = Int32Saturated(std::trunc(lo[0]));
    rect[1] = Int32Saturated(std::trunc(lo[1]));
    rect[2] = Int32Saturated(std::trunc(hi[0]));
    rect[3] = Int32Saturated(std::trunc(hi[1]));
    return true;
}
