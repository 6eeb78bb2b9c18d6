// The path builtins and draw_path (registered with the resource builtins).
#pragma once

void Function_Path_Register();
