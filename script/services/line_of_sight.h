// The line-of-sight test of the beams and the node families: one ray (no radius) through the
// closest-hit cast with the line-of-sight filter (category 0x10002, type 10), one object left out.
// Any thread that may cast (collision_casts.h).
#pragma once

#include "core/math/vec4.h"

class goGameObject;

constexpr uint32_t kLineOfSightCategory = 0x10002;
constexpr uint32_t kLineOfSightType = 10;

/// True when the ray from `from` to `to` hits anything but `ignored` (may be null).
bool Beam_IsLineBlocked(Vec4 from, Vec4 to, goGameObject* ignored);
/// The node families' name of Beam_IsLineBlocked.
bool Collision_LineBlocked(Vec4 from, Vec4 to, goGameObject* ignored);
