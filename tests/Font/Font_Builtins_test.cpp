// The font resource and text builtins: missing resources, their messages and defaults.
#include "Font_Fixture.h"
#include "../TestSupport/BuiltinCall.h"
#include "Function/Function_Font.h"
#include "Font/Font_Class.h"
#include "Graphics_API/Graphics_Textures.h"
#include "Support/LoadSave.h"
#include <cstdlib>
#include <filesystem>

namespace {
// Calls the font and text builtins by name and checks both the values they return and the messages
// collected by ErrorLog. The fixture adds the builtins and the error hooks to the headless text
// device, so a test can use sprites, surfaces and fonts as well. The current font, the anti-alias
// flag and the dynamic page size outlive a single call, so what a test changes is put back by
// TearDown or by the test itself.
class FontBuiltins : public TextDeviceTest {
protected:
    void SetUp() override {
        TextDeviceTest::SetUp();
        // Each test gets a new fixture object, so only a static survives from one test to the
        // next; it keeps the registration to the first test of the process.
        static bool registered = false;
        if (!registered) {
            InitFunctions_Text();
            InitFunctions_FontResources();
            registered = true;
        }
        ErrorLog::Install();
    }
    void TearDown() override {
        // Both hooks are cleared before the device goes down, so tests that run later in this
        // process do not report into this log.
        Error_SetReportHook(nullptr);
        VM_SetErrorReporter(nullptr);
        g_FontAddAntialias = true;
        TextDeviceTest::TearDown();
    }
};

TEST_F(FontBuiltins, MissingFontsGiveTheirDefaults) {
    EXPECT_EQ(Call("font_exists", {5}).Num(), 0);
    EXPECT_EQ(Call("font_get_name", {5}).Text(), "<undefined>");
    EXPECT_EQ(Call("font_name", {-1}).Text(), "<undefined>");
    EXPECT_EQ(Call("font_get_fontname", {5}).Text(), "");
    EXPECT_EQ(Call("font_get_size", {5}).Num(), 0);
    EXPECT_EQ(Call("font_get_bold", {5}).Num(), 0);
    EXPECT_EQ(Call("font_get_first", {5}).Num(), -1);
    EXPECT_EQ(Call("font_get_last", {5}).Num(), -1);
    // Sprite 3 was never added, so no font is made: the result is -1 where a font index would be,
    // together with the message.
    EXPECT_EQ(Call("font_add_sprite", {3, 32, 1, 0}).Num(), -1);
    EXPECT_TRUE(ErrorLog::Has("Trying to create font from non-existing sprite."));
    Call("font_delete", {5});
    EXPECT_TRUE(ErrorLog::Has("Trying to delete non-existing font."));
    Call("font_get_texture", {5});
    EXPECT_TRUE(ErrorLog::Has("trying to get texture from non-existing font"));
}

TEST_F(FontBuiltins, SpriteFontsAreMadeReplacedAndDeleted) {
    CSprite* s = new CSprite();
    s->SetFrames({Frame(0xFF0000), Frame(0x00FF00)}, 0, 0);
    int spr = Sprite_Add(s, "spr_font");
    int font = (int)Call("font_add_sprite_ext", {spr, "ab", 0, 2}).Num();
    ASSERT_TRUE(Font_Exists(font));
    // The generated name ends in the font's own index, so it cannot be a fixed string here.
    EXPECT_EQ(Call("font_get_name", {font}).Text(), "__newfont" + std::to_string(font));
    EXPECT_EQ(Call("string_width", {"ab"}).Num(), GR_Text_Width("ab", -1)) << "the default font is still current";
    Call("draw_set_font", {font});
    // Each frame is 16 wide and the separation is 2, so two glyphs measure 2 x (16 + 2) = 36.
    EXPECT_EQ(Call("string_width", {"ab"}).Num(), 36);
    // The '#' makes two lines, each as high as a frame: 2 x 16 = 32.
    EXPECT_EQ(Call("string_height", {"a#b"}).Num(), 32);
    EXPECT_EQ(Call("font_replace_sprite", {font, 99, 32, 0, 0}).Num(), 0);
    EXPECT_TRUE(ErrorLog::Has("Trying to replace font from non-existing sprite."));
    EXPECT_EQ(Call("font_replace_sprite", {font + 10, spr, 32, 0, 0}).Num(), 0);
    EXPECT_TRUE(ErrorLog::Has("Trying to replace non-existing font."));
    // The replacement keeps the font's index, and the font stays current without another
    // draw_set_font. The characters now count up from 'x', so frame 0 is x and frame 1 is y; with
    // separation 0 they measure 2 x 16 = 32.
    EXPECT_EQ(Call("font_replace_sprite", {font, spr, 'x', 0, 0}).Num(), 1);
    EXPECT_EQ(Call("string_width", {"xy"}).Num(), 32) << "x and y are the frames now";
    auto uvs = Call("font_get_uvs", {font, 0});
    EXPECT_EQ(uvs.Kind(), (uint32_t)VALUE_ARRAY);
    EXPECT_EQ(Call("font_delete", {font}).Num(), 1);
    EXPECT_EQ(Call("font_get_size", {font}).Num(), 0);
    EXPECT_EQ(Call("string_width", {"xy"}).Num(), GR_Text_Width("xy", -1))
        << "a deleted current font falls back to the default font";
}

TEST_F(FontBuiltins, TextArgumentsAndSettings) {
    EXPECT_EQ(Call("string_width", {12}).Num(), Call("string_width", {"12"}).Num());
    // The second argument is the distance between lines, which must not affect the width; the wrap
    // width of 1 puts a and b on separate lines in both calls.
    EXPECT_EQ(Call("string_width_ext", {"a b", 100, 1}).Num(), Call("string_width_ext", {"a b", -1, 1}).Num());
    // One break adds the given 20, and the last line adds the default font's height of 13.
    EXPECT_EQ(Call("string_height_ext", {"a#b", 20, -1}).Num(), 13 + 20);
    EXPECT_EQ(Call("font_add_get_enable_aa").Num(), 1);
    Call("font_add_enable_aa", {0});
    EXPECT_EQ(Call("font_add_get_enable_aa").Num(), 0);
    Call("font_set_dynamic_texture_size", {256});
    EXPECT_EQ(Call("font_get_dynamic_texture_size").Num(), 256);
    // TearDown does not reset the page size, so it is put back here for the tests that follow.
    Call("font_set_dynamic_texture_size", {1024});
    Call("draw_text", {1, 1, 5}); // any value draws as its text
    QNValue undefined = QNValue_MakeUndefined();
    Call("draw_text", {1, 1, Arg::Value(undefined)});
    // This has to be checked before string_width is called below, since that call does report a
    // fatal error.
    EXPECT_FALSE(ErrorLog::Has("FATAL")) << "draw_text shows an undefined value as its text";
    Call("string_width", {Arg::Value(undefined)});
    EXPECT_TRUE(ErrorLog::Has("FATAL")) << "string_width takes only texts and numbers";
    Call("draw_text_ext_transformed_colour", {1, 1, "x", -1, -1, 1, 1, 0, 0, 0, 0, 0, 1});
    Call("draw_text_ext", {1, 1});
    EXPECT_TRUE(ErrorLog::Has("draw_text_ext() - wrong number of arguments"));
}
// A font added after font_set_dynamic_texture_size asked for a page larger than the device's largest image gets no
// page (its pixel copy was made first, up to a gigabyte); a page it gets holds no more cells than the font has glyphs.
TEST_F(FontBuiltins, GlyphPagesAreHeldToTheDevicesLargestImageAndTheGlyphCount) {
    std::string home = ::testing::TempDir() + "font_pages_xdg";
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    // The roots are reset after the variable is set, so that the save root is worked out again
    // from the new folder.
    LoadSave_ResetRoots();
    LoadSave_SetProjectName("Cobblewick");
    std::filesystem::create_directories(LoadSave_GetSaveRoot());
    std::filesystem::copy_file(kLiberationSans, LoadSave_GetSaveRoot() + std::string("pages.ttf"),
                               std::filesystem::copy_options::overwrite_existing);
    const int largest = GR_Texture_GetMaxSize();
    struct Case {
        double page;
        int madeSide; // 0: no page
    } cases[] = {{(double)largest + 1, 0}, {16384, largest >= 16384 ? 16384 : 0}, {1e9, 0}, {1024, 1024}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.page) + " on a device of " + std::to_string(largest));
        // On a device that allows 16384, the second case would really create a page of that size,
        // so it is skipped; on a smaller device it expects no page and runs.
        if (c.madeSide > 4096) continue; // a page that large is the device's to make, not this test's
        Call("font_set_dynamic_texture_size", {c.page});
        int font = (int)Call("font_add", {"pages.ttf", 10, 0, 0, 32, 127}).Num();
        ASSERT_GE(font, 0);
        CFontKX* f = Font_Get(font);
        ASSERT_TRUE(f);
        // The range 32 to 127 spans 96 codes; the glyphs are there even when the font gets no
        // page.
        EXPECT_GT(f->glyphCount, 90);
        EXPECT_EQ(f->atlas.textureWidth, c.madeSide);
        // A page of 1024 has room for more cells than this, so the glyph count is what limits
        // them.
        if (c.madeSide) EXPECT_EQ(f->atlas.cellCount, f->glyphCount);
        Call("font_delete", {font});
    }
    Call("font_set_dynamic_texture_size", {1024});
    std::filesystem::remove_all(home);
    unsetenv("XDG_DATA_HOME");
    // Without this second reset, later tests could go on using the folder that was just removed.
    LoadSave_ResetRoots();
}
} // namespace
