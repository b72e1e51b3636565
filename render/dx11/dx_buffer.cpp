/*
 * Creates GPU buffers with their views and lets records with the same source pointer share one
 * Direct3D buffer. CreateAsync clears the result fields, prepares any read-back copy and tries
 * AsyncBufferManager::Share; a shared record gets a twin pointer to the entry's master, while any
 * other record has its objects made at once on the calling thread. Readers reach the record that
 * holds the objects through GetObjects and wait on its pending flag. Release gives back a record's
 * own objects or drops one user of the entry, and the last user gives back the master.
 */
#include "render/dx11/dx_buffer.h"

#include "core/memory/heap_stack.h"
#include "core/threads/critical_section.h"
#include "render/dx11/dx_check.h"
#include "render/dx11/dx_device.h"
#include "render/dx11/dx_memory_pools.h"
#include "render/dx11/dx_pixel_format.h"
#include "render/dx11/dx_rb_tree.h"
#include "render/dx11/dx_release_queue.h"
#include "render/dx11/dx_resource_queue.h"
#include "render/dx11/dx_tables.h"
#include "shim/d3d11/device.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// The first pair covers records that own their objects, the second pair the shared masters. A
// master is in one pair at a time and changes pairs just before it is released.
struct DxBufCounters {
    std::atomic<uint64_t> count{0};
    std::atomic<uint64_t> bytes{0};
    std::atomic<uint64_t> sharedCount{0};
    std::atomic<uint64_t> sharedBytes{0};
};
DxBufCounters g_dxBufCounters;

// One share entry: tree links and key (the source pointer), users, and the master that owns
// the Direct3D objects.
struct DxShareEntry {
    // Must stay the first member: DxBufFindEntry casts a node pointer straight to its entry.
    DxRbNode node;
    // Number of records attached through their twin pointer; changed only under the sharing lock.
    int64_t count;
    DxBuffer master;
};
// Entries are built inside fixed-size pool nodes, so a DxBuffer that grows too large stops the
// build here instead of overrunning the next node.
static_assert(sizeof(DxShareEntry) <= DxNodePool::kDefaultNodeSize);

// The lock guards the tree, the pool and `built`. `tree` is the head node, which also stands for
// the end of a search.
struct DxBufferSharing {
    sysCriticalSection lock;
    bool built = false;
    DxRbNode tree;
    DxNodePool pool;
    void* storage = nullptr;
    DxVirtualMemoryPool* memory = nullptr;
};
DxBufferSharing g_dxSharing;
// The manager's page pool lives in place: nothing of the manager is in the engine heaps.
alignas(DxVirtualMemoryPool) unsigned char g_dxSharingMemory[sizeof(DxVirtualMemoryPool)];
// Can be read without the lock, which matters because Init is what constructs that lock. The
// release store and acquire loads make the built tables visible to whoever reads true.
std::atomic<bool> g_dxSharingBuilt{false};

uint64_t DxBufSize(const DxBuffer* buffer) {
    // A negative size counts as 0 instead of turning into a huge unsigned number.
    return buffer->size > 0 ? static_cast<uint64_t>(buffer->size) : 0;
}

void DxBufAdd(std::atomic<uint64_t>& counter, int64_t delta) {
    // A negative delta wraps modulo 2^64, so adding -1 as an unsigned value subtracts 1.
    counter.fetch_add(static_cast<uint64_t>(delta), std::memory_order_relaxed);
}

// Releases a buffer that owns its objects: counters, data copy, objects, result fields.
void DxBufReleaseOwned(DxBuffer* buffer) {
    DxBufAdd(g_dxBufCounters.count, -1);
    // The size is read again here, so it must not change between creation and release or the byte
    // total drifts.
    DxBufAdd(g_dxBufCounters.bytes, -static_cast<int64_t>(DxBufSize(buffer)));
    DxReleaseQueue& queue = DxGetReleaseQueue();
    // Memory the caller passed to CreateAsync is not freed; only a block allocated there has the
    // owned mark.
    if (buffer->dataCopyOwned != 0) queue.Free(buffer->dataCopy);
    buffer->dataCopy = nullptr;
    buffer->dataCopyLength = 0;
    buffer->dataCopyOwned = 0;
    queue.Release(buffer->buffer);
    queue.Release(buffer->uav);
    queue.Release(buffer->srv);
    buffer->buffer = nullptr;
    buffer->uav = nullptr;
    buffer->srv = nullptr;
}

