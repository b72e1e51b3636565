// The quests' host: the compass's quest-marker refresh, and seams for what is not built yet (the
// UI's notifications, messages and Lua functions, banter, trophies, loot and the player). The
// listener hooks go through the quests' own call over the pools and the Lua host. Main thread.
#pragma once

/// Installs the host; the gameplay start-up calls it before the quests are loaded.
void QuestServices_Install();
/// Empties the host (shutdown).
void QuestServices_Remove();
