// Debug drawing of a physics world and of one instance's body with the engine's draw primitives.
#include "Graphics_API/Graphics_Draw.h"
#include "Physics/Physics_Joint.h"
#include "Physics/Physics_World.h"
#include <cmath>

// Draws physics state in pixel coordinates through the engine's GR_Draw calls, by two routes. In
// the first, Physics_CreateDebugRender hooks a b2Draw subclass into the world and
// PhysicsWorld::SetDebugFlags makes Box2D call back into it for one pass, after which the
// particles are drawn directly. In the second, PhysicsObject::DrawDebug walks one body's fixtures
// and joints itself and needs no renderer. SetDebugFlags uses debugRender unchecked, so it may run
// only between the create and destroy calls.
class CPhysicsDebugRender : public b2Draw {
public:
    explicit CPhysicsDebugRender(PhysicsWorld* w) : owner(w) {}
    PhysicsWorld* owner;

    // Pixels per metre, the inverse of the world's scale: at a scale of 0.1, a point at 2.5 m
    // lands on pixel 25. It is read afresh in each callback, so a changed scale takes effect at
    // once.
    float K() const { return 1.0f / owner->scale; }
    static void Colour(const b2Color& c) {
        auto comp = [](float v) { return (int)(v * 256) & 0xFF; };
        GR_Draw_SetColour(GR_Colour_MakeRGB(comp(c.r), comp(c.g), comp(c.b)));
    }
    void DrawPolygon(const b2Vec2* v, int32 n, const b2Color& c) override {
        Colour(c);
        float k = K();
        for (int32 i = 0; i < n; ++i) {
            const b2Vec2& a = v[i];
            // The modulo closes the outline: with n = 4, the last edge runs from v[3] back to
            // v[0].
            const b2Vec2& b = v[(i + 1) % n];
            GR_Draw_Line(a.x * k, a.y * k, b.x * k, b.y * k);
        }
    }
    void DrawSolidPolygon(const b2Vec2* v, int32 n, const b2Color& c) override {
        Colour(c);
        if (n < 3) return;
        float k = K();
        // A fan from v[0] fills the polygon, which works because Box2D polygons are convex. Five
        // vertices give the triangles 0-1-2, 0-2-3 and 0-3-4.
        for (int32 i = 1; i + 1 < n; ++i)
            GR_Draw_Triangle(v[0].x * k, v[0].y * k, v[i].x * k, v[i].y * k, v[i + 1].x * k, v[i + 1].y * k, false);
    }
    void DrawCircle(const b2Vec2& p, float r, const b2Color& c) override {
        Colour(c);
        float k = K();
        GR_Draw_Ellipse((p.x - r) * k, (p.y - r) * k, (p.x + r) * k, (p.y + r) * k, true);
    }
    void DrawSolidCircle(const b2Vec2& p, float r, const b2Vec2&, const b2Color& c) override {
        Colour(c);
        float k = K();
        GR_Draw_Ellipse((p.x - r) * k, (p.y - r) * k, (p.x + r) * k, (p.y + r) * k, false);
    }
    void DrawSegment(const b2Vec2& a, const b2Vec2& b, const b2Color& c) override {
        Colour(c);
        float k = K();
        GR_Draw_Line(a.x * k, a.y * k, b.x * k, b.y * k);
    }
    void DrawTransform(const b2Transform& xf) override {
        float k = K();
        const b2Vec2& p = xf.p;
        float a = xf.q.GetAngle();
        GR_Draw_SetColour(0x0000FF);
        // Each axis is 0.4 m long, so 4 pixels at a scale of 0.1. The second is the first turned
        // by 90 degrees, hence (-sin, cos).
        GR_Draw_Line(p.x * k, p.y * k, (p.x + 0.4f * std::cos(a)) * k, (p.y + 0.4f * std::sin(a)) * k);
        GR_Draw_SetColour(0xFF0000);
        GR_Draw_Line(p.x * k, p.y * k, (p.x - 0.4f * std::sin(a)) * k, (p.y + 0.4f * std::cos(a)) * k);
    }
    void DrawPoint(const b2Vec2& p, float size, const b2Color& c) override {
        Colour(c);
        float k = K();
        // The size is already in pixels, so only the centre is multiplied by k.
        GR_Draw_Ellipse(p.x * k - size / 2, p.y * k - size / 2, p.x * k + size / 2, p.y * k + size / 2, false);
    }
};

void Physics_CreateDebugRender(PhysicsWorld* w) {
    w->debugRender = new CPhysicsDebugRender(w);
    // With no flags set, a DebugDraw on the world draws nothing until SetDebugFlags picks the
    // parts.
    w->debugRender->SetFlags(0);
    w->world->SetDebugDraw(w->debugRender);
}

