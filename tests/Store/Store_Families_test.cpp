// The store's families driven through their builtins over the scripted back end: cloud files and publishing,
// stats and achievements with the per-frame store, leaderboards with their queue and events, workshop items and
// queries.
#include "StoreFixture.h"
#include "Buffer/Buffer_Manager.h"
#include "Buffer/IBuffer.h"
#include "Support/LoadSave.h"
#include <fstream>

namespace {

// A 64-bit integer argument (ids and handles).
Arg I64(int64_t n) {
    // The value is set as an int64 so that numbers above 2^53, where a double starts to lose
    // single units, still reach the builtin exactly.
    QNValue v = QNValue_MakeUndefined();
    QNValue_SetInt64(&v, n);
    return Arg::Value(v);
}
// An array argument of one row holding numbers and texts.
Arg Row(std::vector<Arg> cells) {
    // The array is built by hand: the kind is set first, then the storage is created with the
    // value as its owner, then the cells go in at indexes 0, 1, 2 and so on. Row({1, "red",
    // "blue"}) gives a number at 0 and texts at 1 and 2.
    QNValue a = QNValue_MakeUndefined();
    a.kind = VALUE_ARRAY;
    a.arr = QNArray_Create(&a);
    for (size_t i = 0; i < cells.size(); ++i) {
        QNValue_SetWithIndex(&a, &cells[i].v, (int32_t)i);
        // The cells came in by value, so this function releases them once the array has been given
        // their contents.
        QNValue_Free(&cells[i].v);
    }
    // The argument must be made before the local value is freed; the other way round it would be
    // built from a released array.
    Arg arg = Arg::Value(a);
    QNValue_Free(&a);
    return arg;
}
// A map entry's value as text or number.
std::string MapText(int map, const char* key) {
    // The temporary key is needed only for the search and is freed before the result is looked at,
    // so the early return below leaks nothing.
    QNValue k = QNValue_MakeUndefined();
    QNValue_MakeString(&k, key);
    DsMapNode* n = DsMap_Get(map)->Find(&k);
    QNValue_Free(&k);
    // A missing key gives a marker text, so a comparison can tell it from a key that holds an
    // empty text.
    if (!n) return "<none>";
    if (const char* t = QNValue_GetCString(&n->value)) return t;
    char text[64];
    // Seventeen significant digits print whole numbers of that length without an exponent, so
    // 5000000000 comes out as "5000000000" and can be compared as text.
    std::snprintf(text, sizeof text, "%.17g", ValueToReal(&n->value));
    return text;
}

// Only the game id and the result vary between the tests; the user id is left 0.
UserStatsReceived_t StatsReceived(uint64_t game, int32_t result) { return {game, result, 0}; }

// Builds one query result with the result code for success. Members not set here are zero from the
// initialiser, and the title is cut to its member's size and terminated by snprintf.
SteamUGCDetails_t Item(uint64_t id, const char* title, uint64_t owner) {
    SteamUGCDetails_t d{};
    d.m_nPublishedFileId = id;
    d.m_eResult = 1;
    std::snprintf(d.m_rgchTitle, sizeof d.m_rgchTitle, "%s", title);
    d.m_ulSteamIDOwner = owner;
    d.m_flScore = 0.5f;
    std::memset(d.m_rgchTags, 'x', sizeof d.m_rgchTags); // no terminator: never read past the member
    return d;
}

} // namespace

TEST_F(StoreGlue, WithTheStoreOffEveryFamilyAnswersNeutrally) {
    Store::SetAppId(480); // no client library beside the program: the start-up fails
    Store::Init();
    ASSERT_FALSE(Store::Initialised());
    // One call with its arguments. The table lets a single loop check builtins from different
    // families, and the name is printed when a check fails.
    struct Case {
        const char* name;
        std::vector<Arg> args;
    };
    // These answer -1, which differs from the 0 that the same families give when the store is
    // running but refuses a request.
    const std::vector<Case> minusOne = {
        {"steam_is_cloud_enabled_for_app", {}}, {"steam_get_quota_total", {}}, {"steam_file_write", {"a", "b", 1}},
        {"steam_file_write_file", {"a", "b"}}, {"steam_file_exists", {"a"}}, {"steam_file_share", {"a"}},
        {"steam_publish_workshop_file", {"a", "", "t", "d"}}, {"steam_set_achievement", {"A"}},
        {"steam_get_stat_float", {"S"}}, {"steam_stats_ready", {}}, {"steam_create_leaderboard", {"b", 1, 0}},
        {"steam_upload_score", {"b", 5}}, {"steam_download_friends_scores", {"b"}},
        {"steam_upload_score_buffer_ext", {"b", 5, 0, 1}}, {"steam_ugc_create_item", {480, 0}},
        {"steam_ugc_set_item_tags", {5, 0}}, {"steam_ugc_get_item_update_progress", {5, -1}},
        {"steam_ugc_num_subscribed_items", {}}, {"steam_ugc_get_subscribed_items", {0}},
        {"steam_ugc_download", {5, "x.dat"}}, {"steam_ugc_query_set_search_text", {5, "x"}},
        {"steam_ugc_send_query", {5}}, {"steam_ugc_request_item_details", {5, 0}}};
    for (const Case& c : minusOne) EXPECT_EQ(Call(c.name, c.args).Num(), -1) << c.name;
    EXPECT_EQ(Call("steam_file_read", {"a"}).Text(), "");
    for (const char* query : {"steam_ugc_create_query_all"}) {
        // Query handles are 64-bit, so the failure value has to be an int64 as well. The kind is
        // checked apart from the number because a real -1 would be a different type to the script.
        Result r = Call(query, {0, 0, 1});
        EXPECT_EQ(r.Kind(), (uint32_t)VALUE_INT64);
        EXPECT_EQ(r.v.v64, -1);
    }
    Result r = Call("steam_ugc_create_query_user_ex", {0, 0, 0, 1, 5, 480, 480});
    EXPECT_EQ(r.v.v64, -1);
    // Two builtins write no result at all.
    EXPECT_EQ(Call("steam_ugc_start_item_update", {480, 5}).Kind(), (uint32_t)VALUE_UNDEFINED);
    EXPECT_EQ(Call("steam_reset_all_stats").Kind(), (uint32_t)VALUE_UNDEFINED);
    // A call made while the store is off must not raise a script error; the neutral results are
    // the only sign of it.
    EXPECT_TRUE(ErrorLog::Texts().empty());
}

