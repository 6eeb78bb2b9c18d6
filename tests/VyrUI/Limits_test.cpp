// The toolkit's scripts given values at the limits (huge, infinite and NaN numbers, ids that name no window or
// frame, containers nested in themselves, very deep trees, very long titles, areas larger than a surface): each
// call returns, raises no runtime error and leaves the toolkit in a state it can draw. Calls that could hang or
// crash the process run in a child process under a time limit, so a fault fails the test instead of stopping it.
#include "EditorRoom.h"
#include "Graphics_API/Graphics_Services.h"
#include <cmath>
#include <csignal>
#include <functional>
#include <limits>
#include <string>
#include <sys/wait.h>

namespace {
const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
} // namespace

class Limits : public EditorRoom {
protected:
    // Runs body in a child process forked from this one; it must end within the limit without a failed
    // expectation, a signal or a sanitizer report. Returns what went wrong, empty when nothing did.
    std::string InChild(unsigned seconds, const std::function<void()>& body) {
        std::fflush(stdout);
        std::fflush(stderr);
        pid_t pid = fork();
        if (pid == 0) {
            std::signal(SIGALRM, SIG_DFL);
            alarm(seconds);
            body();
            bool failed = ::testing::Test::HasFailure() || !Errors().empty();
            for (const std::string& e : Errors()) std::fprintf(stderr, "runtime error: %s\n", e.c_str());
            std::fflush(stdout);
            std::fflush(stderr);
            _exit(failed ? 1 : 0);
        }
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        if (WIFSIGNALED(status))
            return WTERMSIG(status) == SIGALRM ? "no return within " + std::to_string(seconds) + " s"
                                               : "killed by signal " + std::to_string(WTERMSIG(status));
        if (WEXITSTATUS(status) != 0) return "failed (exit code " + std::to_string(WEXITSTATUS(status)) + ")";
        return "";
    }

    static bool Finite(const std::vector<double>& r) {
        for (double v : r)
            if (!std::isfinite(v)) return false;
        return true;
    }
    // The window lies inside the 640 x 544 GUI and is at least its minimum size (98 x 41 with the default skin).
    static void ExpectFitted(const std::vector<double>& r, const std::string& what) {
        ASSERT_TRUE(Finite(r)) << what;
        EXPECT_GE(r[0], 1) << what;
        EXPECT_GE(r[1], 1) << what;
        EXPECT_LT(r[2], 640) << what;
        EXPECT_LT(r[3], 544) << what;
        EXPECT_GE(r[2] - r[0], 98) << what;
        EXPECT_GE(r[3] - r[1], 41) << what;
    }
};

using Rectangle = std::vector<double>;

TEST_F(Limits, TheFittingKeepsItsResultsForOrdinaryValues) {
    // (script, window rectangle as created, argument, rectangle after the call); the GUI is 640 x 544.
    struct Case {
        TScriptFunction script;
        Rectangle created; // x, y, width, height
        double value;
        Rectangle expected;
    } cases[] = {
        {kxl_Script_VyrUI_window_set_width, {100, 50, 200, 150}, 10, {100, 50, 198, 200}},    // the minimum width
        {kxl_Script_VyrUI_window_set_height, {100, 50, 200, 150}, 10, {100, 50, 300, 91}},    // the minimum height
        {kxl_Script_VyrUI_window_set_width, {600, 50, 300, 100}, 300, {339, 50, 639, 150}},   // slides left
        {kxl_Script_VyrUI_window_set_width, {600.5, 50, 300, 100}, 300, {339.5, 50, 639.5, 150}},
        {kxl_Script_VyrUI_window_set_width, {100, 50, 200, 100}, 5000, {1, 50, 639, 150}},    // slides, then shrinks
        {kxl_Script_VyrUI_window_set_height, {100, 300, 200, 100}, 400, {100, 143, 300, 543}},
        {kxl_Script_VyrUI_window_set_x, {100, 50, 200, 100}, -50, {1, 50, 201, 150}},
        {kxl_Script_VyrUI_window_set_x, {100, 50, 200, 100}, 500, {439, 50, 639, 150}},
        {kxl_Script_VyrUI_window_set_x, {100, 50, 50, 100}, 300, {300, 50, 398, 150}},         // widened to 98 first
        {kxl_Script_VyrUI_window_set_x, {100, 50, 50, 100}, 600, {600, 50, 698, 150}},         // the minimum: not slid
        {kxl_Script_VyrUI_window_set_y, {100, 50, 200, 100}, 0, {100, 1, 300, 101}},
        {kxl_Script_VyrUI_window_set_y, {100, 50, 200, 100}, 10000, {100, 443, 300, 543}},
    };
    for (const Case& c : cases) {
        kxl::Value w = Run(kxl_Script_VyrUI_window_create, c.created[0], c.created[1], c.created[2], c.created[3]);
        Run(c.script, w, c.value);
        EXPECT_EQ(Rect(w), c.expected) << "created at " << c.created[0] << ", " << c.created[1] << " with " << c.value;
        Run(kxl_Script_VyrUI_window_destroy, w);
    }
    // The step's fitting: a window 1000 wide at (32, 32) slides left to fit 638 wide; one of the minimum width past
    // the right edge stays where it is; one left of the GUI comes back to 1.
    kxl::Value wide = Run(kxl_Script_VyrUI_window_create, 32, 32, 1000, 240);
    kxl::Value narrow = Run(kxl_Script_VyrUI_window_create, 700, 32, 98, 100);
    kxl::Value left = Run(kxl_Script_VyrUI_window_create, -20, 300, 300, 100);
    Frame();
    EXPECT_EQ(Rect(wide), (Rectangle{1, 32, 639, 272}));
    EXPECT_EQ(Rect(narrow), (Rectangle{700, 32, 798, 132}));
    EXPECT_EQ(Rect(left), (Rectangle{1, 300, 301, 400}));
}

