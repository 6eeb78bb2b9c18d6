// The OBJT and ROOM readers on hand-made chunks: the fields they take and the damage they refuse.
#include "ObjectTestSupport.h"
#include "Room/Room_Layers.h"
#include <cstring>
#include <limits>

namespace {
// A little-endian image built word by word; offsets are positions in it.
struct Image {
    std::vector<uint8_t> bytes;
    uint32_t Pos() const { return (uint32_t)bytes.size(); }
    uint32_t U32(uint32_t v) {
        uint32_t at = Pos();
        for (int k = 0; k < 4; ++k) bytes.push_back((uint8_t)(v >> (8 * k)));
        return at;
    }
    void F32(float f) { uint32_t u; std::memcpy(&u, &f, 4); U32(u); }
    void Set(uint32_t at, uint32_t v) { std::memcpy(&bytes[at], &v, 4); }
    uint32_t Text(const char* s) {
        uint32_t at = Pos();
        bytes.insert(bytes.end(), s, s + std::strlen(s) + 1);
        while (bytes.size() % 4) bytes.push_back(0);
        return at;
    }
};

CCode* CodeFor(int32_t index) {
    // Event code objects stand for their index (the code table is the loader's).
    return reinterpret_cast<CCode*>(static_cast<uintptr_t>(0x1000 + index * 16));
}

// An OBJT body with one object: sprite with the marker bit, parent -100, one step event record with
// subtypes 5 and 2 and a second record for subtype 5.
Image ObjectChunk(uint32_t* chunk, uint32_t* size, uint32_t* firstEvent = nullptr) {
    Image im;
    im.U32(0); // a leading word so that no offset is 0
    uint32_t name = im.Text("obj_read");
    uint32_t action1 = im.Pos();
    for (int k = 0; k < 8; ++k) im.U32(0);
    im.U32(7); // code index 7
    uint32_t action2 = im.Pos();
    for (int k = 0; k < 8; ++k) im.U32(0);
    im.U32(9);
    uint32_t ev5 = im.U32(5); im.U32(1); im.U32(action1);
    if (firstEvent) *firstEvent = ev5;
    uint32_t ev2 = im.U32(2); im.U32(1); im.U32(action1);
    uint32_t ev5b = im.U32(5); im.U32(1); im.U32(action2);
    uint32_t stepList = im.U32(3); im.U32(ev5); im.U32(ev2); im.U32(ev5b);
    uint32_t empty = im.U32(0);
    uint32_t rec = im.U32(name);
    im.U32(0x80000003u); // sprite 3 with the marker bit
    im.U32(1);           // visible
    im.U32(1);           // solid
    im.U32((uint32_t)-4); // depth
    im.U32(0);           // persistent
    im.U32((uint32_t)-100);
    im.U32((uint32_t)-1); // mask
    for (int k = 0; k < 8; ++k) im.U32(0); // physics fields
    im.U32(0);                               // no points
    im.F32(0.5f); im.U32(1); im.U32(0);       // friction, awake, kinematic
    im.U32(4);                               // event types
    im.U32(empty); im.U32(empty); im.U32(empty); im.U32(stepList);
    *chunk = im.U32(1);
    im.U32(rec);
    *size = im.Pos() - *chunk;
    return im;
}
} // namespace

TEST_F(ObjectTest, ObjectRecordIsReadWithItsEvents) {
    Object_SetEventCodeFactory(CodeFor);
    uint32_t chunk, size;
    Image im = ObjectChunk(&chunk, &size);
    const char* error = nullptr;
    Object_Init();
    ASSERT_TRUE(Object_Load(im.bytes.data(), im.bytes.size(), chunk, size, 16, &error)) << error;
    CGameObject* o = Object_Get(0);
    ASSERT_NE(o, nullptr);
    EXPECT_STREQ(o->name, "obj_read");
    EXPECT_EQ(o->spriteIndex, 3);
    EXPECT_TRUE(g_ObjectSpriteMarker);
    EXPECT_EQ(o->parentIndex, -1);
    EXPECT_EQ(o->depth, -4);
    EXPECT_EQ(o->flags, (uint32_t)(OBJECT_SOLID | OBJECT_VISIBLE | 16));
    EXPECT_FLOAT_EQ(o->friction, 0.5f);
    ASSERT_EQ(o->events[EVENT_STEP].count, 6);
    for (int s : {0, 1, 3, 4}) EXPECT_EQ(o->events[EVENT_STEP].entries[s], nullptr) << s;
    EXPECT_EQ(o->GetEvent(EVENT_STEP, 5)->code, CodeFor(9)); // the later record replaces the earlier code
    EXPECT_EQ(o->GetEvent(EVENT_STEP, 2)->code, CodeFor(7));
    Object_SetEventCodeFactory(nullptr);
    g_ObjectSpriteMarker = false;
}