TEST_F(StoreGlue, CloudFilesAreWrittenReadAndDeleted) {
    StartFake();
    EXPECT_EQ(Call("steam_is_cloud_enabled_for_account").Num(), 1);
    // The 0 is the running store's own answer, not the -1 given when the store is off.
    EXPECT_EQ(Call("steam_is_cloud_enabled_for_app").Num(), 0);
    // Both quotas are larger than 4294967295, so a path that narrowed them to 32 bits would return
    // other numbers.
    EXPECT_EQ(Call("steam_get_quota_total").Num(), 100000000000.0);
    EXPECT_EQ(Call("steam_get_quota_free").Num(), 99999999000.0);

    // The record is emptied first so that the exact comparison below sees only what the write
    // itself causes.
    g_fake->calls.clear();
    EXPECT_EQ(Call("steam_file_write", {"save.txt", "hello", 5}).Num(), 1);
    // One builtin makes three store calls in this order: forget the name, write the bytes, then
    // set its sync platforms. The 5 is the byte count that was passed to the store.
    EXPECT_EQ(g_fake->calls, (std::vector<std::string>{"forget save.txt", "write save.txt 5", "sync save.txt -1"}));
    EXPECT_EQ(Call("steam_file_read", {"save.txt"}).Text(), "hello");
    EXPECT_EQ(Call("steam_file_size", {"save.txt"}).Num(), 5);
    EXPECT_EQ(Call("steam_file_exists", {"save.txt"}).Num(), 1);
    EXPECT_EQ(Call("steam_file_persisted", {"save.txt"}).Num(), 1);
    // A size beyond the text never hands the store bytes past its end; a negative one writes nothing.
    EXPECT_EQ(Call("steam_file_write", {"short.txt", "ab", 1000}).Num(), 1);
    // The size of 1000 is cut to the two bytes that the text holds.
    EXPECT_EQ(g_fake->files["short.txt"], "ab");
    EXPECT_EQ(Call("steam_file_write", {"none.txt", "ab", -4}).Num(), 1);
    // A size of -4 counts as 0: the file is still created, empty, and the builtin still answers 1.
    EXPECT_EQ(g_fake->files["none.txt"], "");
    // Reading stops at the first zero byte; an empty or missing file reads as an empty text.
    g_fake->files["zero.bin"] = std::string("ab\0cd", 5);
    // The stored file has five bytes, a, b, zero, c and d. It was built with an explicit length
    // because a plain literal would have ended at the zero.
    EXPECT_EQ(Call("steam_file_read", {"zero.bin"}).Text(), "ab");
    EXPECT_EQ(Call("steam_file_read", {"none.txt"}).Text(), "");
    EXPECT_EQ(Call("steam_file_read", {"missing.txt"}).Text(), "");
    EXPECT_TRUE(Printed("File read failed: file does not exist\n"));
    EXPECT_EQ(Call("steam_file_delete", {"save.txt"}).Num(), 1);
    // The second delete finds nothing and answers 0, so the result tells whether a file was really
    // removed.
    EXPECT_EQ(Call("steam_file_delete", {"save.txt"}).Num(), 0);
    EXPECT_EQ(Call("steam_file_exists", {"save.txt"}).Num(), 0);

    // A local file: the save area's copy before the one beside the program.
    std::ofstream(program + "/level.dat") << "bundle";
    // Each temporary stream closes at the end of its statement, so the bytes are on disk before a
    // builtin opens the file. The two copies of level.dat differ in content, which shows below
    // which one was read.
    std::ofstream(program + "/only_bundle.dat") << "from the program";
    ASSERT_TRUE(LoadSave_WriteSaveFile("level.dat", "saved", 5));
    EXPECT_EQ(Call("steam_file_write_file", {"cloud_level", "level.dat"}).Num(), 1);
    EXPECT_EQ(g_fake->files["cloud_level"], "saved");
    EXPECT_EQ(Call("steam_file_write_file", {"cloud_b", "only_bundle.dat"}).Num(), 1);
    // With no copy in the save area, the lookup falls back to the program's folder.
    EXPECT_EQ(g_fake->files["cloud_b"], "from the program");
    EXPECT_EQ(Call("steam_file_write_file", {"cloud_c", "nothing.dat"}).Num(), 0);
    EXPECT_TRUE(Printed("Failed to find local file nothing.dat\n"));
}

