// Skeleton sprites: the skeleton data of a sprite of the skeleton kind, read from a sprite record's blocks or from
// a JSON and an atlas file, the page textures of its atlas, and the name lists scripts ask for.
#include "Animation/SkeletonAnimation_Class.h"
#include "Base/Base_Common.h"
#include "Code/Code_Main.h"
#include "Graphics_API/Graphics_Services.h"
#include "Graphics_API/Graphics_Display.h"
#include "Graphics_API/Graphics_Textures.h"
#include "Graphics_API/PNG_Main.h"
#include "Support/LoadSave.h"
#include "Platform/MemoryManager.h"
#include "Sprite/Sprite_Skeleton.h"
#include "Support/Support_Data_Structures.h"
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>

using namespace Skeleton;

void SkeletonBlock_Scramble(uint8_t* bytes, size_t length) {
    uint8_t key = kSkeletonScrambleSeed;
    for (size_t i = 0; i < length; i++) {
        bytes[i] = (uint8_t)(bytes[i] + key);
        key = (uint8_t)(key * (key + 1));
    }
}

void SkeletonBlock_Unscramble(uint8_t* bytes, size_t length) {
    uint8_t key = kSkeletonScrambleSeed;
    for (size_t i = 0; i < length; i++) {
        bytes[i] = (uint8_t)(bytes[i] - key);
        key = (uint8_t)(key * (key + 1));
    }
}

namespace {
// A page texture once made (or found impossible): the texture-table id + 1 (0: none) and the image's size (0 when
// it could not be read).
struct PageTexture {
    int texture = 0;
    int32_t width = 0, height = 0;
};

// What the page-texture hook reads while an atlas is made: the record's page image (none for files), with the
// page size the record gives. An atlas may name one image on any number of pages: each image becomes one texture,
// which every page showing it shares, so that a text of many pages costs no more than the images it names.
struct PageSource {
    const uint8_t* image = nullptr;
    size_t length = 0;
    int32_t width = 0, height = 0;
    bool imageTried = false; // the record's image was decoded for an earlier page: `made` holds the outcome
    PageTexture made;
    std::unordered_map<std::string, PageTexture> files; // by path, for atlases read from files
};
PageSource g_page;
// Set only while an atlas of a skeleton sprite is made or destroyed: then, and only then, page textures are freed
// with their atlas, each once however many pages share it (atlases built around sprite frames never free those
// textures).
std::unordered_set<int>* g_freeing = nullptr;

// A page's texture field holds the texture-table id + 1 (0: none).
int MakeTexture(const uint32_t* pixels, int32_t w, int32_t h) {
    if (!GR_D3D_HasDevice()) return 0;
    int id = GR_Texture_CreateFromData(w, h, (const uint8_t*)pixels, (size_t)w * h * 4);
    return id >= 0 ? id + 1 : 0;
}

void CreatePageTexture(AtlasPage* page, const char* path) {
    if (g_page.image) {
        if (!g_page.imageTried) {
            int32_t w = 0, h = 0;
            uint32_t* pixels = GR_PNG_Decode(g_page.image, g_page.length, &w, &h, false);
            if (pixels && w > 0 && h > 0) g_page.made = {MakeTexture(pixels, w, h), g_page.width, g_page.height};
            GR_PNG_Release();
            g_page.imageTried = true;
        }
        if (g_page.made.width > 0) {
            page->width = g_page.made.width;
            page->height = g_page.made.height;
        }
        page->texture = g_page.made.texture;
        return;
    }
    if (!path || !*path) return;
    auto known = g_page.files.find(path);
    if (known == g_page.files.end()) {
        PageTexture made;
        char mapped[1024];
        bool found = LoadSave_SaveFileExists(path) ? LoadSave_MapSavePath(mapped, sizeof mapped, path)
                     : LoadSave_BundleFileExists(path) && LoadSave_MapBundlePath(mapped, sizeof mapped, path);
        size_t size = 0;
        uint8_t* bytes = found ? LoadSave_ReadWholeFile(mapped, &size) : nullptr;
        if (bytes) {
            int32_t w = 0, h = 0;
            uint32_t* pixels = GR_PNG_Decode(bytes, size, &w, &h, false);
            if (pixels && w > 0 && h > 0) made = {MakeTexture(pixels, w, h), w, h};
            GR_PNG_Release();
            MEM_FREE(bytes);
        }
        known = g_page.files.emplace(path, made).first;
    }
    if (known->second.width > 0) {
        page->width = known->second.width;
        page->height = known->second.height;
    }
    page->texture = known->second.texture;
}

void DisposePageTexture(AtlasPage* page) {
    if (page->texture > 0 && g_freeing && g_freeing->insert(page->texture).second)
        GR_Texture_FreeByIndex(page->texture - 1);
}

// Makes the atlas of a skeleton sprite; the textures of an atlas refused part way are freed with it.
Atlas* CreateAtlas(const char* text, int length) {
    std::unordered_set<int> freed;
    g_freeing = &freed;
    Atlas* atlas = Atlas_Create(text, length, "");
    g_freeing = nullptr;
    g_page = {};
    return atlas;
}

// The whole file from the save area, else from beside the game; empty when it is in neither place.
bool ReadGameFile(const std::string& name, std::vector<char>* out) {
    char mapped[1024];
    bool found = LoadSave_SaveFileExists(name.c_str()) ? LoadSave_MapSavePath(mapped, sizeof mapped, name.c_str())
                 : LoadSave_BundleFileExists(name.c_str()) &&
                       LoadSave_MapBundlePath(mapped, sizeof mapped, name.c_str());
    if (!found) return false;
    size_t size = 0;
    uint8_t* bytes = LoadSave_ReadWholeFile(mapped, &size);
    if (!bytes) return false;
    out->assign((const char*)bytes, (const char*)bytes + size);
    out->push_back('\0');
    MEM_FREE(bytes);
    return true;
}

void AddString(CDS_List* list, const char* text) {
    QNValue v = QNValue_MakeUndefined();
    QNValue_MakeString(&v, text ? text : "");
    list->Add(&v);
    QNValue_Free(&v);
}
} // namespace

