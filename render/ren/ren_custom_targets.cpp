/*
 * Looks up custom render targets by GUID in one static table and refreshes their views once a
 * frame. The functions reach the table through CustomTargetRegistry_Get, which fills in the
 * visiting order on first use. Materials turn a GUID into a view mask, while the frame step walks
 * the order and updates the usable entries. The state is shared and has no lock.
 */
#include "render/ren/ren_custom_targets.h"

#include "core/system/debug_output.h"
#include "framework/server/svr_context_base.h"
#include "render/ren/ren_material_seams.h"

#include <cstring>

namespace {

constinit renCustomTargetRegistry g_registry = {};
constinit bool g_ordered = false;
constinit bool g_fullReported = false;

bool IsZero(const Guid& guid) {
    return (guid.w0 | guid.w1 | guid.w2 | guid.w3) == 0;
}

} // namespace

renCustomTargetRegistry& CustomTargetRegistry_Get() {
    // A zeroed order would visit entry 0 eighteen times: it starts as 0..17.
    if (!g_ordered) {
        for (int32_t i = 0; i < kCustomTargetEntries; ++i) g_registry.order[i] = static_cast<uint8_t>(i);
        g_ordered = true;
    }
    return g_registry;
}

void CustomTargetRegistry_Clear() {
    std::memset(&g_registry, 0, sizeof g_registry);
    // The memset also wiped the order, so this flag must drop before the call below can rebuild
    // it.
    g_ordered = false;
    g_fullReported = false;
    (void)CustomTargetRegistry_Get();
}

int32_t CustomTargetRegistry_Find(const Guid& guid) {
    // Free entries hold the zero GUID, so without this test a zero GUID would match the first free
    // one.
    if (IsZero(guid)) return -1;
    const renCustomTargetRegistry& registry = CustomTargetRegistry_Get();
    for (int32_t i = 0; i < kCustomTargetEntries; ++i)
        if (registry.entries[i].guid == guid) return i;
    return -1;
}

bool CustomTargetRegistry_HasFree() {
    const renCustomTargetRegistry& registry = CustomTargetRegistry_Get();
    for (const renCustomTargetEntry& entry : registry.entries)
        if (IsZero(entry.guid)) return true;
    return false;
}

void* CustomTargetRegistry_FindActive(const Guid& guid) {
    const int32_t i = CustomTargetRegistry_Find(guid);
    if (i < 0) return nullptr;
    const renCustomTargetEntry& entry = CustomTargetRegistry_Get().entries[i];
    return entry.owner != nullptr && entry.owner->IsActive() ? entry.target : nullptr;
}

uint32_t CustomTargetRegistry_ViewMask(const Guid& guid) {
    if (IsZero(guid)) return 1;
    const int32_t entry = CustomTargetRegistry_Find(guid);
    // Entry 0 gives 256 and entry 17 gives 1 << 25, so the masks fit in 32 bits and never overlap
    // the fallback mask 1.
    if (entry >= 0) return 256u << entry;
    if (!CustomTargetRegistry_HasFree() && !g_fullReported) {
        g_fullReported = true;
        char text[37];
        guid.ToString(text);
        tb::DebugPrintf("renMaterial: all %d custom render-target entries are taken; %s keeps view mask 1\n",
                        kCustomTargetEntries, text);
    }
    return 1;
}

void renMaterialServer_FrameStep() {
    renCustomTargetRegistry& registry = CustomTargetRegistry_Get();
    // Resets all views before any update, so the entries skipped below end the step without last
    // frame's index.
    for (renCustomTargetEntry& entry : registry.entries) entry.viewIndex = -1;
    for (int32_t i = 0; i < kCustomTargetEntries; ++i) {
        const uint8_t number = registry.order[i];
        // An order byte can hold up to 255; this keeps a bad one from indexing past the 18
        // entries.
        if (number >= kCustomTargetEntries) continue;
        const renCustomTargetEntry& entry = registry.entries[number];
        if (entry.target == nullptr || entry.owner == nullptr || !entry.owner->IsActive()) continue;
        renCustomTargetView_Update(number);
    }
}
