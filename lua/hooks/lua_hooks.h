// Hooks: named global functions of a script (OnStart, OnUpdate, OnWadLoaded ...) that the
// engine or another script calls. The call conventions per target, the two hook queues through
// which one script calls another's hooks later (the deferred queue of engine.SendHook and
// CallScript, the serialized queue of engine.SerializeHook), and their per-frame drains.
// Main thread, except queueing, which writes only the calling state's registry.
//
//   const int top = lua_gettop(client->state);
//   if (LuaPushHookWithLevel(client, package, "OnStart")) {
//       ScopedLuaRequestQueueImmediate scope(client);
//       LuaCallHook(client, nullptr, "OnStart", 0, top);
//   }
#pragma once

#include <cstdint>
#include <string>

struct lua_State;
class LuaClientBase;
class goGameObject;
class LuaSubObjectClient;
class wadContext;
struct LuaClassDesc;

constexpr char kLuaDeferredHookQueue[] = "__deferred_hook_queue";
constexpr char kLuaSerializedHookQueue[] = "__serialized_hook_queue";
constexpr char kLuaDisallowHooks[] = "__disallow_hooks";
/// The active-client array the drains copy per pass.
constexpr int32_t kLuaMaxActiveClients = 128;
/// Calls one queue takes between drains. [Limit: a script's heap is spent long before]
constexpr int32_t kLuaMaxQueuedHookCalls = 65536;

// Pushing hooks and their first arguments

/// The function under that name in "__hook_thunks", else the global; false (nothing pushed)
/// when neither is a function.
bool LuaPushHookFunction(lua_State* L, const char* name);
/// The hook and the package's Level (nil for none); false, nothing pushed, when the client has
/// no VM or no such hook.
bool LuaPushHookWithLevel(LuaClientBase* client, wadContext* package, const char* name);
/// The hook and the object's box (nil for none); false as above.
bool LuaPushHookWithGameObject(LuaClientBase* client, goGameObject* object, const char* name);
void LuaPushLevelOrNil(lua_State* L, wadContext* package);
void LuaPushGameObjectOrNil(lua_State* L, goGameObject* object);
// The push helpers under their hook-site names.
/// The text (lua_pushstring).
void LuaPush_String(lua_State* L, const char* text);
/// The object's memoized GameObjectId box (its id 0 when unregistered), nil for null.
inline void LuaPush_GameObject(lua_State* L, goGameObject* object) {
    LuaPushGameObjectOrNil(L, object);
}
/// The Level of the package's wad id, nil for null.
inline void LuaPush_Level(lua_State* L, wadContext* package) {
    LuaPushLevelOrNil(L, package);
}
/// Adds 1 to the counter and pushes the package's Level or nil.
void LuaPushLevelCounted(lua_State* L, int* counter, wadContext* package);
/// A boolean; the counted form adds 1 to the caller's argument counter too.
void LuaPush_Boolean(lua_State* L, bool value);
void LuaPushBooleanCounted(lua_State* L, int* counter, bool value);
/// The value at a stack index (relative indices count from the top before the push); nil for
/// index 0 or an index outside the stack. The counted forms add 1 to the caller's argument
/// counter too.
void LuaPushStackValue(lua_State* L, int index);
void LuaPushStackValueCounted(lua_State* L, int* counter, int index);
void LuaPushGameObjectCounted(lua_State* L, int* counter, goGameObject* object);
/// Two arguments at once: the object's box (nil for null), then the value at a stack index as
/// LuaPushStackValue reads it before the first push; 1 added to the counter for each.
void LuaPushObjectAndStackValue(lua_State* L, int* counter, goGameObject* object, int index);
/// The 64-bit value at `value` as a LargeInteger.
void LuaPush_LargeIntegerAt(lua_State* L, const uint64_t* value);
/// The truth of the stack's top (false only for nil and false; an empty stack is false), then
/// the stack set to `height`, grown with nils: the tail of a hook call that answers a boolean.
bool LuaTopTruthAndReset(lua_State* L, int height);

