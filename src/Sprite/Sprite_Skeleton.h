// What a sprite of the skeleton kind asks of the skeleton runtime (Animation), which fills it at start-up
// (Skeleton_InstallSpriteServices): a skeleton sprite made from the blocks of a sprite record or from "NAME.json"
// with its atlas (null when the files do not make a valid one), freed, its page textures made, and a frame drawn.
#pragma once
#include <cstdint>

class CSkeletonSprite;

struct SkeletonSpriteServices {
    CSkeletonSprite* (*fromBlocks)(const uint8_t* blocks, uint32_t jsonLength, uint32_t atlasLength,
                                   uint32_t imageLength, int32_t pageWidth, int32_t pageHeight) = nullptr;
    CSkeletonSprite* (*fromFile)(const char* path) = nullptr;
    void (*free)(CSkeletonSprite* skeleton) = nullptr;
    void (*createPageTextures)(CSkeletonSprite* skeleton) = nullptr;
    void (*draw)(CSkeletonSprite* skeleton, int frame, float x, float y, float xs, float ys, float angle, int colour,
                 float alpha) = nullptr;
};
extern SkeletonSpriteServices g_SkeletonSpriteServices;
