#include "shim/soundkit/kit_internal.h"
#include "shim/soundkit/test_view.h"

#include <array>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace soundkit {
namespace {

struct Pool {
    bool used = false;
    size_t bytes = 0;
    size_t inUse = 0;
    uint32_t blockBytes = 0;
    char name[32] = {};
};

struct Memory {
    bool initialised = false;
    uint32_t maxPools = 0;
    MemoryHooks hooks;
    std::array<Pool, kMaxPools> pools;
};

Memory g_memory;
std::atomic<size_t> g_liveHookBytes{0};
detail::MVec<const char*> g_calls; // names are literals

// Each block carries its size ahead of it so the hooks' frees can be counted.
constexpr size_t kPrefix = 16;

} // namespace

namespace detail {

std::recursive_mutex& KitLock() {
    static std::recursive_mutex lock;
    return lock;
}

void LogCall(const char* name) {
    std::lock_guard guard(KitLock());
    LogPush(g_calls, name);
}

void* Allocate(PoolId pool, size_t bytes) {
    std::lock_guard guard(KitLock());
    if (!g_memory.initialised || pool < 0 || pool >= static_cast<PoolId>(kMaxPools)) return nullptr;
    Pool& p = g_memory.pools[static_cast<size_t>(pool)];
    if (!p.used || bytes > p.bytes - p.inUse) return nullptr;
    void* raw = g_memory.hooks.alloc(bytes + kPrefix);
    if (raw == nullptr) return nullptr;
    p.inUse += bytes;
    g_liveHookBytes += bytes + kPrefix;
    return static_cast<char*>(raw) + kPrefix;
}

void Release(PoolId pool, void* address, size_t bytes) {
    if (address == nullptr) return;
    std::lock_guard guard(KitLock());
    g_memory.pools[static_cast<size_t>(pool)].inUse -= bytes;
    g_liveHookBytes -= bytes + kPrefix;
    g_memory.hooks.free(static_cast<char*>(address) - kPrefix);
}

void OutOfMemory(PoolId pool, size_t bytes) {
    std::fprintf(stderr, "soundkit: pool %d cannot give %zu bytes\n", pool, bytes);
    std::abort();
}

} // namespace detail

Result MemoryInit(const MemorySettings& settings) {
    std::lock_guard guard(detail::KitLock());
    if (g_memory.initialised) return kAlreadyInitialized;
    if (settings.maxPools == 0 || settings.maxPools > kMaxPools || settings.hooks.alloc == nullptr ||
        settings.hooks.free == nullptr)
        return kInvalidParameter;
    g_memory = Memory{};
    g_memory.initialised = true;
    g_memory.maxPools = settings.maxPools;
    g_memory.hooks = settings.hooks;
    detail::LogCall("MemoryInit");
    return kSuccess;
}

bool MemoryIsInitialized() {
    std::lock_guard guard(detail::KitLock());
    return g_memory.initialised;
}

PoolId CreatePool(size_t bytes, uint32_t blockBytes, const char* name) {
    std::lock_guard guard(detail::KitLock());
    if (!g_memory.initialised || bytes == 0) return kInvalidPool;
    for (uint32_t i = 0; i < g_memory.maxPools; ++i) {
        Pool& p = g_memory.pools[i];
        if (p.used) continue;
        p = Pool{true, bytes, 0, blockBytes, {}};
        std::snprintf(p.name, sizeof p.name, "%s", name != nullptr ? name : "");
        return static_cast<PoolId>(i);
    }
    return kInvalidPool;
}

Result DestroyPool(PoolId pool) {
    std::lock_guard guard(detail::KitLock());
    if (!g_memory.initialised || pool < 0 || pool >= static_cast<PoolId>(g_memory.maxPools) ||
        !g_memory.pools[static_cast<size_t>(pool)].used)
        return kInvalidParameter;
    Pool& p = g_memory.pools[static_cast<size_t>(pool)];
    // Blocks still charged to the pool would be lost with it: keep the pool.
    if (p.inUse != 0) return kFail;
    p = Pool{};
    detail::LogCall("DestroyPool");
    return kSuccess;
}

uint32_t PoolsInUse() {
    std::lock_guard guard(detail::KitLock());
    uint32_t n = 0;
    for (const Pool& p : g_memory.pools) n += p.used ? 1 : 0;
    return n;
}

void MemoryTerm() {
    std::lock_guard guard(detail::KitLock());
    if (!g_memory.initialised) return;
    g_memory.initialised = false;
    detail::LogCall("MemoryTerm");
}

namespace {

constexpr uint64_t kQ1 = 0x9E3779B185EBCA87ull, kQ2 = 0xC2B2AE3D27D4EB4Full, kQ3 = 0x165667B19E3779F9ull;

// Eight ASCII letters lower-cased at once; other bytes (and non-ASCII ones) stay.
uint64_t Lower8(uint64_t w) {
    const uint64_t low7 = w & 0x7F7F7F7F7F7F7F7Full;
    const uint64_t aboveZ = low7 + 0x2525252525252525ull; // bit 7 set for bytes above 'Z'
    const uint64_t fromA = low7 + 0x3F3F3F3F3F3F3F3Full;  // bit 7 set for bytes from 'A'
    const uint64_t upper = ~w & (fromA ^ aboveZ) & 0x8080808080808080ull;
    return w | (upper >> 2);
}

uint64_t Mix(uint64_t h, uint64_t w) { return std::rotl(h + Lower8(w) * kQ2, 31) * kQ1; }

} // namespace

// Eight bytes a step with one multiply in the chain, then a short avalanche folded to 32 bits.
uint32_t GetIDFromString(const char* name) {
    if (name == nullptr || *name == 0) return 0;
    const size_t length = std::strlen(name);
    size_t n = length;
    const auto* p = reinterpret_cast<const unsigned char*>(name);
    uint64_t h = kQ3 + length * kQ1;
    if (n >= 8) {
        for (; n > 8; n -= 8, p += 8) {
            uint64_t w;
            std::memcpy(&w, p, 8);
            h = Mix(h, w);
        }
        // The last 1 to 8 bytes from one read ending at the terminator; the bytes before them
        // (already mixed) are shifted out.
        uint64_t w;
        std::memcpy(&w, p + n - 8, 8);
        h = Mix(h, w >> (8 * (8 - n)));
    } else if (n >= 4) {
        // Two overlapping reads give the last 4 to 7 bytes in place.
        uint32_t first, last;
        std::memcpy(&first, p, 4);
        std::memcpy(&last, p + n - 4, 4);
        h = Mix(h, first | (uint64_t{last} << (8 * (n - 4))));
    } else {
        uint64_t w = p[0];
        if (n > 1) w |= uint64_t{p[1]} << 8;
        if (n > 2) w |= uint64_t{p[2]} << 16;
        h = Mix(h, w);
    }
    // The chain ends in a multiply, so one more folds the high half into the low.
    h ^= h >> 32;
    h *= kQ2;
    h ^= h >> 32;
    const auto id = static_cast<uint32_t>(h);
    return id != 0 ? id : 1; // 0 stays "no name"
}

namespace test {

std::vector<std::string> CallLog() {
    std::lock_guard guard(detail::KitLock());
    return {g_calls.begin(), g_calls.end()};
}

void ClearCallLog() {
    std::lock_guard guard(detail::KitLock());
    g_calls.clear();
}

size_t LiveHookBytes() {
    return g_liveHookBytes.load();
}

} // namespace test
} // namespace soundkit
