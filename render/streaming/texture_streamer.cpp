/*
 * Streams texture mips through a fixed table of slots, where records with the same nonzero content
 * key share one slot. Requests are packed into single words, and ProcessRequests unpacks them and
 * lets SetWanted store a wanted mip count and a priority in the slot. DecayWanted lowers that
 * count again over later frames, and ReleaseRetired gives pages and slots back once they have gone
 * unused long enough. A slot index sits either in free_ or in active_, and the retired, requested
 * and in-flight marks are kept beside those lists. Records enter and leave through two hooks that
 * renTextureStreamer_Create installs; the reader has to be started separately with StartWorker.
 */
#include "render/streaming/texture_streamer.h"

#include "core/memory/texture_page_pool.h"
#include "core/system/assert.h"
#include "core/system/debug_output.h"
#include "render/dx11/dx_memory_pools.h"
#include "render/ren/materials/ren_material_server.h"
#include "render/textures/texture_server.h"
#include "resources/seams.h"
#include "shim/win32/virtual_memory.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

// Requests.

uint64_t renStreamRequest_Make(const renTexture* record, uint32_t mips, bool forced) {
    const auto address = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(record));
    // Address, mip count and forced flag share one word, so an address with bits outside the mask
    // cannot be packed. Zero then means "no request", which Add reports as false.
    if ((address & ~kStreamRequestAddressMask) != 0) return 0;
    // The whole word is written: no bits of an earlier request survive in the top byte.
    return address | (uint64_t{std::min(mips, 31u)} << kStreamRequestMipShift) |
           (forced ? kStreamRequestForced : 0);
}

// Several threads may add at once: the compare-exchange gives each its own index, and a failed
// exchange reloads `at`, so the capacity test runs again before the next try. The count goes up
// before the word is stored, and with relaxed order, so the list may be read only after the adding
// threads have been synchronised with.
bool renStreamRequestList::Add(const renTexture* record, uint32_t mips, bool forced) {
    const uint64_t word = renStreamRequest_Make(record, mips, forced);
    if (word == 0) return false;
    int32_t at = count_.load(std::memory_order_relaxed);
    do {
        if (at >= kTexStreamSlotCount) return false;
    } while (!count_.compare_exchange_weak(at, at + 1, std::memory_order_relaxed));
    words_[at] = word;
    return true;
}

int32_t renStreamRequestList::Count() const {
    return std::min(count_.load(std::memory_order_relaxed), kTexStreamSlotCount);
}

renStreamRequestList& renStreamRequests() {
    static renStreamRequestList list;
    return list;
}

void renSlotBits::ClearAll() {
    std::memset(words, 0, sizeof words);
}

int32_t renSlotBits::Count() const {
    int32_t n = 0;
    for (uint64_t w : words) n += std::popcount(w);
    return n;
}

// The streamer.

renTextureStreamer::renTextureStreamer(const renStreamMemory& memory)
    : memory_(memory), keys_(keySlots_, kTexStreamDictSlots - 1) {
    // Every slot starts out free, in index order.
    for (int32_t i = 0; i < kTexStreamSlotCount; ++i) {
        slots_[i].Reset();
        free_[i] = static_cast<uint16_t>(i);
    }
    freeCount_ = kTexStreamSlotCount;
}

// The reader goes down first so that no read is still running when pages are released. Walking
// backwards keeps `i` on the last active entry, so RemoveActive finds its hint correct and moves
// nothing that is still to be visited. The users' records are rebound here, so they must still
// exist.
renTextureStreamer::~renTextureStreamer() {
    reader_.Shutdown();
    for (int32_t i = activeCount_ - 1; i >= 0; --i) FreeSlot(&slots_[active_[i]], i);
}

bool renTextureStreamer::StartWorker() {
    return reader_.Start(slots_, kTexStreamSlotCount);
}

void renTextureStreamer::StopWorker() {
    reader_.Stop();
}

// Takes the front entry and fills the gap with the last one: from 0,1,2,3 it hands out 0, leaves
// 3,1,2, and hands out 3 next. Returns -1 when no slot is free.
int32_t renTextureStreamer::PopFree() {
    if (freeCount_ == 0) return -1;
    const int32_t slot = free_[0];
    free_[0] = free_[--freeCount_];
    return slot;
}

