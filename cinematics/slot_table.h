// The fixed tables of the game module's services: a fixed array with a live-entry counter. An
// entry is free while its key word (its first member, `key`) is null, or, for an entry type
// with a `Live()` member (entries keyed by a GameObjectId), while that answers false; its
// `owner` member is the package that holds the entry's object, so that a package's purge can
// drop it.
// A full table refuses a new entry and says so once, naming its limit. No allocation.
// Main thread.
//
//   SlotTable<DelayedShowEntry, 64> table{"delayed show/hide"};
//   DelayedShowEntry* e = table.TakeFree();          // null when all 64 are taken (logged once)
//   for (auto* it = table.First(); it != nullptr;) it = Expired(it) ? table.Remove(it) : table.Next(it);
#pragma once

#include "core/system/debug_output.h"

#include <cstdint>
#include <cstring>

template <class Entry, int32_t kCapacity> struct SlotTable {
    explicit constexpr SlotTable(const char* tableName) : name(tableName) {}

    Entry entries[kCapacity] = {};
    int32_t count = 0;
    const char* name;
    bool fullLogged = false;

    static constexpr int32_t Capacity() { return kCapacity; }
    static bool Live(const Entry& e) {
        if constexpr (requires { e.Live(); })
            return e.Live();
        else
            return e.key != nullptr;
    }
    int32_t IndexOf(const Entry* entry) const { return static_cast<int32_t>(entry - entries); }

    /// The first live entry; null when the counter is 0.
    Entry* First() { return count == 0 ? nullptr : Scan(0); }
    /// The next live entry after `entry`; null at the end.
    Entry* Next(Entry* entry) { return Scan(IndexOf(entry) + 1); }
    /// Zeroes the entry and lowers the counter; answers the next live entry.
    Entry* Remove(Entry* entry) {
        if (Live(*entry)) --count;
        *entry = Entry{};
        return Next(entry);
    }
    void Clear() {
        for (Entry& e : entries) e = Entry{};
        count = 0;
    }
    /// The first free entry, counted as live from now (its key must be set at once); null when
    /// the table is full.
    Entry* TakeFree() {
        for (Entry& e : entries) {
            if (Live(e)) continue;
            ++count;
            e = Entry{};
            return &e;
        }
        RefuseFull();
        return nullptr;
    }
    /// The one log line of a full table.
    void RefuseFull() {
        if (fullLogged) return;
        fullLogged = true;
        tb::DebugPrintf("GameModule: the %s table is full (%d entries); the request is refused\n", name,
                        kCapacity);
    }

private:
    Entry* Scan(int32_t from) {
        for (int32_t i = from; i < kCapacity; ++i)
            if (Live(entries[i])) return &entries[i];
        return nullptr;
    }
};
