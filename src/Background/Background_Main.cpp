// The background table and the BGND chunk reader.
#include "Background/Background_Main.h"
#include "Graphics_API/Graphics_API.h"
#include "IO/LoadSave_Http.h"
#include "Sprite/Sprite_Main.h"
#include "Support/Support_Data_Structures.h"
#include "Runner/Runner_Data.h"
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {
std::vector<CBackground*> g_backgrounds;
std::vector<std::string*> g_names;

int Append(CBackground* b, const char* name) {
    int i = (int)g_backgrounds.size();
    char made[40];
    if (!name) {
        std::snprintf(made, sizeof made, "__newbackground%d", i);
        name = made;
    }
    g_backgrounds.push_back(b);
    g_names.push_back(new std::string(name));
    return i;
}
} // namespace

void Background_FreeAll() {
    for (CBackground* b : g_backgrounds) delete b;
    for (std::string* n : g_names) delete n;
    g_backgrounds.clear();
    g_names.clear();
}

void Background_Shutdown() { Background_FreeAll(); }

bool Background_Load(const DataView& file, uint32_t body, uint32_t length) {
    Background_FreeAll();
    int32_t n;
    if (!file.List(body, body + length, &n)) return Runner_Damaged("BGND: the background count does not fit the chunk");
    g_backgrounds.assign(n, nullptr);
    g_names.assign(n, nullptr);
    for (int32_t i = 0; i < n; i++) {
        uint32_t off, nameOff;
        file.U32(body + 4 + 4 * i, &off);
        if (off == 0) continue;
        const char* name;
        if (!file.U32(off, &nameOff) || !file.Text(nameOff, &name))
            return Runner_Damaged("BGND: the name of background %d lies outside the file", i);
        CBackground* b = new CBackground();
        const char* why = nullptr;
        if (!b->LoadFromRecord(file, off, g_GR_LayerFormat, &why)) {
            delete b;
            return Runner_Damaged("BGND: background %d: %s", i, why);
        }
        g_backgrounds[i] = b;
        g_names[i] = new std::string(name ? name : "");
    }
    return true;
}

void Background_InitTextures() {
    for (CBackground* b : g_backgrounds)
        if (b) {
            b->RebuildTexture();
            b->EnsurePageEntry();
        }
}

int Background_Count() { return (int)g_backgrounds.size(); }
bool Background_Exists(int i) { return i >= 0 && i < (int)g_backgrounds.size() && g_backgrounds[i]; }
CBackground* Background_Get(int i) { return i >= 0 && i < (int)g_backgrounds.size() ? g_backgrounds[i] : nullptr; }
const char* Background_GetName(int i) { return Background_Exists(i) ? g_names[i]->c_str() : "<undefined>"; }
int Background_Find(const char* name) {
    if (!name) return -1;
    for (size_t i = 0; i < g_backgrounds.size(); i++)
        if (g_backgrounds[i] && *g_names[i] == name) return (int)i;
    return -1;
}
bool Background_Delete(int i) {
    if (!Background_Exists(i)) return false;
    delete g_backgrounds[i];
    delete g_names[i];
    g_backgrounds[i] = nullptr;
    g_names[i] = nullptr;
    return true;
}
int Background_Add(CBackground* b, const char* name) { return Append(b, name); }
int Background_AddEmpty() { return Append(new CBackground(), nullptr); }
int Background_Duplicate(int i) {
    if (!Background_Exists(i)) return -1;
    CBackground* b = new CBackground();
    b->Assign(g_backgrounds[i]);
    b->MakeBitmapFromTexture();
    return Append(b, nullptr);
}

namespace {
bool IsUrl(const char* name) { return std::strncmp(name, "http://", 7) == 0 || std::strncmp(name, "https://", 8) == 0; }

struct ImageRequest {
    int32_t index;
    bool removeBackground, smooth, preload;
};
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
        int i = Background_AddEmpty();
        Fetch(name, i, removeBackground, smooth, preload);
        return i;
    }
    std::string mapped;
    if (!Sprite_MapImagePath(name, &mapped)) return -1;
    int i = Background_AddEmpty();
    g_backgrounds[i]->LoadFromFile(mapped.c_str(), removeBackground, smooth, preload, !removeBackground);
    return i;
}

int Background_AddFromFileAlpha(const char* name, bool preload) {
    std::string mapped;
    if (!name || !Sprite_MapImagePath(name, &mapped)) return -1;
    int i = Background_AddEmpty();
    g_backgrounds[i]->LoadFromFile(mapped.c_str(), true, false, preload, true);
    return i;
}

bool Background_ReplaceFromFile(int i, const char* name, bool removeBackground, bool smooth, bool preload) {
    if (i < 0 || i >= (int)g_backgrounds.size() || !name) return false;
    if (IsUrl(name)) {
        if (!g_backgrounds[i]) g_backgrounds[i] = new CBackground();
        Fetch(name, i, removeBackground, smooth, preload);
        return false;
    }
    std::string mapped;
    if (!Sprite_MapImagePath(name, &mapped)) return false;
    if (!g_backgrounds[i]) g_backgrounds[i] = new CBackground();
    return g_backgrounds[i]->LoadFromFile(mapped.c_str(), removeBackground, smooth, preload, !removeBackground);
}

bool Background_ReplaceFromFileAlpha(int i, const char* name, bool preload) {
    if (i < 0 || i >= (int)g_backgrounds.size() || !name) return false;
    std::string mapped;
    if (!Sprite_MapImagePath(name, &mapped)) return false;
    if (!g_backgrounds[i]) g_backgrounds[i] = new CBackground();
    return g_backgrounds[i]->LoadFromFile(mapped.c_str(), true, false, preload, true);
}
bool Background_Assign(int dst, int src) {
    if (!Background_Exists(src) || dst < 0 || dst >= (int)g_backgrounds.size()) return false;
    if (dst == src) return true;
    if (!g_backgrounds[dst]) g_backgrounds[dst] = new CBackground();
    g_backgrounds[dst]->Assign(g_backgrounds[src]);
    return true;
}
