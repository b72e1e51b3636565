// What a creature struck by an arrow answers of its own records: the part flags of the struck
// part through its part filters, and the hit response that takes the arrow (its hit-modifier
// source keyed by the shooter's directional reaction towards it, else its default table), sided
// by the arrow's flight when the response depends on the direction. The game's arrow world
// answers its partMask and hitResponse hooks with these. Main thread.
//
//   const uint32_t mask = arrows::ArrowCreature_PartMask(victim, partId);
//   bool enabled = true;
//   const int32_t response = arrows::ArrowCreature_HitResponse(victim, shooter, *record, mask,
//                                                              velocity, &enabled);
#pragma once

#include "gameplay/weapons/arrows/arrow_flight.h"

#include <cstdint>

class goSoldier;
namespace dc {
struct tArrow;
} // namespace dc

namespace arrows {

/// The flags the creature's move set lists for the part id byte (read signed, as the sets'
/// sphere ids are; kArrowDefaultPartMask when unlisted or without a move system), 0 when they
/// hold every bit of its part filter or of a running move's.
uint32_t ArrowCreature_PartMask(const goSoldier* creature, int32_t partId);

/// An ArrowResponse: kArrowResponseOutside or kArrowResponseInside for a direction-dependent
/// response (beyond or within its angle, the arrow coming against its flight or, without a
/// horizontal flight, from the shooter), else kArrowResponseAnySide. `enabled` is the applying
/// response's AllowHit. The table is asked with the arrow's collision flags, hit flags and
/// context, and the shooter's move set id as the attacker. No creature: any side, enabled.
int32_t ArrowCreature_HitResponse(goSoldier* creature, goSoldier* shooter, const dc::tArrow& arrow,
                                  uint32_t partMask, F3 velocity, bool* enabled);

} // namespace arrows
