// Pads, the gp_* constants, dead zones and thresholds, controller mappings and the raw layouts.
#include "../Support/DsTestUtil.h"
#include "Code/VM_Error.h"
#include "IO/Gamepad_Class.h"
#include <algorithm>
#include "IO/IO_Main.h"
#include "Base/Base_DataFile.h"
#include "Code/Code_Function.h"
#include "Function/Function_Interaction.h"
#include "Graphics/Graphics_Window.h"
#include <cstring>
#include <functional>
#include <random>
#include <SDL2/SDL.h>

namespace {
std::vector<std::string>& Errors() {
    static std::vector<std::string> e;
    return e;
}
class GamepadTest : public ::testing::Test {
protected:
    void SetUp() override {
        Gamepad_ClearMappings();
        Gamepad_SetCount(12);
        for (int s = 0; s < 12; ++s) Gamepad_SetSlot(s, new GamepadDevice(s < 4 ? 16 : 128, s < 4 ? 4 : 40));
        Errors().clear();
        old = Error_SetReportHook([](const char* t, bool) { Errors().push_back(t); });
        IO_SetAsyncPoster([](int map, int subtype) {
            CDS_Map* m = DsMap_Get(map);
            DsMapNode* n = m ? m->Find(V("event_type").p()) : nullptr;
            Events().push_back(std::string(n ? QNValue_GetCString(&n->value) : "?") + "/" + std::to_string(subtype));
            DsMap_DestroyId(map);
        });
        Events().clear();
    }
    void TearDown() override {
        Error_SetReportHook(old);
        IO_SetAsyncPoster(nullptr);
        Gamepad_Shutdown();
        Gamepad_ClearMappings();
    }
    static std::vector<std::string>& Events() {
        static std::vector<std::string> e;
        return e;
    }
    TErrorReportHook old = nullptr;
};
} // namespace

TEST_F(GamepadTest, AFreshPadAndItsConnection) {
    GamepadDevice* p = Gamepad_Get(5);
    EXPECT_EQ(p->buttonThreshold, 0.5f);
    EXPECT_EQ(p->axisDeadZone, 0.0f);
    EXPECT_STREQ(p->description, "");
    EXPECT_EQ(p->ButtonCount(), 0);
    p->SetConnected(true);
    EXPECT_EQ(p->ButtonCount(), 128);
    float b[128] = {1};
    p->Update(b, nullptr);
    p->SetConnected(false);
    EXPECT_EQ(p->buttons[0], 0.0f);
    EXPECT_EQ(Events(), (std::vector<std::string>{"gamepad discovered/75", "gamepad lost/75"}));
    EXPECT_EQ(Gamepad_Get(12), nullptr);
    EXPECT_EQ(Gamepad_Get(-1), nullptr);
}

TEST_F(GamepadTest, ThresholdsDeadZonesAndConstants) {
    GamepadDevice* p = Gamepad_Get(0);
    p->SetConnected(true);
    float b[16] = {}, a[4] = {0.6f, 0.1f, 0.3f, -1.0f};
    b[12] = 0.49f;
    p->Update(b, a);
    b[12] = 0.5f; // exactly the threshold counts as down, and crossing it is a press
    p->Update(b, a);
    int face1 = Gamepad_TranslateButton(0, 32769);
    EXPECT_EQ(face1, 12);
    EXPECT_TRUE(p->ButtonDown(face1));
    EXPECT_TRUE(p->ButtonPressed(face1));
    EXPECT_FALSE(p->ButtonReleased(face1));

    p->axisDeadZone = 0.2f;
    EXPECT_NEAR(p->AxisValue(0), 0.5f, 1e-6);
    EXPECT_EQ(p->AxisValue(1), 0.0f);
    p->axisDeadZone = 1.0f;
    EXPECT_EQ(p->AxisValue(2), 0.0f);
    EXPECT_EQ(p->AxisValue(3), -1.0f);
    p->axisDeadZone = 0;
    // The vertical stick constant of a standard pad reads inverted.
    EXPECT_EQ(p->AxisValue(Gamepad_TranslateAxis(0, 32788)), 1.0f);
    EXPECT_EQ(Gamepad_TranslateAxis(5, 32788), 3);
    EXPECT_EQ(Gamepad_TranslateButton(5, 32769), 0);
    EXPECT_EQ(Gamepad_TranslateButton(0, 32790), 0);
    EXPECT_EQ(Gamepad_TranslateButton(5, 32790), 32790);
    EXPECT_EQ(Gamepad_TranslateButton(5, 7), 7);
    // An axis read as a button, and a button read as an axis.
    EXPECT_EQ(p->ButtonValue(0x1000 | 0x2000 | 3), 1.0f);
    EXPECT_TRUE(p->ButtonDown(0x1000 | 0));
    EXPECT_EQ(p->AxisValue(0x1000 | 12), 0.5f);
    EXPECT_FALSE(p->ButtonDown(-1));
    EXPECT_EQ(p->ButtonValue(99), 0.0f);
}

