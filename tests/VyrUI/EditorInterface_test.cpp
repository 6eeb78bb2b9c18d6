// The editor's interface in the running room: the layout editor_ui_init builds (menus with their item numbers,
// icons, shortcut texts and enabled states, the hidden dialog windows, the root's limits), the view and New Image
// commands, and opening and saving images through the scripted file dialogs, with the failures reported.
#include "EditorRoom.h"
#include "../Graphics_API/Image_Fixtures.h"
#include "../TestSupport/TimedFuzz.h"
#include "Graphics_API/PNG_Main.h"
#include "Graphics_API/Graphics_Display.h"
#include "IO/IO_Services.h"
#include "Support/LoadSave.h"
#include "Object/Object_Class.h"
#include "Sprite/Sprite_Main.h"
#include "os/OS_Dialog.h"
#include "os/Render_Device.h"
#include "os/OS_Window.h"
#include <algorithm>
#include <functional>
#include <map>
#include <sys/stat.h>

// Answers the file dialogs from a queue of paths ("" cancels) and records what they were asked.
class EditorScriptedDialogs : public pdlg::Backend {
public:
    std::vector<std::string> answers;
    std::vector<pdlg::Request> asked;
    pdlg::Result Run(const pdlg::Request& r) override {
        asked.push_back(r);
        pdlg::Result res;
        if (!answers.empty()) {
            res.text = answers.front();
            answers.erase(answers.begin());
            res.ok = !res.text.empty();
        }
        return res;
    }
};

static std::vector<std::string>& Messages() {
    static std::vector<std::string> m;
    return m;
}

// Message boxes answered at once, their texts kept in Messages(); returns the hook that was there before.
static pwin::TMessageBoxHook CaptureMessages() {
    Messages().clear();
    return pwin::SetMessageBoxHook([](const char*, const char* text, const std::vector<std::string>&, int) {
        Messages().push_back(text);
        return 0;
    });
}

class EditorInterface : public EditorRoom {
protected:
    void SetUp() override {
        m_keepEditor = true;
        m_previousHook = CaptureMessages();
        m_previousBackend = pdlg::SetBackend(&m_dialogs);
        EditorRoom::SetUp();
        m_editor = Call("instance_find", {kxl::Value(Object_Find("obj_editor")), kxl::Value(0)});
        ASSERT_GE(m_editor.Real(), 100000);
        m_self = Instance_Find((int)m_editor.Real());
    }
    void TearDown() override {
        EditorRoom::TearDown();
        pdlg::SetBackend(m_previousBackend);
        pwin::SetMessageBoxHook(m_previousHook);
    }
    kxl::Value Var(int32_t slot) { return Field(m_editor, slot); }
    // The two axes of the tiling preview: the repeat check box, the repeat box (fields of the editor) and the repeat.
    struct RepeatAxis {
        int32_t check, box, repeat;
    };
    static std::vector<RepeatAxis> RepeatAxes() {
        return {{KXL_INSTANCE(checkbox_repeat_hor), KXL_INSTANCE(inputbox_x_repeat), KXL_GLOBAL(__T_IMAGE_X_REPEAT)},
                {KXL_INSTANCE(checkbox_repeat_ver), KXL_INSTANCE(inputbox_y_repeat), KXL_GLOBAL(__T_IMAGE_Y_REPEAT)}};
    }
    static kxl::Value G(int32_t slot) { return kxl::Global(slot); }
    // A script run by the editor instance, as its menus and buttons run their callbacks.
    template <typename... A> kxl::Value Editor(TScriptFunction script, const A&... args) { return kxl::Script(m_self, m_self, script, args...); }
    // An image file of w x h pixels given as 0xAARRGGBB.
    std::string Image(const char* name, const std::vector<uint32_t>& argb, int w, int h) {
        std::string path = m_dir + "/" + name;
        EXPECT_TRUE(WritePng(path, ToRgba(argb), w, h));
        return path;
    }
    static std::vector<uint32_t> Decode(const std::string& path, int* w, int* h) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        std::string bytes = ss.str();
        uint32_t* px = bytes.empty() ? nullptr : GR_PNG_Decode((const uint8_t*)bytes.data(), bytes.size(), w, h, true);
        if (!px) return {};
        std::vector<uint32_t> out(px, px + (size_t)*w * *h);
        GR_PNG_Release();
        return out;
    }
    double Cell(int32_t grid, int x, int y) { return Call("ds_grid_get", {G(grid), kxl::Value(x), kxl::Value(y)}).Real(); }
    // A key as the window sends it, with the modifiers held around it; a step with it down, a step after.
    void Press(std::initializer_list<int> modifiers, int vk) {
        for (int m : modifiers) Key(m, true);
        Key(vk, true);
        Frame();
        Key(vk, false);
        for (int m : modifiers) Key(m, false);
        Frame();
    }

    // A size the window system reports, taken once the back buffer has followed it.
    void ResizedByTheUser(int w, int h) {
        pwin::Message m;
        m.type = pwin::MSG_SIZE;
        m.width = w;
        m.height = h;
        Send(m);
        ASSERT_TRUE(FrameUntil([&] { return g_GR.backBufferWidth == w && g_GR.backBufferHeight == h; }));
    }

    EditorScriptedDialogs m_dialogs;
    pdlg::Backend* m_previousBackend = nullptr;
    pwin::TMessageBoxHook m_previousHook = nullptr;
    kxl::Value m_editor;
    CInstance* m_self = nullptr;
};

TEST_F(EditorInterface, MenusItemsAndWindowsAreBuiltAsLaidOut) {
    // Separators take item numbers too.
    EXPECT_EQ(Var(KXL_INSTANCE(menu_file_new)).Real(), 0);
    EXPECT_EQ(Var(KXL_INSTANCE(menu_file_open)).Real(), 2);
    EXPECT_EQ(Var(KXL_INSTANCE(menu_file_save_as)).Real(), 5);
    EXPECT_EQ(Var(KXL_INSTANCE(menu_file_exit)).Real(), 7);
    EXPECT_EQ(Var(KXL_INSTANCE(menu_view_grid_toggle)).Real(), 4);
    EXPECT_EQ(Var(KXL_INSTANCE(menustrip_main_help)).Real(), 4);
    kxl::Value edit = Var(KXL_INSTANCE(menu_edit));
    EXPECT_EQ(Run(kxl_Script_VyrUI_menu_item_is_enabled, edit, Var(KXL_INSTANCE(menu_edit_undo))).Real(), 0);
    EXPECT_EQ(Run(kxl_Script_VyrUI_menu_item_is_enabled, edit, Var(KXL_INSTANCE(menu_edit_redo))).Real(), 0);
    EXPECT_STREQ(Run(kxl_Script_VyrUI_menu_item_get_shortcut, edit, Var(KXL_INSTANCE(menu_edit_redo))).Text(), "Ctrl+Shift+Z / Ctrl+Y");
    EXPECT_EQ(Run(kxl_Script_VyrUI_menu_item_get_icon, edit, Var(KXL_INSTANCE(menu_edit_undo))).Real(), Sprite_Find("spr_icon_undo"));
    kxl::Value image = Var(KXL_INSTANCE(menu_image)), help = Var(KXL_INSTANCE(menu_help));
    EXPECT_STREQ(Run(kxl_Script_VyrUI_menu_item_get_shortcut, image, Var(KXL_INSTANCE(menu_image_flip_hor))).Text(), "");
    EXPECT_LT(Run(kxl_Script_VyrUI_menu_item_get_icon, help, Var(KXL_INSTANCE(menu_help_shortcuts))).Real(), 0);
    EXPECT_STREQ(Run(kxl_Script_VyrUI_menu_item_get_name, Var(KXL_INSTANCE(menu_view)), Var(KXL_INSTANCE(menu_view_grid_toggle))).Text(), "Toggle Pixel Grid");
    // The strip spans the GUI; the root keeps at least 320 x 512; both dialogs start hidden.
    EXPECT_EQ(Run(kxl_Script_VyrUI_menustrip_get_length, Var(KXL_INSTANCE(menustrip_main))).Real(), Call("display_get_gui_width", {}).Real());
    EXPECT_EQ(G(KXL_GLOBAL(VYRUI_ROOT_MIN_WIDTH)).Real(), 320);
    EXPECT_EQ(G(KXL_GLOBAL(VYRUI_ROOT_MIN_HEIGHT)).Real(), 512);
    EXPECT_EQ(Run(kxl_Script_VyrUI_window_is_opened, Var(KXL_INSTANCE(window_new))).Real(), 0);
    EXPECT_EQ(Run(kxl_Script_VyrUI_window_is_opened, Var(KXL_INSTANCE(window_shortcuts))).Real(), 0);
    EXPECT_STREQ(Run(kxl_Script_VyrUI_window_get_title, Var(KXL_INSTANCE(window_new))).Text(), "New");
    // The repeat boxes, the opacity and the hexadecimal box start as the editor's state.
    EXPECT_STREQ(Run(kxl_Script_VyrUI_inputbox_get_text, Var(KXL_INSTANCE(inputbox_x_repeat))).Text(), "1");
    EXPECT_STREQ(Run(kxl_Script_VyrUI_inputbox_get_text, Var(KXL_INSTANCE(inputbox_opacity))).Text(), "255");
    EXPECT_STREQ(Run(kxl_Script_VyrUI_inputbox_get_text, Var(KXL_INSTANCE(inputbox_hex))).Text(), "000000");
    // The workspace starts right of the options column, under the strip.
    EXPECT_EQ(G(KXL_GLOBAL(__T_WORKSPACE_Y)).Real(), Run(kxl_Script_VyrUI_menustrip_get_height, Var(KXL_INSTANCE(menustrip_main))).Real());
    kxl::Value options = Var(KXL_INSTANCE(panel_options));
    EXPECT_EQ(G(KXL_GLOBAL(__T_WORKSPACE_X)).Real(),
              Run(kxl_Script_VyrUI_panel_get_x, options).Real() + Run(kxl_Script_VyrUI_panel_get_width, options).Real());
    EXPECT_EQ(G(KXL_GLOBAL(__T_WORKSPACE_X)).Real(), 159);
    // The 16 x 16 image at zoom 8 is centred in the workspace (div truncates the half widths).
    double wx = G(KXL_GLOBAL(__T_WORKSPACE_X)).Real(), ww = G(KXL_GLOBAL(__T_WORKSPACE_WIDTH)).Real();
    EXPECT_EQ(ww, Call("display_get_gui_width", {}).Real() - wx);
    EXPECT_EQ(G(KXL_GLOBAL(__T_IMAGE_X)).Real(), wx + std::trunc(ww / 2) - 64);
}

// The two dialogs as built: their windows' frames and buttons, and each widget's place and size, laid out from the
// widget before it (the rules and the buttons line up 12 pixels inside the inner edges whatever the label font).
TEST_F(EditorInterface, TheNewImageAndShortcutsWindowsAreLaidOutFromTheirRules) {
    struct WindowCase {
        int32_t window;
        const char* title;
        double width, height, icon;
    } windows[] = {{KXL_INSTANCE(window_new), "New", 154, 191, (double)Sprite_Find("spr_icon_new_2")},
                   {KXL_INSTANCE(window_shortcuts), "Shortcuts", 240, 161, -1}};
    for (const WindowCase& c : windows) {
        kxl::Value w = Var(c.window);
        SCOPED_TRACE(c.title);
        EXPECT_STREQ(Run(kxl_Script_VyrUI_window_get_title, w).Text(), c.title);
        EXPECT_EQ(Run(kxl_Script_VyrUI_window_get_width, w).Real(), c.width);
        EXPECT_EQ(Run(kxl_Script_VyrUI_window_get_height, w).Real(), c.height);
        EXPECT_EQ(Run(kxl_Script_VyrUI_window_is_resizable, w).Real(), 0);
        EXPECT_EQ(Run(kxl_Script_VyrUI_window_button_enabled, w, 0).Real(), 1) << "close";
        EXPECT_EQ(Run(kxl_Script_VyrUI_window_button_enabled, w, 1).Real(), 0) << "maximise";
        EXPECT_EQ(Run(kxl_Script_VyrUI_window_get_icon, w).Real(), c.icon);
        EXPECT_EQ(Run(kxl_Script_VyrUI_window_is_opened, w).Real(), 0);
    }
    EXPECT_EQ(Run(kxl_Script_VyrUI_window_get_inner_width, Var(KXL_INSTANCE(window_new))).Real(), 144);
    EXPECT_EQ(Run(kxl_Script_VyrUI_window_get_inner_width, Var(KXL_INSTANCE(window_shortcuts))).Real(), 230);

    // x and width of the rules and buttons; -1 where the Part's formula leaves the figure to the font.
    struct Box {
        const char* name;
        int32_t slot;
        TScriptFunction x, y, w;
        double ex, ew;
    };
    const Box boxes[] = {
        {"New Image rule", KXL_INSTANCE(separator_new_image), kxl_Script_VyrUI_image_get_x, kxl_Script_VyrUI_image_get_y, kxl_Script_VyrUI_image_get_width, 12, 120},
        {"confirm rule", KXL_INSTANCE(separator_new_image_confirm), kxl_Script_VyrUI_image_get_x, kxl_Script_VyrUI_image_get_y, kxl_Script_VyrUI_image_get_width, 12, 120},
        {"Ok", KXL_INSTANCE(btn_new_image_ok), kxl_Script_VyrUI_button_get_x, kxl_Script_VyrUI_button_get_y, kxl_Script_VyrUI_button_get_width, 12, 58},
        {"Cancel", KXL_INSTANCE(btn_new_image_cancel), kxl_Script_VyrUI_button_get_x, kxl_Script_VyrUI_button_get_y, kxl_Script_VyrUI_button_get_width, 74, 58},
        {"width box", KXL_INSTANCE(inputbox_new_image_width), kxl_Script_VyrUI_inputbox_get_x, kxl_Script_VyrUI_inputbox_get_y, kxl_Script_VyrUI_inputbox_get_width, -1, 82},
        {"height box", KXL_INSTANCE(inputbox_new_image_height), kxl_Script_VyrUI_inputbox_get_x, kxl_Script_VyrUI_inputbox_get_y, kxl_Script_VyrUI_inputbox_get_width, -1, 82},
        {"Tools rule", KXL_INSTANCE(separator_shortcuts_tools), kxl_Script_VyrUI_image_get_x, kxl_Script_VyrUI_image_get_y, kxl_Script_VyrUI_image_get_width, 12, 206},
        {"Shortcuts rule", KXL_INSTANCE(separator_shortcuts_confirm), kxl_Script_VyrUI_image_get_x, kxl_Script_VyrUI_image_get_y, kxl_Script_VyrUI_image_get_width, 12, 206},
        {"Shortcuts Ok", KXL_INSTANCE(btn_shortcuts_ok), kxl_Script_VyrUI_button_get_x, kxl_Script_VyrUI_button_get_y, kxl_Script_VyrUI_button_get_width, 12, 58},
    };
    std::map<std::string, std::vector<double>> at;
    for (const Box& b : boxes) {
        kxl::Value w = Var(b.slot);
        at[b.name] = {Run(b.x, w).Real(), Run(b.y, w).Real(), Run(b.w, w).Real()};
        if (b.ex >= 0) EXPECT_EQ(at[b.name][0], b.ex) << b.name;
        EXPECT_EQ(at[b.name][2], b.ew) << b.name;
    }
    // Ok and Cancel share a row 4 pixels apart, each 19 high; the boxes stand one above the other.
    EXPECT_EQ(at["Cancel"][1], at["Ok"][1]);
    EXPECT_EQ(at["Ok"][0] + at["Ok"][2] + 4, at["Cancel"][0]);
    EXPECT_EQ(Run(kxl_Script_VyrUI_button_get_height, Var(KXL_INSTANCE(btn_new_image_cancel))).Real(), 19);
    EXPECT_EQ(at["height box"][0], at["width box"][0]);
    EXPECT_EQ(at["height box"][1], at["width box"][1] + 19 + 4);
    EXPECT_EQ(at["confirm rule"][1], at["height box"][1] + 19 + 8);
    EXPECT_EQ(at["Ok"][1], at["confirm rule"][1] + 9);
    EXPECT_EQ(at["Shortcuts Ok"][1], at["Shortcuts rule"][1] + 10);
    // The "Size" rule ends 12 pixels inside the inner edge, as the others do.
    kxl::Value size = Var(KXL_INSTANCE(separator_new_image_size));
    EXPECT_EQ(Run(kxl_Script_VyrUI_image_get_x, size).Real() + Run(kxl_Script_VyrUI_image_get_width, size).Real(), 132);
    EXPECT_EQ(Run(kxl_Script_VyrUI_image_get_sprite, size).Real(), Sprite_Find("spr_separator"));

    // The fields take four digits; the aspect box starts ticked; the labels read as the window shows them.
    for (int32_t box : {KXL_INSTANCE(inputbox_new_image_width), KXL_INSTANCE(inputbox_new_image_height)}) {
        EXPECT_STREQ(Run(kxl_Script_VyrUI_inputbox_get_filter, Var(box)).Text(), "0123456789");
        EXPECT_EQ(Run(kxl_Script_VyrUI_inputbox_get_max_length, Var(box)).Real(), 4);
    }
    EXPECT_EQ(Run(kxl_Script_VyrUI_checkbox_is_checked, Var(KXL_INSTANCE(checkbox_new_image_aspect))).Real(), 1);
    const std::pair<int32_t, const char*> texts[] = {
        {KXL_INSTANCE(label_new_image), "New Image"},       {KXL_INSTANCE(label_new_image_aspect), "Maintain aspect ratio."},
        {KXL_INSTANCE(label_new_image_size), "Size"},       {KXL_INSTANCE(label_new_image_width), "Width:"},
        {KXL_INSTANCE(label_new_image_height), "Height:"},  {KXL_INSTANCE(label_shortcuts_tools), "Tools"},
        {KXL_INSTANCE(label_shortcuts_keys), "D#E#F#C/K"}, {KXL_INSTANCE(label_shortcuts_middle), "-#-#-#-"},
        {KXL_INSTANCE(label_shortcuts_names), "Pencil#Eraser#Bucket Fill#Color Picker"}};
    for (const auto& [slot, text] : texts) EXPECT_STREQ(Run(kxl_Script_VyrUI_label_get_text, Var(slot)).Text(), text);
    EXPECT_STREQ(Run(kxl_Script_VyrUI_button_get_text, Var(KXL_INSTANCE(btn_new_image_cancel))).Text(), "Cancel");
    // The key column is four lines high: the rule below it lies 8 pixels under its fourth line.
    kxl::Value keys = Var(KXL_INSTANCE(label_shortcuts_keys));
    EXPECT_EQ(Run(kxl_Script_VyrUI_label_get_height, keys).Real(), Run(kxl_Script_VyrUI_label_get_height, Var(KXL_INSTANCE(label_shortcuts_tools))).Real() * 4);
    EXPECT_EQ(at["Shortcuts rule"][1], Run(kxl_Script_VyrUI_label_get_y, keys).Real() + Run(kxl_Script_VyrUI_label_get_height, keys).Real() + 8);
}