TEST_F(Limits, WindowGeometryAtTheLimitsReturnsAndFits) {
    const double values[] = {1e7, 1e9, 1e300, kInf, -kInf, kNaN, -1e300, 9007199254740993.0};
    const TScriptFunction setters[] = {kxl_Script_VyrUI_window_set_x, kxl_Script_VyrUI_window_set_y,
                                       kxl_Script_VyrUI_window_set_width, kxl_Script_VyrUI_window_set_height};
    const char* names[] = {"set_x", "set_y", "set_width", "set_height"};
    for (double v : values)
        for (int s = 0; s < 4; ++s) {
            std::string what = std::string(names[s]) + "(" + std::to_string(v) + ")";
            EXPECT_EQ(InChild(20,
                              [&] {
                                  kxl::Value w = Run(kxl_Script_VyrUI_window_create, 100, 50, 200, 150);
                                  Run(setters[s], w, v);
                                  Frame();
                                  ExpectFitted(Rect(w), what);
                              }),
                      "")
                << what;
        }
    // A window created that far off keeps its size and comes into the GUI at its first step.
    for (double v : values) {
        std::string what = "created at " + std::to_string(v);
        EXPECT_EQ(InChild(20,
                          [&] {
                              kxl::Value w = Run(kxl_Script_VyrUI_window_create, v, v, 300, 200);
                              Frame();
                              ExpectFitted(Rect(w), what);
                          }),
                  "")
            << what;
    }
}

TEST_F(Limits, APopUpMenuOpenedFarOffSlidesBackAtOnce) {
    kxl::Value m = Run(kxl_Script_VyrUI_menu_create);
    Run(kxl_Script_VyrUI_menu_add_item, m, "First");
    Run(kxl_Script_VyrUI_menu_add_item, m, "Second");
    // An ordinary place near the right edge: moved left until its right edge is at 639.
    Run(kxl_Script_VyrUI_menu_open, m, 600, 10);
    Frame();
    double pw = Number(Field(m, KXL_INSTANCE(page_width))) + Number(Field(m, KXL_INSTANCE(shortcut_width)));
    ASSERT_GT(pw, 0);
    EXPECT_EQ(kxl::GetBuiltin(nullptr, nullptr, m, KXL_BUILTIN_VAR(x)).Real() + pw, 639);
    for (double v : {1e7, 1e9, 1e300, kInf, kNaN}) {
        std::string what = "opened at " + std::to_string(v);
        EXPECT_EQ(InChild(20,
                          [&] {
                              Run(kxl_Script_VyrUI_menu_open, m, v, v);
                              Frame(2);
                              double x = kxl::GetBuiltin(nullptr, nullptr, m, KXL_BUILTIN_VAR(x)).Real();
                              double y = kxl::GetBuiltin(nullptr, nullptr, m, KXL_BUILTIN_VAR(y)).Real();
                              EXPECT_TRUE(std::isfinite(x) && std::isfinite(y)) << what;
                              EXPECT_LT(x + pw, 640) << what;
                              EXPECT_LT(y, 544) << what;
                          }),
                  "")
            << what;
    }
}

