/*
 * Fills the global language table from the LANG chunk. The table is emptied first and the new one
 * is built in a local, moved over only after every string offset has resolved, so a failed read
 * leaves the empty table with no current language. A chunk with a zero count also ends that way,
 * yet counts as success.
 */
#include "Language/Language_Manager.h"

LanguageTable g_Languages;

void Language_Reset() { g_Languages = LanguageTable(); }

bool Language_ReadChunk(const DataView& file, uint32_t body, uint32_t length) {
    Language_Reset();
    if (length < 12) return Runner_Damaged("LANG: the chunk is too short");
    int32_t languages, entries;
    file.I32(body + 4, &languages);
    file.I32(body + 8, &entries);
    if (languages <= 0 || entries <= 0) {
        if (languages < 0 || entries < 0) return Runner_Damaged("LANG: negative counts");
        return true; // no table: current language -1
    }
    // Words needed: E names, then per language 2 + E.
    uint64_t words = (uint64_t)entries + (uint64_t)languages * (2 + (uint64_t)entries);
    // Checked before any resize, so damaged counts cannot ask for huge storage. With 3 entries and
    // 2 languages, 3 + 2 * 5 = 13 words must follow the 12 header bytes.
    if (words > (length - 12) / 4) return Runner_Damaged("LANG: the counts do not fit the chunk");
    uint32_t pos = body + 12;
    auto text = [&](const char** out) {
        uint32_t off;
        file.U32(pos, &off);
        pos += 4;
        return file.Text(off, out);
    };
    LanguageTable t;
    t.entryNames.resize(entries);
    for (int32_t i = 0; i < entries; ++i)
        if (!text(&t.entryNames[i])) return Runner_Damaged("LANG: an entry name lies outside the file");
    t.languages.resize(languages);
    for (auto& l : t.languages) {
        if (!text(&l.name) || !text(&l.region)) return Runner_Damaged("LANG: a language name lies outside the file");
        l.texts.resize(entries);
        for (int32_t i = 0; i < entries; ++i)
            if (!text(&l.texts[i])) return Runner_Damaged("LANG: a text lies outside the file");
    }
    // The first language in the chunk starts as the current one.
    t.current = 0;
    g_Languages = std::move(t);
    return true;
}
