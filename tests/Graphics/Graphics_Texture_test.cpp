// The texture table, texture objects, texture-page entry draws and the data-file readers.
#include "Graphics/Graphics_Bitmap32.h"
#include "Graphics_API/PNG_Main.h"
#include "Graphics_API/Graphics_Types.h"
#include "Graphics_API/Graphics_Batch.h"
#include "Graphics_API/Graphics_RenderState.h"
#include "Graphics_API/Graphics_Transform.h"
#include "Graphics_API/Graphics_Textures.h"
#include "Graphics_API/Graphics_TexturePages.h"
#include "Graphics_API/Graphics_Draw.h"
#include "Graphics_Fixture.h"
#include <cmath>
#include <cstring>

namespace {
// The vertices the last draw wrote: reserve one more in the open batch and step back.
template <class V> V* LastVertices(TextureObject* t, int kind, int size, int n) {
    V* next = (V*)GR_Batch_AllocVertices(kind, t, size, 1);
    GR_Batch_ReturnVertices(1);
    return next - n;
}
std::vector<uint8_t> RawBlock(uint32_t w, uint32_t h, uint32_t format, const std::vector<uint8_t>& pixels) {
    std::vector<uint8_t> b(16);
    std::memcpy(b.data(), "RAW ", 4);
    std::memcpy(b.data() + 4, &w, 4);
    std::memcpy(b.data() + 8, &h, 4);
    std::memcpy(b.data() + 12, &format, 4);
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}
} // namespace

TEST_F(GraphicsTest, TexturesFromPixelsAreRoundedUpToPowersOfTwo) {
    std::vector<uint32_t> px(300 * 200, 0xFF00FF00);
    int id = MakeTexture(300, 200, px);
    TextureObject* o = GR_Texture_GetObject(id);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->width, 512);
    EXPECT_EQ(o->height, 256);
    EXPECT_FLOAT_EQ(GR_Texture_GetWidth(id), 300.0f / 512);
    EXPECT_FLOAT_EQ(GR_Texture_GetHeight(id), 200.0f / 256);
    int rt = GR_Texture_CreateRenderTarget(300, 200, true, false, 4);
    EXPECT_EQ(GR_Texture_GetObject(rt)->width, 300);

    CreateTexturesOnDemand = true;
    int lazy = MakeTexture(300, 200, px);
    CreateTexturesOnDemand = false;
    EXPECT_EQ(GR_Texture_GetObject(lazy)->width, 300);

    // A freed slot is taken by the next texture; unknown ids answer safely.
    GR_Texture_FreeByIndex(id);
    EXPECT_FALSE(GR_Texture_IsValid(id));
    EXPECT_EQ(MakeTexture(2, 2, {1, 2, 3, 4}), id);
    EXPECT_EQ(GR_Texture_GetObject(9999), nullptr);
    EXPECT_EQ(GR_Texture_GetWidth(-5), 1.0f);
    EXPECT_EQ(GR_Texture_FreeByIndex(9999), nullptr);
}

TEST_F(GraphicsTest, TextureDrawIsExactAtOneToOne) {
    std::vector<uint32_t> px(5 * 3);
    for (size_t i = 0; i < px.size(); i++) px[i] = 0xFF000000u | (uint32_t)(i * 0x10203);
    int id = MakeTexture(5, 3, px);
    for (bool linear : {false, true}) {
        GR_Texture_SetInterpolation(linear);
        GR_Draw_ClearAlpha(0, 0);
        ASSERT_TRUE(GR_Texture_Draw(id, 7, 4));
        for (int y = 0; y < 3; y++)
            for (int x = 0; x < 5; x++) EXPECT_EQ(Pixel(7 + x, 4 + y), px[y * 5 + x]) << x << "," << y << " linear " << linear;
        EXPECT_EQ(Pixel(6, 4), 0u);
        EXPECT_EQ(Pixel(12, 4), 0u);
    }
    EXPECT_FALSE(GR_Texture_Draw(12345, 0, 0));
}

