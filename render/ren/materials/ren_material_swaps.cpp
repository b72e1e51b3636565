/*
 * Keeps pending material swaps in one fixed, lock-guarded table that names objects by handle, so
 * entries of objects that are gone can be recognised and dropped. Recording appends to the table
 * and asks for a rebuild. Applying copies the related entries out under the lock, removes them,
 * groups them per object after the release, and hands each group to the installed appliers.
 */
#include "render/ren/materials/ren_material_swaps.h"

#include "core/threads/spin_lock.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "render/ren/materials/ren_material_seams.h"

#include <cstring>

namespace {

// Entries below count are dense and in recording order. A zero handle marks a removed entry only
// until Compact runs under the same lock hold.
struct SwapTable {
    renMaterialSwapEntry entries[kMaterialSwapCapacity];
    int32_t count;
    sysSpinLock lock;
};
// Constant initialization makes the table usable even from other files' static constructors.
constinit SwapTable g_swaps{};

// A plain object handle (no sub-object bits) that still names an object.
bool Resolves(uint64_t handle) {
    if (handle == 0 || GameObjectId_Unpack(handle).kind != 0) return false;
    return GameObjectId_Resolve(handle) != nullptr;
}

// Drops the entries that name no object any more; the others keep their order. Under the lock.
void Compact() {
    // Compacting in place works because kept never passes i, so no unread entry is overwritten.
    // Handles A, 0, B become A, B with a count of 2.
    int32_t kept = 0;
    for (int32_t i = 0; i < g_swaps.count; ++i)
        if (Resolves(g_swaps.entries[i].handle)) g_swaps.entries[kept++] = g_swaps.entries[i];
    g_swaps.count = kept;
}

// Whether `other` hangs below `object` or above it: its attachment chain leads to or from it.
bool Related(const goGameObject* object, const goGameObject* other) {
    // Two objects attached to the same parent are not related by this test; one must be above the
    // other.
    return other == object || other->IsDescendantOf(object) || object->IsDescendantOf(other);
}

} // namespace

void goGameObject_RecordMaterialSwap(goGameObject* object, uint64_t key, int32_t level) {
    const uint64_t handle = object != nullptr ? GameObjectId_Of(object) : 0;
    if (handle == 0) return;
    SpinLock_Acquire(&g_swaps.lock, LockRank::kMaterialSwaps);
    // A reset moves the object to the end of the table: (A, k1), (B, k2) followed by a reset of A
    // leaves (B, k2), (A, 0).
    if (key == 0) {
        for (int32_t i = 0; i < g_swaps.count; ++i)
            if (g_swaps.entries[i].handle == handle) g_swaps.entries[i].handle = 0;
        Compact();
    }
    bool present = false;
    for (int32_t i = 0; i < g_swaps.count && !present; ++i) {
        const renMaterialSwapEntry& e = g_swaps.entries[i];
        // All three fields must match, so the same key at another level is a separate entry.
        present = e.handle == handle && e.key == key && e.level == level;
    }
    if (!present && g_swaps.count < kMaterialSwapCapacity)
        g_swaps.entries[g_swaps.count++] = {handle, key, level};
    SpinLock_Release(&g_swaps.lock);
    // Called after the release, so the rebuild request does not run under the table's lock.
    renMaterialSwap_RequestRebuild(object);
}

void goGameObject_ClearMaterialSwaps(goGameObject* object) {
    goGameObject_RecordMaterialSwap(object, 0, 0);
}

int32_t MaterialSwap_GetKeys(const goGameObject* object, renSwapKeyList* out) {
    // Cleared before the handle check, so the caller gets an empty list for a null or unregistered
    // object.
    out->count = 0;
    const uint64_t handle = object != nullptr ? GameObjectId_Of(object) : 0;
    if (handle == 0) return 0;
    SpinLock_Acquire(&g_swaps.lock, LockRank::kMaterialSwaps);
    for (int32_t i = 0; i < g_swaps.count; ++i)
        if (g_swaps.entries[i].handle == handle && g_swaps.entries[i].key != 0)
            out->Append(g_swaps.entries[i].key);
    SpinLock_Release(&g_swaps.lock);
    return out->count;
}

