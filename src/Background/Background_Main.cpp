// The background table and the BGND chunk reader.
#include "Background/Background_Main.h"
#include "Graphics_API/Graphics_API.h"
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
    return Append(b, nullptr);
}
bool Background_Assign(int dst, int src) {
    if (!Background_Exists(src) || dst < 0 || dst >= (int)g_backgrounds.size()) return false;
    if (dst == src) return true;
    if (!g_backgrounds[dst]) g_backgrounds[dst] = new CBackground();
    g_backgrounds[dst]->Assign(g_backgrounds[src]);
    return true;
}
