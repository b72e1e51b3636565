// The weapon-state filter of move conditions: whether a creature's weapon (a throwable by name,
// or the first attachment of a named set on the given sides) is in the asked state, and, for the
// embedded modes, stuck in the other creature. Packages carry it as a `tThrowOutStatus` record
// (a branch's ThrowOutStatus and EnemyThrowOutStatus). Main thread.
//
//   WeaponStateFilter f{};
//   f.throwableName = StringHash64NoCase("Axe");
//   f.statusMask = kTOSInHand;
//   if (WeaponStateMatches(creature, nullptr, &f)) ...
#pragma once

#include <cstdint>

class goCreature;
namespace dc {
struct tThrowOutStatus;
}

struct WeaponStateFilter {
    uint64_t setName;       // with sideMask, when no throwable is named
    uint64_t throwableName; // the AttachName of a throwable; 0: by set
    int32_t mode;           // 1: the state must hold and the weapon be stuck in the other; 2: only stuck
    uint32_t sideMask;      // bits of the entry's Side
    uint16_t statusMask;    // 0: any status
    uint8_t stuckMask;      // 0: any stuck type
    uint64_t hitFilterTag;  // the tag's 64-bit word; 0: any
    uint8_t notForPlayer;
};

/// The record's fields in the filter's order: Attachment, AttachName, EmbeddedInMe (the mode:
/// kECIgnore 0, kECStandard 1, kECOverride 2), Side, Status, StuckState, SurfaceMaterial (the
/// tag) and CanThrowAtTarget (the not-for-the-player byte). A mode past 2 tests the state alone.
WeaponStateFilter WeaponStateFilter_FromRecord(const dc::tThrowOutStatus& record);

/// A branch's weapon-state conditions: the creature's own record with the enemy as the other
/// creature, then the enemy's record with the creature as the other. A missing record passes;
/// a record of the enemy without an enemy fails.
bool WeaponStateFilter_BranchPasses(goCreature* creature, goCreature* enemy, const dc::tThrowOutStatus* own,
                                    const dc::tThrowOutStatus* enemys);

/// No filter: true. No creature or attachment system, no such weapon, or the player with
/// notForPlayer: false. The state test (a throwable: status, stuck type and tag within the masks
/// set; a plain hand: no status mask or one holding kTOSUnEquipped) decides, except in modes 1
/// and 2 with another creature, where the weapon must be among the throwables stuck in it (mode
/// 1 after a passed state test, mode 2 whatever the state).
bool WeaponStateMatches(goCreature* creature, goCreature* other, const WeaponStateFilter* filter);
