/*
 * Turns games described as plain structs of C++ callables into live engine objects and rooms, so
 * the engine's main loop can be driven without a game file. Install picks a scenario function by
 * name, and Build copies its description into the engine's object and room tables. Each callable
 * is wrapped in a TestCode whose address poses as a CCode pointer, and the engine hands it back to
 * RunCode when an event fires. Event bodies call builtins through Call and record progress through
 * Line, so the log shows the order in which things ran. Several scenarios keep their progress in
 * function-level statics, which each call of the scenario function sets afresh. Uninstall has to
 * follow a run, because the wrappers stay alive until then.
 */
#include "TestGame.h"
#include "Buffer/Buffer_Manager.h"
#include "Buffer/IBuffer.h"
#include "Code/Code_Compiled.h"
#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Code/VM_Call.h"
#include "Code/VM_Error.h"
#include "IO/IO_Main.h"
#include "Support/Support_Async.h"
#include "Support/Support_Data_Structures.h"
#include "IO/IO_MainWindow.h"
#include "Object/Object_Class.h"
#include "Platform/MemoryManager.h"
#include "Room/Room_Class.h"
#include "Room/Room_Main.h"
#include "Run/Run_Command.h"
#include "Base/Base_Console.h"
#include "Run/Run_Loop.h"
#include "Run/Run_Main.h"
#include "Run/Run_Subsystems.h"
#include "Variable/Variable_BuiltIn.h"
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace TestGame {

namespace {
// Stands in for compiled code. It shares no layout with CCode, so a pointer to it may only be used
// after RunCode has cast it back.
struct TestCode {
    std::function<void(CInstance*, CInstance*)> run;
};
// Owns every wrapper handed to the engine. The unique_ptr keeps each TestCode at a fixed address
// while the vector grows, which matters because objects and rooms hold raw pointers to them.
std::vector<std::unique_ptr<TestCode>> g_codes;

// The result is an opaque handle: reading it as a real CCode would read the bytes of a
// std::function. It stays valid until Uninstall clears g_codes.
CCode* MakeCode(std::function<void(CInstance*, CInstance*)> f) {
    g_codes.push_back(std::make_unique<TestCode>(TestCode{std::move(f)}));
    return reinterpret_cast<CCode*>(g_codes.back().get());
}

// Reverses the cast made in MakeCode. Build registers it as the code runner, so any CCode pointer
// that reaches it must have come from MakeCode.
void RunCode(CInstance* self, CInstance* other, CCode* code) { reinterpret_cast<TestCode*>(code)->run(self, other); }

// Copies a string into memory from the engine's own allocator, terminator included: "obj_h" has 5
// characters and takes 6 bytes. The argument must not be null, since strlen reads it at once.
char* Dup(const char* s) {
    size_t n = std::strlen(s);
    char* p = static_cast<char*>(MemoryManager::Alloc(n + 1, __FILE__, __LINE__, false));
    std::memcpy(p, s, n + 1);
    return p;
}
} // namespace

// The list is created on the first call and returned by reference, so callers read and clear the
// same one. Install empties it before each scenario.
std::vector<std::string>& Log() {
    static std::vector<std::string> log;
    return log;
}

// The stored entry has no newline; only the console copy gets one. Passing the text as an argument
// to "%s" keeps percent signs in it from being taken as format directives.
void Line(const std::string& text) {
    Log().push_back(text);
    g_MainConsole.Output("%s\n", text.c_str());
}

// Binary mode and append with an explicit length keep zero bytes and line ends as they are in the
// file. A 5000-byte file arrives as one block of 4096 and one of 904. An empty file and one that
// cannot be opened give the same empty result.
std::string ReadFile(const std::string& path) {
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
        std::fclose(f);
    }
    return text;
}

// Resolves the name on each call and passes the numbers as real values. Only real arguments can be
// given, so scenarios that need a string argument go to kxl::Call or VM_CallBuiltin instead. An
// unknown name is reported on stderr and yields -12345.
double Call(const char* name, std::vector<double> args, CInstance* self, CInstance* other) {
    int id = -1;
    if (!Code_Function_Find(name, &id)) {
        std::fprintf(stderr, "no builtin %s\n", name);
        return -12345;
    }
    std::vector<QNValue> cells(args.size());
    // Both vectors get their full size before the loop, so the pointers stored in argv are not
    // broken by cells being reallocated.
    std::vector<QNValue*> argv(args.size());
    for (size_t i = 0; i < args.size(); ++i) {
        cells[i] = QNValue_MakeReal(args[i]);
        argv[i] = &cells[i];
    }
    QNValue result = QNValue_MakeReal(0);
    VM_CallBuiltin(self, other, &result, (int)args.size(), id, argv.data());
    // Reals and booleans both keep their number in val. Any other kind of result, such as a string
    // or undefined, comes back as 0.
    double r = result.kind == VALUE_REAL ? result.val : result.kind == VALUE_BOOL ? result.val : 0;
    // The number has already been copied into r, so whatever the result holds can be released
    // here.
    QNValue_Free(&result);
    return r;
}

