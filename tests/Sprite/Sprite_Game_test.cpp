// The drawing test game (game/): its sprites and backgrounds come from the data file kxform packed (frames on
// texture pages, boxes and masks from the builder), and its scripts draw them into surfaces that the engine saves
// as PNG files; each file must match its committed image pixel for pixel.
#include "../TestSupport/SavedImageGame.h"
#include "../Graphics_API/Image_Fixtures.h"
#include "Graphics_API/Graphics_Types.h"
#include "Graphics_API/Graphics_Services.h"
#include "Graphics_API/Graphics_Batch.h"
#include "Graphics_API/Graphics_Textures.h"
#include "Sprite_Fixture.h"
#include "Code/Code_Constant.h"
#include "Code/Code_Function.h"
#include "Code/Code_Variable.h"
#include "Code/Code_Link.h"
#include "Code/VM_Call.h"
#include "Function/Function_Action.h"
#include "Function/Function_Graphics.h"
#include "Function/Function_Resources.h"
#include "Function/Function_Font.h"
#include "Function/Function_Data_Structures.h"
#include "Function/Function_Particle.h"
#include "Particle/Particle_Main.h"
#include "Font/Font_Main.h"
#include "Sprite/Sprite_Class.h"
#include "Font/Font_Text.h"
#include "../TestSupport/BuiltinCall.h"
#include "Object/Object_Class.h"
#include "Room/Room_Draw.h"
#include "Room/Room_Main.h"
#include "Runner/Runner_Load.h"
#include "Code/Code_Script.h"
#include "Variable/Variable_BuiltIn.h"
#include <algorithm>
#include <functional>
#include <cstring>
#include <limits>

CompiledGameLink* DrawGame_FillLink(CompiledGameLink* link);
// The run loop's room start (its header cannot meet the graphics one).
void Run_StartRoom(int32_t room, bool gameStarting);
void Run_FreeRunRooms();

