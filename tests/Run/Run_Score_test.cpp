// The highscore table: insertion rules, the "HISC" file round trip through the save area, damaged files.
#include "../TestSupport/FileSandboxFixture.h"
#include "Run/Run_Score.h"
#include "../TestSupport/BuiltinCall.h"
#include "Variable/Variable_BuiltIn.h"
#include <cstring>
#include <vector>

class HighscoreTest : public FileSandboxTest {
protected:
    void SetUp() override {
        FileSandboxTest::SetUp();
        Highscore_Reset();
        Highscore_WriteFile("scratch.dat"); // clears the changed flag
    }
    static std::vector<int32_t> Scores() {
        std::vector<int32_t> s;
        for (int p = 1; p <= HIGHSCORE_PLACES; ++p) s.push_back(Highscore_GetScore(p));
        return s;
    }
};

TEST_F(HighscoreTest, AddingKeepsTheTableSortedAndEqualScoresGoBelow) {
    Highscore_Add("zero", 0); // no entry has a smaller score
    EXPECT_FALSE(Highscore_Changed());
    EXPECT_STREQ(Highscore_GetName(1), "<nobody>");
    Highscore_Add("first", 100);
    Highscore_Add("second", 100);
    EXPECT_TRUE(Highscore_Changed());
    EXPECT_STREQ(Highscore_GetName(1), "first");
    EXPECT_STREQ(Highscore_GetName(2), "second");
    EXPECT_EQ(Scores(), (std::vector<int32_t>{100, 100, 0, 0, 0, 0, 0, 0, 0, 0}));
    for (int i = 0; i < 8; ++i) Highscore_Add("x", 50);
    Highscore_Add("late", 50); // equal to the tenth: nothing changes
    EXPECT_EQ(Highscore_GetScore(10), 50);
    EXPECT_STREQ(Highscore_GetName(10), "x");
    Highscore_Add("top", 1000);
    EXPECT_EQ(Scores(), (std::vector<int32_t>{1000, 100, 100, 50, 50, 50, 50, 50, 50, 50}));
    EXPECT_EQ(Highscore_GetScore(0), 0);
    EXPECT_EQ(Highscore_GetName(11), nullptr);
}

TEST_F(HighscoreTest, FileRoundTrip) {
    Highscore_Add("Alice", 300);
    Highscore_Add("Bob12", 200);
    Highscore_SetEntry(3, "", -7);
    std::string bytes = Highscore_Encode();
    ASSERT_EQ(bytes.substr(0, 4), "HISC");
    EXPECT_EQ((uint8_t)bytes[4] | ((uint8_t)bytes[5] << 8), (int)bytes.size());
    // A five-byte name is followed by three pad bytes 0xF0.
    size_t at = bytes.find("Bob12");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(bytes.substr(at + 5, 3), std::string(3, '\xF0'));

    Highscore_SaveIfChanged();
    EXPECT_FALSE(Highscore_Changed());
    EXPECT_EQ(ReadFile(saveRoot + "hiscore.dat"), bytes);
    Highscore_Clear();
    Highscore_Load();
    EXPECT_STREQ(Highscore_GetName(1), "Alice");
    EXPECT_STREQ(Highscore_GetName(2), "Bob12");
    EXPECT_STREQ(Highscore_GetName(3), nullptr); // stored without a name
    EXPECT_EQ(Highscore_GetScore(3), -7);
    EXPECT_EQ(Highscore_GetScore(1), 300);
}

TEST_F(HighscoreTest, DamagedFilesLeaveTheTable) {
    Highscore_Add("keep", 5);
    std::string good = Highscore_Encode();
    Highscore_Clear();
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::string shortFile = good.substr(0, good.size() - 1);
    std::string foreign = "NOPE" + good.substr(4);
    std::string hugeName = good;
    hugeName[8] = (char)0x01;
    hugeName[9] = (char)0x10; // a name length of 4097
    const Case cases[] = {{"short", shortFile}, {"foreign", foreign}, {"tiny", "HIS"}};
    for (const Case& c : cases) {
        WriteFile(saveRoot + "hiscore.dat", c.bytes);
        Highscore_Load();
        EXPECT_STREQ(Highscore_GetName(1), "<nobody>") << c.what;
    }
    // A name longer than 256 stops the reading there; the places keep what they had.
    WriteFile(saveRoot + "hiscore.dat", hugeName);
    Highscore_Load();
    EXPECT_STREQ(Highscore_GetName(1), "<nobody>");
    // A declared length past the records ends the reading where the records run out.
    Highscore_Decode(reinterpret_cast<const uint8_t*>(good.data()), good.size());
    EXPECT_STREQ(Highscore_GetName(1), "keep");
}

