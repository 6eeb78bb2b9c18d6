// The instance record and the instance-id hash. An instance is a script object (QNObjectBase) with the fields
// the runtime keeps for it; the interpreter and compiled code read its id, object index and flags and find
// instances by id, so the record stands here with the code. What an instance does (geometry, motion, collision,
// list changes) and the services it needs are the instances' own module's: Object/Object_Main.h.
#pragma once
#include "Code/Code_Object.h"
#include <cstdint>

class CCode;
class CGameObject;
class CInstance;

// Intrusive circular list link: points to itself while the instance is in no list.
struct InstanceListLink {
    InstanceListLink* next;
    InstanceListLink* prev;
    void* owner;
    void Reset() { next = prev = this; owner = nullptr; }
};

// Aligned to a cache line, so that the fields every frame's walks read (from `bboxDirty` to `id`) fill exactly two
// lines: a frame at rest reaches two lines of each instance wherever it was allocated, not three.
class alignas(64) CInstance : public QNObjectBase {
public:
    // Rarely reached: the `with` link and the physics body fill the rest of the line the script object's part ends
    // in, ahead of the walks' fields.
    InstanceListLink withLink;
    void* physicsBody = nullptr;
    uint8_t bboxDirty = 0;
    uint8_t visible = 1;
    uint8_t solid = 0;
    uint8_t persistent = 0;
    uint8_t markedForDeletion = 0;
    uint8_t deactivated = 0;
    uint8_t destroyPerformed = 0;
    uint8_t carriedOver = 0;
    uint8_t createPerformed = 0;
    uint8_t timelineRunning = 0;
    // Links of the room's depth-sorted list, kept beside the flags that its walks test.
    CInstance* next = nullptr;
    CInstance* prev = nullptr;
    float listDepth = 0;
    // What the frame step's walks over every instance read and write (the animation and previous positions, the
    // motion, the draw walk's choice, the events' object and stamp), side by side: a step at rest touches two
    // cache lines of each instance instead of one for each field.
    int32_t spriteIndex = -1;
    float imageIndex = 0;
    float imageSpeed = 1;
    float x = 0, y = 0;
    float xprevious = 0, yprevious = 0;
    float hspeed = 0;
    float vspeed = 0;
    float friction = 0;
    float gravity = 0;
    int32_t pathIndex = -1;
    float pathPosition = 0;
    float pathPositionPrevious = 0;
    float depth = 0;
    CGameObject* object = nullptr;
    uint64_t creationStamp = 0;
    int32_t objectIndex = 0;
    int32_t id = 0;
    void* skeleton = nullptr;
    float xscale = 1;
    float yscale = 1;
    float angle = 0;
    float alpha = 1;
    int32_t blend = 0xFFFFFF;
    int32_t maskIndex = -1;
    uint8_t precise = 0;
    // Whether the mouse was over the instance at the last enter/leave test: bits 0-1 that state (1 inside, 2
    // outside), bits 2-3 the bits of it that changed at that test.
    uint8_t mouseOver = 2;
    float xstart = 0, ystart = 0;
    float direction = 0;
    float speed = 0;
    float gravityDirection = 270;
    int32_t bbox[4] = {0, 0, 0, 0}; // left, top, right, bottom, inclusive
    int32_t alarms[12];
    float pathSpeed = 0;
    float pathScale = 1;
    float pathOrientation = 0;
    int32_t pathEndAction = 0;
    float pathOriginX = 0, pathOriginY = 0;
    int32_t timelineIndex = -1;
    float timelinePositionPrevious = 0;
    float timelinePosition = 0;
    float timelineSpeed = 1;
    uint8_t timelineLoop = 0;
    uint8_t outsideRoom = 0;
    CCode* creationCode = nullptr;
    CCode* preCreationCode = nullptr;
    CGameObject* objectBeingLeft = nullptr;
    int32_t layerId = -1;
    uint8_t onLayer = 0;
    int32_t collisionTreeValue = -1;
    InstanceListLink collisionPassLink;
    InstanceListLink dirtyBoxLink;
    // Bookkeeping of the object lists: whether this instance stands in an object's instance lists, and its
    // nodes in them (chained through InstanceNode::nextOfInstance).
    CGameObject* listedIn = nullptr;
    struct InstanceNode* objectNodes = nullptr;

    CInstance(float x, float y, int32_t id, int32_t objectIndex, bool joinObjectLists);
    // Runs g_InstanceFinalizer: what the instance leaves (its object lists, physics body, skeleton, collision
    // tree entry, pending changes) is the instances' module's, Finalize (Object/Object_Main.cpp).
    ~CInstance() override;
    void Finalize();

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
    bool HasSkeleton(); // Object/Object_Main.h
    bool CollisionSkeleton(CInstance* other, bool precise);
    int32_t MaskSprite() const { return maskIndex >= 0 ? maskIndex : spriteIndex; }
};

// The step the destructor runs, installed by the instances' module at start-up (Object_InstallHooks).
typedef void (*TInstanceFinalizer)(CInstance* inst);
extern TInstanceFinalizer g_InstanceFinalizer;

// An instance that walks over instances visit (with-statements, reads and writes by target): neither being destroyed
// nor deactivated.
inline bool Instance_IsLive(const CInstance* i) { return !i->markedForDeletion && !i->deactivated; }

// Instance-id hash. The modes of freeing (here and in the room's lists): 0 keeps the instance, 1 and 3 delete it,
// 2 frees its memory without running its destructor.
CInstance* Instance_Find(int32_t id);
// Whether who, given where an instance is expected, is one: code of the script object runtime may run with any
// object as self. Read as the object it surely is (one that is no instance is not aligned as an instance is).
inline bool Code_IsInstance(const CInstance* who) {
    return who && reinterpret_cast<const QNObjectBase*>(who)->objectKind == OBJECT_KIND_INSTANCE;
}
// The instance a variable read or write by its id reaches: one not being destroyed; a deactivated one is reached too
// (reads and writes by id go on while it sleeps). Null when there is none.
inline CInstance* Instance_FindReachable(int32_t id) {
    CInstance* i = Instance_Find(id);
    return i && !i->markedForDeletion ? i : nullptr;
}
void InstanceIdHash_Insert(int32_t id, CInstance* inst);
bool InstanceIdHash_Remove(int32_t id);
bool InstanceIdHash_Delete(int32_t id, int mode);
void InstanceIdHash_Clear(int mode);
int32_t InstanceIdHash_Count();
void Instances_FreeAll();
void Instance_Dispose(CInstance* inst, int mode);
// Visits every instance of the hash (bucket order); f returns false to stop.
void InstanceIdHash_ForEach(bool (*f)(CInstance*, void*), void* ctx);
