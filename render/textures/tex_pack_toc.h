// Texture packs' tables of contents and the one index over them. A TOC is loaded whole (the
// start of the ".texpack" when the build runs from packages, else the ".texpack.toc" file),
// checked, relocated in place and its entries entered into a hash index keyed by the 64-bit
// resource key, so that a texture finds the pack entry of its streamed mips in constant time.
// Loading and lookups: the loading thread at start-up, then lookups from the game side.
//
//   renSetPatchTexPacks(names, 2);
//   renBuildTexPackIndex(packageNames, packageCount, /*embedded=*/false);
//   const TexPackEntry* entry = renTexPackIndex_Find(key);     // null when no pack has it
//   const TexPackRecord* part = TexPackEntry_FirstRecord(entry);
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

constexpr uint32_t kTexPackTocVersion = 5;
constexpr uint32_t kTexPackTocHeaderSize = 56;
constexpr uint32_t kTexPackTocNameSize = 32;
constexpr uint32_t kTexPackIndexCapacity = 0x20000;
constexpr int32_t kTexPackMaxTocs = 128;
constexpr int32_t kTexPackPatchCount = 32;
constexpr size_t kTexPackPatchNameSize = 32; // 31 characters
/// The largest TOC accepted: a corrupt size field must not size an allocation.
constexpr uint64_t kTexPackTocMaxBytes = 64ull << 20;
/// A record's next field in the file when it has none.
constexpr uint64_t kTexPackNoRecord = ~0ull;

struct TexPackTocHeader {
    char name[kTexPackTocNameSize]; // the pack's name, written after loading
    uint32_t totalSize;             // read when the TOC is embedded in its pack
    uint32_t recordCount;
    uint32_t recordTableOffset;
    uint32_t entryCount;
    uint32_t version;
    uint32_t spare;
};
static_assert(sizeof(TexPackTocHeader) == kTexPackTocHeaderSize);

/// One texture of the pack. `data` holds an offset from the TOC's start in the file and the
/// address of the texture's first record once loaded.
struct TexPackEntry {
    uint64_t runtimeWord; // compared by renTexPackToc_FindByObject, nothing else
    uint64_t key;
    uint64_t data;
};
static_assert(sizeof(TexPackEntry) == 24);

/// One part of a texture's mip chain in the pack; a texture's parts form a chain through
/// `next` (an offset in the file, all ones for none; an address or 0 once loaded). The last
/// part holds the largest mips: its level + 1 is the texture's mip count.
struct TexPackRecord {
    uint32_t offset16; // where the part's data starts in the pack, in units of 16 bytes
    uint32_t size;
    uint8_t level;
    uint8_t top;
    uint16_t width;
    uint16_t height;
    uint8_t spare0[4];
    uint16_t tocIndex; // the TOC's place in the loaded list, set when loaded
    uint8_t spare1[4];
    uint64_t next;
};
static_assert(sizeof(TexPackRecord) == 32);

/// The first part of an entry, or null.
const TexPackRecord* TexPackEntry_FirstRecord(const TexPackEntry* entry);
/// The part after `record`, or null.
const TexPackRecord* TexPackRecord_Next(const TexPackRecord* record);

/// Checks a TOC of `size` bytes: version, header fields, the entry and record tables inside
/// it and apart, every entry's data and every record's next naming a record further along the
/// table (so that every chain ends). False, with the reason in `why`, on the first fault.
bool renTexPackToc_Check(const void* toc, uint64_t size, const char** why);
/// The relocation alone, for a checked TOC: data and next offsets become addresses (all ones
/// becomes null) and every record takes `tocIndex`.
void renTexPackToc_Relocate(void* toc, uint16_t tocIndex);

/// The index hash of a key before it is moved off the slot marks: one multiply with the high
/// half folded in before and after, so that keys differing only in their high bits (a level
/// group's prefix) still spread over the low bits a probe starts from. A byte-wise FNV chain
/// costs seven dependent multiplies per lookup, which the streaming code pays once per texture
/// and frame. A probe's home and byte come from this value, so a lookup skips the move.
inline uint64_t TexPackIndex_Mix(uint64_t key) {
    const uint64_t h = (key ^ (key >> 32)) * 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 29);
}

/// The hash a slot holds: 0 and all ones mark free and deleted slots, so a key that mixes to
/// either is moved off them.
inline uint64_t TexPackIndex_Hash(uint64_t key) {
    const uint64_t h = TexPackIndex_Mix(key);
    if (h == 0) return 1;
    if (h == ~0ull) return ~0ull - 1;
    return h;
}

constexpr uint64_t kTexPackSlotFree = 0;
constexpr uint64_t kTexPackSlotDeleted = ~0ull;
/// A byte per slot beside the slots: 0 free, else the hash's top byte (0 taken as 1), so that
/// a probe reads the slots only where the byte matches. All 255 values are used: a miss then
/// reads a slot for one occupied byte in 255, not one in 128, and each such read is a cache
/// miss into the 3 MiB slot array. The first 16 bytes are repeated behind the last so that 16
/// bytes read from any slot wrap around.
constexpr uint32_t kTexPackTagGroup = 16;

