/*
 * Gathers a frame's draw entries from many threads, sorts them by key and records them in chunks
 * on separate graphics contexts. Producers reserve slots by advancing an atomic count, and the
 * release that takes the producer count to 0 kicks a job that prepares the views, sorts, splits
 * and launches the chunks. CreateProcessJob therefore has to run before the producers release.
 * Finish waits and empties the list but keeps the chunk count and parity, which
 * TakeRecordedContexts then uses for the hand-over. The free functions add view entries, run
 * per-frame callbacks and carve frame memory.
 */
#include "render/ren/draw/ren_draw_list.h"

#include "core/memory/frame_allocator.h"
#include "core/memory/heap_stack.h"
#include "core/system/debug_output.h"
#include "core/threads/job_group.h"
#include "render/dx11/dx_commands.h"
#include "render/dx11/dx_gfx_context.h"
#include "render/ren/draw/ren_command_builder.h"
#include "render/ren/draw/ren_draw_item.h"
#include "render/ren/views/ren_passes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

using Entry = tb::DrawList::Entry;

// Runs of up to this many entries are sorted in place without a buffer; DrawList::Sort uses the
// same limit to skip the scratch request.
constexpr uint32_t kInsertionLimit = 32;
// Entries in the sort's own stack buffer, and also the smallest scratch request DrawList::Sort
// makes. With 8-byte pointers an Entry takes 40 bytes, so the buffer is 4,080 bytes of stack.
constexpr uint32_t kBuiltInBuffer = 102;

void InsertionSort(Entry* first, uint32_t count) {
    for (uint32_t i = 1; i < count; ++i) {
        // The strict comparison leaves equal keys where they are, which keeps the sort stable. It
        // also proves that at least one shift is needed, so the loop below can test at its end.
        if (!(first[i].key < first[i - 1].key)) continue;
        Entry moving = first[i];
        uint32_t j = i;
        do {
            first[j] = first[j - 1];
            --j;
        } while (j > 0 && moving.key < first[j - 1].key);
        first[j] = moving;
    }
}

Entry* LowerBound(Entry* first, Entry* last, uint64_t key) {
    return std::lower_bound(first, last, key, [](const Entry& e, uint64_t k) { return e.key < k; });
}
Entry* UpperBound(Entry* first, Entry* last, uint64_t key) {
    return std::upper_bound(first, last, key, [](uint64_t k, const Entry& e) { return k < e.key; });
}

// Merges [first, middle) and [middle, last), both sorted; a run that fits the buffer is merged
// through it, longer ones are split and rotated until a side fits (stable throughout).
void Merge(Entry* first, Entry* middle, Entry* last, Entry* buffer, uint32_t bufferCount) {
    // The emptiness tests below must come before the key comparison, which reads the entries on
    // both sides of middle. If those two are already in order, so is the whole range.
    const size_t left = static_cast<size_t>(middle - first);
    const size_t right = static_cast<size_t>(last - middle);
    if (left == 0 || right == 0 || !(middle->key < (middle - 1)->key)) return;
    if (left <= bufferCount) {
        // With the left run copied out, the output can grow from the front without overtaking b.
        // Ties take the left entry for stability. Whatever remains of the right run is already in
        // place, so only a's rest is copied.
        std::memcpy(static_cast<void*>(buffer), first, left * sizeof(Entry));
        Entry* a = buffer;
        Entry* const aEnd = buffer + left;
        Entry* b = middle;
        Entry* out = first;
        while (a != aEnd && b != last) *out++ = (b->key < a->key) ? *b++ : *a++;
        while (a != aEnd) *out++ = *a++;
        return;
    }
    if (right <= bufferCount) {
        std::memcpy(static_cast<void*>(buffer), middle, right * sizeof(Entry));
        // Mirror image of the case above: the right run is in the buffer and the output fills from
        // the back. On a tie the right entry is written first, so it ends up behind its equal from
        // the left.
        Entry* a = middle; // one past the left run's last
        Entry* b = buffer + right;
        Entry* out = last;
        while (a != first && b != buffer) *--out = (b[-1].key < a[-1].key) ? *--a : *--b;
        while (b != buffer) *--out = *--b;
        return;
    }
    Entry* cutLeft;
    Entry* cutRight;
    // Neither run fits, so the longer one is halved and the matching cut is searched in the other.
    // LowerBound leaves right entries equal to the cut key behind it, and UpperBound leaves equal
    // left entries in front; swapping the two would break stability.
    if (left > right) {
        cutLeft = first + left / 2;
        cutRight = LowerBound(middle, last, cutLeft->key);
    } else {
        cutRight = middle + right / 2;
        cutLeft = UpperBound(first, middle, cutRight->key);
    }
    // The rotation swaps the blocks [cutLeft, middle) and [middle, cutRight). No key before
    // newMiddle is then greater than one after it, so the two parts can be merged independently.
    Entry* newMiddle = std::rotate(cutLeft, middle, cutRight);
    Merge(first, cutLeft, newMiddle, buffer, bufferCount);
    Merge(newMiddle, cutRight, last, buffer, bufferCount);
}

