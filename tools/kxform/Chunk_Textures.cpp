// TXTR and TPAG: texture pages (PNG files) and the images placed on them.
//   texture FILE.png [flags=N] [scale=N]   a texture page; FILE is relative to the manifest that names it
//   texture_page X Y W H XOFFSET YOFFSET CROPW CROPH FRAMEW FRAMEH TEXTURE
//                                          an image of a page (TEXTURE: the texture's place, 0 upward)
//   texture_page_size N                    the largest packed page (a power of two, 256 to 8192; 2048 by default)
// The images other modules hand to the packer (BuildContext::packer) follow: their transparent borders trimmed,
// they are placed on new pages after the listed ones, tallest first on shelves, two pixels apart, and their
// entries follow the listed entries.
#include "Build.h"
#include <algorithm>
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
        std::string path = DirectivePath(d, d.Arg(0));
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
        std::vector<uint32_t> data;
        w.OffsetList(m_textures.size(), [&](size_t i) {
            w.U32(m_textures[i].flags);
            if (ctx.majorVersion >= 2) w.I32(m_textures[i].scale);
            data.push_back(w.Reserve32());
        });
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
        if (d.word == "texture_page_size") {
            int64_t n = d.Int(0);
            if (n < 256 || n > 8192 || (n & (n - 1))) throw BuildError(d.Where() + ": the page size must be a power of two from 256 to 8192");
            m_pageSize = (int32_t)n;
            return true;
        }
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
    void Finish(BuildContext& ctx) override {
        size_t n = g_textures ? g_textures->size() : 0;
        for (const Page& p : m_pages)
            if (p.v[10] < 0 || (size_t)p.v[10] >= n) throw BuildError(p.where + ": no such texture");
        m_listed = m_pages.size();
        Pack(ctx.packer);
    }
    void Write(BuildContext& ctx, FormWriter& w) override {
        if (m_pages.empty()) return;
        std::vector<uint32_t> at;
        w.OffsetList(m_pages.size(), [&](size_t i) {
            at.push_back(w.Pos());
            for (int16_t v : m_pages[i].v) w.U16((uint16_t)v);
        });
        for (const auto& [pos, image] : ctx.packer.refs) w.Patch32(pos, at[m_listed + (size_t)image]);
    }

