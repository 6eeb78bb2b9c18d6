// The builtin fuzzer: a runner whose game has one instance; in its first step every registered builtin of this
// shard is called many times with edge arguments, each call in a process of its own forked from the running game,
// under a time limit. A call that kills its process (a signal, a sanitizer report, an unexpected exit) or runs
// past the limit is a failure; the report lists each with its arguments.
//
// Environment: KXL_FUZZ_SHARD / KXL_FUZZ_SHARDS pick the builtins (index modulo shards), KXL_FUZZ_TRIALS the random
// calls per builtin, KXL_FUZZ_ONLY a comma-separated list of names (to reproduce one), KXL_FUZZ_LIMIT the seconds a
// call may take, KXL_FUZZ_SECONDS the seconds the whole shard may take (0: no limit, every call is made),
// KXL_FUZZ_SEED the order of the calls, KXL_FUZZ_LIST=1 prints the names instead.
//
// The calls go in rounds: each round makes one more call of every builtin of the shard, the builtins in an order
// drawn from the seed, so a shard stopped by its time budget has spread its calls over all of its builtins. The
// arguments of a call come from a generator seeded by the builtin's name and the trial number; the seed only picks
// the order, so a run with the same seed (and budget) makes the same calls.
#include "../Run/TestGame.h"
#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Code/VM_Call.h"
#include "Code/VM_Error.h"
#include "Room/Room_Class.h"
#include "Object/Object_Class.h"
#include "Room/Room_Main.h"
#include "Run/Run_Subsystems.h"
#include "Runner/Runner_Subsystems.h"
#include "Runner/Runner_Main.h"
#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Builtins left out: they wait for the user (dialogs, message boxes, key and mouse waits, sleeping), start other
// programs (dialog tools, the browser, processes) or replace the running game.
const std::set<std::string> kLeftOut = {
    "get_string", "get_integer", "get_string_async", "get_integer_async", "get_login_async", "get_open_filename",
    "get_open_filename_ext", "get_save_filename", "get_save_filename_ext", "get_directory", "get_directory_alt",
    "get_color", "show_message", "show_message_ext", "show_message_async", "show_question", "show_question_async",
    "show_error", "show_menu", "show_menu_pos", "show_image", "show_info", "show_text", "show_video",
    "highscore_show", "highscore_show_ext", "splash_show_image", "splash_show_text", "splash_show_video",
    "keyboard_wait", "mouse_wait", "sleep", "url_open", "url_open_ext", "url_open_full", "execute_program",
    "execute_shell", "qng_player_run", "psn_show_error_dialog", "facebook_dialog", "showdialog", "action_message",
    "action_if_question", "action_sleep", "action_webpage",
};

int EnvInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

uint32_t NameHash(const char* s) {
    uint32_t h = 2166136261u;
    for (; *s; ++s) h = (h ^ (uint8_t)*s) * 16777619u;
    return h;
}

const std::vector<double>& Numbers() {
    static const std::vector<double> n = {
        0, 1, -1, 2, 3, 0.5, -0.5, 7, 16, 100, 255, 256, 1000, 65535, 65536, 2147483647.0, -2147483648.0,
        2147483648.0, 4294967295.0, 4294967296.0, 1e10, -1e10, 1e18, 9.3e18, -9.3e18, 1e300, -1e300, DBL_MAX,
        -DBL_MAX, DBL_MIN, 1e-300, -0.0, NAN, INFINITY, -INFINITY};
    return n;
}

const std::vector<std::string>& Texts() {
    static const std::vector<std::string> t = [] {
        std::vector<std::string> v = {"", "a", "0", "1", "-1", "abc", "x.txt", "sub/x.txt", "../x.txt", "/", ".",
                                      "..", "\xff", "\xc3", "a\xff" "b", "\xe2\x82", "\xc3\xa9t\xc3\xa9", "%s%n%d%x",
                                      "#", "\r\n", "a\nb\r\nc", "{\"a\":1}", "[1,2,[3]]", "a,b\nc,d", "1e400",
                                      "http://127.0.0.1:1/", "QUJDRA==", "ffffffff", "key=value", "[section]"};
        v.push_back(std::string(5000, 'x'));
        v.push_back(std::string(70000, '\xff'));
        std::string nested;
        for (int k = 0; k < 2000; ++k) nested += "[";
        v.push_back(nested);
        return v;
    }();
    return t;
}

