// Every builtin called many times with edge arguments (numbers at the limits, NaN, infinities, empty, invalid
// UTF-8 and very long texts, undefined, too few and too many arguments), each call in its own process with a time
// limit, in a throw-away save area: no call may crash or hang. The builtins are split into shards, one test each.
//
// A shard runs for a time budget (TESSARA_FUZZ_SECONDS; by default FUZZ_SECONDS on eight cores, less on fewer, see
// FuzzBudgetScale; 0 makes every call, as `make fuzz` does), spreading its calls over all of its builtins in an order
// drawn from a seed. The seed is printed; TESSARA_FUZZ_SEED=<seed> with the same budget replays a run.
#include "../TestSupport/TimedFuzz.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {
constexpr int kShards = 16;

// A number from the environment, or the fallback when the variable is not set.
unsigned long EnvNumber(const char* name, unsigned long fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtoul(v, nullptr, 10) : fallback;
}

class BuiltinFuzz : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tessara_fuzz_XXXXXX";
        dir_ = mkdtemp(tmpl);
        std::ofstream(dir_ + "/fuzz.game") << "fuzz game\n";
    }
    void TearDown() override {
        if (std::system(("rm -rf '" + dir_ + "'").c_str()) != 0) {}
    }
    std::string dir_;
};

TEST_P(BuiltinFuzz, NoCallCrashesOrHangs) {
    const int shard = GetParam();
    const unsigned long seconds =
        EnvNumber("TESSARA_FUZZ_SECONDS", (unsigned long)std::ceil(FUZZ_SECONDS * FuzzBudgetScale()));
    const unsigned long seed = EnvNumber("TESSARA_FUZZ_SEED", std::random_device{}() & 0x7fffffff);
    std::printf("builtin fuzz shard %d: seed %lu, budget %lu s (again: TESSARA_FUZZ_SEED=%lu)\n", shard, seed, seconds,
                seed);
    std::fflush(stdout);
    RecordProperty("seed", std::to_string(seed));
    // The save area, home and working folder all lie in the throw-away folder.
    std::string cmd = "cd '" + dir_ + "' && HOME='" + dir_ + "' XDG_DATA_HOME='" + dir_ + "/data' KXL_FUZZ_SHARD=" +
                      std::to_string(shard) + " KXL_FUZZ_SHARDS=" + std::to_string(kShards) + " KXL_FUZZ_LIMIT=30" +
                      " KXL_FUZZ_SECONDS=" + std::to_string(seconds) + " KXL_FUZZ_SEED=" + std::to_string(seed) +
                      " ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1 SDL_VIDEODRIVER=dummy"
                      " SDL_AUDIODRIVER=dummy " FUZZ_BUILTINS " -game '" + dir_ + "/fuzz.game' 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int status = pclose(p);
    std::string failures;
    for (size_t at = out.find("FUZZ FAILURE"); at != std::string::npos; at = out.find("FUZZ FAILURE", at + 1))
        failures += out.substr(at, out.find("\nFUZZ ", at + 1) - at) + "\n";
    const std::string replay = "seed " + std::to_string(seed) + ", budget " + std::to_string(seconds) + " s";
    EXPECT_NE(out.find("FUZZ DONE"), std::string::npos) << replay << "\n"
                                                         << out.substr(out.size() > 4000 ? out.size() - 4000 : 0);
    EXPECT_TRUE(failures.empty()) << replay << "\n" << failures;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << replay;
    if (size_t done = out.find("FUZZ DONE"); done != std::string::npos)
        std::printf("%s", out.substr(done, out.find('\n', done) + 1 - done).c_str());
}

INSTANTIATE_TEST_SUITE_P(Shards, BuiltinFuzz, ::testing::Range(0, kShards));
} // namespace
