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
//
// A frame that departs from a repeatable last one is held to its end all the same, and written down whole. There
// the two records are compared operation by operation: the same first ones, the same last ones, and between them
// those that differ, whose bounds on their images are the parts that may change (and, through draws that read an
// image so changed, the parts of the images they draw). Where those parts are small, each image's operations are
// carried out again only within its part (the images other than the back buffer first; what really changed in them
// is found by comparing their pixels, and only the back buffer's pixels that read those texels are drawn again),
// and only the back buffer's part is shown. Outside the parts every operation meets the pixels the last frame left
// and gives them again, so the picture is the one drawing the whole frame gives. An image blended over without a
// clear (a window's surface that gets its background drawn over its old contents) does not end that: it is drawn
// again whole, its pixels compared as above, and only a frame using such an image is never dropped.
#include "os/Render_Device.h"
#include "os/Render_Internal.h"
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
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

static PixelRect ReadBounds(const std::vector<uint8_t>& record, const RecordedOp& op, const PixelRect& texels);
static PixelRect* PartOf(std::vector<ImagePart>& parts, uint64_t serial);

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
// frame still gives its own result when run again; anything that reads what they held does not. An image blended
// over before a clear of the whole is carried over from the last frame: the frame is not dropped, and drawn in part
// only with that image drawn whole.
void FrameJournal::Write(Surface* s, bool whole, bool plain) {
    if (!s) return;
    if (Contains(readFirst, s->serial)) NotRepeatable("read as found, then changed");
    if (whole) {
        if (!Contains(cleared, s->serial)) cleared.push_back(s->serial);
    } else if (!plain && !Contains(cleared, s->serial)) {
        if (!Contains(carried, s->serial)) carried.push_back(s->serial); // blended over what an earlier frame left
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
        NotRepeatable("tested against what an earlier frame left");
    }
    if (!Contains(writtenDepth, d)) {
        Device::AddRef(d);
        writtenDepth.push_back(d);
    }
}

static bool JournalLog() {
    static const bool on = std::getenv("TESSARA_JOURNAL_LOG") != nullptr;
    return on;
}

void FrameJournal::NotRepeatable(const char* why) {
    if (repeatable && JournalLog()) std::fprintf(stderr, "journal: frame not repeatable: %s\n", why);
    repeatable = false;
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
    carried.clear();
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
        J.NotRepeatable("grew beyond its limit");
        J.cur.clear();
        J.cur.shrink_to_fit();
        J.curOps.clear();
        return false;
    }
    // Room for the whole record at once: a record grown a draw at a time moved itself to new memory at every
    // doubling, each time into pages the system had yet to map.
    if (J.cur.capacity() < J.Limit()) J.cur.reserve(J.Limit());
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
        // The rest of the frame is written down and held too: at its end it may be drawn only where it differs.
        J.prefix = J.pending.size();
        J.Depart();
        J.deferring = true;
    }
    RecordWriter out(J.cur);
    emit(out);
    return J.deferring;
}

void Device::NoteOp(uint8_t kind, size_t at, size_t bodyAt, const Surface* target, const DepthSurface* depth, const Surface* texture) {
    FrameJournal& J = m_impl->journal;
    RecordedOp op;
    op.kind = kind;
    op.at = at, op.bodyAt = bodyAt, op.end = J.Length();
    op.target = target ? target->serial : 0, op.depth = depth ? depth->serial : 0, op.texture = texture ? texture->serial : 0;
    op.width = target ? target->width : depth ? depth->width : 0;
    op.height = target ? target->height : depth ? depth->height : 0;
    op.texWidth = texture ? texture->width : 0, op.texHeight = texture ? texture->height : 0;
    J.curOps.push_back(op);
}

