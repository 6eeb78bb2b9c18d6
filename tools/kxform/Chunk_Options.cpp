// OPTN: the game options (current form: marker 0x80000000, form version 2) and the option constants.
//   option_flags N | option_scale N | window_colour N | display_mode DEPTH RESOLUTION FREQUENCY | vertex_sync N
//   priority N | option_text T | option_kept N | constant NAME VALUE_TEXT
#include "Build.h"

namespace {
// Gathers options one directive at a time into fields that start at their defaults, then Write
// emits them as a fixed, unlabelled sequence, so the order and width of its writes are the format.
// Repeating a single-valued directive replaces the earlier value.
class OptionsModule : public ChunkModule {
public:
    const char* Tag() const override { return "OPTN"; }
    bool Directive(BuildContext&, const ::Directive& d) override {
        const std::string& w = d.word;
        // Replaces the whole default mask rather than adding to it, so a manifest must repeat any
        // default bits it wants to keep.
        if (w == "option_flags") m_flags = (uint64_t)d.Int(0);
        else if (w == "option_scale") m_scale = (int32_t)d.Int(0);
        else if (w == "window_colour") m_colour = (uint32_t)d.Int(0);
        else if (w == "display_mode") {
            m_depth = (int32_t)d.Int(0);
            m_resolution = (int32_t)d.Int(1);
            m_frequency = (int32_t)d.Int(2);
        } else if (w == "vertex_sync") m_vsync = (int32_t)d.Int(0);
        else if (w == "priority") m_priority = (int32_t)d.Int(0);
        else if (w == "option_text") {
            m_text = d.Arg(0);
            // Kept apart from the text so that an explicitly empty text still goes out through
            // Str, not Null.
            m_hasText = true;
        } else if (w == "option_kept") m_kept = (int32_t)d.Int(0);
        else if (w == "constant") m_constants.emplace_back(d.Arg(0), d.Arg(1));
        else return false;
        return true;
    }
    void Write(BuildContext&, FormWriter& w) override {
        w.U32(0x80000000u);
        w.I32(2);
        w.U64(m_flags);
        w.I32(m_scale);
        w.U32(m_colour);
        w.I32(m_depth);
        w.I32(m_resolution);
        w.I32(m_frequency);
        w.I32(m_vsync);
        w.I32(m_priority);
        w.Zeros(8);
        if (m_hasText) w.Str(m_text);
        else w.Null();
        w.I32(m_kept);
        // Must equal the number of pairs that follow. Names are not compared, so a constant given
        // twice is written twice, in manifest order.
        w.U32((uint32_t)m_constants.size());
        for (const auto& c : m_constants) {
            w.Str(c.first);
            w.Str(c.second);
        }
    }

private:
    // Combined value 0x57E10: bits 4, 9 to 14, 16 and 18.
    uint64_t m_flags = 0x10 | 0x200 | 0x7C00 | 0x10000 | 0x40000; // the defaults that are on
    int32_t m_scale = 100;
    uint32_t m_colour = 0xFFFFFF;
    int32_t m_depth = 0, m_resolution = 0, m_frequency = 0, m_vsync = 0, m_priority = 0;
    std::string m_text;
    bool m_hasText = false;
    int32_t m_kept = 255;
    std::vector<std::pair<std::string, std::string>> m_constants;
};
} // namespace

std::unique_ptr<ChunkModule> MakeOptionsModule() { return std::make_unique<OptionsModule>(); }
