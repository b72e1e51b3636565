// Shader packs and the shader warm-up. At device creation every ".shaderpack" in the package
// folder is read (in byte order of the paths) and each shader's compressed byte code is
// registered with the shader queue; a key seen before keeps the first pack's node. The warm-up
// then creates and releases the Direct3D object of every pack shader, at the pace the game sets
// (all build threads, one, or none), to fill the driver's own cache. No cache file is written.
//
// Packs are outside data: every count, offset and size is checked, and each shader's byte code
// must decompress to its stated size and be byte code of its kind, else it is logged and skipped.
#pragma once

#include "core/threads/thread.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr char kDxShaderPackMagic[8] = {'S', 'H', 'D', 'R', 'P', 'A', 'C', 'K'};
constexpr size_t kDxShaderPackHeaderSize = 96;
constexpr size_t kDxShaderPackEntrySize = 112;
constexpr uint32_t kDxShaderCacheMaxBuilders = 6;
/// Packs past this size are refused rather than read into memory.
constexpr uint64_t kDxShaderPackMaxFile = uint64_t{1} << 30;

struct DxShaderPackEntry {
    uint64_t key;
    uint8_t kind;
    uint32_t compressedSize;
    uint32_t size;
    const uint8_t* data; // inside the pack's bytes
};

enum class eDxPackResult : uint8_t {
    kOk,
    kTooSmall,     // shorter than the header
    kBadMagic,
    kOtherVersion, // read and counted; nothing registered
    kBadCount,     // the entry table does not fit in the file
};

struct DxShaderPackInfo {
    uint64_t version;
    uint64_t entryCount;
    uint64_t byteTotal;
    uint32_t skipped; // entries refused
};

/// Parses a whole pack; `entries` receives the entries that passed every check, in order
/// (within one pack the first of a repeated key). Never reads outside [data, data + size).
eDxPackResult DxParseShaderPack(const uint8_t* data, size_t size, DxShaderPackInfo* info,
                                std::vector<DxShaderPackEntry>* entries);

/// processors - 2, at most 6, and 3 below 4.
uint32_t DxShaderCache_BuildThreadCount(int processors);

enum eDxShaderCacheMode : uint32_t { kDxWarmOff = 0, kDxWarmArmed = 1, kDxWarmAll = 2, kDxWarmOne = 3 };
enum eDxShaderCacheState : uint32_t { kDxCacheIdle = 0, kDxCacheArmed = 1, kDxCacheWarming = 4, kDxCacheDone = 5 };

struct DxShaderCacheStats {
    uint32_t packsRead;
    uint64_t bytesRead;
    uint64_t entries;
    uint64_t byteTotals;
    uint64_t keysRegistered;
    uint64_t keyBytes;
    uint32_t packsRefused;
    uint32_t entriesRefused;
    float loadSeconds;
};

class DxShaderCache {
public:
    DxShaderCache();
    ~DxShaderCache();
    DxShaderCache(const DxShaderCache&) = delete;
    DxShaderCache& operator=(const DxShaderCache&) = delete;

    /// Loads the packs of the package folder, arms the warm-up when `warmUpAllowed`, and starts
    /// the master and build threads. processors <= 0: the machine's.
    void Start(bool warmUpAllowed, int processors = 0);
    /// Stops the threads; the warm-up list and statistics stay until Reset.
    void Stop();
    /// Loads every ".shaderpack" of a host folder, sorted by path bytes. Main thread.
    void LoadPacksFrom(const char* folder);
    /// Registers the shaders of one pack's bytes; false when the pack was refused.
    bool LoadPackBytes(const uint8_t* data, size_t size);
    void SetMode(uint32_t request);
    void UpdateProgress();

    uint32_t GetState() const { return state_.load(std::memory_order_acquire); }
    uint32_t GetMode() const { return mode_.load(std::memory_order_acquire); }
    float GetProgress() const { return progress_.load(std::memory_order_acquire); }
    float ElapsedSeconds() const { return elapsed_; }
    uint32_t BuildThreadCount() const { return buildThreads_; }
    /// Build threads the master keeps running at its last turn.
    uint32_t ActiveBuilders() const { return active_.load(std::memory_order_acquire); }
    uint64_t KeysWarmed() const { return warmed_.load(std::memory_order_acquire); }
    const std::vector<uint64_t>& WarmList() const { return warmList_; }
    const std::vector<std::string>& PackPaths() const { return paths_; }
    const DxShaderCacheStats& Stats() const { return stats_; }
    /// Empties the lists and statistics. Not while started.
    void Reset();

private:
    static void MasterMain(void* self);
    static void BuildMain(void* self);
    void WarmOne(uint64_t key, std::vector<uint8_t>* scratch);
    bool Stopping() const { return stop_.load(std::memory_order_acquire); }

    std::vector<std::string> paths_;
    std::vector<uint64_t> warmList_;
    sysThread master_{};
    sysThread builders_[kDxShaderCacheMaxBuilders] = {};
    void* masterEvent_ = nullptr;
    void* buildEvents_[kDxShaderCacheMaxBuilders] = {};
    uint32_t buildThreads_ = 3;
    std::atomic<uint32_t> mode_{0};
    std::atomic<uint32_t> state_{0};
    std::atomic<float> progress_{0.0f};
    std::atomic<uint32_t> active_{0};
    std::atomic<uint32_t> builderIndex_{0};
    std::atomic<uint32_t> builderExits_{0};
    std::atomic<uint64_t> nextKey_{0};
    std::atomic<uint64_t> warmed_{0};
    std::atomic<int64_t> startTicks_{0};
    std::atomic<int64_t> endTicks_{0};
    float elapsed_ = 0.0f;
    std::atomic<bool> stop_{false};
    bool started_ = false;
    DxShaderCacheStats stats_ = {};
};

DxShaderCache& DxGetShaderCache();
