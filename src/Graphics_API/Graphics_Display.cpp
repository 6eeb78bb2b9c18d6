// The device for the whole system: creation, adapters and display modes, reset, restore of the drawing state,
// release; and the display back ends (desktop size, colour depth, refresh rate, mode changes, desktop mouse).
#include "Graphics_API/Graphics_Types.h"
#include "Base/Base_Console.h"
#include "Graphics_API/Graphics_Services.h"
#include "Graphics_API/Graphics_Display.h"
#include "Graphics_API/Graphics_Frame.h"
#include "Graphics_API/Graphics_Batch.h"
#include "Graphics_API/Graphics_RenderState.h"
#include "Graphics_API/Graphics_Transform.h"
#include "Graphics_API/Graphics_3D.h"
#include "Graphics_API/Graphics_Light.h"
#include "Graphics_API/Graphics_Textures.h"
#include "Graphics_API/Graphics_Surface.h"
#include "os/OS_Display.h"
#include "os/OS_Window.h"
#include "os/Render_Device.h"
#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Keeps the one device state, g_GR, and takes the software device through its life. GR_D3D_Init
// fits the size to the window, has GR_D3D_CreateDevice list the displays and build the device,
// then fills in default states, view and white texture; GR_D3D_Shutdown undoes this. A size change
// waits in pendingWidth and pendingHeight, -1 meaning none, until GR_D3D_Reset carries it out.
// After creation or reset, GR_State_RestoreDevice hands the remembered drawing state to the device
// again. The desktop queries need no device and give fixed fallback values when there is no video.
GR_DeviceState g_GR;
bool g_GR_LayerFormat = false;

// ---- console and error reporting ----

static void DefaultConsole(const char* text) { g_MainConsole.Output("%s", text); }
static GR_ConsoleFn s_console = DefaultConsole;

// Returns the sink that was in use so that a caller can put it back later. Null selects
// DefaultConsole, so s_console is never null and GR_ConsoleOutput can call it unchecked.
GR_ConsoleFn GR_SetConsole(GR_ConsoleFn fn) {
    GR_ConsoleFn old = s_console;
    s_console = fn ? fn : DefaultConsole;
    return old;
}

void GR_ConsoleOutput(const char* fmt, ...) {
    if (!fmt) return;
    // Longer output is cut to 4095 characters and the terminating zero.
    char buf[4096];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    // The sink receives finished text, not a format: a percent sign in it is literal, which is why
    // DefaultConsole passes it on through "%s".
    s_console(buf);
}

// Progress lines of device creation go to a console that discards them.
static void SilentLog(const char*, ...) {}

static void DefaultError(const char* text, bool fatal) { std::fprintf(stderr, "%s%s\n", fatal ? "FATAL: " : "", text); }
static GR_ErrorFn s_error = DefaultError;

GR_ErrorFn GR_SetErrorHandler(GR_ErrorFn fn) {
    GR_ErrorFn old = s_error;
    s_error = fn ? fn : DefaultError;
    return old;
}

// The fatal flag is only handed to the handler. DefaultError prints a prefix for it and returns,
// so the caller has to stop by itself.
void GR_ReportError(const char* text, bool fatal) { s_error(text, fatal); }

// ---- display back ends ----

static bool DesktopMode(pwin::DisplayMode* mode) {
    if (!pwin::VideoAvailable()) return false;
    // Asks about the display that holds the window, so the answers of the queries below can change
    // when the window moves to another display.
    return pwin::DesktopMode(pwin::WindowDisplay(g_GR.window), mode);
}

int GR_Display_GetWidth() {
    pwin::DisplayMode m;
    // m is read only after DesktopMode succeeds; otherwise it may hold nothing usable.
    return DesktopMode(&m) ? m.width : 640;
}

int GR_Display_GetHeight() {
    pwin::DisplayMode m;
    return DesktopMode(&m) ? m.height : 480;
}

