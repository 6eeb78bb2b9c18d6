// Skeleton collisions: an instance showing a skeleton collides through the hit polygons of its posed skeleton.
// Its box is the polygons' box; the precise tests compare polygon edges (a shape wholly inside a polygon without
// crossing an edge does not collide) or, against a sprite, sample the sprite's mask at whole pixels.
#include "Animation/SkeletonAnimation_Class.h"
#include "Base/Base_Common.h"
#include "Object/Object_Main.h"
#include "Sprite/Sprite_Main.h"
#include <algorithm>
#include <cmath>

using namespace Skeleton;

namespace {
// The pose and the world transform with its bounds (no instance: no update event).
bool Pose(CSkeletonInstance* s, const SkeletonPose& p) {
    if (!s->skeleton || !s->bounds) return false;
    Skeleton_SetYDown(true);
    s->Update(p, nullptr);
    return true;
}

// Integer part toward zero, held to the int range.
int32_t Trunc(double v) {
    if (!(v == v)) return 0;
    return (int32_t)std::clamp(std::trunc(v), -2147483648.0, 2147483647.0);
}

// Points a precise test against the polygons visits at most (and a little more for their corners and edges): past
// it, an instance scaled ten thousand times would hold the game for minutes at each test.
constexpr int64_t kSampleBudget = int64_t(1) << 22;
uint64_t g_samples = 0;

int64_t Span(int64_t lo, int64_t hi) { return hi < lo ? 0 : hi - lo + 1; }

// The sample box of a rectangle: whole points inside both it and the polygons' box, visited i outer, j inner. A
// box of more points than the budget is sampled where a shape and the polygons first meet: the points at and
// beside the polygons' corners and along their edges, then the box's middle and an even grid over it of about the
// budget's points. Every point that passes is a real hit; only a meeting narrower than the grid's step between
// corners and edges goes unseen.
template <class Visit> bool SampleBox(const SkeletonBounds* b, double l, double t, double r, double bt, Visit visit) {
    int32_t i0 = Trunc(std::max<double>(b->minX, l)), i1 = Trunc(std::min<double>(b->maxX, r));
    int32_t j0 = Trunc(std::max<double>(b->minY, t)), j1 = Trunc(std::min<double>(b->maxY, bt));
    int64_t w = Span(i0, i1), h = Span(j0, j1);
    auto at = [&](int64_t i, int64_t j) {
        g_samples++;
        return visit((int32_t)i, (int32_t)j);
    };
    if (w == 0 || h <= kSampleBudget / w) {
        for (int64_t i = i0; i <= i1; i++)
            for (int64_t j = j0; j <= j1; j++)
                if (at(i, j)) return true;
        return false;
    }
    // A point and its four neighbours, those inside the box.
    auto around = [&](double x, double y) {
        if (!(x == x) || !(y == y)) return false;
        int64_t ci = Trunc(x), cj = Trunc(y);
        const int d[5][2] = {{0, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}};
        for (const auto& o : d) {
            int64_t i = ci + o[0], j = cj + o[1];
            if (i >= i0 && i <= i1 && j >= j0 && j <= j1 && at(i, j)) return true;
        }
        return false;
    };
    int64_t edges = 0;
    for (int k = 0; k < b->count; k++) edges += b->polygons[k]->count / 2;
    // Each edge gets an even share of a quarter of the budget, five points at each of its samples.
    int64_t perEdge = edges ? std::max<int64_t>(2, kSampleBudget / 20 / edges) : 0;
    for (int k = 0; k < b->count; k++) {
        const Polygon* p = b->polygons[k];
        int n = p->count / 2;
        for (int e = 0; e < n; e++) {
            const float* a = p->vertices + 2 * e;
            const float* z = p->vertices + 2 * ((e + 1) % n);
            double len = std::max(std::fabs((double)z[0] - a[0]), std::fabs((double)z[1] - a[1]));
            // An edge of non-finite ends (an instance scaled by NaN) is not walked.
            int64_t steps = Int64Saturated(std::min<double>(std::ceil(len), (double)perEdge));
            for (int64_t q = 0; q <= steps; q++) {
                double f = steps ? (double)q / steps : 0;
                if (around(a[0] + (z[0] - a[0]) * f, a[1] + (z[1] - a[1]) * f)) return true;
            }
        }
    }
    if (around(i0 + (double)(w - 1) / 2, j0 + (double)(h - 1) / 2)) return true;
    double step = std::max(1.0, std::ceil(std::sqrt((double)w * (double)h / (double)kSampleBudget)));
    int64_t s = (int64_t)step;
    for (int64_t i = i0 + (w - 1) % s / 2; i <= i1; i += s)
        for (int64_t j = j0 + (h - 1) % s / 2; j <= j1; j += s)
            if (at(i, j)) return true;
    return false;
}
} // namespace

