// The Level's global material animations: act at once on the shared material instance's
// animation client; a material animated for the first time is recorded for the level's save.
#include "lua/api/lua_level.h"

#include "core/text/string_hash.h"
#include "framework/script/lua_class_desc.h"
#include "lua/lua_api.h"
#include "resources/wad_context.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Stays empty until LuaMaterialAnimationServices_Set copies a table in. Each entry is tested for
// null before it is called, so the script functions also run with no services or only some of
// them.
LuaMaterialAnimationServices g_materialServices{};

// GUIDs already recorded for saving (a level holds few animated materials).
constexpr int32_t kMaterialSavedCapacity = 256;
struct MaterialSaved {
    uint64_t guid[2];
};
// Only the first g_materialSavedCount entries are valid; whatever lies behind them is stale and
// never read.
MaterialSaved g_materialSaved[kMaterialSavedCapacity];
int32_t g_materialSavedCount = 0;

// Keeps addSaveItem to one call per GUID. The GUID alone is compared, not the level, so the save
// item goes to the level that first animated the material.
void MaterialNoteSaved(wadContext* level, const uint64_t guid[2]) {
    for (int32_t i = 0; i < g_materialSavedCount; ++i)
        if (g_materialSaved[i].guid[0] == guid[0] && g_materialSaved[i].guid[1] == guid[1]) return;
    // With 256 GUIDs held, a further one is neither stored nor handed to the save record; the test
    // also keeps the write below inside the array.
    if (g_materialSavedCount == kMaterialSavedCapacity) return;
    g_materialSaved[g_materialSavedCount++] = {{guid[0], guid[1]}};
    if (g_materialServices.addSaveItem != nullptr) g_materialServices.addSaveItem(level, guid);
}

// The animation client of "MAT_" + name (cut to the 56-character buffer), or the message;
// null without the resolving service (nothing more happens).
void* MaterialFindAnimClient(lua_State* L, wadContext* level, const char* material) {
    // "MAT_" and the terminator take 5 of the 56 bytes, which leaves 51 characters of the script's
    // name. The lookup and the error texts both use the cut name.
    char name[56];
    std::snprintf(name, sizeof name, "MAT_%s", material);
    void* record = wadContext::LookupByName(level, name);
    // luaL_error does not return, so the code below can rely on a found record.
    if (record == nullptr)
        luaL_error(
            L, "Could not find material %s in wad context %s, are you sure the name and level are correct?",
            name, level->name);
    if (g_materialServices.resolve == nullptr) return nullptr;
    void* client = nullptr;
    uint64_t guid[2] = {};
    switch (g_materialServices.resolve(record, &client, guid)) {
    case 0:
        break;
    case 1:
        luaL_error(L, "Material %s does not have a shared instance, are you sure this is a global animation?",
                   name);
        break;
    default:
        luaL_error(L,
                   "Shared material %s does not have an anim client, are you sure this material is animated?",
                   name);
        break;
    }
    // Reached only when resolve answered 0, so a material that cannot be animated is never
    // recorded. It comes before the caller's operation, so the material stays recorded even if
    // that operation then fails, for instance on an unknown animation name.
    MaterialNoteSaved(level, guid);
    return client;
}

// Turns a service's answer into a script error. The text goes through "%s" so that a percent sign
// in it is not read as a format. With a non-null text the call does not return.
void MaterialRaise(lua_State* L, const char* error) {
    if (error != nullptr) luaL_error(L, "%s", error);
}

bool MaterialTrueField(lua_State* L, int table, const char* key) {
    lua_getfield(L, table, key);
    // The type is tested first because lua_toboolean alone would also take 0, "" or any table as
    // true.
    const bool on = lua_type(L, -1) == LUA_TBOOLEAN && lua_toboolean(L, -1);
    lua_pop(L, 1);
    return on;
}

} // namespace

