// Sprites of the skeleton kind: the skeleton payload of a sprite record, skeleton sprites loaded from a JSON file
// with its atlas, and the draw of a skeleton frame.
#include "Sprite/Sprite_Class.h"
#include "Sprite/Sprite_Skeleton.h"
#include "Base/Base_Common.h"
#include "Base/Base_DataFile.h"
#include <cstring>

SkeletonSpriteServices g_SkeletonSpriteServices;

bool CSprite::LoadSkeletonPayload(const DataView& file, uint32_t payload, const char** error) {
    // A word not read, the JSON, atlas and image lengths, the page width and height, then the three blocks.
    uint32_t w[6];
    for (int i = 0; i < 6; i++)
        if (!file.U32(payload + 4 * i, &w[i])) {
            *error = "the skeleton sizes lie outside the file";
            return false;
        }
    uint64_t blocks = (uint64_t)payload + 24, total = (uint64_t)w[1] + w[2] + w[3];
    if (blocks > file.size || total > file.size - blocks) {
        *error = "the skeleton data lies outside the file";
        return false;
    }
    if ((int32_t)w[4] < 0 || (int32_t)w[5] < 0 || w[4] > 16384 || w[5] > 16384) {
        *error = "the skeleton page size is out of range";
        return false;
    }
    pageEntries = nullptr;
    frameCount = 0x7FFFFFFF;
    skeleton = g_SkeletonSpriteServices.fromBlocks
                   ? g_SkeletonSpriteServices.fromBlocks(file.base + blocks, w[1], w[2], w[3], (int32_t)w[4], (int32_t)w[5])
                   : nullptr;
    ComputeCullRadius();
    return true;
}

bool CSprite::LoadSkeletonFile(const char* path) {
    size_t n = path ? std::strlen(path) : 0;
    if (n < 5 || !Text_EqualNoCase(path + n - 5, ".json")) return false;
    CSkeletonSprite* s = g_SkeletonSpriteServices.fromFile ? g_SkeletonSpriteServices.fromFile(path) : nullptr;
    if (!s) return false;
    const char* keep = name;
    int32_t keepIndex = index;
    Clear();
    name = keep;
    index = keepIndex;
    kind = SPRITE_KIND_SKELETON;
    frameCount = 0x7FFFFFFF;
    skeleton = s;
    return true;
}

void CSprite::FreeSkeleton() {
    if (skeleton && g_SkeletonSpriteServices.free) g_SkeletonSpriteServices.free(skeleton);
    skeleton = nullptr;
}

bool CSprite::CreateSkeletonTextures() {
    if (kind != SPRITE_KIND_SKELETON) return false;
    if (skeleton) g_SkeletonSpriteServices.createPageTextures(skeleton);
    return true;
}

bool CSprite::DrawSkeletonFrame(int frame, float x, float y, float xs, float ys, float angle, int colour, float alpha) {
    if (kind != SPRITE_KIND_SKELETON) return false;
    if (skeleton) g_SkeletonSpriteServices.draw(skeleton, frame, x, y, xs, ys, angle, colour, alpha);
    return true;
}