private:
    struct Page {
        int16_t v[11];
        std::string where;
    };
    std::vector<Page> m_pages;
    size_t m_listed = 0;
    int32_t m_pageSize = 2048;

    static constexpr int kGap = 2;
    struct Placed {
        int image, x0, y0, w, h; // the trimmed area of the image
        int page = -1, px = 0, py = 0;
    };
    static int PowerOfTwo(int n) {
        int p = 1;
        while (p < n) p <<= 1;
        return p;
    }

    // Shelves on pages `width` wide and at most m_pageSize high: a row as tall as its first (tallest) image, filled
    // left to right; a new page when full. Stores each image's place; answers each page's right and bottom edges in
    // use.
    std::vector<std::pair<int, int>> Shelve(const std::vector<Placed*>& order, int width) const {
        std::vector<std::pair<int, int>> used;
        int page = -1, x = 0, y = 0, shelf = 0;
        for (Placed* p : order) {
            if (page < 0 || x + p->w + kGap > width) {
                y += shelf, x = 0, shelf = 0;
                if (page < 0 || y + p->h + kGap > m_pageSize) {
                    ++page, x = 0, y = 0, shelf = 0;
                    used.push_back({0, 0});
                }
            }
            p->page = page, p->px = x + kGap / 2, p->py = y + kGap / 2;
            x += p->w + kGap;
            shelf = std::max(shelf, p->h + kGap);
            used[page].first = std::max(used[page].first, x);
            used[page].second = std::max(used[page].second, y + shelf);
        }
        return used;
    }
    // The pixels of the pages, each rounded up to powers of two.
    static int64_t Area(const std::vector<std::pair<int, int>>& used) {
        int64_t area = 0;
        for (const auto& [w, h] : used) area += (int64_t)PowerOfTwo(w) * PowerOfTwo(h);
        return area;
    }

    // Places every image of the packer and appends the pages (as textures) and their entries (as pages).
    void Pack(const TexturePacker& packer) {
        if (packer.images.empty()) return;
        if (!g_textures) throw BuildError("the packer needs the texture module");
        std::vector<Placed> placed;
        for (size_t i = 0; i < packer.images.size(); ++i) {
            const PackImage& im = packer.images[i];
            Placed p{(int)i, 0, 0, im.width, im.height};
            if (im.trim) {
                int l = im.width, t = im.height, r = -1, b = -1;
                for (int y = 0; y < im.height; ++y)
                    for (int x = 0; x < im.width; ++x)
                        if (im.pixels[(size_t)y * im.width + x] >> 24) {
                            l = std::min(l, x), r = std::max(r, x);
                            t = std::min(t, y), b = std::max(b, y);
                        }
                if (r < 0) l = t = r = b = 0; // nothing visible: one pixel stands for the frame
                p.x0 = l, p.y0 = t, p.w = r - l + 1, p.h = b - t + 1;
            }
            if (p.w + kGap > m_pageSize || p.h + kGap > m_pageSize)
                throw BuildError("an image of " + std::to_string(im.width) + " x " + std::to_string(im.height) +
                                 " does not fit a texture page of " + std::to_string(m_pageSize));
            placed.push_back(p);
        }
        std::vector<Placed*> order;
        for (Placed& p : placed) order.push_back(&p);
        std::stable_sort(order.begin(), order.end(), [](const Placed* a, const Placed* b) { return a->h > b->h; });
        // The shelves are tried on every page width up to the largest: the narrowest that needs no more pages
        // gives the least page area (a page is as tall as its shelves, rounded up to a power of two, and a program
        // holds every page whole in memory). Equal areas keep the wider layout.
        int widest = 0;
        for (const Placed* p : order) widest = std::max(widest, p->w + kGap);
        std::vector<std::pair<int, int>> used = Shelve(order, m_pageSize);
        int best = m_pageSize;
        for (int width = m_pageSize / 2; width >= widest; width /= 2) {
            std::vector<std::pair<int, int>> narrow = Shelve(order, width);
            if (narrow.size() <= used.size() && Area(narrow) < Area(used)) used = std::move(narrow), best = width;
        }
        used = Shelve(order, best);
        const int page = (int)used.size() - 1;
        size_t firstTexture = g_textures->size();
        for (int pg = 0; pg <= page; ++pg) {
            int w = PowerOfTwo(used[pg].first), h = PowerOfTwo(used[pg].second);
            std::vector<uint32_t> pixels((size_t)w * h, 0);
            for (const Placed& p : placed) {
                if (p.page != pg) continue;
                const PackImage& im = packer.images[p.image];
                for (int row = 0; row < p.h; ++row)
                    std::memcpy(&pixels[(size_t)(p.py + row) * w + p.px],
                                &im.pixels[(size_t)(p.y0 + row) * im.width + p.x0], (size_t)p.w * 4);
            }
            Texture t;
            t.png = EncodePng(pixels, w, h);
            g_textures->push_back(std::move(t));
        }
        for (const Placed& p : placed) {
            const PackImage& im = packer.images[p.image];
            if (im.width > 32767 || im.height > 32767) throw BuildError("an image is too large for a page entry");
            Page e{};
            int16_t v[11] = {(int16_t)p.px, (int16_t)p.py, (int16_t)p.w, (int16_t)p.h, (int16_t)p.x0, (int16_t)p.y0,
                             (int16_t)p.w, (int16_t)p.h, (int16_t)im.width, (int16_t)im.height,
                             (int16_t)(firstTexture + (size_t)p.page)};
            std::memcpy(e.v, v, sizeof v);
            e.where = "packed image " + std::to_string(p.image);
            m_pages.push_back(e);
        }
    }
};
} // namespace

std::unique_ptr<ChunkModule> MakeTextureModule() { return std::make_unique<TextureModule>(); }
std::unique_ptr<ChunkModule> MakePageModule() { return std::make_unique<PageModule>(); }
