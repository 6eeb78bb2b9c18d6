// The 3D drawing builtins: 3D mode and its render settings, immediate 3D primitives and shapes, projections, the
// world transform and its stack, matrices as script arrays, the script matrix stack, the view frustum and lights;
// and the GPU state builtins, which request render-state and sampler-state words and read them back.
#include "Function/Function_Draw3D.h"
#include "Function/Function_Builtin.h"
#include "Function/Function_Graphics.h"
#include "Graphics/Graphics_3D_Model.h"
#include "Debug/Debug_Remote.h"
#include "Graphics_API/Graphics_Types.h"
#include "Graphics_API/Graphics_Services.h"
#include "Graphics_API/Graphics_Batch.h"
#include "Graphics_API/Graphics_RenderState.h"
#include "Graphics_API/Graphics_Transform.h"
#include "Graphics_API/Graphics_3D.h"
#include "Graphics_API/Graphics_Light.h"
#include "Graphics_API/Graphics_Textures.h"
#include "Base/Base_Common.h"
#include "Run/Run_Loop.h"
#include "Support/Support_Data_Structures.h"
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace builtin;

namespace {

// ---- script arrays ----

// A number as the integer getters read it: truncated, wrapped to 32 bits; values beyond any integer give INT32_MIN.
int32_t Int(double d) {
    // Converting a double outside the 64-bit range is undefined in C++, so infinities, NaN and
    // huge values are turned away first; 9.2e18 lies just below 2 to the power 63.
    if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) return INT32_MIN;
    // The cast to 64 bits drops the fraction and the unsigned casts then keep the low 32 bits:
    // -1.9 gives -1, 4294967297 gives 1 and 3000000000 gives -1294967296.
    return (int32_t)(uint32_t)(uint64_t)(int64_t)d;
}

// The first row of an array argument, or null when the value is not an array.
const QNArrayRow* FirstRow(const QNValue& v) {
    // The kind is compared under KIND_MASK, so other bits in the field do not matter. An array
    // without rows gives null too, so callers must be ready for null after IsArray has said yes.
    if ((v.kind & KIND_MASK) != VALUE_ARRAY || !v.arr || v.arr->m_rowCount < 1 || !v.arr->m_pRows) return nullptr;
    return &v.arr->m_pRows[0];
}
// Weaker than FirstRow: an array with no rows passes here. This lets callers report a wrong type
// and a wrong size as different errors.
bool IsArray(const QNValue& v) { return (v.kind & KIND_MASK) == VALUE_ARRAY && v.arr; }
double RowValue(const QNArrayRow* row, int i) {
    // Elements past the end, or of a row without storage, read as 0. There is no test for a
    // negative index, so i must be 0 or more.
    return i < row->length && row->values ? ValueToReal(&row->values[i]) : 0.0;
}
// An array argument with exactly 16 values as a matrix.
bool ReadMatrix(const QNValue& v, Matrix44* out) {
    const QNArrayRow* row = FirstRow(v);
    // The length must be exactly 16, and on failure *out is left as it was. Callers therefore must
    // not use the matrix after false.
    if (!row || row->length != 16) return false;
    for (int i = 0; i < 16; i++) out->m[i] = (float)RowValue(row, i);
    return true;
}
// Writes the elements in the order ReadMatrix reads them, so an array from matrix_get can be
// handed straight back to matrix_set.
void SetMatrix(QNValue& r, const Matrix44& m) {
    double v[16];
    for (int i = 0; i < 16; i++) v[i] = m.m[i];
    QNValue_SetRealArray(&r, 16, v);
}
// Fatal and Report return void, which lets a builtin write "return Fatal(...)" to report and leave
// in one statement. They differ only in the flag given to Error_Report.
void Fatal(const char* text) { Error_Report(text, true); }
void Report(const char* text) { Error_Report(text, false); }
std::string Concat(const char* a, const char* b) { return std::string(a) + b; }

// ---- batch and state ----

BUILTIN(draw_enable_alphablend) {
    ARGS(1);
    // Word 12 is the one gpu_set_blendenable writes and gpu_get_blendenable reads. The number is
    // stored as given, not folded to 0 or 1.
    g_States.SetRenderState(12, U(args, 0));
}
BUILTIN(draw_flush) {
    GraphicsFlush();
    Real(result, 0);
}
BUILTIN(draw_texture_flush) {
    // The batch is flushed before the textures, because drawing that is still queued may refer to
    // them.
    GraphicsFlush();
    GR_Texture_FlushAll();
    if (IsVersion2 && !g_DebuggerDisabled) Debug_AddEventTag(4, "Flushed all textures");
    Real(result, 0);
}

// ---- 3D mode and render settings ----

BUILTIN(d3d_start) { Real(result, GR_3D_SetMode(true) ? 1 : 0); }
BUILTIN(d3d_end) { Real(result, GR_3D_SetMode(false) ? 1 : 0); }
BUILTIN(d3d_set_perspective) { ARGS(1); GR_3D_SetPerspective(B(args, 0)); }
BUILTIN(d3d_set_hidden) { ARGS(1); GR_3D_SetHidden(B(args, 0)); }
BUILTIN(d3d_set_depth) { ARGS(1); GR_Draw_SetDepth(F(args, 0)); }
BUILTIN(d3d_set_lighting) {
    ARGS(1);
    bool on = B(args, 0);
    // The light code and the 3D code are each told about the switch, so the two calls must stay
    // together. draw_get_lighting reads the flag held in g_LightState.
    GR_Light_SetLightingFlag(on);
    GR_3D_SetLighting(on);
}
BUILTIN(d3d_set_shading) { ARGS(1); GR_3D_SetShading(B(args, 0)); }
BUILTIN(d3d_set_fog) {
    ARGS(4);
    double colour = ValueToReal(&args[1]);
    // The colour is rounded to the nearest integer before the conversion, while the other numbers
    // go through the integer getter: 254.7 becomes 255 here.
    GR_3D_SetFog(B(args, 0), Int(std::nearbyint(colour)), I(args, 2), I(args, 3));
}
BUILTIN(d3d_set_culling) { ARGS(1); GR_3D_SetCulling(B(args, 0)); }
BUILTIN(d3d_set_zwriteenable) { ARGS(1); GR_3D_SetZWriteEnable(B(args, 0)); }

// ---- immediate primitives ----

BUILTIN(d3d_primitive_begin) { ARGS(1); GR_3D_PrimitiveBegin(I(args, 0), -1); }
// The same call as in d3d_primitive_begin, which passes a fixed -1 where this one passes the
// texture argument.
BUILTIN(d3d_primitive_begin_texture) { ARGS(2); GR_3D_PrimitiveBegin(I(args, 0), QNGetPtrOrInt(args, 1)); }
BUILTIN(d3d_primitive_end) { GR_3D_PrimitiveEnd(); }
// The vertex builtins share one argument order: position, normal, texture coordinates, then colour
// and alpha, with the groups a name does not mention left out. Colour is read as an integer and
// everything else as a float.
BUILTIN(d3d_vertex) { ARGS(3); GR_3D_AddVertex(F(args, 0), F(args, 1), F(args, 2)); }
BUILTIN(d3d_vertex_colour) {
    ARGS(5);
    GR_3D_AddVertexColour(F(args, 0), F(args, 1), F(args, 2), I(args, 3), F(args, 4));
}
BUILTIN(d3d_vertex_texture) {
    ARGS(5);
    GR_3D_AddVertexTexture(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4));
}
BUILTIN(d3d_vertex_texture_colour) {
    ARGS(7);
    GR_3D_AddVertexTextureColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), I(args, 5), F(args, 6));
}
BUILTIN(d3d_vertex_normal) {
    ARGS(6);
    GR_3D_AddVertexNormal(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5));
}
BUILTIN(d3d_vertex_normal_colour) {
    ARGS(8);
    GR_3D_AddVertexNormalColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), I(args, 6),
                                F(args, 7));
}
BUILTIN(d3d_vertex_normal_texture) {
    ARGS(8);
    GR_3D_AddVertexNormalTexture(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6),
                                 F(args, 7));
}
BUILTIN(d3d_vertex_normal_texture_colour) {
    ARGS(10);
    GR_3D_AddVertexNormalTextureColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5),
                                       F(args, 6), F(args, 7), I(args, 8), F(args, 9));
}

// ---- shapes ----

