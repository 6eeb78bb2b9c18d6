/*
 * Tests the PNG, JPEG and GIF decoders and the PNG writer against generated files, files found on
 * the machine and independent decodes by the format libraries. All three decoders give one 32-bit
 * ARGB word per pixel, but ownership differs: the PNG decoder keeps its image until
 * GR_PNG_Release, while JPEG and GIF images are freed by the caller with MEM_FREE. A missing
 * release would therefore leak one PNG test's picture into the next. The last part feeds damaged
 * files through DecodeAny, which hides that difference.
 */
#include "Graphics_API/Image_Common.h"
#include "Graphics_API/JPEG_Main.h"
#include "Graphics_API/PNG_Main.h"
#include "Graphics_API/Graphics_Textures.h"
#include "Platform/MemoryManager.h"
#include "Image_Fixtures.h"
#include "../TestSupport/FileSandboxFixture.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <unistd.h>
#include <zlib.h>

namespace {

// These paths exist only where the named packages are installed; tests that need one skip without
// it, and the damage test just runs with fewer files.
const char* const kPNGFixture = "/usr/share/doc/libpng-dev/examples/pngtest.png";       // libpng-dev
const char* const kGIFFixture = "/usr/share/doc/cmake-data/CMakeLogo.gif";              // cmake-data
const char* const kJPEGFixture = "/usr/share/doc/nodejs/thin-white-stripe.jpg";         // nodejs (optional, also used when there)

// Releases the decoder's kept image at scope exit, which also covers early returns.
struct PNGRelease {
    ~PNGRelease() { GR_PNG_Release(); }
};

// The channels are widened before shifting, since an alpha of 0x80 or more shifted by 24 would not
// fit a signed int. ARGB(0x80, 10, 20, 30) is 0x800A141E.
uint32_t ARGB(uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
    return (uint32_t)a << 24 | (uint32_t)r << 16 | (uint32_t)g << 8 | b;
}

// Reference decode through libpng's simplified reader, which shares none of the decoder's set-up.
std::vector<uint32_t> ReferencePNG(const Bytes& file, int* w, int* h) {
    png_image img;
    // The simplified API needs a zeroed struct with the version set before the first read call.
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, file.data(), file.size())) return {};
    // Bytes in the order B, G, R, A read as 0xAARRGGBB words on a little-endian machine, the same
    // form ARGB builds.
    img.format = PNG_FORMAT_BGRA;
    std::vector<uint32_t> px(img.width * img.height);
    // A row stride of 0 means tightly packed rows, and no background is needed because the format
    // keeps alpha.
    if (!png_image_finish_read(&img, nullptr, px.data(), 0, nullptr)) return {};
    *w = img.width;
    *h = img.height;
    return px;
}

std::vector<uint32_t> DecodePNG(const Bytes& file, int32_t* w, int32_t* h, bool scale = false) {
    PNGRelease release;
    uint32_t* p = GR_PNG_Decode(file.data(), file.size(), w, h, scale);
    if (!p) return {};
    // The pixels are copied into the result before release is destroyed, so the vector stays valid
    // after the decoder frees its image.
    return std::vector<uint32_t>(p, p + (size_t)*w * *h);
}

} // namespace

TEST(PNGDecode, OutsideFixtureMatchesReferenceDecoder) {
    Bytes file = ReadWholeFile(kPNGFixture);
    if (file.empty()) GTEST_SKIP() << kPNGFixture << " not installed";
    int rw = 0, rh = 0;
    std::vector<uint32_t> ref = ReferencePNG(file, &rw, &rh);
    ASSERT_FALSE(ref.empty());
    int32_t w = 0, h = 0;
    std::vector<uint32_t> got = DecodePNG(file, &w, &h);
    // The sizes are asserted first, because equal pixel counts could hide swapped sides.
    ASSERT_EQ(w, rw);
    ASSERT_EQ(h, rh);
    // The reference premultiplies nothing for 8-bit RGBA files, so the words must agree exactly.
    EXPECT_EQ(got, ref);
}

