// Hand-computed poses: world transforms with the inherit flags, IK, transform and path constraints, timelines,
// mixing, events and bounds.
#include "Skeleton/Skeleton_Runtime.h"
#include "SkeletonTestData.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace Skeleton;

namespace {

struct Posed {
    Atlas* atlas;
    SkeletonJson* reader;
    SkeletonData* data;
    Skeleton::Skeleton* skeleton = nullptr;
    explicit Posed(const char* json) {
        atlas = Atlas_Create(SkeletonTestData::kAtlas, (int)std::strlen(SkeletonTestData::kAtlas), "");
        reader = SkeletonJson_Create(atlas);
        data = SkeletonJson_ReadSkeletonData(reader, json);
        if (data) skeleton = Skeleton_Create(data);
    }
    ~Posed() {
        Skeleton_Dispose(skeleton);
        SkeletonData_Dispose(data);
        SkeletonJson_Dispose(reader);
        Atlas_Dispose(atlas);
        Skeleton_SetYDown(false);
    }
    Bone* B(const char* name) { return Skeleton_FindBone(skeleton, name); }
};

struct Heard {
    int track, type, loops;
    std::string event;
    float time;
};
std::vector<Heard> g_heard;
void Listen(AnimationState*, int track, int type, Event* e, int loops) {
    g_heard.push_back({track, type, loops, e && e->data ? e->data->name : "", e ? e->time : -1});
}

} // namespace

TEST(SkeletonPose, WorldTransformsWithInheritFlags) {
    Posed p(SkeletonTestData::kSkeleton);
    ASSERT_NE(p.skeleton, nullptr);
    // Constraints off: plain bone transforms.
    p.skeleton->ikConstraints[0]->mix = 0;
    p.skeleton->pathConstraints[0]->rotateMix = p.skeleton->pathConstraints[0]->translateMix = 0;
    Skeleton_UpdateWorldTransform(p.skeleton);
    EXPECT_FLOAT_EQ(p.B("hip")->worldY, 10);
    // upper turns 90 degrees; lower lies 20 along it.
    EXPECT_NEAR(p.B("lower")->worldX, 0, 1e-4);
    EXPECT_NEAR(p.B("lower")->worldY, 30, 1e-4);
    EXPECT_NEAR(Bone_GetWorldRotationX(p.B("lower")), 90, 1e-3);

    // The y-down switch mirrors the root's y axis; flipY swaps it back.
    Skeleton_SetYDown(true);
    Skeleton_UpdateWorldTransform(p.skeleton);
    EXPECT_FLOAT_EQ(p.B("hip")->worldY, -10);
    p.skeleton->flipY = 1;
    Skeleton_UpdateWorldTransform(p.skeleton);
    EXPECT_FLOAT_EQ(p.B("hip")->worldY, 10);
    p.skeleton->flipY = 0;
    Skeleton_SetYDown(false);

    // A bone that inherits neither rotation nor scale keeps its own orientation but takes its parent's position.
    Bone* hip = p.B("hip");
    hip->rotation = 90;
    hip->scaleX = hip->scaleY = 2;
    Skeleton_UpdateWorldTransform(p.skeleton);
    Bone* free = p.B("free");
    EXPECT_NEAR(free->worldX, 0, 1e-4);
    EXPECT_NEAR(free->worldY, 20, 1e-4);  // 5 along the hip's scaled, turned x axis
    EXPECT_NEAR(free->a, 1, 1e-6);
    EXPECT_NEAR(free->c, 0, 1e-6);
    EXPECT_NEAR(Bone_GetWorldScaleX(free), 1, 1e-6);
    // Rotation inherited without scale: turned 90 degrees, scale 1.
    free->data->inheritRotation = 1;
    Skeleton_UpdateWorldTransform(p.skeleton);
    EXPECT_NEAR(Bone_GetWorldRotationX(free), 90, 1e-3);
    EXPECT_NEAR(Bone_GetWorldScaleX(free), 1, 1e-5);
    // Scale inherited without rotation: scale 2, not turned.
    free->data->inheritRotation = 0;
    free->data->inheritScale = 1;
    Skeleton_UpdateWorldTransform(p.skeleton);
    EXPECT_NEAR(Bone_GetWorldRotationX(free), 0, 1e-3);
    EXPECT_NEAR(Bone_GetWorldScaleX(free), 2, 1e-5);
    free->data->inheritScale = 0;
}