int GR_Display_GetFrequency() {
    pwin::DisplayMode m;
    if (!DesktopMode(&m)) return -1;
    // Two kinds of unknown are kept apart: no desktop mode at all gives -1, while a mode that
    // reports no rate (0) counts as 60.
    return m.refresh > 0 ? m.refresh : 60;
}

int GR_Display_GetColourDepth() {
    pwin::DisplayMode m;
    // The -1 matters to GR_D3D_Init, which takes it as "depth unknown" and starts anyway.
    return DesktopMode(&m) ? m.depth : -1;
}

// A mode is available when the first display lists one that matches every field given a value above 0; its
// index, or -1.
static int FindMode(int w, int h, int frequency, int bpp) {
    if (!pwin::VideoAvailable()) return -1;
    int n = pwin::DisplayModeCount(0);
    // The first match in list order wins. For 800, 600, 0, 0 that is the first 800x600 mode
    // listed, whatever its rate and depth.
    for (int i = 0; i < n; i++) {
        pwin::DisplayMode m;
        if (!pwin::GetDisplayMode(0, i, &m)) continue;
        if (w > 0 && m.width != w) continue;
        if (h > 0 && m.height != h) continue;
        // A mode with refresh 0 does not state its rate, so it is accepted for any frequency asked
        // for.
        if (frequency > 0 && m.refresh != 0 && m.refresh != frequency) continue;
        if (bpp > 0 && m.depth != bpp) continue;
        return i;
    }
    return -1;
}

bool GR_Display_TestAll(int w, int h, int frequency, int bpp) { return FindMode(w, h, frequency, bpp) >= 0; }

bool GR_Display_SetAll(int w, int h, int frequency, int bpp) {
    int index = FindMode(w, h, frequency, bpp);
    if (index < 0) return false;
    // The index counts within display 0's list, the one FindMode searched, hence the 0 here.
    // Without a window nothing is changed and true only means that such a mode exists.
    if (g_GR.window) return pwin::SetWindowDisplayMode(g_GR.window, 0, index);
    return true;
}

bool GR_Display_SetSize(int w, int h) { return GR_Display_SetAll(w, h, 0, 0); }
bool GR_Display_SetFrequency(int frequency) { return GR_Display_SetAll(0, 0, frequency, 0); }
bool GR_Display_SetColourDepth(int bpp) { return GR_Display_SetAll(0, 0, 0, bpp); }

int GR_Display_MouseGetX() {
    int x = 0, y = 0;
    if (pwin::VideoAvailable()) pwin::GetGlobalMouse(&x, &y);
    return x;
}

int GR_Display_MouseGetY() {
    int x = 0, y = 0;
    if (pwin::VideoAvailable()) pwin::GetGlobalMouse(&x, &y);
    return y;
}

void GR_Display_MouseSet(int x, int y) {
    // The pointer belongs to the whole desktop, so it is moved only while this window has the
    // input focus.
    if (!g_GR.window || !pwin::HasInputFocus(g_GR.window)) return;
    pwin::WarpMouseGlobal(x, y);
}

// ---- device ----

bool GR_D3D_HasDevice() { return g_GR.device != nullptr; }

void GR_D3D_MessageBox(const char* text) {
    if (pwin::ShowInformation(g_GR.window, text)) return;
    // Reached when no box could be shown. Null text becomes an empty string because "%s" must not
    // be given a null pointer.
    GR_ConsoleOutput("%s\n", text ? text : "");
}

