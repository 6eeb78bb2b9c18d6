// The action builtins that run events or look at the room: creating objects (the relative flag inside and after
// the new instance's events), killing self, the no-more-lives and no-more-health events, wrapping at the room's
// edges, the highscore square and the room-order tests, called through the builtin registry as events call them.
#include "../Object/ObjectTestSupport.h"
#include "../TestSupport/BuiltinCall.h"
#include "Function/Function_Action.h"
#include "Object/Object_Main.h"
#include "Room/Room_Main.h"
#include "Run/Run_Score.h"
#include "Support/Support_Random.h"
#include "Variable/Variable_BuiltIn.h"
#include <cstring>
#include <vector>

namespace {

class ActionEvents : public ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        int id;
        if (!Code_Function_Find("action_move", &id)) Function_Action_Register();
        ErrorLog::Install();
        g_ActionRelative = false;
        m_lives = g_RunVars.lives;
        m_health = g_RunVars.health;
        m_room->width = 200;
        m_room->height = 100;
        MakeObject(0, "obj_maker");
        MakeObject(1, "obj_made");
    }
    void TearDown() override {
        g_ActionRelative = false;
        g_RunVars.lives = m_lives;
        g_RunVars.health = m_health;
        ObjectTest::TearDown();
    }
    int32_t m_lives = 0;
    double m_health = 0;
};

// The create event of an instance made by an action starts with the relative flag clear; the event that made it
// still has the flag set afterwards. With motion, speed and direction are set before the new instance's events.
TEST_F(ActionEvents, CreatedInstancesRunTheirEventsWithTheFlagClear) {
    std::vector<bool> flagInCreate;
    std::vector<float> speedInCreate, directionInCreate;
    On(Object_Get(1), EVENT_CREATE, 0, [&](CInstance* self, CInstance*) {
        flagInCreate.push_back(g_ActionRelative);
        speedInCreate.push_back(self->speed);
        directionInCreate.push_back(self->direction);
    });
    CInstance* maker = Create(0, 50, 20);
    CallWithSelf(maker, "action_set_relative", {1});
    CallWithSelf(maker, "action_create_object", {1, 5, 6});
    EXPECT_TRUE(g_ActionRelative);
    CallWithSelf(maker, "action_create_object_motion", {1, 0, 0, 3, 90});
    ASSERT_EQ(flagInCreate.size(), 2u);
    EXPECT_FALSE(flagInCreate[0]);
    EXPECT_FALSE(flagInCreate[1]);
    EXPECT_FLOAT_EQ(speedInCreate[1], 3);
    EXPECT_FLOAT_EQ(directionInCreate[1], 90);
    std::vector<CInstance*> made;
    for (CInstance* i = m_room->activeList.head; i; i = i->next)
        if (i->objectIndex == 1) made.push_back(i);
    ASSERT_EQ(made.size(), 2u);
    EXPECT_FLOAT_EQ(made[0]->x + made[1]->x, 55 + 50); // the first at (55, 26), the second at self's position
    CallWithSelf(maker, "action_create_object", {7, 0, 0});
    EXPECT_TRUE(ErrorLog::Has("Creating instance for non-existing object: 7"));
    EXPECT_EQ(flagInCreate.size(), 2u);
    // None of four objects exists: nothing, and no message.
    ErrorLog::Texts().clear();
    CallWithSelf(maker, "action_create_object_random", {7, 8, 9, 10, 0, 0});
    EXPECT_TRUE(ErrorLog::Texts().empty());
    EXPECT_EQ(flagInCreate.size(), 2u);
}

// Lives and health falling to 0 or below run the no-more-lives (7, 6) and no-more-health (7, 9) events of every
// instance once; a change that starts at 0 or below runs nothing.
TEST_F(ActionEvents, LivesAndHealthRunTheirEventsWhenTheyRunOut) {
    int livesEvents = 0, healthEvents = 0;
    On(Object_Get(0), EVENT_OTHER, 6, [&](CInstance*, CInstance*) { ++livesEvents; });
    On(Object_Get(0), EVENT_OTHER, 9, [&](CInstance*, CInstance*) { ++healthEvents; });
    CInstance* a = Create(0);
    Create(0);
    struct Case {
        const char* action;
        double start, value;
        bool relative;
        int events;
    } cases[] = {
        {"action_set_life", 1, 0, false, 2},  {"action_set_life", 0, -1, false, 0},
        {"action_set_life", 3, -3, true, 2},  {"action_set_life", 3, 1, false, 0},
        {"action_set_health", 10, 0, false, 2}, {"action_set_health", 0, -5, false, 0},
        {"action_set_health", 50, -60, true, 2}, {"action_set_health", 0.5, 0.25, false, 0},
    };
    for (const Case& c : cases) {
        bool lives = std::string(c.action) == "action_set_life";
        if (lives) g_RunVars.lives = (int32_t)c.start;
        else g_RunVars.health = c.start;
        livesEvents = healthEvents = 0;
        g_ActionRelative = c.relative;
        CallWithSelf(a, c.action, {c.value});
        g_ActionRelative = false;
        EXPECT_EQ(lives ? livesEvents : healthEvents, c.events) << c.action << " from " << c.start;
        EXPECT_EQ(lives ? healthEvents : livesEvents, 0) << c.action;
    }
}

