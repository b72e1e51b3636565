// Sub-object clients: their environments in the level VM, hook lookup and calls, and their
// part of the level's start and teardown.
#include "lua/clients/lua_sub_object.h"

#include "core/memory/heap_stack.h"
#include "core/system/debug_output.h"
#include "gameobjects/go_game_object.h"
#include "lua/clients/lua_level_client.h"
#include "lua/clients/lua_script_chunk.h"
#include "lua/hooks/lua_hooks.h"
#include "lua/lua_api.h"
#include "lua/lua_context.h"
#include "lua/lua_error_report.h"
#include "lua/lua_neighbours.h"
#include "resources/wad_context.h"

#include <cstring>

namespace {

// Init stores this when no script is found and none was named before, so scriptName is not left
// null.
constexpr char kNoScript[] = "<none>";

// The client's current sub-object for the length of a call, also when it raises.
class ScopedCurrentSubObject {
public:
    // Saving the previous value lets hook calls nest: if A's hook leads to a call of B's, A is
    // current again once B's returns.
    ScopedCurrentSubObject(LuaClientBase* client, LuaSubObjectClient* subObject)
        : client_(client), previous_(client->currentSubObject) {
        client->currentSubObject = subObject;
    }
    ~ScopedCurrentSubObject() { client_->currentSubObject = previous_; }
    ScopedCurrentSubObject(const ScopedCurrentSubObject&) = delete;
    ScopedCurrentSubObject& operator=(const ScopedCurrentSubObject&) = delete;

private:
    LuaClientBase* client_;
    LuaSubObjectClient* previous_;
};

} // namespace

LuaSubObjectClient::LuaSubObjectClient(const svrClientParm* record, goGameObject* ownerObject)
    : goClient(record, ownerObject), object(ownerObject) {
    // Without a record the name stays empty, and Init then reports the script as not found.
    if (record != nullptr) {
        // Package data: the name is read to its NUL, at most 255 characters. A longer one is
        // refused whole: cut, it could name another module.
        const char* name = reinterpret_cast<const char*>(record) + kLuaSubObjectNameOffset;
        size_t length = 0;
        while (length < sizeof recordName_ && name[length] != '\0') ++length;
        // 255 characters and a NUL just fit the 256-byte field. If no NUL turns up in 256 bytes,
        // length ends at 256 and the name is refused.
        if (length < sizeof recordName_) {
            std::memcpy(recordName_, name, length);
            recordName_[length] = '\0';
        } else {
            nameRefused_ = true;
            LuaLog(nullptr, 2, "Sub-object script name '%.48s...' is longer than %u characters: refused",
                   name, kLuaSubObjectMaxName);
        }
    }
}

LuaSubObjectClient::~LuaSubObjectClient() {
    // The level must drop its pointers to this client before it goes: the pending list, the
    // scheduler's slot and, while the VM exists, the Lua side keyed by this address.
    if (LuaLevelClient* level = Level()) {
        level->RemovePendingSubObject(this);
        if (level->scheduler.Contains(this)) level->UnscheduleSubObject(this);
        if (level->state != nullptr) level->ForgetSubObject(this);
    }
}

namespace {

// Null when the server is absent or is not a multi-context server; callers check for it.
svrMultiContext* LuaContexts(uint8_t serverId) {
    return dynamic_cast<svrMultiContext*>(svrGetServer(serverId));
}

} // namespace

// The slot is kept beside the pointer because LiveBoundContext needs it to ask the server whether
// the context is still there.
void LuaSubObjectClient::Bind(LuaContext* owning) {
    context = owning;
    contextSlot_ = owning != nullptr ? owning->slotIndex : kSvrNoIndex;
}

// The bound context can go before the client (another package's, unloaded or shut down first):
// it is read only while the server still holds it in the slot it had.
LuaContext* LuaSubObjectClient::LiveBoundContext() const {
    if (context == nullptr) return nullptr;
    const svrMultiContext* multi = LuaContexts(ServerId());
    // Only the pointer value is compared and the context is not dereferenced, since it may already
    // be destroyed. An emptied slot, or one holding another context, gives null.
    return multi != nullptr && multi->ContextAtSlot(contextSlot_) == context ? context : nullptr;
}

LuaLevelClient* LuaSubObjectClient::Level() const {
    const LuaContext* owning = LiveBoundContext();
    // Without a live binding, the context the client currently sits in decides. The cast yields
    // null if that slot is empty or holds another kind of context.
    if (owning == nullptr)
        if (const svrMultiContext* multi = LuaContexts(ServerId()))
            owning = dynamic_cast<const LuaContext*>(multi->ContextAtSlot(ownerIndex));
    return owning != nullptr ? LuaLevelClientOf(owning->Package()) : nullptr;
}

// A client bound to package A while in a context of package B gets A's context. When both are of
// one package, or the binding is dead, the result is `owning`.
LuaContext* LuaSubObjectClient::ScriptContextIn(LuaContext* owning) const {
    LuaContext* bound = LiveBoundContext();
    return bound != nullptr && owning != nullptr && bound->Package() != owning->Package() ? bound : owning;
}

