// The room's builtin variables (Room_Variables.cpp) given to the registry of builtin variables; done at
// start-up (Room_InstallHooks).
#pragma once

void Room_ProvideVariables();
