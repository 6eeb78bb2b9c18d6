// The builder writes a game, the loader reads it back: equal records, names resolved to indices.
#include "Runner_TestUtil.h"
#include "Support/Support_Various.h"
#include "Code/Code_Function.h"
#include "Graphics_API/PNG_Main.h"
#include "Platform/MemoryManager.h"
#include "Code/Code_Variable.h"
#include "Language/Language_Manager.h"
#include "Option/Option_Main.h"
#include "Runner/Runner_Load.h"
#include "Code/Code_Script.h"
#include "Object/Object_Class.h"
#include "Timeline/Timeline_Main.h"
#include "Path/Path_Main.h"
#include <gtest/gtest.h>
#include <cstdint>
#include <cstring>
#include <unistd.h>

namespace {
void Builtin(QNValue&, CInstance*, CInstance*, int, QNValue*) {}

// Reads the 32-bit word at byte offset `at`. It copies the bytes because the bytecode is a byte
// pointer with no promise of alignment, and it does not check the range: `at + 4` must stay within
// m_BytecodeLength.
uint32_t BytecodeWord(const CCode& c, uint32_t at) {
    uint32_t v;
    std::memcpy(&v, c.m_pBytecode + at, 4);
    return v;
}

// The parameter is the data file's format version. Every run starts from an empty engine, with the
// builtins registered before the load, since the loader resolves function names while it reads.
class RoundTrip : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        ResetEngine();
        // Registered first so that draw_it gets index 1 and not 0. A call word that was resolved
        // can then be told from one that was merely zeroed.
        Code_Function_Register("something_else", Builtin, 0);
        Code_Function_Register("draw_it", Builtin, 1);
    }
    // The loaded game lives in globals such as g_Load and g_Options, so it is cleared here before
    // another test can see it.
    void TearDown() override { ResetEngine(); }
};
} // namespace

