// LANG: the language table.
//   language_entries NAME... (the entry names, once) | language NAME REGION TEXT... (one text per entry)
#include "Build.h"

namespace {
// Gathers one list of entry names and a list of texts per language, and writes them as plain
// sequences matched by position. The chunk carries a single entry count for the whole table, so
// Finish has to confirm that each language brings exactly that many texts before Write runs.
class LanguageModule : public ChunkModule {
public:
    const char* Tag() const override { return "LANG"; }
    bool Directive(BuildContext&, const ::Directive& d) override {
        if (d.word == "language_entries") {
            // A repeated directive replaces the names.
            m_entries = d.args;
            return true;
        }
        if (d.word == "language") {
            Language l;
            l.name = d.Arg(0);
            l.region = d.Arg(1);
            l.texts.assign(d.args.begin() + 2, d.args.end());
            l.where = d.Where();
            m_languages.push_back(std::move(l));
            return true;
        }
        return false;
    }
    // Checked here and not in Directive because a language line may stand above language_entries.
    // With 3 entries and 2 texts, a reader would take the next language's name as the third text.
    void Finish(BuildContext&) override {
        for (const Language& l : m_languages)
            if (l.texts.size() != m_entries.size())
                throw BuildError(l.where + ": language " + l.name + " has " + std::to_string(l.texts.size()) +
                                 " texts for " + std::to_string(m_entries.size()) + " entries");
    }
    void Write(BuildContext&, FormWriter& w) override {
        w.U32(1);
        w.U32((uint32_t)m_languages.size());
        w.U32((uint32_t)m_entries.size());
        for (const std::string& e : m_entries) w.Str(e);
        for (const Language& l : m_languages) {
            w.Str(l.name);
            w.Str(l.region);
            for (const std::string& t : l.texts) w.Str(t);
        }
    }

private:
    struct Language {
        std::string name, region, where;
        std::vector<std::string> texts;
    };
    std::vector<std::string> m_entries;
    std::vector<Language> m_languages;
};
} // namespace

std::unique_ptr<ChunkModule> MakeLanguageModule() { return std::make_unique<LanguageModule>(); }
