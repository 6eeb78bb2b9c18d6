// The standard objects of the runtime: their constructors, the Array objects and the set-up of the families.
#pragma once
#include "Javascript/Javascript_Object.h"

struct JSConstructors {
    CScriptRef* function = nullptr;
    CScriptRef* object = nullptr;
    CScriptRef* array = nullptr;
    CScriptRef* boolean = nullptr;
    CScriptRef* error[7] = {};
};
extern JSConstructors JS_Constructors;

// The shared body of every member that is registered but not built: ReferenceError "unimplemented function".
void JS_Unimplemented(QNValue& out, CInstance* self, CInstance* other, int argc, QNValue* args);
void JS_ParseInt(QNValue& out, CInstance* self, CInstance* other, int argc, QNValue* args);
QNObjectBase* JS_NewBooleanObject(bool b);

// Array objects: element storage whose slot count is the length and whose capacity the allocated cells.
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
