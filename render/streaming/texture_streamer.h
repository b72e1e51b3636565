// The texture streamer: 11,264 streamed-texture slots shared by the texture records of the same
// content key, the key dictionary, the request words the renderer writes, how many mips each
// slot wants, the retired slots whose memory goes back once the GPU is done with them, and the
// "TexStream" reader that carries out its reads. The per-frame update (planning, eviction,
// quality, pause mode) builds on the entry points here. Main thread, except the request list
// (any thread) and DecayWanted (one worker per slice).
//
//   renTextureStreamer* s = renTextureStreamer_Create(); // slots, dictionary, the reader thread
//   s->AddTextureRecord(record, false, false);          // joins or takes a slot
//   renStreamRequests().Add(record, 6, false);          // renderer side
//   s->ProcessRequests(words, count);                   // wanted mips per slot
//   renTextureStreamer_Destroy();                       // stops the reader first
#pragma once

#include "core/threads/job_group.h"
#include "framework/containers/fixed_dictionary.h"
#include "render/dx11/dx_buffer.h"
#include "render/streaming/streamed_lod_manager.h"
#include "render/streaming/streamed_tex.h"
#include "render/streaming/tex_load_plan.h"
#include "render/streaming/tex_stream_reader.h"

#include <atomic>
#include <cstdint>

struct renTexture;

constexpr int32_t kTexStreamSlotCount = 11264;
constexpr uint64_t kTexStreamDictSlots = 16092;
constexpr int32_t kTexStreamDecaySlices = 8;
constexpr int32_t kTexStreamSliceSlots = 1408;
constexpr int32_t kTexStreamMaxInFlight = 16;
constexpr uint32_t kTexStreamReuseFrames = 3; // a slot used more recently is not taken back

// Texture record flags the streamer reads (the texture server's flag word).
constexpr uint32_t kTexTopPriority = 0x20;
constexpr uint32_t kTexHighPriority = 0x40;

// Request words: bits 0-49 the record's address, 50-54 wanted mips, 55 forced, 56-63 zero.
constexpr uint64_t kStreamRequestAddressMask = (uint64_t{1} << 50) - 1;
constexpr uint32_t kStreamRequestMipShift = 50;
constexpr uint64_t kStreamRequestForced = uint64_t{1} << 55;
/// The whole word: mips above 31 are kept at 31, an address above 50 bits is refused (0).
uint64_t renStreamRequest_Make(const renTexture* record, uint32_t mips, bool forced);
/// Tag 3 of the material requests: every mip, forced.
inline uint64_t renStreamRequest_MakeFull(const renTexture* record) {
    return renStreamRequest_Make(record, 16, true);
}
inline renTexture* renStreamRequest_Record(uint64_t word) {
    return reinterpret_cast<renTexture*>(static_cast<uintptr_t>(word & kStreamRequestAddressMask));
}
inline uint32_t renStreamRequest_Mips(uint64_t word) {
    return static_cast<uint32_t>(word >> kStreamRequestMipShift) & 31;
}
inline bool renStreamRequest_Forced(uint64_t word) {
    return (word & kStreamRequestForced) != 0;
}

/// The global request list: 11,264 words with an atomic count. Any thread adds.
class renStreamRequestList {
public:
    /// False (dropped, the count stays at the capacity) when full.
    bool Add(const renTexture* record, uint32_t mips, bool forced);
    void Reset() { count_.store(0, std::memory_order_relaxed); }
    int32_t Count() const;
    const uint64_t* Words() const { return words_; }

private:
    std::atomic<int32_t> count_{0};
    uint64_t words_[kTexStreamSlotCount] = {};
};
renStreamRequestList& renStreamRequests();

/// One candidate of the eviction ranking (better candidates first).
struct renEvictEntry {
    uint16_t slot;
    uint16_t activeIndex;
    renPageVector pages; // resident pages; only pool 2 holds any
    uint32_t age;
    int32_t excess;    // resident streamed mips - wanted
    int32_t aboveBase; // wanted - base mips
    bool noRecords;
    bool neededPools; // every pool it holds pages in needs pages
};
constexpr int32_t kTexEvictEntries = 24;
/// Ages that differ by more than this put the older first, whatever else differs.
constexpr uint32_t kTexEvictAgeGap = 29;
/// True when a is the better candidate (3.118's order; "ties" keep list order).
bool renEvictEntry_Better(const renEvictEntry& a, const renEvictEntry& b);

