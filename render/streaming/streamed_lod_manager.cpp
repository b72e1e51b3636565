/*
 * Streams blocks of mesh data from pack files into memory under a page budget shared with
 * textures, and installs them into the primitives bound to them. RequestLod queues a slot,
 * StartLoads gives it a file, Step takes it through opening, waiting for memory and reading, and
 * BindUsers installs the result; eviction undoes this. A slot moves between the free, requested,
 * loading and resident lists, and its pack table points to it while it is in use. Update drives
 * all this in a fixed order, with room made before the loads step and new loads started last.
 */
#include "render/streaming/streamed_lod_manager.h"
#include "render/streaming/texture_streamer.h"

#include "core/memory/global_operators.h"
#include "core/memory/heap_zone.h"
#include "core/memory/mem_startup.h"
#include "core/memory/split_range.h"
#include "core/memory/texture_page_pool.h"
#include "core/system/debug_output.h"
#include "render/streaming/prim_resources.h"
#include "render/streaming/ren_model.h"
#include "render/streaming/texture_streamer.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Rounds up: one byte over a page takes 2 pages, and 0 bytes take none.
uint32_t PagesOf(uint64_t bytes) {
    return static_cast<uint32_t>((bytes + kLodPageBytes - 1) / kLodPageBytes);
}

} // namespace

// Slots.

void renStreamedLod::Reset() {
    // Only forgets: memory and its budget pages are not given back here, so FreeBlock has to come
    // first for a slot that holds a block.
    renStreamedObj::Reset();
    state = kLodIdle;
    file = nullptr;
    readTag = -1;
    table = nullptr;
    blockIndex = 0;
    users = 0;
    memory = nullptr;
    allocSize = 0;
    stamp.store(kLodStampReset, std::memory_order_relaxed);
    pages = 0;
}

float renStreamedLod::GetPriority(uint32_t frame, int32_t) const {
    // A request more than one frame old gives no priority. Otherwise the priority comes from the
    // low 32 bits of the stamp; the frame is in the high 32.
    if (GetAge(frame) > 1) return kStreamPriorityNone;
    return renStreamPriorityValue(static_cast<uint32_t>(stamp.load(std::memory_order_relaxed)));
}

void renStreamedLod::RaisePriority(float value) {
    renStreamRaiseWord(stamp, renStreamRequestWord(renStreamingFrame(), value));
}

uint32_t renStreamedLod::GetBlockSize() const {
    return table != nullptr ? table->Block(blockIndex).size : 0;
}

uint32_t renStreamedLod::GetAllocSize() const {
    return PagesOf(GetBlockSize()) * kLodPageBytes;
}

uint64_t renStreamedLod::GetFileOffset() const {
    return table != nullptr ? table->Block(blockIndex).fileOffset : 0;
}

void renStreamedLod::SetKey(LodPackToc* pack, uint32_t block) {
    table = pack;
    blockIndex = block;
}

void renStreamedLod::SetRequestFrame(uint32_t frame) {
    // Keeps the priority bits and replaces the frame, so the block looks freshly requested without
    // becoming more important: frame 7 over priority bits P gives 7 * 2^32 + P.
    const uint64_t key = stamp.load(std::memory_order_relaxed) & 0xFFFFFFFFull;
    stamp.store((uint64_t{frame} << 32) | key, std::memory_order_relaxed);
}

bool renStreamedLod::IsWaitingForMemory(renPageVector* out) const {
    if (state != kLodWaitingMemory) return false;
    if (out != nullptr) out->pages[2] += static_cast<int32_t>(PagesOf(GetBlockSize()));
    return true;
}

renPageVector renStreamedLod::GetPageVector() const {
    return {{0, 0, static_cast<int32_t>(PagesOf(GetBlockSize()))}};
}

// Takes whole pages and charges the budget only after the allocation has succeeded. The charge is
// remembered in pages, so FreeBlock returns exactly what was taken.
bool renStreamedLod::AllocateBlock() {
    const uint32_t size = GetAllocSize();
    // Blocks live in the texture-streaming zone beside the textures that share their budget.
    // The file read copies straight into the block: a start off a cache line makes that copy
    // run at two thirds of its speed or less.
    if (HeapZone* texture = Mem_GetTextureHeap())
        memory = static_cast<uint8_t*>(Mem_HeapAlloc(texture, size, kLodBlockAlignment));
    else
        memory = static_cast<uint8_t*>(Mem_GlobalAlloc(size, kLodBlockAlignment));
    if (memory == nullptr) return false;
    allocSize = size;
    pages = static_cast<int32_t>(size / kLodPageBytes);
    if (TexturePagePool* budget = owner_->budget_) TexturePagePool_Add(budget, -pages);
    return true;
}

