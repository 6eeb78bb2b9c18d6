// The particle system: neighbours found on a grid of one particle diameter, pressure keeping particles apart,
// damping, viscosity and springs between neighbours, rigid groups moving as one body, and collisions with the
// world's fixtures pushing both ways.
#include "Physics/Physics_Particles.h"
#include "Physics/Physics_World.h"
#include <algorithm>
#include <box2d/b2_distance.h>
#include <cfloat>
#include <cmath>
#include <unordered_set>

namespace {
constexpr float kStride = 0.75f;        // lattice step of a filled shape, in diameters
constexpr float kPressureStrength = 0.05f;
constexpr float kMinWeight = 1.0f, kMaxWeight = 5.0f;
constexpr float kViscousStrength = 0.25f;
constexpr float kSpringStrength = 0.25f;
constexpr float kPowderStrength = 0.5f;
constexpr float kTensileCohesion = 0.25f;          // pull between tensile neighbours drawn apart, in critical velocities
constexpr float kTensileRestWeight = 0.3f;         // the pair weight below which they pull: a little past the lattice step
constexpr float kRepulsiveStrength = 0.1f;         // push between repulsive particles of different groups
constexpr float kEjectionStrength = 0.5f;          // push of a solid group's particles on those of other groups
constexpr float kEjectionPerDepth = 0.5f;          // and this much more for each step in from its surface
constexpr float kMaxDepth = 16;                    // depth counted at most this far in
constexpr float kSurfaceWeight = 0.9f;             // a solid particle with less weight of its own group is on its surface
constexpr float kColourMixing = 0.5f;              // share of their difference two touching particles each move a step
constexpr float kStaticPressureStrength = 1.0f;    // pressure per unit of packing past the rest weight
constexpr float kStaticPressureRelaxation = 0.2f;  // how much of it leaks away a sweep
constexpr int32_t kStaticPressureIterations = 8;
constexpr int32_t kMaxSegmentCells = 16;           // cells a barrier segment's sweep is entered in, at most
constexpr int32_t kMaxPathCells = 256;             // cells a particle's path is walked through for barriers, at most

// A grid coordinate, held inside the int32 range (far-away particles share the edge cells).
int32_t Cell(float v) {
    double c = std::floor((double)v);
    if (!(c > -1e9)) return -1000000000;
    if (c > 1e9) return 1000000000;
    return (int32_t)c;
}
uint64_t CellKey(int32_t x, int32_t y) { return ((uint64_t)(uint32_t)x << 32) | (uint32_t)y; }

// The closest point of a fixture's child shape to p, and the outward normal there; the distance is negative
// when p lies inside a polygon or circle.
bool ShapeDistance(const b2Fixture* f, int32_t child, const b2Vec2& p, float* distance, b2Vec2* normal) {
    const b2Transform& xf = f->GetBody()->GetTransform();
    const b2Shape* s = f->GetShape();
    if (s->GetType() == b2Shape::e_circle) {
        const auto* c = static_cast<const b2CircleShape*>(s);
        b2Vec2 centre = b2Mul(xf, c->m_p);
        b2Vec2 d = p - centre;
        float len = d.Length();
        *normal = len > b2_epsilon ? (1.0f / len) * d : b2Vec2(0, -1);
        *distance = len - c->m_radius;
        return true;
    }
    if (s->GetType() == b2Shape::e_polygon) {
        const auto* poly = static_cast<const b2PolygonShape*>(s);
        b2Vec2 local = b2MulT(xf, p);
        float maxSeparation = -FLT_MAX;
        int32_t best = 0;
        for (int32_t i = 0; i < poly->m_count; ++i) {
            float sep = b2Dot(poly->m_normals[i], local - poly->m_vertices[i]);
            if (sep > maxSeparation) {
                maxSeparation = sep;
                best = i;
            }
        }
        if (maxSeparation < 0) { // inside: out through the nearest face
            *distance = maxSeparation - poly->m_radius;
            *normal = b2Mul(xf.q, poly->m_normals[best]);
            return true;
        }
    }
    // Outside a polygon, or an edge or chain child: the closest points of the shape and the point.
    b2DistanceInput in;
    in.proxyA.Set(s, child);
    in.proxyB.Set(&p, 1, 0);
    in.transformA = xf;
    in.transformB.SetIdentity();
    in.useRadii = true;
    b2SimplexCache cache;
    cache.count = 0;
    b2DistanceOutput out;
    b2Distance(&out, &cache, &in);
    b2Vec2 d = p - out.pointA;
    float len = d.Length();
    if (len <= b2_epsilon) return false;
    *normal = (1.0f / len) * d;
    *distance = out.distance;
    return true;
}

class FixtureCollector : public b2QueryCallback {
public:
    std::vector<b2Fixture*> found;
    bool ReportFixture(b2Fixture* f) override {
        if (!f->IsSensor()) found.push_back(f);
        return true;
    }
};
} // namespace

