/*
 * Tests how events are looked up and run on instances: inheritance through parent objects, the
 * recursion limit, filtering while a room change or an error is pending, the prebuilt event and
 * collision lists, target iteration and timeline moments. Most tests build objects with the
 * fixture, attach lambdas as handlers, fire events through PerformEvent_Instance and then compare
 * what the handlers recorded. The last test swaps in a runner that goes through Code_Execute with
 * real code objects instead. Handlers report through captured locals or file-level globals, and a
 * test that changes global hooks or pointers to its own locals must undo that before it ends.
 */
#include "ObjectTestSupport.h"
#include "Code/Code_Link.h"
#include "Code/Code_Script.h"

TEST_F(ObjectTest, ChildRunsItsParentsEventWithTheParentAsEventObject) {
    CGameObject* parent = MakeObject(0, "obj_parent");
    MakeObject(1, "obj_child", 0);
    std::vector<int32_t> seen;
    // Records the object that owns the running event next to the object of the instance it runs
    // on, which differ when the event is inherited.
    On(parent, EVENT_STEP, 0, [&](CInstance* self, CInstance*) { seen.push_back(g_CurrentEventObject); seen.push_back(self->objectIndex); });
    CInstance* child = Create(1);
    PerformEvent_Instance(child, child, EVENT_STEP, 0);
    // 0 is the parent that defines the step event and 1 is the child's own index, so the inherited
    // handler still sees the child as self.
    EXPECT_EQ(seen, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(g_CurrentEventObject, -1); // restored
    // The child has no step event of its own; HasEvent counts the one it inherits.
    EXPECT_TRUE(Object_Get(1)->HasEvent(EVENT_STEP, 0));
    EXPECT_TRUE(Object_Get(1)->HasAncestor(0));
    EXPECT_FALSE(Object_Get(0)->HasAncestor(1));
}

TEST_F(ObjectTest, CollisionEventAgainstAParentReactsToItsChildren) {
    CGameObject* p = MakeObject(0, "P");
    MakeObject(1, "Q");
    MakeObject(2, "R", 1);
    On(p, EVENT_COLLISION, 1, [](CInstance*, CInstance*) {});
    int32_t owner = -1;
    // P's only collision event is against object 1. Asking for object 2 finds it because R's
    // parent is 1, and owner receives 0, the object that holds the event.
    EXPECT_NE(p->FindEvent(EVENT_COLLISION, 2, &owner), nullptr);
    EXPECT_EQ(owner, 0);
    // P itself is neither Q nor a descendant of Q, so the event does not match it.
    EXPECT_EQ(p->FindEvent(EVENT_COLLISION, 0), nullptr);
}

TEST_F(ObjectTest, EventRecursionStopsAtTheThirtyThirdLevel) {
    CGameObject* o = MakeObject(0, "o");
    int depth = 0, maxDepth = 0;
    // The handler fires its own event again without end, so only the limit inside
    // PerformEvent_Instance can stop it. The depth is counted down on the way out, and maxDepth
    // keeps the deepest level reached.
    On(o, EVENT_OTHER, 10, [&](CInstance* self, CInstance* other) {
        ++depth;
        maxDepth = std::max(maxDepth, depth);
        PerformEvent_Instance(self, other, EVENT_OTHER, 10);
        --depth;
    });
    CInstance* i = Create(0);
    PerformEvent_Instance(i, i, EVENT_OTHER, 10);
    // 32 nested handlers run; the 33rd call reports the error and returns without running one. The
    // handlers above it then unwind normally, which is why there is a single error and the counter
    // ends at 0.
    EXPECT_EQ(maxDepth, 32);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0], "PerformEvent recursion depth failure - check for infinite loops, check objects for parenting");
    EXPECT_EQ(g_EventRecursion, 0);
}

TEST_F(ObjectTest, InvalidEventArgumentsAreFatal) {
    CGameObject* o = MakeObject(0, "o");
    // One call has a type out of range, the other a negative subtype. Each returns null and adds
    // one report, and the test goes on because the fixture's reporter only records the text.
    EXPECT_EQ(o->GetEvent(15, 0), nullptr);
    EXPECT_EQ(o->GetEvent(3, -1), nullptr);
    EXPECT_EQ(Errors(), (std::vector<std::string>{"Invalid event argument", "Invalid event argument"}));
}