namespace {

class DrawGame : public SavedImageGameTest {
protected:
    DrawGame() : SavedImageGameTest(DrawGame_FillLink, "Sprite", true) {}
    void RegisterBuiltins() override {
        InitFunctions_Graphics();
        InitFunctions_Resources();
        InitFunctions_Text();
        InitFunctions_FontResources();
    }
    void ReleaseGame() override {
        CompiledGame_Release();
        GR_Text_Shutdown();
        Font_Shutdown();
    }
    static bool Printed(const std::string& line) {
        for (const std::string& l : Console())
            if (l == line) return true;
        return false;
    }
    // The pixels of a PNG file (0xAARRGGBB), empty when it does not decode.
    static std::vector<uint32_t> Pixels(const std::string& bytes, int* w, int* h) {
        return PngPixels(bytes, w, h, false);
    }
    static std::string Fixture(const char* name) {
        return ReadFile(std::string(TESSARA_SOURCE_DIR) + "/tests/Sprite/game/data/" + name);
    }
};

TEST_F(DrawGame, SpritesFromTexturePagesDrawInEveryForm) {
    Run("draw_sprites");
    ExpectSavedImage("sprites.png", "game_sprites");
}

TEST_F(DrawGame, BackgroundsAndPrimitives) {
    Run("draw_backgrounds");
    ExpectSavedImage("backgrounds.png", "game_backgrounds");
}

TEST_F(DrawGame, TextInTheGamesFontsAndTheDefaultFont) {
    ASSERT_EQ(Font_Count(), 2);
    EXPECT_STREQ(Font_GetName(1), "fnt_large");
    Run("draw_texts");
    ExpectSavedImage("texts.png", "game_texts");
}

TEST_F(DrawGame, PackedSpritesKeepTheirFrameSizesBoxesAndMasks) {
    ASSERT_EQ(Sprite_Count(), 4);
    EXPECT_STREQ(Sprite_GetName(1), "spr_ring");
    EXPECT_EQ(Sprite_Find("spr_manual"), 3);
    struct Case {
        int sprite, frames, width, height, xo, yo, mode, box[4];
    } cases[] = {
        {0, 4, 16, 16, 8, 8, 0, {2, 2, 13, 13}},  // automatic: the frames' visible pixels
        {1, 1, 16, 16, 0, 0, 0, {2, 3, 13, 14}},  // the ring's visible pixels
        {2, 1, 16, 16, 0, 0, 1, {0, 0, 15, 15}},  // full image
        {3, 4, 16, 16, 0, 0, 2, {3, 4, 10, 12}},  // manual
    };
    for (const Case& c : cases) {
        CSprite* s = Sprite_Get(c.sprite);
        ASSERT_NE(s, nullptr) << c.sprite;
        EXPECT_EQ(s->frameCount, c.frames) << c.sprite;
        EXPECT_EQ(s->width, c.width) << c.sprite;
        EXPECT_EQ(s->height, c.height) << c.sprite;
        EXPECT_EQ(s->xOrigin, c.xo) << c.sprite;
        EXPECT_EQ(s->yOrigin, c.yo) << c.sprite;
        EXPECT_EQ(s->bboxMode, c.mode) << c.sprite;
        int box[4] = {s->bboxLeft, s->bboxTop, s->bboxRight, s->bboxBottom};
        EXPECT_EQ(std::vector<int>(box, box + 4), std::vector<int>(c.box, c.box + 4)) << c.sprite;
    }
    // The precise ring's mask came from the data file: its hole and corners are empty, its band solid.
    CSprite* ring = Sprite_Get(1);
    EXPECT_TRUE(ring->precise);
    InstanceBox box{0, 0, 15, 15};
    EXPECT_FALSE(ring->CollidePoint(0, box, 0, 0, 1, 1, 0, 7, 8));   // the hole
    EXPECT_TRUE(ring->CollidePoint(0, box, 0, 0, 1, 1, 0, 7, 3));    // the band
    EXPECT_FALSE(ring->CollidePoint(0, box, 0, 0, 1, 1, 0, 0, 0));   // a corner
    EXPECT_EQ(ring->MaskCount(), 1);
    // Sprites without precise collision carry no masks and answer by their box.
    EXPECT_TRUE(Sprite_Get(2)->CollidePoint(0, box, 0, 0, 1, 1, 0, 0, 0));
    // Frames were trimmed on the page, but each entry keeps the frame size.
    const TexturePageEntry* e = Sprite_Get(0)->pageEntries[0];
    EXPECT_EQ(e->frameWidth, 16);
    EXPECT_EQ(e->cropWidth, 12);
    EXPECT_EQ(e->xOffset, 2);
}

TEST_F(DrawGame, BackgroundsComeWholeFromTheirPages) {
    ASSERT_EQ(Background_Count(), 2);
    EXPECT_STREQ(Background_GetName(1), "bg_bands");
    CBackground* b = Background_Get(1);
    EXPECT_EQ(b->width, 32);
    EXPECT_EQ(b->height, 16);
    EXPECT_TRUE(b->transparent);
    EXPECT_FALSE(Background_Get(0)->transparent);
}

TEST_F(DrawGame, DuplicatesOfPackedResourcesReadTheirPixelsBackWhole) {
    // The strip was trimmed frame by frame on its page; the copy's frames, saved as a strip, are the file again.
    int copy = (int)Call("sprite_duplicate", {0}).Num();
    EXPECT_EQ(copy, 4);
    EXPECT_EQ(Call("sprite_get_name", {copy}).Text(), "__newsprite4");
    EXPECT_EQ(Call("sprite_get_number", {copy}).Num(), 4);
    Call("sprite_save_strip", {copy, "strip.png"});
    int w = 0, h = 0, fw = 0, fh = 0;
    std::vector<uint32_t> saved = Pixels(ReadFile(saveRoot + "strip.png"), &w, &h);
    std::vector<uint32_t> file = Pixels(Fixture("spr_strip.png"), &fw, &fh);
    ASSERT_EQ(w, 64);
    ASSERT_EQ(h, 16);
    EXPECT_EQ(saved, file);
    // A sprite drawn from the data file cannot be saved or merged until duplicated.
    Call("sprite_save", {0, 0, "frame.png"});
    EXPECT_TRUE(Printed("sprite_save() failed - no bitmap data available\n"));
    Call("sprite_merge", {0, copy});
    EXPECT_TRUE(ErrorLog::Has("sprite_merge() requires the destination sprite to have been duplicated"));
    Call("sprite_merge", {copy, 1});
    EXPECT_TRUE(ErrorLog::Has("sprite_merge() requires the source sprite to have been duplicated"));
    Call("sprite_save", {copy, 2, "frame.png"});
    std::vector<uint32_t> frame = Pixels(ReadFile(saveRoot + "frame.png"), &w, &h);
    ASSERT_EQ(frame.size(), 256u);
    EXPECT_EQ(frame[8 * 16 + 8], 0xFF0000FFu); // the blue frame's body
    EXPECT_EQ(frame[0], 0u);

    int bg = (int)Call("background_duplicate", {1}).Num();
    Call("background_save", {bg, "bands.png"});
    EXPECT_EQ(Pixels(ReadFile(saveRoot + "bands.png"), &w, &h), Pixels(Fixture("bg_bands.png"), &fw, &fh));
    Call("background_save", {1, "none.png"});
    EXPECT_TRUE(Printed("background_save() failed - no bitmap data available\n"));
}

// An image named on the command line is read in pieces and decoded on a thread while the program starts, and
// sprite_add takes that image for the file's very bytes (the editor opens a copy of it; the file is matched by its
// size and digest, never held whole): the pixels are the file's, other bytes of the same length get their own, a
// file changed or cut short after the decode is read as it is then, and one that is no image, or a cut-short one,
// still fails as it always does.
TEST_F(DrawGame, AnImageGivenAtStartIsTheOneSpriteAddReads) {
    auto encode = [](uint8_t red) {
        std::vector<uint8_t> rgba(40 * 30 * 4);
        for (size_t i = 0; i < rgba.size(); i += 4)
            rgba[i] = red, rgba[i + 1] = (uint8_t)(i / 4 % 40 * 6), rgba[i + 2] = 90, rgba[i + 3] = (uint8_t)(i / 160);
        uint8_t* png = nullptr;
        size_t size = 0;
        EXPECT_TRUE(GR_PNG_Encode(rgba.data(), 40, 30, &png, &size));
        std::string bytes((const char*)png, size);
        MEM_FREE(png);
        return bytes;
    };
    const std::string given = encode(200), other = encode(201), cut = given.substr(0, given.size() / 2);
    ASSERT_EQ(given.size(), other.size()); // only the bytes tell them apart
    // The given image at 16 bits a channel (each sample's high byte the 8-bit one, its low byte other): its samples
    // pass through the decoder in more pieces.
    PNGLayout wide;
    wide.width = 40, wide.height = 30, wide.bitDepth = 16;
    int fw = 0, fh = 0;
    const std::vector<uint32_t> givenPixels = Pixels(given, &fw, &fh), otherPixels = Pixels(other, &fw, &fh);
    ASSERT_NE(givenPixels, otherPixels);
    for (uint32_t p : givenPixels) // 0xAARRGGBB to R, G, B, A big-endian samples
        for (int shift : {16, 8, 0, 24}) wide.rows.insert(wide.rows.end(), {(uint8_t)(p >> shift), (uint8_t)(p >> 3)});
    const Bytes wideBytes = MakePNG(wide);
    const std::string deep(wideBytes.begin(), wideBytes.end());

    // The file taken among the arguments, what its file and its copy hold at the start and after the thread's decode,
    // and what each sprite_add in turn must read.
    const std::string dir = saveRoot + "missing-dir/", image = saveRoot + "given.PNG", text = saveRoot + "text.png";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const std::string* start;                                                // given.PNG and copy.png
        const std::string* after;                                                // both, once decoded (null: kept)
        std::vector<std::pair<const char*, const std::vector<uint32_t>*>> adds; // null: sprite_add fails
        bool heldAfter;                                                          // the image still held at the end
    } cases[] = {
        {"the argument's copy", {"-game", "data.win", image}, &given, nullptr, {{"copy.png", &givenPixels}}, false},
        {"a twin first", {image}, &given, nullptr, {{"twin.png", &otherPixels}, {"copy.png", &givenPixels}}, false},
        {"a file that is no image", {text}, &given, nullptr, {{"text.png", nullptr}}, false},
        {"no readable png among them", {dir + "a.png", "-x", "image.jpg"}, &given, nullptr,
         {{"copy.png", &givenPixels}}, false},
        {"an argument never opened", {image, text}, &given, nullptr, {{"twin.png", &otherPixels}}, true},
        {"an argument at 16 bits a channel", {image}, &deep, nullptr, {{"copy.png", &givenPixels}}, false},
        {"an argument changed after its decode", {image}, &given, &other, {{"copy.png", &otherPixels}}, true},
        {"an argument cut short after its decode", {image}, &given, &cut, {{"copy.png", nullptr}}, true},
        {"an argument cut short", {image}, &cut, nullptr, {{"copy.png", nullptr}}, false},
    };
    WriteFile(saveRoot + "twin.png", other);
    WriteFile(saveRoot + "text.png", "not an image");
    // Data that starts as a GIF does but is none: the GIF decoder refuses it, the image decoder is tried and
    // refuses it too.
    WriteFile(saveRoot + "gif8.png", std::string("GIF89a") + std::string(40, '\x7f'));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(image, *c.start);
        WriteFile(saveRoot + "copy.png", *c.start);
        std::vector<char*> argv{(char*)"tessara"};
        for (const std::string& a : c.args) argv.push_back((char*)a.c_str());
        GR_PNG_DecodeArgumentAhead((int)argv.size(), argv.data());
        if (c.after) {
            int32_t w = 0, h = 0;
            EXPECT_EQ(GR_PNG_TakeDecodedArgument(nullptr, 0, &w, &h), nullptr); // no bytes: waits, takes nothing
            WriteFile(image, *c.after);
            WriteFile(saveRoot + "copy.png", *c.after);
        }
        for (const auto& [file, expected] : c.adds) {
            SCOPED_TRACE(file);
            int s = (int)Call("sprite_add", {file, 1, 0, 0, 0, 0}).Num();
            if (!expected) {
                EXPECT_EQ(s, -1);
                continue;
            }
            ASSERT_GE(s, 0);
            Call("sprite_save", {s, 0, "saved.png"});
            int w = 0, h = 0;
            EXPECT_EQ(Pixels(ReadFile(saveRoot + "saved.png"), &w, &h), *expected);
            EXPECT_EQ(w, 40);
            EXPECT_EQ(h, 30);
            Call("sprite_delete", {s});
        }
        // The image held is taken by the decoded bytes in memory as by their file.
        const std::string& decoded = *c.start;
        int32_t w = 0, h = 0;
        uint32_t* held = GR_PNG_TakeDecodedArgument(decoded.data(), decoded.size(), &w, &h);
        EXPECT_EQ(held != nullptr, c.heldAfter);
        if (held) {
            EXPECT_EQ(std::vector<uint32_t>(held, held + (size_t)w * h), givenPixels);
        }
        MEM_FREE(held);
        GR_PNG_DropDecodedArgument();
    }
}

