// Construction, blobs, attaching, and the creation and set-up of the VM.
#include "lua/clients/lua_client_base.h"

#include "core/system/debug_output.h"
#include "framework/script/lua_class_desc.h"
#include "gameobjects/go_game_object.h"
#include "lua/clients/lua_script_chunk.h"
#include "lua/hooks/lua_hooks.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_class.h"
#include "lua/lua_core_globals.h"
#include "lua/lua_error_report.h"
#include "lua/lua_heap.h"
#include "lua/lua_neighbours.h"
#include "lua/lua_server.h"
#include "lua/pickle/cmsgpack.h"
#include "lua/pickle/lua_blob.h"
#include "lua/requests/scoped_lua_request_queue.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"

#include <cstring>

namespace {

// The package that owns the client's package is current while its VM is created.
class ScopedOwningPackage {
public:
    explicit ScopedOwningPackage(wadContext* package) {
        wads_ = wadServer_Get();
        if (wads_ == nullptr || package == nullptr) return;
        wadContext* owning = wads_->FindContextOwning(package);
        if (owning == nullptr || owning == wads_->CurrentWad()) return;
        wads_->PushContext(owning);
        pushed_ = true;
    }
    ~ScopedOwningPackage() {
        if (pushed_) wads_->PopContext();
    }
    ScopedOwningPackage(const ScopedOwningPackage&) = delete;
    ScopedOwningPackage& operator=(const ScopedOwningPackage&) = delete;

private:
    wadServer* wads_ = nullptr;
    bool pushed_ = false;
};

// require finds each code-side module in _LOADED (the server publishes them there); scripts
// also reach each one as the global of its name, the same table.
int OpenCodeSideModules(lua_State* L) {
    LuaServer::PublishModules(L);
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    for (LuaNamespaceDesc* module = LuaRootNamespaces_First(); module != nullptr; module = module->m_next) {
        lua_getfield(L, -1, module->m_name);
        lua_setglobal(L, module->m_name);
    }
    lua_pop(L, 1);
    return 0;
}

// Scripts reach no file and no native library: the package library keeps only its preload
// searcher, and the base library's file loaders go.
void CloseFileAccess(lua_State* L) {
    lua_getglobal(L, LUA_LOADLIBNAME);
    lua_pushliteral(L, "");
    lua_setfield(L, -2, "path");
    lua_pushliteral(L, "");
    lua_setfield(L, -2, "cpath");
    lua_pushnil(L);
    lua_setfield(L, -2, "loadlib");
    lua_getfield(L, -1, "searchers");
    if (lua_istable(L, -1)) {
        for (int i = static_cast<int>(lua_rawlen(L, -1)); i > 1; --i) {
            lua_pushnil(L);
            lua_rawseti(L, -2, i);
        }
    }
    lua_pop(L, 2);
    lua_pushnil(L);
    lua_setglobal(L, "dofile");
    lua_pushnil(L);
    lua_setglobal(L, "loadfile");
}

// Scripts load text only: Lua 5.2 trusts binary chunks (string.dump makes them), and the check
// that guards the packages' own chunks sits on the host's loader alone. The base library's
// load, made again with the mode fixed: the original is kept nowhere a script could reach it
// (an upvalue of a wrapper would be one debug.getupvalue away).
constexpr int kLoadReaderSlot = 5;

const char* LoadFromReader(lua_State* L, void*, size_t* size) {
    luaL_checkstack(L, 2, "too many nested functions");
    lua_pushvalue(L, 1);
    lua_call(L, 0, 1);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        *size = 0;
        return nullptr;
    }
    if (!lua_isstring(L, -1)) luaL_error(L, "reader function must return a string");
    lua_replace(L, kLoadReaderSlot); // keeps the piece alive while Lua reads it
    return lua_tolstring(L, kLoadReaderSlot, size);
}

int LoadTextOnly(lua_State* L) {
    const int top = lua_gettop(L);
    size_t length = 0;
    const char* text = lua_tolstring(L, 1, &length);
    int status;
    if (text != nullptr) {
        const char* chunkName = luaL_optstring(L, 2, text);
        status = luaL_loadbufferx(L, text, length, chunkName, "t");
    } else {
        const char* chunkName = luaL_optstring(L, 2, "=(load)");
        luaL_checktype(L, 1, LUA_TFUNCTION);
        lua_settop(L, kLoadReaderSlot);
        status = lua_load(L, &LoadFromReader, nullptr, chunkName, "t");
    }
    if (status != LUA_OK) {
        lua_pushnil(L);
        lua_insert(L, -2);
        return 2;
    }
    if (top >= 4) { // an environment for the loaded function
        lua_pushvalue(L, 4);
        if (lua_setupvalue(L, -2, 1) == nullptr) lua_pop(L, 1);
    }
    return 1;
}