// Finds the chunk by module name, takes its function from the registry cache or loads it, builds
// and registers an environment, then runs the function with that environment as its _ENV. The
// client is bound even when no script is found, so Level() and Teardown still work for it.
void LuaSubObjectClient::Init(lua_State* L, LuaContext* owningContext) {
    wadContext* package = owningContext != nullptr ? owningContext->Package() : nullptr;
    if (nameRefused_) {
        if (scriptName == nullptr) scriptName = kNoScript;
        Bind(owningContext);
        LuaLog(L, 2, "Sub-object of package '%s' has a script name longer than %u characters: no script runs",
               package != nullptr ? package->name : "<none>", kLuaSubObjectMaxName);
        return;
    }
    const LuaScriptChunk* chunk = recordName_[0] != '\0' ? LuaFindModuleChunk(package, recordName_) : nullptr;
    if (chunk != nullptr)
        scriptName = reinterpret_cast<const char*>(chunk->data);
    else if (scriptName == nullptr)
        scriptName = kNoScript;
    Bind(owningContext);
    if (chunk == nullptr) {
        LuaLog(L, 2, "Sub-object script '%s' is not in package '%s'", recordName_,
               package != nullptr ? package->name : "<none>");
        return;
    }
    const int top = lua_gettop(L);
    // The cache table is created on first use and maps the record's script name to its loaded
    // function, so objects with the same script share one function.
    luaL_getsubtable(L, LUA_REGISTRYINDEX, kLuaSubObjectChunksKey);
    lua_getfield(L, -1, recordName_);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        if (!LuaLoadChunk(chunk, L)) { // logged
            lua_settop(L, top);
            return;
        }
        // setfield pops the copy; the original stays on the stack as the function to run.
        lua_pushvalue(L, -1);
        lua_setfield(L, -3, recordName_);
    }
    const int function = lua_gettop(L);
    // The environment: E._G = E, reads fall through to the globals.
    lua_createtable(L, 0, 1);
    const int environment = lua_gettop(L);
    // Because E._G is E itself, a script that writes _G.x sets x in its own environment and not in
    // the VM's globals.
    lua_pushvalue(L, environment);
    lua_setfield(L, environment, "_G");
    lua_createtable(L, 0, 1);
    lua_pushglobaltable(L);
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, environment);
    luaL_getsubtable(L, LUA_REGISTRYINDEX, kLuaSubObjectsKey);
    // The client's address is the key, and LuaPushSubObjectMethod looks it up the same way. The
    // entry is made before the chunk runs, so a hook call during the script already finds the
    // environment.
    lua_pushlightuserdata(L, this);
    lua_pushvalue(L, environment);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    // The chunk is shared: each run gets an _ENV upvalue of its own, taken from a fresh chunk,
    // so the functions it defines see this environment only.
    if (luaL_loadstring(L, "return") != LUA_OK) { // out of memory: its message is on top
        LuaLog(L, 2, "Sub-object script '%s' of package '%s' not run: %s", recordName_,
               package != nullptr ? package->name : "<none>", lua_tostring(L, -1));
        lua_settop(L, top);
        return;
    }
    // The join points the function at the fresh chunk's _ENV cell, and the setupvalue below fills
    // that cell. Without it, the second object to run a shared script would overwrite the cell
    // that the first object's functions still read, and move them into its own environment.
    lua_upvaluejoin(L, function, 1, -1, 1);
    lua_pop(L, 1);
    lua_pushvalue(L, environment);
    lua_setupvalue(L, function, 1);
    // Leaves the function on top, where lua_call expects it. The call is unprotected, so an error
    // in the script passes to Init's caller.
    lua_pop(L, 1); // the environment
    lua_call(L, 0, 0);
    lua_settop(L, top);
}

void LuaSubObjectClient::ScheduleUpdate() {
    // The state becomes Pending even when there is no level client to list it.
    state = kSubObjectPending;
    if (LuaLevelClient* level = Level()) level->AddPendingSubObject(this);
}

void LuaSubObjectClient::Unschedule() {
    state = kSubObjectIdle;
    if (LuaLevelClient* level = Level()) level->RemovePendingSubObject(this);
}

void LuaSubObjectClient::Teardown() {
    LuaLevelClient* level = Level();
    if ((flags & kSubObjectInactive) == 0) {
        // Set before the hook, so a Teardown reached from inside "OnTeardown" does not call it
        // again. The flag is also set on a new client, which therefore gets no hook until
        // something clears it.
        flags |= kSubObjectInactive;
        if (level != nullptr && level->state != nullptr) LuaSubObjectCallHook(this, level, "OnTeardown");
    }
    // Checked after the hook, because the script may have scheduled this client again.
    if (state == kSubObjectPending && level != nullptr) level->RemovePendingSubObject(this);
    state = kSubObjectIdle;
    const LuaNeighbourHooks& hooks = LuaNeighbours();
    if (object != nullptr && hooks.removeBlackboard != nullptr) hooks.removeBlackboard(object);
}