DxShareEntry* DxBufFindEntry(const void* source) {
    DxRbNode* node = DxRbTree::LowerBound(&g_dxSharing.tree, reinterpret_cast<uintptr_t>(source));
    // LowerBound gives the first key not below the pointer, or the head node when there is none,
    // so an exact match still has to be checked.
    if (node == &g_dxSharing.tree || node->key != reinterpret_cast<uintptr_t>(source)) return nullptr;
    return reinterpret_cast<DxShareEntry*>(node);
}

} // namespace

bool DxBuffer::CreateAsync(DxBuffer* buffer, void* data, uint32_t length) {
    buffer->buffer = nullptr;
    buffer->uav = nullptr;
    buffer->srv = nullptr;
    buffer->dataCopy = nullptr;
    buffer->dataCopyLength = 0;
    buffer->dataCopyOwned = 0;
    // Set before the record can be handed on, so that a waiter does not take the null objects for
    // finished ones.
    buffer->pending.store(1, std::memory_order_release);
    // The source pointer is the sharing key, so a record without a source cannot be shared,
    // whatever its flag says.
    buffer->shareable = (buffer->flags & kDxBufShare) != 0 && buffer->source != nullptr ? 1 : 0;
    buffer->reserved1 = 0;
    buffer->twin = nullptr;

    if (buffer->usage == kDxBufUsageReadBack) {
        if (data != nullptr) {
            buffer->dataCopy = data;
            buffer->dataCopyLength = length;
        } else if (buffer->size > 0) {
            buffer->dataCopy = std::malloc(DxBufSize(buffer));
            // A failed allocation leaves length 0 and no ownership, and creation goes on without a
            // CPU copy.
            buffer->dataCopyLength = buffer->dataCopy != nullptr ? static_cast<uint32_t>(buffer->size) : 0;
            buffer->dataCopyOwned = buffer->dataCopy != nullptr ? 1 : 0;
        }
        // The source holds the buffer's size: never read past it.
        if (buffer->source != nullptr && buffer->dataCopy != nullptr) {
            // The smaller of the two lengths: a 256-byte copy of a 1,024-byte buffer receives 256
            // bytes.
            const uint64_t bytes = buffer->dataCopyLength < DxBufSize(buffer) ? buffer->dataCopyLength : DxBufSize(buffer);
            std::memcpy(buffer->dataCopy, buffer->source, bytes);
        }
    }
    // A shared record stops here: its master is counted and created by Share. False also covers a
    // full pool, and then the record gets objects of its own.
    if (AsyncBufferManager::Share(buffer)) return true;

    DxBufAdd(g_dxBufCounters.count, 1);
    DxBufAdd(g_dxBufCounters.bytes, static_cast<int64_t>(DxBufSize(buffer)));
    CreateObjects(buffer);
    MarkReady(buffer);
    return true;
}

