// Fixture descriptions and their table.
#include "Physics/Physics_Fixture.h"
#include "Physics/Physics_World.h"
#include "Code/VM_Error.h"
#include "Object/Object_Class.h"
#include "Object/Object_Main.h"
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

namespace {
std::map<int32_t, PhysicsFixture*>& Table() {
    static std::map<int32_t, PhysicsFixture*> table;
    return table;
}
int32_t g_nextFixtureId = 1;
} // namespace

PhysicsFixture::PhysicsFixture(int32_t i) : id(i) {
    def.friction = 0.2f;
    def.restitution = 0;
    def.density = 0;
    def.isSensor = false;
    def.filter.categoryBits = 1;
    def.filter.maskBits = 0xFFFF;
    def.filter.groupIndex = 0;
}

PhysicsFixture::~PhysicsFixture() {
    delete shape;
    std::free(points);
}

void PhysicsFixture::ReplaceShape(b2Shape* s) {
    delete shape;
    shape = s;
    def.shape = s;
    std::free(points);
    points = nullptr;
    pointCount = pointCapacity = 0;
}

void PhysicsFixture::SetCircleShape(float radius) {
    auto* c = new b2CircleShape;
    c->m_radius = radius;
    ReplaceShape(c);
}

void PhysicsFixture::SetBoxShape(float hw, float hh) {
    auto* p = new b2PolygonShape;
    p->SetAsBox(hw, hh);
    ReplaceShape(p);
}

void PhysicsFixture::SetEdgeShape(float x1, float y1, float x2, float y2) {
    auto* e = new b2EdgeShape;
    e->SetTwoSided(b2Vec2(x1, y1), b2Vec2(x2, y2));
    ReplaceShape(e);
    SetPointCapacity(2);
    points[0].Set(x1, y1);
    points[1].Set(x2, y2);
    pointCount = 2;
}

void PhysicsFixture::SetPolygonShape() {
    ReplaceShape(new b2PolygonShape);
    SetPointCapacity(8);
}

void PhysicsFixture::SetChainShape(bool loop) {
    ReplaceShape(new b2ChainShape);
    chainLoop = loop;
    SetPointCapacity(8);
}

void PhysicsFixture::SetPointCapacity(int32_t capacity) {
    points = static_cast<b2Vec2*>(std::realloc(points, sizeof(b2Vec2) * (size_t)(capacity > 0 ? capacity : 1)));
    pointCapacity = capacity;
    if (pointCount > capacity) pointCount = capacity;
}

bool PhysicsFixture::AddPoint(float x, float y) {
    if (!shape || !points) return false;
    if (shape->GetType() == b2Shape::e_polygon) {
        if (pointCount >= 8) return false;
        points[pointCount++].Set(x, y);
        return IsConvexClockwise();
    }
    if (shape->GetType() == b2Shape::e_chain) {
        if (pointCount >= pointCapacity) SetPointCapacity(pointCount * 3 / 2);
        points[pointCount++].Set(x, y);
        return true;
    }
    return false;
}

bool PhysicsFixture::IsConvexClockwise() {
    int32_t n = pointCount;
    if (n <= 2) return true;
    for (int32_t i = 0; i < n; ++i) {
        int32_t i1 = (i + 1) % n;
        for (int32_t j = 0; j < n; ++j) {
            if (j == i || j == i1) continue;
            float cross = (points[j].y - points[i].y) * (points[i1].x - points[i].x) -
                          (points[j].x - points[i].x) * (points[i1].y - points[i].y);
            if (cross <= -0.00001f) {
                VM_Error("ERROR: The polygon shape for fixture %d is concave or ordered anti-clockwise", id);
                return false;
            }
        }
    }
    return true;
}

bool PhysicsFixture::FinishShape(CInstance* inst) {
    if (!points || !shape) return true;
    const char* name = inst ? Object_GetName(inst->objectIndex) : "<undefined>";
    if (shape->GetType() == b2Shape::e_polygon) {
        if (pointCount < 3) {
            char text[1024];
            std::snprintf(text, sizeof text, "Too few vertices in polygon shape fixture for %s", name);
            Error_Report(text, true);
            return false;
        }
        const char* problem = Physics_PolygonProblem(points, pointCount);
        if (!Physics_AssertHandler(!problem, problem)) return false;
        static_cast<b2PolygonShape*>(shape)->Set(points, pointCount);
    } else if (shape->GetType() == b2Shape::e_chain) {
        const char* problem = Physics_ChainProblem(points, pointCount, chainLoop);
        if (!Physics_AssertHandler(!problem, problem)) return false;
        auto* chain = static_cast<b2ChainShape*>(shape);
        chain->Clear(); // a fixture bound again rebuilds its chain
        if (chainLoop)
            chain->CreateLoop(points, pointCount);
        else
            chain->CreateChain(points, pointCount, points[0], points[pointCount - 1]);
    }
    return true;
}

PhysicsFixture* PhysicsFixture_Create() {
    auto* f = new PhysicsFixture(g_nextFixtureId++);
    Table()[f->id] = f;
    return f;
}

PhysicsFixture* PhysicsFixture_Find(int32_t id) {
    auto it = Table().find(id);
    return it == Table().end() ? nullptr : it->second;
}

bool PhysicsFixture_Delete(int32_t id) {
    auto it = Table().find(id);
    if (it == Table().end()) return false;
    delete it->second;
    Table().erase(it);
    return true;
}

void PhysicsFixture_DeleteAll() {
    for (auto& [id, f] : Table()) delete f;
    Table().clear();
}

