/*
 * Checks the secure save and load of ds maps, to a file and to a buffer, by calling the builtins
 * by name and inspecting what they leave on disk. A saved file is an 80-character hexadecimal
 * machine header followed by the map's text in Base64. That text comes from the converter pair in
 * the global g_DsJsonHooks: one fixture installs a simple pair whose output can be predicted byte
 * for byte, the other the program's own. Both clear the global structures around each test.
 */
#include "../Support/DsTestUtil.h"
#include "../TestSupport/FileSandboxFixture.h"
#include "Buffer/Buffer_Manager.h"
#include "Function/Function_Json.h"
#include "Platform/MemoryManager.h"
#include "Support/Support_Digest.h"
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A stand-in JSON converter: the map's entries as "key=value;" text, read back the same way.
char* FakeMapToText(int id) {
    CDS_Map* m = g_DsMaps.Get(id);
    // An unknown id gives null, while an existing empty map gives an empty text.
    if (!m) return nullptr;
    std::string t;
    for (DsMapNode* n = m->FindFirst(); n; n = m->NextInOrder(n))
        t += std::string(QNValue_GetCString(&n->key)) + "=" + QNValue_GetCString(&n->value) + ";";
    return QNStrDup(t.c_str());
}
int FakeTextToMap(const char* text) {
    // Created before parsing, so empty text yields an empty map rather than a failure.
    int id = DsMap_Create();
    std::string t = text;
    size_t at = 0;
    while (at < t.size()) {
        // For "name=cobble;" eq is 4 and end is 11: the key is 4 characters, the value 11 - 4 - 1
        // = 6, and at becomes 12, which ends the loop. Nothing is escaped, so keys must hold
        // neither '=' nor ';' and values no ';'.
        size_t eq = t.find('=', at), end = t.find(';', at);
        if (eq == std::string::npos || end == std::string::npos) return id;
        DsMap_AddString(id, t.substr(at, eq - at).c_str(), t.substr(eq + 1, end - eq - 1).c_str());
        at = end + 1;
    }
    return id;
}

class SecureMaps : public FileSandboxTest {
protected:
    void SetUp() override {
        FileSandboxTest::SetUp();
        Ds_DestroyAll();
        g_DsJsonHooks = {FakeMapToText, FakeTextToMap};
    }
    void TearDown() override {
        g_DsJsonHooks = {nullptr, nullptr};
        // The hooks are global, so the program's own converter goes back in for whichever test
        // runs next.
        Json_InstallDsHooks();
        Ds_DestroyAll();
        FileSandboxTest::TearDown();
    }
    Capture capture;
};

