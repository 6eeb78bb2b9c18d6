// The game manifest: a text file of directives, one a line: a word, then arguments (words, numbers or "quoted
// texts" with \n \t \" \\ \xNN escapes); '#' starts a comment outside quotes; "include FILE" reads another file
// (relative to the including one).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct Directive {
    std::string file;
    int line = 0;
    std::string word;
    std::vector<std::string> args;

    std::string Where() const { return file + ":" + std::to_string(line); }
    // Argument access; throw BuildError with the place on a missing or malformed argument.
    const std::string& Arg(size_t i) const;
    int64_t Int(size_t i) const;
    double Real(size_t i) const;
    // "key=value" arguments from position `from` on.
    bool Key(const std::string& key, std::string* value, size_t from = 0) const;
    int64_t KeyInt(const std::string& key, int64_t fallback, size_t from = 0) const;
};

struct BuildError : std::exception {
    std::string text;
    explicit BuildError(std::string t) : text(std::move(t)) {}
    const char* what() const noexcept override { return text.c_str(); }
};

int64_t ParseInt(const std::string& s, const std::string& where);
std::vector<Directive> ReadManifest(const std::string& path);
std::vector<Directive> ParseManifest(const std::string& text, const std::string& name, const std::string& dir);