void GR_D3D_EnumerateAdapters() {
    // The list is rebuilt from nothing, so calling this for each new device adds no duplicates.
    // Without video it stays empty, which is why its readers test empty() before taking
    // adapters[0].
    g_GR.adapters.clear();
    if (!pwin::VideoAvailable()) return;
    int n = pwin::DisplayCount();
    for (int i = 0; i < n; i++) {
        AdapterInfo a{};
        std::string name = pwin::DisplayName(i);
        std::snprintf(a.description, sizeof a.description, "%s", name.empty() ? "Display" : name.c_str());
        // Display numbers in the name start at 1: for i = 0 the escapes come out as \\.\DISPLAY1.
        std::snprintf(a.deviceName, sizeof a.deviceName, "\\\\.\\DISPLAY%d", i + 1);
        a.groupSize = 1;
        pwin::DisplayMode dm;
        int bw = 0, bh = 0;
        // Both calls must succeed. If only the bounds fail, the mode already read into dm is
        // ignored and the 640x480 fallback is used.
        if (pwin::DesktopMode(i, &dm) && pwin::DisplayBounds(i, &a.desktopX, &a.desktopY, &bw, &bh)) {
            a.desktopWidth = dm.width;
            a.desktopHeight = dm.height;
            a.desktopBpp = dm.depth;
            a.desktopRefresh = dm.refresh;
        } else {
            a.desktopWidth = 640;
            a.desktopHeight = 480;
            a.desktopBpp = 8;
            a.desktopRefresh = 60;
        }
        int modes = pwin::DisplayModeCount(i);
        for (int k = 0; k < modes; k++) {
            pwin::DisplayMode m;
            if (!pwin::GetDisplayMode(i, k, &m)) continue;
            if (m.depth != 16 && m.depth != 32) continue;
            // k is the position in the display's own list, stored because modes skipped above make
            // it differ from the position in a.modes.
            a.modes.push_back({(int16_t)m.width, (int16_t)m.height, (uint8_t)m.depth, (uint8_t)m.refresh, (uint16_t)k, i});
        }
        a.modeCount = (int)a.modes.size();
        // Bit 1 marks a desktop that is higher than wide, such as 1080x1920; a square one does not
        // get it.
        if (a.desktopWidth < a.desktopHeight) a.flags |= 1;
        a.ordinal = i;
        // a is moved from here, so everything derived from it, modeCount included, has to be set
        // before this line.
        g_GR.adapters.push_back(std::move(a));
    }
}

DisplayModeInfo GR_D3D_SelectMode(int width, int height) {
    DisplayModeInfo none{0, 0, 0, 0, 0, 0};
    if (g_GR.adapters.empty()) return none;
    const auto& modes = g_GR.adapters[0].modes;
    int bestH = 999999999, bestW = 999999999;
    const DisplayModeInfo* cand = nullptr;
    for (const auto& m : modes) {
        if (m.height >= height && m.height - height < bestH) {
            cand = &m;
            if (m.width >= width && m.width - width < bestW) {
                bestH = m.height - height;
                bestW = m.width - width;
            }
        }
    }
    // cand stays null only when no mode is as high as the height asked for; only then does the
    // search by area below run.
    if (cand) return *cand;
    double best = 99999999.0;
    const DisplayModeInfo* pick = nullptr;
    for (const auto& m : modes) {
        // The relative difference in area. For a request of 800x600 (480000 pixels), a 640x480
        // mode (307200) scores |1 - 0.64| = 0.36, and 0 is a perfect match.
        double v = std::abs(1.0 - (double)(int32_t)(m.width * m.height) / (double)(int32_t)(width * height));
        if (v < best) {
            best = v;
            pick = &m;
        } else if (pick && v == best) {
            // On equal area a 32-bit mode replaces one of another depth, and between two 32-bit
            // modes the rate nearer 60 wins: 60 replaces 75. Otherwise the earlier mode stays.
            if ((m.bpp == 32 && pick->bpp == 32 && std::abs(60 - m.refresh) < std::abs(60 - pick->refresh)) ||
                (m.bpp == 32 && pick->bpp != 32))
                pick = &m;
        }
    }
    return pick ? *pick : none;
}

void GR_D3D_DetectManualClears() {
    if (g_GR.vanilla || g_GR.adapters.empty()) return;
    std::string d = g_GR.adapters[0].description;
    // The name is lowered so that the search ignores case. The cast is needed because tolower is
    // undefined for negative char values.
    for (char& c : d) c = (char)std::tolower((unsigned char)c);
    if (d.find("intel") != std::string::npos) {
        g_GR.manualClears = true;
        g_GR.fullBuffers = true;
        SilentLog("Switching to manual clears\n");
    }
}

