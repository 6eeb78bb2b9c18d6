// The menu strip and its pop-up menus in the editor's room: a File/Edit/View bar like the editor's, driven by window
// messages through the input layer (opening, sliding to the next strip button, choosing, closing), the menu's
// scripts and ids, sliding and paging near the GUI's edges, and a golden image of an open menu. And the same bar in a
// real window on a virtual display, driven by xdotool.
#include "EditorRoom.h"
#include "DisplayChild.h"
#include "../TestSupport/VirtualDisplay.h"
#include "Object/Object_Class.h"
#include "Code/Code_Script.h"
#include "Code/VM_Call.h"
#include "Sprite/Sprite_Main.h"
#include <algorithm>
#include <functional>
#include <sstream>

using Values = std::vector<double>;

namespace {
// A script of the game stands in for an application's menu action: while a test runs, calling it by index runs
// the test's action instead.
int g_actionIndex = -1;
std::function<void(CInstance*, CInstance*)> g_action;

TScriptFunction Compiled(int index) {
    CScript* s = Script_Get(index);
    if (!s || !s->m_pFunction || !s->m_pFunction->f) return nullptr;
    return reinterpret_cast<TScriptFunction>(s->m_pFunction->f);
}
QNValue* Action(CInstance* self, CInstance* other, QNValue* result, int, QNValue**) {
    if (g_action) g_action(self, other);
    return result;
}
TScriptFunction Resolve(int index) { return index == g_actionIndex ? Action : Compiled(index); }
} // namespace

class Menus : public EditorRoom {
protected:
    // The editor's bar: File, Edit and View on the root, 640 long, each with its menu.
    void BuildBar() {
        strip = Run(kxl_Script_VyrUI_menustrip_create, -1, 0, 0, 640);
        fileButton = Run(kxl_Script_VyrUI_menustrip_button_create, strip, "File");
        editButton = Run(kxl_Script_VyrUI_menustrip_button_create, strip, "Edit");
        viewButton = Run(kxl_Script_VyrUI_menustrip_button_create, strip, "View");
        file = Run(kxl_Script_VyrUI_menu_create);
        edit = Run(kxl_Script_VyrUI_menu_create);
        view = Run(kxl_Script_VyrUI_menu_create);
        Run(kxl_Script_VyrUI_menustrip_button_attach_menu, strip, fileButton, file);
        Run(kxl_Script_VyrUI_menustrip_button_attach_menu, strip, editButton, edit);
        Run(kxl_Script_VyrUI_menustrip_button_attach_menu, strip, viewButton, view);
        Item(file, "New", "spr_icon_new", "Ctrl+N");
        Run(kxl_Script_VyrUI_menu_add_separator, file);
        Item(file, "Open", "spr_icon_open", "Ctrl+O");
        Run(kxl_Script_VyrUI_menu_add_separator, file);
        Item(file, "Save", "spr_icon_save", "Ctrl+S");
        Item(file, "Save As", "spr_icon_save_as", "Ctrl+Shift+S");
        Run(kxl_Script_VyrUI_menu_add_separator, file);
        Item(file, "Exit", "spr_icon_exit", "Alt+F4");
        Run(kxl_Script_VyrUI_menu_item_set_enabled, edit, Item(edit, "Undo", "spr_icon_undo", "Ctrl+Z"), 0);
        Run(kxl_Script_VyrUI_menu_item_set_enabled, edit, Item(edit, "Redo", "spr_icon_redo", "Ctrl+Shift+Z / Ctrl+Y"), 0);
        zoomIn = Item(view, "Zoom In", "spr_icon_zoom_in", "Ctrl++");
        zoomOut = Item(view, "Zoom Out", "spr_icon_zoom_out", "Ctrl+-");
        Item(view, "Reset Zoom", "spr_icon_zoom_reset", "Ctrl+B");
        Run(kxl_Script_VyrUI_menu_add_separator, view);
        Item(view, "Toggle Pixel Grid", "spr_icon_grid", "Ctrl+G");
        // Zoom In makes a menu each time it runs (a counter); Zoom Out shows which instance it runs as.
        Run(kxl_Script_VyrUI_menu_item_set_callback, view, zoomIn, Script_Find("VyrUI_menu_create"));
        owner = Run(kxl_Script_VyrUI_window_create, 400, 300, 150, 100);
        CInstance* as = Instance_Find((int)owner.Real());
        kxl::Script(as, as, kxl_Script_VyrUI_menu_item_set_callback, view, zoomOut, Script_Find("VyrUI_root_set_on_resize"));
        Run(kxl_Script_VyrUI_menu_set_font, file, 0);
    }
    kxl::Value Item(const kxl::Value& menu, const char* name, const char* icon, const char* shortcut) {
        kxl::Value item = Run(kxl_Script_VyrUI_menu_add_item, menu, name);
        Run(kxl_Script_VyrUI_menu_item_set_icon, menu, item, Sprite_Find(icon), 0);
        Run(kxl_Script_VyrUI_menu_item_set_shortcut, menu, item, shortcut);
        return item;
    }
    double Open() { return Number(kxl::Global(KXL_GLOBAL(VYRUI_MENU_OPEN))); }
    // A builtin run as the instance given, as that instance's own code runs it.
    static void CallAs(CInstance* self, const char* name, std::vector<kxl::Value> args) {
        int index = -1;
        Code_Function_Find(name, &index);
        ASSERT_GE(index, 0) << name;
        std::vector<QNValue*> argv;
        for (kxl::Value& a : args) argv.push_back(&a.v);
        kxl::Value r;
        VM_CallBuiltin(self, self, &r.v, (int)argv.size(), index, argv.data());
    }
    double Capture() { return Number(kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR))); }
    double MenuCount() { return Call("instance_number", {kxl::Value(Object_Find("obj_VyrUI_menu"))}).Real(); }
    // Caption widths in the strip's font: each button is its caption plus 12 wide.
    double Width(const char* text) {
        Call("draw_set_font", {kxl::Value(0)});
        return Call("string_width", {kxl::Value(text)}).Real();
    }
    // The line height and a row's height (line + spacing 10) in the menu's font.
    double Line() {
        Call("draw_set_font", {kxl::Value(0)});
        return Call("string_height", {kxl::Value("|")}).Real();
    }
    // The centre of item row k (items and separators counted as the rows above it) of a menu at (x, y).
    int RowY(const kxl::Value& menu, int items, int separators) {
        double y = Number(kxl::GetBuiltin(nullptr, nullptr, menu, KXL_BUILTIN_VAR(y)));
        return (int)(y + 10 + items * (Line() + 10) + separators * 11 + Line() / 2);
    }
    void Hover(int x, int y) {
        Move(x, y);
        Frame();
    }
    void Press(int x, int y) {
        Button(true, x, y);
        Frame();
    }
    void Release(int x, int y) {
        Button(false, x, y);
        Frame();
    }

    kxl::Value strip, fileButton, editButton, viewButton, file, edit, view, zoomIn, zoomOut, owner;
};