// On a slot without memory this only resets the fields. Installed primitives were given pointers
// into the block, so on eviction UnbindUsers has to run first.
void renStreamedLod::FreeBlock() {
    if (memory != nullptr) Mem_GlobalFree(memory);
    if (pages != 0)
        if (TexturePagePool* budget = owner_->budget_) TexturePagePool_Add(budget, pages);
    memory = nullptr;
    allocSize = 0;
    pages = 0;
    state = kLodIdle;
}

// Installs the block through every package that uses the table. The loop starts at the lower bound
// and ends at the first key that differs, so it relies on the binding tables being sorted with the
// bindings of one block side by side.
void renStreamedLod::BindUsers() {
    flags |= kLodBound;
    const uint32_t blockSize = GetBlockSize();
    for (int32_t u = 0; u < table->UserCount(); ++u) {
        LodBindingTable* package = table->User(u);
        for (uint32_t i = LodBindingTable_LowerBound(package, table, blockIndex); i < package->count; ++i) {
            LodBinding& binding = package->bindings[i];
            if (binding.key.table != table || binding.key.blockIndex != blockIndex) break;
            const uint32_t offset = table->Mesh(binding.key.entryIndex).offset;
            // An entry whose data would start past its block installs nothing.
            if (offset >= blockSize) continue;
            // The entry is offered the rest of the block and not its own length: a 4096-byte block
            // and an offset of 1024 leave 3072 bytes. Only accepted installs count as users, and
            // that count decides whether a pinned block is kept.
            if (binding.resources->InstallPrimitive(this, binding.primitive, memory + offset,
                                                    blockSize - offset))
                ++users;
        }
    }
}

// Walks the same bindings as BindUsers and releases each one, whether or not its install was
// accepted. Emptying the table slot lets a later RequestLod start a new load.
void renStreamedLod::UnbindUsers() {
    for (int32_t u = 0; u < table->UserCount(); ++u) {
        LodBindingTable* package = table->User(u);
        for (uint32_t i = LodBindingTable_LowerBound(package, table, blockIndex); i < package->count; ++i) {
            LodBinding& binding = package->bindings[i];
            if (binding.key.table != table || binding.key.blockIndex != blockIndex) break;
            binding.resources->ReleasePrimitive(binding.primitive);
        }
    }
    table->Slot(blockIndex) = nullptr;
    users = 0;
    flags &= static_cast<uint16_t>(~kLodBound);
}

// For blocks that did not become resident: nothing was installed, so ForgetPrimitive is called in
// place of ReleasePrimitive. Emptying the table slot matters as much, or RequestLod would go on
// returning a slot that has since been given to another block.
void renStreamedLod::ClearUsers() {
    if (table == nullptr) return;
    for (int32_t u = 0; u < table->UserCount(); ++u) {
        LodBindingTable* package = table->User(u);
        for (uint32_t i = LodBindingTable_LowerBound(package, table, blockIndex); i < package->count; ++i) {
            LodBinding& binding = package->bindings[i];
            if (binding.key.table != table || binding.key.blockIndex != blockIndex) break;
            binding.resources->ForgetPrimitive(binding.primitive->index);
        }
    }
    table->Slot(blockIndex) = nullptr;
}