void LuaSubObjectClient::Update() {
    if (LuaLevelClient* level = Level(); level != nullptr && level->state != nullptr)
        LuaSubObjectCallHook(this, level, "OnUpdate");
}

// Works above the caller's values, which stay in place: the lookups use temporary slots that are
// dropped on each failing path, and the arguments are copied last.
bool LuaPushSubObjectMethod(LuaSubObjectClient* subObject, LuaClientBase* level, const char* name,
                            int nargs) {
    if (subObject == nullptr || level == nullptr || level->state == nullptr) return false;
    lua_State* L = level->state;
    const int top = lua_gettop(L);
    // The function, level, object and copies need nargs + 3 slots; the lookups before them need no
    // more than three.
    luaL_checkstack(L, nargs + 4, "calling a sub-object hook");
    lua_getfield(L, LUA_REGISTRYINDEX, kLuaSubObjectsKey);
    if (!lua_istable(L, -1)) {
        lua_settop(L, top);
        return false;
    }
    lua_pushlightuserdata(L, subObject);
    lua_rawget(L, -2);
    if (!lua_istable(L, -1)) {
        lua_settop(L, top);
        return false;
    }
    lua_pushstring(L, name); // raw: the environment's metatable reads the globals

    lua_rawget(L, -2);
    if (lua_isnil(L, -1)) {
        lua_settop(L, top);
        return false;
    }
    if (!lua_isfunction(L, -1)) {
        lua_settop(L, top);
        // luaL_error does not return; it unwinds to the nearest protected call, so the caller does
        // not see false here.
        luaL_error(L, "%s is not a function", name);
        return false;
    }
    lua_replace(L, top + 1); // the function where _SUBOBJECTS was
    lua_settop(L, top + 1);
    LuaPushLevelOrNil(L, level->GetWadContext());
    LuaPushGameObjectOrNil(L, subObject->object);
    // With top 5 and nargs 2, this copies slots 4 and 5, keeping their order.
    for (int i = 0; i < nargs; ++i) lua_pushvalue(L, top - nargs + 1 + i);
    return true;
}

int LuaSubObjectCallHookArgs(LuaSubObjectClient* subObject, LuaClientBase* level, const char* name, int nargs,
                             int results) {
    if (!LuaPushSubObjectMethod(subObject, level, name, nargs)) return 0;
    lua_State* L = level->state;
    // The push added the function, two fixed arguments and nargs copies. With 5 values before and
    // nargs 2 the top is now 10, so base is 5 again, and what lies above it after the call is the
    // results.
    const int base = lua_gettop(L) - (nargs + 3);
    ScopedCurrentSubObject current(level, subObject);
    LuaRunningStateScope running(L);
    lua_call(L, nargs + 2, results);
    return lua_gettop(L) - base;
}

int LuaSubObjectCallHook(LuaSubObjectClient* subObject, LuaClientBase* level, const char* name) {
    return LuaSubObjectCallHookArgs(subObject, level, name, 0, 0);
}

svrClientParm* LuaSubObjectRecord_New(const char* scriptName) {
    const size_t length = scriptName != nullptr ? std::strlen(scriptName) : 0;
    if (length > kLuaSubObjectMaxName) {
        LuaLog(nullptr, 2,
               "Sub-object script name '%.48s...' is longer than %u characters: no record is made",
               scriptName, kLuaSubObjectMaxName);
        return nullptr;
    }
    // A 5-character name takes 5 + 12 + 1 = 18 bytes: the name at bytes 12 to 16 and its
    // terminator at 17.
    const uint32_t size = LuaSubObjectRecordSize(static_cast<uint32_t>(length));
    auto* bytes = static_cast<uint8_t*>(Mem_Alloc(size, 4));
    if (bytes == nullptr) {
        LuaLog(nullptr, 2, "No memory for a sub-object record of %u bytes", size);
        return nullptr;
    }
    // The name is copied without its NUL, so this zeroing is what terminates it.
    std::memset(bytes, 0, size);
    const uint32_t header = kLuaSubObjectRecordWord;
    std::memcpy(bytes, &header, sizeof header);
    if (length != 0) std::memcpy(bytes + kLuaSubObjectNameOffset, scriptName, length);
    return reinterpret_cast<svrClientParm*>(bytes);
}

// Dropping the cache makes the next Init of each script load its chunk again. Environments already
// built keep their functions.
void LuaClearSubObjectChunks(lua_State* L) {
    lua_pushnil(L);
    lua_setfield(L, LUA_REGISTRYINDEX, kLuaSubObjectChunksKey);
}

LuaSubObjectClient* LuaSubObjectClientOf(goGameObject* object) {
    if (object == nullptr) return nullptr;
    // Walks the object's clients on the Lua server and takes the first of the sub-object kind; the
    // kind check is what justifies the static_cast.
    for (goClient* c = object->FirstClient(kLuaServerId); c != nullptr; c = c->objectLink)
        if (c->Kind() == kLuaClientSubObject) return static_cast<LuaSubObjectClient*>(c);
    return nullptr;
}
