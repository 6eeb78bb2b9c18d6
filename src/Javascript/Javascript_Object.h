// The script object runtime: objects with attributed properties and prototype chains, accessor pairs and
// descriptors, the conversions and comparisons of script values, function objects and their calls, script
// exceptions with the Error objects they carry, the compiler builtins, the UTF-16 view of texts and the time
// arithmetic of dates.
//
// The status codes, the value helpers, the exception state and the try records are the interpreter's as well:
// Code/Code_ScriptRuntime.h.
#pragma once
#include "Code/Code_Main.h"
#include "Code/Code_Object.h"
#include "Code/Code_ScriptRuntime.h"
#include <cstddef>
#include <cstdint>
#include <vector>

class CInstance;
class CScript;

// What carries a travelling exception through compiled script code to the compiled try statement that takes
// it; native code of the runtime never sees it (the calls into compiled code catch it and report 2).
struct JSCompiledUnwind {};

inline QNObjectBase* JS_Self(CInstance* self) { return reinterpret_cast<QNObjectBase*>(self); }
inline CInstance* JS_AsSelf(QNObjectBase* obj) { return reinterpret_cast<CInstance*>(obj); }

// Argument k of a builtin; a missing argument reads as undefined.
const QNValue& JS_Arg(int argc, const QNValue* args, int k);


// ---------------------------------------------------------------------------------------------------------
// Objects and properties

// The prototypes the runtime's objects are made with; null until the runtime sets them up.
struct JSPrototypes {
    QNObjectBase* object = nullptr;
    QNObjectBase* function = nullptr;
    QNObjectBase* array = nullptr;
    QNObjectBase* date = nullptr;
    QNObjectBase* number = nullptr;
    QNObjectBase* string = nullptr;
    QNObjectBase* boolean = nullptr;
    QNObjectBase* regexp = nullptr;
    QNObjectBase* error[7] = {};
    QNObjectBase* arrayLength = nullptr; // the accessor pair of every array's "length"
};
extern JSPrototypes JS_Prototypes;
extern const char* const JS_ErrorTypeNames[7];

void JS_InitPlainObject(QNValue* out);
QNObjectBase* JS_NewPlainObject();
// A "[[...]]" name: a member the runtime keeps for itself (native pointers, primitive values, bound arguments).
// Scripts can neither read, write, define nor delete one: the property operations below see nothing by that name.
bool JS_IsInternalMemberName(const char* name);
void JS_Object_GetOwnProperty(QNObjectBase* obj, QNValue* out, const char* name);
void JS_Object_GetProperty(QNObjectBase* obj, QNValue* out, const char* name);
void JS_Object_Get(QNObjectBase* obj, QNValue* out, const char* name);
// [[Get]] into a cell the caller owns (a data property copied with its references); out is released first.
void JS_Object_GetOwned(QNObjectBase* obj, QNValue* out, const char* name);
bool JS_Object_CanPut(QNObjectBase* obj, const char* name);
int JS_Object_DefineOwnProperty(QNObjectBase* obj, const char* name, const QNValue* desc, bool throwFlag);
int JS_Object_DefineOwnPropertyV(QNObjectBase* obj, const QNValue* name, const QNValue* desc, bool throwFlag);
// [[Put]]: an accessor calls its setter; a writable or new property takes the value (new ones get flags 7).
void JS_Object_Put(QNObjectBase* obj, const QNValue* value, const char* name, bool throwFlag);
// The delete operator: out becomes a bool.
void JS_Object_Delete(QNObjectBase* obj, QNValue* out, const char* name, bool strict);

bool JS_DefaultGetOwnProperty(QNObjectBase* obj, QNValue* out, const char* name);
bool JS_DefaultDelete(QNObjectBase* obj, QNValue* out, const char* name, bool strict);
int JS_DefaultDefineOwnProperty(QNObjectBase* obj, const char* name, const QNValue* desc, bool throwFlag);
bool JS_ArrayGetOwnProperty(QNObjectBase* obj, QNValue* out, const char* name);
bool JS_ArgumentsGetOwnProperty(QNObjectBase* obj, QNValue* out, const char* name);
bool JS_GetIndexed(const QNValue* target, const QNValue* key, QNValue* out);
void JS_PutIndexed(QNObjectBase* obj, const QNValue* value, const char* name);

