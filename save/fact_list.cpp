#include "save/fact_list.h"

#include "core/text/string_hash.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>

namespace {

// Whole-number words stay well inside int64 after the tag shift.
constexpr double kFactWordLimit = 4.0e18;

int64_t SaturatedTimes2(double scaled) {
    if (!(scaled == scaled)) return 0;
    if (scaled >= kFactWordLimit) return static_cast<int64_t>(kFactWordLimit) * 2;
    if (scaled <= -kFactWordLimit) return -static_cast<int64_t>(kFactWordLimit) * 2;
    return static_cast<int64_t>(scaled) * 2;
}

} // namespace

double FactLifetime_UntilClear() {
    return std::bit_cast<double>(kFactUntilClearBits);
}

bool FactLifetime_IsUntilClear(double lifetime) {
    return std::bit_cast<uint64_t>(lifetime) == kFactUntilClearBits;
}

int64_t FactValue_Number(double x) {
    return SaturatedTimes2(std::trunc(x * 1024.0));
}

int64_t FactValue_Symbol(const char* symbol) {
    return FactValue_FromHash(StringHash64NoCase(symbol != nullptr ? symbol : ""));
}

int64_t FactValue_FromInt(int64_t n) {
    constexpr int64_t kLimit = static_cast<int64_t>(kFactWordLimit) / 1024;
    if (n > kLimit) n = kLimit;
    if (n < -kLimit) n = -kLimit;
    return n * 2048;
}

int64_t FactValue_Percent(double ratio) {
    return SaturatedTimes2(std::trunc(ratio * 102400.0));
}

int64_t FactValue_FromBool(bool value) {
    return value ? FactValue_True() : FactValue_False();
}

int64_t NameId_FromString(int64_t* out, const char* text) {
    const int64_t word = FactValue_Symbol(text);
    if (out != nullptr) *out = word;
    return word;
}

bool FactValue_ToFloat(int64_t word, float* out) {
    if (FactValue_IsSymbol(word)) return false;
    *out = static_cast<float>(static_cast<double>(word >> 1) * (1.0 / 1024.0));
    return true;
}

int64_t FactValue_AddFloat(int64_t word, float x) {
    const int64_t amount = FactValue_Number(static_cast<double>(x));
    // A symbol plus a number is no number: the raw sum, as ever.
    if (FactValue_IsSymbol(word))
        return static_cast<int64_t>(static_cast<uint64_t>(word) + static_cast<uint64_t>(amount));
    // Numbers stop at the limit a single number word saturates to, so counters never wrap.
    constexpr int64_t kLimit = static_cast<int64_t>(kFactWordLimit) * 2;
    int64_t sum = 0;
    if (__builtin_add_overflow(word, amount, &sum)) return amount > 0 ? kLimit : -kLimit;
    return std::clamp(sum, -kLimit, kLimit);
}

void FactValue_SymbolHashes(int64_t word, uint64_t out[2]) {
    out[0] = static_cast<uint64_t>(word) >> 1;
    out[1] = out[0] | (1ull << 63);
}

int32_t FactValue_Sign(int64_t word) {
    return word > 0 ? 1 : (word < 0 ? -1 : 0);
}

int64_t FactValue_True() {
    static const int64_t word = FactValue_Symbol("True");
    return word;
}

int64_t FactValue_False() {
    static const int64_t word = FactValue_Symbol("False");
    return word;
}

int64_t FactValue_Conflict(bool symbol) {
    static const int64_t undefined = FactValue_Symbol("Undefined");
    return symbol ? undefined : FactValue_FromInt(-666);
}

namespace criteria_resolution {

uint32_t FindFactIndex(const Fact* items, uint32_t count, uint64_t name) {
    // Four names a step: every criterion test searches a list of a few hundred facts.
    uint32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        if (items[i].name == name) return i;
        if (items[i + 1].name == name) return i + 1;
        if (items[i + 2].name == name) return i + 2;
        if (items[i + 3].name == name) return i + 3;
    }
    for (; i < count; ++i)
        if (items[i].name == name) return i;
    return count;
}

namespace {
constexpr uint32_t kEmpty = UINT32_MAX;
// Names are hashes already; the multiply spreads them over the table's top bits.
inline uint32_t SlotOf(uint64_t name, uint32_t shift) {
    return static_cast<uint32_t>((name * 0x9E3779B97F4A7C15ull) >> shift);
}
} // namespace