TEST(PNGDecode, ColourTypesBecomeARGB) {
    struct Case {
        const char* name;
        PNGLayout layout;
        std::vector<uint32_t> expected;
    };
    // The layouts hold a pointer to this key and are encoded only in the loop at the end, so it
    // has to outlive the blocks that fill the cases.
    png_color_16 greyKey{};
    greyKey.gray = 0x20;
    std::vector<Case> cases;
    {
        PNGLayout s;
        s.width = 2; s.colourType = PNG_COLOR_TYPE_PALETTE;
        s.palette = {{10, 20, 30}, {200, 100, 50}};
        // One transparency entry for two colours: entry 0 gets alpha 0x80, and entry 1, having
        // none, must come out opaque.
        s.trns = {0x80};
        s.rows = {0, 1};
        // Each case stores its own copy of the layout, so s can be changed for the next case.
        cases.push_back({"palette with transparency", s, {ARGB(0x80, 10, 20, 30), ARGB(0xFF, 200, 100, 50)}});
        s.trns.clear();
        cases.push_back({"palette without transparency", s, {ARGB(0xFF, 10, 20, 30), ARGB(0xFF, 200, 100, 50)}});
    }
    {
        PNGLayout s;
        s.width = 2; s.colourType = PNG_COLOR_TYPE_GRAY;
        s.rows = {0x00, 0x9C};
        cases.push_back({"grey", s, {ARGB(0xFF, 0, 0, 0), ARGB(0xFF, 0x9C, 0x9C, 0x9C)}});
        s.rows = {0x20, 0x9C};
        s.trnsColour = &greyKey;
        // The pixel equal to the key becomes fully transparent but keeps its grey value; the other
        // stays opaque.
        cases.push_back({"grey with a transparent key", s, {ARGB(0, 0x20, 0x20, 0x20), ARGB(0xFF, 0x9C, 0x9C, 0x9C)}});
    }
    {
        PNGLayout s;
        s.width = 2; s.colourType = PNG_COLOR_TYPE_GRAY_ALPHA;
        s.rows = {0x40, 0x10, 0xF0, 0xFF};
        cases.push_back({"grey and alpha", s, {ARGB(0x10, 0x40, 0x40, 0x40), ARGB(0xFF, 0xF0, 0xF0, 0xF0)}});
    }
    {
        PNGLayout s;
        s.width = 2; s.colourType = PNG_COLOR_TYPE_RGB;
        s.rows = {1, 2, 3, 250, 251, 252};
        cases.push_back({"RGB", s, {ARGB(0xFF, 1, 2, 3), ARGB(0xFF, 250, 251, 252)}});
    }
    {
        PNGLayout s;
        s.width = 1; s.colourType = PNG_COLOR_TYPE_RGB_ALPHA; s.bitDepth = 16;
        // Samples are big-endian: 0x1234, 0x5678, 0x9ABC and alpha 0x7FFF, reduced to 0x12, 0x56,
        // 0x9A and 0x7F.
        s.rows = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0x7F, 0xFF};
        cases.push_back({"16-bit RGBA keeps the high bytes", s, {ARGB(0x7F, 0x12, 0x56, 0x9A)}});
    }
    {
        PNGLayout s;
        s.width = 8; s.colourType = PNG_COLOR_TYPE_GRAY; s.bitDepth = 1;
        // 0xA0 is 10100000 in binary, highest bit first, so pixels 0 and 2 are white.
        s.rows = {0xA0};
        std::vector<uint32_t> e(8, ARGB(0xFF, 0, 0, 0));
        e[0] = e[2] = ARGB(0xFF, 0xFF, 0xFF, 0xFF);
        cases.push_back({"1-bit grey expands to 0 and 255", s, e});
    }
    {
        PNGLayout s;
        // PNG interlacing works in 8 x 8 tiles, so a side of 9 also covers partial tiles at the
        // right and bottom edges.
        s.width = 9; s.height = 9; s.interlace = true; s.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
        std::vector<uint32_t> e;
        for (int i = 0; i < 81; ++i) {
            // The values differ from pixel to pixel, so one put in the wrong place by an interlace
            // pass shows up; blue wraps from i = 37 on (259 becomes 3).
            uint8_t r = (uint8_t)(i * 3), g = (uint8_t)(255 - i), b = (uint8_t)(i * 7), a = (uint8_t)(i + 100);
            s.rows.insert(s.rows.end(), {r, g, b, a});
            e.push_back(ARGB(a, r, g, b));
        }
        cases.push_back({"interlaced RGBA", s, e});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = MakePNG(c.layout);
        ASSERT_FALSE(file.empty());
        int32_t w = 0, h = 0;
        EXPECT_EQ(DecodePNG(file, &w, &h), c.expected);
        EXPECT_EQ(w, c.layout.width);
        EXPECT_EQ(h, c.layout.height);
    }
}

TEST(PNGDecode, NotAPNGGivesNullAndMinusOne) {
    Bytes junk = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0};
    // Both start at 5 so that the -1 below can only have been written by the decoder.
    int32_t w = 5, h = 5;
    testing::internal::CaptureStdout();
    EXPECT_EQ(GR_PNG_Decode(junk.data(), junk.size(), &w, &h, false), nullptr);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(w, -1);
    EXPECT_EQ(h, -1);
    EXPECT_NE(out.find("Not a PNG\n"), std::string::npos);
    // No state is kept after a failure: the next decode reads its own data.
    PNGLayout s;
    s.colourType = PNG_COLOR_TYPE_RGB;
    s.rows = {9, 8, 7};
    Bytes good = MakePNG(s);
    EXPECT_EQ(DecodePNG(good, &w, &h), std::vector<uint32_t>{ARGB(0xFF, 9, 8, 7)});
}

