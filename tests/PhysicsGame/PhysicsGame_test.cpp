// The physics test game (game/): a room packed by kxform with a physics world and objects that use physics.
// The room record's world is copied into the running room, the instances get bodies from their objects'
// properties, boxes fall onto the slope and come to rest, and the debug draw matches its committed image.
#include "../Sprite/Sprite_Fixture.h"
#include "Graphics_API/Graphics_Display.h"
#include "Graphics_API/Graphics_Frame.h"
#include "Graphics_API/Graphics_Batch.h"
#include "Graphics_API/Graphics_Surface.h"
#include "Graphics_API/Graphics_Draw.h"
#include "Function/Function_Physics.h"
#include "../TestSupport/BuiltinCall.h"
#include "Code/Code_Constant.h"
#include "Code/Code_Link.h"
#include "Code/Code_Variable.h"
#include "Function/Function_Graphics.h"
#include "Object/Object_Class.h"
#include "Physics/Physics_Fixture.h"
#include "Physics/Physics_World.h"
#include "Room/Room_Class.h"
#include "Room/Room_Draw.h"
#include "Room/Room_Main.h"
#include "Runner/Runner_Load.h"
#include "Code/Code_Script.h"
#include "Variable/Variable_BuiltIn.h"
#include <cmath>
#include <cstring>

CompiledGameLink* PhysicsGame_FillLink(CompiledGameLink* link);
void Run_StartRoom(int32_t room, bool gameStarting);
void Run_FreeRunRooms();
extern int g_PhysicsGameHits[4];

namespace {
class PhysicsGame : public SpriteDeviceTest {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_TRUE(GR_D3D_Init(nullptr, 320, 240, 0));
        ASSERT_TRUE(Start_Frame());
        GR_Draw_Init();
        Runner_SetTextureMaker(Sprite_MakeDataTexture);
        InitFunctions_Graphics();
        Function_Physics_Register();
        ErrorLog::Install();
        InitBuiltinVariables();
        std::memset(&m_link, 0, sizeof m_link);
        std::memset(g_PhysicsGameHits, 0, sizeof g_PhysicsGameHits);
        PhysicsGame_FillLink(&m_link);
        Runner_UseLink(&m_link);
        ASSERT_TRUE(Runner_LoadFromMemory(m_link.data, m_link.dataSize)) << Runner_LoadError();
        ASSERT_TRUE(PrepareLoadedGame()) << Runner_LoadError();
        Room_ResetDrawState();
    }
    void TearDown() override {
        Run_FreeRunRooms();
        Run_CurrentRoom = nullptr;
        Error_SetReportHook(nullptr);
        VM_SetErrorReporter(nullptr);
        FreeLoadedGame();
        Runner_UseLink(nullptr);
        Runner_SetTextureMaker(nullptr);
        Room_FreeAll();
        Object_FreeAll();
        Code_Function_Free();
        Code_Variable_Reset();
        Code_Constant_Free();
        Script_ClearForLoad();
        ClearBuiltinVariables();
        Room_ResetDrawState();
        PhysicsFixture_DeleteAll();
        SpriteDeviceTest::TearDown();
    }
    void StartRoom() {
        ObjectLists_Build();
        Run_RoomChangeRequest = -1;
        Run_StartRoom(0, true);
        ASSERT_NE(Run_CurrentRoom, nullptr);
    }
    std::vector<CInstance*> Instances(int32_t object) {
        std::vector<CInstance*> out;
        for (CInstance* i = Run_CurrentRoom->activeList.head; i; i = i->next)
            if (i->objectIndex == object) out.push_back(i);
        return out;
    }
    CompiledGameLink m_link;
};
} // namespace

TEST_F(PhysicsGame, TheRoomRecordsWorldIsCopiedIntoTheRunningRoom) {
    CGameRoom* data = Room_Get(0);
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(data->physicsWorldFlag);
    PhysicsWorld* recorded = Physics_RoomWorld(data);
    ASSERT_NE(recorded, nullptr);
    EXPECT_FLOAT_EQ(recorded->scale, 0.1f);
    EXPECT_EQ(recorded->updateSpeed, 60);
    EXPECT_EQ(recorded->world->GetGravity(), b2Vec2(0, 10));
    StartRoom();
    PhysicsWorld* running = Physics_RoomWorld(Run_CurrentRoom);
    ASSERT_NE(running, nullptr);
    EXPECT_NE(running, recorded);
    EXPECT_FLOAT_EQ(running->scale, 0.1f);
    EXPECT_EQ(running->world->GetGravity(), b2Vec2(0, 10));
    EXPECT_EQ(recorded->world->GetBodyCount(), 0);
    EXPECT_EQ(running->world->GetBodyCount(), 6);
    CInstance* box = Instances(0).at(0);
    ASSERT_NE(Physics_ObjectOf(box), nullptr);
    b2Body* body = Physics_ObjectOf(box)->body;
    EXPECT_EQ(body->GetType(), b2_dynamicBody);
    EXPECT_NEAR(body->GetMass(), 1.6f * 1.6f, 1e-4); // a 16-pixel box of density 1 at 10 pixels a metre
    CInstance* ball = Instances(3).at(0);
    EXPECT_FLOAT_EQ(Physics_ObjectOf(ball)->body->GetFixtureList()->GetShape()->m_radius, 0.8f);
    EXPECT_FLOAT_EQ(Physics_ObjectOf(ball)->body->GetFixtureList()->GetRestitution(), 0.5f);
    EXPECT_EQ(Physics_ObjectOf(Instances(1).at(0))->body->GetType(), b2_staticBody);
    EXPECT_TRUE(ErrorLog::Texts().empty()) << ErrorLog::Texts()[0];
}

