// The weapon-state filter of move conditions: whether a creature's weapon (a throwable by name,
// or the first attachment of a named set on the given sides) is in the asked state, and, for the
// embedded modes, stuck in the other creature. Main thread.
//
//   WeaponStateFilter f{};
//   f.throwableName = StringHash64NoCase("Axe");
//   f.statusMask = kTOSInHand;
//   if (WeaponStateMatches(creature, nullptr, &f)) ...
#pragma once

#include <cstdint>

class goCreature;

struct WeaponStateFilter {
    uint64_t setName;         // with sideMask, when no throwable is named
    uint64_t throwableName;   // the AttachName of a throwable; 0: by set
    int32_t mode;             // 1: the state must hold and the weapon be stuck in the other; 2: only stuck
    uint32_t sideMask;        // bits of the entry's Side
    uint16_t statusMask;      // 0: any status
    uint8_t stuckMask;        // 0: any stuck type
    const void* hitFilterTag; // null: any
    uint8_t notForPlayer;
};

/// No filter: true. No creature or attachment system, no such weapon, or the player with
/// notForPlayer: false. The state test (a throwable: status, stuck type and tag within the masks
/// set; a plain hand: no status mask or one holding kTOSUnEquipped) decides, except in modes 1
/// and 2 with another creature, where the weapon must be among the throwables stuck in it (mode
/// 1 after a passed state test, mode 2 whatever the state).
bool WeaponStateMatches(goCreature* creature, goCreature* other, const WeaponStateFilter* filter);
