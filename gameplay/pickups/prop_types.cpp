/*
 * Finds a prop type by name hash in the global record's map, resolving the hit through the
 * database view; no record or hit gives null.
 */
#include "gameplay/pickups/prop_types.h"

#include "framework/schema/schema_types.h"
#include "gameplay/pickups/pickup_db.h"
#include "resources/wad_data_view.h"

const dc::tPropType* GlobalGameData::FindPropType(uint64_t hash) {
    const dc::tGlobal* global = PickupDb_Global();
    if (global == nullptr) return nullptr;
    const void* found = FindHashedList(&global->PropTypeLookupMap, hash);
    return found != nullptr ? PickupDb_View().Record<dc::tPropType>(found) : nullptr;
}
