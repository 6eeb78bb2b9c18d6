// 3D models and their recorders. A model is a list of records (primitive begin and end, nine vertex variants, six
// shapes); its first draw with a texture replays the records through the 3D primitive builder into a recorder,
// which keeps the resulting triangle, line and point lists in device buffers for the draws after it.
#include "Graphics/Graphics_3D_Model.h"
#include "Base/Base_Console.h"
#include "Buffer/Buffer_Manager.h"
#include "Graphics_API/Graphics_Types.h"
#include "Graphics_API/Graphics_Batch.h"
#include "Graphics_API/Graphics_RenderState.h"
#include "Graphics_API/Graphics_Transform.h"
#include "Graphics_API/Graphics_3D.h"
#include "Graphics_API/Graphics_Textures.h"
#include "Graphics_API/Graphics_TexturePages.h"
#include "Graphics_API/Graphics_Draw.h"
#include "Support/LoadSave.h"
#include "Platform/MemoryManager.h"
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Holds what one model's records produced for one texture argument. The vertex lists stay in
// memory after the upload because Draw takes its counts from them and Recolour edits them, then
// drops the device copies so that the next Draw builds new ones.
struct Recorder {
    uint32_t recolour = 1; // 1: never recoloured
    int64_t textureArg = -1;
    TextureObject* texture = nullptr;
    uint64_t textureSerial = 0; // the texture's serial: a texture made again at the same address is another one
    std::vector<VertexPosNormalColourTex> lists[3]; // triangles, lines, points
    // Parallel to lists and owned by the recorder. A null entry means that the list is empty, not
    // uploaded yet, or could not get a buffer at the last attempt.
    PooledVertexBuffer* device[3] = {};

    // Nulling each pointer matters beyond the destructor: Draw takes null as the sign to create
    // and fill a buffer again.
    void ReleaseBuffers() {
        for (auto*& d : device) {
            if (!d) continue;
            d->ReleaseBuffer();
            delete d;
            d = nullptr;
        }
    }
    ~Recorder() { ReleaseBuffers(); }

    // Turns strips and fans into plain triangles and segments, so that primitives from many
    // records can share one list and be drawn in one call. A strip, fan or line strip too short
    // for one element adds nothing.
    void Add(int kind, const VertexPosNormalColourTex* a, int n) {
        auto& tri = lists[0];
        switch (kind) {
        case 4: tri.insert(tri.end(), a, a + n); break;
        case 5:
            for (int i = 0; i + 2 < n; i++) {
                // Each second triangle of a strip is taken backwards to keep one winding: vertices
                // 0 to 3 give (0, 1, 2) and then (3, 2, 1).
                if (i % 2 == 0) tri.insert(tri.end(), {a[i], a[i + 1], a[i + 2]});
                else tri.insert(tri.end(), {a[i + 2], a[i + 1], a[i]});
            }
            break;
        case 6:
            // A fan of five vertices becomes (0, 1, 2), (0, 2, 3) and (0, 3, 4).
            for (int i = 1; i + 1 < n; i++) tri.insert(tri.end(), {a[0], a[i], a[i + 1]});
            break;
        case 2: lists[1].insert(lists[1].end(), a, a + n); break;
        case 3:
            // Inner points are doubled: a line strip of three points gives the segments (0, 1) and
            // (1, 2).
            for (int i = 0; i + 1 < n; i++) lists[1].insert(lists[1].end(), {a[i], a[i + 1]});
            break;
        default: lists[2].insert(lists[2].end(), a, a + n); break;
        }
    }

    // Finds the vertices to change by comparing them with the previous draw colour, so recolour
    // must be updated after the loop and must match what the vertices hold at any time.
    void Recolour(uint32_t colour) {
        for (auto& list : lists)
            for (auto& v : list)
                if (v.colour == recolour) v.colour = colour;
        ReleaseBuffers();
        recolour = colour;
    }