bool GR_D3D_ShadersSupported() {
    if (!g_GR.device) return false;
    const rdev::Caps& c = g_GR.device->GetCaps();
    // The version sits in the low 16 bits as major and minor byte, so 0x200 is 2.0; the mask
    // removes the marker in the high half that would make any version pass.
    return (c.vertexShaderVersion & 0xFFFF) >= 0x200 && (c.pixelShaderVersion & 0xFFFF) >= 0x200;
}

static void ReadClientSize(SDL_Window* window, int fallbackW, int fallbackH) {
    if (window) {
        int w = 0, h = 0;
        pwin::GetClientSize(window, &w, &h);
        g_GR.clientWidth = w;
        g_GR.clientHeight = h;
    } else if (g_GR.clientWidth <= 0 || g_GR.clientHeight <= 0) {
        g_GR.clientWidth = fallbackW;
        g_GR.clientHeight = fallbackH;
    }
}

// Option bits used here: 1 fullscreen, 2 vsync, 4 softwareVP, 8 interpolation, 16 keepAspect. Bit
// 4 only switches its field on; without it an earlier value stays.
bool GR_D3D_CreateDevice(SDL_Window* window, int width, int height, int options) {
    g_GR.window = window;
    // The desktop compositor hook of the original platform does not exist here: the plain interface is used
    // and the alternate sync method, which needs it, is switched off.
    if (g_GR.usePlainInterface) g_GR.alternateSync = false;
    g_GR.vsync = (options & 2) != 0;
    g_GR.interpolate = (options & 8) != 0;
    for (int i = 0; i < 8; i++) g_Legacy.interpolation[i] = g_GR.interpolate;
    if (options & 4) g_GR.softwareVP = true;
    g_GR.keepAspect = (options & 16) != 0;
    SilentLog("Create D3D9 interface\n");
    g_GR.managedPool = true;
    SilentLog("Enumerate Adapters\n");
    GR_D3D_EnumerateAdapters();
    // Must follow the enumeration, since it looks at the first adapter's description.
    GR_D3D_DetectManualClears();
    (void)GR_D3D_SelectMode(width, height);
    // Fullscreen takes the first adapter's desktop size in place of the size asked for; with no
    // adapters the asked size stands.
    if ((options & 1) && !g_GR.adapters.empty()) {
        width = g_GR.adapters[0].desktopWidth;
        height = g_GR.adapters[0].desktopHeight;
    }
    SilentLog("Selected Resolution: %dx%d\n", width, height);
    g_GR.swapEffect = g_GR.alternateSync ? 5 : 3;
    g_GR.multisampleType = 0;
    g_GR.fullscreen = (options & 1) != 0;
    if (g_GR.fullscreen) pwin::SetFullscreen(window, true);
    // GR_D3D_Init passes the smaller of the asked and client sizes, which can be 0, so each side
    // is raised to at least 1 before the device is built.
    if (width < 1) width = 1;
    if (height < 1) height = 1;
    delete g_GR.device;
    g_GR.device = new rdev::Device(window, width, height);
    // An unchanged frame is neither drawn again nor presented (an idle program costs next to nothing).
    g_GR.device->SetFrameReuse(true);
    g_GR.backBufferWidth = width;
    g_GR.backBufferHeight = height;
    g_GR.multisampleMask = 0; // the software device draws without multisampling
    g_GR.mrtCount = std::min(g_GR.device->GetCaps().simultaneousRTs, 4);
    // A new device starts with no size change owed; -1 in either field means none.
    g_GR.pendingWidth = g_GR.pendingHeight = -1;
    g_GR.sizeRequested = false;
    g_GR.windowedWidth = width;
    g_GR.windowedHeight = height;
    SilentLog("Graphics initialisation end...\n");
    return true;
}

