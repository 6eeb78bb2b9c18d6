// Small image files made in memory with the image libraries' own encoders, and outside fixture files.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include <png.h>
extern "C" {
#include <jpeglib.h>
}
#include <gif_lib.h>

using Bytes = std::vector<uint8_t>;

// An empty result stands both for a file that cannot be opened and for one that holds no bytes, so
// a caller that depends on the file has to check for it.
inline Bytes ReadWholeFile(const std::string& path) {
    Bytes out;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return out;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    fclose(f);
    return out;
}

struct PNGLayout {
    int width = 1, height = 1;
    int colourType = PNG_COLOR_TYPE_RGB_ALPHA;
    int bitDepth = 8;
    bool interlace = false;
    std::vector<png_color> palette;
    std::vector<uint8_t> trns;       // palette alpha entries
    // Borrowed, so the colour must stay alive until MakePNG returns.
    const png_color_16* trnsColour = nullptr;
    Bytes rows;                      // height rows of packed samples as libpng expects them
};

inline void PNGAppend(png_structp png, png_bytep data, png_size_t n) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}
// Given to libpng in place of null, which would select its default flush, and that one treats the
// io pointer as a FILE*.
inline void PNGNoFlush(png_structp) {}

inline Bytes MakePNG(const PNGLayout& s) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // With no error handler given, libpng reports a failure by jumping back here, so a layout it
    // refuses comes out as an empty result.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, PNGAppend, PNGNoFlush);
    png_set_IHDR(png, info, s.width, s.height, s.bitDepth, s.colourType,
                 s.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!s.palette.empty()) png_set_PLTE(png, info, s.palette.data(), (int)s.palette.size());
    // Either source is enough: with only trnsColour set, the alpha pointer is null and its count
    // 0.
    if (!s.trns.empty() || s.trnsColour)
        png_set_tRNS(png, info, s.trns.empty() ? nullptr : s.trns.data(), (int)s.trns.size(),
                     const_cast<png_color_16*>(s.trnsColour));
    png_write_info(png, info);
    // The row length comes from the data rather than from the format, so rows must divide evenly
    // by height: 2 x 2 pixels of 8-bit RGBA are 16 bytes, giving a stride of 8.
    size_t stride = s.rows.size() / s.height;
    std::vector<png_bytep> rows(s.height);
    for (int y = 0; y < s.height; ++y) rows[y] = const_cast<uint8_t*>(s.rows.data()) + y * stride;
    // Runs the seven Adam7 passes itself when interlacing is on, so rows are complete and in
    // display order either way.
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// comps 1 (grey), 2 (two channels that name no colours), 3 (RGB) or 4 (CMYK; with Adobe's marker unless asked
// otherwise).
inline Bytes MakeJPEG(int width, int height, int comps, const Bytes& samples, int quality = 95,
                      bool progressive = false, bool adobeMarker = true) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    // The standard handler prints the message and exits the process on a fatal error, unlike
    // MakePNG, which returns empty.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long memSize = 0;
    jpeg_mem_dest(&c, &mem, &memSize);
    c.image_width = width;
    c.image_height = height;
    c.input_components = comps;
    // Has to be set before jpeg_set_defaults, which picks the file's colour space from it. The
    // later settings follow that call because it would reset them.
    c.in_color_space = comps == 1 ? JCS_GRAYSCALE : comps == 2 ? JCS_UNKNOWN : comps == 3 ? JCS_RGB : JCS_CMYK;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    if (comps == 4) c.write_Adobe_marker = adobeMarker ? TRUE : FALSE;
    if (progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        // Samples are packed without padding: row 2 of an RGB image 3 pixels wide starts at 2 * 3
        // * 3 = 18.
        JSAMPROW row = const_cast<uint8_t*>(samples.data()) + (size_t)c.next_scanline * width * comps;
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    // The library allocates the buffer and settles its address and size only in
    // jpeg_finish_compress. It belongs to the caller, hence the copy and the free.
    Bytes out(mem, mem + memSize);
    jpeg_destroy_compress(&c);
    free(mem);
    return out;
}

struct GIFSpec {
    int screenW = 1, screenH = 1;
    int left = 0, top = 0, width = 1, height = 1;
    std::vector<GifColorType> globalMap, localMap; // sizes must be powers of two
    int transparent = -1;
    bool interlace = false;
    Bytes raster; // width x height indices, rows in display order
};

inline int GIFAppend(GifFileType* gif, const GifByteType* data, int n) {
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + n);
    // giflib takes a count other than n as a failed write.
    return n;
}

inline Bytes MakeGIF(const GIFSpec& s) {
    Bytes out;
    int err = 0;
    GifFileType* gif = EGifOpen(&out, GIFAppend, &err);
    // Must precede the screen descriptor, since the version is written in the header along with
    // it.
    EGifSetGifVersion(gif, true);
    ColorMapObject* global =
        s.globalMap.empty() ? nullptr : GifMakeMapObject((int)s.globalMap.size(), s.globalMap.data());
    ColorMapObject* local =
        s.localMap.empty() ? nullptr : GifMakeMapObject((int)s.localMap.size(), s.localMap.data());
    EGifPutScreenDesc(gif, s.screenW, s.screenH, 8, 0, global);
    // Index 0 can be transparent too, so only a negative value leaves the extension out. It
    // applies to the image that follows it, so it goes before the image descriptor.
    if (s.transparent >= 0) {
        GifByteType gce[4] = {1, 0, 0, (GifByteType)s.transparent};
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, gce);
    }
    EGifPutImageDesc(gif, s.left, s.top, s.width, s.height, s.interlace, local);
    static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    // giflib only flags the image as interlaced; the rows must arrive in pass order. For height 8
    // that is 0, then 4, then 2 and 6, then 1, 3, 5 and 7.
    for (int pass = 0; pass < (s.interlace ? 4 : 1); ++pass)
        for (int y = s.interlace ? start[pass] : 0; y < s.height; y += s.interlace ? step[pass] : 1)
            EGifPutLine(gif, const_cast<uint8_t*>(s.raster.data()) + (size_t)y * s.width, s.width);
    EGifCloseFile(gif, &err);
    // giflib stored its own copies of both maps, so these are still ours to free; null is
    // accepted.
    GifFreeMapObject(global);
    GifFreeMapObject(local);
    return out;
}