TEST_F(Limits, WindowAndFrameScriptsLeaveIdsThatAreNotTheirsAlone) {
    kxl::Value w = Run(kxl_Script_VyrUI_window_create, 100, 50, 200, 150);
    kxl::Value f = Run(kxl_Script_VyrUI_frame_create, w, 5, 5, 100, 80);
    kxl::Value b = Run(kxl_Script_VyrUI_button_create, f, 2, 2, 40, 20);
    Frame();
    // 0 is the controller's object (and what getters answer for "none"), 1 the window object, 100000 the controller
    // itself; the button and the frame are ids of the wrong kind for the window scripts. A fraction, or a number
    // past 32 bits whose low bits are the window's or the frame's id, names neither.
    const kxl::Value ids[] = {kxl::Value(0), kxl::Value(-1), kxl::Value("abc"), kxl::Value(1), kxl::Value(2), kxl::Value(100000),
                              kxl::Value(kNaN), b, f, kxl::Value(w.Real() + 0.5), kxl::Value(f.Real() + 0.5),
                              kxl::Value(w.Real() + 4294967296.0), kxl::Value(f.Real() + 4294967296.0)};
    const TScriptFunction windowScripts[] = {
        kxl_Script_VyrUI_window_close,   kxl_Script_VyrUI_window_open,     kxl_Script_VyrUI_window_destroy,
        kxl_Script_VyrUI_window_select,  kxl_Script_VyrUI_window_focus,    kxl_Script_VyrUI_window_maximize,
        kxl_Script_VyrUI_window_center,  kxl_Script_VyrUI_window_set_x,    kxl_Script_VyrUI_window_set_width,
        kxl_Script_VyrUI_window_set_title, kxl_Script_VyrUI_window_get_width, kxl_Script_VyrUI_window_get_inner_x1};
    const TScriptFunction frameScripts[] = {kxl_Script_VyrUI_frame_destroy,    kxl_Script_VyrUI_frame_set_x,
                                            kxl_Script_VyrUI_frame_set_visible, kxl_Script_VyrUI_frame_set_depth,
                                            kxl_Script_VyrUI_frame_set_frame,  kxl_Script_VyrUI_frame_get_width,
                                            kxl_Script_VyrUI_frame_mouse_over, kxl_Script_VyrUI_frame_is_visible_global,
                                            kxl_Script___VyrUI_redraw};
    std::string failures = InChild(30, [&] {
        for (const kxl::Value& id : ids) {
            for (TScriptFunction s : windowScripts)
                if (id.Real() != b.Real() || s != kxl_Script_VyrUI_window_destroy) EXPECT_EQ(Number(Run(s, id, 10)), 0);
            for (TScriptFunction s : frameScripts)
                if (id.Real() != f.Real()) EXPECT_EQ(Number(Run(s, id, 10)), 0);
            Frame();
        }
        EXPECT_EQ(Rect(w), (Rectangle{100, 50, 300, 200}));
        EXPECT_EQ(Number(Field(w, KXL_INSTANCE(closed))), 0);
        EXPECT_EQ(Call("instance_exists", {f}).Real(), 1);
        EXPECT_EQ(Call("instance_exists", {b}).Real(), 1);
        EXPECT_EQ(Call("instance_exists", {kxl::Value(100000)}).Real(), 1);
    });
    EXPECT_EQ(failures, "");
}

