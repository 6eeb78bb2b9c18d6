// Compiling a shader stage: the HLSL text goes through glslang's HLSL front end (in its DX9-compatible mode, with
// semantics kept as decorations), SPIRV-Tools legalises and optimises the module, and the SPIR-V of the entry
// point is translated into the rendering device's slot program. The translation takes straight-line code and
// forward branches (if/else, early returns, discard): every block is evaluated for every lane under the
// condition of reaching it, and phis and stores become selections. Small loops are unrolled; others run as loops
// of the device, round after round while any lane is still in them. An element of a uniform array chosen by
// computed indices (at one level or more) is read from the registers by the device; one of a local array is
// selected among all elements.
#define ENABLE_HLSL 1
#include "Graphics_API/Graphics_Shader.h"
#include "Graphics_API/Graphics_ShaderInline.h"
#define SPV_ENABLE_UTILITY_CODE // spv::HasResultAndType
#include <glslang/Include/InfoSink.h>
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GLSL.std.450.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <glslang/SPIRV/spirv.hpp>
#include <glslang/MachineIndependent/localintermediate.h>
#include <spirv-tools/optimizer.hpp>
#include "os/OS_Process.h"
#include "os/OS_Threads.h"
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <numeric>
#include <set>
#include <mutex>
#include <unordered_map>

namespace {

// ---- limits on the text ----

// A text is compiled only when it is small and shallow enough for the front end to take it in bounded time and
// memory: how deeply brackets nest, how large its structure types flatten to and how far its macros expand are
// estimated here before the front end sees it; what the compiler must take in is counted in tokens once the
// preprocessor has run (comments and the parts a guard skips cost nothing there), and the text's bytes are bounded
// only so that memory is; the unrolled size of its loops is estimated before unrolling, and the whole compile runs
// against a deadline.
constexpr size_t kMaxTextBytes = 2 * 1024 * 1024;
constexpr size_t kMaxTokens = 128 * 1024;       // tokens once preprocessed: about 256 KB of code without comments
constexpr int kMaxNesting = 256;                // brackets, parentheses and braces open at once
constexpr double kMaxStructScalars = 16384;     // scalars of one structure type, flattened
constexpr double kMaxExpandedTokens = 1 << 20;  // tokens of the text with its macros expanded
constexpr size_t kMaxUnrolledWords = 48 * 1024; // program words once its loops are unrolled
constexpr int64_t kCompileMicros = 20 * 1000 * 1000;
// How many tokens the pre-pass looks at, over the whole text, to tell the shapes of expressions.
constexpr size_t kShapeWork = 1 << 23;

// How long past its own deadline a compile's child process may take before it is stopped.
constexpr int64_t kChildMarginMicros = 5 * 1000 * 1000;

struct Token {
    enum Kind { IDENT, NUMBER, PUNCT, DIRECTIVE_END } kind;
    std::string text;
    bool glued = false; // no space before it
    size_t at = 0;      // where it starts in the text
};

// Splits the text into identifiers, numbers and single punctuation characters, without comments; the end of a
// preprocessor line is a token of its own so that macro bodies can be told apart.
std::vector<Token> Tokenize(const char* s, size_t n) {
    std::vector<Token> out;
    bool directive = false, lineStart = true;
    size_t lastEnd = (size_t)-1;
    for (size_t i = 0; i < n;) {
        char c = s[i];
        if (out.size() && lastEnd != (size_t)-1 && lastEnd != i) lastEnd = (size_t)-1;
        if (c == '\\' && i + 1 < n && s[i + 1] == '\n') {
            i += 2;
            continue;
        }
        if (c == '\n') {
            if (directive) out.push_back({Token::DIRECTIVE_END, ""});
            directive = false;
            lineStart = true;
            i++;
            continue;
        }
        if (std::isspace((unsigned char)c)) {
            i++;
            continue;
        }
        if (c == '/' && i + 1 < n && s[i + 1] == '/') {
            while (i < n && s[i] != '\n') i++;
            continue;
        }
        if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            i += 2;
            while (i + 1 < n && !(s[i] == '*' && s[i + 1] == '/')) i++;
            i += 2;
            continue;
        }
        if (c == '#' && lineStart) directive = true;
        lineStart = false;
        size_t j = i;
        if (std::isalpha((unsigned char)c) || c == '_') {
            while (j < n && (std::isalnum((unsigned char)s[j]) || s[j] == '_')) j++;
            out.push_back({Token::IDENT, std::string(s + i, j - i)});
        } else if (std::isdigit((unsigned char)c)) {
            while (j < n && (std::isalnum((unsigned char)s[j]) || s[j] == '.')) j++;
            out.push_back({Token::NUMBER, std::string(s + i, j - i)});
        } else {
            j = i + 1;
            out.push_back({Token::PUNCT, std::string(1, c)});
        }
        out.back().glued = lastEnd == i;
        out.back().at = i;
        lastEnd = j;
        i = j;
    }
    if (directive) out.push_back({Token::DIRECTIVE_END, ""});
    return out;
}

bool IsOpen(const Token& t) { return t.kind == Token::PUNCT && (t.text == "(" || t.text == "[" || t.text == "{"); }
bool IsClose(const Token& t) { return t.kind == Token::PUNCT && (t.text == ")" || t.text == "]" || t.text == "}"); }

// How far the text's macros expand, estimated from above without expanding them. A macro's estimate is taken
// when it is used, with the definitions then in force (a body may name macros defined after it): an object-like
// macro stands for the tokens of its body with their own macros expanded; a function-like one in addition copies
// each argument as often as its parameter appears in the body, where a parameter inside the argument list of
// another function-like macro counts as often as that macro copies its arguments. So a chain of macros each
// passing its argument twice to the one before is seen to double at every link. The work is bounded: a macro
// expanding within another is followed at most kMacroDepth deep and the estimates cost at most kMacroWork steps.
class MacroEstimate {
public:
    struct Est {
        double tokens = 1, opens = 0;
        double copies = 1;     // how often one argument may be copied
        bool callable = false; // a function-like macro, or an object-like one ending in one's name
    };
    std::string error;

    void Define(const std::vector<Token>& toks, size_t nameAt, size_t end) {
        Def d;
        size_t j = nameAt + 1;
        if (j < end && toks[j].text == "(" && toks[j].glued) {
            d.function = true;
            for (j++; j < end && toks[j].text != ")"; j++)
                if (toks[j].kind == Token::IDENT) d.params.push_back(toks[j].text);
            if (j < end) j++;
        }
        d.body.assign(toks.begin() + (long)j, toks.begin() + (long)end);
        defs[toks[nameAt].text] = std::move(d);
        memo.clear();
    }
    void Undefine(const std::string& name) {
        defs.erase(name);
        memo.clear();
    }
    bool IsMacro(const std::string& name) const { return defs.count(name) != 0; }
    // The estimate of a macro in force (null with error set when it cannot be bounded).
    const Est* Of(const std::string& name) { return Evaluate(name, 0); }

private:
    static constexpr int kMacroDepth = 512;
    static constexpr long kMacroWork = 4 * 1000 * 1000;
    struct Def {
        bool function = false;
        std::vector<std::string> params;
        std::vector<Token> body;
    };
    std::unordered_map<std::string, Def> defs;
    std::unordered_map<std::string, Est> memo;
    std::vector<std::string> expanding;
    long work = 0;

    static double Capped(double v) { return std::min(v, 1e300); }

    const Est* Evaluate(const std::string& name, int depth) {
        auto m = memo.find(name);
        if (m != memo.end()) return &m->second;
        static const Est plain{};
        auto d = defs.find(name);
        // A macro is not expanded within itself: its name stays a single token.
        if (d == defs.end() || std::find(expanding.begin(), expanding.end(), name) != expanding.end()) return &plain;
        if (depth > kMacroDepth) {
            error = "the macro " + name + " expands through too many other macros\n";
            return nullptr;
        }
        expanding.push_back(name);
        const Def& def = d->second;
        Est e;
        e.tokens = 0;
        std::vector<double> repeat{1};
        double nextCall = 1; // what the next "(" multiplies by
        std::unordered_map<std::string, double> uses;
        const Est* last = nullptr;
        for (size_t j = 0; j < def.body.size(); j++) {
            if (++work > kMacroWork) {
                error = "the macros are too intricate to expand\n";
                expanding.pop_back();
                return nullptr;
            }
            const Token& b = def.body[j];
            double times = repeat.back();
            last = nullptr;
            if (b.kind == Token::IDENT && std::find(def.params.begin(), def.params.end(), b.text) != def.params.end()) {
                uses[b.text] = Capped(uses[b.text] + times);
            } else if (b.kind == Token::IDENT && defs.count(b.text)) {
                const Est* inner = Evaluate(b.text, depth + 1);
                if (!inner) {
                    expanding.pop_back();
                    return nullptr;
                }
                e.tokens = Capped(e.tokens + inner->tokens * times);
                e.opens += inner->opens;
                nextCall = inner->callable ? inner->copies : 1;
                last = inner;
            } else {
                e.tokens = Capped(e.tokens + times);
                if (IsOpen(b)) e.opens += 1;
            }
            if (IsOpen(b)) {
                repeat.push_back(Capped(times * (b.text == "(" ? nextCall : 1)));
                nextCall = 1;
            } else if (IsClose(b)) {
                if (repeat.size() > 1) repeat.pop_back();
            } else if (!last) {
                nextCall = 1;
            }
        }
        for (auto& u : uses) e.copies = std::max(e.copies, u.second);
        if (def.function) e.callable = true;
        else if (last && last->callable) e.callable = true, e.copies = last->copies;
        expanding.pop_back();
        if (e.tokens > kMaxExpandedTokens || e.copies > kMaxExpandedTokens) {
            error = "the macro " + name + " expands too far\n";
            return nullptr;
        }
        return &(memo[name] = e);
    }
};

// Refuses a text that is too long, nests too deeply, declares structure types that flatten to too many scalars
// or whose macros expand too far. The estimates are generous for real programs and bounded in their own work.
bool CheckText(const char* text, size_t length, std::string* error) {
    if (length > kMaxTextBytes) {
        *error = "the program text is too long (" + std::to_string(length) + " bytes, at most " +
                 std::to_string(kMaxTextBytes) + ")\n";
        return false;
    }
    std::vector<Token> toks = Tokenize(text, length);
    MacroEstimate macros;
    std::unordered_map<std::string, double> structs; // structure type -> scalars
    double total = 0;
    int depth = 0;
    // Per open bracket: how often its contents are repeated (an argument list of a function-like macro multiplies).
    std::vector<double> repeat{1};
    double nextCall = 1; // what the next "(" multiplies by: the copies of a function-like macro just named
    struct StructFrame {
        int depth;
        std::string name;
        double scalars = 0;
    };
    std::vector<StructFrame> structStack;
    double memberType = 1, memberCount = 1, innerStruct = -1;
    bool memberStart = true;
    for (size_t i = 0; i < toks.size(); i++) {
        const Token& t = toks[i];
        if (t.kind == Token::PUNCT && t.text == "#" && i + 2 < toks.size() &&
            (toks[i + 1].text == "define" || toks[i + 1].text == "undef") && toks[i + 2].kind == Token::IDENT) {
            size_t j = i + 3;
            while (j < toks.size() && toks[j].kind != Token::DIRECTIVE_END) j++;
            if (toks[i + 1].text == "define") macros.Define(toks, i + 2, j);
            else macros.Undefine(toks[i + 2].text);
            i = j;
            continue;
        }
        if (t.kind == Token::DIRECTIVE_END) continue;
        double times = repeat.back();
        double opens = 0, call = 1;
        if (t.kind == Token::IDENT && macros.IsMacro(t.text)) {
            const MacroEstimate::Est* e = macros.Of(t.text);
            if (!e) {
                *error = macros.error;
                return false;
            }
            total += e->tokens * times;
            opens = e->opens;
            if (e->callable) call = e->copies;
        } else {
            total += times;
        }
        if (!(total <= kMaxExpandedTokens)) {
            *error = "the program is too long once its macros are expanded\n";
            return false;
        }
        if (depth + opens > kMaxNesting) {
            *error = "the program nests brackets more than " + std::to_string(kMaxNesting) + " deep\n";
            return false;
        }
        if (IsOpen(t)) {
            repeat.push_back(std::min(1e300, times * (t.text == "(" ? nextCall : 1)));
            if (++depth > kMaxNesting) {
                *error = "the program nests brackets more than " + std::to_string(kMaxNesting) + " deep\n";
                return false;
            }
        } else if (IsClose(t)) {
            if (repeat.size() > 1) repeat.pop_back();
            if (depth > 0) depth--;
        }
        nextCall = call;
        // Structure types: the scalars of each, members multiplied by their array lengths.
        if (t.kind == Token::IDENT && (t.text == "struct" || t.text == "cbuffer" || t.text == "tbuffer")) {
            StructFrame f;
            size_t j = i + 1;
            if (j < toks.size() && toks[j].kind == Token::IDENT) f.name = toks[j++].text;
            if (j < toks.size() && toks[j].text == "{") {
                f.depth = depth + 1;
                structStack.push_back(f);
                memberStart = true;
            }
            continue;
        }
        if (structStack.empty()) continue;
        StructFrame& f = structStack.back();
        if (t.text == "}" && depth == f.depth - 1) {
            double scalars = f.scalars;
            std::string name = f.name;
            structStack.pop_back();
            if (scalars > kMaxStructScalars) {
                *error = "a structure type holds too many values\n";
                return false;
            }
            if (!name.empty()) structs[name] = std::max(1.0, scalars);
            innerStruct = std::max(1.0, scalars);
            memberType = innerStruct;
            memberCount = 1;
            memberStart = false;
            continue;
        }
        if (depth != f.depth) {
            // An array length directly inside the member's brackets.
            if (depth == f.depth + 1 && t.kind == Token::NUMBER && i > 0 && toks[i - 1].text == "[")
                memberCount *= std::max(1.0, std::min(1e9, std::atof(t.text.c_str())));
            continue;
        }
        if (t.text == ";") {
            f.scalars += memberType * memberCount;
            memberType = 1;
            memberCount = 1;
            memberStart = true;
        } else if (t.text == ",") {
            f.scalars += memberType * memberCount;
            memberCount = 1;
        } else if (memberStart && t.kind == Token::IDENT) {
            auto s = structs.find(t.text);
            memberType = s != structs.end() ? s->second : 16; // at most a 4 x 4 matrix
            memberStart = false;
        }
        if (f.scalars > kMaxStructScalars) {
            *error = "a structure type holds too many values\n";
            return false;
        }
    }
    return true;
}

// ---- DX9 forms the front end does not take ----

// The text as the front end takes it, with the forms of the DX9 compiler it does not know rewritten in place (lines
// stay where they were, so its reports name the lines of the text):
// - an effect file's declarations around the one entry compiled, which the DX9 compiler passes over when it
//   compiles one entry: texture variables (`texture t;`, `texture2D t < ... >;`), the states a sampler is
//   given (`sampler2D s = sampler_state { ... };` declares the sampler alone, as does an array of samplers given
//   a list of states) and `technique` blocks;
// - an array of vectors given a flat list of scalars (`float2 s[2] = { 0.1, 0.2, 0.3, 0.4 }`): the scalars are
//   gathered into the vectors they fill, in order;
// - a swizzle of several matrix elements (`m._41_42_43`, `m._m00_m11`) read from a variable: the vector of the
//   elements one by one; read from a matrix an expression computes: through a function of ours taking the matrix;
// - matrices with a dimension of 1 (`float1x3`, `float4x1`, `float1x1`, `matrix<float, 1, 3>`): one row or one
//   column holds what a vector does, the same numbers in the same order, so each is written as the vector (the
//   scalar for 1 x 1) and the matrix forms used on one are rewritten to the vector's: its elements (`._m02`,
//   `._31`, `._m00_m01`) are components, its row index is dropped (`r[0]` of a row is the row, `c[2][0]` of a
//   column is `c[2]`), `transpose` leaves it as it is, and `mul` of a column by a row is their product matrix.
//   A row or column is a variable, member or function result declared so (also by a name a macro or typedef
//   gives the type), its constructor or a cast to it, or an expression of them whose shape the text shows: sums
//   and other componentwise operators with scalars or their own shape, choices, componentwise standard
//   functions, `mul` and `transpose`;
// - matrices of integers or truths (`int3x3`, `bool2x2`, `matrix<int, 2, 2>`): held as matrices of floats, each
//   element given from a scalar or a vector's component converted as the element type converts it (an integer
//   drops its fraction, a truth is 0 or 1).
class Dx9Text {
public:
    Dx9Text(const char* text, size_t length) : m_text(text, length), m_toks(Tokenize(text, length)) {}

    std::string Rewritten() {
        FindNarrowMatrices();
        // The bracket each closing one closes.
        m_opener.assign(m_toks.size(), kNone);
        m_closer.assign(m_toks.size(), 0);
        std::vector<size_t> open;
        for (size_t i = 0; i < m_toks.size(); i++) {
            if (IsOpen(m_toks[i])) open.push_back(i);
            else if (IsClose(m_toks[i]) && !open.empty()) {
                m_opener[i] = open.back();
                m_closer[open.back()] = i;
                open.pop_back();
            }
        }
        int depth = 0; // brackets open before the token
        for (size_t i = 0; i < m_toks.size(); i++) {
            const Token& t = m_toks[i];
            if (IsOpen(t)) depth++;
            else if (IsClose(t)) depth--;
            if (t.text == ")") ParenthesisedUse(i);
            if (t.kind != Token::IDENT) continue;
            // At the start of a declaration of the text's top level (blocks blanked close every bracket they open).
            const bool declaration = depth == 0 && (i == 0 || m_toks[i - 1].text == ";" || m_toks[i - 1].text == "}" ||
                                                    m_toks[i - 1].kind == Token::DIRECTIVE_END);
            if (declaration) m_declarationStart = i;
            Shape m;
            size_t last;
            if (MatrixAt(i, &m, &last)) {
                MatrixForm(i, last, m);
                i = last;
                continue;
            }
            if (NarrowUse(i)) continue;
            if (declaration && (t.text == "technique" || t.text == "technique10" || t.text == "technique11"))
                i = Blank(i, true);
            else if (IsEffectTexture(t.text) && (declaration || Qualified(i)))
                i = std::max(i, Blank(m_declarationStart, false));
            else if (t.text == "sampler_state" && i > 0 && m_toks[i - 1].text == "=")
                i = std::max(i, Blank(i - 1, true)); // (not blanked: read on from here)
            else if (t.text == "sampler_state" && i > 1 && m_toks[i - 1].text == "{" && m_toks[i - 2].text == "=")
                i = std::max(i, Blank(i - 2, true)); // an array of samplers given their states
            else if (VectorSize(t.text) > 0)
                FlatList(i, t.text);
            else if (t.text[0] == '_' && i > 0 && m_toks[i - 1].text == "." && t.glued)
                MatrixSwizzle(i);
        }
        // The products of a column by a row and the swizzles of several elements of computed matrices, as functions
        // before the first declaration that uses one (on its line).
        if (!m_outer.empty() || !m_swizzles.empty()) {
            std::string helpers;
            for (const auto& [name, parts] : m_swizzles) {
                // One for each matrix type holding every element named.
                int rows = 2, columns = 2;
                for (const auto& [r, c] : parts) {
                    rows = std::max(rows, r + 1);
                    columns = std::max(columns, c + 1);
                }
                for (int r = rows; r <= 4; r++)
                    for (int c = columns; c <= 4; c++) {
                        helpers += "float" + std::to_string(parts.size()) + " dx9_swizzle" + name + "(float" +
                                   std::to_string(r) + "x" + std::to_string(c) + " m) { return float" +
                                   std::to_string(parts.size()) + "(";
                        for (size_t p = 0; p < parts.size(); p++)
                            helpers += (p ? ", m[" : "m[") + std::to_string(parts[p].first) + "][" +
                                       std::to_string(parts[p].second) + "]";
                        helpers += "); } ";
                    }
            }
            for (const auto& [rows, columns] : m_outer) {
                const std::string r = std::to_string(rows), c = std::to_string(columns);
                const std::string type = "float" + r + "x" + c;
                helpers += type + " dx9_outer(float" + r + " c, float" + c + " r) { return " + type + "(";
                for (int k = 0; k < rows; k++) helpers += (k ? ", c[" : "c[") + std::to_string(k) + "] * r";
                helpers += "); } ";
            }
            m_edits.push_back({m_helpersAt, 0, helpers});
        }
        // The edits are chosen from the end of the text backwards: one reaching into one chosen already (a swizzle
        // of a swizzle) is not made. At one position an insertion stays in front of what is replaced there, and
        // insertions keep the order they were asked for in (the construct around another first).
        for (size_t k = 0; k < m_edits.size(); k++) m_edits[k].order = k;
        std::sort(m_edits.begin(), m_edits.end(), [](const Edit& a, const Edit& b) {
            if (a.at != b.at) return a.at > b.at;
            return a.length != b.length ? a.length > b.length : a.order > b.order;
        });
        std::vector<const Edit*> made;
        size_t limit = m_text.size();
        for (const Edit& e : m_edits) {
            if (e.at + e.length > limit) continue;
            made.push_back(&e);
            limit = e.at;
        }
        // The text made once, from the front.
        std::string out;
        size_t from = 0;
        for (auto e = made.rbegin(); e != made.rend(); ++e) {
            out.append(m_text, from, (*e)->at - from);
            out += (*e)->with;
            from = (*e)->at + (*e)->length;
        }
        out.append(m_text, from, std::string::npos);
        return out;
    }

    // The members of the text's structures ("Type.member") declared as matrices of one row (one column when
    // row-major, by its qualifier or the text's `#pragma pack_matrix`) of more than one element: the hardware class
    // gives such a member a register for each column (row), which the vector written for it does not take alone.
    std::set<std::string> SpreadMembers() {
        FindNarrowMatrices(); // the names macros and typedefs give types
        std::set<std::string> out;
        bool rowMajorText = false;
        for (size_t i = 0; i + 2 < m_toks.size(); i++) {
            const Token& t = m_toks[i];
            if (t.text == "pack_matrix" && i > 0 && m_toks[i - 1].text == "pragma" && m_toks[i + 1].text == "(")
                rowMajorText = m_toks[i + 2].text == "row_major";
            if (t.text != "struct" || m_toks[i + 1].kind != Token::IDENT || m_toks[i + 2].text != "{") continue;
            const std::string type = m_toks[i + 1].text;
            const size_t close = Closing(i + 2);
            bool rowMajor = rowMajorText, start = true;
            for (size_t k = i + 3; k < close; k++) {
                const std::string& x = m_toks[k].text;
                if (x == ";") {
                    rowMajor = rowMajorText;
                    start = true;
                    continue;
                }
                if (!start) continue;
                if (x == "row_major" || x == "column_major") {
                    rowMajor = x == "row_major";
                    continue;
                }
                Shape m;
                size_t last;
                start = false;
                if (!TypeAt(k, &m, &last)) continue;
                const bool spread = rowMajor ? m.columns == 1 && m.rows > 1 : m.rows == 1 && m.columns > 1;
                // Each name of the declaration: the first after the type, the others after its commas.
                for (size_t n = last + 1; spread && n < close && m_toks[n].text != ";"; n++)
                    if (m_toks[n].kind == Token::IDENT && (n == last + 1 || m_toks[n - 1].text == ","))
                        out.insert(type + "." + m_toks[n].text);
                k = last;
            }
            i = close ? close : i;
        }
        return out;
    }

private:
    struct Edit {
        size_t at, length;
        std::string with;
        size_t order = 0; // when it was asked for
    };

