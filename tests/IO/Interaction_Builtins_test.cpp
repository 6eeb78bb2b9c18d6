// The interaction builtins as scripts call them: keyboard and mouse checks, the key map, clearing and waiting,
// messages, queries and file dialogs (over a scripted dialog back end), the asynchronous dialogs, the
// clipboard and the device_mouse builtins.
#include <fstream>
#include <cstdlib>
#include "InputTestSupport.h"
#include "../Support/DsTestUtil.h"
#include "Code/VM_Error.h"
#include "Debug/InputQuery.h"
#include "Function/Function_Interaction.h"
#include "Graphics/Graphics_Window.h"
#include "Support/LoadSave.h"
#include "IO/IO_Services.h"
#include "os/OS_Dialog.h"
#include "Support/Support_Async.h"
#include "Base/Base_Console.h"
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <deque>
#include <map>

namespace {

void RegisterOnce() {
    static bool done = [] {
        Function_Interaction_Register();
        GR_Window_RegisterBuiltins();
        Platform_RegisterMouseBuiltins();
        return true;
    }();
    (void)done;
}

V CallB(const char* name, std::vector<V> args = {}) {
    RegisterOnce();
    return Call(name, std::move(args));
}

// Dialogs opened so far: asynchronous dialogs open on threads of their own, so the count is read from there too.
std::atomic<size_t> g_dialogsOpened{0};

// A dialog back end that answers from a script and remembers what it was asked. Held, a dialog waits for its
// answer to be let go (an asynchronous one sits open on its own thread meanwhile).
struct ScriptedDialogs : pdlg::Backend {
    std::deque<pdlg::Result> answers;
    std::vector<pdlg::Request> asked;
    std::mutex gate;
    std::condition_variable opened;
    bool held = false;
    int letGo = 0;
    void LetGo(int n) {
        std::lock_guard<std::mutex> lock(gate);
        letGo += n;
        opened.notify_all();
    }
    pdlg::Result Run(const pdlg::Request& r) override {
        std::unique_lock<std::mutex> lock(gate);
        asked.push_back(r);
        g_dialogsOpened.fetch_add(1);
        if (held) {
            opened.wait(lock, [this] { return letGo > 0; });
            --letGo;
        }
        if (answers.empty()) return pdlg::Result{};
        pdlg::Result a = answers.front();
        answers.pop_front();
        return a;
    }
};

struct FakeClipboard : pwin::ClipboardBackend {
    bool has = false;
    std::string text;
    int sets = 0;
    bool HasText() override { return has; }
    std::string GetText() override { return text; }
    void SetText(const std::string& t) override {
        ++sets;
        text = t;
        has = !t.empty();
    }
};

std::vector<std::string>& Boxes() {
    static std::vector<std::string> b;
    return b;
}

// The asynchronous events the asynchronous pass delivered: subtype and the result map as text.
struct DeliveredDialog {
    int subtype;
    std::map<std::string, std::string> map;
};
std::vector<DeliveredDialog>& DeliveredDialogs() {
    static std::vector<DeliveredDialog> d;
    return d;
}
void CaptureDialogEvent(int subtype) {
    DeliveredDialog e{subtype, {}};
    if (CDS_Map* m = DsMap_Get(Async_GetLoadMap())) {
        for (DsMapNode* n = m->FindFirst(); n; n = m->NextInOrder(n)) {
            const char* k = QNValue_GetCString(&n->key);
            if (!k) continue;
            if (const char* v = QNValue_GetCString(&n->value)) e.map[k] = v;
            else {
                char buf[64];
                std::snprintf(buf, sizeof buf, "%g", ValueToReal(&n->value));
                e.map[k] = buf;
            }
        }
    }
    DeliveredDialogs().push_back(e);
}

class InteractionTest : public InputTest {
protected:
    ScriptedDialogs dialogs;
    FakeClipboard clipboard;
    pdlg::Backend* oldDialogs = nullptr;
    void SetUp() override {
        InputTest::SetUp();
        oldDialogs = pdlg::SetBackend(&dialogs);
        pwin::SetClipboardBackend(&clipboard);
        Boxes().clear();
        DeliveredDialogs().clear();
        pwin::SetMessageBoxHook([](const char*, const char* text, const std::vector<std::string>&, int def) {
            Boxes().push_back(text);
            return def;
        });
        Async_SetEventRunner(CaptureDialogEvent);
    }
    void TearDown() override {
        InputQuery_Shutdown();
        Async_SetEventRunner(nullptr);
        pwin::SetMessageBoxHook(nullptr);
        pwin::SetClipboardBackend(nullptr);
        pdlg::SetBackend(oldDialogs);
        InputTest::TearDown();
    }
    static std::string MapText(int map, const char* key) {
        CDS_Map* m = DsMap_Get(map);
        if (!m) return "<no map>";
        DsMapNode* n = m->Find(V(key).p());
        if (!n) return "<no key>";
        if (n->value.kind == VALUE_STRING) return QNValue_GetCString(&n->value);
        char buf[64];
        std::snprintf(buf, sizeof buf, "%g", n->value.val);
        return buf;
    }
    // Runs the frames' asynchronous pass until this many answers have been delivered in all. A pass may deliver
    // more than one: the next dialog opens as the answer before it is delivered, and a scripted one answers at once.
    static void DeliverUntil(size_t count) {
        for (int i = 0; i < 2000 && DeliveredDialogs().size() < count; ++i) {
            Async_ProcessList();
            if (DeliveredDialogs().size() < count) usleep(1000);
        }
    }
};

} // namespace

