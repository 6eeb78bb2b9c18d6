// IK constraints (one or two bones reaching for a target) and transform constraints (bones pulled toward a
// target's world rotation, position, scale and shear).
#include "Skeleton/Skeleton_Runtime.h"
#include <cmath>

namespace Skeleton {

namespace {

// Adjusts bones so that they reach for or follow a target bone. Creating a constraint resolves the
// data's bone indices to the skeleton's own bones and copies the mix values, and applying it reads
// those copies. IK solves a turn in the space of the first bone's parent, blends it with the
// current rotation and hands the result to the bone update. Transform constraints instead edit
// world matrices in place. World transforms of the target and the bones involved must be current
// before either is applied.
template <typename T> T* NewRecord() { return static_cast<T*>(AllocateZeroed(1, sizeof(T), __FILE__, __LINE__)); }

// The caller frees the array but not the bones in it. Indices are not range-checked, so the data
// must belong to this skeleton.
Bone** SkeletonBones(const Skeleton* skeleton, BoneData** bones, int count) {
    auto** out = static_cast<Bone**>(AllocateZeroed(count > 0 ? count : 1, sizeof(Bone*), __FILE__, __LINE__));
    for (int i = 0; i < count; ++i) out[i] = skeleton->bones[bones[i]->index];
    return out;
}

// The parent's world matrix, or the identity for a bone without a parent.
struct ParentFrame {
    float a = 1, b = 0, c = 0, d = 1, worldX = 0, worldY = 0;
    explicit ParentFrame(const Bone* p) {
        if (!p) return;
        a = p->a;
        b = p->b;
        c = p->c;
        d = p->d;
        worldX = p->worldX;
        worldY = p->worldY;
    }
    // World point to the bone's parent space.
    void ToLocal(float wx, float wy, float& lx, float& ly) const {
        float id = 1 / (a * d - b * c);
        float x = wx - worldX, y = wy - worldY;
        lx = (x * d - y * b) * id;
        ly = (y * a - x * c) * id;
    }
};

// Removes at most one turn, enough for inputs from -540 to 540: 270 becomes -90. Scaling a wrapped
// difference by the mix turns the bone the shorter way.
float WrapDegrees(float r) {
    if (r > 180) r -= 360;
    else if (r < -180) r += 360;
    return r;
}

float WrapRadians(float r) {
    if (r > kPi) r -= kPi2;
    else if (r < -kPi) r += kPi2;
    return r;
}

} // namespace

// ---- IK --------------------------------------------------------------------------------------------------------

IkConstraint* IkConstraint_Create(IkConstraintData* data, const Skeleton* skeleton) {
    auto* self = NewRecord<IkConstraint>();
    self->data = data;
    self->bendDirection = data->bendDirection;
    self->mix = data->mix;
    self->bonesCount = data->bonesCount;
    self->bones = SkeletonBones(skeleton, data->bones, data->bonesCount);
    self->target = skeleton->bones[data->target->index];
    return self;
}

void IkConstraint_Dispose(IkConstraint* self) {
    if (!self) return;
    Free(self->bones);
    Free(self);
}

// Bone counts other than one and two leave the pose unchanged. For two, the parent must come first
// and its child second.
void IkConstraint_Apply(IkConstraint* self) {
    if (self->bonesCount == 1)
        IkConstraint_ApplyOne(self->bones[0], self->target->worldX, self->target->worldY, self->mix);
    else if (self->bonesCount == 2)
        IkConstraint_ApplyTwo(self->bones[0], self->bones[1], self->target->worldX, self->target->worldY,
                              self->bendDirection, self->mix);
}

void IkConstraint_ApplyOne(Bone* bone, float targetX, float targetY, float alpha) {
    ParentFrame pp(bone->parent);
    float lx, ly;
    pp.ToLocal(targetX, targetY, lx, ly);
    lx -= bone->x;
    ly -= bone->y;
    // This is the turn still missing from the current rotation. With target direction 10, rotation
    // 350 and no shear it is -340, wrapped to 20; an alpha of 0.5 then gives 360, half of the
    // short turn.
    float r = std::atan2(ly, lx) * kRadDeg - bone->shearX - bone->rotation;
    if (bone->scaleX < 0) r += 180;
    r = WrapDegrees(r);
    Bone_UpdateWorldTransformWith(bone, bone->x, bone->y, bone->rotation + r * alpha, bone->scaleX, bone->scaleY,
                                  bone->shearX, bone->shearY);
}

void IkConstraint_ApplyTwo(Bone* parent, Bone* child, float targetX, float targetY, int bendDir, float alpha) {
    if (alpha == 0) {
        Bone_UpdateWorldTransform(child);
        return;
    }
    float px = parent->x, py = parent->y, psx = parent->scaleX, psy = parent->scaleY, csx = child->scaleX;
    int o1 = 0, o2 = 0, s2 = 1;
    // The solver needs positive scales, so mirroring is taken out here and put back at the end: o1
    // and o2 add half a turn, and s2 ends as -1 when exactly one of the parent's scales is
    // negative.
    if (psx < 0) {
        psx = -psx;
        o1 = 180;
        s2 = -1;
    }
    if (psy < 0) {
        psy = -psy;
        s2 = -s2;
    }
    if (csx < 0) {
        csx = -csx;
        o2 = 180;
    }
    float pa = parent->a, pb = parent->b, pc = parent->c, pd = parent->d;
    // With equal scales the child's tip moves on a circle and the law of cosines applies;
    // otherwise it moves on an ellipse. The ellipse solution needs the child on the parent's X
    // axis, so cy becomes 0 there, in the final update too.
    bool uniform = std::fabs(psx - psy) <= 0.0001f;
    float cx = child->x, cy, cwx, cwy;
    if (uniform) {
        cy = child->y;
        cwx = pa * cx + pb * cy + parent->worldX;
        cwy = pc * cx + pd * cy + parent->worldY;
    } else {
        cy = 0;
        cwx = pa * cx + parent->worldX;
        cwy = pc * cx + parent->worldY;
    }
    ParentFrame pp(parent->parent);
    float tx, ty, dx, dy;
    pp.ToLocal(targetX, targetY, tx, ty);
    tx -= px;
    ty -= py;
    pp.ToLocal(cwx, cwy, dx, dy);
    dx -= px;
    dy -= py;
    float l1 = std::sqrt(dx * dx + dy * dy), l2 = child->data->length * csx, a1, a2;
    if (uniform) {
        l2 *= psx;
        // For l1 = l2 = 10, a target at 10,10 and bendDir 1, cosine is (200 - 200) / 200 = 0, so
        // the child bends 90 degrees and a1 is 0. Clamping leaves the chain straight or fully
        // folded when the target is out of reach.
        float cosine = (tx * tx + ty * ty - l1 * l1 - l2 * l2) / (2 * l1 * l2);
        if (cosine < -1) cosine = -1;
        else if (cosine > 1) cosine = 1;
        a2 = std::acos(cosine) * bendDir;
        float a = l1 + l2 * cosine, b = l2 * std::sin(a2);
        a1 = std::atan2(ty * a - tx * b, tx * a + ty * b);
    } else {
        // The tip's ellipse has half-axes a and b and its center at l1. Meeting it with the circle
        // of squared radius dd around the parent gives c2 * r * r + c1 * r + c0 = 0, with r
        // measured along the parent's X axis.
        float a = psx * l2, b = psy * l2, aa = a * a, bb = b * b, dd = tx * tx + ty * ty, ta = std::atan2(ty, tx);
        float c0 = bb * l1 * l1 + aa * dd - aa * bb, c1 = -2 * bb * l1, c2 = bb - aa, d = c1 * c1 - 4 * c2 * c0;
        bool done = false;
        if (d >= 0) {
            float q = std::sqrt(d);
            // Giving q the sign of c1 avoids subtracting nearly equal numbers. With l1 10, l2 5,
            // psx 2, psy 1 and dd 125, q becomes 1250 and the roots are about -16.7 and 10; the
            // smaller, 10, gives y 5 and a bend of 90 degrees.
            if (c1 < 0) q = -q;
            q = -(c1 + q) / 2;
            float r0 = q / c2, r1 = c0 / q;
            float r = std::fabs(r0) < std::fabs(r1) ? r0 : r1;
            if (r * r <= dd) {
                float y = std::sqrt(dd - r * r) * bendDir;
                a1 = ta - std::atan2(y, r);
                a2 = std::atan2(y / psy, (r - l1) / psx);
                done = true;
            }
        }
        // Without a usable root the tip settles for the ellipse point nearest to or farthest from
        // the parent, whichever squared distance is closer to dd.
        if (!done) {
            float minAngle = 0, minDist = 3.4028235e38f, minX = 0, minY = 0;
            float maxAngle = 0, maxDist = 0, maxX = 0, maxY = 0;
            float x = l1 + a, dist = x * x;
            if (dist > maxDist) {
                maxAngle = 0;
                maxDist = dist;
                maxX = x;
            }
            x = l1 - a;
            dist = x * x;
            if (dist < minDist) {
                minAngle = kPi;
                minDist = dist;
                minX = x;
            }
            // An extreme between the two ends exists only for an argument from -1 to 1. Otherwise
            // acos yields NaN, the comparisons below fail and this candidate drops out.
            float angle = std::acos(-a * l1 / (aa - bb));
            x = a * std::cos(angle) + l1;
            float y = b * std::sin(angle);
            dist = x * x + y * y;
            if (dist < minDist) {
                minAngle = angle;
                minDist = dist;
                minX = x;
                minY = y;
            }
            if (dist > maxDist) {
                maxAngle = angle;
                maxDist = dist;
                maxX = x;
                maxY = y;
            }
            if (dd <= (minDist + maxDist) / 2) {
                a1 = ta - std::atan2(minY * bendDir, minX);
                a2 = minAngle * bendDir;
            } else {
                a1 = ta - std::atan2(maxY * bendDir, maxX);
                a2 = maxAngle * bendDir;
            }
        }
    }
    // The solved a1 aims the line to the child's origin, not the parent's X axis. The angle
    // between them, 45 degrees for a child at 10,10, is therefore taken off the parent and added
    // to the child.
    float os = std::atan2(cy, cx) * s2;
    a1 = WrapDegrees((a1 - os) * kRadDeg + o1 - parent->rotation);
    Bone_UpdateWorldTransformWith(parent, px, py, parent->rotation + a1 * alpha, parent->scaleX, parent->scaleY, 0, 0);
    a2 = WrapDegrees(((a2 + os) * kRadDeg - child->shearX) * s2 + o2 - child->rotation);
    Bone_UpdateWorldTransformWith(child, cx, cy, child->rotation + a2 * alpha, child->scaleX, child->scaleY,
                                  child->shearX, child->shearY);
}

// ---- transform ---------------------------------------------------------------------------------------------------

TransformConstraint* TransformConstraint_Create(TransformConstraintData* data, const Skeleton* skeleton) {
    auto* self = NewRecord<TransformConstraint>();
    self->data = data;
    self->rotateMix = data->rotateMix;
    self->translateMix = data->translateMix;
    self->scaleMix = data->scaleMix;
    self->shearMix = data->shearMix;
    self->bonesCount = data->bonesCount;
    self->bones = SkeletonBones(skeleton, data->bones, data->bonesCount);
    self->target = skeleton->bones[data->target->index];
    return self;
}

void TransformConstraint_Dispose(TransformConstraint* self) {
    if (!self) return;
    Free(self->bones);
    Free(self);
}

// Each part acts only when its mix is above zero. Scale and shear read the matrix as the earlier
// steps left it, so their order matters; the bone's local values are not written.
void TransformConstraint_Apply(TransformConstraint* self) {
    const TransformConstraintData* data = self->data;
    const Bone* target = self->target;
    float ta = target->a, tb = target->b, tc = target->c, td = target->d;
    for (int i = 0; i < self->bonesCount; ++i) {
        Bone* bone = self->bones[i];
        if (self->rotateMix > 0) {
            float a = bone->a, b = bone->b, c = bone->c, d = bone->d;
            float r = WrapRadians(std::atan2(tc, ta) - std::atan2(c, a) + data->offsetRotation * kDegRad);
            r *= self->rotateMix;
            float cosine = std::cos(r), sine = std::sin(r);
            bone->a = cosine * a - sine * c;
            bone->b = cosine * b - sine * d;
            bone->c = sine * a + cosine * c;
            bone->d = sine * b + cosine * d;
        }
        if (self->translateMix > 0) {
            float x, y;
            Bone_LocalToWorld(target, data->offsetX, data->offsetY, &x, &y);
            bone->worldX += (x - bone->worldX) * self->translateMix;
            bone->worldY += (y - bone->worldY) * self->translateMix;
        }
        if (self->scaleMix > 0) {
            float bs = std::sqrt(bone->a * bone->a + bone->c * bone->c);
            float ts = std::sqrt(ta * ta + tc * tc);
            // With bone length 2, target length 3, no offset and a mix of 0.5, s is 2.5 / 2 =
            // 1.25. An axis of almost no length gets 0, which avoids dividing by it.
            float s = bs > 0.00001f ? (bs + (ts - bs + data->offsetScaleX) * self->scaleMix) / bs : 0;
            bone->a *= s;
            bone->c *= s;
            bs = std::sqrt(bone->b * bone->b + bone->d * bone->d);
            ts = std::sqrt(tb * tb + td * td);
            s = bs > 0.00001f ? (bs + (ts - bs + data->offsetScaleY) * self->scaleMix) / bs : 0;
            bone->b *= s;
            bone->d *= s;
        }
        if (self->shearMix > 0) {
            float b = bone->b, d = bone->d;
            float by = std::atan2(d, b);
            // Compares the angle between the target's axes with the bone's. If they are 90 and 60
            // degrees, a mix of 0.5 without offset turns the Y axis by 15 degrees; its length and
            // the X axis stay as they are.
            float r = WrapRadians(std::atan2(td, tb) - std::atan2(tc, ta) - (by - std::atan2(bone->c, bone->a)));
            r = by + (r + data->offsetShearY * kDegRad) * self->shearMix;
            float s = std::sqrt(b * b + d * d);
            bone->b = std::cos(r) * s;
            bone->d = std::sin(r) * s;
        }
    }
}

} // namespace Skeleton
