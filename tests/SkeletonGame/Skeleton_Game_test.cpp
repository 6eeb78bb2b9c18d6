// The skeleton test game (game/): its hero skeleton comes from the data file as a skeleton sprite (JSON, atlas and
// page image packed by kxform), an instance of obj_hero shows it, and scripts draw it into surfaces that the
// engine saves as PNG files; each file must match its committed image pixel for pixel.
#include "SkeletonGameFixture.h"
#include "../TestSupport/SavedImageGame.h"
#include "Animation/SkeletonAnimation_Class.h"
#include "Code/VM_Call.h"
#include "Function/Function_Data_Structures.h"
#include "Function/Function_Graphics.h"
#include "Function/Function_Math.h"
#include "Function/Function_Misc.h"
#include "Function/Function_Motion.h"
#include "Function/Function_Resources.h"
#include "Function/Function_Skeleton.h"
#include "Graphics_API/Graphics_Draw.h"
#include "Graphics_API/Graphics_Batch.h"
#include "Graphics_API/Graphics_Transform.h"
#include "Graphics_API/PNG_Main.h"
#include "Run/Run_Collision.h"
#include "Sprite/Sprite_Main.h"
#include "Sprite/Sprite_Class.h"
#include "Graphics/Graphics_Bitmap32.h"
#include "Support/Support_Various.h"
#include "Support/Support_Data_Structures.h"
#include <cstring>
#include <fstream>
#include <sys/stat.h>

CompiledGameLink* SkeletonGame_FillLink(CompiledGameLink* link);
void Run_StartRoom(int32_t room, bool gameStarting);

namespace {

class SkeletonGame : public SavedImageGameTest {
protected:
    SkeletonGame() : SavedImageGameTest(SkeletonGame_FillLink, "SkeletonGame", false) {}
    void RegisterBuiltins() override {
        GR_Draw_SetColour(0xFFFFFF);
        GR_Draw_SetAlpha(1);
        InitFunctions_Graphics();
        InitFunctions_Resources();
        InitFunctions_Skeleton();
        InitFunctions_DataStructures();
        InitFunctions_Math();
        InitFunctions_Misc();
        MotionInstance_Register();
    }
    void ReleaseGame() override {
        Ds_DestroyAll();
        CompiledGame_Release();
    }
    // Starts rm_hero and gives its one hero.
    CInstance* StartRoom() {
        CompiledGame_StartFirstRoom();
        if (!Run_CurrentRoom) return nullptr;
        return Run_CurrentRoom->activeList.head;
    }
    static std::string Global(const char* name) { return Call("variable_global_get", {name}).Text(); }
};

TEST_F(SkeletonGame, ThePackedSkeletonSpriteLoadsWithItsAtlasAndPageTexture) {
    CSprite* s = Sprite_Get(0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->kind, SPRITE_KIND_SKELETON);
    EXPECT_EQ(s->frameCount, 0x7FFFFFFF);
    ASSERT_NE(s->skeleton, nullptr);
    ASSERT_TRUE(s->skeleton->IsValid());
    EXPECT_EQ(s->skeleton->data->bonesCount, 7);
    EXPECT_EQ(s->skeleton->data->animationsCount, 2);
    Skeleton::AtlasPage* page = s->skeleton->atlas->pages;
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->width, 64);
    EXPECT_GT(page->texture, 0) << "the page image became a texture";

    // The name lists scripts ask for.
    int list = (int)Call("ds_list_create").Num();
    Call("skeleton_animation_list", {0, list});
    Call("skeleton_skin_list", {0, list});
    EXPECT_EQ(Call("ds_list_size", {list}).Num(), 3);
    EXPECT_EQ(Call("ds_list_find_value", {list, 0}).Text(), "walk");
    EXPECT_EQ(Call("ds_list_find_value", {list, 1}).Text(), "wave");
    EXPECT_EQ(Call("ds_list_find_value", {list, 2}).Text(), "default");
    int slots = (int)Call("ds_list_create").Num();
    Call("skeleton_slot_data", {0, slots});
    ASSERT_EQ(Call("ds_list_size", {slots}).Num(), 6);
    int first = (int)Call("ds_list_find_value", {slots, 0}).Num();
    EXPECT_EQ(Call("ds_map_find_value", {first, "name"}).Text(), "flag");
    EXPECT_EQ(Call("ds_map_find_value", {first, "bone"}).Text(), "tail1");
    EXPECT_EQ(Call("ds_map_find_value", {first, "attachment"}).Text(), "flag");
    // Lists of a sprite that is not a skeleton, or into no list, are refused.
    EXPECT_EQ(Call("skeleton_animation_list", {0, 99}).Num(), -1);
    EXPECT_TRUE(ErrorLog::Has("Data structure with index does not exist."));
    EXPECT_EQ(Call("skeleton_skin_list", {5, list}).Num(), -1);
    EXPECT_TRUE(ErrorLog::Has("skeleton_skin_list: Sprite is not a Skeleton"));
}

