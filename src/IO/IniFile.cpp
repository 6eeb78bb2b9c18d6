/*
 * Turns INI text into linked lists of sections and keys, answers lookups on them and turns them
 * back into text. Text enters through the constructor or the OpenFrom methods, and Parse builds
 * the lists with a small cursor over the text. Both lists grow at the head, so a lookup meets the
 * newest entry first. Edits stay in memory and raise a changed flag; Flush writes a file only when
 * that flag is set and the tree has a file name. The destructor frees the tree without flushing,
 * so edits not flushed before are lost.
 */
#include "IO/IniFile.h"
#include "Support/LoadSave.h"
#include "Platform/MemoryManager.h"
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
// A cursor over text that need not end in a zero byte, since reads are bounded by n. The text must
// outlive the parser, which copies out names and values.
struct Parser {
    const char* t;
    size_t n;
    size_t pos = 0;
    int line = 1;

    bool AtEnd() const { return pos >= n; }
    static bool IsSkip(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

    // Moves over white space and comments; true when a line end or a comment was crossed.
    bool Skip() {
        bool crossed = false;
        while (pos < n) {
            char c = t[pos];
            if (IsSkip(c)) {
                if (c == '\n') ++line;
                if (c == '\n' || c == '\r') crossed = true;
                ++pos;
            } else if (c == '#' || c == ';') {
                while (pos < n && t[pos] != '\r' && t[pos] != '\n') ++pos;
                ++line;
                crossed = true;
            } else {
                break;
            }
        }
        return crossed;
    }

    // At a '[': reads the name up to ']'; false when there is no ']'.
    bool Section(std::string& name) {
        // The search starts behind the '[' at pos, so the caller must stand on one. On failure pos
        // stays put and Parse gives up on the rest of the text.
        const char* close = static_cast<const char*>(std::memchr(t + pos + 1, ']', n - pos - 1));
        if (!close) return false;
        name.assign(t + pos + 1, close);
        pos = (size_t)(close - t) + 1;
        return true;
    }

    // NotKey means a '[' or the end of the text; Dropped means a name and '=' without a value,
    // after which parsing goes on; End means no '=' is left.
    enum KeyResult { Found, NotKey, Dropped, End };

    // Reads one pair and moves past it. With "speed = 12 ; fast" the name loses its trailing blank
    // and becomes "speed", the value scan stops at the ';' and trimming leaves "12". A Found or
    // Dropped result has passed an '=', which keeps Parse's loop moving.
    KeyResult ParseKey(std::string& name, std::string& value) {
        Skip();
        if (AtEnd() || t[pos] == '[') return NotKey;
        const char* eq = static_cast<const char*>(std::memchr(t + pos, '=', n - pos));
        if (!eq) {
            pos = n;
            return End;
        }
        size_t nameEnd = (size_t)(eq - t);
        while (nameEnd > pos && (IsSkip(t[nameEnd - 1]) || t[nameEnd - 1] == '#' || t[nameEnd - 1] == ';'))
            --nameEnd;
        name.assign(t + pos, t + nameEnd);
        pos = (size_t)(eq - t) + 1;
        // A line end or comment here means the value is missing. Going on would take the next
        // line, perhaps another key, as this key's value.
        if (Skip()) return Dropped;
        if (AtEnd()) return Dropped;
        char q = t[pos];
        if (q == '"' || q == '\'') {
            // A quoted value may hold '#' and ';' and keeps its outer blanks. It ends at the same
            // quote character or at the line end.
            size_t s = ++pos;
            while (pos < n && t[pos] != q && t[pos] != '\r' && t[pos] != '\n') ++pos;
            value.assign(t + s, t + pos);
            if (pos < n && t[pos] == q) {
                while (pos < n && t[pos] != '\r' && t[pos] != '\n') ++pos;
            }
            return Found;
        }
        size_t s = pos;
        while (pos < n && t[pos] != '\r' && t[pos] != '\n' && t[pos] != '#' && t[pos] != ';') ++pos;
        size_t e = pos;
        while (e > s && (t[e - 1] == ' ' || t[e - 1] == '\t')) --e;
        value.assign(t + s, t + e);
        return Found;
    }
};
} // namespace

IniFile::IniFile() = default;

IniFile::IniFile(const char* fileName) {
    if (!fileName) return;
    // The name is kept even when no file is found, so a later Flush can still write one under it.
    m_FileName = fileName;
    m_HasName = true;
    size_t n = 0;
    uint8_t* text = LoadSave_SaveFileExists(fileName) ? LoadSave_ReadSaveFile(fileName, &n)
                                                      : LoadSave_ReadBundleFile(fileName, &n);
    if (text) {
        Parse(reinterpret_cast<const char*>(text), n);
        // Sections and keys hold their own copies, so the block can go right after parsing.
        MEM_FREE(text);
    }
}

IniFile::~IniFile() { Clear(); }

void IniFile::Clear() {
    while (Section* s = m_Sections) {
        m_Sections = s->next;
        while (Key* k = s->keys) {
            s->keys = k->next;
            delete k;
        }
        delete s;
    }
}

void IniFile::OpenFromString(const char* text) { OpenFromText(text ? text : "", text ? std::strlen(text) : 0); }

void IniFile::OpenFromText(const char* text, size_t size) {
    Clear();
    // Without a name, a later Flush only builds the text and writes no file.
    m_HasName = false;
    m_FileName.clear();
    Parse(text, size);
}

