/*
 * Calls the buffer builtins by their script names through Call, and judges them by the returned
 * values, the messages kept in ErrorLog and the files left in the sandbox folders. BufferBuiltins
 * empties the buffer table after each test, so ids start from 0 again; BufferGroups adds a runner
 * that records the event of each finished asynchronous save or load. A request is queued first and
 * carried out by Async_ProcessList, so those tests queue, process, and then look at the files and
 * at g_saveLoadEvents. While a request holds a buffer, its m_InUse is set and the buffer cannot be
 * deleted.
 */
#include "Buffer/Buffer_Manager.h"
#include "Support/Support_Async.h"
#include "Support/Support_Data_Structures.h"
#include "../TestSupport/BuiltinCall.h"
#include "../TestSupport/FileSandboxFixture.h"
#include <gtest/gtest.h>
#include <random>

// Sets up the sandbox folders before the error hooks, and undoes them in the opposite order. Tests
// below count on the table being empty at their start: the first buffer_create of a test is
// expected to give id 0.
class BufferBuiltins : public FileSandboxTest {
protected:
    void SetUp() override {
        FileSandboxTest::SetUp();
        // The flag is static, as the registration outlives each fixture object: the builtins are
        // registered once per process, while the error log is installed anew for each test.
        static bool registered = false;
        if (!registered) InitFunctions_Buffer();
        registered = true;
        ErrorLog::Install();
    }
    void TearDown() override {
        // Buffers go first, while the error hooks and the sandbox are still in place.
        BufferTable_DeleteAll();
        Error_SetReportHook(nullptr);
        VM_SetErrorReporter(nullptr);
        FileSandboxTest::TearDown();
    }
};

// With ids 0, 1 and 2 taken and 1 deleted, the next buffer gets 1, not 3. A script that keeps a
// deleted id may therefore reach a newer buffer, here one of another type.
TEST_F(BufferBuiltins, IdsAreReusedLowestFirst) {
    EXPECT_EQ(Call("buffer_create", {16, eBuffer_Grow, 1}).Num(), 0);
    EXPECT_EQ(Call("buffer_create", {16, eBuffer_Fixed, 1}).Num(), 1);
    EXPECT_EQ(Call("buffer_create", {16, eBuffer_Fast, 1}).Num(), 2);
    Call("buffer_delete", {1});
    EXPECT_FALSE(Call("buffer_exists", {1}).Num());
    EXPECT_EQ(Call("buffer_create", {16, eBuffer_Wrap, 1}).Num(), 1);
    EXPECT_EQ(Call("buffer_get_type", {1}).Num(), eBuffer_Wrap);
    // An id never given out is an ordinary question for buffer_exists: the answer is a false of
    // boolean kind, and no error is logged. An undefined value as id is likewise answered quietly,
    // with -1, by buffer_get_type.
    Result e = Call("buffer_exists", {99});
    EXPECT_EQ(e.Kind(), (uint32_t)VALUE_BOOL);
    EXPECT_EQ(e.Num(), 0);
    EXPECT_EQ(Call("buffer_get_type", {Arg::Value(QNValue_MakeUndefined())}).Num(), -1);
    EXPECT_TRUE(ErrorLog::Texts().empty());
}

// Each refused creation gives -1 and its own message. Alignments 0 and 1025 lie just outside the
// accepted range, whose upper end, 1024, is tried below.
TEST_F(BufferBuiltins, CreationChecks) {
    struct { int size, kind, align; double expect; const char* error; } cases[] = {
        {0, eBuffer_Grow, 1, -1, "buffer_create: Illegal size"},
        {8, eBuffer_Grow, 0, -1, "buffer_create: Illegal alignment size"},
        {8, eBuffer_Grow, 1025, -1, "buffer_create: Illegal alignment size"},
        {8, eBuffer_Network, 1, -1, "FATAL Unknown buffer type"},
        {8, -1, 1, -1, "FATAL Unknown buffer type"},
    };
    for (auto& c : cases) {
        // Emptied for each case, so that a message left by an earlier one, such as the alignment
        // text that two cases share, cannot satisfy the check.
        ErrorLog::Texts().clear();
        EXPECT_EQ(Call("buffer_create", {c.size, c.kind, c.align}).Num(), c.expect);
        EXPECT_TRUE(ErrorLog::Has(c.error)) << c.error;
    }
    // These two alignments pass the creation check, yet the buffer made with them reports an
    // alignment of 1.
    for (int align : {512, 1024}) {
        int id = (int)Call("buffer_create", {8, eBuffer_Grow, align}).Num();
        EXPECT_EQ(Call("buffer_get_alignment", {id}).Num(), 1);
    }
}

