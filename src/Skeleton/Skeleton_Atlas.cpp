// Texture atlases: pages and the regions on them, read from the atlas text that comes with a skeleton.
#include "Skeleton/Skeleton_Runtime.h"
#include <cstdint>
#include <cstring>
#include <string>

namespace Skeleton {

// Parses atlas text into an Atlas that owns a linked list of pages and one of regions, and finds
// regions in it by name. Atlas_Create pulls lines through a Reader: the first non-empty line names
// a page and its settings follow, later ones each start a region on that page, and an empty line
// ends the page. Names are duplicated with CopyText, so the source text can go once parsing is
// over. Textures are made and released through hooks shared by all atlases, which must be set
// before the first atlas is read. A malformed entry disposes the whole partial atlas and gives
// null.
char* CopyText(const char* text) {
    if (!text) return nullptr;
    std::size_t n = std::strlen(text);
    char* out = static_cast<char*>(Allocate(n + 1, __FILE__, __LINE__));
    std::memcpy(out, text, n + 1);
    return out;
}

namespace {

AtlasTextureHooks g_hooks;

// The position in these tables sets the stored number, so the order must not change.
const char* const kFormats[] = {"Alpha", "Intensity", "LuminanceAlpha", "RGB565", "RGBA4444", "RGB888", "RGBA8888"};
const char* const kFilterNames[] = {"Nearest", "Linear", "MipMap", "MipMapNearestNearest", "MipMapLinearNearest",
                                    "MipMapNearestLinear", "MipMapLinearLinear"};

// Gives the position plus one, keeping 0 for an unknown word: "Linear" gives 2. The comparison is
// case-sensitive.
int IndexIn(const char* const* table, int n, const std::string& value) {
    for (int i = 0; i < n; ++i)
        if (value == table[i]) return i + 1;
    return 0;
}

// Cuts spaces and control characters, including the carriage return of a Windows line end. The
// unsigned comparison keeps bytes above 127, as in UTF-8 names, from counting as negative and
// being cut.
std::string Trim(const char* begin, const char* end) {
    while (begin < end && static_cast<unsigned char>(*begin) <= ' ') ++begin;
    while (end > begin && static_cast<unsigned char>(end[-1]) <= ' ') --end;
    return std::string(begin, end);
}

// Base-10 integer from the start of the value, 0 when there is none; held to the int range.
int ToInt(const std::string& s) {
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    long long v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        v = v * 10 + (s[i] - '0');
        // Holding the value at each digit keeps the next multiplication by ten far inside the
        // 64-bit range, however long the number is. Reading stops at the first other character, so
        // "-12px" gives -12.
        if (v > 2147483647LL) v = 2147483647LL;
    }
    return static_cast<int>(negative ? -v : v);
}

// Lines of the text, trimmed, read one at a time.
struct Reader {
    const char* p;
    const char* end;

    // False means the end of the text only. An empty line is returned as an empty string, which
    // Atlas_Create needs to see where a page ends.
    bool NextLine(std::string& out) {
        if (p >= end) return false;
        const char* start = p;
        while (p < end && *p != '\n') ++p;
        out = Trim(start, p);
        if (p < end) ++p;
        return true;
    }

    // A value line: the text after ':'. False when the line is missing or has no ':'.
    bool Value(std::string& out) {
        std::string line;
        if (!NextLine(line)) return false;
        std::size_t colon = line.find(':');
        if (colon == std::string::npos) return false;
        out = Trim(line.c_str() + colon + 1, line.c_str() + line.size());
        return true;
    }