// Top-down merge sort: 100 entries become 50 and 50, then four runs of 25 that insertion sort
// handles. One buffer serves every level because the merges run one after another.
void MergeSort(Entry* first, uint32_t count, Entry* buffer, uint32_t bufferCount) {
    if (count <= kInsertionLimit) {
        InsertionSort(first, count);
        return;
    }
    const uint32_t half = count / 2;
    MergeSort(first, half, buffer, bufferCount);
    MergeSort(first + half, count - half, buffer, bufferCount);
    Merge(first, first + half, first + count, buffer, bufferCount);
}

} // namespace

void renSortDrawEntries(Entry* entries, uint32_t count, Entry* buffer, uint32_t bufferCount) {
    if (count < 2) return;
    Entry builtIn[kBuiltInBuffer];
    // A caller's buffer is used only if it is at least as large as the built-in one, so a small
    // scratch never makes the merges rotate more than they have to.
    if (buffer == nullptr || bufferCount < kBuiltInBuffer) {
        buffer = builtIn;
        bufferCount = kBuiltInBuffer;
    }
    MergeSort(entries, count, buffer, bufferCount);
}

uint32_t renDrawListChunks(uint32_t count, uint32_t* chunkSize) {
    // Both divisions round up, so the chunk count can stay below the maximum. For 100 entries the
    // size is 115 / 16 = 7 and the count is 106 / 7 = 15; for 17 entries it is 2 and 9. With 0
    // entries the size is 0, which the return tests before dividing by it.
    const uint32_t size = (count + tb::DrawList::kMaxChunks - 1) / tb::DrawList::kMaxChunks;
    if (chunkSize != nullptr) *chunkSize = size;
    return size == 0 ? 0 : (count + size - 1) / size;
}

