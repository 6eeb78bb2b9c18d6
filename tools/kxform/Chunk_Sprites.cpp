// SPRT and BGND: sprites and backgrounds, their images placed on texture pages by the packer.
//   sprite NAME FILE.png [frames=N] [xorigin=N] [yorigin=N] [precise=0/1] [bbox=0/1/2]
//          [left=N] [top=N] [right=N] [bottom=N] [transparent=0/1] [smooth=0/1] [preload=0/1] [trim=0/1]
//          a sprite, in resource order: FILE is a strip of N frames side by side (the frame width is the image
//          width / N; columns left over at the right are dropped). trim=0 packs every frame whole, transparent
//          borders included (skins whose pieces are stretched or cut keep their exact page rectangles). bbox: 0 the tight box of every frame's visible
//          pixels (the default), 1 the full frame, 2 the box given by left/top/right/bottom. A precise sprite gets
//          one collision mask per frame (visible pixels are solid).
//   vector_sprite NAME FILE [xorigin=N] [yorigin=N] [precise=0/1] [left=N] [top=N] [right=N] [bottom=N]
//          [width=N] [height=N] [transparent=0/1] [smooth=0/1] [preload=0/1]
//          a vector sprite, in resource order among the sprites: FILE holds vector data as the runner reads it
//          (tools/art/vector_sprite.py writes one). The record is of kind 1 (version 7: bitmap fills carried in the
//          data, no page entries). A precise sprite whose data has masks takes its size, box and origin from the
//          data; otherwise the record's box and size (the keys, 0 by default) and origin stay.
//   skeleton NAME FILE.json [atlas=FILE.atlas] [xorigin=N] [yorigin=N] [precise=0/1]
//          a skeleton sprite, in resource order with the sprites: the skeleton's JSON, its atlas (FILE.atlas beside
//          the JSON unless named) and the atlas page's PNG image (named by the atlas, beside it); the JSON and atlas
//          texts are stored scrambled, the image as it is. The atlas must name exactly one page.
//   background NAME FILE.png [transparent=0/1] [smooth=0/1] [preload=0/1]
//          a background, in resource order; its image is packed whole (no trimming), so it tiles at its size.
//          [tile=W,H] [columns=N] [count=N] [frametime=US]: a tileset of layer-format games, tiles of W x H pixels
//          laid out N to a row (count tiles, tile 0 the empty one), one animation frame each
#include "Build.h"
#include <algorithm>
#include <fstream>
#include <sstream>

