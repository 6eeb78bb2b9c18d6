// Drawing particle systems on a headless device: the order, offset, blending and sprite frames of the draw, the
// depth queries of rooms without layers, and the particle test game (game/), whose systems sit on its room's
// layers and whose frames must match their committed images pixel for pixel.
#include "../TestSupport/LayerGameFixture.h"
#include "Graphics_API/Graphics_Types.h"
#include "Graphics_API/Graphics_Batch.h"
#include "Graphics_API/Graphics_Transform.h"
#include "Graphics_API/Graphics_Textures.h"
#include "Graphics_API/Graphics_Surface.h"
#include "Graphics_API/Graphics_Draw.h"
#include "Code/Code_BuiltinVariable.h"
#include "Code/Code_VariableAccess.h"
#include "Function/Function_Misc.h"
#include "Function/Function_Particle.h"
#include "Particle/Particle_Main.h"
#include "Support/Support_Random.h"
#include "Support/Support_Various.h"
#include "Variable/Variable_BuiltIn.h"
#include <algorithm>
#include <cmath>
#include <vector>

CompiledGameLink* ParticleGame_FillLink(CompiledGameLink* link);

namespace {
void RegisterParticleBuiltins() {
    int id;
    if (!Code_Function_Find("part_type_create", &id)) Function_Particle_Register();
}

// A 64 x 64 surface on a dark clear, the target of the draws of each test.
class ParticleDraw : public SpriteDeviceTest {
protected:
    void SetUp() override {
        SpriteDeviceTest::SetUp();
        RegisterParticleBuiltins();
        ErrorLog::Install();
        Particles_Init();
        Particles_CreateTextures();
        Random_SetSeed(99);
        m_surface = GR_Surface_Create(64, 64, -1);
        GR_Surface_SetTarget(0, m_surface);
        GR_Transform_SetView2D(0, 0, 64, 64, 0);
        GR_Draw_Clear(0xFF000000u);
    }
    void TearDown() override {
        GR_Surface_ResetTarget();
        Particles_Shutdown();
        SpriteDeviceTest::TearDown();
    }
    // The pixel at (x, y) as 0xAARRGGBB.
    uint32_t Pixel(int x, int y) {
        GraphicsFlush();
        uint32_t* p = GR_Surface_ReadPixels(m_surface, x, y, 1, 1);
        uint32_t v = p ? p[0] : 0;
        MEM_FREE(p);
        return v;
    }
    // A square type of 16 x 16 pixels (size 0.25) in one colour, living 100 steps.
    int Square(int colour) {
        int t = (int)Call("part_type_create").Num();
        Call("part_type_shape", {t, 2});
        Call("part_type_size", {t, 0.25, 0.25, 0, 0});
        Call("part_type_colour1", {t, colour});
        return t;
    }
    // What system s draws, in either order, is what its particles draw one by one (each alone in a system of its
    // own, until the first dead one), pixel for pixel.
    void ExpectDrawnAsOneByOne(int s) {
        const int one = (int)Call("part_system_create").Num();
        ParticleSystem_Get(one)->x = ParticleSystem_Get(s)->x;
        ParticleSystem_Get(one)->y = ParticleSystem_Get(s)->y;
        std::vector<uint32_t> whole(64 * 64), alone(64 * 64);
        auto read = [&](std::vector<uint32_t>& out) {
            GraphicsFlush();
            uint32_t* p = GR_Surface_ReadPixels(m_surface, 0, 0, 64, 64);
            ASSERT_NE(p, nullptr);
            std::copy(p, p + 64 * 64, out.begin());
            MEM_FREE(p);
        };
        const std::vector<Particle>& ps = ParticleSystem_Get(s)->particles;
        for (int order : {1, 0}) {
            Call("part_system_draw_order", {s, order});
            GR_Draw_Clear(0xFF000000u);
            Call("part_system_drawit", {s});
            read(whole);
            GR_Draw_Clear(0xFF000000u);
            const int n = (int)ps.size();
            for (int k = 0; k < n; k++) {
                const Particle& p = ps[order ? k : n - 1 - k];
                if (p.lifetime <= 0) break;
                ParticleSystem_Get(one)->particles.assign(1, p);
                Call("part_system_drawit", {one});
            }
            read(alone);
            EXPECT_EQ(whole, alone) << "draw order " << order;
        }
    }
    int m_surface = -1;
};

TEST_F(ParticleDraw, DrawOrderDecidesWhichParticleIsOnTop) {
    int s = (int)Call("part_system_create").Num();
    int red = Square(0x0000FF), blue = Square(0xFF0000);
    Call("part_particles_create", {s, 32, 32, red, 1});
    Call("part_particles_create", {s, 36, 32, blue, 1}); // newer, overlapping the red one
    Call("part_system_drawit", {s});
    EXPECT_EQ(Pixel(34, 32), 0xFF0000FFu); // old to new: the newest on top
    EXPECT_EQ(Pixel(26, 32), 0xFFFF0000u);
    Call("part_system_draw_order", {s, 0});
    Call("part_system_drawit", {s});
    EXPECT_EQ(Pixel(34, 32), 0xFFFF0000u); // new to old: the oldest on top
}

TEST_F(ParticleDraw, ThePositionOffsetMovesTheDrawNotTheParticles) {
    int s = (int)Call("part_system_create").Num();
    Call("part_particles_create", {s, 10, 10, Square(0x00FF00), 1});
    Call("part_system_position", {s, 30, 20});
    Call("part_system_drawit", {s});
    EXPECT_EQ(Pixel(40, 30), 0xFF00FF00u);
    EXPECT_EQ(Pixel(10, 10), 0xFF000000u);
    EXPECT_FLOAT_EQ(ParticleSystem_Get(s)->particles[0].x, 10);
}

TEST_F(ParticleDraw, AdditiveTypesSwitchTheBlendingAndLeaveItNormal) {
    int s = (int)Call("part_system_create").Num();
    int dim = Square(0x000080), glow = Square(0x000080);
    Call("part_type_blend", {glow, 1});
    Call("part_particles_create", {s, 20, 20, dim, 1});
    Call("part_particles_create", {s, 20, 20, glow, 1}); // adds onto the first: red 0x80 + 0x80
    Call("part_particles_create", {s, 44, 44, dim, 1});
    Call("part_particles_create", {s, 44, 44, dim, 1}); // normal over normal: stays 0x80
    Call("part_particles_create", {s, 44, 20, glow, 1}); // the last particle is additive
    Call("part_system_drawit", {s});
    EXPECT_EQ(Pixel(20, 20), 0xFFFF0000u);
    EXPECT_EQ(Pixel(44, 44), 0xFF800000u);
    EXPECT_EQ(Pixel(44, 20), 0xFF800000u);
    // After the draw the blending is normal again: a plain rectangle replaces what is under it.
    GR_Draw_SetColour(0x00FF00);
    GR_Draw_Rectangle(16, 16, 24, 24, false);
    EXPECT_EQ(Pixel(20, 20), 0xFF00FF00u);
}

TEST_F(ParticleDraw, AlphaAndColourReachTheVertices) {
    int s = (int)Call("part_system_create").Num();
    int t = Square(0xFFFFFF);
    Call("part_type_alpha1", {t, 0.5});
    Call("part_particles_create", {s, 32, 32, t, 1});
    Call("part_system_drawit", {s});
    uint32_t p = Pixel(32, 32);
    EXPECT_NEAR((int)(p & 0xFF), 127, 1); // half of white over black
}

TEST_F(ParticleDraw, StretchedSpriteFramesFollowTheLifetime) {
    int sprite = FourFrameSprite(); // red, green, blue, yellow frames
    int s = (int)Call("part_system_create").Num();
    int t = (int)Call("part_type_create").Num();
    Call("part_type_sprite", {t, sprite, 1, 1, 0});
    Call("part_type_life", {t, 8, 8});
    Call("part_particles_create", {s, 32, 32, t, 1});
    const uint32_t frames[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u};
    for (int age = 0; age < 8; age++) {
        ParticleSystem_Get(s)->particles[0].age = age;
        Call("part_system_drawit", {s});
        EXPECT_EQ(Pixel(34, 34), frames[age / 2]) << "age " << age;
    }
    // Animated without stretching: the image plus the age, taken modulo the frame count.
    Call("part_type_sprite", {t, sprite, 1, 0, 0});
    ParticleSystem_Get(s)->particles[0].age = 6;
    Call("part_system_drawit", {s});
    EXPECT_EQ(Pixel(34, 34), frames[2]);
}

TEST_F(ParticleDraw, DrawingStopsAtABadShapeOrADeadParticle) {
    int s = (int)Call("part_system_create").Num();
    int good = Square(0x00FF00), bad = Square(0x0000FF);
    Call("part_particles_create", {s, 16, 16, good, 1});
    Call("part_particles_create", {s, 32, 32, bad, 1});
    Call("part_particles_create", {s, 48, 48, good, 1});
    Call("part_type_shape", {bad, 14});
    Call("part_system_drawit", {s});
    EXPECT_EQ(Pixel(16, 16), 0xFF00FF00u);
    EXPECT_EQ(Pixel(48, 48), 0xFF000000u); // nothing after the shape outside 0..13
    Call("part_type_shape", {bad, 2});
    ParticleSystem_Get(s)->particles[1].lifetime = 0;
    Call("part_system_drawit", {s});
    EXPECT_EQ(Pixel(32, 32), 0xFF000000u);
    EXPECT_EQ(Pixel(48, 48), 0xFF000000u);
}

// A large system is written into the batch in parallel parts: what it draws is what its particles draw one by
// one, in either order, with the blending switched between types, rotated quads, and drawing ending at a dead
// particle deep inside a long run of one type.
TEST_F(ParticleDraw, ALargeSystemDrawsWhatItsParticlesDrawOneByOne) {
    int square = Square(0xFFFFFF), disk = Square(0xFFFFFF), star = Square(0xFFFFFF);
    Call("part_type_size", {square, 0.05, 0.08, 0, 0.02});
    Call("part_type_shape", {disk, 1});
    Call("part_type_size", {disk, 0.1, 0.1, 0, 0});
    Call("part_type_blend", {disk, 1});
    Call("part_type_shape", {star, 4});
    Call("part_type_size", {star, 0.06, 0.12, 0, 0});
    Call("part_type_orientation", {star, 0, 90, 0, 5, 0});
    const int s = (int)Call("part_system_create").Num();
    const int runs[][2] = {{square, 6000}, {disk, 3}, {star, 900}, {square, 12000}, {disk, 1}, {star, 7000}, {square, 5}};
    for (const auto& run : runs) Call("part_particles_create", {s, 0, 0, run[0], run[1]});
    std::vector<Particle>& ps = ParticleSystem_Get(s)->particles;
    for (size_t k = 0; k < ps.size(); k++) {
        ps[k].x = (float)(k * 37 % 71) - 3;
        ps[k].y = (float)(k * 53 % 67) - 2;
        ps[k].colour = (int32_t)(k * 2654435761u & 0xFFFFFF);
        ps[k].alpha = 0.2f + (float)(k % 7) / 10;
        ps[k].age = (int32_t)(k % 16);
    }
    ps[6000 + 3 + 900 + 9000].lifetime = 0; // drawing ends here, old to new
    ExpectDrawnAsOneByOne(s);
}

// Long runs of unturned particles are written sixteen at a time: the corners, colours and alpha bytes are those of
// the particles drawn one by one, at fractional and negative positions, with the system moved by a fraction, an
// alpha out of range or not a number, a type scaled, and a run ending inside a group of sixteen where a particle
// turns, is of another type or has died.
TEST_F(ParticleDraw, LongUnturnedRunsDrawWhatTheirParticlesDrawOneByOne) {
    const int disk = Square(0xFFFFFF), facing = Square(0xFFFFFF), wide = Square(0xFFFFFF);
    Call("part_type_shape", {disk, 1});
    Call("part_type_orientation", {facing, 0, 0, 0, 0, 1}); // turned with the direction of motion
    Call("part_type_scale", {wide, 2.5, 0.5});
    const int s = (int)Call("part_system_create").Num();
    Call("part_system_position", {s, 0.5, -0.25});
    const int runs[][2] = {{disk, 64}, {facing, 45}, {disk, 3}, {wide, 100}, {disk, 37}, {facing, 16}, {disk, 90}};
    for (const auto& run : runs) Call("part_particles_create", {s, 0, 0, run[0], run[1]});
    std::vector<Particle>& ps = ParticleSystem_Get(s)->particles;
    const float alphas[] = {0.25f, 1.0f, 0.5f, -0.5f, 0.75f, 1.5f, std::nanf(""), 0.0f, 0.9f};
    for (size_t k = 0; k < ps.size(); k++) {
        ps[k].x = (float)(k * 37 % 71) - 4 + (float)(k % 5) * 0.3f;
        ps[k].y = (float)(k * 53 % 67) - 3 - (float)(k % 3) * 0.45f;
        ps[k].colour = (int32_t)(k * 2654435761u & 0xFFFFFF);
        ps[k].alpha = alphas[k % 9];
        ps[k].size = 0.03f + (float)(k % 6) * 0.02f;
        // Facing particles are unturned where the orientation undoes the direction: all but every 19th.
        ps[k].direction = (float)(k * 7 % 360);
        ps[k].orientation = ps[k].type == facing ? -ps[k].direction + (k % 19 == 0 ? 30.0f : 0.0f) : 0.0f;
    }
    ps[64 + 45 + 3 + 100 + 37 + 16 + 50].lifetime = 0; // drawing ends here, old to new
    ExpectDrawnAsOneByOne(s);
}

TEST_F(ParticleDraw, TheBuiltInImageBlockServesTheShapesTheFontSheetAndTheSplash) {
    // Each shape drawn large in the middle of the surface, first from shapes drawn directly (no block yet), then
    // from the block's images: the pixels must not change.
    auto drawShapes = [&] {
        std::vector<uint32_t> pixels;
        for (int shape = 0; shape < 14; ++shape) {
            GR_Draw_Clear(0xFF000000u);
            int s = (int)Call("part_system_create").Num(), t = (int)Call("part_type_create").Num();
            Call("part_type_shape", {t, shape});
            Call("part_type_size", {t, 1, 1, 0, 0});
            Call("part_particles_create", {s, 32, 32, t, 1});
            Call("part_system_drawit", {s});
            GraphicsFlush();
            uint32_t* p = GR_Surface_ReadPixels(m_surface, 0, 0, 64, 64);
            pixels.insert(pixels.end(), p, p + 64 * 64);
            MEM_FREE(p);
            Call("part_system_destroy", {s});
            Call("part_type_destroy", {t});
        }
        return pixels;
    };
    EXPECT_EQ(GR_Texture_CreateBuiltin(1), nullptr); // no block yet
    std::vector<uint32_t> direct = drawShapes();
    GR_EmbeddedTextures_Register(Particle_ShapePixels);
    Particles_CreateTextures();
    EXPECT_EQ(drawShapes(), direct);

    const struct {
        int image, width, height;
    } sizes[] = {{0, 64, 64}, {14, 64, 64}, {15, 256, 128}, {16, 1024, 1024}, {17, 1920, 1080}};
    for (const auto& c : sizes) {
        TextureObject* t = GR_Texture_CreateBuiltin(c.image);
        ASSERT_NE(t, nullptr) << c.image;
        EXPECT_EQ(t->width, c.width) << c.image;
        EXPECT_EQ(t->height, c.height) << c.image;
        GR_Texture_Free(t);
    }
    EXPECT_EQ(GR_Texture_CreateBuiltin(18), nullptr);
    EXPECT_EQ(GR_Texture_CreateBuiltin(-1), nullptr);
    Particles_FreeTextures();
    GR_EmbeddedTextures_Free();
    EXPECT_EQ(GR_Texture_CreateBuiltin(17), nullptr);
}

TEST_F(ParticleDraw, DepthQueriesOfRoomsWithoutLayers) {
    EXPECT_FLOAT_EQ(ParticleSystem_MaxDepth(), -1e9f);
    int a = (int)Call("part_system_create").Num(), b = (int)Call("part_system_create").Num();
    int c = (int)Call("part_system_create").Num();
    Call("part_system_depth", {a, 10.005});
    Call("part_system_depth", {b, 10});
    Call("part_system_depth", {c, 50});
    Call("part_system_automatic_draw", {c, 0}); // ignored by the queries
    EXPECT_FLOAT_EQ(ParticleSystem_MaxDepth(), 10.005f);
    EXPECT_FLOAT_EQ(ParticleSystem_NextDepthBelow(10.005f), 10.0f);
    EXPECT_FLOAT_EQ(ParticleSystem_NextDepthBelow(10.0f), -1e9f);
    // Both systems lie within 0.01 of either depth: each is drawn at both, so twice in a frame.
    int t = Square(0x000040);
    Call("part_type_blend", {t, 1});
    Call("part_particles_create", {a, 20, 20, t, 1});
    Call("part_particles_create", {b, 44, 44, t, 1});
    ParticleSystem_DrawAtDepth(10.005f);
    ParticleSystem_DrawAtDepth(10.0f);
    EXPECT_EQ(Pixel(20, 20), 0xFF800000u);
    EXPECT_EQ(Pixel(44, 44), 0xFF800000u);
    // A system drawn automatically no more is left out by the depth walk, yet a script still draws it.
    Call("part_particles_create", {c, 8, 8, t, 1});
    const uint32_t before = Pixel(8, 8);
    ParticleSystem_DrawAtDepth(50.0f);
    EXPECT_EQ(Pixel(8, 8), before);
    Call("part_system_drawit", {c});
    EXPECT_EQ(Pixel(8, 8), 0xFF400000u);
}

// The depth walk a room without layers makes (from the greatest depth, each next depth below): two systems at
// exactly one depth are visited once and drawn once each; a system 0.005 above them is drawn at both depths.
TEST_F(ParticleDraw, TheDepthWalkDrawsSystemsAtOneDepthOnce) {
    const int t = Square(0x000040);
    Call("part_type_blend", {t, 1});
    const struct {
        double depth;
        int x, y;
        uint32_t drawn;
    } systems[] = {{30, 12, 12, 0xFF400000u}, {30, 28, 28, 0xFF400000u}, {20.005, 44, 44, 0xFF800000u}, {20, 56, 56, 0xFF800000u}};
    for (const auto& s : systems) {
        int ps = (int)Call("part_system_create").Num();
        Call("part_system_depth", {ps, s.depth});
        Call("part_particles_create", {ps, s.x, s.y, t, 1});
    }
    int visits = 0;
    for (float depth = ParticleSystem_MaxDepth(); depth > -1e9f; depth = ParticleSystem_NextDepthBelow(depth), ++visits)
        ParticleSystem_DrawAtDepth(depth);
    EXPECT_EQ(visits, 3);
    for (const auto& s : systems) EXPECT_EQ(Pixel(s.x, s.y), s.drawn) << s.depth;
}

TEST(ParticleShapes, EveryShapeHasPixelsInsideItsImageAndNoneAtTheCorners) {
    uint32_t px[64 * 64];
    for (int s = 0; s < kParticleShapes; s++) {
        Particle_ShapePixels(s, px);
        int opaque = 0;
        for (uint32_t p : px) opaque += (p >> 24) > 0;
        EXPECT_GT(opaque, 0) << "shape " << s;
        if (s != 2) EXPECT_EQ(px[0] >> 24, 0u) << "shape " << s; // all but the square leave the corner clear
        EXPECT_EQ(px[32 * 64 + 32] & 0xFFFFFF, 0xFFFFFFu);
    }
}

// ---- the particle test game -------------------------------------------------------------------------------------

class ParticleGame : public LayerGameTest {
protected:
    ParticleGame() : LayerGameTest(ParticleGame_FillLink) {}
    void SetUp() override {
        LayerGameTest::SetUp();
        Random_SetSeed(2024);
    }
    void RegisterMore() override {
        RegisterParticleBuiltins();
        int id;
        if (!Code_Function_Find("game_set_speed", &id)) InitFunctions_Misc();
    }
    void BeforeLoad() override {
        Particles_Init();
        Particles_CreateTextures();
    }
    void TearDown() override {
        Particles_Shutdown();
        g_RunVars.fps = 0;
        FrameRateTimer_SetTarget(0); // the header's game speed set it
        LayerGameTest::TearDown();
    }
    double RunScript(const char* name) {
        QNValue r = QNValue_MakeUndefined();
        Script_Perform(Script_Find(name), nullptr, nullptr, 0, &r, nullptr);
        double v = ValueToReal(&r);
        QNValue_Free(&r);
        return v;
    }
    double LayerId(const char* name) { return Call("layer_get_id", {name}).Num(); }
};

TEST_F(ParticleGame, TheBuiltInShapes) {
    int surface = (int)RunScript("particle_shapes");
    ASSERT_GE(surface, 0);
    ExpectGolden(surface, "particle_shapes", "Particle");
}

TEST_F(ParticleGame, SystemsOnTheRoomsLayersDrawBetweenItsInstances) {
    StartRoom();
    RunScript("particle_scene");
    ASSERT_TRUE(ErrorLog::Texts().empty()) << ErrorLog::Texts()[0];
    // The systems: 0 on "Below" (made there), 1 moved onto "Above", 2 at depth -50 on a layer made for it.
    EXPECT_EQ(Call("part_system_get_layer", {0}).Num(), LayerId("Below"));
    EXPECT_FLOAT_EQ(ParticleSystem_Get(0)->depth, 200);
    EXPECT_EQ(Call("part_system_get_layer", {1}).Num(), LayerId("Above"));
    EXPECT_EQ(Call("part_system_get_layer", {2}).Num(), -1);
    RoomLayer* automatic = Layer_FindAtDepth(Run_CurrentRoom, -50, true);
    ASSERT_NE(automatic, nullptr);
    EXPECT_EQ(automatic->head->kind, LAYER_ELEMENT_PARTICLES);
    EXPECT_EQ(automatic->head->particleSystem, 2);
    for (int step = 0; step < 12; step++) ParticleSystem_UpdateAll();
    DrawRoom();
    GraphicsFlush();
    ExpectGolden(g_ApplicationSurface, "particle_scene", "Particle");
}

TEST_F(ParticleGame, LayerPlacementFollowsRoomsAndRefusesMissingLayers) {
    StartRoom();
    EXPECT_EQ(Call("part_system_create_layer", {"NoSuchLayer", 1}).Num(), -1);
    EXPECT_EQ(ParticleSystem_Count(), 0);
    int kept = (int)Call("part_system_create").Num();
    int ending = (int)Call("part_system_create_layer", {LayerId("Above"), 0}).Num();
    int lasting = (int)Call("part_system_create_layer", {"Below", 1}).Num();
    EXPECT_EQ(Call("part_system_layer", {kept, "Below"}).Num(), -1); // -1 even when it moves
    EXPECT_EQ(Call("part_system_get_layer", {kept}).Num(), LayerId("Below"));
    ParticleSystem_RoomEnd();
    EXPECT_TRUE(ParticleSystem_Exists(kept));
    EXPECT_FALSE(ParticleSystem_Exists(ending)); // made on a layer without persistence: ends with its room
    EXPECT_EQ(ParticleSystem_Get(lasting)->layerElement, -1);
    EXPECT_EQ(Layer_FindByName(Run_CurrentRoom, "Below")->count, 0);
    ParticleSystem_RoomStart();
    EXPECT_EQ(Layer_FindByName(Run_CurrentRoom, "Below")->count, 2); // both back on their layer
    // Clearing takes the system off its layer until the next room start; destroying removes its element too.
    Call("part_system_clear", {kept});
    EXPECT_EQ(Call("part_system_get_layer", {kept}).Num(), -1);
    EXPECT_EQ(Layer_FindByName(Run_CurrentRoom, "Below")->count, 1);
    Call("part_system_destroy", {lasting});
    EXPECT_EQ(Layer_FindByName(Run_CurrentRoom, "Below")->count, 0);
    // A depth of its own moves the element to a layer made at that depth, which goes when it is left empty.
    Call("part_system_depth", {kept, 77});
    ASSERT_NE(Layer_FindAtDepth(Run_CurrentRoom, 77, true), nullptr);
    Call("part_system_depth", {kept, 78});
    EXPECT_EQ(Layer_FindAtDepth(Run_CurrentRoom, 77, true), nullptr);
}
TEST_F(ParticleGame, EffectsBelowAndAboveTheInstances) {
    StartRoom();
    // Layer-format rooms put the below system at depth 50 and the above one at -15000.
    Call("effect_create_below", {0, 80, 60, 1, 0x0000FF});   // an explosion on the instance at (80, 60)
    Call("effect_create_below", {9, 40, 90, 0, 0xFFFFFF});   // a cloud
    Call("effect_create_above", {1, 120, 96, 2, 0x00FF00});  // a ring over the instance at (120, 96)
    Call("effect_create_above", {6, 30, 30, 2, 0x00FFFF});   // a star
    Call("effect_create_above", {5, 130, 40, 1, 0xC0C0C0});  // smoke rising
    EXPECT_FLOAT_EQ(ParticleSystem_Get(Effect_System(true))->depth, 50);
    EXPECT_FLOAT_EQ(ParticleSystem_Get(Effect_System(false))->depth, -15000);
    for (int step = 0; step < 6; step++) ParticleSystem_UpdateAll();
    DrawRoom();
    GraphicsFlush();
    ExpectGolden(g_ApplicationSurface, "particle_effects", "Particle");
}

// The game runs at its header's game speed (60), not at its room's speed (30): an effect's lifetimes and growth per
// step follow that speed and the measured rate, as they follow a speed game_set_speed sets later.
TEST_F(ParticleGame, EffectsFollowTheGameSpeedNotTheRoomSpeed) {
    StartRoom();
    ASSERT_EQ(Run_CurrentRoom->speed, 30);
    QNValue speed = QNValue_MakeUndefined();
    ASSERT_TRUE(Variable_GetValue(g_pGlobalObject, FindBuiltinVariable("room_speed"), ARRAY_INDEX_NO_INDEX, &speed));
    EXPECT_EQ(speed.val, 60) << "room_speed is the game speed";
    struct Case {
        double setSpeed; // 0: the header's
        int32_t fps, lifeMin, lifeMax;
        float growth;
    } cases[] = {
        {0, 60, 26, 30, 0.125f},    // 60 steps at 60 measured: f = 30 / 60
        {0, 30, 13, 15, 0.25f},     // measured at 30 or less: f = 1
        {40, 60, 17, 20, 0.1875f},  // below 1.2 times the measured rate: f = 30 / 40
        {120, 60, 26, 30, 0.125f},  // the measured rate governs: f = 30 / 60
        {30, 60, 13, 15, 0.25f},    // 30 steps a second: f = 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "speed " << c.setSpeed << " fps " << c.fps);
        if (c.setSpeed > 0) Call("game_set_speed", {c.setSpeed, 0});
        g_RunVars.fps = c.fps;
        Call("effect_create_above", {1, 80, 60, 1, 0xFFFFFF}); // a medium ring
        const ParticleSystem* above = ParticleSystem_Get(Effect_System(false));
        ASSERT_NE(above, nullptr);
        ASSERT_FALSE(above->particles.empty());
        const Particle& ring = above->particles.back();
        EXPECT_GE(ring.lifetime, c.lifeMin);
        EXPECT_LE(ring.lifetime, c.lifeMax);
        const ParticleType* type = ParticleType_Get(ring.type);
        EXPECT_EQ(type->lifeMin, c.lifeMin);
        EXPECT_EQ(type->lifeMax, c.lifeMax);
        float size = ring.size;
        ParticleSystem_UpdateAll();
        EXPECT_FLOAT_EQ(above->particles.back().size - size, c.growth) << "one step's growth";
    }
}
} // namespace
