// Time values (milliseconds since 1970-01-01T00:00:00 UTC, NaN the invalid time): the split into years, months
// and days and back, the Date constructor's parse, now and UTC, and Date objects. All times are UTC.
#include "Javascript/Javascript_Date.h"
#include "Javascript/Javascript_Builtins.h"
#include "Javascript/Javascript_Library.h"
#include "os/OS_System.h"
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {
// Calendar arithmetic here runs on doubles, so an invalid input travels on as NaN instead of as an
// error code. Going forward, text or argument fields pass through JS_MakeDay and JS_MakeTime, and
// JS_MakeDate joins the two results. Going back, JS_YearFromTime finds the year, and the month and
// date follow from the day within that year. A Date object keeps its time in the
// "[[PrimitiveValue]]" member, which Date_toISOString reads. JS_InitDatePrototype has to run
// before Date objects are made, because JS_CreateDateObject takes their prototype from
// JS_Prototypes.date.
constexpr double kMsPerDay = 86400000.0;
// Days before the first of each month in a common year; JS_MakeDay adds the leap day itself from
// March on.
const int kMonthStart[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

bool Finite(double d) { return std::isfinite(d); }
int Leap(double y) { return JS_DaysInYear(y) == 366 ? 1 : 0; }
// Zero-based: 1 January is day 0. The floor puts times before 1970 on the right day, so -1 ms
// falls on day -1, which is day 364 of 1969.
double DayWithinYear(double t) { return std::floor(t / kMsPerDay) - JS_DayFromYear(JS_YearFromTime(t)); }
} // namespace

double JS_DaysInYear(double y) {
    // A NaN year leaves here with 365, since NaN compares unequal to 0, so Leap gives 0 for it.
    if (std::fmod(y, 4) != 0) return 365;
    if (std::fmod(y, 100) == 0 && std::fmod(y, 400) != 0) return 365;
    return 366;
}

double JS_DayFromYear(double y) {
    // Counts 365 days a year plus the leap days since 1970; the offsets make each term step in the
    // year after a leap day. For 2001 that is 11315 + 8 - 1 + 1 = 11323, which is 366 more than
    // the 10957 of 2000.
    return 365 * (y - 1970) + std::floor((y - 1969) / 4) - std::floor((y - 1901) / 100) + std::floor((y - 1601) / 400);
}

double JS_TimeFromYear(double y) { return JS_DayFromYear(y) * kMsPerDay; }

// The estimate divides by the mean Gregorian year and can be off near a year's boundary. Exactly
// 365 days after the epoch it gives 1970, and the first loop steps to 1971. On return t lies at or
// after the start of y and before the start of y + 1.
double JS_YearFromTime(double t) {
    // Beyond this a year more or less no longer changes the real: there is no year to step to.
    if (!Finite(t) || std::fabs(t) > 1e20) return JS_NaN();
    // Start near the answer and step one year at a time to the exact one.
    double y = std::floor(t / (kMsPerDay * 365.2425)) + 1970;
    while (JS_TimeFromYear(y + 1) <= t) y += 1;
    while (JS_TimeFromYear(y) > t) y -= 1;
    return y;
}

double JS_MonthFromTime(double t) {
    double d = DayWithinYear(t);
    int leap = Leap(JS_YearFromTime(t));
    if (d < 0) return -1;
    if (d < 31) return 0;
    // Day numbers at which each month has ended in a common year; the leap day shifts them from
    // February on. Day 59 is 29 February in a leap year (59 < 60) but 1 March otherwise.
    const int limits[12] = {31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
    for (int m = 1; m < 12; ++m)
        if (d < limits[m] + leap) return m;
    // A NaN time ends here, as it fails every comparison above.
    return -1;
}

double JS_DateFromTime(double t) {
    double d = DayWithinYear(t);
    int leap = Leap(JS_YearFromTime(t));
    // Each case subtracts one less than the month's first day number, so that dates count from 1.
    // Day 60 of a leap year is in March and gives 60 - 58 - 1 = 1. A NaN time has month -1 and
    // takes the default, where d keeps the result NaN.
    switch ((int)JS_MonthFromTime(t)) {
    case 0: return d + 1;
    case 1: return d - 30;
    case 2: return d - 58 - leap;
    case 3: return d - 89 - leap;
    case 4: return d - 119 - leap;
    case 5: return d - 150 - leap;
    case 6: return d - 180 - leap;
    case 7: return d - 211 - leap;
    case 8: return d - 242 - leap;
    case 9: return d - 272 - leap;
    case 10: return d - 303 - leap;
    default: return d - 333 - leap;
    }
}

double JS_MakeTime(double h, double m, double s, double ms) {
    if (!Finite(h) || !Finite(m) || !Finite(s) || !Finite(ms)) return JS_NaN();
    return std::floor(ms) + std::floor(s) * 1000 + std::floor(m) * 60000 + std::floor(h) * 3600000;
}

// The month counts from 0 and may lie outside 0 to 11, and the date may lie outside its month;
// both carry over. Month 14 of 2023 is March 2024, and date 0 is the last day of the month before.
double JS_MakeDay(double year, double month, double date) {
    if (!Finite(year) || !Finite(month) || !Finite(date)) return JS_NaN();
    double m = std::floor(month);
    // The month within its year comes from the exact remainder: m - floor(m / 12) * 12 loses it once m is past
    // 2^53 and is then no month at all (nor an index into the table).
    double mn = std::fmod(m, 12);
    // fmod keeps the sign of m, so month -1 becomes 11 here and the next line moves the year back
    // by one.
    if (mn < 0) mn += 12;
    double ym = std::floor(year) + (m - mn) / 12;
    // The leap test uses the carried year ym, not the year passed in. For 1 March 2024 the sum is
    // 19723 + 59 + 1 = 19783.
    double day = JS_DayFromYear(ym) + kMonthStart[(int)mn] + (mn >= 2 ? Leap(ym) : 0);
    return std::floor(date) + day - 1;
}

double JS_MakeDate(double day, double time) {
    if (!Finite(day) || !Finite(time)) return JS_NaN();
    return day * kMsPerDay + time;
}

double JS_TimeClip(double t) {
    // The limit is 100,000,000 days on either side of the epoch.
    if (!Finite(t) || std::fabs(t) > 8.64e15) return JS_NaN();
    return std::floor(t);
}

double JS_ParseDateText(const char* text) {
    // Defaults for the fields the text does not reach: "2024-05" means midnight on 1 May 2024.
    double field[7] = {1970, 1, 1, 0, 0, 0, 0};
    double zoneSign = 1, zoneHours = 0, zoneMinutes = 0;
    const char* p = text ? text : "";
    // Each field: the separator before it (none for the year), then exactly its digits. The digits are read
    // with from_chars, which never depends on the process locale.
    auto read = [&](char separator, int digits, double* out) {
        // Works on a copy of p, so a failed read leaves both the position and the field's default
        // untouched.
        const char* q = p;
        if (separator) {
            if (*q != separator) return false;
            ++q;
        }
        // The terminating null is not a digit, so a short text fails here before anything past its
        // end is read.
        for (int k = 0; k < digits; ++k)
            if (q[k] < '0' || q[k] > '9') return false;
        int value = 0;
        std::from_chars(q, q + digits, value);
        *out = value;
        p = q + digits;
        return true;
    };
    const char separators[7] = {0, '-', '-', 'T', ':', ':', ':'};
    const int digits[7] = {4, 2, 2, 2, 2, 2, 3};
    bool all = true;
    // Stops at the first field that does not match. Values are not range-checked: month 13 carries
    // into the next year in JS_MakeDay.
    for (int k = 0; k < 7 && all; ++k) all = read(separators[k], digits[k], &field[k]);
    // A zone is looked for only after all seven fields, milliseconds included, have been read.
    if (all && (*p == '+' || *p == '-')) {
        double sign = *p == '-' ? -1 : 1;
        ++p;
        double h = 0, m = 0;
        if (read(0, 2, &h)) {
            zoneSign = sign;
            zoneHours = h;
            // The minutes are optional; without them the hours still count.
            if (read(':', 2, &m)) zoneMinutes = m;
        }
    }
    double t = JS_MakeDate(JS_MakeDay(field[0], field[1] - 1, field[2]), JS_MakeTime(field[3], field[4], field[5], field[6]));
    return t + zoneSign * JS_MakeTime(zoneHours, zoneMinutes, 0, 0);
}

double JS_CurrentTime() { return (double)Platform_System::EpochSecondsNow() * 1000.0; }

void JS_Date_parse(QNValue& out, CInstance*, CInstance*, int argc, QNValue* args) {
    const QNValue& v = JS_Arg(argc, args, 0);
    QNValue text = QNValue_MakeUnset();
    const char* t = "";
    if (JS_Kind(v) == VALUE_STRING) t = QNValue_GetCString(&v);
    else if (JS_ToString(&text, v) == JS_DONE) t = QNValue_GetCString(&text);
    QNValue_SetReal(&out, JS_ParseDateText(t));
    // Freed only after the parse, because t may point into this value's string.
    QNValue_Free(&text);
}

void JS_Date_now(QNValue& out, CInstance*, CInstance*, int, QNValue*) { QNValue_SetReal(&out, JS_CurrentTime()); }

namespace {
// The default stands in only for an argument that was not passed. One that is passed but does not
// convert to a real gives NaN, which makes the whole time invalid.
double FieldReal(int argc, QNValue* args, int k, double missing) {
    if (k >= argc) return missing;
    QNValue n = QNValue_MakeUndefined();
    JS_ToNumber(&n, args[k]);
    double d = JS_Kind(n) == VALUE_REAL ? n.val : JS_NaN();
    QNValue_Free(&n);
    return d;
}

double TimeFromFields(int argc, QNValue* args) {
    double year = FieldReal(argc, args, 0, 0);
    // Years 0 to 99 mean 1900 to 1999, so 99 becomes 1999 while 100 stays as it is.
    if (!std::isnan(year) && year >= 0 && year <= 99) year += 1900;
    return JS_MakeDate(JS_MakeDay(year, FieldReal(argc, args, 1, 0), FieldReal(argc, args, 2, 1)),
                       JS_MakeTime(FieldReal(argc, args, 3, 0), FieldReal(argc, args, 4, 0),
                                   FieldReal(argc, args, 5, 0), FieldReal(argc, args, 6, 0)));
}
} // namespace

void JS_Date_UTC(QNValue& out, CInstance*, CInstance*, int argc, QNValue* args) {
    QNValue_SetReal(&out, JS_TimeClip(TimeFromFields(argc, args)));
}

void JS_CreateDateObject(QNValue* out, double t) {
    JS_InitPlainObject(out);
    QNObjectBase* o = out->obj;
    o->prototype = JS_Prototypes.date;
    o->className = "Date";
    // Keeps the new object reachable for the collector while its member is added.
    GCContextStack_Push(o);
    o->AddReal("[[PrimitiveValue]]", t, 0);
    GCContextStack_Pop();
}

void JS_Date_construct(QNValue& out, CInstance*, CInstance*, int argc, QNValue* args) {
    double t;
    if (argc == 0) {
        t = JS_CurrentTime();
    } else if (argc == 1) {
        if (JS_Kind(args[0]) == VALUE_STRING) t = JS_ParseDateText(QNValue_GetCString(&args[0]));
        else t = FieldReal(argc, args, 0, 0);
    } else {
        double fields = TimeFromFields(argc, args);
        // The fields are converted first because a conversion can run script code that throws. In
        // that case the object is still made, with time 0, so out holds a proper object while the
        // exception travels on.
        t = JS_ExceptionActive ? 0 : JS_TimeClip(fields);
    }
    JS_CreateDateObject(&out, t);
}

// ---------------------------------------------------------------------------------------------------------
// The Date prototype and constructor

namespace {
// Runs when Date is called as a plain function; construction goes through nativeConstruct to
// JS_Date_construct instead.
void JS_Date_call(QNValue& out, CInstance* self, CInstance* other, int argc, QNValue* args) {
    QNValue d = QNValue_MakeUndefined();
    JS_Date_construct(d, self, other, argc, args);
    // The prototype's toString is not built, so the conversion throws ReferenceError.
    if (JS_ToString(&out, d) == JS_NO_RESULT) JS_ThrowTypeError("NoMessage");
    QNValue_Free(&d);
}

// Remainder of a by b in 0 .. b - 1.
double Modulo(double a, double b) { return a - std::floor(a / b) * b; }

void Date_toISOString(QNValue& out, CInstance* self, CInstance*, int, QNValue*) {
    QNObjectBase* o = JS_Self(self);
    QNValue* p = o ? o->FindMember("[[PrimitiveValue]]") : nullptr;
    // A time outside the range of dates (NaN among them) has no calendar fields to write.
    if (!p || JS_Kind(*p) != VALUE_REAL || !(std::fabs(p->val) <= 8.64e15)) return JS_ThrowRangeError("NoMessage");
    double t = p->val;
    // Modulo floors where % would truncate, so times before 1970 get fields in range: -1 ms gives
    // second 59 and millisecond 999, and in full 1969-12-31T23:59:59.999Z.
    int ms = (int)Modulo(t, 1000), s = (int)Modulo(std::floor(t / 1000), 60), m = (int)Modulo(std::floor(t / 60000), 60);
    int h = (int)Modulo(std::floor(t / 3600000), 24);
    int day = (int)JS_DateFromTime(t), month = (int)JS_MonthFromTime(t) + 1, year = (int)JS_YearFromTime(t);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", year, month, day, h, m, s, ms);
    QNValue_SetString(&out, text);
}
} // namespace

// JS_Prototypes.function must be set by now, since JS_MakeBuiltinFunction copies it into each
// function made here.
void JS_InitDatePrototype() {
    constexpr uint32_t W = PROPERTY_WRITABLE, C = PROPERTY_CONFIGURABLE;
    QNObjectBase* proto = JS_NewPlainObject();
    proto->className = "Date";
    JS_Prototypes.date = proto;
    // The prototype, and later the constructor, stay on the collector's stack while the functions
    // below are allocated; the two pops at the end match these pushes.
    GCContextStack_Push(proto);
    static const char* const kMembers[] = {
        "toString", "toDateString", "toTimeString", "toLocaleString", "toLocaleDateString", "toLocaleTimeString",
        "valueOf", "getTime", "getFullYear", "getUTCFullYear", "getMonth", "getUTCMonth", "getDate", "getUTCDate",
        "getDay", "getUTCDay", "getHours", "getUTCHours", "getMinutes", "getUTCMinutes", "getSeconds",
        "getUTCSeconds", "getMilliseconds", "getUTCMilliseconds", "getTimezoneOffset", "setTime", "setMilliseconds",
        "setUTCMilliseconds", "setSeconds", "setUTCSeconds", "setMinutes", "setUTCMinutes", "setHours",
        "setUTCHours", "setDate", "setUTCDate", "setMonth", "setUTCMonth", "setFullYear", "setUTCFullYear",
        "toUTCString", "toISOString", "toJSON",
    };
    for (const char* name : kMembers) {
        // Every name but toISOString is bound to JS_Unimplemented, so the member exists on the
        // prototype without a working body.
        TJSBuiltin f = std::strcmp(name, "toISOString") == 0 ? Date_toISOString : JS_Unimplemented;
        proto->AddObject(name, JS_MakeBuiltinFunction(f, 0, false), W | C);
    }
    CScriptRef* ctor = JS_MakeBuiltinFunction(JS_Date_call, 7, false);
    GCContextStack_Push(ctor);
    // Set by hand because the function was made with constructible false; passing true would have
    // installed the plain-object constructor.
    ctor->nativeConstruct = reinterpret_cast<void*>(&JS_Date_construct);
    // Slot 0 is the object that JS_DefaultHasInstance looks for along a value's prototype chain,
    // which makes instanceof work for objects from JS_CreateDateObject.
    ctor->slots[0] = JS_ObjectValue(proto, W | C);
    ctor->AddObject("now", JS_MakeBuiltinFunction(JS_Date_now, 0, false), 0);
    ctor->AddObject("UTC", JS_MakeBuiltinFunction(JS_Date_UTC, 7, false), 0);
    ctor->AddObject("parse", JS_MakeBuiltinFunction(JS_Date_parse, 0, false), 0);
    proto->AddObject("constructor", ctor, 0);
    GCContextStack_Pop();
    GCContextStack_Pop();
    JS_Constructors.date = ctor;
}
