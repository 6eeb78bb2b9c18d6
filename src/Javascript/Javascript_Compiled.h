// The object features of the language in compiled scripts: literals, property access, method and function
// calls, new, instanceof, typeof, delete, for-in, throw and try statements. A script reads like its source:
//
//   kxl::Value point = kxl::NewObject("x", 1, "y", 2);            // var point = {x: 1, y: 2};
//   kxl::Put(point, "x", kxl::Get(point, "y") + 1);               // point.x = point.y + 1;
//   kxl::Put(point, "move", kxl::FunctionOf(KXL_SCRIPT_INDEX(point_move)));
//   kxl::Try([&] {                                                // try {
//       kxl::CallMethod(point, "move", 5);                        //     point.move(5);
//   }, [&](kxl::Value e) {                                        // } catch (e) {
//       kxl::Call(self, other, KXL_BUILTIN(show_debug_message), kxl::Get(e, "message"));
//   });                                                           // }
//
// A script exception travels through compiled code as a C++ exception (JSCompiledUnwind) from the operation
// that threw to the try statement that takes it; every way into compiled code from the runtime catches it.
// A try body that returns from the script sets the result and leaves the body (the body is a lambda).
#pragma once
#include "Code/Code_Compiled.h"
#include "Javascript/Javascript_Builtins.h"

