// Skeleton files changed at random: mutations of the test hero's JSON and atlas texts (bytes changed, runs cut or
// repeated, numbers replaced by ones at the limits), each added the way a game adds a skeleton sprite, and when it
// loads, shown by an instance that animates, mixes, draws and collides for a few frames. Nothing may crash, hang or
// overflow; the run is bounded by time and prints its seed.
#include "SkeletonGameFixture.h"
#include "../TestSupport/TimedFuzz.h"

namespace {

TEST_F(SkeletonGameFixture, MutatedHeroFilesLoadOrAreRefusedAndPoseSafely) {
    TimedFuzz fuzz("skeleton files", 30);
    const std::string json = HeroFile("hero.json"), atlas = HeroFile("hero.atlas");
    // The hero, and the hero with the timelines it lacks (draw order, slot colour with a curve, deform), to mutate.
    std::string keyed = json;
    Replace(keyed, "\"walk\": {\n    \"bones\": {",
            "\"walk\": {\n    \"slots\": {\"torso\": {\"color\": [{\"time\": 0, \"color\": \"ffffffff\", "
            "\"curve\": [0.25, 0, 0.75, 1]}, {\"time\": 1, \"color\": \"80808080\"}]}},\n"
            "    \"drawOrder\": [{\"time\": 0.25, \"offsets\": [{\"slot\": \"arm_r\", \"offset\": -3}]}, {\"time\": 0.75}],\n"
            "    \"deform\": {\"default\": {\"flag\": {\"flag\": [{\"time\": 0}, {\"time\": 0.5, \"offset\": 2, "
            "\"vertices\": [3, 4, 5]}]}}},\n    \"bones\": {");
    // The hero with constraints: a two-bone and a one-bone IK, a transform and a path constraint along a path
    // attachment of its own slot.
    std::string constrained = json;
    Replace(constrained, "{\"name\": \"hit\", \"bone\": \"hip\", \"attachment\": \"body\"}",
            "{\"name\": \"hit\", \"bone\": \"hip\", \"attachment\": \"body\"},\n"
            "  {\"name\": \"path\", \"bone\": \"hip\", \"attachment\": \"p\"}");
    Replace(constrained, "\"hit\": {\"body\": {",
            "\"path\": {\"p\": {\"type\": \"path\", \"closed\": false, \"constantSpeed\": true, \"vertexCount\": 12, "
            "\"lengths\": [10, 20, 30, 40], \"vertices\": [0, 0, 5, 5, 10, 0, 15, -5, 20, 0, 25, 5, 30, 0, 35, -5, 40, 0, "
            "45, 5, 50, 0, 55, -5]}},\n    \"hit\": {\"body\": {");
    Replace(constrained, "\"skins\": {",
            "\"ik\": [{\"name\": \"reach\", \"bones\": [\"hip\", \"arm_l\"], \"target\": \"tail2\", \"mix\": 0.5}, "
            "{\"name\": \"look\", \"bones\": [\"head\"], \"target\": \"tail2\", \"bendPositive\": false}],\n"
            "\"transform\": [{\"name\": \"follow\", \"bones\": [\"arm_r\"], \"target\": \"arm_l\", \"rotateMix\": 0.5, "
            "\"scaleMix\": 0.5, \"shearMix\": 0.5, \"shearY\": 10}],\n"
            "\"path\": [{\"name\": \"along\", \"bones\": [\"tail1\", \"tail2\"], \"target\": \"path\", "
            "\"rotateMode\": \"chainScale\", \"spacingMode\": \"percent\", \"position\": 0.25, \"spacing\": 0.1}],\n"
            "\"skins\": {");
    const std::string bases[3] = {json, keyed, constrained};
    for (const std::string* whole : {&keyed, &constrained}) {
        int unchanged = AddSkeleton("fuzz", *whole, atlas);
        ASSERT_GE(unchanged, 0) << "each hero of the corpus loads as it stands";
        Call("sprite_delete", {unchanged});
    }
    int loaded = 0, refused = 0;
    while (fuzz.More()) {
        SCOPED_TRACE(fuzz.Where());
        uint64_t which = fuzz.Below(4);
        const std::string& base = bases[fuzz.Below(3)];
        std::string j = which != 1 ? fuzz.MutateText(base) : base;
        std::string a = which != 0 ? fuzz.MutateText(atlas) : atlas;
        int sprite = AddSkeleton("fuzz", j, a);
        CSprite* s = sprite >= 0 ? Sprite_Get(sprite) : nullptr;
        if (!s || s->kind != SPRITE_KIND_SKELETON || !s->skeleton || !s->skeleton->IsValid()) {
            ++refused;
            if (sprite >= 0) Call("sprite_delete", {sprite});
            continue;
        }
        ++loaded;
        CInstance* i = Show(sprite);
        ASSERT_NE(i, nullptr);
        const char* animations[] = {"walk", "wave", "run", ""};
        As(i, "skeleton_animation_set", {animations[fuzz.Below(4)]});
        As(i, "skeleton_animation_mix", {"walk", "wave", fuzz.Unit()});
        As(i, "skeleton_animation_set_ext", {animations[fuzz.Below(4)], (int)fuzz.Below(3)});
        for (int step = 0; step < 4; ++step) {
            DrawAt(i, (double)fuzz.Below(100) - 20);
            i->CollisionPoint(96, 60, true);
        }
        As(i, "skeleton_get_bounds", {0});
        Call("draw_skeleton_time", {sprite, animations[fuzz.Below(4)], "", fuzz.Magnitude(-3, 12), 32, 88, 1, 1, 0,
                                    0xFFFFFF, 1});
        Call("draw_skeleton_collision", {sprite, "walk", (int)fuzz.Below(60), 32, 88, 1, 1, 0, 0xFF});
        Forget(i);
        Call("sprite_delete", {sprite});
    }
    std::printf("[fuzz skeleton files] %d cases: %d loaded, %d refused\n", fuzz.Cases(), loaded, refused);
    EXPECT_GT(loaded, 0) << "no mutation loaded: the cases never reached posing";
}

} // namespace
