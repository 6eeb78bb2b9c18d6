// Shader texts built to exhaust the compiler (deep nesting, structure types that flatten exponentially, macros
// that expand exponentially, megabytes of straight code, functions the front end names but cannot make) packed
// into a data file by kxform and read by the loader: each is refused in bounded time with the failed-compile report
// and leaves the game loaded, while ordinary programs near the limits still compile.
#include "Build.h"
#include "Graphics_API/Graphics_Services.h"
#include "Graphics_API/Graphics_Shader.h"
#include "Runner/Runner_Load.h"
#include <gtest/gtest.h>
#include <cstring>
#include <filesystem>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <string>
#include <vector>

namespace {
std::vector<std::string>& HostileConsole() {
    static std::vector<std::string> lines;
    return lines;
}

std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; i++) out += s;
    return out;
}

const char* const kPositionOnlyVertex = "float4 main(float4 p : POSITION) : POSITION { return p; }";

std::string Pixel(const std::string& before, const std::string& body) {
    return before + "\nfloat4 main(float2 t : TEXCOORD0) : COLOR0 {\n float4 c = 0;\n" + body + "\n return c;\n}\n";
}

std::string NestedStructs(int levels) {
    std::string s = "struct S0 { float4 a; float4 b; };\n";
    for (int i = 1; i < levels; i++)
        s += "struct S" + std::to_string(i) + " { S" + std::to_string(i - 1) + " a; S" + std::to_string(i - 1) +
             " b; };\n";
    return s;
}

// Function-like macros, each passing its argument twice to the one before: level n copies it 2^n times.
std::string CallChain(int levels) {
    std::string s = "#define F0(x) (x)\n";
    for (int i = 1; i < levels; i++)
        s += "#define F" + std::to_string(i) + "(x) F" + std::to_string(i - 1) + "(x + x)\n";
    return s;
}

// The same chain written from its top down (each body names a macro defined after it) and reached through an
// object-like macro that names the top.
std::string CallChainDownwards(int levels) {
    std::string s = "#define TOP G" + std::to_string(levels - 1) + "\n";
    for (int i = levels - 1; i > 0; i--)
        s += "#define G" + std::to_string(i) + "(x) G" + std::to_string(i - 1) + "(G" + std::to_string(i - 1) +
             "(x))\n";
    return s + "#define G0(x) (x + x)\n";
}

// A text as some games ship theirs: long comments, and a header of helper functions pasted in again and again,
// each copy inside the same guard, so that only the first counts once preprocessed.
std::string CommentedHeaders(int copies) {
    std::string note = "// " + std::string(96, '=') + "\n";
    for (int i = 0; i < 24; i++) note += "// Colour helpers shared by every pass: keep this part the same in all.\n";
    std::string header = "#ifndef COLOUR_HELPERS\n#define COLOUR_HELPERS\n/*" + Repeat(note, 2) + "*/\n";
    for (int i = 0; i < 160; i++) {
        const std::string n = std::to_string(i);
        header += "float3 helper" + n + "(float3 c, float2 t) {\n    float3 r = c * " + n + ".5 + float3(t, 0." + n +
                  ");\n    return saturate(lerp(r, c.zyx, 0.25) - c * 0.5);\n}\n";
    }
    header += "#endif\n";
    return Repeat(note + header, copies);
}

std::string MacroChain(int levels) {
    std::string s = "#define M0 t.x\n";
    for (int i = 1; i < levels; i++)
        s += "#define M" + std::to_string(i) + " (M" + std::to_string(i - 1) + " + M" + std::to_string(i - 1) + ")\n";
    return s;
}
} // namespace

