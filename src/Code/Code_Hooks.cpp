/*
 * Supplies the neutral hooks that stand in until a script object runtime installs its own, and
 * puts them back on reset.
 */
#include "Code/Code_Hooks.h"
#include "Code/Code_Main.h"
#include <cmath>
#include <cstdlib>

namespace {
bool DefaultIsScriptRef(QNObjectBase*) {
    return false;
}
uint32_t* DefaultPrintStamp(QNObjectBase*) {
    return nullptr;
}
void DefaultToString(QNObjectBase*, QNValue*) {}
double DefaultToNumber(const QNValue* v) {
    if (v->kind == VALUE_STRING) {
        const char* text = QNValue_GetCString(v);
        return text ? std::strtod(text, nullptr) : 0.0;
    }
    // Any kind other than a string gives NaN.
    return std::nan("");
}
QNObjectBase* DefaultNewObject() {
    return nullptr;
}

// Being constexpr, the defaults fill the global table before any dynamic initialiser runs.
constexpr ValueObjectHooks kDefaults = {DefaultIsScriptRef, DefaultPrintStamp, DefaultToString,
                                        DefaultToNumber,    DefaultNewObject,  DefaultNewObject};
} // namespace

ValueObjectHooks g_ValueObjectHooks = kDefaults;

void ValueObjectHooks_Reset() {
    g_ValueObjectHooks = kDefaults;
}
