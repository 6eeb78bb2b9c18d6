// Skeleton bounds: the world polygons of the bounding-box attachments a posed skeleton shows, with their box.
#include "Skeleton/Skeleton_Runtime.h"
#include <cstring>

namespace Skeleton {

// Collects the world polygons of the bounding boxes a skeleton shows and answers point and segment
// queries against them. An update walks the slots in order, filling parallel arrays of attachments
// and polygons and, on request, a box around them all. Polygons are reused between updates, so
// count covers the current ones while capacity is the size of the arrays. Queries read stored
// results, so update first, and again after the pose changes.
SkeletonBounds* SkeletonBounds_Create() {
    return static_cast<SkeletonBounds*>(AllocateZeroed(1, sizeof(SkeletonBounds), __FILE__, __LINE__));
}

namespace {
void DisposePolygon(Polygon* p) {
    if (!p) return;
    Free(p->vertices);
    Free(p);
}
} // namespace

void SkeletonBounds_Dispose(SkeletonBounds* self) {
    if (!self) return;
    // Runs to capacity, since entries past count may still hold polygons from an earlier update.
    for (int i = 0; i < self->capacity; ++i) DisposePolygon(self->polygons[i]);
    Free(self->polygons);
    Free(self->boundingBoxes);
    Free(self);
}

void SkeletonBounds_Update(SkeletonBounds* self, const Skeleton* skeleton, int updateBox) {
    if (self->capacity < skeleton->slotsCount) {
        auto** polygons = static_cast<Polygon**>(
            AllocateZeroed(skeleton->slotsCount, sizeof(Polygon*), __FILE__, __LINE__));
        // Existing polygons move to the larger array for reuse; boundingBoxes is refilled below
        // and needs no copy.
        if (self->capacity) std::memcpy(polygons, self->polygons, self->capacity * sizeof(Polygon*));
        Free(self->polygons);
        self->polygons = polygons;
        Free(self->boundingBoxes);
        self->boundingBoxes = static_cast<BoundingBoxAttachment**>(
            AllocateZeroed(skeleton->slotsCount, sizeof(BoundingBoxAttachment*), __FILE__, __LINE__));
        self->capacity = skeleton->slotsCount;
    }
    // Inverted limits let the first vertex replace them. Without updateBox, or without vertices,
    // min stays above max.
    self->minX = self->minY = 2147483648.0f;
    self->maxX = self->maxY = -2147483648.0f;
    self->count = 0;
    for (int i = 0; i < skeleton->slotsCount; ++i) {
        Slot* slot = skeleton->slots[i];
        Attachment* attachment = slot->attachment;
        if (!attachment || attachment->type != ATTACHMENT_BOUNDING_BOX) continue;
        auto* box = reinterpret_cast<BoundingBoxAttachment*>(attachment);
        int n = box->super.worldVerticesLength;
        self->boundingBoxes[self->count] = box;
        Polygon*& polygon = self->polygons[self->count];
        if (!polygon || polygon->capacity < n) {
            DisposePolygon(polygon);
            polygon = static_cast<Polygon*>(AllocateZeroed(1, sizeof(Polygon), __FILE__, __LINE__));
            polygon->vertices = static_cast<float*>(AllocateZeroed(n > 0 ? n : 1, sizeof(float), __FILE__, __LINE__));
            polygon->capacity = n;
        }
        polygon->count = n;
        VertexAttachment_ComputeWorldVertices(&box->super, slot, polygon->vertices);
        if (updateBox) {
            for (int v = 0; v + 1 < n; v += 2) {
                float x = polygon->vertices[v], y = polygon->vertices[v + 1];
                if (x < self->minX) self->minX = x;
                if (y < self->minY) self->minY = y;
                if (x > self->maxX) self->maxX = x;
                if (y > self->maxY) self->maxY = y;
            }
        }
        ++self->count;
    }
}

// Counts the edges crossed to the left of the point; an odd number means inside. In the square 0,0
// 0,10 10,10 10,0 the point 5,5 has only the edge at x 0 on its left, so one crossing puts it
// inside.
bool Polygon_ContainsPoint(const Polygon* self, float x, float y) {
    const float* v = self->vertices;
    int n = self->count & ~1;
    if (n < 2) return false;
    int prev = n - 2;
    bool inside = false;
    for (int i = 0; i < n; i += 2) {
        float vy = v[i + 1], py = v[prev + 1];
        // An end counts as below only when strictly less than y, so a vertex exactly at y is not
        // counted for both ends of a passing outline. It also keeps py - vy from being zero in the
        // division.
        if ((vy < y && py >= y) || (py < y && vy >= y)) {
            float vx = v[i];
            if (vx + (y - vy) / (py - vy) * (v[prev] - vx) < x) inside = !inside;
        }
        prev = i;
    }
    return inside;
}

bool Polygon_IntersectsSegment(const Polygon* self, float x1, float y1, float x2, float y2) {
    const float* v = self->vertices;
    int n = self->count & ~1;
    if (n < 2) return false;
    float w12 = x1 - x2, h12 = y1 - y2, det1 = x1 * y2 - y1 * x2;
    float x3 = v[n - 2], y3 = v[n - 1];
    for (int i = 0; i < n; i += 2) {
        float x4 = v[i], y4 = v[i + 1];
        float det2 = x3 * y4 - y3 * x4, w34 = x3 - x4, h34 = y3 - y4, det3 = w12 * h34 - h12 * w34;
        // Intersects the two infinite lines; the range checks then confine the point to both
        // segments. For the edge 0,0 to 0,10 and the segment -5,5 to 5,5, det3 is 100, x is 0 and
        // y is 5. Parallel lines make det3 zero, and the comparisons then fail.
        float x = (det1 * w34 - w12 * det2) / det3;
        if (((x >= x3 && x <= x4) || (x >= x4 && x <= x3)) && ((x >= x1 && x <= x2) || (x >= x2 && x <= x1))) {
            float y = (det1 * h34 - h12 * det2) / det3;
            if (((y >= y3 && y <= y4) || (y >= y4 && y <= y3)) && ((y >= y1 && y <= y2) || (y >= y2 && y <= y1)))
                return true;
        }
        x3 = x4;
        y3 = y4;
    }
    return false;
}

// Where boxes overlap, the one from the earliest slot wins.
BoundingBoxAttachment* SkeletonBounds_ContainsPoint(const SkeletonBounds* self, float x, float y) {
    for (int i = 0; i < self->count; ++i)
        if (Polygon_ContainsPoint(self->polygons[i], x, y)) return self->boundingBoxes[i];
    return nullptr;
}

BoundingBoxAttachment* SkeletonBounds_IntersectsSegment(const SkeletonBounds* self, float x1, float y1, float x2,
                                                        float y2) {
    for (int i = 0; i < self->count; ++i)
        if (Polygon_IntersectsSegment(self->polygons[i], x1, y1, x2, y2)) return self->boundingBoxes[i];
    return nullptr;
}

} // namespace Skeleton
