#include "os/OS_SdlStart.h"
#include <SDL2/SDL.h>
#include <cstdlib>
#include <mutex>
#include <string>
#include <sys/stat.h>

namespace psdl {

namespace {
std::mutex g_startLock;
bool g_busAsked = false;

constexpr const char* kBusVariable = "DBUS_SESSION_BUS_ADDRESS";

// The session names its message bus by the variable, or by the socket the session's manager keeps in the
// runtime folder (where the bus library looks when the variable is not set).
bool SessionNamesBus() {
    const char* address = std::getenv(kBusVariable);
    if (address && *address) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    struct stat st;
    return stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}
} // namespace

bool StartSubsystem(uint32_t flags) {
    std::lock_guard<std::mutex> lock(g_startLock);
    if (g_busAsked) return SDL_InitSubSystem(flags) == 0;
    // SDL's first start connects to the session bus (input methods, the screen saver), once for the process. With
    // no bus named, the bus library would launch one: a fork and an exec of its launcher, tens of milliseconds of
    // the program's start even where the launcher is missing, and a bus daemon left running where it is not. No
    // bus named means no bus: for that one start the variable holds an address the library refuses at once, and
    // then goes back to what it was, so that the programs this one starts see the environment it was given.
    g_busAsked = true;
    if (SessionNamesBus()) return SDL_InitSubSystem(flags) == 0;
    const char* was = std::getenv(kBusVariable);
    const bool wasSet = was != nullptr; // set and empty: the library takes it as not set
    setenv(kBusVariable, "disabled:", 1);
    const bool started = SDL_InitSubSystem(flags) == 0;
    if (wasSet) setenv(kBusVariable, "", 1);
    else unsetenv(kBusVariable);
    return started;
}

} // namespace psdl
