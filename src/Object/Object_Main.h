// Game instances: what an instance does with its record (Code/Code_Instance.h, with the instance-id hash): its
// geometry and motion, the services it needs, the room's depth-sorted instance lists and the arrays of changes
// that reach those lists once per step phase.
#pragma once
#include "Code/Code_Instance.h"
#include "Code/Code_Object.h"
#include <cstdint>

class CGameObject;
class CInstance;
class CGameRoom;
struct RoomInstances;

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

inline bool CInstance::HasSkeleton() {
    return g_InstanceServices.hasSkeleton && g_InstanceServices.hasSkeleton(this);
}

// A room's list of live instances, threaded through the instances' next and previous links.
struct RoomInstanceList {
    CInstance* head = nullptr;
    CInstance* tail = nullptr;
    int32_t count = 0;
};
// Installs the step the instance's destructor runs; the runtime's start-up calls it.
void Object_InstallHooks();
// Moves on at every change of any room instance list (an instance put in, appended or taken out): a copy of a
// list's order made at one value is the list's order while the value holds.
extern uint32_t g_RoomListsVersion;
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
