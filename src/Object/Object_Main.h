// Game instances: the instance record, its geometry and motion, the instance-id hash, the room's depth-sorted
// instance lists and the arrays of changes that reach those lists once per step phase.
#pragma once
#include "Code/Code_Object.h"
#include <cstdint>

class CGameObject;
class CInstance;
class CGameRoom;
struct RoomInstances;

// Intrusive circular list link: points to itself while the instance is in no list.
struct InstanceListLink {
    InstanceListLink* next;
    InstanceListLink* prev;
    void* owner;
    void Reset() { next = prev = this; owner = nullptr; }
};

// What instances need to know of sprites, masks, paths and the collision tree. The subsystems that own them
// install these services; without them an instance has no sprite and no path.
struct SpriteInfo {
    int32_t frames = 0;
    int32_t width = 0, height = 0;
    int32_t xorigin = 0, yorigin = 0;
    int32_t bboxLeft = 0, bboxTop = 0, bboxRight = 0, bboxBottom = 0;
    bool preciseMask = false;
    int32_t type = 0; // 2: skeleton
    // Animation speed of layer-format sprites: frames per game frame (type 1) or frames per second (other types).
    float playbackSpeed = 1;
    int32_t playbackSpeedType = 1;
};
struct PathPoint {
    float x = 0, y = 0, speed = 100;
};
struct InstanceServices {
    bool (*spriteInfo)(int32_t sprite, SpriteInfo* out) = nullptr;
    // Precise tests of a sprite mask (point, rectangle, ellipse, line, sprite against sprite).
    bool (*spritePointTest)(int32_t sprite, int32_t image, const int32_t* box, int32_t x, int32_t y, float xs, float ys,
                            float angle, int32_t px, int32_t py) = nullptr;
    bool (*spriteRectTest)(int32_t sprite, int32_t image, const int32_t* box, int32_t x, int32_t y, float xs, float ys,
                           float angle, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int shape) = nullptr;
    bool (*spriteSpriteTest)(CInstance* a, CInstance* b) = nullptr;
    // Paths: existence and length, and the point at a position 0..1.
    bool (*pathInfo)(int32_t path, double* length) = nullptr;
    bool (*pathPointAt)(int32_t path, double position, PathPoint* out) = nullptr;
    // The collision tree is told of every box change.
    void (*markBBoxDirty)(CInstance* inst) = nullptr;
    void (*treeRemove)(CInstance* inst) = nullptr;
    // Mass deletion: the tree is dropped before the instances go and built again from the survivors after.
    void (*treeDrop)() = nullptr;
    void (*treeRebuild)() = nullptr;
    // Physics body and skeleton state owned by an instance.
    void (*destroyPhysicsBody)(CInstance* inst) = nullptr;
    void (*createPhysicsBody)(CInstance* inst, RoomInstances* room) = nullptr; // the room: a CGameRoom
    void (*deleteSkeleton)(CInstance* inst) = nullptr;
    // With layer-format data: the instance's element moves to the room's list that matches its activation.
    void (*relinkLayerElement)(CInstance* inst) = nullptr;
    // Skeletons: a copy of the source's skeleton state for a copied instance; the box of the posed skeleton's hit
    // polygons (false when it has none); whether the instance shows a skeleton; the polygons against a shape
    // (-1 without a skeleton) or against another instance; the frame count of its animation.
    void (*copySkeleton)(CInstance* to, CInstance* from) = nullptr;
    bool (*skeletonBox)(CInstance* inst) = nullptr;
    bool (*hasSkeleton)(CInstance* inst) = nullptr;
    int (*skeletonShapeTest)(CInstance* inst, int shape, float x1, float y1, float x2, float y2) = nullptr;
    bool (*skeletonInstanceTest)(CInstance* a, CInstance* b) = nullptr;
    int32_t (*skeletonImageNumber)(CInstance* inst) = nullptr;
};
enum { SKELETON_TEST_POINT = 0, SKELETON_TEST_RECTANGLE = 1, SKELETON_TEST_ELLIPSE = 2, SKELETON_TEST_LINE = 3 };
extern InstanceServices g_InstanceServices;