// Builds one manifest, loads the bytes and compares the engine's globals with what the manifest
// said, chunk by chunk. Checks that later lines rely on, such as counts before indexing and
// pointers before use, are ASSERTs; the others are EXPECTs, so one run reports as many differences
// as possible.
TEST_P(RoundTrip, LoaderReadsBackWhatTheBuilderWrote) {
    const int version = GetParam();
    std::vector<uint8_t> file = BuildFromText(RoundTripManifest(version));
    // Two builds of the same text must agree byte for byte.
    ASSERT_EQ(file, BuildFromText(RoundTripManifest(version))) << "the builder is not deterministic";
    ASSERT_TRUE(Runner_LoadFromMemory(file.data(), (uint32_t)file.size())) << Runner_LoadError();
    EXPECT_TRUE(Runner_AllChunksKnown());

    // Header.
    EXPECT_EQ(g_Load.version, version);
    EXPECT_EQ(g_Load.formatId, 800);
    EXPECT_EQ(g_Load.projectName, "RoundTrip");
    EXPECT_EQ(g_Load.configName, "Release");
    EXPECT_STREQ(g_Load.displayName, "Round Trip");
    EXPECT_EQ(g_Load.gameId, 4242);
    EXPECT_EQ(g_Load.lastInstanceId, 100500);
    EXPECT_EQ(g_Load.lastTileId, 10000500);
    EXPECT_EQ(g_Load.headerWords[3], 4);
    EXPECT_EQ(g_Load.words72[6], 7);
    EXPECT_EQ(g_Load.defaultWidth, 800);
    EXPECT_EQ(g_Load.defaultHeight, 600);
    EXPECT_EQ(g_Load.infoFlags, 0x10001u);
    EXPECT_EQ(g_Load.steamId, 77);
    EXPECT_EQ(g_Load.debuggerPort, 6510);
    EXPECT_EQ(g_Load.roomOrder, (std::vector<int32_t>{2, 0, 1}));
    EXPECT_FALSE(IsVersion2);

    // Options and their constants.
    EXPECT_TRUE(g_Options.newAudio);
    EXPECT_TRUE(g_Options.flags10to14[3]);
    EXPECT_FALSE(g_Options.showCursor);
    EXPECT_EQ(g_Options.scale, 90);
    EXPECT_EQ(g_Options.windowColour, 0x123456u);
    EXPECT_EQ(g_Options.colourDepth, 2);
    EXPECT_EQ(g_Options.resolution, 3);
    EXPECT_EQ(g_Options.frequency, 1);
    EXPECT_STREQ(g_Options.text, "hello");
    EXPECT_TRUE(g_Options.sleepMarginSet);
    EXPECT_EQ(g_Options.sleepMargin, 3);
    EXPECT_EQ(g_Options.drawColour, 0x00FF00u);
    EXPECT_EQ(g_Options.versionMajor, 4);
    ASSERT_EQ(g_Options.constantNames.size(), 2u);
    EXPECT_STREQ(g_Options.constantNames[1], "my_const");
    EXPECT_STREQ(g_Options.constantValues[1], "12");

    // Language table.
    ASSERT_EQ(g_Languages.entryNames.size(), 2u);
    ASSERT_EQ(g_Languages.languages.size(), 2u);
    // The first language is current once a table is loaded; a game without languages leaves -1
    // here.
    EXPECT_EQ(g_Languages.current, 0);
    EXPECT_STREQ(g_Languages.entryNames[1], "farewell");
    EXPECT_STREQ(g_Languages.languages[1].name, "Deutsch");
    EXPECT_STREQ(g_Languages.languages[1].region, "de");
    EXPECT_STREQ(g_Languages.languages[1].texts[0], "Hallo");

    // Scripts and global initialisers.
    ASSERT_EQ(Script_Count(), 2);
    EXPECT_STREQ(Script_GetName(0), "main_script");
    EXPECT_EQ(Script_Find("other_script"), 1);
    EXPECT_EQ(Script_Get(1)->m_CodeIndex, 1);
    EXPECT_EQ(g_Load.globalInit, (std::vector<int32_t>{1}));

    // Code entries.
    ASSERT_EQ(g_Load.codeEntries.size(), 3u);
    // These are built from the entry index alone and take their name, bytecode and counts from the
    // loaded game, so they can only be made after the load.
    CCode main(0, 0), other(1, 0), nested(2, 0);
    EXPECT_STREQ(main.m_pName, "kxl_main");
    // Eight words of 4 bytes. The last word checked below, at offset 28, is therefore the end of
    // this entry.
    EXPECT_EQ(main.m_BytecodeLength, 32u);
    // The opcode is the top byte of an instruction word, and the words are little-endian, so it is
    // found at byte 3.
    EXPECT_EQ(main.m_pBytecode[3], 0xC0); // push.v
    EXPECT_EQ(other.m_pBytecode[3], 0xD9); // call.i
    // Local and argument counts and nested entries are checked from version 15 on. A nested entry
    // has no bytecode of its own: it points at its parent's block and starts at an offset within
    // it, here byte 16 of 32.
    if (version >= 15) {
        EXPECT_EQ(main.m_LocalsCount, 2);
        EXPECT_EQ(main.m_ArgCount, 1);
        EXPECT_EQ(main.m_Flags, 1);
        // Compares the pointers, not the contents: the block must be shared.
        EXPECT_EQ(nested.m_pBytecode, main.m_pBytecode);
        EXPECT_EQ(nested.m_CodeOffset, 16);
        EXPECT_EQ(nested.m_ArgCount, 2);
    }

    // Names resolved to indices in the bytecode: variable ids keep the operand's top four bits; builtin and script
    // calls replace the whole word.
    int scoreId = version >= 15 ? VARIABLE_ID_USER_BASE + 0 : Code_Variable_Find("score");
    int hpId = version >= 15 ? VARIABLE_ID_USER_BASE + 0 : Code_Variable_Find("hp");
    // The top four bits come from the file and the id fills the 28 below. The two uses of score,
    // here and at offset 20, get the same id but keep their own top bits, 0xA and 0xC.
    EXPECT_EQ(BytecodeWord(main, 4), 0xA0000000u | (uint32_t)scoreId);
    EXPECT_EQ(BytecodeWord(main, 20), 0xC0000000u | (uint32_t)scoreId);
    EXPECT_EQ(BytecodeWord(other, 12), 0xF0000000u | (uint32_t)hpId);
    EXPECT_EQ(BytecodeWord(main, 12), 1u) << "draw_it is builtin 1";
    // Script indices are shifted by a base so that a call to script 0 cannot be mistaken for a
    // call to builtin 0.
    EXPECT_EQ(BytecodeWord(other, 4), (uint32_t)FUNCTION_ID_SCRIPT_BASE + 0) << "main_script is script 0";
    EXPECT_EQ(BytecodeWord(main, 28), 0xD0000000u) << "an operand nobody names is left alone";

    if (version >= 15) {
        EXPECT_STREQ(Code_Variable_GlobalName(0), "score");
        EXPECT_STREQ(Code_Variable_InstanceName(0), "hp");
        // "arguments" has a fixed slot of its own, whatever variables the game declares.
        EXPECT_EQ(Code_Variable_FindInstanceSlot("arguments"), VARIABLE_SLOT_ARGUMENTS);
        int n = 0;
        // Local names are kept for each code entry and found by the entry's name; the count comes
        // back through the second argument.
        const char* const* locals = Code_Variable_Locals("kxl_main", &n);
        ASSERT_NE(locals, nullptr);
        ASSERT_EQ(n, 2);
        EXPECT_STREQ(locals[1], "count");
    }

    // Paths, with their settings and points as written.
    ASSERT_EQ(Path_Count(), 2);
    EXPECT_STREQ(Path_GetName(0), "pth_square");
    EXPECT_EQ(Path_Find("pth_smooth"), 1);
    CPath* square = Path_Get(0);
    EXPECT_EQ(square->GetCount(), 3);
    EXPECT_FALSE(square->GetClosed());
    EXPECT_EQ(square->GetPrecision(), 3);
    EXPECT_EQ(square->GetPoint(1).speed, 50);
    EXPECT_FLOAT_EQ(square->GetLength(), 200);
    EXPECT_EQ(Path_Get(1)->GetKind(), 1);
    EXPECT_TRUE(Path_Get(1)->GetClosed());
    EXPECT_EQ(Path_Get(1)->GetCount(), 0);

    // Timelines: moments in step order, each running its code entry.
    ASSERT_EQ(TimeLine_Count(), 2);
    EXPECT_STREQ(TimeLine_GetName(0), "tl_empty");
    // A timeline without moments is valid and still takes an index, so tl_steps is number 1.
    EXPECT_EQ(TimeLine_Get(0)->GetMomentCount(), 0);
    EXPECT_EQ(TimeLine_Find("tl_steps"), 1);
    CTimeLine* steps = TimeLine_Get(1);
    ASSERT_EQ(steps->GetMomentCount(), 2);
    EXPECT_EQ(steps->GetMomentTime(0), 5);
    EXPECT_EQ(steps->GetMomentTime(1), 30);
    // Both pointers are asserted here because the index checks below go through them.
    for (int32_t m = 0; m < 2; ++m) {
        ASSERT_NE(steps->GetMoment(m)->event, nullptr);
        ASSERT_NE(steps->GetMoment(m)->event->code, nullptr);
    }
    // The moments name their code in the opposite order to their own numbers, 1 then 0, so a
    // loader that used the moment's position instead of the stored index would fail.
    EXPECT_EQ(steps->GetMoment(0)->event->code->m_Index, 1); // kxl_other
    EXPECT_EQ(steps->GetMoment(1)->event->code->m_Index, 0); // kxl_main

    // Preparing is a separate step after the load; the scripts' code is looked at only once it has
    // succeeded.
    ASSERT_TRUE(PrepareLoadedGame()) << Runner_LoadError();
    ASSERT_NE(Script_Get(0)->GetCode(), nullptr);
    EXPECT_EQ(Script_FindTopLevel("main_script"), Script_Get(0));
}

