/*
 * Finds groups, entries and node data inside an animation set by adding stored offsets to record
 * addresses, and checks sets and loaded group records before they are read that way. Lookups go
 * through Group and Child, so the header slot of a group decides which record of its variant chain
 * they start from. An animation can be addressed by name hash, by a flat index counted over the
 * groups in order, or by group and index packed into an id, and the lookups convert between these.
 * They trust stored counts and offsets, so anmAnimSet_Validate must pass first, and
 * anmAnimSet_CheckVariant before a loaded record is linked. Both checks share SetCheck and
 * CheckEntry, and report the first reason for a failure.
 */
#include "anim/anm_anim_set.h"

#include "anim/anm_clip_data.h"
#include "anim/anm_events.h"
#include "anim/tree/anm_node_data.h"
#include "anim/tree/anm_offset_warp.h"
#include "core/text/string_hash.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

namespace {

const uint8_t* RecordBytes(const void* p) {
    return static_cast<const uint8_t*>(p);
}

// Copies the bytes out instead of casting the pointer, so a value may sit at any alignment and no
// aliasing rule is broken. The caller must know that sizeof(T) bytes are readable.
template <class T> T SetLoad(const void* p) {
    T value;
    std::memcpy(&value, p, sizeof(T));
    return value;
}

} // namespace

// --- records ----------------------------------------------------------------------------------

const anmAnimEntry* anmAnimEntry::DescriptorOwner() const {
    // Validation bounds compound chains; a refused walk (a variant loaded later) keeps the entry.
    const anmClipData* holder = anmClipData::Of(this)->Holder();
    return holder != nullptr ? holder->Entry() : this;
}

// The reference is the word straight after the entry's own descriptors: with 2 descriptors it sits
// at byte 104 + 48 = 152. The count is this entry's, not that of the entry DescriptorOwner
// returns.
uint32_t anmAnimEntry::DirectoryRef() const {
    return SetLoad<uint32_t>(RecordBytes(this) + 104 + 24 * size_t(descriptorCount));
}

const anmAnimEntry* anmAnimGroup::Child(int32_t i) const {
    return reinterpret_cast<const anmAnimEntry*>(anmOffsetTable_Entry(this, 120, uint32_t(i)));
}

// The word follows the child offset table, so a group with 3 children keeps it at byte 120 + 24 =
// 144.
uint32_t anmAnimGroup::DirectoryRef() const {
    return SetLoad<uint32_t>(RecordBytes(this) + 120 + 8 * size_t(childCount));
}

// Takes two steps: the record's unsigned offset leads to a signed 32-bit word, and that word
// counts from its own address. The block may therefore lie before the word, as well as after it.
const void* anmNodeDataRecord::Block() const {
    const uint8_t* word = RecordBytes(this) + offset;
    return word + SetLoad<int32_t>(word);
}

// --- lookups ----------------------------------------------------------------------------------

const anmAnimGroup* anmAnimSet::Group(uint32_t g) const {
    return reinterpret_cast<const anmAnimGroup*>(anmOffsetTable_Entry(this, 72, g));
}

// Same sum as Group, in unsigned arithmetic that may wrap. A slot can so reach a variant at a
// lower address than the set.
anmAnimGroup* anmAnimSet::MutableGroup(uint32_t g) {
    return reinterpret_cast<anmAnimGroup*>(reinterpret_cast<uintptr_t>(this) + groupSlots[g]);
}

const anmNodeDataRecord* anmAnimSet::Directory() const {
    return reinterpret_cast<const anmNodeDataRecord*>(RecordBytes(this) + directoryOffset);
}

const anmAnimatorDescriptor* anmAnimSet::Animators() const {
    return reinterpret_cast<const anmAnimatorDescriptor*>(RecordBytes(this) + animatorOffset);
}

// Turns the location into a flat index by adding the child counts of the groups before it. With
// groups of 3, 1 and 4 children, group 2 index 1 gives 3 + 1 + 1 = 5. LocateAnimation does the
// reverse.
uint32_t anmAnimSet::FindAnimIndex(uint64_t nameHash) const {
    anmAnimLocation where;
    if (!FindAnimLocation(&where, nameHash)) return kAnmNone;
    const anmAnimGroup* group = Group(where.group);
    // A single group stores its flat index, so no counting is needed.
    if ((group->flags & kAnmGroupSingle) != 0) return group->firstFlat;
    uint32_t flat = 0;
    for (uint32_t g = 0; g < where.group; ++g) flat += uint32_t(Group(g)->childCount);
    return flat + where.index;
}

