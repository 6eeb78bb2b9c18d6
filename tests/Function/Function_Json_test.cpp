#include "Function/Function_Json.h"
#include "Function/Function_Data_Structures.h"
#include "Function/Function_Math.h"
#include "Buffer/Buffer_Manager.h"
#include "Code/Code_ScriptRuntime.h"
#include "Support/Support_Data_Structures.h"
#include "Support/Support_Json.h"
#include "../TestSupport/BuiltinCall.h"
#include "../TestSupport/FileSandboxFixture.h"
#include "../TestSupport/TimedFuzz.h"
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <zlib.h>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <utility>
#include <vector>

namespace {
QNValue* Get(int map, const char* key) {
    CDS_Map* m = DsMap_Get(map);
    if (!m) return nullptr;
    QNValue k = QNValue_MakeUndefined();
    QNValue_SetString(&k, key);
    DsMapNode* n = m->Find(&k);
    QNValue_Free(&k);
    return n ? &n->value : nullptr;
}

// Writes a zip archive of stored (uncompressed) entries; a name ending in '/' is a folder.
void WriteZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string out, central;
    auto u16 = [](std::string& s, unsigned v) { s += (char)(v & 0xFF), s += (char)(v >> 8 & 0xFF); };
    auto u32 = [&](std::string& s, unsigned long v) { u16(s, v & 0xFFFF), u16(s, v >> 16 & 0xFFFF); };
    for (const auto& [name, text] : entries) {
        unsigned long crc = crc32(0, reinterpret_cast<const Bytef*>(text.data()), (uInt)text.size());
        unsigned long offset = out.size();
        auto common = [&](std::string& s) {
            u16(s, 20), u16(s, 0), u16(s, 0), u16(s, 0), u16(s, 0x21); // version, flags, stored, time, date
            u32(s, crc), u32(s, text.size()), u32(s, text.size()), u16(s, name.size()), u16(s, 0);
        };
        u32(out, 0x04034b50);
        common(out);
        out += name + text;
        u32(central, 0x02014b50);
        u16(central, 20);
        common(central);
        u16(central, 0), u16(central, 0), u16(central, 0); // comment, disk, internal attributes
        u32(central, name.back() == '/' ? 0x10 : 0), u32(central, offset);
        central += name;
    }
    unsigned long at = out.size();
    out += central;
    u32(out, 0x06054b50), u16(out, 0), u16(out, 0), u16(out, entries.size()), u16(out, entries.size());
    u32(out, central.size()), u32(out, at), u16(out, 0);
    std::ofstream(path, std::ios::binary) << out;
}

std::string Text(const QNValue* v) {
    const char* t = v ? QNValue_GetCString(v) : nullptr;
    return t ? t : "<none>";
}

// Adds a copy of the pair and gives up the cells passed in.
void Put(int map, QNValue key, QNValue value) {
    DsMap_Get(map)->Add(&key, &value);
    QNValue_Free(&key);
    QNValue_Free(&value);
}

QNValue Marked(int id, uint32_t mark) {
    QNValue v = QNValue_MakeReal(id);
    v.kind |= mark;
    return v;
}

QNValue Str(const char* s) {
    QNValue v = QNValue_MakeUndefined();
    QNValue_SetString(&v, s);
    return v;
}
} // namespace

class JsonBuiltins : public FileSandboxTest {
protected:
    void SetUp() override {
        FileSandboxTest::SetUp();
        static bool registered = false;
        if (!registered) InitFunctions_Json();
        registered = true;
        ErrorLog::Install();
    }
    void TearDown() override {
        Ds_DestroyAll();
        Error_SetReportHook(nullptr);
        VM_SetErrorReporter(nullptr);
        FileSandboxTest::TearDown();
    }
};

