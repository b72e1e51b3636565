/*
 * Loads the TOCs of texture packs, turns their offsets into pointers and makes their entries
 * findable by key. renBuildTexPackIndex loads the patch packs and then the named packages; each
 * TOC passes from renLoadTexPackToc to renAddTexPackToc, which checks it, relocates it in place
 * and inserts its entries into an open-addressed hash table. The table stores pointers into the
 * TOC blocks, so entries and records stay valid only until renDestroyTexPackIndex. Everything
 * shares one global state without locking. Patch names and the separate-file setting must be set
 * before the build that is to use them.
 */
#include "render/textures/tex_pack_toc.h"

#include "core/memory/global_operators.h"
#include "core/system/debug_output.h"
#include "filesystem/resource_path.h"
#include "filesystem/sys_file.h"
#include "shim/win32/virtual_memory.h"

#include <cstring>


namespace {


// The first tocCount pointers in tocs are owned here and freed by renDestroyTexPackIndex. The
// patch names and the separate setting outlive that call, because a build begins with it and then
// reads them.
struct TexPackState {
    TexPackIndex index;
    TexPackTocHeader* tocs[kTexPackMaxTocs];
    int32_t tocCount;
    int32_t refused;
    bool separate = true;
    char patch[kTexPackPatchCount][kTexPackPatchNameSize];
};
TexPackState g_packs{};

// Returns false in every case, so a check can report its reason and fail in one statement. The
// reasons are string literals, so the stored pointer stays valid.
bool Refuse(const char** why, const char* reason) {
    if (why != nullptr) *why = reason;
    return false;
}

// Names come from boot options and the install-group list: they must stay file names inside
// the pack folder.
bool IsPlainPackName(const char* name) {
    if (name == nullptr || name[0] == '\0') return false;
    // The bounded length comes first: an overlong or unterminated name reaches the limit and is
    // refused before strpbrk and strstr look for a terminator.
    const size_t length = strnlen(name, kTexPackTocNameSize);
    if (length >= kTexPackTocNameSize) return false;
    if (std::strpbrk(name, "/\\:") != nullptr) return false;
    // Two dots are refused anywhere, so "a..b" fails as well as "..".
    return std::strstr(name, "..") == nullptr;
}

// Offsets count from the start of the TOC, not from the record table.
TexPackRecord* RecordAt(uint8_t* base, uint64_t offset) {
    return reinterpret_cast<TexPackRecord*>(base + offset);
}

} // namespace

// Valid only after renTexPackToc_Relocate; until then data holds an offset and not an address.
const TexPackRecord* TexPackEntry_FirstRecord(const TexPackEntry* entry) {
    return entry != nullptr ? reinterpret_cast<const TexPackRecord*>(static_cast<uintptr_t>(entry->data)) : nullptr;
}

const TexPackRecord* TexPackRecord_Next(const TexPackRecord* record) {
    return record != nullptr ? reinterpret_cast<const TexPackRecord*>(static_cast<uintptr_t>(record->next)) : nullptr;
}