PhysicsParticleSystem::PhysicsParticleSystem(PhysicsWorld* w) : owner(w) {}

PhysicsParticleSystem::~PhysicsParticleSystem() {
    for (PhysicsParticleGroup* g : groups) delete g;
}

float PhysicsParticleSystem::ParticleMass() const {
    float stride = kStride * 2 * radius;
    return density * stride * stride;
}

int32_t PhysicsParticleSystem::CreateParticle(uint32_t f, b2Vec2 p, b2Vec2 v, const uint8_t c[4], int32_t user) {
    int32_t limit = maxCount > 0 && maxCount < kMaxParticles ? maxCount : kMaxParticles;
    if (Count() >= limit || !p.IsValid() || !v.IsValid()) return -1;
    pos.push_back(p);
    vel.push_back(v);
    flags.push_back(f);
    colour.push_back((uint32_t)c[0] | (uint32_t)c[1] << 8 | (uint32_t)c[2] << 16 | (uint32_t)c[3] << 24);
    userData.push_back(user);
    groupOf.push_back(-1);
    staticPressure.push_back(0);
    return Count() - 1;
}

void PhysicsParticleSystem::DestroyParticle(int32_t i) {
    if (i >= 0 && i < Count()) flags[i] |= PARTICLE_ZOMBIE;
}

int32_t PhysicsParticleSystem::DestroyParticlesInShape(const b2Shape& shape, const b2Transform& xf) {
    int32_t n = 0;
    for (int32_t i = 0; i < Count(); ++i)
        if (!(flags[i] & PARTICLE_ZOMBIE) && shape.TestPoint(xf, pos[i])) {
            flags[i] |= PARTICLE_ZOMBIE;
            ++n;
        }
    return n;
}

PhysicsParticleGroup* PhysicsParticleSystem::CreateGroup(const PhysicsParticleGroupDef& def) {
    if (!def.shape) return nullptr;
    b2Transform xf(def.position, b2Rot(def.angle));
    b2Transform identity;
    identity.SetIdentity();
    b2AABB box;
    def.shape->ComputeAABB(&box, identity, 0);
    float stride = kStride * 2 * radius;
    auto* g = new PhysicsParticleGroup;
    g->first = Count();
    g->groupFlags = def.groupFlags;
    g->strength = def.strength;
    g->destroyAutomatically = def.destroyAutomatically;
    g->userData = def.userData;
    g->position = def.position;
    g->angle = def.angle;
    g->linearVelocity = def.linearVelocity;
    g->angularVelocity = def.angularVelocity;
    groups.push_back(g);
    int32_t gi = (int32_t)groups.size() - 1;
    // Lattice points of the shape's box that lie in the shape, a bounded number of them: a box too large to
    // walk (more points than the system could ever hold, four times over) makes an empty group.
    double columns = std::ceil((double)(box.upperBound.x - box.lowerBound.x) / stride) + 1;
    double rows = std::ceil((double)(box.upperBound.y - box.lowerBound.y) / stride) + 1;
    if (!(columns * rows <= 4.0 * kMaxParticles)) return g;
    float y0 = std::floor(box.lowerBound.y / stride) * stride, x0 = std::floor(box.lowerBound.x / stride) * stride;
    for (float y = y0; y < box.upperBound.y; y += stride)
        for (float x = x0; x < box.upperBound.x; x += stride) {
            b2Vec2 local(x, y);
            if (!def.shape->TestPoint(identity, local)) continue;
            b2Vec2 p = b2Mul(xf, local);
            b2Vec2 v = def.linearVelocity + b2Cross(def.angularVelocity, p - def.position);
            if (CreateParticle(def.flags, p, v, def.colour, def.userData) < 0) goto full;
            groupOf.back() = gi;
            ++g->count;
        }
full:
    if (def.flags & (PARTICLE_ELASTIC | PARTICLE_SPRING)) AddSprings(g->first, g->count);
    return g;
}

void PhysicsParticleSystem::AddSprings(int32_t first, int32_t count) {
    float reach = 2 * radius * 1.5f;
    for (int32_t a = first; a < first + count; ++a)
        for (int32_t b = a + 1; b < first + count; ++b) {
            float d = b2Distance(pos[a], pos[b]);
            if (d < reach) springs.push_back({a, b, d});
        }
}

int32_t PhysicsParticleSystem::GroupIndex(const PhysicsParticleGroup* g) const {
    for (size_t i = 0; i < groups.size(); ++i)
        if (groups[i] == g) return (int32_t)i;
    return -1;
}

bool PhysicsParticleSystem::HasGroup(const PhysicsParticleGroup* g) const { return g && GroupIndex(g) >= 0; }

void PhysicsParticleSystem::DestroyParticlesInGroup(PhysicsParticleGroup* g) {
    if (!HasGroup(g)) return;
    for (int32_t i = g->first; i < g->first + g->count; ++i) flags[i] |= PARTICLE_ZOMBIE;
    g->destroyAutomatically = true;
}