// A skeleton sprite is drawn wherever it stands: neither the scaled nor the simple draw culls it against the view
// bounds (a bitmap sprite there is skipped).
TEST_F(SkeletonGame, ASkeletonSpriteIsNeverCulled) {
    int surface = (int)Call("surface_create", {64, 48}).Num();
    Call("surface_set_target", {surface});
    GR_Transform_SetView2D(0, 0, 64, 48, 0);
    const bool ortho = g_Transform.spriteOrtho;
    g_Transform.spriteOrtho = false; // as in the room's draw of a view
    CSprite* s = Sprite_Get(0);
    ASSERT_NE(s, nullptr);
    for (bool simple : {false, true}) {
        GraphicsFlush();
        const int64_t before = DebugOverlay_DrawCallCount;
        if (simple) s->DrawSimple(0, 500, 24);
        else s->Draw(0, 500, 24, 1, 1, 0, 0xFFFFFF, 1);
        GraphicsFlush();
        EXPECT_GT(DebugOverlay_DrawCallCount, before) << (simple ? "simple" : "scaled");
    }
    g_Transform.spriteOrtho = ortho;
    Call("surface_reset_target");
    Call("surface_free", {surface});
}

TEST_F(SkeletonGame, TheWalkDrawnAtThreeTimes) {
    Run("draw_times");
    ExpectSavedImage("times.png", "skeleton_times");
}

TEST_F(SkeletonGame, TheWaveMixedIntoTheWalkThroughTheInstancesOwnSkeleton) {
    CInstance* hero = StartRoom();
    ASSERT_NE(hero, nullptr);
    Run("draw_mix", hero);
    ExpectSavedImage("mix.png", "skeleton_mix");
    // Every draw of the instance performed its animation-update event.
    EXPECT_EQ(Call("variable_global_get", {"updates"}).Num(), 3);
}

TEST_F(SkeletonGame, CollisionPolygonsAndAnUnknownAnimationDrawTheFirstAnimation) {
    Run("draw_collision");
    ExpectSavedImage("collision.png", "skeleton_collision");
}

TEST_F(SkeletonGame, KeyedEventsReachTheInstanceWithTheirMap) {
    CInstance* hero = StartRoom();
    ASSERT_NE(hero, nullptr);
    CSkeletonInstance* s = Skeleton_InstanceOf(hero);
    ASSERT_NE(s, nullptr);
    // The walk keys "step" at 0.5 s: frame 15 of a 30-step room; a loop back past it fires it again.
    CInstance* keep = Draw_CurrentInstance;
    Draw_CurrentInstance = hero;
    s->Update(10, 96, 88, 1, 1, 0, nullptr);
    EXPECT_EQ(Global("event_log"), "");
    s->Update(20, 96, 88, 1, 1, 0, nullptr);
    EXPECT_EQ(Global("event_log"), "step:1;");
    s->Update(29, 96, 88, 1, 1, 0, nullptr);
    s->Update(16, 96, 88, 1, 1, 0, nullptr); // through the loop: 29 -> 0 -> 16
    Draw_CurrentInstance = keep;
    EXPECT_EQ(Global("event_log"), "step:1;step:1;");
    EXPECT_EQ(g_RunVars.eventData, -1) << "the map is gone after the event";
}

// The walk lasts 1 s, 30 frames of the 30-step room: a frame step moves it by 1/30 s, from the last frame to the
// first is one step on, and a step back moves it back. An update that changes nothing rebuilds nothing unless the
// instance is given (its animation-update event runs and the world transform is made again); a frame set by hand
// rebuilds the pose at the next update even at the same frame; a negative x scale flips the skeleton.
TEST_F(SkeletonGame, FrameStepsUnchangedUpdatesSetFramesAndFlips) {
    CInstance* hero = StartRoom();
    ASSERT_NE(hero, nullptr);
    CSkeletonInstance* s = Skeleton_InstanceOf(hero);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->GetFrameCount(0), 30);
    ASSERT_GT(s->state->tracksCount, 0);
    Skeleton::TrackEntry* walk = s->state->tracks[0];
    ASSERT_NE(walk, nullptr);
    s->Update(0, 96, 88, 1, 1, 0, nullptr);
    const struct {
        int frame, steps;
    } moves[] = {{29, 29}, {0, 1}, {3, 3}, {5, 2}, {3, -2}, {9, 6}, {0, -9}};
    for (const auto& m : moves) {
        float before = walk->time;
        s->Update(m.frame, 96, 88, 1, 1, 0, nullptr);
        EXPECT_NEAR(walk->time - before, m.steps / 30.0f, 1e-5) << "to frame " << m.frame;
    }
    Skeleton::Bone* root = s->skeleton->root;
    double updates = Call("variable_global_get", {"updates"}).Num();
    root->worldX = 12345;
    s->Update(0, 96, 88, 1, 1, 0, nullptr);
    EXPECT_EQ(root->worldX, 12345) << "nothing changed, no instance: nothing done";
    EXPECT_EQ(Call("variable_global_get", {"updates"}).Num(), updates);
    s->Update(0, 96, 88, 1, 1, 0, hero);
    EXPECT_NE(root->worldX, 12345) << "with the instance the world transform is made again";
    EXPECT_EQ(Call("variable_global_get", {"updates"}).Num(), updates + 1);

    s->SetFrame(0, 12);
    EXPECT_NEAR(walk->time, 0.4f, 1e-5);
    EXPECT_NE(walk->lastTime, walk->time);
    s->Update(0, 96, 88, 1, 1, 0, nullptr);
    EXPECT_NEAR(walk->lastTime, 0.4f, 1e-5) << "the pose was built at the frame set";
    EXPECT_FALSE(s->forceUpdate);

    s->Update(0, 96, 88, -2, 1, 0, nullptr);
    EXPECT_TRUE(s->skeleton->flipX);
    EXPECT_FALSE(s->skeleton->flipY);
    EXPECT_FLOAT_EQ(root->scaleX, 2 * s->rootScaleX);
    EXPECT_GT(root->scaleX, 0);
}

