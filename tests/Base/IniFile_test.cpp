#include "IO/IniFile.h"
#include "../TestSupport/FileSandboxFixture.h"
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {
std::string Parse(const char* text, const char* section, const char* key) {
    IniFile ini;
    ini.OpenFromString(text);
    const char* v = ini.ReadString(section, key, "<none>");
    return v;
}
} // namespace

TEST(IniFile, ParsingRules) {
    struct { const char* text; const char* section; const char* key; const char* expect; } cases[] = {
        {"[a]\r\nk=1\r\nk=2\r\n", "a", "k", "2"},                         // last occurrence wins
        {"[a]\r\nk=\"  v  \"\r\n", "a", "k", "  v  "},                   // quotes keep spaces
        {"[a]\r\nk=v  ; note\r\n", "a", "k", "v"},                       // comment and trailing blanks go
        {"[a]\r\nk=v\t# note\r\n", "a", "k", "v"},
        {"[a]\r\nk=\r\nj=2\r\n", "a", "k", "<none>"},                    // no value on its line: dropped
        {"[a]\r\nk=\r\nj=2\r\n", "a", "j", "2"},
        {"[a]\r\nk=\"open\r\nj=2\r\n", "a", "k", "open"},                 // unclosed quote ends at the line
        {"[a]\r\nk='x' trailing\r\nj=3", "a", "k", "x"},
        {"k=0\r\n[a]\r\nk=1", "a", "k", "1"},                            // keys before a section are ignored
        {"k=0\r\n[a]\r\nk=1", "", "k", "<none>"},
        {"[A]\r\nk=1\r\n[a]\r\nk=2", "A", "k", "1"},                      // case-sensitive sections
        {"[a]\r\nkey ;=v", "a", "key", "v"},                              // name loses trailing blanks/comment chars
        {"\xEF\xBB\xBF[a]\nk=bom", "a", "k", "bom"},
        {"[sp ace]\nk = spaced value \n", "sp ace", "k", "spaced value"},
        {"[a]\nk=1\n[b", "a", "k", "1"},                                  // "[" without "]" ends parsing
        {"no sections here", "a", "k", "<none>"},
        {"", "a", "k", "<none>"},
        {"[a]\nk", "a", "k", "<none>"},
    };
    for (auto& c : cases) EXPECT_EQ(Parse(c.text, c.section, c.key), c.expect) << c.text;
}

TEST(IniFile, WritesBackNewestFirstWithQuotedValues) {
    IniFile ini;
    ini.OpenFromString("[s1]\r\nk=1\r\nk=2\r\n[s2]\r\nx=y\r\n");
    EXPECT_EQ(ini.Flush(), "[s2]\r\nx=\"y\"\r\n[s1]\r\nk=\"2\"\r\nk=\"1\"\r\n");
    ini.WriteString("s1", "new", "v");
    ini.WriteString("s3", "a", "b");
    ini.WriteString("s2", "x", "changed");
    EXPECT_EQ(ini.Flush(), "[s3]\r\na=\"b\"\r\n[s2]\r\nx=\"changed\"\r\n[s1]\r\nnew=\"v\"\r\nk=\"2\"\r\nk=\"1\"\r\n");
    EXPECT_TRUE(ini.DeleteKey("s1", "k")); // the newest k goes first
    EXPECT_STREQ(ini.ReadString("s1", "k", ""), "1");
    EXPECT_TRUE(ini.DeleteSection("s3"));
    EXPECT_FALSE(ini.DeleteSection("s3"));
    EXPECT_FALSE(ini.DeleteKey("nope", "k"));
    EXPECT_EQ(ini.ReadInt("s1", "k", 9), 1);
    EXPECT_EQ(ini.ReadInt("s1", "none", 9), 9);
    EXPECT_FALSE(ini.WriteString(nullptr, "k", "v"));
}

// Written text reads back as the same tree; since lists are newest first, each pass reverses the order, so
// two passes give the text back exactly.
TEST(IniFile, ReparsingTheWrittenTextGivesTheSameTree) {
    IniFile a;
    a.OpenFromString("[one]\nx=1\ny=\"two words\"\n[two]\nz=;\n w = 3 # c\n");
    std::string text = a.Flush();
    IniFile b;
    b.OpenFromString(text.c_str());
    IniFile c;
    c.OpenFromString(b.Flush().c_str());
    EXPECT_EQ(c.Flush(), text);
    EXPECT_STREQ(b.ReadString("one", "y", ""), "two words");
    EXPECT_STREQ(b.ReadString("two", "w", ""), "3");
    EXPECT_EQ(b.FindKey("two", "z"), nullptr);
}

// Random texts made of the characters the parser cares about, given without a terminator: parsing stays inside
// the text, and the tree it builds writes back and reads again as the same tree.
TEST(IniFile, RandomTextParsesInsideItsBytes) {
    std::mt19937 rng(77);
    const char alphabet[] = "[]=\"';# \t\r\nabk\xEF\xBB\xBF";
    for (int i = 0; i < 3000; ++i) {
        std::vector<char> text(rng() % 80);
        for (char& c : text) c = alphabet[rng() % (sizeof alphabet - 1)];
        IniFile a;
        a.OpenFromText(text.data(), text.size());
        std::string written = a.Flush();
        IniFile b;
        b.OpenFromString(written.c_str());
        for (IniFile::Section* s = a.Sections(); s; s = s->next)
            for (IniFile::Key* k = s->keys; k; k = k->next)
                if (k->value.find_first_of("\"\r\n") == std::string::npos && s->name.find(']') == std::string::npos)
                    EXPECT_NE(b.FindKey(s->name.c_str(), k->name.c_str()), nullptr) << written;
    }
}

using IniFiles = FileSandboxTest;

TEST_F(IniFiles, OpensFromSaveAreaFirstAndWritesIntoIt) {
    WriteFile(program + "/settings.ini", "[s]\r\nk=bundle\r\n");
    {
        IniFile ini("settings.ini");
        EXPECT_STREQ(ini.ReadString("s", "k", ""), "bundle");
        ini.Flush(); // unchanged: nothing written
        EXPECT_FALSE(FileExists(saveRoot + "settings.ini"));
        ini.WriteString("s", "k", "saved");
        ini.Flush();
    }
    EXPECT_EQ(ReadFile(saveRoot + "settings.ini"), "[s]\r\nk=\"saved\"\r\n");
    EXPECT_EQ(ReadFile(program + "/settings.ini"), "[s]\r\nk=bundle\r\n");
    IniFile again("settings.ini");
    EXPECT_STREQ(again.ReadString("s", "k", ""), "saved");
    // The flush command writes pending changes without closing.
    again.WriteString("s", "n", "1");
    again.WriteString("SYSTEM_COMMAND", "INI_FILE_FLUSH", "NOW");
    EXPECT_NE(ReadFile(saveRoot + "settings.ini").find("n=\"1\""), std::string::npos);
    EXPECT_EQ(again.FindSection("SYSTEM_COMMAND"), nullptr);
    // A missing file opens empty and is created on first flush.
    IniFile fresh("sub/new.ini");
    EXPECT_EQ(fresh.Sections(), nullptr);
    fresh.WriteString("a", "b", "c");
    fresh.Flush();
    EXPECT_EQ(ReadFile(saveRoot + "sub/new.ini"), "[a]\r\nb=\"c\"\r\n");
}
