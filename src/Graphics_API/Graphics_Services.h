// Services the graphics back end reports through, installed by the console, error and data-file subsystems.
#pragma once
#include <cstddef>
#include <cstdint>

// Console output (standard console). Default: the runner's main console.
void GR_ConsoleOutput(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
typedef void (*GR_ConsoleFn)(const char* text);
GR_ConsoleFn GR_SetConsole(GR_ConsoleFn fn);
// Runtime errors that are reported and, when not fatal, let the caller go on. Default: standard error.
typedef void (*GR_ErrorFn)(const char* text, bool fatal);
GR_ErrorFn GR_SetErrorHandler(GR_ErrorFn fn);
void GR_ReportError(const char* text, bool fatal);
// Layer-format game data (set by the data-file loader).
extern bool g_GR_LayerFormat;
// Decodes an image file (PNG, JPEG, GIF ...) into 0xAARRGGBB pixels (rows top first, allocated with
// MEM_ALLOC; the caller frees them). Installed by the image codecs; null: image files cannot be decoded.
typedef bool (*GR_ImageDecodeFn)(const uint8_t* data, size_t size, int* width, int* height, uint32_t** pixels);
void GR_SetImageDecoder(GR_ImageDecodeFn fn);