// A sprite added while the game runs makes each frame's texture only when the frame is first used. One only read
// (into grids, into a file, its texture's size asked) and deleted never makes one; one drawn, drawn through its
// texture handle, or deleted or given new alpha while a draw of it still waits, shows the pixels it had when it was
// drawn, as a texture made at once would.
TEST_F(DrawGame, AnAddedSpritesTextureIsMadeWhenFirstUsedFromThePixelsItHadThen) {
    int id = -1;
    if (!Code_Function_Find("ds_grid_create", &id)) InitFunctions_DataStructures();
    const int w = 40, h = 30;
    std::vector<uint8_t> rgba((size_t)w * h * 4);
    for (int i = 0; i < w * h; i++) { // every alpha byte, colours under alpha 0 among them
        uint8_t* p = &rgba[(size_t)i * 4];
        p[0] = (uint8_t)(i % w * 6), p[1] = (uint8_t)(i / w * 8), p[2] = (uint8_t)(i * 13), p[3] = (uint8_t)(i * 7);
    }
    uint8_t* png = nullptr;
    size_t size = 0;
    ASSERT_TRUE(GR_PNG_Encode(rgba.data(), w, h, &png, &size));
    const std::string bytes((const char*)png, size);
    MEM_FREE(png);
    WriteFile(saveRoot + "image.png", bytes);
    int iw = 0, ih = 0;
    const std::vector<uint32_t> image = Pixels(bytes, &iw, &ih);
    ASSERT_EQ(image.size(), (size_t)w * h);
    auto add = [] { return (int)Call("sprite_add", {"image.png", 1, 0, 0, 0, 0}).Num(); };
    auto textureMade = [](int s) {
        const TextureObject* o = GR_Texture_GetObject((int)Sprite_Get(s)->GetTexture(0));
        return o && o->texture;
    };
    auto saved = [&](const char* file) {
        int fw = 0, fh = 0;
        return Pixels(ReadFile(saveRoot + file), &fw, &fh);
    };
    // What a surface holds after `draw` drew into it replacing every pixel, `meanwhile` called while the draw waits.
    const int surface = (int)Call("surface_create", {w, h}).Num();
    auto drawn = [&](const std::function<void()>& draw, const std::function<void()>& meanwhile) {
        Call("surface_set_target", {surface});
        Call("draw_clear_alpha", {0, 0});
        Call("draw_set_blend_mode_ext", {2, 1}); // bm_one, bm_zero
        draw();
        meanwhile();
        Call("draw_set_blend_mode", {0});
        Call("surface_reset_target");
        Call("surface_save", {surface, "drawn.png"});
        return saved("drawn.png");
    };
    auto nothing = [] {};

    // Read only: into grids, into a file, its texture's size (that of a texture rounded up to powers of two).
    int s = add();
    ASSERT_GE(s, 0);
    double colour = Call("ds_grid_create", {1, 1}).Num(), alpha = Call("ds_grid_create", {1, 1}).Num();
    EXPECT_EQ(Call("ds_grid_from_sprite", {colour, alpha, s, 0}).Num(), 1);
    EXPECT_EQ(Call("ds_grid_get", {alpha, 1, 0}).Num(), 7 / 255.0);
    Call("sprite_save", {s, 0, "saved.png"});
    EXPECT_EQ(saved("saved.png"), image);
    Result texture = Call("sprite_get_texture", {s, 0});
    EXPECT_EQ(Call("texture_get_width", {Arg::Value(texture.v)}).Num(), 40 / 64.0f);
    EXPECT_EQ(Call("texture_get_height", {Arg::Value(texture.v)}).Num(), 30 / 32.0f);
    EXPECT_FALSE(textureMade(s));
    Call("sprite_delete", {s});
    for (double g : {colour, alpha}) Call("ds_grid_destroy", {g});

    // Drawn, then still read as before.
    s = add();
    auto drawSprite = [&] { Call("draw_sprite", {s, 0, 0, 0}); };
    EXPECT_EQ(drawn(drawSprite, nothing), image);
    EXPECT_TRUE(textureMade(s));
    Call("sprite_save", {s, 0, "saved.png"});
    EXPECT_EQ(saved("saved.png"), image);
    // Through its texture handle, as a textured primitive.
    Result handle = Call("sprite_get_texture", {s, 0});
    auto drawPrimitive = [&] {
        Call("draw_primitive_begin_texture", {5, Arg::Value(handle.v)}); // pr_trianglestrip
        for (int corner = 0; corner < 4; corner++) {
            int x = corner & 1 ? w : 0, y = corner & 2 ? h : 0;
            Call("draw_vertex_texture_colour", {x, y, x / 64.0, y / 32.0, 0xFFFFFF, 1}); // white: the texel itself
        }
        Call("draw_primitive_end");
    };
    EXPECT_EQ(drawn(drawPrimitive, nothing), image);
    // Replaced or deleted while its draw waits: the draw is carried out with the pixels it had.
    EXPECT_EQ(drawn(drawSprite, [&] { Call("sprite_replace", {s, "image.png", 1, 0, 0, 0, 0}); }), image);
    EXPECT_EQ(drawn(drawSprite, [&] { Call("sprite_delete", {s}); }), image);

    // Given new alpha while its draw waits: that draw shows the old pixels, the next one the new.
    s = add();
    int mask = (int)Call("sprite_duplicate", {1}).Num(); // the ring, 16 x 16
    EXPECT_EQ(drawn(drawSprite, [&] { Call("sprite_set_alpha_from_sprite", {s, mask}); }), image);
    Call("sprite_save", {s, 0, "alpha.png"});
    const std::vector<uint32_t> newAlpha = saved("alpha.png");
    EXPECT_NE(newAlpha, image);
    EXPECT_EQ(drawn(drawSprite, nothing), newAlpha);
    for (int sprite : {s, mask}) Call("sprite_delete", {sprite});
    Call("surface_free", {surface});
}

TEST_F(DrawGame, SpritesFromFilesCutTheirFramesAndFailCleanly) {
    // A 100 x 20 image cut into 3 frames: 33 x 20 each, the last column dropped.
    std::vector<uint8_t> rgba(100 * 20 * 4, 0);
    for (size_t i = 0; i < rgba.size(); i += 4) rgba[i] = 200, rgba[i + 3] = 255;
    uint8_t* png = nullptr;
    size_t size = 0;
    ASSERT_TRUE(GR_PNG_Encode(rgba.data(), 100, 20, &png, &size));
    WriteFile(saveRoot + "wide.png", std::string((const char*)png, size));
    // The same image under a skeleton file's name in capitals: no skeleton, so it loads as the image it is.
    WriteFile(saveRoot + "wide.JSON", std::string((const char*)png, size));
    MEM_FREE(png);
    WriteFile(saveRoot + "text.png", "not an image");
    int s = (int)Call("sprite_add", {"wide.png", 3, 0, 0, 5, 6}).Num();
    EXPECT_EQ(s, 4);
    EXPECT_EQ(Call("sprite_get_number", {s}).Num(), 3);
    EXPECT_EQ(Call("sprite_get_width", {s}).Num(), 33);
    EXPECT_EQ(Call("sprite_get_height", {s}).Num(), 20);
    EXPECT_EQ(Call("sprite_get_xoffset", {s}).Num(), 5);
    EXPECT_EQ(Call("sprite_get_number", {Call("sprite_add", {"wide.png", 0, 0, 0, 0, 0}).Num()}).Num(), 1);
    const int count = Sprite_Count();
    EXPECT_EQ(Call("sprite_add", {"missing.png", 1, 0, 0, 0, 0}).Num(), -1);
    EXPECT_EQ(Call("sprite_add", {"text.png", 1, 0, 0, 0, 0}).Num(), -1);
    EXPECT_EQ(Call("sprite_add", {"gif8.png", 1, 0, 0, 0, 0}).Num(), -1);
    EXPECT_EQ(Call("sprite_add", {"HTTP://example.invalid/a.png", 1, 0, 0, 0, 0}).Num(), -1); // a file name
    EXPECT_EQ(Sprite_Count(), count);                                                         // no slot taken
    // Replacing keeps the slot's name; a failed replace leaves the sprite alone.
    EXPECT_EQ(Call("sprite_replace", {s, "missing.png", 1, 0, 0, 0, 0}).Num(), 0);
    EXPECT_EQ(Call("sprite_get_number", {s}).Num(), 3);
    EXPECT_EQ(Call("sprite_replace", {s, "wide.png", 2, 0, 0, 1, 2}).Num(), 1);
    EXPECT_EQ(Call("sprite_get_width", {s}).Num(), 50);
    EXPECT_EQ(Call("sprite_get_name", {s}).Text(), "__newsprite4");
    EXPECT_EQ(Call("sprite_replace", {99, "wide.png", 2, 0, 0, 1, 2}).Num(), -1);
    // The replace action keeps the sprite's own settings, its mask among them.
    Sprite_Get(s)->precise = false;
    int action = -1;
    if (!Code_Function_Find("action_replace_sprite", &action)) Function_Action_Register();
    Call("action_replace_sprite", {s, "wide.png", 4});
    EXPECT_EQ(Call("sprite_get_number", {s}).Num(), 4);
    EXPECT_FALSE(Sprite_Get(s)->precise);
    EXPECT_EQ(Call("sprite_get_xoffset", {s}).Num(), 1);
    // Deleted sprites answer -1 and "<undefined>".
    EXPECT_EQ(Call("sprite_delete", {s}).Num(), 1);
    EXPECT_EQ(Call("sprite_get_width", {s}).Num(), -1);
    EXPECT_EQ(Call("sprite_get_name", {s}).Text(), "<undefined>");
    EXPECT_EQ(Call("sprite_delete", {s}).Num(), -1);
    // Backgrounds: a missing file adds nothing, a file that is no image gives an empty background.
    const int backgrounds = Background_Count();
    EXPECT_EQ(Call("background_add", {"missing.png", 0, 0}).Num(), -1);
    EXPECT_EQ(Background_Count(), backgrounds);
    int empty = (int)Call("background_add", {"text.png", 0, 0}).Num();
    EXPECT_EQ(empty, backgrounds);
    EXPECT_EQ(Call("background_get_width", {empty}).Num(), 0);
    EXPECT_TRUE(Printed("Failed to decode background data in " + saveRoot + "text.png\n"));
    int wide = (int)Call("background_add", {"wide.png", 0, 0}).Num();
    EXPECT_EQ(Call("background_get_width", {wide}).Num(), 100);
    EXPECT_EQ(Call("background_get_preload", {wide}).Num(), 1); // three arguments: preload on
    int fromJson = (int)Call("sprite_add", {"wide.JSON", 2, 0, 0, 0, 0}).Num();
    ASSERT_GE(fromJson, 0);
    EXPECT_EQ(Call("sprite_get_width", {fromJson}).Num(), 50);
}