// One version on each side of 15, so that both branches of the test above are run.
INSTANTIATE_TEST_SUITE_P(FormatVersions, RoundTrip, ::testing::Values(16, 14));

// Every count, offset and order of the TMLN chunk is checked: a damaged one refuses the file with a TMLN message.
TEST(RunnerLoad, DamagedTimelinesAreRefused) {
    ResetEngine();
    Code_Function_Register("something_else", Builtin, 0);
    Code_Function_Register("draw_it", Builtin, 1);
    // The undamaged file. Each case copies it and overwrites a single word, so no damage carries
    // over to the next case.
    const std::vector<uint8_t> base = BuildFromText(RoundTripManifest(16));
    // Zero can stand for "not found", since the first chunk starts at byte 8 and its body at 16.
    uint32_t body = 0;
    for (uint32_t pos = 8; pos + 8 <= base.size(); pos += 8 + Word(base, pos + 4))
        if (std::memcmp(base.data() + pos, "TMLN", 4) == 0) body = pos + 8;
    ASSERT_NE(body, 0u);
    // The body holds the count, then one file offset for each timeline, so body + 8 leads to the
    // second, tl_steps. Its record is a name offset, a moment count, then pairs of step and event
    // offset; the first pair's event offset is at 12. The event starts with an action count and
    // the first action's offset.
    const uint32_t steps = Word(base, body + 8), momentEvent = Word(base, steps + 12);
    const uint32_t size = (uint32_t)base.size();
    struct Case {
        const char* what;
        // `at` is a byte offset in the file and `value` the word written there. 0x40000000 offsets
        // of 4 bytes and 0x20000000 moments of 8 bytes both come to 2^32, which is 0 in 32-bit
        // arithmetic, so a size check has to avoid that product. (size - steps) / 8 is one moment
        // more than fits after the record's 8-byte head. Step 31 puts the first moment, originally
        // at 5, after the second at 30.
        uint32_t at, value;
    } cases[] = {
        {"timeline count", body, 0x40000000u},
        {"record offset", body + 8, size - 2},
        {"name offset", steps, size + 16},
        {"moment count", steps + 4, 0x20000000u},
        {"moment count past the end", steps + 4, (size - steps) / 8},
        {"event offset", steps + 12, size - 1},
        {"action count", momentEvent, 0x7FFFFFFFu},
        {"action offset", momentEvent + 4, size - 20},
        {"step order", steps + 8, 31},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> f = base;
        std::memcpy(f.data() + c.at, &c.value, 4);
        ResetEngine();
        // ResetEngine empties the function table, so the builtins are registered again for each
        // case. Otherwise the load could fail over an unknown function instead of the damaged
        // timeline.
        Code_Function_Register("something_else", Builtin, 0);
        Code_Function_Register("draw_it", Builtin, 1);
        EXPECT_FALSE(Runner_LoadFromMemory(f.data(), (uint32_t)f.size())) << c.what;
        // The tag in the message shows that the load failed for the intended reason and not in
        // some other chunk.
        EXPECT_NE(Runner_LoadError().find("TMLN"), std::string::npos) << c.what << ": " << Runner_LoadError();
    }
    ResetEngine();
}

