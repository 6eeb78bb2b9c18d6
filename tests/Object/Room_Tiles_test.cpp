// Live tiles of a running room: lookup by point, the per-depth operations and the array's life; the clean-up
// of persistent instances at game end.
#include "ObjectTestSupport.h"

namespace {
// Width and height are given before scaling, so a negative xscale mirrors the tile to the left of
// its x.
RoomTile Tile(float x, float y, int32_t w, int32_t h, float depth, float xscale = 1, float yscale = 1) {
    return RoomTile{x, y, 0, 0, 0, w, h, depth, 0, xscale, yscale, 0xFFFFFF, 1, true};
}
} // namespace

TEST_F(ObjectTest, TileAtPointPrefersTheNearerCentreAndExcludesFarEdges) {
    CGameRoom& r = *m_room;
    int32_t big = r.AddLiveTile(Tile(0, 0, 32, 32, 10));     // centre (16, 16)
    int32_t small = r.AddLiveTile(Tile(4, 4, 8, 8, 10));     // centre (8, 8)
    int32_t same = r.AddLiveTile(Tile(4, 4, 8, 8, 10));      // same centre: the earlier one wins
    int32_t flipped = r.AddLiveTile(Tile(64, 0, 16, 16, 10, -1, 1)); // spans x 48..64
    // Covers the same square as the first tile, but a lookup at depth 10 must pass over it.
    r.AddLiveTile(Tile(0, 0, 32, 32, 20));
    struct Case { float x, y, depth; int32_t expect; } cases[] = {
        {6, 6, 10, small},  {20, 20, 10, big}, {32, 5, 10, -1},  {5, 32, 10, -1}, // right and bottom edges are out
        {48, 2, 10, flipped}, {64, 2, 10, -1}, {6, 6, 30, -1},
    };
    // At (6, 6) three tiles of depth 10 overlap: the centre (8, 8) is 2 away on each axis and (16,
    // 16) is 10 away, so a small tile wins. At (20, 20) only the big one is left, since the small
    // ones end at 12. No tile has depth 30.
    for (const Case& c : cases) EXPECT_EQ(r.FindTileAt(c.depth, c.x, c.y), c.expect) << c.x << "," << c.y;
    (void)same;
    // FindTile goes from a tile's id back to its index in the array, the same index AddLiveTile
    // returned.
    EXPECT_EQ(r.FindTile(r.tiles[big].id), big);
}

TEST_F(ObjectTest, TileLayerOperationsTouchOneDepth) {
    CGameRoom& r = *m_room;
    r.AddLiveTile(Tile(0, 0, 16, 16, 5));
    r.AddLiveTile(Tile(32, 0, 16, 16, 5));
    r.AddLiveTile(Tile(0, 0, 16, 16, 7));
    r.HideTileLayer(5);
    EXPECT_FALSE(r.tiles[0].visible);
    EXPECT_FALSE(r.tiles[1].visible);
    EXPECT_TRUE(r.tiles[2].visible);
    r.ShowTileLayer(5);
    EXPECT_TRUE(r.tiles[1].visible);
    r.ShiftTileLayer(5, 3, -2);
    EXPECT_EQ(r.tiles[1].x, 35);
    EXPECT_EQ(r.tiles[1].y, -2);
    EXPECT_EQ(r.tiles[2].x, 0);
    // After the shift the first tile spans x 3 to 19 and the second 35 to 51, so only the second
    // holds (40, 5). The tile of depth 7 then moves down from index 2 to 1.
    r.DeleteTileLayerAt(5, 40, 5); // the second tile only
    ASSERT_EQ(r.tileCount, 2);
    EXPECT_EQ(r.tiles[1].depth, 7);
    // Joins the last two tiles at one depth, so that the next delete empties the array.
    r.SetTileLayerDepth(7, 5);
    r.DeleteTileLayer(5);
    EXPECT_EQ(r.tileCount, 0);
    EXPECT_EQ(r.tiles, nullptr); // the array is freed with its last tile
    // Adding after the array was freed has to allocate it again, starting from index 0.
    EXPECT_EQ(r.AddLiveTile(Tile(0, 0, 1, 1, 0)), 0);
    EXPECT_EQ(r.tileCapacity, 10);
}

TEST_F(ObjectTest, SortTilesKeepsEqualDepthsInOrder) {
    CGameRoom& r = *m_room;
    for (float d : {1.f, 5.f, 1.f, 5.f}) r.AddLiveTile(Tile(0, 0, 1, 1, d));
    // Sorting moves the tiles between indices, so the ids are noted first. Greater depths come
    // first: the two at 5, then the two at 1, each pair as added.
    int32_t ids[] = {r.tiles[0].id, r.tiles[1].id, r.tiles[2].id, r.tiles[3].id};
    r.SortTiles();
    EXPECT_EQ(r.tiles[0].id, ids[1]);
    EXPECT_EQ(r.tiles[1].id, ids[3]);
    EXPECT_EQ(r.tiles[2].id, ids[0]);
    EXPECT_EQ(r.tiles[3].id, ids[2]);
}

TEST_F(ObjectTest, CleanUpAtGameEndReachesActivePersistentInstancesOnly) {
    CGameObject* o = MakeObject(0, "obj_keep");
    std::vector<int32_t> cleaned;
    On(o, EVENT_CLEANUP, 0, [&](CInstance* self, CInstance*) { cleaned.push_back(self->id); });
    CInstance* kept = Create(0);
    CInstance* plain = Create(0);
    CInstance* gone = Create(0);
    kept->persistent = gone->persistent = 1;
    plain->persistent = 0;
    gone->markedForDeletion = 1;
    // Of the three, one is not persistent and one is already marked for deletion, which leaves a
    // single event.
    m_room->CleanUpPersistent();
    EXPECT_EQ(cleaned, std::vector<int32_t>{kept->id});
}

TEST_F(ObjectTest, ALayerFormatRoomCleansUpTheInstancesThatEndWithIt) {
    CGameObject* o = MakeObject(0, "obj_any");
    std::vector<int32_t> cleaned;
    CGameRoom* seenRoom = nullptr;
    On(o, EVENT_CLEANUP, 0, [&](CInstance* self, CInstance*) {
        cleaned.push_back(self->id);
        seenRoom = Run_CurrentRoom;
    });
    CGameRoom* room = new CGameRoom();
    CInstance* ends = room->CreateInstance(0, 0, 0);
    CInstance* keeps = room->CreateInstance(0, 0, 0);
    keeps->persistent = 1;
    int32_t endsId = ends->id;
    delete room; // not the layer format: no events
    EXPECT_TRUE(cleaned.empty());
    IsVersion2 = true;
    room = new CGameRoom();
    ends = room->CreateInstance(0, 0, 0);
    keeps = room->CreateInstance(0, 0, 0);
    keeps->persistent = 1;
    // Taken before the delete, since the instance ends with its room.
    endsId = ends->id;
    delete room;
    EXPECT_EQ(cleaned, std::vector<int32_t>{endsId});
    // The event runs with the ending room as the current one, and the earlier room is put back
    // afterwards. The deleted room's pointer is only compared here, not followed.
    EXPECT_EQ(seenRoom, room);
    EXPECT_EQ(Run_CurrentRoom, m_room);
}