TEST(SkeletonPose, SkinsAndSetupPose) {
    Posed p(SkeletonTestData::kSkeleton);
    ASSERT_NE(p.skeleton, nullptr);
    Slot* body = Skeleton_FindSlot(p.skeleton, "body");
    Attachment* setup = body->attachment;
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(Skeleton_SetSkinByName(p.skeleton, "missing"), 0);
    EXPECT_EQ(Skeleton_SetSkinByName(p.skeleton, "red"), 1);
    // Without a previous skin, slots the new skin has an attachment for (by setup name) take it.
    Attachment* red = Skin_GetAttachment(p.skeleton->skin, 0, "body");
    EXPECT_EQ(body->attachment, red);
    Slot* arm = Skeleton_FindSlot(p.skeleton, "arm");
    EXPECT_NE(arm->attachment, nullptr);  // the red skin has no arm: the default skin's stays
    // Back to the default skin: what the red skin showed is replaced by the default's of the same name.
    Skeleton_SetSkin(p.skeleton, p.data->defaultSkin);
    EXPECT_EQ(body->attachment, setup);
    // A skin without the setup attachment leaves the slot alone when there was no skin before.
    Posed q(R"({"bones": [{"name": "r"}], "slots": [{"name": "s", "bone": "r", "attachment": "a"}],
               "skins": {"default": {"s": {"a": {"path": "body"}}}, "empty": {}}})");
    Slot* s = q.skeleton->slots[0];
    Attachment* a = s->attachment;
    ASSERT_NE(a, nullptr);
    Skeleton_SetSkinByName(q.skeleton, "empty");
    EXPECT_EQ(s->attachment, a);
}

TEST(SkeletonPose, TwoIkConstraintsOfEqualLevelRunInReverseOrder) {
    Posed p(R"({"bones": [{"name": "r"}, {"name": "a", "parent": "r"}, {"name": "b", "parent": "r"},
        {"name": "t", "parent": "r"}],
      "ik": [{"name": "first", "bones": ["a"], "target": "t"}, {"name": "second", "bones": ["b"], "target": "t"}]})");
    ASSERT_NE(p.skeleton, nullptr);
    std::vector<std::string> order;
    for (int i = 0; i < p.skeleton->updateCacheCount; ++i)
        if (p.skeleton->updateCache[i].kind == UPDATE_IK)
            order.push_back(static_cast<IkConstraint*>(p.skeleton->updateCache[i].object)->data->name);
    EXPECT_EQ(order, (std::vector<std::string>{"second", "first"}));
}

TEST(SkeletonConstraints, IkOneAndTwoBones) {
    Posed p(R"({"bones": [{"name": "upper", "length": 10}, {"name": "lower", "parent": "upper", "x": 10, "length": 10},
        {"name": "target", "x": 10, "y": 10}, {"name": "solo", "length": 5}],
      "ik": [{"name": "two", "bones": ["upper", "lower"], "target": "target"},
             {"name": "one", "bones": ["solo"], "target": "target", "mix": 0.5}]})");
    ASSERT_NE(p.skeleton, nullptr);
    Skeleton_UpdateWorldTransform(p.skeleton);
    // One bone without a parent: the parent counts as the identity; half the mix turns it half of 45 degrees.
    EXPECT_NEAR(Bone_GetWorldRotationX(p.B("solo")), 22.5, 1e-3);
    // Two bones, reachable: elbow at (10, 0), tip on the target.
    Bone* upper = p.B("upper");
    Bone* lower = p.B("lower");
    EXPECT_NEAR(Bone_GetWorldRotationX(upper), 0, 1e-3);
    EXPECT_NEAR(Bone_GetWorldRotationX(lower), 90, 1e-3);
    float tx, ty;
    Bone_LocalToWorld(lower, 10, 0, &tx, &ty);
    EXPECT_NEAR(tx, 10, 1e-3);
    EXPECT_NEAR(ty, 10, 1e-3);
    // Bending the other way puts the elbow at (0, 10).
    p.skeleton->ikConstraints[0]->bendDirection = -1;
    Skeleton_UpdateWorldTransform(p.skeleton);
    EXPECT_NEAR(Bone_GetWorldRotationX(upper), 90, 1e-3);
    EXPECT_NEAR(lower->worldX, 0, 1e-3);
    EXPECT_NEAR(lower->worldY, 10, 1e-3);
    // Out of reach: the chain points straight at the target.
    Bone* target = p.B("target");
    target->x = 0;
    target->y = 30;
    Skeleton_UpdateWorldTransform(p.skeleton);
    EXPECT_NEAR(Bone_GetWorldRotationX(upper), 90, 1e-3);
    EXPECT_NEAR(Bone_GetWorldRotationX(lower), 90, 1e-3);
    // Mix 0 on two bones leaves the parent as posed and recomputes only the child.
    p.skeleton->ikConstraints[0]->mix = 0;
    Skeleton_UpdateWorldTransform(p.skeleton);
    EXPECT_NEAR(Bone_GetWorldRotationX(upper), 0, 1e-3);
    EXPECT_NEAR(lower->worldX, 10, 1e-3);
}

