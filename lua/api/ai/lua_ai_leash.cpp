// The AI's stance, its leash zone and the zones around its creature, named hit flags, and the
// script functions called when its creature dies.
#include "lua/api/ai/lua_ai.h"

#include "framework/script/code_side_classes.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "lua/api/lua_api_args.h"
#include "lua/api/lua_large_integer.h"
#include "lua/api/lua_level.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/requests/scoped_lua_request_queue.h"
#include "resources/wad_context.h"

#include "core/system/debug_output.h"

#include <cstring>

namespace {

constexpr int32_t kStanceAsset = 789;
// A found asset counts as a stance only when its first byte has this value; LuaAISetStance raises
// its error for any other.
constexpr uint8_t kStanceKind = 3;

// Null when the AI has no creature; the asset lookups below are then made with a null package.
wadContext* PackageOf(goAI* ai) {
    return ai->creature != nullptr ? ai->creature->objectDataContext : nullptr;
}

// The test point: the translation of the creature's object's world matrix.
bool TestPoint(goAI* ai, float out[3]) {
    goGameObject* object = ai->creature != nullptr ? ai->creature->gameObject : nullptr;
    if (object == nullptr) return false;
    Mat44 world;
    object->transform.GetWorldMatrix(&world);
    out[0] = Vec4_GetX(world.r[3]), out[1] = Vec4_GetY(world.r[3]), out[2] = Vec4_GetZ(world.r[3]);
    return true;
}

// The leash zones in search order (at most the capacity).
int32_t Zones(LuaAILeashZone* out, int32_t capacity) {
    if (LuaAIServices_Get().leashZones == nullptr) return 0;
    const int32_t n = LuaAIServices_Get().leashZones(out, capacity);
    // The service's count is held to 0..capacity, so callers can loop up to the result without
    // leaving their arrays. With a capacity of 8, a count of 11 gives 8 and -1 gives 0.
    return n < 0 ? 0 : n > capacity ? capacity : n;
}

// Without the service no zone contains anything, so the inside tests answer false.
bool Contains(const LuaAILeashZone& zone, const float p[3]) {
    return LuaAIServices_Get().zoneContains != nullptr && LuaAIServices_Get().zoneContains(zone.id, p);
}

// The zone of exactly that name (bytes, case and all); id 0 when none.
uint64_t NamedZone(const char* name) {
    LuaAILeashZone zones[kLuaAILeashZoneCapacity];
    const int32_t n = Zones(zones, kLuaAILeashZoneCapacity);
    for (int32_t i = 0; i < n; ++i)
        if (zones[i].name != nullptr && std::strcmp(zones[i].name, name) == 0) return zones[i].id;
    return 0;
}

// Id 0 is passed on like any other, so a search that found nothing still reaches the service.
void SetZone(goAI* ai, uint64_t id) {
    if (LuaAIServices_Get().setLeashZone != nullptr) LuaAIServices_Get().setLeashZone(ai, id);
}

} // namespace

void AISwitchStanceRequest::Execute(RequestContext*) {
    // The request holds an object id, not a pointer, because it runs from the queue after the
    // script call; an AI that no longer resolves drops the switch.
    goAI* ai = AIRequest_ResolveAI(creature);
    if (ai == nullptr) return;
    if (stance == nullptr) {
        ai->stanceIndex = -1;
        return;
    }
    // The AI's own switch keeps the index and the health meter the stance shows in step.
    ai->SetStance(static_cast<const dc::tAIStanceBase*>(stance));
}

int LuaAISetStance(lua_State* L) {
    goAI* ai = LuaCheckAI(L, 1);
    const char* name = LuaOptNameText(L, 2);
    const void* stance = name[0] != '\0' ? Wad_FindAssetByName(name, PackageOf(ai), kStanceAsset) : nullptr;
    // The null test must stay first, since it guards the read of the first byte. An empty name
    // skips the lookup and ends in this same error, and luaL_error does not return, so the request
    // below always carries a stance.
    if (stance == nullptr || *static_cast<const uint8_t*>(stance) != kStanceKind)
        luaL_error(L, "Stance %s doesn't exist or isn't a tAIStance!", name);
    LuaGetRequestQueueForAI(L, ai)->Push(AISwitchStanceRequest{LuaAI_ObjectId(ai), stance});
    return 0;
}

int LuaAISetLeashZone(lua_State* L) {
    goAI* ai = LuaCheckAI(L, 1);
    // A name that matches no zone is not an error: NamedZone gives 0 and that is what gets set.
    SetZone(ai, NamedZone(luaL_checkstring(L, 2)));
    return 0;
}

int LuaAISetLeashZoneIfInside(lua_State* L) {
    goAI* ai = LuaCheckAI(L, 1);
    float p[3];
    uint64_t found = 0;
    LuaAILeashZone zones[kLuaAILeashZoneCapacity];
    // Without a test point n is 0, so p is never read while unset. The loop then stops at the
    // first zone that holds the point, which makes the service's zone order the priority.
    const int32_t n = TestPoint(ai, p) ? Zones(zones, kLuaAILeashZoneCapacity) : 0;
    for (int32_t i = 0; i < n && found == 0; ++i)
        if (Contains(zones[i], p)) found = zones[i].id;
    SetZone(ai, found);
    return 0;
}

