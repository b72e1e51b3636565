// Memory tags: the 16-byte records, kept outside the managed memory, that describe every block
// of every heap zone; the list of unused tags; and the tag directory that finds the tag of an
// allocated address. Also the memory system's named locks and the heaps-up flag.
#pragma once

#include "core/threads/critical_section.h"

#include <cstdint>

struct MemTag {
    uint64_t address; // block start; for a bin entry, the address of the free block's tag
    uint32_t linkA;   // bits 0-19 previous tag
    uint32_t linkB;   // bits 0-19 next tag, bit 20 allocated, bits 21-28 tail slack
};
static_assert(sizeof(MemTag) == 16);

constexpr uint32_t kMemTagCount = 0xD0000; // 851,968
constexpr uint32_t kMemTagIndexMask = 0xFFFFF;
constexpr uint32_t kMemTagAllocated = 1u << 20;
constexpr uint32_t kMemTagSlackShift = 21;
constexpr uint32_t kMemTagSlackMask = 0xFFu << kMemTagSlackShift;

constexpr uint32_t kMemDirHeads = 8192;
constexpr uint32_t kMemDirOverflow = 1024;
constexpr uint64_t kMemDirEmpty = 0x7FFFF00000ull; // tag 0, zone 0x1FF, next 0x3FF
constexpr uint32_t kMemDirNoZone = 0x1FF;
constexpr uint32_t kMemDirNoNext = 0x3FF;

namespace mem_detail {
extern MemTag g_memTags[kMemTagCount]; // the tag table
} // namespace mem_detail

inline MemTag* MemTag_At(uint32_t index) {
    return &mem_detail::g_memTags[index];
}
inline uint32_t MemTag_Index(const MemTag* tag) {
    return static_cast<uint32_t>(tag - mem_detail::g_memTags);
}
inline uint32_t MemTag_PrevIndex(const MemTag* t) {
    return t->linkA & kMemTagIndexMask;
}
inline uint32_t MemTag_NextIndex(const MemTag* t) {
    return t->linkB & kMemTagIndexMask;
}
inline MemTag* MemTag_Prev(const MemTag* t) {
    return MemTag_At(MemTag_PrevIndex(t));
}
inline MemTag* MemTag_Next(const MemTag* t) {
    return MemTag_At(MemTag_NextIndex(t));
}
inline void MemTag_SetPrev(MemTag* t, uint32_t index) {
    t->linkA = (t->linkA & ~kMemTagIndexMask) | index;
}
inline void MemTag_SetNext(MemTag* t, uint32_t index) {
    t->linkB = (t->linkB & ~kMemTagIndexMask) | index;
}
inline bool MemTag_IsAllocated(const MemTag* t) {
    return (t->linkB & kMemTagAllocated) != 0;
}
inline uint32_t MemTag_Slack(const MemTag* t) {
    return (t->linkB & kMemTagSlackMask) >> kMemTagSlackShift;
}
inline void MemTag_SetSlack(MemTag* t, uint32_t slack) {
    t->linkB = (t->linkB & ~kMemTagSlackMask) | ((slack & 0xFF) << kMemTagSlackShift);
}
/// Links `t` just before `before` in a circular list.
void MemTag_LinkBefore(MemTag* t, MemTag* before);
/// Links `t` just after `after`.
void MemTag_LinkAfter(MemTag* t, MemTag* after);
/// Unlinks `t` and leaves it self-linked.
void MemTag_Unlink(MemTag* t);

/// Takes the oldest unused tag, self-linked and cleared; null when every tag is in use. Any
/// thread ("Mem2UnusedMemTags").
MemTag* MemTag_Take();
/// Gives a tag back to the end of the unused list.
void MemTag_Give(MemTag* tag);
/// Takes `count` tags at once, or none (false) when fewer are left.
[[nodiscard]] bool MemTag_TakeMany(MemTag** tags, int count);
/// Gives back the non-null entries of `tags`.
void MemTag_GiveMany(MemTag** tags, int count);
/// Splices a whole circular list of `count` tags, starting at `first`, into the unused list.
void MemTag_GiveList(MemTag* first, uint32_t count);
uint32_t MemTag_UnusedCount();

/// Enters an allocated block (tag at its address) of zone `zoneIndex` in the directory.
/// False, with nothing changed, when the megabyte's chain needs an overflow entry and none is
/// left. Any thread ("Mem2LookupMemTags").
[[nodiscard]] bool MemDirectory_Add(MemTag* tag, uint32_t zoneIndex);
/// Removes a block that leaves the allocated state; `endTag` is its zone's end tag.
void MemDirectory_Remove(MemTag* tag, uint32_t zoneIndex, const MemTag* endTag);
/// Finds the allocated block of the zone that starts exactly at `address`: the chain's entry
/// and then the zone's tags in address order. Null when there is none.
MemTag* MemDirectory_Find(uint64_t address, uint32_t zoneIndex, const MemTag* endTag);
/// Removes the zone's entries for every megabyte of [low, high + 1 MB).
void MemDirectory_RemoveZone(uint64_t low, uint64_t high, uint32_t zoneIndex);
/// Overflow entries in use (for tests).
uint32_t MemDirectory_OverflowInUse();

/// Sets the heaps-up flag, links the tag table into the unused list, empties the directory and
/// creates "Mem2ZoneList", "Mem2Validation", "Mem2UnusedMemTags" and "Mem2LookupMemTags".
/// Runs once; later calls do nothing. Main thread.
void Mem_InitTagTables();
bool Mem_HeapsUp();
/// The locks, null before Mem_InitTagTables.
sysCriticalSection* Mem_ZoneListLock();
sysCriticalSection* Mem_UnusedTagsLock();
sysCriticalSection* Mem_LookupTagsLock();
