/*
 * Hands out deformation instances from a fixed set of slots and shares one upload arena among the
 * records submitted in a frame. Active slots and free slots are two arrays kept in step by a
 * single count, which Create and Destroy move by one. In a frame MarkVisible sets the flag that
 * renPSDUpdateInstances tests, and that function also rewinds the frame's half. Producers then
 * fill the draw list, and the ProducerDone that drops the count to 0 runs Allocate, which writes
 * arena addresses into the served records.
 */
#include "render/ren/scene/ren_psd_pool.h"

#include "core/system/debug_output.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// With n slots active, active[0..n-1] holds them in creation order and freeStack[0..511-n] holds
// the free ones. Each slot number is in exactly one of the two ranges once Reset has run.
struct PoolState {
    uint16_t freeStack[kRenPsdPoolSize];
    uint16_t active[kRenPsdPoolSize];
    uint16_t activeCount = 0;
    renPSDInstance* slots[kRenPsdPoolSize] = {};
    uint8_t* arena = nullptr;
    uint64_t refused = 0;
    bool reset = false;
};
PoolState& Pool() {
    static PoolState p;
    return p;
}

// base and bump are absolute addresses held as integers, so an entry's offset in the half is its
// place minus base. A base of 0 means there is no arena.
struct BudgetState {
    uint32_t budget = kRenPsdHalfBytes;
    uint32_t lastBytes = 0;
    std::atomic<uint64_t> bump{0};
    uint64_t base = 0;
    uint32_t served = 0;
};
BudgetState g_budgets[2];
std::atomic<int64_t> g_producers{0};

void* AllocAligned(size_t bytes) {
    return ::operator new (bytes, std::align_val_t{16}, std::nothrow);
}
void FreeAligned(void* p) {
    ::operator delete (p, std::align_val_t{16});
}

// Rounds up to a multiple of 16: 1 gives 16, 16 stays 16 and 17 gives 32.
uint64_t PlaceAlign16(uint64_t n) {
    return (n + 15u) & ~uint64_t{15};
}

// Both halves and their bump pointers at the arena (base 0 without one: nothing is served).
void PointBudgets() {
    uint8_t* arena = Pool().arena;
    for (uint32_t h = 0; h < 2; ++h) {
        BudgetState& b = g_budgets[h];
        b.base = arena != nullptr ? reinterpret_cast<uint64_t>(arena) + uint64_t{h} * kRenPsdHalfBytes : 0;
        b.bump.store(b.base, std::memory_order_relaxed);
    }
}

} // namespace

