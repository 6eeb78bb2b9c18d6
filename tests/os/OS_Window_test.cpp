// SDL events become the window messages of the engine: virtual keys by scancode, the character messages SDL
// does not send, mouse buttons in the engine's numbering, wheel, focus, size and close.
#include "os/OS_Window.h"
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <cstring>
#include <vector>

namespace {

// Zeroes the whole SDL_Event union before filling it, so keysym.sym stays 0 and the expected
// virtual key can come from the scancode alone. The modifiers travel inside the event here,
// whereas the text input test has to set them in SDL's own state.
SDL_Event KeyEvent(SDL_Scancode sc, bool down, bool repeat = false, uint16_t mod = 0) {
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.scancode = sc;
    e.key.keysym.mod = mod;
    e.key.repeat = repeat ? 1 : 0;
    return e;
}

// Each call hands TranslateEvent a new, empty vector, so the result holds what this one event
// produced, in order.
std::vector<pwin::Message> Translate(const SDL_Event& e) {
    std::vector<pwin::Message> out;
    pwin::TranslateEvent(e, out);
    return out;
}

// Keeps the order of the characters and drops other messages, so a key-down can be checked for its
// typed characters apart from its MSG_KEYDOWN.
std::vector<int> Chars(const std::vector<pwin::Message>& ms) {
    std::vector<int> c;
    for (const auto& m : ms)
        if (m.type == pwin::MSG_CHAR) c.push_back(m.ch);
    return c;
}

} // namespace

TEST(PlatformWindow, KeysBecomeVirtualKeysWithTheirCharacters) {
    struct Case {
        SDL_Scancode sc;
        uint16_t mod;
        bool repeat;
        int vk;
        bool extended, sys;
        // An empty list is an expectation too: the key-down must bring no MSG_CHAR.
        std::vector<int> chars;
    };
    // Letters and digits expect their ASCII codes, A being 65 and 7 being 55. Ctrl with a letter
    // expects its place in the alphabet, so Ctrl+Z gives 90 - 64 = 26. The extended flag tells
    // twins with one virtual key apart: keypad Enter from Return, right Ctrl and Alt from left.
    // The two Shifts share both 16 and a clear flag.
    const Case cases[] = {
        {SDL_SCANCODE_A, 0, false, 65, false, false, {}}, // typed letters come as text input
        {SDL_SCANCODE_Z, 0, false, 90, false, false, {}},
        {SDL_SCANCODE_7, 0, false, 55, false, false, {}},
        {SDL_SCANCODE_0, 0, false, 48, false, false, {}},
        {SDL_SCANCODE_F12, 0, false, 123, false, false, {}},
        {SDL_SCANCODE_KP_0, 0, false, 96, false, false, {}},
        {SDL_SCANCODE_KP_9, 0, false, 105, false, false, {}},
        {SDL_SCANCODE_LEFT, 0, false, 37, true, false, {}},
        {SDL_SCANCODE_BACKSPACE, 0, false, 8, false, false, {8}},
        {SDL_SCANCODE_BACKSPACE, 0, true, 8, false, false, {8}}, // repeats type again
        {SDL_SCANCODE_TAB, 0, false, 9, false, false, {9}},
        {SDL_SCANCODE_RETURN, 0, false, 13, false, false, {13}},
        {SDL_SCANCODE_KP_ENTER, 0, false, 13, true, false, {13}},
        {SDL_SCANCODE_ESCAPE, 0, false, 27, false, false, {27}},
        {SDL_SCANCODE_A, KMOD_LCTRL, false, 65, false, false, {1}},
        {SDL_SCANCODE_Z, KMOD_RCTRL, true, 90, false, false, {26}},
        {SDL_SCANCODE_LCTRL, KMOD_LCTRL, false, 17, false, false, {}},
        {SDL_SCANCODE_RCTRL, KMOD_RCTRL, false, 17, true, false, {}},
        {SDL_SCANCODE_LALT, KMOD_LALT, false, 18, false, true, {}},
        {SDL_SCANCODE_RALT, KMOD_RALT, false, 18, true, true, {}},
        {SDL_SCANCODE_RETURN, KMOD_LALT, false, 13, false, true, {}}, // Alt+Enter: a system key, no character
        {SDL_SCANCODE_F4, KMOD_LALT, false, 115, false, true, {}},
        {SDL_SCANCODE_LSHIFT, KMOD_LSHIFT, false, 16, false, false, {}},
        {SDL_SCANCODE_RSHIFT, KMOD_RSHIFT, false, 16, false, false, {}},
    };
    for (const Case& c : cases) {
        auto ms = Translate(KeyEvent(c.sc, true, c.repeat, c.mod));
        // Stops the test before ms[0] would index an empty vector.
        ASSERT_FALSE(ms.empty()) << SDL_GetScancodeName(c.sc);
        EXPECT_EQ(ms[0].type, pwin::MSG_KEYDOWN);
        EXPECT_EQ(ms[0].vk, c.vk) << SDL_GetScancodeName(c.sc);
        EXPECT_EQ(ms[0].extended, c.extended) << SDL_GetScancodeName(c.sc);
        EXPECT_EQ(ms[0].sys, c.sys) << SDL_GetScancodeName(c.sc);
        EXPECT_EQ(ms[0].repeat, c.repeat);
        EXPECT_EQ(Chars(ms), c.chars) << SDL_GetScancodeName(c.sc);
        // The release carries the same modifiers and must give exactly one message, so a key such
        // as Backspace types on the press and not again on the release.
        auto up = Translate(KeyEvent(c.sc, false, false, c.mod));
        ASSERT_EQ(up.size(), 1u);
        EXPECT_EQ(up[0].type, pwin::MSG_KEYUP);
        EXPECT_EQ(up[0].vk, c.vk);
    }
    EXPECT_TRUE(Translate(KeyEvent(SDL_SCANCODE_UNKNOWN, true)).empty());
}

