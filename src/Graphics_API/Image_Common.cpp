// Limits and console output of the image codecs.
#include "Graphics_API/Image_Common.h"
#include "Base/Base_Console.h"
#include <cstdarg>
#include <cstdio>

// Bounds the image size a decoder may accept, and passes the codecs' messages to the console.
bool Image_SizeAllowed(int64_t width, int64_t height, size_t dataSize, int64_t maxPixelsPerByte) {
    if (width <= 0 || height <= 0 || width > IMAGE_MAX_SIDE || height > IMAGE_MAX_SIDE) return false;
    int64_t pixels = width * height;
    if (pixels > IMAGE_MAX_PIXELS) return false;
    // With a ratio of 1024, 100 bytes of data admit 102400 + 1048576 = 1150976 pixels.
    return pixels <= (int64_t)dataSize * maxPixelsPerByte + 1024 * 1024;
}

void Image_ConsoleOutput(const char* fmt, ...) {
    char text[4096];
    va_list ap;
    va_start(ap, fmt);
    // Text beyond 4095 characters is cut off here.
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    g_MainConsole.Output("%s", text);
}
