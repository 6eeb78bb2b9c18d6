// Shared pieces of the input tests: a fresh input state per test, and window messages built by name.
#pragma once
#include "Graphics/Graphics_Window.h"
#include "Graphics_API/Graphics_Display.h"
#include "IO/IO_Main.h"
#include "IO/IO_MainWindow.h"
#include "Support/Support_Various.h"
#include <gtest/gtest.h>
#include <set>

// Gives each input test a clean input state and feeds it made-up window messages through the real
// window procedure. Keys reach the code by two separate paths: messages sent by the helpers, and a
// poll that looks in this set. KeyDown and KeyUp leave the set alone, so a test that needs both to
// agree must change it too. The set outlives a test, which is why SetUp clears it.
inline std::set<int>& HeldKeys() {
    static std::set<int> keys;
    return keys;
}

class InputTest : public ::testing::Test {
protected:
    // A derived fixture that overrides this must call it first, or state left by the previous test
    // carries over.
    void SetUp() override {
        Support_InitThreadMarker();
        HeldKeys().clear();
        IO_SetRecordFile(nullptr);
        IO_SetPlaybackFile(nullptr);
        IO_Init();
        IO_SetKeyStatePoll([](int vk) { return HeldKeys().count(vk) > 0; });
        IO_SetCursorPoll(nullptr);
        g_MainWindow = MainWindowState{};
        g_GR.displayResetCountdown = 0;
        g_GR.pendingWidth = g_GR.pendingHeight = -1;
        g_GR.fullscreen = false;
        Platform_SetWindowOptions(MainWindowOptions{});
        IO_StartStep(); // the first step carries what scripts set before it; messages start after it
    }
    void TearDown() override {
        IO_Shutdown();
        // The poll is set again by the next SetUp.
        IO_SetKeyStatePoll(nullptr);
    }
    static void Send(pwin::Message m) { Platform_WindowProc(m); }
    static void KeyDown(int vk, bool repeat = false, bool extended = false, bool sys = false) {
        pwin::Message m;
        m.type = pwin::MSG_KEYDOWN;
        m.vk = vk;
        m.repeat = repeat;
        m.extended = extended;
        m.sys = sys;
        Send(m);
    }
    static void KeyUp(int vk, bool extended = false) {
        pwin::Message m;
        m.type = pwin::MSG_KEYUP;
        m.vk = vk;
        m.extended = extended;
        Send(m);
    }
    static void Char(uint16_t c) {
        pwin::Message m;
        m.type = pwin::MSG_CHAR;
        m.ch = c;
        Send(m);
    }
    // Sends no move message first; the position travels in the button message alone.
    static void Button(int b, bool down, int x = 0, int y = 0) {
        pwin::Message m;
        m.type = down ? pwin::MSG_BUTTONDOWN : pwin::MSG_BUTTONUP;
        m.button = b;
        m.x = x;
        m.y = y;
        Send(m);
    }
    static void Move(int x, int y) {
        pwin::Message m;
        m.type = pwin::MSG_MOUSEMOVE;
        m.x = x;
        m.y = y;
        Send(m);
    }
    static void Type(const char* text) {
        // The cast keeps bytes above 127 from being sign-extended: 0xE9 goes out as 0x00E9, not
        // 0xFFE9. Each byte is one character message, with no key messages around it.
        for (const char* p = text; *p; ++p) Char((unsigned char)*p);
    }
};
