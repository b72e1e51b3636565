/*
 * Maps critical-section labels to ranks and, where WYRM_LOCK_RANKS is on, keeps a list for each
 * thread of the locks it holds to check their order. A blocking acquire is compared with the whole
 * list and then recorded; a try is recorded without the order check. Release finds the lock by
 * address and drops its entry once its entry depth reaches zero. The lists are thread-local, so
 * the bookkeeping itself needs no lock.
 */
#include "core/threads/lock_rank.h"

#include <cstring>

#include "core/system/assert.h"

namespace lock_rank_detail {

struct LabelRow {
    const char* label;
    LockRank rank;
};

// Critical sections find their rank by label.
constexpr LabelRow kLabelRanks[] = {
    {"WwiseEmitter", LockRank::kSoundEmitter},
    {"subtitles", LockRank::kSubtitles},
    {"wwiseBankLoading", LockRank::kSoundBanks},
    {"DxRenderThread::mLock", LockRank::kRenderThread},
    {"DxShaderQueue::mLock", LockRank::kShaderQueue},
    {"DxTextureQueue::mLock", LockRank::kTextureQueue},
    {"DxBufferQueue::mLock", LockRank::kBufferQueue},
    {"AsyncBufferManager::mLock", LockRank::kBufferSharing},
    {"DxReleaseQueue::mOverflowLock", LockRank::kReleaseOverflow},
    {"DxTextureVirtualMemoryPool::mLock", LockRank::kGpuTexturePool},
    {"DxVirtualMemoryPool::mLock", LockRank::kGpuMemoryPool},
    {"AsyncFile", LockRank::kAsyncFile},
    {"filepool", LockRank::kFileRequestPool},
    {"osfileinfo", LockRank::kOsFileTable},
    {"tb::api::RawInputData", LockRank::kRawInput},
    {"tb::api::MouseEvents", LockRank::kMouseEvents},
    {"ExternalFileLoaderRing", LockRank::kFileLoaderRing},
    {"Root", LockRank::kZone},
    {"TextureStreamingHeap", LockRank::kZone},
    {"CorvelAnimWorkBufferHZMutex", LockRank::kZone},
    {"Telemetry Mutex", LockRank::kTelemetry},
    {"TelemetryMemPool", LockRank::kTelemetryPool},
    {"Mem2ZoneList", LockRank::kZoneList},
    {"Mem2Validation", LockRank::kMemValidation},
    {"Mem2UnusedMemTags", LockRank::kUnusedTags},
    {"Mem2LookupMemTags", LockRank::kLookupTags},
};

// Indexed by the numeric value of LockRank, so the order must follow the enum exactly. The
// assertion below compares only the lengths: two swapped names would still compile and mislabel
// messages.
constexpr const char* kRankNames[] = {
    "unranked",
    "test",
    "sound emitters",
    "subtitles",
    "sound banks",
    "raw input",
    "mouse events",
    "sequence link",
    "render thread",
    "shader queue",
    "texture queue",
    "buffer queue",
    "buffer sharing",
    "release overflow",
    "gpu texture pool",
    "gpu memory pool",
    "async file",
    "file request pool",
    "os file table",
    "file loader ring",
    "request queue",
    "transform",
    "object frame block",
    "render frame blocks",
    "gpu slot allocation",
    "gpu slot dirty bits",
    "gpu slot jobs",
    "render deferred kicks",
    "render model server",
    "decal materials",
    "material swaps",
    "physics broadphase",
    "physics motion requests",
    "physics joints",
    "physics non-contact pairs",
    "physics closest points",
    "owned strings",
    "telemetry",
    "telemetry pool",
    "http post",
    "ring buffer",
    "ui notifications",
    "animation named drivers",
    "animation context",
    "animation safe references",
    "animation material swaps",
    "worker pool free fibers",
    "pool",
    "chunk pool",
    "zone",
    "zone list",
    "memory validation",
    "unused tags",
    "lookup tags",
    "chunk list",
    "crash log",
};
static_assert(sizeof(kRankNames) / sizeof(kRankNames[0]) == static_cast<size_t>(LockRank::kCount));

} // namespace lock_rank_detail

// The match is exact and case-sensitive: "subtitles" finds its row, "Subtitles" gives kUnranked.
LockRank LockRank_ForLabel(const char* label) {
    if (label == nullptr) return LockRank::kUnranked;
    for (const lock_rank_detail::LabelRow& row : lock_rank_detail::kLabelRanks)
        if (std::strcmp(row.label, label) == 0) return row.rank;
    return LockRank::kUnranked;
}