TEST(ShaderLimits, HostileTextsInADataFileAreRefusedAndOrdinaryOnesCompile) {
    struct Case {
        const char* name;
        std::string pixel;
        bool compiles;
        const char* error = ""; // part of the reason given, when it is checked
    };
    std::vector<Case> cases = {
        {"sh_parens", Pixel("", " c = " + Repeat("(", 5000) + "t.x" + Repeat(")", 5000) + ";"), false},
        {"sh_brackets", Pixel("", " c.x = t.x" + Repeat("[0", 3000) + Repeat("]", 3000) + ";"), false},

        {"sh_structs", Pixel(NestedStructs(30), " S29 s = (S29)0; c = s.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a."
                                                "a.a.a.a.a.a.a;"),
         false},
        {"sh_long", Pixel("", Repeat(" c.x += t.x * 1.0001;\n", 160000)), false, "bytes"},
        // What the compiler must take in is counted once the text is preprocessed: a text of mostly comments and
        // copies of a guarded header compiles; one of that size in code is refused.
        {"sh_commented_headers", Pixel(CommentedHeaders(24), " c.rgb = helper7(helper159(t.xyx, t), t);"), true},
        {"sh_many_tokens", Pixel("", Repeat(" c.x += t.x * 1.0001;\n", 30000)), false, "tokens once preprocessed"},
        {"sh_macros", Pixel(MacroChain(40), " c.x = M39;"), false},
        {"sh_calls", Pixel(CallChain(40), " c.x = F39(t.x);"), false},
        {"sh_calls_down", Pixel(CallChainDownwards(40), " c.x = TOP(t.x);"), false},
        // Functions the front end knows by name but has no operation for (none of them is available to vertex or
        // pixel programs): the code generator would otherwise call a function without a body.
        {"sh_noise", Pixel("", " c = noise(t.xyxy) + noise(t.xyx).x;"), false},
        {"sh_msad", Pixel("", " c.x = msad4(1u, uint2(1, 2), uint4(1, 2, 3, 4)).x;"), false},
        {"sh_samples", Pixel("", " c.x = GetRenderTargetSampleCount();"), false},
        // Texts on which the front end itself stops (a null pointer in its parser or its type checks): the compile
        // runs where that cannot end the game, and the refusal gives the first error the front end had reported.
        {"sh_ternary_return", "float4 main(float2 t : TEXCOORD0) : COLOR0 {\n float4 c = t.xyxy;\n"
                              " return c.a > 0.5 ? c : outline_colour;\n}\n", false,
         "the compiler stopped on this program after its first error, at line 3: 'outline_colour' : unknown variable"},
        {"sh_ternary_argument", Pixel("sampler2D s;", " c = tex2D(s, t.x > 0.5 ? t : shifted_uv);"), false,
         "the compiler stopped on this program after its first error, at line 4: 'shifted_uv' : unknown variable"},
        {"sh_sampler_struct", "struct Tex { sampler2D s; };\n"
                              "float4 main(float2 t : TEXCOORD0, uniform Tex tex) : COLOR0 { return tex2D(tex.s, t); }\n",
         false, "the compiler stopped on this program\n"},
        {"sh_stray_quote", "float4 main(in float' t : TEXCOORD0) : COLOR0 { return t; }\n", false, "ERROR: 0:1:"},
        {"sh_buffer_struct", "struct A { uint x; };\nByteAddressBuffer b;\n"
                             "float4 main(float2 t : TEXCOORD0) : COLOR0 { A a = (A)0; return b.Load(a); }\n", false,
         "the compiler stopped on this program\n"},
        // Sampler states that are no block: the front end says what is wrong (the pre-pass went round on them until
        // the compile ran out of time).
        {"sh_state_not_a_block", "float4 main(float2 t : TEXCOORD0) : COLOR0 {\n float4 c = sampler_state t.xyxy;\n"
                                 " return c;\n}\n", false, "ERROR"},
        {"sh_states_not_blocks", "sampler2D s[2] = { sampler_state ) };\n"
                                 "float4 main(float2 t : TEXCOORD0) : COLOR0 { return tex2D(s[0], t); }\n",
         false, "ERROR"},
        // Ordinary programs: some nesting, a few structure levels, a blur of 8 x 8 taps, a modest macro; loops too
        // long to unroll and one that never ends run as loops of the device.
        // A matrix of truths, on whose constructor the front end itself stopped, is held as one of floats.
        {"sh_bool_matrix", Pixel("", " bool3x3 m = bool3x3(1, 0, 0, 0, 1, 0, 0, 0, 1);\n c.x = m[0][0] ? 1 : 0;"),
         true},
        // Matrices of one row or column and of integers, as the hardware class's texts have them.
        {"sh_row_column", Pixel("", " float1x3 r = float1x3(t, 1); float3x1 k = float3x1(1, 2, 3);\n"
                                    " int2x2 n = int2x2(t.x * 4, 1, 2, 3);\n"
                                    " c.x = mul(r, k) + n[0][0]; c.yzw = r._m00_m01_m02;"),
         true},
        {"sh_nested", Pixel("", " c = " + Repeat("(", 40) + "t.x" + Repeat(")", 40) + ";"), true},
        {"sh_struct4", Pixel(NestedStructs(4), " S3 s = (S3)0; s.a.a.a.a = t.xyxy; c = s.a.a.a.a;"), true},
        {"sh_blur", Pixel("sampler2D s;", " for (int i = 0; i < 8; i++) for (int j = 0; j < 8; j++) c += tex2D(s, t + "
                                          "float2(i, j) * 0.01) / 64;"),
         true},
        {"sh_macro", Pixel(MacroChain(4), " c.x = M3;"), true},
        {"sh_loops", Pixel("", " for (int i = 0; i < 64; i++) for (int j = 0; j < 64; j++) c += sin(t.x * i + j);"),
         true},
        {"sh_forever", Pixel("", " while (true) c.x += t.x;"), true},
        {"sh_call", Pixel(CallChain(6), " c.x = F5(t.x);"), true},
        {"sh_call_down", Pixel(CallChainDownwards(3), " c.x = TOP(t.x);"), true},
        {"sh_hints", Pixel("int n;", " [fastopt] for (int i = 0; i < n; i++) c += t.x;"
                                     " [forcecase] switch (n) { case 0: c.y = 1; break; default: c.y = 2; }"
                                     " [call] switch (n) { case 1: c.z = 1; break; default: c.z = t.y; }"), true},
        {"sh_unroll_beside_loops", Pixel("int n; sampler2D s;",
                                         " [unroll] for (int i = 0; i < 4; i++) c += tex2D(s, t + i * 0.01);"
                                         " [loop] for (int j = 0; j < n; j++) c.x += 0.1;"
                                         " [unroll] for (int k = 0; k < 3; k++) c.y += k * t.y;"
                                         " for (int m = 0; m < n; m++) c.z += t.x;"), true},
        {"sh_unroll_by_a_uniform", Pixel("int n;", " [unroll] for (int i = 0; i < n; i++) c.x += t.x;"
                                                   " for (int j = 0; j < n; j++) c.y += t.y;"
                                                   " for (int k = 0; k < n; k++) c.z += t.y;"), false},
        {"sh_own_noise", Pixel("float noise(float2 p) { return frac(sin(dot(p, float2(12.9898, 78.233))) * 43758.5453); }",
                               " c.x = noise(t);"), true},
        // Texts that are no program: blank, only a comment, or without the entry point main.
        {"sh_blank", " \n\t\n", false},
        {"sh_comment", "// the effect is to come\n", false},
        {"sh_no_main", "float4 effect(float2 t : TEXCOORD0) : COLOR0 { return float4(t, 0, 1); }", false},
    };
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("tessara_shader_limits_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                 "_" + std::to_string((uintptr_t)&cases));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "v.vsh") << kPositionOnlyVertex;
    std::string manifest = "version 16\n";
    for (const Case& c : cases) {
        std::ofstream(dir / (std::string(c.name) + ".psh")) << c.pixel;
        manifest += std::string("shader ") + c.name + " v.vsh " + c.name + ".psh\n";
    }
    std::vector<uint8_t> game = BuildGame(ParseManifest(manifest, (dir / "limits.txt").string(), dir.string()), ScanText({}));
    std::filesystem::remove_all(dir);
    HostileConsole().clear();
    GR_SetConsole([](const char* t) { HostileConsole().push_back(t); });
    ASSERT_TRUE(Runner_LoadFromMemory(game.data(), (uint32_t)game.size())) << Runner_LoadError();
    ASSERT_EQ(GR_Shader_Count(), (int)cases.size());
    for (size_t i = 0; i < cases.size(); i++) {
        Shader* s = GR_Shader_Get((int)i);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->name, cases[i].name);
        EXPECT_EQ(!s->failed, cases[i].compiles) << s->name << ": " << s->error;
        if (cases[i].compiles) continue;
        EXPECT_EQ(s->errorStage, 1) << s->name;
        EXPECT_EQ(s->native, nullptr) << s->name;
        EXPECT_NE(s->error.find(cases[i].error), std::string::npos) << s->name << ": " << s->error;
        std::string report = std::string("Error in fragment shader \"") + cases[i].name + "\"\n\n " + s->error;
        bool reported = false;
        for (const std::string& l : HostileConsole()) reported |= l.find(report) != std::string::npos;
        EXPECT_TRUE(reported) << s->name << ": " << s->error;
    }
    FreeLoadedGame();
    GR_Shader_FreeAll();
    GR_SetConsole(nullptr);
}

