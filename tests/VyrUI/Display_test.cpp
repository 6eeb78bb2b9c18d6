// The editor's game in a real window on a virtual X server: xdotool drags a toolkit window by its title bar and
// screenshots of the root window show it moved. The driving half runs in a child process of this test binary
// (SDL's X11 back end keeps a D-Bus connection for the life of the process, so the child runs without the leak
// check). Skips when Xvfb, xdotool or ImageMagick's import is missing.
#include "EditorRoom.h"
#include "DisplayChild.h"
#include "../TestSupport/VirtualDisplay.h"
#include "Graphics_API/Graphics_Frame.h"
#include "Object/Object_Class.h"
#include "os/Render_Device.h"
#include <sstream>
#include <SDL2/SDL.h>
#include <algorithm>

namespace {
// The window's position on the root window.
bool WindowPosition(const std::string& id, int* x, int* y) {
    std::string geometry;
    XdotoolUntil({"getwindowgeometry", "--shell", id}, &geometry);
    *x = *y = -1;
    std::istringstream in(geometry);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("X=", 0) == 0) *x = std::atoi(line.c_str() + 2);
        if (line.rfind("Y=", 0) == 0) *y = std::atoi(line.c_str() + 2);
    }
    return *x >= 0 && *y >= 0;
}
} // namespace