TEST_F(Menus, StripsAndMenusHandOutIdsAndKeepTheirEntries) {
    BuildBar();
    EXPECT_EQ((Values{fileButton.Real(), editButton.Real(), viewButton.Real()}), (Values{0, 1, 2}));
    EXPECT_STREQ(Run(kxl_Script_VyrUI_menustrip_button_get_name, strip, 1).Text(), "Edit");
    Run(kxl_Script_VyrUI_menustrip_button_destroy, strip, 1);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_menustrip_button_create, strip, "Image")), 3);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_menustrip_button_get_name, strip, 1)), 0);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_menustrip_get_height, strip)), 23);
    Run(kxl_Script_VyrUI_menustrip_set_length, strip, -4);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_menustrip_get_length, strip)), 1);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_menustrip_get_sprite, strip, 1.7)), Sprite_Find("spr_VyrUI_menustrip_button"));
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_menustrip_get_sprite, strip, 2)), 0);

    // Items and separators draw their ids from one counter that never goes back.
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_menu_get_item_count, file)), 8);
    EXPECT_STREQ(Run(kxl_Script_VyrUI_menu_item_get_type, file, 1).Text(), "separator");
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_menu_item_get_name, file, 1)), 0);
    EXPECT_STREQ(Run(kxl_Script_VyrUI_menu_item_get_shortcut, file, 5).Text(), "Ctrl+Shift+S");
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_menu_item_get_icon, file, 7)), Sprite_Find("spr_icon_exit"));
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_menu_item_get_callback, file, 0)), -1);
    Run(kxl_Script_VyrUI_menu_item_set_icon, file, 0, -1, 0); // no such sprite: unchanged
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_menu_item_get_icon, file, 0)), Sprite_Find("spr_icon_new"));
    Run(kxl_Script_VyrUI_menu_item_set_enabled, file, 2, 0.4);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_menu_item_is_enabled, file, 2)), 0.4);
    Run(kxl_Script_VyrUI_menu_destroy_item, file, 1);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_menu_get_item_count, file)), 7);
    Run(kxl_Script_VyrUI_menu_clear, file);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_menu_get_item_count, file)), 0);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_menu_add_item, file, "Again")), 8);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_menu_get_sprite, file, 1.7)), Sprite_Find("spr_VyrUI_menu_button"));
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_menu_get_item_spacing, file)), 10);

    // Opening B closes A; closing with none open changes nothing; a menu that does not exist is not opened.
    Run(kxl_Script_VyrUI_menu_open, file, 10, 10);
    Run(kxl_Script_VyrUI_menu_open, edit, 20, 20);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_menu_is_opened, file)), 0);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_menu_is_opened, edit)), 1);
    Run(kxl_Script_VyrUI_menu_open, 123456, 0, 0);
    EXPECT_EQ(Open(), edit.Real());
    // Destroying the open menu closes it; the strip's buttons still name it and their menus live on.
    Run(kxl_Script_VyrUI_menu_destroy, edit);
    EXPECT_EQ(Open(), -1);
    Run(kxl_Script_VyrUI_menustrip_destroy, strip);
    EXPECT_EQ(Call("instance_exists", {file}).Real(), 1);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_menustrip_menu_open)), 0);
}

// Press on File opens its menu under the button; resting on Edit switches to Edit's menu; View's second item,
// released over, runs its callback once and closes everything.
TEST_F(Menus, AClickOpensAMenuTheMouseSlidesAlongTheStripAndChoosesAnItem) {
    BuildBar();
    double wf = Width("File"), we = Width("Edit");
    Hover(6, 10);
    EXPECT_EQ(Number(Field(strip, KXL_INSTANCE(button_hover))), 0);
    EXPECT_EQ(Open(), -1);
    Press(6, 10);
    EXPECT_EQ(Open(), file.Real());
    EXPECT_EQ(Capture(), strip.Real());
    EXPECT_EQ(Number(Field(file, KXL_INSTANCE(menustrip))), strip.Real());
    EXPECT_EQ((Values{Number(kxl::GetBuiltin(nullptr, nullptr, file, KXL_BUILTIN_VAR(x))), Number(kxl::GetBuiltin(nullptr, nullptr, file, KXL_BUILTIN_VAR(y)))}),
              (Values{0, 23}));
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_menustrip_menu_open)), 1);
    // The release over the button keeps the menu open.
    Release(6, 10);
    EXPECT_EQ(Open(), file.Real());
    Frame(2);
    EXPECT_EQ(Open(), file.Real());

    // Along the strip: Edit's menu at Edit's left edge, then View's.
    Hover((int)(wf + 12 + 4), 10);
    EXPECT_EQ(Open(), edit.Real());
    EXPECT_EQ(Number(kxl::GetBuiltin(nullptr, nullptr, edit, KXL_BUILTIN_VAR(x))), wf + 12);
    // A release over a disabled item changes nothing.
    Hover((int)(wf + 12 + 30), RowY(edit, 0, 0));
    Press((int)(wf + 12 + 30), RowY(edit, 0, 0));
    Release((int)(wf + 12 + 30), RowY(edit, 0, 0));
    EXPECT_EQ(Open(), edit.Real());
    EXPECT_EQ(Number(Field(edit, KXL_INSTANCE(last_selected))), -1);
    int viewX = (int)(wf + we + 24);
    Hover(viewX + 4, 10);
    EXPECT_EQ(Open(), view.Real());
    Frame();
    // The page is as wide as the widest item plus its shortcut column.
    double pw = Number(Field(view, KXL_INSTANCE(page_width))) + Number(Field(view, KXL_INSTANCE(shortcut_width)));
    EXPECT_EQ(Number(Field(view, KXL_INSTANCE(page_width))), Width("Toggle Pixel Grid") + 20 + 16 + 10);
    EXPECT_EQ(Number(Field(view, KXL_INSTANCE(shortcut_width))),
              std::max({Width("  Ctrl++"), Width("  Ctrl+-"), Width("  Ctrl+B"), Width("  Ctrl+G")}));
    EXPECT_GT(pw, 0);

    // Choose Zoom Out: it runs once, as the window that set it; the menu closes and the strip rests.
    int y = RowY(view, 1, 0);
    Hover(viewX + 30, y);
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_MENU_MOUSE_OVER))), 1);
    Press(viewX + 30, y);
    EXPECT_EQ(Open(), view.Real());
    Release(viewX + 30, y);
    EXPECT_EQ(Open(), -1);
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_ROOT_ON_RESIZE_OBJ))), owner.Real());
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_menu_get_last_selected_item, view)), zoomOut.Real());
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_menu_get_last_selected_index, view)), 1);
    EXPECT_EQ(Capture(), -1);
    EXPECT_EQ(Number(Field(strip, KXL_INSTANCE(menu_opened))), 0);
    EXPECT_EQ(Number(Field(view, KXL_INSTANCE(menustrip))), -1);

    // Zoom In, chosen once, runs once.
    double menus = MenuCount();
    Click(viewX + 4, 10);
    Hover(viewX + 30, RowY(view, 0, 0));
    Press(viewX + 30, RowY(view, 0, 0));
    Release(viewX + 30, RowY(view, 0, 0));
    Frame(3);
    EXPECT_EQ(MenuCount(), menus + 1);
    EXPECT_EQ(Open(), -1);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_menu_get_last_selected_index, view)), 0);
}