TEST_F(ObjectTest, PendingRoomChangeFiltersEvents) {
    CGameObject* o = MakeObject(0, "o");
    std::vector<int32_t> ran;
    for (int32_t t : {EVENT_STEP, EVENT_ALARM, EVENT_DRAW, EVENT_OTHER})
        On(o, t, 0, [&ran, t](CInstance*, CInstance*) { ran.push_back(t); });
    CInstance* plain = Create(0);
    CInstance* keeper = Create(0);
    keeper->persistent = 1;
    // A value other than -1 stands for a requested room change; the fixture starts each test with
    // -1.
    Run_RoomChangeRequest = 2;
    PerformEvent_All(EVENT_STEP, 0);
    for (int32_t t : {EVENT_STEP, EVENT_ALARM, EVENT_DRAW, EVENT_OTHER}) {
        PerformEvent_Instance(plain, plain, t, 0);
        PerformEvent_Instance(keeper, keeper, t, 0);
    }
    // Of the eight direct calls just two run, one alarm and one other event, and PerformEvent_All
    // adds no step. The list holds event types only, so it does not tell which instance ran them.
    EXPECT_EQ(ran, (std::vector<int32_t>{EVENT_ALARM, EVENT_OTHER}));
    Run_RoomChangeRequest = -1;
    // A clean-up event is skipped while an error is pending.
    On(o, EVENT_CLEANUP, 0, [&](CInstance*, CInstance*) { ran.push_back(EVENT_CLEANUP); });
    g_VMErrorOccurred = true;
    PerformEvent_Instance(plain, plain, EVENT_CLEANUP, 0);
    g_VMErrorOccurred = false;
    PerformEvent_Instance(plain, plain, EVENT_CLEANUP, 0);
    EXPECT_EQ(ran.back(), EVENT_CLEANUP);
    // The size matters as well as the last entry: alarm, other and a single clean-up make 3, so
    // the call made under the error flag added nothing.
    EXPECT_EQ(ran.size(), 3u);
}

TEST_F(ObjectTest, ObjectListsAndCollisionPairs) {
    CGameObject* a = MakeObject(0, "a");
    CGameObject* b = MakeObject(1, "b");
    MakeObject(2, "c", 0);
    On(a, EVENT_STEP, 2, [](CInstance*, CInstance*) {});
    On(a, EVENT_COLLISION, 1, [](CInstance*, CInstance*) {});
    On(b, EVENT_COLLISION, 0, [](CInstance*, CInstance*) {});
    // The lists are computed from the objects' events, so this has to follow the On calls.
    ObjectLists_Build();
    const ObjectEventListEntry& e = ObjectEventList[EVENT_STEP][2];
    ASSERT_EQ(e.count, 2);
    EXPECT_EQ(e.objects[0], 0);
    EXPECT_EQ(e.objects[1], 2); // inherited
    // a-b and b-a make one pair; c inherits a's event against b, and b's event against a reaches c.
    int ab = 0;
    // Counts the pair in either order, since the test does not depend on which object is stored
    // first.
    for (int32_t k = 0; k < g_CollisionPairCount; ++k) {
        const CollisionPair& p = g_CollisionPairs[k];
        if ((p.objectIndex == 0 && p.otherIndex == 1) || (p.objectIndex == 1 && p.otherIndex == 0)) ++ab;
    }
    EXPECT_EQ(ab, 1);
    EXPECT_TRUE(a->flags & OBJECT_COLLIDES);
}

TEST_F(ObjectTest, ObjectAddNamesTheNewObject) {
    for (int32_t i = 0; i < 20; ++i) MakeObject(i, "x");
    // Indices 0 to 19 are taken, so the new object gets 20, and its default name ends in that
    // index.
    EXPECT_EQ(Object_Add(), 20);
    EXPECT_STREQ(Object_GetName(20), "__newobject20");
    EXPECT_STREQ(Object_GetName(99), "<undefined>");
    EXPECT_EQ(Object_Find("__newobject20"), 20);
    // The lookup by name is case-sensitive.
    EXPECT_EQ(Object_Find("__NEWOBJECT20"), -1);
}

