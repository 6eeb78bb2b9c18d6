// Matrices, the world-transform stack, the 2D view, 3D mode and the primitive builder.
#include "Graphics_Fixture.h"
#include "Graphics_API/Graphics_Types.h"
#include "Graphics_API/Graphics_Batch.h"
#include "Graphics_API/Graphics_RenderState.h"
#include "Graphics_API/Graphics_Transform.h"
#include "Graphics_API/Graphics_3D.h"
#include "Graphics_API/Graphics_Draw.h"
#include <cmath>
#include <cstring>

namespace {
// Multiplies the row vector (x, y, z, 1) by m, so the translation is read from m[12] to m[14].
// out[3] receives w, and callers divide by it to reach normalised device coordinates.
void Apply(const Matrix44& m, float x, float y, float z, float out[4]) {
    for (int c = 0; c < 4; c++) out[c] = x * m.m[c] + y * m.m[4 + c] + z * m.m[8 + c] + m.m[12 + c];
}
// One primitive as handed to the recorder. The vertices themselves are not kept, so nothing here
// depends on how long the builder's buffer lives.
struct Recorded {
    int kind, count;
};
// Where Record puts its entries. It points at a vector local to a test, so it must be set before
// Record is installed and cleared before that vector goes out of scope.
std::vector<Recorded>* g_rec = nullptr;
bool Record(int kind, int, const VertexPosNormalColourTex*, int count) {
    g_rec->push_back({kind, count});
    return true;
}
} // namespace

TEST_F(GraphicsTest, WorldStackHoldsFiftyOneMatrices) {
    GR_Transform_StackClear();
    GR_Transform_SetTranslation(1, 2, 3);
    Matrix44 before;
    GR_Matrix_Get(MATRIX_WORLD, &before);
    // On an empty stack both calls must report failure and leave the world matrix alone, which the
    // byte comparison below confirms.
    EXPECT_FALSE(GR_Transform_StackTop());
    EXPECT_FALSE(GR_Transform_StackPop());
    Matrix44 after;
    GR_Matrix_Get(MATRIX_WORLD, &after);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    // The 51st push is the last one accepted; one more is refused without disturbing what is
    // stored.
    for (int i = 0; i < 51; i++) EXPECT_TRUE(GR_Transform_StackPush()) << i;
    EXPECT_FALSE(GR_Transform_StackPush());
    // Overwrites the world matrix so that the pop has something to restore: m[13] must return to
    // 2, the y of the translation that was pushed.
    GR_Transform_SetIdentity();
    EXPECT_TRUE(GR_Transform_StackPop());
    GR_Matrix_Get(MATRIX_WORLD, &after);
    EXPECT_EQ(after.m[13], 2.0f);
    GR_Transform_StackClear();
    EXPECT_TRUE(GR_Transform_StackEmpty());
    GR_Transform_SetIdentity();
}

TEST_F(GraphicsTest, TransformsComposeInApplicationOrder) {
    // Order matters here: scaling first gives 1 * 2 + 10 = 12, whereas translating first would
    // give (1 + 10) * 2 = 22.
    GR_Transform_SetScaling(2, 2, 1);
    GR_Transform_AddTranslation(10, 0, 0);
    float x = 1, y = 0, z = 0;
    GR_Transform_Vertex(&x, &y, &z);
    EXPECT_FLOAT_EQ(x, 12);
    EXPECT_FLOAT_EQ(y, 0);
    // The axis rotation (with its negated angle) agrees with the rotation about Z.
    Matrix44 a, b;
    GR_Matrix_BuildRotationZ(&a, 30);
    float axis[3] = {0, 0, 1};
    GR_Matrix_BuildRotationAxis(&b, axis, -30);
    for (int i = 0; i < 16; i++) EXPECT_NEAR(a.m[i], b.m[i], 1e-6) << i;
    GR_Transform_SetIdentity();
}