GlobalMaterialAnimParams LuaReadGlobalMaterialAnimParams(lua_State* L, int index) {
    GlobalMaterialAnimParams params;
    if (lua_type(L, index) != LUA_TTABLE) return params;
    // A negative index would point at another slot once the fields below are pushed, so it is made
    // absolute first.
    index = lua_absindex(L, index);
    lua_getfield(L, index, "Frame");
    if (lua_type(L, -1) == LUA_TNUMBER) {
        // Fractions are dropped before the division: 45.9 becomes 45, which is 1.5 seconds. A
        // frame of -0.5 truncates to zero and so starts at 0, while -1 means no start time. NaN
        // fails every comparison and needs its own test.
        const double frame = std::trunc(lua_tonumber(L, -1));
        params.startTime = frame < 0 || std::isnan(frame) ? -1.0f : static_cast<float>(frame / 30.0);
    }
    lua_pop(L, 1);
    lua_getfield(L, index, "Rate");
    if (lua_type(L, -1) == LUA_TNUMBER) params.rate = static_cast<float>(lua_tonumber(L, -1));
    lua_pop(L, 1);
    params.oscillate = MaterialTrueField(L, index, "Oscillate");
    params.cycle = MaterialTrueField(L, index, "Cycle");
    return params;
}

namespace {

int MaterialPlay(lua_State* L) {
    wadContext* level = LuaCheckLevel(L, 1);
    const char* material = luaL_checkstring(L, 2);
    const char* animation = luaL_checkstring(L, 3);
    // The arguments are read before the material is looked up, so a wrong type raises its error
    // before anything is recorded for saving.
    const GlobalMaterialAnimParams params = LuaReadGlobalMaterialAnimParams(L, 4);
    void* client = MaterialFindAnimClient(L, level, material);
    if (client != nullptr && g_materialServices.play != nullptr)
        MaterialRaise(L, g_materialServices.play(client, animation, params));
    return 0;
}

// The jump forms: their number first, then material, animation and options.
enum MaterialJumpKind { kJumpFrame, kJumpTime, kJumpPercent };

int MaterialJump(lua_State* L, MaterialJumpKind kind) {
    wadContext* level = LuaCheckLevel(L, 1);
    const double number = luaL_checknumber(L, 2);
    const char* material = luaL_checkstring(L, 3);
    const char* animation = luaL_checkstring(L, 4);
    (void)LuaReadGlobalMaterialAnimParams(L, 5);
    void* client = MaterialFindAnimClient(L, level, material);
    if (client == nullptr || g_materialServices.jump == nullptr) return 0;
    // A jump to a time uses the script's number as it is; the two other kinds convert it to
    // seconds.
    double seconds = number;
    if (kind == kJumpFrame) {
        // Whole frames at 30 per second: 47.8 counts as frame 47, about 1.57 seconds.
        seconds = std::trunc(number) / 30.0;
    } else if (kind == kJumpPercent) {
        // The number is a fraction of the duration, not a value up to 100: 0.5 of a 4-second
        // animation gives 2 seconds. A zero, negative or unavailable duration gives 0, the start.
        const float duration =
            g_materialServices.duration != nullptr ? g_materialServices.duration(client, animation) : -1.0f;
        seconds = duration > 0 ? number * duration : 0.0;
    }
    MaterialRaise(L, g_materialServices.jump(client, animation, static_cast<float>(seconds), -1.0f));
    return 0;
}

int MaterialJumpToFrame(lua_State* L) {
    return MaterialJump(L, kJumpFrame);
}
int MaterialJumpToTime(lua_State* L) {
    return MaterialJump(L, kJumpTime);
}
int MaterialJumpToPercent(lua_State* L) {
    return MaterialJump(L, kJumpPercent);
}

// Shared by pause, unpause and set rate. The callers read the rate from argument 4 themselves, so
// an error in it is raised before the level, material and animation are checked.
int MaterialSetRateWith(lua_State* L, double rate) {
    wadContext* level = LuaCheckLevel(L, 1);
    const char* material = luaL_checkstring(L, 2);
    const char* animation = luaL_checkstring(L, 3);
    void* client = MaterialFindAnimClient(L, level, material);
    if (client != nullptr && g_materialServices.setRate != nullptr)
        MaterialRaise(L, g_materialServices.setRate(client, animation, static_cast<float>(rate)));
    return 0;
}

int MaterialPause(lua_State* L) {
    return MaterialSetRateWith(L, 0.0);
}
int MaterialUnpause(lua_State* L) {
    // Without argument 4 the rate becomes 1; the rate from before the pause is not kept here.
    return MaterialSetRateWith(L, luaL_optnumber(L, 4, 1.0));
}
int MaterialSetRate(lua_State* L) {
    return MaterialSetRateWith(L, luaL_checknumber(L, 4));
}

int MaterialOnDone(lua_State* L) {
    wadContext* level = LuaCheckLevel(L, 1);
    const char* material = luaL_checkstring(L, 2);
    const char* hook = luaL_checkstring(L, 3);
    const char* animation = nullptr;
    bool force = false;
    bool repeat = false;
    if (lua_type(L, 4) == LUA_TTABLE) {
        lua_getfield(L, 4, "Animation");
        // A number is no animation name, nor is numeric text.
        if (lua_type(L, -1) == LUA_TSTRING && !lua_isnumber(L, -1)) animation = lua_tostring(L, -1);
        lua_pop(L, 1); // the table keeps the string alive
        force = MaterialTrueField(L, 4, "Force");
        repeat = MaterialTrueField(L, 4, "Repeat");
    }
    // Raised before the material is looked up, so a call without an animation name leaves no save
    // record. Passing no table at all ends here too.
    if (animation == nullptr)
        luaL_error(
            L,
            "No animation name specified in the table for OnGlobalMaterialAnimationDone on material %s and "
            "callback %s",
            material, hook);
    void* client = MaterialFindAnimClient(L, level, material);
    if (client == nullptr || g_materialServices.onDone == nullptr) return 0;
    // The callback names the level by its wad id and not by pointer, so it holds no reference to
    // the package itself.
    const LuaCallbackDescriptor callback = LuaCallbackDescriptor::ForLevel(level->wadId, hook);
    MaterialRaise(L, g_materialServices.onDone(client, animation, callback, force, repeat));
    return 0;
}

} // namespace

