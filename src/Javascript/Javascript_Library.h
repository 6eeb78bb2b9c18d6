// The standard objects of the runtime: their constructors, the Array objects and the set-up of the families.
#pragma once
#include "Javascript/Javascript_Object.h"
#include <cstring>

// Keeps an object on the collector's context stack for the life of a scope.
struct GCContextHold {
    explicit GCContextHold(QNObjectBase* o) { GCContextStack_Push(o); }
    ~GCContextHold() { GCContextStack_Pop(); }
    GCContextHold(const GCContextHold&) = delete;
    GCContextHold& operator=(const GCContextHold&) = delete;
};

// A value the standard objects' members own for a scope: freed when it ends.
struct JS_OwnedValue {
    QNValue v = QNValue_MakeUnset();
    JS_OwnedValue() = default;
    JS_OwnedValue(const JS_OwnedValue&) = delete;
    JS_OwnedValue& operator=(const JS_OwnedValue&) = delete;
    ~JS_OwnedValue() { QNValue_Free(&v); }
    const char* Text() const {
        const char* t = QNValue_GetCString(&v);
        return t ? t : "";
    }
};

// True when the object is of the named class (its class name is the standard object's tag).
inline bool JS_IsClass(const QNObjectBase* o, const char* name) { return o && o->className && std::strcmp(o->className, name) == 0; }

struct JSConstructors {
    CScriptRef* function = nullptr;
    CScriptRef* object = nullptr;
    CScriptRef* array = nullptr;
    CScriptRef* boolean = nullptr;
    CScriptRef* string = nullptr;
    CScriptRef* number = nullptr;
    CScriptRef* date = nullptr;
    CScriptRef* regexp = nullptr;
    CScriptRef* error[7] = {};
};
extern JSConstructors JS_Constructors;

// The shared body of every member that is registered but not built: ReferenceError "unimplemented function".
// Gives the interpreter the script-object runtime's entry points; the runtime's start-up calls it.
void JS_InstallRuntime();
void JS_Unimplemented(QNValue& out, CInstance* self, CInstance* other, int argc, QNValue* args);
void JS_ParseInt(QNValue& out, CInstance* self, CInstance* other, int argc, QNValue* args);
QNObjectBase* JS_NewBooleanObject(bool b);

// Array objects: element storage whose slot count is the length and whose capacity the allocated cells.
// Every element is an allocated cell (16 bytes): an array longer than this, whether by a length, a constructor or a
// write far past its end, is refused with the RangeError of storage that cannot grow ("Unable to resize array")
// rather than taking gigabytes at once. KXL's array_create holds the same bound.
constexpr int64_t kJSMaxArrayCells = int64_t(1) << 24;
void JS_NewArrayObject(QNValue* out, int32_t capacity);
bool JS_ArrayStoreSetElement(QNObjectBase* storage, uint32_t index, const QNValue& value);
bool JS_ArraySetIndexed(const QNValue& target, const QNValue& key, const QNValue& value);
void JS_ArrayPut(QNObjectBase* array, const QNValue& value, const char* name);
int JS_ArrayDefineOwnProperty(QNObjectBase* obj, const char* name, const QNValue* desc, bool throwFlag);

// The families' set-up, in the order the runtime needs them (Function, Object, Array, Boolean, Error types).
void JS_InitStandardLibrary();
void JS_InitArrayFamily();
void JS_InitArrayPrototypeMethods(QNObjectBase* proto);
void JS_InitArraySortMethods(QNObjectBase* proto);
// The Math object, defined on the global object.
void JS_InitMath(QNObjectBase* global);
// pow with the special cases of the script language.
double JS_Pow(double x, double y);
// The global object's members: its prototype and hooks, the value properties, the global functions, the kx
// object and the constructors.
void JS_InitGlobalMembers(QNObjectBase* global);

// String objects and the String prototype; the constructor is stored in JS_Constructors.string.
void JS_InitStringPrototype();
void JS_String_construct(QNValue& out, CInstance* self, CInstance* other, int argc, QNValue* args);
void JS_String_fromCharCode(QNValue& out, CInstance* self, CInstance* other, int argc, QNValue* args);
bool JS_StringGetOwnProperty(QNObjectBase* obj, QNValue* out, const char* name);
// The number of index names a String object answers (its UTF-16 length); -1 for other objects.
int32_t JS_StringIndexCount(QNObjectBase* obj);
// Releases the shared one-unit strings (shut-down, tests).
void JS_ForgetUnitStrings();

// RegExp objects over PCRE2; the constructor is stored in JS_Constructors.regexp.
void JS_InitRegExpPrototype();
bool JS_IsRegExp(const QNValue& v);
void JS_RegExp_construct(QNValue& out, CInstance* self, CInstance* other, int argc, QNValue* args);
// exec of rx on the subject text: the match array or null; "lastIndex" moves as exec moves it.
void JS_RegExpExec(QNValue& out, QNObjectBase* rx, const QNValue& subject);
// The byte position of the first match from the start, or -1; "lastIndex" is left alone.
int32_t JS_RegExpSearch(QNObjectBase* rx, const char* text);
// The subject with the first match (every match, for a global pattern) replaced by the replacement text or by
// what the replacement function gives; the subject itself without a match.
void JS_RegExpReplace(QNValue& out, QNObjectBase* rx, const QNValue& subject, const QNValue& replacement);
// Appends the pieces of text between the matches of rx (and the texts of its groups) to the array A, at most
// limit elements.
void JS_RegExpSplit(QNObjectBase* A, QNObjectBase* rx, const char* text, uint32_t limit, int32_t length, const QNValue& subject);

// Number objects and the Number prototype; the constructor is stored in JS_Constructors.number.
void JS_InitNumberPrototype();
QNObjectBase* JS_NewNumberObject(double x);
void JS_Number_construct(QNValue& out, CInstance* self, CInstance* other, int argc, QNValue* args);

// The Date prototype (toISOString; its other members unimplemented) and the constructor, stored in
// JS_Constructors.date.
void JS_InitDatePrototype();

// The JSON object with parse and stringify, defined on the global object.
void JS_InitJSON(QNObjectBase* global);
