/*
 * Holds one table, built once in static storage, that maps an object id to the collision asset a
 * script gave the object. The functions that touch the table test for its absence first, so a call
 * before creation fails, returns null or does nothing. Turning an id back into an object goes
 * through a single path, which both the key test and the per-frame purge rely on. An entry keeps a
 * bare asset pointer, so a reader has it confirmed against the object's package before using it.
 */
#include "gameobjects/creatures/combat/combat_collision_registry.h"

#include "core/memory/alloc_scope.h"
#include "core/memory/frame_stack.h"
#include "core/system/debug_output.h"
#include "gameobjects/go_pool.h"
#include "resources/wad_context.h"

#include <new>

namespace {

// The constructor is given the highest index, not the count, so the array needs 512 + 1 = 513
// slots.
CombatCollisionRegistry::Slot g_slots[kCombatCollisionLastSlot + 1];
// Raw bytes, so the constructor runs when the registry is created and not during static
// initialisation.
alignas(CombatCollisionRegistry) unsigned char g_storage[sizeof(CombatCollisionRegistry)];
CombatCollisionRegistry* g_registry = nullptr;

} // namespace

bool CombatCollisionRegistry_Create() {
    if (g_registry == nullptr)
        g_registry = new (g_storage) CombatCollisionRegistry(g_slots, kCombatCollisionLastSlot);
    return true;
}

CombatCollisionRegistry* CombatCollisionRegistry_Get() {
    return g_registry;
}

bool CombatCollisionRegistry_IsFull() {
    return g_registry != nullptr && g_registry->Count() >= kCombatCollisionMostKeys;
}

bool CombatCollisionRegistry_Insert(uint64_t key, const CombatCollisionEntry& entry) {
    if (g_registry == nullptr || key == 0) return false;
    // Looked up before the full test, so a key already held can still get a new entry when all 513
    // slots are taken.
    if (CombatCollisionEntry* held = g_registry->Find(key)) {
        *held = entry;
        return true;
    }
    // The dictionary stops the program when full; a full registry drops the newcomer instead.
    if (g_registry->Count() >= kCombatCollisionMostKeys) {
        tb::DebugPrintf("CombatCollisionRegistry: %s (object %016llx dropped)\n", kFixedDictionaryFullMessage,
                        static_cast<unsigned long long>(key));
        return false;
    }
    g_registry->Insert(key, entry);
    return true;
}

void CombatCollisionRegistry_Remove(uint64_t key) {
    if (g_registry != nullptr) (void)g_registry->Remove(key);
}

CombatCollisionEntry* CombatCollisionRegistry_Find(uint64_t key) {
    return g_registry != nullptr ? g_registry->Find(key) : nullptr;
}

void CombatCollisionRegistry_Clear() {
    if (g_registry != nullptr) g_registry->Clear();
}

bool CombatCollisionRegistry_KeyLives(uint64_t key) {
    return CombatCollisionRegistry_LiveObject(key) != nullptr;
}

goGameObject* CombatCollisionRegistry_LiveObject(uint64_t key) {
    const GameObjectIdParts id = GameObjectId_Unpack(key);
    // Packing the parts again must give back the same key; an id that carries anything beyond
    // pool, spawn array and slot is turned away here.
    if (!id.valid || key != GameObjectId_Pack(id.poolId, id.spawnArray, id.slot)) return nullptr;
    return GameObjectPool_Lookup(id.poolId, id.slot, id.spawnArray);
}

const dc::tCollision* CombatCollisionRegistry_Collision(const CombatCollisionEntry& entry,
                                                        const goGameObject* object) {
    if (entry.tweak == nullptr || object == nullptr) return nullptr;
    // No package of its own: the current one, as when the script named the asset.
    wadContext* package = goGameObject_GetPackageContext(object);
    // The stored pointer is only compared, not read; if the name now resolves to another address
    // the entry counts as stale.
    if (Wad_FindAsset(entry.tweakNameHash, package, int32_t(entry.tweakKind)) != entry.tweak) return nullptr;
    return static_cast<const dc::tCollision*>(entry.tweak);
}

int32_t CombatCollisionRegistry_Purge() {
    if (g_registry == nullptr || g_registry->Count() == 0) return 0;
    // Removal shifts entries back along their probe chains: collect first, remove after.
    FrameStackAllocator* stack = FrameStack_Current();
    FrameStackBookmark mark{};
    uint64_t* gone = nullptr;
    if (stack != nullptr) {
        mark = FrameStackBookmark_Take(stack);
        gone =
            static_cast<uint64_t*>(FrameStack_Alloc(stack, kCombatCollisionMostKeys * sizeof(uint64_t), 16));
    }
    static uint64_t s_noFrameStack[kCombatCollisionMostKeys]; // a thread without a frame stack
    if (stack == nullptr) gone = s_noFrameStack;
    if (gone == nullptr) return 0; // the frame stack is full: next frame's purge catches up
    uint32_t n = 0;
    // Each held key adds at most one id, so 513 places (4104 bytes) are enough.
    for (auto it = g_registry->begin(); it != g_registry->end(); ++it)
        if (!CombatCollisionRegistry_KeyLives(it.KeyOf())) gone[n++] = it.KeyOf();
    for (uint32_t i = 0; i < n; ++i) (void)g_registry->Remove(gone[i]);
    if (stack != nullptr) FrameStackBookmark_Restore(&mark);
    return static_cast<int32_t>(n);
}