    // Whether only qualifiers (`shared`, `uniform`, `extern`, ...) stand between the start of the top-level
    // declaration being read and token i.
    bool Qualified(size_t i) const {
        static const std::set<std::string> kQualifiers = {"shared", "uniform", "extern", "static", "const",
                                                          "volatile"};
        if (i <= m_declarationStart) return false;
        for (size_t k = m_declarationStart; k < i; k++)
            if (!kQualifiers.count(m_toks[k].text)) return false;
        return true;
    }
    static bool IsEffectTexture(const std::string& n) {
        return n == "texture" || n == "texture1D" || n == "texture2D" || n == "texture3D" || n == "textureCUBE";
    }
    // The elements of a vector type (float2, half3, int4, ...), 0 for anything else.
    static int VectorSize(const std::string& n) {
        static const char* const kScalars[] = {"float", "half", "int", "uint", "bool", "double"};
        for (const char* s : kScalars) {
            size_t l = std::strlen(s);
            if (n.size() == l + 1 && n.compare(0, l, s) == 0 && n[l] >= '2' && n[l] <= '4') return n[l] - '0';
        }
        return 0;
    }
    // Blanks from token i to the end of the declaration (its ';' outside brackets, within a few thousand tokens)
    // or, for a block, to its closing brace; line ends are kept. Returns the last token blanked.
    size_t Blank(size_t i, bool block) {
        int depth = 0;
        size_t k = i;
        bool ended = false;
        for (; k < m_toks.size() && (block || k - i < 4096) && !ended; k++) {
            const Token& t = m_toks[k];
            if (t.kind == Token::DIRECTIVE_END) return i; // not within one line of the preprocessor's
            // An annotation (`< string name = "a.png"; >`) is one level more.
            if (IsOpen(t) || (!block && t.text == "<")) depth++;
            else if ((IsClose(t) || (!block && t.text == ">")) && --depth == 0 && block && t.text == "}") ended = true;
            else if (!block && depth == 0 && t.text == ";") ended = true;
            if (depth < 0) return i;
        }
        if (!ended) return i;
        k--; // the token that ended it
        size_t from = m_toks[i].at, to = m_toks[k].at + 1;
        std::string blank = m_text.substr(from, to - from);
        for (char& c : blank)
            if (c != '\n') c = ' ';
        m_edits.push_back({from, to - from, blank});
        return k;
    }
    // `T name[N]... = { scalars }` with T a vector type (or the vector a row or column matrix at i is written as):
    // the scalars (numbers) gathered into T(...) by the vector's size. Elements written as vectors (T(...) or a
    // braced list) stay as they are; a list with a name among its elements, or that does not fill whole vectors, is
    // left for the front end to judge.
    void FlatList(size_t i, const std::string& type) {
        const int size = VectorSize(type);
        size_t k = i + 1;
        if (k >= m_toks.size() || m_toks[k].kind != Token::IDENT) return;
        k++;
        bool array = false;
        std::vector<int> dims; // the array's lengths, where each is written as a number
        while (k < m_toks.size() && m_toks[k].text == "[") {
            if (k + 2 < m_toks.size() && m_toks[k + 1].kind == Token::NUMBER && m_toks[k + 2].text == "]")
                dims.push_back(std::atoi(m_toks[k + 1].text.c_str()));
            else
                dims.push_back(0);
            while (k < m_toks.size() && m_toks[k].text != "]") k++;
            k++;
            array = true;
        }
        if (!array || k + 1 >= m_toks.size() || m_toks[k].text != "=" || m_toks[k + 1].text != "{") return;
        // An array of arrays given scalars alone takes them in order, each inner array a braced list of its own:
        // inner[l] is how many vectors an element of level l holds.
        std::vector<long> inner;
        for (size_t l = 1; l < dims.size(); l++) {
            long product = 1;
            for (size_t m = l; m < dims.size() && product > 0; m++) {
                product *= dims[m] > 0 && dims[m] <= 4096 ? dims[m] : 0;
                if (product > 65536) return;
            }
            if (product == 0) return;
            inner.push_back(product);
        }
        // The elements: token ranges between the commas of the list's own level.
        std::vector<std::pair<size_t, size_t>> elements;
        if (!SplitList(k + 2, "}", &elements)) return;
        if (!inner.empty() && (long)elements.size() != inner[0] * dims[0] * size) return;
        std::vector<Edit> edits;
        int gathered = 0;
        long slot = 0; // the vector being filled
        bool anyScalar = false;
        for (const auto& e : elements) {
            const Token& first = m_toks[e.first];
            const bool named = VectorSize(first.text) == size || first.text == m_toks[i].text;
            const bool vector =
                first.text == "{" || (named && e.first + 1 < e.second && m_toks[e.first + 1].text == "(");
            if (vector) {
                if (gathered != 0 || !inner.empty()) return;
                continue;
            }
            // A scalar is written with numbers alone: a name may stand for a vector.
            for (size_t n = e.first; n < e.second; n++)
                if (m_toks[n].kind == Token::IDENT) return;
            anyScalar = true;
            if (gathered == 0) {
                std::string open;
                for (long n : inner) open += slot % n == 0 ? "{" : "";
                edits.push_back({first.at, 0, open + type + "("});
            }
            if (++gathered == size) {
                std::string close = ")";
                for (long n : inner) close += (slot + 1) % n == 0 ? "}" : "";
                edits.push_back({m_toks[e.second].at, 0, close});
                gathered = 0;
                slot++;
            }
        }
        if (gathered != 0 || !anyScalar) return;
        m_edits.insert(m_edits.end(), edits.begin(), edits.end());
    }
    // `name._41_42_43` (a name with members and constant indices before it) read, not written: the vector of the
    // elements, each read alone.
    void MatrixSwizzle(size_t i) {
        const std::string& sw = m_toks[i].text;
        std::vector<std::pair<int, int>> parts;
        if (!MatrixElements(sw, &parts) || parts.size() < 2 || Written(i)) return; // written to: left as it is
        // The variable read: names joined by '.', each with constant indices.
        size_t start = i - 1; // the '.'
        while (start > 0 && i - start < 32) {
            size_t k = start - 1;
            while (m_toks[k].text == "]") {
                if (k < 3 || m_toks[k - 1].kind != Token::NUMBER || m_toks[k - 2].text != "[") return;
                k -= 3;
            }
            if (m_toks[k].kind != Token::IDENT) return;
            start = k;
            if (k > 0 && m_toks[k - 1].text == "." && k > 1 && (m_toks[k - 2].kind == Token::IDENT || m_toks[k - 2].text == "]"))
                start = k - 1;
            else
                break;
        }
        if (i - start >= 32) return;
        const std::string variable = m_text.substr(m_toks[start].at, m_toks[i - 1].at - m_toks[start].at);
        if (variable.find('\n') != std::string::npos) return;
        std::string with = "float" + std::to_string(parts.size()) + "(";
        for (size_t p = 0; p < parts.size(); p++)
            with += (p ? ", " : "") + variable + "._m" + std::to_string(parts[p].first) +
                    std::to_string(parts[p].second);
        with += ")";
        m_edits.push_back({m_toks[start].at, m_toks[i].at + sw.size() - m_toks[start].at, with});
    }

    // A type's shape: a matrix type's name taken apart (its element type, rows and columns, and the type that
    // stands for it), or a scalar or vector; UNKNOWN for anything else. A matrix whose shape an expression gives may
    // be known as a row or a column without its length (0).
    struct Shape {
        enum Kind { UNKNOWN, SCALAR, VECTOR, MATRIX } kind = UNKNOWN;
        std::string element;
        int rows = 0, columns = 0;
        std::string written; // the vector, scalar or float matrix written instead; empty when kept
    };
    static bool MatrixType(const std::string& n, Shape* m) {
        static const char* const kElements[] = {"float", "half", "double", "int", "uint", "bool", "dword",
                                                "min16float", "min10float", "min16int", "min12int", "min16uint"};
        for (const char* e : kElements) {
            const size_t l = std::strlen(e);
            if (n.size() != l + 3 || n.compare(0, l, e) != 0 || n[l + 1] != 'x' || n[l] < '1' || n[l] > '4' ||
                n[l + 2] < '1' || n[l + 2] > '4')
                continue;
            m->kind = Shape::MATRIX;
            m->element = e;
            m->rows = n[l] - '0';
            m->columns = n[l + 2] - '0';
            const bool whole =
                m->element.find("int") != std::string::npos || m->element == "bool" || m->element == "dword";
            const std::string scalar = m->element == "dword" ? "uint" : m->element;
            if (m->rows == 1 || m->columns == 1) {
                const int size = m->rows * m->columns;
                m->written = size == 1 ? scalar : scalar + std::to_string(size);
            } else if (whole) {
                m->written = "float" + n.substr(l);
            }
            return true;
        }
        return false;
    }
    static bool Narrow(const Shape& m) { return m.kind == Shape::MATRIX && (m.rows == 1 || m.columns == 1); }
    // A scalar or vector type's name (`float`, `half3`, `int2`, `min16float4`).
    static bool BasicType(const std::string& n, Shape* m) {
        static const char* const kElements[] = {"float", "half", "double", "int", "uint", "bool", "dword",
                                                "min16float", "min10float", "min16int", "min12int", "min16uint"};
        for (const char* e : kElements) {
            const size_t l = std::strlen(e);
            if (n.compare(0, l, e) != 0 || n.size() > l + 1 || (n.size() == l + 1 && (n[l] < '1' || n[l] > '4')))
                continue;
            m->kind = n.size() == l || n[l] == '1' ? Shape::SCALAR : Shape::VECTOR;
            m->element = e;
            m->rows = 1;
            m->columns = n.size() == l ? 1 : n[l] - '0';
            return true;
        }
        return false;
    }

    // The variables, parameters, members and functions declared with a scalar, vector or matrix type, by name (so
    // that the shape of an expression naming them is known), with the number of array levels of their declaration;
    // and where each is declared. A variable is known from its
    // declaration to the end of the block holding it (a parameter to the end of its function's body, a global to
    // the end of the text), so that a name used again with another type elsewhere is left alone.
    struct TypedName {
        Shape type;
        int arrayLevels = 0;
        size_t from = 0, to = 0; // the tokens where the name is known
    };
    void FindNarrowMatrices() {
        // Members are told from variables by the structure body they are declared in.
        std::vector<bool> inStruct(m_toks.size(), false);
        for (size_t i = 0; i + 2 < m_toks.size(); i++) {
            if (m_toks[i].text != "struct") continue;
            size_t open = m_toks[i + 1].text == "{" ? i + 1 : m_toks[i + 2].text == "{" ? i + 2 : 0;
            size_t close = open ? Closing(open) : 0;
            for (size_t k = open; k < close; k++) inStruct[k] = true;
        }
        // The innermost open brace around each token, and whether it is inside parentheses.
        const size_t none = (size_t)-1;
        std::vector<size_t> block(m_toks.size(), none);
        std::vector<bool> inParens(m_toks.size(), false);
        {
            std::vector<size_t> braces;
            int parens = 0;
            for (size_t k = 0; k < m_toks.size(); k++) {
                block[k] = braces.empty() ? none : braces.back();
                inParens[k] = parens > 0;
                const std::string& x = m_toks[k].text;
                if (x == "{") braces.push_back(k);
                else if (x == "}" && !braces.empty()) braces.pop_back();
                else if (x == "(") parens++;
                else if (x == ")" && parens > 0) parens--;
            }
        }
        std::unordered_map<size_t, size_t> closings; // each block's end, found once
        auto blockEnd = [&](size_t open) -> size_t {
            auto c = closings.find(open);
            if (c != closings.end()) return c->second;
            size_t close = Closing(open);
            return closings[open] = close ? close : m_toks.size();
        };
        auto scopeEnd = [&](size_t k) -> size_t {
            if (block[k] != none) return blockEnd(block[k]);
            if (!inParens[k]) return m_toks.size();
            // A parameter: to the end of the body after its list.
            for (size_t b = k; b < m_toks.size() && b - k < 4096; b++)
                if (m_toks[b].text == "{" || m_toks[b].text == ";") return m_toks[b].text == "{" ? blockEnd(b) : b;
            return m_toks.size();
        };
        // Names given to a matrix type: `#define ROW float1x3`, `typedef float1x3 Row;`.
        for (size_t i = 0; i + 3 < m_toks.size(); i++) {
            Shape m;
            size_t last;
            if (m_toks[i].text == "#" && m_toks[i + 1].text == "define" && m_toks[i + 2].kind == Token::IDENT &&
                !m_toks[i + 3].glued && MatrixAt(i + 3, &m, &last) && last + 1 < m_toks.size() &&
                m_toks[last + 1].kind == Token::DIRECTIVE_END)
                m_aliases[m_toks[i + 2].text] = m;
            else if (m_toks[i].text == "typedef" && MatrixAt(i + 1, &m, &last) && last + 2 < m_toks.size() &&
                     m_toks[last + 1].kind == Token::IDENT && m_toks[last + 2].text == ";")
                m_aliases[m_toks[last + 1].text] = m;
        }
        for (size_t i = 0; i + 1 < m_toks.size(); i++) {
            Shape m;
            size_t last;
            if (!AnyTypeAt(i, &m, &last)) continue;
            // A function giving one: its calls are known by its name.
            if (last + 2 < m_toks.size() && m_toks[last + 1].kind == Token::IDENT && m_toks[last + 2].text == "(") {
                m_typedFunctions[m_toks[last + 1].text] = m;
                m_declared.insert(last + 1);
                continue;
            }
            // `float1x3 a, b[2] = ..., c;`: each name after the type or after a comma of the declaration's level.
            size_t k = last + 1;
            int depth = 0;
            bool expectName = true;
            for (; k < m_toks.size() && k - i < 4096; k++) {
                const Token& t = m_toks[k];
                if (t.kind == Token::DIRECTIVE_END) break;
                if (depth == 0 && expectName) {
                    if (t.kind != Token::IDENT || (k + 1 < m_toks.size() && m_toks[k + 1].text == "(")) break;
                    TypedName n{m, 0, k, scopeEnd(k)};
                    for (size_t b = k + 1; b < m_toks.size() && m_toks[b].text == "["; n.arrayLevels++) {
                        int d = 0;
                        for (; b < m_toks.size(); b++) {
                            if (m_toks[b].text == "[") d++;
                            else if (m_toks[b].text == "]" && --d == 0) break;
                        }
                        b++;
                    }
                    // Members are known by their name alone: one of one row or column is taken before another
                    // structure's member of that name.
                    if (inStruct[k]) {
                        auto had = m_typedMembers.find(t.text);
                        if (had == m_typedMembers.end() || !Narrow(had->second.type) || Narrow(n.type))
                            m_typedMembers[t.text] = n;
                    }
                    else m_typed[t.text].push_back(n);
                    m_declared.insert(k);
                    expectName = false;
                    continue;
                }
                if (IsOpen(t)) depth++;
                else if (IsClose(t) && --depth < 0) break;
                else if (depth == 0 && (t.text == ";" || t.text == "{")) break;
                else if (depth == 0 && t.text == ",") {
                    // A parameter list goes on with a type: not a name of this declaration.
                    if (k + 2 < m_toks.size() && m_toks[k + 1].kind == Token::IDENT &&
                        m_toks[k + 2].kind == Token::IDENT)
                        break;
                    expectName = true;
                }
            }
        }
    }

    // The matrix type at token i, written as one or by a name given to it (a macro or a typedef).
    bool TypeAt(size_t i, Shape* m, size_t* last) const {
        if (MatrixAt(i, m, last)) return true;
        auto a = m_aliases.find(m_toks[i].text);
        if (a == m_aliases.end() || m_toks[i].kind != Token::IDENT) return false;
        *m = a->second;
        *last = i;
        return true;
    }
    // The matrix, vector or scalar type at token i.
    bool AnyTypeAt(size_t i, Shape* m, size_t* last) const {
        if (TypeAt(i, m, last)) return true;
        if (m_toks[i].kind != Token::IDENT || !BasicType(m_toks[i].text, m)) return false;
        *last = i;
        return true;
    }
    // The matrix type written at token i, by its name (`float1x3`) or as `matrix<float, 1, 3>`, whose last token
    // is *last.
    bool MatrixAt(size_t i, Shape* m, size_t* last) const {
        const std::string& n = m_toks[i].text;
        if (m_toks[i].kind != Token::IDENT) return false;
        if (MatrixType(n, m)) {
            *last = i;
            return true;
        }
        if (n != "matrix" || i + 7 >= m_toks.size() || m_toks[i + 1].text != "<" ||
            m_toks[i + 2].kind != Token::IDENT || m_toks[i + 3].text != "," || m_toks[i + 4].kind != Token::NUMBER ||
            m_toks[i + 5].text != "," || m_toks[i + 6].kind != Token::NUMBER || m_toks[i + 7].text != ">")
            return false;
        if (!MatrixType(m_toks[i + 2].text + m_toks[i + 4].text + "x" + m_toks[i + 6].text, m)) return false;
        *last = i + 7;
        return true;
    }

    // A matrix type written at tokens i..last: written as the type that stands for it; a constructor of a matrix of
    // integers or truths converts each scalar or component it is given to the element type.
    void MatrixForm(size_t i, size_t last, const Shape& m) {
        if (m.written.empty()) return;
        m_edits.push_back({m_toks[i].at, m_toks[last].at + m_toks[last].text.size() - m_toks[i].at, m.written});
        i = last;
        if (Narrow(m) && i + 3 < m_toks.size() && m_toks[i + 1].kind == Token::IDENT && m_toks[i + 2].text == "[") {
            // An array of rows or columns may be given a flat list of scalars like an array of vectors.
            if (m.rows * m.columns > 1) FlatList(i, m.written);
            return;
        }
        if (Narrow(m) || i + 1 >= m_toks.size() || m_toks[i + 1].text != "(") return;
        std::vector<std::pair<size_t, size_t>> args;
        if (!SplitList(i + 2, ")", &args)) return;
        // Given vectors (or a matrix), each converted component by component, whatever its length.
        const bool scalars = (int)args.size() == m.rows * m.columns;
        const bool truth = m.element == "bool";
        const std::string before = scalars ? (truth ? "(bool)(" : "(int)(") : (truth ? "((" : "trunc(("),
                          after = scalars ? ")" : (truth ? ") * 1.0 != 0)" : ") * 1.0)");
        for (const auto& a : args) {
            m_edits.push_back({m_toks[a.first].at, 0, before});
            m_edits.push_back({m_toks[a.second].at, 0, after});
        }
    }

