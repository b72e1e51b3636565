// "Encounters", the encounter scripts' module: their reports become records of the encounter
// message queue (executed by the manager at the next frame's start) and their queries read the
// manager's tables directly. "(back)" functions read their arguments counting from the last, so
// a method-style call with extra leading arguments still finds them. VM thread.
//
//   game.Encounters.ReportEncounterStarted("ENC_Camp", "LZ_Camp", 1, false, 0, 0, true)
//   game.Encounters.ReportEncounterEnemySpawned("ENC_Camp", 1, 0, creature)
//   local spawn = game.Encounters.GetAIQueuedEncounterSpawn("ENC_Camp")  -- {spawnedEnemy, wave, element}
#pragma once

/// Attaches the module's rows to the "Encounters" descriptor (once, before any VM exists).
void LuaEncountersClassInit();
