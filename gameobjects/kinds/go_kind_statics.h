// The static pools of the simple object kinds, built by the start-up table before the game
// runs and destroyed at exit in the reverse order: the chained-object slots (8) with their
// registry, the clone poses (200), the rope records (the ziplines, 16) and the world records
// (8, with eight words and a count), and the registry dictionary of 128 that blackboards and
// resource components register in. Elements are handed out and returned by their modules,
// never allocated. Main thread.
#pragma once

#include "framework/containers/fixed_dictionary.h"
#include "gameobjects/kinds/go_zipline.h"

#include <cstdint>

constexpr int32_t kWorldRecordCount = 8;
constexpr uint64_t kRegistryDictionaryCapacity = 128;

/// The pendulum and zipline code's further records that the Lua world API reads.
struct WorldRecords {
    PendulumRecord records[kWorldRecordCount];
    uint64_t words[kWorldRecordCount];
    int32_t count;
};
void WorldRecord_Construct(PendulumRecord* record);
void WorldRecord_Destroy(PendulumRecord* record);
/// Null before start-up builds them.
WorldRecords* WorldRecords_Get();
void WorldRecords_Construct();
void WorldRecords_Destroy();

using goRegistryDictionary = FixedDictionary<uint64_t, uint64_t>;
/// 129 slots of static storage, every key cleared; null before start-up builds it.
goRegistryDictionary* RegistryDictionary_Get();
void RegistryDictionary_Construct();