// Takes the load as far as it can go without waiting, then returns until the next call. Idle,
// opening and waiting for memory share one path, so a waiting block checks its file and the budget
// anew each time. List changes and the clean-up after a failed load are left to the manager.
void renStreamedLod::Step() {
    if (state == kLodIdle && file != nullptr) {
        if (file->state == kLodFileClosed) file->Open();
        if (file->state == kLodFileOpening) file->PollOpen();
    }
    if (state == kLodIdle || state == kLodOpening || state == kLodWaitingMemory) {
        if (file->IsFailed()) {
            state = kLodOpenFailed;
            return;
        }
        if (!file->IsOpen()) {
            file->PollOpen();
            state = kLodOpening;
            if (!file->IsOpen()) {
                if (file->IsFailed()) state = kLodOpenFailed;
                return;
            }
        }
        // Set before the checks, so that a return for lack of pages or read slots leaves the block
        // counted by MakeRoom and holding back new loads in Update.
        state = kLodWaitingMemory;
        const uint64_t offset = GetFileOffset();
        const uint32_t size = GetBlockSize();
        const uint32_t needed = PagesOf(size);
        TexturePagePool* budget = owner_->budget_;
        // No budget counts as a capacity of 0, so every block that is not empty is refused.
        const uint32_t total = budget != nullptr ? budget->capacity : 0;
        // A block that can never fit, or that the data file does not hold, would wait forever
        // and hold back every later load: it is released.
        const char* refusal = nullptr;
        if (size == 0)
            refusal = "is empty";
        else if (needed > total)
            refusal = "needs more pages than the whole streaming budget";
        else if (offset + size > file->GetSize())
            refusal = "lies past the end of its data file";
        if (refusal != nullptr) {
            tb::DebugPrintf("renStreamedLodManager: block %u of '%s' (%u bytes at %llu) %s; released\n",
                            blockIndex, table->Name(), size, static_cast<unsigned long long>(offset),
                            refusal);
            state = kLodReleased;
            return;
        }
        const uint64_t freeBytes = budget != nullptr ? uint64_t{budget->count} * kLodPageBytes : 0;
        // The read slot is checked before allocating, so that no pages are taken while the read
        // cannot start. Whole pages are compared: a block one byte over a page needs two free
        // ones.
        if (uint64_t{needed} * kLodPageBytes > freeBytes || file->FreeReadSlots() == 0) return;
        if (!AllocateBlock()) {
            tb::DebugPrintf("renStreamedLodManager: no memory for block %u of '%s' (%u bytes); released\n",
                            blockIndex, table->Name(), GetAllocSize());
            state = kLodReleased;
            return;
        }
        readTag = file->ReadIntoNextSlot(memory, offset, size);
        state = kLodReading;
        return;
    }
    if (state == kLodReading) {
        uint64_t bytes = 0;
        if (!file->PollRead(readTag, &bytes)) return;
        (void)file->PushReadSlot(readTag);
        readTag = -1;
        // A block that was not read in full must not reach BindUsers, which would install data
        // that never arrived. The released state makes Update free the memory and return its
        // pages.
        if (bytes != GetBlockSize()) {
            state = kLodReleased;
            return;
        }
        BindUsers();
        state = kLodResident;
    }
}

// The manager.

renStreamedLodManager::renStreamedLodManager(TexturePagePool* budget) : budget_(budget) {
    filesInUse_.Init();
    filesFree_.Init();
    free_.Init();
    requested_.Init();
    loading_.Init();
    resident_.Init();
    freeNodes_.Init();
    pending_.Init();
    for (LodPackFile& file : files_) filesFree_.PushBack(&file);
    for (renStreamedLod& slot : slots_) {
        slot.owner_ = this;
        slot.Reset();
        free_.PushBack(&slot);
    }
    for (PendingNode& node : nodes_) {
        node.resources = nullptr;
        node.primitive = nullptr;
        freeNodes_.PushBack(&node);
    }
    std::fill(std::begin(logInts_), std::end(logInts_), -1);
}

renStreamedLodManager::~renStreamedLodManager() {
    // Reads in flight write into block memory: their files wait for them as they close.
    for (LodPackFile& file : files_) file.Close();
    for (renStreamedLod& slot : slots_)
        if (slot.memory != nullptr) slot.FreeBlock();
    // The tables go last, because slots and files refer to them up to here.
    for (int32_t i = 0; i < tableCount_; ++i) LodPackToc::Destroy(tables_[i]);
}

void renStreamedLodManager::SetNeighbours(const renStreamedLodNeighbours* hooks) {
    neighbours_ = hooks != nullptr ? *hooks : renStreamedLodNeighbours{};
}

void renStreamedLodManager::UseFile(int32_t index, sysFileBase* file) {
    if (index >= 0 && index < kLodFileCount) files_[index].UseFile(file);
}

int32_t renStreamedLodManager::OpenFileCount() const {
    int32_t open = 0;
    for (const LodPackFile& file : files_) open += file.IsOpen() ? 1 : 0;
    return open;
}

