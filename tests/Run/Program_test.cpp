// End-to-end runs of the runner binary on the test games: start-up lines, the frame step's order, room changes,
// runtime errors, headless mode, the restart loop and the frame rate.
#include "Graphics_API/PNG_Main.h"
#include "Platform/MemoryManager.h"
#include <gtest/gtest.h>
#include <chrono>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {
struct RunResult {
    int code = -1;
    std::string out;
    std::vector<std::string> lines;
};

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tessara_program_XXXXXX";
        dir_ = mkdtemp(tmpl);
        for (const char* s : {"phases", "rooms", "errors", "fatal", "headless", "chain_a", "chain_b", "pace144", "crash", "forever", "roomless", "input", "pads", "folders", "async", "vm_fatal", "stuck", "fatal_loop", "vm_fatal_loop", "save_flags", "dump_memory", "keyboard_wait", "mouse_wait"})
            std::ofstream(Game(s)) << "test game\n";
    }
    void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }

    std::string Game(const std::string& name) const { return dir_ + "/" + name + ".game"; }
    std::string File(const std::string& name) const { return dir_ + "/" + name; }

    RunResult Run(const std::string& args, const std::string& env = "") const {
        RunResult r;
        std::string cmd = "cd " + dir_ + " && " + env + " SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy " RUN_TEST_GAME " " + args +
                          " 2>/dev/null";
        FILE* p = popen(cmd.c_str(), "r");
        if (!p) return r;
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
        int status = pclose(p);
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.lines = Split(r.out);
        return r;
    }
    static std::vector<std::string> Split(const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
    static std::string Read(const std::string& path) {
        std::ifstream f(path);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    // Starts the test runner with these arguments, its output thrown away; its process id, or -1.
    static pid_t Spawn(std::vector<std::string> args) {
        args.insert(args.begin(), RUN_TEST_GAME);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        if (posix_spawn(&pid, RUN_TEST_GAME, &actions, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }
    // Runs the test runner in the test folder with no file allowed past `fileBytes` bytes (a full disk as the run
    // sees it: a write past the limit fails with EFBIG, the limit's signal ignored), `env` added to the environment;
    // its standard output and exit code.
    RunResult RunWithFileLimit(std::vector<std::string> args, const std::vector<std::string>& env, long fileBytes) const {
        args.insert(args.begin(), RUN_TEST_GAME);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> envText = env;
        envText.push_back("SDL_VIDEODRIVER=dummy");
        envText.push_back("SDL_AUDIODRIVER=dummy");
        for (char** e = environ; *e; ++e) envText.push_back(*e);
        std::vector<char*> envp;
        for (std::string& e : envText) envp.push_back(e.data());
        envp.push_back(nullptr);
        RunResult r;
        int out[2];
        if (pipe(out) != 0) return r;
        pid_t pid = fork();
        if (pid == 0) {
            dup2(out[1], 1);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 2);
            close(out[0]);
            close(out[1]);
            if (chdir(dir_.c_str()) != 0) _exit(126);
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit = {(rlim_t)fileBytes, (rlim_t)fileBytes};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
            execve(RUN_TEST_GAME, argv.data(), envp.data());
            _exit(127);
        }
        close(out[1]);
        char buf[4096];
        ssize_t n;
        while ((n = read(out[0], buf, sizeof buf)) > 0) r.out.append(buf, (size_t)n);
        close(out[0]);
        int status = 0;
        if (pid > 0 && waitpid(pid, &status, 0) == pid) r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.lines = Split(r.out);
        return r;
    }
    // Asks done() every 20 ms until it answers true or the seconds have passed; its last answer.
    template <typename F> static bool WaitFor(F done, double seconds) {
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return done();
    }
    // Waits up to `seconds` for the process to end and collects it; false, with the process killed, when it did not.
    static bool Reaped(pid_t pid, int* status, double seconds) {
        bool ended = false;
        WaitFor([&] { return ended = ended || waitpid(pid, status, WNOHANG) == pid; }, seconds);
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, status, 0);
        }
        return ended;
    }
    // The lines of `lines` that are in `wanted`, in their order.
    static std::vector<std::string> Only(const std::vector<std::string>& lines, const std::vector<std::string>& wanted) {
        std::vector<std::string> r;
        for (const std::string& l : lines)
            for (const std::string& w : wanted)
                if (l == w) r.push_back(l);
        return r;
    }
    // True when every needle appears in the text, in this order.
    static bool InOrder(const std::string& text, const std::vector<std::string>& needles, std::string* missing) {
        size_t at = 0;
        for (const std::string& n : needles) {
            size_t f = text.find(n, at);
            if (f == std::string::npos) {
                *missing = n;
                return false;
            }
            at = f + n.size();
        }
        return true;
    }

    std::string dir_;
};

