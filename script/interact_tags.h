// The interact tag filter: one program-wide switch that blocks every interaction, a set of
// tags switched off one by one and a set that, when not empty, allows only its tags. Tags are
// keyed by the no-case 64-bit name hash of their text. The sets hold 92 disabled and 46
// exclusive tags (the zero key counts, kept beside the slots); a full set refuses a tag with a
// log. Script nodes and Lua write it, the interaction check reads it. Main thread.
//
//   InteractTags_AddExclusive("Lever");
//   bool blocked = InteractTags_IsBlocked(StringHash64NoCase("Door"));   // true
#pragma once

#include "framework/containers/fixed_dictionary.h"

#include <bit>
#include <cstdint>

constexpr int32_t kInteractDisabledCapacity = 92;
constexpr int32_t kInteractExclusiveCapacity = 46;

namespace interact_tags_detail {

/// Logs the refused tag of a full set.
void LogFull(const char* setName, int32_t capacity, const char* tag);

// A key-only set over FixedDictionary that refuses instead of stopping when full: tags come
// from package data and Lua. The slots are rounded up to a power of two, so the home slot is a
// mask and probes stay short; fullness still counts against the capacity.
template <int32_t Capacity> class TagSet {
public:
    static constexpr uint64_t kSlots = std::bit_ceil(uint64_t(Capacity));

    TagSet() : keys_(slots_, kSlots - 1) {}
    bool Contains(uint64_t key) const { return keys_.Contains(key); }
    int32_t Free() const { return Capacity - int32_t(keys_.Count()) - (keys_.hasZeroKey != 0 ? 1 : 0); }
    bool Add(uint64_t key, const char* tag, const char* setName) {
        if (keys_.Contains(key)) return true;
        if (Free() <= 0) {
            LogFull(setName, Capacity, tag);
            return false;
        }
        (void)keys_.InsertKey(key);
        return true;
    }
    void Remove(uint64_t key) { (void)keys_.Remove(key); }
    void Clear() { keys_.Clear(); }
    bool Empty() const { return keys_.Count() == 0 && keys_.hasZeroKey == 0; }

private:
    typename FixedDictionary<uint64_t>::Slot slots_[kSlots];
    FixedDictionary<uint64_t> keys_;
};

struct Filter {
    bool allDisabled = false;
    TagSet<kInteractDisabledCapacity> disabled;
    TagSet<kInteractExclusiveCapacity> exclusive;
};

// Built on first use, so callers in other static constructors find it ready.
inline Filter& TheFilter() {
    static Filter filter;
    return filter;
}

} // namespace interact_tags_detail

/// All disabled; else, with exclusive tags, not one of them; else disabled one by one. Inline:
/// the interaction check asks this for every tag of every offered interaction.
inline bool InteractTags_IsBlocked(uint64_t tagHash) {
    const interact_tags_detail::Filter& f = interact_tags_detail::TheFilter();
    if (f.allDisabled) return true;
    if (!f.exclusive.Empty() && !f.exclusive.Contains(tagHash)) return true;
    return f.disabled.Contains(tagHash);
}
/// Not in the disabled set (the exclusive set and the switch are not read).
bool InteractTags_IsEnabled(const char* tag);
/// False (logged) when the set is full.
bool InteractTags_Disable(const char* tag);
void InteractTags_Enable(const char* tag);
void InteractTags_ClearDisabled();
/// False (logged) when the set is full.
bool InteractTags_AddExclusive(const char* tag);
void InteractTags_ClearExclusive();
/// Capacity minus the stored keys (the zero key included).
int32_t InteractTags_FreeDisabled();
int32_t InteractTags_FreeExclusive();
void InteractTags_SetAllDisabled();
void InteractTags_ClearAllDisabled();
bool InteractTags_AllDisabled();
// The same by tag key, for callers that hashed the tag when they took it.
/// False (logged) when the set is full.
bool InteractTags_DisableKey(uint64_t key);
void InteractTags_EnableKey(uint64_t key);
bool InteractTags_IsDisabledKey(uint64_t key);
/// False (logged) when the set is full.
bool InteractTags_AddExclusiveKey(uint64_t key);
/// Stored keys of the disabled set, the zero key included.
int32_t InteractTags_DisabledCount();
/// The switch cleared, both sets emptied.
void InteractTags_Reset();
