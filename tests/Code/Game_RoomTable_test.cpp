// The room table as a data file fills it: a room record left out (a zero offset) is a hole that counts but names
// no room; names are found exactly; rooms added at run time stay out of the play order.
#include "Build.h"
#include "Platform/MemoryManager.h"
#include "Room/Room_Main.h"
#include "Runner/Runner_Load.h"
#include <gtest/gtest.h>
#include <cstring>

namespace {
// The body of the chunk named id in a built data file (after its name and size), or null.
uint8_t* ChunkBody(std::vector<uint8_t>& data, const char* id) {
    for (size_t at = 8; at + 8 <= data.size();) {
        uint32_t size;
        std::memcpy(&size, data.data() + at + 4, 4);
        if (std::memcmp(data.data() + at, id, 4) == 0) return data.data() + at + 8;
        at += 8 + (size_t)size;
    }
    return nullptr;
}
} // namespace

TEST(RoomTable, AHoleInTheDataFileCountsButNamesNoRoom) {
    MemoryManager::Init();
    std::string m = "version 16\ngame_name \"Rooms\"\nmajor 1\n";
    m += "room rm_first speed=60\nroom rm_gone speed=60\nroom rm_last speed=30\nroom_order 0 2\n";
    std::vector<uint8_t> data = BuildGame(ParseManifest(m, "rooms", "."), ScanResult());
    uint8_t* room = ChunkBody(data, "ROOM");
    ASSERT_NE(room, nullptr);
    uint32_t count;
    std::memcpy(&count, room, 4);
    ASSERT_EQ(count, 3u);
    std::memset(room + 4 + 4, 0, 4); // the second room's record offset
    struct Unload {
        ~Unload() {
            FreeLoadedGame();
            Room_FreeAll();
        }
    } unload;
    ASSERT_TRUE(Runner_LoadFromMemory(data.data(), (uint32_t)data.size())) << Runner_LoadError();

    EXPECT_EQ(Room_GetCount(), 3);
    EXPECT_FALSE(Room_Exists(1));
    EXPECT_EQ(Room_Get(1), nullptr);
    EXPECT_STREQ(Room_GetName(1), "<undefined>");
    EXPECT_EQ(Room_Find("rm_gone"), -1);
    struct Find {
        const char* name;
        int32_t index;
    };
    const Find finds[] = {{"rm_first", 0}, {"rm_last", 2}, {"RM_FIRST", -1}, {"rm_", -1}, {"rm_first_", -1}, {"", -1}};
    for (const Find& f : finds) EXPECT_EQ(Room_Find(f.name), f.index) << f.name;
    EXPECT_EQ(Room_GetFirst(), 0);
    EXPECT_EQ(Room_GetLast(), 2);
    EXPECT_EQ(Room_GetNext(0), 2);
    EXPECT_EQ(Room_GetPrevious(2), 0);
    EXPECT_EQ(Room_GetPrevious(0), -1);
    EXPECT_EQ(Room_GetNext(2), -1);

    int32_t added = Room_Add();
    EXPECT_EQ(added, 3);
    EXPECT_STREQ(Room_GetName(added), "__newroom3");
    EXPECT_EQ(Room_GetNext(2), -1) << "an added room is not in the play order";
    EXPECT_EQ(Room_GetNext(added), -1);
    EXPECT_EQ(Room_GetPrevious(added), -1);
    EXPECT_EQ(Room_Duplicate(1), -1);
    EXPECT_EQ(Room_GetCount(), 4);
}
