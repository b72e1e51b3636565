// The puppeteer's features with geometry (approach, align) and the synchronised move.
#include "lua/api/ai/lua_puppeteer.h"

#include "anim/anm_anim_set.h"
#include "anim/anm_client.h"
#include "anim/anm_skeleton.h"
#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "lua/api/lua_vector.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "nav/wyp_client_parm.h"
#include "nav/wyp_traverse_path.h"
#include "resources/wad_data_view.h"

#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace puppeteer_moves {

// Compared in squared form, so the limit on the squared distance is 0.09: a puppet 0.2 away gives
// 0.04 and counts as there, one 0.4 away gives 0.16 and does not.
constexpr float kInPlaceDistance = 0.3f;
// The cosine of 30 degrees. A puppet turned 20 degrees off the wanted direction gives 0.94 and
// passes; at 40 degrees it gives 0.77 and fails.
constexpr float kInPlaceCosine = 0.8660254f;
constexpr uint8_t kApproachStopPending = 0x8;

// One table for the whole process, shared by every VM. Its entries start null, so each use tests
// its entry first.
PuppeteerServices g_services{};

void Store3(float out[3], Vec4 v) {
    out[0] = Vec4_GetX(v);
    out[1] = Vec4_GetY(v);
    out[2] = Vec4_GetZ(v);
}

// The options[key] value on the stack top, or false (nothing pushed) when absent.
bool Field(lua_State* L, int table, const char* key) {
    // Only nil counts as absent: an option given as false is still pushed and returned as present.
    // On true the caller owes one pop, which NumberField and BooleanField do themselves.
    lua_getfield(L, table, key);
    if (!lua_isnil(L, -1)) return true;
    lua_pop(L, 1);
    return false;
}
float NumberField(lua_State* L, const char* message) {
    // lua_isnumber also accepts numeric strings, so "0.5" reads as 0.5. luaL_error does not
    // return, so the pop below only has to balance the good path.
    if (!lua_isnumber(L, -1)) luaL_error(L, "%s", message);
    const float value = float(lua_tonumber(L, -1));
    lua_pop(L, 1);
    return value;
}
bool BooleanField(lua_State* L, const char* message) {
    // Stricter than Lua's own truth test: a 0 or a string raises instead of counting as true.
    if (!lua_isboolean(L, -1)) luaL_error(L, "%s", message);
    const bool value = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return value;
}

bool IsPlayer(goSoldier* creature) {
    // Without the hook no creature is a player, so DoApproach then gives every puppet the ordinary
    // defaults.
    return g_services.isPlayer != nullptr && g_services.isPlayer(creature);
}
// Changes one bit and keeps the other seven: 0x0B switched off becomes 0x03. With no hook, or no
// flag byte for the creature, the call does nothing.
void SetApproachStop(goSoldier* creature, bool on) {
    uint8_t* flags = g_services.approachFlags != nullptr ? g_services.approachFlags(creature) : nullptr;
    if (flags == nullptr) return;
    *flags = uint8_t(on ? *flags | kApproachStopPending : *flags & ~kApproachStopPending);
}

