/*
 * Holds banter facts in one global store and applies queued changes to them once per tick. Callers
 * add new facts to a pending list and numeric additions to a small array; FactStore_Tick first
 * ages the facts in force, then works the additions in, collapses pending duplicates and sets what
 * remains in the main list. A queued fact therefore can't be found by the queries before the next
 * tick. The story functions at the end test and remove facts by hashed name.
 */
#include "save/fact_store.h"

#include "core/system/debug_output.h"
#include "core/text/string_hash.h"

#include <atomic>
#include <cmath>
#include <cstring>

namespace {

using criteria_resolution::BanterFactList;
using criteria_resolution::Fact;

struct PendingIncrement {
    uint64_t name;
    float amount;
    double lifetime;
    uint8_t mode; // 1: the lifetime was given
};
// 8 bytes of name, 4 of amount plus 4 of padding, 8 of lifetime, then the mode byte padded to 8.
static_assert(sizeof(PendingIncrement) == 32);

struct FactStoreState {
    Fact facts[kFactStoreCapacity];
    BanterFactList list{facts, kFactStoreCapacity};
    Fact pendingFacts[kPendingFactCapacity];
    BanterFactList pending{pendingFacts, kPendingFactCapacity};
    PendingIncrement increments[kPendingIncrementCapacity];
    std::atomic<uint32_t> incrementCount{0};
    bool clearRequested = false;
};
FactStoreState g_store;

} // namespace

criteria_resolution::BanterFactList& FactStore_GetList() {
    return g_store.list;
}

criteria_resolution::BanterFactList& FactStore_PendingList() {
    return g_store.pending;
}

void FactStore_QueueFact(const criteria_resolution::Fact& fact) {
    if (!g_store.pending.Append(fact))
        tb::DebugPrintf("FactStore: more than %u new facts in one frame; one is dropped\n",
                        kPendingFactCapacity);
}

void FactStore_QueueIncrement(uint64_t name, float amount, double lifetime, bool lifetimeGiven) {
    uint32_t slot = g_store.incrementCount.load(std::memory_order_relaxed);
    // Claims a slot by raising the count. When another thread gets there first, the failed
    // exchange reloads slot, so the capacity test runs again on the new value and the count never
    // passes the capacity: with 10 entries, slot 9 is the last one handed out.
    do {
        if (slot >= kPendingIncrementCapacity) {
            tb::DebugPrintf("FactStore: more than %u fact increments in one frame; one is dropped\n",
                            kPendingIncrementCapacity);
            return;
        }
    } while (!g_store.incrementCount.compare_exchange_weak(slot, slot + 1, std::memory_order_acq_rel));
    g_store.increments[slot] = {name, amount, lifetime, static_cast<uint8_t>(lifetimeGiven)};
}

uint32_t FactStore_PendingCount() {
    return g_store.pending.CountAcquire();
}

uint32_t FactStore_MergePending() {
    BanterFactList& pending = g_store.pending;
    Fact* entries = pending.items;
    uint32_t count = pending.CountAcquire();
    for (uint32_t i = 0; i < count;) {
        // Looks for a later entry of the same name. With A=1, B=5, A=2, the first A finds the last
        // one at j = 2; the values differ, so that last A takes the conflict value and the list
        // shrinks to B, A.
        uint32_t j = i + 1;
        while (j < count && entries[j].name != entries[i].name) ++j;
        if (j == count) {
            ++i;
            continue;
        }
        if (entries[j].value != entries[i].value)
            entries[j].value = FactValue_Conflict(FactValue_IsSymbol(entries[j].value));
        // The ranges overlap, hence memmove. The index i stays put because the next entry has just
        // moved into it.
        std::memmove(entries + i, entries + i + 1, sizeof(Fact) * (count - i - 1));
        --count;
    }
    pending.count = count;
    return count;
}

void BanterMemory_RemoveByName(uint64_t name) {
    BanterFactList& list = g_store.list;
    for (uint32_t i = 0; i < list.count; ++i)
        if (list.items[i].name == name) {
            list.RemoveAt(i);
            return;
        }
}

void FactStore_Tick(float seconds) {
    g_store.list.Tick(static_cast<double>(seconds), g_store.clearRequested);
    g_store.clearRequested = false;
    // Must run before the pending merge: an addition to an unknown fact is queued as a pending
    // fact and so still joins the list in this tick.
    FactStore_MergeIncrements();
    const uint32_t count = FactStore_MergePending();
    for (uint32_t i = 0; i < count; ++i) g_store.list.Set(g_store.pending.items[i]);
    g_store.pending.Clear();
}

void FactStore_RequestClear() {
    g_store.clearRequested = true;
}

void FactStore_MergeIncrements() {
    const uint32_t total = g_store.incrementCount.load(std::memory_order_acquire);
    for (uint32_t i = 0; i < total && i < kPendingIncrementCapacity; ++i) {
        const PendingIncrement& increment = g_store.increments[i];
        const int64_t amount = FactValue_Number(static_cast<double>(increment.amount));
        Fact* fact = g_store.list.Find(increment.name);
        // A fact in force changes in place, and its lifetime is replaced only if the increment
        // brought one.
        if (fact != nullptr) {
            fact->value = FactValue_AddFloat(fact->value, increment.amount);
            if (increment.mode != 0) fact->lifetime = increment.lifetime;
        } else {
            FactStore_QueueFact(
                {increment.name, amount, increment.mode == 1 ? increment.lifetime : kFactPermanent});
        }
    }
    g_store.incrementCount.store(0, std::memory_order_release);
}

bool FactStore_IsTrue(uint64_t name) {
    const Fact* fact = g_store.list.Find(name);
    return fact != nullptr && FactValue_IsTrue(fact->value);
}

bool FactStore_IsNonZero(uint64_t name) {
    const Fact* fact = g_store.list.Find(name);
    return fact != nullptr && fact->value != 0;
}

bool StoryProgress_IsBehind(int32_t cineNumber) {
    for (const StoryProgressCheck& check : kStoryProgressChecks) {
        const uint64_t name = StringHash64NoCase(check.fact);
        const bool holds =
            check.test == eStoryTest::kTrue ? FactStore_IsTrue(name) : FactStore_IsNonZero(name);
        // A fact that holds doesn't settle the matter alone. With a limit of 50, number 49 answers
        // true, while 50 moves on to the next check.
        if (holds && cineNumber < check.below) return true;
    }
    return false;
}

// A null or empty table cell is passed on as name 0 instead of being hashed.
void StoryFacts_Reset() {
    for (const auto& row : kStoryFactResetTable)
        for (const char* name : row)
            BanterMemory_RemoveByName(name != nullptr && name[0] != '\0' ? StringHash64NoCase(name) : 0);
}

void FactStore_Reset() {
    g_store.list.count = 0;
    g_store.list.capacity = kFactStoreCapacity;
    g_store.pending.Clear();
    g_store.incrementCount.store(0);
    g_store.clearRequested = false;
}