// Two events keyed at one time: the instance's animation event runs for each, in order, each with a map of its own
// that is gone afterwards.
TEST_F(SkeletonGame, TwoEventsKeyedAtOneTimeRunTheAnimationEventTwice) {
    CInstance* hero = StartRoom();
    ASSERT_NE(hero, nullptr);
    const char* json = R"({"bones": [{"name": "root"}], "events": {"left": {"int": 1}, "right": {"int": 2}},
        "animations": {"steps": {"events": [{"time": 0.5, "name": "left"}, {"time": 0.5, "name": "right"}],
          "bones": {"root": {"rotate": [{"time": 0, "angle": 0}, {"time": 1, "angle": 0}]}}}}})";
    Skeleton::SkeletonJson* reader = Skeleton::SkeletonJson_Create(nullptr);
    Skeleton::SkeletonData* data = Skeleton::SkeletonJson_ReadSkeletonData(reader, json);
    ASSERT_NE(data, nullptr) << (reader->error ? reader->error : "");
    {
        CSkeletonInstance s(nullptr);
        s.Init(data);
        ASSERT_EQ(s.GetFrameCount(0), 30);
        Call("variable_global_set", {"event_log", ""});
        CInstance* keep = Draw_CurrentInstance;
        Draw_CurrentInstance = hero;
        s.Update(0, 96, 88, 1, 1, 0, nullptr);
        s.Update(20, 96, 88, 1, 1, 0, nullptr);
        Draw_CurrentInstance = keep;
        EXPECT_EQ(Global("event_log"), "left:1;right:2;");
        EXPECT_EQ(g_RunVars.eventData, -1) << "each map is gone after its event";
    }
    Skeleton::SkeletonData_Dispose(data);
    Skeleton::SkeletonJson_Dispose(reader);
}

TEST_F(SkeletonGame, CollisionsGoThroughTheHitPolygon) {
    CInstance* hero = StartRoom();
    ASSERT_NE(hero, nullptr);
    // Until the skeleton was posed once it has no polygon box.
    int32_t box[4];
    CSkeletonInstance* s = Skeleton_InstanceOf(hero);
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->GetBoundingBox(box, {0, 96, 88, 1, 1, 0}));
    // Each side is rounded to the nearest whole point: 87.4 to 105.4 gives 87 to 105, 87.6 to 105.6 gives 88 to 106.
    s->Update(0, 96.4f, 88, 1, 1, 0, nullptr);
    ASSERT_TRUE(s->GetBoundingBox(box, {0, 96.4f, 88, 1, 1, 0}));
    EXPECT_EQ(box[0], 87);
    EXPECT_EQ(box[2], 105);
    ASSERT_TRUE(s->GetBoundingBox(box, {0, 96.6f, 88, 1, 1, 0}));
    EXPECT_EQ(box[0], 88);
    EXPECT_EQ(box[2], 106);
    s->Update(0, 96, 88, 1, 1, 0, nullptr);
    // The hit polygon: hip at 24 above the feet, 9 to each side, from 2 below the hip to 46 above it.
    ASSERT_TRUE(s->GetBoundingBox(box, {0, 96, 88, 1, 1, 0}));
    EXPECT_EQ(box[0], 87);
    EXPECT_EQ(box[2], 105);
    EXPECT_EQ(box[1], 88 - 24 - 46);
    EXPECT_EQ(box[3], 88 - 24 + 2);
    struct Case {
        const char* what;
        bool (*test)(CInstance*);
        bool expected;
    } cases[] = {
        {"a point inside", [](CInstance* i) { return i->CollisionPoint(96, 50, true); }, true},
        {"a point outside", [](CInstance* i) { return i->CollisionPoint(120, 50, true); }, false},
        {"a line across", [](CInstance* i) { return i->CollisionLine(60, 40, 130, 40, true); }, true},
        // Its diagonal passes above the polygon: no edge is crossed.
        {"a rectangle holding the whole polygon", [](CInstance* i) { return i->CollisionRectangle(86, 0, 400, 67, true); },
         false},
        {"a rectangle across an edge", [](CInstance* i) { return i->CollisionRectangle(100, 30, 130, 40, true); }, true},
        // This one holds the polygon too, but its diagonal crosses it.
        {"a rectangle whose diagonal crosses", [](CInstance* i) { return i->CollisionRectangle(80, 10, 112, 70, true); },
         true},
        {"an ellipse over the body", [](CInstance* i) { return i->CollisionEllipse(90, 30, 102, 40, true); }, true},
        {"an ellipse away", [](CInstance* i) { return i->CollisionEllipse(110, 30, 130, 40, true); }, false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.test(hero), c.expected) << c.what;
    // Ellipses of no width or height are a line or a point (never a division by zero).
    SkeletonPose pose{0, 96, 88, 1, 1, 0};
    EXPECT_TRUE(s->CollideEllipse(pose, 96, 30, 96, 60));
    EXPECT_TRUE(s->CollideEllipse(pose, 96, 40, 96, 40));
    EXPECT_FALSE(s->CollideEllipse(pose, 120, 40, 120, 40));
    EXPECT_TRUE(s->CollideEllipse(pose, 80, 40, 110, 40));
    // Two heroes overlapping collide edge against edge.
    int32_t second = Instance_CreateGetId(100, 80, 0);
    CInstance* other = Instance_Find(second);
    ASSERT_NE(other, nullptr);
    Skeleton_InstanceOf(other)->Update(0, 100, 80, 1, 1, 0, nullptr);
    EXPECT_TRUE(hero->Collision_Instance(other, true));
    EXPECT_TRUE(other->Collision_Instance(hero, true));
    other->SetPosition(150, 80);
    EXPECT_FALSE(hero->Collision_Instance(other, true));
}

