#include "ObjectTestSupport.h"
#include "../Sprite/Sprite_Fixture.h"
#include "Room/Room_Draw.h"
#include "Sprite/Sprite_Class.h"
#include <cmath>

TEST_F(ObjectTest, NewInstanceTakesItsObjectsDefaults) {
    CGameObject* o = MakeObject(3, "obj_ball", -1, 7);
    o->flags = OBJECT_SOLID | OBJECT_PERSISTENT | 16; // not visible
    o->maskIndex = 4;
    CInstance* i = Create(3, 10.5f, 20);
    EXPECT_EQ(i->objectIndex, 3);
    EXPECT_EQ(i->object, o);
    EXPECT_EQ(i->depth, 7.0f);
    EXPECT_EQ(i->solid, 1);
    EXPECT_EQ(i->visible, 0);
    EXPECT_EQ(i->persistent, 1);
    EXPECT_EQ(i->maskIndex, 4);
    EXPECT_EQ(i->xstart, 10.5f);
    EXPECT_EQ(i->yprevious, 20.0f);
    EXPECT_EQ(i->gravityDirection, 270.0f);
    EXPECT_EQ(i->GetAlarm(0), -1);
    EXPECT_GE(i->id, 100000);
    EXPECT_EQ(Instance_Find(i->id), i);
    EXPECT_EQ(o->ownInstances.count, 1);

    // Object index -1 is stored as 0 without an object; without sprite the box is one pixel at the truncated
    // position.
    CInstance* bare = new CInstance(5.7f, -2.5f, 1, -1, true);
    EXPECT_EQ(bare->objectIndex, 0);
    EXPECT_EQ(bare->object, nullptr);
    bare->Compute_BoundingBox(false);
    EXPECT_EQ(bare->bbox[0], 5);
    EXPECT_EQ(bare->bbox[2], 5);
    EXPECT_EQ(bare->bbox[1], -2);
    EXPECT_FALSE(bare->CollisionPoint(5, -2, false));
    delete bare;
}

// A copy takes the source's state (its id too), its path with it, but keeps where its own path starts.
TEST_F(ObjectTest, CopyingAnInstanceKeepsTheTargetsPathOrigin) {
    MakeObject(0, "o");
    CInstance* source = Create(0, 40, 50);
    CInstance* target = Create(0, 1, 2);
    source->pathIndex = 3;
    source->pathPosition = 0.25f;
    source->pathOriginX = 400;
    source->pathOriginY = 500;
    target->pathOriginX = 7;
    target->pathOriginY = 8;
    const int32_t id = target->id; // as instance_copy does: the copy stays under its own id
    target->CopyFrom(source, false);
    EXPECT_EQ(target->id, source->id);
    target->id = id;
    EXPECT_EQ(target->x, 40.0f);
    EXPECT_EQ(target->pathIndex, 3);
    EXPECT_EQ(target->pathPosition, 0.25f);
    EXPECT_EQ(target->pathOriginX, 7.0f);
    EXPECT_EQ(target->pathOriginY, 8.0f);
}

TEST_F(ObjectTest, SpeedAndDirectionStayCoupled) {
    MakeObject(0, "o");
    CInstance* i = Create(0);
    i->SetHSpeed(3);
    i->SetVSpeed(-4);
    EXPECT_FLOAT_EQ(i->speed, 5);
    EXPECT_NEAR(i->direction, 53.1301, 1e-3);
    i->SetHSpeed(0);
    i->SetVSpeed(2);
    EXPECT_EQ(i->direction, 270);
    struct { float in, out; } dirs[] = {{-30, 330}, {720, 0}, {360, 0}, {90, 90}};
    for (auto d : dirs) {
        i->SetDirection(d.in);
        EXPECT_FLOAT_EQ(i->direction, d.out) << d.in;
    }
    i->SetSpeed(2);
    i->SetDirection(90);
    EXPECT_EQ(i->hspeed, 0); // snapped to a whole number
    EXPECT_EQ(i->vspeed, -2);
    i->friction = 2;
    i->SetSpeed(1);
    i->ApplyFrictionGravity();
    EXPECT_EQ(i->speed, 0);
    i->friction = 0;
    i->gravity = 1;
    i->ApplyFrictionGravity();
    EXPECT_FLOAT_EQ(i->vspeed, 1); // gravity direction 270 pulls down
}

