/*
 * Turns manifest text into a flat list of directives, each remembering the file and line it came
 * from. ReadManifest loads a file and hands it to ParseManifest, which splits each line with
 * Tokens and calls ReadManifest again for an include. Arguments stay as strings until a caller
 * asks for a number, so a malformed value is reported only when it is used, with its directive's
 * place.
 */
#include "Manifest.h"
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {
std::string DirOf(const std::string& path) {
    size_t p = path.find_last_of('/');
    return p == std::string::npos ? std::string(".") : path.substr(0, p);
}

// A quote opens a text only at the start of a token, so a value with blanks is written with the
// whole argument quoted, as "title=My Game". Quotation marks met later in a bare word are kept as
// ordinary characters.
std::vector<std::string> Tokens(const std::string& line, const std::string& where) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') { ++i; continue; }
        if (c == '#') break;
        std::string tok;
        if (c == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char d = line[i++];
                if (d == '"') { closed = true; break; }
                if (d != '\\') { tok += d; continue; }
                // A backslash as the last character leaves the text open, so the check after the
                // loop reports it.
                if (i >= line.size()) break;
                char e = line[i++];
                switch (e) {
                case 'n': tok += '\n'; break;
                case 't': tok += '\t'; break;
                case 'r': tok += '\r'; break;
                case '"': tok += '"'; break;
                case '\\': tok += '\\'; break;
                case 'x': {
                    if (i + 2 > line.size()) throw BuildError(where + ": bad \\x escape");
                    tok += (char)std::strtol(line.substr(i, 2).c_str(), nullptr, 16);
                    i += 2;
                    break;
                }
                default: throw BuildError(where + ": unknown escape \\" + std::string(1, e));
                }
            }
            if (!closed) throw BuildError(where + ": unterminated text");
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '#')
                tok += line[i++];
        }
        // An empty quoted text is kept as an empty argument, so later positions do not shift.
        out.push_back(tok);
    }
    return out;
}
} // namespace

const std::string& Directive::Arg(size_t i) const {
    if (i >= args.size()) throw BuildError(Where() + ": " + word + " needs more arguments");
    return args[i];
}

int64_t ParseInt(const std::string& s, const std::string& where) {
    // strtoll and strtoull set errno on overflow but do not clear it, so an old value would look
    // like a failure here.
    errno = 0;
    char* end = nullptr;
    long long v;
    // Base 0 reads "0x10" as 16 and "010" as 8. Values without a minus sign go through the
    // unsigned parser, so 0xFFFFFFFFFFFFFFFF is accepted and becomes -1.
    if (!s.empty() && s[0] == '-') v = std::strtoll(s.c_str(), &end, 0);
    else v = (long long)std::strtoull(s.c_str(), &end, 0);
    if (s.empty() || *end || errno) throw BuildError(where + ": \"" + s + "\" is not a number");
    return v;
}

int64_t Directive::Int(size_t i) const { return ParseInt(Arg(i), Where()); }

double Directive::Real(size_t i) const {
    const std::string& s = Arg(i);
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    if (s.empty() || *end) throw BuildError(Where() + ": \"" + s + "\" is not a number");
    return v;
}

// The "=" is part of the comparison, so key "w" does not match "width=3". The first match wins,
// and `value` is left untouched when there is none.
bool Directive::Key(const std::string& key, std::string* value, size_t from) const {
    for (size_t i = from; i < args.size(); ++i)
        if (args[i].compare(0, key.size() + 1, key + "=") == 0) {
            *value = args[i].substr(key.size() + 1);
            return true;
        }
    return false;
}

// The fallback applies only when the key is absent; "key=" with nothing after it throws.
int64_t Directive::KeyInt(const std::string& key, int64_t fallback, size_t from) const {
    std::string v;
    return Key(key, &v, from) ? ParseInt(v, Where()) : fallback;
}

std::vector<Directive> ParseManifest(const std::string& text, const std::string& name, const std::string& dir) {
    std::vector<Directive> out;
    std::istringstream in(text);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        ++n;
        std::string where = name + ":" + std::to_string(n);
        std::vector<std::string> t = Tokens(line, where);
        if (t.empty()) continue;
        if (t[0] == "include") {
            if (t.size() != 2) throw BuildError(where + ": include takes one file");
            std::vector<Directive> sub = ReadManifest(dir + "/" + t[1]);
            // Included directives are placed where the include stands, so the overall order is
            // that of reading the files through.
            out.insert(out.end(), sub.begin(), sub.end());
            continue;
        }
        Directive d;
        d.file = name;
        d.line = n;
        d.word = t[0];
        d.args.assign(t.begin() + 1, t.end());
        out.push_back(std::move(d));
    }
    return out;
}

std::vector<Directive> ReadManifest(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw BuildError("cannot read the manifest " + path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ParseManifest(ss.str(), path, DirOf(path));
}