TEST_F(SkeletonGame, TheSkeletonBuiltinsOfTheCallingInstance) {
    CInstance* hero = StartRoom();
    ASSERT_NE(hero, nullptr);
    auto call = [&](const char* name, std::vector<Arg> args = {}) {
        int id = -1;
        Result r;
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
        std::vector<QNValue*> cells;
        for (auto& a : args) cells.push_back(&a.v);
        VM_CallBuiltin(hero, hero, &r.v, (int)cells.size(), id, cells.data());
        for (auto& a : args) QNValue_Free(&a.v);
        return r;
    };
    EXPECT_EQ(call("skeleton_animation_get").Text(), "walk");
    EXPECT_EQ(call("skeleton_animation_get_frames", {"walk"}).Num(), 30);
    EXPECT_EQ(call("skeleton_animation_get_duration", {"wave"}).Num(), 1);
    EXPECT_EQ(call("skeleton_animation_get_duration", {"run"}).Num(), 0);
    EXPECT_EQ(Console().back(), "WARNING: Could not find animation \"run\"\n");
    EXPECT_EQ(call("skeleton_animation_set_ext", {"wave", 1}).Num(), 1);
    EXPECT_EQ(call("skeleton_animation_get_ext", {1}).Text(), "wave");
    EXPECT_EQ(call("skeleton_animation_get_ext", {1, 2}).Text(), "walk") << "two arguments read track 0";
    call("skeleton_animation_clear", {1});
    EXPECT_EQ(call("skeleton_animation_get_ext", {1}).Text(), "");
    call("skeleton_animation_set_frame", {0, 12});
    EXPECT_NEAR(call("skeleton_animation_get_frame", {0}).Num(), 12, 1e-3);
    EXPECT_EQ(call("skeleton_skin_get", {0, 0}).Text(), "default");
    EXPECT_EQ(call("skeleton_attachment_get", {"head", 0}).Text(), "head");
    call("skeleton_attachment_set", {"head", -1});
    EXPECT_EQ(call("skeleton_attachment_get", {"head", 0}).Text(), "");
    call("skeleton_attachment_set", {"head", "head"});
    EXPECT_EQ(call("skeleton_attachment_get", {"head", 0}).Text(), "head");
    // A sprite given for a slot becomes an attachment of the sprite's name (made once, from its frame 0), shown
    // there; -1 clears the slot again.
    CSprite* badge = new CSprite();
    badge->SetFrames({CBitmap32::ConstructFilled(4, 4, 0xFFFF0000u)}, 2, 2);
    int badgeIndex = Sprite_Add(badge, "spr_badge");
    EXPECT_EQ(call("skeleton_attachment_set", {"head", badgeIndex}).Num(), 1);
    EXPECT_EQ(call("skeleton_attachment_get", {"head", 0}).Text(), "spr_badge");
    call("skeleton_attachment_set", {"head", "head"});
    EXPECT_EQ(call("skeleton_attachment_set", {"head", badgeIndex}).Num(), 1); // the attachment made the first time
    EXPECT_EQ(call("skeleton_attachment_get", {"head", 0}).Text(), "spr_badge");
    call("skeleton_attachment_set", {"head", -1});
    EXPECT_EQ(call("skeleton_attachment_get", {"head", 0}).Text(), "");
    call("skeleton_attachment_set", {"head", "head"});
    EXPECT_EQ(call("draw_skeleton", {hero->spriteIndex, "", "", 0, 96, 88, 1, 1, 0, 0xFFFFFF, 1}).Num(), -1)
        << "draw_skeleton gives -1 also when it draws";
    // draw_skeleton on the instance's own skeleton: a name it does not have changes nothing, a known one is set,
    // and no name restarts it on the first animation.
    const struct {
        const char* animation;
        const char* playing;
    } draws[] = {{"no such animation", "walk"}, {"wave", "wave"}, {"no such animation", "wave"}, {"", "walk"}};
    for (const auto& d : draws) {
        call("draw_skeleton", {hero->spriteIndex, d.animation, "", 0, 96, 88, 1, 1, 0, 0xFFFFFF, 1});
        EXPECT_EQ(call("skeleton_animation_get").Text(), d.playing) << "after drawing \"" << d.animation << "\"";
    }
    // Bones through maps: the root has no parent key; set data changes the setup pose.
    int map = (int)Call("ds_map_create").Num();
    EXPECT_EQ(call("skeleton_bone_data_get", {"root", map}).Num(), 1);
    EXPECT_EQ(Call("ds_map_exists", {map, "parent"}).Num(), 0);
    EXPECT_EQ(call("skeleton_bone_data_get", {"head", map}).Num(), 1);
    EXPECT_EQ(Call("ds_map_find_value", {map, "y"}).Num(), 30);
    EXPECT_EQ(Call("ds_map_find_value", {map, "parent"}).Text(), "hip");
    EXPECT_EQ(call("skeleton_bone_state_get", {"nobody", map}).Num(), 0);
    EXPECT_EQ(call("skeleton_bone_state_get", {"hip", 999}).Num(), 0);
    // Bounds after a pose.
    Skeleton_InstanceOf(hero)->Update(0, 96, 88, 1, 1, 0, nullptr);
    EXPECT_EQ(call("skeleton_get_num_bounds").Num(), 1);
    Result bounds = call("skeleton_get_bounds", {0});
    QNValue cell;
    ASSERT_TRUE(QNValue_GetWithIndex(&cell, &bounds.v, 0));
    EXPECT_EQ(ValueToReal(&cell), 4);
    QNValue_GetWithIndex(&cell, &bounds.v, 1);
    EXPECT_STREQ(QNValue_GetCString(&cell), "body");
    QNValue_Free(&cell);
    Result none = call("skeleton_get_bounds", {99});
    QNValue_GetWithIndex(&cell, &none.v, 0);
    EXPECT_EQ(ValueToReal(&cell), 0);
    QNValue_Free(&cell);
    // An instance without a skeleton keeps the defaults.
    hero->spriteIndex = -1;
    CInstance* plain = hero;
    delete static_cast<CSkeletonInstance*>(plain->skeleton);
    plain->skeleton = nullptr;
    EXPECT_EQ(call("skeleton_animation_set", {"walk"}).Num(), 0);
    EXPECT_EQ(call("skeleton_skin_set", {"default", 0}).Num(), -1);
    EXPECT_EQ(call("skeleton_animation_get").Text(), "");
}

