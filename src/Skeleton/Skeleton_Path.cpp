// Path constraints: a chain of bones placed and turned along the cubic Bezier path its target slot shows.
#include "Skeleton/Skeleton_Runtime.h"
#include <algorithm>
#include <cmath>

namespace Skeleton {

namespace {

// Resizes a work array only when the needed size differs from the current one.
float* Ensure(float*& array, int& count, int needed) {
    // A resize drops the old contents and zeroes the new array, while a matching size keeps the
    // old values, so callers must write what they read. Pointers taken before a resize are dead
    // afterwards.
    if (count != needed) {
        Free(array);
        array = static_cast<float*>(AllocateZeroed(needed > 0 ? needed : 1, sizeof(float), __FILE__, __LINE__));
        count = needed;
    }
    return array;
}

// Extends the path backwards in a straight line from its first point, temp[i], along the direction
// to its handle. p is negative: with the point at (10, 0), a handle to its right and p = -5, the
// result is (5, 0).
void AddBeforePosition(float p, const float* temp, int i, float* out, int o) {
    float x1 = temp[i], y1 = temp[i + 1], dx = temp[i + 2] - x1, dy = temp[i + 3] - y1, r = std::atan2(dy, dx);
    out[o] = x1 + p * std::cos(r);
    out[o + 1] = y1 + p * std::sin(r);
    out[o + 2] = r;
}

// Counterpart for the far end: temp[i] is the last handle, temp[i + 2] the last point, and p the
// distance beyond it.
void AddAfterPosition(float p, const float* temp, int i, float* out, int o) {
    float x1 = temp[i + 2], y1 = temp[i + 3], dx = x1 - temp[i], dy = y1 - temp[i + 1], r = std::atan2(dy, dx);
    out[o] = x1 + p * std::cos(r);
    out[o + 1] = y1 + p * std::sin(r);
    out[o + 2] = r;
}

void AddCurvePosition(float p, float x1, float y1, float cx1, float cy1, float cx2, float cy2, float x2, float y2,
                      float* out, int o, int tangents) {
    // At p = 0 the tangent below would be the difference of two equal points and have no
    // direction, so p is nudged off the start.
    if (p == 0) p = 0.0001f;
    float tt = p * p, ttt = tt * p, u = 1 - p, uu = u * u, uuu = uu * u;
    float ut = u * p, ut3 = ut * 3, uut3 = u * ut3, utt3 = ut3 * p;
    float x = x1 * uuu + cx1 * uut3 + cx2 * utt3 + x2 * ttt, y = y1 * uuu + cy1 * uut3 + cy2 * utt3 + y2 * ttt;
    out[o] = x;
    out[o + 1] = y;
    // Subtracts the point at p on the quadratic curve of the first three control points. What
    // remains is parallel to the cubic's derivative. Without tangents the angle slot is not
    // written and holds whatever was there.
    if (tangents)
        out[o + 2] = std::atan2(y - (y1 * uu + cy1 * ut * 2 + cy2 * tt), x - (x1 * uu + cx1 * ut * 2 + cx2 * tt));
}

// A position on a closed path of the given length, wrapped into [0, length).
float WrapAround(float p, float length) {
    // fmod keeps the sign of p, so negatives need the extra turn: on a length of 10, -3 becomes 7
    // and 13 becomes 3.
    p = std::fmod(p, length);
    return p < 0 ? p + length : p;
}

// Searches the running lengths from piece `at` on up to piece `last` for the piece p falls in. When found, `at` is
// that piece, p becomes the fraction of the way along it and the answer is true; past the end, `at` is `last`.
bool FindPiece(const float* lengths, int& at, int last, float& p) {
    // With lengths {4, 10} and p = 7, piece 0 is passed over and piece 1 gives (7 - 4) / (10 - 4)
    // = 0.5. The search only moves forward, so a caller that keeps `at` between calls relies on
    // positions that do not go back.
    for (;; ++at) {
        if (at > last) {
            at = last;
            return false;
        }
        float length = lengths[at];
        if (p > length) continue;
        if (at == 0) {
            p /= length;
        } else {
            float prev = lengths[at - 1];
            p = (p - prev) / (length - prev);
        }
        return true;
    }
}

} // namespace

// Resolves the shared data's bones and target by index to this skeleton's own, so its bones and
// slots must exist already. Position, spacing and mixes are copied, so changing them here leaves
// the setup data as it was. The work arrays start null and are made by Ensure during Apply.
PathConstraint* PathConstraint_Create(PathConstraintData* data, const Skeleton* skeleton) {
    auto* self = static_cast<PathConstraint*>(AllocateZeroed(1, sizeof(PathConstraint), __FILE__, __LINE__));
    self->data = data;
    self->bonesCount = data->bonesCount;
    self->bones = static_cast<Bone**>(
        AllocateZeroed(data->bonesCount > 0 ? data->bonesCount : 1, sizeof(Bone*), __FILE__, __LINE__));
    for (int i = 0; i < data->bonesCount; ++i) self->bones[i] = skeleton->bones[data->bones[i]->index];
    self->target = skeleton->slots[data->target->index];
    self->position = data->position;
    self->spacing = data->spacing;
    self->rotateMix = data->rotateMix;
    self->translateMix = data->translateMix;
    return self;
}

void PathConstraint_Dispose(PathConstraint* self) {
    if (!self) return;
    Free(self->bones);
    Free(self->spaces);
    Free(self->positions);
    Free(self->world);
    Free(self->curves);
    Free(self->lengths);
    Free(self);
}

// Lists the gaps between the points wanted, has PathConstraint_ComputeWorldPositions turn them
// into points on the path, then moves the bones onto those points in chain order. With both mixes
// at 0, or a target slot not showing a path, the bones stay untouched.
void PathConstraint_Apply(PathConstraint* self) {
    Attachment* attachment = self->target->attachment;
    float rotateMix = self->rotateMix, translateMix = self->translateMix;
    if (!(rotateMix > 0 || translateMix > 0)) return;
    if (!attachment || attachment->type != ATTACHMENT_PATH) return;
    auto* path = reinterpret_cast<PathAttachment*>(attachment);
    const PathConstraintData* data = self->data;
    int tangents = data->rotateMode == ROTATE_TANGENT, scale = data->rotateMode == ROTATE_CHAIN_SCALE;
    int lengthSpacing = data->spacingMode == SPACING_LENGTH;
    // With tangents a bone takes its angle from its own point. In the chain modes it faces the
    // next point, so the last bone needs one point more.
    int boneCount = self->bonesCount, spacesCount = tangents ? boneCount : boneCount + 1;
    Bone** bones = self->bones;
    float* spaces = Ensure(self->spaces, self->spacesCount, spacesCount);
    float* lengths = nullptr;
    float spacing = self->spacing;
    if (scale || lengthSpacing) {
        if (scale) lengths = Ensure(self->lengths, self->lengthsCount, boneCount);
        for (int i = 0, n = spacesCount - 1; i < n; ++i) {
            Bone* bone = bones[i];
            // The bone's world length is its setup length carried along its world x axis (a, c):
            // length 10 with a = 0.6 and c = 0.8 gives 10.
            float length = bone->data->length, x = length * bone->a, y = length * bone->c;
            float boneLength = std::sqrt(x * x + y * y);
            if (scale) lengths[i] = boneLength;
            // In length mode spacing is added to the bone's length and the gap stops at 0: a bone
            // of 50 with spacing -60 gives 0, not -10.
            spaces[i + 1] = lengthSpacing ? std::max(0.0f, boneLength + spacing) : spacing;
        }
    } else {
        for (int i = 1; i < spacesCount; ++i) spaces[i] = spacing;
    }
    // The first point lies at the constraint's position itself. The gaps are rebuilt on each Apply
    // because percent spacing multiplies them in place.
    spaces[0] = 0;
    float* positions = PathConstraint_ComputeWorldPositions(self, path, spacesCount, tangents,
                                                            data->positionMode == POSITION_PERCENT,
                                                            data->spacingMode == SPACING_PERCENT);
    if (!positions) return;
    Skeleton* skeleton = self->target->bone->skeleton;
    // The computed points include the skeleton's offset and bone world positions do not, so it is
    // subtracted before they are blended.
    float skeletonX = skeleton->x, skeletonY = skeleton->y;
    float boneX = positions[0], boneY = positions[1], offsetRotation = data->offsetRotation;
    int tip = data->rotateMode == ROTATE_CHAIN_SCALE && offsetRotation == 0;
    // p runs one triple ahead of the bone: positions[p] is the point after bone i, and positions[p
    // - 1] is the angle at its own point.
    for (int i = 0, p = 3; i < boneCount; ++i, p += 3) {
        Bone* bone = bones[i];
        bone->worldX += (boneX - skeletonX - bone->worldX) * translateMix;
        bone->worldY += (boneY - skeletonY - bone->worldY) * translateMix;
        float x = positions[p], y = positions[p + 1], dx = x - boneX, dy = y - boneY;
        // Stretches the bone's x axis towards the gap it has to span: a length of 10, a distance
        // of 12 and rotateMix 0.5 give s = 1.1. A zero length cannot be divided by and is left
        // unscaled.
        if (scale && lengths[i] != 0) {
            float s = (std::sqrt(dx * dx + dy * dy) / lengths[i] - 1) * rotateMix + 1;
            bone->a *= s;
            bone->c *= s;
        }
        boneX = x;
        boneY = y;
        if (rotateMix > 0) {
            float a = bone->a, b = bone->b, c = bone->c, d = bone->d, r;
            if (tangents) r = positions[p - 1];
            else if (spaces[i + 1] == 0) r = positions[p + 2];
            else r = std::atan2(dy, dx);
            // r becomes the turn still needed from the bone's current angle, plus the offset,
            // which is given in degrees.
            r -= std::atan2(c, a) - offsetRotation * kDegRad;
            float cosine, sine;
            // Moves the next bone's start from the path point towards where this bone's tip lands
            // after the full turn; at rotateMix 1 it is exactly that tip. This needs r before the
            // mix reduces it.
            if (tip) {
                cosine = std::cos(r);
                sine = std::sin(r);
                float length = bone->data->length;
                boneX += (length * (cosine * a - sine * c) - dx) * rotateMix;
                boneY += (length * (sine * a + cosine * c) - dy) * rotateMix;
            }
            // Takes the shorter way round before mixing. At half mix a turn of 270 degrees must
            // become -45, not 135.
            if (r > kPi) r -= kPi2;
            else if (r < -kPi) r += kPi2;
            r *= rotateMix;
            cosine = std::cos(r);
            sine = std::sin(r);
            // Uses the saved a to d, because the new entries need old values that the lines before
            // have already overwritten.
            bone->a = cosine * a - sine * c;
            bone->b = cosine * b - sine * d;
            bone->c = sine * a + cosine * c;
            bone->d = sine * b + cosine * d;
        }
    }
}

// Returns x, y and angle for each gap in an array that self owns and the next call overwrites, or
// null when the path has no curve to follow. Without constantSpeed it uses the path's stored
// lengths and a curve's parameter directly; otherwise it measures the curves, so that equal gaps
// are about equally far apart.
float* PathConstraint_ComputeWorldPositions(PathConstraint* self, PathAttachment* path, int spacesCount,
                                            int tangents, int percentPosition, int percentSpacing) {
    Slot* target = self->target;
    float position = self->position;
    float* spaces = self->spaces;
    // The two spare floats are for tangent mode, where Apply reads the x and y of a next point
    // even for the last bone.
    float* out = Ensure(self->positions, self->positionsCount, spacesCount * 3 + 2);
    int closed = path->closed;
    // Six floats make one point with its handles: handle in, point, handle out. The first point
    // therefore starts at offset 2. A prevCurve of -1 means no curve is loaded in world yet.
    int verticesLength = path->super.worldVerticesLength, curveCount = verticesLength / 6, prevCurve = -1;
    float* world;
    float pathLength;

    if (!path->constantSpeed) {
        // In this branch curveCount is the index of the last curve, not a count. With 18 floats,
        // three points, a closed path has curves 0 to 2 and an open one 0 and 1.
        curveCount -= closed ? 1 : 2;
        if (curveCount < 0 || curveCount >= path->lengthsLength) return nullptr;
        const float* lengths = path->lengths;
        pathLength = lengths[curveCount];
        if (percentPosition) position *= pathLength;
        if (percentSpacing)
            for (int i = 0; i < spacesCount; ++i) spaces[i] *= pathLength;
        world = Ensure(self->world, self->worldCount, 8);
        for (int i = 0, o = 0, curve = 0; i < spacesCount; ++i, o += 3) {
            float space = spaces[i];
            position += space;
            float p = position;
            if (closed) {
                p = WrapAround(p, pathLength);
                // Wrapping can send the next position back to an earlier curve, so the search
                // restarts.
                curve = 0;
            } else if (p < 0) {
                // -2 marks world as holding the path's start and -3 its end. Several points beyond
                // one end then share a single vertex computation, and a real curve index forces a
                // reload.
                if (prevCurve != -2) {
                    prevCurve = -2;
                    VertexAttachment_ComputeWorldVertices(&path->super, 2, 4, target, world, 0);
                }
                AddBeforePosition(p, world, 0, out, o);
                continue;
            } else if (p > pathLength) {
                if (prevCurve != -3) {
                    prevCurve = -3;
                    VertexAttachment_ComputeWorldVertices(&path->super, verticesLength - 6, 4, target, world, 0);
                }
                AddAfterPosition(p - pathLength, world, 0, out, o);
                continue;
            }
            FindPiece(lengths, curve, curveCount, p);
            if (curve != prevCurve) {
                prevCurve = curve;
                // The closing curve runs from the last point and its outgoing handle to the first
                // point's incoming handle and the first point, which lie at opposite ends of the
                // vertex list.
                if (closed && curve == curveCount) {
                    VertexAttachment_ComputeWorldVertices(&path->super, verticesLength - 4, 4, target, world, 0);
                    VertexAttachment_ComputeWorldVertices(&path->super, 0, 4, target, world, 4);
                } else {
                    VertexAttachment_ComputeWorldVertices(&path->super, curve * 6 + 2, 8, target, world, 0);
                }
            }
            AddCurvePosition(p, world[0], world[1], world[2], world[3], world[4], world[5], world[6], world[7], out, o,
                             tangents || (i > 0 && space == 0));
        }
        return out;
    }

    // Lays the path out from its first point, moves that point's incoming handle to the end and
    // repeats the point to close the loop. For 18 floats this gives 20: one starting point and
    // three curves of six.
    if (closed) {
        verticesLength += 2;
        world = Ensure(self->world, self->worldCount, verticesLength);
        VertexAttachment_ComputeWorldVertices(&path->super, 2, verticesLength - 4, target, world, 0);
        VertexAttachment_ComputeWorldVertices(&path->super, 0, 2, target, world, verticesLength - 4);
        world[verticesLength - 2] = world[0];
        world[verticesLength - 1] = world[1];
    } else {
        // An open path drops the first incoming and the last outgoing handle: 18 floats become 14,
        // a starting point and two curves. From here curveCount is a real count.
        curveCount--;
        verticesLength -= 4;
        if (verticesLength < 2) return nullptr;
        world = Ensure(self->world, self->worldCount, verticesLength);
        VertexAttachment_ComputeWorldVertices(&path->super, 2, verticesLength, target, world, 0);
    }
    if (curveCount < 1) return nullptr;

    float* curves = Ensure(self->curves, self->curvesCount, curveCount);
    pathLength = 0;
    float x1 = world[0], y1 = world[1], cx1 = 0, cy1 = 0, cx2 = 0, cy2 = 0, x2 = 0, y2 = 0;
    for (int i = 0, w = 2; i < curveCount; ++i, w += 6) {
        cx1 = world[w];
        cy1 = world[w + 1];
        cx2 = world[w + 2];
        cy2 = world[w + 3];
        x2 = world[w + 4];
        y2 = world[w + 5];
        // Measures the curve as four straight steps by forward differences: dfx, dfy is the
        // current step, and adding the higher differences gives the next one. Control points at x
        // = 0, 4, 8 and 12 give four steps of 3, so 12.
        float tmpx = (x1 - cx1 * 2 + cx2) * 0.1875f, tmpy = (y1 - cy1 * 2 + cy2) * 0.1875f;
        float dddfx = ((cx1 - cx2) * 3 - x1 + x2) * 0.09375f, dddfy = ((cy1 - cy2) * 3 - y1 + y2) * 0.09375f;
        float ddfx = tmpx * 2 + dddfx, ddfy = tmpy * 2 + dddfy;
        float dfx = (cx1 - x1) * 0.75f + tmpx + dddfx * 0.16666667f, dfy = (cy1 - y1) * 0.75f + tmpy + dddfy * 0.16666667f;
        pathLength += std::sqrt(dfx * dfx + dfy * dfy);
        dfx += ddfx;
        dfy += ddfy;
        ddfx += dddfx;
        ddfy += dddfy;
        pathLength += std::sqrt(dfx * dfx + dfy * dfy);
        dfx += ddfx;
        dfy += ddfy;
        pathLength += std::sqrt(dfx * dfx + dfy * dfy);
        dfx += ddfx + dddfx;
        dfy += ddfy + dddfy;
        pathLength += std::sqrt(dfx * dfx + dfy * dfy);
        // Running total to the end of curve i, the form FindPiece expects.
        curves[i] = pathLength;
        x1 = x2;
        y1 = y2;
    }
    if (percentPosition) position *= pathLength;
    if (percentSpacing)
        for (int i = 0; i < spacesCount; ++i) spaces[i] *= pathLength;

    float* segments = self->segments;
    float curveLength = 0;
    for (int i = 0, o = 0, curve = 0, segment = 0; i < spacesCount; ++i, o += 3) {
        float space = spaces[i];
        position += space;
        float p = position;
        if (closed) {
            p = WrapAround(p, pathLength);
            curve = 0;
        } else if (p < 0) {
            AddBeforePosition(p, world, 0, out, o);
            continue;
        } else if (p > pathLength) {
            // After the trimming above, the last four floats of world are the final handle and
            // point.
            AddAfterPosition(p - pathLength, world, verticesLength - 4, out, o);
            continue;
        }
        FindPiece(curves, curve, curveCount - 1, p);
        if (curve != prevCurve) {
            prevCurve = curve;
            int ii = curve * 6;
            x1 = world[ii];
            y1 = world[ii + 1];
            cx1 = world[ii + 2];
            cy1 = world[ii + 3];
            cx2 = world[ii + 4];
            cy2 = world[ii + 5];
            x2 = world[ii + 6];
            y2 = world[ii + 7];
            // The same differencing with ten steps, run when the curve changes. segments receives
            // the running length after each step.
            float tmpx = (x1 - cx1 * 2 + cx2) * 0.03f, tmpy = (y1 - cy1 * 2 + cy2) * 0.03f;
            float dddfx = ((cx1 - cx2) * 3 - x1 + x2) * 0.006f, dddfy = ((cy1 - cy2) * 3 - y1 + y2) * 0.006f;
            float ddfx = tmpx * 2 + dddfx, ddfy = tmpy * 2 + dddfy;
            float dfx = (cx1 - x1) * 0.3f + tmpx + dddfx * 0.16666667f, dfy = (cy1 - y1) * 0.3f + tmpy + dddfy * 0.16666667f;
            curveLength = std::sqrt(dfx * dfx + dfy * dfy);
            segments[0] = curveLength;
            for (ii = 1; ii < 8; ++ii) {
                dfx += ddfx;
                dfy += ddfy;
                ddfx += dddfx;
                ddfy += dddfy;
                curveLength += std::sqrt(dfx * dfx + dfy * dfy);
                segments[ii] = curveLength;
            }
            dfx += ddfx;
            dfy += ddfy;
            curveLength += std::sqrt(dfx * dfx + dfy * dfy);
            segments[8] = curveLength;
            dfx += ddfx + dddfx;
            dfy += ddfy + dddfy;
            curveLength += std::sqrt(dfx * dfx + dfy * dfy);
            segments[9] = curveLength;
            segment = 0;
        }
        p *= curveLength;
        // Turns distance into curve parameter: if p is 10 and segments 3 and 4 end at 9 and 11, p
        // becomes 0.5 + 4 = 4.5, and the tenth taken below gives 0.45.
        if (FindPiece(segments, segment, 9, p)) p += segment;
        AddCurvePosition(p * 0.1f, x1, y1, cx1, cy1, cx2, cy2, x2, y2, out, o, tangents || (i > 0 && space == 0));
    }
    return out;
}

} // namespace Skeleton