// Positions in the two vectors become the engine's indices, so Placed::object, Object::parent and
// the numbers given to room_goto all count from 0 in the order of the description. Reordering a
// scenario's objects or rooms changes what those numbers mean.
void Build(const Game& game) {
    Run_SetCodeRunner(RunCode);
    Object_Init();
    Room_Init();
    for (size_t i = 0; i < game.objects.size(); ++i) {
        const Object& d = game.objects[i];
        CGameObject* o = new CGameObject((int32_t)i);
        o->name = Dup(d.name);
        o->parentIndex = d.parent;
        if (d.persistent) o->flags |= OBJECT_PERSISTENT;
        for (const Event& e : d.events) {
            // The callable is copied out of the description and the lambda captures the copy. The
            // Game is a local of Install and is gone by the time the first event runs, so a
            // reference to e would dangle.
            auto run = e.run;
            o->AddEvent(e.type, e.subtype)->SetCode(MakeCode([run](CInstance* self, CInstance*) { run(self); }));
        }
        Object_Insert(o);
    }
    // Linking waits until all objects are inserted, because a parent may have a higher index than
    // its child.
    Object_LinkParents();
    std::vector<int32_t> order;
    for (size_t i = 0; i < game.rooms.size(); ++i) {
        const Room& d = game.rooms[i];
        CGameRoom* r = new CGameRoom();
        r->InitStoredLists();
        r->SetName(d.name);
        r->speed = d.speed;
        r->persistent = d.persistent;
        for (const Placed& p : d.instances) r->AddInstanceRecord(p.x, p.y, p.object);
        // This runs after the records are added, when storedInstanceCount is final. The comma
        // joins both assignments into the one loop body, so each record gets -1 in both of its
        // code fields.
        for (int32_t k = 0; k < r->storedInstanceCount; ++k) r->storedInstances[k].creationCode = -1,
                                                            r->storedInstances[k].preCreationCode = -1;
        if (d.creationCode) {
            auto f = d.creationCode;
            r->creationCode = MakeCode([f](CInstance*, CInstance*) { f(); });
        }
        // Assigned after creationCode, so it wins when a room sets both. The wrapper it replaces
        // remains in g_codes, unused, until Uninstall.
        if (d.creationCodeFor) r->creationCode = MakeCode(d.creationCodeFor);
        Room_Insert((int32_t)i, r);
        order.push_back((int32_t)i);
    }
    // The room order is simply 0, 1, 2 and so on, so room_goto_next follows the order in which a
    // scenario lists its rooms.
    Room_SetOrder(order.data(), (int32_t)order.size());
}

// The current room pointer is cleared before the rooms are freed, so it never refers to a freed
// room. The codes go last because rooms and objects hold raw pointers into them.
void Uninstall() {
    Run_FreeRunRooms();
    Run_CurrentRoom = nullptr;
    Room_FreeAll();
    Object_FreeAll();
    ObjectLists_Free();
    g_codes.clear();
}

// ---------------------------------------------------------------------------------------------------------
// Scenarios