/// Texture quality 0-4: the bias and the page allowance. `total` is the budget's pool-2 pages.
struct renTexQuality {
    int32_t bias;
    uint32_t allowance;
};
renTexQuality renTexQuality_For(int32_t level, uint32_t dedicatedMiB, uint32_t total);

/// Gives `record` the texture its draws sample and tells the material server, whose materials
/// copied the old view into their handles (nothing to tell without a material server).
void renTexture_Rebind(renTexture* record, const DxTexture& texture);

/// A bit per slot.
struct renSlotBits {
    uint64_t words[kTexStreamSlotWords] = {};
    bool Test(int32_t i) const { return (words[i >> 6] >> (i & 63) & 1) != 0; }
    void Set(int32_t i) { words[i >> 6] |= uint64_t{1} << (i & 63); }
    void Clear(int32_t i) { words[i >> 6] &= ~(uint64_t{1} << (i & 63)); }
    void ClearAll();
    int32_t Count() const;
};

class renTextureStreamer {
public:
    explicit renTextureStreamer(const renStreamMemory& memory);
    /// Stops the reader and joins it before the slots go.
    ~renTextureStreamer();
    renTextureStreamer(const renTextureStreamer&) = delete;
    renTextureStreamer& operator=(const renTextureStreamer&) = delete;

    /// Starts "TexStream" with its staging buffer; false when it could not.
    bool StartWorker();
    /// Running off, then waits in 100 ms steps until the batch in hand is done.
    void StopWorker();
    renTexStreamReader& Reader() { return reader_; }

    // Registration.
    /// Joins the record to the slot of its key, or takes a slot. False (the record stays on its
    /// base mips) when no slot can be had or its slot already has 32 records.
    bool AddTextureRecord(renTexture* record, bool character, bool raised);
    void RemoveTextureRecord(renTexture* record);
    /// The slot serving the key (never for key 0, whose records each have a slot of their own).
    renStreamedTex* FindByKey(uint64_t key, renTexture** firstRecord = nullptr);
    renStreamedTex* FindForRecord(const renTexture* record) const;

    // Requests.
    void SetWanted(renStreamedTex* slot, int32_t mips);
    void ProcessRequests(const uint64_t* words, int32_t count);
    void DecayWanted(int32_t slice);
    /// Frees or trims the retired slots last used 3 or more frames ago; false when some had to wait.
    bool ReleaseRetired();

    // Memory, through the slot's own operations and the budget. No page of a slot with a read
    // in flight may go: the reader writes into them.
    uint32_t CommitForMips(renStreamedTex* slot, int32_t k);
    uint32_t DecommitToMips(renStreamedTex* slot, int32_t k);
    /// The slot's memory and GPU textures go, its key leaves the dictionary, it goes from the
    /// active list (at `activeIndex`, or found when -1) to the free stack.
    void FreeSlot(renStreamedTex* slot, int32_t activeIndex = -1);

    // In-flight loads (the planner marks them).
    bool MarkInFlight(renStreamedTex* slot);
    void ClearInFlight(renStreamedTex* slot);

    // Queries.
    bool IsRetired(const renStreamedTex* slot) const { return retired_.Test(SlotIndex(slot)); }
    bool IsRequested(const renStreamedTex* slot) const { return requested_.Test(SlotIndex(slot)); }
    /// The requested set's words, which the material requests OR into from their workers.
    uint64_t* RequestedWords() { return requested_.words; }
    bool IsInFlight(const renStreamedTex* slot) const;
    bool IsEvictable(const renStreamedTex* slot) const;
    bool IsCharacterTexture(const renStreamedTex* slot) const;
    /// Pages the retired slots of the active list still hold: what their release gives back.
    uint64_t GetRetiredPages() const;
    /// The streaming budget's pages (pool 2) in use and in all, in bytes; 0 without a budget.
    uint64_t UsedStreamingBytes() const;
    uint64_t TotalStreamingBytes() const;
    int32_t SlotIndex(const renStreamedTex* slot) const { return static_cast<int32_t>(slot - slots_); }
    renStreamedTex* Slot(int32_t index) { return &slots_[index]; }
    renStreamedTex* Slots() { return slots_; }
    int32_t ActiveCount() const { return activeCount_; }
    uint16_t ActiveAt(int32_t i) const { return active_[i]; }
    int32_t FreeCount() const { return freeCount_; }
    const renStreamMemory& Memory() const { return memory_; }

