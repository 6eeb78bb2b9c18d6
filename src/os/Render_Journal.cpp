// Frames that repeat the last one. An idle program draws the same frame again and again: the same clears and
// draws, with the same states, into the same images, from images that have not changed. With reuse on, the
// device writes down every clear and draw of a frame (its arguments, the states it reads, its vertices, the
// images it reads and writes) and compares them with the last frame's as they come. While the frame repeats the
// last one, its clears and draws are held back, and nothing is copied: each is only compared with the last
// frame's record, which serves as this frame's until the frame departs from it. When the whole frame has repeated by its Present, and
//   - the last frame gives its own result again when run on what it left: every image it changed was cleared
//     whole before anything was blended into it (or only ever got values that do not depend on what it held:
//     clears of a part, draws without blending), no depth or stencil test read values an earlier frame left,
//     and no image was read before the frame changed it; and
//   - the images it changed still hold what it left in them (nothing has written them since),
// then carrying out the held draws would write exactly the pixels already there: they are dropped, and since the
// back buffer has not changed, nothing is presented either. A frame that departs from the last one carries out
// its held draws at that point (in order, each with the states it was given) and runs on as usual; so does a
// frame whose images are read or written from outside the device meanwhile (Settle, Touch).
#include "os/Render_Device.h"
#include "os/Render_Internal.h"
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>

namespace rdev {

namespace {
std::atomic<bool> g_repaint{false};
std::atomic<bool> g_framePresented{false};

template <typename T> void Put(std::vector<uint8_t>& out, const T& v) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&v);
    out.insert(out.end(), p, p + sizeof v);
}
void PutBytes(std::vector<uint8_t>& out, const void* data, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    out.insert(out.end(), p, p + n);
}
// Fields gathered in a buffer on the stack and appended to the record in one piece (when the buffer is full, and
// when the writer ends): the same bytes as Put and PutBytes, without growing the record a field at a time, which
// cost a draw more than copying its states.
class RecordWriter {
public:
    explicit RecordWriter(std::vector<uint8_t>& out) : m_out(out) {}
    ~RecordWriter() { Flush(); }
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;
    template <typename T> void Put(const T& v) { PutBytes(&v, sizeof v); }
    void PutBytes(const void* data, size_t n) {
        if (m_used + n > sizeof m_buffer) {
            Flush();
            if (n > sizeof m_buffer) {
                rdev::PutBytes(m_out, data, n);
                return;
            }
        }
        std::memcpy(m_buffer + m_used, data, n);
        m_used += n;
    }
    void Flush() {
        if (m_used) rdev::PutBytes(m_out, m_buffer, m_used);
        m_used = 0;
    }
    // Where the next byte goes in the record.
    size_t Offset() const { return m_out.size() + m_used; }

private:
    std::vector<uint8_t>& m_out;
    size_t m_used = 0;
    uint8_t m_buffer[4096];
};
// The same fields compared with a record from `at` on, in place of being written: whether they are its next bytes.
class RecordMatcher {
public:
    RecordMatcher(const std::vector<uint8_t>& record, size_t at) : m_record(record), m_at(at) {}
    template <typename T> void Put(const T& v) { PutBytes(&v, sizeof v); }
    void PutBytes(const void* data, size_t n) {
        if (m_same && (n > m_record.size() - m_at || std::memcmp(m_record.data() + m_at, data, n) != 0)) m_same = false;
        m_at += n;
    }
    size_t Offset() const { return m_at; }
    bool Same() const { return m_same; }

private:
    const std::vector<uint8_t>& m_record;
    size_t m_at;
    bool m_same = true;
};
template <typename T> bool Contains(const std::vector<T>& v, T x) { return std::find(v.begin(), v.end(), x) != v.end(); }

enum : uint8_t { OP_CLEAR = 1, OP_DRAW = 2, OP_STRETCH = 3, OP_GRID = 4, OP_CORNERS = 5 };
} // namespace

uint64_t NextSerial() {
    static std::atomic<uint64_t> s_serial{0};
    return ++s_serial;
}

