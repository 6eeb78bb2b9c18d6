// RegExp objects over PCRE2: the constructor that compiles a pattern with its flags, exec, test and toString,
// and the searches the String pattern methods make with them. Matching runs on the UTF-8 bytes of the subject,
// so "index" and "lastIndex" are byte offsets.
#include "Base/Base_Console.h"
#include "Javascript/Javascript_Library.h"
#include "Javascript/Javascript_Text.h"
#include "Platform/MemoryManager.h"
#include <cstring>
#include <string>
#include <vector>
// Has to come before pcre2.h: it makes the unsuffixed pcre2_ names stand for the 8-bit library,
// which takes the subject as bytes.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace {
constexpr uint32_t W = PROPERTY_WRITABLE, C = PROPERTY_CONFIGURABLE;


// Null for a null object and for one that holds no compiled pattern; callers test the result
// before they build a Matcher on it.
pcre2_code* CodeOf(QNObjectBase* rx) { return rx ? static_cast<pcre2_code*>(rx->compiledPattern) : nullptr; }

// The compiled pattern comes from pcre2_compile, so it must go back through PCRE2's own free
// function. JS_InitRegExpPrototype hands this function to the object layer.
void ReleasePattern(void* compiled, void*) { pcre2_code_free(static_cast<pcre2_code*>(compiled)); }

// Reads the flag as a property and applies script truthiness. "ignoreCase" and "multiline" are
// already compiled into the pattern, so at match time only "global" changes how a search runs.
bool BoolMember(QNObjectBase* o, const char* name) {
    JS_OwnedValue v;
    JS_Object_GetOwned(o, &v.v, name);
    return JS_ToBoolean(v.v);
}

// The put can raise a script exception, which is why JS_RegExpExec and JS_RegExpReplace look at
// JS_Unwinding after a search.
void PutIndex(QNObjectBase* rx, double value, bool throwFlag) {
    QNValue v = QNValue_MakeReal(value);
    JS_Object_Put(rx, &v, "lastIndex", throwFlag);
}

// One search's match data, with an output vector sized from the pattern's capture count.
class Matcher {
public:
    // Sizing from the pattern gives room for the whole match and every group, so pcre2_match never
    // reports a vector that is too small (a result of 0). The allocation can fail; Find checks for
    // that.
    explicit Matcher(pcre2_code* code) : m_code(code), m_data(pcre2_match_data_create_from_pattern(code, nullptr)) {}
    ~Matcher() { pcre2_match_data_free(m_data); }
    // A copy would free the same match data twice.
    Matcher(const Matcher&) = delete;
    Matcher& operator=(const Matcher&) = delete;