TEST_F(StoreGlue, SharesAndWorkshopPublishesReportOnTheConsole) {
    StartFake();
    g_fake->files["a.sav"] = "data";
    g_fake->files["a.png"] = "png";

    // The file a.sav exists at this point, so being logged off is the only reason left for the
    // refusal.
    g_fake->loggedOn = false;
    EXPECT_EQ(Call("steam_file_share", {"a.sav"}).Num(), 0);
    EXPECT_TRUE(Printed("File share failed: must be logged on\n"));
    g_fake->loggedOn = true;
    EXPECT_EQ(Call("steam_file_share", {"b.sav"}).Num(), 0);
    EXPECT_TRUE(Printed("File share failed: \"b.sav\" does not exist, must write first\n"));

    // One scripted answer to a share: the result code, the I/O failure flag and the console line
    // expected from the pair.
    struct ShareCase {
        int32_t result;
        bool io;
        const char* line;
    };
    // The third case carries the success code 1 together with the I/O flag: the flag has to be
    // looked at first, or a broken transfer would be reported as a success.
    for (ShareCase c : std::vector<ShareCase>{{1, false, "File share success\n"},
                                              {15, false, "File share failed with error: 15\n"},
                                              {1, true, "File share failed : IO Failure\n"}}) {
        // Clearing the console in each round makes sure that the line found belongs to this
        // round's answer.
        g_console.clear();
        // The 1 means only that the request was sent. It is the same in the two rounds that fail
        // later, because the outcome is known only when the answer arrives in a frame.
        EXPECT_EQ(Call("steam_file_share", {"a.sav"}).Num(), 1);
        EXPECT_TRUE(Printed("Uploading a.sav to cloud...\n"));
        // LastCall gives the handle of the latest request that matches the text. Answer queues a
        // reply for that handle, and the next Frame delivers it.
        g_fake->Answer(g_fake->LastCall("share a.sav"), RemoteStorageFileShareResult_t{c.result, 9, "a.sav"}, c.io);
        Frame();
        EXPECT_TRUE(Printed(c.line)) << c.line;
    }
    EXPECT_TRUE(g_fake->results.empty());

    // A publish with a preview: two shares, then the publish with the stored texts.
    g_fake->calls.clear();
    // Both files are looked up before anything is shared, so a missing preview leaves no request
    // behind. The call list checked below starts with the shares of the second attempt.
    EXPECT_EQ(Call("steam_publish_workshop_file", {"a.sav", "missing.png", "T", "D"}).Num(), 0);
    EXPECT_TRUE(Printed("Write file \"missing.png\" to remote storage first\n"));
    EXPECT_EQ(Call("steam_publish_workshop_file", {"a.sav", "a.png", "Title", "Words"}).Num(), 1);
    // Only one publish can be pending. This attempt is refused and must leave the stored title and
    // texts alone, as the publish line below still shows "Title" and "Words".
    EXPECT_EQ(Call("steam_publish_workshop_file", {"a.sav", "", "T", "D"}).Num(), 0);
    EXPECT_TRUE(Printed("Workshop publish already in progress...\n"));
    EXPECT_EQ(g_fake->calls, (std::vector<std::string>{"share a.sav", "share a.png"}));
    // The share answers carry empty file names, yet the publish names both files, so the names
    // come from what the builtin stored and not from the answers.
    g_fake->Answer(g_fake->LastCall("share a.sav"), RemoteStorageFileShareResult_t{1, 1, ""});
    Frame();
    EXPECT_EQ(g_fake->calls.size(), 2u); // still waiting for the preview's share
    g_fake->Answer(g_fake->LastCall("share a.png"), RemoteStorageFileShareResult_t{1, 2, ""});
    Frame();
    ASSERT_EQ(g_fake->calls.size(), 3u);
    // The fields are file, preview, application id, title and description. The id 4000000000 is
    // above 2147483647 and would turn negative if it were handled as a signed 32-bit number.
    EXPECT_EQ(g_fake->calls[2], "publish a.sav|a.png|4000000000|Title|Words");
    g_fake->Answer(g_fake->LastCall("publish"), RemoteStoragePublishFileResult_t{1, 77, 0});
    Frame();
    EXPECT_TRUE(Printed("workshop publish success\n"));

    // Without a preview one share is enough; a failed share abandons the publish silently.
    g_fake->calls.clear();
    // Being accepted also shows that the finished publish before it has cleared the pending state.
    EXPECT_EQ(Call("steam_publish_workshop_file", {"a.sav", "", "T", "D"}).Num(), 1);
    EXPECT_EQ(g_fake->calls, (std::vector<std::string>{"share a.sav"}));
    g_fake->Answer(g_fake->LastCall("share a.sav"), RemoteStorageFileShareResult_t{2, 0, ""});
    Frame();
    EXPECT_TRUE(Printed("File share failed with error: 2\n"));
    EXPECT_EQ(g_fake->calls.size(), 1u);
    EXPECT_EQ(Call("steam_publish_workshop_file", {"a.sav", "", "T", "D"}).Num(), 1); // no longer in progress
    g_fake->Answer(g_fake->LastCall("share a.sav"), RemoteStorageFileShareResult_t{1, 0, ""});
    Frame();
    EXPECT_EQ(g_fake->calls.back(), "publish a.sav||4000000000|T|D") << "published with an empty preview name";
    g_fake->Answer(g_fake->LastCall("publish"), RemoteStoragePublishFileResult_t{9, 0, 0});
    Frame();
    EXPECT_TRUE(Printed("Error publishing to workshop - error code 9\n"));
    // Logged off, nothing is shared.
    g_fake->loggedOn = false;
    g_fake->calls.clear();
    // The publish before this one failed with code 9 and is no longer pending, so the refusal
    // comes from the log-in check.
    EXPECT_EQ(Call("steam_publish_workshop_file", {"a.sav", "", "T", "D"}).Num(), 0);
    EXPECT_TRUE(Printed("Workshop publish error - user must be logged on\n"));
    EXPECT_TRUE(g_fake->calls.empty());
}