// Two frames whose parent fields are written straight to name each other, past the setters' check: the walks up
// the chain end, and the frames count as hidden, while a frame two deep on the root is shown.
// The scripts of every widget family, given a widget of another kind, change nothing and give 0: none moves, hides,
// destroys or writes into a widget that is not its own kind (an input box's tab order put it into the tab ring), nor
// takes a list box's items or a menu's entries for its own, nor reads a list the widget does not have (that read as
// list 0, the toolkit's list of windows, which adding an item filled and clearing the items emptied).
TEST_F(Limits, EveryWidgetFamilyLeavesOtherKindsAlone) {
    OtherKinds k = MakeOtherKinds();
    const std::string before = OtherKindsState(k);
    struct Family {
        const char* prefix;
        int scripts; // at least this many
        std::vector<kxl::Value> others;
        const char* skip = nullptr; // scripts that take no widget first (a tree view's node scripts take a node)
    } families[] = {
        {"VyrUI_listbox_", 50, {k.window, k.inner, k.button, k.bar, k.inputbox, k.label, k.menu}},
        {"VyrUI_inputbox_", 80, {k.window, k.inner, k.button, k.bar, k.listbox, k.label, k.menu}},
        {"VyrUI_scrollbar_", 30, {k.window, k.inner, k.button, k.listbox, k.inputbox, k.label, k.menu}},
        {"VyrUI_slider_", 30, k.All()},
        {"VyrUI_button_", 30, {k.window, k.inner, k.bar, k.listbox, k.inputbox, k.label, k.menu}},
        {"VyrUI_checkbox_", 20, k.All()},
        {"VyrUI_radiobox_", 20, k.All()},
        {"VyrUI_label_", 20, {k.window, k.inner, k.button, k.bar, k.listbox, k.inputbox, k.menu}},
        {"VyrUI_progressbar_", 15, k.All()},
        {"VyrUI_image_", 20, k.All()},
        {"VyrUI_colorbar_", 8, k.All()},
        {"VyrUI_panel_", 15, k.All()},
        {"VyrUI_menu_", 30, {k.window, k.inner, k.button, k.bar, k.listbox, k.inputbox, k.label}},
        {"VyrUI_menustrip_", 30, k.All()},
        {"VyrUI_treeview_", 40, k.All(), "VyrUI_treeview_node_"},
    };
    for (const Family& f : families) {
        EXPECT_GE(CallFamilyOn(f.prefix, f.others, f.skip), f.scripts) << f.prefix;
        EXPECT_EQ(OtherKindsState(k), before) << f.prefix;
        EXPECT_TRUE(Errors().empty()) << f.prefix << ": " << Errors().front();
        Errors().clear();
    }
}

TEST_F(Limits, FramesWrittenToHoldEachOtherAreWalkedToAnEnd) {
    kxl::Value a = Run(kxl_Script_VyrUI_frame_create, -1, 10, 10, 200, 200);
    kxl::Value b = Run(kxl_Script_VyrUI_frame_create, a, 5, 5, 100, 100);
    kxl::Value c = Run(kxl_Script_VyrUI_frame_create, b, 5, 5, 50, 50);
    Run(kxl_Script_VyrUI_button_create, c, 2, 2, 40, 20, "In");
    Frame();
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_frame_is_visible_global, c)), 1);
    std::string failures = InChild(30, [&] {
        kxl::Set(nullptr, nullptr, a, KXL_INSTANCE(frame), b);
        Move(20, 20);
        Frame(2);
        EXPECT_EQ(Number(Run(kxl_Script_VyrUI_frame_is_visible_global, c)), 0);
        EXPECT_EQ(Number(Run(kxl_Script_VyrUI_frame_is_visible_global, a)), 0);
    });
    EXPECT_EQ(failures, "");
}

TEST_F(Limits, DestroyingAWindowOrAFrameTakesEverythingInIt) {
    // Window > frame > frame > button, and frame > frame > button on the root.
    kxl::Value w = Run(kxl_Script_VyrUI_window_create, 100, 50, 300, 250);
    kxl::Value f1 = Run(kxl_Script_VyrUI_frame_create, w, 5, 5, 200, 200);
    kxl::Value f2 = Run(kxl_Script_VyrUI_frame_create, f1, 5, 5, 150, 150);
    kxl::Value b = Run(kxl_Script_VyrUI_button_create, f2, 2, 2, 40, 20);
    kxl::Value r1 = Run(kxl_Script_VyrUI_frame_create, -1, 400, 300, 200, 200);
    kxl::Value r2 = Run(kxl_Script_VyrUI_frame_create, r1, 5, 5, 150, 150);
    kxl::Value rb = Run(kxl_Script_VyrUI_button_create, r2, 2, 2, 40, 20);
    Frame();
    Run(kxl_Script_VyrUI_window_destroy, w);
    Run(kxl_Script_VyrUI_frame_destroy, r1);
    for (const kxl::Value& gone : {w, f1, f2, b, r1, r2, rb}) EXPECT_EQ(Call("instance_exists", {gone}).Real(), 0) << gone.Real();
    Frame();
    EXPECT_TRUE(List(kxl::Global(KXL_GLOBAL(VYRUI_BACK_COMPONENT_LIST))).empty());
}

