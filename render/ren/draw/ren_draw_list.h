// The frame's draw list: every pass execution, draw packet and batched callback of a frame, as
// entries with a 64-bit sort key. Producers on any thread append without locks; the last
// producer to release kicks the processing job, which sorts the entries (stable: equal keys keep
// their allocation order), cuts them into at most 16 contiguous chunks and records each chunk on
// a job into a graphics context of its own. The render thread executes those contexts in chunk
// order, so the key alone decides what reaches the device first.
//
//   tb::DrawList& list = renDrawList();
//   list.AddProducer();
//   if (tb::DrawList::Entry* e = list.AllocEntry()) *e = {key, kind, view, user, target};
//   list.ReleaseProducer();          // the last release kicks the processing group
#pragma once

#include "render/ren/views/ren_view.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

class AtomicFrameAllocator;
struct DxGfxContext;
struct renFrameView;
struct renPassContext;

namespace tb::Scheduler {
class JobGroup;
}

/// Bits 54-63 of a key: the view's sequence number; bit 52: inside a view.
constexpr uint64_t kRenKeyViewShift = 54;
constexpr uint32_t kRenKeyMaxViews = 1024;
constexpr uint64_t kRenKeyInView = uint64_t{1} << 52;
constexpr uint64_t renViewBeginKey(uint32_t sequence) {
    return (uint64_t{sequence} << kRenKeyViewShift) + kRenKeyInView;
}
constexpr uint64_t renViewEndKey(uint32_t sequence) {
    return (uint64_t{sequence} << kRenKeyViewShift) + (uint64_t{1} << 53) - 1;
}

namespace tb {

class DrawList {
public:
    enum Kind : uint32_t { kBeginView = 0, kEndView = 1, kDrawPacket = 2, kCallback = 3 };

    struct Entry {
        uint64_t key;
        uint32_t kind;
        renFrameView* view;
        uintptr_t user;     // begin/end: the renPassSlot; callback: its own data
        const void* target; // begin/end: the tb::Pass; draw: the renDrawPacket; callback: the routine
    };
    using Callback = void (*)(renPassContext& context, const Entry* first, uint32_t count);

    struct Chunk {
        const Entry* first;
        int32_t count;
        DxGfxContext* context;
    };

    static constexpr uint32_t kCapacity = 65536;
    static constexpr uint32_t kMaxChunks = 16;
    static constexpr uint32_t kContextCount = kMaxChunks * 2;
    static constexpr size_t kContextArenaBytes = 0xC0000;
    static constexpr size_t kContextBlockBytes[2] = {0xC000, 0x3C000};
    static constexpr size_t kContextBytes = kContextArenaBytes + 0xC000 + 0x3C000; // 1,081,344

    DrawList();
    ~DrawList();
    DrawList(const DrawList&) = delete;
    DrawList& operator=(const DrawList&) = delete;

    /// Once, at start-up: counts to 0 and the 32 chunk contexts made; later calls do nothing.
    void Init();
    bool HasContexts() const { return mContexts != nullptr; }
    /// The contexts' pooled buffers and state objects released and everything freed (shutdown,
    /// before the device goes, the render thread idle).
    void Release();

    /// The next entry, or null once 65,536 are taken this frame (the refusal is counted).
    Entry* AllocEntry() { return AllocEntries(1); }
    /// `count` consecutive entries, or none (null, counted) when they do not all fit.
    Entry* AllocEntries(uint32_t count);
    uint32_t Count() const;
    uint64_t RefusedCount() const { return mRefused.load(std::memory_order_relaxed); }
    Entry* Entries() { return mEntries.get(); }

    /// Returns the count before.
    int64_t AddProducer();
    /// Returns true for the release that brought the count to 0; that release kicks the
    /// processing group when one is set.
    bool ReleaseProducer();
    int64_t ProducerCount() const { return mProducers.load(std::memory_order_acquire); }
    void SetProcessGroup(Scheduler::JobGroup* group) { mProcessGroup = group; }

    /// Sorts [0, count) by key, stable, with a scratch buffer carved from `scratch` (null: the
    /// built-in buffer only).
    void Sort(AtomicFrameAllocator* scratch);
    /// Cuts the sorted entries into chunks on the contexts of `parity`, each reset to record
    /// into `frame`; the first gets the device-state reset packet. Returns the chunk count.
    uint32_t Split(uint32_t parity, AtomicFrameAllocator* frame, Chunk out[kMaxChunks]);
    uint32_t ChunkCount() const { return mChunkCount; }
    /// Runs the chunk jobs in `group` (null: here, in order).
    void LaunchChunks(Scheduler::JobGroup* group, Chunk* chunks, uint32_t count);
    /// Empties the list for the next frame.
    void Clear();

