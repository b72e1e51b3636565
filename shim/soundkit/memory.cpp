#include "shim/soundkit/kit_internal.h"
#include "shim/soundkit/test_view.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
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
    g_calls.push_back(name);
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

uint32_t GetIDFromString(const char* name) {
    if (name == nullptr || *name == 0) return 0;
    uint32_t h = 0x811c9dc5u;
    for (const char* c = name; *c != 0; ++c) {
        uint32_t b = static_cast<unsigned char>(*c);
        if (b >= 'A' && b <= 'Z') b += 'a' - 'A';
        h = (h ^ b) * 16777619u;
    }
    return h;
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