const char* LockRank_Name(LockRank rank) {
    const auto index = static_cast<size_t>(rank);
    return index < static_cast<size_t>(LockRank::kCount) ? lock_rank_detail::kRankNames[index] : "?";
}

#if WYRM_LOCK_RANKS

namespace lock_rank_detail {

// `label` is the caller's pointer, not a copy, so the text must outlive the hold. `depth` counts
// nested entries of one lock, starting at 1.
struct Held {
    const void* lock;
    const char* label;
    LockRank rank;
    uint32_t depth;
};

constexpr int kMaxHeld = 32;

// Entries 0 to count - 1 stand in the order they were recorded, which need not be rising rank,
// since a try may add a lower one.
struct HeldList {
    Held entries[kMaxHeld];
    int count;
};

constinit thread_local HeldList t_held{};

const char* LabelOf(const char* label, LockRank rank) {
    return label != nullptr && label[0] != '\0' ? label : LockRank_Name(rank);
}

Held* Find(HeldList& list, const void* lock) {
    for (int i = list.count - 1; i >= 0; --i)
        if (list.entries[i].lock == lock) return &list.entries[i];
    return nullptr;
}

// When the list is full the lock goes unrecorded, which keeps the write inside the array.
void Push(HeldList& list, const void* lock, LockRank rank, const char* label) {
    TB_ASSERT(list.count < kMaxHeld, "a thread holds more than %d locks", kMaxHeld);
    if (list.count >= kMaxHeld) return;
    list.entries[list.count++] = Held{lock, label, rank, 1};
}

// A lock the thread already holds is entered again (asserting unless recursive); true when so.
bool EnterAgain(HeldList& list, const void* lock, LockRank rank, const char* label, bool recursive) {
    Held* held = Find(list, lock);
    if (held == nullptr) return false;
    TB_ASSERT(recursive, "lock '%s' taken again by the thread that holds it", LabelOf(label, rank));
    // Counted even for a non-recursive lock if the assertion returns, so that each release still
    // has an entry to match.
    ++held->depth;
    return true;
}

} // namespace lock_rank_detail

void LockRank_Acquire(const void* lock, LockRank rank, const char* label, bool recursive) {
    using namespace lock_rank_detail;
    HeldList& list = t_held;
    if (EnterAgain(list, lock, rank, label, recursive)) return;
    TB_ASSERT(rank != LockRank::kUnranked, "lock '%s' has no rank", LabelOf(label, rank));
    // Every entry is compared, not just the newest, because tries can leave the list out of rank
    // order. An unranked lock skips the loop but is still pushed, so its release finds it.
    for (int i = 0; rank != LockRank::kUnranked && i < list.count; ++i) {
        const Held& held = list.entries[i];
        // Holding kPool, a thread may take kZone, but not the reverse. For two zones the address
        // decides: with the one at 0x1000 held, 0x2000 passes; with 0x2000 held, 0x1000 asserts.
        const bool below = held.rank < rank || (held.rank == rank && held.lock < lock);
        TB_ASSERT(below, "lock '%s' (rank %s) taken while holding '%s' (rank %s)", LabelOf(label, rank),
                  LockRank_Name(rank), LabelOf(held.label, held.rank), LockRank_Name(held.rank));
    }
    Push(list, lock, rank, label);
}

void LockRank_TryAcquired(const void* lock, LockRank rank, const char* label, bool recursive) {
    using namespace lock_rank_detail;
    HeldList& list = t_held;
    if (!EnterAgain(list, lock, rank, label, recursive)) Push(list, lock, rank, label);
}

void LockRank_Release(const void* lock, const char* label) {
    using namespace lock_rank_detail;
    HeldList& list = t_held;
    Held* held = Find(list, lock);
    TB_ASSERT(held != nullptr, "lock '%s' released by a thread that does not hold it",
              label != nullptr ? label : "?");
    // A nested release stops here: depth 2 falls to 1 and the entry stays.
    if (held == nullptr || --held->depth > 0) return;
    const int index = static_cast<int>(held - list.entries);
    // Locks may be released in any order: with A, B, C held, releasing B moves C to index 1 and
    // leaves a count of 2.
    for (int i = index; i + 1 < list.count; ++i) list.entries[i] = list.entries[i + 1];
    --list.count;
}

int LockRank_HeldCount() {
    return lock_rank_detail::t_held.count;
}

#endif