void Device::Clear(uint32_t flags, uint32_t colour, float z, uint32_t stencil) {
    FrameJournal& J = m_impl->journal;
    if (!Recording()) {
        ClearNow(flags, colour, z, stencil);
        return;
    }
    Surface* rt = (flags & CLEAR_TARGET) ? m_targets[0] : nullptr;
    DepthSurface* ds = (flags & (CLEAR_ZBUFFER | CLEAR_STENCIL)) ? m_depth : nullptr;
    const size_t at = J.Length();
    bool held = Record([&](auto& out) {
        out.Put(OP_CLEAR);
        out.Put(flags), out.Put(colour), out.Put(z), out.Put(stencil);
        out.Put(m_viewport.x), out.Put(m_viewport.y), out.Put(m_viewport.width), out.Put(m_viewport.height);
        out.Put(rt ? rt->serial : 0), out.Put(ds ? ds->serial : 0);
    });
    NoteOp(OP_CLEAR, at, at + 1, rt, ds, nullptr);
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
        J.NotRepeatable("shaded draw");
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
        J.NotRepeatable("shaded corner quads");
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
    size_t stageAt = 0, viewAt = 0, lightsAt = 0, dataAt = 0, bodyAt = 0;
    const size_t at = J.Length();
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
        bodyAt = out.Offset();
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
    NoteOp(kindOfOp, at, bodyAt, m_targets[0], depthTest || stencil ? m_depth : nullptr, tex);
    RecordedOp& noted = J.curOps.back();
    noted.stageAt = J.stageAt, noted.viewAt = J.viewAt, noted.lightsAt = J.lightsAt, noted.dataAt = dataAt;
    noted.prim = kind, noted.primCount = primCount, noted.stride = stride;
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
        m_impl->journal.NotRepeatable("copy (StretchRect)");
    }
    return StretchNow(src, sr, dst, dr, linear);
}

// ---- carrying out and ending ----

void FrameJournal::Depart() {
    if (!holding) return;
    cur.assign(prev.begin(), prev.begin() + (ptrdiff_t)pos);
    holding = false;
}

void Device::CatchUp() {
    FrameJournal& J = m_impl->journal;
    J.Depart();
    J.deferring = false;
    if (J.pending.empty()) return;
    RunHeld(false);
}

void Device::RunHeld(bool inPart) {
    FrameJournal& J = m_impl->journal;
    DrawState now;
    CaptureDrawState(now);
    auto run = [&](const PendingOp& op) {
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
    };
    if (!inPart) {
        for (const PendingOp& op : J.pending) run(op);
    } else {
        // The images other than the back buffer first, each within its part (none reads what the back buffer's
        // operations write), their pixels there kept to find what really changed; then the back buffer, within
        // the part it draws itself and where it reads texels that changed.
        const uint64_t back = m_backBuffer->serial;
        struct Kept {
            Surface* image;
            PixelRect rect;
            size_t at;
        };
        thread_local std::vector<Kept> t_kept;
        thread_local std::vector<uint32_t> t_pixels;
        t_kept.clear();
        t_pixels.clear();
        for (size_t i = 0; i < J.pending.size(); i++) {
            const RecordedOp& rec = J.curOps[i];
            Surface* image = J.pending[i].target;
            const PixelRect part = J.Part(J.TargetOf(rec));
            if (J.TargetOf(rec) == back || part.Empty() || !rec.target || !image || image->serial != rec.target ||
                std::any_of(t_kept.begin(), t_kept.end(), [&](const Kept& k) { return k.image == image; }))
                continue;
            t_kept.push_back(Kept{image, part, t_pixels.size()});
            for (int y = part.y0; y < part.y1; y++)
                t_pixels.insert(t_pixels.end(), image->pixels + (size_t)y * image->pitch + part.x0, image->pixels + (size_t)y * image->pitch + part.x1);
        }
        for (size_t i = 0; i < J.pending.size(); i++) {
            const uint64_t target = J.TargetOf(J.curOps[i]);
            m_impl->clip = J.Part(target);
            if (target != back && !m_impl->clip.Empty()) run(J.pending[i]);
        }
        for (Kept& k : t_kept) {
            PixelRect changed;
            const uint32_t* was = t_pixels.data() + k.at;
            for (int y = k.rect.y0; y < k.rect.y1; y++) {
                const uint32_t* row = k.image->pixels + (size_t)y * k.image->pitch;
                for (int x = k.rect.x0; x < k.rect.x1; x++, was++)
                    if (row[x] != *was) changed.Add(PixelRect{x, y, x + 1, y + 1});
            }
            k.rect = changed;
        }
        PixelRect& part = *PartOf(J.parts, back);
        part = m_impl->damage; // where the back buffer's own operations differ
        for (size_t i = 0; i < J.pending.size(); i++) {
            const RecordedOp& rec = J.curOps[i];
            if (J.TargetOf(rec) != back || !rec.texture) continue;
            for (const Kept& k : t_kept)
                if (k.image->serial == rec.texture && !k.rect.Empty()) part.Add(ReadBounds(J.cur, rec, k.rect));
        }
        m_impl->clip = part;
        if (!part.Empty())
            for (size_t i = 0; i < J.pending.size(); i++)
                if (J.TargetOf(J.curOps[i]) == back) run(J.pending[i]);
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
    // A frame that departed from the last one holds its draws only to draw it in part: carried out here, they
    // let the image go.
    if (s && J.deferring && Contains(J.written, s)) CatchUp();
    if (!s || s->refs != 2) return;
    auto it = std::find(J.written.begin(), J.written.end(), s);
    if (it == J.written.end()) return;
    CatchUp();
    J.NotRepeatable("image let go while written");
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
        J.NotRepeatable("touched from outside");
    }
    s->version++;
}