TEST(SkeletonConstraints, TransformAndPath) {
    Posed p(SkeletonTestData::kSkeleton);
    ASSERT_NE(p.skeleton, nullptr);
    p.B("hip")->rotation = 90;
    Skeleton_UpdateWorldTransform(p.skeleton);
    // The follower takes the hip's rotation and the point 2 along its x axis.
    Bone* follower = p.B("follower");
    EXPECT_NEAR(follower->worldX, 0, 1e-4);
    EXPECT_NEAR(follower->worldY, 12, 1e-4);
    EXPECT_NEAR(Bone_GetWorldRotationX(follower), 90, 1e-3);
    // All mixes 0 change nothing.
    TransformConstraint* tc = p.skeleton->transformConstraints[0];
    tc->rotateMix = tc->translateMix = 0;
    Skeleton_UpdateWorldTransform(p.skeleton);
    EXPECT_NEAR(follower->worldX, 0, 1e-6);
    EXPECT_NEAR(follower->worldY, 0, 1e-6);
    EXPECT_NEAR(follower->a, 1, 1e-6);

    // The rail sits 30 along the straight path, then 10 before its start.
    Bone* rail = p.B("rail");
    EXPECT_NEAR(rail->worldX, 30, 1e-3);
    EXPECT_NEAR(rail->worldY, 0, 1e-3);
    EXPECT_NEAR(Bone_GetWorldRotationX(rail), 0, 1e-3);
    p.skeleton->pathConstraints[0]->position = -10;
    Skeleton_UpdateWorldTransform(p.skeleton);
    EXPECT_NEAR(rail->worldX, -10, 1e-3);
    // At constant speed positions are measured along the curve: on this straight path, the same places, and past
    // its end the bone goes on along the last direction.
    Slot* pathSlot = Skeleton_FindSlot(p.skeleton, "path");
    ASSERT_EQ(pathSlot->attachment->type, ATTACHMENT_PATH);
    reinterpret_cast<PathAttachment*>(pathSlot->attachment)->constantSpeed = 1;
    for (float at : {30.0f, 75.0f, -10.0f, 120.0f}) {
        p.skeleton->pathConstraints[0]->position = at;
        Skeleton_UpdateWorldTransform(p.skeleton);
        EXPECT_NEAR(rail->worldX, at, 0.05) << "position " << at;
        EXPECT_NEAR(rail->worldY, 0, 1e-3) << "position " << at;
    }
    // Without a path attachment the bone keeps its own transform.
    Slot_SetAttachment(Skeleton_FindSlot(p.skeleton, "path"), nullptr);
    Skeleton_UpdateWorldTransform(p.skeleton);
    EXPECT_NEAR(rail->worldX, 0, 1e-6);
}

// A chain of two bones of length 10 on a straight open path, and the same chain on a closed loop out to 100 and
// back. Points 20 apart with rotateMix 0.5 stretch the first bone to 15: in chain scale mode without a rotation
// offset the second bone starts at that bone's tip (17.5), not at the path's point (20).
TEST(SkeletonConstraints, PathTipsClosedLoopsAndOtherAttachments) {
    Posed p(R"({"bones": [{"name": "root"}, {"name": "b1", "parent": "root", "length": 10},
        {"name": "b2", "parent": "b1", "length": 10, "x": 10}],
      "slots": [{"name": "rail", "bone": "root", "attachment": "line"}],
      "path": [{"name": "chain", "bones": ["b1", "b2"], "target": "rail", "positionMode": "fixed",
        "spacingMode": "fixed", "spacing": 20, "rotateMode": "chainScale", "rotateMix": 0.5}],
      "skins": {"default": {"rail": {
        "line": {"type": "path", "vertexCount": 6, "lengths": [300, 0],
          "vertices": [0, 0, 0, 0, 100, 0, 200, 0, 300, 0, 300, 0]},
        "loop": {"type": "path", "closed": 1, "vertexCount": 6, "lengths": [100, 200],
          "vertices": [33.333333, 0, 0, 0, 33.333333, 0, 66.666667, 0, 100, 0, 66.666667, 0]},
        "box": {"path": "body"}}}}})");
    ASSERT_NE(p.skeleton, nullptr) << (p.reader->error ? p.reader->error : "");
    Bone *b1 = p.B("b1"), *b2 = p.B("b2");
    Slot* rail = Skeleton_FindSlot(p.skeleton, "rail");
    PathConstraint* chain = p.skeleton->pathConstraints[0];
    Skeleton_UpdateWorldTransform(p.skeleton);
    EXPECT_NEAR(b1->worldX, 0, 0.05);
    EXPECT_NEAR(b1->a, 1.5, 5e-3);
    EXPECT_NEAR(b2->worldX, 17.5, 0.05);
    chain->data->offsetRotation = 1e-3f;  // any offset: no tip, the bone sits on the path's point
    Skeleton_UpdateWorldTransform(p.skeleton);
    EXPECT_NEAR(b2->worldX, 20, 0.05);
    chain->data->offsetRotation = 0;

    // On the closed loop (length 200) a percent position of 1.25 wraps to 0.25 of the way: 50 along the way out,
    // whether the loop's own lengths or the measured ones are used.
    Slot_SetAttachment(rail, Skeleton_GetAttachmentForSlotIndex(p.skeleton, rail->data->index, "loop"));
    auto* loop = reinterpret_cast<PathAttachment*>(rail->attachment);
    ASSERT_NE(loop, nullptr);
    chain->data->positionMode = POSITION_PERCENT;
    for (int constantSpeed : {0, 1}) {
        loop->constantSpeed = constantSpeed;
        for (float at : {1.25f, 0.25f, -0.75f}) {
            chain->position = at;
            Skeleton_UpdateWorldTransform(p.skeleton);
            EXPECT_NEAR(b1->worldX, 50, 0.2) << at << " constant speed " << constantSpeed;
            EXPECT_NEAR(b1->worldY, 0, 1e-3) << at << " constant speed " << constantSpeed;
        }
    }

    // A region shown in the target slot: the bones keep the transforms their parents give.
    Slot_SetAttachment(rail, Skeleton_GetAttachmentForSlotIndex(p.skeleton, rail->data->index, "box"));
    ASSERT_NE(rail->attachment, nullptr);
    Skeleton_UpdateWorldTransform(p.skeleton);
    EXPECT_NEAR(b1->worldX, 0, 1e-6);
    EXPECT_NEAR(b1->a, 1, 1e-6);
    EXPECT_NEAR(b2->worldX, 10, 1e-6);
}