    void Draw(float x, float y, float z) {
        // Vertices batched earlier belong to the old world matrix, so they go out before it is
        // changed.
        GraphicsFlush();
        Matrix44 saved, moved;
        GR_Matrix_Get(MATRIX_WORLD, &saved);
        Matrix44 t = Matrix44::Identity();
        // Elements 12 to 14 are the translation. The offset is combined with the current world
        // matrix instead of being added to the vertices, so one device buffer serves any position.
        t.m[12] = x, t.m[13] = y, t.m[14] = z;
        GR_Matrix_Multiply(&moved, t, saved);
        GR_Matrix_Set(MATRIX_WORLD, moved);
        GR_Transform_Invalidate();
        bool repeat = GR_Texture_GetRepeat();
        GR_Texture_SetRepeat(true);
        // Primitive kinds in the order of lists: triangle list, line list, point list.
        static const int kKinds[3] = {4, 2, 1};
        for (int i = 0; i < 3; i++) {
            auto& list = lists[i];
            if (list.empty()) continue;
            // Buffers are made on the first draw that needs them. If creation fails, only this
            // list is left out, and the next draw tries again.
            if (!device[i]) {
                list.shrink_to_fit();
                auto* d = new PooledVertexBuffer;
                d->Clear();
                if (!d->Create(0x152, (int)list.size(), 0)) {
                    d->ReleaseBuffer();
                    delete d;
                    continue;
                }
                d->Upload(list.data(), (int)(list.size() * sizeof(VertexPosNormalColourTex)));
                device[i] = d;
            }
            GR_Batch_DrawBuffer(kKinds[i], (int)list.size(), texture, device[i]);
        }
        // The repeat setting and the world matrix are global state, so both are put back for
        // whatever is drawn next.
        GR_Texture_SetRepeat(repeat);
        GR_Matrix_Set(MATRIX_WORLD, saved);
        GR_Transform_Invalidate();
    }
};

struct Model {
    std::vector<D3DModelRecord> records;
    std::vector<std::unique_ptr<Recorder>> recorders;
};

// A model's id is its index here. Destroyed models leave a null slot, so the other ids stay valid.
std::vector<std::unique_ptr<Model>> s_models;
// The recorder being filled; set only while D3DModel_Draw replays records, and not owned.
Recorder* s_target = nullptr;

// A stored value as an integer (truncated); values no integer holds give 0.
int ToInt(double d) { return std::isfinite(d) && std::fabs(d) < 2147483648.0 ? (int)d : 0; }

// Null for a negative id, one past the end, and the slot of a destroyed model.
Model* Get(int id) { return id >= 0 && id < (int)s_models.size() ? s_models[(size_t)id].get() : nullptr; }

// Callback that D3DModel_Draw installs in the 3D primitive builder. It copies the vertices into
// the current recorder, and returns false when no replay is running.
bool Record(int kind, int, const VertexPosNormalColourTex* v, int count) {
    if (!s_target) return false;
    s_target->Add(kind, v, count);
    return true;
}

// Tells which values of a record are whole numbers; index counts from 0 after the kind. The
// positions must agree with those that D3DModel_Draw reads through ToInt, such as the colour at 3
// for kind 3 or the values at 8 and 9 for kind 11.
bool IsIntegerValue(int kind, int index) {
    if ((kind == 3 || kind == 5 || kind == 7 || kind == 9)) {
        int colourAt = kind == 3 ? 3 : kind == 5 ? 5 : kind == 7 ? 6 : 8;
        return index == colourAt;
    }
    if (kind == 11 || kind == 12) return index == 8 || index == 9;
    if (kind == 13) return index == 8;
    return false;
}