void DxBuffer::CreateObjects(DxBuffer* buffer) {
    d3d11::D3D11_BUFFER_DESC desc{};
    desc.ByteWidth = static_cast<uint32_t>(DxBufSize(buffer));
    desc.BindFlags = DxBufferBindFlags(buffer->kind);
    uint32_t stride = buffer->stride > 0 ? static_cast<uint32_t>(buffer->stride) : 0;
    const uint8_t kind = buffer->kind;
    // Without a pixel format these kinds become structured buffers, whose elements are defined by
    // the stride alone.
    if ((kind == kDxBufKindReadWrite || kind == kDxBufKindReadOnlyCopy || kind == kDxBufKindReadOnlyMapped ||
         kind == kDxBufKindReadWriteViews) &&
        buffer->format == kPixelNone)
        desc.MiscFlags |= d3d11::D3D11_RESOURCE_MISC_BUFFER_STRUCTURED;
    // A buffer with unordered access also gets a shader view. The default stride of 4 makes 64
    // bytes count as 16 elements.
    if ((desc.BindFlags & d3d11::D3D11_BIND_UNORDERED_ACCESS) != 0) {
        desc.BindFlags |= d3d11::D3D11_BIND_SHADER_RESOURCE;
        if (stride == 0) stride = 4;
    }
    desc.StructureByteStride = stride;
    if ((buffer->flags & kDxBufDrawIndirect) != 0) desc.MiscFlags |= d3d11::D3D11_RESOURCE_MISC_DRAWINDIRECT_ARGS;
    switch (buffer->usage) {
    case kDxBufUsageCpuWrite:
        // Dynamic buffers can be mapped for writing by the CPU; the read-only copy kind stays in
        // default memory without CPU access.
        if (kind != kDxBufKindReadOnlyCopy) {
            desc.Usage = d3d11::D3D11_USAGE_DYNAMIC;
            desc.CPUAccessFlags = d3d11::D3D11_CPU_ACCESS_WRITE;
        } else {
            desc.Usage = d3d11::D3D11_USAGE_DEFAULT;
        }
        break;
    case kDxBufUsageReadBack:
        desc.Usage = d3d11::D3D11_USAGE_STAGING;
        desc.CPUAccessFlags = d3d11::D3D11_CPU_ACCESS_READ;
        break;
    default:
        // Direct3D demands initial contents for an immutable buffer, so without a source the usage
        // falls back to default.
        desc.Usage = (kind == kDxBufKindVertex || kind == kDxBufKindIndex || kind == kDxBufKindReadOnlyCopy) &&
                             buffer->source != nullptr
                         ? d3d11::D3D11_USAGE_IMMUTABLE
                         : d3d11::D3D11_USAGE_DEFAULT;
        break;
    }
    // The source must hold at least ByteWidth bytes and stay valid until creation has run, which
    // for a queued master is after CreateAsync has returned.
    d3d11::D3D11_SUBRESOURCE_DATA initial{buffer->source, 0, 0};
    d3d11::ID3D11Device* device = DxGetDevice();
    // On this and the next early return the object pointers stay null. The callers mark the record
    // ready all the same, so ready does not mean that a buffer exists.
    if (device == nullptr) return;
    ScopedHeap outside(nullptr);
    d3d11::ID3D11Buffer* made = nullptr;
    if (DxCheckResult(device->CreateBuffer(&desc, buffer->source != nullptr ? &initial : nullptr, &made),
                      "ERROR: Could not create Buffer"))
        return;
    buffer->buffer = made;

    // Element counts: typed views without a stride count elements of their format.
    uint32_t elementSize = stride;
    if (elementSize == 0) {
        const uint32_t bytes = DxPixelBytesPerElement(buffer->format);
        // An unknown format falls back to 4 bytes, which also keeps the division below from
        // dividing by zero.
        elementSize = bytes != 0 && bytes != kDxInvalidElementSize ? bytes : 4;
    }
    // For example 256 bytes with a stride of 16 give 16 elements; a remainder is dropped.
    const uint32_t elements = desc.ByteWidth / elementSize;
    const uint32_t bind = desc.BindFlags;
    const bool vertex = (bind & d3d11::D3D11_BIND_VERTEX_BUFFER) != 0;
    if ((bind & (d3d11::D3D11_BIND_SHADER_RESOURCE | d3d11::D3D11_BIND_UNORDERED_ACCESS)) != 0 && !vertex) {
        d3d11::D3D11_SHADER_RESOURCE_VIEW_DESC view{};
        view.Format = static_cast<dxgi::DXGI_FORMAT>(DxPixelToDxgi(buffer->format));
        view.ViewDimension = d3d11::D3D11_SRV_DIMENSION_BUFFER;
        view.Buffer.FirstElement = 0;
        view.Buffer.NumElements = elements;
        DxCheckResult(device->CreateShaderResourceView(made, &view, &buffer->srv), "ERROR: Could not create SRV for Buffer");
    }
    if ((bind & d3d11::D3D11_BIND_UNORDERED_ACCESS) != 0) {
        d3d11::D3D11_UNORDERED_ACCESS_VIEW_DESC view{};
        view.ViewDimension = d3d11::D3D11_UAV_DIMENSION_BUFFER;
        // A vertex buffer written by compute shaders is viewed as raw 32-bit words, whatever its
        // vertex stride: 96 bytes give 24 elements.
        if (vertex) {
            view.Format = dxgi::DXGI_FORMAT_R32_UINT;
            view.Buffer.NumElements = desc.ByteWidth / 4;
        } else {
            view.Format = static_cast<dxgi::DXGI_FORMAT>(DxPixelToDxgi(buffer->format));
            view.Buffer.NumElements = elements;
            if ((buffer->flags & kDxBufAppend) != 0) view.Buffer.Flags = d3d11::D3D11_BUFFER_UAV_FLAG_APPEND;
        }
        DxCheckResult(device->CreateUnorderedAccessView(made, &view, &buffer->uav),
                      "ERROR: Could not create UAV for Buffer");
    }
}

