// What the effect monitor reads and writes of an effect object's clients in the running game
// (script/effects/effect_monitor.h's EffectClientHooks): the particle server's emitters and
// systems, the light server's lights, the render models' visibility byte and the collision
// clients' switch. Photo mode, the effect's first animation and the particles' pause context
// are left as the monitor answers them without (app/seams.cpp). Main thread.
#pragma once

#include <cstdint>

class goClient;
struct fxEmitterView;
struct fxParticleGroupView;

/// Puts the client entries in, keeping the others; the effect services' install calls it.
void EffectClients_InstallGame();

/// The hooks themselves (tests call them on clients of the real servers).
bool EffectClients_ViewEmitter(goClient* client, fxEmitterView* out);
bool EffectClients_ViewParticleGroup(goClient* client, fxParticleGroupView* out);
void EffectClients_RestartEmitter(goClient* client);
bool EffectClients_AnyEmitterRunning(goClient* const* clients, int32_t count);
