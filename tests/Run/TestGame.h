// Compiled test games built in memory: objects whose events are C++ functions, rooms with stored instances and
// creation code, and the room order. A scenario is chosen by name (the "-game" file's base name for the runner
// binary). Every event logs a line through the main console, so the order of events can be read back.
#pragma once
#include <functional>
#include <string>
#include <vector>

class CInstance;
struct QNValue;

namespace TestGame {

// Lines logged by the game's events (also written to the main console).
std::vector<std::string>& Log();
void Line(const std::string& text);

// The whole content of a file ("" when it cannot be read).
std::string ReadFile(const std::string& path);

// Calls a registered builtin by name; returns its result as a real.
double Call(const char* name, std::vector<double> args, CInstance* self = nullptr, CInstance* other = nullptr);

// Builds the named scenario: false for an unknown name. Installs the code runner, objects, rooms and order.
bool Install(const std::string& scenario);
// Frees what Install made (objects, rooms, codes).
void Uninstall();

// A game described in code (used by the scenarios and by the in-process tests).
struct Event {
    int type, subtype;
    std::function<void(CInstance*)> run;
};
struct Object {
    const char* name;
    std::vector<Event> events;
    bool persistent = false;
    int parent = -1;
};
struct Placed {
    int object;
    float x, y;
};
struct Room {
    const char* name;
    int speed = 30;
    std::vector<Placed> instances;
    std::function<void()> creationCode;
    bool persistent = false;
    // Creation code that sees the self and other it runs for (in place of creationCode).
    std::function<void(CInstance* self, CInstance* other)> creationCodeFor;
};
struct Game {
    std::vector<Object> objects;
    std::vector<Room> rooms;
};
void Build(const Game& game);

} // namespace TestGame
