// The draw colour, the colour helpers and the immediate primitives, checked on the pixels they cover.
#include "Code/VM_Error.h"
#include "Base/Base_Common.h"
#include "Graphics_API/Graphics_Types.h"
#include "Graphics_API/Graphics_TexturePages.h"
#include "Graphics_API/Graphics_Draw.h"
#include "Graphics_Fixture.h"
#include <algorithm>
#include <cmath>

namespace {
std::vector<std::string> g_vmErrors;
void CaptureVM(const char* text) { g_vmErrors.push_back(text); }
} // namespace

TEST_F(GraphicsTest, DrawColourAndAlpha) {
    GR_Draw_SetColour(0x123456);
    EXPECT_EQ(GR_Draw_GetColour() & 0xFFFFFF, 0x123456u);
    EXPECT_EQ(GR_Draw_GetColourARGB(), 0xFF563412u);
    GR_Draw_SetAlpha(0.5f);
    EXPECT_EQ(GR_Draw_GetAlphaByte(), 127u); // truncated
    EXPECT_FLOAT_EQ(GR_Draw_GetAlpha(), 127.0f / 255);
    EXPECT_EQ(GR_Draw_GetColourARGB(), 0x7F563412u);
    GR_Draw_SetAlpha(7.0f);
    EXPECT_EQ(GR_Draw_GetAlphaByte(), 255u);
    EXPECT_EQ(GR_Colour_WithAlpha(0x0000FF, -1.0f), 0x00FF0000u);
    EXPECT_EQ(GR_Colour_WithAlpha(0x0000FF, 2.0f), 0xFFFF0000u);
    EXPECT_EQ(GR_Colour_WithAlpha(0x0000FF, std::nanf("")), 0x00FF0000u); // not a number counts as 0
    GR_Draw_SetAlpha(std::nanf(""));
    EXPECT_EQ(GR_Draw_GetAlphaByte(), 0u);
    struct Case {
        int in, out;
    } precision[] = {{3, 4}, {63, 60}, {100, 64}, {24, 24}, {-5, 4}};
    for (const Case& c : precision) {
        GR_Draw_SetCirclePrecision(c.in);
        EXPECT_EQ(GR_Draw_GetCirclePrecision(), c.out) << c.in;
    }
    // The start-up (each start of the program's restart loop) begins from black, opaque, precision 24, whatever
    // the run before left.
    GR_Draw_SetColour(0x00FF00);
    GR_Draw_SetAlpha(0.25f);
    GR_Draw_Init();
    EXPECT_EQ(GR_Draw_GetColourARGB(), 0xFF000000u);
    EXPECT_EQ(GR_Draw_GetAlphaByte(), 255u);
    EXPECT_EQ(GR_Draw_GetCirclePrecision(), 24);
}

TEST_F(GraphicsTest, ColourHelpers) {
    EXPECT_EQ(GR_Colour_MakeRGB(0x112, 0x34, 0x56), 0x563412);
    HSVRecord red = GR_Colour_ToHSV(0x0000FF);
    EXPECT_EQ(red.h, 0);
    EXPECT_EQ(red.s, 255);
    EXPECT_EQ(red.v, 255);
    EXPECT_EQ(GR_Colour_ToHSV(0xFF0000).h, 170); // blue
    EXPECT_EQ(GR_Colour_ToHSV(0x808080).s, 0);
    for (int c : {0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF, 0x000000}) EXPECT_EQ(GR_Colour_FromHSV(GR_Colour_ToHSV(c)), c) << c;
    EXPECT_EQ(GR_Colour_Merge(0x000000, 0xFFFFFF, 0.5f), 0x808080); // 127.5 rounds to even
    EXPECT_EQ(GR_Colour_Merge(0x0000FF, 0xFF0000, 0.0f), 0x0000FF);
    // Amounts outside 0..1 keep every channel within its byte.
    EXPECT_EQ(GR_Colour_Merge(0x000080, 0x0000FF, 2.0f), 0x0000FF);
    EXPECT_EQ(GR_Colour_Merge(0x00FF00, 0x000000, 3.0f), 0x000000);
    EXPECT_EQ(GR_Colour_Merge(0x123456, 0xFFFFFF, std::nanf("")), 0x123456);
    // Infinite amounts take each channel to its limit (a channel of 0 included).
    EXPECT_EQ(GR_Colour_Merge(0x00FF10, 0xFF0010, INFINITY), 0xFF0010);
    EXPECT_EQ(GR_Colour_Merge(0x00FF10, 0xFF0010, -INFINITY), 0x00FF10);
    RGBRecord rec = GR_Colour_PackRGB(1, 2, 3);
    EXPECT_EQ(rec.b0, 3);
    EXPECT_EQ(GR_Colour_RecordToInt(rec), 0x030201);
}