TEST(EditorOnDisplay, AWindowDraggedByItsTitleBarMoves) {
    if (!OnPath("Xvfb") || !OnPath("xdotool") || !OnPath("import")) GTEST_SKIP() << "Xvfb, xdotool or import is not installed";
    VirtualDisplay display;
    if (!display.Start()) GTEST_SKIP() << "no virtual display could be started";
    std::string out;
    int code = RunDisplayChild("EditorRoom.DraggedOnTheDisplay",
                        {"DISPLAY=" + display.name, "SDL_VIDEODRIVER=x11", "TESSARA_ON_DISPLAY=1", "ASAN_OPTIONS=detect_leaks=0"},
                        &out);
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

// The child half: the program's window on the display named by DISPLAY.
TEST_F(EditorRoom, DraggedOnTheDisplay) {
    if (!std::getenv("TESSARA_ON_DISPLAY")) GTEST_SKIP() << "run by EditorOnDisplay on a virtual display";
    kxl::Value w = Run(kxl_Script_VyrUI_window_create, 100, 100, 200, 150);
    Run(kxl_Script_VyrUI_window_set_title, w, "Drag me");
    Frame(10);
    std::string id = WaitForWindowOf(getpid(), 60, [&] { Frame(); });
    ASSERT_FALSE(id.empty()) << "the program's window was not mapped and focused";
    int wx = 0, wy = 0;
    ASSERT_TRUE(WindowPosition(id, &wx, &wy));
    const std::string display = std::getenv("DISPLAY");
    auto grab = [&](std::vector<uint32_t>* root, int* rw) {
        int rh = 0;
        Frame();
        return GrabRoot(display, rw, &rh, root);
    };
    // The client area's colour inside the window, and the room's grey around it, once the server shows the frame.
    std::vector<uint32_t> before, after;
    int rw = 0;
    auto roomAt = [&](const std::vector<uint32_t>& root, int x, int y) { return root[(size_t)(wy + y) * rw + wx + x]; };
    EXPECT_TRUE(StepUntil([&] { return grab(&before, &rw) && roomAt(before, 500, 400) == 0xC0C0C0u; }, [&] { Frame(); }));
    ASSERT_FALSE(before.empty());
    uint32_t client = roomAt(before, 200, 200);
    uint32_t room = roomAt(before, 500, 400);
    EXPECT_EQ(room, 0xC0C0C0u);
    EXPECT_NE(client, room);

    // Press on the title bar, move the mouse 180 right and 30 down in steps, release. (The samples stay clear of
    // the middle of the room, where the editor draws its canvas.) Each input is taken before the next is sent.
    ASSERT_TRUE(PointTo(id, 150, 112));
    ASSERT_TRUE(Button("mousedown"));
    for (int k = 1; k <= 6; ++k) ASSERT_TRUE(PointTo(id, 150 + 30 * k, 112 + 5 * k));
    ASSERT_TRUE(Button("mouseup"));
    FrameUntil([&] { return Rect(w) == std::vector<double>{280, 130, 480, 280}; });
    EXPECT_EQ(Rect(w), (std::vector<double>{280, 130, 480, 280}));
    // Where the window's client area was, the room shows; where it is now, the client area shows (once the server
    // shows the frame).
    StepUntil([&] { return grab(&after, &rw) && roomAt(after, 110, 140) == room && roomAt(after, 450, 250) == client; },
              [&] { Frame(); });
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(roomAt(after, 110, 140), room);
    EXPECT_EQ(roomAt(after, 450, 250), client);
    EXPECT_EQ(roomAt(before, 450, 250), room);
}

// The back buffer is the window's own pixel buffer (the window system's shared image, no second copy of the picture
// kept or copied each frame): what the screen shows is what the device drew, before and after the window grows (the
// window system then makes a new buffer and lets the old one go), and a back buffer still held when that happens
// keeps its picture.
TEST(EditorOnDisplay, TheFrameIsDrawnInTheWindowsOwnBufferBeforeAndAfterAResize) {
    if (!OnPath("Xvfb") || !OnPath("xdotool") || !OnPath("import")) GTEST_SKIP() << "Xvfb, xdotool or import is not installed";
    VirtualDisplay display;
    if (!display.Start(false, "1024x768x24")) GTEST_SKIP() << "no virtual display could be started";
    std::string out;
    int code = RunDisplayChild("EditorRoom.DrawnInTheWindowBufferOnTheDisplay",
                               {"DISPLAY=" + display.name, "SDL_VIDEODRIVER=x11", "TESSARA_ON_DISPLAY=1",
                                "ASAN_OPTIONS=detect_leaks=0"},
                               &out);
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

// The child half.
TEST_F(EditorRoom, DrawnInTheWindowBufferOnTheDisplay) {
    if (!std::getenv("TESSARA_ON_DISPLAY")) GTEST_SKIP() << "run by EditorOnDisplay on a virtual display";
    Frame(10);
    std::string id = WaitForWindowOf(getpid(), 60, [&] { Frame(); });
    ASSERT_FALSE(id.empty()) << "the program's window was not mapped";
    int wx = 0, wy = 0;
    const std::string display = std::getenv("DISPLAY");
    rdev::Device* dev = g_GR.device;
    ASSERT_NE(dev, nullptr);
    // Whether the screen shows the back buffer's picture, every pixel of it (the display keeps 24 bits a pixel).
    // (The window may move as it grows: its place is read again each time.)
    auto shown = [&] {
        rdev::Surface* bb = dev->GetBackBuffer();
        std::vector<uint32_t> root;
        int rw = 0, rh = 0;
        bool same = WindowPosition(id, &wx, &wy) && GrabRoot(display, &rw, &rh, &root) && wx + bb->width <= rw &&
                    wy + bb->height <= rh;
        for (int y = 0; same && y < bb->height; y++)
            for (int x = 0; same && x < bb->width; x++)
                same = root[(size_t)(wy + y) * rw + wx + x] == (bb->pixels[(size_t)y * bb->pitch + x] & 0xFFFFFFu);
        rdev::Device::Release(bb);
        return same;
    };
    auto inWindowBuffer = [&] {
        rdev::Surface* bb = dev->GetBackBuffer();
        SDL_Surface* ws = SDL_GetWindowSurface(dev->GetWindow());
        bool in = ws && ws->pixels == bb->pixels && ws->w == bb->width && ws->h == bb->height;
        rdev::Device::Release(bb);
        return in;
    };
    EXPECT_TRUE(inWindowBuffer());
    EXPECT_TRUE(FrameUntil(shown));

    // The old back buffer held across the resize, its picture noted.
    rdev::Surface* held = dev->GetBackBuffer();
    const int w = held->width, h = held->height;
    std::vector<uint32_t> picture(held->pixels, held->pixels + (size_t)held->pitch * held->height);
    Call("window_set_size", {kxl::Value(w + 96), kxl::Value(h + 64)});
    EXPECT_TRUE(FrameUntil([&] { return g_GR.backBufferWidth == w + 96 && g_GR.backBufferHeight == h + 64; }));
    Frame(5);
    ASSERT_EQ(held->width, w);
    EXPECT_TRUE(std::equal(picture.begin(), picture.end(), held->pixels));
    rdev::Device::Release(held);
    EXPECT_TRUE(inWindowBuffer());
    EXPECT_TRUE(FrameUntil(shown));
}

// The size asked for after raising the minimum, in a real window: X11 reports the forced size frames later.
TEST(EditorOnDisplay, ASizeAskedForAfterRaisingTheMinimumWins) {
    if (!OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    VirtualDisplay display;
    if (!display.Start()) GTEST_SKIP() << "no virtual display could be started";
    std::string out;
    int code = RunDisplayChild("EditorRoom.RaisedMinimumOnTheDisplay",
                               {"DISPLAY=" + display.name, "SDL_VIDEODRIVER=x11", "TESSARA_ON_DISPLAY=1",
                                "ASAN_OPTIONS=detect_leaks=0"},
                               &out);
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

// The child half.
TEST_F(EditorRoom, RaisedMinimumOnTheDisplay) {
    if (!std::getenv("TESSARA_ON_DISPLAY")) GTEST_SKIP() << "run by EditorOnDisplay on a virtual display";
    RaiseTheMinimumThenAskForASize();
}

// At rest with the New Image window open, the program wakes and shows a frame once for each blink of the width
// field's caret: the blink is the only change, and the frames between two blinks repeat the one shown. Counted,
// not timed: wakes (main-loop frames), frames presented and blinks over several blink periods.
TEST(EditorOnDisplay, TheNewImageWindowAtRestWakesAndShowsAFrameOncePerCaretBlink) {
    if (!OnPath("Xvfb") || !OnPath("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed";
    VirtualDisplay display;
    if (!display.Start()) GTEST_SKIP() << "no virtual display could be started";
    std::string out;
    int code = RunDisplayChild("EditorAtRestOnDisplay.TheNewImageWindowShowsOneFrameABlink",
                               {"DISPLAY=" + display.name, "SDL_VIDEODRIVER=x11", "TESSARA_ON_DISPLAY=1", "ASAN_OPTIONS=detect_leaks=0"},
                               &out);
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

// The child half: the editor as the program runs it (its own pace, power saving on), a 1024 x 1024 image open.
class EditorAtRestOnDisplay : public EditorRoom {
protected:
    void SetUp() override {
        if (!std::getenv("TESSARA_ON_DISPLAY")) GTEST_SKIP() << "run by EditorOnDisplay on a virtual display";
        m_keepEditor = true;
        EditorRoom::SetUp();
    }
    std::string Image() const { return m_dir + "/rest.png"; }
    std::string CommandLine() override { return "tessara " + Image() + " -noaudio -noerrors"; }
    void BeforeStart() override {
        ASSERT_TRUE(WritePng(Image(), ToRgba(std::vector<uint32_t>((size_t)1024 * 1024, 0xFF13A75Cu)), 1024, 1024));
    }
    // One frame of the main loop as the program runs it (the loop pumps the window's messages itself).
    static void LoopFrame() {
        std::memcpy(g_InputBlockRead, g_InputBlockWritten, sizeof g_InputBlockRead);
        Run_Frame();
    }
    static uint64_t Presented() { return g_GR.device ? (uint64_t)DebugOverlay_FrameCount - g_GR.device->presentsSkipped : 0; }
};

TEST_F(EditorAtRestOnDisplay, TheNewImageWindowShowsOneFrameABlink) {
    ASSERT_EQ(kxl::Global(KXL_GLOBAL(__T_IMAGE_WIDTH)).Real(), 1024);
    std::string id = WaitForWindowOf(getpid(), 60, [&] { LoopFrame(); });
    ASSERT_FALSE(id.empty()) << "the program's window was not mapped and focused";
    kxl::Value editor = Call("instance_find", {kxl::Value(Object_Find("obj_editor")), kxl::Value(0)});
    CInstance* self = Instance_Find((int)editor.Real());
    ASSERT_NE(self, nullptr);
    kxl::Script(self, self, kxl_Script_editor_file_new); // as File > New runs it
    kxl::Value box = Field(editor, KXL_INSTANCE(inputbox_new_image_width));
    ASSERT_EQ(Number(Field(box, KXL_INSTANCE(selected))), 1);
    // Main-loop frames (each one wake at most) and frames presented until the caret has blinked `blinks` times,
    // a blink counted as its shown flag changing from one main-loop frame to the next.
    double shown = Number(Field(box, KXL_INSTANCE(input_cursor_show)));
    auto untilBlinks = [&](int blinks, int* wakes, uint64_t* presents) {
        const uint64_t before = Presented();
        *wakes = 0;
        for (int b = 0; b < blinks; ++*wakes) {
            LoopFrame();
            double now = Number(Field(box, KXL_INSTANCE(input_cursor_show)));
            if (now != shown) ++b;
            shown = now;
        }
        *presents = Presented() - before;
    };
    int wakes = 0;
    uint64_t presents = 0;
    untilBlinks(3, &wakes, &presents); // the window's opening shown, the program come to rest
    constexpr int kBlinks = 6;
    untilBlinks(kBlinks, &wakes, &presents);
    // A blink every 73 steps, the longest sleep 72: now and then a wake finds no blink due yet, and a stray event
    // from the window system may wake it once more. (Each blink used to present two frames in three wakes: the
    // frame after it was drawn again and shown, and the one after that only polled.)
    EXPECT_LE(presents, (uint64_t)kBlinks * 3 / 2);
    EXPECT_LE(wakes, kBlinks * 2);
    EXPECT_GE(presents, (uint64_t)kBlinks - 1) << "the blinks were not shown";
}

// A click on the title of the open File menu closes it however long the button is held. Held still until the
// program would come to rest, the steps it ran after its sleep were not drawn, the menu missed the drawing that
// arms it to close, and on the release the strip let go of a menu that stayed open (the next click on File then
// only closed it). Every input waits until the program has taken it.
TEST(EditorOnDisplay, AClickHeldOnTheOpenMenusTitleClosesIt) {
    if (!OnPath("Xvfb") || !OnPath("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed";
    VirtualDisplay display;
    if (!display.Start()) GTEST_SKIP() << "no virtual display could be started";
    std::string out;
    int code = RunDisplayChild("EditorAtRestOnDisplay.AClickHeldOnTheTitleOfTheOpenMenu",
                               {"DISPLAY=" + display.name, "SDL_VIDEODRIVER=x11", "TESSARA_ON_DISPLAY=1", "ASAN_OPTIONS=detect_leaks=0"},
                               &out);
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

TEST_F(EditorAtRestOnDisplay, AClickHeldOnTheTitleOfTheOpenMenu) {
    std::string id = WaitForWindowOf(getpid(), 60, [&] { LoopFrame(); });
    ASSERT_FALSE(id.empty()) << "the program's window was not mapped and focused";
    int wx = 0, wy = 0;
    ASSERT_TRUE(WindowPosition(id, &wx, &wy));
    kxl::Value editor = Call("instance_find", {kxl::Value(Object_Find("obj_editor")), kxl::Value(0)});
    const kxl::Value menu = Field(editor, KXL_INSTANCE(menu_file)), strip = Field(editor, KXL_INSTANCE(menustrip_main));
    const int stripHeight = (int)Run(kxl_Script_VyrUI_menustrip_get_height, strip).Real();
    const int x = 12, y = stripHeight / 2; // on "File"
    auto shown = [&] { return kxl::Global(KXL_GLOBAL(VYRUI_MENU_OPEN)).Real() == menu.Real(); };
    // The screen where the menu shows, below the title (the tool panel when it is closed).
    const std::string name = std::getenv("DISPLAY");
    auto underTheMenu = [&] {
        std::vector<uint32_t> root, box;
        int rw = 0, rh = 0;
        if (!GrabRoot(name, &rw, &rh, &root)) return box;
        for (int py = stripHeight + 4; py < stripHeight + 140; ++py)
            for (int px = 4; px < 140; ++px) box.push_back(root[(size_t)(wy + py) * rw + wx + px]);
        return box;
    };
    ASSERT_TRUE(PointTo(id, x, y));
    ASSERT_TRUE(FrameUntil([&] { return GR_FramesShownUnchanged() >= 16; }));
    const std::vector<uint32_t> closed = underTheMenu();
    ASSERT_FALSE(closed.empty());
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_TRUE(Button("mousedown"));
        ASSERT_TRUE(Button("mouseup"));
        ASSERT_TRUE(FrameUntil(shown));
        // Pressed on the title again and held still until nothing has come from the window for a while and the
        // frames repeat themselves: where the program used to sleep with the button down.
        ASSERT_TRUE(Button("mousedown"));
        ASSERT_TRUE(FrameUntil([&] { return pwin::InputQuiet() && GR_FramesShownUnchanged() >= 16; }));
        ASSERT_TRUE(StepUntil([&] { return underTheMenu() != closed; }, [&] { Frame(); })) << "the menu is not shown";
        ASSERT_TRUE(Button("mouseup"));
        Frame(2);
        EXPECT_FALSE(shown());
        EXPECT_EQ(Field(strip, KXL_INSTANCE(menu_opened)).Real(), 0);
        EXPECT_LT(kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)).Real(), 0);
        EXPECT_TRUE(StepUntil([&] { return underTheMenu() == closed; }, [&] { Frame(); }, 20)) << "the menu is still on the screen";
    }
}

// A click on the canvas while the File menu is open closes the menu and paints nothing: the press reaches the menu,
// not the pencil. Then, with no menu open, the same click paints. Every input waits until the program has taken it.
TEST(EditorOnDisplay, AClickOnTheCanvasThatClosesTheOpenMenuPaintsNothing) {
    if (!OnPath("Xvfb") || !OnPath("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed";
    VirtualDisplay display;
    if (!display.Start()) GTEST_SKIP() << "no virtual display could be started";
    std::string out;
    int code = RunDisplayChild("EditorAtRestOnDisplay.AClickOnTheCanvasClosingTheOpenMenu",
                               {"DISPLAY=" + display.name, "SDL_VIDEODRIVER=x11", "TESSARA_ON_DISPLAY=1", "ASAN_OPTIONS=detect_leaks=0"},
                               &out);
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

TEST_F(EditorAtRestOnDisplay, AClickOnTheCanvasClosingTheOpenMenu) {
    std::string id = WaitForWindowOf(getpid(), 60, [&] { LoopFrame(); });
    ASSERT_FALSE(id.empty()) << "the program's window was not mapped and focused";
    int wx = 0, wy = 0;
    ASSERT_TRUE(WindowPosition(id, &wx, &wy));
    kxl::Value editor = Call("instance_find", {kxl::Value(Object_Find("obj_editor")), kxl::Value(0)});
    CInstance* self = Instance_Find((int)editor.Real());
    ASSERT_NE(self, nullptr);
    const kxl::Value menu = Field(editor, KXL_INSTANCE(menu_file)), strip = Field(editor, KXL_INSTANCE(menustrip_main));
    const int stripHeight = (int)Run(kxl_Script_VyrUI_menustrip_get_height, strip).Real();
    auto shown = [&] { return kxl::Global(KXL_GLOBAL(VYRUI_MENU_OPEN)).Real() == menu.Real(); };
    // The canvas point clicked, well clear of the menu, and the image cell under it.
    const int cx = 420, cy = 300;
    ASSERT_TRUE(PointTo(id, cx, cy));
    const double px = kxl::Script(self, self, kxl_Script_editor_get_pixel_x).Real();
    const double py = kxl::Script(self, self, kxl_Script_editor_get_pixel_y).Real();
    auto cell = [&](int32_t grid) { return Call("ds_grid_get", {kxl::Global(grid), kxl::Value(px), kxl::Value(py)}).Real(); };
    const double colour = cell(KXL_GLOBAL(__T_IMAGE_GRID)), alpha = cell(KXL_GLOBAL(__T_IMAGE_GRID_ALPHA));
    auto history = [&] { return Call("ds_list_size", {kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_LIST))}).Real(); };
    const double states = history();
    // The screen around the clicked point.
    const std::string name = std::getenv("DISPLAY");
    auto around = [&] {
        std::vector<uint32_t> root, box;
        int rw = 0, rh = 0;
        if (!GrabRoot(name, &rw, &rh, &root)) return box;
        for (int y = cy - 12; y < cy + 12; ++y)
            for (int x = cx - 12; x < cx + 12; ++x) box.push_back(root[(size_t)(wy + y) * rw + wx + x]);
        return box;
    };
    ASSERT_TRUE(FrameUntil([&] { return GR_FramesShownUnchanged() >= 16; }));
    const std::vector<uint32_t> before = around();
    ASSERT_FALSE(before.empty());
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_TRUE(PointTo(id, 12, stripHeight / 2)); // on "File"
        ASSERT_TRUE(Button("mousedown"));
        ASSERT_TRUE(Button("mouseup"));
        ASSERT_TRUE(FrameUntil(shown));
        ASSERT_TRUE(PointTo(id, cx, cy));
        ASSERT_TRUE(FrameUntil([&] { return GR_FramesShownUnchanged() >= 4; }));
        ASSERT_TRUE(shown());
        ASSERT_TRUE(Button("mousedown"));
        ASSERT_TRUE(Button("mouseup"));
        Frame(2);
        EXPECT_FALSE(shown());
        EXPECT_LT(kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)).Real(), 0);
        EXPECT_EQ(cell(KXL_GLOBAL(__T_IMAGE_GRID)), colour);
        EXPECT_EQ(cell(KXL_GLOBAL(__T_IMAGE_GRID_ALPHA)), alpha);
        EXPECT_EQ(history(), states);
        EXPECT_EQ(kxl::Global(KXL_GLOBAL(__T_MODIFIED)).Real(), 0);
        EXPECT_TRUE(StepUntil([&] { return around() == before; }, [&] { Frame(); }, 20)) << "the screen at the click changed";
    }
    // With no menu open the same click paints the pencil's black there.
    ASSERT_TRUE(Button("mousedown"));
    ASSERT_TRUE(Button("mouseup"));
    Frame(2);
    EXPECT_EQ(cell(KXL_GLOBAL(__T_IMAGE_GRID)), 0);
    EXPECT_EQ(cell(KXL_GLOBAL(__T_IMAGE_GRID_ALPHA)), 1);
    EXPECT_EQ(history(), states + 1);
    EXPECT_TRUE(StepUntil([&] { return around() != before; }, [&] { Frame(); }, 20)) << "the painted pixel is not shown";
}
