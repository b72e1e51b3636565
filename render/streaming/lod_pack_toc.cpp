/*
 * Validates a pack's table of contents, copies it into one allocation with per-block state, and
 * matches packages to it by mesh key. LodToc_Check has to come first: the later code takes counts
 * and block indices from the header and entries without testing them again. LodBindingTable_Init
 * runs that check on a package's embedded index and stores the pointer only on success.
 * AttachPackage then walks that index, looks up each key through FindMesh, and records the package
 * as a user along with the blocks it needs.
 */
#include "render/streaming/lod_pack_toc.h"

#include "core/memory/global_operators.h"
#include "core/memory/heap_zone.h"
#include "core/memory/mem_startup.h"
#include "core/memory/split_range.h"
#include "core/system/debug_output.h"

#include <cstring>
#include <new>

namespace {

bool RefuseToc(const char** why, const char* reason) {
    if (why != nullptr) *why = reason;
    return false;
}

// Rounds up to a multiple of 8, so 13 becomes 16 and 16 stays 16.
uint64_t Align8(uint64_t value) {
    return (value + 7) & ~uint64_t{7};
}

} // namespace

bool LodToc_Check(const void* toc, uint64_t available, uint64_t* tableSize, const char** why) {
    // Cleared before any test, so a refused table reports size 0; `why` is written only on
    // refusal.
    if (tableSize != nullptr) *tableSize = 0;
    if (toc == nullptr || available < kLodTocHeaderSize) return RefuseToc(why, "shorter than its header");
    LodTocHeader header;
    std::memcpy(&header, toc, sizeof header);
    // Both counts are widened before the sum, so large 32-bit counts cannot wrap to a small size.
    // Two blocks and three meshes give 16 + 24 * 5 = 136 bytes.
    const uint64_t size =
        kLodTocHeaderSize + kLodTocRecordSize * (uint64_t{header.blockCount} + uint64_t{header.meshCount});
    if (size > kLodTocMaxBytes) return RefuseToc(why, "larger than a TOC may be");
    if (size > available) return RefuseToc(why, "shorter than its counts say");
    const auto* bytes = static_cast<const uint8_t*>(toc);
    const uint8_t* blocks = bytes + kLodTocHeaderSize;
    for (uint32_t b = 0; b < header.blockCount; ++b) {
        LodBlockEntry block;
        std::memcpy(&block, blocks + uint64_t{b} * kLodTocRecordSize, sizeof block);
        // Compares against the room left below 2^64 because computing offset plus size directly
        // could wrap and pass.
        if (block.fileOffset > ~uint64_t{0} - block.size)
            return RefuseToc(why, "a block's range passes 2^64");
    }
    const uint8_t* meshes = blocks + uint64_t{header.blockCount} * kLodTocRecordSize;
    uint64_t previous = 0;
    for (uint32_t m = 0; m < header.meshCount; ++m) {
        LodMeshEntry mesh;
        std::memcpy(&mesh, meshes + uint64_t{m} * kLodTocRecordSize, sizeof mesh);
        // AttachPackage indexes the needed bytes with this value unchecked, so an entry past the
        // table would write outside them.
        if (mesh.blockIndex >= header.blockCount)
            return RefuseToc(why, "a mesh entry names a block past the table");
        // Equal neighbours pass, so duplicate keys are allowed and FindMesh returns the first of
        // them. A descending key would break its binary search.
        if (m > 0 && mesh.key < previous) return RefuseToc(why, "the mesh entries are not sorted by key");
        previous = mesh.key;
    }
    if (tableSize != nullptr) *tableSize = size;
    return true;
}

bool LodPack_IsPlainName(const char* name, size_t capacity) {
    if (name == nullptr || name[0] == '\0') return false;
    // The bounded length test runs before the searches below, which rely on a terminator. With a
    // capacity of 32 the longest accepted name has 31 characters.
    if (strnlen(name, capacity) >= capacity) return false;
    if (std::strpbrk(name, "/\\:") != nullptr) return false;
    return std::strstr(name, "..") == nullptr;
}