// The world-view and world-view-projection products always match the three matrices they are made of, however
// the matrices are set: each one alone, back to an earlier value, or to a value met only with other partners.
TEST_F(GraphicsTest, ProductsFollowEverySettingOfTheirMatrices) {
    Matrix44 worlds[2], views[2], projections[2];
    GR_Matrix_BuildRotationZ(&worlds[0], 30);
    // A plain translation beside the rotation, so that a product left over from the other world
    // matrix cannot match by chance.
    worlds[1] = Matrix44::Identity();
    worlds[1].m[12] = 5, worlds[1].m[13] = -7;
    float e0[3] = {0, 0, -10}, t0[3] = {0, 0, 0}, u0[3] = {0, 1, 0};
    float e1[3] = {3, 4, -20}, t1[3] = {3, 4, 0}, u1[3] = {1, 0, 0};
    GR_Matrix_BuildLookAt(&views[0], e0, t0, u0);
    GR_Matrix_BuildLookAt(&views[1], e1, t1, u1);
    GR_Matrix_BuildOrtho(&projections[0], 640, -480, 1, 32000);
    GR_Matrix_BuildPerspective(&projections[1], 1, 0.75f, 1, 32000);
    // Indexed directly by the matrix slot in step[0], so the order of this array must follow the
    // values of MATRIX_VIEW, MATRIX_PROJECTION and MATRIX_WORLD.
    const Matrix44* choices[3] = {views, projections, worlds};
    // (slot, which of its two matrices): every triple of choices comes back after others were set in between.
    const int steps[][2] = {{MATRIX_VIEW, 0}, {MATRIX_PROJECTION, 0}, {MATRIX_WORLD, 0}, {MATRIX_WORLD, 1},
                            {MATRIX_WORLD, 0}, {MATRIX_VIEW, 1},       {MATRIX_WORLD, 1}, {MATRIX_PROJECTION, 1},
                            {MATRIX_VIEW, 0},  {MATRIX_WORLD, 0},      {MATRIX_PROJECTION, 0}, {MATRIX_VIEW, 1},
                            {MATRIX_WORLD, 1}, {MATRIX_PROJECTION, 1}, {MATRIX_VIEW, 0}, {MATRIX_WORLD, 0},
                            {MATRIX_WORLD, 0}, {MATRIX_PROJECTION, 0}, {MATRIX_VIEW, 1}, {MATRIX_WORLD, 1}};
    int n = 0;
    for (const auto& step : steps) {
        GR_Matrix_Set(step[0], choices[step[0]][step[1]]);
        Matrix44 world, view, projection, wv, wvp;
        // Reads the matrices back instead of taking them from choices, because during the first
        // steps some slots still hold what was there before the test.
        GR_Matrix_Get(MATRIX_WORLD, &world);
        GR_Matrix_Get(MATRIX_VIEW, &view);
        GR_Matrix_Get(MATRIX_PROJECTION, &projection);
        // World times view first, then projection. The comparison is byte for byte, and grouping
        // the factors differently could round the last bits differently.
        GR_Matrix_Multiply(&wv, world, view);
        GR_Matrix_Multiply(&wvp, wv, projection);
        EXPECT_EQ(std::memcmp(&g_Transform.matrices[MATRIX_WORLD_VIEW], &wv, sizeof wv), 0) << "step " << n;
        EXPECT_EQ(std::memcmp(&g_Transform.matrices[MATRIX_WORLD_VIEW_PROJECTION], &wvp, sizeof wvp), 0) << "step " << n;
        ++n;
    }
    // The transforms are global state, so the world matrix and the view over the whole target are
    // put back.
    GR_Transform_SetIdentity();
    GR_Transform_SetView2D(0, 0, W, H, 0);
}

TEST_F(GraphicsTest, MatrixBuildersAndInverse) {
    Matrix44 m;
    // A width of zero has no usable projection; the builder falls back to the identity.
    GR_Matrix_BuildOrtho(&m, 0, 10, 1, 100);
    Matrix44 id = Matrix44::Identity();
    EXPECT_EQ(std::memcmp(&m, &id, sizeof m), 0);
    GR_Matrix_BuildPerspective(&m, 10, 10, 5, 5);
    EXPECT_EQ(m.m[0], 1.0f);
    // Maps x to 2x + 5, so the inverse has to be x / 2 - 2.5.
    Matrix44 t = Matrix44::Identity();
    t.m[0] = 2;
    t.m[12] = 5;
    Matrix44 inv = t, prod;
    ASSERT_TRUE(GR_Matrix_Invert(&inv));
    GR_Matrix_Multiply(&prod, t, inv);
    // Indices 0, 5, 10 and 15 are the diagonal, which is why i % 5 picks out the ones.
    for (int i = 0; i < 16; i++) EXPECT_NEAR(prod.m[i], i % 5 == 0 ? 1.0f : 0.0f, 1e-6);
    // With a single non-zero element the determinant is zero. Inversion works in place, so on
    // failure the caller's matrix must survive unchanged.
    Matrix44 singular{};
    singular.m[0] = 1;
    Matrix44 keep = singular;
    EXPECT_FALSE(GR_Matrix_Invert(&singular));
    EXPECT_EQ(std::memcmp(&singular, &keep, sizeof keep), 0);
}