// Calling

/// Calls what the caller pushed, protected, with one result: the hook and its first argument
/// plus nargs more; or, for a sub-object, its method over the nargs values on top (the client's
/// current sub-object is set meanwhile). Then cuts the stack back to `savedTop` (negative: from
/// the top, as lua_settop), on every path. A script error in the hook is logged ("Lua: hook
/// '<name>' of <client> failed: <error and call stack>") and the call answers nothing; running
/// out of memory stays fatal: the state's panic report (LuaPanicHandler) runs.
void LuaCallHook(LuaClientBase* client, LuaSubObjectClient* subObject, const char* name, int nargs,
                 int savedTop);
/// The same, answering the truth of the one result (false when nothing was called).
bool LuaCallHookBool(LuaClientBase* client, LuaSubObjectClient* subObject, const char* name, int nargs,
                     int savedTop);
/// The same, answering the object boxed in the one result when its box is of that class (the
/// pointer of a pointer box), else null; the stack back at `savedTop` either way.
void* LuaCallHookObject(LuaClientBase* client, LuaSubObjectClient* subObject, const char* name, int nargs,
                        int savedTop, const LuaClassDesc* desc);
/// Bytes of a hook's text result kept at most.
constexpr size_t kLuaHookStringMax = 4096;
/// The same, copying a string result (a number is converted to its text) into `out`, cut to
/// kLuaHookStringMax bytes; false (`out` empty) for any other result or when nothing was called.
bool LuaCallHookString(LuaClientBase* client, LuaSubObjectClient* subObject, const char* name, int nargs,
                       int savedTop, std::string* out);
/// The hook of the package's level script with its Level and the second package's Level, in
/// one immediate request scope; nothing when the script or the hook is missing.
void LuaCallLevelHook(wadContext* package, const char* name, wadContext* second);
/// The hook of the package's level script with its Level and the one value pushArgument
/// pushes, inside an immediate request scope when `scoped`; nothing when the script or the
/// hook is missing.
void LuaCallLevelHookWith(wadContext* package, const char* name,
                          void (*pushArgument)(lua_State*, const void*), const void* argument, bool scoped);

// Queueing (Lua functions, registered by the modules that offer them)

/// Queues a call in the calling state's queue. Raises "Expected hook name", an argument error
/// on the target (a game object or a Level of a known package), the chaining errors of
/// "__disallow_hooks" (2: no queueing during a serialized hook; the chain value: too many
/// chained calls), and a full queue's refusal (logged).
int LuaQueueHookCall(lua_State* L, const char* queueName, int chainValue, int hookIndex, int targetIndex,
                     int firstArgument, int argumentCount, bool broadcast);
/// engine.SendHook(hook, target, ...): deferred.
int LuaEngine_SendHook(lua_State* L);
/// engine.SerializeHook(hook, ...): serialized, targeting the caller's own object or Level.
int LuaEngine_SerializeHook(lua_State* L);
/// self:CallScript(hook, ...) of GameObject and Level: deferred, targeting self.
int LuaCallScript(lua_State* L);

// Draining (the main loop, once a frame each)

/// The Lua server's active VM clients, read afresh at every pass.
struct LuaActiveClients {
    LuaClientBase* const* clients;
    const int32_t* count;
};
/// Up to `passes` passes while the previous one saw new entries: every live sender's queue is
/// detached and delivered, each call under a deferred scope around the pass's request queue,
/// which runs when the pass ends. In the last pass the receiver's "__disallow_hooks" holds
/// `disallowValue`.
void LuaDrainHookQueue(const LuaActiveClients& active, const char* queueName, int32_t passes,
                       int32_t disallowValue);
/// "__deferred_hook_queue", 3 passes, value 0.
void LuaDrainDeferredHooks(const LuaActiveClients& active);
/// "__serialized_hook_queue", 1 pass, value 2.
void LuaDrainSerializedHooks(const LuaActiveClients& active);