TEST(SkeletonAnimation, BezierCurveSamples) {
    Timeline* t = Timeline_Create(TIMELINE_TRANSLATE, 2);
    Timeline_SetCurve(t, 0, 0.25f, 0, 0.75f, 1);
    // The first and last stored points are the curve at t = 0.1 and t = 0.9.
    EXPECT_NEAR(t->curves[1], 0.082f, 1e-5);
    EXPECT_NEAR(t->curves[2], 0.028f, 1e-5);
    EXPECT_NEAR(t->curves[17], 0.918f, 1e-5);
    EXPECT_NEAR(t->curves[18], 0.972f, 1e-5);
    EXPECT_NEAR(Timeline_GetCurvePercent(t, 0, 0.082f), 0.028f, 1e-5);
    EXPECT_NEAR(Timeline_GetCurvePercent(t, 0, 0.5f), 0.5f, 1e-5);  // the curve is symmetric
    EXPECT_FLOAT_EQ(Timeline_GetCurvePercent(t, 0, 2), 1);
    Timeline_SetStepped(t, 0);
    EXPECT_FLOAT_EQ(Timeline_GetCurvePercent(t, 0, 0.7f), 0);
    Timeline_SetLinear(t, 0);
    EXPECT_FLOAT_EQ(Timeline_GetCurvePercent(t, 0, 0.7f), 0.7f);
    Timeline_Dispose(t);
}