void RequestRepaint() { g_repaint = true; }
bool TakeRepaintRequest() { return g_repaint.exchange(false); }
void NoteFramePresented() { g_framePresented = true; }
bool FramePresented() { return g_framePresented; }

// ---- the states a draw reads ----

void Device::CaptureDrawState(DrawState& s) const {
    std::memcpy(s.rs, m_rs, sizeof s.rs);
    std::memcpy(s.samp, m_samp[0], sizeof s.samp);
    std::memcpy(s.tss, m_tss[0], sizeof s.tss);
    std::memcpy(s.world, m_world, sizeof s.world);
    std::memcpy(s.view, m_view, sizeof s.view);
    std::memcpy(s.proj, m_proj, sizeof s.proj);
    s.viewport = m_viewport;
    s.fvf = m_fvf;
    for (int i = 0; i < 8; i++) s.lights[i] = m_lights[i];
    s.material = m_material;
    s.target = m_targets[0];
    s.depth = m_depth;
    s.texture = m_textures[0];
}

void Device::ApplyDrawState(const DrawState& s) {
    std::memcpy(m_rs, s.rs, sizeof s.rs);
    std::memcpy(m_samp[0], s.samp, sizeof s.samp);
    std::memcpy(m_tss[0], s.tss, sizeof s.tss);
    std::memcpy(m_world, s.world, sizeof s.world);
    std::memcpy(m_view, s.view, sizeof s.view);
    std::memcpy(m_proj, s.proj, sizeof s.proj);
    m_viewport = s.viewport;
    m_fvf = s.fvf;
    for (int i = 0; i < 8; i++) m_lights[i] = s.lights[i];
    m_material = s.material;
    m_targets[0] = s.target;
    m_depth = s.depth;
    m_textures[0] = s.texture;
}

// The groups of states a draw reads, as bytes to compare (no padding), and back.
static_assert(sizeof(Viewport) == 6 * 4 && sizeof(Material) == 12 * 4, "viewports and materials are written whole");
// A light's fields before `enabled` are all four-byte values.
constexpr size_t kLightBytes = offsetof(Light, enabled);
static_assert(kLightBytes == 19 * 4, "a light's fields are written as they lie");

template <typename Sink> static void PutStage(Sink& out, const uint32_t* rs, const uint32_t* samp, const uint32_t* tss) {
    out.PutBytes(rs, RS_COUNT * sizeof *rs);
    out.PutBytes(samp, SAMP_COUNT * sizeof *samp);
    out.PutBytes(tss, TSS_COUNT * sizeof *tss);
}
template <typename Sink>
static void PutView(Sink& out, const float* world, const float* view, const float* proj, const Viewport& vp, uint32_t fvf) {
    out.PutBytes(world, 64);
    out.PutBytes(view, 64);
    out.PutBytes(proj, 64);
    out.PutBytes(&vp, sizeof vp);
    out.Put(fvf);
}
// Which lights are on (a bit each), each of those lights, then the material.
template <typename Sink> static void PutLights(Sink& out, const Light* lights, const Material& material) {
    uint8_t on = 0;
    for (int i = 0; i < 8; i++) on |= (uint8_t)(lights[i].enabled ? 1 << i : 0);
    out.Put(on);
    for (int i = 0; i < 8; i++)
        if (on >> i & 1) out.PutBytes(&lights[i], kLightBytes);
    out.PutBytes(&material, sizeof material);
}

// The states a held draw read, from where the record holds them (a light that was off keeps its other fields:
// nothing reads them).
void Device::ApplyRecordedStates(const PendingOp& op) {
    const uint8_t* record = m_impl->journal.cur.data();
    auto get = [](const uint8_t*& p, void* to, size_t n) {
        std::memcpy(to, p, n);
        p += n;
    };
    const uint8_t* p = record + op.stageAt;
    get(p, m_rs, sizeof m_rs);
    get(p, m_samp[0], sizeof m_samp[0]);
    get(p, m_tss[0], sizeof m_tss[0]);
    p = record + op.viewAt;
    get(p, m_world, 64);
    get(p, m_view, 64);
    get(p, m_proj, 64);
    get(p, &m_viewport, sizeof m_viewport);
    get(p, &m_fvf, sizeof m_fvf);
    p = record + op.lightsAt;
    uint8_t on = *p++;
    for (int i = 0; i < 8; i++) {
        m_lights[i].enabled = on >> i & 1;
        if (m_lights[i].enabled) get(p, &m_lights[i], kLightBytes);
    }
    get(p, &m_material, sizeof m_material);
    m_targets[0] = op.target;
    m_depth = op.depth;
    m_textures[0] = nullptr;
}

