// Conversions between data structures (maps with nested maps and lists) and JSON through json-c.
#pragma once
#include <string>
#include <utility>
#include <vector>

struct QNValue;
struct json_object;
class QNObjectBase;

// The members a script object is written with (enumerable own members in order; an Array's elements with
// isArray set), installed by the object runtime. The cells are the object's own and are only read.
struct JsonObjectMembers {
    bool isArray = false;
    std::vector<std::pair<std::string, const QNValue*>> members;
};
typedef void (*TJsonObjectMembers)(QNObjectBase* obj, JsonObjectMembers& out);
void JsonConvert_SetObjectMembers(TJsonObjectMembers f);

// Each takes DsMutex itself. Nesting deeper than the limit (200 levels) writes null there (and sets *tooDeep when
// given); a structure met again inside itself is written as null; past a million values the rest are null, and the
// text written from the object never passes QN_MAX_STRING_BYTES: a value that would take it past is null, and
// once not even a null fits the structures are closed (either sets *tooLarge when given).
// With nonNumbersAsNull, NaN and the infinities are written as null (the script JSON object's form).
json_object* JsonConvert_ValueToObject(const QNValue* v, bool* tooDeep = nullptr, bool* tooLarge = nullptr,
                                       bool nonNumbersAsNull = false);
// The deepest nesting a text may have to be read: the writers write at most 201 levels of structures (a value
// nested deeper than 200 is refused), and json-c reads this many levels.
constexpr int JSON_PARSE_DEPTH = 201;
// Parses length bytes of text (a terminator counted in them completes a number at the very end) with json-c,
// nesting up to JSON_PARSE_DEPTH; an integer past the 64-bit range reads as the nearest double. The tree, or null;
// *error is json-c's error code (json_tokener_error_depth for too deep a nesting) and *end where reading stopped.
json_object* JsonConvert_Parse(const char* text, size_t length, int* error, size_t* end);
json_object* JsonConvert_MapToObject(int mapId);
// Adds the object's members to the map (a name already there keeps its value; null members are skipped).
void JsonConvert_ObjectToMap(json_object* obj, int mapId);
int JsonConvert_NewMapFromObject(json_object* obj);
// A new list from the array (or from the member of that name when name is given).
int JsonConvert_NewListFromArray(json_object* obj, const char* name);
// A plain value (null gives undefined, booleans 1 or 0); the cell must hold nothing.
void JsonConvert_ObjectToValue(json_object* obj, QNValue* out);
// The JSON text of the map; false for a map that does not exist. NaN and the infinities are written as null when
// nonNumbersAsNull is set (text for other readers), else as NaN, Infinity and -Infinity (which this reader takes back).
bool JsonConvert_MapToText(int mapId, std::string& out, bool nonNumbersAsNull = false);
// Parses the text; -1 on error. With mapId below 0 a new map is made and returned; otherwise the given map
// receives the members and the result is -1.
int JsonConvert_TextToMap(const char* text, int mapId);
// The json_decode conversion: object text as it is, array text and plain text under the key "default".
int JsonConvert_Decode(const char* text);
