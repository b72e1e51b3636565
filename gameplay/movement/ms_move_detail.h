// Small helpers the move system's files share.
#pragma once

#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "platform/time/frame_clock.h"

namespace ms::detail {

inline float Clamp01(float v) {
    return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
}

inline const dc::tCombat* MoveSet(const MoveSystem* system) {
    return static_cast<const dc::tCombat*>(system->moveSet);
}

/// The creature's frame step; a system without an owner runs on the world's (group 0).
inline float FrameStep(const MoveSystem* system) {
    return system->owner != nullptr ? system->owner->GetScaledDeltaTime() : TimeGroupSteps[0];
}

/// StopMove without the snapshot's rebuild, for a walk over the running list that stops several
/// and gathers once after it (no other code runs between its stops); false when the instance
/// was not running.
bool StopMoveUngathered(MoveSystem* system, MoveInstance* instance, int32_t reason);

} // namespace ms::detail
