// The asynchronous events as the facilities that post them see them: the map the event code reads through the
// builtin variable async_load, and the other event (7, subtype) performed for every instance that has it. The
// variable layer installs both at start-up (Variable_InstallHooks, Variable/Variable_BuiltIn.cpp); HTTP and file
// requests and the network post their results through them.
#pragma once
#include <cstdint>

struct AsyncEventHooks {
    int32_t* loadMap = nullptr;
    void (*performAll)(int32_t subtype) = nullptr;
};
extern AsyncEventHooks g_AsyncEventHooks;