    // The frame's update and its planning pass.
    /// Quality and bias, mode, the requests, the retired slots, planning, then the next frame.
    void Update(const uint64_t* requests, int32_t count);
    void Plan();
    int32_t CollectCandidates(uint16_t* out, int32_t capacity);
    /// Texture quality 0-4 (clamped); applied by the next Update.
    void SetQuality(int32_t level) { quality_ = level < 0 ? 0 : level > 4 ? 4 : level; }
    int32_t Quality() const { return quality_; }
    /// What the next Update computes the pause-menu mode from.
    void SetPauseInputs(bool inPauseMenu, uint64_t forceBits) {
        inPauseMenu_ = inPauseMenu;
        pauseForceBits_ = forceBits;
    }
    void EnterPauseMenuMode();
    void SetAllForcedToFull();
    /// The budget's spare pages: min(free pages, allowance) less the two reserved counts.
    int64_t SparePages() const { return sparePages_; }
    uint32_t ReservedPages(int32_t which) const { return reservedPages_[which & 1]; }
    uint32_t Allowance() const { return allowance_; }

    // The frame's job graph: K (one job), then, once K's job and KickFrameJobs have both
    // arrived, V (the packages' wanted-mip passes), M (8 merges), D (8 decay slices), U (Update
    // on the requests copied when the graph was built). False (nothing built) without frame memory.
    /// `frame`: where the groups carve their records (null: the current frame allocator).
    bool BuildFrameJobs(tb::Scheduler::JobGroup** first, tb::Scheduler::JobGroup** last,
                        BumpRange* frame = nullptr);
    void KickFrameJobs();
    /// Waits for two groups of the caller's (either may be null), then for the five.
    void WaitFrameJobs(tb::Scheduler::JobGroup* a, tb::Scheduler::JobGroup* b);
    /// K's job: the first of the two kicks V waits for.
    void OnViewJobsKicked();
    int32_t FrameRequestCount() const { return frameRequestCount_; }

    // Reduction and eviction.
    /// Cuts the slot to `keep` streamed mips: retired (pages back later, in `pending`) when it
    /// was used lately, is loading or forced; otherwise decommitted at once (in `freed`).
    void ReduceTexture(uint32_t* freed, renStreamedTex* slot, int32_t keep, uint32_t* pending);
    /// Slots that may give pages, more important first; `pending` gains what retired slots
    /// still hold above their wanted mips.
    int32_t RankEvictable(uint16_t* list, int32_t capacity, uint32_t* pending);
    /// The ranking's entry of active slot `activeIndex`.
    renEvictEntry MakeEvictEntry(int32_t activeIndex, uint32_t frame) const;
    /// At most 24 entries, better first, within `budgetSeconds` on the streamer's clock.
    int32_t RankForEviction(renEvictEntry* list, const renPageVector& need, double budgetSeconds);
    /// Lowers the wanted mips of the least important textures until `need` is covered.
    /// `frameSeconds` is the share of the frame already used.
    void EvictForPages(renPageVector* freed, const renPageVector& need, renPageVector* pending,
                       double frameSeconds);
    static double EvictionBudget(double frameSeconds);

    // Injectable for tests: the clock (microseconds), whether a LOD block waits for memory,
    // the pack sizes, the pack paths and the adapter's memory.
    void SetClock(uint64_t (*nowUs)()) { nowUs_ = nowUs; }
    void SetLodWaiting(bool (*waiting)()) { lodWaiting_ = waiting; }
    void SetPackSizes(const renTexPackSizes& sizes) { packSizes_ = sizes; }
    void SetPackPaths(bool (*path)(uint16_t, char*, int32_t)) { packPath_ = path; }
    void SetDedicatedMemory(uint32_t (*mib)()) { dedicatedMiB_ = mib; }
    /// The share of the current frame already used, in seconds (the frame loop's figure).
    void SetFrameUsed(double (*seconds)()) { frameUsed_ = seconds; }
    double FrameUsedSeconds() const { return frameUsed_ != nullptr ? frameUsed_() : 0.0; }
    /// Loads finished by the planning passes (the frame log reads it).
    uint32_t LoadsDone() const { return loadsDone_; }

