// Skeleton sprites and skeleton instances: the engine's side of skeletal animation. A sprite of the skeleton kind
// carries a CSkeletonSprite (atlas, reader and skeleton data, from the data file's record or from a JSON and an
// atlas file); every instance showing such a sprite gets a CSkeletonInstance (its own posed skeleton and
// animation state) on first use. Both draw through the device's vertex batcher and collide through the
// skeleton's hit polygons.
#pragma once
#include "Skeleton/Skeleton_Runtime.h"
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CInstance;
class CSprite;
class CSkeletonInstance;

// The one-byte key that starts the scrambling of the JSON and atlas blocks of a sprite record.
constexpr uint8_t kSkeletonScrambleSeed = 0x3D;
// Scrambling as the data-file builder writes it, and its inverse (every byte, each key step key × (key + 1)).
void SkeletonBlock_Scramble(uint8_t* bytes, size_t length);
void SkeletonBlock_Unscramble(uint8_t* bytes, size_t length);

class CSkeletonSprite {
public:
    Skeleton::SkeletonJson* reader = nullptr;
    Skeleton::SkeletonData* data = nullptr;
    Skeleton::Atlas* atlas = nullptr;

    // From the blocks of a sprite record: the JSON text, the atlas text and the page image (PNG) one after another;
    // the first two scrambled. The blocks are copied (the record is never changed).
    CSkeletonSprite(const uint8_t* blocks, uint32_t jsonLength, uint32_t atlasLength, uint32_t imageLength,
                    int32_t pageWidth, int32_t pageHeight);
    // From "folder/name.ext": reads folder/name.atlas and folder/name.json (save area first, then beside the game).
    explicit CSkeletonSprite(const char* path);
    ~CSkeletonSprite();
    CSkeletonSprite(const CSkeletonSprite&) = delete;
    CSkeletonSprite& operator=(const CSkeletonSprite&) = delete;

    bool LoadFiles(const char* name, const char* folder, const char* jsonExtension = ".json");
    bool IsValid() const { return reader && data && atlas; }
    // Page textures that could not be made at load (no device yet) are made now.
    void CreatePageTextures();

    // Name lists handed to scripts (ds_list ids; nothing for a list that does not exist).
    void ListAnimations(int list) const;
    void ListSkins(int list) const;
    void ListSlots(int list) const;

    // Drawing (angles in degrees, colours 0xBBGGRR, alpha 0 to 1).
    void Draw(int frame, float x, float y, float xs, float ys, float angle, int colour, float alpha);
    void DrawWithAnimation(const char* animation, const char* skin, int frame, float x, float y, float xs, float ys,
                           float angle, int colour, float alpha, CInstance* instance);
    void DrawAtTime(const char* animation, const char* skin, float time, float x, float y, float xs, float ys,
                    float angle, int colour, float alpha);
    void DrawInstanceCopy(CSkeletonInstance* source, const char* animation, const char* skin, int frame, float x,
                          float y, float xs, float ys, float angle, int colour, float alpha);
    void DrawCollisionPose(const char* animation, int frame, float x, float y, float xs, float ys, float angle,
                           int colour);
    static void DrawSkeleton(Skeleton::Skeleton* skeleton, int colour, float alpha);
    static void DrawRegion(Skeleton::Slot* slot, uint32_t colour);
    static void DrawMesh(Skeleton::Slot* slot, uint32_t colour);
    static void DrawBounds(const Skeleton::SkeletonBounds* bounds);

private:
    void LoadBlocks();
    std::vector<char> m_json, m_atlas;
    std::vector<uint8_t> m_image; // the record's page image, kept until its textures exist
    int32_t m_pageWidth = 0, m_pageHeight = 0;
};

// The pose a skeleton is built for: the instance's frame, position, scales and angle (degrees).
struct SkeletonPose {
    int frame;
    float x, y, xs, ys, angle;
};

class CSkeletonInstance {
public:
    int frame = 0;
    bool drawCollision = false;
    bool forceUpdate = false;
    float rootScaleX = 0, rootScaleY = 0;
    std::vector<Skeleton::RegionAttachment*> spriteAttachments;
    std::vector<Skeleton::Atlas*> spriteAtlases;
    Skeleton::Skeleton* skeleton = nullptr;
    Skeleton::SkeletonBounds* bounds = nullptr;
    Skeleton::Animation* currentAnimation = nullptr;
    Skeleton::AnimationState* state = nullptr;
    Skeleton::AnimationStateData* stateData = nullptr;
    Skeleton::SkeletonData* data = nullptr;

    explicit CSkeletonInstance(const CSkeletonSprite* sprite);
    ~CSkeletonInstance();
    CSkeletonInstance(const CSkeletonInstance&) = delete;
    CSkeletonInstance& operator=(const CSkeletonInstance&) = delete;

