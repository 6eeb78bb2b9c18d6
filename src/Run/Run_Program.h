// What the run asks of the program around it: the process exit code, a quit posted to the message pump, and a pump
// of the window messages. The program installs it when it is loaded (Runner/Runner_Main.cpp).
#pragma once

struct RunProgramHooks {
    int* exitCode = nullptr;
    void (*postQuit)() = nullptr;
    void (*processMessages)() = nullptr;
};
extern RunProgramHooks g_RunProgramHooks;
