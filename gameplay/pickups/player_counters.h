// The player counters: one entry per "GBL_Global" PlayerCounter definition, sorted by the
// unsigned name hash, each with its value (clamped to the definition's Min and Max; Max -1 has
// none). A change posts event 10110, moves the linked (child) counters by the same amount and the
// scaled link by a multiple, and posts 10111 for each threshold the value lands on. The values
// save as 16-byte records. The fourteen level-script natives read and change them by name
// (hashed without case) or by hash. Game thread.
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
/// How deep a change follows links, scaled links and advanced counters (a cycle in data stops
/// there, logged with the counter's hash).
constexpr int32_t kCounterLinkDepth = 32;
/// How many counters one outside change may move through its links.
constexpr int32_t kCounterChangeBudget = 1024;
/// A saved counter: name hash, value, four zero bytes.
constexpr uint32_t kSavedCounterSize = 16;

struct PlayerCounter {
    uint64_t nameHash;
    int32_t definition; // index into PlayerCounter of the global record
    int32_t value;

    const dc::tGlobal_tCounter* Definition() const;
    /// Clamps (below Min: Min, else above Max: Max); on a change posts 10110 (hash, value),
    /// moves the linked counters by the change and the scaled link (CurrencyName) by the change
    /// times CurrencyAdj, then fires the thresholds equal to the value: 10111 (index, hash,
    /// value) and one more on the threshold's counter.
    void SetValue(int32_t newValue, int32_t depth = 0);
    void AddValue(int32_t delta);
    /// The thresholds of the current value, as a change would fire them.
    void CheckThresholds();

private:
    void FireThresholds(int32_t depth);
};

/// Broadcasts the behaviour event {0, a, b, c; id}, then posts the level event while the
/// level-event gate is open. A sink set with PlayerCounters_SetEventSink takes both instead.
void PlayerCounter_PostEvent(int32_t id, uint64_t a, uint64_t b, uint64_t c);
/// Where the counters post their events; null: the broadcast and the level event.
void PlayerCounters_SetEventSink(void (*post)(int32_t id, uint64_t a, uint64_t b, uint64_t c));

/// (Re)builds the table from the bound database (empty without one); at most 256 counters.
void PlayerCounters_Init();
int32_t PlayerCounters_Count();
PlayerCounter* PlayerCounters_Lookup(uint64_t hash);
/// The value by hash; false (and 0) when the counter is not in the table.
bool PlayerCounters_Find(uint64_t hash, int32_t* value);
int32_t PlayerCounters_Get(uint64_t hash);
void PlayerCounters_Set(uint64_t hash, int32_t value);
void PlayerCounters_Increment(uint64_t hash);

/// One 16-byte record per counter in table order; the byte count (0 for an empty table). With
/// less room than that nothing is written and the count needed is answered.
uint32_t PlayerCounters_Save(uint8_t* out, uint32_t capacity);
/// Whole records only (a trailing partial one is logged and skipped); each known hash takes
/// its value as it stands: no clamp, no events, no links.
void PlayerCounters_Load(const uint8_t* records, uint32_t bytes);

/// The fourteen natives' rows, for the level-script native table.
sliNativeEntry* PlayerCounters_Natives(size_t* count);
