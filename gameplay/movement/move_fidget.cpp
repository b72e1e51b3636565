/*
 * Resolves a hash to a move and its clip, starts that move on a creature's move system, and stops
 * it again. The play, base-move and stop functions all work on the system's list of running
 * instances, and the dc move record is what ties a stop to an earlier play.
 */
#include "gameplay/movement/move_fidget.h"
#include "core/memory/pooled_list.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/go_pool.h"
#include "gameplay/movement/branches/branch_records.h"
#include "gameplay/movement/move_command.h"
#include "gameplay/movement/move_system.h"
#include "gameplay/movement/ms_move_instance.h"

#include <cstring>

namespace ms {
namespace {

wadContext* PackageOf(const goSoldier* creature) {
    return creature->gameObject != nullptr ? goGameObject_GetPackageContext(creature->gameObject) : nullptr;
}

// Walks the circular list from the node after the head until it is back at the head, so an empty
// list gives null at once. With several matches, list order decides.
template <class F> move::tMove* FirstRunning(const MoveSystem* system, F test) {
    if (system == nullptr) return nullptr;
    const PooledListNode* head = &system->moveInstances.head;
    for (const PooledListNode* node = head->next; node != head; node = node->next) {
        auto* running = static_cast<move::tMove*>(node->value);
        if (test(running)) return running;
    }
    return nullptr;
}

} // namespace

bool FidgetMove_Find(const goSoldier* creature, uint64_t hash, uint32_t assetKind, FidgetMove* out) {
    *out = FidgetMove{};
    if (creature == nullptr) return false;
    if (assetKind == uint32_t(kAssetKindMove)) {
        out->move = FindMove(hash, PackageOf(creature));
    } else if (assetKind == uint32_t(kAssetKindBranch)) {
        // A missing branch and a branch without a move both leave a null move, which the shared
        // check below turns into false.
        const dc::tBranch* branch = FindBranch(hash, PackageOf(creature));
        out->move = branch != nullptr ? branch->Move : nullptr;
    } else {
        return false;
    }
    if (out->move == nullptr) return false;
    MoveReplaceRule rule;
    MoveReplace_Init(&rule, creature, out->move);
    // Both values are written before the test, so a caller that gets false can still read them:
    // index 12 with length 0 fails, yet the index stays 12.
    out->animIndex = rule.animIndex;
    out->length = rule.duration;
    return out->animIndex != -1 && out->length > 0.0f;
}

move::tMove* MoveSystem_FindBaseMove(const MoveSystem* system) {
    return FirstRunning(system, [](const move::tMove* m) { return (m->flags & kMoveInstanceSyncPart) != 0; });
}

bool MoveSystem_BaseMoveAllowsFidget(const MoveSystem* system) {
    const move::tMove* base = MoveSystem_FindBaseMove(system);
    // The flag comes from the dc record the instance plays; the instance's own flags only mark it
    // as the base move.
    return base != nullptr && base->move != nullptr && (base->move->Flags & kFNavigationMove) != 0;
}

bool FidgetMove_Play(goSoldier* creature, const dc::tMove* move) {
    MoveSystem* system = creature != nullptr ? creature->moveSystem : nullptr;
    if (system == nullptr || move == nullptr) return false;
    MoveCommandBlock command;
    dc::tBranch* branch = command.Init(kTNormal, move);
    // The address of the local record doubles as the tag by which the started instance is found
    // below.
    const bool played = system->PlayMove(false, nullptr, branch, 0.0f, 0.0f, 0.0f, false);
    // The command dies with this call: the move it started names no record it came from.
    if (move::tMove* started =
            FirstRunning(system, [&](const move::tMove* m) { return m->origin == branch; }))
        started->origin = nullptr;
    return played;
}

bool FidgetMove_Stop(goSoldier* creature, const dc::tMove* move) {
    MoveSystem* system = creature != nullptr ? creature->moveSystem : nullptr;
    if (system == nullptr || move == nullptr) return false;
    // The search goes by move record, not by who started it, so an instance of the same move begun
    // elsewhere can be the one stopped.
    MoveInstance* running = MoveInstanceList_FindByMove(system, move);
    if (running == nullptr) return false;
    system->StopMove(running, 1);
    return true;
}

} // namespace ms
