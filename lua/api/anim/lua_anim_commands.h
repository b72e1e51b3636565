// Animation commands from scripts: play, jump, pause, freeze and rate on an animation client,
// with the checks and texts scripters see. Every failure raises a Lua error (luaL_error, which
// does not return); a successful jump, play, pause or unpause notes the object's save change.
// Objects driven by another system (creature, effect, wildlife) take no commands. Game thread.
//
//   LuaAnimPlayOptions options;           // stop -1, rate 1, tween -1
//   options.rate = -2.0f;                 // backwards at twice the speed
//   LuaAnimPlayNamed(L, client, "Walk", options);
#pragma once

#include <cstdint>

struct lua_State;
class anmClient;
class goGameObject;

struct LuaAnimPlayOptions {
    float stopTime = -1.0f; // seconds; negative: none
    float rate = 1.0f;      // its sign the direction
    float tween = -1.0f;    // -1: the default blend
    bool oscillate = false;
    bool cycle = false;
    bool reset = false;
};

/// Creature (2), effect (4) and wildlife (9) controllers: driven by another system.
bool LuaAnimRefusedKind(int32_t kind);
/// The 64-bit case-insensitive name hash of an animation (0 for null or empty).
uint64_t LuaAnimNameHash(const char* name);
/// The object's name, or "<null>".
const char* LuaAnimGoName(const goGameObject* object);

/// The flags a play passes: 0x8 without reset, 0x2 when the stop time lies behind `currentTime`
/// in the direction of play or for cycle, 0x1 backwards, 0x4 oscillate, 0x800 when a done
/// callback is registered (`hasCallback`) and 0x1000 when it repeats.
uint32_t LuaAnimPlayFlags(const LuaAnimPlayOptions& options, float currentTime, bool hasCallback,
                          bool repeat);

/// Raises the refusal for an object of a creature, effect or wildlife controller.
void LuaAnimCheckCommandable(lua_State* L, goGameObject* object);
/// Whether the animation at the packed location (group | entry << 16) carries the tag
/// "PassDeferredValidation" in its "AnimTagBlindData" block.
bool LuaAnimPassesDeferredValidation(const anmClient* client, int32_t location);
/// The check of a command on one named animation: the refusal for an object of a creature,
/// effect or wildlife controller unless that animation passes its deferred validation.
void LuaAnimCheckNamedCommandable(lua_State* L, anmClient* client, int32_t location);
[[noreturn]] void LuaRaiseAnimCommandRefused(lua_State* L, goGameObject* object);

/// Freeze (or unfreeze) and the rate of one named animation's players; nothing for a null or
/// inactive client.
void LuaAnimFreeze(lua_State* L, anmClient* client, const char* name, bool freeze);
void LuaAnimSetRate(lua_State* L, anmClient* client, const char* name, float rate);
void LuaAnimJumpToTime(lua_State* L, anmClient* client, const char* name, float time, float tween);
void LuaAnimPlayNamed(lua_State* L, anmClient* client, const char* name, const LuaAnimPlayOptions& options);

// The object forms: nothing for an object without an animation client.
void LuaAnimPause(lua_State* L, goGameObject* object);
void LuaAnimUnpause(lua_State* L, goGameObject* object);
void LuaAnimJumpCurrentToTime(lua_State* L, goGameObject* object, float time, float tween);
void LuaAnimPlayCurrent(lua_State* L, goGameObject* object, const LuaAnimPlayOptions& options);

/// Sets the rate of every player (at most 512) of the client's current animation at once.
void LuaAnimSetCurrentRate(anmClient* client, float rate);
/// Notes the save change of a command (change kinds 1 and 4), unless the object is excluded.
void LuaAnimMarkSaveChange(goGameObject* object);