TEST_F(Menus, SeparatorsAndGapsKeepTheMenuOpenAndAPressOutsideClosesIt) {
    BuildBar();
    Click(6, 10);
    EXPECT_EQ(Open(), file.Real());
    // Over the first separator (between New and Open), and over the top gap of the page.
    int separator = RowY(file, 1, 0) - (int)(Line() / 2) + 0;
    for (int y : {separator, 25}) {
        Hover(40, y);
        Press(40, y);
        Release(40, y);
        EXPECT_EQ(Open(), file.Real()) << y;
        EXPECT_EQ(Number(Field(file, KXL_INSTANCE(last_selected))), -1) << y;
    }
    // A press outside every page closes it on the press; the release then returns the strip to rest.
    Hover(500, 200);
    Press(500, 200);
    EXPECT_EQ(Open(), -1);
    Release(500, 200);
    EXPECT_EQ(Capture(), -1);
    EXPECT_EQ(Number(Field(strip, KXL_INSTANCE(menu_opened))), 0);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_menustrip_menu_open)), 0);
    // The toolkit is usable again: a click opens the menu anew.
    Click(6, 10);
    EXPECT_EQ(Open(), file.Real());
    // A second click on a strip button closes it.
    Click(6, 10);
    EXPECT_EQ(Open(), -1);
    EXPECT_EQ(Capture(), -1);
}

// While the strip is active, a button without a menu hides the open one; a disabled button keeps its place in the
// row but is neither highlighted nor opened.
TEST_F(Menus, AButtonWithoutAMenuHidesTheOpenOneAndADisabledOneIsPassedOver) {
    BuildBar();
    kxl::Value help = Run(kxl_Script_VyrUI_menustrip_button_create, strip, "Help");
    Run(kxl_Script_VyrUI_menustrip_button_set_enabled, strip, editButton, 0);
    double wf = Width("File"), we = Width("Edit"), wv = Width("View");
    Click(6, 10);
    EXPECT_EQ(Open(), file.Real());
    Hover((int)(wf + 12 + 4), 10);
    EXPECT_EQ(Open(), file.Real());
    EXPECT_EQ(Number(Field(strip, KXL_INSTANCE(button_hover))), -1);
    Hover((int)(wf + we + wv + 36 + 4), 10);
    EXPECT_EQ(Number(Field(strip, KXL_INSTANCE(button_hover))), help.Real());
    EXPECT_EQ(Open(), -1);
    EXPECT_EQ(Number(Field(file, KXL_INSTANCE(menustrip))), -1);
    // Still active: back on File, its menu opens again.
    Hover(6, 10);
    EXPECT_EQ(Open(), file.Real());
}

// Opened near the GUI's right and bottom edges, a long menu slides left and up (to the spacing at most) and
// continues in further pages to the right, each page ending left of the right edge.
TEST_F(Menus, AMenuNearTheEdgesSlidesAndPagesIntoColumns) {
    kxl::Value menu = Run(kxl_Script_VyrUI_menu_create);
    for (int i = 0; i < 40; ++i) Run(kxl_Script_VyrUI_menu_add_item, menu, ("Item number " + std::to_string(i)).c_str());
    Hover(5, 5);
    Run(kxl_Script_VyrUI_menu_open, menu, 600, 500);
    Frame(2);
    double pw = Number(Field(menu, KXL_INSTANCE(page_width))) + Number(Field(menu, KXL_INSTANCE(shortcut_width)));
    double row = Line() + 10;
    std::vector<double> heights = List(Field(menu, KXL_INSTANCE(page_height)));
    double x = Number(kxl::GetBuiltin(nullptr, nullptr, menu, KXL_BUILTIN_VAR(x)));
    double y = Number(kxl::GetBuiltin(nullptr, nullptr, menu, KXL_BUILTIN_VAR(y)));
    EXPECT_EQ(y, 10);
    // Rows fit while their bottom stays above 544 - 10: from y + 10 on.
    int perPage = 0;
    for (double cy = y + 10; cy + row < 534; cy += row) ++perPage;
    ++perPage; // the row that reaches the margin ends its page
    int pages = (40 + perPage - 1) / perPage;
    ASSERT_GE(pages, 2);
    ASSERT_GE(heights.size(), (size_t)pages);
    EXPECT_EQ(heights[0], 10 + perPage * row);
    EXPECT_EQ(x, 639 - pages * pw);
    EXPECT_EQ(Open(), menu.Real());
    // Near the right edge only: a short menu slides left until its page ends at 639.
    kxl::Value small = Run(kxl_Script_VyrUI_menu_create);
    Run(kxl_Script_VyrUI_menu_add_item, small, "One");
    Run(kxl_Script_VyrUI_menu_add_item, small, "Two");
    Run(kxl_Script_VyrUI_menu_open, small, 630, 100);
    Frame(2);
    double spw = Number(Field(small, KXL_INSTANCE(page_width)));
    EXPECT_EQ(Number(kxl::GetBuiltin(nullptr, nullptr, small, KXL_BUILTIN_VAR(x))), 639 - spw);
    EXPECT_EQ(Number(kxl::GetBuiltin(nullptr, nullptr, small, KXL_BUILTIN_VAR(y))), 100);
    EXPECT_EQ(List(Field(small, KXL_INSTANCE(page_height))), (Values{10 + 2 * row}));
}