TEST(PNGDecode, KeptImageIsReturnedUntilReleased) {
    PNGLayout a, b;
    a.colourType = b.colourType = PNG_COLOR_TYPE_RGB;
    a.rows = {1, 1, 1};
    b.rows = {2, 2, 2};
    Bytes fa = MakePNG(a), fb = MakePNG(b);
    int32_t w, h;
    uint32_t* first = GR_PNG_Decode(fa.data(), fa.size(), &w, &h, false);
    ASSERT_NE(first, nullptr);
    // While an image is kept, the decoder ignores the new data and hands back the same pointer
    // with the first file's pixels. Callers must release before they decode another file.
    EXPECT_EQ(GR_PNG_Decode(fb.data(), fb.size(), &w, &h, false), first);
    EXPECT_EQ(*first, ARGB(0xFF, 1, 1, 1));
    GR_PNG_Release();
    uint32_t* second = GR_PNG_Decode(fb.data(), fb.size(), &w, &h, false);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(*second, ARGB(0xFF, 2, 2, 2));
    GR_PNG_Release();
}

TEST(PNGDecode, TextureScaleHalvesWhileBothSidesAllow) {
    struct Case { int w, h, scale, ew, eh; };
    // 64 x 32 at scale 4 is halved twice to 16 x 8. 5 x 2 at scale 8 stops after one step at 2 x
    // 1, since a side of 1 cannot be halved, and 1 x 40 is never halved for the same reason.
    const Case cases[] = {{64, 32, 4, 16, 8}, {64, 32, 1, 64, 32}, {5, 2, 8, 2, 1}, {1, 40, 2, 1, 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " scale " << c.scale);
        PNGLayout s;
        s.width = c.w; s.height = c.h; s.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
        s.rows.assign((size_t)c.w * c.h * 4, 0x55);
        Bytes file = MakePNG(s);
        g_TextureGlobalScale = c.scale;
        int32_t w = 0, h = 0;
        std::vector<uint32_t> px = DecodePNG(file, &w, &h, true);
        int32_t pw = 0, ph = 0;
        // Probed while the scale is still set: with false as the last argument it must report the
        // size in the file, not the reduced one.
        EXPECT_TRUE(GR_PNG_Probe(file.data(), file.size(), &pw, &ph, false));
        // The scale is a global, so it goes back to 1 before other tests decode with it.
        g_TextureGlobalScale = 1;
        EXPECT_EQ(w, c.ew);
        EXPECT_EQ(h, c.eh);
        EXPECT_EQ(px.size(), (size_t)c.ew * c.eh);
        EXPECT_EQ(pw, c.w);
        EXPECT_EQ(ph, c.h);
    }
}

TEST(ImageHalveBox, AveragesEachChannelOfTwoByTwoBlocks) {
    // 3 x 3 becomes 1 x 1 from the top-left 2 x 2 block.
    uint32_t px[9] = {0x10203040, 0x30405060, 0xFFFFFFFF, 0x00000000, 0x04080C10, 0xFFFFFFFF,
                      0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    // Source and target are the same array. The block is pixels 0, 1, 3 and 4, and the averages
    // per channel are 0x11, 0x1A, 0x23 and 0x2C.
    GR_Image_HalveBox(1, 1, px, 3, 3, px);
    EXPECT_EQ(px[0], (uint32_t)((0x10 + 0x30 + 0 + 0x04) / 4 << 24 | (0x20 + 0x40 + 0 + 0x08) / 4 << 16 |
                                (0x30 + 0x50 + 0 + 0x0C) / 4 << 8 | (0x40 + 0x60 + 0 + 0x10) / 4));
    // In place on a 4 x 2 image: each output pixel comes from its own 2 x 2 block.
    uint32_t row[8] = {4, 8, 100, 200, 0, 4, 100, 0};
    // The left block is 4, 8, 0, 4 with average 4; the right one is 100, 200, 100, 0 with average
    // 100. Writing row[0] must not disturb the pixels still to be read.
    GR_Image_HalveBox(2, 1, row, 4, 2, row);
    EXPECT_EQ(row[0], 4u);
    EXPECT_EQ(row[1], 100u);
}

TEST(PNGEncode, RoundTripThroughDecoder) {
    // The fixed seed gives the same noise in each run, and noise leaves no channel or pixel swap
    // hidden.
    std::mt19937 rng(7);
    const int w = 37, h = 23;
    Bytes rgba((size_t)w * h * 4);
    for (auto& b : rgba) b = (uint8_t)rng();
    uint8_t* bytes = nullptr;
    size_t size = 0;
    ASSERT_TRUE(GR_PNG_Encode(rgba.data(), w, h, &bytes, &size));
    Bytes file(bytes, bytes + size);
    // The encoder hands its buffer over to the caller, so it is copied and then freed here.
    MEM_FREE(bytes);
    int32_t dw = 0, dh = 0;
    std::vector<uint32_t> px = DecodePNG(file, &dw, &dh);
    ASSERT_EQ(dw, w);
    ASSERT_EQ(dh, h);
    for (int i = 0; i < w * h; ++i)
        ASSERT_EQ(px[i], ARGB(rgba[4 * i + 3], rgba[4 * i], rgba[4 * i + 1], rgba[4 * i + 2])) << i;
    // The outside reference reads the same image.
    int rw, rh;
    // Reading with libpng directly rules out that the encoder and decoder share a mistake that
    // cancels out in the round trip.
    EXPECT_EQ(ReferencePNG(file, &rw, &rh), px);
}

using PNGFileTest = FileSandboxTest;

TEST_F(PNGFileTest, WritesIntoTheSaveAreaAndRefusesBadInput) {
    uint8_t rgba[8] = {255, 0, 0, 255, 0, 0, 255, 128};
    // A name under the program's folder is written into the save area instead, folders and all.
    ASSERT_TRUE(write_png_file((program + "/shots/a.png").c_str(), rgba, 2, 1));
    // The write must be redirected, not duplicated: the program's own folder stays untouched.
    EXPECT_FALSE(FileExists(program + "/shots/a.png"));
    std::string text = ReadFile(saveRoot + "shots/a.png");
    Bytes file(text.begin(), text.end());
    int32_t w, h;
    // The input bytes are in R, G, B, A order, so the second pixel's 128 moves to the top byte of
    // its word.
    EXPECT_EQ(DecodePNG(file, &w, &h), (std::vector<uint32_t>{ARGB(255, 255, 0, 0), ARGB(128, 0, 0, 255)}));
    // Only the finished file is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(saveRoot + "shots"), {}), 1);

    testing::internal::CaptureStdout();
    EXPECT_FALSE(write_png_file("empty.png", rgba, 0, 1));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("[write_png_file] Error during writing header\n"),
              std::string::npos);
    // A header that fails to write must leave no empty or half-written file behind.
    EXPECT_FALSE(FileExists(saveRoot + "empty.png"));
    EXPECT_FALSE(write_png_file((root + "/elsewhere/x.png").c_str(), rgba, 2, 1)); // outside the sandbox
    EXPECT_FALSE(FileExists(root + "/elsewhere/x.png"));
    EXPECT_FALSE(write_png_file(nullptr, rgba, 2, 1));
}

