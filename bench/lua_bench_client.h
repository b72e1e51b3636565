// A Lua VM for a benchmark set up as the game's script VMs are: on its own package heap through
// the client's allocator, its collector stopped. Made once a process and never freed.
#pragma once

#include "lua/clients/lua_plain_client.h"
#include "lua/lua_heap.h"

#include <cstdint>
#include <cstdlib>

inline LuaPlainClient* MakeBenchLuaClient(uint32_t heapBytes) {
    auto* heap = new LuaHeap;
    heap->Init(std::aligned_alloc(16, heapBytes), heapBytes, 0);
    auto* client = new LuaPlainClient(nullptr, heap);
    client->CreateVM();
    return client;
}
