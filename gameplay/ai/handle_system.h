// The grab handles of a creature (tHandleSystem): the skeleton joints "handle1" ... "handle8" the
// player's interactions grab, found once when the creature gets its skeleton. Main thread.
//
//   HandleSystem_Init(handles, &FindJointInSkeleton, skeleton);
#pragma once

#include <cstdint>

class tHandleSystem;

/// The joint index of an upper-cased name hash in the skeleton, -1 when it has none.
using HandleJointFinder = int32_t (*)(const void* skeleton, uint64_t upperNameHash);

/// Fills the handle list from the joints "handle1" on: a found joint is appended; the first
/// missing name after the first ends the list; a missing "handle1" holds the first place as -1,
/// and the list is emptied again when nothing follows it. The settings pointer is cleared.
void HandleSystem_Init(tHandleSystem* handles, HandleJointFinder find, const void* skeleton);
