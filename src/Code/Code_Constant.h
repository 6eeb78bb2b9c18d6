// The constant table: the builtin constants every game can use, then the constants of the data file and of the
// extension packages. Later definitions hide earlier ones.
#pragma once
#include "Code/Code_Main.h"

void Code_Constant_Init();
void Code_Constant_Add(const char* name, const QNValue& value);
void Code_Constant_AddReal(const char* name, double value);
bool Code_Constant_IsValidName(const char* name);
bool Code_Constant_Define(const char* name, const char* valueText);
bool Code_Constant_Prepare();
// Case-insensitive, from the last entry to the first.
const QNValue* Code_Constant_Find(const char* name);
// Resources first (sprite, sound, object, sound asset, background, path, font, timeline, script, room, shader),
// then the constants, all case-sensitive; the out cell is -1 when nothing matches.
bool Code_Constant_ResolveName(const char* name, QNValue* out);
void Code_Constant_Free();
int Code_Constant_Count();
const char* Code_Constant_Name(int index);

// Resource lookups consulted by Code_Constant_ResolveName, installed by each resource module (index or -1).
enum ConstantResourceKind {
    CONSTANT_RESOURCE_SPRITE,
    CONSTANT_RESOURCE_SOUND,
    CONSTANT_RESOURCE_OBJECT,
    CONSTANT_RESOURCE_AUDIO,
    CONSTANT_RESOURCE_BACKGROUND,
    CONSTANT_RESOURCE_PATH,
    CONSTANT_RESOURCE_FONT,
    CONSTANT_RESOURCE_TIMELINE,
    CONSTANT_RESOURCE_SCRIPT,
    CONSTANT_RESOURCE_ROOM,
    CONSTANT_RESOURCE_SHADER,
    CONSTANT_RESOURCE_KINDS
};
typedef int (*TResourceFind)(const char* name);
void Code_Constant_SetResourceLookup(ConstantResourceKind kind, TResourceFind f);
TResourceFind Code_Constant_GetResourceLookup(ConstantResourceKind kind);
// Extra constants of the engine maker, added at the end of Code_Constant_Init.
typedef void (*TConstantExtras)();
void Code_Constant_SetExtras(TConstantExtras f);
// Shows a message to the user (message box); installed by the window layer. Without one the text goes to stderr.
typedef void (*TShowMessage)(const char* text);
void Code_Constant_SetMessageHook(TShowMessage f);