TEST_F(GamepadTest, BuiltinsRefuseBadSettings) {
    static bool reg = [] { Gamepad_Register(); return true; }();
    (void)reg;
    Gamepad_ClearMappings();
    EXPECT_EQ(Call("gamepad_get_device_count", {}).num(), 12);
    EXPECT_EQ(Call("gamepad_set_button_threshold", {V(1), V(1.5)}).num(), 0);
    EXPECT_EQ(Errors(), (std::vector<std::string>{"Button threshold is outside the accepted range"}));
    EXPECT_EQ(Call("gamepad_get_button_threshold", {V(1)}).num(), 0.5);
    Call("gamepad_set_axis_deadzone", {V(1), V(-0.1)});
    EXPECT_EQ(Errors().size(), 2u);
    Call("gamepad_set_axis_deadzone", {V(1), V(0.25)});
    EXPECT_EQ(Call("gamepad_get_axis_deadzone", {V(1)}).num(), 0.25);
    EXPECT_EQ(Call("gamepad_is_connected", {V(40)}).num(), 0);
    EXPECT_EQ(Call("gamepad_get_description", {V(-1)}).str(), "");
    Gamepad_Get(2)->SetVibration(1.5f, -1);
    EXPECT_EQ(Gamepad_Get(2)->vibrationLeft, 1.0f);
    EXPECT_EQ(Gamepad_Get(2)->vibrationRight, 0.0f);
}

// Controller support starts only when something needs it, and then takes the pads already plugged in: whether a
// script's builtin asks first or the step that follows a shown frame (here: a run without a window) comes first,
// the pad is connected, described and announced.
TEST_F(GamepadTest, APadPluggedInBeforeTheStartIsFoundByWhateverComesFirst) {
    static bool reg = [] { Gamepad_Register(); return true; }();
    (void)reg;
    struct Case {
        const char* first;
        std::function<double()> connected;
    } cases[] = {
        {"a builtin", [] { return Call("gamepad_is_connected", {V(0)}).num(); }},
        {"a step", [] { IO_StartStep(); return Gamepad_Get(0)->connected ? 1.0 : 0.0; }},
    };
    for (const Case& c : cases) {
        Events().clear();
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
        int device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
        ASSERT_GE(device, 0) << SDL_GetError();
        EXPECT_FALSE(SDL_WasInit(SDL_INIT_GAMECONTROLLER)) << c.first; // registering the builtins starts nothing
        EXPECT_EQ(c.connected(), 1) << c.first;
        EXPECT_EQ(Call("gamepad_is_supported", {}).num(), 1) << c.first;
        EXPECT_NE(Call("gamepad_get_description", {V(0)}).str().find("(STANDARD GAMEPAD)"), std::string::npos)
            << c.first;
        EXPECT_EQ(Call("gamepad_is_connected", {V(1)}).num(), 0) << c.first;
        EXPECT_EQ(Events(), std::vector<std::string>{"gamepad discovered/75"}) << c.first;
        Gamepad_Shutdown();
        SDL_JoystickDetachVirtual(device);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        Gamepad_SetCount(12);
        for (int s = 0; s < 12; ++s) Gamepad_SetSlot(s, new GamepadDevice(s < 4 ? 16 : 128, s < 4 ? 4 : 40));
    }
}