// Writes five values at an alignment of 4 into a buffer that starts with 4 bytes and has to grow,
// then reads them back in the same order from the start. Reads must use the same types in the same
// order, since the buffer holds no record of what was written where.
TEST_F(BufferBuiltins, WriteReadPeekPokeThroughScriptValues) {
    int b = (int)Call("buffer_create", {4, eBuffer_Grow, 4}).Num();
    EXPECT_EQ(Call("buffer_write", {b, eBuffer_U8, 255}).Num(), 0);
    EXPECT_EQ(Call("buffer_write", {b, eBuffer_U32, 4294967295.0}).Num(), 0);
    EXPECT_EQ(Call("buffer_write", {b, eBuffer_String, "héllo"}).Num(), 0);
    EXPECT_EQ(Call("buffer_write", {b, eBuffer_F64, 0.1}).Num(), 0);
    EXPECT_EQ(Call("buffer_write", {b, eBuffer_String, 12}).Num(), 0); // a number is written as its text
    // Each value starts at the next multiple of 4: the byte at 0 ends at 1, the 32-bit word fills
    // 4 to 8, the six UTF-8 bytes of "héllo" and their terminator fill 8 to 15, the double 16 to
    // 24, and "12" with its terminator 24 to 27.
    EXPECT_EQ(Call("buffer_tell", {b}).Num(), 27);
    Call("buffer_seek", {b, eBuffer_SeekStart, 0});
    EXPECT_EQ(Call("buffer_read", {b, eBuffer_U8}).Num(), 255);
    // 4294967295 is past the range of a signed 32-bit integer, so the value comes back as a 64-bit
    // one; the kind is checked as well as the number.
    Result u = Call("buffer_read", {b, eBuffer_U32});
    EXPECT_EQ(u.Kind(), (uint32_t)VALUE_INT64);
    EXPECT_EQ(u.v.v64, 4294967295ll);
    EXPECT_EQ(Call("buffer_read", {b, eBuffer_String}).Text(), "héllo");
    EXPECT_EQ(Call("buffer_read", {b, eBuffer_F64}).Num(), 0.1);
    EXPECT_EQ(Call("buffer_read", {b, eBuffer_String}).Text(), "12");
    // Reading back -2, not 65534, shows that the 16-bit type keeps its sign.
    Call("buffer_poke", {b, 1, eBuffer_S16, -2});
    EXPECT_EQ(Call("buffer_peek", {b, 1, eBuffer_S16}).Num(), -2);
    EXPECT_EQ(Call("buffer_sizeof", {eBuffer_F64}).Num(), 8);
    // A string has no fixed size, which is reported as 0, not as an error.
    EXPECT_EQ(Call("buffer_sizeof", {eBuffer_String}).Num(), 0);
    EXPECT_TRUE(ErrorLog::Texts().empty());
}

