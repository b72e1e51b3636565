// The interact tag filter: one program-wide switch that blocks every interaction, a set of
// tags switched off one by one and a set that, when not empty, allows only its tags. Tags are
// keyed by the no-case 64-bit name hash of their text. The sets hold 92 disabled and 46
// exclusive tags (the zero key counts, kept beside the slots); a full set refuses a tag with a
// log. Script nodes and Lua write it, the interaction check reads it. Main thread.
//
//   InteractTags_AddExclusive("Lever");
//   bool blocked = InteractTags_IsBlocked(StringHash64NoCase("Door"));   // true
#pragma once

#include <cstdint>

constexpr int32_t kInteractDisabledCapacity = 92;
constexpr int32_t kInteractExclusiveCapacity = 46;

/// All disabled; else, with exclusive tags, not one of them; else disabled one by one.
bool InteractTags_IsBlocked(uint64_t tagHash);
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