TEST_F(GamepadTest, MappingsParseListAndFind) {
    EXPECT_EQ(Gamepad_AddMapping("onlyone,comma"), nullptr);
    GamepadMapping* m = Gamepad_AddMapping("00112233445566778899aabbccddeeff,Pad,a:b3,dpup:h0.4,leftx:a2,bogus:b1,"
                                           "platform:Windows,guide:,y:z9,");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->platform, 0);
    EXPECT_EQ(m->bindings[0].kind, 2);
    EXPECT_EQ(m->bindings[0].index, 3);
    EXPECT_EQ(m->bindings[12].kind, 3);
    EXPECT_EQ(m->bindings[12].mask, 4);
    EXPECT_EQ(m->bindings[16].kind, 1);
    EXPECT_EQ(m->bindings[3].kind, 0); // "z9" is refused, the binding left as it was
    EXPECT_EQ(Gamepad_MappingsText(),
              "00112233445566778899aabbccddeeff,Pad,platform:Windows,a:b3,dpup:h0.4,leftx:a2,\n");

    uint8_t guid[16];
    for (int i = 0; i < 16; ++i) guid[i] = (uint8_t)(i * 0x11);
    EXPECT_EQ(Gamepad_FindMapping(guid), m);
    GamepadMapping* newer = Gamepad_AddMapping("00112233445566778899AABBCCDDEEFF,Newer,platform:Windows,");
    EXPECT_EQ(Gamepad_FindMapping(guid), newer);
    Gamepad_AddMapping("ffeeddccbbaa99887766554433221100,NoPlatform,a:b0,");
    uint8_t other[16];
    for (int i = 0; i < 16; ++i) other[i] = (uint8_t)(0xFF - i * 0x11);
    EXPECT_EQ(Gamepad_FindMapping(other), nullptr); // never found without a platform

    const char text[] = "# comment\r\n\r\nabc,One,platform:linux,\r\nbad line\r\ndef,Two,a:b0,\n";
    EXPECT_EQ(Gamepad_AddMappingText(text, sizeof text - 1), 2);
    const char* builtin = Gamepad_BuiltinMappingText();
    Gamepad_ClearMappings();
    EXPECT_EQ(Gamepad_AddMappingText(builtin, std::strlen(builtin)), 46);
    uint8_t acme[16] = {0x8f, 0x0e, 0x12, 0x00, 0, 0, 0, 0, 0, 0, 'P', 'I', 'D', 'V', 'I', 'D'};
    ASSERT_NE(Gamepad_FindMapping(acme), nullptr);
    EXPECT_EQ(Gamepad_FindMapping(acme)->name, "Acme");
}

TEST_F(GamepadTest, RawLayoutsAndMappedLayouts) {
    std::vector<float> axes = {0.5f, -0.5f}, buttons(10, 0.0f), ob, oa;
    std::vector<int> hats = {1};
    Gamepad_RawLayout(axes, buttons, hats, &ob, &oa);
    ASSERT_EQ(ob.size(), 14u);
    EXPECT_EQ(ob[10], 1.0f); // hat up
    EXPECT_EQ(ob[11], 0.0f);
    EXPECT_EQ(oa, axes);

    std::vector<float> twelve(12, 0.0f);
    twelve[1] = 1.0f;
    GamepadMapping* m = Gamepad_AddMapping("g,Map,b:b1,dpup:h0.1,leftx:a1,lefttrigger:a0,platform:Windows,");
    Gamepad_ApplyMapping(*m, axes, twelve, hats, &ob, &oa);
    ASSERT_EQ(ob.size(), 17u + 11u);
    EXPECT_EQ(ob[1], 1.0f);  // raw button 1 at standard position 1
    EXPECT_EQ(ob[12], 1.0f); // the hat's up
    EXPECT_EQ(ob[6], 0.75f); // an axis as a trigger: (1 + v) / 2
    EXPECT_EQ(std::count(ob.begin() + 17, ob.end(), 1.0f), 0); // raw button 1 is not repeated
    ASSERT_EQ(oa.size(), 4u + 1u);
    EXPECT_EQ(oa[0], -0.5f);
    EXPECT_EQ(oa[4], 0.5f); // the unused raw axis follows

    struct Pov {
        uint32_t v;
        int mask;
    };
    const Pov povs[] = {{0xFFFF, 0}, {0, 1}, {4500, 3}, {9000, 2}, {18000, 4}, {27000, 8}, {33750, 1}, {31500, 9}};
    for (const Pov& p : povs) EXPECT_EQ(Gamepad_PovToHat(p.v), p.mask) << p.v;
}