TEST_F(InteractionTest, KeyboardAndMouseChecks) {
    KeyDown('A');
    Button(3, true);
    IO_StartStep();
    struct Case {
        const char* name;
        int arg;
        double expect;
    };
    const Case cases[] = {
        {"keyboard_check", 'A', 1},           {"keyboard_check", 0, 0},          {"keyboard_check", 1, 1},
        {"keyboard_check", 300, 0},           {"keyboard_check", -5, 0},         {"keyboard_check_pressed", 'A', 1},
        {"keyboard_check_pressed", 1, 1},     {"keyboard_check_released", 0, 1}, {"keyboard_check_released", 'A', 0},
        {"mouse_check_button", 3, 1},         {"mouse_check_button", 0, 0},      {"mouse_check_button", -1, 1},
        {"mouse_check_button", 4, 0},         {"mouse_check_button_pressed", 3, 1},
        {"mouse_check_button_released", 0, 1}, {"keyboard_get_map", 40, 40},
    };
    for (const Case& c : cases) EXPECT_EQ(CallB(c.name, {V(c.arg)}).num(), c.expect) << c.name << " " << c.arg;
    EXPECT_EQ(CallB("device_mouse_check_button", {V(0), V(3)}).num(), 1);
    EXPECT_EQ(CallB("device_mouse_check_button", {V(1), V(3)}).num(), 0);
    EXPECT_EQ(CallB("mouse_wheel_up").num(), 0);
}

// A builtin given fewer arguments than it reads raises the runtime error of a wrong argument count and does nothing:
// no answer, no key mapped or cleared.
TEST_F(InteractionTest, KeyboardMouseAndJoystickBuiltinsRefuseMissingArguments) {
    static std::vector<std::string> errors;
    TErrorReportHook old = Error_SetReportHook([](const char* text, bool) { errors.push_back(text); });
    KeyDown('A');
    IO_StartStep();
    const std::vector<std::pair<const char*, int>> cases = {
        {"keyboard_check", 0},          {"keyboard_check_pressed", 0},   {"keyboard_check_released", 0},
        {"keyboard_check_direct", 0},   {"keyboard_set_numlock", 0},     {"keyboard_key_press", 0},
        {"keyboard_key_release", 0},    {"keyboard_set_map", 1},         {"keyboard_get_map", 0},
        {"keyboard_clear", 0},          {"mouse_check_button", 0},       {"mouse_check_button_pressed", 0},
        {"mouse_check_button_released", 0}, {"mouse_clear", 0},          {"joystick_exists", 0},
        {"joystick_direction", 0},      {"joystick_name", 0},            {"joystick_axes", 0},
        {"joystick_buttons", 0},        {"joystick_has_pov", 0},         {"joystick_check_button", 1},
        {"joystick_xpos", 0},           {"joystick_pov", 0},
    };
    for (const auto& [name, given] : cases) {
        errors.clear();
        std::vector<V> args;
        for (int i = 0; i < given; ++i) args.push_back(V('A'));
        V r = CallB(name, args);
        EXPECT_TRUE(r.isUndef()) << name;
        EXPECT_EQ(errors, (std::vector<std::string>{std::string(name) + "() - wrong number of arguments"})) << name;
    }
    // The double-click flag's argument is optional.
    errors.clear();
    EXPECT_TRUE(CallB("device_mouse_dbclick_enable", {}).isUndef());
    EXPECT_TRUE(errors.empty());
    Error_SetReportHook(old);
    // Nothing was mapped or cleared by the refused calls.
    EXPECT_EQ(CallB("keyboard_get_map", {V('A')}).num(), 'A');
    EXPECT_EQ(CallB("keyboard_check", {V('A')}).num(), 1);
}

