// The end of a VM: its shutdown hooks and clean-ups in one request scope, then the heap reset
// that keeps the start configuration and the pickles. The VM is never closed: its objects are
// abandoned with the heap.
#include "core/memory/alloc_scope.h"
#include "core/memory/frame_stack.h"
#include "core/memory/global_operators.h"
#include "framework/script/lua_class_desc.h"
#include "lua/clients/lua_client_base.h"
#include "lua/clients/lua_script_chunk.h"
#include "lua/hooks/lua_hooks.h"
#include "lua/hooks/lua_object_hooks.h"
#include "lua/lua_api.h"
#include "lua/lua_heap.h"
#include "lua/lua_monitor.h"
#include "lua/lua_neighbours.h"
#include "lua/lua_values.h"
#include "lua/pickle/lua_blob.h"
#include "lua/requests/scoped_lua_request_queue.h"

#include <cstring>

namespace {

constexpr char kOnAIShutdown[] = "OnAIShutdown";

// Memory for the blobs while the heap resets: the calling thread's frame stack, or the engine's
// allocator when the thread has no frame stack with room.
class BlobScratch {
public:
    explicit BlobScratch(uint64_t bytes) {
        if (bytes == 0) return;
        FrameStackAllocator* stack = FrameStack_Current();
        if (stack != nullptr && stack->offset >= 0 &&
            uint64_t(stack->capacity) - uint64_t(stack->offset) >= bytes + 16) {
            bookmark_ = FrameStackBookmark_Take(stack);
            base_ = static_cast<uint8_t*>(FrameStack_Alloc(stack, static_cast<uint32_t>(bytes), 16));
        } else {
            base_ = static_cast<uint8_t*>(Mem_GlobalAlloc(bytes, 16));
            global_ = base_ != nullptr;
        }
    }
    ~BlobScratch() {
        if (global_)
            Mem_GlobalFree(base_);
        else if (bookmark_.stack != nullptr)
            FrameStackBookmark_Restore(&bookmark_);
    }
    BlobScratch(const BlobScratch&) = delete;
    BlobScratch& operator=(const BlobScratch&) = delete;
    uint8_t* Base() const { return base_; }

private:
    FrameStackBookmark bookmark_{nullptr, 0};
    uint8_t* base_ = nullptr;
    bool global_ = false;
};

uint64_t Align16(uint64_t value) {
    return (value + 15) & ~uint64_t(15);
}

// Leaves the registry table on the stack when it holds an entry; else leaves nothing.
bool NonEmptyRegistryTable(lua_State* L, const char* name) {
    lua_getfield(L, LUA_REGISTRYINDEX, name);
    if (lua_istable(L, -1)) {
        lua_pushnil(L);
        if (lua_next(L, -2) != 0) {
            lua_pop(L, 2);
            return true;
        }
    }
    lua_pop(L, 1);
    return false;
}

// Every box registered for clean-up whose class has a clean-up handler. The entries are taken
// out first, so a handler may change the table.
void RunUdataCleanups(lua_State* L) {
    // An empty table costs no allocation: a VM whose heap is exhausted still shuts down.
    if (!NonEmptyRegistryTable(L, "__udata_cleanup")) return;
    lua_newtable(L);
    int count = 0;
    lua_pushnil(L);
    while (lua_next(L, -3) != 0) lua_rawseti(L, -3, ++count);
    for (int i = 1; i <= count; ++i) {
        lua_rawgeti(L, -1, i);
        const LuaClassDesc* desc = LuaFindCodeSideClass(L, -1);
        if (desc != nullptr && desc->m_cleanup != nullptr) desc->m_cleanup(L, lua_gettop(L));
        lua_pop(L, 1);
    }
    lua_pop(L, 2);
}

// Every key of "__pinned_alloc_cleanup" that is a C function, called with no arguments.
void RunPinnedAllocCleanups(lua_State* L) {
    if (!NonEmptyRegistryTable(L, "__pinned_alloc_cleanup")) return;
    lua_newtable(L);
    int count = 0;
    lua_pushnil(L);
    while (lua_next(L, -3) != 0) {
        lua_pop(L, 1);
        if (!lua_iscfunction(L, -1)) continue;
        lua_pushvalue(L, -1);
        lua_rawseti(L, -3, ++count);
    }
    for (int i = 1; i <= count; ++i) {
        lua_rawgeti(L, -1, i);
        lua_call(L, 0, 0);
    }
    lua_pop(L, 2);
}

} // namespace