    // Searches from start; the number of pairs set on a match, else -1. An error other than "no match" prints its
    // line on the debug console and ends the search as if nothing matched.
    int Find(const char* text, size_t length, int64_t start, const char* unknownLine) {
        // A start equal to length is allowed, since an empty match can sit at the very end: for
        // "abc", 3 is searched and 4 gives -1. This also turns away a negative "lastIndex" before
        // the cast to an unsigned size.
        if (!m_data || start < 0 || (size_t)start > length) return -1;
        int rc = pcre2_match(m_code, reinterpret_cast<PCRE2_SPTR>(text), length, (PCRE2_SIZE)start, 0, m_data, nullptr);
        if (rc == PCRE2_ERROR_JIT_STACKLIMIT) // the compiled matcher's stack is small: the interpreter goes on
            rc = pcre2_match(m_code, reinterpret_cast<PCRE2_SPTR>(text), length, (PCRE2_SIZE)start, PCRE2_NO_JIT, m_data, nullptr);
        // The count is the highest group that took part plus one, not the pattern's group count:
        // (a)|(b) gives 2 on "a" and 3 on "b".
        if (rc > 0) return rc;
        if (rc != PCRE2_ERROR_NOMATCH) g_DebugConsole.Output("%s", ErrorLine(rc, unknownLine));
        return -1;
    }
    // Start and End mean something only after Find returned a positive count, and for a pair that
    // Set accepts.
    int32_t Start(int pair) const { return (int32_t)pcre2_get_ovector_pointer(m_data)[2 * pair]; }
    int32_t End(int pair) const { return (int32_t)pcre2_get_ovector_pointer(m_data)[2 * pair + 1]; }
    // Both tests are needed: groups past rc took no part, and a lower one can be unset too, as
    // group 1 of (a)|(b) is on "b".
    bool Set(int pair, int rc) const { return pair < rc && pcre2_get_ovector_pointer(m_data)[2 * pair] != PCRE2_UNSET; }

private:
    static const char* ErrorLine(int rc, const char* unknownLine) {
        switch (rc) {
        case PCRE2_ERROR_NULL: return "PCRE_ERROR_NULL error\n";
        case PCRE2_ERROR_BADOPTION: return "PCRE_ERROR_BADOPTION error\n";
        case PCRE2_ERROR_BADMAGIC: return "PCRE_ERROR_BADMAGIC error\n";
        case PCRE2_ERROR_INTERNAL: return "PCRE_ERROR_UNKNOWN_NODE error\n";
        case PCRE2_ERROR_NOMEMORY: return "PCRE_ERROR_NOMEMORY error\n";
        default: return unknownLine;
        }
    }
    // Borrowed from the RegExp object, which must outlive the Matcher; only m_data is freed here.
    pcre2_code* m_code;
    pcre2_match_data* m_data;
};

constexpr const char* kUnknownLine = "unkown error\n";

// A copy of text[from, to) in manager memory, for the capture texts of match records.
char* CopyRange(const char* text, int32_t from, int32_t to) {
    // Needs to >= from; the extra byte holds the terminator. JS_RegExpReplace gives the copy back
    // with MemoryManager::Free.
    char* p = static_cast<char*>(MemoryManager::Alloc((size_t)(to - from) + 1, __FILE__, __LINE__, false));
    std::memcpy(p, text + from, (size_t)(to - from));
    p[to - from] = 0;
    return p;
}

// A RegExp object of the class and prototype, without members yet.
QNObjectBase* NewRegExpObject() {
    QNObjectBase* o = JS_NewPlainObject();
    o->prototype = JS_Prototypes.regexp;
    o->className = "RegExp";
    return o;
}

// The receiver of exec and test: a RegExp object with a compiled pattern, else TypeError.
QNObjectBase* Receiver(CInstance* self) {
    QNObjectBase* rx = JS_Self(self);
    // The class alone is not enough, because an object gets its class name before its pattern
    // compiles. On null the exception is already raised and the caller must return at once.
    if (!JS_IsClass(rx, "RegExp") || !CodeOf(rx)) {
        JS_ThrowTypeError("NoMessage");
        return nullptr;
    }
    return rx;
}

bool SubjectText(int argc, QNValue* args, JS_OwnedValue& text) {
    // A missing argument is converted as undefined. JS_NO_RESULT needs an exception raised here,
    // while JS_THROWN means one is already on its way; both give false.
    int r = JS_ToString(&text.v, JS_Arg(argc, args, 0));
    if (r == JS_NO_RESULT) JS_ThrowTypeError("Could not convert pattern argument to a string in new RegExp");
    return r == JS_DONE;
}

// Where exec and test start: "lastIndex" for a global pattern, else 0.
int64_t StartOf(QNObjectBase* rx) {
    if (!BoolMember(rx, "global")) return 0;
    JS_OwnedValue last;
    JS_Object_GetOwned(rx, &last.v, "lastIndex");
    // Scripts can store anything in "lastIndex", so it is converted first: 2.7 starts at 2.
    // Negative or too large results are left for Find to reject.
    return TruncToInt32(JS_ToInteger(last.v));
}
} // namespace

// The kind is tested first because obj may be read only from an object value.
bool JS_IsRegExp(const QNValue& v) { return JS_Kind(v) == VALUE_OBJECT && JS_IsClass(v.obj, "RegExp"); }