bool Fail(char* error, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Returns false so that a caller can fail and report in one return statement. `error` must have
// room for kPuppeteerErrorBytes; a longer message is cut to 255 characters and its terminator.
bool Fail(char* error, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(error, kPuppeteerErrorBytes, format, args);
    va_end(args);
    return false;
}

// Turns a missing object or name into an empty string, because the result goes straight to a %s,
// which must not receive null.
const char* ObjectName(const goGameObject* object) {
    const char* name = object != nullptr ? object->GetName() : nullptr;
    return name != nullptr ? name : "";
}

// Walks from branch name to branch record, move record and loaded animation, with a separate
// message for each link that breaks. `puppet` is dereferenced at once and must not be null;
// `delta` is written only when the whole chain holds.
bool DoFindBranchRootMotion(goSoldier* puppet, const char* name, Mat44* delta, char* error) {
    const char* puppetName = ObjectName(puppet->gameObject);
    wadContext* package = puppet->objectDataContext;
    // A puppet without a package takes the same path as an unknown name and ends in the "Missing
    // branch" message.
    const void* asset = package != nullptr ? ms::FindBranchByName(name, package) : nullptr;
    const auto* branch = asset != nullptr ? Creature_DataView(asset).Record<dc::tBranch>(asset) : nullptr;
    if (branch == nullptr) return Fail(error, "Missing branch for %s (%s).", puppetName, name);
    // The move may lie in another loaded package than its branch.
    const void* moveAt = branch->Move;
    const auto* move = moveAt != nullptr ? Creature_DataView(moveAt).Record<dc::tMove>(moveAt) : nullptr;
    if (move == nullptr) return Fail(error, "Missing move for %s (%s).", puppetName, name);
    const anmClient* client = anmClient_OfObject(puppet->gameObject);
    anmAnimLocation where{};
    if (client == nullptr || client->set == nullptr || !client->set->FindAnimLocation(&where, move->AnimName))
        return Fail(error, "Animation (hash:%" PRIu64 ") is not loaded for (%s) on branch (%s).",
                    uint64_t(move->AnimName), puppetName, name);
    // The animation sets carry no float-channel table yet: every clip reads as without root motion.
    *delta = Mat44_Identity();
    return true;
}

// Checks the joint first, then the puppet, then the clip, and writes `world` and `local` only
// after all three succeed. Example without rotations: a clip moving 2 along z, a joint at (5,0,0)
// and a puppeteer at (1,0,0) give the world start (5,0,-2) and the local start (4,0,-2).
bool DoResolveJointTarget(const wypLuaPOIClient* point, const char* branch, const char* jointName,
                          Mat44* world, Mat44* local, char* error) {
    // Cleared so that a branchRootMotion hook that fails without writing a message can be told
    // from one that wrote its own.
    error[0] = '\0';
    const Mat44 frame = Puppeteer_GetWorldMatrix(point);
    goGameObject* object = point->owner;
    anmSkeleton* skeleton = object != nullptr ? object->skeleton : nullptr;
    const int32_t joint = skeleton != nullptr ? anmSkeleton_FindJoint(skeleton, jointName) : -1;
    if (joint < 0) return Fail(error, "Couldn't find joint %s on %s", jointName, ObjectName(object));
    const Mat44 jointWorld = *skeleton->GetJointWorldMatrixPtr(joint);
    goSoldier* puppet = Puppeteer_PuppetCreature(point);
    if (puppet == nullptr) return Fail(error, "Puppeteer %s does not have an owner.", point->pointName);
    Mat44 delta = Mat44_Identity();
    // An installed hook replaces the built-in lookup entirely; a failing hook is not followed by a
    // second try here.
    const bool found = g_services.branchRootMotion != nullptr
                           ? g_services.branchRootMotion(puppet, branch, &delta, error)
                           : DoFindBranchRootMotion(puppet, branch, &delta, error);
    if (!found) {
        if (error[0] == '\0')
            Fail(error, "Missing branch for %s (%s).", ObjectName(puppet->gameObject), branch);
        return false;
    }
    Mat44 inverseDelta;
    Mat44_InverseAffine(&inverseDelta, delta);
    // Mul takes its output as the middle argument. Undoing the clip's motion comes first and the
    // joint's frame second; swapping the factors would apply the offset along the world's axes
    // instead of the joint's.
    Mat44::Mul(inverseDelta, *world, jointWorld);
    // A frame of scale 0 has no object space: the target stays in world space.
    const float det = Vec4_GetX(Vec4_Dot3(frame.r[0], Vec4_Cross3(frame.r[1], frame.r[2])));
    // Written as a negated pair of comparisons so that a NaN determinant, for which both are
    // false, also takes the fallback instead of being inverted.
    if (!(det > 1e-12f || det < -1e-12f)) {
        *local = *world;
        return true;
    }
    Mat44 inverseFrame;
    Mat44_InverseAffine(&inverseFrame, frame);
    Mat44::Mul(*world, *local, inverseFrame);
    return true;
}

void DoSetServices(const PuppeteerServices* services) {
    // The table is copied, so the caller's struct need not outlive the call. Null puts back the
    // empty table and so removes every hook.
    g_services = services != nullptr ? *services : PuppeteerServices{};
}

// Lists the record first and then fills it in place, keeping two forms of the target: object space
// for the record, world space for the comparison with the puppet's own position. That comparison
// ends the method and decides the creature's approach-stop bit.
int DoApproach(lua_State* L) {
    wypLuaPOIClient* point = Puppeteer_Check(L);
    auto* record = Puppeteer_NewFeature<PuppeteerApproachFeature>(L, wypPOIFeature::kApproach);
    Puppeteer_AddFeature(L, point);
    goSoldier* puppet = Puppeteer_PuppetCreature(point);
    if (puppet == nullptr) luaL_error(L, "Puppeteer %s does not have an active owner", point->pointName);
    // Without an options table the record keeps its defaults, whose target is the origin of the
    // puppeteer's object, and the stop bit is left as it was.
    if (!lua_istable(L, 2)) return 0;
    const bool player = IsPlayer(puppet);
    // Must run before the options are read: a script can still turn ignore_navmesh back off for a
    // player, while the stop option is not even looked at.
    if (player) {
        record->stop = false;
        record->ignoreNavmesh = true;
    }
    if (Field(L, 2, "speed")) record->speed = NumberField(L, "speed is not a number.");
    if (!player && Field(L, 2, "stop")) record->stop = BooleanField(L, "stop is not a boolean.");
    if (Field(L, 2, "complete_radius"))
        record->completeRadius = NumberField(L, "complete_radius is not a number.");
    if (Field(L, 2, "stop_distance")) {
        const float distance = NumberField(L, "stop_radius is not a number.");
        // Depends on stop having been settled above. For an approach that does not stop, the
        // number is still type-checked but dropped, and stopDistance stays -1.
        if (record->stop) record->stopDistance = distance;
    }
    if (Field(L, 2, "close_range_distance"))
        record->closeRangeDistance = NumberField(L, "close_range_radius is not a number.");
    if (Field(L, 2, "ignore_navmesh"))
        record->ignoreNavmesh = BooleanField(L, "ignore_navmesh is not a boolean.");
    if (Field(L, 2, "strafe_distance"))
        record->strafeDistance = NumberField(L, "strafe_distance is not a float");
    bool haveTarget = false, haveDirection = false;
    Vec4 worldTarget = Vec4_Set(0, 0, 0, 1), worldDirection = Vec4_Zero();
    // A branch takes precedence: when branch_name is present, pos and dir are not read, and
    // joint_name becomes mandatory.
    if (Field(L, 2, "branch_name")) {
        const char* branch = luaL_checkstring(L, -1);
        lua_getfield(L, 2, "joint_name");
        const char* joint = luaL_checkstring(L, -1);
        Mat44 world, local;
        char error[kPuppeteerErrorBytes] = {};
        if (!Puppeteer_ResolveJointTarget(point, branch, joint, &world, &local, error))
            luaL_error(L, "%s", error);
        // Popped only now because branch and joint point into strings that the stack keeps alive
        // during the lookup.
        lua_pop(L, 2);
        Store3(record->target, local.r[3]);
        // Row 3 of the matrix is the position and the negated row 2 the facing, so an unrotated
        // frame faces (0,0,-1), the same forward as the default facing in DoAlign.
        Store3(record->direction, Vec4_Neg(local.r[2]));
        worldTarget = world.r[3];
        worldDirection = Vec4_Neg(world.r[2]);
        haveTarget = haveDirection = true;
    } else {
        if (Field(L, 2, "pos")) {
            if (!LuaIsVector(L, -1)) luaL_error(L, "pos is not a vector.");
            worldTarget = LuaToVectorPoint(L, -1);
            Store3(record->target, Puppeteer_ToObjectSpace(point, worldTarget));
            haveTarget = true;
            lua_pop(L, 1);
        }
        if (Field(L, 2, "dir")) {
            if (!LuaIsVector(L, -1)) luaL_error(L, "dir is not a vector.");
            worldDirection = LuaToVectorDirection(L, -1);
            Store3(record->direction, Puppeteer_ToObjectSpace(point, worldDirection));
            haveDirection = true;
            lua_pop(L, 1);
        }
    }
    bool focusEnd = false, disallowClose = false;
    if (Field(L, 2, "focus_end_direction"))
        focusEnd = BooleanField(L, "focus_end_direction is not a boolean.");
    if (Field(L, 2, "disallow_very_close_behavior"))
        disallowClose = BooleanField(L, "disallow_very_close_behavior must be a bool.");
    // Takes effect during this call, not when the feature is later carried out. Without a dir or a
    // branch there is no direction to pass on, and the option has no effect.
    if (focusEnd && haveDirection && g_services.focusEndDirection != nullptr) {
        const float lengthSq = Vec4_GetX(Vec4_Dot3(worldDirection, worldDirection));
        const Vec4 unit =
            lengthSq > 1e-30f ? Vec4_Scale(worldDirection, 1.0f / std::sqrt(lengthSq)) : Vec4_Set(0, 0, 1, 0);
        g_services.focusEndDirection(puppet, unit);
    }
    bool inPlace = false;
    if (!disallowClose) {
        Vec4 position, facing;
        puppet->GetWorldPosition(&position);
        puppet->GetFacing(&facing);
        const Vec4 d = Vec4_Sub(position, worldTarget);
        const float distanceSq = Vec4_GetX(Vec4_Dot3(d, d));
        // With no direction the value 0 can never reach the cosine limit, so a bare pos never
        // counts as already in place, however near the puppet stands.
        const float dot = haveDirection ? Vec4_GetX(Vec4_Dot3(facing, worldDirection)) : 0.0f;
        inPlace = haveTarget && distanceSq <= kInPlaceDistance * kInPlaceDistance && dot >= kInPlaceCosine;
    }
    if (inPlace) {
        // A puppet already there has nothing left to stop for, so a bit set by an earlier approach
        // is cleared.
        SetApproachStop(puppet, false);
        record->alreadyInPlace = true;
    } else if (record->stop && player) {
        SetApproachStop(puppet, false);
        if (record->completeRadius > kInPlaceDistance) record->completeRadius = kInPlaceDistance;
    } else {
        // The bit follows stop in both directions: an approach with stop = false also clears what
        // a previous one had set.
        SetApproachStop(puppet, record->stop);
    }
    return 0;
}

// Each option is independent, and one left out keeps its default from the record. The puppet is
// not looked up here, unlike in DoApproach.
int DoAlign(lua_State* L) {
    wypLuaPOIClient* point = Puppeteer_Check(L);
    auto* record = Puppeteer_NewFeature<PuppeteerAlignFeature>(L, 6);
    Puppeteer_AddFeature(L, point);
    if (!lua_istable(L, 2)) return 0;
    if (Field(L, 2, "pos")) {
        if (!LuaIsVector(L, -1)) luaL_error(L, "pos is not a vector");
        Store3(record->position, Puppeteer_ToObjectSpace(point, LuaToVectorPoint(L, -1)));
        lua_pop(L, 1);
    }
    if (Field(L, 2, "aligntime")) record->alignTime = float(luaL_checknumber(L, -1)), lua_pop(L, 1);
    if (Field(L, 2, "facing")) {
        if (!LuaIsVector(L, -1)) luaL_error(L, "facing is not a vector");
        Vec4 facing = Puppeteer_ToObjectSpace(point, LuaToVectorDirection(L, -1));
        const float lengthSq = Vec4_GetX(Vec4_Dot3(facing, facing));
        // Normalised after the conversion because the object's scale changes the length: under a
        // scale of 2, (0,0,-1) becomes (0,0,-0.5) and is brought back to (0,0,-1). A zero vector
        // is stored as it is.
        if (lengthSq > 1e-30f) facing = Vec4_Scale(facing, 1.0f / std::sqrt(lengthSq));
        Store3(record->facing, facing);
        lua_pop(L, 1);
    }
    return 0;
}

// Arguments after the puppeteer: move name, attach flag, slave table, reference joint, follow
// time, blend time, option. Each slave is stored by id rather than by pointer, and a bad entry
// raises out of the loop.
int DoSync(lua_State* L) {
    wypLuaPOIClient* point = Puppeteer_Check(L);
    // Hashed before the record is made, so a missing move name raises while the feature list is
    // still untouched.
    const uint64_t moveHash = StringHash64NoCase(luaL_checkstring(L, 2));
    auto* record = Puppeteer_NewFeature<PuppeteerSyncFeature>(L, wypPOIFeature::kPartners);
    Puppeteer_AddFeature(L, point);
    record->moveHash = moveHash;
    record->attachToReference = lua_toboolean(L, 3) != 0;
    // A number is hashed as its text. Testing the type also keeps out the record userdata pushed
    // above, which can occupy this slot when the script passes fewer arguments.
    if (lua_type(L, 5) == LUA_TSTRING || lua_type(L, 5) == LUA_TNUMBER)
        record->referenceJointHash = StringHash64NoCase(lua_tostring(L, 5));
    // These three are lenient: a value that is not a number leaves the default in place. The
    // option keeps only its low byte, so 256 is stored as 0.
    if (lua_isnumber(L, 6)) record->followTime = float(lua_tonumber(L, 6));
    if (lua_isnumber(L, 7)) record->blendTime = float(lua_tonumber(L, 7));
    if (lua_isnumber(L, 8)) record->option = uint8_t(lua_tointeger(L, 8));
    luaL_argcheck(L, lua_istable(L, 4), 4, "Expected slave table.");
    const int n = int(lua_rawlen(L, 4));
    // Must precede the loop, which writes to slaves[i - 1] without a further bound.
    if (n > PuppeteerSyncFeature::kMaxSlaves)
        luaL_error(L, "Too many slaves %d. Max %d.", n, int(PuppeteerSyncFeature::kMaxSlaves));
    // The three values only one slave may carry start at their unset sentinels.
    record->forceStartTime = -1.0f;
    for (int i = 1; i <= n; ++i) {
        PuppeteerSyncSlave& slave = record->slaves[i - 1];
        lua_rawgeti(L, 4, i);
        // An absolute index, so the fields pushed below do not shift what it refers to.
        const int entry = lua_gettop(L);
        luaL_argcheck(L, lua_istable(L, entry), 4, "Malformed slave table.");
        lua_getfield(L, entry, "Slave");
        wypLuaPOIClient* puppeteer = LuaToPuppeteer(L, -1);
        // Tried only when the value is not a puppeteer. Which of the two matched also decides
        // simpleObject, and with it whether a Branch is required.
        goGameObject* object = puppeteer == nullptr ? LuaToGameObject(L, -1) : nullptr;
        if (puppeteer == nullptr && object == nullptr)
            luaL_error(L, "Malformed slave table. Slave missing (neither a puppeteer or simple gameobject)!");
        slave.slaveId = puppeteer != nullptr ? LuaScriptObjectId(puppeteer) : GameObjectId_Of(object);
        slave.simpleObject = puppeteer == nullptr;
        lua_pop(L, 1);
        if (Field(L, entry, "SlaveID")) {
            if (lua_isnumber(L, -1)) slave.slaveNumber = uint8_t(lua_tointeger(L, -1));
            lua_pop(L, 1);
        }
        uint64_t animHash = 0;
        if (Field(L, entry, "Anim")) animHash = StringHash64NoCase(luaL_checkstring(L, -1)), lua_pop(L, 1);
        if (Field(L, entry, "SimpleObjectAnimTweenTime"))
            slave.tweenTime = float(luaL_checknumber(L, lua_gettop(L))), lua_pop(L, 1);
        if (Field(L, entry, "ForceStartTime")) {
            if (lua_isnumber(L, -1)) {
                if (record->forceStartTime != -1.0f)
                    luaL_error(L, "Multiple ForceStartTime set - only one per Sync allowed!");
                record->forceStartTime = float(lua_tonumber(L, -1));
            }
            lua_pop(L, 1);
        }
        if (Field(L, entry, "ForceSlaveStartPos")) {
            if (lua_isnumber(L, -1)) {
                // Here 0 itself means unset: a slave giving 0 does not claim the value, and a
                // later slave may still give 0.4.
                if (record->forceSlaveStartPos != 0.0f)
                    luaL_error(L, "Multiple ForceSlaveStartPos set - only one per Sync allowed!");
                record->forceSlaveStartPos = float(lua_tonumber(L, -1));
            }
            lua_pop(L, 1);
        }
        if (Field(L, entry, "NumberLoopSteps")) {
            if (lua_isnumber(L, -1)) {
                if (record->numberLoopSteps > 0)
                    luaL_error(L, "Multiple NumberLoopSteps set - only one per Sync allowed!");
                const int32_t steps = int32_t(lua_tointeger(L, -1));
                // Zero and negative counts are ignored and leave the value free for another slave.
                // Once a positive count is stored, any further number raises, even 0.
                if (steps > 0) record->numberLoopSteps = steps;
            }
            lua_pop(L, 1);
        }
        if (Field(L, entry, "Branch")) {
            slave.branchHash = StringHash64NoCase(luaL_checkstring(L, -1));
            lua_pop(L, 1);
        } else if (puppeteer != nullptr) {
            luaL_error(L, "Malformed slave table. Branch Name missing.");
        } else {
            // Only a simple object gets here. Its Anim stands in for the branch, and with neither
            // given the hash stays 0. When Branch is present, Anim is not used.
            slave.branchHash = animHash;
        }
        // The same id at the same position as in slaves, for the point's own view of the record.
        record->poi.partners[i - 1] = slave.slaveId;
        // Drops the entry table, so the stack is at the same height for each slave.
        lua_settop(L, entry - 1);
    }
    // Nothing was given: the sentinel reads as no forced start.
    if (record->forceStartTime == -1.0f) record->forceStartTime = 0.0f;
    return 0;
}

// Makes all its checks before creating the record and lists it last, so a missing path, puppet or
// entry move leaves the feature list unchanged.
int DoEnterTraversePath(lua_State* L) {
    wypLuaPOIClient* point = Puppeteer_Check(L);
    goGameObject* object = LuaCheckGameObject(L, 2);
    wypTraversePathClient* path = nullptr;
    int32_t paths = 0;
    for (goClient* c = object->FirstClient(kWypServerId); c != nullptr; c = c->objectLink)
        if (c->Kind() == kWypKindTraversePath && paths++ == 0) path = static_cast<wypTraversePathClient*>(c);
    if (paths == 0) luaL_error(L, "Game object %s does not contain a traverse path.", object->GetName());
    if (paths > 1) luaL_error(L, "Game object %s contains more than one traverse path.", object->GetName());
    goSoldier* puppet = Puppeteer_PuppetCreature(point);
    if (puppet == nullptr) luaL_error(L, "Puppeteer %s does not have an owner.", point->pointName);
    Vec4 position;
    puppet->GetWorldPosition(&position);
    // The entry depends on where the puppet stands at this moment; moving it afterwards does not
    // change the stored move.
    const TraversePathChoice choice = path->FindEntry(position, false);
    if (choice.move == nullptr || choice.node < 0) luaL_error(L, "Failed to find traverse path entry move.");
    auto* record = Puppeteer_NewFeature<PuppeteerTraversePathFeature>(L, 21);
    record->pathId = GameObjectId_Of(object);
    // Copies at most 63 characters; the record starts zeroed, so the last byte remains the
    // terminator. A name of 70 characters is cut to its first 63.
    const size_t n = strnlen(choice.move, sizeof record->move - 1);
    std::memcpy(record->move, choice.move, n);
    Puppeteer_AddFeature(L, point);
    return 0;
}

} // namespace puppeteer_moves

void Puppeteer_SetServices(const PuppeteerServices* services) {
    puppeteer_moves::DoSetServices(services);
}
// On false neither matrix has been written, so a caller must not read them. `error` is required
// even on success, since its first byte is cleared on entry.
bool Puppeteer_ResolveJointTarget(const wypLuaPOIClient* point, const char* branch, const char* joint,
                                  Mat44* world, Mat44* local, char* error) {
    return puppeteer_moves::DoResolveJointTarget(point, branch, joint, world, local, error);
}
// Can be called directly whether or not a branchRootMotion hook is installed; it does not consult
// the hook.
bool Puppeteer_FindBranchRootMotion(goSoldier* puppet, const char* branch, Mat44* delta, char* error) {
    return puppeteer_moves::DoFindBranchRootMotion(puppet, branch, delta, error);
}
int Puppeteer_Approach(lua_State* L) {
    return puppeteer_moves::DoApproach(L);
}
int Puppeteer_Align(lua_State* L) {
    return puppeteer_moves::DoAlign(L);
}
int Puppeteer_EnterTraversePath(lua_State* L) {
    return puppeteer_moves::DoEnterTraversePath(L);
}
int Puppeteer_Sync(lua_State* L) {
    return puppeteer_moves::DoSync(L);
}