// Changes nothing and reads through copies, so the block needs no particular alignment here. It
// must pass before renTexPackToc_Relocate, which follows the offsets without testing them. On
// success why is left untouched.
bool renTexPackToc_Check(const void* toc, uint64_t size, const char** why) {
    if (toc == nullptr || size < kTexPackTocHeaderSize) return Refuse(why, "shorter than its header");
    if (size > kTexPackTocMaxBytes) return Refuse(why, "larger than a TOC may be");
    TexPackTocHeader header;
    std::memcpy(&header, toc, sizeof header);
    if (header.version != kTexPackTocVersion) return Refuse(why, "not version 5");
    // Widened to 64 bits before multiplying, so a large 32-bit count cannot wrap to a small end
    // that would pass.
    const uint64_t entriesEnd = kTexPackTocHeaderSize + uint64_t{header.entryCount} * sizeof(TexPackEntry);
    if (entriesEnd > size) return Refuse(why, "the entries run past the end");
    const uint64_t table = header.recordTableOffset;
    const uint64_t tableEnd = table + uint64_t{header.recordCount} * sizeof(TexPackRecord);
    // With no records the table offset is not tested. tableEnd then equals table, so no reference
    // can be valid and only a TOC without entries passes.
    if (header.recordCount != 0) {
        if (table % 8 != 0) return Refuse(why, "the record table is not aligned");
        if (table < entriesEnd) return Refuse(why, "the record table overlaps the entries");
        if (tableEnd > size) return Refuse(why, "the records run past the end");
    }
    const auto* bytes = static_cast<const uint8_t*>(toc);
    // A record reference names a whole record of the table; `after` (when set) must precede it.
    const auto recordIndex = [&](uint64_t offset, int64_t* index) {
        // The offset must hit the start of a record: table gives index 0, table +
        // sizeof(TexPackRecord) gives 1, and one byte more is refused.
        if (offset < table || offset >= tableEnd || (offset - table) % sizeof(TexPackRecord) != 0) return false;
        *index = static_cast<int64_t>((offset - table) / sizeof(TexPackRecord));
        return true;
    };
    for (uint32_t i = 0; i < header.entryCount; ++i) {
        TexPackEntry entry;
        std::memcpy(&entry, bytes + kTexPackTocHeaderSize + uint64_t{i} * sizeof entry, sizeof entry);
        int64_t index = 0;
        if (!recordIndex(entry.data, &index)) return Refuse(why, "an entry names no record");
    }
    for (uint32_t i = 0; i < header.recordCount; ++i) {
        TexPackRecord record;
        std::memcpy(&record, bytes + table + uint64_t{i} * sizeof record, sizeof record);
        if (record.next == kTexPackNoRecord) continue;
        int64_t next = 0;
        if (!recordIndex(record.next, &next)) return Refuse(why, "a record's next names no record");
        // Links may only go forward: record 3 may name 4 or later, not itself or 2. A chain
        // therefore cannot loop, and walking it ends after at most recordCount records.
        if (next <= static_cast<int64_t>(i)) return Refuse(why, "a record's next does not lie further along");
    }
    return true;
}

// Must run exactly once per block, since a second pass would add the base to addresses.
// recordTableOffset stays an offset, which renTexPackToc_GetRecord relies on.
void renTexPackToc_Relocate(void* toc, uint16_t tocIndex) {
    auto* base = static_cast<uint8_t*>(toc);
    auto* header = static_cast<TexPackTocHeader*>(toc);
    auto* entries = reinterpret_cast<TexPackEntry*>(base + kTexPackTocHeaderSize);
    for (uint32_t i = 0; i < header->entryCount; ++i)
        entries[i].data = reinterpret_cast<uintptr_t>(RecordAt(base, entries[i].data));
    for (uint32_t i = 0; i < header->recordCount; ++i) {
        TexPackRecord* record = RecordAt(base, header->recordTableOffset + uint64_t{i} * sizeof(TexPackRecord));
        record->tocIndex = tocIndex;
        // The end mark becomes 0, so TexPackRecord_Next returns null at the end of a chain.
        record->next = record->next == kTexPackNoRecord ? 0 : reinterpret_cast<uintptr_t>(RecordAt(base, record->next));
    }
}

bool TexPackIndex::Create(uint32_t capacity) {
    Destroy();
    // Probing wraps with capacity - 1 as a mask, which works only for powers of two: with 1024
    // slots, (1023 + 1) & 1023 is 0. The lower limit leaves a full group of tags for SetTag to
    // copy behind the end.
    if (capacity < kTexPackTagGroup || (capacity & (capacity - 1)) != 0) return false;
    // A reservation of its own, as the texture pool's: 3 MiB is more than the engine's heaps
    // should carry for the whole run, and fresh pages are already zero.
    const size_t bytes = size_t{capacity} * sizeof(TexPackIndexSlot) + capacity + kTexPackTagGroup;
    slots_ = static_cast<TexPackIndexSlot*>(
        win32::VirtualAlloc(nullptr, bytes, win32::MEM_RESERVE | win32::MEM_COMMIT, win32::PAGE_READWRITE));
    if (slots_ == nullptr) return false;
    tags_ = reinterpret_cast<uint8_t*>(slots_ + capacity);
    capacity_ = capacity;
    return true;
}