uint64_t Skeleton_CollisionSamples() { return g_samples; }

bool CSkeletonInstance::GetBoundingBox(int32_t out[4], const SkeletonPose& pose) {
    if (!bounds || bounds->count == 0) return false;
    if (!Pose(this, pose)) return false;
    if (bounds->count == 0) return false;
    out[0] = Trunc(bounds->minX + 0.5);
    out[1] = Trunc(bounds->minY + 0.5);
    out[2] = Trunc(bounds->maxX + 0.5);
    out[3] = Trunc(bounds->maxY + 0.5);
    return true;
}

bool CSkeletonInstance::CollidePoint(const SkeletonPose& pose, float px, float py) {
    return Pose(this, pose) && SkeletonBounds_ContainsPoint(bounds, px, py);
}

bool CSkeletonInstance::CollideLine(const SkeletonPose& pose, float x1, float y1, float x2, float y2) {
    return Pose(this, pose) && SkeletonBounds_IntersectsSegment(bounds, x1, y1, x2, y2);
}

bool CSkeletonInstance::CollideRectangle(const SkeletonPose& pose, float x1, float y1, float x2, float y2) {
    if (!Pose(this, pose)) return false;
    const float seg[5][4] = {{x1, y1, x2, y2}, {x1, y1, x2, y1}, {x2, y1, x2, y2}, {x2, y2, x1, y2}, {x1, y2, x1, y1}};
    for (const auto& s : seg)
        if (SkeletonBounds_IntersectsSegment(bounds, s[0], s[1], s[2], s[3])) return true;
    return false;
}

bool CSkeletonInstance::CollideEllipse(const SkeletonPose& pose, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    if (!Pose(this, pose)) return false;
    // Halved in 64 bits: the corners may lie anywhere in the integer range.
    int64_t cx = ((int64_t)x1 + x2) / 2, cy = ((int64_t)y1 + y2) / 2;
    int64_t rx = ((int64_t)x2 - x1) / 2, ry = ((int64_t)y2 - y1) / 2;
    double width = bounds->maxX - bounds->minX, height = bounds->maxY - bounds->minY;
    double ox = skeleton->x - bounds->minX, oy = skeleton->y - bounds->minY;
    bool plain = pose.xs == 1 && pose.ys == 1 && std::fabs(pose.angle) < 0.0001f;
    double r = -pose.angle * 3.141592653589793 / 180.0, s = std::sin(r), c = std::cos(r);
    return SampleBox(bounds, std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2),
                     [&](int32_t i, int32_t j) {
        // A zero radius on an axis makes that axis a single line (a point when both are zero): no division by 0.
        double ex = rx ? (double)(i - cx) / rx : (i == cx ? 0.0 : 2.0);
        double ey = ry ? (double)(j - cy) / ry : (j == cy ? 0.0 : 2.0);
        if (ex * ex + ey * ey > 1) return false;
        double u, v;
        if (plain) {
            u = i - Trunc(pose.x - ox - 0.5);
            v = j - Trunc(pose.y - oy - 0.5);
        } else {
            u = std::floor((c * (i - pose.x) + s * (j - pose.y)) / pose.xs + ox);
            v = std::floor((c * (j - pose.y) - s * (i - pose.x)) / pose.ys + oy);
        }
        if (!(u >= 0 && u < width && v >= 0 && v < height)) return false;
        return SkeletonBounds_ContainsPoint(bounds, (float)i, (float)j) != nullptr;
    });
}

bool CSkeletonInstance::CollideSkeleton(const SkeletonPose& pose, CSkeletonInstance* other, const SkeletonPose& op) {
    if (!other || !Pose(this, pose) || !Pose(other, op)) return false;
    for (int k = 0; k < other->bounds->count; k++) {
        const Polygon* p = other->bounds->polygons[k];
        int n = p->count / 2;
        for (int i = 0; i < n; i++) {
            int j = (i + 1) % n;
            if (SkeletonBounds_IntersectsSegment(bounds, p->vertices[2 * i], p->vertices[2 * i + 1],
                                                 p->vertices[2 * j], p->vertices[2 * j + 1]))
                return true;
        }
    }
    return false;
}