// Collects a pattern text P and a flag text F, from another RegExp or by converting the arguments,
// then compiles them. The new object goes into out first, so a failed construction leaves an
// object without pattern or members there.
void JS_RegExp_construct(QNValue& out, CInstance*, CInstance*, int argc, QNValue* args) {
    QNObjectBase* rx = NewRegExpObject();
    QNValue_Free(&out);
    out = JS_ObjectValue(rx);
    // Converting the arguments can run script code and allocate, so the half-made object is held
    // for the whole construction.
    GCContextHold hold(rx);
    const QNValue& pattern = JS_Arg(argc, args, 0);
    const QNValue& flags = JS_Arg(argc, args, 1);
    std::string P, F;
    // Copying a RegExp turns its flags back into letters, so a global, case-blind source gives
    // "gi" and passes through the same flag loop as text.
    if (JS_IsRegExp(pattern)) {
        if (JS_Kind(flags) != VALUE_UNDEFINED) return JS_ThrowTypeError("flags is not undefined at RegExp construction");
        JS_OwnedValue source;
        JS_Object_GetOwned(pattern.obj, &source.v, "source");
        P = source.Text();
        if (BoolMember(pattern.obj, "global")) F += 'g';
        if (BoolMember(pattern.obj, "ignoreCase")) F += 'i';
        if (BoolMember(pattern.obj, "multiline")) F += 'm';
    } else {
        JS_OwnedValue p, f;
        // An undefined pattern leaves P empty, which matches the empty text, instead of becoming
        // the word "undefined".
        if (JS_Kind(pattern) != VALUE_UNDEFINED) {
            int r = JS_ToString(&p.v, pattern);
            if (r == JS_THROWN) return;
            if (r == JS_NO_RESULT) return JS_ThrowTypeError("Could not convert pattern argument to a string in new RegExp");
            P = p.Text();
        }
        if (JS_Kind(flags) != VALUE_UNDEFINED) {
            int r = JS_ToString(&f.v, flags);
            if (r == JS_THROWN) return;
            if (r == JS_NO_RESULT) return JS_ThrowTypeError("Could not convert flags argument to a string in new RegExp");
            F = f.Text();
        }
    }
    bool global = false, ignoreCase = false, multiline = false, malformed = false;
    for (char c : F) {
        // A letter is malformed when it is unknown or already set: "gg" fails on the second g, and
        // "gx" fails on x but keeps global.
        bool* flag = c == 'g' ? &global : c == 'i' ? &ignoreCase : c == 'm' ? &multiline : nullptr;
        if (!flag || *flag) malformed = true;
        else *flag = true;
    }
    if (malformed) JS_ThrowSyntaxError("malformed flags in RegExp"); // construction goes on with the letters read
    uint32_t options = PCRE2_ALT_BSUX | PCRE2_ALLOW_EMPTY_CLASS | PCRE2_MATCH_UNSET_BACKREF;
    if (ignoreCase) options |= PCRE2_CASELESS;
    if (multiline) options |= PCRE2_MULTILINE;
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(P.c_str()), P.size(), options, &error, &offset, nullptr);
    if (!code) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(error, message, sizeof message);
        // With malformed flags a SyntaxError is already travelling, and a second throw must not
        // follow it.
        if (!malformed) JS_ThrowSyntaxError(reinterpret_cast<const char*>(message));
        return;
    }
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE); // without a compiled matcher the interpreter runs
    // From here the object owns the compiled pattern. The members are added only now, once
    // compiling has succeeded.
    rx->compiledPattern = code;
    rx->AddString("source", P.c_str(), 0);
    rx->AddBool("global", global, 0);
    rx->AddBool("ignoreCase", ignoreCase, 0);
    rx->AddBool("multiline", multiline, 0);
    // The only writable member, since every search through SearchFrom stores into it; the others
    // have no attributes and stay as compiled.
    rx->AddReal("lastIndex", 0, W);
}

