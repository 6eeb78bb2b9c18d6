// Paths: control points, the computed polyline, and positions along it.
#include "Path/Path_Class.h"
#include <algorithm>
#include <cmath>

// Every edit that takes effect ends in Rebuild, which recomputes the whole polyline in m_computed
// from the control points and settings, with running distances, total length and time. The
// position queries and DrawVertices read only those computed values, never the control points.
// Code that changes the points, kind, closed flag or precision must therefore call Rebuild
// afterwards, or queries go on answering for the old shape. Each edit costs a full rebuild, so
// Load sets everything first and rebuilds once.
PathControlPoint CPath::GetPoint(int32_t i) const {
    if (i < 0 || i >= GetCount()) return PathControlPoint{0, 0, 1};
    return m_points[(size_t)i];
}

int32_t CPath::AddPoint(float x, float y, float speed) {
    m_points.push_back({x, y, speed});
    Rebuild();
    return GetCount() - 1;
}

void CPath::InsertPoint(int32_t i, float x, float y, float speed) {
    if (i < 0 || i > GetCount()) return;
    m_points.insert(m_points.begin() + i, PathControlPoint{x, y, speed});
    Rebuild();
}

void CPath::ChangePoint(int32_t i, float x, float y, float speed) {
    if (i < 0 || i >= GetCount()) return;
    m_points[(size_t)i] = {x, y, speed};
    Rebuild();
}

void CPath::DeletePoint(int32_t i) {
    if (i < 0 || i >= GetCount()) return;
    m_points.erase(m_points.begin() + i);
    Rebuild();
}

void CPath::Clear() {
    // Swapping with an empty temporary gives the memory back, where clear() would keep the
    // capacity.
    std::vector<PathControlPoint>().swap(m_points);
    Rebuild();
}

void CPath::SetKind(int32_t kind) {
    m_kind = kind == 1 ? 1 : 0;
    Rebuild();
}

void CPath::SetClosed(bool closed) {
    m_closed = closed;
    Rebuild();
}

void CPath::SetPrecision(int32_t precision) {
    m_precision = std::clamp(precision, 0, 8);
    Rebuild();
}

void CPath::Load(int32_t kind, bool closed, int32_t precision, const std::vector<PathControlPoint>& points) {
    // Stored as given, unlike in SetKind: Rebuild smooths only for 1, so another value runs
    // straight while GetKind still returns it.
    m_kind = kind;
    m_closed = closed;
    // A path of the data file gets the bounds of a set one: each step of precision doubles the points a piece adds.
    m_precision = std::clamp(precision, 0, 8);
    m_points = points;
    Rebuild();
}

void CPath::Reverse() {
    std::reverse(m_points.begin(), m_points.end());
    Rebuild();
}

void CPath::Shift(float dx, float dy) {
    for (PathControlPoint& p : m_points) {
        p.x = (float)((double)p.x + dx);
        p.y = (float)((double)p.y + dy);
    }
    Rebuild();
}

void CPath::Append(const CPath& other) {
    if (other.m_points.empty()) return;
    std::vector<PathControlPoint> copy = other.m_points; // the path may be appended to itself
    m_points.insert(m_points.end(), copy.begin(), copy.end());
    Rebuild();
}

void CPath::Assign(const CPath& other) {
    if (&other == this) return;
    m_kind = other.m_kind;
    m_closed = other.m_closed;
    m_precision = other.m_precision;
    m_points = other.m_points;
    Rebuild();
}

// Hands change each point's offset from the box centre, in double, and adds the centre back to the
// result; speeds stay as they are. With x from 10 to 30 the centre is 20, so Mirror turns the
// offset -10 into 10 and the point at 10 lands on 30.
template <class F> void CPath::AboutCentre(F change) {
    float cx = 0, cy = 0;
    if (!m_points.empty()) {
        float x0 = m_points[0].x, x1 = x0, y0 = m_points[0].y, y1 = y0;
        for (const PathControlPoint& p : m_points) {
            x0 = std::min(x0, p.x);
            x1 = std::max(x1, p.x);
            y0 = std::min(y0, p.y);
            y1 = std::max(y1, p.y);
        }
        cx = (x0 + x1) / 2;
        cy = (y0 + y1) / 2;
    }
    for (PathControlPoint& p : m_points) {
        double x = (double)p.x - cx, y = (double)p.y - cy;
        change(&x, &y);
        p.x = (float)(x + cx);
        p.y = (float)(y + cy);
    }
    Rebuild();
}