// Searches groups in order and stops at the first match, so with duplicate hashes the lowest group
// and index win. On failure both halves become 0xffff, which packs to kAnmNone.
bool anmAnimSet::FindAnimLocation(anmAnimLocation* out, uint64_t nameHash) const {
    for (uint32_t g = 0; g < groupCount; ++g) {
        const anmAnimGroup* group = Group(g);
        if (!group->IsAvailable()) continue;
        // A single group is matched by its own hash, and its children are not compared. The
        // location then names child 0.
        if ((group->flags & kAnmGroupSingle) != 0) {
            if (group->nameHash == nameHash) {
                *out = {uint16_t(g), 0};
                return true;
            }
            continue;
        }
        for (int32_t i = 0; i < group->childCount; ++i) {
            if (group->Child(i)->nameHash == nameHash) {
                *out = {uint16_t(g), uint16_t(i)};
                return true;
            }
        }
    }
    *out = {0xffff, 0xffff};
    return false;
}

bool anmAnimSet::FindAnimLocationByName(anmAnimLocation* out, const char* name) const {
    return FindAnimLocation(out, name != nullptr ? StringHash64NoCase(name) : 0);
}

const anmAnimGroup* anmAnimSet::FindGroupByName(const char* name) const {
    return FindGroupByHash(name != nullptr ? StringHash64NoCase(name) : 0);
}

// Does not test availability, unlike FindAnimLocation, so a streamed group is found even while its
// data is not loaded.
const anmAnimGroup* anmAnimSet::FindGroupByHash(uint64_t nameHash) const {
    for (uint32_t g = 0; g < groupCount; ++g)
        if (Group(g)->nameHash == nameHash) return Group(g);
    return nullptr;
}

// Tests the group, then the dependency of each of its children, and moves on to the first of those
// dependencies to repeat the test. A group without dependencies ends the walk with true; an index
// outside the set gives false.
bool anmAnimSet::IsGroupAvailable(uint32_t g) const {
    // Validation refuses cycles; the step bound keeps the walk finite regardless.
    for (uint32_t steps = 0; g < groupCount && steps <= groupCount; ++steps) {
        const anmAnimGroup* group = Group(g);
        if (!group->IsAvailable()) return false;
        int32_t next = -1;
        for (int32_t i = 0; i < group->childCount; ++i) {
            const int32_t dep = group->Child(i)->dependencyGroup;
            // A negative value means the entry depends on no group.
            if (dep < 0 || uint32_t(dep) >= groupCount) continue;
            if (!Group(uint32_t(dep))->IsAvailable()) return false;
            if (next < 0) next = dep;
        }
        if (next < 0) return true;
        g = uint32_t(next);
    }
    return false;
}

const anmAnimEntry* anmAnimSet::GetAnimation(uint32_t flat, const anmAnimGroup** ownerGroup) const {
    int32_t id = FlatToId(flat);
    // An index past the end falls back to flat index 0. In a set without animations that is -1
    // too, which GetAnimationById turns into null.
    if (id == -1) id = FlatToId(0);
    return GetAnimationById(id, ownerGroup, false);
}

// Packs the group into the low 16 bits and the index into the high 16: group 2, index 1 becomes 2
// + 65536 = 65538.
int32_t anmAnimSet::FlatToId(uint32_t flat) const {
    anmAnimLocation where;
    return LocateAnimation(flat, &where) ? int32_t(where.Packed()) : -1;
}

const anmAnimEntry* anmAnimSet::GetAnimationById(int32_t id, const anmAnimGroup** ownerGroup,
                                                 bool check) const {
    // Undoes anmAnimLocation::Packed: id 65538 splits into group 2 and index 1.
    const anmAnimLocation where{uint16_t(uint32_t(id) & 0xffff), uint16_t(uint32_t(id) >> 16)};
    if (id == -1 || where.group >= groupCount) return nullptr;
    // The fallback call passes check as false. The first animation's group may fail the check as
    // well, and checking again would recurse without end.
    if (check && !CheckGroupChain(where.group)) {
        const int32_t first = FlatToId(0);
        return first != -1 ? GetAnimationById(first, ownerGroup, false) : nullptr;
    }
    const anmAnimGroup* group = Group(where.group);
    if (where.index >= uint32_t(group->childCount)) return nullptr;
    // Other groups leave the caller's pointer as it was, so the caller must initialise it before
    // the call.
    if ((group->flags & kAnmGroupSingle) != 0 && ownerGroup != nullptr) *ownerGroup = group;
    return group->Child(where.index);
}

namespace {
// Null means that no check is installed and every group passes.
std::atomic<anmGroupChainCheck> g_groupCheck{nullptr};
} // namespace

void anmAnimSet_InstallGroupCheck(anmGroupChainCheck check) {
    // The release store pairs with the acquire load in CheckGroupChain: a thread that sees the new
    // function also sees what was written before it was installed.
    g_groupCheck.store(check, std::memory_order_release);
}

bool anmAnimSet::CheckGroupChain(uint32_t g) const {
    const anmGroupChainCheck check = g_groupCheck.load(std::memory_order_acquire);
    return check == nullptr || check(this, g);
}

