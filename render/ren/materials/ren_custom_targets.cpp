/*
 * Keeps a fixed table of entries keyed by GUID, where an entry is shared by counted users and
 * holds at most one target. Materials take and drop uses with AddRef and Release, targets with Add
 * and RemoveTarget, and an entry whose count reaches 0 becomes free again. Lookups scan the table
 * by GUID, while the separate order array is rebuilt from the sort ids whenever a target is added.
 * Table access goes through CustomTargetRegistry_Get, which fills in that order before first use.
 */
#include "render/ren/materials/ren_custom_targets.h"

#include "core/system/debug_output.h"
#include "framework/server/svr_context_base.h"
#include "render/ren/materials/ren_custom_target.h"
#include "render/ren/materials/ren_custom_target_views.h"
#include "render/ren/materials/ren_material.h"
#include "render/ren/materials/ren_material_seams.h"
#include "render/ren/ren_shader.h"

#include <algorithm>
#include <cstring>

namespace {

constinit renCustomTargetRegistry g_registry = {};
constinit bool g_ordered = false;
constinit bool g_fullReported = false;

bool IsZero(const Guid& guid) {
    return (guid.w0 | guid.w1 | guid.w2 | guid.w3) == 0;
}

void ReportFull(const Guid& guid) {
    // Stays set until CustomTargetRegistry_Clear, so a registry that empties and fills up again
    // logs nothing new.
    if (g_fullReported) return;
    g_fullReported = true;
    char text[kGuidTextSize];
    guid.ToString(text);
    tb::DebugPrintf("renMaterial: all %d custom render-target entries are taken; %s is not recorded\n",
                    kCustomTargetEntries, text);
}

void FreeEntry(renCustomTargetEntry* entry) {
    *entry = renCustomTargetEntry{};
    // Value-initialisation leaves 0 here, which would read as a view number; -1 means no view.
    entry->viewIndex = -1;
}

// The first free entry takes the GUID with one use; -1 (logged once) when none is free.
int32_t ClaimEntry(const Guid& guid) {
    renCustomTargetRegistry& registry = CustomTargetRegistry_Get();
    for (int32_t i = 0; i < kCustomTargetEntries; ++i) {
        if (!IsZero(registry.entries[i].guid)) continue;
        // An entry never used since start or Clear is all zero bytes, so its viewIndex is 0 until
        // this sets it to -1.
        FreeEntry(&registry.entries[i]);
        // Callers have already ruled out the zero GUID, which would leave the entry looking free,
        // and a GUID that is already listed, which would get a second entry.
        registry.entries[i].guid = guid;
        registry.entries[i].useCount = 1;
        return i;
    }
    ReportFull(guid);
    return -1;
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
    // The memset also zeroed the order, so the flag must drop for the Get below to write 0..17
    // again.
    g_ordered = false;
    g_fullReported = false;
    (void)CustomTargetRegistry_Get();
}

int32_t CustomTargetRegistry_Find(const Guid& guid) {
    // Without this test the zero GUID would match the first free entry.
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

customRT::ClientParm* CustomTargetRegistry_FindActive(const Guid& guid) {
    const int32_t i = CustomTargetRegistry_Find(guid);
    if (i < 0) return nullptr;
    const renCustomTargetEntry& entry = CustomTargetRegistry_Get().entries[i];
    // An entry that only materials count has no owner yet and gives null.
    return entry.owner != nullptr && entry.owner->IsActive() ? entry.target : nullptr;
}

uint32_t CustomTargetRegistry_ViewMask(int32_t entry) {
    // Entry 0 gives 256 (bit 8) and entry 17 gives 0x2000000 (bit 25); bit 0 is left for materials
    // without an entry.
    return entry >= 0 && entry < kCustomTargetEntries ? 256u << entry : 1u;
}

int32_t CustomTargetRegistry_AddRef(const Guid& guid) {
    if (IsZero(guid)) return -1;
    renCustomTargetRegistry& registry = CustomTargetRegistry_Get();
    const int32_t i = CustomTargetRegistry_Find(guid);
    if (i < 0) return ClaimEntry(guid);
    // The count stops at 65535: wrapping to 0 would let the next Release free an entry still in
    // use.
    if (registry.entries[i].useCount < UINT16_MAX) ++registry.entries[i].useCount;
    return i;
}

int32_t CustomTargetRegistry_Release(const Guid& guid) {
    const int32_t i = CustomTargetRegistry_Find(guid);
    if (i < 0) return -1;
    renCustomTargetEntry& entry = CustomTargetRegistry_Get().entries[i];
    if (entry.useCount > 0) --entry.useCount;
    if (entry.useCount == 0) FreeEntry(&entry);
    // The number is returned even when the entry has just been freed.
    return i;
}

int32_t CustomTargetRegistry_Add(const Guid& guid, customRT::ClientParm* target, svrContextBase* owner,
                                 uint8_t sortId) {
    if (IsZero(guid)) {
        tb::DebugPrintf("renMaterial: a custom render target without a GUID is not registered\n");
        return -1;
    }
    renCustomTargetRegistry& registry = CustomTargetRegistry_Get();
    int32_t i = CustomTargetRegistry_Find(guid);
    if (i >= 0) {
        // A second target of the GUID takes the first one's place without a second use.
        if (registry.entries[i].target == nullptr && registry.entries[i].useCount < UINT16_MAX)
            ++registry.entries[i].useCount;
    } else if ((i = ClaimEntry(guid)) < 0) {
        return -1;
    }
    renCustomTargetEntry& entry = registry.entries[i];
    // The displaced target is no longer in the table, so a later RemoveTarget for it finds nothing
    // and drops no use.
    if (entry.target != nullptr && entry.target != target) entry.target->registered = 0;
    entry.target = target;
    entry.owner = owner;
    entry.sortId = sortId;
    if (target != nullptr) target->registered = 1;
    CustomTargetRegistry_SortOrder();
    return i;
}

void CustomTargetRegistry_RemoveTarget(const customRT::ClientParm* target) {
    if (target == nullptr) return;
    renCustomTargetRegistry& registry = CustomTargetRegistry_Get();
    for (renCustomTargetEntry& entry : registry.entries) {
        if (entry.target != target) continue;
        entry.target = nullptr;
        entry.owner = nullptr;
        // With two materials and a target the count goes from 3 to 2: the entry keeps its GUID and
        // number, so view masks built from that number still hold.
        if (entry.useCount > 0) --entry.useCount;
        if (entry.useCount == 0) FreeEntry(&entry);
        return;
    }
}

void CustomTargetRegistry_ReleaseTargetObjects() {
    // Entries, counts and pointers stay, so RemoveTarget can still find each target afterwards.
    for (renCustomTargetEntry& entry : CustomTargetRegistry_Get().entries)
        if (entry.target != nullptr) customRT::ClientParm_ReleaseTargets(entry.target);
}

void CustomTargetRegistry_SortOrder() {
    renCustomTargetRegistry& registry = CustomTargetRegistry_Get();
    // Restarting from 0..17 makes ties fall in entry order, not in the previous order. Free
    // entries take part with sort id 0: if entry 0 has id 5, entry 1 has id 2 and the rest are
    // free, the result is 2..17, 1, 0.
    for (int32_t i = 0; i < kCustomTargetEntries; ++i) registry.order[i] = static_cast<uint8_t>(i);
    std::stable_sort(registry.order, registry.order + kCustomTargetEntries, [&](uint8_t a, uint8_t b) {
        return registry.entries[a].sortId < registry.entries[b].sortId;
    });
}

renCustomTargetLookup renCustomTargetSlots_Find(const Guid& guid, uint32_t textureRecord) {
    customRT::ClientParm* target = CustomTargetRegistry_FindActive(guid);
    // A record number out of range also returns a null target, even when the target is active.
    if (target == nullptr || textureRecord >= uint32_t(customRT::kColourTargets))
        return {nullptr, renDefaultTexture(kRenDefault2D)};
    return {target, &target->textures[textureRecord].texture};
}

void renCustomTargetSlots_Release(renMaterialClientParm* definition) {
    if (definition == nullptr || definition->targetCounted == 0) return;
    // Cleared first, so a repeated call cannot take away a use that belongs to another material.
    definition->targetCounted = 0;
    (void)CustomTargetRegistry_Release(definition->TargetGuid());
}

void renMaterialServer_FrameStep() {
    renCustomTargetRegistry& registry = CustomTargetRegistry_Get();
    // Must come before the update, so that an entry given no view this frame reads -1 and not last
    // frame's number.
    for (renCustomTargetEntry& entry : registry.entries) entry.viewIndex = -1;
    CustomTargetViews_Update(CustomTargetViews_Inputs());
}