// The same scheme as for timelines, applied to the PATH chunk: one damaged word in a copy of a
// good file must refuse the load with a message naming the chunk.
TEST(RunnerLoad, DamagedPathsAreRefused) {
    ResetEngine();
    Code_Function_Register("something_else", Builtin, 0);
    Code_Function_Register("draw_it", Builtin, 1);
    const std::vector<uint8_t> base = BuildFromText(RoundTripManifest(16));
    uint32_t body = 0;
    for (uint32_t pos = 8; pos + 8 <= base.size(); pos += 8 + Word(base, pos + 4))
        if (std::memcmp(base.data() + pos, "PATH", 4) == 0) body = pos + 8;
    ASSERT_NE(body, 0u);
    // The first offset after the count leads to pth_square. In its record the name offset is at 0,
    // the point count at 16, and the points, 12 bytes each, begin at 20.
    const uint32_t square = Word(base, body + 4), size = (uint32_t)base.size();
    struct Case {
        const char* what;
        // 0x15555556 points of 12 bytes make 2^32 + 8, which is only 8 when cut to 32 bits and
        // would look as if it fitted. The last case is subtler: (size - square - 20) / 12 whole
        // points fit before the end of the file, and the count is one more than that.
        uint32_t at, value;
    } cases[] = {
        {"path count", body, 0x40000000u},
        {"record offset", body + 4, size - 8},
        {"name offset", square, size + 100},
        {"point count", square + 16, 0x15555556u},
        {"point count past the end", square + 16, (size - square - 20) / 12 + 1},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> f = base;
        std::memcpy(f.data() + c.at, &c.value, 4);
        ResetEngine();
        Code_Function_Register("something_else", Builtin, 0);
        Code_Function_Register("draw_it", Builtin, 1);
        EXPECT_FALSE(Runner_LoadFromMemory(f.data(), (uint32_t)f.size())) << c.what;
        EXPECT_NE(Runner_LoadError().find("PATH"), std::string::npos) << c.what << ": " << Runner_LoadError();
    }
    ResetEngine();
}

