// The particle builtins: types, systems, particles and emitters.
#pragma once
void Function_Particle_Register();
