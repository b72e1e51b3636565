// Branch and move records as the move system reads them: the branch types with the record size
// of each (MoveCommand_SizeOfKind), the branch and move flag bits the move system tests, and the
// half-float reads of their timing fields. Any thread (pure reads).
//
//   const uint32_t bytes = MoveCommand_SizeOfKind(branch->Type);   // 0: not a branch type
#pragma once

#include "core/reflection/half_float.h"
#include "framework/schema/branch_type.h"
#include "framework/schema/schema_types.h"

#include <cstdint>

namespace ms {

// The branch types, as ms::kT* too.
using enum eBranchType;

// Branch flags (tBranch::Flags) the move system reads.
constexpr uint32_t kFAvailableInAir = 0x2;
constexpr uint32_t kFSynchTarget = 0x100;
constexpr uint32_t kFBranchNavigation = 0x80000;
constexpr uint32_t kFBranchNothing = 0x100000;
constexpr uint32_t kFBranchFork = 0x200000;
constexpr uint32_t kFBranchForkOnce = 0x400000;

// eBranchEvent.
constexpr uint16_t kENavigateJoystick = 73;

// Move flags (tMove::Flags).
constexpr uint32_t kFNavigationMove = 0x1;
constexpr uint32_t kFHoldUntilComplete = 0x8;
constexpr uint32_t kFNoOffscreenMoves = 0x10;
constexpr uint32_t kFNoOffscreenCancel = 0x20;
constexpr uint32_t kFEnableDirectAimWhenOffNav = 0x40;
constexpr uint32_t kFEnableDirectAim = 0x80;
constexpr uint32_t kFAllowRootBranches = 0x100;
constexpr uint32_t kFCheckpointMove = 0x200;
constexpr uint32_t kFDontCancel = 0x800;
constexpr uint32_t kFNotCombat = 0x1000;
constexpr uint32_t kFAllowUseWorld = 0x20000;
constexpr uint32_t kFCancelAllReplaceMovesOnStart = 0x80000;
constexpr uint32_t kFDisableBranchFromExistingReplaceMoves = 0x100000;
constexpr uint32_t kFAlwaysAllowBranches = 0x200000;

/// Branches of a move the fired-branch set can mark; a longer list is tested only this far.
constexpr uint32_t kMaxFiredBranches = 256;

/// The byte size of a branch record of the type: 0/8/15 → 256, 1/2/7/17 → 280, 3 → 288,
/// 4/12/16 → 264, 5/11 → 272, 6 → 408, 9 → 360, 10 → 312, 13 → 24, 14 → 424, 18 and above → 0.
uint32_t MoveCommand_SizeOfKind(uint32_t type);

// Package halves widen as branch selection reads them (no special values: 0x7C00 is 65536).
inline float Half(dc::Half value) {
    return HalfToFloatFast(value.bits);
}

/// The sub-branches of a kTBranchMultipleMoves branch (the record's branch array); count 0 for
/// any other type.
const dc::tBranch* const* MultipleMoves_Branches(const dc::tBranch* branch, uint32_t* count);

} // namespace ms