TEST_F(PhysicsGame, BoxesFallOntoTheSlopeAndComeToRest) {
    StartRoom();
    for (int i = 0; i < 480; ++i) Physics_WorldUpdate(Run_CurrentRoom, 60, false); // eight seconds: the ball stops bouncing
    const double slope = std::atan2(40.0, 160.0);
    for (CInstance* box : Instances(0)) {
        b2Body* body = Physics_ObjectOf(box)->body;
        EXPECT_LT(body->GetLinearVelocity().Length(), 0.05f);
        // The box's centre is half a box above the slope's top line y = 100 + x / 4.
        b2Vec2 c = body->GetWorldCenter();
        double cx = c.x * 10, cy = c.y * 10;
        double distance = ((cy - 100) - cx / 4) * std::cos(slope);
        EXPECT_NEAR(distance, -8, 0.75) << box->x;
        // Lying on a face: turned with the slope, give or take quarter turns.
        double turn = std::fmod(std::fabs(box->angle + slope * 180 / M_PI), 90.0);
        EXPECT_NEAR(std::min(turn, 90 - turn), 0, 1.0) << box->angle;
    }
    CInstance* ball = Instances(3).at(0);
    // The ball's centre (its body origin) rests a radius above the floor's top.
    EXPECT_NEAR(Physics_ObjectOf(ball)->body->GetPosition().y * 10, 226 - 8, 1.0);
    EXPECT_GT(g_PhysicsGameHits[0], 0); // boxes on the slope
    EXPECT_GT(g_PhysicsGameHits[3], 0); // the ball on the floor
    EXPECT_EQ(g_PhysicsGameHits[1], 0); // no box reached the floor
}

TEST_F(PhysicsGame, TheDebugDrawShowsEveryShapeAndCentreOfMass) {
    StartRoom();
    for (int i = 0; i < 60; ++i) Physics_WorldUpdate(Run_CurrentRoom, 60, false);
    DrawRoom();
    GraphicsFlush();
    ExpectGolden(g_ApplicationSurface, "physics_debug", "PhysicsGame");
}

// Particles of several kinds in the same room, drawn by the debug draw in their colours: water held between two
// barrier columns with a solid rigid block dropped on it, red and blue colour-mixing pools running together where
// they meet (the ball lands in them), and a tensile drop keeping its heap.
TEST_F(PhysicsGame, ParticlesOfSeveralKindsDrawInTheirColours) {
    StartRoom();
    Call("physics_particle_set_radius", {2});
    auto Box = [](uint32_t flags, uint32_t groupFlags, double x, double y, double hw, double hh, int colour) {
        Call("physics_particle_group_begin", {(double)flags, (double)groupFlags, x, y, 0, 0, 0, 0, colour, 1, 1, 0});
        Call("physics_particle_group_box", {hw, hh});
        return Call("physics_particle_group_end").Num();
    };
    const uint32_t wall = 1u << 2, tensile = 1u << 7, colourMixing = 1u << 8, barrier = 1u << 10;
    const uint32_t solid = 1u << 0, rigid = 1u << 1;
    EXPECT_GE(Box(wall | barrier, 0, 166, 196, 1, 30, 0xFFFFFF), 0);     // two white barrier columns on the floor
    EXPECT_GE(Box(wall | barrier, 0, 202, 196, 1, 30, 0xFFFFFF), 0);
    EXPECT_GE(Box(0, 0, 184, 204, 14, 20, 0xFFFF00), 0);                 // cyan water between them
    EXPECT_GE(Box(0, solid | rigid, 184, 166, 8, 6, 0x0080FF), 0);       // an orange block dropped on the water
    EXPECT_GE(Box(colourMixing, 0, 216, 210, 10, 14, 0x0000FF), 0);      // red
    EXPECT_GE(Box(colourMixing, 0, 238, 210, 10, 14, 0xFF0000), 0);      // blue
    Call("physics_particle_group_begin", {(double)tensile, 0, 290, 214, 0, 0, 0, 0, 0x00FF00, 1, 1, 0});
    Call("physics_particle_group_circle", {10});
    EXPECT_GE(Call("physics_particle_group_end").Num(), 0);              // a green tensile drop
    for (int i = 0; i < 120; ++i) Physics_WorldUpdate(Run_CurrentRoom, 60, false);
    DrawRoom();
    GraphicsFlush();
    ExpectGolden(g_ApplicationSurface, "physics_particles", "PhysicsGame");
    EXPECT_TRUE(ErrorLog::Texts().empty()) << ErrorLog::Texts()[0];
}
