// The editor's game run in this process as the program runs it (start-up, frames, shut-down), under SDL's dummy
// drivers: input goes in as window messages through the input layer, scripts are called through the compiled
// functions, and the toolkit's variables are read by the same name markers the scripts use.
#pragma once
#include "../../game/scripts/Scripts.h"
#include "Base/Base_Console.h"
#include "Code/VM_Error.h"
#include "Function/Function_Graphics.h"
#include "Graphics_API/Graphics_Display.h"
#include "Graphics_API/Graphics_Surface.h"
#include "Graphics_API/PNG_Main.h"
#include "Code/Code_Function.h"
#include "Code/Code_Script.h"
#include "Code/VM_Call.h"
#include "Platform/MemoryManager.h"
#include "IO/IO_Main.h"
#include "IO/IO_MainWindow.h"
#include "Object/Object_Main.h"
#include "Room/Room_Class.h"
#include "Run/Run_Loop.h"
#include "Run/Run_Main.h"
#include "Runner/Runner_Main.h"
#include "../TestSupport/VirtualDisplay.h"
#include <gtest/gtest.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <unistd.h>

class EditorRoom : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/tessara-vyrui-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
        setenv("XDG_DATA_HOME", m_dir.c_str(), 1);
        // On a display the caller chose the video driver (see Display_test.cpp); otherwise SDL's dummy one.
        if (!std::getenv("TESSARA_ON_DISPLAY")) setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        CommandLine_Parse(CommandLine().c_str());
        Console_Configure("", "", true);
        ASSERT_TRUE(Modules_Init());
        Errors().clear();
        VM_SetErrorReporter([](const char* t) { Errors().push_back(t); });
        Error_SetReportHook([](const char* t, bool) { char s[1024]; StackTrace_Text(s, sizeof s); Errors().push_back(std::string(t) + "\n" + s); });
        BeforeStart();
        Startup_Run();
        ASSERT_EQ(RunningFlag, 1);
        Frame(); // the room's first step: the controller's begin step has run
        m_controller = Instance_Find(100000);
        ASSERT_NE(m_controller, nullptr);
        if (!m_keepEditor) ClearEditor();
    }
    // The toolkit's own tests start from an empty toolkit: the editor and every widget of its interface are
    // destroyed and the controller starts the toolkit afresh. A test of the editor's interface sets m_keepEditor
    // before SetUp.
    void ClearEditor() {
        std::vector<double> ids;
        int n = (int)Call("instance_number", {kxl::Value(-3)}).Real();
        for (int i = 0; i < n; ++i) ids.push_back(Call("instance_find", {kxl::Value(-3), kxl::Value(i)}).Real());
        int destroy = -1;
        Code_Function_Find("instance_destroy", &destroy);
        for (double id : ids) {
            CInstance* inst = id == 100000 ? nullptr : Instance_Find((int)id);
            if (!inst) continue;
            kxl::Value r;
            VM_CallBuiltin(inst, inst, &r.v, 0, destroy, nullptr);
        }
        Run(kxl_Script_VyrUI_free);
        Run(kxl_Script_VyrUI_init);
        Frame();
    }
    void TearDown() override {
        if (RunningFlag == 0 && Run_CurrentRoom) Run_EndGame();
        Runner_StopServices();
        Shutdown_Modules();
        Restart_Prepare();
        Run_Free();
        CommandLine_Free();
        VM_SetErrorReporter(nullptr);
        Error_SetReportHook(nullptr);
        EXPECT_TRUE(Errors().empty()) << Errors().front();
        std::string cmd = "rm -rf '" + m_dir + "'";
        if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "could not remove " << m_dir;
    }

    bool m_keepEditor = false;
    // The program's command line (m_dir is made before it is read).
    virtual std::string CommandLine() { return "tessara -manualvsync -noaudio -noerrors"; }
    // Runs with the runtime's modules ready, just before the program starts (the save area is m_dir/Cobblewick).
    virtual void BeforeStart() {}

    static std::vector<std::string>& Errors() {
        static std::vector<std::string> errors;
        return errors;
    }

    // One frame of the program's main loop.
    void Frame(int count = 1) {
        for (int i = 0; i < count; ++i) {
            std::memcpy(g_InputBlockRead, g_InputBlockWritten, sizeof g_InputBlockRead);
            Run_Frame();
            ProcessMessages();
        }
    }
    // The real window (under Xvfb): the pointer moved there by xdotool, and frames run until the program has seen
    // it there; a button pressed or released, and frames until the program has seen that.
    bool PointTo(const std::string& window, int x, int y) {
        return XdotoolUntil({"mousemove", "--window", window, std::to_string(x), std::to_string(y)}, nullptr, 30,
                            [&] { Frame(); }) &&
               FrameUntil([&] { return IO_GetDeviceMouseRawX(0) == x && IO_GetDeviceMouseRawY(0) == y; });
    }
    bool Button(const char* action, int button = 1) {
        XdotoolOnce({action, std::to_string(button)});
        bool down = std::string(action) == "mousedown";
        return FrameUntil([&] { return IO_MouseButtonDown(button, 0) == down; });
    }
    // Frames until the condition holds or `seconds` pass; whether it held. A real window on a busy machine takes
    // its inputs and sizes in its own time.
    template <typename C> bool FrameUntil(C condition, double seconds = 60) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!condition()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            Frame();
        }
        return true;
    }

    // Input, as the window sends it.
    static void Send(const pwin::Message& m) { Platform_WindowProc(m); }
    static void Move(int x, int y) {
        pwin::Message m;
        m.type = pwin::MSG_MOUSEMOVE;
        m.x = x;
        m.y = y;
        Send(m);
    }
    static void Button(bool down, int x, int y, int button = 1) {
        pwin::Message m;
        m.type = down ? pwin::MSG_BUTTONDOWN : pwin::MSG_BUTTONUP;
        m.button = button;
        m.x = x;
        m.y = y;
        Send(m);
    }
    // A typed character, as the window's character message brings it.
    static void Char(uint16_t c) {
        pwin::Message m;
        m.type = pwin::MSG_CHAR;
        m.ch = c;
        Send(m);
    }
    static void Key(int vk, bool down) {
        pwin::Message m;
        m.type = down ? pwin::MSG_KEYDOWN : pwin::MSG_KEYUP;
        m.vk = vk;
        Send(m);
    }
    // A left click at (x, y): move, press, a frame, release, a frame.
    void Click(int x, int y) {
        Move(x, y);
        Frame();
        Button(true, x, y);
        Frame();
        Button(false, x, y);
        Frame();
    }
    // Longer than a double click: the next title-bar press starts a new one.
    static void Pause() { usleep(300 * 1000); }
    // A left drag from (x0, y0) to (x1, y1) over a few frames, released there.
    void Drag(int x0, int y0, int x1, int y1) {
        Move(x0, y0);
        Frame();
        Button(true, x0, y0);
        Frame();
        for (int k = 1; k <= 4; ++k) {
            Move(x0 + (x1 - x0) * k / 4, y0 + (y1 - y0) * k / 4);
            Frame();
        }
        Button(false, x1, y1);
        Frame();
    }

    // The root raised to a minimum above the main window, then the script asks for a size of its own: the window
    // system reports the size the minimum forced a moment later (under X11 a few frames later), and the window
    // ends at the size asked for last, however long the report takes.
    void RaiseTheMinimumThenAskForASize() {
        auto windowIs = [&](double w, double h) {
            return [=, this] { return Call("window_get_width", {}).Real() == w && Call("window_get_height", {}).Real() == h; };
        };
        Run(kxl_Script_VyrUI_root_set_size, 801, 600);
        FrameUntil(windowIs(801, 600));
        Frame(30);
        ASSERT_EQ(Call("window_get_width", {}).Real(), 801);
        ASSERT_EQ(Call("window_get_height", {}).Real(), 600);
        // The minimum grows the window to 801 x 700 at once; the root then asks for 500 x 700.
        Run(kxl_Script_VyrUI_root_set_min_size, 500, 700);
        FrameUntil(windowIs(500, 700));
        Frame(40);
        EXPECT_EQ(Call("window_get_width", {}).Real(), 500);
        EXPECT_EQ(Call("window_get_height", {}).Real(), 700);
        EXPECT_EQ(g_GR.backBufferWidth, 500);
        EXPECT_EQ(g_GR.backBufferHeight, 700);
        EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_ROOT_WIDTH))), 500);
        EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_ROOT_HEIGHT))), 700);
        // The same with the builtins: a minimum above the window, then a larger size.
        Call("window_set_min_width", {kxl::Value(600)});
        Call("window_set_size", {kxl::Value(640), kxl::Value(720)});
        FrameUntil(windowIs(640, 720));
        Frame(40);
        EXPECT_EQ(Call("window_get_width", {}).Real(), 640);
        EXPECT_EQ(Call("window_get_height", {}).Real(), 720);
        EXPECT_EQ(g_GR.backBufferWidth, 640);
        // A size the window system reports on its own (the user resizing the window) is still followed.
        pwin::Message m;
        m.type = pwin::MSG_SIZE;
        m.width = 700;
        m.height = 750;
        Send(m);
        FrameUntil([] { return g_GR.backBufferWidth == 700 && g_GR.backBufferHeight == 750; });
        Frame(15);
        EXPECT_EQ(g_GR.backBufferWidth, 700);
        EXPECT_EQ(g_GR.backBufferHeight, 750);
    }

    // Scripts run as the controller.
    template <typename... A> kxl::Value Run(TScriptFunction script, const A&... args) {
        return kxl::Script(m_controller, m_controller, script, args...);
    }
    // A variable of an instance.
    static kxl::Value Field(const kxl::Value& instance, int32_t slot) { return kxl::Get(nullptr, nullptr, instance, slot); }
    static double Number(const kxl::Value& v) { return v.Real(); }
    // The window's rectangle (x1, y1, x2, y2).
    static std::vector<double> Rect(const kxl::Value& w) {
        return {Field(w, KXL_INSTANCE(x1)).Real(), Field(w, KXL_INSTANCE(y1)).Real(), Field(w, KXL_INSTANCE(x2)).Real(),
                Field(w, KXL_INSTANCE(y2)).Real()};
    }
    // The entries of a ds_list.
    std::vector<double> List(const kxl::Value& list) {
        std::vector<double> out;
        int n = (int)Call("ds_list_size", {list}).Real();
        for (int i = 0; i < n; ++i) out.push_back(Call("ds_list_find_value", {list, kxl::Value(i)}).Real());
        return out;
    }
    // Widgets of many kinds in one place, for the scripts of one family to be given another kind than their own: a
    // window, a frame in it and a button in the frame; a scroll bar, a list box with a selected item, an input box
    // with a text and a label on the root; a menu with one entry.
    struct OtherKinds {
        kxl::Value window, inner, button, bar, listbox, inputbox, label, menu;
        std::vector<kxl::Value> All() const { return {window, inner, button, bar, listbox, inputbox, label, menu}; }
    };
    OtherKinds MakeOtherKinds() {
        OtherKinds k;
        k.window = Run(kxl_Script_VyrUI_window_create, 250, 10, 200, 150);
        k.inner = Run(kxl_Script_VyrUI_frame_create, k.window, 5, 5, 100, 80);
        k.button = Run(kxl_Script_VyrUI_button_create, k.inner, 5, 5, 50, 20);
        k.bar = Run(kxl_Script_VyrUI_scrollbar_create, -1, 10, 300, 120, 0);
        k.listbox = Run(kxl_Script_VyrUI_listbox_create, -1, 10, 330, 120, 100);
        for (const char* item : {"one", "two", "three"}) Run(kxl_Script_VyrUI_listbox_add_item, k.listbox, item);
        Run(kxl_Script_VyrUI_listbox_set_selected_item, k.listbox, 1);
        k.inputbox = Run(kxl_Script_VyrUI_inputbox_create, -1, 150, 300, 100, 22);
        Run(kxl_Script_VyrUI_inputbox_set_text, k.inputbox, "text");
        k.label = Run(kxl_Script_VyrUI_label_create, -1, 150, 330, "label");
        k.menu = Run(kxl_Script_VyrUI_menu_create);
        Run(kxl_Script_VyrUI_menu_add_item, k.menu, "Entry");
        Frame();
        return k;
    }
    // What a script given the wrong kind could spoil: the toolkit's lists, the containers' lists, the list box's and
    // the menu's entries, which widgets live, and each widget's place, visibility and text.
    std::string OtherKindsState(const OtherKinds& k) {
        std::ostringstream s;
        auto list = [&](const kxl::Value& l) {
            for (double v : List(l)) s << v << ' ';
            s << "| ";
        };
        list(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_LIST)));
        list(kxl::Global(KXL_GLOBAL(VYRUI_BACK_COMPONENT_LIST)));
        list(kxl::Global(KXL_GLOBAL(VYRUI_INPUTBOX_TAB)));
        for (const kxl::Value& c : {k.window, k.inner, k.listbox, k.menu})
            list(Field(c, c.Real() == k.listbox.Real() || c.Real() == k.menu.Real() ? KXL_INSTANCE(item_list) : KXL_INSTANCE(component_list)));
        for (const kxl::Value& w : k.All()) {
            s << Call("instance_exists", {w}).Real() << ' ';
            for (int32_t slot : {KXL_INSTANCE(dx), KXL_INSTANCE(vis), KXL_INSTANCE(frame), KXL_INSTANCE(zorder)}) {
                kxl::Value v = Field(w, slot);
                s << (v.Kind() == VALUE_REAL ? v.Real() : -999) << ' ';
            }
            kxl::Value t = Field(w, KXL_INSTANCE(text));
            s << (t.Kind() == VALUE_STRING ? t.Text() : "-") << " | ";
        }
        s << Field(k.listbox, KXL_INSTANCE(item_selected)).Real();
        for (const kxl::Value& w : {k.window}) s << ' ' << Rect(w)[0] << ' ' << Rect(w)[2];
        return s.str();
    }
    // Every script whose name begins with the prefix, its create script and those beginning with `skip` aside,
    // called with each of the widgets first and a few numbers after, one step after each; each must give 0. The
    // number of scripts called.
    int CallFamilyOn(const char* prefix, const std::vector<kxl::Value>& widgets, const char* skip = nullptr) {
        std::string create = std::string(prefix) + "create";
        int scripts = 0;
        for (int i = 0; i < Script_Count(); ++i) {
            const char* name = Script_Exists(i) ? Script_GetName(i) : nullptr;
            if (!name || std::strncmp(name, prefix, std::strlen(prefix)) != 0 || create == name) continue;
            if (skip && std::strncmp(name, skip, std::strlen(skip)) == 0) continue;
            ++scripts;
            for (const kxl::Value& wrong : widgets) {
                kxl::Value a[7] = {wrong, kxl::Value(0), kxl::Value(40), kxl::Value(1), kxl::Value(1), kxl::Value(1), kxl::Value(1)};
                QNValue* argv[7] = {&a[0].v, &a[1].v, &a[2].v, &a[3].v, &a[4].v, &a[5].v, &a[6].v};
                kxl::Value r;
                VM_CallScript(m_controller, m_controller, &r.v, 7, i, argv);
                EXPECT_EQ(Number(r), 0) << name << " given " << wrong.Real();
                Frame();
            }
        }
        return scripts;
    }

    // A builtin by name.
    kxl::Value Call(const char* name, std::vector<kxl::Value> args) {
        int index = -1;
        Code_Function_Find(name, &index);
        EXPECT_GE(index, 0) << name;
        std::vector<QNValue*> argv;
        for (kxl::Value& a : args) argv.push_back(&a.v);
        kxl::Value r;
        if (index >= 0) VM_CallBuiltin(m_controller, m_controller, &r.v, (int)argv.size(), index, argv.data());
        return r;
    }

    // The screen as 0xAARRGGBB pixels (alpha opaque).
    static std::vector<uint32_t> Screen(int* w, int* h) {
        *w = g_GR.backBufferWidth;
        *h = g_GR.backBufferHeight;
        uint32_t* px = GR_Screen_ReadRect(*w, *h, 0, 0, w, h);
        std::vector<uint32_t> out;
        if (!px) return out;
        for (int i = 0; i < *w * *h; ++i) out.push_back(0xFF000000u | px[i]);
        MemoryManager::Free(px);
        return out;
    }
    // Compares a region of the screen with tests/VyrUI/golden/NAME.png (written there when TESSARA_UPDATE_GOLDEN
    // is set). On a mismatch the actual and a difference image are written under the build folder.
    void ExpectScreen(const char* name, int x, int y, int w, int h) {
        int sw = 0, sh = 0;
        std::vector<uint32_t> screen = Screen(&sw, &sh);
        ASSERT_FALSE(screen.empty());
        ASSERT_LE(x + w, sw);
        ASSERT_LE(y + h, sh);
        std::vector<uint32_t> actual;
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c) actual.push_back(screen[(size_t)(y + r) * sw + x + c]);
        std::vector<uint32_t> rgba = ToRgba(actual);
        std::string path = std::string(TESSARA_SOURCE_DIR) + "/tests/VyrUI/golden/" + name + ".png";
        if (std::getenv("TESSARA_UPDATE_GOLDEN")) {
            ASSERT_TRUE(WritePng(path, rgba, w, h));
            return;
        }
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        std::string bytes = ss.str();
        ASSERT_FALSE(bytes.empty()) << "no expected image " << path;
        int ew = 0, eh = 0;
        uint32_t* want = GR_PNG_Decode((const uint8_t*)bytes.data(), bytes.size(), &ew, &eh, true);
        ASSERT_NE(want, nullptr);
        std::vector<uint32_t> expected(want, want + (size_t)ew * eh);
        GR_PNG_Release();
        ASSERT_EQ(ew, w);
        ASSERT_EQ(eh, h);
        std::vector<uint32_t> expectedRgba = ToRgba(expected);
        int bad = 0, first = -1;
        std::vector<uint32_t> diff(rgba.size(), 0xFF000000u);
        for (size_t i = 0; i < rgba.size(); ++i)
            if ((rgba[i] | 0xFF000000u) != (expectedRgba[i] | 0xFF000000u)) {
                diff[i] = 0xFF0000FFu; // red in RGBA byte order
                if (bad++ == 0) first = (int)i;
            }
        if (bad) {
            WritePng(std::string(name) + ".actual.png", rgba, w, h);
            WritePng(std::string(name) + ".diff.png", diff, w, h);
        }
        EXPECT_EQ(bad, 0) << name << ": first differing pixel at (" << first % w << ", " << first / w << "); see " << name
                          << ".actual.png and " << name << ".diff.png in the test's folder";
    }

    // Writes RGBA pixels as a PNG file at a plain path (not through the game's file sandbox).
    static bool WritePng(const std::string& path, const std::vector<uint32_t>& rgba, int w, int h) {
        uint8_t* bytes = nullptr;
        size_t size = 0;
        if (!GR_PNG_Encode(rgba.data(), w, h, &bytes, &size)) return false;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes), (std::streamsize)size);
        MemoryManager::Free(bytes);
        return (bool)out;
    }

    // 0xAARRGGBB words as RGBA bytes.
    static std::vector<uint32_t> ToRgba(const std::vector<uint32_t>& argb) {
        std::vector<uint32_t> out(argb.size());
        for (size_t i = 0; i < argb.size(); ++i) {
            uint32_t p = argb[i];
            uint8_t b[4] = {(uint8_t)(p >> 16), (uint8_t)(p >> 8), (uint8_t)p, (uint8_t)(p >> 24)};
            std::memcpy(&out[i], b, 4);
        }
        return out;
    }

    CInstance* m_controller = nullptr;
    std::string m_dir;
};

// The input boxes' room: a root box, a focused one holding a text, and what the tests read of a box.
class InputboxRoom : public EditorRoom {
protected:
    // A root box at (x, y) of the given width, 22 high unless told.
    kxl::Value Box(int x, int y, int w = 128, int h = 22) { return Run(kxl_Script_VyrUI_inputbox_create, -1, x, y, w, h); }
    // A focused root box holding a text, the cursor at its end.
    kxl::Value Focus(const char* text, int w = 128) {
        kxl::Value b = Box(20, 20, w);
        Run(kxl_Script_VyrUI_inputbox_set_text, b, text);
        Run(kxl_Script_VyrUI_inputbox_set_selected, b, 1);
        Frame();
        return b;
    }
    std::string Text(const kxl::Value& b) { return Run(kxl_Script_VyrUI_inputbox_get_text, b).Text(); }
    std::vector<double> Selection(const kxl::Value& b) {
        return {Number(Field(b, KXL_INSTANCE(input_select_start))), Number(Field(b, KXL_INSTANCE(input_select_end)))};
    }
};