    // A use of a variable of one row or one column at token i (its name, or the name of `mul` or `transpose`
    // around it) rewritten to the vector's form; false when there is none at i.
    bool NarrowUse(size_t i) {
        const std::string& n = m_toks[i].text;
        if ((n == "mul" || n == "transpose") && i + 1 < m_toks.size() && m_toks[i + 1].text == "(")
            return NarrowCall(i);
        if (m_declared.count(i)) return false;
        const TypedName* known = Known(i);
        size_t k = i + 1;
        if (known && !Narrow(known->type)) return false;
        if (!known) {
            // A call of a function giving a row or column.
            auto f = m_typedFunctions.find(n);
            if (f == m_typedFunctions.end() || !Narrow(f->second) || k >= m_toks.size() || m_toks[k].text != "(" ||
                (i > 0 && m_toks[i - 1].text == ".") || Closing(k) == 0)
                return false;
            return NarrowAfter(f->second, Closing(k) + 1);
        }
        // The array's own indices first.
        for (int level = 0; level < known->arrayLevels; level++) {
            size_t close = Closing(k);
            if (close == 0) return false;
            k = close + 1;
        }
        return NarrowAfter(known->type, k);
    }
    // The functions of ours a use needs go before the first top-level declaration that uses one.
    void HelperUsed() {
        if (m_outer.empty() && m_swizzles.empty()) m_helpersAt = m_toks[m_declarationStart].at;
    }
    // Indices or a swizzle of matrix elements after the expression in parentheses, call or constructor ending at
    // token i: rewritten to the vector's form when it is a row or column matrix; a swizzle of several elements of
    // another matrix read through a function of ours (the front end takes only one element of a computed matrix).
    void ParenthesisedUse(size_t i) {
        if (i + 1 >= m_toks.size() || m_opener[i] == kNone) return;
        const bool index = m_toks[i + 1].text == "[";
        const bool swizzle = m_toks[i + 1].text == "." && i + 2 < m_toks.size() && m_toks[i + 2].glued &&
                             m_toks[i + 2].text[0] == '_';
        if (!index && !swizzle) return;
        const size_t open = m_opener[i];
        size_t start = open;
        static const std::set<std::string> kStatements = {"return", "if", "while", "for", "switch", "case", "else",
                                                          "do"};
        Shape m;
        size_t last;
        if (open > 0 && m_toks[open - 1].kind == Token::IDENT && !kStatements.count(m_toks[open - 1].text)) {
            start = open - 1; // a call or a constructor
            // A call of a function giving a row or column is rewritten where its name is read.
            auto f = m_typedFunctions.find(m_toks[start].text);
            if (f != m_typedFunctions.end() && Narrow(f->second) && !Known(start)) return;
            if (start > 0 && m_toks[start - 1].text == ".") return; // a method
        } else if (open >= 8 && m_toks[open - 1].text == ">" && MatrixAt(open - 8, &m, &last) && last == open - 1) {
            start = open - 8;
        }
        std::vector<Shape> shapes;
        if (Operand(start, i + 1, &shapes, 0) != i + 1 || shapes.size() != 1) return;
        if (Narrow(shapes[0])) {
            NarrowAfter(shapes[0], i + 1);
            return;
        }
        if (!swizzle) return;
        // Several elements (`_m00_m11`, `_11_22`) read from a matrix that is computed.
        std::vector<std::pair<int, int>> parts;
        if (!MatrixElements(m_toks[i + 2].text, &parts) || parts.size() < 2 || Written(i + 2)) return;
        if (m_swizzles.size() >= 256 && !m_swizzles.count(m_toks[i + 2].text)) return; // functions enough for a text
        HelperUsed();
        m_swizzles[m_toks[i + 2].text] = parts;
        m_edits.push_back({m_toks[start].at, 0, "dx9_swizzle" + m_toks[i + 2].text + "("});
        m_edits.push_back({m_toks[i + 1].at, m_toks[i + 2].at + m_toks[i + 2].text.size() - m_toks[i + 1].at, ")"});
    }
    // The elements a matrix swizzle names (`_m01_m10`, `_12_21`): rows and columns from 0, at most four.
    static bool MatrixElements(const std::string& sw, std::vector<std::pair<int, int>>* parts) {
        for (size_t p = 0; p < sw.size();) {
            if (sw[p] != '_' || parts->size() >= 4) return false;
            int r, c;
            if (p + 4 <= sw.size() && sw[p + 1] == 'm') {
                r = sw[p + 2] - '0';
                c = sw[p + 3] - '0';
                p += 4;
            } else if (p + 3 <= sw.size()) {
                r = sw[p + 1] - '1';
                c = sw[p + 2] - '1';
                p += 3;
            } else {
                return false;
            }
            if (r < 0 || r > 3 || c < 0 || c > 3) return false;
            parts->push_back({r, c});
        }
        return !parts->empty();
    }
    // Whether what ends at token i is written to (assigned, or stepped with ++ or --).
    bool Written(size_t i) const {
        if (i + 1 >= m_toks.size()) return false;
        const std::string& n = m_toks[i + 1].text;
        const std::string after = i + 2 < m_toks.size() && m_toks[i + 2].glued ? m_toks[i + 2].text : "";
        return (n == "=" && after != "=") || ((n == "+" || n == "-" || n == "*" || n == "/") && after == "=") ||
               (n == "+" && after == "+") || (n == "-" && after == "-");
    }
    // What follows a row or column matrix at token k: its indices or a swizzle of its elements, rewritten.
    bool NarrowAfter(const Shape& type, size_t k) {
        if (k < m_toks.size() && m_toks[k].text == "[") {
            // Indices of the matrix: a row of a row matrix is the whole row, the one element of a column's row is it.
            const int dropped = type.rows == 1 ? (type.columns == 1 ? 2 : 1) : 0;
            size_t from = k;
            if (dropped == 0) { // a column: its row index stays, the index after it goes
                size_t close = Closing(k);
                if (close == 0) return false;
                from = close + 1;
            }
            size_t to = from;
            for (int d = 0; d < (dropped ? dropped : 1) && to < m_toks.size() && m_toks[to].text == "["; d++) {
                size_t close = Closing(to);
                if (close == 0) return false;
                to = close + 1;
            }
            if (to > from) BlankTokens(from, to - 1);
            return true;
        }
        if (k + 1 < m_toks.size() && m_toks[k].text == "." && m_toks[k + 1].glued && m_toks[k + 1].text[0] == '_') {
            std::string letters;
            if (!NarrowSwizzle(m_toks[k + 1].text, type, &letters)) return false;
            m_edits.push_back({m_toks[k + 1].at, m_toks[k + 1].text.size(), letters});
            return true;
        }
        return false;
    }
    // The components named by a matrix swizzle (`_m01`, `_12_13`) of a row or column matrix, as `xyzw` letters.
    static bool NarrowSwizzle(const std::string& sw, const Shape& m, std::string* letters) {
        std::vector<std::pair<int, int>> parts;
        if (!MatrixElements(sw, &parts)) return false;
        for (const auto& [r, c] : parts) {
            // One of the two is 0; a length not known (0) is not checked.
            if ((m.rows && r >= m.rows) || (m.columns && c >= m.columns) || (r && c)) return false;
            *letters += "xyzw"[r + c];
        }
        return !letters->empty();
    }
    // `transpose(v)` of a row or column is v; `mul(column, row)` is the matrix of their products (as vectors they
    // would give their dot product), made by a function of ours.
    bool NarrowCall(size_t i) {
        size_t close = Closing(i + 1);
        if (close == 0) return false;
        std::vector<std::pair<size_t, size_t>> args;
        size_t begin = i + 2;
        for (size_t k = begin; k <= close; k++) {
            if (k == close || m_toks[k].text == ",") {
                args.push_back({begin, k});
                begin = k + 1;
            } else if (IsOpen(m_toks[k])) {
                k = Closing(k);
                if (k == 0) return false;
            }
        }
        if (m_toks[i].text == "transpose") {
            if (args.size() != 1 || !Narrow(ShapeOf(args[0].first, args[0].second))) return false;
            m_edits.push_back({m_toks[i].at, m_toks[i].text.size(), ""});
            return true;
        }
        if (args.size() != 2) return false;
        const Shape a = ShapeOf(args[0].first, args[0].second), b = ShapeOf(args[1].first, args[1].second);
        if (!(Narrow(a) && a.columns == 1 && a.rows != 1 && Narrow(b) && b.rows == 1 && b.columns != 1))
            return false;
        // The functions are overloads of one name told apart by their operands' lengths: where a length is not
        // known, one for each length it may have.
        HelperUsed();
        for (int r = a.rows ? a.rows : 2; r <= (a.rows ? a.rows : 4); r++)
            for (int c = b.columns ? b.columns : 2; c <= (b.columns ? b.columns : 4); c++) m_outer.insert({r, c});
        m_edits.push_back({m_toks[i].at, m_toks[i].text.size(), "dx9_outer"});
        return true;
    }
    // The shape of the expression of tokens [from, to), as far as the text shows it: the operands of its operators
    // (each a number, a name with its members, indices and swizzles, a constructor, a cast, a call or an expression
    // in parentheses) taken together as the hardware class's compiler takes them. A row or column matrix is given
    // only when every other operand is a scalar or a matrix of that shape; anything the text does not show (a
    // structure, a name of no known type, a call of an unknown function) leaves the whole UNKNOWN.
    Shape ShapeOf(size_t from, size_t to, int depth = 0) const {
        // Bounded: expressions nested past 32 levels, or past the budget of the whole text, are not looked into.
        if (from >= to || depth > 32 || (m_shapeWork += to - from) > kShapeWork) return Shape();
        std::vector<Shape> operands;
        for (size_t k = from; k < to;) {
            size_t end = Operand(k, to, &operands, depth);
            if (end == 0) return Shape();
            if (end >= to) break;
            // One binary operator of one or two characters (`+`, `<=`, `&&`, `?`, `:`, ...).
            static const std::string kOperators = "+-*/%<>=!&|^?:";
            if (m_toks[end].kind != Token::PUNCT || kOperators.find(m_toks[end].text[0]) == std::string::npos)
                return Shape();
            k = end + 1;
            if (k < to && m_toks[k].glued && m_toks[k].kind == Token::PUNCT &&
                std::string("=&|<>").find(m_toks[k].text[0]) != std::string::npos)
                k++;
        }
        return Together(operands);
    }
    // The shape of operands taken together by componentwise operators: a row or column matrix when one is and the
    // others are scalars or of that shape; a scalar when all are; UNKNOWN otherwise.
    static Shape Together(const std::vector<Shape>& operands) {
        Shape narrow;
        bool scalars = !operands.empty();
        for (const Shape& m : operands) {
            if (m.kind == Shape::SCALAR) continue;
            scalars = false;
            if (!Narrow(m)) return Shape();
            if (narrow.kind == Shape::UNKNOWN) {
                narrow = m;
                continue;
            }
            // Of one shape: rows with rows, columns with columns, lengths equal where both are known.
            const bool row = m.rows == 1 && m.columns != 1, col = m.columns == 1 && m.rows != 1;
            const bool nrow = narrow.rows == 1 && narrow.columns != 1, ncol = narrow.columns == 1 && narrow.rows != 1;
            if (row != nrow || col != ncol) return Shape();
            if (row && m.columns && narrow.columns && m.columns != narrow.columns) return Shape();
            if (col && m.rows && narrow.rows && m.rows != narrow.rows) return Shape();
            if (!narrow.rows) narrow.rows = m.rows;
            if (!narrow.columns) narrow.columns = m.columns;
        }
        if (narrow.kind != Shape::UNKNOWN) return narrow;
        Shape m;
        if (scalars) m.kind = Shape::SCALAR;
        return m;
    }
    // One operand from token k (before `to`), its prefix operators and postfix members, indices and swizzles
    // included: its shape added to *shapes; returns the token after it, 0 when there is none.
    size_t Operand(size_t k, size_t to, std::vector<Shape>* shapes, int depth) const {
        while (k < to && m_toks[k].kind == Token::PUNCT &&
               (m_toks[k].text == "-" || m_toks[k].text == "+" || m_toks[k].text == "!" || m_toks[k].text == "~"))
            k++;
        if (k >= to) return 0;
        const Token& t = m_toks[k];
        Shape shape;
        int arrayLevels = 0;
        size_t end = 0, last;
        if (t.kind == Token::NUMBER || (t.text == "." && k + 1 < to && m_toks[k + 1].kind == Token::NUMBER &&
                                        m_toks[k + 1].glued)) {
            shape.kind = Shape::SCALAR;
            end = t.kind == Token::NUMBER ? k + 1 : k + 2;
        } else if (t.text == "(") {
            const size_t close = Closer(k);
            if (close == 0 || close >= to) return 0;
            if (AnyTypeAt(k + 1, &shape, &last) && last + 1 == close) {
                // A cast: the operand after it becomes its type.
                std::vector<Shape> cast;
                end = Operand(close + 1, to, &cast, depth + 1);
                if (end == 0) return 0;
            } else {
                shape = ShapeOf(k + 1, close, depth + 1);
                end = close + 1;
            }
        } else if (t.kind == Token::IDENT) {
            const bool call = k + 1 < to && m_toks[k + 1].text == "(";
            if (AnyTypeAt(k, &shape, &last)) {
                // A constructor.
                if (last + 1 >= to || m_toks[last + 1].text != "(" || Closer(last + 1) == 0) return 0;
                end = Closer(last + 1) + 1;
            } else if (call) {
                const size_t close = Closer(k + 1);
                if (close == 0 || close >= to) return 0;
                end = close + 1;
                shape = CallShape(k, close, depth);
            } else {
                if (m_declared.count(k)) return 0;
                if (const TypedName* n = Known(k)) {
                    shape = n->type;
                    arrayLevels = n->arrayLevels;
                }
                end = k + 1;
            }
        } else {
            return 0;
        }
        // Members, indices and swizzles after it.
        while (end < to) {
            if (m_toks[end].text == "[") {
                const size_t close = Closer(end);
                if (close == 0 || close >= to) return 0;
                end = close + 1;
                if (arrayLevels > 0) {
                    arrayLevels--;
                    continue;
                }
                Shape element;
                if (shape.kind == Shape::VECTOR || (shape.kind == Shape::MATRIX && shape.columns == 1)) {
                    element.kind = Shape::SCALAR;
                } else if (shape.kind == Shape::MATRIX && shape.columns > 1) {
                    element.kind = Shape::VECTOR;
                    element.columns = shape.columns;
                }
                shape = element;
                continue;
            }
            if (m_toks[end].text != "." || end + 1 >= to || m_toks[end + 1].kind != Token::IDENT) break;
            const std::string& name = m_toks[end + 1].text;
            end += 2;
            Shape next;
            if (arrayLevels == 0 && shape.kind != Shape::UNKNOWN) {
                // A swizzle: of components, or of matrix elements (`_m01`, `_11_22`).
                size_t count = name[0] == '_' ? std::count(name.begin(), name.end(), '_') : name.size();
                next.kind = count == 1 ? Shape::SCALAR : Shape::VECTOR;
                next.columns = (int)count;
            } else if (auto member = m_typedMembers.find(name); member != m_typedMembers.end()) {
                next = member->second.type;
                arrayLevels = member->second.arrayLevels;
                shape = next;
                continue;
            }
            shape = next;
            arrayLevels = 0;
        }
        shapes->push_back(arrayLevels ? Shape() : shape);
        return end;
    }
    // The shape of the call of tokens [k, close]: of a function the text declares, of `mul` and `transpose` of
    // their operands' shapes, of a componentwise standard function its operands' shapes together.
    Shape CallShape(size_t k, size_t close, int depth) const {
        const std::string& n = m_toks[k].text;
        if (k > 0 && m_toks[k - 1].text == ".") return Shape(); // a method
        std::vector<std::pair<size_t, size_t>> args;
        if (!SplitList(k + 2, ")", &args)) return Shape();
        std::vector<Shape> shapes;
        for (const auto& a : args) shapes.push_back(ShapeOf(a.first, a.second, depth + 1));
        Shape m;
        if (n == "transpose" && shapes.size() == 1 && shapes[0].kind == Shape::MATRIX) {
            m = shapes[0];
            std::swap(m.rows, m.columns);
            return m;
        }
        if (n == "mul" && shapes.size() == 2) return Product(shapes[0], shapes[1]);
        static const std::set<std::string> kComponentwise = {
            "abs",   "acos",  "asin",  "atan",   "atan2", "ceil",  "clamp",   "cos",     "cosh",  "degrees",
            "ddx",   "ddy",   "exp",   "exp2",   "floor", "fmod",  "frac",    "fwidth",  "lerp",  "log",
            "log10", "log2",  "mad",   "max",    "min",   "pow",   "radians", "round",   "rsqrt", "saturate",
            "sign",  "sin",   "sinh",  "smoothstep", "sqrt", "step", "tan",   "tanh",    "trunc", "rcp",
            "isnan", "isinf", "isfinite", "ldexp"};
        if (kComponentwise.count(n)) return Together(shapes);
        if (n == "dot" || n == "length" || n == "distance" || n == "determinant" || n == "any" || n == "all") {
            m.kind = Shape::SCALAR;
            return m;
        }
        auto f = m_typedFunctions.find(n);
        return f == m_typedFunctions.end() ? Shape() : f->second;
    }
    // The shape of mul(a, b) where one of them is a row or a column: a row (column) times a matrix (a matrix
    // times a column) is a row (column) of the matrix's columns (rows); a column times a row is their product
    // matrix, a row times a column one element. A scalar scales the other; a vector takes the place of a row or
    // column of its length.
    static Shape Product(Shape a, Shape b) {
        Shape m;
        if (a.kind == Shape::SCALAR) return b;
        if (b.kind == Shape::SCALAR) return a;
        if (!Narrow(a) && !Narrow(b)) return m;
        m.kind = Shape::MATRIX;
        const bool aRow = a.kind == Shape::MATRIX && a.rows == 1, bColumn = b.kind == Shape::MATRIX && b.columns == 1;
        if (aRow && b.kind == Shape::MATRIX) { // 1 x n times n x c
            m.rows = 1;
            m.columns = b.columns;
        } else if (bColumn && a.kind == Shape::MATRIX) { // r x n times n x 1
            m.rows = a.rows;
            m.columns = 1;
        } else if (a.kind == Shape::MATRIX && a.columns == 1 && b.kind == Shape::MATRIX && b.rows == 1) {
            m.rows = a.rows; // r x 1 times 1 x c
            m.columns = b.columns;
        } else if (aRow && b.kind == Shape::UNKNOWN) {
            m.rows = 1;
        } else if (bColumn && a.kind == Shape::UNKNOWN) {
            m.columns = 1;
        } else {
            return Shape();
        }
        return m;
    }
    // The row or column matrix the name at token i is, when it is one: a member after a '.', else the variable
    // of that name whose declaration is the innermost one around i.
    const TypedName* Known(size_t i) const {
        if (m_toks[i].kind != Token::IDENT) return nullptr;
        if (i > 0 && m_toks[i - 1].text == ".") {
            auto m = m_typedMembers.find(m_toks[i].text);
            return m == m_typedMembers.end() ? nullptr : &m->second;
        }
        auto v = m_typed.find(m_toks[i].text);
        if (v == m_typed.end()) return nullptr;
        // The declarations are in the text's order: the innermost one holding i is the last before it whose
        // scope reaches i (among a bounded number, so that a text declaring one name over and over stays linear).
        const std::vector<TypedName>& d = v->second;
        auto after = std::upper_bound(d.begin(), d.end(), i, [](size_t at, const TypedName& n) { return at < n.from; });
        for (int looked = 0; after != d.begin() && looked < 64; looked++)
            if ((--after)->to >= i) return &*after;
        return nullptr;
    }
    // The items of a list that starts at token `begin` and ends at `close`: token ranges between the commas of the
    // list's own level (empty items dropped). False when the list does not end before the line or the text does,
    // or a bracket inside it closes one it did not open.
    bool SplitList(size_t begin, const char* close, std::vector<std::pair<size_t, size_t>>* items) const {
        int depth = 0;
        for (size_t j = begin; j < m_toks.size(); j++) {
            const Token& t = m_toks[j];
            if (t.kind == Token::DIRECTIVE_END) return false;
            if (depth == 0 && (t.text == "," || t.text == close)) {
                if (j > begin) items->push_back({begin, j});
                begin = j + 1;
                if (t.text == close) return true;
                continue;
            }
            if (IsOpen(t)) depth++;
            else if (IsClose(t) && --depth < 0) return false;
        }
        return false;
    }
    // The token closing the bracket opened at token k, 0 when there is none, once the brackets are paired.
    size_t Closer(size_t k) const { return k < m_closer.size() ? m_closer[k] : 0; }
    // The token closing the bracket opened at token k, 0 when there is none.
    size_t Closing(size_t k) const {
        if (k >= m_toks.size() || !IsOpen(m_toks[k])) return 0;
        int depth = 0;
        for (size_t j = k; j < m_toks.size() && j - k < 4096; j++) {
            if (IsOpen(m_toks[j])) depth++;
            else if (IsClose(m_toks[j]) && --depth == 0) return j;
        }
        return 0;
    }
    // Blanks tokens from..to (line ends kept).
    void BlankTokens(size_t from, size_t to) {
        const size_t a = m_toks[from].at, b = m_toks[to].at + m_toks[to].text.size();
        std::string blank = m_text.substr(a, b - a);
        for (char& c : blank)
            if (c != '\n') c = ' ';
        m_edits.push_back({a, b - a, blank});
    }

    std::string m_text;
    std::vector<Token> m_toks;
    std::vector<Edit> m_edits;
    std::unordered_map<std::string, std::vector<TypedName>> m_typed; // variables and parameters
    std::unordered_map<std::string, TypedName> m_typedMembers;
    std::unordered_map<std::string, Shape> m_typedFunctions, m_aliases; // functions giving one; names of types
    std::set<size_t> m_declared; // tokens naming a variable where it is declared
    size_t m_declarationStart = 0;   // the first token of the top-level declaration being read
    std::set<std::pair<int, int>> m_outer; // the products of a column by a row used: rows, columns
    std::map<std::string, std::vector<std::pair<int, int>>> m_swizzles; // of computed matrices: elements by name
    size_t m_helpersAt = 0;                // where the functions for them go
    static constexpr size_t kNone = (size_t)-1;
    std::vector<size_t> m_opener; // for each closing bracket, the one it closes (kNone for an opening one)
    std::vector<size_t> m_closer; // for each opening bracket, the one closing it (0 for none)
    mutable size_t m_shapeWork = 0; // tokens looked at to tell the shapes of expressions
};

// ---- the front end ----

// Loops are unrolled before translation only when the unrolling cannot run away: when the module has at most two
// loops, each ending on an integer comparison, and no integer constant beyond 64 (at most 64 x 64 rounds).
bool LoopsAreSmall(const std::vector<unsigned>& w) {
    std::unordered_map<uint32_t, uint32_t> defOp;       // result id -> opcode
    std::unordered_map<uint32_t, uint32_t> branchCond;  // block -> condition of its conditional branch
    std::unordered_map<uint32_t, uint32_t> branchTo;    // block -> target of its unconditional branch
    std::unordered_map<uint32_t, bool> intType;
    std::vector<uint32_t> headers;
    bool bigConstant = false;
    uint32_t block = 0;
    for (size_t at = 5; at < w.size();) {
        uint32_t wc = w[at] >> 16, op = w[at] & 0xFFFF;
        if (wc == 0 || at + wc > w.size()) return false;
        const unsigned* o = &w[at + 1];
        if (op == spv::OpTypeInt && wc >= 2) intType[o[0]] = true;
        if (op == spv::OpConstant && wc >= 4 && intType.count(o[0]) && ((int32_t)o[2] > 64 || (int32_t)o[2] < -64))
            bigConstant = true;
        if (op == spv::OpLabel && wc >= 2) block = o[0];
        if (op == spv::OpLoopMerge) headers.push_back(block);
        if (op == spv::OpBranchConditional && wc >= 2) branchCond[block] = o[0];
        if (op == spv::OpBranch && wc >= 2) branchTo[block] = o[0];
        // Instructions with a result type and a result: remember what made the result.
        if (wc >= 3 && op >= spv::OpIEqual && op <= spv::OpFUnordGreaterThanEqual) defOp[o[1]] = op;
        at += wc;
    }
    if (headers.empty()) return true;
    if (headers.size() > 2 || bigConstant) return false;
    for (uint32_t h : headers) {
        uint32_t b = branchCond.count(h) ? h : branchTo.count(h) ? branchTo[h] : 0;
        auto c = branchCond.find(b);
        if (c == branchCond.end()) return false;
        auto d = defOp.find(c->second);
        if (d == defOp.end() || d->second < spv::OpIEqual || d->second > spv::OpSLessThanEqual) return false;
    }
    return true;
}

// The program's size in words once every loop is unrolled: each loop's body (its nested loops at their own
// unrolled size) repeated as often as the constant its condition compares with, or 64 rounds without one.
double UnrolledWords(const std::vector<unsigned>& w, bool markedOnly = false) {
    std::unordered_map<uint32_t, bool> intType;
    std::unordered_map<uint32_t, double> intConst;
    std::unordered_map<uint32_t, size_t> labelPos;
    std::unordered_map<uint32_t, std::pair<uint32_t, uint32_t>> compared; // comparison -> its operands
    std::unordered_map<uint32_t, uint32_t> branchCond, branchTo;
    struct Loop {
        size_t begin = 0, end = 0;
        uint32_t header = 0, merge = 0;
        double rounds = 64;
        bool marked = false; // the text asks for it to be unrolled
    };
    std::vector<Loop> loops;
    uint32_t block = 0;
    size_t blockPos = 0;
    for (size_t at = 5; at < w.size();) {
        uint32_t wc = w[at] >> 16, op = w[at] & 0xFFFF;
        if (wc == 0 || at + wc > w.size()) return 1e18;
        const unsigned* o = &w[at + 1];
        if (op == spv::OpTypeInt && wc >= 2) intType[o[0]] = true;
        if (op == spv::OpConstant && wc >= 4 && intType.count(o[0])) intConst[o[1]] = std::fabs((double)(int32_t)o[2]);
        if (op == spv::OpLabel && wc >= 2) {
            block = o[0];
            blockPos = at;
            labelPos[block] = at;
        }
        if (op == spv::OpLoopMerge && wc >= 3)
            loops.push_back({blockPos, 0, block, o[0], 64, wc >= 4 && (o[2] & spv::LoopControlUnrollMask) != 0});
        if (op == spv::OpBranchConditional && wc >= 2) branchCond[block] = o[0];
        if (op == spv::OpBranch && wc >= 2) branchTo[block] = o[0];
        if (wc >= 5 && op >= spv::OpIEqual && op <= spv::OpFUnordGreaterThanEqual) compared[o[1]] = {o[2], o[3]};
        at += wc;
    }
    for (Loop& l : loops) {
        auto m = labelPos.find(l.merge);
        l.end = m != labelPos.end() && m->second > l.begin ? m->second : w.size();
        uint32_t b = branchCond.count(l.header) ? l.header : branchTo.count(l.header) ? branchTo[l.header] : 0;
        auto c = branchCond.find(b);
        if (c == branchCond.end()) continue;
        auto cmp = compared.find(c->second);
        if (cmp == compared.end()) continue;
        double bound = -1;
        for (uint32_t operand : {cmp->second.first, cmp->second.second})
            if (intConst.count(operand)) bound = std::max(bound, intConst[operand]);
        if (bound >= 0) l.rounds = std::max(1.0, bound);
        else if (markedOnly && l.marked) return 1e18; // no count to unroll by
    }
    // Only the loops the text marks: the others stay loops, their words counted once.
    if (markedOnly)
        for (Loop& l : loops)
            if (!l.marked) l.rounds = 1;
    // Innermost first: a loop's cost replaces its words in the loop around it.
    std::vector<double> cost(loops.size());
    std::vector<size_t> order(loops.size());
    for (size_t i = 0; i < order.size(); i++) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return loops[a].end - loops[a].begin < loops[b].end - loops[b].begin; });
    double total = (double)w.size();
    for (size_t k = 0; k < order.size(); k++) {
        const Loop& l = loops[order[k]];
        double inner = (double)(l.end - l.begin);
        for (size_t j = 0; j < k; j++) {
            const Loop& c = loops[order[j]];
            bool direct = c.begin > l.begin && c.end <= l.end;
            for (size_t q = j + 1; q < k && direct; q++) {
                const Loop& mid = loops[order[q]];
                if (mid.begin > l.begin && mid.end <= l.end && mid.begin < c.begin && c.end <= mid.end) direct = false;
            }
            if (direct) inner += cost[order[j]] - (double)(c.end - c.begin);
        }
        cost[order[k]] = l.rounds * inner;
        bool outermost = true;
        for (const Loop& o : loops)
            if (&o != &l && o.begin < l.begin && l.end <= o.end) outermost = false;
        if (outermost) total += cost[order[k]] - (double)(l.end - l.begin);
    }
    return total;
}

const char* const kTooSlow = "the program takes too long to compile\n";

// Each call of a function stands in a block of its own (what comes before it and after it goes on in blocks of
// their own). The optimiser inlines a call by moving what stands before it and after it in its block into new
// blocks: in a block of thousands of calls (a library of helpers each called once) that is a move of the whole
// block for every call, and so it is for a chain of helpers each calling the next, where the inlined bodies pile up
// around the next call; the compile then grows with the square of the text. A loop's header block is left whole
// (its back edge names it), and a block's successors that take values by their predecessor (OpPhi) name the last
// of its pieces.
bool IsTerminator(uint32_t op) {
    return op == spv::OpBranch || op == spv::OpBranchConditional || op == spv::OpSwitch || op == spv::OpKill ||
           op == spv::OpReturn || op == spv::OpReturnValue || op == spv::OpUnreachable ||
           op == spv::OpTerminateInvocation;
}