TEST_F(GraphicsTest, ViewRectangleAndTwoDimensionalView) {
    GR_Transform_SetViewRect(0, 0, 100, 50, 0);
    EXPECT_EQ(g_Transform.rectLeft, 0);
    EXPECT_EQ(g_Transform.rectTop, 0);
    EXPECT_EQ(g_Transform.rectRight, 100);
    EXPECT_EQ(g_Transform.rectBottom, 50);
    // A quarter turn about the centre (50, 25) swaps the extents: x runs over 50 ± 25 and y over
    // 25 ± 50, giving 25..75 and -25..75.
    GR_Transform_SetViewRect(0, 0, 100, 50, 90);
    EXPECT_EQ(g_Transform.rectLeft, 25);
    EXPECT_EQ(g_Transform.rectTop, -25);
    EXPECT_EQ(g_Transform.rectRight, 75);
    EXPECT_EQ(g_Transform.rectBottom, 75);

    // Switched off only while the view is built, so that the corners of the area can be expected
    // exactly at -1 and 1.
    g_Transform.halfTexel = false;
    GR_Transform_SetView2D(0, 0, 640, 480, 0);
    g_Transform.halfTexel = true;
    Matrix44 vp = g_Transform.matrices[MATRIX_WORLD_VIEW_PROJECTION];
    float p[4];
    // Room y grows downwards and clip y upwards, so the top left corner lands at (-1, 1) and the
    // bottom right one at (1, -1).
    Apply(vp, 0, 0, 0, p);
    EXPECT_NEAR(p[0] / p[3], -1, 1e-5);
    EXPECT_NEAR(p[1] / p[3], 1, 1e-5);
    Apply(vp, 640, 480, 0, p);
    EXPECT_NEAR(p[0] / p[3], 1, 1e-5);
    EXPECT_NEAR(p[1] / p[3], -1, 1e-5);
    GR_Transform_SetView2D(0, 0, W, H, 0);

    // The view bounds follow the inverse world transform.
    GR_Transform_SetViewRect(0, 0, 100, 50, 0);
    // The inverse of this translation subtracts (10, 20), moving 0..100 to -10..90 and 0..50 to
    // -20..30. The bounds are recomputed by the explicit call that follows.
    GR_Transform_SetTranslation(10, 20, 0);
    GR_Transform_UpdateViewBounds();
    EXPECT_EQ(g_Transform.boundsLeft, -10);
    EXPECT_EQ(g_Transform.boundsTop, -20);
    EXPECT_EQ(g_Transform.boundsRight, 90);
    EXPECT_EQ(g_Transform.boundsBottom, 30);
    GR_Transform_SetIdentity();
}