QNValue Text(const std::string& t) {
    QNValue v = QNValue_MakeUndefined();
    QNValue_MakeString(&v, t.c_str());
    return v;
}

// One argument: a small id (naming the resources made below), a number at the edges, a text, undefined, an
// integer cell or an array.
QNValue MakeArgument(std::mt19937& rng) {
    static const double hot[] = {0, 1, -1, 2147483647.0, -2147483648.0, NAN, INFINITY, 1e10, 3};
    static const char* hotText[] = {"", "\xff", "a\xff", "a"};
    switch (rng() % 16) {
    case 0: case 1:
        return QNValue_MakeReal((double)(rng() % 4));
    case 2: case 3: case 4:
        return QNValue_MakeReal(hot[rng() % (sizeof hot / sizeof hot[0])]);
    case 5: case 6: case 7:
        return QNValue_MakeReal(Numbers()[rng() % Numbers().size()]);
    case 8: case 9:
        return Text(hotText[rng() % 4]);
    case 10: case 11: case 12:
        return Text(Texts()[rng() % Texts().size()]);
    case 13:
        return QNValue_MakeUndefined();
    case 14:
        return QNValue_MakeInt32((int32_t)rng());
    default: {
        QNValue a = QNValue_MakeUndefined();
        QNValue e = QNValue_MakeReal(1);
        QNValue_SetWithIndex(&a, &e, (int32_t)(rng() % 3));
        return a;
    }
    }
}

// The edge values the sweep puts at each position in turn.
QNValue SweepValue(int k) {
    switch (k) {
    case 0: return QNValue_MakeReal(2147483647.0);
    case 1: return QNValue_MakeReal(-2147483648.0);
    case 2: return QNValue_MakeReal(1e18);
    default: return Text("\xff");
    }
}
constexpr int kSweepValues = 4;

// The arguments of one call: a random trial (seeded by name and number) or, past the random trials, one step of
// the sweep that puts each edge value at each position of a call whose other arguments are 0 (a first id) and 1.
std::vector<QNValue> MakeArguments(const BuiltinFunctionEntry* e, int trial, int randomTrials) {
    std::vector<QNValue> cells;
    int sweep = trial - randomTrials;
    if (sweep >= 0) {
        int n = e->argc < 1 ? 3 : e->argc;
        int position = sweep / kSweepValues;
        for (int k = 0; k < n; ++k)
            cells.push_back(k == position ? SweepValue(sweep % kSweepValues) : QNValue_MakeReal(k == 0 ? 0 : 1));
        return cells;
    }
    std::mt19937 rng(NameHash(e->name) * 31u + (uint32_t)trial);
    int most = e->argc < 0 ? 6 : e->argc + 2;
    // Mostly the registered count; sometimes fewer or more.
    int argc = e->argc >= 0 && rng() % 3 != 0 ? e->argc : (int)(rng() % (uint32_t)(most + 1));
    for (int k = 0; k < argc; ++k) cells.push_back(MakeArgument(rng));
    return cells;
}

int SweepCount(const BuiltinFunctionEntry* e) {
    int n = e->argc < 1 ? 3 : e->argc;
    return std::min(n, 8) * kSweepValues;
}

std::string Describe(const QNValue& v) {
    switch (v.kind & KIND_MASK) {
    case VALUE_REAL: {
        char t[40];
        std::snprintf(t, sizeof t, "%.17g", v.val);
        return t;
    }
    case VALUE_STRING: {
        const char* s = QNValue_GetCString(&v);
        std::string out = "\"";
        size_t n = s ? std::strlen(s) : 0;
        for (size_t k = 0; k < n && k < 24; ++k) {
            unsigned char c = (unsigned char)s[k];
            char t[8];
            if (c < 32 || c >= 127 || c == '"') std::snprintf(t, sizeof t, "\\x%02x", c);
            else std::snprintf(t, sizeof t, "%c", c);
            out += t;
        }
        if (n > 24) out += "...(" + std::to_string(n) + " bytes)";
        return out + "\"";
    }
    case VALUE_INT32:
        return "int32 " + std::to_string(v.v32);
    case VALUE_ARRAY:
        return "array";
    default:
        return "undefined";
    }
}