TEST_F(EditorInterface, ZoomStepsKeepTheCentreAndNewImageReplacesTheDocument) {
    double x = G(KXL_GLOBAL(__T_IMAGE_X)).Real();
    Editor(kxl_Script_callback_zoom_in);
    EXPECT_EQ(G(KXL_GLOBAL(__T_IMAGE_ZOOM)).Real(), 16);
    EXPECT_EQ(G(KXL_GLOBAL(__T_IMAGE_X)).Real(), x - 64);
    Editor(kxl_Script_callback_zoom_out);
    EXPECT_EQ(G(KXL_GLOBAL(__T_IMAGE_X)).Real(), x);
    kxl::Global(KXL_GLOBAL(__T_IMAGE_ZOOM)) = 3;
    Editor(kxl_Script_callback_zoom_out);
    EXPECT_EQ(G(KXL_GLOBAL(__T_IMAGE_ZOOM)).Real(), 2);
    Editor(kxl_Script_callback_zoom_reset);
    EXPECT_EQ(G(KXL_GLOBAL(__T_IMAGE_ZOOM)).Real(), 8);

    Editor(kxl_Script_editor_file_new);
    EXPECT_EQ(Run(kxl_Script_VyrUI_window_is_opened, Var(KXL_INSTANCE(window_new))).Real(), 1);
    EXPECT_STREQ(Run(kxl_Script_VyrUI_inputbox_get_text, Var(KXL_INSTANCE(inputbox_new_image_width))).Text(), "16");
    Run(kxl_Script_VyrUI_inputbox_set_text, Var(KXL_INSTANCE(inputbox_new_image_width)), "64");
    Run(kxl_Script_VyrUI_inputbox_set_text, Var(KXL_INSTANCE(inputbox_new_image_height)), "32");
    Editor(kxl_Script_callback_new_image_ok);
    EXPECT_EQ(Run(kxl_Script_VyrUI_window_is_opened, Var(KXL_INSTANCE(window_new))).Real(), 0);
    EXPECT_EQ(G(KXL_GLOBAL(__T_IMAGE_WIDTH)).Real(), 64);
    EXPECT_EQ(G(KXL_GLOBAL(__T_IMAGE_HEIGHT)).Real(), 32);
    EXPECT_EQ(Cell(KXL_GLOBAL(__T_IMAGE_GRID), 63, 31), 16777215);
    EXPECT_EQ(Cell(KXL_GLOBAL(__T_IMAGE_GRID_ALPHA), 63, 31), 0);
    EXPECT_EQ(Call("ds_list_size", {G(KXL_GLOBAL(__T_IMAGE_GRID_LIST))}).Real(), 1);
    EXPECT_STREQ(G(KXL_GLOBAL(__T_FILENAME)).Text(), "");
}