namespace {
struct SpriteDef {
    std::string name, where;
    int32_t width = 0, height = 0, xorigin = 0, yorigin = 0;
    int32_t bbox[4] = {0, 0, 0, 0}; // left, top, right, bottom
    int32_t bboxMode = 0;
    bool precise = false, transparent = true, smooth = false, preload = true;
    std::vector<int> frames; // packer images
    std::vector<std::vector<uint8_t>> masks; // one bit per pixel, rows padded to bytes
    std::vector<uint8_t> vector;             // vector data (a kind-1 record), empty for bitmap sprites
    // Skeleton sprites: the scrambled JSON and atlas texts, the page image and its size.
    bool skeleton = false;
    std::vector<uint8_t> json, atlas, image;
    int32_t pageWidth = 0, pageHeight = 0;
};

// The byte scrambling of a skeleton sprite's texts; the runner undoes it with the same seed.
void ScrambleSkeletonText(std::vector<uint8_t>& bytes) {
    uint8_t key = 0x3D;
    for (uint8_t& b : bytes) {
        b = (uint8_t)(b + key);
        key = (uint8_t)(key * (key + 1));
    }
}

std::vector<uint8_t> ReadWholeFile(const std::string& path, const std::string& where) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw BuildError(where + ": cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    if (s.empty()) throw BuildError(where + ": " + path + " is empty");
    return std::vector<uint8_t>(s.begin(), s.end());
}

std::string Trimmed(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r"), e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

bool Flag(const Directive& d, const char* key, bool fallback);

// A skeleton sprite from its JSON, its atlas and the atlas's one page image.
SpriteDef ReadSkeletonSprite(const Directive& d) {
    SpriteDef s;
    s.skeleton = true;
    s.name = d.Arg(0);
    s.where = d.Where();
    const std::string jsonPath = DirectivePath(d, d.Arg(1));
    std::string atlasPath;
    if (d.Key("atlas", &atlasPath, 2)) atlasPath = DirectivePath(d, atlasPath);
    else atlasPath = jsonPath.substr(0, jsonPath.rfind('.')) + ".atlas";
    s.json = ReadWholeFile(jsonPath, d.Where());
    s.atlas = ReadWholeFile(atlasPath, d.Where());
    // Pages are the lines that follow a blank line (or start the text) and are not "key: value" lines.
    std::vector<std::string> pages;
    std::istringstream lines(std::string(s.atlas.begin(), s.atlas.end()));
    std::string line;
    bool expectPage = true;
    while (std::getline(lines, line)) {
        line = Trimmed(line);
        if (line.empty()) {
            expectPage = true;
            continue;
        }
        if (expectPage) pages.push_back(line);
        expectPage = false;
    }
    if (pages.size() != 1)
        throw BuildError(d.Where() + ": the atlas of a skeleton sprite must name exactly one page (it names " +
                         std::to_string(pages.size()) + ")");
    const size_t slash = atlasPath.find_last_of('/');
    const std::string imagePath = (slash == std::string::npos ? std::string() : atlasPath.substr(0, slash + 1)) + pages[0];
    PackImage page = ReadPngImage(imagePath, d.Where());
    s.image = ReadWholeFile(imagePath, d.Where());
    s.pageWidth = page.width;
    s.pageHeight = page.height;
    s.xorigin = (int32_t)d.KeyInt("xorigin", 0, 2);
    s.yorigin = (int32_t)d.KeyInt("yorigin", 0, 2);
    s.precise = Flag(d, "precise", true); // collisions go through the skeleton's hit polygons
    s.width = s.height = 1;
    s.bbox[0] = s.bbox[1] = s.bbox[2] = s.bbox[3] = 0;
    ScrambleSkeletonText(s.json);
    ScrambleSkeletonText(s.atlas);
    return s;
}

bool Flag(const Directive& d, const char* key, bool fallback) {
    int64_t v = d.KeyInt(key, fallback ? 1 : 0, 2);
    if (v != 0 && v != 1) throw BuildError(d.Where() + ": " + key + " must be 0 or 1");
    return v != 0;
}

void CheckName(const Directive& d, const std::vector<std::string>& names) {
    if (d.Arg(0).empty()) throw BuildError(d.Where() + ": a resource needs a name");
    if (std::find(names.begin(), names.end(), d.Arg(0)) != names.end())
        throw BuildError(d.Where() + ": " + d.Arg(0) + " is named twice");
}

class SpriteModule : public ChunkModule {
public:
    const char* Tag() const override { return "SPRT"; }
    bool Directive(BuildContext& ctx, const ::Directive& d) override {
        if (d.word == "vector_sprite") return VectorSprite(ctx, d);
        if (d.word == "skeleton") {
            CheckName(d, m_names);
            SpriteDef s = ReadSkeletonSprite(d);
            m_names.push_back(s.name);
            ctx.resourceNames["sprite"].push_back(s.name);
            m_sprites.push_back(std::move(s));
            return true;
        }
        if (d.word != "sprite") return false;
        CheckName(d, m_names);
        SpriteDef s;
        s.name = d.Arg(0);
        s.where = d.Where();
        PackImage strip = ReadPngImage(DirectivePath(d, d.Arg(1)), d.Where());
        int64_t n = d.KeyInt("frames", 1, 2);
        if (n < 1 || n > strip.width) throw BuildError(d.Where() + ": frames must be 1 to the image width");
        s.width = strip.width / (int32_t)n;
        s.height = strip.height;
        s.xorigin = (int32_t)d.KeyInt("xorigin", 0, 2);
        s.yorigin = (int32_t)d.KeyInt("yorigin", 0, 2);
        s.precise = Flag(d, "precise", false);
        s.transparent = Flag(d, "transparent", true);
        s.smooth = Flag(d, "smooth", false);
        s.preload = Flag(d, "preload", true);
        const bool trim = Flag(d, "trim", true);
        s.bboxMode = (int32_t)d.KeyInt("bbox", 0, 2);
        if (s.bboxMode < 0 || s.bboxMode > 2) throw BuildError(d.Where() + ": bbox must be 0, 1 or 2");
        // The tight box starts inverted and widens with each visible pixel (none visible keeps the start box).
        int32_t box[4] = {s.width - 1, s.height - 1, 0, 0};
        const int32_t rowBytes = (s.width + 7) / 8;
        for (int f = 0; f < n; ++f) {
            PackImage frame;
            frame.trim = trim;
            frame.width = s.width;
            frame.height = s.height;
            frame.pixels.resize((size_t)s.width * s.height);
            std::vector<uint8_t> mask((size_t)rowBytes * s.height, 0);
            for (int y = 0; y < s.height; ++y)
                for (int x = 0; x < s.width; ++x) {
                    uint32_t p = strip.pixels[(size_t)y * strip.width + (size_t)f * s.width + x];
                    frame.pixels[(size_t)y * s.width + x] = p;
                    if (p >> 24) {
                        mask[(size_t)y * rowBytes + x / 8] |= (uint8_t)(0x80 >> (x % 8));
                        box[0] = std::min(box[0], x), box[1] = std::min(box[1], y);
                        box[2] = std::max(box[2], x), box[3] = std::max(box[3], y);
                    }
                }
            s.frames.push_back(ctx.packer.Add(std::move(frame)));
            if (s.precise) s.masks.push_back(std::move(mask));
        }
        if (s.bboxMode == 1 || !s.transparent) {
            box[0] = 0, box[1] = 0, box[2] = s.width - 1, box[3] = s.height - 1;
        } else if (s.bboxMode == 2) {
            box[0] = (int32_t)d.KeyInt("left", 0, 2), box[1] = (int32_t)d.KeyInt("top", 0, 2);
            box[2] = (int32_t)d.KeyInt("right", s.width - 1, 2), box[3] = (int32_t)d.KeyInt("bottom", s.height - 1, 2);
        }
        std::copy(box, box + 4, s.bbox);
        m_names.push_back(s.name);
        ctx.resourceNames["sprite"].push_back(s.name);
        m_sprites.push_back(std::move(s));
        return true;
    }
    bool VectorSprite(BuildContext& ctx, const ::Directive& d) {
        CheckName(d, m_names);
        SpriteDef s;
        s.name = d.Arg(0);
        s.where = d.Where();
        std::string path = DirectivePath(d, d.Arg(1));
        std::ifstream in(path, std::ios::binary);
        if (!in) throw BuildError(d.Where() + ": cannot read the vector sprite file " + path);
        s.vector.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (s.vector.size() < 4) throw BuildError(d.Where() + ": " + path + " holds no vector data");
        s.xorigin = (int32_t)d.KeyInt("xorigin", 0, 2);
        s.yorigin = (int32_t)d.KeyInt("yorigin", 0, 2);
        s.precise = Flag(d, "precise", true);
        s.transparent = Flag(d, "transparent", true);
        s.smooth = Flag(d, "smooth", false);
        s.preload = Flag(d, "preload", true);
        s.width = (int32_t)d.KeyInt("width", 0, 2);
        s.height = (int32_t)d.KeyInt("height", 0, 2);
        s.bbox[0] = (int32_t)d.KeyInt("left", 0, 2), s.bbox[1] = (int32_t)d.KeyInt("top", 0, 2);
        s.bbox[2] = (int32_t)d.KeyInt("right", 0, 2), s.bbox[3] = (int32_t)d.KeyInt("bottom", 0, 2);
        s.bboxMode = 2;
        m_names.push_back(s.name);
        ctx.resourceNames["sprite"].push_back(s.name);
        m_sprites.push_back(std::move(s));
        return true;
    }
    void Write(BuildContext& ctx, FormWriter& w) override {
        if (m_sprites.empty()) return;
        w.OffsetList(m_sprites.size(), [&](size_t i) {
            const SpriteDef& s = m_sprites[i];
            w.Str(s.name);
            w.I32(s.width);
            w.I32(s.height);
            w.I32(s.bbox[0]); // left, right, bottom, top: the record's order
            w.I32(s.bbox[2]);
            w.I32(s.bbox[3]);
            w.I32(s.bbox[1]);
            w.U32(s.transparent);
            w.U32(s.smooth);
            w.U32(s.preload);
            w.I32(s.bboxMode);
            w.U32(s.precise);
            w.I32(s.xorigin);
            w.I32(s.yorigin);
            if (!s.vector.empty()) {
                w.I32(-1); // the extended form: format word, kind 1, playback speed and type in layer-format data
                w.U32(0);
                w.I32(1);
                if (ctx.majorVersion >= 2) {
                    w.F32(30.0f);
                    w.I32(0);
                }
                w.I32(7);
                w.Bytes(s.vector.data(), s.vector.size());
                w.Align(4);
                return;
            }
            if (s.skeleton) return WriteSkeletonPayload(ctx, w, s);
            w.I32((int32_t)s.frames.size());
            for (int image : s.frames) ctx.packer.WriteEntryRef(w, image);
            w.U32((uint32_t)s.masks.size());
            for (const auto& m : s.masks) w.Bytes(m.data(), m.size());
            w.Align(4);
        });
    }

private:
    // The extended record of kind 2: its lengths and page size, then the JSON, atlas and image blocks.
    static void WriteSkeletonPayload(BuildContext& ctx, FormWriter& w, const SpriteDef& s) {
        w.I32(-1);
        w.U32(0); // format word
        w.I32(2); // kind: skeleton
        if (ctx.majorVersion >= 2) {
            w.F32(30.0f); // playback speed and its type (layer-format data only)
            w.I32(0);
        }
        w.U32(0);
        w.U32((uint32_t)s.json.size());
        w.U32((uint32_t)s.atlas.size());
        w.U32((uint32_t)s.image.size());
        w.I32(s.pageWidth);
        w.I32(s.pageHeight);
        w.Bytes(s.json.data(), s.json.size());
        w.Bytes(s.atlas.data(), s.atlas.size());
        w.Bytes(s.image.data(), s.image.size());
        w.Align(4);
    }
    std::vector<std::string> m_names;
    std::vector<SpriteDef> m_sprites;
};

struct BackgroundDef {
    std::string name;
    bool transparent = false, smooth = false, preload = true;
    int image = -1;
    int32_t tileW = 0, tileH = 0, columns = 0, count = 0;
    int64_t frameTime = 0;
};

class BackgroundModule : public ChunkModule {
public:
    const char* Tag() const override { return "BGND"; }
    bool Directive(BuildContext& ctx, const ::Directive& d) override {
        if (d.word != "background") return false;
        CheckName(d, m_names);
        BackgroundDef b;
        b.name = d.Arg(0);
        PackImage image = ReadPngImage(DirectivePath(d, d.Arg(1)), d.Where());
        image.trim = false;
        b.transparent = Flag(d, "transparent", false);
        b.smooth = Flag(d, "smooth", false);
        b.preload = Flag(d, "preload", true);
        std::string tile;
        if (d.Key("tile", &tile, 2)) {
            size_t comma = tile.find(',');
            if (comma == std::string::npos) throw BuildError(d.Where() + ": tile=W,H expected");
            b.tileW = (int32_t)ParseInt(tile.substr(0, comma), d.Where());
            b.tileH = (int32_t)ParseInt(tile.substr(comma + 1), d.Where());
            if (b.tileW <= 0 || b.tileH <= 0) throw BuildError(d.Where() + ": tile sizes must be positive");
            b.columns = (int32_t)d.KeyInt("columns", image.width / b.tileW, 2);
            b.count = (int32_t)d.KeyInt("count", b.columns * (image.height / b.tileH), 2);
            b.frameTime = d.KeyInt("frametime", 0, 2);
        }
        b.image = ctx.packer.Add(std::move(image));
        m_names.push_back(b.name);
        ctx.resourceNames["background"].push_back(b.name);
        m_backgrounds.push_back(b);
        return true;
    }
    void Write(BuildContext& ctx, FormWriter& w) override {
        if (m_backgrounds.empty()) return;
        w.OffsetList(m_backgrounds.size(), [&](size_t i) {
            const BackgroundDef& b = m_backgrounds[i];
            w.Str(b.name);
            w.U32(b.transparent);
            w.U32(b.smooth);
            w.U32(b.preload);
            ctx.packer.WriteEntryRef(w, b.image);
            if (!b.tileW) {
                w.I32(0); // no tileset data
                return;
            }
            w.I32(2);
            for (int32_t v : {b.tileW, b.tileH, 0, 0, b.columns, 1, b.count}) w.I32(v);
            w.I32(0); // the frame time is read at record + 56
            w.U64((uint64_t)b.frameTime);
            for (int32_t t = 0; t < b.count; ++t) w.I32(t); // one frame: every tile shows itself
        });
    }

private:
    std::vector<std::string> m_names;
    std::vector<BackgroundDef> m_backgrounds;
};
} // namespace

std::unique_ptr<ChunkModule> MakeSpriteModule() { return std::make_unique<SpriteModule>(); }
std::unique_ptr<ChunkModule> MakeBackgroundModule() { return std::make_unique<BackgroundModule>(); }
