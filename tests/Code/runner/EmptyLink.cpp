// The link of a runner without a compiled game: the record stays empty, so the game data is read from the file
// "-game" names and its code runs as bytecode.
#include "Code/Code_Link.h"
#include <cstring>

CompiledGameLink* CompiledGame_FillLink(CompiledGameLink* link) {
    std::memset(link, 0, sizeof *link);
    return link;
}