// Mapping lines from a file or the environment are outside input: random lines never crash, and a mapping whose
// bindings name buttons, axes or hats the device does not have reads nothing outside the raw readings.
TEST_F(GamepadTest, RandomMappingsAndShortDevicesStayInBounds) {
    std::mt19937 rng(99);
    const char* pieces[] = {"00112233445566778899aabbccddeeff", ",", "Pad", "a:", "b", "h", "a", "-", "+", "~", ".",
                            "0", "1", "9", "99", "2147483647", "-1", "leftx", "dpup:", "platform:Windows",
                            "righttrigger:", ":", "\r\n", "\n", "#"};
    for (int i = 0; i < 2000; ++i) {
        std::string line;
        int n = (int)(rng() % 20);
        for (int k = 0; k < n; ++k) line += pieces[rng() % (sizeof pieces / sizeof *pieces)];
        Gamepad_AddMappingText(line.data(), line.size());
        Gamepad_AddMapping(line.c_str());
    }
    GamepadMapping* m = Gamepad_AddMapping("00112233445566778899aabbccddeeff,Far,a:b99,b:a40,dpup:h7.1,leftx:a-3,"
                                           "lefty:+a2,righttrigger:b2147483647,platform:Windows,");
    ASSERT_NE(m, nullptr);
    for (const GamepadMapping* map : Gamepad_Mappings()) {
        std::vector<float> axes(rng() % 3), buttons(rng() % 3), outButtons, outAxes;
        std::vector<int> hats(rng() % 2, 1);
        Gamepad_ApplyMapping(*map, axes, buttons, hats, &outButtons, &outAxes);
        EXPECT_GE(outButtons.size(), 17u);
        EXPECT_GE(outAxes.size(), 4u);
    }
    Gamepad_ClearMappings();
}