TEST_F(BufferBuiltins, MisuseMessages) {
    int f = (int)Call("buffer_create", {8, eBuffer_Fixed, 1}).Num();
    // From position 6 of 8 a 32-bit read would need bytes 6 to 9, so it runs over the end by two
    // bytes and gives 0 with a message.
    Call("buffer_seek", {f, eBuffer_SeekStart, 6});
    EXPECT_EQ(Call("buffer_read", {f, eBuffer_U32}).Num(), 0);
    EXPECT_TRUE(ErrorLog::Has("Attempting to read from outside the buffer, returning 0"));
    EXPECT_EQ(Call("buffer_write", {42, eBuffer_U8, 1}).Num(), -1);
    EXPECT_TRUE(ErrorLog::Has("Illegal Buffer Index"));
    Call("buffer_copy", {f, 0, 4, f, 4});
    EXPECT_TRUE(ErrorLog::Has("Source and Destination buffers can't be the same"));
    Call("buffer_copy", {f, 0, 4, 42, 4});
    EXPECT_TRUE(ErrorLog::Has("Illegal Source Buffer Index"));
    Call("buffer_get_address", {42});
    EXPECT_TRUE(ErrorLog::Has("buffer_get_address: Illegal Buffer Index"));
    Call("buffer_get_surface", {f, 3, 0, 0, 0});
    EXPECT_TRUE(ErrorLog::Has("Error in buffer_get_surface(): surface does not exist"));
    Call("buffer_create_from_vertex_buffer", {0, eBuffer_Grow, 1});
    EXPECT_TRUE(ErrorLog::Has("buffer_create_from_vertex_buffer: Specified vertex buffer doesn't exist."));
    // Sets by hand the mark that an asynchronous request puts on a buffer it holds. The delete
    // must then be refused and the id stay valid.
    BufferTable_Get(f)->m_InUse = 1;
    Call("buffer_delete", {f});
    EXPECT_TRUE(ErrorLog::Has("Cannot delete buffer, it's in use"));
    EXPECT_TRUE(Call("buffer_exists", {f}).Num());
    BufferTable_Get(f)->m_InUse = 0;
    // Emptied here because the misuse above filled it: the check after the two deletes is that
    // neither of them logs anything.
    ErrorLog::Texts().clear();
    Call("buffer_delete", {f});
    Call("buffer_delete", {f}); // an invalid id does nothing
    EXPECT_TRUE(ErrorLog::Texts().empty());
}

// A copy between two wrapping buffers goes round both for as many bytes as it is asked, the last byte written to
// each place staying there: a size of two gigabytes between buffers of a few bytes ends at once with that result.
TEST_F(BufferBuiltins, CopiesRoundTwoWrappingBuffersEndWithTheLastBytesWritten) {
    // One copy: size bytes from sourceOffset of a wrapping buffer holding source, into a wrapping
    // buffer of destSize bytes at destOffset, which may be negative.
    struct Case {
        std::string source;
        int sourceOffset, size, destSize, destOffset;
    };
    // The first case fits without wrapping and leaves ".ab.". The second takes b, c, a, b from
    // offset 1 and puts them at places 3, 0, 1, 2, leaving "cabb". Sizes near INT32_MAX go round
    // both buffers many millions of times.
    const Case cases[] = {
        {"abc", 0, 2, 4, 1},          {"abc", 1, 4, 4, 3},        {"abc", 2, 23, 4, 1},
        {"abcdefg", 5, 1000, 3, 2},   {"abc", 0, INT32_MAX, 4, 1}, {"abcde", 4, INT32_MAX - 6, 7, 6},
        {"ab", 1, INT32_MAX, 5, -3},  {"z", 0, INT32_MAX, 1, 0},
    };
    for (const Case& c : cases) {
        const int srcSize = (int)c.source.size();
        int src = (int)Call("buffer_create", {srcSize, eBuffer_Wrap, 1}).Num();
        for (int i = 0; i < srcSize; ++i) Call("buffer_poke", {src, i, eBuffer_U8, (int)c.source[(size_t)i]});
        int dest = (int)Call("buffer_create", {c.destSize, eBuffer_Wrap, 1}).Num();
        // Dots mark the places a short copy never reaches, so that a stray write shows in the
        // comparison.
        Call("buffer_fill", {dest, 0, eBuffer_U8, (int)'.', c.destSize});
        Call("buffer_copy", {src, c.sourceOffset, c.size, dest, c.destOffset});
        // Byte k of the copy lands at destOffset + k and comes from sourceOffset + k, both round their buffers.
        std::string expected(c.destSize, '.');
        // Only the last destSize bytes of the copy can survive, as they cover each place once. The
        // expected text is built from those alone: for a size of INT32_MAX and a destination of 5,
        // five passes instead of two thousand million.
        const int64_t from = std::max<int64_t>(0, (int64_t)c.size - c.destSize);
        for (int64_t k = from; k < c.size; ++k) {
            // The remainder takes the sign of its left side, so destSize is added and the
            // remainder taken again to stay within the buffer: -3 of 5 gives -3, then 2. The sum
            // is in 64 bits because an offset added to a k near INT32_MAX would overflow an int.
            int64_t at = ((c.destOffset + k) % c.destSize + c.destSize) % c.destSize;
            expected[(size_t)at] = c.source[(size_t)((c.sourceOffset + k) % srcSize)];
        }
        std::string got;
        for (int i = 0; i < c.destSize; ++i) got += (char)Call("buffer_peek", {dest, i, eBuffer_U8}).Num();
        EXPECT_EQ(got, expected) << c.source << " from " << c.sourceOffset << ", " << c.size << " bytes to "
                                 << c.destOffset << " of " << c.destSize;
        Call("buffer_delete", {src});
        Call("buffer_delete", {dest});
    }
}