const std::vector<std::string> kStartupLines = {
    "Create Error Form\n",
    "\n***************************************\n*     Quon Games Runner v1.0(999)[r32908]    *\n"
    "***************************************\t \n",
    // The header pre-scan registers every builtin family, each announced in its turn.
    "Get Resolution\nHighScore..Game..Math..Graphic..Action..File..Resource..Interaction..3D..Particle..Misc..DS..Sound.."
    "Physics..Gamepad..",
    "Buffers..Networking..Shaders..Quon..Fini\n", "Create Window\n", "Init Graphics\n", "GR_D3D_Init()\n",
    "Background_InitTextures()\n", "Sprite_InitTextures()\n", "Font_InitTextures()\n", "IO Init\n",
    "Process Messages\n", "Splash!\n",
    "Start Frame\n", "Part Create Textures\n", "Debug Init Remote Interface\n", "VM Init\n", "Create Score Form\n",
    "Create Load Form\n", "Do The Work\n", "LoadGameData()\n", "PrepareGame()\n", "Run_Start\n",
    "**********************************.\nEntering main loop.\n**********************************.\n",
};
} // namespace

TEST_F(ProgramTest, StartUpLinesComeInOrderOnStandardOutputAndTheOutputFile) {
    RunResult r = Run("-game " + Game("phases") + " -debugoutput " + File("main.log") + " -output " + File("out.log"));
    EXPECT_EQ(r.code, 0);
    std::string missing;
    EXPECT_TRUE(InOrder(r.out, kStartupLines, &missing)) << "missing: " << missing << "\n" << r.out;
    // The start-up lines come through the debug console, which writes to the "-output" file once it is live;
    // the main console's lines (the game's log) go to the "-debugoutput" file.
    std::string out = Read(File("out.log")), main = Read(File("main.log"));
    EXPECT_TRUE(InOrder(out, kStartupLines, &missing)) << "missing in -output file: " << missing;
    EXPECT_EQ(out.find("room_creation_code"), std::string::npos);
    EXPECT_NE(main.find("room_creation_code\n"), std::string::npos);
    EXPECT_EQ(main.find("Entering main loop."), std::string::npos);
    // The game start ends with the memory manager's total, once, after the first room's creation code.
    size_t total = main.find("Total memory used = ");
    EXPECT_NE(total, std::string::npos) << main;
    EXPECT_GT(total, main.find("room_creation_code\n")) << main;
    EXPECT_EQ(main.find("Total memory used = ", total + 1), std::string::npos) << main;
    // The game's folder, fixed as the working directory when the game loads, framed by two rules.
    const std::string rule(73, '#');
    std::string game = Game("phases");
    std::string pwd = rule + "\n####!!!!$$$$$$ pwd - " + game.substr(0, game.rfind('/') + 1) + "\n" + rule + "\n";
    EXPECT_NE(main.find(pwd), std::string::npos) << main;
}

TEST_F(ProgramTest, WithoutDebugOutputTheStartUpStepsAreQuiet) {
    RunResult r = Run("-game " + Game("phases"));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out.find("Create Error Form"), std::string::npos);
    EXPECT_EQ(r.out.find("Entering main loop."), std::string::npos);
    EXPECT_NE(r.out.find("room_creation_code"), std::string::npos);
}

