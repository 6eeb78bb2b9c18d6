// Matrices (view, projection, world and their products), matrix arithmetic, the world-transform stack, the 3D
// projections, the viewport, the 2D view and the view bounds that sprite culling uses.
#include "Base/Base_Common.h"
#include "Graphics_API/Graphics_Types.h"
#include "Graphics_API/Graphics_Display.h"
#include "Graphics_API/Graphics_Batch.h"
#include "Graphics_API/Graphics_RenderState.h"
#include "Graphics_API/Graphics_Transform.h"
#include "Graphics_API/Graphics_3D.h"
#include "Graphics_API/Graphics_Draw.h"
#include "os/Render_Device.h"
#include <algorithm>
#include <cmath>
#include <cstring>

// Keeps the view, projection and world matrices and their two products in g_Transform, and passes
// changes on to the device, the fog range and the shader. The builders fill in a plain matrix; the
// world, 3D and 2D setters hand the result to GR_Matrix_Set, which draws the pending batch, stores
// the matrix and renews the products. Points are row vectors, so a vertex goes through world, then
// view, then projection. The view rectangle and the world matrix also feed the culling bounds,
// which a change only marks stale and GR_Transform_UpdateViewBounds works out later.
GR_TransformState g_Transform = [] {
    GR_TransformState s;
    // Identity in all five slots is consistent from the start, since the products of identities
    // are identities too.
    for (auto& m : s.matrices) m = Matrix44::Identity();
    return s;
}();

// Called at the end of GR_Matrix_Set with the whole matrix array; null skips the upload.
static GR_ShaderMatrixFn s_shaderUpload = nullptr;
void GR_SetShaderMatrixUpload(GR_ShaderMatrixFn fn) { s_shaderUpload = fn; }

// The result is written while a and b are still being read, so out must not be either of them.
// AddWorld multiplies into a local for this reason.
void GR_Matrix_Multiply(Matrix44* out, const Matrix44& a, const Matrix44& b) {
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            out->m[r * 4 + c] = a.m[r * 4 + 0] * b.m[0 * 4 + c] + a.m[r * 4 + 1] * b.m[1 * 4 + c] +
                                a.m[r * 4 + 2] * b.m[2 * 4 + c] + a.m[r * 4 + 3] * b.m[3 * 4 + c];
}

void GR_Matrix_Get(int kind, Matrix44* out) {
    // A kind outside 0 to 4 reads the world matrix, in line with GR_Matrix_Set, which also falls
    // back to the world slot.
    if (kind < 0 || kind > 4) kind = MATRIX_WORLD;
    *out = g_Transform.matrices[kind];
}

namespace {
// The last products worked out and the matrices they came from. A frame sets the same few views and worlds again
// and again (each draw of the room or of its interface, each sprite transform undone), so most settings come back
// to matrices whose products are already known: those are copied rather than multiplied again.
struct ProductMemo {
    Matrix44 world, view, projection; // the inputs
    Matrix44 worldView, worldViewProjection;
    // Stays false until the entry is first filled, so that the zeroed matrices of an unused entry
    // never count as a match.
    bool valid = false;
};
ProductMemo s_products[4];
// The entry to overwrite next. The four are replaced in turn, whichever was used last.
int s_nextProduct = 0;

// Compares bits, not values: 0 and -0 count as different, which costs one needless multiplication
// but never gives a wrong match.
bool SameMatrix(const Matrix44& a, const Matrix44& b) { return std::memcmp(a.m, b.m, sizeof a.m) == 0; }

// Needs the three input matrices already stored in M. On a match both products are copied;
// otherwise they are multiplied and remembered. Changing the view and then the projection can take
// two entries, the first pairing the new view with the old projection.
void UpdateProducts(Matrix44* M) {
    for (const ProductMemo& p : s_products) {
        if (p.valid && SameMatrix(p.world, M[MATRIX_WORLD]) && SameMatrix(p.view, M[MATRIX_VIEW]) &&
            SameMatrix(p.projection, M[MATRIX_PROJECTION])) {
            M[MATRIX_WORLD_VIEW] = p.worldView;
            M[MATRIX_WORLD_VIEW_PROJECTION] = p.worldViewProjection;
            return;
        }
    }
    GR_Matrix_Multiply(&M[MATRIX_WORLD_VIEW], M[MATRIX_WORLD], M[MATRIX_VIEW]);
    // Uses the world-view product from the line before, so the two multiplications can't be
    // swapped.
    GR_Matrix_Multiply(&M[MATRIX_WORLD_VIEW_PROJECTION], M[MATRIX_WORLD_VIEW], M[MATRIX_PROJECTION]);
    ProductMemo& p = s_products[s_nextProduct];
    s_nextProduct = (s_nextProduct + 1) % 4;
    p.world = M[MATRIX_WORLD], p.view = M[MATRIX_VIEW], p.projection = M[MATRIX_PROJECTION];
    p.worldView = M[MATRIX_WORLD_VIEW], p.worldViewProjection = M[MATRIX_WORLD_VIEW_PROJECTION];
    p.valid = true;
}
} // namespace

