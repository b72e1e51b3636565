/*
 * Keeps the loaded packages in a doubly linked list and reads and checks the tables that come with
 * them. Table fields are read as little-endian through LoadLe32 and LoadLe64. The Check functions
 * measure a payload against its length and, except for aliases, the package data, and give a
 * reason when they refuse it. WadLinkList_Name and WadFixupList_Apply test no bounds themselves,
 * so the matching check must have passed first. The list is plain global state without locking.
 */
#include "resources/wad_package.h"

#include "core/memory/global_operators.h"
#include "core/system/byte_order.h"

#include <algorithm>
#include <cstring>

namespace {

// The ends of the list, in order of creation; both are null when the count is 0. WadPackage_New
// and WadPackage_Delete keep the three in step.
constinit WadPackage* g_first = nullptr;
constinit WadPackage* g_last = nullptr;
constinit int32_t g_count = 0;

// Returns false so that a check can refuse in one statement. The reason is a pointer to the text
// and not a copy, which is why callers pass string literals.
bool RefuseTable(const char** reason, const char* text) {
    if (reason != nullptr) *reason = text;
    return false;
}

} // namespace

// Needs a non-null assetTable; there is no test here.
const WadAssetEntry* WadPackage::Entries() const {
    return reinterpret_cast<const WadAssetEntry*>(assetTable + kWadAssetTableHeader);
}

// Binary search for the first entry whose hash, at byte 16, is not below the wanted one, so the
// entries must be in ascending hash order. With hashes 10, 20, 30 and 20 wanted, the range shrinks
// from 0..3 to 0..1 to 1..1, and entry 1 matches. Hash 0 is never found.
void* WadPackage::FindAsset(uint64_t hash) const {
    if (hash == 0 || assetTable == nullptr || assetCount == 0 || data == nullptr) return nullptr;
    const uint8_t* entries = assetTable + kWadAssetTableHeader;
    uint32_t low = 0;
    uint32_t high = assetCount;
    while (low < high) {
        const uint32_t middle = low + (high - low) / 2;
        if (LoadLe64(entries + middle * sizeof(WadAssetEntry) + 16) < hash)
            low = middle + 1;
        else
            high = middle;
    }
    // A hash above all entries leaves low at assetCount, one past the last entry, which must not
    // be read.
    if (low >= assetCount) return nullptr;
    const uint8_t* entry = entries + low * sizeof(WadAssetEntry);
    if (LoadLe64(entry + 16) != hash) return nullptr;
    return data + static_cast<uint32_t>(LoadLe32(entry));
}

// After the header come typeCount pairs of count and first index, then one offset array shared by
// all types. A pair of 3 and 5 means that the type owns offsets 5, 6 and 7.
uint32_t WadPackage::TypeAssetCount(uint32_t type) const {
    if (typeTable == nullptr || type >= typeCount) return 0;
    return LoadLe32(typeTable + kWadTypeTableHeader + type * kWadTypeTablePair);
}

// 0 is also a valid first index, so ask TypeAssetCount whether the type has assets at all.
uint32_t WadPackage::TypeFirst(uint32_t type) const {
    if (typeTable == nullptr || type >= typeCount) return 0;
    return LoadLe32(typeTable + kWadTypeTableHeader + type * kWadTypeTablePair + 4);
}

// The index runs over the shared array: add TypeFirst to a position within a type.
uint32_t WadPackage::TypeOffset(uint32_t index) const {
    if (typeTable == nullptr || index >= offsetCount) return 0;
    return LoadLe32(typeTable + kWadTypeTableHeader + typeCount * kWadTypeTablePair + index * 4);
}

// The end is exclusive, so a pointer that a fixup set to the very end of the data is not held.
bool WadPackage::HoldsAddress(const void* address) const {
    const auto* p = static_cast<const uint8_t*>(address);
    return data != nullptr && p >= data && p < data + dataSize;
}

WadPackage* WadPackage_First() {
    return g_first;
}

int32_t WadPackage_Count() {
    return g_count;
}

// No constructor runs; the memset is what gives the package its null tables and zero counts.
WadPackage* WadPackage_New(uint32_t nameHash) {
    auto* package = static_cast<WadPackage*>(Mem_GlobalAlloc(sizeof(WadPackage), 16));
    if (package == nullptr) return nullptr;
    std::memset(static_cast<void*>(package), 0, sizeof *package);
    package->nameHash = nameHash;
    package->prev = g_last;
    if (g_last != nullptr)
        g_last->next = package;
    else
        g_first = package;
    g_last = package;
    ++g_count;
    return package;
}