// The device_mouse builtins (and their second names) short of arguments: a runtime error naming the builtin, and 0.
TEST_F(InteractionTest, DeviceMouseBuiltinsShortOfArgumentsAreRefused) {
    Button(1, true);
    IO_StartStep();
    static std::vector<std::string> errors;
    errors.clear();
    TErrorReportHook old = Error_SetReportHook([](const char* text, bool) { errors.push_back(text); });
    struct Case {
        const char* name;
        std::vector<V> args;
        const char* error;
    };
    const Case cases[] = {
        {"device_mouse_check_button", {V(0)}, "device_mouse_check_button() - wrong number of arguments"},
        {"Quon_MouseCheckButton", {V(0)}, "device_mouse_check_button() - wrong number of arguments"},
        {"device_mouse_check_button_pressed", {V(0)}, "device_mouse_check_button_pressed() - wrong number of arguments"},
        {"device_mouse_check_button_released", {}, "device_mouse_check_button_released() - wrong number of arguments"},
        {"device_mouse_x", {}, "device_mouse_x() - wrong number of arguments"},
        {"Quon_MouseY", {}, "device_mouse_y() - wrong number of arguments"},
    };
    for (const Case& c : cases) {
        errors.clear();
        EXPECT_EQ(CallB(c.name, c.args).num(), 0) << c.name;
        EXPECT_EQ(errors, std::vector<std::string>{c.error}) << c.name;
    }
    errors.clear();
    EXPECT_EQ(CallB("Quon_MouseCheckButtonPressed", {V(0), V(1)}).num(), 1); // device first, then the button
    EXPECT_TRUE(errors.empty());
    Error_SetReportHook(old);
}

// The splash, message, query and file-name builtins given one argument fewer than they read raise the runtime error
// of a wrong argument count and do nothing: no answer, no dialog or box, no request, input not cleared.
TEST_F(InteractionTest, SplashMessageQueryAndFileBuiltinsRefuseMissingArguments) {
    static std::vector<std::string> errors;
    TErrorReportHook old = Error_SetReportHook([](const char* text, bool) { errors.push_back(text); });
    const std::vector<std::pair<const char*, int>> cases = {
        {"splash_set_caption", 0},    {"splash_set_fullscreen", 0}, {"splash_set_border", 0},
        {"splash_set_size", 1},       {"splash_set_adapt", 0},      {"splash_set_top", 0},
        {"splash_set_color", 0},      {"splash_set_main", 0},       {"splash_set_scale", 0},
        {"splash_set_cursor", 0},     {"splash_set_interrupt", 0},  {"splash_set_stop_key", 0},
        {"splash_set_stop_mouse", 0}, {"splash_show_video", 1},     {"splash_show_image", 1},
        {"splash_show_text", 1},      {"show_image", 2},            {"show_video", 2},
        {"show_text", 3},             {"show_message", 0},          {"show_question", 0},
        {"show_message_async", 0},    {"show_question_async", 0},   {"show_error", 1},
        {"get_string", 1},            {"get_integer", 1},           {"get_string_async", 1},
        {"get_integer_async", 1},     {"get_login_async", 1},       {"get_open_filename", 1},
        {"get_save_filename", 1},     {"get_open_filename_ext", 3}, {"get_save_filename_ext", 3},
    };
    dialogs.answers = {{true, "typed", ""}};
    const size_t openedBefore = g_dialogsOpened.load();
    for (const auto& [name, given] : cases) {
        KeyDown('X');
        IO_StartStep();
        errors.clear();
        std::vector<V> args;
        for (int i = 0; i < given; ++i) args.push_back(V("a"));
        V r = CallB(name, args);
        EXPECT_TRUE(r.isUndef()) << name;
        EXPECT_EQ(errors, (std::vector<std::string>{std::string(name) + "() - wrong number of arguments"})) << name;
        EXPECT_TRUE(IO_KeyDown('X')) << name << " cleared the input";
        KeyUp('X');
        IO_Clear();
    }
    Error_SetReportHook(old);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_TRUE(dialogs.asked.empty());
    EXPECT_EQ(g_dialogsOpened.load(), openedBefore);
}

