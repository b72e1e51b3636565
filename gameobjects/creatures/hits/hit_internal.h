// Small helpers the pipeline's files share.
#pragma once

#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/hits/hit_neighbours.h"
#include "gameobjects/creatures/moves/ms_move_system.h"

namespace hits_detail {

// The table is global and replaced as a whole by HitNeighbours_Install, so read it afresh for each
// use and test the entry for null before calling it.
inline const HitNeighbours& N() {
    return HitNeighbours_Get();
}
inline ms::MoveSystem* Moves(goSoldier* creature) {
    return creature != nullptr ? creature->moveSystem : nullptr;
}
// A null creature or one without a controller counts as no player.
inline bool IsPlayer(goSoldier* creature) {
    goCreatureController* brain = creature != nullptr ? creature->GetController() : nullptr;
    return brain != nullptr && brain->GetKind() == kCreatureControllerPlayer;
}
// 0 means no controller, which callers test before they fall back on another handle.
inline uint64_t ControllerHandle(goSoldier* creature) {
    if (creature == nullptr) return 0;
    TypedHandle handle = 0;
    creature->GetControllerHandle(&handle);
    return handle;
}

/// Creature_CombatFlags of a soldier, without the cast: the stance's flags and those of every
/// active move.
inline uint32_t CombatFlags(const goSoldier* creature) {
    const ms::MoveSystem* system = creature != nullptr ? creature->moveSystem : nullptr;
    if (system == nullptr) return 0;
    uint32_t flags = system->activeList.stanceFlags;
    // Bounded by the array size as well as the count; empty slots are skipped. Flags are ORed:
    // stance 0x4 and a move's 0x80 give 0x84.
    for (int32_t i = 0; i < system->activeList.count && i < ms::kMaxRunningMoves; ++i)
        if (system->activeList.items[i] != nullptr) flags |= system->activeList.items[i]->moveFlags;
    return flags;
}

} // namespace hits_detail
