// The physics debug draw through its two builtins: the world's shapes, boxes and centres by the script flag word,
// in the colours Box2D hands over, and one instance's fixtures in the current draw colour, onto a surface of the
// headless device.
#include "PhysicsTestSupport.h"
#include "../Sprite/Sprite_Fixture.h"

namespace {

class PhysicsDebugDrawTest : public PhysicsTest {
protected:
    static constexpr int kSize = 64;
    int m_surface = -1;

    void SetUp() override {
        PhysicsTest::SetUp();
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_TRUE(GR_D3D_Init(nullptr, kSize, kSize, 0));
        ASSERT_TRUE(Start_Frame());
        GR_Draw_Init();
        GR_Draw_SetDepth(0);
        GR_Draw_SetAlpha(1.0f);
        m_surface = GR_Surface_Create(kSize, kSize, -1);
        ASSERT_GE(m_surface, 0);
        MakeObject(0, "thing");
    }
    void TearDown() override {
        m_room->DeleteAllInstances();
        SpriteDevice_Close();
        PhysicsTest::TearDown();
    }

    // Draws with `draw` onto a cleared surface and returns its pixels (0xAARRGGBB).
    template <class F> std::vector<uint32_t> Drawn(F draw) {
        EXPECT_TRUE(GR_Surface_SetTarget(0, m_surface));
        GR_Draw_Clear(0xFF000000u);
        draw();
        GraphicsFlush();
        GR_Surface_ResetTarget();
        uint32_t* px = GR_Surface_ReadPixels(m_surface, 0, 0, kSize, kSize);
        std::vector<uint32_t> out;
        if (px) out.assign(px, px + kSize * kSize);
        MEM_FREE(px);
        return out;
    }
    static uint32_t At(const std::vector<uint32_t>& px, int x, int y) { return px[(size_t)y * kSize + x]; }
    static int Lit(const std::vector<uint32_t>& px) {
        int n = 0;
        for (uint32_t p : px) n += p != 0xFF000000u;
        return n;
    }
    // Some pixel within one of (x, y) has the colour.
    static bool Near(const std::vector<uint32_t>& px, int x, int y, uint32_t colour) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (At(px, x + dx, y + dy) == colour) return true;
        return false;
    }
};

