/*
 * Publishes light sets to readers through a table of atomic pointers and derives compact per-light
 * keys from them. The store is a release and the load an acquire, so a reader that gets a pointer
 * also sees the set as it was filled in before the store. The table owns nothing: a set must
 * outlive its readers.
 */
#include "render/ren/ren_light_set.h"

#include <atomic>

namespace {
constinit std::atomic<const renLightSet*> g_sets[kRenLightSetCount] = {};
const renLightSet kEmpty{};
} // namespace

const renLightSet& renGetLightSet(int32_t index) {
    if (index < 0 || index >= kRenLightSetCount) index = 0;
    const renLightSet* set = g_sets[index].load(std::memory_order_acquire);
    // An empty slot falls back to set 0, then to kEmpty, so callers always get a valid reference.
    if (set == nullptr && index != 0) set = g_sets[0].load(std::memory_order_acquire);
    return set != nullptr ? *set : kEmpty;
}

void renSetLightSet(int32_t index, const renLightSet* set) {
    if (index >= 0 && index < kRenLightSetCount) g_sets[index].store(set, std::memory_order_release);
}

void renLightSet_BuildKeys(renLightSetKey* keys, const renLightSetLight* lights,
                           const renLightSetShadow* shadows, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const renLightSetLight& l = lights[i];
        renLightSetKey& k = keys[i];
        k.sphere = l.cull.sphere;
        k.lightMask = l.lightMask;
        k.flags = l.flags;
        // Saturates instead of wrapping: 0x10002 becomes 0xFFFF, not 2.
        k.type = l.cull.type < 0xFFFFu ? static_cast<uint16_t>(l.cull.type) : uint16_t{0xFFFF};
        k.shadowed = shadows != nullptr && shadows[i].map != nullptr ? 1 : 0;
    }
}

const renLightSetKey* renLightSet_Keys(const renLightSet& set, int32_t from, int32_t count,
                                       renLightSetKey* scratch) {
    // Stored keys are returned in place and leave scratch untouched; otherwise scratch needs room
    // for count keys.
    if (set.keys != nullptr) return set.keys + from;
    renLightSet_BuildKeys(scratch, set.lights + from, set.shadows != nullptr ? set.shadows + from : nullptr,
                          count);
    return scratch;
}