uint64_t renStreamedLodManager::GetFreeStreamingBytes() const {
    return budget_ != nullptr ? uint64_t{budget_->count} * kLodPageBytes : 0;
}

bool renStreamedLodManager::EvictTexturesFor(const renPageVector& pages) {
    ++textureAsks_;
    renTextureStreamer* textures = renTextureStreamer_Get();
    if (textures == nullptr) return false;
    renPageVector freed{};
    renPageVector later{};
    textures->EvictForPages(&freed, pages, &later, textures->FrameUsedSeconds());
    return freed.pages[2] > 0;
}

bool renStreamedLodManager::Paused() const {
    return neighbours_.inPauseMenu != nullptr && neighbours_.inPauseMenu();
}

// Returns the block's slot in whatever state it is, so a slot alone does not mean that the data is
// resident. The first request returns null although it was queued; so does a call with no free
// slot, where nothing is queued. An existing slot is returned without a new stamp, so the caller
// has to renew the request or it ages out.
renStreamedLod* renStreamedLodManager::RequestLod(const renLodKey& key) {
    LodPackToc* table = key.table;
    if (table == nullptr || key.blockIndex >= table->BlockCount()) return nullptr;
    if (renStreamedLod* slot = table->Slot(key.blockIndex)) return slot;
    if (free_.Empty()) return nullptr;
    renStreamedLod* slot = SlotOf(free_.First());
    free_.Remove(slot);
    table->Slot(key.blockIndex) = slot;
    slot->SetKey(table, key.blockIndex);
    if ((table->Block(key.blockIndex).flags & kLodBlockPinned) != 0) slot->flags |= kLodPinned;
    if ((table->Needed(key.blockIndex) & kLodBlockNeeded) != 0) slot->flags |= kLodNeeded;
    slot->RaisePriority(kStreamPriorityNone);
    requested_.PushBack(slot);
    return nullptr;
}

bool renStreamedLodManager::GetWaitingPages(renPageVector* pages) const {
    bool waiting = false;
    for (const renStreamLink* link = loading_.First(); link != loading_.End(); link = link->next) {
        const auto* slot = static_cast<const renStreamedLod*>(static_cast<const renStreamedObj*>(link));
        if (!slot->IsWaitingForMemory(pages)) continue;
        waiting = true;
        // Without a vector to fill, one waiting block is enough for the answer.
        if (pages == nullptr) break;
    }
    return waiting;
}

// Reset wipes the table link and the memory pointer, so the table slot has to be emptied and the
// block freed before this call. The slot must be on the given list.
void renStreamedLodManager::ReleaseSlot(renStreamedLod* slot, renStreamList* from) {
    from->Remove(slot);
    slot->Reset();
    free_.PushBack(slot);
}

// The order matters: UnbindUsers needs the table and has to release the primitives before
// FreeBlock takes their memory, and ReleaseSlot wipes what both rely on.
void renStreamedLodManager::Evict(renStreamedLod* slot) {
    slot->UnbindUsers();
    slot->FreeBlock();
    ReleaseSlot(slot, &resident_);
}

void renStreamedLodManager::EvictResident() {
    const bool fastTravelNow = neighbours_.inFastTravelLevel != nullptr && neighbours_.inFastTravelLevel();
    // True only in the update that first sees fast travel ended, when the flags left from it are
    // dropped.
    const bool clearFlags = fastTravel_ != 0 && !fastTravelNow;
    const bool paused = Paused();
    for (renStreamLink* link = resident_.First(); link != resident_.End();) {
        renStreamedLod* slot = SlotOf(link);
        // The next link is read ahead, because Evict moves the slot to the free list and relinks
        // it.
        link = link->next;
        if (clearFlags) slot->flags &= static_cast<uint16_t>(~kLodFastTravel);
        // Kept blocks get the current frame, so they do not age while paused or travelling and are
        // not dropped in a heap at the first update afterwards.
        if ((paused && (slot->flags & kLodNeeded) == 0) ||
            (fastTravelNow && (slot->flags & kLodFastTravel) != 0)) {
            slot->SetRequestFrame(frame_);
            continue;
        }
        // A pinned block stays only while it has users; with none it ages out like the others.
        if (((slot->flags & kLodPinned) != 0 && slot->users > 0) || slot->GetAge(frame_) < kLodEvictFrames)
            continue;
        Evict(slot);
    }
    fastTravel_ = fastTravelNow ? 1 : 0;
}