TEST_F(ObjectTest, TargetIterationVisitsObjectListsThenPendingChanges) {
    MakeObject(0, "base");
    MakeObject(1, "child", 0);
    MakeObject(2, "other");
    CInstance* a = Create(0);
    CInstance* b = Create(1);
    CInstance* c = Create(2);
    c->ChangeObject(0); // not yet in base's lists: found through the pending array
    std::vector<CInstance*> seen;
    TargetIterator it;
    for (TargetIterator_Init(&it, 0, nullptr, nullptr, false); CInstance* i = TargetIterator_Current(&it);
         TargetIterator_Next(&it))
        seen.push_back(i);
    EXPECT_EQ(seen, (std::vector<CInstance*>{a, b, c}));
    seen.clear();
    // Target -3 visits all instances of the room, whatever their object.
    for (TargetIterator_Init(&it, -3, nullptr, nullptr, false); CInstance* i = TargetIterator_Current(&it);
         TargetIterator_Next(&it))
        seen.push_back(i);
    EXPECT_EQ(seen.size(), 3u);
    // 77 names no object, so the iterator is already at its end after the init.
    TargetIterator_Init(&it, 77, nullptr, nullptr, false);
    EXPECT_EQ(TargetIterator_Current(&it), nullptr);
}

// Nothing to visit: the whole room when it is empty, an object that has no instances and no pending changes; a
// parent index that names no object gives no parent at all.
TEST_F(ObjectTest, EmptyTargetsVisitNothingAndAMissingParentIsNoAncestor) {
    MakeObject(0, "lonely");
    MakeObject(1, "orphan", 50); // no object 50
    TargetIterator it;
    for (int32_t target : {-3, 0, 1}) {
        TargetIterator_Init(&it, target, nullptr, nullptr, true);
        EXPECT_EQ(TargetIterator_Current(&it), nullptr) << target;
    }
    for (int32_t index : {50, 0, 1, -1, -100}) {
        EXPECT_FALSE(Object_Get(0)->HasAncestor(index)) << index;
        EXPECT_FALSE(Object_Get(1)->HasAncestor(index)) << index;
    }
}

namespace {
// The lookup below has no parameter for user data, so the test hands it the event through this
// global.
CEvent* g_momentEvent = nullptr;
// Knows a single moment, number 1 of timeline 3. For others it returns false and leaves out
// untouched, which the caller treats as nothing to run.
bool MomentOfTimeline3(int32_t timeline, int32_t moment, TimelineMoment* out) {
    if (timeline != 3 || moment != 1) return false;
    out->stepTime = 40;
    out->event = g_momentEvent;
    return true;
}
} // namespace

TEST_F(ObjectTest, TimelineMomentsRunWithTheTimelineAsEventObject) {
    MakeObject(0, "o");
    CInstance* i = Create(0);
    CEvent moment;
    std::vector<int32_t> seen;
    moment.SetCode(AsCode(Code([&](CInstance* self, CInstance*) {
        seen = {g_CurrentEventType, g_CurrentEventSubtype, g_CurrentEventObject, g_EventRecursion, self->id};
    })));
    g_momentEvent = &moment;
    PerformTimelineMoment(i, i, 3, 1); // no timelines installed: nothing runs
    EXPECT_TRUE(seen.empty());
    Event_SetTimelineMomentLookup(MomentOfTimeline3);
    PerformTimelineMoment(i, i, 3, 0); // a moment without code
    EXPECT_TRUE(seen.empty());
    PerformTimelineMoment(i, i, 3, 1);
    // In order: the event type used for timeline moments, the moment's stepTime as subtype, the
    // timeline index as event object, a recursion count still at 0, and the instance's id.
    EXPECT_EQ(seen, (std::vector<int32_t>{100000, 40, 3, 0, i->id}));
    EXPECT_EQ(g_CurrentEventType, -1); // restored
    seen.clear();
    // A pending room change also keeps timeline moments from running.
    Run_RoomChangeRequest = 1;
    PerformTimelineMoment(i, i, 3, 1);
    EXPECT_TRUE(seen.empty());
    // The fixture does not reset the lookup, and g_momentEvent points at a local of this test, so
    // both are cleared here.
    Event_SetTimelineMomentLookup(nullptr);
    g_momentEvent = nullptr;
}

