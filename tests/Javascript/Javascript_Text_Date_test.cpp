// The UTF-16 view of texts, replacement patterns, and the date arithmetic with parse, UTC and Date objects.
#include "JavascriptTestSupport.h"
#include "Javascript/Javascript_Date.h"
#include "Javascript/Javascript_Library.h"
#include "Javascript/Javascript_Text.h"
#include "Platform/MemoryManager.h"
#include <clocale>
#include <cmath>
#include <cstring>

// Checks text and date helpers by calling them directly and, for the date functions that scripts
// see, through CallJS. The text tests cut strings into UTF-16 units and back, then feed hand-built
// match records to JS_ExpandReplacement. The date tests first pin the day and time arithmetic,
// then use it to compute the values expected from parsing, UTC and construction, so an arithmetic
// failure can also show up there. Months count from 0 and times are milliseconds from the start of
// 1970.
class JSText : public JSTest {};

TEST_F(JSText, UTF16Units) {
    C_UTF16String cyrillic("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"); // six letters
    EXPECT_EQ(cyrillic.length, 6);
    C_UTF16String astral("a\xF0\x9F\x98\x80z"); // U+1F600 between two letters
    ASSERT_EQ(astral.length, 4);
    EXPECT_EQ(astral.units[1], 0xD83D);
    EXPECT_EQ(astral.units[2], 0xDE00);
    Cell s("a\xF0\x9F\x98\x80z");
    EXPECT_EQ(JS_CharCodeAt(s.v, 1), 0xD83D);
    EXPECT_EQ(JS_CharCodeAt(s.v, 2), 0xDE00);
    EXPECT_EQ(JS_CharCodeAt(s.v, 3), 'z');
    // Reading past the last unit yields 0 rather than failing.
    EXPECT_EQ(JS_CharCodeAt(s.v, 9), 0);
    Cell back;
    // The last two arguments are a start unit and a count, not an end.
    astral.ToUTF8(&back.v, 0, astral.length);
    EXPECT_EQ(back.Text(), "a\xF0\x9F\x98\x80z");
    astral.ToUTF8(&back.v, 1, 1); // a lone high surrogate at the end of the run stands for itself
    EXPECT_EQ(back.Text(), "\xED\xA0\xBD");

    C_UTF16String units("");
    uint16_t raw[] = {0x7F, 0x80, 0xDC00, 0xD800, 'q'};
    // The units are swapped by hand to get surrogate orders that well-formed text cannot produce.
    // The old buffer goes back to MemoryManager first, and length must match the five units
    // copied.
    MemoryManager::Free(units.units);
    units.units = static_cast<uint16_t*>(MemoryManager::Alloc(sizeof raw, __FILE__, __LINE__, false));
    std::memcpy(units.units, raw, sizeof raw);
    units.length = 5;
    // 0x7F is the last value that fits one byte and 0x80 the first that needs two.
    units.ToUTF8(&back.v, 0, 2);
    EXPECT_EQ(back.Text(), "\x7F\xC2\x80");
    units.ToUTF8(&back.v, 2, 1); // a lone low surrogate: its three-byte form
    EXPECT_EQ(back.Text(), "\xED\xB0\x80");
    units.ToUTF8(&back.v, 3, 2); // a high surrogate followed by a letter is dropped
    EXPECT_EQ(back.Text(), "q");

    C_UTF16String hay("abcabc"), needle("ca"), empty("");
    EXPECT_EQ(hay.IndexOf(needle, 0), 2);
    EXPECT_EQ(hay.IndexOf(needle, 3), -1);
    // An empty needle is found even when the start lies past the end, and the result is clamped to
    // the length, 6. A non-empty needle gives -1 there.
    EXPECT_EQ(hay.IndexOf(empty, 9), 6);
    EXPECT_EQ(hay.IndexOf(needle, 9), -1);
}