// Subtracts each group's child count until the rest falls inside a group. With groups of 3, 1 and
// 4 children, flat index 5 becomes 2, then 1, and lands at group 2 index 1. Groups without
// children are passed over, and unavailable groups count like the others.
bool anmAnimSet::LocateAnimation(uint32_t flat, anmAnimLocation* out) const {
    for (uint32_t g = 0; g < groupCount; ++g) {
        const uint32_t n = uint32_t(Group(g)->childCount);
        if (flat < n) {
            *out = {uint16_t(g), uint16_t(flat)};
            return true;
        }
        flat -= n;
    }
    *out = {0xffff, 0xffff};
    return false;
}

// Writes the group for any entry found, whereas GetAnimationById does so for single groups alone.
// Nothing is written when null is returned.
const anmAnimEntry* anmAnimSet::GetAnimationAt(anmAnimLocation where, const anmAnimGroup** groupOut) const {
    if (where.group >= groupCount) return nullptr;
    const anmAnimGroup* group = Group(where.group);
    if (where.index >= uint32_t(group->childCount)) return nullptr;
    if (groupOut != nullptr) *groupOut = group;
    return group->Child(where.index);
}

uint32_t anmAnimSet::AnimationCount() const {
    uint32_t n = 0;
    for (uint32_t g = 0; g < groupCount; ++g) n += uint32_t(Group(g)->childCount);
    return n;
}

// Steps from the entry to its record by a signed offset, which is valid only for entries flagged
// as streamed; others give null. CheckEntry makes sure the offset lands on a group record.
const anmAnimGroup* anmAnimSet::EntryGroup(const anmAnimEntry* entry) {
    if (entry == nullptr || (entry->flags & kAnmEntryStreamed) == 0) return nullptr;
    return reinterpret_cast<const anmAnimGroup*>(RecordBytes(entry) + entry->groupOffset);
}

bool anmAnimSet::EntryHasOwner(const anmAnimEntry* entry, uint64_t owner) {
    const anmAnimGroup* group = EntryGroup(entry);
    return group != nullptr && group->owner == owner;
}

// An entry without a group record gives 0, the same value as a record whose owner field is 0.
// EntryHasOwner tells the two apart.
uint64_t anmAnimSet::GetEntryOwner(const anmAnimEntry* entry) {
    const anmAnimGroup* group = EntryGroup(entry);
    return group != nullptr ? group->owner : 0;
}

// Walks the variant chain from the group's current record. A variant that already belongs to the
// owner means nothing has to be loaded; otherwise the size comes from the record that ends the
// chain. chainEnd is written only in that second case.
uint32_t anmAnimSet::GetLoadNeed(uint32_t g, uint64_t owner, const anmAnimGroup** chainEnd) const {
    if (g >= groupCount) return 0;
    const anmAnimGroup* record = Group(g);
    if ((record->streamFlags & kAnmGroupStreamable) == 0) return 0;
    // The end record is not compared with the owner, and its next field is not followed.
    while ((record->streamFlags & kAnmGroupChainEnd) == 0) {
        if (record->owner == owner) return 0;
        record = reinterpret_cast<const anmAnimGroup*>(record->next);
    }
    if (chainEnd != nullptr) *chainEnd = record;
    return record->fileSize;
}

// Takes the variant out of its group's chain without freeing it or changing its own fields. The
// caller must keep other users of the chain away meanwhile, since slots and links are plain
// writes. A variant that is not in the chain leaves everything unchanged.
void anmAnimSet::UnlinkVariant(anmAnimGroup* variant) {
    const uint32_t g = variant->index;
    if (g >= groupCount) return;
    anmAnimGroup* record = MutableGroup(g);
    if (record == variant) {
        // The head of the chain is held as an offset from the set, while next is an address. The
        // subtraction converts it and may wrap below zero; Group adds the set's address back and
        // arrives at the same record.
        groupSlots[g] = variant->next - reinterpret_cast<uintptr_t>(this);
        return;
    }
    while ((record->streamFlags & kAnmGroupChainEnd) == 0) {
        auto* next = reinterpret_cast<anmAnimGroup*>(record->next);
        if (next == variant) {
            // Inside the chain both fields are addresses, so the link is copied as it is.
            record->next = variant->next;
            return;
        }
        record = next;
    }
}

const anmNodeDataRecord* anmAnimSet_FindNodeDataHash(const anmAnimSet* set, uint32_t directoryRef,
                                                     uint32_t hash) {
    if (set == nullptr || set->directoryCount == 0) return nullptr;
    // The low 24 bits give the first record and the high 8 bits the count: 0x03000010 means 3
    // records from record 16. The loop also stops at the end of the directory.
    const uint32_t first = directoryRef & 0xffffff;
    const uint32_t count = directoryRef >> 24;
    const anmNodeDataRecord* records = set->Directory();
    for (uint32_t i = first; i < first + count && i < set->directoryCount; ++i)
        if (records[i].nameHash == hash) return &records[i];
    return nullptr;
}

const anmNodeDataRecord* anmAnimSet_FindNodeData(const anmAnimSet* set, uint32_t directoryRef,
                                                 const char* name) {
    return anmAnimSet_FindNodeDataHash(set, directoryRef, name != nullptr ? StringHash32NoCase(name) : 0);
}

