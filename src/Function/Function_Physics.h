// The physics builtins: world settings, fixtures and binding, bodies, joints, particles and debug drawing.
#pragma once

// Adds the physics builtins to the registry, in their fixed order (once, at start-up).
void Function_Physics_Register();
