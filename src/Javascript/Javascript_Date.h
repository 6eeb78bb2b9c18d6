// Time arithmetic of dates: reals counting milliseconds since 1970-01-01T00:00:00 UTC; NaN is the invalid time.
#pragma once
#include "Javascript/Javascript_Object.h"

double JS_DaysInYear(double year);
double JS_DayFromYear(double year);
double JS_TimeFromYear(double year);
double JS_YearFromTime(double t);
double JS_MonthFromTime(double t);
double JS_DateFromTime(double t);
double JS_MakeTime(double hour, double minute, double second, double ms);
double JS_MakeDay(double year, double month, double date);
double JS_MakeDate(double day, double time);
double JS_TimeClip(double t);
// "YYYY-MM-DDTHH:MM:SS:mmm+HH:MM", read field by field as far as it goes.
double JS_ParseDateText(const char* text);
// The system clock in whole seconds, as milliseconds.
double JS_CurrentTime();
void JS_CreateDateObject(QNValue* out, double t);
