// Options, language table, scripts and code objects read from chunk bodies.
#include "Runner_TestUtil.h"
#include "IO/IniFile.h"
#include "Language/Language_Manager.h"
#include "Option/Option_Main.h"
#include "Platform/MemoryManager.h"
#include "Runner/Runner_Load.h"
#include "Code/Code_Script.h"
#include <gtest/gtest.h>
#include <cstring>

namespace {
// A chunk body of 32-bit words followed by texts, as the loader sees it (offsets count from the first word).
struct Body {
    std::vector<uint8_t> bytes;
    uint32_t Word(int32_t v) {
        uint32_t at = (uint32_t)bytes.size();
        bytes.resize(at + 4);
        std::memcpy(bytes.data() + at, &v, 4);
        return at;
    }
    void Set(uint32_t at, int32_t v) { std::memcpy(bytes.data() + at, &v, 4); }
    int32_t Text(const char* s) {
        uint32_t at = (uint32_t)bytes.size();
        bytes.insert(bytes.end(), s, s + std::strlen(s) + 1);
        return (int32_t)at;
    }
    // Points into the vector without copying it, so take the view once the body is complete: a
    // later Word or Text may move the buffer.
    DataView View() { return DataView{bytes.data(), (uint32_t)bytes.size()}; }
};

// Fifteen words come before the count, which puts the count at offset 60, the two name and value
// pairs at 64 to 76 and the first text at 80.
Body OptionsBody(int formVersion, const char* drawColour) {
    Body b;
    b.Word((int32_t)0x80000000);
    b.Word(formVersion);
    b.Word(0x8000 | 0x10); // freeze on focus loss, show cursor
    for (int i = 0; i < 12; ++i) b.Word(0);
    uint32_t count = b.Word(2);
    uint32_t pairs = b.Word(0);
    b.Word(0), b.Word(0), b.Word(0);
    uint32_t length = (uint32_t)b.bytes.size();
    // Text grows the vector before Set runs, and Set asks for the data pointer afresh, so the
    // write lands in the moved buffer. This text sits at 80 and takes 13 bytes with its closing
    // zero, so the next one starts at 93.
    b.Set(pairs, b.Text("@@DrawColour"));
    b.Set(pairs + 4, b.Text(drawColour));
    b.Set(pairs + 8, b.Text("VersionMinor"));
    b.Set(pairs + 12, b.Text("7"));
    (void)count;
    (void)length;
    return b;
}
} // namespace

TEST(Options, CurrentFormIsReadAndAnUnknownFormChangesNothing) {
    struct Case {
        int formVersion;
        const char* colour;
        bool read;
        uint32_t expect;
    };
    // The prefix of the colour text picks its base: 0x is hexadecimal, a leading 0 is octal, so
    // "017" gives 8 + 7 = 15, and plain digits are decimal up to the full 32 bits.
    const Case cases[] = {{2, "0x00ABCDEF", true, 0xABCDEF}, {2, "4294967295", true, 0xFFFFFFFF},
                          {2, "017", true, 15}, {3, "0x1", false, 0xFFFFFFFF}};
    for (const Case& c : cases) {
        // The form 3 row expects the defaults, so it would fail on the 15 left by the row before
        // it.
        Options_Reset();
        Body b = OptionsBody(c.formVersion, c.colour);
        EXPECT_EQ(Options_ReadChunk(b.View(), 0, 84), c.read) << c.colour;
        EXPECT_EQ(g_Options.drawColour, c.expect) << c.colour;
        EXPECT_EQ(g_Options.freezeOnFocusLoss, c.read);
        EXPECT_TRUE(g_Options.showCursor);
        EXPECT_TRUE(g_Options.altEnterFullScreen == !c.read) << "bit 9 is off in the chunk, on by default";
        EXPECT_EQ(g_Options.versionMinor, c.read ? 7 : 0);
        EXPECT_TRUE(Options_ChunkReader(b.View(), 0, 84)) << "an unknown form is ignored, not refused";
    }
    Options_Reset();
}

TEST(Options, OlderFormReadsOneWordPerOption) {
    Body b;
    // The older form is 36 words, 144 bytes. Its last word, at 140, counts the constants, so zero
    // there means no pairs follow.
    for (int i = 0; i < 36; ++i) b.Word(0);
    b.Set(0, 1);    // full screen
    b.Set(16, 0);   // show cursor off
    b.Set(20, 75);  // scale
    b.Set(88, 1);   // freeze
    b.Set(140, 0);  // no constants
    Options_Reset();
    // While this switch is on it wins over the full screen word stored at offset 0. It is turned
    // off right after the read so that later tests do not inherit it.
    Options_SetInAWindow(true);
    ASSERT_TRUE(Options_ReadChunk(b.View(), 0, 144));
    Options_SetInAWindow(false);
    EXPECT_FALSE(g_Options.fullScreen) << "-inawindow";
    EXPECT_FALSE(g_Options.showCursor);
    EXPECT_EQ(g_Options.scale, 75);
    EXPECT_TRUE(g_Options.freezeOnFocusLoss);
    // Leaves 25 words, so the constant count at 140 is out of reach. The reader returns false
    // here, while it returns true for a form it does not know.
    b.bytes.resize(100);
    EXPECT_FALSE(Options_ChunkReader(b.View(), 0, 100)) << "a chunk too short for its form is refused";
    Options_Reset();
}

