/*
 * Keeps buffers in a table indexed by id and provides the script functions that create, read,
 * write, hash, save and load them. Get turns a script's integer into an IBuffer pointer, the
 * buffer's own method does the work, and the answer goes back through a QNValue. Asynchronous
 * saves and loads gather in g_group until MakeGroupRequest moves them into an AsyncSaveLoad
 * request, whose step function does the file work and whose result function builds the map for the
 * event. A buffer waiting for a load has its m_InUse count raised, which makes F_buffer_delete
 * refuse it until the request lets go.
 */
#include "Buffer/Buffer_Manager.h"
#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Code/VM_Error.h"
#include "Support/Support_Async.h"
#include "Support/LoadSave.h"
#include "Support/Support_Data_Structures.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_HandleTable.h"
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

// BufferTable_Delete is installed directly, so this deletion does not pass through the m_InUse
// test in F_buffer_delete.
void Buffer_InstallAsyncHooks() {
    // A posted asynchronous event's buffer is deleted after the event is delivered.
    g_AsyncListHooks.deleteBuffer = BufferTable_Delete;
}

namespace {
// The index is the buffer id and a null entry is a free slot. The table owns its buffers:
// BufferTable_Delete and BufferTable_DeleteAll destroy them.
std::vector<IBuffer*> g_table;
// The handles buffer_get_address gives in place of the data's address.
CHandleTable<IBuffer> g_addressHandles(0x42000000);

// Starts with null hooks, so surface and vertex buffer functions report a missing object until
// Buffer_SetGraphicsHooks installs the real ones.
BufferGraphicsHooks g_gfx{};

// Gives null for a negative id, an id past the end and a free slot alike, so callers need only one
// test.
IBuffer* Get(int id) { return (id >= 0 && id < (int)g_table.size()) ? g_table[id] : nullptr; }

int NewSlot() {
    // The lowest free slot wins, so the id of a deleted buffer is soon given to a new one. Code
    // that holds an id over time must therefore also compare the pointer, as the asynchronous
    // requests do.
    for (size_t i = 0; i < g_table.size(); ++i)
        if (!g_table[i]) return (int)i;
    size_t old = g_table.size();
    // A full table doubles, starting from 32. With 32 buffers in use it grows to 64 and returns
    // 32, the first of the new null slots.
    g_table.resize(old ? old * 2 : 32, nullptr);
    return (int)old;
}

void SetResultText(QNValue& r, const std::string& s) { QNValue_SetString(&r, s.c_str()); }

// A buffer argument, or null after "Illegal Buffer Index".
IBuffer* ArgBuffer(QNValue* args, int i, const char* message = "Illegal Buffer Index") {
    IBuffer* b = Get(QNGetInt32(args, i));
    if (!b) Error_Report(message, false);
    return b;
}

// The id of an argument of a kind that can name a buffer, or -1.
int QuietId(int argc, QNValue* args) {
    // Reports no error, so buffer_exists and the type and alignment queries can probe a value of
    // another kind. A missing argument, a kind not listed below and an id without a buffer all
    // give -1.
    if (argc < 1) return -1;
    switch (args[0].kind & KIND_MASK) {
    case VALUE_REAL: case VALUE_INT32: case VALUE_INT64: case VALUE_BOOL: case VALUE_STRING:
        return Get(QNGetInt32(args, 0)) ? QNGetInt32(args, 0) : -1;
    default: return -1;
    }
}

// ---- builtins ----

void F_buffer_create(QNValue& r, CInstance*, CInstance*, int, QNValue* args) {
    // Setting the failure result first lets each early return below leave -1 behind; many
    // functions here follow the same pattern.
    QNValue_SetReal(&r, -1);
    int size = QNGetInt32(args, 0), kind = QNGetInt32(args, 1), align = QNGetInt32(args, 2);
    if (size <= 0) { Error_Report("buffer_create: Illegal size", false); return; }
    // Accepts 1 to 1024 inclusive; there is no test for a power of two at this point.
    if (align <= 0 || align > 1024) { Error_Report("buffer_create: Illegal alignment size", false); return; }
    QNValue_SetReal(&r, BufferTable_Create(size, kind, align));
}

void F_buffer_delete(QNValue&, CInstance*, CInstance*, int, QNValue* args) {
    int id = QNGetInt32(args, 0);
    IBuffer* b = Get(id);
    // Deleting an id that names no buffer is silently ignored, unlike most functions here, which
    // report it.
    if (!b) return;
    // A queued or running load still points at this buffer, so it must stay until the request
    // lowers the count.
    if (b->m_InUse > 0) { Error_Report("Cannot delete buffer, it's in use", false); return; }
    BufferTable_Delete(id);
}

void F_buffer_write(QNValue& r, CInstance*, CInstance*, int, QNValue* args) {
    QNValue_SetReal(&r, -1);
    IBuffer* b = ArgBuffer(args, 0);
    if (!b) return;
    int type = QNGetInt32(args, 1);
    // The type decides how the script value is converted before the buffer sees it, so the same
    // type must go to both calls.
    QNValue_SetReal(&r, b->Write(type, Buffer_ArgForType(args, 2, type)));
}

void F_buffer_read(QNValue& r, CInstance*, CInstance*, int, QNValue* args) {
    IBuffer* b = ArgBuffer(args, 0);
    if (!b) return;
    BufferOut o;
    // A failed read gives the script 0. The message appears only when the buffer left the real
    // value -3 in the output; other failures are silent.
    if (b->Read(QNGetInt32(args, 1), o) != 0) {
        if (o.kind == BufferOut::Real && o.r == -3)
            Error_Report("Attempting to read from outside the buffer, returning 0", false);
        QNValue_SetReal(&r, 0);
        return;
    }
    Buffer_OutToValue(o, &r);
}

void F_buffer_peek(QNValue& r, CInstance*, CInstance*, int, QNValue* args) {
    IBuffer* b = ArgBuffer(args, 0);
    if (!b) return;
    BufferOut o;
    // The return value is not tested, so the script receives whatever Peek leaves in the output,
    // without the message that F_buffer_read can give.
    b->Peek(QNGetInt32(args, 1), QNGetInt32(args, 2), o);
    Buffer_OutToValue(o, &r);
}

void F_buffer_poke(QNValue&, CInstance*, CInstance*, int, QNValue* args) {
    IBuffer* b = ArgBuffer(args, 0);
    if (!b) return;
    int type = QNGetInt32(args, 2);
    b->Poke(QNGetInt32(args, 1), type, Buffer_ArgForType(args, 3, type));
}

void F_buffer_seek(QNValue& r, CInstance*, CInstance*, int, QNValue* args) {
    QNValue_SetReal(&r, -1);
    IBuffer* b = ArgBuffer(args, 0);
    if (b) QNValue_SetReal(&r, b->Seek(QNGetInt32(args, 1), QNGetInt32(args, 2)));
}

void F_buffer_tell(QNValue& r, CInstance*, CInstance*, int, QNValue* args) {
    QNValue_SetReal(&r, -1);
    IBuffer* b = ArgBuffer(args, 0);
    if (b) QNValue_SetReal(&r, b->m_Position);
}

void F_buffer_get_size(QNValue& r, CInstance*, CInstance*, int, QNValue* args) {
    QNValue_SetReal(&r, -1);
    IBuffer* b = ArgBuffer(args, 0);
    if (b) QNValue_SetReal(&r, b->m_Size);
}

void F_buffer_resize(QNValue&, CInstance*, CInstance*, int, QNValue* args) {
    IBuffer* b = ArgBuffer(args, 0);
    if (b) b->Resize(QNGetInt32(args, 1));
}

void F_buffer_get_type(QNValue& r, CInstance*, CInstance*, int argc, QNValue* args) {
    int id = QuietId(argc, args);
    // QuietId has already found the buffer, so Get cannot return null when id is not negative.
    QNValue_SetReal(&r, id < 0 ? -1 : Get(id)->m_Kind);
}

void F_buffer_get_alignment(QNValue& r, CInstance*, CInstance*, int argc, QNValue* args) {
    int id = QuietId(argc, args);
    QNValue_SetReal(&r, id < 0 ? -1 : Get(id)->m_Alignment);
}

void F_buffer_exists(QNValue& r, CInstance*, CInstance*, int argc, QNValue* args) {
    QNValue_SetBool(&r, QuietId(argc, args) >= 0);
}

void F_buffer_fill(QNValue&, CInstance*, CInstance*, int, QNValue* args) {
    IBuffer* b = ArgBuffer(args, 0);
    if (!b) return;
    int type = QNGetInt32(args, 2);
    // The script passes offset, type, value and size, while Fill wants the size second; hence
    // argument 4 comes before arguments 2 and 3.
    b->Fill(QNGetInt32(args, 1), QNGetInt32(args, 4), type, Buffer_ArgForType(args, 3, type), -1, true);
}

void F_buffer_copy(QNValue& r, CInstance*, CInstance*, int, QNValue* args) {
    QNValue_SetReal(&r, 0);
    int s = QNGetInt32(args, 0), d = QNGetInt32(args, 3);
    IBuffer *src = Get(s), *dst = Get(d);
    // A missing destination gives the same message as a missing source.
    if (!src || !dst) { Error_Report("Illegal Source Buffer Index", false); return; }
    // Comparing ids is enough to detect a copy onto itself as long as each buffer sits in one
    // slot.
    if (s == d) { Error_Report("Source and Destination buffers can't be the same", false); return; }
    src->CopyTo(QNGetInt32(args, 1), QNGetInt32(args, 2), dst, QNGetInt32(args, 4));
}

// Saves part of a buffer; a file that could not be written is reported on the console and gives false.
bool SaveReported(IBuffer* b, const char* name, int offset, int size) {
    // Only a result of exactly 1 counts as success. A null name is replaced for the message
    // because %s needs a valid string.
    if (b->Save(name, offset, size) == 1) return true;
    LoadSave_Console("Unable to save buffer file %s\n", name ? name : "");
    return false;
}

void F_buffer_save(QNValue& r, CInstance*, CInstance*, int, QNValue* args) {
    QNValue_SetReal(&r, 0);
    IBuffer* b = ArgBuffer(args, 0);
    // The result is -1 only when the file could not be written. A bad index is reported but leaves
    // the 0 set above.
    if (b && !SaveReported(b, QNGetString(args, 1), 0, -1)) QNValue_SetReal(&r, -1);
}

void F_buffer_save_ext(QNValue&, CInstance*, CInstance*, int, QNValue* args) {
    IBuffer* b = ArgBuffer(args, 0);
    if (b) SaveReported(b, QNGetString(args, 1), QNGetInt32(args, 2), QNGetInt32(args, 3));
}

// Fills a new buffer and adds it to the table; -1 and the message when it cannot be filled.
template <class Fill> void NewFilledBuffer(QNValue& r, Fill fill) {
    QNValue_SetReal(&r, -1);
    auto* b = new Buffer_Standard();
    // The buffer is filled before it enters the table, so a failed load uses up no id and the
    // object is simply destroyed here.
    if (!fill(b)) {
        delete b;
        Error_Report("Cannot load buffer file", false);
        return;
    }
    QNValue_SetReal(&r, BufferTable_Adopt(b));
}

void F_buffer_load(QNValue& r, CInstance*, CInstance*, int, QNValue* args) {
    NewFilledBuffer(r, [args](Buffer_Standard* b) { return b->Load(QNGetString(args, 0), 0, -1, 0); });
}

void F_buffer_load_ext(QNValue&, CInstance*, CInstance*, int, QNValue* args) {
    IBuffer* b = ArgBuffer(args, 0);
    if (b) b->Load(QNGetString(args, 1), 0, -1, QNGetInt32(args, 2));
}

void F_buffer_load_partial(QNValue&, CInstance*, CInstance*, int, QNValue* args) {
    IBuffer* b = ArgBuffer(args, 0);
    if (b) b->Load(QNGetString(args, 1), QNGetInt32(args, 2), QNGetInt32(args, 3), QNGetInt32(args, 4));
}

void F_buffer_md5(QNValue& r, CInstance*, CInstance*, int, QNValue* args) {
    IBuffer* b = ArgBuffer(args, 0);
    std::string s;
    // With a bad index or a failed hash, r is not touched and keeps whatever the caller put there.
    // SHA1 below does the same.
    if (b && b->MD5(s, QNGetInt32(args, 1), QNGetInt32(args, 2))) SetResultText(r, s);
}

void F_buffer_sha1(QNValue& r, CInstance*, CInstance*, int, QNValue* args) {
    IBuffer* b = ArgBuffer(args, 0);
    std::string s;
    if (b && b->SHA1(s, QNGetInt32(args, 1), QNGetInt32(args, 2))) SetResultText(r, s);
}

void F_buffer_base64_encode(QNValue& r, CInstance*, CInstance*, int, QNValue* args) {
    IBuffer* b = ArgBuffer(args, 0);
    if (!b) return;
    std::string s;
    b->Base64Encode(s, QNGetInt32(args, 1), QNGetInt32(args, 2));
    SetResultText(r, s);
}

void F_buffer_base64_decode(QNValue& r, CInstance*, CInstance*, int, QNValue* args) {
    // Decoding shares the path of F_buffer_load, so text that cannot be decoded also gives -1 and
    // the message about loading a file.
    NewFilledBuffer(r, [args](Buffer_Standard* b) { return b->Base64Decode(QNGetString(args, 0), 0, -1); });
}

void F_buffer_base64_decode_ext(QNValue&, CInstance*, CInstance*, int, QNValue* args) {
    IBuffer* b = ArgBuffer(args, 0);
    if (b) b->Base64Decode(QNGetString(args, 1), QNGetInt32(args, 2), -1);
}

void F_buffer_sizeof(QNValue& r, CInstance*, CInstance*, int, QNValue* args) {
    QNValue_SetReal(&r, Buffer_SizeOfType(QNGetInt32(args, 0)));
}

void F_buffer_get_address(QNValue& r, CInstance*, CInstance*, int, QNValue* args) {
    IBuffer* b = ArgBuffer(args, 0, "buffer_get_address: Illegal Buffer Index");
    if (!b) return;
    QNValue_SetUndefined(&r);
    r.kind = VALUE_PTR;
    // The pointer value carries a handle, not an address. Buffer_FromAddressHandle turns it back
    // into the data pointer, so native code given this value has to go through that function.
    r.v64 = Buffer_AddressHandle(b);
}

// Checks shared by the surface builtins; the buffer and the surface's size on success.
IBuffer* SurfaceArgs(QNValue* args, const char* name, int* w, int* h) {
    char msg[96];
    // Only looks the buffer up and reports with the calling function's name; ArgBuffer is not used
    // because its message is fixed in advance.
    IBuffer* b = Get(QNGetInt32(args, 0));
    if (!b) {
        std::snprintf(msg, sizeof msg, "Error in %s(): Illegal Buffer Index", name);
        Error_Report(msg, false);
        return nullptr;
    }
    int surface = QNGetInt32(args, 1);
    // The hook is tested before it is called, so without graphics hooks each surface counts as
    // missing. The last call also fills w and h for the caller.
    if (!g_gfx.surfaceExists || !g_gfx.surfaceExists(surface) || !g_gfx.surfaceSize(surface, w, h)) {
        std::snprintf(msg, sizeof msg, "Error in %s(): surface does not exist", name);
        Error_Report(msg, false);
        return nullptr;
    }
    return b;
}

void F_buffer_get_surface(QNValue&, CInstance*, CInstance*, int, QNValue* args) {
    int w = 0, h = 0;
    IBuffer* b = SurfaceArgs(args, "buffer_get_surface", &w, &h);
    if (!b || w <= 0 || h <= 0) return;
    int64_t offset = QNGetInt32(args, 3), gap = QNGetInt32(args, 4);
    // A negative offset would write before the data, and a negative gap would make rows overlap;
    // both leave the buffer unchanged without a message.
    if (offset < 0 || gap < 0) return;
    int64_t row = (int64_t)w * 4;
    // The gap lies between rows only, so it counts h - 1 times. A 4 by 3 surface with a gap of 8
    // has rows of 16 bytes and needs 48 + 16 = 64 bytes after the offset. The sum uses 64 bits
    // because it can exceed an int.
    if (offset + row * h + gap * (h - 1) > b->m_Size) return;
    // The pixels are read tightly packed into a temporary block, since the hook takes no row gap.
    // The loop below then spreads the rows out; a failed read leaves the buffer unchanged.
    std::vector<uint8_t> px((size_t)(row * h));
    if (!g_gfx.surfaceRead(QNGetInt32(args, 1), px.data())) return;
    // In the 4 by 3 example with a gap of 8, rows start at offset, offset + 24 and offset + 48.
    for (int y = 0; y < h; ++y) std::memcpy(b->m_pData + offset + y * (row + gap), px.data() + y * row, (size_t)row);
}

void F_buffer_set_surface(QNValue&, CInstance*, CInstance*, int, QNValue* args) {
    int w = 0, h = 0;
    IBuffer* b = SurfaceArgs(args, "buffer_set_surface", &w, &h);
    if (!b || w <= 0 || h <= 0) return;
    int64_t offset = QNGetInt32(args, 3);
    // The source rows are taken as packed, four bytes a pixel, so a 4 by 3 surface needs 48 bytes
    // from the offset. If fewer remain, nothing is written.
    if (offset < 0 || offset + (int64_t)w * h * 4 > b->m_Size) return;
    g_gfx.surfaceWrite(QNGetInt32(args, 1), b->m_pData + offset);
}

// The vertex buffer checks of the three vertex-buffer builtins; false after the message.
struct VertexSource {
    // Points into memory that the vertex buffer owns; it is copied from at once and never freed
    // here. The count is in vertices and vsize is the number of bytes in one vertex.
    const uint8_t* data;
    int count;
    bool frozen;
    int vsize;
};

bool FindVertices(int vb, VertexSource& v) {
    // Also false while the hook is not installed, which callers report as a vertex buffer that
    // does not exist.
    return g_gfx.vertexBuffer && g_gfx.vertexBuffer(vb, &v.data, &v.count, &v.frozen, &v.vsize);
}

void CreateFromVertexBuffer(QNValue& r, QNValue* args, bool ext) {
    QNValue_SetReal(&r, -1);
    const char* p = ext ? "buffer_create_from_vertex_buffer_ext: " : "buffer_create_from_vertex_buffer: ";
    char msg[160];
    // Returns void, so the checks below can report and leave in one statement; r keeps the -1 set
    // at the top.
    auto fail = [&](const char* text) {
        std::snprintf(msg, sizeof msg, "%s%s", p, text);
        Error_Report(msg, false);
    };
    VertexSource v{};
    if (!FindVertices(QNGetInt32(args, 0), v)) return fail("Specified vertex buffer doesn't exist.");
    if (v.frozen) return fail("Can't create buffer from frozen vertex buffer.");
    if (v.count <= 0 || !v.data) return fail("Can't create buffer from empty vertex buffer.");
    int kind = QNGetInt32(args, 1), align = QNGetInt32(args, 2);
    if (align <= 0 || align > 1024) return fail("Illegal alignment size");
    int first = 0, count = v.count;
    if (ext) {
        first = QNGetInt32(args, 3);
        count = QNGetInt32(args, 4);
        if (count <= 0) return fail("Specified number of verts invalid.");
        if (first < 0 || first >= v.count) return fail("Specified start vertex out of range.");
        // A count that runs past the end is shortened, not refused: with 100 vertices, a start of
        // 90 and a count of 20, ten are copied. The test of first above guarantees that at least
        // one is left.
        count = std::min(count, v.count - first);
    }
    if (v.vsize <= 0) return fail("vertex format is invalid.");
    // Multiplied in 64 bits because buffer sizes are int and the product may not fit; a result
    // above the int limit is refused before the cast.
    int64_t bytes = (int64_t)count * v.vsize;
    if (bytes > 0x7FFFFFFF) return fail("Specified number of verts invalid.");
    int id = BufferTable_Create((int)bytes, kind, align);
    IBuffer* b = Get(id);
    // BufferTable_Create gives -1 for an unknown kind after reporting it, and Get(-1) is null, so
    // that case ends here with a second message.
    if (!b) {
        Error_Report("buffer_create_from_vertex_buffer: Error occurred created buffer", false);
        return;
    }
    Buffer_CopyMemoryToBuffer(b, v.data + (int64_t)first * v.vsize, (int)bytes, 0, (int)bytes, 0, false, false,
                              false);
    QNValue_SetReal(&r, id);
}

void F_buffer_create_from_vertex_buffer(QNValue& r, CInstance*, CInstance*, int, QNValue* args) {
    CreateFromVertexBuffer(r, args, false);
}
void F_buffer_create_from_vertex_buffer_ext(QNValue& r, CInstance*, CInstance*, int, QNValue* args) {
    CreateFromVertexBuffer(r, args, true);
}

void F_buffer_copy_from_vertex_buffer(QNValue&, CInstance*, CInstance*, int, QNValue* args) {
    auto fail = [](const char* text) {
        char msg[160];
        std::snprintf(msg, sizeof msg, "buffer_copy_from_vertex_buffer: %s", text);
        Error_Report(msg, false);
    };
    VertexSource v{};
    if (!FindVertices(QNGetInt32(args, 0), v)) return fail("Illegal Vertex Buffer Index");
    if (v.frozen) return fail("Can't copy from frozen vertex buffer.");
    if (v.count <= 0 || !v.data) return fail("Can't copy from empty vertex buffer.");
    int first = QNGetInt32(args, 1), count = QNGetInt32(args, 2);
    if (count <= 0) return fail("Specified number of verts invalid.");
    if (first < 0 || first >= v.count) return fail("Specified start vertex out of range.");
    // Clamped in the same way as in CreateFromVertexBuffer.
    count = std::min(count, v.count - first);
    if (v.vsize <= 0) return fail("vertex format is invalid.");
    IBuffer* b = Get(QNGetInt32(args, 3));
    if (!b) return fail("Illegal Destination Buffer Index");
    // The bound on the whole source also keeps the two int products below in range, since first
    // and count never exceed v.count.
    int64_t total = (int64_t)v.count * v.vsize;
    if (total > 0x7FFFFFFF) return;
    // Passes the whole source with the range as byte positions: 10 vertices from number 5 at 20
    // bytes each give start 100 and length 200. The first flag is set for grow buffers and for
    // empty ones, the second for wrap buffers.
    Buffer_CopyMemoryToBuffer(b, v.data, (int)total, first * v.vsize, count * v.vsize, QNGetInt32(args, 4),
                              b->m_Kind == eBuffer_Grow || b->m_Size == 0, b->m_Kind == eBuffer_Wrap, false);
}

// ---- grouped asynchronous saves and loads ----

struct GroupFile {
    int bufferId;     // loads: the buffer filled, lent until the request ends
    IBuffer* buffer;
    std::string name;
    std::vector<uint8_t> data; // saves: the bytes taken at call time
    // The size in bytes and the offset in the buffer. Loads pass both to the copy in SaveLoadStep;
    // saves have already applied them when the bytes were taken.
    int size;
    int offset;
};

// Entries pile up here between group begin and group end. Outside a group, an entry stays only
// until the same call turns it into a request.
struct GroupState {
    bool open = false;
    std::string name;
    std::vector<GroupFile> saves, loads; // newest first
    bool showDialog = false;
    std::string slotTitle, subtitle;
    int padIndex = 0, slotSize = 0, outOfSpace = 0;
} g_group;

struct AsyncSaveLoad : HTTP_REQ_CONTEXT {
    AsyncSaveLoad(bool save, std::vector<GroupFile>&& files, const std::string& group);
    ~AsyncSaveLoad() override;
    // For loads, each entry stands for one raised m_InUse count, which the destructor gives back.
    std::vector<GroupFile> files;
    std::string group;
    bool save;
    // Starts as success and is lowered to 0 by the first failure; nothing sets it back.
    int resultStatus = 1;
};

void SaveLoadStep(HTTP_REQ_CONTEXT* req) {
    auto* r = static_cast<AsyncSaveLoad*>(req);
    // A repeated call after completion must not write or load the files again.
    if (r->m_Status == eAsync_Finished) return;
    if (r->save) {
        std::string mapped = LoadSave_MapSavePath(r->group.c_str());
        for (GroupFile& f : r->files) {
            std::string path = mapped + "/" + f.name;
            // One failed file marks the whole request as failed, but the remaining files are still
            // tried. An empty mapped path counts as a failure for each file.
            if (mapped.empty() || !LoadSave_WriteSaveFile(path.c_str(), f.data.data(), f.data.size()))
                r->resultStatus = 0;
        }
    } else {
        for (GroupFile& f : r->files) {
            size_t n = 0;
            uint8_t* bytes = nullptr;
            // The group folder is tried first, then the bare name: group "default" and file
            // "a.bin" give "default/a.bin", then "a.bin". For each path, the save area comes
            // before the bundle.
            for (std::string path : {r->group + "/" + f.name, f.name}) {
                if (LoadSave_SaveFileExists(path.c_str())) bytes = LoadSave_ReadSaveFile(path.c_str(), &n);
                else bytes = LoadSave_ReadBundleFile(path.c_str(), &n);
                if (bytes) break;
            }
            IBuffer* b = Get(f.bufferId);
            // The script side may have replaced the buffer since the call. The pointer is compared
            // as well as the id because slots are reused, so a new buffer with the old id is not
            // filled by mistake.
            if (!bytes || b != f.buffer) {
                r->resultStatus = 0;
            } else if (n > 0 && Buffer_CopyMemoryToBuffer(b, bytes, (int)std::min<size_t>(n, 0x7FFFFFFF), 0, f.size,
                                                          f.offset, true, false, false) < 0) {
                r->resultStatus = 0; // the buffer could not take the bytes
            }
            MEM_FREE(bytes);
        }
    }
    // Set after the last file, whether or not all succeeded; success is told apart by
    // resultStatus.
    r->m_Status = eAsync_Finished;
}

int SaveLoadResult(HTTP_REQ_CONTEXT* req, void*, int* mapId) {
    // The map's id matches the number the script got when it made the request, so it can tell
    // which one finished; status is 1 or 0.
    auto* r = static_cast<AsyncSaveLoad*>(req);
    *mapId = DsMap_CreateFromPairs(3, "id", (double)r->m_ID, nullptr, "status", (double)r->resultStatus, nullptr,
                                   "error", 0.0, nullptr);
    return eAsyncEvent_SaveLoad;
}

AsyncSaveLoad::AsyncSaveLoad(bool s, std::vector<GroupFile>&& f, const std::string& g)
    : HTTP_REQ_CONTEXT(nullptr, 0, SaveLoadResult, nullptr, nullptr, false), files(std::move(f)), group(g), save(s) {
    // The base class receives the result function and this line adds the step function, which
    // together make the request a save or load.
    m_pStep = SaveLoadStep;
}

AsyncSaveLoad::~AsyncSaveLoad() {
    // Gives back the m_InUse count taken by F_buffer_load_async. A buffer that was deleted or
    // replaced meanwhile fails the pointer comparison and is left alone; saves hold copies and
    // took no count.
    for (GroupFile& f : files)
        if (!save && Get(f.bufferId) == f.buffer && f.buffer && f.buffer->m_InUse > 0) --f.buffer->m_InUse;
}

int MakeGroupRequest(bool save, const std::string& name) {
    // The entries move into a local list, and both pending lists are emptied, so the next request
    // starts from nothing even if this one is refused.
    std::vector<GroupFile> files = save ? std::move(g_group.saves) : std::move(g_group.loads);
    g_group.saves.clear();
    g_group.loads.clear();
    if (!save) {
        int tested = 0;
        bool found = false;
        // Stops at the first file found in the bundle, so tested is the position of that file,
        // counted from the newest entry, or the full number when none is found.
        for (GroupFile& f : files) {
            ++tested;
            LoadSave_Console("LOAD: checking file %s\n", f.name.c_str());
            if (LoadSave_BundleFileExists(f.name.c_str())) {
                found = true;
                break;
            }
        }
        LoadSave_Console("LOAD: numFiles %d, numBundleFiles %d\n", tested, found ? 1 : 0);
        // If the second entry checked is the first one found in the bundle, tested is 2 and the
        // group is refused. A single file from the bundle gives 1 and goes ahead.
        if (found && tested > 1) {
            VM_Error("Do not mix buffer loads from bundle and savedata in one group.");
            // No request will exist to release these buffers, so their counts must be given back
            // here or they could not be deleted by script afterwards.
            for (GroupFile& f : files)
                if (Get(f.bufferId) == f.buffer && f.buffer->m_InUse > 0) --f.buffer->m_InUse;
            return -1;
        }
    }
    auto* r = new AsyncSaveLoad(save, std::move(files), name);
    return r->m_ID;
}

void F_buffer_async_group_begin(QNValue& r, CInstance*, CInstance*, int, QNValue* args) {
    QNValue_SetReal(&r, 0);
    // Groups do not nest; a second begin leaves the open group and its name as they are.
    if (g_group.open) {
        VM_Error("only one buffer group at a time");
        return;
    }
    const char* n = QNGetString(args, 0);
    std::string name = n ? n : "";
    // The name becomes a folder in front of each file name, so a slash would change the path. An
    // empty name passes this test.
    if (name.find_first_of(" \t\r\n\\/") != std::string::npos) {
        VM_Error("Group name should not contain whitespace or slash characters.");
        return;
    }
    g_group.open = true;
    g_group.name = name;
}

void F_buffer_async_group_option(QNValue& r, CInstance*, CInstance*, int, QNValue* args) {
    std::string opt = QNGetString(args, 0) ? QNGetString(args, 0) : "";
    // The result becomes 1 only for subtitle, slottitle and showdialog. The other known options
    // take effect but still return 0, just as an unknown name does.
    double result = 0;
    if (opt == "subtitle" || opt == "slottitle") {
        const char* v = QNGetString(args, 1);
        (opt == "subtitle" ? g_group.subtitle : g_group.slotTitle) = v ? v : "";
        result = 1;
    } else if (opt == "showdialog") {
        g_group.showDialog = QNGetBool(args, 1);
        result = 1;
    } else if (opt == "savepadindex") {
        g_group.padIndex = QNGetInt32(args, 1);
    } else if (opt == "saveslotsize") {
        g_group.slotSize = QNGetInt32(args, 1);
    } else if (opt == "vita_outofspace_msg") {
        g_group.outOfSpace = QNGetInt32(args, 1);
    } else if (opt == "temprloc") {
        const char* v = QNGetString(args, 1);
        // An empty or null location is ignored.
        if (v && *v) LoadSave_AllowTempLocation(v);
    } else {
        LoadSave_Console("unknown option %s passed to F_BUFFER_Async_Group_Option\n", opt.c_str());
    }
    QNValue_SetReal(&r, result);
}

void F_buffer_save_async(QNValue& r, CInstance*, CInstance*, int, QNValue* args) {
    QNValue_SetReal(&r, -1);
    if (!g_group.loads.empty()) {
        VM_Error("mixing async save and loads in the same group");
        // With errors suppressed the call carries on and queues the save; otherwise it ends with
        // -1.
        if (!g_VMErrorsSuppressed) return;
    }
    IBuffer* b = ArgBuffer(args, 0);
    if (!b) return;
    const char* n = QNGetString(args, 1);
    int offset = QNGetInt32(args, 2), size = QNGetInt32(args, 3);
    // The range is bounded by the buffer.
    offset = std::clamp(offset, 0, std::max(b->m_Size, 0));
    // A negative or oversized length means up to the end. In a buffer of 100 bytes, offset 90 with
    // size 20 gives 10 bytes, and offset 150 is first pulled back to 100, which leaves 0.
    if (size < 0 || size > b->m_Size - offset) size = b->m_Size - offset;
    // The bytes are copied now, so the script may change or delete the buffer before the file is
    // written. That is why no buffer id or pointer is kept.
    GroupFile f{-1, nullptr, n ? n : "", std::vector<uint8_t>(b->m_pData + offset, b->m_pData + offset + size), size,
                offset};
    g_group.saves.insert(g_group.saves.begin(), std::move(f));
    // Outside a group the entry goes off at once as its own request. Inside one the result stays
    // -1, and F_buffer_async_group_end gives the request id for the whole group.
    if (!g_group.open) QNValue_SetReal(&r, MakeGroupRequest(true, "default"));
}

void F_buffer_load_async(QNValue& r, CInstance*, CInstance*, int, QNValue* args) {
    QNValue_SetReal(&r, -1);
    if (!g_group.saves.empty()) {
        VM_Error("mixing async save and loads in the same group");
        return;
    }
    int id = QNGetInt32(args, 0);
    IBuffer* b = ArgBuffer(args, 0);
    if (!b) return;
    const char* n = QNGetString(args, 1);
    // Raised before the request is made, because both the refusal in MakeGroupRequest and the
    // request's destructor lower it again. Loading twice into one buffer counts twice.
    ++b->m_InUse;
    g_group.loads.insert(g_group.loads.begin(),
                         GroupFile{id, b, n ? n : "", {}, QNGetInt32(args, 3), QNGetInt32(args, 2)});
    if (!g_group.open) QNValue_SetReal(&r, MakeGroupRequest(false, "default"));
}

void F_buffer_async_group_end(QNValue& r, CInstance*, CInstance*, int, QNValue*) {
    QNValue_SetReal(&r, -1);
    if (!g_group.open) {
        VM_Error("no matching buffer_group_begin");
        return;
    }
    // Copied because the group's name is cleared before the request is made with it.
    std::string name = g_group.name;
    g_group.open = false;
    g_group.name.clear();
    // The pending entries decide whether this becomes a load or a save. An empty group is an error
    // and leaves -1, but it has been closed by then.
    if (!g_group.loads.empty()) QNValue_SetReal(&r, MakeGroupRequest(false, name));
    else if (!g_group.saves.empty()) QNValue_SetReal(&r, MakeGroupRequest(true, name));
    else VM_Error("no content in group to save");
}
} // namespace