TEST_F(Limits, AFrameCannotBePutInsideItself) {
    kxl::Value w = Run(kxl_Script_VyrUI_window_create, 100, 50, 300, 250);
    kxl::Value f1 = Run(kxl_Script_VyrUI_frame_create, w, 5, 5, 200, 200);
    kxl::Value f2 = Run(kxl_Script_VyrUI_frame_create, f1, 5, 5, 150, 150);
    kxl::Value f3 = Run(kxl_Script_VyrUI_frame_create, f2, 5, 5, 100, 100);
    Frame();
    std::string failures = InChild(20, [&] {
        Run(kxl_Script_VyrUI_frame_set_frame, f1, f1);
        Run(kxl_Script_VyrUI_frame_set_frame, f1, f3);
        Run(kxl_Script_VyrUI_frame_set_frame, f2, f3);
        EXPECT_EQ(Number(Field(f1, KXL_INSTANCE(frame))), w.Real());
        EXPECT_EQ(Number(Field(f2, KXL_INSTANCE(frame))), f1.Real());
        Run(kxl_Script_VyrUI_frame_set_x, f3, 7);
        Frame();
        EXPECT_EQ(Number(Run(kxl_Script_VyrUI_frame_get_relative_x, f3)), 105 + 5 + 5 + 7);
        EXPECT_EQ(Number(Run(kxl_Script_VyrUI_frame_get_window, f3)), w.Real());
        EXPECT_EQ(Number(Run(kxl_Script_VyrUI_frame_is_visible_global, f3)), 1);
        // Moving the innermost frame out to the window is no cycle.
        Run(kxl_Script_VyrUI_frame_set_frame, f3, w);
        EXPECT_EQ(Number(Field(f3, KXL_INSTANCE(frame))), w.Real());
        Frame();
    });
    EXPECT_EQ(failures, "");
}

// Frames nest only as deep as the surface stack can draw them, with a list box (one more surface) in the innermost:
// a deeper frame is refused with a console line, by create and by set_frame, in a window and on the root, so
// nothing reports a full surface stack and a chain of 30 does not end the game.
TEST_F(Limits, FramesNestNoDeeperThanTheyCanBeDrawn) {
    std::string failures = InChild(60, [&] {
        static std::vector<std::string> graphicsErrors;
        GR_SetErrorHandler([](const char* text, bool) { graphicsErrors.push_back(text); });
        kxl::Value w = Run(kxl_Script_VyrUI_window_create, 100, 50, 400, 350);
        for (const kxl::Value& top : {w, kxl::Value(-1)}) {
            std::vector<double> made;
            kxl::Value parent = top;
            Console_Configure("", "", false); // the consoles write to standard output while it is read
            testing::internal::CaptureStdout();
            for (int i = 0; i < 30; ++i) {
                kxl::Value f = Run(kxl_Script_VyrUI_frame_create, parent, 2, 2, 300 - 4 * i, 250 - 4 * i);
                if (Number(f) < 0) continue;
                made.push_back(Number(f));
                parent = f;
            }
            std::fflush(stdout);
            std::string console = testing::internal::GetCapturedStdout();
            Console_Configure("", "", true);
            EXPECT_EQ(made.size(), 6u) << Number(top);
            EXPECT_NE(console.find("VyrUI_frame_create: frames cannot nest deeper than 6"), std::string::npos) << console;
            kxl::Value lb = Run(kxl_Script_VyrUI_listbox_create, parent, 1, 1, 120, 80);
            Run(kxl_Script_VyrUI_listbox_add_item, lb, "item");
            Frame(2);
        }
        // Moving a chain: three frames under a chain of three fit, four do not (the frame stays where it was).
        auto chain = [&](const kxl::Value& in, int n) {
            std::vector<kxl::Value> c{Run(kxl_Script_VyrUI_frame_create, in, 0, 0, 100, 100)};
            while ((int)c.size() < n) c.push_back(Run(kxl_Script_VyrUI_frame_create, c.back(), 0, 0, 100, 100));
            return c;
        };
        std::vector<kxl::Value> a = chain(w, 3), b = chain(-1, 4);
        Run(kxl_Script_VyrUI_frame_set_frame, b[0], a[2]);
        EXPECT_EQ(Number(Field(b[0], KXL_INSTANCE(frame))), -1);
        Run(kxl_Script_VyrUI_frame_set_frame, b[1], a[2]);
        EXPECT_EQ(Number(Field(b[1], KXL_INSTANCE(frame))), a[2].Real());
        Run(kxl_Script_VyrUI_listbox_create, b[3], 1, 1, 50, 50);
        Frame(2);
        EXPECT_TRUE(graphicsErrors.empty()) << graphicsErrors.front();
    });
    EXPECT_EQ(failures, "");
}

