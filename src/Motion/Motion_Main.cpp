// Motion by probing: contact, outside, bounce, and the linear and potential-field planners.
#include "Motion/Motion_Main.h"
#include "Object/Object_Main.h"
#include "Path/Path_Class.h"
#include <cfloat>
#include <cmath>
#include <vector>

namespace {
constexpr float kPi = 3.1415927410125732f;

// One set of settings shared by all instances. Rotations are in degrees; ahead is a multiple of
// the step length, not a distance.
struct PotentialSettings {
    float maxRotation = 30, rotateStep = 10, ahead = 3;
    bool onTheSpot = true;
} g_potential;

float Radians(double degrees) { return (float)degrees * kPi / 180.0f; }
// Adds in double and rounds to float once, so an offset computed in double is not rounded before
// the sum.
float Add(float a, double b) { return (float)((double)a + b); }
bool Finite(float x, float y) { return std::isfinite(x) && std::isfinite(y); }

bool PlaceOk(CInstance* inst, float x, float y, bool all) {
    return all ? g_MotionPlaceTests.empty(inst, x, y) : g_MotionPlaceTests.free(inst, x, y);
}

int32_t UnitSteps(double maxDistance) {
    // Written as a negated test so that NaN also gets the default of 1000.
    if (!(maxDistance > 0)) return 1000;
    // The cap keeps the conversion to int in range, even for infinity. Halves round to the even
    // number under the default rounding mode: 2.5 gives 2 steps, and 0.4 gives none.
    return (int32_t)std::fmin(std::nearbyint(maxDistance), 1000000.0);
}

// A direction brought into 0..360 in one step (not a number gives 0).
float Wrap360(float a, bool zeroIsFull) {
    if (!std::isfinite(a)) return 0;
    // The remainder keeps the sign of a, so -450 becomes -90 and then 270.
    double d = std::fmod((double)a, 360.0);
    if (d < 0 || (zeroIsFull && d == 0)) d += 360;
    if (d >= 360) d -= 360;
    return (float)d;
}

// A route as the planners build it: points and the running length, written into the path at the end.
struct Route {
    std::vector<PathControlPoint> points;
    float length = 0;
    void Add(float x, float y) {
        // The first point has no predecessor and adds no length.
        if (!points.empty()) {
            float dx = x - points.back().x, dy = y - points.back().y;
            length += std::sqrt(dx * dx + dy * dy);
        }
        points.push_back({x, y, 100});
    }
};

// Saves the instance's place and direction; puts them back and writes the route when it ends.
struct Planner {
    CInstance* inst;
    CPath* path;
    float x, y, direction;
    Route route;
    // The saved start is also the first point of the route.
    Planner(CInstance* i, CPath* p) : inst(i), path(p), x(i->x), y(i->y), direction(i->direction) { route.Add(x, y); }
    // The planners really move the instance while they probe, so every way out after constructing
    // a Planner must go through here. The route is loaded even when the goal was not reached, and
    // then replaces the path's points with the part travelled.
    bool Finish(bool reached) {
        path->Load(0, false, path->GetPrecision(), route.points);
        inst->SetPosition(x, y);
        inst->SetDirection(direction);
        return reached;
    }
};
} // namespace

MotionPlaceTests g_MotionPlaceTests;

bool Motion_IsFree(CInstance* inst, float x, float y, int32_t object, bool all) {
    if (object == -3) return PlaceOk(inst, x, y, all);
    return !g_MotionPlaceTests.meeting(inst, object, x, y);
}

// A direction or goal that is not finite moves nothing: every step from it would be (NaN, NaN) or infinite.
void Motion_MoveContact(CInstance* inst, double direction, double maxDistance, bool all) {
    if (!inst || !std::isfinite(direction)) return;
    int32_t n = UnitSteps(maxDistance);
    // The sine is negated because y grows downwards: direction 90 gives dy = -1, which is up.
    float a = Radians(direction), dx = std::cos(a), dy = -std::sin(a);
    // An instance that already stands in a blocked place is not moved at all.
    if (!PlaceOk(inst, inst->x, inst->y, all)) return;
    for (int32_t k = 0; k < n; ++k) {
        float nx = Add(inst->x, dx), ny = Add(inst->y, dy);
        // The next place is tested before moving, so the instance stops on the last free one.
        if (!PlaceOk(inst, nx, ny, all)) break;
        inst->SetPosition(nx, ny);
    }
}

bool Motion_MoveOutside(CInstance* inst, double direction, double maxDistance, bool all) {
    if (!inst) return false;
    // A direction that is not finite allows no steps, so the unusable dx and dy are never applied
    // and only the current place is judged.
    int32_t n = std::isfinite(direction) ? UnitSteps(maxDistance) : 0;
    float a = Radians(direction), dx = std::cos(a), dy = -std::sin(a);
    bool free = PlaceOk(inst, inst->x, inst->y, all);
    for (int32_t k = 0; !free && k < n; ++k) {
        // Here the move comes before the test. If no free place turns up, the instance stays where
        // the last step left it.
        inst->SetPosition(Add(inst->x, dx), Add(inst->y, dy));
        free = PlaceOk(inst, inst->x, inst->y, all);
    }
    return free;
}

