// Matrices, transforms, the viewport and the 2D view.
#pragma once
#include "Graphics_API/Graphics_Types.h"

// Declares the shared transform state and the functions that change it. The matrix kinds are
// indices into the matrices array: the first three are inputs to GR_Matrix_Set, and the last two
// are products it works out. Code that writes the array directly leaves the products, the device
// and the shader with the old values. The bounds fields are current only after a call to
// GR_Transform_UpdateViewBounds.
enum { MATRIX_VIEW = 0, MATRIX_PROJECTION = 1, MATRIX_WORLD = 2, MATRIX_WORLD_VIEW = 3, MATRIX_WORLD_VIEW_PROJECTION = 4 };
struct GR_TransformState {
    Matrix44 matrices[5];
    // When set, GR_Matrix_Set shifts each projection by half a pixel as it stores it.
    bool halfTexel = true;
    Matrix44 stack[51];
    // Index of the newest saved world matrix; -1 means the stack is empty and 50 that it is full.
    int top = -1;
    // The 2D view exactly as given to GR_Transform_SetView2D, with the angle in degrees.
    float viewX = 0, viewY = 0, viewW = 0, viewH = 0, viewAngle = 0;
    // Upright whole-number box around the view, before the world matrix is taken into account.
    int rectLeft = 0, rectTop = 0, rectRight = 0, rectBottom = 0;
    // The same box carried back through the inverse world matrix; out of date while boundsStale is
    // true.
    int boundsLeft = 0, boundsTop = 0, boundsRight = 0, boundsBottom = 0;
    bool boundsStale = true;
    // Stored by the projection setters before they set the matrix, so the fog update runs with the
    // new range in place.
    float depthNear = 1.0f, depthFar = 32000.0f;
    bool ortho = true;
    bool spriteOrtho = true;
};
extern GR_TransformState g_Transform;
// Uploads the five matrices to the current shader (installed by the shader module); null: no shader.
typedef void (*GR_ShaderMatrixFn)(const Matrix44* five);
void GR_SetShaderMatrixUpload(GR_ShaderMatrixFn fn);

void GR_Matrix_Get(int kind, Matrix44* out);
void GR_Matrix_Set(int kind, const Matrix44& m);
void GR_Matrix_Multiply(Matrix44* out, const Matrix44& a, const Matrix44& b);
bool GR_Matrix_Invert(Matrix44* m);
void GR_Matrix_BuildLookAt(Matrix44* out, const float eye[3], const float target[3], const float up[3]);
void GR_Matrix_BuildRotationX(Matrix44* out, float degrees);
void GR_Matrix_BuildRotationY(Matrix44* out, float degrees);
void GR_Matrix_BuildRotationZ(Matrix44* out, float degrees);
void GR_Matrix_BuildRotationAxis(Matrix44* out, const float axis[3], float degrees);
void GR_Matrix_BuildPerspectiveFov(Matrix44* out, float fov, float aspect, float zn, float zf);
void GR_Matrix_BuildPerspective(Matrix44* out, float width, float height, float zn, float zf);
void GR_Matrix_BuildOrtho(Matrix44* out, float width, float height, float zn, float zf);
void GR_Transform_SetIdentity();
void GR_Transform_SetTranslation(float x, float y, float z);
void GR_Transform_SetScaling(float x, float y, float z);
void GR_Transform_SetRotationX(float degrees);
void GR_Transform_SetRotationY(float degrees);
void GR_Transform_SetRotationZ(float degrees);
void GR_Transform_SetRotationAxis(float x, float y, float z, float degrees);
void GR_Transform_AddTranslation(float x, float y, float z);
void GR_Transform_AddScaling(float x, float y, float z);
void GR_Transform_AddRotationX(float degrees);
void GR_Transform_AddRotationY(float degrees);
void GR_Transform_AddRotationZ(float degrees);
void GR_Transform_AddRotationAxis(float x, float y, float z, float degrees);
void GR_Transform_StackClear();
bool GR_Transform_StackEmpty();
bool GR_Transform_StackPush();
bool GR_Transform_StackPop();
bool GR_Transform_StackTop();
bool GR_Transform_StackDiscard();
void GR_Transform_Vertex(float* x, float* y, float* z);
void GR_3D_SetProjection(float fx, float fy, float fz, float tx, float ty, float tz, float ux, float uy, float uz);
void GR_3D_SetProjectionExt(float fx, float fy, float fz, float tx, float ty, float tz, float ux, float uy, float uz,
                            float angle, float aspect, float zn, float zf);
void GR_3D_SetProjectionOrtho(float x, float y, float w, float h, float angle);
void GR_3D_SetProjectionPerspective(float x, float y, float w, float h, float angle);
void GR_D3D_SetViewport(int x, int y, int w, int h);
void GR_D3D_ApplyViewport(int x, int y, int w, int h);
void GR_Transform_SetView2D(float x, float y, float w, float h, float angle);
void GR_Transform_SetViewRect(float x, float y, float w, float h, float angle);
void GR_Transform_Invalidate();
void GR_Transform_UpdateViewBounds();