void PhysicsParticleSystem::DestroyGroup(PhysicsParticleGroup* g) {
    int32_t gi = GroupIndex(g);
    if (gi < 0) return;
    if (onGroupDestroyed) onGroupDestroyed(owner, g);
    groups.erase(groups.begin() + gi);
    for (int32_t& k : groupOf) {
        if (k == gi) k = -1;
        else if (k > gi) --k;
    }
    delete g;
}

void PhysicsParticleSystem::JoinGroups(PhysicsParticleGroup* a, PhysicsParticleGroup* b) {
    int32_t ia = GroupIndex(a), ib = GroupIndex(b);
    if (ia < 0 || ib < 0 || ia == ib) return;
    // A stable reorder that puts b's particles right after a's.
    int32_t n = Count();
    std::vector<int32_t> newOrder;
    newOrder.reserve(n);
    for (int32_t i = 0; i < n; ++i) {
        if (groupOf[i] == ib) continue;
        newOrder.push_back(i);
        if (groupOf[i] == ia && (i + 1 == n || groupOf[i + 1] != ia))
            for (int32_t j = 0; j < n; ++j)
                if (groupOf[j] == ib) newOrder.push_back(j);
    }
    std::vector<int32_t> where(n);
    for (int32_t k = 0; k < n; ++k) where[newOrder[k]] = k;
    auto Permute = [&](auto& v) {
        auto copy = v;
        for (int32_t k = 0; k < n; ++k) v[k] = copy[newOrder[k]];
    };
    Permute(pos);
    Permute(vel);
    Permute(flags);
    Permute(colour);
    Permute(userData);
    Permute(groupOf);
    Permute(staticPressure);
    for (Spring& s : springs) {
        s.a = where[s.a];
        s.b = where[s.b];
    }
    for (int32_t& k : groupOf)
        if (k == ib) k = ia;
    b->count = 0;
    // Every group's range follows from its particles' new places.
    for (size_t gi = 0; gi < groups.size(); ++gi) {
        PhysicsParticleGroup* g = groups[gi];
        g->count = 0;
        for (int32_t i = 0; i < n; ++i)
            if (groupOf[i] == (int32_t)gi) {
                if (g->count == 0) g->first = i;
                ++g->count;
            }
    }
    DestroyGroup(b);
}

float PhysicsParticleSystem::GroupMass(const PhysicsParticleGroup* g) const { return g->count * ParticleMass(); }

b2Vec2 PhysicsParticleSystem::GroupCentre(const PhysicsParticleGroup* g) const {
    b2Vec2 c(0, 0);
    if (g->count == 0) return c;
    for (int32_t i = g->first; i < g->first + g->count; ++i) c += pos[i];
    return (1.0f / g->count) * c;
}

b2Vec2 PhysicsParticleSystem::GroupLinearVelocity(const PhysicsParticleGroup* g) const {
    b2Vec2 v(0, 0);
    if (g->count == 0) return v;
    for (int32_t i = g->first; i < g->first + g->count; ++i) v += vel[i];
    return (1.0f / g->count) * v;
}

float PhysicsParticleSystem::GroupInertia(const PhysicsParticleGroup* g) const {
    b2Vec2 c = GroupCentre(g);
    float m = ParticleMass(), inertia = 0;
    for (int32_t i = g->first; i < g->first + g->count; ++i) inertia += m * b2DistanceSquared(pos[i], c);
    return inertia;
}

float PhysicsParticleSystem::GroupAngularVelocity(const PhysicsParticleGroup* g) const {
    b2Vec2 c = GroupCentre(g), v = GroupLinearVelocity(g);
    float m = ParticleMass(), inertia = 0, momentum = 0;
    for (int32_t i = g->first; i < g->first + g->count; ++i) {
        b2Vec2 r = pos[i] - c;
        inertia += m * b2Dot(r, r);
        momentum += m * b2Cross(r, vel[i] - v);
    }
    return inertia > 0 ? momentum / inertia : 0;
}

void PhysicsParticleSystem::RemoveZombies() {
    int32_t n = Count();
    bool any = false;
    for (int32_t i = 0; i < n && !any; ++i) any = (flags[i] & PARTICLE_ZOMBIE) != 0;
    if (!any) return;
    std::vector<int32_t> newIndex(n, -1);
    int32_t k = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (flags[i] & PARTICLE_ZOMBIE) continue;
        newIndex[i] = k;
        pos[k] = pos[i];
        vel[k] = vel[i];
        flags[k] = flags[i];
        colour[k] = colour[i];
        userData[k] = userData[i];
        groupOf[k] = groupOf[i];
        staticPressure[k] = staticPressure[i];
        ++k;
    }
    for (auto* v : {&pos, &vel}) v->resize(k);
    flags.resize(k);
    colour.resize(k);
    userData.resize(k);
    groupOf.resize(k);
    staticPressure.resize(k);
    size_t kept = 0;
    for (const Spring& s : springs)
        if (newIndex[s.a] >= 0 && newIndex[s.b] >= 0) springs[kept++] = {newIndex[s.a], newIndex[s.b], s.rest};
    springs.resize(kept);
    for (size_t gi = 0; gi < groups.size(); ++gi) {
        PhysicsParticleGroup* g = groups[gi];
        g->count = 0;
        for (int32_t i = 0; i < k; ++i)
            if (groupOf[i] == (int32_t)gi) {
                if (g->count == 0) g->first = i;
                ++g->count;
            }
        if (g->count == 0) g->first = k;
    }
    // Groups left empty that were made to go by themselves go now.
    for (size_t gi = groups.size(); gi-- > 0;)
        if (groups[gi]->count == 0 && groups[gi]->destroyAutomatically) DestroyGroup(groups[gi]);
}