TEST(JPEGDecode, GeneratedImagesByComponentCount) {
    {
        Bytes grey(16 * 8, 0x80);
        Bytes file = MakeJPEG(16, 8, 1, grey);
        int32_t w = 0, h = 0;
        uint32_t* px = JPEG_Decode(file.data(), file.size(), &w, &h);
        ASSERT_NE(px, nullptr);
        EXPECT_EQ(w, 16);
        EXPECT_EQ(h, 8);
        // JPEG shifts samples down by 128 before its transform, so a flat 0x80 becomes all zeros.
        // Quantising loses nothing, and the match can be exact.
        for (int i = 0; i < w * h; ++i) ASSERT_EQ(px[i], 0xFF808080u);
        MEM_FREE(px);
    }
    {
        // A flat colour survives compression to within a step or two per channel.
        Bytes rgb;
        for (int i = 0; i < 24 * 16; ++i) rgb.insert(rgb.end(), {200, 40, 90});
        Bytes file = MakeJPEG(24, 16, 3, rgb, 100, true);
        int32_t w = 0, h = 0;
        uint32_t* px = JPEG_Decode(file.data(), file.size(), &w, &h);
        ASSERT_NE(px, nullptr);
        EXPECT_EQ(w, 24);
        EXPECT_EQ(h, 16);
        // Looks at one pixel inside the picture, column 7 of row 5. The tolerance of 3 covers the
        // rounding in colour conversion and compression.
        uint32_t p = px[5 * 24 + 7];
        EXPECT_EQ(p >> 24, 0xFFu);
        EXPECT_NEAR((int)(p >> 16 & 0xFF), 200, 3);
        EXPECT_NEAR((int)(p >> 8 & 0xFF), 40, 3);
        EXPECT_NEAR((int)(p & 0xFF), 90, 3);
        MEM_FREE(px);
    }
    // Four components are inks and come back as an opaque colour: stored inverted under Adobe's marker (each
    // channel the stored ink times the stored black over 255), plain without it.
    struct InkCase {
        bool adobe;
        int r, g, b;
    };
    // With the marker, the stored bytes multiply directly: 10 * 60 / 255 = 2, then 28 and 54.
    // Without it each ink is first turned round, 255 - 10 = 245 and 255 - 60 = 195, giving 187,
    // 103 and 19. The two results lie far enough apart that the tolerance cannot confuse them.
    for (const InkCase& c : {InkCase{true, 10 * 60 / 255, 120 * 60 / 255, 230 * 60 / 255},
                             InkCase{false, 245 * 195 / 255, 135 * 195 / 255, 25 * 195 / 255}}) {
        SCOPED_TRACE(c.adobe ? "Adobe's marker" : "no marker");
        Bytes cmyk;
        for (int i = 0; i < 8 * 8; ++i) cmyk.insert(cmyk.end(), {10, 120, 230, 60});
        Bytes file = MakeJPEG(8, 8, 4, cmyk, 100, false, c.adobe);
        int32_t w = 0, h = 0;
        uint32_t* px = JPEG_Decode(file.data(), file.size(), &w, &h);
        ASSERT_NE(px, nullptr);
        uint32_t p = px[9];
        EXPECT_EQ((int)(p >> 24), 255);
        EXPECT_NEAR((int)(p >> 16 & 0xFF), c.r, 3);
        EXPECT_NEAR((int)(p >> 8 & 0xFF), c.g, 3);
        EXPECT_NEAR((int)(p & 0xFF), c.b, 3);
        MEM_FREE(px);
    }
    {
        // Two components name no colours: the file is refused, not shown as a picture of nothing.
        Bytes two(8 * 8 * 2, 0x80);
        Bytes file = MakeJPEG(8, 8, 2, two, 100);
        // Both start at -1, so the zeros checked below show that a refusal writes the sizes too.
        int32_t w = -1, h = -1;
        testing::internal::CaptureStdout();
        uint32_t* px = JPEG_Decode(file.data(), file.size(), &w, &h);
        std::string said = testing::internal::GetCapturedStdout();
        EXPECT_EQ(px, nullptr);
        EXPECT_EQ(w, 0);
        EXPECT_EQ(h, 0);
        EXPECT_NE(said.find("JPEG_Decode :: unsupported output layout"), std::string::npos) << said;
        MEM_FREE(px);
    }
}