namespace renPsdInstancePool {

void Reset() {
    PoolState& p = Pool();
    // Instances still alive from before go back with their memory.
    while (p.activeCount > 0) Destroy(p.slots[p.active[p.activeCount - 1]]);
    // The top of the stack is the last element, so freeStack[511] = 0 makes slot 0 the first one
    // taken.
    for (uint32_t i = 0; i < kRenPsdPoolSize; ++i)
        p.freeStack[i] = static_cast<uint16_t>(kRenPsdPoolSize - 1 - i);
    p.activeCount = 0;
    p.refused = 0;
    for (BudgetState& b : g_budgets) {
        b.budget = kRenPsdHalfBytes;
        b.lastBytes = 0;
        b.served = 0;
    }
    // An arena taken earlier survives Reset, so the bases are worked out again from it and not
    // cleared.
    PointBudgets();
    g_producers.store(0, std::memory_order_relaxed);
    p.reset = true;
}

void Shutdown() {
    PoolState& p = Pool();
    while (p.activeCount > 0) Destroy(p.slots[p.active[p.activeCount - 1]]);
    // Runs after the instances are gone. With the pointer and both bases zeroed, Allocate serves
    // nothing until a later Create takes a new arena.
    if (p.arena != nullptr) FreeAligned(p.arena);
    p.arena = nullptr;
    for (BudgetState& b : g_budgets) {
        b.base = 0;
        b.bump.store(0, std::memory_order_relaxed);
    }
    // Makes the next Create run Reset before it touches the free stack.
    p.reset = false;
}

renPSDInstance* Create(const renPSDBlockView& block, const renPSDPrimitive* primitives,
                       uint32_t primitiveCount, const void* owner, bool (*visible)(const void* owner)) {
    PoolState& p = Pool();
    if (!p.reset) Reset();
    if (block.block == nullptr) return nullptr;
    if (p.activeCount >= kRenPsdPoolSize) {
        // The count starts at 0 after Reset, so the message is printed for the first refusal and
        // later ones are just counted.
        if (p.refused++ == 0)
            tb::DebugPrintf("renPsdInstancePool: all %u instances are taken; the model draws undeformed\n",
                            kRenPsdPoolSize);
        return nullptr;
    }
    // The arena is taken with the first instance: a level without deformed models keeps the
    // 20 MiB for the heaps that other systems size themselves by.
    if (p.arena == nullptr) {
        // If this fails the instance is still created: the bases stay 0, Allocate serves nothing,
        // and the next Create tries again.
        p.arena = static_cast<uint8_t*>(AllocAligned(kRenPsdArenaBytes));
        PointBudgets();
    }
    const uint32_t bytes = renPSDInstance::WorkBytes(block);
    void* work = AllocAligned(bytes == 0 ? 16 : bytes);
    auto* instance = static_cast<renPSDInstance*>(AllocAligned(sizeof(renPSDInstance)));
    // No slot has been taken yet, so freeing whichever block did arrive leaves the pool as it was.
    if (work == nullptr || instance == nullptr) {
        if (work != nullptr) FreeAligned(work);
        if (instance != nullptr) FreeAligned(instance);
        tb::DebugPrintf("renPsdInstancePool: no memory for a %u-byte instance\n", bytes);
        return nullptr;
    }
    std::memset(work, 0xFF, bytes);
    new (instance) renPSDInstance{};
    instance->owner = owner;
    instance->visible = visible;
    renPSDInstance::Init(instance, block, primitives, primitiveCount, work);

    // The free stack's top sits behind the active entries.
    const uint16_t slot = p.freeStack[kRenPsdPoolSize - 1 - p.activeCount];
    p.slots[slot] = instance;
    p.active[p.activeCount++] = slot;
    return instance;
}

void Destroy(renPSDInstance* instance) {
    PoolState& p = Pool();
    // The search compares pointers without reading through them, so null or an instance that is no
    // longer active ends here with nothing changed.
    const int32_t slot = SlotOf(instance);
    if (slot < 0) return;
    uint32_t at = 0;
    while (p.active[at] != slot) ++at;
    // Closes the gap: with 3 active and at = 0, two entries move down. For the last entry the
    // length is 0, which is the case the loops in Reset and Shutdown hit.
    std::memmove(&p.active[at], &p.active[at + 1], (p.activeCount - at - 1u) * sizeof(uint16_t));
    --p.activeCount;
    // activeCount is already lowered, so this is the new top of the stack and the next Create
    // reuses this slot first.
    p.freeStack[kRenPsdPoolSize - 1 - p.activeCount] = static_cast<uint16_t>(slot);
    p.slots[slot] = nullptr;
    // Release needs the instance intact, and workBlock is read from it, so the instance's own
    // memory goes last.
    renPSDInstance::Release(instance);
    FreeAligned(instance->workBlock);
    FreeAligned(instance);
}

void RebuildForModel(const uint8_t* block, const renPSDPrimitive* primitives, uint32_t primitiveCount) {
    PoolState& p = Pool();
    for (uint32_t i = 0; i < p.activeCount; ++i) {
        renPSDInstance* in = p.slots[p.active[i]];
        // Blocks are matched by address, so several instances made over the same block are all
        // placed again.
        if (in->block.block == block) renPSDInstance::PlaceDeformers(in, primitives, primitiveCount);
    }
}

void MarkVisible() {
    PoolState& p = Pool();
    for (uint32_t i = 0; i < p.activeCount; ++i) {
        renPSDInstance* in = p.slots[p.active[i]];
        const bool shown = in->visible == nullptr || in->visible(in->owner);
        in->flags = shown ? (in->flags | 2u) : (in->flags & ~2u);
    }
}

uint32_t ActiveCount() {
    return Pool().activeCount;
}
// The index is a position in the active list, not a slot number, and it shifts when an earlier
// instance is destroyed.
renPSDInstance* Active(uint32_t index) {
    PoolState& p = Pool();
    return index < p.activeCount ? p.slots[p.active[index]] : nullptr;
}
int32_t SlotOf(const renPSDInstance* instance) {
    PoolState& p = Pool();
    if (instance == nullptr) return -1;
    for (uint32_t i = 0; i < p.activeCount; ++i)
        if (p.slots[p.active[i]] == instance) return p.active[i];
    return -1;
}
uint64_t RefusedCount() {
    return Pool().refused;
}
uint8_t* Arena() {
    return Pool().arena;
}

} // namespace renPsdInstancePool

