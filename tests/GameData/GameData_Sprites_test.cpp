// The editor's sprites as the program gets them: the packed data file's SPRT chunk read by the loader's sprite
// reader, every sprite checked against the table the toolkit's and the editor's drawing relies on (index, name,
// frame size, sub-image count, origin), its frames packed whole onto the texture pages, and the pixels that the
// drawing reads as colours (check and radio boxes, the one-pixel sprites, the checkerboard, the hue strip); every
// packed frame is its source strip's frame, pixel for pixel.
#include "Graphics_API/Graphics_Types.h"
#include "Graphics_API/PNG_Main.h"
#include "Base/Base_DataFile.h"
#include "Sprite/Sprite_Main.h"
#include <gtest/gtest.h>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

struct Expected {
    const char* name;
    int width, height, frames, xorigin, yorigin;
};

// Index = position. Sizes the scripts read back (title bar 28, borders 5, title button 40, menu bar 23, tab strip
// 21, scroll bar 18, slider button 11 x 19, toggles 13, tool buttons 31, swatches 28) are fixed by the layout.
const Expected kSprites[] = {
    {"spr_VyrUI_window_top", 5, 28, 6, 0, 0},
    {"spr_VyrUI_window_side", 5, 5, 2, 0, 0},
    {"spr_VyrUI_window_bottom", 5, 5, 6, 0, 0},
    {"spr_VyrUI_window_middle", 5, 5, 1, 0, 0},
    {"spr_VyrUI_window_buttons", 40, 28, 12, 0, 0},
    {"spr_VyrUI_button", 4, 4, 45, 0, 0},
    {"spr_VyrUI_menustrip", 18, 23, 1, 0, 0},
    {"spr_VyrUI_menustrip_button", 2, 22, 6, 0, 0},
    {"spr_VyrUI_menu", 2, 2, 9, 0, 0},
    {"spr_VyrUI_menu_button", 2, 2, 9, 0, 0},
    {"spr_VyrUI_menu_separator", 4, 1, 1, 0, 0},
    {"spr_VyrUI_listbox", 2, 2, 18, 0, 0},
    {"spr_VyrUI_listbox_select", 2, 2, 9, 0, 0},
    {"spr_VyrUI_scrollbar_ver", 18, 2, 12, 0, 0},
    {"spr_VyrUI_scrollbar_ver_buttons", 18, 18, 8, 0, 0},
    {"spr_VyrUI_scrollbar_hor", 2, 18, 12, 0, 0},
    {"spr_VyrUI_scrollbar_hor_buttons", 18, 18, 8, 0, 0},
    {"spr_VyrUI_slider_ver", 4, 2, 6, 0, 0},
    {"spr_VyrUI_slider_ver_button", 19, 11, 4, 0, 0},
    {"spr_VyrUI_slider_hor", 2, 4, 6, 0, 0},
    {"spr_VyrUI_slider_hor_button", 11, 19, 4, 0, 0},
    {"spr_VyrUI_tabcontrol", 2, 2, 9, 0, 0},
    {"spr_VyrUI_tabcontrol_tab_selected", 2, 21, 3, 0, 0},
    {"spr_VyrUI_tabcontrol_tab", 2, 19, 6, 0, 0},
    {"spr_VyrUI_panel", 2, 2, 9, 0, 0},
    {"spr_VyrUI_inputbox", 2, 2, 18, 0, 0},
    {"spr_VyrUI_checkbox", 13, 13, 8, 0, 0},
    {"spr_VyrUI_radiobox", 13, 13, 8, 0, 0},
    {"spr_VyrUI_treeview", 2, 2, 18, 0, 0},
    {"spr_VyrUI_treeview_arrows", 9, 9, 4, 0, 0},
    {"spr_VyrUI_treeview_select", 2, 2, 18, 0, 0},
    {"spr_VyrUI_progressbar", 2, 32, 6, 0, 0},
    {"spr_unused_32", 1, 1, 1, 0, 0},
    {"spr_VyrUI_colorbar_pointer", 7, 7, 2, 0, 0},
    {"spr_separator", 1, 1, 1, 0, 0},
    {"spr_point", 1, 1, 1, 0, 0},
    {"spr_tool_pencil", 31, 31, 8, 0, 0},
    {"spr_tool_eraser", 31, 31, 8, 0, 0},
    {"spr_tool_bucket", 31, 31, 8, 0, 0},
    {"spr_tool_color_picker", 31, 31, 8, 0, 0},
    {"spr_rgb", 67, 1, 1, 0, 0},
    {"spr_color_selected", 28, 28, 2, 0, 0},
    {"spr_icon_new", 16, 16, 1, 0, 0},
    {"spr_icon_new_2", 16, 16, 1, 0, 0},
    {"spr_icon_open", 16, 16, 1, 0, 0},
    {"spr_icon_save", 16, 16, 1, 0, 0},
    {"spr_icon_save_as", 16, 16, 1, 0, 0},
    {"spr_icon_exit", 16, 16, 1, 0, 0},
    {"spr_icon_undo", 16, 16, 1, 0, 0},
    {"spr_icon_redo", 16, 16, 1, 0, 0},
    {"spr_icon_zoom_in", 16, 16, 1, 0, 0},
    {"spr_icon_zoom_out", 16, 16, 1, 0, 0},
    {"spr_icon_zoom_reset", 16, 16, 1, 0, 0},
    {"spr_icon_flip_hor", 16, 16, 1, 0, 0},
    {"spr_icon_flip_ver", 16, 16, 1, 0, 0},
    {"spr_icon_grid", 16, 16, 1, 0, 0},
    {"spr_arrow_down", 5, 13, 1, 0, 0},
    {"spr_arrow_right", 13, 5, 1, 0, 0},
    {"spr_cursor", 7, 13, 1, 0, 0},
    // The cursors are drawn with their origin at the mouse: the origin is the tool's working point.
    {"spr_cursor_pencil", 16, 16, 1, 1, 14},
    {"spr_cursor_eraser", 16, 16, 1, 2, 15},
    {"spr_cursor_bucket", 16, 16, 1, 4, 15},
    {"spr_cursor_color_picker", 16, 16, 1, 1, 14},
    {"spr_bg", 256, 256, 1, 0, 0},
};

