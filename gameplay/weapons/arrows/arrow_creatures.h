// What a creature struck by an arrow answers of its own records: the part flags of the struck
// part through its part filters, and the hit response that takes the arrow (its hit-modifier
// source keyed by the shooter's directional reaction towards it, else its default table), sided
// by the arrow's flight when the response depends on the direction. The game's arrow world
// answers its partMask, hitResponse, defend and sheetForArrows hooks with these. Main thread.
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

/// A part mask bit: the part blocks an arrow that comes against the creature's facing.
constexpr uint32_t kArrowPartBlocksFromFront = 0x4000;

/// Whether the creature takes arrows like a wall: its controller's passive settings carry
/// PFArrowsTreatAsSheet. No creature, no such settings: false.
bool ArrowCreature_IsSheet(const goSoldier* creature);

/// The creature's defence (kArrowDefence* bits) against the arrow from the shooter on a part of
/// that mask, flying along `velocity`. Its creatures keep no defence data, so: nothing for an
/// unblockable arrow; else blocked when a running move's block answers the arrow's hit flags on
/// any part, parried too when the shooter stands within that block's parry radius; blocked also
/// when the part blocks from the front and the arrow does not fly along the creature's facing.
uint32_t ArrowCreature_Defend(goSoldier* creature, goSoldier* shooter, const dc::tArrow& arrow,
                              uint32_t partMask, F3 velocity);

} // namespace arrows
