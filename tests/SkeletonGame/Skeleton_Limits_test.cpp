// Skeleton files and skeleton builtins at the limits of their numbers: the hero of the skeleton test game changed
// in one place, loaded the way a game loads it (sprite_add of NAME.json beside NAME.atlas), shown by the room's
// hero and posed and drawn through the builtins; a time, angle or index at the limits must neither hang the game
// nor overflow.
#include "SkeletonGameFixture.h"
#include "Graphics_API/Graphics_Textures.h"
#include "Sprite/Sprite_Skeleton.h"
#include <cmath>
#include <cstring>
#include <limits>
#include <sys/stat.h>

namespace {

TEST_F(SkeletonGameFixture, HugeRotateKeysAndBoneAnglesPoseWithoutHanging) {
    // A rotate key of 1e10 (and one of 1e38, near the largest float) in the file: each pose wraps it in one step.
    for (const char* angle : {"1e10", "-1e10", "3e38", "1e400"}) {
        SCOPED_TRACE(angle);
        std::string json = HeroFile("hero.json");
        Replace(json, "{\"time\": 0.5, \"angle\": -25}", std::string("{\"time\": 0.5, \"angle\": ") + angle + "}");
        int sprite = AddSkeleton("big_rotate", json, HeroFile("hero.atlas"));
        ASSERT_GE(sprite, 0);
        CInstance* hero = Show(sprite);
        ASSERT_NE(hero, nullptr);
        for (int frame = 0; frame < 40; frame += 3) DrawAt(hero, frame);
        float r = Skeleton_InstanceOf(hero)->skeleton->bones[3]->rotation;
        EXPECT_FALSE(std::isnan(r));
        Forget(hero);
    }
    // Bone angles of 1e30 through the map builtins are taken and wrapped; infinities are refused and change nothing.
    CInstance* hero = StartRoom();
    ASSERT_NE(hero, nullptr);
    int map = (int)Call("ds_map_create").Num();
    Call("ds_map_add", {map, "angle", 1e30});
    EXPECT_EQ(As(hero, "skeleton_bone_data_set", {"arm_l", map}).Num(), 1);
    EXPECT_EQ(As(hero, "skeleton_bone_state_set", {"arm_r", map}).Num(), 1);
    for (int frame = 0; frame < 40; frame += 7) DrawAt(hero, frame);
    Call("ds_map_replace", {map, "angle", (double)INFINITY});
    Call("ds_map_add", {map, "x", 5});
    EXPECT_EQ(As(hero, "skeleton_bone_data_set", {"head", map}).Num(), 0);
    EXPECT_EQ(As(hero, "skeleton_bone_state_set", {"head", map}).Num(), 0);
    Call("ds_map_replace", {map, "angle", 1e300});
    EXPECT_EQ(As(hero, "skeleton_bone_data_set", {"head", map}).Num(), 0) << "a value past the largest float";
    int got = (int)Call("ds_map_create").Num();
    As(hero, "skeleton_bone_data_get", {"head", got});
    EXPECT_EQ(Call("ds_map_find_value", {got, "x"}).Num(), 0) << "a refused map changes no field";
    EXPECT_EQ(Call("ds_map_find_value", {got, "angle"}).Num(), 0);
    DrawAt(hero, 3);
}

TEST_F(SkeletonGameFixture, TrackIndicesAreBounded) {
    CInstance* hero = StartRoom();
    ASSERT_NE(hero, nullptr);
    for (double track : {1e9, 256.0, -1.0, 2147483647.0}) {
        SCOPED_TRACE(track);
        Console().clear();
        EXPECT_EQ(As(hero, "skeleton_animation_set_ext", {"wave", track}).Num(), -1);
        ASSERT_FALSE(Console().empty());
        EXPECT_NE(Console().back().find("skeleton_animation_set_ext: track"), std::string::npos) << Console().back();
    }
    EXPECT_EQ(As(hero, "skeleton_animation_set_ext", {"wave", 255}).Num(), 1);
    EXPECT_EQ(As(hero, "skeleton_animation_get_ext", {255}).Text(), "wave");
    EXPECT_EQ(Skeleton_InstanceOf(hero)->state->tracksCount, 256);
    DrawAt(hero, 4);
}

TEST_F(SkeletonGameFixture, AtlasPlacesAndDeformOffsetsAtTheIntegerLimit) {
    // A region placed at the largest integer, or reaching past its page, is a damaged atlas: refused without
    // overflow, and the game goes on with its own skeleton.
    for (const std::pair<const char*, const char*>& change :
         {std::pair{"xy: 16, 0", "xy: 2147483647, 2147483647"}, std::pair{"size: 16, 16", "size: 2147483647, 16"},
          std::pair{"xy: 16, 0", "xy: 60, 0"}, std::pair{"xy: 16, 0", "xy: -2147483648, 0"}}) {
        SCOPED_TRACE(change.second);
        std::string atlas = HeroFile("hero.atlas");
        Replace(atlas, change.first, change.second);
        EXPECT_LT(AddSkeleton("far_region", HeroFile("hero.json"), atlas), 0);
    }
    CInstance* hero = StartRoom();
    ASSERT_NE(hero, nullptr);
    DrawAt(hero, 0);

    // A deform key of the flag mesh whose offset is the largest integer: its vertices fall past the end and are
    // ignored; one at 2 moves two of them.
    for (const char* offset : {"2147483647", "2147483646", "-2147483648", "2"}) {
        SCOPED_TRACE(offset);
        std::string json = HeroFile("hero.json");
        Replace(json, "\"events\": [{\"time\": 0.5, \"name\": \"step\"}]",
                std::string("\"events\": [{\"time\": 0.5, \"name\": \"step\"}],\n    \"deform\": {\"default\": {\"flag\": "
                            "{\"flag\": [{\"time\": 0, \"offset\": ") + offset + ", \"vertices\": [3, 4, 5]}]}}}");
        int deformed = AddSkeleton("deform", json, HeroFile("hero.atlas"));
        ASSERT_GE(deformed, 0);
        ASSERT_TRUE(Sprite_Get(deformed)->skeleton->IsValid());
        CInstance* h = Show(deformed);
        ASSERT_NE(h, nullptr);
        for (int frame = 0; frame < 10; frame += 3) DrawAt(h, frame);
        Forget(h);
    }
}

// Textures in use in the texture table.
int LoadedTextureCount() {
    int n = 0;
    for (int i = 0; i < GR_Texture_Count(); ++i)
        if (TextureTableEntry* e = GR_Texture_GetEntry(i); e && e->loaded) ++n;
    return n;
}

// `count` more page headers naming `image`, each without regions.
std::string PagesNaming(const char* image, int count) {
    std::string pages;
    for (int i = 0; i < count; ++i)
        pages += std::string("\n") + image + "\nsize: 64,64\nformat: RGBA8888\nfilter: Nearest,Nearest\nrepeat: none\n";
    return pages;
}

TEST_F(SkeletonGameFixture, AtlasPagesNamingOneImageShareOneTexture) {
    // Thousands of pages naming the hero's page image (and some a missing one) make one texture, not one each; the
    // sprite's deletion frees it once.
    int before = LoadedTextureCount();
    std::string atlas = HeroFile("hero.atlas") + PagesNaming("hero.png", 3000) + PagesNaming("missing.png", 50) +
                        PagesNaming("hero.png", 10);
    int sprite = AddSkeleton("many_pages", HeroFile("hero.json"), atlas);
    ASSERT_GE(sprite, 0);
    EXPECT_EQ(LoadedTextureCount(), before + 1);
    const Skeleton::Atlas* a = Sprite_Get(sprite)->skeleton->atlas;
    int pages = 0, sharing = 0, untextured = 0;
    for (const Skeleton::AtlasPage* p = a->pages; p; p = p->next, ++pages) {
        sharing += p->texture == a->pages->texture && p->width == 64;
        untextured += p->texture == 0 && std::string(p->name) == "missing.png";
    }
    EXPECT_GT(a->pages->texture, 0);
    EXPECT_EQ(pages, 3061);
    EXPECT_EQ(sharing, 3011);
    EXPECT_EQ(untextured, 50);
    CInstance* hero = Show(sprite);
    ASSERT_NE(hero, nullptr);
    DrawAt(hero, 2);
    Forget(hero);
    EXPECT_EQ(Call("sprite_delete", {sprite}).Num(), 1);
    EXPECT_EQ(LoadedTextureCount(), before);

    // An atlas refused after its pages were read leaves no texture behind.
    std::string damaged = HeroFile("hero.atlas") + PagesNaming("hero.png", 5);
    Replace(damaged, "xy: 16, 0", "xy: 60, 0");
    EXPECT_LT(AddSkeleton("damaged_pages", HeroFile("hero.json"), damaged), 0);
    EXPECT_EQ(LoadedTextureCount(), before);

    // A sprite record's one page image, named by many pages, is one texture too.
    std::string json = HeroFile("hero.json"), text = HeroFile("hero.atlas") + PagesNaming("other.png", 2000),
                png = HeroFile("hero.png");
    std::vector<uint8_t> blocks(json.begin(), json.end());
    blocks.insert(blocks.end(), text.begin(), text.end());
    blocks.insert(blocks.end(), png.begin(), png.end());
    SkeletonBlock_Scramble(blocks.data(), json.size());
    SkeletonBlock_Scramble(blocks.data() + json.size(), text.size());
    CSkeletonSprite* record = g_SkeletonSpriteServices.fromBlocks(blocks.data(), (uint32_t)json.size(),
                                                                  (uint32_t)text.size(), (uint32_t)png.size(), 64, 64);
    ASSERT_NE(record, nullptr);
    ASSERT_TRUE(record->IsValid());
    EXPECT_EQ(LoadedTextureCount(), before + 1);
    int recordPages = 0;
    for (const Skeleton::AtlasPage* p = record->atlas->pages; p; p = p->next)
        recordPages += p->texture > 0 && p->texture == record->atlas->pages->texture;
    EXPECT_EQ(recordPages, 2001);
    g_SkeletonSpriteServices.free(record);
    EXPECT_EQ(LoadedTextureCount(), before);
}

TEST_F(SkeletonGameFixture, DrawingAtHugeTimesTakesThePoseWithinOneRound) {
    for (double time : {1e9, -1e9, 1e30, -3e38, (double)INFINITY, 0.25 + 30.0 * 1000}) {
        SCOPED_TRACE(time);
        EXPECT_EQ(Call("draw_skeleton_time", {0, "walk", "", time, 32, 88, 1, 1, 0, 0xFFFFFF, 1}).Num(), -1);
    }
    // A time many rounds on draws what its place within the round draws.
    std::vector<uint32_t> once = DrawnAtTime(0.25), later = DrawnAtTime(0.25 + 4096);
    ASSERT_FALSE(once.empty());
    EXPECT_EQ(once, later);
    // The frame is the integer part of time x frames + 0.5: a time just before 0 (-0.6 + 0.5 frames) is frame 0,
    // not the last frame of the round.
    std::vector<uint32_t> first = DrawnAtTime(0), last = DrawnAtTime(29.0 / 30);
    ASSERT_NE(first, last);
    EXPECT_EQ(DrawnAtTime(-0.02), first);
}

TEST_F(SkeletonGameFixture, AnAnimationOfHugeDurationCountsAtMostTheLargestFrameCount) {
    // A key at 1e30 seconds makes the wave that long: its frame count by name stops at the largest 32-bit count
    // instead of wrapping to a negative one.
    std::string json = HeroFile("hero.json");
    Replace(json, "\"head\": {\"rotate\": [{\"time\": 0, \"angle\": -12}]}",
            "\"head\": {\"rotate\": [{\"time\": 1e30, \"angle\": -12}]}");
    int sprite = AddSkeleton("long_wave", json, HeroFile("hero.atlas"));
    ASSERT_GE(sprite, 0);
    CInstance* hero = Show(sprite);
    ASSERT_NE(hero, nullptr);
    EXPECT_EQ(As(hero, "skeleton_animation_get_frames", {"wave"}).Num(), 2147483647);
    EXPECT_EQ(As(hero, "skeleton_animation_get_frames", {"walk"}).Num(), 30);
    As(hero, "skeleton_animation_set", {"wave"});
    DrawAt(hero, 5);
    Forget(hero);
}

TEST_F(SkeletonGameFixture, AnAlphaPastTheIntegerRangeDrawsOpaque) {
    // Alpha x 255 keeps its low byte; an alpha too large for an integer counts as the largest one, whose low byte
    // is opaque, instead of converting out of range.
    std::vector<uint32_t> opaque = DrawnAtTime(0.25), huge = DrawnAtTime(0.25, 1e30), none = DrawnAtTime(0.25, 0);
    ASSERT_FALSE(opaque.empty());
    EXPECT_NE(opaque, none);
    EXPECT_EQ(huge, opaque);
}

TEST_F(SkeletonGameFixture, CollisionsAtAFrameOrPlacePastTheIntegerRange) {
    // An image_index of 1e30 poses the hero at the largest frame; an ellipse reaching past the integer range in
    // every direction holds it. Neither converts out of range.
    CInstance* hero = StartRoom();
    ASSERT_NE(hero, nullptr);
    DrawAt(hero, 0);
    ASSERT_TRUE(SetVariable(hero, "image_index", 1e30));
    EXPECT_EQ(Call("collision_point", {96, 50, 0, 1, 0}).Num(), hero->id);
    EXPECT_EQ(Call("collision_point", {150, 50, 0, 1, 0}).Num(), -4);
    EXPECT_EQ(Call("collision_ellipse", {-1e30, -1e30, 1e30, 1e30, 0, 1, 0}).Num(), hero->id);
}

TEST_F(SkeletonGameFixture, EllipseTestsAgainstAHugeSkeletonVisitABoundedNumberOfPoints) {
    // Scaled ten thousand times, the hero's hit polygon spans about 180,000 x 480,000 pixels: visiting every whole
    // point of an ellipse over it took minutes. The test stays within its budget of points. (At that scale the
    // ellipse test's filter through the skeleton's unscaled frame keeps no point, so none of them hits.)
    CInstance* hero = StartRoom();
    ASSERT_NE(hero, nullptr);
    ASSERT_TRUE(SetVariable(hero, "image_xscale", 10000));
    ASSERT_TRUE(SetVariable(hero, "image_yscale", 10000));
    DrawAt(hero, 0);
    ASSERT_EQ(Call("collision_point", {hero->x, hero->y - 380000, 0, 1, 0}).Num(), hero->id);
    const double L = hero->bbox[0], T = hero->bbox[1];
    ASSERT_LT(L, hero->x - 50000);
    ASSERT_LT(T, hero->y - 500000);
    struct Case {
        const char* what;
        double x1, y1, x2, y2;
    } cases[] = {
        {"over the whole body", hero->x - 1e6, hero->y - 800000, hero->x + 1e6, hero->y + 100000},
        {"through its middle", hero->x - 50000, hero->y - 400000, hero->x + 50000, hero->y - 300000},
        {"beside it", hero->x + 300000, hero->y - 400000, hero->x + 900000, hero->y - 100000},
        // Its box covers the corner of the polygon's box, the ellipse itself passes outside that corner.
        {"off the box's corner", L - 180000, T - 180000, L + 20000, T + 20000},
    };
    for (const Case& c : cases) {
        uint64_t before = Skeleton_CollisionSamples();
        EXPECT_EQ(Call("collision_ellipse", {c.x1, c.y1, c.x2, c.y2, 0, 1, 0}).Num(), -4) << c.what;
        EXPECT_LE(Skeleton_CollisionSamples() - before, (uint64_t)6 << 20) << c.what;
    }
    // At the scale it was made for, the test visits every point of a small ellipse, and finds the polygon.
    ASSERT_TRUE(SetVariable(hero, "image_xscale", 1));
    ASSERT_TRUE(SetVariable(hero, "image_yscale", 1));
    DrawAt(hero, 0);
    uint64_t before = Skeleton_CollisionSamples();
    EXPECT_EQ(Call("collision_ellipse", {120, 40, 140, 60, 0, 1, 0}).Num(), -4);
    EXPECT_EQ(Call("collision_ellipse", {90, 40, 102, 60, 0, 1, 0}).Num(), hero->id);
    EXPECT_GT(Skeleton_CollisionSamples() - before, 0u);
}

TEST_F(SkeletonGameFixture, AnEventThatShowsAnotherSpriteLetsGoOfTheSkeletonSafely) {
    // The hero's animation event (the keyed "step", frame 15) and its animation-update event run while its skeleton
    // is posed for a draw or a collision; setting sprite_index there replaces the instance's skeleton under that
    // work, which ends on the skeleton it began with.
    CInstance* hero = StartRoom();
    ASSERT_NE(hero, nullptr);
    Draw_CurrentInstance = hero;
    Call("variable_global_set", {"sprite_on_event", 0});
    DrawAt(hero, 10);
    DrawAt(hero, 20);
    EXPECT_EQ(Call("variable_global_get", {"event_log"}).Text(), "step:1;");
    CSkeletonInstance* fresh = Skeleton_InstanceOf(hero);
    ASSERT_NE(fresh, nullptr) << "the sprite shown again makes a skeleton of its own";
    EXPECT_EQ(fresh->frame, 0);
    // A collision poses the skeleton at the instance's frame: the event runs there too.
    DrawAt(hero, 3);
    ASSERT_TRUE(SetVariable(hero, "image_index", 20));
    Call("collision_point", {96, 60, 0, 1, 0});
    EXPECT_EQ(Call("variable_global_get", {"event_log"}).Text(), "step:1;step:1;");
    Call("variable_global_set", {"sprite_on_event", -1});
    Call("variable_global_set", {"sprite_on_update", 0});
    double updates = Call("variable_global_get", {"updates"}).Num();
    DrawAt(hero, 3);
    DrawAt(hero, 6);
    EXPECT_EQ(Call("variable_global_get", {"updates"}).Num(), updates + 2);
    Call("variable_global_set", {"sprite_on_update", -1});
    DrawAt(hero, 9);
    EXPECT_NE(Skeleton_InstanceOf(hero), nullptr);
    // An event that deletes the sprite it is drawn from: the skeleton data goes once the draw is done.
    int copy = AddSkeleton("hero_copy", HeroFile("hero.json"), HeroFile("hero.atlas"));
    ASSERT_GE(copy, 0);
    ASSERT_TRUE(SetVariable(hero, "sprite_index", copy));
    DrawAt(hero, 10);
    Call("variable_global_set", {"delete_on_event", copy});
    DrawAt(hero, 20);
    EXPECT_EQ(Call("sprite_exists", {copy}).Num(), 0);
    EXPECT_EQ(Skeleton_InstanceOf(hero), nullptr) << "no skeleton is left for the deleted sprite";
    Call("variable_global_set", {"delete_on_event", -1});
    Draw_CurrentInstance = nullptr;
}

TEST_F(SkeletonGameFixture, DrawOrderOffsetsAtTheIntegerLimitAreRefused) {
    // A draw-order key moving a slot by the largest integer (or the smallest) points past the slots: the file is
    // refused with the slot's name, without overflow.
    for (const char* offset : {"2147483647", "-2147483648", "6"}) {
        SCOPED_TRACE(offset);
        std::string json = HeroFile("hero.json");
        Replace(json, "\"events\": [{\"time\": 0.5, \"name\": \"step\"}]",
                std::string("\"events\": [{\"time\": 0.5, \"name\": \"step\"}],\n    \"drawOrder\": [{\"time\": 0, "
                            "\"offsets\": [{\"slot\": \"arm_r\", \"offset\": ") + offset + "}]}]");
        Console().clear();
        EXPECT_LT(AddSkeleton("draw_order", json, HeroFile("hero.atlas")), 0);
        bool named = false;
        for (const std::string& line : Console())
            named |= line.find("Invalid draw order offset for slot: arm_r") != std::string::npos;
        EXPECT_TRUE(named);
    }
}

TEST_F(SkeletonGameFixture, ALongSkeletonFileIsReadInOnePass) {
    // Two hundred thousand numbers before twenty megabytes of text: each number is read where it stands, without
    // walking the rest of the text for it (which took minutes for this file).
    std::string json = HeroFile("hero.json"), numbers;
    numbers.reserve(800000);
    for (int i = 0; i < 200000; i++) numbers += "0.5,";
    Replace(json, "\"width\": 64,",
            "\"width\": 64, \"padding\": [" + numbers + "1], \"notes\": \"" + std::string(20 << 20, 'x') + "\",");
    int sprite = AddSkeleton("long_file", json, HeroFile("hero.atlas"));
    ASSERT_GE(sprite, 0);
    EXPECT_EQ(Sprite_Get(sprite)->skeleton->data->bonesCount, 7);
}

TEST_F(SkeletonGameFixture, ADeepChainOfBonesLoadsAndPoses) {
    // Eighty thousand bones, each the child of the one before: the chain is ordered and posed without a native
    // call per bone of its depth.
    std::string json = HeroFile("hero.json"), chain;
    for (int i = 1; i <= 80000; i++)
        chain += ",\n  {\"name\": \"c" + std::to_string(i) + "\", \"parent\": \"" +
                 (i == 1 ? std::string("root") : "c" + std::to_string(i - 1)) + "\", \"x\": 0.001}";
    Replace(json, "{\"name\": \"tail2\", \"parent\": \"tail1\", \"x\": 16}",
            "{\"name\": \"tail2\", \"parent\": \"tail1\", \"x\": 16}" + chain);
    int sprite = AddSkeleton("deep_chain", json, HeroFile("hero.atlas"));
    ASSERT_GE(sprite, 0);
    CInstance* hero = Show(sprite);
    ASSERT_NE(hero, nullptr);
    DrawAt(hero, 3);
    Forget(hero);
}

TEST_F(SkeletonGameFixture, ColourKeysCurvedFarPastTheirRangeDraw) {
    // A colour key whose curve climbs to 1e30 takes the slot's colour far past 0..1 between its keys: each channel
    // counts as the nearest end of the integer range (keeping its low byte, as in range) instead of converting out
    // of range.
    std::string json = HeroFile("hero.json");
    Replace(json, "\"walk\": {\n    \"bones\": {",
            "\"walk\": {\n    \"slots\": {\"torso\": {\"color\": [{\"time\": 0, \"color\": \"ffffffff\", "
            "\"curve\": [0.5, 1e30, 0.5, -1e30]}, {\"time\": 1, \"color\": \"00000000\"}]}},\n    \"bones\": {");
    int sprite = AddSkeleton("far_colour", json, HeroFile("hero.atlas"));
    ASSERT_GE(sprite, 0);
    CInstance* hero = Show(sprite);
    ASSERT_NE(hero, nullptr);
    for (int frame = 0; frame < 30; frame += 4) DrawAt(hero, frame);
    Call("draw_skeleton_time", {sprite, "walk", "", 0.4, 32, 88, 1, 1, 0, 0xFFFFFF, 1});
    Forget(hero);
}

} // namespace