TEST_F(JSText, WhiteSpaceAndDigits) {
    for (uint32_t c : {0x20u, 0x09u, 0xA0u, 0x2028u, 0x2029u, 0x1680u, 0x3000u}) EXPECT_TRUE(JS_IsWhiteSpace(c)) << c;
    for (uint32_t c : {0x85u, 0x61u, 0x00u, 0x110000u}) EXPECT_FALSE(JS_IsWhiteSpace(c)) << c;
    EXPECT_EQ(JS_RadixDigitIndex('f', 16), 15);
    EXPECT_EQ(JS_RadixDigitIndex('F', 16), 15);
    EXPECT_EQ(JS_RadixDigitIndex('g', 16), -1);
    EXPECT_TRUE(JS_IsRadixDigit('z', 36));
    MatchRecord* m = JS_SplitMatch("a,b", 1, ",");
    ASSERT_NE(m, nullptr);
    // The end is exclusive: the comma at 1 ends at 2. The caller owns the returned record and must
    // free it.
    EXPECT_EQ(m->captures[0].end, 2);
    JS_FreeMatchRecord(m);
    EXPECT_EQ(JS_SplitMatch("a,b", 2, ","), nullptr);
    // The start equals the length of the subject, so there is no room left for the separator and
    // the result is null.
    EXPECT_EQ(JS_SplitMatch("a,", 2, ",,"), nullptr);
}

namespace {
// Builds a record whose capture 0 is the whole match, with the groups following from 1. A group's
// end is its start plus its text length, so {2, "ab"} spans 2 to 4. The captures array must come
// from new[], because Expand releases it with delete[].
MatchRecord Match(int32_t start, int32_t end, std::vector<std::pair<int32_t, std::string>> groups, const char* subject) {
    MatchRecord m;
    m.captureCount = (int32_t)groups.size() + 1;
    m.captures = new MatchCapture[(size_t)m.captureCount];
    auto text = [](const std::string& s) {
        char* t = static_cast<char*>(MemoryManager::Alloc(s.size() + 1, __FILE__, __LINE__, false));
        std::memcpy(t, s.c_str(), s.size() + 1);
        return t;
    };
    m.captures[0] = {start, end, text(std::string(subject + start, subject + end))};
    for (size_t k = 0; k < groups.size(); ++k)
        m.captures[k + 1] = {groups[k].first, groups[k].first + (int32_t)groups[k].second.size(), text(groups[k].second)};
    return m;
}

std::string Expand(const char* pattern, const char* subject, std::vector<MatchRecord> matches) {
    StringBuilder sb;
    Cell p(pattern), s(subject);
    JS_ExpandReplacement(&sb, false, p.v, s.v, 0, matches.data(), (int32_t)matches.size());
    // A builder without text counts as empty, since std::string cannot be built from null. The
    // copy has to be taken before StringBuilder_Free.
    std::string r = sb.text ? sb.text : "";
    StringBuilder_Free(&sb);
    for (MatchRecord& m : matches) delete[] m.captures;
    return r;
}
} // namespace

TEST_F(JSText, ReplacementPatterns) {
    const char* s = "xxabyy";
    EXPECT_EQ(Expand("[$1]", s, {Match(2, 4, {{2, "ab"}}, s)}), "xx[ab]yy");
    EXPECT_EQ(Expand("$$", s, {Match(2, 4, {{2, "ab"}}, s)}), "xx$yy");
    // A dollar sign before an unknown character stays as written.
    EXPECT_EQ(Expand("$x", s, {Match(2, 4, {{2, "ab"}}, s)}), "xx$xyy");
    EXPECT_EQ(Expand("<$&>", s, {Match(2, 4, {}, s)}), "xx<ab>yy");
    // The match is replaced by "xx|yy", the text before and after it, and the subject's own "xx"
    // and "yy" still surround that.
    EXPECT_EQ(Expand("$`|$'", s, {Match(2, 4, {}, s)}), "xxxx|yyyy");
    // $9 names a group the record lacks and expands to nothing, while the trailing dollar sign is
    // kept.
    EXPECT_EQ(Expand("$9$", s, {Match(2, 4, {}, s)}), "xx$yy");
    EXPECT_EQ(Expand("-", "abab", {Match(0, 1, {}, "abab"), Match(2, 3, {}, "abab")}), "-b-b");
    // Without matches the output is empty, not the unchanged subject.
    EXPECT_EQ(Expand("-", "abab", {}), "");
}