namespace tb {

DrawList::DrawList() = default;

DrawList::~DrawList() {
    Free();
}

// Shared by Release and the destructor. The pointers are reset at the end, so a second call finds
// nothing left to free.
void DrawList::Free() {
    ScopedHeap outside(nullptr);
    if (mContexts != nullptr) {
        // The contexts were built with placement new in raw aligned storage, so their destructors
        // are called by hand. Their side blocks lie in mContextMemory, which is therefore freed
        // afterwards.
        for (uint32_t i = 0; i < kContextCount; ++i) mContexts[i].~DxGfxContext();
        ::operator delete (static_cast<void*>(mContexts), std::align_val_t{alignof(DxGfxContext)});
    }
    std::free(mContextMemory);
    mContexts = nullptr;
    mContextMemory = nullptr;
    mEntries.reset();
    mCount.store(0, std::memory_order_relaxed);
    mChunkCount = 0;
}

void DrawList::Release() {
    if (mContexts != nullptr)
        for (uint32_t i = 0; i < kContextCount; ++i) mContexts[i].Release();
    Free();
}

void DrawList::Init() {
    // mContexts doubles as the mark that Init has run.
    if (mContexts != nullptr) return;
    // Lives for the whole run, outside the engine heaps like the main contexts.
    ScopedHeap outside(nullptr);
    mEntries.reset(new Entry[kCapacity]);
    mCount.store(0, std::memory_order_relaxed);
    mProducers.store(0, std::memory_order_relaxed);
    // One 16 KiB-aligned block; each context takes an arena and two side blocks from it.
    mContextMemory = std::aligned_alloc(16384, kContextBytes * kContextCount);
    void* raw =
        ::operator new (sizeof(DxGfxContext) * kContextCount, std::align_val_t{alignof(DxGfxContext)});
    mContexts = static_cast<DxGfxContext*>(raw);
    auto* base = static_cast<uint8_t*>(mContextMemory);
    for (uint32_t i = 0; i < kContextCount; ++i) {
        new (&mContexts[i]) DxGfxContext();
        // If the large block could not be had, each context is initialised without parameters
        // instead.
        if (base == nullptr) {
            mContexts[i].Init();
            continue;
        }
        // kContextBytes is 66 times 16 KiB, so each context's share starts on a 16 KiB boundary as
        // well, and so do both side blocks. For i = 2 the share begins 2,162,688 bytes into the
        // block.
        uint8_t* own = base + i * kContextBytes;
        DxGfxContextParams params{};
        params.blocks[0] = own + kContextArenaBytes;
        params.sizes[0] = kContextBlockBytes[0];
        params.blocks[1] = own + kContextArenaBytes + kContextBlockBytes[0];
        params.sizes[1] = kContextBlockBytes[1];
        mContexts[i].Init(&params);
    }
}

namespace {
constexpr uint16_t kGroupTag = 40;
constexpr int32_t kGroupPriority = 1;

// Places a job group in frame memory, so the pointer is good only as long as that memory is.
// Returns null when the allocation fails.
Scheduler::JobGroup* NewGroup(AtomicFrameAllocator* frame, uint32_t capacity, const char* name) {
    void* memory = frame->Allocate(sizeof(Scheduler::JobGroup), alignof(Scheduler::JobGroup), name);
    if (memory == nullptr) return nullptr;
    return JobGroup_Construct(memory, &frame->range, kGroupTag, capacity, kGroupPriority, false, nullptr);
}

// The list travels through the job's first integer argument; CreateProcessJob passes `this` there.
void ProcessJob(Scheduler::JobParams*, uint64_t list, uint64_t) {
    reinterpret_cast<DrawList*>(list)->RunProcessJob();
}
} // namespace

bool DrawList::CreateProcessJob(AtomicFrameAllocator* frame) {
    // Cleared before anything can fail, so a false return leaves no group of an earlier frame for
    // ReleaseProducer to kick.
    mProcessGroup = nullptr;
    mChunkGroup = nullptr;
    mFrame = frame;
    if (frame == nullptr) return false;
    Scheduler::JobGroup* group = NewGroup(frame, 1, "DrawListProcess");
    if (group == nullptr) return false;
    uint64_t entry = 0;
    JobEntry_Make(&entry, &ProcessJob, 0);
    if (group->AppendJobs(&entry, reinterpret_cast<uint64_t>(this), 0, 1, nullptr, 0) < 0) return false;
    // Set only once the job is in the group, so a release cannot kick an empty one. The pointer is
    // not atomic, so it has to be in place before producers on other threads start releasing.
    mProcessGroup = group;
    return true;
}

void DrawList::RunProcessJob() {
    // mFrame is not null here, because CreateProcessJob refuses a null frame before it adds this
    // job.
    mChunkGroup = NewGroup(mFrame, kMaxChunks, "DrawListChunks");
    // Without room for the chunk group the chunks record here, on the processing job.
    Process(mFrame, mChunkGroup);
}

void DrawList::Finish() {
    if (Scheduler::JobGroup* group = mProcessGroup) {
        if (group->kicked.load() == 0) {
            ++mUnreleased;
            tb::DebugPrintf("DrawList: %lld producers never released this frame; processing anyway\n",
                            static_cast<long long>(ProducerCount()));
            // With the count at 0, a late release reads 0 or less instead of 1 and does not kick
            // the group again, provided no producer is added in the meantime.
            mProducers.store(0, std::memory_order_release);
            group->Kick();
        }
        // The order matters: the processing job itself writes mChunkGroup, so the pointer may be
        // read only after this wait.
        group->Wait(true);
        if (mChunkGroup != nullptr) mChunkGroup->Wait(true);
    }
    // Without a processing group (no frame memory) nothing was recorded; the count starts over.
    mProducers.store(0, std::memory_order_release);
    // Both groups live in this frame's memory, so the pointers must not be carried into the next
    // frame.
    mProcessGroup = nullptr;
    mChunkGroup = nullptr;
    mFrame = nullptr;
    Clear();
}

DrawList::Entry* DrawList::AllocEntries(uint32_t n) {
    // Never move the count past the capacity, so Count() stays the number of real entries.
    if (!mEntries) return nullptr; // before Init: nothing records
    // Relaxed order is enough to hand out indices. What producers write into their entries is
    // published by the acq_rel decrement in ReleaseProducer, so an entry has to be filled in
    // before its producer releases.
    uint32_t at = mCount.load(std::memory_order_relaxed);
    do {
        // Testing `at` first keeps the subtraction from wrapping. With 65,530 entries taken, a
        // request for 10 is refused and the count stays put, so a later request for 6 still
        // succeeds.
        if (at > kCapacity || n > kCapacity - at) {
            mRefused.fetch_add(1, std::memory_order_relaxed);
            return nullptr;
        }
    } while (!mCount.compare_exchange_weak(at, at + n, std::memory_order_relaxed));
    return &mEntries[at];
}

uint32_t DrawList::Count() const {
    return mCount.load(std::memory_order_acquire);
}

// Producers must overlap: if one adds and releases before the next has added itself, the count
// reaches 0 early and the list is processed without the second one's entries.
int64_t DrawList::AddProducer() {
    return mProducers.fetch_add(1, std::memory_order_acq_rel);
}

bool DrawList::ReleaseProducer() {
    // fetch_sub returns the value before the subtraction, so 1 marks the last release.
    if (mProducers.fetch_sub(1, std::memory_order_acq_rel) != 1) return false;
    if (mProcessGroup != nullptr) mProcessGroup->Kick();
    return true;
}

void DrawList::Sort(AtomicFrameAllocator* scratch) {
    const uint32_t count = Count();
    // Lists this short go straight to insertion sort, which never touches a buffer.
    if (count <= kInsertionLimit) {
        renSortDrawEntries(mEntries.get(), count, nullptr, 0);
        return;
    }
    // Half the list, halving the request while the scratch cannot give it; the frame range is
    // given back afterwards.
    Entry* buffer = nullptr;
    // Half, rounded up, is enough for the topmost merge to go through the buffer: 1,001 entries
    // ask for 501. Up to 202 entries the request is below kBuiltInBuffer, so no scratch is taken
    // and the stack buffer does the work.
    uint32_t want = count - count / 2;
    uint64_t saved = 0;
    if (scratch != nullptr) {
        saved = scratch->range.cursor.load(std::memory_order_relaxed);
        // Halve until the request fits what the range has left (an overflow would assert).
        const auto fits = [&](uint32_t n) {
            const uint64_t cursor = scratch->range.cursor.load(std::memory_order_relaxed);
            const uint64_t end = scratch->range.end.load(std::memory_order_acquire);
            return end > cursor && end - cursor >= uint64_t{n} * sizeof(Entry) + 64;
        };
        while (want >= kBuiltInBuffer && !fits(want)) want /= 2;
        // Other threads may carve from the same range after the check, so a failed allocation
        // halves the request again. Below kBuiltInBuffer the loop gives up and the sort uses its
        // own buffer.
        while (want >= kBuiltInBuffer && buffer == nullptr) {
            buffer = static_cast<Entry*>(
                scratch->Allocate(want * static_cast<uint32_t>(sizeof(Entry)), 16, "DrawList"));
            if (buffer == nullptr) want /= 2;
        }
    }
    const uint64_t after = scratch != nullptr ? scratch->range.cursor.load(std::memory_order_relaxed) : 0;
    renSortDrawEntries(mEntries.get(), count, buffer, buffer != nullptr ? want : 0);
    // Give the scratch back unless another thread has carved after it meanwhile.
    uint64_t expected = after;
    if (buffer != nullptr)
        scratch->range.cursor.compare_exchange_strong(expected, saved, std::memory_order_relaxed);
}

// Only the lowest bit of parity counts. Chunk 3 with parity 1 gives index 7.
DxGfxContext* DrawList::Context(uint32_t chunk, uint32_t parity) {
    if (mContexts == nullptr || chunk >= kMaxChunks) return nullptr;
    return &mContexts[chunk * 2 + (parity & 1)];
}

// Expects sorted entries, since each chunk is a contiguous slice of the list. Without contexts it
// returns 0 chunks and leaves `out` untouched.
uint32_t DrawList::Split(uint32_t parity, AtomicFrameAllocator* frame, Chunk out[kMaxChunks]) {
    const uint32_t count = Count();
    uint32_t size = 0;
    const uint32_t chunks = mContexts != nullptr ? renDrawListChunks(count, &size) : 0;
    for (uint32_t i = 0; i < chunks; ++i) {
        const uint32_t start = i * size;
        DxGfxContext* context = Context(i, parity);
        context->BeginFrame(frame);
        // The last chunk takes the remainder: 100 entries in chunks of 7 leave 2 for chunk 14,
        // which starts at 98.
        out[i] = Chunk{&mEntries[start], static_cast<int32_t>(std::min(size, count - start)), context};
    }
    // Appended before any chunk is launched, so it precedes everything the first chunk records.
    if (chunks > 0) DxCommandList_AppendClearState(&out[0].context->list);
    mChunkCount = chunks;
    return chunks;
}

namespace {
// The group's jobs step through the Chunk array by stride, and params->data points at this job's
// element.
void ChunkJob(Scheduler::JobParams* params, uint64_t, uint64_t) {
    DrawList::ProcessChunk(*static_cast<const DrawList::Chunk*>(params->data));
}
} // namespace

// With a group, the jobs read the chunk array later, so it must outlive them; Process takes it
// from frame memory for that reason.
void DrawList::LaunchChunks(Scheduler::JobGroup* group, Chunk* chunks, uint32_t count) {
    if (group == nullptr) {
        for (uint32_t i = 0; i < count; ++i) ProcessChunk(chunks[i]);
        return;
    }
    uint64_t entry = 0;
    JobEntry_Make(&entry, &ChunkJob, 0);
    group->AddJobsStrided(&entry, count, chunks, static_cast<int32_t>(sizeof(Chunk)), 0, 0, nullptr, 0);
}

void DrawList::Clear() {
    mCount.store(0, std::memory_order_release);
}

uint32_t DrawList::Process(AtomicFrameAllocator* frame, Scheduler::JobGroup* group) {
    renPrepareFrameViews();
    Sort(frame);
    Chunk* chunks = nullptr;
    if (frame != nullptr)
        chunks = static_cast<Chunk*>(frame->Allocate(sizeof(Chunk) * kMaxChunks, 64, "DrawListChunks"));
    // A chunk count of 0 makes TakeRecordedContexts hand over nothing, rather than contexts left
    // from an earlier frame.
    if (chunks == nullptr) {
        mChunkCount = 0;
        return 0;
    }
    const uint32_t count = Split(mParity, frame, chunks);
    LaunchChunks(group, chunks, count);
    return count;
}

// Counterpart for a caller that ran Process with its own group. Unlike the version without
// arguments, it leaves the producer count and the stored groups alone.
void DrawList::Finish(Scheduler::JobGroup* group) {
    if (group != nullptr) group->Wait(true);
    Clear();
}

// Call it once per frame, after the chunk jobs are done. The contexts are looked up before the
// parity flips, and it flips even when there are none to return.
uint32_t DrawList::TakeRecordedContexts(DxGfxContext* out[kMaxChunks]) {
    const uint32_t count = mChunkCount;
    for (uint32_t i = 0; i < count; ++i) out[i] = Context(i, mParity);
    mChunkCount = 0;
    mParity ^= 1;
    return count;
}

namespace {
// An entry without a view, or whose frame view has no record, counts as not skipped and is
// recorded.
bool Skipped(const Entry& entry) {
    const renFrameView* view = entry.view;
    return view != nullptr && view->view != nullptr && static_cast<const renView*>(view->view)->skip != 0;
}
} // namespace

// Works only on the chunk and its own locals, not on the list's members, which lets several chunks
// record at the same time.
void DrawList::ProcessChunk(const Chunk& chunk) {
    renPassContext context{chunk.context};
    renDrawStateCache cache{};
    // Each chunk has its own context, so the cache starts from a reset instead of assuming state
    // that an earlier chunk has set.
    renCommandBuilder::Reset(&cache, chunk.context);
    const Entry* entries = chunk.first;
    for (int32_t i = 0; i < chunk.count; ++i) {
        const Entry& entry = entries[i];
        if (Skipped(entry)) continue;
        switch (entry.kind) {
        case kBeginView: {
            auto* pass = const_cast<Pass*>(static_cast<const Pass*>(entry.target));
            context.view = entry.view;
            pass->Execute(context, *entry.view, *reinterpret_cast<renPassSlot*>(entry.user));
            // The pass receives the same context and may set state the cache knows nothing of, so
            // the cache starts over before the next packet.
            renCommandBuilder::Reset(&cache, chunk.context);
            break;
        }
        case kEndView: {
            auto* pass = const_cast<Pass*>(static_cast<const Pass*>(entry.target));
            pass->EndView(context, *entry.view, *reinterpret_cast<renPassSlot*>(entry.user));
            break;
        }
        case kDrawPacket: {
            const auto& packet = *static_cast<const renDrawPacket*>(entry.target);
            // A chunk may start inside a view: the packet's own entry names it.
            if (entry.view != nullptr) context.view = entry.view;
            // A packet whose state cannot be applied is dropped and the loop goes on with the next
            // entry.
            if (renCommandBuilder::ApplyPacketState(context, packet, &cache))
                renCommandBuilder::EmitDraw(context, packet);
            break;
        }
        case kCallback: {
            // A run takes every following entry with the same routine, whatever its kind.
            int32_t run = 1;
            while (i + run < chunk.count && entries[i + run].target == entry.target) ++run;
            reinterpret_cast<Callback>(const_cast<void*>(entry.target))(context, &entry,
                                                                        static_cast<uint32_t>(run));
            // The loop's own increment covers one entry. A run of 3 starting at i = 4 calls the
            // routine once with count 3, moves i to 6 here, and the loop goes on at 7. Runs end
            // with the chunk, so a routine can be called again in the next one.
            i += run - 1;
            break;
        }
        default:
            break;
        }
    }
}

} // namespace tb

