// PATH: paths with their control points.
//   path NAME [kind=0/1] [closed=0/1] [precision=N]
//                               a path, in resource order (straight, closed, precision 4 unless given)
//   point PATH X Y [SPEED]      a control point appended to the path (speed 100 unless given)
#include "Build.h"

namespace {
struct PathDef {
    std::string name, where;
    int32_t kind = 0, closed = 1, precision = 4;
    std::vector<float> points; // x, y, speed
};

class PathModule : public ChunkModule {
public:
    const char* Tag() const override { return "PATH"; }
    bool Directive(BuildContext& ctx, const ::Directive& d) override {
        if (d.word == "path") {
            for (const PathDef& p : m_paths)
                if (p.name == d.Arg(0)) throw BuildError(d.Where() + ": path " + d.Arg(0) + " defined twice");
            PathDef p;
            p.name = d.Arg(0);
            p.where = d.Where();
            p.kind = (int32_t)d.KeyInt("kind", 0, 1);
            p.closed = (int32_t)d.KeyInt("closed", 1, 1);
            p.precision = (int32_t)d.KeyInt("precision", 4, 1);
            ctx.resourceNames["path"].push_back(p.name);
            m_paths.push_back(std::move(p));
            return true;
        }
        if (d.word != "point") return false;
        for (PathDef& p : m_paths) {
            if (p.name != d.Arg(0)) continue;
            p.points.push_back((float)d.Real(1));
            p.points.push_back((float)d.Real(2));
            p.points.push_back(d.args.size() > 3 ? (float)d.Real(3) : 100.0f);
            return true;
        }
        throw BuildError(d.Where() + ": no path " + d.Arg(0));
    }
    void Finish(BuildContext&) override {}
    void Write(BuildContext&, FormWriter& w) override {
        w.OffsetList(m_paths.size(), [&](size_t i) {
            const PathDef& p = m_paths[i];
            w.Str(p.name);
            w.I32(p.kind);
            w.I32(p.closed);
            w.I32(p.precision);
            w.U32((uint32_t)(p.points.size() / 3));
            for (float v : p.points) w.F32(v);
        });
    }

private:
    std::vector<PathDef> m_paths;
};
} // namespace

std::unique_ptr<ChunkModule> MakePathModule() { return std::make_unique<PathModule>(); }
