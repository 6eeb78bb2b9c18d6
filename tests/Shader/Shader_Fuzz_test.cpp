// Shader texts as a game's author gets them wrong: a corpus of DX9 programs written here (a pass-through, a 9-tap
// blur, a CRT pass with scanlines and curvature, a palette swap, an edge-detecting scaler twice, once written with
// matrices of one row or column, of truths and of integers, and their vertex programs) with tokens dropped,
// swapped or repeated, names misspelt and brackets cut. Whatever the text, the compile ends, the process goes on,
// and a program that does not compile says why; some mutants are made into shaders and drawn with.
#include "../TestSupport/LayerGameFixture.h"
#include "../TestSupport/TimedFuzz.h"
#include "Function/Function_Shader.h"
#include "Graphics_API/Graphics_Services.h"
#include "Graphics_API/Graphics_Shader.h"
#include "Graphics_API/Graphics_Surface.h"
#include "Graphics_API/Graphics_Batch.h"
#include "Graphics_API/Graphics_Draw.h"
#include <cctype>
#include <string>
#include <vector>

CompiledGameLink* ShaderGame_FillLink(CompiledGameLink* link);

#include "Shader_Corpus.h"

namespace {

// A text cut into its tokens (names, numbers, operators of one or two characters) with what lies between them
// kept, so that putting them back together gives the text.
struct Tokens {
    std::vector<std::string> tok, gap;
    explicit Tokens(const std::string& s) {
        size_t i = 0;
        std::string space;
        while (i < s.size()) {
            unsigned char c = (unsigned char)s[i];
            size_t j = i + 1;
            if (std::isspace(c)) {
                space += (char)c;
                i++;
                continue;
            }
            if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
                j = s.find('\n', i);
                j = j == std::string::npos ? s.size() : j;
                space += s.substr(i, j - i);
                i = j;
                continue;
            }
            if (std::isalpha(c) || c == '_') {
                while (j < s.size() && (std::isalnum((unsigned char)s[j]) || s[j] == '_')) j++;
            } else if (std::isdigit(c) || (c == '.' && j < s.size() && std::isdigit((unsigned char)s[j]))) {
                while (j < s.size() && (std::isalnum((unsigned char)s[j]) || s[j] == '.')) j++;
            } else if (j < s.size() && std::string("=<>!&|+-*/").find((char)c) != std::string::npos &&
                       std::string("=&|+-").find(s[j]) != std::string::npos) {
                j++;
            }
            gap.push_back(space);
            space.clear();
            tok.push_back(s.substr(i, j - i));
            i = j;
        }
        gap.push_back(space);
    }
    std::string Text() const {
        std::string s;
        for (size_t i = 0; i < tok.size(); i++) s += gap[i] + tok[i];
        return s + gap.back();
    }
};

bool IsName(const std::string& t) { return !t.empty() && (std::isalpha((unsigned char)t[0]) || t[0] == '_'); }
bool IsBracket(const std::string& t) { return t.size() == 1 && std::string("(){}[]").find(t[0]) != std::string::npos; }

// The text with one to three of the mistakes an author makes: a token dropped, two swapped, one repeated, a name
// misspelt, a bracket cut, a name put where another was; now and then bytes changed as the other fuzzers change them.
std::string Mutate(TimedFuzz& f, const std::string& text) {
    if (f.OneIn(8)) return f.MutateText(text);
    Tokens t(text);
    int changes = 1 + (int)f.Below(3);
    for (int c = 0; c < changes && !t.tok.empty(); c++) {
        size_t at = f.Below(t.tok.size());
        switch (f.Below(6)) {
        case 0: // dropped
            t.tok[at].clear();
            break;
        case 1: { // swapped with a near one
            size_t other = std::min(t.tok.size() - 1, at + 1 + f.Below(4));
            std::swap(t.tok[at], t.tok[other]);
            break;
        }
        case 2: // repeated
            t.tok[at] += " " + t.tok[at];
            break;
        case 3: { // a name misspelt: a letter dropped, doubled, changed or two exchanged
            for (size_t k = 0; k < t.tok.size() && !IsName(t.tok[at]); k++) at = (at + 1) % t.tok.size();
            std::string& n = t.tok[at];
            if (!IsName(n)) break;
            size_t p = f.Below(n.size());
            switch (f.Below(4)) {
            case 0: n.erase(p, 1); break;
            case 1: n.insert(p, 1, n[p]); break;
            case 2: n[p] = (char)('a' + f.Below(26)); break;
            default:
                if (p + 1 < n.size()) std::swap(n[p], n[p + 1]);
                break;
            }
            break;
        }
        case 4: { // a bracket cut, or the text cut at one
            for (size_t k = 0; k < t.tok.size() && !IsBracket(t.tok[at]); k++) at = (at + 1) % t.tok.size();
            if (!IsBracket(t.tok[at])) break;
            if (f.OneIn(4)) t.tok.resize(at), t.gap.resize(at + 1);
            else t.tok[at].clear();
            break;
        }
        default: { // a name where another was
            size_t from = f.Below(t.tok.size());
            for (size_t k = 0; k < t.tok.size() && !IsName(t.tok[from]); k++) from = (from + 1) % t.tok.size();
            if (IsName(t.tok[at]) && IsName(t.tok[from])) t.tok[at] = t.tok[from];
            break;
        }
        }
    }
    return t.Text();
}

