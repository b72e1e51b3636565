/*
 * Edits and queries the one filter that TheFilter() holds, which InteractTags_IsBlocked reads.
 * Text entry points hash the tag through KeyOf and then do the same work as the key versions, so
 * both kinds reach the same entries. The switch and the two sets are independent: changing one
 * leaves the others as they were.
 */
#include "script/interact_tags.h"

#include "core/system/debug_output.h"
#include "core/text/string_hash.h"

namespace interact_tags_detail {

void LogFull(const char* setName, int32_t capacity, const char* tag) {
    // Null is replaced because %s needs a real string; the key versions pass null, so their
    // refusals log empty quotes.
    tb::DebugPrintf("InteractTags: the %s set is full (%d tags); \"%s\" is refused\n", setName, capacity,
                    tag != nullptr ? tag : "");
}

} // namespace interact_tags_detail

namespace {

using interact_tags_detail::TheFilter;

// A null tag becomes key 0, which the sets store and find like another key.
uint64_t KeyOf(const char* tag) {
    return tag != nullptr ? StringHash64NoCase(tag) : 0;
}

} // namespace

bool InteractTags_IsEnabled(const char* tag) {
    return !TheFilter().disabled.Contains(KeyOf(tag));
}

bool InteractTags_Disable(const char* tag) {
    // A tag already in the set returns true even when the set is full, since Add checks for it
    // before the room left.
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
    // An empty exclusive set restricts nothing, so this lets through tags outside it again, unless
    // the switch or the disabled set blocks them.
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
    // Tags disabled one by one stay blocked after this.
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
    // With 90 nonzero keys and the zero key stored, Free gives 92 - 90 - 1 = 1, so the count is
    // 91.
    return kInteractDisabledCapacity - TheFilter().disabled.Free();
}

void InteractTags_Reset() {
    interact_tags_detail::Filter& f = TheFilter();
    f.allDisabled = false;
    f.disabled.Clear();
    f.exclusive.Clear();
}
