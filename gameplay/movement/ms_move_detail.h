// Small helpers the move system's files share.
#pragma once

#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/ms_move_system.h"

namespace ms::detail {

inline float Clamp01(float v) {
    return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
}

inline const dc::tCombat* MoveSet(const MoveSystem* system) {
    return static_cast<const dc::tCombat*>(system->moveSet);
}

} // namespace ms::detail
