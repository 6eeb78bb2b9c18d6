// JSON, CSV and zip builtins.
#pragma once

void InitFunctions_Json();
