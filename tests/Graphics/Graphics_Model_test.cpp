// 3D models through the builtin call path: records, the text form in files and byte buffers (saved and loaded back
// identically, damaged texts refused without harm), and drawing through recorders with their recolouring.
#include "Buffer/Buffer_Manager.h"
#include "Graphics_API/Graphics_Draw.h"
#include "Function/Function_Draw3D.h"
#include "Graphics/Graphics_3D_Model.h"
#include "Graphics_Fixture.h"
#include "../TestSupport/BuiltinCall.h"
#include "../TestSupport/FileSandboxFixture.h"
#include <algorithm>
#include <random>

namespace {

struct Sandbox : FileSandboxTest {
    void TestBody() override {}
    using FileSandboxTest::SetUp;
    using FileSandboxTest::TearDown;
    using FileSandboxTest::saveRoot;
    using FileSandboxTest::ReadFile;
    using FileSandboxTest::WriteFile;
};

class Models : public GraphicsTest {
protected:
    Sandbox files;
    void SetUp() override {
        GraphicsTest::SetUp();
        files.SetUp();
        static bool registered = false;
        if (!registered) {
            InitFunctions_Draw3D();
            InitFunctions_Buffer();
            registered = true;
        }
        ErrorLog::Install();
    }
    void TearDown() override {
        D3DModel_DestroyAll();
        BufferTable_DeleteAll();
        files.TearDown();
        GraphicsTest::TearDown();
    }
    static void ExpectSameRecords(int a, int b) {
        ASSERT_EQ(D3DModel_RecordCount(a), D3DModel_RecordCount(b));
        for (int i = 0; i < D3DModel_RecordCount(a); i++) {
            const D3DModelRecord* x = D3DModel_GetRecord(a, i);
            const D3DModelRecord* y = D3DModel_GetRecord(b, i);
            EXPECT_EQ(x->kind, y->kind) << i;
            for (int k = 0; k < 10; k++) EXPECT_EQ(x->values[k], y->values[k]) << i << " value " << k;
        }
    }
};

TEST_F(Models, SavedAndLoadedBackIdentically) {
    int m = (int)Call("d3d_model_create").Num();
    Call("d3d_model_primitive_begin", {m, 4});
    Call("d3d_model_vertex_colour", {m, 1.5, -2.25, 3, 0xFFFFFF, 0.5});
    Call("d3d_model_vertex_normal_texture_colour", {m, 1, 2, 3, 0, 0, 1, 0.125, 0.75, 0x123456, 1});
    Call("d3d_model_vertex_texture", {m, 10, 20, 30, 0.5, 0.25});
    Call("d3d_model_primitive_end", {m});
    Call("d3d_model_block", {m, -1, -2, -3, 4, 5, 6, 2, 3});
    Call("d3d_model_cylinder", {m, 0, 0, 0, 10, 10, 10, 1, 1, 1, 12});
    Call("d3d_model_ellipsoid", {m, 0, 0, 0, 8, 8, 8, 1, 1, 24});
    Call("d3d_model_floor", {m, 0, 0, 0, 100, 100, 0, 4, 4});
    ASSERT_EQ(D3DModel_RecordCount(m), 9);
    EXPECT_EQ(D3DModel_GetRecord(m, 1)->values[3], 16777215.0f);

    Call("d3d_model_save", {m, "models/thing.d3d"});
    std::string text = Sandbox::ReadFile(files.saveRoot + "models/thing.d3d");
    // A text file of the system's kind: every line ends in CR LF.
    EXPECT_EQ(text.substr(0, 10), "100\r\n9\r\n0 ");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 11);
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) EXPECT_EQ(text[at - 1], '\r') << at;
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    EXPECT_NE(text.find("\n3     1.5000    -2.2500     3.0000 16777215.0000     0.5000     0.0000"), std::string::npos);
    int file = (int)Call("d3d_model_create").Num();
    EXPECT_EQ(Call("d3d_model_load", {file, "models/thing.d3d"}).Num(), 1);
    ExpectSameRecords(m, file);

    int buffer = (int)Call("buffer_create", {16, 1, 1}).Num();
    Call("d3d_model_save_buffer", {m, buffer});
    EXPECT_EQ(BufferTable_Get(buffer)->m_Position, 0);
    EXPECT_EQ(std::string((const char*)BufferTable_Get(buffer)->m_pData, 4), std::string("100\n", 4));
    EXPECT_EQ(BufferTable_Get(buffer)->m_pData[4], 0);
    int fromBuffer = (int)Call("d3d_model_create").Num();
    Call("d3d_model_load_buffer", {fromBuffer, buffer});
    ExpectSameRecords(m, fromBuffer);
    EXPECT_TRUE(ErrorLog::Texts().empty());
}