namespace {
std::atomic<uint32_t> g_frameIndex16{0};
}

uint32_t renFrameIndex16() {
    return g_frameIndex16.load(std::memory_order_relaxed);
}

void renPrepareFrameViews() {
    // The index runs from 0 to 15 and wraps. The load and the store are separate steps, so only
    // one thread at a time may advance it.
    g_frameIndex16.store((g_frameIndex16.load(std::memory_order_relaxed) + 1) % 16, std::memory_order_relaxed);
    const int32_t count = renFrameViewCount();
    for (int32_t i = 0; i < count; ++i) {
        renFrameView* view = renGetFrameView(i);
        const auto* record = static_cast<const renView*>(view->view);
        // Applies the same test as Skipped, so a view that is left out here also has its entries
        // left out of recording.
        if (record != nullptr && record->skip != 0) continue;
        if (renPassSlot* slot = renGetPassSlot(static_cast<int32_t>(view->passId));
            slot != nullptr && slot->pass)
            slot->pass->Prepare(*view);
    }
}

// Built on the first call, which C++ makes thread-safe. Init is still needed before entries can be
// allocated.
tb::DrawList& renDrawList() {
    static tb::DrawList list;
    return list;
}

namespace {

bool AddViewEntry(renFrameView* view, uint64_t key, uint32_t kind, uintptr_t data, const void* routine) {
    // A key has 10 bits for the sequence. At 1,024 the shift by 54 would push the value out at the
    // top and the entry would sort among those of view 0.
    if (view == nullptr || view->sequence >= kRenKeyMaxViews) return false;
    tb::DrawList::Entry* entry = renDrawList().AllocEntry();
    if (entry == nullptr) return false;
    *entry = tb::DrawList::Entry{key, kind, view, data, routine};
    return true;
}

// Atomic, so the routine can be set on one thread while others add entries. Each entry keeps the
// routine that was set when it was added.
std::atomic<tb::DrawList::Callback> g_viewCallback{nullptr};

struct FrameCallback {
    renFrameCallback routine;
    void* data;
};
// Filled without gaps from index 0 and guarded by no lock, so adding, removing and running must
// not overlap across threads.
FrameCallback g_frameCallbacks[kRenFrameCallbackCapacity];
int32_t g_frameCallbackCount = 0;

} // namespace

