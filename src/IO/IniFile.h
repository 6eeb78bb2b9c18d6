// INI files: a tree of sections and keys read from text, looked up, changed and written back.
#pragma once
#include <string>

class IniFile {
public:
    struct Key {
        Key* next;
        std::string name;
        std::string value;
    };
    struct Section {
        Section* next;
        Key* keys; // newest first
        std::string name;
    };

    // Reads the named file (save area first, then the program's folder); missing files give an empty tree.
    explicit IniFile(const char* fileName);
    IniFile();
    ~IniFile();
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    void OpenFromString(const char* text);
    void OpenFromText(const char* text, size_t size);

    Section* FindSection(const char* name) const;
    Key* FindKey(const char* section, const char* key) const;
    const char* ReadString(const char* section, const char* key, const char* def) const;
    int ReadInt(const char* section, const char* key, int def) const;
    bool WriteString(const char* section, const char* key, const char* value);
    bool DeleteKey(const char* section, const char* key);
    bool DeleteSection(const char* section);
    // Builds the text and, when something changed and the file has a name, writes it to the save area.
    std::string Flush();
    void Clear();

    const char* FileName() const { return m_HasName ? m_FileName.c_str() : nullptr; }
    bool Changed() const { return m_Changed; }
    Section* Sections() const { return m_Sections; }

private:
    void Parse(const char* text, size_t size);

    std::string m_FileName;
    bool m_HasName = false;
    Section* m_Sections = nullptr; // newest first
    bool m_Changed = false;
};