TEST(SkeletonAnimation, TimelinesOfEveryKind) {
    Posed p(SkeletonTestData::kSkeleton);
    ASSERT_NE(p.skeleton, nullptr);
    Animation* walk = SkeletonData_FindAnimation(p.data, "walk");
    Bone* hip = p.B("hip");
    // Rotation keyed 170 then -170 turns through 180, not through 0.
    Animation_Apply(walk, p.skeleton, -1, 0.5f, 0, nullptr);
    EXPECT_NEAR(std::fabs(hip->rotation), 180, 1e-3);
    hip->rotation = 0;
    Animation_Apply(walk, p.skeleton, -1, 0.25f, 0, nullptr);
    EXPECT_NEAR(hip->rotation, 175, 1e-3);
    // The Bezier translate at the curve's midpoint; the stepped scale holds until its next key.
    EXPECT_NEAR(hip->x, 10 * Timeline_GetCurvePercent(walk->timelines[3], 0, 0.25f), 1e-4);
    Animation_Apply(walk, p.skeleton, -1, 0.9f, 0, nullptr);
    EXPECT_FLOAT_EQ(hip->scaleX, 1);
    Animation_Apply(walk, p.skeleton, -1, 1, 0, nullptr);
    EXPECT_FLOAT_EQ(hip->scaleX, 2);
    // Shear half way; colour half way; draw order: the skin slot moved two places forward.
    Animation_Apply(walk, p.skeleton, -1, 1.0f, 0, nullptr);
    EXPECT_NEAR(hip->shearX, 5, 1e-4);
    Slot* body = Skeleton_FindSlot(p.skeleton, "body");
    EXPECT_NEAR(body->r, 0, 1e-6);
    const char* order[] = {"skin", "body", "arm", "hit", "path", "linked"};
    for (int i = 0; i < 6; ++i) EXPECT_STREQ(p.skeleton->drawOrder[i]->data->name, order[i]);
    // A null attachment key clears the slot; the draw order key without offsets restores the setup order.
    Animation_Apply(walk, p.skeleton, -1, 1.6f, 0, nullptr);
    EXPECT_EQ(body->attachment, nullptr);
    EXPECT_EQ(p.skeleton->drawOrder[0], body);
    // Deform keys replace the setup vertices of an unweighted mesh (setup plus the keyed offsets).
    Slot* linked = Skeleton_FindSlot(p.skeleton, "linked");
    Animation_Apply(walk, p.skeleton, -1, 0, 0, nullptr);
    ASSERT_EQ(linked->attachmentVerticesCount, 6);
    const float expect[] = {1, 1, 5, 1, 5, 5};
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(linked->attachmentVertices[i], expect[i]);
    // ...and the world vertices use them instead of the setup values.
    Skeleton_UpdateWorldTransform(p.skeleton);
    float world[6];
    VertexAttachment_ComputeWorldVertices(reinterpret_cast<VertexAttachment*>(linked->attachment), linked, world);
    EXPECT_NEAR(world[2], hip->worldX + hip->a * 5 + hip->b * 1, 1e-4);
    // Constraint timelines.
    Animation_Apply(walk, p.skeleton, -1, 1, 0, nullptr);
    EXPECT_FLOAT_EQ(p.skeleton->ikConstraints[0]->mix, 0.5f);
    EXPECT_EQ(p.skeleton->ikConstraints[0]->bendDirection, -1);
    EXPECT_FLOAT_EQ(p.skeleton->pathConstraints[0]->position, 50);
    EXPECT_FLOAT_EQ(p.skeleton->pathConstraints[0]->translateMix, 0.5f);
    EXPECT_FLOAT_EQ(p.skeleton->transformConstraints[0]->rotateMix, 0.5f);
}

TEST(SkeletonAnimation, DeformOffsetsAddToTheSetupVertices) {
    Posed p(R"({"bones": [{"name": "r"}], "slots": [{"name": "s", "bone": "r", "attachment": "m"}],
      "skins": {"default": {"s": {"m": {"type": "mesh", "path": "body", "uvs": [0, 0, 1, 1],
        "triangles": [], "vertices": [1, 2, 3, 4]}}}},
      "animations": {"d": {"deform": {"default": {"s": {"m": [{"time": 0, "offset": 2, "vertices": [10, 20]}]}}}}}})");
    ASSERT_NE(p.skeleton, nullptr);
    Animation_Apply(p.data->animations[0], p.skeleton, -1, 0, 0, nullptr);
    Slot* s = p.skeleton->slots[0];
    ASSERT_EQ(s->attachmentVerticesCount, 4);
    const float expect[] = {1, 2, 13, 24};
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(s->attachmentVertices[i], expect[i]);
}

// A weighted vertex whose first bone index names no bone (the reader refuses such a file; a mesh built or changed in
// memory can hold one): that bone is left out together with its deform pair, and the next bone takes its own pair.
TEST(SkeletonAnimation, ABoneIndexOutOfRangeSkipsItsDeformPair) {
    Posed p(R"({"bones": [{"name": "r"}, {"name": "q", "parent": "r"}],
      "slots": [{"name": "s", "bone": "r", "attachment": "m"}],
      "skins": {"default": {"s": {"m": {"type": "mesh", "path": "body", "uvs": [0, 0],
        "triangles": [], "vertices": [2, 1, 10, 20, 0.5, 0, 3, 4, 1]}}}},
      "animations": {"d": {"deform": {"default": {"s": {"m": [{"time": 0, "vertices": [100, 100, 1, 2]}]}}}}}})");
    ASSERT_NE(p.skeleton, nullptr);
    Slot* s = p.skeleton->slots[0];
    auto* mesh = reinterpret_cast<VertexAttachment*>(s->attachment);
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->bonesCount, 3);
    mesh->bones[1] = 7; // no such bone
    Animation_Apply(p.data->animations[0], p.skeleton, -1, 0, 0, nullptr);
    ASSERT_EQ(s->attachmentVerticesCount, 4);
    Skeleton_UpdateWorldTransform(p.skeleton);
    float world[2] = {-1, -1};
    VertexAttachment_ComputeWorldVertices(mesh, s, world);
    EXPECT_FLOAT_EQ(world[0], 4); // (3 + 1) with weight 1 on the root at the origin
    EXPECT_FLOAT_EQ(world[1], 6);
}

