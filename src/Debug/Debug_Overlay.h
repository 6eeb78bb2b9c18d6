// The debug overlay: diagnostics drawn over every rendered frame in window pixels. A bar of coloured timing
// markers shows where the frame's time went, a line gives the frame rate with the frame's texture swaps and
// batch draws, and a banner with a small menu opens by hidden tap sequences. It owns a small text renderer over
// the engine's glyph sheet and the filled boxes the audio debug displays draw with. Main thread only.
#pragma once
#include <cstdint>

// Debug switches of debug_event and show_debug_overlay: the overlay reads them, the builtins set them.
extern uint32_t g_DebugOverlayFlags;
// Bits of g_DebugOverlayFlags (shared with the audio engine and the builtins).
enum : uint32_t {
    kOverlay_Banner = 1,
    kOverlay_Timing = 2,
    kOverlay_Menu = 8,
    kOverlay_Audio = 16,
    kOverlay_SyncGroup = 32,
};

// Colours of markers and text are 0xAABBGGRR; DebugOverlay_FillRect takes a vertex colour (0xAARRGGBB).
void DebugOverlay_Init();
void DebugOverlay_FrameBegin();
// The scene's opening: begins the overlay's frame unless a marker (the frame wait) already did.
void DebugOverlay_SceneBegin();
void DebugOverlay_FrameEnd();
void DebugOverlay_PushMarker(uint32_t colour, const char* name);
void DebugOverlay_PopMarker();
void DebugOverlay_BeginDraw();
void DebugOverlay_EndDraw();
void DebugOverlay_FillRect(float x, float y, float width, float height, uint32_t argb);
float DebugOverlay_DrawText(float x, float y, float sx, float sy, uint32_t colour, const char* text, int maxChars);
void DebugOverlay_Print(float x, float y, uint32_t colour, const char* format, ...) __attribute__((format(printf, 4, 5)));
float DebugOverlay_PrintOutlined(float x, float y, uint32_t outline, uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
void DebugOverlay_PrintCentred(float y, float width, uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
int DebugOverlay_TextWidth(const char* text, int maxChars);
// Prints the frame-rate statistics (minimum, maximum, average) on the debug console.
void DebugOverlay_PrintFPSStats();
// True once more than 101 frames were seen (the statistics hold figures).
bool DebugOverlay_HasFPSStats();
extern float DebugOverlay_LineHeight;

// The frame's figures (for the tests and the debugger).
struct DebugOverlayFrame {
    int markers = 0;      // markers used this frame (at most 1024)
    int fps = 0;          // the last frame's rate including the present
    float realFps = 0;    // the rate the frame's own work would allow
    int32_t minFps = 0, maxFps = 0, avgFps = 0, framesSeen = 0;
};
DebugOverlayFrame DebugOverlay_Figures();
// Tap progress through the current hidden sequence.
int DebugOverlay_TapProgress();

// The clock (microseconds) the markers read; tests install a fake one. Null restores the real clock.
typedef int64_t (*TOverlayClock)();
void DebugOverlay_SetClock(TOverlayClock clock);
// Clears the frame, the statistics and the taps (start-up and tests).
void DebugOverlay_Reset();
