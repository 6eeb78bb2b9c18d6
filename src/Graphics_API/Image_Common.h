// What the image codecs share: the limits that keep a hostile file from making the engine allocate without
// bound, and the console the codecs report to.
#pragma once
#include <cstddef>
#include <cstdint>

// Largest side and area a decoded image may have.
constexpr int64_t IMAGE_MAX_SIDE = 16384;
constexpr int64_t IMAGE_MAX_PIXELS = 64ll * 1024 * 1024;

// True when a width x height image may be decoded from size bytes of data: both sides positive and within the
// limits, and no more pixels than maxPixelsPerByte per byte of data (plus a small allowance) could describe.
// The ratio is a bound well above what the file format can compress to, so only impossible claims are refused.
bool Image_SizeAllowed(int64_t width, int64_t height, size_t dataSize, int64_t maxPixelsPerByte);

// Writes one printf-formatted line to the main console.
void Image_ConsoleOutput(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
