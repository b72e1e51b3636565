// Exit-time destruction: what start-up and the engine's start create for the whole process
// registers an exit action here; at normal exit the actions run once, in the reverse order of
// their registration, so that what was made first (the heaps, the scheduler) goes last.
// Main thread.
#pragma once

#include <cstdint>

constexpr int32_t kExitListCapacity = 64;

/// Appends an action. A full list is our bug (assert; the action is not recorded).
bool ExitList_Add(const char* name, void (*action)());
/// Runs every recorded action in reverse order and empties the list (traced as list "exit").
void ExitList_Run();
int32_t ExitList_Count();
