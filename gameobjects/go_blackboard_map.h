// The blackboard map: one global map from a whole object's GameObjectId to its blackboard
// pair. Each pair keeps the table the object's scripts write and a public table that other
// scripts read; `Update` refreshes every public table from its own once per frame, so readers
// see one consistent snapshot, and drops the entries whose objects are gone. The map does not
// own the pairs. Main thread only.
//
//   BlackboardMap_Get().Set(GameObjectId_Of(object), &pair);
//   if (BlackboardPair* pair = BlackboardMap_Get().Find(id)) ...
//   BlackboardMap_Get().Update();                         // once per frame
#pragma once

#include "framework/containers/fixed_dictionary.h"

#include <cstdint>

/// One value of a blackboard table: 16 bytes and the link word beside it (32-byte slots).
struct BlackboardValue {
    uint8_t bytes[16];
    uint64_t link;
};
/// A value's kind, in the low three bits of the byte after its 12 payload bytes.
enum eBlackboardTag : uint8_t {
    kBlackboardTagNumber = 1,       // float
    kBlackboardTagLargeInteger = 2, // 64-bit value
    kBlackboardTagObject = 3,       // GameObjectId (0: the object had none)
    kBlackboardTagVector = 4,       // x, y, z floats
    kBlackboardTagBoolean = 5,      // one byte
};
constexpr uint32_t kBlackboardTagByte = 12;

inline uint8_t BlackboardValue_Tag(const BlackboardValue& value) {
    return value.bytes[kBlackboardTagByte] & 7u;
}

using BlackboardDictionary = FixedDictionary<uint64_t, BlackboardValue>;
static_assert(sizeof(BlackboardDictionary::Slot) == 32);

/// A blackboard table: the dictionary (over slots its owner keeps) and one further word.
struct BlackboardTable {
    BlackboardDictionary dictionary;
    uint64_t extra = 0;
};

/// An object's blackboard: the table its scripts write and the copy others read.
struct BlackboardPair {
    BlackboardTable* own;
    BlackboardTable* shared;
};

/// Copies count, zero key, extra word and every slot of `from` into `to`; false (nothing
/// copied) when the two differ in slot count.
bool BlackboardTable_CopyInto(const BlackboardTable& from, BlackboardTable* to);

class BlackboardMap {
public:
    static constexpr uint64_t kSlots = 129;
    /// Stale keys noted in one `Update`; the rest wait for the next one.
    static constexpr uint32_t kStaleBatch = 128;

    BlackboardMap();
    BlackboardMap(const BlackboardMap&) = delete;
    BlackboardMap& operator=(const BlackboardMap&) = delete;

    /// The pair of a live whole object, else null (invalid id, sub-object bits, unresolved id,
    /// or not in the map).
    BlackboardPair* Find(uint64_t id) const;
    bool Contains(uint64_t id) const;
    /// Inserts or replaces; a full map is a fatal stop.
    void Set(uint64_t id, BlackboardPair* pair);
    void Remove(uint64_t id);
    void Clear();
    /// Once per frame: refreshes the public table of every live entry, then removes up to
    /// `kStaleBatch` entries whose ids no longer name a live whole object.
    void Update();

    uint64_t Count() const { return map_.dictionary.Count(); }
    uint64_t KeyAt(uint64_t index) const { return map_.dictionary.KeyAt(index); }
    FixedDictionary<uint64_t, BlackboardPair*>& Dictionary() { return map_.dictionary; }

private:
    FixedDictionaryStorage<uint64_t, BlackboardPair*, kSlots> map_;
};

/// The global map.
BlackboardMap& BlackboardMap_Get();
/// Whether an id names a live whole object (valid, no sub-object bits, resolves).
bool BlackboardMap_IsLiveKey(uint64_t id);