// Golden image: File open with icons, shortcuts, separators and the item under the mouse highlighted; Edit's
// disabled items greyed out with half-transparent icons.
TEST_F(Menus, AnOpenMenuWithIconsShortcutsSeparatorsAndAHighlight) {
    BuildBar();
    Click(6, 10);
    Hover(40, RowY(file, 2, 2));
    Frame();
    ExpectScreen("menu_file_open", 0, 0, 260, 220);
    double wf = Width("File");
    Hover((int)(wf + 12 + 4), 10);
    Hover((int)(wf + 12 + 30), RowY(edit, 0, 0));
    Frame();
    ExpectScreen("menu_edit_disabled", 0, 0, 320, 100);
}

TEST(MenusOnDisplay, XdotoolOpensAMenuAndChoosesAnItem) {
    if (!OnPath("Xvfb") || !OnPath("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed";
    VirtualDisplay display;
    if (!display.Start()) GTEST_SKIP() << "no virtual display could be started";
    std::string out;
    int code = RunDisplayChild("Menus.ChosenOnTheDisplay",
                        {"DISPLAY=" + display.name, "SDL_VIDEODRIVER=x11", "TESSARA_ON_DISPLAY=1", "ASAN_OPTIONS=detect_leaks=0"},
                        &out);
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
    EXPECT_NE(out.find("menu callback: Zoom Out ran as its window"), std::string::npos) << out;
}

// The child half: a test window holding the bar, on the display named by DISPLAY; xdotool clicks View, then Zoom
// Out. The run's log shows the callback.
TEST_F(Menus, ChosenOnTheDisplay) {
    if (!std::getenv("TESSARA_ON_DISPLAY")) GTEST_SKIP() << "run by MenusOnDisplay on a virtual display";
    BuildBar();
    // The bar in a window: its strip moves into the window's client area.
    kxl::Value window = Run(kxl_Script_VyrUI_window_create, 50, 50, 400, 300);
    Run(kxl_Script_VyrUI_window_set_title, window, "Menus");
    Run(kxl_Script_VyrUI_menustrip_set_frame, strip, window);
    Run(kxl_Script_VyrUI_menustrip_set_length, strip, 390);
    Frame(10);
    std::string id = WaitForWindowOf(getpid(), 60, [&] { Frame(); });
    ASSERT_FALSE(id.empty()) << "the program's window was not mapped and focused";
    // The strip's top-left corner on the GUI: the window's inner corner (55, 78).
    int viewX = 55 + (int)(Width("File") + Width("Edit") + 24) + 4;
    // A click where the pointer is, taken once the program has seen the pointer there and the button go down and up.
    auto click = [&](int x, int y) {
        ASSERT_TRUE(PointTo(id, x, y));
        Frame(2);
        ASSERT_TRUE(Button("mousedown"));
        ASSERT_TRUE(Button("mouseup"));
        Frame(2);
    };
    click(viewX, 88);
    ASSERT_TRUE(FrameUntil([&] { return Open() == view.Real(); }));
    click(viewX + 26, RowY(view, 1, 0));
    FrameUntil([&] { return Open() == -1; });
    EXPECT_EQ(Open(), -1);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_menu_get_last_selected_item, view)), zoomOut.Real());
    if (Number(kxl::Global(KXL_GLOBAL(VYRUI_ROOT_ON_RESIZE_OBJ))) == owner.Real())
        std::printf("menu callback: Zoom Out ran as its window\n");
}