uint32_t anmAnimSet_ValueBytes(uint16_t kind) {
    switch (kind) {
    case 8:
    case 2:
        return 1;
    case 3:
        return 2;
    case 1:
    case 4:
    case 7:
    case 9:
    case 10:
    case 11:
        return 4;
    case 5:
        return 8;
    default:
        // An unlisted kind has no size here, and CheckEntry then skips the sections of its
        // descriptors.
        return 0;
    }
}

// --- validation -------------------------------------------------------------------------------

namespace {

// Bounds tests over one buffer, with positions held as byte offsets from base. The tests do not
// read past what their caller has already shown to be inside, so the order of the calls matters.
struct SetCheck {
    const uint8_t* base;
    size_t size;
    const char* why = nullptr;

    bool Fail(const char* reason) {
        // The first reason is kept, so a broader message from an outer check cannot replace a
        // precise one. Returning false lets callers fail in one expression.
        if (why == nullptr) why = reason;
        return false;
    }
    // Compares with the bytes left, not with offset + bytes, because that sum could wrap. In 100
    // bytes, offset 96 has room for 4 bytes but not for 8.
    bool Inside(uint64_t offset, uint64_t bytes) const { return offset <= size && bytes <= size - offset; }
    bool Named(const char* name) const { return std::memchr(name, 0, kAnmNameLength) != nullptr; }
    bool DirectoryRef(uint32_t ref, uint32_t directoryCount) const {
        const uint32_t count = ref >> 24;
        // A count of 0 names no records, so its start is not looked at. Record 16 with count 3
        // needs at least 19 directory records.
        return count == 0 || uint64_t(ref & 0xffffff) + count <= directoryCount;
    }
    uint64_t OffsetOf(const void* p) const { return uint64_t(RecordBytes(p) - base); }
};

// The user-channel sections of one descriptor: records, track lists, masks and keys inside.
bool CheckSections(SetCheck& c, uint64_t owner, const anmClipDescriptor& d, uint32_t valueBytes) {
    const uint64_t first = owner + d.sectionOffset;
    // The offset is compared alone first: a huge 64-bit value could wrap the sum with owner and
    // look as if it were inside.
    if (d.sectionOffset > c.size || !c.Inside(first, 16ull * d.sectionCount))
        return c.Fail("section records outside");
    for (uint32_t s = 0; s < d.sectionCount; ++s) {
        const uint64_t at = first + 16ull * s;
        const uint8_t* section = c.base + at;
        const uint8_t flags = section[2];
        // Offsets are split over the section: a 32-bit part in units of 65536, two bits from the
        // top of a 16-bit word, and a 16-bit low part. The mask and the factor 4 move the two bits
        // to positions 16 and 17, so 0x4000 adds 65536. The sum counts from the section record.
        const uint64_t high = uint64_t(SetLoad<uint32_t>(section + 4)) * 65536;
        const uint64_t data =
            at + high + (SetLoad<uint16_t>(section + 12) & 0xC000u) * 4 + SetLoad<uint16_t>(section + 14);
        // A nonzero key count here means the section holds its one track record itself, at byte 8.
        // Zero means that data leads to a list, with the track count in its second byte and 8-byte
        // records from its third, and the mask follows the list.
        const uint16_t inlineKeys = SetLoad<uint16_t>(section + 8);
        uint64_t tracks = at + 8;
        uint32_t trackCount = 1;
        uint64_t mask = data;
        if (inlineKeys == 0) {
            if (!c.Inside(data, 2)) return c.Fail("track list outside");
            trackCount = c.base[data + 1];
            tracks = data + 2;
            if (!c.Inside(tracks, 8ull * trackCount)) return c.Fail("track list outside");
            mask = tracks + 8ull * trackCount;
        }
        // Without a mask record a key is one value and the keys start right at their offset.
        uint32_t stride = 1, dataOffset = 0, bits = 1;
        if ((flags & 0x2) != 0) {
            if (!c.Inside(mask, 4)) return c.Fail("mask record outside");
            const uint32_t groups = c.base[mask];
            // Stride is the number of values stored per key, and dataOffset moves the start of
            // every track's keys.
            stride = c.base[mask + 1];
            dataOffset = SetLoad<uint16_t>(c.base + mask + 2);
            if (!c.Inside(mask + 4, 2ull * groups)) return c.Fail("mask record outside");
            bits = 0;
            for (uint32_t g = 0; g < groups; ++g)
                bits += uint32_t(std::popcount(SetLoad<uint16_t>(c.base + mask + 4 + 2 * g)));
        }
        // Each set mask bit takes one value from a key. Masks 0x0007 and 0x0001 select 4 values,
        // so a stride of 3 would make a reader run past the key.
        if (bits > stride) return c.Fail("mask selects more values than a key holds");
        for (uint32_t t = 0; t < trackCount; ++t) {
            const uint8_t* track = c.base + tracks + 8ull * t;
            const uint64_t keys = at + high + (SetLoad<uint16_t>(track + 4) & 0xC000u) * 4 +
                                  SetLoad<uint16_t>(track + 6) + dataOffset;
            // The track's key count times stride times value size must fit: 30 keys of 4 values at
            // 4 bytes need 480 bytes. The product is 64-bit, so it cannot wrap.
            if (!c.Inside(keys, uint64_t(SetLoad<uint16_t>(track)) * stride * valueBytes))
                return c.Fail("keys outside");
        }
    }
    return true;
}

// A streamed entry must point at one of `startCount` group records.
bool CheckEntry(SetCheck& c, uint64_t at, uint32_t groupCount, uint32_t directoryCount,
                const uint8_t* valueBytes, uint32_t slotCount, const uint64_t* groupStarts,
                uint32_t startCount) {
    // The fixed part and one more word must be inside before any field is read. Only then can the
    // descriptor count be used to test the full length.
    if ((at & 7) != 0 || !c.Inside(at, 104 + 4)) return c.Fail("entry outside");
    const auto* e = reinterpret_cast<const anmAnimEntry*>(c.base + at);
    if (!c.Named(e->name)) return c.Fail("entry name not terminated");
    if (!c.Inside(at, 104 + 24ull * e->descriptorCount + 4)) return c.Fail("entry descriptors outside");
    // CheckDependencies uses this number as an array index without testing it again, so the upper
    // bound has to hold here.
    if (e->dependencyGroup >= 0 && uint32_t(e->dependencyGroup) >= groupCount)
        return c.Fail("dependency group out of range");
    if (!c.DirectoryRef(e->DirectoryRef(), directoryCount)) return c.Fail("entry directory range outside");
    if ((e->flags & kAnmEntryStreamed) != 0) {
        // Signed arithmetic, because the group record usually comes before its entry and the
        // offset is then negative. A sum below zero matches no start.
        const int64_t group = int64_t(at) + e->groupOffset;
        bool known = false;
        for (uint32_t g = 0; g < startCount && !known; ++g) known = int64_t(groupStarts[g]) == group;
        if (!known) return c.Fail("entry's group is not a group record");
    }
    // Compound chains: each link inside and the chain ends.
    uint64_t owner = at;
    // Follows the signed link at byte 104 of each compound entry. Up to 64 links are accepted,
    // which also ends a chain that loops back on itself. Every entry reached is bounded before the
    // loop condition reads its flags.
    for (int32_t depth = 0;
         (reinterpret_cast<const anmAnimEntry*>(c.base + owner)->flags & kAnmEntryCompound) != 0; ++depth) {
        if (depth >= 64) return c.Fail("compound chain too long");
        if (!c.Inside(owner, 108)) return c.Fail("compound entry outside");
        const int64_t next = int64_t(owner) + SetLoad<int32_t>(c.base + owner + 104);
        if (next < 0 || (next & 7) != 0 || !c.Inside(uint64_t(next), 104 + 4))
            return c.Fail("compound entry outside");
        owner = uint64_t(next);
        const auto* sub = reinterpret_cast<const anmAnimEntry*>(c.base + owner);
        if (!c.Inside(owner, 104 + 24ull * sub->descriptorCount + 4))
            return c.Fail("entry descriptors outside");
    }
    const auto* holder = reinterpret_cast<const anmAnimEntry*>(c.base + owner);
    const auto* descriptors = reinterpret_cast<const anmClipDescriptor*>(c.base + owner + 104);
    // Descriptor i belongs to animator slot i, so its value size comes from the slot table.
    // Descriptors past the last slot are not examined, and the offsets inside count from the entry
    // that ends the compound chain.
    for (uint32_t i = 0; i < holder->descriptorCount && i < slotCount; ++i)
        if (valueBytes[i] != 0 && !CheckSections(c, owner, descriptors[i], valueBytes[i])) return false;
    return true;
}

// An address in a relocated block: `count` elements of `bytes` inside the set.
bool AddressInside(const SetCheck& c, uint64_t address, int64_t count, uint64_t bytes) {
    const uint64_t base = reinterpret_cast<uintptr_t>(c.base);
    if (count < 0) return false;
    if (count == 0) return true;
    // The test against base comes first, since the subtraction would wrap for a lower address. A
    // count of 0 has passed already, whatever the address is.
    return address >= base && (address & 3) == 0 && c.Inside(address - base, uint64_t(count) * bytes);
}

// Bytes of a tag's data block that readers take: a warp joint delta (anchor, delta, flags) and
// the jump limits (min, max); 0 for tags whose data nothing here reads.
uint64_t TagDataBytes(uint32_t type) {
    if (type == kAnmTagWarpJointDelta) return 33;
    if (type == kAnmTagJumpMaxHeight || type == kAnmTagJumpTimeScaling) return 8;
    return 0;
}

// Sound tag data blocks are read whole (two name hashes): the 1,000 names they can have.
bool IsSoundTagDataBlock(uint32_t nameHash) {
    // Built on the first call; the language lets one thread fill a local static while others wait.
    // Sorting is what makes the binary search below valid.
    static const std::vector<uint32_t> names = [] {
        std::vector<uint32_t> v(1000);
        for (int32_t i = 0; i < 1000; ++i) v[size_t(i)] = anmTag_DataBlockHash(kAnmTagSound, i);
        std::sort(v.begin(), v.end());
        return v;
    }();
    return std::binary_search(names.begin(), names.end(), nameHash);
}

// The root-motion channels of an entry (yaw, x, y, z): 24-byte records whose key descriptions
// (40 bytes each, 1 to 199 of them) lie inside the set.
bool CheckZeroJointSplines(SetCheck& c, uint64_t block) {
    if ((block & 7) != 0 || !c.Inside(block, 4 * 24)) return c.Fail("zero-joint spline data outside");
    for (uint32_t k = 0; k < 4; ++k) {
        const uint8_t* r = c.base + block + 24 * k;
        const int32_t count = SetLoad<int32_t>(r + 8);
        // With a count of at least 1, the address test that follows cannot pass through its
        // shortcut for empty arrays.
        if (count < 1 || count > kAnmWarpChannelKeys)
            return c.Fail("zero-joint spline key count out of range");
        if (!AddressInside(c, SetLoad<uint64_t>(r), count, 40))
            return c.Fail("zero-joint spline keys outside");
    }
    return true;
}

// The blind-data blocks players read: their arrays (addresses once the set is relocated) lie
// inside the set, with their counts.
bool CheckBlindData(SetCheck& c, uint32_t nameHash, uint64_t block) {
    static constexpr uint32_t kTags = StringHash32NoCase("AnimTagBlindData");
    static constexpr uint32_t kFootPhases = StringHash32NoCase("footPhaseBlindData");
    static constexpr uint32_t kDistances = StringHash32NoCase("distancePerFrameBlindData");
    static constexpr uint32_t kPhaseMarkers = StringHash32NoCase(kAnmPhaseMarkerBlock);
    static constexpr uint32_t kZeroJointSplines = StringHash32NoCase("zeroJointSplineData");
    // This block has a layout of its own, four records and no 24-byte header, so it leaves before
    // the common test.
    if (nameHash == kZeroJointSplines) return CheckZeroJointSplines(c, block);
    if (nameHash != kTags && nameHash != kFootPhases && nameHash != kDistances && nameHash != kPhaseMarkers)
        return true;
    if ((block & 7) != 0 || !c.Inside(block, 24)) return c.Fail("blind data outside");
    const uint8_t* b = c.base + block;
    bool ok;
    if (nameHash == kTags) {
        const int32_t count = SetLoad<int32_t>(b + 20);
        // Tags are 24 bytes and carry a 64-bit address at byte 16, hence the 8-byte alignment on
        // top of the 4 that AddressInside asks for. A negative count is refused there.
        ok = count <= 1000 && AddressInside(c, SetLoad<uint64_t>(b + 8), count, 24) &&
             (SetLoad<uint64_t>(b + 8) & 7) == 0;
        // The data blocks of the tags whose data the motion warp reads.
        const uint64_t base = reinterpret_cast<uintptr_t>(c.base);
        // Testing ok first keeps the loop from reading tags when their array was refused. A tag
        // with a null data address passes.
        for (int32_t i = 0; ok && i < count; ++i) {
            const uint8_t* tag = c.base + (SetLoad<uint64_t>(b + 8) - base) + 24ull * uint64_t(i);
            const uint64_t data = SetLoad<uint64_t>(tag + 16);
            const uint64_t bytes = TagDataBytes(SetLoad<uint32_t>(tag));
            if (data != 0 && bytes != 0) ok = AddressInside(c, data, 1, bytes);
        }
    } else if (nameHash == kFootPhases) {
        const int32_t n = SetLoad<int32_t>(b + 16);
        ok = AddressInside(c, SetLoad<uint64_t>(b), n, 4) && AddressInside(c, SetLoad<uint64_t>(b + 8), n, 4);
    } else if (nameHash == kPhaseMarkers) {
        // Segment indices are bytes with 255 for none: at most 254 markers.
        const int32_t count = SetLoad<int32_t>(b + 8);
        ok = count <= 254 && AddressInside(c, SetLoad<uint64_t>(b), count, 4);
    } else {
        ok = AddressInside(c, SetLoad<uint64_t>(b), SetLoad<int32_t>(b + 8), 4);
    }
    return ok || c.Fail("blind data arrays outside");
}

// Dependency edges of every entry form no cycle: colours 0 new, 1 on the path, 2 done, walked
// with an explicit stack of (group, next child).
bool CheckDependencies(SetCheck& c, const anmAnimSet* set) {
    const uint32_t n = set->groupCount;
    // Sized by the set, on the heap: the check runs at load, and per-thread arrays of this size
    // would not fit the static TLS of the workers' small stacks.
    std::vector<uint8_t> colour(n, 0);
    struct Frame {
        uint32_t group;
        int32_t child;
    };
    // A group is pushed only when its colour turns from 0 to 1, so it enters once and n + 1 frames
    // are enough. The vector does not grow during the walk, which keeps the reference f valid.
    std::vector<Frame> stack(size_t(n) + 1);
    for (uint32_t root = 0; root < n; ++root) {
        if (colour[root] != 0) continue;
        int32_t depth = 0;
        stack[0] = {root, 0};
        colour[root] = 1;
        while (depth >= 0) {
            Frame& f = stack[depth];
            const anmAnimGroup* group = set->Group(f.group);
            if (f.child >= group->childCount) {
                colour[f.group] = 2;
                --depth;
                continue;
            }
            const int32_t dep = group->Child(f.child++)->dependencyGroup;
            if (dep < 0) continue;
            // Meeting a group that is still on the path closes a loop: if group 0 depends on 2 and
            // 2 on 0, the walk stops here with 0 still coloured 1. A group that depends on itself
            // is caught too. Finished groups are skipped, so shared dependencies are walked once.
            if (colour[dep] == 1) return c.Fail("dependency groups form a cycle");
            if (colour[dep] == 0) {
                colour[dep] = 1;
                stack[++depth] = {uint32_t(dep), 0};
            }
        }
    }
    return true;
}

} // namespace