TEST_F(Models, DamagedOrMissingTexts) {
    int m = (int)Call("d3d_model_create").Num();
    Call("d3d_model_vertex", {m, 1, 2, 3});
    // A missing file leaves the model as it was.
    EXPECT_EQ(Call("d3d_model_load", {m, "nowhere.d3d"}).Num(), 0);
    EXPECT_EQ(D3DModel_RecordCount(m), 1);
    // A wrong version empties it, though the load reports the file found.
    Sandbox::WriteFile(files.saveRoot + "old.d3d", "101\n1\n2 1 2 3 0 0 0 0 0 0 0\n");
    EXPECT_EQ(Call("d3d_model_load", {m, "old.d3d"}).Num(), 1);
    EXPECT_EQ(D3DModel_RecordCount(m), 0);
    // Separators of any kind, a last line without its end, integers truncated.
    Sandbox::WriteFile(files.saveRoot + "ok.d3d", "\r\n100\r\n2\r\n\r\n3 1 2 3 255.9 1\r\n11 0 0 0 1 1 1 1 1 1.7 12.9");
    EXPECT_EQ(Call("d3d_model_load", {m, "ok.d3d"}).Num(), 1);
    ASSERT_EQ(D3DModel_RecordCount(m), 2);
    EXPECT_EQ(D3DModel_GetRecord(m, 0)->values[3], 255.0f);
    EXPECT_EQ(D3DModel_GetRecord(m, 1)->values[8], 1.0f);
    EXPECT_EQ(D3DModel_GetRecord(m, 1)->values[9], 12.0f);
    // A count beyond the lines present, and random texts: whatever parses is kept, nothing is read past the end.
    std::mt19937 rng(7);
    for (int i = 0; i < 300; i++) {
        std::string t = i % 2 ? "100\n999999\n" : "100\n";
        int n = (int)(rng() % 200);
        for (int k = 0; k < n; k++) t += "0123456789 .-e\n\r\0x"[rng() % 19];
        ASSERT_TRUE(D3DModel_Parse(m, (const uint8_t*)t.data(), t.size()));
        EXPECT_LE(D3DModel_RecordCount(m), 200);
    }
    EXPECT_FALSE(D3DModel_Parse(m, (const uint8_t*)"", 0));
    // Operations on ids without a model do nothing.
    Call("d3d_model_vertex", {77, 1, 2, 3});
    Call("d3d_model_draw", {77, 0, 0, 0, -1});
    Call("d3d_model_destroy", {m});
    Call("d3d_model_vertex", {m, 1, 2, 3});
    EXPECT_FALSE(D3DModel_Exists(m));
    EXPECT_EQ(Call("d3d_model_load", {m, "ok.d3d"}).Num(), 0); // the file is there, the model is not
    EXPECT_FALSE(D3DModel_Exists(m));
    EXPECT_EQ(Call("d3d_model_create").Num(), m); // the slot is used again
    EXPECT_TRUE(ErrorLog::Texts().empty());
}