TEST(RunnerLoad, APathsPrecisionIsClampedAsWhenAScriptSetsIt) {
    // Each step of precision doubles the points a smooth piece adds: 22 would make millions.
    const std::vector<uint8_t> base = BuildFromText(RoundTripManifest(16));
    uint32_t body = 0;
    for (uint32_t pos = 8; pos + 8 <= base.size(); pos += 8 + Word(base, pos + 4))
        if (std::memcmp(base.data() + pos, "PATH", 4) == 0) body = pos + 8;
    ASSERT_NE(body, 0u);
    const uint32_t square = Word(base, body + 4);
    const struct {
        // The accepted range is 0 to 8. Values outside it are moved to the nearer end, 22 to 8 and
        // -5 to 0, and the file still loads; it is not refused.
        int32_t stored, loaded;
    } cases[] = {{22, 8}, {-5, 0}, {8, 8}, {INT32_MAX, 8}};
    for (const auto& c : cases) {
        std::vector<uint8_t> f = base;
        // Precision matters only for smooth paths, so the square's kind, 4 bytes into the record,
        // is switched to smooth.
        const int32_t smooth = 1;
        std::memcpy(f.data() + square + 4, &smooth, 4);
        std::memcpy(f.data() + square + 12, &c.stored, 4);
        const float far[2] = {1e6f, 1e6f}; // the last point: legs that stay long through many halvings
        // Past the 20-byte head and two points of 12 bytes, this is byte 44, the third point. Only
        // its x and y are replaced; its speed keeps its value.
        std::memcpy(f.data() + square + 20 + 2 * 12, far, 8);
        ResetEngine();
        Code_Function_Register("something_else", Builtin, 0);
        Code_Function_Register("draw_it", Builtin, 1);
        ASSERT_TRUE(Runner_LoadFromMemory(f.data(), (uint32_t)f.size())) << Runner_LoadError();
        ASSERT_NE(Path_Get(0), nullptr);
        EXPECT_EQ(Path_Get(0)->GetPrecision(), c.loaded) << c.stored;
        // Eight halvings of one piece add at most 1 + 2 + 4 + ... + 128 = 255 points, and the two
        // ends make 257.
        EXPECT_LE(Path_Get(0)->GetComputed().size(), 2u + 255u) << c.stored;
    }
    ResetEngine();
}

