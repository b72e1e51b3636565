// Hiding a creature that is half built between two slices of its spawn fiber: its active
// clients are deactivated through their servers (material clients, server 10, stay), and its
// typed handles leave their type's lists for the parked list, so that main-thread walks of
// clients and handles do not meet it; unparking puts back what parking took. The server-scope
// snapshot carries the current contexts of the package and game-object servers (and the
// allocation scope) across a fiber switch. Main thread.
//
//   ServerScopes outer;
//   ServerScopes_Save(&outer);        // the caller's contexts off the stacks
//   Fiber_Run(&fiber);
//   ServerScopes_Restore(&outer);     // and back
//
//   CreatureSpawn_Park(object);       // before the fiber yields
//   CreatureSpawn_Unpark(object);     // when it is resumed
#pragma once

#include "gameobjects/typed_handle.h"

#include <cstdint>

class goGameObject;
class svrContextBase;
struct AllocScope;

/// Contexts of each server's stack a snapshot holds (the stacks' own depth).
constexpr int32_t kServerScopesDepth = 32;
/// Server whose clients are never hidden.
constexpr uint8_t kSpawnParkKeptServer = 10;
/// Dictionary sizes: at least the floor, at most the ceiling; a creature with more is left
/// partly visible (logged).
constexpr int32_t kSpawnParkFloor = 128;
constexpr int32_t kSpawnParkMaxClients = 1024;
constexpr int32_t kSpawnParkMaxHandles = 256;
constexpr int32_t kSpawnParkDiagnostics = 128;

struct ServerScopes {
    svrContextBase* wad[kServerScopesDepth]; // in pop order (top first)
    int32_t wadCount;
    svrContextBase* objects[kServerScopesDepth];
    int32_t objectCount;
    AllocScope* allocator;
};
/// Pops every context of the package server's stack, then of the game-object server's, and notes
/// the thread's allocation scope. Missing servers give empty lists.
void ServerScopes_Save(ServerScopes* out);
/// Pushes them back, game-object contexts first, each list bottom first; the scope is restored.
void ServerScopes_Restore(const ServerScopes* scopes);

/// One client as parking found it.
struct SpawnParkDiagnostic {
    uint8_t serverId;
    uint8_t flags;
    uint8_t kind;
};

/// Hides the object: every active client but those of server 10 deactivated through its server
/// and, unless a destroy is pending for it (activation kind 3, it is not coming back), kept for
/// the unpark; its typed handles that stand in their type's list moved to the parked list. Then
/// snapshot two is saved. Nothing for null.
void CreatureSpawn_Park(goGameObject* object);
/// Restores snapshot two, returns the parked handles to their lists and activates each kept
/// client that is still inactive. Nothing when nothing is parked.
void CreatureSpawn_Unpark(goGameObject* object);
/// Flag 0x08 of the spawn state: a creature is hidden.
bool CreatureSpawn_IsParked();

struct CreatureSpawnParkCounts {
    int32_t clients; // kept for the unpark
    int32_t handles; // in the parked list
    int32_t diagnostics;
    int32_t overflow; // clients or handles left visible for want of room
};
CreatureSpawnParkCounts CreatureSpawn_ParkCounts();
/// The diagnostic list of the last park (at most 128 entries).
const SpawnParkDiagnostic* CreatureSpawn_ParkDiagnostics(int32_t* count);
/// Forgets a park without undoing it (spawn state reset); tests and start-up.
void CreatureSpawn_ResetPark();
