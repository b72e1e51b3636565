// Where an AI may stand in a fight, how it keeps apart from others, the distances it keeps, its
// combat target, and what its combat logic computed from them.
#include "lua/api/ai/lua_ai.h"

#include "core/text/string_hash.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "lua/api/creature/lua_creature.h"
#include "lua/api/lua_api_args.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/requests/scoped_lua_request_queue.h"
#include "resources/wad_context.h"

#include <cmath>
#include <cstring>

namespace {

// Radians per degree; a script's 90 becomes about 1.5708.
constexpr float kDegrees = 0.017453292f;
constexpr int32_t kTargetQueryAsset = 795;

// Copies one of the AI's fight records whole.
template <class Record> struct SetFightRecordRequest : RequestWithType<SetFightRecordRequest<Record>> {
    // The kind must match Record, since setFightRecord receives only the kind and a pointer to the
    // data.
    SetFightRecordRequest(uint64_t id, int32_t which, const Record& r)
        : creature(id), kind(which), record(r) {}
    // Passes a pointer to the request's own copy, so the script's tables and the caller's locals
    // need not outlive the call that queued it.
    void Execute(RequestContext*) override {
        goAI* ai = AIRequest_ResolveAI(creature);
        if (ai != nullptr && LuaAIServices_Get().setFightRecord != nullptr)
            LuaAIServices_Get().setFightRecord(ai, kind, &record);
    }
    uint64_t creature;
    int32_t kind;
    Record record;
};

// The fallback applies only to an absent field. A present value that is not a number converts to
// 0, so a HeightWeightModifier of "abc" gives 0 and not 2.
float NumberField(lua_State* L, int table, const char* key, float fallback = 0.0f) {
    lua_getfield(L, table, key);
    const float value = lua_isnil(L, -1) ? fallback : float(lua_tonumber(L, -1));
    lua_pop(L, 1);
    return value;
}
// Writes a point with w = 1; a field that is no vector gives the origin.
void PositionField(lua_State* L, int table, const char* key, float out[4]) {
    lua_getfield(L, table, key);
    float v[4];
    if (LuaToVector(L, -1, v)) {
        out[0] = v[0], out[1] = v[1], out[2] = v[2];
    } else {
        out[0] = out[1] = out[2] = 0.0f;
    }
    out[3] = 1.0f;
    lua_pop(L, 1);
}
// Writes a unit direction with w = 0. For example (0, 3, 4) has the squared length 25, is scaled
// by 0.2 and becomes (0, 0.6, 0.8).
void ForwardField(lua_State* L, int table, const char* key, float out[4]) {
    lua_getfield(L, table, key);
    float v[4];
    const bool given = LuaToVector(L, -1, v);
    lua_pop(L, 1);
    const float square = given ? v[0] * v[0] + v[1] * v[1] + v[2] * v[2] : 0.0f;
    // Catches a missing vector, one too short to normalise and a NaN length, since any comparison
    // with NaN is false. Such input faces along -Z, and v is not read past this point unless it
    // was filled.
    if (!(square > 1e-30f)) {
        out[0] = 0.0f, out[1] = 0.0f, out[2] = -1.0f, out[3] = 0.0f;
        return;
    }
    const float inverse = 1.0f / std::sqrt(square);
    out[0] = v[0] * inverse, out[1] = v[1] * inverse, out[2] = v[2] * inverse, out[3] = 0.0f;
}
// The kind text of "Constraint" matched by its case-sensitive 32-bit hash; -1 when none.
int32_t Kind(lua_State* L, int table, const char* const names[3], const char** text) {
    // Leaves exactly one value on the stack whether or not the kind is known, so that *text stays
    // valid until the caller pops it.
    lua_getfield(L, table, "Constraint");
    *text = lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER ? lua_tostring(L, -1) : "";
    // The result is the position in names, so the order of each caller's list fixes the stored
    // kind numbers. Both lists keep "Angle" at 1, which the degree conversions test for.
    const uint32_t hash = StringHash32(*text);
    int32_t kind = -1;
    for (int32_t k = 0; k < 3; ++k)
        if (hash == StringHash32(names[k])) kind = k;
    // The text stays on the stack for the message; the caller pops it.
    return kind;
}

void Position3(goSoldier* creature, float out[3]) {
    Vec4 at;
    creature->GetWorldPosition(&at);
    out[0] = Vec4_GetX(at), out[1] = Vec4_GetY(at), out[2] = Vec4_GetZ(at);
}

// "FrontOnly": the AI creature stands on the player's front side.
bool InFrontOfPlayer(goAI* ai) {
    goPlayer* player = goPlayer_Current();
    goSoldier* hero = player != nullptr ? player->creature : nullptr;
    // With no creature or no player to compare, the test passes, so "FrontOnly" drops nothing.
    if (ai->creature == nullptr || hero == nullptr) return true;
    float self[3], heroAt[3];
    Position3(ai->creature, self);
    Position3(hero, heroAt);
    Vec4 facing;
    hero->GetFacing(&facing);
    // Dot product of the player's facing with the offset from player to AI. With the player at the
    // origin facing (0, 0, 1), an AI at (3, 0, -2) gives -2 and is behind; exactly sideways gives
    // 0 and counts as in front.
    const float d = (self[0] - heroAt[0]) * Vec4_GetX(facing) + (self[1] - heroAt[1]) * Vec4_GetY(facing) +
                    (self[2] - heroAt[2]) * Vec4_GetZ(facing);
    return d >= 0.0f;
}

// Appends the zone's constraints to *zone and leaves the stack as it found it. zoneTable must be
// an absolute index, because it is used while more values are pushed. zoneIndex is the script's
// own position of the zone and serves only the error messages.
void ReadConstraints(lua_State* L, goAI* ai, int zoneTable, int zoneIndex, FightZone* zone) {
    static const char* const kKinds[3] = {"Distance", "Angle", "Quadrant"};
    lua_getfield(L, zoneTable, "Constraints");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    const int list = lua_gettop(L);
    // Lua lists start at 1, and the first entry that is no table ends the list, so entries after a
    // hole are not read.
    for (int i = 1;; ++i) {
        lua_rawgeti(L, list, i);
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            break;
        }
        const int c = lua_gettop(L);
        // Checked before the slot is taken, so the array is never written past its end. luaL_error
        // does not return.
        if (zone->constraintCount >= kFightConstraints)
            luaL_error(L, "Input zone [%d] to AI:SetFightKnowledgeInputs specifies more than %d constraints",
                       zoneIndex, kFightConstraints);
        const char* text = nullptr;
        const int32_t kind = Kind(L, c, kKinds, &text);
        if (kind < 0) luaL_error(L, "Zone[%d].Constraints[%d] is of invalid type '%s'", zoneIndex, i, text);
        // Pops the kind text that Kind left, which puts the constraint's table back on top.
        lua_pop(L, 1);
        // A dropped constraint ends the zone's list.
        if ((kind == 2 && !LuaFieldIsTrue(L, c, "UseQuadrants")) ||
            (LuaFieldIsTrue(L, c, "FrontOnly") && !InFrontOfPlayer(ai))) {
            // Removes the constraint's table so that the list is on top again for the pop after
            // the loop. If the second of three constraints is a "Quadrant" without UseQuadrants,
            // the zone keeps the first and the third is never looked at.
            lua_pop(L, 1);
            break;
        }
        FightConstraint& out = zone->constraints[zone->constraintCount++];
        out.kind = kind;
        PositionField(L, c, "Position", out.position);
        ForwardField(L, c, "Forward", out.forward);
        // Scripts give angle limits in degrees and the record holds radians: a Min of -45 is
        // stored as about -0.785. The other two kinds are stored unscaled.
        const float scale = kind == 1 ? kDegrees : 1.0f;
        out.min = NumberField(L, c, "Min") * scale;
        out.max = NumberField(L, c, "Max") * scale;
        out.flags = uint8_t((LuaFieldIsTrue(L, c, "PreferCenter") ? 1 : 0) |
                            (LuaFieldIsTrue(L, c, "InvalidateOffNav") ? 2 : 0));
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

// Fills the separation part of the input. When "Separation" is no table, mass and count keep the
// zeros the caller set.
void ReadSeparation(lua_State* L, int table, FightKnowledgeInput* in) {
    static const char* const kKinds[3] = {"Distance", "Angle", "RadialDistance"};
    lua_getfield(L, table, "Separation");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    const int list = lua_gettop(L);
    // The mass is a named field of the same table that holds the numbered separation values.
    in->mass = NumberField(L, list, "Mass");
    for (int i = 1;; ++i) {
        lua_rawgeti(L, list, i);
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            break;
        }
        const int v = lua_gettop(L);
        if (in->separationCount >= kFightSeparations)
            luaL_error(L, "More than %d Separation values specified", kFightSeparations);
        const char* text = nullptr;
        const int32_t kind = Kind(L, v, kKinds, &text);
        if (kind < 0) luaL_error(L, "Sepearation[%d] is of invalid type '%s'", i, text);
        lua_pop(L, 1);
        SeparationValue& out = in->separations[in->separationCount++];
        out.kind = kind;
        PositionField(L, v, "Position", out.position);
        ForwardField(L, v, "Forward", out.forward);
        // Only "Angle" is converted to radians, so 30 becomes about 0.524; "RadialDistance" stays
        // a distance.
        out.value = NumberField(L, v, "Value") * (kind == 1 ? kDegrees : 1.0f);
        out.onlyApplyToSon = LuaFieldIsTrue(L, v, "OnlyApplyToSon") ? 1 : 0;
        out.doNotApplyToSon = LuaFieldIsTrue(L, v, "DoNotApplyToSon") ? 1 : 0;
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

} // namespace

// Builds the whole record in a local and queues it as the last step. A Lua error raised while
// reading therefore leaves nothing queued, and the AI never receives a half-read input.
int LuaAISetFightKnowledgeInputs(lua_State* L) {
    goAI* ai = LuaCheckAI(L, 1);
    if (!lua_istable(L, 2))
        luaL_error(L, "Expected parameter table as argument to AI:SetFightKnowledgeInputs!");
    FightKnowledgeInput in;
    // The readers append by incrementing the counts and rely on them starting at zero.
    std::memset(&in, 0, sizeof in);
    if (LuaFieldIsTrue(L, 2, "GeneratePosition")) in.flags |= 1;
    in.occupancyRadius = NumberField(L, 2, "OccupancyRadius");
    in.occupancyPriority = NumberField(L, 2, "OccupancyPriority");
    lua_getfield(L, 2, "Zones");
    if (lua_istable(L, -1)) {
        const int zones = lua_gettop(L);
        for (int i = 1;; ++i) {
            lua_rawgeti(L, zones, i);
            if (!lua_istable(L, -1)) {
                lua_pop(L, 1);
                break;
            }
            const int z = lua_gettop(L);
            // The limit applies to the zones kept so far, since empty ones give their slot back.
            // Once the array is full, however, one more table in the list raises the error even if
            // it would turn out empty.
            if (in.zoneCount >= kFightZones)
                luaL_error(L, "Input to AI:SetFightKnowledgeInptus specifies more than %d zones",
                           kFightZones);
            FightZone& zone = in.zones[in.zoneCount++];
            // Passes i, not the slot number: when zone 1 was empty, the script's zone 2 lands in
            // slot 0, yet messages still name it as 2.
            ReadConstraints(L, ai, z, i, &zone);
            zone.minimumAvailableRadius = NumberField(L, z, "MinimumAvailableRadius");
            zone.heightWeightModifier = NumberField(L, z, "HeightWeightModifier", 2.0f);
            zone.flags = uint8_t((LuaFieldIsTrue(L, z, "HackForSonResolveToCenter") ? 1 : 0) |
                                 (LuaFieldIsTrue(L, z, "PreferHighGround") ? 2 : 0));
            // An empty zone gives its slot to the next.
            if (zone.constraintCount == 0) {
                // The radius, height weight and flags were already written above, so the slot is
                // cleared to keep them from staying behind when no further zone follows.
                std::memset(&zone, 0, sizeof zone);
                --in.zoneCount;
            }
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
    // Argument 2 is addressed absolutely, so the reader may push freely.
    ReadSeparation(L, 2, &in);
    if (LuaFieldIsTrue(L, 2, "InhibitPosition")) in.flags |= 2;
    LuaGetRequestQueueForAI(L, ai)->Push(
        SetFightRecordRequest<FightKnowledgeInput>{LuaAI_ObjectId(ai), kLuaAIFightKnowledge, in});
    return 0;
}

// Replaces the whole intent: a field the script leaves out is sent as 0 instead of keeping its
// earlier value.
int LuaAISetFightIntent(lua_State* L) {
    goAI* ai = LuaCheckAI(L, 1);
    if (!lua_istable(L, 2)) luaL_error(L, "Expected parameter table as argument to AI:SetFightIntent!");
    FightIntent intent{};
    intent.firstRadiusMax = NumberField(L, 2, "FirstRadiusMaxDistance");
    intent.firstRadiusMin = NumberField(L, 2, "FirstRadiusMinDistance");
    intent.secondRadiusMax = NumberField(L, 2, "SecondRadiusMaxDistance");
    intent.secondRadiusMin = NumberField(L, 2, "SecondRadiusMinDistance");
    intent.aggressiveRange = NumberField(L, 2, "AggressiveRange");
    // Truncated, then through 64 bits before its low 8 bits are kept (257 gives 1).
    lua_getfield(L, 2, "DesiredRadius");
    const double radius = lua_isnil(L, -1) ? 0.0 : std::trunc(lua_tonumber(L, -1));
    lua_pop(L, 1);
    // The bound lies just under 2^63, beyond which the cast to int64 would be undefined; NaN,
    // infinite and larger values give 0. A value of 2.9 gives 2, and -1 wraps to 255.
    intent.desiredRadius =
        uint8_t(uint64_t(std::isfinite(radius) && std::fabs(radius) < 9.2e18 ? int64_t(radius) : 0));
    LuaGetRequestQueueForAI(L, ai)->Push(
        SetFightRecordRequest<FightIntent>{LuaAI_ObjectId(ai), kLuaAIFightIntent, intent});
    return 0;
}

namespace {

// Avoidance steers by these values: a NaN or infinite one would spread through every agent's
// detour, so it reads as not given.
float FiniteField(lua_State* L, int table, const char* key) {
    const float value = NumberField(L, table, key);
    return std::isfinite(value) ? value : 0.0f;
}
Vec4 FinitePosition(lua_State* L, int table, const char* key) {
    float v[4];
    PositionField(L, table, key, v);
    // One component that is not finite discards the whole point rather than only that axis.
    if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2])) return Vec4_UnitW();
    return Vec4_Set(v[0], v[1], v[2], 1.0f);
}
int32_t FinitePriority(lua_State* L, int table) {
    const float value = FiniteField(L, table, "Priority");
    // Saturates, because casting a float outside the int32 range is undefined. The constant
    // 2147483647.0f rounds up to 2^31, so >= catches the first value that does not fit: 3e9 gives
    // INT32_MAX, and 1.9 is cut to 1.
    return value >= 2147483647.0f ? INT32_MAX : value <= -2147483648.0f ? INT32_MIN : int32_t(value);
}

} // namespace

void LuaAI_ReadAvoidanceInput(lua_State* L, int table, uint64_t owner, ms::AvoidanceCircle* obstacle,
                              ms::AvoidanceAgent* agent) {
    *obstacle = ms::AvoidanceCircle{};
    *agent = ms::AvoidanceAgent{};
    // Both outputs have been reset by now, so a value that is no table yields two blocks without
    // their set mark.
    if (!lua_istable(L, table)) return;
    // Made absolute because the pushes below would shift what a relative index refers to.
    table = lua_absindex(L, table);
    lua_getfield(L, table, "Obstacle");
    if (lua_istable(L, -1)) {
        const int t = lua_gettop(L);
        obstacle->object = owner;
        obstacle->centre = FinitePosition(L, t, "Position");
        obstacle->Radius = FiniteField(L, t, "Radius");
        obstacle->Priority = FinitePriority(L, t);
        obstacle->AlwaysAvoid = LuaFieldIsTrue(L, t, "AlwaysAvoid") ? 1 : 0;
        // Marks the block as given; an empty "Obstacle" table still counts as given, with its
        // fields at their defaults.
        obstacle->set = 1;
    }
    lua_pop(L, 1);
    lua_getfield(L, table, "Agent");
    if (lua_istable(L, -1)) {
        const int t = lua_gettop(L);
        agent->object = owner;
        agent->position = FinitePosition(L, t, "Position");
        agent->GoalPosition = FinitePosition(L, t, "GoalPosition");
        agent->Radius = FiniteField(L, t, "Radius");
        agent->GoalRadius = FiniteField(L, t, "GoalRadius");
        agent->Priority = FinitePriority(L, t);
        agent->AlwaysAvoid = LuaFieldIsTrue(L, t, "AlwaysAvoid") ? 1 : 0;
        agent->set = 1;
    }
    lua_pop(L, 1);
}

void AIAvoidance::SetAvoidanceInputRequest::Execute(RequestContext*) {
    goAI* ai = AIRequest_ResolveAI(creature);
    if (ai == nullptr) return;
    // Both blocks at once: a call without an obstacle withdraws the one given before.
    ai->avoidanceObstacle = obstacle;
    // Likewise, leaving out "Agent" replaces the previous agent with an unset one.
    ai->avoidanceAgent = agent;
}

// Reads the table immediately and queues plain copies, so later changes the script makes to the
// table have no effect on this request.
int LuaAISetAvoidanceInput(lua_State* L) {
    goAI* ai = LuaCheckAI(L, 1);
    if (!lua_istable(L, 2)) luaL_error(L, "Expected parameter table as argument to AI:SetAvoidanceInput!");
    const uint64_t id = LuaAI_ObjectId(ai);
    ms::AvoidanceCircle obstacle;
    ms::AvoidanceAgent agent;
    LuaAI_ReadAvoidanceInput(L, 2, id, &obstacle, &agent);
    LuaGetRequestQueueForAI(L, ai)->Push(AIAvoidance::SetAvoidanceInputRequest{id, obstacle, agent});
    return 0;
}

int LuaAISetCombatTarget(lua_State* L) {
    goAI* ai = LuaCheckAI(L, 1);
    TypedHandle handle = 0;
    // An argument that is no creature leaves the handle at 0. The request is queued all the same,
    // so passing nil sends an empty target rather than keeping the current one.
    if (goSoldier* target = LuaToSoldier(L, 2)) target->GetControllerHandle(&handle);
    LuaGetRequestQueueForAI(L, ai)->Push(
        SetFightRecordRequest<TypedHandle>{LuaAI_ObjectId(ai), kLuaAICombatTarget, handle});
    return 0;
}

// Returns a new table holding the position, or nothing when the service is absent or reports
// failure; at is read only after success. Scripts must therefore check for nil before indexing the
// result.
int LuaAIGetFightKnowledge(lua_State* L) {
    goAI* ai = LuaCheckAI(L, 1);
    float at[3];
    if (LuaAIServices_Get().separatedPosition == nullptr || !LuaAIServices_Get().separatedPosition(ai, at))
        return 0;
    lua_createtable(L, 0, 1);
    LuaPushVector(L, at);
    lua_setfield(L, -2, "SeparatedPosition");
    return 1;
}

// Has the same contract as LuaAIGetFightKnowledge: nil unless the service supplied a position.
int LuaAIGetAvoidanceKnowledge(lua_State* L) {
    goAI* ai = LuaCheckAI(L, 1);
    float at[3];
    if (LuaAIServices_Get().avoidancePosition == nullptr || !LuaAIServices_Get().avoidancePosition(ai, at))
        return 0;
    lua_createtable(L, 0, 1);
    LuaPushVector(L, at);
    lua_setfield(L, -2, "AvoidancePosition");
    return 1;
}

int LuaAIGetFightPosition(lua_State* L) {
    (void)LuaCheckAI(L, 1);
    return 0;
}

// Runs the named query at once and returns the creature it chose, without queuing any request. An
// empty or unknown name returns nothing.
int LuaAIFindTarget(lua_State* L) {
    goAI* ai = LuaCheckAI(L, 1);
    const char* name =
        lua_type(L, 2) == LUA_TSTRING || lua_type(L, 2) == LUA_TNUMBER ? lua_tostring(L, 2) : "";
    wadContext* package = ai->creature != nullptr ? ai->creature->objectDataContext : nullptr;
    const void* query = name[0] != '\0' ? Wad_FindAssetByName(name, package, kTargetQueryAsset) : nullptr;
    if (query == nullptr) return 0;
    // Without the service the handle is 0, and the result is whatever TypedHandle_GetSoldier gives
    // for that.
    const TypedHandle chosen =
        LuaAIServices_Get().findTarget != nullptr ? LuaAIServices_Get().findTarget(ai, query) : 0;
    LuaPushCreature(L, TypedHandle_GetSoldier(chosen));
    return 1;
}