// JPEG files made by ImageMagick at test time (baseline, progressive, full-resolution chroma, grey), with an odd
// size so the last blocks are partial; empty when ImageMagick is not there.
std::vector<std::pair<std::string, Bytes>> MadeJPEGs() {
    std::vector<std::pair<std::string, Bytes>> made;
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // string literal.
    char tmpl[] = "/tmp/tessara_jpeg_XXXXXX";
    if (!mkdtemp(tmpl)) return made;
    std::string dir = tmpl;
    const std::pair<const char*, const char*> kinds[] = {
        {"baseline", "-quality 85"},
        {"progressive", "-quality 90 -interlace JPEG"},
        {"full-chroma", "-quality 95 -sampling-factor 1x1"},
        {"grey", "-quality 80 -colorspace Gray"},
    };
    for (auto& [name, options] : kinds) {
        std::string out = dir + "/" + name + ".jpg";
        std::string cmd = std::string("convert -size 83x47 gradient:#ff8000-#0040ff -swirl 120 ") + options + " " +
                          out + " >/dev/null 2>&1";
        // A failed command ends the loop instead of the function, so the temporary folder is still
        // removed below and files already made are returned.
        if (std::system(cmd.c_str()) != 0) break;
        Bytes b = ReadWholeFile(out);
        if (!b.empty()) made.push_back({name, b});
    }
    std::filesystem::remove_all(dir);
    return made;
}

// The library's own decode of a whole file, as ARGB pixels (grey expanded to RGB).
std::vector<uint32_t> ReferenceJPEG(const Bytes& file, int* w, int* h) {
    jpeg_decompress_struct c;
    jpeg_error_mgr err;
    // The error manager must be set before the decompressor is created. The standard one ends the
    // process on a fatal error, so this helper is fit only for intact files.
    c.err = jpeg_std_error(&err);
    jpeg_create_decompress(&c);
    jpeg_mem_src(&c, file.data(), file.size());
    jpeg_read_header(&c, TRUE);
    // Reading the header picks a default output colour space, so the choice must come after it and
    // before decompression starts.
    c.out_color_space = JCS_RGB;
    jpeg_start_decompress(&c);
    std::vector<uint32_t> ref;
    Bytes row(c.output_width * 3);
    while (c.output_scanline < c.output_height) {
        // Each call reads one row and advances output_scanline, which ends the loop.
        JSAMPROW r = row.data();
        jpeg_read_scanlines(&c, &r, 1);
        for (size_t x = 0; x < c.output_width; ++x) ref.push_back(ARGB(255, row[3 * x], row[3 * x + 1], row[3 * x + 2]));
    }
    *w = c.output_width;
    *h = c.output_height;
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    return ref;
}

TEST(JPEGDecode, OutsideFixturesMatchLibraryDecode) {
    auto files = MadeJPEGs();
    Bytes packaged = ReadWholeFile(kJPEGFixture);
    if (!packaged.empty()) files.push_back({kJPEGFixture, packaged});
    // Skips only when neither ImageMagick nor the packaged file gave anything to compare.
    if (files.empty()) GTEST_SKIP() << "ImageMagick is not installed";
    for (auto& [name, file] : files) {
        SCOPED_TRACE(name);
        int rw = 0, rh = 0;
        std::vector<uint32_t> ref = ReferenceJPEG(file, &rw, &rh);
        int32_t w = 0, h = 0;
        uint32_t* px = JPEG_Decode(file.data(), file.size(), &w, &h);
        ASSERT_NE(px, nullptr);
        EXPECT_EQ(w, rw);
        EXPECT_EQ(h, rh);
        // The comparison is exact, unlike the tolerance used for generated colours, because the
        // reference starts from the same compressed data.
        EXPECT_EQ(std::vector<uint32_t>(px, px + (size_t)w * h), ref);
        MEM_FREE(px);
    }
}

