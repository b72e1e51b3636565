/*
 * Keeps the client parms of a wad in a flat entry array that is cut into ranges by records keyed
 * on server id and sub-kind. Init copies the records and clears the entries, Append fills a
 * record's range from its start, Remove nulls entries again, and wadResourceIter walks the
 * matching ranges. Positions stay stable because entries are never moved. The parms are borrowed:
 * Release frees the two arrays and leaves the parms alone.
 */
#include "resources/wad_resource_index.h"

#include "core/memory/global_operators.h"
#include "framework/server/svr_client.h"

#include <algorithm>
#include <cstring>
#include <functional>

// The fields are emptied first and set only once both blocks exist, so a false return leaves an
// index in which FindRecord finds nothing.
bool WadResourceIndex::Init(const uint8_t* recordBytes, uint32_t recordTotal, uint32_t entryTotal) {
    this->records = nullptr;
    this->entries = nullptr;
    recordCount = 0;
    entryCount = 0;
    WadResourceRecord* madeRecords = nullptr;
    WadResourceEntry* madeEntries = nullptr;
    if (recordTotal > 0) {
        madeRecords = static_cast<WadResourceRecord*>(
            Mem_GlobalAlloc(uint64_t(recordTotal) * sizeof(WadResourceRecord), 16));
        if (madeRecords == nullptr) return false;
        std::memcpy(madeRecords, recordBytes, uint64_t(recordTotal) * sizeof(WadResourceRecord));
    }
    if (entryTotal > 0) {
        madeEntries = static_cast<WadResourceEntry*>(
            Mem_GlobalAlloc(uint64_t(entryTotal) * sizeof(WadResourceEntry), 16));
        if (madeEntries == nullptr) {
            Mem_GlobalFree(madeRecords);
            return false;
        }
        std::memset(static_cast<void*>(madeEntries), 0, uint64_t(entryTotal) * sizeof(WadResourceEntry));
    }
    // The file's used counts say nothing yet: entries are appended as the parms arrive.
    for (uint32_t i = 0; i < recordTotal; ++i) madeRecords[i].usedCount = 0;
    this->records = madeRecords;
    this->entries = madeEntries;
    recordCount = recordTotal;
    entryCount = entryTotal;
    return true;
}

void WadResourceIndex::Release() {
    Mem_GlobalFree(records);
    Mem_GlobalFree(entries);
    records = nullptr;
    entries = nullptr;
    recordCount = 0;
    entryCount = 0;
}

// The search is linear because the records need not be sorted; with duplicate keys the first
// record wins.
WadResourceRecord* WadResourceIndex::FindRecord(const svrClientParm* parm) const {
    if (parm == nullptr) return nullptr;
    const uint8_t serverId = parm->ServerId();
    const uint8_t subKind = parm->Kind();
    for (uint32_t i = 0; i < recordCount; ++i)
        if (records[i].serverId == serverId && records[i].subKind == subKind) return &records[i];
    return nullptr;
}

int32_t WadResourceIndex::Append(svrClientParm* parm, const Guid& guid) {
    WadResourceRecord* record = FindRecord(parm);
    if (record == nullptr) return -1;
    if (record->usedCount >= record->reservedCount) {
        // A parm of server 11 sub-kind 1 may arrive again for a full record that holds it.
        if (parm->ServerId() == 11 && parm->Kind() == 1) {
            for (uint32_t i = 0; i < record->usedCount; ++i)
                if (entries[record->first + i].parm == parm) return static_cast<int32_t>(record->first + i);
        }
        return -1;
    }
    // A record with first 40, reserved count 3 and used count 2 puts the parm at 42; the used
    // count becomes 3 and the next parm finds the record full.
    const uint32_t position = record->first + record->usedCount;
    entries[position].parm = parm;
    entries[position].guid = guid;
    ++record->usedCount;
    return static_cast<int32_t>(position);
}

void WadResourceIndex::Remove(const svrClientParm** parms, uint32_t count) {
    if (parms == nullptr) return;
    // Nulls have to go before the sort, since the key reads through each parm.
    const svrClientParm** const end = std::remove(parms, parms + count, nullptr);
    const auto key = [](const svrClientParm* parm) {
        return static_cast<uint32_t>(parm->ServerId()) << 8 | parm->Kind();
    };
    // std::less gives a total order even for pointers into unrelated blocks, where a plain
    // comparison does not promise one.
    const std::less<const svrClientParm*> before;
    // By record key, then address: each key's parms are one run to search while its record is walked.
    std::sort(parms, end, [&](const svrClientParm* a, const svrClientParm* b) {
        return key(a) != key(b) ? key(a) < key(b) : before(a, b);
    });
    for (const svrClientParm** run = parms; run != end;) {
        const uint32_t runKey = key(*run);
        const svrClientParm** const runEnd =
            std::find_if(run, end, [&](const svrClientParm* parm) { return key(parm) != runKey; });
        if (const WadResourceRecord* record = FindRecord(*run)) {
            // The whole reserved range is walked and the used count stays as it is, so a cleared
            // slot is not filled again by Append.
            for (uint32_t i = 0; i < record->reservedCount; ++i) {
                WadResourceEntry& entry = entries[record->first + i];
                // Entries are compared by address, never read through.
                if (entry.parm != nullptr && std::binary_search(run, runEnd, entry.parm, before)) {
                    entry.parm = nullptr;
                    entry.guid = Guid{};
                }
            }
        }
        run = runEnd;
    }
}

wadResourceIter::wadResourceIter(const WadResourceIndex* index, uint8_t serverId, int32_t subKind)
    : index(index), current(nullptr), end(nullptr), nextRecord(0), serverId(serverId), subKind(subKind) {
    if (index == nullptr || index->entries == nullptr) {
        this->index = nullptr;
        return;
    }
    // The whole array becomes one range, and nextRecord is set past the last record so that
    // NextRange has nothing to add.
    if (serverId == 0) {
        current = index->entries;
        end = index->entries + index->entryCount;
        nextRecord = index->recordCount;
    }
}

bool wadResourceIter::NextRange() {
    while (index != nullptr && nextRecord < index->recordCount) {
        const WadResourceRecord& record = index->records[nextRecord++];
        if (record.serverId != serverId) continue;
        // Both -1 and 0xFFFF stand for any sub-kind.
        if (subKind >= 0 && subKind != 0xFFFF && record.subKind != subKind) continue;
        const uint64_t from = record.first;
        // The sum is taken in 64 bits and cut at the entry count: first 90 with 20 reserved in an
        // index of 100 entries yields 90 to 99.
        const uint64_t to = std::min<uint64_t>(from + record.reservedCount, index->entryCount);
        if (from >= to) continue;
        current = index->entries + from;
        end = index->entries + to;
        return true;
    }
    return false;
}

svrClientParm* wadResourceIter::Next(Guid* guid) {
    // A new iterator for a nonzero server id has no current range, so the first pass falls
    // straight through to NextRange.
    do {
        while (current != nullptr && current < end) {
            const WadResourceEntry* entry = current++;
            if (entry->parm == nullptr) continue;
            if (guid != nullptr) *guid = entry->guid;
            return entry->parm;
        }
    } while (NextRange());
    return nullptr;
}
