// What the economy asks of the rest of the game: where its package tables are, the telemetry
// gate and sink, the Lua messages and hooks, and the creatures its components and runes act
// on. The app fills it; a null member answers the neutral value written beside it. Main thread.
#pragma once

#include "resources/wad_data_view.h"

#include <cstdint>

class goSoldier;
class Inventory;
class TableMaker;

/// A record found in a loaded package and the bounds view of the package holding it.
struct EconomyAsset {
    const void* record = nullptr;
    WadDataView view{nullptr, nullptr};
};

/// The fields of one "ResourceSpent" / "ResourceRemoved" event.
struct ResourceTelemetryEvent {
    const char* name;
    const char* resourceType;
    int32_t amount;
    int32_t balance;
    const char* source;
    const char* acquiredResourceType;
    const char* sourceAcquiredType;
};

struct EconomyHost {
    /// The asset of that name hash and type id in the loaded packages; null: Wad_FindAsset in
    /// the active package with the view of the package holding it.
    EconomyAsset (*findAsset)(uint64_t hash, int32_t type);
    /// Whether telemetry records (its gate); false. Whether this is the main thread; true.
    bool (*telemetryActive)();
    bool (*onMainThread)();
    /// Sends one resource event with the game-state members; nothing.
    void (*sendTelemetry)(const ResourceTelemetryEvent& event);
    /// Sends a message table to the game's global Lua hook of its name; nothing.
    void (*sendMessage)(const TableMaker& message);
    /// Calls the global Lua hook with one string argument; nothing.
    void (*callHook)(const char* hook, const char* argument);
    /// The hero's (0) or the companion's (1) soldier; null.
    goSoldier* (*recipient)(int32_t applyTo);
    /// The soldier's pickup slot table; null.
    Inventory* (*slotTable)(goSoldier* creature);
    /// The soldier's user-interface mirror creature (the menu creature of its name); null.
    goSoldier* (*uiMirror)(goSoldier* creature);
    /// Adds to the soldier's attribute (base) of an index 0..127; nothing.
    void (*addAttribute)(goSoldier* creature, int32_t attribute, float delta);
    /// Whether slot i of a table holds an instance whose experience grows: nothing pending, in
    /// use, a manual-lifetime pickup with its features active; false.
    bool (*slotGainsXp)(Inventory* table, int32_t slot);

    // Loot.
    /// The player's creature; null.
    goSoldier* (*player)();
    /// The name hash of the player's character record (its wallet's name); 0.
    uint64_t (*playerCharacterId)();
    /// The creature's meter of that name as current / maximum; false.
    bool (*meterFraction)(goSoldier* creature, uint64_t meter, float* fraction);
    /// The creature's attribute (base plus bonus) of an index; false.
    bool (*attributeValue)(goSoldier* creature, int32_t attribute, float* value);
    /// The name hash of the creature's character record; 0.
    uint64_t (*characterId)(goSoldier* creature);
    /// The creature's loot flags (the SetLootFlags bits); 0.
    uint64_t (*lootFlags)(goSoldier* creature);
    /// The bit of a name in the "Loot" flag registry; -1.
    int32_t (*lootFlagBit)(uint64_t name);
    /// The name of the package the player stands in; null.
    const char* (*currentLevelPackage)();
    /// A quest's progress; false without the dictionary or the quest.
    bool (*questProgress)(uint64_t quest, float* progress);
    /// The creature's world matrix (row-major rows: x axis, y axis, z axis, position); false.
    bool (*worldMatrix)(goSoldier* creature, float matrix[16]);
    /// Spawns a prop of that name at the point into the level of the creature's package; false.
    bool (*spawnProp)(goSoldier* creature, uint64_t name, const float position[3]);
    /// The first flag of the creature's death record; false.
    bool (*deathFirstFlag)(goSoldier* creature);
    /// The creature's game-object name; null.
    const char* (*gameObjectName)(goSoldier* creature);
    /// The last corner of a path over the navigation mesh from `from` towards the mesh point
    /// nearest `to` (half-extents 10, include 0x8000, exclude 0x0200, extra word 254, at most
    /// 40 corners); false when there is none.
    bool (*findDropPoint)(const float from[3], const float to[3], float point[3]);
    /// Appends a spawn request to the spawn queue; false when the queue is full.
    bool (*queueSpawn)(const struct LootSpawnRecord& record);
};

void EconomyHost_Install(const EconomyHost& host);
const EconomyHost& EconomyHost_Get();
