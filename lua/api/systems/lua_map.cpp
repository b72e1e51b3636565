// The "Map" module: info tables of realms, regions and markers, their flags and states, region
// goals, the map menu's icons, its player marker and cursor snap, and the choice of a
// fast-travel destination. Every function acts
// at once; a missing or nil id reads as 0 and finds nothing. Game thread.
#include "lua/api/systems/lua_systems.h"

#include "cinematics/visibility.h"
#include "core/math/mat44.h"
#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"
#include "framework/script/lua_class_desc.h"
#include "gameobjects/go_client_types.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_transform.h"
#include "gameobjects/seams.h"
#include "gameplay/quests/map_icon_table.h"
#include "gameplay/quests/quest_manager.h"
#include "gameplay/quests/world_map.h"
#include "lua/api/lua_api_args.h"
#include "lua/api/lua_script_target.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/api/systems/list_memory.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_engine_module.h"
#include "lua/lua_string_hash.h"
#include "resources/wad_context.h"
#include "ui/world/map_camera.h"

#include <array>
#include <cstring>

namespace {

WorldMapData& Map() {
    return WorldMapData::Instance();
}

// id starts at 0 and the result of the conversion is ignored. Throughout this file 0 means "no
// id", and the Find helpers below turn it into null without a lookup.
uint64_t OptId(lua_State* L, int index) {
    uint64_t id = 0;
    LuaToStringHash(L, index, &id, 0);
    return id;
}

// With narrowed set, the next two arguments are read as region and realm. Functions whose second
// argument is something else, such as a flag table, must pass false, or that argument would be
// read as a region id.
Marker* FindMarker(lua_State* L, int index, bool narrowed) {
    const uint64_t id = OptId(L, index);
    const uint64_t region = narrowed ? OptId(L, index + 1) : 0;
    const uint64_t realm = narrowed ? OptId(L, index + 2) : 0;
    return id != 0 ? Map().FindMarker(id, region, realm) : nullptr;
}
// A region is narrowed by its realm alone, taken from the next argument.
Region* FindRegion(lua_State* L, int index, bool narrowed = false) {
    const uint64_t id = OptId(L, index);
    return id != 0 ? Map().FindRegion(id, narrowed ? OptId(L, index + 1) : 0) : nullptr;
}
Realm* FindRealm(lua_State* L, int index) {
    const uint64_t id = OptId(L, index);
    return id != 0 ? Map().FindRealm(id) : nullptr;
}

// A table of flag names: each value a string (else the standard error); unknown names add nothing.
uint64_t CheckFlagMask(lua_State* L, int index) {
    // The names are the table's values, so {"A", "B"} works while {A = true} raises an error on
    // the boolean. The index must be positive: lua_next pushes onto the stack, and a negative
    // index would then point elsewhere.
    luaL_checktype(L, index, LUA_TTABLE);
    std::array<uint64_t, 64> hashes{};
    uint64_t mask = 0;
    uint32_t count = 0;
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        hashes[count++] = StringHash64NoCase(luaL_checkstring(L, -1));
        lua_pop(L, 1);
        // Hashes are turned into bits in batches of 64, so the table may have more names than the
        // array. With 70 names, one call here takes 64 and the return below takes the other 6, and
        // the two masks are joined.
        if (count == hashes.size()) {
            mask |= Map().FlagMask(hashes.data(), count);
            count = 0;
        }
    }
    return mask | Map().FlagMask(hashes.data(), count);
}

// The return value is the number of results for Lua. An unknown token gives none, which a script
// reads as nil.
int PushInfo(lua_State* L, const MapToken* token) {
    return token != nullptr ? token->PushLuaTable(L) : 0;
}

// Gives two results in either case, and forces the id to 0 when nothing was found, whatever the
// caller passed.
int PushFound(lua_State* L, bool found, uint64_t id) {
    lua_pushboolean(L, found);
    LuaPushLargeInteger(L, found ? id : 0);
    return 2;
}

int GetMarkerInfo(lua_State* L) {
    return PushInfo(L, FindMarker(L, 1, false));
}
int GetRegionInfo(lua_State* L) {
    return PushInfo(L, FindRegion(L, 1));
}
int GetRealmInfo(lua_State* L) {
    return PushInfo(L, FindRealm(L, 1));
}

