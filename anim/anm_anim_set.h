// Animation sets read in place: groups (node definitions) with their child entries, clip
// descriptors, the node-data directory and the variant chains of streamed groups. A set is
// checked once by anmAnimSet_Validate when its package relocates it; everything else here reads
// it unchecked. Any thread may read a set; only the streamer changes header slots and chains.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "sets are read in place");
static_assert(sizeof(void*) == 8, "records carry 64-bit addresses");

constexpr uint32_t kAnmNone = 0xffffffffu;

// Stream flags of a group record.
constexpr uint32_t kAnmGroupStreamable = 0x1;
constexpr uint32_t kAnmGroupResident = 0x2;
constexpr uint32_t kAnmGroupChainEnd = 0x4;

// Group flags.
constexpr uint32_t kAnmGroupSingle = 0x20;
constexpr uint32_t kAnmGroupToggle = 0x108;
constexpr uint32_t kAnmGroupExclusive = 0x600;
constexpr uint32_t kAnmLayered = 0x708;

// Entry flags.
constexpr uint32_t kAnmEntryLoop = 0x1;
constexpr uint32_t kAnmEntryHold = 0x2;
constexpr uint32_t kAnmEntryPingPong = 0x4;
constexpr uint32_t kAnmEntryCompound = 0x8000;
constexpr uint32_t kAnmEntryClientClock = 0x10000;
constexpr uint32_t kAnmEntryStreamed = 0x40000000;

constexpr int32_t kAnmNameLength = 56;

/// One clip descriptor of an entry (a channel of one data animator).
struct anmClipDescriptor {
    uint8_t reserved0;
    uint8_t options; // bit 0: clear the output when the entry animates none of the animator's channels
    uint16_t reserved2;
    uint16_t sectionCount;
    uint8_t reserved6[6];
    float secondsPerFrame;
    uint64_t sectionOffset; // from the entry that holds the descriptors
};
static_assert(sizeof(anmClipDescriptor) == 24);
static_assert(offsetof(anmClipDescriptor, sectionCount) == 4 &&
              offsetof(anmClipDescriptor, secondsPerFrame) == 12);

/// One animation.
struct anmAnimEntry {
    uint64_t nameHash;
    char name[kAnmNameLength];
    uint32_t flags;
    int32_t groupOffset; // from the entry back to its group record (streamed entries)
    uint8_t reserved72[8];
    float blendTime;
    float rate;
    float speed; // numerator of a player's speed
    float duration;
    uint16_t flatIndex;
    uint16_t descriptorCount;
    uint16_t position; // insertion priority under the group's node
    int16_t dependencyGroup;

    /// The descriptors used: a compound entry's are its sub-entry's (followed to the end).
    const anmAnimEntry* DescriptorOwner() const;
    const anmClipDescriptor* Descriptors() const {
        const anmAnimEntry* owner = DescriptorOwner();
        return reinterpret_cast<const anmClipDescriptor*>(reinterpret_cast<const uint8_t*>(owner) + 104);
    }
    uint16_t DescriptorCount() const { return DescriptorOwner()->descriptorCount; }
    uint32_t DirectoryRef() const;
    bool IsLayered() const { return (flags & kAnmLayered) != 0; }
};
static_assert(sizeof(anmAnimEntry) == 104);
static_assert(offsetof(anmAnimEntry, flags) == 64 && offsetof(anmAnimEntry, blendTime) == 80);
static_assert(offsetof(anmAnimEntry, flatIndex) == 96 && offsetof(anmAnimEntry, dependencyGroup) == 102);

/// A group record (node definition); a loaded variant has the same layout.
struct anmAnimGroup {
    uint64_t next; // address of the next record of the variant chain
    uint64_t owner;
    uint32_t streamFlags;
    uint32_t reserved20;
    uint32_t fileOffset;
    uint32_t fileSize;
    uint64_t nameHash;
    char name[kAnmNameLength];
    uint32_t index;
    uint32_t nodeType;
    uint32_t firstFlat;
    uint32_t flags;
    int32_t childCount;
    uint32_t reserved116;