int LuaAIIsInsideLeashZone(lua_State* L) {
    goAI* ai = LuaCheckAI(L, 1);
    float p[3];
    bool inside = false;
    LuaAILeashZone zones[kLuaAILeashZoneCapacity];
    const int32_t n = TestPoint(ai, p) ? Zones(zones, kLuaAILeashZoneCapacity) : 0;
    for (int32_t i = 0; i < n && !inside; ++i) inside = Contains(zones[i], p);
    lua_pushboolean(L, inside);
    return 1;
}

int LuaAIIsInsideNamedLeashZone(lua_State* L) {
    goAI* ai = LuaCheckAI(L, 1);
    const uint64_t id = NamedZone(luaL_checkstring(L, 2));
    float p[3];
    // The operands run left to right: an unknown name ends the test at once, and TestPoint has to
    // fill p before the service reads it.
    lua_pushboolean(L, id != 0 && TestPoint(ai, p) && LuaAIServices_Get().zoneContains != nullptr &&
                           LuaAIServices_Get().zoneContains(id, p));
    return 1;
}

int LuaAIGetLeashZone(lua_State* L) {
    goAI* ai = LuaCheckAI(L, 1);
    float p[3];
    LuaAILeashZone zones[kLuaAILeashZoneCapacity];
    const int32_t n = TestPoint(ai, p) ? Zones(zones, kLuaAILeashZoneCapacity) : 0;
    // The table is made even when there is no test point or no match, so a script gets an empty
    // table and never nil.
    lua_createtable(L, 0, 0);
    int kept = 0;
    for (int32_t i = 0; i < n && kept < kLuaAILeashZoneResults; ++i)
        if (Contains(zones[i], p)) {
            lua_pushstring(L, zones[i].name != nullptr ? zones[i].name : "");
            // Counting up before the store gives indices 1, 2, 3 without gaps, whichever zones
            // were skipped. A nameless zone takes its place as an empty string.
            lua_rawseti(L, -2, ++kept);
        }
    return 1;
}

int LuaAIHasHitFlag(lua_State* L) {
    goAI* ai = LuaCheckAI(L, 1);
    const char* name = luaL_checkstring(L, 2);
    const uint64_t mask = uint64_t(LuaCheckLargeInteger(L, 3));
    const void* flag = Wad_FindAssetByName(name, PackageOf(ai), -1);
    uint64_t bits = 0;
    // The flag's bits are the first eight bytes of its asset, copied so that alignment does not
    // matter. Bits 0x6 with mask 0x4 give true, with mask 0x1 false; an unknown flag leaves the
    // bits at 0 and answers false for every mask.
    if (flag != nullptr) std::memcpy(&bits, flag, sizeof bits);
    lua_pushboolean(L, (bits & mask) != 0);
    return 1;
}

int LuaAISetAIDeathCallback(lua_State* L) {
    goAI* ai = LuaCheckAI(L, 1);
    const char* name = luaL_checkstring(L, 3);
    LuaCallbackTarget target;
    // The target is settled before the creature is looked at, so a wrong second argument raises
    // even for an AI without a creature.
    if (goGameObject* object = LuaToGameObject(L, 2)) {
        target.kind = LuaCallbackTarget::kGameObject;
        target.target = GameObjectId_Of(object);
    } else if (wadContext* level = LuaToLevelContext(L, 2)) {
        target.kind = LuaCallbackTarget::kLevel;
        // Going through uint32_t keeps the upper half zero: an id of -1 becomes 0xFFFFFFFF, not 64
        // set bits.
        target.target = uint64_t(uint32_t(level->wadId));
    } else {
        static const LuaClassDesc* const kAccepted[] = {&g_LuaClassGameObject, &g_LuaClassLevel};
        LuaRaiseExpectedOneOfError(L, 2, kAccepted);
    }
    goSoldier* creature = ai->creature;
    if (creature == nullptr) return 0;
    const LuaAIServices& s = LuaAIServices_Get();
    // The death record holds five entries; a sixth is refused rather than written past it.
    const int32_t held = s.deathCallbackCount != nullptr ? s.deathCallbackCount(creature) : 0;
    // A refusal writes a debug line and returns normally, so the script carries on without an
    // error.
    if (held >= kLuaAIDeathCallbacks) {
        tb::DebugPrintf("SetAIDeathCallback: %s already has %d death callbacks; \"%s\" is refused\n",
                        LuaAI_Name(ai), held, name);
        return 0;
    }
    // The buffer starts zeroed and at most 31 characters are copied, so it always ends in a
    // terminator. A name of 40 characters is cut to its first 31.
    char kept[32] = {};
    std::strncpy(kept, name, sizeof kept - 1);
    if (s.addDeathCallback != nullptr) s.addDeathCallback(creature, target, kept);
    return 0;
}
