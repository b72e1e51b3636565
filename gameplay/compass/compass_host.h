// What the compass asks of the rest of the game: package records, the player, the streamed
// packages, the first level's Lua client, the level variables and the HUD's
// objects. The game start-up fills it (real calls or listed seams); tests fill it with doubles.
// An unset entry answers "none": no record, no player, no level, nothing drawn. Main thread.
#pragma once

#include "resources/wad_data_view.h"

#include <cstdint>

class goGameObject;
class LuaClientBase;
class wadContext;

/// The player as the compass sees it in one frame.
struct CompassPlayer {
    float position[4] = {};    // world translation of its transform node, w 0
    float velocity[3] = {};    // the creature's
    uint64_t moveStateId = 0;  // first nonzero state of its move-state stack, else the base layer's
    bool inBoat = false;       // the creature's boat flag
    bool ridesVehicle = false; // a vehicle's rider table holds it
    float vehicleVelocity[3] = {};
};

struct CompassHost {
    /// The asset with that name hash in the current package context, or null.
    const void* (*findAsset)(uint64_t nameHash, int32_t type) = nullptr;
    /// The package block a found record lies in (checks every array and text).
    WadDataView (*viewOf)(const void* record) = nullptr;
    /// False without a player.
    bool (*getPlayer)(CompassPlayer* out) = nullptr;
    /// Calls visit with the name of every streamed package that holds a level slot or is loaded.
    void (*forEachActiveWad)(void (*visit)(void* context, const char* name), void* context) = nullptr;
    /// The Lua client and package of the level in the first loaded-level slot; false when none.
    bool (*firstLevel)(LuaClientBase** client, wadContext** package) = nullptr;
    /// The first byte of a level-script variable; false when it does not exist.
    bool (*readLevelByte)(const char* name, int8_t* out) = nullptr;
    /// Screen aspect (width / height) and the HUD layer's width, for the bar's origin.
    float (*screenAspect)() = nullptr;
    float (*hudWidth)() = nullptr;

    // The HUD's side.
    /// Creates an object from an icon resource; null when the resource is not found.
    goGameObject* (*spawnFromResource)(uint64_t resource) = nullptr;
    /// Hides the object, returns it to its resource and releases it.
    void (*releaseToResource)(uint64_t resource, goGameObject* object) = nullptr;
    /// The compass-hidden rule: flag bit 22 and Go_SetVisible(false) unless already hidden.
    void (*hideObject)(goGameObject* object) = nullptr;
    /// Hides every compass object (once), stops the proximity effect.
    void (*hideAllObjects)() = nullptr;
    /// Removes the marker's in-world entries from the proximity object's marker element.
    void (*stopProximityEffect)(uint64_t markerId) = nullptr;
    /// Moves the proximity object to a point and adds the in-world entry keyed `entryKey`.
    void (*showProximityEffect)(goGameObject* object, const float position[4], uint64_t entryKey) = nullptr;
    /// Instantiates the named object and registers it in the game-object pools; null when absent.
    goGameObject* (*instantiateNamedObject)(uint64_t nameHash) = nullptr;
    /// Translation access of bar objects (x, y, z, w), writes mark the transform changed.
    bool (*getTranslation)(goGameObject* object, float out[4]) = nullptr;
    void (*setTranslation)(goGameObject* object, const float value[4]) = nullptr;
    /// The HUD's element transform for a bar position and angle, written as the local matrix.
    void (*placeElement)(goGameObject* object, const float position[4], float angle) = nullptr;
    /// The quests show the markers of their tracked objectives again.
    void (*reshowQuestMarkers)() = nullptr;
};

/// The host the compass uses; the game start-up sets it once.
CompassHost& Compass_Host();
