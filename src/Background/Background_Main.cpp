// The background table and the BGND chunk reader.
#include "Background/Background_Main.h"
#include "Graphics_API/Graphics_Services.h"
#include "IO/LoadSave_Http.h"
#include "Sprite/Sprite_Main.h"
#include "Sprite/Sprite_Table.h"
#include "Support/Support_Data_Structures.h"
#include "Base/Base_DataFile.h"
#include "Variable/Variable_BuiltIn.h"
#include <cstring>
#include <string>
#include <vector>

namespace {
ResourceTable<CBackground> g_table("__newbackground", false);
// Another name for the table's own list, so it must be declared after g_table. A background's
// number is its position here, and an empty slot holds null.
std::vector<CBackground*>& g_backgrounds = g_table.items;
} // namespace

void Background_FreeAll() { g_table.FreeAll(); }

void Background_Shutdown() { Background_FreeAll(); }

namespace {
// Returns false for a number without a background and then leaves both outputs as they were.
bool BackgroundSize(int32_t index, int32_t* w, int32_t* h) {
    CBackground* b = Background_Get(index);
    if (!b) return false;
    *w = b->width;
    *h = b->height;
    return true;
}
} // namespace

void Background_InstallChunkReader() {
    Runner_SetChunkReader("BGND", Background_Load);
    g_pfnBackgroundSize = BackgroundSize;
}

bool Background_Load(const DataView& file, uint32_t body, uint32_t length) {
    return g_table.Load(file, body, length, "BGND", "background");
}

// Backgrounds with a bitmap get a new texture, and then an entry that stores its index, hence the
// order. Those using an entry of the data file have no bitmap, so they pass through with that
// entry unchanged.
void Background_InitTextures() {
    for (CBackground* b : g_backgrounds)
        if (b) {
            b->RebuildTexture();
            b->EnsurePageEntry();
        }
}

int Background_Count() { return g_table.Count(); }
bool Background_Exists(int i) { return g_table.Has(i); }
CBackground* Background_Get(int i) { return g_table.Get(i); }
const char* Background_GetName(int i) { return g_table.Name(i); }
int Background_Find(const char* name) { return g_table.Find(name); }
bool Background_Delete(int i) { return g_table.Delete(i); }
int Background_Add(CBackground* b, const char* name) { return g_table.Add(b, name); }
int Background_AddEmpty() { return g_table.Add(new CBackground(), nullptr); }
// Assign alone would leave the copy sharing the data file's entry, so MakeBitmapFromTexture then
// gives it pixels of its own. If Assign already copied a bitmap, that second call does nothing.
int Background_Duplicate(int i) {
    if (!Background_Exists(i)) return -1;
    CBackground* b = new CBackground();
    b->Assign(g_backgrounds[i]);
    b->MakeBitmapFromTexture();
    return g_table.Add(b, nullptr);
}

namespace {
bool IsUrl(const char* name) { return std::strncmp(name, "http://", 7) == 0 || std::strncmp(name, "https://", 8) == 0; }

// What a download must remember until its answer comes. It keeps the number and not a pointer,
// because the background may be deleted meanwhile; OnImageLoaded looks it up again.
struct ImageRequest {
    int32_t index;
    bool removeBackground, smooth, preload;
};
// Fills the event's map whatever the outcome, but decodes only for status 200 with some data and a
// background still in the slot. The map's "status" depends on the received count alone: 0 for any
// data, -1 for none.
int OnImageLoaded(HTTP_REQ_CONTEXT* req, void* user, int* mapId) {
    ImageRequest* r = static_cast<ImageRequest*>(user);
    int received = req->m_Received.load(), status = req->m_HttpStatus.load();
    *mapId = DsMap_CreateFromPairs(4, "filename", 0.0, req->m_pURL ? req->m_pURL : "", "id", (double)r->index,
                                   (const char*)nullptr, "http_status", (double)status, (const char*)nullptr, "status",
                                   received > 0 ? 0.0 : -1.0, (const char*)nullptr);
    CBackground* b = Background_Get(r->index);
    if (status == 200 && received > 0 && b &&
        !b->LoadFromImageData(req->m_pData, (size_t)received, r->removeBackground, r->smooth, r->preload,
                              !r->removeBackground, false))
        GR_ConsoleOutput("Failed to decode data in Sprite_Add %s\n", req->m_pURL ? req->m_pURL : "");
    return eAsyncEvent_Image;
}
// Ends the life of the request made in Fetch, and clears the pointer so that it cannot be used or
// deleted again.
void FreeImageRequest(HTTP_REQ_CONTEXT* req) {
    delete static_cast<ImageRequest*>(req->m_pUserData);
    req->m_pUserData = nullptr;
}
void Fetch(const char* url, int index, bool removeBackground, bool smooth, bool preload) {
    g_HttpReportErrors = true;
    LoadSave_HttpGet(url, OnImageLoaded, FreeImageRequest, new ImageRequest{index, removeBackground, smooth, preload});
}
} // namespace

