// A fuzz run bounded by time: a seed (TESSARA_FUZZ_SEED, else from the clock) printed before the first case so that a
// failing run can be repeated, and a budget in seconds (TESSARA_FUZZ_SECONDS, else the default the test gives,
// scaled by FuzzBudgetScale). A run with the same seed makes the same cases in the same order; only how many fit the
// budget varies.
#pragma once
#include <sched.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// The default budgets are set for a machine of eight cores, where the suite runs eight tests at a time. On fewer
// cores (CI has two) the suite runs fewer at a time, so each default budget shrinks in proportion, down to a quarter,
// and the fuzz tests keep their share of the suite's time. A budget given in TESSARA_FUZZ_SECONDS is used as it is.
inline double FuzzBudgetScale() {
    cpu_set_t set;
    CPU_ZERO(&set);
    const int cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 8;
    return std::clamp(cores / 8.0, 0.25, 1.0);
}

// The budget in seconds: TESSARA_FUZZ_SECONDS when it is set (0 or less: none, where the test allows it), else the
// default scaled to the machine.
inline double FuzzBudgetSeconds(double defaultSeconds) {
    const char* b = std::getenv("TESSARA_FUZZ_SECONDS");
    return b && *b ? std::atof(b) : defaultSeconds * FuzzBudgetScale();
}

// The test program's watch over each test (TestMain.cpp): the running test may take `seconds` more than its usual
// limit. A fuzz run asks for its budget, so a budget past the limit is not stopped as a hang.
void TestTimeLimit_Allow(double seconds);

class TimedFuzz {
public:
    TimedFuzz(const char* name, double defaultSeconds) : m_name(name) {
        const char* s = std::getenv("TESSARA_FUZZ_SEED");
        m_seed = s && *s ? std::strtoull(s, nullptr, 10)
                         : (uint64_t)std::chrono::steady_clock::now().time_since_epoch().count();
        double seconds = FuzzBudgetSeconds(defaultSeconds);
        if (!(seconds > 0)) seconds = defaultSeconds * FuzzBudgetScale();
        m_end = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                       std::chrono::duration<double>(seconds));
        TestTimeLimit_Allow(seconds);
        m_state = m_seed ^ 0x9E3779B97F4A7C15ull;
        std::printf("[fuzz %s] seed %llu, %g s (TESSARA_FUZZ_SEED=%llu repeats it)\n", name,
                    (unsigned long long)m_seed, seconds, (unsigned long long)m_seed);
        std::fflush(stdout);
    }
    // True while the budget lasts; counts the cases.
    bool More() {
        if (std::chrono::steady_clock::now() >= m_end) return false;
        ++m_cases;
        return true;
    }
    uint64_t Seed() const { return m_seed; }
    int Cases() const { return m_cases; }
    // What a failure message carries: the seed and the case it failed at.
    std::string Where() const {
        return std::string("[fuzz ") + m_name + "] seed " + std::to_string(m_seed) + ", case " +
               std::to_string(m_cases);
    }

    // splitmix64: the next 64 random bits.
    uint64_t Next() {
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // A whole number in [0, n) (0 when n is 0).
    uint64_t Below(uint64_t n) { return n ? Next() % n : 0; }
    bool OneIn(uint64_t n) { return Below(n) == 0; }
    // A number in [0, 1).
    double Unit() { return (double)(Next() >> 11) * 0x1p-53; }
    // A magnitude spread evenly over the powers of ten from 10^lo to 10^hi, with a random sign.
    double Magnitude(int lo, int hi) {
        double e = lo + Unit() * (hi - lo);
        double v = std::pow(10.0, e);
        return OneIn(2) ? -v : v;
    }

    // A copy of the text with one to four changes: a byte changed, a run removed or repeated, a number replaced by
    // one at the limits, or a token inserted.
    std::string MutateText(const std::string& base) {
        static const char* const kTokens[] = {"1e10", "-1e10", "1e30", "1e400", "-1e400", "2147483647", "-2147483648",
                                              "4294967296", "0", "-1", "1e-30", "nan", "\"\"", "[]", "{}", "null",
                                              "\"x\"", "[", "{", ",", ":", "\"", "true", "99999999999999999999"};
        std::string s = base;
        int changes = 1 + (int)Below(4);
        for (int c = 0; c < changes && !s.empty(); ++c) {
            size_t at = Below(s.size());
            switch (Below(5)) {
            case 0: s[at] = (char)Below(256); break;
            case 1: s.erase(at, 1 + Below(16)); break;
            case 2: s.insert(at, s.substr(at, 1 + Below(32))); break;
            case 3: { // the number around `at`, or the next one, replaced
                size_t b = s.find_first_of("-0123456789", at);
                if (b == std::string::npos) break;
                size_t e = s.find_first_not_of("-+.0123456789eE", b);
                s.replace(b, (e == std::string::npos ? s.size() : e) - b, kTokens[Below(12)]);
                break;
            }
            default: s.insert(at, kTokens[Below(sizeof kTokens / sizeof kTokens[0])]); break;
            }
        }
        return s;
    }
    // A copy of the bytes with one to four changes: bits flipped, a 32-bit word overwritten with a value at the
    // limits (as an integer or a float), a run removed or repeated, or the end cut off.
    std::vector<uint8_t> MutateBytes(const std::vector<uint8_t>& base) {
        static const uint32_t kWords[] = {0, 1, 0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, 0x7F800000u /* inf */,
                                          0xFF800000u, 0x7FC00000u /* NaN */, 0x7149F2CAu /* 1e30f */,
                                          0xF149F2CAu, 0x4F000000u /* 2^31 */, 0x00FFFFFFu, 5, 0x10000u};
        std::vector<uint8_t> s = base;
        int changes = 1 + (int)Below(4);
        for (int c = 0; c < changes && !s.empty(); ++c) {
            size_t at = Below(s.size());
            switch (Below(6)) {
            case 0: s[at] ^= (uint8_t)(1u << Below(8)); break;
            case 1:
            case 2: {
                at &= ~(size_t)3;
                uint32_t w = kWords[Below(sizeof kWords / sizeof kWords[0])];
                if (at + 4 <= s.size()) std::memcpy(&s[at], &w, 4);
                break;
            }
            case 3: s.erase(s.begin() + (long)at, s.begin() + (long)std::min(s.size(), at + 1 + Below(16))); break;
            case 4: {
                size_t n = std::min<size_t>(s.size() - at, 1 + Below(32));
                std::vector<uint8_t> run(s.begin() + (long)at, s.begin() + (long)(at + n));
                s.insert(s.begin() + (long)at, run.begin(), run.end());
                break;
            }
            default: s.resize(at); break;
            }
        }
        return s;
    }

private:
    std::string m_name;
    uint64_t m_seed = 0, m_state = 0;
    int m_cases = 0;
    std::chrono::steady_clock::time_point m_end;
};