    void SetBias(int32_t bias) { bias_ = bias < -2 ? -2 : bias > 2 ? 2 : bias; }
    int32_t Bias() const { return bias_; }
    /// 0 normal, 1 pause-menu streaming (no bias, only character textures decay).
    void SetMode(int32_t mode) { mode_ = mode; }
    int32_t Mode() const { return mode_; }
    /// Set by a planning pass that had nothing to do.
    bool idle = true;

private:
    /// The free stack's entry 0; the last entry moves in. -1 when empty.
    int32_t PopFree();
    /// An active slot without records or load, used longest ago and at least 3 frames ago.
    int32_t TakeIdleSlot();
    void RemoveActive(int32_t slot, int32_t activeIndex);
    void FinishLoads();
    void AdmitCandidates(const uint16_t* candidates, int32_t count);
    void EmitCommands();
    void ApplyQuality();
    void ShowMips(renStreamedTex* slot, int32_t keep);
    void ResetRecords(renStreamedTex* slot);
    void UndoLoad(renStreamedTex* slot);

    renStreamMemory memory_;
    renStreamedTex slots_[kTexStreamSlotCount];
    uint16_t free_[kTexStreamSlotCount];
    int32_t freeCount_ = 0;
    uint16_t active_[kTexStreamSlotCount];
    int32_t activeCount_ = 0;
    uint16_t inFlight_[kTexStreamMaxInFlight];
    int32_t inFlightCount_ = 0;
    using KeyDictionary = FixedDictionary<uint64_t, uint16_t>;
    KeyDictionary::Slot keySlots_[kTexStreamDictSlots];
    KeyDictionary keys_;
    renSlotBits requested_;
    renSlotBits retired_;
    int32_t bias_ = 0;
    int32_t mode_ = 0;
    int32_t quality_ = 2;
    int32_t appliedQuality_ = -1;
    int32_t appliedBias_ = 0x7FFF;
    uint32_t allowance_ = 0;
    int64_t sparePages_ = 0;
    uint32_t reservedPages_[2] = {};
    bool inPauseMenu_ = false;
    uint64_t pauseForceBits_ = 0;
    uint32_t loadsDone_ = 0;
    renTexLodGate gate_;
    uint64_t (*nowUs_)() = nullptr;
    bool (*lodWaiting_)() = nullptr;
    renTexPackSizes packSizes_{};
    bool (*packPath_)(uint16_t, char*, int32_t) = nullptr;
    uint32_t (*dedicatedMiB_)() = nullptr;
    double (*frameUsed_)() = nullptr;
    // The frame graph: K, V, M, D, U.
    tb::Scheduler::JobGroup groups_[5];
    bool groupsBuilt_ = false;
    std::atomic<int32_t> kicks_{0};
    uint64_t frameRequests_[kTexStreamSlotCount];
    int32_t frameRequestCount_ = 0;
    static constexpr int32_t kTexFrameMaxContexts = 800;
    void* frameContexts_[kTexFrameMaxContexts];
    int32_t frameContextCount_ = 0;
    void ArriveKick();
    // Last: the reader and its thread go first, while the slots it writes still exist.
    renTexStreamReader reader_;
};

/// The one streamer, in a reservation of its own, over the texture pool and the streaming
/// budget. Null before Create, or when it could not be made.
renTextureStreamer* renTextureStreamer_Create();
renTextureStreamer* renTextureStreamer_Get();
void renTextureStreamer_Destroy();
/// The budget's reserved and spare pages in bytes (the options menu's unused memory); 0 without
/// a streamer.
uint64_t renTextureStreamer_ReservedAndSpareBytes();
/// The streamer's retired pages; 0 without a streamer.
uint64_t renTextureStreamer_RetiredPages();
/// The package layer's and the texture server's hooks into the streamer (Create installs them).
void renTextureStreamer_InstallHooks();

/// At game initialisation: the request list emptied and the two 64 KiB GPU staging buffers
/// queued for creation. False when a buffer could not be queued.
bool renTextureStreaming_CreateStaging();
/// Before the device goes.
void renTextureStreaming_ReleaseStaging();
const DxBuffer* renTextureStreaming_StagingBuffer(int32_t which);