TEST_F(ObjectTest, AlarmsAndPathPositionsKeepTheirRanges) {
    MakeObject(0, "o");
    CInstance* i = Create(0);
    i->SetAlarm(11, 5);
    i->SetAlarm(-1, 9);
    i->SetAlarm(12, 9);
    EXPECT_EQ(i->GetAlarm(11), 5);
    EXPECT_EQ(i->GetAlarm(12), -1);
    EXPECT_EQ(i->GetAlarm(-1), -1);
    i->SetPathPositionPrevious(2);
    EXPECT_EQ(i->pathPositionPrevious, 1);
    i->SetPathPosition(-0.5f);
    EXPECT_EQ(i->pathPosition, 0);
}

TEST_F(ObjectTest, BoundingBoxFollowsSpriteScaleAndAngle) {
    g_InstanceServices.spriteInfo = [](int32_t s, SpriteInfo* out) {
        if (s != 1) return false;
        out->frames = 1;
        out->width = 16; out->height = 8;
        out->bboxLeft = 0; out->bboxTop = 0; out->bboxRight = 15; out->bboxBottom = 7;
        out->xorigin = 8; out->yorigin = 4;
        return true;
    };
    CGameObject* o = MakeObject(0, "o");
    o->spriteIndex = 1;
    CInstance* i = Create(0, 100, 50);
    i->Compute_BoundingBox(false);
    EXPECT_EQ(i->bbox[0], 92);
    EXPECT_EQ(i->bbox[2], 107);
    EXPECT_EQ(i->bbox[1], 46);
    EXPECT_EQ(i->bbox[3], 53);
    EXPECT_TRUE(i->CollisionPoint(107, 53, false));
    EXPECT_FALSE(i->CollisionPoint(108, 53, false)); // right edge + 1 is outside
    i->SetImageXScale(-1);
    i->Compute_BoundingBox(false);
    EXPECT_EQ(i->bbox[2] - i->bbox[0], 15); // mirrored, same size
    i->SetImageXScale(1);
    i->SetImageAngle(90);
    i->Compute_BoundingBox(false);
    EXPECT_EQ(i->bbox[2] - i->bbox[0] + 1, 8); // width and height swap
    EXPECT_EQ(i->bbox[3] - i->bbox[1] + 1, 16);
    // An ellipse whose rounded width or height is 0 is its rectangle: it meets the box where the rectangle does.
    struct Flat {
        float x1, y1, x2, y2;
    } flats[] = {{95.8f, 40, 96.2f, 60}, {95.8f, 30, 96.2f, 45}, {80, 50.4f, 120, 49.6f}, {80, 56.6f, 120, 57.4f},
                 {99.6f, 20, 100.4f, 80}, {110, 40, 110.3f, 60}};
    for (const Flat& f : flats) {
        i->Compute_BoundingBox(false);
        EXPECT_EQ(i->CollisionEllipse(f.x1, f.y1, f.x2, f.y2, false), i->CollisionRectangle(f.x1, f.y1, f.x2, f.y2, false))
            << f.x1 << "," << f.y1 << " " << f.x2 << "," << f.y2;
    }
    i->markedForDeletion = 1;
    EXPECT_FALSE(i->CollisionPoint(100, 50, false));
    g_InstanceServices.spriteInfo = nullptr;
}

TEST_F(ObjectTest, ActiveListKeepsDepthOrderAndInsertionOrderOnTies) {
    MakeObject(0, "o");
    CInstance* a = m_room->CreateInstanceAtDepth(0, 0, 0, 0);
    CInstance* b = m_room->CreateInstanceAtDepth(0, 0, 0, 0);
    CInstance* c = m_room->CreateInstanceAtDepth(0, 0, -10, 0);
    std::vector<CInstance*> order;
    for (CInstance* i = m_room->activeList.head; i; i = i->next) order.push_back(i);
    EXPECT_EQ(order, (std::vector<CInstance*>{c, a, b}));
    EXPECT_EQ(m_room->activeList.count, 3);
    PendingArray_PushUnique(&DepthChangeArray, a);
    PendingArray_PushUnique(&DepthChangeArray, a);
    EXPECT_EQ(DepthChangeArray.count, 1);
    EXPECT_EQ(Instance_Find(-5), nullptr);
}

