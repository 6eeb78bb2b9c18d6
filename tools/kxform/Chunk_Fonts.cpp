// FONT: fonts baked from font files with FreeType. Each font's glyph sheet goes to the texture packer as one
// image; the font record names its page entry.
//   font NAME FILE [size=N] [pixels=N] [first=N] [last=N] [bold=0|1] [italic=0|1] [aa=0|1] [face=TEXT]
//        [xscale=R] [yscale=R]
// FILE (a TrueType or OpenType file) is relative to the manifest that names it. size is the point size the font
// reports (12); pixels the em size it is rendered at (size x 96 / 72 by default); first and last the characters
// wanted (32 and 127); aa=0 renders monochrome glyphs; face the face name the font reports (the file's family).
// Fonts take resource indices in the order they are listed.
#include "Build.h"
#include "Glyph_Baker.h"
#include <ft2build.h>
#include FT_FREETYPE_H

namespace {
double KeyReal(const ::Directive& d, const char* key, double fallback) {
    std::string v;
    if (!d.Key(key, &v, 2)) return fallback;
    try {
        size_t used = 0;
        double r = std::stod(v, &used);
        if (used == v.size()) return r;
    } catch (...) {
    }
    throw BuildError(d.Where() + ": \"" + v + "\" is not a number");
}

// The family name of a font file, for fonts that do not give their face name.
std::string FamilyOf(const std::vector<uint8_t>& bytes) {
    std::string name;
    FT_Library lib;
    if (FT_Init_FreeType(&lib)) return name;
    FT_Face face;
    if (!FT_New_Memory_Face(lib, bytes.data(), (FT_Long)bytes.size(), 0, &face)) {
        if (face->family_name) name = face->family_name;
        FT_Done_Face(face);
    }
    FT_Done_FreeType(lib);
    return name;
}

class FontModule : public ChunkModule {
public:
    const char* Tag() const override { return "FONT"; }
    bool Directive(BuildContext& ctx, const ::Directive& d) override {
        if (d.word != "font") return false;
        Font f;
        f.name = d.Arg(0);
        f.where = d.Where();
        f.bytes = ReadWholeFile(DirectivePath(d, d.Arg(1)), d.Where());
        f.size = (int)d.KeyInt("size", 12, 2);
        f.options.pixels = (int)d.KeyInt("pixels", (f.size * 96 + 36) / 72, 2);
        f.options.first = (int)d.KeyInt("first", 32, 2);
        f.options.last = (int)d.KeyInt("last", 127, 2);
        f.options.antialias = d.KeyInt("aa", 1, 2) != 0;
        f.bold = d.KeyInt("bold", 0, 2) != 0;
        f.italic = d.KeyInt("italic", 0, 2) != 0;
        f.xscale = (float)KeyReal(d, "xscale", 1.0);
        f.yscale = (float)KeyReal(d, "yscale", 1.0);
        if (!d.Key("face", &f.face, 2)) f.face = FamilyOf(f.bytes);
        for (const Font& other : m_fonts)
            if (other.name == f.name) throw BuildError(d.Where() + ": font " + f.name + " is defined twice");
        // Glyph rectangles are places on the whole sheet, so the sheet is packed untrimmed.
        f.sheet = BakeGlyphs(f.bytes, f.options, f.where);
        f.bytes.clear();
        PackImage image;
        image.width = f.sheet.width;
        image.height = f.sheet.height;
        image.pixels = SheetPixels(f.sheet);
        image.trim = false;
        f.image = ctx.packer.Add(std::move(image));
        ctx.resourceNames["font"].push_back(f.name);
        m_fonts.push_back(std::move(f));
        return true;
    }
    void Write(BuildContext& ctx, FormWriter& w) override {
        if (m_fonts.empty()) return;
        w.OffsetList(m_fonts.size(), [&](size_t i) {
            const Font& f = m_fonts[i];
            w.Str(f.name);
            w.Str(f.face);
            w.I32(f.size);
            w.I32(f.bold);
            w.I32(f.italic);
            uint32_t aaLevel = f.options.antialias ? 3 : 0;
            w.U32((uint32_t)f.options.first | (aaLevel + 1) << 24);
            w.I32(f.options.last);
            ctx.packer.WriteEntryRef(w, f.image);
            w.F32(f.xscale);
            w.F32(f.yscale);
            w.OffsetList(f.sheet.glyphs.size(), [&](size_t g) {
                const BakedGlyph& b = f.sheet.glyphs[g];
                w.U16(b.ch);
                for (int16_t v : {b.x, b.y, b.width, b.height, b.advance, b.offset, (int16_t)0}) w.U16((uint16_t)v);
            });
        });
        // The sprite-font character map: the last 512 bytes of the chunk.
        for (int c = 0; c < 256; ++c) w.U16((uint16_t)(c < 128 ? c : '?'));
    }

private:
    struct Font {
        std::string name, face, where;
        std::vector<uint8_t> bytes;
        int size = 12;
        bool bold = false, italic = false;
        float xscale = 1, yscale = 1;
        BakeOptions options;
        BakedSheet sheet;
        int image = -1;
    };
    std::vector<Font> m_fonts;
};
} // namespace

std::unique_ptr<ChunkModule> MakeFontModule() { return std::make_unique<FontModule>(); }