// ---- what a frame reads and writes ----

void FrameJournal::Hold(Surface* s) {
    if (!s) return;
    Device::AddRef(s);
    held.push_back(s);
}
void FrameJournal::Hold(DepthSurface* d) {
    if (!d) return;
    Device::AddRef(d);
    heldDepth.push_back(d);
}
void FrameJournal::ReleaseHeld() {
    for (Surface* s : held) Device::Release(s);
    for (DepthSurface* d : heldDepth) Device::Release(d);
    held.clear();
    heldDepth.clear();
}

// An image read by the frame: one not cleared in this frame yet is read as the frame found it.
void FrameJournal::Read(Surface* s) {
    if (s && !Contains(cleared, s->serial) && !Contains(readFirst, s->serial)) readFirst.push_back(s->serial);
}

// An image written by the frame. whole: every pixel is set; plain: the pixels set get values that do not depend
// on what they held (a clear, or a draw without blending into all four channels). Plain writes into an image not
// cleared whole leave the pixels they miss as they were and give the others the same values every time, so the
// frame still gives its own result when run again; anything that reads what they held does not.
void FrameJournal::Write(Surface* s, bool whole, bool plain) {
    if (!s) return;
    if (Contains(readFirst, s->serial)) repeatable = false; // read as found, then changed
    if (whole) {
        if (!Contains(cleared, s->serial)) cleared.push_back(s->serial);
    } else if (!plain && !Contains(cleared, s->serial)) {
        repeatable = false; // blended over what an earlier frame left
    }
    if (!Contains(written, s)) {
        Device::AddRef(s);
        written.push_back(s);
    }
}

// A depth buffer cleared (z and or stencil; whole or a part), or used by a draw that tests or changes them.
void FrameJournal::WriteDepth(DepthSurface* d, bool z, bool stencil, bool whole, bool clear) {
    if (!d) return;
    if (whole) {
        if (z && !Contains(clearedZ, d->serial)) clearedZ.push_back(d->serial);
        if (stencil && !Contains(clearedStencil, d->serial)) clearedStencil.push_back(d->serial);
    } else if (!clear && ((z && !Contains(clearedZ, d->serial)) || (stencil && !Contains(clearedStencil, d->serial)))) {
        repeatable = false; // tested against what an earlier frame left
    }
    if (!Contains(writtenDepth, d)) {
        Device::AddRef(d);
        writtenDepth.push_back(d);
    }
}

size_t FrameJournal::Limit() const { return std::clamp(2 * lastFrameBytes, kJournalFloor, kJournalLimit); }

void FrameJournal::EndAnalysis() {
    for (Surface* s : written) Device::Release(s);
    for (DepthSurface* d : writtenDepth) Device::Release(d);
    written.clear();
    writtenDepth.clear();
    cleared.clear();
    clearedZ.clear();
    clearedStencil.clear();
    readFirst.clear();
    repeatable = true;
}

// ---- recording ----

// Whether this frame's operations are written down, the next taking `upcoming` bytes. A frame that can no longer
// be repeated by dropping its draws is not written further (the next frame is compared with nothing), nor is one
// that would grow beyond its limit (far larger than the last frame, or drawing without presenting).
bool Device::Recording(size_t upcoming) {
    FrameJournal& J = m_impl->journal;
    if (!J.on || !J.repeatable) return false;
    if (J.Length() + upcoming > J.Limit()) {
        CatchUp();
        J.repeatable = false;
        J.cur.clear();
        J.cur.shrink_to_fit();
        return false;
    }
    return true;
}