TEST(Language, TableWithoutEntriesIsEmptyAndOffsetsAreChecked) {
    Body b;
    b.Word(0);
    // The two languages promised here are not created: without entries the list stays empty and
    // current stays at -1.
    b.Word(2); // two languages
    b.Word(0); // no entries
    ASSERT_TRUE(Language_ReadChunk(b.View(), 0, 12));
    EXPECT_EQ(g_Languages.current, -1);
    EXPECT_TRUE(g_Languages.languages.empty());

    Body c;
    c.Word(0);
    c.Word(1);
    c.Word(1);
    // Declarators are initialised from left to right, so these words land at 12, 16, 20 and 24 and
    // end at 28, the length passed to the reader.
    uint32_t entry = c.Word(0), name = c.Word(0), region = c.Word(0), text = c.Word(0);
    c.Set(entry, c.Text("hello"));
    c.Set(name, c.Text("English"));
    // A zero offset means no text and comes back as a null pointer, not as a text at the start of
    // the body.
    c.Set(region, 0);
    c.Set(text, c.Text("Hello!"));
    ASSERT_TRUE(Language_ReadChunk(c.View(), 0, 28));
    EXPECT_EQ(g_Languages.current, 0);
    EXPECT_EQ(g_Languages.languages[0].region, nullptr);
    EXPECT_STREQ(g_Languages.languages[0].texts[0], "Hello!");
    c.Set(text, 100000);
    EXPECT_FALSE(Language_ReadChunk(c.View(), 0, 28));
    Language_Reset();
}

TEST(Scripts, TableLookupsAndEmptySlots) {
    ResetEngine();
    Body b;
    // The count and three slots fill the 16 bytes passed as the length. The records at 16 and 24
    // and the name at 32 lie past that length and still load, so offsets may point anywhere in the
    // body.
    b.Word(3);
    uint32_t slot0 = b.Word(0), slot1 = b.Word(0), slot2 = b.Word(0);
    (void)slot1; // slot 1 stays empty
    uint32_t r0 = b.Word(0);
    b.Word(5);
    uint32_t r2 = b.Word(0);
    b.Word(6);
    b.Set(slot0, (int32_t)r0);
    b.Set(slot2, (int32_t)r2);
    int32_t twin = b.Text("twin");
    b.Set(r0, twin);
    b.Set(r2, twin);
    Script_SetCompiledGame(true);
    ASSERT_TRUE(Script_Load(b.View(), 0, 16));
    EXPECT_EQ(Script_Count(), 3);
    EXPECT_EQ(Script_Find("twin"), 2) << "the later of two scripts of one name";
    // An empty slot keeps its number: it is counted by Script_Count, yet no script exists there.
    EXPECT_FALSE(Script_Exists(1));
    EXPECT_STREQ(Script_GetName(1), "<undefined>");
    EXPECT_STREQ(Script_GetName(3), "<undefined>");
    EXPECT_EQ(Script_Get(-1), nullptr);
    EXPECT_EQ(Script_Get(0)->m_CodeIndex, 5);
    // The caller owns the returned text and frees it through MemoryManager, even when it is empty.
    char* text = Script_Get(0)->GetText();
    EXPECT_STREQ(text, "");
    MemoryManager::Free(text);

    b.Set(r2 + 0, 9999); // a name outside the body
    EXPECT_FALSE(Script_Load(b.View(), 0, 16));
    // The record with the bad name is no longer reached, so this failure comes from the slot
    // itself.
    b.Set(slot2, 9999); // a record outside the body
    EXPECT_FALSE(Script_Load(b.View(), 0, 16));
    EXPECT_FALSE(Script_Load(b.View(), 0, 8)) << "three slots do not fit eight bytes";
    ResetEngine();
}

