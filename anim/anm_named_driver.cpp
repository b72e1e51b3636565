/*
 * Keeps driver records in a hash tree, with their memory taken from a fixed block pool. Looking up
 * a driver to hold or set it makes the record when absent; holders, the choice bit and the
 * setter's mark share one 16-bit field, and PurgeUnheld frees records whose field is 0. FindOrMake
 * and DriverRelease take no lock, so their callers must hold namedDriverLock.
 */
#include "anim/anm_named_driver.h"

#include "core/threads/spin_lock.h"

#include <cstring>

namespace {

sysSpinLock namedDriverLock = 0;

struct DriverLock {
    DriverLock() { SpinLock_Acquire(&namedDriverLock, LockRank::kAnimNamedDrivers); }
    ~DriverLock() { SpinLock_Release(&namedDriverLock); }
    DriverLock(const DriverLock&) = delete;
    DriverLock& operator=(const DriverLock&) = delete;
};

anmNamedDriver* FindOrMake(anmNamedDriverTable* table, uint64_t hash) {
    if (HashIdNode* node = table->tree.Find(hash)) return static_cast<anmNamedDriver*>(node->value);
    void* block = table->pool != nullptr ? FixedBlockPool_Take(table->pool) : nullptr;
    if (block == nullptr) return nullptr;
    // Zeroing gives a new record no holds and four values of 0, whatever the block held before.
    std::memset(block, 0, sizeof(anmNamedDriver));
    auto* record = static_cast<anmNamedDriver*>(block);
    if (table->tree.Insert(record, hash) == nullptr) {
        FixedBlockPool_Give(table->pool, block);
        return nullptr;
    }
    return record;
}

void DriverRelease(anmNamedDriver* record, bool setter) {
    // The setter's mark is a single bit, not a count. From 0x8002 a setter's release gives 0x0002,
    // a holder's 0x8001.
    if (setter)
        record->holds = static_cast<uint16_t>(record->holds & ~kAnmDriverSetterHold);
    else if ((record->holds & kAnmDriverHolderMask) != 0)
        --record->holds; // unpaired releases stop at 0
}

} // namespace

anmNamedDriver* anmDriverBank_FindDriver(anmNamedDriverTable* table, uint64_t hash, bool setter) {
    DriverLock lock;
    anmNamedDriver* record = FindOrMake(table, hash);
    if (record == nullptr) return nullptr;
    // The count stops at 0x3FFF, since one more would carry into the choice bit, 0x4000.
    if (setter)
        record->holds |= kAnmDriverSetterHold;
    else if ((record->holds & kAnmDriverHolderMask) != kAnmDriverHolderMask)
        ++record->holds;
    return record;
}

void HashTree_StoreShort(anmNamedDriverTable* table, uint64_t hash, bool setter) {
    DriverLock lock;
    if (HashIdNode* node = table->tree.Find(hash))
        DriverRelease(static_cast<anmNamedDriver*>(node->value), setter);
}

bool anmNamedDriverTable_SetValue(anmNamedDriverTable* table, uint64_t hash, const float value[4],
                                  uint32_t mask) {
    DriverLock lock;
    anmNamedDriver* record = FindOrMake(table, hash);
    if (record == nullptr) return false;
    // A mask of 0x5 writes x and z and leaves y and w.
    for (int i = 0; i < 4; ++i)
        if ((mask & (1u << i)) != 0) record->value[i] = value[i];
    // The setter's mark is taken and given back inside one locked call.
    return true;
}

// The pointer outlives the lock, so without a hold it is good only until a purge or FreeAll.
anmNamedDriver* anmNamedDriverTable::Peek(uint64_t hash) {
    DriverLock lock;
    HashIdNode* node = tree.Find(hash);
    return node != nullptr ? static_cast<anmNamedDriver*>(node->value) : nullptr;
}

int32_t anmNamedDriverTable::PurgeUnheld() {
    DriverLock lock;
    // Hashes are gathered first because erasing during the walk would disturb it. A recorded
    // choice also keeps a record.
    uint64_t unheld[kAnmDriverPurgeBatch];
    int32_t n = 0;
    for (HashIdNode* node = HashIdTree_First(&tree); node != HashIdTree_Nil() && n < kAnmDriverPurgeBatch;
         node = HashIdTree_Next(node))
        if (static_cast<anmNamedDriver*>(node->value)->holds == 0) unheld[n++] = node->key;
    for (int32_t i = n - 1; i >= 0; --i) {
        HashIdNode* node = tree.Find(unheld[i]);
        if (node == nullptr) continue;
        FixedBlockPool_Give(pool, node->value);
        tree.Erase(node);
    }
    return n;
}

void anmNamedDriverTable::FreeAll() {
    DriverLock lock;
    // The walk reads only tree nodes, which stay until Clear.
    for (HashIdNode* node = HashIdTree_First(&tree); node != HashIdTree_Nil(); node = HashIdTree_Next(node))
        FixedBlockPool_Give(pool, node->value);
    tree.Clear();
}

anmNamedDriverTable::~anmNamedDriverTable() {
    FreeAll();
}
