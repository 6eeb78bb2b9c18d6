// The one door through which the window, sound and controller layers start SDL's subsystems.
#pragma once
#include <cstdint>

namespace psdl {

// SDL_InitSubSystem with SDL's flags; true when the subsystems run. Starts are serialised (the sound card's
// outputs are listed on a thread of their own while the main thread starts others). The session's message bus is
// left alone when the session names none: see the source.
bool StartSubsystem(uint32_t flags);

} // namespace psdl