TEST(ShaderLimits, TextsWithoutTheirEntryPointAreRefusedInEitherStage) {
    const char* const texts[] = {
        "",
        "   \n\t \r\n",
        "/* nothing yet */",
        "float4 effect(float4 p : POSITION) : POSITION { return p; }",
        "float4 Main(float2 t : TEXCOORD0) : COLOR0 { return 1; }",
    };
    for (const char* text : texts)
        for (bool pixel : {false, true}) {
            CompiledStage stage;
            std::string error;
            EXPECT_FALSE(GR_Shader_CompileStage(text, std::strlen(text), pixel, &stage, &error))
                << (pixel ? "pixel: " : "vertex: ") << text;
            EXPECT_EQ(error, "ERROR: 'main' : entry point not found\n") << text;
        }
    // The same stages with their entry point compile.
    CompiledStage stage;
    std::string error;
    EXPECT_TRUE(GR_Shader_CompileStage(kPositionOnlyVertex, std::strlen(kPositionOnlyVertex), false, &stage, &error)) << error;
    const std::string pixel = Pixel("", " c = float4(t, 0, 1);");
    EXPECT_TRUE(GR_Shader_CompileStage(pixel.c_str(), pixel.size(), true, &stage, &error)) << error;
}

namespace {
// The processes whose parent is this one, found in /proc.
std::vector<int> ChildProcesses() {
    std::vector<int> out;
    const std::string self = std::to_string(getpid());
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        std::getline(in, stat);
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 1));
        std::string state, parent;
        rest >> state >> parent;
        if (parent == self && state != "Z") out.push_back(std::stoi(pid));
    }
    return out;
}

