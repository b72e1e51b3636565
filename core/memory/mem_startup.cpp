/*
 * Brings the memory system up once, in a fixed order: the adapter scan bounds the texture size,
 * then the two heaps, the two address ranges and the pools are made, and the remaining page budget
 * is stored last so that it reflects the pages counted on the way. Later steps lean on earlier
 * ones: the texture limit must be settled before its range is sized, and "Root" must exist before
 * the dynamic chunks are carved from it. The heap accessors return null until Mem_Startup has run.
 */
#include "core/memory/mem_startup.h"

#include "core/memory/global_operators.h"
#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/memory/mem_config.h"
#include "core/memory/mem_pool.h"
#include "core/memory/mem_tag.h"
#include "core/memory/pooled_list.h"
#include "core/memory/split_range.h"
#include "core/memory/texture_page_pool.h"
#include "core/system/debug_output.h"
#include "core/threads/thread.h"
#include "shim/d3d11/adapter_settings.h"
#include "shim/win32/exception.h"

#include <new>

namespace {

constexpr uint64_t kStartVideoMemory = 2 * kMiB;
constexpr uint64_t kSmallAdapterMemory = 0x20000000; // 512 MB
constexpr uint32_t kDynamicChunksBytes = 0x2000440;
constexpr int kMaxScannedAdapters = 16;

bool g_started = false;
HeapZone* g_root = nullptr;
HeapZone* g_surfaces = nullptr;
SplitRange* g_streaming = nullptr;
SplitRange* g_texture = nullptr;

} // namespace

// The inputs are PCI vendor ids. The adapter scan singles out classes 0 and 1 and treats 2 and 3
// alike.
int Mem_VendorClass(uint32_t vendorId) {
    switch (vendorId) {
    case 0x10DE:
        return 0;
    case 0x1002:
    case 0x1022:
        return 1;
    case 0x8086:
        return 2;
    default:
        return 3;
    }
}

// Walks the adapters in enumeration order. Without an explicit adapter, a class 0 adapter ends the
// scan when forceNvidia or a nonzero adapterSetting asks for it, and a class 1 adapter ends it
// unless forceNvidia comes with adapterSetting 1. With no factory, the 2 MiB start value is
// returned.
uint64_t Mem_ScanAdapters() {
    uint64_t video = kStartVideoMemory;
    DxAdapterSettings* settings = Dx_GetAdapterSettings();
    dxgi::IDXGIFactory1* factory = nullptr;
    if (dxgi::CreateDXGIFactory1(&factory) != dxgi::S_OK) return video;
    dxgi::IDXGIAdapter1* adapters[kMaxScannedAdapters] = {};
    int count = Dx_EnumerateAdapters(factory, adapters, kMaxScannedAdapters);
    for (int i = 0; i < count; ++i) {
        dxgi::DXGI_ADAPTER_DESC1 desc;
        if (adapters[i]->GetDesc1(&desc) != dxgi::S_OK) continue;
        const int vendorClass = Mem_VendorClass(desc.VendorId);
        const uint64_t dedicated = desc.DedicatedVideoMemory;
        bool general = false;
        if (settings->explicitAdapter) {
            if (i == settings->adapterIndex) settings->chosenDedicatedVideoMemory = dedicated;
            general = true;
        } else {
            if (settings->forceNvidia || settings->adapterSetting != 0) {
                if (vendorClass == 0) {
                    if (dedicated > video) video = dedicated;
                    break;
                }
                if (settings->forceNvidia && settings->adapterSetting == 1) general = true;
            }
            if (!general) {
                if (vendorClass == 1) {
                    if (dedicated > video) video = dedicated;
                    break;
                }
                general = true;
            }
        }
        if (general) {
            // A figure still at the start value is replaced by this adapter's dedicated memory. At
            // 512 MB dedicated or less, shared memory is used instead: 128 MB dedicated with 8 GB
            // shared gives 8 GB.
            if (video <= kStartVideoMemory) video = dedicated;
            if (dedicated <= kSmallAdapterMemory) video = desc.SharedSystemMemory;
        }
    }
    for (int i = 0; i < count; ++i) adapters[i]->Release();
    factory->Release();
    return video;
}

// An odd megabyte count rounds up to the next even one, and from 1500 on 512 is held back: 4095
// becomes 4096 and then 3584, while 1498 stays as it is.
uint32_t Mem_VideoMemoryMB(uint64_t videoMemory) {
    uint64_t megabytes = videoMemory >> 20;
    if ((videoMemory & (1u << 20)) != 0) megabytes = (megabytes & ~uint64_t(1)) + 2;
    if (megabytes >= 1500) megabytes -= 512;
    return megabytes > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(megabytes);
}