// The legacy joystick builtins read the system's first joystick (any id but 2) and its second (id 2) at the moment of
// the call: positions 0 to 65535 as -1 to 1, buttons 1 to 32, the first hat in degrees, the stick's direction as a
// keypad code; an absent joystick gives the failure values.
TEST_F(GamepadTest, LegacyJoystickBuiltinsReadTheSystemsJoysticks) {
    bool layerFormat = g_WindowFacts.layerFormat;
    g_WindowFacts.layerFormat = false; // the joystick builtins belong to games of the older data format
    int builtin = -1;
    if (!Code_Function_Find("joystick_exists", &builtin)) Function_Interaction_Register();
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();

    EXPECT_EQ(Call("joystick_exists", {V(1)}).num(), 0);
    EXPECT_EQ(Call("joystick_direction", {V(1)}).num(), 101);
    EXPECT_EQ(Call("joystick_name", {V(1)}).str(), "");
    EXPECT_EQ(Call("joystick_axes", {V(1)}).num(), 0);
    EXPECT_EQ(Call("joystick_xpos", {V(1)}).num(), 0);
    EXPECT_EQ(Call("joystick_pov", {V(1)}).num(), -1);

    int device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_ARCADE_STICK, 4, 10, 1);
    ASSERT_GE(device, 0) << SDL_GetError();
    SDL_Joystick* stick = SDL_JoystickOpen(device);
    ASSERT_NE(stick, nullptr) << SDL_GetError();
    EXPECT_EQ(Call("joystick_exists", {V(1)}).num(), 1);
    EXPECT_EQ(Call("joystick_exists", {V(0)}).num(), 1); // every id but 2 is the first joystick
    EXPECT_EQ(Call("joystick_exists", {V(2)}).num(), 0);
    EXPECT_EQ(Call("joystick_name", {V(1)}).str(), SDL_JoystickName(stick));
    EXPECT_EQ(Call("joystick_axes", {V(1)}).num(), 4);
    EXPECT_EQ(Call("joystick_buttons", {V(1)}).num(), 10);
    EXPECT_EQ(Call("joystick_has_pov", {V(1)}).num(), 1);
    EXPECT_EQ(Call("joystick_direction", {V(1)}).num(), 101); // centred

    struct Direction {
        int16_t x, y;
        int keypad;
    };
    const Direction directions[] = {{-32768, -32768, 103}, {0, -32768, 104}, {32767, -32768, 105}, {-32768, 0, 100},
                                    {32767, 0, 102},       {-32768, 32767, 97}, {0, 32767, 98},    {32767, 32767, 99}};
    for (const Direction& d : directions) {
        SDL_JoystickSetVirtualAxis(stick, 0, d.x);
        SDL_JoystickSetVirtualAxis(stick, 1, d.y);
        EXPECT_EQ(Call("joystick_direction", {V(1)}).num(), d.keypad) << d.x << "," << d.y;
    }
    EXPECT_EQ(Call("joystick_xpos", {V(1)}).num(), (double)(65535.0f / 32767.0f - 1.0f));
    EXPECT_EQ(Call("joystick_ypos", {V(1)}).num(), (double)(65535.0f / 32767.0f - 1.0f));
    SDL_JoystickSetVirtualAxis(stick, 3, -32768);
    EXPECT_EQ(Call("joystick_rpos", {V(1)}).num(), -1);
    EXPECT_EQ(Call("joystick_upos", {V(1)}).num(), 0); // an axis the joystick lacks reads as centred

    SDL_JoystickSetVirtualButton(stick, 2, 1);
    EXPECT_EQ(Call("joystick_check_button", {V(1), V(3)}).num(), 1);
    for (int other : {0, 2, 4, 33, -1}) EXPECT_EQ(Call("joystick_check_button", {V(1), V(other)}).num(), 0) << other;

    struct Hat {
        uint8_t mask;
        double degrees;
    };
    const Hat hats[] = {{SDL_HAT_CENTERED, -1}, {SDL_HAT_UP, 0},        {SDL_HAT_RIGHTUP, 45},  {SDL_HAT_RIGHT, 90},
                        {SDL_HAT_DOWN, 180},    {SDL_HAT_LEFTDOWN, 225}, {SDL_HAT_LEFTUP, 315}};
    for (const Hat& h : hats) {
        SDL_JoystickSetVirtualHat(stick, 0, h.mask);
        EXPECT_EQ(Call("joystick_pov", {V(1)}).num(), h.degrees) << (int)h.mask;
    }

    SDL_JoystickClose(stick);
    SDL_JoystickDetachVirtual(device);
    EXPECT_EQ(Call("joystick_exists", {V(1)}).num(), 0); // unplugged
    EXPECT_EQ(Call("joystick_check_button", {V(1), V(3)}).num(), 0);
    Gamepad_Shutdown();
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    g_WindowFacts.layerFormat = layerFormat;
}