// ---- table ----

IBuffer* BufferTable_Get(int id) { return Get(id); }

int BufferTable_Create(int size, int kind, int alignment) {
    // The unsigned comparison also refuses negative kinds, which turn into very large numbers.
    // Nothing is allocated in that case.
    if ((uint32_t)kind > (uint32_t)eBuffer_VBuffer) {
        VM_Error("Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, buffer_fast, "
                 "buffer_vbuffer");
        return -1;
    }
    // Fast buffers have their own class; the other kinds share Buffer_Standard, which is told the
    // kind.
    IBuffer* b = kind == eBuffer_Fast ? static_cast<IBuffer*>(new Buffer_Fast(size, alignment))
                                      : new Buffer_Standard(size, kind, alignment);
    return BufferTable_Adopt(b);
}

int BufferTable_CreateFromMemory(void* data, int size, bool owns) {
    // Makes a fixed buffer with alignment 1 around the given memory; owns is passed on to the
    // buffer.
    return BufferTable_Adopt(new Buffer_Standard(data, size, eBuffer_Fixed, 1, owns));
}

// The table takes ownership, so the caller must not delete the buffer afterwards. No check is made
// for null or for a buffer that is already in the table.
int BufferTable_Adopt(IBuffer* buffer) {
    int id = NewSlot();
    g_table[id] = buffer;
    return id;
}