LuaClassFunctionEntry g_levelMaterialRows[] = {
    {StringHash64("PlayGlobalMaterialAnimation"), "PlayGlobalMaterialAnimation", &MaterialPlay},
    {StringHash64("JumpGlobalMaterialAnimationToFrame"), "JumpGlobalMaterialAnimationToFrame",
     &MaterialJumpToFrame},
    {StringHash64("JumpGlobalMaterialAnimationToTime"), "JumpGlobalMaterialAnimationToTime",
     &MaterialJumpToTime},
    {StringHash64("JumpGlobalMaterialAnimationToPercent"), "JumpGlobalMaterialAnimationToPercent",
     &MaterialJumpToPercent},
    {StringHash64("PauseGlobalMaterialAnimation"), "PauseGlobalMaterialAnimation", &MaterialPause},
    {StringHash64("UnpauseGlobalMaterialAnimation"), "UnpauseGlobalMaterialAnimation", &MaterialUnpause},
    {StringHash64("SetGlobalMaterialAnimationRate"), "SetGlobalMaterialAnimationRate", &MaterialSetRate},
    {StringHash64("OnGlobalMaterialAnimationDone"), "OnGlobalMaterialAnimationDone", &MaterialOnDone},
};
// A const at namespace scope is local to its file by default; extern makes the count visible to
// lua_level_methods.cpp, which copies these rows. The rows carry no terminator, so the count is
// the only mark of their end.
extern const int32_t kLevelMaterialRowCount = static_cast<int32_t>(std::size(g_levelMaterialRows));

// The table is copied, so the caller's need not outlive the call; null removes all services.
void LuaMaterialAnimationServices_Set(const LuaMaterialAnimationServices* services) {
    g_materialServices = services != nullptr ? *services : LuaMaterialAnimationServices{};
}

void LuaMaterialAnimation_ResetSaved() {
    g_materialSavedCount = 0;
}