// vk_anykey (1) and vk_nokey (0) see every key code alike, the lowest and the highest too: held, pressed in its
// first step, released in the step after it goes up, and nothing once it is gone.
TEST_F(InteractionTest, AnyKeyAndNoKeySeeEveryKeyCode) {
    auto check = [&](const char* name, int key) { return CallB(name, {V(key)}).num(); };
    int seen = 0, highest = 0;
    for (int k = 8; k < 256; ++k) {
        KeyDown(k);
        IO_StartStep();
        int down = 0;
        for (int j = 0; j < 256; ++j) down += IO_KeyDown(j) ? 1 : 0;
        if (down == 0) { // a code the window layer does not pass on as itself
            KeyUp(k);
            IO_StartStep();
            IO_StartStep();
            continue;
        }
        ++seen;
        highest = k;
        EXPECT_EQ(check("keyboard_check", 1), 1) << k;
        EXPECT_EQ(check("keyboard_check", 0), 0) << k;
        EXPECT_EQ(check("keyboard_check_pressed", 1), 1) << k;
        EXPECT_EQ(check("keyboard_check_pressed", 0), 0) << k;
        KeyUp(k);
        IO_StartStep();
        EXPECT_EQ(check("keyboard_check", 1), 0) << k;
        EXPECT_EQ(check("keyboard_check_released", 1), 1) << k;
        EXPECT_EQ(check("keyboard_check_released", 0), 0) << k;
        IO_StartStep();
        EXPECT_EQ(check("keyboard_check_released", 1), 0) << k;
        EXPECT_EQ(check("keyboard_check_pressed", 1), 0) << k;
        EXPECT_EQ(check("keyboard_check", 0), 1) << k;
    }
    EXPECT_GT(seen, 200);
    EXPECT_GE(highest, 250);
}

TEST_F(InteractionTest, KeyMapBuiltinsAndSynthesisedKeys) {
    CallB("keyboard_set_map", {V(37), V(39)});
    CallB("keyboard_key_press", {V(37)});
    IO_PumpMessages();
    IO_StartStep();
    EXPECT_EQ(CallB("keyboard_check", {V(39)}).num(), 1);
    EXPECT_EQ(CallB("keyboard_check", {V(37)}).num(), 0);
    CallB("keyboard_key_release", {V(37)});
    IO_PumpMessages(); // the map applies when the message arrives
    CallB("keyboard_unset_map");
    IO_StartStep();
    EXPECT_EQ(CallB("keyboard_check_released", {V(39)}).num(), 1);
    EXPECT_EQ(CallB("keyboard_get_map", {V(37)}).num(), 37);
}

TEST_F(InteractionTest, ClearingAndWaitingPumpTheMessages) {
    KeyDown('K');
    IO_StartStep();
    CallB("keyboard_clear", {V('K')});
    EXPECT_EQ(CallB("keyboard_check", {V('K')}).num(), 0);
    Button(1, true);
    IO_StartStep();
    CallB("mouse_clear", {V(-1)});
    EXPECT_EQ(CallB("mouse_check_button", {V(1)}).num(), 0);

    // keyboard_wait returns once a key message has arrived; scripts see it from the next step on.
    static int polls = 0;
    polls = 0;
    TPump old = IO_SetMessagePump([] {
        if (++polls == 3) Platform_PostKey('W', true);
        Platform_ProcessMessages();
    });
    TSleepMs oldSleep = IO_SetSleep([](int) {});
    CallB("keyboard_wait");
    EXPECT_EQ(polls, 3);
    EXPECT_EQ(CallB("keyboard_check", {V('W')}).num(), 0);
    IO_StartStep();
    EXPECT_EQ(CallB("keyboard_check", {V('W')}).num(), 1);
    polls = 0;
    IO_SetMessagePump([] {
        if (++polls == 2) Button(2, true);
        Platform_ProcessMessages();
    });
    CallB("mouse_wait");
    EXPECT_EQ(polls, 2);
    IO_SetMessagePump(old);
    IO_SetSleep(oldSleep);
    CallB("io_clear");
    EXPECT_EQ(CallB("mouse_check_button", {V(-1)}).num(), 0);
}

TEST_F(InteractionTest, MessagesShowTheTextFormWithHashBreaks) {
    struct Case {
        V arg;
        std::string shown;
    };
    const Case cases[] = {{V(3), "3"}, {V(2.5), "2.50"}, {V("a#b"), "a\rb"}, {V("a\\#b"), "a#b"}};
    for (const Case& c : cases) {
        CallB("show_message", {c.arg});
        ASSERT_FALSE(Boxes().empty());
        EXPECT_EQ(Boxes().back(), c.shown);
    }
    KeyDown('X');
    CallB("show_message", {V("x")});
    IO_StartStep();
    EXPECT_EQ(CallB("keyboard_check", {V('X')}).num(), 0); // input is cleared after a dialog
}