BUILTIN(d3d_draw_block) {
    // All six shapes begin with the same nine arguments: six coordinates, the texture and two more
    // floats. The cylinder and the cone add a boolean and an integer, the ellipsoid only an
    // integer.
    ARGS(9);
    GR_3D_DrawBlock(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), QNGetPtrOrInt(args, 6),
                    F(args, 7), F(args, 8));
}
BUILTIN(d3d_draw_cylinder) {
    ARGS(11);
    GR_3D_DrawCylinder(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), QNGetPtrOrInt(args, 6),
                       F(args, 7), F(args, 8), B(args, 9), I(args, 10));
}
BUILTIN(d3d_draw_cone) {
    ARGS(11);
    GR_3D_DrawCone(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), QNGetPtrOrInt(args, 6),
                   F(args, 7), F(args, 8), B(args, 9), I(args, 10));
}
BUILTIN(d3d_draw_ellipsoid) {
    ARGS(10);
    GR_3D_DrawEllipsoid(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), QNGetPtrOrInt(args, 6),
                        F(args, 7), F(args, 8), I(args, 9));
}
BUILTIN(d3d_draw_wall) {
    ARGS(9);
    GR_3D_DrawWall(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), QNGetPtrOrInt(args, 6),
                   F(args, 7), F(args, 8));
}
BUILTIN(d3d_draw_floor) {
    ARGS(9);
    GR_3D_DrawFloor(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), QNGetPtrOrInt(args, 6),
                    F(args, 7), F(args, 8));
}

// ---- projections and the world transform ----

BUILTIN(d3d_set_projection) {
    ARGS(9);
    GR_3D_SetProjection(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6), F(args, 7),
                        F(args, 8));
}
BUILTIN(d3d_set_projection_ext) {
    ARGS(13);
    GR_3D_SetProjectionExt(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6),
                           F(args, 7), F(args, 8), F(args, 9), F(args, 10), F(args, 11), F(args, 12));
}
BUILTIN(d3d_set_projection_ortho) {
    ARGS(5);
    GR_3D_SetProjectionOrtho(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4));
}
BUILTIN(d3d_set_projection_perspective) {
    ARGS(5);
    GR_3D_SetProjectionPerspective(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4));
}
BUILTIN(d3d_transform_set_identity) { GR_Transform_SetIdentity(); }
BUILTIN(d3d_transform_set_translation) { ARGS(3); GR_Transform_SetTranslation(F(args, 0), F(args, 1), F(args, 2)); }
BUILTIN(d3d_transform_set_scaling) { ARGS(3); GR_Transform_SetScaling(F(args, 0), F(args, 1), F(args, 2)); }
BUILTIN(d3d_transform_set_rotation_x) { ARGS(1); GR_Transform_SetRotationX(F(args, 0)); }
BUILTIN(d3d_transform_set_rotation_y) { ARGS(1); GR_Transform_SetRotationY(F(args, 0)); }
BUILTIN(d3d_transform_set_rotation_z) { ARGS(1); GR_Transform_SetRotationZ(F(args, 0)); }
BUILTIN(d3d_transform_set_rotation_axis) {
    ARGS(4);
    GR_Transform_SetRotationAxis(F(args, 0), F(args, 1), F(args, 2), F(args, 3));
}
BUILTIN(d3d_transform_add_translation) { ARGS(3); GR_Transform_AddTranslation(F(args, 0), F(args, 1), F(args, 2)); }
BUILTIN(d3d_transform_add_scaling) { ARGS(3); GR_Transform_AddScaling(F(args, 0), F(args, 1), F(args, 2)); }
BUILTIN(d3d_transform_add_rotation_x) { ARGS(1); GR_Transform_AddRotationX(F(args, 0)); }
BUILTIN(d3d_transform_add_rotation_y) { ARGS(1); GR_Transform_AddRotationY(F(args, 0)); }
BUILTIN(d3d_transform_add_rotation_z) { ARGS(1); GR_Transform_AddRotationZ(F(args, 0)); }
BUILTIN(d3d_transform_add_rotation_axis) {
    ARGS(4);
    GR_Transform_AddRotationAxis(F(args, 0), F(args, 1), F(args, 2), F(args, 3));
}
BUILTIN(d3d_transform_vertex) {
    ARGS(3);
    float x = F(args, 0), y = F(args, 1), z = F(args, 2);
    // The three locals are transformed in place, so the array below holds the new position and the
    // arguments stay untouched.
    GR_Transform_Vertex(&x, &y, &z);
    double v[3] = {x, y, z};
    QNValue_SetRealArray(&result, 3, v);
}
// This stack belongs to the transform code. It is separate from s_stack, which the matrix_stack_*
// builtins use, and neither affects the other here.
BUILTIN(d3d_transform_stack_clear) { GR_Transform_StackClear(); }
BUILTIN(d3d_transform_stack_empty) { Real(result, GR_Transform_StackEmpty() ? 1 : 0); }
BUILTIN(d3d_transform_stack_push) { Real(result, GR_Transform_StackPush() ? 1 : 0); }
BUILTIN(d3d_transform_stack_pop) { Real(result, GR_Transform_StackPop() ? 1 : 0); }
BUILTIN(d3d_transform_stack_top) { Real(result, GR_Transform_StackTop() ? 1 : 0); }
BUILTIN(d3d_transform_stack_discard) { Real(result, GR_Transform_StackDiscard() ? 1 : 0); }

// ---- matrices ----

bool MatrixKind(int kind) {
    // Callers leave on false before they touch a matrix, so a bad type changes nothing.
    if (kind >= 0 && kind <= 2) return true;
    Fatal("Illegal matrix type");
    return false;
}

BUILTIN(matrix_get) {
    ARGS(1);
    int kind = I(args, 0);
    if (!MatrixKind(kind)) return;
    Matrix44 m;
    GR_Matrix_Get(kind, &m);
    SetMatrix(result, m);
}
BUILTIN(matrix_set) {
    ARGS(1);
    int kind = I(args, 0);
    if (!MatrixKind(kind)) return;
    Matrix44 m;
    // A missing second argument and an array of the wrong size end in the same error, and both
    // leave the current matrix in place.
    if (argc != 2 || !ReadMatrix(args[1], &m)) return Fatal("Illegal matrix");
    GR_Matrix_Set(kind, m);
    // Writing the world matrix here bypasses the d3d_transform_* builtins, so the transform code
    // is told that it changed. The view and projection matrices do not need this.
    if (kind == MATRIX_WORLD) GR_Transform_Invalidate();
}
BUILTIN(matrix_build_identity) { SetMatrix(result, Matrix44::Identity()); }

// Points are row vectors: they are turned about y, then x, then z, then scaled along the resulting
// axes and last moved by (x, y, z). With zr = 90 and ys = 2, the point (1, 0, 0) goes to (0, -2,
// 0) before the translation.
Matrix44 BuildMatrix(float x, float y, float z, float xr, float yr, float zr, float xs, float ys, float zs) {
    // Turns degrees into radians and reverses the sense of rotation in one factor: 90 becomes
    // minus half pi.
    const double k = -3.14159265358979323846 / 180.0;
    double a = xr * k, b = yr * k, g = zr * k;
    double sa = std::sin(a), ca = std::cos(a), sb = std::sin(b), cb = std::cos(b), sg = std::sin(g), cg = std::cos(g);
    // The empty braces zero the matrix, and elements 3, 7 and 11 rely on that because nothing
    // below writes them.
    Matrix44 m{};
    // Each scale factor multiplies a whole column (0, 4 and 8 here), which is what makes the
    // scaling come after the rotation. Moving the factors to the rows would scale before rotating.
    m.m[0] = (float)((cg * cb - sa * sb * sg) * xs);
    m.m[1] = (float)((sa * sb * cg + sg * cb) * ys);
    m.m[2] = (float)(-sb * ca * zs);
    m.m[4] = (float)(-sg * ca * xs);
    m.m[5] = (float)(cg * ca * ys);
    m.m[6] = (float)(sa * zs);
    m.m[8] = (float)((sa * sg * cb + cg * sb) * xs);
    m.m[9] = (float)((sg * sb - sa * cg * cb) * ys);
    m.m[10] = (float)(cb * ca * zs);
    m.m[12] = x;
    m.m[13] = y;
    m.m[14] = z;
    m.m[15] = 1.0f;
    return m;
}

