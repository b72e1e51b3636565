// The player counters: one entry per "GBL_Global" PlayerCounter definition, sorted by the
// unsigned name hash, each with its value (clamped to the definition's Min and Max; Max -1 has
// none). A change posts level event 10110, moves the linked (child) counters by the same amount
// and posts 10111 for each threshold reached. The fourteen level-script natives read and change
// them by name (hashed without case) or by hash. Game thread.
//
//   PlayerCounters_Init();                          // after the database binds
//   PlayerCounters_Set(StringHash64NoCase("Kills"), 3);
//   GameModule_InstallNativesWithFades(rows, count); // rows from PlayerCounters_Natives()
#pragma once

#include <cstddef>
#include <cstdint>

struct sliNativeEntry;
namespace dc {
struct tGlobal_tCounter;
}

constexpr int32_t kLevelEvtCounterChanged = 10110;
constexpr int32_t kLevelEvtCounterThreshold = 10111;
/// How deep a change follows linked counters (a cycle in data stops there).
constexpr int32_t kCounterLinkDepth = 8;

struct PlayerCounter {
    uint64_t nameHash;
    int32_t definition; // index into PlayerCounter of the global record
    int32_t value;

    const dc::tGlobal_tCounter* Definition() const;
    /// Clamps, posts 10110 on a change, follows the children and posts the thresholds reached.
    void SetValue(int32_t newValue, int32_t depth = 0);
};

/// Where the counters post their level events (id, counter hash low word, value); null: none.
void PlayerCounters_SetEventSink(void (*post)(int32_t id, uint64_t counter, int32_t value));

/// (Re)builds the table from the bound database (empty without one); at most 256 counters.
void PlayerCounters_Init();
int32_t PlayerCounters_Count();
PlayerCounter* PlayerCounters_Lookup(uint64_t hash);
/// The value by hash; false (and 0) when the counter is not in the table.
bool PlayerCounters_Find(uint64_t hash, int32_t* value);
int32_t PlayerCounters_Get(uint64_t hash);
void PlayerCounters_Set(uint64_t hash, int32_t value);
void PlayerCounters_Increment(uint64_t hash);

/// The fourteen natives' rows, for the level-script native table.
sliNativeEntry* PlayerCounters_Natives(size_t* count);