class JSDate : public JSTest {};

TEST_F(JSDate, Arithmetic) {
    EXPECT_EQ(JS_YearFromTime(0), 1970);
    // One millisecond before the epoch must round down into 1969.
    EXPECT_EQ(JS_YearFromTime(-1), 1969);
    double leapDay = JS_MakeDate(JS_MakeDay(2000, 1, 29), 0);
    EXPECT_EQ(JS_YearFromTime(leapDay), 2000);
    EXPECT_EQ(JS_MonthFromTime(leapDay), 1);
    EXPECT_EQ(JS_DateFromTime(leapDay), 29);
    // Thirty years of 365 days plus 7 leap days make 10957, and January and February 2000 add 60.
    EXPECT_EQ(JS_MakeDay(2000, 2, 1), 11017);
    EXPECT_EQ(JS_MakeDay(1999, 14, 1), JS_MakeDay(2000, 2, 1));
    EXPECT_EQ(JS_MakeDay(2000, -1, 1), JS_MakeDay(1999, 11, 1));
    EXPECT_EQ(JS_MakeDay(1970, 10, 1), 304);
    EXPECT_EQ(JS_DaysInYear(1900), 365);
    EXPECT_EQ(JS_DaysInYear(2000), 366);
    // 1.9 hours becomes 1 and -0.5 minutes becomes -1; truncation would give 0 minutes.
    EXPECT_EQ(JS_MakeTime(1.9, -0.5, 0, 0), 3600000 - 60000); // floors, not truncation
    EXPECT_TRUE(std::isnan(JS_MakeTime(HUGE_VAL, 0, 0, 0)));
    // The limit itself is still valid, and one millisecond more is not.
    EXPECT_EQ(JS_TimeClip(8.64e15), 8.64e15);
    EXPECT_TRUE(std::isnan(JS_TimeClip(8.64e15 + 1)));
    // Every day of four centuries splits and rebuilds to itself.
    for (double day = JS_MakeDay(1800, 0, 1); day < JS_MakeDay(2200, 0, 1); day += 1) {
        // The added 12345 ms puts the time inside the day, so the split has to discard a
        // remainder, also for negative times before 1970.
        double t = day * 86400000.0 + 12345;
        double y = JS_YearFromTime(t), m = JS_MonthFromTime(t), d = JS_DateFromTime(t);
        ASSERT_EQ(JS_MakeDay(y, m, d), day) << y << "-" << m << "-" << d;
    }
}

// Months far past 2^53 (a script's Date.UTC(2000, 1e300)): their remainder by 12 is no month a division finds,
// so the month table is read only at the true month of the year, and the time is none.
TEST_F(JSDate, HugeMonthsReadOnlyTheTwelveMonthStarts) {
    const double months[] = {9.1935281377244465e+33, 7.589161660579099e+124, -2.0281768621355173e+214, 1e300,
                             -1e300, 9007199254740993.0 * 12};
    for (double m : months) {
        SCOPED_TRACE(m);
        // The day number stays finite; the NaN appears only once it is turned into a time, far
        // outside what JS_TimeClip accepts.
        EXPECT_TRUE(std::isfinite(JS_MakeDay(2000, m, 1)));
        EXPECT_TRUE(std::isnan(CallJS(JS_Date_UTC, {Cell(2000), Cell(m)}).v.val));
        Cell d = CallJS(JS_New, {Obj(JS_Constructors.date), Cell(2000), Cell(m)});
        ASSERT_EQ(d.Kind(), (uint32_t)VALUE_OBJECT);
        QNValue t;
        // A Date object keeps its time in this member.
        t = *d.v.obj->FindMember("[[PrimitiveValue]]");
        EXPECT_TRUE(std::isnan(t.val));
    }
    // Within the exact range the remainder is the calendar's: months before 0 and past 11 move the year.
    EXPECT_EQ(JS_MakeDay(2000, -13, 1), JS_MakeDay(1998, 11, 1));
    EXPECT_EQ(JS_MakeDay(2000, -12, 1), JS_MakeDay(1999, 0, 1));
    // 12005 months are 1000 years and 5 months.
    EXPECT_EQ(JS_MakeDay(2000, 12 * 1000 + 5, 1), JS_MakeDay(3000, 5, 1));
    EXPECT_EQ(JS_MakeDay(0, 12.0 * 10000000 + 1.5, 1), JS_MakeDay(10000000, 1, 1));
}