TEST_F(GraphicsTest, RawBlocksConvertTheirPixels) {
    std::vector<uint8_t> b32 = RawBlock(1, 1, 0, {0x11, 0x22, 0x33, 0x44}); // R, G, B, A
    int id = GR_Texture_CreateFromImageData(b32.data(), b32.size(), 0, 0);
    ASSERT_TRUE(GR_Texture_IsValid(id));
    g_States.SetRenderState(12, 0);
    GR_Texture_Draw(id, 0, 0);
    GraphicsFlush();
    EXPECT_EQ(Pixel(0, 0), 0x44112233u);

    std::vector<uint8_t> b16 = RawBlock(1, 1, 1, {0x34, 0x12}); // 0x1234
    ImageInfo info{};
    TextureObject* o = GR_Texture_CreateFromImage(b16.data(), b16.size(), &info, 0, 0);
    ASSERT_NE(o, nullptr);
    uint16_t v;
    std::memcpy(&v, b16.data() + 16, 2);
    EXPECT_EQ(v, 0x4321);
    EXPECT_EQ(o->kind, 11u);
    GR_Texture_Free(o);

    // A page whose size is no power of two: its texture is rounded up, and the page still draws exactly its own
    // pixels (on demand and made at once alike).
    for (bool onDemand : {false, true}) {
        CreateTexturesOnDemand = onDemand;
        std::vector<uint8_t> wide = RawBlock(3, 1, 0, {0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255}); // blue, green, red
        int page = GR_Texture_CreateFromImageData(wide.data(), wide.size(), 0, 0);
        ASSERT_TRUE(GR_Texture_IsValid(page));
        EXPECT_FLOAT_EQ(GR_Texture_GetWidth(page), 3.0f * GR_Texture_GetEntry(page)->texelWidth);
        GR_Draw_ClearAlpha(0, 0);
        GR_Texture_Draw(page, 10, 10);
        GraphicsFlush();
        EXPECT_EQ(Pixel(10, 10), 0xFF0000FFu) << onDemand;
        EXPECT_EQ(Pixel(11, 10), 0xFF00FF00u) << onDemand;
        EXPECT_EQ(Pixel(12, 10), 0xFFFF0000u) << onDemand;
        EXPECT_EQ(Pixel(13, 10), 0u) << onDemand;
        GR_Texture_FreeByIndex(page);
        GraphicsFlush();
    }
    CreateTexturesOnDemand = false;

    std::vector<uint8_t> bad = RawBlock(1, 1, 7, {0, 0, 0, 0});
    EXPECT_EQ(GR_Texture_CreateFromImage(bad.data(), bad.size(), &info, 0, 0), nullptr);
    std::vector<uint8_t> shortBlock = RawBlock(100, 100, 0, {0, 0, 0, 0}); // claims more pixels than it holds
    EXPECT_EQ(GR_Texture_CreateFromImage(shortBlock.data(), shortBlock.size(), &info, 0, 0), nullptr);
}

TEST_F(GraphicsTest, PngPagesDecodeIntoTextures) {
    const uint8_t rgba[8] = {255, 0, 0, 255, 0, 0, 255, 128};
    uint8_t* png = nullptr;
    size_t size = 0;
    ASSERT_TRUE(GR_PNG_Encode(rgba, 2, 1, &png, &size));
    int id = GR_Texture_CreateFromImageData(png, size, 0, 0);
    ASSERT_TRUE(GR_Texture_IsValid(id));
    EXPECT_FLOAT_EQ(GR_Texture_GetWidth(id), 1.0f);
    g_States.SetRenderState(12, 0);
    GR_Texture_Draw(id, 3, 3);
    EXPECT_EQ(Pixel(3, 3), 0xFFFF0000u);
    EXPECT_EQ(Pixel(4, 3), 0x800000FFu);

    // On demand, a page's size comes from its header and the pixels on first use; a header that cannot be read
    // leaves a 1 x 1 object with the console told, and a flush returns the texture to its undecoded state.
    CreateTexturesOnDemand = true;
    int lazy = GR_Texture_CreateFromImageData(png, size, 0, 0);
    TextureObject* o = GR_Texture_GetObject(lazy);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->width, 2);
    EXPECT_EQ(o->texture, nullptr);
    GR_Draw_ClearAlpha(0, 0);
    GR_Texture_Draw(lazy, 3, 3);
    EXPECT_EQ(Pixel(4, 3), 0x800000FFu);
    EXPECT_NE(o->texture, nullptr);
    GR_Texture_FlushAll();
    EXPECT_EQ(o->texture, nullptr);
    GR_Texture_Draw(lazy, 5, 5);
    EXPECT_EQ(Pixel(5, 5), 0xFFFF0000u);
    std::vector<uint8_t> damaged(png, png + size);
    damaged[16] ^= 0xFF; // the width inside the header, its checksum now wrong
    int broken = GR_Texture_CreateFromImageData(damaged.data(), damaged.size(), 0, 0);
    ASSERT_TRUE(GR_Texture_IsValid(broken));
    EXPECT_EQ(GR_Texture_GetObject(broken)->width, 1);
    EXPECT_EQ(console.back(), "an error occured");
    GR_Texture_Draw(broken, 0, 0); // nothing to decode: drawn without crashing
    GR_Texture_FreeByIndex(broken);
    GraphicsFlush();
    CreateTexturesOnDemand = false;
    MEM_FREE(png);

    // A working bitmap becomes a texture of its pixels.
    CBitmap32* filled = CBitmap32::ConstructFilled(3, 2, 0x0000FF);
    int fromBitmap = GR_Texture_CreateFromBitmap32(filled);
    ASSERT_TRUE(GR_Texture_IsValid(fromBitmap));
    GR_Texture_Draw(fromBitmap, 20, 20);
    EXPECT_EQ(Pixel(22, 21), 0xFFFF0000u);
    delete filled;
    EXPECT_EQ(GR_Texture_CreateFromBitmap32(nullptr), -1);
}