TEST(SkeletonAnimation, EventsAcrossALoop) {
    Posed p(SkeletonTestData::kSkeleton);
    ASSERT_NE(p.skeleton, nullptr);
    Animation* walk = SkeletonData_FindAnimation(p.data, "walk");
    EventList fired{};
    Animation_Apply(walk, p.skeleton, 1.9f, 2.1f, 1, &fired);
    ASSERT_EQ(fired.count, 3);
    EXPECT_FLOAT_EQ(fired.events[0]->time, 1.95f);
    EXPECT_FLOAT_EQ(fired.events[1]->time, 2.0f);
    EXPECT_FLOAT_EQ(fired.events[2]->time, 0.05f);
    EXPECT_EQ(fired.events[1]->intValue, 0);
    fired.count = 0;
    Animation_Apply(walk, p.skeleton, 0.5f, 1.0f, 1, &fired);
    ASSERT_EQ(fired.count, 1);
    EXPECT_EQ(fired.events[0]->intValue, 7);
    EXPECT_STREQ(fired.events[0]->stringValue, "x");
    // A last time far past the end (a damaged state) fires what lies from the start up to the time, once.
    fired.count = 0;
    Animation_Apply(walk, p.skeleton, 3e9f, 0.5f, 0, &fired);
    ASSERT_GE(fired.count, 1);
    EXPECT_FLOAT_EQ(fired.events[0]->time, 0.05f);
    EventList_Free(&fired);
}

TEST(SkeletonState, MoreThan64EventsInOneApplyAreKept) {
    std::string json = R"({"bones": [{"name": "r"}], "events": {"e": {}}, "animations": {"many": {"events": [)";
    for (int i = 0; i < 100; ++i) json += (i ? "," : "") + std::string("{\"time\": ") + std::to_string(i * 0.001) + ", \"name\": \"e\"}";
    json += "]}}}";
    Posed p(json.c_str());
    ASSERT_NE(p.skeleton, nullptr);
    AnimationStateData* sd = AnimationStateData_Create(p.data);
    AnimationState* st = AnimationState_Create(sd);
    st->listener = Listen;
    g_heard.clear();
    AnimationState_SetAnimation(st, 0, p.data->animations[0], 0);
    AnimationState_Update(st, 0.5f);
    AnimationState_Apply(st, p.skeleton);
    int events = 0;
    for (auto& h : g_heard) events += h.type == EVENT_EVENT;
    EXPECT_EQ(events, 100);
    AnimationState_Dispose(st);
    AnimationStateData_Dispose(sd);
}

TEST(SkeletonState, MixingWeightsOverTime) {
    Posed p(R"({"bones": [{"name": "r"}], "animations": {
        "a": {"bones": {"r": {"translate": [{"time": 0, "x": 100}]}}},
        "b": {"bones": {"r": {"translate": [{"time": 0, "x": 0}]}}},
        "d": {"bones": {"r": {"translate": [{"time": 0, "x": 40}]}}}}})");
    ASSERT_NE(p.skeleton, nullptr);
    Animation* a = SkeletonData_FindAnimation(p.data, "a");
    Animation* b = SkeletonData_FindAnimation(p.data, "b");
    Animation* d = SkeletonData_FindAnimation(p.data, "d");
    AnimationStateData* sd = AnimationStateData_Create(p.data);
    AnimationStateData_SetMixByName(sd, "a", "b", 0.5f);
    AnimationStateData_SetMixByName(sd, "b", "d", 0.5f);
    AnimationStateData_SetMixByName(sd, "a", "nothing", 3);  // unknown: nothing set
    EXPECT_FLOAT_EQ(AnimationStateData_GetMix(sd, b, a), 0);
    AnimationState* st = AnimationState_Create(sd);
    Bone* r = p.skeleton->bones[0];
    AnimationState_SetAnimation(st, 0, a, 1);
    AnimationState_Apply(st, p.skeleton);
    EXPECT_FLOAT_EQ(r->x, 100);
    TrackEntry* eb = AnimationState_SetAnimation(st, 0, b, 1);
    AnimationState_Update(st, 0.25f);
    AnimationState_Apply(st, p.skeleton);
    EXPECT_FLOAT_EQ(r->x, 50);  // half way from a to b
    ASSERT_NE(eb->previous, nullptr);
    AnimationState_Update(st, 0.25f);
    AnimationState_Apply(st, p.skeleton);
    EXPECT_FLOAT_EQ(r->x, 0);
    EXPECT_EQ(eb->previous, nullptr);  // a has mixed out and is gone

    // Replacing b while it is less than half way through its mix from a keeps a as the previous entry.
    AnimationState_SetAnimation(st, 0, a, 1);
    eb = AnimationState_SetAnimation(st, 0, b, 1);
    AnimationState_Update(st, 0.1f);  // 0.2 of the way
    TrackEntry* ed = AnimationState_SetAnimation(st, 0, d, 1);
    ASSERT_NE(ed->previous, nullptr);
    EXPECT_EQ(ed->previous->animation, a);
    // At 0.6 of the way the replaced entry itself becomes the previous one.
    AnimationState_SetAnimation(st, 0, a, 1);
    eb = AnimationState_SetAnimation(st, 0, b, 1);
    AnimationState_Update(st, 0.3f);
    ed = AnimationState_SetAnimation(st, 0, d, 1);
    ASSERT_NE(ed->previous, nullptr);
    EXPECT_EQ(ed->previous->animation, b);
    EXPECT_EQ(ed->previous->previous, nullptr);

    // A track past the end grows the track list, the first ones empty.
    AnimationState_SetAnimation(st, 3, a, 1);
    EXPECT_EQ(st->tracksCount, 4);
    EXPECT_EQ(AnimationState_GetCurrent(st, 1), nullptr);
    AnimationState_Dispose(st);
    AnimationStateData_Dispose(sd);
}