namespace {
// Called without new, RegExp makes a new object as well, even when the argument is already a
// RegExp.
void JS_RegExp_call(QNValue& out, CInstance* self, CInstance* other, int argc, QNValue* args) {
    JS_RegExp_construct(out, self, other, argc, args);
}
} // namespace

// Searches rx from start: on a match "lastIndex" becomes the match's end, which is returned; without one
// "lastIndex" becomes 0 and the result is -1.
static int64_t SearchFrom(QNObjectBase* rx, Matcher& m, const char* text, size_t length, int64_t start, int* rc) {
    *rc = m.Find(text, length, start, kUnknownLine);
    // "lastIndex" is written for patterns that are not global too; StartOf ignores it for those.
    if (*rc > 0) {
        int64_t e = m.End(0);
        PutIndex(rx, (double)e, true);
        return e;
    }
    PutIndex(rx, 0, false);
    return -1;
}

// Builds the match array: element 0 is the whole match, element j is group j, and "index" and
// "input" are added as named properties. Without a match the result is null; when an exception is
// raised, out is left alone.
void JS_RegExpExec(QNValue& out, QNObjectBase* rx, const QNValue& subject) {
    const char* S = QNValue_GetCString(&subject);
    S = S ? S : "";
    size_t L = std::strlen(S);
    pcre2_code* code = CodeOf(rx);
    if (!code) return JS_ThrowTypeError("NoMessage");
    Matcher m(code);
    int rc;
    if (SearchFrom(rx, m, S, L, StartOf(rx), &rc) < 0) {
        if (!JS_Unwinding) QNValue_Reset(&out, VALUE_NULL);
        return;
    }
    if (JS_Unwinding) return;
    uint32_t groups = 0;
    // The array length comes from the pattern, not from rc, so trailing unset groups still get an
    // undefined element: (a)|(b) on "a" gives "a", "a", undefined although rc is 2.
    pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &groups);
    JS_OwnedValue list;
    JS_NewArrayObject(&list.v, (int32_t)groups + 1);
    QNObjectBase* a = list.v.obj;
    QNObjectBase* storage = JS_ElementStorage(a);
    for (uint32_t j = 0; j <= groups; ++j) {
        JS_OwnedValue text;
        text.v = QNValue_MakeUndefined();
        if (m.Set((int)j, rc)) {
            std::string part(S + m.Start((int)j), (size_t)(m.End((int)j) - m.Start((int)j)));
            QNValue_MakeString(&text.v, part.c_str());
        }
        if (!JS_ArrayStoreSetElement(storage, j, text.v)) return;
        // Flags 7 are those a plain assignment gives a new property, so the script can change,
        // list and delete the elements.
        storage->slots[j].flags = 7;
    }
    // A byte offset: searching for "a" in "éa" gives 2, because é takes two bytes in UTF-8.
    QNValue index = QNValue_MakeReal(m.Start(0));
    index.flags = 7;
    JS_ArrayPut(a, index, "index");
    QNValue input = subject;
    input.flags = 7;
    JS_ArrayPut(a, input, "input");
    QNValue_Free(&out);
    out = list.v;
    // The array has moved to out; unsetting the local cell keeps its clean-up from releasing the
    // same reference.
    list.v = QNValue_MakeUnset();
}

// Searches from 0 and neither reads nor writes "lastIndex". An object without a pattern gives -1,
// the same as no match.
int32_t JS_RegExpSearch(QNObjectBase* rx, const char* text) {
    pcre2_code* code = CodeOf(rx);
    if (!code) return -1;
    Matcher m(code);
    return m.Find(text, std::strlen(text), 0, "unknown error\n") > 0 ? m.Start(0) : -1;
}