// The one route by which a matrix should change, since the products, the device transform, the fog
// range and the shader all follow from here. Without a device nothing is stored, and a later
// GR_Matrix_Get returns the old matrix.
void GR_Matrix_Set(int kind, const Matrix44& m) {
    if (!g_GR.device) return;
    // Vertices already batched belong to the old matrix, so they must be drawn before it is
    // replaced.
    GraphicsFlush();
    // The products can't be set from outside: any kind but view and projection lands in the world
    // slot.
    int slot = (kind == MATRIX_VIEW || kind == MATRIX_PROJECTION) ? kind : MATRIX_WORLD;
    Matrix44 next = m;
    // Shifts the projection by half a pixel. Clip space is 2 units across, so with a viewport 640
    // wide a pixel is 2/640 and the shift is 1/640 to the left; vertically it is 1/height upwards.
    // It uses the viewport of the moment, so the viewport has to be set before the projection. The
    // stored matrix, and so what GR_Matrix_Get returns, includes the shift.
    if (slot == MATRIX_PROJECTION && g_Transform.halfTexel) {
        // A viewport size of zero or less is taken as 1 to keep the divisions below defined.
        int vw = g_GR.viewportWidth > 0 ? g_GR.viewportWidth : 1, vh = g_GR.viewportHeight > 0 ? g_GR.viewportHeight : 1;
        next.m[12] = (float)((double)next.m[12] - 1.0 / vw);
        next.m[13] = (float)((double)next.m[13] + 1.0 / vh);
        GR_Draw_ResetPrimitiveOffset();
    }
    Matrix44* M = g_Transform.matrices;
    // A matrix set again to what it holds leaves its products as they are.
    if (!SameMatrix(M[slot], next)) {
        M[slot] = next;
        UpdateProducts(M);
    }
    // Sent even when the matrix is unchanged; only the product work is skipped in that case.
    g_GR.device->SetTransform(slot == MATRIX_VIEW ? rdev::TS_VIEW : slot == MATRIX_PROJECTION ? rdev::TS_PROJECTION : rdev::TS_WORLD,
                              M[slot].m);
    if (slot == MATRIX_PROJECTION) GR_State_UpdateFogRange();
    if (s_shaderUpload) s_shaderUpload(M);
}

