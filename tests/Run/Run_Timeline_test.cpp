// Timelines: the table and the timeline builtins, the moment search, and instances running the moments their
// timeline position passes, forwards, backwards and looping, through the frame step's timeline phase.
#include "../Object/ObjectTestSupport.h"
#include "../TestSupport/BuiltinCall.h"
#include "Function/Function_Timeline.h"
#include "Run/Run_Loop.h"
#include "Run/Run_Subsystems.h"
#include "Runner/Runner_Load.h"
#include "Timeline/Timeline_Main.h"
#include <cstring>
#include <utility>

namespace {

class TimelineTest : public ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        ErrorLog::Install();
        TimeLine_Init();
        int id;
        if (!Code_Function_Find("timeline_add", &id)) Function_Timeline_Register();
        Event_SetTimelineMomentLookup(TimeLine_MomentLookup);
    }
    void TearDown() override {
        TimeLine_Free();
        ObjectTest::TearDown();
    }
    std::vector<int32_t> Times(int32_t timeline) {
        std::vector<int32_t> t;
        CTimeLine* tl = TimeLine_Get(timeline);
        for (int32_t i = 0; tl && i < tl->GetMomentCount(); ++i) t.push_back(tl->GetMomentTime(i));
        return t;
    }
};

TEST_F(TimelineTest, TheBuiltinsAddChangeAndDeleteTimelinesAndTheirMoments) {
    EXPECT_EQ(Call("timeline_add").Num(), 0);
    EXPECT_EQ(Call("timeline_add").Num(), 1);
    EXPECT_EQ(Call("timeline_add").Num(), 2);
    EXPECT_EQ(Call("timeline_add").Num(), 3);
    EXPECT_EQ(Call("timeline_get_name", {3}).Text(), "__newtimeline3");
    EXPECT_EQ(Call("timeline_name", {-1}).Text(), "<undefined>");
    EXPECT_EQ(Call("timeline_exists", {4}).Num(), 0);
    EXPECT_EQ(Call("timeline_size", {9}).Num(), -1);
    EXPECT_EQ(Call("timeline_max_moment", {9}).Num(), -1);
    EXPECT_EQ(Call("timeline_max_moment", {1}).Num(), 0);

    for (int step : {20, 10, 30, 15}) Call("timeline_moment_add_script", {1, step, 7});
    Call("timeline_moment_add_script", {1, 20, 8}); // the moment at 20 keeps its script
    EXPECT_EQ(Times(1), (std::vector<int32_t>{10, 15, 20, 30}));
    EXPECT_EQ(TimeLine_Get(1)->GetMoment(2)->scriptRef, 7 * 2 + 1);
    EXPECT_EQ(Call("timeline_size", {1}).Num(), 4);
    EXPECT_EQ(Call("timeline_max_moment", {1}).Num(), 30);
    Call("timeline_moment_clear", {1, 15});
    Call("timeline_moment_clear", {1, 25});
    EXPECT_EQ(Times(1), (std::vector<int32_t>{10, 20, 30}));
    Call("timeline_moment_add_script", {1, 40, -1}); // no script has that index
    Call("timeline_moment_add_script", {1, 41, 2000000000});
    EXPECT_EQ(Call("timeline_size", {1}).Num(), 3);

    // Deleting closes the slot: the later timelines move down with their names.
    Call("timeline_moment_add_script", {2, 5, 1});
    EXPECT_EQ(Call("timeline_delete", {1}).Num(), 1);
    EXPECT_EQ(Call("timeline_get_name", {1}).Text(), "__newtimeline2");
    EXPECT_EQ(Times(1), (std::vector<int32_t>{5}));
    EXPECT_EQ(TimeLine_Count(), 3);
    EXPECT_EQ(TimeLine_Find("__newtimeline2"), 1);
    EXPECT_EQ(TimeLine_Find("__NEWTIMELINE2"), -1);
    EXPECT_EQ(Call("timeline_delete", {3}).Num(), 0);
    EXPECT_TRUE(ErrorLog::Has("Trying to delete non-existing timeline."));
    Call("timeline_clear", {1});
    EXPECT_EQ(Call("timeline_size", {1}).Num(), 0);
    Call("timeline_moment_add", {1, 2, 3});
}