TEST_F(PhysicsDebugDrawTest, TheWorldDrawFollowsTheFlagWordInBox2DsColours) {
    MakeWorld(0.1);
    // A static box of 16 x 16 pixels centred at (20, 20) and an awake dynamic one at (44, 44).
    ASSERT_EQ(Bind(BoxFixture(8, 8, 0), Create(0, 20, 20)), 0);
    ASSERT_EQ(Bind(BoxFixture(8, 8, 1), Create(0, 44, 44)), 0);
    // Box2D's static colour (0.5, 0.9, 0.5) becomes red 128, green 230, blue 128; the dynamic (0.9, 0.7, 0.7)
    // becomes 230, 179, 179 (each component times 256).
    const uint32_t kStatic = 0xFF80E680u, kDynamic = 0xFFE6B3B3u, kBox = 0xFFE64CE6u;
    struct Case {
        const char* flags;
        double word;
        int staticCentre, dynamicCentre; // 1: that box's colour fills its centre
        bool outlined;                  // bounding boxes: the edge is drawn, the centre is not
    } cases[] = {
        {"none", 0, 0, 0, false},
        {"phy_debug_render_obb", 16, 0, 0, false},
        {"phy_debug_render_core_shapes", 32, 0, 0, false},
        {"phy_debug_render_shapes", 1, 1, 1, false},
        {"phy_debug_render_shapes | phy_debug_render_joints", 3, 1, 1, false},
        {"phy_debug_render_aabb", 8, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        GR_Draw_SetColour(0x123456);
        std::vector<uint32_t> px = Drawn([&] { Call("physics_world_draw_debug", {c.word}); });
        ASSERT_EQ(px.size(), (size_t)kSize * kSize);
        if (!c.staticCentre && !c.outlined) {
            EXPECT_EQ(Lit(px), 0);
            EXPECT_EQ(GR_Draw_GetColour() & 0xFFFFFFu, 0x123456u) << "nothing drawn, the draw colour stays";
            continue;
        }
        EXPECT_EQ(At(px, 20, 20) == kStatic, c.staticCentre == 1);
        EXPECT_EQ(At(px, 44, 44) == kDynamic, c.dynamicCentre == 1);
        if (c.outlined) {
            EXPECT_EQ(At(px, 20, 20), 0xFF000000u);
            EXPECT_TRUE(Near(px, 12, 20, kBox)) << "the static box's left edge";
            EXPECT_TRUE(Near(px, 36, 44, kBox)) << "the dynamic box's left edge";
        }
    }
    // The draw colour stays at the last colour the world draw used: Box2D walks its bodies newest first, so the
    // static box bound first is drawn last.
    Drawn([&] { Call("physics_world_draw_debug", {1}); });
    EXPECT_EQ(GR_Draw_GetColourARGB() & 0xFFFFFFu, kStatic & 0xFFFFFFu);
    EXPECT_TRUE(ErrorLog::Texts().empty()) << ErrorLog::Texts()[0];
}

// The shapes flag draws the particles too, each as an outline of the particle radius in its own colour; the
// joints flag draws the joints, and neither draws what the other asks for.
TEST_F(PhysicsDebugDrawTest, TheShapesFlagDrawsParticlesAndTheJointsFlagJoints) {
    MakeWorld(0.1);
    Call("physics_particle_set_radius", {4});
    Call("physics_particle_create", {0, 32, 16, 0, 0, 0x0000FF, 1, 0}); // red
    CInstance* a = Create(0, 10, 50);
    CInstance* b = Create(0, 54, 50);
    ASSERT_EQ(Bind(BoxFixture(4, 4, 1), a), 0);
    ASSERT_EQ(Bind(BoxFixture(4, 4, 1), b), 0);
    ASSERT_GE(CallAs(a, "physics_joint_distance_create", {-1, (int)b->id, 10, 50, 54, 50, 0}).Num(), 0);
    const uint32_t kRed = 0xFFFF0000u, kBlack = 0xFF000000u;
    struct Case {
        double flags;
        bool particle, joint;
    } cases[] = {{1, true, false}, {2, false, true}, {3, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        std::vector<uint32_t> px = Drawn([&] { Call("physics_world_draw_debug", {c.flags}); });
        ASSERT_EQ(px.size(), (size_t)kSize * kSize);
        EXPECT_EQ(Near(px, 36, 16, kRed), c.particle);
        EXPECT_EQ(Near(px, 28, 16, kRed), c.particle);
        EXPECT_EQ(At(px, 32, 16), kBlack) << "an outline";
        EXPECT_EQ(At(px, 32, 50) != kBlack, c.joint) << "the joint's line between the anchors";
    }
    EXPECT_TRUE(ErrorLog::Texts().empty()) << ErrorLog::Texts()[0];
}

TEST_F(PhysicsDebugDrawTest, AnInstanceDrawsItsFixturesAroundItsBodyOriginInTheDrawColour) {
    MakeWorld(0.1);
    // A circle of radius 10 pixels bound with an offset: the outline goes around the body origin, wherever the
    // offset put the body, and its inside stays empty.
    CInstance* ball = Create(0, 32, 32);
    int f = (int)Call("physics_fixture_create").Num();
    Call("physics_fixture_set_circle_shape", {f, 10});
    ASSERT_EQ((int)CallAs(ball, "physics_fixture_bind_ext", {f, -1, 6, 0}).Num(), 0);
    const b2Vec2 o = Body(ball)->GetPosition();
    const int ox = (int)std::lround(o.x / 0.1f), oy = (int)std::lround(o.y / 0.1f);
    ASSERT_NE(ox, 32) << "the offset moves the body";
    GR_Draw_SetColour(0x0000FF); // red
    std::vector<uint32_t> px = Drawn([&] { CallAs(ball, "physics_draw_debug"); });
    ASSERT_EQ(px.size(), (size_t)kSize * kSize);
    const uint32_t kRed = 0xFFFF0000u;
    EXPECT_TRUE(Near(px, ox + 10, oy, kRed));
    EXPECT_TRUE(Near(px, ox - 10, oy, kRed));
    EXPECT_TRUE(Near(px, ox, oy - 10, kRed));
    EXPECT_TRUE(Near(px, ox, oy + 10, kRed));
    EXPECT_EQ(At(px, ox, oy), 0xFF000000u);
    for (uint32_t p : px) EXPECT_TRUE(p == 0xFF000000u || p == kRed) << std::hex << p;

    // A box is drawn as its outline: the corners of a 16 x 16 box around (16, 48).
    CInstance* box = Create(0, 16, 48);
    ASSERT_EQ(Bind(BoxFixture(8, 8, 0), box), 0);
    px = Drawn([&] { CallAs(box, "physics_draw_debug"); });
    EXPECT_TRUE(Near(px, 8, 40, kRed));
    EXPECT_TRUE(Near(px, 24, 56, kRed));
    EXPECT_EQ(At(px, 16, 48), 0xFF000000u);
    EXPECT_TRUE(ErrorLog::Texts().empty()) << ErrorLog::Texts()[0];
}

// Particles drawn with a sprite frame: at the particle's place in pixels, in its colour, and with the extended
// draw turned by an angle in degrees, counter-clockwise on the screen.
TEST_F(PhysicsDebugDrawTest, ParticlesDrawTheirSpriteFrameTurnedByDegrees) {
    MakeWorld(0.1);
    // A white bar 12 pixels long and 2 high, its origin at its left end.
    CBitmap32* bar = CBitmap32::ConstructFilled(12, 2, 0xFFFFFFFFu);
    CSprite* sprite = new CSprite();
    sprite->SetFrames({bar}, 0, 0);
    const int spr = Sprite_Add(sprite, "spr_bar");
    Call("physics_particle_create", {0, 32, 32, 0, 0, 0x0000FF, 1, 0}); // red
    const uint32_t kRed = 0xFFFF0000u, kWhite = 0xFFFFFFFFu, kBlack = 0xFF000000u;

    std::vector<uint32_t> px = Drawn([&] { Call("physics_particle_draw", {1, 0, spr, 0}); });
    ASSERT_EQ(px.size(), (size_t)kSize * kSize);
    EXPECT_EQ(At(px, 33, 32), kRed);
    EXPECT_EQ(At(px, 42, 33), kRed);
    EXPECT_EQ(At(px, 33, 28), kBlack);

    // Turned by 90 degrees the bar points up from the particle.
    px = Drawn([&] { Call("physics_particle_draw_ext", {1, 0, spr, 0, 1, 1, 90, 0xFFFFFF, 1}); });
    EXPECT_EQ(At(px, 32, 30), kWhite);
    EXPECT_EQ(At(px, 32, 23), kWhite);
    EXPECT_EQ(At(px, 40, 32), kBlack);
    EXPECT_EQ(Lit(px), 24);
    EXPECT_TRUE(ErrorLog::Texts().empty()) << ErrorLog::Texts()[0];
}

TEST_F(PhysicsDebugDrawTest, WithoutAWorldOrABodyNothingIsDrawn) {
    CInstance* plain = Create(0, 32, 32);
    // No world: both builtins say so, without ending the game.
    for (const char* name : {"physics_world_draw_debug", "physics_draw_debug"}) {
        SCOPED_TRACE(name);
        ErrorLog::Texts().clear();
        std::vector<uint32_t> px = Drawn([&] {
            if (std::string(name) == "physics_draw_debug") CallAs(plain, name);
            else Call(name, {1});
        });
        EXPECT_EQ(Lit(px), 0);
        ASSERT_EQ(ErrorLog::Texts().size(), 1u);
        EXPECT_EQ(ErrorLog::Texts()[0], "The current room does not have a physics world representation");
    }
    // With a world, an instance that has no body draws nothing, silently.
    MakeWorld(0.1);
    ErrorLog::Texts().clear();
    std::vector<uint32_t> px = Drawn([&] { CallAs(plain, "physics_draw_debug"); });
    EXPECT_EQ(Lit(px), 0);
    EXPECT_TRUE(ErrorLog::Texts().empty()) << ErrorLog::Texts()[0];
}

} // namespace