TEST_F(SkeletonGameFixture, AFrameSetToInfinityOrNaNStartsTheRound) {
    // An infinite or undefined frame has no place within the animation's round: the track starts it again
    // (frame 0) instead of taking an undefined time that every later step would keep.
    CInstance* hero = StartRoom();
    ASSERT_NE(hero, nullptr);
    for (double f : {(double)INFINITY, -(double)INFINITY, (double)NAN}) {
        SCOPED_TRACE(f);
        As(hero, "skeleton_animation_set_frame", {0, 12});
        As(hero, "skeleton_animation_set_frame", {0, f});
        EXPECT_EQ(As(hero, "skeleton_animation_get_frame", {0}).Num(), 0);
        DrawAt(hero, 3);
        DrawAt(hero, 5);
        double later = As(hero, "skeleton_animation_get_frame", {0}).Num();
        EXPECT_TRUE(later >= 0 && later < 30) << later << ": the drawn frames move it within the round";
    }
}

TEST_F(SkeletonGameFixture, AnotherSkeletonSpriteDrawnByAnInstanceIsPosedApart) {
    // An instance's draw event drawing a skeleton sprite other than its own draws that sprite (posed apart, as a
    // draw without an instance does), and leaves the instance's own skeleton where it was.
    std::string json = HeroFile("hero.json");
    Replace(json, "{\"name\": \"head\", \"parent\": \"hip\", \"y\": 30}", "{\"name\": \"head\", \"parent\": \"hip\", \"y\": 40}");
    int tall = AddSkeleton("tall", json, HeroFile("hero.atlas"));
    ASSERT_GE(tall, 0);
    CInstance* hero = StartRoom();
    ASSERT_NE(hero, nullptr);
    DrawAt(hero, 2);
    CSkeletonInstance* own = Skeleton_InstanceOf(hero);
    ASSERT_NE(own, nullptr);
    float x = own->skeleton->x, y = own->skeleton->y;
    auto drawn = [&](CInstance* drawing) {
        return Drawn([&] {
            Draw_CurrentInstance = drawing; // as the room's draw sets it around an instance's draw event
            As(drawing, "draw_sprite", {tall, 0, 48, 90});
            Draw_CurrentInstance = nullptr;
        });
    };
    std::vector<uint32_t> apart = drawn(nullptr), byHero = drawn(hero);
    ASSERT_FALSE(apart.empty());
    EXPECT_EQ(byHero, apart) << "the tall sprite, not the hero's own skeleton";
    EXPECT_EQ(own->skeleton->x, x);
    EXPECT_EQ(own->skeleton->y, y);
}

