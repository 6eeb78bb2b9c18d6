// The toolkit's scripts and events fuzzed in the editor's kept room: every VyrUI_* script of the editor's game is
// called with edge arguments (0, -1, NaN, infinities, 1e300, texts, object indices, the controller, ids of the
// toolkit's instances of every kind, a tree node), each call followed by a frame that runs the events over what it
// left. The calls run in processes forked from the room, under a time limit for each call; a call that kills its
// process (a signal, a sanitizer report) or runs past the limit fails the test and is named. Runtime errors are
// allowed: a script may refuse a value with one. A fork of the sanitized room costs far more than a call, so a
// process makes TESSARA_FUZZ_BATCH calls (16; 1 gives every call a process of its own), which also lets one call
// meet the state another left. The calls come from a generator whose seed is printed (TESSARA_FUZZ_SEED repeats a
// run) and go on, round after round over the scripts in a shuffled order, for a time budget: TESSARA_FUZZ_SECONDS,
// else 50 s under CI (the test, its start included, within a minute) and 20 s elsewhere (on eight cores; less on fewer, see FuzzBudgetScale).
#include "EditorRoom.h"
#include "../TestSupport/TimedFuzz.h"
#include "Code/Code_Script.h"
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <csignal>
#include <limits>
#include <random>
#include <string>
#include <sys/wait.h>

namespace {
constexpr unsigned kCallLimitSeconds = 10;

class ToolkitScriptFuzz : public EditorRoom {
protected:
    ToolkitScriptFuzz() { m_keepEditor = true; }
};

std::string Describe(const kxl::Value& v) {
    if (v.Kind() == VALUE_STRING) return std::string("\"") + (v.Text() ? v.Text() : "") + "\"";
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", v.Real());
    return text;
}
} // namespace

