#include "save/fact_store.h"

#include "core/system/debug_output.h"
#include "core/text/string_hash.h"

#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>

namespace {

using criteria_resolution::Fact;
using criteria_resolution::FactList;

struct PendingIncrement {
    uint64_t name;
    float amount;
    double lifetime;
    uint8_t mode; // 1: the lifetime was given
};
static_assert(sizeof(PendingIncrement) == 32);

struct FactStoreState {
    Fact facts[kFactStoreCapacity];
    FactList list{facts, 0, kFactStoreCapacity};
    Fact pending[kPendingFactCapacity];
    std::atomic<uint32_t> pendingCount{0};
    PendingIncrement increments[kPendingIncrementCapacity];
    uint32_t incrementCount = 0;
    bool clearRequested = false;
};
FactStoreState g_store;

bool IsUntilClear(double lifetime) {
    return std::bit_cast<uint64_t>(lifetime) == kFactUntilClearBits;
}

int64_t Increment(float amount) {
    // Saturates instead of overflowing on an absurd amount; NaN adds nothing.
    const double scaled = std::trunc(static_cast<double>(amount) * 1024.0);
    if (!(scaled == scaled)) return 0;
    if (scaled >= 4.0e18) return static_cast<int64_t>(4.0e18) * 2;
    if (scaled <= -4.0e18) return static_cast<int64_t>(-4.0e18) * 2;
    return static_cast<int64_t>(scaled) * 2;
}

const Fact* FindFact(uint64_t name) {
    const FactList& list = g_store.list;
    for (uint32_t i = 0; i < list.count; ++i)
        if (list.items[i].name == name) return &list.items[i];
    return nullptr;
}

void RemoveAt(uint32_t index) {
    FactList& list = g_store.list;
    list.items[index] = list.items[list.count - 1];
    --list.count;
}

void MergePendingDuplicates() {
    static const int64_t undefined = FactValue_Symbol("Undefined");
    Fact* pending = g_store.pending;
    uint32_t count = g_store.pendingCount.load(std::memory_order_acquire);
    if (count > kPendingFactCapacity) count = kPendingFactCapacity;
    for (uint32_t i = 0; i < count;) {
        uint32_t j = i + 1;
        while (j < count && pending[j].name != pending[i].name) ++j;
        if (j == count) {
            ++i;
            continue;
        }
        if (pending[j].value != pending[i].value)
            pending[j].value =
                (pending[j].value & 1) != 0 ? undefined : FactValue_Number(kFactConflictNumber);
        std::memmove(pending + i, pending + i + 1, sizeof(Fact) * (count - i - 1));
        --count;
    }
    g_store.pendingCount.store(count, std::memory_order_release);
}

} // namespace

double FactLifetime_UntilClear() {
    return std::bit_cast<double>(kFactUntilClearBits);
}

int64_t FactValue_Number(double x) {
    return static_cast<int64_t>(std::trunc(x * 1024.0)) * 2;
}

int64_t FactValue_Symbol(const char* symbol) {
    return static_cast<int64_t>(StringHash64NoCase(symbol) * 2 + 1);
}

criteria_resolution::FactList& FactStore_GetList() {
    return g_store.list;
}

void FactStore_QueueFact(const criteria_resolution::Fact& fact) {
    uint32_t count = g_store.pendingCount.load(std::memory_order_relaxed);
    do {
        if (count >= kPendingFactCapacity) {
            tb::DebugPrintf("FactStore: more than %u new facts in one frame; one is dropped\n",
                            kPendingFactCapacity);
            return;
        }
    } while (!g_store.pendingCount.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel));
    g_store.pending[count] = fact;
}

void FactStore_QueueIncrement(uint64_t name, float amount, double lifetime, bool lifetimeGiven) {
    if (g_store.incrementCount >= kPendingIncrementCapacity) {
        tb::DebugPrintf("FactStore: more than %u fact increments in one frame; one is dropped\n",
                        kPendingIncrementCapacity);
        return;
    }
    g_store.increments[g_store.incrementCount++] = {name, amount, lifetime,
                                                    static_cast<uint8_t>(lifetimeGiven)};
}

uint32_t FactStore_PendingCount() {
    return g_store.pendingCount.load(std::memory_order_acquire);
}

void FactStore_Tick(float seconds) {
    FactList& list = g_store.list;
    const double dt = seconds;
    for (uint32_t i = 0; i < list.count;) {
        Fact& fact = list.items[i];
        fact.lifetime -= dt;
        if (!(fact.lifetime > 0.0) || (g_store.clearRequested && IsUntilClear(fact.lifetime)))
            RemoveAt(i);
        else
            ++i;
    }
    g_store.clearRequested = false;
    FactStore_MergeIncrements();
    MergePendingDuplicates();
    const uint32_t count = g_store.pendingCount.load(std::memory_order_acquire);
    for (uint32_t i = 0; i < count && i < kPendingFactCapacity; ++i) list.Add(g_store.pending[i]);
    g_store.pendingCount.store(0, std::memory_order_release);
}

void FactStore_RequestClear() {
    g_store.clearRequested = true;
}

void FactStore_MergeIncrements() {
    for (uint32_t i = 0; i < g_store.incrementCount; ++i) {
        const PendingIncrement& increment = g_store.increments[i];
        const int64_t amount = Increment(increment.amount);
        Fact* fact = const_cast<Fact*>(FindFact(increment.name));
        if (fact != nullptr) {
            fact->value =
                static_cast<int64_t>(static_cast<uint64_t>(fact->value) + static_cast<uint64_t>(amount));
            if (increment.mode != 0) fact->lifetime = increment.lifetime;
        } else {
            FactStore_QueueFact(
                {increment.name, amount, increment.mode == 1 ? increment.lifetime : kFactPermanent});
        }
    }
    g_store.incrementCount = 0;
}

bool FactStore_IsTrue(uint64_t name) {
    static const int64_t trueValue = FactValue_Symbol("true");
    const Fact* fact = FindFact(name);
    return fact != nullptr && fact->value == trueValue;
}

bool FactStore_IsNonZero(uint64_t name) {
    const Fact* fact = FindFact(name);
    return fact != nullptr && fact->value != 0;
}

bool StoryProgress_IsBehind(int32_t cineNumber) {
    for (const StoryProgressCheck& check : kStoryProgressChecks) {
        const uint64_t name = StringHash64NoCase(check.fact);
        const bool holds =
            check.test == eStoryTest::kTrue ? FactStore_IsTrue(name) : FactStore_IsNonZero(name);
        if (holds && cineNumber < check.below) return true;
    }
    return false;
}

void StoryFacts_Reset() {
    FactList& list = g_store.list;
    for (const auto& row : kStoryFactResetTable)
        for (const char* name : row) {
            const uint64_t id = name != nullptr && name[0] != '\0' ? StringHash64NoCase(name) : 0;
            for (uint32_t i = 0; i < list.count; ++i)
                if (list.items[i].name == id) {
                    RemoveAt(i);
                    break;
                }
        }
}

void FactStore_Reset() {
    g_store.list.count = 0;
    g_store.list.capacity = kFactStoreCapacity;
    g_store.pendingCount.store(0);
    g_store.incrementCount = 0;
    g_store.clearRequested = false;
}
