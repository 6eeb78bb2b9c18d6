// The audio engine's sound records as its loader reads them from a SOND chunk (the kind codes, empty slots, names
// found by name), the channel count rounded as audio_channel_num asks, and the per-sound queries of ids that name
// no sound of the data file.
#include "SoundGameFixture.h"

namespace {
// A little data file of its own: a SOND chunk at offset 8, then its records and their texts.
struct SondFile {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(8, 0);
    void U32(uint32_t v) {
        for (int k = 0; k < 4; k++) bytes.push_back((uint8_t)(v >> (8 * k)));
    }
    uint32_t Text(const char* s) {
        uint32_t at = (uint32_t)bytes.size();
        bytes.insert(bytes.end(), s, s + std::strlen(s) + 1);
        return at;
    }
    void Put(uint32_t at, uint32_t v) { std::memcpy(&bytes[at], &v, 4); }
};

struct SoundRecord {
    const char* name; // null: an empty slot
    int32_t kind;
};

// The chunk body starts at 8; its length is returned in *length.
SondFile MakeSond(const std::vector<SoundRecord>& records, uint32_t* length) {
    SondFile f;
    f.U32((uint32_t)records.size());
    uint32_t table = (uint32_t)f.bytes.size();
    for (size_t i = 0; i < records.size(); i++) f.U32(0);
    *length = (uint32_t)f.bytes.size() - 8;
    for (size_t i = 0; i < records.size(); i++) {
        if (!records[i].name) continue;
        uint32_t name = f.Text(records[i].name), ext = f.Text(".ogg"), file = f.Text("file.ogg");
        uint32_t rec = (uint32_t)f.bytes.size();
        f.U32(name);
        f.U32((uint32_t)records[i].kind);
        f.U32(ext);
        f.U32(file);
        f.U32(0); // effects
        float volume = 0.5f, pan = 0.0f;
        uint32_t v, p;
        std::memcpy(&v, &volume, 4);
        std::memcpy(&p, &pan, 4);
        f.U32(v);
        f.U32(p);
        f.U32(0); // group
        f.U32(0); // AUDO index
        f.Put(table + 4 * (uint32_t)i, rec);
    }
    return f;
}
} // namespace

// Every kind code gives its flags (streamed, compressed, decompressed on load); an empty slot stays empty in both
// tables; the later of two sounds of one name is the one found by it.
TEST_F(SoundGame, TheSoundKindsOfTheDataFileGiveTheirFlags) {
    struct Case {
        int32_t kind;
        bool streamed, compressed, decompressOnLoad;
    } kinds[] = {{-3, false, false, false}, {0, false, false, false},  {1, true, true, false},    {99, true, true, false},
                 {100, true, true, false},  {101, false, false, false}, {102, false, true, false}, {103, false, false, true},
                 {150, false, false, false}};
    std::vector<SoundRecord> records;
    for (const Case& c : kinds) records.push_back({"snd_kind", c.kind});
    records.push_back({nullptr, 0});
    records.push_back({"snd_last", 0});
    uint32_t length = 0;
    static SondFile file; // the loaded records may point into it until the game ends
    file = MakeSond(records, &length);
    // The game's own data file was read the same way.
    EXPECT_TRUE(Printed("Audio_Load()"));
    EXPECT_TRUE(Printed("Audio_WAVs()"));
    DataView view;
    view.base = file.bytes.data();
    view.size = (uint32_t)file.bytes.size();
    console.clear();
    ASSERT_TRUE(Audio_Load(view, 8, length));
    EXPECT_TRUE(Printed("Audio_Load()"));
    ASSERT_EQ(g_Audio.assets.size(), records.size());
    ASSERT_EQ(g_Audio.names.size(), records.size());
    for (size_t i = 0; i < std::size(kinds); i++) {
        SCOPED_TRACE(testing::Message() << "kind " << kinds[i].kind);
        const CSoundAsset* s = g_Audio.assets[i];
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->streamed, kinds[i].streamed);
        EXPECT_EQ(s->compressed, kinds[i].compressed);
        EXPECT_EQ(s->decompressOnLoad, kinds[i].decompressOnLoad);
        EXPECT_EQ(s->IsOgg(), kinds[i].streamed || kinds[i].compressed);
        EXPECT_FLOAT_EQ(s->gain, 0.5f);
        EXPECT_FLOAT_EQ(s->pitch, 1.0f);
        EXPECT_FLOAT_EQ(s->lengthSeconds, -1.0f);
        EXPECT_EQ(s->alBuffer, 0);
        EXPECT_STREQ(s->fileName, "file.ogg");
        EXPECT_EQ(Call("audio_get_type", {(double)i}).Num(), kinds[i].streamed ? 1 : 0);
    }
    const double empty = (double)std::size(kinds);
    EXPECT_EQ(g_Audio.assets[(size_t)empty], nullptr);
    EXPECT_EQ(g_Audio.names[(size_t)empty], nullptr);
    EXPECT_EQ(Call("audio_exists", {empty}).Num(), 0);
    EXPECT_EQ(Call("audio_get_name", {empty}).Text(), "<undefined>");
    EXPECT_EQ(Call("audio_get_type", {empty}).Num(), -1);
    EXPECT_EQ(Call("audio_get_name", {empty + 1}).Text(), "snd_last");
    EXPECT_EQ(Call("audio_get_name", {empty + 2}).Text(), "<undefined>") << "the asset count itself names none";
    EXPECT_EQ(Audio_FindSoundByName("snd_kind"), (int)std::size(kinds) - 1);
    EXPECT_EQ(Audio_FindSoundByName("snd_none"), -1);
}