void PhysicsParticleSystem::FindNeighbours() {
    int32_t n = Count();
    float d = 2 * radius, inv = 1.0f / d;
    cellOf.resize(n);
    order.resize(n);
    std::vector<uint64_t> keys(n);
    for (int32_t i = 0; i < n; ++i) {
        keys[i] = CellKey(Cell(pos[i].x * inv), Cell(pos[i].y * inv));
        order[i] = i;
    }
    std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return keys[a] < keys[b]; });
    std::vector<uint64_t> sorted(n);
    for (int32_t k = 0; k < n; ++k) sorted[k] = keys[order[k]];
    pairs.clear();
    neighbourCount.assign(n, 0);
    for (int32_t k = 0; k < n; ++k) {
        int32_t a = order[k];
        int32_t cx = (int32_t)(keys[a] >> 32), cy = (int32_t)(uint32_t)keys[a];
        // This cell after a, then the cells to the right and the one below: each pair is seen once.
        const int32_t offsets[4][2] = {{0, 1}, {1, -1}, {1, 0}, {1, 1}};
        auto visit = [&](int32_t from, int32_t to) {
            for (int32_t m = from; m < to && neighbourCount[a] < kMaxNeighbours; ++m) {
                int32_t b = order[m];
                if (neighbourCount[b] >= kMaxNeighbours) continue;
                b2Vec2 dp = pos[b] - pos[a];
                float dist2 = dp.LengthSquared();
                if (dist2 >= d * d) continue;
                float dist = std::sqrt(dist2);
                b2Vec2 normal = dist > b2_epsilon ? (1.0f / dist) * dp : b2Vec2(0, 1);
                pairs.push_back({a, b, 1 - dist * inv, normal});
                ++neighbourCount[a];
                ++neighbourCount[b];
            }
        };
        int32_t end = (int32_t)(std::upper_bound(sorted.begin(), sorted.end(), sorted[k]) - sorted.begin());
        visit(k + 1, end);
        for (const auto& o : offsets) {
            if (o[0] == 0) continue;
            uint64_t key = CellKey(cx + o[0], cy + o[1]);
            auto lo = std::lower_bound(sorted.begin(), sorted.end(), key);
            auto hi = std::upper_bound(lo, sorted.end(), key);
            visit((int32_t)(lo - sorted.begin()), (int32_t)(hi - sorted.begin()));
        }
        uint64_t below = CellKey(cx, cy + 1);
        auto lo = std::lower_bound(sorted.begin(), sorted.end(), below);
        auto hi = std::upper_bound(lo, sorted.end(), below);
        visit((int32_t)(lo - sorted.begin()), (int32_t)(hi - sorted.begin()));
    }
}