void Skeleton_InstallSpriteServices() {
    // Sprites of the skeleton kind reach skeleton sprites through these.
    g_SkeletonSpriteServices.fromBlocks = [](const uint8_t* blocks, uint32_t json, uint32_t atlas, uint32_t image,
                                             int32_t width, int32_t height) {
        return new CSkeletonSprite(blocks, json, atlas, image, width, height);
    };
    g_SkeletonSpriteServices.fromFile = [](const char* path) -> CSkeletonSprite* {
        CSkeletonSprite* s = new CSkeletonSprite(path);
        if (!s->IsValid()) {
            delete s;
            return nullptr;
        }
        return s;
    };
    g_SkeletonSpriteServices.free = [](CSkeletonSprite* s) { Skeleton_FreeSprite(s); };
    g_SkeletonSpriteServices.createPageTextures = [](CSkeletonSprite* s) { s->CreatePageTextures(); };
    g_SkeletonSpriteServices.draw = [](CSkeletonSprite* s, int frame, float x, float y, float xs, float ys,
                                       float angle, int colour, float alpha) {
        s->Draw(frame, x, y, xs, ys, angle, colour, alpha);
    };
}

CSkeletonSprite::CSkeletonSprite(const uint8_t* blocks, uint32_t jsonLength, uint32_t atlasLength, uint32_t imageLength,
                                 int32_t pageWidth, int32_t pageHeight) {
    // The texts end at their lengths: each gets a terminator of its own.
    m_json.assign((const char*)blocks, (const char*)blocks + jsonLength);
    m_atlas.assign((const char*)blocks + jsonLength, (const char*)blocks + jsonLength + atlasLength);
    m_image.assign(blocks + jsonLength + atlasLength, blocks + jsonLength + atlasLength + imageLength);
    SkeletonBlock_Unscramble((uint8_t*)m_json.data(), m_json.size());
    SkeletonBlock_Unscramble((uint8_t*)m_atlas.data(), m_atlas.size());
    m_json.push_back('\0');
    m_pageWidth = pageWidth;
    m_pageHeight = pageHeight;
    LoadBlocks();
}

void CSkeletonSprite::LoadBlocks() {
    g_page = {m_image.data(), m_image.size(), m_pageWidth, m_pageHeight};
    atlas = CreateAtlas(m_atlas.data(), (int)m_atlas.size());
    if (!atlas) {
        Skeleton_ReportError("the atlas text is damaged");
        return;
    }
    reader = SkeletonJson_Create(atlas);
    data = SkeletonJson_ReadSkeletonData(reader, m_json.data());
    m_json.clear();
    m_json.shrink_to_fit();
    m_atlas.clear();
    m_atlas.shrink_to_fit();
    // The image stays only while a page still waits for its texture.
    bool waiting = false;
    for (AtlasPage* p = atlas->pages; p; p = p->next) waiting |= p->texture == 0;
    if (!waiting || m_image.empty()) {
        m_image.clear();
        m_image.shrink_to_fit();
    }
}