// audio_channel_num raises the count to at least 2 and adds its remainder by 4; the current count changes nothing
// and prints nothing.
TEST_F(SoundGame, TheChannelCountIsRoundedAsItsRuleSays) {
    struct Case {
        double asked;
        size_t channels;
    } cases[] = {{1, 4}, {2, 4}, {3, 6}, {4, 4}, {5, 6}, {7, 10}, {8, 8}, {-5, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        Call("audio_channel_num", {c.asked});
        EXPECT_EQ(g_Audio.sources.size(), c.channels);
        EXPECT_EQ(g_Audio.channelCount, (int)c.channels);
        EXPECT_EQ(g_Audio.maxVoices, (int)c.channels);
    }
    Call("audio_channel_num", {9});
    ASSERT_TRUE(Printed("Audio setting channel count to 10"));
    Call("audio_channel_num", {8});
    console.clear();
    Call("audio_channel_num", {8});
    EXPECT_TRUE(console.empty()) << console.front();
    EXPECT_EQ(g_Audio.sources.size(), 8u);
    // A sound plays on the new sources.
    double voice = Call("audio_play_sound", {0, 1, 0}).Num();
    EXPECT_EQ(Call("audio_is_playing", {voice}).Num(), 1);
}

// Ids of voices, buffer sounds, queues and streams: a voice's name is its sound's; a voice exists only while it
// plays or is paused; a runtime sound has no name; a length asked twice is measured once.
TEST_F(SoundGame, VoicesAndRuntimeSoundsAnswerTheSoundQueries) {
    double voice = Call("audio_play_sound", {0, 1, 0}).Num();
    ASSERT_GE(voice, 400001);
    EXPECT_EQ(Call("audio_get_name", {voice}).Text(), "snd_beep");
    EXPECT_EQ(Call("audio_exists", {voice}).Num(), 1);
    Call("audio_pause_sound", {voice});
    EXPECT_EQ(Call("audio_exists", {voice}).Num(), 1);
    Call("audio_stop_sound", {voice});
    Step();
    EXPECT_EQ(Call("audio_exists", {voice}).Num(), 0);
    EXPECT_EQ(Call("audio_get_name", {voice}).Text(), "<undefined>");
    EXPECT_EQ(Call("audio_get_type", {400000}).Num(), -1);
    // A buffer sound: a sound for playing, none for the data file's queries.
    int buffer = ToneBuffer(4800, 480, 48000);
    double sound = Call("audio_create_buffer_sound", {buffer, 4, 48000, 0, 0, 0}).Num();
    ASSERT_GE(sound, 100000);
    EXPECT_EQ(Call("audio_get_name", {sound}).Text(), "<undefined>");
    EXPECT_EQ(Call("audio_exists", {sound}).Num(), 0);
    EXPECT_EQ(Call("audio_get_type", {sound}).Num(), 0);
    // The data file's plain sound: measured from its buffer once, then the stored length answers.
    CSoundAsset* tune = Audio_GetSound(2);
    ASSERT_NE(tune, nullptr);
    tune->lengthSeconds = -1.0f;
    EXPECT_NEAR(Audio_GetSoundLength(2), 1.0f, 0.002f);
    EXPECT_NEAR(tune->lengthSeconds, 1.0f, 0.002f);
    tune->lengthSeconds = 2.5f;
    EXPECT_FLOAT_EQ(Audio_GetSoundLength(2), 2.5f);
    Call("audio_free_buffer_sound", {sound});
}