void PhysicsParticleSystem::Step(float dt) {
    RemoveZombies();
    int32_t n = Count();
    if (n == 0 || dt <= 0) return;
    float d = 2 * radius;
    // The behaviours in use this step: the passes of the others are skipped.
    uint32_t inUse = 0, groupFlagsInUse = 0;
    for (int32_t i = 0; i < n; ++i) inUse |= flags[i];
    for (const PhysicsParticleGroup* grp : groups)
        if (grp->count > 0) groupFlagsInUse |= grp->groupFlags;
    b2Vec2 g = gravityScale * owner->world->GetGravity();
    for (int32_t i = 0; i < n; ++i)
        if (!(flags[i] & PARTICLE_WALL)) vel[i] += dt * g;
    FindNeighbours();
    // Pressure from each particle's neighbour weight keeps them apart (powder only pushes when packed).
    weight.assign(n, 0);
    for (const Pair& p : pairs) {
        weight[p.a] += p.weight;
        weight[p.b] += p.weight;
    }
    float criticalVelocity = d / dt;
    float pressurePerWeight = kPressureStrength * density * criticalVelocity * criticalVelocity;
    float velocityPerPressure = dt / (density * d);
    bool staticPressureInUse = (inUse & PARTICLE_STATIC_PRESSURE) != 0;
    if (staticPressureInUse) SolveStaticPressure();
    for (const Pair& p : pairs) {
        float wa = std::min(std::max(weight[p.a] - kMinWeight, 0.0f), kMaxWeight);
        float wb = std::min(std::max(weight[p.b] - kMinWeight, 0.0f), kMaxWeight);
        float h = pressurePerWeight * (wa + wb);
        if (staticPressureInUse) h += pressurePerWeight * (staticPressure[p.a] + staticPressure[p.b]);
        if ((flags[p.a] | flags[p.b]) & PARTICLE_POWDER) h = std::max(h, kPowderStrength * criticalVelocity * density * p.weight);
        b2Vec2 f = velocityPerPressure * p.weight * h * p.normal;
        if (!(flags[p.a] & PARTICLE_WALL)) vel[p.a] -= f;
        if (!(flags[p.b] & PARTICLE_WALL)) vel[p.b] += f;
    }
    // Damping of approaching neighbours, and viscosity between viscous ones.
    for (const Pair& p : pairs) {
        b2Vec2 dv = vel[p.b] - vel[p.a];
        float vn = b2Dot(dv, p.normal);
        if (vn < 0) {
            float k = std::min(damping * p.weight, 0.5f);
            b2Vec2 f = k * vn * p.normal;
            if (!(flags[p.a] & PARTICLE_WALL)) vel[p.a] += f;
            if (!(flags[p.b] & PARTICLE_WALL)) vel[p.b] -= f;
        }
        if ((flags[p.a] | flags[p.b]) & PARTICLE_VISCOUS) {
            b2Vec2 f = kViscousStrength * p.weight * dv;
            if (!(flags[p.a] & PARTICLE_WALL)) vel[p.a] += f;
            if (!(flags[p.b] & PARTICLE_WALL)) vel[p.b] -= f;
        }
    }
    if (inUse & PARTICLE_TENSILE) SolveTensile(criticalVelocity);
    if ((inUse & PARTICLE_REPULSIVE) || (groupFlagsInUse & PARTICLE_GROUP_SOLID))
        SolveRepulsive(criticalVelocity, groupFlagsInUse);
    if (inUse & PARTICLE_REACTIVE) AddReactiveBonds();
    if (inUse & PARTICLE_COLOUR_MIXING) MixColours();
    // Springs of elastic groups pull neighbours back to the distance they were made at.
    float invDt = 1.0f / dt;
    for (const Spring& s : springs) {
        b2Vec2 dp = pos[s.b] - pos[s.a];
        float len = dp.Length();
        if (len <= b2_epsilon) continue;
        b2Vec2 f = (kSpringStrength * invDt * (s.rest - len) / len) * dp;
        vel[s.a] -= 0.5f * f;
        vel[s.b] += 0.5f * f;
    }
    SolveRigid(dt);
    SolveCollisions(dt);
    if (inUse & PARTICLE_BARRIER) SolveBarrier(dt);
    for (int32_t i = 0; i < n; ++i)
        if (!(flags[i] & PARTICLE_WALL)) pos[i] += dt * vel[i];
        else vel[i].SetZero();
}

void PhysicsParticleSystem::SolveRigid(float dt) {
    for (PhysicsParticleGroup* g : groups) {
        if (!(g->groupFlags & PARTICLE_GROUP_RIGID) || g->count == 0) continue;
        b2Vec2 c = GroupCentre(g), v = GroupLinearVelocity(g);
        float w = GroupAngularVelocity(g);
        for (int32_t i = g->first; i < g->first + g->count; ++i) vel[i] = v + b2Cross(w, pos[i] - c);
        g->position += dt * v;
        g->angle += dt * w;
        g->linearVelocity = v;
        g->angularVelocity = w;
    }
}

void PhysicsParticleSystem::SolveCollisions(float dt) {
    int32_t n = Count();
    float r = radius, mass = ParticleMass();
    FixtureCollector query;
    for (int32_t i = 0; i < n; ++i) {
        if (flags[i] & PARTICLE_WALL) continue;
        b2Vec2 next = pos[i] + dt * vel[i];
        b2AABB box;
        box.lowerBound = b2Min(pos[i], next) - b2Vec2(r, r);
        box.upperBound = b2Max(pos[i], next) + b2Vec2(r, r);
        query.found.clear();
        owner->world->QueryAABB(&query, box);
        for (b2Fixture* f : query.found) {
            for (int32_t child = 0; child < f->GetShape()->GetChildCount(); ++child) {
                float distance;
                b2Vec2 normal;
                // A particle fast enough to cross a thin shape in one step is stopped where it meets it.
                b2RayCastInput ray{pos[i], next, 1.0f};
                b2RayCastOutput hit;
                if (b2DistanceSquared(pos[i], next) > 0 && f->RayCast(&hit, ray, child))
                    next = pos[i] + hit.fraction * (next - pos[i]) + (r * 0.5f) * hit.normal;
                if (!ShapeDistance(f, child, next, &distance, &normal)) continue;
                if (distance >= r * 0.5f) continue;
                // Out to half a radius from the surface, with the inward speed taken away.
                float push = r * 0.5f - distance;
                next += push * normal;
                float vn = b2Dot(vel[i], normal);
                b2Body* body = f->GetBody();
                b2Vec2 bodyVelocity = body->GetLinearVelocityFromWorldPoint(next);
                float rel = vn - b2Dot(bodyVelocity, normal);
                if (rel < 0) {
                    b2Vec2 dv = -rel * normal;
                    vel[i] += dv;
                    if (body->GetType() == b2_dynamicBody) body->ApplyLinearImpulse(-mass * dv, next, true);
                }
            }
        }
        vel[i] = (1.0f / dt) * (next - pos[i]);
    }
}