void BufferTable_Delete(int id) {
    if (IBuffer* b = Get(id)) {
        // The slot is emptied and the handle released before the object goes, so neither an id nor
        // a handle leads to freed memory. This function does not look at m_InUse; that test
        // belongs to F_buffer_delete.
        g_table[id] = nullptr;
        g_addressHandles.Release(b);
        delete b;
    }
}

int64_t Buffer_AddressHandle(IBuffer* b) { return g_addressHandles.HandleOf(b); }

uint8_t* Buffer_FromAddressHandle(int64_t handle) {
    // Looked up at each call, so a caller gets the current m_pData; a handle that is not found
    // gives null.
    IBuffer* b = g_addressHandles.Find(handle);
    return b ? b->m_pData : nullptr;
}

// Lets native code write with a value it has already converted, with the same index message that
// scripts get.
int BufferTable_Write(int id, int type, const BufferArg& value) {
    IBuffer* b = Get(id);
    if (!b) {
        Error_Report("Illegal Buffer Index", false);
        return -1;
    }
    return b->Write(type, value);
}

void Buffer_ResetAsyncGroup() {
    // Entries still waiting in a group have no request yet, so their counts are given back here.
    // Replacing the whole state also closes the group and resets its options.
    for (GroupFile& f : g_group.loads)
        if (Get(f.bufferId) == f.buffer && f.buffer && f.buffer->m_InUse > 0) --f.buffer->m_InUse;
    g_group = GroupState{};
}

