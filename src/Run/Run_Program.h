// What the run asks of the program around it: the process exit code, a quit posted to the message pump, a pump
// of the window messages, the game file's path, and the frame's calls into the modules above the run (the player
// builtins' step and the script calls they queued, the store's pump, the extensions' init and final functions).
// The program installs it with the other modules' hooks (Runner_InstallProgramHooks, Runner/Runner_Main.cpp), which
// the test programs' main installs too, so a test that runs frames without the program's start-up has it.
#pragma once
#include <string>

struct RunProgramHooks {
    int* exitCode = nullptr;
    void (*postQuit)() = nullptr;
    void (*processMessages)() = nullptr;
    const std::string* gameFilePath = nullptr;
    void (*extrasTick)() = nullptr;
    void (*pendingCallbacks)() = nullptr;
    void (*storePump)() = nullptr;
    // False stops the game's start or end.
    bool (*extensionsInit)() = nullptr;
    bool (*extensionsFinal)() = nullptr;
    // A fatal error has ended the game: the program makes sure the process ends even when the running code never
    // returns to the end of its frame.
    void (*fatalEnding)() = nullptr;
};
extern RunProgramHooks g_RunProgramHooks;