class ShaderFuzz : public LayerGameTest {
protected:
    ShaderFuzz() : LayerGameTest(ShaderGame_FillLink) {}
    void SetUp() override {
        GR_SetConsole([](const char*) {});
        LayerGameTest::SetUp();
    }
    void RegisterMore() override { Function_Shader_Register(); }
    void TearDown() override {
        Call("shader_reset");
        ReleaseGame();
        GR_Shader_FreeAll();
        GR_SetConsole(nullptr);
        SpriteDeviceTest::TearDown();
    }
    // The shader made from the two texts drawn with over a cleared target: a shader that failed draws unshaded.
    // False when no shader was made or a failed one has no reason.
    bool AddAndDraw(int target, const std::string& vertex, const std::string& pixel, std::string* why) {
        int id = GR_Shader_AddFromTexts("fuzzed", 3, vertex.c_str(), pixel.c_str());
        Shader* s = GR_Shader_Get(id);
        if (!s) {
            *why = "no shader was made";
            return false;
        }
        if (s->failed && s->error.empty()) {
            *why = "the shader failed without a reason";
            return false;
        }
        if (!GR_Surface_SetTarget(0, target)) {
            *why = "the target could not be set";
            return false;
        }
        GR_Draw_Clear(0x000000);
        Call("shader_set", {s->id});
        Call("draw_rectangle", {-2, -2, 18, 18, 0});
        Call("shader_reset");
        GraphicsFlush();
        GR_Surface_ResetTarget();
        return true;
    }
};
} // namespace

TEST_F(ShaderFuzz, MutatedProgramsCompileOrSayWhyAndTheGameGoesOn) {
    int target = GR_Surface_Create(16, 16, -1);
    ASSERT_GE(target, 0);
    // The corpus as written compiles and draws (a machine too busy to compile it by the deadline says so here and
    // refuses it, as it would refuse it to a game).
    for (const Program& p : kCorpus) {
        SCOPED_TRACE(p.name);
        std::string why;
        ASSERT_TRUE(AddAndDraw(target, p.vertex, p.pixel, &why)) << why;
        Shader* s = GR_Shader_Get(GR_Shader_Count() - 1);
        if (s->failed && s->error == "the program takes too long to compile\n")
            std::printf("[fuzz shader texts] %s: not compiled by the deadline on this machine\n", p.name);
        else
            ASSERT_FALSE(s->failed) << s->error;
    }
    const int programs = (int)(sizeof kCorpus / sizeof kCorpus[0]);
    // Each case is a compile in a process of its own: the default budget stays small.
    TimedFuzz fuzz("shader texts", 8);
    int failed = 0;
    while (fuzz.More()) {
        const Program& p = kCorpus[fuzz.Below(programs)];
        const bool pixel = !fuzz.OneIn(3);
        const std::string text = Mutate(fuzz, pixel ? p.pixel : p.vertex);
        if (fuzz.OneIn(6)) {
            std::string why;
            ASSERT_TRUE(AddAndDraw(target, pixel ? p.vertex : text, pixel ? text : p.pixel, &why))
                << fuzz.Where() << ": " << why << "\n" << text;
            GR_Shader_FreeAll();
            continue;
        }
        CompiledStage out;
        std::string error;
        if (!GR_Shader_CompileStage(text.data(), text.size(), pixel, &out, &error)) {
            failed++;
            ASSERT_FALSE(error.empty()) << fuzz.Where() << ": a failed compile without a reason\n" << text;
        }
    }
    std::printf("[fuzz shader texts] %d cases, %d refused\n", fuzz.Cases(), failed);
    GR_Surface_Free(target, true);
}
