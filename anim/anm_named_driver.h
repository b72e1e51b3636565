// Named animation drivers: per-client values by 64-bit name hash that scripts set and blend
// nodes read. A record lives while someone holds it; a value set on a driver nobody holds lasts
// until the client next applies a pose (the purge). Inserts can come from tick jobs, so every
// table operation takes the named-driver lock (the hash-tree nodes share one global pool).
//
//   anmNamedDriver* d = anmDriverBank_FindDriver(&table, hash, false);   // hold
//   float x = d->value[0];
//   HashTree_StoreShort(&table, hash, false);                             // release
#pragma once

#include "core/text/fixed_block_pool.h"
#include "core/text/hash_id_tree.h"

#include <cstdint>

struct anmNamedDriver {
    uint16_t holds;       // bits 0-13 holders, bit 14 a choice is recorded, bit 15 a setter is writing
    uint16_t choiceIndex; // the recorded choice
    float value[4];
};
static_assert(sizeof(anmNamedDriver) == 20);

constexpr uint16_t kAnmDriverSetterHold = 0x8000;
constexpr uint16_t kAnmDriverChoiceRecorded = 0x4000;
constexpr uint16_t kAnmDriverHolderMask = 0x3FFF;
/// Records a purge frees at most; the rest wait for the next one.
constexpr int32_t kAnmDriverPurgeBatch = 64;

/// A client's named drivers; records come from the client's package pool.
struct anmNamedDriverTable {
    explicit anmNamedDriverTable(FixedBlockPool* ownerPool) : pool(ownerPool) {}
    ~anmNamedDriverTable();
    anmNamedDriverTable(const anmNamedDriverTable&) = delete;
    anmNamedDriverTable& operator=(const anmNamedDriverTable&) = delete;

    /// Frees every record with no holds and no setter (at most 64 a pass); returns how many.
    int32_t PurgeUnheld();
    /// Frees every record.
    void FreeAll();
    /// The record of a hash without holding it, or null.
    anmNamedDriver* Peek(uint64_t hash);

    HashIdTree tree;
    FixedBlockPool* pool;
};

/// The hash's record (made when absent): holds it, or with `setter` marks the setter. Null only
/// when the pool has no block left.
anmNamedDriver* anmDriverBank_FindDriver(anmNamedDriverTable* table, uint64_t hash, bool setter);
/// Ends a hold (or the setter's mark); holds stop at 0. A hash without a record is ignored.
void HashTree_StoreShort(anmNamedDriverTable* table, uint64_t hash, bool setter);
/// A setter's write: components whose bit (0 x .. 3 w) is set in mask. False when no record.
bool anmNamedDriverTable_SetValue(anmNamedDriverTable* table, uint64_t hash, const float value[4],
                                  uint32_t mask);