    const anmAnimEntry* Child(int32_t i) const;
    uint32_t DirectoryRef() const;
    /// Not streamed, or this record carries loaded data.
    bool IsAvailable() const {
        return (streamFlags & kAnmGroupStreamable) == 0 ||
               (streamFlags & (kAnmGroupStreamable | kAnmGroupResident)) == 3;
    }
    bool IsLayered() const { return (flags & kAnmLayered) != 0; }
};
static_assert(sizeof(anmAnimGroup) == 120);
static_assert(offsetof(anmAnimGroup, index) == 96 && offsetof(anmAnimGroup, childCount) == 112);

/// A node-data directory record.
struct anmNodeDataRecord {
    uint32_t nameHash;
    uint32_t offset;    // from the record to an i32 that holds the offset from itself to the block
    uint8_t relocation; // 7 or 8: the block holds a relocation list
    uint8_t reserved9[11];

    const void* Block() const;
};
static_assert(sizeof(anmNodeDataRecord) == 20);

/// An animator descriptor: one data animator of every client of the set.
struct anmAnimatorDescriptor {
    uint16_t kind;
    uint16_t valueBytes;
    uint16_t channelCount;
    uint16_t word6;
    uint64_t dataOffset; // from the set
    uint32_t key[4];
};
static_assert(sizeof(anmAnimatorDescriptor) == 32);

/// {group, index in group}; packed as group + index × 65536, kAnmNone for none.
struct anmAnimLocation {
    uint16_t group;
    uint16_t index;
    uint32_t Packed() const { return uint32_t(group) | uint32_t(index) << 16; }
};

/// The set header. Offsets 0-31 and 56 are ours (anim/README.md); the rest is the stored layout.
class anmAnimSet {
public:
    uint32_t byteSize;       // +0: the whole set, header included
    uint32_t setFlags;       // +4
    uint32_t animatorOffset; // +8: the animator descriptors
    uint32_t animatorCount;  // +12
    uint32_t clothOffset;    // +16
    uint32_t clothCount;     // +20
    uint8_t reserved24[8];
    uint32_t directoryOffset; // +32
    uint32_t directoryCount;  // +36
    uint8_t reserved40[10];
    uint16_t groupCount; // +50
    uint8_t reserved52[4];
    float cullDistance; // +56
    uint8_t reserved60[12];
    uint64_t groupSlots[1]; // +72: offset from the set of each group's current record

    const anmAnimGroup* Group(uint32_t g) const;
    anmAnimGroup* MutableGroup(uint32_t g);
    const anmNodeDataRecord* Directory() const;
    const anmAnimatorDescriptor* Animators() const;

    /// Flat index of the entry with the hash, or kAnmNone; unavailable groups are skipped but
    /// still counted.
    uint32_t FindAnimIndex(uint64_t nameHash) const;
    /// The same search as a location; false (and kAnmNone packed) when none.
    bool FindAnimLocation(anmAnimLocation* out, uint64_t nameHash) const;
    /// By the upper-cased name hash; a null or empty name hashes to 0.
    bool FindAnimLocationByName(anmAnimLocation* out, const char* name) const;
    const anmAnimGroup* FindGroupByName(const char* name) const;
    const anmAnimGroup* FindGroupByHash(uint64_t nameHash) const;
    /// Available and every dependency reached is loaded; bounded by the group count.
    bool IsGroupAvailable(uint32_t g) const;