TEST_F(ObjectTest, DamagedObjectChunksAreRefused) {
    uint32_t chunk, size, event;
    Image good = ObjectChunk(&chunk, &size, &event);
    struct Damage { const char* what; uint32_t at; uint32_t value; } cases[] = {
        {"object count beyond the chunk", chunk, 1000000},
        {"event subtype far beyond any event number", event, 0x7FFFFFFF},
        {"event subtype just past the event numbers", event, 256},
        {"event action offset beyond the data", event + 8, 0xFFFFFFF0u},
        {"record offset beyond the data", chunk + 4, 0xFFFFFF00u},
        {"record near the end of the data", chunk + 4, (uint32_t)good.bytes.size() - 8},
    };
    for (const Damage& d : cases) {
        Image im = good;
        im.Set(d.at, d.value);
        const char* error = nullptr;
        Object_Init();
        EXPECT_FALSE(Object_Load(im.bytes.data(), im.bytes.size(), chunk, size, 16, &error)) << d.what;
        EXPECT_NE(error, nullptr) << d.what;
    }
    // A name that runs to the end of the data without a terminator
    Image im = good;
    im.bytes.resize(chunk + size);
    im.Set(im.Pos() - 4, im.Pos() - 4); // the record offset points at itself: its name offset is garbage
    const char* error = nullptr;
    Object_Init();
    EXPECT_FALSE(Object_Load(im.bytes.data(), im.bytes.size(), chunk, size, 16, &error));
}

TEST_F(ObjectTest, RoomRecordsAreReadAndDamageIsRefused) {
    Image im;
    im.U32(0);
    uint32_t name = im.Text("rm_read");
    uint32_t inst = im.U32(10); im.U32(20); im.U32(0); im.U32(100007); im.U32((uint32_t)-1);
    im.F32(2); im.F32(1); im.U32(0x80FF0000u); im.F32(45); im.U32((uint32_t)-1);
    uint32_t skipped = im.U32(1); im.U32(2); im.U32((uint32_t)-1); im.U32(100008); im.U32((uint32_t)-1);
    im.F32(1); im.F32(1); im.U32(0xFFFFFFFFu); im.F32(0); im.U32((uint32_t)-1);
    uint32_t instList = im.U32(2); im.U32(inst); im.U32(skipped);
    uint32_t empty = im.U32(0);
    uint32_t rec = im.U32(name);
    im.U32(0); im.U32(320); im.U32(200); im.U32(60); im.U32(0); im.U32(0x112233); im.U32(1);
    im.U32((uint32_t)-1);                // no creation code
    im.U32(0x00010005u);                 // views enabled, display buffer not cleared; format 1
    im.U32(empty); im.U32(empty); im.U32(instList); im.U32(empty);
    im.U32(1);                           // physics world
    for (int k = 0; k < 4; ++k) im.U32(0);
    im.F32(9.8f); im.F32(-3.5f); im.F32(0.1f);
    uint32_t chunk = im.U32(2);
    im.U32(0); // a hole
    im.U32(rec);
    uint32_t size = im.Pos() - chunk;
    const char* error = nullptr;
    ASSERT_TRUE(Room_Load(im.bytes.data(), im.bytes.size(), chunk, size, 16, &error)) << error;
    EXPECT_FALSE(Room_Exists(0));
    EXPECT_STREQ(Room_GetName(0), "<undefined>");
    EXPECT_EQ(Room_GetCount(), 2);
    CGameRoom* r = Room_Get(1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(Room_Find("rm_read"), 1);
    EXPECT_EQ(Room_Find("RM_READ"), -1);
    EXPECT_EQ(r->width, 320);
    EXPECT_EQ(r->gravityX, 9);
    EXPECT_EQ(r->gravityY, -3);
    EXPECT_TRUE(r->viewsEnabled);
    EXPECT_FALSE(r->clearDisplayBuffer);
    ASSERT_EQ(r->storedInstanceCount, 2);

    // A running copy creates the instances of its records in order, skipping negative objects.
    MakeObject(0, "obj_any");
    CGameRoom copy;
    copy.CopyFrom(r, true);
    ASSERT_EQ(copy.roomStartCount, 1);
    EXPECT_EQ(copy.roomStartIds[0], 100007);
    CInstance* i = Instance_Find(100007);
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->xscale, 2);
    EXPECT_EQ(i->blend, 0xFF0000);
    EXPECT_NEAR(i->alpha, 128 / 255.0, 1e-6);
    EXPECT_EQ(i->angle, 45);
    copy.DeleteAllInstances();

    // A damaged file's gravity beyond the integer range (or not a number) is held to the range.
    struct Gravity {
        float stored;
        int32_t read;
    };
    const Gravity gravities[] = {{1e30f, INT32_MAX},
                                 {-1e30f, INT32_MIN},
                                 {std::numeric_limits<float>::infinity(), INT32_MAX},
                                 {-std::numeric_limits<float>::infinity(), INT32_MIN},
                                 {std::numeric_limits<float>::quiet_NaN(), 0},
                                 {2147483520.0f, 2147483520},
                                 {-2147483648.0f, INT32_MIN}};
    for (const Gravity& g : gravities) {
        SCOPED_TRACE(g.stored);
        Image held = im;
        uint32_t bits;
        std::memcpy(&bits, &g.stored, 4);
        held.Set(rec + 76, bits);
        held.Set(rec + 80, bits);
        ASSERT_TRUE(Room_Load(held.bytes.data(), held.bytes.size(), chunk, size, 16, &error)) << error;
        ASSERT_NE(Room_Get(1), nullptr);
        EXPECT_EQ(Room_Get(1)->gravityX, g.read);
        EXPECT_EQ(Room_Get(1)->gravityY, g.read);
    }

    // Flags 2: the window is cleared before the views and the display buffer is cleared (bit 2 clear).
    Image flags2 = im;
    flags2.Set(rec + 36, 0x00010002u);
    ASSERT_TRUE(Room_Load(flags2.bytes.data(), flags2.bytes.size(), chunk, size, 16, &error)) << error;
    ASSERT_NE(Room_Get(1), nullptr);
    EXPECT_FALSE(Room_Get(1)->viewsEnabled);
    EXPECT_TRUE(Room_Get(1)->clearWindowBeforeViews);
    EXPECT_TRUE(Room_Get(1)->clearDisplayBuffer);

    // Damage: an instance list whose count runs past the data, a record cut short.
    Image bad = im;
    bad.Set(instList, 0x10000000);
    EXPECT_FALSE(Room_Load(bad.bytes.data(), bad.bytes.size(), chunk, size, 16, &error));
    bad = im;
    bad.Set(chunk + 8, (uint32_t)bad.bytes.size() - 40);
    EXPECT_FALSE(Room_Load(bad.bytes.data(), bad.bytes.size(), chunk, size, 16, &error));
    Room_FreeAll();
}