// Evicts at most one block and returns its pages, or 0 when none qualifies. A candidate first has
// to win the comparison against the waiting block, and from then on against the best one found so
// far.
int32_t renStreamedLodManager::EvictOneForMemory(renStreamedLod* waiting) {
    const bool paused = Paused();
    renStreamedLod* best = nullptr;
    for (renStreamLink* link = resident_.First(); link != resident_.End(); link = link->next) {
        renStreamedLod* slot = SlotOf(link);
        if (slot->GetAge(frame_) <= kLodEvictForMemoryAge) continue;
        if (paused && (slot->flags & kLodNeeded) == 0) continue;
        if (renStreamedObj::ComparePriority(*slot, best != nullptr ? *best : *waiting, 1, frame_) == 1)
            best = slot;
    }
    if (best == nullptr) return 0;
    // Read before Evict: afterwards the slot has no table, its size would be 0, and MakeRoom would
    // take that as nothing left to evict.
    const int32_t pages = static_cast<int32_t>(PagesOf(best->GetBlockSize()));
    Evict(best);
    return pages;
}

void renStreamedLodManager::MakeRoom() {
    uint64_t needed = 0;
    renStreamedLod* waiting = nullptr;
    for (renStreamLink* link = loading_.First(); link != loading_.End(); link = link->next) {
        renStreamedLod* slot = SlotOf(link);
        if (slot->state != kLodWaitingMemory) continue;
        if (waiting == nullptr) waiting = slot;
        needed += PagesOf(slot->GetBlockSize());
    }
    // Taken once, before any eviction. Evictions raise the budget's count themselves, so reading
    // it again while also adding freed would count their pages twice.
    const uint64_t freeBytes = GetFreeStreamingBytes();
    if (waiting == nullptr || freeBytes >= needed * kLodPageBytes) return;
    const uint64_t reclaimable = renTextureStreamer_RetiredPages();
    uint64_t freed = 0;
    bool enough = false;
    for (;;) {
        // Retired texture pages count as room. With 10 pages needed, 3 free and 4 retired, the sum
        // is 7 and a block is evicted; if that frees 3 pages, the sum is 10 and the loop ends.
        if ((reclaimable + freed) * kLodPageBytes + freeBytes >= needed * kLodPageBytes) {
            enough = true;
            break;
        }
        const int32_t pages = EvictOneForMemory(waiting);
        if (pages == 0) break;
        freed += static_cast<uint64_t>(pages);
    }
    if (!enough)
        (void)EvictTexturesFor({{0, 0, static_cast<int32_t>(std::min<uint64_t>(needed, 0x7FFFFFFF))}});
}

// Prefers a file already in use for the table, then a free one that still has the table's key, and
// only then takes over another. That last step needs a file on the free list: files in use are
// limited by the running loads, so kLodFileCount must not be below kLodMaxLoads.
LodPackFile* renStreamedLodManager::AcquireFile(LodPackToc* table) {
    for (renStreamLink* link = filesInUse_.First(); link != filesInUse_.End(); link = link->next) {
        auto* file = static_cast<LodPackFile*>(link);
        if (file->key != table) continue;
        file->AddUser();
        return file;
    }
    LodPackFile* taken = nullptr;
    for (renStreamLink* link = filesFree_.First(); link != filesFree_.End(); link = link->next)
        if (static_cast<LodPackFile*>(link)->key == table) {
            taken = static_cast<LodPackFile*>(link);
            break;
        }
    if (taken == nullptr) taken = static_cast<LodPackFile*>(filesFree_.First()); // released longest ago
    filesFree_.Remove(taken);
    if (taken->key != table) {
        if (taken->state != kLodFileClosed) taken->Close();
        taken->SetRecord(table);
    } else if (taken->IsFailed()) {
        // A failed file goes back to closed, so that Step opens it again for the new request
        // instead of failing at once.
        taken->state = kLodFileClosed;
    }
    taken->AddUser();
    filesInUse_.PushBack(taken);
    return taken;
}

// A file without users is not closed but goes to the back of the free list, so a later load from
// the same pack can take it up again.
void renStreamedLodManager::ReleaseFile(LodPackFile* file) {
    file->RemoveUser();
    if (file->references > 0) return;
    filesInUse_.Remove(file);
    filesFree_.PushBack(file);
}