TEST_F(JsonBuiltins, DecodeWrapsWhatIsNotAnObject) {
    struct { Arg in; std::string defaultText; } cases[] = {
        {"5", "5"},
        {3, "3.00"},
        {"plain \"quoted\" \\ text", "plain \"quoted\" \\ text"}, // kept exactly as given
        {"{ broken: }", "{ broken: }"},
        {"  ", "  "},
    };
    for (auto& c : cases) {
        int m = (int)Call("json_decode", {c.in}).Num();
        ASSERT_GE(m, 0);
        EXPECT_EQ(Text(Get(m, "default")), c.defaultText);
    }
    int arr = (int)Call("json_decode", {" [1, \"two\", [3], {\"k\": null}, null] "}).Num();
    QNValue* d = Get(arr, "default");
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(Ds_EntryMark(d), DS_MARK_LIST);
    CDS_List* l = g_DsLists.Get((int)d->val);
    ASSERT_EQ(l->Size(), 5);
    EXPECT_EQ(l->GetEntry(0)->val, 1);
    EXPECT_EQ(Text(l->GetEntry(1)), "two");
    EXPECT_EQ(Ds_EntryMark(l->GetEntry(2)), DS_MARK_LIST);
    EXPECT_EQ(Ds_EntryMark(l->GetEntry(3)), DS_MARK_MAP);
    EXPECT_EQ(l->GetEntry(4)->kind & KIND_MASK, (uint32_t)VALUE_REAL); // a null element reads as 0

    int obj = (int)Call("json_decode", {"{\"a\": null, \"b\": true, \"c\": 1e400, \"d\": 4294967296}"}).Num();
    EXPECT_EQ(Get(obj, "a"), nullptr); // null members are left out
    EXPECT_EQ(Get(obj, "b")->val, 1);
    EXPECT_EQ(Get(obj, "d")->val, 4294967296.0);
    EXPECT_EQ(DsMap_Get(obj)->Size(), 3);
}

TEST_F(JsonBuiltins, EncodeNamesNumbersAndNesting) {
    int m = DsMap_CreateFromPairs(1, "name", 0.0, "x");
    Put(m, QNValue_MakeReal(2.7), QNValue_MakeReal(0.1));
    QNValue big;
    big.v64 = 0x100000005ll;
    big.flags = 0;
    big.kind = VALUE_INT64;
    Put(m, Str("big"), big);
    int inner = DsMap_CreateFromPairs(1, "deep", 1e-300, nullptr);
    Put(m, Str("map"), Marked(inner, DS_MARK_MAP));
    int list = DsList_NewId();
    g_DsLists.slots[list] = new CDS_List();
    QNValue one = QNValue_MakeReal(1), s = Str("s");
    g_DsLists.Get(list)->Add(&one);
    g_DsLists.Get(list)->Add(&s);
    Put(m, Str("list"), Marked(list, DS_MARK_LIST));
    Put(m, Str("gone"), Marked(9999, DS_MARK_MAP)); // a nested id that names nothing is written as null
    // Number keys past the integer range are named by the nearest end of it.
    Put(m, QNValue_MakeReal(1e300), QNValue_MakeReal(3));
    Put(m, QNValue_MakeReal(-1e300), QNValue_MakeReal(4));
    std::string text = Call("json_encode", {m}).Text();
    EXPECT_NE(text.find("\"9223372036854775807\": 3"), std::string::npos) << text;
    EXPECT_NE(text.find("\"-9223372036854775808\": 4"), std::string::npos) << text;
    EXPECT_NE(text.find("\"2\": 0.1"), std::string::npos) << text;
    EXPECT_NE(text.find("\"big\": 5"), std::string::npos) << text;
    EXPECT_NE(text.find("\"deep\": 1e-300"), std::string::npos) << text;
    EXPECT_NE(text.find("\"list\": [ 1.0, \"s\" ]"), std::string::npos) << text;
    EXPECT_NE(text.find("\"gone\": null"), std::string::npos) << text;
    EXPECT_EQ(Call("json_encode", {12345}).Text(), "");
    // NaN and the infinities have no JSON spelling: each is written as null.
    int odd = DsMap_CreateFromPairs(1, "nan", std::nan(""), nullptr);
    Put(odd, Str("inf"), QNValue_MakeReal(HUGE_VAL));
    Put(odd, Str("ninf"), QNValue_MakeReal(-HUGE_VAL));
    const std::string oddText = Call("json_encode", {odd}).Text();
    for (const char* name : {"nan", "inf", "ninf"})
        EXPECT_NE(oddText.find("\"" + std::string(name) + "\": null"), std::string::npos) << oddText;
    // The text reads back into the same structure (doubles exactly).
    int back = (int)Call("json_decode", {text}).Num();
    EXPECT_EQ(Get(back, "2")->val, 0.1);
    EXPECT_EQ(Text(Get(back, "name")), "x");
    QNValue* nested = Get(back, "map");
    ASSERT_EQ(Ds_EntryMark(nested), DS_MARK_MAP);
    EXPECT_EQ(Get((int)nested->val, "deep")->val, 1e-300);
    QNValue* l2 = Get(back, "list");
    ASSERT_EQ(Ds_EntryMark(l2), DS_MARK_LIST);
    EXPECT_EQ(g_DsLists.Get((int)l2->val)->Size(), 2);
    EXPECT_EQ(Get(back, "gone"), nullptr);
    QNValue_Free(&s);
}

