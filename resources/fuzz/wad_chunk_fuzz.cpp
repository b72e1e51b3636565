// libFuzzer target of the chunk reader: each input is streamed as an embedded package through
// the loader and every handler, then whatever it built is released. Handlers see each payload
// in a buffer of exactly its length, so that the address sanitiser catches a read past it.
#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/memory/mem_config.h"
#include "core/memory/mem_startup.h"
#include "core/system/assert.h"
#include "core/system/debug_output.h"
#include "core/text/hash_id_tree.h"
#include "core/text/string_hash.h"
#include "core/threads/thread.h"
#include "core/threads/thread_init.h"
#include "framework/server/svr_globals.h"
#include "resources/detail/loader_state.h"
#include "resources/external_file_loader.h"
#include "resources/name_registry.h"
#include "resources/wad_context.h"
#include "resources/wad_finish.h"
#include "resources/wad_server.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

WadChunkHandler g_real[kWadChunkTypeCount];
HeapZone* g_inputHeap = nullptr;

template <int kType> bool ExactCopy(WadChunkHeader* header, void* payload) {
    if (payload == nullptr || header->length == 0) return g_real[kType](header, payload);
    void* copy = std::malloc(header->length);
    std::memcpy(copy, payload, header->length);
    WadChunkHeader seen = *header;
    seen.flags &= ~(kWadChunkFlagLoaderOwned | kWadChunkFlagAdopted); // the handler copies what it keeps
    const bool answer = g_real[kType](&seen, copy);
    std::free(copy);
    return answer;
}

template <int... kTypes> void WrapHandlers(std::integer_sequence<int, kTypes...>) {
    ((g_real[kTypes] = WadChunk_GetHandler(kTypes),
      g_real[kTypes] != nullptr && kTypes != kWadChunkCacheRecord
          ? (void)WadChunk_SetHandler(kTypes, &ExactCopy<kTypes>)
          : (void)0),
     ...);
}

void Quiet(const char*) {}
bool NoStopOnAssert(const tb::AssertionReport& report) {
    std::fprintf(stderr, "ASSERT %s: %s\n", report.site->expression, report.message);
    std::abort();
}

wadServer* Setup() {
    Thread_RegisterMain();
    ThreadInit_Run();
    tb::SetAssertHandler(&NoStopOnAssert);
    tb::SetDebugSink(&Quiet);
    MemConfig* config = Mem_GetConfig();
    config->root = 64;
    config->surfaces = 4;
    config->streaming = 8;
    config->texture = 16;
    config->frame = 8;
    Mem_Startup();
    alignas(16) static unsigned char nodes[1 << 20];
    HashIdNodePool_Init(nodes, sizeof nodes);
    NameRegistry_CreatePermanent();
    auto* wads = new wadServer;
    wads->Register();
    wads->ClearBusy();
    ExternalFileLoader_Init();
    WrapHandlers(std::make_integer_sequence<int, kWadChunkTypeCount>{});
    // Each input borrows from a heap of its own, emptied after it.
    constexpr uint32_t kInputHeap = 32u << 20;
    g_inputHeap = Mem_CreateHeap(std::aligned_alloc(4096, kInputHeap), kInputHeap, "FuzzInput", nullptr);
    return wads;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static wadServer* wads = Setup();
    if (size > (64u << 20)) return 0;
    // The input as the embedded file "FILE_fuzz" {u32 size, bytes}, of exactly its size.
    auto* blob = static_cast<uint8_t*>(std::malloc(4 + size));
    const uint32_t length = static_cast<uint32_t>(size);
    std::memcpy(blob, &length, 4);
    if (size > 0) std::memcpy(blob + 4, data, size);
    NameRegistry_GetPermanent()->AddHash(StringHash64NoCase("FILE_fuzz"), blob, kRegistryData);
    Mem_PushHeap(g_inputHeap);
    ExternalFileLoader_LoadEmbedded("fuzz", kWadLoadSync);
    {
        svrImmediateScope immediate;
        wads->DestroyAllContexts();
    }
    Mem_PopHeap();
    // What the input registered while no package was current goes with the registry and heap.
    NameRegistry_CreatePermanent();
    Mem_ResetHeap(g_inputHeap);
    WadChunkHandlers_ResetParents();
    wadSetCollectingWad(nullptr);
    svrResetParmPools();
    std::free(blob);
    return 0;
}