TEST_F(JSDate, ParseUtcAndConstruct) {
    auto parse = [](const char* text) { return CallJS(JS_Date_parse, {Cell(text)}).v.val; };
    EXPECT_EQ(parse("2000-03-01"), JS_MakeDay(2000, 2, 1) * 86400000.0);
    // A three-digit year is rejected with 0, not NaN, so the result equals that of the epoch
    // itself.
    EXPECT_EQ(parse("200-03-01"), 0);
    EXPECT_EQ(parse("2020-06-15T10:20:30:400"), JS_MakeDate(JS_MakeDay(2020, 5, 15), JS_MakeTime(10, 20, 30, 400)));
    EXPECT_EQ(parse("2020-06-15T10:20:30:400-02:30"), parse("2020-06-15T10:20:30:400") - 9000000);
    EXPECT_EQ(parse("2020-06-15T10:20:30.400"), parse("2020-06-15T10:20:30")); // a point is not the separator
    EXPECT_EQ(parse(""), 0);
    // Reading never depends on the process locale.
    const char* old = std::setlocale(LC_ALL, nullptr);
    // The name is copied because a later setlocale call may overwrite the returned string.
    std::string saved = old ? old : "C";
    // Where this locale is not installed, setlocale returns null, changes nothing and the check is
    // skipped. The check inside is an EXPECT, so a failure still reaches the restore; an ASSERT
    // would leave the process in the wrong locale.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8")) {
        EXPECT_EQ(parse("2020-06-15T10:20:30:400"), JS_MakeDate(JS_MakeDay(2020, 5, 15), JS_MakeTime(10, 20, 30, 400)));
        std::setlocale(LC_ALL, saved.c_str());
    }
    EXPECT_EQ(std::string(std::setlocale(LC_ALL, nullptr)), saved);

    auto utc = [](std::vector<Cell> args) { return CallJS(JS_Date_UTC, args).v.val; };
    // Year 99 is taken as 1999, while 100 is already a full year.
    EXPECT_EQ(JS_YearFromTime(utc({Cell(99), Cell(0)})), 1999);
    EXPECT_EQ(JS_YearFromTime(utc({Cell(100), Cell(0)})), 100);
    EXPECT_EQ(utc({Cell(2000), Cell(2)}), JS_MakeDay(2000, 2, 1) * 86400000.0); // date defaults to 1
    // A NaN that is passed explicitly is not replaced by a default.
    EXPECT_TRUE(std::isnan(utc({Cell(2000), Cell(std::nan(""))})));
    EXPECT_EQ(utc({}), JS_MakeDay(1900, 0, 1) * 86400000.0); // absent fields take their defaults
    Cell d = CallJS(JS_Date_construct, {Cell(2001), Cell(0), Cell(2)});
    ASSERT_EQ(d.Kind(), (uint32_t)VALUE_OBJECT);
    EXPECT_STREQ(d.v.obj->className, "Date");
    EXPECT_EQ(d.v.obj->prototype, JS_Prototypes.date);
    QNValue t;
    t = *d.v.obj->FindMember("[[PrimitiveValue]]");
    // The expected time is midnight with no time-zone offset added.
    EXPECT_EQ(t.val, JS_MakeDay(2001, 0, 2) * 86400000.0);
    Cell fromText = CallJS(JS_Date_construct, {Cell("1970-01-02")});
    t = *fromText.v.obj->FindMember("[[PrimitiveValue]]");
    // A single text argument is parsed as a date, here one day after the epoch.
    EXPECT_EQ(t.val, 86400000.0);
    double now = CallJS(JS_Date_now, {}).v.val;
    // The clock has whole-second resolution although its unit is milliseconds.
    EXPECT_EQ(std::fmod(now, 1000.0), 0);
    EXPECT_GT(now, 1.6e12);
}