bool anmAnimSet_Validate(const void* data, size_t size, const char** why) {
    SetCheck c{RecordBytes(data), size};
    // Sets the reason on every exit: null on success, which also clears whatever the caller's
    // pointer held before.
    auto done = [&](bool ok) {
        if (why != nullptr) *why = ok ? nullptr : c.why;
        return ok;
    };
    if (data == nullptr || (reinterpret_cast<uintptr_t>(data) & 7) != 0)
        return done(c.Fail("set not 8-byte aligned"));
    if (size < 72) return done(c.Fail("set shorter than its header"));
    const auto* set = static_cast<const anmAnimSet*>(data);
    if (set->byteSize < 72 || set->byteSize > size) return done(c.Fail("set size field outside its data"));
    // From here on the set's own size is the limit, so offsets into trailing bytes of the buffer
    // are refused.
    c.size = size = set->byteSize;
    const uint32_t groupCount = set->groupCount;
    if (!c.Inside(72, 8ull * groupCount)) return done(c.Fail("group slots outside"));
    if (set->directoryCount != 0 &&
        (!c.Inside(set->directoryOffset, 20ull * set->directoryCount) || (set->directoryOffset & 3) != 0))
        return done(c.Fail("directory outside"));
    if (set->animatorCount != 0 &&
        (!c.Inside(set->animatorOffset, 32ull * set->animatorCount) || (set->animatorOffset & 7) != 0))
        return done(c.Fail("animator descriptors outside"));

    // Directory records: each block reference inside the set, blind data's arrays too.
    for (uint32_t i = 0; i < set->directoryCount; ++i) {
        const uint64_t at = set->directoryOffset + 20ull * i;
        const uint32_t nameHash = SetLoad<uint32_t>(c.base + at);
        const uint64_t word = at + SetLoad<uint32_t>(c.base + at + 4);
        if (!c.Inside(word, 4)) return done(c.Fail("directory record outside"));
        // The word is signed, so the block is worked out in signed arithmetic and a negative
        // position is refused before it is used as an offset.
        const int64_t block = int64_t(word) + SetLoad<int32_t>(c.base + word);
        if (block < 0 || uint64_t(block) >= size) return done(c.Fail("node-data block outside"));
        if (IsSoundTagDataBlock(nameHash) && !c.Inside(uint64_t(block), sizeof(anmSoundTagData)))
            return done(c.Fail("sound tag data outside"));
        if (!CheckBlindData(c, nameHash, uint64_t(block))) return done(false);
        if (!anmBlendNodeData_Check(c.base, size, nameHash, uint64_t(block), &c.why)) return done(false);
    }

    // Value bytes per descriptor slot, from the animators that own them.
    std::vector<uint8_t> valueBytes(65536);
    uint32_t slotCount = 0;
    // Slot indices are 16-bit sums of the channel counts: a set past them would alias slots.
    for (uint32_t a = 0; a < set->animatorCount; ++a) {
        const anmAnimatorDescriptor& d = set->Animators()[a];
        if (slotCount + d.channelCount > 65535) return done(c.Fail("animator channels past 65535"));
        // Slots run through the animators in order. An animator of kind 2 with 3 channels and one
        // of kind 5 with 2 give the sizes 1, 1, 1, 8, 8.
        for (uint32_t k = 0; k < d.channelCount; ++k)
            valueBytes[slotCount++] = uint8_t(anmAnimSet_ValueBytes(d.kind));
    }

    std::vector<uint64_t> groupStarts(groupCount);
    // All group records are located before any entry is checked, since CheckEntry compares a
    // streamed entry with the start of every group, later ones included.
    for (uint32_t g = 0; g < groupCount; ++g) {
        const uint64_t at = set->groupSlots[g];
        if ((at & 7) != 0 || !c.Inside(at, 120 + 4)) return done(c.Fail("group record outside"));
        groupStarts[g] = at;
    }
    for (uint32_t g = 0; g < groupCount; ++g) {
        const uint64_t at = groupStarts[g];
        const anmAnimGroup* group = set->Group(g);
        if (!c.Named(group->name)) return done(c.Fail("group name not terminated"));
        // UnlinkVariant picks the header slot from this field, so a wrong index would change
        // another group's chain.
        if (group->index != g) return done(c.Fail("group index differs from its slot"));
        if (group->childCount < 0 || !c.Inside(at, 120 + 8ull * uint32_t(group->childCount) + 4))
            return done(c.Fail("group children outside"));
        if ((group->streamFlags & kAnmGroupChainEnd) == 0 && (group->streamFlags & kAnmGroupStreamable) != 0)
            return done(c.Fail("stored streamable group is not its chain end"));
        if (!c.DirectoryRef(group->DirectoryRef(), set->directoryCount))
            return done(c.Fail("group directory range outside"));
        for (int32_t i = 0; i < group->childCount; ++i) {
            const uint64_t offset = SetLoad<uint64_t>(c.base + at + 120 + 8 * size_t(i));
            // Bounding the offset by itself keeps at + offset from wrapping; CheckEntry then tests
            // the exact range.
            if (offset > size) return done(c.Fail("entry outside"));
            if (!CheckEntry(c, at + offset, groupCount, set->directoryCount, valueBytes.data(), slotCount,
                            groupStarts.data(), groupCount))
                return done(false);
        }
    }
    // Runs last because it reads children and indexes by dependency group without tests, relying
    // on the loops above.
    return done(CheckDependencies(c, set));
}