void FactIndex::Build(const FactList& source) {
    list = &source;
    built = source.CountAcquire();
    if (built > kMaxFacts) {
        shift = 64;
        return;
    }
    uint32_t bits = 6;
    while ((1u << bits) < 2 * built) ++bits;
    shift = 64 - bits;
    const uint32_t size = 1u << bits;
    std::memset(slots, 0xFF, sizeof(uint32_t) * size);
    for (uint32_t i = 0; i < built; ++i) {
        const uint64_t name = source.items[i].name;
        uint32_t at = SlotOf(name, shift);
        // Keep the first fact of a name: a later one finds its slot taken and stops.
        while (slots[at] != kEmpty && names[at] != name) at = (at + 1) & (size - 1);
        if (slots[at] == kEmpty) {
            names[at] = name;
            slots[at] = i;
        }
    }
}

uint32_t FactIndex::Find(uint64_t name) const {
    const uint32_t count = list->count;
    if (shift == 64) return FindFactIndex(list->items, count, name);
    const uint32_t mask = (1u << (64 - shift)) - 1;
    for (uint32_t at = SlotOf(name, shift);; at = (at + 1) & mask) {
        const uint32_t index = slots[at];
        if (index == kEmpty) break;
        if (names[at] == name) return index < count ? index : count;
    }
    // Appended since the build.
    if (count <= built) return count;
    const uint32_t later = FindFactIndex(list->items + built, count - built, name);
    return built + later;
}

bool FactList::Append(const Fact& fact) {
    std::atomic_ref<uint32_t> used(count);
    uint32_t old = used.load(std::memory_order_relaxed);
    do {
        if (old >= capacity) return false;
    } while (!used.compare_exchange_weak(old, old + 1, std::memory_order_acq_rel, std::memory_order_relaxed));
    items[old] = fact;
    return true;
}

bool FactList::AppendAll(const FactList& source) {
    const uint32_t n = source.count;
    std::atomic_ref<uint32_t> used(count);
    uint32_t old = used.load(std::memory_order_relaxed);
    do {
        if (old > capacity || n > capacity - old) return false;
    } while (!used.compare_exchange_weak(old, old + n, std::memory_order_acq_rel, std::memory_order_relaxed));
    if (n > 0) std::memcpy(items + old, source.items, sizeof(Fact) * n);
    return true;
}

const Fact* FactList::Find(uint64_t name) const {
    const uint32_t i = FindFactIndex(items, count, name);
    return i < count ? &items[i] : nullptr;
}

Fact* FactList::Find(uint64_t name) {
    return const_cast<Fact*>(static_cast<const FactList*>(this)->Find(name));
}

uint32_t FactList::CountAcquire() const {
    return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(count)).load(std::memory_order_acquire);
}

uint32_t DefaultFactListFixed::Set(const Fact& fact) {
    const uint32_t i = FindFactIndex(items, count, fact.name);
    if (i < count) items[i] = fact;
    return i;
}

void DefaultFactListFixed::ApplyAll(const FactList& source) {
    for (uint32_t i = 0; i < source.count; ++i) Set(source.items[i]);
}

void DefaultFactList::Tick(double seconds, bool forget) {
    for (uint32_t i = 0; i < count;) {
        Fact& fact = items[i];
        fact.lifetime -= seconds;
        // A NaN lifetime fails the test and goes too.
        if (!(fact.lifetime > 0.0) || (forget && FactLifetime_IsUntilClear(fact.lifetime)))
            RemoveAt(i);
        else
            ++i;
    }
}

uint32_t DefaultFactList::Set(const Fact& fact) {
    const uint32_t i = DefaultFactListFixed::Set(fact);
    if (i < count) return i;
    if (count >= capacity) return count;
    items[count] = fact;
    return count++;
}

void DefaultFactList::RemoveAt(uint32_t index) {
    if (index >= count) return;
    items[index] = items[count - 1];
    --count;
}

BanterFactList::BanterFactList(Fact* storage, uint32_t storageSize, uint32_t room, const FactList& first,
                               const FactList& second)
    : DefaultFactList(storage, room) {
    uint32_t n = 0;
    for (const FactList* part : {&first, &second})
        for (uint32_t i = 0; i < part->count && n < storageSize; ++i) storage[n++] = part->items[i];
    count = n;
}

} // namespace criteria_resolution