TEST_F(Limits, ScrollBarsAndSlidersNeverHoldNaN) {
    kxl::Value s = Run(kxl_Script_VyrUI_scrollbar_create, -1, 10, 10, 200, 1);
    const TScriptFunction setters[] = {kxl_Script_VyrUI_scrollbar_set_bar_position, kxl_Script_VyrUI_scrollbar_set_value,
                                       kxl_Script_VyrUI_scrollbar_set_length, kxl_Script_VyrUI_scrollbar_set_max_value};
    for (TScriptFunction setter : setters)
        for (double v : {kNaN, kInf, -kInf, 1e300}) {
            Run(kxl_Script_VyrUI_scrollbar_set_max_value, s, 100);
            Run(kxl_Script_VyrUI_scrollbar_set_length, s, 200);
            Run(kxl_Script_VyrUI_scrollbar_set_value, s, 50);
            Run(setter, s, v);
            Frame();
            double pos = Number(Run(kxl_Script_VyrUI_scrollbar_get_bar_position, s));
            double value = Number(Run(kxl_Script_VyrUI_scrollbar_get_value, s));
            double maxValue = Number(Run(kxl_Script_VyrUI_scrollbar_get_max_value, s));
            double maxPos = Number(Run(kxl_Script_VyrUI_scrollbar_get_max_position, s));
            EXPECT_TRUE(std::isfinite(pos) && std::isfinite(value) && std::isfinite(maxValue) && std::isfinite(maxPos)) << v;
            EXPECT_GE(pos, 0) << v;
            EXPECT_LE(pos, maxPos) << v;
            EXPECT_GE(value, 0) << v;
            EXPECT_LE(value, maxValue) << v;
        }
    // A slider's range with a NaN or infinite bound stays ordered, and the value inside it.
    kxl::Value sl = Run(kxl_Script_VyrUI_slider_create, -1, 10, 100, 200, 0);
    const double bounds[][2] = {{kNaN, 10}, {10, kNaN}, {-kInf, 10}, {0, kInf}, {kNaN, kNaN}};
    for (const auto& r : bounds) {
        Run(kxl_Script_VyrUI_slider_set_value, sl, 5);
        Run(kxl_Script_VyrUI_slider_set_range, sl, r[0], r[1]);
        Frame();
        double lo = Number(Run(kxl_Script_VyrUI_slider_get_min_value, sl));
        double hi = Number(Run(kxl_Script_VyrUI_slider_get_max_value, sl));
        double value = Number(Run(kxl_Script_VyrUI_slider_get_value, sl));
        EXPECT_TRUE(std::isfinite(lo) && std::isfinite(hi) && std::isfinite(value)) << r[0] << ", " << r[1];
        EXPECT_LE(lo, hi) << r[0] << ", " << r[1];
        EXPECT_GE(value, lo) << r[0] << ", " << r[1];
        EXPECT_LE(value, hi) << r[0] << ", " << r[1];
    }
}

TEST_F(Limits, AListBoxEnabledAgainGetsItsBarsBackAndAShortOneKeepsItsThumbOnTheTrack) {
    kxl::Value lb = Run(kxl_Script_VyrUI_listbox_create, -1, 10, 10, 150, 100);
    for (int i = 0; i < 20; ++i) Run(kxl_Script_VyrUI_listbox_add_item, lb, "item");
    Frame();
    ASSERT_EQ(Number(Field(lb, KXL_INSTANCE(sb_ver_enabled))), 1);
    Run(kxl_Script_VyrUI_listbox_set_enabled, lb, 0);
    Frame();
    EXPECT_EQ(Number(Field(lb, KXL_INSTANCE(sb_ver_enabled))), 0);
    Run(kxl_Script_VyrUI_listbox_set_enabled, lb, 1);
    Frame();
    EXPECT_EQ(Number(Field(lb, KXL_INSTANCE(sb_ver_enabled))), 1);

    // A list box lower than its shortest thumb: the thumb stays at the start of the track.
    kxl::Value low = Run(kxl_Script_VyrUI_listbox_create, -1, 200, 10, 150, 30);
    for (int i = 0; i < 20; ++i) Run(kxl_Script_VyrUI_listbox_add_item, low, "item");
    Frame();
    EXPECT_GE(Number(Field(low, KXL_INSTANCE(sb_ver_pos))), 0);
}

