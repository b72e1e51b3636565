// The table that finds the animations scripts started on an object and wait on: keyed by the
// address of the object's animation state record, valued by the head of that record's list of
// tracking nodes. Open addressing over 431 entries, probed forward with wrap-around from
// (low 32 bits × 997) mod 431; key 0 marks an empty entry and the all-ones key a deleted one.
// One global table with one iteration cursor. Main thread; calls must not overlap.
//
//   AnimTrackTable_Init();                          // with the program's statics
//   AnimTrackTable& table = AnimTrackTable_Get();
//   table.InsertOrAssign(key, head);
//   uint64_t head;
//   if (table.Find(key, &head, false)) ...
//   for (bool more = table.First(&key, &head); more; more = table.Next(&key, &head)) ...
#pragma once

#include <cstdint>

constexpr uint32_t kAnimTrackEntries = 431;
constexpr uint64_t kAnimTrackEmpty = 0;
constexpr uint64_t kAnimTrackDeleted = ~0ull;

class AnimTrackTable {
public:
    struct Entry {
        uint64_t key;
        uint64_t value;
    };

    /// The entry array from the engine heap on top of the thread's stack, every key empty.
    /// False when it cannot be allocated.
    bool Init();
    void Destroy();

    static uint32_t Hash(uint64_t key) { return (static_cast<uint32_t>(key) * 997u) % kAnimTrackEntries; }

    /// A present key takes the new value; otherwise the key goes into the first deleted entry
    /// met before the first empty one, or that empty one. False (logged) for keys 0 and all
    /// ones, which cannot be told from the markers, and when every entry is live.
    bool InsertOrAssign(uint64_t key, uint64_t value);
    /// True with the value when the key is present; with remove the entry is then deleted.
    bool Find(uint64_t key, uint64_t* value, bool remove);
    bool Remove(uint64_t key);
    /// The live entries in entry order through the table's one cursor (First resets it).
    bool First(uint64_t* key, uint64_t* value);
    bool Next(uint64_t* key, uint64_t* value);

    uint32_t LiveCount() const { return live_; }
    /// The entry a key sits in, or -1 (tests look at placement).
    int32_t EntryOf(uint64_t key) const;

private:
    int32_t Probe(uint64_t key) const;
    /// Puts every live entry back at its first free entry from its hash, markers gone.
    void DropDeleted();

    Entry* entries_ = nullptr;
    uint32_t live_ = 0;
    uint32_t deleted_ = 0;
    uint32_t cursor_ = 0;
};

AnimTrackTable& AnimTrackTable_Get();
/// The start-up and exit rows.
void AnimTrackTable_Init();
void AnimTrackTable_Destroy();