bool FrameJournal::LastImagesIntact() const {
    for (const auto& [serial, version] : prevWritten) {
        bool same = false;
        for (Surface* s : written)
            if (s->serial == serial) same = s->version == version;
        for (DepthSurface* d : writtenDepth)
            if (d->serial == serial) same = d->version == version;
        if (!same) return false;
    }
    return true;
}

bool Device::EndFrame() {
    FrameJournal& J = m_impl->journal;
    if (!J.on) return false;
    // The images the last frame wrote must hold what it left there.
    bool reuse = J.holding && J.pos == J.prev.size() && J.prevRepeatable && J.prevCarried.empty() && J.LastImagesIntact();
    if (reuse) {
        J.pending.clear();
        J.ReleaseHeld();
        framesReused++;
    } else {
        m_impl->damageFrom = m_impl->damageTo = ~uint64_t{0};
        const bool held = J.deferring || J.holding, inPart = DrawInPart();
        if (!inPart) CatchUp();
        if (JournalLog())
            std::fprintf(stderr, "journal: frame drawn %s (last repeatable %d, this %d, held %d; back buffer part %lld pixels)\n",
                         inPart ? "in part" : "whole", (int)J.prevRepeatable, (int)J.repeatable, (int)held,
                         (long long)(inPart ? m_impl->damage.Area() : (m_backBuffer ? (int64_t)m_backBuffer->width * m_backBuffer->height : 0)));
        J.prev.swap(J.cur);
        J.prevOps.swap(J.curOps);
        J.prevRepeatable = J.repeatable;
        J.prevCarried.swap(J.carried);
        J.prevWritten.clear();
        for (Surface* s : J.written) J.prevWritten.emplace_back(s->serial, s->version);
        for (DepthSurface* d : J.writtenDepth) J.prevWritten.emplace_back(d->serial, d->version);
    }
    J.cur.clear();
    J.curOps.clear();
    J.pos = 0;
    J.deferring = false;
    J.EndAnalysis();
    J.holding = J.prevRepeatable;
    J.lastFrameBytes = J.frameBytes;
    J.frameBytes = 0;
    m_changed = STATES_ALL; // a frame's record starts with every state
    return reuse;
}

// ---- drawing a frame only where it differs ----

// The bytes of each group of states as the record holds them.
constexpr size_t kStageBytes = ((size_t)RS_COUNT + SAMP_COUNT + TSS_COUNT) * sizeof(uint32_t);
constexpr size_t kViewBytes = 3 * 64 + sizeof(Viewport) + sizeof(uint32_t);
static size_t LightsBytes(const uint8_t* p) {
    return 1 + (size_t)__builtin_popcount(*p) * kLightBytes + sizeof(Material);
}