BUILTIN(matrix_build) {
    // The count must be exactly nine; a call with a tenth argument is refused as well.
    if (argc != 9) return Fatal("Illegal argument count or type");
    SetMatrix(result, BuildMatrix(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6),
                                  F(args, 7), F(args, 8)));
}
BUILTIN(matrix_build_lookat) {
    ARGS(9);
    float eye[3] = {F(args, 0), F(args, 1), F(args, 2)}, at[3] = {F(args, 3), F(args, 4), F(args, 5)},
          up[3] = {F(args, 6), F(args, 7), F(args, 8)};
    Matrix44 m;
    GR_Matrix_BuildLookAt(&m, eye, at, up);
    SetMatrix(result, m);
}
BUILTIN(matrix_build_projection_ortho) {
    ARGS(4);
    Matrix44 m;
    GR_Matrix_BuildOrtho(&m, F(args, 0), F(args, 1), F(args, 2), F(args, 3));
    SetMatrix(result, m);
}
BUILTIN(matrix_build_projection_perspective) {
    ARGS(4);
    float w = F(args, 0), h = F(args, 1);
    // The width and the height are divisors in a perspective matrix, so zero is refused before the
    // matrix is built.
    if (w == 0 || h == 0) return Fatal("matrix_build_projection_perspective() - can't have width or height of zero");
    Matrix44 m;
    GR_Matrix_BuildPerspective(&m, w, h, F(args, 2), F(args, 3));
    SetMatrix(result, m);
}
BUILTIN(matrix_build_projection_perspective_fov) {
    ARGS(4);
    float fov = F(args, 0), aspect = F(args, 1);
    if (fov == 0 || aspect == 0)
        return Fatal("matrix_build_projection_perspective_fov() - can't have fov or aspect of zero");
    Matrix44 m;
    // Scripts give the field of view in degrees and the builder takes radians: 60 becomes about
    // 1.0472.
    GR_Matrix_BuildPerspectiveFov(&m, (float)(fov * 3.14159265358979323846 / 180.0), aspect, F(args, 2), F(args, 3));
    SetMatrix(result, m);
}
BUILTIN(matrix_multiply) {
    // Count, type and size are checked in this order, so each mistake gets its own message and no
    // result is written until both matrices have been read.
    if (argc != 2) return VM_Error("Illegal argument count expected 2 got %d", argc);
    if (!IsArray(args[0]) || !IsArray(args[1])) return VM_Error("Illegal argument type expected array");
    Matrix44 a, b, r;
    if (!ReadMatrix(args[0], &a) || !ReadMatrix(args[1], &b))
        return VM_Error("Illegal matrix expected array with 16 elements");
    GR_Matrix_Multiply(&r, a, b);
    SetMatrix(result, r);
}
BUILTIN(matrix_transform_vertex) {
    ARGS(4);
    const QNArrayRow* row = FirstRow(args[0]);
    if (!IsArray(args[0])) return Fatal("Illegal argument type");
    // Missing elements of a short array count as 0.
    double m[16] = {};
    // An array without rows skips the loop, leaving a zero matrix, and the result is then (0, 0,
    // 0). The values pass through float so that they have the precision of a stored matrix.
    for (int i = 0; row && i < 16; i++) m[i] = (float)RowValue(row, i);
    double x = F(args, 1), y = F(args, 2), z = F(args, 3);
    // The point is a row vector with a fourth component of 1, so elements 12 to 14 are the
    // translation: an identity with 10 in element 12 sends (1, 2, 3) to (11, 2, 3). There is no
    // division by a fourth result component.
    double v[3] = {(float)(x * m[0] + y * m[4] + z * m[8] + m[12]), (float)(x * m[1] + y * m[5] + z * m[9] + m[13]),
                   (float)(x * m[2] + y * m[6] + z * m[10] + m[14])};
    QNValue_SetRealArray(&result, 3, v);
}

// ---- the view frustum ----

float s_frustum[6][4];

// The planes are a snapshot of the view and projection matrices at this moment. After a camera
// change, frustum_test_sphere goes on using the old planes until this builtin is called again.
BUILTIN(frustum_build) {
    Matrix44 view, proj, k;
    GR_Matrix_Get(MATRIX_VIEW, &view);
    GR_Matrix_Get(MATRIX_PROJECTION, &proj);
    GR_Matrix_Multiply(&k, view, proj);
    // For a row vector, clip component j is the product of the point with column j, so each plane
    // is a sum or difference of columns.
    auto col = [&](int j, int r) { return k.m[r * 4 + j]; };
    for (int r = 0; r < 4; r++) {
        // A point is inside when all six values are 0 or more: w + x, w - x, w - y, w + y, z and w
        // - z, in the order of the rows. The fifth plane is column 2 alone because clip depth runs
        // from 0 to w, not from -w to w.
        s_frustum[0][r] = col(3, r) + col(0, r);
        s_frustum[1][r] = col(3, r) - col(0, r);
        s_frustum[2][r] = col(3, r) - col(1, r);
        s_frustum[3][r] = col(3, r) + col(1, r);
        s_frustum[4][r] = col(2, r);
        s_frustum[5][r] = col(3, r) - col(2, r);
    }
    for (auto& p : s_frustum) {
        // All four numbers are divided by the length of (a, b, c), so the plane equation gives a
        // true distance that can be compared with a radius. A plane of length 0 is left alone to
        // avoid dividing by zero.
        float len = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        if (len > 0)
            for (float& c : p) c /= len;
    }
    Real(result, 0);
}
BUILTIN(frustum_test_sphere) {
    ARGS(4);
    float x = F(args, 0), y = F(args, 1), z = F(args, 2), r = F(args, 3);
    // The sphere is rejected once it lies wholly behind one plane: a centre 3 units behind with
    // radius 2 gives -1 and fails, while radius 3 gives 0 and passes. A sphere outside near a
    // corner can still pass, since each plane is tested alone.
    for (auto& p : s_frustum)
        if (p[0] * x + p[1] * y + p[2] * z + p[3] + r < 0) return Real(result, 0);
    Real(result, 1);
}

// ---- the script matrix stack ----

struct ScriptMatrixStack {
    // top is the index of the current entry, from 0 to 50, so 51 entries allow 50 pushes above the
    // bottom one.
    Matrix44 entries[51];
    int top = 0;
    void Clear() {
        top = 0;
        // Only the bottom entry is reset. Higher entries keep old matrices, but they cannot be
        // read again before a push overwrites them.
        entries[0] = Matrix44::Identity();
    }
} s_stack;

BUILTIN(matrix_stack_push) {
    // Tested before the arguments are looked at, because both forms of push write to entry top +
    // 1.
    if (s_stack.top >= 50) return Fatal("matrix_stack_push() - stack is full");
    if (argc == 0) {
        // Without an argument the current matrix is duplicated, so a script can change the copy
        // and return to the original with a pop.
        s_stack.entries[s_stack.top + 1] = s_stack.entries[s_stack.top];
        s_stack.top++;
        return;
    }
    if (!IsArray(args[0])) return Report("matrix_stack_push() - argument must be matrix");
    Matrix44 m;
    // A refused matrix leaves the stack as it was.
    if (!ReadMatrix(args[0], &m)) return Fatal("matrix_stack_multiply() - matrix not valid");
    // The new entry is the given matrix times the current top, so pushes accumulate: a point goes
    // through the newest matrix first and then through those below it. top moves only after the
    // product has been written.
    GR_Matrix_Multiply(&s_stack.entries[s_stack.top + 1], m, s_stack.entries[s_stack.top]);
    s_stack.top++;
}
BUILTIN(matrix_stack_pop) {
    // A pop at the bottom does not go below 0; it puts the identity back there, which also
    // discards a matrix stored with matrix_stack_set.
    if (s_stack.top <= 0) s_stack.Clear();
    else s_stack.top--;
}
BUILTIN(matrix_stack_clear) { s_stack.Clear(); }
BUILTIN(matrix_stack_set) {
    if (argc != 1 || !IsArray(args[0])) return Report("matrix_stack_set() - expects matrix");
    Matrix44 m;
    if (!ReadMatrix(args[0], &m)) return Fatal("matrix_stack_set() - Illegal matrix");
    // Replaces the current entry without multiplying it by the one below, and the depth stays the
    // same.
    s_stack.entries[s_stack.top] = m;
}
BUILTIN(matrix_stack_top) { SetMatrix(result, s_stack.entries[s_stack.top]); }
// Empty means that nothing has been pushed. Entry 0 still exists then, and matrix_stack_top
// returns it.
BUILTIN(matrix_stack_is_empty) { Real(result, s_stack.top == 0 ? 1 : 0); }

// ---- lights ----

