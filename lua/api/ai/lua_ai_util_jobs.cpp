/*
 * Connects scripts to two jobs that keep their data per AI: the theater of operations and the
 * follow point cloud. A script call checks its parameter table, finds the tweak it names and
 * writes the inputs into the AI's own memory; results are read back from that same memory and are
 * not computed here. The theater job splits this into an update and a result call, while the
 * follow job does both in one. The tweaks and memory come from a shared service table, and until
 * it is filled the functions find no tweak and return nothing. The init call attaches the
 * functions to the script class once.
 */
#include "lua/api/ai/lua_ai_util_jobs.h"

#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_pool.h"
#include "gameplay/ai/encounter/follow_point_cloud.h"
#include "gameplay/ai/encounter/theater_grid.h"
#include "lua/api/ai/lua_ai.h"
#include "lua/api/creature/lua_creature.h"
#include "lua/api/lua_api_args.h"
#include "lua/api/lua_nav_path.h"
#include "lua/api/lua_vector.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_class.h"

#include <cstring>

namespace {

// Every pointer starts null, so each use tests its pointer before calling through it.
constinit LuaAIUtilJobServices g_jobServices{};

constexpr const char* kTheaterArgumentMessage =
    "Expected parameter table as argument to AIUtil.TheaterOfOperationsUpdate!";
constexpr const char* kTheaterResultArgumentMessage =
    "Expected parameter table as argument to AIUtil.TheaterOfOperationsCalculateResult!";
constexpr const char* kTheaterNoDataMessage = "AI doesn't have a TheaterOfOperationsData";

// The tweak name of a parameter table: a string, or a number as text; null for anything else.
const char* TweakName(lua_State* L, int table) {
    lua_getfield(L, table, "TweakName");
    const int type = lua_type(L, -1);
    // Left on the stack: a number's text lives in that slot.
    return type == LUA_TSTRING || type == LUA_TNUMBER ? lua_tostring(L, -1) : nullptr;
}

// Id 0 stands for no soldier, or for one without a game object.
uint64_t SoldierId(goSoldier* soldier) {
    return soldier != nullptr && soldier->gameObject != nullptr ? GameObjectId_Of(soldier->gameObject) : 0;
}

// Expects the table being filled on top of the stack. The pushed vector moves it to -2, and
// lua_setfield pops the vector again, leaving the table on top for the next field.
void SetVector(lua_State* L, const char* key, const float* xyz) {
    LuaPushVector(L, xyz);
    lua_setfield(L, -2, key);
}

void SetBool(lua_State* L, const char* key, bool value) {
    lua_pushboolean(L, value);
    lua_setfield(L, -2, key);
}

// The AI, its parameter table and the tweak it names; false (nothing to do) without a tweak.
template <class Tweak>
bool Request(lua_State* L, const char* tableMessage, const Tweak* (*find)(goAI*, const char*), goAI** ai,
             const Tweak** tweak) {
    *ai = LuaCheckAI(L, 1);
    // The message goes through "%s" so that a percent sign in it is not read as a format.
    if (!lua_istable(L, 2)) luaL_error(L, "%s", tableMessage);
    // TweakName leaves a value on the stack, so callers keep addressing the table as 2 and not
    // from the top.
    const char* name = TweakName(L, 2);
    *tweak = name != nullptr && find != nullptr ? find(*ai, name) : nullptr;
    // A wrong AI or a missing table raises, but a missing or unknown tweak is quiet: the calling
    // function just returns nothing.
    return *tweak != nullptr;
}

TheaterOfOperationsData* CheckTheaterData(lua_State* L, goAI* ai) {
    TheaterOfOperationsData* data =
        g_jobServices.theaterData != nullptr ? g_jobServices.theaterData(ai) : nullptr;
    // Leaves the function when there is no data, so callers can use the result without a null
    // test.
    if (data == nullptr) luaL_error(L, "%s", kTheaterNoDataMessage);
    return data;
}

int TheaterUpdate(lua_State* L) {
    goAI* ai = nullptr;
    const tTheaterOfOperationsParameters* tweak = nullptr;
    if (!Request(L, kTheaterArgumentMessage, g_jobServices.theaterTweak, &ai, &tweak)) return 0;
    TheaterOfOperationsData* data = CheckTheaterData(L, ai);
    // The data keeps a pointer to the tweak, not a copy, so the tweak has to outlive its use
    // there.
    data->params = tweak;
    data->self = LuaAI_ObjectId(ai);
    lua_getfield(L, 2, "Target");
    // A Target that yields no soldier is stored as id 0 and is not an error, unlike the
    // FollowTarget of FollowUpdate.
    data->target = SoldierId(LuaToSoldier(L, -1));
    lua_getfield(L, 2, "Goal");
    const bool goal = LuaIsVector(L, -1);
    float at[3] = {};
    if (goal) LuaCheckVector(L, -1, at);
    data->goal[0] = at[0];
    data->goal[1] = at[1];
    data->goal[2] = at[2];
    // The fourth component marks whether a goal was given: a vector (3, 0, 5) is stored as (3, 0,
    // 5, 1), and anything else as four zeros. That keeps a goal at the origin apart from no goal.
    // UseGoal is stored separately and does not change it.
    data->goal[3] = goal ? 1.0f : 0.0f;
    // Only nil and false turn the goal off (0 is true in Lua).
    lua_getfield(L, 2, "UseGoal");
    data->useGoal = lua_toboolean(L, -1) ? 1 : 0;
    data->record = data;
    return 0;
}

int TheaterResultOf(lua_State* L) {
    goAI* ai = nullptr;
    const tTheaterOfOperationsParameters* tweak = nullptr;
    if (!Request(L, kTheaterResultArgumentMessage, g_jobServices.theaterTweak, &ai, &tweak)) return 0;
    const TheaterResult& result = CheckTheaterData(L, ai)->result;
    // Eight is the count of fields when all of them are present, so the table does not have to
    // grow.
    lua_createtable(L, 0, 8);
    lua_pushnumber(L, result.CurrentValue);
    lua_setfield(L, -2, "CurrentValue");
    // The final position and value exist only when flagged; otherwise a script reads nil for them,
    // as it does for Position and Path.
    if ((result.flags & kTheaterFinalSet) != 0) {
        SetVector(L, "FinalPosition", result.FinalPosition);
        lua_pushnumber(L, result.FinalValue);
        lua_setfield(L, -2, "FinalValue");
    }
    if ((result.flags & kTheaterPositionSet) != 0) SetVector(L, "Position", result.Position);
    if ((result.flags & kTheaterPathExists) != 0) {
        // A NavPath box holding a copy of the points: the result outlives the AI's next update.
        const int32_t count = result.pathCount < 0                    ? 0
                              : result.pathCount > kTheaterPathPoints ? kTheaterPathPoints
                                                                      : result.pathCount;
        // The count has been held to 0..kTheaterPathPoints, so the loop cannot run past this array
        // even if the stored count is out of range.
        Vec4 points[kTheaterPathPoints];
        for (int32_t i = 0; i < count; ++i)
            points[i] = Vec4_Set(result.Path[i][0], result.Path[i][1], result.Path[i][2], result.Path[i][3]);
        LuaPushNavPath(L, {points, count});
        lua_setfield(L, -2, "Path");
    }
    // The three booleans are set in every case, so scripts see false here and not nil.
    SetBool(L, "DoesPathExist", (result.flags & kTheaterPathExists) != 0);
    SetBool(L, "IsInsideZone", (result.flags & kTheaterInsideZone) != 0);
    SetBool(L, "IsTargetInsideZone", (result.flags & kTheaterTargetInsideZone) != 0);
    return 1;
}

int FollowUpdate(lua_State* L) {
    goAI* ai = nullptr;
    const dc::tAIFollowPointCloud* tweak = nullptr;
    if (!Request(L, kFollowPointArgumentMessage, g_jobServices.followTweak, &ai, &tweak)) return 0;
    lua_getfield(L, 2, "FollowTarget");
    goSoldier* target = LuaToSoldier(L, -1);
    // Raised while the value is still at -1, since the error describes what is in that slot; the
    // pop must come after.
    if (target == nullptr) LuaRaiseUnboxError(L, -1, &g_LuaClassCreature);
    lua_pop(L, 1);
    FollowPointCloudMemory* memory = LuaAIUtil_FollowMemory(ai);
    if (memory == nullptr) luaL_error(L, "%s", kFollowPointNoMemoryMessage);
    // The inputs are stored before the selection is tested, so a call that returns nothing has
    // still passed on its target and tweak.
    memory->self = LuaAI_ObjectId(ai);
    memory->target = SoldierId(target);
    memory->params = tweak;
    memory->record = memory;
    // A negative index means no point is selected and the script gets no table; index 0 is a valid
    // selection.
    if (memory->SelectedIndex < 0) return 0;
    lua_createtable(L, 0, 7);
    SetVector(L, "Position", memory->Position);
    SetVector(L, "Direction", memory->Direction);
    SetVector(L, "Velocity", memory->Velocity);
    lua_pushnumber(L, memory->SelectedIndex);
    lua_setfield(L, -2, "SelectedIndex");
    SetBool(L, "AreAllPointsValid", memory->AreAllPointsValid != 0);
    SetBool(L, "AreAllPointsBad", memory->AreAllPointsBad != 0);
    SetBool(L, "AreAllPointsUnusable", memory->AreAllPointsUnusable != 0);
    return 1;
}

#define ROW(name, function)                                                                                  \
    { StringHash64(name), name, function }
// The rows are attached without a count, so the zero row marks the end and new functions go above
// it. The array must stay static, because it is handed over by pointer.
constinit LuaClassFunctionEntry g_jobRows[] = {
    ROW("TheaterOfOperationsUpdate", &TheaterUpdate),
    ROW("TheaterOfOperationsCalculateResult", &TheaterResultOf),
    ROW("FollowPointCloudUpdate", &FollowUpdate),
    {0, nullptr, nullptr},
};
#undef ROW

constinit bool g_jobsReady = false;

} // namespace

void LuaAIUtilJobServices_Set(const LuaAIUtilJobServices* services) {
    // The table is copied, so the caller's struct may go away afterwards, though what its pointers
    // refer to may not. Null clears every service.
    g_jobServices = services != nullptr ? *services : LuaAIUtilJobServices{};
}

const LuaAIUtilJobServices& LuaAIUtilJobServices_Get() {
    return g_jobServices;
}

// Null means either that no service is set or that the service has no memory for this AI;
// FollowUpdate raises the same error for both.
FollowPointCloudMemory* LuaAIUtil_FollowMemory(goAI* ai) {
    return g_jobServices.followMemory != nullptr ? g_jobServices.followMemory(ai) : nullptr;
}

void LuaAIUtilJobsInit() {
    // Later calls do nothing, so the rows are not attached to the class twice.
    if (g_jobsReady) return;
    g_jobsReady = true;
    LuaClass_AttachRows(&g_LuaClassAIUtil, kLuaRowsMoreFunctions, g_jobRows);
}