// Package binding tables.

LodBindingTable* LodBindingTable_Init(void* owner, const char* name, uint32_t packageFlags,
                                      const uint8_t* index, uint64_t indexSize, uint32_t capacity) {
    // The bindings sit directly behind the record in the same allocation, so a single free
    // releases both.
    const uint64_t bytes = sizeof(LodBindingTable) + uint64_t{capacity} * sizeof(LodBinding);
    auto* table = static_cast<LodBindingTable*>(Mem_GlobalAlloc(bytes, 16));
    if (table == nullptr) {
        tb::DebugPrintf("LodBindingTable_Init: no memory for %u bindings of '%.31s'\n", capacity,
                        name != nullptr ? name : "");
        return nullptr;
    }
    std::memset(static_cast<void*>(table), 0, bytes);
    table->owner = owner;
    // At most 31 characters are copied into zeroed memory, which leaves the terminator in place
    // for longer names.
    if (name != nullptr) std::strncpy(table->name, name, sizeof table->name - 1);
    table->packageFlags = packageFlags;
    table->capacity = capacity;
    table->bindings = capacity > 0 ? reinterpret_cast<LodBinding*>(table + 1) : nullptr;
    const char* why = nullptr;
    uint64_t size = 0;
    if (index != nullptr && LodToc_Check(index, indexSize, &size, &why)) {
        // Set only after the check passes; a null index is what makes AttachPackage turn the
        // package down.
        table->index = index;
        table->indexSize = size;
    } else if (index != nullptr) {
        tb::DebugPrintf("LodBindingTable_Init: the level-of-detail index of '%s' is refused: %s\n",
                        table->name, why);
    }
    return table;
}

void LodBindingTable_Destroy(LodBindingTable* table) {
    Mem_GlobalFree(table);
}