void renStreamedLodManager::StartLoads() {
    // The most important requests: a chain whose front is the best seen so far.
    renStreamedLod* chain[kLodMaxLoads];
    int32_t length = 0;
    for (renStreamLink* link = requested_.First(); link != requested_.End(); link = link->next) {
        renStreamedLod* slot = SlotOf(link);
        // Only a request that beats the front enters the chain. With importances 5, 3 and 8 in
        // list order, 5 enters, 3 is passed over and 8 goes in front, giving 8, 5. The skipped one
        // waits for a later update.
        if (length > 0 && renStreamedObj::ComparePriority(*slot, *chain[0], 0, frame_) != 0) continue;
        const int32_t kept = std::min(length, kLodMaxLoads - 1);
        std::memmove(chain + 1, chain, sizeof chain[0] * static_cast<size_t>(kept));
        chain[0] = slot;
        length = kept + 1;
    }
    // Loads already running use up part of the limit; cutting from the tail keeps the most
    // important requests.
    const int32_t count = std::min(kLodMaxLoads - loading_.count, length);
    // In file order per pack, so that reads stay sequential.
    std::sort(chain, chain + count, [](const renStreamedLod* a, const renStreamedLod* b) {
        if (a->table != b->table)
            return reinterpret_cast<uintptr_t>(a->table) < reinterpret_cast<uintptr_t>(b->table);
        return a->GetFileOffset() < b->GetFileOffset();
    });
    for (int32_t i = 0; i < count; ++i) {
        renStreamedLod* slot = chain[i];
        slot->file = AcquireFile(slot->table);
        // The file has to be set before Step, which reads it. Step may already end in a failure
        // here; the slot joins the loading list all the same, and the next Update cleans it up.
        slot->Step();
        requested_.Remove(slot);
        loading_.PushBack(slot);
    }
}

void renStreamedLodManager::Update() {
    frame_ = renStreamingFrame();
    // 1. Requests not renewed for 30 frames go.
    for (renStreamLink* link = requested_.First(); link != requested_.End();) {
        renStreamedLod* slot = SlotOf(link);
        link = link->next;
        if (slot->GetAge(frame_) < kLodExpireFrames) continue;
        // A request that has not started has no file or memory, so clearing its users and its
        // table slot is enough.
        slot->ClearUsers();
        ReleaseSlot(slot, &requested_);
    }
    // 2. Resident blocks no longer wanted.
    EvictResident();
    // 3. Primitives whose buffers wait.
    ProcessPendingPrimitives();
    // 4. Nothing to do: the cached files close.
    if (IsIdle()) {
        for (renStreamLink* link = filesFree_.First(); link != filesFree_.End(); link = link->next) {
            auto* file = static_cast<LodPackFile*>(link);
            if (file->IsOpen() || file->state == kLodFileOpening) file->Close();
            if (file->IsFailed()) file->state = kLodFileClosed;
            // Without a key the file matches no table, so AcquireFile calls SetRecord before it is
            // used again.
            file->key = nullptr;
        }
        return;
    }
    // 5. Room for the blocks that wait for memory.
    MakeRoom();
    // 6. The loads' steps.
    bool waiting = false;
    for (renStreamLink* link = loading_.First(); link != loading_.End();) {
        renStreamedLod* slot = SlotOf(link);
        link = link->next;
        slot->Step();
        const uint32_t state = slot->state;
        if (state == kLodWaitingMemory) waiting = true;
        if (state != kLodOpenFailed && state != kLodReleased && state != kLodResident) continue;
        ReleaseFile(slot->file);
        slot->file = nullptr;
        if (state == kLodResident) {
            loading_.Remove(slot);
            resident_.PushBack(slot);
            continue;
        }
        // A block released after a short read still holds memory and pages, while one whose file
        // failed to open has not allocated any.
        if (state == kLodReleased) slot->FreeBlock();
        slot->state = kLodIdle;
        slot->ClearUsers();
        ReleaseSlot(slot, &loading_);
    }
    // 7.-10. New loads while no block waits for memory.
    if (requested_.Empty() || waiting || loading_.count >= kLodMaxLoads) return;
    StartLoads();
}

// Pending primitives.

