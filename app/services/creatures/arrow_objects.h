// An arrow's visual object and trail are effects: each is made from its template as a forced
// effect in the "Effect Heap" and owned by its effect monitor, and the arrow lets it go through
// that monitor with a fade, so the object stays where it was left while its lights and particles
// fade out and goes once they are done. The arrow holds only the object's id. Main thread.
//
//   uint64_t id = ArrowObjects_Spawn(templateRecord, world);   // 0: nothing made
//   ArrowObjects_Release(id, record.FadeTime);
#pragma once

#include "core/math/mat44.h"

#include <cstdint>

struct svrClientParm;

/// The template made a forced effect at the world matrix (after its own matrix); the object's id,
/// 0 when nothing was made or the object has no id (it is let go at once).
uint64_t ArrowObjects_Spawn(const svrClientParm* templateRecord, const Mat44& world);
/// The same for the game-object template of that case-insensitive name hash in the current
/// packages; 0 (logged) when they hold none.
uint64_t ArrowObjects_SpawnNamed(uint64_t nameHash, const Mat44& world);
/// Lets the object go through its monitor, fading over `fade` seconds (0 or less, or NaN: as soon
/// as its content allows). Nothing for an id that no longer resolves: its effect already ended.
void ArrowObjects_Release(uint64_t object, float fade);