// An image file wider than the device's largest image becomes an opaque blue background of the largest width (the
// height kept), with the message, rather than no background at all.
TEST_F(DrawGame, ABackgroundFileBeyondTheLargestImageBecomesABlueRectangle) {
    const int largest = GR_Texture_GetMaxSize();
    ASSERT_GT(largest, 0);
    std::vector<uint8_t> rgba((size_t)(largest + 1) * 2 * 4, 0);
    for (size_t i = 0; i < rgba.size(); i += 4) rgba[i] = 255, rgba[i + 3] = 255; // red
    uint8_t* png = nullptr;
    size_t size = 0;
    ASSERT_TRUE(GR_PNG_Encode(rgba.data(), largest + 1, 2, &png, &size));
    WriteFile(saveRoot + "too_wide.png", std::string((const char*)png, size));
    MEM_FREE(png);
    Console().clear();
    int b = (int)Call("background_add", {"too_wide.png", 0, 0}).Num();
    ASSERT_GE(b, 0);
    EXPECT_EQ(Call("background_get_width", {b}).Num(), largest);
    EXPECT_EQ(Call("background_get_height", {b}).Num(), 2);
    EXPECT_TRUE(Printed("Error creating background: image width or height exceeds maximum texture size of " +
                        std::to_string(largest) + "\n"));
    ASSERT_NE(Background_Get(b)->bitmap, nullptr);
    EXPECT_EQ(Background_Get(b)->bitmap->Pixels()[0], 0xFF0000FFu); // 0xAARRGGBB: opaque blue
    Call("background_delete", {b});
}

// A run-time background's texture handle dies with the background: drawing with it afterwards is the illegal
// texture error (it read freed memory), and a background made later at the same place gets a handle of its own.
TEST_F(DrawGame, TextureHandlesOfDeletedBackgroundsNameNothing) {
    int c = (int)Call("background_create_colour", {4, 2, 0x00FF00}).Num();
    ASSERT_GE(c, 0);
    Result handle = Call("background_get_texture", {c});
    Result before = Call("texture_get_uvs", {Arg::Value(handle.v)});
    Call("background_delete", {c});
    ErrorLog::Texts().clear();
    Call("draw_primitive_begin_texture", {4, Arg::Value(handle.v)});
    EXPECT_TRUE(ErrorLog::Has("Illegal texture supplied.")) << (ErrorLog::Texts().empty() ? "" : ErrorLog::Texts()[0]);
    Call("draw_primitive_end", {});
    int again = (int)Call("background_create_colour", {4, 2, 0xFF0000}).Num();
    Result fresh = Call("background_get_texture", {again});
    EXPECT_NE(QNGetPtrOrInt(&fresh.v, 0), QNGetPtrOrInt(&handle.v, 0));
    Call("background_delete", {again});
}

TEST_F(DrawGame, SpriteEditingErrorsComeInTheirOrder) {
    struct Case {
        const char* builtin;
        std::vector<double> args;
        const char* error;
    } cases[] = {
        {"sprite_assign", {0, 42}, "Cannot assign to or from non-existing sprite"},
        {"sprite_merge", {42, 0}, "Cannot merge to or from non-existing sprite"},
        {"background_replace", {42, 0, 0, 0}, "Trying to replace non-existing background."},
        {"background_delete", {42}, "Trying to delete non-existing background."},
        {"background_duplicate", {42}, "Trying to duplicate non-existing background."},
        {"background_assign", {0, 42}, "Error assigning a background."},
        {"script_execute", {42}, "Trying to execute non-existing script."},
        {"object_delete", {42}, "Trying to delete non-existing object."},
        {"room_tile_add", {0, 42, 0, 0, 8, 8, 0, 0, 0}, "Background does not exist."},
    };
    for (const Case& c : cases) {
        ErrorLog::Texts().clear();
        std::vector<Arg> args(c.args.begin(), c.args.end());
        Call(c.builtin, args);
        EXPECT_TRUE(ErrorLog::Has(c.error)) << c.builtin;
    }
    // Assigning copies frames and box; the destination keeps its name.
    int copy = (int)Call("sprite_duplicate", {1}).Num();
    Call("sprite_assign", {copy, 3});
    EXPECT_EQ(Call("sprite_get_bbox_left", {copy}).Num(), 3);
    EXPECT_EQ(Call("sprite_get_number", {copy}).Num(), 4);
    EXPECT_EQ(Call("sprite_get_name", {copy}).Text(), "__newsprite4");
}

TEST_F(DrawGame, ResidencyOfArraysReportsEachBadEntry) {
    Result array;
    double ids[3] = {0, 0, 99};
    QNValue_SetRealArray(&array.v, 3, ids);
    QNValue text = QNValue_MakeUndefined();
    QNValue_MakeString(&text, "a");
    QNArray_SetElement(&array.v, &text, 1);
    QNValue_Free(&text);
    EXPECT_EQ(Call("sprite_prefetch_multi", {Arg::Value(array.v)}).Num(), 0);
    EXPECT_TRUE(Printed("sprite_prefetch_multi: array entry 1 has wrong type\n"));
    EXPECT_TRUE(Printed("sprite_prefetch_multi: Sprite id 99 not found\n"));
    EXPECT_EQ(Call("background_flush_multi", {7}).Num(), -1);
    EXPECT_TRUE(Printed("background_flush_multi: parameter should be array of sprite indices\n"));
    EXPECT_EQ(Call("sprite_flush", {0}).Num(), 0);
    EXPECT_EQ(Call("sprite_prefetch", {42}).Num(), 0);
    EXPECT_TRUE(Printed("sprite_prefetch: Sprite id 42 not found\n"));
    // Indices beyond the integer range are held to its ends: no such sprite or background.
    Result huge;
    double far[3] = {1e30, -1e30, std::numeric_limits<double>::infinity()};
    QNValue_SetRealArray(&huge.v, 3, far);
    EXPECT_EQ(Call("sprite_flush_multi", {Arg::Value(huge.v)}).Num(), 0);
    EXPECT_TRUE(Printed("sprite_flush_multi: Sprite id 2147483647 not found\n"));
    EXPECT_TRUE(Printed("sprite_flush_multi: Sprite id -2147483648 not found\n"));
    EXPECT_EQ(Call("background_prefetch_multi", {Arg::Value(huge.v)}).Num(), 0);
    EXPECT_TRUE(Printed("background_prefetch_multi: Background id 2147483647 not found\n"));
}

// A background assigned into the slot of a deleted one is a whole background again, with a name of its own: name
// lookups that walk the table afterwards find what they look for.
TEST_F(DrawGame, AssigningIntoADeletedBackgroundsSlotGivesItAName) {
    int copy = (int)Call("background_duplicate", {1}).Num();
    ASSERT_GE(copy, 0);
    EXPECT_EQ(Call("background_delete", {copy}).Num(), 1);
    Call("background_assign", {copy, 1});
    EXPECT_EQ(Call("background_exists", {copy}).Num(), 1);
    EXPECT_EQ(Call("background_get_name", {copy}).Text(), "__newbackground" + std::to_string(copy));
    EXPECT_EQ(Call("background_get_width", {copy}).Num(), Call("background_get_width", {1}).Num());
    EXPECT_EQ(Call("asset_get_index", {"bg_nothing"}).Num(), -1);
    EXPECT_EQ(Call("asset_get_type", {"bg_nothing"}).Num(), -1);
    Call("background_delete", {copy});
}