void Ignore(const char*) {}
void IgnoreReport(const char*, bool) {}

// Resources the small ids name: data structures, buffers, a surface.
void MakeResources(CInstance* self) {
    struct Make {
        const char* name;
        std::vector<double> args;
    } makes[] = {{"ds_list_create", {}}, {"ds_list_create", {}}, {"ds_map_create", {}}, {"ds_map_create", {}},
                 {"ds_grid_create", {4, 4}}, {"ds_grid_create", {1, 1}}, {"ds_stack_create", {}},
                 {"ds_queue_create", {}}, {"ds_priority_create", {}}, {"buffer_create", {64, 1, 1}},
                 {"buffer_create", {16, 0, 1}}, {"buffer_create", {8, 2, 1}}, {"surface_create", {8, 8}}};
    for (const Make& m : makes) {
        int id;
        if (!Code_Function_Find(m.name, &id)) continue;
        std::vector<QNValue> cells;
        for (double d : m.args) cells.push_back(QNValue_MakeReal(d));
        std::vector<QNValue*> argv;
        for (QNValue& c : cells) argv.push_back(&c);
        QNValue r = QNValue_MakeUndefined();
        VM_CallBuiltin(self, self, &r, (int)argv.size(), id, argv.data());
        QNValue_Free(&r);
    }
}

// Fills the stack the call will use with stale string cells (a pointer to nowhere), as a long-running game leaves
// behind: a builtin that reads cells it was never given then fails here instead of meeting a fresh process's zeros.
__attribute__((noinline)) void ScribbleStack() {
    QNValue stale[4096];
    for (QNValue& v : stale) {
        v.v64 = 0x0000DEAD0000BEEFLL;
        v.flags = 0;
        v.kind = VALUE_STRING;
    }
    asm volatile("" : : "r"(stale) : "memory");
}

std::string ReadTail(const std::string& path, size_t most) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return {};
    std::string s;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && s.size() < (1u << 20)) s.append(buf, n);
    std::fclose(f);
    // The sanitizer's report when there is one, else the end of the output.
    size_t at = s.find("ERROR: ");
    if (at == std::string::npos) at = s.find("runtime error");
    if (at == std::string::npos) return s.substr(s.size() > most ? s.size() - most : 0);
    size_t line = s.rfind('\n', at);
    at = line == std::string::npos ? 0 : line + 1;
    return s.substr(at, most);
}