// A base64 text past 1 GiB is refused (its size is worked out in 64 bits: near 2 GB the 32-bit sum wrapped and the
// heap was overwritten); one call grows a buffer by at most 256 MiB.
TEST_F(BufferBuiltins, HugeEncodingsAndGrowthAreRefused) {
    // 805306368 bytes (768 MiB) encode to exactly 1 GiB, four characters for every three bytes.
    // The 3 bytes more push the text over the limit.
    int big = (int)Call("buffer_create", {805306371.0, eBuffer_Fixed, 1}).Num();
    ASSERT_GE(big, 0);
    EXPECT_EQ(Call("buffer_base64_encode", {big, 0, -1}).Text(), "");
    // A size of -1 reaches to the buffer's end, which leaves 3 bytes from this offset. They are
    // still zero from creation and encode as "AAAA", so it is the length of the text that was
    // refused above, not the buffer.
    EXPECT_EQ(Call("buffer_base64_encode", {big, 805306368.0, -1}).Text(), "AAAA");
    Call("buffer_delete", {big});
    int b = (int)Call("buffer_create", {16, eBuffer_Fixed, 1}).Num();
    // A refused resize leaves the buffer at its old size and usable, as the resize to 1000 then
    // shows.
    Call("buffer_resize", {b, 2147483647.0});
    EXPECT_EQ(Call("buffer_get_size", {b}).Num(), 16);
    Call("buffer_resize", {b, 1000});
    EXPECT_EQ(Call("buffer_get_size", {b}).Num(), 1000);
    int g = (int)Call("buffer_create", {1, eBuffer_Grow, 1}).Num();
    // Reaching this position would take far more growth than the 256 MiB (268435456 bytes) one
    // call may add, so the write must leave the size at 1.
    Call("buffer_seek", {g, 0, 2000000000.0});
    Call("buffer_write", {g, eBuffer_U8, 1});
    EXPECT_EQ(Call("buffer_get_size", {g}).Num(), 1);
}

// A buffer file that cannot be written gives -1 and a console line; the "temprloc" option accepts only a folder in
// the system's temporary folder, so "/" cannot switch the write sandbox off.
TEST_F(BufferBuiltins, FailedSavesAndTempLocations) {
    int b = (int)Call("buffer_create", {3, eBuffer_Fixed, 1}).Num();
    mkdir(dataHome.c_str(), 0755);
    mkdir(saveRoot.c_str(), 0755);
    // A folder stands where the file should go, so opening it for writing fails whatever the
    // permissions are, even when the tests run as root.
    mkdir((saveRoot + "taken").c_str(), 0755);
    EXPECT_EQ(Call("buffer_save", {b, "taken"}).Num(), -1);
    EXPECT_TRUE(HasLine("Unable to save buffer file taken\n"));
    EXPECT_EQ(Call("buffer_save", {b, "fine.sav"}).Num(), 0);
    Call("buffer_async_group_option", {"temprloc", "/"});
    EXPECT_TRUE(HasLine("Error! not allowing temporary location '/'"));
    EXPECT_FALSE(SandboxAllowList_Contains(eSandbox_Write, "/etc/passwd"));
    EXPECT_EQ(Call("buffer_save", {b, "/etc/kxl_should_not_exist"}).Num(), -1);
    // The sandbox root lies in the temporary folder, so this location is accepted, and paths below
    // it become writable too.
    Call("buffer_async_group_option", {"temprloc", (root + "/scratch").c_str()});
    EXPECT_TRUE(SandboxAllowList_Contains(eSandbox_Write, (root + "/scratch/x").c_str()));
}

