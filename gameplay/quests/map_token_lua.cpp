// Tokens as Lua tables. Ids go out as "LargeInteger" boxes; numbers are Lua numbers.
#include "gameplay/quests/world_map.h"

#include "framework/script/code_side_classes.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_class.h"
#include "lua/lua_engine_module.h"

#include <cstring>

namespace {

// Expects the table on top of the stack. Pushing the value moves the table to -2, and lua_setfield
// pops the value again, so the stack ends as it began.
void SetNumber(lua_State* L, const char* key, double value) {
    lua_pushnumber(L, value);
    lua_setfield(L, -2, key);
}

void SetText(lua_State* L, const char* key, const char* value) {
    lua_pushstring(L, value);
    lua_setfield(L, -2, key);
}

// Leaves one new table on the stack, with token i at key i + 1 because Lua arrays start at 1. The
// returned 1 is the number of results, as a Lua C function reports it. With a count of 0 the
// pointer is not read, so null is allowed.
template <class Token> int PushArray(lua_State* L, const Token* tokens, uint32_t count) {
    lua_createtable(L, int(count), 0);
    for (uint32_t i = 0; i < count; ++i) {
        tokens[i].PushLuaTable(L);
        lua_rawseti(L, -2, int(i + 1));
    }
    return 1;
}

} // namespace

// Leaves the new table on top of the stack for the caller to add its own fields to.
void MapToken::PushCommon(lua_State* L) const {
    lua_createtable(L, 0, 10);
    // Boxed because a Lua number held as a double is exact only up to 53 bits, and a 64-bit id
    // could come out changed.
    LuaPushLargeInteger(L, data->uID);
    lua_setfield(L, -2, "Id");
    SetNumber(L, "State", state);
    LuaPushVector(L, Coordinates);
    lua_setfield(L, -2, "Coordinates");
    LuaPushVector(L, ForwardDir);
    lua_setfield(L, -2, "ForwardDir");
    SetNumber(L, "LamsNameId", data->LamsName);
    SetNumber(L, "LamsDescriptionId", data->LamsDescription);
    // With no package name the key is left out, so a script reads nil.
    if (wadName != nullptr) SetText(L, "WadName", wadName);
}

int Realm::PushLuaTable(lua_State* L) const {
    PushCommon(L);
    SetText(L, "Type", "Realm");
    return 1;
}

int Region::PushLuaTable(lua_State* L) const {
    PushCommon(L);
    SetText(L, "Type", "Region");
    SetNumber(L, "PowerLevel", PowerLevel());
    return 1;
}

int Marker::PushLuaTable(lua_State* L) const {
    PushCommon(L);
    const dc::tMarker* record = Record();
    SetText(L, "Type", "Marker");
    SetNumber(L, "Priority", record->Priority);
    SetNumber(L, "Radius", record->Radius);
    SetNumber(L, "OffsetX", record->OffsetX);
    SetNumber(L, "OffsetY", record->OffsetY);
    return 1;
}

int WorldMapData::PushRealms(lua_State* L) const {
    return PushArray(L, realms.items, realms.count);
}

int WorldMapData::PushRegions(lua_State* L, const Realm* realm) const {
    // A realm's regions lie side by side in the shared array, so a start and a count describe
    // them. A null realm gives an empty table, not nil.
    return realm != nullptr ? PushArray(L, regions.items + realm->firstRegion, uint32_t(realm->regionCount))
                            : PushArray<Region>(L, nullptr, 0);
}

int WorldMapData::PushMarkers(lua_State* L, const Region* region) const {
    return region != nullptr
               ? PushArray(L, markers.items + region->firstMarker, uint32_t(region->markerCount))
               : PushArray<Marker>(L, nullptr, 0);
}

// Goes over the realm's markers twice: once to count matches and size the table, once to fill it.
// Both passes must use the same test, or the size will not fit the content. A null realm makes the
// range empty and gives an empty table.
int WorldMapData::PushMarkersWithFlags(lua_State* L, const Realm* realm, uint64_t mask) const {
    uint32_t count = 0;
    const uint32_t firstRegion = realm != nullptr ? uint32_t(realm->firstRegion) : 0;
    const uint32_t endRegion = realm != nullptr ? firstRegion + uint32_t(realm->regionCount) : 0;
    for (uint32_t r = firstRegion; r < endRegion; ++r)
        for (int32_t m = 0; m < regions.items[r].markerCount; ++m)
            if (HasAnyFlag(&markers.items[regions.items[r].firstMarker + m], mask)) ++count;
    lua_createtable(L, int(count), 0);
    int key = 0;
    for (uint32_t r = firstRegion; r < endRegion; ++r)
        for (int32_t m = 0; m < regions.items[r].markerCount; ++m) {
            const Marker& marker = markers.items[regions.items[r].firstMarker + m];
            if (!HasAnyFlag(&marker, mask)) continue;
            marker.PushLuaTable(L);
            // The key grows only on a match, which leaves no holes: if the first and third markers
            // match, they get keys 1 and 2.
            lua_rawseti(L, -2, ++key);
        }
    return 1;
}