void Physics_DestroyDebugRender(PhysicsWorld* w) {
    delete w->debugRender;
    w->debugRender = nullptr;
}

void PhysicsWorld::SetDebugFlags(uint32_t flags) {
    // The incoming bits are numbered differently from Box2D's and must be translated one by one:
    // 5, for instance, asks for shapes and centres of mass.
    uint32_t f = 0;
    if (flags & 1) f |= b2Draw::e_shapeBit;
    if (flags & 2) f |= b2Draw::e_jointBit;
    if (flags & 4) f |= b2Draw::e_centerOfMassBit;
    if (flags & 8) f |= b2Draw::e_aabbBit;
    if (flags & 64) f |= b2Draw::e_pairBit;
    // The flags hold for this single pass and are cleared again, so the call draws immediately and
    // leaves no lasting setting.
    debugRender->SetFlags(f);
    world->DebugDraw();
    debugRender->SetFlags(0);
    // The shapes include the particles: an outline of the particle radius in each particle's colour.
    if (flags & 1) {
        float k = 1.0f / scale, r = particles->radius;
        for (int32_t i = 0; i < particles->Count(); ++i) {
            uint32_t c = particles->colour[(size_t)i];
            GR_Draw_SetColour((int)(c & 0xFFFFFF));
            const b2Vec2& p = particles->pos[(size_t)i];
            GR_Draw_Ellipse((p.x - r) * k, (p.y - r) * k, (p.x + r) * k, (p.y + r) * k, true);
        }
    }
}

// Draws in whatever colour is current, with k as the caller's pixels per metre. Edge and chain
// fixtures match neither branch and leave no mark.
void PhysicsObject::DrawDebug(float k) {
    if (!body) return;
    const b2Vec2& o = body->GetPosition();
    const b2Rot& q = body->GetTransform().q;
    for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext()) {
        const b2Shape* s = f->GetShape();
        if (s->GetType() == b2Shape::e_circle) {
            // The body position serves as the circle's centre, since SetCircleShape sets only a
            // radius and leaves the shape's own offset at zero.
            float r = s->m_radius;
            GR_Draw_Ellipse((o.x - r) * k, (o.y - r) * k, (o.x + r) * k, (o.y + r) * k, true);
        } else if (s->GetType() == b2Shape::e_polygon) {
            const auto* p = static_cast<const b2PolygonShape*>(s);
            for (int32 i = 0; i < p->m_count; ++i) {
                // Vertices are stored relative to the body, so they are rotated first and then
                // moved: (1, 0) on a body at (5, 5) turned by 90 degrees becomes (5, 6).
                b2Vec2 a = b2Mul(q, p->m_vertices[i]) + o;
                b2Vec2 b = b2Mul(q, p->m_vertices[(i + 1) % p->m_count]) + o;
                GR_Draw_Line(a.x * k, a.y * k, b.x * k, b.y * k);
            }
        }
    }
    for (b2JointEdge* e = body->GetJointList(); e; e = e->next) {
        b2Joint* j = e->joint;
        b2Vec2 a = j->GetAnchorA(), b = j->GetAnchorB();
        float ax = a.x * k, ay = a.y * k;
        switch (j->GetType()) {
        case e_revoluteJoint:
            // The cross spans 4 pixels whatever k is, so it stays visible at any scale.
            GR_Draw_Line(ax - 2, ay - 2, ax + 2, ay + 2);
            GR_Draw_Line(ax - 2, ay + 2, ax + 2, ay - 2);
            break;
        case e_prismaticJoint:
            GR_Draw_Line(ax, ay, o.x * k, o.y * k);
            break;
        // Ropes arrive here too, because they are built as Box2D distance joints.
        case e_distanceJoint:
            GR_Draw_Line(ax, ay, b.x * k, b.y * k);
            break;
        case e_pulleyJoint: {
            auto* p = static_cast<b2PulleyJoint*>(j);
            b2Vec2 ga = p->GetGroundAnchorA(), gb = p->GetGroundAnchorB();
            // Only this body's side of the pulley is drawn, plus the line between the ground
            // anchors; the other side appears when the other body is drawn.
            bool isA = j->GetBodyA() == body;
            b2Vec2 anchor = isA ? a : b, ground = isA ? ga : gb;
            GR_Draw_Line(anchor.x * k, anchor.y * k, ground.x * k, ground.y * k);
            GR_Draw_Line(ga.x * k, ga.y * k, gb.x * k, gb.y * k);
            break;
        }
        default:
            break;
        }
    }
}
