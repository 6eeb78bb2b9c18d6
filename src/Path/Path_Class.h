// A path: control points with a position and a speed factor (percent), turned into a polyline (straight or
// smoothed, open or closed) along which positions are found by the fraction of its length.
#pragma once
#include <cstdint>
#include <vector>

struct PathControlPoint {
    float x = 0, y = 0, speed = 100;
};

class CPath {
public:
    struct Computed {
        float x, y, speed, distance;
    };

    // Control point i; (0, 0, 1) outside the points.
    PathControlPoint GetPoint(int32_t i) const;
    int32_t AddPoint(float x, float y, float speed);
    // i in 0..count (else nothing); later points move up.
    void InsertPoint(int32_t i, float x, float y, float speed);
    void ChangePoint(int32_t i, float x, float y, float speed);
    void DeletePoint(int32_t i);
    void Clear();

    // 0 straight, 1 smooth; anything else is straight.
    void SetKind(int32_t kind);
    void SetClosed(bool closed);
    // Clamped to 0..8.
    void SetPrecision(int32_t precision);
    // Settings as stored, for the data file (the precision clamped as by SetPrecision).
    void Load(int32_t kind, bool closed, int32_t precision, const std::vector<PathControlPoint>& points);

    void Reverse();
    void Shift(float dx, float dy);
    void Append(const CPath& other);
    void Assign(const CPath& other);
    // About the centre of the control points' bounding box.
    void Mirror();
    void Flip();
    void Rotate(float degrees);
    void Rescale(float xs, float ys);

    int32_t GetCount() const { return (int32_t)m_points.size(); }
    int32_t GetKind() const { return m_kind; }
    bool GetClosed() const { return m_closed; }
    int32_t GetPrecision() const { return m_precision; }
    float GetLength() const { return m_length; }
    float GetTime() const { return m_time; }
    const std::vector<Computed>& GetComputed() const { return m_computed; }

    // Position and speed factor at the fraction t of the length.
    void GetPosition(double t, float* x, float* y, float* speed) const;
    float GetX(double t) const;
    float GetY(double t) const;
    float GetSpeed(double t) const;

    // The vertices of the line strip that draws the path: at most 1001.
    std::vector<std::pair<float, float>> DrawVertices(float x, float y, bool absolute) const;

private:
    std::vector<PathControlPoint> m_points;
    std::vector<Computed> m_computed;
    int32_t m_kind = 0;
    bool m_closed = true;
    int32_t m_precision = 4;
    float m_length = 0, m_time = 0;

    void Rebuild();
    void Subdivide(int depth, const PathControlPoint& a, const PathControlPoint& b, const PathControlPoint& c);
    void AddComputed(float x, float y, float speed);
    template <class F> void AboutCentre(F change);
};
