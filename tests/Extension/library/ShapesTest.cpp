// The test extension library: one function per call shape (0 to 4 arguments of either kind, 5 to 16 reals; real
// and string results), each writing what it received into a record that last_call() hands back:
// "r<1.25>" for a real, "s<text>" for a string, "s<null>" for a null pointer. A real result is
// 100 x the argument count + the number of string arguments; a string result is the record itself.
#include <cstdio>
#include <string>

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {
std::string g_record, g_log;
int g_arguments = 0, g_strings = 0;

void Begin() {
    g_record.clear();
    g_arguments = g_strings = 0;
}
void Put(double d) {
    char text[64];
    std::snprintf(text, sizeof text, "r<%g>", d);
    g_record += text;
    ++g_arguments;
}
void Put(const char* s) {
    g_record += std::string("s<") + (s ? s : "null") + ">";
    ++g_arguments;
    ++g_strings;
}
double EndReal() { return 100.0 * g_arguments + g_strings; }
const char* EndText() { return g_record.c_str(); }

// The engine's callbacks, as RegisterCallbacks hands them over.
typedef void (*TPost)(int map, int subtype);
typedef int (*TCreate)(int count, ...);
typedef bool (*TAddReal)(int map, const char* key, double value);
typedef bool (*TAddText)(int map, const char* key, const char* text);
TPost g_post = nullptr;
TCreate g_create = nullptr;
TAddReal g_addReal = nullptr;
TAddText g_addText = nullptr;
} // namespace

#define T_r double
#define T_s const char*
#define RESULT_r double
#define RESULT_s const char*
#define END_r EndReal()
#define END_s EndText()

#define SHAPE0(res)                                                                                                \
    EXPORT RESULT_##res shape_v_##res() {                                                                          \
        Begin();                                                                                                   \
        return END_##res;                                                                                          \
    }
#define SHAPE1(a, res)                                                                                             \
    EXPORT RESULT_##res shape_##a##_##res(T_##a x1) {                                                              \
        Begin();                                                                                                   \
        Put(x1);                                                                                                   \
        return END_##res;                                                                                          \
    }
#define SHAPE2(a, b, res)                                                                                          \
    EXPORT RESULT_##res shape_##a##b##_##res(T_##a x1, T_##b x2) {                                                 \
        Begin();                                                                                                   \
        Put(x1);                                                                                                   \
        Put(x2);                                                                                                   \
        return END_##res;                                                                                          \
    }
#define SHAPE3(a, b, c, res)                                                                                       \
    EXPORT RESULT_##res shape_##a##b##c##_##res(T_##a x1, T_##b x2, T_##c x3) {                                    \
        Begin();                                                                                                   \
        Put(x1);                                                                                                   \
        Put(x2);                                                                                                   \
        Put(x3);                                                                                                   \
        return END_##res;                                                                                          \
    }
#define SHAPE4(a, b, c, d, res)                                                                                    \
    EXPORT RESULT_##res shape_##a##b##c##d##_##res(T_##a x1, T_##b x2, T_##c x3, T_##d x4) {                       \
        Begin();                                                                                                   \
        Put(x1);                                                                                                   \
        Put(x2);                                                                                                   \
        Put(x3);                                                                                                   \
        Put(x4);                                                                                                   \
        return END_##res;                                                                                          \
    }
// Both results of one argument list.
#define BOTH(M, ...) M(__VA_ARGS__, r) M(__VA_ARGS__, s)

SHAPE0(r)
SHAPE0(s)
BOTH(SHAPE1, r) BOTH(SHAPE1, s)
BOTH(SHAPE2, r, r) BOTH(SHAPE2, r, s) BOTH(SHAPE2, s, r) BOTH(SHAPE2, s, s)
BOTH(SHAPE3, r, r, r) BOTH(SHAPE3, r, r, s) BOTH(SHAPE3, r, s, r) BOTH(SHAPE3, r, s, s)
BOTH(SHAPE3, s, r, r) BOTH(SHAPE3, s, r, s) BOTH(SHAPE3, s, s, r) BOTH(SHAPE3, s, s, s)
BOTH(SHAPE4, r, r, r, r) BOTH(SHAPE4, r, r, r, s) BOTH(SHAPE4, r, r, s, r) BOTH(SHAPE4, r, r, s, s)
BOTH(SHAPE4, r, s, r, r) BOTH(SHAPE4, r, s, r, s) BOTH(SHAPE4, r, s, s, r) BOTH(SHAPE4, r, s, s, s)
BOTH(SHAPE4, s, r, r, r) BOTH(SHAPE4, s, r, r, s) BOTH(SHAPE4, s, r, s, r) BOTH(SHAPE4, s, r, s, s)
BOTH(SHAPE4, s, s, r, r) BOTH(SHAPE4, s, s, r, s) BOTH(SHAPE4, s, s, s, r) BOTH(SHAPE4, s, s, s, s)