// Static pressure: each static-pressure particle carries a pressure that grows with how tightly its neighbours
// pack and spreads through its static-pressure neighbours (a few relaxation sweeps a step, carried on to the next
// step). It adds to the packing's own push, so a deep pool packs down under its own weight less than plain water.
void PhysicsParticleSystem::SolveStaticPressure() {
    int32_t n = Count();
    scratch.assign((size_t)n, 0);
    for (int32_t i = 0; i < n; ++i)
        if (!(flags[i] & PARTICLE_STATIC_PRESSURE)) staticPressure[i] = 0;
    for (int32_t iteration = 0; iteration < kStaticPressureIterations; ++iteration) {
        std::fill(scratch.begin(), scratch.end(), 0.0f);
        for (const Pair& p : pairs)
            if (flags[p.a] & flags[p.b] & PARTICLE_STATIC_PRESSURE) {
                scratch[(size_t)p.a] += p.weight * staticPressure[p.b];
                scratch[(size_t)p.b] += p.weight * staticPressure[p.a];
            }
        for (int32_t i = 0; i < n; ++i) {
            if (!(flags[i] & PARTICLE_STATIC_PRESSURE)) continue;
            float w = weight[i];
            float h = (scratch[(size_t)i] + kStaticPressureStrength * (w - kMinWeight)) / (w + kStaticPressureRelaxation);
            staticPressure[i] = std::min(std::max(h, 0.0f), kMaxWeight);
        }
    }
}

// Surface tension between tensile neighbours: two that have drawn apart past the spacing particles are made at
// pull back together, so a drop holds together as a heap instead of running out flat.
void PhysicsParticleSystem::SolveTensile(float criticalVelocity) {
    for (const Pair& p : pairs) {
        if (!(flags[p.a] & flags[p.b] & PARTICLE_TENSILE)) continue;
        float pull = kTensileCohesion * criticalVelocity * std::max(kTensileRestWeight - p.weight, 0.0f);
        if (pull == 0) continue;
        if (!(flags[p.a] & PARTICLE_WALL)) vel[p.a] += pull * p.normal;
        if (!(flags[p.b] & PARTICLE_WALL)) vel[p.b] -= pull * p.normal;
    }
}

// Repulsive particles push away the particles of other groups they touch, and a solid group's particles push
// out those of other groups, so neither mixes with what it meets. A solid group pushes harder from deeper inside
// (its depth counted in neighbour steps from its surface), so a particle that got in is driven back out.
void PhysicsParticleSystem::SolveRepulsive(float criticalVelocity, uint32_t groupFlagsInUse) {
    bool solid = (groupFlagsInUse & PARTICLE_GROUP_SOLID) != 0;
    if (solid) FindSolidDepths();
    auto Solid = [&](int32_t i) { return groupOf[i] >= 0 && (groups[groupOf[i]]->groupFlags & PARTICLE_GROUP_SOLID); };
    for (const Pair& p : pairs) {
        if (!Apart(p.a, p.b)) continue;
        float k = 0;
        if ((flags[p.a] | flags[p.b]) & PARTICLE_REPULSIVE) k += kRepulsiveStrength;
        if (solid) {
            if (Solid(p.a)) k += kEjectionStrength * (1 + kEjectionPerDepth * depth[p.a]);
            if (Solid(p.b)) k += kEjectionStrength * (1 + kEjectionPerDepth * depth[p.b]);
        }
        if (k == 0) continue;
        b2Vec2 f = (k * criticalVelocity * p.weight) * p.normal;
        if (!(flags[p.a] & PARTICLE_WALL)) vel[p.a] -= f;
        if (!(flags[p.b] & PARTICLE_WALL)) vel[p.b] += f;
    }
}