// Works in two passes: all matches are recorded with copies of their captures, and only then does
// JS_ExpandReplacement build the text, so a replacement function runs after the searching is over.
void JS_RegExpReplace(QNValue& out, QNObjectBase* rx, const QNValue& subject, const QNValue& replacement) {
    pcre2_code* code = CodeOf(rx);
    if (!code) return JS_ThrowTypeError("NoMessage");
    bool global = BoolMember(rx, "global");
    bool function = JS_IsCallable(replacement);
    JS_OwnedValue pattern;
    if (!function) {
        int r = JS_ToString(&pattern.v, replacement);
        if (r == JS_NO_RESULT) JS_ThrowTypeError("NoMessage");
        if (r != JS_DONE) return;
    }
    const char* S = QNValue_GetCString(&subject);
    S = S ? S : "";
    size_t L = std::strlen(S);
    Matcher m(code);
    std::vector<MatchRecord> records;
    auto record = [&](int rc) {
        MatchRecord r{rc, new MatchCapture[(size_t)rc]};
        for (int j = 0; j < rc; ++j) {
            bool set = m.Set(j, rc);
            // An unset group is recorded as -1, -1 and null, which keeps it apart from a group
            // that matched empty text.
            r.captures[j] = {set ? m.Start(j) : -1, set ? m.End(j) : -1, set ? CopyRange(S, m.Start(j), m.End(j)) : nullptr};
        }
        records.push_back(r);
    };
    int rc;
    if (!global) {
        if (SearchFrom(rx, m, S, L, 0, &rc) >= 0) record(rc);
    } else {
        PutIndex(rx, 0, false);
        for (int64_t pos = 0;;) {
            int64_t e = SearchFrom(rx, m, S, L, pos, &rc);
            if (e < 0 || JS_Unwinding) break;
            record(rc);
            // For x* on "ab", empty matches at 0, 1 and 2 move pos to 1, 2 and 3; Find rejects 3
            // as past the end, which resets "lastIndex" and ends the loop. Without the step the
            // search would stay at 0 forever.
            pos = e == pos ? e + 1 : e; // an empty match moves on by one byte
        }
    }
    auto release = [&] {
        for (MatchRecord& r : records) {
            // Two allocators are in play: the texts come from the memory manager, the capture
            // arrays from new[].
            for (int j = 0; j < r.captureCount; ++j) MemoryManager::Free(r.captures[j].text);
            delete[] r.captures;
        }
    };
    if (JS_Unwinding) return release();
    if (records.empty()) {
        QNValue_Free(&out);
        QNValue_Copy(&out, &subject);
        return;
    }
    StringBuilder builder;
    // The records must stay alive until this call returns, since it reads their captures. A status
    // other than 0 leaves out unchanged, but the builder is still freed.
    int status = JS_ExpandReplacement(&builder, function, function ? replacement : pattern.v, subject, 0, records.data(),
                                      (int32_t)records.size());
    release();
    if (status == 0) QNValue_SetString(&out, builder.text ? builder.text : "");
    StringBuilder_Free(&builder);
}

// Fills the caller's array A with the pieces between matches, each followed by the captures of the
// match that ended it. It always searches from its own position and does not touch "lastIndex".
void JS_RegExpSplit(QNObjectBase* A, QNObjectBase* rx, const char* text, uint32_t limit, int32_t length, const QNValue& subject) {
    pcre2_code* code = CodeOf(rx);
    if (!code) return JS_ThrowTypeError("NoMessage");
    Matcher m(code);
    QNValue array = JS_ObjectValue(A);
    uint32_t count = 0;
    auto append = [&](int32_t from, int32_t to) {
        JS_OwnedValue piece;
        piece.v = QNValue_MakeUndefined();
        std::string part(text + from, (size_t)(to > from ? to - from : 0));
        QNValue_MakeString(&piece.v, part.c_str());
        JS_ArraySetIndexed(array, QNValue_MakeReal(count++), piece.v);
        // The test comes after the piece is stored, so limit must be at least 1 to stop the split.
        return count == limit;
    };
    // An empty subject gives an empty array if the pattern matches empty text; otherwise its
    // single element is the subject itself.
    if (length == 0) {
        if (m.Find(text, 0, 0, kUnknownLine) < 0) JS_ArrayPut(A, subject, "0");
        return;
    }
    // p is where the current piece starts and q is where the next search starts; they part only
    // while empty matches at p are being skipped.
    int32_t p = 0, q = 0;
    while (q != length) {
        int rc = m.Find(text, (size_t)length, q, kUnknownLine);
        if (rc < 0) break; // nothing matches further on either
        int32_t e = m.End(0);
        // A match ending where the piece starts would cut off nothing, so the search moves on one
        // byte. An empty pattern on "ab" skips at 0, cuts "a" at 1, skips again and leaves "b" as
        // the tail.
        if (e == p) {
            ++q;
            continue;
        }
        if (append(p, m.Start(0))) return;
        p = q = e;
        for (int g = 1; g < rc; ++g) {
            bool set = m.Set(g, rc);
            if (append(set ? m.Start(g) : 0, set ? m.End(g) : 0)) return;
        }
    }
    // The tail is added even when empty: splitting "a," at the comma gives "a" and "".
    append(p, length);
}