TEST(GIFDecode, TransparentIndexAndPlacement) {
    std::vector<GifColorType> map(8);
    for (int i = 0; i < 8; ++i) map[i] = {(GifByteType)(i * 30), (GifByteType)(i * 10), (GifByteType)(255 - i)};
    GIFSpec s;
    s.screenW = 4; s.screenH = 3; s.width = 4; s.height = 3;
    s.globalMap = map;
    s.transparent = 5;
    s.raster = {0, 5, 1, 2, 5, 5, 3, 4, 7, 6, 5, 0};
    // The same raster and expected pixels serve both rounds, so row order in the file must not
    // change the picture.
    for (bool interlace : {false, true}) {
        SCOPED_TRACE(interlace ? "interlaced" : "progressive");
        s.interlace = interlace;
        Bytes file = MakeGIF(s);
        int32_t w = 0, h = 0;
        uint32_t* px = GIF_Decode(file.data(), file.size(), &w, &h);
        ASSERT_NE(px, nullptr);
        EXPECT_EQ(w, 4);
        EXPECT_EQ(h, 3);
        for (int i = 0; i < 12; ++i) {
            int idx = s.raster[i];
            uint32_t want = idx == 5 ? 0 : ARGB(255, map[idx].Red, map[idx].Green, map[idx].Blue);
            if (idx == 5) {
                // For a transparent pixel only the alpha is checked; the colour bits are left open
                // here.
                EXPECT_EQ(px[i] >> 24, 0u) << i;
            } else {
                EXPECT_EQ(px[i], want) << i;
            }
        }
        MEM_FREE(px);
    }
}

TEST(GIFDecode, LocalMapSmallImageAndIndicesPastTheMap) {
    // The image is 2 x 1 at (1, 1) of a 3 x 2 screen, coloured only by a local map of 2 entries; the 4-colour
    // code space lets the raster hold index 3, which has no colour.
    GIFSpec s;
    s.screenW = 3; s.screenH = 2; s.left = 1; s.top = 1; s.width = 2; s.height = 1;
    s.localMap = {{1, 2, 3}, {4, 5, 6}};
    // Raster entry 1 is the second colour of the local map, so (4, 5, 6) comes first. The image
    // starts at word 1 * 3 + 1 = 4, and the screen around it stays 0.
    s.raster = {1, 0};
    Bytes file = MakeGIF(s);
    int32_t w = 0, h = 0;
    uint32_t* px = GIF_Decode(file.data(), file.size(), &w, &h);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(std::vector<uint32_t>(px, px + 6),
              (std::vector<uint32_t>{0, 0, 0, 0, ARGB(255, 4, 5, 6), ARGB(255, 1, 2, 3)}));
    MEM_FREE(px);
}