// With "-compresstextures" an image file's texture holds what its compressed blocks give back: each 4 x 4 block
// keeps its colours to 5:6:5 end points and its alpha to eight steps; made at once and on demand alike.
TEST_F(GraphicsTest, CompressedTexturesHoldTheirBlocksPixels) {
    // 7 x 5 pixels: a solid block; a block of clear black and opaque white cut by the right edge; a last row of
    // half-clear white, then clear black, cut by the bottom edge.
    std::vector<uint8_t> rgba(7 * 5 * 4);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            uint32_t c = y == 4 ? (x < 4 ? 0x80FFFFFFu : 0u) : x < 4 ? 0xFF123456u : x == 4 ? 0u : 0xFFFFFFFFu;
            uint8_t* p = &rgba[(y * 7 + x) * 4];
            p[0] = (uint8_t)(c >> 16);
            p[1] = (uint8_t)(c >> 8);
            p[2] = (uint8_t)c;
            p[3] = (uint8_t)(c >> 24);
        }
    uint8_t* png = nullptr;
    size_t size = 0;
    ASSERT_TRUE(GR_PNG_Encode(rgba.data(), 7, 5, &png, &size));
    struct Restore {
        ~Restore() {
            g_CompressTextures = false;
            CreateTexturesOnDemand = false;
        }
    } restore;
    g_States.SetRenderState(12, 0);
    for (bool onDemand : {false, true})
        for (bool compress : {false, true}) {
            g_CompressTextures = compress;
            CreateTexturesOnDemand = onDemand;
            int id = GR_Texture_CreateFromImageData(png, size, 0, 0);
            ASSERT_TRUE(GR_Texture_IsValid(id));
            GR_Draw_ClearAlpha(0, 0);
            GR_Texture_Draw(id, 0, 0);
            GraphicsFlush();
            std::string what = std::string(onDemand ? "on demand" : "at once") + (compress ? ", compressed" : "");
            // 0x123456 keeps 5 bits of red and blue, 6 of green.
            EXPECT_EQ(Pixel(0, 0), compress ? 0xFF103452u : 0xFF123456u) << what;
            EXPECT_EQ(Pixel(3, 3), compress ? 0xFF103452u : 0xFF123456u) << what;
            // Black and white, clear and opaque are end points: kept exactly, also in the blocks the edges cut.
            EXPECT_EQ(Pixel(4, 0), 0u) << what;
            EXPECT_EQ(Pixel(6, 3), 0xFFFFFFFFu) << what;
            EXPECT_EQ(Pixel(2, 4), 0x80FFFFFFu) << what;
            EXPECT_EQ(Pixel(6, 4), 0u) << what;
            GR_Texture_FreeByIndex(id);
            GraphicsFlush();
        }
    MEM_FREE(png);
}

