// The hexadecimal text forms of the data structures: a little-endian binary record, two upper-case hex digits
// per byte. Readers never trust a count, length or size from the text beyond the bytes the text holds.
#include "Support/Support_Data_Structures.h"
#include "Code/Code_Main.h"
#include "Platform/MemoryManager.h"
#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

constexpr int kMaxArrayDepth = 32;
// The values one text may write again for arrays it has written already. An array held in several places is
// written in full at each (the form has no references), so arrays that hold one array several times (a = [a, a]
// repeated) would write 2^n copies; past this many repeated values the arrays met again are written empty.
constexpr int64_t kMaxRepeatedValues = int64_t(1) << 20;
// The string bytes one text may hold: a structure holding one long string many times would otherwise write it
// in full for each holder. Strings are written as they are, two hex digits a byte (nothing is escaped), so their
// part of the text stays within 64 MB; the rest of it grows with the number of values held. Past the bound the
// later strings are written empty.
constexpr int64_t kMaxTextBytes = int64_t(1) << 25;

struct Writer {
    std::string b;
    // The arrays being written, outermost first: an array met again inside itself is written as an empty array.
    std::vector<const QNArray*> path;
    std::unordered_set<const QNArray*> written; // every array written so far
    int64_t repeated = 0;                // values written for arrays met again
    bool cut = false;                    // an array was written empty for the bound above
    int64_t textBytes = 0;               // string bytes written
    bool textCut = false;                // a string was written empty for kMaxTextBytes
    bool deep = false;                   // an array nested deeper than kMaxArrayDepth was written empty
    void I32(int32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back((char)((uint32_t)v >> (8 * i)));
    }
    void I64(int64_t v) {
        for (int i = 0; i < 8; ++i) b.push_back((char)((uint64_t)v >> (8 * i)));
    }
    void Real(double d) {
        int64_t v;
        std::memcpy(&v, &d, 8);
        I64(v);
    }
    void Text(const char* t) {
        int32_t n = t ? (int32_t)std::strlen(t) : 0;
        if (textBytes + n > kMaxTextBytes) {
            textCut = true;
            n = 0;
        }
        textBytes += n;
        I32(n);
        b.append(t ? t : "", (size_t)n);
    }
    std::string Hex() const {
        if (cut)
            Ds_Console("Data structure text: arrays held in several places repeat more than %d values; the later "
                       "copies are written empty\n", (int)kMaxRepeatedValues);
        if (textCut)
            Ds_Console("Data structure text: its strings pass %d bytes; the later strings are written empty\n",
                       (int)kMaxTextBytes);
        if (deep)
            Ds_Console("Data structure text: arrays nested deeper than %d levels are written empty\n",
                       kMaxArrayDepth);
        static const char digits[] = "0123456789ABCDEF";
        std::string s;
        s.reserve(b.size() * 2);
        for (unsigned char c : b) {
            s.push_back(digits[c >> 4]);
            s.push_back(digits[c & 15]);
        }
        return s;
    }
};

struct Reader {
    std::vector<uint8_t> b;
    size_t pos = 0;
    bool bad = false;

    size_t Remaining() const { return pos < b.size() ? b.size() - pos : 0; }
    // Values past the end of the data read as zero bytes.
    uint64_t Raw(int n) {
        uint64_t v = 0;
        for (int i = 0; i < n; ++i)
            if (pos + (size_t)i < b.size()) v |= (uint64_t)b[pos + (size_t)i] << (8 * i);
        pos += (size_t)n;
        return v;
    }
    int32_t I32() { return (int32_t)(uint32_t)Raw(4); }
    int64_t I64() { return (int64_t)Raw(8); }
    double Real() {
        uint64_t v = Raw(8);
        double d;
        std::memcpy(&d, &v, 8);
        return d;
    }
    // A missing text (length 0 or less) gives false. Lengths are cut to what the data holds.
    bool Text(std::string& out) {
        int32_t n = I32();
        out.clear();
        if (n <= 0) return false;
        size_t take = std::min((size_t)n, Remaining());
        out.assign(reinterpret_cast<const char*>(b.data()) + pos, take);
        pos += (size_t)n;
        return true;
    }
    // A count of values that the remaining data could hold at minValueBytes each.
    bool CountFits(int32_t count, size_t minValueBytes) {
        if (count < 0 || (uint64_t)count * minValueBytes > Remaining()) {
            bad = true;
            return false;
        }
        return true;
    }
};

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0; // other characters decode as zero digits
}