// A 2D view looks from the middle of its area along z, turned by its angle, through an orthographic projection
// (upside down in 3D mode) or, in 3D mode with perspective on, a perspective one. Views set again and again, each
// differing from others in one thing only, keep their own matrices.
TEST_F(GraphicsTest, EveryTwoDimensionalViewGetsItsOwnMatrices) {
    struct View {
        float x, y, w, h, angle;
        bool mode3D, perspective;
    };
    // Views 1 to 6 each depart from view 0 in one member; view 7 departs from view 6 in
    // perspective alone.
    const View views[] = {{0, 0, 640, 480, 0, false, false},  {10, 0, 640, 480, 0, false, false},
                          {0, 20, 640, 480, 0, false, false}, {0, 0, 320, 480, 0, false, false},
                          {0, 0, 640, 240, 0, false, false},  {0, 0, 640, 480, 30, false, false},
                          {0, 0, 640, 480, 0, true, false},   {0, 0, 640, 480, 0, true, true}};
    // Indices into views. Returning to view 0 between the others, and setting it twice at the end,
    // would expose matrices kept from a view that merely looks similar.
    const int order[] = {0, 1, 0, 2, 0, 3, 4, 0, 5, 0, 6, 7, 6, 0, 7, 5, 4, 3, 2, 1, 0, 0};
    g_Transform.halfTexel = false;
    int n = 0;
    for (int i : order) {
        const View& v = views[i];
        GR_3D_SetMode(v.mode3D);
        GR_3D_SetPerspective(v.perspective);
        GR_Transform_SetView2D(v.x, v.y, v.w, v.h, v.angle);
        // The angle is negated: a view at 30 degrees gets the up vector (-0.5, 0.866, 0).
        double a = -v.angle * 3.14159265358979323846 / 180.0;
        float cx = v.x + v.w * 0.5f, cy = v.y + v.h * 0.5f;
        // In perspective the eye stands one view width away. As the projection is 1 wide at
        // distance 1, the plane z = 0 then fills the view exactly: at distance 640 it shows 640 by
        // 480. The orthographic eye at -16000 puts that plane about midway between the clip
        // distances 1 and 32000.
        float eye[3] = {cx, cy, v.perspective ? -v.w : -16000.0f}, at[3] = {cx, cy, 0}, up[3] = {(float)std::sin(a), (float)std::cos(a), 0};
        Matrix44 view, projection;
        GR_Matrix_BuildLookAt(&view, eye, at, up);
        if (v.perspective) GR_Matrix_BuildPerspective(&projection, 1, v.h / v.w, 1, 32000);
        else GR_Matrix_BuildOrtho(&projection, v.w, v.mode3D ? v.h : -v.h, 1, 32000);
        EXPECT_EQ(std::memcmp(&g_Transform.matrices[MATRIX_VIEW], &view, sizeof view), 0) << "step " << n << ", view " << i;
        EXPECT_EQ(std::memcmp(&g_Transform.matrices[MATRIX_PROJECTION], &projection, sizeof projection), 0) << "step " << n << ", view " << i;
        EXPECT_EQ(g_Transform.ortho, !v.perspective) << "step " << n;
        ++n;
    }
    // Modes are restored before the last SetView2D, so that the view left behind is built under
    // them.
    GR_3D_SetMode(false);
    GR_3D_SetPerspective(true);
    g_Transform.halfTexel = true;
    GR_Transform_SetView2D(0, 0, W, H, 0);
}

TEST_F(GraphicsTest, ThreeDimensionalModeDepthAndFog) {
    GR_Draw_SetDepth(20000);
    EXPECT_EQ(GR_Draw_GetDepth(), 0.0f); // not in 3D mode, legacy data
    GR_3D_SetMode(true);
    GR_Draw_SetDepth(20000);
    // Depth is clamped to 16000 either side of zero, so 20000 and -20000 end at the limits.
    EXPECT_EQ(GR_Draw_GetDepth(), 16000.0f);
    GR_Draw_SetDepth(-20000);
    EXPECT_EQ(GR_Draw_GetDepth(), -16000.0f);
    EXPECT_EQ(g_States.GetRenderState(1), 1u); // hidden-surface removal turns the depth test on
    GR_3D_SetMode(false);
    EXPECT_EQ(g_States.GetRenderState(1), 0u);

    // Switching to the mode already in force does not close the batch.
    GraphicsFlush();
    int64_t before = DebugOverlay_DrawCallCount;
    GR_Draw_Rectangle(0, 0, 1, 1, false);
    GR_3D_SetMode(false);
    GR_Draw_Rectangle(3, 0, 4, 1, false);
    GraphicsFlush();
    EXPECT_EQ(DebugOverlay_DrawCallCount - before, 1);

    GR_3D_SetFog(true, 0x0000FF, 70000, 100);
    // 70000 - 65536 = 4464.
    EXPECT_EQ(g_Legacy.fogStart, 4464.0f); // the low 16 bits, signed
    EXPECT_EQ(g_States.GetRenderState(13), 1u);
    // The colour goes in with red in its low byte and is stored with red above green and blue,
    // with full alpha.
    EXPECT_EQ(g_States.GetRenderState(15), 0xFFFF0000u);
    GR_3D_SetFog(false, 0, 0, 0);
    EXPECT_EQ(g_States.GetRenderState(13), 0u);
}

