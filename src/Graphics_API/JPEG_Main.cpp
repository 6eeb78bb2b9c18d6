// JPEG decoding over libjpeg and GIF decoding over giflib, both from memory.
#include "Graphics_API/JPEG_Main.h"
#include "Graphics_API/Image_Common.h"
#include "Platform/MemoryManager.h"
#include <csetjmp>
#include <cstdio>
#include <cstring>
extern "C" {
#include <jpeglib.h>
#include <jerror.h>
}
#include <gif_lib.h>

// ---- JPEG ----

namespace {

// A flat 8 x 8 block costs a few bits per component, so even a blank image needs about a byte for every hundred
// pixels; claims far beyond that are not images.
constexpr int64_t JPEG_MAX_PIXELS_PER_BYTE = 1024;

// Keeps the whole state of one decode in a heap object, because a longjmp out of libjpeg can leave
// locals changed since the setjmp with indeterminate values. JPEG_Decode creates and zeroes it,
// DecodeGuarded fills it, and the callbacks reach it through client_data. JPEG_Decode then frees
// the row and the library's state on success and failure alike; the pixels go to the caller on
// success.
struct JPEGJob {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    jmp_buf jump;
    jpeg_source_mgr src;
    const uint8_t* data;
    size_t size;
    bool ranOut;
    uint8_t* row;
    uint32_t* pixels;
    char message[JMSG_LENGTH_MAX];
};

// In static storage because the source keeps pointing here after SrcFill returns.
const JOCTET kFakeEOI[2] = {0xFF, JPEG_EOI};

void SrcInit(j_decompress_ptr) {}
void SrcTerm(j_decompress_ptr) {}

// Everything is handed over at once; asked for more, the source answers with an end-of-image marker.
boolean SrcFill(j_decompress_ptr cinfo) {
    auto* job = reinterpret_cast<JPEGJob*>(cinfo->client_data);
    job->ranOut = true;
    cinfo->src->next_input_byte = kFakeEOI;
    cinfo->src->bytes_in_buffer = 2;
    // FALSE would tell libjpeg to suspend and wait for more input, which never comes.
    return TRUE;
}

void SrcSkip(j_decompress_ptr cinfo, long count) {
    if (count <= 0) return;
    jpeg_source_mgr* src = cinfo->src;
    if ((size_t)count > src->bytes_in_buffer) {
        // Skipping past the end: the data has run out.
        src->next_input_byte += src->bytes_in_buffer;
        // An empty buffer makes the next read call SrcFill, and that is where ranOut gets set.
        src->bytes_in_buffer = 0;
        return;
    }
    src->next_input_byte += count;
    src->bytes_in_buffer -= (size_t)count;
}

// libjpeg requires that this does not return, so it stores the reason and jumps back to the setjmp
// in DecodeGuarded.
void JPEGErrorExit(j_common_ptr cinfo) {
    auto* job = reinterpret_cast<JPEGJob*>(cinfo->client_data);
    (*cinfo->err->format_message)(cinfo, job->message);
    longjmp(job->jump, 1);
}

void JPEGOutputMessage(j_common_ptr) {}

bool DecodeGuarded(JPEGJob* job, int32_t* width, int32_t* height) {
    // Set before the first library call, since an error there ends in JPEGErrorExit. The jump
    // skips the rest of this function, so cleanup is left to JPEG_Decode.
    if (setjmp(job->jump)) return false;
    j_decompress_ptr cinfo = &job->cinfo;
    jpeg_create_decompress(cinfo);
    cinfo->client_data = job;
    job->src.init_source = SrcInit;
    job->src.fill_input_buffer = SrcFill;
    job->src.skip_input_data = SrcSkip;
    job->src.resync_to_restart = jpeg_resync_to_restart;
    job->src.term_source = SrcTerm;
    job->src.next_input_byte = job->data;
    job->src.bytes_in_buffer = job->size;
    cinfo->src = &job->src;

    // With FALSE, a stream that holds just tables is reported rather than treated as an error; the
    // tables stay in cinfo for the image read by a later try.
    int header = jpeg_read_header(cinfo, FALSE);
    for (int tries = 0; header == JPEG_HEADER_TABLES_ONLY && !job->ranOut && tries < 16; ++tries)
        header = jpeg_read_header(cinfo, FALSE);
    if (header != JPEG_HEADER_OK || job->ranOut) {
        snprintf(job->message, sizeof job->message, "no image header");
        return false;
    }
    // Tested before jpeg_start_decompress, which allocates working memory according to these
    // sizes.
    if (!Image_SizeAllowed(cinfo->image_width, cinfo->image_height, job->size, JPEG_MAX_PIXELS_PER_BYTE)) {
        snprintf(job->message, sizeof job->message, "image size %ux%u out of range", cinfo->image_width,
                 cinfo->image_height);
        return false;
    }
    jpeg_start_decompress(cinfo);
    const int32_t w = (int32_t)cinfo->output_width, h = (int32_t)cinfo->output_height;
    const int comps = cinfo->output_components;
    // Grey, colour or inks: any other count of components (two) names no colours the image could be shown in.
    if (!Image_SizeAllowed(w, h, job->size, JPEG_MAX_PIXELS_PER_BYTE) || (comps != 1 && comps != 3 && comps != 4)) {
        snprintf(job->message, sizeof job->message, "unsupported output layout");
        return false;
    }
    job->row = (uint8_t*)MEM_ALLOC((size_t)w * comps, false);
    job->pixels = (uint32_t*)MEM_ALLOC((size_t)w * h * 4, true);
    if (!job->row || !job->pixels) {
        snprintf(job->message, sizeof job->message, "out of memory");
        return false;
    }
    // Four components are inks (JPEG holds no alpha): cyan, magenta, yellow and black, which Adobe's files (those
    // with its marker) store inverted. They become an opaque colour.
    const bool inverted = cinfo->saw_Adobe_marker;
    while (cinfo->output_scanline < cinfo->output_height) {
        // Read first, because jpeg_read_scanlines advances output_scanline.
        uint32_t y = cinfo->output_scanline;
        JSAMPROW rows[1] = {job->row};
        // Stopping short makes jpeg_finish_decompress raise an error, so an incomplete image still
        // fails.
        if (jpeg_read_scanlines(cinfo, rows, 1) != 1) break;
        uint32_t* out = job->pixels + (size_t)y * w;
        const uint8_t* s = job->row;
        for (int32_t x = 0; x < w; ++x, s += comps) {
            switch (comps) {
            // Multiplying copies the grey level into three bytes: 0x80 becomes 0x808080.
            case 1: out[x] = 0xFF000000u | s[0] * 0x010101u; break;
            case 3: out[x] = 0xFF000000u | (uint32_t)s[0] << 16 | (uint32_t)s[1] << 8 | s[2]; break;
            case 4: {
                uint32_t c = s[0], m = s[1], y3 = s[2], k = s[3];
                // From here on 255 means no ink, in both kinds of file.
                if (!inverted) c = 255 - c, m = 255 - m, y3 = 255 - y3, k = 255 - k;
                // Each ink is scaled by black and rounded: c = 200 with k = 128 gives (25600 +
                // 127) / 255 = 100.
                out[x] = 0xFF000000u | (c * k + 127) / 255 << 16 | (m * k + 127) / 255 << 8 | (y3 * k + 127) / 255;
                break;
            }
            default: break;
            }
        }
    }
    if (job->ranOut) {
        // The library pads a cut-off image with grey; a truncated file is refused instead.
        snprintf(job->message, sizeof job->message, "data ended before the image was complete");
        return false;
    }
    // An error raised here still jumps out, so width and height are written after it.
    jpeg_finish_decompress(cinfo);
    *width = w;
    *height = h;
    return true;
}

} // namespace