// The null test has to come first, since building the key already reads view->sequence.
bool renAddViewBeginEntry(renFrameView* view, uintptr_t data, const void* routine) {
    return view != nullptr &&
           AddViewEntry(view, renViewBeginKey(view->sequence), tb::DrawList::kBeginView, data, routine);
}

// The end key is the sequence bits plus 2^53 - 1 and the begin key the same bits plus 2^52, so
// keys between them sort inside the view.
bool renAddViewEndEntry(renFrameView* view, uintptr_t data, const void* routine) {
    return view != nullptr &&
           AddViewEntry(view, renViewEndKey(view->sequence), tb::DrawList::kEndView, data, routine);
}

void renSetViewCallbackRoutine(tb::DrawList::Callback routine) {
    g_viewCallback.store(routine);
}

bool renAddViewCallback(int32_t frameViewIndex, void* data) {
    const tb::DrawList::Callback routine = g_viewCallback.load();
    renFrameView* view = renGetFrameView(frameViewIndex);
    if (routine == nullptr || view == nullptr) return false;
    // One above the begin key, so the callback sorts right behind the view's begin entry.
    // Callbacks of one view share the key and the routine, so they end up together and
    // ProcessChunk can pass them on as one run.
    return AddViewEntry(view, renViewBeginKey(view->sequence) + 1, tb::DrawList::kCallback,
                        reinterpret_cast<uintptr_t>(data), reinterpret_cast<const void*>(routine));
}