// Backgrounds filled or shaded at sizes no image can have, or larger than the device's largest image, are made
// without pixels and say so (no size overflows, no gigabytes held before the texture refuses them).
TEST_F(DrawGame, BackgroundsOfSizesBeyondAnyImageAreMadeEmpty) {
    const double largest = GR_Texture_GetMaxSize();
    const std::vector<std::pair<double, double>> sizes = {
        {1e30, 1e30}, {40000, 1}, {1, 40000}, {largest + 1, 1}, {largest, largest + 1}};
    const std::string said = "Error creating background: image width or height exceeds maximum texture size of " +
                             std::to_string((int)largest) + "\n";
    for (const char* name : {"background_create_colour", "background_create_gradient"})
        for (const auto& [w, h] : sizes) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(w) + " x " + std::to_string(h));
            std::vector<Arg> args{w, h, 255, 65280};
            if (std::string(name) == "background_create_gradient") args.push_back(0);
            else args.pop_back();
            Console().clear();
            int b = (int)Call(name, args).Num();
            ASSERT_GE(b, 0);
            EXPECT_EQ(Call("background_exists", {b}).Num(), 1);
            EXPECT_EQ(Call("background_get_width", {b}).Num(), 0);
            EXPECT_EQ(Call("background_get_height", {b}).Num(), 0);
            EXPECT_NE(std::find(Console().begin(), Console().end(), said), Console().end());
            Call("background_delete", {b});
        }
    // The largest image itself is still made.
    int b = (int)Call("background_create_colour", {largest, 1, 255}).Num();
    EXPECT_EQ(Call("background_get_width", {b}).Num(), largest);
    Call("background_delete", {b});
}

// A name shared by an object and a sprite is an object's for asset_get_type; precise collision can always be
// turned off, also for a vector sprite, but turned on for one only when it has masks; a background taken from the
// screen with six arguments is made without preloading.
TEST_F(DrawGame, SharedNamesVectorPrecisionAndScreenBackgrounds) {
    int named = Sprite_Add(new CSprite(), "obj_painter");
    ASSERT_GE(named, 0);
    EXPECT_EQ(Call("asset_get_type", {"obj_painter"}).Num(), 0);
    Call("sprite_delete", {named});

    CSprite* v = new CSprite();
    v->kind = SPRITE_KIND_VECTOR;
    int vec = Sprite_Add(v, "spr_vector");
    ASSERT_TRUE(v->precise);
    ErrorLog::Texts().clear();
    Call("sprite_set_precise", {vec, 0});
    EXPECT_EQ(Call("sprite_get_precise", {vec}).Num(), 0);
    EXPECT_TRUE(ErrorLog::Texts().empty());
    Call("sprite_set_precise", {vec, 1});
    EXPECT_EQ(Call("sprite_get_precise", {vec}).Num(), 0);
    EXPECT_TRUE(ErrorLog::Has("sprite_set_precise: can't set precise collision on vector sprite with no collision masks generated"));
    Call("sprite_delete", {vec});

    int six = (int)Call("background_create_from_screen", {0, 0, 4, 4, 0, 0}).Num();
    int seven = (int)Call("background_create_from_screen", {0, 0, 4, 4, 0, 0, 1}).Num();
    ASSERT_GE(six, 0);
    EXPECT_EQ(Call("background_get_width", {six}).Num(), 4);
    EXPECT_EQ(Call("background_get_preload", {six}).Num(), 0);
    EXPECT_EQ(Call("background_get_preload", {seven}).Num(), 1);
    Call("background_delete", {six});
    Call("background_delete", {seven});
}

// The colour builtins as a script calls them: components carry over and keep their sign (no clamping or
// masking), HSV keeps the low byte of each argument, the draw colour is read back without its alpha, a clear is
// opaque whatever the alpha, the outline of draw_rectangle is a truth (0.4 is false) while draw_triangle's is
// "above 0", and a text is read as a number only where an integer is taken.
TEST_F(DrawGame, ColourBuiltinsAndTheirArgumentsAsScriptsGiveThem) {
    const struct {
        const char* name;
        std::vector<double> args;
        double want;
    } cases[] = {
        {"make_colour_rgb", {255, 255, 255}, 16777215}, {"make_colour_rgb", {256, 0, 0}, 256},
        {"make_colour_rgb", {-1, 0, 0}, -1},            {"colour_get_red", {-1}, -1},
        {"colour_get_green", {65280}, 255},             {"colour_get_blue", {16711680}, 255},
        {"make_colour_hsv", {256, 255, 255}, Call("make_colour_hsv", {0, 255, 255}).Num()},
    };
    for (const auto& c : cases) {
        std::vector<Arg> args(c.args.begin(), c.args.end());
        EXPECT_EQ(Call(c.name, args).Num(), c.want) << c.name << " " << c.args[0];
    }
    EXPECT_EQ(Call("make_colour_hsv", {0, 255, 255}).Num(), 255); // pure red
    Call("draw_set_colour", {-1});
    EXPECT_EQ(Call("draw_get_colour").Num(), 16777215);
    Call("draw_set_colour", {0xFFFFFF});

    int target = GR_Surface_Create(24, 24, -1);
    ASSERT_TRUE(GR_Surface_SetTarget(0, target));
    auto pixel = [&](int x, int y) {
        GraphicsFlush();
        uint32_t px = 0;
        EXPECT_TRUE(GR_Surface_ReadPixel(target, x, y, &px));
        return px;
    };
    Call("draw_set_alpha", {0.25});
    Call("draw_clear", {0x00FF00});
    EXPECT_EQ(pixel(3, 3), 0xFF00FF00u);
    Call("draw_set_alpha", {1});
    Call("draw_clear", {0});
    Call("draw_rectangle", {2, 2, 8, 8, 0.4});       // filled
    Call("draw_triangle", {12, 2, 22, 2, 12, 12, 0.4}); // an outline
    EXPECT_NE(pixel(5, 5) & 0xFFFFFF, 0u);
    EXPECT_EQ(pixel(14, 4) & 0xFFFFFF, 0u);
    EXPECT_NE(pixel(12, 6) & 0xFFFFFF, 0u);
    ASSERT_TRUE(GR_Surface_ResetTarget());
    GR_Surface_Free(target, true);

    ErrorLog::Texts().clear();
    EXPECT_EQ(Call("make_colour_rgb", {"10", 0, 0}).Num(), 10);
    EXPECT_TRUE(ErrorLog::Texts().empty());
    Call("draw_set_alpha", {"10"});
    EXPECT_FALSE(ErrorLog::Texts().empty()) << "a text where a real is read";
    ErrorLog::Texts().clear();
    Call("draw_rectangle", {0, 0, 1, 1, "1"});
    EXPECT_FALSE(ErrorLog::Texts().empty()) << "a text where a truth is read";
    ErrorLog::Texts().clear();
}

// screen_save_part keeps the part of its rectangle on the back buffer: one wholly outside writes no file, one over
// the left edge saves the visible columns from x = 0.
TEST_F(DrawGame, ScreenSavePartKeepsTheVisiblePart) {
    Call("draw_clear", {0x0000FF});
    GraphicsFlush();
    Call("screen_save_part", {"outside.png", -20, 0, 10, 4});
    Call("screen_save_part", {"inside.png", 4000, 0, 10, 4});
    EXPECT_EQ(ReadFile(saveRoot + "outside.png"), "");
    EXPECT_EQ(ReadFile(saveRoot + "inside.png"), "");
    Call("screen_save_part", {"left.png", -3, 1, 5, 2});
    int w = 0, h = 0;
    std::vector<uint32_t> px = Pixels(ReadFile(saveRoot + "left.png"), &w, &h);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 2);
    ASSERT_EQ(px.size(), 4u);
    EXPECT_EQ(px[0], 0xFFFF0000u); // red, opaque
}