constexpr uint32_t kOpaque = 0xFF000000u;

class EditorSprites : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::ifstream in(TESSARA_GAME_DATA, std::ios::binary);
        s_file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static void TearDownTestSuite() { s_file.clear(); }
    void SetUp() override {
        ASSERT_GT(s_file.size(), 8u) << "cannot read " << TESSARA_GAME_DATA;
        m_view.base = s_file.data();
        m_view.size = (uint32_t)s_file.size();
        ASSERT_TRUE(Chunk("SPRT", &m_sprites, &m_spritesLength));
        ASSERT_TRUE(Sprite_Load(m_view, m_sprites, m_spritesLength));
    }
    void TearDown() override { Sprite_FreeAll(); }

    // The body offset and length of the chunk with this tag.
    bool Chunk(const char* tag, uint32_t* body, uint32_t* length) const {
        if (std::memcmp(m_view.base, "FORM", 4) != 0) return false;
        for (uint32_t at = 8; m_view.In(at, 8);) {
            uint32_t len = 0;
            m_view.U32(at + 4, &len);
            if (std::memcmp(m_view.base + at, tag, 4) == 0) {
                *body = at + 8;
                *length = len;
                return true;
            }
            at += 8 + len;
        }
        return false;
    }

    // A texture page's pixels (0xAARRGGBB), decoded once.
    const std::vector<uint32_t>& Page(int texture, int* width) {
        auto found = m_pages.find(texture);
        if (found == m_pages.end()) {
            uint32_t body = 0, length = 0, entry = 0, png = 0;
            EXPECT_TRUE(Chunk("TXTR", &body, &length));
            m_view.U32(body + 4 + 4 * (uint32_t)texture, &entry);
            m_view.U32(entry + 4, &png); // {flags, PNG offset}: the data file's major version is 1
            int32_t w = 0, h = 0;
            const uint32_t* pixels = GR_PNG_Decode(m_view.base + png, m_view.size - png, &w, &h, false);
            std::vector<uint32_t> copy;
            if (pixels) copy.assign(pixels, pixels + (size_t)w * h);
            GR_PNG_Release();
            found = m_pages.emplace(texture, std::make_pair(w, std::move(copy))).first;
        }
        *width = found->second.first;
        return found->second.second;
    }

    // Pixel (x, y) of a sprite's frame as packed (0xAARRGGBB).
    uint32_t Pixel(int sprite, int frame, int x, int y) {
        const TexturePageEntry* e = Sprite_Get(sprite)->pageEntries[frame];
        int width = 0;
        const std::vector<uint32_t>& page = Page(e->texture, &width);
        size_t at = (size_t)(e->y + y) * (size_t)width + (size_t)(e->x + x);
        return at < page.size() ? page[at] : 0;
    }

    static std::vector<uint8_t> s_file;
    DataView m_view;
    uint32_t m_sprites = 0, m_spritesLength = 0;
    std::map<int, std::pair<int, std::vector<uint32_t>>> m_pages;
};
std::vector<uint8_t> EditorSprites::s_file;

