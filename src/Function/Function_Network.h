// The network builtins.
#pragma once

// Empties the socket table and registers the builtins.
void InitFunctions_Network();