// Evicts the longest unused slot that has no users. Called only when the free list is empty, so
// the index FreeSlot puts back is the very one PopFree returns.
int32_t renTextureStreamer::TakeIdleSlot() {
    const uint32_t frame = renStreamingFrame();
    int32_t best = -1;
    int32_t bestIndex = -1;
    uint32_t bestAge = 0;
    for (int32_t i = 0; i < activeCount_; ++i) {
        const renStreamedTex& t = slots_[active_[i]];
        if (t.userCount != 0 || t.target != 0 || IsInFlight(&t)) continue;
        // Unsigned subtraction stays right when the frame counter wraps: frame 5 with lastUse
        // 0xFFFFFFFE gives an age of 7.
        const uint32_t age = frame - t.lastUse;
        if (best < 0 || age > bestAge) {
            best = active_[i];
            bestIndex = i;
            bestAge = age;
        }
    }
    // If even the oldest candidate was used too recently, nothing is taken and the caller has to
    // do without a slot.
    if (best < 0 || bestAge < kTexStreamReuseFrames) return -1;
    DecommitToMips(&slots_[best], 0);
    retired_.Clear(best);
    FreeSlot(&slots_[best], bestIndex);
    return PopFree();
}

// The new binding is stored in the record in any case; the material server is told only if it
// exists and is ready.
void renTexture_Rebind(renTexture* record, const DxTexture& texture) {
    record->bound = texture;
    if (renMaterialServer* server = renMaterialServer_Get(); server != nullptr && server->Ready())
        server->QueueTextureChange(record);
}

// True means the record has a slot, also when it had one before the call. False means a null
// record, a shared slot whose user list is full, or no slot to be had; the record is then left as
// it was.
bool renTextureStreamer::AddTextureRecord(renTexture* record, bool character, bool raised) {
    if (record == nullptr) return false;
    if (record->streamed != nullptr) return true;
    renStreamedTex* slot = record->contentKey != 0 ? FindByKey(record->contentKey) : nullptr;
    if (slot != nullptr) {
        if (!slot->AddUser(record)) {
            tb::DebugPrintf("renTextureStreamer: texture key %016llx already has %d records\n",
                            static_cast<unsigned long long>(record->contentKey), kStreamedTexMaxUsers);
            return false;
        }
        // The new record shows what the slot already streamed.
        const bool live = !IsRetired(slot) || slot->wanted > 0;
        if (slot->ResidentCount() > 0 && slot->built != 0 && live && slot->pending == 0) {
            if (slot->previous.resource != nullptr) DxTexture::Release(&slot->previous);
            renTexture_Rebind(record, slot->gpu);
        }
    } else {
        int32_t index = PopFree();
        if (index < 0) index = TakeIdleSlot();
        if (index < 0) return false;
        slot = &slots_[index];
        slot->Reset();
        slot->AddUser(record);
        slot->InitFromFirstUser();
        slot->key = record->contentKey;
        slot->lastUse = renStreamingFrame();
        active_[activeCount_++] = static_cast<uint16_t>(index);
        // Key 0 names no pack entry: such records never share a slot.
        if (record->contentKey != 0) keys_.Insert(record->contentKey, static_cast<uint16_t>(index));
    }
    // Flags are only added here, so a shared slot carries the strongest demands of the records
    // that joined it.
    if ((record->flags & kTexTopPriority) != 0) slot->flags |= kStexTopPriority;
    if ((record->flags & kTexHighPriority) != 0) slot->flags |= kStexHighPriority;
    if (character) slot->flags |= kStexCharacter;
    if (raised) slot->flags |= kStexRaised;
    record->streamed = slot;
    return true;
}

void renTextureStreamer::RemoveTextureRecord(renTexture* record) {
    if (record == nullptr || record->streamed == nullptr) return;
    renStreamedTex* slot = record->streamed;
    // The record goes back to its load-time texture before it leaves the slot, so it no longer
    // refers to memory the streamer may release.
    renTexture_Rebind(record, record->loadTime);
    slot->RemoveUser(slot->FindUser(record));
    slot->RefreshForced();
    if (slot->userCount == 0) {
        slot->wanted = 0;
        // A slot that still holds mips stays for a record of the same key to come back to.
        if (slot->ResidentCount() <= 0 && slot->target == 0 && !IsInFlight(slot))
            retired_.Set(SlotIndex(slot));
    }
    record->streamed = nullptr;
}