    /// The processing step once every producer has released: views prepared (skipped ones
    /// left out), entries sorted with scratch from `frame`, chunks cut onto the contexts of the
    /// current parity and recorded in `group` (null: here). Returns the chunk count.
    uint32_t Process(AtomicFrameAllocator* frame, Scheduler::JobGroup* group);
    /// Waits for the chunk jobs (helping) and empties the list; the recorded contexts stay for
    /// the hand-over.
    void Finish(Scheduler::JobGroup* group);

    /// The frame's processing group in `frame` (one job: Process with the frame's scratch and a
    /// chunk group of its own), kicked by the last producer release. False when the frame
    /// memory has no room: nothing is recorded this frame.
    bool CreateProcessJob(AtomicFrameAllocator* frame);
    /// Waits (helping) for the processing job, then for its chunk jobs, and empties the list. A
    /// processing group still not kicked (a producer never released) is kicked first and logged,
    /// so the frame cannot hang.
    void Finish();
    Scheduler::JobGroup* ProcessGroup() const { return mProcessGroup; }
    /// The processing job's body (on a worker).
    void RunProcessJob();
    uint64_t UnreleasedFrames() const { return mUnreleased; }
    /// The recorded contexts of this frame, in chunk order, for the render thread; flips the
    /// parity so the next frame records into the other context of each chunk.
    uint32_t TakeRecordedContexts(DxGfxContext* out[kMaxChunks]);
    uint32_t Parity() const { return mParity; }

    DxGfxContext* Context(uint32_t chunk, uint32_t parity);

    /// Records one chunk on its context: passes begin and end their views, packets are drawn
    /// through the command builder, runs of equal callbacks are called once.
    static void ProcessChunk(const Chunk& chunk);

private:
    void Free();

    std::unique_ptr<Entry[]> mEntries;
    std::atomic<uint32_t> mCount{0};
    std::atomic<uint64_t> mRefused{0};
    std::atomic<int64_t> mProducers{0};
    Scheduler::JobGroup* mProcessGroup = nullptr;
    Scheduler::JobGroup* mChunkGroup = nullptr;
    AtomicFrameAllocator* mFrame = nullptr;
    uint64_t mUnreleased = 0;
    uint32_t mChunkCount = 0;
    uint32_t mParity = 0;
    DxGfxContext* mContexts = nullptr; // kContextCount, chunk i parity p at i * 2 + p
    void* mContextMemory = nullptr;
};

} // namespace tb

/// Chunk size for `count` entries and the number of chunks; 0 chunks for 0 entries.
uint32_t renDrawListChunks(uint32_t count, uint32_t* chunkSize);
/// Stable sort of `count` entries by key with up to `bufferCount` entries of scratch at
/// `buffer` (falls back to 102 entries of its own when that is smaller).
void renSortDrawEntries(tb::DrawList::Entry* entries, uint32_t count, tb::DrawList::Entry* buffer,
                        uint32_t bufferCount);

/// Calls Prepare on every frame view whose view is not skipped, in order, after advancing the
/// frame index (modulo 16).
void renPrepareFrameViews();
uint32_t renFrameIndex16();

/// The program's one list.
tb::DrawList& renDrawList();

/// A begin or end entry for an existing frame view with a caller's data and routine (a pass
/// object for the walk); false when the list is full.
bool renAddViewBeginEntry(renFrameView* view, uintptr_t data, const void* routine);
bool renAddViewEndEntry(renFrameView* view, uintptr_t data, const void* routine);
/// A callback entry running first in the view (key low bits 1) with the deformation routine;
/// false while no routine is set, for an unknown view, or when the list is full.
bool renAddViewCallback(int32_t frameViewIndex, void* data);
void renSetViewCallbackRoutine(tb::DrawList::Callback routine);

/// Routines called once a frame with their data.
using renFrameCallback = void (*)(void* data);
constexpr int32_t kRenFrameCallbackCapacity = 64;
/// Returns index + 1, or 0 (logged) when the registry is full or the routine is null.
int32_t renFrameCallbacks_Add(renFrameCallback routine, void* data);
/// Removes the entry with `data`, moving the last entry into its place; false when none has it.
bool renFrameCallbacks_Remove(void* data);
int32_t renFrameCallbacks_Count();
/// Calls every registered routine in index order.
void renFrameCallbacks_Run();

/// Frame memory aligned to max(64, alignment) from `frame`, as it was; null when it does not fit.
void* renFrameAlloc(AtomicFrameAllocator* frame, uint32_t size, uint32_t alignment);
/// The same, zeroed.
void* renFrameAllocZeroed(AtomicFrameAllocator* frame, uint32_t size, uint32_t alignment);