    /// The entry at a flat index; an index past the last animation gives the first one. The group
    /// goes to `ownerGroup` only when it records itself as owner (kAnmGroupSingle); otherwise
    /// `ownerGroup` is not written. Null only for a set without animations.
    const anmAnimEntry* GetAnimation(uint32_t flat, const anmAnimGroup** ownerGroup = nullptr) const;
    /// The id of a flat index (anmAnimLocation::Packed); -1 past the last animation.
    int32_t FlatToId(uint32_t flat) const;
    /// The entry of an id, `ownerGroup` as for GetAnimation. With `check`, an id whose group
    /// fails CheckGroupChain gives the first animation instead. Null for -1 and ids outside.
    const anmAnimEntry* GetAnimationById(int32_t id, const anmAnimGroup** ownerGroup, bool check) const;
    /// The streaming code's check of a group's chain; see anmAnimSet_InstallGroupCheck.
    bool CheckGroupChain(uint32_t g) const;
    /// The location of a flat index; false past the end.
    bool LocateAnimation(uint32_t flat, anmAnimLocation* out) const;
    /// The entry at a location; null outside the set.
    const anmAnimEntry* GetAnimationAt(anmAnimLocation where, const anmAnimGroup** group = nullptr) const;
    /// Entries of all groups.
    uint32_t AnimationCount() const;

    static bool EntryHasOwner(const anmAnimEntry* entry, uint64_t owner);
    static uint64_t GetEntryOwner(const anmAnimEntry* entry);
    static const anmAnimGroup* EntryGroup(const anmAnimEntry* entry);
    /// 0 when nothing must be loaded for the owner, else the group's streamed bytes.
    uint32_t GetLoadNeed(uint32_t g, uint64_t owner, const anmAnimGroup** chainEnd) const;
    void UnlinkVariant(anmAnimGroup* variant);
};
static_assert(offsetof(anmAnimSet, groupCount) == 50 && offsetof(anmAnimSet, groupSlots) == 72);

/// The check behind anmAnimSet::CheckGroupChain belongs to the animation streaming code, which
/// has not landed: until it installs one, every group passes. Null restores that. Main thread,
/// before sets are read.
using anmGroupChainCheck = bool (*)(const anmAnimSet* set, uint32_t group);
void anmAnimSet_InstallGroupCheck(anmGroupChainCheck check);

/// Record n of a table of 64-bit offsets at byte `tableAt` of a record, from that record (the
/// set's groups at 72, a group's entries at 120).
inline const uint8_t* anmOffsetTable_Entry(const void* record, size_t tableAt, uint32_t n) {
    uint64_t offset;
    std::memcpy(&offset, static_cast<const uint8_t*>(record) + tableAt + 8 * size_t(n), sizeof offset);
    // Loaded variants live outside the set: an offset may wrap below the record.
    return reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(record) + offset);
}
/// The 32-byte record n of the table whose offset from the record is stored at its byte 64.
inline const uint8_t* anmOffsetTable_Record32(const void* record, uint32_t n) {
    return anmOffsetTable_Entry(record, 64, 0) + 32 * size_t(n);
}

/// The named block of an entry's or a group's directory range, or null.
const anmNodeDataRecord* anmAnimSet_FindNodeData(const anmAnimSet* set, uint32_t directoryRef,
                                                 const char* name);
const anmNodeDataRecord* anmAnimSet_FindNodeDataHash(const anmAnimSet* set, uint32_t directoryRef,
                                                     uint32_t hash);

/// Value bytes a user channel of a data-animator kind holds per value (0: not user channels).
uint32_t anmAnimSet_ValueBytes(uint16_t kind);

/// The one check of a set from outside, run once it is relocated and before anything reads it:
/// sizes, every record and entry inside, child counts, dependency groups in range and acyclic,
/// directory ranges, names terminated, user-channel sections and the players' blind-data arrays
/// inside. `data` must be 8-byte aligned. False with a short reason in `why` (static text) when
/// the set must be refused.
[[nodiscard]] bool anmAnimSet_Validate(const void* data, size_t size, const char** why);
/// The check of a group record read from a file for group `group` of a checked set, before it
/// is linked: the record and its child table inside, the group index the request's, every entry
/// inside with its descriptors and sections, pointing back at the record (the buffer's start),
/// dependency groups and directory ranges the set's. `data` must be 8-byte aligned.
[[nodiscard]] bool anmAnimSet_CheckVariant(const anmAnimSet* set, const void* data, size_t size,
                                           uint32_t group, const char** why);