void IniFile::Parse(const char* text, size_t size) {
    Parser p{text, size};
    // Steps over a UTF-8 byte order mark; the size is tested first so that shorter text is not
    // read past its end.
    if (size > 2 && (uint8_t)text[0] == 0xEF && (uint8_t)text[1] == 0xBB && (uint8_t)text[2] == 0xBF) p.pos = 3;
    p.Skip();
    // Text before the first '[' belongs to no section and is ignored.
    const char* open = p.pos < size ? static_cast<const char*>(std::memchr(text + p.pos, '[', size - p.pos)) : nullptr;
    if (!open) return;
    p.pos = (size_t)(open - text);
    std::string name, value;
    if (!p.Section(name)) return;
    Section* cur = new Section{m_Sections, nullptr, name};
    m_Sections = cur;
    while (!p.AtEnd()) {
        Parser::KeyResult r = p.ParseKey(name, value);
        if (r == Parser::Found) {
            // Adding at the head makes the last of several equal keys win: after "a=1" and "a=2"
            // in one section, ReadInt finds 2.
            cur->keys = new Key{cur->keys, name, value};
        } else if (r == Parser::NotKey) {
            if (p.AtEnd()) break;
            if (!p.Section(name)) break;
            cur = new Section{m_Sections, nullptr, name};
            m_Sections = cur;
        } else if (r == Parser::End) {
            break;
        }
    }
}

IniFile::Section* IniFile::FindSection(const char* name) const {
    if (!name) return nullptr;
    for (Section* s = m_Sections; s; s = s->next)
        if (s->name == name) return s;
    return nullptr;
}

IniFile::Key* IniFile::FindKey(const char* section, const char* key) const {
    Section* s = FindSection(section);
    if (!s || !key) return nullptr;
    for (Key* k = s->keys; k; k = k->next)
        if (k->name == key) return k;
    return nullptr;
}

// The pointer belongs to the key and holds only until that value is changed or the key is freed.
// An empty value is returned as it is; a missing section or key gives def.
const char* IniFile::ReadString(const char* section, const char* key, const char* def) const {
    Key* k = FindKey(section, key);
    return k ? k->value.c_str() : def;
}

int IniFile::ReadInt(const char* section, const char* key, int def) const {
    Key* k = FindKey(section, key);
    // A value that does not start with a number reads as 0, not as def, and "12px" reads as 12.
    return k ? (int)std::strtol(k->value.c_str(), nullptr, 10) : def;
}

// A text written into the file on one line: line breaks become blanks, so a value cannot start keys or sections of
// its own.
static std::string OneLine(const char* text) {
    std::string s = text ? text : "";
    for (char& c : s)
        if (c == '\r' || c == '\n') c = ' ';
    return s;
}

bool IniFile::WriteString(const char* sectionText, const char* keyText, const char* valueText) {
    m_Changed = true;
    // This section name is a command and is never stored. The flag raised just above makes the
    // flush write a named file even when nothing else changed.
    if (sectionText && std::strcmp(sectionText, "SYSTEM_COMMAND") == 0) {
        if (keyText && valueText && !std::strcmp(keyText, "INI_FILE_FLUSH") && !std::strcmp(valueText, "NOW"))
            Flush();
        return true;
    }
    if (!sectionText || !keyText) return false;
    // Lookups use the cleaned texts because those are the names stored. A null value becomes an
    // empty one.
    std::string section = OneLine(sectionText), key = OneLine(keyText), value = OneLine(valueText);
    if (Key* k = FindKey(section.c_str(), key.c_str())) {
        k->value = value;
        return true;
    }
    Section* s = FindSection(section.c_str());
    if (!s) {
        s = new Section{m_Sections, nullptr, section};
        m_Sections = s;
    }
    s->keys = new Key{s->keys, key, value};
    return true;
}

bool IniFile::DeleteKey(const char* section, const char* key) {
    Section* s = FindSection(section);
    if (!s || !key) return false;
    // pk points at the link that leads to the key, so the head of the list is unlinked like any
    // other key. Only the first match goes.
    for (Key** pk = &s->keys; *pk; pk = &(*pk)->next) {
        if ((*pk)->name == key) {
            Key* k = *pk;
            *pk = k->next;
            delete k;
            m_Changed = true;
            return true;
        }
    }
    return false;
}

bool IniFile::DeleteSection(const char* section) {
    if (!section) return false;
    for (Section** ps = &m_Sections; *ps; ps = &(*ps)->next) {
        if ((*ps)->name == section) {
            Section* s = *ps;
            *ps = s->next;
            while (Key* k = s->keys) {
                s->keys = k->next;
                delete k;
            }
            delete s;
            m_Changed = true;
            return true;
        }
    }
    return false;
}

std::string IniFile::Flush() {
    size_t size = 0;
    for (Section* s = m_Sections; s; s = s->next) {
        // The 4 covers the brackets and CR LF; the 5 below covers '=', two quotes and CR LF.
        // Section "A" with k="1" takes 5 + 7 = 12 bytes.
        size += s->name.size() + 4;
        for (Key* k = s->keys; k; k = k->next) size += k->name.size() + k->value.size() + 5;
    }
    std::string text;
    text.reserve(size);
    for (Section* s = m_Sections; s; s = s->next) {
        text += '[';
        text += s->name;
        text += "]\r\n";
        for (Key* k = s->keys; k; k = k->next) {
            text += k->name;
            text += "=\"";
            text += k->value;
            text += "\"\r\n";
        }
    }
    if (m_Changed && m_HasName) {
        // A write that fails keeps the changes pending, so the next flush tries again.
        if (LoadSave_WriteSaveFile(m_FileName.c_str(), text.data(), text.size())) m_Changed = false;
        else LoadSave_Console("Error! unable to write INI file '%s'\n", m_FileName.c_str());
    } else {
        m_Changed = false;
    }
    return text;
}
