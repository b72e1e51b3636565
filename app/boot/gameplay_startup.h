// The gameplay start-up: the last large step of game initialisation. It starts the streaming
// manager, makes the gameplay module's tables, pools and heaps, registers what the gameplay
// modules offer, and connects the permanent package; Gameplay_Shutdown undoes its own
// allocations at engine shutdown. Main thread.
#pragma once

#include "framework/containers/fixed_dictionary.h"

#include <cstddef>
#include <cstdint>

struct HeapZone;
class goGameObject;
struct MemPool;

/// A record of a start-up table whose layout belongs to the module that fills it.
template <size_t N> struct GameplayRecord { uint8_t bytes[N]; };

using LuaAnimCommandTable = FixedDictionary<uint64_t, GameplayRecord<72>>;
using LuaCombatCallbackTable = FixedDictionary<uint64_t, GameplayRecord<16>>;
using AnimTriggerCallbackTable = FixedDictionary<uint64_t, GameplayRecord<16>>;
using NavPathCallbackTable = FixedDictionary<uint64_t, GameplayRecord<48>>;

/// What the start-up made for the gameplay modules (null before it ran and after the release).
struct GameplayTables {
    LuaAnimCommandTable* luaAnimCommands;   // 1024 slots of 80 bytes
    LuaCombatCallbackTable* luaCombat;      // 512 of 24
    AnimTriggerCallbackTable* animTriggers; // 1024 of 24
    NavPathCallbackTable* navPathCallbacks; // 256 of 56
    MemPool* waveGenPools[2];               // 64 x 72 and 16 x 80 bytes
    void* luaLevelLibrary;                  // 256 KiB
    void* soldierJointMappings;             // 5120 bytes
    const void* characterFx[3];             // "CharacterFX_Globals", "_Neighbors", "_JointMappings"
    MemPool* blocks352;                     // 40 blocks of 352 bytes at first
    void* stateTable;                       // 512 records of 16 bytes {0, -1}
    uint32_t* stateCounter;
    HeapZone* animWorkBuffer; // "CorvelAnimWorkBuffer"
};

/// The 14 steps; false when the permanent packages could not be connected (the steps after
/// the streaming start do not run then).
bool Gameplay_Startup();
/// Frees the state table and its counter, writes the settings back, releases the save system's
/// memory and removes the gameplay frame callback; answers false.
bool Gameplay_Shutdown();
/// What the start-up made, for the modules that use it.
const GameplayTables& Gameplay_Tables();
/// Removes the object's entry (its GameObjectId; 0 without an object or a valid id) from the AI
/// death-callback registry (lua/api/creature/lua_ai_death_callbacks.h).
void AIDeathCallbacks_RemoveObject(const goGameObject* object);
/// Frees everything else the start-up made, the streaming manager's memory included (exit).
void Gameplay_Release();