// The package owns its data and both tables, so they must come from the global heap. Unlinking
// goes first because it reads prev and next from the memory freed at the end.
void WadPackage_Delete(WadPackage* package) {
    if (package == nullptr) return;
    if (package->prev != nullptr)
        package->prev->next = package->next;
    else
        g_first = package->next;
    if (package->next != nullptr)
        package->next->prev = package->prev;
    else
        g_last = package->prev;
    --g_count;
    Mem_GlobalFree(package->data);
    Mem_GlobalFree(package->assetTable);
    Mem_GlobalFree(package->typeTable);
    Mem_GlobalFree(package);
}

bool WadAssetTable_Check(const uint8_t* payload, uint32_t length, uint64_t dataSize, uint32_t typeCount,
                         uint32_t* count, const char** reason) {
    if (payload == nullptr || length < kWadAssetTableHeader)
        return RefuseTable(reason, "asset table shorter than its header");
    const uint32_t n = LoadLe32(payload);
    if (uint64_t(kWadAssetTableHeader) + uint64_t(n) * sizeof(WadAssetEntry) > length)
        return RefuseTable(reason, "asset count runs past the payload");
    const uint8_t* entries = payload + kWadAssetTableHeader;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* entry = entries + uint64_t(i) * sizeof(WadAssetEntry);
        const int32_t offset = static_cast<int32_t>(LoadLe32(entry));
        const int32_t type = static_cast<int32_t>(LoadLe32(entry + 4));
        // Read as signed, so an offset of 0x80000000 or more turns negative and is refused.
        if (offset < 0 || static_cast<uint64_t>(offset) >= dataSize)
            return RefuseTable(reason, "asset offset outside the package data");
        // -1 is the one negative type let through; others must be below typeCount.
        if (type < -1 || (type >= 0 && static_cast<uint32_t>(type) >= typeCount))
            return RefuseTable(reason, "asset type outside the schema");
    }
    if (count != nullptr) *count = n;
    return true;
}

bool WadTypeTable_Check(const uint8_t* payload, uint32_t length, uint64_t dataSize, uint32_t typeCount,
                        uint32_t* types, uint32_t* offsets, const char** reason) {
    if (payload == nullptr || length < kWadTypeTableHeader)
        return RefuseTable(reason, "type table shorter than its header");
    const uint32_t n = LoadLe32(payload);
    if (n > typeCount) return RefuseTable(reason, "type table lists more types than the schema has");
    const uint64_t pairsEnd = uint64_t(kWadTypeTableHeader) + uint64_t(n) * kWadTypeTablePair;
    if (pairsEnd > length) return RefuseTable(reason, "type count runs past the payload");
    // The offset count is not stored but follows from the bytes left: 14 bytes give 3 offsets, and
    // the last 2 bytes are ignored. The check above keeps the subtraction from going below zero.
    const uint64_t offsetCount = (length - pairsEnd) / 4;
    for (uint32_t t = 0; t < n; ++t) {
        const uint8_t* pair = payload + kWadTypeTableHeader + uint64_t(t) * kWadTypeTablePair;
        // Added in 64 bits, since 0xFFFFFFFF + 1 would wrap to 0 in 32 and pass.
        if (uint64_t(LoadLe32(pair)) + LoadLe32(pair + 4) > offsetCount)
            return RefuseTable(reason, "type entry runs past the offsets");
    }
    for (uint64_t i = 0; i < offsetCount; ++i)
        if (LoadLe32(payload + pairsEnd + i * 4) >= dataSize)
            return RefuseTable(reason, "type table offset outside the package data");
    if (types != nullptr) *types = n;
    if (offsets != nullptr) *offsets = static_cast<uint32_t>(offsetCount);
    return true;
}

bool WadLinkList_Check(const uint8_t* payload, uint32_t length, uint64_t dataSize, const char** reason) {
    if (payload == nullptr || length < 4) return RefuseTable(reason, "link list shorter than its count");
    const uint32_t n = LoadLe32(payload);
    if (4 + uint64_t(n) * kWadLinkRecord > length)
        return RefuseTable(reason, "link count runs past the payload");
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* pair = payload + 4 + uint64_t(i) * kWadLinkRecord;
        const uint32_t target = LoadLe32(pair);
        const uint32_t name = LoadLe32(pair + 4);
        // A target needs 8 whole bytes: with 64 bytes of data the last one allowed is 56.
        if (uint64_t(target) + 8 > dataSize)
            return RefuseTable(reason, "link target outside the package data");
        if (name >= length) return RefuseTable(reason, "link name outside the payload");
        // The name offset counts from the start of the payload. Searching just the bytes left
        // makes sure that a string from WadLinkList_Name ends inside the payload.
        if (std::memchr(payload + name, '\0', length - name) == nullptr)
            return RefuseTable(reason, "link name without its terminator");
    }
    return true;
}

