// JSON, CSV and zip builtins.
#pragma once

void InitFunctions_Json();
// Gives the secure map builtins their JSON conversions (done by InitFunctions_Json).
void Json_InstallDsHooks();