// A layer-format game counts skeleton frames at its game speed, not at its room's: at 60 steps a second the walk lasts
// 60 frames, a frame is 1/60 s, and the walk's "step" key at 0.5 s falls in frame 30 (frame 15 of the 30-step room).
TEST_F(SkeletonGameFixture, ALayerFormatGameCountsSkeletonFramesAtItsGameSpeed) {
    CInstance* hero = StartRoom();
    ASSERT_NE(hero, nullptr);
    ASSERT_EQ(Run_CurrentRoom->speed, 30);
    EXPECT_EQ(As(hero, "skeleton_animation_get_frames", {"walk"}).Num(), 30);
    struct Restore {
        ~Restore() {
            IsVersion2 = false;
            FrameRateTimer_SetTarget(0);
        }
    } restore;
    IsVersion2 = true; // as a header of major version 2 leaves it, with the speed game_set_speed gives
    Call("game_set_speed", {60, 0});
    EXPECT_EQ(As(hero, "skeleton_animation_get_frames", {"walk"}).Num(), 60);
    DrawAt(hero, 20); // 1/3 s: short of the key
    EXPECT_EQ(Call("variable_global_get", {"event_log"}).Text(), "");
    DrawAt(hero, 31);
    EXPECT_EQ(Call("variable_global_get", {"event_log"}).Text(), "step:1;");
    EXPECT_NEAR(As(hero, "skeleton_animation_get_frame", {0}).Num(), 31, 1e-3) << "not wrapped into 30 frames";
    As(hero, "skeleton_animation_set_frame", {0, 45});
    EXPECT_NEAR(As(hero, "skeleton_animation_get_frame", {0}).Num(), 45, 1e-3);
}