// An unknown region gives no result rather than an empty table, so a script has to test for nil
// before it walks the list.
int GetMarkersInfoTable(lua_State* L) {
    const Region* region = FindRegion(L, 1);
    return region != nullptr ? Map().PushMarkers(L, region) : 0;
}
int GetRegionsInfoTable(lua_State* L) {
    const Realm* realm = FindRealm(L, 1);
    return realm != nullptr ? Map().PushRegions(L, realm) : 0;
}
int GetRealmsInfoTable(lua_State* L) {
    return Map().PushRealms(L);
}
int GetMarkersInfoTableInRealmWithFlags(lua_State* L) {
    const Realm* realm = FindRealm(L, 1);
    // The flags are read before the realm is tested, so a bad flag table raises an error even for
    // an unknown realm.
    const uint64_t mask = CheckFlagMask(L, 2);
    return realm != nullptr ? Map().PushMarkersWithFlags(L, realm, mask) : 0;
}

// Returns three values: the list of entries, the summed progress and the summed goal. An unknown
// realm returns none of them.
int GetRealmSummary(lua_State* L) {
    const Realm* realm = FindRealm(L, 1);
    if (realm == nullptr) return 0;
    // The entries may live in this memory, so it has to outlast the loop that reads them.
    systems::ListMemory memory;
    const RealmSummaryEntry* entries = Map().BuildRealmSummary(*realm, memory);
    lua_newtable(L);
    double progress = 0, goal = 0;
    int key = 0;
    // If no entries could be built the loop is skipped, and the script gets an empty table and two
    // zeros.
    for (uint32_t i = 0; entries != nullptr && i < kRealmSummaryEntries; ++i) {
        const RealmSummaryEntry& e = entries[i];
        // Entries without a goal are left out of the list and the sums. key counts only the kept
        // ones, so the array has no holes: goals of 3, 0 and 5 give keys 1 and 2 and a total of 8.
        if (e.goal == 0) continue;
        lua_createtable(L, 0, 4);
        lua_pushnumber(L, e.lamsName);
        lua_setfield(L, -2, "LamsName");
        lua_pushnumber(L, e.progress);
        lua_setfield(L, -2, "Progress");
        lua_pushnumber(L, e.goal);
        lua_setfield(L, -2, "Goal");
        lua_pushboolean(L, e.discovered != 0);
        lua_setfield(L, -2, "Discovered");
        lua_rawseti(L, -2, ++key);
        progress += e.progress;
        goal += e.goal;
    }
    lua_pushnumber(L, progress);
    lua_pushnumber(L, goal);
    return 3;
}

// An unknown marker answers false without an error, but the flag table is still checked first. The
// region and realm versions below work the same way.
int MarkerHasFlag(lua_State* L) {
    const Marker* marker = FindMarker(L, 1, false);
    const uint64_t mask = CheckFlagMask(L, 2);
    lua_pushboolean(L, marker != nullptr && WorldMapData::HasFlags(marker, mask));
    return 1;
}
int RegionHasFlag(lua_State* L) {
    const Region* region = FindRegion(L, 1);
    const uint64_t mask = CheckFlagMask(L, 2);
    lua_pushboolean(L, region != nullptr && WorldMapData::HasFlags(region, mask));
    return 1;
}
int RealmHasFlag(lua_State* L) {
    const Realm* realm = FindRealm(L, 1);
    const uint64_t mask = CheckFlagMask(L, 2);
    lua_pushboolean(L, realm != nullptr && WorldMapData::HasFlags(realm, mask));
    return 1;
}
int MarkerHasAnyFlag(lua_State* L) {
    const Marker* marker = FindMarker(L, 1, false);
    const uint64_t mask = CheckFlagMask(L, 2);
    lua_pushboolean(L, marker != nullptr && WorldMapData::HasAnyFlag(marker, mask));
    return 1;
}

// The state must be a number that LuaCheckInt32 accepts, or the error comes before anything
// changes. The id is passed on untested, even when it is 0.
int ChangeState(lua_State* L, int32_t kind) {
    const uint64_t id = OptId(L, 1);
    Map().SetTokenState(id, LuaCheckInt32(L, 2), kind);
    return 0;
}
int ChangeMarkerState(lua_State* L) {
    return ChangeState(L, kTokenKindMarker);
}
int ChangeRegionState(lua_State* L) {
    return ChangeState(L, kTokenKindRegion);
}
// A state of 1 or 2 posts the realm notification even for an unknown realm.
int ChangeRealmState(lua_State* L) {
    return ChangeState(L, kTokenKindRealm);
}

