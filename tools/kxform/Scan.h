// Finds the compiled functions and the marked references in the game's compiled units.
#pragma once
#include <string>
#include <vector>

struct ScannedEvent {
    std::string object, event, subtype;
    std::string Function() const { return "kxl_Object_" + object + "_" + event + "_" + subtype; }
};

// A resource named by a marker: KXL_OBJECT, KXL_SPRITE, KXL_FONT, KXL_ROOM, KXL_BACKGROUND or KXL_SCRIPT_INDEX.
struct ScannedResource {
    std::string kind; // "object", "sprite", "font", "room", "background" or "script"
    std::string name;
    std::string where; // the first use
    std::string Record() const { return "kxl_" + kind + "_" + name; }
};

struct ScanResult {
    std::vector<std::string> scripts;       // in discovery order (files sorted by path, then position)
    std::vector<ScannedEvent> events;       // in discovery order
    std::vector<std::string> builtins;      // distinct, in discovery order
    std::vector<std::string> globals;       // KXL_GLOBAL names
    std::vector<std::string> instances;     // KXL_INSTANCE names
    std::vector<std::string> builtinVars;   // KXL_BUILTIN_VAR names
    std::vector<ScannedResource> resources; // distinct, in discovery order
};

// Strips comments, string and character literals (keeping line breaks) so only code is scanned.
std::string StripComments(const std::string& source);
// Scans the units (files are taken in sorted path order). Throws BuildError for a malformed marker, a name
// defined twice, or a variable marked both global and instance.
ScanResult ScanUnits(std::vector<std::string> files);
ScanResult ScanText(const std::vector<std::pair<std::string, std::string>>& units); // (name, source) pairs