void Motion_MoveBounce(CInstance* inst, bool precise, bool all) {
    if (!inst) return;
    bool stuck = false;
    if (!PlaceOk(inst, inst->x, inst->y, all)) {
        // Blocked where it stands, so the bounce is worked out from the previous position instead.
        inst->SetPosition(inst->xprevious, inst->yprevious);
        stuck = true;
    }
    float x0 = inst->x, y0 = inst->y;
    if (precise) {
        // Rounds the direction to a multiple of 10 degrees, the spacing of the headings probed: 47
        // gives 50.
        float base = 10 * (float)std::nearbyint(inst->direction / 10.0);
        float sp = inst->speed;
        auto probe = [&](float angle) {
            float r = Radians(angle);
            return PlaceOk(inst, Add(x0, (double)sp * std::cos(r)), Add(y0, -(double)sp * std::sin(r)), all);
        };
        // These stand when no heading on that side is free.
        float a1 = base - 350, a2 = base + 350;
        bool upFree = false;
        // Looks for the nearest free heading below the base, and the next loop for the one above
        // it. Any blocked probe sets stuck, which marks that there is something to bounce off.
        for (int k = 1; k <= 35; ++k) {
            if (probe(base - 10 * k)) {
                a1 = base - 10 * k;
                break;
            }
            stuck = true;
        }
        for (int k = 1; k <= 35; ++k) {
            if (probe(base + 10 * k)) {
                a2 = base + 10 * k;
                upFree = true;
                break;
            }
            stuck = true;
        }
        if (upFree && !stuck) return;
        // Mirrors the heading about the blocked range. With base 40 and the nearest free headings
        // at -100 and 100, the result is -100 + 100 + 180 - 40 = 140, the reflection from a
        // vertical wall.
        inst->SetDirection(a1 + a2 + 180 - base);
        return;
    }
    float hs = inst->hspeed, vs = inst->vspeed;
    // Each axis is probed alone and then both together, to tell which speed has to turn round.
    bool h = PlaceOk(inst, Add(inst->x, hs), inst->y, all);
    bool v = PlaceOk(inst, inst->x, Add(inst->y, vs), all);
    bool d = PlaceOk(inst, Add(inst->x, hs), Add(inst->y, vs), all);
    if (!h) {
        inst->SetHSpeed(-hs);
        if (!v) inst->SetVSpeed(-vs);
    } else if (!v) {
        // Reached only when the horizontal move is free. The last case is a corner hit head-on:
        // each axis is free alone but not both, so both speeds reverse.
        inst->SetVSpeed(-vs);
    } else if (!d) {
        inst->SetHSpeed(-hs);
        inst->SetVSpeed(-vs);
    }
}

float Motion_PointDirection(float x1, float y1, float x2, float y2) {
    float dx = x2 - x1, dy = y2 - y1;
    // A vertical line is answered exactly, and two equal points give 0.
    if (dx == 0) return dy > 0 ? 270.0f : dy < 0 ? 90.0f : 0.0f;
    // With y down, atan2 is negative for upward directions, hence the flip: (1, -1) gives -45 and
    // so 45, while (1, 1) gives 45 and so 315.
    float a = std::atan2(dy, dx) * 180.0f / kPi;
    return a <= 0 ? -a : 360 - a;
}

bool Motion_LinearStep(CInstance* inst, float x, float y, float step, int32_t object, bool all) {
    if (!Finite(x, y)) return false;
    if (inst->x == x && inst->y == y) return true;
    float dx = x - inst->x, dy = y - inst->y;
    float dist = (float)std::sqrt((double)dx * dx + (double)dy * dy);
    // Depends on distance alone, so the result is true for a goal within the step even if its
    // place is blocked and the instance stays put.
    bool reached = step >= dist;
    float tx = x, ty = y;
    if (!reached) {
        tx = Add(inst->x, (double)dx * step / dist);
        ty = Add(inst->y, (double)dy * step / dist);
        if (!Finite(tx, ty)) return false; // a step of -inf, or a distance past the float range
    }
    if (Motion_IsFree(inst, tx, ty, object, all)) {
        // The direction must be set first, since it is taken from the position before the move.
        inst->SetDirection(Motion_PointDirection(inst->x, inst->y, tx, ty));
        inst->SetPosition(tx, ty);
    }
    return reached;
}