void CSkeletonSprite::CreatePageTextures() {
    if (!atlas || m_image.empty() || !GR_D3D_HasDevice()) return;
    g_page = {m_image.data(), m_image.size(), m_pageWidth, m_pageHeight};
    for (AtlasPage* p = atlas->pages; p; p = p->next)
        if (p->texture == 0) CreatePageTexture(p, nullptr);
    g_page = {};
    m_image.clear();
    m_image.shrink_to_fit();
}

CSkeletonSprite::CSkeletonSprite(const char* path) {
    if (!path) return;
    std::string p = path, extension = ".json";
    size_t dot = p.find_last_of('.');
    size_t slash = p.find_last_of("/\\");
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        // The skeleton is the file named, in whatever letter case its extension is written.
        extension = p.substr(dot);
        p.resize(dot);
    }
    slash = p.find_last_of("/\\");
    std::string folder = slash == std::string::npos ? "" : p.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
    LoadFiles(name.c_str(), folder.c_str(), extension.c_str());
}

bool CSkeletonSprite::LoadFiles(const char* name, const char* folder, const char* jsonExtension) {
    std::string base = std::string(folder ? folder : "") + (name ? name : "");
    std::vector<char> atlasText, jsonText;
    if (!ReadGameFile(base + ".atlas", &atlasText) || !ReadGameFile(base + jsonExtension, &jsonText)) return false;
    g_page = {};
    atlas = CreateAtlas(atlasText.data(), (int)atlasText.size() - 1);
    if (!atlas) {
        Skeleton_ReportError("the atlas text is damaged");
        GR_ConsoleOutput("Error: %s\n", "the atlas text is damaged");
        return false;
    }
    if (AtlasRegion* r = atlas->regions)
        GR_ConsoleOutput("First region name: %s, x: %d, y: %d\n", r->name ? r->name : "", r->x, r->y);
    if (AtlasPage* pg = atlas->pages)
        GR_ConsoleOutput("First page name: %s, size: %d, %d\n", pg->name ? pg->name : "", pg->width, pg->height);
    reader = SkeletonJson_Create(atlas);
    data = SkeletonJson_ReadSkeletonData(reader, jsonText.data());
    if (data) {
        if (data->defaultSkin) GR_ConsoleOutput("Default skin name: %s\n", data->defaultSkin->name);
    } else {
        GR_ConsoleOutput("Error: %s\n", reader->error ? reader->error : "");
    }
    return data != nullptr;
}

CSkeletonSprite::~CSkeletonSprite() {
    Skeleton_ForgetData(data);
    if (data) SkeletonData_Dispose(data);
    if (reader) SkeletonJson_Dispose(reader);
    std::unordered_set<int> freed;
    g_freeing = &freed;
    if (atlas) Atlas_Dispose(atlas);
    g_freeing = nullptr;
}

void CSkeletonSprite::ListAnimations(int id) const {
    DsMutexHold hold;
    CDS_List* list = g_DsLists.Get(id);
    if (!list || !data) return;
    for (int i = 0; i < data->animationsCount; i++) AddString(list, data->animations[i]->name);
}

void CSkeletonSprite::ListSkins(int id) const {
    DsMutexHold hold;
    CDS_List* list = g_DsLists.Get(id);
    if (!list || !data) return;
    for (int i = 0; i < data->skinsCount; i++) AddString(list, data->skins[i]->name);
}

void CSkeletonSprite::ListSlots(int id) const {
    if (!data) return;
    {
        DsMutexHold hold;
        if (!g_DsLists.Get(id)) return;
    }
    for (int i = 0; i < data->slotsCount; i++) {
        const SlotData* s = data->slots[i];
        int map = DsMap_CreateFromPairs(3, "name", 0.0, s->name, "bone", 0.0, s->boneData->name, "attachment", 0.0,
                                        s->attachmentName ? s->attachmentName : "(none)");
        DsMutexHold hold;
        if (CDS_List* list = g_DsLists.Get(id)) {
            QNValue v = QNValue_MakeReal(map);
            list->Add(&v);
        }
    }
}

void Skeleton_InstallAtlasHooks() {
    AtlasTextureHooks hooks;
    hooks.createTexture = CreatePageTexture;
    hooks.disposeTexture = DisposePageTexture;
    Atlas_SetTextureHooks(hooks);
}
