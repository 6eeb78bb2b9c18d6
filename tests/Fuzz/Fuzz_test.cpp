// Every builtin called many times with edge arguments (numbers at the limits, NaN, infinities, empty, invalid
// UTF-8 and very long texts, undefined, too few and too many arguments), each call in its own process with a time
// limit, in a throw-away save area: no call may crash or hang. The builtins are split into shards, one test each.
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {
constexpr int kShards = 16;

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
    // The save area, home and working folder all lie in the throw-away folder.
    std::string cmd = "cd '" + dir_ + "' && HOME='" + dir_ + "' XDG_DATA_HOME='" + dir_ + "/data' KXL_FUZZ_SHARD=" +
                      std::to_string(shard) + " KXL_FUZZ_SHARDS=" + std::to_string(kShards) + " KXL_FUZZ_LIMIT=30" +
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
    EXPECT_NE(out.find("FUZZ DONE"), std::string::npos) << out.substr(out.size() > 4000 ? out.size() - 4000 : 0);
    EXPECT_TRUE(failures.empty()) << failures;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

INSTANTIATE_TEST_SUITE_P(Shards, BuiltinFuzz, ::testing::Range(0, kShards));
} // namespace