// The frame an instance's own image_index picks (-1 as the frame): its floor for the builtin, so -0.5 is frame -1,
// which the sprite wraps to its last; the direct form truncates it to frame 0. The UV and texture builtins tell a
// page entry's handle from a texture id, and the global texture scale takes positive powers of two only.
TEST_F(DrawGame, InstanceFramesTextureHandlesAndTheGlobalScale) {
    ObjectLists_Build();
    Run_RoomChangeRequest = -1;
    Run_StartRoom(Room_Find("rm_draw"), true);
    ASSERT_NE(Run_CurrentRoom, nullptr);
    CInstance* ball = nullptr;
    for (CInstance* i = Run_CurrentRoom->activeList.head; i; i = i->next)
        if (i->spriteIndex == 0) ball = i;
    ASSERT_NE(ball, nullptr);
    int target = GR_Surface_Create(16, 16, -1);
    // The middle pixel of spr_strip drawn by `draw`.
    auto drawn = [&](const std::function<void()>& draw) {
        EXPECT_TRUE(GR_Surface_SetTarget(0, target));
        Call("draw_clear_alpha", {0, 0});
        draw();
        GraphicsFlush();
        EXPECT_TRUE(GR_Surface_ResetTarget());
        uint32_t px = 0;
        EXPECT_TRUE(GR_Surface_ReadPixel(target, 8, 8, &px));
        return px;
    };
    std::vector<uint32_t> frames;
    for (int f = 0; f < 4; f++) frames.push_back(drawn([&] { Call("draw_sprite", {0, f, 8, 8}); }));
    ASSERT_NE(frames[0], frames[2]);
    ASSERT_NE(frames[2], frames[3]);
    ball->imageIndex = 2.7f;
    EXPECT_EQ(drawn([&] { CallWithSelf(ball, "draw_sprite", {0, -1, 8, 8}); }), frames[2]);
    ball->imageIndex = -0.5f;
    EXPECT_EQ(drawn([&] { CallWithSelf(ball, "draw_sprite", {0, -1, 8, 8}); }), frames[3]);
    EXPECT_EQ(drawn([&] { draw_sprite_direct(ball, 0, -1, 8, 8); }), frames[0]);
    // In layer-format data a background index names a sprite: its frame 0.
    // (Only the call sees layer-format data: the target's view is set as in the rest of this game.)
    const bool layers = g_GR_LayerFormat;
    EXPECT_EQ(drawn([&] {
                  g_GR_LayerFormat = true;
                  Call("draw_background", {0, 8, 8});
                  GraphicsFlush();
                  g_GR_LayerFormat = layers;
              }),
              frames[0]);
    ErrorLog::Texts().clear();
    g_GR_LayerFormat = true;
    Call("draw_background", {99, 8, 8});
    g_GR_LayerFormat = layers;
    EXPECT_TRUE(ErrorLog::Has("Trying to draw non-existing background."));
    GR_Surface_Free(target, true);
    Run_FreeRunRooms();
    Run_CurrentRoom = nullptr;

    // A page entry's handle is no texture id: no such texture, width 1; -1 and a texture id give the whole image.
    Result handle = Call("sprite_get_texture", {0, 0});
    EXPECT_EQ(Call("texture_exists", {Arg::Value(handle.v)}).Num(), 0);
    EXPECT_EQ(Call("texture_get_width", {Arg::Value(handle.v)}).Num(), 1);
    const std::vector<double> whole = {0, 0, 1, 1, 0, 0, 1, 1};
    auto uvs = [](const Result& r) {
        std::vector<double> out;
        for (int i = 0; i < 8; i++) {
            QNValue* e = QNArray_GetElementPtr(const_cast<QNValue*>(&r.v), i);
            out.push_back(e ? ValueToReal(e) : -99);
        }
        return out;
    };
    EXPECT_EQ(uvs(Call("texture_get_uvs", {-1})), whole);
    int colour = (int)Call("background_create_colour", {4, 2, 0x00FF00}).Num();
    int textureId = Background_Get(colour)->textureId;
    ASSERT_GE(textureId, 0);
    EXPECT_EQ(Call("texture_exists", {textureId}).Num(), 1);
    EXPECT_EQ(uvs(Call("texture_get_uvs", {textureId})), whole);
    Call("background_delete", {colour});
    // A frame's place on its page: (x, y, right, bottom) over the page size, its offsets, its share of the frame.
    TexturePageEntry* e = Sprite_Get(0)->pageEntries[1];
    TextureObject* page = GR_Texture_GetObject(e->texture);
    ASSERT_NE(page, nullptr);
    std::vector<double> want = {(double)(float)((float)e->x / page->width), (double)(float)((float)e->y / page->height),
                                (double)(float)((float)(e->x + e->cropWidth) / page->width),
                                (double)(float)((float)(e->y + e->cropHeight) / page->height),
                                (double)e->xOffset, (double)e->yOffset, (double)e->width / e->frameWidth,
                                (double)e->height / e->frameHeight};
    std::vector<double> got = uvs(Call("sprite_get_uvs", {0, 1}));
    for (int i = 0; i < 8; i++) EXPECT_NEAR(got[i], want[i], 1e-6) << i;

    // A vector sprite has no texture: -1 and the error; a missing sprite: the error and no result.
    CSprite* v = new CSprite();
    v->kind = SPRITE_KIND_VECTOR;
    int vec = Sprite_Add(v, "spr_vector");
    ErrorLog::Texts().clear();
    EXPECT_EQ(Call("sprite_get_texture", {vec, 0}).Num(), -1);
    EXPECT_TRUE(ErrorLog::Has("sprite_get_texture: not supported for vector sprites"));
    EXPECT_EQ(Call("sprite_get_texture", {999, 0}).Kind(), (uint32_t)VALUE_UNDEFINED);
    EXPECT_TRUE(ErrorLog::Has("Trying to get texture from non-existing sprite."));
    Call("sprite_delete", {vec});

    for (double bad : {0.0, 3.0, -4.0}) {
        ErrorLog::Texts().clear();
        Call("texture_global_scale", {bad});
        EXPECT_TRUE(ErrorLog::Has("FATAL texture global scale needs to be a positive power of 2 integer")) << bad;
    }
    for (double good : {2.0, 4.0, 1024.0, 1.0}) {
        ErrorLog::Texts().clear();
        Call("texture_global_scale", {good});
        EXPECT_TRUE(ErrorLog::Texts().empty()) << good;
    }
}

// Resizing the application surface answers 1 at once and takes effect when the room draw next starts a frame;
// surface_save keeps a surface's alpha where screen_save writes every pixel opaque.
TEST_F(DrawGame, ApplicationSurfaceResizeWaitsForTheRoomDrawAndSurfaceSavesKeepAlpha) {
    ObjectLists_Build();
    Run_RoomChangeRequest = -1;
    Run_StartRoom(Room_Find("rm_draw"), true);
    ASSERT_NE(Run_CurrentRoom, nullptr);
    DrawRoom();
    GraphicsFlush();
    const int app = g_ApplicationSurface;
    ASSERT_TRUE(GR_Surface_Exists(app));
    const double width = Call("surface_get_width", {app}).Num();
    ASSERT_NE(width, 40);
    EXPECT_EQ(Call("surface_resize", {app, 40, 30}).Num(), 1);
    EXPECT_EQ(Call("surface_get_width", {app}).Num(), width);
    DrawRoom();
    GraphicsFlush();
    EXPECT_EQ(Call("surface_get_width", {app}).Num(), 40);
    EXPECT_EQ(Call("surface_get_height", {app}).Num(), 30);
    Run_FreeRunRooms();
    Run_CurrentRoom = nullptr;

    int s = (int)Call("surface_create", {4, 4}).Num();
    ASSERT_TRUE(GR_Surface_SetTarget(0, s));
    Call("draw_clear_alpha", {0x0000FF, 0.5});
    GraphicsFlush();
    ASSERT_TRUE(GR_Surface_ResetTarget());
    Call("surface_save", {s, "half.png"});
    int w = 0, h = 0;
    std::vector<uint32_t> px = Pixels(ReadFile(saveRoot + "half.png"), &w, &h);
    ASSERT_EQ(px.size(), 16u);
    EXPECT_EQ(px[0] >> 24, 127u); // the alpha as drawn
    EXPECT_EQ(px[0] & 0xFFFFFF, 0xFF0000u);
    Call("surface_free", {s});
}