TEST_F(ProgramTest, ADisplayThatNeverAnswersIsSaidAndTheGameRunsWithoutAWindow) {
    // A named display that is asked again for a few seconds and never answers: the console says why there is no
    // window, and the game still runs its steps to its end.
    RunResult r;
    std::string cmd = "cd " + dir_ + " && SDL_VIDEODRIVER=x11 DISPLAY=:65000 SDL_AUDIODRIVER=dummy " RUN_TEST_GAME
                      " -game " + Game("phases") + " 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
    int status = pclose(p);
    ASSERT_TRUE(WIFEXITED(status)) << r.out;
    EXPECT_NE(r.out.find("Could not open the display ("), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("): the game runs without a window\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("game_end"), std::string::npos) << r.out;
}

TEST_F(ProgramTest, FrameStepPhasesRunInTheirFixedOrder) {
    RunResult r = Run("-game " + Game("phases"));
    ASSERT_EQ(r.code, 0) << r.out;
    const std::vector<std::string> expected = {
        // Room start: instance creation, game start, the room's creation code, room start.
        "pre_create", "create", "game_start", "room_creation_code", "room_start",
        // Step 1: the alarm (set to 2) counts down; the instance moves left by 4 each step from x = 10.
        "begin_step 1", "step", "end_step",
        "begin_step 2", "alarm_0", "step", "end_step",
        // Step 3: x is -2 after the motion phase: outside the room (once) and on its boundary.
        "begin_step 3", "step", "outside_room", "boundary", "end_step",
        // Step 4: game_end in the step event skips the rest of the step.
        "begin_step 4", "step",
        "room_end", "game_end"};
    std::vector<std::string> wanted = expected;
    wanted.push_back("alarm_0");
    std::vector<std::string> got;
    for (const std::string& l : r.lines) {
        bool known = l.rfind("begin_step", 0) == 0;
        for (const char* w : {"pre_create", "create", "game_start", "room_creation_code", "room_start", "step",
                              "end_step", "alarm_0", "outside_room", "boundary", "room_end", "game_end"})
            known = known || l == w;
        if (known) got.push_back(l);
    }
    EXPECT_EQ(got, expected);
}

TEST_F(ProgramTest, RoomChangesRestartsAndGameRestartAreActedOnAtTheEndOfTheFrame) {
    RunResult r = Run("-game " + Game("rooms"));
    ASSERT_EQ(r.code, 0) << r.out;
    std::vector<std::string> got;
    for (const std::string& l : r.lines)
        if (l.rfind("room_start", 0) == 0 || l.rfind("do ", 0) == 0 || l.rfind("keeper", 0) == 0 ||
            l.find("must not") != std::string::npos)
            got.push_back(l);
    const std::vector<std::string> expected = {
        "keeper created",
        "room_start rm_a keepers=1 walkers=1", "do next",
        "room_start rm_b keepers=1 walkers=1", "do goto 2",
        "room_start rm_c keepers=1 walkers=1", "do restart",
        "room_start rm_c keepers=1 walkers=1", "do game_restart",
        // The game restarts cleanly: the persistent keeper is cleaned up and made again in the first room.
        "keeper clean_up", "keeper game_end x=9",
        "keeper created",
        "room_start rm_a keepers=1 walkers=1", "do next",
        "room_start rm_b keepers=1 walkers=1", "do goto 2",
        "room_start rm_c keepers=1 walkers=1", "do end",
        "keeper clean_up", "keeper game_end x=8"};
    EXPECT_EQ(got, expected);
}

TEST_F(ProgramTest, RuntimeErrorIsFramedWithItsEventAndCallStackAndNoErrorsLetsTheGameGoOn) {
    RunResult r = Run("-game " + Game("errors") + " -noerrors -output " + File("out.log"));
    EXPECT_EQ(r.code, 0);
    const std::string hashes(92, '#'), dashes(92, '-');
    const std::string framed = "ERROR!!! :: " + hashes + "\nERROR in\naction number 1\nof  Step Event0\nfor object obj_faulty:"
                               "\n\n\nCreating instance for non-existing object: 99\n at kxl_Script_spawn_enemy (line 3) - \n" +
                               hashes + "\n" + dashes + "\ncalled from - kxl_Script_spawn_enemy (line 3)\n"
                               "called from - kxl_Object_obj_faulty_Step_0 (line 7)\n\n";
    EXPECT_NE(Read(File("out.log")).find(framed), std::string::npos) << Read(File("out.log"));
    std::string missing;
    EXPECT_TRUE(InOrder(r.out, {framed, "after error\n", "game_end\n"}, &missing)) << missing << "\n" << r.out;
}

TEST_F(ProgramTest, FatalErrorEndsTheGameAtTheEndOfTheFrame) {
    RunResult r = Run("-game " + Game("fatal") + " -noerrors");
    EXPECT_EQ(r.code, 0);
    std::string missing;
    EXPECT_TRUE(InOrder(r.out, {"FATAL ERROR in\naction number 1\nof  Step Event0\nfor object obj_faulty:\n\n\n"
                                "Unexisting room number: 99",
                                "after fatal\n", "game_end\n"},
                        &missing))
        << missing << "\n" << r.out;
    EXPECT_EQ(Only(r.lines, {"after fatal"}).size(), 1u); // no second step
}

TEST_F(ProgramTest, EngineFatalErrorEndsTheGameInOrderWithExitCodeOne) {
    RunResult r = Run("-game " + Game("vm_fatal") + " -noerrors");
    EXPECT_EQ(r.code, 1);
    std::string missing;
    EXPECT_TRUE(InOrder(r.out, {"Can't create a surface with either a width or height of 0", "after vm fatal\n",
                                "game_end\n"},
                        &missing))
        << missing << "\n" << r.out;
    EXPECT_EQ(Only(r.lines, {"after vm fatal"}).size(), 1u); // no second step
}

TEST_F(ProgramTest, AFatalErrorInALoopThatNeverReturnsStillEndsTheProcess) {
    // After a fatal error the step's loop is bounded by a count of a list that is gone: an error (ignored, the game
    // is ending) and undefined, which every number compares below. The loop never returns to the end of the frame;
    // the process must end all the same, soon after the error, with the error printed and exit code 1.
    struct Case {
        const char* game;
        const char* error;
    };
    for (const Case& c : {Case{"fatal_loop", "FATAL ERROR in\naction number 1\nof  Step Event0\nfor object obj_counter:\n\n\n"
                                             "Unexisting room number: 99"},
                          Case{"vm_fatal_loop", "Can't create a surface with either a width or height of 0"}}) {
        SCOPED_TRACE(c.game);
        std::string out = File("out.txt"), err = File("err.txt"), game = Game(c.game);
        std::vector<std::string> args = {RUN_TEST_GAME, "-game", game, "-noerrors", "-noaudio"};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = 0;
        auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(posix_spawn(&pid, RUN_TEST_GAME, &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        bool ended = false;
        while (!(ended = waitpid(pid, &status, WNOHANG) == pid) &&
               std::chrono::steady_clock::now() - start < std::chrono::seconds(40))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        std::string printed = Read(out);
        ASSERT_TRUE(ended) << "the program hung after its fatal error:\n" << printed;
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 1);
        std::string missing;
        EXPECT_TRUE(InOrder(printed, {"ERROR!!! :: ", c.error, "counting\n"}, &missing)) << missing << "\n" << printed;
        EXPECT_EQ(printed.find("counted"), std::string::npos);
        EXPECT_EQ(Only(Split(printed), {"ERROR!!! :: " + std::string(92, '#')}).size(), 1u) << printed;
        EXPECT_NE(Read(err).find("The game did not end within 5 seconds of its fatal error: the program ends here.\n"),
                  std::string::npos)
            << Read(err);
    }
}

TEST_F(ProgramTest, HeadlessExitsRightAfterTheFirstRoomsCreationCode) {
    RunResult r = Run("-game " + Game("headless") + " -headless -debugoutput " + File("main.log"));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out.find("creation_code"), std::string::npos); // nothing on standard output
    std::string main = Read(File("main.log"));
    const std::string rule(73, '#');
    EXPECT_EQ(main, rule + "\n####!!!!$$$$$$ pwd - " + dir_ + "/\n" + rule + "\ncreate\ncreation_code\n");
}

TEST_F(ProgramTest, HeadlessCrashPrintsTheScriptStackAndExitsWithCodeOne) {
    // The room has no creation code, so the headless run goes on to its steps, where the event crashes.
    RunResult r = Run("-game " + Game("crash") + " -headless");
    EXPECT_EQ(r.code, 1);
    std::string missing;
    EXPECT_TRUE(InOrder(r.out, {"Exception detected during headless!\n", "KXL stack frame is!\n",
                                "kxl_Object_obj_crash_Step_0\n", "Failing function is\n"},
                        &missing))
        << missing << "\n" << r.out;
}

TEST_F(ProgramTest, SplashBesideTheGameIsShownForItsFiveFramesBeforeTheGame) {
    std::vector<uint32_t> pixels(64 * 32, 0xFF3366CCu);
    uint8_t* png = nullptr;
    size_t size = 0;
    ASSERT_TRUE(GR_PNG_Encode(pixels.data(), 64, 32, &png, &size));
    std::ofstream(File("splash.png"), std::ios::binary).write(reinterpret_cast<const char*>(png), (std::streamsize)size);
    MemoryManager::Free(png);
    auto start = std::chrono::steady_clock::now();
    RunResult r = Run("-game " + Game("phases"));
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("room_creation_code"), std::string::npos);
    EXPECT_GE(seconds, 2.0); // four of the five frames are held for half a second
}

TEST_F(ProgramTest, MissingGameFileExitsWithCodeOne) {
    RunResult r = Run("-game " + File("absent.game"));
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("Unable to find game!!"), std::string::npos);
}

