// What the effect checks watch of the game's live effects.
#pragma once

#include "core/memory/block_region.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/go_creature_support.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/typed_handle.h"
#include "resources/wad_context.h"
#include "script/effects/effect_heap.h"
#include "script/effects/effect_monitor.h"
#include "script/script_node.h"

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

/// The level's script graph "MOV_SampleScriptGraph" in `*graph` (null unless it is a container)
/// and its last "SCR_PlayFX" event (null without one).
inline const ActionScript* SampleGraphPlayFx(wadContext* level, const ActionContainer** graph) {
    const auto* found = level != nullptr ? static_cast<const ActionContainer*>(Wad_FindAssetByName(
                                               "MOV_SampleScriptGraph", level, kAssetKindActionContainer))
                                         : nullptr;
    *graph = found != nullptr && found->Type == kTContainer ? found : nullptr;
    const ActionScript* playFx = nullptr;
    const uint64_t type = StringHash64NoCase("SCR_PlayFX");
    for (uint32_t i = 0; *graph != nullptr && i < found->ActionCount; ++i) {
        const auto* event = reinterpret_cast<const ActionScript*>(found->ActionList[i]);
        if (event->Type == kTScript && event->ScriptName == type) playFx = event;
    }
    return playFx;
}

/// The Effect Heap's blocks in use beyond `before` (0 without the heap).
inline uint32_t EffectHeapBlocksAbove(uint32_t before) {
    const BlockRegion* heap = EffectHeap_Get();
    const uint32_t used = heap != nullptr ? heap->blocksInUse : 0;
    return used > before ? used - before : 0;
}

} // namespace apptest