// Each solid-group particle's depth: 0 at the group's surface (fewer neighbours of its own group than a particle
// inside has), one more for each neighbour step further in, at most kMaxDepth; 0 for every other particle.
void PhysicsParticleSystem::FindSolidDepths() {
    int32_t n = Count();
    depth.assign((size_t)n, 0);
    scratch.assign((size_t)n, 0);
    auto Inside = [&](const Pair& p) {
        return groupOf[p.a] >= 0 && groupOf[p.a] == groupOf[p.b] &&
               (groups[groupOf[p.a]]->groupFlags & PARTICLE_GROUP_SOLID);
    };
    std::vector<int32_t> start((size_t)n + 1, 0);
    for (const Pair& p : pairs)
        if (Inside(p)) {
            scratch[(size_t)p.a] += p.weight;
            scratch[(size_t)p.b] += p.weight;
            ++start[(size_t)p.a + 1];
            ++start[(size_t)p.b + 1];
        }
    for (int32_t i = 0; i < n; ++i) start[(size_t)i + 1] += start[(size_t)i];
    std::vector<int32_t> next(start.begin(), start.end() - 1), adjacent((size_t)start[(size_t)n]);
    for (const Pair& p : pairs)
        if (Inside(p)) {
            adjacent[(size_t)next[(size_t)p.a]++] = p.b;
            adjacent[(size_t)next[(size_t)p.b]++] = p.a;
        }
    // A breadth-first walk in from the surface particles.
    std::vector<int32_t> queue;
    std::vector<int8_t> seen((size_t)n, 0);
    for (int32_t i = 0; i < n; ++i)
        if (start[(size_t)i + 1] > start[(size_t)i] && scratch[(size_t)i] < kSurfaceWeight) {
            queue.push_back(i);
            seen[(size_t)i] = 1;
        }
    for (size_t head = 0; head < queue.size(); ++head) {
        int32_t i = queue[head];
        if (depth[(size_t)i] >= kMaxDepth) continue;
        for (int32_t k = start[(size_t)i]; k < start[(size_t)i + 1]; ++k) {
            int32_t j = adjacent[(size_t)k];
            if (seen[(size_t)j]) continue;
            seen[(size_t)j] = 1;
            depth[(size_t)j] = depth[(size_t)i] + 1;
            queue.push_back(j);
        }
    }
}

// Reactive particles bond to the reactive particles of other groups (or none) they touch: a spring at the
// distance they met, as between the particles of an elastic group. A particle holds at most as many bonds as it
// can have neighbours.
void PhysicsParticleSystem::AddReactiveBonds() {
    int32_t n = Count();
    std::vector<int32_t> bonds(n, 0);
    std::unordered_set<uint64_t> bonded;
    for (const Spring& sp : springs) {
        ++bonds[sp.a];
        ++bonds[sp.b];
        if ((flags[sp.a] & flags[sp.b] & PARTICLE_REACTIVE)) bonded.insert(CellKey(std::min(sp.a, sp.b), std::max(sp.a, sp.b)));
    }
    for (const Pair& p : pairs) {
        if (!(flags[p.a] & flags[p.b] & PARTICLE_REACTIVE) || !Apart(p.a, p.b)) continue;
        if (bonds[p.a] >= kMaxNeighbours || bonds[p.b] >= kMaxNeighbours) continue;
        if (!bonded.insert(CellKey(std::min(p.a, p.b), std::max(p.a, p.b))).second) continue;
        springs.push_back({p.a, p.b, b2Distance(pos[p.a], pos[p.b])});
        ++bonds[p.a];
        ++bonds[p.b];
    }
}

// Touching colour-mixing particles trade part of their difference in each channel, alpha included, so their
// colours run together towards the average.
void PhysicsParticleSystem::MixColours() {
    for (const Pair& p : pairs) {
        if (!(flags[p.a] & flags[p.b] & PARTICLE_COLOUR_MIXING)) continue;
        uint32_t ca = colour[p.a], cb = colour[p.b], na = 0, nb = 0;
        for (int32_t shift = 0; shift < 32; shift += 8) {
            int32_t a = (int32_t)((ca >> shift) & 0xFF), b = (int32_t)((cb >> shift) & 0xFF);
            int32_t trade = (int32_t)((float)(b - a) * kColourMixing);
            na |= (uint32_t)(a + trade) << shift;
            nb |= (uint32_t)(b - trade) << shift;
        }
        colour[p.a] = na;
        colour[p.b] = nb;
    }
}