TEST_F(ProgramTest, ExitSwitchStartsTheNamedGameWhenThisOneEnds) {
    RunResult r = Run("-game \"" + Game("chain_a") + "\" -exit \"" + Game("chain_b") + "\"");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(Only(r.lines, {"running chain_a", "running chain_b"}),
              (std::vector<std::string>{"running chain_a", "running chain_b"}));
}

TEST_F(ProgramTest, FrameWaitHoldsTheRoomSpeed) {
    RunResult r = Run("-game " + Game("pace144"));
    ASSERT_EQ(r.code, 0);
    double seconds = 0, rate = 0;
    for (const std::string& l : r.lines)
        if (std::sscanf(l.c_str(), "steps=288 seconds=%lf rate=%lf", &seconds, &rate) == 2) break;
    std::printf("measured: %.2f steps a second over %.3f s\n", rate, seconds);
    EXPECT_LT(rate, 144 * 1.05); // never faster than the room speed
    // A spinning wait that the system does not schedule in time ends late; on a machine busier than its
    // processor count the lower bound says nothing about the pacing.
    double load = 0;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1) load = 0;
        std::fclose(f);
    }
    if (load > (double)sysconf(_SC_NPROCESSORS_ONLN)) GTEST_SKIP() << "machine overloaded (load " << load << ")";
    // Loose: the load average lags behind a burst of other work, and an unpaced or half-rate loop is still caught.
    EXPECT_GT(rate, 144 * 0.8);
}

TEST_F(ProgramTest, GameWithoutRoomsEndsWithAClearLineInEveryMode) {
    for (const char* mode : {"", " -headless", " -noaudio"}) {
        SCOPED_TRACE(mode);
        RunResult r = Run("-game " + Game("roomless") + mode + " -output " + File("out.log"));
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(Read(File("out.log")).find("The game has no room to run: ending it.\n"), std::string::npos);
        std::remove(File("out.log").c_str());
    }
}