TEST(SkeletonState, CompletionAndEndOfANonLoopingAnimation) {
    Posed p(R"({"bones": [{"name": "r"}], "animations": {"once": {"bones": {"r": {"rotate": [
        {"time": 0, "angle": 0}, {"time": 1, "angle": 90}]}}}}})");
    ASSERT_NE(p.skeleton, nullptr);
    AnimationStateData* sd = AnimationStateData_Create(p.data);
    AnimationState* st = AnimationState_Create(sd);
    st->listener = Listen;
    g_heard.clear();
    AnimationState_SetAnimation(st, 0, p.data->animations[0], 0);
    AnimationState_Update(st, 0.6f);
    AnimationState_Apply(st, p.skeleton);
    AnimationState_Update(st, 0.6f);
    AnimationState_Apply(st, p.skeleton);
    EXPECT_FLOAT_EQ(p.skeleton->bones[0]->rotation, 90);  // held at the end
    ASSERT_EQ(g_heard.size(), 2u);
    EXPECT_EQ(g_heard[0].type, EVENT_START);
    EXPECT_EQ(g_heard[1].type, EVENT_COMPLETE);
    EXPECT_EQ(g_heard[1].loops, 1);
    AnimationState_Update(st, 0.1f);
    ASSERT_EQ(g_heard.size(), 3u);
    EXPECT_EQ(g_heard[2].type, EVENT_END);
    EXPECT_EQ(AnimationState_GetCurrent(st, 0), nullptr);
    AnimationState_Dispose(st);
    AnimationStateData_Dispose(sd);
}