TEST_F(Limits, DeepTreesAreWalkedWithoutRecursion) {
    std::string failures = InChild(120, [&] {
        // A generic tree 8,000 levels deep: counted and destroyed.
        kxl::Value root = Run(kxl_Script_VyrUI_tree_create);
        kxl::Value n = root;
        for (int i = 0; i < 8000; ++i) n = Run(kxl_Script_VyrUI_tree_create, n);
        EXPECT_EQ(Number(Run(kxl_Script_VyrUI_tree_get_size, root)), 8001);
        Run(kxl_Script_VyrUI_tree_destroy, root);
        EXPECT_EQ(Call("ds_exists", {n, kxl::Value(1)}).Real(), 0);

        // A tree view whose rows form a chain of 4,000 open nodes: measured, drawn and passed over by the pointer.
        // The chain is built apart from the view and hung under its root at the end, so that building it does not
        // measure the whole chain at every node.
        kxl::Value tv = Run(kxl_Script_VyrUI_treeview_create, -1, 10, 10, 300, 200);
        kxl::Value top = Run(kxl_Script_VyrUI_treeview_add_node, tv, "root");
        kxl::Value chain = Run(kxl_Script_VyrUI_tree_create);
        for (const char* key : {"open", "icon", "icon_sub", "ind", "menu", "on_select", "on_dbclick"})
            Call("ds_map_set", {chain, kxl::Value(key), kxl::Value(std::string(key) == "open" ? 1 : (std::string(key) == "icon_sub" || std::string(key) == "ind") ? 0 : -1)});
        Call("ds_map_set", {chain, kxl::Value("name"), kxl::Value("chain")});
        kxl::Value last = chain;
        for (int i = 0; i < 4000; ++i) last = Run(kxl_Script_VyrUI_treeview_add_node, tv, "n", last);
        Call("ds_list_add", {Call("ds_map_find_value", {top, kxl::Value("nodes")}), chain});
        Call("ds_map_set", {chain, kxl::Value("parent"), top});
        Run(kxl_Script_VyrUI_treeview_add_node, tv, "end", last);
        EXPECT_EQ(Number(Run(kxl_Script_VyrUI_treeview_get_node_count, tv)), 4003);
        Move(60, 20);
        Frame(2);
        EXPECT_GT(Number(Field(tv, KXL_INSTANCE(item_y))), 4000 * Number(Field(tv, KXL_INSTANCE(item_height))));
        Run(kxl_Script_VyrUI_treeview_destroy, tv);
        Frame();
    });
    EXPECT_EQ(failures, "");
}

TEST_F(Limits, AVeryLongTitleIsShortenedOnce) {
    kxl::Value w = Run(kxl_Script_VyrUI_window_create, 100, 50, 300, 150);
    // Ordinary titles: the longest beginning that fits, its last two characters given for "...".
    Run(kxl_Script_VyrUI_window_set_title, w, "A title far too long for a window of three hundred pixels");
    Frame();
    std::string cut = Field(w, KXL_INSTANCE(title_cut)).Text() ? Field(w, KXL_INSTANCE(title_cut)).Text() : "";
    ASSERT_GT(cut.size(), 3u);
    EXPECT_EQ(cut.substr(cut.size() - 3), "...");
    Call("draw_set_font", {Field(w, KXL_INSTANCE(title_font))});
    double avail = 300 - 8 - Call("string_width", {kxl::Value("W")}).Real() - 2 * 40;
    std::string kept = cut.substr(0, cut.size() - 3);
    std::string title = "A title far too long for a window of three hundred pixels";
    EXPECT_LE(Call("string_width", {kxl::Value(title.substr(0, kept.size() + 2).c_str())}).Real(), avail);
    EXPECT_GT(Call("string_width", {kxl::Value(title.substr(0, kept.size() + 3).c_str())}).Real(), avail);
    Run(kxl_Script_VyrUI_window_set_title, w, "Short");
    Frame();
    EXPECT_STREQ(Field(w, KXL_INSTANCE(title_cut)).Text(), "Short");
    // 4,000 characters: shortened at once, not again at every frame (shortening it a character at a time in every
    // frame took seconds a frame).
    std::string failures = InChild(5, [&] {
        Run(kxl_Script_VyrUI_window_set_title, w, std::string(4000, 'x').c_str());
        Frame(5);
        std::string c = Field(w, KXL_INSTANCE(title_cut)).Text() ? Field(w, KXL_INSTANCE(title_cut)).Text() : "";
        EXPECT_GT(c.size(), 3u);
        EXPECT_LT(c.size(), 200u);
    });
    EXPECT_EQ(failures, "");
}