// `firstRecord` is set to null on every failing path, so the caller may read it without checking
// the result first.
renStreamedTex* renTextureStreamer::FindByKey(uint64_t key, renTexture** firstRecord) {
    if (firstRecord != nullptr) *firstRecord = nullptr;
    if (key == 0) return nullptr;
    const uint16_t* index = keys_.Find(key);
    if (index == nullptr) return nullptr;
    renStreamedTex* slot = &slots_[*index];
    if (firstRecord != nullptr) *firstRecord = slot->UserAt(0);
    return slot;
}

renStreamedTex* renTextureStreamer::FindForRecord(const renTexture* record) const {
    return record != nullptr ? record->streamed : nullptr;
}

// The first call in a frame replaces the old wanted count and later ones can only raise it, so
// records sharing a slot get the largest demand. With bias_ 0, requests for 3, 5 and 4 in one
// frame leave 5; a lone request for 2 in the next frame leaves 2.
void renTextureStreamer::SetWanted(renStreamedTex* slot, int32_t mips) {
    const uint32_t frame = renStreamingFrame();
    int32_t wanted = std::min(mips, kStreamedTexMaxMips);
    if (slot->frameStamp == frame) {
        wanted = std::max<int32_t>(slot->wanted, wanted);
    } else {
        slot->frameStamp = frame;
    }
    // The bias leaves top-priority and forced slots alone, and a count of zero is not raised by
    // it. With a bias of -2, a wanted 5 becomes 3 and a wanted 1 stops at 0.
    if (mode_ == 0 && (slot->flags & (kStexTopPriority | kStexForced)) == 0 && wanted > 0)
        wanted = std::clamp(wanted + bias_, 0, int32_t{slot->gpu.mipCount} + (bias_ > 0 ? 1 : 0));
    slot->wanted = static_cast<uint8_t>(wanted);
    slot->RefreshForced();
    const int32_t missing = std::max(wanted - slot->ResidentCount(), 0);
    // Importance and missing mips both lower the value. A high-priority, raised slot missing 3
    // mips gets 16 - 50 - 5 - 3 = -42. Even with 31 missing it reaches only -70, so it stays above
    // the -84 at which top-priority slots start.
    const int32_t value = ((slot->flags & kStexTopPriority) != 0 ? -84 : 16) -
                          ((slot->flags & kStexHighPriority) != 0 ? 50 : 0) -
                          ((slot->flags & kStexRaised) != 0 ? 5 : 0) - missing;
    slot->priority = HalfFromFloat(static_cast<float>(value));
}

// Each word holds a raw record pointer that is dereferenced here, so a record must outlive its
// requests. Records that lost their slot after asking are skipped.
void renTextureStreamer::ProcessRequests(const uint64_t* words, int32_t count) {
    const uint32_t frame = renStreamingFrame();
    for (int32_t i = 0; i < count; ++i) {
        renTexture* record = renStreamRequest_Record(words[i]);
        if (record == nullptr || (record->flags & kTexStreamed) == 0 || record->streamed == nullptr) continue;
        renStreamedTex* slot = record->streamed;
        const int32_t wanted = static_cast<int32_t>(renStreamRequest_Mips(words[i]));
        const bool forced = renStreamRequest_Forced(words[i]);
        // An unforced request for no more than streamByte mips is dropped while the slot holds
        // none. Once mips are resident even a small request goes through, because it has to renew
        // the wanted count against DecayWanted.
        if (!forced && wanted <= record->streamByte && slot->ResidentCount() <= 0) continue;
        // A retired slot takes no requests until ReleaseRetired has cleared its mark.
        if (IsRetired(slot)) continue;
        if (forced) record->flags |= kTexForced;
        record->lastUseFrame = frame;
        requested_.Set(SlotIndex(slot));
        SetWanted(slot, wanted);
    }
}