void renPSDUpdateInstances() {
    renPSDBeginFrame();
    renPsdUploadBudget::BeginFrame(renPSDFrameParity());
    for (uint32_t i = 0; i < renPsdInstancePool::ActiveCount(); ++i) {
        renPSDInstance* in = renPsdInstancePool::Active(i);
        if ((in->flags & 2u) == 0) continue;
        renPSDInstance::GatherInputs(in);
        renPSDInstance::SolveWeights(in);
        renPSDInstance::SelectTargets(in);
    }
}

namespace renPsdUploadBudget {

void BeginFrame(uint32_t parity) {
    // Only the low bit counts, so a running frame number works as well as 0 or 1: 7 selects half
    // 1.
    BudgetState& b = g_budgets[parity & 1u];
    b.bump.store(b.base, std::memory_order_relaxed);
    b.served = 0;
}

void Allocate(uint32_t parity) {
    BudgetState& b = g_budgets[parity & 1u];
    renPSDDrawList& list = renPSDDrawList_Get(parity);
    // The counter may exceed the list's capacity, and the clamp keeps the reads below inside the
    // arrays.
    const uint32_t n = std::min(list.count.load(std::memory_order_acquire), kRenPSDListCapacity);
    b.lastBytes =
        static_cast<uint32_t>(std::min<uint64_t>(list.bytes.load(std::memory_order_relaxed), UINT32_MAX));
    b.served = 0;
    if (n == 0 || b.base == 0) return;
    // Indices are sorted instead of entries, because entries and halves are parallel arrays that
    // must keep matching positions. Equal keys stay in list order.
    uint16_t order[kRenPSDListCapacity];
    for (uint32_t i = 0; i < n; ++i) order[i] = static_cast<uint16_t>(i);
    // A NaN key sorts last, so the order stays strict.
    std::stable_sort(order, order + n, [&](uint16_t x, uint16_t y) {
        const float a = list.entries[x].key[0], c = list.entries[y].key[0];
        if (std::isnan(a)) return false;
        return std::isnan(c) || a < c;
    });
    // Places are 16-aligned, so the budget counts aligned sizes: raw sizes would let the last
    // places run into the other parity's half.
    uint64_t sum = 0;
    for (uint32_t i = 0; i < n; ++i) {
        renPSDDrawList::Entry& e = list.entries[order[i]];
        const uint64_t aligned = PlaceAlign16(e.size);
        // The limit itself is refused: of two 5 MiB entries the first is served, and the second
        // would bring the sum to exactly 10 MiB and ends the loop. Entries left out are not
        // written here.
        if (sum + aligned >= b.budget) break;
        sum += aligned;
        const uint64_t place = b.bump.fetch_add(aligned, std::memory_order_relaxed);
        e.offset = place - b.base;
        renPSDRecordHalf* half = list.halves[order[i]];
        half->outputData[0] = half->outputData[1] = reinterpret_cast<uint8_t*>(place);
        ++b.served;
    }
    // Another Allocate on this parity therefore starts again at the beginning of the half.
    b.bump.store(b.base, std::memory_order_relaxed);
}

void AddProducer() {
    g_producers.fetch_add(1, std::memory_order_acq_rel);
}
void ProducerDone() {
    // fetch_sub returns the count before the call, so 1 means this was the last producer, and
    // acquire-release ordering lets it see what the others wrote. The count can reach 0 more than
    // once, so add all producers before the first can finish.
    if (g_producers.fetch_sub(1, std::memory_order_acq_rel) == 1) Allocate(renPSDFrameParity());
}
int64_t ProducerCount() {
    return g_producers.load(std::memory_order_acquire);
}
uint32_t Budget() {
    // Reset gives both halves the same budget, so the first one answers for both.
    return g_budgets[0].budget;
}
uint32_t LastFrameBytes(uint32_t parity) {
    return g_budgets[parity & 1u].lastBytes;
}
uint32_t ServedCount(uint32_t parity) {
    return g_budgets[parity & 1u].served;
}

} // namespace renPsdUploadBudget