// A pointer's text, from string() and from json_encode, never shows an address: a buffer's address is a handle
// and prints as it is; a payload that could be an address prints as the name this run gave it, the same each time;
// handles, small numbers, null and the invalid pointer print as they are.
TEST_F(JsonBuiltins, PointerTextsShowNoAddress) {
    int id;
    if (!Code_Function_Find("ptr", &id)) InitFunctions_Math();
    if (!Code_Function_Find("buffer_create", &id)) InitFunctions_Buffer();
    auto textOf = [](const QNValue& p) { return Call("string", {Arg::Value(p)}).Text(); };
    auto encoded = [](const QNValue& p) {
        int m = DsMap_CreateFromPairs(0, nullptr);
        Put(m, Str("p"), Arg::Value(p).v);
        return Call("json_encode", {m}).Text();
    };
    int buffer = (int)Call("buffer_create", {64, eBuffer_Fixed, 1}).Num();
    Result address = Call("buffer_get_address", {buffer});
    ASSERT_EQ(address.Kind(), (uint32_t)VALUE_PTR);
    const void* data = BufferTable_Get(buffer)->m_pData;
    char upper[32], lower[32], handle[32];
    std::snprintf(upper, sizeof upper, "%llX", (unsigned long long)(uintptr_t)data);
    std::snprintf(lower, sizeof lower, "%llx", (unsigned long long)(uintptr_t)data);
    std::snprintf(handle, sizeof handle, "%016llX", (unsigned long long)address.v.v64);
    EXPECT_EQ(textOf(address.v), handle);
    EXPECT_EQ(textOf(address.v).find(upper), std::string::npos);
    EXPECT_EQ(encoded(address.v).find(lower), std::string::npos);
    Result far = Call("ptr", {"7F0000123450"});
    std::string name = textOf(far.v);
    ASSERT_EQ(name.size(), 16u) << name;
    EXPECT_EQ(name[0], '8') << name;
    EXPECT_EQ(name.find("7F0000123450"), std::string::npos) << name;
    EXPECT_EQ(textOf(far.v), name) << "the same payload, the same name";
    std::string json = encoded(far.v);
    EXPECT_EQ(json, "{ \"p\": \"" + name + "\" }");
    EXPECT_EQ(json.find("7f0000123450"), std::string::npos) << json;
    // Another payload gets another name.
    Result other = Call("ptr", {"7F0000123460"});
    std::string otherName = textOf(other.v);
    EXPECT_NE(otherName, name);
    EXPECT_EQ(otherName[0], '8') << otherName;
    struct Case {
        Arg made;
        const char* text;
    } cases[] = {
        {5, "0000000000000005"},
        {0, "0000000000000000"},
        {-1, "FFFFFFFFFFFFFFFF"},
        {"54000003", "0000000054000003"}, // a texture-page handle
        {"FFFFFFFF", "00000000FFFFFFFF"},
    };
    for (Case& c : cases) {
        Result p = Call("ptr", {c.made});
        ASSERT_EQ(p.Kind(), (uint32_t)VALUE_PTR);
        EXPECT_EQ(textOf(p.v), c.text);
        EXPECT_EQ(encoded(p.v), std::string("{ \"p\": \"") + c.text + "\" }");
    }
    // An object is named by its place in the object table, not by its address.
    QNObjectBase* o = QNObjectBase_Alloc(0, VALUE_UNSET, false);
    Result named = Call("ptr", {Arg::Value(JS_ObjectValue(o))});
    ASSERT_EQ(named.Kind(), (uint32_t)VALUE_PTR);
    char objectName[32];
    std::snprintf(objectName, sizeof objectName, "%016llX", 0x4F000000ull | (unsigned long long)o->tableIndex);
    EXPECT_EQ(textOf(named.v), objectName);
    QNObjectBase_Free(o);
    Call("buffer_delete", {buffer});
}