TEST_F(InteractionTest, QueriesOverTheDialogBackEnd) {
    dialogs.answers = {{true, "typed", ""}};
    V s = CallB("get_string", {V("Name #1"), V("def#ault")});
    EXPECT_EQ(s.str(), "typed");
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].kind, pdlg::TEXT_ENTRY);
    EXPECT_EQ(dialogs.asked[0].text, "Name #1"); // the message keeps its '#'
    EXPECT_EQ(dialogs.asked[0].defaultText, "def\rault");

    dialogs.answers = {{false, "", ""}};
    EXPECT_EQ(CallB("get_string", {V("m"), V("d")}).str(), "");
    dialogs.answers = {{false, "", ""}};
    EXPECT_TRUE(CallB("get_integer", {V("m"), V(5)}).isUndef());
    dialogs.answers = {{true, "", ""}};
    EXPECT_EQ(CallB("get_integer", {V("m"), V(5)}).num(), 0);
    dialogs.answers = {{true, "  -12.5e1xyz", ""}};
    EXPECT_EQ(CallB("get_integer", {V("m"), V(5)}).num(), -125);

    dialogs.answers = {{true, "", ""}, {false, "", ""}};
    EXPECT_EQ(CallB("show_question", {V("?")}).num(), 1);
    EXPECT_EQ(CallB("show_question", {V("?")}).num(), 0);

    testing::internal::CaptureStdout();
    EXPECT_EQ(CallB("show_message_ext", {V("a"), V("b"), V("c"), V("d")}).num(), 1);
    EXPECT_EQ(CallB("load_info", {V("f")}).num(), 0);
    EXPECT_TRUE(CallB("show_info").isUndef());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("show_message_ext(str,but1,but2,but3) not impleneted\n"), std::string::npos);
}

// The legacy builtins this platform keeps as named stubs: each writes its own console line, gives its neutral
// result and, where a dialog would have been shown, clears the input. The splash shows succeed silently.
TEST_F(InteractionTest, LegacyStubsAndSplashShows) {
    enum Result { Undefined, Zero, One, Empty };
    struct Case {
        const char* name;
        int args;
        const char* line;
        Result result;
        bool clearsInput;
    };
    const Case cases[] = {
        {"show_info", 0, "show_info(str) not supported\n", Undefined, true},
        {"load_info", 1, "load_info(str) not supported\n", Zero, false},
        {"show_message_ext", 4, "show_message_ext(str,but1,but2,but3) not impleneted\n", One, true},
        {"message_background", 1, "message_background(back) not impleneted\n", Undefined, false},
        {"message_button", 1, "message_button(spr) not impleneted\n", Undefined, false},
        {"message_alpha", 1, "message_alpha(alpha) not impleneted\n", Undefined, false},
        {"message_text_font", 4, "message_text_font(name,size,color,style) not impleneted\n", Undefined, false},
        {"message_button_font", 4, "message_button_font(name,size,color,style) not impleneted\n", Undefined, false},
        {"message_input_font", 4, "message_input_font(name,size,color,style) not impleneted\n", Undefined, false},
        {"message_mouse_color", 1, "message_mouse_color(col) not impleneted\n", Undefined, false},
        {"message_input_color", 1, "message_input_color(col) not impleneted\n", Undefined, false},
        {"message_position", 2, "message_position(x,y) not impleneted\n", Undefined, false},
        {"message_size", 2, "message_size(w,h)not impleneted\n", Undefined, false},
        {"message_caption", 2, "message_caption(show,str) not impleneted\n", Undefined, false},
        {"show_menu", 2, "show_menu(str,default) not implemented.\n", Zero, true},
        {"show_menu_pos", 4, "show_menu_pos(X,Y,str,default) not implemented.\n", Zero, true},
        {"get_color", 1, "get_color(def) is not implemented\n", Zero, true},
        {"get_directory", 1, "get_directory(dname) not implemented.\n", Empty, true},
        {"get_directory_alt", 2, "get_directory_alt(capt,root) not implemented.\n", Empty, true},
        {"splash_show_video", 2, "", Undefined, true},
        {"splash_show_image", 2, "", Undefined, true},
        {"splash_show_text", 2, "", Undefined, true},
        {"show_image", 3, "", Undefined, true},
        {"show_video", 3, "", Undefined, true},
        {"show_text", 4, "", Undefined, true},
        {"splash_set_caption", 1, "", Undefined, false},
        {"splash_set_size", 2, "", Undefined, false},
    };
    static std::vector<std::string> errors;
    TErrorReportHook oldHook = Error_SetReportHook([](const char* text, bool) { errors.push_back(text); });
    for (const Case& c : cases) {
        KeyDown('X');
        IO_StartStep();
        ASSERT_TRUE(IO_KeyDown('X'));
        std::vector<V> args;
        // A file name or caption first, numbers after it (the stubs read none of them).
        for (int i = 0; i < c.args; i++)
            args.push_back(i == 0 && std::string(c.name) != "splash_set_size" ? V("a") : V(0));
        errors.clear();
        testing::internal::CaptureStdout();
        V r = CallB(c.name, args);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, c.line) << c.name;
        const uint32_t kind = c.result == Undefined ? VALUE_UNDEFINED : c.result == Empty ? VALUE_STRING : VALUE_REAL;
        EXPECT_EQ(r.kind(), kind) << c.name;
        if (c.result == Zero || c.result == One) EXPECT_EQ(r.num(), c.result == One ? 1 : 0) << c.name;
        if (c.result == Empty) EXPECT_EQ(r.str(), "") << c.name;
        EXPECT_EQ(IO_KeyDown('X'), !c.clearsInput) << c.name;
        EXPECT_TRUE(errors.empty()) << c.name; // the splash hooks never fail here
        KeyUp('X');
        IO_Clear();
    }
    Error_SetReportHook(oldHook);
}