bool GR_D3D_Init(SDL_Window* window, int width, int height, int options) {
    g_GR.displayOptions = options;
    ReadClientSize(window, width, height);
    // The screen never exceeds the client area: 1024x768 asked for in an 800x600 window gives
    // 800x600.
    g_GR.screenWidth = std::min(width, g_GR.clientWidth);
    g_GR.screenHeight = std::min(height, g_GR.clientHeight);
    int depth = GR_Display_GetColourDepth();
    if (depth != 16 && depth != 32 && depth != -1) {
        GR_D3D_MessageBox("This program requires 16-bit (High Color) or 32-bit (Full Color) mode. Please change this in your "
                          "display properties and run again.");
        return false;
    }
    bool result = GR_D3D_CreateDevice(window, g_GR.screenWidth, g_GR.screenHeight, options);
    GR_Matrix_Set(MATRIX_WORLD, Matrix44::Identity());
    GR_Texture_FreeTable();
    // The defaults must be in g_States before GR_State_RestoreDevice, which sends what is
    // remembered there to the device.
    g_States.SetDefaults();
    GR_State_RestoreDevice();
    GR_D3D_Clear(0, 7);
    if (g_GR.device) {
        // Flushed first so that vertices still waiting in the batch are drawn with the viewport
        // they were meant for, not the new one.
        GraphicsFlush();
        g_GR.viewportX = g_GR.viewportY = 0;
        g_GR.viewportWidth = g_GR.backBufferWidth;
        g_GR.viewportHeight = g_GR.backBufferHeight;
        GR_D3D_ApplyViewport(0, 0, g_GR.backBufferWidth, g_GR.backBufferHeight);
    }
    GR_Transform_SetView2D(0, 0, (float)g_GR.backBufferWidth, (float)g_GR.backBufferHeight, 0);
    GR_Timing_Init();
    // Made only when there is none. GR_D3D_Shutdown sets the id back to -1, so the next start
    // makes a fresh one.
    if (g_GR.whiteTextureId == -1) {
        static const uint8_t white[4] = {0xFF, 0xFF, 0xFF, 0xFF};
        g_GR.whiteTextureId = GR_Texture_CreateFromData(1, 1, white, 4);
        if (GR_Texture_IsValid(g_GR.whiteTextureId)) g_GR.whiteTexture = GR_Texture_GetObject(g_GR.whiteTextureId);
    }
    return result;
}

void GR_D3D_FinishInit() {}

void GR_D3D_SetScreenSize(int width, int height) {
    width = std::min(width, GR_Display_GetWidth());
    height = std::min(height, GR_Display_GetHeight());
    // The comparison uses the sizes already capped to the desktop. An unchanged size returns here
    // without a flush or a new view, so repeated calls cost little.
    if (width == g_GR.screenWidth && height == g_GR.screenHeight) return;
    g_GR.screenWidth = width;
    g_GR.screenHeight = height;
    if (g_GR.device) {
        GraphicsFlush();
        g_GR.viewportX = g_GR.viewportY = 0;
        g_GR.viewportWidth = width;
        g_GR.viewportHeight = height;
        GR_D3D_ApplyViewport(0, 0, width, height);
    }
    GR_Transform_SetView2D(0, 0, (float)width, (float)height, 0);
}

void GR_D3D_GetScreenSize(int* width, int* height) {
    if (width) *width = g_GR.screenWidth;
    if (height) *height = g_GR.screenHeight;
}

void GR_D3D_RefitWindow() {
    // Only a size the game asked for: a size the user dragged the window to is the window's already.
    if (g_GR.fullscreen || !g_GR.sizeRequested || g_GR.pendingWidth == -1 || g_GR.pendingHeight == -1 || !g_GR.window)
        return;
    // The pending size is left in place: GR_D3D_Reset still has to give it to the device, and
    // clears it afterwards.
    pwin::SetClientSize(g_GR.window, g_GR.pendingWidth, g_GR.pendingHeight);
    GR_D3D_SetScreenSize(g_GR.pendingWidth, g_GR.pendingHeight);
}