void TexPackIndex::Destroy() {
    // MEM_RELEASE requires size 0 and gives back the whole reservation. tags_ points into the same
    // block, so it is only cleared.
    if (slots_ != nullptr) win32::VirtualFree(slots_, 0, win32::MEM_RELEASE);
    slots_ = nullptr;
    tags_ = nullptr;
    count_ = capacity_ = dropped_ = 0;
}

// The first group's tags are repeated behind the last one, so a full group can be read from any
// slot without wrapping. Both copies must change together.
void TexPackIndex::SetTag(uint32_t at, uint8_t tag) {
    tags_[at] = tag;
    if (at < kTexPackTagGroup) tags_[capacity_ + at] = tag;
}

// Probes one slot at a time from the key's home. The first entry for a key wins: a later one
// returns false and is not counted as dropped.
bool TexPackIndex::Insert(const TexPackEntry* entry) {
    if (slots_ == nullptr || entry == nullptr) return false;
    const uint64_t mix = TexPackIndex_Mix(entry->key);
    const uint64_t hash = TexPackIndex_Hash(entry->key);
    const uint32_t mask = capacity_ - 1;
    const uint32_t home = static_cast<uint32_t>(mix) & mask;
    TexPackIndexSlot* room = nullptr;
    uint32_t at = home;
    do {
        TexPackIndexSlot& slot = slots_[at];
        if (slot.hash == kTexPackSlotFree) {
            if (room == nullptr) room = &slot;
            break;
        }
        if (slot.hash == kTexPackSlotDeleted) {
            // A deleted slot is remembered but does not end the search, because the same key may
            // still sit further along.
            if (room == nullptr) room = &slot;
        } else if (slot.hash == hash && slot.key == entry->key) {
            return false;
        }
        at = (at + 1) & mask;
    } while (at != home);
    // The probe went full circle and met neither a free nor a deleted slot.
    if (room == nullptr) {
        ++dropped_;
        return false;
    }
    *room = {hash, entry->key, entry};
    // The tag belongs to room, which can be an earlier deleted slot than the one where the probe
    // stopped.
    SetTag(static_cast<uint32_t>(room - slots_), TexPackIndex_Tag(mix));
    ++count_;
    return true;
}

const TexPackEntry* TexPackIndex::FindInFull(uint64_t key) const {
    if (slots_ == nullptr) return nullptr;
    const uint64_t hash = TexPackIndex_Hash(key);
    const uint32_t mask = capacity_ - 1;
    const uint32_t home = static_cast<uint32_t>(TexPackIndex_Mix(key)) & mask;
    uint32_t at = home;
    do {
        const TexPackIndexSlot& slot = slots_[at];
        // Comparing the key alone would let key 0 match slots that are still zero from the
        // allocation.
        if (slot.key == key && slot.hash == hash) return slot.entry;
        at = (at + 1) & mask;
    } while (at != home);
    return nullptr;
}

void renSetPatchTexPacks(const char (*names)[kTexPackPatchNameSize], int32_t count) {
    std::memset(g_packs.patch, 0, sizeof g_packs.patch);
    if (names == nullptr) return;
    if (count > kTexPackPatchCount) count = kTexPackPatchCount;
    for (int32_t i = 0; i < count; ++i) {
        // Copies a fixed number of bytes, so each row must be readable to its full size even when
        // the name is short.
        std::memcpy(g_packs.patch[i], names[i], kTexPackPatchNameSize - 1);
        g_packs.patch[i][kTexPackPatchNameSize - 1] = '\0';
    }
}

