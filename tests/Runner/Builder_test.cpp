// kxform's refusals: a manifest or compiled unit it cannot pack is reported with its place, never half-written.
#include "Runner_TestUtil.h"
#include "Build.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>

// Gives manifest text and in-memory compiled units to the builder and checks the result: the text
// of the BuildError for input it refuses, the bytes of the data file for input it accepts, and the
// source of the generated link unit. The refusal tests are tables in which a case passes when the
// exception text contains the expected fragment. The layout tests walk the built file by hand,
// down to a texture-page entry or a packed PNG. The last two call the stages themselves,
// ParseManifest and ScanText, then BuildGame, then GenerateLinkUnit, in that order because the
// link unit is made from the BuildContext and data that BuildGame fills.
TEST(Builder, RefusesWhatItCannotPackAndSaysWhere) {
    struct Case {
        // Lines count from 1 and appear in messages as "test:N:". In "version 16\nbogus 1\n" the
        // bad directive is on the second line, hence "test:2".
        const char* manifest;
        // Pairs of file name and source text. Errors in a unit carry that name and a line of the
        // text, so a leading newline moves the reported place from u.cpp:1 to u.cpp:2.
        Units units;
        // A fragment of the error, not the whole text. The place is checked only in the cases
        // whose fragment includes it.
        const char* message;
    };
    // Some rows depend on several lines together: two language entries but one text give "has 1
    // texts for 2 entries", and an extension function needs both a package and a file before it.
    // When adding a row, keep the rest of its manifest valid, so that the intended error is the
    // one that stops the build.
    const Case cases[] = {
        {"version 16\nbogus 1\n", {}, "test:2: unknown directive \"bogus\""},
        {"version 300\n", {}, "test:1: the format version is one byte"},
        {"game_id twelve\n", {}, "test:1: \"twelve\" is not a number"},
        {"constant \"unterminated\n", {}, "test:1: unterminated text"},
        {"code c bytes=123\n", {}, "test:1: odd number of hex digits"},
        {"code c bytes=00\ncode c bytes=00\n", {}, "test:2: code c is defined twice"},
        {"script s code=nowhere\n", {}, "script s names the missing code nowhere"},
        {"code c bytes=0000000000000000\nvariable v -5 0\nvariable_ref v c 4\n", {}, "is not an instruction"},
        {"global_init missing\n", {}, "test:1: global_init names no code: missing"},
        {"version 7\nroom_order 1\n", {}, "carry no room order"},
        {"language_entries a b\nlanguage English en only_one\n", {}, "has 1 texts for 2 entries"},
        {"texture_page 0 0 1 1 0 0 1 1 1 1 0\n", {}, "no such texture"},
        {"texture_page_size 300\n", {}, "test:1: the page size must be a power of two"},
        {"sprite s /nonexistent/s.png\n", {}, "test:1: cannot read /nonexistent/s.png as PNG"},
        {"background b /nonexistent/b.png\n", {}, "test:1: cannot read /nonexistent/b.png as PNG"},
        {"extension_file \"a.dll\"\n", {}, "test:1: extension_file comes after an extension_package"},
        {"extension_package p\nextension_function f 1 f r\n", {}, "test:2: extension_function comes after"},
        {"extension_package p\nextension_file a.dll\nextension_function f 1 f x\n", {}, "the type \"x\""},
        {"extension_package p\nextension_file a.dll\nextension_function f -1 f r\n", {}, "id -1 is out of range"},
        {"extension_package p\nextension_file a.dll\nextension_function f 1 f r\nextension_function g 1 g r\n", {},
         "test:4: the function id 1 is used twice"},
        {"extension_package p\nextension_file a.dll\nextension_function f 1 f r\nextension_function f 2 f r\n", {},
         "test:4: the extension function f is defined twice"},
        {"", {{"u.cpp", "KXL_SCRIPT(a) {}\nKXL_SCRIPT(a) {}\n"}}, "u.cpp:2: script a is defined twice"},
        {"", {{"u.cpp", "KXL_EVENT(obj, Create) {}"}}, "KXL_EVENT takes an object, an event and a subtype"},
        {"", {{"u.cpp", "int x = KXL_BUILTIN(a b);"}}, "takes plain names"},
        {"", {{"u.cpp", "int x = KXL_GLOBAL(v) + KXL_INSTANCE(v);"}}, "v is used as a global variable too"},
        {"object obj_a\n", {{"u.cpp", "\nint x = KXL_OBJECT(obj_b);"}}, "u.cpp:2: the game has no object named obj_b"},
        {"", {{"u.cpp", "int x = KXL_SPRITE(spr_a);"}}, "u.cpp:1: the game has no sprite named spr_a"},
        {"", {{"u.cpp", "int x = KXL_FONT(fnt);"}}, "the game has no font named fnt"},
        {"", {{"u.cpp", "int x = KXL_ROOM(rm);"}}, "the game has no room named rm"},
        {"", {{"u.cpp", "int x = KXL_BACKGROUND(bg);"}}, "the game has no background named bg"},
        // A listed script keeps its slot before a unit defines it, but it cannot be named by index until then.
        {"script later\n", {{"u.cpp", "int x = KXL_SCRIPT_INDEX(later);"}},
         "the game has no script named later (no compiled unit defines it)"},
        {"", {{"u.cpp", "int x = KXL_OBJECT(a b);"}}, "takes plain names"},
        {"room r\nroom r\n", {}, "test:2: room r defined twice"},
        {"room r\ninstance r o 0 0 id=99\n", {}, "test:2: instance ids start at 100000"},
    };
    for (const Case& c : cases) {
        try {
            BuildFromText(c.manifest, c.units);
            // Reached only when nothing was thrown. ADD_FAILURE does not leave the loop, so the
            // remaining cases still run.
            ADD_FAILURE() << "built: " << c.manifest;
        } catch (const BuildError& e) {
            // Only a BuildError gets here; an exception of another type would leave the loop and
            // end the test as a failure.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(Builder, RefusesSpritesItCannotCut) {
    const std::string ring = std::string(TESSARA_SOURCE_DIR) + "/tests/Sprite/game/data/spr_ring.png";
    // Each pair is a manifest and the expected fragment; a pair without a fragment must build.
    // Seventeen frames out of 16 pixels would leave less than one pixel for each, so the highest
    // frame count equals the image width.
    const std::string cases[][2] = {
        {"sprite s " + ring + " frames=17\n", "frames must be 1 to the image width"}, // 16 pixels wide
        {"sprite s " + ring + " bbox=3\n", "bbox must be 0, 1 or 2"},
        {"sprite s " + ring + " precise=2\n", "precise must be 0 or 1"},
        {"sprite s " + ring + " trim=2\n", "trim must be 0 or 1"},
        {"sprite s " + ring + "\nsprite s " + ring + "\n", "test:2: s is named twice"},
        {"texture_page_size 256\nbackground b " + ring + "\nsprite s " + ring + "\n", ""}, // fits
    };
    for (const auto& c : cases) {
        try {
            BuildFromText(c[0], {});
            EXPECT_TRUE(c[1].empty()) << "built: " << c[0];
        } catch (const BuildError& e) {
            // This check has to stand beside the search below: looking for an empty text succeeds
            // in any string, so the search alone would let a wrongly refused case pass.
            EXPECT_FALSE(c[1].empty()) << e.what();
            EXPECT_NE(std::string(e.what()).find(c[1]), std::string::npos) << e.what();
        }
    }
}

TEST(Builder, SpriteFramesAreTrimmedUnlessKeptWhole) {
    // spr_ring's visible pixels fill (2, 3) to (13, 14) of its 16 x 16 frame.
    const std::string ring = std::string(TESSARA_SOURCE_DIR) + "/tests/Sprite/game/data/spr_ring.png";
    const struct {
        // Appended straight after the image path, so a key has to bring its own leading space.
        const char* keys;
        // Trimmed, the width is 13 - 2 + 1 = 12 and the height 14 - 3 + 1 = 12, and the offsets 2
        // and 3 tell where the crop sits in the 16 x 16 frame. Untrimmed, the crop is the frame
        // and both offsets are 0.
        int16_t entry[10]; // x, y, w, h, x offset, y offset, crop w, crop h, frame w, frame h (page placement aside)
    } cases[] = {
        {"", {0, 0, 12, 12, 2, 3, 12, 12, 16, 16}},
        {" trim=1", {0, 0, 12, 12, 2, 3, 12, 12, 16, 16}},
        {" trim=0", {0, 0, 16, 16, 0, 0, 16, 16, 16, 16}},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> file = BuildFromText("sprite s " + ring + c.keys + "\n");
        // The first 8 bytes are the FORM tag and the file's length; the chunks follow.
        uint32_t at = 8;
        // Each chunk is a 4-byte tag, a 4-byte length and the body, so a step is 8 plus the
        // length. If there is no TPAG chunk the walk runs to the end of the file and the assertion
        // below stops the test.
        while (at + 8 <= file.size() && std::string(file.begin() + at, file.begin() + at + 4) != "TPAG")
            at += 8 + Word(file, at + 4);
        ASSERT_LT(at + 16, file.size()) << c.keys;
        // The offset sits after the tag, the length and the entry count, 12 bytes in, and counts
        // from the start of the file, not of the chunk.
        const uint32_t entry = Word(file, at + 12); // the first (and only) entry of the list
        int16_t v[10];
        std::memcpy(v, file.data() + entry, sizeof v);
        // Fields 0 and 1 are the place on the page, which the packer is free to choose, so the
        // comparison starts at 2.
        for (int i = 2; i < 10; ++i) EXPECT_EQ(v[i], c.entry[i]) << "trim keys \"" << c.keys << "\", field " << i;
    }
}

// A program holds each texture page whole, so the packer takes the page width that needs the least area: seven
// 150 x 70 images in one row of a wide page would take 2048 x 128 pixels, on shelves 512 wide 512 x 256. A single
// image keeps its small page.
TEST(Builder, PackedPagesTakeTheLeastArea) {
    const std::string image = std::string(TESSARA_SOURCE_DIR) + "/tests/VyrUI/golden/images.png";
    const struct {
        int sprites;
        // On a page 512 wide three images fit a shelf (450 pixels), so seven need three shelves,
        // 210 pixels high, which rounds up to 256. One image of 150 x 70 rounds up to 256 x 128.
        uint32_t width, height;
    } cases[] = {{7, 512, 256}, {1, 256, 128}};
    for (const auto& c : cases) {
        std::string manifest;
        // The names differ because a repeated sprite name is refused. trim=0 keeps every image at
        // its full 150 x 70, and the expected size holds only if the same picture is placed once
        // for each sprite.
        for (int i = 0; i < c.sprites; ++i) manifest += "sprite s" + std::to_string(i) + " " + image + " trim=0\n";
        std::vector<uint8_t> file = BuildFromText(manifest);
        static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        auto at = std::search(file.begin(), file.end(), kPng, kPng + 8);
        // Must be fatal: the next search starts 8 bytes past this position, which would lie beyond
        // the end if no PNG was found.
        ASSERT_NE(at, file.end()) << c.sprites;
        EXPECT_EQ(std::search(at + 8, file.end(), kPng, kPng + 8), file.end()) << "one page for " << c.sprites;
        // Sixteen bytes are the 8-byte signature, the 4-byte chunk length and the 4-byte chunk
        // type.
        size_t header = (size_t)(at - file.begin()) + 16; // the IHDR chunk's width and height, big-endian
        // The casts come before the shifts because a plain byte is promoted to int, where a value
        // of 0x80 or more shifted by 24 would reach the sign bit. The bytes 00 00 02 00 give 512.
        auto big = [&](size_t i) { return (uint32_t)file[i] << 24 | (uint32_t)file[i + 1] << 16 | (uint32_t)file[i + 2] << 8 | file[i + 3]; };
        EXPECT_EQ(big(header), c.width) << c.sprites << " images";
        EXPECT_EQ(big(header + 4), c.height) << c.sprites << " images";
    }
}

TEST(Builder, LinkUnitNamesEveryReferenceOnce) {
    BuildContext ctx;
    // The draw builtin is used twice to show that references are merged, and the script "no"
    // stands inside a comment, which the scanner has to skip.
    Units units = {{"b.cpp", "KXL_SCRIPT(two) { KXL_BUILTIN(draw); KXL_BUILTIN(draw); KXL_BUILTIN_VAR(x); }"},
                   {"a.cpp", "KXL_SCRIPT(one) { KXL_GLOBAL(g); KXL_INSTANCE(i); }\n/* KXL_SCRIPT(no) */"}};
    std::vector<uint8_t> data = BuildGame(ParseManifest("version 16\n", "test", "."), ScanUnits({}), &ctx);
    (void)data;
    // A fresh context, so that nothing recorded by the build without units can appear in the lists
    // checked below.
    ctx = BuildContext();
    data = BuildGame(ParseManifest("version 16\n", "test", "."), ScanText(units), &ctx);
    std::string link = GenerateLinkUnit(ctx, data, "Fill");
    EXPECT_NE(link.find("BuiltinReference kxl_builtin_draw = {\"draw\", 0};"), std::string::npos);
    // First and last occurrence coincide only if there is just one; the check above rules out that
    // both are missing.
    EXPECT_EQ(link.find("kxl_builtin_draw ="), link.rfind("kxl_builtin_draw ="));
    EXPECT_NE(link.find("VariableReference kxl_builtinvar_x = {\"x\", -1, -1};"), std::string::npos);
    EXPECT_NE(link.find("CompiledGameLink* Fill(CompiledGameLink* link)"), std::string::npos);
    EXPECT_EQ(link.find("kxl_Script_no"), std::string::npos);
    // Units are taken in the order given to ScanText; ScanUnits sorts file names first.
    ASSERT_EQ(ctx.functions.size(), 2u);
    EXPECT_EQ(ctx.functions[0], "kxl_Script_two");
    EXPECT_EQ(link, GenerateLinkUnit(ctx, data, "Fill")) << "the link unit is deterministic";
}

TEST(Builder, ScriptSlotsAndResourceRecords) {
    BuildContext ctx;
    Units units = {{"a.cpp", "KXL_SCRIPT(b) { KXL_OBJECT(obj); KXL_SCRIPT_INDEX(b); KXL_OBJECT(obj); }\n"
                             "KXL_SCRIPT(d) {}\n"}};
    std::vector<uint8_t> data = BuildGame(
        ParseManifest("version 16\nscript a\nscript b\nscript c\nobject obj\n", "test", "."), ScanText(units), &ctx);
    // a and c keep their slots empty; d, listed nowhere, follows the listed ones.
    ASSERT_EQ(ctx.scripts.size(), 4u);
    EXPECT_FALSE(ctx.scripts[0].present);
    EXPECT_TRUE(ctx.scripts[1].present);
    EXPECT_FALSE(ctx.scripts[2].present);
    EXPECT_EQ(ctx.scripts[3].name, "d");
    // Only compiled scripts are in the function list, so its indices differ from the script slots:
    // b has slot 1 but function 0, and d has slot 3 but function 1.
    EXPECT_EQ(ctx.functions, (std::vector<std::string>{"kxl_Script_b", "kxl_Script_d"}));
    std::string link = GenerateLinkUnit(ctx, data, "Fill");
    EXPECT_NE(link.find("ResourceReference kxl_object_obj = {\"obj\", RESOURCE_OBJECT, -1};"), std::string::npos);
    EXPECT_EQ(link.find("kxl_object_obj ="), link.rfind("kxl_object_obj ="));
    EXPECT_NE(link.find("ResourceReference kxl_script_b = {\"b\", RESOURCE_SCRIPT, -1};"), std::string::npos);
    EXPECT_NE(link.find("link->resources = s_resources;"), std::string::npos);
}