bool renStreamedLodManager::QueuePendingPrimitive(renPrimResources* resources, renPrimitive* primitive) {
    // Nodes come from a fixed pool. False means that the pool is used up and nothing was queued,
    // so the caller has to deal with the primitive itself.
    if (freeNodes_.Empty()) return false;
    auto* node = static_cast<PendingNode*>(freeNodes_.First());
    freeNodes_.Remove(node);
    node->resources = resources;
    node->primitive = primitive;
    pending_.PushBack(node);
    return true;
}

void renStreamedLodManager::CancelPendingPrimitive(renPrimResources* resources, renPrimitive* primitive) {
    for (renStreamLink* link = pending_.First(); link != pending_.End(); link = link->next) {
        auto* node = static_cast<PendingNode*>(link);
        if (node->resources != resources || node->primitive != primitive) continue;
        pending_.Remove(node);
        node->resources = nullptr;
        node->primitive = nullptr;
        freeNodes_.PushBack(node);
        return;
    }
}

void renStreamedLodManager::CancelPendingResources(const renPrimResources* resources) {
    for (renStreamLink* link = pending_.First(); link != pending_.End();) {
        auto* node = static_cast<PendingNode*>(link);
        link = link->next;
        if (node->resources != resources) continue;
        pending_.Remove(node);
        node->resources = nullptr;
        node->primitive = nullptr;
        freeNodes_.PushBack(node);
    }
}

void renStreamedLodManager::ProcessPendingPrimitives() {
    while (!pending_.Empty()) {
        auto* node = static_cast<PendingNode*>(pending_.First());
        // Handled strictly in order: the first primitive whose buffers are not ready ends the
        // pass, and those behind it wait as well.
        if (!node->resources->AreBuffersReady(node->primitive)) break;
        node->resources->CreateGpuBuffers(node->primitive);
        renModelInstances_RefreshStreams(node->resources);
        pending_.Remove(node);
        node->resources = nullptr;
        node->primitive = nullptr;
        freeNodes_.PushBack(node);
    }
}

// The record log.

void renStreamedLodManager::ResetFrameLog() {
    logRecordCount_ = 0;
    logIntCount_ = 0;
}

void renStreamedLodManager::RecordFrameLog(uint64_t value, int32_t count, const int32_t* ints) {
    if (count < 0 || count > kLodLogInts) return;
    // When either array would overflow, both start again from 0. The check above makes sure that
    // the integers of one record fit an empty log.
    if (logRecordCount_ + 1 > kLodLogRecords || logIntCount_ + static_cast<uint32_t>(count) > kLodLogInts)
        ResetFrameLog();
    logRecords_[logRecordCount_++] = {value, count};
    if (count > 0 && ints != nullptr)
        std::memcpy(logInts_ + logIntCount_, ints, sizeof(int32_t) * static_cast<size_t>(count));
    logIntCount_ += static_cast<uint32_t>(count);
}

// The one instance.

namespace {

constinit renStreamedLodManager* g_manager = nullptr;

} // namespace

// Makes the manager on the first call. After a failed allocation the pointer stays null, so the
// next call tries again.
renStreamedLodManager* renStreamedLodManager_Get() {
    if (g_manager != nullptr) return g_manager;
    void* block = nullptr;
    if (HeapZone* streaming = Mem_GetStreamingHeap())
        block = Mem_HeapAlloc(streaming, sizeof(renStreamedLodManager), 16);
    else
        block = Mem_GlobalAlloc(sizeof(renStreamedLodManager), 16);
    if (block == nullptr) {
        tb::DebugPrintf("renStreamedLodManager_Get: no memory for the manager (%zu bytes)\n",
                        sizeof(renStreamedLodManager));
        return nullptr;
    }
    g_manager = new (block) renStreamedLodManager(Mem_GetTexturePagePool());
    return g_manager;
}

renStreamedLodManager* renStreamedLodManager_Existing() {
    return g_manager;
}

void renStreamedLodManager_Destroy() {
    if (g_manager == nullptr) return;
    // The manager was built with placement new, so its destructor is called by hand before the
    // memory is freed. Clearing the pointer afterwards lets renStreamedLodManager_Get make a new
    // one.
    g_manager->~renStreamedLodManager();
    Mem_GlobalFree(g_manager);
    g_manager = nullptr;
}
