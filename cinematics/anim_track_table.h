// The table that finds the animations scripts started on an object and wait on: keyed by the
// address of the object's animation state record, valued by the head of that record's list of
// tracking nodes. Open addressing over 431 entries, probed forward with wrap-around from
// (low 32 bits × 997) mod 431; key 0 marks an empty entry and the all-ones key a deleted one.
// One global table with one iteration cursor. Main thread; calls must not overlap.
//
// A byte per entry beside the array (0 empty, 1 deleted, else seven bits of the key) is
// compared 16 at a time, so a find reads the key of an entry only when its byte matches and a
// miss past a run of live and deleted entries reads one line of bytes; where keys sit and every
// answer stay as the rules above make them.
//
//   AnimTrackTable_Init();                          // with the program's statics
//   AnimTrackTable& table = AnimTrackTable_Get();
//   table.InsertOrAssign(key, head);
//   uint64_t head;
//   if (table.Find(key, &head, false)) ...
//   for (bool more = table.First(&key, &head); more; more = table.Next(&key, &head)) ...
#pragma once

#include "framework/containers/tag_group.h"

#include <bit>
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
    /// Inline: scripts look states up far more often than they track or release them.
    bool Find(uint64_t key, uint64_t* value, bool remove) {
        const int32_t i = Probe(key);
        if (i < 0) return false;
        if (value != nullptr) *value = entries_[i].value;
        if (remove) RemoveAt(static_cast<uint32_t>(i));
        return true;
    }
    bool Remove(uint64_t key);
    /// The live entries in entry order through the table's one cursor (First resets it).
    bool First(uint64_t* key, uint64_t* value);
    bool Next(uint64_t* key, uint64_t* value);

    uint32_t LiveCount() const { return live_; }
    /// The entry a key sits in, or -1 (tests look at placement).
    int32_t EntryOf(uint64_t key) const;

private:
    static constexpr uint32_t kTagGroup = 16;
    static constexpr uint8_t kTagEmpty = 0;
    static constexpr uint8_t kTagDeleted = 1;

    /// The entry holding the key: the first from its hash whose key it is, passing deleted
    /// entries and stopping at the first empty one. -1 for the marker keys.
    int32_t Probe(uint64_t key) const {
        if (entries_ == nullptr || key == kAnimTrackEmpty || key == kAnimTrackDeleted) return -1;
        const uint32_t home = Hash(key);
        const uint8_t want = TagOfHash(key);
        // Most probes end in the group of 16 at the hash with at most one byte matching before
        // the first empty entry: that case is answered without a branch on hit or miss, so
        // lookups in a row overlap instead of waiting on each other's outcome.
        uint32_t match, empty;
        TagGroup16(tags_ + home, want, &match, &empty);
        match &= (empty & (0u - empty)) - 1;
        uint32_t at = home + static_cast<uint32_t>(std::countr_zero(match | (1u << kTagGroup)));
        if (at >= kAnimTrackEntries) at -= kAnimTrackEntries;
        // With no byte matching, `at` is a real entry past the group: its key is read anyway.
        const bool hit = (match != 0) & (entries_[at].key == key);
        const bool settled = hit | ((empty != 0) & ((match & (match - 1)) == 0));
        if (settled) [[likely]]
            return hit ? static_cast<int32_t>(at) : -1;
        return static_cast<int32_t>(TagProbe(tags_, kAnimTrackEntries, home, want,
                                             [&](uint64_t i) { return entries_[i].key == key; }));
    }
    /// The first deleted or empty entry from `home`, -1 when every entry is live.
    int32_t FirstFree(uint32_t home) const;
    void SetTag(uint32_t i, uint8_t tag) {
        tags_[i] = tag;
        if (i < kTagGroup - 1) tags_[kAnimTrackEntries + i] = tag;
    }
    void RemoveAt(uint32_t i);
    /// Puts every live entry back at its first free entry from its hash, markers gone.
    void DropDeleted();

    Entry* entries_ = nullptr;
    // A byte per entry, then the first kTagGroup - 1 again, so a group from any entry reads
    // without a wrap.
    uint8_t tags_[kAnimTrackEntries + kTagGroup - 1] = {};
    uint32_t live_ = 0;
    uint32_t deleted_ = 0;
    uint32_t cursor_ = 0;
};

AnimTrackTable& AnimTrackTable_Get();
/// The start-up and exit rows.
void AnimTrackTable_Init();
void AnimTrackTable_Destroy();