TEST(RunnerLoad, UnknownChunkIsReportedAndTheRestStillRead) {
    ResetEngine();
    Code_Function_Register("draw_it", Builtin, 1);
    std::vector<uint8_t> file = BuildFromText(RoundTripManifest(16));
    // The language chunk gets a tag nobody knows; everything around it stays where it was.
    uint32_t pos = 8;
    while (std::memcmp(file.data() + pos, "LANG", 4) != 0) pos += 8 + Word(file, pos + 4);
    // Only the tag changes. The length behind it stays right, so the loader can step over the
    // chunk and find the next one.
    std::memcpy(file.data() + pos, "ABCD", 4);

    // The report of an unknown chunk goes to standard output, while Runner_LoadError holds just
    // the general failure text.
    testing::internal::CaptureStdout();
    bool ok = Runner_LoadFromMemory(file.data(), (uint32_t)file.size());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(ok);
    EXPECT_EQ(Runner_LoadError(), "Failed to load the game\n");
    // The number is the tag read as a little-endian word: A, B, C, D are 0x41 to 0x44, so
    // 0x44434241 = 1145258561.
    EXPECT_NE(out.find("unknown Chunk ABCD:1145258561\n"), std::string::npos) << out;
    EXPECT_EQ(g_Options.scale, 90);
    EXPECT_EQ(Script_Count(), 2) << "the chunks after the unknown one are still read";
    // The language table was in the skipped chunk, so no language is current.
    EXPECT_EQ(g_Languages.current, -1);
    ResetEngine();
}

TEST(RunnerLoad, UnresolvedNameInTheDataFileFailsTheLoad) {
    ResetEngine(); // draw_it is not registered
    std::vector<uint8_t> file = BuildFromText(RoundTripManifest(16));
    EXPECT_FALSE(Runner_LoadFromMemory(file.data(), (uint32_t)file.size()));
    // The exact text matters: this error starts with "Error on load" and names the function,
    // unlike the "The game file is damaged" messages for broken structure.
    EXPECT_EQ(Runner_LoadError(), "Error on load\nUnable to find function draw_it\n");
    ResetEngine();
}

TEST(RunnerLoad, VariableIdsThatCannotBeOperandsAreRefused) {
    // The last number is the id. 2147483647 and -3 have bits set above the lower 28, where an
    // operand keeps its own top four bits. 2000000 would fit in 28 bits and is refused all the
    // same, so the loader's limit is lower than the operand's width.
    for (const char* record : {"variable v -7 2147483647\n", "variable v -1 -3\n", "variable v -5 2000000\n"}) {
        ResetEngine();
        std::vector<uint8_t> file = BuildFromText(std::string("version 16\n") + record);
        EXPECT_FALSE(Runner_LoadFromMemory(file.data(), (uint32_t)file.size())) << record;
        // rfind with position 0 can match only at the very start, so this tests for a prefix.
        EXPECT_EQ(Runner_LoadError().rfind("The game file is damaged: VARI", 0), 0u) << Runner_LoadError();
    }
    ResetEngine();
}

// A game without scripts, code or languages is valid: the counts are zero, codePresent is false
// and the current language is -1.
TEST(RunnerLoad, HeaderOnlyGameWithEmptyChunksLoads) {
    ResetEngine();
    std::vector<uint8_t> file = BuildFromText("version 16\ngame_name \"Tiny\"\n");
    ASSERT_TRUE(Runner_LoadFromMemory(file.data(), (uint32_t)file.size())) << Runner_LoadError();
    EXPECT_EQ(Script_Count(), 0);
    EXPECT_FALSE(g_Load.codePresent);
    EXPECT_EQ(g_Languages.current, -1);
    ResetEngine();
}

// Loads a version 7 file and then a version 16 file. The builder accepts the window and flag
// directives for both, but after loading the old file their values are still the defaults.
TEST(RunnerLoad, OldHeaderLeavesWindowAndFlagsAlone) {
    ResetEngine();
    std::vector<uint8_t> file = BuildFromText("version 7\nwindow 320 200\ninfo_flags 0x8001\n");
    ASSERT_TRUE(Runner_LoadFromMemory(file.data(), (uint32_t)file.size())) << Runner_LoadError();
    EXPECT_EQ(g_Load.defaultWidth, -1);
    EXPECT_EQ(g_Load.infoFlags, 0u);
    EXPECT_FALSE(ObjectRuntimeEnabled);
    ResetEngine();

    // Set before the load, because the loader applies it to the header's flags, and cleared right
    // after it so that later loads keep their full-screen bit.
    Runner_SetInAWindow(true);
    file = BuildFromText("version 16\ninfo_flags 0x8001\nmajor 2\ngame_speed 30\n");
    ASSERT_TRUE(Runner_LoadFromMemory(file.data(), (uint32_t)file.size())) << Runner_LoadError();
    Runner_SetInAWindow(false);
    EXPECT_EQ(g_Load.infoFlags, 0x8000u) << "-inawindow clears the full-screen bit";
    EXPECT_TRUE(ObjectRuntimeEnabled);
    EXPECT_TRUE(IsVersion2);
    ASSERT_TRUE(g_Load.hasGameSpeed);
    EXPECT_EQ(g_Load.gameSpeed, 30.0f);
    EXPECT_EQ(FrameRateTimer_GetTarget(), 30.0) << "the game speed paces the frames";
    // The load has set the frame timer, so the target is put back to 0 by hand and the 30 does not
    // stay behind for other tests.
    FrameRateTimer_SetTarget(0);
    ResetEngine();
}