void LuaClientBase::ShutdownVM() {
    if (state != nullptr) EndVM(GetWadContext(), false);
}

void LuaClientBase::EndVM(wadContext* package, bool fromDestructor) {
    if (state == nullptr) return;
    lua_State* L = state;
    const LuaNeighbourHooks& hooks = LuaNeighbours();
    const bool started = hooks.serverStarted != nullptr && hooks.serverStarted();
    const int inUse = lua_gc(L, LUA_GCCOUNT, 0) * 1024 + lua_gc(L, LUA_GCCOUNTB, 0);
    LuaLog(L, 1, "LUA (server %s) ** Shutting down Lua VM. %d/%d bytes were in use.",
           started ? "started" : "NOT started", inUse, heap != nullptr ? static_cast<int>(heap->size) : 0);
    {
        ScopedLuaRequestQueueImmediate scope(this);
        if (ClientKind() == kLuaClientObject && owner != nullptr) {
            LuaSubObjectClient* subObject = nullptr;
            LuaClientBase* script = LuaFindGameObjectClient(owner, &subObject);
            if (script != nullptr && script->IsLive()) {
                const int top = lua_gettop(script->state);
                if (subObject != nullptr)
                    LuaCallHook(script, subObject, kOnAIShutdown, 0, top);
                else if (LuaPushHookWithGameObject(script, owner, kOnAIShutdown))
                    LuaCallHook(script, nullptr, kOnAIShutdown, 0, top);
            }
        }
        RunUdataCleanups(L);
        if (package != nullptr && hooks.cleanUpWaypoints != nullptr) hooks.cleanUpWaypoints(package);
        RunPinnedAllocCleanups(L);
        if (hooks.releaseMonitors != nullptr)
            hooks.releaseMonitors(L);
        else
            Monitor_ReleaseForState(L);
    }
    if (owner != nullptr && hooks.removeBlackboard != nullptr) hooks.removeBlackboard(owner);
    if (!fromDestructor) OnVMShutdown();
    state = nullptr;
    attached = 0;
    ResetHeapKeepingBlobs();
}

void LuaClientBase::ResetHeapKeepingBlobs() {
    if (heap == nullptr) return;
    LuaBlob** blobs[] = {&startConfig, &hardPickle, &softPickle};
    uint64_t bytes = 0;
    for (LuaBlob** blob : blobs)
        if (*blob != nullptr) bytes += Align16(LuaBlob::SizeFor((*blob)->length));
    BlobScratch scratch(bytes);
    uint8_t* cursor = scratch.Base();
    LuaBlob* copies[3] = {};
    for (int i = 0; i < 3; ++i) {
        LuaBlob* blob = *blobs[i];
        if (blob == nullptr) continue;
        if (cursor == nullptr) {
            LuaLog(nullptr, 2, "%s: no memory to keep a blob of %u bytes across the heap reset",
                   DisplayName(), blob->length);
            continue;
        }
        copies[i] = reinterpret_cast<LuaBlob*>(cursor);
        std::memcpy(cursor, blob, LuaBlob::SizeFor(blob->length));
        cursor += Align16(LuaBlob::SizeFor(blob->length));
    }
    for (LuaBlob** blob : blobs) *blob = nullptr;
    heap->Reset();
    for (int i = 0; i < 3; ++i)
        if (copies[i] != nullptr) *blobs[i] = NewBlob(copies[i]->Bytes(), copies[i]->length);
}