// Whether two operations of this frame's record and the last one's do the same: the same own fields, read under the
// same states. (The count of changes of a texture one of the two frames draws is left out: it holds what the last
// frame left or this one draws, and what the two read of it is compared when the frame is drawn.)
static bool SameOp(const FrameJournal& J, const RecordedOp& x, const RecordedOp& y) {
    const std::vector<uint8_t>&a = J.cur, &b = J.prev;
    const size_t n = x.end - x.bodyAt;
    if (x.kind != y.kind || n != y.end - y.bodyAt) return false;
    if (x.kind == OP_CLEAR) return std::memcmp(a.data() + x.bodyAt, b.data() + y.bodyAt, n) == 0;
    // After the target, depth buffer and texture, the texture's count of changes.
    constexpr size_t kVersionAt = 3 * sizeof(uint64_t), kAfter = kVersionAt + sizeof(uint64_t);
    bool drawn = std::any_of(J.prevWritten.begin(), J.prevWritten.end(), [&](const auto& w) { return w.first == x.texture; });
    if (!drawn) {
        // Drawn in this frame only: it must hold what the last frame read of it until this frame draws it.
        uint64_t read;
        std::memcpy(&read, b.data() + y.bodyAt + kVersionAt, sizeof read);
        for (const Surface* s : J.written)
            if (s->serial == x.texture) drawn = s->version == read;
    }
    if (std::memcmp(a.data() + x.bodyAt, b.data() + y.bodyAt, drawn ? kVersionAt : n) != 0 ||
        (drawn && std::memcmp(a.data() + x.bodyAt + kAfter, b.data() + y.bodyAt + kAfter, n - kAfter) != 0))
        return false;
    const size_t lights = LightsBytes(a.data() + x.lightsAt);
    return std::memcmp(a.data() + x.stageAt, b.data() + y.stageAt, kStageBytes) == 0 &&
           std::memcmp(a.data() + x.viewAt, b.data() + y.viewAt, kViewBytes) == 0 &&
           lights == LightsBytes(b.data() + y.lightsAt) &&
           std::memcmp(a.data() + x.lightsAt, b.data() + y.lightsAt, lights) == 0;
}

// An operation's view of the screen, from a record: where its positions land.
struct OpView {
    float wvp[16];
    Viewport vp;
    uint32_t fvf = 0;
    float pointSize = 1;
    bool screen = false; // positions given on the screen
    OpView(const uint8_t* record, const RecordedOp& op) {
        float world[16], view[16], proj[16], wv[16];
        const uint8_t* v = record + op.viewAt;
        std::memcpy(world, v, 64), std::memcpy(view, v + 64, 64), std::memcpy(proj, v + 128, 64);
        std::memcpy(&vp, v + 192, sizeof vp), std::memcpy(&fvf, v + 192 + sizeof vp, 4);
        std::memcpy(&pointSize, record + op.stageAt + RS_POINTSIZE * sizeof(uint32_t), 4);
        MatMul(world, view, wv);
        MatMul(wv, proj, wvp);
        screen = op.kind != OP_GRID && (fvf & FVF_XYZRHW);
    }
    // The screen position of (x, y, z); false where it is not in front of the eye or not finite.
    bool Place(float x, float y, float z, double& sx, double& sy) const {
        ClipPos c{};
        if (screen) {
            c.sx = x, c.sy = y;
        } else {
            const float pos[3] = {x, y, z};
            ToClip(pos, wvp, c);
            if (!(c.cw > 0)) return false;
            ScreenFromClip(c, vp);
        }
        sx = c.sx, sy = c.sy;
        return std::isfinite(c.sx) && std::isfinite(c.sy);
    }
    // Whether every position maps to the screen by one affine map (no division by a w that varies).
    bool Affine() const { return screen || (wvp[3] == 0 && wvp[7] == 0 && wvp[11] == 0 && wvp[15] == 1); }
};

