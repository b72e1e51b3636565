// The start of MoveSystem::GatherActiveMoves, inline: a hit refreshes the snapshot of a creature
// that most often runs no move, and then this is the whole of it.
#pragma once

#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/moves/ms_move_system.h"

namespace ms {

/// The snapshot emptied, with the stance's flags; true when no move runs (the snapshot is done).
inline bool MoveSystem_GatherStance(MoveSystem* system) {
    system->activeList.count = 0;
    system->activeList.stanceFlags =
        system->stance != nullptr ? static_cast<const dc::tCombatStance*>(system->stance)->Flags : 0;
    return system->moveInstances.head.next == &system->moveInstances.head;
}

/// GatherActiveMoves, without the call when no move runs.
inline void MoveSystem_Regather(MoveSystem* system) {
    if (!MoveSystem_GatherStance(system)) system->GatherActiveMoves();
}

} // namespace ms