int32_t renFrameCallbacks_Add(renFrameCallback routine, void* data) {
    if (routine == nullptr) return 0;
    if (g_frameCallbackCount >= kRenFrameCallbackCapacity) {
        tb::DebugPrintf("renFrameCallbacks: the registry is full (%d); callback refused\n",
                        kRenFrameCallbackCapacity);
        return 0;
    }
    g_frameCallbacks[g_frameCallbackCount] = FrameCallback{routine, data};
    // The result is the position at this moment plus 1. A removal can move entries, so it is no
    // lasting handle; Remove goes by the data pointer instead.
    return ++g_frameCallbackCount;
}

// Removes only the first match, so data registered twice needs two calls.
bool renFrameCallbacks_Remove(void* data) {
    for (int32_t i = 0; i < g_frameCallbackCount; ++i) {
        if (g_frameCallbacks[i].data != data) continue;
        // The count drops first and then indexes the last entry. With A, B and C registered,
        // removing A leaves C, B, so the calling order changes. Removing the last entry merely
        // copies it onto itself.
        g_frameCallbacks[i] = g_frameCallbacks[--g_frameCallbackCount];
        return true;
    }
    return false;
}

int32_t renFrameCallbacks_Count() {
    return g_frameCallbackCount;
}

void renFrameCallbacks_Run() {
    // The count is read again on each pass, so a callback added by a running routine is still
    // called in the same run.
    for (int32_t i = 0; i < g_frameCallbackCount; ++i) g_frameCallbacks[i].routine(g_frameCallbacks[i].data);
}

void* renFrameAlloc(AtomicFrameAllocator* frame, uint32_t size, uint32_t alignment) {
    if (frame == nullptr) return nullptr;
    const uint64_t a = std::max(64u, alignment);
    const uint64_t cursor = frame->range.cursor.load(std::memory_order_relaxed);
    const uint64_t end = frame->range.end.load(std::memory_order_acquire);
    // Asks for the size plus a full alignment step, the worst case for padding: 100 bytes at
    // alignment 16 need 164 bytes left. The sum is made in 64 bits, so a huge size cannot wrap and
    // appear to fit.
    if (end <= cursor || end - cursor < uint64_t{size} + a) return nullptr; // would not fit
    return frame->Allocate(size, std::max(64u, alignment), "renFrameAlloc");
}

void* renFrameAllocZeroed(AtomicFrameAllocator* frame, uint32_t size, uint32_t alignment) {
    void* memory = renFrameAlloc(frame, size, alignment);
    if (memory != nullptr) std::memset(memory, 0, size);
    return memory;
}
