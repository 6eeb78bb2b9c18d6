// Vertex buffers through the builtin call path: the checked and fast writers, growth, submitting (in pieces when
// large), freezing, buffers made from byte buffers, the error texts, and a golden picture of a mesh of a few
// thousand triangles submitted and frozen.
#include "Buffer/Buffer_Manager.h"
#include "Graphics/Buffer_Vertex.h"
#include "Graphics_API/Graphics_VertexFormat.h"
#include "Graphics_API/Graphics_Batch.h"
#include "Graphics_API/Graphics_RenderState.h"
#include "Graphics_API/Graphics_Transform.h"
#include "Graphics_API/Graphics_Draw.h"
#include "Graphics_Fixture.h"
#include "Graphics_Golden.h"
#include "../TestSupport/BuiltinCall.h"
#include <cmath>

namespace {

// Drives the vertex builtins by name through Call and checks the results from three sides: the
// value returned, the exact texts gathered in ErrorLog, and the raw bytes of the buffer read with
// At. A test usually makes a format with Format, creates a buffer, brackets its writes with
// vertex_begin and vertex_end, then submits or freezes. The buffer, format and byte buffer tables
// and the choice between checked and fast writers are shared by the process, so SetUp and TearDown
// put them back around each test.
class VertexBuffers : public GraphicsTest {
protected:
    void SetUp() override {
        GraphicsTest::SetUp();
        // Static because the fixture object is made anew for each test while the registration is
        // done once per process.
        static bool registered = false;
        if (!registered) {
            GR_VertexFormat_RegisterBuiltins();
            GR_VertexBuffer_RegisterBuiltins();
            InitFunctions_Buffer();
            registered = true;
        }
        // A mode that belongs to the process, not to a buffer. FastWritersAppendInCallOrder turns
        // it off, and tests that expect error texts need it on.
        GR_VertexBuffer_UseCheckedWriters(true);
        ErrorLog::Install();
    }
    void TearDown() override {
        GR_VertexBuffer_UseCheckedWriters(true);
        GR_VertexBuffer_DeleteAll();
        GR_VertexFormat_DeleteAll();
        BufferTable_DeleteAll();
        GraphicsTest::TearDown();
    }
    // The order of the adds is the order of the elements in memory: position then colour puts the
    // colour at byte 8, after two floats. The id comes back as a double so it can be passed
    // straight into the next Call.
    double Format(std::vector<const char*> adds) {
        Call("vertex_format_begin");
        for (auto a : adds) Call(a);
        return Call("vertex_format_end").Num();
    }
    // The offset counts bytes from the start of the block, so the caller adds vertex index times
    // vertex size. Nothing checks the range or the id: Get gives null for a deleted buffer, so use
    // it only on a live one. The memcpy allows an offset that is not aligned for T.
    template <class T> T At(int vb, int offset) {
        T v;
        std::memcpy(&v, GR_VertexBuffer_Get(vb)->data + offset, sizeof v);
        return v;
    }
};

// The vertex here is 12 bytes: two floats and a colour. The first is written colour first and the
// second position first, yet both land at the format's offsets, so the second has its position at
// 12 and its colour at 20.
TEST_F(VertexBuffers, CheckedWritersFillElementsInAnyOrder) {
    double fmt = Format({"vertex_format_add_position", "vertex_format_add_colour"});
    int vb = (int)Call("vertex_create_buffer").Num();
    EXPECT_EQ(Call("vertex_get_number", {vb}).Num(), 0);
    EXPECT_EQ(Call("vertex_get_buffer_size", {vb}).Num(), 32768);
    Call("vertex_begin", {vb, fmt});
    // vertex_colour takes red in the low byte and a separate alpha, and stores alpha, red, green,
    // blue from the top byte down. vertex_argb below stores its number unchanged.
    EXPECT_EQ(Call("vertex_colour", {vb, 0x0000FF, 0.5}).Num(), 0);
    Call("vertex_position", {vb, 3.5, -2});
    Call("vertex_float2", {vb, 7, 8}); // a float2 writer fills the 2D position
    Call("vertex_argb", {vb, (double)0x80112233u});
    Call("vertex_end", {vb});
    EXPECT_TRUE(ErrorLog::Texts().empty());
    EXPECT_EQ(Call("vertex_get_number", {vb}).Num(), 2);
    EXPECT_EQ(At<float>(vb, 0), 3.5f);
    EXPECT_EQ(At<float>(vb, 4), -2.0f);
    EXPECT_EQ(At<uint32_t>(vb, 8), 0x7FFF0000u); // red with alpha 0.5 x 255 truncated
    EXPECT_EQ(At<float>(vb, 12), 7.0f);
    EXPECT_EQ(At<uint32_t>(vb, 20), 0x80112233u);

    // Growth: a 256-byte buffer full of 24-byte vertices grows by half plus a vertex.
    double fmt24 = Format({"vertex_format_add_position_3d", "vertex_format_add_colour", "vertex_format_add_texcoord"});
    // Asking for 10 bytes still gives 256, so a request this small is raised to a minimum.
    int small = (int)Call("vertex_create_buffer_ext", {10}).Num();
    EXPECT_EQ(Call("vertex_get_buffer_size", {small}).Num(), 256);
    Call("vertex_begin", {small, fmt24});
    // Ten vertices take 240 bytes and the eleventh ends at 264, past the 256 there are, which
    // forces exactly one growth to 408. The colour is again written out of format order.
    for (int i = 0; i < 11; i++) {
        Call("vertex_position_3d", {small, i, 0, 0});
        Call("vertex_texcoord", {small, 0, 0});
        Call("vertex_colour", {small, 0, 1});
    }
    EXPECT_EQ(Call("vertex_get_buffer_size", {small}).Num(), 256 + 128 + 24);
    Call("vertex_end", {small});
    EXPECT_EQ(Call("vertex_get_number", {small}).Num(), 11);
    // The eleventh vertex starts at byte 240 and runs over the old end at 256, so it is the one a
    // bad growth would damage.
    EXPECT_EQ(At<float>(small, 10 * 24), 10.0f);
    // vertex_begin starts again from nothing and keeps the block.
    Call("vertex_begin", {small, fmt24});
    // The count goes back to 0 but the grown 408 bytes stay, so refilling a buffer of the same
    // size needs no new growth.
    EXPECT_EQ(Call("vertex_get_number", {small}).Num(), 0);
    EXPECT_EQ(Call("vertex_get_buffer_size", {small}).Num(), 408);
    EXPECT_TRUE(ErrorLog::Texts().empty());
}

// The steps share one buffer and depend on their order: never begun, being written, with a
// half-written vertex, ended, frozen, deleted. Moving a case to another stage changes which text
// it gets.
TEST_F(VertexBuffers, ErrorTexts) {
    double fmt = Format({"vertex_format_add_position", "vertex_format_add_colour"});
    int vb = (int)Call("vertex_create_buffer").Num();
    struct Case {
        const char* builtin;
        std::vector<double> args;
        const char* text;
    };
    // Run while vb has not been begun. The ids 99 and 12345 name nothing. A wrong argument count
    // is reported even where the buffer would be refused too, as with the short vertex_position
    // call on vb.
    const Case before[] = {
        {"vertex_position", {(double)vb, 1, 1}, "FATAL VERTEX BUILDER: Must use vertex_begin() before writing to buffer"},
        {"vertex_position", {(double)vb, 1}, "FATAL VERTEX BUILDER: Illegal argument count"},
        {"vertex_position", {99, 1, 1}, "FATAL VERTEX BUILDER: Illegal vertex buffer specified."},
        {"vertex_begin", {99, fmt}, "FATAL Illegal vertex buffer specified"},
        {"vertex_begin", {(double)vb, 12345}, "FATAL Illegal vertex format specified"},
        {"vertex_submit", {(double)vb, 4, -1}, "FATAL vertex_submit: Must finish with vertex_end() before submitting."},
        {"vertex_submit", {99, 4, -1}, "FATAL vertex_submit: Illegal vertex buffer specified."},
        {"vertex_submit", {(double)vb, 4}, "FATAL vertex_submit: Illegal argument count"},
        {"vertex_get_number", {99}, "FATAL vertex_get_number: specified vertex buffer doesn't exists"},
        {"vertex_get_buffer_size", {99}, "FATAL Vertex Buffer index is out of range"},
        {"vertex_delete_buffer", {99}, "FATAL vertex_delete_buffer: Invalid vertex buffer specified"},
        {"vertex_create_buffer", {1}, "FATAL vertex_create_buffer: Illegal argument count"},
        {"vertex_freeze", {99}, "FATAL vertex_freeze: Illegal vertex buffer specified."},
        {"vertex_create_buffer_from_buffer", {99, fmt}, "FATAL vertex_create_buffer_from_buffer: specified buffer doesn't exists"},
        {"vertex_create_buffer_from_buffer_ext", {99, fmt, 0},
         "FATAL vertex_create_buffer_from_buffer_ext: Illegal argument count"},
        // Without their one argument: the runtime error of a missing argument, no buffer made or read.
        {"vertex_create_buffer_ext", {}, "vertex_create_buffer_ext() - wrong number of arguments"},
        {"vertex_get_buffer_size", {}, "vertex_get_buffer_size() - wrong number of arguments"},
    };
    // Clears the log first and compares the whole list, so a case fails on a second message as
    // well as on a wrong or absent one.
    auto run = [](const Case& c) {
        ErrorLog::Texts().clear();
        std::vector<Arg> args(c.args.begin(), c.args.end());
        Call(c.builtin, args);
        EXPECT_EQ(ErrorLog::Texts(), std::vector<std::string>{c.text}) << c.builtin;
    };
    for (const Case& c : before) run(c);

    Call("vertex_begin", {vb, fmt});
    // Both refusals leave the open vertex untouched, which is why the position written after them
    // is still accepted as its first element.
    const Case during[] = {
        {"vertex_normal", {(double)vb, 0, 0, 1}, "FATAL VERTEX BUILDER: Vertex format does not contain selected type.\n\n"},
        {"vertex_freeze", {(double)vb}, "FATAL vertex_freeze: must end the vertex builder first"},
    };
    for (const Case& c : during) run(c);
    Call("vertex_position", {vb, 1, 1});
    run({"vertex_position", {(double)vb, 2, 2},
         "FATAL VERTEX BUILDER: element already written, must write the whole vertex first\n\n"});
    // The vertex has its position but no colour, so the end is refused and the buffer stays open.
    // The colour that follows completes the vertex, and the second vertex_end then succeeds.
    run({"vertex_end", {(double)vb}, "FATAL Must finish writing vertex before end."});
    Call("vertex_colour", {vb, 0, 1});
    ErrorLog::Texts().clear();
    Call("vertex_end", {vb});
    // The values 0 and 7 lie just outside what is accepted; 6 passes below. Getting this text
    // instead of the one about vertex_end also shows that the buffer was really closed.
    run({"vertex_submit", {(double)vb, 0, -1}, "FATAL vertex_submit: Primitive type error."});
    run({"vertex_submit", {(double)vb, 7, -1}, "FATAL vertex_submit: Primitive type error."});
    ErrorLog::Texts().clear();
    Call("vertex_submit", {vb, 6, -1});
    Call("vertex_freeze", {vb});
    EXPECT_TRUE(ErrorLog::Texts().empty());
    // The same primitive 6 that was accepted before the freeze is refused for a frozen buffer.
    run({"vertex_submit", {(double)vb, 6, -1}, "FATAL vertex_submit: Primitive type error."});
    // Freezing is one way: freezing again, beginning and writing all treat the id as illegal from
    // here on, although the buffer still exists and can be deleted.
    run({"vertex_freeze", {(double)vb}, "FATAL vertex_freeze: Illegal vertex buffer specified."});
    run({"vertex_begin", {(double)vb, fmt}, "FATAL Illegal vertex buffer specified"});
    run({"vertex_position", {(double)vb, 1, 1}, "FATAL VERTEX BUILDER: Illegal vertex buffer specified."});
    ErrorLog::Texts().clear();
    Call("vertex_delete_buffer", {vb});
    EXPECT_TRUE(ErrorLog::Texts().empty());
    EXPECT_EQ(GR_VertexBuffer_Get(vb), nullptr);
    EXPECT_EQ(Call("vertex_create_buffer").Num(), vb); // the slot is used again
}

// What each builtin answers: the actions -1 whether or not they succeed, the checked writers 0, vertex_begin and
// vertex_end nothing.
TEST_F(VertexBuffers, ResultsOfTheActions) {
    double fmt = Format({"vertex_format_add_position"});
    int vb = (int)Call("vertex_create_buffer").Num();
    int other = (int)Call("vertex_create_buffer").Num();
    // When undefined is set only the kind of the value is checked and result is ignored.
    struct Case {
        const char* builtin;
        std::vector<double> args;
        bool undefined;
        double result;
    };
    // One buffer's whole life in order, so each row relies on the rows before it. Submitting is
    // tried both before and after the freeze, and the second buffer is deleted without ever having
    // been begun.
    const Case cases[] = {
        {"vertex_begin", {(double)vb, fmt}, true, 0},
        {"vertex_position", {(double)vb, 1, 2}, false, 0},
        {"vertex_float2", {(double)vb, 3, 4}, false, 0},
        {"vertex_end", {(double)vb}, true, 0},
        {"vertex_submit", {(double)vb, 1, -1}, false, -1},
        {"vertex_freeze", {(double)vb}, false, -1},
        {"vertex_submit", {(double)vb, 1, -1}, false, -1},
        {"vertex_delete_buffer", {(double)other}, false, -1},
        {"vertex_delete_buffer", {(double)vb}, false, -1},
    };
    for (const Case& c : cases) {
        Result r = Call(c.builtin, std::vector<Arg>(c.args.begin(), c.args.end()));
        if (c.undefined) {
            EXPECT_EQ(r.Kind(), (uint32_t)VALUE_UNDEFINED) << c.builtin;
        } else {
            // The kind is checked apart from the number, so a result of another kind that happens
            // to convert to the same number does not pass.
            EXPECT_EQ(r.Kind(), (uint32_t)VALUE_REAL) << c.builtin;
            EXPECT_EQ(r.Num(), c.result) << c.builtin;
        }
    }
    EXPECT_TRUE(ErrorLog::Texts().empty());
    EXPECT_EQ(GR_VertexBuffer_Get(vb), nullptr);
    // Refused: still -1.
    EXPECT_EQ(Call("vertex_delete_buffer", {vb}).Num(), -1);
    // These calls run without clearing the log between them, so the final comparison also proves
    // that each adds one message and in which order.
    EXPECT_EQ(Call("vertex_delete_buffer", {}).Num(), -1);
    EXPECT_EQ(Call("vertex_submit", {vb, 1, -1}).Num(), -1);
    EXPECT_EQ(Call("vertex_freeze", {vb}).Num(), -1);
    EXPECT_EQ(ErrorLog::Texts(), (std::vector<std::string>{"FATAL vertex_delete_buffer: Invalid vertex buffer specified",
                                                           "FATAL vertex_delete_buffer: Illegal argument count",
                                                           "FATAL vertex_submit: Illegal vertex buffer specified.",
                                                           "FATAL vertex_freeze: Illegal vertex buffer specified."}));
}

TEST_F(VertexBuffers, FastWritersAppendInCallOrder) {
    double fmt = Format({"vertex_format_add_position", "vertex_format_add_colour"});
    int vb = (int)Call("vertex_create_buffer_ext", {16}).Num();
    // Fast writers do not look up the element by type, they append. The calls must therefore
    // follow the format's order, position then colour, unlike in the checked test.
    GR_VertexBuffer_UseCheckedWriters(false);
    Call("vertex_begin", {vb, fmt});
    // Thirty vertices of 12 bytes need 360 bytes and the block starts with 256, so the fast path
    // has to grow it as well.
    for (int i = 0; i < 30; i++) {
        Call("vertex_position", {vb, i, -i});
        Call("vertex_argb", {vb, (double)(0xFF000000u + i)});
    }
    // Wrong ids and buffers not being written are ignored (never written outside a buffer).
    Call("vertex_position", {vb + 5, 1, 1});
    Call("vertex_position", {-1, 1, 1});
    Call("vertex_end", {vb});
    // The buffer has been ended, so this is dropped. The count of 30 below would show it if it had
    // been appended.
    Call("vertex_position", {vb, 1, 1});
    EXPECT_EQ(Call("vertex_get_number", {vb}).Num(), 30);
    EXPECT_EQ(At<float>(vb, 29 * 12), 29.0f);
    // The last vertex starts at 29 x 12 = 348 and its colour is 8 bytes further on. The loop added
    // 29 to 0xFF000000, which gives 0xFF00001D.
    EXPECT_EQ(At<uint32_t>(vb, 29 * 12 + 8), 0xFF00001Du);
    Call("vertex_freeze", {vb});
    EXPECT_EQ(GR_VertexBuffer_Get(vb)->frozen, 1);
    Call("vertex_submit", {vb, 4, -1});
    EXPECT_TRUE(ErrorLog::Texts().empty());

    // A format deleted while a buffer is written with it: the writes that follow store nothing.
    double gone = Format({"vertex_format_add_position"});
    int orphan = (int)Call("vertex_create_buffer_ext", {16}).Num();
    Call("vertex_begin", {orphan, gone});
    Call("vertex_position", {orphan, 1, 2});
    Call("vertex_format_delete", {gone});
    // At 8 bytes each, a hundred positions would need 800 bytes and force growth. The size staying
    // at 256 shows that they neither store nor reserve anything.
    for (int i = 0; i < 100; i++) Call("vertex_position", {orphan, 3, 4});
    EXPECT_EQ(Call("vertex_get_number", {orphan}).Num(), 1);
    EXPECT_EQ(Call("vertex_get_buffer_size", {orphan}).Num(), 256);
    // Byte 8 is where the second vertex would begin; a stored write would have left 3 there.
    EXPECT_EQ(At<float>(orphan, 8), 0.0f);
    EXPECT_TRUE(ErrorLog::Texts().empty());
}

// The format takes 24 bytes a vertex: three floats, a colour and two floats. The 100 bytes of the
// source are deliberately not a multiple of that.
TEST_F(VertexBuffers, BuffersFromByteBuffersStayInsideTheirData) {
    double fmt = Format({"vertex_format_add_position_3d", "vertex_format_add_colour", "vertex_format_add_texcoord"});
    int bytes = (int)Call("buffer_create", {100, 0, 1}).Num();
    IBuffer* b = BufferTable_Get(bytes);
    ASSERT_NE(b, nullptr);
    // Each byte holds its own index, so a value found later tells which source offset it was
    // copied from.
    for (int i = 0; i < 100; i++) b->m_pData[i] = (uint8_t)i;
    b->m_UsedSize = 100;
    int vb = (int)Call("vertex_create_buffer_from_buffer", {bytes, fmt}).Num();
    ASSERT_GE(vb, 0);
    // 100 / 24 gives four whole vertices. The four bytes left over are not counted as a vertex but
    // are still copied, as byte 99 shows.
    EXPECT_EQ(Call("vertex_get_number", {vb}).Num(), 4);
    EXPECT_EQ(Call("vertex_get_buffer_size", {vb}).Num(), 256);
    EXPECT_EQ(GR_VertexBuffer_Get(vb)->data[99], 99);
    // The ranged form: a plain buffer stops at its end (the rest stays zero), a wrapping one reads round.
    int ext = (int)Call("vertex_create_buffer_from_buffer_ext", {bytes, fmt, 90, 2}).Num();
    // The ranged form sizes the block to exactly 2 x 24 bytes, without the 256 minimum. From
    // offset 90 only ten source bytes remain, so they fill 0 to 9 and byte 10 is zero.
    EXPECT_EQ(Call("vertex_get_buffer_size", {ext}).Num(), 48);
    EXPECT_EQ(Call("vertex_get_number", {ext}).Num(), 2);
    EXPECT_EQ(GR_VertexBuffer_Get(ext)->data[9], 99);
    EXPECT_EQ(GR_VertexBuffer_Get(ext)->data[10], 0);
    int far = (int)Call("vertex_create_buffer_from_buffer_ext", {bytes, fmt, 5000, 1}).Num();
    // An offset beyond the end is pulled back to the last byte, 99, rather than refused.
    EXPECT_EQ(GR_VertexBuffer_Get(far)->data[0], 99);
    int ring = (int)Call("buffer_create", {100, 2, 1}).Num();
    std::memcpy(BufferTable_Get(ring)->m_pData, b->m_pData, 100);
    int wrapped = (int)Call("vertex_create_buffer_from_buffer_ext", {ring, fmt, 290, 1}).Num();
    // On a ring of 100 bytes offset 290 means 90. Byte 10 is then source byte 0, and byte 23 comes
    // from 313, which is 13. That last value is what tells wrapping apart from zero filling.
    EXPECT_EQ(GR_VertexBuffer_Get(wrapped)->data[0], 90);
    EXPECT_EQ(GR_VertexBuffer_Get(wrapped)->data[10], 0);
    EXPECT_EQ(GR_VertexBuffer_Get(wrapped)->data[23], 13);
    Call("vertex_submit", {vb, 4, -1});
    Call("vertex_submit", {wrapped, 1, -1});
    // The byte buffers read vertex buffers back.
    int back = (int)Call("buffer_create_from_vertex_buffer", {vb, 1, 1}).Num();
    ASSERT_GE(back, 0);
    // Only the four whole vertices go back, 96 bytes; the four spare bytes seen above are left
    // behind.
    EXPECT_EQ(BufferTable_Get(back)->m_Size, 96);
    EXPECT_EQ(BufferTable_Get(back)->m_pData[95], 95);
    EXPECT_TRUE(ErrorLog::Texts().empty());
}

// Byte buffers made from or filled with vertex buffers: each refusal with its own text (and no buffer made), the
// ranged forms cut their count to the vertices that remain, and a copy into a growing buffer grows it.
TEST_F(VertexBuffers, ByteBuffersFromVertexBuffersCheckTheirArguments) {
    double fmt = Format({"vertex_format_add_position_3d", "vertex_format_add_colour", "vertex_format_add_texcoord"});
    int bytes = (int)Call("buffer_create", {96, 0, 1}).Num();
    for (int i = 0; i < 96; i++) BufferTable_Get(bytes)->m_pData[i] = (uint8_t)i;
    double vb = Call("vertex_create_buffer_from_buffer", {bytes, fmt}).Num(); // four vertices of 24 bytes
    // A second copy of the same data, because a frozen buffer cannot be thawed and the other cases
    // need vb readable.
    double frozen = Call("vertex_create_buffer_from_buffer", {bytes, fmt}).Num();
    Call("vertex_freeze", {frozen});
    double empty = Call("vertex_create_buffer").Num();
    double dest = Call("buffer_create", {1, 1, 1}).Num(); // growing
    ASSERT_TRUE(ErrorLog::Texts().empty());
    // The creating calls take buffer, type and alignment, and their ranged form adds first vertex
    // and count. The copy takes buffer, first vertex, count, destination and byte offset. With
    // four vertices, a first vertex of 4 is the smallest one out of range.
    struct Case {
        const char* builtin;
        std::vector<double> args;
        const char* text;
    } cases[] = {
        {"buffer_create_from_vertex_buffer", {99, 1, 1}, "buffer_create_from_vertex_buffer: Specified vertex buffer doesn't exist."},
        {"buffer_create_from_vertex_buffer", {frozen, 1, 1},
         "buffer_create_from_vertex_buffer: Can't create buffer from frozen vertex buffer."},
        {"buffer_create_from_vertex_buffer", {empty, 1, 1},
         "buffer_create_from_vertex_buffer: Can't create buffer from empty vertex buffer."},
        {"buffer_create_from_vertex_buffer", {vb, 1, 2000}, "buffer_create_from_vertex_buffer: Illegal alignment size"},
        {"buffer_create_from_vertex_buffer_ext", {99, 1, 1, 0, 1},
         "buffer_create_from_vertex_buffer_ext: Specified vertex buffer doesn't exist."},
        {"buffer_create_from_vertex_buffer_ext", {frozen, 1, 1, 0, 1},
         "buffer_create_from_vertex_buffer_ext: Can't create buffer from frozen vertex buffer."},
        {"buffer_create_from_vertex_buffer_ext", {empty, 1, 1, 0, 1},
         "buffer_create_from_vertex_buffer_ext: Can't create buffer from empty vertex buffer."},
        {"buffer_create_from_vertex_buffer_ext", {vb, 1, 0, 0, 1}, "buffer_create_from_vertex_buffer_ext: Illegal alignment size"},
        {"buffer_create_from_vertex_buffer_ext", {vb, 1, 1, 0, 0},
         "buffer_create_from_vertex_buffer_ext: Specified number of verts invalid."},
        {"buffer_create_from_vertex_buffer_ext", {vb, 1, 1, 4, 1},
         "buffer_create_from_vertex_buffer_ext: Specified start vertex out of range."},
        {"buffer_create_from_vertex_buffer_ext", {vb, 1, 1, -1, 1},
         "buffer_create_from_vertex_buffer_ext: Specified start vertex out of range."},
        {"buffer_copy_from_vertex_buffer", {99, 0, 1, dest, 0}, "buffer_copy_from_vertex_buffer: Illegal Vertex Buffer Index"},
        {"buffer_copy_from_vertex_buffer", {frozen, 0, 1, dest, 0},
         "buffer_copy_from_vertex_buffer: Can't copy from frozen vertex buffer."},
        {"buffer_copy_from_vertex_buffer", {empty, 0, 1, dest, 0},
         "buffer_copy_from_vertex_buffer: Can't copy from empty vertex buffer."},
        {"buffer_copy_from_vertex_buffer", {vb, 0, 0, dest, 0}, "buffer_copy_from_vertex_buffer: Specified number of verts invalid."},
        {"buffer_copy_from_vertex_buffer", {vb, 4, 1, dest, 0}, "buffer_copy_from_vertex_buffer: Specified start vertex out of range."},
        {"buffer_copy_from_vertex_buffer", {vb, 0, 1, 99, 0}, "buffer_copy_from_vertex_buffer: Illegal Destination Buffer Index"},
    };
    for (const Case& c : cases) {
        ErrorLog::Texts().clear();
        std::vector<Arg> args(c.args.begin(), c.args.end());
        Result r = Call(c.builtin, args);
        EXPECT_EQ(ErrorLog::Texts(), std::vector<std::string>{c.text}) << c.builtin;
        // Only the creating builtins are held to -1 here. For the copy the proof is the
        // destination, whose size is checked after the loop.
        if (std::string(c.builtin) != "buffer_copy_from_vertex_buffer") EXPECT_EQ(r.Num(), -1) << c.text;
    }
    EXPECT_EQ(BufferTable_Get((int)dest)->m_Size, 1) << "no refused copy wrote anything";
    ErrorLog::Texts().clear();
    // Ten vertices from the third: the two that remain.
    int part = (int)Call("buffer_create_from_vertex_buffer_ext", {vb, 1, 1, 2, 10}).Num();
    ASSERT_GE(part, 0);
    // From vertex 2 of four only two remain, so ten become two: 48 bytes, from source byte 2 x 24
    // = 48 up to 95.
    EXPECT_EQ(BufferTable_Get(part)->m_Size, 48);
    EXPECT_EQ(BufferTable_Get(part)->m_pData[0], 48);
    EXPECT_EQ(BufferTable_Get(part)->m_pData[47], 95);
    // The last vertex (five asked) at offset 2 of a one-byte growing buffer.
    Call("buffer_copy_from_vertex_buffer", {vb, 3, 5, dest, 2});
    IBuffer* d = BufferTable_Get((int)dest);
    // Offset 2 plus one vertex of 24 bytes needs 26. The growth may leave more than that, so this
    // is a lower bound, and it stops the test before the reads below could leave the block.
    ASSERT_GE(d->m_Size, 26);
    EXPECT_EQ(d->m_pData[2], 72);
    EXPECT_EQ(d->m_pData[25], 95);
    EXPECT_TRUE(ErrorLog::Texts().empty());
}

// The vertex is 36 bytes: position and normal of 12 each, 4 for the colour and 8 for the texture
// coordinates. The contents do not matter, only how many draw calls they cause.
TEST_F(VertexBuffers, LargeListsAreDrawnInPieces) {
    double fmt = Format({"vertex_format_add_position_3d", "vertex_format_add_normal", "vertex_format_add_colour",
                         "vertex_format_add_texcoord"});
    int bytes = (int)Call("buffer_create", {100000 * 36, 0, 1}).Num();
    int vb = (int)Call("vertex_create_buffer_from_buffer_ext", {bytes, fmt, 0, 100000}).Num();
    EXPECT_EQ(Call("vertex_get_number", {vb}).Num(), 100000);
    // Flushing before the count is read keeps earlier pending work out of the difference, and
    // flushing after the submit brings its own draws in.
    GraphicsFlush();
    int64_t calls = DebugOverlay_DrawCallCount;
    Call("vertex_submit", {vb, 4, -1});
    GraphicsFlush();
    // Two calls mean that one piece holds fewer than 100,000 vertices but at least about half of
    // them.
    EXPECT_EQ(DebugOverlay_DrawCallCount - calls, 2);
    calls = DebugOverlay_DrawCallCount;
    Call("vertex_submit", {vb, 5, -1}); // a strip this large is not drawn
    GraphicsFlush();
    // The strip is dropped silently: no draw call and, as the next check shows, no error text.
    EXPECT_EQ(DebugOverlay_DrawCallCount - calls, 0);
    EXPECT_TRUE(ErrorLog::Texts().empty());
}

// A mesh of 2,304 textured, coloured triangles: submitted on the left, frozen and drawn on the right.
TEST_F(VertexBuffers, MeshSubmittedAndFrozen) {
    // Two halves of 96 pixels side by side, one for each way of drawing.
    ASSERT_TRUE(golden::ResizeBackBuffer(192, 96));
    GR_Draw_ClearAlpha(0x302020, 1.0f);
    std::vector<uint32_t> checker(8 * 8);
    // Squares of two by two texels, so the eight texel row shows four of them.
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) checker[y * 8 + x] = ((x / 2 + y / 2) & 1) ? 0xFFFFFFFFu : 0xFF909090u;
    int tex = MakeTexture(8, 8, checker);
    double fmt = Format({"vertex_format_add_position", "vertex_format_add_colour", "vertex_format_add_texcoord"});
    int vb = (int)Call("vertex_create_buffer").Num();
    Call("vertex_begin", {vb, fmt});
    // 48 x 24 cells of six vertices make 6,912. At 20 bytes each that is 138,240 bytes, so the
    // default 32,768 byte buffer also has to grow several times while being written.
    const int cols = 48, rows = 24;
    auto point = [&](int c, int r, double* x, double* y) {
        *x = 4 + c * 1.8 + 3 * std::sin(r * 0.4);
        *y = 4 + r * 3.7 + 2 * std::sin(c * 0.3);
    };
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < cols; c++) {
            // Two triangles for each cell, sharing the diagonal from its top right to its bottom
            // left corner.
            const int corner[6][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 1}};
            for (auto& k : corner) {
                double x, y;
                // Neighbouring cells compute a shared corner from the same column and row, so no
                // gaps open. The largest x is at most 4 + 86.4 + 3 = 93.4, which keeps the mesh
                // out of the right half.
                point(c + k[0], r + k[1], &x, &y);
                // The largest values are 235, 230 and 210, so the masks cut nothing. Setting 0x40
                // in each channel below keeps the mesh from going black.
                int colour = ((c * 5) & 255) | (((r * 10) & 255) << 8) | ((((c + r) * 3) & 255) << 16);
                Call("vertex_position", {vb, x, y});
                Call("vertex_colour", {vb, colour | 0x404040, 1});
                Call("vertex_texcoord", {vb, (c + k[0]) / 8.0, (r + k[1]) / 8.0});
            }
        }
    Call("vertex_end", {vb});
    EXPECT_EQ(Call("vertex_get_number", {vb}).Num(), rows * cols * 6);
    // The texture coordinates run up to 48 / 8 = 6 across and 24 / 8 = 3 down, so the checker must
    // repeat.
    GR_Texture_SetRepeat(true);
    Call("vertex_submit", {vb, 4, tex});
    Call("vertex_freeze", {vb});
    // Set only after the first submit, so just the frozen draw moves, by exactly half the width.
    // The comparison below relies on that whole pixel distance.
    GR_Transform_SetTranslation(96, 0, 0);
    Call("vertex_submit", {vb, 4, tex});
    GR_Transform_SetIdentity();
    GR_Texture_SetRepeat(false);
    EXPECT_TRUE(ErrorLog::Texts().empty());
    // Both halves are the same picture.
    int w = 0, h = 0;
    std::vector<uint32_t> px = golden::BackBuffer(&w, &h);
    int differing = 0;
    // Pairs each pixel of the left half with the one 96 further right in the same row.
    for (int y = 0; y < h; y++)
        for (int x = 0; x < 96; x++) differing += px[(size_t)y * w + x] != px[(size_t)y * w + x + 96];
    EXPECT_EQ(differing, 0);
    // The comparison of the halves would miss a mistake that both paths make alike; the stored
    // picture catches that.
    golden::ExpectBackBuffer("vertex_mesh");
}

} // namespace
