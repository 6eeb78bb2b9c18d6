#include "Support/LoadSave.h"
#include "Graphics_API/Graphics_Display.h"
#include "InputTestSupport.h"
#include <cmath>
#include <limits>
#include "IO/IniFile.h"
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

// What scripts see of one key in a step.
struct KeyEdges {
    bool down, pressed, released;
    bool operator==(const KeyEdges&) const = default;
};
static KeyEdges Key(int k) { return {IO_KeyDown(k), IO_KeyPressed(k), IO_KeyReleased(k)}; }
static KeyEdges Mouse(int b) { return {IO_MouseButtonDown(b, 0), IO_MouseButtonPressed(b, 0), IO_MouseButtonReleased(b, 0)}; }

TEST_F(InputTest, KeyEdgesAcrossSteps) {
    // Pressed and released between two steps: the next step sees the press with the key held, the step after
    // the release.
    KeyDown('A');
    KeyUp('A');
    IO_StartStep();
    EXPECT_EQ(Key('A'), (KeyEdges{true, true, false}));
    IO_StartStep();
    EXPECT_EQ(Key('A'), (KeyEdges{false, false, true}));
    IO_StartStep();
    EXPECT_EQ(Key('A'), (KeyEdges{false, false, false}));

    // Held with auto-repeat: one press, held in every step, one release.
    KeyDown('B');
    IO_StartStep();
    EXPECT_EQ(Key('B'), (KeyEdges{true, true, false}));
    KeyDown('B', true);
    KeyDown('B', true);
    IO_StartStep();
    EXPECT_EQ(Key('B'), (KeyEdges{true, false, false}));
    EXPECT_EQ(IO_GetLastKey(), 'B');
    KeyUp('B');
    IO_StartStep();
    EXPECT_EQ(Key('B'), (KeyEdges{false, false, true}));
}

TEST_F(InputTest, AQuickClickShowsThePressInOneStepAndTheReleaseInTheNext) {
    Move(30, 40);
    Button(1, true, 30, 40);
    Button(1, false, 30, 40);
    IO_StartStep();
    EXPECT_EQ(Mouse(1), (KeyEdges{true, true, false}));
    EXPECT_EQ(IO_GetMouseButton(0), 1);
    EXPECT_EQ(IO_GetDeviceMouseRawX(0), 30);
    IO_StartStep();
    EXPECT_EQ(Mouse(1), (KeyEdges{false, false, true}));
    EXPECT_EQ(IO_GetMouseButton(0), 0);
    EXPECT_EQ(IO_GetMouseLastButton(0), 1);
    IO_StartStep();
    EXPECT_EQ(Mouse(1), (KeyEdges{false, false, false}));

    // A slow click is unchanged: press, held, release.
    Button(2, true);
    IO_StartStep();
    EXPECT_EQ(Mouse(2), (KeyEdges{true, true, false}));
    IO_StartStep();
    EXPECT_EQ(Mouse(2), (KeyEdges{true, false, false}));
    Button(2, false);
    IO_StartStep();
    EXPECT_EQ(Mouse(2), (KeyEdges{false, false, true}));
}

