// GEN8: the game header.
//   version V | debugger_disabled 0/1 | file_name T | config T | game_name T | display_name T
//   last_instance_id N | last_tile_id N | game_id N | header_words a b c d | major N | minor N | release N
//   build N | window W H | info_flags N | kept_words (seven numbers) | value104 N | feature_mask N | steam_id N
//   debugger_port N | room_order i j ... | game_speed F
#include "Build.h"

namespace {
// Collects the game header's settings from manifest directives into members that start with
// defaults, then writes them as the GEN8 chunk in one fixed sequence of fields. The format version
// and the major version go into the shared BuildContext instead, because the object and room
// writers choose their layouts by them too. The version is not consulted until writing, so a
// version line may stand below the fields it affects. Write ends the fixed part where that
// version's header ends, so the order of its calls is the file layout and must be kept.
class GeneralModule : public ChunkModule {
public:
    const char* Tag() const override { return "GEN8"; }
    bool Directive(BuildContext& ctx, const ::Directive& d) override {
        const std::string& w = d.word;
        if (w == "version") {
            int64_t v = d.Int(0);
            // Write stores the version with U8, so 256 would come out as 0.
            if (v < 1 || v > 255) throw BuildError(d.Where() + ": the format version is one byte (1 to 255)");
            ctx.version = (int)v;
        } else if (w == "debugger_disabled") m_debuggerDisabled = d.Int(0) != 0;
        else if (w == "file_name") m_fileName = d.Arg(0);
        else if (w == "config") m_config = d.Arg(0);
        else if (w == "game_name") m_gameName = d.Arg(0);
        else if (w == "display_name") m_displayName = d.Arg(0);
        else if (w == "last_instance_id") m_lastInstance = (int32_t)d.Int(0);
        else if (w == "last_tile_id") m_lastTile = (int32_t)d.Int(0);
        else if (w == "game_id") m_gameId = (int32_t)d.Int(0);
        else if (w == "header_words") for (int i = 0; i < 4; ++i) m_words24[i] = (int32_t)d.Int(i);
        else if (w == "major") ctx.majorVersion = (int32_t)d.Int(0);
        else if (w == "minor") m_minor = (int32_t)d.Int(0);
        else if (w == "release") m_release = (int32_t)d.Int(0);
        else if (w == "build") m_build = (int32_t)d.Int(0);
        else if (w == "window") {
            m_width = (int32_t)d.Int(0);
            m_height = (int32_t)d.Int(1);
        } else if (w == "info_flags") m_info = (uint32_t)d.Int(0);
        else if (w == "kept_words") for (int i = 0; i < 7; ++i) m_words72[i] = (int32_t)d.Int(i);
        else if (w == "value104") m_value104 = (uint64_t)d.Int(0);
        else if (w == "feature_mask") m_featureMask = (uint64_t)d.Int(0);
        else if (w == "steam_id") m_steamId = (int32_t)d.Int(0);
        else if (w == "debugger_port") m_debuggerPort = (int32_t)d.Int(0);
        else if (w == "room_order") {
            // A second room_order replaces the first one instead of adding to it.
            m_roomOrder.clear();
            for (size_t i = 0; i < d.args.size(); ++i) m_roomOrder.push_back((int32_t)d.Int(i));
        } else if (w == "game_speed") m_gameSpeed = (float)d.Real(0);
        else return false;
        return true;
    }
    void Write(BuildContext& ctx, FormWriter& w) override {
        // Older headers are shorter: their room order starts where the fields of that version end.
        const int v = ctx.version;
        // Byte offset of the room count from the start of the header, with a string taking one
        // four-byte reference. Version 10 gives 104: the display name at 100 still fits, the
        // 64-bit value at 104 does not. From version 14 on it is 128, just after the debugger port
        // at 124.
        const uint32_t order = v < 8 ? 36 : v <= 9 ? 100 : v == 10 ? 104 : v == 11 ? 112 : v == 12 ? 120 : v == 13 ? 124 : 128;
        const uint32_t start = w.Pos();
        // True while the next field would start before the given offset. It relies on Pos() having
        // advanced by exactly the fields written so far, so a field added or dropped above shifts
        // the later tests.
        auto room = [&](uint32_t rel) { return w.Pos() - start < rel; };
        // In these versions the last of the four header words lies at offset 36, where the room
        // count would stand, so it has to stay 0.
        if (v < 8 && (!m_roomOrder.empty() || m_words24[3] != 0))
            throw BuildError("headers before format version 8 carry no room order (and header_words' last word is 0)");
        w.U8(m_debuggerDisabled ? 1 : 0);
        w.U8((uint8_t)v);
        w.U16(0);
        w.Str(m_fileName);
        w.Str(m_config);
        w.I32(m_lastInstance);
        w.I32(m_lastTile);
        w.I32(m_gameId);
        for (int32_t x : m_words24) w.I32(x);
        w.Str(m_gameName);
        w.I32(ctx.majorVersion);
        w.I32(m_minor);
        w.I32(m_release);
        w.I32(m_build);
        // The short header ends after the build number at offset 56, 60 bytes in total.
        if (v < 8) return;
        w.I32(m_width);
        w.I32(m_height);
        w.U32(m_info);
        for (int32_t x : m_words72) w.I32(x);
        if (room(order)) w.Str(m_displayName);
        if (room(order)) w.U64(m_value104);
        if (room(order)) w.U64(m_featureMask);
        if (room(order)) w.I32(m_steamId);
        if (room(order)) w.I32(m_debuggerPort);
        w.U32((uint32_t)m_roomOrder.size());
        for (int32_t r : m_roomOrder) w.I32(r);
        // The speed follows the room order, so its place depends on the number of rooms: with
        // three rooms the zeros start at 128 + 4 + 12 = 144 and the speed stands at 184.
        if (ctx.majorVersion >= 2 && v >= 14) {
            w.Zeros(40);
            w.F32(m_gameSpeed);
        }
    }

private:
    bool m_debuggerDisabled = false;
    std::string m_fileName = "game", m_config = "Default", m_gameName = "Game", m_displayName = "Game";
    int32_t m_lastInstance = 100000, m_lastTile = 10000000, m_gameId = 0;
    int32_t m_words24[4] = {};
    int32_t m_minor = 0, m_release = 0, m_build = 0;
    int32_t m_width = 1024, m_height = 768;
    uint32_t m_info = 0;
    int32_t m_words72[7] = {};
    uint64_t m_value104 = 0, m_featureMask = ~0ull;
    int32_t m_steamId = 0, m_debuggerPort = 6502;
    std::vector<int32_t> m_roomOrder;
    float m_gameSpeed = 60.0f;
};
} // namespace

std::unique_ptr<ChunkModule> MakeGeneralModule() { return std::make_unique<GeneralModule>(); }