// A structure met again inside itself is written as null, however many keys hold it (under two keys the walk
// to the nesting limit never ended); a list holding its map is cut the same way.
TEST_F(JsonBuiltins, AStructureNestedInItselfStillEncodes) {
    int m = DsMap_CreateFromPairs(1, "k", 1.0, nullptr);
    Put(m, Str("self"), Marked(m, DS_MARK_MAP));
    Put(m, Str("again"), Marked(m, DS_MARK_MAP));
    EXPECT_EQ(Call("json_encode", {m}).Text(), "{ \"again\": null, \"self\": null, \"k\": 1.0 }");
    int l = DsList_NewId();
    g_DsLists.slots[l] = new CDS_List();
    QNValue back = Marked(m, DS_MARK_MAP);
    g_DsLists.Get(l)->Add(&back);
    Put(m, Str("list"), Marked(l, DS_MARK_LIST));
    EXPECT_EQ(Call("json_encode", {m}).Text(),
              "{ \"again\": null, \"self\": null, \"k\": 1.0, \"list\": [ null ] }");
    // Leave no self-owning mark behind for the final clean-up.
    CDS_Map* map = DsMap_Get(m);
    for (const char* name : {"self", "again", "list"}) {
        QNValue key = Str(name);
        map->Delete(&key);
        QNValue_Free(&key);
    }
    QNValue zero = QNValue_MakeReal(0);
    g_DsLists.Get(l)->Replace(0, &zero);
}

// Lists that hold one list many times over (32 entries of the one below, four levels) pass the values one
// encoding writes: the rest are null, the text is kept, and the console says so once. A small map says nothing.
std::vector<std::string> g_jsonLines;
TEST_F(JsonBuiltins, StructuresSharedManyTimesOverEncodeToABoundedTextAndSaySo) {
    TDsTextHook old = Ds_SetConsoleHook([](const char* t) { g_jsonLines.push_back(t); });
    g_jsonLines.clear();
    std::vector<int> made;
    auto list = [&](QNValue entry) {
        int id = DsList_NewId();
        g_DsLists.slots[id] = new CDS_List();
        for (int k = 0; k < 32; ++k) g_DsLists.Get(id)->Add(&entry);
        made.push_back(id);
        return id;
    };
    int level = list(QNValue_MakeReal(7));
    for (int k = 0; k < 4; ++k) level = list(Marked(level, DS_MARK_LIST));
    int m = DsMap_CreateFromPairs(1, "k", 1.0, nullptr);
    Put(m, Str("l"), Marked(level, DS_MARK_LIST));
    const std::string text = Call("json_encode", {m}).Text();
    EXPECT_NE(text.find("\"l\": [ [ [ [ [ 7.0, 7.0"), std::string::npos) << text.substr(0, 64);
    EXPECT_NE(text.find("7.0, null"), std::string::npos);
    EXPECT_NE(text.find("\"k\": null"), std::string::npos) << "the key written after the bound";
    EXPECT_EQ(g_jsonLines, (std::vector<std::string>{"JSON text: the map holds more than 1048576 values; the rest are "
                                                     "written as null\n"}));
    g_jsonLines.clear();
    EXPECT_EQ(Call("json_encode", {DsMap_CreateFromPairs(1, "k", 1.0, nullptr)}).Text(), "{ \"k\": 1.0 }");
    EXPECT_TRUE(g_jsonLines.empty());
    // Leave no shared marks behind for the final clean-up.
    QNValue key = Str("l"), zero = QNValue_MakeReal(0);
    DsMap_Get(m)->Delete(&key);
    QNValue_Free(&key);
    for (int id : made)
        for (int k = 0; k < 32; ++k) g_DsLists.Get(id)->Replace(k, &zero);
    Ds_SetConsoleHook(old);
}

// The text json_encode writes is bounded by its own length (64 MB), escapes counted: a control character takes six
// bytes ("\u0001"), so 11 MB of them write 64 MB. A text of exactly 64 MB is written whole; a string a byte longer
// is written as null, a value with no room left even for a null is left out with what follows, and the console
// says so once. One string held forty times over writes at most 64 MB (it took 240 MB when its raw bytes were
// counted), and every text decodes again.
// Each case copies and scans hundreds of megabytes: one CTest test a case.
const char* const kLongJsonCases[] = {"AStringThatFillsTheText", "AByteLonger", "RoomForOneNumber", "NoRoomForANull",
                                      "OneStringHeldFortyTimes"};