// A TMLN chunk whose middle slot has offset 0: that slot holds no timeline and no name, lookups pass over it,
// and a timeline added afterwards goes after every slot.
TEST_F(TimelineTest, AnEmptyChunkSlotStaysEmptyAndAddedTimelinesGoAfterIt) {
    std::vector<uint8_t> bytes(80, 0);
    auto put = [&](uint32_t at, uint32_t v) { std::memcpy(bytes.data() + at, &v, 4); };
    put(8, 3); // count, then the three record offsets
    put(12, 24);
    put(16, 0);
    put(20, 48);
    put(24, 60); // "first": one moment at step 5 without code, one at 9
    put(28, 2);
    put(32, 5);
    put(40, 9);
    put(48, 68); // "second": no moments
    std::memcpy(bytes.data() + 60, "first", 6);
    std::memcpy(bytes.data() + 68, "second", 7);
    DataView file;
    file.base = bytes.data();
    file.size = (uint32_t)bytes.size();
    std::string error;
    ASSERT_TRUE(TimeLine_Load(file, 8, 16, nullptr, &error)) << error;

    EXPECT_EQ(TimeLine_Count(), 3);
    EXPECT_EQ(Times(0), (std::vector<int32_t>{5, 9}));
    EXPECT_EQ(Call("timeline_exists", {1}).Num(), 0);
    EXPECT_EQ(Call("timeline_get_name", {1}).Text(), "<undefined>");
    EXPECT_EQ(Call("timeline_size", {1}).Num(), -1);
    EXPECT_EQ(Call("timeline_get_name", {2}).Text(), "second");
    EXPECT_EQ(TimeLine_Find("second"), 2);
    EXPECT_EQ(TimeLine_Find("Second"), -1);
    EXPECT_EQ(TimeLine_Find(""), -1);
    EXPECT_EQ(Call("timeline_delete", {1}).Num(), 0);
    EXPECT_EQ(TimeLine_Count(), 3);

    EXPECT_EQ(Call("timeline_add").Num(), 3);
    EXPECT_EQ(Call("timeline_get_name", {3}).Text(), "__newtimeline3");
    EXPECT_EQ(Call("timeline_exists", {1}).Num(), 0);
    // Deleting the first one moves every later slot down, the empty one too.
    EXPECT_EQ(Call("timeline_delete", {0}).Num(), 1);
    EXPECT_EQ(Call("timeline_exists", {0}).Num(), 0);
    EXPECT_EQ(Call("timeline_get_name", {1}).Text(), "second");
    EXPECT_EQ(TimeLine_Find("__newtimeline3"), 2);
}

TEST_F(TimelineTest, MomentSearchFindsTheFirstAtOrAfterAndTheLastAtOrBefore) {
    CTimeLine t;
    EXPECT_EQ(t.FindFirstAtOrAfter(3), 0);
    EXPECT_EQ(t.FindLastAtOrBefore(3), -1);
    for (int s : {10, 20, 30}) t.InsertMomentScript(s, 0);
    const std::pair<double, int> first[] = {{5, 0}, {10, 0}, {10.5, 1}, {30, 2}, {31, 3}};
    const std::pair<double, int> last[] = {{5, -1}, {10, 0}, {29.9, 1}, {40, 2}};
    for (auto& c : first) EXPECT_EQ(t.FindFirstAtOrAfter(c.first), c.second) << c.first;
    for (auto& c : last) EXPECT_EQ(t.FindLastAtOrBefore(c.first), c.second) << c.first;
    EXPECT_EQ(t.GetMomentTime(-1), 0);
    EXPECT_EQ(t.GetMomentTime(3), 0);
}

TEST_F(TimelineTest, InstancesRunTheMomentsTheirPositionPassesForwardsBackwardsAndLooping) {
    MakeObject(0, "obj_clock");
    int32_t tl = TimeLine_Add();
    std::vector<std::pair<int, int32_t>> ran; // (step, moment time)
    int step = 0;
    for (int32_t time : {0, 2, 5}) {
        CEvent* e = new CEvent();
        e->SetCode(AsCode(Code([&ran, &step, time](CInstance*, CInstance*) { ran.push_back({step, time}); })));
        TimeLine_Get(tl)->AddLoadedMoment(time, e);
    }
    CInstance* i = Create(0);
    i->timelineIndex = tl;
    i->timelineRunning = 1;
    i->timelineSpeed = 1;
    i->timelineLoop = 1;
    for (step = 1; step <= 8; ++step) HandleTimelines();
    // Positions 0..5 run the moments at 0, 2 and 5; past the last moment the loop starts again at 0.
    EXPECT_EQ(ran, (std::vector<std::pair<int, int32_t>>{{1, 0}, {3, 2}, {6, 5}, {7, 0}}));

    ran.clear();
    i->timelineLoop = 0;
    i->timelinePosition = 5;
    i->timelineSpeed = -2;
    for (step = 1; step <= 4; ++step) HandleTimelines();
    EXPECT_EQ(ran, (std::vector<std::pair<int, int32_t>>{{1, 5}, {2, 2}, {3, 0}}));

    // A stopped timeline, one that was deleted, and a paused instance run nothing.
    ran.clear();
    i->timelinePosition = 0;
    i->timelineSpeed = 1;
    i->timelineRunning = 0;
    HandleTimelines();
    i->timelineRunning = 1;
    i->timelineIndex = tl + 1;
    HandleTimelines();
    EXPECT_TRUE(ran.empty());
}