void FromHex(const char* text, Reader& r) {
    size_t n = text ? std::strlen(text) : 0;
    r.b.resize(n / 2);
    for (size_t i = 0; i + 1 < n; i += 2) r.b[i / 2] = (uint8_t)(HexDigit(text[i]) << 4 | HexDigit(text[i + 1]));
    r.pos = 0;
}


void SetString(QNValue* v, const std::string* text) {
    Ds_Release(v);
    QNValue_SetString(v, text ? text->c_str() : nullptr);
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// Values

void Ds_WriteArray(Writer& w, const QNValue* v, int depth);

static void WriteValue(Writer& w, const QNValue* v, int depth = 0) {
    w.I32((int32_t)v->kind);
    switch (v->kind) {
    case VALUE_REAL:
    case VALUE_BOOL: w.Real(v->val); break;
    case VALUE_STRING: w.Text(QNValue_GetCString(v)); break;
    case VALUE_ARRAY: Ds_WriteArray(w, v, depth); break;
    case VALUE_PTR: w.I64((int64_t)(intptr_t)v->ptr); break;
    case VALUE_UNDEFINED: break;
    case VALUE_INT32: w.I32(v->v32); break;
    case VALUE_INT64: w.I64(v->v64); break;
    default: Ds_Console("Attempting to WriteValue for unsupported type %d\n", (int)v->kind); break;
    }
}

// Mode 0 current, 1 legacy triples, 2 old headers. False when the data is malformed beyond recovery.
static bool ReadValue(QNValue* v, Reader& r, int mode, int depth = 0);
bool Ds_ReadArray(QNValue* v, Reader& r, int mode, int depth);

static bool ReadValue(QNValue* v, Reader& r, int mode, int depth) {
    Ds_Release(v);
    uint32_t kind = (uint32_t)r.I32();
    std::string text;
    if (mode == 1) {
        double d = r.Real();
        bool has = r.Text(text);
        // Legacy triples: strings come back as their text, everything else as the number.
        if (kind == VALUE_STRING) SetString(v, has ? &text : nullptr);
        else Ds_SetReal(v, d);
        return true;
    }
    if (mode == 2) {
        switch (kind) {
        case VALUE_REAL: Ds_SetReal(v, r.Real()); return true;
        case VALUE_STRING: SetString(v, r.Text(text) ? &text : nullptr); return true;
        case VALUE_ARRAY: return Ds_ReadArray(v, r, mode, depth);
        case VALUE_INT32:
        case VALUE_INT64:
        case VALUE_BOOL:
            v->v64 = 0;
            v->kind = kind;
            return true;
        default: return true; // nothing stored for other kinds: undefined
        }
    }
    switch (kind) {
    case VALUE_REAL:
    case VALUE_BOOL:
        v->val = r.Real();
        v->kind = kind;
        return true;
    case VALUE_STRING: SetString(v, r.Text(text) ? &text : nullptr); return true;
    case VALUE_ARRAY: return Ds_ReadArray(v, r, mode, depth);
    case VALUE_PTR:
        // An address from a text is never used: the value reads back as a null pointer.
        r.I64();
        v->ptr = nullptr;
        v->kind = VALUE_PTR;
        return true;
    case VALUE_UNDEFINED: return true;
    case VALUE_INT32:
        v->v64 = 0;
        v->v32 = r.I32();
        v->kind = VALUE_INT32;
        return true;
    case VALUE_INT64:
        v->v64 = r.I64();
        v->kind = VALUE_INT64;
        return true;
    default: Ds_Console("Attempting to ReadValue for unsupported type %d\n", (int)kind); return true;
    }
}

// Arrays: int32 row count, then per row an int32 length and that many values. An array met again inside itself is
// written as an empty array, and so are arrays nested deeper than the reader accepts and, past kMaxRepeatedValues,
// arrays written already.
void Ds_WriteArray(Writer& w, const QNValue* v, int depth) {
    const QNArray* a = v->arr;
    if (!a || depth >= kMaxArrayDepth || std::find(w.path.begin(), w.path.end(), a) != w.path.end()) {
        if (a && depth >= kMaxArrayDepth && a->m_rowCount > 0) w.deep = true;
        w.I32(0);
        return;
    }
    if (!w.written.insert(a).second) {
        int64_t values = 0;
        for (int32_t r = 0; r < a->m_rowCount; ++r) values += a->m_pRows[r].length;
        if (w.cut || w.repeated + values > kMaxRepeatedValues) {
            w.cut = true;
            w.I32(0);
            return;
        }
        w.repeated += values;
    }
    w.path.push_back(a);
    w.I32(a->m_rowCount);
    for (int32_t r = 0; r < a->m_rowCount; ++r) {
        const QNArrayRow& row = a->m_pRows[r];
        w.I32(row.length);
        for (int32_t c = 0; c < row.length; ++c) WriteValue(w, &row.values[c], depth + 1);
    }
    w.path.pop_back();
}

bool Ds_ReadArray(QNValue* v, Reader& r, int mode, int depth) {
    int32_t rows = r.I32();
    // The deepest arrays a text holds are the empty ones the writer puts there.
    if (depth >= kMaxArrayDepth && rows != 0) return false;
    if (!r.CountFits(rows, 4)) return false;
    QNArray* a = QNArray_Create(v);
    if (!a) return false;
    v->arr = a;
    v->flags = 0;
    v->kind = VALUE_ARRAY;
    if (rows == 0) return true;
    a->m_pRows = static_cast<QNArrayRow*>(MEM_ALLOC(sizeof(QNArrayRow) * (size_t)rows, true));
    if (!a->m_pRows) return false;
    a->m_rowCount = rows;
    for (int32_t i = 0; i < rows; ++i) {
        int32_t len = r.I32();
        if (!r.CountFits(len, 4)) return false;
        if (len == 0) continue;
        QNArrayRow& row = a->m_pRows[i];
        row.values = static_cast<QNValue*>(MEM_ALLOC(sizeof(QNValue) * (size_t)len, true));
        if (!row.values) return false;
        row.length = len;
        for (int32_t k = 0; k < len; ++k)
            if (!ReadValue(&row.values[k], r, mode, depth + 1)) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------------------
// Per-kind forms

namespace {
constexpr int32_t kStackOld = 101, kStackNew = 102, kQueueOld = 201, kQueueNew = 202, kListOld = 301,
                  kListNew = 302, kMapOld = 401, kMapNew = 402, kPrioOld = 501, kPrioNew = 502, kGridOld = 601,
                  kGridNew = 602;

// Reads the header; returns the reading mode or -1 when the text is not of this kind.
int Open(Reader& r, const char* text, int32_t oldHeader, int32_t newHeader, bool legacy) {
    FromHex(text, r);
    int32_t h = r.I32();
    if (h != oldHeader && h != newHeader) return -1;
    return legacy ? 1 : (h == oldHeader ? 2 : 0);
}
size_t MinBytes(int mode) { return mode == 1 ? 16 : 4; }

std::vector<QNValue> ReadValues(Reader& r, int32_t count, int mode, bool& ok) {
    std::vector<QNValue> out;
    ok = r.CountFits(count, MinBytes(mode));
    if (!ok) return out;
    out.resize((size_t)count, QNValue_MakeUndefined());
    for (auto& v : out)
        if (!ReadValue(&v, r, mode)) {
            ok = false;
            break;
        }
    if (!ok) {
        for (auto& v : out) Ds_Release(&v);
        out.clear();
    }
    return out;
}
void ReleaseAll(std::vector<QNValue>& vs) {
    for (auto& v : vs) Ds_Release(&v);
}

// The text of a plain sequence (stacks and lists): the form, the count, then each value.
std::string WriteSequence(int32_t form, const QNValue* cells, int count) {
    Writer w;
    w.I32(form);
    w.I32(count);
    for (int i = 0; i < count; ++i) WriteValue(w, &cells[i]);
    return w.Hex();
}

// Reads a plain sequence; only a text read whole replaces the content: clear() empties the structure, then add(v)
// takes each value in order.
template <class ClearFn, class AddFn>
bool ReadSequence(const char* text, int32_t oldForm, int32_t newForm, bool legacy, ClearFn clear, AddFn add) {
    Reader r;
    int mode = Open(r, text, oldForm, newForm, legacy);
    if (mode < 0) return false;
    bool ok;
    std::vector<QNValue> vs = ReadValues(r, r.I32(), mode, ok);
    if (!ok) return false;
    clear();
    for (auto& v : vs) add(&v);
    ReleaseAll(vs);
    return true;
}
} // namespace

std::string CDS_Stack::WriteText() const { return WriteSequence(kStackNew, m_entries, m_count); }

bool CDS_Stack::ReadText(const char* text, bool legacy) {
    return ReadSequence(text, kStackOld, kStackNew, legacy, [&] { Clear(); }, [&](const QNValue* v) { Push(v); });
}

std::string CDS_Queue::WriteText() const {
    Writer w;
    w.I32(kQueueNew);
    w.I32(m_tail);
    w.I32(m_head);
    w.I32(m_slots);
    for (int i = 0; i < m_slots; ++i) WriteValue(w, &m_entries[i]);
    return w.Hex();
}

bool CDS_Queue::ReadText(const char* text, bool legacy) {
    Reader r;
    int mode = Open(r, text, kQueueOld, kQueueNew, legacy);
    if (mode < 0) return false;
    int32_t tail = r.I32(), head = r.I32(), slots = r.I32();
    // Positions that do not fit the cells would address outside the queue: such texts are refused.
    if (slots < 0 || head < 0 || head > tail || tail > slots) return false;
    bool ok;
    std::vector<QNValue> vs = ReadValues(r, slots, mode, ok);
    if (!ok) return false;
    Clear();
    if (slots > 0) {
        QNValue* n = static_cast<QNValue*>(MEM_REALLOC(m_entries, sizeof(QNValue) * (size_t)slots));
        if (!n) {
            ReleaseAll(vs);
            return false;
        }
        m_entries = n;
        for (int32_t i = 0; i < slots; ++i) Ds_Assign(&m_entries[i], &vs[(size_t)i]);
    }
    ReleaseAll(vs);
    m_slots = slots;
    m_tail = tail;
    m_head = head;
    return true;
}

std::string CDS_List::WriteText() const { return WriteSequence(kListNew, m_entries, m_count); }

bool CDS_List::ReadText(const char* text, bool legacy) {
    return ReadSequence(text, kListOld, kListNew, legacy, [&] { Clear(); }, [&](const QNValue* v) { Add(v); });
}

std::string CDS_Priority::WriteText() const {
    Writer w;
    w.I32(kPrioNew);
    w.I32(m_count);
    for (int i = 0; i < m_count; ++i) WriteValue(w, &m_priorities[i]);
    for (int i = 0; i < m_count; ++i) WriteValue(w, &m_values[i]);
    return w.Hex();
}

bool CDS_Priority::ReadText(const char* text, bool legacy) {
    Reader r;
    int mode = Open(r, text, kPrioOld, kPrioNew, legacy);
    if (mode < 0) return false;
    int32_t count = r.I32();
    bool ok = r.CountFits(count, 2 * MinBytes(mode));
    if (!ok) return false;
    std::vector<QNValue> prios = ReadValues(r, count, mode, ok);
    if (!ok) return false;
    std::vector<QNValue> vals = ReadValues(r, count, mode, ok);
    if (!ok) {
        ReleaseAll(prios);
        return false;
    }
    Clear();
    for (int32_t i = 0; i < count; ++i) Add(&vals[(size_t)i], &prios[(size_t)i]);
    ReleaseAll(prios);
    ReleaseAll(vals);
    return true;
}

std::string CDS_Grid::WriteText() const {
    Writer w;
    w.I32(kGridNew);
    w.I32(m_width);
    w.I32(m_height);
    if (m_width > 0 && m_height > 0)
        for (int x = 0; x < m_width; ++x)
            for (int y = 0; y < m_height; ++y) {
                const QNValue c = Get(x, y);
                WriteValue(w, &c);
            }
    return w.Hex();
}

bool CDS_Grid::ReadText(const char* text, bool legacy) {
    Reader r;
    int mode = Open(r, text, kGridOld, kGridNew, legacy);
    if (mode < 0) return false;
    int32_t width = r.I32(), height = r.I32();
    if (!ValidSize(width, height) || (uint64_t)width * (uint64_t)height * MinBytes(mode) > r.Remaining())
        return false;
    CDS_Grid n(width, height);
    QNValue v = QNValue_MakeUndefined();
    for (int x = 0; x < width && height > 0; ++x)
        for (int y = 0; y < height; ++y) {
            if (!ReadValue(&v, r, mode)) {
                Ds_Release(&v);
                return false;
            }
            n.SetCell(x, y, &v);
        }
    Ds_Release(&v);
    Copy(&n);
    return true;
}

std::string CDS_Map::WriteText() const {
    Writer w;
    w.I32(kMapNew);
    w.I32(m_count);
    for (DsMapNode* n = FindFirst(); n; n = NextInOrder(n)) {
        WriteValue(w, &n->key);
        WriteValue(w, &n->value);
    }
    return w.Hex();
}

namespace {
// Legacy map text: entries F:KEY:VALUE followed by one separator character.
size_t HexRun(const char* t, size_t pos, size_t len) {
    while (pos < len) {
        char c = t[pos];
        bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
        if (!hex) break;
        ++pos;
    }
    return pos;
}
void LegacyField(QNValue* v, const char* t, size_t a, size_t b, bool isString) {
    if (isString) {
        std::string s;
        for (size_t i = a; i + 1 < b; i += 2) s.push_back((char)(HexDigit(t[i]) << 4 | HexDigit(t[i + 1])));
        SetString(v, &s);
        return;
    }
    uint64_t bits = 0;
    size_t n = std::min<size_t>(b - a, 16);
    for (size_t i = 0; i < n; ++i) bits |= (uint64_t)HexDigit(t[a + i]) << (60 - 4 * i);
    double d;
    std::memcpy(&d, &bits, 8);
    Ds_SetReal(v, d);
}
} // namespace

bool CDS_Map::ReadText(const char* text, bool legacy) {
    (void)legacy;
    Clear();
    if (!text) return false;
    size_t len = std::strlen(text);
    if (len <= 1) return false;
    if (text[1] == ':') {
        QNValue k = QNValue_MakeUndefined(), v = QNValue_MakeUndefined();
        size_t pos = 0;
        while (pos < len) {
            unsigned flags = (unsigned char)text[pos++];
            if (pos < len) ++pos; // ':'
            size_t ka = pos, kb = HexRun(text, pos, len);
            pos = kb < len ? kb + 1 : kb; // ':'
            size_t va = pos, vb = HexRun(text, pos, len);
            pos = vb < len ? vb + 1 : vb; // separator
            LegacyField(&k, text, ka, kb, flags & 1);
            LegacyField(&v, text, va, vb, flags & 2);
            Append(KeyHash(&k), &k, &v);
        }
        Ds_Release(&k);
        Ds_Release(&v);
        return true;
    }
    Reader r;
    FromHex(text, r);
    int32_t h = r.I32();
    if (h != kMapOld && h != kMapNew) return false;
    int32_t count = r.I32();
    if (!r.CountFits(count, 8)) return false;
    QNValue k = QNValue_MakeUndefined(), v = QNValue_MakeUndefined();
    bool ok = true;
    for (int32_t i = 0; i < count && ok; ++i) {
        ok = ReadValue(&k, r, 0) && ReadValue(&v, r, 0);
        if (ok) Add(&k, &v);
    }
    Ds_Release(&k);
    Ds_Release(&v);
    return ok;
}