// The caller owns the returned buffer. Both sizes are cleared first so that an early return leaves
// them zero, and either pointer may be null.
uint32_t* JPEG_Decode(const void* data, size_t size, int32_t* width, int32_t* height) {
    if (width) *width = 0;
    if (height) *height = 0;
    if (!data || size < 4) {
        Image_ConsoleOutput("JPEG_Decode :: not a JPEG image\n");
        return nullptr;
    }
    JPEGJob* job = new JPEGJob;
    // The zeroes let the cleanup below work wherever the decode stopped: jpeg_destroy_decompress
    // skips a struct with no memory manager, and an empty message selects the general text.
    std::memset(job, 0, sizeof *job);
    job->data = (const uint8_t*)data;
    job->size = size;
    job->cinfo.err = jpeg_std_error(&job->err);
    job->err.error_exit = JPEGErrorExit;
    job->err.output_message = JPEGOutputMessage;
    // Needed before DecodeGuarded runs, because creating the decompressor can already fail and
    // JPEGErrorExit finds the job through this field.
    job->cinfo.client_data = job;
    int32_t w = 0, h = 0;
    bool ok = DecodeGuarded(job, &w, &h);
    jpeg_destroy_decompress(&job->cinfo);
    MEM_FREE(job->row);
    uint32_t* result = job->pixels;
    if (!ok) {
        Image_ConsoleOutput("JPEG_Decode :: %s\n", job->message[0] ? job->message : "decoding failed");
        MEM_FREE(result);
        result = nullptr;
        w = h = 0;
    }
    delete job;
    if (width) *width = w;
    if (height) *height = h;
    return result;
}

// ---- GIF ----