TEST_F(StoreGlue, StatsAndAchievementsWaitForTheStatsAndAreStoredOncePerFrame) {
    // The callback fills the fake before the store starts, so start-up already finds these
    // achievements and stats.
    StartFake(480, [](FakeStore& f) {
        f.achievements = {{"WIN", false}, {"LOSE", true}};
        f.intStats = {{"kills", 3}};
        f.floatStats = {{"speed", 1.5f}};
    });
    // Before the stats arrive every builtin answers 0 and nothing is stored.
    EXPECT_EQ(Call("steam_stats_ready").Num(), 0);
    // A change refused before the stats arrive must not mark anything for storing either: the
    // frame below leaves the store count at 0.
    EXPECT_EQ(Call("steam_set_achievement", {"WIN"}).Num(), 0);
    EXPECT_EQ(Call("steam_get_stat_int", {"kills"}).Num(), 0);
    Frame();
    EXPECT_EQ(g_fake->stores, 0);

    // A reply for another game is ignored; a failed one only prints.
    g_fake->Send(Store::kUserStatsReceived, StatsReceived(4000000000ull | (1ull << 32), 1));
    g_fake->Send(Store::kUserStatsReceived, StatsReceived(4000000000ull, 2));
    Frame();
    // The first reply reports success, and its game id equals this game's in the low 32 bits, with
    // only bit 32 set besides. Comparing fewer than 64 bits would take it as ours and make the
    // stats ready.
    EXPECT_EQ(Call("steam_stats_ready").Num(), 0);
    EXPECT_TRUE(Printed("RequestStats - failed: 2\n"));
    g_fake->Send(Store::kUserStatsReceived, StatsReceived(4000000000ull, 1));
    Frame();
    EXPECT_TRUE(Printed("Received stats and achievements from Steam\n"));
    EXPECT_EQ(Call("steam_stats_ready").Num(), 1);

    EXPECT_EQ(Call("steam_get_achievement", {"WIN"}).Num(), 0);
    EXPECT_EQ(Call("steam_get_achievement", {"LOSE"}).Num(), 1);
    EXPECT_EQ(Call("steam_set_achievement", {"WIN"}).Num(), 1);
    // A change can be read back at once, without waiting for the store in the next frame.
    EXPECT_EQ(Call("steam_get_achievement", {"WIN"}).Num(), 1);
    EXPECT_EQ(Call("steam_set_achievement", {"UNKNOWN"}).Num(), 0);
    // The number is cut towards zero, not rounded: 2.9 is stored as 2.
    EXPECT_EQ(Call("steam_set_stat_int", {"kills", 2.9}).Num(), 1);
    EXPECT_EQ(g_fake->intStats["kills"], 2);
    EXPECT_EQ(Call("steam_get_stat_int", {"kills"}).Num(), 2);
    EXPECT_EQ(Call("steam_get_stat_int", {"nothing"}).Num(), 0);
    EXPECT_EQ(Call("steam_set_stat_float", {"speed", 2.25}).Num(), 1);
    // The value 2.25 is exact in a 32-bit float, so it can be compared for equality after the trip
    // through the store.
    EXPECT_EQ(Call("steam_get_stat_float", {"speed"}).Num(), 2.25);
    EXPECT_EQ(Call("steam_set_stat_avg_rate", {"speed", 10, 4}).Num(), 1);
    // The average is the count divided by the session length, 10 / 4 = 2.5, and it replaces the
    // 2.25 set just before.
    EXPECT_EQ(Call("steam_get_stat_avg_rate", {"speed"}).Num(), 2.5);

    // Several changes in one frame: one store in the next frame.
    g_console.clear();
    Frame();
    // Four changes were accepted above, and one store covers them together. The second frame adds
    // none because the pending mark is cleared once a store is accepted.
    EXPECT_EQ(g_fake->stores, 1);
    EXPECT_EQ(Count("StoreStats called\n"), 1u);
    Frame();
    EXPECT_EQ(g_fake->stores, 1);

    // A refused store is sent again every frame until it is taken.
    g_fake->acceptStores = false;
    EXPECT_EQ(Call("steam_clear_achievement", {"WIN"}).Num(), 1);
    Frame();
    Frame();
    // The count includes refused attempts: 1 from before and one for each of the two frames. The
    // accepted attempt then makes 4, and the frame after it adds nothing.
    EXPECT_EQ(g_fake->stores, 3);
    g_fake->acceptStores = true;
    Frame();
    Frame();
    EXPECT_EQ(g_fake->stores, 4);

    Call("steam_reset_all_stats_achievements");
    EXPECT_EQ(g_fake->calls.back(), "reset all");
    Frame();
    // A reset counts as a change like the others, so it too is followed by a store in the next
    // frame.
    EXPECT_EQ(g_fake->stores, 5);

    // Code 8 has a line of its own, while code 3 gets the general error text. The answers only
    // print; no builtin result depends on them here.
    for (auto [result, line] : std::vector<std::pair<int32_t, const char*>>{
             {1, "StoreStats - success\n"}, {8, "StoreStats - some failed to validate\n"}, {3, "Error storing stats\n"}}) {
        g_fake->Send(Store::kUserStatsStored, UserStatsStored_t{4000000000ull, result});
        Frame();
        EXPECT_TRUE(Printed(line)) << line;
    }
}

