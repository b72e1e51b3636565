// The creator table of the code-written state machines: up to 128 creators, found by the first
// 15 characters of their name. "DefaultHFSM" is entered first (by the behaviour server's
// constructor), so a record naming a machine nobody provides still finds a creator. Main thread.
//
//   HFTB_AddCreator(&myCreator);                        // index, or kHftbNone when full
//   uint8_t index = HFTB_FindCreator("Enemy1");         // kHftbNone when absent
//   HFSMCreatorBase* creator = HFTB_GetCreator(index);  // null past the count
#pragma once

#include <cstdint>

class HFSMCreatorBase;

constexpr uint32_t kHftbCapacity = 128;
constexpr uint32_t kHftbNameLength = 15;
constexpr uint8_t kHftbNone = 255;

/// Enters a creator under its GetName(); the same creator twice keeps its first index. kHftbNone
/// when the table is full or the creator is null.
uint8_t HFTB_AddCreator(HFSMCreatorBase* creator);
/// The index of the creator whose name matches the first 15 characters of `name`; kHftbNone.
uint8_t HFTB_FindCreator(const char* name);
/// The creator at `index` (a signed selector of -1 is 255), null past the count.
HFSMCreatorBase* HFTB_GetCreator(int32_t index);
uint32_t HFTB_CreatorCount();
/// Whether "DefaultHFSM" can be found; start-up checks it once every creator is in.
bool HFTB_HasDefault();
/// Empties the table (tests and shutdown).
void HFTB_Clear();