void DxBuffer::Release(DxBuffer* buffer) {
    if (buffer == nullptr) return;
    // The resource queue may still be creating the objects; releasing before it has finished would
    // pull the record away from under it.
    WaitReady(buffer);
    // A shareable record without a twin is one that Share turned down, so it owns its objects like
    // an unshared one.
    if (buffer->shareable == 0 || buffer->twin == nullptr) {
        DxBufReleaseOwned(buffer);
        return;
    }
    // A sharing record's own read-back copy is its own to give back.
    if (buffer->dataCopyOwned != 0) DxGetReleaseQueue().Free(buffer->dataCopy);
    buffer->dataCopy = nullptr;
    buffer->dataCopyLength = 0;
    buffer->dataCopyOwned = 0;

    DxShareEntry* last = nullptr;
    {
        ScopedCriticalSection guard(&g_dxSharing.lock);
        DxShareEntry* entry = DxBufFindEntry(buffer->source);
        buffer->twin = nullptr;
        if (entry == nullptr) return;
        // The last user takes the entry out of the tree under the lock, so a new buffer with the
        // same source makes a fresh entry instead of joining a dying one.
        if (--entry->count == 0) {
            DxRbTree::Erase(&g_dxSharing.tree, &entry->node);
            last = entry;
        }
    }
    if (last == nullptr) return;
    DxBuffer* master = &last->master;
    DxBufAdd(g_dxBufCounters.sharedCount, -1);
    DxBufAdd(g_dxBufCounters.sharedBytes, -static_cast<int64_t>(DxBufSize(master)));
    // DxBufReleaseOwned subtracts from the owned pair, so the master is moved there first; the two
    // steps cancel out and the totals stay right.
    DxBufAdd(g_dxBufCounters.count, 1);
    DxBufAdd(g_dxBufCounters.bytes, static_cast<int64_t>(DxBufSize(master)));
    DxBufReleaseOwned(master);
    // The lock is taken again only for the pool, so the master's objects are released without
    // holding up other sharers.
    ScopedCriticalSection guard(&g_dxSharing.lock);
    DxNodePool::Free(&g_dxSharing.pool, last);
}

const DxBuffer* DxBuffer::GetObjects(const DxBuffer* buffer) {
    return buffer->twin != nullptr ? buffer->twin : buffer;
}

const DxBuffer* DxBuffer::WaitReady(const DxBuffer* buffer) {
    const DxBuffer* holder = GetObjects(buffer);
    // The acquire load pairs with the release store in MarkReady: whoever sees 0 also sees the
    // object pointers written before it.
    if (holder->pending.load(std::memory_order_acquire) != 0) DxResourceQueue_WaitPending(&holder->pending);
    return holder;
}

bool DxBuffer::IsReady(const DxBuffer* buffer) {
    return GetObjects(buffer)->pending.load(std::memory_order_acquire) == 0;
}

void DxBuffer::MarkReady(DxBuffer* buffer) {
    buffer->pending.store(0, std::memory_order_release);
}

// Copies field by field because the atomic `pending` makes the struct non-assignable. `shareable`
// is left out, so a master stays 0 there and is released as an owner.
void DxBuffer::CopyDescriptor(DxBuffer* to, const DxBuffer* from) {
    to->source = from->source;
    to->size = from->size;
    to->stride = from->stride;
    to->format = from->format;
    to->usage = from->usage;
    to->kind = from->kind;
    to->reserved0 = from->reserved0;
    to->flags = from->flags;
}

// Marks the master ready even when creation failed, so that its waiters wake up and find null
// objects.
void DxBuffer_CreateQueued(DxBuffer* buffer) {
    DxBuffer::CreateObjects(buffer);
    DxBuffer::MarkReady(buffer);
}

void DxBuffer_AbandonQueued(DxBuffer* buffer) {
    DxBuffer::MarkReady(buffer);
}

DxBufferCounters DxBuffer_Counters() {
    // Four separate relaxed loads: the values can come from slightly different moments while other
    // threads create or release.
    return {g_dxBufCounters.count.load(std::memory_order_relaxed), g_dxBufCounters.bytes.load(std::memory_order_relaxed),
            g_dxBufCounters.sharedCount.load(std::memory_order_relaxed),
            g_dxBufCounters.sharedBytes.load(std::memory_order_relaxed)};
}

uint64_t DxBuffer_VideoMemoryBytes() {
    return g_dxBufCounters.bytes.load(std::memory_order_relaxed);
}

void DxGpuMemoryPool_SetupStatics() {
    AsyncBufferManager::Init();
    DxGetTextureVmPool();
}

// AsyncBufferManager

