// Data packages of a wad: a named data block with a table of assets sorted by name hash, an
// optional per-type table, and the link and fixup lists that patch the data once. Every table
// is checked against its payload and the data block before anything is stored or patched.
// Main thread (or the loader's fiber), like the wad that owns the package.
#pragma once

#include <cstdint>

class wadContext;

/// One asset of a package's table (24 bytes, as stored).
struct WadAssetEntry {
    int32_t offset;    // into the package data
    int32_t typeIndex; // schema type number, -1 for none
    uint64_t reserved;
    uint64_t nameHash; // case-insensitive 64-bit name hash
};
static_assert(sizeof(WadAssetEntry) == 24);

/// Byte sizes of the stored tables.
constexpr uint32_t kWadAssetTableHeader = 8; // u32 count, 4 padding bytes
constexpr uint32_t kWadTypeTableHeader = 4;  // u32 type count
constexpr uint32_t kWadTypeTablePair = 8;    // u32 count, u32 first
constexpr uint32_t kWadLinkRecord = 8;       // u32 target offset, u32 name offset
constexpr uint32_t kWadAliasRecord = 72;     // char name[56], GUID
constexpr uint32_t kWadAliasNameSize = 56;

struct WadPackage {
    WadPackage* next; // the process-wide list of packages
    WadPackage* prev;
    uint8_t* assetTable; // the stored table: u32 count, pad, entries
    uint8_t* typeTable;  // the stored table: u32 N, N pairs, offsets
    uint32_t assetTableLength;
    uint32_t typeTableLength;
    uint32_t dataLength;
    uint32_t nameHash; // 32-bit case-insensitive hash of the package name
    uint8_t* data;
    uint64_t dataSize;

    // Bookkeeping of this implementation.
    WadPackage* nextInWad; // the owning wad's list, in load order
    wadContext* owner;
    uint32_t assetTableCapacity; // bytes the table's block holds (overwritten in place when it fits)
    uint32_t typeTableCapacity;
    uint32_t assetCount;     // validated entry count
    uint32_t typeCount;      // validated N
    uint32_t offsetCount;    // validated offsets of the type table
    uint32_t loadGeneration; // the load that made the package (WadJournal_Generation)

    /// The asset address of the hash by lower bound; null when absent, for hash 0 the same.
    void* FindAsset(uint64_t hash) const;
    const WadAssetEntry* Entries() const;
    /// Type table accessors (valid once typeTable is set).
    uint32_t TypeAssetCount(uint32_t type) const;
    uint32_t TypeFirst(uint32_t type) const;
    uint32_t TypeOffset(uint32_t index) const;
    /// Whether [data, data + dataSize) holds the address.
    bool HoldsAddress(const void* address) const;
};

/// The process-wide list of packages (all wads), oldest first. Main thread.
WadPackage* WadPackage_First();
int32_t WadPackage_Count();
/// A zeroed package in the current heap, linked into the process-wide list; null on no memory.
WadPackage* WadPackage_New(uint32_t nameHash);
/// Unlinks the package, frees its data and tables and the record.
void WadPackage_Delete(WadPackage* package);

// Checks of stored tables. Each answers false with a reason (a static text) when the payload
// does not hold what its counts announce or when an entry points outside the package data.

bool WadAssetTable_Check(const uint8_t* payload, uint32_t length, uint64_t dataSize, uint32_t typeCount,
                         uint32_t* count, const char** reason);
bool WadTypeTable_Check(const uint8_t* payload, uint32_t length, uint64_t dataSize, uint32_t typeCount,
                        uint32_t* types, uint32_t* offsets, const char** reason);
bool WadLinkList_Check(const uint8_t* payload, uint32_t length, uint64_t dataSize, const char** reason);
bool WadFixupList_Check(const uint8_t* payload, uint32_t length, const uint8_t* data, uint64_t dataSize,
                        const char** reason);
bool WadAliasList_Check(const uint8_t* payload, uint32_t length, uint32_t* count, const char** reason);

/// Applies a checked fixup list: each stored displacement becomes position + displacement.
void WadFixupList_Apply(const uint8_t* payload, uint8_t* data);
/// The link name of pair i of a checked link list.
const char* WadLinkList_Name(const uint8_t* payload, uint32_t index, uint32_t* targetOffset);
uint32_t WadLinkList_Count(const uint8_t* payload);