TEST(GIFDecode, OutsideFixtureMatchesSlurpedReference) {
    Bytes file = ReadWholeFile(kGIFFixture);
    if (file.empty()) GTEST_SKIP() << kGIFFixture << " not installed";
    // A read position over the file bytes; the library passes it back to the callback as UserData.
    struct Src { const Bytes* b; size_t pos; } src{&file, 0};
    int err = 0;
    GifFileType* gif = DGifOpen(&src, [](GifFileType* g, GifByteType* out, int n) {
        auto* s = static_cast<Src*>(g->UserData);
        // Never copies more than what is left, so at the end of the file the callback returns a
        // short count or 0.
        int k = (int)std::min<size_t>(n, s->b->size() - s->pos);
        std::memcpy(out, s->b->data() + s->pos, k);
        s->pos += k;
        return k;
    }, &err);
    ASSERT_NE(gif, nullptr);
    ASSERT_EQ(DGifSlurp(gif), GIF_OK);
    const SavedImage& im = gif->SavedImages[0];
    // The loop below indexes the frame's raster by screen position, which is right only if the
    // frame fills the whole screen.
    ASSERT_EQ(im.ImageDesc.Width, gif->SWidth);
    ASSERT_EQ(im.ImageDesc.Height, gif->SHeight);
    GraphicsControlBlock gcb;
    // No raster index equals -1, so without a control block every pixel counts as opaque.
    int transparent = -1;
    if (DGifSavedExtensionToGCB(gif, 0, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
    // A map belonging to the frame takes precedence over the global one.
    const ColorMapObject* map = im.ImageDesc.ColorMap ? im.ImageDesc.ColorMap : gif->SColorMap;
    std::vector<uint32_t> ref;
    for (int i = 0; i < gif->SWidth * gif->SHeight; ++i) {
        int idx = im.RasterBits[i];
        const GifColorType& c = map->Colors[idx];
        ref.push_back(idx == transparent ? 0 : ARGB(255, c.Red, c.Green, c.Blue));
    }
    // The sizes are saved first because closing the file frees gif and everything it points to.
    int sw = gif->SWidth, sh = gif->SHeight;
    DGifCloseFile(gif, &err);

    int32_t w = 0, h = 0;
    uint32_t* px = GIF_Decode(file.data(), file.size(), &w, &h);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(w, sw);
    EXPECT_EQ(h, sh);
    // Here transparent pixels must be 0 as whole words, not just in their alpha.
    EXPECT_EQ(std::vector<uint32_t>(px, px + (size_t)w * h), ref);
    MEM_FREE(px);
}

// ---- Damaged and hostile files ----

namespace {

uint32_t BE32(const uint8_t* p) { return (uint32_t)p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3]; }
void PutBE32(uint8_t* p, uint32_t v) { p[0] = v >> 24; p[1] = v >> 16; p[2] = v >> 8; p[3] = (uint8_t)v; }

// Rewrites the IHDR size of a PNG and repairs the chunk's CRC so that only the size is wrong.
Bytes PNGWithSize(Bytes file, uint32_t w, uint32_t h) {
    // After the 8-byte signature come the length at 8, the type at 12, the width at 16 and the
    // height at 20. The CRC at 29 covers the type and 13 data bytes, 17 in all.
    PutBE32(&file[16], w);
    PutBE32(&file[20], h);
    PutBE32(&file[29], (uint32_t)crc32(0, &file[12], 17));
    return file;
}

// Offset of the first chunk of this type, or 0.
size_t FindChunk(const Bytes& f, const char* type) {
    // Chunks start after the signature, so 0 can mean not found. A chunk takes 12 bytes for
    // length, type and CRC besides its data, and the bound keeps those reads inside the file.
    for (size_t p = 8; p + 12 <= f.size();) {
        if (std::memcmp(&f[p + 4], type, 4) == 0) return p;
        p += 12 + BE32(&f[p]);
    }
    return 0;
}

Bytes SmallPNG() {
    PNGLayout s;
    s.width = 16; s.height = 16; s.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
    for (int i = 0; i < 256; ++i) s.rows.insert(s.rows.end(), {(uint8_t)i, (uint8_t)(i * 5), 7, 200});
    return MakePNG(s);
}

Bytes SmallJPEG() {
    Bytes rgb;
    for (int i = 0; i < 32 * 32; ++i) rgb.insert(rgb.end(), {(uint8_t)(i * 3), (uint8_t)(i >> 2), 99});
    return MakeJPEG(32, 32, 3, rgb, 90);
}

Bytes SmallGIF() {
    GIFSpec s;
    s.screenW = s.width = 20; s.screenH = s.height = 12;
    for (int i = 0; i < 16; ++i) s.globalMap.push_back({(GifByteType)(i * 16), (GifByteType)i, 3});
    // The remainder keeps each index within the 16 colours, and i / 20 shifts the pattern by one
    // per row so that rows differ.
    for (int i = 0; i < 240; ++i) s.raster.push_back((uint8_t)((i * 7 + i / 20) % 16));
    return MakeGIF(s);
}

// Decodes with the decoder chosen by the file's first bytes; returns whether an image came back.
bool DecodeAny(const Bytes& f, int kind) {
    int32_t w = 0, h = 0;
    uint32_t* px = nullptr;
    // The kind argument selects the decoder: 0 for PNG, 1 for JPEG and the rest for GIF.
    switch (kind) {
    case 0:
        px = GR_PNG_Decode(f.data(), f.size(), &w, &h, false);
        if (px) {
            EXPECT_TRUE(w > 0 && h > 0 && w <= IMAGE_MAX_SIDE && h <= IMAGE_MAX_SIDE);
            // The volatile read makes the compiler really load the last pixel, so a buffer shorter
            // than the reported size is touched past its end.
            volatile uint32_t sink = px[(size_t)w * h - 1];
            (void)sink;
        }
        // Released after refusals as well; a kept image would be returned for the next file and
        // make a bad one look decoded. Afterwards px is only compared with null.
        GR_PNG_Release();
        return px != nullptr;
    case 1: px = JPEG_Decode(f.data(), f.size(), &w, &h); break;
    default: px = GIF_Decode(f.data(), f.size(), &w, &h); break;
    }
    if (px) {
        EXPECT_TRUE(w > 0 && h > 0 && w <= IMAGE_MAX_SIDE && h <= IMAGE_MAX_SIDE);
        volatile uint32_t sink = px[(size_t)w * h - 1]; // the whole array is there
        (void)sink;
    }
    MEM_FREE(px);
    return px != nullptr;
}

} // namespace

TEST(DamagedImages, PNGBadCRCsAndAbsurdSizesAreRefused) {
    Bytes good = SmallPNG();
    ASSERT_TRUE(DecodeAny(good, 0));
    testing::internal::CaptureStdout();
    Bytes badIHDR = good;
    // Byte 19 is the lowest byte of the width, so 16 becomes 17 while the stored CRC still belongs
    // to the old header.
    badIHDR[16 + 3] ^= 0x01; // width changed, CRC not
    EXPECT_FALSE(DecodeAny(badIHDR, 0));
    Bytes badIDAT = good;
    size_t idat = FindChunk(good, "IDAT");
    ASSERT_NE(idat, 0u);
    // Chunk data starts 8 bytes in, after length and type, so this flips a bit in the third byte
    // of compressed data.
    badIDAT[idat + 8 + 2] ^= 0x40;
    EXPECT_FALSE(DecodeAny(badIDAT, 0));
    EXPECT_FALSE(DecodeAny(PNGWithSize(good, 1000000, 1000000), 0));
    EXPECT_FALSE(DecodeAny(PNGWithSize(good, 16000, 16000), 0)); // allowed size, but the data cannot hold it
    EXPECT_FALSE(DecodeAny(PNGWithSize(good, 0, 16), 0));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("ReadPNG :: a PNG error occured\n"), std::string::npos);
}