TEST_F(ObjectTest, ChangingObjectTwiceInAStepEndsInTheLastObjectsListsOnly) {
    CGameObject* a = MakeObject(0, "a");
    CGameObject* b = MakeObject(1, "b");
    CGameObject* c = MakeObject(2, "c");
    CInstance* i = Create(0);
    i->ChangeObject(1);
    i->ChangeObject(2);
    // Until the update, the lists still hold the instance under its first object.
    EXPECT_EQ(a->ownInstances.count, 1);
    for (int32_t k = 0; k < ChangedObjectArray.count; ++k) ChangedObjectArray.items[k]->FinishObjectChange();
    PendingArray_Clear(&ChangedObjectArray);
    EXPECT_EQ(a->ownInstances.count, 0);
    EXPECT_EQ(b->ownInstances.count, 0);
    EXPECT_EQ(c->ownInstances.count, 1);
    EXPECT_EQ(c->allInstances.count, 1);
}

// A deactivated instance whose object changes stays where it is in the room (at its place among the deactivated) and
// in no object's lists; activated again, it joins the lists of its new object only.
TEST_F(ObjectTest, ADeactivatedInstanceChangingObjectKeepsItsPlaceUntilActivated) {
    CGameObject* a = MakeObject(0, "a");
    CGameObject* b = MakeObject(1, "b");
    CInstance* first = Create(0);
    CInstance* second = Create(0);
    CInstance* kept = Create(0);
    first->SetDeactivated(true);
    kept->SetDeactivated(true);
    m_room->UpdateActive();
    PendingArray_Clear(&ActivationChangedArray);
    kept->ChangeObject(1);
    for (int32_t k = 0; k < ChangedObjectArray.count; ++k) ChangedObjectArray.items[k]->FinishObjectChange();
    PendingArray_Clear(&ChangedObjectArray);
    std::vector<CInstance*> deactivated, active;
    for (CInstance* i = m_room->deactivatedList.head; i; i = i->next) deactivated.push_back(i);
    for (CInstance* i = m_room->activeList.head; i; i = i->next) active.push_back(i);
    EXPECT_EQ(deactivated, (std::vector<CInstance*>{first, kept}));
    EXPECT_EQ(active, (std::vector<CInstance*>{second}));
    EXPECT_EQ(a->allInstances.count, 1);
    EXPECT_EQ(b->allInstances.count, 0);
    kept->SetDeactivated(false);
    m_room->UpdateActive();
    EXPECT_EQ(m_room->activeList.count, 2);
    EXPECT_EQ(a->allInstances.count, 1);
    EXPECT_EQ(b->allInstances.count, 1);
    EXPECT_EQ(b->ownInstances.count, 1);
}

TEST_F(ObjectTest, InstancesLeaveTheListsTheyStandInWhateverHappenedToTheParents) {
    CGameObject* p = MakeObject(0, "p");
    CGameObject* c = MakeObject(1, "c", 0);
    CInstance* first = Create(1);
    CInstance* second = Create(1);
    EXPECT_EQ(p->allInstances.count, 2);
    // The child loses its parent while its instances live: they still leave the parent's list.
    c->parentIndex = -1;
    Object_LinkParents();
    m_room->DeleteInstance(first);
    EXPECT_EQ(p->allInstances.count, 1);
    EXPECT_EQ(c->allInstances.count, 1);
    // Deleting an object: its instances leave every list and keep their index without an object.
    c->parentIndex = 0;
    Object_LinkParents();
    Object_Delete(1);
    EXPECT_EQ(p->allInstances.count, 0);
    EXPECT_EQ(second->object, nullptr);
    EXPECT_EQ(second->objectIndex, 1);
    EXPECT_EQ(second->listedIn, nullptr);
    m_room->DeleteInstance(second);
}

TEST_F(ObjectTest, DestroyedInstancesLeaveAtThePurge) {
    MakeObject(0, "o");
    CInstance* a = Create(0);
    CInstance* b = Create(0);
    int32_t idA = a->id;
    a->markedForDeletion = 1;
    PendingArray_PushUnique(&DepthChangeArray, a);
    EXPECT_EQ(m_room->activeList.count, 2);
    m_room->PurgeDestroyed();
    EXPECT_EQ(m_room->activeList.count, 1);
    EXPECT_EQ(m_room->activeList.head, b);
    EXPECT_EQ(Instance_Find(idA), nullptr);
    EXPECT_EQ(DepthChangeArray.count, 0);
    EXPECT_EQ(Object_Get(0)->allInstances.count, 1);
}