namespace {
// One instance logs each kind of event it handles, so the log gives the order of the phases within
// a step and around the start and end of the game. The creation values make the alarm and the
// room-edge events fall within the few steps the game lasts.
Game Phases() {
    Game g;
    Object probe{"obj_probe", {}};
    // Makes a handler that logs a fixed text. It captures only the pointer, which works because
    // the texts passed in are string literals and live as long as the program.
    auto log = [](const char* text) { return [text](CInstance*) { Line(text); }; };
    probe.events = {
        {EVENT_PRECREATE, 0, log("pre_create")},
        {EVENT_CREATE, 0,
         [](CInstance* self) {
             Line("create");
             self->SetAlarm(0, 2);
             // The instance starts at x = 10 and moves 4 to the left each step: 6, 2, then -2, so
             // it crosses the room's left edge on the third move.
             self->SetHSpeed(-4);
         }},
        {EVENT_STEP, 1, [](CInstance*) { Line("begin_step " + std::to_string(g_Run.stepCount + 1)); }},
        {EVENT_ALARM, 0, log("alarm_0")},
        {EVENT_STEP, 0,
         [](CInstance*) {
             Line("step");
             // Adding 1 makes the count start from 1, matching the number logged by begin_step.
             // The end is therefore requested in the step where stepCount is 3.
             if (g_Run.stepCount + 1 == 4) Call("game_end", {});
         }},
        {EVENT_OTHER, 0, log("outside_room")},
        {EVENT_OTHER, 1, log("boundary")},
        {EVENT_STEP, 2, log("end_step")},
        {EVENT_OTHER, 2, log("game_start")},
        {EVENT_OTHER, 3, log("game_end")},
        {EVENT_OTHER, 4, log("room_start")},
        {EVENT_OTHER, 5, log("room_end")},
    };
    g.objects.push_back(probe);
    g.rooms.push_back(Room{"rm_phases", 60, {{0, 10, 10}}, [] { Line("room_creation_code"); }});
    return g;
}

// A walker takes one step of the plan per frame: room changes, a room restart, a game restart, the end.
Game Rooms() {
    Game g;
    // The plan and its position are static because room changes and restarts replace the walker.
    // Its successor must carry on from the next entry rather than begin again. Both are reset
    // below, so the scenario can be installed more than once in a process.
    static std::vector<std::string> plan;
    static size_t next;
    // Starting in rm_a, the entries lead to rm_b, rm_c, rm_c again, back to rm_a, then rm_b, rm_c
    // and the end.
    plan = {"next", "goto 2", "restart", "game_restart", "next", "goto 2", "end"};
    next = 0;
    Object walker{"obj_walker", {}};
    walker.events = {
        {EVENT_CREATE, 0, [](CInstance*) { Line("walker created"); }},
        {EVENT_OTHER, 4,
         [](CInstance*) {
             // The arguments 1 and 0 are the positions of keeper and walker in g.objects. The
             // counts are cast to int because to_string on a double would print six decimals.
             Line(std::string("room_start ") + Run_CurrentRoom->name +
                  " keepers=" + std::to_string((int)Call("instance_number", {1})) +
                  " walkers=" + std::to_string((int)Call("instance_number", {0})));
         }},
        {EVENT_STEP, 0,
         [](CInstance*) {
             if (next >= plan.size()) return;
             // The position moves on before the request is made, so an entry is carried out once
             // even when its request replaces this walker.
             const std::string& a = plan[next++];
             Line("do " + a);
             if (a == "next") Call("room_goto_next", {});
             else if (a == "goto 2") Call("room_goto", {2});
             else if (a == "restart") Call("room_restart", {});
             else if (a == "game_restart") Call("game_restart", {});
             else if (a == "end") Call("game_end", {});
         }},
        {EVENT_STEP, 2, [](CInstance*) { Line("end_step must not run after a request"); }},
    };
    // The keeper is the persistent object. Its x starts at 5 and grows by one with each room start
    // it receives, so the value logged at game end tells how many room starts that same instance
    // lived through: x=8 means three.
    Object keeper{"obj_keeper", {}, true};
    keeper.events = {
        {EVENT_CREATE, 0,
         [](CInstance* self) {
             Line("keeper created");
             self->x = 5;
         }},
        {EVENT_OTHER, 4, [](CInstance* self) { self->x += 1; }},
        {EVENT_OTHER, 3, [](CInstance* self) { Line("keeper game_end x=" + std::to_string((int)self->x)); }},
        {EVENT_CLEANUP, 0, [](CInstance*) { Line("keeper clean_up"); }},
    };
    g.objects = {walker, keeper};
    // Only this room places a keeper. One that is counted in rm_b or rm_c must have been carried
    // over from here.
    g.rooms.push_back(Room{"rm_a", 60, {{0, 0, 0}, {1, 0, 0}}, nullptr});
    g.rooms.push_back(Room{"rm_b", 60, {{0, 0, 0}}, nullptr});
    g.rooms.push_back(Room{"rm_c", 60, {{0, 0, 0}}, nullptr});
    return g;
}

// The only object and the only room have index 0, so 99 names nothing in either variant. After the
// non-fatal error the event requests the end itself; in the fatal variant it makes no such
// request, so the ending has to come from the error.
Game Errors(bool fatal) {
    Game g;
    Object o{"obj_faulty", {}};
    o.events = {
        {EVENT_STEP, 0,
         [fatal](CInstance*) {
             // Two frames are linked by hand, the way nested compiled calls would leave them: the
             // script frame points to the event frame, which points to the previous head. An error
             // raised in between has both names to report.
             StackTraceFrame event{g_pStackTraceHead, "kxl_Object_obj_faulty_Step_0", 7};
             g_pStackTraceHead = &event;
             StackTraceFrame script{g_pStackTraceHead, "kxl_Script_spawn_enemy", 3};
             g_pStackTraceHead = &script;
             if (fatal) Call("room_goto", {99});
             else Call("instance_create", {0, 0, 99});
             // Restoring the head from the outer frame drops both frames at once. They live on
             // this lambda's stack, so the list must not refer to them once it returns.
             g_pStackTraceHead = event.previous;
             Line(fatal ? "after fatal" : "after error");
             if (!fatal) Call("game_end", {});
         }},
        {EVENT_OTHER, 3, [](CInstance*) { Line("game_end"); }},
    };
    g.objects = {o};
    g.rooms.push_back(Room{"rm_err", 60, {{0, 0, 0}}, nullptr});
    return g;
}

// A report longer than any screen (show_error, not fatal): the game goes on once the dialog is answered.
Game LongError() {
    Game g;
    Object o{"obj_long_error", {}};
    o.events = {
        {EVENT_STEP, 0,
         [](CInstance* self) {
             std::string report = "A report of 120 lines, the last one at the bottom:";
             // With the heading and the closing line, the message comes to 122 lines.
             for (int i = 1; i <= 120; ++i) report += "\nline " + std::to_string(i) + " of the report";
             report += "\nlast line of the report";
             Line("showing error");
             int32_t showError = -1;
             Code_Function_Find("show_error", &showError);
             // This goes through kxl::Call because the local Call can carry only numbers and the
             // message is a string. The second value, 0.0, is the flag that makes the error
             // non-fatal.
             kxl::Call(self, self, showError, kxl::Value(report.c_str()), kxl::Value(0.0));
             Line("after error");
             Call("game_end", {});
         }},
    };
    g.objects = {o};
    g.rooms.push_back(Room{"rm_long_error", 60, {{0, 0, 0}}, nullptr});
    return g;
}

// A fatal error of the engine's own error path (VM_Error: a surface of width 0) in a step: the game still ends in
// order (its game-end event runs) and the process ends with exit code 1.
Game VmFatal() {
    Game g;
    Object o{"obj_vm_fatal", {}};
    o.events = {
        {EVENT_STEP, 0,
         [](CInstance*) {
             // The event never asks for the end of the game, so a game_end line in the log results
             // from the error alone. The line after this call is logged only if the builtin
             // returns control.
             Call("surface_create", {0, 10});
             Line("after vm fatal");
         }},
        {EVENT_OTHER, 3, [](CInstance*) { Line("game_end"); }},
    };
    g.objects = {o};
    g.rooms.push_back(Room{"rm_vm_fatal", 60, {{0, 0, 0}}, nullptr});
    return g;
}

// A fatal error (a room that does not exist, or through the engine's own error path a surface of width 0), then a
// compiled loop bounded by a builtin that fails: the list it counts is gone, so each count is an error (ignored now
// that the game is ending) and undefined, which every number compares below; the loop never ends.
Game FatalLoop(bool engine) {
    Game g;
    Object o{"obj_counter", {}};
    o.events = {
        {EVENT_STEP, 0,
         [engine](CInstance* self) {
             int32_t create = -1, destroy = -1, size = -1;
             Code_Function_Find("ds_list_create", &create);
             Code_Function_Find("ds_list_destroy", &destroy);
             Code_Function_Find("ds_list_size", &size);
             kxl::Value list = kxl::Call(self, self, create);
             // The handle is kept after the list is destroyed, and the loop below goes on using
             // it.
             kxl::Call(self, self, destroy, list);
             if (engine) Call("surface_create", {0, 10});
             else Call("room_goto", {99});
             Line("counting");
             // The condition is evaluated on each pass, so the size builtin is called every time
             // round. The empty body leaves that call as the only place where the engine gets
             // control. "counted" is logged only if the loop is left normally.
             for (kxl::Value i(0); kxl::Lt(i, kxl::Call(self, self, size, list)); i += 1) {}
             Line("counted");
         }},
        {EVENT_OTHER, 3, [](CInstance*) { Line("game_end"); }},
    };
    g.objects = {o};
    g.rooms.push_back(Room{"rm_counter", 60, {{0, 0, 0}}, nullptr});
    return g;
}

// Covers the shortest path through creation code, create and step. No event asks for the end, so
// whoever runs this scenario has to limit the run.
Game Headless() {
    Game g;
    Object o{"obj_h", {}};
    o.events = {{EVENT_CREATE, 0, [](CInstance*) { Line("create"); }},
                {EVENT_STEP, 0, [](CInstance*) { Line("step"); }}};
    g.objects = {o};
    g.rooms.push_back(Room{"rm_h", 60, {{0, 0, 0}}, [] { Line("creation_code"); }});
    return g;
}

Game Crash() {
    Game g;
    Object o{"obj_crash", {}};
    o.events = {{EVENT_STEP, 0, [](CInstance*) {
                     // The frame is still linked when the signal is raised, so a handler that
                     // walks g_pStackTraceHead finds this event's name there.
                     StackTraceFrame frame{g_pStackTraceHead, "kxl_Object_obj_crash_Step_0", 4};
                     g_pStackTraceHead = &frame;
                     Line("about to crash");
                     std::raise(SIGSEGV);
                 }}};
    g.objects = {o};
    g.rooms.push_back(Room{"rm_crash", 60, {{0, 0, 0}}, nullptr});
    return g;
}

Game Chain(const char* name) {
    Game g;
    // The step lambda captures nothing and runs after Chain has returned, so it reads the text
    // from a static. A second call overwrites it, which means that only the most recently built
    // chain game has its own name.
    static std::string text;
    text = std::string("running ") + name;
    Object o{"obj_chain", {}};
    o.events = {{EVENT_STEP, 0, [](CInstance*) {
                     Line(text);
                     Call("game_end", {});
                 }}};
    g.objects = {o};
    g.rooms.push_back(Room{"rm_chain", 60, {{0, 0, 0}}, nullptr});
    return g;
}

Game Pace() {
    Game g;
    static int64_t start;
    Object o{"obj_pacer", {}};
    o.events = {{EVENT_STEP, 0, [](CInstance*) {
                     // Both readings are taken in the same phase of a step, so the span covers 288
                     // whole steps. At the room's speed of 144 that should take 2 seconds and give
                     // a rate close to 144.
                     if (g_Run.stepCount == 0) start = Subsystem::Timer_GetMicroseconds();
                     if (g_Run.stepCount == 288) {
                         double seconds = (Subsystem::Timer_GetMicroseconds() - start) / 1e6;
                         char text[128];
                         std::snprintf(text, sizeof text, "steps=288 seconds=%.4f rate=%.2f", seconds, 288 / seconds);
                         Line(text);
                         Call("game_end", {});
                     }
                 }}};
    g.objects = {o};
    g.rooms.push_back(Room{"rm_pace", 144, {{0, 0, 0}}, nullptr});
    return g;
}

// Logs, every step, what the input builtins report: keys and mouse buttons pressed (+) and released (-), wheel
// notches, the mouse position when it moved and the keyboard string when it changed. Escape ends the game, as
// does the step limit in TESSARA_INPUT_STEPS (default 1800). With TESSARA_INPUT_INJECT set, the begin-step
// event feeds a fixed series of window messages, as the window procedure would. TESSARA_INPUT_SPEED sets the room's
// speed (default 60 steps a second): a playback takes its input from the recording step by step, so it need not wait
// out the live run's time.
Game Input() {
    Game g;
    static std::string lastText;
    static int lastX, lastY, limit;
    lastText.clear();
    // A position no mouse will report marks that nothing has been read yet. The first reading is
    // then stored without being logged as a movement.
    lastX = lastY = -100000;
    const char* steps = std::getenv("TESSARA_INPUT_STEPS");
    // atoi returns 0 for text that is not a number, so an unset, unreadable, zero or negative
    // value falls back to 1800.
    limit = steps && std::atoi(steps) > 0 ? std::atoi(steps) : 1800;
    Object o{"obj_input", {}};
    o.events = {
        {EVENT_CREATE, 0, [](CInstance*) { Line("input ready"); }},
        {EVENT_STEP, 1,
         [](CInstance*) {
             if (!std::getenv("TESSARA_INPUT_INJECT")) return;
             // The one argument a is written to the key, character, button and wheel fields alike,
             // so the same helper serves each message type used below.
             auto send = [](int type, int a = 0, int x = 0, int y = 0) {
                 pwin::Message m;
                 m.type = type;
                 m.vk = a;
                 m.ch = (uint16_t)a;
                 m.button = a;
                 m.delta = a;
                 m.x = x;
                 m.y = y;
                 Platform_WindowProc(m);
             };
             // Messages are sent in the begin-step event, ahead of the step event that polls the
             // builtins. Steps 5 and 7 send a press and its release within a single step. Step 12
             // sends Escape, which ends the scenario.
             switch (g_Run.stepCount) {
             case 2: send(pwin::MSG_KEYDOWN, 'A'); send(pwin::MSG_CHAR, 'a'); break;
             case 4: send(pwin::MSG_KEYUP, 'A'); send(pwin::MSG_MOUSEMOVE, 0, 30, 40); break;
             case 5: send(pwin::MSG_BUTTONDOWN, 1, 30, 40); send(pwin::MSG_BUTTONUP, 1, 30, 40); break;
             case 7: send(pwin::MSG_KEYDOWN, 'B'); send(pwin::MSG_CHAR, 'b'); send(pwin::MSG_KEYUP, 'B'); break;
             case 8: send(pwin::MSG_WHEEL, 120); send(pwin::MSG_BUTTONDOWN, 2, 31, 41); break;
             case 10: send(pwin::MSG_BUTTONUP, 2, 31, 41); send(pwin::MSG_CHAR, 8); break;
             case 12: send(pwin::MSG_KEYDOWN, 27); send(pwin::MSG_KEYUP, 27); break;
             default: break;
             }
         }},
        {EVENT_STEP, 0,
         [](CInstance*) {
             // Each token begins with a space and is appended in a fixed order: keys, buttons,
             // wheel, position, text. A press of A that also types a letter in step 2 reads "input
             // step 2 +k65 text=a".
             std::string seen;
             for (int k = 8; k < 256; ++k) {
                 if (Call("keyboard_check_pressed", {(double)k})) seen += " +k" + std::to_string(k);
                 if (Call("keyboard_check_released", {(double)k})) seen += " -k" + std::to_string(k);
             }
             for (int b = 1; b <= 3; ++b) {
                 if (Call("mouse_check_button_pressed", {(double)b})) seen += " +m" + std::to_string(b);
                 if (Call("mouse_check_button_released", {(double)b})) seen += " -m" + std::to_string(b);
             }
             if (Call("mouse_wheel_up", {})) seen += " wheel_up";
             if (Call("mouse_wheel_down", {})) seen += " wheel_down";
             // Window pixels: a recording holds them, and the room position also depends on the window's size.
             int x = (int)Call("device_mouse_raw_x", {0}), y = (int)Call("device_mouse_raw_y", {0});
             if (x != lastX || y != lastY) {
                 if (lastX != -100000) seen += " at " + std::to_string(x) + "," + std::to_string(y);
                 lastX = x;
                 lastY = y;
             }
             std::string text = IO_GetKeyboardString();
             if (text != lastText) seen += " text=" + text;
             // The string is remembered by value, so a deletion counts as a change just as typing
             // does.
             lastText = text;
             // A step without any input logs nothing, which keeps the log down to the steps that
             // matter.
             if (!seen.empty()) Line("input step " + std::to_string(g_Run.stepCount) + seen);
             if (Call("keyboard_check_pressed", {27}) || g_Run.stepCount >= limit) {
                 // If Escape arrives in the same step as the limit, the limit is the reason that
                 // gets logged.
                 Line(g_Run.stepCount >= limit ? "input step limit" : "input end");
                 Call("game_end", {});
             }
         }},
    };
    g.objects = {o};
    const char* speed = std::getenv("TESSARA_INPUT_SPEED");
    g.rooms.push_back(Room{"rm_input", speed && std::atoi(speed) > 0 ? std::atoi(speed) : 60, {{0, 0, 0}}, nullptr});
    return g;
}

// A room that never ends by itself: only a request from outside stops it.
Game Forever() {
    Game g;
    Object o{"obj_idle", {}};
    o.events = {{EVENT_OTHER, 4, [](CInstance*) { Line("running forever"); }},
                {EVENT_OTHER, 3, [](CInstance*) { Line("game_end"); }}};
    g.objects = {o};
    g.rooms.push_back(Room{"rm_idle", 60, {{0, 0, 0}}, nullptr});
    return g;
}

// A game whose first step never returns: its main loop is stuck and never reads a request to end.
Game Stuck() {
    Game g;
    Object o{"obj_stuck", {}};
    o.events = {{EVENT_OTHER, 4, [](CInstance*) { Line("stuck from now on"); }},
                {EVENT_STEP, 0, [](CInstance*) {
                     // Sleeping 20 milliseconds per pass keeps the stuck step from using a whole
                     // processor core.
                     for (;;) Call("sleep", {20});
                 }}};
    g.objects = {o};
    g.rooms.push_back(Room{"rm_stuck", 60, {{0, 0, 0}}, nullptr});
    return g;
}

// A game whose first step waits for a key (or a mouse button) through keyboard_wait (mouse_wait); no input ever
// comes, so only a request to end the program ends the wait.
Game Waiting(const char* builtin) {
    // The name is copied into a static because the step lambda captures nothing and runs after the
    // parameter's lifetime has ended.
    static std::string name;
    name = builtin;
    Game g;
    Object o{"obj_waiting", {}};
    o.events = {{EVENT_STEP, 0, [](CInstance*) {
                     Line("waiting in " + name);
                     Call(name.c_str(), {});
                     Line("the wait ended");
                 }},
                {EVENT_OTHER, 3, [](CInstance*) { Line("game_end"); }}};
    g.objects = {o};
    g.rooms.push_back(Room{"rm_waiting", 60, {{0, 0, 0}}, nullptr});
    return g;
}

// A still frame of distinct regions (filled shapes, a run of points, a blended bar) drawn through the drawing
// builtins. At step 20 the screen, which holds the frame last presented, is saved as "frame.png" in the save
// area; the game ends 90 steps later.
Game Frame() {
    Game g;
    Object o{"obj_frame", {}};
    o.events = {
        {EVENT_DRAW, 0,
         [](CInstance*) {
             // The alpha is set at the start and put back after the bar, since drawing settings
             // carry over from one call to the next and from one frame to the next.
             Call("draw_set_alpha", {1});
             Call("draw_set_colour", {0x00FFFF});
             Call("draw_rectangle", {40, 30, 300, 200, 0});
             Call("draw_set_colour", {0xFF00FF});
             // i / 2 is an integer division, so the points go down one pixel for every two to the
             // right: (320,40), (321,40), (322,41), up to (519,139).
             for (int i = 0; i < 200; i++) Call("draw_point", {320.0 + i, 40.0 + i / 2});
             Call("draw_set_colour", {0x3080F0});
             Call("draw_circle", {480, 300, 90, 0});
             Call("draw_set_alpha", {0.5});
             Call("draw_set_colour", {0xFFFFFF});
             // At half alpha the bar crosses the lower half of the circle and part of its upper
             // half, so the frame holds blended pixels over both the shape and the background.
             Call("draw_rectangle", {20, 260, 620, 330, 0});
             Call("draw_set_alpha", {1});
         }},
        {EVENT_STEP, 0,
         [](CInstance*) {
             // The equality test makes the save happen once. The end at step 110 leaves 90 steps
             // after it, about 3 seconds at the room's speed of 30.
             if (g_Run.stepCount == 20) Line(Command_ScreenSave("frame.png") ? "frame saved" : "frame not saved");
             if (g_Run.stepCount >= 110) {
                 Line("frame end");
                 Call("game_end", {});
             }
         }},
    };
    g.objects = {o};
    g.rooms.push_back(Room{"rm_frame", 30, {{0, 0, 0}}, nullptr});
    return g;
}
// Logs the folder variables scripts read and ends.
Game Folders() {
    Game g;
    Object o{"obj_folders", {}};
    o.events = {{EVENT_STEP, 0, [](CInstance*) {
                     for (const char* name : {"game_save_id", "working_directory", "program_directory",
                                              "temp_directory"}) {
                         QNValue v = QNValue_MakeUndefined();
                         const BuiltinVariableEntry* e = BuiltinVariable_Get(FindBuiltinVariable(name));
                         // The value is read through the variable's getter, with no instance and
                         // index 0. If the name is not found, v stays undefined.
                         if (e) e->getter(nullptr, 0, &v);
                         const char* t = QNValue_GetCString(&v);
                         Line(std::string(name) + "=" + (t ? t : "<none>"));
                         // Freed only after the text has been copied into the log line, because t
                         // may point into the value.
                         QNValue_Free(&v);
                     }
                     Call("game_end", {});
                 }}};
    g.objects = {o};
    g.rooms.push_back(Room{"rm_folders", 60, {{0, 0, 0}}, nullptr});
    return g;
}

// Saves the game into a buffer in its first step and reports the globals section of the save: the number of global
// slots and, when there are none, the number of global-variable flags that follows.
Game SaveFlags() {
    Game g;
    Object o{"obj_save", {}};
    o.events = {{EVENT_STEP, 0, [](CInstance*) {
                     const int id = (int)Call("buffer_create", {1024, 1, 1});
                     Call("game_save_buffer", {(double)id});
                     // The buffer is looked up after the save has been written, so the pointer and
                     // size describe its filled state.
                     const IBuffer* b = BufferTable_Get(id);
                     const uint8_t* p = b ? b->m_pData : nullptr;
                     const size_t size = b ? (size_t)b->m_Size : 0;
                     size_t at = 0;
                     bool ok = p != nullptr;
                     // Checks the bounds before anything is read. Once a skip passes the end, ok
                     // stays false for good: with a size of 1024 and at = 1020, skip(8) reaches
                     // 1028 and fails.
                     auto skip = [&](size_t n) { ok = ok && at + n <= size; at += n; };
                     // Moves past a zero-terminated string. If no terminator is found, the loop
                     // stops at the end of the buffer and skip(1) then clears ok.
                     auto text = [&] {
                         while (ok && at < size && p[at] != 0) ++at;
                         skip(1);
                     };
                     // The cursor moves first and the value is read from the four bytes behind it,
                     // so the check in skip covers the read. memcpy is used because the strings
                     // before it can leave the cursor unaligned. A failed read gives 0.
                     auto s32 = [&] {
                         int32_t v = 0;
                         skip(4);
                         if (ok) std::memcpy(&v, p + at - 4, 4);
                         return v;
                     };
                     // These skips mirror the order in which the save writes its fields. A field
                     // added or resized ahead of the globals section has to be matched here, or
                     // the counts will be read from the wrong place.
                     skip(8 * 4); // version to the caption flag
                     text();
                     skip(2 * 4); // lives and their flag
                     text();
                     skip(8 + 4); // health and its flag
                     text();
                     skip(3 * 4); // cursor, steps, draw events
                     const int32_t slots = s32();
                     Line(ok ? "global slots " + std::to_string(slots) : "save unreadable");
                     // The flag count directly follows the slot count only when there are no
                     // slots; otherwise the slots' contents lie in between.
                     if (ok && slots == 0) Line("global flags " + std::to_string(s32()));
                     // p points into the buffer's data, so the buffer is deleted only after the
                     // last read.
                     Call("buffer_delete", {(double)id});
                     Call("game_end", {});
                 }}};
    g.objects = {o};
    g.rooms.push_back(Room{"rm_save", 60, {{0, 0, 0}}, nullptr});
    return g;
}

// The room's creation code asks for the memory report (debug_event "DumpMemory"), draws the skeleton of an instance
// that does not exist (a console warning of the drawing family) and ends the game.
Game DumpMemory() {
    Game g;
    Object o{"obj_dump", {}};
    g.objects = {o};
    g.rooms.push_back(Room{"rm_dump", 60, {{0, 0, 0}}, [] {
                               int id = -1;
                               // The argument is a string, so the builtin is called directly
                               // rather than through Call. The argument and the result are both
                               // released afterwards.
                               if (Code_Function_Find("debug_event", &id)) {
                                   QNValue text = QNValue_MakeUndefined();
                                   QNValue_SetString(&text, "DumpMemory");
                                   QNValue* argv[1] = {&text};
                                   QNValue result = QNValue_MakeUndefined();
                                   VM_CallBuiltin(nullptr, nullptr, &result, 1, id, argv);
                                   QNValue_Free(&result);
                                   QNValue_Free(&text);
                               }
                               Call("draw_skeleton_instance", {-5, 0, 0, 0, 0, 0, 1, 1, 0, 0, 1});
                               Line("dumped");
                               Call("game_end", {});
                           }});
    return g;
}

// Posts an asynchronous event in its first step; the event's code reads its map through async_load.
Game AsyncEvent() {
    Game g;
    Object o{"obj_async", {}};
    // Both events share this reader and capture it by copy, because the local variable is gone
    // when they run. It returns the map id that async_load holds at that moment.
    auto asyncLoad = [] {
        QNValue v = QNValue_MakeUndefined();
        const BuiltinVariableEntry* e = BuiltinVariable_Get(FindBuiltinVariable("async_load"));
        if (e) e->getter(nullptr, 0, &v);
        double id = ValueToReal(&v);
        QNValue_Free(&v);
        return (int)id;
    };
    o.events = {{EVENT_STEP, 0,
                 [asyncLoad](CInstance*) {
                     Line("step async_load=" + std::to_string(asyncLoad()));
                     // The first step only posts the event, and the end is requested from the next
                     // step on. Subtype 75 matches the handler registered below.
                     if (g_Run.stepCount == 0) Async_PostEvent(DsMap_CreateFromPairs(1, "answer", 42.0, nullptr), 75);
                     else Call("game_end", {});
                 }},
                {EVENT_OTHER, 75, [asyncLoad](CInstance*) {
                     int id = asyncLoad();
                     CDS_Map* m = DsMap_Get(id);
                     double answer = -1;
                     if (m)
                         for (DsMapNode* n = m->FindFirst(); n; n = m->NextInOrder(n)) answer = ValueToReal(&n->value);
                     Line("event async_load " + std::string(id >= 0 ? "set" : "unset") + " answer=" +
                          std::to_string((int)answer));
                 }}};
    g.objects = {o};
    g.rooms.push_back(Room{"rm_async", 60, {{0, 0, 0}}, nullptr});
    return g;
}

// Logs the number of gamepad slots and ends.
Game Pads() {
    Game g;
    Object o{"obj_pads", {}};
    o.events = {{EVENT_STEP, 0, [](CInstance*) {
                     Line("pads " + std::to_string((int)Call("gamepad_get_device_count", {})));
                     Call("game_end", {});
                 }}};
    g.objects = {o};
    g.rooms.push_back(Room{"rm_pads", 60, {{0, 0, 0}}, nullptr});
    return g;
}
} // namespace