int Background_AddFromFile(const char* name, bool removeBackground, bool smooth, bool preload) {
    if (!name) return -1;
    if (IsUrl(name)) {
        // The number is returned at once with an empty background behind it; the image is filled
        // in when the answer arrives.
        int i = Background_AddEmpty();
        Fetch(name, i, removeBackground, smooth, preload);
        return i;
    }
    std::string mapped;
    // The path is resolved before a slot is added, so a missing file does not use up a number.
    if (!Sprite_MapImagePath(name, &mapped)) return -1;
    int i = Background_AddEmpty();
    g_backgrounds[i]->LoadFromFile(mapped.c_str(), removeBackground, smooth, preload, !removeBackground);
    return i;
}

int Background_AddFromFileAlpha(const char* name, bool preload) {
    std::string mapped;
    if (!name || !Sprite_MapImagePath(name, &mapped)) return -1;
    int i = Background_AddEmpty();
    // Passes fixed choices: background removal on, edge smoothing off and alpha kept.
    g_backgrounds[i]->LoadFromFile(mapped.c_str(), true, false, preload, true);
    return i;
}

namespace {
// The background of slot i, made (with a fresh name, as every background has one) when the slot is empty.
CBackground* SlotBackground(int i) {
    // The callers check the range of i first, as the list is indexed directly here.
    if (!g_backgrounds[i]) g_table.Store(i, new CBackground(), g_table.FreshName(i).c_str());
    return g_backgrounds[i];
}
} // namespace

bool Background_ReplaceFromFile(int i, const char* name, bool removeBackground, bool smooth, bool preload) {
    if (i < 0 || i >= (int)g_backgrounds.size() || !name) return false;
    if (IsUrl(name)) {
        // Fills an empty slot first, since OnImageLoaded drops an image whose slot holds no
        // background.
        SlotBackground(i);
        Fetch(name, i, removeBackground, smooth, preload);
        // False here does not mean failure: the request has been started, and its result comes
        // with the event.
        return false;
    }
    std::string mapped;
    if (!Sprite_MapImagePath(name, &mapped)) return false;
    // LoadFromFile returns true even when decoding fails, so true here says only that the path was
    // found.
    return SlotBackground(i)->LoadFromFile(mapped.c_str(), removeBackground, smooth, preload, !removeBackground);
}

bool Background_ReplaceFromFileAlpha(int i, const char* name, bool preload) {
    if (i < 0 || i >= (int)g_backgrounds.size() || !name) return false;
    std::string mapped;
    if (!Sprite_MapImagePath(name, &mapped)) return false;
    return SlotBackground(i)->LoadFromFile(mapped.c_str(), true, false, preload, true);
}
bool Background_Assign(int dst, int src) {
    if (!Background_Exists(src) || dst < 0 || dst >= (int)g_backgrounds.size()) return false;
    // Must come before Assign, which clears its destination first and would so wipe the source.
    if (dst == src) return true;
    SlotBackground(dst)->Assign(g_backgrounds[src]);
    return true;
}