// debug.getlocal and debug.setlocal, made again with the local index checked first: Lua negates
// a negative index to find a vararg, and the most negative int stays negative there, reaching
// far below the frame. No frame holds more slots than the stack limit.
int CheckedLocalIndex(lua_State* L, int arg) {
    const lua_Number n = luaL_checknumber(L, arg);
    if (!(n >= -LUAI_MAXSTACK && n <= LUAI_MAXSTACK))
        return luaL_argerror(L, arg, "local index outside any frame");
    return static_cast<int>(n);
}

// The thread the level argument names (argument 1 when it is one) and where the others start.
lua_State* DebugThread(lua_State* L, int* arg) {
    if (lua_isthread(L, 1)) {
        *arg = 1;
        return lua_tothread(L, 1);
    }
    *arg = 0;
    return L;
}

int DebugGetLocal(lua_State* L) {
    int arg;
    lua_State* L1 = DebugThread(L, &arg);
    const int index = CheckedLocalIndex(L, arg + 2);
    if (lua_isfunction(L, arg + 1)) { // a function's parameters
        lua_pushvalue(L, arg + 1);
        lua_pushstring(L, lua_getlocal(L, nullptr, index));
        return 1;
    }
    lua_Debug ar;
    if (!lua_getstack(L1, luaL_checkint(L, arg + 1), &ar))
        return luaL_argerror(L, arg + 1, "level out of range");
    if (L1 != L && !lua_checkstack(L1, 1)) return luaL_error(L, "stack overflow");
    const char* name = lua_getlocal(L1, &ar, index);
    if (name == nullptr) {
        lua_pushnil(L);
        return 1;
    }
    lua_xmove(L1, L, 1);
    lua_pushstring(L, name);
    lua_pushvalue(L, -2);
    return 2;
}

int DebugSetLocal(lua_State* L) {
    int arg;
    lua_State* L1 = DebugThread(L, &arg);
    const int index = CheckedLocalIndex(L, arg + 2);
    lua_Debug ar;
    if (!lua_getstack(L1, luaL_checkint(L, arg + 1), &ar))
        return luaL_argerror(L, arg + 1, "level out of range");
    luaL_checkany(L, arg + 3);
    lua_settop(L, arg + 3);
    if (L1 != L && !lua_checkstack(L1, 1)) return luaL_error(L, "stack overflow");
    lua_xmove(L, L1, 1);
    lua_pushstring(L, lua_setlocal(L1, &ar, index));
    return 1;
}

// debug.setupvalue on a C function would replace what the function keeps for itself (a
// coroutine.wrap's thread, a string.gmatch's position), which it reads back unchecked.
int DebugSetUpvalue(lua_State* L) {
    luaL_checkany(L, 3);
    lua_settop(L, 3);
    const int index = luaL_checkint(L, 2);
    luaL_checktype(L, 1, LUA_TFUNCTION);
    luaL_argcheck(L, !lua_iscfunction(L, 1), 1, "Lua function expected");
    const char* name = lua_setupvalue(L, 1, index);
    if (name == nullptr) return 0;
    lua_pushstring(L, name);
    return 1;
}

void GuardLoaders(lua_State* L) {
    lua_pushglobaltable(L);
    lua_pushcfunction(L, &LoadTextOnly);
    lua_setfield(L, -2, "load");
    lua_getfield(L, -1, "loadstring");
    const bool hasLoadString = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (hasLoadString) {
        lua_pushcfunction(L, &LoadTextOnly);
        lua_setfield(L, -2, "loadstring");
    }
    lua_pop(L, 1);
    lua_getglobal(L, LUA_DBLIBNAME);
    if (lua_istable(L, -1)) {
        lua_pushcfunction(L, &DebugGetLocal);
        lua_setfield(L, -2, "getlocal");
        lua_pushcfunction(L, &DebugSetLocal);
        lua_setfield(L, -2, "setlocal");
        lua_pushcfunction(L, &DebugSetUpvalue);
        lua_setfield(L, -2, "setupvalue");
    }
    lua_pop(L, 1);
}

} // namespace