// The next line of text: separators (0, LF, CR) before it are skipped; false when no line is left.
bool ReadLine(const uint8_t* data, size_t size, size_t* pos, std::string* line) {
    size_t p = *pos;
    while (p < size && (data[p] == 0 || data[p] == '\n' || data[p] == '\r')) p++;
    size_t start = p;
    while (p < size && data[p] != 0 && data[p] != '\n' && data[p] != '\r') p++;
    *pos = p;
    // Empty lines are swallowed with the separators, so nothing is found only at the end of the
    // data.
    if (p == start) return false;
    line->assign((const char*)data + start, p - start);
    return true;
}

// Numbers of a record line, read independently of the process locale; missing ones stay 0.
int ParseNumbers(const std::string& line, double* out, int max) {
    const char* p = line.data();
    const char* end = p + line.size();
    int n = 0;
    while (n < max) {
        while (p < end && (*p == ' ' || *p == '\t')) p++;
        if (p >= end) break;
        // std::from_chars accepts a minus sign but no plus sign, so a leading plus is stepped
        // over.
        if (*p == '+') p++;
        double v = 0;
        auto r = std::from_chars(p, end, v);
        // Text that is not a number ends the line; the numbers read before it are kept and
        // counted.
        if (r.ec != std::errc()) break;
        out[n++] = v;
        p = r.ptr;
    }
    return n;
}

} // namespace

// Takes the lowest free slot before growing the list, so the id of a destroyed model can come back
// for a new one.
int D3DModel_Create() {
    for (size_t i = 0; i < s_models.size(); i++)
        if (!s_models[i]) {
            s_models[i] = std::make_unique<Model>();
            return (int)i;
        }
    s_models.push_back(std::make_unique<Model>());
    return (int)s_models.size() - 1;
}

bool D3DModel_Exists(int id) { return Get(id) != nullptr; }

void D3DModel_Destroy(int id) {
    if (Get(id)) s_models[(size_t)id].reset();
}

void D3DModel_Clear(int id) {
    Model* m = Get(id);
    if (!m) return;
    m->records.clear();
    // The recorders hold vertices made from the old records, so they go together with them.
    m->recorders.clear();
}

void D3DModel_DestroyAll() { s_models.clear(); }

void D3DModel_AddRecord(int id, int kind, const float values[10]) {
    Model* m = Get(id);
    if (!m) return;
    D3DModelRecord r{kind, {}};
    std::memcpy(r.values, values, sizeof r.values);
    m->records.push_back(r);
}

int D3DModel_RecordCount(int id) {
    Model* m = Get(id);
    return m ? (int)m->records.size() : 0;
}

const D3DModelRecord* D3DModel_GetRecord(int id, int index) {
    Model* m = Get(id);
    return m && index >= 0 && index < (int)m->records.size() ? &m->records[(size_t)index] : nullptr;
}

std::string D3DModel_Text(int id, bool bufferForm) {
    Model* m = Get(id);
    // A file is a text file of the system's own kind, its lines ended by CR LF; a buffer's lines end in LF.
    const char* end = bufferForm ? "\n" : "\r\n";
    std::string out = "100" + std::string(end) + std::to_string(m ? m->records.size() : 0) + end;
    if (!m) return out;
    // Large enough for the longest line: a kind takes up to 11 characters and a value up to 46
    // (space, sign, 39 digits, point, four decimals), which makes 471.
    char line[512];
    for (const D3DModelRecord& r : m->records) {
        int n = std::snprintf(line, sizeof line, "%d", r.kind);
        for (float v : r.values) n += std::snprintf(line + n, sizeof line - (size_t)n, bufferForm ? " %.4f" : " %10.4f", v);
        out.append(line, (size_t)n);
        out += end;
    }
    return out;
}

bool D3DModel_SaveFile(int id, const char* name) {
    if (!Get(id)) return false;
    std::string text = D3DModel_Text(id, false);
    return LoadSave_WriteSaveFile(name, text.data(), text.size());
}