// Keys and buttons going down and up between two steps, as a person types a chord while a step runs long: each
// step sees the keys as they were when a press came, so Ctrl stays held in the step that sees Z pressed.
TEST_F(InputTest, AChordTypedBetweenTwoStepsReachesAStepWhole) {
    enum Op { Down, Up, Repeat, Step, Press, Release };
    struct Case {
        const char* what;
        std::vector<std::pair<Op, int>> input; // before the last step; Step runs a step in between
        std::vector<std::pair<int, KeyEdges>> after;      // what the next step shows
        std::vector<std::pair<int, KeyEdges>> afterThat;  // and the step after it
        int currentKey;                                   // keyboard_key in the next step
    } cases[] = {
        {"Ctrl, Z, Z up, Ctrl up", {{Down, 17}, {Down, 'Z'}, {Up, 'Z'}, {Up, 17}},
         {{17, {true, true, false}}, {'Z', {true, true, false}}},
         {{17, {false, false, true}}, {'Z', {false, false, true}}}, 'Z'},
        {"Ctrl held from an earlier step, Z, Ctrl up, Z up", {{Down, 17}, {Step, 0}, {Down, 'Z'}, {Up, 17}, {Up, 'Z'}},
         {{17, {true, false, false}}, {'Z', {true, true, false}}},
         {{17, {false, false, true}}, {'Z', {false, false, true}}}, 'Z'},
        {"Shift and a quick click", {{Down, 16}, {Press, 1}, {Release, 1}, {Up, 16}},
         {{16, {true, true, false}}}, {{16, {false, false, true}}}, 16},
        {"a held key let go with nothing pressed since", {{Down, 'A'}, {Step, 0}, {Up, 'A'}},
         {{'A', {false, false, true}}}, {{'A', {false, false, false}}}, 0},
        {"pressed, released and pressed again", {{Down, 'A'}, {Up, 'A'}, {Down, 'A'}},
         {{'A', {true, true, false}}}, {{'A', {true, false, false}}}, 'A'},
        {"held, then released and pressed again: a second press", {{Down, 'A'}, {Step, 0}, {Down, 'B'}, {Up, 'A'}, {Down, 'A'}},
         {{'A', {true, true, false}}, {'B', {true, true, false}}}, {{'A', {true, false, false}}}, 'A'},
        {"auto-repeat is no new press", {{Down, 'A'}, {Step, 0}, {Repeat, 'A'}, {Up, 'A'}},
         {{'A', {false, false, true}}}, {{'A', {false, false, false}}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IO_Clear();
        IO_StartStep();
        for (auto [op, code] : c.input) {
            switch (op) {
            case Down: KeyDown(code); break;
            case Up: KeyUp(code); break;
            case Repeat: KeyDown(code, true); break;
            case Step: IO_StartStep(); break;
            case Press: Button(code, true, 5, 5); break;
            case Release: Button(code, false, 5, 5); break;
            }
        }
        IO_StartStep();
        for (auto [code, edges] : c.after) EXPECT_EQ(Key(code), edges) << "key " << code << " in the next step";
        EXPECT_EQ(IO_GetCurrentKey(), c.currentKey);
        IO_StartStep();
        for (auto [code, edges] : c.afterThat) EXPECT_EQ(Key(code), edges) << "key " << code << " in the step after";
    }
}

TEST_F(InputTest, CurrentKeyFallsBackToTheKeyStillHeld) {
    std::vector<int> seen;
    KeyDown('A');
    IO_StartStep();
    seen.push_back(IO_GetCurrentKey());
    KeyDown('B');
    IO_StartStep();
    seen.push_back(IO_GetCurrentKey());
    KeyUp('B');
    IO_StartStep();
    seen.push_back(IO_GetCurrentKey());
    KeyUp('A');
    IO_StartStep();
    seen.push_back(IO_GetCurrentKey());
    EXPECT_EQ(seen, (std::vector<int>{'A', 'B', 'A', 0}));
}

TEST_F(InputTest, KeyboardStringAndLastChar) {
    Type("ab");
    Char(8);
    Char(13);
    Char(9);
    IO_StartStep();
    EXPECT_STREQ(IO_GetKeyboardString(), "a");
    EXPECT_EQ(IO_GetLastChar(), 9);

    Char(8);
    Char(8); // backspace on an empty string changes nothing
    IO_StartStep();
    EXPECT_STREQ(IO_GetKeyboardString(), "");

    // Non-ASCII units come back as UTF-8.
    Char(0xE9);
    Char(0x20AC);
    IO_StartStep();
    EXPECT_STREQ(IO_GetKeyboardString(), "\xC3\xA9\xE2\x82\xAC");

    // Typing past 1023 characters restarts the string with its last character.
    IO_SetKeyboardString(std::string(1023, 'x').c_str());
    Char('y');
    IO_StartStep();
    EXPECT_STREQ(IO_GetKeyboardString(), "xy");

    // A long text set by a script keeps its first 1024 characters.
    std::string longText(2000, 'z');
    IO_SetKeyboardString(longText.c_str());
    EXPECT_EQ(std::string(IO_GetKeyboardString()), std::string(1024, 'z'));
    IO_SetKeyboardString(nullptr);
    EXPECT_STREQ(IO_GetKeyboardString(), "");
}

TEST_F(InputTest, BoundsAreIgnored) {
    IO_SetCurrentKey(300);
    EXPECT_EQ(IO_GetCurrentKey(), 0);
    EXPECT_FALSE(IO_KeyDown(300));
    EXPECT_FALSE(IO_KeyDown(-5));
    EXPECT_FALSE(IO_MouseButtonDown(4, 0));
    EXPECT_FALSE(IO_MouseButtonDown(1, 10));
    EXPECT_EQ(IO_GetMouseButton(12), 0);
    KeyDown(300); // no room for it: dropped
    IO_StartStep();
    EXPECT_TRUE(IO_KeyboardCheck(0));
    EXPECT_FALSE(IO_KeyboardCheck(1));
    IO_SetLastChar(0x1E9); // only the low byte, sign-extended
    EXPECT_EQ(IO_GetLastChar(), 0xFFE9);
}

TEST_F(InputTest, KeyMapRedirectsMessages) {
    IO_SetKeyMap(37, 39);
    KeyDown(37);
    IO_StartStep();
    EXPECT_TRUE(IO_KeyboardCheck(39));
    EXPECT_FALSE(IO_KeyboardCheck(37));
    KeyUp(37);
    IO_ResetKeyMap();
    KeyDown(37);
    IO_StartStep();
    EXPECT_TRUE(IO_KeyboardCheck(37));
    EXPECT_EQ(IO_MapKey(400), 400);
}

TEST_F(InputTest, ModifierKeysGiveTheirSideCodes) {
    struct Case {
        int vk;
        bool extended;
        std::vector<int> held;
    };
    const Case cases[] = {
        {18, false, {18, 164}}, {18, true, {18, 165}}, {17, false, {17, 162}}, {17, true, {17, 163}}, {16, false, {16}}};
    for (const Case& c : cases) {
        KeyDown(c.vk, false, c.extended);
        IO_StartStep();
        std::vector<int> held;
        for (int k = 2; k < 256; ++k)
            if (IO_KeyDown(k)) held.push_back(k);
        EXPECT_EQ(held, c.held) << c.vk << " extended " << c.extended;
        KeyUp(c.vk, c.extended);
        IO_StartStep();
        EXPECT_FALSE(IO_KeyboardCheck(1));
    }
    // Left and right Shift come from the poll at each step.
    HeldKeys() = {161};
    IO_StartStep();
    EXPECT_EQ(Key(161), (KeyEdges{true, true, false}));
    IO_StartStep();
    EXPECT_EQ(Key(161), (KeyEdges{true, false, false}));
    HeldKeys().clear();
    IO_StartStep();
    EXPECT_EQ(Key(161), (KeyEdges{false, false, true}));
}

TEST_F(InputTest, AltF4AndAltEnter) {
    KeyDown(115, false, false, true);
    IO_StartStep();
    EXPECT_TRUE(Platform_TakeQuit());
    EXPECT_FALSE(IO_KeyDown(115));

    static int ended = 0;
    ended = 0;
    Platform_SetGameEndRequest([] { ++ended; });
    MainWindowOptions o;
    o.returnGamePending = true;
    o.allowFullscreenKey = true;
    Platform_SetWindowOptions(o);
    KeyDown(115, false, false, true);
    IO_StartStep();
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(Platform_TakeQuit());
    EXPECT_TRUE(IO_KeyDown(115));
    Platform_SetGameEndRequest(nullptr);

    bool before = GR_Window_GetFullscreen();
    KeyDown(13, false, false, true);
    IO_StartStep();
    EXPECT_NE(GR_Window_GetFullscreen(), before);
    EXPECT_TRUE(IO_KeyDown(13));
    EXPECT_STREQ(IO_GetKeyboardString(), "");
    GR_Window_SetFullscreen(before);
}

TEST_F(InputTest, FocusLossClearsInputAndSizeChangesAskForANewDisplay) {
    Type("abc");
    KeyDown('Q');
    Button(1, true);
    pwin::Message lost;
    lost.type = pwin::MSG_ACTIVATEAPP;
    lost.active = false;
    Send(lost);
    IO_StartStep();
    EXPECT_FALSE(IO_KeyboardCheck(1));
    EXPECT_FALSE(IO_CheckMouseButton(-1, 0));
    EXPECT_STREQ(IO_GetKeyboardString(), "");
    EXPECT_FALSE(g_MainWindow.focus);
    EXPECT_EQ(g_MainWindow.captureCount, 0);

    // The first report, of the size the window was made with, is skipped; a size after it asks for a display
    // reset at the start of the next frame (its first frame is drawn at the new size).
    g_MainWindow.skipNextSize = true;
    pwin::Message size;
    size.type = pwin::MSG_SIZE;
    size.width = g_GR.backBufferWidth;
    size.height = g_GR.backBufferHeight;
    Send(size);
    EXPECT_EQ(g_GR.displayResetCountdown, 0);
    size.width = 800;
    size.height = 600;
    Send(size);
    EXPECT_EQ(g_GR.displayResetCountdown, 1) << "the reset comes with the next frame";
    EXPECT_EQ(g_GR.pendingWidth, 800);
    EXPECT_TRUE(g_MainWindow.windowChanged);
    // A window system that reports no first size: the first report, of a new size, is the user's and counts.
    g_MainWindow.skipNextSize = true;
    g_GR.displayResetCountdown = 0;
    g_GR.pendingWidth = g_GR.pendingHeight = -1;
    size.width = g_GR.backBufferWidth + 81;
    size.height = g_GR.backBufferHeight + 17;
    Send(size);
    EXPECT_EQ(g_GR.displayResetCountdown, 1);
    EXPECT_EQ(g_GR.pendingWidth, g_GR.backBufferWidth + 81);
    size.sizeType = 1; // minimised: ignored
    g_GR.displayResetCountdown = 0;
    Send(size);
    EXPECT_EQ(g_GR.displayResetCountdown, 0);
}

TEST_F(InputTest, CaptureFollowsTheHeldButtonsAndWheelNotchesLastOneStep) {
    Button(1, true);
    Button(2, true);
    EXPECT_EQ(g_MainWindow.captureCount, 2);
    Button(1, false);
    Button(2, false);
    Button(3, false); // a release from outside the window never drives the count below zero
    EXPECT_EQ(g_MainWindow.captureCount, 0);

    pwin::Message wheel;
    wheel.type = pwin::MSG_WHEEL;
    wheel.delta = -120;
    Send(wheel);
    IO_StartStep();
    EXPECT_TRUE(IO_MouseWheelDown(0));
    EXPECT_FALSE(IO_MouseWheelUp(0));
    IO_StartStep();
    EXPECT_FALSE(IO_MouseWheelDown(0));
}

TEST_F(InputTest, VirtualButtonsTurnTouchesIntoEdges) {
    IniFile ini;
    std::string text = "[IO_VIRTUAL_BUTTONS]\nNUM_BUTTONS=2\n[IO_BUTTON_0]\nX=10\nY=10\nW=20\nH=20\nKEY=VK_SPACE\n"
                       "[IO_BUTTON_1]\nX=100\nY=100\nW=10\nH=10\nKEY=MB_LEFT\nBUTTON=MB_RIGHT\n";
    ini.OpenFromString(text.c_str());
    IO_SetConstantLookup([](const char* name, double* v) {
        std::string n = name;
        if (n == "VK_SPACE") *v = 32;
        else if (n == "MB_RIGHT") *v = 2;
        else return false;
        return true;
    });
    IO_LoadVirtualButtons(&ini);
    IO_SetConstantLookup(nullptr);
    ASSERT_EQ(IO_VirtualButtons()[0].key, 32);
    EXPECT_EQ(IO_VirtualButtons()[1].key, 0);
    EXPECT_EQ(IO_VirtualButtons()[1].mouseButton, 2);

    std::vector<KeyEdges> seen;
    for (int step = 0; step < 4; ++step) {
        if (step < 3) g_TouchWritten[5] = TouchRecord{0x80000000u, 15, 15, 0, 0};
        else g_TouchWritten[5] = TouchRecord{};
        IO_CopyTouchBlock();
        IO_StartStep();
        seen.push_back(Key(32));
    }
    EXPECT_EQ(seen, (std::vector<KeyEdges>{{false, true, false}, {true, false, false}, {true, false, false},
                                           {false, false, true}}));

    // Only the first 32 records can register a touch.
    IO_VirtualButton_DeleteAll();
    for (int i = 0; i < 33; ++i) {
        VirtualButton* b = IO_VirtualButton_FindFree();
        ASSERT_NE(b, nullptr);
        *b = VirtualButton{1, (uint16_t)i, 0, 0, i == 32 ? 50 : 1, i == 32 ? 50 : 1, 0, 0, 0, 0, i == 32 ? 'Z' : 0, 0};
    }
    g_TouchWritten[5] = TouchRecord{0x80000000u, 40, 40, 0, 0};
    IO_CopyTouchBlock();
    IO_StartStep();
    EXPECT_FALSE(IO_KeyPressed('Z'));

    // A left press left of the window (the pointer captured by the right button held) touches where it was made:
    // a button reaching past the window's left edge is touched by it.
    IO_VirtualButton_DeleteAll();
    *IO_VirtualButton_FindFree() = VirtualButton{1, 0, -10, 0, 10, 20, 20, 20, 0, 0, 'L', 0};
    Button(2, true, 20, 5);
    Button(1, true, -5, 5);
    IO_CopyTouchBlock();
    IO_StartStep();
    EXPECT_EQ(g_TouchRead[0].x, -5);
    EXPECT_TRUE(IO_KeyPressed('L'));
    Button(1, false, -5, 5);
    Button(2, false, -5, 5);
    IO_StartStep();

    // A GUI scaled near zero maps a touch far beyond the integer range (or to NaN): it touches no button.
    IO_SetWindowToGui([](float x, float, float* gx, float* gy) {
        *gx = x * 1e30f;
        *gy = x > 100 ? std::nanf("") : -x * 1e30f;
    });
    for (int x : {40, 400}) {
        g_TouchWritten[5] = TouchRecord{0x80000000u, x, 40, 0, 0};
        IO_CopyTouchBlock();
        IO_StartStep();
        EXPECT_FALSE(IO_KeyPressed('Z')) << x;
    }
    IO_SetWindowToGui(nullptr);
}

TEST_F(InputTest, VirtualButtonSavesRoundTripAndRefuseDamage) {
    VirtualButton* b = IO_VirtualButton_FindFree();
    *b = VirtualButton{3, 0, 1, 2, 11, 12, 10, 10, 0, 0, 65, 0};
    std::vector<std::pair<int, int32_t>> stream;
    IO_VirtualButtons_Save([](void* ctx, int type, int32_t v) {
        static_cast<std::vector<std::pair<int, int32_t>>*>(ctx)->push_back({type, v});
    }, &stream);
    ASSERT_EQ(stream[0].second, 851);
    IO_VirtualButton_DeleteAll();
    struct Reader {
        std::vector<std::pair<int, int32_t>>* s;
        size_t pos = 0;
    } r{&stream};
    auto read = [](void* ctx, int, int32_t* v) {
        auto* rd = static_cast<Reader*>(ctx);
        if (rd->pos >= rd->s->size()) return false;
        *v = (*rd->s)[rd->pos++].second;
        return true;
    };
    ASSERT_TRUE(IO_VirtualButtons_Load(read, &r));
    EXPECT_EQ(IO_VirtualButtons()[0].key, 65);
    EXPECT_EQ(IO_VirtualButtons()[0].x2, 11);

    for (int32_t badCount : {129, -1}) {
        stream[1].second = badCount;
        r.pos = 0;
        EXPECT_FALSE(IO_VirtualButtons_Load(read, &r)) << badCount;
    }
    EXPECT_EQ(IO_VirtualButtons()[0].key, 65); // unchanged by the refused loads
    stream[0].second = 850;
    r.pos = 0;
    EXPECT_FALSE(IO_VirtualButtons_Load(read, &r));
}

// A scripted run of input: what each step sends through the window's message handling.
static void ScriptStep(int step) {
    auto key = [](int vk, bool down) {
        pwin::Message m;
        m.type = down ? pwin::MSG_KEYDOWN : pwin::MSG_KEYUP;
        m.vk = vk;
        Platform_WindowProc(m);
    };
    auto msg = [](int type, int a = 0, int x = 0, int y = 0) {
        pwin::Message m;
        m.type = type;
        m.button = a;
        m.ch = (uint16_t)a;
        m.delta = a;
        m.x = x;
        m.y = y;
        Platform_WindowProc(m);
    };
    switch (step) {
    case 0: key('H', true); msg(pwin::MSG_CHAR, 'h'); msg(pwin::MSG_MOUSEMOVE, 0, 5, 6); break;
    case 1: key('H', false); msg(pwin::MSG_CHAR, 'i'); msg(pwin::MSG_BUTTONDOWN, 1, 7, 8); break;
    case 2: msg(pwin::MSG_BUTTONUP, 1, 9, 9); msg(pwin::MSG_WHEEL, 120); break;
    case 3: key(38, true); msg(pwin::MSG_MOUSEMOVE, 0, -3, 700); break;
    case 4: key(38, false); msg(pwin::MSG_BUTTONDOWN, 2); msg(pwin::MSG_BUTTONUP, 2); break;
    default: break;
    }
}

TEST_F(InputTest, ARecordingPlaysBackToTheSameStates) {
    char path[] = "/tmp/tessara_record_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    const int kSteps = 7;

    IO_Shutdown();
    IO_SetRecordFile(path);
    IO_Init();
    std::vector<std::vector<uint8_t>> live;
    IO_StartStep();
    {
        std::vector<uint8_t> frame(IO_RECORD_FRAME_SIZE);
        IO_EncodeFrame(frame.data());
        live.push_back(frame);
    }
    for (int s = 1; s < kSteps; ++s) {
        ScriptStep(s - 1);
        IO_StartStep();
        std::vector<uint8_t> frame(IO_RECORD_FRAME_SIZE);
        IO_EncodeFrame(frame.data());
        live.push_back(frame);
    }
    IO_Shutdown();
    FILE* f = std::fopen(path, "rb");
    ASSERT_NE(f, nullptr);
    std::fseek(f, 0, SEEK_END);
    EXPECT_EQ(std::ftell(f), (long)(kSteps * IO_RECORD_FRAME_SIZE));
    std::fclose(f);

    // Playback, with -record also given: the file is played and nothing is written.
    IO_SetRecordFile(path);
    IO_SetPlaybackFile(path);
    IO_Init();
    for (int s = 0; s < kSteps; ++s) {
        Button(3, true); // live input is ignored during playback
        IO_StartStep();
        std::vector<uint8_t> frame(IO_RECORD_FRAME_SIZE);
        IO_EncodeFrame(frame.data());
        EXPECT_EQ(frame, live[s]) << "step " << s;
    }
    EXPECT_TRUE(IO_KeyPressed(38) == false && IO_MouseButtonReleased(2, 0));
    // Past the end: edges cleared, held state frozen.
    IO_StartStep();
    EXPECT_FALSE(IO_MouseButtonReleased(2, 0));
    EXPECT_FALSE(IO_MouseButtonDown(3, 0));
    EXPECT_STREQ(IO_GetKeyboardString(), "hi");
    IO_Shutdown();
    f = std::fopen(path, "rb");
    std::fseek(f, 0, SEEK_END);
    EXPECT_EQ(std::ftell(f), (long)(kSteps * IO_RECORD_FRAME_SIZE));
    std::fclose(f);
    std::remove(path);
    IO_SetRecordFile(nullptr);
    IO_SetPlaybackFile(nullptr);
    IO_Init();
}

namespace {
std::vector<std::string> g_ioConsole;
}

// A playback file that cannot be opened is reported and the run takes live input.
TEST_F(InputTest, UnopenablePlaybackRunsWithLiveInput) {
    g_ioConsole.clear();
    TLoadSaveConsoleSink old = LoadSave_SetConsoleSink([](const char* t) { g_ioConsole.push_back(t); });
    IO_SetPlaybackFile("/nonexistent/kxl_playback.rec");
    IO_Init();
    EXPECT_FALSE(IO_IsPlayingBack());
    ASSERT_EQ(g_ioConsole.size(), 1u);
    EXPECT_EQ(g_ioConsole[0], "Cannot open playback file '/nonexistent/kxl_playback.rec': running without playback\n");
    IO_StartStep();
    Button(1, true);
    IO_StartStep();
    EXPECT_TRUE(IO_MouseButtonDown(1, 0));
    LoadSave_SetConsoleSink(old);
    IO_SetPlaybackFile(nullptr);
    IO_Init();
}

TEST_F(InputTest, RecordingFrameLayout) {
    Type("Z");
    KeyDown(65);
    Move(-2, 300);
    IO_StartStep();
    std::vector<uint8_t> f(IO_RECORD_FRAME_SIZE);
    IO_EncodeFrame(f.data());
    EXPECT_EQ(f[0], 'Z');
    EXPECT_EQ(f[2], 'Z');
    EXPECT_EQ(f[2052], 65); // last key
    EXPECT_EQ(f[2056], 65); // current key
    EXPECT_EQ(f[2060 + 65], 1);
    EXPECT_EQ(f[2572 + 65], 1);
    EXPECT_EQ((int32_t)(f[3026] | f[3027] << 8 | f[3028] << 16 | f[3029] << 24), -2);
    EXPECT_EQ((int32_t)(f[3030] | f[3031] << 8), 300);
}

#if __has_include("Variable/Variable_BuiltIn.h")
#include "Variable/Variable_BuiltIn.h"
// The builtin variables read and write the live side.
TEST_F(InputTest, BuiltinVariablesUseTheLiveSide) {
    ClearBuiltinVariables();
    InitBuiltinVariables();
    IO_RegisterVariables();
    auto get = [](const char* name) {
        QNValue v = QNValue_MakeUndefined();
        const BuiltinVariableEntry* e = BuiltinVariable_Get(FindBuiltinVariable(name));
        EXPECT_NE(e, nullptr) << name;
        if (e) e->getter(nullptr, 0, &v);
        return v;
    };
    auto set = [](const char* name, QNValue v) {
        const BuiltinVariableEntry* e = BuiltinVariable_Get(FindBuiltinVariable(name));
        ASSERT_NE(e, nullptr);
        ASSERT_NE(e->setter, nullptr);
        e->setter(nullptr, 0, &v);
        QNValue_Free(&v);
    };
    KeyDown('J');
    Type("hej");
    IO_StartStep();
    QNValue s = get("keyboard_string");
    EXPECT_STREQ(QNValue_GetCString(&s), "hej");
    QNValue_Free(&s);
    EXPECT_EQ(get("keyboard_key").val, 'J');
    EXPECT_EQ(get("keyboard_lastkey").val, 'J');
    QNValue c = get("keyboard_lastchar");
    EXPECT_STREQ(QNValue_GetCString(&c), "j");
    QNValue_Free(&c);

    QNValue text = QNValue_MakeUndefined();
    QNValue_SetString(&text, "xyz");
    set("keyboard_string", text);
    EXPECT_STREQ(IO_GetKeyboardString(), "xyz");
    set("keyboard_string", QNValue_MakeReal(5)); // only strings: anything else empties it
    EXPECT_STREQ(IO_GetKeyboardString(), "");
    set("keyboard_key", QNValue_MakeReal(300));
    EXPECT_EQ(IO_GetCurrentKey(), 'J');
    set("mouse_button", QNValue_MakeReal(2));
    EXPECT_EQ(IO_GetMouseButton(0), 2);
    // Set before the first step, a value is carried into it.
    IO_Init();
    QNValue k = QNValue_MakeUndefined();
    QNValue_SetString(&k, "pre");
    set("keyboard_string", k);
    IO_StartStep();
    EXPECT_STREQ(IO_GetKeyboardString(), "pre");
    // Numbers are rounded to the nearest integer and held to the integer range; NaN is 0.
    struct Held {
        double set, read;
    } held[] = {{65.6, 66},
                {3e9, 2147483647.0},
                {-std::numeric_limits<double>::infinity(), -2147483648.0},
                {std::nan(""), 0}};
    for (const Held& h : held) {
        set("keyboard_lastkey", QNValue_MakeReal(h.set));
        EXPECT_EQ(get("keyboard_lastkey").val, h.read) << h.set;
    }
    set("mouse_lastbutton", QNValue_MakeReal(2.6));
    EXPECT_EQ(get("mouse_lastbutton").val, 3);
    ClearBuiltinVariables();
}
#endif
