// The level-entity system's neighbours in the game: the server (id 17) with what its update
// reads of the game flow, and the level-script natives' table with the families not built yet
// counted as seams. Main thread.
#pragma once

class svrServerBase;

/// The entity server, its neighbours installed.
svrServerBase* EntityServices_CreateServer();
/// The 309 natives as the game module's table.
void EntityServices_InstallNatives();
