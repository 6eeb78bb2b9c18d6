// Helpers of the tests that load a compiled test game from its link record: the trace(...) builtin its scripts
// call, the load and the start of the first room, and the release of everything a load and a room start made.
#pragma once
#include "Code/Code_Constant.h"
#include "Code/Code_Link.h"
#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Code/Code_Variable.h"
#include "Object/Object_Class.h"
#include "Platform/MemoryManager.h"
#include "Room/Room_Class.h"
#include "Room/Room_Main.h"
#include "Run/Run_Loop.h"
#include "Runner/Runner_Load.h"
#include "Code/Code_Script.h"
#include "Variable/Variable_BuiltIn.h"
#include <cstring>
#include <string>
#include <vector>

// The lines trace(...) wrote: the arguments' text forms separated by blanks, one line per call.
inline std::vector<std::string>& TracedLines() {
    static std::vector<std::string> lines;
    return lines;
}

inline void TraceBuiltin(QNValue& result, CInstance*, CInstance*, int argc, QNValue* args) {
    std::string line;
    for (int k = 0; k < argc; ++k) {
        size_t capacity = 64;
        char* buffer = static_cast<char*>(MemoryManager::Alloc(capacity, __FILE__, __LINE__, true));
        char* cursor = buffer;
        QNValue_AppendText(&cursor, &buffer, &capacity, &args[k]);
        if (k) line += ' ';
        line.append(buffer, (size_t)(cursor - buffer));
        MemoryManager::Free(buffer);
    }
    TracedLines().push_back(line);
    QNValue_SetReal(&result, 0);
}

// Loads the game `fill` writes into `link` and prepares it; false (Runner_LoadError says why) when it does not load.
inline bool CompiledGame_Load(CompiledGameLink* link, CompiledGameLink* (*fill)(CompiledGameLink* link)) {
    std::memset(link, 0, sizeof *link);
    fill(link);
    Runner_UseLink(link);
    return Runner_LoadFromMemory(link->data, link->dataSize) && PrepareLoadedGame();
}

// Starts the loaded game's first room, as the game's start does; Run_CurrentRoom is the room, or null.
inline void CompiledGame_StartFirstRoom() {
    ObjectLists_Build();
    Run_RoomChangeRequest = -1;
    Run_StartRoom(0, true);
}

// Empties the builtin, variable, constant and script tables a load filled.
inline void CompiledGame_FreeTables() {
    Code_Function_Free();
    Code_Variable_Reset();
    Code_Constant_Free();
    Script_ClearForLoad();
    ClearBuiltinVariables();
}

// Releases the run rooms, the loaded game and every table the load filled.
inline void CompiledGame_Release() {
    Run_FreeRunRooms();
    Run_CurrentRoom = nullptr;
    PendingArray_Clear(&ChangedObjectArray);
    PendingArray_Clear(&ActivationChangedArray);
    PendingArray_Clear(&DepthChangeArray);
    FreeLoadedGame();
    Runner_UseLink(nullptr);
    Room_FreeAll();
    Object_FreeAll();
    ObjectLists_Free();
    CompiledGame_FreeTables();
}