int32_t MaterialSwap_Gather(goGameObject* object, renMaterialSwapGroup* groups, int32_t capacity) {
    if (object == nullptr || capacity <= 0) return 0;
    // Both arrays match the table's size, so n cannot run past them.
    renMaterialSwapEntry gathered[kMaterialSwapCapacity];
    goGameObject* owners[kMaterialSwapCapacity];
    int32_t n = 0;
    SpinLock_Acquire(&g_swaps.lock, LockRank::kMaterialSwaps);
    for (int32_t i = 0; i < g_swaps.count; ++i) {
        renMaterialSwapEntry& e = g_swaps.entries[i];
        goGameObject* other = Resolves(e.handle) ? GameObjectId_Resolve(e.handle) : nullptr;
        if (other == nullptr || !Related(object, other)) continue;
        owners[n] = other;
        gathered[n++] = e;
        // Taking an entry out here means a swap is gathered once; a second call finds only what
        // was recorded since.
        e.handle = 0;
    }
    Compact();
    SpinLock_Release(&g_swaps.lock);

    // Groups in recording order of each object's first entry; a reset entry closes a group.
    bool used[kMaterialSwapCapacity] = {};
    int32_t written = 0;
    // Each pass consumes all entries of one owner. With (A, 0, level 0), (B, k2, level 1), (A, k3,
    // level 2), the result is A with only its ancestors' keys, A with k3 at level 2, then B with
    // k2 at level 1. A group uses at least one entry, so a capacity of 256 always suffices.
    for (int32_t first = 0; first < n && written < capacity; ++first) {
        if (used[first]) continue;
        goGameObject* owner = owners[first];
        renMaterialSwapGroup* group = nullptr;
        for (int32_t i = first; i < n && written <= capacity; ++i) {
            if (used[i] || owners[i] != owner) continue;
            used[i] = true;
            if (group == nullptr) {
                if (written == capacity) break;
                group = &groups[written++];
                group->object = owner;
                group->keys.count = 0;
                group->level = gathered[i].level;
                // Ancestor keys go in first, at the start of every group, so the object's own keys
                // follow them.
                renMaterialSwap_AncestorKeys(owner, &group->keys);
            }
            // Runs before the reset test, so a reset entry's level counts towards the group it
            // closes.
            if (gathered[i].level > group->level) group->level = gathered[i].level;
            if (gathered[i].key == 0) {
                group = nullptr; // what follows for this object is applied after
                continue;
            }
            group->keys.Append(gathered[i].key);
        }
    }
    return written;
}

namespace {
renMaterialSwapApplier g_modelApplier = nullptr;
renMaterialSwapApplier g_pathPartApplier = nullptr;
} // namespace

void MaterialSwap_SetModelApplier(renMaterialSwapApplier apply, renMaterialSwapApplier pathParts) {
    g_modelApplier = apply;
    g_pathPartApplier = pathParts;
}

void goGameObject_ApplyMaterialSwaps(goGameObject* object) {
    renMaterialSwapGroup groups[kMaterialSwapCapacity];
    const int32_t count = MaterialSwap_Gather(object, groups, kMaterialSwapCapacity);
    for (int32_t i = 0; i < count; ++i) {
        const renMaterialSwapGroup& group = groups[i];
        if (g_modelApplier != nullptr) g_modelApplier(group.object, group.keys, group.level);
        // Level 0 groups reach only the object's own models.
        if (group.level >= 1 && g_pathPartApplier != nullptr)
            g_pathPartApplier(group.object, group.keys, group.level);
    }
}

int32_t MaterialSwap_Count() {
    SpinLock_Acquire(&g_swaps.lock, LockRank::kMaterialSwaps);
    // A snapshot: other threads may record as soon as the lock is released.
    const int32_t count = g_swaps.count;
    SpinLock_Release(&g_swaps.lock);
    return count;
}

renMaterialSwapEntry MaterialSwap_Entry(int32_t index) {
    SpinLock_Acquire(&g_swaps.lock, LockRank::kMaterialSwaps);
    // Returns a copy, since the table may shift after the release. An index out of range gives a
    // zeroed entry, recognisable by handle 0, which recording never stores.
    const renMaterialSwapEntry entry =
        index >= 0 && index < g_swaps.count ? g_swaps.entries[index] : renMaterialSwapEntry{};
    SpinLock_Release(&g_swaps.lock);
    return entry;
}

void MaterialSwap_Clear() {
    SpinLock_Acquire(&g_swaps.lock, LockRank::kMaterialSwaps);
    // Resetting the count is enough, as no loop reads past it; the old entries are overwritten
    // later.
    g_swaps.count = 0;
    SpinLock_Release(&g_swaps.lock);
}