bool renTexPackTocsAreSeparate() {
    return g_packs.separate;
}

void renSetTexPackTocsSeparate(bool separate) {
    g_packs.separate = separate;
}

// Fails only when the index cannot be allocated; a pack that does not load is skipped and the rest
// still go in.
bool renBuildTexPackIndex(const char* const* packageNames, int32_t packageCount) {
    renDestroyTexPackIndex();
    if (!g_packs.index.Create(kTexPackIndexCapacity)) {
        tb::DebugPrintf("renBuildTexPackIndex: no memory for the texture-pack index\n");
        return false;
    }
    // Patch packs go first because the first entry for a key wins, so they override the packages.
    // An empty name ends the list: "a", "", "b" loads only "a".
    for (int32_t i = 0; i < kTexPackPatchCount && g_packs.patch[i][0] != '\0'; ++i) renLoadTexPackToc(g_packs.patch[i]);
    for (int32_t i = 0; i < packageCount && packageNames != nullptr; ++i) renLoadTexPackToc(packageNames[i]);
    return true;
}

bool renLoadTexPackToc(const char* packName) {
    if (!IsPlainPackName(packName)) {
        tb::DebugPrintf("renLoadTexPackToc: \"%.40s\" is not a plain pack name; refused\n",
                        packName != nullptr ? packName : "");
        return false;
    }
    const bool separate = g_packs.separate;
    sysFile file;
    if (!file.Open(packName, kSysFileSynchronous, separate ? kWRK_TexturePackToc : kWRK_TexturePack,
                   kAsyncFileDefaultQueue) ||
        !file.IsReady())
        return false;
    const uint64_t fileSize = file.GetSize();
    uint64_t size = fileSize;
    TexPackTocHeader header{};
    // Here the TOC is the front part of the pack, and its header tells how much to read: a pack of
    // 50000 bytes with a totalSize of 4096 has only those 4096 read.
    if (!separate) {
        if (fileSize < kTexPackTocHeaderSize || file.Read(&header, 0, sizeof header, 0, 0) != sizeof header) {
            tb::DebugPrintf("renLoadTexPackToc: \"%s\" has no TOC header\n", packName);
            file.Close();
            return false;
        }
        size = header.totalSize;
        if (size < kTexPackTocHeaderSize || size > fileSize) {
            tb::DebugPrintf("renLoadTexPackToc: \"%s\" gives a TOC size of %llu in a pack of %llu bytes\n", packName,
                            static_cast<unsigned long long>(size), static_cast<unsigned long long>(fileSize));
            file.Close();
            return false;
        }
    }
    // The limits are tested before allocating, so a wrong size cannot cause a huge request.
    if (size < kTexPackTocHeaderSize || size > kTexPackTocMaxBytes) {
        tb::DebugPrintf("renLoadTexPackToc: \"%s\" has a TOC of %llu bytes\n", packName,
                        static_cast<unsigned long long>(size));
        file.Close();
        return false;
    }
    auto* toc = static_cast<uint8_t*>(Mem_GlobalAlloc(size, 16));
    if (toc == nullptr) {
        tb::DebugPrintf("renLoadTexPackToc: no memory for the TOC of \"%s\"\n", packName);
        file.Close();
        return false;
    }
    const uint64_t read = file.Read(toc, 0, size, 0, 0);
    file.Close();
    if (read != size) {
        tb::DebugPrintf("renLoadTexPackToc: the TOC of \"%s\" could not be read\n", packName);
        Mem_GlobalFree(toc);
        return false;
    }
    // Ownership of the block passes on here, so it must not be freed again after a failure.
    return renAddTexPackToc(packName, toc, size);
}

