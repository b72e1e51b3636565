// "Interact", the scripts' view of the interact tag filter (script/interact_tags.h): changes are
// requests that run when the script's queue scope ends, so a script that disables a tag and asks
// about it in the same call still sees the old answer; "GetAllDisabled" and "IsTagSetFiltered"
// answer at once. Tags are hashed as the call reads them: the requests carry keys only. The
// limits (16 tags a call, 64 disabled, 32 exclusive) are checked before anything is posted, and
// the disabled count again as the request runs, since two posts of one scope pass the same check.
// VM thread (the game thread).
//
//   game.Interact.DisableTags("Door", "Lever")
//   if game.Interact.IsTagSetFiltered("Door") then ... end    -- true from the next call on
#pragma once

#include "script/interact_tags.h"

#include <cstdint>

/// Tags one call of EnableTags or DisableTags takes, disabled tags the scripts may keep, and
/// distinct tags of ExclusiveEnable.
constexpr int32_t kInteractTagsPerCall = 16;
constexpr int32_t kInteractMostDisabled = 64;
constexpr int32_t kInteractMostExclusive = 32;
// The sets refuse a full insert with a log; these caps keep the scripts from reaching it.
static_assert(kInteractTagsPerCall <= kInteractMostDisabled &&
              kInteractMostDisabled < kInteractDisabledCapacity);
static_assert(kInteractTagsPerCall <= kInteractMostExclusive &&
              kInteractMostExclusive < kInteractExclusiveCapacity);

/// Attaches the functions to the descriptor; once, before any VM exists.
void LuaInteractClassInit();

/// Whether interactions carrying the tag key are held back: all disabled, or not one of a
/// non-empty exclusive set, or disabled by itself. Inline, as the filter's own check is.
inline bool Interact_IsTagFiltered(uint64_t key) {
    return InteractTags_IsBlocked(key);
}