// A strip's place among its container's widgets and which of its scripts ask for a redraw: creation always; the
// button scripts, the setters and a new depth only while the strip is shown; showing, hiding and moving whatever
// it shows. Hiding or moving the strip that holds the mouse gives the mouse up.
TEST_F(Menus, StripsTakeTheirPlaceByDepthAndRedrawOnlyWhileShown) {
    auto rootPending = [] { return kxl::Truth(kxl::Global(KXL_GLOBAL(VYRUI_BACK_SURFACE_UPDATE))); };
    // In a window holding widgets of depth 5, 0, 0 and -2 a new strip goes after both of depth 0.
    kxl::Value window = Run(kxl_Script_VyrUI_window_create, 100, 100, 300, 200);
    kxl::Value list = Field(window, KXL_INSTANCE(component_list));
    ASSERT_EQ(List(list).size(), 0u);
    Values labels;
    for (double z : {5, 0, 0, -2}) {
        kxl::Value l = Run(kxl_Script_VyrUI_label_create, window, 0, 0, "x");
        Run(kxl_Script_VyrUI_label_set_depth, l, z);
        labels.push_back(l.Real());
    }
    kxl::Value inWindow = Run(kxl_Script_VyrUI_menustrip_create, window, 0, 0, 0);
    EXPECT_EQ(List(list), (Values{labels[0], labels[1], labels[2], inWindow.Real(), labels[3]}));
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_menustrip_get_length, inWindow)), 0) << "a length of 0 is kept";
    Run(kxl_Script_VyrUI_menustrip_set_depth, inWindow, 10);
    EXPECT_EQ(List(list), (Values{inWindow.Real(), labels[0], labels[1], labels[2], labels[3]}));
    Run(kxl_Script_VyrUI_label_set_depth, labels[1], 10);
    Run(kxl_Script_VyrUI_menustrip_set_depth, inWindow, 10);
    EXPECT_EQ(List(list), (Values{labels[1], inWindow.Real(), labels[0], labels[2], labels[3]})) << "behind its equals";

    // At the root: what asks for a redraw, shown and hidden.
    kxl::Value s = Run(kxl_Script_VyrUI_menustrip_create, -1, 0, 0, 200);
    kxl::Value button = Run(kxl_Script_VyrUI_menustrip_button_create, s, "File");
    int n = 0;
    struct Change {
        const char* what;
        std::function<void()> make;
    } changes[] = {
        {"button created", [&] { Run(kxl_Script_VyrUI_menustrip_button_create, s, "More"); }},
        {"button renamed", [&] { Run(kxl_Script_VyrUI_menustrip_button_set_name, s, button, ("Name" + std::to_string(++n)).c_str()); }},
        {"button disabled", [&] { Run(kxl_Script_VyrUI_menustrip_button_set_enabled, s, button, (++n) % 2); }},
        {"no such button renamed", [&] { Run(kxl_Script_VyrUI_menustrip_button_set_name, s, 77, "None"); }},
        {"no such button destroyed", [&] { Run(kxl_Script_VyrUI_menustrip_button_destroy, s, 77); }},
        {"moved", [&] { Run(kxl_Script_VyrUI_menustrip_set_x, s, ++n); }},
        {"lengthened", [&] { Run(kxl_Script_VyrUI_menustrip_set_length, s, 200 + ++n); }},
        {"spaced", [&] { Run(kxl_Script_VyrUI_menustrip_set_button_spacing, s, 12 + ++n); }},
        {"recoloured", [&] { Run(kxl_Script_VyrUI_menustrip_set_font_color, s, ++n, 0); }},
        {"given a depth", [&] { Run(kxl_Script_VyrUI_menustrip_set_depth, s, ++n); }},
    };
    for (bool shown : {true, false}) {
        Run(kxl_Script_VyrUI_menustrip_set_visible, s, shown ? 1 : 0);
        EXPECT_TRUE(rootPending()) << "showing and hiding always redraw";
        for (const Change& c : changes) {
            Frame();
            ASSERT_FALSE(rootPending());
            c.make();
            EXPECT_EQ(rootPending(), shown) << c.what << (shown ? ", shown" : ", hidden");
        }
    }
    Frame();
    Run(kxl_Script_VyrUI_menustrip_set_frame, s, -1);
    EXPECT_FALSE(rootPending()) << "the container it is in already";

    // The mouse held by the strip: hiding gives it up, showing does not touch it, moving gives it up.
    kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)) = s;
    Run(kxl_Script_VyrUI_menustrip_set_visible, s, 1);
    EXPECT_EQ(Capture(), s.Real());
    Run(kxl_Script_VyrUI_menustrip_set_visible, s, 0);
    EXPECT_EQ(Capture(), -1);
    kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)) = s;
    Frame();
    kxl::Set(nullptr, nullptr, window, KXL_INSTANCE(surf_update), 0);
    Run(kxl_Script_VyrUI_menustrip_set_frame, s, window);
    EXPECT_EQ(Capture(), -1);
    const Values root = List(kxl::Global(KXL_GLOBAL(VYRUI_BACK_COMPONENT_LIST))), inside = List(list);
    EXPECT_EQ(std::count(root.begin(), root.end(), s.Real()), 0);
    EXPECT_EQ(std::count(inside.begin(), inside.end(), s.Real()), 1);
    EXPECT_TRUE(rootPending()) << "the old container, hidden strip or not";
    EXPECT_EQ(Number(Field(window, KXL_INSTANCE(surf_update))), 1) << "and the new one";
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_menustrip_get_frame, s)), window.Real());

    // A container that is no window, frame or root is refused: no strip is made, none is moved.
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_menustrip_create, labels[0], 0, 0, 100)), -1);
    Run(kxl_Script_VyrUI_menustrip_set_frame, s, labels[0]);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_menustrip_get_frame, s)), window.Real());

    // Any strip with a menu open answers for them all.
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_menustrip_menu_open)), 0);
    kxl::Set(nullptr, nullptr, s, KXL_INSTANCE(menu_opened), 1);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_menustrip_menu_open)), 1);
    kxl::Set(nullptr, nullptr, s, KXL_INSTANCE(menu_opened), 0);
    EXPECT_TRUE(Errors().empty()) << Errors().front();
}

// A strip in an empty root list is its first member; each strip counts its button ids from 0 and keeps its buttons
// in the order made; the background sprite gives the strip its height (-1 when it names no sprite); a strip that
// ends frees its buttons and their list and leaves their menus.
TEST_F(Menus, EachStripCountsItsButtonsAndFreesThemWhenItEnds) {
    kxl::Value root = kxl::Global(KXL_GLOBAL(VYRUI_BACK_COMPONENT_LIST));
    ASSERT_EQ(List(root).size(), 0u);
    kxl::Value a = Run(kxl_Script_VyrUI_menustrip_create, -1, 0, 0, 100);
    EXPECT_EQ(List(root), (Values{a.Real()}));
    kxl::Value b = Run(kxl_Script_VyrUI_menustrip_create, -1, 0, 30, 100);
    Values ids;
    for (const char* name : {"A0", "A1", "A2"}) ids.push_back(Number(Run(kxl_Script_VyrUI_menustrip_button_create, a, name)));
    ids.push_back(Number(Run(kxl_Script_VyrUI_menustrip_button_create, b, "B0")));
    Run(kxl_Script_VyrUI_menustrip_button_destroy, a, 1);
    ids.push_back(Number(Run(kxl_Script_VyrUI_menustrip_button_create, a, "A3")));
    EXPECT_EQ(ids, (Values{0, 1, 2, 0, 3}));
    kxl::Value buttons = Field(a, KXL_INSTANCE(button_list));
    Values order, records = List(buttons);
    for (double m : records) order.push_back(Call("ds_map_find_value", {kxl::Value(m), kxl::Value("id")}).Real());
    EXPECT_EQ(order, (Values{0, 2, 3}));

    for (double length : {0.0, -3.0, 250.0}) {
        Run(kxl_Script_VyrUI_menustrip_set_length, a, length);
        EXPECT_EQ(Number(Run(kxl_Script_VyrUI_menustrip_get_length, a)), std::max(1.0, length));
    }
    kxl::Value bg = Sprite_Find("spr_bg");
    Run(kxl_Script_VyrUI_menustrip_set_sprites, a, bg, Sprite_Find("spr_VyrUI_menustrip_button"));
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_menustrip_get_height, a)), Call("sprite_get_height", {bg}).Real());
    Run(kxl_Script_VyrUI_menustrip_set_sprites, a, -1, -1);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_menustrip_get_height, a)), -1);

    kxl::Value menu = Run(kxl_Script_VyrUI_menu_create);
    Run(kxl_Script_VyrUI_menustrip_button_attach_menu, a, 2, menu);
    Run(kxl_Script_VyrUI_menustrip_destroy, a);
    EXPECT_EQ(Call("instance_exists", {menu}).Real(), 1);
    EXPECT_EQ(Call("ds_exists", {buttons, kxl::Value(2)}).Real(), 0) << "the button list";
    for (double m : records) EXPECT_EQ(Call("ds_exists", {kxl::Value(m), kxl::Value(1)}).Real(), 0) << "button record " << m;
    EXPECT_EQ(List(root), (Values{b.Real()}));
    EXPECT_TRUE(Errors().empty()) << Errors().front();
}

