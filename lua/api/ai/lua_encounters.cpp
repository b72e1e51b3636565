/*
 * Turns script calls into encounter messages and manager queries. The report and prestream
 * functions check their arguments, fill a payload and post it, and they discard the post's result,
 * so a script is not told when a message was refused. Arguments are reduced on the way: AI values
 * to object ids, character names to case-insensitive hashes. The queries push a number, a boolean
 * or a small table instead of posting. The row table at the end binds the functions to their
 * script names, and the init function attaches it once.
 */
#include "lua/api/ai/lua_encounters.h"

#include "core/math/vec4.h"
#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameplay/ai/encounter/encounter_events.h"
#include "gameplay/ai/encounter/encounter_manager.h"
#include "lua/api/ai/lua_ai.h"
#include "lua/api/lua_api_args.h"
#include "lua/api/lua_large_integer.h"
#include "lua/api/lua_level.h"
#include "lua/api/lua_vector.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/clients/lua_client_base.h"
#include "lua/lua_api.h"
#include "lua/lua_class.h"
#include "resources/wad_context.h"

#include <cstring>

namespace {

// Argument `k` of a (back) function taking `count` arguments: counted from the last.
int Back(lua_State* L, int count, int k) {
    // With three values on the stack and a count of 2, k = 1 gives index 2 and k = 2 gives index
    // 3, so a leading self is skipped. The result depends on the current top, so call it before
    // pushing anything.
    return lua_gettop(L) - count + k;
}

// Anything but a string or number hashes to 0, which lets callers treat a missing name as "none"
// without an error. A number is converted to text in its stack slot; the table field it came from
// keeps its type.
uint64_t NameHashOf(lua_State* L, int index) {
    const int type = lua_type(L, index);
    if (type != LUA_TSTRING && type != LUA_TNUMBER) return 0;
    return StringHash64NoCase(lua_tostring(L, index));
}

// The level comes from the client that owns this Lua state, not from an argument; null when the
// state has no client.
const void* CallerLevel(lua_State* L) {
    LuaClientBase* client = LuaClientBase::FromState(L);
    return client != nullptr ? client->GetWadContext() : nullptr;
}

// The soldier object's id of an "AI" value; 0 when it is none.
uint64_t AIObjectId(lua_State* L, int index) {
    goAI* ai = LuaToAI(L, index);
    return ai != nullptr ? LuaAI_ObjectId(ai) : 0;
}

// Posts a message that carries nothing but its kind. It goes to the queue directly, so it tests
// the posting switch itself first.
bool PostEmpty(int64_t kind) {
    if (EncounterMessages_PostingDisabled()) return false;
    return EncounterMessageQueue::Post(EncounterMessage_Make(kind));
}

int IsInLoading(lua_State* L) {
    lua_pushboolean(L, IsInLoadingState());
    return 1;
}

int ClearGlobalPrestream(lua_State*) {
    (void)PostEmpty(kEncounterClearGlobal);
    return 0;
}

// The level and the position every prestream request starts with.
void CheckPrestreamPlace(lua_State* L, const void** level, float position[4]) {
    *level = LuaCheckLevel(L, 1);
    // luaL_argerror raises and does not return, so the conversion below runs only on a vector.
    if (!LuaIsVector(L, 2)) luaL_argerror(L, 2, "Should be Position");
    const Vec4 at = LuaToVectorPoint(L, 2);
    position[0] = Vec4_GetX(at);
    position[1] = Vec4_GetY(at);
    position[2] = Vec4_GetZ(at);
    // The fourth component is forced to 1, whatever the script's vector held there.
    position[3] = 1.0f;
}

// Shared end of the prestream requests. The names shift here: the character's hash goes into
// configHash and the config's hash into variantHash, so keep the argument order when adding a
// caller.
void PostPrestream(const void* level, const char* encounter, uint64_t character, uint64_t config,
                   const float position[4]) {
    EncounterPrestreamPayload payload{};
    payload.owner = level;
    EncounterName_Copy(payload.name, encounter);
    payload.configHash = character;
    payload.variantHash = config;
    std::memcpy(payload.position, position, sizeof payload.position);
    (void)EncounterPost(kEncounterPrestream, payload);
}

// Takes level, position, character and an optional config. The fixed encounter name fills the
// place where the other two requests pass the script's own; a missing config is sent as 0.
int RequestGlobalPrestream(lua_State* L) {
    const void* level = nullptr;
    float position[4];
    CheckPrestreamPlace(L, &level, position);
    const char* character = luaL_checkstring(L, 3);
    PostPrestream(level, "GLOBAL_ENC", StringHash64NoCase(character), NameHashOf(L, 4), position);
    return 0;
}

// Here the encounter is the fifth argument, after the config. The required arguments are checked
// before the post, so a bad one raises with nothing queued.
int RequestEnemyPrestream(lua_State* L) {
    const void* level = nullptr;
    float position[4];
    CheckPrestreamPlace(L, &level, position);
    const char* character = luaL_checkstring(L, 3);
    const char* encounter = luaL_checkstring(L, 5);
    PostPrestream(level, encounter, StringHash64NoCase(character), NameHashOf(L, 4), position);
    return 0;
}

// One call can post several requests: the character first, then one for each attachment that names
// a model, all with the same encounter and position. If the fifth argument is not a table, not
// even the character is posted.
int PrestreamEnemy(lua_State* L) {
    const void* level = nullptr;
    float position[4];
    CheckPrestreamPlace(L, &level, position);
    const char* character = luaL_checkstring(L, 3);
    const char* encounter = luaL_checkstring(L, 4);
    if (!lua_istable(L, 5)) return 0;
    lua_getfield(L, 5, "charConfig");
    PostPrestream(level, encounter, StringHash64NoCase(character), NameHashOf(L, -1), position);
    lua_pop(L, 1);
    lua_getfield(L, 5, "attachments");
    if (lua_istable(L, -1)) {
        // Kept as an absolute index, because the loop pushes values and a relative index would
        // shift.
        const int attachments = lua_gettop(L);
        // Bounded by the queue: a post past its 100 slots is refused anyway.
        for (int i = 1; i <= kEncounterQueueCapacity; ++i) {
            lua_rawgeti(L, attachments, i);
            // The list ends at its first entry that is not a table, so entries behind a gap are
            // not read.
            if (!lua_istable(L, -1)) {
                lua_pop(L, 1);
                break;
            }
            lua_getfield(L, -1, "model");
            // The model value now lies on top of the entry, which is why the entry is at -2 here
            // and was at -1 one line earlier.
            lua_getfield(L, -2, "config");
            const uint64_t model = NameHashOf(L, -2);
            // An entry without a model name is passed over and the loop goes on; a missing config
            // is sent as 0.
            if (model != 0) PostPrestream(level, encounter, model, NameHashOf(L, -1), position);
            // Removes config, model and entry together, so the stack is level again before the
            // next round.
            lua_pop(L, 3);
        }
    }
    lua_pop(L, 1);
    return 0;
}

// Reads fixed positions from the front, so extra leading arguments would shift everything.
// Arguments 5 and 6 are not read.
int ReportStarted(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    const char* leashZone = luaL_optstring(L, 2, "");
    // The count is clamped to 0..255 when posted, because the message takes a byte: 300 becomes
    // 255 and -2 becomes 0, where a bare cast would turn 300 into 44.
    const int32_t waves = LuaNumberToInt32(luaL_optnumber(L, 3, 0));
    // Lua truth applies: only nil, false or a missing argument gives 1, while the number 0 counts
    // as true and gives 2.
    const uint8_t state = lua_toboolean(L, 4) ? 2 : 1;
    // Only a real boolean true counts; a number or string in this place reads as false, unlike the
    // fourth argument.
    const bool repopulation = lua_isboolean(L, 7) && lua_toboolean(L, 7);
    (void)EncounterPost_Started(name, leashZone, CallerLevel(L), static_cast<uint8_t>(waves < 0 ? 0 : waves > 255 ? 255 : waves),
                                state, repopulation);
    return 0;
}

// The kind is a template parameter because a row holds a plain Lua function pointer with no room
// for extra data; each kind gets its own instance.
template <int64_t kKind> int ReportNameBack(lua_State* L) {
    (void)EncounterPost_Name(kKind, luaL_checkstring(L, Back(L, 1, 1)));
    return 0;
}

// The name must be the first argument here; it is not counted from the last as in ReportNameBack.
int ReportForceEnded(lua_State* L) {
    (void)EncounterPost_Name(kEncounterForceEnd, luaL_checkstring(L, 1));
    return 0;
}

// The three hashes must be large-integer values. A first hash of 0 means there is nothing to
// report and no message is posted; a 0 in the second or third place is passed on.
int ReportEndedToDependents(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    int64_t hashes[3];
    for (int k = 0; k < 3; ++k) hashes[k] = LuaCheckLargeInteger(L, 2 + k);
    if (hashes[0] == 0) return 0;
    EncounterDependentsPayload payload{};
    if (EncounterManager_Get() != nullptr) {
        payload.levelId = GetEncounterLevelId(name);
        for (int k = 0; k < 3; ++k) payload.hashes[k] = static_cast<uint64_t>(hashes[k]);
    }
    (void)EncounterPost(kEncounterEndedToDependents, payload);
    return 0;
}

// Takes name, wave and limit. The other wave reports share the same posting helper but have no
// limit.
int ReportWaveStart(lua_State* L) {
    const char* name = luaL_checkstring(L, Back(L, 3, 1));
    const int32_t wave = LuaCheckInt32(L, Back(L, 3, 2));
    const int32_t limit = LuaCheckInt32(L, Back(L, 3, 3));
    (void)EncounterPost_Wave(kEncounterWaveStart, name, wave, limit);
    return 0;
}

// The -1 fills the limit argument that only the wave start report supplies.
template <int64_t kKind> int ReportWaveBack(lua_State* L) {
    const char* name = luaL_checkstring(L, Back(L, 2, 1));
    const int32_t wave = LuaCheckInt32(L, Back(L, 2, 2));
    (void)EncounterPost_Wave(kKind, name, wave, -1);
    return 0;
}

// A fourth argument that is no game object does not stop the report: it is posted with creature id
// 0. The script passes the creature last, while the posting helper takes it second.
int ReportEnemySpawned(lua_State* L) {
    const char* name = luaL_checkstring(L, Back(L, 4, 1));
    const int32_t wave = LuaCheckInt32(L, Back(L, 4, 2));
    const int32_t element = LuaCheckInt32(L, Back(L, 4, 3));
    goGameObject* object = LuaToGameObject(L, Back(L, 4, 4));
    (void)EncounterPost_Spawned(name, object != nullptr ? GameObjectId_Of(object) : 0, wave, element);
    return 0;
}

// A value that yields no AI object id is dropped without an error or a message.
template <int64_t kKind> int ReportAIBack(lua_State* L) {
    const uint64_t id = AIObjectId(L, Back(L, 1, 1));
    if (id != 0) (void)EncounterPost_Creature(kKind, id);
    return 0;
}

int ReportCombatStatus(lua_State* L) {
    const uint64_t id = AIObjectId(L, Back(L, 2, 1));
    if (id != 0) (void)EncounterPost_CombatStatus(id, lua_toboolean(L, Back(L, 2, 2)) != 0);
    return 0;
}

// Scripts give whole-number near and far ranges; the middle one is derived at about two thirds of
// the way. Near 10 and far 40 give 10 + 30 * 0.667, about 30.
int ReportLodRanges(lua_State* L) {
    const char* name = luaL_checkstring(L, Back(L, 3, 1));
    const float nearRange = static_cast<float>(LuaCheckInt32(L, Back(L, 3, 2)));
    const float farRange = static_cast<float>(LuaCheckInt32(L, Back(L, 3, 3)));
    EncounterLodRangesPayload payload{};
    EncounterName_Copy(payload.name, name);
    payload.nearRange = nearRange;
    payload.midRange = nearRange + (farRange - nearRange) * 0.667f;
    payload.farRange = farRange;
    (void)EncounterPost(kEncounterLodRanges, payload);
    return 0;
}

// Puts a new creature into the encounter of one that already belongs to it, by copying the name,
// wave and element from the existing creature's slot. Both values must resolve to AI objects, or
// nothing is posted.
int AddSpawn(lua_State* L) {
    const uint64_t existing = AIObjectId(L, Back(L, 2, 1));
    const uint64_t added = AIObjectId(L, Back(L, 2, 2));
    if (existing == 0 || added == 0) return 0;
    EncounterSpawnedPayload payload{};
    payload.creature = added;
    if (EncounterManager_Get() != nullptr) {
        const EncounterMember* slot = FindSlot(existing);
        if (slot != nullptr && slot->encounter != nullptr) {
            EncounterName_Copy(payload.name, slot->encounter->name);
            payload.wave = slot->wave;
            payload.element = slot->element;
        } else {
            // An existing creature with no slot or no encounter still produces a message, marked
            // by this name with wave and element 1.
            EncounterName_Copy(payload.name, "INVALID");
            payload.wave = payload.element = 1;
        }
    }
    (void)EncounterPost(kEncounterAddSpawn, payload);
    return 0;
}

// A value that is no AI returns no result, which a script reads as nil rather than as a level.
int GetLodLevel(lua_State* L) {
    const uint64_t id = AIObjectId(L, Back(L, 1, 1));
    if (id == 0) return 0;
    lua_pushnumber(L, GetEncounterLODLevel(id));
    return 1;
}

int CanSpawnRepopulation(lua_State* L) {
    const char* name = luaL_checkstring(L, Back(L, 1, 1));
    if (EncounterManager_Get() == nullptr) {
        lua_pushboolean(L, 0);
        return 1;
    }
    const void* level = CallerLevel(L);
    // -1 stands for "no level" when the calling state has no wad context.
    const int32_t levelId = level != nullptr ? static_cast<const wadContext*>(level)->wadId : -1;
    lua_pushboolean(L, CanSpawnRepopulationEncounter(levelId, name));
    return 1;
}

// A missing or nil name is passed on as null instead of raising an argument error. Without a
// manager the count is 0.
int EnemiesInCombat(lua_State* L) {
    const char* name = lua_isnoneornil(L, 1) ? nullptr : luaL_checkstring(L, 1);
    lua_pushnumber(L, EncounterManager_Get() != nullptr ? GetEnemiesInCombatCount(name) : 0);
    return 1;
}

int MaxLeashDistance(lua_State* L) {
    lua_pushnumber(L, GetMaxLeashDistance());
    return 1;
}

int MaxUnleashedAllowed(lua_State* L) {
    lua_pushnumber(L, GetGlobalMaxUnleashedAllowed());
    return 1;
}

int LeashAbuseThreshold(lua_State* L) {
    lua_pushnumber(L, GetLeashAbuseThreshold());
    return 1;
}

// The two failures answer differently: a value that is no AI gives true, while an AI whose object
// id is 0 gives false.
int PlayerInAILeashZone(lua_State* L) {
    goAI* ai = LuaToAI(L, Back(L, 1, 1));
    if (ai == nullptr) {
        lua_pushboolean(L, 1);
        return 1;
    }
    const uint64_t id = LuaAI_ObjectId(ai);
    lua_pushboolean(L, id != 0 && IsPlayerInAILeashZone(id));
    return 1;
}

int PlayerInEncounterLeashZone(lua_State* L) {
    lua_pushboolean(L, IsPlayerInEncounterLeashZone(luaL_checkstring(L, Back(L, 1, 1))));
    return 1;
}

int LeashZoneExitTriggered(lua_State* L) {
    lua_pushboolean(L, GetLeashZoneExitTriggered(luaL_checkstring(L, Back(L, 1, 1))));
    return 1;
}

int LeashAbuseCount(lua_State* L) {
    lua_pushnumber(L, GetLeashAbuseCount(luaL_checkstring(L, Back(L, 1, 1))));
    return 1;
}

int UnleashedCount(lua_State* L) {
    lua_pushnumber(L, GetUnleashEncounterEnemyCount());
    return 1;
}

// The script gives minutes and the manager keeps seconds, so 5 is stored as 300. Without a manager
// the argument is still checked but the value is dropped.
int SetRepopulationTimer(lua_State* L) {
    const int32_t minutes = LuaCheckInt32(L, 1);
    if (EncounterManager* manager = EncounterManager_Get()) manager->repopulationTime = static_cast<float>(minutes) * 60.0f;
    return 0;
}

int ReleashUnleashed(lua_State* L) {
    ReleashUnleashedEncounterEnemies(luaL_checkstring(L, Back(L, 1, 1)));
    return 0;
}

// Returns either a complete table or nothing: no queued spawn, or a creature id that no longer
// resolves to an object, both read as nil in the script.
int QueuedSpawn(lua_State* L) {
    const EncounterQueuedSpawn spawn = GetAIQueuedEncounterSpawn(luaL_checkstring(L, Back(L, 1, 1)));
    if (!spawn.found) return 0;
    goGameObject* object = GameObjectId_ResolveWhole(spawn.creature);
    if (object == nullptr) return 0;
    lua_createtable(L, 0, 3);
    LuaPushGameObjectHandle(L, object);
    lua_setfield(L, -2, "spawnedEnemy");
    lua_pushnumber(L, spawn.wave);
    lua_setfield(L, -2, "wave");
    lua_pushnumber(L, spawn.element);
    lua_setfield(L, -2, "element");
    return 1;
}

// Builds the hash and the text from the same literal, so the two cannot drift apart.
#define ROW(name, function) {StringHash64(name), name, function}
// The table is attached without a length, so the zero row must stay last.
constinit LuaClassFunctionEntry g_encounterRows[] = {
    ROW("IsInLoadingState", &IsInLoading),
    ROW("ClearGlobalCharacterPrestreamRequest", &ClearGlobalPrestream),
    ROW("RequestGlobalCharacterPrestream", &RequestGlobalPrestream),
    ROW("RequestEncounterEnemyPrestream", &RequestEnemyPrestream),
    ROW("PrestreamEncounterEnemy", &PrestreamEnemy),
    ROW("ReportEncounterStarted", &ReportStarted),
    ROW("ReportEncounterPaused", &ReportNameBack<kEncounterPaused>),
    ROW("ReportEncounterEnd", &ReportNameBack<kEncounterEnd>),
    ROW("ReportEncounterForceEnded", &ReportForceEnded),
    ROW("ReportEncounterEndedToDependents", &ReportEndedToDependents),
    ROW("ReportWaveStart", &ReportWaveStart),
    ROW("ReportWaveEnd", &ReportWaveBack<kEncounterWaveEnd>),
    ROW("ReportWaveDespawned", &ReportWaveBack<kEncounterWaveDespawned>),
    ROW("ReportEncounterEnemySpawned", &ReportEnemySpawned),
    ROW("ReportEnemyUnleashed", &ReportAIBack<kEncounterUnleashed>),
    ROW("ReportLeashZoneExit", &ReportAIBack<kEncounterLeashExit>),
    ROW("ReportCombatStatusChange", &ReportCombatStatus),
    ROW("ReportEncounterLODRangeValues", &ReportLodRanges),
    ROW("AddSpawnToEncounter", &AddSpawn),
    ROW("GetEncounterLODLevel", &GetLodLevel),
    ROW("CanSpawnRepopulationEncounter", &CanSpawnRepopulation),
    ROW("GetEnemiesInCombatCount", &EnemiesInCombat),
    ROW("GetMaxLeashDistance", &MaxLeashDistance),
    ROW("GetGlobalMaxUnleashedAllowed", &MaxUnleashedAllowed),
    ROW("GetLeashAbuseThreshold", &LeashAbuseThreshold),
    ROW("IsPlayerInAILeashZone", &PlayerInAILeashZone),
    ROW("IsPlayerInEncounterLeashZone", &PlayerInEncounterLeashZone),
    ROW("GetLeashZoneExitTriggered", &LeashZoneExitTriggered),
    ROW("GetLeashAbuseCount", &LeashAbuseCount),
    ROW("GetUnleashEncounterEnemyCount", &UnleashedCount),
    ROW("SetRepopulationTimer", &SetRepopulationTimer),
    ROW("ReleashUnleashedEncounterEnemies", &ReleashUnleashed),
    ROW("GetAIQueuedEncounterSpawn", &QueuedSpawn),
    {0, nullptr, nullptr},
};
#undef ROW

constinit bool g_encountersReady = false;

} // namespace

// The flag is set before attaching, so repeated calls do nothing. It is a plain bool, so calls
// must not race.
void LuaEncountersClassInit() {
    if (g_encountersReady) return;
    g_encountersReady = true;
    LuaClass_AttachRows(&g_LuaClassEncounters, kLuaRowsFunctions, g_encounterRows);
}