// A room record carries layers only when the upper half of its flags word is 2 or more; its layer list is then the
// word at byte 88. Format 1 reads no layers even with a list there.
TEST_F(ObjectTest, RoomRecordsOfFormatTwoReadTheirLayerList) {
    for (uint32_t format : {1u, 2u}) {
        SCOPED_TRACE(format);
        Image im;
        im.U32(0);
        uint32_t name = im.Text("rm_layers");
        uint32_t empty = im.U32(0);
        uint32_t layer = im.U32(0); // no name
        im.U32(7); im.U32(2); im.U32(10); // id 7, an instances layer at depth 10
        for (int k = 0; k < 4; ++k) im.F32(0);
        im.U32(1); im.U32(0); // visible, no instances
        uint32_t layers = im.U32(1); im.U32(layer);
        uint32_t rec = im.U32(name);
        im.U32(0); im.U32(64); im.U32(48); im.U32(60); im.U32(0); im.U32(0); im.U32(0);
        im.U32((uint32_t)-1);
        im.U32(format << 16);
        im.U32(empty); im.U32(empty); im.U32(empty); im.U32(empty);
        for (int k = 0; k < 5; ++k) im.U32(0);
        im.F32(0); im.F32(0); im.F32(0.1f);
        ASSERT_EQ(im.Pos(), rec + 88);
        im.U32(layers);
        uint32_t chunk = im.U32(1);
        im.U32(rec);
        const char* error = nullptr;
        ASSERT_TRUE(Room_Load(im.bytes.data(), im.bytes.size(), chunk, im.Pos() - chunk, 16, &error)) << error;
        CGameRoom* r = Room_Get(0);
        ASSERT_NE(r, nullptr);
        if (format == 1) {
            EXPECT_EQ(r->layers.head, nullptr);
        } else {
            ASSERT_NE(r->layers.head, nullptr);
            EXPECT_EQ(r->layers.head->id, 7);
            EXPECT_EQ(r->layers.head->depth, 10);
            EXPECT_EQ(Layer_FindById(r, 7), r->layers.head);
        }
        Room_FreeAll();
    }
}
