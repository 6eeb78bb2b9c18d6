// PNG decoding (over libpng, reading from memory) and PNG writing.
#include "Graphics_API/PNG_Main.h"
#include "Graphics_API/Image_Common.h"
#include "Graphics_API/Graphics_Textures.h"
#include "Support/LoadSave.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_Hash.h"
#include "os/OS_Files.h"
#include "os/OS_Threads.h"
#include <png.h>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

int32_t g_TextureGlobalScale = 1;

namespace {

PNGDecoderState* g_pngState = nullptr;

// Deflate cannot expand one byte into more than about 1032, so no real file holds more raw image bytes than this
// many per byte of file.
constexpr int64_t PNG_MAX_RAW_PER_BYTE = 1100;

// Per thread: a texture page may be decoded ahead on a thread of its own while the main thread decodes others.
thread_local char g_pngErrorText[256];

void PNGErrorHook(png_structp png, png_const_charp message) {
    snprintf(g_pngErrorText, sizeof g_pngErrorText, "%s", message ? message : "unknown error");
    png_longjmp(png, 1);
}

void PNGWarningHook(png_structp, png_const_charp) {}

void PNGReadHook(png_structp png, png_bytep out, png_size_t count) {
    auto* s = static_cast<PNGDecoderState*>(png_get_io_ptr(png));
    if (count > s->size - s->readPos) png_error(png, "data ended early");
    std::memcpy(out, s->data + s->readPos, count);
    s->readPos += count;
}

void DestroyReadStructs(PNGDecoderState* s) {
    if (s->png) {
        png_structp png = s->png;
        png_infop info = s->info, end = s->endInfo;
        png_destroy_read_struct(&png, info ? &info : nullptr, end ? &end : nullptr);
    }
    s->png = nullptr;
    s->info = nullptr;
    s->endInfo = nullptr;
}

// Everything that longjmp may skip lives in the state, so the function keeps no locals needing clean-up. The bytes
// come from the state's data, or through the read function given with its own source.
bool ReadPNGGuarded(PNGDecoderState* s, bool headerOnly, png_rw_ptr read = PNGReadHook, void* source = nullptr) {
    if (setjmp(png_jmpbuf(s->png))) return false;
    png_set_read_fn(s->png, source ? source : s, read);
    png_set_sig_bytes(s->png, 8);
#if defined(PNG_IGNORE_ADLER32)
    // Each chunk's CRC already guards the compressed bytes (a damaged one is refused); the stream's own sum over
    // the inflated bytes would add half again to the inflating of a large image.
    png_set_option(s->png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
    png_set_user_limits(s->png, (png_uint_32)IMAGE_MAX_SIDE, (png_uint_32)IMAGE_MAX_SIDE);
    png_read_info(s->png, s->info);

    png_uint_32 w = png_get_image_width(s->png, s->info);
    png_uint_32 h = png_get_image_height(s->png, s->info);
    int bitDepth = png_get_bit_depth(s->png, s->info);
    int colourType = png_get_color_type(s->png, s->info);
    bool hasTRNS = png_get_valid(s->png, s->info, PNG_INFO_tRNS) != 0;
    if (!Image_SizeAllowed(w, h, s->size, PNG_MAX_RAW_PER_BYTE * 8)) png_error(s->png, "image size out of range");
    // The raw rows must be describable by the data at all.
    if ((int64_t)(png_get_rowbytes(s->png, s->info) + 1) * h > (int64_t)s->size * PNG_MAX_RAW_PER_BYTE + 65536)
        png_error(s->png, "image larger than its data");

    if (bitDepth == 16) png_set_strip_16(s->png);
    if (colourType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(s->png);
    if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(s->png);
    if (hasTRNS) png_set_tRNS_to_alpha(s->png);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(s->png);
    if (!hasTRNS && (colourType == PNG_COLOR_TYPE_PALETTE || colourType == PNG_COLOR_TYPE_GRAY ||
                     colourType == PNG_COLOR_TYPE_RGB))
        png_set_filler(s->png, 0xFF, PNG_FILLER_AFTER);
    png_set_bgr(s->png);
    png_set_interlace_handling(s->png);
    png_read_update_info(s->png, s->info);
    if (png_get_rowbytes(s->png, s->info) != (png_size_t)w * 4) png_error(s->png, "unexpected row layout");

    s->width = (int32_t)w;
    s->height = (int32_t)h;
    if (headerOnly) return true;

    s->pixels = (uint8_t*)MEM_ALLOC((size_t)w * h * 4, false);
    s->rows = (uint8_t**)MEM_ALLOC(sizeof(uint8_t*) * h, false);
    if (!s->pixels || !s->rows) png_error(s->png, "out of memory");
    for (png_uint_32 y = 0; y < h; ++y) s->rows[y] = s->pixels + (size_t)y * w * 4;
    png_read_image(s->png, s->rows);
    png_read_end(s->png, s->endInfo);
    return true;
}

void FreeState(PNGDecoderState* s) {
    if (!s) return;
    DestroyReadStructs(s);
    MEM_FREE(s->pixels);
    MEM_FREE(s->rows);
    delete s;
}

int ScaleSteps() {
    int steps = 0;
    for (uint32_t s = (uint32_t)(g_TextureGlobalScale > 0 ? g_TextureGlobalScale : 1); s > 1; s >>= 1) ++steps;
    return steps;
}

} // namespace

bool ReadPNG(PNGDecoderState* s, bool headerOnly) {
    if (!s->data || s->size < 8 || png_sig_cmp(s->data, 0, 8) != 0) {
        Image_ConsoleOutput("Not a PNG\n");
        return false;
    }
    s->readPos = 8;
    g_pngErrorText[0] = 0;
    s->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PNGErrorHook, PNGWarningHook);
    if (s->png) s->info = png_create_info_struct(s->png);
    if (s->png && s->info) s->endInfo = png_create_info_struct(s->png);
    bool ok = s->png && s->info && s->endInfo && ReadPNGGuarded(s, headerOnly);
    if (!ok) {
        s->error = 1;
        DestroyReadStructs(s);
        Image_ConsoleOutput("ReadPNG :: a PNG error occured\n");
        if (g_pngErrorText[0]) Image_ConsoleOutput("ReadPNG :: %s\n", g_pngErrorText);
    }
    return ok;
}

uint32_t* GR_PNG_Decode(const void* data, size_t size, int32_t* width, int32_t* height, bool applyScale) {
    if (g_pngState && g_pngState->pixels) {
        if (width) *width = g_pngState->width;
        if (height) *height = g_pngState->height;
        return (uint32_t*)g_pngState->pixels;
    }
    FreeState(g_pngState);
    g_pngState = new PNGDecoderState();
    std::memset(g_pngState, 0, sizeof *g_pngState);
    g_pngState->data = (const uint8_t*)data;
    g_pngState->size = size;
    if (!ReadPNG(g_pngState, false)) {
        FreeState(g_pngState);
        g_pngState = nullptr;
        if (width) *width = -1;
        if (height) *height = -1;
        return nullptr;
    }
    PNGDecoderState* s = g_pngState;
    if (applyScale) {
        for (int i = ScaleSteps(); i > 0 && s->width >= 2 && s->height >= 2; --i) {
            int32_t nw = s->width / 2, nh = s->height / 2;
            GR_Image_HalveBox(nw, nh, (uint32_t*)s->pixels, s->width, s->height, (const uint32_t*)s->pixels);
            s->width = nw;
            s->height = nh;
        }
    }
    // The data belongs to the caller and is not read again.
    s->data = nullptr;
    s->size = 0;
    if (width) *width = s->width;
    if (height) *height = s->height;
    return (uint32_t*)s->pixels;
}

namespace {
// Decodes with a state of its own (see GR_PNG_DecodeApart), the bytes from the state's data or the source given.
uint32_t* DecodeApart(PNGDecoderState* s, int32_t* width, int32_t* height, png_rw_ptr read, void* source) {
    *width = *height = -1;
    s->readPos = 8;
    s->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PNGErrorHook, PNGWarningHook);
    if (s->png) s->info = png_create_info_struct(s->png);
    if (s->png && s->info) s->endInfo = png_create_info_struct(s->png);
    bool ok = s->png && s->info && s->endInfo && ReadPNGGuarded(s, false, read, source);
    DestroyReadStructs(s);
    MEM_FREE(s->rows);
    s->rows = nullptr;
    if (!ok) {
        MEM_FREE(s->pixels);
        s->pixels = nullptr;
        return nullptr;
    }
    *width = s->width;
    *height = s->height;
    return (uint32_t*)s->pixels;
}

// A file read in pieces as the decoder asks for them, every byte read going into the digest.
struct FileSource {
    std::FILE* file = nullptr;
    StreamDigest digest;
    uint8_t buffer[65536];
};

// Opens a regular file that may be read whole (no larger than the program's whole-file limit) and gives its size;
// null when it cannot.
std::FILE* OpenWholeFile(const char* osName, size_t* size) {
    if (!osName || !*osName || !Platform_Files::IsRegularFile(osName)) return nullptr;
    std::FILE* f = LoadSave_OpenFileUtf8(osName, "rb");
    if (!f) return nullptr;
    long length = std::fseek(f, 0, SEEK_END) == 0 ? std::ftell(f) : -1;
    if (length < 0 || (size_t)length > kMaxWholeFileBytes || std::fseek(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        return nullptr;
    }
    *size = (size_t)length;
    return f;
}

size_t ReadDigested(FileSource* src, void* out, size_t count) {
    size_t got = std::fread(out, 1, count, src->file);
    src->digest.Add(out, got);
    return got;
}

void PNGFileReadHook(png_structp png, png_bytep out, png_size_t count) {
    auto* src = static_cast<FileSource*>(png_get_io_ptr(png));
    if (ReadDigested(src, out, count) != count) png_error(png, "data ended early");
}

// The digest of the rest of the file (the bytes after the image's end), false when it cannot be read.
bool DigestRest(FileSource* src) {
    while (ReadDigested(src, src->buffer, sizeof src->buffer) == sizeof src->buffer) {}
    return !std::ferror(src->file);
}

// The digest of a whole file read in pieces, when it has the size given (nothing is read otherwise); false when it
// has another size or cannot be read.
bool DigestFile(const char* osName, uint64_t size, uint64_t* digest) {
    size_t length = 0;
    std::FILE* f = OpenWholeFile(osName, &length);
    if (!f || length != size) {
        if (f) std::fclose(f);
        return false;
    }
    auto src = std::make_unique<FileSource>();
    src->file = f;
    bool ok = DigestRest(src.get()) && src->digest.Size() == size;
    std::fclose(f);
    *digest = src->digest.Value();
    return ok;
}
} // namespace

uint32_t* GR_PNG_DecodeApart(const void* data, size_t size, int32_t* width, int32_t* height) {
    *width = *height = -1;
    PNGDecoderState s;
    std::memset(&s, 0, sizeof s);
    s.data = (const uint8_t*)data;
    s.size = size;
    if (!s.data || size < 8 || png_sig_cmp(s.data, 0, 8) != 0) return nullptr;
    return DecodeApart(&s, width, height, PNGReadHook, nullptr);
}

namespace {
// The file given on the command line, decoded ahead: the size and digest of its bytes and, once the thread is done,
// its image. The file is read in pieces as it is decoded and its bytes are not kept: what opens it later is
// matched by their digest, so the memory the start holds does not grow with the file.
struct ArgumentDecode {
    std::string path;
    PlatformThread* thread = nullptr;
    uint64_t size = 0;
    uint64_t digest = 0;
    int32_t width = -1, height = -1;
    uint32_t* pixels = nullptr; // null when the file could not be read or decoded
};
ArgumentDecode* g_argument = nullptr;

void DecodeArgumentFile(ArgumentDecode* a, FileSource* src) {
    PNGDecoderState s;
    std::memset(&s, 0, sizeof s);
    size_t length = 0;
    src->file = OpenWholeFile(a->path.c_str(), &length);
    if (!src->file) return;
    s.size = length; // bounds the image the data can describe
    uint8_t signature[8];
    if (ReadDigested(src, signature, 8) == 8 && png_sig_cmp(signature, 0, 8) == 0)
        a->pixels = DecodeApart(&s, &a->width, &a->height, PNGFileReadHook, src);
    if (a->pixels && !DigestRest(src)) {
        MEM_FREE(a->pixels);
        a->pixels = nullptr;
    }
    std::fclose(src->file);
    a->size = src->digest.Size();
    a->digest = src->digest.Value();
}

void* DecodeArgumentThread(void* arg) {
    auto src = std::make_unique<FileSource>();
    DecodeArgumentFile(static_cast<ArgumentDecode*>(arg), src.get());
    return nullptr;
}

bool EndsWithPng(const char* s) {
    size_t n = std::strlen(s);
    if (n < 4) return false;
    const char* e = s + n - 4;
    return e[0] == '.' && (e[1] | 0x20) == 'p' && (e[2] | 0x20) == 'n' && (e[3] | 0x20) == 'g';
}

// The held image, the thread waited for; null when there is none.
ArgumentDecode* HeldArgument() {
    ArgumentDecode* a = g_argument;
    if (a && a->thread) {
        Platform_ThreadJoin(a->thread);
        a->thread = nullptr;
    }
    return a && a->pixels && a->width > 0 && a->height > 0 ? a : nullptr;
}

// Hands the held image over.
uint32_t* TakeArgument(ArgumentDecode* a, int32_t* width, int32_t* height) {
    uint32_t* taken = a->pixels;
    *width = a->width;
    *height = a->height;
    a->pixels = nullptr;
    GR_PNG_DropDecodedArgument();
    return taken;
}
} // namespace

void GR_PNG_DecodeArgumentAhead(int argc, char** argv) {
    if (g_argument || !argv) return;
    for (int i = 1; i < argc; ++i) {
        if (!argv[i] || !EndsWithPng(argv[i]) || !Platform_Files::IsRegularFile(argv[i]) ||
            !Platform_Files::IsReadable(argv[i]))
            continue;
        auto* a = new ArgumentDecode;
        a->path = argv[i];
        if (Platform_ThreadCreate(DecodeArgumentThread, a, &a->thread) != 0) {
            delete a; // decoded in place when it is opened
            return;
        }
        g_argument = a;
        return;
    }
}

uint32_t* GR_PNG_TakeDecodedArgument(const void* data, size_t size, int32_t* width, int32_t* height) {
    ArgumentDecode* a = HeldArgument();
    if (!a || !data || a->size != size) return nullptr;
    StreamDigest digest;
    digest.Add(data, size);
    if (digest.Value() != a->digest) return nullptr; // other bytes: the image stays held for the file's own
    return TakeArgument(a, width, height);
}

uint32_t* GR_PNG_TakeDecodedArgumentFile(const char* osName, int32_t* width, int32_t* height) {
    ArgumentDecode* a = HeldArgument();
    uint64_t digest = 0;
    if (!a || !DigestFile(osName, a->size, &digest) || digest != a->digest) return nullptr;
    return TakeArgument(a, width, height);
}

void GR_PNG_DropDecodedArgument() {
    ArgumentDecode* a = g_argument;
    if (!a) return;
    g_argument = nullptr;
    if (a->thread) Platform_ThreadJoin(a->thread);
    MEM_FREE(a->pixels);
    delete a;
}

void GR_PNG_Release() {
    FreeState(g_pngState);
    g_pngState = nullptr;
}

uint32_t* GR_PNG_TakePixels() {
    if (!g_pngState) return nullptr;
    uint32_t* pixels = (uint32_t*)g_pngState->pixels;
    g_pngState->pixels = nullptr;
    GR_PNG_Release();
    return pixels;
}

bool GR_PNG_Probe(const void* data, size_t size, int32_t* width, int32_t* height, bool applyScale) {
    GR_PNG_Release();
    PNGDecoderState probe;
    std::memset(&probe, 0, sizeof probe);
    probe.data = (const uint8_t*)data;
    probe.size = size;
    bool ok = ReadPNG(&probe, true);
    DestroyReadStructs(&probe);
    int32_t w = ok ? probe.width : -1, h = ok ? probe.height : -1;
    if (ok && applyScale && g_TextureGlobalScale > 1) {
        w /= g_TextureGlobalScale;
        h /= g_TextureGlobalScale;
    }
    if (width) *width = w;
    if (height) *height = h;
    return ok;
}

void GR_Image_HalveBox(int32_t newWidth, int32_t newHeight, uint32_t* dst, int32_t oldWidth, int32_t oldHeight,
                       const uint32_t* src) {
    if (!dst || !src || newWidth <= 0 || newHeight <= 0 || oldWidth <= 0 || oldHeight <= 0) return;
    const int64_t stepX = (int64_t)oldWidth * 65536 / newWidth;
    const int64_t stepY = (int64_t)oldHeight * 65536 / newHeight;
    int64_t fy = 0;
    for (int32_t y = 0; y < newHeight; ++y, fy += stepY) {
        int64_t row = fy >> 16;
        if (row > oldHeight - 1) row = oldHeight - 1;
        int64_t row2 = row + 1 < oldHeight ? row + 1 : row;
        int64_t fx = 0;
        for (int32_t x = 0; x < newWidth; ++x, fx += stepX) {
            int64_t col = fx >> 16;
            if (col > oldWidth - 1) col = oldWidth - 1;
            int64_t col2 = col + 1 < oldWidth ? col + 1 : col;
            uint32_t a = src[row * oldWidth + col], b = src[row * oldWidth + col2];
            uint32_t c = src[row2 * oldWidth + col], d = src[row2 * oldWidth + col2];
            uint32_t out = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                uint32_t sum = ((a >> shift) & 0xFF) + ((b >> shift) & 0xFF) + ((c >> shift) & 0xFF) +
                               ((d >> shift) & 0xFF);
                out |= (sum >> 2) << shift;
            }
            dst[(int64_t)y * newWidth + x] = out;
        }
    }
}

