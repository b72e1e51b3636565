/*
 * Runs a package's main Lua chunks in a short-lived VM whose heap and client object both come from
 * that package's own heap zone. The callback must be installed before packages load, since the run
 * looks only for chunks already registered with the package.
 */
#include "app/lua_boot_scripts.h"

#include "app/seams.h"
#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "lua/lua_heap.h"
#include "lua/lua_plain_client.h"
#include "lua/lua_script_chunk.h"
#include "resources/wad_chunk.h"
#include "resources/wad_context.h"

#include <new>

namespace {

constexpr uint32_t kBootScriptHeapBytes = 512u << 10;

} // namespace

void LuaBootScripts_Install() {
    Wad_SetLuaChunkCallback(&LuaChunkLoadedCallback);
}

void LuaBootScripts_Run(wadContext* package) {
    Seam(eSeam::kLuaBootScripts);
    if (package == nullptr || LuaFirstMainChunk(package) == nullptr) return;
    HeapZone* zone = package->scope.heap;
    void* region = zone != nullptr ? Mem_HeapAlloc(zone, kBootScriptHeapBytes, 16) : nullptr;
    void* memory = zone != nullptr ? Mem_HeapAlloc(zone, sizeof(LuaPlainClient), 16) : nullptr;
    // Both blocks are needed; a missing zone or a single failed allocation ends in the log line,
    // and whichever block was obtained is still freed below.
    if (region != nullptr && memory != nullptr) {
        LuaHeap heap;
        heap.Init(region, kBootScriptHeapBytes, StringHash64NoCase("LUA_LEVEL_MEMORY"));
        auto* client = new (memory) LuaPlainClient(package, &heap);
        client->Attach(nullptr);
        if (client->state != nullptr)
            tb::DebugPrintf("Lua: %s's main chunks ran in a VM of %u KiB (%llu bytes in use)\n",
                            package->ChunkName(), kBootScriptHeapBytes >> 10,
                            static_cast<unsigned long long>(heap.InUse()));
        // Placement new needs this explicit destructor call, and it must precede the frees because
        // the client lives in one block and its VM's heap in the other.
        client->~LuaPlainClient();
    } else {
        tb::DebugPrintf("Lua: no room in %s's heap for its scripts' VM\n", package->ChunkName());
    }
    if (memory != nullptr) Mem_HeapFree(zone, memory);
    if (region != nullptr) Mem_HeapFree(zone, region);
}
