// buffer_set_surface and buffer_get_surface on a real surface of the headless device.
#include "Buffer/Buffer_Manager.h"
#include "Graphics_API/Graphics_Surface.h"
#include "../Graphics/Graphics_Fixture.h"
#include "../TestSupport/BuiltinCall.h"

// Runs the buffer script functions through Call, with the buffer table and the error reporting as
// state shared by the whole process, so both are reset after a test.
class BufferSurfaces : public GraphicsTest {
protected:
    void SetUp() override {
        GraphicsTest::SetUp();
        // The flag is static because a new fixture object is made per test, while the functions
        // need registering only once per process. The error log is installed anew each time, since
        // TearDown clears the report hooks.
        static bool registered = false;
        if (!registered) InitFunctions_Buffer();
        registered = true;
        ErrorLog::Install();
    }
    void TearDown() override {
        BufferTable_DeleteAll();
        Error_SetReportHook(nullptr);
        VM_SetErrorReporter(nullptr);
        GraphicsTest::TearDown();
    }
};

TEST_F(BufferSurfaces, PixelsGoInAndComeBackOutWithARowGap) {
    int s = GR_Surface_Create(3, 2, -1);
    ASSERT_GE(s, 0);
    const uint32_t px[6] = {0xFF102030, 0x80405060, 0x00000001, 0xFFFFFFFF, 0x7F00FF00, 0x01020304};
    // Four leading bytes, then 3 * 2 pixels of 4 bytes, make 28; the copy into the surface starts
    // at offset 4.
    int in = (int)Call("buffer_create", {4 + 24, eBuffer_Fixed, 1}).Num();
    std::memcpy(BufferTable_Get(in)->m_pData + 4, px, sizeof px);
    Call("buffer_set_surface", {in, s, 0, 4, 0});
    uint32_t* back = GR_Surface_ReadPixels(s, 0, 0, 3, 2);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::vector<uint32_t>(back, back + 6), std::vector<uint32_t>(px, px + 6));
    MEM_FREE(back);

    // Out again with two untouched bytes after each row.
    int out = (int)Call("buffer_create", {2 + 12 + 2 + 12, eBuffer_Fixed, 1}).Num();
    IBuffer* b = BufferTable_Get(out);
    std::memset(b->m_pData, 0xEE, (size_t)b->m_Size);
    // Row 0 fills bytes 2 to 13 and row 1 starts at 2 + 12 + 2 = 16. The 0xEE fill would reveal a
    // stray write before or between the rows.
    Call("buffer_get_surface", {out, s, 0, 2, 2});
    EXPECT_EQ(b->m_pData[0], 0xEE);
    EXPECT_EQ(std::memcmp(b->m_pData + 2, px, 12), 0);
    EXPECT_EQ(b->m_pData[14], 0xEE);
    EXPECT_EQ(b->m_pData[15], 0xEE);
    EXPECT_EQ(std::memcmp(b->m_pData + 16, px + 3, 12), 0);
    EXPECT_TRUE(ErrorLog::Texts().empty());

    // A buffer too small for the surface, or a negative offset: nothing is copied.
    int small = (int)Call("buffer_create", {20, eBuffer_Fixed, 1}).Num();
    std::memset(BufferTable_Get(small)->m_pData, 0xAB, 20);
    Call("buffer_get_surface", {small, s, 0, 0, 0});
    Call("buffer_get_surface", {out, s, 0, -4, 0});
    EXPECT_EQ(BufferTable_Get(small)->m_pData[0], 0xAB);
    // Had this copied, the first pixel would read back as 0xABABABAB.
    Call("buffer_set_surface", {small, s, 0, 0, 0});
    back = GR_Surface_ReadPixels(s, 0, 0, 3, 2);
    EXPECT_EQ(back[0], px[0]);
    MEM_FREE(back);
    GR_Surface_Free(s, true);
    // The freed id must be reported as an error, not read.
    Call("buffer_get_surface", {out, s, 0, 0, 0});
    EXPECT_TRUE(ErrorLog::Has("Error in buffer_get_surface(): surface does not exist"));
}