// An operation's fields, given to emit(sink) to put: while the frame holds its operations back, compared with the
// last frame's record, and true when they repeat it (the frame goes on holding); else written into this frame's
// record, after the held operations are carried out where these depart from the last frame, and false.
template <typename Emit> bool Device::Record(Emit&& emit) {
    FrameJournal& J = m_impl->journal;
    if (J.holding) {
        RecordMatcher match(J.prev, J.pos);
        emit(match);
        if (match.Same()) {
            J.pos = match.Offset();
            return true;
        }
        CatchUp();
    }
    RecordWriter out(J.cur);
    emit(out);
    return false;
}

void Device::Clear(uint32_t flags, uint32_t colour, float z, uint32_t stencil) {
    FrameJournal& J = m_impl->journal;
    if (!Recording()) {
        ClearNow(flags, colour, z, stencil);
        return;
    }
    Surface* rt = (flags & CLEAR_TARGET) ? m_targets[0] : nullptr;
    DepthSurface* ds = (flags & (CLEAR_ZBUFFER | CLEAR_STENCIL)) ? m_depth : nullptr;
    bool held = Record([&](auto& out) {
        out.Put(OP_CLEAR);
        out.Put(flags), out.Put(colour), out.Put(z), out.Put(stencil);
        out.Put(m_viewport.x), out.Put(m_viewport.y), out.Put(m_viewport.width), out.Put(m_viewport.height);
        out.Put(rt ? rt->serial : 0), out.Put(ds ? ds->serial : 0);
    });
    int x0 = std::max(0, m_viewport.x), y0 = std::max(0, m_viewport.y);
    if (rt) {
        int x1 = std::min(rt->width, m_viewport.x + m_viewport.width), y1 = std::min(rt->height, m_viewport.y + m_viewport.height);
        J.Write(rt, x0 == 0 && y0 == 0 && x1 == rt->width && y1 == rt->height, true);
    }
    if (ds) {
        int x1 = std::min(ds->width, m_viewport.x + m_viewport.width), y1 = std::min(ds->height, m_viewport.y + m_viewport.height);
        J.WriteDepth(ds, flags & CLEAR_ZBUFFER, flags & CLEAR_STENCIL, x0 == 0 && y0 == 0 && x1 == ds->width && y1 == ds->height, true);
    }
    if (held) {
        PendingOp op;
        op.kind = OP_CLEAR;
        op.flags = flags, op.colour = colour, op.z = z, op.stencil = stencil;
        op.viewport = m_viewport;
        op.target = m_targets[0];
        op.depth = m_depth;
        J.Hold(op.target);
        J.Hold(op.depth);
        J.pending.push_back(op);
        return;
    }
    ClearNow(flags, colour, z, stencil);
}

void Device::DrawPrimitiveUP(int kind, int primCount, const void* data, int stride) {
    if (!data || primCount < 1 || stride <= 0 || !m_targets[0]) return;
    drawCalls++;
    FrameJournal& J = m_impl->journal;
    const size_t bytes = (size_t)VertexCountFor(kind, primCount) * (size_t)stride;
    if (J.on) J.frameBytes += sizeof(DrawState) + bytes;
    if (m_vs && Recording()) {
        // Shaded draws read more than the journal keeps (programs, constants, every stage): such a frame is
        // carried out up to here and drawn in full.
        CatchUp();
        J.repeatable = false;
    }
    if (!Recording(sizeof(DrawState) + bytes) || !HoldDraw(OP_DRAW, kind, primCount, stride, data, bytes))
        DrawNow(kind, primCount, data, stride);
}