inline uint8_t TexPackIndex_Tag(uint64_t mix) {
    const uint64_t top = mix >> 56;
    return static_cast<uint8_t>(top + (top < 1));
}

/// Bit i set where group byte i equals the byte repeated in `pattern`.
inline uint32_t TexPackIndex_MatchBytes(const uint8_t* group, uint64_t pattern) {
#if defined(__SSE2__)
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(group));
    return static_cast<uint32_t>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi64x(static_cast<long long>(pattern)))));
#else
    uint32_t bits = 0;
    for (uint32_t i = 0; i < kTexPackTagGroup; ++i)
        bits |= static_cast<uint32_t>(group[i] == static_cast<uint8_t>(pattern)) << i;
    return bits;
#endif
}

struct TexPackIndexSlot {
    uint64_t hash; // 0 free, all ones deleted
    uint64_t key;
    const TexPackEntry* entry;
};
static_assert(sizeof(TexPackIndexSlot) == 24);

/// Open addressing with linear probing over a power-of-two slot array (at least 16 slots),
/// with a byte per slot beside it that lets a probe skip slots of other hashes.
class TexPackIndex {
public:
    /// Zeroed slots; false (nothing held) when the memory cannot be had or the capacity is not a
    /// power of two.
    bool Create(uint32_t capacity);
    void Destroy();
    ~TexPackIndex() { Destroy(); }

    /// Enters an entry unless its key is indexed already (the first one entered wins). False
    /// when the key is present or no slot is left.
    bool Insert(const TexPackEntry* entry);
    /// Inline: the streaming code asks once per texture and frame.
    const TexPackEntry* Find(uint64_t key) const {
        // An index without slots counts as full. The probe below runs the fewest instructions
        // it can: lookups are independent, so their count bounds how many are in flight.
        if (count_ >= capacity_) return FindInFull(key);
        // Nothing is ever removed, so a free slot ends every probe; 16 slots are looked at
        // together through their bytes. A key is indexed once, so a slot with its byte and key
        // is the one, wherever the group's free slots lie.
        const uint64_t mix = TexPackIndex_Mix(key);
        const uint32_t mask = capacity_ - 1;
        const uint64_t tags = TexPackIndex_Tag(mix) * 0x0101010101010101ull;
        for (uint32_t at = static_cast<uint32_t>(mix) & mask;; at = (at + kTexPackTagGroup) & mask) {
            const uint8_t* group = tags_ + at;
            for (uint32_t match = TexPackIndex_MatchBytes(group, tags); match != 0; match &= match - 1) {
                const TexPackIndexSlot& slot =
                    slots_[(at + static_cast<uint32_t>(__builtin_ctz(match))) & mask];
                if (slot.key == key) return slot.entry;
            }
            if (TexPackIndex_MatchBytes(group, 0) != 0) return nullptr;
        }
    }

    uint32_t Count() const { return count_; }
    uint32_t Capacity() const { return capacity_; }
    /// Entries refused for want of a slot.
    uint32_t Dropped() const { return dropped_; }

private:
    void SetTag(uint32_t at, uint8_t tag);
    /// A probe of a full index (or of none): every slot once.
    const TexPackEntry* FindInFull(uint64_t key) const;

    TexPackIndexSlot* slots_ = nullptr;
    uint8_t* tags_ = nullptr;
    uint32_t count_ = 0;
    uint32_t capacity_ = 0;
    uint32_t dropped_ = 0;
};

/// Copies the patch pack names (at most 32, each cut to 31 characters); an empty name ends
/// the list.
void renSetPatchTexPacks(const char (*names)[kTexPackPatchNameSize], int32_t count);
/// Whether TOCs are files of their own (the build does not run from packages).
bool renTexPackTocsAreSeparate();
void renSetTexPackTocsSeparate(bool separate);
/// Makes the index (131,072 slots) and loads the TOCs: the patch packs in order, then the
/// given packages' packs. Once, at start-up; again only after renDestroyTexPackIndex.
/// False when the index cannot be made.
bool renBuildTexPackIndex(const char* const* packageNames, int32_t packageCount);
/// Loads one pack's TOC through the file layer and indexes it. A pack name is a plain file
/// name: empty, too long, with a separator or ".." is refused.
bool renLoadTexPackToc(const char* packName);
/// Takes a TOC already in memory (a block of Mem_GlobalAlloc, owned from here on, freed when
/// refused): checks it, names it, relocates and indexes it. False (block freed) when refused.
bool renAddTexPackToc(const char* packName, void* toc, uint64_t size);
/// Frees the TOCs and the index (shutdown, tests).
void renDestroyTexPackIndex();

const TexPackEntry* renTexPackIndex_Find(uint64_t key);
const TexPackIndex* renTexPackIndex_Get();
/// The first entry, over the loaded TOCs in load order, whose runtime word is `value`.
const TexPackEntry* renTexPackToc_FindByObject(uint64_t value);
int32_t renTexPackToc_Count();
const TexPackTocHeader* renTexPackToc_Get(int32_t index);
const TexPackRecord* renTexPackToc_GetRecord(const TexPackTocHeader* toc, uint32_t index);
/// TOCs refused because the list was full.
int32_t renTexPackToc_Refused();
