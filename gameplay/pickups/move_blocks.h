// The blocks a defender holds against a hit: the first of a list of block actions whose masks,
// side and attribute conditions hold for the pair, then the blocks pickups registered for the
// defender outside its moves (the profile's BlockRegistry). Main thread.
//
//   const dc::tActionBlock* block =
//       ConditionalOption_Select(attacker, defender, blocks, count, hitFlags, partMask, side);
#pragma once

#include <cstdint>

class goSoldier;
namespace dc {
struct tActionBlock;
}

/// Hit flags and part mask intersect the block's, its side is 0 or the hit's (a hit of side 0
/// takes any), and its attribute status is absent, or a creature is missing, or it holds for the
/// defender against the attacker (a status outside the block's package never holds).
bool ConditionalOption_Matches(goSoldier* attacker, goSoldier* defender, const dc::tActionBlock* block,
                               uint64_t hitFlags, uint32_t partMask, uint64_t exposedSide);
/// The first matching block of the list (null entries skipped), else the first matching one of
/// the first eight registered for the defender's object; null when none matches.
const dc::tActionBlock* ConditionalOption_Select(goSoldier* attacker, goSoldier* defender,
                                                 const dc::tActionBlock* const* blocks, uint32_t count,
                                                 uint64_t hitFlags, uint32_t partMask, uint64_t exposedSide);
struct ConditionalOptionList {
    uint32_t count;
    const dc::tActionBlock* const* blocks;
};
const dc::tActionBlock* ConditionalOption_Select(goSoldier* attacker, goSoldier* defender,
                                                 const ConditionalOptionList& list, uint64_t hitFlags,
                                                 uint32_t partMask, uint64_t exposedSide);
