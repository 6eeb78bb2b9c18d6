// Skeleton drawing: every slot in draw order that shows a region or a mesh becomes textured triangles in the
// vertex batcher, in one colour made of the slot's, the skeleton's and the draw's. An instance's sprite draws
// (and advances) that instance's own skeleton; the draw builtins pose a temporary skeleton instance.
#include "Animation/SkeletonAnimation_Class.h"
#include "Base/Base_Common.h"
#include "Graphics_API/Graphics_Types.h"
#include "Graphics_API/Graphics_Batch.h"
#include "Graphics_API/Graphics_3D.h"
#include "Graphics_API/Graphics_Textures.h"
#include "Graphics_API/Graphics_Draw.h"
#include "Object/Object_Main.h"
#include "Platform/MemoryManager.h"
#include "Sprite/Sprite_Main.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

using namespace Skeleton;

namespace {
bool Same(const char* a, const char* b) { return std::strcmp(a ? a : "", b ? b : "") == 0; }

// The page's texture and the factors that take the atlas's UVs (page pixels / page size) to the texture as made.
struct PageTexture {
    TextureObject* object = nullptr;
    float su = 1, sv = 1;
};
bool Resolve(const AtlasRegion* region, PageTexture* out) {
    if (!region || !region->page || region->page->texture <= 0) return false;
    TextureTableEntry* te = GR_Texture_GetEntry(region->page->texture - 1);
    if (!te || !te->object) return false;
    out->object = te->object;
    if (region->page->width > 0) out->su = region->page->width * te->texelWidth;
    if (region->page->height > 0) out->sv = region->page->height * te->texelHeight;
    return true;
}

// The first animation on track 0 (looping), as a draw without an animation name asks.
void RestartFirstAnimation(CSkeletonInstance* s) {
    if (!s->data || !s->state || s->data->animationsCount == 0) return;
    AnimationState_SetAnimation(s->state, 0, s->data->animations[0], 1);
    s->frame = 0;
    s->currentAnimation = s->data->animations[0];
}

// Track 0 shows the named animation, or the first one when none is named. A name the skeleton does not have
// changes nothing: what track 0 plays goes on.
void ShowAnimation(CSkeletonInstance* s, const char* animation) {
    if (!animation) {
        RestartFirstAnimation(s);
        return;
    }
    if (!Same(s->GetAnimationName(0), animation)) s->SetAnimation(animation);
}

void ShowSkin(CSkeletonInstance* s, const char* skin) {
    if (skin) {
        if (!Same(s->GetSkinName(), skin)) s->SetSkin(skin);
        return;
    }
    if (!s->skeleton) return;
    if (s->data && s->data->defaultSkin) Skeleton_SetSkinByName(s->skeleton, s->data->defaultSkin->name);
    Skeleton_SetSlotsToSetupPose(s->skeleton);
}
} // namespace

void CSkeletonSprite::Draw(int frame, float x, float y, float xs, float ys, float angle, int colour, float alpha) {
    SkeletonHold hold;
    Skeleton_SetYDown(true);
    CInstance* inst = Draw_CurrentInstance;
    CSkeletonInstance* s = inst ? Skeleton_InstanceOf(inst) : nullptr;
    // An instance drawing a skeleton sprite other than its own (draw_sprite in its draw event) does not lend it
    // its skeleton: that sprite is posed apart.
    if (s && s->data == data) {
        if (!s->skeleton) return;
        s->Update(frame, x, y, xs, ys, angle, inst);
        DrawSkeleton(s->skeleton, colour, alpha);
        if (s->drawCollision) DrawBounds(s->bounds);
        return;
    }
    DrawWithAnimation(nullptr, nullptr, frame, x, y, xs, ys, angle, colour, alpha, nullptr);
}