TEST(SkeletonBounds, PolygonsPointsAndSegments) {
    float square[] = {0, 0, 10, 0, 10, 10, 0, 10};
    Polygon poly{square, 8, 8};
    EXPECT_TRUE(Polygon_ContainsPoint(&poly, 5, 10));
    EXPECT_FALSE(Polygon_ContainsPoint(&poly, 5, 0));
    EXPECT_TRUE(Polygon_ContainsPoint(&poly, 5, 5));
    EXPECT_FALSE(Polygon_IntersectsSegment(&poly, 2, 2, 8, 8));  // wholly inside, no edge crossed
    EXPECT_TRUE(Polygon_IntersectsSegment(&poly, -5, 5, 5, 5));

    Posed p(SkeletonTestData::kSkeleton);
    ASSERT_NE(p.skeleton, nullptr);
    SkeletonBounds* b = SkeletonBounds_Create();
    Skeleton_UpdateWorldTransform(p.skeleton);
    SkeletonBounds_Update(b, p.skeleton, 1);
    ASSERT_EQ(b->count, 1);
    EXPECT_FLOAT_EQ(b->minX, -10);
    EXPECT_FLOAT_EQ(b->maxY, 15);  // the hit box around the hip at y 10
    EXPECT_NE(SkeletonBounds_ContainsPoint(b, 0, 10), nullptr);
    EXPECT_EQ(SkeletonBounds_ContainsPoint(b, 0, 20), nullptr);
    EXPECT_NE(SkeletonBounds_IntersectsSegment(b, 0, 0, 0, 20), nullptr);
    Slot_SetAttachment(Skeleton_FindSlot(p.skeleton, "hit"), nullptr);
    SkeletonBounds_Update(b, p.skeleton, 1);
    EXPECT_EQ(b->count, 0);
    EXPECT_FLOAT_EQ(b->minX, 2147483648.0f);
    EXPECT_FLOAT_EQ(b->maxX, -2147483648.0f);
    SkeletonBounds_Dispose(b);

    // A slot whose box grows from 4 to 6 corners gets a new polygon of that size; going back keeps the larger one.
    Posed q(R"({"bones": [{"name": "root"}], "slots": [{"name": "hit", "bone": "root", "attachment": "four"}],
      "skins": {"default": {"hit": {
        "four": {"type": "boundingbox", "vertexCount": 4, "vertices": [0, 0, 10, 0, 10, 10, 0, 10]},
        "six": {"type": "boundingbox", "vertexCount": 6, "vertices": [0, 0, 10, 0, 20, 5, 10, 10, 0, 10, -5, 5]}}}}})");
    ASSERT_NE(q.skeleton, nullptr) << (q.reader->error ? q.reader->error : "");
    Slot* hit = Skeleton_FindSlot(q.skeleton, "hit");
    b = SkeletonBounds_Create();
    Skeleton_UpdateWorldTransform(q.skeleton);
    SkeletonBounds_Update(b, q.skeleton, 1);
    ASSERT_EQ(b->count, 1);
    EXPECT_EQ(b->polygons[0]->capacity, 8);
    Slot_SetAttachment(hit, Skeleton_GetAttachmentForSlotIndex(q.skeleton, hit->data->index, "six"));
    SkeletonBounds_Update(b, q.skeleton, 1);
    Polygon* larger = b->polygons[0];
    EXPECT_EQ(larger->capacity, 12);
    EXPECT_EQ(larger->count, 12);
    EXPECT_FLOAT_EQ(b->maxX, 20);
    EXPECT_FLOAT_EQ(b->minX, -5);
    Slot_SetAttachment(hit, Skeleton_GetAttachmentForSlotIndex(q.skeleton, hit->data->index, "four"));
    SkeletonBounds_Update(b, q.skeleton, 1);
    EXPECT_EQ(b->polygons[0], larger);
    EXPECT_EQ(larger->capacity, 12);
    EXPECT_EQ(larger->count, 8);
    EXPECT_FLOAT_EQ(b->maxX, 10);
    EXPECT_NE(SkeletonBounds_ContainsPoint(b, 5, 5), nullptr);
    EXPECT_EQ(SkeletonBounds_ContainsPoint(b, 15, 5), nullptr);  // inside the six corners, not the four
    SkeletonBounds_Dispose(b);
}

TEST(SkeletonAnimation, EventsKeyedAtOneTimeAllFire) {
    Posed p(R"({"bones": [{"name": "r"}], "events": {"e": {}},
      "animations": {"a": {"events": [{"time": 0.25, "name": "e", "int": 1}, {"time": 0.5, "name": "e", "int": 2},
        {"time": 0.5, "name": "e", "int": 3}, {"time": 0.5, "name": "e", "int": 4}, {"time": 1, "name": "e"}]}}})");
    ASSERT_NE(p.skeleton, nullptr);
    Animation* a = p.data->animations[0];
    struct Case {
        float lastTime, time;
        std::vector<int> fired;
    } cases[] = {{-1, 0.5f, {1, 2, 3, 4}}, {0.25f, 0.5f, {2, 3, 4}}, {0.3f, 0.75f, {2, 3, 4}}, {0.5f, 0.75f, {}}};
    for (const Case& c : cases) {
        EventList fired{};
        Animation_Apply(a, p.skeleton, c.lastTime, c.time, 0, &fired);
        std::vector<int> ints;
        for (int i = 0; i < fired.count; ++i) ints.push_back(fired.events[i]->intValue);
        EXPECT_EQ(ints, c.fired) << c.lastTime << " to " << c.time;
        EventList_Free(&fired);
    }
}

TEST(SkeletonConstraints, TransformScaleCollapsesANearlyZeroColumn) {
    Posed p(R"({"bones": [{"name": "r"}, {"name": "t", "parent": "r", "scaleX": 2, "scaleY": 3},
        {"name": "f", "parent": "r", "scaleX": 0.000001}],
      "transform": [{"name": "s", "bones": ["f"], "target": "t", "rotateMix": 0, "translateMix": 0, "scaleMix": 1,
        "shearMix": 0}]})");
    ASSERT_NE(p.skeleton, nullptr);
    Skeleton_UpdateWorldTransform(p.skeleton);
    Bone* f = p.B("f");
    // The x column is too short to scale toward the target's: it becomes zero; the y column takes the target's.
    EXPECT_EQ(f->a, 0);
    EXPECT_EQ(f->c, 0);
    EXPECT_NEAR(f->d, 3, 1e-5);
    EXPECT_NEAR(f->b, 0, 1e-5);
    // A column of ordinary length scales to the target's.
    f->scaleX = 0.5f;
    Skeleton_UpdateWorldTransform(p.skeleton);
    EXPECT_NEAR(f->a, 2, 1e-5);
}