TEST_F(GraphicsTest, TexturePageEntryDraws) {
    std::vector<uint32_t> px(8 * 8, 0xFFFFFFFF);
    int id = MakeTexture(8, 8, px);
    TexturePageEntry e{0, 0, 4, 5, 2, 1, 0, 5, 10, 10, (int16_t)id};
    GR_Batch_SetMethod(2);
    ASSERT_TRUE(GR_Texture_DrawTPE(&e, 10, 20));
    EXPECT_EQ(e.cropWidth, 1); // a crop width of 0 is written back as 1
    auto* v = LastVertices<VertexPosColourTex>(GR_Texture_GetObject(id), 4, 24, 6);
    EXPECT_EQ(v[0].x, 12.0f);
    EXPECT_EQ(v[0].y, 21.0f);
    EXPECT_EQ(v[2].x, 13.0f);
    EXPECT_EQ(v[2].y, 26.0f);
    EXPECT_FLOAT_EQ(v[2].u, 4.0f / 8);

    // Corner ids mark the colours of the four corners.
    g_CornerIds = true;
    TexturePageEntry full{0, 0, 8, 8, 0, 0, 8, 8, 8, 8, (int16_t)id};
    GR_Texture_DrawTPE(&full, 0, 0);
    g_CornerIds = false;
    v = LastVertices<VertexPosColourTex>(GR_Texture_GetObject(id), 4, 24, 6);
    EXPECT_EQ(v[0].colour, 0xFFFEFFFEu); // top-left: bits 0 and 16 clear
    EXPECT_EQ(v[1].colour, 0xFFFEFFFFu); // top-right: bit 16 clear
    EXPECT_EQ(v[2].colour, 0xFFFFFFFEu); // bottom-right: bit 0 clear
    EXPECT_EQ(v[4].colour, 0xFFFFFFFFu); // bottom-left

    // A rotation below 0.001 is ignored by the extended draw but not by the general one.
    GR_Texture_DrawTPEExt(&full, 0, 0, 0, 0, 1, 1, 0.0005f, 0xFFFFFF, 1);
    v = LastVertices<VertexPosColourTex>(GR_Texture_GetObject(id), 4, 24, 6);
    EXPECT_EQ(v[1].y, 0.0f);
    GR_Texture_DrawTPEGeneral(&full, 0, 0, 8, 8, 0, 0, 1, 1, 0.0005f, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1);
    v = LastVertices<VertexPosColourTex>(GR_Texture_GetObject(id), 4, 24, 6);
    EXPECT_NE(v[1].y, 0.0f);

    // A part wholly inside the trimmed border draws nothing and succeeds.
    TexturePageEntry trimmed{0, 0, 4, 4, 4, 4, 4, 4, 12, 12, (int16_t)id};
    GraphicsFlush();
    int64_t calls = DebugOverlay_DrawCallCount;
    EXPECT_TRUE(GR_Texture_DrawTPEPart(&trimmed, 0, 0, 3, 3, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
    GraphicsFlush();
    EXPECT_EQ(DebugOverlay_DrawCallCount, calls);

    // Horizontal tiling of a 32-wide frame over a 100-wide view: int((100 + 31) / 32 + 2) = 6 columns.
    GR_Transform_SetViewRect(0, 0, 100, 40, 0);
    TexturePageEntry tile{0, 0, 8, 8, 0, 0, 8, 8, 32, 8, (int16_t)id};
    VertexPosColourTex* before = LastVertices<VertexPosColourTex>(GR_Texture_GetObject(id), 4, 24, 0);
    EXPECT_TRUE(GR_Texture_DrawTPETiled(&tile, 0, 0, 5, 5, 1, 1, true, false, 0, 0, 0, 0, 0xFFFFFF, 1));
    VertexPosColourTex* after = LastVertices<VertexPosColourTex>(GR_Texture_GetObject(id), 4, 24, 0);
    EXPECT_EQ(after - before, 6 * 6);
    EXPECT_FALSE(GR_Texture_DrawTPETiled(&tile, 0, 0, 5, 5, -1, 1, true, false, 0, 0, 0, 0, 0xFFFFFF, 1));
    EXPECT_FALSE(GR_Texture_DrawTiled(id, 0, 0, 0, 0, 0.1f, 1, true, true, 0, 0, 10, 10, 0xFFFFFF, 1));
    // Steps far finer than a pixel in both directions: refused rather than billions of tiles.
    EXPECT_FALSE(GR_Texture_DrawTPETiled(&tile, 0, 0, 5, 5, 0.0001f, 0.0001f, true, true, 0, 0, 0, 0, 0xFFFFFF, 1));
    GR_Transform_SetView2D(0, 0, W, H, 0);

    TexturePageEntry dangling{0, 0, 4, 4, 0, 0, 4, 4, 4, 4, 999};
    EXPECT_FALSE(GR_Texture_DrawTPE(&dangling, 0, 0));
    EXPECT_FALSE(GR_Texture_DrawTPE(nullptr, 0, 0));
    GraphicsFlush();
    GR_Batch_SetMethod(0);
}

TEST_F(GraphicsTest, ZeroSizedTableEntryDrawsAsEightByEight) {
    TextureObject* o = GR_Texture_CreateObject(8, 8, 1, 0, 6);
    int id = GR_Texture_AddObject(o, 0, 0);
    GR_Batch_SetMethod(2);
    EXPECT_TRUE(GR_Texture_DrawExt(id, 0, 0, 3, 4, 1, 1, 0, 0xFFFFFF, 1));
    auto* v = LastVertices<VertexPosColourTex>(o, 4, 24, 6);
    EXPECT_EQ(v[2].x - v[0].x, 8.0f);
    EXPECT_EQ(v[2].u, 1.0f);
    EXPECT_EQ(GR_Texture_GetEntry(id)->width, 8);
    GraphicsFlush();
    GR_Batch_SetMethod(0);
}

TEST_F(GraphicsTest, PageReadersCheckEveryOffset) {
    // A data file: 64 bytes of header, a TPAG chunk with two entries, a TXTR chunk with one RAW page.
    std::vector<uint8_t> file(64, 0);
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(file.data() + at, &v, 4); };
    size_t tpag = file.size();
    file.resize(tpag + 4 + 8 + 44);
    put32(tpag, 2);
    put32(tpag + 4, (uint32_t)(tpag + 12));
    put32(tpag + 8, (uint32_t)(tpag + 34));
    TexturePageEntry e0{0, 0, 1, 1, 0, 0, 1, 1, 1, 1, 0}, e1{0, 0, 1, 1, 0, 0, 1, 1, 1, 1, 0};
    std::memcpy(file.data() + tpag + 12, &e0, 22);
    std::memcpy(file.data() + tpag + 34, &e1, 22);
    size_t txtr = file.size();
    std::vector<uint8_t> raw = RawBlock(1, 1, 0, {0xFF, 0, 0, 0xFF});
    file.resize(txtr + 8 + 8 + raw.size());
    put32(txtr, 1);
    put32(txtr + 4, (uint32_t)(txtr + 8));
    put32(txtr + 8, 0);                        // flags
    put32(txtr + 12, (uint32_t)(txtr + 16)); // image offset (older layout)
    std::memcpy(file.data() + txtr + 16, raw.data(), raw.size());

    TexturePages pages;
    std::string err;
    ASSERT_TRUE(LoadGame_TPAG(file, tpag, txtr - tpag, &pages, &err)) << err;
    ASSERT_EQ(pages.entries.size(), 2u);
    std::vector<uint8_t> pristine = file;
    ASSERT_TRUE(LoadGame_TXTR(file, txtr, file.size() - txtr, &pages, &err)) << err;
    ASSERT_EQ(pages.pageToTexture.size(), 1u);
    EXPECT_EQ(pages.entries[0]->texture, pages.pageToTexture[0]); // page number replaced by the texture id
    EXPECT_EQ(pages.entries[1]->texture, pages.pageToTexture[0]);
    g_States.SetRenderState(12, 0);
    EXPECT_TRUE(GR_Texture_DrawTPE(pages.entries[0], 2, 2));
    EXPECT_EQ(Pixel(2, 2), 0xFFFF0000u);

    // Damaged chunks are refused with a message.
    struct Case {
        size_t at;
        uint32_t value;
        bool txtr;
    } cases[] = {{tpag, 1000, false}, {tpag + 4, 99999, false}, {txtr, 1000, true}, {txtr + 4, 5, true}, {txtr + 12, 99999, true}};
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = pristine;
        std::memcpy(bad.data() + c.at, &c.value, 4);
        TexturePages p;
        err.clear();
        bool ok = LoadGame_TPAG(bad, tpag, txtr - tpag, &p, &err);
        if (c.txtr) ok = ok && LoadGame_TXTR(bad, txtr, bad.size() - txtr, &p, &err);
        EXPECT_FALSE(ok) << c.at;
        EXPECT_FALSE(err.empty()) << c.at;
    }
    // An entry naming a page the file does not hold makes the file damaged.
    for (int16_t page : {5, -1}) {
        std::vector<uint8_t> bad = pristine;
        std::memcpy(bad.data() + tpag + 34 + 20, &page, 2);
        TexturePages p;
        err.clear();
        ASSERT_TRUE(LoadGame_TPAG(bad, tpag, txtr - tpag, &p, &err)) << err;
        EXPECT_FALSE(LoadGame_TXTR(bad, txtr, bad.size() - txtr, &p, &err)) << page;
        EXPECT_EQ(err, "TXTR: texture-page entry 1 names texture " + std::to_string(page) + ", but the file holds 1");
    }
    TexturePages p;
    EXPECT_FALSE(LoadGame_TXTR(file, file.size() - 2, 100, &p, &err)); // chunk beyond the file
}