void BufferTable_DeleteAll() {
    // Must come first: it reads m_InUse through the pending entries, which is only possible while
    // their buffers still exist.
    Buffer_ResetAsyncGroup();
    for (IBuffer*& b : g_table) {
        g_addressHandles.Release(b);
        delete b;
        b = nullptr;
    }
    // With the table empty, the next buffer gets id 0 again.
    g_table.clear();
    g_table.shrink_to_fit();
}

// Picks the getter that fits the type's width and sign, for example a 64-bit one for eBuffer_U64,
// so large values are not cut to 32 bits on the way. An unknown type gives the number 0 and leaves
// it to the buffer method to deal with the type.
BufferArg Buffer_ArgForType(QNValue* args, int i, int type) {
    switch (type) {
    case eBuffer_U16:
    case eBuffer_U32: return BufferArg::Integer(QNGetUint32(args, i));
    case eBuffer_F32: return BufferArg::Number(QNGetFloat(args, i));
    case eBuffer_F64: return BufferArg::Number(QNGetReal(args, i));
    case eBuffer_Bool: return BufferArg::Integer(QNGetBool(args, i) ? 1 : 0);
    case eBuffer_U64: return BufferArg::Integer(QNGetInt64(args, i));
    case eBuffer_String:
    case eBuffer_Text: return BufferArg::String(QNGetString(args, i));
    case eBuffer_U8: case eBuffer_S8: case eBuffer_S16: case eBuffer_S32:
        return BufferArg::Integer(QNGetInt32(args, i));
    default: return BufferArg::Number(0);
    }
}