class JsonBuiltinsLongText : public JsonBuiltins, public ::testing::WithParamInterface<size_t> {};

TEST_P(JsonBuiltinsLongText, EncodedTextsStopAtTheirLengthWithEscapesCounted) {
    TDsTextHook old = Ds_SetConsoleHook([](const char* t) { g_jsonLines.push_back(t); });
    const size_t longest = size_t(1) << 26;
    const std::string tooLong = "JSON text: the text would be longer than 67108864 bytes; the values that do not fit "
                                "are written as null, or left out where not even that fits\n";
    // A string whose text takes `bytes` with its quotes: control characters and up to five letters.
    auto escaped = [](size_t bytes) { return std::string((bytes - 2) / 6, '\x01') + std::string((bytes - 2) % 6, 'a'); };
    // A map holding the entries as the list "l" (the cells given are given up).
    auto list = [](std::vector<QNValue> entries) {
        int map = DsMap_CreateFromPairs(0), id = DsList_NewId();
        g_DsLists.slots[id] = new CDS_List();
        for (QNValue& e : entries) {
            g_DsLists.Get(id)->Add(&e);
            QNValue_Free(&e);
        }
        Put(map, Str("l"), Marked(id, DS_MARK_LIST));
        return map;
    };
    // A string whose text leaves `room` bytes in { "l": [ "...", ... ] } (13 bytes around it), then two numbers.
    auto leaving = [&](size_t room) {
        return [&, room] { return list({Str(escaped(longest - 13 - room).c_str()), QNValue_MakeReal(1), QNValue_MakeReal(2)}); };
    };
    struct Case {
        const char* what;
        std::function<int()> map;
        std::string start, end; // of the text written
        size_t size;            // of the text written; 0: any up to the longest
        bool cut;
    } cases[] = {
        // { "s": "..." } is 9 bytes around the string's text.
        {"a string that fills the text", [&] { return DsMap_CreateFromPairs(1, "s", 0.0, escaped(longest - 9).c_str()); },
         "{ \"s\": \"\\u0001\\u0001", "\\u0001aaaaa\" }", longest, false},
        {"a byte longer", [&] { return DsMap_CreateFromPairs(1, "s", 0.0, escaped(longest - 8).c_str()); },
         "{ \"s\": null }", "{ \"s\": null }", 13, true},
        // ", 1.0" takes 5 bytes, the room for it 6 (a separator, a space and a null).
        {"room for one number", leaving(6), "{ \"l\": [ \"\\u0001", "\", 1.0 ] }", longest - 1, true},
        {"no room for a null", leaving(5), "{ \"l\": [ \"\\u0001", "\" ] }", longest - 5, true},
        {"one string held forty times",
         [&] {
             QNValue held = Str(std::string(1 << 20, '\n').c_str());
             std::vector<QNValue> entries;
             for (int k = 0; k < 40; ++k) {
                 entries.push_back(QNValue_MakeUndefined());
                 QNValue_Assign(&entries.back(), &held);
             }
             entries.push_back(QNValue_MakeReal(5));
             QNValue_Free(&held);
             return list(entries);
         },
         "{ \"l\": [ \"\\n\\n", "\\n\", null, null, null, null, null, null, null, null, null, 5.0 ] }", 0, true},
    };
    static_assert(std::size(cases) == std::size(kLongJsonCases));
    Case& c = cases[GetParam()];
    g_jsonLines.clear();
    const std::string text = Call("json_encode", {c.map()}).Text();
    EXPECT_LE(text.size(), longest) << c.what;
    if (c.size) EXPECT_EQ(text.size(), c.size) << c.what;
    EXPECT_EQ(text.substr(0, c.start.size()), c.start) << c.what;
    EXPECT_EQ(text.substr(text.size() - std::min(text.size(), c.end.size())), c.end) << c.what;
    EXPECT_EQ(g_jsonLines, c.cut ? std::vector<std::string>{tooLong} : std::vector<std::string>{}) << c.what;
    int back = (int)Call("json_decode", {text}).Num();
    EXPECT_EQ(Get(back, "default"), nullptr) << c.what << ": the text is JSON";
    Ds_DestroyAll();
    Ds_SetConsoleHook(old);
}
INSTANTIATE_TEST_SUITE_P(LongTexts, JsonBuiltinsLongText, ::testing::Range<size_t>(0, std::size(kLongJsonCases)),
                         [](const ::testing::TestParamInfo<size_t>& info) { return std::string(kLongJsonCases[info.param]); });

