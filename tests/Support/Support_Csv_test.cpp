/*
 * Loads CSV files through Support_LoadCsvGrid and compares the resulting grid, cell by cell, with
 * the expected rows. The tests write their files into the sandbox's save area or program folder,
 * load them by bare name and read the grid back through Cells.
 */
#include "Code/Code_Main.h"
#include "Support/Support_Data_Structures.h"
#include "Support/Support_Various.h"
#include "../TestSupport/FileSandboxFixture.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

class CsvGridTest : public FileSandboxTest {
protected:
    // Destroys the grids a test has loaded, which the tests themselves do not free, before the
    // sandbox is taken down.
    void TearDown() override {
        Ds_DestroyAll();
        FileSandboxTest::TearDown();
    }
    // The grid as rows of cell texts ("0" for a cell that holds no string).
    static std::vector<std::vector<std::string>> Cells(int id) {
        int count = 0;
        CDS_Grid** table = DsGrid_GetTable(&count);
        std::vector<std::vector<std::string>> out;
        // An unknown id yields no rows, just like a grid of height 0, so a test that expects no
        // rows has to check the id first.
        if (id < 0 || id >= count || !table[id]) return out;
        CDS_Grid* g = table[id];
        for (int y = 0; y < g->Height(); ++y) {
            out.emplace_back();
            for (int x = 0; x < g->Width(); ++x) {
                const QNValue c = g->Get(x, y);
                const char* t = QNValue_GetCString(&c);
                out.back().push_back(t ? t : "0");
            }
        }
        return out;
    }
};

using Rows = std::vector<std::vector<std::string>>;

} // namespace

TEST_F(CsvGridTest, RowsEndAtLineBreaksAndQuotedCommasStay) {
    struct Case { const char* name; std::string text; Rows rows; };
    // The first line fixes the width: with a,b,c on top, the 4 of a longer line is dropped and a
    // short line leaves cells at 0. An unmatched quote ends at its line break, so that first line
    // is the single field a,b and the d below falls outside the one column.
    const Case cases[] = {
        {"final break", "a,b\n1,\"x,y\"\n", {{"a", "b"}, {"1", "x,y"}}},
        {"no final break: the last line is read too", "a,b\n1,\"x,y\"", {{"a", "b"}, {"1", "x,y"}}},
        {"one line without a break", "k,v", {{"k", "v"}}},
        {"CR LF, CR and LF each end one line", "p,q\r\nr,s\rt,u\n", {{"p", "q"}, {"r", "s"}, {"t", "u"}}},
        {"an empty line leaves its row alone", "a,b\n\nc,d\n", {{"a", "b"}, {"0", "0"}, {"c", "d"}}},
        {"short and long lines", "a,b,c\nx\n1,2,3,4\n", {{"a", "b", "c"}, {"x", "0", "0"}, {"1", "2", "3"}}},
        {"doubled quotes", "\"say \"\"hi\"\"\"\n", {{"say \"hi\""}}},
        {"unmatched quote", "\"a,b\nc,d\n", {{"a,b"}, {"c"}}},
        {"nothing but a break", "\n", {{"0"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Nothing is added between folder and name, so saveRoot has to end in a slash, while
        // program gets one where it is used.
        WriteFile(saveRoot + "t.csv", c.text);
        int id = Support_LoadCsvGrid("t.csv");
        ASSERT_GE(id, 0);
        EXPECT_EQ(Cells(id), c.rows);
    }
}

TEST_F(CsvGridTest, SaveAreaFirstThenBesideTheGame) {
    WriteFile(program + "/both.csv", "bundle\n");
    WriteFile(saveRoot + "both.csv", "save\n");
    WriteFile(program + "/only.csv", "bundle,only\n");
    EXPECT_EQ(Cells(Support_LoadCsvGrid("both.csv")), (Rows{{"save"}}));
    EXPECT_EQ(Cells(Support_LoadCsvGrid("only.csv")), (Rows{{"bundle", "only"}}));
    EXPECT_EQ(Support_LoadCsvGrid("missing.csv"), -1);
    EXPECT_EQ(Support_LoadCsvGrid(""), -1);
    EXPECT_EQ(Support_LoadCsvGrid(nullptr), -1);
    // An empty file gives a grid without rows.
    WriteFile(saveRoot + "empty.csv", "");
    int id = Support_LoadCsvGrid("empty.csv");
    ASSERT_GE(id, 0);
    EXPECT_TRUE(Cells(id).empty());
}