// A strip with no buttons takes no press. A strip in a window under another window is never highlighted; an active
// strip gives up the mouse at once while a window is dragged or another window holds the focus.
TEST_F(Menus, AStripOnlyAnswersTheMouseWhereItIsOnTopAndFree) {
    kxl::Value empty = Run(kxl_Script_VyrUI_menustrip_create, -1, 0, 0, 300);
    Hover(20, 10);
    Press(20, 10);
    EXPECT_EQ((Values{Capture(), Number(Field(empty, KXL_INSTANCE(menu_opened))), Number(Field(empty, KXL_INSTANCE(button_hover)))}),
              (Values{-1, 0, -1}));
    Release(20, 10);
    Run(kxl_Script_VyrUI_menustrip_destroy, empty);

    kxl::Value window = Run(kxl_Script_VyrUI_window_create, 100, 100, 300, 200);
    kxl::Value inner = Run(kxl_Script_VyrUI_menustrip_create, window, 0, 0, 200);
    kxl::Value b = Run(kxl_Script_VyrUI_menustrip_button_create, inner, "File");
    kxl::Value menu = Run(kxl_Script_VyrUI_menu_create);
    Run(kxl_Script_VyrUI_menu_add_item, menu, "One");
    Run(kxl_Script_VyrUI_menustrip_button_attach_menu, inner, b, menu);
    const int sx = (int)Number(Run(kxl_Script_VyrUI_window_get_inner_x1, window)) + 6;
    const int sy = (int)Number(Run(kxl_Script_VyrUI_window_get_inner_y1, window)) + 10;
    Hover(sx, sy);
    ASSERT_EQ(Number(Field(inner, KXL_INSTANCE(button_hover))), b.Real()) << "the window on top: highlighted";
    kxl::Value cover = Run(kxl_Script_VyrUI_window_create, sx - 50, sy - 50, 200, 150);
    Hover(sx, sy);
    EXPECT_EQ(Number(Field(inner, KXL_INSTANCE(button_hover))), -1) << "under another window";
    Run(kxl_Script_VyrUI_window_destroy, cover);

    struct Block {
        const char* what;
        std::function<void()> on, off;
    } blocks[] = {
        {"a window dragged", [] { kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_DRAG)) = 1; },
         [] { kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_DRAG)) = 0; }},
        {"another window focused",
         [&] { kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_FOCUSED)) = Run(kxl_Script_VyrUI_window_create, 500, 400, 100, 80); },
         [] { kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_FOCUSED)) = -1; }},
    };
    for (const Block& k : blocks) {
        SCOPED_TRACE(k.what);
        Hover(sx, sy);
        Press(sx, sy);
        Release(sx, sy);
        ASSERT_EQ(Capture(), inner.Real());
        ASSERT_EQ(Open(), menu.Real());
        k.on();
        Frame();
        EXPECT_EQ((Values{Capture(), Number(Field(inner, KXL_INSTANCE(menu_opened))), Number(Field(inner, KXL_INSTANCE(can_click)))}),
                  (Values{-1, 0, 1}));
        k.off();
        Run(kxl_Script_VyrUI_menu_close);
        Frame();
    }
    EXPECT_TRUE(Errors().empty()) << Errors().front();
}

// A new menu measures nothing; a menu that is not open leaves its widths and the drawing font alone in its step;
// its end (destroyed, or at the end of the room) frees every entry, separators too, and both its lists.
TEST_F(Menus, AMenuMeasuresOnlyWhileOpenAndFreesItsEntriesWhenItEnds) {
    auto fresh = [&] {
        kxl::Value m = Run(kxl_Script_VyrUI_menu_create);
        EXPECT_EQ((Values{Number(Field(m, KXL_INSTANCE(page_width))), Number(Field(m, KXL_INSTANCE(shortcut_width))),
                          (double)List(Field(m, KXL_INSTANCE(item_list))).size(), (double)List(Field(m, KXL_INSTANCE(page_height))).size()}),
                  (Values{0, 0, 0, 0}));
        Run(kxl_Script_VyrUI_menu_add_item, m, "A rather long item name");
        Run(kxl_Script_VyrUI_menu_add_separator, m);
        Run(kxl_Script_VyrUI_menu_item_set_shortcut, m, Run(kxl_Script_VyrUI_menu_add_item, m, "B"), "Ctrl+Z");
        return m;
    };
    kxl::Value m = fresh();
    CInstance* as = Instance_Find((int)m.Real());
    ASSERT_NE(as, nullptr);
    Call("draw_set_font", {kxl::Value(1)});
    const double big = Call("string_width", {kxl::Value("Measure")}).Real();
    CallAs(as, "event_perform", {kxl::Value(3), kxl::Value(0)}); // its step, not open
    EXPECT_EQ(Call("string_width", {kxl::Value("Measure")}).Real(), big) << "the font is left alone";
    EXPECT_EQ((Values{Number(Field(m, KXL_INSTANCE(page_width))), Number(Field(m, KXL_INSTANCE(shortcut_width)))}), (Values{0, 0}));

    struct End {
        const char* how;
        std::function<void(const kxl::Value&)> end;
    } ends[] = {
        {"destroyed", [&](const kxl::Value& menu) { Run(kxl_Script_VyrUI_menu_destroy, menu); }},
        {"room end", [&](const kxl::Value& menu) {
             CInstance* i = Instance_Find((int)menu.Real());
             CallAs(i, "event_perform", {kxl::Value(7), kxl::Value(5)}); // its room end
         }},
    };
    for (const End& e : ends) {
        SCOPED_TRACE(e.how);
        kxl::Value menu = fresh();
        kxl::Value items = Field(menu, KXL_INSTANCE(item_list)), pages = Field(menu, KXL_INSTANCE(page_height));
        const Values entries = List(items);
        ASSERT_EQ(entries.size(), 3u);
        e.end(menu);
        EXPECT_EQ(Call("instance_exists", {menu}).Real(), 0);
        for (double map : entries) EXPECT_EQ(Call("ds_exists", {kxl::Value(map), kxl::Value(1)}).Real(), 0) << "entry " << map;
        EXPECT_EQ(Call("ds_exists", {items, kxl::Value(2)}).Real(), 0);
        EXPECT_EQ(Call("ds_exists", {pages, kxl::Value(2)}).Real(), 0);
    }
    EXPECT_TRUE(Errors().empty()) << Errors().front();
}

