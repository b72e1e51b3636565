// The health and death records' calls into the rest of the game: the creature and level scripts'
// death hooks, frame times, the creature of an object id and the release of a finished body;
// what is not built yet goes to its listed seam. Main thread.
#pragma once

void CreatureDeathServices_Install();
