/*
 * Script calls here reach the game flow through a table of function pointers that the app
 * installs, so this code needs no link to the flow itself. Movie calls edit the shared movie
 * request, the time scale is written straight to its global, and a slowdown is pushed on the Lua
 * request queue. Names meant for packages, bookmarks and movies pass the plain-name check before
 * they are handed on or kept. The cinematic counter is not stored here: it is read and written
 * through the neighbour hooks as a level variable.
 */
#include "lua/api/game/lua_game_flow.h"

#include "cinematics/script_anims.h"
#include "cinematics/video/movie.h"
#include "core/text/string_hash.h"
#include "gameplay/movement/motion_solve_crowd.h"
#include "lua/api/game/lua_game_requests.h"
#include "lua/api/lua_level.h"
#include "lua/lua_api.h"
#include "lua/lua_neighbours.h"
#include "lua/requests/scoped_lua_request_queue.h"
#include "platform/time/frame_clock.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

constexpr uint8_t kMovieChangeBits = 0x1E; // the buffering mode and the level-entity bit
// The complement of kMovieChangeBits within a byte; the two must change together.
constexpr uint8_t kMovieKeptByBuffer = 0xE1;

// Zero-initialised, so a script call made before the app installs its services finds null members,
// not stray pointers.
constinit LuaGameFlowServices g_flowServices{};
constinit JumpBookmark g_flowBookmark{};

int PushFlowBool(lua_State* L, bool value) {
    lua_pushboolean(L, value ? 1 : 0);
    return 1;
}

// The name cut to what its record keeps, then checked: a refused name is logged and dropped.
bool CutPlainName(const char* name, char* out, size_t size, const char* what) {
    // snprintf cuts to size - 1 characters and terminates, so the check below cannot refuse a name
    // for its length: a 40-character package name goes on as its first 31. Only the kept part is
    // checked, because only that part is used.
    std::snprintf(out, size, "%s", name);
    if (LuaGameFlow_IsPlainName(out, static_cast<uint32_t>(size - 1))) return true;
    std::fprintf(stderr, "game: %s \"%.64s\" is not a plain name; refused\n", what, name);
    return false;
}

int Quit(lua_State* L) {
    (void)L;
    if (g_flowServices.quit != nullptr) g_flowServices.quit();
    return 0;
}
int Restart(lua_State* L) {
    (void)L;
    if (g_flowServices.restart != nullptr) g_flowServices.restart();
    return 0;
}
int Quitting(lua_State* L) {
    return PushFlowBool(L, g_flowServices.quitting != nullptr && g_flowServices.quitting());
}
int Restarting(lua_State* L) {
    return PushFlowBool(L, g_flowServices.restarting != nullptr && g_flowServices.restarting());
}
int QuitAndJumpToWad(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    char kept[kJumpPackageNameSize];
    if (!CutPlainName(name, kept, sizeof kept, "package")) return 0;
    // The name lives in this function's stack buffer, so the pointer is good only during the call.
    // A refusal by the flow is not reported to the script.
    if (g_flowServices.jumpToPackage != nullptr) (void)g_flowServices.jumpToPackage(kept);
    return 0;
}
int QuitAndJumpToBookmark(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    char kept[kJumpBookmarkSize];
    if (!CutPlainName(name, kept, sizeof kept, "bookmark")) return 0;
    // Written only after the name has passed, so a refused name leaves the earlier bookmark and
    // its flag as they were. Both buffers are kJumpBookmarkSize long, which the whole-array copy
    // relies on.
    std::memcpy(g_flowBookmark.name, kept, sizeof kept);
    g_flowBookmark.requested = true;
    return 0;
}

// A new movie name: true when the request took it. Scripts get the strict form of a name; the
// request itself refuses what is not plain too.
bool RequestNewMovie(const char* name) {
    if (!LuaGameFlow_IsPlainName(name, kMovieNameChars - 1)) {
        std::fprintf(stderr, "game: movie \"%.64s\" is not a plain name; refused\n", name);
        return false;
    }
    Movie_Request(false, name);
    // Acceptance is read from the shared state: if the request now carries this name, ignoring
    // case, it was taken.
    return strcasecmp(name, Movie_State().movieName) == 0;
}

int PlayMpeg(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    const char* material = luaL_optstring(L, 2, nullptr);
    MovieRequest& movie = Movie_State();
    // An empty name, or the one already requested, skips the request and plays the current movie
    // with its flags intact. That is how BufferMpeg("intro", 2) followed by PlayMpeg("intro")
    // keeps buffering mode 2, while a different name clears it.
    if (name[0] != '\0' && strcasecmp(name, movie.movieName) != 0) {
        // A refused name plays nothing, not the movie named before it.
        if (!RequestNewMovie(name)) return 0;
        movie.flags &= static_cast<uint8_t>(~kMovieChangeBits);
    }
    Movie_Play(false, nullptr, material);
    return 0;
}
int BufferMpeg(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    const auto mode = static_cast<uint32_t>(luaL_optinteger(L, 2, 0));
    MovieRequest& movie = Movie_State();
    // Buffering the movie already named changes nothing, not even its mode.
    if (name[0] == '\0' || strcasecmp(name, movie.movieName) == 0) return 0;
    if (!RequestNewMovie(name)) return 0;
    // The mode takes bits 1 to 3 and bit 4 is cleared. With flags 0x1F and mode 3 this gives 0x01
    // | 0x06 = 0x07; a mode above 7 keeps only its low three bits, so 9 acts as 1.
    movie.flags = static_cast<uint8_t>((movie.flags & kMovieKeptByBuffer) | ((mode & 7u) << 1));
    return 0;
}