TEST_F(InteractionTest, LeadingNumbers) {
    struct Case {
        const char* text;
        double value;
    };
    const Case cases[] = {{"12abc", 12}, {"abc", 0}, {"", 0}, {" +3.5", 3.5}, {"1e3", 1000}, {"1e", 1},
                          {".5", 0.5},   {"-", 0},   {"0x10", 0}, {"inf", 0}, {"7.", 7}};
    for (const Case& c : cases) EXPECT_EQ(InputQuery_LeadingNumber(c.text), c.value) << c.text;
}

TEST_F(InteractionTest, FileDialogsAddTheChosenPathToTheAllowLists) {
    dialogs.answers = {{true, "/somewhere/else/picture.png", ""}};
    V p = CallB("get_open_filename", {V("Images|*.png;*.jpg|All files|*.*"), V("start.png")});
    EXPECT_EQ(p.str(), "/somewhere/else/picture.png");
    EXPECT_TRUE(SandboxAllowList_Contains(eSandbox_Read, "/somewhere/else/picture.png"));
    EXPECT_FALSE(SandboxAllowList_Contains(eSandbox_Write, "/somewhere/else/picture.png"));
    const pdlg::Request& r = dialogs.asked.back();
    ASSERT_EQ(r.filters.size(), 2u);
    EXPECT_EQ(r.filters[0], (std::pair<std::string, std::string>{"Images", "*.png;*.jpg"}));
    EXPECT_EQ(r.initialName, "start.png");

    dialogs.answers = {{true, "/out/notes", ""}};
    V s = CallB("get_save_filename_ext", {V("Text|*.txt"), V("n"), V("/out"), V("Save it")});
    EXPECT_EQ(s.str(), "/out/notes.txt");
    EXPECT_TRUE(SandboxAllowList_Contains(eSandbox_Write, "/out/notes.txt"));
    EXPECT_EQ(dialogs.asked.back().title, "Save it");
    EXPECT_EQ(dialogs.asked.back().initialFolder, "/out");

    dialogs.answers = {{false, "", ""}};
    EXPECT_EQ(CallB("get_open_filename", {V(""), V("")}).str(), "");

    struct Ext {
        const char* filter;
        const char* ext;
    };
    const Ext exts[] = {{"Text|*.txt", "txt"}, {"Images|*.png;*.jpg", "png"}, {"*.txt", ""}, {"All|*.*", ""}, {"", ""}};
    for (const Ext& e : exts) EXPECT_EQ(Dialog_DefaultExtension(e.filter), e.ext) << e.filter;
}