TEST_F(GraphicsTest, RectanglesCoverTheirFarEdges) {
    GR_Draw_SetColour(0xFFFFFF);
    GR_Draw_Rectangle(1, 1, 3, 2, false);
    GR_Draw_Rectangle(9, 0, 6, 3, true); // corners given in any order
    GR_Draw_RectangleColour(12, 0, 14, 2, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, false);
    EXPECT_EQ(Picture(0, 0, 16, 5), "......####..###.\n"
                                    ".###..#..#..###.\n"
                                    ".###..#..#..###.\n"
                                    "......####......\n"
                                    "................\n");
    GR_Draw_ClearAlpha(0, 0);
    GR_Draw_Rectangle(0, 0, 9, 9, false); // covers 0..9 both ways
    EXPECT_NE(Pixel(9, 9), 0u);
    EXPECT_EQ(Pixel(10, 9), 0u);
    EXPECT_EQ(Pixel(9, 10), 0u);

    // The four-colour rectangle's far corner takes the primitive offset and, when whole, a hundredth more.
    const struct {
        float x2, y2, farX, farY;
    } corners[] = {{10, 10, 11.01f, 11.01f}, {9.5f, 10, 10.5f, 11.01f}};
    for (const auto& c : corners) {
        GR_Draw_RectangleColour(0, 0, c.x2, c.y2, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, false);
        const VertexPosColourTex* v = (const VertexPosColourTex*)g_BatchRoom.next - 5;
        EXPECT_FLOAT_EQ(v[0].x, 0);
        EXPECT_FLOAT_EQ(v[2].x, c.farX) << c.x2;
        EXPECT_FLOAT_EQ(v[2].y, c.farY) << c.y2;
    }
    GraphicsFlush();
}

TEST_F(GraphicsTest, LinesTrianglesAndCircles) {
    GR_Draw_SetColour(0xFFFFFF);
    GR_Draw_Line(0, 0, 5, 0);
    GR_Draw_Line(0, 2, 3, 5);
    GR_Draw_Triangle(8, 0, 12, 0, 8, 4, false); // the primitive offset moves it one pixel down and right
    // Lines light their last pixel and not their first (the diamond-exit rule).
    EXPECT_EQ(Picture(0, 0, 14, 6), ".#####........\n"
                                    ".........###..\n"
                                    ".........##...\n"
                                    ".#.......#....\n"
                                    "..#...........\n"
                                    "...#..........\n");
    GR_Draw_ClearAlpha(0, 0);
    GR_Draw_Circle(10, 10, 4, false);
    GR_Draw_Circle(30, 10, 4, true);
    // The centre (with the primitive offset) lies on the corner between pixels 10 and 11.
    std::string filled = Picture(5, 5, 12, 12), ring = Picture(25, 5, 12, 12);
    for (int y = 0; y < 12; y++) {
        std::string row = filled.substr(y * 13, 12), mirrored(row.rbegin(), row.rend());
        EXPECT_EQ(row, filled.substr((11 - y) * 13, 12)) << y;
        EXPECT_EQ(row, mirrored) << y;
    }
    EXPECT_EQ(filled.substr(5 * 13, 12), "..########..");
    std::string middle = ring.substr(5 * 13, 12); // the outline is hollow
    EXPECT_EQ(std::count(middle.begin(), middle.end(), '#'), 2) << middle;
    EXPECT_EQ(middle.substr(4, 4), "....");

    GR_Draw_ClearAlpha(0, 0);
    GR_Draw_LineWidth(2, 20, 12, 20, 4); // four pixels tall, moved right by the primitive offset
    EXPECT_EQ(Picture(0, 17, 14, 7), "..............\n"
                                     "..............\n"
                                     "...##########.\n"
                                     "...##########.\n"
                                     "...##########.\n"
                                     "...##########.\n"
                                     "..............\n");
    GR_Draw_LineWidth(2, 30, 2, 30, 4); // zero length: nothing
    GR_Draw_Arrow(2, 40, 2, 40, 5);
    EXPECT_EQ(Pixel(2, 30), 0u);
}