TEST_F(ProgramTest, TerminationSignalsEndTheRunCleanlyInEveryMode) {
    struct Case {
        int sig;
        const char* mode;
    };
    for (Case c : {Case{SIGTERM, "-noaudio"}, Case{SIGTERM, "-headless"}, Case{SIGINT, "-noaudio"},
                   Case{SIGINT, "-headless"}}) {
        SCOPED_TRACE(testing::Message() << "signal " << c.sig << " " << c.mode);
        std::string log = File("main.log");
        std::remove(log.c_str());
        std::string game = Game("forever");
        pid_t pid = Spawn({"-game", game, c.mode, "-debugoutput", log});
        ASSERT_GT(pid, 0);
        // Wait until the room runs, then ask the program to end.
        bool running = WaitFor([&] { return Read(log).find("running forever") != std::string::npos; }, 60);
        EXPECT_TRUE(running);
        kill(pid, c.sig);
        int status = 0;
        bool ended = Reaped(pid, &status, 30);
        ASSERT_TRUE(ended) << "still running after the signal";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_NE(Read(log).find("game_end\n"), std::string::npos) << Read(log); // the game ended through its events
    }
}

// A game waiting in keyboard_wait or mouse_wait, with a window (SDL's dummy driver), ends at a termination
// signal as a running game does: the wait ends with the run, the game-end events run and the exit is clean, well
// inside the grace period after which a stuck program is ended by the signal.
TEST_F(ProgramTest, AWaitForInputEndsAtATerminationSignal) {
    for (const char* scenario : {"keyboard_wait", "mouse_wait"}) {
        SCOPED_TRACE(scenario);
        std::string log = File("wait.log");
        std::remove(log.c_str());
        pid_t pid = Spawn({"-game", Game(scenario), "-noaudio", "-debugoutput", log});
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(WaitFor([&] { return Read(log).find(std::string("waiting in ") + scenario) != std::string::npos; },
                            60));
        kill(pid, SIGTERM);
        int status = 0;
        auto sent = std::chrono::steady_clock::now();
        bool ended = Reaped(pid, &status, 40);
        double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
        ASSERT_TRUE(ended) << "still waiting after the signal";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "ended by the grace period: " << status;
        EXPECT_LT(took, 5.0);
        EXPECT_NE(Read(log).find("the wait ended\n"), std::string::npos) << Read(log);
        EXPECT_NE(Read(log).find("game_end\n"), std::string::npos) << Read(log);
    }
}

TEST_F(ProgramTest, AStuckLoopEndsAtASecondSignalOrAfterTheGracePeriod) {
    // First one signal alone (the grace period ends it), then two in a row (the second ends it at once).
    for (int signals : {1, 2}) {
        SCOPED_TRACE(testing::Message() << signals << " signal(s)");
        std::string log = File("stuck.log");
        std::remove(log.c_str());
        std::string game = Game("stuck");
        pid_t pid = Spawn({"-game", game, "-noaudio", "-debugoutput", log});
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(WaitFor([&] { return Read(log).find("stuck from now on") != std::string::npos; }, 60));
        std::this_thread::sleep_for(std::chrono::milliseconds(200)); // well inside the stuck step
        auto sent = std::chrono::steady_clock::now();
        kill(pid, SIGTERM);
        if (signals == 2) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            kill(pid, SIGINT);
        }
        int status = 0;
        bool ended = Reaped(pid, &status, 40);
        double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
        ASSERT_TRUE(ended) << "a stuck program outlived the signal";
        // Ended by the signal it was sent, as an uncaught one would end it.
        EXPECT_TRUE(WIFSIGNALED(status)) << status;
        if (WIFSIGNALED(status)) EXPECT_EQ(WTERMSIG(status), signals == 2 ? SIGINT : SIGTERM);
        if (signals == 2) EXPECT_LT(took, 5.0);
        else EXPECT_GT(took, 5.0) << "the grace period lets an orderly end finish first";
    }
}