// The save dialog confirms overwriting the name it was given; when the default extension is added afterwards and
// that file exists, the replacement is asked about before the name is given back.
TEST_F(InteractionTest, SaveDialogAsksBeforeReplacingTheNameWithItsExtension) {
    char tmpl[] = "/tmp/tessara_dialog_XXXXXX";
    std::string dir = mkdtemp(tmpl);
    std::ofstream(dir + "/foo.png") << "image";
    dialogs.answers = {{true, dir + "/foo", ""}, {false, "", ""}};
    EXPECT_EQ(CallB("get_save_filename", {V("Images|*.png"), V("foo")}).str(), "");
    ASSERT_EQ(dialogs.asked.back().kind, pdlg::QUESTION);
    EXPECT_EQ(dialogs.asked.back().text, "'" + dir + "/foo.png' already exists. Do you want to replace it?");
    EXPECT_FALSE(SandboxAllowList_Contains(eSandbox_Write, (dir + "/foo.png").c_str()));
    dialogs.answers = {{true, dir + "/foo", ""}, {true, "", ""}};
    EXPECT_EQ(CallB("get_save_filename", {V("Images|*.png"), V("foo")}).str(), dir + "/foo.png");
    size_t asked = dialogs.asked.size();
    dialogs.answers = {{true, dir + "/new", ""}};
    EXPECT_EQ(CallB("get_save_filename", {V("Images|*.png"), V("new")}).str(), dir + "/new.png");
    EXPECT_EQ(dialogs.asked.size(), asked + 1); // nothing to replace: no question
    if (std::system(("rm -rf '" + dir + "'").c_str()) != 0) {}
}

TEST_F(InteractionTest, AsynchronousDialogsOneAtATimeWithTheirOwnIds) {
    dialogs.answers = {{true, "12abc", ""}, {true, "", ""}};
    dialogs.held = true;
    size_t openedBefore = g_dialogsOpened.load();
    int first = (int)CallB("get_integer_async", {V("How many?"), V(3)}).num();
    int second = (int)CallB("show_question_async", {V("Sure?")}).num();
    EXPECT_NE(first, second);
    EXPECT_EQ(InputQuery_PendingCount(), 2);
    // The ids come from the asynchronous request list's counter, which every other request shares.
    EXPECT_EQ(Async_NextId(), second + 1);
    // While the first dialog is open, passes deliver nothing and the second waits its turn.
    for (int i = 0; i < 2000 && g_dialogsOpened.load() == openedBefore; ++i) usleep(1000);
    for (int i = 0; i < 5; ++i) Async_ProcessList();
    EXPECT_TRUE(DeliveredDialogs().empty());
    EXPECT_EQ(g_dialogsOpened.load(), openedBefore + 1);
    dialogs.LetGo(1);
    DeliverUntil(1);
    ASSERT_GE(DeliveredDialogs().size(), 1u);
    DeliveredDialog d = DeliveredDialogs()[0];
    dialogs.LetGo(1);
    EXPECT_EQ(d.subtype, 63);
    EXPECT_EQ(d.map["id"], std::to_string(first));
    EXPECT_EQ(d.map["result"], "12abc");
    EXPECT_EQ(d.map["value"], "12");
    EXPECT_EQ(d.map["status"], "1");
    EXPECT_EQ(Async_GetLoadMap(), -1);
    DeliverUntil(2);
    ASSERT_EQ(DeliveredDialogs().size(), 2u);
    d = DeliveredDialogs()[1];
    EXPECT_EQ(d.map["id"], std::to_string(second));
    EXPECT_EQ(d.map["result"], "1");
    EXPECT_EQ(d.map["value"], "1");
    EXPECT_EQ(dialogs.asked.size(), 2u);
    EXPECT_EQ(InputQuery_PendingCount(), 0);
    EXPECT_EQ(Async_Count(), 0);
    dialogs.held = false;

    // Cancelled input and a message: status 0 with an empty result, and the message's acknowledgement.
    dialogs.answers = {{false, "ignored", ""}, {true, "", ""}};
    int input = (int)CallB("get_string_async", {V("Name?"), V("x")}).num();
    int message = (int)CallB("show_message_async", {V("Hello")}).num();
    DeliverUntil(4);
    ASSERT_EQ(DeliveredDialogs().size(), 4u);
    d = DeliveredDialogs()[2];
    EXPECT_EQ(d.map["id"], std::to_string(input));
    EXPECT_EQ(d.map["status"], "0");
    EXPECT_EQ(d.map["result"], "");
    EXPECT_EQ(d.map["value"], "0");
    d = DeliveredDialogs()[3];
    EXPECT_EQ(d.map, (std::map<std::string, std::string>{{"id", std::to_string(message)}, {"status", "1"}}));

    // A login confirmed without a user name reports status 0 but keeps the password; with one, its length + 1.
    dialogs.answers = {{true, "", "secret"}, {true, "bob", "pw2"}};
    CallB("get_login_async", {V("bob"), V("pw")});
    DeliverUntil(5);
    ASSERT_EQ(DeliveredDialogs().size(), 5u);
    d = DeliveredDialogs()[4];
    EXPECT_EQ(d.map["status"], "0");
    EXPECT_EQ(d.map["username"], "");
    EXPECT_EQ(d.map["password"], "secret");
    EXPECT_EQ(dialogs.asked.back().defaultText, "bob");
    EXPECT_EQ(dialogs.asked.back().password, "pw");
    CallB("get_login_async", {V(""), V("")});
    DeliverUntil(6);
    ASSERT_EQ(DeliveredDialogs().size(), 6u);
    d = DeliveredDialogs()[5];
    EXPECT_EQ(d.map["status"], "4");
    EXPECT_EQ(d.map["username"], "bob");
    EXPECT_EQ(d.map["password"], "pw2");
}

