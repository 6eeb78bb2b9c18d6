// TXTR and TPAG: texture pages (PNG files) and the images placed on them.
//   texture FILE.png [flags=N] [scale=N]   a texture page; FILE is relative to the manifest that names it
//   texture_page X Y W H XOFFSET YOFFSET CROPW CROPH FRAMEW FRAMEH TEXTURE
//                                          an image of a page (TEXTURE: the texture's place, 0 upward)
#include "Build.h"
#include <cstring>
#include <fstream>
#include <sstream>

namespace {
struct Texture {
    std::vector<uint8_t> png;
    uint32_t flags = 0;
    int32_t scale = 0;
};

std::vector<Texture>* g_textures = nullptr;

class TextureModule : public ChunkModule {
public:
    TextureModule() { g_textures = &m_textures; }
    ~TextureModule() override {
        if (g_textures == &m_textures) g_textures = nullptr;
    }
    const char* Tag() const override { return "TXTR"; }
    bool Directive(BuildContext&, const ::Directive& d) override {
        if (d.word != "texture") return false;
        std::string path = d.Arg(0);
        if (path.empty() || path[0] != '/') {
            size_t slash = d.file.find_last_of('/');
            path = (slash == std::string::npos ? std::string(".") : d.file.substr(0, slash)) + "/" + path;
        }
        std::ifstream in(path, std::ios::binary);
        if (!in) throw BuildError(d.Where() + ": cannot read " + path);
        std::stringstream ss;
        ss << in.rdbuf();
        std::string bytes = ss.str();
        static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        if (bytes.size() < 8 || std::memcmp(bytes.data(), kSignature, 8) != 0)
            throw BuildError(d.Where() + ": " + path + " is not a PNG file");
        Texture t;
        t.png.assign(bytes.begin(), bytes.end());
        t.flags = (uint32_t)d.KeyInt("flags", 0, 1);
        t.scale = (int32_t)d.KeyInt("scale", 0, 1);
        m_textures.push_back(std::move(t));
        return true;
    }
    void Write(BuildContext& ctx, FormWriter& w) override {
        if (m_textures.empty()) return;
        w.U32((uint32_t)m_textures.size());
        std::vector<uint32_t> slots, data;
        for (size_t i = 0; i < m_textures.size(); ++i) slots.push_back(w.Reserve32());
        for (size_t i = 0; i < m_textures.size(); ++i) {
            w.Patch32(slots[i], w.Pos());
            w.U32(m_textures[i].flags);
            if (ctx.majorVersion >= 2) w.I32(m_textures[i].scale);
            data.push_back(w.Reserve32());
        }
        for (size_t i = 0; i < m_textures.size(); ++i) {
            w.Align(16);
            w.Patch32(data[i], w.Pos());
            w.Bytes(m_textures[i].png.data(), m_textures[i].png.size());
        }
    }

private:
    std::vector<Texture> m_textures;
};

class PageModule : public ChunkModule {
public:
    const char* Tag() const override { return "TPAG"; }
    bool Directive(BuildContext&, const ::Directive& d) override {
        if (d.word != "texture_page") return false;
        Page p;
        for (int i = 0; i < 11; ++i) {
            int64_t v = d.Int(i);
            if (v < -32768 || v > 32767) throw BuildError(d.Where() + ": texture_page values are 16-bit");
            p.v[i] = (int16_t)v;
        }
        p.where = d.Where();
        m_pages.push_back(p);
        return true;
    }
    void Finish(BuildContext&) override {
        size_t n = g_textures ? g_textures->size() : 0;
        for (const Page& p : m_pages)
            if (p.v[10] < 0 || (size_t)p.v[10] >= n) throw BuildError(p.where + ": no such texture");
    }
    void Write(BuildContext&, FormWriter& w) override {
        if (m_pages.empty()) return;
        w.U32((uint32_t)m_pages.size());
        std::vector<uint32_t> slots;
        for (size_t i = 0; i < m_pages.size(); ++i) slots.push_back(w.Reserve32());
        for (size_t i = 0; i < m_pages.size(); ++i) {
            w.Patch32(slots[i], w.Pos());
            for (int16_t v : m_pages[i].v) w.U16((uint16_t)v);
        }
    }

private:
    struct Page {
        int16_t v[11];
        std::string where;
    };
    std::vector<Page> m_pages;
};
} // namespace

std::unique_ptr<ChunkModule> MakeTextureModule() { return std::make_unique<TextureModule>(); }
std::unique_ptr<ChunkModule> MakePageModule() { return std::make_unique<PageModule>(); }