// The three bytes "abc" go through a save, a load, both digests and base64. The digests are the
// published ones for "abc", so they check the algorithms and not merely that two calls agree.
TEST_F(BufferBuiltins, FilesDigestsAndBase64) {
    int b = (int)Call("buffer_create", {3, eBuffer_Fixed, 1}).Num();
    // The text type writes no terminator, so three characters fill the buffer of 3 exactly.
    Call("buffer_poke", {b, 0, eBuffer_Text, "abc"});
    EXPECT_EQ(Call("buffer_save", {b, "dir/a.sav"}).Num(), 0); // reports 0 even when written
    EXPECT_EQ(ReadFile(saveRoot + "dir/a.sav"), "abc");
    int l = (int)Call("buffer_load", {"dir/a.sav"}).Num();
    ASSERT_GE(l, 0);
    EXPECT_EQ(Call("buffer_get_size", {l}).Num(), 3);
    EXPECT_EQ(Call("buffer_md5", {l, 0, -1}).Text(), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(Call("buffer_sha1", {l, 0, -1}).Text(), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(Call("buffer_base64_encode", {l, 0, -1}).Text(), "YWJj");
    int d = (int)Call("buffer_base64_decode", {"YWJj"}).Num();
    EXPECT_EQ(Call("buffer_get_size", {d}).Num(), 3);
    EXPECT_EQ(Call("buffer_base64_encode", {d, 0, -1}).Text(), "YWJj");
    // Decoding into a buffer at an offset writes only the decoded bytes.
    int e = (int)Call("buffer_create", {6, eBuffer_Fixed, 1}).Num();
    // 0x2E is a dot. "YWI=" decodes to the two bytes "ab", which replace places 1 and 2 and leave
    // the other four dots alone.
    Call("buffer_fill", {e, 0, eBuffer_U8, 0x2E, 6});
    Call("buffer_base64_decode_ext", {e, "YWI=", 1});
    EXPECT_EQ(Call("buffer_base64_encode", {e, 0, -1}).Text(), "LmFiLi4u"); // ".ab..."
    EXPECT_EQ(Call("buffer_load", {"missing.sav"}).Num(), -1);
    EXPECT_TRUE(ErrorLog::Has("Cannot load buffer file"));
    // Offset 1 and size 1 pick the "b" out of "abc". The partial load below then takes one byte
    // from the start of that file and puts it at place 2 of l, over the "c".
    Call("buffer_save_ext", {b, "part.sav", 1, 1});
    EXPECT_EQ(ReadFile(saveRoot + "part.sav"), "b");
    Call("buffer_load_partial", {l, "part.sav", 0, 1, 2});
    EXPECT_EQ(Call("buffer_peek", {l, 2, eBuffer_U8}).Num(), 'b');
    // A size of -1 fills to the end, so the last of the three bytes is 7 as well.
    Call("buffer_fill", {b, 0, eBuffer_U8, 7, -1});
    EXPECT_EQ(Call("buffer_peek", {b, 2, eBuffer_U8}).Num(), 7);
}

namespace {
std::vector<std::pair<int, std::pair<double, double>>> g_saveLoadEvents; // subtype, (id, status)
// Runs in place of the script's event. The load map is read here, during the event, and its values
// copied out, so the tests do not depend on the map afterwards.
void CaptureSaveLoad(int subtype) {
    CDS_Map* m = DsMap_Get(Async_GetLoadMap());
    ASSERT_NE(m, nullptr);
    // The lookup key is freed at once; the node found belongs to the map and stays readable. A key
    // that is absent gives -99, which matches neither a status of 0 or 1 nor an error of 0.
    auto num = [&](const char* key) {
        QNValue k = QNValue_MakeUndefined();
        QNValue_SetString(&k, key);
        DsMapNode* n = m->Find(&k);
        QNValue_Free(&k);
        return n ? ValueToReal(&n->value) : -99.0;
    };
    // Expected for failed loads too: their failure shows in status, not in error.
    EXPECT_EQ(num("error"), 0);
    g_saveLoadEvents.push_back({subtype, {num("id"), num("status")}});
}
} // namespace

// Adds the event runner to the buffer fixture. The record is a global that outlives each test, so
// it is cleared before the runner is installed; at the end the requests are ended before the
// buffers they may hold are deleted.
class BufferGroups : public BufferBuiltins {
protected:
    void SetUp() override {
        BufferBuiltins::SetUp();
        g_saveLoadEvents.clear();
        Async_SetEventRunner(CaptureSaveLoad);
    }
    void TearDown() override {
        Async_EndAll();
        Async_SetEventRunner(nullptr);
        BufferBuiltins::TearDown();
    }
};

TEST_F(BufferGroups, SingleSavesAndLoadsUseTheDefaultGroup) {
    int b = (int)Call("buffer_create", {4, eBuffer_Fixed, 1}).Num();
    Call("buffer_poke", {b, 0, eBuffer_Text, "data"});
    // From offset 1 only 3 of the 4 bytes remain, so the 100 asked for become "ata".
    int id = (int)Call("buffer_save_async", {b, "a.sav", 1, 100}).Num(); // the range is cut at the end
    ASSERT_GE(id, 0);
    EXPECT_FALSE(FileExists(saveRoot + "default/a.sav")); // written in the next pass
    Async_ProcessList();
    EXPECT_EQ(ReadFile(saveRoot + "default/a.sav"), "ata");
    ASSERT_EQ(g_saveLoadEvents.size(), 1u);
    EXPECT_EQ(g_saveLoadEvents[0].first, 72);
    EXPECT_EQ(g_saveLoadEvents[0].second, std::make_pair((double)id, 1.0));

    // Put beside the default folder, not in it: a load outside a group still finds the file there.
    WriteFile(saveRoot + "b.sav", "bare");
    int into = (int)Call("buffer_create", {1, eBuffer_Grow, 1}).Num();
    // The whole file goes in at offset 2, so the buffer of 1 byte has to grow to hold bytes 2 to
    // 5.
    int load = (int)Call("buffer_load_async", {into, "b.sav", 2, -1}).Num();
    Call("buffer_delete", {into});
    EXPECT_TRUE(ErrorLog::Has("Cannot delete buffer, it's in use")); // lent until the request ends
    Async_ProcessList();
    EXPECT_EQ(g_saveLoadEvents.back().second, std::make_pair((double)load, 1.0));
    EXPECT_EQ(std::string((char*)BufferTable_Get(into)->m_pData + 2, 4), "bare");
    EXPECT_EQ(BufferTable_Get(into)->m_InUse, 0);
    // A load of a file that does not exist is still accepted and given an id; the failure arrives
    // with its event, as status 0.
    int missing = (int)Call("buffer_load_async", {into, "nothing.sav", 0, -1}).Num();
    Async_ProcessList();
    EXPECT_EQ(g_saveLoadEvents.back().second, std::make_pair((double)missing, 0.0));
}

TEST_F(BufferGroups, GroupsWriteIntoTheirFolder) {
    int b = (int)Call("buffer_create", {2, eBuffer_Fixed, 1}).Num();
    Call("buffer_poke", {b, 0, eBuffer_Text, "xy"});
    Call("buffer_async_group_begin", {"slot1"});
    EXPECT_EQ(Call("buffer_async_group_option", {"showdialog", 0}).Num(), 1);
    EXPECT_EQ(Call("buffer_async_group_option", {"bogus", 0}).Num(), 0);
    EXPECT_TRUE(HasLine("unknown option bogus passed to F_BUFFER_Async_Group_Option\n"));
    // Inside a group a save gives no id of its own. The id comes from buffer_async_group_end, and
    // one event answers for both files.
    EXPECT_EQ(Call("buffer_save_async", {b, "one.dat", 0, 1}).Num(), -1);
    Call("buffer_save_async", {b, "two.dat", 0, 2});
    int id = (int)Call("buffer_async_group_end").Num();
    Async_ProcessList();
    EXPECT_EQ(ReadFile(saveRoot + "slot1/one.dat"), "x");
    EXPECT_EQ(ReadFile(saveRoot + "slot1/two.dat"), "xy");
    EXPECT_EQ(g_saveLoadEvents.back().second, std::make_pair((double)id, 1.0));
    EXPECT_TRUE(ErrorLog::Texts().empty());
}

// Each case is a list of steps, turned into calls by the loop below, of which the last one must
// raise the fatal error.
TEST_F(BufferGroups, GroupMisuseIsFatal) {
    int b = (int)Call("buffer_create", {2, eBuffer_Grow, 1}).Num();
    struct { std::vector<const char*> calls; const char* error; } cases[] = {
        {{"end"}, "FATAL no matching buffer_group_begin"},
        {{"begin", "begin"}, "FATAL only one buffer group at a time"},
        {{"badname"}, "FATAL Group name should not contain whitespace or slash characters."},
        {{"begin", "end"}, "FATAL no content in group to save"},
        {{"begin", "load", "save"}, "FATAL mixing async save and loads in the same group"},
        {{"begin", "save", "load"}, "FATAL mixing async save and loads in the same group"},
    };
    for (auto& c : cases) {
        ErrorLog::Texts().clear();
        for (const char* step : c.calls) {
            std::string s = step;
            if (s == "begin") Call("buffer_async_group_begin", {"g"});
            else if (s == "badname") Call("buffer_async_group_begin", {"a/b"});
            else if (s == "end") Call("buffer_async_group_end");
            else if (s == "load") Call("buffer_load_async", {b, "f", 0, -1});
            else Call("buffer_save_async", {b, "f", 0, -1});
        }
        EXPECT_TRUE(ErrorLog::Has(c.error)) << c.error;
        // A failed case can leave its group open, as two begins do, and the next begin would then
        // fail for the wrong reason.
        Buffer_ResetAsyncGroup();
    }
    // The reset must also give back the buffer to which abandoned saves and loads had laid claim,
    // or it could never be deleted.
    EXPECT_EQ(BufferTable_Get(b)->m_InUse, 0);
}

// Random calls with offsets, sizes and types from inside, at and far outside every buffer, on every kind and
// alignment: nothing reads or writes outside a buffer (the sanitizers watch), and sizes stay within limits.
TEST_F(BufferBuiltins, RandomMisuseStaysInsideTheBuffers) {
    // A fixed seed makes a failing run repeatable.
    std::mt19937 rng(2024);
    auto pick = [&](std::initializer_list<int> values) { return *(values.begin() + rng() % values.size()); };
    // Offsets, also used as sizes: one in six is -5000 to -1, one in six within 4 bytes of the
    // end, one in six up to 99999, one in six an extreme or 0 or -1, and the rest inside the
    // buffer. An empty buffer gets 0 there, which avoids a remainder by zero.
    auto offset = [&](int size) {
        switch (rng() % 6) {
        case 0: return -(int)(rng() % 5000) - 1;
        case 1: return size + (int)(rng() % 8) - 4;
        case 2: return (int)(rng() % 100000);
        case 3: return pick({INT32_MIN, INT32_MAX, -1, 0});
        default: return size > 0 ? (int)(rng() % (unsigned)size) : 0;
        }
    };
    std::vector<int> ids;
    // Five kinds by five alignments make 25 buffers, of 1 to 64 bytes each.
    for (int kind : {eBuffer_Fixed, eBuffer_Grow, eBuffer_Wrap, eBuffer_Fast, eBuffer_VBuffer})
        for (int align : {1, 2, 4, 8, 64})
            ids.push_back((int)Call("buffer_create", {1 + (int)(rng() % 64), kind, align}).Num());
    const char* calls[] = {"write", "read", "peek", "poke", "seek", "fill", "copy", "md5", "sha1", "b64e", "b64d",
                           "resize"};
    for (int i = 0; i < 3000; ++i) {
        int id = ids[rng() % ids.size()];
        // Read again on each pass, since earlier calls may have grown or resized the buffer and
        // the offsets near the end must follow it.
        int size = (int)Call("buffer_get_size", {id}).Num();
        int type = 1 + (int)(rng() % 14);
        bool text = rng() % 3 == 0;
        // The cast makes about half of the numbers negative, and the division gives most of them a
        // fraction, so integer types also meet values that they cannot hold.
        double number = (double)(int)rng() / 7.0;
        std::string chars(rng() % 40, 'q');
        auto value = [&] { return text ? Arg(chars) : Arg(number); }; // each call frees the cells it is given
        std::string what = calls[rng() % (sizeof calls / sizeof *calls)];
        // Sizes of fills, copies and encodings are capped at 100000 from above only: negative
        // ones, down to INT32_MIN, still go through. A picked resize is carried out one time in
        // eight.
        if (what == "write") Call("buffer_write", {id, type, value()});
        else if (what == "read") Call("buffer_read", {id, type});
        else if (what == "peek") Call("buffer_peek", {id, offset(size), type});
        else if (what == "poke") Call("buffer_poke", {id, offset(size), type, value()});
        else if (what == "seek") Call("buffer_seek", {id, (int)(rng() % 4), offset(size)});
        else if (what == "fill") Call("buffer_fill", {id, offset(size), type, value(), std::min(offset(size), 100000)});
        else if (what == "copy") Call("buffer_copy", {id, offset(size), std::min(offset(size), 100000),
                                                     ids[rng() % ids.size()], offset(size)});
        else if (what == "md5") Call("buffer_md5", {id, offset(size), offset(size)});
        else if (what == "sha1") Call("buffer_sha1", {id, offset(size), offset(size)});
        else if (what == "b64e") Call("buffer_base64_encode", {id, offset(size), std::min(offset(size), 100000)});
        else if (what == "b64d") Call("buffer_base64_decode_ext", {id, "QUJDRA==", offset(size)});
        else if (what == "resize" && rng() % 8 == 0) Call("buffer_resize", {id, 1 + (int)(rng() % 256)});
        // 16 MiB, a bound that the capped sizes and offsets should never reach. Stopping at the
        // first excess names the call that caused it.
        ASSERT_LE(Call("buffer_get_size", {id}).Num(), 16 << 20) << what;
    }
}

// A file larger than one growth step of a buffer is a failed load, never an empty buffer that looks loaded: the
// builtin says so and gives -1, and an asynchronous load reports status 0.
TEST_F(BufferGroups, FilesTooLargeToLoadAreFailuresNotEmptyBuffers) {
    mkdir(dataHome.c_str(), 0755);
    mkdir(saveRoot.c_str(), 0755);
    std::string big = saveRoot + "big.sav";
    WriteFile(big, "");
    // The file must exist before truncate can lengthen it. Into a buffer of 1 byte, a file of the
    // limit plus 2 needs a growth of the limit plus 1, the smallest that is refused.
    ASSERT_EQ(truncate(big.c_str(), (off_t)IBuffer::kMaxGrowthPerCall + 2), 0); // sparse: no disk used
    EXPECT_EQ(Call("buffer_load", {"big.sav"}).Num(), -1);
    EXPECT_TRUE(ErrorLog::Has("Cannot load buffer file"));
    int into = (int)Call("buffer_create", {1, eBuffer_Grow, 1}).Num();
    int id = (int)Call("buffer_load_async", {into, "big.sav", 0, -1}).Num();
    Async_ProcessList();
    // Checked first, as back() of an empty vector is undefined.
    ASSERT_FALSE(g_saveLoadEvents.empty());
    EXPECT_EQ(g_saveLoadEvents.back().second, std::make_pair((double)id, 0.0));
    EXPECT_EQ(Call("buffer_get_size", {into}).Num(), 1);
    // An empty file still loads as an empty buffer.
    WriteFile(saveRoot + "empty.sav", "");
    // Size 0 is valid here although buffer_create refuses it, so a caller must tell a failed load
    // by the id of -1, not by the size.
    int e = (int)Call("buffer_load", {"empty.sav"}).Num();
    ASSERT_GE(e, 0);
    EXPECT_EQ(Call("buffer_get_size", {e}).Num(), 0);
}