// Returns true only for the call that actually showed the window; later calls find the flag
// cleared and do nothing.
bool GR_D3D_ShowPendingWindow() {
    if (!g_GR.windowPendingShow) return false;
    int repeats = (g_GR.displayOptions & 0x4000) ? 1 : 10;
    for (int i = 0; i < repeats; i++) {
        pwin::ShowWindow(g_GR.window);
        pwin::PumpEvents();
    }
    g_GR.windowPendingShow = false;
    return true;
}

void GR_D3D_LeaveFullscreen() {
    GR_D3D_ShowPendingWindow();
    if (!g_GR.fullscreen) return;
    // Cleared before the reset, because GR_D3D_Reset chooses between its window and fullscreen
    // paths by this flag.
    g_GR.fullscreen = false;
    bool open = g_GR.sceneCount != 0;
    // A reset must not fall inside an open frame, so the frame is ended first and a new one
    // started afterwards.
    if (open) End_Frame(false);
    GR_D3D_Reset();
    if (open) Start_Frame();
}

// Only records the choice; any level other than 2, 4, 8 or 16 means none. GR_D3D_Reset puts both
// fields back to 0 and 3, as the device has no multisampling.
void GR_D3D_SetMultisample(int level) {
    if (level == 2 || level == 4 || level == 8 || level == 16) {
        g_GR.multisampleType = level;
        g_GR.swapEffect = 1;
    } else {
        g_GR.multisampleType = 0;
        g_GR.swapEffect = 3;
    }
}

void GR_D3D_SetVsync(bool on) { g_GR.vsync = on; }

bool GR_D3D_Reset() {
    g_GR.sizeRequested = false; // carried out now (or refused): later reports count again
    bool leavingFullscreen = false;
    // A savedWidth other than -1 while not fullscreen means fullscreen is being left. The saved
    // size then becomes the pending one, unless a newer request is already waiting, and is used
    // up.
    if (!g_GR.fullscreen && g_GR.savedWidth != -1) {
        leavingFullscreen = true;
        if (g_GR.pendingWidth == -1 || g_GR.pendingHeight == -1) {
            g_GR.pendingWidth = g_GR.savedWidth;
            g_GR.pendingHeight = g_GR.savedHeight;
        }
        g_GR.savedWidth = g_GR.savedHeight = -1;
    }
    GR_RenderTarget_PopAll();
    if (!g_GR.device) return false;
    // The software device has no multisampled back buffers.
    if (g_GR.multisampleType != 0) {
        g_GR.multisampleType = 0;
        g_GR.swapEffect = 3;
    }
    // Read only now, since the block above may have turned the saved size into a pending one.
    bool pending = g_GR.pendingWidth != -1 && g_GR.pendingHeight != -1;
    int w = pending ? g_GR.pendingWidth : g_GR.backBufferWidth;
    int h = pending ? g_GR.pendingHeight : g_GR.backBufferHeight;
    if (!g_GR.fullscreen) {
        if (leavingFullscreen) pwin::SetFullscreen(g_GR.window, false);
        // The window size is chosen in the order pending, remembered windowed size, back buffer.
        // With nothing pending, 800x600 remembered and a 1920x1080 back buffer, the result is
        // 800x600.
        if (!pending && g_GR.windowedWidth > 0) {
            w = g_GR.windowedWidth;
            h = g_GR.windowedHeight;
        }
        g_GR.clientWidth = w;
        g_GR.clientHeight = h;
    } else {
        pwin::SetFullscreen(g_GR.window, true);
        // Fullscreen always takes the desktop size; a pending size is not lost but stored further
        // down as the size for a later return to a window.
        w = GR_Display_GetWidth();
        h = GR_Display_GetHeight();
    }
    // On failure the pending size stays set, so a later reset can still carry it out.
    if (!g_GR.device->Reset(w, h)) {
        GR_ConsoleOutput("Reset() Failed: %X\n", 0x8876086Cu);
        return false;
    }
    g_GR.backBufferWidth = w;
    g_GR.backBufferHeight = h;
    if (pending) {
        if (!g_GR.fullscreen) {
            g_GR.backBufferWidth = g_GR.pendingWidth;
            g_GR.backBufferHeight = g_GR.pendingHeight;
        }
        GR_D3D_SetScreenSize(g_GR.backBufferWidth, g_GR.backBufferHeight);
    }
    if (!g_GR.fullscreen) {
        if (pending) {
            g_GR.windowedWidth = g_GR.pendingWidth;
            g_GR.windowedHeight = g_GR.pendingHeight;
        }
        w = g_GR.windowedWidth;
        h = g_GR.windowedHeight;
        g_GR.clientWidth = w;
        g_GR.clientHeight = h;
        if (g_GR.window) {
            pwin::SetClientSize(g_GR.window, w, h);
            if (!g_GR.noCentre) pwin::CentreWindow(g_GR.window);
        }
        // Needed when nothing was pending, as the call above is then skipped; after that call with
        // the same size it returns early.
        GR_D3D_SetScreenSize(w, h);
    } else if (pending) {
        g_GR.windowedWidth = g_GR.pendingWidth;
        g_GR.windowedHeight = g_GR.pendingHeight;
    }
    // noCentre holds for one completed reset only, so the next one centres the window again.
    g_GR.noCentre = false;
    GR_D3D_Clear(0, 7);
    g_GR.pendingWidth = g_GR.pendingHeight = -1;
    GR_State_RestoreDevice();
    return true;
}