// Undo, Redo, Zoom In and Zoom Out are enabled step by step from the history and the zoom: after each change the
// next step shows it, and an item set otherwise while its menu is open is set right again in the next step.
TEST_F(EditorInterface, TheEditAndViewItemsFollowTheHistoryAndTheZoomFromStepToStep) {
    const kxl::Value edit = Var(KXL_INSTANCE(menu_edit)), view = Var(KXL_INSTANCE(menu_view));
    const kxl::Value undo = Var(KXL_INSTANCE(menu_edit_undo)), redo = Var(KXL_INSTANCE(menu_edit_redo));
    const kxl::Value zoomIn = Var(KXL_INSTANCE(menu_view_zoom_in)), zoomOut = Var(KXL_INSTANCE(menu_view_zoom_out));
    auto enabled = [&] {
        return std::vector<double>{Run(kxl_Script_VyrUI_menu_item_is_enabled, edit, undo).Real(),
                                   Run(kxl_Script_VyrUI_menu_item_is_enabled, edit, redo).Real(),
                                   Run(kxl_Script_VyrUI_menu_item_is_enabled, view, zoomIn).Real(),
                                   Run(kxl_Script_VyrUI_menu_item_is_enabled, view, zoomOut).Real()};
    };
    auto stroke = [&] {
        Editor(kxl_Script_editor_undo_start);
        Editor(kxl_Script_editor_undo_end, 1);
    };
    struct Case {
        const char* what;
        std::function<void()> change;
        std::vector<double> expected; // undo, redo, zoom in, zoom out
    } cases[] = {
        {"nothing done", [] {}, {0, 0, 1, 1}},
        {"a stroke", stroke, {1, 0, 1, 1}},
        {"a second stroke", stroke, {1, 0, 1, 1}},
        {"undone", [&] { Editor(kxl_Script_editor_undo); }, {1, 1, 1, 1}},
        {"undone again", [&] { Editor(kxl_Script_editor_undo); }, {0, 1, 1, 1}},
        {"redone", [&] { Editor(kxl_Script_editor_redo); }, {1, 1, 1, 1}},
        {"a stroke after the undo", stroke, {1, 0, 1, 1}},
        {"zoom 32 on the slider", [&] { Run(kxl_Script_VyrUI_slider_set_value, Var(KXL_INSTANCE(slider_zoom)), 32); }, {1, 0, 0, 1}},
        {"zoom 1 on the slider", [&] { Run(kxl_Script_VyrUI_slider_set_value, Var(KXL_INSTANCE(slider_zoom)), 1); }, {1, 0, 1, 0}},
        {"zoom 8", [&] { Editor(kxl_Script_callback_zoom_reset); }, {1, 0, 1, 1}},
        {"a new image",
         [&] {
             Editor(kxl_Script_editor_file_new);
             Run(kxl_Script_VyrUI_inputbox_set_text, Var(KXL_INSTANCE(inputbox_new_image_width)), "32");
             Run(kxl_Script_VyrUI_inputbox_set_text, Var(KXL_INSTANCE(inputbox_new_image_height)), "32");
             Editor(kxl_Script_callback_new_image_ok);
         },
         {0, 0, 1, 1}},
        {"an item disabled while its menu is open",
         [&] {
             Run(kxl_Script_VyrUI_menu_open, view, 40, 40);
             Run(kxl_Script_VyrUI_menu_item_set_enabled, view, zoomIn, 0);
         },
         {0, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        c.change();
        Frame(2);
        EXPECT_EQ(enabled(), c.expected) << c.what;
    }
    EXPECT_TRUE(Errors().empty()) << Errors().front();
}

// The status bar names the pixel under the pointer after every step that moved it: across only, down only, back to
// where it was, and under a pointer that stays while the zoom changes the pixel beneath it.
TEST_F(EditorInterface, TheStatusBarNamesThePixelUnderThePointerAfterEachStep) {
    const kxl::Value label = Var(KXL_INSTANCE(label_mouse_pos));
    auto shown = [&] { return std::string(Run(kxl_Script_VyrUI_label_get_text, label).Text()); };
    auto pixel = [&] {
        return std::to_string((int)Editor(kxl_Script_editor_get_pixel_x_global).Real()) + ", " +
               std::to_string((int)Editor(kxl_Script_editor_get_pixel_y_global).Real());
    };
    const int zoom = (int)G(KXL_GLOBAL(__T_IMAGE_ZOOM)).Real();
    const int x0 = (int)std::max(G(KXL_GLOBAL(__T_IMAGE_X)).Real(), G(KXL_GLOBAL(__T_WORKSPACE_X)).Real()) + 2 * zoom + zoom / 2;
    const int y0 = (int)std::max(G(KXL_GLOBAL(__T_IMAGE_Y)).Real(), G(KXL_GLOBAL(__T_WORKSPACE_Y)).Real()) + 2 * zoom + zoom / 2;
    struct Case {
        const char* what;
        std::function<void()> change;
    } cases[] = {
        {"on the canvas", [&] { Move(x0, y0); }},
        {"one pixel across", [&] { Move(x0 + zoom, y0); }},
        {"one pixel down", [&] { Move(x0 + zoom, y0 + zoom); }},
        {"back where it was", [&] { Move(x0, y0); }},
        {"the zoom doubled under it", [&] { Run(kxl_Script_VyrUI_slider_set_value, Var(KXL_INSTANCE(slider_zoom)), zoom * 2); }},
    };
    // Two steps each: a zoom the slider gives is taken after the step has named the pixel.
    std::string before;
    for (const Case& c : cases) {
        c.change();
        Frame(2);
        EXPECT_NE(pixel(), before) << c.what << ": the case does not move the pointer to another pixel";
        before = pixel();
        EXPECT_EQ(shown(), before) << c.what;
    }
    EXPECT_TRUE(Errors().empty()) << Errors().front();
}

// The pointer held still near the secondary swatch's far corner: every change of the swatch's place or size, or of
// the colour frame's place, by a setter or written straight into the field, and the editor's variables naming other
// widgets, takes effect at the next press there. An image at the colour frame's own place is no frame: the getters
// give it no corner.
TEST_F(EditorInterface, APressAtAStillPointerFollowsEveryChangeOfTheSecondarySwatch) {
    const kxl::Value colours = Var(KXL_INSTANCE(frame_colors)), outline = Var(KXL_INSTANCE(image_color_2_outline));
    const double fx = Run(kxl_Script_VyrUI_frame_get_x, colours).Real(), fy = Run(kxl_Script_VyrUI_frame_get_y, colours).Real();
    const double x = Run(kxl_Script_VyrUI_image_get_x, outline).Real(), y = Run(kxl_Script_VyrUI_image_get_y, outline).Real();
    const double w = Run(kxl_Script_VyrUI_image_get_width, outline).Real(), h = Run(kxl_Script_VyrUI_image_get_height, outline).Real();
    ASSERT_GT(w, 16);
    ASSERT_GT(h, 16);
    const int px = (int)(fx + x + w - 2), py = (int)(fy + y + h - 2); // past the primary swatch in front of it
    Move(px, py);
    Frame(2);
    // Whether a press there picks the secondary slot.
    auto picks = [&] {
        kxl::Global(KXL_GLOBAL(__T_COLOR_SELECTED)) = 0;
        Frame();
        Button(true, px, py);
        Frame();
        Button(false, px, py);
        Frame();
        return G(KXL_GLOBAL(__T_COLOR_SELECTED)).Real() == 1;
    };
    ASSERT_TRUE(picks());
    struct Change {
        const char* what;
        std::function<void()> make, undo;
    } changes[] = {
        {"swatch moved right", [&] { Run(kxl_Script_VyrUI_image_set_x, outline, x + w); }, [&] { Run(kxl_Script_VyrUI_image_set_x, outline, x); }},
        {"swatch moved down", [&] { Run(kxl_Script_VyrUI_image_set_y, outline, y + h); }, [&] { Run(kxl_Script_VyrUI_image_set_y, outline, y); }},
        {"swatch narrowed", [&] { Run(kxl_Script_VyrUI_image_set_width, outline, w - 4); },
         [&] { Run(kxl_Script_VyrUI_image_set_width, outline, w); }},
        {"swatch shortened", [&] { Run(kxl_Script_VyrUI_image_set_height, outline, h - 4); },
         [&] { Run(kxl_Script_VyrUI_image_set_height, outline, h); }},
        {"swatch's field written directly", [&] { kxl::Set(nullptr, nullptr, outline, KXL_INSTANCE(dx), x - w); },
         [&] { kxl::Set(nullptr, nullptr, outline, KXL_INSTANCE(dx), x); }},
        {"colour frame moved left", [&] { Run(kxl_Script_VyrUI_frame_set_x, colours, fx - 4); },
         [&] { Run(kxl_Script_VyrUI_frame_set_x, colours, fx); }},
        {"colour frame's field written directly", [&] { kxl::Set(nullptr, nullptr, colours, KXL_INSTANCE(dy), fy - 4); },
         [&] { kxl::Set(nullptr, nullptr, colours, KXL_INSTANCE(dy), fy); }},
        {"the editor's variable names the primary's outline",
         [&] { kxl::Set(nullptr, nullptr, m_editor, KXL_INSTANCE(image_color_2_outline), Var(KXL_INSTANCE(image_color_1_outline))); },
         [&] { kxl::Set(nullptr, nullptr, m_editor, KXL_INSTANCE(image_color_2_outline), outline); }},
        {"the editor's frame variable names an image at the frame's place",
         [&] { kxl::Set(nullptr, nullptr, m_editor, KXL_INSTANCE(frame_colors), Run(kxl_Script_VyrUI_image_create, -1, fx, fy)); },
         [&] { kxl::Set(nullptr, nullptr, m_editor, KXL_INSTANCE(frame_colors), colours); }},
    };
    for (const Change& c : changes) {
        c.make();
        EXPECT_FALSE(picks()) << c.what;
        c.undo();
        EXPECT_TRUE(picks()) << c.what << ", undone";
    }
    EXPECT_TRUE(Errors().empty()) << Errors().front();
}

// The tiling repeat follows its box's text from step to step, with nothing else happening: a text set by the
// toolkit's setter or written straight into the box's field, a number no greater than 0 made 1 (and the box told),
// and a text that is no number read as real() reads it.
TEST_F(EditorInterface, TheTilingRepeatFollowsEveryTextOfItsBoxAtRest) {
    struct Case {
        const char* text;
        bool direct; // written into the box's field past the setter
        double repeat;
        const char* shown; // the box's text after the step
    } cases[] = {{"2", false, 2, "2"}, {"3", true, 3, "3"},   {"3", false, 3, "3"}, {"0", false, 1, "1"},
                 {"2", true, 2, "2"},  {"-4", true, 1, "1"},  {"1.5", true, 1.5, "1.5"}, {"x", true, 1, "1"}, {"4", false, 4, "4"}};
    Move(5, 5);
    for (const RepeatAxis& a : RepeatAxes()) {
        const kxl::Value box = Var(a.box);
        Run(kxl_Script_VyrUI_checkbox_set_checked, Var(a.check), 1);
        Frame(2);
        for (const Case& c : cases) {
            if (c.direct) kxl::Set(nullptr, nullptr, box, KXL_INSTANCE(text), kxl::Value(c.text));
            else Run(kxl_Script_VyrUI_inputbox_set_text, box, c.text);
            Frame();
            EXPECT_EQ(G(a.repeat).Real(), c.repeat) << c.text << (c.direct ? " written directly" : "");
            EXPECT_STREQ(Run(kxl_Script_VyrUI_inputbox_get_text, box).Text(), c.shown) << c.text;
        }
        Run(kxl_Script_VyrUI_checkbox_set_checked, Var(a.check), 0);
        Frame();
    }
    EXPECT_TRUE(Errors().empty()) << Errors().front();
}

// A repeat check box ticked while its box is empty or reads 0 (the box is typed into only while the check box is
// ticked): the axis shows the image once, never no image (a repeat of 0 left a canvas of no size, with nothing to
// draw or paint on, until a number was typed), and a wheel turn over the workspace still leaves the image a place.
TEST_F(EditorInterface, ARepeatTickedOverAnEmptyOrZeroBoxShowsTheImageOnce) {
    const struct {
        const char* text;
        const char* shown; // the box's text once ticked
    } cases[] = {{"", ""}, {"0", "1"}, {"00", "1"}};
    Move(5, 5);
    for (const RepeatAxis& a : RepeatAxes())
        for (const auto& c : cases) {
            Run(kxl_Script_VyrUI_checkbox_set_checked, Var(a.check), 1);
            Frame();
            Run(kxl_Script_VyrUI_inputbox_set_text, Var(a.box), c.text);
            Run(kxl_Script_VyrUI_checkbox_set_checked, Var(a.check), 0);
            Frame();
            Run(kxl_Script_VyrUI_checkbox_set_checked, Var(a.check), 1);
            EXPECT_EQ(G(a.repeat).Real(), 1) << "'" << c.text << "'";
            EXPECT_STREQ(Run(kxl_Script_VyrUI_inputbox_get_text, Var(a.box)).Text(), c.shown) << "'" << c.text << "'";
            // A wheel notch over the workspace, away from the image.
            Move((int)G(KXL_GLOBAL(__T_WORKSPACE_X)).Real() + 3, (int)G(KXL_GLOBAL(__T_WORKSPACE_Y)).Real() + 3);
            pwin::Message m;
            m.type = pwin::MSG_WHEEL;
            m.delta = 120;
            Send(m);
            Frame(2);
            EXPECT_EQ(G(a.repeat).Real(), 1) << "'" << c.text << "'";
            EXPECT_TRUE(std::isfinite(G(KXL_GLOBAL(__T_IMAGE_X)).Real()) && std::isfinite(G(KXL_GLOBAL(__T_IMAGE_Y)).Real())) << "'" << c.text << "'";
            Editor(kxl_Script_callback_zoom_reset);
            Run(kxl_Script_VyrUI_inputbox_set_text, Var(a.box), "1");
        }
    EXPECT_TRUE(Errors().empty()) << Errors().front();
}

// The colour fields follow their boxes from step to step with nothing else happening, a text set by the toolkit's
// setter or written straight into the box's field; a box that has ended is read as the toolkit's getter answers for
// an id naming no widget (0), which the editor takes as the field's new text.
TEST_F(EditorInterface, TheColourFieldsFollowTheirBoxesAtRestAsTheGettersReadThem) {
    Move(5, 5);
    Frame(2);
    const kxl::Value red = Var(KXL_INSTANCE(inputbox_rgb_r)), hex = Var(KXL_INSTANCE(inputbox_hex));
    const kxl::Value opacity = Var(KXL_INSTANCE(inputbox_opacity));
    Run(kxl_Script_VyrUI_inputbox_set_text, red, "12");
    Frame();
    EXPECT_STREQ(G(KXL_GLOBAL(__T_COL_R)).Text(), "12");
    EXPECT_EQ(Run(kxl_Script_VyrUI_colorbar_get_value, Var(KXL_INSTANCE(colorbar_rgb_r))).Real(), 12);
    kxl::Set(nullptr, nullptr, red, KXL_INSTANCE(text), kxl::Value("34"));
    Frame();
    EXPECT_STREQ(G(KXL_GLOBAL(__T_COL_R)).Text(), "34");
    kxl::Set(nullptr, nullptr, hex, KXL_INSTANCE(text), kxl::Value("00FF00"));
    Frame();
    EXPECT_STREQ(G(KXL_GLOBAL(__T_COL_HEX)).Text(), "00FF00");
    EXPECT_STREQ(Run(kxl_Script_VyrUI_inputbox_get_text, red).Text(), "0");
    EXPECT_STREQ(Run(kxl_Script_VyrUI_inputbox_get_text, Var(KXL_INSTANCE(inputbox_rgb_g))).Text(), "255");
    ASSERT_TRUE(Errors().empty()) << Errors().front();

    // The hexadecimal box ends, then the opacity box (each taken field ends the step's look at the later ones).
    Run(kxl_Script_VyrUI_inputbox_destroy, hex);
    Frame();
    EXPECT_EQ(G(KXL_GLOBAL(__T_COL_HEX)).Kind(), VALUE_REAL);
    EXPECT_EQ(G(KXL_GLOBAL(__T_COL_HEX)).Real(), 0);
    Run(kxl_Script_VyrUI_inputbox_destroy, opacity);
    Frame();
    EXPECT_STREQ(G(KXL_GLOBAL(__T_COL_ALPHA)).Text(), "0");
    EXPECT_EQ(G(KXL_GLOBAL(__T_ALPHA_1)).Real(), 0);
    EXPECT_TRUE(Errors().empty()) << Errors().front();
}

// The slot being edited shown in the colour controls: both swatches take their colours, the opacity box the slot's
// opacity in 0..255 (0.5 gives 128, the even neighbour), the bars its red, green and blue; the next step takes the
// box's 128 as the slot's opacity, and the other slot is left as it was.
TEST_F(EditorInterface, TheSlotBeingEditedShowsInTheColourControls) {
    Move(5, 5);
    Frame(2);
    kxl::Global(KXL_GLOBAL(__T_COLOR_1)) = 0x102030;
    kxl::Global(KXL_GLOBAL(__T_ALPHA_1)) = 1;
    kxl::Global(KXL_GLOBAL(__T_COLOR_2)) = 0x3366CC; // red CC, green 66, blue 33
    kxl::Global(KXL_GLOBAL(__T_ALPHA_2)) = 0.5;
    kxl::Global(KXL_GLOBAL(__T_COLOR_SELECTED)) = 1;
    Editor(kxl_Script_editor_set_color);
    EXPECT_EQ(Run(kxl_Script_VyrUI_image_get_blend_color, Var(KXL_INSTANCE(image_color_1))).Real(), 0x102030);
    EXPECT_EQ(Run(kxl_Script_VyrUI_image_get_blend_color, Var(KXL_INSTANCE(image_color_2))).Real(), 0x3366CC);
    EXPECT_STREQ(Run(kxl_Script_VyrUI_inputbox_get_text, Var(KXL_INSTANCE(inputbox_opacity))).Text(), "128");
    const std::pair<int32_t, double> bars[] = {{KXL_INSTANCE(colorbar_rgb_r), 0xCC}, {KXL_INSTANCE(colorbar_rgb_g), 0x66},
                                               {KXL_INSTANCE(colorbar_rgb_b), 0x33}};
    for (const auto& [bar, value] : bars) EXPECT_EQ(Run(kxl_Script_VyrUI_colorbar_get_value, Var(bar)).Real(), value);
    EXPECT_STREQ(G(KXL_GLOBAL(__T_COL_HEX)).Text(), "CC6633");
    EXPECT_EQ(G(KXL_GLOBAL(__T_COLOR_2)).Real(), 0x3366CC);
    Frame();
    EXPECT_DOUBLE_EQ(G(KXL_GLOBAL(__T_ALPHA_2)).Real(), 128.0 / 255);
    EXPECT_EQ(G(KXL_GLOBAL(__T_ALPHA_1)).Real(), 1);
    EXPECT_EQ(G(KXL_GLOBAL(__T_COLOR_1)).Real(), 0x102030);

    // The primary slot again: its full opacity and its colour.
    kxl::Global(KXL_GLOBAL(__T_COLOR_SELECTED)) = 0;
    Editor(kxl_Script_editor_set_color);
    EXPECT_STREQ(Run(kxl_Script_VyrUI_inputbox_get_text, Var(KXL_INSTANCE(inputbox_opacity))).Text(), "255");
    EXPECT_EQ(Run(kxl_Script_VyrUI_colorbar_get_value, Var(KXL_INSTANCE(colorbar_rgb_r))).Real(), 0x30);
    EXPECT_TRUE(Errors().empty()) << Errors().front();
}

// A colour box given more than 255 shows 255 and its bar and colour follow in the same step; the opacity box sets
// the opacity of the slot being edited only.
TEST_F(EditorInterface, AColourBoxPast255TakesItAsTheMostAndOpacityTheEditedSlotOnly) {
    Move(5, 5);
    Frame(2);
    kxl::Global(KXL_GLOBAL(__T_COLOR_SELECTED)) = 0;
    const kxl::Value red = Var(KXL_INSTANCE(inputbox_rgb_r)), opacity = Var(KXL_INSTANCE(inputbox_opacity));
    Run(kxl_Script_VyrUI_inputbox_set_text, red, "300");
    Frame();
    EXPECT_STREQ(Run(kxl_Script_VyrUI_inputbox_get_text, red).Text(), "255");
    EXPECT_STREQ(G(KXL_GLOBAL(__T_COL_R)).Text(), "255");
    EXPECT_EQ(Run(kxl_Script_VyrUI_colorbar_get_value, Var(KXL_INSTANCE(colorbar_rgb_r))).Real(), 255);
    EXPECT_EQ((int)G(KXL_GLOBAL(__T_COLOR_1)).Real() & 0xFF, 255);

    kxl::Global(KXL_GLOBAL(__T_ALPHA_1)) = 1;
    kxl::Global(KXL_GLOBAL(__T_ALPHA_2)) = 1;
    kxl::Global(KXL_GLOBAL(__T_COLOR_SELECTED)) = 1;
    struct Typed {
        const char* text;
        const char* shown;
        double alpha;
    };
    for (const Typed& t : {Typed{"51", "51", 0.2}, Typed{"300", "255", 1}, Typed{"0", "0", 0}}) {
        Run(kxl_Script_VyrUI_inputbox_set_text, opacity, t.text);
        Frame();
        EXPECT_STREQ(Run(kxl_Script_VyrUI_inputbox_get_text, opacity).Text(), t.shown) << t.text;
        EXPECT_STREQ(G(KXL_GLOBAL(__T_COL_ALPHA)).Text(), t.shown) << t.text;
        EXPECT_DOUBLE_EQ(G(KXL_GLOBAL(__T_ALPHA_2)).Real(), t.alpha) << t.text;
        EXPECT_EQ(G(KXL_GLOBAL(__T_ALPHA_1)).Real(), 1) << t.text;
    }
    EXPECT_TRUE(Errors().empty()) << Errors().front();
}

TEST_F(EditorInterface, AnImageOpensFlipsAndSavesWhereTheUserChose) {
    // The save area is named by the project, as scripts see it.
    EXPECT_STREQ(kxl::Builtin(m_self, KXL_BUILTIN_VAR(game_project_name)).Text(), "Cobblewick");
    // A 2 x 1 image: opaque red, then a fully transparent pixel that keeps its colour (green).
    std::string in = Image("two.png", {0xFFFF0000u, 0x0000FF00u}, 2, 1);
    m_dialogs.answers = {in};
    Editor(kxl_Script_editor_file_open);
    ASSERT_TRUE(Messages().empty()) << Messages().front();
    EXPECT_EQ(G(KXL_GLOBAL(__T_IMAGE_WIDTH)).Real(), 2);
    EXPECT_EQ(Cell(KXL_GLOBAL(__T_IMAGE_GRID), 0, 0), 255);
    EXPECT_EQ(Cell(KXL_GLOBAL(__T_IMAGE_GRID_ALPHA), 0, 0), 1);
    EXPECT_EQ(Cell(KXL_GLOBAL(__T_IMAGE_GRID), 1, 0), 0x00FF00);
    EXPECT_EQ(Cell(KXL_GLOBAL(__T_IMAGE_GRID_ALPHA), 1, 0), 0);
    EXPECT_STREQ(G(KXL_GLOBAL(__T_FILENAME)).Text(), in.c_str());

    // A flip swaps the pair (one of them is opaque) and is one undo step.
    Editor(kxl_Script_callback_image_flip_hor);
    EXPECT_EQ(Cell(KXL_GLOBAL(__T_IMAGE_GRID), 0, 0), 0x00FF00);
    EXPECT_EQ(Cell(KXL_GLOBAL(__T_IMAGE_GRID_ALPHA), 1, 0), 1);
    EXPECT_EQ(G(KXL_GLOBAL(__T_MODIFIED)).Real(), 1);

    // Save As to a path outside the save area; the file holds the flipped pixels, colour under alpha 0 kept.
    std::string out = m_dir + "/out/flipped.png";
    ASSERT_EQ(mkdir((m_dir + "/out").c_str(), 0700), 0);
    m_dialogs.answers = {out};
    Editor(kxl_Script_editor_file_save_as);
    ASSERT_TRUE(Messages().empty()) << Messages().front();
    EXPECT_EQ(m_dialogs.asked.back().initialName, in) << "Save As offers the document's own name";
    int w = 0, h = 0;
    std::vector<uint32_t> px = Decode(out, &w, &h);
    ASSERT_EQ(px.size(), 2u);
    EXPECT_EQ(px[0], 0x0000FF00u);
    EXPECT_EQ(px[1], 0xFFFF0000u);
    EXPECT_STREQ(G(KXL_GLOBAL(__T_FILENAME)).Text(), out.c_str());
    EXPECT_EQ(G(KXL_GLOBAL(__T_MODIFIED)).Real(), 0);

    // Save after an edit writes the same place again; no temporary file stays in the save area.
    Editor(kxl_Script_callback_image_flip_hor);
    Editor(kxl_Script_editor_file_save);
    px = Decode(out, &w, &h);
    ASSERT_EQ(px.size(), 2u);
    EXPECT_EQ(px[0], 0xFFFF0000u);
    // Save As again offers the name it was saved under.
    m_dialogs.answers = {""};
    Editor(kxl_Script_editor_file_save_as);
    EXPECT_EQ(m_dialogs.asked.back().initialName, out);
    EXPECT_STREQ(Call("file_find_first", {kxl::Value("tessara-*"), kxl::Value(0)}).Text(), "");
    Call("file_find_close", {});
}

// Save without changes writes nothing: the file on disk is left as it is, whatever it holds now. A document lying
// directly in the save area is saved in place (its temporary file moved onto the same name). Every alpha cell b/255
// is written as the byte b, so alpha read from a file comes back unchanged.
TEST_F(EditorInterface, SaveLeavesAnUnchangedFileAloneAndWritesEveryAlphaBack) {
    std::vector<uint32_t> ramp;
    for (uint32_t b = 0; b < 256; ++b) ramp.push_back(b << 24 | 0x00FF0000u | b);
    struct Case {
        const char* name;
        std::string folder;
    } cases[] = {{"outside the save area", m_dir + "/"}, {"in the save area", m_dir + "/Cobblewick/"}};
    mkdir((m_dir + "/Cobblewick").c_str(), 0700);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.folder + "ramp.png";
        ASSERT_TRUE(WritePng(path, ToRgba(ramp), 256, 1));
        m_dialogs.answers = {path};
        Editor(kxl_Script_editor_file_open);
        ASSERT_TRUE(Messages().empty()) << Messages().front();
        ASSERT_EQ(G(KXL_GLOBAL(__T_MODIFIED)).Real(), 0);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << "changed by another program";
        Editor(kxl_Script_editor_file_save);
        std::ifstream in(path, std::ios::binary);
        std::string held((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(held, "changed by another program") << "nothing to save: the file is not touched";
        // Changed and changed back (two flips): saved in place, every alpha byte as it was read.
        Editor(kxl_Script_callback_image_flip_hor);
        Editor(kxl_Script_callback_image_flip_hor);
        Editor(kxl_Script_editor_file_save);
        ASSERT_TRUE(Messages().empty()) << Messages().front();
        int w = 0, h = 0;
        EXPECT_EQ(Decode(path, &w, &h), ramp);
        EXPECT_STREQ(G(KXL_GLOBAL(__T_FILENAME)).Text(), path.c_str());
        EXPECT_EQ(G(KXL_GLOBAL(__T_MODIFIED)).Real(), 0);
    }
    EXPECT_STREQ(Call("file_find_first", {kxl::Value("tessara-*"), kxl::Value(0)}).Text(), "");
    Call("file_find_close", {});
}

// Every pixel of a wider than tall image lands in its own cell of both grids (columns x, rows y), with its
// colour as 0xBBGGRR and its alpha over 255.
TEST_F(EditorInterface, AnOpenedImageFillsTheGridsCellByCell) {
    const int w = 5, h = 3;
    std::vector<uint32_t> argb;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) argb.push_back((uint32_t)(51 * (x + 1)) << 24 | (uint32_t)(16 * x + y) << 16 | (uint32_t)(y * 40) << 8 | 7u);
    m_dialogs.answers = {Image("cells.png", argb, w, h)};
    Editor(kxl_Script_editor_file_open);
    ASSERT_TRUE(Messages().empty()) << Messages().front();
    ASSERT_EQ(G(KXL_GLOBAL(__T_IMAGE_WIDTH)).Real(), w);
    ASSERT_EQ(G(KXL_GLOBAL(__T_IMAGE_HEIGHT)).Real(), h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t p = argb[(size_t)y * w + x];
            double colour = (double)((p >> 16 & 255) | (p & 0xFF00) | (p & 255) << 16);
            EXPECT_EQ(Cell(KXL_GLOBAL(__T_IMAGE_GRID), x, y), colour) << x << ", " << y;
            EXPECT_EQ(Cell(KXL_GLOBAL(__T_IMAGE_GRID_ALPHA), x, y), (double)(p >> 24) / 255) << x << ", " << y;
        }
}

TEST_F(EditorInterface, FilesThatCannotBeOpenedOrSavedAreReportedAndTheDocumentStays) {
    std::string broken = m_dir + "/broken.png";
    std::ofstream(broken) << "not an image";
    std::vector<uint32_t> big((size_t)1025 * 1, 0xFF000000u);
    std::string wide = Image("wide.png", big, 1025, 1);
    std::string tall = Image("tall.png", std::vector<uint32_t>((size_t)1025, 0xFF000000u), 1, 1025);
    // Each report says why, in the same box.
    auto report = [&](const std::string& path) {
        std::string why = path == broken ? "It could not be read as a PNG or JPEG image: it is not one, or it is damaged."
                          : path == wide ? "The image is 1025 x 1 pixels; the editor opens images of up to 1024 x 1024 pixels."
                          : path == tall ? "The image is 1 x 1025 pixels; the editor opens images of up to 1024 x 1024 pixels."
                                         : "The file does not exist.";
        return "Could not open '" + path + "'.\n" + why;
    };
    for (const std::string& path : {broken, wide, tall, m_dir + "/missing.png"}) {
        Messages().clear();
        m_dialogs.answers = {path};
        Editor(kxl_Script_editor_file_open);
        ASSERT_EQ(Messages().size(), 1u) << path;
        EXPECT_EQ(Messages()[0], report(path));
        EXPECT_EQ(G(KXL_GLOBAL(__T_IMAGE_WIDTH)).Real(), 16) << path;
        EXPECT_STREQ(G(KXL_GLOBAL(__T_FILENAME)).Text(), "") << path;
    }
    // With an image open and edited, by the dialog and by the command line's way (a copy in the save area
    // first): the open document, its name, its pixels and its modified mark stay.
    std::string good = Image("good.png", {0xFF0000FFu, 0xFF00FF00u}, 2, 1);
    m_dialogs.answers = {good};
    Editor(kxl_Script_editor_file_open);
    Editor(kxl_Script_callback_image_flip_hor);
    for (int dialog : {1, 0})
        for (const std::string& path : {broken, wide, tall, m_dir + "/missing.png"}) {
            Messages().clear();
            Editor(kxl_Script_editor_load, kxl::Value(path.c_str()), dialog);
            ASSERT_EQ(Messages().size(), 1u) << path;
            EXPECT_EQ(Messages()[0], report(path)) << dialog;
            EXPECT_EQ(G(KXL_GLOBAL(__T_IMAGE_WIDTH)).Real(), 2) << path;
            EXPECT_EQ(G(KXL_GLOBAL(__T_IMAGE_HEIGHT)).Real(), 1) << path;
            EXPECT_EQ(Cell(KXL_GLOBAL(__T_IMAGE_GRID), 0, 0), 0x00FF00) << path;
            EXPECT_STREQ(G(KXL_GLOBAL(__T_FILENAME)).Text(), good.c_str()) << path;
            EXPECT_EQ(G(KXL_GLOBAL(__T_MODIFIED)).Real(), 1) << path;
        }
    EXPECT_STREQ(Call("file_find_first", {kxl::Value("tessara-*"), kxl::Value(0)}).Text(), "");
    Call("file_find_close", {});
    Editor(kxl_Script_callback_new_image_ok);
    // A cancelled dialog changes nothing and says nothing.
    Messages().clear();
    m_dialogs.answers = {""};
    Editor(kxl_Script_editor_file_open);
    EXPECT_TRUE(Messages().empty());

    // A save that fails says why; the document keeps its name and its modified mark, and no temporary file stays.
    kxl::Global(KXL_GLOBAL(__T_MODIFIED)) = 1;
    ASSERT_EQ(mkdir((m_dir + "/taken.png").c_str(), 0700), 0);
    struct {
        std::string path, why;
    } failures[] = {
        {m_dir + "/no/such/folder/x.png", "The folder '" + m_dir + "/no/such/folder' does not exist."},
        {m_dir + "/taken.png", "A folder has that name."},
    };
    for (const auto& f : failures) {
        Messages().clear();
        m_dialogs.answers = {f.path};
        Editor(kxl_Script_editor_file_save_as);
        ASSERT_EQ(Messages().size(), 1u) << f.path;
        EXPECT_EQ(Messages()[0], "Could not save '" + f.path + "'.\n" + f.why);
        EXPECT_STREQ(G(KXL_GLOBAL(__T_FILENAME)).Text(), "");
        EXPECT_EQ(G(KXL_GLOBAL(__T_MODIFIED)).Real(), 1);
    }
    EXPECT_STREQ(Call("file_find_first", {kxl::Value("tessara-*"), kxl::Value(0)}).Text(), "");
    Call("file_find_close", {});
}

// Damaged copies of small PNG, JPEG and GIF files (bits flipped, words set to values at the limits, runs cut or
// repeated, the end cut off) opened as the dialog and the command line give them, for a time budget from a printed
// seed (TESSARA_FUZZ_SEED repeats a run): each is either opened whole, at a size the editor takes, or reported with
// the open document left as it was; no temporary copy stays in the save area.
TEST_F(EditorInterface, DamagedImageFilesAreOpenedWholeOrReportedAndTheDocumentStays) {
    PNGLayout layout;
    layout.width = 7;
    layout.height = 5;
    for (int i = 0; i < 35; ++i)
        layout.rows.insert(layout.rows.end(), {(uint8_t)(i * 7), (uint8_t)(i * 3), 90, (uint8_t)(255 - i)});
    Bytes rgb;
    for (int i = 0; i < 16 * 8; ++i) rgb.insert(rgb.end(), {(uint8_t)(i * 2), (uint8_t)(i >> 1), 40});
    GIFSpec gif;
    gif.screenW = gif.width = 6;
    gif.screenH = gif.height = 4;
    for (int i = 0; i < 4; ++i) gif.globalMap.push_back({(GifByteType)(i * 60), (GifByteType)i, 9});
    for (int i = 0; i < 24; ++i) gif.raster.push_back((uint8_t)(i % 4));
    const struct {
        const char* name;
        Bytes bytes;
    } originals[] = {{"damaged.png", MakePNG(layout)},
                     {"damaged.jpg", MakeJPEG(16, 8, 3, rgb, 80)},
                     {"damaged.gif", MakeGIF(gif)}};

    struct Document {
        double w, h, modified, colour, alpha;
        std::string name;
    };
    auto now = [&] {
        return Document{G(KXL_GLOBAL(__T_IMAGE_WIDTH)).Real(), G(KXL_GLOBAL(__T_IMAGE_HEIGHT)).Real(),
                        G(KXL_GLOBAL(__T_MODIFIED)).Real(), Cell(KXL_GLOBAL(__T_IMAGE_GRID), 0, 0),
                        Cell(KXL_GLOBAL(__T_IMAGE_GRID_ALPHA), 0, 0), G(KXL_GLOBAL(__T_FILENAME)).Text()};
    };
    m_dialogs.answers = {Image("start.png", {0xFF0000FFu, 0x8000FF00u}, 2, 1)};
    Editor(kxl_Script_editor_file_open);
    Editor(kxl_Script_callback_image_flip_hor);
    Document before = now();
    ASSERT_EQ(before.modified, 1);

    TimedFuzz fuzz("editor open", 10);
    int opened = 0, reported = 0;
    while (fuzz.More()) {
        SCOPED_TRACE(fuzz.Where());
        const auto& original = originals[fuzz.Below(3)];
        const Bytes bad = fuzz.MutateBytes(original.bytes);
        const std::string path = m_dir + "/" + original.name;
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bad.data()), (std::streamsize)bad.size());
        const int dialog = (int)fuzz.Below(2);
        Messages().clear();
        Editor(kxl_Script_editor_load, kxl::Value(path.c_str()), dialog);
        Document after = now();
        if (!Messages().empty()) {
            ++reported;
            ASSERT_EQ(Messages().size(), 1u);
            ASSERT_EQ(Messages()[0].rfind("Could not open '" + path + "'.\n", 0), 0u) << Messages()[0];
            ASSERT_EQ(after.w, before.w);
            ASSERT_EQ(after.h, before.h);
            ASSERT_EQ(after.modified, before.modified);
            ASSERT_EQ(after.colour, before.colour);
            ASSERT_EQ(after.alpha, before.alpha);
            ASSERT_EQ(after.name, before.name);
            continue;
        }
        ++opened;
        ASSERT_TRUE(after.w >= 1 && after.w <= 1024 && after.h >= 1 && after.h <= 1024) << after.w << " x " << after.h;
        ASSERT_EQ(after.name, path);
        ASSERT_EQ(after.modified, 0);
        for (int32_t grid : {KXL_GLOBAL(__T_IMAGE_GRID), KXL_GLOBAL(__T_IMAGE_GRID_ALPHA)}) {
            ASSERT_EQ(Call("ds_grid_width", {G(grid)}).Real(), after.w);
            ASSERT_EQ(Call("ds_grid_height", {G(grid)}).Real(), after.h);
        }
        before = after;
    }
    std::printf("[fuzz editor open] %d cases: %d opened, %d reported\n", fuzz.Cases(), opened, reported);
    EXPECT_GT(reported, 0);
    EXPECT_STREQ(Call("file_find_first", {kxl::Value("tessara-*"), kxl::Value(0)}).Text(), "");
    Call("file_find_close", {});
}