// Handles one slice of the active list per call, so the caller has to cycle through the slice
// numbers. The first `longer` slices take one entry more: 10 slots in 4 slices give sizes 3, 3, 2,
// 2 starting at 0, 3, 6, 8.
void renTextureStreamer::DecayWanted(int32_t slice) {
    if (slice < 0 || slice >= kTexStreamDecaySlices) return;
    const int32_t n = activeCount_;
    const int32_t size = n / kTexStreamDecaySlices;
    const int32_t longer = n % kTexStreamDecaySlices;
    const int32_t begin = slice * size + std::min(slice, longer);
    const int32_t end = begin + size + (slice < longer ? 1 : 0);
    const uint32_t frame = renStreamingFrame();
    for (int32_t i = begin; i < end; ++i) {
        renStreamedTex& t = slots_[active_[i]];
        // lastUse must stand still for a retired slot, or its reuse delay would never run out.
        if (retired_.Test(active_[i])) continue;
        if ((t.flags & kStexForced) != 0) {
            t.lastUse = frame;
            continue;
        }
        // In mode 1 only character slots decay; the others keep their wanted count.
        if (t.wanted > 0 && (mode_ != 1 || (t.flags & kStexCharacter) != 0)) --t.wanted;
        // Slots without users are not refreshed, which lets them age until TakeIdleSlot may pick
        // them.
        if (t.userCount > 0) t.lastUse = frame;
    }
}

// Returns true when no retired slot had to be put off; after false the caller can try again in a
// later frame.
bool renTextureStreamer::ReleaseRetired() {
    const uint32_t frame = renStreamingFrame();
    bool complete = true;
    // The loop works on a copy because it clears bits in retired_ as it goes, directly and through
    // FreeSlot.
    renSlotBits marked = retired_;
    for (int32_t w = 0; w < kTexStreamSlotWords; ++w) {
        while (marked.words[w] != 0) {
            // Visits the set bits from the lowest up, clearing each in the copy: word 1 with bits
            // 3 and 5 set yields slots 67 and 69.
            const int32_t index = w * 64 + std::countr_zero(marked.words[w]);
            marked.words[w] &= marked.words[w] - 1;
            renStreamedTex* slot = &slots_[index];
            // Widening to 64 bits keeps the sign, so a lastUse slightly ahead of the frame also
            // counts as recent: frame 98 with lastUse 100 gives a distance of 2.
            const int64_t d = int64_t{frame} - int64_t{slot->lastUse};
            // The slot's own last use: the GPU may still sample what it drew lately.
            if ((d < 0 ? -d : d) < kTexStreamReuseFrames || slot->target != 0 || IsInFlight(slot)) {
                complete = false;
                continue;
            }
            retired_.Clear(index);
            // A slot with resident mips is trimmed to what it still wants and lives on with a
            // fresh lastUse. One without any gives up its pages, and is freed only if no record
            // uses it.
            if (slot->resident != 0) {
                DecommitToMips(slot, slot->wanted);
                slot->RefreshForced();
                slot->lastUse = frame;
            } else {
                DecommitToMips(slot, 0);
                if (slot->userCount == 0) FreeSlot(slot, -1);
            }
        }
    }
    return complete;
}

uint32_t renTextureStreamer::CommitForMips(renStreamedTex* slot, int32_t k) {
    return slot->CommitForMips(k, memory_);
}

uint32_t renTextureStreamer::DecommitToMips(renStreamedTex* slot, int32_t k) {
    // Pages may go back only when no read can still target them, so either this slot has none in
    // flight or the whole reader is idle.
    TB_ASSERT(!IsInFlight(slot) || reader_.IsIdle(), "pages of slot %d decommitted under a read",
              SlotIndex(slot));
    return slot->DecommitToMips(k, memory_);
}

// `activeIndex` is a hint: a wrong one, or -1, falls back to a search of the list. The last entry
// moves into the gap, so code that loops over active_ while removing must allow for the changed
// order.
void renTextureStreamer::RemoveActive(int32_t slot, int32_t activeIndex) {
    if (activeIndex < 0 || activeIndex >= activeCount_ || active_[activeIndex] != slot) {
        activeIndex = -1;
        for (int32_t i = 0; i < activeCount_; ++i)
            if (active_[i] == slot) activeIndex = i;
    }
    if (activeIndex < 0) return;
    active_[activeIndex] = active_[--activeCount_];
}