bool D3DModel_SaveBuffer(int id, int buffer) {
    IBuffer* b = BufferTable_Get(buffer);
    if (!b || !Get(id)) return false;
    std::string text = D3DModel_Text(id, true);
    // Each line is written as a string of its own (followed by a zero byte).
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // The LF stays part of the string. Each line of the text ends in one, so the search cannot
        // come back empty.
        std::string line = text.substr(start, end - start + 1);
        b->WriteString(line.c_str());
        start = end + 1;
    }
    b->Seek(0, 0);
    return true;
}

bool D3DModel_Parse(int id, const uint8_t* data, size_t size) {
    Model* m = Get(id);
    if (!m) return false;
    D3DModel_Clear(id);
    size_t pos = 0;
    std::string line;
    // The first line must be exactly 100. The model has been cleared by then, so refused text
    // leaves it empty.
    if (!ReadLine(data, size, &pos, &line) || line != "100") return false;
    long count = 0;
    if (ReadLine(data, size, &pos, &line)) count = std::atol(line.c_str());
    // Stops at the stated count or at the end of the text, whichever comes first. A skipped line
    // still uses up one of the count.
    for (long i = 0; i < count && ReadLine(data, size, &pos, &line); i++) {
        double v[11] = {};
        if (ParseNumbers(line, v, 11) < 1) continue; // a line without a kind is skipped
        D3DModelRecord r{ToInt(v[0]), {}};
        // The line "3 1 2 0 255 1" becomes kind 3 at (1, 2, 0) with colour 255 and a fifth value
        // of 1; the other values are 0. A 24-bit colour survives the float exactly, as floats hold
        // whole numbers up to 16777216.
        for (int k = 0; k < 10; k++) r.values[k] = IsIntegerValue(r.kind, k) ? (float)ToInt(v[k + 1]) : (float)v[k + 1];
        m->records.push_back(r);
    }
    return true;
}

bool D3DModel_LoadFile(int id, const char* name) {
    if (!Get(id)) return false;
    size_t size = 0;
    uint8_t* data = nullptr;
    // A save file hides a bundled file of the same name. The model is cleared only after one of
    // them was found.
    if (LoadSave_SaveFileExists(name)) data = LoadSave_ReadSaveFile(name, &size);
    else if (LoadSave_BundleFileExists(name)) data = LoadSave_ReadBundleFile(name, &size);
    else {
        g_MainConsole.Output("d3d_model_load - unable to find file %s\n", name);
        return false;
    }
    D3DModel_Clear(id);
    if (data) {
        D3DModel_Parse(id, data, size);
        MEM_FREE(data);
    }
    return true;
}

bool D3DModel_LoadBuffer(int id, int buffer) {
    g_MainConsole.Output("Calling d3d_model_load_buffer");
    // Cleared before the buffer is looked up, so a bad buffer id also empties the model.
    D3DModel_Clear(id);
    IBuffer* b = BufferTable_Get(buffer);
    if (!b || !Get(id) || !b->m_pData) return false;
    int used = std::max(0, std::min(b->m_UsedSize, b->m_Size));
    return D3DModel_Parse(id, b->m_pData, (size_t)used);
}