// With no dialog program on the search path a query counts as cancelled, modal or asynchronous, and the runner's
// console says so (where its lines go: the "-output" file, the debugger), not standard output alone.
TEST_F(InteractionTest, WithoutADialogProgramQueriesCountAsCancelledOnTheConsole) {
    static std::vector<std::string> lines;
    lines.clear();
    static const ConsoleTap tap{[] { return true; }, [](const char* text) { lines.push_back(text); }};
    Console_SetTap(&tap);
    const char* oldPath = std::getenv("PATH");
    std::string savedPath = oldPath ? oldPath : "";
    char empty[] = "/tmp/tessara_nopath_XXXXXX";
    ASSERT_NE(mkdtemp(empty), nullptr);
    setenv("PATH", empty, 1);
    pdlg::SetBackend(nullptr);

    EXPECT_EQ(CallB("get_string", {V("Name?"), V("typed")}).str(), "");
    EXPECT_TRUE(CallB("get_integer", {V("How many?"), V(5)}).isUndef());
    int id = (int)CallB("get_string_async", {V("Name?"), V("x")}).num();
    DeliverUntil(1);
    // A program can tell beforehand that no file window can be shown.
    EXPECT_EQ(CallB("file_dialog_available", {}).num(), 0);

    pdlg::SetBackend(&dialogs);
    EXPECT_EQ(CallB("file_dialog_available", {}).num(), 1);
    if (oldPath) setenv("PATH", savedPath.c_str(), 1);
    else unsetenv("PATH");
    rmdir(empty);
    Console_SetTap(nullptr);
    ASSERT_EQ(DeliveredDialogs().size(), 1u);
    EXPECT_EQ(DeliveredDialogs()[0].map["id"], std::to_string(id));
    EXPECT_EQ(DeliveredDialogs()[0].map["status"], "0");
    EXPECT_EQ(DeliveredDialogs()[0].map["result"], "");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string(pdlg::kNoDialogToolLine)), 3) << lines.size();
}

TEST_F(InteractionTest, AsynchronousDialogsEndWithTheGame) {
    // An answer that never comes keeps its request, and every dialog queued behind it, pending; the game's end
    // withdraws them all undelivered.
    // The back end outlives the test: the dialog's thread may still be leaving it when the test ends.
    static struct Silent : pdlg::Backend {
        std::atomic<bool> release{false};
        pdlg::Result Run(const pdlg::Request&) override {
            while (!release) usleep(1000);
            return pdlg::Result{true, "late", ""};
        }
    } silent;
    silent.release = false;
    pdlg::SetBackend(&silent);
    CallB("get_string_async", {V("a"), V("")});
    CallB("show_message_async", {V("b")});
    for (int i = 0; i < 20; ++i) Async_ProcessList();
    EXPECT_TRUE(DeliveredDialogs().empty());
    EXPECT_EQ(InputQuery_PendingCount(), 2);
    Async_EndAll();
    EXPECT_EQ(InputQuery_PendingCount(), 0);
    EXPECT_EQ(Async_Count(), 0);
    silent.release = true; // the dialog closes after its request is gone: nothing is delivered
    usleep(20000);
    Async_ProcessList();
    EXPECT_TRUE(DeliveredDialogs().empty());
    pdlg::SetBackend(&dialogs);
}

TEST_F(InteractionTest, ClipboardOverTheFake) {
    EXPECT_EQ(CallB("clipboard_has_text").num(), 0);
    EXPECT_EQ(CallB("clipboard_get_text").str(), "");
    CallB("clipboard_set_text", {V("héllo")});
    EXPECT_EQ(CallB("clipboard_has_text").num(), 1);
    EXPECT_EQ(CallB("clipboard_get_text").str(), "héllo");
    CallB("clipboard_set_text", {V("")});
    EXPECT_EQ(CallB("clipboard_has_text").num(), 0);
    EXPECT_EQ(CallB("clipboard_set_text").num(), 0);
}