// Numbers a script may give anywhere (1e300, -1e300, NaN, 2^31) at each numeric place of the skeleton builtins and
// of the hero's own scale, angle, place and frame, which its pose, drawing and collision tests turn into integers:
// none may stop the sanitized program, hang or crash, whatever it answers.
TEST_F(SkeletonGameFixture, BuiltinsAndInstancesTakeNumbersFarOutsideTheIntegerRange) {
    constexpr double X = -12345.678; // the place that takes each far number in turn
    CInstance* hero = StartRoom();
    ASSERT_NE(hero, nullptr);
    const double sprite = hero->spriteIndex, x = hero->x, y = hero->y;
    struct Row {
        const char* name;
        std::vector<Arg> args;
        std::vector<int> far; // the places of args that take the far numbers
    };
    const Row rows[] = {
        {"skeleton_animation_set_frame", {0, X}, {1}},
        {"skeleton_animation_set_frame", {X, 3}, {0}},
        {"skeleton_animation_get_frame", {X}, {0}},
        {"skeleton_animation_mix", {"walk", "wave", X}, {2}},
        {"skeleton_animation_set_ext", {"walk", X}, {1}},
        {"skeleton_animation_clear", {X}, {0}},
        {"skeleton_attachment_set", {"head", X}, {1}},
        {"skeleton_get_bounds", {X}, {0}},
        {"skeleton_collision_draw_set", {X}, {0}},
        {"draw_skeleton", {sprite, "walk", "", X, X, X, X, X, X, X, X}, {3, 4, 5, 6, 7, 8, 9, 10}},
        {"draw_skeleton_time", {sprite, "walk", "", X, X, X, X, X, X, X, X}, {3, 4, 5, 6, 7, 8, 9, 10}},
        {"draw_skeleton_collision", {sprite, "walk", X, X, X, X, X, X, X}, {2, 3, 4, 5, 6, 7, 8}},
        {"draw_skeleton_instance", {hero->id, "walk", "", X, X, X, X, X, X, X, X}, {3, 4, 5, 6, 7, 8, 9, 10}},
    };
    const char* variables[] = {"image_xscale", "image_yscale", "image_angle", "x", "y", "image_index"};
    const double farNumbers[] = {1e300, -1e300, std::numeric_limits<double>::quiet_NaN(), 2147483648.0};
    auto collide = [&] {
        Call("collision_point", {hero->x, hero->y, 0, 1, 0});
        Call("collision_rectangle", {hero->x - 40, hero->y - 40, hero->x + 40, hero->y + 40, 0, 1, 0});
        Call("collision_ellipse", {hero->x - 40, hero->y - 40, hero->x + 40, hero->y + 40, 0, 1, 0});
        Call("collision_line", {hero->x - 40, hero->y - 40, hero->x + 40, hero->y + 40, 0, 1, 0});
        Call("collision_circle", {hero->x, hero->y, 30, 0, 1, 0});
    };
    for (double f : farNumbers) {
        for (const Row& row : rows)
            for (int place : row.far) {
                SCOPED_TRACE(testing::Message() << row.name << " with " << f << " at " << place);
                std::vector<Arg> args;
                for (size_t k = 0; k < row.args.size(); k++)
                    args.push_back((int)k == place ? Arg(f) : Arg::Value(row.args[k].v));
                As(hero, row.name, args);
            }
        for (const char* v : variables) {
            SCOPED_TRACE(testing::Message() << v << " = " << f);
            SetVariable(hero, v, f);
            As(hero, "draw_self");
            GraphicsFlush();
            collide();
            As(hero, "skeleton_get_minmax");
            As(hero, "skeleton_get_bounds", {0});
            SetVariable(hero, v, !std::strcmp(v, "image_xscale") || !std::strcmp(v, "image_yscale") ? 1
                                 : !std::strcmp(v, "x") ? x : !std::strcmp(v, "y") ? y : 0);
        }
    }
    for (const Row& row : rows)
        for (const Arg& a : row.args) QNValue_Free(const_cast<QNValue*>(&a.v));
    DrawAt(hero, 0);
    EXPECT_EQ(Call("collision_point", {96, 50, 0, 1, 0}).Num(), hero->id) << "the hero is posed as before";
}