// The program itself (the same entry as tessara) on a compiled test game packed by the data-file builder.
TEST_F(ProgramTest, CompiledTestGameRunsThroughItsRoomsAndEndsAfterAnError) {
    std::string cmd = std::string("cd ") + dir_ + " && SDL_VIDEODRIVER=dummy " RUN_COMPILED_PROGRAM
                      " -noerrors -output " + File("out.log") + " -debugoutput " + File("main.log") + " 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    int status = pclose(p);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    std::vector<std::string> got;
    for (const std::string& l : Split(out))
        if (l.rfind("probe", 0) == 0 || l.rfind("rm_first", 0) == 0 || l == "after error" || l == "game end")
            got.push_back(l);
    const std::vector<std::string> expected = {
        "probe create", "rm_first creation code", "probe room start",
        "probe begin step", "probe step", "probe end step",
        "probe begin step", "probe step",   // room_goto_next: no end step
        "probe create", "probe room start", // rm_second
        "probe begin step", "probe step", "probe end step",
        "probe begin step", "probe step",
        "after error", "game end"};         // rm_third
    EXPECT_EQ(got, expected);
    std::string missing;
    std::string log = Read(File("out.log"));
    EXPECT_TRUE(InOrder(log, kStartupLines, &missing)) << missing;
    // The save area is the game's own from the header on, before any builtin family looks there.
    EXPECT_NE(log.find("SavePrePend = "), std::string::npos);
    EXPECT_NE(log.find("/RunCompiled/\n"), std::string::npos);
    EXPECT_EQ(log.find("/Cobblewick/"), std::string::npos);
    // The running code is the compiled event: its name ends in the number the report gives as the action number.
    EXPECT_TRUE(InOrder(log, {"ERROR!!! :: ", "ERROR in\naction number 0\nof  Step Event0\nfor object obj_faulty:\n\n\n"
                                              "Creating instance for non-existing object: 99\n",
                              "called from - kxl_Object_obj_faulty_Step_0 (line 3)\n"},
                        &missing))
        << missing << "\n" << log;
}

TEST_F(ProgramTest, CompiledTestGameHeadlessEndsAfterTheFirstRoomsCreationCode) {
    // Headless, show_debug_message's lines stay off standard output: "-debugoutput" collects them.
    std::string cmd = std::string("cd ") + dir_ + " && " RUN_COMPILED_PROGRAM " -headless -debugoutput main.log 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    int status = pclose(p);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string log = Read(File("main.log"));
    EXPECT_NE(log.find("rm_first creation code"), std::string::npos) << log;
    EXPECT_EQ(log.find("probe step"), std::string::npos) << log;
    EXPECT_EQ(out.find("rm_first creation code"), std::string::npos) << out;
}

// A headless run prints nothing of its own on standard output; its console lines, the loader's traces among them,
// reach the "-output" and "-debugoutput" files (named relative to the working folder) as in a windowed run.
TEST_F(ProgramTest, HeadlessRunWritesItsConsoleLinesToTheFiles) {
    std::string cmd = std::string("cd ") + dir_ + " && XDG_DATA_HOME=" + dir_ + " SDL_VIDEODRIVER=dummy " RUN_COMPILED_PROGRAM
                      " -headless -output out.log -debugoutput main.log 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    int status = pclose(p);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (const char* line : {"RunnerLoadGame", "Process Chunk", "QNG Game launching", "Preparing", "Create Window"})
        EXPECT_EQ(out.find(line), std::string::npos) << line << " on standard output:\n" << out;
    std::string missing;
    std::string log = Read(File("out.log"));
    EXPECT_TRUE(InOrder(log, {"Create Error Form\n", "RunnerLoadGame: \n", "Process Chunk: GEN8", "Process Chunk: STRG",
                              "Preparing 2 objects:\n\tObjects 0: obj_probe\n", "Finished PrepareGame() \n", "Run_Start\n"},
                        &missing))
        << missing << "\n" << log;
    EXPECT_NE(Read(File("main.log")).find("QNG Game launching. Game file: "), std::string::npos);
}

// A run recorded with "-record" plays back with "-playback" to the same log: the playback run gets no input of
// its own, so everything it logs comes from the recording.
TEST_F(ProgramTest, ARecordedRunPlaysBackToTheSameLog) {
    auto inputLines = [](const RunResult& r) {
        std::vector<std::string> lines;
        for (const std::string& l : r.lines)
            if (l.rfind("input ", 0) == 0) lines.push_back(l);
        return lines;
    };
    RunResult recorded = Run("-game " + Game("input") + " -record " + File("input.rec"),
                             "TESSARA_INPUT_INJECT=1 TESSARA_INPUT_STEPS=200");
    EXPECT_EQ(recorded.code, 0);
    std::vector<std::string> log = inputLines(recorded);
    const std::vector<std::string> expected = {
        "input ready",
        "input step 3 +k65 text=a",
        "input step 5 -k65 at 30,40",
        "input step 6 +m1",  // a click between two steps: the press in one step ...
        "input step 7 -m1",  // ... the release in the next
        "input step 8 +k66 text=ab", // a key typed between two steps likewise
        "input step 9 -k66 +m2 wheel_up",
        "input step 11 -m2 text=a",
        "input step 13 +k27", // Escape ends the run before its release is seen
        "input end",
    };
    EXPECT_EQ(log, expected) << recorded.out;
    std::string frames = Read(File("input.rec"));
    EXPECT_GT(frames.size(), 0u);
    EXPECT_EQ(frames.size() % 3034, 0u);

    RunResult played = Run("-game " + Game("input") + " -playback " + File("input.rec"), "TESSARA_INPUT_STEPS=200");
    EXPECT_EQ(played.code, 0);
    EXPECT_EQ(inputLines(played), log) << played.out;
    EXPECT_EQ(Read(File("input.rec")), frames); // playback writes nothing

    // Without the recording nothing happens until the step limit.
    RunResult idle = Run("-game " + Game("input"), "TESSARA_INPUT_STEPS=20");
    EXPECT_EQ(inputLines(idle), (std::vector<std::string>{"input ready", "input step limit"})) << idle.out;
}

