// PNG files of the builder: source images read into 0xAARRGGBB words and texture pages written back.
#include "Build.h"
#include <png.h>

// The header is read and its size checked before any pixel memory is reserved. At the limit of
// 16384 x 16384 the buffer is 268,435,456 words, or 1 GiB.
PackImage ReadPngImage(const std::string& path, const std::string& where) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        throw BuildError(where + ": cannot read " + path + " as PNG (" + image.message + ")");
    if (image.width == 0 || image.height == 0 || image.width > 16384 || image.height > 16384) {
        // The begun read still holds libpng's state, so it has to be released before throwing. A
        // successful png_image_finish_read releases it itself.
        png_image_free(&image);
        throw BuildError(where + ": " + path + " has an unusable size");
    }
    // BGRA bytes in memory are 0xAARRGGBB words on this (little-endian) host.
    image.format = PNG_FORMAT_BGRA;
    PackImage out;
    out.width = (int32_t)image.width;
    out.height = (int32_t)image.height;
    out.pixels.resize((size_t)image.width * image.height);
    // A row stride of 0 means tightly packed rows, which matches the width x height vector.
    if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
        std::string why = image.message;
        png_image_free(&image);
        throw BuildError(where + ": cannot decode " + path + " (" + why + ")");
    }
    return out;
}

// The caller must supply pixels, and a colormap for palette formats, laid out as `format` says
// with no padding between rows.
std::vector<uint8_t> EncodePngImage(int32_t width, int32_t height, uint32_t format, const void* pixels,
                                    const void* colormap, uint32_t colormapEntries, const std::string& what) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = (png_uint_32)width;
    image.height = (png_uint_32)height;
    image.format = format;
    image.colormap_entries = colormapEntries;
    // The first pass measures the file, the second writes it.
    png_alloc_size_t size = 0;
    // With a null buffer libpng writes nothing and only stores the needed byte count in `size`.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels, 0, colormap))
        throw BuildError("cannot encode " + what + ": " + image.message);
    std::vector<uint8_t> out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels, 0, colormap))
        throw BuildError("cannot encode " + what + ": " + image.message);
    out.resize(size);
    return out;
}

std::vector<uint8_t> EncodePng(const std::vector<uint32_t>& pixels, int32_t width, int32_t height) {
    return EncodePngImage(width, height, PNG_FORMAT_BGRA, pixels.data(), nullptr, 0, "a texture page");
}

// An absolute path is kept. Otherwise "a.png" named in "game/main.txt" gives "game/a.png", and in
// a plain "main.txt" gives "./a.png".
std::string DirectivePath(const Directive& d, const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    size_t slash = d.file.find_last_of('/');
    return (slash == std::string::npos ? std::string(".") : d.file.substr(0, slash)) + "/" + path;
}