void CSkeletonSprite::DrawWithAnimation(const char* animation, const char* skin, int frame, float x, float y, float xs,
                                        float ys, float angle, int colour, float alpha, CInstance* instance) {
    SkeletonHold hold;
    Skeleton_SetYDown(true);
    CSkeletonInstance* s = instance ? Skeleton_InstanceOf(instance) : nullptr;
    if (s && s->data != data) s = nullptr; // the instance shows another skeleton: this one is posed apart
    std::unique_ptr<CSkeletonInstance> temporary;
    if (!s) {
        temporary.reset(new CSkeletonInstance(this));
        s = temporary.get();
    }
    ShowAnimation(s, animation);
    ShowSkin(s, skin);
    s->Update(frame, x, y, xs, ys, angle, nullptr);
    if (s->skeleton) DrawSkeleton(s->skeleton, colour, alpha);
}

void CSkeletonSprite::DrawAtTime(const char* animation, const char* skin, float time, float x, float y, float xs,
                                 float ys, float angle, int colour, float alpha) {
    SkeletonHold hold;
    Skeleton_SetYDown(true);
    CSkeletonInstance s(this);
    ShowAnimation(&s, animation);
    if (s.skeleton) {
        const char* name = skin ? skin : (data && data->defaultSkin ? data->defaultSkin->name : nullptr);
        if (name) Skeleton_SetSkinByName(s.skeleton, name);
        Skeleton_SetSlotsToSetupPose(s.skeleton);
    }
    int n = s.GetFrameCount(0);
    // Without an animation (or one of no length) the pose is the setup pose at frame 0.
    // The pose repeats every n frames: a time of any size is taken within one round (a non-finite one is 0).
    int frame = 0;
    if (s.currentAnimation && s.currentAnimation->duration > 0 && n > 0) {
        double f = std::trunc((double)time / s.currentAnimation->duration * n + 0.5);
        if (std::isfinite(f)) frame = (int)std::fmod(f, (double)n);
    }
    s.Update(frame, x, y, xs, ys, angle, nullptr);
    if (s.skeleton) DrawSkeleton(s.skeleton, colour, alpha);
}

void CSkeletonSprite::DrawInstanceCopy(CSkeletonInstance* source, const char* animation, const char* skin, int frame,
                                       float x, float y, float xs, float ys, float angle, int colour, float alpha) {
    SkeletonHold hold;
    Skeleton_SetYDown(true);
    if (!source) return;
    CSkeletonInstance s(nullptr);
    s.InitCopy(source);
    ShowAnimation(&s, animation);
    if (s.skeleton) {
        const char* name = skin ? skin : (s.data && s.data->defaultSkin ? s.data->defaultSkin->name : nullptr);
        if (name) Skeleton_SetSkinByName(s.skeleton, name);
        Skeleton_SetSlotsToSetupPose(s.skeleton);
    }
    s.Update(frame, x, y, xs, ys, angle, nullptr);
    if (s.skeleton && source->skeleton)
        for (int i = 0; i < source->skeleton->slotsCount; i++) {
            const Slot* from = source->skeleton->slots[i];
            s.SetAttachment(from->data->name, from->attachment ? from->attachment->name : nullptr, true);
        }
    if (s.skeleton) DrawSkeleton(s.skeleton, colour, alpha);
}

void CSkeletonSprite::DrawCollisionPose(const char* animation, int frame, float x, float y, float xs, float ys,
                                        float angle, int) {
    SkeletonHold hold;
    Skeleton_SetYDown(true);
    CSkeletonInstance s(this);
    if (animation || (data && data->animationsCount > 0)) ShowAnimation(&s, animation);
    s.Update(frame, x, y, xs, ys, angle, nullptr);
    DrawBounds(s.bounds);
}