// A stopped timeline (speed 0) whose position is set ahead runs, in the next step, the moments it skipped over:
// from its previous position up to, not including, the new one.
TEST_F(TimelineTest, APositionSetAheadOnAStoppedTimelineRunsTheMomentsItSkipped) {
    MakeObject(0, "obj_clock");
    int32_t tl = TimeLine_Add();
    std::vector<int32_t> ran;
    for (int32_t time : {0, 5, 9, 10, 12}) {
        CEvent* e = new CEvent();
        e->SetCode(AsCode(Code([&ran, time](CInstance*, CInstance*) { ran.push_back(time); })));
        TimeLine_Get(tl)->AddLoadedMoment(time, e);
    }
    CInstance* i = Create(0);
    i->timelineIndex = tl;
    i->timelineRunning = 1;
    i->timelineSpeed = 0;
    HandleTimelines();
    EXPECT_TRUE(ran.empty());
    i->timelinePosition = 10;
    HandleTimelines();
    EXPECT_EQ(ran, (std::vector<int32_t>{0, 5, 9}));
    ran.clear();
    HandleTimelines();
    EXPECT_TRUE(ran.empty()) << "once run, they are behind it";
    EXPECT_EQ(i->timelinePosition, 10.0f);
}

TEST_F(TimelineTest, AMomentThatDeletesOrClearsItsOwnTimelineEndsTheWalk) {
    MakeObject(0, "obj_clock");
    std::vector<std::string> ran;
    // Timeline 0 has moments at 0, 1 and 2; its moment at `trigger` runs the builtin `what` on it. Timeline 1,
    // which takes index 0 when timeline 0 is deleted, has moments at the same times.
    auto build = [&](const char* what, int32_t trigger) {
        TimeLine_Free();
        TimeLine_Init();
        for (const char* name : {"own", "next"}) {
            int32_t tl = TimeLine_Add();
            for (int32_t time : {0, 1, 2}) {
                CEvent* e = new CEvent();
                std::string tag = std::string(name) + std::to_string(time);
                e->SetCode(AsCode(Code([&ran, tag, what, time, name, trigger](CInstance*, CInstance*) {
                    ran.push_back(tag);
                    if (time == trigger && std::string(name) == "own") Call(what, {0});
                })));
                TimeLine_Get(tl)->AddLoadedMoment(time, e);
            }
        }
    };
    for (const char* what : {"timeline_delete", "timeline_clear"}) {
        for (double speed : {3.0, -3.0}) {
            int32_t start = speed > 0 ? 0 : 2;
            build(what, start);
            ran.clear();
            CInstance* i = Create(0);
            i->timelineIndex = 0;
            i->timelineRunning = 1;
            i->timelineSpeed = speed;
            i->timelinePosition = (float)start;
            HandleTimelines();
            EXPECT_EQ(ran, (std::vector<std::string>{"own" + std::to_string(start)})) << what << " " << speed;
            i->timelineRunning = 0;
        }
    }

    // A moment that adds a moment to its own timeline (its moments move in memory) lets the walk go on.
    TimeLine_Free();
    TimeLine_Init();
    int32_t tl = TimeLine_Add();
    CEvent* e = new CEvent();
    e->SetCode(AsCode(Code([&ran](CInstance*, CInstance*) {
        ran.push_back("first");
        Call("timeline_moment_add_script", {0, 2, 0});
    })));
    TimeLine_Get(tl)->AddLoadedMoment(0, e);
    ran.clear();
    CInstance* i = Create(0);
    i->timelineIndex = tl;
    i->timelineRunning = 1;
    i->timelineSpeed = 3;
    HandleTimelines();
    EXPECT_EQ(ran, (std::vector<std::string>{"first"}));
    EXPECT_EQ(Times(tl), (std::vector<int32_t>{0, 2}));
}

} // namespace