void SplitBlocksAtCalls(std::vector<uint32_t>& words) {
    if (words.size() < 5) return;
    uint32_t bound = words[3];
    std::vector<uint32_t> out(words.begin(), words.begin() + 5);
    out.reserve(words.size() + words.size() / 8);
    std::unordered_map<uint32_t, uint32_t> lastPiece; // a block split, by its label: the label of its last piece
    size_t at = 5;
    auto length = [&](size_t i) { return std::max<size_t>(words[i] >> 16, 1); };
    while (at < words.size()) {
        const uint32_t op = words[at] & 0xFFFF;
        if (op != spv::OpLabel || length(at) < 2 || at + length(at) > words.size()) {
            const size_t n = std::min(length(at), words.size() - at);
            out.insert(out.end(), words.begin() + (long)at, words.begin() + (long)(at + n));
            at += n;
            continue;
        }
        // The block: from its label to its terminator.
        const uint32_t label = words[at + 1];
        size_t end = at;
        bool loopHeader = false;
        for (; end < words.size() && end + length(end) <= words.size(); end += length(end)) {
            const uint32_t o = words[end] & 0xFFFF;
            loopHeader = loopHeader || o == spv::OpLoopMerge;
            if (IsTerminator(o)) {
                end += length(end);
                break;
            }
        }
        end = std::min(end, words.size());
        uint32_t piece = label;
        bool opened = false; // the piece holds more than its label and the block's phis and variables
        for (size_t i = at; i < end; i += length(i)) {
            const size_t n = std::min(length(i), end - i);
            const uint32_t o = words[i] & 0xFFFF;
            const bool split = !loopHeader && o == spv::OpFunctionCall;
            // Split before the call when the piece holds anything of its own.
            if (split && opened) {
                piece = bound++;
                out.insert(out.end(), {2u << 16 | spv::OpBranch, piece, 2u << 16 | spv::OpLabel, piece});
            }
            out.insert(out.end(), words.begin() + (long)i, words.begin() + (long)(i + n));
            opened = opened || (o != spv::OpLabel && o != spv::OpPhi && o != spv::OpVariable);
            if (!split || i + n >= end) continue;
            // Split after the call unless only the block's end (its merge and terminator) follows.
            const uint32_t next = words[i + n] & 0xFFFF;
            if (IsTerminator(next) || next == spv::OpSelectionMerge) continue;
            piece = bound++;
            out.insert(out.end(), {2u << 16 | spv::OpBranch, piece, 2u << 16 | spv::OpLabel, piece});
            opened = false;
        }
        if (piece != label) lastPiece[label] = piece;
        at = end;
    }
    if (!lastPiece.empty())
        for (size_t i = 5; i < out.size(); i += std::max<size_t>(out[i] >> 16, 1)) {
            const size_t n = out[i] >> 16;
            if ((out[i] & 0xFFFF) != spv::OpPhi || i + n > out.size()) continue;
            for (size_t k = i + 4; k < i + n; k += 2) {
                auto found = lastPiece.find(out[k]);
                if (found != lastPiece.end()) out[k] = found->second;
            }
        }
    out[3] = bound;
    words.swap(out);
}

// ldexp with a float exponent (as the HLSL front end gives it, which the optimiser does not take) becomes x * exp2(e).
void LdexpByExp2(std::vector<uint32_t>& words) {
    if (words.size() < 5) return;
    uint32_t set = 0;
    std::unordered_map<uint32_t, uint32_t> typeOf;
    std::unordered_map<uint32_t, bool> intType;
    bool any = false;
    for (size_t at = 5; at < words.size();) {
        uint32_t wc = words[at] >> 16, op = words[at] & 0xFFFF;
        if (wc == 0 || at + wc > words.size()) return;
        const uint32_t* o = &words[at + 1];
        if (op == spv::OpExtInstImport && wc >= 6 && std::strncmp((const char*)&o[1], "GLSL.std.450", 12) == 0) set = o[0];
        if (op == spv::OpTypeInt && wc >= 2) intType[o[0]] = true;
        if (op == spv::OpTypeVector && wc >= 3 && intType.count(o[1])) intType[o[0]] = true;
        bool hasResult = false, hasType = false;
        spv::HasResultAndType((spv::Op)op, &hasResult, &hasType);
        if (hasResult && hasType && wc >= 3) typeOf[o[1]] = o[0];
        any = any || (op == spv::OpExtInst && wc == 7 && o[2] == set && o[3] == GLSLstd450Ldexp);
        at += wc;
    }
    if (!any) return;
    std::vector<uint32_t> out(words.begin(), words.begin() + 5);
    for (size_t at = 5; at < words.size();) {
        uint32_t wc = words[at] >> 16, op = words[at] & 0xFFFF;
        const uint32_t* o = &words[at + 1];
        if (op == spv::OpExtInst && wc == 7 && o[2] == set && o[3] == GLSLstd450Ldexp && !intType.count(typeOf[o[5]])) {
            uint32_t power = out[3]++; // a fresh id
            out.insert(out.end(), {6u << 16 | spv::OpExtInst, o[0], power, set, (uint32_t)GLSLstd450Exp2, o[5]});
            out.insert(out.end(), {5u << 16 | spv::OpFMul, o[0], o[1], o[4], power});
        } else {
            out.insert(out.end(), words.begin() + (long)at, words.begin() + (long)(at + wc));
        }
        at += wc;
    }
    words.swap(out);
}

// Calls of functions the front end knows by name but has no operation for (noise, msad4 and the like): left in,
// the code generator would call a function that has no body.
struct UnmadeCalls : glslang::TIntermTraverser {
    std::string found;
    bool visitAggregate(glslang::TVisit, glslang::TIntermAggregate* n) override {
        if (n->getOp() == glslang::EOpFunctionCall && !n->isUserDefined() && found.empty()) {
            std::string name(n->getName().c_str());
            found = name.substr(0, name.find('('));
        }
        return found.empty();
    }
};

// The front end's compile of a stage. In the compile child its report is also written to the standard output as it is
// made, which there goes to the game at once: the cause the front end gave before it stopped is not lost with it.
// (The report is held in a member the front end keeps to itself; it is reached through a pointer to that member,
// as the front end's library is built without the type information a class derived from its own would need.)
struct FrontEndReport : glslang::TShader {
    static TInfoSink* glslang::TShader::*Member() { return &FrontEndReport::infoSink; }
};

void EchoReport(glslang::TShader& sh, bool echo) {
    if (echo) (sh.*FrontEndReport::Member())->info.setOutputStream(glslang::EString | glslang::EStdOut);
}

// The front end's link looks for recursion, and for the functions the entry point reaches (those without a body
// refused, the others dropped), by going over its whole list of calls for each call it follows: the time grows
// with the square of the calls. For a text of many calls the same is done here over a table of the calls, and the
// front end's list is emptied before its link (which then keeps the functions left). A recursion, or a call of a
// function without a body, is left for the front end to report as it does.
struct FrontEndCalls : glslang::TIntermediate {
    static auto Member() { return &FrontEndCalls::callGraph; }
};

bool PruneUncalled(glslang::TIntermediate& im) {
    auto& calls = im.*FrontEndCalls::Member();
    if (calls.size() < 64 || !im.getTreeRoot() || !im.getTreeRoot()->getAsAggregate()) return false;
    std::unordered_map<std::string, std::vector<std::string>> callees;
    for (const auto& call : calls) callees[call.caller.c_str()].push_back(call.callee.c_str());
    // Recursion: a depth-first walk that meets a function still on its path.
    std::unordered_map<std::string, int> state; // 1 on the path, 2 done
    for (const auto& start : callees) {
        if (state[start.first]) continue;
        std::vector<std::pair<const std::string*, size_t>> path = {{&start.first, 0}};
        state[start.first] = 1;
        while (!path.empty()) {
            auto& [name, next] = path.back();
            auto out = callees.find(*name);
            if (out == callees.end() || next >= out->second.size()) {
                state[*name] = 2;
                path.pop_back();
                continue;
            }
            const std::string& callee = out->second[next++];
            int& s = state[callee];
            if (s == 1) return false;
            if (s == 0) {
                s = 1;
                path.push_back({&callee, 0});
            }
        }
    }
    // The functions the entry point reaches.
    std::unordered_map<std::string, bool> reached = {{im.getEntryPointMangledName(), true}};
    std::vector<std::string> todo = {im.getEntryPointMangledName()};
    while (!todo.empty()) {
        auto out = callees.find(todo.back());
        todo.pop_back();
        if (out == callees.end()) continue;
        for (const std::string& callee : out->second)
            if (reached.emplace(callee, true).second) todo.push_back(callee);
    }
    glslang::TIntermSequence& globals = im.getTreeRoot()->getAsAggregate()->getSequence();
    std::unordered_map<std::string, bool> bodies;
    for (TIntermNode* node : globals)
        if (node && node->getAsAggregate() && node->getAsAggregate()->getOp() == glslang::EOpFunction)
            bodies[node->getAsAggregate()->getName().c_str()] = true;
    for (const auto& r : reached)
        if (!bodies.count(r.first) && r.first != im.getEntryPointMangledName()) return false;
    globals.erase(std::remove_if(globals.begin(), globals.end(),
                                 [&](TIntermNode* node) {
                                     const glslang::TIntermAggregate* f = node ? node->getAsAggregate() : nullptr;
                                     return f && f->getOp() == glslang::EOpFunction && !reached.count(f->getName().c_str());
                                 }),
                  globals.end());
    calls.clear();
    return true;
}

// The tokens of the text once the front end's preprocessor has run (its macros expanded, each guarded part taken
// once), within kMaxTokens. A text the preprocessor refuses is left for the compile to report.
bool FewEnoughTokens(const char* text, size_t length, EShLanguage stage, EShMessages msg, bool echo,
                     std::string* error) {
    glslang::TShader sh(stage);
    EchoReport(sh, echo);
    const char* strings[1] = {text};
    const int lengths[1] = {(int)length};
    sh.setStringsWithLengths(strings, lengths, 1);
    sh.setEntryPoint("main");
    sh.setEnvInput(glslang::EShSourceHlsl, stage, glslang::EShClientOpenGL, 100);
    std::string expanded;
    glslang::TShader::ForbidIncluder includer;
    if (!sh.preprocess(GetDefaultResources(), 100, ENoProfile, false, false, msg, &expanded, includer)) return true;
    size_t tokens = 0;
    for (const Token& t : Tokenize(expanded.data(), expanded.size())) tokens += t.kind != Token::DIRECTIVE_END;
    if (tokens <= kMaxTokens) return true;
    *error = "the program is too long (" + std::to_string(tokens) + " tokens once preprocessed, at most " +
             std::to_string(kMaxTokens) + ")\n";
    return false;
}

bool ToSpirv(const char* text, size_t length, bool pixel, int64_t deadline, bool echo, std::vector<uint32_t>* spirv,
             std::string* error) {
    static std::once_flag once;
    std::call_once(once, [] { glslang::InitializeProcess(); });
    if (!CheckText(text, length, error)) return false;
    EShLanguage stage = pixel ? EShLangFragment : EShLangVertex;
    EShMessages msg = (EShMessages)(EShMsgReadHlsl | EShMsgHlslDX9Compatible | EShMsgSpvRules);
    if (!FewEnoughTokens(text, length, stage, msg, echo, error)) return false;
    const std::string source = Dx9Text(text, length).Rewritten();
    glslang::TShader sh(stage);
    EchoReport(sh, echo);
    const char* strings[1] = {source.c_str()};
    const int lengths[1] = {(int)source.size()};
    sh.setStringsWithLengths(strings, lengths, 1);
    sh.setEntryPoint("main");
    sh.setEnvInput(glslang::EShSourceHlsl, stage, glslang::EShClientOpenGL, 100);
    sh.setEnvClient(glslang::EShClientOpenGL, glslang::EShTargetOpenGL_450);
    sh.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
    sh.setEnvTargetHlslFunctionality1();
    sh.setAutoMapLocations(true);
    bool ok = sh.parse(GetDefaultResources(), 100, false, msg);
    std::string log = sh.getInfoLog();
    // A compile that reports anything (warnings included) has failed, except for the front end's note that a
    // hint on a loop or a switch ([fastopt], [forcecase], [call]) is not one it acts on: the hints are the
    // language's own and change nothing the program computes; and its note that a register named for a profile
    // (`register(ps_3_0, c4)`) is taken whatever the profile: uniforms are found by their names.
    std::string reported;
    for (size_t at = 0; at < log.size();) {
        size_t end = log.find('\n', at);
        end = end == std::string::npos ? log.size() : end + 1;
        std::string line = log.substr(at, end - at);
        if (!(line.rfind("WARNING:", 0) == 0 && (line.find("attribute does not apply to a loop") != std::string::npos ||
                                                  line.find("attribute does not apply to a switch") != std::string::npos ||
                                                  line.find("ignoring shader_profile") != std::string::npos)))
            reported += line;
        at = end;
    }
    if (!ok || reported.find("ERROR") != std::string::npos || reported.find("WARNING") != std::string::npos) {
        *error = log.empty() ? "compilation failed\n" : log;
        return false;
    }
    glslang::TProgram program;
    program.addShader(&sh);
    const bool pruned = sh.getIntermediate() && PruneUncalled(*sh.getIntermediate());
    if (!program.link(pruned ? (EShMessages)(msg | EShMsgKeepUncalled) : msg) || !program.getIntermediate(stage)) {
        *error = program.getInfoLog();
        if (error->empty()) *error = "link failed\n";
        return false;
    }
    // A text without its entry point (an empty or blank one among them) is no program: the front end only warns.
    if (program.getIntermediate(stage)->getNumEntryPoints() < 1 || !program.getIntermediate(stage)->getTreeRoot()) {
        *error = "ERROR: 'main' : entry point not found\n";
        return false;
    }
    UnmadeCalls unmade;
    if (auto* root = program.getIntermediate(stage)->getTreeRoot()) root->traverse(&unmade);
    if (!unmade.found.empty()) {
        *error = "ERROR: '" + unmade.found + "' : intrinsic function not available in vertex or pixel programs\n";
        return false;
    }
    std::vector<unsigned> words;
    glslang::SpvOptions options;
    options.disableOptimizer = true;
    glslang::GlslangToSpv(*program.getIntermediate(stage), words, &options);
    LdexpByExp2(words);
    SplitBlocksAtCalls(words);
    if (Platform_MonotonicMicroseconds() > deadline) {
        *error = kTooSlow;
        return false;
    }
    // Loops are unrolled when all of them are small and their unrolled program stays small. Otherwise the loops the
    // text marks [unroll] are, when each compares with a constant and the program with only them unrolled stays
    // small, and the device runs the others as loops. The optimiser unrolls only loops that ask for it.
    // A loop the text marks [unroll] that cannot be unrolled is refused, as the text asks for what cannot be had.
    const bool unroll = UnrolledWords(words) <= (double)kMaxUnrolledWords && LoopsAreSmall(words);
    const bool unrollMarked = !unroll && UnrolledWords(words, true) <= (double)kMaxUnrolledWords;
    for (size_t at = 5; at < words.size();) {
        uint32_t wc = words[at] >> 16;
        if (wc == 0) break;
        if ((words[at] & 0xFFFF) == spv::OpLoopMerge && wc >= 4 && at + 3 < words.size()) {
            const bool marked = (words[at + 3] & spv::LoopControlUnrollMask) != 0;
            if (!unroll && marked && !unrollMarked) {
                *error = "the device cannot run this program: a loop marked to be unrolled is too long to unroll\n";
                return false;
            }
            uint32_t control = words[at + 3] & ~(uint32_t)(spv::LoopControlDontUnrollMask | spv::LoopControlUnrollMask);
            words[at + 3] = control | (unroll || marked ? spv::LoopControlUnrollMask : spv::LoopControlDontUnrollMask);
        }
        at += wc;
    }
    // The passes run in groups with the deadline looked at between them. The first two groups are the start of the
    // legalisation: the returns of each function merged into one, then the calls inlined (ours first, see
    // Graphics_ShaderInline.cpp, the optimiser's for the calls ours leaves) and the functions no longer called
    // dropped, with the blocks the calls were split into merged again at once: the passes after them take values
    // from one block to the next in time that grows with the square of the blocks they cross.
    std::string optLog;
    for (int group = -2; group < 4; group++) {
        if (group == -1) {
            const ShaderInline inlined = GR_Shader_InlineCalls(words, deadline, error);
            if (inlined == ShaderInline::TooSlow) *error = kTooSlow;
            if (inlined != ShaderInline::Done) return false;
        }
        spvtools::Optimizer opt(SPV_ENV_UNIVERSAL_1_0);
        opt.SetMessageConsumer([&](spv_message_level_t, const char*, const spv_position_t&, const char* m) {
            optLog += m;
            optLog += "\n";
        });
        if (group == -2)
            opt.RegisterPass(spvtools::CreateWrapOpKillPass())
                .RegisterPass(spvtools::CreateDeadBranchElimPass())
                .RegisterPass(spvtools::CreateMergeReturnPass());
        if (group == -1)
            opt.RegisterPass(spvtools::CreateEliminateDeadFunctionsPass())
                .RegisterPass(spvtools::CreateInlineExhaustivePass())
                .RegisterPass(spvtools::CreateEliminateDeadFunctionsPass())
                .RegisterPass(spvtools::CreateBlockMergePass());
        if (group == 0) opt.RegisterLegalizationPasses().RegisterPass(spvtools::CreateBlockMergePass());
        if (group == 2) opt.RegisterPass(spvtools::CreateLoopUnrollPass(true));
        if (group == 1 || group == 3) opt.RegisterPerformancePasses();
        // The optimiser's own check of the module before each group is not run: it takes time growing with the
        // square of the functions and blocks, and all of this runs in the compile child, where a module the front
        // end made wrong can only end the child; the translation checks every word it reads.
        spvtools::OptimizerOptions runOptions;
        runOptions.set_run_validator(false);
        if (!opt.Run(words.data(), words.size(), spirv, runOptions)) {
            *error = "the optimiser refused the program: " + optLog;
            return false;
        }
        if (Platform_MonotonicMicroseconds() > deadline) {
            *error = kTooSlow;
            return false;
        }
        words.swap(*spirv);
    }
    words.swap(*spirv);
    return true;
}

// ---- the translation ----

struct Fail {
    std::string why;
    std::string declared = ""; // a name whose declaration in the text the refusal points to, by its line
};

struct TypeInfo {
    uint32_t op = 0;
    uint32_t elem = 0;   // vector, matrix (column type), array, pointer: the element type
    uint32_t count = 0;  // vector size, matrix columns, array length
    uint32_t storage = 0;
    bool isSigned = false;
    std::vector<uint32_t> members;
};

struct Ptr {
    uint32_t var = 0;
    std::vector<uint32_t> path; // constant indices (0 where the index is computed)
    uint32_t type = 0;          // pointee type
    // Indices computed by the program: the position in the path and the slot holding the index.
    std::vector<std::pair<size_t, int>> dynamic;
};

struct Value {
    std::vector<int> slots;
    int stage = -1; // sampled image or image: its sampler stage
};

enum SlotKind { SK_CONST, SK_UNIFORM, SK_TEMP };

class Translator {
public:
    // spread: the members of structures ("Type.member") that are matrices of one row or column written as vectors
    // and take a register for each element.
    Translator(const std::vector<uint32_t>& w, bool pixel, int64_t deadline, std::set<std::string> spread = {})
        : W(w), m_pixel(pixel), m_deadline(deadline), m_spread(std::move(spread)) {}

    void Run(CompiledStage* out);

private:
    const std::vector<uint32_t>& W;
    bool m_pixel;
    int64_t m_deadline;
    std::set<std::string> m_spread;
    std::unordered_map<uint32_t, TypeInfo> types;
    std::unordered_map<uint32_t, std::string> names;
    std::map<std::pair<uint32_t, uint32_t>, std::string> memberNames;
    std::unordered_map<uint32_t, std::string> semantics;
    std::unordered_map<uint32_t, uint32_t> builtins, bindings;
    std::map<std::pair<uint32_t, uint32_t>, bool> rowMajor;
    std::unordered_map<uint32_t, uint32_t> varType, varStorage; // variable -> pointee type, storage class
    std::unordered_map<uint32_t, double> constScalar;
    std::unordered_map<uint32_t, Value> values;
    std::unordered_map<uint32_t, uint32_t> valueType; // value -> its type, for extraction
    std::unordered_map<uint32_t, Ptr> ptrs;
    std::unordered_map<uint32_t, std::vector<int>> memory; // Function, Private and Output variables
    std::unordered_map<uint32_t, int> samplerStage;
    // Uniform blocks: each top-level member's first register (by block variable, member).
    std::map<std::pair<uint32_t, uint32_t>, int> memberReg;
    uint32_t entry = 0;
    // Slots.
    std::vector<uint8_t> kind;
    std::vector<int> index;
    std::vector<float> consts;
    std::map<uint32_t, int> constSlot;
    std::vector<uint16_t> uniformRefs;
    std::map<int, int> uniformSlot;
    int temps = 0;
    std::vector<rdev::ShaderInstr> code;
    std::vector<std::array<int, 4>> args;
    int killSlot = -1;
    bool quads = false; // derivatives are taken

    [[noreturn]] static void Refuse(const std::string& why) { throw Fail{why}; }

    int NewSlot(SlotKind k, int idx) {
        if (kind.size() > 60000) Refuse("the program is too large");
        if ((kind.size() & 1023) == 0 && Platform_MonotonicMicroseconds() > m_deadline)
            Refuse("the program takes too long to compile");
        kind.push_back((uint8_t)k);
        index.push_back(idx);
        return (int)kind.size() - 1;
    }
    int Const(float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        auto it = constSlot.find(bits);
        if (it != constSlot.end()) return it->second;
        consts.push_back(v);
        int s = NewSlot(SK_CONST, (int)consts.size() - 1);
        constSlot[bits] = s;
        return s;
    }
    int Uniform(int regComp) {
        auto it = uniformSlot.find(regComp);
        if (it != uniformSlot.end()) return it->second;
        uniformRefs.push_back((uint16_t)regComp);
        int s = NewSlot(SK_UNIFORM, (int)uniformRefs.size() - 1);
        uniformSlot[regComp] = s;
        return s;
    }
    int Temp() { return NewSlot(SK_TEMP, temps++); }
    std::vector<uint8_t> VaryingSlots() const;
    void ShareReciprocals();
    void ReciprocalsForExp(const std::vector<rdev::ShaderBinding>& outputs);
    int Emit(uint8_t op, int a, int b = 0, int c = 0, uint8_t imm = 0) {
        int d = Temp();
        rdev::ShaderInstr I;
        I.op = op;
        I.imm = imm;
        code.push_back(I);
        args.push_back({d, a, b, c});
        if (code.size() > 200000) Refuse("the program is too large");
        return d;
    }

    int Gather(int indexSlot, int regComp, int count, int stride) {
        int d = Temp();
        rdev::ShaderInstr I;
        I.op = rdev::SHOP_GATHER;
        I.imm = (uint8_t)stride;
        code.push_back(I);
        args.push_back({d, indexSlot, -1 - regComp, -1 - count}); // numbers, not slots: kept as they are
        return d;
    }
    // Calls f(path, -1) with every computed index at 0, then f(path, match) for each other choice of the computed
    // indices, match being the slot that is 1 where the program's indices make that choice.
    template <class F> void ForEachChoice(const Ptr& p, F f) {
        f(p.path, -1);
        if (p.dynamic.empty()) return;
        std::vector<uint32_t> lengths;
        uint32_t t = varType[p.var];
        size_t total = 1;
        for (size_t i = 0; i < p.path.size(); i++) {
            for (const auto& d : p.dynamic)
                if (d.first == i) {
                    const TypeInfo& at = Type(t);
                    if (at.op != spv::OpTypeArray && at.op != spv::OpTypeVector && at.op != spv::OpTypeMatrix)
                        Refuse("a computed index into a structure");
                    lengths.push_back(at.count);
                    total *= at.count;
                }
            int ignored = 0;
            t = Step(t, p.path[i], &ignored);
        }
        if (total > 1024) Refuse("an array indexed by computed values with too many elements");
        std::vector<uint32_t> path = p.path;
        for (size_t choice = 1; choice < total; choice++) {
            size_t rest = choice;
            int match = -1;
            for (size_t k = 0; k < p.dynamic.size(); k++) {
                uint32_t e = (uint32_t)(rest % lengths[k]);
                rest /= lengths[k];
                path[p.dynamic[k].first] = e;
                match = PredAnd(match, Emit(rdev::SHOP_EQ, p.dynamic[k].second, Const((float)e)));
            }
            f(path, match);
        }
    }

    const TypeInfo& Type(uint32_t id) {
        auto it = types.find(id);
        if (it == types.end()) Refuse("unknown type");
        return it->second;
    }
    // Scalars in a value of the type, flattened (vectors by component, matrices by column, arrays, structs).
    int Count(uint32_t id, int depth = 0) {
        if (depth > 16) Refuse("types nested too deeply");
        const TypeInfo& t = Type(id);
        switch (t.op) {
        case spv::OpTypeBool:
        case spv::OpTypeInt:
        case spv::OpTypeFloat: return 1;
        case spv::OpTypeVector:
        case spv::OpTypeMatrix:
        case spv::OpTypeArray: {
            long n = (long)t.count * Count(t.elem, depth + 1);
            if (n > 4096) Refuse("a value too large");
            return (int)n;
        }
        case spv::OpTypeStruct: {
            int n = 0;
            for (uint32_t m : t.members) n += Count(m, depth + 1);
            if (n > 4096) Refuse("a value too large");
            return n;
        }
        default: Refuse("a value of a kind the device does not have");
        }
    }
    // Offset of a member or element within the flattened type; returns the sub-type.
    uint32_t Step(uint32_t type, uint32_t idx, int* offset) {
        const TypeInfo& t = Type(type);
        switch (t.op) {
        case spv::OpTypeVector:
        case spv::OpTypeMatrix:
        case spv::OpTypeArray:
            if (idx >= t.count) Refuse("an index out of range");
            *offset += (int)idx * Count(t.elem);
            return t.elem;
        case spv::OpTypeStruct:
            if (idx >= t.members.size()) Refuse("a member out of range");
            for (uint32_t k = 0; k < idx; k++) *offset += Count(t.members[k]);
            return t.members[idx];
        default: Refuse("indexing into a scalar");
        }
    }
    uint32_t ConstIndex(uint32_t id) {
        auto it = constScalar.find(id);
        if (it == constScalar.end()) Refuse("indexing by a computed value");
        double v = it->second;
        if (!(v >= 0 && v < 65536)) Refuse("an index out of range");
        return (uint32_t)v;
    }
    const Value& Get(uint32_t id) {
        auto it = values.find(id);
        if (it == values.end()) Refuse("a value used before it is made");
        return it->second;
    }
    const std::vector<int>& S(uint32_t id) { return Get(id).slots; }