int IsPaused(lua_State* L) {
    return PushFlowBool(L, g_flowServices.paused != nullptr && g_flowServices.paused());
}
int SetTimeScale(lua_State* L) {
    const double scale = luaL_checknumber(L, 1);
    // A NaN would reach every clock that multiplies by the scale; it is dropped.
    if (!std::isnan(scale)) GlobalTimeScale = static_cast<float>(scale);
    return 0;
}
int SetSlowdown(lua_State* L) {
    // Both arguments are checked before the push, so a bad duration posts no request. Unlike
    // SetTimeScale, the change waits for the queue to be processed.
    const auto scale = static_cast<float>(luaL_checknumber(L, 1));
    const auto duration = static_cast<float>(luaL_checknumber(L, 2));
    (void)LuaGetRequestQueue(L)->Push(SetSlowdownRequest(scale, duration));
    return 0;
}
int GetGameTime(lua_State* L) {
    lua_pushinteger(L, g_flowServices.gameTimeSeconds != nullptr ? g_flowServices.gameTimeSeconds() : 0);
    return 1;
}
int EvaluateLoadZones(lua_State* L) {
    (void)L;
    if (g_flowServices.evaluateLoadZones != nullptr) g_flowServices.evaluateLoadZones();
    return 0;
}
int GetNewGamePlus(lua_State* L) {
    return PushFlowBool(L, g_flowServices.newGamePlus != nullptr && g_flowServices.newGamePlus());
}
int EnableHiveFight(lua_State* L) {
    // Lua truth applies: the number 0 counts as an enable and then needs a distance. The call
    // below is written with :: because this function has the same name as the gameplay one and
    // would hide it.
    const bool enabled = lua_toboolean(L, 1) != 0;
    // Off keeps the distance, so only an enable reads it; a distance the crowd refuses changes nothing.
    const auto distance = enabled ? static_cast<float>(luaL_checknumber(L, 2)) : 0.0f;
    (void)::EnableHiveFight(enabled, distance);
    return 0;
}
int IsSpawnEnemiesEnabled(lua_State* L) {
    return PushFlowBool(L, true);
}
int IsMapAvailable(lua_State* L) {
    return PushFlowBool(L, true);
}
// The playtest modes do not exist in this build: no results.
int InPlaytestMode(lua_State* L) {
    (void)L;
    // With no result pushed, the call is nil in an expression, so a script's "if" on it takes the
    // false path.
    return 0;
}
int InGameplayOnlyPlaytestMode(lua_State* L) {
    (void)L;
    return 0;
}
int GetAnimTime(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    lua_pushnumber(L, LevelScript_GetAnimTime(name, lua_toboolean(L, 2) != 0));
    return 1;
}
int FindLevel(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    wadContext* level =
        g_flowServices.findLoadedLevel != nullptr ? g_flowServices.findLoadedLevel(name) : nullptr;
    // A level that is not found gives no result, which a script's assignment sees as nil.
    if (level == nullptr) return 0;
    LuaPushLevelOfContext(L, level);
    return 1;
}