TEST_F(DrawGame, AssetsScriptsObjectsAndRooms) {
    EXPECT_EQ(Call("asset_get_index", {"spr_ring"}).Num(), 1);
    EXPECT_EQ(Call("asset_get_index", {"bg_bands"}).Num(), 1);
    EXPECT_EQ(Call("asset_get_index", {"nothing"}).Num(), -1);
    struct {
        const char* name;
        int type;
    } types[] = {{"obj_painter", 0}, {"spr_strip", 1}, {"bg_checker", 4}, {"count_args", 6}, {"rm_draw", 3},
                 {"nothing", -1}};
    for (const auto& t : types) EXPECT_EQ(Call("asset_get_type", {t.name}).Num(), t.type) << t.name;
    // script_execute passes at most 15 arguments; argument_count then reads the caller's count again.
    std::vector<Arg> args{Arg(Script_Find("count_args"))};
    for (int i = 0; i < 20; i++) args.push_back(Arg(i));
    EXPECT_EQ(Call("script_execute", args).Num(), 15);
    EXPECT_EQ(Call("script_get_name", {Script_Find("count_args")}).Text(), "count_args");
    // Objects: parents without cycles.
    int a = (int)Call("object_add").Num(), b = (int)Call("object_add").Num();
    Call("object_set_parent", {b, a});
    EXPECT_EQ(Call("object_get_parent", {b}).Num(), a);
    EXPECT_EQ(Call("object_is_ancestor", {b, a}).Num(), 1);
    ErrorLog::Texts().clear();
    Call("object_set_parent", {a, b});
    EXPECT_TRUE(ErrorLog::Has("Creating a cycle in the parent relation."));
    EXPECT_EQ(Call("object_get_parent", {a}).Num(), -1);
    Call("object_set_parent", {a, a}); // nothing
    EXPECT_EQ(Call("object_get_parent", {a}).Num(), -1);
    Call("object_set_solid", {a, 1});
    EXPECT_EQ(Call("object_get_solid", {a}).Num(), 1);
    EXPECT_EQ(Call("object_get_sprite", {999}).Num(), -1);
    // Rooms: tiles with alpha in the blend's top byte, and viewports of missing rooms.
    int room = Room_Find("rm_draw");
    Call("room_tile_add_ext", {room, 0, 0, 0, 8, 8, 0, 0, 0, 1, 1, 0.5});
    Call("room_tile_add_ext", {room, 0, 0, 0, 8, 8, 0, 0, 0, 1, 1, 1.5});
    CGameRoom* r = Room_Get(room);
    ASSERT_GE(r->storedTileCount, 2);
    EXPECT_EQ(r->storedTiles[r->storedTileCount - 2].colour, 0x7FFFFFFFu);
    EXPECT_EQ(r->storedTiles[r->storedTileCount - 1].colour, 0xFFFFFFFFu);
    // A place and depth beyond the integer range are held to it in the room's record.
    Call("room_tile_add", {room, 0, 0, 0, 8, 8, 1e30, -1e30, std::numeric_limits<double>::infinity()});
    const RoomTileRecord& far = Room_Get(room)->storedTiles[Room_Get(room)->storedTileCount - 1];
    EXPECT_EQ(far.x, 2147483647);
    EXPECT_EQ(far.y, -2147483647 - 1);
    EXPECT_EQ(far.depth, 2147483647);
    EXPECT_EQ(Call("room_get_name", {room}).Text(), "rm_draw");
    EXPECT_EQ(Call("room_exists", {77}).Num(), 0);
}

TEST_F(DrawGame, TheRoomDrawsBackgroundsTilesInstancesAndTheGuiLayer) {
    // rm_draw with a tiled background, a foreground, one tile behind and one in front of the balls (depth 5).
    int room = Room_Find("rm_draw");
    Call("room_set_background", {room, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 1});   // checker, tiled
    Call("room_set_background", {room, 1, 1, 1, 1, 120, 70, 0, 0, 0, 0, 0.5}); // bands in front, half alpha
    Call("room_tile_add", {room, 1, 0, 0, 32, 4, 30, 44, 10});  // behind the ball at (40, 40)
    Call("room_tile_add", {room, 1, 0, 8, 32, 4, 90, 64, -20}); // in front of the ball at (100, 60)
    ObjectLists_Build();
    Run_RoomChangeRequest = -1;
    Run_StartRoom(room, true);
    ASSERT_NE(Run_CurrentRoom, nullptr);
    DrawRoom();
    GraphicsFlush();
    Call("screen_save", {"room.png"});
    Run_FreeRunRooms();
    Run_CurrentRoom = nullptr;
    ExpectSavedImage("room.png", "game_room");
}

// Squares at depths 10, 0, 0 and -10 (listed front first in the room), a tile at depth 5 and a particle system
// at depth -5: the room and the GUI layer draw the greatest depth first, so each square covers the one before it,
// and of the two at depth 0 the one placed later lies on top.
TEST_F(DrawGame, TheRoomAndTheGuiLayerDrawTheGreatestDepthFirst) {
    int id = 0;
    if (!Code_Function_Find("part_type_create", &id)) Function_Particle_Register();
    Particles_Init();
    Particles_CreateTextures();
    int room = Room_Find("rm_order");
    Call("room_tile_add", {room, 0, 0, 0, 16, 16, 20, 20, 5}); // the checker
    Call("room_tile_add", {room, 0, 0, 0, 16, 16, 36, 20, 5});
    Call("room_tile_add", {room, 0, 0, 0, 16, 16, 20, 36, 5});
    Call("room_tile_add", {room, 0, 0, 0, 16, 16, 36, 36, 5});
    ObjectLists_Build();
    Run_RoomChangeRequest = -1;
    Run_StartRoom(room, true);
    ASSERT_NE(Run_CurrentRoom, nullptr);
    int system = (int)Call("part_system_create").Num();
    Call("part_system_depth", {system, -5});
    int type = (int)Call("part_type_create").Num();
    Call("part_type_shape", {type, 2}); // a square
    Call("part_type_size", {type, 0.5, 0.5, 0, 0});
    Call("part_type_colour1", {type, 0x00FFFF});
    Call("part_particles_create", {system, 80, 80, type, 1});
    DrawRoom();
    GraphicsFlush();
    Call("screen_save", {"order.png"});
    Run_FreeRunRooms();
    Run_CurrentRoom = nullptr;
    Particles_Shutdown();
    ExpectSavedImage("order.png", "game_draw_order");
}

TEST_F(DrawGame, SpritesAndBackgroundsFromSurfacesKeepTheirPixels) {
    // A surface with a red square on transparent black, its top-left pixel blue.
    int surface = (int)Call("surface_create", {8, 8}).Num();
    Call("surface_set_target", {surface});
    Call("draw_clear_alpha", {0, 0});
    Call("draw_set_colour", {0x0000FF});
    Call("draw_rectangle", {2, 2, 5, 5, 0});
    Call("draw_set_colour", {0xFF0000});
    Call("draw_point", {0, 0});
    Call("surface_reset_target");
    int s = (int)Call("sprite_create_from_surface", {surface, 0, 0, 8, 8, 0, 0, 4, 4}).Num();
    EXPECT_EQ(Call("sprite_get_width", {s}).Num(), 8);
    EXPECT_EQ(Call("sprite_get_xoffset", {s}).Num(), 4);
    Call("sprite_save", {s, 0, "from_surface.png"});
    int w = 0, h = 0;
    std::vector<uint32_t> px = Pixels(ReadFile(saveRoot + "from_surface.png"), &w, &h);
    ASSERT_EQ(px.size(), 64u);
    EXPECT_EQ(px[0], 0xFF0000FFu);         // blue stays blue
    EXPECT_EQ(px[3 * 8 + 3], 0xFFFF0000u); // red stays red
    EXPECT_EQ(px[7 * 8 + 7], 0u);          // transparent stays transparent
    // Adding a frame from a part of the surface scales it to the sprite's size.
    Call("sprite_add_from_surface", {s, surface, 2, 2, 4, 4, 0, 0});
    EXPECT_EQ(Call("sprite_get_number", {s}).Num(), 2);
    Call("sprite_save", {s, 1, "added.png"});
    px = Pixels(ReadFile(saveRoot + "added.png"), &w, &h);
    ASSERT_EQ(px.size(), 64u);
    EXPECT_EQ(px[0], 0xFFFF0000u); // all red now
    // Backgrounds: one new background each, with its size and colour.
    const int before = Background_Count();
    int c = (int)Call("background_create_colour", {4, 2, 0x00FF00}).Num();
    int g = (int)Call("background_create_gradient", {4, 2, 0, 0xFFFFFF, 0}).Num();
    EXPECT_EQ(c, before);
    EXPECT_EQ(g, before + 1);
    EXPECT_EQ(Background_Count(), before + 2);
    EXPECT_EQ(Call("background_get_width", {c}).Num(), 4);
    Call("background_save", {c, "colour.png"});
    px = Pixels(ReadFile(saveRoot + "colour.png"), &w, &h);
    ASSERT_EQ(px.size(), 8u);
    EXPECT_EQ(px[0], 0xFF00FF00u);
    int fromSurface = (int)Call("background_create_from_surface", {surface, 0, 0, 8, 8, 0, 0}).Num();
    Call("background_save", {fromSurface, "bg_surface.png"});
    px = Pixels(ReadFile(saveRoot + "bg_surface.png"), &w, &h);
    ASSERT_EQ(px.size(), 64u);
    EXPECT_EQ(px[3 * 8 + 3], 0xFFFF0000u);
    Call("surface_free", {surface});
}