// Maps nested deeper than a text holds (200 levels) write null there, and the console says so once.
TEST_F(JsonBuiltins, MapsNestedTooDeepSaySoOnce) {
    TDsTextHook old = Ds_SetConsoleHook([](const char* t) { g_jsonLines.push_back(t); });
    g_jsonLines.clear();
    int outer = DsMap_CreateFromPairs(1, "k", 1.0, nullptr), inner = outer;
    for (int level = 0; level < 205; ++level) {
        int next = DsMap_CreateFromPairs(0);
        Put(inner, Str("in"), Marked(next, DS_MARK_MAP));
        inner = next;
    }
    const std::string text = Call("json_encode", {outer}).Text();
    EXPECT_NE(text.find("\"in\": null"), std::string::npos);
    EXPECT_EQ(g_jsonLines, std::vector<std::string>{"JSON text: the map nests more than 200 levels deep; the values deeper "
                                                    "are written as null\n"});
    g_jsonLines.clear();
    EXPECT_EQ(Call("json_encode", {inner}).Text(), "{ }");
    EXPECT_TRUE(g_jsonLines.empty());
    Ds_SetConsoleHook(old);
}

// json_decode reads back what json_encode writes, at its deepest nesting too; an integer past 64 bits is the
// nearest double and a zero character stays inside its string.
TEST_F(JsonBuiltins, DecodeReadsDeepNestingLongIntegersAndZeroCharacters) {
    for (int depth : {40, 200}) {
        SCOPED_TRACE(depth);
        int outer = DsMap_CreateFromPairs(1, "k", 1.0, nullptr), inner = outer;
        for (int level = 1; level < depth; ++level) {
            int next = DsMap_CreateFromPairs(0);
            Put(inner, Str("in"), Marked(next, DS_MARK_MAP));
            inner = next;
        }
        const std::string text = Call("json_encode", {outer}).Text();
        ASSERT_EQ(text.find("null"), std::string::npos);
        int back = (int)Call("json_decode", {text}).Num();
        ASSERT_GE(back, 0);
        EXPECT_EQ(Get(back, "default"), nullptr); // read as JSON, not kept as text
        int levels = 1;
        for (QNValue* v = Get(back, "in"); v && Ds_EntryMark(v) == DS_MARK_MAP; v = Get((int)v->val, "in")) ++levels;
        EXPECT_EQ(levels, depth);
        EXPECT_EQ(Call("json_encode", {back}).Text(), text);
        DsMap_DestroyId(back);
        DsMap_DestroyId(outer);
    }
    int m = (int)Call("json_decode", {"{\"big\": 123456789012345678901234567890, \"neg\": -99999999999999999999, "
                                      "\"zero\": \"a\\u0000b\"}"}).Num();
    ASSERT_GE(m, 0);
    ASSERT_NE(Get(m, "big"), nullptr);
    EXPECT_EQ(Get(m, "big")->val, 123456789012345678901234567890.0);
    EXPECT_EQ(Get(m, "neg")->val, -99999999999999999999.0);
    EXPECT_EQ(Text(Get(m, "zero")), std::string("a\xC0\x80" "b"));
    DsMap_DestroyId(m);
}