TEST_F(Limits, AreasLargerThanASurfaceAreNotDrawn) {
    kxl::Value f = Run(kxl_Script_VyrUI_frame_create, -1, 10, 10, 20000, 100);
    kxl::Value lb = Run(kxl_Script_VyrUI_listbox_create, -1, 10, 150, 100, 20000);
    kxl::Value tv = Run(kxl_Script_VyrUI_treeview_create, -1, 200, 150, 20000, 100);
    Run(kxl_Script_VyrUI_treeview_add_node, tv, "node");
    Run(kxl_Script_VyrUI_listbox_add_item, lb, "item");
    Frame(2);
    EXPECT_TRUE(Errors().empty()) << (Errors().empty() ? "" : Errors().front());
    // Back to an ordinary size, each is drawn again.
    Run(kxl_Script_VyrUI_frame_set_width, f, 100);
    Frame();
    EXPECT_EQ(Call("surface_exists", {Field(f, KXL_INSTANCE(surf))}).Real(), 1);
    (void)lb;
}

TEST_F(Limits, ASecondStartReleasesTheListsOfTheFirst) {
    kxl::Value windows = kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_LIST));
    kxl::Value components = kxl::Global(KXL_GLOBAL(VYRUI_BACK_COMPONENT_LIST));
    kxl::Value tabs = kxl::Global(KXL_GLOBAL(VYRUI_INPUTBOX_TAB));
    Run(kxl_Script_VyrUI_init);
    for (const kxl::Value& old : {windows, components, tabs}) {
        bool reused = Number(old) == Number(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_LIST))) ||
                      Number(old) == Number(kxl::Global(KXL_GLOBAL(VYRUI_BACK_COMPONENT_LIST))) ||
                      Number(old) == Number(kxl::Global(KXL_GLOBAL(VYRUI_INPUTBOX_TAB)));
        if (!reused) EXPECT_EQ(Call("ds_exists", {old, kxl::Value(2)}).Real(), 0) << old.Real();
    }
    // The three lists of the second start are three live lists.
    for (int32_t slot : {KXL_GLOBAL(VYRUI_WINDOW_LIST), KXL_GLOBAL(VYRUI_BACK_COMPONENT_LIST), KXL_GLOBAL(VYRUI_INPUTBOX_TAB)})
        EXPECT_EQ(Call("ds_exists", {kxl::Global(slot), kxl::Value(2)}).Real(), 1);
    Frame();
}

TEST_F(Limits, AHiddenSliderMovedInDepthRedrawsItsHolder) {
    kxl::Value f = Run(kxl_Script_VyrUI_frame_create, -1, 10, 10, 300, 200);
    kxl::Value s = Run(kxl_Script_VyrUI_slider_create, f, 10, 10, 100, 0);
    Run(kxl_Script_VyrUI_slider_set_visible, s, 0);
    Frame();
    kxl::Set(nullptr, nullptr, f, KXL_INSTANCE(surf_update), 0);
    Run(kxl_Script_VyrUI_slider_set_depth, s, 5);
    EXPECT_EQ(Number(Field(f, KXL_INSTANCE(surf_update))), 1);
}

TEST_F(Limits, ATreeViewGivesUpItsHoverClaimWhenThePointerLeaves) {
    kxl::Value tv = Run(kxl_Script_VyrUI_treeview_create, -1, 100, 100, 200, 150);
    Run(kxl_Script_VyrUI_treeview_add_node, tv, "A node with a name");
    Frame();
    // Over the first row's name, then well away from the tree view.
    for (int y = 100; y < 140; y += 2) {
        Move(140, y);
        Frame();
        if (Number(kxl::Global(KXL_GLOBAL(VYRUI_TREEVIEW_MOUSE_OVER))) == tv.Real()) break;
    }
    ASSERT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_TREEVIEW_MOUSE_OVER))), tv.Real());
    Move(500, 400);
    Frame(2);
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_TREEVIEW_MOUSE_OVER))), -1); // the update shows no hand for it
}