bool JS_IsPrimitive(const QNValue& v);
bool JS_IsDataDescriptor(const QNValue& v);
bool JS_IsGenericDescriptor(const QNValue& v);
bool JS_SameValue(const QNValue& x, const QNValue& y);
bool JS_IsGlobalBuiltinVariable(const char* name);

// Accessor pairs and descriptors
QNObjectBase* JS_NewAccessorPairObject();
QNObjectBase* JS_MakeAccessorPair(void* getter, void* setter);
QNObjectBase* JS_MakeNativeAccessorPair(TJSBuiltin getter, TJSBuiltin setter);
int JS_ToPropertyDescriptor(QNValue* out, const QNValue& v);
void JS_FromPropertyDescriptor(QNValue* out, const QNValue& d);

QNObjectBase* JS_NewElementStorage(int32_t count, uint32_t defaultKind);
// A bare object from the pool: no prototype, class name or hooks; slots (when allocated) of the default kind.
QNObjectBase* JS_AllocObject(int32_t slotCount, uint32_t defaultKind, bool allocateSlots);
// Gives an object a slot array of count unset cells (the fixed slots of functions, arrays, errors), so that
// its slots never share the member map with its named properties.
void JS_EnsureSlots(QNObjectBase* obj, int32_t count);

// ---------------------------------------------------------------------------------------------------------
// Conversions

int F_JS_ToPrimitive(QNValue* out, const QNValue& v, int hint);
int JS_Object_DefaultValue(QNObjectBase* obj, QNValue* out, int hint);
int JS_ToString(QNValue* out, const QNValue& v);
bool JS_ToBoolean(const QNValue& v);
int F_JS_ToObject(QNValue* out, const QNValue& v);
int JS_ToObjectForConstructor(QNValue& out, CInstance* self, CInstance* other, int argc, QNValue* args);
int JS_ToObjectIfObject(QNValue* out, const QNValue& v);
bool JS_IsCallable(const QNValue& v);
bool JS_IsInfOrNaN(double d);
bool JS_StrictEquals(const QNValue& x, const QNValue& y);
bool JS_TypesDiffer(uint32_t kx, uint32_t ky);
// A wrapper object of class "Number", "String" or "Boolean" holding the primitive as "[[PrimitiveValue]]".
QNObjectBase* JS_NewPrimitiveWrapper(const char* className, QNObjectBase* prototype, const QNValue& primitive);

// Numbers
extern QNValue JS_GlobalNaN;
int JS_ToNumber(QNValue* out, const QNValue& v);
double JS_TextToNumber(const char* text);
int JS_ToInt32(QNValue* out, const QNValue& v);
int JS_ToUint32(QNValue* out, const QNValue& v);
double JS_ToInteger(const QNValue& v);
void JS_ToUint16(QNValue* out, const QNValue& v);
// Length of the decimal literal at the start of text (sign, digits, point, exponent with e, E, d or D); the
// value is read into *value (correctly rounded). 0 when there is none.
size_t JS_ReadDecimalLiteral(const char* text, double* value);

// Comparisons
int JS_LooseEquals(QNValue* result, const QNValue& x, const QNValue& y);
int JS_RelationalCompare(QNValue* result, const QNValue& x, const QNValue& y, bool leftFirst);

// Number to text
char* JS_NumberDigitsToText(char* buffer, size_t size, const char* digits, int exponent, bool negative);
// The shortest decimal text of a finite real as JS_ToString writes it (buffer of at least 32 bytes).
void JS_NumberToText(double d, char* buffer, size_t size);
void JS_IntegerToRadixText(double x, int radix, char* out, size_t size);
// The fraction's digits in the radix, as many as the real's precision carries (the last one rounded), never
// more than fit in size - 1 bytes.
void JS_FractionToRadixText(double fraction, double delta, int radix, char* out, size_t size);
// A whole real in a radix from 2 to 36: sign, integer digits, point and fraction digits.
void JS_NumberToRadixText(double d, int radix, char* out, size_t size);