TEST_F(SkeletonGame, ReplacingOrDeletingTheSpriteDropsTheInstancesSkeletons) {
    CInstance* hero = StartRoom();
    ASSERT_NE(hero, nullptr);
    ASSERT_NE(Skeleton_InstanceOf(hero), nullptr);
    int copy = Instance_CreateGetId(10, 10, 0);
    ASSERT_NE(Skeleton_InstanceOf(Instance_Find(copy)), nullptr);
    // A duplicated instance gets a skeleton of its own, copied.
    CInstance* twin = new CInstance(0, 0, 4242, 0, false);
    twin->CopyFrom(hero, false);
    ASSERT_NE(twin->skeleton, nullptr);
    EXPECT_NE(twin->skeleton, hero->skeleton);
    EXPECT_STREQ(static_cast<CSkeletonInstance*>(twin->skeleton)->GetAnimationName(0), "walk");
    delete twin;
    EXPECT_EQ(Call("sprite_delete", {0}).Num(), 1);
    EXPECT_EQ(hero->skeleton, nullptr);
    EXPECT_EQ(Instance_Find(copy)->skeleton, nullptr);
    EXPECT_EQ(Skeleton_InstanceOf(hero), nullptr);
    EXPECT_FALSE(hero->CollisionPoint(96, 50, true));
}

