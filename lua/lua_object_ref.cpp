/*
 * Turns a game-object id into a byte record and back, through two replaceable package lookups.
 * Writing swaps the pool id for a package key and the slot for a path hash, except for spawn-array
 * objects, which keep their slot. Reading undoes both steps and answers id 0 when the package or
 * the hash is not found. The installed hooks are shared state, so a record reads back properly
 * only under lookups that match those it was written with.
 */
#include "lua/lua_object_ref.h"

#include "core/system/byte_order.h"
#include "core/text/guid.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"

#include <cstring>

namespace {

ObjectRefPackageHooks g_objectRefHooks{};

uint64_t IdPathHashOf(goGameObject* object) {
    GuidList path{};
    object->GetIdPath(&path);
    return GuidList_Hash(path);
}

// The slot of the first object of the pool's load array with that path hash; the package's
// object tree is not reachable from here, and the load array holds every placed object.
bool SlotOfPathHash(uint16_t poolId, uint64_t hash, uint32_t* slot) {
    const GameObjectPool* pool = GameObjectPool_Find(poolId);
    if (pool == nullptr || pool->loadEntries == nullptr) return false;
    // Hashes the path of each loaded object anew, so one lookup can cost a pass over the whole
    // pool. Of equal hashes the lowest slot wins.
    for (uint32_t i = 0; i < pool->loadCapacity; ++i) {
        goGameObject* object = pool->loadEntries[i];
        if (object != nullptr && IdPathHashOf(object) == hash) {
            *slot = i;
            return true;
        }
    }
    return false;
}

} // namespace

void ObjectRef_SetPackageHooks(const ObjectRefPackageHooks* hooks) {
    g_objectRefHooks = hooks != nullptr ? *hooks : ObjectRefPackageHooks{};
}

uint32_t ObjectRef_Length(uint8_t flags) {
    // Flags byte alone, or 1 + 8 + 8 = 17 bytes with both keys, or 21 with the 4-byte sub-object
    // word.
    if ((flags & kObjectRefValid) == 0) return 1;
    return (flags & kObjectRefSubObject) != 0 ? 21 : 17;
}

bool GameObjectId_Serialize(uint64_t id, void* buffer, uint32_t size, uint32_t* length) {
    uint8_t record[kObjectRefMaxSize] = {};
    if ((id & kGoIdValid) != 0) {
        const GameObjectIdParts parts = GameObjectId_Unpack(id);
        record[0] = kObjectRefValid;
        uint64_t packageKey = parts.poolId;
        if (g_objectRefHooks.keyOfPool != nullptr) {
            uint64_t key = 0;
            if (g_objectRefHooks.keyOfPool(parts.poolId, &key)) packageKey = key;
        }
        StoreLe64(record + 1, packageKey);
        uint64_t objectKey = 0;
        if (parts.spawnArray) {
            record[0] |= kObjectRefBySlot;
            objectKey = parts.slot;
        } else if (parts.kind == 0) {
            if (goGameObject* object = GameObjectId_Resolve(id)) objectKey = IdPathHashOf(object);
        } else if (goGameObject* owner = GameObjectPool_Lookup(parts.poolId, parts.slot, false)) {
            // A sub-object is found again through its owner.
            objectKey = IdPathHashOf(owner);
        }
        StoreLe64(record + 9, objectKey);
        if (parts.kind != 0) {
            record[0] |= kObjectRefSubObject;
            // Index 5 of kind 3 is stored as 5 * 64 + 3 = 323.
            StoreLe32(record + 17, uint32_t(((id >> kGoIdIndexShift) << 6) | parts.kind));
        }
    }
    const uint32_t present = ObjectRef_Length(record[0]);
    if (buffer == nullptr || size < present) return false;
    std::memcpy(buffer, record, present);
    if (length != nullptr) *length = present;
    return true;
}

bool GameObjectId_Deserialize(const void* record, uint32_t size, uint64_t* id, uint32_t* length) {
    if (record == nullptr || size < 1) return false;
    const auto* in = static_cast<const uint8_t*>(record);
    const uint8_t flags = in[0];
    const uint32_t present = ObjectRef_Length(flags);
    // From here on the answer is true: id 0 is stored first, so the early returns below mean a
    // complete record that names nothing.
    if (size < present) return false;
    *id = 0;
    if (length != nullptr) *length = present;
    if ((flags & kObjectRefValid) == 0) return true;

    const uint64_t packageKey = LoadLe64(in + 1);
    uint16_t poolId = 0;
    if (packageKey <= 1) {
        // The hook has already filled poolId, hence the empty body. A key it does not know may
        // still be a bare pool id, accepted only if that pool exists.
        poolId = uint16_t(packageKey);
    } else if (g_objectRefHooks.poolOfKey != nullptr && g_objectRefHooks.poolOfKey(packageKey, &poolId)) {
    } else if (packageKey <= kGoIdPoolMask && GameObjectPool_Find(int32_t(packageKey)) != nullptr) {
        poolId = uint16_t(packageKey);
    } else {
        return true;
    }

    const uint64_t objectKey = LoadLe64(in + 9);
    const bool bySlot = (flags & kObjectRefBySlot) != 0;
    uint32_t slot = 0;
    if (bySlot) {
        if (objectKey > kGoIdSlotMask) return true; // no slot of a pool
        slot = uint32_t(objectKey);
    } else if (!SlotOfPathHash(poolId, objectKey, &slot)) {
        return true;
    }
    // A slot reference is packed without looking whether an object lives there; only the hash path
    // has searched the pool.
    uint64_t out = GameObjectId_Pack(poolId, bySlot, slot);
    if ((flags & kObjectRefSubObject) != 0) {
        // Kind 0 is the object itself: its index bits would only make a second id for it.
        const uint32_t word = LoadLe32(in + 17);
        if ((word & kGoIdKindMask) != 0)
            out |= (uint64_t(word & kGoIdKindMask) << kGoIdKindShift) | (uint64_t(word >> 6) << kGoIdIndexShift);
    }
    *id = out;
    return true;
}
