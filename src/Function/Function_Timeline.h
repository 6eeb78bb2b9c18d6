// The timeline builtins (registered with the resource builtins).
#pragma once

void Function_Timeline_Register();
