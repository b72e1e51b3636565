// A branch request made in one call, for callers that do not take the branch selection's
// headers (their records' names differ): the creature's request on an event with another
// creature as its enemy record.
//
//   if (const dc::tBranch* chosen = ms::MoveRequest_ExecuteEvent(victim, attacker, 35, mask, 2)) ...
#pragma once

#include <cstdint>

class goCreature;
class goSoldier;
namespace dc {
struct tBranch;
}

namespace ms {

/// ms::MoveRequest::Execute for the creature on the event, the other creature's actor record as
/// the enemy (none: an empty one). Hit flags 0 keep the request's default 1. Kind 0 chooses and
/// plays, 1 stores a pending branch, 2 only chooses; any other kind only chooses. The chosen
/// branch, or null (also without a creature or move system).
const dc::tBranch* MoveRequest_ExecuteEvent(goSoldier* creature, goCreature* other, int32_t event,
                                            uint64_t hitFlags, int32_t kind);

/// Whether an interaction move could start now: every running move is a navigation move (none
/// runs, or the creature has no move system), the primary move allows the use of the world, or
/// the move data chooses a move on the navigation event against no one (chosen, not played).
bool MoveRequest_InteractionCanStart(goSoldier* creature);

} // namespace ms
