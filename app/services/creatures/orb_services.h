// The orbs' part in the running game (script/effects/orb.h): the player's creature as the
// receiver, its meters, height, death and sound, the permanent package's effects and the
// emitters a creature's package holds. Main thread.
#pragma once

class goGameObject;

/// Puts the entries in, keeping whatever else is installed (the pickups' attract receiver); the
/// gameplay start-up calls it.
void OrbServices_Install();
/// What an orb's effect does when it lands or is drawn in: each emitter of the object from its
/// start again at full weight.
void OrbServices_RestartEffects(goGameObject* object);