TEST_F(ActionEvents, KillObjectRunsDestroyAndCleanUpOnce) {
    std::vector<std::string> ran;
    On(Object_Get(0), EVENT_DESTROY, 0, [&](CInstance*, CInstance*) { ran.push_back("destroy"); });
    On(Object_Get(0), EVENT_CLEANUP, 0, [&](CInstance*, CInstance*) { ran.push_back("cleanup"); });
    CInstance* a = Create(0);
    CallWithSelf(a, "action_kill_object");
    CallWithSelf(a, "action_kill_object");
    EXPECT_EQ(ran, (std::vector<std::string>{"destroy", "cleanup"}));
    EXPECT_TRUE(a->markedForDeletion);
}

// Wrapping moves an instance leaving the room by the room's size plus its sprite's (here none), only in the
// direction it moves and only on the axes asked for.
TEST_F(ActionEvents, WrapFollowsTheMotionAndTheAxesAsked) {
    CInstance* a = Create(0);
    struct Case {
        int how;
        float x, y, hspeed, vspeed, wantX, wantY;
    } cases[] = {
        {0, -5, -5, -1, -1, 195, -5}, {1, -5, -5, -1, -1, -5, 95}, {2, -5, -5, -1, -1, 195, 95},
        {2, 200, 100, 1, 1, 0, 0},    {2, -5, -5, 1, 1, -5, -5},   {3, -5, -5, -1, -1, -5, -5},
        {0, 250, 0, 0, 0, 250, 0},
    };
    for (const Case& c : cases) {
        a->SetPosition(c.x, c.y);
        a->SetHSpeed(c.hspeed);
        a->SetVSpeed(c.vspeed);
        CallWithSelf(a, "action_wrap", {c.how});
        EXPECT_FLOAT_EQ(a->x, c.wantX) << c.how << " " << c.x;
        EXPECT_FLOAT_EQ(a->y, c.wantY) << c.how << " " << c.y;
    }
}

// The dice: sides of 1 or less always answer 1; with 2 sides a draw below 2000 answers 1 for 0 .. 1000.
TEST_F(ActionEvents, DiceThrowsOneInSides) {
    CInstance* a = Create(0);
    for (double sides : {1.0, 0.5, 0.0, -3.0}) EXPECT_EQ(CallWithSelf(a, "action_if_dice", {sides}).Num(), 1) << sides;
    Random_SetSeed(11);
    int ones = 0;
    const int throws = 20000;
    for (int i = 0; i < throws; ++i) ones += CallWithSelf(a, "action_if_dice", {2}).Num() == 1;
    EXPECT_NEAR((double)ones / throws, 1001.0 / 2000.0, 0.02);
    Random_SetSeed(11);
    ones = 0;
    for (int i = 0; i < throws; ++i) ones += CallWithSelf(a, "action_if_dice", {10}).Num() == 1;
    EXPECT_NEAR((double)ones / throws, 1001.0 / 10000.0, 0.01);
}

// The highscore action draws the table into a 200-pixel square about the room's centre: in a 640 x 480 room from
// (220, 140) to (420, 340), names at its left edge, scores ending at its right one, a tenth of its height apart. The
// room-order tests look at the room order: the first room has no previous one, the last no next one.
TEST_F(ActionEvents, TheHighscoreSquareIsCentredAndTheRoomOrderIsTested) {
    int id;
    if (!Code_Function_Find("draw_highscore", &id)) Highscore_RegisterBuiltins();
    m_room->width = 640;
    m_room->height = 480;
    static std::vector<std::vector<float>> drawn;
    drawn.clear();
    HighscoreTextHooks hooks;
    hooks.draw = [](float x, float y, const char* t) { drawn.push_back({x, y, (float)std::strlen(t) * 8}); };
    hooks.width = [](const char* t) { return (float)std::strlen(t) * 8; };
    Highscore_SetTextHooks(hooks);
    Highscore_Clear();
    CInstance* a = Create(0);
    CallWithSelf(a, "action_highscore_show", {0, 0, 0, 0, 0, 0, "", "", "", "", ""});
    Highscore_SetTextHooks(HighscoreTextHooks{});
    ASSERT_EQ(drawn.size(), 20u);
    EXPECT_EQ(drawn.front(), (std::vector<float>{220, 140, drawn.front()[2]}));
    EXPECT_EQ(drawn[1][0] + drawn[1][2], 420) << "the first score ends at the right edge";
    EXPECT_EQ(drawn[19][1], 320) << "the tenth place, 9 x 20 below the top";

    const struct {
        std::vector<int32_t> order;
        int32_t room;
        double previous, next;
    } cases[] = {{{0, 1, 2}, 0, 0, 1}, {{0, 1, 2}, 1, 1, 1}, {{0, 1, 2}, 2, 1, 0}, {{5}, 5, 0, 0}};
    const int32_t room = g_RunVars.roomIndex;
    for (const auto& c : cases) {
        Room_SetOrder(c.order.data(), (int32_t)c.order.size());
        g_RunVars.roomIndex = c.room;
        EXPECT_EQ(CallWithSelf(a, "action_if_previous_room").Num(), c.previous) << c.room;
        EXPECT_EQ(CallWithSelf(a, "action_if_next_room").Num(), c.next) << c.room;
    }
    g_RunVars.roomIndex = room;
    Room_SetOrder(nullptr, 0);
}

}  // namespace