TEST_F(GraphicsTest, EmbeddedImagesByName) {
    std::vector<uint8_t> file(16, 0);
    size_t names = file.size();
    const char text[] = "pt_shape_pixel\0pt_shape_disk";
    file.insert(file.end(), text, text + sizeof text);
    size_t entry = file.size();
    file.resize(entry + 22);
    size_t chunk = file.size();
    file.resize(chunk + 8 + 16);
    uint32_t words[6] = {1, 2, (uint32_t)names, (uint32_t)entry, (uint32_t)(names + 15), 0};
    std::memcpy(file.data() + chunk, words, sizeof words);
    std::string err;
    ASSERT_TRUE(GR_EmbeddedImages_Load(file, chunk, 24, &err)) << err;
    EXPECT_EQ(GR_EmbeddedImages_Count(), 2);
    ASSERT_NE(GR_EmbeddedImages_Find("pt_shape_pixel", false), nullptr);
    EXPECT_EQ(GR_EmbeddedImages_Find("pt_shape_pixel", false)->entry, (TexturePageEntry*)(file.data() + entry));
    EXPECT_EQ(GR_EmbeddedImages_Find("pt_shape_disk", false)->entry, nullptr);
    EXPECT_EQ(GR_EmbeddedImages_Find("disk", false), nullptr);
    EXPECT_NE(GR_EmbeddedImages_Find("disk", true), nullptr);
    EXPECT_EQ(GR_EmbeddedImages_Find(nullptr, true), nullptr);
    words[0] = 2; // another version: ignored
    std::memcpy(file.data() + chunk, words, 4);
    EXPECT_FALSE(GR_EmbeddedImages_Load(file, chunk, 24, &err));
    EXPECT_EQ(GR_EmbeddedImages_Count(), 2);
    words[0] = 1;
    words[2] = 0xFFFFFF; // a name outside the file
    std::memcpy(file.data() + chunk, words, sizeof words);
    EXPECT_FALSE(GR_EmbeddedImages_Load(file, chunk, 24, &err));
}