    void Init(Skeleton::SkeletonData* data);
    void InitCopy(const CSkeletonInstance* source);
    // Advances the animation by the frames stepped since the last update and rebuilds the pose when anything
    // changed; with an instance its "Animation Update" event runs before the world transform.
    void Update(int frame, float x, float y, float xs, float ys, float angle, CInstance* instance);
    void Update(const SkeletonPose& p, CInstance* instance) { Update(p.frame, p.x, p.y, p.xs, p.ys, p.angle, instance); }

    void SetAnimation(const char* name);
    void SetAnimationOnTrack(const char* name, int track);
    void ClearTrack(int track);
    void SetMix(const char* from, const char* to, float duration);
    void SetSkin(const char* name);
    int GetFrameCount(int track) const;
    float GetFrame(int track) const;
    void SetFrame(int track, float frame);
    const char* GetAnimationName(int track) const;
    const char* GetSkinName() const;
    const char* GetAttachmentName(const char* slot) const;
    float GetAnimationDuration(const char* name) const;
    int GetAnimationFrames(const char* name) const;

    void SetAttachment(const char* slot, const char* attachment, bool spriteOnly);
    const char* FindAttachment(const char* slot, const char* name) const;
    void CreateAttachment(const char* name, CSprite* sprite, int frame, float x, float y, float xs, float ys,
                          float rotation);
    void CreateSpriteAttachment(const char* name, const char* pageName, int texture, int width, int height, float u,
                                float v, float u2, float v2, float x, float y, float xs, float ys, float rotation);

    bool GetBoneData(const char* bone, int map) const;
    bool SetBoneData(const char* bone, int map);
    bool GetBoneState(const char* bone, int map) const;
    bool SetBoneState(const char* bone, int map);

    bool GetMinMax(float* minX, float* minY, float* maxX, float* maxY);
    int GetNumBounds();
    bool GetBounds(int index, std::string* name, std::vector<float>* points);

    // Collisions of the posed skeleton's hit polygons (only edges are compared).
    bool GetBoundingBox(int32_t out[4], const SkeletonPose& pose);
    bool CollidePoint(const SkeletonPose& pose, float px, float py);
    bool CollideLine(const SkeletonPose& pose, float x1, float y1, float x2, float y2);
    bool CollideRectangle(const SkeletonPose& pose, float x1, float y1, float x2, float y2);
    bool CollideEllipse(const SkeletonPose& pose, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    bool CollideSkeleton(const SkeletonPose& pose, CSkeletonInstance* other, const SkeletonPose& otherPose);
    bool CollideSprite(const SkeletonPose& pose, CSprite* sprite, const int32_t rect[4], int spriteFrame, float sx,
                       float sy, float sxs, float sys, float sangle);

    static void OnAnimationEvent(Skeleton::AnimationState* state, int track, int type, Skeleton::Event* event,
                                 int loopCount);

private:
    Skeleton::TrackEntry* Track(int track) const;
    void AddSpriteAttachment(Skeleton::RegionAttachment* attachment, Skeleton::Atlas* atlas);
};

// Skeleton work that may run the game's events (an animation event, the animation-update event) holds one of
// these while it runs. A skeleton instance let go of meanwhile (its instance shows another sprite, is destroyed or
// copied over) and a skeleton sprite deleted meanwhile stay until the outermost such work has returned, since that
// work goes on with them.
class SkeletonHold {
public:
    SkeletonHold();
    ~SkeletonHold();
    SkeletonHold(const SkeletonHold&) = delete;
    SkeletonHold& operator=(const SkeletonHold&) = delete;
};
// Frees the skeleton sprite now, or when the skeleton work under way has returned.
void Skeleton_FreeSprite(CSkeletonSprite* sprite);

// The game speed frame counts are measured in (room_speed: the frame rate with layer-format data, else the room's
// speed; 30 without a room).
double Skeleton_GameSpeed();
// The instance's skeleton instance, made on first use when its sprite is a skeleton sprite; null otherwise.
CSkeletonInstance* Skeleton_InstanceOf(CInstance* instance);
// Drops the skeleton instances made from this data (its sprite is going away): an instance makes a new one from
// its sprite when next asked.
void Skeleton_ForgetData(const Skeleton::SkeletonData* data);
// Points the precise tests against hit polygons have visited since start (ellipse and sprite tests sample whole
// points): how much work a test did, for the tests that bound it.
uint64_t Skeleton_CollisionSamples();
// Installs the atlas page-texture hooks and the instances' skeleton services (once at start-up; tests too).
void Skeleton_InstallServices();
// Installs the sprites' way to skeleton sprites (Sprite/Sprite_Skeleton.h; the runtime's start-up calls it).
void Skeleton_InstallSpriteServices();