void Device::DrawCornerQuads(const CornerQuad* quads, int count) {
    if (!quads || count < 1 || !m_targets[0]) return;
    drawCalls++;
    FrameJournal& J = m_impl->journal;
    const size_t bytes = (size_t)count * sizeof(CornerQuad);
    if (J.on) J.frameBytes += sizeof(DrawState) + bytes;
    if (m_vs && Recording()) {
        // As a shaded draw of vertices (DrawPrimitiveUP).
        CatchUp();
        J.repeatable = false;
    }
    if (!Recording(sizeof(DrawState) + bytes) ||
        !HoldDraw(OP_CORNERS, PT_TRIANGLELIST, count, (int)sizeof(CornerQuad), quads, bytes))
        CornerQuadsNow((const uint8_t*)quads, count);
}

// A grid as bytes: its counts, depth and colour, then its edges, texture coordinates and cells.
static void PutGrid(std::vector<uint8_t>& out, const QuadGrid& g) {
    Put(out, g.columns), Put(out, g.rows), Put(out, g.kinds), Put(out, g.z), Put(out, g.colour);
    PutBytes(out, g.x, (size_t)g.columns * 2 * sizeof(float));
    PutBytes(out, g.y, (size_t)g.rows * 2 * sizeof(float));
    PutBytes(out, g.uv, (size_t)g.kinds * 4 * sizeof(float));
    PutBytes(out, g.cells, (size_t)g.columns * g.rows * sizeof(uint32_t));
}
// The grid PutGrid wrote at p, its arrays copied into the given vectors.
static QuadGrid GetGrid(const uint8_t* p, std::vector<float>& x, std::vector<float>& y, std::vector<float>& uv,
                        std::vector<uint32_t>& cells) {
    QuadGrid g;
    auto get = [&](auto& v) {
        std::memcpy(&v, p, sizeof v);
        p += sizeof v;
    };
    get(g.columns), get(g.rows), get(g.kinds), get(g.z), get(g.colour);
    auto array = [&](auto& v, size_t n) {
        v.resize(n);
        std::memcpy(v.data(), p, n * sizeof v[0]);
        p += n * sizeof v[0];
        return v.data();
    };
    g.x = array(x, (size_t)g.columns * 2);
    g.y = array(y, (size_t)g.rows * 2);
    g.uv = array(uv, (size_t)g.kinds * 4);
    g.cells = array(cells, (size_t)g.columns * g.rows);
    return g;
}

bool Device::DrawQuadGrid(const QuadGrid& g) {
    FrameJournal& J = m_impl->journal;
    const size_t bytes = 3 * sizeof(int) + sizeof(float) + sizeof(uint32_t) +
                         ((size_t)g.columns * 2 + (size_t)g.rows * 2 + (size_t)g.kinds * 4) * sizeof(float) +
                         (size_t)g.columns * g.rows * sizeof(uint32_t);
    if (!J.on || !J.repeatable) {
        // Nothing is recorded: the grid is looked at once, and drawn where it can be.
        if (!GridNow(g, true)) return false;
        drawCalls++;
        if (J.on) J.frameBytes += sizeof(DrawState) + bytes;
        return true;
    }
    if (!GridNow(g, false)) return false;
    drawCalls++;
    J.frameBytes += sizeof(DrawState) + bytes;
    if (Recording(sizeof(DrawState) + bytes)) {
        thread_local std::vector<uint8_t> t_bytes;
        t_bytes.clear();
        PutGrid(t_bytes, g);
        if (HoldDraw(OP_GRID, 0, 0, 0, t_bytes.data(), t_bytes.size())) return true;
    }
    GridNow(g, true);
    return true;
}