// The counter is an integer level variable; any other type is a script's fault, raised.
int32_t CheckedCineNumber(lua_State* L) {
    const LuaNeighbourHooks& hooks = LuaNeighbours();
    uint64_t value = 0;
    const int32_t type =
        hooks.levelVariable != nullptr
            ? hooks.levelVariable(nullptr, StringHash32NoCase(kCompletedCineNumberName), &value)
            : kLevelVariableNone;
    // A missing hook ends here too, as kLevelVariableNone. luaL_error does not return, so the
    // conversion below sees only an integer variable.
    if (type != kLevelVariableInt) luaL_error(L, "%s is not an integer type", kCompletedCineNumberName);
    return static_cast<int32_t>(static_cast<uint32_t>(value));
}
int SetCineNumber(lua_State* L) {
    const auto n = static_cast<int32_t>(luaL_checkinteger(L, 1));
    const LuaNeighbourHooks& hooks = LuaNeighbours();
    // Going through uint32_t keeps the upper half of the 64-bit slot zero: -1 is stored as
    // 0xFFFFFFFF, and CheckedCineNumber turns it back into -1.
    if (hooks.setLevelVariable != nullptr)
        hooks.setLevelVariable(nullptr, StringHash32NoCase(kCompletedCineNumberName),
                               static_cast<uint64_t>(static_cast<uint32_t>(n)));
    return 0;
}
int GetCineNumber(lua_State* L) {
    lua_pushinteger(L, CheckedCineNumber(L));
    return 1;
}
int IsCineNumberBetween(lua_State* L) {
    // The counter is read before the bounds, so a bad counter raises first.
    const int32_t n = CheckedCineNumber(L);
    const lua_Integer low = luaL_checkinteger(L, 1);
    const lua_Integer high = luaL_checkinteger(L, 2);
    // Both ends count: with the counter at 5, the bounds 3 and 5 give true. Bounds in the wrong
    // order, such as 5 and 3, give false for every counter.
    return PushFlowBool(L, low <= n && n <= high);
}
int SetAbleToSkip(lua_State* L) {
    // A call without an argument reads as false and so withdraws the permission.
    if (g_flowServices.setAbleToSkip != nullptr) g_flowServices.setAbleToSkip(lua_toboolean(L, 1) != 0);
    return 0;
}
int ResetClothAllCreatures(lua_State* L) {
    (void)L;
    if (g_flowServices.resetClothAllCreatures != nullptr) g_flowServices.resetClothAllCreatures();
    return 0;
}
int IsPhotoModeActive(lua_State* L) {
    return PushFlowBool(L, g_flowServices.photoModeActive != nullptr && g_flowServices.photoModeActive());
}
int SetDrellowRequired(lua_State* L) {
    (void)luaL_checkstring(L, 1);
    return 0;
}

#define WYRM_FLOW_ROW(name)                                                                                  \
    { StringHash64(#name), #name, &name }
// The macro makes the script name from the C++ function name, so renaming a function here also
// renames it for scripts.
constinit const LuaClassFunctionEntry g_flowRows[] = {
    WYRM_FLOW_ROW(Quit),
    WYRM_FLOW_ROW(Restart),
    WYRM_FLOW_ROW(Quitting),
    WYRM_FLOW_ROW(Restarting),
    WYRM_FLOW_ROW(QuitAndJumpToWad),
    WYRM_FLOW_ROW(QuitAndJumpToBookmark),
    WYRM_FLOW_ROW(PlayMpeg),
    WYRM_FLOW_ROW(BufferMpeg),
    WYRM_FLOW_ROW(IsPaused),
    WYRM_FLOW_ROW(SetTimeScale),
    WYRM_FLOW_ROW(SetSlowdown),
    WYRM_FLOW_ROW(GetGameTime),
    WYRM_FLOW_ROW(EvaluateLoadZones),
    WYRM_FLOW_ROW(GetNewGamePlus),
    WYRM_FLOW_ROW(EnableHiveFight),
    WYRM_FLOW_ROW(IsSpawnEnemiesEnabled),
    WYRM_FLOW_ROW(IsMapAvailable),
    WYRM_FLOW_ROW(InPlaytestMode),
    WYRM_FLOW_ROW(InGameplayOnlyPlaytestMode),
    WYRM_FLOW_ROW(SetDrellowRequired),
    WYRM_FLOW_ROW(GetAnimTime),
    WYRM_FLOW_ROW(FindLevel),
    WYRM_FLOW_ROW(SetCineNumber),
    WYRM_FLOW_ROW(GetCineNumber),
    WYRM_FLOW_ROW(IsCineNumberBetween),
    WYRM_FLOW_ROW(SetAbleToSkip),
    WYRM_FLOW_ROW(ResetClothAllCreatures),
    WYRM_FLOW_ROW(IsPhotoModeActive),
    {0, nullptr, nullptr},
};
#undef WYRM_FLOW_ROW

} // namespace

void LuaGameFlow_InstallServices(const LuaGameFlowServices* services) {
    // The struct is copied, so the caller's may go away afterwards. An install replaces the whole
    // set: members left null switch off what was installed before, and a null pointer clears them
    // all.
    g_flowServices = services != nullptr ? *services : LuaGameFlowServices{};
}

const LuaClassFunctionEntry* LuaGameFlow_Rows() {
    return g_flowRows;
}

bool LuaGameFlow_IsPlainName(const char* name, uint32_t maxChars) {
    if (name == nullptr || name[0] == '\0') return false;
    uint32_t length = 0;
    for (const char* c = name; *c != '\0'; ++c, ++length) {
        // Tested before the character is accepted: with maxChars 3, "abc" passes and "abcd" is
        // refused at its fourth character.
        if (length >= maxChars) return false;
        // Plain ASCII ranges do not depend on the C locale, and bytes outside ASCII are refused
        // along with dots, slashes and colons.
        const bool plain = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') ||
                           *c == '_' || *c == '-';
        if (!plain) return false;
    }
    return true;
}

// The reference is to the live record, so a caller can clear the request flag through it.
JumpBookmark& LuaGameFlow_Bookmark() {
    return g_flowBookmark;
}

// Drops only the bookmark; the installed services stay.
void LuaGameFlow_Reset() {
    g_flowBookmark = JumpBookmark{};
}