TEST_F(GraphicsTest, LinesLightThePixelsWhoseDiamondTheyLeave) {
    // With the primitive offset and the half-texel shift a line between whole room positions runs between pixel
    // centres; it lights every pixel whose diamond it leaves: its last one included, its first one not.
    struct Case {
        const char* what;
        float x1, y1, x2, y2;
        std::string picture; // the 8 x 6 pixels from (0, 0)
    } cases[] = {
        {"horizontal", 0, 0, 5, 0, ".#####..\n........\n........\n........\n........\n........\n"},
        {"horizontal, drawn backwards", 5, 0, 0, 0, ".#####..\n........\n........\n........\n........\n........\n"},
        {"vertical", 0, 0, 0, 5, "........\n#.......\n#.......\n#.......\n#.......\n#.......\n"},
        {"diagonal", 0, 2, 3, 5, "........\n........\n........\n.#......\n..#.....\n...#....\n"},
        {"shallow", 0, 1, 6, 3, "........\n........\n.###....\n....###.\n........\n........\n"},
        {"steep, upwards", 1, 5, 2, 0, "........\n..#.....\n..#.....\n..#.....\n..#.....\n..#.....\n"},
    };
    GR_Draw_SetColour(0xFFFFFF);
    for (const Case& c : cases) {
        GR_Draw_ClearAlpha(0, 0);
        GR_Draw_Line(c.x1, c.y1, c.x2, c.y2);
        EXPECT_EQ(Picture(0, 0, 8, 6), c.picture) << c.what;
    }
    // Lines joined end to end light the shared pixel once: half-transparent white blended twice would be brighter.
    GR_Draw_ClearAlpha(0, 0);
    GR_Draw_SetAlpha(0.5f);
    GR_Draw_Line(0, 10, 5, 10);
    GR_Draw_Line(5, 10, 10, 10);
    GR_Draw_Line(10, 10, 10, 15);
    uint32_t once = Pixel(3, 10);
    EXPECT_NE(once, 0u);
    for (int x = 1; x <= 10; x++) EXPECT_EQ(Pixel(x, 10), once) << x;
    for (int y = 11; y <= 15; y++) EXPECT_EQ(Pixel(10, y), once) << y;
    GR_Draw_SetAlpha(1.0f);
    // A line reaching far beyond the target ends promptly.
    GR_Draw_Line(-1e9f, 20, 1e9f, 20);
    EXPECT_NE(Pixel(0, 20), 0u);
    EXPECT_NE(Pixel(W - 1, 20), 0u);
}

TEST_F(GraphicsTest, HealthbarFillsInProportion) {
    GR_Draw_Healthbar(0, 0, 19, 3, 0, 0x202020, 0x0000FF, 0x00FF00, 0xFF0000, 0, true, false);
    EXPECT_EQ(Pixel(5, 1), 0xFF202020u); // only the back
    GR_Draw_Healthbar(0, 0, 19, 3, 75, 0x202020, 0x0000FF, 0x00FF00, 0xFF0000, 0, false, false);
    uint32_t half = Colour_ToARGB(Colour_Merge(0x00FF00, 0xFF0000, 0.5f), 255);
    EXPECT_EQ(Pixel(1, 1), half);
    EXPECT_EQ(Pixel(14, 1), half);
    EXPECT_EQ(Pixel(16, 1), 0xFF202020u);
}

TEST_F(GraphicsTest, UserPrimitives) {
    g_vmErrors.clear();
    TVMErrorReporter old = VM_SetErrorReporter(CaptureVM);
    GR_Draw_PrimitiveBegin(4, 5); // no texture 5
    VM_SetErrorReporter(old);
    ASSERT_FALSE(g_vmErrors.empty());
    EXPECT_NE(g_vmErrors[0].find("Illegal texture supplied."), std::string::npos);

    GR_Draw_SetColour(0xFFFFFF);
    GR_Draw_PrimitiveBegin(4, -1);
    GR_Draw_Vertex(0.5f, 0.5f);
    GR_Draw_Vertex(4.5f, 0.5f);
    GR_Draw_Vertex(0.5f, 4.5f);
    GR_Draw_VertexColour(10, 10, 0xFFFFFF, 1);
    GR_Draw_PrimitiveEnd();
    EXPECT_EQ(Picture(0, 0, 5, 5), "####.\n###..\n##...\n#....\n.....\n");

    // Seven vertices of a triangle list make two triangles; all seven are reserved and copied.
    GR_Draw_PrimitiveBegin(4, -1);
    for (int i = 0; i < 7; i++) GR_Draw_Vertex(20.0f + i, 30);
    GR_Draw_PrimitiveEnd();
    const VertexPosColourTex* last = (const VertexPosColourTex*)g_BatchRoom.next - 7;
    for (int i = 0; i < 7; i++) EXPECT_FLOAT_EQ(last[i].x, 20.0f + i) << i;
    GraphicsFlush();

    // A texture-page entry given by its handle maps the coordinates onto its page rectangle.
    std::vector<uint32_t> px(4 * 4, 0xFF0000FF);
    px[2 * 4 + 2] = 0xFFFF0000;
    int id = MakeTexture(4, 4, px);
    TexturePageEntry e{2, 2, 1, 1, 0, 0, 1, 1, 1, 1, (int16_t)id};
    GR_Draw_PrimitiveBegin(5, GR_TPE_Handle(&e));
    GR_Draw_VertexTexture(10, 10, 0, 0);
    GR_Draw_VertexTexture(14, 10, 1, 0);
    GR_Draw_VertexTexture(10, 14, 0, 1);
    GR_Draw_VertexTexture(14, 14, 1, 1);
    GR_Draw_PrimitiveEnd();
    EXPECT_EQ(Pixel(11, 11), 0xFFFF0000u);
    EXPECT_EQ(Pixel(13, 13), 0xFFFF0000u);
}