TEST_F(EditorInterface, EveryMenuItemNamesItsCommandAndEveryShortcutRunsIt) {
    struct Item {
        int32_t menu, item, script;
    };
    const Item items[] = {
        {KXL_INSTANCE(menu_file), KXL_INSTANCE(menu_file_new), KXL_SCRIPT_INDEX(editor_file_new)},
        {KXL_INSTANCE(menu_file), KXL_INSTANCE(menu_file_open), KXL_SCRIPT_INDEX(editor_file_open)},
        {KXL_INSTANCE(menu_file), KXL_INSTANCE(menu_file_save), KXL_SCRIPT_INDEX(editor_file_save)},
        {KXL_INSTANCE(menu_file), KXL_INSTANCE(menu_file_save_as), KXL_SCRIPT_INDEX(editor_file_save_as)},
        {KXL_INSTANCE(menu_file), KXL_INSTANCE(menu_file_exit), KXL_SCRIPT_INDEX(editor_file_exit)},
        {KXL_INSTANCE(menu_edit), KXL_INSTANCE(menu_edit_undo), KXL_SCRIPT_INDEX(editor_undo)},
        {KXL_INSTANCE(menu_edit), KXL_INSTANCE(menu_edit_redo), KXL_SCRIPT_INDEX(editor_redo)},
        {KXL_INSTANCE(menu_view), KXL_INSTANCE(menu_view_zoom_in), KXL_SCRIPT_INDEX(callback_zoom_in)},
        {KXL_INSTANCE(menu_view), KXL_INSTANCE(menu_view_zoom_out), KXL_SCRIPT_INDEX(callback_zoom_out)},
        {KXL_INSTANCE(menu_view), KXL_INSTANCE(menu_view_zoom_reset), KXL_SCRIPT_INDEX(callback_zoom_reset)},
        {KXL_INSTANCE(menu_view), KXL_INSTANCE(menu_view_grid_toggle), KXL_SCRIPT_INDEX(callback_grid_toggle)},
        {KXL_INSTANCE(menu_image), KXL_INSTANCE(menu_image_flip_hor), KXL_SCRIPT_INDEX(callback_image_flip_hor)},
        {KXL_INSTANCE(menu_image), KXL_INSTANCE(menu_image_flip_ver), KXL_SCRIPT_INDEX(callback_image_flip_ver)},
        {KXL_INSTANCE(menu_help), KXL_INSTANCE(menu_help_shortcuts), KXL_SCRIPT_INDEX(callback_shortcuts_open)},
        {KXL_INSTANCE(menu_help), KXL_INSTANCE(menu_help_donate), KXL_SCRIPT_INDEX(callback_donate)},
    };
    for (const Item& it : items)
        EXPECT_EQ(Run(kxl_Script_VyrUI_menu_item_get_callback, Var(it.menu), Var(it.item)).Real(), it.script) << it.script;

    // The file commands: Ctrl+N opens the New Image window; Ctrl+O asks for a file to open; Ctrl+S on a
    // document without a name and Ctrl+Shift+S ask where to save (every dialog is cancelled here).
    Press({17}, 78);
    EXPECT_EQ(Run(kxl_Script_VyrUI_window_is_opened, Var(KXL_INSTANCE(window_new))).Real(), 1);
    Editor(kxl_Script_callback_new_image_cancel);
    Frame();
    Press({17}, 79);
    Press({17}, 83);
    Press({17, 16}, 83);
    ASSERT_EQ(m_dialogs.asked.size(), 3u);
    EXPECT_EQ(m_dialogs.asked[0].kind, pdlg::OPEN_FILE);
    EXPECT_EQ(m_dialogs.asked[1].kind, pdlg::SAVE_FILE);
    EXPECT_EQ(m_dialogs.asked[2].kind, pdlg::SAVE_FILE);

    // The view: Ctrl with the keypad's plus and minus zooms in and out, Ctrl+B resets, Ctrl+G toggles the grid.
    Press({17}, 107);
    EXPECT_EQ(G(KXL_GLOBAL(__T_IMAGE_ZOOM)).Real(), 16);
    Press({17}, 107);
    Press({17}, 109);
    EXPECT_EQ(G(KXL_GLOBAL(__T_IMAGE_ZOOM)).Real(), 16);
    Press({17}, 66);
    EXPECT_EQ(G(KXL_GLOBAL(__T_IMAGE_ZOOM)).Real(), 8);
    kxl::Value grid = Var(KXL_INSTANCE(checkbox_pixel_grid));
    Press({17}, 71);
    EXPECT_EQ(Run(kxl_Script_VyrUI_checkbox_is_checked, grid).Real(), 1);
    Press({17}, 71);
    EXPECT_EQ(Run(kxl_Script_VyrUI_checkbox_is_checked, grid).Real(), 0);

    // Undo and redo of a flip: Ctrl+Z, Ctrl+Y, and Ctrl+Shift+Z.
    Call("ds_grid_set", {G(KXL_GLOBAL(__T_IMAGE_GRID)), kxl::Value(0), kxl::Value(0), kxl::Value(255)});
    Call("ds_grid_set", {G(KXL_GLOBAL(__T_IMAGE_GRID_ALPHA)), kxl::Value(0), kxl::Value(0), kxl::Value(1)});
    Editor(kxl_Script_callback_image_flip_hor);
    ASSERT_EQ(Cell(KXL_GLOBAL(__T_IMAGE_GRID_ALPHA), 15, 0), 1);
    Press({17}, 90);
    EXPECT_EQ(Cell(KXL_GLOBAL(__T_IMAGE_GRID_ALPHA), 15, 0), 0);
    Press({17}, 89);
    EXPECT_EQ(Cell(KXL_GLOBAL(__T_IMAGE_GRID_ALPHA), 15, 0), 1);
    Press({17}, 90);
    Press({17, 16}, 90);
    EXPECT_EQ(Cell(KXL_GLOBAL(__T_IMAGE_GRID_ALPHA), 15, 0), 1);

    // The tool letters; a letter the focused input box takes as text (a hexadecimal colour has D, E, F and C)
    // goes to the box and the tool stays; one the box's filter refuses (a number box's, or K in the hexadecimal
    // box) still chooses the tool.
    for (auto [key, tool] : std::vector<std::pair<int, int>>{{70, 2}, {69, 1}, {67, 3}, {68, 0}, {75, 3}}) {
        Press({}, key);
        EXPECT_EQ(G(KXL_GLOBAL(__T_TOOL_SELECTED)).Real(), tool) << key;
    }
    struct Typed {
        int32_t box;
        int key;
        double tool;
    } typed[] = {
        {KXL_INSTANCE(inputbox_hex), 68, 3},     {KXL_INSTANCE(inputbox_hex), 69, 3},     {KXL_INSTANCE(inputbox_hex), 70, 3},
        {KXL_INSTANCE(inputbox_opacity), 69, 1}, {KXL_INSTANCE(inputbox_opacity), 68, 0}, {KXL_INSTANCE(inputbox_rgb_r), 70, 2},
        {KXL_INSTANCE(inputbox_hex), 67, 2},     {KXL_INSTANCE(inputbox_hex), 75, 3},
    };
    for (const Typed& t : typed) {
        Run(kxl_Script_VyrUI_inputbox_set_selected, Var(t.box), 1);
        Key(t.key, true);
        pwin::Message letter;
        letter.type = pwin::MSG_CHAR;
        letter.ch = (uint16_t)(t.key + 32);
        Send(letter);
        Frame();
        Key(t.key, false);
        Frame();
        EXPECT_EQ(G(KXL_GLOBAL(__T_TOOL_SELECTED)).Real(), t.tool) << t.box << " " << t.key;
        Run(kxl_Script_VyrUI_inputbox_set_selected, Var(t.box), 0);
    }
    EXPECT_STREQ(Run(kxl_Script_VyrUI_inputbox_get_text, Var(KXL_INSTANCE(inputbox_opacity))).Text(), "255");
    Press({}, 68);
    EXPECT_EQ(G(KXL_GLOBAL(__T_TOOL_SELECTED)).Real(), 0);
}

// A shortcut typed whole while a step runs long (an image loading, say): Ctrl, the letter and both releases come
// through SDL's event queue as the window sends them and all arrive between two steps; the next step sees the
// chord and runs its command.
TEST_F(EditorInterface, AShortcutTypedWhileAStepRunsLongRunsItsCommand) {
    Call("ds_grid_set", {G(KXL_GLOBAL(__T_IMAGE_GRID_ALPHA)), kxl::Value(0), kxl::Value(0), kxl::Value(1)});
    Editor(kxl_Script_callback_image_flip_hor);
    Frame();
    const kxl::Value grid = Var(KXL_INSTANCE(checkbox_pixel_grid));
    auto flipped = [&] { return Cell(KXL_GLOBAL(__T_IMAGE_GRID_ALPHA), 15, 0); };
    auto gridShown = [&] { return Run(kxl_Script_VyrUI_checkbox_is_checked, grid).Real(); };
    auto newImageOpen = [&] { return Run(kxl_Script_VyrUI_window_is_opened, Var(KXL_INSTANCE(window_new))).Real(); };
    ASSERT_EQ(flipped(), 1);
    struct Case {
        const char* what;
        std::vector<int> keys; // pressed in this order, released in the reverse order
        std::function<double()> seen;
        double expected;
    } cases[] = {
        {"Ctrl+G shows the pixel grid", {17, 71}, gridShown, 1},
        {"Ctrl+Z undoes the flip", {17, 90}, flipped, 0},
        {"Ctrl+Y redoes it", {17, 89}, flipped, 1},
        {"Ctrl+Z again", {17, 90}, flipped, 0},
        {"Ctrl+Shift+Z redoes it", {17, 16, 90}, flipped, 1},
        {"Ctrl+N opens the New Image window", {17, 78}, newImageOpen, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The flipped image has unsaved changes: New asks first, answered No to saving and Yes to throwing away.
        if (c.keys.back() == 78) m_dialogs.answers = {"", "yes"};
        for (int k : c.keys) pwin::PushKeyEvent(k, true);
        for (auto k = c.keys.rbegin(); k != c.keys.rend(); ++k) pwin::PushKeyEvent(*k, false);
        Frame(); // the step runs, then the queue is read: every message lies between this step and the next
        Frame();
        EXPECT_EQ(c.seen(), c.expected);
        Frame();
    }
}

// A menu of the strip closed by a click on the strip's empty end (right of the last title), or by a press on its
// title dragged there: the strip lets go of the mouse, so the editor's keys work again at once, and moving over the
// titles afterwards opens nothing.
TEST_F(EditorInterface, AMenuClosedOnTheStripsEmptyEndLeavesTheKeysWorking) {
    const int guiW = (int)Call("display_get_gui_width", {}).Real();
    const int strip = (int)Run(kxl_Script_VyrUI_menustrip_get_height, Var(KXL_INSTANCE(menustrip_main))).Real();
    const int endX = guiW - 20, midY = strip / 2;
    Call("draw_set_font", {kxl::Value(0)});
    const char* titles[] = {"File", "Edit", "View", "Image", "Help"};
    const int32_t menus[] = {KXL_INSTANCE(menu_file), KXL_INSTANCE(menu_edit), KXL_INSTANCE(menu_view), KXL_INSTANCE(menu_image),
                             KXL_INSTANCE(menu_help)};
    kxl::Value grid = Var(KXL_INSTANCE(checkbox_pixel_grid));
    double left = 0;
    for (int i = 0; i < 5; ++i) {
        const int titleX = (int)left + 6;
        left += Call("string_width", {kxl::Value(titles[i])}).Real() + 12;
        ASSERT_LT(left, endX);
        for (bool dragged : {false, true}) {
            SCOPED_TRACE(std::string(titles[i]) + (dragged ? ", pressed and dragged to the end" : ", then a click on the end"));
            if (dragged) {
                Drag(titleX, midY, endX, midY);
            } else {
                Click(titleX, midY);
                Frame();
                ASSERT_EQ(G(KXL_GLOBAL(VYRUI_MENU_OPEN)).Real(), Var(menus[i]).Real());
                Click(endX, midY);
            }
            Frame();
            EXPECT_LT(G(KXL_GLOBAL(VYRUI_MENU_OPEN)).Real(), 0);
            EXPECT_LT(G(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)).Real(), 0);
            // Ctrl+G switches the pixel grid on and off again.
            Press({17}, 71);
            EXPECT_EQ(Run(kxl_Script_VyrUI_checkbox_is_checked, grid).Real(), 1);
            Press({17}, 71);
            EXPECT_EQ(Run(kxl_Script_VyrUI_checkbox_is_checked, grid).Real(), 0);
            // The pointer back over the titles shows no menu.
            Move(titleX, midY);
            Frame(2);
            EXPECT_LT(G(KXL_GLOBAL(VYRUI_MENU_OPEN)).Real(), 0);
            Move(endX, strip + 40);
            Frame();
        }
    }
}

// Help > Donate hands the README beside the program to the desktop's opener. A desktop that has none (no
// xdg-open) gets a message saying where the page lies, no runtime error, and the editor goes on.
TEST_F(EditorInterface, DonateOpensTheReadmeShippedBesideTheProgram) {
    static std::vector<std::string> opened;
    opened.clear();
    TUrlLauncher previous = OpenURL_SetLauncher([](const std::string& url) {
        opened.push_back(url);
        return 0;
    });
    Editor(kxl_Script_callback_donate);
    const size_t messagesWhenOpened = Messages().size();
    OpenURL_SetLauncher([](const std::string&) { return 1; });
    Editor(kxl_Script_callback_donate);
    OpenURL_SetLauncher(previous);
    ASSERT_EQ(opened.size(), 1u);
    std::string folder = LoadSave_GetProgramDirectory();
    EXPECT_EQ(opened[0], "file://" + folder + "README.md");
    EXPECT_EQ(messagesWhenOpened, 0u);
    EXPECT_TRUE(Errors().empty()) << Errors().front();
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_NE(Messages()[0].find(folder + "README.md"), std::string::npos) << Messages()[0];
    Frame(2);
    EXPECT_EQ(RunningFlag, 1);
    // The build puts the README beside this test and beside the program.
    std::ifstream here(folder + "README.md");
    std::string first;
    std::getline(here, first);
    EXPECT_EQ(first, "# Tessara");
    std::string program = TESSARA_PROGRAM;
    struct stat st;
    EXPECT_EQ(stat((program.substr(0, program.rfind('/') + 1) + "README.md").c_str(), &st), 0);
}

// The toolkit lies over the canvas: with a 1024 x 1024 image of one colour covering the workspace at zoom 8, none
// of its pixels shows in the menu strip, the option column, the status bar, the New Image window, the shortcuts
// window or the View menu opened at zoom 24, while the workspace shows it.
TEST_F(EditorInterface, TheToolkitIsDrawnOverTheCanvas) {
    const uint32_t colour = 0xFFFF00FFu;
    m_dialogs.answers = {Image("big.png", std::vector<uint32_t>((size_t)1024 * 1024, colour), 1024, 1024)};
    Editor(kxl_Script_editor_file_open);
    ASSERT_EQ(G(KXL_GLOBAL(__T_IMAGE_WIDTH)).Real(), 1024);
    ASSERT_EQ(G(KXL_GLOBAL(__T_IMAGE_ZOOM)).Real(), 8);
    Frame(2);
    struct Area {
        int x, y, w, h;
    };
    // Pixels of the image's colour inside an area of the screen.
    auto shown = [&](const Area& a) {
        int sw = 0, sh = 0;
        std::vector<uint32_t> screen = Screen(&sw, &sh);
        int n = 0;
        for (int y = std::max(a.y, 0); y < std::min(a.y + a.h, sh); ++y)
            for (int x = std::max(a.x, 0); x < std::min(a.x + a.w, sw); ++x) n += screen[(size_t)y * sw + x] == colour;
        return n;
    };
    // A window's area less its outermost ring, whose corner pixels are left open.
    auto window = [&](int32_t slot) {
        std::vector<double> r = Rect(Var(slot));
        return Area{(int)r[0] + 1, (int)r[1] + 1, (int)(r[2] - r[0]) - 2, (int)(r[3] - r[1]) - 2};
    };
    auto panel = [&](int32_t slot) {
        kxl::Value p = Var(slot);
        return Area{(int)Run(kxl_Script_VyrUI_panel_get_x, p).Real(), (int)Run(kxl_Script_VyrUI_panel_get_y, p).Real(),
                    (int)Run(kxl_Script_VyrUI_panel_get_width, p).Real(), (int)Run(kxl_Script_VyrUI_panel_get_height, p).Real()};
    };
    const int guiW = (int)Call("display_get_gui_width", {}).Real();
    const int strip = (int)Run(kxl_Script_VyrUI_menustrip_get_height, Var(KXL_INSTANCE(menustrip_main))).Real();
    EXPECT_GT(shown({(int)G(KXL_GLOBAL(__T_WORKSPACE_X)).Real(), (int)G(KXL_GLOBAL(__T_WORKSPACE_Y)).Real(),
                     (int)G(KXL_GLOBAL(__T_WORKSPACE_WIDTH)).Real(), (int)G(KXL_GLOBAL(__T_WORKSPACE_HEIGHT)).Real()}),
              0);
    EXPECT_EQ(shown({0, 0, guiW, strip}), 0) << "the menu strip";
    EXPECT_EQ(shown(panel(KXL_INSTANCE(panel_options))), 0) << "the option column";
    EXPECT_EQ(shown(panel(KXL_INSTANCE(panel_bottom))), 0) << "the status bar";

    Press({17}, 78);
    Frame();
    ASSERT_EQ(Run(kxl_Script_VyrUI_window_is_opened, Var(KXL_INSTANCE(window_new))).Real(), 1);
    EXPECT_EQ(shown(window(KXL_INSTANCE(window_new))), 0) << "the New Image window";
    Editor(kxl_Script_callback_new_image_cancel);
    Editor(kxl_Script_callback_shortcuts_open);
    Frame(2);
    ASSERT_EQ(Run(kxl_Script_VyrUI_window_is_opened, Var(KXL_INSTANCE(window_shortcuts))).Real(), 1);
    EXPECT_EQ(shown(window(KXL_INSTANCE(window_shortcuts))), 0) << "the shortcuts window";
    Run(kxl_Script_VyrUI_window_close, Var(KXL_INSTANCE(window_shortcuts)));

    // Zoom 24, then View opened on the strip (each strip button is its text and 12 pixels wide).
    Run(kxl_Script_VyrUI_slider_set_value, Var(KXL_INSTANCE(slider_zoom)), 24);
    Frame(2);
    ASSERT_EQ(G(KXL_GLOBAL(__T_IMAGE_ZOOM)).Real(), 24);
    Call("draw_set_font", {kxl::Value(0)});
    double viewX = 6;
    for (const char* name : {"File", "Edit"}) viewX += Call("string_width", {kxl::Value(name)}).Real() + 12;
    Click((int)viewX, strip / 2);
    Frame();
    kxl::Value menu = Var(KXL_INSTANCE(menu_view));
    ASSERT_EQ(G(KXL_GLOBAL(VYRUI_MENU_OPEN)).Real(), menu.Real());
    Area view{(int)kxl::GetBuiltin(nullptr, nullptr, menu, KXL_BUILTIN_VAR(x)).Real(), (int)kxl::GetBuiltin(nullptr, nullptr, menu, KXL_BUILTIN_VAR(y)).Real(),
              (int)Field(menu, KXL_INSTANCE(page_width)).Real(), (int)Field(menu, KXL_INSTANCE(page_height)).Real()};
    ASSERT_GT(view.w, 0);
    ASSERT_GT(view.h, 0);
    EXPECT_EQ(shown(view), 0) << "the View menu";
}

