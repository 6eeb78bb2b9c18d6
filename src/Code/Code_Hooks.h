// Seams through which the value layer reaches script objects. The script object runtime installs its own
// functions at start-up; until then each hook does the neutral thing noted beside it.
#pragma once
#include <cstdint>

struct QNValue;
class QNObjectBase;

struct ValueObjectHooks {
    // True when the object is a callable reference (its kind name is "method"). Default: false.
    bool (*isScriptRef)(QNObjectBase* obj);
    // Address of the object's print stamp for the text form's cycle guard, or null. Default: null.
    uint32_t* (*printStamp)(QNObjectBase* obj);
    // Calls the object's callable "toString" member (looked up through its prototypes) with the object as
    // self and no arguments into result, which arrives unset. Default: leaves result unset (the object prints
    // nothing).
    void (*toString)(QNObjectBase* obj, QNValue* result);
    // A string or object value read as a number by the argument getters. Default: the text read like strtod
    // (leading white space, longest valid prefix, 0 when none or no text); an object gives NaN.
    double (*toNumber)(const QNValue* v);
    // A new plain object / callable reference with the default slot count. Default: null.
    QNObjectBase* (*newObject)();
    QNObjectBase* (*newScriptRef)();
};

extern ValueObjectHooks g_ValueObjectHooks;

// Puts every hook back to its default.
void ValueObjectHooks_Reset();
