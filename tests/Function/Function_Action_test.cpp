// The action builtins, called as compiled code calls them: the relative flag, the motion, alarm, test and score
// members, the private particle system with its type and emitter slots, and the drawing members on a headless
// device.
#include "../Sprite/Sprite_Fixture.h"
#include "Graphics_API/Graphics_Batch.h"
#include "Graphics_API/Graphics_Transform.h"
#include "Graphics_API/Graphics_Surface.h"
#include "Graphics_API/Graphics_Draw.h"
#include "../TestSupport/BuiltinCall.h"
#include "Code/Code_BuiltinVariable.h"
#include "Code/Code_VariableAccess.h"
#include "Code/VM_Call.h"
#include "Function/Function_Action.h"
#include "Function/Function_Display.h"
#include "Function/Function_Interaction.h"
#include "Function/Function_Motion.h"
#include "Motion/Motion_Grid.h"
#include "Graphics/Graphics_MainWindow.h"
#include "Graphics/Graphics_Window.h"
#include "IO/IO_Services.h"
#include "Function/Function_Particle.h"
#include "Object/Object_Class.h"
#include "Object/Object_Main.h"
#include "Particle/Particle_Main.h"
#include "Run/Run_Main.h"
#include "Support/Support_Random.h"
#include "Variable/Variable_BuiltIn.h"
#include <utility>

namespace {
void RegisterActions() {
    int id;
    if (!Code_Function_Find("action_move", &id)) Function_Action_Register();
    if (!Code_Function_Find("part_type_create", &id)) Function_Particle_Register();
}

// A call with self set, as an event's code makes it.
Result CallAs(CInstance* self, const char* name, std::vector<Arg> args = {}) {
    return CallWithSelf(self, name, std::move(args));
}

class Actions : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterActions();
        Function_Action_Register(); // the action particle state starts empty
        Particles_Init();
        ErrorLog::Install();
        Random_SetSeed(5);
        g_ActionRelative = false;
        m_self = new CInstance(100, 50, 100001, -1, false);
    }
    void TearDown() override {
        delete m_self;
        g_ActionRelative = false;
        Particles_Init();
    }
    CInstance* m_self = nullptr;
};

TEST_F(Actions, EveryNameIsRegisteredOnce) {
    EXPECT_EQ(Function_Action_Count(), 136);
    // Registering again (as each test's set-up does, to start the particle state afresh) enters no name twice.
    Function_Action_Register();
    int entered = 0;
    for (int i = 0; i < Code_Function_Count(); ++i) entered += std::string(Code_Function_Entry(i)->name) == "action_move";
    EXPECT_EQ(entered, 1);
    for (const char* name : {"action_path_old", "action_sprite_colour", "action_colour", "action_parttype_colour",
                             "action_highscore_show", "action_cd_playing", "action_inherited"}) {
        int id;
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
    }
}

TEST_F(Actions, TheRelativeFlagAddsSelfsValues) {
    CallAs(m_self, "action_move_to", {5, 0});
    EXPECT_FLOAT_EQ(m_self->x, 5);
    CallAs(m_self, "action_set_relative", {1});
    EXPECT_TRUE(g_ActionRelative);
    CallAs(m_self, "action_move_to", {5, 0});
    EXPECT_FLOAT_EQ(m_self->x, 10);
    CallAs(m_self, "action_set_hspeed", {2});
    CallAs(m_self, "action_set_hspeed", {2});
    EXPECT_FLOAT_EQ(m_self->hspeed, 4);
    // An alarm that is not set takes the steps; a set one adds them.
    m_self->alarms[3] = -1;
    CallAs(m_self, "action_set_alarm", {7, 3});
    EXPECT_EQ(m_self->alarms[3], 7);
    m_self->alarms[3] = 10;
    CallAs(m_self, "action_set_alarm", {7, 3});
    EXPECT_EQ(m_self->alarms[3], 17);
    g_RunVars.score = 10;
    CallAs(m_self, "action_set_score", {5});
    EXPECT_EQ(g_RunVars.score, 15);
    CallAs(m_self, "action_set_relative", {0.4}); // a real counts as true above 0.5 only
    EXPECT_FALSE(g_ActionRelative);
}