// The area of a hull summed as Box2D sums it: a fan of triangles from the first point, the first and last of them
// empty. Those still count, since an empty side times an overflowing one is not a number.
static float HullArea(const b2Vec2* v, int32_t count) {
    float area = 0;
    for (int32_t i = 0; i < count; ++i) {
        b2Vec2 p1 = v[0] - v[0], p2 = v[i] - v[0], p3 = (i + 1 < count ? v[i + 1] : v[0]) - v[0];
        area += 0.5f * b2Cross(p2 - p1, p3 - p1);
    }
    return area;
}

// Box2D welds points closer than half the linear slop, wraps the rest in a hull and needs three hull points
// enclosing an area; this follows the same steps without building the shape.
const char* Physics_PolygonProblem(const b2Vec2* in, int32_t count) {
    if (count < 3 || count > b2_maxPolygonVertices) return "3 <= count && count <= b2_maxPolygonVertices";
    b2Vec2 ps[b2_maxPolygonVertices];
    int32_t n = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (!in[i].IsValid()) return "polygon points must be finite";
        bool unique = true;
        for (int32_t j = 0; j < n; ++j)
            if (b2DistanceSquared(in[i], ps[j]) < (0.5f * b2_linearSlop) * (0.5f * b2_linearSlop)) unique = false;
        if (unique) ps[n++] = in[i];
    }
    if (n < 3) return "polygon points must not coincide";
    int32_t i0 = 0;
    float x0 = ps[0].x;
    for (int32_t i = 1; i < n; ++i) {
        float x = ps[i].x;
        if (x > x0 || (x == x0 && ps[i].y < ps[i0].y)) {
            i0 = i;
            x0 = x;
        }
    }
    int32_t hull[b2_maxPolygonVertices];
    int32_t m = 0, ih = i0;
    for (;;) {
        // Overflowing cross products can send the walk round without ever coming back to its start.
        if (m >= b2_maxPolygonVertices) return "m < b2_maxPolygonVertices";
        hull[m] = ih;
        int32_t ie = 0;
        for (int32_t j = 1; j < n; ++j) {
            if (ie == ih) {
                ie = j;
                continue;
            }
            b2Vec2 r = ps[ie] - ps[hull[m]];
            b2Vec2 v = ps[j] - ps[hull[m]];
            float c = b2Cross(r, v);
            if (c < 0.0f) ie = j;
            if (c == 0.0f && v.LengthSquared() > r.LengthSquared()) ie = j;
        }
        ++m;
        ih = ie;
        if (ie == i0) break;
    }
    if (m < 3) return "polygon points must not lie on one line";
    b2Vec2 vs[b2_maxPolygonVertices];
    for (int32_t i = 0; i < m; ++i) vs[i] = ps[hull[i]];
    if (!(HullArea(vs, m) > b2_epsilon)) return "area > b2_epsilon";
    return nullptr;
}

const char* Physics_ChainProblem(const b2Vec2* p, int32_t count, bool loop) {
    if (count < (loop ? 3 : 2)) return loop ? "count >= 3" : "count >= 2";
    for (int32_t i = 0; i < count; ++i)
        if (!p[i].IsValid()) return "chain points must be finite";
    for (int32_t i = 1; i < count; ++i)
        if (b2DistanceSquared(p[i - 1], p[i]) <= b2_linearSlop * b2_linearSlop)
            return "b2DistanceSquared(v1, v2) > b2_linearSlop * b2_linearSlop";
    // A loop is kept with its first point again at the end, and each fixture checks its copy's every pair.
    if (loop && b2DistanceSquared(p[count - 1], p[0]) <= b2_linearSlop * b2_linearSlop)
        return "b2DistanceSquared(v1, v2) > b2_linearSlop * b2_linearSlop";
    return nullptr;
}

// Box2D sums the fixtures' masses, centres and inertias about the body origin, then moves the inertia to the
// centre of mass and stops when that is not above 0; this follows the same sums. An inertia about the centre that
// is a tiny remainder of a large one is refused too: there the float sums carry no digits of it, and Box2D's own
// rounding may leave it at 0 or below.
const char* Physics_MassProblem(const PhysicsMassPart* parts, int32_t count, bool fixedRotation) {
    float mass = 0, inertia = 0;
    b2Vec2 centre(0, 0);
    for (int32_t i = 0; i < count; ++i) {
        if (parts[i].density == 0.0f) continue;
        if (!std::isfinite(parts[i].density) || parts[i].density < 0) return "b2IsValid(density) && density >= 0.0f";
        const b2Shape* s = parts[i].shape;
        if (s->GetType() == b2Shape::e_polygon) {
            const auto* p = static_cast<const b2PolygonShape*>(s);
            if (p->m_count < 3) return "m_count >= 3";
            if (!(HullArea(p->m_vertices, p->m_count) > b2_epsilon)) return "area > b2_epsilon";
        }
        b2MassData md;
        s->ComputeMass(&md, parts[i].density);
        mass += md.mass;
        centre += md.mass * md.center;
        inertia += md.I;
    }
    if (mass > 0) centre *= 1.0f / mass;
    if (!std::isfinite(mass) || !centre.IsValid() || !std::isfinite(inertia)) return "mass and inertia must be finite";
    if (inertia > 0 && !fixedRotation) {
        float about = inertia - mass * b2Dot(centre, centre);
        if (!(about > inertia * 1e-5f)) return "m_I > 0.0f";
    }
    return nullptr;
}

std::vector<PhysicsMassPart> Physics_BodyMassParts(const b2Body* body, const b2Fixture* leaveOut) {
    std::vector<PhysicsMassPart> parts;
    for (const b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext())
        if (f != leaveOut) parts.push_back({f->GetShape(), f->GetDensity()});
    return parts;
}