// The toolkit shows the same pixels whatever image lies under it: with the New Image and Shortcuts windows open over
// a large image at zoom 8, every pixel outside the workspace and inside the two windows is the same over an image of
// one colour as over an image of another (the soft edges of the text included).
TEST_F(EditorInterface, TheToolkitShowsTheSamePixelsWhateverImageLiesUnderIt) {
    struct Picture {
        std::vector<uint32_t> pixels;
        int w = 0, h = 0;
    };
    auto shownOver = [&](const char* name, uint32_t colour) {
        m_dialogs.answers = {Image(name, std::vector<uint32_t>((size_t)1024 * 1024, colour), 1024, 1024)};
        Editor(kxl_Script_editor_file_open);
        EXPECT_EQ(G(KXL_GLOBAL(__T_FILENAME)).Text(), m_dir + "/" + name);
        Frame(2);
        Picture p;
        p.pixels = Screen(&p.w, &p.h);
        return p;
    };
    m_dialogs.answers = {Image("first.png", std::vector<uint32_t>((size_t)1024 * 1024, 0xFFFF00FFu), 1024, 1024)};
    Editor(kxl_Script_editor_file_open);
    ASSERT_EQ(G(KXL_GLOBAL(__T_IMAGE_ZOOM)).Real(), 8);
    Editor(kxl_Script_editor_file_new);
    Editor(kxl_Script_callback_shortcuts_open);
    Frame(2);
    ASSERT_EQ(Run(kxl_Script_VyrUI_window_is_opened, Var(KXL_INSTANCE(window_new))).Real(), 1);
    ASSERT_EQ(Run(kxl_Script_VyrUI_window_is_opened, Var(KXL_INSTANCE(window_shortcuts))).Real(), 1);
    const Picture magenta = shownOver("magenta.png", 0xFFFF00FFu), blue = shownOver("blue.png", 0xFF0020C0u);
    ASSERT_EQ(magenta.w, blue.w);
    ASSERT_EQ(magenta.h, blue.h);
    const int wx = (int)G(KXL_GLOBAL(__T_WORKSPACE_X)).Real(), wy = (int)G(KXL_GLOBAL(__T_WORKSPACE_Y)).Real();
    const int ww = (int)G(KXL_GLOBAL(__T_WORKSPACE_WIDTH)).Real(), wh = (int)G(KXL_GLOBAL(__T_WORKSPACE_HEIGHT)).Real();
    const std::vector<double> windows[] = {Rect(Var(KXL_INSTANCE(window_new))), Rect(Var(KXL_INSTANCE(window_shortcuts)))};
    auto toolkit = [&](int x, int y) {
        if (x < wx || y < wy || x >= wx + ww || y >= wy + wh) return true;
        for (const std::vector<double>& r : windows) // less the outermost ring, whose corner pixels are left open
            if (x > r[0] && y > r[1] && x < r[2] - 1 && y < r[3] - 1) return true;
        return false;
    };
    int differ = 0, checked = 0;
    std::string first;
    for (int y = 0; y < magenta.h; ++y)
        for (int x = 0; x < magenta.w; ++x) {
            if (!toolkit(x, y)) continue;
            ++checked;
            uint32_t a = magenta.pixels[(size_t)y * magenta.w + x], b = blue.pixels[(size_t)y * magenta.w + x];
            if (a == b) continue;
            if (differ++ == 0) {
                char text[96];
                std::snprintf(text, sizeof text, "first at %d, %d: %08X over magenta, %08X over blue", x, y, a, b);
                first = text;
            }
        }
    EXPECT_GT(checked, 100000);
    EXPECT_EQ(differ, 0) << first;
}