// The hero's files from the source tree.
std::string HeroFile(const char* name) {
    std::ifstream in(std::string(TESSARA_SOURCE_DIR) + "/tests/SkeletonGame/game/data/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST_F(SkeletonGame, SkeletonSpritesFromFilesPreferTheSaveArea) {
    // sprites/hero.json beside the game with its atlas and page; the atlas's page is looked up by its bare name.
    mkdir((program + "/sprites").c_str(), 0755);
    WriteFile(program + "/sprites/hero.json", HeroFile("hero.json"));
    WriteFile(program + "/sprites/hero.atlas", HeroFile("hero.atlas"));
    WriteFile(program + "/hero.png", HeroFile("hero.png"));
    Console().clear();
    int s = (int)Call("sprite_add", {"sprites/hero.json", 1, 0, 0, 0, 0}).Num();
    ASSERT_GE(s, 0);
    CSprite* sprite = Sprite_Get(s);
    ASSERT_EQ(sprite->kind, SPRITE_KIND_SKELETON);
    ASSERT_TRUE(sprite->skeleton->IsValid());
    EXPECT_EQ(sprite->skeleton->data->bonesCount, 7);
    EXPECT_GT(sprite->skeleton->atlas->pages->texture, 0);
    bool told = false;
    for (const std::string& l : Console()) told |= l == "First region name: torso, x: 0, y: 0\n";
    EXPECT_TRUE(told);
    EXPECT_EQ(Console().back(), "Default skin name: default\n");

    // A skeleton of the same name in the save area wins: it has one bone only, and a slot that shows nothing in
    // the setup pose, which the slot list gives as "(none)".
    mkdir((saveRoot + "sprites").c_str(), 0755);
    WriteFile(saveRoot + "sprites/hero.json",
              R"({"bones": [{"name": "solo"}], "slots": [{"name": "empty", "bone": "solo"}]})");
    int t = (int)Call("sprite_add", {"sprites/hero.json", 1, 0, 0, 0, 0}).Num();
    ASSERT_GE(t, 0);
    EXPECT_EQ(Sprite_Get(t)->skeleton->data->bonesCount, 1);
    int slots = (int)Call("ds_list_create").Num();
    Call("skeleton_slot_data", {t, slots});
    ASSERT_EQ(Call("ds_list_size", {slots}).Num(), 1);
    int empty = (int)Call("ds_list_find_value", {slots, 0}).Num();
    EXPECT_EQ(Call("ds_map_find_value", {empty, "name"}).Text(), "empty");
    EXPECT_EQ(Call("ds_map_find_value", {empty, "bone"}).Text(), "solo");
    EXPECT_EQ(Call("ds_map_find_value", {empty, "attachment"}).Text(), "(none)");
    // The extension in capitals names a skeleton as well, read from the file named.
    WriteFile(saveRoot + "sprites/hero.JSON", R"({"bones": [{"name": "a"}, {"name": "b", "parent": "a"}]})");
    int u = (int)Call("sprite_add", {"sprites/hero.JSON", 1, 0, 0, 0, 0}).Num();
    ASSERT_GE(u, 0);
    ASSERT_EQ(Sprite_Get(u)->kind, SPRITE_KIND_SKELETON);
    EXPECT_EQ(Sprite_Get(u)->skeleton->data->bonesCount, 2);

    // Replacing a sprite keeping the image's own alpha takes a skeleton file as a skeleton too.
    int replaced = (int)Call("sprite_add", {"hero.png", 1, 0, 0, 0, 0}).Num();
    ASSERT_GE(replaced, 0);
    ASSERT_EQ(Sprite_Get(replaced)->kind, SPRITE_KIND_BITMAP);
    ASSERT_TRUE(Sprite_ReplaceAlpha(replaced, "sprites/hero.JSON", 1, false, false, 0, 0));
    ASSERT_EQ(Sprite_Get(replaced)->kind, SPRITE_KIND_SKELETON);
    EXPECT_EQ(Sprite_Get(replaced)->skeleton->data->bonesCount, 2);

    // A damaged JSON file gives no skeleton: the file is then tried as an image, which it is not.
    WriteFile(saveRoot + "sprites/hero.json", R"({"bones": [{"name": )");
    EXPECT_EQ(Call("sprite_add", {"sprites/hero.json", 1, 0, 0, 0, 0}).Num(), -1);
    // No atlas: no skeleton either.
    EXPECT_EQ(Call("sprite_add", {"hero.json", 1, 0, 0, 0, 0}).Num(), -1);
}

// A sprite without per-pixel masks meets the hero's hit polygon (x 87 to 105, y 18 to 66) wherever its frame
// rectangle, placed by its origin, scales and angle, covers a whole point inside the polygon.
TEST_F(SkeletonGame, ASkeletonMeetsASpriteThroughTheSpritesFrameRectangle) {
    WriteFile(program + "/block.png", HeroFile("hero.png")); // 64 by 64
    int block = (int)Call("sprite_add", {"block.png", 1, 0, 0, 0, 0}).Num();
    ASSERT_GE(block, 0);
    CSprite* sprite = Sprite_Get(block);
    sprite->ExpandMasks();
    sprite->masks.clear();
    CInstance* hero = StartRoom();
    ASSERT_NE(hero, nullptr);
    Skeleton_InstanceOf(hero)->Update(0, 96, 88, 1, 1, 0, nullptr); // posed once, as a draw would
    hero->Compute_BoundingBox(true);
    CInstance* other = Instance_Find(Instance_CreateGetId(0, 0, 0));
    ASSERT_NE(other, nullptr);
    other->SetSpriteIndex(block);
    struct {
        const char* what;
        float x, y, xscale, yscale, angle;
        int xorigin, yorigin;
        bool expected;
    } cases[] = {
        {"16 wide, left of the polygon", 60, 30, 0.25f, 0.25f, 0, 0, 0, false},
        {"16 wide, over its left edge", 80, 30, 0.25f, 0.25f, 0, 0, 0, true},
        {"twice as wide reaches it", 60, 30, 0.5f, 0.25f, 0, 0, 0, true},
        {"the origin moves it back", 80, 30, 0.25f, 0.25f, 0, 64, 0, false},
        {"mirrored, it reaches left of its origin", 84, 30, -0.25f, 0.25f, 0, 0, 0, false},
        {"mirrored, it reaches left of its origin", 100, 30, -0.25f, 0.25f, 0, 0, 0, true},
        {"turned a quarter, it stands above the origin", 90, 16, 0.25f, 0.25f, 90, 0, 0, false},
        {"turned a quarter, it stands above the origin", 90, 40, 0.25f, 0.25f, 90, 0, 0, true},
        {"below the feet", 90, 67, 0.25f, 0.25f, 0, 0, 0, false},
        // Turned an eighth, it is a diamond: its box's corner reaches the polygon's corner, the diamond does not.
        {"an eighth turn, the box's corner only", 67, 9, 0.25f, 0.25f, 45, 0, 0, false},
        {"an eighth turn, the diamond over the edge", 80, 25, 0.25f, 0.25f, 45, 0, 0, true},
    };
    for (const auto& c : cases) {
        sprite->xOrigin = c.xorigin;
        sprite->yOrigin = c.yorigin;
        other->xscale = c.xscale;
        other->yscale = c.yscale;
        other->angle = c.angle;
        other->SetPosition(c.x, c.y);
        other->Compute_BoundingBox(true);
        EXPECT_EQ(hero->Collision_Instance(other, true), c.expected) << c.what;
    }
}

// Whether a skeleton meets another instance precisely is decided by the skeleton's own sprite and the other's
// mask: a precise mask given to the skeleton instance does not make the test precise.
TEST_F(SkeletonGame, TheSkeletonsOwnSpriteDecidesWhetherItsCollisionIsPrecise) {
    WriteFile(program + "/block.png", HeroFile("hero.png"));
    int block = (int)Call("sprite_add", {"block.png", 1, 0, 0, 0, 0}).Num();
    int precise = (int)Call("sprite_add", {"block.png", 1, 0, 0, 0, 0}).Num();
    ASSERT_GE(block, 0);
    ASSERT_GE(precise, 0);
    Sprite_Get(block)->precise = false;
    Sprite_Get(precise)->precise = true;
    CInstance* hero = StartRoom();
    ASSERT_NE(hero, nullptr);
    CSprite* own = Sprite_Get(hero->spriteIndex);
    ASSERT_NE(own, nullptr);
    Skeleton_InstanceOf(hero)->Update(0, 96, 88, 1, 1, 0, nullptr);
    hero->Compute_BoundingBox(true);
    CInstance* other = Instance_Find(Instance_CreateGetId(0, 0, 0));
    ASSERT_NE(other, nullptr);
    other->SetSpriteIndex(block);
    // Turned an eighth: the boxes meet at a corner, the diamond does not reach the polygon.
    other->xscale = other->yscale = 0.25f;
    other->angle = 45;
    other->SetPosition(67, 9);
    other->Compute_BoundingBox(true);
    for (bool ownPrecise : {false, true}) {
        own->precise = ownPrecise;
        hero->maskIndex = ownPrecise ? -1 : precise;
        EXPECT_EQ(hero->Collision_Instance(other, true), !ownPrecise) << "own sprite precise " << ownPrecise;
    }
}

TEST_F(SkeletonGame, DamagedSkeletonRecordsAreRefusedOrLeaveNoSkeleton) {
    const uint32_t J = (uint32_t)HeroFile("hero.json").size(), A = (uint32_t)HeroFile("hero.atlas").size(),
                   T = (uint32_t)HeroFile("hero.png").size();
    std::vector<uint8_t> good(m_link.data, m_link.data + m_link.dataSize);
    // The payload's words: a word not read, the three lengths, the page width and height.
    size_t at = 0;
    for (size_t i = 0; i + 24 <= good.size() && !at; i += 4) {
        uint32_t w[6];
        std::memcpy(w, &good[i], 24);
        if (w[1] == J && w[2] == A && w[3] == T && w[4] == 64 && w[5] == 64) at = i;
    }
    ASSERT_NE(at, 0u);
    CompiledGame_Release();
    Sprite_FreeAll();
    Register();
    Runner_UseLink(&m_link);
    struct Case {
        const char* what;
        int word;
        uint32_t value;
    } cases[] = {{"a JSON longer than the file", 1, 0x7FFFFFF0u},
                 {"lengths whose sum wraps", 2, 0xFFFFFFF0u},
                 {"an image past the end", 3, (uint32_t)good.size()},
                 {"a page wider than any texture", 4, 1u << 30}};
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        std::memcpy(&bad[at + 4 * c.word], &c.value, 4);
        EXPECT_FALSE(Runner_LoadFromMemory(bad.data(), (uint32_t)bad.size())) << c.what;
        EXPECT_NE(Runner_LoadError().find("SPRT"), std::string::npos) << c.what << ": " << Runner_LoadError();
        FreeLoadedGame();
        Sprite_FreeAll();
    }
    // A damaged JSON inside an intact record: the sprite loads without a skeleton; nothing is made or drawn of it.
    std::vector<uint8_t> bad = good;
    bad[at + 24 + J / 2] ^= 0x5A;
    bad[at + 24 + 1] ^= 0x5A;
    std::memset(&m_link, 0, sizeof m_link);
    SkeletonGame_FillLink(&m_link);
    Runner_UseLink(&m_link);
    ASSERT_TRUE(Runner_LoadFromMemory(bad.data(), (uint32_t)bad.size())) << Runner_LoadError();
    ASSERT_TRUE(PrepareLoadedGame());
    CSprite* s = Sprite_Get(0);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->skeleton, nullptr);
    EXPECT_FALSE(s->skeleton->IsValid());
    CInstance* hero = StartRoom();
    ASSERT_NE(hero, nullptr);
    EXPECT_EQ(Skeleton_InstanceOf(hero), nullptr);
    Draw_CurrentInstance = hero;
    s->Draw(0, 10, 10, 1, 1, 0, 0xFFFFFF, 1);
    Draw_CurrentInstance = nullptr;
    s->Draw(0, 10, 10, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_FALSE(hero->CollisionPoint(96, 50, true));
}

} // namespace