    // A tuple line: up to four values after ':' split by commas, the fourth taking the rest. Gives the count.
    int Tuple(std::string values[4]) {
        std::string line;
        if (!NextLine(line)) return 0;
        std::size_t colon = line.find(':');
        if (colon == std::string::npos) return 0;
        std::size_t at = colon + 1;
        int n = 0;
        // "size: 64, 32" fills two entries and gives 2. Entries past the count keep what they
        // held, so the count tells which are current.
        for (; n < 3; ++n) {
            std::size_t comma = line.find(',', at);
            if (comma == std::string::npos) break;
            values[n] = Trim(line.c_str() + at, line.c_str() + comma);
            at = comma + 1;
        }
        values[n] = Trim(line.c_str() + at, line.c_str() + line.size());
        return n + 1;
    }
};

// The page is left alone, since regions only point to it and the atlas frees it from its own list.
void DisposeRegion(AtlasRegion* r) {
    Free(r->name);
    Free(r->splits);
    Free(r->pads);
    Free(r);
}

// The array belongs to the region it is stored in and is freed by DisposeRegion.
int* FourInts(const std::string v[4]) {
    int* out = static_cast<int*>(AllocateZeroed(4, sizeof(int), __FILE__, __LINE__));
    for (int i = 0; i < 4; ++i) out[i] = ToInt(v[i]);
    return out;
}

} // namespace

void Atlas_SetTextureHooks(const AtlasTextureHooks& hooks) { g_hooks = hooks; }

AtlasPage* AtlasPage_Create(const char* name) {
    auto* page = static_cast<AtlasPage*>(AllocateZeroed(1, sizeof(AtlasPage), __FILE__, __LINE__));
    page->name = CopyText(name);
    // 1 is the value for an axis that the page's wrap line does not name; Atlas_Create sets 2 for
    // one it does.
    page->uWrap = page->vWrap = 1;
    return page;
}

AtlasRegion* AtlasRegion_Create() {
    return static_cast<AtlasRegion*>(AllocateZeroed(1, sizeof(AtlasRegion), __FILE__, __LINE__));
}

