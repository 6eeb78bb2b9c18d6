// SOND, AGRP and AUDO: the game's sounds, its audio groups and their sample data.
//   audio_group NAME            an audio group; groups are numbered in the order they are named (the first is 0)
//   sound NAME FILE [kind=N] [volume=V] [pan=P] [effects=N] [group=G] [preload=1]
//                               a sound from a WAV or Ogg Vorbis file (relative to the manifest). kind defaults to 0
//                               for WAV files (played from a buffer) and to 102 for Ogg files (kept compressed);
//                               103 decodes an Ogg file whole at load, 1 to 100 stream the file from disk at run time
//                               (the game finds it beside itself under its own name; nothing is packed). The file
//                               image of a sound of group 0 goes into the data file's AUDO chunk, that of group G
//                               into "audiogroupG.dat", written beside the data file. preload (for games that leave
//                               the audio engine off) is written in the group's place.
#include "Build.h"
#include <fstream>
#include <iterator>
#include <cctype>
#include <map>

namespace {

struct SoundDef {
    std::string name, fileName, extension;
    std::vector<uint8_t> bytes; // empty for a streamed sound
    int32_t kind = 0, effects = 0, group = 0, groupWord = 0;
    float volume = 1.0f, pan = 0.0f;
    int32_t audoIndex = -1;
};

std::string Lower(std::string s) {
    for (char& c : s) c = (char)std::tolower((unsigned char)c);
    return s;
}

// The entries of one AUDO table (count, offsets from `base`, then each entry's length and bytes) appended to w.
void WriteAudoBody(FormWriter& w, const std::vector<const SoundDef*>& entries) {
    w.OffsetList(entries.size(), [&](size_t i) {
        w.U32((uint32_t)entries[i]->bytes.size());
        w.Bytes(entries[i]->bytes.data(), entries[i]->bytes.size());
        w.Align(4);
    });
}

class AudioGroupModule : public ChunkModule {
public:
    std::vector<std::string> groups;
    const char* Tag() const override { return "AGRP"; }
    bool Directive(BuildContext&, const ::Directive& d) override {
        if (d.word != "audio_group") return false;
        for (const std::string& g : groups)
            if (g == d.Arg(0)) throw BuildError(d.Where() + ": the audio group " + g + " is named twice");
        groups.push_back(d.Arg(0));
        return true;
    }
    void Write(BuildContext&, FormWriter& w) override {
        if (groups.empty()) return;
        w.OffsetList(groups.size(), [&](size_t i) { w.Str(groups[i]); });
    }
};

class SoundModule : public ChunkModule {
public:
    std::vector<SoundDef> sounds;
    const char* Tag() const override { return "SOND"; }
    bool Directive(BuildContext& ctx, const ::Directive& d) override {
        if (d.word != "sound") return false;
        const std::vector<std::string>& groups = static_cast<AudioGroupModule*>(ctx.Module("AGRP"))->groups;
        SoundDef s;
        s.name = d.Arg(0);
        for (const SoundDef& other : sounds)
            if (other.name == s.name) throw BuildError(d.Where() + ": the sound " + s.name + " is defined twice");
        std::string path = DirectivePath(d, d.Arg(1));
        size_t slash = d.Arg(1).find_last_of("/\\");
        s.fileName = slash == std::string::npos ? d.Arg(1) : d.Arg(1).substr(slash + 1);
        size_t dot = s.fileName.rfind('.');
        s.extension = dot == std::string::npos ? std::string() : s.fileName.substr(dot);
        bool ogg = Lower(s.extension) == ".ogg";
        s.kind = (int32_t)d.KeyInt("kind", ogg ? 102 : 0, 2);
        s.effects = (int32_t)d.KeyInt("effects", 0, 2);
        std::string value;
        if (d.Key("volume", &value, 2)) s.volume = (float)std::stod(value);
        if (d.Key("pan", &value, 2)) s.pan = (float)std::stod(value);
        if (d.Key("group", &value, 2)) {
            s.group = -1;
            for (size_t g = 0; g < groups.size(); g++)
                if (groups[g] == value) s.group = (int32_t)g;
            if (s.group < 0) s.group = (int32_t)ParseInt(value, d.Where());
            if (s.group < 0 || (s.group > 0 && s.group >= (int32_t)groups.size()))
                throw BuildError(d.Where() + ": the sound names audio group " + value + ", which is not defined");
        }
        s.groupWord = d.Key("group", &value, 2) ? s.group : (int32_t)d.KeyInt("preload", 0, 2);
        bool streamed = s.kind >= 1 && s.kind <= 100;
        std::ifstream in(path, std::ios::binary);
        if (!in) throw BuildError(d.Where() + ": cannot read the sound file " + path);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        bool wav = bytes.size() >= 12 && std::equal(bytes.begin(), bytes.begin() + 4, "RIFF") &&
                   std::equal(bytes.begin() + 8, bytes.begin() + 12, "WAVE");
        bool oggData = bytes.size() >= 4 && std::equal(bytes.begin(), bytes.begin() + 4, "OggS");
        if (!wav && !oggData) throw BuildError(d.Where() + ": " + path + " is neither a WAV nor an Ogg Vorbis file");
        if ((s.kind >= 1 && s.kind <= 103 && s.kind != 101) && !oggData)
            throw BuildError(d.Where() + ": sound kind " + std::to_string(s.kind) + " needs an Ogg Vorbis file");
        if (!streamed) s.bytes = std::move(bytes);
        sounds.push_back(std::move(s));
        ctx.resourceNames["sound"].push_back(d.Arg(0));
        return true;
    }
    void Finish(BuildContext&) override {
        // Each group's entries are numbered in sound order.
        std::map<int32_t, int32_t> next;
        for (SoundDef& s : sounds)
            if (!s.bytes.empty()) s.audoIndex = next[s.group]++;
    }
    void Write(BuildContext&, FormWriter& w) override {
        if (sounds.empty()) return;
        w.OffsetList(sounds.size(), [&](size_t i) {
            const SoundDef& s = sounds[i];
            w.Str(s.name);
            w.I32(s.kind);
            w.Str(s.extension);
            w.Str(s.fileName);
            w.I32(s.effects);
            w.F32(s.volume);
            w.F32(s.pan);
            w.I32(s.groupWord);
            w.I32(s.audoIndex);
        });
    }
};

class AudioDataModule : public ChunkModule {
public:
    const char* Tag() const override { return "AUDO"; }
    void Write(BuildContext& ctx, FormWriter& w) override {
        std::map<int32_t, std::vector<const SoundDef*>> byGroup;
        for (const SoundDef& s : static_cast<SoundModule*>(ctx.Module("SOND"))->sounds)
            if (!s.bytes.empty()) byGroup[s.group].push_back(&s);
        if (!byGroup[0].empty()) WriteAudoBody(w, byGroup[0]);
        for (const auto& [group, entries] : byGroup) {
            if (group == 0) continue;
            // A group file: FORM, its length, then one AUDO chunk whose offsets count from the file's start.
            FormWriter g;
            g.BeginChunk("AUDO");
            WriteAudoBody(g, entries);
            g.EndChunk();
            ctx.sideFiles["audiogroup" + std::to_string(group) + ".dat"] = g.Finish();
        }
    }
};

} // namespace

std::unique_ptr<ChunkModule> MakeAudioGroupModule() { return std::make_unique<AudioGroupModule>(); }
std::unique_ptr<ChunkModule> MakeSoundModule() { return std::make_unique<SoundModule>(); }
std::unique_ptr<ChunkModule> MakeAudioDataModule() { return std::make_unique<AudioDataModule>(); }
