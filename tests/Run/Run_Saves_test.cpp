// Saved games through game_save_buffer and game_load_buffer: a load followed by a save writes the very bytes it
// read (variables never set, unnamed layers and rooms without a caption included), and numbers read from a save
// come back within the ranges the running game takes them in.
#include "SaveGameFixture.h"
#include "IO/IO_Main.h"
#include "Support/LoadSave.h"
#include <cstdlib>
#include <cmath>
#include <cstring>

namespace {

TEST_F(SaveGameTest, SaveLoadSaveWritesTheSameBytesAndKeepsAbsentTexts) {
    StartGame();
    ASSERT_EQ(g_pGlobalObject->slots[3].kind, (uint32_t)VALUE_UNSET);
    const std::vector<uint8_t> first = Save();
    ASSERT_GT(first.size(), 100u);
    // Loaded as the frame loads a queued save, then saved at once (before a step moves anything).
    std::string why;
    ASSERT_TRUE(GameSave_Load(first.data(), first.size(), &why)) << why;
    const std::vector<uint8_t> second = Save();
    ASSERT_EQ(second.size(), first.size());
    size_t at = 0;
    while (at < first.size() && first[at] == second[at]) ++at;
    EXPECT_EQ(at, first.size()) << "the second save differs first at byte " << at;
    // What scripts see of the texts the save had no value for.
    EXPECT_EQ(g_pGlobalObject->slots[3].kind, (uint32_t)VALUE_UNSET) << "a global never set stays unset";
    EXPECT_EQ(Read(nullptr, "room_caption").Text(), "");
    double unnamed = -1;
    for (RoomLayer* l = Run_CurrentRoom->layers.head; l; l = l->next)
        if (l->depth == 60) unnamed = l->id;
    ASSERT_GE(unnamed, 0);
    EXPECT_EQ(Call("layer_get_name", {unnamed}).Text(), "");
    EXPECT_EQ(Call("layer_get_name", {Call("layer_get_id", {"Saved"}).Num()}).Text(), "Saved");
    // And through the game's own path: queued, loaded by the next frame, which steps on from it.
    Load(first);
    EXPECT_EQ(Call("layer_get_name", {unnamed}).Text(), "");
    Frames(2);
}

// Arrays nested as deep as a load reads them are saved and come back; one level deeper and the save is refused with
// a console line and nothing is written: no save is made that no load could read.
TEST_F(SaveGameTest, ArraysNestedDeeperThanALoadReadsRefuseTheSave) {
    StartGame();
    auto nest = [](int levels) {
        QNValue* cell = &g_pGlobalObject->slots[2];
        QNValue_Free(cell);
        *cell = QNValue_MakeUndefined();
        for (int k = 0; k < levels; ++k) cell = QNArray_GetElementRef(cell, 0);
        QNValue_SetReal(cell, 7);
    };
    nest(32);
    const std::vector<uint8_t> saved = Save();
    ASSERT_GT(saved.size(), 100u);
    std::string why;
    ASSERT_TRUE(GameSave_Load(saved.data(), saved.size(), &why)) << why;
    QNValue* cell = &g_pGlobalObject->slots[2];
    for (int k = 0; k < 32; ++k) {
        ASSERT_EQ(cell->kind, (uint32_t)VALUE_ARRAY) << "level " << k;
        cell = QNArray_GetElementPtr(cell, 0);
        ASSERT_NE(cell, nullptr) << "level " << k;
    }
    EXPECT_EQ(cell->val, 7);

    nest(33);
    Lines().clear();
    int b = (int)Call("buffer_create", {4096, 1 /* grow */, 1}).Num();
    Call("game_save_buffer", {b});
    EXPECT_EQ(Call("buffer_tell", {b}).Num(), 0) << "nothing written";
    Call("buffer_delete", {b});
    EXPECT_TRUE(ConsoleHas("WARNING: Game save failed, a value holds arrays nested more than 32 deep"));
}

// Arrays that hold one array twice, thirty times over (a = [a, a]), would write 2^30 copies: the save is refused
// with a console line once the copies pass the bound, and nothing is written. A few copies save and load whole.
TEST_F(SaveGameTest, ArraysSharedManyTimesOverRefuseTheSave) {
    StartGame();
    auto share = [](int levels) {
        QNValue a = QNValue_MakeUndefined(), seven = QNValue_MakeReal(7);
        QNValue_SetWithIndex(&a, &seven, 0);
        QNValue_SetWithIndex(&a, &seven, 1);
        for (int k = 0; k < levels; ++k) {
            QNValue next = QNValue_MakeUndefined();
            QNValue_SetWithIndex(&next, &a, 0);
            QNValue_SetWithIndex(&next, &a, 1);
            QNValue_Free(&a);
            a = next;
        }
        QNValue* cell = &g_pGlobalObject->slots[2];
        QNValue_Free(cell);
        *cell = a;
    };
    share(3);
    const std::vector<uint8_t> saved = Save();
    std::string why;
    ASSERT_TRUE(GameSave_Load(saved.data(), saved.size(), &why)) << why;
    QNValue* cell = &g_pGlobalObject->slots[2];
    for (int k : {1, 0, 1, 1}) {
        ASSERT_EQ(cell->kind, (uint32_t)VALUE_ARRAY);
        cell = QNArray_GetElementPtr(cell, k);
        ASSERT_NE(cell, nullptr);
    }
    EXPECT_EQ(cell->val, 7);

    share(30);
    Lines().clear();
    int b = (int)Call("buffer_create", {4096, 1 /* grow */, 1}).Num();
    Call("game_save_buffer", {b});
    EXPECT_EQ(Call("buffer_tell", {b}).Num(), 0) << "nothing written";
    Call("buffer_delete", {b});
    EXPECT_TRUE(ConsoleHas("WARNING: Game save failed, arrays held in several places repeat more than 1048576 values"));
}

// A value's record in a save is its kind word and its payload alone: undefined takes 4 bytes; a 2 x 3 array of
// numbers takes 88 (kind, row count, then per row its count and three records of kind and f64); a row of length 0
// takes only its count. Each reads back with the same shape.
TEST_F(SaveGameTest, ValueRecordsHoldTheKindAndPayloadOnlyAndReadBackWithTheirShape) {
    StartGame();
    QNValue* cell = &g_pGlobalObject->slots[2];
    QNValue_Free(cell);
    *cell = QNValue_MakeUndefined();
    // The bytes game_save_buffer writes (the buffer's position after it).
    auto written = [] {
        int b = (int)Call("buffer_create", {4096, 1 /* grow */, 1}).Num();
        Call("game_save_buffer", {b});
        size_t n = (size_t)Call("buffer_tell", {b}).Num();
        Call("buffer_delete", {b});
        return n;
    };
    const size_t base = written() - 4; // the save without the global's record
    struct Case {
        const char* what;
        std::vector<std::vector<double>> rows; // empty: undefined
        size_t bytes;
    };
    const Case cases[] = {
        {"undefined", {}, 4},
        {"2 x 3 numbers", {{1, 2, 3}, {4, 5, 6}}, 4 + 4 + 4 + 3 * 12 + 4 + 3 * 12},
        {"an empty row, then one number", {{}, {9}}, 4 + 4 + 4 + 4 + 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QNValue_Free(cell);
        *cell = QNValue_MakeUndefined();
        for (size_t r = 0; r < c.rows.size(); ++r) {
            // A row with no elements comes of writing a later row first.
            for (size_t k = 0; k < c.rows[r].size(); ++k) {
                QNValue n = QNValue_MakeReal(c.rows[r][k]);
                QNValue_SetWithIndex(cell, &n, (int32_t)(r * ARRAY_ROW_STRIDE + k));
            }
        }
        if (!c.rows.empty()) {
            ASSERT_EQ(cell->kind, (uint32_t)VALUE_ARRAY);
            ASSERT_EQ(cell->arr->m_rowCount, (int32_t)c.rows.size());
        }
        EXPECT_EQ(written() - base, c.bytes);
        const std::vector<uint8_t> saved = GameSave_Write();
        QNValue_Free(cell);
        *cell = QNValue_MakeReal(-1);
        std::string why;
        ASSERT_TRUE(GameSave_Load(saved.data(), saved.size(), &why)) << why;
        if (c.rows.empty()) {
            EXPECT_EQ(cell->kind, (uint32_t)VALUE_UNDEFINED);
            continue;
        }
        ASSERT_EQ(cell->kind, (uint32_t)VALUE_ARRAY);
        ASSERT_NE(cell->arr, nullptr);
        ASSERT_EQ(cell->arr->m_rowCount, (int32_t)c.rows.size());
        for (size_t r = 0; r < c.rows.size(); ++r) {
            const QNArrayRow& row = cell->arr->m_pRows[r];
            const int32_t length = row.values ? row.length : 0;
            ASSERT_EQ(length, (int32_t)c.rows[r].size()) << "row " << r;
            for (int32_t k = 0; k < length; ++k) {
                EXPECT_EQ(row.values[k].kind, (uint32_t)VALUE_REAL);
                EXPECT_EQ(row.values[k].val, c.rows[r][k]);
            }
        }
    }
}

TEST_F(SaveGameTest, NumbersOutOfRangeInASaveComeBackWithinRange) {
    StartGame();
    CInstance* mover = Run_CurrentRoom->activeList.head;
    while (mover && mover->objectIndex != 0) mover = mover->next;
    ASSERT_NE(mover, nullptr);
    // Marked values find the instance's fields in the save.
    mover->imageIndex = 1234.5f;
    mover->depth = 4321.25f;
    mover->x = 777.75f;
    const std::vector<uint8_t> good = Save();
    auto find = [&](float marker) {
        for (size_t i = 0; i + 4 <= good.size(); ++i)
            if (std::memcmp(&good[i], &marker, 4) == 0) return i;
        return good.size();
    };
    size_t image = find(1234.5f), depth = find(4321.25f), x = find(777.75f);
    ASSERT_LT(image, good.size());
    ASSERT_LT(depth, good.size());
    ASSERT_LT(x, good.size());
    for (float bad : {1e30f, -1e30f, INFINITY, -INFINITY, NAN, 3e9f}) {
        SCOPED_TRACE(bad);
        std::vector<uint8_t> save = good;
        for (size_t at : {image, depth, x}) std::memcpy(&save[at], &bad, 4);
        Load(save);
        Frames(3);
        CInstance* loaded = Run_CurrentRoom->activeList.head;
        while (loaded && loaded->objectIndex != 0) loaded = loaded->next;
        ASSERT_NE(loaded, nullptr);
        double frame = Read(loaded, "image_index").Num(), d = Read(loaded, "depth").Num();
        EXPECT_TRUE(std::isfinite(frame) && std::fabs(frame) < 2147483648.0) << frame;
        EXPECT_TRUE(std::isfinite(d) && std::fabs(d) < 2147483648.0) << d;
        EXPECT_TRUE(std::isfinite(Read(loaded, "x").Num()));
    }
}

// A value record whose kind word carries bits above the kind (a damaged or foreign save) comes back as a value of
// that kind alone: a number, a truth, a 32-bit and a 64-bit integer.
TEST_F(SaveGameTest, StrayBitsInAValueRecordsKindWordAreMaskedOff) {
    StartGame();
    struct Case {
        QNValue value;
        const char* name;
    };
    QNValue truth = QNValue_MakeReal(1);
    truth.kind = VALUE_BOOL;
    QNValue i32{}, i64{};
    i32.v32 = 0x5EED1234;
    i32.kind = VALUE_INT32;
    i64.v64 = 0x5EED12345678LL;
    i64.kind = VALUE_INT64;
    const Case cases[] = {{QNValue_MakeReal(98765.4321), "number"}, {truth, "truth"}, {i32, "int32"}, {i64, "int64"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QNValue_Free(&g_pGlobalObject->slots[0]);
        g_pGlobalObject->slots[0] = c.value;
        std::vector<uint8_t> save = Save();
        // The record: the kind word, then the payload (8 bytes, 4 for a 32-bit integer).
        const size_t payload = c.value.kind == VALUE_INT32 ? 4 : 8;
        size_t at = save.size();
        for (size_t i = 4; i + payload <= save.size(); ++i) {
            uint32_t kind;
            std::memcpy(&kind, &save[i - 4], 4);
            if (kind == c.value.kind && std::memcmp(&save[i], &c.value.val, payload) == 0) {
                at = i - 4;
                break;
            }
        }
        ASSERT_LT(at, save.size());
        save[at + 3] = 0x5A; // the kind word's top byte
        QNValue_Free(&g_pGlobalObject->slots[0]);
        g_pGlobalObject->slots[0] = QNValue_MakeReal(0);
        Load(save);
        Frames(3);
        const QNValue& back = g_pGlobalObject->slots[0];
        EXPECT_EQ(back.kind, c.value.kind);
        EXPECT_EQ(back.v64, c.value.v64);
    }
}

TEST_F(SaveGameTest, ALayerIdThatNamesNoLayerOrASecondOneIsRefused) {
    // An instance on a layer whose id is -1 (or the largest, which the id table cannot hold either) could not be
    // taken off it: once destroyed, its element still named it.
    StartGame();
    std::vector<int32_t> ids;
    for (RoomLayer* l = Run_CurrentRoom->layers.head; l; l = l->next) ids.push_back(l->id);
    const int32_t saved = (int32_t)Call("layer_get_id", {"Saved"}).Num();
    int32_t other = -1;
    for (int32_t id : ids)
        if (id != saved) other = id;
    ASSERT_GE(saved, 0);
    ASSERT_GE(other, 0);
    const std::vector<uint8_t> good = Save();
    // The layer's record: its id, then its name.
    const std::string name = "Saved";
    size_t at = good.size();
    for (size_t i = 0; i + name.size() <= good.size() && at == good.size(); ++i) {
        if (std::memcmp(&good[i], name.data(), name.size()) != 0) continue;
        for (size_t back = 4; back <= 16 && back <= i; ++back)
            if (std::memcmp(&good[i - back], &saved, 4) == 0) {
                at = i - back;
                break;
            }
    }
    ASSERT_LT(at, good.size());
    for (int32_t bad : {-1, -7, other, INT32_MAX}) {
        SCOPED_TRACE(bad);
        std::vector<uint8_t> save = good;
        std::memcpy(&save[at], &bad, 4);
        std::string why;
        EXPECT_FALSE(GameSave_Load(save.data(), save.size(), &why)) << "a save of the game's own never holds it";
        ASSERT_TRUE(GameSave_Load(good.data(), good.size(), &why)) << why;
        Frames(2);
        EXPECT_EQ((int32_t)Call("layer_get_id", {"Saved"}).Num(), saved);
    }
}

// The virtual buttons come back with a loaded game, and the frame's end looks again for one that was shown.
TEST_F(SaveGameTest, AShownVirtualButtonComesBackShown) {
    IO_SetRecordFile(nullptr);
    IO_SetPlaybackFile(nullptr);
    IO_Init();
    StartGame();
    VirtualButton* table = IO_VirtualButtons();
    ASSERT_NE(table, nullptr);
    table[0] = VirtualButton{3, 0, 1, 2, 11, 12, 10, 10, 0, 0, 65, 0}; // in use and shown
    const std::vector<uint8_t> saved = Save();
    IO_VirtualButton_DeleteAll();
    EXPECT_FALSE(IO_VirtualButtons_MayBeShown());
    std::string why;
    ASSERT_TRUE(GameSave_Load(saved.data(), saved.size(), &why)) << why;
    EXPECT_EQ(IO_VirtualButtons()[0].flags, 3);
    EXPECT_TRUE(IO_VirtualButtons_MayBeShown());
    IO_Shutdown();
}

} // namespace

// The load queue as scripts meet it: a save begins with the version 851; two saves into one buffer lie one after the
// other, and game_load_buffer reads from the buffer's position; of two buffer loads in one step the second is
// loaded; a buffer that does not exist is refused with a console line; of two file loads in one step the first is
// loaded and the second refused (its buffer freed).
TEST_F(SaveGameTest, TheLoadQueueTakesOneLoadAndReadsFromTheBuffersPosition) {
    // A private save area for the files.
    char tmpl[] = "/tmp/tessara_savequeue_XXXXXX";
    const std::string root = mkdtemp(tmpl);
    const char* oldXdg = std::getenv("XDG_DATA_HOME");
    const std::string keepXdg = oldXdg ? oldXdg : "";
    setenv("XDG_DATA_HOME", root.c_str(), 1);
    LoadSave_ResetRoots();
    LoadSave_SetProjectName("SaveQueue");
    StartGame();
    // Two saves into one buffer: score 5, then score 7.
    const int both = (int)Call("buffer_create", {4096, 1, 1}).Num();
    g_RunVars.score = 5;
    Call("game_save_buffer", {both});
    const int second = (int)Call("buffer_tell", {both}).Num();
    g_RunVars.score = 7;
    Call("game_save_buffer", {both});
    IBuffer* b = BufferTable_Get(both);
    ASSERT_NE(b, nullptr);
    ASSERT_GT(second, 4);
    ASSERT_EQ(b->m_UsedSize, 2 * second) << "two whole saves of the same size";
    for (int at : {0, second}) {
        SCOPED_TRACE(at);
        EXPECT_EQ(std::vector<uint8_t>(b->m_pData + at, b->m_pData + at + 4), (std::vector<uint8_t>{0x53, 0x03, 0, 0}));
    }
    struct Case {
        int position;
        int32_t score;
    };
    for (Case c : {Case{second, 7}, Case{0, 5}}) {
        g_RunVars.score = 1;
        Call("buffer_seek", {both, 0, (double)c.position});
        Call("game_load_buffer", {both});
        Frames(1);
        EXPECT_EQ(g_RunVars.score, c.score) << "loaded from " << c.position;
    }
    // Two buffer loads in one step: the second is the one loaded.
    const int first = (int)Call("buffer_create", {4096, 1, 1}).Num();
    g_RunVars.score = 11;
    Call("game_save_buffer", {first});
    Call("buffer_seek", {first, 0, 0});
    Call("buffer_seek", {both, 0, (double)second});
    Call("game_load_buffer", {first});
    Call("game_load_buffer", {both});
    Frames(1);
    EXPECT_EQ(g_RunVars.score, 7);
    // No such buffer.
    Lines().clear();
    Call("game_load_buffer", {999});
    EXPECT_TRUE(ConsoleHas("WARNING: No buffer available for 999\n"));
    // Two file loads in one step: the first is loaded, the second is refused and its buffer freed.
    g_RunVars.score = 21;
    Call("game_save", {"a.sav"});
    g_RunVars.score = 22;
    Call("game_save", {"b.sav"});
    auto buffers = [] {
        int n = 0;
        for (int id = 0; id < 1024; ++id) n += BufferTable_Get(id) != nullptr;
        return n;
    };
    const int buffersBefore = buffers();
    Lines().clear();
    Call("game_load", {"a.sav"});
    Call("game_load", {"b.sav"});
    EXPECT_TRUE(ConsoleHas("WARNING: Load game being ignored due to load game already queued\n"));
    EXPECT_EQ(buffers(), buffersBefore + 1) << "only the queued file's buffer is kept";
    // A buffer load is refused as well while the file load waits.
    Lines().clear();
    Call("game_load_buffer", {first});
    EXPECT_TRUE(ConsoleHas("WARNING: Load game being ignored due to load game already queued\n"));
    g_RunVars.score = 1;
    Frames(1);
    EXPECT_EQ(g_RunVars.score, 21);
    EXPECT_EQ(buffers(), buffersBefore) << "the file's buffer is freed after the load";
    Call("buffer_delete", {first});
    Call("buffer_delete", {both});
    GameSave_Reset();
    if (oldXdg) setenv("XDG_DATA_HOME", keepXdg.c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
    LoadSave_ResetRoots();
    const std::string cmd = "rm -rf '" + root + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}


// A sprite element comes back with every field a save carries but its frame, which starts again at 0; a view's
// rectangle comes back as whole numbers (cut toward zero).
TEST_F(SaveGameTest, ASpriteElementLosesOnlyItsFrameAndViewsComeBackWhole) {
    StartGame();
    auto spriteOf = [](CGameRoom* room) -> LayerElement* {
        for (RoomLayer* l = room->layers.head; l; l = l->next)
            for (LayerElement* e = l->head; e; e = e->next)
                if (e->kind == LAYER_ELEMENT_SPRITE) return e;
        return nullptr;
    };
    LayerElement* e = spriteOf(Run_CurrentRoom);
    ASSERT_NE(e, nullptr);
    e->imageIndex = 2.5f;
    e->imageSpeed = 0;
    e->xscale = 2.5f;
    e->yscale = -1;
    e->angle = 30;
    e->blend = 0x00FF00;
    e->alpha = 0.5f;
    RoomView& v = Run_CurrentRoom->views[1];
    v.xview = 10.7f;
    v.yview = -3.6f;
    v.wview = 100.5f;
    v.hview = 80.9f;
    const std::vector<uint8_t> bytes = Save();
    std::string why;
    ASSERT_TRUE(GameSave_Load(bytes.data(), bytes.size(), &why)) << why;
    LayerElement* back = spriteOf(Run_CurrentRoom);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->imageIndex, 0.0f);
    EXPECT_EQ(back->sprite, 2);
    EXPECT_EQ(back->x, 3.0f);
    EXPECT_EQ(back->y, 4.0f);
    EXPECT_EQ(back->xscale, 2.5f);
    EXPECT_EQ(back->yscale, -1.0f);
    EXPECT_EQ(back->angle, 30.0f);
    EXPECT_EQ(back->blend, 0x00FF00u);
    EXPECT_EQ(back->alpha, 0.5f);
    const RoomView& w = Run_CurrentRoom->views[1];
    EXPECT_EQ(w.xview, 10.0f);
    EXPECT_EQ(w.yview, -3.0f);
    EXPECT_EQ(w.wview, 100.0f);
    EXPECT_EQ(w.hview, 80.0f);
    Frames(1);
}
