// The resource builtins of sprites, backgrounds, scripts, objects and rooms, and asset_get_index/asset_get_type.
// Registered while the data file's header is read (some argument counts follow its format version).
#pragma once

void InitFunctions_Resources();