// Binary search over the half-open range [low, high), ordered by table address and then block. For
// blocks 2, 5, 5, 9 of one table, asking for 5 probes indices 2, 1 and 0 and returns 1. When every
// binding sorts earlier the result is `count`, which is not a valid index.
uint32_t LodBindingTable_LowerBound(const LodBindingTable* package, const LodPackToc* table, uint32_t block) {
    uint32_t low = 0;
    uint32_t high = package->count;
    const auto address = reinterpret_cast<uintptr_t>(table);
    while (low < high) {
        const uint32_t middle = low + (high - low) / 2;
        const renLodKey& key = package->bindings[middle].key;
        const auto at = reinterpret_cast<uintptr_t>(key.table);
        if (at < address || (at == address && key.blockIndex < block))
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

// Pack tables.

LodPackToc* LodPackToc::Create(const void* toc, uint64_t size, const char* name) {
    // The header is read without a null or size test, so the caller must pass a TOC that
    // LodToc_Check accepted and the size it returned.
    LodTocHeader header;
    std::memcpy(&header, toc, sizeof header);
    const uint64_t recordBytes = Align8(sizeof(LodPackToc));
    // The layout is record, TOC copy, slot pointers, needed bytes. Pointers start on an 8-byte
    // boundary, and the single bytes go last because they need no alignment.
    const uint64_t slotsAt = recordBytes + Align8(size);
    const uint64_t neededAt = slotsAt + uint64_t{header.blockCount} * sizeof(renStreamedLod*);
    const uint64_t total = neededAt + header.blockCount;
    void* block = nullptr;
    // The heap call takes a 32-bit size, so a larger total would be truncated. It leaves `block`
    // null instead and ends in the logged failure below.
    if (total <= 0xFFFFFFFFull) {
        // Tables live as long as the manager: the "Streaming" heap, not the loader's current one.
        if (HeapZone* streaming = Mem_GetStreamingHeap())
            block = Mem_HeapAlloc(streaming, static_cast<uint32_t>(total), 16);
        else
            block = Mem_GlobalAlloc(total, 16);
    }
    if (block == nullptr) {
        tb::DebugPrintf("LodPackToc: no memory for the table '%.255s' (%llu bytes)\n",
                        name != nullptr ? name : "", static_cast<unsigned long long>(total));
        return nullptr;
    }
    auto* bytes = static_cast<uint8_t*>(block);
    // Zeroing must precede the construction below, because it covers the record as well as the
    // slots and needed bytes.
    std::memset(bytes, 0, total);
    auto* table = new (block) LodPackToc;
    table->table_ = bytes + recordBytes;
    std::memcpy(table->table_, toc, size);
    table->tableSize_ = size;
    table->slots_ = reinterpret_cast<renStreamedLod**>(bytes + slotsAt);
    table->needed_ = bytes + neededAt;
    if (name != nullptr) std::strncpy(table->name_, name, sizeof table->name_ - 1);
    return table;
}

void LodPackToc::Destroy(LodPackToc* table) {
    if (table == nullptr) return;
    // The record was built with placement new, so its destructor is called by hand before the
    // memory goes. The TOC copy, slots and needed bytes share that block and end with it.
    table->~LodPackToc();
    Mem_GlobalFree(table);
}

int64_t LodPackToc::FindMesh(uint64_t key) const {
    uint32_t low = 0;
    uint32_t high = MeshCount();
    while (low < high) {
        const uint32_t middle = low + (high - low) / 2;
        if (Mesh(middle).key < key)
            low = middle + 1;
        else
            high = middle;
    }
    // `low` equals the mesh count when every key is smaller, so the range test must come before
    // the entry is read.
    return low < MeshCount() && Mesh(low).key == key ? int64_t{low} : -1;
}

bool LodPackToc::HasContext(const LodBindingTable* package) const {
    for (int32_t i = 0; i < userCount_; ++i)
        if (users_[i] == package) return true;
    return false;
}

bool LodPackToc::AttachPackage(LodBindingTable* package) {
    if (package == nullptr || package->index == nullptr) return false;
    if (!Shared() && std::strcmp(name_, package->name) != 0) return false;
    // A package attached once adds nothing the second time.
    if (HasContext(package)) return false;
    const bool flagged = (package->packageFlags & kLodPackageFlagged) != 0;
    LodTocHeader header;
    std::memcpy(&header, package->index, sizeof header);
    const uint8_t* meshes =
        package->index + kLodTocHeaderSize + uint64_t{header.blockCount} * kLodTocRecordSize;
    bool added = false;
    for (uint32_t m = 0; m < header.meshCount; ++m) {
        LodMeshEntry mesh;
        std::memcpy(&mesh, meshes + uint64_t{m} * kLodTocRecordSize, sizeof mesh);
        const int64_t hit = FindMesh(mesh.key);
        if (hit < 0) continue;
        // The user limit is tested at the first matching key, so a package with no match neither
        // takes a place nor triggers the message.
        if (!added) {
            if (userCount_ >= kLodPackMaxUsers) {
                if (!usersLogged_)
                    tb::DebugPrintf("LodPackToc '%s': %d packages use it already; '%s' is not added\n", name_,
                                    kLodPackMaxUsers, package->name);
                usersLogged_ = true;
                return false;
            }
            users_[userCount_++] = package;
            added = true;
            // One match is enough to make an unflagged package a user; a flagged one goes on so
            // that each block it refers to gets marked.
            if (!flagged) break;
        }
        // The bit is shared by all flagged packages, and RemoveContext does not touch it, so it
        // stays set after the package leaves.
        needed_[Mesh(static_cast<uint32_t>(hit)).blockIndex] |= kLodBlockNeeded;
    }
    return added;
}

bool LodPackToc::RemoveContext(const LodBindingTable* package) {
    for (int32_t i = 0; i < userCount_; ++i) {
        if (users_[i] != package) continue;
        // Closing the gap keeps the remaining users in order and packed below `userCount_`, the
        // range HasContext scans.
        for (int32_t j = i + 1; j < userCount_; ++j) users_[j - 1] = users_[j];
        users_[--userCount_] = nullptr;
        return true;
    }
    return false;
}
