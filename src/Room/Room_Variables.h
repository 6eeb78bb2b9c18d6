// The room's builtin variables (Room_Variables.cpp) given to the registry of builtin variables; done when the
// runtime library loads.
#pragma once

void Room_ProvideVariables();