TEST_F(GraphicsTest, TexturePageEntryHandlesAreValidated) {
    TexturePageEntry e{};
    int64_t h = GR_TPE_Handle(&e);
    EXPECT_GT(h, 16384);
    EXPECT_EQ(GR_TPE_Handle(&e), h);
    EXPECT_EQ(GR_TPE_FromHandle(h), &e);
    EXPECT_EQ(GR_TPE_FromHandle(h + 100000), nullptr);
    EXPECT_EQ(GR_TPE_FromHandle(20000), nullptr);
    EXPECT_EQ(GR_TPE_FromHandle(-1), nullptr);
    GR_TPE_ClearHandles();
    EXPECT_EQ(GR_TPE_FromHandle(h), nullptr);
}

TEST_F(GraphicsTest, TiledTableDrawCoversItsRegionAndEndsOnFarRegions) {
    int id = MakeTexture(8, 8, std::vector<uint32_t>(64, 0xFFFFFFFF));
    GR_Draw_SetAlpha(1);
    // Tiles from x = 3 step back to -5 and cover the whole target.
    EXPECT_TRUE(GR_Texture_DrawTiled(id, 0, 0, 3, 3, 1, 1, true, true, 0, 0, W, H, 0xFFFFFF, 1));
    EXPECT_EQ(Pixel(0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(W - 1, H - 1), 0xFFFFFFFFu);
    // Regions far away, where a float step no longer moves the position, or vast ones, end without hanging.
    GR_Draw_ClearAlpha(0, 0);
    EXPECT_TRUE(GR_Texture_DrawTiled(id, 0, 0, 0, 0, 1, 1, true, true, 1e9f, 1e9f, 16, 16, 0xFFFFFF, 1));
    EXPECT_TRUE(GR_Texture_DrawTiled(id, 0, 0, 0, 0, 1, 1, true, true, 1e30f, -1e30f, 1e30f, 16, 0xFFFFFF, 1));
    EXPECT_TRUE(GR_Texture_DrawTiled(id, 0, 0, 0, 0, 1, 1, true, true, -1e5f, -1e5f, 2e5f, 2e5f, 0xFFFFFF, 1));
    EXPECT_TRUE(GR_Texture_DrawTiled(id, 0, 0, std::nanf(""), 0, 1, 1, true, false, 0, 0, W, H, 0xFFFFFF, 1));
    GraphicsFlush();
}

TEST_F(GraphicsTest, PagesDecodedAheadGiveTheImageDecodedInPlace) {
    // Three by two, every pixel its own colour and alpha: a side or a channel mixed up shows.
    const uint8_t rgba[24] = {255, 0, 0, 255, 0, 255, 0, 200, 0, 0, 255, 255,
                              10, 20, 30, 255, 40, 50, 60, 128, 70, 80, 90, 255};
    uint8_t* png = nullptr;
    size_t size = 0;
    ASSERT_TRUE(GR_PNG_Encode(rgba, 3, 2, &png, &size));
    g_States.SetRenderState(12, 0);
    auto drawn = [&](int id, int x0) {
        std::vector<uint32_t> px;
        GR_Texture_Draw(id, x0, 0);
        GraphicsFlush();
        for (int y = 0; y < 2; y++)
            for (int x = 0; x < 3; x++) px.push_back(Pixel(x0 + x, y));
        return px;
    };
    int inPlace = GR_Texture_CreateFromImageData(png, size, 0, 0);
    ASSERT_TRUE(GR_Texture_IsValid(inPlace));
    GR_Texture_DecodeAhead(png, size);
    int ahead = GR_Texture_CreateFromImageData(png, size, 0, 0);
    ASSERT_TRUE(GR_Texture_IsValid(ahead));
    EXPECT_FLOAT_EQ(GR_Texture_GetWidth(ahead), GR_Texture_GetWidth(inPlace));
    EXPECT_FLOAT_EQ(GR_Texture_GetHeight(ahead), GR_Texture_GetHeight(inPlace));
    EXPECT_EQ(drawn(ahead, 10), drawn(inPlace, 0));
    EXPECT_EQ(Pixel(11, 1), 0x8028323Cu); // R 40, G 50, B 60 at alpha 128
    // The image decoded ahead was handed over once: the same bytes again are decoded in place.
    int again = GR_Texture_CreateFromImageData(png, size, 0, 0);
    EXPECT_EQ(drawn(again, 20), drawn(inPlace, 0));

    // Bytes that do not decode ahead are decoded in place, and their failure is reported as always.
    std::vector<uint8_t> damaged(png, png + size);
    damaged[16] ^= 0xFF;
    testing::internal::CaptureStdout();
    GR_Texture_DecodeAhead(damaged.data(), damaged.size());
    int failed = GR_Texture_CreateFromImageData(damaged.data(), damaged.size(), 0, 0);
    std::fflush(stdout);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("ReadPNG :: a PNG error occured"), std::string::npos);
    int failedInPlace = GR_Texture_CreateFromImageData(damaged.data(), damaged.size(), 0, 0);
    ASSERT_NE(GR_Texture_GetObject(failed), nullptr);
    ASSERT_NE(GR_Texture_GetObject(failedInPlace), nullptr);
    EXPECT_EQ(GR_Texture_GetObject(failed)->width, GR_Texture_GetObject(failedInPlace)->width);
    EXPECT_EQ(GR_Texture_GetObject(failed)->pixels, nullptr);

    // Decodes never taken are waited for and freed (the leak checker sees any left), and the bytes are then free
    // to go.
    std::vector<uint8_t> copy(png, png + size);
    GR_Texture_DecodeAhead(copy.data(), copy.size());
    GR_Texture_DecodeAhead(png, size);
    GR_Texture_DropDecodedAhead();
    copy.assign(copy.size(), 0);
    MEM_FREE(png);
}