// Damaged JSON texts (bytes changed, runs cut or repeated, numbers at the limits, brackets and quotes put in) for
// a time budget from a printed seed (TESSARA_FUZZ_SEED repeats a run): json_decode always gives a map, which
// json_encode writes as a text that decodes again, and destroying it frees every structure it made.
TEST_F(JsonBuiltins, DamagedTextsDecodeIntoMapsThatEncodeAgain) {
    const std::string originals[] = {
        "{ \"name\": \"tile \\u00e9\\n\", \"size\": [16, 16.5, -1e300], \"layers\": [ { \"id\": 1, \"on\": true, "
        "\"cells\": [[0, 1], [2, null]] }, {} ], \"note\": \"\\ud83d\\ude00\", \"big\": 4294967296 }",
        "[ { \"a\": [ [ [ 1 ] ] ] }, \"x\", 0.5, false, [] ]"};
    auto live = [] {
        int n = 0;
        for (int id = 0; id < g_DsMaps.count; ++id) n += g_DsMaps.slots[id] != nullptr;
        for (int id = 0; id < g_DsLists.count; ++id) n += g_DsLists.slots[id] != nullptr;
        return n;
    };
    const int before = live();
    TimedFuzz fuzz("json", 5);
    while (fuzz.More()) {
        SCOPED_TRACE(fuzz.Where());
        std::string text = fuzz.MutateText(originals[fuzz.Below(2)]);
        const int map = (int)Call("json_decode", {text}).Num();
        ASSERT_GE(map, 0) << text;
        ASSERT_NE(DsMap_Get(map), nullptr);
        const std::string encoded = Call("json_encode", {map}).Text();
        ASSERT_FALSE(encoded.empty()) << text;
        const int again = (int)Call("json_decode", {encoded}).Num();
        ASSERT_GE(again, 0) << encoded;
        EXPECT_TRUE(DsMap_DestroyId(again));
        EXPECT_TRUE(DsMap_DestroyId(map));
        ASSERT_EQ(live(), before) << text;
    }
    EXPECT_TRUE(ErrorLog::Texts().empty()) << ErrorLog::Texts().front();
}

TEST_F(JsonBuiltins, CsvIntoAGrid) {
    WriteFile(program + "/t.csv", "a,\"b,\"\"c\"\"\",d\r\n1,2\n");
    int g = (int)Call("load_csv", {"t.csv"}).Num();
    ASSERT_GE(g, 0);
    int count = 0;
    CDS_Grid* grid = DsGrid_GetTable(&count)[g];
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(grid->Width(), 3);
    ASSERT_EQ(grid->Height(), 2);
    const QNValue quoted = grid->Get(1, 0), number = grid->Get(1, 1);
    EXPECT_EQ(Text(&quoted), "b,\"c\"");
    EXPECT_EQ(Text(&number), "2");
    // A last line without its line break is a row all the same (it is not dropped), its quoted comma kept.
    for (const char* text : {"x,y\n1,\"2,3\"\n", "x,y\n1,\"2,3\""}) {
        WriteFile(program + "/u.csv", text);
        int u = (int)Call("load_csv", {"u.csv"}).Num();
        ASSERT_GE(u, 0) << text;
        CDS_Grid* two = DsGrid_GetTable(&count)[u];
        ASSERT_NE(two, nullptr);
        EXPECT_EQ(two->Width(), 2) << text;
        ASSERT_EQ(two->Height(), 2) << text;
        const QNValue cell = two->Get(1, 1);
        EXPECT_EQ(Text(&cell), "2,3") << text;
    }
    EXPECT_EQ(Call("load_csv", {"missing.csv"}).Num(), -1);
    EXPECT_EQ(Call("load_csv", {5}).Num(), -1);
    EXPECT_TRUE(ErrorLog::Has("load_csv - parameter should be a filename"));
}

TEST_F(JsonBuiltins, UnzipKeepsEntriesInsideTheTarget) {
    std::string archive = saveRoot + "pack.zip";
    mkdir(dataHome.c_str(), 0755);
    mkdir(saveRoot.c_str(), 0755);
    WriteZip(archive, {{"folder/", ""},
                       {"folder/one.txt", "1"},
                       {"two.txt", "22"},
                       {"../escape.txt", "x"},
                       {"a/../../escape2.txt", "x"},
                       {"/abs.txt", "x"}});
    EXPECT_EQ(Call("zip_unzip", {"pack.zip", "out"}).Num(), 6);
    EXPECT_EQ(ReadFile(saveRoot + "out/folder/one.txt"), "1");
    EXPECT_EQ(ReadFile(saveRoot + "out/two.txt"), "22");
    EXPECT_FALSE(FileExists(saveRoot + "escape.txt"));
    EXPECT_FALSE(FileExists(saveRoot + "escape2.txt"));
    EXPECT_FALSE(FileExists(saveRoot + "out/abs.txt"));
    EXPECT_FALSE(FileExists("/abs.txt") && ReadFile("/abs.txt") == "x");
    EXPECT_TRUE(HasLine("UNZIP: refusing entry outside the target folder: ../escape.txt\n"));
    EXPECT_EQ(Call("zip_unzip", {"none.zip", "out"}).Num(), 0);
    EXPECT_TRUE(HasLine("Unable to open"));
}