TEST_F(ToolkitScriptFuzz, NoScriptCallCrashesOrHangs) {
    // The scripts: every VyrUI_* script of the game but VyrUI_free, which ends the toolkit (the controller's end
    // runs it; no toolkit script may be called after it).
    std::vector<int> scripts;
    for (int i = 0; i < Script_Count(); ++i) {
        const char* name = Script_Exists(i) ? Script_GetName(i) : nullptr;
        if (name && std::strncmp(name, "VyrUI_", 6) == 0 && std::strcmp(name, "VyrUI_free") != 0) scripts.push_back(i);
    }
    ASSERT_GT(scripts.size(), 300u);

    // The arguments: edge numbers, texts, object indices, the controller, one live instance of every toolkit object
    // the editor's room holds (windows, frames and widgets: ids of the wrong kind for most scripts) and a tree node.
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<kxl::Value> pool = {kxl::Value(0),     kxl::Value(-1),     kxl::Value(std::nan("")), kxl::Value(inf),
                                    kxl::Value(-inf),  kxl::Value(1e300),  kxl::Value(-1e300),       kxl::Value(1),
                                    kxl::Value(2),     kxl::Value(0.5),    kxl::Value(1e7),          kxl::Value("abc"),
                                    kxl::Value(""),    kxl::Value(100000), kxl::Value(4294967296.0)};
    for (int object = 1; object <= 18; ++object) {
        kxl::Value found = Call("instance_find", {kxl::Value(object), kxl::Value(0)});
        if (found.Real() >= 100000) pool.push_back(found);
    }
    pool.push_back(Run(kxl_Script_VyrUI_tree_create));

    const char* seedText = std::getenv("TESSARA_FUZZ_SEED");
    const uint64_t seed = seedText ? std::strtoull(seedText, nullptr, 10)
                                   : (uint64_t)std::chrono::steady_clock::now().time_since_epoch().count();
    const char* budgetText = std::getenv("TESSARA_FUZZ_SECONDS");
    const double budget = budgetText ? std::atof(budgetText) : (std::getenv("CI") ? 50 : 20) * FuzzBudgetScale();
    const char* batchText = std::getenv("TESSARA_FUZZ_BATCH");
    const int batchSize = std::max(1, batchText ? std::atoi(batchText) : 16);
    std::printf("toolkit script fuzz: seed %" PRIu64 " (TESSARA_FUZZ_SEED), budget %.0f s, %zu scripts, %zu values, %d calls a process\n",
                seed, budget, scripts.size(), pool.size(), batchSize);
    std::fflush(stdout);
    RecordProperty("seed", std::to_string(seed));
    std::mt19937_64 random(seed);
    const auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    int calls = 0, rounds = 0;
    std::string failures;
    // One call: the script and its arguments.
    struct Trial {
        int script;
        std::vector<kxl::Value> args;
        std::string what;
    };
    auto makeTrial = [&](int index) {
        Trial t{index, {}, std::string(Script_GetName(index)) + "("};
        int argc = (int)(random() % 7); // up to six arguments
        for (int k = 0; k < argc; ++k) {
            t.args.push_back(pool[random() % pool.size()]);
            t.what += (k ? ", " : "") + Describe(t.args.back());
        }
        t.what += ")";
        return t;
    };
    // Runs a batch of calls in a child process, each followed by a frame; the child announces each call through a
    // pipe before making it, so that a call that kills the process or runs past the limit is named.
    auto runBatch = [&](std::vector<Trial>& batch) {
        int fds[2];
        if (pipe(fds) != 0) {
            failures += "could not make a pipe\n";
            return;
        }
        std::fflush(stdout);
        std::fflush(stderr);
        pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            std::signal(SIGALRM, SIG_DFL);
            for (int j = 0; j < (int)batch.size(); ++j) {
                if (write(fds[1], &j, sizeof j) != (ssize_t)sizeof j) _exit(2);
                alarm(kCallLimitSeconds);
                std::vector<QNValue*> argv;
                for (kxl::Value& a : batch[j].args) argv.push_back(&a.v);
                kxl::Value r;
                VM_CallScript(m_controller, m_controller, &r.v, (int)argv.size(), batch[j].script, argv.empty() ? nullptr : argv.data());
                Frame();
            }
            _exit(0);
        }
        close(fds[1]);
        int last = -1, j = 0;
        while (read(fds[0], &j, sizeof j) == (ssize_t)sizeof j) last = j;
        close(fds[0]);
        int status = 0;
        while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        calls += (int)batch.size();
        std::string why;
        if (pid < 0) why = "could not fork";
        else if (WIFSIGNALED(status))
            why = WTERMSIG(status) == SIGALRM ? "no return within " + std::to_string(kCallLimitSeconds) + " s"
                                              : "killed by signal " + std::to_string(WTERMSIG(status));
        else if (WEXITSTATUS(status) != 0) why = "exit code " + std::to_string(WEXITSTATUS(status)) + " (a sanitizer report?)";
        if (why.empty()) return;
        failures += (last >= 0 ? batch[last].what : std::string("(before the first call)")) + ": " + why + "\n";
        if (last > 0) {
            failures += "  after, in the same process:";
            for (int k = 0; k < last; ++k) failures += " " + batch[k].what + ";";
            failures += "\n";
        }
    };
    while (elapsed() < budget) {
        std::shuffle(scripts.begin(), scripts.end(), random);
        std::vector<Trial> batch;
        for (int index : scripts) {
            if (elapsed() >= budget) break;
            batch.push_back(makeTrial(index));
            if ((int)batch.size() == batchSize) {
                runBatch(batch);
                batch.clear();
            }
        }
        if (!batch.empty() && elapsed() < budget) runBatch(batch);
        ++rounds;
    }
    std::printf("toolkit script fuzz: %d calls in %d rounds, seed %" PRIu64 "\n", calls, rounds, seed);
    EXPECT_TRUE(failures.empty()) << "seed " << seed << "\n" << failures;
}