// 5 to 16 reals.
#define P5 double x1, double x2, double x3, double x4, double x5
#define P6 P5, double x6
#define P7 P6, double x7
#define P8 P7, double x8
#define P9 P8, double x9
#define P10 P9, double x10
#define P11 P10, double x11
#define P12 P11, double x12
#define P13 P12, double x13
#define P14 P13, double x14
#define P15 P14, double x15
#define P16 P15, double x16
#define U5 Put(x1); Put(x2); Put(x3); Put(x4); Put(x5);
#define U6 U5 Put(x6);
#define U7 U6 Put(x7);
#define U8 U7 Put(x8);
#define U9 U8 Put(x9);
#define U10 U9 Put(x10);
#define U11 U10 Put(x11);
#define U12 U11 Put(x12);
#define U13 U12 Put(x13);
#define U14 U13 Put(x14);
#define U15 U14 Put(x15);
#define U16 U15 Put(x16);
#define REALS(name, n, res)                                                                                        \
    EXPORT RESULT_##res shape_##name##_##res(P##n) {                                                               \
        Begin();                                                                                                   \
        U##n return END_##res;                                                                                     \
    }
BOTH(REALS, rrrrr, 5)
BOTH(REALS, rrrrrr, 6)
BOTH(REALS, rrrrrrr, 7)
BOTH(REALS, rrrrrrrr, 8)
BOTH(REALS, rrrrrrrrr, 9)
BOTH(REALS, rrrrrrrrrr, 10)
BOTH(REALS, rrrrrrrrrrr, 11)
BOTH(REALS, rrrrrrrrrrrr, 12)
BOTH(REALS, rrrrrrrrrrrrr, 13)
BOTH(REALS, rrrrrrrrrrrrrr, 14)
BOTH(REALS, rrrrrrrrrrrrrrr, 15)
BOTH(REALS, rrrrrrrrrrrrrrrr, 16)

// What the last shape call received.
EXPORT const char* last_call() { return g_record.c_str(); }
// A string function that returns no text.
EXPORT const char* null_text() { return nullptr; }
// A two-real function (the benchmark's call).
EXPORT double add_reals(double a, double b) { return a + b; }

// Initialisation and finalisation: each appends to a log that log_text() returns; log_clear() empties it.
EXPORT double ext_init() {
    g_log += "init;";
    return 1;
}
EXPORT double ext_final() {
    g_log += "final;";
    return 1;
}
EXPORT const char* log_text() { return g_log.c_str(); }
EXPORT double log_clear() {
    g_log.clear();
    return 0;
}

// Defined with a name that holds "RegisterCallbacks": the engine calls it at once with its four callbacks.
EXPORT double my_RegisterCallbacks_v2(void* post, void* create, void* addReal, void* addText) {
    g_post = reinterpret_cast<TPost>(post);
    g_create = reinterpret_cast<TCreate>(create);
    g_addReal = reinterpret_cast<TAddReal>(addReal);
    g_addText = reinterpret_cast<TAddText>(addText);
    return 0;
}
// Makes a map through the callbacks ({"made": text, "count": 2, "extra": 7.5, "note": "added"}), posts it as
// an asynchronous event of the given subtype and returns its id; -1 before the callbacks arrived.
EXPORT double make_map(const char* text, double subtype) {
    if (!g_create || !g_addReal || !g_addText || !g_post) return -1;
    int map = g_create(2, "made", 0.0, text, "count", 2.0, (const char*)nullptr);
    g_addReal(map, "extra", 7.5);
    g_addText(map, "note", "added");
    g_post(map, (int)subtype);
    return map;
}
