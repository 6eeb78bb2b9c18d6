// The screen-saving run command (kept apart: it talks to the graphics back end).
#include "Code/VM_Error.h"
#include "Graphics_API/Graphics_Display.h"
#include "Graphics_API/Graphics_Surface.h"
#include "Graphics_API/PNG_Main.h"
#include "Platform/MemoryManager.h"
#include <cstdint>
#include <utility>

// Reads the application area of the current render target and writes it as a PNG file (the name mapped into
// the save area). False when nothing was written.
bool Command_ScreenSave(const char* fileName) {
    if (!fileName || !*fileName) {
        Error_Report("Trying to save screen to empty image file name.", false);
        return false;
    }
    int w = g_GR.screenWidth, h = g_GR.screenHeight;
    uint32_t* pixels = GR_Screen_ReadRect(w, h, 0, 0, &w, &h);
    if (!pixels) return false;
    // Blue, green, red, alpha to red, green, blue, alpha.
    uint8_t* bytes = reinterpret_cast<uint8_t*>(pixels);
    for (size_t i = 0; i < (size_t)w * (size_t)h; ++i) std::swap(bytes[4 * i], bytes[4 * i + 2]);
    bool ok = write_png_file(fileName, pixels, w, h);
    MemoryManager::Free(pixels);
    return ok;
}