bool GR_D3D_ResetDisplay() {
    // Surfaces go before the device is reset, and they stay freed even if the reset then fails.
    GR_Surface_FreeAll();
    if (!GR_D3D_Reset()) return false;
    GR_D3D_Clear(0, 7);
    if (g_GR_LayerFormat) g_States.ReapplyAll();
    else GR_State_RestoreDevice();
    return true;
}

void GR_State_RestoreDevice() {
    if (!g_GR.device) return;
    GR_D3D_EnableNormalizeNormals();
    GR_Light_ReapplyDevice();
    g_States.SetRenderState(12, 1);
    g_States.SetRenderState(1, (GR_3D_GetMode() && g_Legacy.hidden) ? 1 : 0);
    GR_3D_ReapplyFog();
    GR_Texture_SetStage(0, nullptr);
    GR_Texture_SetInterpolation(g_GR.interpolate);
    GraphicsFlush();
    GR_Texture_SetStageOps(true);
    GR_Texture_SetRepeat(g_Legacy.repeat[0] != 0);
    // Comes last so that it also covers the states set earlier in this function.
    g_States.ReapplyAll();
}

void GR_D3D_Shutdown() {
    // Id 0 is a valid texture; only negative ids mean none. Textures, surfaces and pooled vertex
    // buffers are all given up while the device still exists, before GR_D3D_Release deletes it.
    if (g_GR.whiteTextureId >= 0) GR_Texture_FreeByIndex(g_GR.whiteTextureId);
    g_GR.whiteTextureId = -1;
    g_GR.whiteTexture = nullptr;
    GR_Surface_FreeAll();
    GR_Batch_FreePool();
    GR_D3D_Release();
    // The client size goes with the device: the next one reads its window's, or without a window takes its own.
    g_GR.clientWidth = g_GR.clientHeight = 0;
    // So does a size asked for and the display reset owed for it: a program started again in this process (a
    // game change, a restart) must not carry out the last run's request some frames into its own.
    g_GR.displayResetCountdown = 0;
    g_GR.sizeRequested = false;
    g_GR.pendingWidth = g_GR.pendingHeight = -1;
}

void GR_D3D_Release() {
    // Render targets are popped while there is still a device to switch back on.
    GR_RenderTarget_PopAll();
    delete g_GR.device;
    // Nulling the pointer makes GR_D3D_HasDevice report false and a second release harmless, since
    // deleting null does nothing.
    g_GR.device = nullptr;
    // Forgotten too, or the first reset of the next device would take itself for a return from
    // fullscreen.
    g_GR.savedWidth = g_GR.savedHeight = -1;
}

void GR_D3D_PrintFrameRateStats() {}
