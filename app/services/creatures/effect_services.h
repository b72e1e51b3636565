// The effect players' and the effect nodes' part in the running game: a target object's creature
// and a creature's object for the players (script/effects/effect_play.h), and the effect nodes'
// material-effect trigger, fired through the material-effect module's queues. The rest of both
// tables is left as the effect modules answer it (app/seams.cpp); the effect objects' clients are
// handed to the monitor (effect_clients.h). Main thread.
#pragma once

struct EffectMfxTrigger;

/// Puts the entries in, keeping whatever else is installed; the gameplay start-up calls it.
void EffectServices_Install();
/// What "SCR_MFXTrigger" fires: its ray cast past its own object's bodies; at a hit its switches,
/// effect and decal are filed with the material-effect module.
void EffectServices_FireMfxTrigger(const EffectMfxTrigger& trigger);