TEST_F(HighscoreTest, DrawingUsesTenRows) {
    static std::vector<std::pair<float, std::string>> drawn;
    drawn.clear();
    HighscoreTextHooks hooks;
    hooks.draw = [](float, float y, const char* t) { drawn.push_back({y, t}); };
    hooks.width = [](const char* t) { return (float)std::strlen(t) * 8; };
    Highscore_SetTextHooks(hooks);
    Highscore_Draw(0, 0, 100, 105);
    ASSERT_EQ(drawn.size(), 20u);
    EXPECT_EQ(drawn[2].first, 10.0f);
    EXPECT_EQ(drawn[19].first, 90.0f);
    Highscore_SetTextHooks(HighscoreTextHooks{});
}

// The highscore builtins as scripts call them: the current score under "DEFAULT", the nobody text that clearing
// writes, places outside the table, and calls short of arguments refused with a message and nothing changed.
TEST_F(HighscoreTest, BuiltinsAsScriptsCallThem) {
    int id;
    if (!Code_Function_Find("highscore_add", &id)) Highscore_RegisterBuiltins();
    ErrorLog::Install();
    Call("highscore_add", {"Ann", 100});
    EXPECT_EQ(Call("highscore_name", {1}).Text(), "Ann");
    EXPECT_EQ(Call("highscore_value", {1}).Num(), 100);
    int32_t oldScore = g_RunVars.score;
    g_RunVars.score = 250;
    Call("highscore_add_current");
    g_RunVars.score = oldScore;
    EXPECT_EQ(Call("highscore_name", {1}).Text(), "DEFAULT");
    EXPECT_EQ(Call("highscore_value", {1}).Num(), 250);
    EXPECT_EQ(Call("highscore_name", {2}).Text(), "Ann");
    struct Place {
        int place;
        const char* name;
        double score;
    };
    for (const Place& p : {Place{0, "", 0}, Place{11, "", 0}, Place{-5, "", 0}, Place{3, "<nobody>", 0}}) {
        EXPECT_EQ(Call("highscore_name", {p.place}).Text(), p.name) << p.place;
        EXPECT_EQ(Call("highscore_value", {p.place}).Num(), p.score) << p.place;
    }

    Highscore_WriteFile("scratch.dat"); // clears the changed flag
    Call("highscore_set_strings", {"Best", "(empty)", "Esc"});
    Call("highscore_clear");
    EXPECT_EQ(Call("highscore_name", {1}).Text(), "(empty)");
    EXPECT_EQ(Call("highscore_value", {1}).Num(), 0);
    EXPECT_FALSE(Highscore_Changed()); // a table only cleared is not written back
    Call("highscore_set_strings", {"Top Ten Players", "<nobody>", "press <Escape> to close"});
    EXPECT_TRUE(ErrorLog::Texts().empty());

    struct Short {
        const char* builtin;
        std::vector<Arg> args;
    };
    Short calls[] = {{"highscore_add", {"Bob"}},         {"highscore_show_ext", {0, -1, 1}},
                     {"highscore_set_colors", {1, 2}},   {"highscore_set_font", {"Sans"}},
                     {"highscore_set_strings", {"a"}},   {"highscore_value", {}},
                     {"draw_highscore", {0, 0, 10}}};
    for (Short& c : calls) {
        ErrorLog::Texts().clear();
        Call(c.builtin, c.args);
        EXPECT_EQ(ErrorLog::Texts(), std::vector<std::string>{std::string(c.builtin) + "() - wrong number of arguments"})
            << c.builtin;
    }
    EXPECT_EQ(Call("highscore_name", {1}).Text(), "(empty)");
    EXPECT_FALSE(Highscore_Changed());
    Error_SetReportHook(nullptr);
    VM_SetErrorReporter(nullptr);
}
