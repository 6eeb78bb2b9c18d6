// A numbered table of named resources read from one data-file chunk: the sprite table and the
// background table are both one of these.
#pragma once
#include "Graphics_API/Graphics_Services.h"
#include "Base/Base_DataFile.h"
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

template <class T> class ResourceTable {
public:
    // `fresh` names entries added without a name (followed by their index); `indexed` keeps a by-name
    // map (the last stored of a name wins) instead of searching for the first; `bind` is told each
    // entry's index and name when it is stored.
    ResourceTable(const char* fresh, bool indexed, void (*bind)(T*, int, const std::string&) = nullptr)
        : fresh_(fresh), indexed_(indexed), bind_(bind) {}

    std::vector<T*> items;
    std::vector<std::string*> names;

    void FreeAll() {
        for (T* t : items) delete t;
        for (std::string* n : names) delete n;
        items.clear();
        names.clear();
        byName_.clear();
    }

    int Count() const { return (int)items.size(); }
    bool Has(int i) const { return i >= 0 && i < (int)items.size() && items[i]; }
    T* Get(int i) const { return i >= 0 && i < (int)items.size() ? items[i] : nullptr; }
    const char* Name(int i) const { return Has(i) ? names[i]->c_str() : "<undefined>"; }
    std::string FreshName(int i) const { return std::string(fresh_) + std::to_string(i); }

    int Find(const char* name) const {
        if (!name) return -1;
        if (indexed_) {
            auto it = byName_.find(name);
            return it == byName_.end() ? -1 : it->second;
        }
        for (size_t i = 0; i < items.size(); i++)
            if (items[i] && *names[i] == name) return (int)i;
        return -1;
    }

    // Puts `t` at `i` under `name`, growing the table if needed; what stood there is not deleted.
    void Store(int i, T* t, const char* name) {
        if ((int)items.size() <= i) {
            items.resize(i + 1, nullptr);
            names.resize(i + 1, nullptr);
        }
        delete names[i];
        names[i] = new std::string(name ? name : "");
        if (indexed_) byName_[*names[i]] = i;
        items[i] = t;
        if (bind_) bind_(t, i, *names[i]);
    }

    // Appends `t`; without a name it gets a fresh one.
    int Add(T* t, const char* name) {
        int i = (int)items.size();
        std::string made;
        if (!name) {
            made = FreshName(i);
            name = made.c_str();
        }
        Store(i, t, name);
        return i;
    }

    bool Delete(int i) {
        if (!Has(i)) return false;
        if (indexed_) {
            auto it = byName_.find(*names[i]);
            if (it != byName_.end() && it->second == i) byName_.erase(it);
        }
        delete items[i];
        delete names[i];
        items[i] = nullptr;
        names[i] = nullptr;
        return true;
    }

    // Reads the chunk: a list of record offsets (0 for a gap), each record starting with its name.
    // `tag` is the chunk's name and `noun` what one entry is called, for the damage messages.
    bool Load(const DataView& file, uint32_t body, uint32_t length, const char* tag, const char* noun) {
        FreeAll();
        int32_t n;
        if (!file.List(body, body + length, &n))
            return Runner_Damaged("%s: the %s count does not fit the chunk", tag, noun);
        items.assign(n, nullptr);
        names.assign(n, nullptr);
        for (int32_t i = 0; i < n; i++) {
            uint32_t off, nameOff;
            file.U32(body + 4 + 4 * i, &off);
            if (off == 0) continue;
            const char* name;
            if (!file.U32(off, &nameOff) || !file.Text(nameOff, &name))
                return Runner_Damaged("%s: the name of %s %d lies outside the file", tag, noun, i);
            T* t = new T();
            const char* why = nullptr;
            if (!t->LoadFromRecord(file, off, g_GR_LayerFormat, &why)) {
                delete t;
                return Runner_Damaged("%s: %s %d: %s", tag, noun, i, why);
            }
            Store(i, t, name);
        }
        return true;
    }

private:
    const char* fresh_;
    bool indexed_;
    void (*bind_)(T*, int, const std::string&);
    std::unordered_map<std::string, int> byName_;
};