TEST(DamagedImages, JPEGAndGIFAbsurdSizesAreRefused) {
    testing::internal::CaptureStdout();
    Bytes jpeg = SmallJPEG();
    // The frame header (SOF0) holds the height and width after its length and precision.
    size_t sof = 0;
    // The search starts behind the two-byte start marker, and the bound leaves room for the size
    // fields.
    for (size_t i = 2; i + 9 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) { sof = i; break; }
    ASSERT_NE(sof, 0u);
    // 60000 and 9000 test two magnitudes; 9000 is 0x2328, stored high byte first as 0x23, 0x28. It
    // lies below the 16000 that the PNG test treats as an allowed side.
    for (uint16_t side : {60000, 9000}) {
        Bytes big = jpeg;
        big[sof + 5] = side >> 8; big[sof + 6] = side & 0xFF;
        big[sof + 7] = side >> 8; big[sof + 8] = side & 0xFF;
        EXPECT_FALSE(DecodeAny(big, 1)) << side;
    }
    Bytes gif = SmallGIF();
    Bytes big = gif;
    big[6] = big[7] = big[8] = big[9] = 0xFF; // logical screen 65535 x 65535
    EXPECT_FALSE(DecodeAny(big, 2));
    testing::internal::GetCapturedStdout();
}

TEST(DamagedImages, TruncatedAndCorruptedCopiesNeverCrash) {
    struct Fixture { int kind; Bytes file; };
    std::vector<Fixture> fixtures = {{0, SmallPNG()}, {1, SmallJPEG()}, {2, SmallGIF()}};
    Bytes outside = ReadWholeFile(kPNGFixture);
    if (!outside.empty()) fixtures.push_back({0, outside});
    outside = ReadWholeFile(kGIFFixture);
    if (!outside.empty()) fixtures.push_back({2, outside});
    for (auto& made : MadeJPEGs()) fixtures.push_back({1, made.second});

    // A fixed seed makes the damage repeatable. The generator is shared by all fixtures, so the
    // sequence a fixture sees depends on which files came before it.
    std::mt19937 rng(12345);
    testing::internal::CaptureStdout();
    for (const Fixture& fx : fixtures) {
        SCOPED_TRACE(testing::Message() << "kind " << fx.kind << " size " << fx.file.size());
        // The intact file must decode first, or the refusals below would prove nothing.
        ASSERT_TRUE(DecodeAny(fx.file, fx.kind));
        // Every cut of the file short of its last few bytes is refused; none crashes.
        size_t step = fx.file.size() > 3000 ? 7 : 1;
        for (size_t n = 0; n < fx.file.size(); n += step) {
            Bytes cut(fx.file.begin(), fx.file.begin() + n);
            bool decoded = DecodeAny(cut, fx.kind);
            // Cuts within the last 16 bytes may go either way, since the picture data can already
            // be complete by then.
            if (n + 16 < fx.file.size()) {
                EXPECT_FALSE(decoded) << "cut at " << n;
            }
        }
        // Random damage: flipped bits, overwritten runs and repeated chunks of the file.
        for (int round = 0; round < 400; ++round) {
            Bytes bad = fx.file;
            int edits = 1 + (int)(rng() % 6);
            for (int e = 0; e < edits; ++e) {
                // The edits never shrink the copy, so its size stays above 0 and the remainder is
                // defined.
                size_t at = rng() % bad.size();
                switch (rng() % 3) {
                case 0: bad[at] ^= (uint8_t)(1u << (rng() % 8)); break;
                // The end of the run is drawn anew on each pass, so its length varies from 1 to 8
                // bytes and stops at the end of the file.
                case 1: for (size_t k = at; k < std::min(bad.size(), at + 1 + rng() % 8); ++k) bad[k] = (uint8_t)rng(); break;
                default: {
                    size_t len = std::min<size_t>(bad.size() - at, 1 + rng() % 64);
                    // The run is copied out first, because inserting a vector's own range into
                    // itself is not allowed.
                    Bytes chunk(bad.begin() + at, bad.begin() + at + len);
                    bad.insert(bad.begin() + rng() % bad.size(), chunk.begin(), chunk.end());
                }
                }
            }
            // The result is ignored, since light damage may still decode. What counts is that the
            // call returns and that DecodeAny's checks hold for an image that does come back.
            DecodeAny(bad, fx.kind);
        }
    }
    testing::internal::GetCapturedStdout();
}
