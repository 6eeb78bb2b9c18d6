// The path table.
#include "Path/Path_Main.h"
#include "Code/VM_Error.h"
#include "Object/Object_Main.h"
#include <cstring>
#include <memory>
#include <vector>

namespace {
// Holds the paths in a vector whose index is the path id, filled by Path_Load from the file and by
// Path_Add at run time. A slot without a path stays in place, so other ids never shift, and
// lookups by id go through Path_Get, which gives null for it. Each path is owned through a
// pointer, so it keeps its address when the table grows, until it is deleted or the table is freed
// or loaded again.
struct Slot {
    std::unique_ptr<CPath> path;
    std::string name;
};
std::vector<Slot> g_paths;
} // namespace

void Path_Init() { Path_Free(); }

void Path_Free() { std::vector<Slot>().swap(g_paths); }

bool Path_Load(const DataView& file, uint32_t body, uint32_t length, std::string* error) {
    // The old table goes first, so a failed load leaves no paths at all.
    Path_Free();
    int32_t count = 0;
    if (!file.List(body, body + length, &count)) {
        *error = "PATH chunk is damaged";
        return false;
    }
    g_paths.resize((size_t)count);
    for (int32_t i = 0; i < count; ++i) {
        uint32_t rec = 0, nameOffset = 0, points = 0;
        int32_t kind = 0, closed = 0, precision = 0;
        const char* name = nullptr;
        file.U32(body + 4 + 4 * (uint32_t)i, &rec);
        // A zero offset leaves an empty slot, which keeps later ids equal to their index in the
        // file.
        if (!rec) continue;
        if (!file.U32(rec, &nameOffset) || !file.I32(rec + 4, &kind) || !file.I32(rec + 8, &closed) ||
            !file.I32(rec + 12, &precision) || !file.U32(rec + 16, &points) || !file.Text(nameOffset, &name)) {
            *error = "PATH path record is damaged";
            Path_Free();
            return false;
        }
        // Points of 12 bytes follow a 20-byte header. Dividing the room left, rather than
        // multiplying the count, cannot overflow: 1000 bytes with rec at 500 allow 480 / 12 = 40
        // points. It also comes before the list is allocated.
        if (points > (file.size - rec - 20) / 12) {
            *error = "PATH point count does not fit the file";
            Path_Free();
            return false;
        }
        std::vector<PathControlPoint> list(points);
        // Relies on PathControlPoint being exactly three floats in the file's order: x, y, speed.
        for (uint32_t k = 0; k < points; ++k) std::memcpy(&list[k], file.base + rec + 20 + 12 * k, 12);
        g_paths[(size_t)i].path = std::make_unique<CPath>();
        g_paths[(size_t)i].path->Load(kind, closed != 0, precision, list);
        g_paths[(size_t)i].name = name ? name : "";
    }
    return true;
}

int32_t Path_Count() { return (int32_t)g_paths.size(); }

CPath* Path_Get(int32_t id) { return id >= 0 && id < Path_Count() ? g_paths[(size_t)id].path.get() : nullptr; }

bool Path_Exists(int32_t id) { return Path_Get(id) != nullptr; }

const char* Path_GetName(int32_t id) { return Path_Exists(id) ? g_paths[(size_t)id].name.c_str() : "<undefined>"; }

int32_t Path_Find(const char* name) {
    if (!name) return -1;
    // The first match wins when names repeat; empty slots are passed over.
    for (size_t i = 0; i < g_paths.size(); ++i)
        if (g_paths[i].path && g_paths[i].name == name) return (int32_t)i;
    return -1;
}

int32_t Path_Add() {
    // Always appends, never filling a deleted slot, so an old id does not come to mean a new path.
    int32_t id = Path_Count();
    Slot s;
    s.path = std::make_unique<CPath>();
    s.name = "__newpath" + std::to_string(id);
    g_paths.push_back(std::move(s));
    return id;
}

int32_t Path_Duplicate(int32_t id) {
    if (!Path_Exists(id)) return -1;
    int32_t copy = Path_Add();
    // Both slots are indexed only after Path_Add, which may have moved the table.
    g_paths[(size_t)copy].path->Assign(*g_paths[(size_t)id].path);
    return copy;
}

bool Path_Assign(int32_t target, int32_t source) {
    if (!Path_Exists(source) || target < 0 || target >= Path_Count()) return false;
    if (target == source) {
        Error_Report("ERROR: Can not assign a path to itself!", false);
        return false;
    }
    Slot& t = g_paths[(size_t)target];
    // Only the path is copied: the target keeps its name, which is empty if the slot was deleted
    // before.
    if (!t.path) t.path = std::make_unique<CPath>();
    t.path->Assign(*g_paths[(size_t)source].path);
    return true;
}

bool Path_Delete(int32_t id) {
    if (!Path_Exists(id)) return false;
    // Frees the path but keeps the slot; pointers obtained from Path_Get for this id are dangling
    // from here on.
    g_paths[(size_t)id].path.reset();
    g_paths[(size_t)id].name.clear();
    return true;
}

void Path_InstallInstanceServices() {
    g_InstanceServices.pathInfo = [](int32_t id, double* length) {
        // Looked up afresh on each call, so a path deleted meanwhile gives false and leaves the
        // output untouched.
        CPath* p = Path_Get(id);
        if (!p) return false;
        *length = p->GetLength();
        return true;
    };
    g_InstanceServices.pathPointAt = [](int32_t id, double position, PathPoint* out) {
        CPath* p = Path_Get(id);
        if (!p) return false;
        p->GetPosition(position, &out->x, &out->y, &out->speed);
        return true;
    };
}
