/*
 * Keeps pairs of blackboard tables by object id and carries values from a pair's own table to its
 * shared one. Update ties the parts together: it tests keys with BlackboardMap_IsLiveKey, gives
 * live pairs to BlackboardTable_CopyInto and removes keys that failed. Find makes the same live
 * test before its lookup, while Contains, Set and Remove go straight to the dictionary.
 */
#include "gameobjects/go_blackboard_map.h"

#include "core/system/debug_output.h"
#include "gameobjects/go_pool.h"

#include <cstring>

namespace {
// Bits 38-63 name a sub-object; the map keys whole objects only.
constexpr uint64_t kSubObjectBits = ~((uint64_t(1) << kGoIdKindShift) - 1);
} // namespace

bool BlackboardTable_CopyInto(const BlackboardTable& from, BlackboardTable* to) {
    BlackboardDictionary& out = to->dictionary;
    const BlackboardDictionary& in = from.dictionary;
    // Slots are copied by position, so the counts must match; testing before the first write
    // leaves the target untouched on refusal.
    if (in.lastIndex != out.lastIndex) {
        tb::DebugPrintf("BlackboardMap: public table has %llu slots, own table %llu; not refreshed\n",
                        static_cast<unsigned long long>(out.lastIndex + 1),
                        static_cast<unsigned long long>(in.lastIndex + 1));
        return false;
    }
    out.count = in.count;
    out.hasZeroKey = in.hasZeroKey;
    out.zero = in.zero;
    to->extra = from.extra;
    // Contents only: each table keeps its own slot memory. A lastIndex of 128 means 129 slots of
    // 32 bytes, 4128 in all.
    std::memcpy(out.slots, in.slots, sizeof(BlackboardDictionary::Slot) * (in.lastIndex + 1));
    return true;
}

bool BlackboardMap_IsLiveKey(uint64_t id) {
    if ((id & kGoIdValid) == 0 || (id & kSubObjectBits) != 0) return false;
    return GameObjectId_Resolve(id) != nullptr;
}

BlackboardMap::BlackboardMap() = default;

BlackboardPair* BlackboardMap::Find(uint64_t id) const {
    if (!BlackboardMap_IsLiveKey(id)) return nullptr;
    BlackboardPair* const* found = map_.dictionary.Find(id);
    return found != nullptr ? *found : nullptr;
}

// Makes no live test, so a gone object's entry still counts until it is removed.
bool BlackboardMap::Contains(uint64_t id) const {
    return map_.dictionary.Contains(id);
}

void BlackboardMap::Set(uint64_t id, BlackboardPair* pair) {
    map_.dictionary.Insert(id, pair);
}

void BlackboardMap::Remove(uint64_t id) {
    map_.dictionary.Remove(id);
}

void BlackboardMap::Clear() {
    map_.dictionary.Clear();
}

void BlackboardMap::Update() {
    // Removal shifts slots, so stale keys are noted during the walk and removed after it.
    uint64_t stale[kStaleBatch];
    uint32_t staleCount = 0;
    for (const auto& it : map_.dictionary) {
        // The zero key passes the next test, fails the live one and is noted as stale.
        const uint64_t key = it.KeyOf();
        // Empty slots hold 0; a key without the valid bit is never visited.
        if (!it.AtZeroKey() && (key & kGoIdValid) == 0) continue;
        if (!BlackboardMap_IsLiveKey(key)) {
            if (staleCount < kStaleBatch) stale[staleCount++] = key;
            continue;
        }
        BlackboardPair* pair = *it.ValueOf();
        if (pair != nullptr && pair->own != nullptr && pair->shared != nullptr)
            BlackboardTable_CopyInto(*pair->own, pair->shared);
    }
    for (uint32_t i = 0; i < staleCount; ++i) map_.dictionary.Remove(stale[i]);
}

BlackboardMap& BlackboardMap_Get() {
    static BlackboardMap map;
    return map;
}
