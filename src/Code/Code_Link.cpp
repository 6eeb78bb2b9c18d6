#include "Code/Code_Link.h"
#include <cstring>

// A program built without a compiled game links this empty record; the game's generated link unit replaces it.
__attribute__((weak)) CompiledGameLink* CompiledGame_FillLink(CompiledGameLink* link) {
    std::memset(link, 0, sizeof *link);
    link->stackTraceHead = &g_pStackTraceHead;
    return link;
}
