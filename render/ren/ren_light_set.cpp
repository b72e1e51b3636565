#include "render/ren/ren_light_set.h"

#include <atomic>

namespace {
constinit std::atomic<const renLightSet*> g_sets[kRenLightSetCount] = {};
const renLightSet kEmpty{};
} // namespace

const renLightSet& renGetLightSet(int32_t index) {
    if (index < 0 || index >= kRenLightSetCount) index = 0;
    const renLightSet* set = g_sets[index].load(std::memory_order_acquire);
    if (set == nullptr && index != 0) set = g_sets[0].load(std::memory_order_acquire);
    return set != nullptr ? *set : kEmpty;
}

void renSetLightSet(int32_t index, const renLightSet* set) {
    if (index >= 0 && index < kRenLightSetCount) g_sets[index].store(set, std::memory_order_release);
}