namespace kxl {

// Passes a travelling exception on to the compiled try statement that takes it.
inline void PassOn() {
    if (JS_Unwinding) throw JSCompiledUnwind{};
}

// The object a value holds, or null.
inline QNObjectBase* ObjectOf(const QNValue& v) { return JS_Kind(v) == VALUE_OBJECT ? v.obj : nullptr; }
// self as an object value (this).
inline Value This(CInstance* self) { return Value(JS_ObjectValue(JS_Self(self))); }

template <typename... A> Value CallBuiltinDirect(TJSBuiltin f, CInstance* self, CInstance* other, const A&... args) {
    Value held[sizeof...(A) + 1] = {Value(args)...};
    QNValue argv[sizeof...(A) + 1];
    for (size_t k = 0; k < sizeof...(A); ++k) argv[k] = held[k].v;
    Value r;
    f(r.v, self, other, (int)sizeof...(A), argv);
    PassOn();
    return r;
}

// {name: value, ...}
template <typename... A> Value NewObject(const A&... pairs) { return CallBuiltinDirect(JS_NewObject, nullptr, nullptr, pairs...); }
// [a, b, ...]
template <typename... A> Value NewArray(const A&... values) { return CallBuiltinDirect(JS_NewArray, nullptr, nullptr, values...); }

// object.name, through the prototype chain and getters; a primitive is read through its wrapper object.
inline Value Get(const Value& object, const char* name) {
    Value target = object;
    if (!ObjectOf(target.v)) {
        Value wrapped;
        if (F_JS_ToObject(&wrapped.v, object.v) != JS_DONE) {
            JS_ThrowTypeError("Cannot read a property of null or undefined");
            PassOn();
            return Value();
        }
        target = wrapped;
    }
    Value r;
    JS_Object_GetOwned(target.v.obj, &r.v, name);
    PassOn();
    if (r.Kind() == VALUE_UNSET) return Value();
    return r;
}

// object.name = value
inline void Put(const Value& object, const char* name, const Value& value) {
    if (QNObjectBase* o = ObjectOf(object.v)) JS_Object_Put(o, &value.v, name, false);
    else JS_ThrowTypeError("Cannot set a property of something which isn't an object");
    PassOn();
}

// delete object.name
inline Value Delete(const Value& object, const char* name) {
    Value r;
    if (QNObjectBase* o = ObjectOf(object.v)) JS_Object_Delete(o, &r.v, name, false);
    else QNValue_SetBool(&r.v, true);
    PassOn();
    return r;
}

// f(args...) with self as this.
template <typename... A> Value CallFunction(const Value& f, const Value& self, const A&... args) {
    Value held[sizeof...(A) + 1] = {Value(args)...};
    QNValue argv[sizeof...(A) + 1];
    for (size_t k = 0; k < sizeof...(A); ++k) argv[k] = held[k].v;
    Value r;
    if (JS_CallIfFunction(ObjectOf(self.v), &r.v, f.v, (int)sizeof...(A), argv) == JS_NO_RESULT)
        JS_ThrowTypeError("Trying to call something which isn't a function");
    PassOn();
    return r;
}

// object.name(args...)
template <typename... A> Value CallMethod(const Value& object, const char* name, const A&... args) {
    if (ObjectOf(object.v)) return CallFunction(Get(object, name), object, args...);
    // A primitive's method runs with the primitive's wrapper object as this.
    Value wrapped;
    if (F_JS_ToObject(&wrapped.v, object.v) != JS_DONE) {
        JS_ThrowTypeError("Cannot read a property of null or undefined");
        PassOn();
        return Value();
    }
    return CallFunction(Get(wrapped, name), wrapped, args...);
}

// new F(args...)
template <typename... A> Value New(const Value& f, const A&... args) { return CallBuiltinDirect(JS_New, nullptr, nullptr, f, args...); }

// value instanceof F
inline bool InstanceOf(const Value& value, const Value& f) {
    Value r = CallBuiltinDirect(JS_InstanceOf, nullptr, nullptr, f, value);
    return r.Kind() == VALUE_BOOL && r.v.val != 0;
}

inline Value TypeOf(const Value& v) { return CallBuiltinDirect(JS_TypeOf, nullptr, nullptr, v); }

// a == b, a === b, a < b of the object runtime.
inline bool LooseEquals(const Value& a, const Value& b) {
    QNValue r = QNValue_MakeReal(0);
    JS_LooseEquals(&r, a.v, b.v);
    PassOn();
    return r.val != 0;
}
inline bool StrictEquals(const Value& a, const Value& b) { return JS_StrictEquals(a.v, b.v); }
inline bool Less(const Value& a, const Value& b) {
    Value r;
    JS_RelationalCompare(&r.v, a.v, b.v, true);
    PassOn();
    return r.Kind() == VALUE_REAL && r.v.val != 0;
}

// A script as a function object: kxl::FunctionOf(KXL_SCRIPT_INDEX(name)). Compiled code keeps its locals in C++,
// so the function captures no interpreter scope.
inline Value FunctionOf(int32_t scriptIndex) {
    Value r;
    if (CScriptRef* f = JS_MakeScriptFunction(scriptIndex)) r.v = JS_ObjectValue(f);
    return r;
}

// throw value
inline void Throw(const Value& v) {
    JS_Throw(v.v);
    PassOn();
}

// for (name in object) body(name)
template <typename Body> void ForIn(const Value& object, Body body) {
    Value it = CallBuiltinDirect(JS_ForInIterator, nullptr, nullptr, object);
    if (it.Kind() != VALUE_ITERATOR) return;
    struct Release {
        Value& it;
        ~Release() { JS_ForInIteratorDelete(it.v, nullptr, nullptr, 1, &it.v); }
    } release{it};
    for (;;) {
        Value name;
        JS_ForInIteratorGetNext(name.v, nullptr, nullptr, 1, &it.v);
        if (name.Kind() != VALUE_STRING) break;
        body(name);
    }
}

// The try statement: runs the body with a handler record of its own; true when an exception arrived here.
class TryRecord {
public:
    TryRecord(bool hasCatch, bool hasFinally) { JS_PushHandler(&m_handler, hasCatch ? 0 : -1, hasFinally ? 0 : -1); }
    ~TryRecord() { JS_PopHandler(&m_handler); }
    TryRecord(const TryRecord&) = delete;
    TryRecord& operator=(const TryRecord&) = delete;

private:
    TryHandler m_handler;
};

template <typename Body> bool RunProtected(Body& body, bool hasCatch, bool hasFinally) {
    try {
        TryRecord record(hasCatch, hasFinally);
        body();
        return false;
    } catch (const JSCompiledUnwind&) {
        JS_Unwinding = false; // the exception has reached its handler
        return true;
    }
}

// The exception being handled, for the catch block.
inline Value Caught() { return Value(JS_ExceptionValue); }

// After a finally block that an exception ran: the exception goes on to the next handler.
inline void FinishFinally() {
    JS_FinishFinally(nullptr);
    PassOn();
}

// try { body } catch (e) { handler(e) }
template <typename Body, typename Handler> void Try(Body body, Handler handler) {
    if (!RunProtected(body, true, false)) return;
    Value e = Caught();
    JS_FinishCatch();
    handler(e);
}

// try { body } finally { fin }
template <typename Body, typename Fin> void TryFinally(Body body, Fin fin) {
    bool thrown = RunProtected(body, false, true);
    fin();
    if (thrown) FinishFinally();
}

// try { body } catch (e) { handler(e) } finally { fin }
template <typename Body, typename Handler, typename Fin> void TryCatchFinally(Body body, Handler handler, Fin fin) {
    bool thrown = false;
    if (RunProtected(body, true, true)) {
        Value e = Caught();
        JS_FinishCatch();
        auto catchBlock = [&] { handler(e); };
        thrown = RunProtected(catchBlock, false, true);
    }
    fin();
    if (thrown) FinishFinally();
}

} // namespace kxl
