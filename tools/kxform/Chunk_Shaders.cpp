// SHDR: shaders, each with the HLSL texts of its vertex and pixel programs.
//   shader NAME VERTEX.hlsl PIXEL.hlsl [kind=N]
//          a shader, in resource order: the two files' texts become source texts 5 (vertex) and 6 (pixel) of its
//          record; the other texts are absent and it names no vertex attributes. The kind word is 3 unless given
//          (kind 1 would make the runner transpose square matrices when it uploads them).
#include "Build.h"
#include <fstream>
#include <sstream>

namespace {
struct ShaderDef {
    std::string name, vertex, pixel;
    int32_t kind = 3;
};

std::string ReadText(const std::string& path, const std::string& where) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw BuildError(where + ": cannot read " + path);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    if (text.find('\0') != std::string::npos) throw BuildError(where + ": " + path + " holds a zero byte");
    return text;
}

class ShaderModule : public ChunkModule {
public:
    const char* Tag() const override { return "SHDR"; }
    bool Directive(BuildContext& ctx, const ::Directive& d) override {
        if (d.word != "shader") return false;
        for (const ShaderDef& s : m_shaders)
            if (s.name == d.Arg(0)) throw BuildError(d.Where() + ": shader " + d.Arg(0) + " defined twice");
        ShaderDef s;
        s.name = d.Arg(0);
        s.vertex = ReadText(DirectivePath(d, d.Arg(1)), d.Where());
        s.pixel = ReadText(DirectivePath(d, d.Arg(2)), d.Where());
        s.kind = (int32_t)d.KeyInt("kind", 3, 3);
        if (s.kind < 0) throw BuildError(d.Where() + ": a shader kind is not negative");
        ctx.resourceNames["shader"].push_back(s.name);
        m_shaders.push_back(std::move(s));
        return true;
    }
    void Write(BuildContext&, FormWriter& w) override {
        w.OffsetList(m_shaders.size(), [&](size_t i) {
            const ShaderDef& s = m_shaders[i];
            w.Str(s.name);
            w.I32(s.kind);
            for (int k = 0; k < 4; k++) w.Null();
            w.Str(s.vertex);
            w.Str(s.pixel);
            w.Null();
            w.Null();
            w.U32(0); // no attribute names
        });
    }

private:
    std::vector<ShaderDef> m_shaders;
};
} // namespace

std::unique_ptr<ChunkModule> MakeShaderModule() { return std::make_unique<ShaderModule>(); }