namespace {
// Where c, moving by dc over the step, meets the segment from a to b moving by da and db: the fraction s along the
// segment at the first moment the three are in line with c on the segment.
bool CrossesSegment(b2Vec2 a0, b2Vec2 da, b2Vec2 b0, b2Vec2 db, b2Vec2 c0, b2Vec2 dc, float* s) {
    b2Vec2 e0 = b0 - a0, de = db - da, f0 = c0 - a0, df = dc - da;
    double A = b2Cross(de, df), B = (double)b2Cross(e0, df) + b2Cross(de, f0), C = b2Cross(e0, f0);
    if (C == 0) return false; // starting on the line: no side to keep
    double roots[2];
    int count = 0;
    if (std::fabs(A) < 1e-12 * (std::fabs(B) + std::fabs(C))) {
        if (B != 0) roots[count++] = -C / B;
    } else {
        double disc = B * B - 4 * A * C;
        if (disc < 0) return false;
        double q = std::sqrt(disc);
        double t1 = (-B - q) / (2 * A), t2 = (-B + q) / (2 * A);
        roots[count++] = std::min(t1, t2);
        roots[count++] = std::max(t1, t2);
    }
    for (int k = 0; k < count; ++k) {
        double t = roots[k];
        if (!(t >= 0 && t <= 1)) continue;
        b2Vec2 e = e0 + (float)t * de, f = f0 + (float)t * df;
        float len2 = e.LengthSquared();
        if (len2 <= 0) continue;
        float along = b2Dot(f, e) / len2;
        if (along >= 0 && along <= 1) {
            *s = along;
            return true;
        }
    }
    return false;
}

// The grid cells a path passes through, in order, at most cap of them.
template <class Visit> void WalkCells(b2Vec2 p0, b2Vec2 p1, float inv, int32_t cap, Visit visit) {
    double x0 = (double)p0.x * inv, y0 = (double)p0.y * inv, x1 = (double)p1.x * inv, y1 = (double)p1.y * inv;
    int32_t cx = Cell((float)x0), cy = Cell((float)y0), ex = Cell((float)x1), ey = Cell((float)y1);
    double dx = x1 - x0, dy = y1 - y0;
    int32_t sx = dx > 0 ? 1 : -1, sy = dy > 0 ? 1 : -1;
    double stepX = dx != 0 ? std::fabs(1 / dx) : HUGE_VAL, stepY = dy != 0 ? std::fabs(1 / dy) : HUGE_VAL;
    double nextX = dx > 0 ? (std::floor(x0) + 1 - x0) * stepX : dx < 0 ? (x0 - std::floor(x0)) * stepX : HUGE_VAL;
    double nextY = dy > 0 ? (std::floor(y0) + 1 - y0) * stepY : dy < 0 ? (y0 - std::floor(y0)) * stepY : HUGE_VAL;
    for (int32_t k = 0; k < cap; ++k) {
        visit(cx, cy);
        if ((cx == ex && cy == ey) || (nextX > 1 && nextY > 1)) break;
        if (nextX < nextY) {
            nextX += stepX;
            cx += sx;
        } else {
            nextY += stepY;
            cy += sy;
        }
    }
}
} // namespace

// Barrier particles next to each other form a wall between them that no other particle passes through this step:
// one whose path would cross it moves with the wall instead.
void PhysicsParticleSystem::SolveBarrier(float dt) {
    int32_t n = Count();
    float inv = 1.0f / (2 * radius);
    // The segments between neighbouring barrier particles, entered in the cells their sweep covers.
    std::vector<std::pair<uint64_t, int32_t>> cells;
    std::vector<int32_t> segmentPair;
    for (int32_t k = 0; k < (int32_t)pairs.size(); ++k) {
        const Pair& p = pairs[(size_t)k];
        if (!(flags[p.a] & flags[p.b] & PARTICLE_BARRIER)) continue;
        b2Vec2 ends[4] = {pos[p.a], pos[p.b], pos[p.a] + dt * vel[p.a], pos[p.b] + dt * vel[p.b]};
        auto enter = [&](const b2Vec2* e, int32_t count) {
            b2Vec2 lo = e[0], hi = e[0];
            for (int32_t m = 1; m < count; ++m) {
                lo = b2Min(lo, e[m]);
                hi = b2Max(hi, e[m]);
            }
            int32_t x0 = Cell(lo.x * inv), y0 = Cell(lo.y * inv), x1 = Cell(hi.x * inv), y1 = Cell(hi.y * inv);
            if (((int64_t)x1 - x0 + 1) * ((int64_t)y1 - y0 + 1) > kMaxSegmentCells) return false;
            for (int32_t y = y0; y <= y1; ++y)
                for (int32_t x = x0; x <= x1; ++x) cells.push_back({CellKey(x, y), (int32_t)segmentPair.size()});
            return true;
        };
        // A segment swept too far for its cells to be listed is entered where it starts and where it ends.
        if (!enter(ends, 4)) {
            enter(ends, 2);
            enter(ends + 2, 2);
        }
        segmentPair.push_back(k);
    }
    if (segmentPair.empty()) return;
    std::sort(cells.begin(), cells.end());
    for (int32_t c = 0; c < n; ++c) {
        if (flags[c] & PARTICLE_WALL) continue;
        b2Vec2 from = pos[c];
        int32_t lastSegment = -1;
        WalkCells(from, from + dt * vel[c], inv, kMaxPathCells, [&](int32_t x, int32_t y) {
            uint64_t key = CellKey(x, y);
            auto it = std::lower_bound(cells.begin(), cells.end(), std::make_pair(key, (int32_t)-1));
            for (; it != cells.end() && it->first == key; ++it) {
                if (it->second == lastSegment) continue;
                const Pair& p = pairs[(size_t)segmentPair[(size_t)it->second]];
                if (c == p.a || c == p.b) continue;
                float s;
                if (!CrossesSegment(pos[p.a], dt * vel[p.a], pos[p.b], dt * vel[p.b], from, dt * vel[c], &s)) continue;
                vel[c] = (1 - s) * vel[p.a] + s * vel[p.b];
                lastSegment = it->second;
            }
        });
    }
}