// Takes over toc in every case: it is kept until renDestroyTexPackIndex or freed on refusal, so it
// must come from Mem_GlobalAlloc. The index must have been created, or the TOC is kept while
// Insert turns its entries away.
bool renAddTexPackToc(const char* packName, void* toc, uint64_t size) {
    const char* why = nullptr;
    if (!renTexPackToc_Check(toc, size, &why)) {
        tb::DebugPrintf("renLoadTexPackToc: the TOC of \"%s\" is refused: %s\n", packName, why);
        Mem_GlobalFree(toc);
        return false;
    }
    if (g_packs.tocCount >= kTexPackMaxTocs) {
        tb::DebugPrintf("renLoadTexPackToc: %d TOCs are loaded already; \"%s\" is not\n", kTexPackMaxTocs, packName);
        ++g_packs.refused;
        Mem_GlobalFree(toc);
        return false;
    }
    auto* header = static_cast<TexPackTocHeader*>(toc);
    std::memset(header->name, 0, sizeof header->name);
    std::strncpy(header->name, packName, sizeof header->name - 1);
    // Taken before tocCount grows, so a record's tocIndex is the number to pass to
    // renTexPackToc_Get.
    const auto index = static_cast<uint16_t>(g_packs.tocCount);
    renTexPackToc_Relocate(toc, index);
    auto* entries = reinterpret_cast<const TexPackEntry*>(static_cast<uint8_t*>(toc) + kTexPackTocHeaderSize);
    // The result is ignored on purpose of the lookup order: an entry with a known key stays in its
    // TOC but cannot be found by key.
    for (uint32_t i = 0; i < header->entryCount; ++i) g_packs.index.Insert(&entries[i]);
    g_packs.tocs[g_packs.tocCount++] = header;
    return true;
}

// The index points into the blocks freed here, so both go together. Entry and record pointers
// obtained earlier are invalid afterwards.
void renDestroyTexPackIndex() {
    for (int32_t i = 0; i < g_packs.tocCount; ++i) {
        Mem_GlobalFree(g_packs.tocs[i]);
        g_packs.tocs[i] = nullptr;
    }
    g_packs.tocCount = 0;
    g_packs.refused = 0;
    g_packs.index.Destroy();
}

const TexPackEntry* renTexPackIndex_Find(uint64_t key) {
    return g_packs.index.Find(key);
}

const TexPackIndex* renTexPackIndex_Get() {
    return &g_packs.index;
}

// Scans the TOCs in load order and returns the first match, including entries that the index
// turned away as duplicates.
const TexPackEntry* renTexPackToc_FindByObject(uint64_t value) {
    for (int32_t t = 0; t < g_packs.tocCount; ++t) {
        const TexPackTocHeader* toc = g_packs.tocs[t];
        const auto* entries =
            reinterpret_cast<const TexPackEntry*>(reinterpret_cast<const uint8_t*>(toc) + kTexPackTocHeaderSize);
        for (uint32_t i = 0; i < toc->entryCount; ++i)
            if (entries[i].runtimeWord == value) return &entries[i];
    }
    return nullptr;
}

int32_t renTexPackToc_Count() {
    return g_packs.tocCount;
}

const TexPackTocHeader* renTexPackToc_Get(int32_t index) {
    return index >= 0 && index < g_packs.tocCount ? g_packs.tocs[index] : nullptr;
}

const TexPackRecord* renTexPackToc_GetRecord(const TexPackTocHeader* toc, uint32_t index) {
    if (toc == nullptr || index >= toc->recordCount) return nullptr;
    return reinterpret_cast<const TexPackRecord*>(reinterpret_cast<const uint8_t*>(toc) + toc->recordTableOffset +
                                                  uint64_t{index} * sizeof(TexPackRecord));
}

// Counts only TOCs turned away because the list was full, since the last renDestroyTexPackIndex;
// those that failed the check are not included.
int32_t renTexPackToc_Refused() {
    return g_packs.refused;
}
