// Where and how an AI's creature moves: the actuator written at once, a point of interest's
// verdict on the creature's approach and the forced move posted through the guard, and the path
// and traverse-link questions.
#include "lua/api/ai/lua_ai.h"

#include "core/math/geometry_segments.h"
#include "core/math/mat44.h"
#include "core/math/vec4.h"
#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/interaction/poi_feature_context.h"
#include "gameobjects/creatures/interaction/poi_features.h"
#include "gameobjects/go_game_object.h"
#include "lua/api/ai/lua_poi.h"
#include "lua/api/creature/lua_creature.h"
#include "lua/api/creature/lua_creature_requests.h"
#include "lua/api/lua_api_args.h"
#include "lua/api/lua_vector.h"
#include "lua/api/object/lua_local_requests.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/requests/scoped_lua_request_queue.h"
#include "nav/wyp_poi_client.h"
#include "resources/wad_context.h"

#include <cmath>
#include <cstdint>

namespace {

// Every slot goes back to the unused value (0, 0, 0, 1), not only the ones about to be written, so
// a 3-point path that replaces a 10-point one leaves none of the old points behind the new count.
void ResetSlots(LuaAIActuator* a) {
    for (auto& slot : a->destination) {
        slot[0] = slot[1] = slot[2] = 0.0f;
        slot[3] = 1.0f;
    }
    a->destinationCount = 0;
}

// The field on top of the stack when it is not nil (then true; the caller pops it).
bool Field(lua_State* L, int table, const char* key) {
    // A nil is popped here, so a false return leaves the stack as it was. A field set to `false`
    // is not nil and counts as present, which is what lets a script switch a flag off. `table` has
    // to be an absolute index, since the pushed value shifts relative ones.
    lua_getfield(L, table, key);
    if (!lua_isnil(L, -1)) return true;
    lua_pop(L, 1);
    return false;
}

// An absent key leaves both the value and its marker as an earlier call set them, so a script may
// pass only what it wants to change. Numeric strings convert: "2.5" stores 2.5.
void Number(lua_State* L, int table, const char* key, float* value, uint8_t* useDefault) {
    if (!Field(L, table, key)) return;
    *value = float(lua_tonumber(L, -1)); // 0 for a value that does not convert
    *useDefault = 0;
    lua_pop(L, 1);
}

// Lua truthiness decides, so 0 and "" store 1. `Stop = false` stores 0 and still clears the
// marker, which differs from leaving Stop out.
void Flag(lua_State* L, int table, const char* key, uint8_t* value, uint8_t* useDefault) {
    if (!Field(L, table, key)) return;
    *value = lua_toboolean(L, -1) ? 1 : 0;
    *useDefault = 0;
    lua_pop(L, 1);
}

// The destination on top of the stack.
void Destination(lua_State* L, goSoldier*, LuaAIActuator* a) {
    float v[4];
    // The value is tried as a vector, then as a NavPath, then as a plain table; anything else
    // raises. Each form resets the slots only once it has been recognised, so a value of the wrong
    // kind does not erase the current points.
    if (LuaToVector(L, -1, v)) {
        ResetSlots(a);
        a->destination[0][0] = v[0], a->destination[0][1] = v[1], a->destination[0][2] = v[2];
        a->destination[0][3] = 1.0f;
        a->destinationCount = 1;
        a->skipPointsAllowed = 1; // one point: nothing to keep
        return;
    }
    if (LuaAIServices_Get().navPathPoints != nullptr) {
        // The points land in a local buffer first because -1 means "no NavPath", and the
        // actuator's slots must then stay untouched for the table case below.
        float points[kLuaAIDestinationSlots][4];
        const int32_t n = LuaAIServices_Get().navPathPoints(L, -1, points, kLuaAIDestinationSlots);
        // Zero is accepted: an empty NavPath clears the destination to no points, whereas an empty
        // table raises.
        if (n >= 0) {
            ResetSlots(a);
            // Bounds the copy by the slot count whatever the service returns: 14 would keep 10.
            const int32_t kept = n < kLuaAIDestinationSlots ? n : kLuaAIDestinationSlots;
            for (int32_t i = 0; i < kept; ++i)
                for (int c = 0; c < 4; ++c) a->destination[i][c] = points[i][c];
            a->destinationCount = kept;
            return;
        }
    }
    if (lua_istable(L, -1)) {
        // The raw length counts the array part only, so a table with nothing but string keys, such
        // as {x = 1}, is refused as empty too.
        if (lua_rawlen(L, -1) < 1) luaL_argerror(L, -1, "Actuator 'Destination' table is empty.");
        ResetSlots(a);
        // The index is made absolute because the key and value pushed by the loop would move -1
        // off the table.
        const int table = lua_absindex(L, -1);
        lua_pushnil(L);
        while (lua_next(L, table) != 0) {
            // Entries beyond the tenth are still walked, so that the iteration ends with a
            // balanced stack, but they are dropped.
            if (a->destinationCount < kLuaAIDestinationSlots) {
                float* slot = a->destination[a->destinationCount++];
                if (!LuaToVector(L, -1, slot)) slot[0] = slot[1] = slot[2] = slot[3] = 0.0f;
            }
            // Pops the value alone; lua_next needs the key left on top to find the next entry.
            lua_pop(L, 1);
        }
        return;
    }
    luaL_error(L, "Invalid type '%s' in Destination field", luaL_typename(L, -1));
}

// Writes straight into the creature's record, so the changes hold as soon as the call returns
// rather than when a queue runs. Fields the table omits keep their present values.
int SetActuator(lua_State* L) {
    goAI* ai = LuaCheckAI(L, 1);
    goSoldier* creature = ai->creature;
    // While the creature crosses a traverse link its actuator is the link's.
    if (creature == nullptr ||
        (LuaAIServices_Get().inTraverseLink != nullptr && LuaAIServices_Get().inTraverseLink(creature)))
        return 0;
    LuaAIActuator* a =
        LuaAIServices_Get().actuator != nullptr ? LuaAIServices_Get().actuator(creature) : nullptr;
    // Checked before the null-record return, so a bad argument raises even for a creature that has
    // no actuator record.
    if (!lua_istable(L, 2)) luaL_argerror(L, 2, "Actuator table missing.");
    if (a == nullptr) return 0;
    // These three options belong to a destination: they are stored only when the table also has
    // "Destination". A table with just IgnoreNavmesh = true changes nothing.
    const float closeRange = LuaFieldIsTrue(L, 2, "AllowCloseRangePathfind") ? 0.5f : -1.0f;
    const uint8_t ignoreNavmesh = LuaFieldIsTrue(L, 2, "IgnoreNavmesh") ? 1 : 0;
    const uint8_t skip = LuaFieldIsTrue(L, 2, "DoNotSkipDestinationPoints") ? 0 : 1;
    if (Field(L, 2, "Destination")) {
        a->ignoreNavmesh = ignoreNavmesh;
        a->closeRangePathfind = closeRange;
        a->skipPointsAllowed = skip;
        a->destinationReset = -1.0f;
        Destination(L, creature, a);
        lua_pop(L, 1);
    }
    if (Field(L, 2, "Speed")) {
        // Numeric strings count as numbers here, so "3.5" sets 3.5 and only other strings are
        // compared with "Default".
        if (lua_type(L, -1) == LUA_TNUMBER || (lua_type(L, -1) == LUA_TSTRING && lua_isnumber(L, -1))) {
            a->speed = float(lua_tonumber(L, -1));
        } else if (lua_type(L, -1) == LUA_TSTRING) {
            // Hashed once, on first use; the hash ignores case, so "default" matches as well.
            static const uint64_t kDefault = StringHash64NoCase("Default");
            if (StringHash64NoCase(lua_tostring(L, -1)) != kDefault)
                luaL_argerror(L, 2, "Actuator 'Speed' must be set to a number or 'Default'.");
            // "Default" is resolved to the creature's speed at this moment and stored as a plain
            // number. The marker is cleared below in this case too, so a later change of the
            // default speed does not reach the record by itself.
            a->speed = LuaAIServices_Get().defaultSpeed != nullptr
                           ? LuaAIServices_Get().defaultSpeed(creature)
                           : 0.0f;
        } else {
            // The value is neither a string nor a number at this point, so this call always raises
            // and the marker below is not cleared.
            luaL_checkstring(L, -1);
        }
        a->speedDefault = 0;
        lua_pop(L, 1);
    }
    Number(L, 2, "RotationSpeed", &a->rotationSpeed, &a->rotationSpeedDefault);
    Number(L, 2, "StopDistance", &a->stopDistance, &a->stopDistanceDefault);
    Number(L, 2, "StartDistance", &a->startDistance, &a->startDistanceDefault);
    Number(L, 2, "FloatHeight", &a->floatHeight, &a->floatHeightDefault);
    Number(L, 2, "StraightPathAngle", &a->straightPathAngle, &a->straightPathAngleDefault);
    Flag(L, 2, "Strafe", &a->strafe, &a->strafeDefault);
    Flag(L, 2, "Stop", &a->stop, &a->stopDefault);
    return 0;
}

int ForceMove(lua_State* L) {
    goAI* ai = LuaCheckAI(L, 1);
    // Anything but a string or number becomes "", which finds no move, so the call ends silently
    // instead of raising.
    const char* name =
        lua_type(L, 2) == LUA_TSTRING || lua_type(L, 2) == LUA_TNUMBER ? lua_tostring(L, 2) : "";
    goSoldier* creature = ai->creature;
    wadContext* package = creature != nullptr ? creature->objectDataContext : nullptr;
    const void* move =
        name[0] != '\0' ? Wad_FindAssetByName(name, package, kLuaAIConfigurationAsset) : nullptr;
    // An unknown move returns before the guard is asked; the guard's errors can only come up when
    // there is a move to post.
    if (move == nullptr) return 0;
    ModifyMoveSystemRequest request;
    // The request carries the object id rather than the goAI pointer, since the creature may be
    // gone by the time the queue runs.
    request.target = LuaAI_ObjectId(ai);
    request.commandValue = kLuaAIForcedMoveKind;
    request.moveRecord = move;
    LuaGetRequestQueueForAI(L, ai)->Push(request);
    return 0;
}

// The move system's part of the update record as the move-system request carries it: the
// branch (the asset kind ForceMove plays), the move and the weapon-change move in that order.
bool MoveChanged(const PoiFeatureContext& record) {
    // Mode, weapon byte and synch byte do not count as a change on their own; they only travel
    // along when a move, a participant or a synchronisation is present.
    const auto& m = record.moveRequest;
    return m.slots[0] != nullptr || m.slots[1] != nullptr || m.slots[2] != nullptr ||
           m.participantCount > 0 || m.synchRequested != 0;
}
ModifyMoveSystemRequest MoveRequestOf(const PoiFeatureContext& record, uint64_t target) {
    const auto& m = record.moveRequest;
    ModifyMoveSystemRequest r;
    r.target = target;
    r.commandValue = int32_t(m.mode);
    r.moveRecord = m.slots[0];
    r.secondRecord = m.slots[1];
    r.thirdRecord = m.slots[2];
    r.thirdRecordFlag = m.weaponByte;
    r.creatureByte = m.synchByte;
    // Clamped at both ends, so neither a negative count nor one above kParticipants can run the
    // loop past the request's fixed array.
    const int32_t n = m.participantCount < 0 ? 0
                      : m.participantCount > ModifyMoveSystemRequest::kParticipants
                          ? ModifyMoveSystemRequest::kParticipants
                          : m.participantCount;
    r.participantCount = n;
    for (int32_t i = 0; i < n; ++i) {
        r.participants[i].handle = m.participants[i].object;
        r.participants[i].first = uint64_t(reinterpret_cast<uintptr_t>(m.participants[i].move));
        r.participants[i].weight = m.participants[i].blend;
        r.participants[i].flag = m.participants[i].boatEntry;
    }
    for (int i = 0; i < 4; ++i) r.sync.frame.r[i] = m.anchor[i];
    r.sync.index = int16_t(m.anchorJoint);
    r.synchronised = m.synchRequested;
    return r;
}

// Evaluates the point's conditions into a local record, posts what the record asks for (move, then
// soldier change, then warp), and answers the approach part as a table for the script to act on.
int UpdatePOI(lua_State* L) {
    goAI* ai = LuaCheckAI(L, 1);
    wypLuaPOIClient* point = LuaToPOI(L, 2);
    if (point == nullptr) LuaRaiseUnboxError(L, 2, &g_LuaClassPOI);
    goSoldier* creature = ai->creature;
    // The point's time value is how long its holder has stood still: past 6.5 s it asks for a warp.
    PoiFeatureContext record;
    PoiFeatureContext_Init(&record, creature, point->stuckTime, false);
    wypPOIFeatureContext evaluation;
    evaluation.soldier = creature;
    evaluation.record = &record;
    // The record is the output of this call through `evaluation.record`: it must be initialised
    // before, and everything below reads it.
    point->EvaluateConditions(evaluation);

    // Taken whether or not anything gets pushed, so a script running for another AI raises on
    // every call, not just when the point asks for a change.
    RequestQueue* queue = LuaGetRequestQueueForAI(L, ai);
    const uint64_t id = LuaAI_ObjectId(ai);
    if (MoveChanged(record)) queue->Push(MoveRequestOf(record, id));
    if (PoiSoldierChange_Any(record.soldierRequest)) {
        // The target is filled in on a copy, leaving the evaluated record as it was.
        PoiSoldierChange change = record.soldierRequest;
        change.target = id;
        queue->Push(PoiSoldierChangeRequest(change));
    }
    const bool approach = record.hasTarget != 0;
    goGameObject* companion =
        LuaAIServices_Get().companion != nullptr ? LuaAIServices_Get().companion() : nullptr;
    // Only the companion's own creature is warped, and only with an approach target, because the
    // warp is built from that target's position and direction.
    if (record.warp != 0 && approach && companion != nullptr && creature != nullptr &&
        creature->gameObject == companion) {
        const Vec4 dir = record.targetDirection;
        // Flattened to the horizontal and reversed, as in the spawn transform, since creatures
        // face along -z. A direction of (3, 5, 4) gives (-3, 0, -4), squared length 25, and
        // normalises to (-0.6, 0, -0.8).
        Vec4 d = Vec4_Set(-Vec4_GetX(dir), 0.0f, -Vec4_GetZ(dir), 0.0f);
        const float lengthSq = Vec4_GetX(Vec4_Dot3(d, d));
        // A direction with no horizontal part would give no axes: the companion keeps facing +z.
        d = lengthSq > 1e-30f ? Vec4_Scale(d, 1.0f / std::sqrt(lengthSq)) : Vec4_Set(0.0f, 0.0f, 1.0f, 0.0f);
        Mat44 warp;
        Mat_FromDirectionAndPosition(&warp, d, record.targetPosition);
        queue->Push(WarpCreatureRequest{warp, id, 0});
    }

    // Which context fields answer: the two approach bytes are the straight-path (ignore the mesh)
    // and stop switches, the two approach values the stop-distance override and the speed.
    lua_createtable(L, 0, 9);
    lua_pushboolean(L, record.detach != 0);
    lua_setfield(L, -2, "Detach");
    lua_pushboolean(L, approach);
    lua_setfield(L, -2, "Approach");
    // Without an approach the table ends here, so scripts read nil for all the remaining fields.
    if (!approach) return 1;
    lua_pushboolean(L, record.withinRange != 0);
    lua_setfield(L, -2, "ApproachAndStopping");
    lua_pushboolean(L, record.approachStraight != 0);
    lua_setfield(L, -2, "IgnoreNavmesh");
    LuaPushVec4(L, record.targetPosition);
    lua_setfield(L, -2, "Position");
    const Vec4 direction = record.targetDirection;
    // An all-zero direction means none was given; the field is left out, and scripts can test it
    // for nil.
    if (Vec4_GetX(direction) != 0.0f || Vec4_GetY(direction) != 0.0f || Vec4_GetZ(direction) != 0.0f ||
        Vec4_GetW(direction) != 0.0f) {
        LuaPushVec4(L, direction);
        lua_setfield(L, -2, "Direction");
    }
    lua_pushnumber(L, record.approachValue2);
    lua_setfield(L, -2, "Speed");
    lua_pushboolean(L, record.approachByte2 != 0);
    lua_setfield(L, -2, "Stop");
    lua_pushnumber(L, record.approachValue1);
    lua_setfield(L, -2, "StopDistanceOverride");
    return 1;
}

int GetPathDestination(lua_State* L) {
    goAI* ai = LuaCheckAI(L, 1);
    // The origin is the answer for a missing creature, a missing service and a destination the
    // service cannot give; its result is therefore not checked.
    float at[3] = {0.0f, 0.0f, 0.0f};
    if (ai->creature != nullptr && LuaAIServices_Get().pathDestination != nullptr)
        LuaAIServices_Get().pathDestination(ai->creature, at);
    LuaPushVector(L, at);
    return 1;
}

int IsInTraverseLink(lua_State* L) {
    goAI* ai = LuaCheckAI(L, 1);
    // The order of the tests matters: the service is called only with a creature and only when it
    // is set, and otherwise the answer is false.
    lua_pushboolean(L, ai->creature != nullptr && LuaAIServices_Get().inTraverseLink != nullptr &&
                           LuaAIServices_Get().inTraverseLink(ai->creature));
    return 1;
}

} // namespace

// The functions from here on give the file-local implementations above external linkage, so that
// they can be registered from another source file.
int LuaAISetActuator(lua_State* L) {
    return SetActuator(L);
}
int LuaAIForceMove(lua_State* L) {
    return ForceMove(L);
}
int LuaAIUpdatePOI(lua_State* L) {
    return UpdatePOI(L);
}
int LuaAIGetPathDestination(lua_State* L) {
    return GetPathDestination(L);
}
int LuaAIIsInTraverseLink(lua_State* L) {
    return IsInTraverseLink(L);
}
