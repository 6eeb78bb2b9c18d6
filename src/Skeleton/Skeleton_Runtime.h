/*
 * Declares the records and operations that turn atlas text and skeleton JSON into shared setup
 * data, then pose, animate and hit-test instances of it. Parameter types fix the order of work: an
 * Atlas goes into SkeletonJson_Create, the reader yields SkeletonData, and Skeleton_Create and
 * AnimationStateData_Create take that. Per frame, AnimationState writes the pose into a Skeleton,
 * world transforms follow from the pose, and SkeletonBounds reads the result. Records refer to one
 * another by raw pointers without reference counts, so whatever a pointer names must stay alive as
 * long as the pointer is followed.
 */
#pragma once
// The skeleton runtime: texture atlases, skeleton data read from JSON, attachments, posed skeletons with their
// constraints, animations and their timelines, the animation state that mixes them, and hit polygons.
// Plain records with create and dispose operations; failures are reported through stored error texts and a null
// result, never by exceptions.
#include "Skeleton/Skeleton_Json.h"

namespace Skeleton {

// 180 divided by pi: multiplying radians by it gives degrees, so 1.5707964 becomes about 90.
// kDegRad is the inverse and turns 90 back into about 1.5707964.
constexpr float kRadDeg = 57.295776f;
constexpr float kDegRad = 0.017453292f;
constexpr float kPi = 3.1415927f;
// Two times pi, one full turn in radians; not pi squared and not half of pi.
constexpr float kPi2 = 6.2831855f;

// A copy of the text in runtime memory; null for null.
char* CopyText(const char* text);

// ---- texture atlas -------------------------------------------------------------------------------------------

struct Atlas;

// Pages form a singly linked list that starts at Atlas::pages. Regions point at their page as
// well, so a page has to outlive the regions that refer to it.
struct AtlasPage {
    Atlas* atlas;
    char* name;
    int format;
    int minFilter, magFilter;
    int uWrap, vWrap;  // 1 clamp to edge, 2 repeat
    int texture;
    int width, height;
    AtlasPage* next;
};

struct AtlasRegion {
    char* name;
    int x, y, width, height;
    float u, v, u2, v2;
    int offsetX, offsetY;
    int originalWidth, originalHeight;
    int index;
    int rotate;
    // No length is stored beside splits or pads, so code that reads them has to know the number of
    // entries from elsewhere.
    int* splits;
    int* pads;
    AtlasPage* page;
    AtlasRegion* next;
};

// These two list heads are the way to the pages and regions, with no index by name. A lookup
// therefore has to walk the list, which makes it worth keeping a found region instead of searching
// for it again in each frame.
struct Atlas {
    AtlasPage* pages;
    AtlasRegion* regions;
};

// Page textures come from the engine: create may set a page's texture, width and height.
struct AtlasTextureHooks {
    // Returns nothing, so the outcome can reach the runtime only through the fields of the page it
    // is given.
    void (*createTexture)(AtlasPage* page, const char* path) = nullptr;
    void (*disposeTexture)(AtlasPage* page) = nullptr;
};
// Takes no atlas, so the hooks are shared state and not a setting of one atlas. Set them before
// creating an atlas whose pages need textures.
void Atlas_SetTextureHooks(const AtlasTextureHooks& hooks);

Atlas* Atlas_Create(const char* text, int length, const char* folder);
AtlasRegion* Atlas_FindRegion(const Atlas* atlas, const char* name);
void Atlas_Dispose(Atlas* atlas);
// Pieces for atlases built in memory.
AtlasPage* AtlasPage_Create(const char* name);
// Receives no name, page or atlas, so the caller has to fill in those fields and link the region
// into Atlas::regions before Atlas_FindRegion can reach it.
AtlasRegion* AtlasRegion_Create();

// ---- attachments -----------------------------------------------------------------------------------------------

enum AttachmentType { ATTACHMENT_REGION = 0, ATTACHMENT_BOUNDING_BOX = 1, ATTACHMENT_MESH = 2,
                      ATTACHMENT_LINKED_MESH = 3, ATTACHMENT_PATH = 4 };

// Common head of the attachment kinds. Each concrete struct holds it at offset zero, directly or
// through VertexAttachment, so a pointer to the head and a pointer to the whole struct have the
// same address and can be cast to each other. Moving super away from first place would break those
// casts.
struct Attachment {
    char* name;
    // Holds an AttachmentType value and must be checked before a cast down. A region attachment
    // treated as a VertexAttachment would have the bytes of its path pointer read as bonesCount.
    int type;
    // Does the work of a virtual destructor: it receives the common head, and the function behind
    // it has to know the concrete kind in order to release that kind's own arrays.
    void (*dispose)(Attachment* self);
};

struct RegionAttachment {
    Attachment super;
    char* path;
    float x, y, scaleX, scaleY, rotation, width, height;
    float r, g, b, a;
    AtlasRegion* region;
    int regionOffsetX, regionOffsetY, regionWidth, regionHeight, regionOriginalWidth, regionOriginalHeight;
    // Four corners of two floats each, the same layout size as the out array of
    // RegionAttachment_ComputeWorldVertices.
    float offset[8];
    float uvs[8];
};

struct VertexAttachment {
    Attachment super;
    int bonesCount;
    // Integer indexes and not Bone pointers, because an attachment is shared setup data and the
    // posed bones differ for each skeleton.
    int* bones;
    int verticesCount;
    float* vertices;
    int worldVerticesLength;
};

struct MeshAttachment {
    VertexAttachment super;
    AtlasRegion* region;
    int regionOffsetX, regionOffsetY, regionWidth, regionHeight, regionOriginalWidth, regionOriginalHeight;
    float regionU, regionV, regionU2, regionV2;
    int regionRotate;
    char* path;
    float* regionUVs;
    // Result of MeshAttachment_UpdateUVs, which works from regionUVs and the region fields. Run it
    // again after the mesh gets another region, or the old coordinates stay in use.
    float* uvs;
    int trianglesCount;
    // Indexes are 16 bits wide, so a mesh can address vertices 0 to 65535; an index of 65536 would
    // wrap to 0.
    unsigned short* triangles;
    float r, g, b, a;
    int hullLength;
    MeshAttachment* parentMesh;
    int inheritDeform;
    int edgesCount;
    int* edges;
    float width, height;
};

// Adds no fields to the vertex part. The separate type lets the SkeletonBounds functions state in
// their signatures that they deal in bounding boxes only.
struct BoundingBoxAttachment {
    VertexAttachment super;
};

struct PathAttachment {
    VertexAttachment super;
    int lengthsLength;
    float* lengths;
    int closed, constantSpeed;
};

struct Skin;

struct AttachmentLoader {
    // The two parts match message and detail in AttachmentLoader_SetError. Read them after a
    // create call has given null.
    char* error1;
    char* error2;
    Attachment* (*create)(AttachmentLoader* self, Skin* skin, int type, const char* name, const char* path);
    // A second step after create, which is handed only a skin, type, name and path. Whatever
    // depends on values filled in later, such as sizes or vertices, has to wait for this call.
    void (*configure)(AttachmentLoader* self, Attachment* attachment);
    void (*dispose)(AttachmentLoader* self);
    Atlas* atlas;  // the atlas loader's atlas
};

// The loader refers to the atlas by raw pointer, so keep the atlas alive while the loader is still
// creating attachments.
AttachmentLoader* AtlasAttachmentLoader_Create(Atlas* atlas);
Attachment* AttachmentLoader_CreateAttachment(AttachmentLoader* loader, Skin* skin, int type, const char* name,
                                              const char* path);
void AttachmentLoader_Configure(AttachmentLoader* loader, Attachment* attachment);
void AttachmentLoader_SetError(AttachmentLoader* loader, const char* message, const char* detail);
void AttachmentLoader_Dispose(AttachmentLoader* loader);

void Attachment_Dispose(Attachment* attachment);
// True for the kinds that carry vertices (bounding box, mesh, path).
bool Attachment_HasVertices(const Attachment* attachment);

RegionAttachment* RegionAttachment_Create(const char* name);
// Refreshes offset from the placement fields. RegionAttachment_ComputeWorldVertices takes the
// attachment as const and cannot do this itself, so call this after changing the placement and
// before computing vertices.
void RegionAttachment_UpdateOffset(RegionAttachment* self);
void RegionAttachment_SetUVs(RegionAttachment* self, float u, float v, float u2, float v2, int rotate);
struct Bone;
struct Slot;
// The 8 in the parameter is not enforced by the language, since an array parameter is a plain
// pointer. The caller must supply room for eight floats.
void RegionAttachment_ComputeWorldVertices(const RegionAttachment* self, const Bone* bone, float out[8]);

MeshAttachment* MeshAttachment_Create(const char* name);
void MeshAttachment_UpdateUVs(MeshAttachment* self);
void MeshAttachment_SetParentMesh(MeshAttachment* self, MeshAttachment* parent);
BoundingBoxAttachment* BoundingBoxAttachment_Create(const char* name);
PathAttachment* PathAttachment_Create(const char* name);

// The slot gives access to the posed bones through its bone's skeleton, and to its own deformed
// vertices. The offset places the first write inside out, so several ranges can share one buffer.
// No capacity is passed here or in the shorter overload, so the caller has to size the buffer.
void VertexAttachment_ComputeWorldVertices(const VertexAttachment* self, int start, int count, const Slot* slot,
                                           float* out, int offset);
void VertexAttachment_ComputeWorldVertices(const VertexAttachment* self, const Slot* slot, float* out);

// ---- skeleton data -----------------------------------------------------------------------------------------------

struct BoneData {
    int index;
    char* name;
    BoneData* parent;
    float length, x, y, rotation, scaleX, scaleY, shearX, shearY;
    int inheritRotation, inheritScale;
};

struct SlotData {
    int index;
    char* name;
    BoneData* boneData;
    // A name and not a pointer, so the same setup pose can resolve to different attachments under
    // different skins.
    char* attachmentName;
    float r, g, b, a;
    int blendMode;
};

struct EventData {
    char* name;
    int intValue;
    float floatValue;
    char* stringValue;
};

struct IkConstraintData {
    char* name;
    int bonesCount;
    BoneData** bones;
    BoneData* target;
    int bendDirection;
    float mix;
};

struct TransformConstraintData {
    char* name;
    int bonesCount;
    BoneData** bones;
    BoneData* target;
    float rotateMix, translateMix, scaleMix, shearMix;
    float offsetRotation, offsetX, offsetY, offsetScaleX, offsetScaleY, offsetShearY;
};

enum PositionMode { POSITION_FIXED = 0, POSITION_PERCENT = 1 };
enum SpacingMode { SPACING_LENGTH = 0, SPACING_FIXED = 1, SPACING_PERCENT = 2 };
enum RotateMode { ROTATE_TANGENT = 0, ROTATE_CHAIN = 1, ROTATE_CHAIN_SCALE = 2 };

struct PathConstraintData {
    char* name;
    int bonesCount;
    BoneData** bones;
    // A slot where the other constraints have a bone, because the path to follow is an attachment
    // and attachments hang on slots.
    SlotData* target;
    int positionMode, spacingMode, rotateMode;
    float offsetRotation, position, spacing, rotateMix, translateMix;
};

// The key is slotIndex together with name: "head" in slot 2 and "head" in slot 5 are two separate
// entries.
struct SkinEntry {
    int slotIndex;
    char* name;
    Attachment* attachment;
    SkinEntry* next;
};

struct Skin {
    char* name;
    SkinEntry* entries;
};

struct Animation;

// Setup data without any pose, so one instance can serve several skeletons. Dispose of it only
// after the skeletons, animation states and readers' results that still point into it are finished
// with.
struct SkeletonData {
    char* version;
    char* hash;
    float width, height;
    int bonesCount;
    BoneData** bones;
    int slotsCount;
    SlotData** slots;
    int skinsCount;
    Skin** skins;
    Skin* defaultSkin;
    int eventsCount;
    EventData** events;
    int animationsCount;
    Animation** animations;
    int ikConstraintsCount;
    IkConstraintData** ikConstraints;
    int transformConstraintsCount;
    TransformConstraintData** transformConstraints;
    int pathConstraintsCount;
    PathConstraintData** pathConstraints;
};

SkeletonData* SkeletonData_Create();
void SkeletonData_Dispose(SkeletonData* self);
BoneData* SkeletonData_FindBone(const SkeletonData* self, const char* name);
int SkeletonData_FindBoneIndex(const SkeletonData* self, const char* name);
SlotData* SkeletonData_FindSlot(const SkeletonData* self, const char* name);
int SkeletonData_FindSlotIndex(const SkeletonData* self, const char* name);
Skin* SkeletonData_FindSkin(const SkeletonData* self, const char* name);
EventData* SkeletonData_FindEvent(const SkeletonData* self, const char* name);
Animation* SkeletonData_FindAnimation(const SkeletonData* self, const char* name);
IkConstraintData* SkeletonData_FindIkConstraint(const SkeletonData* self, const char* name);
TransformConstraintData* SkeletonData_FindTransformConstraint(const SkeletonData* self, const char* name);
PathConstraintData* SkeletonData_FindPathConstraint(const SkeletonData* self, const char* name);

// The parent is handed over as a pointer, so bones have to be created parent first.
BoneData* BoneData_Create(int index, const char* name, BoneData* parent);
SlotData* SlotData_Create(int index, const char* name, BoneData* boneData);
void SlotData_SetAttachmentName(SlotData* self, const char* name);
EventData* EventData_Create(const char* name);
IkConstraintData* IkConstraintData_Create(const char* name);
TransformConstraintData* TransformConstraintData_Create(const char* name);
PathConstraintData* PathConstraintData_Create(const char* name);

struct Skeleton;
Skin* Skin_Create(const char* name);
void Skin_Dispose(Skin* self);
void Skin_AddAttachment(Skin* self, int slotIndex, const char* name, Attachment* attachment);
Attachment* Skin_GetAttachment(const Skin* self, int slotIndex, const char* name);
void Skin_AttachAll(const Skin* self, Skeleton* skeleton, const Skin* oldSkin);

// ---- the posed skeleton ------------------------------------------------------------------------------------------

struct Bone {
    // Points at the shared setup values, while the fields below hold the pose of this one
    // skeleton.
    BoneData* data;
    Skeleton* skeleton;
    Bone* parent;
    int childrenCount;
    Bone** children;
    float x, y, rotation, scaleX, scaleY, shearX, shearY;
    float appliedRotation;
    float a, b, worldX;
    float c, d, worldY;
    float worldSignX, worldSignY;
    int sorted;
};

struct Slot {
    SlotData* data;
    Bone* bone;
    float r, g, b, a;
    Attachment* attachment;
    // Size of the allocation, while attachmentVerticesCount tells how much of it is in use. With
    // capacity 32 and count 8, entries 8 to 31 are leftovers and must not be read as vertices.
    int attachmentVerticesCapacity;
    int attachmentVerticesCount;
    float* attachmentVertices;
};

struct IkConstraint {
    IkConstraintData* data;
    int bonesCount;
    Bone** bones;
    Bone* target;
    // bendDirection and mix repeat fields of the setup data so that an animation can change them
    // for this skeleton without altering the others built from the same data.
    int bendDirection;
    float mix;
    int level;
};

struct TransformConstraint {
    TransformConstraintData* data;
    int bonesCount;
    Bone** bones;
    Bone* target;
    float rotateMix, translateMix, scaleMix, shearMix;
};

struct PathConstraint {
    PathConstraintData* data;
    int bonesCount;
    Bone** bones;
    Slot* target;
    float position, spacing, rotateMix, translateMix;
    int spacesCount;
    float* spaces;
    int positionsCount;
    // Three floats per point, so point 2 starts at index 6. The count beside each of these arrays
    // belongs to that array alone.
    float* positions;
    int worldCount;
    float* world;
    int curvesCount;
    float* curves;
    int lengthsCount;
    float* lengths;
    // Stored inside the struct with a fixed size, so unlike the arrays above it has no count and
    // needs no release.
    float segments[10];
};

enum UpdateKind { UPDATE_BONE = 0, UPDATE_IK = 1, UPDATE_PATH = 2, UPDATE_TRANSFORM = 3 };
struct UpdateEntry {
    // Tells which type object must be cast back to: Bone, IkConstraint, PathConstraint or
    // TransformConstraint. Nothing checks the cast, so the two fields must be set together.
    int kind;
    void* object;
};

struct Skeleton {
    SkeletonData* data;
    int bonesCount;
    Bone** bones;
    Bone* root;
    int slotsCount;
    Slot** slots;
    // Holds the same Slot pointers as slots in drawing order. Slots keep their index order because
    // timelines and skins refer to them by number, so reorder only this array, and free the slots
    // through one of the two.
    Slot** drawOrder;
    int ikConstraintsCount;
    IkConstraint** ikConstraints;
    // A second ordering of the same constraints. The plain array stays in data order for lookups
    // by index.
    IkConstraint** ikConstraintsSorted;
    int transformConstraintsCount;
    TransformConstraint** transformConstraints;
    int pathConstraintsCount;
    PathConstraint** pathConstraints;
    Skin* skin;
    float r, g, b, a;
    int flipX, flipY;
    float x, y;
    int updateCacheCapacity;
    int updateCacheCount;
    // The order in which bones and constraints are brought up to date. A bone's world values build
    // on its parent's, so a parent has to come before its children.
    UpdateEntry* updateCache;
};

// The y-down switch: when on, the root's y axis is mirrored. Off at start; the engine's draws turn it on.
void Skeleton_SetYDown(bool on);
// The switch belongs to no skeleton, so one setting covers them all. World values computed before
// a change keep their old orientation until they are computed again.
bool Skeleton_IsYDown();

Skeleton* Skeleton_Create(SkeletonData* data);
void Skeleton_Dispose(Skeleton* self);
// Rebuilds the update order. Skeleton_UpdateWorldTransform depends on it, so call this again after
// changing which constraints exist or how they are ordered.
void Skeleton_UpdateCache(Skeleton* self);
void Skeleton_UpdateWorldTransform(Skeleton* self);
void Skeleton_SetSlotsToSetupPose(Skeleton* self);
Bone* Skeleton_FindBone(const Skeleton* self, const char* name);
Slot* Skeleton_FindSlot(const Skeleton* self, const char* name);
int Skeleton_FindSlotIndex(const Skeleton* self, const char* name);
void Skeleton_SetSkin(Skeleton* self, Skin* skin);
// Returns an int where Skeleton_SetSkin returns nothing, since a name may match no skin and the
// caller needs to learn that.
int Skeleton_SetSkinByName(Skeleton* self, const char* name);
Attachment* Skeleton_GetAttachmentForSlotIndex(const Skeleton* self, int slotIndex, const char* name);

Bone* Bone_Create(BoneData* data, Skeleton* skeleton, Bone* parent);
void Bone_UpdateWorldTransform(Bone* self);
// Takes the local values as arguments, so a constraint can place a bone from adjusted values
// without first storing them as its pose.
void Bone_UpdateWorldTransformWith(Bone* self, float x, float y, float rotation, float scaleX, float scaleY,
                                   float shearX, float shearY);
float Bone_GetWorldRotationX(const Bone* self);
float Bone_GetWorldRotationY(const Bone* self);
float Bone_GetWorldScaleX(const Bone* self);
float Bone_GetWorldScaleY(const Bone* self);
void Bone_LocalToWorld(const Bone* self, float x, float y, float* worldX, float* worldY);

void Slot_SetToSetupPose(Slot* self);
// Writing the attachment field directly would leave the previous attachment's deformed vertices in
// the slot beside the new attachment.
void Slot_SetAttachment(Slot* self, Attachment* attachment);

// ---- constraints -------------------------------------------------------------------------------------------------

IkConstraint* IkConstraint_Create(IkConstraintData* data, const Skeleton* skeleton);
void IkConstraint_Dispose(IkConstraint* self);
void IkConstraint_Apply(IkConstraint* self);
void IkConstraint_ApplyOne(Bone* bone, float targetX, float targetY, float alpha);
// Two bones of fixed length can usually reach a point in two mirrored ways, and bendDirection
// picks one. A single bone has no such choice, which is why IkConstraint_ApplyOne lacks the
// parameter.
void IkConstraint_ApplyTwo(Bone* parent, Bone* child, float targetX, float targetY, int bendDirection, float alpha);

TransformConstraint* TransformConstraint_Create(TransformConstraintData* data, const Skeleton* skeleton);
void TransformConstraint_Dispose(TransformConstraint* self);
void TransformConstraint_Apply(TransformConstraint* self);

PathConstraint* PathConstraint_Create(PathConstraintData* data, const Skeleton* skeleton);
void PathConstraint_Dispose(PathConstraint* self);
void PathConstraint_Apply(PathConstraint* self);
// The positions (x, y, angle per point) along the path; spaces must hold spacesCount entries.
float* PathConstraint_ComputeWorldPositions(PathConstraint* self, PathAttachment* path, int spacesCount,
                                            int tangents, int percentPosition, int percentSpacing);

// ---- animations ------------------------------------------------------------------------------------------------

struct Event {
    // Shared definition of the event. The values below repeat its fields so that each keyed event
    // can carry its own.
    EventData* data;
    float time;
    int intValue;
    float floatValue;
    char* stringValue;
};
Event* Event_Create(EventData* data, float time);
void Event_Dispose(Event* self);

enum TimelineKind {
    TIMELINE_SCALE = 0, TIMELINE_ROTATE = 1, TIMELINE_TRANSLATE = 2, TIMELINE_SHEAR = 3, TIMELINE_COLOR = 4,
    TIMELINE_ATTACHMENT = 5, TIMELINE_EVENT = 6, TIMELINE_DRAW_ORDER = 7, TIMELINE_DEFORM = 8, TIMELINE_IK = 9,
    TIMELINE_TRANSFORM = 10, TIMELINE_PATH_POSITION = 11, TIMELINE_PATH_SPACING = 12, TIMELINE_PATH_MIX = 13
};

// A growable list of fired events; the animation state keeps one and reuses it for every apply.
struct EventList {
    int count;
    int capacity;
    // Pointers to events that the event timelines also hold, so an entry is valid only as long as
    // the animation it came from.
    Event** events;
};
void EventList_Add(EventList* list, Event* event);
void EventList_Free(EventList* list);

// One timeline. Every kind keeps frames (framesCount × valuesPerFrame floats, time first); curve kinds keep
// 19 floats of curve per frame but the last; the kinds with per-frame data keep it in the matching array.
struct Timeline {
    int kind;
    // Counts keys, not floats: 5 frames of 3 values take 15 floats in frames.
    int framesCount;
    int valuesPerFrame;
    float* frames;
    // The last frame has no successor to blend toward and so no curve. Five frames need 4 × 19 =
    // 76 floats, and the curve of frame 3 starts at 57.
    float* curves;       // curve kinds only
    // Its meaning depends on kind: 3 is a bone for TIMELINE_ROTATE, a slot for TIMELINE_COLOR and
    // a constraint for TIMELINE_IK.
    int index;           // bone, slot, or constraint index
    char** attachmentNames;  // attachment timelines
    Event** events;          // event timelines
    int** drawOrders;        // draw order timelines: slots count entries each, or null
    int slotsCount;          // draw order timelines
    float** frameVertices;   // deform timelines
    int frameVerticesCount;
    // The vertices fit this attachment alone, so they have no meaning while the slot shows an
    // unrelated one.
    Attachment* attachment;  // deform timelines
};

Timeline* Timeline_Create(int kind, int framesCount);
void Timeline_Dispose(Timeline* self);
// An event timeline needs both times, because it fires what lies between them; a pose can be
// worked out from time alone.
void Timeline_Apply(const Timeline* self, Skeleton* skeleton, float lastTime, float time, EventList* events,
                    float alpha);
// As the last frame has no curve, the frame passed to the three curve setters must be below
// framesCount - 1: with 5 frames, 0 to 3.
void Timeline_SetLinear(Timeline* self, int frame);
void Timeline_SetStepped(Timeline* self, int frame);
void Timeline_SetCurve(Timeline* self, int frame, float cx1, float cy1, float cx2, float cy2);
// Here percent is the progress from this key to the next: for keys at 2 and 4 seconds, time 3
// gives 0.5, which a linear curve leaves at 0.5.
float Timeline_GetCurvePercent(const Timeline* self, int frame, float percent);
// The time comes first in each frame, so the last one is at (framesCount - 1) × valuesPerFrame and
// not at the end: index 12 for 5 frames of 3 values.
float Timeline_LastTime(const Timeline* self);

struct Animation {
    char* name;
    float duration;
    int timelinesCount;
    int timelinesCapacity;
    Timeline** timelines;
};

Animation* Animation_Create(const char* name, int timelinesCapacity);
void Animation_Dispose(Animation* self);
void Animation_Apply(const Animation* self, Skeleton* skeleton, float lastTime, float time, int loop,
                     EventList* events);
// Unlike Animation_Apply it takes a weight: with alpha 0.25, a value of 10 heading for 30 becomes
// 15.
void Animation_Mix(const Animation* self, Skeleton* skeleton, float lastTime, float time, int loop,
                   EventList* events, float alpha);

// ---- animation state -------------------------------------------------------------------------------------------

struct MixEntry {
    Animation* to;
    float duration;
    MixEntry* next;
};
// Mix durations sit in a two-level list: one MixFrom per starting animation, holding a chain of
// MixEntry records.
struct MixFrom {
    Animation* from;
    MixEntry* list;
    MixFrom* next;
};

struct AnimationStateData {
    SkeletonData* skeletonData;
    float defaultMix;
    MixFrom* mixes;
};

AnimationStateData* AnimationStateData_Create(SkeletonData* skeletonData);
void AnimationStateData_Dispose(AnimationStateData* self);
// The pair has a direction, so walk to run and run to walk are set separately.
void AnimationStateData_SetMix(AnimationStateData* self, Animation* from, Animation* to, float duration);
void AnimationStateData_SetMixByName(AnimationStateData* self, const char* from, const char* to, float duration);
float AnimationStateData_GetMix(const AnimationStateData* self, const Animation* from, const Animation* to);

enum EventType { EVENT_START = 0, EVENT_END = 1, EVENT_COMPLETE = 2, EVENT_EVENT = 3 };

struct AnimationState;
struct TrackEntry {
    AnimationState* state;
    TrackEntry* previous;
    Animation* animation;
    int loop;
    float time, lastTime, endTime;
    // Progress of the blend from the previous entry: mixTime 0.1 of mixDuration 0.4 is a weight of
    // 0.25. A mixDuration of 0 has no such ratio and must not be divided by.
    float mixTime, mixDuration;
};

using AnimationStateListener = void (*)(AnimationState* state, int trackIndex, int type, Event* event,
                                        int loopCount);

struct AnimationState {
    AnimationStateData* data;
    AnimationStateListener listener;
    int tracksCount;
    // Indexed by track number, so using track 5 first leaves tracks 0 to 4 without an entry; code
    // that walks the array has to expect null.
    TrackEntry** tracks;
    // The listener receives the state but no context argument of its own, so this untyped pointer
    // is where a caller can keep one.
    void* owner;
    EventList fired;  // reused by every apply; grows past its first 64 entries when one apply fires more
};

AnimationState* AnimationState_Create(AnimationStateData* data);
void AnimationState_Dispose(AnimationState* self);
// Gets no skeleton, so it can only advance the tracks. A frame runs this, then
// AnimationState_Apply, then Skeleton_UpdateWorldTransform to carry the new pose into world space.
void AnimationState_Update(AnimationState* self, float delta);
void AnimationState_Apply(AnimationState* self, Skeleton* skeleton);
// Tracks are numbered from 0 to kMaxTracks - 1: a state walks all of them every update and apply.
constexpr int kMaxTracks = 256;
// Null (nothing changed) for a track outside that range or no animation.
TrackEntry* AnimationState_SetAnimation(AnimationState* self, int trackIndex, Animation* animation, int loop);
void AnimationState_ClearTrack(AnimationState* self, int trackIndex);
TrackEntry* AnimationState_GetCurrent(const AnimationState* self, int trackIndex);

// ---- bounds ----------------------------------------------------------------------------------------------------

struct Polygon {
    float* vertices;
    int count;
    int capacity;
};

struct SkeletonBounds {
    int count;
    // Runs parallel to polygons: entry i of one belongs to entry i of the other, which is how a
    // polygon that was hit leads back to its attachment.
    BoundingBoxAttachment** boundingBoxes;
    Polygon** polygons;
    float minX, minY, maxX, maxY;
    int capacity;
};

SkeletonBounds* SkeletonBounds_Create();
void SkeletonBounds_Dispose(SkeletonBounds* self);
// Captures the pose at this moment. The hit tests receive only the bounds, so after the skeleton
// moves they answer for the old pose until this runs again. Pass a non-zero updateBox if the min
// and max fields will be read.
void SkeletonBounds_Update(SkeletonBounds* self, const Skeleton* skeleton, int updateBox);
BoundingBoxAttachment* SkeletonBounds_ContainsPoint(const SkeletonBounds* self, float x, float y);
BoundingBoxAttachment* SkeletonBounds_IntersectsSegment(const SkeletonBounds* self, float x1, float y1, float x2,
                                                        float y2);
bool Polygon_ContainsPoint(const Polygon* self, float x, float y);
bool Polygon_IntersectsSegment(const Polygon* self, float x1, float y1, float x2, float y2);

// ---- the JSON reader -----------------------------------------------------------------------------------------

struct LinkedMeshEntry {
    // Parent and skin are kept as names because the parent mesh may come later in the JSON than
    // the mesh that links to it; the link can be made once the skins have been read.
    char* parent;
    char* skin;
    int slotIndex;
    MeshAttachment* mesh;
};

struct SkeletonJson {
    AttachmentLoader* loader;
    char* error;
    // Tells SkeletonJson_Dispose whether the loader is its own to release.
    int ownsLoader;
    int linkedMeshCount;
    int linkedMeshCapacity;
    LinkedMeshEntry* linkedMeshes;
};

SkeletonJson* SkeletonJson_Create(Atlas* atlas);
void SkeletonJson_Dispose(SkeletonJson* self);
// When the result is null, the reason is in the reader's error field, so read it before disposing
// of the reader.
SkeletonData* SkeletonJson_ReadSkeletonData(SkeletonJson* self, const char* text);
// Stores "message" + "detail" (at most 255 bytes), prints it with "Skeleton Error:%s", and disposes the tree.
void SkeletonJson_SetError(SkeletonJson* self, Json* root, const char* message, const char* detail);
float SkeletonJson_ColorChannel(const char* text, int index);
// Reads one member of "animations" (Animations file).
Animation* SkeletonJson_ReadAnimation(SkeletonJson* self, Json* map, SkeletonData* data);

} // namespace Skeleton