// An unknown marker gives false and a zero vector. The script must look at the boolean, since the
// vector alone cannot tell a missing marker from one at the origin.
int GetMarkerCoordinates(lua_State* L) {
    const Marker* marker = FindMarker(L, 1, true);
    static constexpr float kNone[3] = {};
    lua_pushboolean(L, marker != nullptr);
    LuaPushVector(L, marker != nullptr ? marker->Coordinates : kNone);
    return 2;
}
int GetMarkerForwardDir(lua_State* L) {
    const Marker* marker = FindMarker(L, 1, true);
    static constexpr float kNone[3] = {};
    lua_pushboolean(L, marker != nullptr);
    LuaPushVector(L, marker != nullptr ? marker->ForwardDir : kNone);
    return 2;
}

int FindRegionFromMarker(lua_State* L) {
    const Marker* marker = FindMarker(L, 1, false);
    const WorldMapData& map = Map();
    // The index is checked at both ends before it is used. A negative one, or one at or past the
    // count, gives false and 0. FindRealmFromRegion does the same one level up.
    const bool found =
        marker != nullptr && marker->regionIndex >= 0 && uint32_t(marker->regionIndex) < map.regions.count;
    return PushFound(L, found, found ? map.regions.items[marker->regionIndex].Id() : 0);
}
int FindRealmFromRegion(lua_State* L) {
    const Region* region = FindRegion(L, 1);
    const WorldMapData& map = Map();
    const bool found =
        region != nullptr && region->realmIndex >= 0 && uint32_t(region->realmIndex) < map.realms.count;
    return PushFound(L, found, found ? map.realms.items[region->realmIndex].Id() : 0);
}
int FindRegionInfoFromWad(lua_State* L) {
    uint64_t region = 0;
    // The wad name is hashed without regard to case, and a missing name is an error, unlike the
    // optional ids elsewhere.
    const bool found = Map().FindRegionIdForWad(StringHash64NoCase(luaL_checkstring(L, 1)), &region);
    return PushFound(L, found, region);
}
int FindPlayerRegion(lua_State* L) {
    const LuaSystemsServices& services = LuaSystems_Services();
    uint64_t wad = 0, region = 0;
    // The order of the tests matters: wad is looked up only after the service has reported
    // success. Without the service the answer is false and 0.
    const bool found = services.playerLevelWad != nullptr && services.playerLevelWad(&wad) &&
                       Map().FindRegionIdForWad(wad, &region);
    return PushFound(L, found, region);
}

// Through 16 bits, then at most 1000: 5000 and -1 both store 1000.
int SetRegionPowerLevelOverride(lua_State* L) {
    const uint64_t id = OptId(L, 1);
    // The cast keeps the low 32 bits, so -1 arrives as 4294967295, whose low 16 bits are 65535 and
    // end at the limit. A value such as 65541 wraps to 5.
    Map().SetRegionPowerLevelOverride(id, uint32_t(LuaCheckInt64(L, 2)));
    return 0;
}

// The region id may be missing and then answers false, but the goal is required and raises an
// error even in that case. DiscoverRegionGoal follows the same rule.
int IsRegionGoalDiscovered(lua_State* L) {
    const uint64_t id = OptId(L, 1);
    const uint64_t goal = LuaCheckStringHash(L, 2);
    lua_pushboolean(L, id != 0 && Map().IsSummaryDiscovered(id, goal));
    return 1;
}
int DiscoverRegionGoal(lua_State* L) {
    const uint64_t id = OptId(L, 1);
    const uint64_t goal = LuaCheckStringHash(L, 2);
    lua_pushboolean(L, id != 0 && Map().DiscoverSummary(id, goal));
    return 1;
}
int GetRegionSummaryInfo(lua_State* L) {
    const Region* region = FindRegion(L, 1);
    return region != nullptr ? Map().PushRegionSummaryTable(L, region->Id()) : 0;
}
int AllRegionSummariesCompleted(lua_State* L) {
    lua_pushboolean(L, Map().AllQuestSummariesComplete(QuestManager::Instance()));
    return 1;
}

// Hashed at compile time and compared with a marker's iconHash. These two icons are the ones
// ScaleQuestArea resizes.
constexpr uint64_t kMainQuestArea = StringHash64NoCase("goMapIconAreaMainQuest");
constexpr uint64_t kSideQuestArea = StringHash64NoCase("goMapIconAreaSideQuest");