namespace {
// Compiled event functions of the test below: the step event raises a runtime error while `g_stepFails` is set
// and otherwise destroys the other instance (its clean-up event runs); the clean-up event counts its runs.
bool g_stepFails = false;
CInstance* g_victim = nullptr;
int g_cleanUps = 0;
void StepEvent(CInstance*, CInstance*) {
    if (g_stepFails) {
        VM_HandlerError(nullptr, "step failed");
        return;
    }
    if (g_victim) PerformEvent_Instance(g_victim, g_victim, EVENT_CLEANUP, 0);
}
void CleanUpEvent(CInstance*, CInstance*) { ++g_cleanUps; }
} // namespace

TEST_F(ObjectTest, AnErrorInOneEventDoesNotHoldBackTheCleanUpEventsOfLaterCode) {
    // The events run as a game's do: the event's code object through Code_Execute into its compiled function.
    Event_SetCodeRunner([](CInstance* self, CInstance* other, CCode* code) {
        // The result slot must hold a valid value before the call and is released after it,
        // whatever the event returned.
        QNValue result = QNValue_MakeUndefined();
        Code_Execute(self, other, code, &result, 0);
        QNValue_Free(&result);
    });
    static const CompiledFunctionEntry step = {"kxl_Object_o_3_0", reinterpret_cast<TCompiledFunction>(StepEvent)};
    static const CompiledFunctionEntry cleanUp = {"kxl_Object_v_12_0",
                                                  reinterpret_cast<TCompiledFunction>(CleanUpEvent)};
    CCode stepCode(-1, 0), cleanUpCode(-1, 0);
    // Real code objects are needed here because Code_Execute reads them; the fixture's On would
    // attach a TestCode, which this runner cannot execute.
    stepCode.m_pFunction = &step;
    cleanUpCode.m_pFunction = &cleanUp;
    CGameObject* o = MakeObject(0, "o");
    CGameObject* v = MakeObject(1, "v");
    o->AddEvent(EVENT_STEP, 0)->SetCode(&stepCode);
    v->AddEvent(EVENT_CLEANUP, 0)->SetCode(&cleanUpCode);
    CInstance* runner = Create(0);
    g_victim = Create(1);
    g_cleanUps = 0;
    // One step raises a non-fatal error; the next step runs cleanly and ends the other instance.
    g_stepFails = true;
    PerformEvent_Instance(runner, runner, EVENT_STEP, 0);
    EXPECT_TRUE(g_VMErrorOccurred);
    EXPECT_EQ(Errors(), (std::vector<std::string>{"step failed"}));
    g_stepFails = false;
    // The error flag is still set when this step starts. The count of 1 shows that it no longer
    // holds back the clean-up fired from within the step.
    PerformEvent_Instance(runner, runner, EVENT_STEP, 0);
    EXPECT_EQ(g_cleanUps, 1);
    // While the error is the last thing that happened, a clean-up is still held back.
    g_stepFails = true;
    PerformEvent_Instance(runner, runner, EVENT_STEP, 0);
    PerformEvent_Instance(g_victim, g_victim, EVENT_CLEANUP, 0);
    EXPECT_EQ(g_cleanUps, 1);
    // The code objects are locals, while the objects live until TearDown, so the events must let
    // go of them first.
    o->FindEvent(EVENT_STEP, 0)->SetCode(nullptr);
    v->FindEvent(EVENT_CLEANUP, 0)->SetCode(nullptr);
    g_victim = nullptr;
    g_stepFails = false;
}