// A box of screen positions, and the pixels a primitive within it may touch: a margin of `margin` pixels around it,
// within a width x height target.
struct ScreenBox {
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    bool known = true;
    void Add(double x, double y) {
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
    void Place(const OpView& view, float x, float y, float z) {
        double sx, sy;
        if (view.Place(x, y, z, sx, sy)) Add(sx, sy);
        else known = false;
    }
    PixelRect Pixels(double margin, int width, int height) const {
        if (!known) return PixelRect{0, 0, width, height};
        if (!(x0 <= x1)) return PixelRect{};
        auto clampTo = [](double v, int hi) { return (int)std::clamp(v, 0.0, (double)hi); };
        PixelRect b{clampTo(std::floor(x0 - margin), width), clampTo(std::floor(y0 - margin), height),
                    clampTo(std::ceil(x1 + margin) + 1, width), clampTo(std::ceil(y1 + margin) + 1, height)};
        return b.Empty() ? PixelRect{} : b;
    }
};

// The pixels of its target an operation of a record may change: its clear rectangle, or the box of its vertices on
// the screen with a margin (a primitive lies within the hull of its vertices where all of them are in front of the
// eye; the whole target where one is not).
static PixelRect OpBounds(const std::vector<uint8_t>& record, const RecordedOp& op) {
    const uint8_t* r = record.data();
    if (op.kind == OP_CLEAR) {
        int vp[4]; // after the flags, colour, depth and stencil value
        std::memcpy(vp, r + op.bodyAt + 16, sizeof vp);
        PixelRect c{std::max(0, vp[0]), std::max(0, vp[1]), (int)std::min<int64_t>(op.width, (int64_t)vp[0] + vp[2]),
                    (int)std::min<int64_t>(op.height, (int64_t)vp[1] + vp[3])};
        return c.Empty() ? PixelRect{} : c;
    }
    const OpView view(r, op);
    ScreenBox box;
    const uint8_t* data = r + op.dataAt;
    double margin = 2;
    if (op.kind == OP_GRID) {
        int counts[3];
        float z, e, ex0 = INFINITY, ex1 = -INFINITY, ey0 = INFINITY, ey1 = -INFINITY;
        std::memcpy(counts, data, sizeof counts), std::memcpy(&z, data + 12, 4);
        const uint8_t* xs = data + 20;
        for (int i = 0; i < 2 * counts[0]; i++) std::memcpy(&e, xs + 4 * (size_t)i, 4), ex0 = std::min(ex0, e), ex1 = std::max(ex1, e);
        const uint8_t* ys = xs + 8 * (size_t)counts[0];
        for (int i = 0; i < 2 * counts[1]; i++) std::memcpy(&e, ys + 4 * (size_t)i, 4), ey0 = std::min(ey0, e), ey1 = std::max(ey1, e);
        box.Place(view, ex0, ey0, z), box.Place(view, ex1, ey0, z), box.Place(view, ex0, ey1, z), box.Place(view, ex1, ey1, z);
    } else if (op.kind == OP_CORNERS) {
        for (int k = 0; k < op.primCount; k++) {
            CornerQuad q;
            std::memcpy(&q, data + (size_t)k * sizeof q, sizeof q);
            box.Place(view, q.x0, q.y0, q.z), box.Place(view, q.x1, q.y0, q.z);
            box.Place(view, q.x0, q.y1, q.z), box.Place(view, q.x1, q.y1, q.z);
        }
    } else {
        if (op.stride < 12) return PixelRect{0, 0, op.width, op.height};
        const int count = VertexCountFor(op.prim, op.primCount);
        for (int i = 0; i < count; i++) {
            float pos[3];
            std::memcpy(pos, data + (size_t)i * op.stride, sizeof pos);
            box.Place(view, pos[0], pos[1], pos[2]);
        }
        if (op.prim == PT_POINTLIST) margin += std::isfinite(view.pointSize) ? std::max(1.0f, view.pointSize) : 1e9;
        else if (op.prim == PT_LINELIST || op.prim == PT_LINESTRIP) margin += 1;
    }
    return box.Pixels(margin, op.width, op.height);
}

// The pixels a list of textured triangles may change where only the texels `texels` of its texture differ: for
// each triangle mapped by one affine map from texture to screen, with its texture coordinates within the texture,
// the image of those texels (and one more around them, which filtering reaches) on it; the whole triangle where
// that does not hold. Other operations: all their pixels.
static PixelRect ReadBounds(const std::vector<uint8_t>& record, const RecordedOp& op, const PixelRect& texels) {
    const PixelRect all = OpBounds(record, op);
    const OpView view(record.data(), op);
    if (op.kind != OP_DRAW || op.prim != PT_TRIANGLELIST || !view.Affine() || !(view.fvf & 0xF00) || op.texWidth < 1 ||
        op.texHeight < 1)
        return all;
    // The texels that may be read, in texture coordinates: none next to the edge (address modes wrap there).
    const PixelRect t{texels.x0 - 1, texels.y0 - 1, texels.x1 + 1, texels.y1 + 1};
    if (t.x0 < 0 || t.y0 < 0 || t.x1 > op.texWidth || t.y1 > op.texHeight) return all;
    const double ua = (double)t.x0 / op.texWidth, ub = (double)t.x1 / op.texWidth;
    const double va = (double)t.y0 / op.texHeight, vb = (double)t.y1 / op.texHeight;
    const int offTex = ((view.fvf & FVF_XYZRHW) ? 16 : 12) + ((view.fvf & FVF_NORMAL) ? 12 : 0) + ((view.fvf & FVF_DIFFUSE) ? 4 : 0);
    if (op.stride < std::max(16, offTex + 8)) return all;
    const uint8_t* data = record.data() + op.dataAt;
    ScreenBox box;
    for (int k = 0; k < op.primCount && box.known; k++) {
        double sx[3], sy[3], u[3], v[3];
        float rhw[3] = {1, 1, 1};
        bool placed = true;
        for (int i = 0; i < 3; i++) {
            const uint8_t* p = data + (size_t)(3 * k + i) * op.stride;
            float pos[4], uv[2];
            std::memcpy(pos, p, sizeof pos), std::memcpy(uv, p + offTex, sizeof uv);
            if (view.screen) rhw[i] = pos[3];
            placed &= view.Place(pos[0], pos[1], pos[2], sx[i], sy[i]);
            u[i] = uv[0], v[i] = uv[1];
        }
        // The map (u, v) -> (x, y) from the corners: [x1 - x0, x2 - x0; y1 - y0, y2 - y0] = M [u1 - u0, u2 - u0; v1 - v0, v2 - v0].
        const double du1 = u[1] - u[0], du2 = u[2] - u[0], dv1 = v[1] - v[0], dv2 = v[2] - v[0];
        const double det = du1 * dv2 - du2 * dv1;
        const double umin = std::min({u[0], u[1], u[2]}), umax = std::max({u[0], u[1], u[2]});
        const double vmin = std::min({v[0], v[1], v[2]}), vmax = std::max({v[0], v[1], v[2]});
        if (!placed || rhw[0] != rhw[1] || rhw[0] != rhw[2] || !(std::fabs(det) > 1e-12) || !(umin >= 0) || !(umax <= 1) ||
            !(vmin >= 0) || !(vmax <= 1)) {
            for (int i = 0; i < 3; i++) box.Add(sx[i], sy[i]);
            box.known &= placed;
            continue;
        }
        const double qu0 = std::max(ua, umin), qu1 = std::min(ub, umax), qv0 = std::max(va, vmin), qv1 = std::min(vb, vmax);
        if (qu0 > qu1 || qv0 > qv1) continue; // the triangle reads none of them
        const double mxu = ((sx[1] - sx[0]) * dv2 - (sx[2] - sx[0]) * dv1) / det, mxv = ((sx[2] - sx[0]) * du1 - (sx[1] - sx[0]) * du2) / det;
        const double myu = ((sy[1] - sy[0]) * dv2 - (sy[2] - sy[0]) * dv1) / det, myv = ((sy[2] - sy[0]) * du1 - (sy[1] - sy[0]) * du2) / det;
        for (double cu : {qu0, qu1})
            for (double cv : {qv0, qv1})
                box.Add(sx[0] + mxu * (cu - u[0]) + mxv * (cv - v[0]), sy[0] + myu * (cu - u[0]) + myv * (cv - v[0]));
    }
    PixelRect b = box.Pixels(2, op.width, op.height);
    // Within the operation's own pixels.
    b = PixelRect{std::max(b.x0, all.x0), std::max(b.y0, all.y0), std::min(b.x1, all.x1), std::min(b.y1, all.y1)};
    return b.Empty() ? PixelRect{} : b;
}

uint64_t FrameJournal::TargetOf(const RecordedOp& op) const {
    if (op.target) return op.target;
    for (const auto& [depth, target] : depthTargets)
        if (depth == op.depth) return target;
    return op.depth; // a depth buffer cleared and not used with a colour target: a part of its own
}

PixelRect FrameJournal::Part(uint64_t serial) const {
    for (const ImagePart& p : parts)
        if (p.serial == serial) return p.rect;
    return PixelRect{};
}

static PixelRect* PartOf(std::vector<ImagePart>& parts, uint64_t serial) {
    for (ImagePart& p : parts)
        if (p.serial == serial) return &p.rect;
    parts.push_back(ImagePart{serial, PixelRect{}});
    return &parts.back().rect;
}

// Whether the images the last frame wrote still hold what it left in them, as far as this frame uses them: those it
// writes again have changed only by its own draws, those it only reads not at all.
static bool UsedImagesIntact(const FrameJournal& J) {
    for (const auto& [serial, version] : J.prevWritten) {
        int found = 0;
        for (Surface* s : J.written)
            if (s->serial == serial) found = s->version == version ? 1 : -1;
        for (DepthSurface* d : J.writtenDepth)
            if (d->serial == serial) found = d->version == version ? 1 : -1;
        for (const PendingOp& op : J.pending)
            if (!found && op.texture && op.texture->serial == serial) found = op.texture->version == version ? 1 : -1;
        if (found < 0) return false;
    }
    return true;
}

// Whether every image of a frame other than `back` is read only after the frame's last write into it, and no
// operation reads the image it writes or the back buffer.
static bool ReadsAfterWrites(const std::vector<RecordedOp>& ops, uint64_t back) {
    thread_local std::vector<std::pair<uint64_t, size_t>> t_lastWrite;
    t_lastWrite.clear();
    for (size_t i = 0; i < ops.size(); i++) {
        auto w = std::find_if(t_lastWrite.begin(), t_lastWrite.end(), [&](const auto& p) { return p.first == ops[i].target; });
        if (w == t_lastWrite.end()) t_lastWrite.emplace_back(ops[i].target, i);
        else w->second = i;
    }
    for (size_t i = 0; i < ops.size(); i++) {
        const uint64_t t = ops[i].texture;
        if (!t) continue;
        if (t == back || t == ops[i].target) return false;
        for (const auto& [image, last] : t_lastWrite)
            if (image == t && last > i) return false;
    }
    return true;
}

bool Device::DrawInPart() {
    FrameJournal& J = m_impl->journal;
    Surface* bb = m_backBuffer;
    if (!(J.deferring || J.holding) || !J.prevRepeatable || !J.repeatable || !bb || !UsedImagesIntact(J)) return false;
    if (J.holding) { // the frame ended before the last one did
        J.prefix = J.pending.size();
        J.Depart();
    }
    const uint64_t back = bb->serial;
    if (J.pending.size() != J.curOps.size() || J.prefix > J.prevOps.size() || !ReadsAfterWrites(J.curOps, back) ||
        !ReadsAfterWrites(J.prevOps, back))
        return false;
    // Each depth buffer goes with one colour target in both frames (the part of that target drawn again is the
    // part of the depth buffer too).
    J.depthTargets.clear();
    auto tie = [&J](const RecordedOp& op) {
        if (!op.depth || !op.target) return true;
        for (const auto& [depth, target] : J.depthTargets)
            if (depth == op.depth) return target == op.target;
        J.depthTargets.emplace_back(op.depth, op.target);
        return true;
    };
    for (const RecordedOp& op : J.curOps)
        if (!tie(op)) return false;
    for (const RecordedOp& op : J.prevOps)
        if (!tie(op)) return false;
    // The operations between the same first ones and the same last ones, in the two frames, change their images
    // within their bounds; an operation reading an image changed so changes its own image where it reads the part.
    size_t ce = J.curOps.size(), pe = J.prevOps.size();
    while (ce > J.prefix && pe > J.prefix && SameOp(J, J.curOps[ce - 1], J.prevOps[pe - 1])) ce--, pe--;
    // (Given up as soon as that is too much to draw in part.)
    const int64_t most = (int64_t)bb->width * bb->height / 4;
    J.parts.clear();
    auto within = [&J, most] {
        int64_t area = 0;
        for (const ImagePart& p : J.parts) area += p.rect.Area();
        return area <= most;
    };
    for (size_t i = J.prefix; i < ce; i++) {
        PartOf(J.parts, J.TargetOf(J.curOps[i]))->Add(OpBounds(J.cur, J.curOps[i]));
        if (!within()) return false;
    }
    for (size_t i = J.prefix; i < pe; i++) {
        PartOf(J.parts, J.TargetOf(J.prevOps[i]))->Add(OpBounds(J.prev, J.prevOps[i]));
        if (!within()) return false;
    }
    // An image blended over what an earlier frame left, in this frame or the last, is drawn again whole: its
    // operations outside a part would not give the pixels already there again.
    auto carried = [&J](uint64_t serial) { return Contains(J.carried, serial) || Contains(J.prevCarried, serial); };
    for (const RecordedOp& op : J.curOps)
        if (op.target && carried(op.target)) PartOf(J.parts, op.target)->Add(PixelRect{0, 0, op.width, op.height});
    m_impl->damage = J.Part(back);
    for (int round = 0;; round++) {
        if (round == 4) return false; // images read through a long chain: drawn in full
        bool grew = false;
        for (size_t i = 0; i < J.curOps.size(); i++) {
            const RecordedOp& op = J.curOps[i];
            if (!op.texture || (i >= J.prefix && i < ce)) continue;
            const PixelRect read = J.Part(op.texture);
            if (read.Empty()) continue;
            PixelRect& part = *PartOf(J.parts, J.TargetOf(op));
            const PixelRect before = part;
            part.Add(ReadBounds(J.cur, op, read));
            grew |= part.x0 != before.x0 || part.y0 != before.y0 || part.x1 != before.x1 || part.y1 != before.y1;
        }
        if (!grew) break;
    }
    // (The back buffer's part is found again once the other images are drawn: where their texels really changed.)
    int64_t area = m_impl->damage.Area();
    for (const ImagePart& p : J.parts) area += p.serial == back || carried(p.serial) ? 0 : p.rect.Area();
    if (area > most) return false;
    // Each image's operations again within its part: outside it they give the pixels already there.
    const uint64_t from = bb->version;
    m_impl->clipping = true;
    RunHeld(true);
    m_impl->clipping = false;
    J.deferring = false;
    m_impl->damageFrom = from;
    m_impl->damageTo = bb->version;
    m_impl->damage = J.Part(back);
    framesDrawnInPart++;
    return true;
}

void Device::SetFrameReuse(bool on) {
    FrameJournal& J = m_impl->journal;
    CatchUp();
    J.prev.clear();
    J.cur.clear();
    J.prevWritten.clear();
    J.prevOps.clear();
    J.curOps.clear();
    J.prevRepeatable = false;
    J.prevCarried.clear();
    J.deferring = false;
    J.pos = 0;
    J.EndAnalysis();
    J.frameBytes = J.lastFrameBytes = 0;
    J.on = on;
    m_changed = STATES_ALL;
}

void Device::DropJournal() {
    FrameJournal& J = m_impl->journal;
    J.deferring = false;
    J.pending.clear();
    J.ReleaseHeld();
    J.EndAnalysis();
}

} // namespace rdev