bool LightIndex(int index) {
    // The index goes on to per-light storage, so the light builtins call this first and do nothing
    // when it fails.
    if (index >= 0 && index <= 7) return true;
    Report("Light index out of range - must be between 0 and 7 (inclusive)");
    return false;
}
BUILTIN(d3d_light_define_ambient) { ARGS(1); GR_Light_DefineAmbient(U(args, 0)); }
BUILTIN(d3d_light_define_direction) {
    ARGS(5);
    int index = I(args, 0);
    if (LightIndex(index)) GR_Light_DefineDirection(index, F(args, 1), F(args, 2), F(args, 3), U(args, 4));
}
BUILTIN(d3d_light_define_point) {
    ARGS(6);
    int index = I(args, 0);
    if (LightIndex(index))
        GR_Light_DefinePoint(index, F(args, 1), F(args, 2), F(args, 3), F(args, 4), U(args, 5));
}
BUILTIN(d3d_light_enable) {
    ARGS(2);
    int index = I(args, 0);
    if (LightIndex(index)) GR_Light_Enable(index, B(args, 1));
}
BUILTIN(draw_light_get_ambient) { Real(result, (double)g_LightState.ambient); }
BUILTIN(draw_get_lighting) { Real(result, g_LightState.lighting ? 1 : 0); }
BUILTIN(draw_light_get) {
    if (argc != 1) return Report("draw_light_get() - wrong number of arguments - should take light index");
    int i = I(args, 0);
    if (i < 0 || i > 7) return Report("draw_light_get() - light index out of range");
    const GR_LightState& s = g_LightState;
    // Which vector is returned depends on the kind: kind 1 gives the position with the range as
    // its fourth number, any other kind gives the direction.
    const float* vec = s.kind[i] == 1 ? s.positionRange[i] : s.direction[i];
    uint32_t colour = 0;
    // Channel c is scaled to 255 and placed at bit 8 * c, so channel 0 ends up in the lowest byte:
    // the channels 1, 0, 0, 1 give 0xFF0000FF.
    for (int c = 0; c < 4; c++) colour |= ((uint32_t)Int32Saturated(s.colour[i][c] * 255.0f) & 0xFF) << (8 * c);
    // The order is what scripts index by: enabled, kind, the four numbers of the vector, colour.
    double v[7] = {s.enabled[i], (double)s.kind[i], vec[0], vec[1], vec[2], vec[3], (double)colour};
    QNValue_SetRealArray(&result, 7, v);
}

// ---- models ----

BUILTIN(d3d_model_create) { Real(result, D3DModel_Create()); }
BUILTIN(d3d_model_destroy) { ARGS(1); D3DModel_Destroy(I(args, 0)); }
BUILTIN(d3d_model_clear) { ARGS(1); D3DModel_Clear(I(args, 0)); }
BUILTIN(d3d_model_load) {
    ARGS(2);
    Real(result, D3DModel_LoadFile(I(args, 0), S(args, 1)) ? 1 : 0);
}
BUILTIN(d3d_model_save) { ARGS(2); D3DModel_SaveFile(I(args, 0), S(args, 1)); }
BUILTIN(d3d_model_load_buffer) { ARGS(2); D3DModel_LoadBuffer(I(args, 0), I(args, 1)); }
BUILTIN(d3d_model_save_buffer) { ARGS(2); D3DModel_SaveBuffer(I(args, 0), I(args, 1)); }
BUILTIN(d3d_model_draw) { ARGS(5); D3DModel_Draw(I(args, 0), F(args, 1), F(args, 2), F(args, 3), QNGetPtrOrInt(args, 4)); }

// A record of `kind` from the model id and `n` values; `integers` marks the values read as integers (bit k).
void AddRecord(int argc, QNValue* args, int kind, int n, unsigned integers = 0) {
    // One more argument than n is needed because the model id comes first; value k of the record
    // is therefore args[k + 1].
    if (!Builtin_EnoughArgs(argc, n + 1)) return;
    // Ten is the largest n in the list below, so a record with more values needs a larger array.
    // Values past n stay 0.
    float v[10] = {};
    // For d3d_model_vertex_colour the mask is 1 << 3, so value 3, which is args[4], is read as an
    // integer and then stored as a float. A float holds integers exactly up to 16777216, enough
    // for a 24-bit colour.
    for (int k = 0; k < n; k++) v[k] = (integers >> k) & 1 ? (float)I(args, k + 1) : F(args, k + 1);
    D3DModel_AddRecord(I(args, 0), kind, v);
}
// n leaves out the model id, while the registration counts it: d3d_model_vertex has n = 3 here and
// is registered with 4 arguments.
#define MODEL_RECORD(name, kind, n, integers) \
    BUILTIN(name) { AddRecord(argc, args, kind, n, integers); }
// The kind number identifies the record to the model code, so a row must keep its number. The
// shapes take the arguments of their d3d_draw_* twins without the texture, which d3d_model_draw
// takes instead, so a block has 8 values and not 9.
MODEL_RECORD(d3d_model_primitive_begin, 0, 1, 1)
MODEL_RECORD(d3d_model_primitive_end, 1, 0, 0)
MODEL_RECORD(d3d_model_vertex, 2, 3, 0)
MODEL_RECORD(d3d_model_vertex_colour, 3, 5, 1u << 3)
MODEL_RECORD(d3d_model_vertex_texture, 4, 5, 0)
MODEL_RECORD(d3d_model_vertex_texture_colour, 5, 7, 1u << 5)
MODEL_RECORD(d3d_model_vertex_normal, 6, 6, 0)
MODEL_RECORD(d3d_model_vertex_normal_colour, 7, 8, 1u << 6)
MODEL_RECORD(d3d_model_vertex_normal_texture, 8, 8, 0)
MODEL_RECORD(d3d_model_vertex_normal_texture_colour, 9, 10, 1u << 8)
MODEL_RECORD(d3d_model_block, 10, 8, 0)
MODEL_RECORD(d3d_model_cylinder, 11, 10, (1u << 8) | (1u << 9))
MODEL_RECORD(d3d_model_cone, 12, 10, (1u << 8) | (1u << 9))
MODEL_RECORD(d3d_model_ellipsoid, 13, 9, 1u << 8)
MODEL_RECORD(d3d_model_wall, 14, 8, 0)
MODEL_RECORD(d3d_model_floor, 15, 8, 0)

// ---- GPU state: setters ----

// Every setter answers -1; a wrong argument count raises `text` and does nothing more.
bool SetterArgs(QNValue& r, int argc, int want, const std::string& text) {
    // Set before the count is checked, so a refused call and a successful one both answer -1.
    Real(r, -1);
    if (argc == want) return true;
    Report(text.c_str());
    return false;
}
std::string TrueFalseText(const char* name) {
    // The literal is split after \x0c because a hexadecimal escape takes in every hex digit that
    // follows, and the letter a of the next piece would become part of it.
    return Concat(name, "() - wrong number of parameters (takes a single true\x0c" "alse parameter)");
}
std::string SingleText(const char* name) { return Concat(name, "() - should be passed a single parameter"); }
std::string ExtText(const char* name, const char* what) {
    return std::string(name) + "() - incorrect number of parameters, should be (stage," + what + ")";
}
float FloatOf(uint32_t bits) {
    float f;
    // Copies the bits without converting the number, to undo RenderState_FloatBits: the word
    // 0x3F800000 gives 1.0.
    std::memcpy(&f, &bits, 4);
    return f;
}
void SetAllStages(int state, uint32_t value) {
    // Covers stages 0 to 7, the same range the getters accept.
    for (int s = 0; s < 8; s++) g_States.SetSamplerState(s, state, value);
}