// ---------------------------------------------------------------------------------------------------------
// Function objects and calls

typedef int (*TJSHasInstance)(CScriptRef* f, const QNValue& v);
QNObjectBase* JS_MakeNativeFunction(void* rawFunction, int32_t length);
CScriptRef* JS_MakeBuiltinFunction(TJSBuiltin f, int32_t length, bool constructible);
CScriptRef* JS_MakeScriptFunction(int32_t scriptIndex);
int JS_CallFunction(QNObjectBase* self, QNValue* out, QNObjectBase* f, int argc, QNValue* args);
int JS_CallIfFunction(QNObjectBase* self, QNValue* out, const QNValue& v, int argc, QNValue* args);
void JS_DefaultConstruct(QNValue& out, CInstance* f, CInstance* other, int argc, QNValue* args);
int JS_DefaultHasInstance(CScriptRef* f, const QNValue& v);
void JS_CallGetter(QNObjectBase* self, QNValue* out, const QNValue& accessor);
void JS_CallSetter(QNObjectBase* self, const QNValue& v, const QNValue& accessor);
void JS_CreateArgumentsObject(QNValue* out, QNObjectBase* callee, int argc, const QNValue* args, bool strict);
// Forgets the member keys the calls remember (the variable names are registered anew for each game).
void JS_ForgetMemberKeys();

// ---------------------------------------------------------------------------------------------------------
// Exceptions

void JS_Throw(const QNValue& v);
void JS_UnwindToHandler();
void JS_FinishCatch();
void JS_FinishFinally(QNValue* out);
void JS_CreateErrorObject(const char* name, QNObjectBase* prototype, QNValue* out, int argc, const QNValue* args);
void JS_ThrowError(JSErrorType type, const char* message);
void JS_ThrowTypeError(const char* message);
void JS_ThrowSyntaxError(const char* message);
void JS_ThrowRangeError(const char* message);
void JS_ThrowReferenceError(const char* message);
// Clears every exception state (game start, tests).
void JS_ResetExceptions();

// ---------------------------------------------------------------------------------------------------------
// Property iteration

struct PropertyIterator {
    QNObjectBase* object = nullptr;
    int32_t state = 2;
    int32_t counter = 0;
    int32_t filter = 0;
    uint8_t walkPrototypes = 0;
    uint8_t includeInternal = 0;
    QNObjectBase* shadowBase = nullptr;
    PropertyIterator* prototypeIterator = nullptr; // over the prototype being listed (one at a time)
    int32_t prototypeLevels = 0;                    // how far up the chain the listing has gone
    std::vector<int32_t> keys; // the member keys being listed, in order

    ~PropertyIterator();
    void Init(QNObjectBase* obj, int32_t filter);
    void InitEnumerable(QNObjectBase* obj) { Init(obj, 1); }
    bool Step(QNValue* name, QNValue* value);
    bool Next(QNValue* name);
    // The next accepted name of this iterator's own object, without the prototypes.
    bool NextOwn(QNValue* name);
};
// The objects a for-in loop's iterator value walks, for the collector.
void JS_ForInIteratorObjects(const QNIteratorBase* state, std::vector<QNObjectBase*>& out);
void JS_CreateResourceObject();

// ---------------------------------------------------------------------------------------------------------
// The runtime's start

// Registers the compiler builtins and the runtime's test builtins, and installs the runtime's hooks.
void JS_RegisterBuiltins();
// Installs the hooks the runtime gives the value layer, the objects and the collector.
void JS_InstallHooks();
// Makes the prototype objects and the global object's runtime members (the game switches the runtime on).
void JS_InitPrototypes();
// Gives the global object (made by the loader) its prototype, hooks and members.
void JS_InitGlobalObject();
// Forgets the prototypes and cached state (shut-down, tests).
void JS_ResetRuntime();
// The accessor members of builtin variables that every instance gets while the runtime is on.
void JS_AddInstanceAccessors(QNObjectBase* inst);