    // A member of a structure declared as a matrix of one row (one column when row-major) that the text's pre-pass
    // wrote as a vector: the hardware class gives each of its columns (rows) a register of its own, its element in
    // the first component, so the structure's registers are laid out so.
    bool Spread(uint32_t type, uint32_t member) {
        if (m_spread.empty() || Type(type).op != spv::OpTypeStruct || member >= Type(type).members.size() ||
            Type(Type(type).members[member]).op != spv::OpTypeVector)
            return false;
        auto n = names.find(type);
        auto m = memberNames.find({type, member});
        return n != names.end() && m != memberNames.end() && m_spread.count(n->second + "." + m->second);
    }

    // Registers of a uniform of the type (matrices: one register per row when row-major, per column otherwise).
    int Regs(uint32_t type, bool rowMaj) {
        const TypeInfo& t = Type(type);
        switch (t.op) {
        case spv::OpTypeBool:
        case spv::OpTypeInt:
        case spv::OpTypeFloat:
        case spv::OpTypeVector: return 1;
        case spv::OpTypeMatrix: return rowMaj ? (int)Type(t.elem).count : (int)t.count;
        case spv::OpTypeArray: return (int)t.count * Regs(t.elem, rowMaj);
        case spv::OpTypeStruct: {
            // Each member starts a register of its own.
            int n = 0;
            for (uint32_t m = 0; m < t.members.size(); m++)
                n += Spread(type, m) ? (int)Type(t.members[m]).count
                                     : Regs(t.members[m], rowMajor.count({type, m}) ? rowMajor[{type, m}] : false);
            if (n > rdev::kShaderRegisters) Refuse("more constants than the device has registers");
            return n;
        }
        default: Refuse("a uniform of a kind the device does not have");
        }
    }
    // The register and component of each flattened scalar of a uniform of the type at register base.
    void Layout(uint32_t type, bool rowMaj, int base, std::vector<int>& out) {
        const TypeInfo& t = Type(type);
        switch (t.op) {
        case spv::OpTypeBool:
        case spv::OpTypeInt:
        case spv::OpTypeFloat: out.push_back(base * 4); break;
        case spv::OpTypeVector:
            for (uint32_t i = 0; i < t.count; i++) out.push_back(base * 4 + (int)i);
            break;
        case spv::OpTypeMatrix: {
            uint32_t rows = Type(t.elem).count;
            for (uint32_t c = 0; c < t.count; c++)
                for (uint32_t r = 0; r < rows; r++)
                    out.push_back(rowMaj ? (base + (int)r) * 4 + (int)c : (base + (int)c) * 4 + (int)r);
            break;
        }
        case spv::OpTypeArray:
            for (uint32_t e = 0; e < t.count; e++) Layout(t.elem, rowMaj, base + (int)e * Regs(t.elem, rowMaj), out);
            break;
        case spv::OpTypeStruct:
            for (uint32_t m = 0; m < t.members.size(); m++) {
                if (Spread(type, m)) {
                    for (uint32_t i = 0; i < Type(t.members[m]).count; i++) out.push_back(base++ * 4);
                    continue;
                }
                bool rm = rowMajor.count({type, m}) ? rowMajor[{type, m}] : false;
                Layout(t.members[m], rm, base, out);
                base += Regs(t.members[m], rm);
            }
            break;
        default: Refuse("a uniform of a kind the device does not have");
        }
    }

    void Globals();

    // ---- the entry point's body, statement by statement ----
    // One instruction: its opcode, its operands (n of them) and the position of its first word.
    struct Inst {
        uint32_t op;
        const uint32_t* o;
        int n;
        size_t at;
    };
    // Where the walk of the body is: the block it is in and that block's condition (-1 always, -2 not reached),
    // the conditions of the blocks reached so far and of the edges between blocks, and the blocks begun.
    struct Walk {
        std::unordered_map<uint32_t, int> blockPred;
        std::map<std::pair<uint32_t, uint32_t>, int> edge;
        std::unordered_map<uint32_t, bool> done;
        uint32_t block = 0;
        int pred = -1;
        bool first = true;
        bool pendingOpen = false; // the block heads a loop, opened after its phis
        bool inEntry = false;
    };
    Walk walk;
    // A computed index into an array (or a vector or matrix) of constants: its place in the path, its slot, the
    // number of elements and the registers an element takes.
    struct IndexLevel {
        size_t at;
        int slot, count, regs;
    };
    // The computed indices of a read of constants made into one: its slot (-1: none), its stride in register
    // components and the elements it chooses among.
    struct Gathered {
        int index = -1, stride = 0, count = 0;
    };
    static void Need(const Inst& I, int k) {
        if (I.n < k) Refuse("a damaged instruction");
    }
    int AsPred(int p) { return p == -1 ? Const(1.0f) : p; }
    static int BinaryOp(uint32_t op);
    void Body(size_t at, size_t end);
    bool FunctionOrBlock(const Inst& I);
    void BeginBlock(uint32_t label);
    void Reach(uint32_t to, int p);
    void Statement(const Inst& I);
    void LocalVariable(const Inst& I);
    void AccessChain(const Inst& I);
    void Load(const Inst& I);
    std::vector<int> LoadConstants(const Ptr& p, uint32_t type);
    Gathered GatherIndex(const std::vector<IndexLevel>& levels);
    std::vector<int> LoadMemory(const Ptr& p, uint32_t type);
    void Composite(const Inst& I);
    void Sample(const Inst& I);
    void Convert(const Inst& I);
    void Arithmetic(const Inst& I);
    void MatrixProduct(const Inst& I);
    void Test(const Inst& I);
    void Derivative(const Inst& I);
    void Call(const Inst& I);
    void Phi(const Inst& I);
    void Branch(const Inst& I);

    // Loops the optimiser left (their bounds are not known): each runs in the device as a loop of its own. The
    // values its header's phis carry from round to round, the variables it stores to and the discard mark are
    // held in slots copied in before the loop and written back at the end of every round.
    struct LoopInfo {
        uint32_t merge = 0;
        size_t first = 0, mergeAt = 0; // positions of the header's and the merge block's labels
    };
    std::unordered_map<uint32_t, LoopInfo> loopInfo; // by header
    std::unordered_map<uint32_t, size_t> labelAt;
    struct OpenLoop {
        uint32_t header = 0, merge = 0;
        size_t first = 0, mergeAt = 0;
        int entry = -1, active = -1, kill = -1;
        std::vector<std::pair<std::vector<int>, uint32_t>> phis; // carried slots, the phi instruction's result
        std::vector<size_t> phiAt;                                // the phi instructions' positions
        std::vector<std::pair<uint32_t, std::vector<int>>> vars;  // carried slots of variables stored to
        std::map<uint32_t, int> back;                             // back edges: from block -> condition
    };
    std::vector<OpenLoop> loopStack;
    void FindLoops(size_t at, size_t end) {
        uint32_t block = 0;
        size_t blockAt = 0;
        while (at < end) {
            uint32_t wc = W[at] >> 16, op = W[at] & 0xFFFF;
            if (wc == 0 || at + wc > end) Refuse("a damaged program");
            if (op == spv::OpLabel && wc >= 2) {
                block = W[at + 1];
                blockAt = at;
                labelAt[block] = at;
            }
            if (op == spv::OpLoopMerge && wc >= 3) loopInfo[block] = LoopInfo{W[at + 1], blockAt, 0};
            at += wc;
        }
        for (auto& [h, l] : loopInfo) {
            auto m = labelAt.find(l.merge);
            if (m == labelAt.end() || m->second <= l.first) Refuse("a loop whose blocks are out of order");
            l.mergeAt = m->second;
        }
    }
    void Control(uint8_t op, int a) {
        rdev::ShaderInstr I;
        I.op = op;
        code.push_back(I);
        args.push_back({a, a, a, a});
    }
    void EmitTo(int d, uint8_t op, int a, int b = 0) {
        rdev::ShaderInstr I;
        I.op = op;
        code.push_back(I);
        args.push_back({d, a, b, 0});
        if (code.size() > 200000) Refuse("the program is too large");
    }
    std::vector<int> CopyAll(const std::vector<int>& v) {
        std::vector<int> o(v.size());
        for (size_t i = 0; i < v.size(); i++) o[i] = Emit(rdev::SHOP_COPY, v[i]);
        return o;
    }
    void OpenLoopAt(OpenLoop& L, int pred);
    int CloseLoop(int mergePred);
    // A condition as the translation knows it: base (a slot, or -1 for always) and a function of a few other
    // conditions (atoms, each slot's truth its value's being other than 0), the function's truth table a bit for each
    // choice of the atoms (atom k the k-th bit of the choice). The blocks after an if and its else, or after a
    // function's early returns, are then reached where the block before them was: the conditions of the edges into
    // them together are that block's condition again, which the translation uses in place of working out their
    // disjunction (the lanes of a function called in a loop of taps would else carry each call's condition into the
    // next). Known only between the ends of loops: a slot a loop writes again means another value past its end.
    struct PredForm {
        int base = -1;
        std::vector<int> atoms; // at most kPredAtoms
        uint64_t table = ~0ull;
    };
    static constexpr size_t kPredAtoms = 6;
    std::unordered_map<int, PredForm> predForms;
    std::unordered_map<int, int> notOf; // a slot that is NOT of another: that other
    PredForm FormOf(int p) const {
        PredForm f;
        if (p == -1) return f;
        auto at = predForms.find(p);
        if (at != predForms.end()) return at->second;
        auto n = notOf.find(p);
        f.atoms.push_back(n == notOf.end() ? p : n->second);
        f.table = n == notOf.end() ? 2 : 1;
        return f;
    }
    // f's table over `atoms` (which hold all of f's).
    static uint64_t TableOver(const PredForm& f, const std::vector<int>& atoms) {
        uint64_t t = 0;
        for (uint64_t choice = 0; choice < (1ull << atoms.size()); choice++) {
            uint64_t own = 0;
            for (size_t k = 0; k < f.atoms.size(); k++) {
                const size_t at = (size_t)(std::find(atoms.begin(), atoms.end(), f.atoms[k]) - atoms.begin());
                own |= ((choice >> at) & 1) << k;
            }
            t |= ((f.table >> own) & 1) << choice;
        }
        return t;
    }
    // a AND b (and: true) or a OR b as a condition: an operand where the two together are it, else the operation.
    int PredJoin(int a, int b, bool And) {
        const PredForm fa = FormOf(a), fb = FormOf(b);
        PredForm r;
        r.base = fa.base;
        r.atoms = fa.atoms;
        for (int x : fb.atoms)
            if (std::find(r.atoms.begin(), r.atoms.end(), x) == r.atoms.end()) r.atoms.push_back(x);
        const bool known = fa.base == fb.base && r.atoms.size() <= kPredAtoms;
        if (known) {
            const uint64_t all = r.atoms.size() == 6 ? ~0ull : (1ull << (1u << r.atoms.size())) - 1;
            const uint64_t ta = TableOver(fa, r.atoms), tb = TableOver(fb, r.atoms);
            r.table = (And ? ta & tb : ta | tb) & all;
            if (r.table == all) return fa.base;
            if (r.table == ta) return a;
            if (r.table == tb) return b;
        }
        const int d = Emit(And ? rdev::SHOP_AND : rdev::SHOP_OR, a, b);
        if (known) predForms[d] = r;
        return d;
    }
    int PredAnd(int p, int c) {
        if (p < 0) return c;
        return PredJoin(p, c, true);
    }
    int PredOr(int a, int b) {
        if (a == -1 || b == -1) return -1;
        return PredJoin(a, b, false);
    }
    int PredNot(int c) {
        const int d = Emit(rdev::SHOP_NOT, c);
        notOf[d] = c;
        return d;
    }
    void ForgetPredForms() {
        predForms.clear();
        notOf.clear();
    }
    std::vector<int> Elementwise(uint8_t op, const std::vector<int>& a, const std::vector<int>& b) {
        if (a.size() != b.size() && b.size() != 1 && a.size() != 1) Refuse("operands of different sizes");
        size_t n = std::max(a.size(), b.size());
        std::vector<int> o(n);
        for (size_t i = 0; i < n; i++) o[i] = Emit(op, a[a.size() == 1 ? 0 : i], b[b.size() == 1 ? 0 : i]);
        return o;
    }
    // x^y; a power of 2, 3 or 4 written in the program is its products, as the hardware's compilers made it (the
    // same values for every x, signs, zeros, infinities and NaN, and exact where the library's pow is not).
    std::vector<int> Power(const std::vector<int>& x, const std::vector<int>& y) {
        if (x.size() != y.size() && y.size() != 1 && x.size() != 1) Refuse("operands of different sizes");
        std::vector<int> o(std::max(x.size(), y.size()));
        for (size_t i = 0; i < o.size(); i++) {
            const int a = x[x.size() == 1 ? 0 : i], p = y[y.size() == 1 ? 0 : i];
            const float whole = kind[p] == SK_CONST ? consts[index[p]] : 0.0f;
            if (whole != 2.0f && whole != 3.0f && whole != 4.0f) {
                o[i] = Emit(rdev::SHOP_POW, a, p);
                continue;
            }
            const int square = Emit(rdev::SHOP_MUL, a, a);
            o[i] = whole == 2.0f ? square : Emit(rdev::SHOP_MUL, square, whole == 3.0f ? a : square);
        }
        return o;
    }
    std::vector<int> Unary(uint8_t op, const std::vector<int>& a) {
        std::vector<int> o(a.size());
        for (size_t i = 0; i < a.size(); i++) o[i] = Emit(op, a[i]);
        return o;
    }
    int Dot(const std::vector<int>& a, const std::vector<int>& b) {
        if (a.size() != b.size() || a.empty()) Refuse("a dot product of different sizes");
        int t = Emit(rdev::SHOP_MUL, a[0], b[0]);
        for (size_t i = 1; i < a.size(); i++) t = Emit(rdev::SHOP_MAD, a[i], b[i], t);
        return t;
    }
    std::vector<int> ExtInst(uint32_t inst, const uint32_t* ops, int n, uint32_t resultType);
    void Store(uint32_t pointer, const std::vector<int>& v, int pred);
    int Determinant(const std::vector<int>& m, int n, const std::vector<int>& rows, int col);
    void Split(bool frexp, const std::vector<int>& x, std::vector<int>* given, std::vector<int>* stored);
};

void Translator::Globals() {
    size_t at = 5;
    while (at < W.size()) {
        uint32_t head = W[at], wc = head >> 16, op = head & 0xFFFF;
        if (wc == 0 || at + wc > W.size()) Refuse("a damaged program");
        const uint32_t* o = &W[at + 1];
        auto str = [&](int from) {
            std::string s;
            for (size_t i = (size_t)from; i + 1 < wc; i++) {
                uint32_t x = o[i];
                for (int k = 0; k < 4; k++) {
                    char c = (char)((x >> (8 * k)) & 255);
                    if (!c) return s;
                    s += c;
                }
            }
            return s;
        };
        switch (op) {
        case spv::OpEntryPoint:
            if (wc >= 3 && !entry) entry = o[1];
            break;
        case spv::OpName:
            if (wc >= 2) names[o[0]] = str(1);
            break;
        case spv::OpMemberName:
            if (wc >= 3) memberNames[{o[0], o[1]}] = str(2);
            break;
        case spv::OpDecorate:
            if (wc >= 4 && o[1] == spv::DecorationBuiltIn) builtins[o[0]] = o[2];
            if (wc >= 4 && o[1] == spv::DecorationBinding) bindings[o[0]] = o[2];
            break;
        case spv::OpDecorateString:
            if (wc >= 3 && o[1] == spv::DecorationUserSemantic) semantics[o[0]] = str(2);
            break;
        case spv::OpMemberDecorate:
            if (wc >= 4 && o[2] == spv::DecorationRowMajor) rowMajor[{o[0], o[1]}] = true;
            if (wc >= 4 && o[2] == spv::DecorationColMajor) rowMajor[{o[0], o[1]}] = false;
            break;
        case spv::OpTypeVoid:
        case spv::OpTypeBool:
        case spv::OpTypeFloat:
        case spv::OpTypeImage:
        case spv::OpTypeSampler:
        case spv::OpTypeFunction:
            if (wc >= 2) types[o[0]].op = op;
            break;
        case spv::OpTypeInt:
            if (wc >= 4) types[o[0]] = TypeInfo{op, 0, 0, 0, o[2] != 0, {}};
            break;
        case spv::OpTypeVector:
        case spv::OpTypeMatrix:
            if (wc >= 4) types[o[0]] = TypeInfo{op, o[1], o[2], 0, false, {}};
            break;
        case spv::OpTypeSampledImage:
            if (wc >= 3) types[o[0]] = TypeInfo{op, o[1], 0, 0, false, {}};
            break;
        case spv::OpTypeArray:
            if (wc >= 4) {
                auto it = constScalar.find(o[2]);
                if (it == constScalar.end() || !(it->second >= 1 && it->second <= 4096)) Refuse("an array of unknown length");
                types[o[0]] = TypeInfo{op, o[1], (uint32_t)it->second, 0, false, {}};
            }
            break;
        case spv::OpTypeStruct:
            if (wc >= 2) {
                TypeInfo t;
                t.op = op;
                for (uint32_t i = 1; i + 1 < wc; i++) t.members.push_back(o[i]);
                types[o[0]] = t;
            }
            break;
        case spv::OpTypePointer:
            if (wc >= 4) types[o[0]] = TypeInfo{op, o[2], 0, o[1], false, {}};
            break;
        case spv::OpConstant:
        case spv::OpSpecConstant:
            if (wc >= 4) {
                const TypeInfo& t = Type(o[0]);
                double v;
                if (t.op == spv::OpTypeFloat) {
                    float f;
                    std::memcpy(&f, &o[2], 4);
                    v = f;
                } else {
                    v = t.isSigned ? (double)(int32_t)o[2] : (double)o[2];
                }
                constScalar[o[1]] = v;
                values[o[1]].slots = {Const((float)v)};
            }
            break;
        case spv::OpConstantTrue:
        case spv::OpConstantFalse:
        case spv::OpSpecConstantTrue:
        case spv::OpSpecConstantFalse:
            if (wc >= 3) {
                bool b = op == spv::OpConstantTrue || op == spv::OpSpecConstantTrue;
                constScalar[o[1]] = b;
                values[o[1]].slots = {Const(b ? 1.0f : 0.0f)};
            }
            break;
        case spv::OpConstantComposite:
        case spv::OpSpecConstantComposite:
            if (wc >= 3) {
                std::vector<int> s;
                for (uint32_t i = 2; i + 1 < wc; i++) {
                    const std::vector<int>& p = S(o[i]);
                    s.insert(s.end(), p.begin(), p.end());
                }
                values[o[1]].slots = s;
            }
            break;
        case spv::OpConstantNull:
        case spv::OpUndef:
            if (wc >= 3) values[o[1]].slots.assign((size_t)Count(o[0]), Const(0.0f));
            break;
        case spv::OpVariable:
            if (wc >= 4) {
                uint32_t var = o[1], storage = o[2];
                uint32_t pointee = Type(o[0]).elem;
                varType[var] = pointee;
                varStorage[var] = storage;
                ptrs[var] = Ptr{var, {}, pointee};
                if (storage == spv::StorageClassUniformConstant) {
                    uint32_t k = Type(pointee).op;
                    if (k == spv::OpTypeArray) k = Type(Type(pointee).elem).op; // samplers on consecutive stages
                    if (k != spv::OpTypeSampledImage && k != spv::OpTypeImage && k != spv::OpTypeSampler)
                        Refuse("a uniform outside a constant block");
                } else if (storage == spv::StorageClassInput) {
                    std::vector<int> s((size_t)Count(pointee));
                    for (int& x : s) x = Temp();
                    memory[var] = s;
                } else if (storage == spv::StorageClassOutput || storage == spv::StorageClassPrivate ||
                           storage == spv::StorageClassFunction) {
                    if (wc >= 5) memory[var] = S(o[3]);
                    else memory[var].assign((size_t)Count(pointee), Const(0.0f));
                } else if (storage != spv::StorageClassUniform) {
                    Refuse("a variable of a kind the device does not have");
                }
            }
            break;
        case spv::OpFunction: return; // globals end here
        default: break;
        }
        at += wc;
    }
}

void Translator::Store(uint32_t pointer, const std::vector<int>& v, int pred) {
    using namespace rdev;
    auto it = ptrs.find(pointer);
    if (it == ptrs.end()) Refuse("a store through a pointer of an unknown kind");
    const Ptr& p = it->second;
    auto m = memory.find(p.var);
    if (m == memory.end() || varStorage[p.var] == spv::StorageClassInput) Refuse("a store to a constant");
    ForEachChoice(p, [&](const std::vector<uint32_t>& path, int match) {
        int offset = 0;
        uint32_t t = varType[p.var];
        for (uint32_t idx : path) t = Step(t, idx, &offset);
        if (offset + (int)v.size() > (int)m->second.size()) Refuse("a store out of range");
        // Stored where the program's indices make this choice (indices out of range store nothing).
        int when = pred;
        if (match >= 0) {
            when = PredAnd(pred, match);
        } else {
            for (const auto& d : p.dynamic) when = PredAnd(when, Emit(SHOP_EQ, d.second, Const(0.0f)));
        }
        for (size_t i = 0; i < v.size(); i++) {
            int& slot = m->second[(size_t)offset + i];
            slot = when == -1 ? v[i] : Emit(SHOP_SELECT, when, v[i], slot);
        }
    });
}

// x split into the part given back and the part stored: modf's fraction and whole part (both with the sign of x), or
// frexp's mantissa and exponent.
void Translator::Split(bool frexp, const std::vector<int>& x, std::vector<int>* given, std::vector<int>* stored) {
    using namespace rdev;
    given->assign(x.size(), 0);
    stored->assign(x.size(), 0);
    for (size_t i = 0; i < x.size(); i++) {
        if (!frexp) {
            (*stored)[i] = Emit(SHOP_TRUNC, x[i]);
            (*given)[i] = Emit(SHOP_SUB, x[i], (*stored)[i]);
            continue;
        }
        // x = m 2^e with 0.5 <= |m| < 1 (0 and 0 for 0): e from log2 |x|, then put right by one step
        // either way where log2 came out just short of or past a whole number.
        int a = Emit(SHOP_ABS, x[i]);
        int e = Emit(SHOP_ADD, Emit(SHOP_FLOOR, Emit(SHOP_LOG2, a)), Const(1.0f));
        int m = Emit(SHOP_MUL, a, Emit(SHOP_EXP2, Emit(SHOP_NEG, e)));
        int high = Emit(SHOP_GE, m, Const(1.0f));
        e = Emit(SHOP_ADD, e, high);
        m = Emit(SHOP_SELECT, high, Emit(SHOP_MUL, m, Const(0.5f)), m);
        int low = Emit(SHOP_LT, m, Const(0.5f));
        e = Emit(SHOP_SUB, e, low);
        m = Emit(SHOP_SELECT, low, Emit(SHOP_MUL, m, Const(2.0f)), m);
        int zero = Emit(SHOP_EQ, a, Const(0.0f));
        (*stored)[i] = Emit(SHOP_SELECT, zero, Const(0.0f), e);
        (*given)[i] = Emit(SHOP_SELECT, zero, Const(0.0f), Emit(SHOP_MUL, m, Emit(SHOP_SIGN, x[i])));
    }
}