// The zip library (and the cryptography library it brings) is not loaded when the program starts, only by the
// first archive extracted, which then works as ever.
TEST_F(JsonBuiltins, TheZipLibraryIsLoadedByTheFirstArchiveNotAtStart) {
    auto loaded = [] { return dlopen("libzip.so.4", RTLD_NOW | RTLD_NOLOAD) != nullptr; };
    // A fresh process of this program, which has extracted nothing.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(loaded() ? 1 : 0), ::testing::ExitedWithCode(0), "");
    mkdir(dataHome.c_str(), 0755);
    mkdir(saveRoot.c_str(), 0755);
    WriteZip(saveRoot + "one.zip", {{"inner.txt", "abc"}});
    EXPECT_EQ(Call("zip_unzip", {"one.zip", "got"}).Num(), 1);
    EXPECT_EQ(ReadFile(saveRoot + "got/inner.txt"), "abc");
    EXPECT_TRUE(loaded());
}

// A list entry a script marks as a map or list names a structure only by an id in the integer range; any other
// number is written as null.
TEST_F(JsonBuiltins, MarkedNumbersThatNameNothingEncodeAsNull) {
    int id = -1;
    if (!Code_Function_Find("ds_list_mark_as_map", &id)) InitFunctions_DataStructures();
    int m = (int)Call("ds_map_create").Num();
    int l = (int)Call("ds_list_create").Num();
    for (double v : {1e300, -1e300, 4294967296.0 + m}) Call("ds_list_add", {l, v});
    Call("ds_list_mark_as_map", {l, 0});
    Call("ds_list_mark_as_list", {l, 1});
    Call("ds_list_mark_as_map", {l, 2});
    Call("ds_map_add_list", {m, "l", l});
    EXPECT_EQ(Call("json_encode", {m}).Text(), "{ \"l\": [ null, null, null ] }");
}

// An entry whose stored size claims more than the archive could ever hold (a 64-bit size past 2^63) is skipped
// with a console line; the extraction neither crashes nor tries to reserve it.
TEST_F(JsonBuiltins, UnzipSkipsEntriesClaimingHugeSizes) {
    mkdir(dataHome.c_str(), 0755);
    mkdir(saveRoot.c_str(), 0755);
    std::string name = "big.bin", data = "abc";
    unsigned long crc = crc32(0, reinterpret_cast<const Bytef*>(data.data()), (uInt)data.size());
    auto le = [](std::string& s, unsigned long long v, int bytes) {
        for (int i = 0; i < bytes; ++i) s += (char)(v >> (8 * i) & 0xFF);
    };
    std::string extra; // the 64-bit sizes of the entry: uncompressed past 2^63, compressed 3
    le(extra, 1, 2), le(extra, 16, 2), le(extra, (1ull << 63) + 5, 8), le(extra, data.size(), 8);
    std::string local, central, out;
    le(local, 0x04034b50, 4), le(local, 45, 2), le(local, 0, 2), le(local, 0, 2), le(local, 0, 2), le(local, 0x21, 2);
    le(local, crc, 4), le(local, 0xFFFFFFFF, 4), le(local, 0xFFFFFFFF, 4), le(local, name.size(), 2);
    le(local, extra.size(), 2);
    local += name + extra + data;
    le(central, 0x02014b50, 4), le(central, 45, 2), le(central, 45, 2), le(central, 0, 2), le(central, 0, 2);
    le(central, 0, 2), le(central, 0x21, 2), le(central, crc, 4), le(central, 0xFFFFFFFF, 4);
    le(central, 0xFFFFFFFF, 4), le(central, name.size(), 2), le(central, extra.size(), 2), le(central, 0, 2);
    le(central, 0, 2), le(central, 0, 2), le(central, 0, 4), le(central, 0, 4);
    central += name + extra;
    out = local + central;
    le(out, 0x06054b50, 4), le(out, 0, 2), le(out, 0, 2), le(out, 1, 2), le(out, 1, 2);
    le(out, central.size(), 4), le(out, local.size(), 4), le(out, 0, 2);
    std::ofstream(saveRoot + "huge.zip", std::ios::binary) << out;
    EXPECT_EQ(Call("zip_unzip", {"huge.zip", "out"}).Num(), 1);
    EXPECT_TRUE(HasLine("UNZIP: entry too large: big.bin\n"));
    EXPECT_FALSE(FileExists(saveRoot + "out/big.bin"));
}