// Must run once per slot in use; a second call would put the index in free_ twice and hand one
// slot to two textures. Reset comes after the key and the user list have been read, since both are
// needed to undo the links.
void renTextureStreamer::FreeSlot(renStreamedTex* slot, int32_t activeIndex) {
    const int32_t index = SlotIndex(slot);
    ClearInFlight(slot);
    slot->ReleaseMemory(memory_);
    if (slot->key != 0) {
        const uint16_t* held = keys_.Find(slot->key);
        // The key is removed only if the dictionary maps it to this slot, so another slot's entry
        // is never dropped.
        if (held != nullptr && *held == index) keys_.Remove(slot->key);
    }
    for (int32_t i = 0; i < slot->userCount; ++i)
        if (renTexture* record = slot->UserAt(i)) {
            renTexture_Rebind(record, record->loadTime);
            record->streamed = nullptr;
        }
    RemoveActive(index, activeIndex);
    requested_.Clear(index);
    retired_.Clear(index);
    slot->Reset();
    free_[freeCount_++] = static_cast<uint16_t>(index);
}

// Marking twice is harmless and adds no second entry. False means the in-flight list is full and
// the slot is not tracked, so no read should be started for it.
bool renTextureStreamer::MarkInFlight(renStreamedTex* slot) {
    if (IsInFlight(slot)) return true;
    if (inFlightCount_ >= kTexStreamMaxInFlight) return false;
    inFlight_[inFlightCount_++] = static_cast<uint16_t>(SlotIndex(slot));
    return true;
}

void renTextureStreamer::ClearInFlight(renStreamedTex* slot) {
    const auto index = static_cast<uint16_t>(SlotIndex(slot));
    for (int32_t i = 0; i < inFlightCount_; ++i)
        if (inFlight_[i] == index) {
            inFlight_[i] = inFlight_[--inFlightCount_];
            // MarkInFlight keeps entries unique, so the first match is the only one.
            return;
        }
}

bool renTextureStreamer::IsInFlight(const renStreamedTex* slot) const {
    const auto index = static_cast<uint16_t>(SlotIndex(slot));
    for (int32_t i = 0; i < inFlightCount_; ++i)
        if (inFlight_[i] == index) return true;
    return false;
}

// Forced slots are spared except in mode 1. The wanted count plays no part, so a caller that cares
// about it has to check it itself.
bool renTextureStreamer::IsEvictable(const renStreamedTex* slot) const {
    if (IsRetired(slot) || IsInFlight(slot) || slot->pending != 0 || slot->committedPages == 0) return false;
    return (slot->flags & kStexForced) == 0 || mode_ == 1;
}

// Looks at the first user's record flag, not at kStexCharacter on the slot, so the two can give
// different answers.
bool renTextureStreamer::IsCharacterTexture(const renStreamedTex* slot) const {
    const renTexture* first = slot->UserAt(0);
    return first != nullptr && (first->flags & kTexPreferred) != 0;
}

uint64_t renTextureStreamer::GetRetiredPages() const {
    uint64_t pages = 0;
    for (int32_t i = 0; i < activeCount_; ++i)
        if (retired_.Test(active_[i])) pages += slots_[active_[i]].committedPages;
    return pages;
}

// The budget's count is the number of pages left: capacity 1000 and count 400 mean 600 pages in
// use. A count above the capacity yields 0, as the unsigned subtraction would wrap.
uint64_t renTextureStreamer::UsedStreamingBytes() const {
    if (memory_.budget == nullptr || memory_.budget->count > memory_.budget->capacity) return 0;
    return uint64_t{memory_.budget->capacity - memory_.budget->count} * kStreamedTexPageBytes;
}

uint64_t renTextureStreamer::TotalStreamingBytes() const {
    return memory_.budget != nullptr ? uint64_t{memory_.budget->capacity} * kStreamedTexPageBytes : 0;
}

// The one instance.

namespace {

constinit renTextureStreamer* g_streamer = nullptr;

bool AddRecordHook(svrClientParm* parm, bool character, bool raised) {
    renTexture* record = renTexture_FromParm(parm);
    if (g_streamer == nullptr || record == nullptr) return true; // nothing streams it: unchanged
    return g_streamer->AddTextureRecord(record, character, raised);
}

void ReleaseRecordHook(renTexture* record) {
    if (g_streamer != nullptr) g_streamer->RemoveTextureRecord(record);
}

} // namespace

