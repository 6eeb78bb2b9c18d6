// The extension packages a game's data file describes: packages hold files (one library each), files hold the
// functions scripts call by name and the file's constants. Texts are owned copies; an absent text is null.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

class CExtensionPackage;

// An owned, possibly absent text.
class CExtensionText {
public:
    CExtensionText() = default;
    ~CExtensionText();
    CExtensionText(const CExtensionText&) = delete;
    CExtensionText& operator=(const CExtensionText&) = delete;
    void Set(const char* text);      // copies; null makes it absent
    const char* Get() const { return m_text; }
    bool Empty() const { return !m_text || !*m_text; }

private:
    char* m_text = nullptr;
};

class CExtensionConstant {
public:
    virtual ~CExtensionConstant() = default;
    CExtensionText name;
    CExtensionText value;
};

class CExtensionFunction {
public:
    static constexpr int kMaxArguments = 16;
    enum { TYPE_STRING = 1, TYPE_REAL = 2 };
    virtual ~CExtensionFunction() = default;
    CExtensionText name;          // the name scripts use
    CExtensionText externalName;  // the symbol the library exports
    int32_t kind = 0;
    int32_t id = 0;
    int32_t argCount = -1;
    int32_t returnType = TYPE_REAL;
    CExtensionPackage* package = nullptr; // not owned; set when the packages are prepared
    // Argument types: 2 (real) above index 15; a setter beyond it is ignored.
    int32_t ArgType(int index) const;
    void SetArgType(int index, int32_t type);

private:
    int32_t m_argTypes[kMaxArguments] = {TYPE_REAL, TYPE_REAL, TYPE_REAL, TYPE_REAL, TYPE_REAL, TYPE_REAL,
                                         TYPE_REAL, TYPE_REAL, TYPE_REAL, TYPE_REAL, TYPE_REAL, TYPE_REAL,
                                         TYPE_REAL, TYPE_REAL, TYPE_REAL, TYPE_REAL};
};

class CExtensionFile {
public:
    virtual ~CExtensionFile() = default;
    CExtensionText fileName;
    CExtensionText initName;
    CExtensionText finalName;
    int32_t kind = 0;
    std::vector<std::unique_ptr<CExtensionFunction>> functions;
    std::vector<std::unique_ptr<CExtensionConstant>> constants;
    // Drops functions past n, or appends new ones (no texts, kind 0, argument count -1, every type real).
    void ResizeFunctions(int n);
    // The first function whose name equals the text exactly; null when none.
    CExtensionFunction* FindFunction(const char* name) const;
};

class CExtensionPackage {
public:
    CExtensionPackage(); // named "temp<n>" until a name is set
    virtual ~CExtensionPackage() = default;
    CExtensionText name;
    CExtensionText second;
    CExtensionText third;
    std::vector<std::unique_ptr<CExtensionFile>> files;
    void ResizeFiles(int n);
    // The first function of that name over the files in order.
    CExtensionFunction* FindFunction(const char* name) const;
};