// "-record" over a file the user already has: the file stays as it was while the run records, and after a run that
// is killed; the recording replaces it only when a run ends in order. A killed run leaves its frames in the part
// file beside it.
TEST_F(ProgramTest, ARecordingReplacesTheNamedFileOnlyWhenItEnds) {
    const std::string mine = File("mine.rec"), before = "the user's own bytes\n";
    std::ofstream(mine) << before;
    auto partFiles = [&] {
        std::vector<std::string> names;
        std::string cmd = "ls -1 " + dir_ + " | grep '^mine\\.rec\\.part'";
        FILE* p = popen(cmd.c_str(), "r");
        char line[512];
        while (p && fgets(line, sizeof line, p)) names.push_back(dir_ + "/" + std::string(line, std::strcspn(line, "\n")));
        if (p) pclose(p);
        return names;
    };
    std::string killedPart;
    for (int sig : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(testing::Message() << "signal " << sig);
        std::string log = File("main.log");
        std::remove(log.c_str());
        pid_t pid = Spawn({"-game", Game("forever"), "-noaudio", "-debugoutput", log, "-record", mine});
        ASSERT_GT(pid, 0);
        // Running, with a few frames recorded.
        std::string part;
        bool recording = WaitFor(
            [&] {
                for (const std::string& n : partFiles())
                    if (n != killedPart && Read(n).size() >= 3 * 3034) part = n;
                return !part.empty() && Read(log).find("running forever") != std::string::npos;
            },
            60);
        EXPECT_TRUE(recording) << Read(log);
        EXPECT_EQ(Read(mine), before) << "the named file is not touched while the run records";
        kill(pid, sig);
        int status = 0;
        bool ended = Reaped(pid, &status, 30);
        ASSERT_TRUE(ended);
        if (sig == SIGKILL) {
            EXPECT_EQ(Read(mine), before) << "a killed run leaves the user's file as it was";
            std::string frames = Read(part);
            EXPECT_GE(frames.size(), 3u * 3034) << "its frames stay in " << part;
            EXPECT_EQ(frames.size() % 3034, 0u);
            killedPart = part;
        } else {
            std::string frames = Read(mine);
            EXPECT_GE(frames.size(), 3u * 3034) << "the finished recording replaces the file";
            EXPECT_EQ(frames.size() % 3034, 0u);
            EXPECT_EQ(partFiles(), (std::vector<std::string>{killedPart})) << "only the killed run's part file is left";
        }
    }
}