LuaClientBase::LuaClientBase(const svrClientParm* record, goGameObject* ownerObject, LuaHeap* clientHeap)
    : goClient(record, ownerObject), heap(clientHeap) {
    Ranmar_SeedFromTime(&random);
    static uint32_t s_classType = 0;
    TypedHandle_CreateTracked(&typedHandle, nullptr, this, &s_classType);
}

LuaClientBase::~LuaClientBase() {
    destroying_ = true;
    FreeBlob(&hardPickle);
    FreeBlob(&softPickle);
    FreeBlob(&startConfig);
    // The derived part is gone: no virtual operation and no package clean-up from here.
    EndVM(nullptr, false);
    TypedHandle_Release(typedHandle);
}

LuaClientBase* LuaClientBase::FromState(lua_State* L) {
    void* user = nullptr;
    if (L == nullptr || lua_getallocf(L, &user) != &LuaClientBase::LuaAlloc) return nullptr;
    return static_cast<LuaClientBase*>(user);
}

const char* LuaClientBase::DisplayName() const {
    if (destroying_) return "<client being destroyed>"; // its package is no longer reachable
    if (owner != nullptr) {
        const char* name = owner->GetName();
        return name[0] != '\0' ? name : "<object>";
    }
    const wadContext* package = GetWadContext();
    return package != nullptr ? package->ChunkName() : "<no package>";
}

// Blobs

LuaBlob* LuaClientBase::NewBlob(const void* data, uint32_t length) {
    auto* blob = heap != nullptr ? static_cast<LuaBlob*>(heap->Alloc(LuaBlob::SizeFor(length))) : nullptr;
    if (blob == nullptr) {
        LuaLog(state, 2, "%s: no room in its Lua heap for a blob of %u bytes; it is not kept", DisplayName(),
               length);
        return nullptr;
    }
    blob->length = length;
    if (length != 0) std::memcpy(blob->Bytes(), data, length);
    return blob;
}

void LuaClientBase::FreeBlob(LuaBlob** blob) {
    if (*blob != nullptr && heap != nullptr) heap->Free(*blob);
    *blob = nullptr;
}

void LuaClientBase::SetStartConfig(const void* data, uint32_t length) {
    FreeBlob(&startConfig);
    if (length != 0) startConfig = NewBlob(data, length);
}

void LuaClient_SetSpawnArgs(LuaClientBase* client, const void* bytes, uint32_t length) {
    if (client == nullptr) return;
    client->SetStartConfig(bytes, bytes != nullptr ? length : 0);
}

void LuaClientBase::StorePickleBlob(const void* data, uint32_t length, bool soft) {
    LuaBlob*& slot = soft ? softPickle : hardPickle;
    // Copied first: the data may be the replaced blob's own bytes.
    LuaBlob* fresh = NewBlob(data, length);
    FreeBlob(&slot);
    slot = fresh;
}

bool LuaClientBase::CopyPickleBlob(void* buffer, uint32_t capacity, uint32_t* length, bool soft) const {
    const LuaBlob* blob = soft ? softPickle : hardPickle;
    *length = blob != nullptr ? blob->length : 0;
    if (blob == nullptr || blob->length > capacity) return false;
    std::memcpy(buffer, blob->Bytes(), blob->length);
    return true;
}

// Attaching

void LuaClientBase::Attach(LuaContext* attachTo) {
    attached = 1;
    context = attachTo;
    if (state == nullptr) CreateVM();
    if (state == nullptr) return; // the pickles wait for a VM
    if (LuaBlob* blob = hardPickle) {
        hardPickle = nullptr;
        Unpickle(blob->Bytes(), blob->length);
        FreeBlob(&blob);
    }
    if (LuaBlob* blob = softPickle) {
        softPickle = nullptr;
        SoftUnpickle(blob->Bytes(), blob->length);
        FreeBlob(&blob);
    }
}

void LuaClientBase::Detach() {
    context = nullptr;
}

// The VM

void LuaClientBase::EnsureVM() {
    if (state == nullptr) CreateVM();
}