TEST_F(GraphicsTest, PrimitiveBuilderSplitsLongPrimitives) {
    std::vector<Recorded> rec;
    g_rec = &rec;
    GR_3D_SetModelRecorder(Record);
    // Expected piece sizes with at most 1000 vertices each. Kinds 5 and 6 repeat two vertices in
    // the next piece, so 1500 become 1000 and 500 + 2; kind 3 repeats one, so 1001 become 1000 and
    // 1 + 1. Kinds 4 and 2 repeat none, and kind 4 stops at 999, the largest multiple of three
    // that fits.
    struct Case {
        int kind, vertices;
        std::vector<int> counts;
    } cases[] = {{5, 1500, {1000, 502}}, {5, 1001, {1000, 3}}, {4, 1000, {999, 1}}, {6, 1001, {1000, 3}}, {3, 1001, {1000, 2}}, {2, 2002, {1000, 1000, 2}}};
    for (const Case& c : cases) {
        rec.clear();
        GR_3D_PrimitiveBegin(c.kind, -1);
        for (int i = 0; i < c.vertices; i++) GR_3D_AddVertex((float)i, 0, 0);
        GR_3D_PrimitiveEnd();
        std::vector<int> counts;
        for (auto& r : rec) counts.push_back(r.count);
        EXPECT_EQ(counts, c.counts) << "kind " << c.kind << " vertices " << c.vertices;
    }
    // Step counts of the curved shapes are clamped to 3..128.
    rec.clear();
    GR_3D_DrawCylinder(0, 0, 0, 10, 10, 10, -1, 1, 1, false, 200);
    ASSERT_EQ(rec.size(), 1u);
    // 200 steps are cut to 128, and the side takes two vertices at each of 128 + 1 positions, the
    // last closing the ring.
    EXPECT_EQ(rec[0].count, 2 * 129);
    rec.clear();
    GR_3D_DrawCylinder(0, 0, 0, 10, 10, 10, -1, 1, 1, true, 1);
    // The flag now set to true adds a primitive before and after the side, which is therefore
    // rec[1]. One step is raised to 3, giving 2 * (3 + 1) vertices.
    ASSERT_EQ(rec.size(), 3u);
    EXPECT_EQ(rec[1].count, 2 * 4);
    rec.clear();
    GR_3D_DrawWall(1, 1, 0, 1, 1, 5, -1, 1, 1); // zero length
    EXPECT_TRUE(rec.empty());
    GR_3D_DrawBlock(0, 0, 0, 1, 1, 1, -1, 1, 1);
    ASSERT_EQ(rec.size(), 1u);
    // Six faces of two triangles, three vertices each, in a single primitive.
    EXPECT_EQ(rec[0].count, 36);
    // Uninstalled before rec is destroyed; otherwise a later 3D shape would be recorded through a
    // dangling pointer.
    GR_3D_SetModelRecorder(nullptr);
    g_rec = nullptr;
}

TEST_F(GraphicsTest, ThreeDimensionalBlockIsDepthTested) {
    GR_3D_SetMode(true);
    GR_Draw_Clear(0xFF000000);
    // Maps the view one to one onto the target, so block coordinates can be read as pixel
    // positions. Smaller z is nearer.
    GR_3D_SetProjectionOrtho(0, 0, W, H, 0);
    GR_Draw_SetColour(0x0000FF); // red
    GR_3D_DrawBlock(10, 10, 100, 20, 20, 110, -1, 1, 1); // far
    GR_Draw_SetColour(0x00FF00); // green
    GR_3D_DrawBlock(15, 15, 50, 25, 25, 60, -1, 1, 1); // near, drawn later
    GR_Draw_SetColour(0xFF0000); // blue (3D vertices carry the colour with bit 0 clear)
    GR_3D_DrawBlock(12, 12, 200, 30, 30, 210, -1, 1, 1); // farthest, drawn last: hidden where the others are
    // Batched primitives must reach the target before its pixels are read.
    GraphicsFlush();
    // Covered by the red block alone.
    EXPECT_EQ(Pixel(11, 11) & 0xFFFFFF, 0xFF0000u);
    // All three blocks overlap here, and green at z 50 is the nearest.
    EXPECT_EQ(Pixel(18, 18) & 0xFFFFFF, 0x00FF00u);
    // Red at z 100 must hold against blue at z 200 although blue came later; without the depth
    // test this pixel would be blue.
    EXPECT_EQ(Pixel(13, 13) & 0xFFFFFF, 0xFF0000u);
    // Beyond the red and green blocks, so blue shows. The cleared bit falls in the blue channel,
    // hence 0xFE here while red and green read 0xFF.
    EXPECT_EQ(Pixel(28, 28) & 0xFFFFFF, 0x0000FEu);
    GR_3D_SetMode(false);
}