void Buffer_OutToValue(const BufferOut& o, QNValue* r) {
    switch (o.kind) {
    // Integers keep their integer kind in the script value instead of becoming reals, which
    // matters for 64-bit values that a double cannot hold exactly.
    case BufferOut::Int32: QNValue_SetInt32(r, (int32_t)o.i); break;
    case BufferOut::Int64: QNValue_SetInt64(r, o.i); break;
    case BufferOut::String: QNValue_SetString(r, o.s.c_str()); break;
    default: QNValue_SetReal(r, o.r); break;
    }
}

// The hooks are copied, so the caller's structure need not outlive the call; null returns to the
// state without graphics.
void Buffer_SetGraphicsHooks(const BufferGraphicsHooks* hooks) { g_gfx = hooks ? *hooks : BufferGraphicsHooks{}; }

void InitFunctions_Buffer() {
// Builds both the script name and the F_ function from one word, so the two must match. Most
// functions read args without looking at argc, so n must cover the highest index used: buffer_poke
// reads up to args[3] and is registered with 4.
#define REG(name, n) Code_Function_Register(#name, F_##name, n, 1)
    REG(buffer_create, 3);
    REG(buffer_delete, 1);
    REG(buffer_write, 3);
    REG(buffer_read, 2);
    REG(buffer_peek, 3);
    REG(buffer_poke, 4);
    REG(buffer_seek, 3);
    REG(buffer_tell, 1);
    REG(buffer_get_size, 1);
    REG(buffer_resize, 2);
    REG(buffer_get_type, 1);
    REG(buffer_get_alignment, 1);
    REG(buffer_exists, 1);
    REG(buffer_fill, 5);
    REG(buffer_copy, 5);
    REG(buffer_save, 2);
    REG(buffer_save_ext, 4);
    REG(buffer_load, 1);
    REG(buffer_load_ext, 3);
    REG(buffer_load_partial, 5);
    REG(buffer_md5, 3);
    REG(buffer_sha1, 3);
    REG(buffer_base64_encode, 3);
    REG(buffer_base64_decode, 1);
    REG(buffer_base64_decode_ext, 3);
    REG(buffer_sizeof, 1);
    REG(buffer_get_address, 1);
    REG(buffer_get_surface, 5);
    REG(buffer_set_surface, 5);
    REG(buffer_create_from_vertex_buffer, 3);
    REG(buffer_create_from_vertex_buffer_ext, 5);
    REG(buffer_copy_from_vertex_buffer, 5);
    REG(buffer_save_async, 4);
    REG(buffer_load_async, 4);
    REG(buffer_async_group_begin, 1);
    REG(buffer_async_group_option, 2);
    REG(buffer_async_group_end, 0);
#undef REG
}
