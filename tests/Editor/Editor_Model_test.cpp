// The editor's state, history and small scripts through its compiled scripts: start-up and release of the model,
// the undo bracket and the 200-state rule, undo and redo, the caption and the hexadecimal utilities.
#include "EditorFixture.h"
#include "Function/Function_Misc.h"

namespace {
class EditorModel : public EditorGame {
protected:
    double ListSize() { return Call("ds_list_size", {Num("__T_IMAGE_GRID_LIST")}).Num(); }
    double StateValue(int index) {
        double grid = Call("ds_list_find_value", {Num("__T_IMAGE_GRID_LIST"), index}).Num();
        return Call("ds_grid_get", {grid, 0, 0}).Num();
    }
    // One recorded action: cell (0, 0) becomes v.
    void Record(double v) {
        Script("editor_undo_start");
        SetPixel(0, 0, v, 1);
        Script("editor_undo_end", {1});
    }
    static std::string Caption() { return Call("window_get_caption").Text(); }
    // Grids alive, as the grid builtins see them.
    static int LiveGrids() {
        int n = 0;
        for (int id = 0; id < g_DsGrids.count; id++) n += Call("ds_exists", {id, 5}).Num() > 0.5 ? 1 : 0;
        return n;
    }
};

TEST_F(EditorModel, StartUpMakesAnUntitledTransparentImageWithOneStateAndReleaseFreesIt) {
    Script("VyrUI_init"); // the toolkit's controller starts before the editor and holds the interface
    // Standing in no room, the editor gets no widgets: the interface's layout is checked in the running room.
    Script("editor_init");
    EXPECT_EQ(Text("__T_VERSION"), "1.0.30");
    EXPECT_EQ(Num("__T_IMAGE_WIDTH"), 16);
    EXPECT_EQ(Num("__T_IMAGE_ZOOM"), 8);
    EXPECT_EQ(Num("__T_COLOR_1"), 0);
    EXPECT_EQ(Num("__T_COLOR_2"), 16777215);
    EXPECT_EQ(Num("__T_ALPHA_1"), 1);
    EXPECT_EQ(Num("__T_TOOL_SELECTED"), 0);
    EXPECT_EQ(Num("__T_MAX_UNDO"), 200);
    EXPECT_EQ(Num("__T_IMAGE_SURF"), -1);
    EXPECT_EQ(Text("__T_COL_HEX"), "000000");
    EXPECT_EQ(Caption(), "Untitled - Tessara 1.0.30");
    double grid = Num("__T_IMAGE_GRID");
    EXPECT_EQ(Call("ds_grid_width", {grid}).Num(), 16);
    EXPECT_EQ(Colour(15, 15), 16777215);
    EXPECT_EQ(Alpha(15, 15), 0);
    EXPECT_EQ(ListSize(), 1);
    EXPECT_EQ(Call("ds_list_find_value", {Num("__T_IMAGE_GRID_LIST"), 0}).Num(), grid);

    Record(5);
    Record(6);
    double first = Call("ds_list_find_value", {Num("__T_IMAGE_GRID_LIST"), 2}).Num();
    double list = Num("__T_IMAGE_GRID_LIST");
    Script("editor_free");
    EXPECT_EQ(Call("ds_exists", {first, 5}).Num(), 0);
    EXPECT_EQ(Call("ds_exists", {grid, 5}).Num(), 0);
    EXPECT_EQ(Call("ds_exists", {list, 2}).Num(), 0);
}

TEST_F(EditorModel, AnActionThatChangedNothingLeavesNoTrace) {
    NewImage(4, 4);
    Script("editor_undo_start");
    double temp = Num("__T_IMAGE_GRID_TEMP"), alphaTemp = Num("__T_IMAGE_GRID_ALPHA_TEMP");
    EXPECT_GE(temp, 0);
    Script("editor_undo_end", {0});
    EXPECT_EQ(Call("ds_exists", {temp, 5}).Num(), 0);
    EXPECT_EQ(Call("ds_exists", {alphaTemp, 5}).Num(), 0);
    EXPECT_EQ(Num("__T_IMAGE_GRID_TEMP"), -1);
    EXPECT_EQ(ListSize(), 1);
    EXPECT_EQ(Num("__T_MODIFIED"), 0);
}

// An action begun while an earlier one's snapshot is still pending (that action never ended): the earlier snapshot
// is freed, whether the new action changes the image or not. Afterwards every grid alive is a state of the history,
// and the grids hold the memory of a history in which the earlier change was made outside any action.
TEST_F(EditorModel, AnActionBegunWhileASnapshotIsPendingFreesTheOlderSnapshot) {
    for (int changed : {1, 0}) {
        SCOPED_TRACE(changed);
        auto action = [&] {
            Script("editor_undo_start");
            if (changed) SetPixel(63, 63, 6, 0.5);
            Script("editor_undo_end", {changed});
        };
        NewImage(64, 64, 0, 1);
        int grids = LiveGrids();
        int64_t bytes = CDS_Grid::LiveBlockBytes();
        SetPixel(0, 0, 5, 0.5);
        action();
        int64_t expected = CDS_Grid::LiveBlockBytes() - bytes;
        ASSERT_EQ(LiveGrids() - grids, 2 * (ListSize() - 1));

        NewImage(64, 64, 0, 1);
        grids = LiveGrids();
        bytes = CDS_Grid::LiveBlockBytes();
        Script("editor_undo_start");
        SetPixel(0, 0, 5, 0.5);
        action();
        EXPECT_EQ(LiveGrids() - grids, 2 * (ListSize() - 1)) << "a grid outside the history";
        EXPECT_EQ(CDS_Grid::LiveBlockBytes() - bytes, expected);
        EXPECT_EQ(ListSize(), 1 + changed);
        EXPECT_EQ(Colour(0, 0), 5);
        EXPECT_EQ(Colour(63, 63), changed ? 6 : 0);
        EXPECT_EQ(Num("__T_IMAGE_GRID_TEMP"), -1);
        EXPECT_EQ(Num("__T_IMAGE_GRID_ALPHA_TEMP"), -1);
    }
}

// An action's end without its start (no snapshot pending): nothing joins the history and nothing is destroyed. A
// change still marks the image modified, and the saved state, changed in place, no longer stands in the history,
// so undo finds nothing to go back to.
TEST_F(EditorModel, AnEndWithoutItsStartRecordsNothing) {
    for (int changed : {1, 0}) {
        SCOPED_TRACE(changed);
        NewImage(4, 4, 0, 1);
        ErrorLog::Texts().clear();
        int grids = LiveGrids();
        double shown = Num("__T_IMAGE_GRID");
        Set("__T_SAVED_GRID", shown); // the image as last saved
        SetPixel(0, 0, 7, 1);
        Script("editor_undo_end", {changed});
        EXPECT_TRUE(ErrorLog::Texts().empty()) << ErrorLog::Texts()[0];
        EXPECT_EQ(ListSize(), 1);
        EXPECT_EQ(LiveGrids(), grids);
        EXPECT_EQ(Num("__T_IMAGE_GRID"), shown);
        EXPECT_EQ(Num("__T_IMAGE_GRID_TEMP"), -1);
        EXPECT_EQ(Num("__T_IMAGE_GRID_ALPHA_TEMP"), -1);
        EXPECT_EQ(Num("__T_MODIFIED"), changed);
        EXPECT_EQ(Num("__T_SAVED_GRID"), changed ? -1 : shown);
        EXPECT_EQ(Script("editor_undo").Num(), 0);
        EXPECT_EQ(Num("__T_IMAGE_GRID"), shown);
        EXPECT_EQ(Colour(0, 0), 7);
    }
}

TEST_F(EditorModel, RecordingUndoingAndRedoingMoveThroughTheStatesAndMarkTheCaption) {
    NewImage(4, 4, 0, 1);
    Script("editor_set_caption");
    EXPECT_EQ(Caption(), "Untitled - Tessara 1.0.30");
    EXPECT_EQ(Script("editor_undo").Num(), 0) << "a single state";
    EXPECT_EQ(Script("editor_redo").Num(), 0);
    Record(1);
    EXPECT_EQ(Caption(), "Untitled* - Tessara 1.0.30");
    Record(2);
    Record(3);
    EXPECT_EQ(ListSize(), 4);
    EXPECT_EQ(Colour(0, 0), 3);
    Set("__T_IMAGE_SURF_UPDATE", 0);
    EXPECT_EQ(Script("editor_undo").Num(), 1);
    EXPECT_EQ(Colour(0, 0), 2);
    EXPECT_EQ(Num("__T_IMAGE_SURF_UPDATE"), 1);
    EXPECT_EQ(Script("editor_undo").Num(), 1);
    EXPECT_EQ(Script("editor_undo").Num(), 0) << "reaches the oldest state";
    EXPECT_EQ(Colour(0, 0), 0);
    EXPECT_EQ(Script("editor_redo").Num(), 1);
    EXPECT_EQ(Script("editor_redo").Num(), 1);
    EXPECT_EQ(Script("editor_redo").Num(), 0) << "reaches the newest state";
    EXPECT_EQ(Colour(0, 0), 3);

    // Undo twice, then draw: the two undone states are gone.
    Script("editor_undo");
    Script("editor_undo");
    double undone = Call("ds_list_find_value", {Num("__T_IMAGE_GRID_LIST"), 0}).Num();
    Record(9);
    EXPECT_EQ(Call("ds_exists", {undone, 5}).Num(), 0);
    EXPECT_EQ(Script("editor_redo").Num(), 0);
    EXPECT_EQ(ListSize(), 3);
    EXPECT_EQ(StateValue(0), 9);
    EXPECT_EQ(StateValue(1), 1);
    EXPECT_EQ(StateValue(2), 0);
    EXPECT_EQ(Num("__T_IMAGE_GRID_IND"), 0);
    EXPECT_EQ(Num("__T_IMAGE_GRID"), Call("ds_list_find_value", {Num("__T_IMAGE_GRID_LIST"), 0}).Num());

    // Undo and redo mark the image modified even when they return to the saved state.
    Set("__T_MODIFIED", 0);
    Script("editor_undo");
    EXPECT_EQ(Num("__T_MODIFIED"), 1);
    EXPECT_EQ(Caption(), "Untitled* - Tessara 1.0.30");
}

TEST_F(EditorModel, TheHistoryKeeps200StatesByDroppingTheSecondOldest) {
    NewImage(4, 4, 0, 1);
    for (int k = 1; k <= 210; k++) Record(k);
    EXPECT_EQ(ListSize(), 200);
    EXPECT_EQ(Call("ds_list_size", {Num("__T_IMAGE_GRID_ALPHA_LIST")}).Num(), 200);
    EXPECT_EQ(StateValue(0), 210);
    EXPECT_EQ(StateValue(198), 12);
    EXPECT_EQ(StateValue(199), 0) << "the state the history began with stays last";
    for (int k = 0; k < 197; k++) ASSERT_EQ(Script("editor_undo").Num(), 1) << k;
    EXPECT_EQ(Script("editor_undo").Num(), 1);
    EXPECT_EQ(Colour(0, 0), 12);
    EXPECT_EQ(Script("editor_undo").Num(), 0);
    EXPECT_EQ(Colour(0, 0), 0);
}

TEST_F(EditorModel, CaptionNamesTheFileWithoutItsFolder) {
    NewImage(1, 1);
    Set("__T_FILENAME", "/home/someone/tiles/grass.png");
    Script("editor_set_caption");
    EXPECT_EQ(Caption(), "grass.png - Tessara 1.0.30");
    Set("__T_MODIFIED", 1);
    Script("editor_set_caption");
    EXPECT_EQ(Caption(), "grass.png* - Tessara 1.0.30");
}

TEST_F(EditorModel, HexadecimalTextsOfNumbersAndColours) {
    struct Dec {
        double n;
        const char* text;
    } decs[] = {{0, "00"}, {-5, "00"}, {0.7, "00"}, {1, "01"}, {255, "FF"}, {255.9, "FF"}, {256, "0100"},
                {4096, "1000"}, {0xFFFFFF, "FFFFFF"}};
    for (const Dec& d : decs) EXPECT_EQ(Script("dec_to_hex", {d.n}).Text(), d.text) << d.n;
    struct Hex {
        const char* text;
        double value;
    } hexes[] = {{"ff", 255}, {"FFFFFFFF", 0xFFFFFF}, {"", 0}, {"G1", -15}, {"00ff00", 0xFF00}};
    for (const Hex& h : hexes) EXPECT_EQ(Script("hex_to_dec", {h.text}).Num(), h.value) << h.text;
    struct Colour {
        double colour;
        const char* text;
    } colours[] = {{0x0000FF, "FF0000"}, {0xFF0000, "0000FF"}, {0x000100, "000100"}, {0, "000000"}};
    for (const Colour& c : colours) EXPECT_EQ(Script("color_to_hex", {c.colour}).Text(), c.text) << c.colour;
    EXPECT_EQ(Script("hex_to_color", {"FF0000"}).Num(), 0x0000FF);
    EXPECT_EQ(Script("hex_to_color", {"ff"}).Num(), 0xFF0000);
    EXPECT_EQ(Script("hex_to_color", {"zz"}).Num(), 0xFFFFFF);
    EXPECT_EQ(Script("hex_to_color", {""}).Num(), 0);
    for (double c : {0.0, 1.0, 0x123456 * 1.0, 0xABCDEF * 1.0, 0xFFFFFF * 1.0, 0x00FF00 * 1.0})
        EXPECT_EQ(Script("hex_to_color", {Script("color_to_hex", {c}).Text()}).Num(), c) << c;
}

TEST_F(EditorModel, GridComparisonFindsAnyDifferingCell) {
    double a = Call("ds_grid_create", {3, 3}).Num(), b = Call("ds_grid_create", {3, 3}).Num();
    EXPECT_EQ(Script("ds_grid_compare", {a, a}).Num(), 1);
    EXPECT_EQ(Script("ds_grid_compare", {a, b}).Num(), 1);
    for (int x = 0; x < 3; x++)
        for (int y = 0; y < 3; y++) {
            Call("ds_grid_set", {b, x, y, 7});
            EXPECT_EQ(Script("ds_grid_compare", {a, b}).Num(), 0) << x << ", " << y;
            Call("ds_grid_set", {b, x, y, 0});
        }
    EXPECT_EQ(Script("ds_grid_compare", {a, b}).Num(), 1);
}

// print: its arguments' texts joined by ", " as one debug line; none gives an empty line.
TEST_F(EditorModel, PrintJoinsItsArgumentsIntoOneDebugLine) {
    static std::vector<std::string> lines;
    lines.clear();
    TMiscConsole before = Misc_SetConsole([](const char* t) { lines.push_back(t); });
    Script("print", {"x", "y"});
    Script("print", {});
    Script("print", {1.5, "a", 2.0});
    Misc_SetConsole(before);
    EXPECT_EQ(lines, (std::vector<std::string>{"x, y\n", "\n", "1.50, a, 2\n"}));
}
// Globals by name are the cells the compiled scripts use: a value a script left is read by name, a value set by
// name is what the scripts see, and a name no code uses lives on its own.
TEST_F(EditorModel, GlobalsByNameAreTheCellsTheScriptsUse) {
    NewImage(4, 4);
    Set("__T_IMAGE_ZOOM", 6);
    EXPECT_EQ(Call("variable_global_get", {"__T_IMAGE_ZOOM"}).Num(), 6);
    EXPECT_EQ(Call("variable_global_exists", {"__T_IMAGE_ZOOM"}).Num(), 1);
    Call("variable_global_set", {"__T_IMAGE_ZOOM", 3});
    EXPECT_EQ(Num("__T_IMAGE_ZOOM"), 3);
    Call("variable_global_set", {"__T_IMAGE_SURF_UPDATE", 0});
    EXPECT_EQ(Script("editor_draw_replace", {0xFFFFFF, 0, 0, 1}).Num(), 1);
    EXPECT_EQ(Call("variable_global_get", {"__T_IMAGE_SURF_UPDATE"}).Num(), 1) << "the replace raised the flag";

    EXPECT_EQ(Call("variable_global_exists", {"a_name_no_code_uses"}).Num(), 0);
    EXPECT_EQ(Call("variable_global_get", {"a_name_no_code_uses"}).Kind(), (uint32_t)VALUE_UNDEFINED);
    Call("variable_global_set", {"a_name_no_code_uses", "kept"});
    EXPECT_EQ(Call("variable_global_get", {"a_name_no_code_uses"}).Text(), "kept");
    EXPECT_EQ(Call("variable_global_exists", {"a_name_no_code_uses"}).Num(), 1);
}
} // namespace
