// The "Level" class: a loaded package as scripts hold it. A box is {tag, wad id}, memoized per
// VM in "__udata_level" under the id, and resolved again at every use, so a box kept after its
// package unloaded resolves to nothing ("(nil reference)" in the unbox error).
//
//   LuaPushLevelOfContext(L, package);        // the box, or nil
//   wadContext* level = LuaCheckLevel(L, 1);  // or the unbox error naming "Level"
//
// The Lua server installs these as the host's level hooks. VM thread (the game thread).
#pragma once

#include "lua/hooks/lua_callback.h"
#include "lua/requests/request.h"

#include <cstdint>

struct lua_State;
struct LuaClassDesc;
class goClient;
class goGameObject;
class wadContext;

/// Rows, metamethods and callbacks of the class descriptor; once, before any VM exists.
void LuaLevelClassInit();

/// Pushes the memoized box of a wad id (a new one when none is alive).
void LuaPushLevel(lua_State* L, int32_t wadId);
/// The box of the package's wad id, or nil for none.
void LuaPushLevelOfContext(lua_State* L, wadContext* package);
/// The wad id of a Level box at `index`; false when the value is none.
bool LuaToLevel(lua_State* L, int index, int32_t* wadId);
/// The loaded package (active or not) a Level box names; null when none or gone.
wadContext* LuaToLevelContext(lua_State* L, int index);
/// The same for argument `index`, or the unbox error naming "Level".
wadContext* LuaCheckLevel(lua_State* L, int index);

/// The "Level" descriptor, for code that compares classes.
const LuaClassDesc* LuaLevelClass();

/// Level.SetVariable's change: the value is written when it runs, then the target's hook (when
/// the target kind is not 0) hears (target, name, value) for float, integer and boolean
/// variables.
struct alignas(16) LevelSetVariableRequest : RequestWithType<LevelSetVariableRequest> {
    uint64_t targetValue = 0;
    uint32_t targetKind = 0; // LuaCallbackTarget's kind; 0: no hook
    char hook[32] = {};
    char name[64] = {};
    uint8_t value[8] = {}; // a float, an int32 or a bool byte, by the variable's type
    void Execute(RequestContext* context) override;
};

/// The level-script variable types the Level functions see.
enum eLevelVariableType : int32_t {
    kLevelVariableFloat = 0,
    kLevelVariableInt = 1,
    kLevelVariableBool = 2,
    kLevelVariableString = 3,
    kLevelVariableNone = 8,
};

/// Calls the target's hook with (target, the creature's box, number) in an immediate request
/// scope of the target's client; nothing when the target, its running script or the hook is
/// missing.
void ScriptTarget_CallHookWithSoldier(const LuaCallbackTarget& target, const char* hook,
                                      goGameObject* creature, double number);
/// Calls the record's hook as hook(target, argument's box or nil) in an immediate request scope
/// of the target's client (the navigation and death callbacks); nothing when the kind is none,
/// the target, its running script or the hook is missing.
void LuaCallbackRecord_Run(const LuaCallbackDescriptor& record, goGameObject* argument);
/// The same with (target, text, number) and without a scope of its own.
void ScriptTarget_CallHookWithValue(const LuaCallbackTarget& target, const char* hook, const char* text,
                                    double number);

/// The index of a sky-state name (0-5; "VesMorning" ... "VesDragonSky", then "FXMorning" ...
/// "FXDragon", without case); -1 for none.
int32_t LuaLevelSkyStateIndex(const char* name);

/// The methods and static functions of the class; part of LuaLevelClassInit.
void LuaLevelMethodsInit();

/// A global material animation's play options.
struct GlobalMaterialAnimParams {
    float startTime = -1.0f; // seconds; -1: none
    float rate = 1.0f;
    float thirdTime = -1.0f;
    bool oscillate = false;
    bool cycle = false;
};

/// The animation operations of a material's shared instance (the Lua game-object API's animation
/// commands). Each operation answers null or the error text the script gets. Null entries: the
/// material is looked up and nothing else happens (a seam row).
struct LuaMaterialAnimationServices {
    /// The shared instance's GUID and its animation client: 0 found, 1 no shared instance, 2 no
    /// animation client.
    int32_t (*resolve)(void* material, void** animClient, uint64_t guid[2]);
    const char* (*play)(void* animClient, const char* animation, const GlobalMaterialAnimParams& params);
    const char* (*jump)(void* animClient, const char* animation, float seconds, float thirdTime);
    /// The animation's duration in seconds (negative: none).
    float (*duration)(void* animClient, const char* animation);
    const char* (*setRate)(void* animClient, const char* animation, float rate);
    const char* (*onDone)(void* animClient, const char* animation, const LuaCallbackDescriptor& callback,
                          bool force, bool repeat);
    /// The level's save record takes a Material_SaveListItem for the GUID (called once per GUID).
    void (*addSaveItem)(wadContext* level, const uint64_t guid[2]);
};
/// The options table at `index` ("Frame" at 30 per second, negative: none; "Rate"; "Oscillate"
/// and "Cycle" only as true booleans; values of other types ignored).
GlobalMaterialAnimParams LuaReadGlobalMaterialAnimParams(lua_State* L, int index);
void LuaMaterialAnimationServices_Set(const LuaMaterialAnimationServices* services);
/// Forgets which materials were recorded for saving (a new game state).
void LuaMaterialAnimation_ResetSaved();

/// The boat's three control modes as the Level's boat methods switch them: 0 force direction,
/// 1 force turn-around, 2 limited rotation. The vehicles install them; null entries: no object is
/// a boat, and nothing changes.
struct LuaLevelBoatServices {
    /// Whether the object's vehicle is a boat.
    bool (*isBoat)(goGameObject* object);
    /// Enables the mode with the level's curves (one, or three for limited rotation) and its
    /// numbers (a; b is the maximum angle of limited rotation), or disables it (curves null).
    void (*apply)(goGameObject* boat, int32_t mode, bool enable, goClient* const* curves, float a, float b);
};
void LuaLevelBoatServices_Set(const LuaLevelBoatServices* services);
