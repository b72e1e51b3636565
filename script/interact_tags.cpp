#include "script/interact_tags.h"

#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "framework/containers/fixed_dictionary.h"

namespace {

// A key-only set over FixedDictionary that refuses instead of stopping when full: tags come
// from package data and Lua.
template <int32_t Capacity> class TagSet {
public:
    TagSet() : keys_(slots_, Capacity - 1) {}
    bool Contains(uint64_t key) const { return keys_.Contains(key); }
    int32_t Free() const { return Capacity - int32_t(keys_.Count()) - (keys_.hasZeroKey != 0 ? 1 : 0); }
    bool Add(uint64_t key, const char* tag, const char* setName) {
        if (keys_.Contains(key)) return true;
        if (Free() <= 0) {
            tb::DebugPrintf("InteractTags: the %s set is full (%d tags); \"%s\" is refused\n", setName,
                            Capacity, tag != nullptr ? tag : "");
            return false;
        }
        (void)keys_.InsertKey(key);
        return true;
    }
    void Remove(uint64_t key) { (void)keys_.Remove(key); }
    void Clear() { keys_.Clear(); }
    bool Empty() const { return keys_.Count() == 0 && keys_.hasZeroKey == 0; }

private:
    // One slot per tag; a full table has no empty slot to end a probe, but the dictionary's
    // probes stop after one round of the slots.
    typename FixedDictionary<uint64_t>::Slot slots_[Capacity];
    FixedDictionary<uint64_t> keys_;
};

struct Filter {
    bool allDisabled = false;
    TagSet<kInteractDisabledCapacity> disabled;
    TagSet<kInteractExclusiveCapacity> exclusive;
};

Filter& TheFilter() {
    static Filter filter;
    return filter;
}

uint64_t KeyOf(const char* tag) {
    return tag != nullptr ? StringHash64NoCase(tag) : 0;
}

} // namespace

bool InteractTags_IsBlocked(uint64_t tagHash) {
    const Filter& f = TheFilter();
    if (f.allDisabled) return true;
    if (!f.exclusive.Empty() && !f.exclusive.Contains(tagHash)) return true;
    return f.disabled.Contains(tagHash);
}

bool InteractTags_IsEnabled(const char* tag) {
    return !TheFilter().disabled.Contains(KeyOf(tag));
}

bool InteractTags_Disable(const char* tag) {
    return TheFilter().disabled.Add(KeyOf(tag), tag, "disabled");
}

void InteractTags_Enable(const char* tag) {
    TheFilter().disabled.Remove(KeyOf(tag));
}

void InteractTags_ClearDisabled() {
    TheFilter().disabled.Clear();
}

bool InteractTags_AddExclusive(const char* tag) {
    return TheFilter().exclusive.Add(KeyOf(tag), tag, "exclusive");
}

void InteractTags_ClearExclusive() {
    TheFilter().exclusive.Clear();
}

int32_t InteractTags_FreeDisabled() {
    return TheFilter().disabled.Free();
}

int32_t InteractTags_FreeExclusive() {
    return TheFilter().exclusive.Free();
}

void InteractTags_SetAllDisabled() {
    TheFilter().allDisabled = true;
}

void InteractTags_ClearAllDisabled() {
    TheFilter().allDisabled = false;
}

bool InteractTags_AllDisabled() {
    return TheFilter().allDisabled;
}

bool InteractTags_DisableKey(uint64_t key) {
    return TheFilter().disabled.Add(key, nullptr, "disabled");
}

void InteractTags_EnableKey(uint64_t key) {
    TheFilter().disabled.Remove(key);
}

bool InteractTags_IsDisabledKey(uint64_t key) {
    return TheFilter().disabled.Contains(key);
}

bool InteractTags_AddExclusiveKey(uint64_t key) {
    return TheFilter().exclusive.Add(key, nullptr, "exclusive");
}

int32_t InteractTags_DisabledCount() {
    return kInteractDisabledCapacity - TheFilter().disabled.Free();
}

void InteractTags_Reset() {
    Filter& f = TheFilter();
    f.allDisabled = false;
    f.disabled.Clear();
    f.exclusive.Clear();
}