TEST_F(EditorSprites, EverySpriteHasItsIndexSizeSubImagesAndOrigin) {
    constexpr int kCount = (int)(sizeof kSprites / sizeof kSprites[0]);
    static_assert(kCount == 64);
    ASSERT_EQ(Sprite_Count(), kCount);
    for (int i = 0; i < kCount; ++i) {
        const Expected& x = kSprites[i];
        SCOPED_TRACE(x.name);
        ASSERT_TRUE(Sprite_Exists(i));
        const CSprite* s = Sprite_Get(i);
        EXPECT_STREQ(Sprite_GetName(i), x.name);
        EXPECT_EQ(Sprite_Find(x.name), i);
        EXPECT_EQ(s->width, x.width);
        EXPECT_EQ(s->height, x.height);
        EXPECT_EQ(s->frameCount, x.frames);
        EXPECT_EQ(s->xOrigin, x.xorigin);
        EXPECT_EQ(s->yOrigin, x.yorigin);
        // Full-frame boxes, no collision masks.
        EXPECT_EQ(s->bboxMode, 1);
        EXPECT_EQ(s->bboxLeft, 0);
        EXPECT_EQ(s->bboxTop, 0);
        EXPECT_EQ(s->bboxRight, x.width - 1);
        EXPECT_EQ(s->bboxBottom, x.height - 1);
        EXPECT_EQ(s->fileMaskCount, 0);
        EXPECT_FALSE(s->smooth);
        EXPECT_TRUE(s->preload);
        // Frames are packed whole: the stretched and cut pieces keep their exact rectangles.
        ASSERT_NE(s->pageEntries, nullptr);
        for (int f = 0; f < x.frames; ++f) {
            const TexturePageEntry* e = s->pageEntries[f];
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->xOffset, 0);
            EXPECT_EQ(e->yOffset, 0);
            EXPECT_EQ(e->width, x.width);
            EXPECT_EQ(e->height, x.height);
            EXPECT_EQ(e->cropWidth, x.width);
            EXPECT_EQ(e->cropHeight, x.height);
            EXPECT_EQ(e->frameWidth, x.width);
            EXPECT_EQ(e->frameHeight, x.height);
        }
    }
}

TEST_F(EditorSprites, PackedFramesAreTheirSourceStripsPixelForPixel) {
    for (int i = 0; i < Sprite_Count(); ++i) {
        const Expected& x = kSprites[i];
        SCOPED_TRACE(x.name);
        std::ifstream in(std::string(TESSARA_SOURCE_DIR) + "/game/data/sprites/" + x.name + ".png", std::ios::binary);
        std::vector<uint8_t> png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        int32_t w = 0, h = 0;
        const uint32_t* decoded = GR_PNG_Decode(png.data(), png.size(), &w, &h, false);
        ASSERT_NE(decoded, nullptr);
        std::vector<uint32_t> strip(decoded, decoded + (size_t)w * h);
        GR_PNG_Release();
        ASSERT_EQ(w, x.width * x.frames);
        ASSERT_EQ(h, x.height);
        int differing = 0;
        for (int f = 0; f < x.frames; ++f)
            for (int py = 0; py < x.height; ++py)
                for (int px = 0; px < x.width; ++px) {
                    uint32_t want = strip[(size_t)py * w + (size_t)f * x.width + px];
                    uint32_t got = Pixel(i, f, px, py);
                    if (!(want >> 24) && !(got >> 24)) continue; // clear is clear, whatever its colour
                    differing += want != got;
                }
        EXPECT_EQ(differing, 0);
    }
}