TEST_F(StoreGlue, LeaderboardRequestsWaitForTheirBoardAndArriveAsEvents) {
    StartFake();
    g_fake->boardNames[55] = "speed";
    Call("steam_stats_ready");

    // The first uploads wait for one find; a forced upload made before the find is still sent forced.
    EXPECT_EQ(Call("steam_upload_score", {"speed", 100}).Num(), 1);
    // Uploads are numbered by a counter of their own. The download requested next takes no number
    // from it, since the next upload further down gets 3.
    EXPECT_EQ(Call("steam_upload_score_ext", {"speed", 90, 1}).Num(), 2);
    int download = (int)Call("steam_download_scores", {"speed", 1, 10}).Num();
    EXPECT_EQ(g_fake->calls.back(), "find speed");
    // Three requests for the same name share one slot, so only the first of them starts a find.
    EXPECT_EQ(std::count(g_fake->calls.begin(), g_fake->calls.end(), "find speed"), 1);

    // An I/O failure retries the same find.
    uint64_t find = g_fake->LastCall("find speed");
    // The answer also says "not found", but with the I/O flag set that field means nothing. The
    // name must be asked for again and the queued requests kept.
    g_fake->Answer(find, LeaderboardFindResult_t{0, 0}, true);
    Frame();
    EXPECT_TRUE(Printed("IO Error finding leaderboard \"speed\" - retrying\n"));
    EXPECT_EQ(std::count(g_fake->calls.begin(), g_fake->calls.end(), "find speed"), 2);
    g_fake->calls.clear();
    // The list was cleared just above and LastCall still gives the handle, so it does not depend
    // on that list.
    g_fake->Answer(g_fake->LastCall("find speed"), LeaderboardFindResult_t{55, 1});
    Frame();
    // In the upload lines below, 55 is the board's handle, the next number is the method, 1 to
    // keep the best score and 2 to force it, and the last is the score. The queued download keeps
    // its range of 1 to 10.
    EXPECT_TRUE(Printed("found leaderboard: speed\n"));
    // The queue is sent newest first.
    EXPECT_EQ(g_fake->calls, (std::vector<std::string>{"download 55 0 1 10", "upload 55 2 90", "upload 55 1 100"}));

    // The board is known now: a forced upload goes out at once with details from a buffer's first five bytes.
    int buffer = BufferTable_Create(16, eBuffer_Grow, 1);
    // The buffer holds 16 bytes, but the upload takes only those before its position. That is why
    // the test sets the position to 5 after copying the bytes in directly.
    IBuffer* b = BufferTable_Get(buffer);
    const uint8_t bytes[5] = {1, 2, 3, 4, 5};
    std::memcpy(b->m_pData, bytes, 5);
    b->m_Position = 5;
    EXPECT_EQ(Call("steam_upload_score_buffer_ext", {"speed", 7, buffer, 1}).Num(), 3);
    // Details travel as 32-bit words. The bytes 1, 2, 3, 4 make 0x04030201 = 67305985 in
    // little-endian order, and the fifth byte becomes a second word with zeros above it, which is
    // 5.
    EXPECT_EQ(g_fake->calls.back(), "upload 55 2 7 67305985 5");
    // A missing buffer costs only the details: the score is still sent and still takes the next
    // post id.
    EXPECT_EQ(Call("steam_upload_score_buffer", {"speed", 8, 999}).Num(), 4);
    EXPECT_TRUE(Printed("buffer index 999 does not exist - no data will be uploaded\n"));
    EXPECT_EQ(g_fake->calls.back(), "upload 55 1 8");

    // The upload answers.
    g_fake->Answer(g_fake->LastCall("upload 55 2 7"), LeaderboardScoreUploaded_t{1, 55, 7, 1, 3, 4});
    g_fake->Answer(g_fake->LastCall("upload 55 1 8"), LeaderboardScoreUploaded_t{0, 55, 8, 0, 0, 0});
    // The download answers with 150 entries, one with details and a name needing escapes.
    for (int i = 0; i < 150; ++i) g_fake->entries.push_back({(uint64_t)(900 + i), i + 1, 1000 - i, 0, 0});
    // The entry claims 70 words of details while 64 are kept, so the count from the store must be
    // limited before it is used as a length.
    g_fake->entries[0].m_cDetails = 70; // more than are kept
    g_fake->entryDetails = {std::vector<int32_t>(64, 0x41414141)};
    g_fake->knownNames[900] = "a\"b\\c";
    g_fake->knownNames[901] = "p1";
    g_fake->Answer(g_fake->LastCall("download 55 0 1 10"), LeaderboardScoresDownloaded_t{55, 77, 150});
    Frame();
    // Two upload answers and one download make three events. The queued uploads of 90 and 100 were
    // never answered and so posted nothing.
    ASSERT_EQ(g_events.size(), 3u);
    auto uploaded = Event("leaderboard_upload", "post_id", "3");
    EXPECT_EQ(uploaded["success"], "1");
    EXPECT_EQ(uploaded["updated"], "1");
    EXPECT_EQ(uploaded["lb_name"], "speed");
    EXPECT_EQ(uploaded["score"], "7");
    // A failed upload still posts its event, so a script waiting for post id 4 gets an answer.
    EXPECT_EQ(Event("leaderboard_upload", "post_id", "4")["success"], "0");
    EXPECT_TRUE(Printed("Failed to upload score 8 to \"speed\"\n"));
    auto scores = Event("leaderboard_download");
    EXPECT_EQ(scores["id"], std::to_string(download));
    EXPECT_EQ(scores["status"], "0");
    // The store reported 150 entries, but at most 100 are delivered, and the count in the event is
    // the delivered one.
    EXPECT_EQ(scores["num_entries"], "100");
    const std::string text = scores["entries"];
    std::string data; // 64 kept words of "AAAA": 256 bytes in base64
    // 256 bytes are 85 groups of three and one byte over. "AAA" encodes as QUFB, and the last
    // single "A" as QQ== with padding.
    for (int i = 0; i < 85; ++i) data += "QUFB";
    data += "QQ==";
    EXPECT_EQ(text.substr(0, 15), "{\n\"entries\": [\n");
    // The quote and the backslash in the name each get a backslash in front, or the entries text
    // would not parse as JSON. The entry has details, so a data field follows the rank.
    EXPECT_NE(text.find("{ \"name\":\"a\\\"b\\\\c\" , \"score\":1000 , \"rank\":1, \"data\":\"" + data + "\" },\n"),
              std::string::npos);
    // An entry without details has no data field at all, rather than an empty one.
    EXPECT_NE(text.find("{ \"name\":\"p1\" , \"score\":999 , \"rank\":2 },\n"), std::string::npos);
    // The last entry must not be followed by a comma, so the text ends directly with the closing
    // brackets.
    EXPECT_EQ(text.substr(text.size() - 3), "\n]}");
    EXPECT_TRUE(Printed("got scores for lb:speed 100 entries\n"));
    BufferTable_Delete(buffer);
}