void CSkeletonSprite::DrawSkeleton(Skeleton::Skeleton* skeleton, int colour, float alpha) {
    if (!skeleton) return;
    const float cr = (colour & 0xFF) / 255.0f, cg = ((colour >> 8) & 0xFF) / 255.0f, cb = ((colour >> 16) & 0xFF) / 255.0f;
    for (int i = 0; i < skeleton->slotsCount; i++) {
        Slot* slot = skeleton->drawOrder[i];
        const Attachment* a = slot->attachment;
        if (!a) continue;
        // The script's alpha is unbounded, and so are a slot's channels a curved colour key sends past 0..1: each
        // product saturates where a plain conversion would be undefined.
        uint32_t A = (uint32_t)Int32Saturated(slot->a * skeleton->a * alpha * 255);
        uint32_t R = (uint32_t)Int32Saturated(slot->r * skeleton->r * cr * 255);
        uint32_t G = (uint32_t)Int32Saturated(slot->g * skeleton->g * cg * 255);
        uint32_t B = (uint32_t)Int32Saturated(slot->b * skeleton->b * cb * 255);
        uint32_t c = (A & 0xFF) << 24 | (R & 0xFF) << 16 | (G & 0xFF) << 8 | (B & 0xFF);
        if (a->type == ATTACHMENT_REGION) DrawRegion(slot, c);
        else if (a->type == ATTACHMENT_MESH || a->type == ATTACHMENT_LINKED_MESH) DrawMesh(slot, c);
    }
}

void CSkeletonSprite::DrawRegion(Slot* slot, uint32_t colour) {
    const auto* a = reinterpret_cast<const RegionAttachment*>(slot->attachment);
    PageTexture page;
    if (!Resolve(a->region, &page)) return;
    float w[8];
    RegionAttachment_ComputeWorldVertices(a, slot->bone, w);
    auto* v = static_cast<VertexPosColourTex*>(GR_Batch_AllocVertices(4, page.object, sizeof(VertexPosColourTex), 6));
    if (!v) return;
    const float z = GR_Draw_GetDepth();
    // Corners 1 bottom-left, 2 top-left, 3 top-right, 4 bottom-right: triangles 2 3 4 and 4 1 2.
    static const int kOrder[6] = {1, 2, 3, 3, 0, 1};
    for (int k = 0; k < 6; k++) {
        int c = kOrder[k];
        v[k] = {w[2 * c], w[2 * c + 1], z, colour, a->uvs[2 * c] * page.su, a->uvs[2 * c + 1] * page.sv};
    }
}

void CSkeletonSprite::DrawMesh(Slot* slot, uint32_t colour) {
    const auto* m = reinterpret_cast<const MeshAttachment*>(slot->attachment);
    PageTexture page;
    int n = m->super.worldVerticesLength;
    if (!Resolve(m->region, &page) || n <= 0 || m->trianglesCount <= 0 || !m->uvs) return;
    float* world = static_cast<float*>(MEM_ALLOC((size_t)n * sizeof(float), false));
    if (!world) return;
    VertexAttachment_ComputeWorldVertices(&m->super, slot, world);
    // One reservation per attachment, in whole triangles of at most what one batch holds.
    int most = GR_Batch_GetMaxVertices();
    most = most >= 3 ? most - most % 3 : 3;
    const float z = GR_Draw_GetDepth();
    for (int start = 0; start < m->trianglesCount; start += most) {
        int count = std::min(most, m->trianglesCount - start);
        auto* v = static_cast<VertexPosColourTex*>(
            GR_Batch_AllocVertices(4, page.object, sizeof(VertexPosColourTex), count));
        if (!v) break;
        for (int k = 0; k < count; k++) {
            int i = m->triangles[start + k];
            if (2 * i + 1 >= n) i = 0; // the reader checks every index; never read past the vertices
            v[k] = {world[2 * i], world[2 * i + 1], z, colour, m->uvs[2 * i] * page.su, m->uvs[2 * i + 1] * page.sv};
        }
    }
    MEM_FREE(world);
}

void CSkeletonSprite::DrawBounds(const SkeletonBounds* b) {
    if (!b) return;
    GR_Draw_Line(b->minX, b->minY, b->minX, b->maxY);
    GR_Draw_Line(b->minX, b->maxY, b->maxX, b->maxY);
    GR_Draw_Line(b->maxX, b->maxY, b->maxX, b->minY);
    GR_Draw_Line(b->maxX, b->minY, b->minX, b->minY);
    for (int k = 0; k < b->count; k++) {
        const Polygon* p = b->polygons[k];
        int n = p->count / 2;
        for (int i = 0; i < n; i++) {
            int j = (i + 1) % n;
            GR_Draw_Line(p->vertices[2 * i], p->vertices[2 * i + 1], p->vertices[2 * j], p->vertices[2 * j + 1]);
        }
    }
}