// Plain joysticks take pads 4 to 11 from a pool: the first pad first, and a pad given back by an unplugged joystick
// is the next one handed out. A game controller's pad is described by its kind, an Xbox controller as XInput's.
TEST_F(GamepadTest, PlainJoysticksTakeThePadGivenBackLastAndControllersAreDescribedByKind) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    for (int i = 0; i < 3; ++i) ASSERT_GE(SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_ARCADE_STICK, 2, 4, 0), 0);
    Gamepad_Init();
    ASSERT_TRUE(Gamepad_ControllersAvailable());
    Gamepad_Update();
    for (int slot : {4, 5, 6}) {
        EXPECT_TRUE(Gamepad_Get(slot)->connected) << slot;
        EXPECT_STREQ(Gamepad_Get(slot)->description, "Virtual Arcade Stick") << slot;
    }
    EXPECT_FALSE(Gamepad_Get(7)->connected);
    Events().clear();
    SDL_JoystickDetachVirtual(0); // the joystick on pad 4
    SDL_JoystickDetachVirtual(0); // the one on pad 5
    Gamepad_Rescan();
    EXPECT_EQ(Events(), (std::vector<std::string>{"gamepad lost/75", "gamepad lost/75"}));
    EXPECT_FALSE(Gamepad_Get(4)->connected);
    EXPECT_STREQ(Gamepad_Get(5)->description, "");
    ASSERT_GE(SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_WHEEL, 2, 4, 0), 0);
    Gamepad_Rescan();
    Gamepad_Update();
    EXPECT_TRUE(Gamepad_Get(5)->connected); // the pad given back last
    EXPECT_STREQ(Gamepad_Get(5)->description, "Virtual Wheel");
    EXPECT_FALSE(Gamepad_Get(4)->connected);
    EXPECT_TRUE(Gamepad_Get(6)->connected);

    // An Xbox controller (its maker's and product's numbers) in the first controller slot.
    SDL_VirtualJoystickDesc xbox;
    SDL_zero(xbox);
    xbox.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    xbox.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    xbox.naxes = SDL_CONTROLLER_AXIS_MAX;
    xbox.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    xbox.vendor_id = 0x045E;
    xbox.product_id = 0x028E;
    ASSERT_GE(SDL_JoystickAttachVirtualEx(&xbox), 0) << SDL_GetError();
    // Game data whose features leave out the polling of game controllers gets no pad for one.
    int64_t features = g_Load.featureMask;
    g_Load.featureMask = ~(int64_t)4;
    Gamepad_Rescan();
    EXPECT_FALSE(Gamepad_Get(0)->connected);
    g_Load.featureMask = features | 4;
    Gamepad_Rescan();
    EXPECT_TRUE(Gamepad_Get(0)->connected);
    EXPECT_STREQ(Gamepad_Get(0)->description, "Xbox 360 Controller (XInput STANDARD GAMEPAD)");
    g_Load.featureMask = ~(int64_t)4; // and a controller already on a pad is let go at the next poll
    Gamepad_Update();
    EXPECT_FALSE(Gamepad_Get(0)->connected);
    g_Load.featureMask = features;

    struct Kind {
        int subType;
        bool xbox;
        const char* description;
    };
    const Kind kinds[] = {{1, false, "Pad (STANDARD GAMEPAD)"},  {0, false, "Pad (STANDARD GAMEPAD)"},
                          {2, false, "Pad (WHEEL)"},             {3, true, "Xbox 360 Controller (XInput ARCADE STICK)"},
                          {4, true, "Xbox 360 Controller (XInput FLIGHT STICK)"}, {5, false, "Pad (DANCE PAD)"},
                          {6, true, "Xbox 360 Controller (XInput GUITAR)"},       {8, false, "Pad (DRUM KIT)"}};
    for (const Kind& k : kinds) EXPECT_EQ(Gamepad_ControllerDescription("Pad", k.subType, k.xbox), k.description);

    Gamepad_Shutdown();
    while (SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(0);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

// "-nodirectinput" leaves the table at the four controller pads; a controller's vibration reaches its motors as
// the share of their full strength (0.5 of 65535 is 32767 for each).
TEST_F(GamepadTest, WithoutPlainJoysticksFourPadsAndVibrationReachesTheMotors) {
    static bool reg = [] { Gamepad_Register(); return true; }();
    (void)reg;
    Gamepad_Shutdown();
    Gamepad_SetPlainJoysticksEnabled(false);
    Gamepad_Init();
    EXPECT_EQ(Call("gamepad_get_device_count", {}).num(), 4);
    static std::vector<std::pair<int, int>> rumbles;
    rumbles.clear();
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    SDL_VirtualJoystickDesc pad;
    SDL_zero(pad);
    pad.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    pad.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    pad.naxes = SDL_CONTROLLER_AXIS_MAX;
    pad.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    pad.Rumble = [](void*, Uint16 low, Uint16 high) {
        rumbles.push_back({low, high});
        return 0;
    };
    ASSERT_GE(SDL_JoystickAttachVirtualEx(&pad), 0) << SDL_GetError();
    int64_t features = g_Load.featureMask;
    g_Load.featureMask = features | 4;
    Gamepad_Rescan(); // the pad plugged in after the start
    ASSERT_EQ(Call("gamepad_is_connected", {V(0)}).num(), 1);
    EXPECT_EQ(Call("gamepad_set_vibration", {V(0), V(0.5), V(0.5)}).num(), 0);
    Gamepad_Update();
    ASSERT_FALSE(rumbles.empty());
    EXPECT_EQ(rumbles.back(), (std::pair<int, int>{32767, 32767}));
    Call("gamepad_set_vibration", {V(0), V(0), V(1)});
    Gamepad_Update();
    EXPECT_EQ(rumbles.back(), (std::pair<int, int>{0, 65535}));
    g_Load.featureMask = features;
    Gamepad_Shutdown();
    Gamepad_SetPlainJoysticksEnabled(true);
    while (SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(0);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}