// Game option flags: bit 26 the instance collision tree is used, bit 27 changes box rounding.
extern uint32_t g_GameOptionFlags;
constexpr uint32_t OPTION_COLLISION_TREE = 0x4000000;
constexpr uint32_t OPTION_BOX_ROUND = 0x8000000;
// Counts movement and collision passes; an instance's creation stamp is its value at construction.
extern uint64_t g_PassCounter;
extern int32_t g_InstanceIdCounter;

constexpr float kPiF = 3.1415927410125732f;

class CInstance : public QNObjectBase {
public:
    uint8_t bboxDirty = 0;
    uint8_t visible = 1;
    uint8_t solid = 0;
    uint8_t persistent = 0;
    uint8_t markedForDeletion = 0;
    uint8_t deactivated = 0;
    uint8_t destroyPerformed = 0;
    uint8_t carriedOver = 0;
    uint8_t createPerformed = 0;
    // Links of the room's depth-sorted list and of the with-statement's collection, kept beside the flags
    // that their walks test.
    CInstance* next = nullptr;
    CInstance* prev = nullptr;
    float listDepth = 0;
    InstanceListLink withLink;
    uint64_t creationStamp = 0;
    int32_t id = 0;
    int32_t objectIndex = 0;
    CGameObject* object = nullptr;
    void* physicsBody = nullptr;
    void* skeleton = nullptr;
    int32_t spriteIndex = -1;
    float imageIndex = 0;
    float imageSpeed = 1;
    float xscale = 1;
    float yscale = 1;
    float angle = 0;
    float alpha = 1;
    int32_t blend = 0xFFFFFF;
    int32_t maskIndex = -1;
    uint8_t precise = 0;
    float x = 0, y = 0;
    float xstart = 0, ystart = 0;
    float xprevious = 0, yprevious = 0;
    float direction = 0;
    float speed = 0;
    float friction = 0;
    float gravityDirection = 270;
    float gravity = 0;
    float hspeed = 0;
    float vspeed = 0;
    int32_t bbox[4] = {0, 0, 0, 0}; // left, top, right, bottom, inclusive
    int32_t alarms[12];
    int32_t pathIndex = -1;
    float pathPosition = 0;
    float pathPositionPrevious = 0;
    float pathSpeed = 0;
    float pathScale = 1;
    float pathOrientation = 0;
    int32_t pathEndAction = 0;
    float pathOriginX = 0, pathOriginY = 0;
    int32_t timelineIndex = -1;
    float timelinePositionPrevious = 0;
    float timelinePosition = 0;
    float timelineSpeed = 1;
    uint8_t timelineRunning = 0;
    uint8_t timelineLoop = 0;
    uint8_t outsideRoom = 0;
    CCode* creationCode = nullptr;
    CCode* preCreationCode = nullptr;
    CGameObject* objectBeingLeft = nullptr;
    int32_t layerId = -1;
    uint8_t onLayer = 0;
    float depth = 0;
    int32_t collisionTreeValue = -1;
    InstanceListLink collisionPassLink;
    InstanceListLink dirtyBoxLink;
    // Bookkeeping of the object lists: whether this instance stands in an object's instance lists, and its
    // nodes in them (chained through InstanceNode::nextOfInstance).
    CGameObject* listedIn = nullptr;
    struct InstanceNode* objectNodes = nullptr;

    CInstance(float x, float y, int32_t id, int32_t objectIndex, bool joinObjectLists);
    ~CInstance() override;

    void SetObject(int32_t index, bool joinObjectLists);
    void SetSpriteIndex(int32_t sprite);
    void CopyFrom(CInstance* source, bool joinObjectLists);