// The tool's pointer (the pencil, eraser, bucket or picker drawn at the mouse) shows over the canvas only while a
// press there would use the tool: with the New Image or Shortcuts window holding the focus the canvas takes no
// press, and the pointer over it is the arrow.
TEST_F(EditorInterface, TheToolPointerIsHiddenWhileAWindowHoldsTheFocus) {
    const int x = (int)(G(KXL_GLOBAL(__T_WORKSPACE_X)).Real() + G(KXL_GLOBAL(__T_WORKSPACE_WIDTH)).Real()) - 20;
    const int y = (int)(G(KXL_GLOBAL(__T_WORKSPACE_Y)).Real() + G(KXL_GLOBAL(__T_WORKSPACE_HEIGHT)).Real()) - 20;
    auto pointer = [] { return kxl::Builtin(nullptr, KXL_BUILTIN_VAR(cursor_sprite)).Real(); };
    // The toolkit shows the tool's pointer only with the desktop's pointer inside the main window: the window is
    // put where the desktop's pointer stands (the display of the tests has none, and reports it at 0, 0).
    Call("window_set_position", {kxl::Value(0), kxl::Value(0)});
    Frame();
    ASSERT_EQ(Call("window_get_x", {}).Real(), Call("display_mouse_get_x", {}).Real());
    ASSERT_EQ(Call("window_get_y", {}).Real(), Call("display_mouse_get_y", {}).Real());
    Move(x, y);
    Frame();
    ASSERT_EQ(pointer(), KXL_SPRITE(spr_cursor_pencil)) << "over the canvas with nothing open";
    EXPECT_EQ(Call("window_get_cursor", {}).Real(), -1);
    struct Case {
        const char* name;
        TScriptFunction open, close;
        int32_t window;
    } cases[] = {
        {"New Image", kxl_Script_editor_file_new, kxl_Script_callback_new_image_cancel, KXL_INSTANCE(window_new)},
        {"Shortcuts", kxl_Script_callback_shortcuts_open, nullptr, KXL_INSTANCE(window_shortcuts)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Editor(c.open);
        Frame();
        ASSERT_EQ(Run(kxl_Script_VyrUI_window_is_opened, Var(c.window)).Real(), 1);
        std::vector<double> r = Rect(Var(c.window));
        ASSERT_FALSE(x >= r[0] && x <= r[2] && y >= r[1] && y <= r[3]) << "the pointer lies outside the window";
        Frame();
        EXPECT_EQ(pointer(), -1);
        EXPECT_EQ(Call("window_get_cursor", {}).Real(), -2);
        if (c.close) Editor(c.close);
        else Run(kxl_Script_VyrUI_window_close, Var(c.window));
        Move(x, y);
        Frame();
        EXPECT_EQ(pointer(), KXL_SPRITE(spr_cursor_pencil)) << "back once the window is closed";
    }
}

// The keyboard closes the editor's windows as their buttons do: Escape cancels New Image (the document stays as it
// was) and closes Shortcuts, which Enter closes too.
TEST_F(EditorInterface, EscapeAndEnterCloseTheWindowsAsTheirButtonsDo) {
    struct Case {
        const char* name;
        TScriptFunction open;
        int32_t window;
        int key;
    } cases[] = {
        {"New Image, Escape", kxl_Script_editor_file_new, KXL_INSTANCE(window_new), 27},
        {"Shortcuts, Escape", kxl_Script_callback_shortcuts_open, KXL_INSTANCE(window_shortcuts), 27},
        {"Shortcuts, Enter", kxl_Script_callback_shortcuts_open, KXL_INSTANCE(window_shortcuts), 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Editor(c.open);
        Frame();
        ASSERT_EQ(Run(kxl_Script_VyrUI_window_is_opened, Var(c.window)).Real(), 1);
        if (c.window == KXL_INSTANCE(window_new)) Run(kxl_Script_VyrUI_inputbox_set_text, Var(KXL_INSTANCE(inputbox_new_image_width)), "40");
        Press({}, c.key);
        EXPECT_EQ(Run(kxl_Script_VyrUI_window_is_opened, Var(c.window)).Real(), 0);
        EXPECT_EQ(G(KXL_GLOBAL(__T_IMAGE_WIDTH)).Real(), 16) << "the document is the one before";
    }
}

// The New Image window open and nothing happening: its fields are checked at every step, but the window is not
// drawn again, so the frames are shown as they were (only the caret's blink changes one now and then); the Ok
// button still follows what the fields hold from the next step.
TEST_F(EditorInterface, TheNewImageWindowAtRestLeavesTheFramesAsTheyWere) {
    Editor(kxl_Script_editor_file_new);
    Frame(10);
    ASSERT_EQ(Run(kxl_Script_VyrUI_window_is_opened, Var(KXL_INSTANCE(window_new))).Real(), 1);
    const uint64_t reused = g_GR.device->framesReused;
    Frame(40);
    EXPECT_GE(g_GR.device->framesReused - reused, 30u) << "frames drawn anew with nothing changed";

    kxl::Value ok = Var(KXL_INSTANCE(btn_new_image_ok)), width = Var(KXL_INSTANCE(inputbox_new_image_width));
    ASSERT_EQ(Run(kxl_Script_VyrUI_button_is_enabled, ok).Real(), 1);
    Run(kxl_Script_VyrUI_inputbox_set_text, width, "");
    Frame();
    EXPECT_EQ(Run(kxl_Script_VyrUI_button_is_enabled, ok).Real(), 0) << "an empty width";
    Run(kxl_Script_VyrUI_inputbox_set_text, width, "0");
    Frame();
    EXPECT_EQ(Run(kxl_Script_VyrUI_button_is_enabled, ok).Real(), 0) << "a width of 0";
    Run(kxl_Script_VyrUI_inputbox_set_text, width, "40");
    Frame();
    EXPECT_EQ(Run(kxl_Script_VyrUI_button_is_enabled, ok).Real(), 1) << "a width of 40";
    Run(kxl_Script_callback_new_image_cancel);
}

// Moving the window to a corner and sizing it there: the window follows the size where it stands. A size the
// game asks for itself is shown centred, as before; a rectangle it asks for stands where it says.
TEST_F(EditorInterface, AWindowSizeTheGameAsksForIsTheWindowsWhileTheDisplayResetCountsDown) {
    Frame(15);
    const int before = g_GR.backBufferWidth;
    ASSERT_NE(before, 760);
    Call("window_set_size", {kxl::Value(760), kxl::Value(580)});
    Frame(1);
    // The window has its new size at once; the back buffer follows at the reset.
    EXPECT_EQ(Call("window_get_width", {}).Real(), 760);
    EXPECT_EQ(Call("window_get_height", {}).Real(), 580);
    EXPECT_EQ(g_GR.backBufferWidth, before);
    Frame(15);
    EXPECT_EQ(g_GR.backBufferWidth, 760);
    EXPECT_EQ(g_GR.backBufferHeight, 580);
    EXPECT_EQ(Call("window_get_width", {}).Real(), 760);
}

TEST_F(EditorInterface, AWindowTheUserSizedStaysWhereItIs) {
    pwin::Message m;
    m.type = pwin::MSG_SIZE;
    m.width = 640;
    m.height = 544;
    Send(m); // the size the window system reports for the new window
    Frame(15);
    Call("window_set_position", {kxl::Value(0), kxl::Value(0)});
    Frame(2);
    ASSERT_EQ(Call("window_get_x", {}).Real(), 0);
    ASSERT_EQ(Call("window_get_y", {}).Real(), 0);
    m.width = 800;
    m.height = 600;
    Send(m);
    Frame(15);
    EXPECT_EQ(g_GR.backBufferWidth, 800);
    EXPECT_EQ(g_GR.backBufferHeight, 600);
    EXPECT_EQ(Call("window_get_x", {}).Real(), 0);
    EXPECT_EQ(Call("window_get_y", {}).Real(), 0);
    Call("window_set_size", {kxl::Value(700), kxl::Value(500)});
    Frame(15);
    EXPECT_EQ(g_GR.backBufferWidth, 700);
    EXPECT_EQ(Call("window_get_x", {}).Real(), (Call("display_get_width", {}).Real() - 700) / 2);
    // A rectangle the game asks for: the size where it says, not centred.
    Call("window_set_rectangle", {kxl::Value(30), kxl::Value(40), kxl::Value(660), kxl::Value(520)});
    Frame(15);
    EXPECT_EQ(g_GR.backBufferWidth, 660);
    EXPECT_EQ(g_GR.backBufferHeight, 520);
    EXPECT_EQ(Call("window_get_x", {}).Real(), 30);
    EXPECT_EQ(Call("window_get_y", {}).Real(), 40);
}

// The user sizing the window to any size, odd ones included: the back buffer and the GUI layer take exactly the
// window's size, so the option column and the menu strip's titles show pixel for pixel as they did at the
// start, not resampled. The first size comes with no report of the size the window was made with before it (X11
// sends none).
TEST_F(EditorInterface, EveryWindowSizeShowsTheToolkitPixelForPixel) {
    const int w0 = (int)G(KXL_GLOBAL(__T_WORKSPACE_X)).Real(), h0 = 200;
    auto area = [&] {
        int sw = 0, sh = 0;
        std::vector<uint32_t> screen = Screen(&sw, &sh), out;
        for (int y = 0; y < std::min(h0, sh); ++y)
            for (int x = 0; x < std::min(w0, sw); ++x) out.push_back(screen[(size_t)y * sw + x]);
        return out;
    };
    g_MainWindow.skipNextSize = true; // as in a program just started, whatever the tests before did
    Frame(2);
    const std::vector<uint32_t> start = area();
    ASSERT_EQ(start.size(), (size_t)w0 * h0);
    for (auto [w, h] : std::vector<std::pair<int, int>>{{721, 561}, {801, 601}, {700, 544}, {640, 545}, {720, 560}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        ResizedByTheUser(w, h);
        if (HasFatalFailure()) return;
        Frame(3);
        EXPECT_EQ(Call("window_get_width", {}).Real(), w);
        EXPECT_EQ(Call("window_get_height", {}).Real(), h);
        EXPECT_EQ(Call("display_get_gui_width", {}).Real(), w);
        EXPECT_EQ(Call("display_get_gui_height", {}).Real(), h);
        EXPECT_TRUE(area() == start) << "the toolkit is not shown pixel for pixel";
    }
}

// The user making the window larger and smaller (never below where the read-outs fit as they stand): the menu
// strip spans it, the status bar lies along its foot at its full width with its contents at their rows, the zoom
// slider and its read-out at its right end, the two columns reach down to the bar and the colour frame sits on
// it; no other widget moves sideways, and the centre of the image keeps its place as a fraction of the workspace.
TEST_F(EditorInterface, AResizedWindowKeepsItsFrameAtTheEdgesAndTheImageWhereItWas) {
    const kxl::Value bar = Var(KXL_INSTANCE(panel_bottom)), slider = Var(KXL_INSTANCE(slider_zoom));
    const kxl::Value zoom = Var(KXL_INSTANCE(label_zoom)), strip = Var(KXL_INSTANCE(menustrip_main));
    auto image = [&](int32_t slot) { return std::vector<double>{Run(kxl_Script_VyrUI_image_get_x, Var(slot)).Real(), Run(kxl_Script_VyrUI_image_get_y, Var(slot)).Real()}; };
    auto label = [&](int32_t slot) { return std::vector<double>{Run(kxl_Script_VyrUI_label_get_x, Var(slot)).Real(), Run(kxl_Script_VyrUI_label_get_y, Var(slot)).Real()}; };
    auto fixedXs = [&] {
        return std::vector<double>{image(KXL_INSTANCE(image_arrow_right))[0], image(KXL_INSTANCE(image_arrow_down))[0],
                                   label(KXL_INSTANCE(label_image_size))[0], image(KXL_INSTANCE(image_cursor))[0],
                                   label(KXL_INSTANCE(label_mouse_pos))[0], Run(kxl_Script_VyrUI_panel_get_x, bar).Real(),
                                   Run(kxl_Script_VyrUI_panel_get_x, Var(KXL_INSTANCE(panel_tools))).Real(),
                                   Run(kxl_Script_VyrUI_panel_get_x, Var(KXL_INSTANCE(panel_options))).Real(),
                                   Run(kxl_Script_VyrUI_frame_get_x, Var(KXL_INSTANCE(frame_colors))).Real(),
                                   Run(kxl_Script_VyrUI_menustrip_get_x, strip).Real()};
    };
    const std::vector<double> xs = fixedXs();
    auto g = [&](int32_t slot) { return G(slot).Real(); };
    const double drawnW = g(KXL_GLOBAL(__T_IMAGE_WIDTH)) * g(KXL_GLOBAL(__T_IMAGE_ZOOM)) * g(KXL_GLOBAL(__T_IMAGE_X_REPEAT));
    const double drawnH = g(KXL_GLOBAL(__T_IMAGE_HEIGHT)) * g(KXL_GLOBAL(__T_IMAGE_ZOOM)) * g(KXL_GLOBAL(__T_IMAGE_Y_REPEAT));
    // The image's centre a quarter of the way across the workspace and a third of the way down.
    kxl::Global(KXL_GLOBAL(__T_IMAGE_X)) = g(KXL_GLOBAL(__T_WORKSPACE_X)) + std::floor(g(KXL_GLOBAL(__T_WORKSPACE_WIDTH)) / 4) - std::trunc(drawnW / 2);
    kxl::Global(KXL_GLOBAL(__T_IMAGE_Y)) = g(KXL_GLOBAL(__T_WORKSPACE_Y)) + std::floor(g(KXL_GLOBAL(__T_WORKSPACE_HEIGHT)) / 3) - std::trunc(drawnH / 2);
    Frame();
    for (auto [w, h] : std::vector<std::pair<int, int>>{{900, 700}, {1200, 560}, {700, 800}, {640, 544}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        const double rx = (g(KXL_GLOBAL(__T_IMAGE_X)) + std::trunc(drawnW / 2) - g(KXL_GLOBAL(__T_WORKSPACE_X))) / g(KXL_GLOBAL(__T_WORKSPACE_WIDTH));
        const double ry = (g(KXL_GLOBAL(__T_IMAGE_Y)) + std::trunc(drawnH / 2) - g(KXL_GLOBAL(__T_WORKSPACE_Y))) / g(KXL_GLOBAL(__T_WORKSPACE_HEIGHT));
        ResizedByTheUser(w, h);
        if (HasFatalFailure()) return;
        Frame(2);
        const double by = Run(kxl_Script_VyrUI_panel_get_y, bar).Real(), bh = Run(kxl_Script_VyrUI_panel_get_height, bar).Real();
        EXPECT_EQ(by + bh, h) << "the status bar touches the foot";
        EXPECT_EQ(Run(kxl_Script_VyrUI_panel_get_width, bar).Real(), w);
        EXPECT_EQ(Run(kxl_Script_VyrUI_menustrip_get_length, strip).Real(), w);
        EXPECT_EQ(image(KXL_INSTANCE(image_arrow_right))[1], by + 4);
        EXPECT_EQ(image(KXL_INSTANCE(image_arrow_down))[1], by + 8);
        EXPECT_EQ(label(KXL_INSTANCE(label_image_size))[1], by + 9);
        EXPECT_EQ(image(KXL_INSTANCE(image_cursor))[1], by + 7);
        EXPECT_EQ(label(KXL_INSTANCE(label_mouse_pos))[1], by + 9);
        const double sx = Run(kxl_Script_VyrUI_slider_get_x, slider).Real(), sy = Run(kxl_Script_VyrUI_slider_get_y, slider).Real();
        EXPECT_EQ(sx, w - Run(kxl_Script_VyrUI_slider_get_length, slider).Real() - 10);
        EXPECT_EQ(sy, by + std::trunc(bh / 2) - 2);
        EXPECT_EQ(label(KXL_INSTANCE(label_zoom)), (std::vector<double>{sx - 11, sy + 1}));
        const double column = h - Run(kxl_Script_VyrUI_menustrip_get_height, strip).Real() - bh + 2;
        EXPECT_EQ(Run(kxl_Script_VyrUI_panel_get_height, Var(KXL_INSTANCE(panel_tools))).Real(), column);
        EXPECT_EQ(Run(kxl_Script_VyrUI_panel_get_height, Var(KXL_INSTANCE(panel_options))).Real(), column);
        const kxl::Value colours = Var(KXL_INSTANCE(frame_colors));
        EXPECT_EQ(Run(kxl_Script_VyrUI_frame_get_y, colours).Real(), by - Run(kxl_Script_VyrUI_frame_get_height, colours).Real() + 1);
        EXPECT_EQ(fixedXs(), xs) << "only the zoom slider and its read-out move sideways";
        EXPECT_EQ(g(KXL_GLOBAL(__T_WORKSPACE_WIDTH)), w - g(KXL_GLOBAL(__T_WORKSPACE_X)));
        EXPECT_EQ(g(KXL_GLOBAL(__T_WORKSPACE_HEIGHT)), h - g(KXL_GLOBAL(__T_WORKSPACE_Y)) - bh);
        const double cx = g(KXL_GLOBAL(__T_IMAGE_X)) + std::trunc(drawnW / 2), cy = g(KXL_GLOBAL(__T_IMAGE_Y)) + std::trunc(drawnH / 2);
        EXPECT_LE(std::abs(cx - (g(KXL_GLOBAL(__T_WORKSPACE_X)) + g(KXL_GLOBAL(__T_WORKSPACE_WIDTH)) * rx)), 0.5);
        EXPECT_LE(std::abs(cy - (g(KXL_GLOBAL(__T_WORKSPACE_Y)) + g(KXL_GLOBAL(__T_WORKSPACE_HEIGHT)) * ry)), 0.5);
        EXPECT_NEAR((cx - g(KXL_GLOBAL(__T_WORKSPACE_X))) / g(KXL_GLOBAL(__T_WORKSPACE_WIDTH)), 0.25, 2 / g(KXL_GLOBAL(__T_WORKSPACE_WIDTH)));
        EXPECT_EQ(g(KXL_GLOBAL(__T_IMAGE_ZOOM)) * g(KXL_GLOBAL(__T_IMAGE_WIDTH)) * g(KXL_GLOBAL(__T_IMAGE_X_REPEAT)), drawnW) << "nothing is scaled";
    }
}

// The window at the smallest size the root allows and at sizes a little above it: no two shown widgets of the
// option column and the status bar overlap, with the read-outs at their widest (the pointer at the far corner
// of the largest image, the zoom at 3200 %), the zoom is kept, and each part stays in its place: the
// option column between the menu strip and the status bar, the status bar's contents inside the bar.
TEST_F(EditorInterface, NothingOverlapsAtTheSmallestWindowOrAboveIt) {
    enum Kind { Label, Image, Check, Input, Bar, Slider };
    struct Widget {
        int32_t slot;
        Kind kind;
        bool inColours; // a child of the colour frame
        bool inStatus;  // on the status bar
    };
    const Widget widgets[] = {
        {KXL_INSTANCE(label_grid), Label}, {KXL_INSTANCE(separator_grid), Image}, {KXL_INSTANCE(checkbox_repeat_hor), Check},
        {KXL_INSTANCE(label_repeat_hor), Label}, {KXL_INSTANCE(label_x_repeat), Label}, {KXL_INSTANCE(inputbox_x_repeat), Input},
        {KXL_INSTANCE(checkbox_repeat_ver), Check}, {KXL_INSTANCE(label_repeat_ver), Label}, {KXL_INSTANCE(label_y_repeat), Label},
        {KXL_INSTANCE(inputbox_y_repeat), Input}, {KXL_INSTANCE(separator_grid2), Image}, {KXL_INSTANCE(checkbox_grid_lines), Check},
        {KXL_INSTANCE(label_grid_lines), Label}, {KXL_INSTANCE(checkbox_pixel_grid), Check}, {KXL_INSTANCE(label_pixel_grid), Label},
        {KXL_INSTANCE(label_colors), Label, true}, {KXL_INSTANCE(separator_colors), Image, true},
        {KXL_INSTANCE(image_color_1_outline), Image, true}, {KXL_INSTANCE(image_color_2_outline), Image, true},
        {KXL_INSTANCE(label_color_selected), Label, true},
        {KXL_INSTANCE(label_color_selected2), Label, true}, {KXL_INSTANCE(label_rgb), Label, true}, {KXL_INSTANCE(separator_rgb), Image, true},
        {KXL_INSTANCE(label_rgb_r), Label, true}, {KXL_INSTANCE(colorbar_rgb_r), Bar, true}, {KXL_INSTANCE(inputbox_rgb_r), Input, true},
        {KXL_INSTANCE(label_rgb_g), Label, true}, {KXL_INSTANCE(colorbar_rgb_g), Bar, true}, {KXL_INSTANCE(inputbox_rgb_g), Input, true},
        {KXL_INSTANCE(label_rgb_b), Label, true}, {KXL_INSTANCE(colorbar_rgb_b), Bar, true}, {KXL_INSTANCE(inputbox_rgb_b), Input, true},
        {KXL_INSTANCE(label_hsv), Label, true}, {KXL_INSTANCE(separator_hsv), Image, true},
        {KXL_INSTANCE(label_hsv_h), Label, true}, {KXL_INSTANCE(colorbar_hsv_h), Bar, true}, {KXL_INSTANCE(inputbox_hsv_h), Input, true},
        {KXL_INSTANCE(label_hsv_s), Label, true}, {KXL_INSTANCE(colorbar_hsv_s), Bar, true}, {KXL_INSTANCE(inputbox_hsv_s), Input, true},
        {KXL_INSTANCE(label_hsv_v), Label, true}, {KXL_INSTANCE(colorbar_hsv_v), Bar, true}, {KXL_INSTANCE(inputbox_hsv_v), Input, true},
        {KXL_INSTANCE(separator_hex), Image, true}, {KXL_INSTANCE(label_opacity), Label, true}, {KXL_INSTANCE(inputbox_opacity), Input, true},
        {KXL_INSTANCE(label_hex), Label, true}, {KXL_INSTANCE(inputbox_hex), Input, true},
        {KXL_INSTANCE(image_arrow_right), Image, false, true}, {KXL_INSTANCE(image_arrow_down), Image, false, true},
        {KXL_INSTANCE(label_image_size), Label, false, true}, {KXL_INSTANCE(image_cursor), Image, false, true},
        {KXL_INSTANCE(label_mouse_pos), Label, false, true}, {KXL_INSTANCE(label_zoom), Label, false, true},
        {KXL_INSTANCE(slider_zoom), Slider, false, true},
    };
    struct Rect {
        double x0, y0, x1, y1;
    };
    // A widget's rectangle on the screen; a label's is its text's, placed by its alignment.
    auto rect = [&](const Widget& w) {
        const kxl::Value id = Var(w.slot);
        static const TScriptFunction getters[][4] = {
            {kxl_Script_VyrUI_label_get_x, kxl_Script_VyrUI_label_get_y, kxl_Script_VyrUI_label_get_width, kxl_Script_VyrUI_label_get_height},
            {kxl_Script_VyrUI_image_get_x, kxl_Script_VyrUI_image_get_y, kxl_Script_VyrUI_image_get_width, kxl_Script_VyrUI_image_get_height},
            {kxl_Script_VyrUI_checkbox_get_x, kxl_Script_VyrUI_checkbox_get_y, kxl_Script_VyrUI_checkbox_get_width, kxl_Script_VyrUI_checkbox_get_height},
            {kxl_Script_VyrUI_inputbox_get_x, kxl_Script_VyrUI_inputbox_get_y, kxl_Script_VyrUI_inputbox_get_width, kxl_Script_VyrUI_inputbox_get_height},
            {kxl_Script_VyrUI_colorbar_get_x, kxl_Script_VyrUI_colorbar_get_y, kxl_Script_VyrUI_colorbar_get_width, kxl_Script_VyrUI_colorbar_get_height},
            {kxl_Script_VyrUI_slider_get_x, kxl_Script_VyrUI_slider_get_y, kxl_Script_VyrUI_slider_get_width, kxl_Script_VyrUI_slider_get_height},
        };
        const TScriptFunction* g = getters[w.kind];
        double x = Run(g[0], id).Real(), y = Run(g[1], id).Real(), wd = Run(g[2], id).Real(), ht = Run(g[3], id).Real();
        if (w.kind == Label) {
            x -= wd * Run(kxl_Script_VyrUI_label_get_hor_alignment, id).Real() / 2;
            y -= ht * Run(kxl_Script_VyrUI_label_get_ver_alignment, id).Real() / 2;
        }
        if (w.inColours) {
            x += Run(kxl_Script_VyrUI_frame_get_x, Var(KXL_INSTANCE(frame_colors))).Real();
            y += Run(kxl_Script_VyrUI_frame_get_y, Var(KXL_INSTANCE(frame_colors))).Real();
        }
        return Rect{x, y, x + wd, y + ht};
    };
    auto shown = [&](const Widget& w) { return w.kind != Label || Run(kxl_Script_VyrUI_label_is_visible, Var(w.slot)).Real() > 0.5; };
    const double strip = Run(kxl_Script_VyrUI_menustrip_get_height, Var(KXL_INSTANCE(menustrip_main))).Real();
    for (auto [w, h] : std::vector<std::pair<int, int>>{{320, 512}, {321, 513}, {340, 520}, {360, 530}, {400, 540}, {320, 700}, {900, 512}, {640, 544}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        ResizedByTheUser(w, h);
        if (HasFatalFailure()) return;
        Frame(2);
        ASSERT_EQ(Call("display_get_gui_width", {}).Real(), w);
        // The zoom stays what it was, and the slider still shows it.
        EXPECT_EQ(G(KXL_GLOBAL(__T_IMAGE_ZOOM)).Real(), 8);
        EXPECT_EQ(Run(kxl_Script_VyrUI_slider_get_value, Var(KXL_INSTANCE(slider_zoom))).Real(), 8);
        Run(kxl_Script_VyrUI_label_set_text, Var(KXL_INSTANCE(label_mouse_pos)), "1023, 1023");
        Run(kxl_Script_VyrUI_label_set_text, Var(KXL_INSTANCE(label_zoom)), "Zoom: 3200%");
        Run(kxl_Script_VyrUI_label_set_text, Var(KXL_INSTANCE(label_image_size)), "1024x1024");
        const double bar = Run(kxl_Script_VyrUI_panel_get_y, Var(KXL_INSTANCE(panel_bottom))).Real();
        std::vector<std::pair<const Widget*, Rect>> placed;
        for (const Widget& wd : widgets)
            if (shown(wd)) placed.push_back({&wd, rect(wd)});
        for (auto& [wd, r] : placed) {
            SCOPED_TRACE("widget " + std::to_string(wd->slot));
            EXPECT_GE(r.x0, 0);
            EXPECT_LE(r.x1, w);
            EXPECT_GE(r.y0, wd->inStatus ? bar : strip);
            EXPECT_LE(r.y1, wd->inStatus ? h : bar);
        }
        for (size_t i = 0; i < placed.size(); ++i)
            for (size_t j = i + 1; j < placed.size(); ++j) {
                const Rect &a = placed[i].second, &b = placed[j].second;
                // The primary swatch stands in front of the secondary one.
                if (placed[i].first->slot == KXL_INSTANCE(image_color_1_outline) && placed[j].first->slot == KXL_INSTANCE(image_color_2_outline)) continue;
                EXPECT_FALSE(a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1)
                    << "widgets " << placed[i].first->slot << " and " << placed[j].first->slot << " overlap: (" << a.x0 << ", " << a.y0 << ")-("
                    << a.x1 << ", " << a.y1 << ") and (" << b.x0 << ", " << b.y0 << ")-(" << b.x1 << ", " << b.y1 << ")";
            }
    }
}

// The start-up clears only the editor's own temporary files that no running editor can still hold: the user's
// images in the save area (also those whose names only begin like the editor's), and a temporary file made a
// moment ago, stay.
class EditorStartup : public EditorRoom {
protected:
    void SetUp() override {
        m_keepEditor = true;
        EditorRoom::SetUp();
    }
    void BeforeStart() override {
        m_area = m_dir + "/Cobblewick/";
        ASSERT_EQ(mkdir(m_area.c_str(), 0700), 0);
        long now = (long)time(nullptr) + 25569L * 86400; // seconds of the date clock (days from 30 December 1899)
        for (const std::string& name : Planted(now)) std::ofstream(m_area + name) << "x";
    }
    static std::vector<std::string> Planted(long now) {
        return {"art.png", "photo.jpg", "scan.jpeg", "notes.txt",                                  // the user's
                "tessara-save-mine.png", "tessara-open-12345.jpg", "tessara-open-1-2-3.png",       // the user's too
                "tessara-save-" + std::to_string(now - 3600) + "-5.txt",
                "tessara-save-" + std::to_string(now) + "-7.png",                                  // being saved now
                "tessara-open-" + std::to_string(now - 3600) + "-5.png",                           // an hour old
                "tessara-save-" + std::to_string(now - 700) + "-9.png"};                           // stale
    }
    std::string m_area;
};

TEST_F(EditorStartup, TheUsersImagesInTheSaveAreaSurviveAStart) {
    struct stat st;
    for (const char* kept : {"art.png", "photo.jpg", "scan.jpeg", "notes.txt", "tessara-save-mine.png", "tessara-open-12345.jpg",
                             "tessara-open-1-2-3.png"})
        EXPECT_EQ(stat((m_area + kept).c_str(), &st), 0) << kept;
    std::string left;
    ASSERT_EQ(pdlg::RunProgram({"sh", "-c", "cd '" + m_area + "' && ls tessara-*"}, &left), 0);
    EXPECT_EQ(std::count(left.begin(), left.end(), '\n'), 5) << left;
    EXPECT_NE(left.find("-7.png"), std::string::npos) << left;
    EXPECT_NE(left.find("-5.txt"), std::string::npos) << left;
}

// The image named on the command line (`tessara NAME`): a PNG or JPEG name (.png, .jpg, .jpeg) opens whatever the
// letter case of its extension; a name that leads to no image is reported as File > Open reports it and the blank document stays.
struct CommandLineCase {
    const char* name;
    int width; // the image written there (0: none, -1: a folder of that name)
    bool opens;
};

class EditorCommandLine : public EditorRoom, public ::testing::WithParamInterface<CommandLineCase> {
protected:
    void SetUp() override {
        m_keepEditor = true;
        m_previousHook = CaptureMessages();
        EditorRoom::SetUp();
    }
    void TearDown() override {
        EditorRoom::TearDown();
        pwin::SetMessageBoxHook(m_previousHook);
    }
    std::string Path() const { return m_dir + "/" + GetParam().name; }
    std::string CommandLine() override { return "tessara " + Path() + " -manualvsync -noaudio -noerrors"; }
    void BeforeStart() override {
        const CommandLineCase& c = GetParam();
        std::string lower = c.name;
        for (char& ch : lower) ch = (char)std::tolower((unsigned char)ch);
        const bool jpeg = lower.ends_with(".jpg") || lower.ends_with(".jpeg");
        if (c.width > 0 && jpeg) {
            Bytes file = MakeJPEG(c.width, 10, 3, Bytes((size_t)c.width * 10 * 3, 0x66));
            ASSERT_FALSE(file.empty());
            std::ofstream(Path(), std::ios::binary).write(reinterpret_cast<const char*>(file.data()), (std::streamsize)file.size());
        } else if (c.width > 0) {
            ASSERT_TRUE(WritePng(Path(), ToRgba(std::vector<uint32_t>((size_t)c.width * 10, 0xFF336699u)), c.width, 10));
        } else if (c.width < 0) {
            ASSERT_EQ(mkdir(Path().c_str(), 0700), 0);
        }
    }
    pwin::TMessageBoxHook m_previousHook = nullptr;
};

TEST_P(EditorCommandLine, AnImageNamedThereOpensOrIsReported) {
    const CommandLineCase& c = GetParam();
    if (c.opens) {
        EXPECT_EQ(kxl::Global(KXL_GLOBAL(__T_IMAGE_WIDTH)).Real(), c.width);
        EXPECT_EQ(kxl::Global(KXL_GLOBAL(__T_IMAGE_HEIGHT)).Real(), 10);
        EXPECT_EQ(kxl::Global(KXL_GLOBAL(__T_FILENAME)).Text(), Path());
        EXPECT_TRUE(Messages().empty()) << Messages().front();
    } else {
        EXPECT_EQ(kxl::Global(KXL_GLOBAL(__T_IMAGE_WIDTH)).Real(), 16) << "the blank document stays";
        EXPECT_EQ(std::string(kxl::Global(KXL_GLOBAL(__T_FILENAME)).Text()), "");
        // Reported once the window has been drawn: in the step after the first frame.
        EXPECT_TRUE(Messages().empty()) << Messages().front();
        Frame();
        ASSERT_EQ(Messages().size(), 1u);
        EXPECT_EQ(Messages().front().rfind("Could not open '" + Path() + "'.\n", 0), 0u) << Messages().front();
    }
}

INSTANTIATE_TEST_SUITE_P(Names, EditorCommandLine,
                         ::testing::Values(CommandLineCase{"art.png", 24, true}, CommandLineCase{"ART.PNG", 20, true},
                                           CommandLineCase{"Scan.Png", 12, true}, CommandLineCase{"photo.jpg", 18, true},
                                           CommandLineCase{"Scan.JPEG", 14, true}, CommandLineCase{"missing.jpg", 0, false},
                                           CommandLineCase{"missing.png", 0, false},
                                           CommandLineCase{"folder.png", -1, false}),
                         [](const ::testing::TestParamInfo<CommandLineCase>& info) {
                             std::string n;
                             for (const char* p = info.param.name; *p; ++p) n += std::isalnum((unsigned char)*p) ? *p : '_';
                             return n;
                         });

// A click on the canvas while a menu of the strip is open only closes the menu: the strip holds the mouse until the
// button is let go, so no tool acts on the press (the image, its history and the colours stay as they were),
// whichever tool, and whether the menu was opened by a click or by a press held while it opened. A right click
// there leaves the menu open and the image alone too.
TEST_F(EditorInterface, AClickOnTheCanvasThatClosesAnOpenMenuLeavesTheImageAlone) {
    const int guiW = (int)Call("display_get_gui_width", {}).Real();
    const int strip = (int)Run(kxl_Script_VyrUI_menustrip_get_height, Var(KXL_INSTANCE(menustrip_main))).Real();
    const int zoom = (int)G(KXL_GLOBAL(__T_IMAGE_ZOOM)).Real();
    const int cx = (int)G(KXL_GLOBAL(__T_IMAGE_X)).Real() + 3 * zoom + zoom / 2, cy = (int)G(KXL_GLOBAL(__T_IMAGE_Y)).Real() + 5 * zoom + zoom / 2;
    // A painted pixel under the click, so that the eraser and the picker would change something too.
    Editor(kxl_Script_editor_undo_start);
    Editor(kxl_Script_editor_draw_line, 3, 5, 3, 5, 0x3366CC, 1, 1);
    Editor(kxl_Script_editor_undo_end, 1);
    Frame();
    const double history = Call("ds_list_size", {G(KXL_GLOBAL(__T_IMAGE_GRID_LIST))}).Real();
    const double primary = G(KXL_GLOBAL(__T_COLOR_1)).Real();
    const int32_t tools[] = {KXL_INSTANCE(btn_tool_pencil), KXL_INSTANCE(btn_tool_eraser), KXL_INSTANCE(btn_tool_bucket),
                             KXL_INSTANCE(btn_tool_color_picker)};
    for (int t = 0; t < 4; ++t) {
        for (int button : {1, 2}) {
            for (bool held : {false, true}) {
                SCOPED_TRACE(testing::Message() << "tool " << t << ", button " << button << (held ? ", opened by a held press" : ""));
                Run(kxl_Script_VyrUI_radiobox_set_checked, Var(tools[t]), 1);
                Frame();
                if (held) {
                    Move(12, strip / 2);
                    Frame();
                    Button(true, 12, strip / 2);
                    Frame(3);
                    Button(false, 12, strip / 2);
                    Frame();
                } else {
                    Click(12, strip / 2);
                }
                ASSERT_EQ(G(KXL_GLOBAL(VYRUI_MENU_OPEN)).Real(), Var(KXL_INSTANCE(menu_file)).Real());
                Move(cx, cy);
                Frame();
                Button(true, cx, cy, button);
                Frame(3);
                Button(false, cx, cy, button);
                Frame(2);
                if (button == 2) {
                    // Only the left button closes a menu: it is still open, and a click on the strip's empty end
                    // closes it.
                    EXPECT_EQ(G(KXL_GLOBAL(VYRUI_MENU_OPEN)).Real(), Var(KXL_INSTANCE(menu_file)).Real());
                    Click(guiW - 20, strip / 2);
                    Frame();
                }
                EXPECT_LT(G(KXL_GLOBAL(VYRUI_MENU_OPEN)).Real(), 0);
                EXPECT_LT(G(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)).Real(), 0);
                EXPECT_EQ(Cell(KXL_GLOBAL(__T_IMAGE_GRID), 3, 5), 0x3366CC);
                EXPECT_EQ(Cell(KXL_GLOBAL(__T_IMAGE_GRID_ALPHA), 3, 5), 1);
                EXPECT_EQ(Cell(KXL_GLOBAL(__T_IMAGE_GRID_ALPHA), 4, 5), 0);
                EXPECT_EQ(Call("ds_list_size", {G(KXL_GLOBAL(__T_IMAGE_GRID_LIST))}).Real(), history);
                EXPECT_EQ(G(KXL_GLOBAL(__T_COLOR_1)).Real(), primary);
                EXPECT_EQ(G(KXL_GLOBAL(__T_DRAW)).Real(), 0);
                Move(cx, strip + 300);
                Frame();
            }
        }
    }
    // The same click with no menu open paints.
    Run(kxl_Script_VyrUI_radiobox_set_checked, Var(KXL_INSTANCE(btn_tool_pencil)), 1);
    Click(cx + zoom, cy);
    EXPECT_EQ(Cell(KXL_GLOBAL(__T_IMAGE_GRID_ALPHA), 4, 5), 1);
}

// The mouse on the editor's canvas and colour slots, step by step in the running room.
namespace {
// A wheel notch up (positive) or down, as the window sends it.
void EditorWheel(int delta) {
    pwin::Message m;
    m.type = pwin::MSG_WHEEL;
    m.delta = delta;
    Platform_WindowProc(m);
}
} // namespace

// A left press on a colour slot's swatch chooses the slot the colour panel edits, names it in the label and shows
// its colour in the panel; a press on the swatch already chosen, or a right press, does nothing.
TEST_F(EditorInterface, ALeftPressOnASwatchChoosesTheSlotTheColourPanelEdits) {
    const kxl::Value colours = Var(KXL_INSTANCE(frame_colors)), label = Var(KXL_INSTANCE(label_color_selected));
    const kxl::Value red = Var(KXL_INSTANCE(colorbar_rgb_r)), blue = Var(KXL_INSTANCE(colorbar_rgb_b));
    // A point inside a swatch's outline: near the primary's near corner, the secondary's far corner (the primary
    // lies in front of the secondary).
    auto point = [&](int32_t outline, bool farCorner) {
        const kxl::Value o = Var(outline);
        double x = Run(kxl_Script_VyrUI_frame_get_x, colours).Real() + Run(kxl_Script_VyrUI_image_get_x, o).Real();
        double y = Run(kxl_Script_VyrUI_frame_get_y, colours).Real() + Run(kxl_Script_VyrUI_image_get_y, o).Real();
        if (farCorner) {
            x += Run(kxl_Script_VyrUI_image_get_width, o).Real() - 2;
            y += Run(kxl_Script_VyrUI_image_get_height, o).Real() - 2;
        } else {
            x += 2;
            y += 2;
        }
        return std::pair<int, int>((int)x, (int)y);
    };
    const auto primary = point(KXL_INSTANCE(image_color_1_outline), false), secondary = point(KXL_INSTANCE(image_color_2_outline), true);
    auto press = [&](std::pair<int, int> at, int button) {
        Move(at.first, at.second);
        Frame();
        Button(true, at.first, at.second, button);
        Frame();
        Button(false, at.first, at.second, button);
        Frame();
    };
    auto labelText = [&] { return std::string(Run(kxl_Script_VyrUI_label_get_text, label).Text()); };
    kxl::Global(KXL_GLOBAL(__T_COLOR_1)) = 0x0000FF; // red
    kxl::Global(KXL_GLOBAL(__T_COLOR_2)) = 0xFF0000; // blue
    ASSERT_EQ(G(KXL_GLOBAL(__T_COLOR_SELECTED)).Real(), 0);

    press(secondary, 1);
    EXPECT_EQ(G(KXL_GLOBAL(__T_COLOR_SELECTED)).Real(), 1);
    EXPECT_EQ(labelText(), "Secondary");
    EXPECT_EQ(Run(kxl_Script_VyrUI_colorbar_get_value, red).Real(), 0) << "the panel shows the secondary colour";
    EXPECT_EQ(Run(kxl_Script_VyrUI_colorbar_get_value, blue).Real(), 255);
    // Pressed again, and a right press on the primary: nothing is done (the label keeps a text set meanwhile).
    Run(kxl_Script_VyrUI_label_set_text, label, "unchanged");
    press(secondary, 1);
    press(primary, 2);
    EXPECT_EQ(G(KXL_GLOBAL(__T_COLOR_SELECTED)).Real(), 1);
    EXPECT_EQ(labelText(), "unchanged");

    press(primary, 1);
    EXPECT_EQ(G(KXL_GLOBAL(__T_COLOR_SELECTED)).Real(), 0);
    EXPECT_EQ(labelText(), "Primary");
    EXPECT_EQ(Run(kxl_Script_VyrUI_colorbar_get_value, red).Real(), 255);
    EXPECT_EQ(Run(kxl_Script_VyrUI_colorbar_get_value, blue).Real(), 0);
    EXPECT_TRUE(Errors().empty()) << Errors().front();
}

// A zoom taken from the slider keeps the canvas's centre (an odd change of its width shifts it by the half rounded
// toward zero) and names the zoom in the label; the wheel at the largest and the smallest zoom changes nothing but
// still writes the label.
TEST_F(EditorInterface, TheZoomSliderKeepsTheCentreAndTheWheelAtItsEndsRewritesTheLabel) {
    const kxl::Value slider = Var(KXL_INSTANCE(slider_zoom)), label = Var(KXL_INSTANCE(label_zoom));
    auto labelText = [&] { return std::string(Run(kxl_Script_VyrUI_label_get_text, label).Text()); };
    const double x0 = G(KXL_GLOBAL(__T_IMAGE_X)).Real(), y0 = G(KXL_GLOBAL(__T_IMAGE_Y)).Real();
    Run(kxl_Script_VyrUI_slider_set_value, slider, 16);
    Frame();
    EXPECT_EQ(G(KXL_GLOBAL(__T_IMAGE_ZOOM)).Real(), 16);
    EXPECT_EQ(G(KXL_GLOBAL(__T_IMAGE_X)).Real(), x0 - 64);
    EXPECT_EQ(G(KXL_GLOBAL(__T_IMAGE_Y)).Real(), y0 - 64);
    EXPECT_EQ(labelText(), "Zoom: 1600%");

    // A 15 x 15 image: from zoom 8 to 9 the canvas grows by 15 pixels, and moves 7 (not 8) up and left.
    Editor(kxl_Script_editor_file_new);
    Run(kxl_Script_VyrUI_inputbox_set_text, Var(KXL_INSTANCE(inputbox_new_image_width)), "15");
    Run(kxl_Script_VyrUI_inputbox_set_text, Var(KXL_INSTANCE(inputbox_new_image_height)), "15");
    Editor(kxl_Script_callback_new_image_ok);
    Run(kxl_Script_VyrUI_slider_set_value, slider, 8);
    Frame(2);
    const double x1 = G(KXL_GLOBAL(__T_IMAGE_X)).Real(), y1 = G(KXL_GLOBAL(__T_IMAGE_Y)).Real();
    Run(kxl_Script_VyrUI_slider_set_value, slider, 9);
    Frame();
    EXPECT_EQ(G(KXL_GLOBAL(__T_IMAGE_ZOOM)).Real(), 9);
    EXPECT_EQ(G(KXL_GLOBAL(__T_IMAGE_X)).Real(), x1 - 7);
    EXPECT_EQ(G(KXL_GLOBAL(__T_IMAGE_Y)).Real(), y1 - 7);
    EXPECT_EQ(labelText(), "Zoom: 900%");
    Run(kxl_Script_VyrUI_slider_set_value, slider, 8);
    Frame();
    EXPECT_EQ(G(KXL_GLOBAL(__T_IMAGE_X)).Real(), x1);
    EXPECT_EQ(G(KXL_GLOBAL(__T_IMAGE_Y)).Real(), y1);

    // The wheel over the workspace at the ends of the zoom.
    const int wx = (int)(G(KXL_GLOBAL(__T_WORKSPACE_X)).Real() + G(KXL_GLOBAL(__T_WORKSPACE_WIDTH)).Real() / 2);
    const int wy = (int)(G(KXL_GLOBAL(__T_WORKSPACE_Y)).Real() + G(KXL_GLOBAL(__T_WORKSPACE_HEIGHT)).Real() / 2);
    Move(wx, wy);
    Frame();
    const struct {
        double zoom;
        int notch;
        const char* text;
    } ends[] = {{32, 120, "Zoom: 3200%"}, {1, -120, "Zoom: 100%"}};
    for (const auto& e : ends) {
        SCOPED_TRACE(e.text);
        Run(kxl_Script_VyrUI_slider_set_value, slider, e.zoom);
        Frame(2);
        ASSERT_EQ(G(KXL_GLOBAL(__T_IMAGE_ZOOM)).Real(), e.zoom);
        const double x = G(KXL_GLOBAL(__T_IMAGE_X)).Real(), y = G(KXL_GLOBAL(__T_IMAGE_Y)).Real();
        Run(kxl_Script_VyrUI_label_set_text, label, "stale");
        EditorWheel(e.notch);
        Frame();
        EXPECT_EQ(G(KXL_GLOBAL(__T_IMAGE_ZOOM)).Real(), e.zoom);
        EXPECT_EQ(Run(kxl_Script_VyrUI_slider_get_value, slider).Real(), e.zoom);
        EXPECT_EQ(labelText(), e.text) << "the label is written again";
        EXPECT_EQ(G(KXL_GLOBAL(__T_IMAGE_X)).Real(), x);
        EXPECT_EQ(G(KXL_GLOBAL(__T_IMAGE_Y)).Real(), y);
    }
    EXPECT_TRUE(Errors().empty()) << Errors().front();
}

// Strokes of the pencil over the running room's canvas, pixel by pixel: a widget that takes the mouse ends a stroke
// at once (its undo step recorded) and holding on does not start another; Ctrl with the pencil picks colours into
// the slot of the pressed button and leaves the image and its history alone; a stroke that ended off the canvas
// leaves the next stroke to go on from the pixel under the pointer (painted), without a segment from its press.
TEST_F(EditorInterface, StrokesEndOnACaptureCtrlPicksAndAStrokeEndedOffTheCanvasBreaksTheNext) {
    const int zoom = (int)G(KXL_GLOBAL(__T_IMAGE_ZOOM)).Real();
    auto at = [&](int px, int py) {
        return std::pair<int, int>((int)G(KXL_GLOBAL(__T_IMAGE_X)).Real() + px * zoom + zoom / 2,
                                   (int)G(KXL_GLOBAL(__T_IMAGE_Y)).Real() + py * zoom + zoom / 2);
    };
    auto moveTo = [&](int px, int py) {
        auto p = at(px, py);
        Move(p.first, p.second);
        Frame();
    };
    auto button = [&](bool down, int px, int py, int b = 1) {
        auto p = at(px, py);
        Button(down, p.first, p.second, b);
        Frame();
    };
    auto history = [&] { return Call("ds_list_size", {G(KXL_GLOBAL(__T_IMAGE_GRID_LIST))}).Real(); };
    auto painted = [&](int px, int py) { return Cell(KXL_GLOBAL(__T_IMAGE_GRID_ALPHA), px, py) == 1; };
    kxl::Global(KXL_GLOBAL(__T_COLOR_1)) = 0;
    kxl::Global(KXL_GLOBAL(__T_ALPHA_1)) = 1;
    ASSERT_EQ(G(KXL_GLOBAL(__T_TOOL_SELECTED)).Real(), 0);
    const double before = history();

    // A widget takes the mouse in the middle of a stroke.
    moveTo(1, 1);
    button(true, 1, 1);
    moveTo(3, 1);
    EXPECT_TRUE(painted(1, 1) && painted(2, 1) && painted(3, 1));
    kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)) = Var(KXL_INSTANCE(label_zoom));
    moveTo(5, 1);
    EXPECT_EQ(G(KXL_GLOBAL(__T_DRAW)).Real(), 0);
    EXPECT_FALSE(painted(4, 1) || painted(5, 1)) << "nothing is drawn in the ending step";
    EXPECT_EQ(history(), before + 1) << "the stroke's undo step is recorded";
    kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)) = -1;
    moveTo(7, 1);
    EXPECT_EQ(G(KXL_GLOBAL(__T_DRAW)).Real(), 0) << "holding on does not start another stroke";
    EXPECT_FALSE(painted(7, 1));
    button(false, 7, 1);

    // Ctrl with the pencil: a pick drag, the left button into the primary slot, the right one into the secondary.
    Editor(kxl_Script_editor_undo_start);
    Editor(kxl_Script_editor_draw_line, 6, 6, 6, 6, 0x00FF00, 0.5, 1);
    Editor(kxl_Script_editor_draw_line, 8, 6, 8, 6, 0x0000FF, 1, 1);
    Editor(kxl_Script_editor_undo_end, 1);
    const double picked = history();
    const struct {
        int button;
        int32_t colour, alpha;
    } slots[] = {{1, KXL_GLOBAL(__T_COLOR_1), KXL_GLOBAL(__T_ALPHA_1)}, {2, KXL_GLOBAL(__T_COLOR_2), KXL_GLOBAL(__T_ALPHA_2)}};
    for (const auto& s : slots) {
        SCOPED_TRACE(testing::Message() << "button " << s.button);
        Key(17, true);
        moveTo(6, 6);
        EXPECT_EQ(G(KXL_GLOBAL(__T_DRAW_COLOR_PICKER)).Real(), 1);
        button(true, 6, 6, s.button);
        Frame();
        EXPECT_EQ(G(s.colour).Real(), 0x00FF00);
        EXPECT_EQ(G(s.alpha).Real(), 0.5);
        moveTo(8, 6);
        EXPECT_EQ(G(s.colour).Real(), 0x0000FF) << "the pick follows the pointer";
        EXPECT_EQ(G(s.alpha).Real(), 1);
        button(false, 8, 6, s.button);
        Key(17, false);
        Frame();
        EXPECT_EQ(G(KXL_GLOBAL(__T_DRAW_COLOR_PICKER)).Real(), 0);
        EXPECT_EQ(history(), picked) << "a pick drag records nothing";
        EXPECT_EQ(Cell(KXL_GLOBAL(__T_IMAGE_GRID), 6, 6), 0x00FF00);
        EXPECT_EQ(Cell(KXL_GLOBAL(__T_IMAGE_GRID_ALPHA), 7, 6), 0) << "the image is left alone";
    }
    kxl::Global(KXL_GLOBAL(__T_COLOR_1)) = 0;
    kxl::Global(KXL_GLOBAL(__T_ALPHA_1)) = 1;

    // A stroke that leaves the canvas and ends off it.
    moveTo(1, 10);
    button(true, 1, 10);
    const int offX = (int)G(KXL_GLOBAL(__T_IMAGE_X)).Real() - 20, offY = at(1, 10).second;
    Move(offX, offY);
    Frame();
    EXPECT_EQ(G(KXL_GLOBAL(__T_DRAW_OUTSIDE)).Real(), 1);
    Button(false, offX, offY);
    Frame();
    EXPECT_EQ(G(KXL_GLOBAL(__T_DRAW)).Real(), 0);
    EXPECT_EQ(G(KXL_GLOBAL(__T_DRAW_OUTSIDE)).Real(), 1) << "the end of a stroke leaves the mark";
    // The next stroke: its press paints its pixel, its first step goes on from the pixel under the pointer.
    moveTo(2, 12);
    button(true, 2, 12);
    EXPECT_TRUE(painted(2, 12));
    moveTo(6, 12);
    EXPECT_EQ(G(KXL_GLOBAL(__T_DRAW_OUTSIDE)).Real(), 0);
    EXPECT_TRUE(painted(6, 12));
    EXPECT_FALSE(painted(3, 12) || painted(4, 12) || painted(5, 12)) << "no segment from the press";
    moveTo(8, 12);
    EXPECT_TRUE(painted(7, 12) && painted(8, 12)) << "then segments again";
    button(false, 8, 12);
    EXPECT_TRUE(Errors().empty()) << Errors().front();
}