bool CSkeletonInstance::CollideSprite(const SkeletonPose& pose, CSprite* sprite, const int32_t rect[4], int sf,
                                      float sx, float sy, float sxs, float sys, float sangle) {
    if (!Pose(this, pose)) return false;
    if (!sprite || sprite->frameCount <= 0 || sprite->kind != SPRITE_KIND_BITMAP) return false;
    sprite->ExpandMasks();
    const uint8_t* mask = nullptr;
    if (!sprite->masks.empty()) {
        int m = sf % sprite->MaskCount();
        if (m < 0) m += sprite->MaskCount();
        mask = sprite->masks[m].data();
    }
    double r = -sangle * 0.017453292, s = std::sin(r), c = std::cos(r);
    double rx = 1.0 / sxs, ry = 1.0 / sys;
    return SampleBox(bounds, rect[0], rect[1], rect[2], rect[3], [&](int32_t i, int32_t j) {
        double dx = i - sx, dy = j - sy;
        int32_t mx = Trunc((c * dx + s * dy) * rx + sprite->xOrigin);
        int32_t my = Trunc((c * dy - s * dx) * ry + sprite->yOrigin);
        if (mx < 0 || my < 0 || mx >= sprite->width || my >= sprite->height) return false;
        if (mask && mask[(size_t)my * sprite->width + mx] == 0) return false;
        return SkeletonBounds_ContainsPoint(bounds, (float)i, (float)j) != nullptr;
    });
}

// ---- the instances' collision services -----------------------------------------------------------------------

namespace {
SkeletonPose PoseOf(const CInstance* i) { return {Trunc(i->imageIndex), i->x, i->y, i->xscale, i->yscale, i->angle}; }

// The box of the instance's posed skeleton, with the instance current so that keyed events reach it.
bool SkeletonBox(CInstance* inst) {
    SkeletonHold hold;
    CSkeletonInstance* s = Skeleton_InstanceOf(inst);
    if (!s) return false;
    CInstance* keep = Draw_CurrentInstance;
    Draw_CurrentInstance = inst;
    int32_t box[4];
    bool ok = s->GetBoundingBox(box, PoseOf(inst));
    Draw_CurrentInstance = keep;
    if (ok) std::copy(box, box + 4, inst->bbox);
    return ok;
}

// -1: the instance shows no skeleton; else whether the shape meets its polygons.
int ShapeTest(CInstance* inst, int shape, float x1, float y1, float x2, float y2) {
    SkeletonHold hold;
    CSkeletonInstance* s = Skeleton_InstanceOf(inst);
    if (!s) return -1;
    SkeletonPose p = PoseOf(inst);
    switch (shape) {
    case SKELETON_TEST_POINT: return s->CollidePoint(p, x1, y1);
    case SKELETON_TEST_RECTANGLE: return s->CollideRectangle(p, x1, y1, x2, y2);
    case SKELETON_TEST_ELLIPSE: return s->CollideEllipse(p, Trunc(x1), Trunc(y1), Trunc(x2), Trunc(y2));
    default: return s->CollideLine(p, x1, y1, x2, y2);
    }
}

bool HasSkeleton(CInstance* inst) { return Skeleton_InstanceOf(inst) != nullptr; }

// The skeleton of `a` against `b`'s skeleton or, without one, `b`'s mask sprite.
bool InstanceTest(CInstance* a, CInstance* b) {
    SkeletonHold hold;
    CSkeletonInstance* sa = Skeleton_InstanceOf(a);
    if (!sa) return false;
    if (CSkeletonInstance* sb = Skeleton_InstanceOf(b)) return sa->CollideSkeleton(PoseOf(a), sb, PoseOf(b));
    CSprite* sprite = Sprite_Get(b->maskIndex >= 0 ? b->maskIndex : b->spriteIndex);
    return sa->CollideSprite(PoseOf(a), sprite, b->bbox, Trunc(b->imageIndex), b->x, b->y, b->xscale, b->yscale,
                             b->angle);
}

int32_t ImageNumber(CInstance* inst) {
    CSkeletonInstance* s = Skeleton_InstanceOf(inst);
    return s ? s->GetFrameCount(0) : 0;
}
} // namespace

void Skeleton_InstallCollisionServices() {
    g_InstanceServices.skeletonBox = SkeletonBox;
    g_InstanceServices.skeletonShapeTest = ShapeTest;
    g_InstanceServices.hasSkeleton = HasSkeleton;
    g_InstanceServices.skeletonInstanceTest = InstanceTest;
    g_InstanceServices.skeletonImageNumber = ImageNumber;
}
