// Attachments (textured quads and meshes, hit polygons, paths) and the loader that binds them to atlas regions.
#include "Skeleton/Skeleton_Runtime.h"
#include <cmath>
#include <cstdio>
#include <cstring>

namespace Skeleton {

namespace {

// Builds attachments from atlas regions, derives their texture coordinates and turns stored
// corners or vertices into world positions. A loader dispatches by type, copies region data into a
// new record, and reports failure as null plus two error strings. Records start with a common head
// whose dispose pointer frees the concrete type, which is why the head can be cast back. Region
// offsets and mesh UVs are derived from fields that must be filled first; posing then combines
// vertices or offsets with bone matrices.
template <typename T> T* NewRecord() { return static_cast<T*>(AllocateZeroed(1, sizeof(T), __FILE__, __LINE__)); }

void DisposeRegion(Attachment* a) {
    auto* self = reinterpret_cast<RegionAttachment*>(a);
    Free(self->path);
    Free(a->name);
    Free(self);
}

void DisposeMesh(Attachment* a) {
    auto* self = reinterpret_cast<MeshAttachment*>(a);
    Free(self->path);
    Free(self->uvs);
    // A linked mesh holds the same bones, vertices, regionUVs, triangles and edges pointers as its
    // parent, so only a mesh without a parent frees them. The path and the computed uvs belong to
    // each mesh.
    if (!self->parentMesh) {
        Free(self->super.bones);
        Free(self->super.vertices);
        Free(self->regionUVs);
        Free(self->triangles);
        Free(self->edges);
    }
    Free(a->name);
    Free(self);
}

void DisposeBoundingBox(Attachment* a) {
    auto* self = reinterpret_cast<VertexAttachment*>(a);
    Free(self->bones);
    Free(self->vertices);
    Free(a->name);
    Free(self);
}

void DisposePath(Attachment* a) {
    auto* self = reinterpret_cast<PathAttachment*>(a);
    Free(self->super.bones);
    Free(self->super.vertices);
    Free(self->lengths);
    Free(a->name);
    Free(self);
}

void InitHead(Attachment* head, const char* name, int type, void (*dispose)(Attachment*)) {
    head->name = CopyText(name);
    head->type = type;
    head->dispose = dispose;
}

void CopyRegionSizes(AtlasRegion* region, int& ox, int& oy, int& w, int& h, int& ow, int& oh) {
    ox = region->offsetX;
    oy = region->offsetY;
    w = region->width;
    h = region->height;
    ow = region->originalWidth;
    oh = region->originalHeight;
}

// Returns null with the loader's errors set when the region is missing or the type is unknown. The
// lookup comes before the record is created, so a failed one leaves nothing to free.
Attachment* AtlasCreate(AttachmentLoader* self, Skin*, int type, const char* name, const char* path) {
    switch (type) {
    case ATTACHMENT_REGION: {
        AtlasRegion* region = Atlas_FindRegion(self->atlas, path);
        if (!region) {
            AttachmentLoader_SetError(self, "Region not found: ", path);
            return nullptr;
        }
        RegionAttachment* a = RegionAttachment_Create(name);
        a->region = region;
        RegionAttachment_SetUVs(a, region->u, region->v, region->u2, region->v2, region->rotate);
        CopyRegionSizes(region, a->regionOffsetX, a->regionOffsetY, a->regionWidth, a->regionHeight,
                        a->regionOriginalWidth, a->regionOriginalHeight);
        return &a->super;
    }
    case ATTACHMENT_BOUNDING_BOX: return &BoundingBoxAttachment_Create(name)->super.super;
    // Both kinds become a record of type ATTACHMENT_MESH; a linked one differs only once
    // MeshAttachment_SetParentMesh gives it a parent.
    case ATTACHMENT_MESH:
    case ATTACHMENT_LINKED_MESH: {
        AtlasRegion* region = Atlas_FindRegion(self->atlas, path);
        if (!region) {
            AttachmentLoader_SetError(self, "Region not found: ", path);
            return nullptr;
        }
        // The uvs stay null until MeshAttachment_UpdateUVs runs, which needs worldVerticesLength
        // and regionUVs as well as the bounds stored here.
        MeshAttachment* a = MeshAttachment_Create(name);
        a->region = region;
        a->regionU = region->u;
        a->regionV = region->v;
        a->regionU2 = region->u2;
        a->regionV2 = region->v2;
        a->regionRotate = region->rotate;
        CopyRegionSizes(region, a->regionOffsetX, a->regionOffsetY, a->regionWidth, a->regionHeight,
                        a->regionOriginalWidth, a->regionOriginalHeight);
        return &a->super.super;
    }
    case ATTACHMENT_PATH: return &PathAttachment_Create(name)->super.super;
    default: {
        char number[16];
        std::snprintf(number, sizeof number, "%d", type);
        AttachmentLoader_SetError(self, "Unknown attachment type: ", number);
        return nullptr;
    }
    }
}

void AtlasDispose(AttachmentLoader* self) {
    Free(self->error1);
    Free(self->error2);
    Free(self);
}

} // namespace

// ---- loaders -------------------------------------------------------------------------------------------------

AttachmentLoader* AtlasAttachmentLoader_Create(Atlas* atlas) {
    auto* l = NewRecord<AttachmentLoader>();
    l->create = AtlasCreate;
    l->dispose = AtlasDispose;
    l->atlas = atlas;
    return l;
}

// Clears the previous errors first, so error text found after a null result comes from this call.
Attachment* AttachmentLoader_CreateAttachment(AttachmentLoader* loader, Skin* skin, int type, const char* name,
                                              const char* path) {
    Free(loader->error1);
    Free(loader->error2);
    loader->error1 = loader->error2 = nullptr;
    return loader->create(loader, skin, type, name, path);
}

void AttachmentLoader_Configure(AttachmentLoader* loader, Attachment* attachment) {
    if (loader->configure) loader->configure(loader, attachment);
}

// Null turns into an empty string. The old strings are freed before the new ones are copied, so
// neither argument may point to the loader's current errors.
void AttachmentLoader_SetError(AttachmentLoader* loader, const char* message, const char* detail) {
    Free(loader->error1);
    Free(loader->error2);
    loader->error1 = CopyText(message ? message : "");
    loader->error2 = CopyText(detail ? detail : "");
}

void AttachmentLoader_Dispose(AttachmentLoader* loader) {
    if (loader) loader->dispose(loader);
}

void Attachment_Dispose(Attachment* attachment) {
    if (attachment) attachment->dispose(attachment);
}

bool Attachment_HasVertices(const Attachment* a) {
    return a && (a->type == ATTACHMENT_BOUNDING_BOX || a->type == ATTACHMENT_MESH || a->type == ATTACHMENT_PATH);
}

// ---- regions -------------------------------------------------------------------------------------------------

RegionAttachment* RegionAttachment_Create(const char* name) {
    auto* a = NewRecord<RegionAttachment>();
    InitHead(&a->super, name, ATTACHMENT_REGION, DisposeRegion);
    a->scaleX = a->scaleY = 1;
    a->r = a->g = a->b = a->a = 1;
    return a;
}

// Writes four u, v pairs in the corner order of the offsets: lower left, upper left, upper right,
// lower right. For a rotated region each corner takes the pair its predecessor has otherwise, a
// quarter turn of the texture.
void RegionAttachment_SetUVs(RegionAttachment* self, float u, float v, float u2, float v2, int rotate) {
    float* o = self->uvs;
    if (rotate) {
        o[0] = u2; o[1] = v2;
        o[2] = u;  o[3] = v2;
        o[4] = u;  o[5] = v;
        o[6] = u2; o[7] = v;
    } else {
        o[0] = u;  o[1] = v2;
        o[2] = u;  o[3] = v;
        o[4] = u2; o[5] = v;
        o[6] = u2; o[7] = v2;
    }
}

// Run this again after a change to size, scale, rotation, position or region data, as
// RegionAttachment_ComputeWorldVertices reads only the stored offsets.
void RegionAttachment_UpdateOffset(RegionAttachment* self) {
    // Scales region units to attachment units, so a trimmed region keeps its place in the original
    // image. With width 100, original width 50, region width 40, offset 5 and scale 1, the factor
    // is 2, localX is -50 + 10 = -40 and localX2 is -40 + 80 = 40.
    float regionScaleX = self->width / self->regionOriginalWidth * self->scaleX;
    float regionScaleY = self->height / self->regionOriginalHeight * self->scaleY;
    float localX = -self->width / 2 * self->scaleX + self->regionOffsetX * regionScaleX;
    float localY = -self->height / 2 * self->scaleY + self->regionOffsetY * regionScaleY;
    float localX2 = localX + self->regionWidth * regionScaleX;
    float localY2 = localY + self->regionHeight * regionScaleY;
    float r = self->rotation * kDegRad;
    float c = std::cos(r), s = std::sin(r);
    const float corners[8] = {localX, localY, localX, localY2, localX2, localY2, localX2, localY};
    for (int i = 0; i < 8; i += 2) {
        float px = corners[i], py = corners[i + 1];
        self->offset[i] = px * c - py * s + self->x;
        self->offset[i + 1] = px * s + py * c + self->y;
    }
}

void RegionAttachment_ComputeWorldVertices(const RegionAttachment* self, const Bone* bone, float out[8]) {
    float wx = bone->skeleton->x + bone->worldX, wy = bone->skeleton->y + bone->worldY;
    for (int i = 0; i < 8; i += 2) {
        float ox = self->offset[i], oy = self->offset[i + 1];
        out[i] = ox * bone->a + oy * bone->b + wx;
        out[i + 1] = ox * bone->c + oy * bone->d + wy;
    }
}

// ---- vertex attachments --------------------------------------------------------------------------------------

MeshAttachment* MeshAttachment_Create(const char* name) {
    auto* a = NewRecord<MeshAttachment>();
    InitHead(&a->super.super, name, ATTACHMENT_MESH, DisposeMesh);
    a->r = a->g = a->b = a->a = 1;
    return a;
}

BoundingBoxAttachment* BoundingBoxAttachment_Create(const char* name) {
    auto* a = NewRecord<BoundingBoxAttachment>();
    InitHead(&a->super.super, name, ATTACHMENT_BOUNDING_BOX, DisposeBoundingBox);
    return a;
}

PathAttachment* PathAttachment_Create(const char* name) {
    auto* a = NewRecord<PathAttachment>();
    InitHead(&a->super.super, name, ATTACHMENT_PATH, DisposePath);
    return a;
}

// Maps region-relative UVs into the atlas. Call it once the region bounds, worldVerticesLength and
// regionUVs are set, and again when they change; without regionUVs the result is all zeros.
void MeshAttachment_UpdateUVs(MeshAttachment* self) {
    float width = self->regionU2 - self->regionU, height = self->regionV2 - self->regionV;
    int n = self->super.worldVerticesLength;
    Free(self->uvs);
    self->uvs = static_cast<float*>(AllocateZeroed(n > 0 ? n : 1, sizeof(float), __FILE__, __LINE__));
    if (!self->regionUVs) return;
    for (int i = 0; i + 1 < n; i += 2) {
        // In a rotated region the axes swap and the second runs backwards. With U from 0.2 to 0.6
        // and V from 0 to 0.4, the pair 0.25, 0.5 becomes u = 0.2 + 0.5 * 0.4 = 0.4 and v = 0.4 -
        // 0.25 * 0.4 = 0.3.
        if (self->regionRotate) {
            self->uvs[i] = self->regionU + self->regionUVs[i + 1] * width;
            self->uvs[i + 1] = self->regionV + height - self->regionUVs[i] * height;
        } else {
            self->uvs[i] = self->regionU + self->regionUVs[i] * width;
            self->uvs[i + 1] = self->regionV + self->regionUVs[i + 1] * height;
        }
    }
}

// Shares the parent's arrays instead of copying them, so the parent must outlive their use here.
// Pointers already held are overwritten without being freed, so link a mesh that owns no geometry
// yet. Run MeshAttachment_UpdateUVs afterwards, since the uvs are not shared.
void MeshAttachment_SetParentMesh(MeshAttachment* self, MeshAttachment* parent) {
    self->parentMesh = parent;
    if (!parent) return;
    self->super.bones = parent->super.bones;
    self->super.bonesCount = parent->super.bonesCount;
    self->super.vertices = parent->super.vertices;
    self->super.verticesCount = parent->super.verticesCount;
    self->super.worldVerticesLength = parent->super.worldVerticesLength;
    self->regionUVs = parent->regionUVs;
    self->triangles = parent->triangles;
    self->trianglesCount = parent->trianglesCount;
    self->hullLength = parent->hullLength;
    self->edges = parent->edges;
    self->edgesCount = parent->edgesCount;
    self->width = parent->width;
    self->height = parent->height;
}

// Both start and count are in floats, two per point, and writing begins at out[offset]. Without
// bones the slot's bone moves every vertex; with bones each vertex is a weighted sum over the
// bones it names.
void VertexAttachment_ComputeWorldVertices(const VertexAttachment* self, int start, int count, const Slot* slot,
                                           float* out, int offset) {
    const Skeleton* skeleton = slot->bone->skeleton;
    float sx = skeleton->x, sy = skeleton->y;
    // Deform values stand in for the setup vertices only when they describe this attachment.
    int needed = self->bones ? self->verticesCount / 3 * 2 : self->verticesCount;
    // A weighted vertex stores x, y and weight per bone while deform stores two floats, so 12
    // vertex floats need 8 deform floats. With another count the setup vertices are used alone.
    const float* deform =
        slot->attachmentVerticesCount > 0 && slot->attachmentVerticesCount == needed ? slot->attachmentVertices : nullptr;
    int end = offset + count;
    if (!self->bones) {
        const Bone* bone = slot->bone;
        // Here deform values are whole positions that replace the setup ones; in the weighted
        // branch below they are offsets added to them.
        const float* source = deform ? deform : self->vertices;
        for (int v = start, w = offset; w < end && v + 1 < self->verticesCount; v += 2, w += 2) {
            float vx = source[v], vy = source[v + 1];
            out[w] = vx * bone->a + vy * bone->b + bone->worldX + sx;
            out[w + 1] = vx * bone->c + vy * bone->d + bone->worldY + sy;
        }
        return;
    }
    // The bones array holds, per vertex, a count followed by that many bone indices. With {2, 0,
    // 1, 1, 0} and start 2, one vertex is passed: v becomes 3 and skip 2, so b starts at 6 and f
    // at 4.
    int v = 0, skip = 0;
    for (int i = 0; i < start && v < self->bonesCount; i += 2) {
        int n = self->bones[v];
        v += n + 1;
        skip += n;
    }
    Bone* const* skeletonBones = skeleton->bones;
    int b = skip * 3, f = skip * 2;
    for (int w = offset; w < end && v < self->bonesCount; w += 2) {
        float wx = sx, wy = sy;
        int n = self->bones[v++];
        n += v;
        // Each bone of the vertex has its own deform pair: one naming no bone is skipped together with its pair.
        for (; v < n && v < self->bonesCount; v++, b += 3, f += 2) {
            int index = self->bones[v];
            if (index < 0 || index >= skeleton->bonesCount || b + 2 >= self->verticesCount) continue;
            const Bone* bone = skeletonBones[index];
            float vx = self->vertices[b], vy = self->vertices[b + 1], weight = self->vertices[b + 2];
            if (deform) {
                vx += deform[f];
                vy += deform[f + 1];
            }
            // Weights are applied as stored, without normalizing, so they are expected to sum to
            // 1. The skeleton's own position is the starting value and is not weighted.
            wx += (vx * bone->a + vy * bone->b + bone->worldX) * weight;
            wy += (vx * bone->c + vy * bone->d + bone->worldY) * weight;
        }
        out[w] = wx;
        out[w + 1] = wy;
    }
}

void VertexAttachment_ComputeWorldVertices(const VertexAttachment* self, const Slot* slot, float* out) {
    VertexAttachment_ComputeWorldVertices(self, 0, self->worldVerticesLength, slot, out, 0);
}

} // namespace Skeleton