TEST(PlatformWindow, TextInputBecomesUtf16Characters) {
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_TEXTINPUT;
    // The UTF-8 bytes hold four characters of one, two, three and four bytes. The last, U+1F600,
    // does not fit in one UTF-16 unit: 0x1F600 - 0x10000 = 0xF600, whose upper ten bits give
    // 0xD800 + 0x3D = 0xD83D and lower ten 0xDC00 + 0x200 = 0xDE00. Hence five units are expected.
    std::strcpy(e.text.text, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    // A text event has no modifier field, so the held keys are set in SDL's keyboard state, which
    // is shared by the whole process.
    SDL_SetModState(KMOD_NONE);
    EXPECT_EQ(Chars(Translate(e)), (std::vector<int>{'a', 0xE9, 0x20AC, 0xD83D, 0xDE00}));
    // With Ctrl or Alt held the key-down already said what was typed.
    SDL_SetModState(KMOD_LCTRL);
    EXPECT_TRUE(Translate(e).empty());
    SDL_SetModState(KMOD_LALT);
    EXPECT_TRUE(Translate(e).empty());
    // Ctrl alone and Alt alone each silenced the same text, but the two together must let all five
    // units through. The cast is needed because OR-ing the enum values gives an int.
    SDL_SetModState((SDL_Keymod)(KMOD_LCTRL | KMOD_RALT)); // AltGr types
    EXPECT_EQ(Chars(Translate(e)).size(), 5u);
    // Put back so that later tests in this process do not run with Ctrl and Alt held.
    SDL_SetModState(KMOD_NONE);
}

TEST(PlatformWindow, MouseWheelWindowAndDeviceEvents) {
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_MOUSEBUTTONDOWN;
    const int sdlButtons[] = {SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT, SDL_BUTTON_MIDDLE, SDL_BUTTON_X1};
    // SDL numbers the middle button 2 and the right one 3; the engine has them the other way
    // round. The 0 marks a button that must give no message at all.
    const int engine[] = {1, 2, 3, 0};
    for (int i = 0; i < 4; ++i) {
        e.button.button = (uint8_t)sdlButtons[i];
        e.button.x = 12;
        e.button.y = 34;
        auto ms = Translate(e);
        if (!engine[i]) {
            EXPECT_TRUE(ms.empty());
            continue;
        }
        ASSERT_EQ(ms.size(), 1u);
        EXPECT_EQ(ms[0].button, engine[i]);
        EXPECT_EQ(ms[0].x, 12);
        EXPECT_EQ(ms[0].y, 34);
    }
    e.type = SDL_MOUSEWHEEL;
    // One wheel step counts 120, so -2 steps give -240. The flipped direction below negates the
    // same event to 240.
    e.wheel.y = -2;
    auto wheel = Translate(e);
    ASSERT_EQ(wheel.size(), 1u);
    EXPECT_EQ(wheel[0].delta, -240);
    e.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    EXPECT_EQ(Translate(e)[0].delta, 240);

    // The members of SDL_Event share their bytes, so the wheel values are cleared before the
    // window fields are used.
    std::memset(&e, 0, sizeof e);
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    auto lost = Translate(e);
    std::vector<int> types;
    for (auto& m : lost) types.push_back(m.type);
    // Comparing the whole list fixes the order as well as the set: one lost focus becomes three
    // messages.
    EXPECT_EQ(types, (std::vector<int>{pwin::MSG_ACTIVATE, pwin::MSG_KILLFOCUS, pwin::MSG_ACTIVATEAPP}));
    EXPECT_FALSE(lost.back().active);
    e.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
    e.window.data1 = 640;
    e.window.data2 = 480;
    auto size = Translate(e);
    ASSERT_EQ(size.size(), 1u);
    EXPECT_EQ(size[0].type, pwin::MSG_SIZE);
    EXPECT_EQ(size[0].width, 640);
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    EXPECT_EQ(Translate(e)[0].type, pwin::MSG_CLOSE);
    e.type = SDL_CONTROLLERDEVICEADDED;
    EXPECT_EQ(Translate(e)[0].type, pwin::MSG_DEVICECHANGE);
    e.type = SDL_QUIT;
    EXPECT_EQ(Translate(e)[0].type, pwin::MSG_QUIT);
}

TEST(PlatformWindow, MessageBoxWithoutADisplayPrintsAndGivesTheDefault) {
    // Capturing has to start before the call, since the body text is looked for in what the call
    // prints.
    testing::internal::CaptureStdout();
    int r = pwin::MessageBox("Title", "Body text", {"Copy", "Abort", "Ignore"}, 2, true);
    std::string out = testing::internal::GetCapturedStdout();
    // The 2 passed after the button list comes back as the result, with nobody there to press a
    // button.
    EXPECT_EQ(r, 2);
    EXPECT_NE(out.find("Body text"), std::string::npos);
}
