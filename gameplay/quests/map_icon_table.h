// The map screen's icons: which token each spawned icon object stands for, so a picked icon can
// be turned back into map information. 256 pairs in static memory, searched linearly, slots used
// in index order. Main thread.
//
//   MapIconTable::Add(iconId, token);
//   if (MapToken* token = MapIconTable::Find(pickedId)) token->PushLuaTable(L);
#pragma once

#include "generated/name_ids.h"

#include <cstdint>

class MapToken;
class goGameObject;

namespace MapIconTable {

constexpr int32_t kSlots = 256;

/// The token of the icon, null for id 0 or an unknown id.
MapToken* Find(uint64_t id);
/// The slot holding the id, -1 for id 0 or an unknown id.
int32_t IndexOf(uint64_t id);
/// Reuses the id's slot, else takes the first free one; id 0 or a null token add nothing. A full
/// table drops the pair (logged once).
void Add(uint64_t id, MapToken* token);
/// Frees the id's slot; id 0 does nothing.
void Remove(uint64_t id);
/// Every slot free (each map build).
void Clear();
/// The token of the object's icon; null for no object or an object whose id is 0.
MapToken* FindForObject(const goGameObject* object);

} // namespace MapIconTable

/// The map-model joints whose parts a map icon's screen extent for picking leaves out: the glow
/// and the four highlight flares of a selectable item, by their upper-cased name ids, so any
/// letter case matches. The code that measures an icon's extent (the map cursor's or the menu
/// pointer's pick, neither on main yet) asks this for each part's joint.
namespace map_pick {
using name_ids::operator""_id64nc;
inline constexpr uint64_t kExcludedJoints[] = {
    "Glow1"_id64nc,         "select_flare1"_id64nc, "select_flare2"_id64nc,
    "select_flare3"_id64nc, "select_flare4"_id64nc,
};
} // namespace map_pick
constexpr bool MapPick_IsExcludedJoint(uint64_t jointId) {
    for (const uint64_t id : map_pick::kExcludedJoints)
        if (id == jointId) return true;
    return false;
}

/// What the icons need of the map scene and the game objects; the game installs it. A missing
/// entry does nothing (spawning then gives no icon).
struct MapIconHost {
    /// A map-scene object from the template with that name hash, or null.
    goGameObject* (*spawnIcon)(uint64_t nameHash) = nullptr;
    /// The map scene's flag 2 and render list for the object.
    void (*markForMap)(goGameObject* object) = nullptr;
    void (*registerAnchors)(goGameObject* object) = nullptr;
    void (*unregisterAnchors)(goGameObject* object) = nullptr;
    /// The position in the named level package's space carried into map-scene space; all zero
    /// when no anchor of that package is registered.
    void (*transformFromWad)(const char* wadName, const float position[4], float out[4]) = nullptr;
    /// The object's last-update time stamped with the current frame.
    void (*stampFrame)(goGameObject* object) = nullptr;
    /// The object's release (to its pool, its listener, or destroyed).
    void (*release)(goGameObject* object) = nullptr;
};
MapIconHost& MapIcons_Host();