// ---- Writing ----

namespace {

struct PNGWriteSink {
    uint8_t* bytes;
    size_t size;
    size_t capacity;
    bool failed;
};

void PNGWriteHook(png_structp png, png_bytep data, png_size_t count) {
    auto* sink = static_cast<PNGWriteSink*>(png_get_io_ptr(png));
    if (sink->failed) return;
    if (count > sink->capacity - sink->size) {
        size_t cap = sink->capacity ? sink->capacity : 4096;
        while (cap - sink->size < count) cap *= 2;
        uint8_t* grown = (uint8_t*)MEM_REALLOC(sink->bytes, cap);
        if (!grown) { sink->failed = true; png_error(png, "out of memory"); }
        sink->bytes = grown;
        sink->capacity = cap;
    }
    std::memcpy(sink->bytes + sink->size, data, count);
    sink->size += count;
}

void PNGFlushHook(png_structp) {}

enum WriteStage { STAGE_INIT_IO, STAGE_HEADER, STAGE_BYTES, STAGE_END };

struct PNGWriteJob {
    png_structp png;
    png_infop info;
    png_bytep* rows;
    PNGWriteSink sink;
    volatile int stage;
};

bool EncodeGuarded(PNGWriteJob* job, const uint8_t* rgba, int32_t width, int32_t height) {
    if (setjmp(png_jmpbuf(job->png))) return false;
    job->stage = STAGE_INIT_IO;
    png_set_write_fn(job->png, &job->sink, PNGWriteHook, PNGFlushHook);
    job->stage = STAGE_HEADER;
    png_set_IHDR(job->png, job->info, (png_uint_32)width, (png_uint_32)height, 8, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(job->png, job->info);
    job->stage = STAGE_BYTES;
    job->rows = (png_bytep*)MEM_ALLOC(sizeof(png_bytep) * (size_t)height, false);
    if (!job->rows) png_error(job->png, "out of memory");
    for (int32_t y = 0; y < height; ++y) job->rows[y] = (png_bytep)rgba + (size_t)y * width * 4;
    png_write_image(job->png, job->rows);
    job->stage = STAGE_END;
    png_write_end(job->png, nullptr);
    return true;
}

} // namespace

bool GR_PNG_Encode(const void* rgba, int32_t width, int32_t height, uint8_t** out, size_t* outSize) {
    if (out) *out = nullptr;
    if (outSize) *outSize = 0;
    PNGWriteJob job;
    std::memset(&job, 0, sizeof job);
    if (!rgba || width <= 0 || height <= 0 || width > IMAGE_MAX_SIDE || height > IMAGE_MAX_SIDE) {
        Image_ConsoleOutput("[write_png_file] Error during writing header\n");
        return false;
    }
    job.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PNGErrorHook, PNGWarningHook);
    if (!job.png) {
        Image_ConsoleOutput("[write_png_file] png_create_write_struct failed\n");
        return false;
    }
    job.info = png_create_info_struct(job.png);
    if (!job.info) {
        Image_ConsoleOutput("[write_png_file] png_create_info_struct failed\n");
        png_destroy_write_struct(&job.png, nullptr);
        return false;
    }
    bool ok = EncodeGuarded(&job, (const uint8_t*)rgba, width, height);
    if (!ok) {
        static const char* const kStageText[] = {
            "[write_png_file] Error during init_io\n", "[write_png_file] Error during writing header\n",
            "[write_png_file] Error during writing bytes\n", "[write_png_file] Error during end of write\n"};
        Image_ConsoleOutput("%s", kStageText[job.stage]);
    }
    MEM_FREE(job.rows);
    png_destroy_write_struct(&job.png, &job.info);
    if (!ok) {
        MEM_FREE(job.sink.bytes);
        return false;
    }
    if (out) *out = job.sink.bytes;
    else MEM_FREE(job.sink.bytes);
    if (outSize) *outSize = job.sink.size;
    return true;
}

bool write_png_file(const char* name, const void* rgba, int32_t width, int32_t height) {
    char mapped[2048];
    if (!name || !LoadSave_MapSavePath(mapped, sizeof mapped, name) || !mapped[0]) return false;
    uint8_t* bytes = nullptr;
    size_t size = 0;
    if (!GR_PNG_Encode(rgba, width, height, &bytes, &size)) return false;
    // Written whole through a temporary name, with any missing folders made.
    bool ok = LoadSave_WriteSaveFile(mapped, bytes, size);
    MEM_FREE(bytes);
    return ok;
}