// Entries are found by their ids, items and separators from one counter: item setters and getters pass over a
// separator's id; a removed separator moves the later entries up. Destroying a menu that is not open returns the
// strip it names to rest and leaves the open menu open. A chosen item whose callback's instance has ended is
// recorded and closes the menu, running nothing. The columns are measured afresh every step the menu is open.
TEST_F(Menus, EntriesAreFoundByIdAndMenusEndCleanly) {
    kxl::Value m = Run(kxl_Script_VyrUI_menu_create);
    EXPECT_EQ((Values{Number(Run(kxl_Script_VyrUI_menu_add_item, m, "A much longer name")), Number(Run(kxl_Script_VyrUI_menu_add_separator, m)),
                      Number(Run(kxl_Script_VyrUI_menu_add_item, m, "Short"))}),
              (Values{0, 1, 2}));
    Run(kxl_Script_VyrUI_menu_item_set_name, m, 1, "Renamed");
    EXPECT_STREQ(Run(kxl_Script_VyrUI_menu_item_get_type, m, 1).Text(), "separator");
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_menu_item_get_name, m, 1)), 0);
    EXPECT_STREQ(Run(kxl_Script_VyrUI_menu_item_get_shortcut, m, 2).Text(), "");
    Run(kxl_Script_VyrUI_menu_item_set_callback, m, 2, -1);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_menu_item_get_callback, m, 2)), -1) << "no script: no callback";

    // Measured while open, afresh each step.
    Run(kxl_Script_VyrUI_menu_open, m, 10, 10);
    Frame();
    EXPECT_EQ(Number(Field(m, KXL_INSTANCE(page_width))), Width("A much longer name") + 20);
    EXPECT_EQ(Number(Field(m, KXL_INSTANCE(shortcut_width))), 0);
    Run(kxl_Script_VyrUI_menu_item_set_name, m, 0, "S");
    Run(kxl_Script_VyrUI_menu_item_set_shortcut, m, 2, "Ctrl+Z");
    Frame();
    EXPECT_EQ(Number(Field(m, KXL_INSTANCE(page_width))), Width("Short") + 20);
    EXPECT_EQ(Number(Field(m, KXL_INSTANCE(shortcut_width))), Width("  Ctrl+Z"));

    // The separator removed: the item with id 2 moves up to position 1 and is chosen there.
    Run(kxl_Script_VyrUI_menu_destroy_item, m, 1);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_menu_get_item_count, m)), 2);
    kxl::Value owner = Run(kxl_Script_VyrUI_window_create, 400, 300, 150, 100);
    CInstance* as = Instance_Find((int)owner.Real());
    kxl::Script(as, as, kxl_Script_VyrUI_menu_item_set_callback, m, 2, Script_Find("VyrUI_menu_create"));
    Run(kxl_Script_VyrUI_window_destroy, owner);
    double menus = MenuCount();
    Frame();
    Hover(30, RowY(m, 1, 0));
    Press(30, RowY(m, 1, 0));
    Release(30, RowY(m, 1, 0));
    EXPECT_EQ(Open(), -1);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_menu_get_last_selected_item, m)), 2);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_menu_get_last_selected_index, m)), 1);
    EXPECT_EQ(MenuCount(), menus) << "the callback's instance is gone: nothing runs";

    // A menu that is not the open one, destroyed while it still names a strip.
    kxl::Value strip = Run(kxl_Script_VyrUI_menustrip_create, -1, 0, 0, 200);
    kxl::Value other = Run(kxl_Script_VyrUI_menu_create);
    Run(kxl_Script_VyrUI_menu_add_item, other, "Other");
    Run(kxl_Script_VyrUI_menu_open, other, 200, 200);
    kxl::Set(nullptr, nullptr, m, KXL_INSTANCE(menustrip), strip);
    kxl::Set(nullptr, nullptr, strip, KXL_INSTANCE(menu_opened), 1);
    kxl::Set(nullptr, nullptr, strip, KXL_INSTANCE(can_click), 0);
    kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)) = strip;
    Run(kxl_Script_VyrUI_menu_destroy, m);
    EXPECT_EQ(Call("instance_exists", {m}).Real(), 0);
    EXPECT_EQ(Open(), other.Real());
    EXPECT_EQ((Values{Number(Field(strip, KXL_INSTANCE(menu_opened))), Number(Field(strip, KXL_INSTANCE(can_click))), Capture()}),
              (Values{0, 1, -1}));
    // Emptied, a menu goes on counting.
    Run(kxl_Script_VyrUI_menu_clear, other);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_menu_get_item_count, other)), 0);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_menu_add_separator, other)), 1);
    EXPECT_TRUE(Errors().empty()) << Errors().front();
}

// A strip button whose menu has been destroyed: resting on it while the strip is active opens nothing, the menu on
// show stays, and nothing is reported.
TEST_F(Menus, AButtonWhoseMenuIsGoneLeavesTheOpenMenuOnShow) {
    BuildBar();
    Run(kxl_Script_VyrUI_menu_destroy, edit);
    double wf = Width("File");
    Click(6, 10);
    ASSERT_EQ(Open(), file.Real());
    Hover((int)(wf + 12 + 4), 10);
    EXPECT_EQ(Number(Field(strip, KXL_INSTANCE(button_hover))), editButton.Real());
    EXPECT_EQ(Open(), file.Real());
    EXPECT_EQ(Capture(), strip.Real());
    Hover(6, 10);
    EXPECT_EQ(Open(), file.Real());
    EXPECT_TRUE(Errors().empty()) << Errors().front();
}

