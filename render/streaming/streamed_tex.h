// A streamed texture: the large mips of one texture-pack entry, shared by up to 32 texture
// records with the same content key. Its memory is one reservation as large as the whole mip
// chain of which only whole 256 KiB pages at the end are committed, so the resident mips are
// always the smallest ones and never move when more arrive. Main thread (the manager's update);
// the reader thread only writes into committed pages.
//
//   renStreamedTex& t = ...;                   // Reset, AddUser, InitFromFirstUser
//   t.CommitForMips(4, memory);                // pages for the 4 smallest mips
//   t.DecommitToMips(0, memory);               // everything back, the reservation too
#pragma once

#include "core/reflection/half_float.h"
#include "render/dx11/dx_texture.h"
#include "render/streaming/streamed_obj.h"

#include <cstdint>

class DxTextureVirtualMemoryPool;
struct TexturePagePool;
struct renTexture;

constexpr uint32_t kStreamedTexPageBytes = 0x40000; // 256 KiB, the budget's third unit
constexpr int32_t kStreamedTexMaxUsers = 32;
constexpr int32_t kStreamedTexMaxMips = 16;
constexpr uint16_t kStreamedTexNoUser = 0xFFFF;
constexpr uint16_t kStreamPriorityDefault = 0x3BFF; // 0.99951 as a half

/// Slot flag bits (the state word of renStreamedObj).
enum eStreamedTexFlag : uint16_t {
    kStexFadeSet = 0x2,            // a fade target has been applied
    kStexForced = kStreamedPinned, // some record carries the forced flag
    kStexShowAtOnce = 0x8,         // finish the next fade at once
    kStexCharacter = 0x10,         // registered by a character package
    kStexPauseKeep = 0x20,         // left out of pause-menu trimming
    kStexTopPriority = 0x40,
    kStexHighPriority = 0x80,
    kStexRaised = 0x100, // registered by a level resource package
};

/// Where a streamed texture's memory comes from: the reservation pool and the page budget
/// (pool 2 of the streaming budget), whose free count every commit lowers and every decommit
/// raises by exactly the pages moved.
struct renStreamMemory {
    DxTextureVirtualMemoryPool* pool;
    TexturePagePool* budget;
};

struct renStreamedTex final : public renStreamedObj {
public:
    renStreamedTex();

    // renStreamedObj
    void Reset() override;
    float GetPriority(uint32_t frame, int32_t mode) const override;
    /// The latest last-use frame among the users.
    uint32_t GetRequestFrame() const override;
    /// The smallest |frame - last use| over the users; 65,536 without users.
    uint32_t GetAge(uint32_t frame) const override;

    // Users: record ids of the texture server, in insertion order.
    /// False (nothing changed) for a 33rd user.
    bool AddUser(const renTexture* record);
    /// The last entry moves into the position.
    void RemoveUser(int32_t position);
    renTexture* UserAt(int32_t position) const;
    /// Position of the record among the users, or -1.
    int32_t FindUser(const renTexture* record) const;
    /// Recomputes the forced bit; the first forced user's position, or the user count.
    int32_t RefreshForced();
    /// The mip state and page table from the first user; nothing resident. Answers last + 1.
    int32_t InitFromFirstUser();

    // Mip state (over the GPU description).
    int32_t LastMip() const { return gpu.lastMip; }
    int32_t MipCount() const { return gpu.mipCount; }
    /// last - first + 1: mips held, counted from the smallest.
    int32_t ResidentCount() const { return int32_t{gpu.lastMip} - int32_t{gpu.firstResidentMip} + 1; }

    // Pages.
    /// 0 for k = 0, else table entry min(k, 16). The only way into the page table.
    uint32_t PagesFor(int32_t k) const;
    uint32_t PagesToDrop(int32_t k) const;
    uint32_t PagesToLoad(int32_t k) const;
    uint32_t PagesLoadingBeyondRequest() const;
    uint64_t CommittedBytes() const { return uint64_t{committedPages} * kStreamedTexPageBytes; }
    /// Start of the committed range (the end is memory + reserved bytes).
    uint8_t* CommittedBegin() const;
    /// Reserves on first use, then commits the PagesFor(k) last pages. Answers the committed
    /// page count, 0 when the reservation was refused (the texture keeps its base mips).
    uint32_t CommitForMips(int32_t k, const renStreamMemory& memory);
    /// Keeps only the pages k mips need; at 0 the reservation and GPU textures go. Answers the
    /// pages given back.
    uint32_t DecommitToMips(int32_t k, const renStreamMemory& memory);
    /// The reservation back to the pool and both GPU textures released.
    void ReleaseMemory(const renStreamMemory& memory);

    /// The read that brings the first user's data for k mips from its pack, within maxPages
    /// pages: false when there is nothing to read. Kept for a planner that reads whole pages.
    bool ComputeRead(int32_t k, uint32_t maxPages, uint64_t* fileOffset, uint32_t* length,
                     uint8_t** destination, int32_t* mipCount);

    // GPU texture.
    /// Builds the streamed GPU texture over the resident mips of the mip memory (the first
    /// record's descriptor, surfaces at their own offsets in the reservation). The texture held
    /// before becomes the previous one, kept until ReleasePreviousTexture. The description keeps
    /// the whole chain's mip state. False (nothing built) without resident mips or on a refusal.
    bool RebuildGpuTexture();
    void ReleasePreviousTexture();

    // Fades between two visible first mips (counts of resident mips).
    void SetFadeTarget(int32_t fromCount, int32_t toCount);
    bool AdvanceFade(float step);
    void ClampFade(int32_t maxCount);
    void LimitRequested(int32_t maxCount);
    float FadeFraction() const { return HalfToFloat(fade); }

    uint16_t users[kStreamedTexMaxUsers];
    uint8_t userCount = 0;
    uint64_t key = 0;
    uint8_t* memory = nullptr; // base of the reservation, or null
    DxTexture gpu{};           // the streamed GPU texture; its mip bytes are the slot's mip state
    DxTexture previous{};      // kept alive while a replacement is built
    uint32_t lastUse = 0;      // streaming frame of the last update
    uint8_t wanted = 1;        // mips wanted this frame, counted from the smallest
    uint8_t resident = 0;      // mips loaded
    uint8_t target = 0;        // mips of the load in flight, 0 for none
    uint8_t fadeFromCount = 0;
    uint8_t fadeToCount = 0;
    uint16_t priority = kStreamPriorityDefault;      // truncated half; smaller is more important
    uint16_t fade = 0x3C00;                          // half 1.0: no fade running
    uint8_t pageTable[kStreamedTexMaxMips + 1] = {}; // 0: base mips; k: pages of the k smallest mips
    uint32_t committedPages = 0;
    uint32_t reservedPages = 0;
    uint64_t reservedBytes = 0;
    uint32_t mipsAtReservation = 0;
    uint8_t built = 0;
    uint8_t pending = 0;
    uint8_t plannedFirstMip = 0; // the first mip a load in flight will show
};