TEST_F(Models, RecordersRecolourDrawColouredVertices) {
    int plain = (int)Call("d3d_model_create").Num();
    Call("d3d_model_primitive_begin", {plain, 4});
    Call("d3d_model_vertex", {plain, 0, 0, 0});
    Call("d3d_model_vertex", {plain, 20, 0, 0});
    Call("d3d_model_vertex", {plain, 0, 20, 0});
    Call("d3d_model_primitive_end", {plain});
    int fixed = (int)Call("d3d_model_create").Num();
    Call("d3d_model_primitive_begin", {fixed, 6});
    Call("d3d_model_vertex_colour", {fixed, 0, 0, 0, 0x00FF00, 1});
    Call("d3d_model_vertex_colour", {fixed, 20, 0, 0, 0x00FF00, 1});
    Call("d3d_model_vertex_colour", {fixed, 20, 20, 0, 0x00FF00, 1});
    Call("d3d_model_vertex_colour", {fixed, 0, 20, 0, 0x00FF00, 1});
    Call("d3d_model_primitive_end", {fixed});

    GR_Draw_SetColour(0x0000FF); // red
    Call("d3d_model_draw", {plain, 2, 2, 0, -1});
    Call("d3d_model_draw", {fixed, 30, 2, 0, -1});
    EXPECT_EQ(Pixel(5, 5) & 0xFEFEFE, 0xFE0000u);
    EXPECT_EQ(Pixel(33, 20) & 0xFEFEFE, 0x00FE00u); // the fan's second triangle
    // The records are not replayed: a record added now does not show, but the new draw colour does.
    Call("d3d_model_primitive_begin", {plain, 4});
    Call("d3d_model_vertex", {plain, 30, 30, 0});
    Call("d3d_model_vertex", {plain, 40, 30, 0});
    Call("d3d_model_vertex", {plain, 30, 40, 0});
    Call("d3d_model_primitive_end", {plain});
    GR_Draw_Clear(0);
    GR_Draw_SetColour(0xFF0000); // blue
    Call("d3d_model_draw", {plain, 2, 2, 0, -1});
    Call("d3d_model_draw", {fixed, 30, 2, 0, -1});
    EXPECT_EQ(Pixel(5, 5) & 0xFEFEFE, 0x0000FEu);
    EXPECT_EQ(Pixel(35, 35) & 0xFFFFFF, 0u);
    EXPECT_EQ(Pixel(33, 20) & 0xFEFEFE, 0x00FE00u);
    // A strip of 5 vertices records 3 triangles; a fan of 2 records none.
    int strip = (int)Call("d3d_model_create").Num();
    Call("d3d_model_primitive_begin", {strip, 5});
    for (int i = 0; i < 5; i++) Call("d3d_model_vertex", {strip, 10.0 * (i / 2), 10.0 * (i % 2), 0});
    Call("d3d_model_primitive_end", {strip});
    Call("d3d_model_primitive_begin", {strip, 6});
    Call("d3d_model_vertex", {strip, 0, 0, 0});
    Call("d3d_model_vertex", {strip, 40, 40, 0});
    Call("d3d_model_primitive_end", {strip});
    GR_Draw_Clear(0);
    Call("d3d_model_draw", {strip, 0, 0, 0, -1});
    EXPECT_EQ(Pixel(2, 4) & 0xFEFEFE, 0x0000FEu);
    EXPECT_EQ(Pixel(14, 3) & 0xFEFEFE, 0x0000FEu);
    EXPECT_EQ(Pixel(21, 4) & 0xFFFFFF, 0u);
    GR_Draw_SetColour(0xFFFFFF);
    EXPECT_TRUE(ErrorLog::Texts().empty());
}

// A model drawn with a texture index whose texture has since been freed and made again (in the same slot) builds its
// recorder anew: records added after the first draw show only then.
TEST_F(Models, ARecorderOfAReplacedTextureIsMadeAgain) {
    const uint32_t white[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    int t = GR_Texture_CreateFromData(2, 2, (const uint8_t*)white, sizeof white);
    ASSERT_GE(t, 0);
    int m = (int)Call("d3d_model_create").Num();
    auto triangle = [&](double x) {
        Call("d3d_model_primitive_begin", {m, 4});
        Call("d3d_model_vertex_texture", {m, x, 0, 0, 0, 0});
        Call("d3d_model_vertex_texture", {m, x + 20, 0, 0, 1, 0});
        Call("d3d_model_vertex_texture", {m, x, 20, 0, 0, 1});
        Call("d3d_model_primitive_end", {m});
    };
    triangle(0);
    GR_Draw_SetColour(0xFFFFFF); // recorded vertices carry it with the lowest bit clear
    Call("d3d_model_draw", {m, 2, 2, 0, t});
    triangle(30); // not in the recorder made by that draw
    GR_Draw_Clear(0);
    Call("d3d_model_draw", {m, 2, 2, 0, t});
    EXPECT_EQ(Pixel(5, 5) & 0xFEFEFE, 0xFEFEFEu);
    EXPECT_EQ(Pixel(35, 5) & 0xFFFFFF, 0u);
    GR_Texture_FreeByIndex(t);
    ASSERT_EQ(GR_Texture_CreateFromData(2, 2, (const uint8_t*)white, sizeof white), t);
    GR_Draw_Clear(0);
    Call("d3d_model_draw", {m, 2, 2, 0, t});
    EXPECT_EQ(Pixel(5, 5) & 0xFEFEFE, 0xFEFEFEu);
    EXPECT_EQ(Pixel(35, 5) & 0xFEFEFE, 0xFEFEFEu) << "the records are replayed for the new texture";
    GR_Texture_FreeByIndex(t);
    EXPECT_TRUE(ErrorLog::Texts().empty());
}

} // namespace