namespace {
sysCriticalSection g_rootLock;
} // namespace

bool Mem_Startup() {
    if (g_started) return false;
    // Set before the work, so a second call is refused even if a step below failed.
    g_started = true;
    MemConfig* config = Mem_GetConfig();

    uint32_t videoMB = Mem_VideoMemoryMB(Mem_ScanAdapters());
    if (videoMB == 0) {
        win32::MessageBoxA(nullptr, "No video memory detected.", "Video Memory Error", win32::MB_OK);
        videoMB = kMinTextureMB;
    }
    // The limit is first lowered to the video memory, then raised to the floor, so the floor wins
    // when the two conflict.
    if (videoMB < config->texture) config->texture = videoMB;
    if (config->texture < kMinTextureMB) config->texture = kMinTextureMB;

    Mem_InitTagTables();

    // "Root" takes a lock: any thread may free a block of it through operator delete, for
    // instance a job freeing what the main thread made, and an unguarded free would race
    // with the main thread's allocations.
    CriticalSection_Init(&g_rootLock, "Root", kCriticalSectionSpin);
    void* rootBase = Mem_AllocPhysicalMem(MemConfig_RootBytes());
    // The heap takes a 32-bit size, so the configured megabytes must stay below 4096.
    g_root = Mem_CreateHeap(rootBase, static_cast<uint32_t>(MemConfig_RootBytes()), "Root", &g_rootLock);
    Mem_PushHeap(g_root);

    void* surfacesBase = Mem_AllocPhysicalMem(MemConfig_SurfacesBytes());
    g_surfaces =
        Mem_CreateHeap(surfacesBase, static_cast<uint32_t>(MemConfig_SurfacesBytes()), "Surfaces", nullptr);

    void* chunks = Mem_HeapAlloc(g_root, kDynamicChunksBytes, 8);
    // The constant is exactly what the builder demands: a 64-byte record, 1024 bytes of alignment
    // slack and 512 chunks of 65536 bytes. A refused allocation arrives as null and is reported
    // here; start-up goes on, and chunk-mode pools then cannot grow.
    if (Mem_BuildDynamicPoolChunks(chunks, kDynamicChunksBytes, g_root) == nullptr)
        tb::DebugPrintf("Mem_Startup: \"Root\" has no room for the dynamic pool chunks\n");

    g_streaming = Mem_PreAllocVirtualAddrRange(MemConfig_StreamingBytes(), "Streaming");
    g_texture = Mem_PreAllocVirtualAddrRange(MemConfig_TextureBytes(), "Texture");
    if (g_texture != nullptr) {
        ScopedHeap inTexture(g_texture);
        void* lockMemory = Mem_Alloc(128, 16);
        if (lockMemory != nullptr) {
            auto* lock = new (lockMemory) sysCriticalSection;
            CriticalSection_Init(lock, "TextureStreamingHeap", kCriticalSectionSpin);
            // Attached after initialisation, so the range never refers to a lock that is not
            // ready.
            g_texture->lock = lock;
        }
    }

    auto* pagePool = static_cast<TexturePagePool*>(Mem_Alloc(sizeof(TexturePagePool), 16));
    uint32_t pages = static_cast<uint32_t>(MemConfig_TextureBytes() / kTexturePageBytes);
    auto* entries = static_cast<uint32_t*>(Mem_GlobalAlloc(sizeof(uint32_t) * (pages == 0 ? 1 : pages), 16));
    if (pagePool != nullptr && entries != nullptr) {
        TexturePagePool_Init(pagePool, entries, pages);
        Mem_SetTexturePagePool(pagePool);
    }
    uint32_t* kinds = Mem_TexturePageKindSizes();
    kinds[0] = 0;
    kinds[1] = 0;
    kinds[2] = kTexturePageBytes;

    // The global list-node pool of the pooled lists, in the main thread's heap.
    Mem_CreateGlobalListNodePool(g_root);

    Mem_StoreRemainingBudget();
    return true;
}

HeapZone* Mem_GetRootHeap() {
    return g_root;
}
HeapZone* Mem_GetSurfacesHeap() {
    return g_surfaces;
}
SplitRange* Mem_GetStreamingHeap() {
    return g_streaming;
}
SplitRange* Mem_GetTextureHeap() {
    return g_texture;
}