TEST(Scripts, CodeObjectsJoinTheListOnlyWithAnIndex) {
    ResetEngine();
    int before = Code_ListCount();
    {
        // The inner block destroys both objects before the last count, which checks that the
        // destructor takes the listed one off again.
        CCode listed(0, 1);
        CCode unlisted(-1, 0);
        EXPECT_EQ(Code_ListCount(), before + 1);
        EXPECT_EQ(Code_ListHead(), &listed);
        EXPECT_EQ(listed.m_Kind, 2);
        EXPECT_EQ(unlisted.m_Kind, 1);
        EXPECT_EQ(unlisted.m_NotListed, 1);
        QNValue result = QNValue_MakeUndefined();
        EXPECT_TRUE(Code_Execute(nullptr, nullptr, &listed, &result, 0)) << "no code: nothing runs, still true";
        listed.m_Kind = 3;
        listed.m_Value = QNValue_MakeReal(4.5);
        ASSERT_TRUE(Code_Execute(nullptr, nullptr, &listed, &result, 0));
        EXPECT_EQ(result.val, 4.5) << "a fixed-value code object gives its value";
        // Done before the block ends, so the destructor does not meet the fixed-value kind.
        listed.m_Kind = 1;
    }
    EXPECT_EQ(Code_ListCount(), before);
}

TEST(OptionsIni, DefaultSectionFlagsReadTrueFalseOrNumbers) {
    struct Case {
        const char* text;
        bool portrait, landscape, debug;
    };
    // Both 2 and True count as true, a missing key leaves its flag false, and a key under another
    // section is ignored.
    const Case cases[] = {{"[DEFAULT]\nOrientPortrait=2\nOrientLandscape=True\n", true, true, false},
                          {"[DEFAULT]\nOrientPortrait=False\nDebug=1\n", false, false, true},
                          {"[OTHER]\nOrientPortrait=1\n", false, false, false}};
    for (const Case& c : cases) {
        g_IniOptions = GameIniOptions();
        IniFile ini;
        ini.OpenFromString(c.text);
        ReadOptionsIni(ini);
        EXPECT_EQ(g_IniOptions.orientPortrait, c.portrait) << c.text;
        EXPECT_EQ(g_IniOptions.orientLandscape, c.landscape) << c.text;
        EXPECT_EQ(g_IniOptions.debug, c.debug) << c.text;
        EXPECT_EQ(g_IniOptions.debugOutputFlags, c.debug ? 2 : 0);
    }
    g_IniOptions = GameIniOptions();
}

TEST(Scripts, CodeTakesItsTextAndLinesFromTheDebugSideFile) {
    ResetEngine();
    // Both codes have the same bytecode, so a difference between them below comes from the side
    // file, matched by code index.
    std::vector<uint8_t> game = BuildFromText("version 16\ncode a bytes=000002840000029e\ncode b bytes=000002840000029e\n");
    // Side file: SCPT lists the texts of codes 0 and 1, DBGI the line table of code 1 only.
    Body d;
    d.Word(0x4D524F46); // "FORM"
    // The lengths are written as zero first and filled in at the end, when the sizes are known.
    uint32_t formLength = d.Word(0);
    d.Word(0x54504353); // "SCPT"
    d.Word(12);
    d.Word(2);
    uint32_t text0 = d.Word(0), text1 = d.Word(0);
    d.Word(0x49474244); // "DBGI": its body runs to the end and holds the texts and tables too
    uint32_t dbgiLength = d.Word(0);
    uint32_t dbgiBody = (uint32_t)d.bytes.size();
    d.Word(2);
    // A zero offset gives code 0 no line table, hence the null pointer expected for it.
    d.Word(0);
    uint32_t lines1 = d.Word(0);
    d.Set(text0, d.Text("x = 1;"));
    d.Set(text1, d.Text("y = 2;"));
    while (d.bytes.size() % 4) d.bytes.push_back(0);
    // The texts end at 62 and padding moves the table to 64. Its first word is the number of lines
    // that follow.
    d.Set(lines1, (int32_t)d.bytes.size());
    d.Word(3), d.Word(10), d.Word(11), d.Word(12);
    // A length leaves out its own tag and length words: of 80 bytes in all, FORM counts 72 and
    // DBGI, whose body starts at 36, counts 44.
    d.Set(formLength, (int32_t)d.bytes.size() - 8);
    d.Set(dbgiLength, (int32_t)(d.bytes.size() - dbgiBody));
    ASSERT_TRUE(ReadDebugFile(d.bytes.data(), (uint32_t)d.bytes.size())) << Runner_LoadError();
    ASSERT_TRUE(Runner_LoadFromMemory(game.data(), (uint32_t)game.size())) << Runner_LoadError();
    CCode a(0, 0), b(1, 0);
    EXPECT_STREQ(a.m_pText, "x = 1;");
    EXPECT_EQ(a.m_pLineTable, nullptr);
    EXPECT_STREQ(b.m_pText, "y = 2;");
    ASSERT_EQ(b.m_LineCount, 3u);
    // Index 4 is not a line's ordinal: it lands on 11, the second of the three lines.
    EXPECT_EQ(b.m_pLineTable[4], 11);
    ResetEngine();
}