// A pop-up menu's scripts: its looks stored and read back as given, the sprite asked for by a number cut toward
// zero; opening places it and holds off its closing until it is drawn, a menu that does not exist is neither
// opened nor said to be open, closing with none open changes nothing; the last choice is -1 on a new menu and
// survives the menu's being opened again.
TEST_F(Menus, APopUpMenusScriptsOpenCloseAndKeepItsLooks) {
    kxl::Value m = Run(kxl_Script_VyrUI_menu_create);
    Run(kxl_Script_VyrUI_menu_add_item, m, "One");
    Run(kxl_Script_VyrUI_menu_add_separator, m);
    Run(kxl_Script_VyrUI_menu_add_item, m, "Two");
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_menu_get_item_count, m)), 3);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_menu_get_item_spacing, m)), 10);
    Run(kxl_Script_VyrUI_menu_set_item_spacing, m, 4);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_menu_get_item_spacing, m)), 4);
    Run(kxl_Script_VyrUI_menu_set_item_spacing, m, 10);
    const double back = Sprite_Find("spr_VyrUI_menu"), lit = Sprite_Find("spr_VyrUI_menu_button"), rule = Sprite_Find("spr_VyrUI_menu_separator");
    Run(kxl_Script_VyrUI_menu_set_sprites, m, rule, back, lit);
    const struct {
        double which, sprite;
    } sprites[] = {{0, rule}, {1, back}, {1.7, back}, {2, lit}, {2.9, lit}, {-0.5, rule}, {3, 0}, {-1, 0}};
    for (const auto& s : sprites) EXPECT_EQ(Number(Run(kxl_Script_VyrUI_menu_get_sprite, m, s.which)), s.sprite) << s.which;
    Run(kxl_Script_VyrUI_menu_set_sprites, m, back, lit, rule);
    Run(kxl_Script_VyrUI_menu_set_font, m, 1);
    Run(kxl_Script_VyrUI_menu_set_font_color, m, 255, 65280);
    EXPECT_EQ((Values{Number(Run(kxl_Script_VyrUI_menu_get_font, m)), Number(Run(kxl_Script_VyrUI_menu_get_font_color_enabled, m)),
                      Number(Run(kxl_Script_VyrUI_menu_get_font_color_disabled, m))}),
              (Values{1, 255, 65280}));
    Run(kxl_Script_VyrUI_menu_set_font, m, 0);
    EXPECT_EQ((Values{Number(Run(kxl_Script_VyrUI_menu_get_last_selected_item, m)), Number(Run(kxl_Script_VyrUI_menu_get_last_selected_index, m))}),
              (Values{-1, -1}));

    ASSERT_EQ(Open(), -1);
    Run(kxl_Script_VyrUI_menu_close);
    EXPECT_EQ(Open(), -1);
    Run(kxl_Script_VyrUI_menu_open, m, 30, 40);
    EXPECT_EQ(Open(), m.Real());
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_MENU_CAN_CLOSE))), 0);
    EXPECT_EQ((Values{Number(kxl::GetBuiltin(nullptr, nullptr, m, KXL_BUILTIN_VAR(x))), Number(kxl::GetBuiltin(nullptr, nullptr, m, KXL_BUILTIN_VAR(y))),
                      Number(Field(m, KXL_INSTANCE(menustrip)))}),
              (Values{30, 40, -1}));
    Frame();
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_MENU_CAN_CLOSE))), 1) << "drawn once";
    Run(kxl_Script_VyrUI_menu_open, 123456, 0, 0);
    EXPECT_EQ(Open(), m.Real());
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_MENU_CAN_CLOSE))), 1);
    EXPECT_EQ(Number(kxl::GetBuiltin(nullptr, nullptr, m, KXL_BUILTIN_VAR(x))), 30);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_menu_is_opened, 123456)), 0);

    // Chosen, then opened again: the choice is still there until the next one.
    Hover(40, RowY(m, 1, 1));
    Press(40, RowY(m, 1, 1));
    Release(40, RowY(m, 1, 1));
    ASSERT_EQ(Open(), -1);
    Run(kxl_Script_VyrUI_menu_open, m, 30, 40);
    Frame();
    EXPECT_EQ((Values{Number(Run(kxl_Script_VyrUI_menu_get_last_selected_item, m)), Number(Run(kxl_Script_VyrUI_menu_get_last_selected_index, m))}),
              (Values{2, 2}));

    // A menu that is gone is not open, even while the global still names it.
    kxl::Value gone = Run(kxl_Script_VyrUI_menu_create);
    Run(kxl_Script_VyrUI_menu_destroy, gone);
    kxl::Global(KXL_GLOBAL(VYRUI_MENU_OPEN)) = gone;
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_menu_is_opened, gone)), 0);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_menu_is_opened, m)), 0);
    Run(kxl_Script_VyrUI_menu_close);
    EXPECT_EQ(Open(), -1);
    Run(kxl_Script_VyrUI_menu_destroy, m);
    EXPECT_TRUE(Errors().empty()) << Errors().front();
}

// An action that opens another menu: the choosing menu closes after the action ran, so the menu it opened is closed
// again in the same frame.
TEST_F(Menus, AnActionThatOpensAnotherMenuHasItClosedInTheSameFrame) {
    kxl::Value m = Run(kxl_Script_VyrUI_menu_create);
    kxl::Value item = Run(kxl_Script_VyrUI_menu_add_item, m, "Open another");
    kxl::Value other = Run(kxl_Script_VyrUI_menu_create);
    Run(kxl_Script_VyrUI_menu_add_item, other, "Other");
    g_actionIndex = Script_Find("callback_donate");
    ASSERT_GE(g_actionIndex, 0);
    std::vector<double> openDuring;
    g_action = [&](CInstance* self, CInstance* other_) {
        kxl::Script(self, other_, kxl_Script_VyrUI_menu_open, other, 300, 300);
        openDuring.push_back(Open());
    };
    VM_SetScriptResolver(Resolve);
    Run(kxl_Script_VyrUI_menu_item_set_callback, m, item, g_actionIndex);
    Run(kxl_Script_VyrUI_menu_open, m, 10, 10);
    Frame();
    Hover(30, RowY(m, 0, 0));
    Press(30, RowY(m, 0, 0));
    Release(30, RowY(m, 0, 0));
    VM_SetScriptResolver(Compiled);
    g_action = nullptr;
    EXPECT_EQ(openDuring, (Values{other.Real()})) << "the action ran once and opened the other menu";
    EXPECT_EQ(Open(), -1) << "closed again in the frame of the choice";
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_menu_get_last_selected_item, m)), item.Real());
    Frame();
    EXPECT_EQ(Open(), -1);
    EXPECT_TRUE(Errors().empty()) << Errors().front();
}