TEST_F(ObjectTest, DeactivationMovesInstancesAtTheUpdate) {
    CGameObject* o = MakeObject(0, "o");
    CInstance* a = Create(0);
    CInstance* b = Create(0);
    a->SetDeactivated(true);
    m_room->UpdateActive();
    EXPECT_EQ(m_room->activeList.count, 1);
    EXPECT_EQ(m_room->deactivatedList.head, a);
    EXPECT_EQ(o->allInstances.count, 1);
    EXPECT_EQ(Instance_Find(a->id), a); // still found by id
    a->SetDeactivated(false);
    m_room->UpdateActive();
    EXPECT_EQ(m_room->activeList.count, 2);
    EXPECT_EQ(o->allInstances.count, 2);
    (void)b;
}

// The draw of a room without layers: its instances from the greatest depth down, each running its draw event, and
// the particle systems drawn automatically among them by depth; every system, deepest first, when no instance
// draws anything.
TEST_F(ObjectTest, TheRoomDrawPutsParticleSystemsAmongTheInstancesThatDraw) {
    static std::vector<std::string> drawn;
    drawn.clear();
    const RoomParticleDraw kept = g_RoomParticleDraw;
    g_RoomParticleDraw.maxDepth = [] { return 30.0f; };
    g_RoomParticleDraw.nextDepthBelow = [](float d) { return d > 5 ? 5.0f : d > -20 ? -20.0f : -1e9f; };
    g_RoomParticleDraw.drawAtDepth = [](float d) { drawn.push_back("system " + std::to_string((int)d)); };
    MakeObject(0, "obj_plain");
    CGameObject* painter = MakeObject(1, "obj_painter");
    On(painter, EVENT_DRAW, 0, [](CInstance* self, CInstance*) { drawn.push_back("painter " + std::to_string((int)self->depth)); });
    for (float depth : {40.0f, 10.0f, -30.0f}) m_room->CreateInstanceAtDepth(0, 0, depth, 0);
    const int32_t rect[4] = {0, 0, 64, 64};
    DrawTheRoom(rect);
    EXPECT_EQ(drawn, (std::vector<std::string>{"system 30", "system 5", "system -20"}));

    drawn.clear();
    m_room->CreateInstanceAtDepth(0, 0, 10, 1);
    m_room->CreateInstanceAtDepth(0, 0, -25, 1)->visible = 0; // invisible: not drawn
    DrawTheRoom(rect);
    EXPECT_EQ(drawn, (std::vector<std::string>{"system 30", "painter 10", "system 5", "system -20"}));
    g_RoomParticleDraw = kept;
}

// An instance without a draw event draws its sprite in the room's draw, and an invisible one does not.
TEST_F(ObjectTest, TheRoomDrawDrawsTheSpritesOfInstancesWithoutADrawEvent) {
    ASSERT_TRUE(GR_D3D_Init(nullptr, 32, 32, 0));
    ASSERT_TRUE(Start_Frame());
    GR_Draw_Init();
    CSprite* green = new CSprite();
    green->SetFrames({CBitmap32::ConstructFilled(4, 4, 0xFF00FF00u)}, 0, 0);
    const int sprite = Sprite_Add(green, "spr_green");
    MakeObject(0, "obj_plain");
    m_room->showColour = false;
    m_room->CreateInstanceAtDepth(8, 8, 0, 0)->SetSpriteIndex(sprite);
    CInstance* hidden = m_room->CreateInstanceAtDepth(20, 20, 0, 0);
    hidden->SetSpriteIndex(sprite);
    hidden->visible = 0;
    const int surface = GR_Surface_Create(32, 32, -1);
    ASSERT_TRUE(GR_Surface_SetTarget(0, surface));
    GR_Draw_Clear(0xFF000000u);
    const int32_t rect[4] = {0, 0, 32, 32};
    DrawTheRoom(rect);
    GraphicsFlush();
    GR_Surface_ResetTarget();
    uint32_t* pixels = GR_Surface_ReadPixels(surface, 0, 0, 32, 32);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pixels[9 * 32 + 9], 0xFF00FF00u) << "the visible instance's sprite";
    EXPECT_EQ(pixels[21 * 32 + 21], 0xFF000000u) << "nothing of the invisible one";
    MEM_FREE(pixels);
    m_room->DeleteAllInstances();
    SpriteDevice_Close();
}