Atlas* Atlas_Create(const char* text, int length, const char* folder) {
    if (!text || length < 0) return nullptr;
    auto* atlas = static_cast<Atlas*>(AllocateZeroed(1, sizeof(Atlas), __FILE__, __LINE__));
    // The two tail pointers keep both lists in the order of the text, which decides the match in
    // Atlas_FindRegion.
    AtlasPage* lastPage = nullptr;
    AtlasRegion* lastRegion = nullptr;
    AtlasPage* page = nullptr;
    Reader in{text, text + length};
    std::string line, v[4];
    std::string dir = folder ? folder : "";
    // Pages and regions are linked into the atlas before their lines are read, so disposing the
    // atlas also frees the unfinished one. The dispose hook can therefore receive a page for which
    // the create hook has not run.
    auto fail = [&]() -> Atlas* {
        Atlas_Dispose(atlas);
        return nullptr;
    };
    while (in.NextLine(line)) {
        if (line.empty()) {
            // The next non-empty line is then read as a page name and not as a region.
            page = nullptr;
            continue;
        }
        if (!page) {
            page = AtlasPage_Create(line.c_str());
            page->atlas = atlas;
            if (lastPage) lastPage->next = page; else atlas->pages = page;
            lastPage = page;
            int n = in.Tuple(v);
            if (n == 0) return fail();
            // The size line is optional and is known by its two values. Without it, the tuple just
            // read is already the format line and the page size stays 0.
            if (n == 2) {
                page->width = ToInt(v[0]);
                page->height = ToInt(v[1]);
                if (!in.Tuple(v)) return fail();
            }
            page->format = IndexIn(kFormats, 7, v[0]);
            if (!in.Tuple(v)) return fail();
            page->minFilter = IndexIn(kFilterNames, 7, v[0]);
            page->magFilter = IndexIn(kFilterNames, 7, v[1]);
            std::string wrap;
            if (!in.Value(wrap)) return fail();
            if (wrap == "x") page->uWrap = 2;
            else if (wrap == "y") page->vWrap = 2;
            else if (wrap == "xy") page->uWrap = page->vWrap = 2;
            std::string path = dir;
            // A separator is added only when the folder lacks one: "skins" and "page.png" give
            // "skins/page.png".
            if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
            path += line;
            // Called once the page's header is complete, so the hook can use its filters and
            // wraps, but before the page's regions exist.
            if (g_hooks.createTexture) g_hooks.createTexture(page, path.c_str());
            continue;
        }
        AtlasRegion* region = AtlasRegion_Create();
        region->name = CopyText(line.c_str());
        region->page = page;
        if (lastRegion) lastRegion->next = region; else atlas->regions = region;
        lastRegion = region;
        std::string value;
        if (!in.Value(value)) return fail();
        region->rotate = value == "true";
        if (in.Tuple(v) != 2) return fail();
        region->x = ToInt(v[0]);
        region->y = ToInt(v[1]);
        if (in.Tuple(v) != 2) return fail();
        region->width = ToInt(v[0]);
        region->height = ToInt(v[1]);
        // A region lies inside its page (when the page's size is known): its texture coordinates are then within
        // [0, 1].
        int64_t right = (int64_t)region->x + (region->rotate ? region->height : region->width);
        // A rotated region lies on its side, so its height runs across the page and its width
        // down: at x 10 and y 0 with width 30 and height 20, it ends at 30 across and 30 down. The
        // sums are 64-bit so that large values cannot overflow and slip past the test.
        int64_t bottom = (int64_t)region->y + (region->rotate ? region->width : region->height);
        if (page->width > 0 && page->height > 0 &&
            (region->x < 0 || region->y < 0 || region->width < 0 || region->height < 0 || right > page->width ||
             bottom > page->height))
            return fail();
        float pw = static_cast<float>(page->width), ph = static_cast<float>(page->height);
        float rx = static_cast<float>(region->x), ry = static_cast<float>(region->y);
        float rw = static_cast<float>(region->width), rh = static_cast<float>(region->height);
        region->u = rx / pw;
        region->v = ry / ph;
        // The same swap as in the bounds test. An unrotated region at x 16, 32 wide on a page of
        // 128, gets u 0.125 and u2 0.375.
        if (region->rotate) {
            region->u2 = (rx + rh) / pw;
            region->v2 = (ry + rw) / ph;
        } else {
            region->u2 = (rx + rw) / pw;
            region->v2 = (ry + rh) / ph;
        }
        int n = in.Tuple(v);
        if (n == 0) return fail();
        // Splits and pads are optional and have four values, unlike the original size that
        // follows. Each four-value line is stored and the next one read, so v holds the original
        // size when this block ends.
        if (n == 4) {
            region->splits = FourInts(v);
            n = in.Tuple(v);
            if (n == 0) return fail();
            if (n == 4) {
                region->pads = FourInts(v);
                if (!in.Tuple(v)) return fail();
            }
        }
        region->originalWidth = ToInt(v[0]);
        region->originalHeight = ToInt(v[1]);
        if (!in.Tuple(v)) return fail();
        region->offsetX = ToInt(v[0]);
        region->offsetY = ToInt(v[1]);
        if (!in.Value(value)) return fail();
        region->index = ToInt(value);
    }
    return atlas;
}

AtlasRegion* Atlas_FindRegion(const Atlas* atlas, const char* name) {
    if (!atlas || !name) return nullptr;
    const char* slash = std::strrchr(name, '/');
    // Lets a name with a path match a region stored under its last part: "body/arm" finds
    // "body/arm" or "arm", whichever comes first in the list. A name ending in a slash has no last
    // part and matches only in full.
    const char* last = slash && slash[1] ? slash + 1 : nullptr;
    for (AtlasRegion* r = atlas->regions; r; r = r->next) {
        if (!r->name) continue;
        if (std::strcmp(r->name, name) == 0) return r;
        if (last && std::strcmp(r->name, last) == 0) return r;
    }
    return nullptr;
}

void Atlas_Dispose(Atlas* atlas) {
    if (!atlas) return;
    for (AtlasPage* page = atlas->pages; page;) {
        AtlasPage* next = page->next;
        // The hook runs before the name and page are freed, so it can still read them.
        if (g_hooks.disposeTexture) g_hooks.disposeTexture(page);
        Free(page->name);
        Free(page);
        page = next;
    }
    for (AtlasRegion* r = atlas->regions; r;) {
        AtlasRegion* next = r->next;
        DisposeRegion(r);
        r = next;
    }
    Free(atlas);
}

} // namespace Skeleton