// The determinant of the n x n matrix whose entries are m (by columns; the transpose has the same determinant), by
// cofactors along the first column: rows lists the rows still in the minor.
int Translator::Determinant(const std::vector<int>& m, int n, const std::vector<int>& rows, int col) {
    using namespace rdev;
    if (rows.size() == 1) return m[(size_t)col * n + rows[0]];
    int sum = 0;
    for (size_t k = 0; k < rows.size(); k++) {
        std::vector<int> rest;
        for (size_t j = 0; j < rows.size(); j++)
            if (j != k) rest.push_back(rows[j]);
        int term = Emit(SHOP_MUL, m[(size_t)col * n + rows[k]], Determinant(m, n, rest, col + 1));
        if (k == 0) sum = term;
        else sum = Emit(k % 2 ? SHOP_SUB : SHOP_ADD, sum, term);
    }
    return sum;
}

std::vector<int> Translator::ExtInst(uint32_t inst, const uint32_t* o, int n, uint32_t resultType) {
    using namespace rdev;
    auto A = [&](int i) -> const std::vector<int>& {
        if (i >= n) Refuse("a function with too few operands");
        return S(o[i]);
    };
    auto u = [&](uint8_t op) { return Unary(op, A(0)); };
    auto b = [&](uint8_t op) { return Elementwise(op, A(0), A(1)); };
    auto t3 = [&](uint8_t op) {
        const std::vector<int>&x = A(0), &y = A(1), &z = A(2);
        std::vector<int> r(x.size());
        for (size_t i = 0; i < x.size(); i++)
            r[i] = Emit(op, x[i], y[y.size() == 1 ? 0 : i], z[z.size() == 1 ? 0 : i]);
        return r;
    };
    switch (inst) {
    case GLSLstd450Round:
    case GLSLstd450RoundEven: return u(SHOP_ROUND);
    case GLSLstd450Trunc: return u(SHOP_TRUNC);
    case GLSLstd450FAbs:
    case GLSLstd450SAbs: return u(SHOP_ABS);
    case GLSLstd450FSign:
    case GLSLstd450SSign: return u(SHOP_SIGN);
    case GLSLstd450Floor: return u(SHOP_FLOOR);
    case GLSLstd450Ceil: return u(SHOP_CEIL);
    case GLSLstd450Fract: return u(SHOP_FRACT);
    case GLSLstd450Radians: return Elementwise(SHOP_MUL, A(0), {Const((float)(M_PI / 180.0))});
    case GLSLstd450Degrees: return Elementwise(SHOP_MUL, A(0), {Const((float)(180.0 / M_PI))});
    case GLSLstd450Sin: return u(SHOP_SIN);
    case GLSLstd450Cos: return u(SHOP_COS);
    case GLSLstd450Tan: return u(SHOP_TAN);
    case GLSLstd450Asin: return u(SHOP_ASIN);
    case GLSLstd450Acos: return u(SHOP_ACOS);
    case GLSLstd450Atan: return u(SHOP_ATAN);
    case GLSLstd450Atan2: return b(SHOP_ATAN2);
    case GLSLstd450Pow: return Power(A(0), A(1));
    case GLSLstd450Exp: return u(SHOP_EXP);
    case GLSLstd450Log: return u(SHOP_LOG);
    case GLSLstd450Exp2: return u(SHOP_EXP2);
    case GLSLstd450Log2: return u(SHOP_LOG2);
    case GLSLstd450Sqrt: return u(SHOP_SQRT);
    case GLSLstd450InverseSqrt: return u(SHOP_RSQRT);
    case GLSLstd450FMin:
    case GLSLstd450UMin:
    case GLSLstd450SMin:
    case GLSLstd450NMin: return b(SHOP_MIN);
    case GLSLstd450FMax:
    case GLSLstd450UMax:
    case GLSLstd450SMax:
    case GLSLstd450NMax: return b(SHOP_MAX);
    case GLSLstd450FClamp:
    case GLSLstd450UClamp:
    case GLSLstd450SClamp:
    case GLSLstd450NClamp: return t3(SHOP_CLAMP);
    case GLSLstd450FMix: return t3(SHOP_LERP);
    case GLSLstd450Fma: return t3(SHOP_MAD);
    case GLSLstd450Step: return b(SHOP_STEP);
    case GLSLstd450SmoothStep: {
        const std::vector<int>&e0 = A(0), &e1 = A(1), &x = A(2);
        std::vector<int> r(x.size());
        for (size_t i = 0; i < x.size(); i++) {
            int a = e0[e0.size() == 1 ? 0 : i], c = e1[e1.size() == 1 ? 0 : i];
            int t = Emit(SHOP_DIV, Emit(SHOP_SUB, x[i], a), Emit(SHOP_SUB, c, a));
            t = Emit(SHOP_SATURATE, t);
            int k = Emit(SHOP_MAD, t, Const(-2.0f), Const(3.0f));
            r[i] = Emit(SHOP_MUL, Emit(SHOP_MUL, t, t), k);
        }
        return r;
    }
    case GLSLstd450Length: return {Emit(SHOP_SQRT, Dot(A(0), A(0)))};
    case GLSLstd450Distance: {
        std::vector<int> d = Elementwise(SHOP_SUB, A(0), A(1));
        return {Emit(SHOP_SQRT, Dot(d, d))};
    }
    case GLSLstd450Normalize: {
        int r = Emit(SHOP_RSQRT, Dot(A(0), A(0)));
        return Elementwise(SHOP_MUL, A(0), {r});
    }
    case GLSLstd450Cross: {
        const std::vector<int>&x = A(0), &y = A(1);
        if (x.size() != 3 || y.size() != 3) Refuse("a cross product of other than three components");
        std::vector<int> r(3);
        for (int i = 0; i < 3; i++) {
            int j = (i + 1) % 3, k = (i + 2) % 3;
            r[i] = Emit(SHOP_SUB, Emit(SHOP_MUL, x[j], y[k]), Emit(SHOP_MUL, x[k], y[j]));
        }
        return r;
    }
    case GLSLstd450Reflect: {
        const std::vector<int>&I = A(0), &N = A(1);
        int d = Emit(SHOP_MUL, Dot(N, I), Const(2.0f));
        std::vector<int> r(I.size());
        for (size_t i = 0; i < I.size(); i++) r[i] = Emit(SHOP_SUB, I[i], Emit(SHOP_MUL, d, N[i]));
        return r;
    }
    case GLSLstd450FaceForward: {
        const std::vector<int>&N = A(0), &I = A(1), &R = A(2);
        int neg = Emit(SHOP_LT, Dot(R, I), Const(0.0f));
        std::vector<int> r(N.size());
        for (size_t i = 0; i < N.size(); i++) r[i] = Emit(SHOP_SELECT, neg, N[i], Emit(SHOP_NEG, N[i]));
        return r;
    }
    case GLSLstd450Sinh:
    case GLSLstd450Cosh: {
        const std::vector<int>& x = A(0);
        std::vector<int> r(x.size());
        for (size_t i = 0; i < x.size(); i++) {
            int up = Emit(SHOP_EXP, x[i]), down = Emit(SHOP_EXP, Emit(SHOP_NEG, x[i]));
            r[i] = Emit(SHOP_MUL, Emit(inst == GLSLstd450Sinh ? SHOP_SUB : SHOP_ADD, up, down), Const(0.5f));
        }
        return r;
    }
    case GLSLstd450Tanh: {
        // Through e^-2|x|, which only falls towards 0 as |x| grows: large inputs give +-1, not infinity over infinity.
        const std::vector<int>& x = A(0);
        std::vector<int> r(x.size());
        for (size_t i = 0; i < x.size(); i++) {
            int e = Emit(SHOP_EXP, Emit(SHOP_MUL, Emit(SHOP_ABS, x[i]), Const(-2.0f)));
            int t = Emit(SHOP_DIV, Emit(SHOP_SUB, Const(1.0f), e), Emit(SHOP_ADD, Const(1.0f), e));
            r[i] = Emit(SHOP_MUL, t, Emit(SHOP_SIGN, x[i]));
        }
        return r;
    }
    case GLSLstd450Refract: {
        // eta I - (eta (N.I) + sqrt(k)) N with k = 1 - eta^2 (1 - (N.I)^2); zero where k < 0 (all light reflected).
        const std::vector<int>&I = A(0), &N = A(1), &eta = A(2);
        if (I.size() != N.size() || eta.empty()) Refuse("a refraction of vectors of different sizes");
        int d = Dot(N, I), e = eta[0];
        int k = Emit(SHOP_SUB, Const(1.0f), Emit(SHOP_MUL, Emit(SHOP_MUL, e, e), Emit(SHOP_SUB, Const(1.0f), Emit(SHOP_MUL, d, d))));
        int reflected = Emit(SHOP_LT, k, Const(0.0f));
        int along = Emit(SHOP_MAD, e, d, Emit(SHOP_SQRT, Emit(SHOP_MAX, k, Const(0.0f))));
        std::vector<int> r(I.size());
        for (size_t i = 0; i < I.size(); i++)
            r[i] = Emit(SHOP_SELECT, reflected, Const(0.0f), Emit(SHOP_SUB, Emit(SHOP_MUL, e, I[i]), Emit(SHOP_MUL, along, N[i])));
        return r;
    }
    case GLSLstd450Determinant: {
        const std::vector<int>& m = A(0);
        int size = m.size() == 4 ? 2 : m.size() == 9 ? 3 : m.size() == 16 ? 4 : 0;
        if (!size) Refuse("a determinant of a matrix that is not square");
        std::vector<int> rows;
        for (int i = 0; i < size; i++) rows.push_back(i);
        return {Determinant(m, size, rows, 0)};
    }
    case GLSLstd450ModfStruct:
    case GLSLstd450FrexpStruct: {
        // A structure of the two parts, one after the other.
        std::vector<int> given, stored;
        Split(inst == GLSLstd450FrexpStruct, A(0), &given, &stored);
        given.insert(given.end(), stored.begin(), stored.end());
        return given;
    }
    case GLSLstd450Ldexp: {
        // x 2^e; the exponent may come as a float.
        const std::vector<int>&x = A(0), &e = A(1);
        return Elementwise(SHOP_MUL, x, Unary(SHOP_EXP2, e));
    }
    default: break;
    }
    (void)resultType;
    Refuse("the function " + std::to_string(inst) + " of the standard set");
}

// The entry point's body, instruction by instruction: the blocks in order, each under the condition of reaching it.
void Translator::Body(size_t at, size_t end) {
    walk = Walk{};
    ForgetPredForms();
    FindLoops(at, end);
    while (at < end) {
        uint32_t head = W[at], wc = head >> 16;
        if (wc == 0 || at + wc > end) Refuse("a damaged program");
        const Inst I{head & 0xFFFF, &W[at + 1], (int)wc - 1, at};
        at += wc;
        if (FunctionOrBlock(I)) continue;
        if (!walk.inEntry) continue;
        // A block nothing reaches: only its terminator matters (it reaches nothing either).
        if (walk.pred == -2) continue;
        if (walk.pendingOpen && I.op != spv::OpPhi && I.op != spv::OpLine && I.op != spv::OpNoLine) {
            walk.pendingOpen = false;
            OpenLoopAt(loopStack.back(), walk.pred);
            walk.pred = -1; // within the loop, the lanes still in it
        }
        Statement(I);
        // Results of this instruction: remember their types for later extraction.
        const uint32_t* o = I.o;
        if (I.op != spv::OpStore && I.n >= 2 && values.count(o[1]) && types.count(o[0])) valueType[o[1]] = o[0];
    }
}

// The start and end of a function, and the start of a block: true when the instruction was one of them.
bool Translator::FunctionOrBlock(const Inst& I) {
    switch (I.op) {
    case spv::OpFunction:
        Need(I, 2);
        walk.inEntry = I.o[1] == entry;
        if (!walk.inEntry) Refuse("functions that are not inlined");
        return true;
    case spv::OpFunctionEnd: walk.inEntry = false; return true;
    case spv::OpLabel: Need(I, 1); BeginBlock(I.o[0]); return true;
    default: return false;
    }
}

// A block begins: its condition is what its edges gave it, and a loop whose header it is opens once its phis are read.
void Translator::BeginBlock(uint32_t label) {
    uint32_t& block = walk.block;
    block = label;
    // A loop ends where its merge block begins: the lanes that left it, or were stopped, go on there.
    while (!loopStack.empty() && loopStack.back().merge == block) {
        auto b = walk.blockPred.find(block);
        walk.blockPred[block] = CloseLoop(b == walk.blockPred.end() ? -2 : b->second);
    }
    if (walk.first) {
        walk.pred = -1;
        walk.first = false;
    } else {
        auto b = walk.blockPred.find(block);
        walk.pred = b == walk.blockPred.end() ? -2 : b->second;
    }
    walk.done[block] = true;
    walk.pendingOpen = walk.pred != -2 && loopInfo.count(block);
    if (walk.pendingOpen) {
        const LoopInfo& li = loopInfo[block];
        OpenLoop L;
        L.header = block;
        L.merge = li.merge;
        L.first = li.first;
        L.mergeAt = li.mergeAt;
        loopStack.push_back(L);
    }
}

// The current block reaches `to` where p holds: a back edge of the innermost loop, or an edge forward.
void Translator::Reach(uint32_t to, int p) {
    const uint32_t block = walk.block;
    if (!loopStack.empty()) {
        OpenLoop& L = loopStack.back();
        if (to == L.header) {
            auto e = L.back.find(block);
            L.back[block] = e == L.back.end() ? p : PredOr(e->second, p);
            return;
        }
        auto t = labelAt.find(to);
        if (t == labelAt.end() || t->second <= L.first || t->second > L.mergeAt) Refuse("a jump out of more than one loop");
    }
    if (walk.done.count(to)) Refuse("a loop");
    auto key = std::make_pair(block, to);
    auto e = walk.edge.find(key);
    walk.edge[key] = e == walk.edge.end() ? p : PredOr(e->second, p);
    auto b = walk.blockPred.find(to);
    if (b == walk.blockPred.end() || b->second == -2) walk.blockPred[to] = p;
    else walk.blockPred[to] = PredOr(b->second, p);
}

// The device operation of an instruction taking two operands element by element; -1 for any other instruction.
int Translator::BinaryOp(uint32_t op) {
    using namespace rdev;
    switch (op) {
    case spv::OpBitwiseAnd: return SHOP_BAND;
    case spv::OpBitwiseOr: return SHOP_BOR;
    case spv::OpBitwiseXor: return SHOP_BXOR;
    case spv::OpShiftLeftLogical: return SHOP_SHL;
    case spv::OpShiftRightLogical:
    case spv::OpShiftRightArithmetic: return SHOP_SHR;
    case spv::OpIAdd:
    case spv::OpFAdd: return SHOP_ADD;
    case spv::OpISub:
    case spv::OpFSub: return SHOP_SUB;
    case spv::OpIMul:
    case spv::OpFMul:
    case spv::OpVectorTimesScalar:
    case spv::OpMatrixTimesScalar: return SHOP_MUL;
    case spv::OpFDiv: return SHOP_DIV;
    case spv::OpFRem:
    case spv::OpSRem: return SHOP_FMOD;
    case spv::OpFMod:
    case spv::OpSMod:
    case spv::OpUMod: return SHOP_MODF;
    case spv::OpLogicalAnd: return SHOP_AND;
    case spv::OpLogicalOr: return SHOP_OR;
    case spv::OpLogicalEqual:
    case spv::OpIEqual:
    case spv::OpFOrdEqual:
    case spv::OpFUnordEqual: return SHOP_EQ;
    case spv::OpLogicalNotEqual:
    case spv::OpINotEqual:
    case spv::OpFOrdNotEqual:
    case spv::OpFUnordNotEqual: return SHOP_NE;
    case spv::OpSLessThan:
    case spv::OpULessThan:
    case spv::OpFOrdLessThan:
    case spv::OpFUnordLessThan: return SHOP_LT;
    case spv::OpSLessThanEqual:
    case spv::OpULessThanEqual:
    case spv::OpFOrdLessThanEqual:
    case spv::OpFUnordLessThanEqual: return SHOP_LE;
    case spv::OpSGreaterThan:
    case spv::OpUGreaterThan:
    case spv::OpFOrdGreaterThan:
    case spv::OpFUnordGreaterThan: return SHOP_GT;
    case spv::OpSGreaterThanEqual:
    case spv::OpUGreaterThanEqual:
    case spv::OpFOrdGreaterThanEqual:
    case spv::OpFUnordGreaterThanEqual: return SHOP_GE;
    default: return -1;
    }
}

// One instruction of a reached block, handed to the translation of its kind.
void Translator::Statement(const Inst& I) {
    using namespace rdev;
    const uint32_t* o = I.o;
    switch (I.op) {
    case spv::OpNop:
    case spv::OpLine:
    case spv::OpNoLine:
    case spv::OpSelectionMerge: break;
    case spv::OpLoopMerge:
        if (loopStack.empty() || loopStack.back().header != walk.block) Refuse("a loop out of place");
        break;
    case spv::OpVariable: LocalVariable(I); break;
    case spv::OpAccessChain:
    case spv::OpInBoundsAccessChain: AccessChain(I); break;
    case spv::OpLoad: Load(I); break;
    case spv::OpStore:
        Need(I, 2);
        Store(o[0], S(o[1]), walk.pred);
        break;
    case spv::OpUndef:
        Need(I, 2);
        values[o[1]].slots.assign((size_t)Count(o[0]), Const(0.0f));
        break;
    case spv::OpCopyObject:
        Need(I, 3);
        values[o[1]] = Get(o[2]);
        break;
    case spv::OpCompositeExtract:
    case spv::OpCompositeInsert:
    case spv::OpCompositeConstruct:
    case spv::OpVectorShuffle:
    case spv::OpTranspose: Composite(I); break;
    case spv::OpSampledImage:
    case spv::OpImageSampleImplicitLod:
    case spv::OpImageSampleExplicitLod:
    case spv::OpImageSampleProjImplicitLod:
    case spv::OpImageSampleProjExplicitLod: Sample(I); break;
    case spv::OpConvertFToU:
    case spv::OpConvertFToS:
    case spv::OpConvertSToF:
    case spv::OpConvertUToF:
    case spv::OpUConvert:
    case spv::OpSConvert:
    case spv::OpFConvert:
    case spv::OpQuantizeToF16:
    case spv::OpBitcast: Convert(I); break;
    case spv::OpSNegate:
    case spv::OpFNegate:
    case spv::OpLogicalNot:
    case spv::OpNot:
    case spv::OpSDiv:
    case spv::OpUDiv:
    case spv::OpDot: Arithmetic(I); break;
    case spv::OpMatrixTimesVector:
    case spv::OpVectorTimesMatrix:
    case spv::OpMatrixTimesMatrix: MatrixProduct(I); break;
    case spv::OpAny:
    case spv::OpAll:
    case spv::OpIsNan:
    case spv::OpIsInf:
    case spv::OpSelect: Test(I); break;
    case spv::OpDPdx:
    case spv::OpDPdy:
    case spv::OpFwidth:
    case spv::OpDPdxFine:
    case spv::OpDPdyFine:
    case spv::OpFwidthFine:
    case spv::OpDPdxCoarse:
    case spv::OpDPdyCoarse:
    case spv::OpFwidthCoarse: Derivative(I); break;
    case spv::OpExtInst: Call(I); break;
    case spv::OpPhi: Phi(I); break;
    case spv::OpBranch:
    case spv::OpBranchConditional:
    case spv::OpSwitch: Branch(I); break;
    case spv::OpKill:
        if (!m_pixel) Refuse("discard in a vertex program");
        killSlot = killSlot < 0 ? AsPred(walk.pred) : Emit(SHOP_OR, killSlot, AsPred(walk.pred));
        break;
    case spv::OpReturn:
    case spv::OpUnreachable: break;
    case spv::OpReturnValue: Refuse("a value returned from the entry point");
    default:
        if (BinaryOp(I.op) < 0) Refuse("the instruction " + std::to_string(I.op));
        Arithmetic(I);
    }
}

// A variable of the function: its slots, given their first values.
void Translator::LocalVariable(const Inst& I) {
    const uint32_t* o = I.o;
    Need(I, 3);
    varType[o[1]] = Type(o[0]).elem;
    varStorage[o[1]] = o[2];
    ptrs[o[1]] = Ptr{o[1], {}, Type(o[0]).elem};
    if (I.n >= 4) memory[o[1]] = S(o[3]);
    else memory[o[1]].assign((size_t)Count(Type(o[0]).elem), Const(0.0f));
}

// A pointer into a variable: its path of constant indices, with the slots of the computed ones.
void Translator::AccessChain(const Inst& I) {
    const uint32_t* o = I.o;
    Need(I, 3);
    auto it = ptrs.find(o[2]);
    if (it == ptrs.end()) Refuse("a pointer of an unknown kind");
    Ptr p = it->second;
    for (int i = 3; i < I.n; i++) {
        if (constScalar.count(o[i])) {
            p.path.push_back(ConstIndex(o[i]));
            continue;
        }
        const std::vector<int>& idx = S(o[i]);
        if (idx.size() != 1) Refuse("an index of more than one component");
        p.dynamic.push_back({p.path.size(), idx[0]});
        p.path.push_back(0);
    }
    p.type = Type(o[0]).elem;
    ptrs[o[1]] = p;
}

// A load: a sampler's stage, constants read from the registers, or the slots of a variable.
void Translator::Load(const Inst& I) {
    const uint32_t* o = I.o;
    Need(I, 3);
    auto it = ptrs.find(o[2]);
    if (it == ptrs.end()) Refuse("a load through a pointer of an unknown kind");
    const Ptr& p = it->second;
    uint32_t storage = varStorage[p.var];
    Value v;
    if (storage == spv::StorageClassUniformConstant) {
        auto s = samplerStage.find(p.var);
        v.stage = s == samplerStage.end() ? 0 : s->second;
        // An element of an array of samplers: its own stage, chosen by a constant index only.
        if (!p.dynamic.empty()) Refuse("a sampler chosen by a computed index");
        if (p.path.size() > 1) Refuse("a sampler of an array of arrays");
        if (!p.path.empty()) v.stage += (int)p.path[0];
    } else if (storage == spv::StorageClassUniform) {
        v.slots = LoadConstants(p, o[0]);
    } else {
        v.slots = LoadMemory(p, o[0]);
    }
    values[o[1]] = v;
}

// Constants of the given type read from a uniform block through p.
//
// An element of a uniform array chosen by computed indices is read from the registers directly. Each index is held
// to its own array (an index past either end reads the nearest element); with more than one (arrays of arrays,
// arrays in an array of structures) they are made into one offset counted in registers, which the device clamps
// again to the same span. A component of a vector or a column of a matrix chosen by a computed index (held to the
// vector or matrix the same way) is selected among all of them.
std::vector<int> Translator::LoadConstants(const Ptr& p, uint32_t type) {
    using namespace rdev;
    if (p.path.empty()) Refuse("a whole constant block loaded");
    uint32_t blockType = varType[p.var];
    uint32_t member = p.path[0];
    auto mr = memberReg.find({p.var, member});
    if (mr == memberReg.end()) Refuse("a constant block member out of range");
    bool rm = rowMajor.count({blockType, member}) && rowMajor[{blockType, member}];
    std::vector<int> layout;
    Layout(Type(blockType).members[member], rm, mr->second, layout);
    int offset = 0;
    uint32_t t = Type(blockType).members[member];
    if (!p.dynamic.empty() && p.dynamic[0].first == 0) Refuse("a computed index into a constant block");
    std::vector<IndexLevel> levels, picks;
    bool levelRm = rm;
    for (size_t i = 1; i < p.path.size(); i++) {
        const TypeInfo& at = Type(t);
        for (const auto& d : p.dynamic)
            if (d.first == i) {
                if (at.op == spv::OpTypeArray) levels.push_back({i, d.second, (int)at.count, Regs(at.elem, levelRm)});
                else if (at.op == spv::OpTypeVector || at.op == spv::OpTypeMatrix)
                    picks.push_back({i, d.second, (int)at.count, 0});
                else Refuse("a computed index into a structure");
            }
        if (at.op == spv::OpTypeStruct && p.path[i] < at.members.size()) {
            auto r = rowMajor.find({t, p.path[i]});
            levelRm = r != rowMajor.end() && r->second;
        }
        t = Step(t, p.path[i], &offset);
    }
    const Gathered g = GatherIndex(levels);
    const int cnt = Count(type);
    auto read = [&](const std::vector<uint32_t>& path) {
        int at = 0;
        uint32_t ty = Type(blockType).members[member];
        for (size_t i = 1; i < path.size(); i++) ty = Step(ty, path[i], &at);
        if (at + cnt > (int)layout.size()) Refuse("a constant read out of range");
        std::vector<int> slots;
        for (int i = 0; i < cnt; i++) {
            int rc = layout[(size_t)at + i];
            slots.push_back(g.index < 0 ? Uniform(rc) : Gather(g.index, rc, g.count, g.stride));
        }
        return slots;
    };
    std::vector<int> slots = read(p.path);
    if (picks.empty()) return slots;
    int total = 1;
    for (IndexLevel& l : picks) {
        l.slot = Emit(SHOP_CLAMP, l.slot, Const(0.0f), Const((float)(l.count - 1)));
        total *= l.count;
    }
    std::vector<uint32_t> path = p.path;
    for (int choice = 1; choice < total; choice++) {
        int rest = choice, match = -1;
        for (const IndexLevel& l : picks) {
            int e = rest % l.count;
            rest /= l.count;
            path[l.at] = (uint32_t)e;
            match = PredAnd(match, Emit(SHOP_EQ, l.slot, Const((float)e)));
        }
        std::vector<int> chosen = read(path);
        for (int i = 0; i < cnt; i++) slots[(size_t)i] = Emit(SHOP_SELECT, match, chosen[(size_t)i], slots[(size_t)i]);
    }
    return slots;
}