// The icon's area child scaled by the marker's radius in x and z.
void ScaleQuestArea(goGameObject* icon, const Marker& marker) {
    // Other icons get 0, which skips the child search and leaves them untouched.
    const uint64_t child =
        marker.iconHash == kMainQuestArea   ? StringHash64NoCase("goMapIconAreaMainQuest_area")
        : marker.iconHash == kSideQuestArea ? StringHash64NoCase("goMapIconAreaSideQuest_area")
                                            : 0;
    goGameObject* area = child != 0 ? goGameObject_FindClientByNameHash(icon, child, 0) : nullptr;
    if (area == nullptr) return;
    const float r = marker.Record()->Radius;
    // Replaces the whole local matrix, so an earlier rotation or offset of the child is lost. With
    // a radius of 25 the point (1, 2, 1) becomes (25, 2, 25): height is kept.
    area->transform.local.r[0] = Vec4_Set(r, 0, 0, 0);
    area->transform.local.r[1] = Vec4_Set(0, 1, 0, 0);
    area->transform.local.r[2] = Vec4_Set(0, 0, r, 0);
    area->transform.local.r[3] = Vec4_Set(0, 0, 0, 1);
    // The rows were written directly, so the change has to be announced by hand for the new matrix
    // to be picked up.
    TransformGeneration_Advance();
    area->transform.node.MarkChanged();
}

// Shared by markers and regions. A region passes a null marker, which skips the area scaling. If
// no icon can be created, nothing is returned.
int PushIcon(lua_State* L, MapToken* token, const Marker* marker) {
    goGameObject* icon = token != nullptr ? token->CreateIcon() : nullptr;
    if (icon == nullptr) return 0;
    // Resized before it is shown, so it does not become visible with its old area.
    if (marker != nullptr) ScaleQuestArea(icon, *marker);
    Go_SetShownFlag(icon, true);
    // An icon held by a hidden parent stays hidden with it.
    if (Go_IsParentChainVisible(icon)) Go_SetVisible(icon, true, true, 0);
    LuaPushGameObjectHandle(L, icon);
    return 1;
}
int CreateMarkerIcon(lua_State* L) {
    Marker* marker = FindMarker(L, 1, true);
    return PushIcon(L, marker, marker);
}
int CreateRegionIcon(lua_State* L) {
    return PushIcon(L, FindRegion(L, 1, true), nullptr);
}
int FindInfoFromIcon(lua_State* L) {
    return PushInfo(L, MapIconTable::FindForObject(LuaToGameObject(L, 1)));
}
int RecycleIcon(lua_State* L) {
    // An argument that gives no game object is ignored without an error.
    if (goGameObject* icon = LuaToGameObject(L, 1)) MapToken::RecycleIcon(icon);
    return 0;
}

// Only objects of the map scene's own package are placed on the map model.
bool InMapScenePackage(const goGameObject* object) {
    const wadContext* package = goGameObject_GetPackageContext(object);
    // The comparison is exact, including case. An object without a package counts as outside the
    // map scene.
    return package != nullptr && std::strcmp(package->ChunkName(), "WAD_R_UI") == 0;
}

// The host hooks are optional and skipped when null. markForMap runs before the object is moved
// and stampFrame after the matrix and skeleton are final, so keep that order.
void PlaceAtPlayerMapTransform(goGameObject* object) {
    const MapIconHost& host = MapIcons_Host();
    goGameObject_MarkTree(object);
    const Mat44 player = Map_PlayerTransform();
    if (host.markForMap != nullptr) host.markForMap(object);
    Mat44 place;
    // Removes any scale or skew from the player's map transform, so the object takes over position
    // and rotation alone.
    Mat44_Orthonormalize(&place, player);
    object->SetWorldMatrix(place);
    // The joints follow the object's world matrix, so they are updated after it is set.
    if (object->skeleton != nullptr) anmSkeleton_UpdateWorldMatrices(object->skeleton, 0, 0);
    if (host.stampFrame != nullptr) host.stampFrame(object);
}

const char* OptJointName(lua_State* L, int index) {
    return lua_isnoneornil(L, index) ? nullptr : luaL_checkstring(L, index);
}

// The arguments are checked before the package, so a bad joint name raises an error even for an
// object that would be skipped. An object outside the map scene is left alone without an error.
int SetPlayerMapMarkerToPlayerMapTransform(lua_State* L) {
    goGameObject* object = LuaCheckGameObject(L, 1);
    const char* heading = OptJointName(L, 2);
    const char* pitch = OptJointName(L, 3);
    if (!InMapScenePackage(object)) return 0;
    PlaceAtPlayerMapTransform(object);
    char error[256];
    // The object has already been moved when this fails, and it stays there. Passing the text
    // through "%s" keeps a percent sign in it from being read as a format, and Lua copies the
    // text, so the local buffer is enough.
    if (!MapPlayerMarker_Set(object, heading, pitch, error, sizeof error)) return luaL_error(L, "%s", error);
    MapPlayerMarker_Update();
    return 0;
}