// The state letter of a process ('Z' once it has ended and waits to be reaped), or 'X' when it is gone.
char ProcessState(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat) || stat.rfind(')') == std::string::npos || stat.rfind(')') + 2 >= stat.size()) return 'X';
    return stat[stat.rfind(')') + 2];
}
} // namespace

// The compile child waits between compiles; killed there (by the out-of-memory killer or a user), the next good text
// still compiles: a new child is started for it.
TEST(ShaderLimits, AGoodTextCompilesAfterTheIdleCompileChildWasKilled) {
    const std::string pixel = Pixel("", " c = t.xyxy * 0.5;");
    CompiledStage stage;
    std::string error;
    ASSERT_TRUE(GR_Shader_CompileStage(pixel.data(), pixel.size(), true, &stage, &error)) << error;
    for (int round = 0; round < 2; round++) {
        const std::vector<int> children = ChildProcesses();
        ASSERT_FALSE(children.empty()) << "the compile child waits for the next text";
        for (int child : children) {
            ASSERT_EQ(kill(child, SIGKILL), 0);
            while (ProcessState(child) != 'Z' && ProcessState(child) != 'X') std::this_thread::yield();
        }
        CompiledStage again;
        EXPECT_TRUE(GR_Shader_CompileStage(pixel.data(), pixel.size(), true, &again, &error)) << "round " << round
                                                                                               << ": " << error;
    }
}