TEST_F(StoreGlue, AMissingLeaderboardFailsItsQueuedDownloadsAndDropsItsUploads) {
    StartFake();
    EXPECT_EQ(Call("steam_upload_score", {"ghost", 1}).Num(), 1);
    int download = (int)Call("steam_download_friends_scores", {"ghost"}).Num();
    // The same "not found" answer without the I/O flag is final: there is no retry, and the slot
    // is given up with its queue.
    g_fake->Answer(g_fake->LastCall("find ghost"), LeaderboardFindResult_t{0, 0});
    Frame();
    EXPECT_TRUE(Printed("Failed to find leaderboard \"ghost\"\n"));
    // Only the download produces an event. The dropped upload, post id 1, is reported by the
    // console line alone.
    ASSERT_EQ(g_events.size(), 1u);
    auto failed = Event("leaderboard_download");
    EXPECT_EQ(failed["id"], std::to_string(download));
    EXPECT_EQ(failed["status"], "-1");
    EXPECT_EQ(failed["num_entries"], "0");
    // On failure the entries field is a plain 0 and not a JSON text, so a script has to check the
    // status before parsing it.
    EXPECT_EQ(failed["entries"], "0");
    // The slot is gone: the next request starts a new find.
    g_fake->calls.clear();
    Call("steam_upload_score", {"ghost", 2});
    EXPECT_EQ(g_fake->calls, (std::vector<std::string>{"find ghost"}));

    // Creating: once per name until it is found; not logged on refuses everything.
    EXPECT_EQ(Call("steam_create_leaderboard", {"new", 1, 2}).Num(), 1);
    EXPECT_EQ(Call("steam_create_leaderboard", {"new", 1, 2}).Num(), 1);
    // The second request answers 1 as well, but it joins the one already pending and does not
    // reach the store.
    EXPECT_EQ(std::count(g_fake->calls.begin(), g_fake->calls.end(), "create new 1 2"), 1);
    g_fake->loggedOn = false;
    EXPECT_EQ(Call("steam_create_leaderboard", {"x", 1, 2}).Num(), 0);
    // Uploads and downloads return an id on success, so their refusal is -1, while the create
    // builtin returns a flag and refuses with 0.
    EXPECT_EQ(Call("steam_upload_score", {"x", 1}).Num(), -1);
    EXPECT_EQ(Call("steam_download_scores_around_user", {"x", -2, 2}).Num(), -1);
    EXPECT_TRUE(Printed("Create leaderboard failed: must be logged on\n"));
    EXPECT_TRUE(Printed("Upload score failed: must be logged on\n"));
    EXPECT_TRUE(Printed("Download scores failed: must be logged on\n"));

    // A download still waiting at shut-down is dropped with the game's requests, never delivered.
    g_fake->loggedOn = true;
    Call("steam_download_scores", {"later", 1, 5});
    Store::Shutdown();
    // Running the async list by hand gives a leftover event the chance to arrive. The count stays
    // at the one event from the missing board above.
    Async_ProcessList();
    EXPECT_EQ(g_events.size(), 1u);
}

