// The level-entity system's neighbours in the game: the server (id 17) with what its update
// reads of the game flow, and the level-script natives' table with the families not built yet
// counted as seams. Main thread.
#pragma once

#include <cstdint>

class svrServerBase;
class wadContext;

/// The entity server, its neighbours installed.
svrServerBase* EntityServices_CreateServer();
/// The 309 natives as the game module's table.
void EntityServices_InstallNatives();
/// The kind of the creature record (asset type 850) of the hash in the level, else in the current
/// package: 1 for one with AI settings (an enemy), 0 for any other; -1 without a record.
int32_t EntityServices_CreatureKind(uint64_t templateHash, wadContext* level);
/// The record's object template name ("GOName"); null without a record or a name.
const char* EntityServices_CreatureObjectName(uint64_t templateHash, wadContext* level);
/// The same of a creature record asset.
const char* EntityServices_CreatureObjectNameOf(const void* asset);