// The computed indices into arrays of constants made into one index counted in units of registers.
Translator::Gathered Translator::GatherIndex(const std::vector<IndexLevel>& levels) {
    using namespace rdev;
    Gathered g;
    if (levels.size() == 1) {
        g.index = levels[0].slot;
        g.stride = levels[0].regs * 4;
        g.count = levels[0].count;
    } else if (levels.size() > 1) {
        int unit = 0;
        for (const IndexLevel& l : levels) unit = std::gcd(unit, l.regs);
        int span = 0;
        for (const IndexLevel& l : levels) {
            int k = Emit(SHOP_CLAMP, l.slot, Const(0.0f), Const((float)(l.count - 1)));
            int step = l.regs / unit;
            if (g.index < 0) g.index = step == 1 ? k : Emit(SHOP_MUL, k, Const((float)step));
            else g.index = Emit(SHOP_MAD, k, Const((float)step), g.index);
            span += (l.count - 1) * step;
        }
        g.stride = unit * 4;
        g.count = span + 1;
    }
    if (g.stride > 255) Refuse("an array of constants with elements too large");
    return g;
}

// The slots of a value of the given type read from a variable through p: every element a computed index may choose, selected by comparing the
// index (element 0 when the index is out of range).
std::vector<int> Translator::LoadMemory(const Ptr& p, uint32_t type) {
    using namespace rdev;
    auto m = memory.find(p.var);
    if (m == memory.end()) Refuse("a load from a variable of an unknown kind");
    const int cnt = Count(type);
    std::vector<int> slots;
    ForEachChoice(p, [&](const std::vector<uint32_t>& path, int match) {
        int offset = 0;
        uint32_t t = varType[p.var];
        for (uint32_t idx : path) t = Step(t, idx, &offset);
        if (offset + cnt > (int)m->second.size()) Refuse("a load out of range");
        if (match < 0) {
            slots.assign(m->second.begin() + offset, m->second.begin() + offset + cnt);
            return;
        }
        for (int i = 0; i < cnt; i++) slots[(size_t)i] = Emit(SHOP_SELECT, match, m->second[(size_t)offset + i], slots[(size_t)i]);
    });
    return slots;
}

// Values made of parts, and parts taken from them: extract, insert, construct, shuffle, transpose.
void Translator::Composite(const Inst& I) {
    const uint32_t* o = I.o;
    const int n = I.n;
    switch (I.op) {
    case spv::OpCompositeExtract: {
        Need(I, 3);
        int offset = 0;
        const std::vector<int>& c = S(o[2]);
        // Walk with the type of the composite, recorded when it was made.
        auto ct = valueType.find(o[2]);
        if (ct == valueType.end()) Refuse("a composite of unknown type");
        uint32_t t = ct->second;
        for (int i = 3; i < n; i++) t = Step(t, o[i], &offset);
        int cnt = Count(o[0]);
        if (offset + cnt > (int)c.size()) Refuse("an extract out of range");
        values[o[1]].slots.assign(c.begin() + offset, c.begin() + offset + cnt);
        break;
    }
    case spv::OpCompositeInsert: {
        Need(I, 4);
        std::vector<int> c = S(o[3]);
        int offset = 0;
        uint32_t t = o[0];
        for (int i = 4; i < n; i++) t = Step(t, o[i], &offset);
        const std::vector<int>& v = S(o[2]);
        if (offset + v.size() > c.size()) Refuse("an insert out of range");
        for (size_t i = 0; i < v.size(); i++) c[(size_t)offset + i] = v[i];
        values[o[1]].slots = c;
        break;
    }
    case spv::OpCompositeConstruct: {
        Need(I, 2);
        std::vector<int> s;
        for (int i = 2; i < n; i++) {
            const std::vector<int>& p = S(o[i]);
            s.insert(s.end(), p.begin(), p.end());
        }
        if ((int)s.size() != Count(o[0])) Refuse("a construction of the wrong size");
        values[o[1]].slots = s;
        break;
    }
    case spv::OpVectorShuffle: {
        Need(I, 4);
        const std::vector<int>&a = S(o[2]), &b = S(o[3]);
        std::vector<int> s;
        for (int i = 4; i < n; i++) {
            uint32_t k = o[i];
            if (k == 0xFFFFFFFF) s.push_back(Const(0.0f));
            else if (k < a.size()) s.push_back(a[k]);
            else if (k - a.size() < b.size()) s.push_back(b[k - a.size()]);
            else Refuse("a shuffle out of range");
        }
        values[o[1]].slots = s;
        break;
    }
    default: { // OpTranspose
        Need(I, 3);
        const TypeInfo& rt = Type(o[0]);
        int cols = (int)rt.count, rows = (int)Type(rt.elem).count;
        const std::vector<int>& m = S(o[2]);
        if ((int)m.size() != cols * rows) Refuse("a transpose of the wrong size");
        std::vector<int> s((size_t)cols * rows);
        for (int c = 0; c < cols; c++)
            for (int r = 0; r < rows; r++) s[(size_t)c * rows + r] = m[(size_t)r * cols + c];
        values[o[1]].slots = s;
    }
    }
}

// A texture bound to its sampler, and a lookup in it: four slots of red, green, blue and alpha.
void Translator::Sample(const Inst& I) {
    using namespace rdev;
    const uint32_t* o = I.o;
    Need(I, 4);
    if (I.op == spv::OpSampledImage) {
        Value v;
        v.stage = Get(o[2]).stage;
        values[o[1]] = v;
        return;
    }
    const Value& img = Get(o[2]);
    if (img.stage < 0) Refuse("sampling something that is not a texture");
    const std::vector<int>& uv = S(o[3]);
    if (uv.empty()) Refuse("sampling without a coordinate");
    // A one-dimensional lookup (tex1D) reads along the middle of the texture bound to the stage: the one row of a
    // ramp one texel high, whatever its filtering and addressing.
    int u = uv[0], v = uv.size() >= 2 ? uv[1] : Const(0.5f);
    if (I.op == spv::OpImageSampleProjImplicitLod || I.op == spv::OpImageSampleProjExplicitLod) {
        int w = uv.back();
        u = Emit(SHOP_DIV, u, w);
        v = Emit(SHOP_DIV, v, w);
    }
    int d = Emit(SHOP_SAMPLE, u, v, 0, (uint8_t)img.stage);
    for (int k = 1; k < 4; k++) Temp();
    std::vector<int> s = {d, d + 1, d + 2, d + 3};
    s.resize((size_t)Count(o[0]));
    values[o[1]].slots = s;
}

// Conversions between floats and whole numbers, and between their widths.
void Translator::Convert(const Inst& I) {
    const uint32_t* o = I.o;
    Need(I, 3);
    switch (I.op) {
    case spv::OpConvertFToU:
    case spv::OpConvertFToS: values[o[1]].slots = Unary(rdev::SHOP_TRUNC, S(o[2])); return;
    case spv::OpBitcast: {
        // Between signed and unsigned integers (whole numbers either way); the bits of a float read as an
        // integer, or the reverse, are not something the device's values hold.
        auto scalarOp = [&](uint32_t ty) {
            const TypeInfo& ti = Type(ty);
            return ti.op == spv::OpTypeVector ? Type(ti.elem).op : ti.op;
        };
        auto from = valueType.find(o[2]);
        if (scalarOp(o[0]) != spv::OpTypeInt || from == valueType.end() || scalarOp(from->second) != spv::OpTypeInt)
            Refuse("the bits of a value read as another kind");
        values[o[1]] = Get(o[2]);
        return;
    }
    default: values[o[1]] = Get(o[2]); return; // the value holds the same number
    }
}

// Operations element by element: negation, the nots, the binary operations, integer division; and the dot product.
void Translator::Arithmetic(const Inst& I) {
    using namespace rdev;
    const uint32_t* o = I.o;
    switch (I.op) {
    case spv::OpSNegate:
    case spv::OpFNegate: Need(I, 3); values[o[1]].slots = Unary(SHOP_NEG, S(o[2])); return;
    case spv::OpLogicalNot: Need(I, 3); values[o[1]].slots = Unary(SHOP_NOT, S(o[2])); return;
    case spv::OpNot: Need(I, 3); values[o[1]].slots = Unary(SHOP_BNOT, S(o[2])); return;
    case spv::OpSDiv:
    case spv::OpUDiv:
        Need(I, 4);
        values[o[1]].slots = Unary(SHOP_TRUNC, Elementwise(SHOP_DIV, S(o[2]), S(o[3])));
        return;
    case spv::OpDot: Need(I, 4); values[o[1]].slots = {Dot(S(o[2]), S(o[3]))}; return;
    default: Need(I, 4); values[o[1]].slots = Elementwise((uint8_t)BinaryOp(I.op), S(o[2]), S(o[3])); return;
    }
}

// Products of a matrix (by columns) with a vector on either side, or with another matrix.
void Translator::MatrixProduct(const Inst& I) {
    using namespace rdev;
    const uint32_t* o = I.o;
    Need(I, 4);
    std::vector<int> r;
    if (I.op == spv::OpMatrixTimesVector) {
        const std::vector<int>&m = S(o[2]), &v = S(o[3]);
        int cols = (int)v.size(), rows = Count(o[0]);
        if ((int)m.size() != cols * rows) Refuse("a matrix product of the wrong size");
        r.resize((size_t)rows);
        for (int row = 0; row < rows; row++) {
            int t = Emit(SHOP_MUL, m[(size_t)row], v[0]);
            for (int c = 1; c < cols; c++) t = Emit(SHOP_MAD, m[(size_t)c * rows + row], v[(size_t)c], t);
            r[(size_t)row] = t;
        }
    } else if (I.op == spv::OpVectorTimesMatrix) {
        const std::vector<int>&v = S(o[2]), &m = S(o[3]);
        int rows = (int)v.size(), cols = Count(o[0]);
        if ((int)m.size() != cols * rows) Refuse("a matrix product of the wrong size");
        r.resize((size_t)cols);
        for (int c = 0; c < cols; c++) {
            std::vector<int> col(m.begin() + (size_t)c * rows, m.begin() + (size_t)(c + 1) * rows);
            r[(size_t)c] = Dot(v, col);
        }
    } else {
        const TypeInfo& rt = Type(o[0]);
        int cols = (int)rt.count, rows = (int)Type(rt.elem).count;
        const std::vector<int>&a = S(o[2]), &b = S(o[3]);
        if (rows == 0 || a.size() % (size_t)rows) Refuse("a matrix product of the wrong size");
        int inner = (int)a.size() / rows;
        if ((int)b.size() != cols * inner) Refuse("a matrix product of the wrong size");
        r.resize((size_t)cols * rows);
        for (int c = 0; c < cols; c++)
            for (int row = 0; row < rows; row++) {
                int t = Emit(SHOP_MUL, a[(size_t)row], b[(size_t)c * inner]);
                for (int k = 1; k < inner; k++) t = Emit(SHOP_MAD, a[(size_t)k * rows + row], b[(size_t)c * inner + k], t);
                r[(size_t)c * rows + row] = t;
            }
    }
    values[o[1]].slots = r;
}

// Truths about values: any, all, not a number, infinite; and the selection between two values.
void Translator::Test(const Inst& I) {
    using namespace rdev;
    const uint32_t* o = I.o;
    switch (I.op) {
    case spv::OpAny:
    case spv::OpAll: {
        Need(I, 3);
        const std::vector<int>& v = S(o[2]);
        int t = v.at(0);
        for (size_t i = 1; i < v.size(); i++) t = Emit(I.op == spv::OpAny ? SHOP_OR : SHOP_AND, t, v[i]);
        values[o[1]].slots = {Emit(SHOP_NE, t, Const(0.0f))};
        return;
    }
    case spv::OpIsNan: Need(I, 3); values[o[1]].slots = Elementwise(SHOP_NE, S(o[2]), S(o[2])); return;
    case spv::OpIsInf:
        Need(I, 3);
        values[o[1]].slots = Elementwise(SHOP_GT, Unary(SHOP_ABS, S(o[2])), {Const(3.4028235e38f)});
        return;
    default: { // OpSelect
        Need(I, 5);
        const std::vector<int>&c = S(o[2]), &a = S(o[3]), &b = S(o[4]);
        if (a.size() != b.size()) Refuse("a selection of different sizes");
        std::vector<int> r(a.size());
        for (size_t i = 0; i < a.size(); i++) r[i] = Emit(SHOP_SELECT, c[c.size() == 1 ? 0 : i], a[i], b[i]);
        values[o[1]].slots = r;
    }
    }
}

// Differences across the pixel's quad; a vertex program has no neighbours (0).
void Translator::Derivative(const Inst& I) {
    using namespace rdev;
    const uint32_t* o = I.o;
    const uint32_t op = I.op;
    Need(I, 3);
    const std::vector<int> v = S(o[2]);
    if (!m_pixel) {
        values[o[1]].slots.assign(v.size(), Const(0.0f));
        return;
    }
    quads = true;
    bool x = op == spv::OpDPdx || op == spv::OpDPdxFine || op == spv::OpDPdxCoarse;
    bool y = op == spv::OpDPdy || op == spv::OpDPdyFine || op == spv::OpDPdyCoarse;
    std::vector<int> r(v.size());
    for (size_t i = 0; i < v.size(); i++) {
        if (x) r[i] = Emit(SHOP_DDX, v[i]);
        else if (y) r[i] = Emit(SHOP_DDY, v[i]);
        else r[i] = Emit(SHOP_ADD, Emit(SHOP_ABS, Emit(SHOP_DDX, v[i])), Emit(SHOP_ABS, Emit(SHOP_DDY, v[i])));
    }
    values[o[1]].slots = r;
}

// A function of the standard set; modf and frexp store their second part through the pointer they are given.
void Translator::Call(const Inst& I) {
    const uint32_t* o = I.o;
    Need(I, 4);
    if ((o[3] == GLSLstd450Modf || o[3] == GLSLstd450Frexp) && I.n >= 6) {
        std::vector<int> given, stored;
        Split(o[3] == GLSLstd450Frexp, S(o[4]), &given, &stored);
        Store(o[5], stored, walk.pred);
        values[o[1]].slots = given;
        return;
    }
    values[o[1]].slots = ExtInst(o[3], o + 4, I.n - 4, o[0]);
}

// A value chosen by the edge the block was reached through; in a loop's header, a value carried round the loop.
void Translator::Phi(const Inst& I) {
    using namespace rdev;
    const uint32_t* o = I.o;
    Need(I, 4);
    std::vector<int> r;
    bool firstIn = true;
    for (int i = 2; i + 1 < I.n; i += 2) {
        auto e = walk.edge.find({o[i + 1], walk.block});
        if (e == walk.edge.end()) continue; // an edge from a block nothing reaches
        const std::vector<int>& v = S(o[i]);
        if (firstIn || e->second == -1) {
            r = v;
            firstIn = false;
            continue;
        }
        if (v.size() != r.size()) Refuse("a phi of different sizes");
        for (size_t k = 0; k < v.size(); k++) r[k] = Emit(SHOP_SELECT, e->second, v[k], r[k]);
    }
    if (firstIn) r.assign((size_t)Count(o[0]), Const(0.0f));
    if (walk.pendingOpen) {
        // A value the loop carries: its first round takes what the entry gives.
        r = CopyAll(r);
        loopStack.back().phis.push_back({r, o[1]});
        loopStack.back().phiAt.push_back(I.at);
    }
    values[o[1]].slots = r;
}

// The end of a block: the blocks it goes on to, each where its condition holds.
void Translator::Branch(const Inst& I) {
    using namespace rdev;
    const uint32_t* o = I.o;
    const int pred = walk.pred;
    switch (I.op) {
    case spv::OpBranch: Need(I, 1); Reach(o[0], pred); return;
    case spv::OpBranchConditional: {
        Need(I, 3);
        int c = S(o[0]).at(0);
        if (o[1] == o[2]) {
            Reach(o[1], pred);
            return;
        }
        Reach(o[1], PredAnd(pred, c));
        Reach(o[2], PredAnd(pred, PredNot(c)));
        return;
    }
    default: {
        // A switch: each case reached where the selector equals its value, the default where none does.
        Need(I, 2);
        int sel = S(o[0]).at(0), any = -1;
        for (int i = 2; i + 1 < I.n; i += 2) {
            int eq = Emit(SHOP_EQ, sel, Const((float)(int32_t)o[i]));
            Reach(o[i + 1], PredAnd(pred, eq));
            any = any < 0 ? eq : Emit(SHOP_OR, any, eq);
        }
        Reach(o[1], any < 0 ? pred : PredAnd(pred, PredNot(any)));
    }
    }
}

void Translator::OpenLoopAt(OpenLoop& L, int pred) {
    using namespace rdev;
    ForgetPredForms();
    L.entry = pred == -1 ? Const(1.0f) : pred;
    // Variables the loop stores to, each through the pointer the store names.
    std::unordered_map<uint32_t, uint32_t> base; // access chain -> the pointer it starts from
    std::vector<uint32_t> stored;
    bool discards = false;
    for (size_t at = L.first; at < L.mergeAt;) {
        uint32_t wc = W[at] >> 16, op = W[at] & 0xFFFF;
        if (wc == 0) break;
        if ((op == spv::OpAccessChain || op == spv::OpInBoundsAccessChain) && wc >= 4) base[W[at + 2]] = W[at + 3];
        if (op == spv::OpStore && wc >= 3) stored.push_back(W[at + 1]);
        if (op == spv::OpKill) discards = true;
        at += wc;
    }
    std::vector<uint32_t> vars;
    for (uint32_t p : stored) {
        for (int hops = 0; hops < 64 && base.count(p) && !ptrs.count(p); hops++) p = base[p];
        auto it = ptrs.find(p);
        uint32_t var = it != ptrs.end() ? it->second.var : p;
        if (memory.count(var) && std::find(vars.begin(), vars.end(), var) == vars.end()) vars.push_back(var);
    }
    for (uint32_t var : vars) {
        memory[var] = CopyAll(memory[var]);
        L.vars.push_back({var, memory[var]});
    }
    if (m_pixel && discards) {
        L.kill = Emit(SHOP_COPY, killSlot < 0 ? Const(0.0f) : killSlot);
        killSlot = L.kill;
    }
    L.active = Emit(SHOP_COPY, L.entry);
    Control(SHOP_LOOP, L.active);
}

// Ends the innermost loop: every carried value is read first, then written back (a phi may take another's value),
// a phi only where its lane goes round again. Returns the condition of the merge block: the lanes that entered
// the loop and left it through its exits, or were still in it when it was stopped.
int Translator::CloseLoop(int exits) {
    using namespace rdev;
    OpenLoop L = loopStack.back();
    loopStack.pop_back();
    ForgetPredForms();
    int again = -2;
    for (auto& [from, p] : L.back) again = again == -2 ? p : PredOr(again, p);
    int againSlot = again == -2 ? Const(0.0f) : again == -1 ? Const(1.0f) : again;
    std::vector<std::vector<int>> next;
    for (size_t k = 0; k < L.phis.size(); k++) {
        size_t at = L.phiAt[k];
        uint32_t wc = W[at] >> 16;
        const uint32_t* o = &W[at + 1];
        std::vector<int> r;
        const int n = (int)wc - 1;
        for (int i = 2; i + 1 < n; i += 2) {
            auto e = L.back.find(o[i + 1]);
            if (e == L.back.end()) continue;
            const std::vector<int>& v = S(o[i]);
            if (r.empty()) r = v;
            else if (v.size() == r.size())
                for (size_t c = 0; c < v.size(); c++) r[c] = Emit(SHOP_SELECT, e->second == -1 ? Const(1.0f) : e->second, v[c], r[c]);
        }
        if (r.size() != L.phis[k].first.size()) r = L.phis[k].first; // no way round: kept
        next.push_back(CopyAll(r));
    }
    std::vector<std::vector<int>> nextVars;
    for (auto& [var, carried] : L.vars) nextVars.push_back(CopyAll(memory[var]));
    int nextKill = L.kill >= 0 ? Emit(SHOP_COPY, killSlot < 0 ? Const(0.0f) : killSlot) : -1;
    for (size_t k = 0; k < L.phis.size(); k++)
        for (size_t c = 0; c < next[k].size(); c++) EmitTo(L.phis[k].first[c], SHOP_LATCH, againSlot, next[k][c]);
    for (size_t k = 0; k < L.vars.size(); k++) {
        for (size_t c = 0; c < nextVars[k].size(); c++) EmitTo(L.vars[k].second[c], SHOP_COPY, nextVars[k][c]);
        memory[L.vars[k].first] = L.vars[k].second;
    }
    if (L.kill >= 0) {
        EmitTo(L.kill, SHOP_COPY, nextKill);
        killSlot = L.kill;
    }
    EmitTo(L.active, SHOP_COPY, againSlot);
    Control(SHOP_ENDLOOP, L.active);
    int out = exits == -2 ? L.active : exits == -1 ? Const(1.0f) : Emit(SHOP_OR, exits, L.active);
    return Emit(SHOP_AND, L.entry, out);
}

void DropUnread(rdev::ShaderProgram& P);

// Slots that vary from pixel to pixel: inputs (slots the code never writes), samples and derivatives, and what any
// write to them makes of such slots (again until nothing changes, for the values loops carry).
std::vector<uint8_t> Translator::VaryingSlots() const {
    std::vector<uint8_t> written(kind.size(), 0), varies(kind.size(), 0);
    auto writes = [&](size_t i) {
        const uint8_t op = code[i].op;
        return op == rdev::SHOP_SAMPLE ? 4 : op == rdev::SHOP_LOOP || op == rdev::SHOP_ENDLOOP ? 0 : 1;
    };
    for (size_t i = 0; i < code.size(); i++)
        for (int k = 0; k < writes(i); k++)
            if ((size_t)(args[i][0] + k) < kind.size()) written[(size_t)args[i][0] + k] = 1;
    for (size_t s = 0; s < kind.size(); s++) varies[s] = kind[s] == SK_TEMP && !written[s];
    for (bool changed = true; changed;) {
        changed = false;
        for (size_t i = 0; i < code.size(); i++) {
            const uint8_t op = code[i].op;
            bool v = op == rdev::SHOP_SAMPLE || op == rdev::SHOP_DDX || op == rdev::SHOP_DDY;
            const int operands = op >= rdev::SHOP_ADD && op <= rdev::SHOP_SHR ? 2
                                 : op >= rdev::SHOP_MAD && op <= rdev::SHOP_LERP ? 3
                                 : op == rdev::SHOP_LATCH ? 2 : 1; // a gather's b and c are numbers
            for (int k = 1; k <= operands; k++)
                v = v || (args[i][k] >= 0 && (size_t)args[i][k] < kind.size() && varies[(size_t)args[i][k]]);
            for (int k = 0; k < writes(i) && v; k++)
                if ((size_t)(args[i][0] + k) < kind.size() && !varies[(size_t)args[i][0] + k])
                    varies[(size_t)args[i][0] + k] = 1, changed = true;
        }
    }
    return varies;
}

