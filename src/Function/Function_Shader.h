// The shader builtins (shader_*, texture_set_stage, texture_get_texel_width and texture_get_texel_height).
#pragma once

void Function_Shader_Register();