// Writes a draw into the frame's record (the states it reads that changed since the frame's last recorded draw, its
// images, primitives and bytes) and holds it back while the frame still repeats the last one: true when held,
// false when the caller is to carry it out now. The groups of states left out are those of an earlier draw of the
// same record, so two records that agree up to a draw agree on every state it reads.
bool Device::HoldDraw(uint8_t kindOfOp, int kind, int primCount, int stride, const void* data, size_t bytes) {
    FrameJournal& J = m_impl->journal;
    Surface* tex = m_textures[0] ? m_textures[0]->level0 : nullptr;
    bool depthTest = m_depth && m_rs[RS_ZENABLE], stencil = m_depth && m_rs[RS_STENCILENABLE];
    J.Read(tex);
    // An image this frame has already changed holds what the frame put there (and, where it did not, what it
    // left there last time): its count of changes is no part of the comparison. Any other image read must be
    // unchanged since the last frame read it.
    bool local = tex && Contains(J.written, tex);
    const uint8_t groups = m_changed;
    size_t stageAt = 0, viewAt = 0, lightsAt = 0, dataAt = 0;
    bool held = Record([&](auto& out) {
        out.Put(kindOfOp);
        out.Put(groups);
        if (groups & STATES_STAGE) {
            stageAt = out.Offset();
            PutStage(out, m_rs, m_samp[0], m_tss[0]);
        }
        if (groups & STATES_VIEW) {
            viewAt = out.Offset();
            PutView(out, m_world, m_view, m_proj, m_viewport, m_fvf);
        }
        if (groups & STATES_LIGHTS) {
            lightsAt = out.Offset();
            PutLights(out, m_lights, m_material);
        }
        out.Put(m_targets[0]->serial), out.Put(m_depth ? m_depth->serial : 0);
        out.Put(tex ? tex->serial : 0), out.Put(tex && !local ? tex->version : 0);
        out.Put(kind), out.Put(primCount), out.Put(stride);
        out.Put((uint64_t)bytes);
        dataAt = out.Offset();
        out.PutBytes(data, bytes);
    });
    m_changed = 0;
    if (groups & STATES_STAGE) J.stageAt = stageAt;
    if (groups & STATES_VIEW) J.viewAt = viewAt;
    if (groups & STATES_LIGHTS) J.lightsAt = lightsAt;
    bool blends = m_rs[RS_ALPHABLENDENABLE] &&
                  !(m_rs[RS_SRCBLEND] == BLEND_ONE && m_rs[RS_DESTBLEND] == BLEND_ZERO && m_rs[RS_BLENDOP] == 1 &&
                    (!m_rs[RS_SEPARATEALPHABLENDENABLE] || (m_rs[RS_SRCBLENDALPHA] == BLEND_ONE && m_rs[RS_DESTBLENDALPHA] == BLEND_ZERO)));
    J.Write(m_targets[0], false, !blends && m_rs[RS_COLORWRITEENABLE] == 15 && !stencil);
    if (depthTest || stencil) J.WriteDepth(m_depth, depthTest, stencil, false, false);
    if (!held) return false;
    PendingOp op;
    op.kind = kindOfOp;
    op.prim = kind, op.primCount = primCount, op.stride = stride;
    op.dataAt = dataAt;
    op.stageAt = J.stageAt, op.viewAt = J.viewAt, op.lightsAt = J.lightsAt;
    op.target = m_targets[0];
    op.depth = m_depth;
    op.textured = m_textures[0] != nullptr;
    op.texture = tex;
    J.Hold(op.target);
    J.Hold(op.depth);
    J.Hold(tex);
    J.pending.push_back(op);
    return true;
}

bool Device::StretchRect(Surface* src, const int sr[4], Surface* dst, const int dr[4], bool linear) {
    if (Recording()) {
        // A copy's result is needed at once: the frame is carried out up to here and drawn in full.
        CatchUp();
        m_impl->journal.repeatable = false;
    }
    return StretchNow(src, sr, dst, dr, linear);
}

// ---- carrying out and ending ----

