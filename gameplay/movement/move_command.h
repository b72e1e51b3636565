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

class anmAnimSet;
class goSoldier;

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
constexpr uint32_t kFHoldUntilCancelled = 0x2;
constexpr uint32_t kFHoldUntilCancelledOnlyIfRagdoll = 0x4;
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
/// Inline: the snapshot asks it for every branch of every running move each frame.
inline uint32_t MoveCommand_SizeOfKind(uint32_t type) {
    constexpr uint16_t kSizes[kTCount] = {256, 280, 280, 288, 264, 272, 408, 280, 256,
                                          360, 312, 272, 264, 24,  424, 256, 264, 280};
    return type < kTCount ? kSizes[type] : 0;
}

// Move commands are branch records of any type; the kind is the branch's Type byte.
constexpr uint32_t kMoveCommandBytes = 424;
constexpr uint8_t kMoveCommandUnwritten = 0xAB;
/// Copies the size of src's kind (nothing for a kind of size 0).
void MoveCommand_Copy(void* dst, const void* src);
/// Copies, then stores the owner in the first word.
void MoveCommand_CopyWithOwner(void* dst, const void* src, const void* owner);
void* MoveCommand_CopyTo(void* dst, const void* src);
/// 424 bytes of 0xAB.
void MoveCommand_Fill(void* buffer);
/// What a command kept on the stack gets as it goes out of scope (unwinding too), so a late use
/// reads 0xAB: all 424 bytes, or all but the first 32-bit word. Nothing in release builds.
void DebugScribble424(void* command);
void DebugScribble424After4(void* command);
/// The first byte is not 0xAB.
bool MoveCommand_IsWritten(const void* buffer);
uint8_t MoveCommand_Kind(const void* command);
void MoveCommand_ClearKind(void* command);
/// Clears bit (b mod 32) of the mask for every byte b of the list.
uint32_t MaskClearBits(uint32_t mask, const uint8_t* bytes, uint32_t count);

/// An item of an owner's active list: the groups it shares, its own group number, its flags.
struct ActiveItem {
    uint32_t mask = 0;
    uint32_t group = 0;
    uint32_t flags = 0;
};
constexpr uint32_t kActiveItemInCommonGroup = 0x80;
/// Marks every item whose group bit (group mod 32) lies in the mask all the items share; an
/// empty list marks nothing.
void ActiveItems_MarkCommonGroups(ActiveItem* items, uint32_t count);

/// The animation names that make a move a replacement rather than an animation of its own.
struct MoveReplaceNames {
    uint64_t single, cycle, multiple;
};
const MoveReplaceNames& MoveReplace_Names();

/// What a move-table entry says about replacing: the animation it names (-1 none) and its
/// length, whether it is only a rule (one of the replace names, or no name), and the replace,
/// multiple, cycle and bit-30 bytes.
struct MoveReplaceRule {
    int32_t animIndex = -1;
    float duration = 0.0f;
    int32_t animData = 0;
    uint8_t ruleOnly = 1;
    uint8_t replace = 0, multiple = 0, cycle = 0, flag30 = 0;
};
/// The rule of the entry over the animation set (null: the entry's animation is not found).
/// An animation replaces when the flags of its single-animation group, else its own, carry a
/// layer bit (0x708).
MoveReplaceRule* MoveReplace_Init(MoveReplaceRule* rule, const anmAnimSet* set, const dc::tMove* entry);
/// The same over the animation set of the creature's animation client (none without one).
MoveReplaceRule* MoveReplace_Init(MoveReplaceRule* rule, const goSoldier* creature, const dc::tMove* entry);

// Package halves widen as branch selection reads them (no special values: 0x7C00 is 65536).
inline float Half(dc::Half value) {
    return HalfToFloatFast(value.bits);
}

/// The sub-branches of a kTBranchMultipleMoves branch (the record's branch array); count 0 for
/// any other type.
const dc::tBranch* const* MultipleMoves_Branches(const dc::tBranch* branch, uint32_t* count);

} // namespace ms
