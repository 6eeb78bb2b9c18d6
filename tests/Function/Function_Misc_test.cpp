/*
 * Tests for the built-in functions on dates, debug output, external libraries, game speed and
 * global variables, each called by name through Call and checked by its result. A fixture routes
 * console lines and error texts into two shared vectors, so a test can check what was printed or
 * reported as well as what was returned. Several builtins depend on process-wide state such as the
 * UTC switch, the TZ variable, the time locale and the global object. The order of calls inside a
 * test therefore matters, and each change is undone before the next test runs.
 */
#include "../Support/DsTestUtil.h"
#include "Code/VM_Error.h"
#include "Debug/Debug_Overlay.h"
#include "Function/Function_Misc.h"
#include "Platform/MemoryManager.h"
#include "Run/Run_Error.h"
#include "Run/Run_Loop.h"
#include "Code/Code_Object.h"
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <ctime>

namespace {

// Filled by capture-free lambdas, which can't reach fixture members. g_errors gathers from two
// sources, the error report hook and the VM error reporter.
std::vector<std::string> g_lines, g_errors;

class MiscBuiltins : public ::testing::Test {
protected:
    void SetUp() override {
        // The static initialiser runs the registration once per process, however many tests use
        // the fixture.
        static bool registered = [] {
            InitFunctions_Misc();
            return true;
        }();
        (void)registered;
        g_lines.clear();
        g_errors.clear();
        oldConsole = Misc_SetConsole([](const char* t) { g_lines.push_back(t); });
        oldHook = Error_SetReportHook([](const char* t, bool) { g_errors.push_back(t); });
        oldReporter = VM_SetErrorReporter([](const char* t) { g_errors.push_back(t); });
        const char* tz = std::getenv("TZ");
        // Copied at once, because a later setenv may invalidate the pointer getenv returned. hadTz
        // keeps an unset TZ apart from an empty one, so TearDown can restore either.
        savedTz = tz ? tz : "";
        hadTz = tz != nullptr;
        g_DateTimezoneUTC = false;
    }
    void TearDown() override {
        Misc_SetConsole(oldConsole);
        Error_SetReportHook(oldHook);
        VM_SetErrorReporter(oldReporter);
        if (hadTz) setenv("TZ", savedTz.c_str(), 1);
        else unsetenv("TZ");
        // The C library keeps its own parsed copy of the zone, so restoring the variable alone
        // could leave local time in the test's zone.
        tzset();
        g_DateTimezoneUTC = false;
    }
    static void SetTz(const char* tz) {
        setenv("TZ", tz, 1);
        tzset();
    }
    TMiscConsole oldConsole;
    TErrorReportHook oldHook;
    TVMErrorReporter oldReporter;
    std::string savedTz;
    bool hadTz = false;
};

// The fields are read in UTC or local time according to the setting at the moment of the call, so
// equal arguments can give different values.
V Date(int y, int m, int d, int h = 0, int mi = 0, int s = 0) {
    return Call("date_create_datetime", {V(y), V(m), V(d), V(h), V(mi), V(s)});
}

TEST_F(MiscBuiltins, DatesInUtcAndLocalTime) {
    Call("date_set_timezone", {V(1)});
    EXPECT_EQ(Call("date_get_timezone", {}).num(), 1);
    // Dates count days, with 1 Jan 1970 as 25569. A made date carries an extra half second, 0.5 /
    // 86400 of a day.
    EXPECT_DOUBLE_EQ(Date(1970, 1, 1).num(), 25569 + 0.5 / 86400);
    // The dates in the table are built here, while UTC is on. Weeks start on Monday: 7 Jan 2019 is
    // the year's first Monday and opens week 1, 1 Jan falls in week 0, and 30 Dec, 51 weeks after
    // 7 Jan, opens week 52. Hour of year for 2 Jan 03:00 is 24 + 3 = 27.
    struct Case {
        const char* name;
        V date;
        double expected;
    } cases[] = {
        {"date_get_year", V(25569.0), 1970},
        {"date_get_hour", V(25569.00005), 0}, // within 0.0001 of the epoch: the epoch itself
        {"date_get_week", Date(2019, 1, 7), 1},
        {"date_get_week", Date(2019, 1, 1), 0},
        {"date_get_week", Date(2019, 12, 31), 52},
        {"date_get_day_of_year", Date(2020, 12, 31), 366},
        {"date_get_day_of_year", Date(2019, 1, 1), 1},
        {"date_get_hour_of_year", Date(2019, 1, 2, 3), 27},
        {"date_days_in_month", Date(2020, 2, 10), 29},
        {"date_days_in_year", Date(2019, 5, 1), 365},
        {"date_leap_year", Date(2000, 5, 1), 1},
        {"date_get_weekday", Date(2019, 1, 6), 0}, // a Sunday
        {"date_get_year", V(20000.0), -1},         // before 1970: breaking down fails
        {"date_get_day_of_year", V(20000.0), 0},
    };
    for (auto& c : cases) EXPECT_EQ(Call(c.name, {c.date}).num(), c.expected) << c.name;

    // One month after 31 January would be 31 February; 2019 has 28 days there, so the three extra
    // days roll over to 3 March.
    V jan31 = Date(2019, 1, 31);
    V next = Call("date_inc_month", {jan31, V(1)});
    EXPECT_EQ(Call("date_get_month", {next}).num(), 3);
    EXPECT_EQ(Call("date_get_day", {next}).num(), 3);
    EXPECT_EQ(Call("date_inc_day", {V(20000.0), V(1)}).num(), -1);

    EXPECT_EQ(Call("date_valid_date", {V(2019), V(2), V(29)}).num(), 0);
    // A real calendar day, but refused because it lies before 1970.
    EXPECT_EQ(Call("date_valid_date", {V(1969), V(1), V(1)}).num(), 0);
    EXPECT_EQ(Call("date_valid_datetime", {V(2020), V(2), V(29), V(23), V(59), V(59)}).num(), 1);
    // The time comparison ignores the whole days, and the date comparison on the next line ignores
    // the fraction.
    EXPECT_EQ(Call("date_compare_time", {V(40000.25), V(40001.25)}).num(), 0);
    EXPECT_EQ(Call("date_compare_date", {V(40000.25), V(40001.75)}).num(), -1);
    V now = Call("date_current_datetime", {});
    EXPECT_NE(now.num(), std::floor(now.num()));
    EXPECT_EQ(Call("date_is_today", {now}).num(), 1);

    // The same instant read in two time zones.
    V noonUtc = Date(2021, 6, 15, 12);
    Call("date_set_timezone", {V(0)});
    // POSIX zone strings count hours west of UTC as positive, hence the minus sign for a zone to
    // the east. Noon UTC then reads as 12 + 3 = 15.
    SetTz("XXX-3"); // three hours east of UTC
    EXPECT_EQ(Call("date_get_hour", {noonUtc}).num(), 15);
    SetTz("UTC0");
    EXPECT_EQ(Call("date_get_hour", {noonUtc}).num(), 12);
    // Made in local time: midnight local is 21:00 UTC the day before three hours east.
    SetTz("XXX-3");
    V localMidnight = Date(2021, 6, 15);
    Call("date_set_timezone", {V(1)});
    EXPECT_EQ(Call("date_get_hour", {localMidnight}).num(), 21);
    EXPECT_EQ(Call("date_get_day", {localMidnight}).num(), 14);

    // The pre-1970 values read above returned failure results without reporting anything; making
    // such a date does report. The empty list here ties the one message below to that call.
    EXPECT_TRUE(g_errors.empty());
    Date(1969, 12, 31);
    EXPECT_EQ(g_errors, std::vector<std::string>{"invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect"});
}

// The date-string builtins format in the user's time locale without switching the process's locale, which other
// threads read at the same time: a locale the program has set stays set through the calls.
TEST_F(MiscBuiltins, DateStringsLeaveTheProcessLocaleAlone) {
    Call("date_set_timezone", {V(1)});
    // A null locale only queries. The name is copied because the next setlocale call may overwrite
    // the returned string.
    const std::string before = std::setlocale(LC_TIME, nullptr);
    ASSERT_NE(std::setlocale(LC_TIME, "C.UTF-8"), nullptr) << "the C.UTF-8 locale is part of every Debian system";
    V date = Date(2021, 6, 15, 13, 4, 5);
    struct Case {
        const char* name;
        const char* shown; // in the C time locale (the test runs with none set in the environment)
    } cases[] = {{"date_datetime_string", "Tue Jun 15 13:04:05 2021"},
                 {"date_date_string", "06/15/21"},
                 {"date_time_string", "13:04:05"}};
    for (const Case& c : cases) {
        V text = Call(c.name, {date});
        // The expected texts hold only for the default C locale, so they are skipped when the
        // environment names another; the process locale is checked either way.
        if (!std::getenv("LC_ALL") && !std::getenv("LC_TIME") && !std::getenv("LANG")) {
            EXPECT_EQ(text.str(), c.shown);
        }
        EXPECT_STREQ(std::setlocale(LC_TIME, nullptr), "C.UTF-8") << c.name << " switched the process's locale";
    }
    std::setlocale(LC_TIME, before.c_str());
}

TEST_F(MiscBuiltins, DebugMessagesAndSwitches) {
    Call("show_debug_message", {V("hello")});
    Call("show_debug_message", {V(1.5)});
    // With its newline the text is 2049 characters, printed as 1023 + 1023 + 3, so the newline
    // ends only the last piece. Together with the two short messages that makes five lines.
    std::string big(2048, 'x');
    Call("show_debug_message", {V(big.c_str())});
    ASSERT_EQ(g_lines.size(), 5u);
    EXPECT_EQ(g_lines[0], "hello\n");
    EXPECT_EQ(g_lines[1], "1.50\n");
    EXPECT_EQ(g_lines[2].size(), 1023u);
    EXPECT_EQ(g_lines[3].size(), 1023u);
    EXPECT_EQ(g_lines[4], "xx\n");
    Call("debug_event", {V("VMTraceOn")});
    EXPECT_TRUE(g_VMTraceEnabled);
    Call("debug_event", {V("VMTraceOff")});
    EXPECT_FALSE(g_VMTraceEnabled);
    Call("debug_event", {V("MultithreadGCOn")});
    EXPECT_TRUE(g_MultithreadGC);
    // The misspelt ending still switches the flag off, since only the leading characters are
    // compared.
    Call("debug_event", {V("MultithreadGCOfx")});
    EXPECT_FALSE(g_MultithreadGC);
    Call("show_debug_overlay", {V(1)});
    EXPECT_EQ(g_DebugOverlayFlags & 2, 2u);
    // Commands match on their first characters only: "DumpMe" dumps the memory total; a text with a percent sign
    // is plain text.
    static std::vector<std::string> memoryLines;
    // The vector is static so that the capture-free lambda can use it, and so it must be emptied
    // in case the test is repeated in one process.
    memoryLines.clear();
    auto previous = MemoryManager::SetConsoleOutput([](const char* t) { memoryLines.push_back(t); });
    Call("debug_event", {V("DumpMe")});
    Call("debug_event", {V("Dum%s%n")});
    // Put back before the assertion, which would leave the test early on failure.
    MemoryManager::SetConsoleOutput(previous);
    ASSERT_EQ(memoryLines.size(), 1u);
    EXPECT_EQ(memoryLines[0].rfind("Total memory used = ", 0), 0u) << memoryLines[0];
    EXPECT_EQ(memoryLines[0].substr(memoryLines[0].size() - 7), " bytes\n");
}

TEST_F(MiscBuiltins, ExternalDefinitionsAndCallsWithoutALibraryLayer) {
    // The fifth argument declares how many argument types follow: here two are declared and one is
    // given.
    EXPECT_EQ(Call("external_define", {V("x.dll"), V("f"), V(0), V(0), V(2), V(0)}).num(), -1);
    EXPECT_EQ(g_errors.back(), "Wrong number of arguments to external_define()");
    // The count is right this time, but one of the five types is 1, a string.
    EXPECT_EQ(Call("external_define", {V("x.dll"), V("f"), V(0), V(0), V(5), V(0), V(1), V(0), V(0), V(0)}).num(), -1);
    EXPECT_EQ(g_errors.back(), "DLL functions with more than 4 arguments cannot have string arguments");
    // The arguments given are checked against the declared count before the count against its limit.
    EXPECT_EQ(Call("external_define", {V("x.dll"), V("f"), V(0), V(0), V(17)}).num(), -1);
    EXPECT_EQ(g_errors.back(), "Wrong number of arguments to external_define()");
    std::vector<V> seventeen = {V("x.dll"), V("f"), V(0), V(0), V(17)};
    // Five leading arguments plus 17 types make 22, which passes the count check and reaches the
    // limit of 16.
    seventeen.resize(22, V(0));
    EXPECT_EQ(Call("external_define", seventeen).num(), -1);
    EXPECT_EQ(g_errors.back(), "DLL functions can have at most 16 arguments");
    EXPECT_EQ(Call("external_define1", {V("x.dll"), V("f"), V(0), V(0)}).num(), -1);
    EXPECT_EQ(g_errors.back(), "Error defining an external function.");
    EXPECT_EQ(Call("external_call", {V(-1)}).num(), -1);
    EXPECT_EQ(Call("external_call", {V(3), V(1)}).num(), 0);
}

TEST_F(MiscBuiltins, SpeedAlarmsAndVariablesWithoutInstances) {
    Call("game_set_speed", {V(30), V(1)});
    // 1000000 / 30 = 33333.33; reading back with the same second argument gives 30 again, within
    // rounding.
    EXPECT_NEAR(FrameRateTimer_GetTarget(), 33333.33, 0.01);
    EXPECT_NEAR(Call("game_get_speed", {V(1)}).num(), 30, 1e-9);
    Call("game_set_speed", {V(0), V(0)});
    EXPECT_EQ(Call("game_get_speed", {V(0)}).num(), 0);
    Call("game_set_speed", {V(60), V(0)});
    EXPECT_EQ(Call("game_get_speed", {V(0)}).num(), 60);
    Call("game_set_speed", {V(-1), V(0)});
    // Shown as it stands, without the event framing of a script's runtime error; the speed is kept.
    EXPECT_STREQ(Error_LastText(), "game_set_speed() - game time can't run backwards");
    EXPECT_TRUE(g_errors.empty());
    EXPECT_EQ(Call("game_get_speed", {V(0)}).num(), 60);
    EXPECT_EQ(Call("alarm_get", {V(12)}).num(), -1);
    EXPECT_TRUE(Call("variable_instance_get", {V(-1), V("x")}).isUndef());
}

TEST_F(MiscBuiltins, GlobalVariablesByName) {
    // A fresh global object stands in during the test, so the name is certain to be absent at
    // first.
    QNObjectBase* saved = g_pGlobalObject;
    g_pGlobalObject = QNObjectBase_Alloc(4, VALUE_UNSET, true);
    EXPECT_TRUE(Call("variable_global_get", {V("score_by_name")}).isUndef());
    // Still absent after the read above: getting a missing variable doesn't create it.
    EXPECT_EQ(Call("variable_global_exists", {V("score_by_name")}).num(), 0);
    Call("variable_global_set", {V("score_by_name"), V("ten")});
    EXPECT_EQ(Call("variable_global_get", {V("score_by_name")}).str(), "ten");
    EXPECT_EQ(Call("variable_global_exists", {V("score_by_name")}).kind(), (uint32_t)VALUE_BOOL);
    EXPECT_EQ(Call("variable_global_exists", {V("score_by_name")}).num(), 1);
    QNObjectBase_Free(g_pGlobalObject);
    g_pGlobalObject = saved;
}

} // namespace