// The log is cleared even when the name is unknown, but in that case Build is not reached and the
// engine's tables stay as they were. Uninstall is not called from here, so wrappers of an earlier
// scenario remain until the caller does so. "roomless" installs a game with neither objects nor
// rooms.
bool Install(const std::string& scenario) {
    Log().clear();
    Game g;
    if (scenario == "phases") g = Phases();
    else if (scenario == "rooms") g = Rooms();
    else if (scenario == "errors") g = Errors(false);
    else if (scenario == "fatal") g = Errors(true);
    else if (scenario == "long_error") g = LongError();
    else if (scenario == "vm_fatal") g = VmFatal();
    else if (scenario == "fatal_loop") g = FatalLoop(false);
    else if (scenario == "vm_fatal_loop") g = FatalLoop(true);
    else if (scenario == "headless") g = Headless();
    else if (scenario == "crash") g = Crash();
    else if (scenario == "chain_a") g = Chain("chain_a");
    else if (scenario == "chain_b") g = Chain("chain_b");
    else if (scenario == "pace144") g = Pace();
    else if (scenario == "input") g = Input();
    else if (scenario == "pads") g = Pads();
    else if (scenario == "folders") g = Folders();
    else if (scenario == "async") g = AsyncEvent();
    else if (scenario == "save_flags") g = SaveFlags();
    else if (scenario == "dump_memory") g = DumpMemory();
    else if (scenario == "forever") g = Forever();
    else if (scenario == "stuck") g = Stuck();
    else if (scenario == "keyboard_wait") g = Waiting("keyboard_wait");
    else if (scenario == "mouse_wait") g = Waiting("mouse_wait");
    else if (scenario == "roomless") g = Game{};
    else if (scenario == "frame") g = Frame();
    else return false;
    Build(g);
    return true;
}

} // namespace TestGame
