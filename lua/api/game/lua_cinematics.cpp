/*
 * Serves scripts along three paths: mode switches and viewed notices are posted to the Lua state's
 * request queue, density fades call hooks installed from outside, and a skip is recorded here with
 * the seconds since the sequence began. The hooks, the begin time and the last skip are
 * process-wide, shared by every Lua state. SetLastSequenceBeginTime has to run before
 * AlertCinematicSkipped, which measures from the time it stored.
 */
#include "lua/api/game/lua_cinematics.h"

#include "framework/script/code_side_classes.h"
#include "lua/api/game/lua_game_requests.h"
#include "lua/lua_api.h"
#include "lua/requests/scoped_lua_request_queue.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace LuaCinematics {

namespace {

constinit DensityFades g_fades{};
constinit SkippedCinematic g_skipped{};
constinit double g_sequenceBegin = 0.0;

// The steady clock never steps back when the system time changes. Its epoch is arbitrary, so only
// the difference of two readings means anything.
double NowSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}
// 0.05 becomes 0.1 and 45 becomes 20. An argument that is no number raises a Lua error before a
// hook is reached.
float DensitySeconds(lua_State* L) {
    const float seconds = static_cast<float>(luaL_checknumber(L, 1));
    // A NaN clamps to the low end.
    return seconds >= kDensityFadeMin ? std::min(seconds, kDensityFadeMax) : kDensityFadeMin;
}
void PostMode(lua_State* L, bool on) {
    // Without a queue the request is dropped and the script gets no error.
    if (RequestQueue* queue = LuaGetRequestQueue(L)) (void)queue->Push(SetCinematicModeRequest(on));
}

} // namespace

int EnableCinematicMode(lua_State* L) {
    PostMode(L, true);
    return 0;
}

int DisableCinematicMode(lua_State* L) {
    PostMode(L, false);
    return 0;
}

int IsInCinematicMode(lua_State* L) {
    lua_pushboolean(L, CinematicMode_Get() ? 1 : 0);
    return 1;
}

int AlertCinematicViewed(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    if (RequestQueue* queue = LuaGetRequestQueue(L)) (void)queue->Push(AlertCinematicViewedRequest(name));
    return 0;
}

int FadeInDensityMap(lua_State* L) {
    const float seconds = DensitySeconds(L);
    if (g_fades.fadeInDensityMap != nullptr) g_fades.fadeInDensityMap(seconds);
    return 0;
}

int CorrectDensityAtFogLights(lua_State* L) {
    const float seconds = DensitySeconds(L);
    if (g_fades.correctDensityAtFogLights != nullptr) g_fades.correctDensityAtFogLights(seconds);
    return 0;
}

int AlertCinematicSkipped(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    // Reads at most 63 bytes, which leaves room for the terminator: a 70-byte name keeps its first
    // 63.
    const size_t length = strnlen(name, sizeof g_skipped.name - 1);
    std::memcpy(g_skipped.name, name, length);
    g_skipped.name[length] = '\0';
    g_skipped.seconds = NowSeconds() - g_sequenceBegin;
    return 0;
}

int SetLastSequenceBeginTime(lua_State* L) {
    (void)L;
    g_sequenceBegin = NowSeconds();
    return 0;
}

// Declared order; the hashes are constant data, so nothing runs before main.
constinit LuaClassFunctionEntry FunctionTable[kFunctionCount + 1] = {
    {StringHash64("EnableCinematicMode"), "EnableCinematicMode", &EnableCinematicMode},
    {StringHash64("DisableCinematicMode"), "DisableCinematicMode", &DisableCinematicMode},
    {StringHash64("IsInCinematicMode"), "IsInCinematicMode", &IsInCinematicMode},
    {StringHash64("AlertCinematicViewed"), "AlertCinematicViewed", &AlertCinematicViewed},
    {StringHash64("FadeInDensityMap"), "FadeInDensityMap", &FadeInDensityMap},
    {StringHash64("CorrectDensityAtFogLights"), "CorrectDensityAtFogLights", &CorrectDensityAtFogLights},
    {StringHash64("AlertCinematicSkipped"), "AlertCinematicSkipped", &AlertCinematicSkipped},
    {StringHash64("SetLastSequenceBeginTime"), "SetLastSequenceBeginTime", &SetLastSequenceBeginTime},
    {0, nullptr, nullptr},
};

void PublishTable(LuaClassDesc* desc, LuaClassFunctionEntry* rows) {
    LuaClass_AttachRows(desc, kLuaRowsFunctions, rows);
}

void RegisterFunctions() {
    PublishTable(GetLibraryDesc(), FunctionTable);
}

LuaClassDesc* GetLibraryDesc() {
    return &g_LuaClassCinematics;
}

void InstallDensityFades(const DensityFades* fades) {
    // The hooks are copied, so the caller's struct may go afterwards. Null puts back empty hooks,
    // which the fades skip.
    g_fades = fades != nullptr ? *fades : DensityFades{};
}

const SkippedCinematic& LastSkipped() {
    return g_skipped;
}

} // namespace LuaCinematics