// Places the object in the same way, but does not make it the player marker and takes no joints.
int SetGOToPlayerMapTransform(lua_State* L) {
    goGameObject* object = LuaCheckGameObject(L, 1);
    if (InMapScenePackage(object)) PlaceAtPlayerMapTransform(object);
    return 0;
}

// Reads no arguments and just leaves a request with the map camera.
int InstantlySnapToNextCursorTarget(lua_State*) {
    MapCamera_RequestSnap();
    return 0;
}

// A game object or a loaded Level, else the host's "Expected one of" error for the argument.
LuaCallbackTarget CheckTravelTarget(lua_State* L, int index) {
    LuaCallbackTarget target;
    if (!LuaToScriptTarget(L, index, &target)) {
        static const LuaClassDesc* const kAccepted[] = {&g_LuaClassGameObject, &g_LuaClassLevel};
        LuaRaiseExpectedOneOfError(L, index, kAccepted);
    }
    return target;
}

// The target, argument 2, is checked before the destination id in argument 1 is used, so a bad
// target leaves the current choice unchanged.
int LoadFastTravelWads(lua_State* L) {
    const LuaCallbackTarget target = CheckTravelTarget(L, 2);
    lua_pushboolean(L, Map().ChooseFastTravelDestination(OptId(L, 1), target));
    return 1;
}
int SpecialFastTravelRestart(lua_State* L) {
    Map().RestartFastTravel(CheckTravelTarget(L, 1));
    return 0;
}
// Goes through the same call as LoadFastTravelWads, but with an empty target in place of one from
// the script. The id is optional here too and reads as 0.
int TerminateFastTravel(lua_State* L) {
    lua_pushboolean(L, Map().ChooseFastTravelDestination(OptId(L, 1), LuaCallbackTarget{}));
    return 1;
}
int IsBusyLoadingFastTravelWads(lua_State* L) {
    lua_pushboolean(L, Map().IsBusyLoadingFastTravel());
    return 1;
}

// Function name and script name are the same, so a rename here breaks the scripts that use the old
// name.
#define MAP_ROW(name)                                                                                        \
    { StringHash64(#name), #name, &name }
// A new function needs a row here to be reachable from scripts, placed before the closing row with
// the null function, where readers of the table stop.
constinit LuaClassFunctionEntry g_mapRows[] = {
    MAP_ROW(GetMarkerInfo),
    MAP_ROW(GetRegionInfo),
    MAP_ROW(GetRealmInfo),
    MAP_ROW(GetMarkersInfoTable),
    MAP_ROW(GetRegionsInfoTable),
    MAP_ROW(GetRealmsInfoTable),
    MAP_ROW(GetMarkersInfoTableInRealmWithFlags),
    MAP_ROW(GetRealmSummary),
    MAP_ROW(MarkerHasFlag),
    MAP_ROW(RegionHasFlag),
    MAP_ROW(RealmHasFlag),
    MAP_ROW(MarkerHasAnyFlag),
    MAP_ROW(ChangeMarkerState),
    MAP_ROW(ChangeRegionState),
    MAP_ROW(ChangeRealmState),
    MAP_ROW(GetMarkerCoordinates),
    MAP_ROW(GetMarkerForwardDir),
    MAP_ROW(FindRegionFromMarker),
    MAP_ROW(FindRealmFromRegion),
    MAP_ROW(FindRegionInfoFromWad),
    MAP_ROW(FindPlayerRegion),
    MAP_ROW(SetRegionPowerLevelOverride),
    MAP_ROW(IsRegionGoalDiscovered),
    MAP_ROW(DiscoverRegionGoal),
    MAP_ROW(GetRegionSummaryInfo),
    MAP_ROW(AllRegionSummariesCompleted),
    MAP_ROW(CreateMarkerIcon),
    MAP_ROW(CreateRegionIcon),
    MAP_ROW(FindInfoFromIcon),
    MAP_ROW(RecycleIcon),
    MAP_ROW(SetPlayerMapMarkerToPlayerMapTransform),
    MAP_ROW(SetGOToPlayerMapTransform),
    MAP_ROW(InstantlySnapToNextCursorTarget),
    MAP_ROW(LoadFastTravelWads),
    MAP_ROW(SpecialFastTravelRestart),
    MAP_ROW(TerminateFastTravel),
    MAP_ROW(IsBusyLoadingFastTravelWads),
    {0, nullptr, nullptr},
};
#undef MAP_ROW

} // namespace

// LuaSystemsClassInit attaches these rows to the "Map" class. The pointer is to the table itself,
// not a copy.
LuaClassFunctionEntry* LuaMap_Rows() {
    return g_mapRows;
}