namespace {

// LZW codes of at most 12 bits stand for at most 4096 pixels each.
constexpr int64_t GIF_MAX_PIXELS_PER_BYTE = 3000;

// Lives on GIF_Decode's stack and must outlast the giflib handle, which holds its address. pos
// never passes size, so the subtraction in GIFRead can't wrap.
struct GIFSource {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

int GIFRead(GifFileType* gif, GifByteType* out, int count) {
    auto* src = static_cast<GIFSource*>(gif->UserData);
    if (count <= 0) return 0;
    size_t n = (size_t)count;
    // With 100 bytes and pos 95, a request for 10 gets 5; giflib takes the short count as a failed
    // read.
    if (n > src->size - src->pos) n = src->size - src->pos;
    std::memcpy(out, src->data + src->pos, n);
    src->pos += n;
    return (int)n;
}

// Reads up to the first image: its graphics-control extension's transparent index and its raster, placed on a
// canvas of the logical screen's size (grown to hold the image when the screen is smaller). Pixels outside the
// image and raster indices beyond the colour map stay transparent black.
const char* ReadFirstImage(GifFileType* gif, size_t dataSize, uint32_t** outPixels, int32_t* outW, int32_t* outH) {
    // No raster index equals -1, so without the extension no pixel is skipped as transparent.
    int transparent = -1;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) return "damaged record";
        if (type == TERMINATE_RECORD_TYPE) return "no image in file";
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) return "damaged extension";
            // ext[0] is the block's length; bit 0 of ext[1] says whether the index in ext[4]
            // applies. A later block replaces an earlier one.
            if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] == 4)
                transparent = (ext[1] & 1) ? ext[4] : -1;
            // The remaining sub-blocks must be read off, or the next record type would be taken
            // from the middle of the extension.
            while (ext) {
                if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) return "damaged extension";
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) return "damaged record";
        if (DGifGetImageDesc(gif) == GIF_ERROR) return "damaged image descriptor";
        const GifImageDesc& d = gif->Image;
        int64_t iw = d.Width, ih = d.Height;
        int64_t cw = gif->SWidth, ch = gif->SHeight;
        // A screen 10 pixels wide with a 6-pixel image at Left 8 grows to 14, which keeps the row
        // writes below inside the canvas.
        if (cw < d.Left + iw) cw = d.Left + iw;
        if (ch < d.Top + ih) ch = d.Top + ih;
        // Both are tested because a small raster may sit on a huge screen, and the canvas is what
        // gets allocated.
        if (!Image_SizeAllowed(iw, ih, dataSize, GIF_MAX_PIXELS_PER_BYTE) ||
            !Image_SizeAllowed(cw, ch, dataSize, GIF_MAX_PIXELS_PER_BYTE))
            return "image size out of range";
        // The image's own colour map takes precedence over the file's shared one.
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
        if (!map || !map->Colors || map->ColorCount <= 0) return "no colour map";

        GifPixelType* line = (GifPixelType*)MEM_ALLOC((size_t)iw, false);
        uint32_t* pixels = (uint32_t*)MEM_ALLOC((size_t)cw * ch * 4, true);
        if (!line || !pixels) {
            MEM_FREE(line);
            MEM_FREE(pixels);
            return "out of memory";
        }
        // Interlaced rows arrive in four passes: with 10 rows these are 0 and 8, then 4, then 2
        // and 6, then the odd ones.
        static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
        const int passes = d.Interlace ? 4 : 1;
        for (int pass = 0; pass < passes; ++pass) {
            int start = d.Interlace ? kStart[pass] : 0, step = d.Interlace ? kStep[pass] : 1;
            for (int64_t y = start; y < ih; y += step) {
                if (DGifGetLine(gif, line, (int)iw) == GIF_ERROR) {
                    MEM_FREE(line);
                    MEM_FREE(pixels);
                    return "damaged or truncated raster";
                }
                uint32_t* out = pixels + (size_t)(d.Top + y) * cw + d.Left;
                for (int64_t x = 0; x < iw; ++x) {
                    int index = line[x];
                    if (index == transparent || index >= map->ColorCount) continue;
                    const GifColorType& c = map->Colors[index];
                    out[x] = 0xFF000000u | (uint32_t)c.Red << 16 | (uint32_t)c.Green << 8 | c.Blue;
                }
            }
        }
        MEM_FREE(line);
        *outPixels = pixels;
        *outW = (int32_t)cw;
        *outH = (int32_t)ch;
        // Null means success; a failure returns its reason and leaves the out parameters alone.
        return nullptr;
    }
}

} // namespace

uint32_t* GIF_Decode(const void* data, size_t size, int32_t* width, int32_t* height) {
    if (width) *width = 0;
    if (height) *height = 0;
    GIFSource src{(const uint8_t*)data, data ? size : 0, 0};
    int error = 0;
    GifFileType* gif = data ? DGifOpen(&src, GIFRead, &error) : nullptr;
    if (!gif) {
        Image_ConsoleOutput("GIF_Decode :: cannot open GIF (%s)\n",
                            data ? (GifErrorString(error) ? GifErrorString(error) : "unknown error") : "no data");
        return nullptr;
    }
    uint32_t* pixels = nullptr;
    int32_t w = 0, h = 0;
    const char* failure = ReadFirstImage(gif, size, &pixels, &w, &h);
    // Closed before the result is examined, so both outcomes release the handle. The pixels are a
    // separate allocation and the failure texts are literals, so both outlive it.
    DGifCloseFile(gif, &error);
    if (failure) {
        Image_ConsoleOutput("GIF_Decode :: %s\n", failure);
        return nullptr;
    }
    if (width) *width = w;
    if (height) *height = h;
    return pixels;
}