// "-record" on a disk that fills up: the frame that cannot be written stops the recording with a console line, the
// run goes on, the user's file stays as it was and the whole frames written so far stay in the part file.
TEST_F(ProgramTest, ARecordingThatCannotBeWrittenStopsAndKeepsTheUsersFile) {
    const std::string mine = File("mine.rec"), before = "the user's own bytes\n";
    std::ofstream(mine) << before;
    const long frame = 3034, limit = 10 * frame + 1000; // the eleventh frame is cut short
    RunResult r = RunWithFileLimit({"-game", Game("input"), "-noaudio", "-record", mine}, {"TESSARA_INPUT_STEPS=40"},
                                   limit);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("input step limit"), std::string::npos) << "the run goes on to its end\n" << r.out;
    EXPECT_NE(r.out.find("Cannot write the recording: recording stopped; '" + mine + "' is left as it was"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(Read(mine) == before) << "a cut recording never replaces the user's file (" << Read(mine).size()
                                      << " bytes there)";
    std::vector<std::string> parts;
    FILE* p = popen(("ls -1 " + dir_ + " | grep '^mine\\.rec\\.part'").c_str(), "r");
    char line[512];
    while (p && fgets(line, sizeof line, p)) parts.push_back(dir_ + "/" + std::string(line, std::strcspn(line, "\n")));
    if (p) pclose(p);
    ASSERT_EQ(parts.size(), 1u) << "the part file stays";
    EXPECT_NE(r.out.find("the frames recorded so far are in '" + parts[0] + "'"), std::string::npos) << r.out;
    std::string frames = Read(parts[0]);
    EXPECT_EQ(frames.size(), (size_t)limit) << "ten whole frames and the start of the one that did not fit";
}

// "-nodirectinput" leaves the four controller slots only.
TEST_F(ProgramTest, NoDirectInputLeavesTheControllerSlots) {
    RunResult all = Run("-game " + Game("pads"));
    EXPECT_NE(all.out.find("pads 12\n"), std::string::npos) << all.out;
    RunResult four = Run("-game " + Game("pads") + " -nodirectinput");
    EXPECT_NE(four.out.find("pads 4\n"), std::string::npos) << four.out;
}

// The folder variables scripts read: the save area under XDG_DATA_HOME, the game's own folder, the program's folder,
// the temporary one.
TEST_F(ProgramTest, FolderVariablesNameTheSaveAreaAndTheGameFolder) {
    RunResult r = Run("-game " + Game("folders"), "XDG_DATA_HOME=" + dir_ + "/data");
    EXPECT_EQ(r.code, 0);
    // program_directory is the program's own folder (not the game file's), without a trailing separator.
    const std::string program = RUN_TEST_GAME;
    for (const std::string& line : {"game_save_id=" + dir_ + "/data/Cobblewick/", "working_directory=" + dir_ + "/",
                                    "program_directory=" + program.substr(0, program.find_last_of('/'))})
        EXPECT_NE(r.out.find(line + "\n"), std::string::npos) << line << "\n" << r.out;
    EXPECT_NE(r.out.find("temp_directory=/"), std::string::npos) << r.out;
}

// A game prepared for its run has the flag table of its global variables, 10000 flags, all clear: a save written in
// its first step carries them in its globals section.
TEST_F(ProgramTest, ASaveAfterStartUpCarriesTheTenThousandGlobalVariableFlags) {
    RunResult r = Run("-game " + Game("save_flags"));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(Only(r.lines, {"global slots 0", "global flags 10000"}),
              (std::vector<std::string>{"global slots 0", "global flags 10000"}))
        << r.out;
}

// The memory manager's report and the drawing family's warnings are lines of the main console: on standard output
// and in the "-debugoutput" file of a normal run, and nowhere on standard output in headless mode.
TEST_F(ProgramTest, TheMemoryReportAndDrawingWarningsGoThroughTheMainConsole) {
    const std::vector<std::string> lines = {"Total memory used = ",
                                            "skeleton_draw_instance: could not find specified instance -5\n"};
    RunResult r = Run("-game " + Game("dump_memory") + " -debugoutput " + File("main.log"));
    EXPECT_EQ(r.code, 0);
    ASSERT_NE(r.out.find("dumped\n"), std::string::npos) << r.out;
    const std::string main = Read(File("main.log"));
    RunResult quiet = Run("-game " + Game("dump_memory") + " -headless");
    EXPECT_EQ(quiet.code, 0);
    for (const std::string& line : lines) {
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
        EXPECT_NE(main.find(line), std::string::npos) << line << "\n" << main;
        EXPECT_EQ(quiet.out.find(line), std::string::npos) << line << "\n" << quiet.out;
    }
}

// An asynchronous event's code reads its result map through async_load, which is -1 outside the event.
TEST_F(ProgramTest, AsyncEventsSeeTheirMapInAsyncLoad) {
    RunResult r = Run("-game " + Game("async"));
    EXPECT_EQ(r.code, 0);
    std::vector<std::string> lines = Only(r.lines, {"step async_load=-1", "event async_load set answer=42"});
    EXPECT_EQ(lines, (std::vector<std::string>{"step async_load=-1", "event async_load set answer=42",
                                               "step async_load=-1"}))
        << r.out;
}

// "-profiledump" on the compiled test game: the table written at game end into the save area counts the frames and
// names the engine sections, the compiled events and the builtins they called.
TEST_F(ProgramTest, ProfileDumpOfTheCompiledTestGameNamesSectionsEventsAndBuiltins) {
    std::string cmd = std::string("cd ") + dir_ + " && XDG_DATA_HOME=" + dir_ + " SDL_VIDEODRIVER=dummy " RUN_COMPILED_PROGRAM
                      " -noerrors -profiledump profile.txt 0 -output " + File("out.log") + " 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    int status = pclose(p);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    std::string dump = Read(dir_ + "/RunCompiled/profile.txt");
    ASSERT_FALSE(dump.empty()) << Read(File("out.log"));
    std::vector<std::string> lines = Split(dump);
    ASSERT_GE(lines.size(), 8u) << dump;
    EXPECT_NE(lines[0].find(" ("), std::string::npos) << dump; // the game and the platform it reports
    int frames = 0;
    for (const std::string& l : lines)
        if (l.rfind("Frame Count:", 0) == 0) frames = std::atoi(l.substr(30).c_str());
    EXPECT_GE(frames, 4) << dump; // two steps in each of two rooms and the failing one
    auto row = [&](const std::string& name) {
        for (const std::string& l : lines)
            if (l.rfind(name + " ", 0) == 0) return l;
        return std::string();
    };
    for (const char* name : {"[DoAStep]", "[HandleStep]", "show_debug_message", "room_goto_next"})
        EXPECT_FALSE(row(name).empty()) << name << " missing from\n" << dump;
    EXPECT_NE(dump.find("obj_probe"), std::string::npos) << "the compiled step event\n" << dump;
    // Each row's calls per frame is a number, never a division by zero.
    EXPECT_EQ(dump.find("nan"), std::string::npos);
    EXPECT_EQ(dump.find("inf"), std::string::npos);
}