void LuaClientBase::CreateVM() {
    if (state != nullptr) return;
    state = lua_newstate(&LuaClientBase::LuaAlloc, this);
    if (state == nullptr) {
        LuaLog(nullptr, 2, "%s: its Lua heap has no room for a VM", DisplayName());
        return;
    }
    const LuaNeighbourHooks& hooks = LuaNeighbours();
    if (hooks.refTrackerAttach != nullptr) hooks.refTrackerAttach(state, owner);
    lua_atpanic(state, &LuaPanicHandler);
    lua_gc(state, LUA_GCSTOP, 0); // never restarted: the GC scheduler steps it
    wadContext* package = GetWadContext();
    ScopedOwningPackage current(package);
    SetUpVM(package);
    ApplyStartConfig();
    OnVMCreated();
    LuaRunMainChunks(package, state);
    lua_gc(state, LUA_GCCOLLECT, 0);
    OnScriptsLoaded();
}

void LuaClientBase::SetUpVM(wadContext* package) {
    lua_State* L = state;
    static const luaL_Reg kLibraries[] = {
        {"_G", &luaopen_base},
        {LUA_LOADLIBNAME, &luaopen_package},
        {LUA_COLIBNAME, &luaopen_coroutine},
        {LUA_TABLIBNAME, &luaopen_table},
        {LUA_STRLIBNAME, &luaopen_string},
        {LUA_BITLIBNAME, &luaopen_bit32},
        {LUA_MATHLIBNAME, &luaopen_math},
        {LUA_DBLIBNAME, &luaopen_debug},
        {kCmsgpackModuleName, &luaopen_cmsgpack},
    };
    for (const luaL_Reg& library : kLibraries) {
        luaL_requiref(L, library.name, library.func, 1);
        lua_pop(L, 1);
    }
    CloseFileAccess(L);
    GuardLoaders(L);
    luaL_getsubtable(L, LUA_REGISTRYINDEX, "_PRELOAD");
    lua_pushcfunction(L, &luaopen_socket_core);
    lua_setfield(L, -2, "socket.core");
    lua_pop(L, 1);

    // The slot exists from the start, so installing a queue later allocates nothing.
    lua_pushboolean(L, 0);
    lua_setfield(L, LUA_REGISTRYINDEX, kLuaRequestQueueKey);
    LuaSetCoreGlobals(L);
    lua_newtable(L);
    lua_setglobal(L, "__hook_thunks");

    LuaCreateMemoTables(L);

    luaL_getsubtable(L, LUA_REGISTRYINDEX, "_PRELOAD");
    LuaRegisterDependencyPreloaders(package, L);
    LuaRegisterPreloaders(package, L);
    lua_pop(L, 1);

    lua_pushcfunction(L, &OpenCodeSideModules);
    lua_call(L, 0, 0);
}

void LuaClientBase::ApplyStartConfig() {
    if (startConfig == nullptr || state == nullptr) return;
    lua_State* L = state;
    lua_getglobal(L, kCmsgpackModuleName);
    lua_getfield(L, -1, "unpack");
    lua_pushlstring(L, reinterpret_cast<const char*>(startConfig->Bytes()), startConfig->length);
    // Package or save data: a malformed blob must not reach the panic handler.
    if (lua_pcall(L, 1, 1, 0) == LUA_OK) {
        lua_setglobal(L, "StartConfig");
    } else {
        LuaLog(L, 2, "%s: the start configuration cannot be read: %s", DisplayName(),
               lua_isstring(L, -1) ? lua_tostring(L, -1) : "(no message)");
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

void* LuaClientBase::LuaAlloc(void* user, void* block, size_t oldSize, size_t newSize) {
    auto* client = static_cast<LuaClientBase*>(user);
    LuaHeap* clientHeap = client->heap;
    if (newSize == 0) {
        if (block != nullptr) clientHeap->Free(block);
        return nullptr;
    }
    // Never in place: a new block, the smaller size copied, the old block freed.
    void* fresh = clientHeap != nullptr ? clientHeap->Alloc(newSize) : nullptr;
    if (fresh != nullptr) {
        if (block != nullptr) {
            std::memcpy(fresh, block, oldSize < newSize ? oldSize : newSize);
            clientHeap->Free(block);
        }
        return fresh;
    }
    // Lua relies on a shrink never failing: the old block serves.
    if (block != nullptr && newSize <= oldSize) return block;
    LuaReportOutOfMemory(client, oldSize, newSize);
    return nullptr;
}