void AsyncBufferManager::Init(uint32_t entries) {
    // The function-local static constructs the lock once, even when several threads arrive
    // together; `built` is then checked under it, so one caller builds the tables.
    static sysCriticalSection* const lock =
        CriticalSection_Construct(&g_dxSharing.lock, "AsyncBufferManager::mLock", kCriticalSectionSpinRender);
    ScopedCriticalSection guard(lock);
    if (g_dxSharing.built) return;
    const uint32_t capacity = entries != 0 ? entries : DxNodePool::kDefaultCapacity;
    g_dxSharing.storage = std::malloc(static_cast<size_t>(capacity) * DxNodePool::kDefaultNodeSize);
    DxNodePool::Init(&g_dxSharing.pool, g_dxSharing.storage, DxNodePool::kDefaultNodeSize,
                     g_dxSharing.storage != nullptr ? capacity : 0);
    DxRbTree::Init(&g_dxSharing.tree);
    g_dxSharing.memory = new (g_dxSharingMemory) DxVirtualMemoryPool();
    g_dxSharing.built = true;
    g_dxSharingBuilt.store(true, std::memory_order_release);
    // Also static, so a rebuild after Shutdown does not register the exit handler again.
    static const bool atExit = std::atexit([] { AsyncBufferManager::Shutdown(); }) == 0;
    (void)atExit;
}

void AsyncBufferManager::Shutdown() {
    // Checked before the lock, which does not exist until Init has run.
    if (!g_dxSharingBuilt.load(std::memory_order_acquire)) return;
    ScopedCriticalSection guard(&g_dxSharing.lock);
    // Entries left are erased; their buffers are their users' to release.
    DxRbTree::Clear(&g_dxSharing.tree);
    // The pool object was built in place in a static array, so its destructor is called by hand
    // and no memory is freed for it.
    g_dxSharing.memory->~DxVirtualMemoryPool();
    g_dxSharing.memory = nullptr;
    std::free(g_dxSharing.storage);
    g_dxSharing.storage = nullptr;
    g_dxSharing.built = false;
    g_dxSharingBuilt.store(false, std::memory_order_release);
}

uint32_t AsyncBufferManager::EntryCount() {
    if (!g_dxSharingBuilt.load(std::memory_order_acquire)) return 0;
    ScopedCriticalSection guard(&g_dxSharing.lock);
    return g_dxSharing.pool.used;
}

bool AsyncBufferManager::Share(DxBuffer* buffer) {
    if (buffer->shareable == 0) return false;
    if (!g_dxSharingBuilt.load(std::memory_order_acquire)) Init();
    DxShareEntry* made = nullptr;
    {
        ScopedCriticalSection guard(&g_dxSharing.lock);
        // Checked again under the lock, since Shutdown can run between the test above and this
        // point.
        if (!g_dxSharing.built) return false;
        DxShareEntry* entry = DxBufFindEntry(buffer->source);
        if (entry == nullptr) {
            void* node = DxNodePool::Alloc(&g_dxSharing.pool);
            if (node == nullptr) return false;
            std::memset(node, 0, sizeof(DxShareEntry));
            entry = new (node) DxShareEntry{};
            entry->node.key = reinterpret_cast<uintptr_t>(buffer->source);
            entry->count = 0;
            // The first buffer's descriptor decides the master; later buffers with the same source
            // join it without a comparison of size, format or usage.
            DxBuffer::CopyDescriptor(&entry->master, buffer);
            // Set before the lock is dropped, so another thread that finds this entry waits for
            // the objects.
            entry->master.pending.store(1, std::memory_order_release);
            DxRbTree::InsertMulti(&g_dxSharing.tree, &entry->node);
            made = entry;
        }
        buffer->twin = &entry->master;
        ++entry->count;
    }
    // Only the thread that made the entry goes on to create, outside the lock, so the master is
    // made once and slow device calls do not block other sharers.
    if (made != nullptr) {
        DxBufAdd(g_dxBufCounters.sharedCount, 1);
        DxBufAdd(g_dxBufCounters.sharedBytes, static_cast<int64_t>(DxBufSize(&made->master)));
        // Without a running queue the master is made here and now.
        DxResourceQueue& queue = DxGetResourceQueue();
        // A refused push also falls back to creation on this thread; otherwise the master would
        // stay pending and its waiters would not return.
        if (!queue.Running() || !queue.PushBuffer(&made->master)) DxBuffer_CreateQueued(&made->master);
    }
    return true;
}
