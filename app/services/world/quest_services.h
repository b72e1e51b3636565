// The quests' host: the compass's quest-marker refresh, the UI's compass hooks and notifications,
// and seams for what is not built yet (banter). The
// listener hooks go through the quests' own call over the pools and the Lua host. Main thread.
#pragma once

#include <cstdint>

/// Installs the host; the gameplay start-up calls it before the quests are loaded.
void QuestServices_Install();
/// The quests' calls into the UI scripts so far (compass hooks and the story's end).
uint64_t QuestServices_UiCallCount();
/// Empties the host (shutdown).
void QuestServices_Remove();