bool Motion_LinearPath(CInstance* inst, CPath* path, float x, float y, float step, int32_t object, bool all) {
    if (!inst || !path || !(step > 0) || !Finite(x, y)) return false;
    Planner p(inst, path);
    for (int32_t k = 0; k < kMotionMaxRouteSteps; ++k) {
        float px = inst->x, py = inst->y;
        if (Motion_LinearStep(inst, x, y, step, object, all)) {
            p.route.Add(x, y);
            return p.Finish(true);
        }
        // No movement means the step was blocked or too small to change the float position;
        // repeating it would give the same result, so the planner gives up.
        if (inst->x == px && inst->y == py) return p.Finish(false);
        p.route.Add(inst->x, inst->y);
    }
    return p.Finish(false);
}

void Motion_PotentialSettings(float maxRotation, float rotateStep, float ahead, bool onTheSpot) {
    g_potential.maxRotation = maxRotation < 1 ? 1 : maxRotation;
    // At least 1 degree, so the search over headings in Motion_PotentialStep always advances.
    g_potential.rotateStep = rotateStep < 1 ? 1 : rotateStep;
    g_potential.ahead = ahead < 1 ? 1 : ahead;
    g_potential.onTheSpot = onTheSpot;
}

// Moves one step along the direction if the turn from the current heading is within the limit and
// both the look-ahead place and the step's own place are free. Otherwise the instance is left
// untouched.
bool Motion_TryDirection(float direction, CInstance* inst, float step, int32_t object, bool all) {
    float a = Wrap360(direction, true), d = Wrap360(inst->direction, false);
    float turn = std::fabs(a - d);
    // Takes the shorter way round: headings 350 and 10 differ by 340, which becomes 20.
    if (turn > 180) turn = 360 - turn;
    if (turn > g_potential.maxRotation) return false;
    float r = Radians(direction), c = std::cos(r), s = std::sin(r);
    double far = (double)step * g_potential.ahead;
    float fx = Add(inst->x, c * far), fy = Add(inst->y, -s * far);
    if (!Finite(fx, fy) || !Motion_IsFree(inst, fx, fy, object, all)) return false;
    float nx = Add(inst->x, (double)c * step), ny = Add(inst->y, -(double)s * step);
    if (!Finite(nx, ny) || !Motion_IsFree(inst, nx, ny, object, all)) return false;
    inst->SetDirection(direction);
    inst->SetPosition(nx, ny);
    return true;
}

// Heads for the goal, or else for the nearest heading to either side that Motion_TryDirection
// accepts. Returns true only when the goal is within the step, whether or not its place was free.
bool Motion_PotentialStep(CInstance* inst, float x, float y, float step, int32_t object, bool all) {
    // A step of -inf (or NaN) has no place to try: nothing moves or turns.
    if (!Finite(x, y) || !(step >= -FLT_MAX)) return false;
    if (inst->x == x && inst->y == y) return true;
    float dx = x - inst->x, dy = y - inst->y;
    float dist = (float)std::sqrt((double)dx * dx + (double)dy * dy);
    if (step >= dist) {
        if (Motion_IsFree(inst, x, y, object, all)) {
            inst->SetDirection(Motion_PointDirection(inst->x, inst->y, x, y));
            inst->SetPosition(x, y);
        }
        return true;
    }
    float goal = Motion_PointDirection(inst->x, inst->y, x, y);
    // With a rotate step of 10 it tries the goal's heading, then 10 less, 10 more, 20 less and so
    // on up to 170 either way. The lower angle goes first, which decides between two equal
    // detours.
    for (float m = 0; m < 180; m += g_potential.rotateStep) {
        if (Motion_TryDirection(goal - m, inst, step, object, all)) return false;
        if (Motion_TryDirection(goal + m, inst, step, object, all)) return false;
    }
    // No heading worked. Turning on the spot brings others within the rotation limit for the next
    // call.
    if (g_potential.onTheSpot) inst->SetDirection(inst->direction + g_potential.maxRotation);
    return false;
}

bool Motion_PotentialPath(CInstance* inst, CPath* path, float x, float y, float step, float factor, int32_t object,
                          bool all) {
    if (!inst || !path || !(factor >= 1) || !(step > 0) || !Finite(x, y)) return false;
    float dx = x - inst->x, dy = y - inst->y;
    // The longest route allowed: a goal 100 away with factor 4 may use up to 400.
    float limit = (float)std::sqrt((double)dx * dx + (double)dy * dy) * factor;
    Planner p(inst, path);
    float previous = 0;
    int stalls = 0;
    for (int32_t k = 0; k < kMotionMaxRouteSteps; ++k) {
        if (Motion_PotentialStep(inst, x, y, step, object, all)) {
            p.route.Add(x, y);
            return p.Finish(true);
        }
        p.route.Add(inst->x, inst->y);
        float length = p.route.length;
        if (length > limit) return p.Finish(false);
        // An unchanged length means the instance did not move and at most turned on the spot. Up
        // to 100 such steps in a row are allowed, so it can turn towards a way out; the next one
        // ends the search.
        if (length == previous) {
            if (++stalls > 100) return p.Finish(false);
        } else {
            stalls = 0;
        }
        previous = length;
    }
    return p.Finish(false);
}