// BOOL_SETTER stores exactly 0 or 1, while INT_SETTER below stores the number unchanged and takes
// the name used in its error text separately.
#define BOOL_SETTER(name, word)                                                                                     \
    BUILTIN(name) {                                                                                                 \
        if (SetterArgs(result, argc, 1, TrueFalseText(#name))) g_States.SetRenderState(word, B(args, 0) ? 1 : 0);   \
    }
#define INT_SETTER(name, word, textName)                                                                            \
    BUILTIN(name) {                                                                                                 \
        if (SetterArgs(result, argc, 1, SingleText(textName))) g_States.SetRenderState(word, U(args, 0)); \
    }
BUILTIN(gpu_set_blendenable) {
    if (SetterArgs(result, argc, 1, TrueFalseText("gpu_set_blendenable")))
        g_States.SetRenderState(12, U(args, 0));
}
BUILTIN(gpu_set_ztestenable) {
    if (SetterArgs(result, argc, 1, TrueFalseText("gpu_set_ztestenable")))
        g_States.SetRenderState(1, U(args, 0));
}
// The second argument is the render-state word. It has to agree with the matching WORD_GETTER row
// and with kRenderKeys, or a setting would be read back from another word.
BOOL_SETTER(gpu_set_zwriteenable, 4)
BOOL_SETTER(gpu_set_alphatestenable, 5)
INT_SETTER(gpu_set_zfunc, 9, "gpu_set_zfunc")
INT_SETTER(gpu_set_cullmode, 8, "gpu_set_cullmode")
INT_SETTER(gpu_set_alphatestfunc, 11, "gpu_set_alphatestfunc")
INT_SETTER(gpu_set_alphatestref, 10, "gpu_set_alphatestref")

// The values of a setter that takes `n` values or one array of them (`atLeast`: the array may be longer).
// Returns false (after reporting) when neither form was given.
bool ValuesOrArray(int argc, QNValue* args, int n, bool atLeast, const char* countText, const char* arrayText,
                   double* out) {
    // The callers use n = 2 or 4, so a single argument can only mean the array form.
    if (argc == n) {
        for (int i = 0; i < n; i++) out[i] = ValueToReal(&args[i]);
        return true;
    }
    if (argc == 1 && IsArray(args[0])) {
        const QNArrayRow* row = FirstRow(args[0]);
        // An array without rows counts as length 0 and is refused with the array message.
        int len = row ? row->length : 0;
        // gpu_set_blendmode_ext passes atLeast, so it accepts an array of five and uses the first
        // two values. The other callers need exactly n elements.
        if (atLeast ? len < n : len != n) {
            Report(arrayText);
            return false;
        }
        for (int i = 0; i < n; i++) out[i] = RowValue(row, i);
        return true;
    }
    Report(countText);
    return false;
}

BUILTIN(gpu_set_fog) {
    Real(result, -1);
    double v[4];
    if (!ValuesOrArray(argc, args, 4, false,
                       "gpu_set_fog() - wrong number of parameters (parameters are (enable, color, start, end))",
                       "gpu_set_fog() - invalid array (must be 4 values)", v))
        return;
    bool on = v[0] != 0;
    g_States.SetRenderState(13, on ? 1 : 0);
    // Switching fog off changes only the enable word. Colour, start and end keep their earlier
    // values, though the call must still supply all four.
    if (!on) return;
    g_States.SetRenderState(15, Colour_ToARGB((uint32_t)Int(v[1]), 255));
    // State words are 32-bit integers, so the distances are stored as the bits of a float.
    // gpu_get_fog turns them back with FloatOf.
    g_States.SetRenderState(17, RenderState_FloatBits((float)v[2]));
    g_States.SetRenderState(18, RenderState_FloatBits((float)v[3]));
}
BUILTIN(gpu_set_blendmode) {
    if (SetterArgs(result, argc, 1, SingleText("gpu_set_blendmode"))) {
        GR_State_SetBlendMode(I(args, 0));
        // Word 33 is the "sepalphaenable" entry of kRenderKeys. It is cleared so that separate
        // alpha factors from an earlier gpu_set_blendmode_ext_sepalpha no longer apply.
        g_States.SetRenderState(33, 0);
    }
}
BUILTIN(gpu_set_blendmode_ext) {
    Real(result, -1);
    double v[2];
    if (!ValuesOrArray(argc, args, 2, true, "gpu_set_blendmode_ext() - should be passed two parameters",
                       "gpu_set_blendmode_ext() - invalid array (must be 2 values)", v))
        return;
    GR_State_SetBlendModeExt(Int(v[0]), Int(v[1]));
    g_States.SetRenderState(33, 0);
}
BUILTIN(gpu_set_blendmode_ext_sepalpha) {
    Real(result, -1);
    double v[4];
    if (!ValuesOrArray(argc, args, 4, false, "gpu_set_blendmode_ext_sepalpha() - should be passed four parameters",
                       "gpu_set_blendmode_ext_sepalpha() - invalid array (must be 4 values)", v))
        return;
    // Words 6 and 7 hold the source and destination factors for colour, 34 and 35 those for alpha.
    // Word 33 is set last to bring the alpha pair into use.
    g_States.SetRenderState(6, (uint32_t)Int(v[0]));
    g_States.SetRenderState(7, (uint32_t)Int(v[1]));
    g_States.SetRenderState(34, (uint32_t)Int(v[2]));
    g_States.SetRenderState(35, (uint32_t)Int(v[3]));
    g_States.SetRenderState(33, 1);
}
BUILTIN(gpu_set_colourwriteenable) {
    Real(result, -1);
    double v[4];
    if (!ValuesOrArray(argc, args, 4, false, "gpu_set_colourwriteenable() - should be passed four parameters",
                       "gpu_set_colourwriteenable() - invalid array (must be 4 values)", v))
        return;
    // Each value becomes one bit, the first being the lowest: (1, 1, 1, 0) gives 7.
    // gpu_get_colourwriteenable splits the word in the same order.
    g_States.SetRenderState(24, (v[0] != 0) + 2 * (v[1] != 0) + 4 * (v[2] != 0) + 8 * (v[3] != 0));
}

// A switch kept in two sampler states (`state` and the next), for all stages or, with `ext`, the stage given first:
// the states hold 1 when the switch is on, or 0 when `onIsZero`.
void SwitchSetter(QNValue& r, int argc, QNValue* args, bool ext, const std::string& text, int state, bool onIsZero) {
    if (!SetterArgs(r, argc, ext ? 2 : 1, text)) return;
    // Comparing with onIsZero flips the stored value when needed. Filtering on gives 1; repeat on
    // gives 0 and repeat off gives 1.
    uint32_t v = B(args, ext ? 1 : 0) != onIsZero ? 1 : 0;
    if (!ext) {
        SetAllStages(state, v);
        SetAllStages(state + 1, v);
        return;
    }
    int stage = I(args, 0);
    g_States.SetSamplerState(stage, state, v);
    g_States.SetSamplerState(stage, state + 1, v);
}
// States 0 and 1 are "magfilter" and "minfilter" in kSamplerKeys, and the repeat switch below uses
// 2 and 3, "addressu" and "addressv". The base state passed here must be the first of such a pair.
BUILTIN(gpu_set_texfilter) { SwitchSetter(result, argc, args, false, SingleText("gpu_set_texfilter"), 0, false); }
BUILTIN(gpu_set_texfilter_ext) {
    SwitchSetter(result, argc, args, true, ExtText("gpu_set_texfilter_ext", "linear"), 0, false);
}
BUILTIN(gpu_set_texrepeat) { SwitchSetter(result, argc, args, false, SingleText("gpu_set_texrepeat"), 2, true); }
BUILTIN(gpu_set_texrepeat_ext) {
    SwitchSetter(result, argc, args, true, ExtText("gpu_set_texrepeat_ext", "repeat"), 2, true);
}
// The sampler setters of one state for all stages and for one stage; float states keep the float's bits.
#define SAMPLER_SETTERS(name, textName, what, state, isFloat)                                                       \
    BUILTIN(name) {                                                                                                 \
        if (!SetterArgs(result, argc, 1, SingleText(textName))) return;                                             \
        SetAllStages(state, isFloat ? RenderState_FloatBits(F(args, 0)) : U(args, 0));                   \
    }                                                                                                               \
    BUILTIN(name##_ext) {                                                                                           \
        if (!SetterArgs(result, argc, 2, ExtText(textName "_ext", what))) return;                                   \
        g_States.SetSamplerState(I(args, 0), state, isFloat ? RenderState_FloatBits(F(args, 1)) : U(args, 1)); \
    }
// Each row defines two builtins, the named one and one ending in _ext, so a search for the _ext
// name finds only its registration. The float flag must match the getter row and kSamplerKeys: a
// 1.0 read as an integer would appear as 1065353216.
SAMPLER_SETTERS(gpu_set_tex_mip_filter, "gpu_set_texmipfilter", "filter", 4, false)
SAMPLER_SETTERS(gpu_set_tex_mip_bias, "gpu_set_texmipbias", "bias", 7, true)
SAMPLER_SETTERS(gpu_set_tex_min_mip, "gpu_set_texminmip", "minmip", 5, true)
SAMPLER_SETTERS(gpu_set_tex_max_mip, "gpu_set_texmaxmip", "maxmip", 6, true)
SAMPLER_SETTERS(gpu_set_tex_mip_enable, "gpu_set_texmipenable", "mipenable", 9, false)

bool AnisoInRange(int v) {
    // A value out of range prints a console line instead of raising an error, and the callers then
    // keep the current setting.
    if (v >= 1 && v <= 16) return true;
    GR_ConsoleOutput("gpu_set_tex_max_aniso() - value must be between 1 and 16");
    return false;
}
BUILTIN(gpu_set_tex_max_aniso) {
    if (!SetterArgs(result, argc, 1, SingleText("gpu_set_texmaxaniso"))) return;
    int v = I(args, 0);
    // These two are written out instead of using SAMPLER_SETTERS because the value must pass the
    // range check first.
    if (AnisoInRange(v)) SetAllStages(8, (uint32_t)v);
}
BUILTIN(gpu_set_tex_max_aniso_ext) {
    if (!SetterArgs(result, argc, 2, ExtText("gpu_set_texmaxaniso_ext", "maxaniso"))) return;
    int v = I(args, 1);
    if (AnisoInRange(v)) g_States.SetSamplerState(I(args, 0), 8, (uint32_t)v);
}

// ---- GPU state: getters ----

// Sets the initial result; a getter given arguments raises `name` + `tail` and keeps it.
bool GetterArgs(QNValue& r, int argc, int want, double initial, const std::string& text) {
    // The initial result is stored first, so every early return in a getter already has an answer:
    // 0 or -1, as the caller chose.
    Real(r, initial);
    if (argc == want) return true;
    Report(text.c_str());
    return false;
}
const char* const kNoArgs = "() - shouldn't take any arguments";
const char* const kNoParams = "() - shouldn't take any parameters";

#define WORD_GETTER(name, word, asBool)                                                                             \
    BUILTIN(name) {                                                                                                 \
        if (!GetterArgs(result, argc, 0, 0, Concat(#name, kNoArgs))) return;                                        \
        uint32_t w = g_States.GetRenderState(word);                                                                 \
        Real(result, asBool ? (w != 0 ? 1 : 0) : (double)w);                                                        \
    }
WORD_GETTER(gpu_get_blendenable, 12, true)
WORD_GETTER(gpu_get_ztestenable, 1, true)
WORD_GETTER(gpu_get_zwriteenable, 4, true)
WORD_GETTER(gpu_get_alphatestenable, 5, true)
WORD_GETTER(gpu_get_zfunc, 9, false)
WORD_GETTER(gpu_get_cullmode, 8, false)
WORD_GETTER(gpu_get_alphatestref, 10, false)
WORD_GETTER(gpu_get_alphatestfunc, 11, false)
WORD_GETTER(gpu_get_blendmode_src, 6, false)
WORD_GETTER(gpu_get_blendmode_dest, 7, false)
WORD_GETTER(gpu_get_blendmode_srcalpha, 34, false)
WORD_GETTER(gpu_get_blendmode_destalpha, 35, false)

BUILTIN(gpu_get_fog) {
    // The colour is the stored word, as Colour_ToARGB made it in gpu_set_fog, and not the script
    // colour that was passed in.
    double v[4] = {g_States.GetRenderState(13) != 0 ? 1.0 : 0.0, (double)g_States.GetRenderState(15),
                   FloatOf(g_States.GetRenderState(17)), FloatOf(g_States.GetRenderState(18))};
    QNValue_SetRealArray(&result, 4, v);
}
BUILTIN(gpu_get_blendmode) {
    if (!GetterArgs(result, argc, 0, -1, Concat("gpu_get_blendmode", kNoArgs))) return;
    uint32_t s = g_States.GetRenderState(6), d = g_States.GetRenderState(7);
    // A simple mode describes colour and alpha together, so different factor pairs leave the
    // initial -1 in place.
    if (s != g_States.GetRenderState(34) || d != g_States.GetRenderState(35)) return;
    // The mode is worked out from the two factors and is not stored. A pair outside these four
    // also answers -1, and gpu_get_blendmode_ext can then give the factors themselves.
    if (s == 5 && d == 2) Real(result, 1);
    else if (s == 5 && d == 4) Real(result, 2);
    else if (s == 5 && d == 6) Real(result, 0);
    else if (s == 1 && d == 4) Real(result, 3);
}
BUILTIN(gpu_get_blendmode_ext) {
    if (!GetterArgs(result, argc, 0, -1, Concat("gpu_get_blendmode_ext", kNoArgs))) return;
    double v[2] = {(double)g_States.GetRenderState(6), (double)g_States.GetRenderState(7)};
    QNValue_SetRealArray(&result, 2, v);
}
BUILTIN(gpu_get_blendmode_ext_sepalpha) {
    if (!GetterArgs(result, argc, 0, -1, Concat("gpu_get_blendmode_ext_sepalpha", kNoArgs))) return;
    double v[4] = {(double)g_States.GetRenderState(6), (double)g_States.GetRenderState(7),
                   (double)g_States.GetRenderState(34), (double)g_States.GetRenderState(35)};
    QNValue_SetRealArray(&result, 4, v);
}
BUILTIN(gpu_get_colourwriteenable) {
    if (!GetterArgs(result, argc, 0, 0, "gpu_get_colorwriteenable_r() - shouldn't take any arguments")) return;
    uint32_t w = g_States.GetRenderState(24);
    double v[4] = {(double)((w & 1) != 0), (double)((w & 2) != 0), (double)((w & 4) != 0), (double)((w & 8) != 0)};
    QNValue_SetRealArray(&result, 4, v);
}
// A switch SwitchSetter keeps, of stage 0 or, with `ext`, of the stage given (an unknown stage reads 0).
void SwitchGetter(QNValue& r, int argc, QNValue* args, bool ext, const std::string& text, int state, bool onIsZero) {
    if (!GetterArgs(r, argc, ext ? 1 : 0, 0, text)) return;
    int stage = ext ? I(args, 0) : 0;
    // Only the first state of the pair is read, since SwitchSetter keeps both equal; gpu_set_state
    // can set them apart, and the second then goes unseen. For repeat, a stored 0 answers 1 and a
    // stored 1 answers 0.
    if (stage >= 0 && stage <= 7) Real(r, g_States.GetSamplerState(stage, state) == (onIsZero ? 0u : 1u) ? 1 : 0);
}
const char* const kNeedsStage = "() - wrong number of arguments - should take stage index";
BUILTIN(gpu_get_texfilter) { SwitchGetter(result, argc, args, false, Concat("gpu_get_texfilter", kNoArgs), 0, false); }
BUILTIN(gpu_get_texfilter_ext) {
    SwitchGetter(result, argc, args, true, Concat("gpu_get_texfilter_ext", kNeedsStage), 0, false);
}
BUILTIN(gpu_get_texrepeat) { SwitchGetter(result, argc, args, false, Concat("gpu_get_texrepeat", kNoArgs), 2, true); }
BUILTIN(gpu_get_texrepeat_ext) {
    SwitchGetter(result, argc, args, true, Concat("gpu_get_texrepeat_ext", kNeedsStage), 2, true);
}
double SamplerValue(int stage, int state, bool isFloat) {
    // The stage is not checked here, so callers must pass 0 to 7.
    uint32_t w = g_States.GetSamplerState(stage, state);
    return isFloat ? (double)FloatOf(w) : (double)w;
}
// The sampler getters of stage 0 and of a given stage; initial result -1.
#define SAMPLER_GETTERS(name, textName, noArgsTail, extText, state, isFloat)                                        \
    BUILTIN(name) {                                                                                                 \
        if (GetterArgs(result, argc, 0, -1, Concat(textName, noArgsTail))) Real(result, SamplerValue(0, state, isFloat)); \
    }                                                                                                               \
    BUILTIN(name##_ext) {                                                                                           \
        if (!GetterArgs(result, argc, 1, -1, extText)) return;                                                      \
        int stage = I(args, 0);                                                                                     \
        if (stage >= 0 && stage <= 7) Real(result, SamplerValue(stage, state, isFloat));                           \
    }
// These rows mirror the SAMPLER_SETTERS rows by state number and float flag. An _ext getter with a
// stage outside 0 to 7 keeps the initial -1.
SAMPLER_GETTERS(gpu_get_tex_mip_filter, "gpu_get_texmipfilter", kNoArgs,
                "gpu_get_texmipfilter_ext() - incorrect number of parameters, should take stage index", 4, false)
SAMPLER_GETTERS(gpu_get_tex_mip_bias, "gpu_get_texmipbias", kNoParams,
                "gpu_get_texmipbias_ext() - incorrect number of parameters, should take stage index", 7, true)
SAMPLER_GETTERS(gpu_get_tex_min_mip, "gpu_get_texminmip", kNoParams,
                "gpu_get_texminmip_ext() - incorrect number of parameters, should take stage index", 5, true)
SAMPLER_GETTERS(gpu_get_tex_max_mip, "gpu_get_texmaxmip", kNoParams, "gpu_get_texmaxmip_ext() - should take stage index",
                6, true)
SAMPLER_GETTERS(gpu_get_tex_max_aniso, "gpu_get_texmaxaniso", kNoParams,
                "gpu_get_texmaxaniso_ext() - should take stage index", 8, false)
SAMPLER_GETTERS(gpu_get_tex_mip_enable, "gpu_get_texmipenable", kNoParams,
                "gpu_get_texmipenable_ext() - should take stage index", 9, false)

// ---- GPU state: the stack and the whole state as a map ----

BUILTIN(gpu_push_state) { g_States.Push(); }
BUILTIN(gpu_pop_state) { g_States.Pop(); }

// Ties a map key to a render-state word. isFloat tells that the word holds the bits of a float,
// which must be converted on the way into and out of the map.
struct RenderKey {
    const char* name;
    int word;
    bool isFloat;
};
// gpu_get_state writes these names and gpu_set_state looks them up, so renaming one breaks maps
// that scripts have kept. The size is explicit: with fewer rows than 18, a null name would reach
// strcmp.
const RenderKey kRenderKeys[18] = {
    {"blendenable", 12, false},     {"ztestenable", 1, false},     {"zfunc", 9, false},
    {"zwriteenable", 4, false},     {"fogenable", 13, false},      {"fogcolor", 15, false},
    {"fogstart", 17, true},         {"fogend", 18, true},          {"cullmode", 8, false},
    {"srcblend", 6, false},         {"destblend", 7, false},       {"srcblendalpha", 34, false},
    {"destblendalpha", 35, false},  {"sepalphaenable", 33, false}, {"colorwriteenable", 24, false},
    {"alphatestenable", 5, false},  {"alphatestref", 10, false},   {"alphatestfunc", 11, false}};
struct SamplerKey {
    const char* name;
    int state;
    bool isFloat;
};
// A full key is one of these names followed by the stage digit, such as "addressu3". No name may
// be the beginning of another, because gpu_set_state takes the first one that matches as a prefix.
const SamplerKey kSamplerKeys[10] = {{"magfilter", 0, false}, {"minfilter", 1, false}, {"mipfilter", 4, false},
                                     {"addressu", 2, false},  {"addressv", 3, false},  {"mipmip", 5, true},
                                     {"maxmip", 6, true},     {"mipbias", 7, true},    {"maxaniso", 8, false},
                                     {"mipenable", 9, false}};

BUILTIN(gpu_get_state) {
    Real(result, -1);
    // Held until the builtin returns, because map is a raw pointer into storage shared with the
    // other data-structure functions.
    DsMutexHold hold;
    // Each call makes a new map and nothing here frees it, so the script that receives the id has
    // to destroy it.
    int id = DsMap_CreateFromPairs(0);
    CDS_Map* map = DsMap_Get(id);
    if (!map) return;
    for (const RenderKey& k : kRenderKeys) {
        uint32_t w = g_States.GetRenderState(k.word);
        map->AddKeyValue(k.name, k.isFloat ? (double)FloatOf(w) : (double)w, nullptr);
    }
    // The longest names have nine characters; with one stage digit and the terminator that makes
    // 11 bytes.
    char key[32];
    for (const SamplerKey& k : kSamplerKeys)
        for (int stage = 0; stage < 8; stage++) {
            std::snprintf(key, sizeof key, "%s%d", k.name, stage);
            map->AddKeyValue(key, SamplerValue(stage, k.state, k.isFloat), nullptr);
        }
    // The id replaces the -1 only after all 98 entries are in: 18 render states and 10 sampler
    // states for 8 stages.
    Real(result, id);
}
uint32_t WordOf(QNValue* v, bool isFloat) {
    double d = ValueToReal(v);
    // The conversion wraps, so a colour word above 2147483647 survives the round trip: 4294967295
    // becomes -1 in Int and 0xFFFFFFFF again after the cast.
    return isFloat ? RenderState_FloatBits((float)d) : (uint32_t)Int(d);
}
BUILTIN(gpu_set_state) {
    Real(result, -1);
    if (argc != 1) return Report("gpu_set_state() - wrong number of arguments - should take ds_map");
    DsMutexHold hold;
    CDS_Map* map = DsMap_Get(I(args, 0));
    if (!map) return Report("gpu_set_state() - ds_map index is invalid");
    // Goes by the entries of the map, not by the tables: a state without an entry keeps its value,
    // and an entry with an unknown key is skipped.
    for (DsMapNode* n = map->FindFirst(); n; n = map->NextInOrder(n)) {
        const char* key = QNValue_GetCString(&n->key);
        // Keys that give no text cannot name a state.
        if (!key) continue;
        bool done = false;
        for (const RenderKey& k : kRenderKeys)
            if (std::strcmp(key, k.name) == 0) {
                g_States.SetRenderState(k.word, WordOf(&n->value, k.isFloat));
                done = true;
                break;
            }
        // Render keys must match in full, while sampler keys are matched by prefix, so the second
        // table is searched only when the first had no match.
        if (done) continue;
        for (const SamplerKey& k : kSamplerKeys) {
            // The rest of the key after the name is the stage: for "addressu3" the length is 8 and
            // the stage is 3. A bare "addressu" gives stage 0, since atoi returns 0 for text
            // without digits.
            size_t len = std::strlen(k.name);
            if (std::strncmp(key, k.name, len) != 0) continue;
            // A stage outside 0 to 7 names no sampler: the entry is ignored.
            int stage = std::atoi(key + len);
            g_States.SetSamplerState(stage, k.state, WordOf(&n->value, k.isFloat));
            break;
        }
    }
}

} // namespace

void Draw3D_ResetState() {
    // This is what puts the identity into the bottom entry, so it must run before a script uses
    // the matrix stack. The planes set below make frustum_test_sphere answer 0 for a sphere at
    // (10, 10, 10) with radius 1, whose sum is about -2999969.
    s_stack.Clear();
    // Until the first frustum_build every plane faces away from the positive octant (a, b, c all -99999, d 0).
    for (auto& p : s_frustum) p[0] = p[1] = p[2] = -99999.0f, p[3] = 0.0f;
}

void InitFunctions_Draw3D() {
// Both macros pass 1 as the last argument. REG_BOTH expands to two statements, so it cannot be the
// body of an if without braces.
#define REG(name, n) Code_Function_Register(#name, F_##name, n, 1)
#define REG_AS(name, fn, n) Code_Function_Register(#name, F_##fn, n, 1)
// A builtin and the other name it answers to, registered in that order.
#define REG_BOTH(name, alias, n)                                                                                    \
    REG(name, n);                                                                                                   \
    REG_AS(alias, name, n)
    // These four are written out because they pass 0 where REG passes 1.
    Code_Function_Register("draw_enable_alphablend", F_draw_enable_alphablend, 1, 0);
    Code_Function_Register("Quon_EnableAlphaBlend", F_draw_enable_alphablend, 1, 0);
    Code_Function_Register("draw_texture_flush", F_draw_texture_flush, 0, 0);
    Code_Function_Register("draw_flush", F_draw_flush, 0, 0);

    REG(d3d_start, 0);
    REG(d3d_end, 0);
    REG(d3d_set_perspective, 1);
    REG(d3d_set_hidden, 1);
    REG(d3d_set_depth, 1);
    REG_BOTH(d3d_set_lighting, draw_set_lighting, 1);
    REG(d3d_set_shading, 1);
    REG(d3d_set_fog, 4);
    REG(d3d_set_culling, 1);
    REG(d3d_set_zwriteenable, 1);

    REG(d3d_primitive_begin, 1);
    REG(d3d_primitive_begin_texture, 2);
    REG(d3d_primitive_end, 0);
    REG(d3d_vertex, 3);
    REG_BOTH(d3d_vertex_colour, d3d_vertex_color, 5);
    REG(d3d_vertex_texture, 5);
    REG_BOTH(d3d_vertex_texture_colour, d3d_vertex_texture_color, 7);
    REG(d3d_vertex_normal, 6);
    REG_BOTH(d3d_vertex_normal_colour, d3d_vertex_normal_color, 8);
    REG(d3d_vertex_normal_texture, 8);
    REG_BOTH(d3d_vertex_normal_texture_colour, d3d_vertex_normal_texture_color, 10);

    REG(d3d_draw_block, 9);
    REG(d3d_draw_cylinder, 11);
    REG(d3d_draw_cone, 11);
    REG(d3d_draw_ellipsoid, 10);
    REG(d3d_draw_wall, 9);
    REG(d3d_draw_floor, 9);

    REG(d3d_set_projection, 9);
    REG(d3d_set_projection_ext, 13);
    REG(d3d_set_projection_ortho, 5);
    REG(d3d_set_projection_perspective, 5);

    REG(d3d_transform_set_identity, 0);
    REG(d3d_transform_set_translation, 3);
    REG(d3d_transform_set_scaling, 3);
    REG(d3d_transform_set_rotation_x, 1);
    REG(d3d_transform_set_rotation_y, 1);
    REG(d3d_transform_set_rotation_z, 1);
    REG(d3d_transform_set_rotation_axis, 4);
    REG(d3d_transform_add_translation, 3);
    REG(d3d_transform_add_scaling, 3);
    REG(d3d_transform_add_rotation_x, 1);
    REG(d3d_transform_add_rotation_y, 1);
    REG(d3d_transform_add_rotation_z, 1);
    REG(d3d_transform_add_rotation_axis, 4);
    REG(d3d_transform_vertex, 3);
    REG(d3d_transform_stack_clear, 0);
    REG(d3d_transform_stack_empty, 0);
    REG(d3d_transform_stack_push, 0);
    REG(d3d_transform_stack_pop, 0);
    REG(d3d_transform_stack_top, 0);
    REG(d3d_transform_stack_discard, 0);

    REG(matrix_get, 1);
    REG(matrix_set, 2);
    REG(matrix_build_identity, 0);
    REG(matrix_build, 9);
    REG(matrix_build_lookat, 9);
    REG(matrix_build_projection_ortho, 4);
    REG(matrix_build_projection_perspective, 4);
    REG(matrix_build_projection_perspective_fov, 4);
    REG(matrix_multiply, 2);
    REG(matrix_transform_vertex, 4);
    REG(frustum_build, 0);
    REG(frustum_test_sphere, 4);
    REG(matrix_stack_push, 0);
    REG(matrix_stack_pop, 0);
    REG(matrix_stack_clear, 0);
    REG(matrix_stack_set, 1);
    REG(matrix_stack_top, 0);
    REG(matrix_stack_is_empty, 0);

    REG_BOTH(d3d_light_define_ambient, draw_light_define_ambient, 1);
    REG_BOTH(d3d_light_define_direction, draw_light_define_direction, 5);
    REG_BOTH(d3d_light_define_point, draw_light_define_point, 6);
    REG_BOTH(d3d_light_enable, draw_light_enable, 2);

    REG(d3d_model_create, 0);
    REG(d3d_model_destroy, 1);
    REG(d3d_model_clear, 1);
    REG(d3d_model_load, 2);
    REG(d3d_model_save, 2);
    REG(d3d_model_load_buffer, 2);
    REG(d3d_model_save_buffer, 2);
    REG(d3d_model_draw, 5);
    // The counts of the model records include the model id, so each is one more than the n in its
    // MODEL_RECORD row.
    REG(d3d_model_primitive_begin, 2);
    REG(d3d_model_primitive_end, 1);
    REG(d3d_model_vertex, 4);
    REG_BOTH(d3d_model_vertex_colour, d3d_model_vertex_color, 6);
    REG(d3d_model_vertex_texture, 6);
    REG_BOTH(d3d_model_vertex_texture_colour, d3d_model_vertex_texture_color, 8);
    REG(d3d_model_vertex_normal, 7);
    REG_BOTH(d3d_model_vertex_normal_colour, d3d_model_vertex_normal_color, 9);
    REG(d3d_model_vertex_normal_texture, 9);
    REG_BOTH(d3d_model_vertex_normal_texture_colour, d3d_model_vertex_normal_texture_color, 11);
    REG(d3d_model_block, 9);
    REG(d3d_model_cylinder, 11);
    REG(d3d_model_cone, 11);
    REG(d3d_model_ellipsoid, 10);
    REG(d3d_model_wall, 9);
    REG(d3d_model_floor, 9);

    // The GPU state family.
    REG(gpu_set_blendenable, 1);
    REG(gpu_set_ztestenable, 1);
    REG(gpu_set_zfunc, 1);
    REG(gpu_set_zwriteenable, 1);
    // -1 stands in place of a fixed count for the builtins that take either separate values or one
    // array. ValuesOrArray checks the count instead.
    REG(gpu_set_fog, -1);
    REG(gpu_set_cullmode, 1);
    REG(gpu_set_blendmode, 1);
    REG(gpu_set_blendmode_ext, -1);
    REG(gpu_set_blendmode_ext_sepalpha, -1);
    // REG_BOTH would register the body's own name first. Here the other spelling comes first, so
    // the two lines are written out.
    REG_AS(gpu_set_colorwriteenable, gpu_set_colourwriteenable, -1);
    REG(gpu_set_colourwriteenable, -1);
    REG(gpu_set_alphatestenable, 1);
    REG(gpu_set_alphatestref, 1);
    REG(gpu_set_alphatestfunc, 1);
    REG_BOTH(gpu_set_texfilter, gpu_set_tex_filter, 1);
    REG_BOTH(gpu_set_texfilter_ext, gpu_set_tex_filter_ext, 2);
    REG_BOTH(gpu_set_texrepeat, gpu_set_tex_repeat, 1);
    REG_BOTH(gpu_set_texrepeat_ext, gpu_set_tex_repeat_ext, 2);
    REG(gpu_set_tex_mip_filter, 1);
    REG(gpu_set_tex_mip_filter_ext, 2);
    REG(gpu_set_tex_mip_bias, 1);
    REG(gpu_set_tex_mip_bias_ext, 2);
    REG(gpu_set_tex_min_mip, 1);
    REG(gpu_set_tex_min_mip_ext, 2);
    REG(gpu_set_tex_max_mip, 1);
    REG(gpu_set_tex_max_mip_ext, 2);
    REG(gpu_set_tex_max_aniso, 1);
    REG(gpu_set_tex_max_aniso_ext, 2);
    REG(gpu_set_tex_mip_enable, 1);
    REG(gpu_set_tex_mip_enable_ext, 2);

    REG(gpu_get_blendenable, 0);
    REG(gpu_get_ztestenable, 0);
    REG(gpu_get_zfunc, 0);
    REG(gpu_get_zwriteenable, 0);
    REG(gpu_get_fog, 0);
    REG(gpu_get_cullmode, 0);
    REG(gpu_get_blendmode, 0);
    REG(gpu_get_blendmode_ext, 0);
    REG(gpu_get_blendmode_ext_sepalpha, 0);
    REG(gpu_get_blendmode_src, 0);
    REG(gpu_get_blendmode_dest, 0);
    REG(gpu_get_blendmode_srcalpha, 0);
    REG(gpu_get_blendmode_destalpha, 0);
    REG_AS(gpu_get_colorwriteenable, gpu_get_colourwriteenable, 0);
    REG(gpu_get_colourwriteenable, 0);
    REG(gpu_get_alphatestenable, 0);
    REG(gpu_get_alphatestref, 0);
    REG(gpu_get_alphatestfunc, 0);
    REG_BOTH(gpu_get_texfilter, gpu_get_tex_filter, 0);
    REG_BOTH(gpu_get_texfilter_ext, gpu_get_tex_filter_ext, 1);
    REG_BOTH(gpu_get_texrepeat, gpu_get_tex_repeat, 0);
    REG_BOTH(gpu_get_texrepeat_ext, gpu_get_tex_repeat_ext, 1);
    REG(gpu_get_tex_mip_filter, 0);
    REG(gpu_get_tex_mip_filter_ext, 1);
    REG(gpu_get_tex_mip_bias, 0);
    REG(gpu_get_tex_mip_bias_ext, 1);
    REG(gpu_get_tex_min_mip, 0);
    REG(gpu_get_tex_min_mip_ext, 1);
    REG(gpu_get_tex_max_mip, 0);
    REG(gpu_get_tex_max_mip_ext, 1);
    REG(gpu_get_tex_max_aniso, 1);
    REG(gpu_get_tex_max_aniso_ext, 2);
    REG(gpu_get_tex_mip_enable, 0);
    REG(gpu_get_tex_mip_enable_ext, 1);

    REG(gpu_push_state, 0);
    REG(gpu_pop_state, 0);
    REG(gpu_get_state, 0);
    REG(gpu_set_state, 1);
    REG(draw_light_get_ambient, 0);
    REG(draw_get_lighting, 0);
    REG(draw_light_get, 1);
#undef REG
#undef REG_AS
#undef REG_BOTH
    // Registration ends with the reset, so the matrix stack and the frustum planes have defined
    // contents from the start.
    Draw3D_ResetState();
}
