// The resource index of a wad: records of 16 bytes {server id, sub-kind, first, reserved
// count, used count} in the package's order (not always sorted), over entries {parm, GUID}. A
// record owns entries [first, first + reserved); unfilled entries are null. Built from the wad
// parm, filled by the client-parm chunks, read by iterators. Main thread.
#pragma once

#include "core/text/guid.h"

#include <cstdint>

struct svrClientParm;

struct WadResourceRecord {
    uint8_t serverId;
    uint8_t reserved0;
    uint8_t subKind;
    uint8_t reserved1;
    uint32_t first;
    uint32_t reservedCount;
    uint32_t usedCount;
};
static_assert(sizeof(WadResourceRecord) == 16);

struct WadResourceEntry {
    svrClientParm* parm;
    Guid guid;
};
static_assert(sizeof(WadResourceEntry) == 24);

/// The most entries a wad parm may announce.
constexpr uint32_t kWadResourceEntryMax = 1u << 22;

struct WadResourceIndex {
    WadResourceRecord* records;
    WadResourceEntry* entries;
    uint32_t recordCount;
    uint32_t entryCount;

    /// Builds records and zeroed entries in the current heap from a wad parm payload's index
    /// part (checked by the caller). False when memory cannot be had (nothing kept).
    bool Init(const uint8_t* recordBytes, uint32_t records, uint32_t entries);
    /// Frees records and entries.
    void Release();
    /// The record matching bytes 0 and 2 of the parm's first word, or null.
    WadResourceRecord* FindRecord(const svrClientParm* parm) const;
    /// Stores {parm, guid} at first + used and counts it; the position, or -1 when the parm
    /// has no record or its record is full (refused).
    int32_t Append(svrClientParm* parm, const Guid& guid);
    /// Clears every entry that points at one of the parms, in the range of that parm's record.
    /// Null parms are skipped; `parms` is reordered. Each record is walked once, so a package's
    /// parms go in n log n.
    void Remove(const svrClientParm** parms, uint32_t count);
};

/// The entries of the records of a server id and sub-kind, record by record; sub-kind -1 is
/// any, server id 0 the whole index. Only matching records' entries are walked (a package's
/// records need not be sorted, and the parms of another server may be gone). Null entries
/// are skipped.
struct wadResourceIter {
    const WadResourceIndex* index;
    const WadResourceEntry* current;
    const WadResourceEntry* end;
    uint32_t nextRecord;
    uint8_t serverId;
    int32_t subKind;

    wadResourceIter(const WadResourceIndex* index, uint8_t serverId, int32_t subKind);
    /// The next non-null entry's parm, or null at the end.
    svrClientParm* Next(Guid* guid = nullptr);

private:
    bool NextRange();
};