namespace {
std::vector<std::pair<uint32_t, int32_t>> g_made; // (flags, scale) of every texture made
// Takes the place of the real texture maker. It accepts only data that begins like a PNG, which
// proves that the loader passed the right bytes, records the flags and scale, and hands out the
// ids 40, 41 and so on. They start at 40 so that an id cannot be confused with a texture's index
// in the file.
int MakeTexture(const uint8_t* data, uint32_t maxSize, uint32_t flags, int32_t scale) {
    static const uint8_t kSignature[4] = {0x89, 'P', 'N', 'G'};
    // The size is tested first so that the comparison does not read past short data.
    if (maxSize < 4 || std::memcmp(data, kSignature, 4) != 0) return -1;
    g_made.emplace_back(flags, scale);
    return 40 + (int)g_made.size() - 1;
}
} // namespace

TEST(RunnerLoad, TexturesAreMadeAndPagesGetTheirIds) {
    ResetEngine();
    uint8_t* png = nullptr;
    size_t pngSize = 0;
    const uint32_t pixels[4] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFFFFFFFF};
    ASSERT_TRUE(GR_PNG_Encode(pixels, 2, 2, &png, &pngSize));
    // The process id keeps test programs running at the same time from overwriting each other's
    // file.
    const std::string path = ::testing::TempDir() + "runner_page_" + std::to_string(getpid()) + ".png";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(png, 1, pngSize, f);
    std::fclose(f);
    // The encoder allocates the buffer and the caller releases it, with MEM_FREE.
    MEM_FREE(png);

    for (int major : {1, 2}) {
        std::vector<uint8_t> file = BuildFromText("version 16\nmajor " + std::to_string(major) + "\ntexture " + path +
                                                  " flags=3 scale=2\ntexture " + path +
                                                  "\ntexture_page 0 0 2 2 0 0 2 2 2 2 1\n"
                                                  "texture_page 1 1 1 1 0 0 1 1 1 1 0\n");
        // The next id depends on the list's length, so without clearing it the second round would
        // get 42 and 43.
        g_made.clear();
        Runner_SetTextureMaker(MakeTexture);
        ASSERT_TRUE(Runner_LoadFromMemory(file.data(), (uint32_t)file.size())) << Runner_LoadError();
        ASSERT_EQ(g_made.size(), 2u);
        // The file says flags=3, but only bit 0 reaches the maker.
        EXPECT_EQ(g_made[0].first, 1u) << "bit 0 of the flags is passed on";
        EXPECT_EQ(g_made[0].second, major >= 2 ? 2 : 0) << "the scale exists from major version 2";
        EXPECT_EQ(g_Load.textureIds, (std::vector<int32_t>{40, 41}));
        ASSERT_EQ(g_Load.texturePages.size(), 2u);
        int16_t tex;
        // texturePages holds file offsets. The texture number follows the ten 16-bit fields of an
        // entry, at byte 20, and the loader has replaced the index there with the id that was
        // made: index 1 became 41 and, in the second entry, index 0 became 40.
        std::memcpy(&tex, g_Load.file.base + g_Load.texturePages[0] + 20, 2);
        EXPECT_EQ(tex, 41);
        std::memcpy(&tex, g_Load.file.base + g_Load.texturePages[1] + 20, 2);
        EXPECT_EQ(tex, 40);
        Runner_SetTextureMaker(nullptr);
        ResetEngine();
    }
    // A page entry naming a texture the file does not hold makes the file damaged.
    for (int16_t index : {2, -1}) {
        std::vector<uint8_t> file = BuildFromText("version 16\nmajor 2\ntexture " + path + "\ntexture " + path +
                                                  "\ntexture_page 0 0 2 2 0 0 2 2 2 2 1\n"
                                                  "texture_page 1 1 1 1 0 0 1 1 1 1 0\n");
        // The builder refuses such an entry: the second one's texture index is written over.
        uint32_t pos = 8;
        while (pos + 8 <= file.size() && std::memcmp(file.data() + pos, "TPAG", 4) != 0) pos += 8 + Word(file, pos + 4);
        ASSERT_LT(pos + 20, file.size());
        // The second entry's offset is 16 bytes into the chunk: tag, length, count and first
        // offset come before it. With two textures the valid indices are 0 and 1, so 2 and -1 are
        // the nearest wrong values on either side.
        std::memcpy(file.data() + Word(file, pos + 16) + 20, &index, 2);
        g_made.clear();
        Runner_SetTextureMaker(MakeTexture);
        EXPECT_FALSE(Runner_LoadFromMemory(file.data(), (uint32_t)file.size())) << index;
        EXPECT_EQ(Runner_LoadError(),
                  "The game file is damaged: TXTR: texture-page entry 1 names texture " + std::to_string(index) +
                      ", but the file holds 2")
            << index;
        Runner_SetTextureMaker(nullptr);
        ResetEngine();
    }
    // Removed only here because every build above reads the image from disk again.
    std::remove(path.c_str());
}