TEST_F(Actions, MoveReadsItsNineCharacterPad) {
    m_self->SetSpeed(3);
    CallAs(m_self, "action_move", {"000000000", 4});
    EXPECT_FLOAT_EQ(m_self->speed, 3); // no 1 at all: nothing changes
    CallAs(m_self, "action_move", {"000010000", 4});
    EXPECT_FLOAT_EQ(m_self->speed, 0); // the centre stops the instance
    EXPECT_FLOAT_EQ(m_self->direction, 0);
    CallAs(m_self, "action_move", {"000000010", 4});
    EXPECT_FLOAT_EQ(m_self->speed, 4);
    EXPECT_FLOAT_EQ(m_self->direction, 90); // index 7: up
    CallAs(m_self, "action_move", {"00000001", 4});
    EXPECT_TRUE(ErrorLog::Has("Wrong argument to action_move()."));
}

TEST_F(Actions, TestsDeliverOneOrZero) {
    EXPECT_EQ(CallAs(m_self, "action_if_dice", {1}).Num(), 1);
    EXPECT_EQ(CallAs(m_self, "action_if_dice", {0.5}).Num(), 1);
    g_RunVars.score = 20;
    g_RunVars.lives = 3;
    g_RunVars.health = 50;
    struct Case {
        const char* name;
        double value;
        int op;
        double expected;
    } cases[] = {
        {"action_if_score", 20, 5, 1}, {"action_if_score", 30, 1, 1}, {"action_if_score", 30, 2, 0},
        {"action_if_life", 3, 5, 1},   {"action_if_life", 2, 2, 1},   {"action_if_health", 50, 0, 1},
        {"action_if_health", 40, 1, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(CallAs(m_self, c.name, {c.value, c.op}).Num(), c.expected) << c.name;
    // The instance count of an object no instance has: 0; operation 5 (like any but 1 and 2) tests equality.
    EXPECT_EQ(CallAs(m_self, "action_if_number", {999, 0, 5}).Num(), 1);
    EXPECT_EQ(CallAs(m_self, "action_if_number", {999, 1, 5}).Num(), 0);
    EXPECT_EQ(CallAs(m_self, "action_if_number", {999, 1, 1}).Num(), 1);
    EXPECT_EQ(CallAs(m_self, "action_if_variable", {3, 4, 1}).Num(), 1);
    EXPECT_EQ(CallAs(m_self, "action_if_variable", {4, 4, 3}).Num(), 1);
    EXPECT_EQ(CallAs(m_self, "action_if_variable", {"b", "a", 4}).Num(), 1);
    EXPECT_EQ(CallAs(m_self, "action_if_variable", {3, 4, 9}).Num(), 0);
    m_self->SetPosition(32, 17);
    EXPECT_EQ(CallAs(m_self, "action_if_aligned", {16, 0}).Num(), 1);
    EXPECT_EQ(CallAs(m_self, "action_if_aligned", {16, 16}).Num(), 0);
    Result same = CallAs(m_self, "action_if", {"abc"});
    EXPECT_EQ(same.Text(), "abc");
}

// The webpage action hands an address to the desktop; a text that is no address it opens raises the action's
// own error and no other.
TEST_F(Actions, WebpageRaisesItsOneErrorForATextThatIsNoAddress) {
    static std::vector<std::string> launched;
    launched.clear();
    TUrlLauncher old = OpenURL_SetLauncher([](const std::string& url) {
        launched.push_back(url);
        return 0;
    });
    CallAs(m_self, "action_webpage", {"https://example.org/page"});
    EXPECT_TRUE(ErrorLog::Texts().empty()) << ErrorLog::Texts().front();
    EXPECT_EQ(launched, std::vector<std::string>{"https://example.org/page"});
    for (const char* text : {"not an address", "javascript:alert(1)", ""}) {
        ErrorLog::Texts().clear();
        CallAs(m_self, "action_webpage", {text});
        EXPECT_EQ(ErrorLog::Texts(), std::vector<std::string>{"Failed to open the webpage."}) << text;
    }
    ErrorLog::Texts().clear();
    CallAs(m_self, "action_webpage", {5});
    EXPECT_EQ(ErrorLog::Texts(), std::vector<std::string>{"Failed to open the webpage."});
    EXPECT_EQ(launched.size(), 1u);
    OpenURL_SetLauncher(old);
}

// The score, lives, health, caption and cursor actions work on the same values as the builtin variables of those
// names, which the room's drawing and the game save read too.
TEST_F(Actions, ScoreLivesHealthCaptionsAndCursorAreTheGamesVariables) {
    InitBuiltinVariables(); // the registry as the runtime makes it, whatever a test before left
    auto read = [&](const char* name) {
        QNValue v = QNValue_MakeUndefined();
        EXPECT_TRUE(Variable_GetValue(m_self, FindBuiltinVariable(name), ARRAY_INDEX_NO_INDEX, &v)) << name;
        Result r;
        QNValue_Copy(&r.v, &v);
        QNValue_Free(&v);
        return r;
    };
    auto write = [&](const char* name, double d) {
        QNValue v = QNValue_MakeReal(d);
        EXPECT_TRUE(Variable_SetValue(m_self, FindBuiltinVariable(name), ARRAY_INDEX_NO_INDEX, &v)) << name;
    };
    const RunVariables saved = g_RunVars;
    write("score", 40);
    EXPECT_EQ(CallAs(m_self, "action_if_score", {40, 0}).Num(), 1);
    CallAs(m_self, "action_set_score", {7});
    EXPECT_EQ(read("score").Num(), 7);
    write("lives", 2);
    EXPECT_EQ(CallAs(m_self, "action_if_life", {2, 0}).Num(), 1);
    CallAs(m_self, "action_set_life", {5});
    EXPECT_EQ(read("lives").Num(), 5);
    write("health", 30);
    EXPECT_EQ(CallAs(m_self, "action_if_health", {30, 0}).Num(), 1);
    CallAs(m_self, "action_set_health", {80});
    EXPECT_EQ(read("health").Num(), 80);
    CallAs(m_self, "action_set_caption", {0, "Points: ", 1, "Ships: ", 1, "Shield: "});
    EXPECT_EQ(read("show_score").Num(), 0);
    EXPECT_EQ(read("show_lives").Num(), 1);
    EXPECT_EQ(read("caption_score").Text(), "Points: ");
    EXPECT_EQ(read("caption_health").Text(), "Shield: ");
    CallAs(m_self, "action_set_cursor", {3, 1});
    EXPECT_EQ(read("cursor_sprite").Num(), 3);
    for (QNString** s : {&g_RunVars.captionScore, &g_RunVars.captionLives, &g_RunVars.captionHealth})
        *s = QNString_Release(*s);
    RunVariables restored = saved; // the action released the captions it replaced
    restored.captionScore = restored.captionLives = restored.captionHealth = nullptr;
    g_RunVars = restored;
}

// action_set_cursor keeps the show-cursor option as it sets the cursor: with show 0 no cursor shows over the window,
// even when a script sets cr_default afterwards, until the action shows it again. action_show_video keeps the
// video's full-screen flag and its windowed flag for the video player.
TEST_F(Actions, TheCursorAndVideoActionsKeepTheirWindowFlags) {
    int id;
    if (!Code_Function_Find("window_set_cursor", &id)) InitFunctions_Display();
    if (!Code_Function_Find("splash_show_video", &id)) Function_Interaction_Register();
    const MainWindowOptions savedOptions = Platform_GetWindowOptions();
    const int savedCode = GR_Window_GetCursor(), savedEntry = g_MainWindow.cursorEntry;
    CallAs(m_self, "action_set_cursor", {-1, 0});
    EXPECT_FALSE(Platform_GetWindowOptions().showCursorOption);
    EXPECT_EQ(GR_Window_GetCursor(), -1);
    EXPECT_EQ(g_MainWindow.cursorEntry, 1);
    CallAs(m_self, "window_set_cursor", {0});
    EXPECT_EQ(GR_Window_GetCursor(), 0);
    EXPECT_EQ(g_MainWindow.cursorEntry, 1) << "the cursor stays hidden";
    CallAs(m_self, "action_set_cursor", {-1, 1});
    EXPECT_TRUE(Platform_GetWindowOptions().showCursorOption);
    EXPECT_EQ(g_MainWindow.cursorEntry, 0);
    CallAs(m_self, "window_set_cursor", {-3});
    EXPECT_EQ(g_MainWindow.cursorEntry, 2);

    for (bool fullscreen : {true, false}) {
        CallAs(m_self, "action_show_video", {"intro.ogv", fullscreen ? 1 : 0, 0});
        EXPECT_EQ(Splash_GetVideoWindow().fullscreen, fullscreen);
        EXPECT_EQ(Splash_GetVideoWindow().windowed, !fullscreen);
    }
    EXPECT_TRUE(ErrorLog::Texts().empty());
    Platform_SetWindowOptions(savedOptions);
    GR_Window_SetCursorCode(savedCode);
    g_MainWindow.cursorEntry = savedEntry;
}

TEST_F(Actions, ParticleActionsKeepTheirOwnSystemAndSlots) {
    CallAs(m_self, "action_partemit_burst", {0, 0, 10});
    EXPECT_TRUE(ErrorLog::Has("The particle emitter must first be created."));
    ErrorLog::Texts().clear();
    // A type action on a number never used makes the system and the type.
    EXPECT_EQ(ParticleSystem_Count(), 1); // the burst above made the system already
    CallAs(m_self, "action_parttype_life", {4, 10, 20});
    ASSERT_TRUE(ParticleType_Exists(0));
    EXPECT_EQ(ParticleType_Get(0)->lifeMin, 10);
    CallAs(m_self, "action_parttype_speed", {4, 1, 2, 90, 90, 0.25});
    EXPECT_FLOAT_EQ(ParticleType_Get(0)->speedIncrement, -0.25f);
    // Secondary types: an empty slot passes -1 on.
    CallAs(m_self, "action_parttype_secondary", {4, 9, 1, 4, 2});
    EXPECT_EQ(ParticleType_Get(0)->stepType, -1);
    EXPECT_EQ(ParticleType_Get(0)->deathType, 0);
    CallAs(m_self, "action_partemit_create", {2, 0, 10, 20, 30, 40});
    CallAs(m_self, "action_partemit_burst", {2, 4, 5});
    EXPECT_TRUE(ErrorLog::Texts().empty());
    EXPECT_EQ(Particles_Count(0), 5);
    for (const Particle& p : ParticleSystem_Get(0)->particles) {
        EXPECT_GE(p.x, 10);
        EXPECT_LE(p.x, 20);
    }
    // Destroying an emitter number frees its slot; creating it again makes a new emitter.
    CallAs(m_self, "action_partemit_destroy", {2});
    CallAs(m_self, "action_partemit_burst", {2, 4, 5});
    EXPECT_TRUE(ErrorLog::Has("The particle emitter must first be created."));
    CallAs(m_self, "action_partemit_create", {2, 1, 0, 0, 0, 0});
    EXPECT_TRUE(ParticleEmitter_Exists(0, 0));
    // Creating the system again keeps the one system and empties every slot.
    CallAs(m_self, "action_partsyst_create", {-20});
    CallAs(m_self, "action_partsyst_create", {-30});
    EXPECT_EQ(ParticleSystem_Count(), 1);
    EXPECT_FLOAT_EQ(ParticleSystem_Get(0)->depth, -30);
    EXPECT_EQ(Particles_Count(0), 0);
    EXPECT_FALSE(ParticleType_Exists(0)); // emptying the slot freed its type
    CallAs(m_self, "action_parttype_life", {4, 1, 2});
    ASSERT_TRUE(ParticleType_Exists(0)); // slot 4 was emptied: a new type in the freed place
    EXPECT_FLOAT_EQ(ParticleType_Get(0)->speedIncrement, 0.0f);
    // A game that makes its system again and again keeps one type a slot it uses.
    for (int k = 0; k < 50; ++k) {
        CallAs(m_self, "action_partsyst_create", {0});
        for (int slot = 0; slot < 16; ++slot) CallAs(m_self, "action_parttype_life", {slot, 1, 2});
    }
    EXPECT_TRUE(ParticleType_Exists(15));
    EXPECT_FALSE(ParticleType_Exists(16));
    CallAs(m_self, "action_partsyst_create", {0});
    for (int type = 0; type < 16; ++type) EXPECT_FALSE(ParticleType_Exists(type)) << type;
    CallAs(m_self, "action_parttype_life", {4, 1, 2});
    CallAs(m_self, "action_partsyst_destroy");
    EXPECT_FALSE(ParticleSystem_Exists(0));
    CallAs(m_self, "action_parttype_gravity", {17, 1, 270}); // outside the slots: ignored
    EXPECT_FALSE(ParticleType_Exists(1));
    EXPECT_TRUE(ParticleType_Exists(0)); // the types outlive the system
}

// The effect action makes its effect below the instances when its last argument is true, else above them; with the
// relative flag the position is self's plus the one given.
TEST_F(Actions, EffectActionChoosesBelowOrAbove) {
    CallAs(m_self, "action_effect", {1, 10, 10, 1, 0xFFFFFF, 1});
    EXPECT_EQ(Particles_Count(Effect_System(true)), 1);
    EXPECT_EQ(Particles_Count(Effect_System(false)), 0);
    m_self->SetPosition(100, 50);
    CallAs(m_self, "action_set_relative", {1});
    CallAs(m_self, "action_effect", {1, 10, 10, 1, 0xFFFFFF, 0});
    CallAs(m_self, "action_set_relative", {0});
    ASSERT_EQ(Particles_Count(Effect_System(false)), 1);
    EXPECT_EQ(ParticleSystem_Get(Effect_System(false))->particles[0].x, 110);
    EXPECT_EQ(ParticleSystem_Get(Effect_System(false))->particles[0].y, 60);
}

// The emitters of a destroyed action system go with it: each emitter number has to be made again, and then names
// its own emitter of the new system, never another number's.
TEST_F(Actions, EmitterNumbersOfADestroyedSystemAreMadeAgain) {
    CallAs(m_self, "action_parttype_life", {3, 50, 50});
    CallAs(m_self, "action_partemit_create", {0, 0, 10, 10, 10, 10});
    CallAs(m_self, "action_partemit_create", {1, 0, 20, 20, 20, 20});
    CallAs(m_self, "action_partsyst_destroy");
    CallAs(m_self, "action_partemit_burst", {0, 3, 1});
    EXPECT_TRUE(ErrorLog::Has("The particle emitter must first be created."));
    ErrorLog::Texts().clear();
    ASSERT_TRUE(ParticleSystem_Exists(0)); // the burst made the new system
    EXPECT_EQ(Particles_Count(0), 0);
    // Number 1 made again gets the new system's first emitter; number 0, never made again, does not reach it.
    CallAs(m_self, "action_partemit_create", {1, 0, 20, 20, 20, 20});
    CallAs(m_self, "action_partemit_burst", {0, 3, 4});
    EXPECT_TRUE(ErrorLog::Has("The particle emitter must first be created."));
    EXPECT_EQ(Particles_Count(0), 0);
    CallAs(m_self, "action_partemit_destroy", {0});
    EXPECT_TRUE(ParticleEmitter_Exists(0, 0));
    CallAs(m_self, "action_partemit_burst", {1, 3, 2});
    ASSERT_EQ(Particles_Count(0), 2);
    for (const Particle& p : ParticleSystem_Get(0)->particles) EXPECT_FLOAT_EQ(p.x, 20);
    EXPECT_EQ(CallAs(m_self, "action_cd_present").Num(), 0);
}

class DrawingActions : public SpriteDeviceTest {
protected:
    void SetUp() override {
        SpriteDeviceTest::SetUp();
        RegisterActions();
        ErrorLog::Install();
        m_surface = GR_Surface_Create(64, 32, -1);
        GR_Surface_SetTarget(0, m_surface);
        GR_Transform_SetView2D(0, 0, 64, 32, 0);
        GR_Draw_Clear(0xFF000000u);
    }
    void TearDown() override {
        GR_Surface_ResetTarget();
        g_ActionRelative = false;
        SpriteDeviceTest::TearDown();
    }
    uint32_t Pixel(int x, int y) {
        GraphicsFlush();
        uint32_t* p = GR_Surface_ReadPixels(m_surface, x, y, 1, 1);
        uint32_t v = p ? p[0] : 0;
        MEM_FREE(p);
        return v;
    }
    int m_surface = -1;
};

TEST_F(DrawingActions, GradientsRunAcrossAndDown) {
    auto red = [](uint32_t p) { return (p >> 16 & 0xFF) > 0xF0 && (p & 0xFF) < 0x10; }; // 0xAARRGGBB
    auto blue = [](uint32_t p) { return (p >> 16 & 0xFF) < 0x10 && (p & 0xFF) > 0xF0; };
    Call("action_draw_gradient_hor", {0, 0, 63, 15, 0x0000FF, 0xFF0000});
    EXPECT_TRUE(red(Pixel(0, 8)));   // red on the left
    EXPECT_TRUE(blue(Pixel(63, 8))); // blue on the right
    Call("action_draw_gradient_vert", {0, 16, 63, 31, 0x0000FF, 0xFF0000});
    EXPECT_TRUE(red(Pixel(30, 16))); // red on top
    EXPECT_TRUE(blue(Pixel(30, 31)));
}

TEST_F(DrawingActions, SpritesDrawTheImageSelfShowsAndMissingOnesAreReported) {
    int sprite = FourFrameSprite();
    CInstance self(0, 0, 100001, -1, false);
    self.imageIndex = 2;
    CallAs(&self, "action_draw_sprite", {sprite, 16, 16, -1});
    EXPECT_EQ(Pixel(18, 18), 0xFF0000FFu); // frame 2: blue
    g_ActionRelative = true;
    self.SetPosition(30, 0);
    CallAs(&self, "action_draw_sprite", {sprite, 16, 16, 1});
    EXPECT_EQ(Pixel(48, 18), 0xFF00FF00u); // frame 1, 30 pixels further right
    CallAs(&self, "action_draw_sprite", {99, 0, 0, 0});
    EXPECT_TRUE(ErrorLog::Has("Trying to draw a non-existing sprite."));
    CallAs(&self, "action_draw_background", {99, 0, 0, 0});
    EXPECT_TRUE(ErrorLog::Has("Trying to draw a non-existing background."));
}

TEST_F(DrawingActions, HealthBarBackIsDrawnForPositiveIndicesOnly) {
    const double health = g_RunVars.health;
    g_RunVars.health = 0; // no bar: only the back (and its border) can be drawn
    CInstance self(0, 0, 100001, -1, false);
    for (auto [backIndex, expected] : {std::pair<int, uint32_t>{0, 0xFFFFFFFFu}, {-1, 0xFFFFFFFFu}, {2, 0xFF808080u}}) {
        GR_Draw_Clear(0xFFFFFFFFu);
        CallAs(&self, "action_draw_health", {4, 4, 40, 20, backIndex, 2});
        EXPECT_EQ(Pixel(20, 12), expected) << "back index " << backIndex;
    }
    g_RunVars.health = health;
}

// A motion-planning grid draws each cell as a filled rectangle: red where it is forbidden, green where it is free.
TEST_F(DrawingActions, MotionGridsDrawForbiddenCellsRedAndFreeOnesGreen) {
    int id;
    if (!Code_Function_Find("mp_grid_create", &id)) MotionInstance_Register();
    CInstance self(0, 0, 100001, -1, false);
    double grid = CallAs(&self, "mp_grid_create", {0, 0, 4, 2, 16, 16}).Num();
    ASSERT_GE(grid, 0);
    CallAs(&self, "mp_grid_add_cell", {grid, 1, 0});
    GR_Draw_Clear(0xFF000000u);
    CallAs(&self, "mp_grid_draw", {grid});
    for (int row = 0; row < 2; row++)
        for (int column = 0; column < 4; column++)
            EXPECT_EQ(Pixel(column * 16 + 8, row * 16 + 8), column == 1 && row == 0 ? 0xFFFF0000u : 0xFF008000u)
                << column << ", " << row;
    MotionGrid_FreeAll();
}
} // namespace