// Draws through the recorder kept for this texture argument, or replays the records into a new one
// first. There is at most one recorder per argument, because an outdated one is erased before its
// successor is added.
void D3DModel_Draw(int id, float x, float y, float z, int64_t texture) {
    Model* m = Get(id);
    if (!m) return;
    // Clearing the lowest bit keeps a draw colour from ever equalling 1, the mark for no
    // recolouring. Recolour relies on the replayed vertices carrying this same value.
    uint32_t colour = GR_Draw_GetColourARGB() & ~1u;
    TextureObject* object = nullptr;
    if (texture != -1) {
        if (GR_Texture_IsValid(texture)) object = GR_Texture_GetObject(texture);
        else if (TexturePageEntry* e = GR_TPE_FromHandle(texture)) object = GR_Texture_GetObject(e->texture);
    }
    for (size_t i = 0; i < m->recorders.size(); i++) {
        Recorder* r = m->recorders[i].get();
        if (r->textureArg != texture) continue;
        // For a texture id both object and serial must match. Drawing without a texture and with
        // page entry handles skips that test.
        bool valid = texture == -1 || GR_TPE_IsHandle(texture) || (GR_Texture_IsValid(texture) && object == r->texture && object->serial == r->textureSerial);
        if (valid) {
            if (r->recolour != 1 && r->recolour != colour) r->Recolour(colour);
            r->Draw(x, y, z);
            return;
        }
        m->recorders.erase(m->recorders.begin() + (long)i);
        break;
    }
    auto rec = std::make_unique<Recorder>();
    rec->recolour = colour;
    rec->textureArg = texture;
    rec->texture = object;
    rec->textureSerial = object ? object->serial : 0;
    // The raw pointer stays good after the move, since only ownership passes to the list.
    Recorder* r = rec.get();
    m->recorders.push_back(std::move(rec));
    s_target = r;
    // Hook and target are set just for the replay; left in place, they would let later 3D drawing
    // end up in this model.
    GR_3D_SetModelRecorder(Record);
    bool drawColoured = false;
    for (const D3DModelRecord& d : m->records) {
        const float* v = d.values;
        // Records store everything as floats, so colours, step counts and flags are turned back
        // into integers here.
        auto I = [&](int k) { return ToInt(v[k]); };
        switch (d.kind) {
        case 0: GR_3D_PrimitiveBegin(ToInt(std::nearbyint(v[0])), texture); break;
        case 1: GR_3D_PrimitiveEnd(); break;
        case 2: GR_3D_AddVertex(v[0], v[1], v[2]); break;
        case 3: GR_3D_AddVertexColour(v[0], v[1], v[2], I(3), v[4]); break;
        case 4: GR_3D_AddVertexTexture(v[0], v[1], v[2], v[3], v[4]); break;
        case 5: GR_3D_AddVertexTextureColour(v[0], v[1], v[2], v[3], v[4], I(5), v[6]); break;
        case 6: GR_3D_AddVertexNormal(v[0], v[1], v[2], v[3], v[4], v[5]); break;
        case 7: GR_3D_AddVertexNormalColour(v[0], v[1], v[2], v[3], v[4], v[5], I(6), v[7]); break;
        case 8: GR_3D_AddVertexNormalTexture(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]); break;
        case 9: GR_3D_AddVertexNormalTextureColour(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], I(8), v[9]); break;
        case 10: GR_3D_DrawBlock(v[0], v[1], v[2], v[3], v[4], v[5], texture, v[6], v[7]); break;
        case 11: GR_3D_DrawCylinder(v[0], v[1], v[2], v[3], v[4], v[5], texture, v[6], v[7], I(8) != 0, I(9)); break;
        case 12: GR_3D_DrawCone(v[0], v[1], v[2], v[3], v[4], v[5], texture, v[6], v[7], I(8) != 0, I(9)); break;
        case 13: GR_3D_DrawEllipsoid(v[0], v[1], v[2], v[3], v[4], v[5], texture, v[6], v[7], I(8)); break;
        case 14: GR_3D_DrawWall(v[0], v[1], v[2], v[3], v[4], v[5], texture, v[6], v[7]); break;
        case 15: GR_3D_DrawFloor(v[0], v[1], v[2], v[3], v[4], v[5], texture, v[6], v[7]); break;
        // Unknown kinds draw nothing, but they stay in the records and are saved again.
        default: break;
        }
        int k = d.kind;
        // These kinds pass no colour of their own. If none of them occurs, recolour becomes 1
        // below and later draws leave the vertices alone.
        if (k == 2 || k == 4 || k == 6 || k == 8 || (k >= 10 && k <= 15)) drawColoured = true;
    }
    GR_3D_SetModelRecorder(nullptr);
    s_target = nullptr;
    if (!drawColoured) r->recolour = 1;
    r->Draw(x, y, z);
}