void CPath::Mirror() { AboutCentre([](double* x, double*) { *x = -*x; }); }
void CPath::Flip() { AboutCentre([](double*, double* y) { *y = -*y; }); }
void CPath::Rotate(float degrees) {
    double a = degrees * 3.14159265358979323846 / 180.0, c = std::cos(a), s = std::sin(a);
    AboutCentre([&](double* x, double* y) {
        // Both results are worked out before either is stored, since each needs the old x and y.
        // At 90 degrees the offset (10, 0) becomes (0, -10), a counter-clockwise turn where y
        // grows downwards.
        double nx = *x * c + *y * s, ny = *y * c - *x * s;
        *x = nx;
        *y = ny;
    });
}
void CPath::Rescale(float xs, float ys) {
    AboutCentre([&](double* x, double* y) {
        *x *= xs;
        *y *= ys;
    });
}

// The distance starts at 0 and is filled in at the end of Rebuild; the first point keeps 0.
void CPath::AddComputed(float x, float y, float speed) { m_computed.push_back({x, y, speed, 0}); }

namespace {
PathControlPoint Mid(const PathControlPoint& a, const PathControlPoint& b) {
    return {(a.x + b.x) / 2, (a.y + b.y) / 2, (a.speed + b.speed) / 2};
}
// Left squared to spare a square root, so callers compare it with 16 for a leg of 4 units.
float LegSquared(const PathControlPoint& a, const PathControlPoint& b) {
    float dx = b.x - a.x, dy = b.y - a.y;
    return dx * dx + dy * dy;
}
} // namespace

// Splits the quadratic curve a-b-c at its middle, adding the middle between the two halves' points; legs of 4
// units or less are not split further.
void CPath::Subdivide(int depth, const PathControlPoint& a, const PathControlPoint& b, const PathControlPoint& c) {
    // The depth bounds the work: a piece adds at most 2^depth - 1 points, 15 at precision 4 and
    // 255 at 8. At 0 it adds none.
    if (depth <= 0) return;
    // The curve's value halfway along: for (0, 0), (10, 0), (10, 10) it is (7.5, 2.5).
    PathControlPoint m{(a.x + 2 * b.x + c.x) / 4, (a.y + 2 * b.y + c.y) / 4, (a.speed + 2 * b.speed + c.speed) / 4};
    // First half, middle, second half: this order keeps the points in path order, which the
    // running distances rely on. The ends a and c are not added here.
    if (LegSquared(a, b) > 16) Subdivide(depth - 1, a, Mid(a, b), m);
    AddComputed(m.x, m.y, m.speed);
    if (LegSquared(b, c) > 16) Subdivide(depth - 1, m, Mid(b, c), c);
}

void CPath::Rebuild() {
    m_computed.clear();
    const int32_t n = GetCount();
    if (n > 0 && m_kind == 1) {
        if (!m_closed) AddComputed(m_points[0].x, m_points[0].y, m_points[0].speed);
        // A closed path has one piece around each point, the indices wrapping modulo n: with 4
        // points, i = 4 uses points 3, 0 and 1. An open one rounds only its inner points, so two
        // points give a plain line between the ends.
        int32_t last = m_closed ? n : n - 2;
        for (int32_t i = 1; i <= last; ++i) {
            const PathControlPoint& a = m_points[(size_t)((i - 1) % n)];
            const PathControlPoint& b = m_points[(size_t)(i % n)];
            const PathControlPoint& c = m_points[(size_t)((i + 1) % n)];
            // Pieces run between the midpoints of neighbouring legs, so each starts where the last
            // ended and in the same direction. The curve bends towards b without having to pass
            // through it.
            Subdivide(m_precision, Mid(a, b), b, Mid(b, c));
        }
        if (m_closed) {
            // A closed smooth path whose pieces add no point (precision 0) keeps its first control point.
            const PathControlPoint& p0 = m_points[0];
            if (m_computed.empty()) AddComputed(p0.x, p0.y, p0.speed);
            Computed first = m_computed[0];
            // Repeating the first point closes the loop, so the closing segment counts in the
            // length.
            AddComputed(first.x, first.y, first.speed);
        } else {
            const PathControlPoint& pl = m_points[(size_t)(n - 1)];
            AddComputed(pl.x, pl.y, pl.speed);
        }
    } else if (n > 0) {
        for (const PathControlPoint& p : m_points) AddComputed(p.x, p.y, p.speed);
        if (m_closed) AddComputed(m_points[0].x, m_points[0].y, m_points[0].speed);
    }
    m_length = 0;
    m_time = 0;
    for (size_t i = 1; i < m_computed.size(); ++i) {
        const Computed &a = m_computed[i - 1], &b = m_computed[i];
        float dx = b.x - a.x, dy = b.y - a.y;
        float segment = std::sqrt(dx * dx + dy * dy);
        m_length += segment;
        m_computed[i].distance = m_length;
        // The segment's length over its mean speed factor: 100 units between speeds 100 and 50
        // take 100 / 0.75, about 133.3.
        m_time += segment / ((a.speed + b.speed) * 0.5f / 100);
    }
}

