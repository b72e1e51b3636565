// The hooks the engine calls at fixed moments in creature and level scripts: a creature's
// per-frame "OnCreatureUpdate", and level hooks given one integer (as a Lua number, through
// single precision as every integer handed to a hook). A missing client, a VM that is not
// running or a missing hook skip the call silently. Main thread.
//
//   CallCreatureUpdateHook(creature->gameObject);        // requests it queues run before return
//   soldier->CallLuaHook("OnWeaponHitGameObject", weapon, target, hitFlags);
//   CallLevelHookWithInt(package, "OnCheckpoint", 3);
//   CallLevelHookWithIntOnAllLevels("OnDifficultyChanged", 2);
#pragma once

#include <cstdint>

struct lua_State;
class goGameObject;
class goSoldier;
class wadContext;
class LuaClientBase;
class LuaSubObjectClient;

/// The creature's "OnCreatureUpdate" (its sub-object's method when it is a script sub-object),
/// inside an immediate request scope.
void CallCreatureUpdateHook(goGameObject* creature);
/// The creature's "OnDeath" (creature, last attacker or nil, silent, forced), inside an immediate
/// request scope.
void CallCreatureDeathHook(goGameObject* creature, goGameObject* lastAttacker, bool silent, bool forced);
/// A creature hook with the creature alone ("DeathDisallowedByLua"), inside an immediate request scope.
void CallCreatureHook(goGameObject* creature, const char* name);
/// The soldier's hook with one string argument, inside whatever scope the caller has
/// ("OnAIReleashed" with the zone's name).
void CallSoldierHookWithText(goSoldier* soldier, const char* name, const char* text);
/// The truth of a creature hook's answer ("IsDeathAllowed"); false when the client, the VM or the
/// hook is missing.
bool AskCreatureHook(goGameObject* creature, const char* name);
/// The level hook of the package with its Level and the creature's object ("OnAIDestroyed").
void CallLevelHookWithCreature(wadContext* package, const char* name, goGameObject* creature);
/// Pushes the named hook and the creature's box: false, nothing pushed, without a client, a VM
/// or the hook.
bool PushHookAndCreature(LuaClientBase* client, goGameObject* creature, const char* name);
/// The script client of the creature's object, and its sub-object client when it has one.
LuaClientBase* GetLuaClient(goGameObject* creature, LuaSubObjectClient** subObject);

/// The hook of the package's level script with its Level and the value, inside an immediate
/// request scope (the Unscoped form leaves the requests to the next drain).
void CallLevelHookWithInt(wadContext* package, const char* name, int32_t value);
void CallLevelHookWithIntUnscoped(wadContext* package, const char* name, int32_t value);
/// CallLevelHookWithInt on each active level context.
void CallLevelHookWithIntOnAllLevels(const char* name, int32_t value);

// The further arguments of a soldier's hook (goSoldier::CallLuaHook): each push raises the
// caller's counter by one, the count given to the call. Objects go as their GameObjectId boxes,
// nil for a null or unregistered object (still counted); 64-bit values as LargeIntegers, so no
// bit is lost.
void LuaPushHookArgs(lua_State* L, int* counter, goGameObject* a, goGameObject* b, uint64_t value);
void LuaPushHookArgs(lua_State* L, int* counter, goGameObject* object, uint64_t value);
void LuaPushHookArgs(lua_State* L, int* counter, uint64_t value);
