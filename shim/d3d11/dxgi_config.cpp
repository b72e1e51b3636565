/*
 * Keeps one process-wide adapter list and option set behind a mutex, created on first use with the
 * default adapter. Setters change the state under the lock and then raise a generation number,
 * which a factory stores when made and compares later to learn whether it is stale. Getters return
 * copies, and only the generation is read without the lock.
 */
#include "shim/d3d11/dxgi_config.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace d3d11 {
namespace {

constexpr uint64_t kMiB = 1024 * 1024;
constexpr size_t kNameCapacity = 128;

// Entry i of adapters has its name pointing at names[i], so the object must stay at one address.
struct Config {
    std::mutex lock;
    AdapterConfig adapters[kMaxAdapters];
    char names[kMaxAdapters][kNameCapacity] = {};
    int count = 0;
    DxgiOptions options;
    std::atomic<uint64_t> generation{1};
};

// The default stands for a plain discrete card of no particular vendor.
AdapterConfig DefaultAdapter() {
    AdapterConfig adapter{"Wyrmfall Headless Adapter", 0x1414, 4096 * kMiB, 8192 * kMiB};
    return adapter;
}

void Store(Config& config, int index, const AdapterConfig& adapter) {
    config.adapters[index] = adapter;
    // With the buffer cleared and at most 127 characters copied, the last byte stays zero even
    // when strncpy cuts a long name.
    std::memset(config.names[index], 0, kNameCapacity);
    if (adapter.name != nullptr) std::strncpy(config.names[index], adapter.name, kNameCapacity - 1);
    // Must follow the struct copy above, which brought in the caller's own pointer.
    config.adapters[index].name = config.names[index];
}

Config& GetConfig() {
    // Never deleted, so it stays usable during static destruction.
    static Config* config = [] {
        Config* made = new Config;
        Store(*made, 0, DefaultAdapter());
        made->count = 1;
        return made;
    }();
    return *config;
}

} // namespace

void SetAdapters(const AdapterConfig* adapters, int count) {
    Config& config = GetConfig();
    std::lock_guard guard(config.lock);
    // A null list or negative count leaves no adapters; a count of 12 is cut to 8.
    if (adapters == nullptr || count < 0) count = 0;
    if (count > kMaxAdapters) count = kMaxAdapters;
    for (int i = 0; i < count; ++i) Store(config, i, adapters[i]);
    config.count = count;
    config.generation.fetch_add(1);
}

void ResetAdapters() {
    Config& config = GetConfig();
    std::lock_guard guard(config.lock);
    Store(config, 0, DefaultAdapter());
    config.count = 1;
    // The options go back to their defaults too, not just the adapters.
    config.options = DxgiOptions{};
    config.generation.fetch_add(1);
}

int GetAdapterCount() {
    Config& config = GetConfig();
    std::lock_guard guard(config.lock);
    return config.count;
}

bool GetAdapterConfig(int index, AdapterConfig* adapter) {
    Config& config = GetConfig();
    std::lock_guard guard(config.lock);
    if (index < 0 || index >= config.count) return false;
    *adapter = config.adapters[index];
    return true;
}

void SetDxgiOptions(const DxgiOptions& options) {
    Config& config = GetConfig();
    std::lock_guard guard(config.lock);
    config.options = options;
    config.generation.fetch_add(1);
}

DxgiOptions GetDxgiOptions() {
    Config& config = GetConfig();
    std::lock_guard guard(config.lock);
    return config.options;
}

uint64_t ConfigGeneration() {
    return GetConfig().generation.load();
}

} // namespace d3d11