void CPath::GetPosition(double t, float* x, float* y, float* speed) const {
    *x = 0;
    *y = 0;
    *speed = 100;
    const size_t count = m_computed.size();
    if (count == 0) return;
    const Computed* p = &m_computed[0];
    // Written as !(t > 0) so that a NaN also gives the start of the path.
    if (count == 1 || m_length == 0 || !(t > 0)) {
        *x = p->x, *y = p->y, *speed = p->speed;
        return;
    }
    if (t >= 1) {
        p = &m_computed[count - 1];
        *x = p->x, *y = p->y, *speed = p->speed;
        return;
    }
    double d = m_length * t;
    // The first segment whose end lies beyond d (the last one when none does).
    auto it = std::upper_bound(m_computed.begin() + 1, m_computed.end(), d,
                               [](double v, const Computed& c) { return v < c.distance; });
    // Index of the segment's start point. With distances 0, 10, 30 and t = 0.5, d is 15, the
    // search stops at 30 (index 2), i is 1 and f below is 5 / 20 = 0.25.
    size_t i = it == m_computed.end() ? count - 2 : (size_t)(it - m_computed.begin()) - 1;
    const Computed &a = m_computed[i], &b = m_computed[i + 1];
    // Coinciding points make a segment of no length, which would divide by zero below.
    if (b.distance == a.distance) {
        *x = a.x, *y = a.y, *speed = a.speed;
        return;
    }
    double f = (d - a.distance) / (b.distance - a.distance);
    *x = (float)(a.x + (b.x - a.x) * f);
    *y = (float)(a.y + (b.y - a.y) * f);
    *speed = (float)(a.speed + (b.speed - a.speed) * f);
}

float CPath::GetX(double t) const {
    float x, y, s;
    GetPosition(t, &x, &y, &s);
    return x;
}
float CPath::GetY(double t) const {
    float x, y, s;
    GetPosition(t, &x, &y, &s);
    return y;
}
float CPath::GetSpeed(double t) const {
    float x, y, s;
    GetPosition(t, &x, &y, &s);
    return s;
}

std::vector<std::pair<float, float>> CPath::DrawVertices(float x, float y, bool absolute) const {
    std::vector<std::pair<float, float>> v;
    if (!absolute) {
        // Moves the path so that its start falls on the given x, y; when absolute, they are added
        // as a plain offset.
        x -= GetX(0);
        y -= GetY(0);
    }
    // One step for every 4 units of length: 100 units give 25 steps and 26 vertices. A path of 2
    // units or less rounds to 0 and draws nothing.
    double steps = std::nearbyint((double)m_length * 0.25);
    if (!(steps >= 1)) return v;
    // A line strip holds at most 1001 vertices: a longer path is drawn in part.
    int32_t n = (int32_t)std::min(steps, 1e9);
    // The spacing stays about 4 units when the cap bites: 8000 units make n = 2000, and the strip
    // ends at i = 1000, halfway along.
    for (int32_t i = 0; i <= n && i <= 1000; ++i) {
        float px, py, s;
        GetPosition((double)i / n, &px, &py, &s);
        v.push_back({px + x, py + y});
    }
    return v;
}