void Device::CatchUp() {
    FrameJournal& J = m_impl->journal;
    if (J.holding) {
        // The record so far is the last frame's up to here.
        J.cur.assign(J.prev.begin(), J.prev.begin() + (ptrdiff_t)J.pos);
        J.holding = false;
    }
    if (J.pending.empty()) return;
    DrawState now;
    CaptureDrawState(now);
    for (const PendingOp& op : J.pending) {
        if (op.kind == OP_CLEAR) {
            m_targets[0] = op.target;
            m_depth = op.depth;
            m_viewport = op.viewport;
            ClearNow(op.flags, op.colour, op.z, op.stencil);
        } else {
            ApplyRecordedStates(op);
            Texture stand; // the texture object may be gone: its image is held
            if (op.textured) {
                stand.level0 = op.texture;
                m_textures[0] = &stand;
            }
            if (op.kind == OP_GRID) {
                thread_local std::vector<float> t_x, t_y, t_uv;
                thread_local std::vector<uint32_t> t_cells;
                GridNow(GetGrid(J.cur.data() + op.dataAt, t_x, t_y, t_uv, t_cells), true);
            } else if (op.kind == OP_CORNERS) {
                CornerQuadsNow(J.cur.data() + op.dataAt, op.primCount);
            } else {
                DrawNow(op.prim, op.primCount, J.cur.data() + op.dataAt, op.stride);
            }
            stand.level0 = nullptr;
        }
        ApplyDrawState(now);
    }
    J.pending.clear();
    J.ReleaseHeld();
}

// An image whose texture is being released, with no reference left but its texture's and this frame's record of
// what it wrote: the record keeps it only to compare its count of changes when the frame ends, and no later frame
// can write it again to match. Its memory goes back now rather than at the frame's end, so that an image made next
// in the same frame (a cache made right after a temporary image was freed) reuses it; the frame is carried out up
// to here and not repeated.
void Device::LetGoWritten(Surface* s) {
    FrameJournal& J = m_impl->journal;
    if (!s || s->refs != 2) return;
    auto it = std::find(J.written.begin(), J.written.end(), s);
    if (it == J.written.end()) return;
    CatchUp();
    J.repeatable = false;
    J.written.erase(it);
    Release(s);
}

void Device::Settle() {
    if (!m_impl->journal.pending.empty()) CatchUp();
}

void Device::Touch(Surface* s) {
    if (!s) return;
    FrameJournal& J = m_impl->journal;
    if (Contains(J.written, s) || Contains(J.readFirst, s->serial)) {
        // Written from outside after this frame used it: the frame's result depends on more than its draws, so
        // it is carried out up to here and never dropped. (An image the frame has not used yet is compared by
        // its count of changes when it does.)
        CatchUp();
        J.repeatable = false;
    }
    s->version++;
}

bool Device::EndFrame() {
    FrameJournal& J = m_impl->journal;
    if (!J.on) return false;
    bool reuse = J.holding && J.pos == J.prev.size() && J.prevRepeatable;
    if (reuse) {
        // The images the last frame wrote must hold what it left there.
        for (const auto& [serial, version] : J.prevWritten) {
            bool same = false;
            for (Surface* s : J.written)
                if (s->serial == serial) same = s->version == version;
            for (DepthSurface* d : J.writtenDepth)
                if (d->serial == serial) same = d->version == version;
            if (!same) {
                reuse = false;
                break;
            }
        }
    }
    if (reuse) {
        J.pending.clear();
        J.ReleaseHeld();
        framesReused++;
    } else {
        CatchUp();
        J.prev.swap(J.cur);
        J.prevRepeatable = J.repeatable;
        J.prevWritten.clear();
        for (Surface* s : J.written) J.prevWritten.emplace_back(s->serial, s->version);
        for (DepthSurface* d : J.writtenDepth) J.prevWritten.emplace_back(d->serial, d->version);
    }
    J.cur.clear();
    J.pos = 0;
    J.EndAnalysis();
    J.holding = J.prevRepeatable;
    J.lastFrameBytes = J.frameBytes;
    J.frameBytes = 0;
    m_changed = STATES_ALL; // a frame's record starts with every state
    return reuse;
}

void Device::SetFrameReuse(bool on) {
    FrameJournal& J = m_impl->journal;
    CatchUp();
    J.prev.clear();
    J.cur.clear();
    J.prevWritten.clear();
    J.prevRepeatable = false;
    J.pos = 0;
    J.EndAnalysis();
    J.frameBytes = J.lastFrameBytes = 0;
    J.on = on;
    m_changed = STATES_ALL;
}

void Device::DropJournal() {
    FrameJournal& J = m_impl->journal;
    J.pending.clear();
    J.ReleaseHeld();
    J.EndAnalysis();
}

} // namespace rdev