    // Geometry and motion
    void MarkBBoxDirty();
    void Compute_BoundingBox(bool updateTree);
    void SetPosition(float nx, float ny);
    void SetImageXScale(float v);
    void SetImageYScale(float v);
    void SetImageAngle(float v);
    void SetMaskIndex(int32_t v);
    void SetSpeed(float v);
    void SetDirection(float v);
    void SetHSpeed(float v);
    void SetVSpeed(float v);
    void AddMotion(float dir, float sp);
    void UpdateDirectionSpeed();
    void UpdateHVSpeed();
    void ApplyFrictionGravity();
    int32_t GetAlarm(int32_t index) const;
    void SetAlarm(int32_t index, int32_t value);
    void SetPathPosition(float v);
    void SetPathPositionPrevious(float v);
    void SetPathSpeed(float v) { pathSpeed = v; }
    void StartPath(int32_t path, float speed, float scale, float orientation, bool relative, int32_t endAction);
    bool StepPath();
    int32_t GetImageNumber() const;
    bool CollisionPoint(float px, float py, bool precise);
    bool CollisionRectangle(float x1, float y1, float x2, float y2, bool precise);
    bool CollisionEllipse(float x1, float y1, float x2, float y2, bool precise);
    bool CollisionLine(float x1, float y1, float x2, float y2, bool precise);
    bool Collision_Instance(CInstance* other, bool precise);

    // List changes that reach the room's lists at the next update.
    void SetDeactivated(bool flag);
    void ChangeObject(int32_t index);
    void FinishObjectChange();

private:
    void RefreshBox();
    // The collision tests' prologue: a skeleton's box first (clean and precise when it has one), then a dirty box.
    void CollisionPrologue();
    bool HasSkeleton() { return g_InstanceServices.hasSkeleton && g_InstanceServices.hasSkeleton(this); }
    bool CollisionSkeleton(CInstance* other, bool precise);
    int32_t MaskSprite() const { return maskIndex >= 0 ? maskIndex : spriteIndex; }
};

// Instance-id hash
CInstance* Instance_Find(int32_t id);
void InstanceIdHash_Insert(int32_t id, CInstance* inst);
bool InstanceIdHash_Remove(int32_t id);
bool InstanceIdHash_Delete(int32_t id, int mode);
void InstanceIdHash_Clear(int mode);
int32_t InstanceIdHash_Count();
void Instances_FreeAll();
// Visits every instance of the hash (bucket order); f returns false to stop.
void InstanceIdHash_ForEach(bool (*f)(CInstance*, void*), void* ctx);

// A room's list of live instances, threaded through the instances' next and previous links.
struct RoomInstanceList {
    CInstance* head = nullptr;
    CInstance* tail = nullptr;
    int32_t count = 0;
};
void RoomList_InsertByDepth(RoomInstanceList* list, CInstance* inst);
void RoomList_Append(RoomInstanceList* list, CInstance* inst);
void RoomList_Unlink(RoomInstanceList* list, CInstance* inst);
void RoomList_Remove(RoomInstanceList* list, CInstance* inst, int mode);

// What the instances see of a room: its lists of live and of deactivated instances, and whether the room is kept
// when it is left. A room (CGameRoom, Room/Room_Class.h) is one.
struct RoomInstances {
    RoomInstanceList activeList;
    RoomInstanceList deactivatedList;
    bool persistent = false;
};
// The room being run as the instances see it (null: none). Room sets it with the room itself: a write of
// Run_CurrentRoom writes both, so they never differ.
extern RoomInstances* g_CurrentRoomInstances;
// The pending room change: -1 none, -100 end, -200 restart, -300 load, -400 quit, 0 or more a room index. Events
// other than creation, destruction, alarms and the other events are not run while one is pending.
extern int32_t Run_RoomChangeRequest;

// Arrays of instances changed during a step.
struct PendingArray {
    CInstance** items = nullptr;
    int32_t capacity = 0;
    int32_t count = 0;
};
extern PendingArray ChangedObjectArray;
extern PendingArray ActivationChangedArray;
extern PendingArray DepthChangeArray;
int32_t PendingArray_Push(PendingArray* a, CInstance* inst);
int32_t PendingArray_PushUnique(PendingArray* a, CInstance* inst);
void PendingArray_Remove(PendingArray* a, CInstance* inst);
void PendingArray_Clear(PendingArray* a);