uint32_t WadLinkList_Count(const uint8_t* payload) {
    return LoadLe32(payload);
}

// The index must be below WadLinkList_Count. The name points into the payload and lives no longer
// than it does.
const char* WadLinkList_Name(const uint8_t* payload, uint32_t index, uint32_t* targetOffset) {
    const uint8_t* pair = payload + 4 + uint64_t(index) * kWadLinkRecord;
    if (targetOffset != nullptr) *targetOffset = LoadLe32(pair);
    return reinterpret_cast<const char*>(payload + LoadLe32(pair + 4));
}

// Must run before WadFixupList_Apply, because it reads the displacements that the patching
// overwrites.
bool WadFixupList_Check(const uint8_t* payload, uint32_t length, const uint8_t* data, uint64_t dataSize,
                        const char** reason) {
    if (payload == nullptr || length < 4) return RefuseTable(reason, "fixup list shorter than its count");
    const uint32_t n = LoadLe32(payload);
    // In 32 bits a count of 0x40000000 times 4 would wrap to 0 and pass.
    if (4 + uint64_t(n) * 4 > length) return RefuseTable(reason, "fixup count runs past the payload");
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t offset = LoadLe32(payload + 4 + uint64_t(i) * 4);
        if (uint64_t(offset) + 8 > dataSize) return RefuseTable(reason, "fixup outside the package data");
        // The patched pointer must land inside the data (its end included: empty arrays).
        const int64_t displacement = static_cast<int64_t>(LoadLe64(data + offset));
        // A displacement counts from its own slot: in 64 bytes of data, slot 16 with displacement
        // 48 gives 64, the end, and passes, while 49 is refused.
        const int64_t target = static_cast<int64_t>(offset) + displacement;
        if (displacement < -static_cast<int64_t>(dataSize) || displacement > static_cast<int64_t>(dataSize) ||
            target < 0 || static_cast<uint64_t>(target) > dataSize)
            return RefuseTable(reason, "fixup points outside the package data");
    }
    // Two fixups on overlapping bytes would read a patched pointer as a displacement.
    if (n > 1) {
        // Sorting a copy leaves the payload as it is and makes comparing neighbours enough.
        // Offsets 8, 24, 12 become 8, 12, 24, and 8 + 8 > 12 is an overlap; a repeated offset is
        // caught too.
        auto* sorted = static_cast<uint32_t*>(Mem_GlobalAlloc(uint64_t(n) * 4, 16));
        if (sorted == nullptr) return RefuseTable(reason, "no memory to check the fixups");
        std::memcpy(sorted, payload + 4, uint64_t(n) * 4);
        std::sort(sorted, sorted + n);
        bool overlap = false;
        for (uint32_t i = 1; i < n && !overlap; ++i) overlap = uint64_t(sorted[i - 1]) + 8 > sorted[i];
        Mem_GlobalFree(sorted);
        if (overlap) return RefuseTable(reason, "fixups overlap");
    }
    return true;
}

// Replaces each displacement with an absolute address: data at 0x1000, slot 0x10 and displacement
// 0x20 give 0x1030. Run it once, as a second pass would take pointers for displacements, and do
// not move the data afterwards. Displacement 0 gives the slot's own address, not null.
void WadFixupList_Apply(const uint8_t* payload, uint8_t* data) {
    const uint32_t n = LoadLe32(payload);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t offset = LoadLe32(payload + 4 + uint64_t(i) * 4);
        const int64_t displacement = static_cast<int64_t>(LoadLe64(data + offset));
        const uint64_t pointer =
            reinterpret_cast<uint64_t>(data + offset) + static_cast<uint64_t>(displacement);
        // Copied bytewise, as the checks do not ask for aligned offsets.
        std::memcpy(data + offset, &pointer, sizeof pointer);
    }
}

// Checks that the records fit, not what they contain. count is written on success alone.
bool WadAliasList_Check(const uint8_t* payload, uint32_t length, uint32_t* count, const char** reason) {
    if (payload == nullptr || length < 4) return RefuseTable(reason, "alias list shorter than its count");
    const uint32_t n = LoadLe32(payload);
    if (4 + uint64_t(n) * kWadAliasRecord > length)
        return RefuseTable(reason, "alias count runs past the payload");
    if (count != nullptr) *count = n;
    return true;
}