TEST_F(StoreGlue, WorkshopItemsAreCreatedUpdatedAndSubscribed) {
    // Item 12 is a legacy item, installed as a single file instead of a folder. Its state 2 | 4
    // combines the legacy and installed flags, which the info builtins report further down.
    StartFake(480, [](FakeStore& f) {
        f.subscribed = {11, 12};
        f.installFolders[11] = "/srv/workshop/11";
        f.installFolders[12] = "/srv/workshop/legacy/12.bin";
        f.itemStates[12] = 2 | 4;
    });
    // Start-up allowed the installed items' folders (a legacy item's own folder).
    EXPECT_TRUE(Printed("Found 2 subscribed items\n"));
    EXPECT_TRUE(SandboxAllowList_ContainsPrefix(eSandbox_Read, "/srv/workshop/11"));
    // The legacy path ends in a file name, so its parent folder is the one to allow.
    EXPECT_TRUE(SandboxAllowList_ContainsPrefix(eSandbox_Read, "/srv/workshop/legacy"));

    int create = (int)Call("steam_ugc_create_item", {480, 0}).Num();
    EXPECT_EQ(g_fake->calls.back(), "create item 480 0");
    // The new item's id is 4294967296 + 5, which needs more than 32 bits. The event must show
    // 4294967301 and not 5.
    g_fake->Answer(g_fake->LastCall("create item"), CreateItemResult_t{1, 0x100000000ull + 5, 1});
    Frame();
    auto created = Event("ugc_create_item");
    EXPECT_EQ(created["id"], std::to_string(create));
    EXPECT_EQ(created["result"], "1");
    EXPECT_EQ(created["published_file_id"], "4294967301");
    EXPECT_EQ(created["legal_agreement_required"], "1");

    Result handle = Call("steam_ugc_start_item_update", {480, 5});
    ASSERT_EQ(handle.Kind(), (uint32_t)VALUE_INT64);
    // The handle has to stay an int64 for the script, because it is passed back unchanged in the
    // calls that follow.
    EXPECT_EQ(handle.v.v64, 0x10005);
    EXPECT_EQ(Call("steam_ugc_set_item_title", {I64(handle.v.v64), "My level"}).Num(), 1);
    EXPECT_EQ(Call("steam_ugc_set_item_visibility", {I64(handle.v.v64), 7}).Num(), 0);
    // Tags: the texts of the array, other elements skipped; no texts, no call.
    EXPECT_EQ(Call("steam_ugc_set_item_tags", {I64(handle.v.v64), Row({1, "red", "blue"})}).Num(), 1);
    EXPECT_EQ(g_fake->calls.back(), "tags red blue");
    EXPECT_EQ(Call("steam_ugc_set_item_tags", {I64(handle.v.v64), Row({1, 2})}).Num(), 0);
    EXPECT_EQ(Call("steam_ugc_set_item_tags", {I64(handle.v.v64), 3}).Num(), 0);
    // Content folder and preview: found in the save area or beside the program, else refused.
    ASSERT_TRUE(LoadSave_CreateSaveDirectory("content"));
    EXPECT_EQ(Call("steam_ugc_set_item_content", {I64(handle.v.v64), "content"}).Num(), 1);
    // The store gets the full path in the save area, not the relative name that the script used.
    EXPECT_EQ(g_fake->calls.back(), "content " + LoadSave_MapSavePath("content"));
    EXPECT_EQ(Call("steam_ugc_set_item_content", {I64(handle.v.v64), "nowhere"}).Num(), 0);
    EXPECT_TRUE(Printed("ERROR:failed to find content directory nowhere\n"));
    std::ofstream(program + "/shot.png") << "png";
    EXPECT_EQ(Call("steam_ugc_set_item_preview", {I64(handle.v.v64), "shot.png"}).Num(), 1);
    EXPECT_TRUE(Printed("SetItemPreview result=1\n"));
    EXPECT_EQ(Call("steam_ugc_set_item_preview", {I64(handle.v.v64), "none.png"}).Num(), 0);

    int submit = (int)Call("steam_ugc_submit_item_update", {I64(handle.v.v64), "first"}).Num();
    int map = DsMap_Create();
    // An upload status code and the name that the map should show for it.
    struct Progress {
        int32_t status;
        const char* name;
    };
    // The same map is filled in each round, so the old name must be overwritten. Code 7 has no
    // name of its own and gives "unknown" instead of reading past the known ones.
    for (Progress p : std::vector<Progress>{{3, "UploadingContent"}, {0, "Invalid"}, {7, "unknown"}}) {
        g_fake->updateStatus = p.status;
        EXPECT_EQ(Call("steam_ugc_get_item_update_progress", {I64(handle.v.v64), map}).Num(), 1);
        EXPECT_EQ(MapText(map, "status_string"), p.name);
    }
    EXPECT_EQ(MapText(map, "bytes_total"), "5000000000");
    // The map is optional: with -1 the builtin still answers 1 and just has nowhere to put the
    // details.
    EXPECT_EQ(Call("steam_ugc_get_item_update_progress", {I64(handle.v.v64), -1}).Num(), 1);
    // The result field says 1, but the I/O flag overrides it, so the event below reports 0.
    g_fake->Answer(g_fake->LastCall("submit"), SubmitItemUpdateResult_t{1, 0}, true);
    Frame();
    auto updated = Event("ugc_update_item");
    EXPECT_EQ(updated["id"], std::to_string(submit));
    EXPECT_EQ(updated["result"], "0"); // an I/O failure

    // Subscriptions and their standing callbacks (another game's are ignored).
    int sub = (int)Call("steam_ugc_subscribe_item", {I64(13)}).Num();
    g_fake->Answer(g_fake->LastCall("subscribe 13"), RemoteStorageSubscribePublishedFileResult_t{1, 13});
    // Item 13 is reported twice, as the answer to the request and as a standing callback. The
    // first event carries the request's id; the second has none, because no script call asked for
    // it.
    g_fake->Send(Store::kRemoteStoragePublishedFileSubscribed, RemoteStoragePublishedFileSubscribed_t{13, 4000000000u});
    g_fake->Send(Store::kRemoteStoragePublishedFileSubscribed, RemoteStoragePublishedFileSubscribed_t{14, 1});
    // The folder must be known before the frame delivers the install callback, because that
    // callback looks it up to allow reading from it.
    g_fake->installFolders[13] = "/srv/workshop/13";
    g_fake->Send(Store::kItemInstalled, ItemInstalled_t{4000000000u, 13});
    Frame();
    EXPECT_EQ(Event("ugc_subscribe_item")["id"], std::to_string(sub));
    auto subscribed = Event("ugc_item_subscribed");
    EXPECT_EQ(subscribed["published_file_id"], "13");
    EXPECT_EQ(subscribed.count("id"), 0u);
    EXPECT_EQ(Event("ugc_item_installed")["published_file_id"], "13");
    // The events add up over the whole test: create, update, subscribe, item subscribed and item
    // installed.
    EXPECT_EQ(g_events.size(), 5u); // the other game's subscription posted nothing
    EXPECT_TRUE(Printed("SteamUGC - an item was installed (d)\n"));
    EXPECT_TRUE(SandboxAllowList_ContainsPrefix(eSandbox_Read, "/srv/workshop/13"));

    int list = DsList_Create();
    // The fake's own list still holds only 11 and 12; answering the subscribe request did not add
    // 13 to it.
    EXPECT_EQ(Call("steam_ugc_num_subscribed_items").Num(), 2);
    EXPECT_EQ(Call("steam_ugc_get_subscribed_items", {list}).Num(), 2);
    EXPECT_EQ(g_DsLists.Get(list)->Size(), 2);
    EXPECT_EQ(Call("steam_ugc_get_subscribed_items", {-1}).Num(), 0);

    EXPECT_EQ(Call("steam_ugc_get_item_install_info", {I64(12), map}).Num(), 1);
    EXPECT_EQ(MapText(map, "folder"), "/srv/workshop/legacy/12.bin");
    EXPECT_EQ(MapText(map, "legacy_item"), "1");
    EXPECT_EQ(Call("steam_ugc_get_item_install_info", {I64(99), map}).Num(), 0);
    // The map still held item 12's values. A failed lookup empties it, so that old data cannot be
    // taken for item 99's.
    EXPECT_EQ(DsMap_Get(map)->Size(), 0);
    EXPECT_EQ(Call("steam_ugc_get_item_update_info", {I64(12), map}).Num(), 1);
    // Item 12's state is 6, so the installed flag is set and the update flag is not.
    EXPECT_EQ(MapText(map, "is_installed"), "1");
    EXPECT_EQ(MapText(map, "needs_update"), "0");
    EXPECT_EQ(MapText(map, "bytes_total"), "20");
}

TEST_F(StoreGlue, WorkshopDownloadsLandOnlyInTheSaveArea) {
    StartFake();
    int id = (int)Call("steam_ugc_download", {I64(77), "mods/level.dat"}).Num();
    // The store is given the mapped path in the save area, while the event later returns the
    // relative name as the script wrote it.
    EXPECT_EQ(g_fake->calls.back(), "ugc download 77 " + LoadSave_MapSavePath("mods/level.dat") + " 0");
    RemoteStorageDownloadUGCResult_t m{};
    m.m_eResult = 1;
    m.m_hFile = 77;
    std::memset(m.m_pchFileName, 'n', sizeof m.m_pchFileName); // no terminator from the store
    g_fake->Answer(g_fake->LastCall("ugc download"), m);
    Frame();
    auto downloaded = Event("ugc_download");
    EXPECT_EQ(downloaded["id"], std::to_string(id));
    EXPECT_EQ(downloaded["dest_filename"], "mods/level.dat");
    // The name fills its whole member of 260 characters, so the copy has to stop at the member's
    // size and not at a zero byte.
    EXPECT_EQ(downloaded["original_filename"], std::string(260, 'n'));
    EXPECT_EQ(downloaded["ugc_handle"], "77");
    // These are a climb out of the area, an absolute path, a climb hidden behind a folder
    // (a/../../b ends one level above the start) and an empty name.
    for (const char* outside : {"../escape.dat", "/etc/passwd", "a/../../b", ""}) {
        size_t before = g_fake->calls.size();
        EXPECT_EQ(Call("steam_ugc_download", {I64(77), outside}).Num(), -1) << outside;
        // The unchanged call count shows that the path is rejected before the store hears of the
        // download.
        EXPECT_EQ(g_fake->calls.size(), before) << outside;
    }
}