// An opened image replaces the document around it: centred in the workspace with the zoom and repeats kept, its
// size on the label, a history of one state, the caption without "*"; a JPEG (colour or grey) comes in opaque.
// Save writes nothing while the document is unchanged, and once changed writes every alpha cell of b / 255 back as
// the byte b (0.5 as 127), each colour under it as it was.
TEST_F(EditorInterface, AnOpenedImageIsCentredAloneInItsHistoryAndSavedByteForByte) {
    kxl::Global(KXL_GLOBAL(__T_WORKSPACE_X)) = 100;
    kxl::Global(KXL_GLOBAL(__T_WORKSPACE_Y)) = 50;
    kxl::Global(KXL_GLOBAL(__T_WORKSPACE_WIDTH)) = 600;
    kxl::Global(KXL_GLOBAL(__T_WORKSPACE_HEIGHT)) = 400;
    kxl::Global(KXL_GLOBAL(__T_IMAGE_ZOOM)) = 8;
    kxl::Global(KXL_GLOBAL(__T_IMAGE_X_REPEAT)) = 2;
    kxl::Global(KXL_GLOBAL(__T_IMAGE_Y_REPEAT)) = 1;
    std::vector<uint32_t> argb;
    for (uint32_t i = 0; i < 256; ++i) argb.push_back(i << 24 | (i * 7 & 255) << 16 | (255 - i) << 8 | (i * 3 & 255));
    std::string path = Image("alphas.png", argb, 16, 16);
    m_dialogs.answers = {path};
    Editor(kxl_Script_editor_file_open);
    ASSERT_TRUE(Messages().empty()) << Messages().front();
    EXPECT_EQ(G(KXL_GLOBAL(__T_IMAGE_X)).Real(), 100 + 300 - 128);
    EXPECT_EQ(G(KXL_GLOBAL(__T_IMAGE_Y)).Real(), 50 + 200 - 64);
    EXPECT_EQ(G(KXL_GLOBAL(__T_IMAGE_ZOOM)).Real(), 8);
    EXPECT_EQ(G(KXL_GLOBAL(__T_IMAGE_X_REPEAT)).Real(), 2);
    EXPECT_STREQ(Run(kxl_Script_VyrUI_label_get_text, Var(KXL_INSTANCE(label_image_size))).Text(), "16x16");
    EXPECT_EQ(Call("ds_list_size", {G(KXL_GLOBAL(__T_IMAGE_GRID_LIST))}).Real(), 1);
    EXPECT_EQ(Call("ds_list_size", {G(KXL_GLOBAL(__T_IMAGE_GRID_ALPHA_LIST))}).Real(), 1);
    EXPECT_EQ(G(KXL_GLOBAL(__T_IMAGE_GRID_IND)).Real(), 0);
    EXPECT_EQ(G(KXL_GLOBAL(__T_MODIFIED)).Real(), 0);
    EXPECT_EQ(std::string(Call("window_get_caption", {}).Text()).rfind("alphas.png - Tessara", 0), 0u) << Call("window_get_caption", {}).Text();

    // Unchanged: Save leaves the file alone (a stand-in written over it stays).
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "stand-in";
    Editor(kxl_Script_editor_file_save);
    std::ifstream kept(path, std::ios::binary);
    std::string held((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
    EXPECT_EQ(held, "stand-in");

    // Changed: every alpha byte comes back as it was read, and a cell of 0.5 as 127.
    kxl::Global(KXL_GLOBAL(__T_MODIFIED)) = 1;
    Editor(kxl_Script_editor_file_save);
    ASSERT_TRUE(Messages().empty()) << Messages().front();
    int w = 0, h = 0;
    std::vector<uint32_t> px = Decode(path, &w, &h);
    ASSERT_EQ(px.size(), 256u);
    for (size_t i = 0; i < 256; ++i) ASSERT_EQ(px[i], argb[i]) << i;
    Call("ds_grid_set", {G(KXL_GLOBAL(__T_IMAGE_GRID_ALPHA)), kxl::Value(3), kxl::Value(0), kxl::Value(0.5)});
    kxl::Global(KXL_GLOBAL(__T_MODIFIED)) = 1;
    Editor(kxl_Script_editor_file_save);
    px = Decode(path, &w, &h);
    ASSERT_EQ(px.size(), 256u);
    EXPECT_EQ(px[3] >> 24, 127u);
    EXPECT_EQ(px[3] & 0xFFFFFFu, argb[3] & 0xFFFFFFu);

    // JPEG files, colour and grey, open with every alpha cell 1.
    for (int comps : {3, 1}) {
        Bytes samples;
        for (int i = 0; i < 8 * 4 * comps; ++i) samples.push_back((uint8_t)(i * 5));
        const std::string jpeg = m_dir + "/photo" + std::to_string(comps) + ".jpg";
        const Bytes bytes = MakeJPEG(8, 4, comps, samples, 90);
        std::ofstream(jpeg, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
        m_dialogs.answers = {jpeg};
        Editor(kxl_Script_editor_file_open);
        ASSERT_TRUE(Messages().empty()) << Messages().front();
        ASSERT_EQ(G(KXL_GLOBAL(__T_IMAGE_WIDTH)).Real(), 8);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x) EXPECT_EQ(Cell(KXL_GLOBAL(__T_IMAGE_GRID_ALPHA), x, y), 1) << comps << ": " << x << ", " << y;
    }
}

// What the editor's step leaves alone while a window holds the focus or a widget holds the mouse: with the New
// Image window focused only the pointer's read-out follows (no shortcut, no canvas press, no keeping the canvas in
// view, no menu items set); with another window focused the widgets are still read and a pan goes on, but the
// canvas takes no press; under a capture neither keys nor presses reach the canvas; over a colour slot's swatch
// that lies in the workspace the wheel does not zoom and a press does not paint.
TEST_F(EditorInterface, AFocusedWindowACaptureOrASwatchKeepsTheCanvasStill) {
    auto g = [&](int32_t slot) { return G(slot).Real(); };
    const int zoom = (int)g(KXL_GLOBAL(__T_IMAGE_ZOOM));
    auto at = [&](int px, int py) {
        return std::pair<int, int>((int)g(KXL_GLOBAL(__T_IMAGE_X)) + px * zoom + zoom / 2, (int)g(KXL_GLOBAL(__T_IMAGE_Y)) + py * zoom + zoom / 2);
    };
    auto outside = [&](std::pair<int, int> p, int32_t window) {
        std::vector<double> r = Rect(Var(window));
        return p.first < r[0] - 8 || p.first > r[2] + 8 || p.second < r[1] - 8 || p.second > r[3] + 8;
    };
    auto painted = [&](int px, int py) { return Cell(KXL_GLOBAL(__T_IMAGE_GRID_ALPHA), px, py) > 0; };
    auto posText = [&] { return std::string(Run(kxl_Script_VyrUI_label_get_text, Var(KXL_INSTANCE(label_mouse_pos))).Text()); };
    auto undoEnabled = [&] { return Run(kxl_Script_VyrUI_menu_item_is_enabled, Var(KXL_INSTANCE(menu_edit)), Var(KXL_INSTANCE(menu_edit_undo))).Real(); };
    auto pixelGrid = [&] { return Run(kxl_Script_VyrUI_checkbox_is_checked, Var(KXL_INSTANCE(checkbox_pixel_grid))).Real(); };
    kxl::Global(KXL_GLOBAL(__T_COLOR_1)) = 0;
    kxl::Global(KXL_GLOBAL(__T_ALPHA_1)) = 1;
    ASSERT_EQ(g(KXL_GLOBAL(__T_TOOL_SELECTED)), 0);
    ASSERT_FALSE(painted(0, 0) || painted(1, 0));
    ASSERT_EQ(undoEnabled(), 0);
    ASSERT_EQ(pixelGrid(), 0);
    // The image near the workspace's top-left corner, away from the dialogs in the middle.
    kxl::Global(KXL_GLOBAL(__T_IMAGE_X)) = g(KXL_GLOBAL(__T_WORKSPACE_X)) + 10;
    kxl::Global(KXL_GLOBAL(__T_IMAGE_Y)) = g(KXL_GLOBAL(__T_WORKSPACE_Y)) + 10;
    Frame();

    // The New Image window.
    Editor(kxl_Script_editor_file_new);
    Frame();
    ASSERT_EQ(g(KXL_GLOBAL(VYRUI_WINDOW_FOCUSED)), Var(KXL_INSTANCE(window_new)).Real());
    ASSERT_TRUE(outside(at(0, 0), KXL_INSTANCE(window_new)));
    Move(at(0, 0).first, at(0, 0).second);
    Frame();
    EXPECT_EQ(posText(), "0, 0");
    Move(at(1, 0).first, at(1, 0).second);
    Frame();
    EXPECT_EQ(posText(), "1, 0");
    Press({17}, 71);
    EXPECT_EQ(pixelGrid(), 0) << "Ctrl+G";
    Click(at(1, 0).first, at(1, 0).second);
    EXPECT_FALSE(painted(1, 0));
    const double x = g(KXL_GLOBAL(__T_IMAGE_X));
    kxl::Global(KXL_GLOBAL(__T_IMAGE_X)) = -5000;
    Editor(kxl_Script_editor_undo_start);
    Call("ds_grid_set", {G(KXL_GLOBAL(__T_IMAGE_GRID_ALPHA)), kxl::Value(15), kxl::Value(15), kxl::Value(1)});
    Editor(kxl_Script_editor_undo_end, 1);
    Frame(2);
    EXPECT_EQ(g(KXL_GLOBAL(__T_IMAGE_X)), -5000) << "the canvas is not kept in view";
    EXPECT_EQ(undoEnabled(), 0) << "the menu items are not set";
    Editor(kxl_Script_callback_new_image_cancel);
    Frame(2);
    EXPECT_GT(g(KXL_GLOBAL(__T_IMAGE_X)), -5000);
    EXPECT_EQ(undoEnabled(), 1);
    kxl::Global(KXL_GLOBAL(__T_IMAGE_X)) = x;
    Frame();
    ASSERT_EQ(g(KXL_GLOBAL(__T_IMAGE_X)), x);

    // Another window: a pan started before it goes on and ends with its button; the tools are still read; a
    // press on the canvas paints nothing.
    Move(at(0, 0).first, at(0, 0).second);
    Frame();
    Button(true, at(0, 0).first, at(0, 0).second, 3);
    Frame();
    ASSERT_EQ(g(KXL_GLOBAL(__T_PAN)), 1);
    Editor(kxl_Script_callback_shortcuts_open);
    Frame();
    ASSERT_EQ(g(KXL_GLOBAL(VYRUI_WINDOW_FOCUSED)), Var(KXL_INSTANCE(window_shortcuts)).Real());
    Move(at(0, 0).first + 20, at(0, 0).second + 10);
    Frame();
    EXPECT_EQ(g(KXL_GLOBAL(__T_IMAGE_X)), x + 20) << "the pan goes on";
    Button(false, at(0, 0).first, at(0, 0).second, 3);
    Frame();
    EXPECT_EQ(g(KXL_GLOBAL(__T_PAN)), 0);
    Run(kxl_Script_VyrUI_radiobox_set_checked, Var(KXL_INSTANCE(btn_tool_eraser)), 1);
    Frame();
    EXPECT_EQ(g(KXL_GLOBAL(__T_TOOL_SELECTED)), 1);
    Run(kxl_Script_VyrUI_radiobox_set_checked, Var(KXL_INSTANCE(btn_tool_pencil)), 1);
    Frame();
    EXPECT_EQ(g(KXL_GLOBAL(__T_TOOL_SELECTED)), 0);
    ASSERT_TRUE(outside(at(1, 0), KXL_INSTANCE(window_shortcuts)));
    Click(at(1, 0).first, at(1, 0).second);
    EXPECT_FALSE(painted(1, 0));
    Editor(kxl_Script_callback_shortcuts_ok);
    Frame();
    ASSERT_LT(g(KXL_GLOBAL(VYRUI_WINDOW_FOCUSED)), 0);

    // A widget holds the mouse.
    kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)) = Var(KXL_INSTANCE(label_zoom));
    Press({17}, 71);
    EXPECT_EQ(pixelGrid(), 0) << "Ctrl+G under a capture";
    Click(at(1, 0).first, at(1, 0).second);
    EXPECT_FALSE(painted(1, 0));
    kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)) = -1;
    Frame();

    // The secondary swatch moved over the canvas: the wheel and a press over it choose the slot, nothing more.
    const kxl::Value colours = Var(KXL_INSTANCE(frame_colors)), swatch = Var(KXL_INSTANCE(image_color_2_outline));
    const auto p = at(2, 2);
    Run(kxl_Script_VyrUI_image_set_x, swatch, p.first - 2 - Run(kxl_Script_VyrUI_frame_get_x, colours).Real());
    Run(kxl_Script_VyrUI_image_set_y, swatch, p.second - 2 - Run(kxl_Script_VyrUI_frame_get_y, colours).Real());
    Move(p.first, p.second);
    Frame();
    EditorWheel(120);
    Frame();
    EXPECT_EQ(g(KXL_GLOBAL(__T_IMAGE_ZOOM)), zoom) << "no wheel zoom over the swatch";
    Click(p.first, p.second);
    EXPECT_FALSE(painted(2, 2));
    EXPECT_EQ(g(KXL_GLOBAL(__T_COLOR_SELECTED)), 1);

    // The control: the same press away from the swatch paints.
    Click(at(1, 0).first, at(1, 0).second);
    EXPECT_TRUE(painted(1, 0));
}