// Repeated calls return the existing streamer.
renTextureStreamer* renTextureStreamer_Create() {
    if (g_streamer != nullptr) return g_streamer;
    // 4.5 MB of slots and dictionary: a reservation of its own, as the texture server's records
    // have, rather than most of the "Streaming" range the LOD manager lives in.
    void* block = win32::VirtualAlloc(nullptr, sizeof(renTextureStreamer),
                                      win32::MEM_RESERVE | win32::MEM_COMMIT, win32::PAGE_READWRITE);
    if (block == nullptr) {
        tb::DebugPrintf("renTextureStreamer: no memory for the streamer (%zu bytes)\n",
                        sizeof(renTextureStreamer));
        return nullptr;
    }
    // Placement new into the reserved block, which is why renTextureStreamer_Destroy calls the
    // destructor by hand before it releases the memory.
    g_streamer = new (block) renTextureStreamer({&DxGetTextureVmPool(), Mem_GetTexturePagePool()});
    renTextureStreamer_InstallHooks();
    return g_streamer;
}

renTextureStreamer* renTextureStreamer_Get() {
    return g_streamer;
}

uint64_t renTextureStreamer_ReservedAndSpareBytes() {
    if (g_streamer == nullptr) return 0;
    const int64_t pages =
        g_streamer->SparePages() + g_streamer->ReservedPages(0) + g_streamer->ReservedPages(1);
    // The sum is signed; without the test a negative total would turn into a huge byte count.
    return pages > 0 ? static_cast<uint64_t>(pages) * kStreamedTexPageBytes : 0;
}

uint64_t renTextureStreamer_RetiredPages() {
    return g_streamer != nullptr ? g_streamer->GetRetiredPages() : 0;
}

void renTextureStreamer_Destroy() {
    if (g_streamer == nullptr) return;
    g_streamer->~renTextureStreamer();
    // MEM_RELEASE needs a size of 0 and the base address that VirtualAlloc returned, which is the
    // streamer's own address.
    win32::VirtualFree(g_streamer, 0, win32::MEM_RELEASE);
    g_streamer = nullptr;
    Wad_SetTextureStreamerHook(nullptr);
    renTexture_SetStreamerRelease(nullptr);
}

void renTextureStreamer_InstallHooks() {
    Wad_SetTextureStreamerHook(&AddRecordHook);
    renTexture_SetStreamerRelease(&ReleaseRecordHook);
}

// The GPU staging buffers.

namespace {

constexpr int32_t kStagingBufferBytes = 65536;
DxBuffer g_staging[2] = {};

} // namespace

// Also empties the request list. A nonzero size marks a buffer as already set up, so calling this
// again does not create it twice.
bool renTextureStreaming_CreateStaging() {
    renStreamRequests().Reset();
    bool queued = true;
    for (DxBuffer& buffer : g_staging) {
        if (buffer.size != 0) continue;
        buffer.size = kStagingBufferBytes;
        buffer.kind = kDxBufKindStaging;
        buffer.usage = kDxBufUsageReadBack; // the staging kind keeps a CPU block beside the buffer
        // CreateAsync stands left of `&&` so that the second buffer is still requested when the
        // first one fails.
        queued = DxBuffer::CreateAsync(&buffer, nullptr, 0) && queued;
    }
    return queued;
}

void renTextureStreaming_ReleaseStaging() {
    for (DxBuffer& buffer : g_staging) {
        if (buffer.size == 0) continue;
        DxBuffer::Release(&buffer);
        // Zeroing brings the size back to 0, which lets renTextureStreaming_CreateStaging set the
        // buffer up again.
        std::memset(static_cast<void*>(&buffer), 0, sizeof buffer);
    }
}

// Null for an index other than 0 or 1, and for a buffer that is not set up.
const DxBuffer* renTextureStreaming_StagingBuffer(int32_t which) {
    return which >= 0 && which < 2 && g_staging[which].size != 0 ? &g_staging[which] : nullptr;
}