// Inverts in place by cofactors: inv holds the transposed cofactors, and dividing them by the
// determinant gives the inverse. A scaling by 2 on three axes has inv[0] = 2 * 2 * 1 = 4 and a
// determinant of 2 * 4 = 8, so element 0 becomes 0.5. Returns false for a singular matrix and
// leaves it untouched.
bool GR_Matrix_Invert(Matrix44* mat) {
    const float* m = mat->m;
    // Worked out in double, and in a separate array because each term still needs the original
    // elements.
    double inv[16];
    inv[0] = (double)m[5] * m[10] * m[15] - (double)m[5] * m[11] * m[14] - (double)m[9] * m[6] * m[15] + (double)m[9] * m[7] * m[14] + (double)m[13] * m[6] * m[11] - (double)m[13] * m[7] * m[10];
    inv[4] = -(double)m[4] * m[10] * m[15] + (double)m[4] * m[11] * m[14] + (double)m[8] * m[6] * m[15] - (double)m[8] * m[7] * m[14] - (double)m[12] * m[6] * m[11] + (double)m[12] * m[7] * m[10];
    inv[8] = (double)m[4] * m[9] * m[15] - (double)m[4] * m[11] * m[13] - (double)m[8] * m[5] * m[15] + (double)m[8] * m[7] * m[13] + (double)m[12] * m[5] * m[11] - (double)m[12] * m[7] * m[9];
    inv[12] = -(double)m[4] * m[9] * m[14] + (double)m[4] * m[10] * m[13] + (double)m[8] * m[5] * m[14] - (double)m[8] * m[6] * m[13] - (double)m[12] * m[5] * m[10] + (double)m[12] * m[6] * m[9];
    inv[1] = -(double)m[1] * m[10] * m[15] + (double)m[1] * m[11] * m[14] + (double)m[9] * m[2] * m[15] - (double)m[9] * m[3] * m[14] - (double)m[13] * m[2] * m[11] + (double)m[13] * m[3] * m[10];
    inv[5] = (double)m[0] * m[10] * m[15] - (double)m[0] * m[11] * m[14] - (double)m[8] * m[2] * m[15] + (double)m[8] * m[3] * m[14] + (double)m[12] * m[2] * m[11] - (double)m[12] * m[3] * m[10];
    inv[9] = -(double)m[0] * m[9] * m[15] + (double)m[0] * m[11] * m[13] + (double)m[8] * m[1] * m[15] - (double)m[8] * m[3] * m[13] - (double)m[12] * m[1] * m[11] + (double)m[12] * m[3] * m[9];
    inv[13] = (double)m[0] * m[9] * m[14] - (double)m[0] * m[10] * m[13] - (double)m[8] * m[1] * m[14] + (double)m[8] * m[2] * m[13] + (double)m[12] * m[1] * m[10] - (double)m[12] * m[2] * m[9];
    inv[2] = (double)m[1] * m[6] * m[15] - (double)m[1] * m[7] * m[14] - (double)m[5] * m[2] * m[15] + (double)m[5] * m[3] * m[14] + (double)m[13] * m[2] * m[7] - (double)m[13] * m[3] * m[6];
    inv[6] = -(double)m[0] * m[6] * m[15] + (double)m[0] * m[7] * m[14] + (double)m[4] * m[2] * m[15] - (double)m[4] * m[3] * m[14] - (double)m[12] * m[2] * m[7] + (double)m[12] * m[3] * m[6];
    inv[10] = (double)m[0] * m[5] * m[15] - (double)m[0] * m[7] * m[13] - (double)m[4] * m[1] * m[15] + (double)m[4] * m[3] * m[13] + (double)m[12] * m[1] * m[7] - (double)m[12] * m[3] * m[5];
    inv[14] = -(double)m[0] * m[5] * m[14] + (double)m[0] * m[6] * m[13] + (double)m[4] * m[1] * m[14] - (double)m[4] * m[2] * m[13] - (double)m[12] * m[1] * m[6] + (double)m[12] * m[2] * m[5];
    inv[3] = -(double)m[1] * m[6] * m[11] + (double)m[1] * m[7] * m[10] + (double)m[5] * m[2] * m[11] - (double)m[5] * m[3] * m[10] - (double)m[9] * m[2] * m[7] + (double)m[9] * m[3] * m[6];
    inv[7] = (double)m[0] * m[6] * m[11] - (double)m[0] * m[7] * m[10] - (double)m[4] * m[2] * m[11] + (double)m[4] * m[3] * m[10] + (double)m[8] * m[2] * m[7] - (double)m[8] * m[3] * m[6];
    inv[11] = -(double)m[0] * m[5] * m[11] + (double)m[0] * m[7] * m[9] + (double)m[4] * m[1] * m[11] - (double)m[4] * m[3] * m[9] - (double)m[8] * m[1] * m[7] + (double)m[8] * m[3] * m[5];
    inv[15] = (double)m[0] * m[5] * m[10] - (double)m[0] * m[6] * m[9] - (double)m[4] * m[1] * m[10] + (double)m[4] * m[2] * m[9] + (double)m[8] * m[1] * m[6] - (double)m[8] * m[2] * m[5];
    // Expands along the first row; inv[0], inv[4], inv[8] and inv[12] are the cofactors of that
    // row.
    double det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    // Only an exact zero is refused, so a nearly singular matrix is still inverted, with very
    // large elements.
    if (det == 0.0) return false;
    for (int i = 0; i < 16; i++) mat->m[i] = (float)(inv[i] / det);
    return true;
}