namespace {
void RegExp_exec(QNValue& out, CInstance* self, CInstance*, int argc, QNValue* args) {
    QNObjectBase* rx = Receiver(self);
    JS_OwnedValue S;
    if (!rx || !SubjectText(argc, args, S)) return;
    JS_RegExpExec(out, rx, S.v);
}

void RegExp_test(QNValue& out, CInstance* self, CInstance*, int argc, QNValue* args) {
    QNObjectBase* rx = Receiver(self);
    JS_OwnedValue S;
    if (!rx || !SubjectText(argc, args, S)) return;
    Matcher m(CodeOf(rx));
    const char* text = S.Text();
    QNValue_SetBool(&out, m.Find(text, std::strlen(text), StartOf(rx), kUnknownLine) > 0);
}

void RegExp_toString(QNValue& out, CInstance* self, CInstance*, int, QNValue*) {
    QNObjectBase* rx = JS_Self(self);
    // Only the class is required, so this also works on an object without a compiled pattern; a
    // "source" that is not a string prints as nothing between the slashes.
    if (!JS_IsClass(rx, "RegExp")) return JS_ThrowTypeError("NoMessage");
    JS_OwnedValue source;
    JS_Object_GetOwned(rx, &source.v, "source");
    std::string text = std::string("/") + (JS_Kind(source.v) == VALUE_STRING ? source.Text() : "") + "/";
    // The letters come in a fixed order, whatever order the constructor was given: "a" with "mg"
    // prints as /a/gm.
    if (BoolMember(rx, "global")) text += 'g';
    if (BoolMember(rx, "ignoreCase")) text += 'i';
    if (BoolMember(rx, "multiline")) text += 'm';
    QNValue_SetString(&out, text.c_str());
}
} // namespace

void JS_InitRegExpPrototype() {
    Object_SetPatternRelease(ReleasePattern);
    QNObjectBase* proto = JS_NewPlainObject();
    // The functions below are allocated while the prototype is still being filled, so it is held
    // until the end.
    GCContextHold hold(proto);
    proto->className = "RegExp";
    JS_Prototypes.regexp = proto;
    // Writable and configurable but not enumerable, so scripts can replace the methods while
    // for-in loops do not list them.
    proto->AddObject("toString", JS_MakeBuiltinFunction(RegExp_toString, 0, false), W | C);
    proto->AddObject("exec", JS_MakeBuiltinFunction(RegExp_exec, 1, false), W | C);
    proto->AddObject("test", JS_MakeBuiltinFunction(RegExp_test, 1, false), W | C);
    CScriptRef* ctor = JS_MakeBuiltinFunction(JS_RegExp_call, 2, false);
    // The function is made as not constructible, so the construct entry is set by hand; new then
    // goes straight to JS_RegExp_construct and a plain call to JS_RegExp_call.
    ctor->nativeConstruct = reinterpret_cast<void*>(&JS_RegExp_construct);
    // Slot 0 leads from the constructor to the prototype, and "constructor" below leads back.
    ctor->slots[0] = JS_ObjectValue(proto, W | C);
    proto->AddObject("constructor", ctor, 0);
    JS_Constructors.regexp = ctor;
}