TEST_F(DrawGame, GrabsOfNoSizeOrBeyondTheLargestImageAreRefused) {
    // A rectangle of no pixels, a negative one, or one larger than any image the device makes: an error naming the
    // builtin and the size, no new sprite or background, and -1.
    int surface = (int)Call("surface_create", {8, 8}).Num();
    const double huge = 1 << 30;
    struct Case {
        const char* builtin;
        std::vector<double> args;
        const char* error;
    } cases[] = {
        {"sprite_create_from_surface", {(double)surface, 0, 0, -4, 8, 0, 0, 0, 0},
         "sprite_create_from_surface: invalid size -4 x 8"},
        {"sprite_create_from_surface", {(double)surface, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0},
         "sprite_create_from_surface: invalid size 8 x 0"},
        {"sprite_create_from_surface", {(double)surface, 0, 0, huge, huge, 0, 0, 0, 0},
         "sprite_create_from_surface: invalid size 1073741824 x 1073741824"},
        {"sprite_create_from_screen", {0, 0, -1, -1, 0, 0, 0, 0}, "sprite_create_from_screen: invalid size -1 x -1"},
        {"background_create_from_surface", {(double)surface, 0, 0, huge, 4, 0, 0},
         "background_create_from_surface: invalid size 1073741824 x 4"},
        {"background_create_from_screen", {0, 0, 0, 4, 0, 0}, "background_create_from_screen: invalid size 0 x 4"},
    };
    for (const Case& c : cases) {
        const int sprites = Sprite_Count(), backgrounds = Background_Count();
        ErrorLog::Texts().clear();
        std::vector<Arg> args(c.args.begin(), c.args.end());
        EXPECT_EQ(Call(c.builtin, args).Num(), -1) << c.error;
        EXPECT_TRUE(ErrorLog::Has(c.error)) << c.error;
        EXPECT_EQ(Sprite_Count(), sprites) << c.error;
        EXPECT_EQ(Background_Count(), backgrounds) << c.error;
    }
    Call("surface_free", {surface});
}

TEST_F(DrawGame, RegistrationFollowsTheDataFormat) {
    // A GEN8 header of data without layers: the newer argument counts, the old-style object and room builtins.
    struct {
        const char* name;
        int argc;
    } registered[] = {{"sprite_add", 6}, {"sprite_replace", 7}, {"sprite_create_from_screen", 8},
                      {"background_add", 3}, {"background_create_colour", 3}, {"sprite_save_strip", 2},
                      {"object_get_depth", 1}, {"room_set_view", 16}, {"script_execute", -1},
                      {"sound_exists", 1}, {"sound_name", 1}, {"sound_get_kind", 1}, {"sound_add", 3},
                      {"sound_replace", 4}, {"sound_delete", 1}, {"audio_delete", 1}};
    for (const auto& r : registered) {
        int id = -1;
        ASSERT_TRUE(Code_Function_Find(r.name, &id)) << r.name;
        EXPECT_EQ(Code_Function_Entry(id)->argc, r.argc) << r.name;
    }
    for (const char* absent : {"sprite_set_speed", "sprite_add_alpha", "background_add_alpha", "room_get_camera"}) {
        int id = -1;
        EXPECT_FALSE(Code_Function_Find(absent, &id)) << absent;
    }
}

// A data-file sprite whose frames were packed at half size: its duplicate holds the frames at the packed size,
// with page entries that crop (and draw) at twice that, the size of the sprite it was copied from.
TEST_F(DrawGame, ADuplicateOfAHalfSizePackedSpriteDrawsAtItsFirstSize) {
    CSprite* strip = Sprite_Get(0); // 4 frames of 16 x 16 from the data file
    ASSERT_TRUE(strip && strip->pageEntries);
    std::vector<TexturePageEntry> saved;
    for (int f = 0; f < strip->frameCount; f++) {
        TexturePageEntry* e = strip->pageEntries[f];
        saved.push_back(*e);
        e->width /= 2; // what the packer stored: half the pixels, the crop and frame as they were
        e->height /= 2;
        ASSERT_EQ(e->cropWidth, 2 * e->width);
    }
    int copy = (int)Call("sprite_duplicate", {0}).Num();
    for (int f = 0; f < strip->frameCount; f++) *strip->pageEntries[f] = saved[f];
    CSprite* c = Sprite_Get(copy);
    ASSERT_TRUE(c && c->pageEntries);
    for (int f = 0; f < c->frameCount; f++) {
        const TexturePageEntry* e = c->pageEntries[f];
        EXPECT_EQ(e->width, 8) << f;
        EXPECT_EQ(e->height, 8) << f;
        EXPECT_EQ(e->cropWidth, 16) << f;
        EXPECT_EQ(e->cropHeight, 16) << f;
        EXPECT_EQ(e->frameWidth, 16) << f;
    }
}

TEST_F(DrawGame, MergingAndAlphaWorkOnDuplicates) {
    int strip = (int)Call("sprite_duplicate", {0}).Num(); // 4 frames of 16 x 16
    int ring = (int)Call("sprite_duplicate", {1}).Num();  // 1 frame
    Call("sprite_merge", {strip, ring});
    EXPECT_EQ(Call("sprite_get_number", {strip}).Num(), 5);
    EXPECT_EQ(Call("sprite_get_width", {strip}).Num(), 16);
    // A sprite merged into itself gets its own frames once more.
    int twin = (int)Call("sprite_duplicate", {0}).Num();
    Call("sprite_merge", {twin, twin});
    EXPECT_EQ(Call("sprite_get_number", {twin}).Num(), 8);
    // Frames of another size are stretched to the destination's: 16 x 16 frames merged into 32 x 32 ones.
    {
        std::vector<uint8_t> rgba(96 * 32 * 4, 0xFF);
        uint8_t* png = nullptr;
        size_t size = 0;
        ASSERT_TRUE(GR_PNG_Encode(rgba.data(), 96, 32, &png, &size));
        WriteFile(saveRoot + "big.png", std::string((const char*)png, size));
        MEM_FREE(png);
        int big = (int)Call("sprite_add", {"big.png", 3, 0, 0, 0, 0}).Num();
        int small = (int)Call("sprite_duplicate", {0}).Num();
        Call("sprite_merge", {big, small});
        EXPECT_EQ(Call("sprite_get_number", {big}).Num(), 7);
        EXPECT_EQ(Call("sprite_get_width", {big}).Num(), 32);
        Call("sprite_save", {big, 3, "merged.png"});
        int mw = 0, mh = 0;
        std::vector<uint32_t> merged = Pixels(ReadFile(saveRoot + "merged.png"), &mw, &mh);
        EXPECT_EQ(mw, 32);
        EXPECT_EQ(mh, 32);
        ASSERT_EQ(merged.size(), 1024u);
        EXPECT_EQ(merged[0], 0u);                      // the small frame's transparent border, doubled
        EXPECT_EQ(merged[5 * 32 + 5], 0xFFFFFFFFu);    // its white corner block, doubled
    }
    // Alpha from the ring: the strip's first frame keeps only what lies under the ring's light pixels.
    Call("sprite_set_alpha_from_sprite", {strip, ring});
    Call("sprite_save", {strip, 0, "alpha.png"});
    int w = 0, h = 0;
    std::vector<uint32_t> px = Pixels(ReadFile(saveRoot + "alpha.png"), &w, &h);
    ASSERT_EQ(px.size(), 256u);
    EXPECT_EQ(px[8 * 16 + 7] >> 24, 0u);  // the ring's hole
    EXPECT_GT(px[3 * 16 + 7] >> 24, 0u);  // under the ring's band
    ErrorLog::Texts().clear();
    Call("sprite_set_alpha_from_sprite", {0, ring});
    EXPECT_TRUE(ErrorLog::Has("sprite_set_alpha_from_sprite() requires the destination sprite to have been duplicated"));
}

} // namespace