static void Normalise(float v[3]) {
    float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A zero vector has no direction and is left as it is, which avoids dividing by zero.
    if (l > 0) {
        v[0] /= l;
        v[1] /= l;
        v[2] /= l;
    }
}
// out must not be a or b, because its elements are written before the inputs have all been read.
static void Cross(const float a[3], const float b[3], float out[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}
static float Dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Builds a view matrix whose z axis points from eye to target. With the eye at (320, 240, -16000),
// the target at (320, 240, 0) and up (0, 1, 0), z is (0, 0, 1), x is (1, 0, 0) and y is (0, 1, 0).
// The eye must differ from the target and up must not run along the view direction, or the cross
// products give zero axes.
void GR_Matrix_BuildLookAt(Matrix44* out, const float eye[3], const float target[3], const float upIn[3]) {
    float z[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
    Normalise(z);
    float up[3] = {upIn[0], upIn[1], upIn[2]};
    Normalise(up);
    float x[3], y[3];
    // The order up x z, then z x x, fixes the handedness: x points right when y is up and z goes
    // into the screen.
    Cross(up, z, x);
    Normalise(x);
    // The given up need not be at right angles to z; y is rebuilt from z and x so that the three
    // axes are.
    Cross(z, x, y);
    Normalise(y);
    Matrix44 m{};
    for (int i = 0; i < 3; i++) {
        // The axes go into the columns, so that multiplying a row vector takes its dot product
        // with each axis.
        m.m[i * 4 + 0] = x[i];
        m.m[i * 4 + 1] = y[i];
        m.m[i * 4 + 2] = z[i];
    }
    // Moves the eye to the origin: the eye's own position is subtracted as measured along each new
    // axis.
    m.m[12] = -Dot(x, eye);
    m.m[13] = -Dot(y, eye);
    m.m[14] = -Dot(z, eye);
    m.m[15] = 1;
    *out = m;
}

static constexpr double kPi = 3.14159265358979323846;

// Turns (0, 1, 0) towards negative z: at 90 degrees it becomes (0, 0, -1).
void GR_Matrix_BuildRotationX(Matrix44* out, float degrees) {
    double a = degrees * kPi / 180.0;
    float c = (float)std::cos(a), s = (float)std::sin(a);
    *out = Matrix44::Identity();
    out->at(1, 1) = c;
    out->at(1, 2) = -s;
    out->at(2, 1) = s;
    out->at(2, 2) = c;
}

// At 90 degrees (1, 0, 0) becomes (0, 0, 1).
void GR_Matrix_BuildRotationY(Matrix44* out, float degrees) {
    double a = degrees * kPi / 180.0;
    float c = (float)std::cos(a), s = (float)std::sin(a);
    *out = Matrix44::Identity();
    out->at(0, 0) = c;
    out->at(0, 2) = s;
    out->at(2, 0) = -s;
    out->at(2, 2) = c;
}

// At 90 degrees (1, 0) becomes (0, -1), which is a counter-clockwise turn on screen where y runs
// down.
void GR_Matrix_BuildRotationZ(Matrix44* out, float degrees) {
    double a = degrees * kPi / 180.0;
    float c = (float)std::cos(a), s = (float)std::sin(a);
    *out = Matrix44::Identity();
    out->at(0, 0) = c;
    out->at(0, 1) = -s;
    out->at(1, 0) = s;
    out->at(1, 1) = c;
}

// Turns the opposite way from the three builders above for the same angle: about (0, 0, 1), 90
// degrees takes (1, 0) to (0, 1). The callers in the world-transform section therefore pass the
// angle negated. The axis may have any length but zero.
void GR_Matrix_BuildRotationAxis(Matrix44* out, const float axis[3], float degrees) {
    float v[3] = {axis[0], axis[1], axis[2]};
    Normalise(v);
    double a = degrees * kPi / 180.0;
    float c = (float)std::cos(a), s = (float)std::sin(a), t = 1 - c;
    float x = v[0], y = v[1], z = v[2];
    Matrix44 m{};
    m.at(0, 0) = c + t * x * x;
    m.at(0, 1) = t * x * y + s * z;
    m.at(0, 2) = t * x * z - s * y;
    m.at(1, 0) = t * x * y - s * z;
    m.at(1, 1) = c + t * y * y;
    m.at(1, 2) = t * y * z + s * x;
    m.at(2, 0) = t * x * z + s * y;
    m.at(2, 1) = t * y * z - s * x;
    m.at(2, 2) = c + t * z * z;
    m.at(3, 3) = 1;
    *out = m;
}

// Here fov is the full vertical angle in radians, unlike the rotation builders, which take
// degrees. Depth zn comes out as 0 and zf as 1 after the division by w.
void GR_Matrix_BuildPerspectiveFov(Matrix44* out, float fov, float aspect, float zn, float zf) {
    // These values would divide by zero further down; identity is returned in their place.
    if (fov == 0 || aspect == 0 || zn == zf) {
        *out = Matrix44::Identity();
        return;
    }
    // An angle of 90 degrees gives 1 / tan(45 degrees) = 1: at distance 10 the view reaches 10 up
    // and 10 down.
    float y = 1.0f / std::tan(fov / 2);
    Matrix44 m{};
    m.at(0, 0) = y / aspect;
    m.at(1, 1) = y;
    m.at(2, 2) = zf / (zf - zn);
    // Copies the view depth into w, and the later division by w is what makes distant things
    // smaller.
    m.at(2, 3) = 1;
    m.at(3, 2) = -zn * zf / (zf - zn);
    *out = m;
}

// Takes the width and height of the visible area at the near plane rather than an angle. Depth is
// mapped as in GR_Matrix_BuildPerspectiveFov.
void GR_Matrix_BuildPerspective(Matrix44* out, float w, float h, float zn, float zf) {
    if (w == 0 || h == 0 || zn == zf) {
        *out = Matrix44::Identity();
        return;
    }
    Matrix44 m{};
    m.at(0, 0) = 2 * zn / w;
    m.at(1, 1) = 2 * zn / h;
    m.at(2, 2) = zf / (zf - zn);
    m.at(2, 3) = 1;
    m.at(3, 2) = -zn * zf / (zf - zn);
    *out = m;
}

// Maps a w by h area centred on the view axis to clip space, with depth zn to 0 and zf to 1. A
// negative h turns the picture upside down, which the 2D views use to make y run down.
void GR_Matrix_BuildOrtho(Matrix44* out, float w, float h, float zn, float zf) {
    if (w == 0 || h == 0 || zn == zf) {
        *out = Matrix44::Identity();
        return;
    }
    Matrix44 m{};
    m.at(0, 0) = 2 / w;
    m.at(1, 1) = 2 / h;
    m.at(2, 2) = 1 / (zf - zn);
    // With zn = 1 and zf = 32000, a view depth of 16000 becomes (16000 - 1) / 31999, just under
    // one half.
    m.at(3, 2) = zn / (zn - zf);
    m.at(3, 3) = 1;
    *out = m;
}

// ---- world transform ----

static Matrix44& World() { return g_Transform.matrices[MATRIX_WORLD]; }
// The culling bounds come from the inverse of the world matrix, so each change of it must mark
// them stale.
static void SetWorld(const Matrix44& m) {
    GR_Matrix_Set(MATRIX_WORLD, m);
    GR_Transform_Invalidate();
}
// The new matrix goes on the right and so acts after what is already there: a translation by 10
// followed by an added scaling by 2 takes x = 0 to 10 and then to 20.
static void AddWorld(const Matrix44& m) {
    Matrix44 r;
    GR_Matrix_Multiply(&r, World(), m);
    SetWorld(r);
}
static Matrix44 Translation(float x, float y, float z) {
    Matrix44 m = Matrix44::Identity();
    m.m[12] = x;
    m.m[13] = y;
    m.m[14] = z;
    return m;
}
static Matrix44 Scaling(float x, float y, float z) {
    Matrix44 m = Matrix44::Identity();
    m.m[0] = x;
    m.m[5] = y;
    m.m[10] = z;
    return m;
}

void GR_Transform_SetIdentity() { SetWorld(Matrix44::Identity()); }
void GR_Transform_SetTranslation(float x, float y, float z) { SetWorld(Translation(x, y, z)); }
void GR_Transform_SetScaling(float x, float y, float z) { SetWorld(Scaling(x, y, z)); }
void GR_Transform_SetRotationX(float d) { Matrix44 m; GR_Matrix_BuildRotationX(&m, d); SetWorld(m); }
void GR_Transform_SetRotationY(float d) { Matrix44 m; GR_Matrix_BuildRotationY(&m, d); SetWorld(m); }
void GR_Transform_SetRotationZ(float d) { Matrix44 m; GR_Matrix_BuildRotationZ(&m, d); SetWorld(m); }
void GR_Transform_SetRotationAxis(float x, float y, float z, float d) {
    float a[3] = {x, y, z};
    Matrix44 m;
    // The angle is negated so that a turn about (0, 0, 1) matches GR_Transform_SetRotationZ for
    // the same d.
    GR_Matrix_BuildRotationAxis(&m, a, -d);
    SetWorld(m);
}
void GR_Transform_AddTranslation(float x, float y, float z) { AddWorld(Translation(x, y, z)); }
void GR_Transform_AddScaling(float x, float y, float z) { AddWorld(Scaling(x, y, z)); }
void GR_Transform_AddRotationX(float d) { Matrix44 m; GR_Matrix_BuildRotationX(&m, d); AddWorld(m); }
void GR_Transform_AddRotationY(float d) { Matrix44 m; GR_Matrix_BuildRotationY(&m, d); AddWorld(m); }
void GR_Transform_AddRotationZ(float d) { Matrix44 m; GR_Matrix_BuildRotationZ(&m, d); AddWorld(m); }
void GR_Transform_AddRotationAxis(float x, float y, float z, float d) {
    float a[3] = {x, y, z};
    Matrix44 m;
    GR_Matrix_BuildRotationAxis(&m, a, -d);
    AddWorld(m);
}

// Only the index is reset; the world matrix stays as it is, and the old entries are overwritten by
// later pushes.
void GR_Transform_StackClear() { g_Transform.top = -1; }
bool GR_Transform_StackEmpty() { return g_Transform.top < 0; }
// Saves the world matrix without changing it. The last valid index is 50, so the 52nd push in a
// row returns false and saves nothing.
bool GR_Transform_StackPush() {
    if (g_Transform.top >= 50) return false;
    g_Transform.top++;
    g_Transform.stack[g_Transform.top] = World();
    return true;
}
// Restores the saved matrix through SetWorld, so the device, the products and the culling bounds
// follow it. Returns false and changes nothing when the stack is empty.
bool GR_Transform_StackPop() {
    if (g_Transform.top < 0) return false;
    SetWorld(g_Transform.stack[g_Transform.top]);
    g_Transform.top--;
    return true;
}
// Restores the saved matrix but keeps it on the stack, so it can be restored again.
bool GR_Transform_StackTop() {
    if (g_Transform.top < 0) return false;
    SetWorld(g_Transform.stack[g_Transform.top]);
    return true;
}
// Drops the newest entry and leaves the current world matrix alone.
bool GR_Transform_StackDiscard() {
    if (g_Transform.top < 0) return false;
    g_Transform.top--;
    return true;
}

// Applies the world matrix to a point in place. There is no division by w, so the world matrix is
// taken to have 0, 0, 0, 1 as its last column.
void GR_Transform_Vertex(float* x, float* y, float* z) {
    const Matrix44& w = World();
    // Copies are needed because *x is overwritten before *y and *z are worked out from it.
    float px = *x, py = *y, pz = *z;
    *x = px * w.m[0] + py * w.m[4] + pz * w.m[8] + w.m[12];
    *y = px * w.m[1] + py * w.m[5] + pz * w.m[9] + w.m[13];
    *z = px * w.m[2] + py * w.m[6] + pz * w.m[10] + w.m[14];
}

// ---- projections and views ----

static void SetViewMatrix(const Matrix44& m) {
    GR_Matrix_Set(MATRIX_VIEW, m);
}
static void SetProjectionMatrix(const Matrix44& m) {
    GR_Matrix_Set(MATRIX_PROJECTION, m);
}

// Sets only the view, from the eye, target and up vectors; the projection stays as it was.
void GR_3D_SetProjection(float fx, float fy, float fz, float tx, float ty, float tz, float ux, float uy, float uz) {
    float e[3] = {fx, fy, fz}, t[3] = {tx, ty, tz}, u[3] = {ux, uy, uz};
    Matrix44 v;
    GR_Matrix_BuildLookAt(&v, e, t, u);
    SetViewMatrix(v);
    GR_Transform_Invalidate();
}

void GR_3D_SetProjectionExt(float fx, float fy, float fz, float tx, float ty, float tz, float ux, float uy, float uz,
                            float angle, float aspect, float zn, float zf) {
    GR_3D_SetProjection(fx, fy, fz, tx, ty, tz, ux, uy, uz);
    // The depth range and the ortho flag are stored before the projection is set, so they hold the
    // new values when GR_Matrix_Set calls GR_State_UpdateFogRange.
    g_Transform.depthNear = zn;
    g_Transform.depthFar = zf;
    g_Transform.ortho = false;
    Matrix44 p;
    // The angle arrives in degrees and the builder wants radians.
    GR_Matrix_BuildPerspectiveFov(&p, (float)(angle * kPi / 180.0), aspect, zn, zf);
    SetProjectionMatrix(p);
    GR_Transform_Invalidate();
    g_Transform.spriteOrtho = false;
}

// Builds a view that looks straight along z at the centre of a region, turned by angle degrees.
// Since the target lies at z = 0, eyeZ must not be 0; the callers put the eye on the negative
// side, looking towards positive z.
static void RegionView(float x, float y, float w, float h, float angle, float eyeZ, Matrix44* view) {
    double a = -angle * kPi / 180.0;
    float cx = x + w * 0.5f, cy = y + h * 0.5f;
    // The turn is made by tilting the up vector: an angle of 90 gives up (-1, 0, 0), so the room's
    // y axis then runs along the screen's x axis.
    float e[3] = {cx, cy, eyeZ}, t[3] = {cx, cy, 0}, u[3] = {(float)std::sin(a), (float)std::cos(a), 0};
    GR_Matrix_BuildLookAt(view, e, t, u);
}

void GR_3D_SetProjectionOrtho(float x, float y, float w, float h, float angle) {
    Matrix44 v, p;
    // From z = -16000 with a depth range of 1 to 32000, the view covers z from -15999 to 16000.
    RegionView(x, y, w, h, angle, -16000.0f, &v);
    SetViewMatrix(v);
    GR_Transform_Invalidate();
    g_Transform.depthNear = 1;
    g_Transform.depthFar = 32000;
    g_Transform.ortho = true;
    // The negated height makes y grow down the screen.
    GR_Matrix_BuildOrtho(&p, w, -h, 1, 32000);
    SetProjectionMatrix(p);
    GR_Transform_Invalidate();
    g_Transform.spriteOrtho = true;
}

void GR_3D_SetProjectionPerspective(float x, float y, float w, float h, float angle) {
    Matrix44 v, p;
    // The eye stands w units away from the plane z = 0. With a near width of 1 at distance 1, a
    // point w / 2 from the centre lands at 2 * (w / 2) / w = 1, the edge of clip space, so the
    // region exactly fills the viewport at z = 0.
    RegionView(x, y, w, h, angle, -w, &v);
    SetViewMatrix(v);
    GR_Transform_Invalidate();
    g_Transform.depthNear = 1;
    g_Transform.depthFar = 32000;
    g_Transform.ortho = false;
    // The height keeps its sign here, so y grows up the screen, unlike in the orthographic form.
    GR_Matrix_BuildPerspective(&p, 1, h / w, 1, 32000);
    SetProjectionMatrix(p);
    GR_Transform_Invalidate();
    g_Transform.spriteOrtho = false;
}

void GR_D3D_SetViewport(int x, int y, int w, int h) {
    if (!g_GR.device) return;
    // Batched vertices were meant for the old viewport, so they are drawn before it changes.
    GraphicsFlush();
    g_GR.viewportX = x;
    g_GR.viewportY = y;
    g_GR.viewportWidth = w;
    g_GR.viewportHeight = h;
    GR_D3D_ApplyViewport(x, y, w, h);
}

// Only passes the viewport on: it neither flushes the batch nor records the values in g_GR, so
// GR_D3D_SetViewport does both beforehand.
void GR_D3D_ApplyViewport(int x, int y, int w, int h) {
    if (!g_GR.device) return;
    rdev::Viewport vp{x, y, w, h, 0.0f, 1.0f};
    g_GR.device->SetViewport(vp);
}

namespace {
// The view and projection of the last few 2D views set, by what they were built from: a frame sets the same few
// again and again (the room's, a surface's, the interface's), and each is a look-at with its roots and turns.
struct View2D {
    float area[5]; // x, y, width, height, angle
    // Part of the key because they decide which projection is built and whether its height is
    // negated.
    bool mode3D, perspective;
    Matrix44 view, projection;
    bool valid = false;
};
View2D s_views2D[4];
int s_nextView2D = 0;

// Returns a reference into s_views2D, which stays good until later misses come round to that
// entry. The area is compared bit for bit, so a view that moves by any amount is built anew.
const View2D& BuildView2D(float x, float y, float w, float h, float angle, bool mode3D, bool perspective) {
    const float area[5] = {x, y, w, h, angle};
    for (const View2D& v : s_views2D)
        if (v.valid && std::memcmp(v.area, area, sizeof area) == 0 && v.mode3D == mode3D && v.perspective == perspective) return v;
    View2D& v = s_views2D[s_nextView2D];
    s_nextView2D = (s_nextView2D + 1) % 4;
    std::memcpy(v.area, area, sizeof area);
    v.mode3D = mode3D, v.perspective = perspective;
    if (perspective) {
        RegionView(x, y, w, h, angle, -w, &v.view);
        GR_Matrix_BuildPerspective(&v.projection, 1, h / w, 1, 32000);
    } else {
        RegionView(x, y, w, h, angle, -16000.0f, &v.view);
        // Outside 3D mode the height is negated so that y grows down the screen; in 3D mode it
        // grows up.
        GR_Matrix_BuildOrtho(&v.projection, w, mode3D ? h : -h, 1, 32000);
    }
    v.valid = true;
    return v;
}
} // namespace

// Records the view as given, renews the culling rectangle, then sets both matrices from the
// remembered or newly built pair. The rectangle is renewed even without a device, while the
// matrices then stay as they were.
void GR_Transform_SetView2D(float x, float y, float w, float h, float angle) {
    g_Transform.viewX = x;
    g_Transform.viewY = y;
    g_Transform.viewW = w;
    g_Transform.viewH = h;
    g_Transform.viewAngle = angle;
    GR_Transform_SetViewRect(x, y, w, h, angle);
    // Perspective is used only in 3D mode; with the mode off, g_Legacy.perspective has no effect
    // here.
    bool mode3D = GR_3D_GetMode(), perspective = mode3D && g_Legacy.perspective;
    g_Transform.depthNear = 1;
    g_Transform.depthFar = 32000;
    g_Transform.ortho = !perspective;
    const View2D& v = BuildView2D(x, y, w, h, angle, mode3D, perspective);
    SetViewMatrix(v.view);
    SetProjectionMatrix(v.projection);
}

// A script may place a view anywhere: the rectangle is held to the integer range.
void GR_Transform_SetViewRect(float x, float y, float w, float h, float angle) {
    if (std::fabs(angle) < 0.001f) {
        // The margin of 0.999 keeps a partly covered unit at the edge inside the whole-number
        // rectangle. The sum is done in double because a float near 20000000 has steps of 2 and
        // would lose the margin.
        g_Transform.rectLeft = Int32Saturated((double)x - 0.999);
        g_Transform.rectTop = Int32Saturated((double)y - 0.999);
        g_Transform.rectRight = Int32Saturated((double)x + w + 0.999);
        g_Transform.rectBottom = Int32Saturated((double)y + h + 0.999);
    } else {
        double a = angle * kPi / 180.0;
        float s = (float)std::fabs(std::sin(a)), c = (float)std::fabs(std::cos(a));
        // Size of the upright box around the turned view, which keeps the same centre. A 640 by
        // 480 view at 0, 0 turned by 90 degrees gives a box 480 wide and 640 high, so left is 80,
        // right 560, top -80 and bottom 560.
        float bw = c * w + s * h, bh = s * w + c * h;
        g_Transform.rectLeft = Int32Saturated(x + (w - bw) / 2);
        g_Transform.rectTop = Int32Saturated(y + (h - bh) / 2);
        g_Transform.rectRight = Int32Saturated(x + (w + bw) / 2);
        g_Transform.rectBottom = Int32Saturated(y + (h + bh) / 2);
    }
    GR_Transform_Invalidate();
}

// Cheap enough to call on every change; the matrix inversion waits until the bounds are asked for.
void GR_Transform_Invalidate() { g_Transform.boundsStale = true; }

// Carries the view rectangle back through the inverse world matrix, so that sprites can be tested
// by their coordinates before the world transform. With a world scaling of 2, a rectangle from 0
// to 640 gives bounds from 0 to 320. Does nothing while the bounds are current.
void GR_Transform_UpdateViewBounds() {
    if (!g_Transform.boundsStale) return;
    Matrix44 inv = World();
    GR_Matrix_Invert(&inv);
    // The corners in order round the rectangle. All four are needed, because under a rotation any
    // of them may hold an extreme.
    int xs[4] = {g_Transform.rectLeft, g_Transform.rectRight, g_Transform.rectRight, g_Transform.rectLeft};
    int ys[4] = {g_Transform.rectTop, g_Transform.rectTop, g_Transform.rectBottom, g_Transform.rectBottom};
    int minX = 0, minY = 0, maxX = 0, maxY = 0;
    for (int i = 0; i < 4; i++) {
        int px = Int32Saturated(xs[i] * inv.m[0] + ys[i] * inv.m[4] + inv.m[12]);
        int py = Int32Saturated(xs[i] * inv.m[1] + ys[i] * inv.m[5] + inv.m[13]);
        // The first corner seeds the four extremes, so the zeros they start from never widen the
        // bounds.
        if (i == 0 || px < minX) minX = px;
        if (i == 0 || px > maxX) maxX = px;
        if (i == 0 || py < minY) minY = py;
        if (i == 0 || py > maxY) maxY = py;
    }
    g_Transform.boundsLeft = minX;
    g_Transform.boundsTop = minY;
    g_Transform.boundsRight = maxX;
    g_Transform.boundsBottom = maxY;
    g_Transform.boundsStale = false;
}
