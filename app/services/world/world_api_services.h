// The world pieces of the Lua APIs behind the callers that reach them: the spawn queue behind
// "SpawnGameObject", "Destroy", the spawner lookup and the game-object core's destroy paths,
// the prop pool behind "SpawnProp" and the game module's reset, and the thrown axe's embed record behind the
// checkpoint's M18 block. Main thread.
#pragma once

/// Made and linked once at start-up (the gameplay start-up's pool step).
void WorldApiServices_Install();
/// The script-node update's step, in play: the spawn queue, the prop pool, a pending axe restore.
void WorldApiServices_FrameStep();