TEST_F(StoreGlue, WorkshopQueriesDeliverTheirItemsAsAListOfMaps) {
    StartFake();
    // The arguments are list, kind, order and page. The builtin adds the user's account, 0 for the
    // creating application and the running application's id, and the page moves to the end of the
    // store call.
    Result q = Call("steam_ugc_create_query_user", {0, 1, 2, 3});
    ASSERT_EQ(q.Kind(), (uint32_t)VALUE_INT64);
    EXPECT_EQ(q.v.v64, 0x7000);
    EXPECT_EQ(g_fake->calls.back(), "query user 11259375 0 1 2 0 4000000000 3");
    Call("steam_ugc_create_query_all_ex", {4, 5, 6, 7, 8});
    // The page is the script's third argument but the store's last one, so 4, 5, 6, 7, 8 arrives
    // as 4, 5, 7, 8, 6.
    EXPECT_EQ(g_fake->calls.back(), "query all 4 5 7 8 6");
    EXPECT_EQ(Call("steam_ugc_query_add_required_tag", {I64(0x7000), "red"}).Num(), 1);
    EXPECT_EQ(Call("steam_ugc_query_set_search_text", {I64(0x7001), "x"}).Num(), 0); // refused handle
    EXPECT_EQ(Call("steam_ugc_query_set_allow_cached_response", {I64(0x7000), 60}).Num(), 1);

    // The low 32 bits of the first owner's id are 0x80000001. The event gives them as a signed
    // number, hence -2147483647 below.
    g_fake->queryResults = {Item(1, "one", 0x0110000180000001ull), Item(2, "two", 5), Item(3, "three", 6)};
    // The index counts from zero, so fetching the second item fails.
    g_fake->failingResults = {1};
    int send = (int)Call("steam_ugc_send_query", {I64(0x7000)}).Num();
    g_fake->Answer(g_fake->LastCall("send"), SteamUGCQueryCompleted_t{0x7000, 1, 3, 40, 1});
    Frame();
    auto e = Event("ugc_query", "id", std::to_string(send));
    EXPECT_EQ(e["result"], "1");
    // This is the count reported by the store. It stays 3 although the list holds only two maps,
    // so a script should go by the list's own size when it walks the items.
    EXPECT_EQ(e["num_results"], "3");
    EXPECT_EQ(e["total_matching"], "40");
    EXPECT_EQ(e["cached_data"], "1");
    EXPECT_EQ(e["results_list[0].title"], "one");
    EXPECT_EQ(e["results_list[0].account_id_owner"], "-2147483647");
    EXPECT_EQ(e["results_list[0].tags"], std::string(1025, 'x'));
    EXPECT_EQ(e["results_list[1].title"], "three"); // the failed second result is skipped
    EXPECT_EQ(e.count("results_list[2].title"), 0u);
    // 28672 is 0x7000. The release is the last call because the items have to be read from the
    // query first.
    EXPECT_EQ(g_fake->calls.back(), "release 28672");

    // An I/O failure gives result 0 and still releases the query; no results, no list.
    Call("steam_ugc_send_query", {I64(0x7000)});
    // The answer claims success and three results, but with the I/O flag none of its fields may be
    // used.
    g_fake->Answer(g_fake->LastCall("send"), SteamUGCQueryCompleted_t{0x7000, 1, 3, 40, 0}, true);
    Frame();
    ASSERT_EQ(g_events.size(), 2u);
    EXPECT_EQ(g_events[1]["result"], "0");
    // The key is absent altogether, so a script has to test for it before using the list.
    EXPECT_EQ(g_events[1].count("results_list"), 0u);
    EXPECT_EQ(g_fake->calls.back(), "release 28672");

    // Found, but nothing returned: no list either.
    Call("steam_ugc_send_query", {I64(0x7000)});
    g_fake->Answer(g_fake->LastCall("send"), SteamUGCQueryCompleted_t{0x7000, 1, 0, 0, 0});
    Frame();
    ASSERT_EQ(g_events.size(), 3u);
    EXPECT_EQ(g_events[2]["result"], "1");
    EXPECT_EQ(g_events[2]["num_results"], "0");
    EXPECT_EQ(g_events[2].count("results_list"), 0u);
    // Another user's lists: the account and application ids as given, the handle the store gives.
    Result ex = Call("steam_ugc_create_query_user_ex", {0, 1, 2, 3, 77, 8, 9});
    ASSERT_EQ(ex.Kind(), (uint32_t)VALUE_INT64);
    EXPECT_EQ(ex.v.v64, 0x7000);
    // Compared with the short form above, 77 replaces the user's own account, and 8 and 9 replace
    // the two application ids.
    EXPECT_EQ(g_fake->calls.back(), "query user 77 0 1 2 8 9 3");

    // One item's details come in the event's own map.
    int details = (int)Call("steam_ugc_request_item_details", {I64(9), 30}).Num();
    EXPECT_EQ(g_fake->calls.back(), "details 9 30");
    g_fake->Answer(g_fake->LastCall("details"), SteamUGCRequestUGCDetailsResult_t{Item(9, "nine", 1), 0});
    Frame();
    auto item = Event("ugc_item_details");
    EXPECT_EQ(item["id"], std::to_string(details));
    // The fields stand directly in the event map, without the results_list level that a query
    // uses.
    EXPECT_EQ(item["title"], "nine");
    EXPECT_EQ(item["published_file_id"], "9");
}