TEST_F(EditorSprites, ToggleSkinsShowTheirLooksInTheGivenColours) {
    // Check box: 0 normal, 1 hover, 2 pressed, 3 inactive: a one-pixel border around a filled inside.
    const uint32_t box[4][2] = {{0x333333, 0xFFFFFF}, {0x0078D7, 0xFFFFFF}, {0x005499, 0xCCE4F7}, {0xCCCCCC, 0xFFFFFF}};
    for (int look = 0; look < 4; ++look) {
        SCOPED_TRACE(look);
        for (int i = 0; i < 13; ++i) {
            EXPECT_EQ(Pixel(26, look, i, 0), kOpaque | box[look][0]);
            EXPECT_EQ(Pixel(26, look, 12, i), kOpaque | box[look][0]);
        }
        EXPECT_EQ(Pixel(26, look, 1, 1), kOpaque | box[look][1]);
        EXPECT_EQ(Pixel(26, look, 6, 6), kOpaque | box[look][1]);
    }
    // The ticks (look + 4) lie on clear ground inside their rectangles, 11 x 7 at (1, 3) or 11 x 8 at (1, 2), and
    // reach their colour at the core.
    const struct {
        uint32_t core;
        int top, height;
    } tick[4] = {{0x484848, 3, 7}, {0x0078D7, 2, 8}, {0x005499, 2, 8}, {0xB8B8B8, 3, 7}};
    for (int look = 0; look < 4; ++look) {
        SCOPED_TRACE(look);
        bool core = false;
        int seen = 0;
        for (int y = 0; y < 13; ++y)
            for (int x = 0; x < 13; ++x) {
                uint32_t p = Pixel(26, look + 4, x, y);
                if (!(p >> 24)) continue;
                ++seen;
                EXPECT_TRUE(x >= 1 && x < 12 && y >= tick[look].top && y < tick[look].top + tick[look].height)
                    << x << "," << y;
                core |= p == (kOpaque | tick[look].core);
            }
        EXPECT_GT(seen, 10);
        EXPECT_TRUE(core);
    }
    // Radio box: opaque; the ring's colour at its top, the inside at the centre, the dot over it when checked.
    const uint32_t ring[4] = {0x333333, 0x0078D7, 0x005499, 0xC0C0C0};
    const uint32_t inside[4] = {0xFFFFFF, 0xFFFFFF, 0xCCE4F7, 0xFFFFFF};
    const uint32_t dot[4] = {0x333333, 0x0078D7, 0x005499, 0xCCCCCC};
    for (int frame = 0; frame < 8; ++frame) {
        SCOPED_TRACE(frame);
        for (int y = 0; y < 13; ++y)
            for (int x = 0; x < 13; ++x) ASSERT_EQ(Pixel(27, frame, x, y) >> 24, 0xFFu) << x << "," << y;
        EXPECT_EQ(Pixel(27, frame, 0, 0), kOpaque | 0xFFFFFF);
        EXPECT_EQ(Pixel(27, frame, 6, 0), kOpaque | ring[frame % 4]);
        EXPECT_EQ(Pixel(27, frame, 6, 2), kOpaque | inside[frame % 4]);
        EXPECT_EQ(Pixel(27, frame, 6, 6), kOpaque | (frame < 4 ? inside[frame] : dot[frame - 4]));
        EXPECT_EQ(Pixel(27, frame, 3, 6), kOpaque | (frame < 4 ? inside[frame] : dot[frame - 4]));
    }
}

TEST_F(EditorSprites, PlainSpritesHoldTheColoursTheEditorDrawsWith) {
    EXPECT_EQ(Pixel(35, 0, 0, 0), 0xFFFFFFFFu); // spr_point: tinted for grid and tile lines
    EXPECT_EQ(Pixel(34, 0, 0, 0), kOpaque | 0xA0A0A0); // spr_separator
    // spr_bg: 8 x 8 squares, grey (191) at the top left, then white.
    for (int y = 0; y < 256; y += 4)
        for (int x = 0; x < 256; x += 4) {
            uint32_t want = ((x / 8 + y / 8) % 2 == 0) ? (kOpaque | 0xBFBFBF) : 0xFFFFFFFFu;
            ASSERT_EQ(Pixel(63, 0, x, y), want) << x << "," << y;
        }
    // spr_rgb: the hue circle from red back to red, fully saturated and bright.
    EXPECT_EQ(Pixel(40, 0, 0, 0), kOpaque | 0xFF0000);
    EXPECT_EQ(Pixel(40, 0, 66, 0), kOpaque | 0xFF0000);
    EXPECT_EQ(Pixel(40, 0, 22, 0), kOpaque | 0x00FF00);
    EXPECT_EQ(Pixel(40, 0, 44, 0), kOpaque | 0x0000FF);
    // The colour swatch's fill is white (the image widget tints it) and leaves the outline's ring free.
    EXPECT_EQ(Pixel(41, 1, 13, 13), 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(41, 1, 0, 0) >> 24, 0u);
    EXPECT_EQ(Pixel(41, 0, 13, 13) >> 24, 0u);
    EXPECT_EQ(Pixel(41, 0, 0, 0) >> 24, 0xFFu);
    // The cursors' origins lie on a visible pixel (the working point).
    for (int i = 59; i <= 62; ++i) EXPECT_EQ(Pixel(i, 0, kSprites[i].xorigin, kSprites[i].yorigin) >> 24, 0xFFu) << i;
}

} // namespace