// File > New on a 16 x 16 image tiled three times each way: the fields read the size, the width focused and its
// text selected; Cancel changes nothing; OK (the aspect left free) makes an untitled, unmodified image whose only
// history is itself, with the repeats back at 1 and the size on the label; Save then asks where to save it.
TEST_F(EditorInterface, TheNewImageDialogOpensOnTheSizeAndOkStartsAnUntitledImage) {
    auto caption = [&] { return std::string(Call("window_get_caption", {}).Text()); };
    kxl::Value width = Var(KXL_INSTANCE(inputbox_new_image_width)), height = Var(KXL_INSTANCE(inputbox_new_image_height));
    for (const RepeatAxis& a : RepeatAxes()) Run(kxl_Script_VyrUI_inputbox_set_text, Var(a.box), "3");
    Frame();
    ASSERT_EQ(G(KXL_GLOBAL(__T_IMAGE_X_REPEAT)).Real(), 3);
    const double grid = G(KXL_GLOBAL(__T_IMAGE_GRID)).Real();
    const std::string before = caption();

    Editor(kxl_Script_editor_file_new);
    EXPECT_STREQ(Run(kxl_Script_VyrUI_inputbox_get_text, width).Text(), "16");
    EXPECT_STREQ(Run(kxl_Script_VyrUI_inputbox_get_text, height).Text(), "16");
    EXPECT_EQ(Run(kxl_Script_VyrUI_inputbox_is_selected, width).Real(), 1);
    EXPECT_EQ((std::vector<double>{Field(width, KXL_INSTANCE(input_select_start)).Real(), Field(width, KXL_INSTANCE(input_select_end)).Real()}),
              (std::vector<double>{1, 2}));
    Frame();
    Editor(kxl_Script_callback_new_image_cancel);
    Frame();
    EXPECT_EQ(G(KXL_GLOBAL(__T_IMAGE_GRID)).Real(), grid);
    EXPECT_EQ(G(KXL_GLOBAL(__T_IMAGE_X_REPEAT)).Real(), 3);
    EXPECT_EQ(caption(), before);

    Editor(kxl_Script_editor_file_new);
    Run(kxl_Script_VyrUI_checkbox_set_checked, Var(KXL_INSTANCE(checkbox_new_image_aspect)), 0);
    Frame();
    Run(kxl_Script_VyrUI_inputbox_set_text, width, "64");
    Run(kxl_Script_VyrUI_inputbox_set_text, height, "32");
    Frame();
    Editor(kxl_Script_callback_new_image_ok);
    Frame();
    EXPECT_EQ(caption().rfind("Untitled", 0), 0u) << caption();
    EXPECT_EQ(caption().find('*'), std::string::npos) << caption();
    EXPECT_STREQ(Run(kxl_Script_VyrUI_label_get_text, Var(KXL_INSTANCE(label_image_size))).Text(), "64x32");
    for (const RepeatAxis& a : RepeatAxes()) {
        EXPECT_EQ(G(a.repeat).Real(), 1);
        EXPECT_STREQ(Run(kxl_Script_VyrUI_inputbox_get_text, Var(a.box)).Text(), "1");
    }
    EXPECT_EQ(Call("ds_list_size", {G(KXL_GLOBAL(__T_IMAGE_GRID_LIST))}).Real(), 1);
    EXPECT_EQ(Call("ds_list_size", {G(KXL_GLOBAL(__T_IMAGE_GRID_ALPHA_LIST))}).Real(), 1);
    EXPECT_EQ(G(KXL_GLOBAL(__T_IMAGE_GRID_IND)).Real(), 0);
    EXPECT_EQ(G(KXL_GLOBAL(__T_MODIFIED)).Real(), 0);

    // Save with no name: the Save As dialog is asked (and cancelled here).
    m_dialogs.answers = {""};
    m_dialogs.asked.clear();
    Editor(kxl_Script_editor_file_save);
    EXPECT_EQ(m_dialogs.asked.size(), 1u);
    EXPECT_STREQ(G(KXL_GLOBAL(__T_FILENAME)).Text(), "");
}

// The flips on a 5 x 3 image: the middle column stays, a pair of two clear pixels keeps its colours, a pair with one
// clear pixel swaps colours and alphas, and the flip is one undo step that marks the document. A flip that changes
// no pixel (a symmetric image, an image one pixel high flipped vertically) records nothing and leaves the mark
// alone, also while the canvas still waits to be drawn again after an earlier change.
TEST_F(EditorInterface, FlipsSwapPairsOnceAndAFlipThatChangesNothingRecordsNothing) {
    auto newImage = [&](const char* w, const char* h) {
        Editor(kxl_Script_editor_file_new);
        Run(kxl_Script_VyrUI_checkbox_set_checked, Var(KXL_INSTANCE(checkbox_new_image_aspect)), 0);
        Run(kxl_Script_VyrUI_inputbox_set_text, Var(KXL_INSTANCE(inputbox_new_image_width)), w);
        Run(kxl_Script_VyrUI_inputbox_set_text, Var(KXL_INSTANCE(inputbox_new_image_height)), h);
        Frame();
        Editor(kxl_Script_callback_new_image_ok);
        Frame();
    };
    auto set = [&](int x, int y, double c, double a) {
        Call("ds_grid_set", {G(KXL_GLOBAL(__T_IMAGE_GRID)), kxl::Value(x), kxl::Value(y), kxl::Value(c)});
        Call("ds_grid_set", {G(KXL_GLOBAL(__T_IMAGE_GRID_ALPHA)), kxl::Value(x), kxl::Value(y), kxl::Value(a)});
    };
    auto at = [&](int x, int y) { return std::vector<double>{Cell(KXL_GLOBAL(__T_IMAGE_GRID), x, y), Cell(KXL_GLOBAL(__T_IMAGE_GRID_ALPHA), x, y)}; };
    auto history = [&] { return Call("ds_list_size", {G(KXL_GLOBAL(__T_IMAGE_GRID_LIST))}).Real(); };

    newImage("5", "3");
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) set(x, y, x + 10 * y, 1);
    set(0, 0, 100, 0);
    set(4, 0, 104, 0);
    set(0, 1, 110, 0);
    Editor(kxl_Script_callback_image_flip_hor);
    EXPECT_EQ(at(0, 0), (std::vector<double>{100, 0})) << "two clear pixels keep their colours";
    EXPECT_EQ(at(4, 0), (std::vector<double>{104, 0}));
    EXPECT_EQ(at(0, 1), (std::vector<double>{14, 1})) << "one clear pixel: both swap";
    EXPECT_EQ(at(4, 1), (std::vector<double>{110, 0}));
    EXPECT_EQ(at(1, 2), (std::vector<double>{23, 1}));
    for (int y = 0; y < 3; ++y) EXPECT_EQ(at(2, y), (std::vector<double>{2.0 + 10 * y, 1})) << "the middle column";
    EXPECT_EQ(history(), 2);
    EXPECT_EQ(G(KXL_GLOBAL(__T_MODIFIED)).Real(), 1);

    struct NoChange {
        const char* name;
        const char *w, *h;
        bool symmetric;
        TScriptFunction flip;
    } cases[] = {{"a symmetric image", "4", "3", true, kxl_Script_callback_image_flip_hor},
                 {"a clear image", "4", "3", false, kxl_Script_callback_image_flip_hor},
                 {"one pixel high", "4", "1", false, kxl_Script_callback_image_flip_ver}};
    for (const NoChange& c : cases) {
        for (bool pending : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (pending ? ", the canvas waiting to be drawn" : ""));
            newImage(c.w, c.h);
            const int w = atoi(c.w), h = atoi(c.h);
            if (c.symmetric || h == 1)
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) set(x, y, c.symmetric ? std::min(x, w - 1 - x) : x, 1);
            Frame();
            if (pending) kxl::Global(KXL_GLOBAL(__T_IMAGE_SURF_UPDATE)) = 1;
            Editor(c.flip);
            EXPECT_EQ(history(), 1);
            EXPECT_EQ(G(KXL_GLOBAL(__T_MODIFIED)).Real(), 0);
            EXPECT_EQ(std::string(Call("window_get_caption", {}).Text()).find('*'), std::string::npos);
            EXPECT_EQ(at(0, 0)[0], c.symmetric || h == 1 ? 0 : 16777215);
        }
    }
}

// Zoom in and out go to the next step of 1, 2, 4, 8, 16, 32 from wherever the zoom stands, and at the ends stay
// (the label and the slider still set, the preview not moved); reset centres an image tiled 2 x 1 at zoom 8. The
// Shortcuts window opens centred each time and Ok hides it.
TEST_F(EditorInterface, ZoomStepsFromAnyZoomAndResetCentresTheTiledImage) {
    const kxl::Value slider = Var(KXL_INSTANCE(slider_zoom)), label = Var(KXL_INSTANCE(label_zoom));
    Move(1, 1); // the pointer off the workspace: the zoom keeps the workspace's centre
    Frame();
    struct Case {
        double from;
        TScriptFunction step;
        double to;
        const char* text;
    } cases[] = {{32, kxl_Script_callback_zoom_in, 32, "Zoom: 3200%"}, {1, kxl_Script_callback_zoom_out, 1, "Zoom: 100%"},
                 {3, kxl_Script_callback_zoom_in, 4, "Zoom: 400%"},    {3, kxl_Script_callback_zoom_out, 2, "Zoom: 200%"},
                 {5, kxl_Script_callback_zoom_in, 8, "Zoom: 800%"},    {5, kxl_Script_callback_zoom_out, 4, "Zoom: 400%"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
        kxl::Global(KXL_GLOBAL(__T_IMAGE_ZOOM)) = c.from;
        Run(kxl_Script_VyrUI_label_set_text, label, "");
        const double x = G(KXL_GLOBAL(__T_IMAGE_X)).Real();
        Editor(c.step);
        EXPECT_EQ(G(KXL_GLOBAL(__T_IMAGE_ZOOM)).Real(), c.to);
        EXPECT_EQ(Run(kxl_Script_VyrUI_slider_get_value, slider).Real(), c.to);
        EXPECT_STREQ(Run(kxl_Script_VyrUI_label_get_text, label).Text(), c.text);
        if (c.from == c.to) EXPECT_EQ(G(KXL_GLOBAL(__T_IMAGE_X)).Real(), x);
    }
    kxl::Global(KXL_GLOBAL(__T_IMAGE_X_REPEAT)) = 2;
    kxl::Global(KXL_GLOBAL(__T_WORKSPACE_X)) = 100;
    kxl::Global(KXL_GLOBAL(__T_WORKSPACE_WIDTH)) = 500;
    Editor(kxl_Script_callback_zoom_reset);
    EXPECT_EQ(G(KXL_GLOBAL(__T_IMAGE_X)).Real(), 222);
    EXPECT_EQ(G(KXL_GLOBAL(__T_IMAGE_ZOOM)).Real(), 8);
    EXPECT_STREQ(Run(kxl_Script_VyrUI_label_get_text, label).Text(), "Zoom: 800%");

    const kxl::Value w = Var(KXL_INSTANCE(window_shortcuts));
    const double cx = std::trunc(Call("display_get_gui_width", {}).Real() / 2) - 120;
    for (int k = 0; k < 2; ++k) {
        Editor(kxl_Script_callback_shortcuts_open);
        EXPECT_EQ(Run(kxl_Script_VyrUI_window_is_opened, w).Real(), 1);
        EXPECT_EQ(Run(kxl_Script_VyrUI_window_get_x1, w).Real(), cx);
        Run(kxl_Script_VyrUI_window_set_x, w, 5);
        Editor(kxl_Script_callback_shortcuts_ok);
        EXPECT_EQ(Run(kxl_Script_VyrUI_window_is_opened, w).Real(), 0);
    }
}