TEST_F(SecureMaps, SaveAndLoadOnThisMachine) {
    std::string header = DsMap_MachineHeader();
    ASSERT_EQ(header.size(), 80u);
    EXPECT_EQ(header.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(header, DsMap_MachineHeader());

    V m = Call("ds_map_create", {});
    Call("ds_map_add", {m, V("name"), V("cobble")});
    EXPECT_EQ(Call("ds_map_secure_save", {m, V("map.dat")}).num(), 0);
    std::string file = ReadFile(saveRoot + "map.dat");
    ASSERT_GT(file.size(), 80u);
    EXPECT_EQ(file.substr(0, 80), header);
    EXPECT_EQ(file.find_first_not_of("0123456789abcdefABCDEFGHIJKLMNOPQRSTUVWXYZghijklmnopqrstuvwxyz+/="),
              std::string::npos);
    std::string text = "name=cobble;";
    char b64[64];
    // The terminating zero is encoded too: 13 bytes make 20 Base64 characters, so the file is 100
    // long. Without the zero it would be 96.
    size_t n = Base64_Encode(text.c_str(), text.size() + 1, b64);
    EXPECT_EQ(file.size(), 80 + n);

    V loaded = Call("ds_map_secure_load", {V("map.dat")});
    ASSERT_GE(loaded.num(), 0);
    EXPECT_EQ(Call("ds_map_find_value", {loaded, V("name")}).str(), "cobble");

    // Any changed header byte, or a file shorter than the header, gives -1.
    for (size_t at : {0u, 41u, 79u}) {
        std::string bad = file;
        // The swap always changes the character yet keeps it a hexadecimal digit, so only the
        // comparison with this machine's header can reject it.
        bad[at] = bad[at] == '0' ? '1' : '0';
        WriteFile(saveRoot + "bad.dat", bad);
        EXPECT_EQ(Call("ds_map_secure_load", {V("bad.dat")}).num(), -1) << at;
    }
    // A correct but cut-off header, so the length itself has to be checked.
    WriteFile(saveRoot + "short.dat", header.substr(0, 40));
    EXPECT_EQ(Call("ds_map_secure_load", {V("short.dat")}).num(), -1);
    EXPECT_EQ(Call("ds_map_secure_load", {V("absent.dat")}).num(), -1);

    // A destroyed map still writes a valid file, whose load is an empty map.
    Call("ds_map_destroy", {m});
    Call("ds_map_secure_save", {m, V("gone.dat")});
    V empty = Call("ds_map_secure_load", {V("gone.dat")});
    ASSERT_GE(empty.num(), 0);
    EXPECT_EQ(Call("ds_map_size", {empty}).num(), 0);
}

// A load reads only a regular file of a bounded size: a machine-bound file past the bound (here a valid one with a
// sparse tail) is refused before anything is read, and a pipe or a device gives -1 at once instead of blocking or
// reading without end.
TEST_F(SecureMaps, LoadRefusesHugeFilesPipesAndDevices) {
    std::string text = "name=cobble;";
    char b64[64];
    size_t n = Base64_Encode(text.c_str(), text.size() + 1, b64);
    const std::string file = DsMap_MachineHeader() + std::string(b64, n);
    WriteFile(saveRoot + "small.dat", file);
    // Proves the hand-built file is valid, so the refusal of huge.dat below can only come from its
    // size.
    V small = Call("ds_map_secure_load", {V("small.dat")});
    ASSERT_GE(small.num(), 0);
    EXPECT_EQ(Call("ds_map_find_value", {small, V("name")}).str(), "cobble");

    WriteFile(saveRoot + "huge.dat", file);
    ASSERT_EQ(truncate((saveRoot + "huge.dat").c_str(), (off_t(1) << 28) + 1), 0);
    // With no writer at the other end, a plain blocking open for reading would hang here.
    ASSERT_EQ(mkfifo((saveRoot + "pipe.dat").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", (saveRoot + "zero.dat").c_str()), 0);
    for (const char* name : {"huge.dat", "pipe.dat", "zero.dat"}) {
        const double before = Call("ds_map_create", {}).num();
        EXPECT_EQ(Call("ds_map_secure_load", {V(name)}).num(), -1) << name;
        // Map ids count up by one, so a map left behind by the refused load would have taken this
        // id.
        EXPECT_EQ(Call("ds_map_create", {}).num(), before + 1) << name << ": no map was made";
    }
}

TEST_F(SecureMaps, BufferFormMatchesTheFile) {
    V m = Call("ds_map_create", {});
    Call("ds_map_add", {m, V("k"), V("v")});
    int buffer = BufferTable_Create(16, 1, 1);
    EXPECT_GE(Call("ds_map_secure_save_buffer", {m, V(buffer)}).num(), 0);
    // The save leaves the position after its output; the load needs it back at the start.
    BufferTable_Get(buffer)->Seek(0, 0);
    V back = Call("ds_map_secure_load_buffer", {V(buffer)});
    ASSERT_GE(back.num(), 0);
    EXPECT_EQ(Call("ds_map_find_value", {back, V("k")}).str(), "v");
    EXPECT_EQ(Call("ds_map_secure_load_buffer", {V(999)}).num(), -1);
    BufferTable_Delete(buffer);
}

// The program's own converter: nested structures and exact numbers survive a secure save and load.
class SecureMapsJson : public FileSandboxTest {
protected:
    void SetUp() override {
        FileSandboxTest::SetUp();
        Ds_DestroyAll();
        Json_InstallDsHooks();
    }
    void TearDown() override {
        Ds_DestroyAll();
        FileSandboxTest::TearDown();
    }
};

TEST_F(SecureMapsJson, NestedStructuresRoundTrip) {
    V m = Call("ds_map_create", {});
    V list = Call("ds_list_create", {});
    // 0.1 has no exact binary form, so a converter that writes too few digits would fail the exact
    // comparison below.
    Call("ds_list_add", {list, V(0.1), V("two")});
    Call("ds_map_add_list", {m, V("items"), list});
    Call("ds_map_add", {m, V("name"), V("cobble")});
    Call("ds_map_secure_save", {m, V("json.dat")});
    std::string file = ReadFile(saveRoot + "json.dat");
    ASSERT_GT(file.size(), 80u);
    // Decoded text is shorter than its Base64, so the zero fill leaves it terminated.
    std::vector<char> decoded(file.size(), 0);
    Base64_Decode(file.c_str() + 80, (int)decoded.size(), decoded.data(), true);
    EXPECT_NE(std::string(decoded.data()).find("\"name\": \"cobble\""), std::string::npos) << decoded.data();

    V back = Call("ds_map_secure_load", {V("json.dat")});
    ASSERT_GE(back.num(), 0);
    EXPECT_EQ(Call("ds_map_find_value", {back, V("name")}).str(), "cobble");
    // The original list still exists, so the checks must use the id held by the loaded map.
    V items = Call("ds_map_find_value", {back, V("items")});
    EXPECT_EQ(Call("ds_list_size", {items}).num(), 2);
    EXPECT_EQ(Call("ds_list_find_value", {items, V(0)}).num(), 0.1);
    EXPECT_EQ(Call("ds_list_find_value", {items, V(1)}).str(), "two");
}

} // namespace
