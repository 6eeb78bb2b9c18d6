// The camera and view builtins. A camera builtin given the wrong number of arguments shows its own error and
// returns its default; an id that names no camera makes a getter return -1 and a setter do nothing.
#include "Function/Function_Builtin.h"
#include "Graphics_API/Graphics_Types.h"
#include "Function/Function_Graphics.h"
#include "Room/Room_Camera.h"
#include "Room/Room_Class.h"
#include "Run/Run_Error.h"
#include <cmath>

namespace {
using namespace builtin;

// Exact match, unlike ARGS, which also accepts extra arguments. The return leaves the builtin
// itself, so whatever stands in result at that point is what the script gets; that is why nearly
// all users set -1 on the line before. The name is joined to the message at compile time, so it
// must be a string literal or a stringized macro argument.
#define COUNT(n, name)                                                                                              \
    if (argc != (n)) {                                                                                              \
        Error_Display(name "() - wrong number of arguments", false);                                                \
        return;                                                                                                     \
    }

// Argument 0 as a view of the current room, null when there is no room. An index outside 0 to 7
// falls back to view 0 and raises no error, so both -1 and 8 address view 0.
RoomView* ViewArg(QNValue* args) {
    CGameRoom* room = Run_CurrentRoom;
    if (!room) return nullptr;
    int32_t v = I(args, 0);
    return &room->views[v >= 0 && v < 8 ? v : 0];
}
// The value rounded to the nearest integer, held to the integer range (NaN is 0).
int32_t Nearest(QNValue* args, int i) {
    return Int32Saturated(std::nearbyint(QNGetReal(args, i)));
}

// The expression is pasted inside the if, so it can use v, the view just looked up. Without a
// current room result is left as the caller passed it.
#define VIEW_GET(name, expr)                                                                                        \
    BUILTIN(name) {                                                                                                 \
        ARGS(1);                                                                                                    \
        if (RoomView* v = ViewArg(args)) Real(result, expr);                                                        \
    }
// The new value is read only once a view is found, and nothing is written to result.
#define VIEW_SET(name, field)                                                                                       \
    BUILTIN(name) {                                                                                                 \
        ARGS(2);                                                                                                    \
        if (RoomView* v = ViewArg(args)) v->field = Nearest(args, 1);                                               \
    }
VIEW_GET(view_get_visible, v->visible ? 1 : 0)
VIEW_GET(view_get_xport, v->xport)
VIEW_GET(view_get_yport, v->yport)
VIEW_GET(view_get_wport, v->wport)
VIEW_GET(view_get_hport, v->hport)
VIEW_GET(view_get_surface_id, v->surfaceId)
VIEW_GET(view_get_camera, v->cameraId)
BUILTIN(view_set_visible) {
    ARGS(2);
    // The value is rounded before the test: 0.6 becomes 1 and shows the view, while 0.5 rounds to
    // 0 and hides it, as does any negative number.
    if (RoomView* v = ViewArg(args)) v->visible = Nearest(args, 1) >= 1;
}
VIEW_SET(view_set_xport, xport)
VIEW_SET(view_set_yport, yport)
VIEW_SET(view_set_wport, wport)
VIEW_SET(view_set_hport, hport)
VIEW_SET(view_set_surface_id, surfaceId)
VIEW_SET(view_set_camera, cameraId)

BUILTIN(camera_create) {
    Real(result, -1);
    // The -1 is already in result, so the error path can return at once.
    if (argc != 0) return Error_Display("camera_create() - doesn't take any arguments", false);
    Real(result, CCameraManager::Create()->id);
}

BUILTIN(camera_create_view) {
    Real(result, -1);
    // Only a minimum is checked: arguments 4 to 9 are optional and later ones are ignored. The
    // check comes before Create, so a bad call leaves no camera behind.
    if (argc < 4) return Error_Display("camera_create_view() - must have at least 4 arguments", false);
    CCamera* c = CCameraManager::Create();
    c->viewX = F(args, 0);
    c->viewY = F(args, 1);
    c->viewW = F(args, 2);
    c->viewH = F(args, 3);
    c->angle = argc > 4 ? F(args, 4) : 0;
    // Target and both speeds default to -1, while angle and borders default to 0. With five
    // arguments, for example, the angle comes from the script and everything after it takes its
    // default.
    c->target = argc > 5 ? I(args, 5) : -1;
    c->speedX = argc > 6 ? F(args, 6) : -1;
    c->speedY = argc > 7 ? F(args, 7) : -1;
    c->borderX = argc > 8 ? F(args, 8) : 0;
    c->borderY = argc > 9 ? F(args, 9) : 0;
    // Build2D is given the centre, not the corner: a view at 100, 50 of size 640 by 480 passes 420
    // and 290. Size and angle are not passed, so keep this call after the fields are filled.
    c->Build2D(c->viewX + c->viewW / 2, c->viewY + c->viewH / 2);
    Real(result, c->id);
}

BUILTIN(camera_destroy) {
    Real(result, -1);
    COUNT(1, "camera_destroy");
    // The id is handed on without a lookup here, and result stays -1 whether or not a camera was
    // destroyed.
    CCameraManager::Destroy(I(args, 0));
}
BUILTIN(camera_apply) {
    Real(result, -1);
    COUNT(1, "camera_apply");
    if (CCamera* c = CCameraManager::GetCamera(I(args, 0))) c->Apply();
}
BUILTIN(camera_get_active) {
    Real(result, -1);
    COUNT(0, "camera_get_active");
    if (CCamera* c = CCameraManager::GetActiveCamera()) Real(result, c->id);
}
BUILTIN(camera_get_default) {
    Real(result, -1);
    COUNT(0, "camera_get_default");
    // The stored id is looked up again because its camera may have been destroyed since it was
    // set; in that case the script gets -1.
    if (CCameraManager::GetCamera(g_DefaultCameraId)) Real(result, g_DefaultCameraId);
}
BUILTIN(camera_set_default) {
    COUNT(1, "camera_set_default");
    // An id that names no camera leaves the previous default in place.
    if (CCameraManager::GetCamera(I(args, 0))) g_DefaultCameraId = I(args, 0);
}

// The 16 numbers of an array's first row; false after the runtime error.
bool MatrixArg(const char* name, QNValue* args, Matrix44* out) {
    // The array is always argument 1, so callers must check the argument count first. On failure
    // out may be partly filled and must not be used.
    char text[160];
    // The kind is masked because it can carry other bits beside the type.
    if ((args[1].kind & KIND_MASK) != VALUE_ARRAY || !args[1].arr) {
        std::snprintf(text, sizeof text, "%s() - array invalid (has it been created properly?)", name);
        Error_Report(text, false);
        return false;
    }
    // Runs one step past the matrix so that the length must be exactly 16. Entries 0 to 15 have to
    // exist and entry 16 must not: an array of 15 fails at i = 15, one of 17 fails at i = 16.
    for (int i = 0; i < 17; ++i) {
        QNValue* e = QNArray_GetElementPtr(&args[1], i);
        if ((i < 16) != (e != nullptr)) {
            std::snprintf(text, sizeof text, "%s() - must be 16 entries in array", name);
            Error_Report(text, false);
            return false;
        }
        if (i < 16) out->m[i] = (float)ValueToReal(e);
    }
    return true;
}
BUILTIN(camera_set_view_mat) {
    Real(result, -1);
    COUNT(2, "camera_set_view_mat");
    Matrix44 m;
    CCamera* c = CCameraManager::GetCamera(I(args, 0));
    // MatrixArg stands first in the condition so that a bad array is reported even when the id
    // names no camera.
    if (MatrixArg("camera_set_view_mat", args, &m) && c) c->SetViewMat(m);
}
BUILTIN(camera_set_proj_mat) {
    Real(result, -1);
    COUNT(2, "camera_set_proj_mat");
    Matrix44 m;
    CCamera* c = CCameraManager::GetCamera(I(args, 0));
    if (MatrixArg("camera_set_proj_mat", args, &m) && c) c->SetProjMat(m);
}
// Element i of the array is m[i], the same mapping MatrixArg reads, so an array from a getter can
// go straight back to the matching setter. The array replaces the -1 already in result.
void MatrixResult(QNValue& result, const Matrix44& m) {
    double v[16];
    for (int i = 0; i < 16; ++i) v[i] = m.m[i];
    QNValue_SetRealArray(&result, 16, v);
}
BUILTIN(camera_get_view_mat) {
    Real(result, -1);
    COUNT(1, "camera_get_view_mat");
    if (CCamera* c = CCameraManager::GetCamera(I(args, 0))) MatrixResult(result, c->view);
}
BUILTIN(camera_get_proj_mat) {
    Real(result, -1);
    COUNT(1, "camera_get_proj_mat");
    if (CCamera* c = CCameraManager::GetCamera(I(args, 0))) MatrixResult(result, c->proj);
}

// The read parameter is the argument reader to use, such as I. Result is -1 after a successful set
// too, so a script cannot tell success from an unknown id.
#define CAM_SET1(name, field, read)                                                                                 \
    BUILTIN(name) {                                                                                                 \
        Real(result, -1);                                                                                           \
        COUNT(2, #name);                                                                                            \
        if (CCamera* c = CCameraManager::GetCamera(I(args, 0))) c->field = read(args, 1);                           \
    }
// The changes parameter is a constant that says whether the two fields affect the view. If so
// viewChanged is raised; no matrix is rebuilt here.
#define CAM_SET2(name, a, b, changes)                                                                               \
    BUILTIN(name) {                                                                                                 \
        Real(result, -1);                                                                                           \
        COUNT(3, #name);                                                                                            \
        if (CCamera* c = CCameraManager::GetCamera(I(args, 0))) {                                                   \
            c->a = F(args, 1);                                                                                      \
            c->b = F(args, 2);                                                                                      \
            if (changes) c->viewChanged = true;                                                                     \
        }                                                                                                           \
    }
// A returned -1 is ambiguous for fields that can hold -1 themselves, such as the target or speeds
// that camera_create_view sets by default.
#define CAM_GET(name, field)                                                                                        \
    BUILTIN(name) {                                                                                                 \
        Real(result, -1);                                                                                           \
        COUNT(1, #name);                                                                                            \
        if (CCamera* c = CCameraManager::GetCamera(I(args, 0))) Real(result, c->field);                             \
    }
// Target and script ids are stored as given, with no check that they name anything. Position and
// size raise viewChanged, while speed and border do not.
CAM_SET1(camera_set_view_target, target, I)
CAM_SET1(camera_set_update_script, updateScript, I)
CAM_SET1(camera_set_begin_script, beginScript, I)
CAM_SET1(camera_set_end_script, endScript, I)
CAM_SET2(camera_set_view_pos, viewX, viewY, true)
CAM_SET2(camera_set_view_size, viewW, viewH, true)
CAM_SET2(camera_set_view_speed, speedX, speedY, false)
CAM_SET2(camera_set_view_border, borderX, borderY, false)
BUILTIN(camera_set_view_angle) {
    // Written out because CAM_SET1 does not raise viewChanged and CAM_SET2 takes two values.
    Real(result, -1);
    COUNT(2, "camera_set_view_angle");
    if (CCamera* c = CCameraManager::GetCamera(I(args, 0))) {
        c->angle = F(args, 1);
        c->viewChanged = true;
    }
}
// These read back the stored fields, not the matrices, so a matrix set by script is seen only
// through the matrix getters.
CAM_GET(camera_get_view_target, target)
CAM_GET(camera_get_update_script, updateScript)
CAM_GET(camera_get_begin_script, beginScript)
CAM_GET(camera_get_end_script, endScript)
CAM_GET(camera_get_view_x, viewX)
CAM_GET(camera_get_view_y, viewY)
CAM_GET(camera_get_view_width, viewW)
CAM_GET(camera_get_view_height, viewH)
CAM_GET(camera_get_view_speed_x, speedX)
CAM_GET(camera_get_view_speed_y, speedY)
CAM_GET(camera_get_view_border_x, borderX)
CAM_GET(camera_get_view_border_y, borderY)
CAM_GET(camera_get_view_angle, angle)
} // namespace

void Camera_RegisterBuiltins() {
// Builds both the script name and the handler from one word: camera_apply registers "camera_apply"
// with F_camera_apply. A new builtin needs a line here as well as its body above.
#define REG(name, n) Code_Function_Register(#name, F_##name, n, 1)
    REG(view_get_visible, 1);
    REG(view_get_xport, 1);
    REG(view_get_yport, 1);
    REG(view_get_wport, 1);
    REG(view_get_hport, 1);
    REG(view_get_surface_id, 1);
    REG(view_get_camera, 1);
    REG(view_set_visible, 2);
    REG(view_set_xport, 2);
    REG(view_set_yport, 2);
    REG(view_set_wport, 2);
    REG(view_set_hport, 2);
    REG(view_set_surface_id, 2);
    REG(view_set_camera, 2);
    REG(camera_create, 0);
    // 4 is the minimum the handler accepts; it reads up to 10. For the other camera builtins the
    // number here equals the exact count their handler checks, so change both together.
    REG(camera_create_view, 4);
    REG(camera_destroy, 1);
    REG(camera_apply, 1);
    REG(camera_get_active, 0);
    REG(camera_get_default, 0);
    REG(camera_set_default, 1);
    REG(camera_set_view_mat, 2);
    REG(camera_set_proj_mat, 2);
    REG(camera_get_view_mat, 1);
    REG(camera_get_proj_mat, 1);
    REG(camera_set_view_target, 2);
    REG(camera_set_update_script, 2);
    REG(camera_set_begin_script, 2);
    REG(camera_set_end_script, 2);
    REG(camera_set_view_pos, 3);
    REG(camera_set_view_size, 3);
    REG(camera_set_view_speed, 3);
    REG(camera_set_view_border, 3);
    REG(camera_set_view_angle, 2);
    REG(camera_get_view_target, 1);
    REG(camera_get_update_script, 1);
    REG(camera_get_begin_script, 1);
    REG(camera_get_end_script, 1);
    REG(camera_get_view_x, 1);
    REG(camera_get_view_y, 1);
    REG(camera_get_view_width, 1);
    REG(camera_get_view_height, 1);
    REG(camera_get_view_speed_x, 1);
    REG(camera_get_view_speed_y, 1);
    REG(camera_get_view_border_x, 1);
    REG(camera_get_view_border_y, 1);
    REG(camera_get_view_angle, 1);
#undef REG
}
