/*
 * Gives the extension records their owned texts, their argument types and their lookups by name.
 * Resizing a table fills each new slot with a fresh record, so a loader can write through the slot
 * at once; a package's lookup asks its files in order and takes the first match.
 */
#include "Extension/Extension_Class.h"
#include "Code/Code_Main.h"
#include "Platform/MemoryManager.h"
#include "Support/Support_Random.h"
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {
// Resizes a table of owned records to n (a negative n empties it); every slot holds a record afterwards.
template <class T> void ResizeFilled(std::vector<std::unique_ptr<T>>& table, int n) {
    table.resize((size_t)(n < 0 ? 0 : n));
    for (auto& record : table)
        if (!record) record = std::make_unique<T>();
}
} // namespace

CExtensionText::~CExtensionText() { MemoryManager::Free(m_text); }

void CExtensionText::Set(const char* text) {
    // The copy is made before the old text is freed, so Set still works when given this object's
    // own text.
    char* copy = QNStrDup(text);
    MemoryManager::Free(m_text);
    m_text = copy;
}

int32_t CExtensionFunction::ArgType(int index) const {
    return (index >= 0 && index < kMaxArguments) ? m_argTypes[index] : TYPE_REAL;
}

void CExtensionFunction::SetArgType(int index, int32_t type) {
    if (index >= 0 && index < kMaxArguments) m_argTypes[index] = type;
}

void CExtensionFile::ResizeFunctions(int n) { ResizeFilled(functions, n); }

CExtensionFunction* CExtensionFile::FindFunction(const char* name) const {
    // A null name matches nothing, and records without a name are passed over before strcmp sees
    // them.
    if (!name) return nullptr;
    for (const auto& f : functions)
        if (f && f->name.Get() && std::strcmp(f->name.Get(), name) == 0) return f.get();
    return nullptr;
}

CExtensionPackage::CExtensionPackage() {
    char text[32];
    std::snprintf(text, sizeof text, "temp%d", (int)Random_Int(999));
    name.Set(text);
}

void CExtensionPackage::ResizeFiles(int n) { ResizeFilled(files, n); }

CExtensionFunction* CExtensionPackage::FindFunction(const char* name) const {
    for (const auto& f : files)
        if (CExtensionFunction* fn = f ? f->FindFunction(name) : nullptr) return fn;
    return nullptr;
}
