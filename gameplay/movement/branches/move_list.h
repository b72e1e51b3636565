// The block a creature's running moves hold against a hit: its move lists are the running moves'
// snapshots in order, each with the block actions active now; the first snapshot whose blocks
// answer the hit gives the block, and the block's parry radius says whether the attacker stands
// within its reach. The hit pipeline and the arrows ask it. Main thread.
//
//   uint8_t inRange = 0;
//   if (ms::MoveList::SelectMove(victim->moveSystem, attacker, victim, mask, parts, side, &inRange)) ...
#pragma once

#include <cstdint>

class goSoldier;
namespace dc {
struct tActionBlock;
}

namespace ms {

class MoveSystem;

struct MoveList {
    /// The first block of the running moves' active blocks (then the defender's registered ones)
    /// that answers the hit of `attacker` on `creature`; null without move system or snapshot.
    /// Frozen or not.
    static const dc::tActionBlock* SelectOption(const MoveSystem* moves, goSoldier* attacker,
                                                goSoldier* creature, uint64_t hitFlags, uint32_t partMask,
                                                uint64_t exposedSide);
    /// Whether a block answers the hit; nothing while the creature is frozen. inRange (when not
    /// null) is 1 when the block's radius r is above 0, both creatures exist and they stand at
    /// most r apart, else 0. selected (when not null) takes the block or null.
    static bool SelectMove(const MoveSystem* moves, goSoldier* attacker, goSoldier* creature,
                           uint64_t hitFlags, uint32_t partMask, uint64_t exposedSide, uint8_t* inRange,
                           const dc::tActionBlock** selected = nullptr);
};

} // namespace ms
