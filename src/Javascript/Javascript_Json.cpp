// The JSON object: parse reads a text with json-c's tokener and turns the tree into script values; stringify
// writes a value through the engine's JSON conversion (script objects by their enumerable own members, Arrays by
// their elements; NaN and the infinities as null, which every JSON reader accepts) and prints it with json-c.
#include "Javascript/Javascript_Library.h"
#include "Support/Support_Json.h"
#include <cstdio>
#include <cstring>
#include <json-c/json.h>

namespace {
constexpr uint32_t E = PROPERTY_ENUMERABLE, C = PROPERTY_CONFIGURABLE, W = PROPERTY_WRITABLE;

bool IsArray(const QNObjectBase* o) { return o && o->className && std::strcmp(o->className, "Array") == 0; }

void JS_JsonToValue(json_object* node, QNValue* out);

// A json-c object: a new plain object with a member per entry, in the entries' order.
void JS_JsonObjectToValue(json_object* node, QNValue* out) {
    JS_InitPlainObject(out);
    QNObjectBase* o = out->obj;
    GCContextHold hold(o);
    json_object_object_foreach(node, key, value) {
        QNValue v = QNValue_MakeUndefined();
        JS_JsonToValue(value, &v);
        o->AddValue(key, &v, E | C | W);
        QNValue_Free(&v);
    }
}

// A json-c array: a new Array whose elements are converted straight into its cells (attributes 6).
void JS_JsonArrayToValue(json_object* node, QNValue* out) {
    size_t n = json_object_array_length(node);
    JS_NewArrayObject(out, (int32_t)n);
    QNObjectBase* storage = JS_ElementStorage(out->obj);
    GCContextHold hold(storage);
    for (size_t i = 0; i < n; ++i) {
        QNValue* cell = storage->GetSlot((int32_t)i);
        *cell = QNValue_MakeUndefined();
        storage->slotCount = (int32_t)i + 1;
        JS_JsonToValue(json_object_array_get_idx(node, i), cell);
        cell->flags = C | W;
    }
}

// out must hold nothing; a missing node counts as null.
void JS_JsonToValue(json_object* node, QNValue* out) {
    switch (json_object_get_type(node)) {
    case json_type_object: return JS_JsonObjectToValue(node, out);
    case json_type_array: return JS_JsonArrayToValue(node, out);
    default: JsonConvert_ObjectToValue(node, out);
    }
}

// What JSON.stringify writes for a script object.
void ObjectMembers(QNObjectBase* obj, JsonObjectMembers& out) {
    if (IsArray(obj)) {
        out.isArray = true;
        QNObjectBase* storage = JS_ElementStorage(obj);
        for (int32_t i = 0; storage && i < storage->slotCount; ++i) out.members.emplace_back("", storage->GetSlot(i));
        return;
    }
    PropertyIterator it;
    it.Init(obj, 1);
    for (QNValue name = QNValue_MakeUndefined(); it.Next(&name); name = QNValue_MakeUndefined()) {
        const char* n = QNValue_GetCString(&name);
        QNValue* cell = n ? obj->FindMember(n) : nullptr;
        if (cell) out.members.emplace_back(n, cell);
        QNValue_Free(&name);
    }
}

void JSON_parse(QNValue& out, CInstance*, CInstance*, int argc, QNValue* args) {
    QNValue text = QNValue_MakeUnset();
    int r = JS_ToString(&text, JS_Arg(argc, args, 0));
    if (r != JS_DONE) {
        QNValue_Free(&text);
        if (r == JS_NO_RESULT) JS_ThrowTypeError("Could not convert JSON.parse argument to string before parsing");
        return;
    }
    const char* T = QNValue_GetCString(&text);
    T = T ? T : "";
    size_t L = std::strlen(T);
    // The terminator goes in with the text, so that a value at the very end (a number) is complete.
    int error = 0;
    size_t end = 0;
    json_object* tree = JsonConvert_Parse(T, L + 1, &error, &end);
    QNValue_Free(&text);
    if (error == json_tokener_error_depth) {
        json_object_put(tree);
        return JS_ThrowSyntaxError("JSON.parse - too deeply nested");
    }
    bool failed = error != json_tokener_success;
    if (end < L) {
        json_object_put(tree);
        char message[96];
        std::snprintf(message, sizeof message, "JSON.parse - unexpected non-whitespace character at pos %d of input", (int)end);
        return JS_ThrowSyntaxError(message);
    }
    if (failed) {
        json_object_put(tree);
        return JS_ThrowSyntaxError("JSON.parse - error parsing input data");
    }
    QNValue v = QNValue_MakeUndefined();
    JS_JsonToValue(tree, &v);
    json_object_put(tree);
    QNValue_Free(&out);
    out = v;
}

void JSON_stringify(QNValue& out, CInstance*, CInstance*, int argc, QNValue* args) {
    bool tooDeep = false, tooLarge = false;
    json_object* tree = JsonConvert_ValueToObject(&JS_Arg(argc, args, 0), &tooDeep, &tooLarge, true);
    // Nothing is written rather than a text that silently lost what lay deeper, or the values past the most one
    // text holds.
    if (tooDeep || tooLarge) {
        json_object_put(tree);
        return JS_ThrowRangeError(tooDeep ? "Maximum call stack size exceeded" : "JSON.stringify - value too large");
    }
    QNValue_SetString(&out, json_object_to_json_string(tree));
    json_object_put(tree);
}
} // namespace

void JS_InitJSON(QNObjectBase* global) {
    JsonConvert_SetObjectMembers(ObjectMembers);
    QNObjectBase* json = JS_NewPlainObject();
    GCContextHold hold(json);
    json->className = "JSON";
    json->AddObject("parse", JS_MakeBuiltinFunction(JSON_parse, 0, false), W | C);
    json->AddObject("stringify", JS_MakeBuiltinFunction(JSON_stringify, 0, false), W | C);
    GCContextHold holdGlobal(global);
    global->AddObject("JSON", json, 0);
}
