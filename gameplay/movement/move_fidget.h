// Gestures played on a creature's move system while it talks: the move a gesture names (found
// by its hash in the creature's package), whether the creature's base move lets one start, and
// the play and stop of the gesture's move. Main thread.
//
//   ms::FidgetMove fidget;
//   if (ms::FidgetMove_Find(soldier, hash, ms::kAssetKindMove, &fidget))
//       ms::FidgetMove_Play(soldier, fidget.move);
//   ms::FidgetMove_Stop(soldier, fidget.move);
#pragma once

#include <cstdint>

class goSoldier;
namespace dc {
struct tBranch;
struct tMove;
} // namespace dc

namespace ms {

class MoveSystem;
namespace move {
class tMove;
}

/// The move a gesture plays, with the clip the creature's animation set holds for it.
struct FidgetMove {
    const dc::tMove* move = nullptr;
    int32_t animIndex = -1;
    float length = 0.0f;
};

/// The move named `hash` (asset kind 970), or the move of the branch named `hash` (kind 972), in
/// the creature's package; its clip from the replace rule over the creature's animation set.
/// False for another kind, a missing record, a clip the set lacks or a length that is not
/// positive (`out` holds what was found).
bool FidgetMove_Find(const goSoldier* creature, uint64_t hash, uint32_t assetKind, FidgetMove* out);

/// The first running move marked as the base move (kMoveInstanceSyncPart), or null.
move::tMove* MoveSystem_FindBaseMove(const MoveSystem* system);
/// A base move runs and its move carries kFNavigationMove.
bool MoveSystem_BaseMoveAllowsFidget(const MoveSystem* system);

/// Builds the default command for the move (a kTNormal branch record with the branch defaults,
/// its bytes past the record the released-move fill) and plays it from position 0 with no
/// current move: whether a move started.
bool FidgetMove_Play(goSoldier* creature, const dc::tMove* move);
/// Stops the first running move that plays `move` (reason 1); false when none does.
bool FidgetMove_Stop(goSoldier* creature, const dc::tMove* move);

} // namespace ms