// Divides by one divisor of the pixel's own (the same slot, not written between them, within one stretch of code
// between a loop's marks) become one reciprocal, worked out before the first of them, and products: a product costs
// a fraction of a divide and is within an ulp and a half of the quotient, as the hardware these programs were
// written for divides. Both the step-by-step run and the machine code run the program so rewritten, so they give
// the same pixels. A divisor the same over the whole draw (made of constants and uniforms alone: a count, a size)
// is worked out once a draw anyway, and its quotients stay exact: an average by a count gives what it always gave
// (but for those only an exp reads, ReciprocalsForExp).
void Translator::ShareReciprocals() {
    const std::vector<uint8_t> varies = VaryingSlots();
    std::map<int, std::vector<size_t>> open; // divisor -> its divides since it was last written
    std::vector<std::vector<size_t>> shared;
    auto close = [&](std::map<int, std::vector<size_t>>::iterator it) {
        if (it->second.size() > 1) shared.push_back(it->second);
        return open.erase(it);
    };
    for (size_t i = 0; i < code.size(); i++) {
        const uint8_t op = code[i].op;
        if (op == rdev::SHOP_LOOP || op == rdev::SHOP_ENDLOOP) {
            for (auto it = open.begin(); it != open.end();) it = close(it);
            continue;
        }
        if (op == rdev::SHOP_DIV && (size_t)args[i][2] < kind.size() && varies[(size_t)args[i][2]]) open[args[i][2]].push_back(i);
        for (int k = 0; k < (op == rdev::SHOP_SAMPLE ? 4 : 1); k++) {
            auto it = open.find(args[i][0] + k);
            if (it != open.end()) close(it);
        }
    }
    for (auto it = open.begin(); it != open.end();) it = close(it);
    if (shared.empty()) return;
    const int one = Const(1.0f);
    // The reciprocal worked out before instruction i, and its divisor.
    std::vector<std::pair<int, int>> before(code.size(), {-1, -1});
    for (const std::vector<size_t>& divides : shared) {
        const int reciprocal = Temp();
        before[divides[0]] = {reciprocal, args[divides[0]][2]};
        for (size_t i : divides) {
            code[i].op = rdev::SHOP_MUL;
            args[i][2] = reciprocal;
        }
    }
    std::vector<rdev::ShaderInstr> newCode;
    std::vector<std::array<int, 4>> newArgs;
    for (size_t i = 0; i < code.size(); i++) {
        if (before[i].first >= 0) {
            rdev::ShaderInstr I;
            I.op = rdev::SHOP_DIV;
            newCode.push_back(I);
            newArgs.push_back({before[i].first, one, before[i].second, 0});
        }
        newCode.push_back(code[i]);
        newArgs.push_back(args[i]);
    }
    code = std::move(newCode);
    args = std::move(newArgs);
}

// A divide by a divisor the same over the draw whose quotient only an exp or exp2 reads, through negations, sums,
// differences and the addend of a multiply-add (a bilateral filter's colour distance over its range, in a loop over
// the neighbourhood), becomes a product by the divisor's reciprocal, worked out just before it: the reciprocal of a
// value shared by the pixels costs once a batch, the product a fraction of the divide each pixel pays at every
// round. The quotient moves by an ulp at most, no more than the exp's own argument is rounded, and both runs take
// the program so rewritten.
void Translator::ReciprocalsForExp(const std::vector<rdev::ShaderBinding>& outputs) {
    const std::vector<uint8_t> varies = VaryingSlots();
    const size_t slots = kind.size();
    auto slot = [&](int s) { return s >= 0 && (size_t)s < slots; };
    // Each slot's writes and the instructions that may read it (every operand that names a slot: more readers
    // than the operation has is only more careful).
    std::vector<int> writes(slots, 0);
    std::vector<std::vector<size_t>> readers(slots);
    for (size_t i = 0; i < code.size(); i++) {
        const uint8_t op = code[i].op;
        const int n = op == rdev::SHOP_SAMPLE ? 4 : op == rdev::SHOP_LOOP || op == rdev::SHOP_ENDLOOP ? 0 : 1;
        for (int k = 0; k < n; k++)
            if (slot(args[i][0] + k)) writes[(size_t)args[i][0] + k]++;
        for (int k = 1; k <= 3; k++)
            if (slot(args[i][k]) && (readers[(size_t)args[i][k]].empty() || readers[(size_t)args[i][k]].back() != i))
                readers[(size_t)args[i][k]].push_back(i);
    }
    if (slot(killSlot)) writes[(size_t)killSlot] += 2; // read as the discard: never taken
    for (const rdev::ShaderBinding& b : outputs)
        for (int k = 0; k < b.comps; k++)
            if (slot(b.slot + k)) writes[(size_t)b.slot + k] += 2;
    // Whether slot s is written once and read only on the way to an exp's argument (0 no, 1 yes, 2 being found:
    // a value reaching itself is no such way).
    std::vector<uint8_t> found(slots, 3);
    auto onlyExp = [&](auto&& self, int s) -> bool {
        if (found[(size_t)s] != 3) return found[(size_t)s] == 1;
        found[(size_t)s] = 2;
        bool only = writes[(size_t)s] == 1 && !readers[(size_t)s].empty();
        for (size_t i : readers[(size_t)s]) {
            if (!only) break;
            const uint8_t op = code[i].op;
            const int d = args[i][0];
            if (op == rdev::SHOP_EXP || op == rdev::SHOP_EXP2) only = args[i][1] == s;
            else if (op == rdev::SHOP_NEG || op == rdev::SHOP_ADD || op == rdev::SHOP_SUB) only = slot(d) && self(self, d);
            else if (op == rdev::SHOP_MAD) only = args[i][1] != s && args[i][2] != s && slot(d) && self(self, d);
            else only = false;
        }
        found[(size_t)s] = only ? 1 : 0;
        return only;
    };
    std::vector<size_t> divides;
    for (size_t i = 0; i < code.size(); i++)
        if (code[i].op == rdev::SHOP_DIV && slot(args[i][2]) && !varies[(size_t)args[i][2]] && slot(args[i][0]) &&
            onlyExp(onlyExp, args[i][0]))
            divides.push_back(i);
    if (divides.empty()) return;
    const int one = Const(1.0f);
    std::vector<rdev::ShaderInstr> newCode;
    std::vector<std::array<int, 4>> newArgs;
    size_t next = 0;
    for (size_t i = 0; i < code.size(); i++) {
        if (next < divides.size() && divides[next] == i) {
            next++;
            const int reciprocal = Temp();
            rdev::ShaderInstr I;
            I.op = rdev::SHOP_DIV;
            newCode.push_back(I);
            newArgs.push_back({reciprocal, one, args[i][2], 0});
            code[i].op = rdev::SHOP_MUL;
            args[i][2] = reciprocal;
        }
        newCode.push_back(code[i]);
        newArgs.push_back(args[i]);
    }
    code = std::move(newCode);
    args = std::move(newArgs);
}

void Translator::Run(CompiledStage* out) {
    if (W.size() < 5 || W[0] != 0x07230203) Refuse("not a SPIR-V module");
    Globals();
    if (!entry) Refuse("no entry point");
    // Types of the constants made above, for extraction.
    {
        size_t at = 5;
        while (at < W.size()) {
            uint32_t head = W[at], wc = head >> 16, op = head & 0xFFFF;
            if (wc == 0 || at + wc > W.size()) break;
            if (op == spv::OpFunction) break;
            if ((op == spv::OpConstantComposite || op == spv::OpConstant || op == spv::OpConstantNull) && wc >= 3)
                valueType[W[at + 2]] = W[at + 1];
            at += wc;
        }
    }
    // Registers of the uniform blocks and stages of the samplers, in declaration order.
    int reg = 0;
    std::vector<uint32_t> vars;
    for (auto& [var, storage] : varStorage) vars.push_back(var);
    std::sort(vars.begin(), vars.end());
    std::vector<bool> stageUsed(8, false);
    // The stages a sampler takes: one, or one for each element of an array of samplers.
    auto stagesOf = [&](uint32_t var) {
        const TypeInfo& t = Type(varType[var]);
        return t.op == spv::OpTypeArray ? (int)t.count : 1;
    };
    auto freeRun = [&](int first, int n) {
        if (first < 0 || first + n > 8) return false;
        for (int k = first; k < first + n; k++)
            if (stageUsed[(size_t)k]) return false;
        return true;
    };
    for (uint32_t var : vars) {
        if (varStorage[var] != spv::StorageClassUniformConstant) continue;
        auto b = bindings.find(var);
        if (b != bindings.end() && freeRun((int)b->second, stagesOf(var))) {
            samplerStage[var] = (int)b->second;
            for (int k = 0; k < stagesOf(var); k++) stageUsed[b->second + (size_t)k] = true;
        }
    }
    for (uint32_t var : vars) {
        uint32_t storage = varStorage[var];
        if (storage == spv::StorageClassUniformConstant) {
            const int n = stagesOf(var);
            if (!samplerStage.count(var)) {
                int first = 0;
                while (first < 8 && !freeRun(first, n)) first++;
                if (first >= 8) Refuse("more than eight samplers");
                samplerStage[var] = first;
                for (int k = 0; k < n; k++) stageUsed[(size_t)(first + k)] = true;
            }
            ShaderUniform u;
            u.name = names.count(var) ? names[var] : "";
            u.vertex = !m_pixel;
            u.reg = samplerStage[var];
            u.regCount = n;
            u.elements = n;
            u.paramClass = 4;
            u.paramType = 12;
            u.bytes = 4;
            out->constants.push_back(u);
        } else if (storage == spv::StorageClassUniform) {
            uint32_t blockType = varType[var];
            const TypeInfo& bt = Type(blockType);
            if (bt.op != spv::OpTypeStruct) Refuse("a constant block that is not a structure");
            for (uint32_t m = 0; m < bt.members.size(); m++) {
                bool rm = rowMajor.count({blockType, m}) && rowMajor[{blockType, m}];
                uint32_t mt = bt.members[m];
                int regs = Regs(mt, rm);
                memberReg[{var, m}] = reg;
                ShaderUniform u;
                u.name = memberNames.count({blockType, m}) ? memberNames[{blockType, m}] : "";
                u.vertex = !m_pixel;
                u.reg = reg;
                u.regCount = regs;
                uint32_t et = mt;
                while (Type(et).op == spv::OpTypeArray) {
                    u.elements *= (int)Type(et).count;
                    et = Type(et).elem;
                }
                const TypeInfo& e = Type(et);
                uint32_t scalar = et;
                if (e.op == spv::OpTypeVector) {
                    u.paramClass = 1;
                    u.columns = (int)e.count;
                    scalar = e.elem;
                } else if (e.op == spv::OpTypeMatrix) {
                    u.paramClass = 2;
                    u.rows = (int)e.count;
                    u.columns = (int)Type(e.elem).count;
                    scalar = Type(e.elem).elem;
                } else if (e.op == spv::OpTypeStruct) {
                    // A structure is written register by register: four components each.
                    u.paramClass = 3;
                    u.columns = 4;
                    u.elements *= Regs(et, false);
                }
                uint32_t so = Type(scalar).op;
                u.paramType = so == spv::OpTypeBool ? 1 : so == spv::OpTypeInt ? 2 : 3;
                u.comps = u.columns * u.rows;
                u.bytes = u.comps * u.elements * 4;
                out->constants.push_back(u);
                reg += regs;
                if (reg > rdev::kShaderRegisters) Refuse("more constants than the device has registers");
            }
        }
    }
    // The entry point's body.
    size_t at = 5, start = 0;
    while (at < W.size()) {
        uint32_t head = W[at], wc = head >> 16, op = head & 0xFFFF;
        if (wc == 0 || at + wc > W.size()) Refuse("a damaged program");
        if (op == spv::OpFunction && !start) start = at;
        at += wc;
    }
    if (!start) Refuse("no function");
    Body(start, W.size());
    // Inputs and outputs of the entry point by semantic, each in fresh consecutive slots.
    rdev::ShaderProgram& P = out->program;
    std::map<std::pair<uint32_t, std::string>, int> taken; // semantic indices given so far, by storage and semantic
    for (uint32_t var : vars) {
        uint32_t storage = varStorage[var];
        if (storage != spv::StorageClassInput && storage != spv::StorageClassOutput) continue;
        std::string sem;
        if (semantics.count(var)) sem = semantics[var];
        else if (builtins.count(var) && builtins[var] == spv::BuiltInPosition) sem = "POSITION";
        else if (builtins.count(var) && builtins[var] == spv::BuiltInFragCoord) sem = "VPOS";
        else if (builtins.count(var)) sem = names.count(var) ? names[var] : "";
        else { // the stages meet only on semantics
            // The front end names a member of a structure by the variable and the member ("o.t"), a parameter by
            // its own name; an element of an array made a variable of its own is named with its index ("t[1]").
            std::string name = names.count(var) ? names[var] : "";
            name = name.substr(name.rfind('.') + 1);
            name = name.substr(0, name.find('['));
            throw Fail{"an input or output without a semantic: '" + name + "'", name};
        }
        for (char& c : sem) c = (char)std::toupper((unsigned char)c);
        const std::vector<int>& slots = memory[var];
        // An array or a matrix takes one semantic index for each element or column from the one it names
        // ("TEXCOORD2" for float2 t[3]: TEXCOORD2, TEXCOORD3, TEXCOORD4); so do the elements of an array the
        // front end has made into variables of their own, each carrying the array's semantic.
        const TypeInfo& vt = Type(varType[var]);
        const size_t parts = vt.op == spv::OpTypeArray || vt.op == spv::OpTypeMatrix ? vt.count : 1;
        if (slots.empty() || parts == 0 || slots.size() % parts || slots.size() / parts > 4)
            Refuse("an input or output of more than four components");
        const size_t comps = slots.size() / parts;
        const size_t digits = sem.find_last_not_of("0123456789") + 1;
        const std::string base = sem.substr(0, digits);
        int& earlier = taken[{storage, sem}];
        const int first = (digits < sem.size() && sem.size() - digits < 4 ? std::atoi(sem.c_str() + digits) : 0) + earlier;
        const bool numbered = parts > 1 || earlier > 0;
        earlier += (int)parts;
        for (size_t k = 0; k < parts; k++) {
            rdev::ShaderBinding b;
            b.semantic = numbered ? base + std::to_string(first + (int)k) : sem;
            b.comps = (int)comps;
            if (storage == spv::StorageClassInput) {
                b.slot = (uint16_t)slots[k * comps]; // remapped below; inputs were made consecutive
                P.inputs.push_back(b);
            } else {
                int firstSlot = -1;
                for (size_t c = 0; c < comps; c++) {
                    int d = Emit(rdev::SHOP_MOV, slots[k * comps + c]);
                    if (firstSlot < 0) firstSlot = d;
                }
                b.slot = (uint16_t)firstSlot;
                P.outputs.push_back(b);
            }
        }
    }
    ShareReciprocals();
    ReciprocalsForExp(P.outputs);
    // Final numbering: constants, uniforms, then the rest in order.
    int nConst = (int)consts.size(), nUniform = (int)uniformRefs.size();
    auto final = [&](int s) -> uint16_t {
        if (s < 0) return (uint16_t)(-1 - s); // a number kept as it is
        int k = kind.at((size_t)s), i = index[(size_t)s];
        return (uint16_t)(k == SK_CONST ? i : k == SK_UNIFORM ? nConst + i : nConst + nUniform + i);
    };
    P.pixel = m_pixel;
    P.constants = consts;
    P.uniformBase = (uint16_t)nConst;
    P.uniforms = uniformRefs;
    P.slotCount = nConst + nUniform + temps;
    for (size_t i = 0; i < code.size(); i++) {
        rdev::ShaderInstr I = code[i];
        I.d = final(args[i][0]);
        I.a = final(args[i][1]);
        I.b = final(args[i][2]);
        I.c = final(args[i][3]);
        P.code.push_back(I);
    }
    for (auto& b : P.inputs) b.slot = final(b.slot);
    for (auto& b : P.outputs) b.slot = final(b.slot);
    P.killSlot = killSlot < 0 ? -1 : final(killSlot);
    P.quads = quads;
    DropUnread(P);
}

// Drops the operations of straight-line code whose results nothing reads (a component of a uniform element or of a
// texel the program never uses): found from the outputs backwards. Programs with loops are kept as they are.
void DropUnread(rdev::ShaderProgram& P) {
    for (const rdev::ShaderInstr& I : P.code)
        if (I.op == rdev::SHOP_LOOP || I.op == rdev::SHOP_ENDLOOP || I.op == rdev::SHOP_COPY || I.op == rdev::SHOP_LATCH)
            return;
    std::vector<uint8_t> read((size_t)std::max(P.slotCount, 1) + 4, 0);
    for (const rdev::ShaderBinding& b : P.outputs)
        for (int k = 0; k < b.comps; k++)
            if ((size_t)b.slot + k < read.size()) read[(size_t)b.slot + k] = 1;
    if (P.killSlot >= 0 && (size_t)P.killSlot < read.size()) read[(size_t)P.killSlot] = 1;
    std::vector<rdev::ShaderInstr> kept;
    for (size_t i = P.code.size(); i-- > 0;) {
        const rdev::ShaderInstr& I = P.code[i];
        const int writes = I.op == rdev::SHOP_SAMPLE ? 4 : 1;
        bool used = false;
        for (int k = 0; k < writes; k++) used = used || (size_t)I.d + k >= read.size() || read[(size_t)I.d + k];
        if (!used) continue;
        // The operands that are slots (a gather's b and c, and a sample's stage, are numbers).
        int operands = 1;
        if (I.op >= rdev::SHOP_ADD && I.op <= rdev::SHOP_SHR) operands = 2;
        else if (I.op >= rdev::SHOP_MAD && I.op <= rdev::SHOP_LERP) operands = 3;
        else if (I.op == rdev::SHOP_SAMPLE) operands = 2;
        const uint16_t from[3] = {I.a, I.b, I.c};
        for (int k = 0; k < operands; k++)
            if (from[k] < read.size()) read[from[k]] = 1;
        kept.push_back(I);
    }
    std::reverse(kept.begin(), kept.end());
    P.code = std::move(kept);
}

} // namespace

namespace {
struct CompileJob {
    const char* text;
    size_t length;
    bool pixel;
    CompiledStage* out;
    std::string error;
    bool ok = false;
};

// The HLSL front end runs in a child process that stays for the compiles after it: a text it cannot cope with (it
// may stop on a null pointer deep in its parser) ends the child, never the game, and comes back as a failed compile;
// the next compile starts a new child. A request is the stage ('V' or 'P') and the text; the answer is the
// program's words behind an 'S', or the front end's report behind an 'E'.
void AnswerCompile(const std::string& request, std::string* answer) {
    std::vector<uint32_t> words;
    std::string failure;
    const int64_t deadline = Platform_MonotonicMicroseconds() + kCompileMicros;
    if (!request.empty() && ToSpirv(request.data() + 1, request.size() - 1, request[0] == 'P', deadline, true, &words,
                                   &failure)) {
        answer->assign(1, 'S');
        answer->append(reinterpret_cast<const char*>(words.data()), words.size() * 4);
    } else {
        answer->assign(1, 'E');
        answer->append(failure);
    }
}

// The refusal of a text on which the front end stopped: with the first error it had reported, by its line.
std::string StoppedReport(const std::string& notes) {
    std::string report = "the compiler stopped on this program";
    for (size_t at = 0; at < notes.size();) {
        size_t end = notes.find('\n', at);
        if (end == std::string::npos) end = notes.size();
        const std::string line = notes.substr(at, end - at);
        at = end + 1;
        if (line.rfind("ERROR: ", 0) != 0) continue;
        // "ERROR: 0:12: 'name' : undeclared identifier": the text's number, its line, the cause.
        std::string cause = line.substr(7);
        const size_t colon = cause.find(':'), second = colon == std::string::npos ? colon : cause.find(':', colon + 1);
        const std::string number = second == std::string::npos ? "" : cause.substr(colon + 1, second - colon - 1);
        if (!number.empty() && number.find_first_not_of("0123456789") == std::string::npos) {
            cause = cause.substr(second + 1);
            cause.erase(0, cause.find_first_not_of(' '));
            return report + " after its first error, at line " + number + ": " + cause + "\n";
        }
        return report + " after its first error: " + cause + "\n";
    }
    return report + "\n";
}

bool ToSpirvIsolated(const CompileJob& job, std::vector<uint32_t>* spirv, std::string* error) {
    // The front end builds its tables of the language's own functions once per process, at its first compile of a
    // stage. Two fixed programs of ours compiled here, before the first child is made, give every child those
    // tables ready made.
    static std::once_flag warm;
    std::call_once(warm, [] {
        std::vector<uint32_t> words;
        std::string ignored;
        const char* vertex = "float4 main(float4 p : POSITION) : POSITION { return p; }";
        const char* pixel = "float4 main(float2 t : TEXCOORD0) : COLOR0 { return t.xyxy; }";
        int64_t until = Platform_MonotonicMicroseconds() + kCompileMicros;
        ToSpirv(vertex, std::strlen(vertex), false, until, false, &words, &ignored);
        ToSpirv(pixel, std::strlen(pixel), true, until, false, &words, &ignored);
    });
    static Platform_Process::IsolatedServer compiler(AnswerCompile);
    std::string answer, notes;
    std::string request = (job.pixel ? "P" : "V") + std::string(job.text, job.length);
    switch (compiler.Ask(request, kCompileMicros + kChildMarginMicros, &answer, &notes)) {
    case Platform_Process::Isolated::Answered: break;
    case Platform_Process::Isolated::TimedOut: *error = kTooSlow; return false;
    case Platform_Process::Isolated::NoChild: *error = "no process to compile the program in\n"; return false;
    case Platform_Process::Isolated::Stopped: *error = StoppedReport(notes); return false;
    }
    if (answer.empty() || (answer[0] == 'S' && (answer.size() - 1) % 4 != 0)) {
        *error = StoppedReport(notes);
        return false;
    }
    if (answer[0] != 'S') {
        *error = answer.substr(1);
        return false;
    }
    spirv->resize((answer.size() - 1) / 4);
    std::memcpy(spirv->data(), answer.data() + 1, answer.size() - 1);
    return true;
}

// The line of the text on which `name` is first declared without a semantic: as a member or a parameter, a name
// after its type and followed by the end of the declaration (or its array size) rather than by a colon. 0 when
// none is found (the name a macro made, say).
size_t DeclarationLine(const char* text, size_t length, const std::string& name) {
    const std::vector<Token> toks = Tokenize(text, length);
    for (size_t i = 1; i + 1 < toks.size(); i++) {
        if (toks[i].kind != Token::IDENT || toks[i].text != name) continue;
        if (toks[i - 1].kind != Token::IDENT && toks[i - 1].text != ">") continue; // after its type
        size_t next = i + 1;
        if (toks[next].text == "[") // an array's size
            while (next < toks.size() && toks[next].text != "]") next++;
        if (next + 1 >= toks.size()) continue;
        if (toks[next].text == "]") next++;
        const std::string& after = toks[next].text;
        if (after == ";" || after == "," || after == ")")
            return (size_t)std::count(text, text + toks[i].at, '\n') + 1;
    }
    return 0;
}

void Compile(CompileJob* job) {
    std::vector<uint32_t> spirv;
    if (!ToSpirvIsolated(*job, &spirv, &job->error)) return;
    // The front end had its own time in the child; the translation has its own here.
    const int64_t deadline = Platform_MonotonicMicroseconds() + kCompileMicros;
    try {
        Translator t(spirv, job->pixel, deadline, Dx9Text(job->text, job->length).SpreadMembers());
        t.Run(job->out);
    } catch (const Fail& f) {
        job->error = "the device cannot run this program: " + f.why;
        if (!f.declared.empty())
            if (size_t line = DeclarationLine(job->text, job->length, f.declared)) job->error += " on line " + std::to_string(line);
        job->error += "\n";
        return;
    }
    job->ok = true;
}

void* CompileThread(void* arg) {
    Compile(static_cast<CompileJob*>(arg));
    return nullptr;
}
} // namespace

// The front end parses by recursive descent: the compile runs on a thread of its own with a large stack.
bool GR_Shader_CompileStage(const char* text, size_t length, bool pixel, CompiledStage* out, std::string* error) {
    CompileJob job{text, length, pixel, out};
    PlatformThread* thread = nullptr;
    if (Platform_ThreadCreateWithStack(CompileThread, &job, (size_t)256 << 20, &thread) != 0) {
        *error = "no thread to compile the program on\n";
        return false;
    }
    Platform_ThreadJoin(thread);
    if (!job.ok) *error = job.error;
    return job.ok;
}