TEST_F(SkeletonGame, TheCollisionTreeHoldsASkeletonUnderItsHitPolygonsBox) {
    InstanceServices services = g_InstanceServices;
    uint32_t flags = g_GameOptionFlags;
    Collision_Init();
    Collision_FreeTree();
    auto tree = [](bool on) {
        g_GameOptionFlags = on ? (g_GameOptionFlags | OPTION_COLLISION_TREE) : (g_GameOptionFlags & ~OPTION_COLLISION_TREE);
    };
    tree(true);
    CInstance* hero = StartRoom();
    ASSERT_NE(hero, nullptr);
    // Posed once, as its first draw does: its hit polygon spans 87 to 105 across and 18 to 66 down, far outside
    // the single point its sprite gives as a box.
    Skeleton_InstanceOf(hero)->Update(0, 96, 88, 1, 1, 0, nullptr);
    double id = hero->id;
    struct Case {
        const char* what;
        const char* builtin;
        std::vector<double> args;
        double expected;
    } cases[] = {
        {"a point inside the polygon", "collision_point", {96, 50, 0, 1, 0}, id},
        {"a point beside it", "collision_point", {120, 50, 0, 1, 0}, -4},
        {"a rectangle across an edge", "collision_rectangle", {100, 30, 130, 40, 0, 1, 0}, id},
        {"a line across the body", "collision_line", {60, 40, 130, 40, -3, 1, 0}, id},
        {"a point inside, any instance", "instance_position", {96, 30, -3}, id},
    };
    auto ask = [](const Case& c) {
        std::vector<Arg> args(c.args.begin(), c.args.end());
        return Call(c.builtin, args).Num();
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ask(c), c.expected) << c.what << " (tree)";
        tree(false);
        EXPECT_EQ(ask(c), c.expected) << c.what << " (instance list)";
        tree(true);
    }
    // Moved, it stands in the tree under the polygon's new box.
    hero->SetPosition(40, 88);
    EXPECT_EQ(Call("collision_point", {40, 50, 0, 1, 0}).Num(), id);
    EXPECT_EQ(Call("collision_point", {96, 50, 0, 1, 0}).Num(), -4);
    Collision_FreeTree();
    g_GameOptionFlags = flags;
    g_InstanceServices = services;
}