TEST(RunnerLoad, ChunkListsThatDoNotFitOrPointOutsideAreRefused) {
    struct Case {
        const char* tag;
        // 0x40000000 offsets of 4 bytes come to 2^32 and vanish in 32-bit arithmetic. 0xFFFFFFF0
        // is 4294967280, and adding just 16 to it wraps to 0, so a range check must not rely on a
        // 32-bit sum.
        uint32_t count, firstOffset; // written over the list head; firstOffset 0 leaves the entry alone
        const char* error;
    } cases[] = {
        {"CODE", 0x7FFFFFFF, 0, "The game file is damaged: CODE: the entry count does not fit the chunk"},
        {"STRG", 0x40000000, 0, "The game file is damaged: STRG: the string count does not fit the chunk"},
        {"CODE", 1, 0xFFFFFFF0, "The game file is damaged: CODE: entry 0 at offset 4294967280 lies outside the file"},
        {"STRG", 1, 0xFFFFFFF0, "The game file is damaged: STRG: string 0 at offset 4294967280 runs outside the file"},
    };
    for (const Case& c : cases) {
        ResetEngine();
        Code_Function_Register("draw_it", Builtin, 1);
        std::vector<uint8_t> file = BuildFromText(RoundTripManifest(16));
        uint32_t pos = 8;
        while (pos + 8 <= file.size() && std::memcmp(file.data() + pos, c.tag, 4) != 0) pos += 8 + Word(file, pos + 4);
        ASSERT_LT(pos + 12, file.size()) << c.tag;
        // The count is the first word after the 8-byte chunk head and the first entry's offset is
        // the word after that, at 12. A count of 1 makes the overwritten offset the only one the
        // loader has to follow.
        std::memcpy(file.data() + pos + 8, &c.count, 4);
        if (c.firstOffset) std::memcpy(file.data() + pos + 12, &c.firstOffset, 4);
        EXPECT_FALSE(Runner_LoadFromMemory(file.data(), (uint32_t)file.size())) << c.error;
        // The whole message is compared, including the entry's number and its offset in decimal.
        EXPECT_EQ(Runner_LoadError(), c.error);
    }
    ResetEngine();
}