bool anmAnimSet_CheckVariant(const anmAnimSet* set, const void* data, size_t size, uint32_t group,
                             const char** why) {
    SetCheck c{RecordBytes(data), size};
    auto done = [&](bool ok) {
        if (why != nullptr) *why = ok ? nullptr : c.why;
        return ok;
    };
    if (set == nullptr || group >= set->groupCount) return done(c.Fail("no such group in the set"));
    if (data == nullptr || (reinterpret_cast<uintptr_t>(data) & 7) != 0)
        return done(c.Fail("record not 8-byte aligned"));
    if (!c.Inside(0, 120 + 4)) return done(c.Fail("record shorter than a group record"));
    const auto* record = static_cast<const anmAnimGroup*>(data);
    if (record->index != group) return done(c.Fail("record's group index differs from the request"));
    if (!c.Named(record->name)) return done(c.Fail("group name not terminated"));
    if (record->childCount < 0 || !c.Inside(0, 120 + 8ull * uint32_t(record->childCount) + 4))
        return done(c.Fail("group children outside"));
    if (!c.DirectoryRef(record->DirectoryRef(), set->directoryCount))
        return done(c.Fail("group directory range outside"));
    // Entries read only the slots of the set's animators. The game thread checks each loaded
    // group before its next read starts, and a heap block costs more than the check itself:
    // the usual slot counts use the stack.
    uint32_t slotCount = 0;
    for (uint32_t a = 0; a < set->animatorCount; ++a) slotCount += set->Animators()[a].channelCount;
    // Keeps the table within 16-bit slot numbers, the same limit anmAnimSet_Validate sets.
    slotCount = slotCount < 65535 ? slotCount : 65535;
    constexpr uint32_t kLocalSlots = 1024;
    // Left uninitialised on purpose of speed is harmless to the reads below: the fill loop writes
    // the first slotCount bytes, and CheckEntry reads no slot beyond them.
    uint8_t localBytes[kLocalSlots];
    std::vector<uint8_t> heapBytes;
    uint8_t* valueBytes = localBytes;
    if (slotCount >= kLocalSlots) {
        heapBytes.resize(slotCount + 1);
        // The pointer refers into heapBytes, which must not be resized after this.
        valueBytes = heapBytes.data();
    }
    for (uint32_t a = 0, n = 0; a < set->animatorCount; ++a) {
        const anmAnimatorDescriptor& d = set->Animators()[a];
        for (uint32_t k = 0; k < d.channelCount && n < slotCount; ++k)
            valueBytes[n++] = uint8_t(anmAnimSet_ValueBytes(d.kind));
    }
    // Streamed entries point back at their record, which starts the buffer.
    const uint64_t start = 0;
    for (int32_t i = 0; i < record->childCount; ++i) {
        const uint64_t offset = SetLoad<uint64_t>(c.base + 120 + 8 * size_t(i));
        // The record starts the buffer, so a child's offset from the record is also its position
        // in the buffer and needs no addition.
        if (offset > size) return done(c.Fail("entry outside"));
        if (!CheckEntry(c, offset, set->groupCount, set->directoryCount, valueBytes, slotCount, &start, 1))
            return done(false);
    }
    return done(true);
}