void RunFuzz(CInstance* self) {
    const int shard = EnvInt("KXL_FUZZ_SHARD", 0), shards = std::max(1, EnvInt("KXL_FUZZ_SHARDS", 1));
    const int trials = EnvInt("KXL_FUZZ_TRIALS", 12), limit = EnvInt("KXL_FUZZ_LIMIT", 10);
    std::set<std::string> only;
    if (const char* o = std::getenv("KXL_FUZZ_ONLY")) {
        std::string s = o;
        for (size_t at = 0; at <= s.size();) {
            size_t comma = s.find(',', at);
            if (comma == std::string::npos) comma = s.size();
            if (comma > at) only.insert(s.substr(at, comma - at));
            at = comma + 1;
        }
    }
    if (EnvInt("KXL_FUZZ_LIST", 0)) {
        for (int i = 0; i < Code_Function_Count(); ++i) std::printf("%s\n", Code_Function_Entry(i)->name);
        std::fflush(stdout);
        _exit(0);
    }
    MakeResources(self);
    const std::string log = "fuzz_call_" + std::to_string(shard) + ".log";
    // The shard's builtins in the seed's order, each with its calls (random trials, then the sweep) in an order of
    // its own drawn from the same seed.
    const char* seedText = std::getenv("KXL_FUZZ_SEED");
    const uint32_t seed = seedText && *seedText ? (uint32_t)std::strtoul(seedText, nullptr, 10) : 1;
    const int seconds = EnvInt("KXL_FUZZ_SECONDS", 0);
    std::mt19937 order(seed);
    struct Planned {
        int index;
        std::vector<int> trials;
    };
    std::vector<Planned> plan;
    size_t planned = 0;
    for (int index = 0; index < Code_Function_Count(); ++index) {
        const BuiltinFunctionEntry* e = Code_Function_Entry(index);
        if (!e || !e->f || kLeftOut.count(e->name)) continue;
        if (only.empty() ? index % shards != shard : !only.count(e->name)) continue;
        Planned p{index, {}};
        for (int trial = 0; trial < trials + SweepCount(e); ++trial) p.trials.push_back(trial);
        plan.push_back(p);
        planned += p.trials.size();
    }
    std::shuffle(plan.begin(), plan.end(), order);
    size_t rounds = 0;
    for (Planned& p : plan) {
        std::shuffle(p.trials.begin(), p.trials.end(), order);
        rounds = std::max(rounds, p.trials.size());
    }
    std::printf("FUZZ SEED %u shard %d/%d: %zu builtins, %zu calls planned, budget %d s\n", seed, shard, shards,
                plan.size(), planned, seconds);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int calls = 0, failures = 0;
    bool stopped = false;
    std::fflush(stdout);
    std::fflush(stderr);
    for (size_t round = 0; round < rounds && !stopped; ++round) {
        for (const Planned& p : plan) {
            if (round >= p.trials.size()) continue;
            if (seconds > 0 && std::chrono::steady_clock::now() >= deadline) {
                stopped = true;
                break;
            }
            const int index = p.index, trial = p.trials[round];
            const BuiltinFunctionEntry* e = Code_Function_Entry(index);
            std::vector<QNValue> cells = MakeArguments(e, trial, trials);
            int argc = (int)cells.size();
            std::string what = std::string(e->name) + "(";
            for (int k = 0; k < argc; ++k) what += (k ? ", " : "") + Describe(cells[k]);
            what += ")";
            ++calls;
            pid_t pid = fork();
            if (pid == 0) {
                int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                if (fd >= 0) {
                    dup2(fd, 1);
                    dup2(fd, 2);
                    close(fd);
                }
                std::signal(SIGALRM, SIG_DFL);
                alarm((unsigned)limit);
                VM_SetErrorReporter(Ignore);
                Error_SetReportHook(IgnoreReport);
                std::vector<QNValue*> argv;
                for (QNValue& c : cells) argv.push_back(&c);
                QNValue r = QNValue_MakeUndefined();
                ScribbleStack();
                VM_CallBuiltin(self, self, &r, argc, index, argv.data());
                std::fflush(stdout);
                _exit(0);
            }
            int status = 0;
            while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
            for (QNValue& c : cells) QNValue_Free(&c);
            std::string why;
            if (pid < 0) why = "could not fork";
            else if (WIFSIGNALED(status))
                why = WTERMSIG(status) == SIGALRM ? "no return within " + std::to_string(limit) + " s"
                                                  : "killed by signal " + std::to_string(WTERMSIG(status));
            else if (WEXITSTATUS(status) != 0) why = "exit code " + std::to_string(WEXITSTATUS(status));
            if (why.empty()) continue;
            ++failures;
            std::printf("FUZZ FAILURE %s: %s (trial %d; again alone with KXL_FUZZ_ONLY=%s)\n%s\n", what.c_str(),
                        why.c_str(), trial, e->name, ReadTail(log, 1500).c_str());
            std::fflush(stdout);
        }
    }
    std::printf("FUZZ DONE shard %d/%d: %d of %zu calls (%s), %d failures, seed %u\n", shard, shards, calls, planned,
                stopped ? "time budget reached" : "all made", failures, seed);
    std::fflush(stdout);
    _exit(failures ? 3 : 0);
}

bool InstallFuzzGame() {
    TestGame::Game g;
    TestGame::Object o{"obj_fuzz", {}};
    o.events = {{EVENT_STEP, 0, [](CInstance* self) { RunFuzz(self); }}};
    g.objects = {o};
    g.rooms.push_back(TestGame::Room{"rm_fuzz", 60, {{0, 16, 16}}, nullptr});
    TestGame::Build(g);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    Subsystem::Loader_SetGameInstaller(InstallFuzzGame);
    return Runner_Main(argc, argv);
}
