/*
 * Checks how vertex formats are built, looked up and deleted, driving the builder through its
 * script builtins and reading the results with GR_VertexFormat_Find. Build opens a format, runs
 * the given add calls in order and closes it for an id. Formats live in a table shared by the
 * tests, so the fixture empties it before and after each one. Refused calls show up as ErrorLog
 * texts, and the last test swaps byte order in raw buffers laid out by a built format.
 */
#include "Graphics_API/Graphics_VertexFormat.h"
#include "../TestSupport/BuiltinCall.h"
#include <cstring>

namespace {

class VertexFormats : public ::testing::Test {
protected:
    void SetUp() override {
        // SetUp runs before each test, but the builtins are registered once per process, hence the
        // static flag.
        static bool registered = false;
        if (!registered) GR_VertexFormat_RegisterBuiltins(), registered = true;
        GR_VertexFormat_DeleteAll();
        ErrorLog::Install();
    }
    void TearDown() override { GR_VertexFormat_DeleteAll(); }
    uint32_t Build(std::vector<const char*> adds) {
        Call("vertex_format_begin");
        for (auto a : adds) Call(a);
        return (uint32_t)Call("vertex_format_end").Num();
    }
};

TEST_F(VertexFormats, IdsOffsetsStridesAndDeclarations) {
    // A 3D position takes 12 bytes, a colour 4 and a texcoord 8, so the offsets are 0, 12, 16 and
    // the stride 24. The 2D position takes 8, so b has stride 8 + 12 = 20.
    uint32_t a = Build({"vertex_format_add_position_3d", "vertex_format_add_color", "vertex_format_add_texcoord"});
    uint32_t b = Build({"vertex_format_add_position", "vertex_format_add_normal"});
    uint32_t c = Build({"vertex_format_add_textcoord", "vertex_format_add_textcoord"});
    ASSERT_TRUE(ErrorLog::Texts().empty());
    EXPECT_GE(a, 0x1000000u);
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(c, a + 2);
    const VertexFormat* fa = GR_VertexFormat_Find(a);
    const VertexFormat* fb = GR_VertexFormat_Find(b);
    const VertexFormat* fc = GR_VertexFormat_Find(c);
    ASSERT_TRUE(fa && fb && fc);
    ASSERT_EQ(fa->elements.size(), 3u);
    EXPECT_EQ(fa->elements[1].offset, 12);
    EXPECT_EQ(fa->elements[2].offset, 16);
    EXPECT_EQ(fa->stride, 24);
    // One bit per element: three elements set bits 0 to 2.
    EXPECT_EQ(fa->elementMask, 7u);
    EXPECT_EQ(fa->usageMask, (1u << 1) | (1u << 2) | (1u << 4));
    EXPECT_EQ(fb->elements[1].offset, 8);
    EXPECT_EQ(fb->stride, 20);
    // Two elements plus an end entry. The second element with the same usage gets usage index 1,
    // which tells the two texcoords apart.
    ASSERT_EQ(fc->declaration.size(), 3u);
    EXPECT_EQ(fc->declaration[0].usage, 5);
    EXPECT_EQ(fc->declaration[0].usageIndex, 0);
    EXPECT_EQ(fc->declaration[1].usageIndex, 1);
    EXPECT_EQ(fc->declaration[1].offset, 8);
    EXPECT_EQ(fc->declaration[2].stream, 0xFF);
    EXPECT_EQ(fc->declaration[2].type, 17);
    EXPECT_EQ(fa->declaration[1].type, 4); // colour
    // The declaration numbers usages in its own way: colour is 10 here, while usageMask holds only
    // bits 1, 2 and 4.
    EXPECT_EQ(fa->declaration[1].usage, 10);

    Call("vertex_format_delete", {(double)b});
    EXPECT_EQ(GR_VertexFormat_Find(b), nullptr);
    Call("vertex_format_delete", {(double)b}); // unknown id: nothing
    EXPECT_EQ(GR_VertexFormat_Find(a), fa);
    EXPECT_EQ(Build({}), c + 1); // ids are never reused; an empty format closes like any other
    EXPECT_TRUE(ErrorLog::Texts().empty());
}

TEST_F(VertexFormats, BuilderErrorsLeaveTheStateAlone) {
    Call("vertex_format_end");
    EXPECT_TRUE(ErrorLog::Has("vertex_format_end(): Can't end format, you haven't started one yet."));
    Call("vertex_format_add_color");
    EXPECT_TRUE(ErrorLog::Has("vertex_format_add_colour(): haven't started a new format."));
    Call("vertex_format_begin", {1});
    EXPECT_TRUE(ErrorLog::Has("vertex_format_begin(): Illegal argument count"));
    Call("vertex_format_begin");
    Call("vertex_format_begin");
    EXPECT_TRUE(ErrorLog::Has("vertex_format_begin(): Can't start a new format, still creating another one."));
    // The two refused custom calls must add no element, or the 32 normals below would hit the
    // limit early.
    Call("vertex_format_add_custom", {7, 1});
    EXPECT_TRUE(ErrorLog::Has("vertex_format_add_custom(): illegal types"));
    Call("vertex_format_add_custom", {1, 15});
    EXPECT_TRUE(ErrorLog::Has("vertex_format_add_custom(): illegal usage"));
    // Fills the format to its limit of 32 elements, so the 33rd call must log exactly one error
    // and leave the stride at 384.
    for (int i = 0; i < 32; i++) Call("vertex_format_add_normal");
    size_t before = ErrorLog::Texts().size();
    Call("vertex_format_add_normal");
    EXPECT_TRUE(ErrorLog::Has("vertex_format_add_normal(): Too many elements"));
    EXPECT_EQ(ErrorLog::Texts().size(), before + 1);
    const VertexFormat* f = GR_VertexFormat_Find((uint32_t)Call("vertex_format_end").Num());
    ASSERT_TRUE(f);
    EXPECT_EQ(f->elements.size(), 32u);
    EXPECT_EQ(f->stride, 32 * 12);
    EXPECT_EQ(f->elementMask, 0xFFFFFFFFu);
    Call("vertex_format_end");
    // The same text was logged at the start of the test, so the last entry is compared instead of
    // searching the whole log.
    EXPECT_EQ(ErrorLog::Texts().back(), "vertex_format_end(): Can't end format, you haven't started one yet.");
}

TEST_F(VertexFormats, SwapEndianReversesEachComponentAndStaysInsideTheData) {
    Call("vertex_format_begin");
    Call("vertex_format_add_custom", {5, 2});
    Call("vertex_format_add_custom", {3, 1});
    const VertexFormat* f = GR_VertexFormat_Find((uint32_t)Call("vertex_format_end").Num());
    ASSERT_TRUE(f);
    ASSERT_EQ(f->stride, 16);
    uint8_t data[32], want[32];
    for (int i = 0; i < 32; i++) data[i] = (uint8_t)i;
    // Reverses each group of four: byte 4 becomes 7, byte 5 becomes 6.
    for (int i = 0; i < 32; i++) want[i] = (uint8_t)((i & ~3) + 3 - (i & 3));
    GR_VertexFormat_SwapEndian(f, data, 2, 0, -1, false);
    EXPECT_EQ(0, std::memcmp(data, want, 32));
    // A count past the end of the data is cut to the whole vertices that fit.
    uint8_t small[24];
    for (int i = 0; i < 24; i++) small[i] = (uint8_t)i;
    // From offset 4, 20 bytes remain, which hold one 16-byte vertex: bytes 4 to 19.
    GR_VertexFormat_SwapEndian(f, small, 1000, 4, 24, false);
    EXPECT_EQ(small[4], 7);
    EXPECT_EQ(small[19], 16);
    EXPECT_EQ(small[20], 20); // byte 20 starts a vertex that does not fit
    // As a ring, the second vertex wraps to the start of the data.
    uint8_t ring[24];
    for (int i = 0; i < 24; i++) ring[i] = (uint8_t)i;
    // The vertex starts at 16, runs to byte 23 and goes on at bytes 0 to 7.
    GR_VertexFormat_SwapEndian(f, ring, 1, 16, 24, true);
    EXPECT_EQ(ring[16], 19);
    EXPECT_EQ(ring[0], 3);
    EXPECT_EQ(ring[4], 7);
    EXPECT_EQ(ring[23], 20);
    EXPECT_EQ(ring[8], 8); // past the vertex: untouched
}

} // namespace
