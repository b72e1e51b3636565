// What the effect checks watch of the game's live effects.
#pragma once

#include "gameobjects/creatures/go_creature_support.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/typed_handle.h"
#include "script/effects/effect_monitor.h"

#include <cstdint>

namespace apptest {

/// Whether a live (not ending) effect monitor's object hangs straight from `parent`.
inline bool LiveEffectHangsFrom(const goGameObject* parent) {
    TypedHandle handles[64];
    const int32_t count = TypedHandle_CollectOfTag(*EffectMonitor_HandleType(), handles, 64);
    for (int32_t i = 0; i < count && i < 64; ++i) {
        EffectMonitor* monitor = EffectMonitor::Resolve(handles[i]);
        if (monitor != nullptr && monitor->TestFlags(kEMF_End) == 0 && monitor->Object() != nullptr &&
            monitor->Object()->Parent() == parent)
            return true;
    }
    return false;
}

} // namespace apptest
