/*
 * Reads shader packs from a folder under the mount root, checks their entries down to a trial
 * unpacking, and registers the good ones with the shader queue. Keys new to the queue also go on a
 * warm list, which Start fills before it creates the threads, because the builders read it without
 * a lock. A master thread sleeps until SetMode picks a request, then opens or shuts the builders'
 * events turn by turn. Builders claim keys through a shared atomic counter, create each shader's
 * device object and release it at once. Reset does nothing on a started cache, so Stop comes
 * first.
 */
#include "render/dx11/dx_shader_cache.h"

#include "core/memory/alloc_scope.h"
#include "core/memory/heap_stack.h"
#include "core/system/byte_order.h"
#include "core/system/debug_output.h"
#include "core/system/file_info.h"
#include "core/system/timer.h"
#include "core/threads/scheduler.h"
#include "filesystem/mount.h"
#include "render/dx11/dx_shader.h"
#include "shim/win32/handle.h"
#include "shim/win32/sync.h"
#include "shim/win32/thread.h"

#include <lz4.h>

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>
#include <unordered_set>

namespace {

constexpr const char* kDxPackFolder = "exec\\wad\\PC_LE\\";
constexpr const char* kDxPackExtension = ".shaderpack";
constexpr int32_t kDxCacheStackSize = 64 * 1024;
// Longest the master sleeps between two looks at the mode, so also about how long a switch between
// one builder and all of them can take to show.
constexpr uint32_t kDxCacheTurnMs = 200;
constexpr uint32_t kDxCacheFinishWaitMs = 1000;
constexpr uint32_t kDxCacheStopWaitMs = 2000;
// Builder i takes scheduler slot 12 + i, so builder 2 runs in slot 14.
constexpr uint32_t kDxCacheThreadSlotBase = 12;
constexpr size_t kDxCacheScratchStep = 64 * 1024;
// LZ4 cannot expand a block by more than this factor (plus a few bytes).
constexpr uint64_t kDxLz4MaxRatio = 255;

// Case does not matter, and a name that is only the extension is refused because it must be
// strictly longer.
bool DxHasPackExtension(const char* name) {
    const size_t length = std::strlen(name);
    const size_t extension = std::strlen(kDxPackExtension);
    return length > extension && strcasecmp(name + length - extension, kDxPackExtension) == 0;
}

// Reads a whole regular file (no links, no pipes); false for anything else or a short read.
bool DxReadWholeFile(const char* path, std::vector<uint8_t>* bytes) {
    const int fd = File_OpenRegular(path, O_RDONLY | O_NOFOLLOW);
    if (fd < 0) return false;
    struct stat info {};
    // The size limit is checked before the buffer grows, so an oversized file costs no memory. An
    // empty file counts as a failure.
    bool ok = fstat(fd, &info) == 0 && info.st_size > 0 && static_cast<uint64_t>(info.st_size) <= kDxShaderPackMaxFile;
    if (ok) {
        bytes->resize(static_cast<size_t>(info.st_size));
        size_t done = 0;
        // read may return fewer bytes than asked for, so it repeats from where it stopped. A file
        // that shrank since fstat ends the loop early and fails the size comparison below.
        while (done < bytes->size()) {
            const ssize_t got = read(fd, bytes->data() + done, bytes->size() - done);
            if (got <= 0) break;
            done += static_cast<size_t>(got);
        }
        ok = done == bytes->size();
    }
    close(fd);
    return ok;
}

int DxCacheProcessorCount() {
    const unsigned n = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0 when the count is unknown; 1 is used then, which leads to
    // the minimum of three builders.
    return n == 0 ? 1 : static_cast<int>(n);
}

} // namespace

// Checks the header, then each entry on its own: a bad entry is logged and counted in
// info->skipped, while the rest of the pack is kept. Accepted entries point into `data` and own
// nothing, so they are valid only as long as the caller keeps that buffer. Results other than kOk
// leave `entries` empty.
eDxPackResult DxParseShaderPack(const uint8_t* data, size_t size, DxShaderPackInfo* info,
                                std::vector<DxShaderPackEntry>* entries) {
    *info = {};
    entries->clear();
    if (data == nullptr || size < kDxShaderPackHeaderSize) return eDxPackResult::kTooSmall;
    if (std::memcmp(data, kDxShaderPackMagic, sizeof kDxShaderPackMagic) != 0) return eDxPackResult::kBadMagic;
    info->version = LoadLe64(data + 8);
    info->entryCount = LoadLe64(data + 32);
    info->byteTotal = LoadLe64(data + 40);
    // Checked after the header fields are read, so the caller still gets the version and byte
    // total of a pack it cannot register.
    if (info->version != 1) return eDxPackResult::kOtherVersion;
    // Dividing the room left by the entry size avoids the overflow that multiplying a 64-bit count
    // from the file could cause. The subtraction cannot wrap, since the size was compared with the
    // header's above.
    if (info->entryCount > (size - kDxShaderPackHeaderSize) / kDxShaderPackEntrySize) return eDxPackResult::kBadCount;

    const size_t dataStart = kDxShaderPackHeaderSize + static_cast<size_t>(info->entryCount) * kDxShaderPackEntrySize;
    const uint8_t* area = data + dataStart;
    const size_t areaSize = size - dataStart;
    std::unordered_set<uint64_t> seen;
    std::vector<uint8_t> scratch;
    for (uint64_t i = 0; i < info->entryCount; ++i) {
        const uint8_t* e = data + kDxShaderPackHeaderSize + i * kDxShaderPackEntrySize;
        DxShaderPackEntry entry{};
        entry.key = LoadLe64(e);
        entry.kind = e[8];
        entry.compressedSize = LoadLe32(e + 12);
        entry.size = LoadLe32(e + 16);
        // Counted from the end of the entry table, not from the start of the file.
        const uint32_t offset = LoadLe32(e + 20);
        const char* refusal = nullptr;
        if (entry.kind > kDxShaderGeometry) refusal = "unknown kind";
        else if (entry.compressedSize == 0 || entry.size == 0 || entry.size > kDxShaderMaxBytecode) refusal = "bad size";
        else if (offset > areaSize || entry.compressedSize > areaSize - offset) refusal = "data past the file";
        else if (entry.size > uint64_t{entry.compressedSize} * kDxLz4MaxRatio + 16) refusal = "size past what LZ4 can give";
        else if (seen.count(entry.key) != 0) refusal = "repeated key";
        // The costly test runs only on entries whose sizes and position passed, since it reads the
        // block and sizes scratch from them.
        if (refusal == nullptr) {
            entry.data = area + offset;
            scratch.resize(entry.size);
            const int produced = LZ4_decompress_safe(reinterpret_cast<const char*>(entry.data),
                                                     reinterpret_cast<char*>(scratch.data()),
                                                     static_cast<int>(entry.compressedSize), static_cast<int>(entry.size));
            if (produced < 0 || static_cast<uint32_t>(produced) != entry.size) refusal = "LZ4 block does not give its size";
            else if (!DxShaderBytecodeMatchesKind(scratch.data(), entry.size, entry.kind)) refusal = "not byte code of its kind";
        }
        if (refusal != nullptr) {
            tb::DebugPrintf("shader pack: entry %llu (key %016llx) skipped: %s\n", static_cast<unsigned long long>(i),
                            static_cast<unsigned long long>(entry.key), refusal);
            info->skipped += 1;
            continue;
        }
        // Only accepted keys are remembered, so a damaged entry does not block a later good one
        // with the same key.
        seen.insert(entry.key);
        entries->push_back(entry);
    }
    return eDxPackResult::kOk;
}

// Leaves two processors free, with a floor of 3 and a ceiling of 6: 5 processors give 3 threads, 6
// give 4, 7 give 5, and 8 or more give 6.
uint32_t DxShaderCache_BuildThreadCount(int processors) {
    const int n = processors - 2;
    if (n < 4) return 3;
    return static_cast<uint32_t>(std::min(n, 6));
}

DxShaderCache::DxShaderCache() {
    Thread_Reset(&master_);
    for (sysThread& thread : builders_) Thread_Reset(&thread);
}

DxShaderCache::~DxShaderCache() {
    Stop();
}

// Returns false only for a pack refused as a whole. A pack of another version counts as read and
// returns true, though it registers nothing.
bool DxShaderCache::LoadPackBytes(const uint8_t* data, size_t size) {
    DxShaderPackInfo info{};
    std::vector<DxShaderPackEntry> entries;
    const eDxPackResult result = DxParseShaderPack(data, size, &info, &entries);
    stats_.entriesRefused += info.skipped;
    if (result == eDxPackResult::kTooSmall || result == eDxPackResult::kBadMagic || result == eDxPackResult::kBadCount) {
        tb::DebugPrintf("shader pack refused: %s\n", result == eDxPackResult::kBadMagic ? "not a shader pack"
                                                     : result == eDxPackResult::kTooSmall ? "shorter than its header"
                                                                                          : "entry table past the file");
        stats_.packsRefused += 1;
        return false;
    }
    stats_.packsRead += 1;
    stats_.bytesRead += size;
    stats_.byteTotals += info.byteTotal;
    if (result == eDxPackResult::kOtherVersion) {
        tb::DebugPrintf("shader pack of version %llu: nothing registered\n", static_cast<unsigned long long>(info.version));
        return true;
    }
    stats_.entries += entries.size();
    DxShaderQueue& queue = DxGetShaderQueue();
    // Held over the whole batch; the queue's lock is re-entrant, so calls made under it may take
    // it again.
    queue.Lock();
    for (const DxShaderPackEntry& entry : entries) {
        bool created = false;
        queue.Insert(entry.kind, entry.key, entry.data, entry.compressedSize, entry.size, &created);
        // The key was already in the queue, from an earlier pack or from a shader created
        // directly, so it is neither listed for warming nor counted again.
        if (!created) continue;
        warmList_.push_back(entry.key);
        stats_.keysRegistered += 1;
        stats_.keyBytes += entry.size;
    }
    queue.Unlock();
    return true;
}

// Collects the names first, then reads the packs in sorted order. When two packs hold the same key
// the first one read supplies the data, so sorting makes the outcome independent of the order
// readdir gives.
void DxShaderCache::LoadPacksFrom(const char* folder) {
    DIR* directory = opendir(folder);
    if (directory == nullptr) return;
    std::vector<std::string> found;
    while (const dirent* entry = readdir(directory)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        if (DxHasPackExtension(entry->d_name)) found.emplace_back(entry->d_name);
    }
    closedir(directory);
    for (const std::string& name : found) {
        std::string path = folder;
        if (!path.empty() && path.back() != '/') path += '/';
        path += name;
        struct stat info {};
        // lstat does not follow links, so a linked pack is dropped here, in line with the
        // O_NOFOLLOW used when the file is opened.
        if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size == 0) continue;
        paths_.push_back(std::move(path));
    }
    // Byte order: a path that is a prefix of another comes first.
    std::sort(paths_.begin(), paths_.end());
    // One buffer serves all packs. Overwriting it is possible because the queue registers its own
    // copy of the compressed data.
    std::vector<uint8_t> bytes;
    for (const std::string& path : paths_) {
        if (!DxReadWholeFile(path.c_str(), &bytes)) {
            tb::DebugPrintf("shader pack %s could not be read whole\n", path.c_str());
            continue;
        }
        if (!LoadPackBytes(bytes.data(), bytes.size())) tb::DebugPrintf("shader pack %s skipped\n", path.c_str());
    }
}

void DxShaderCache::Start(bool warmUpAllowed, int processors) {
    if (started_) return;
    const int64_t begin = Timer_GetTicks();
    char folder[kMountPathSize];
    // Without a mount root there is no package folder (and nothing is read from elsewhere).
    if (sysGetMountTable().root[0] != '\0' && sysBuildHostPath(folder, sizeof folder, kDxPackFolder, "", ""))
        LoadPacksFrom(folder);
    stats_.loadSeconds = Timer_ElapsedSeconds(Timer_GetTicks(), begin);
    tb::DebugPrintf("DxShaderCache: %u shader packs read, %llu shaders registered in %.3f s\n", stats_.packsRead,
                    static_cast<unsigned long long>(stats_.keysRegistered), stats_.loadSeconds);

    // Mode, state and counters must be set before the threads exist: a thread that finds the mode
    // off leaves at once, and builders take their index from builderIndex_.
    mode_.store(warmUpAllowed ? kDxWarmArmed : kDxWarmOff, std::memory_order_release);
    state_.store(warmUpAllowed ? kDxCacheArmed : kDxCacheIdle, std::memory_order_release);
    buildThreads_ = DxShaderCache_BuildThreadCount(processors > 0 ? processors : DxCacheProcessorCount());
    stop_.store(false, std::memory_order_release);
    builderIndex_.store(0, std::memory_order_release);
    builderExits_.store(0, std::memory_order_release);
    nextKey_.store(0, std::memory_order_release);
    warmed_.store(0, std::memory_order_release);
    progress_.store(0.0f, std::memory_order_release);

    // Auto-reset: one signal wakes the master once, and a signal sent before it starts waiting is
    // kept.
    masterEvent_ = win32::CreateEventA(nullptr, win32::FALSE, win32::FALSE, nullptr);
    Thread_Create(&master_, &DxShaderCache::MasterMain, this, "DxShaderCacheM", kDxCacheStackSize,
                  win32::THREAD_PRIORITY_BELOW_NORMAL);
    // The full number of builders is created whatever buildThreads_ says; the master decides how
    // many may run, and the surplus waits on its events.
    for (uint32_t i = 0; i < kDxShaderCacheMaxBuilders; ++i) {
        // Manual-reset: once set, the builder passes the wait for key after key until the master
        // resets it.
        buildEvents_[i] = win32::CreateEventA(nullptr, win32::TRUE, win32::FALSE, nullptr);
        char name[32];
        std::snprintf(name, sizeof name, "DxShaderCache%u", i);
        Thread_Create(&builders_[i], &DxShaderCache::BuildMain, this, name, kDxCacheStackSize,
                      win32::THREAD_PRIORITY_NORMAL);
        if (builders_[i].handle != nullptr) Thread_SetPriority(&builders_[i], win32::THREAD_PRIORITY_BELOW_NORMAL);
    }
    started_ = true;
}

void DxShaderCache::Stop() {
    if (!started_) return;
    // Set before the events are signalled, so that a thread woken by them sees the flag and leaves
    // instead of taking more work.
    stop_.store(true, std::memory_order_release);
    if (masterEvent_ != nullptr) win32::SetEvent(masterEvent_);
    for (void* event : buildEvents_)
        if (event != nullptr) win32::SetEvent(event);
    for (sysThread& thread : builders_) {
        if (thread.handle != nullptr && Thread_Join(&thread, kDxCacheStopWaitMs)) Thread_CloseHandle(&thread);
        Thread_Reset(&thread);
    }
    if (master_.handle != nullptr && Thread_Join(&master_, kDxCacheStopWaitMs)) Thread_CloseHandle(&master_);
    Thread_Reset(&master_);
    for (void*& event : buildEvents_) {
        if (event != nullptr) win32::CloseHandle(event);
        event = nullptr;
    }
    if (masterEvent_ != nullptr) win32::CloseHandle(masterEvent_);
    masterEvent_ = nullptr;
    started_ = false;
}

// Nodes already registered stay in the queue. Loading the same packs again therefore puts nothing
// on the warm list unless the queue is reset too.
void DxShaderCache::Reset() {
    if (started_) return;
    paths_.clear();
    warmList_.clear();
    stats_ = {};
    mode_.store(kDxWarmOff);
    state_.store(kDxCacheIdle);
    progress_.store(0.0f);
    active_.store(0);
    warmed_.store(0);
    nextKey_.store(0);
    elapsed_ = 0.0f;
}

// The first accepted request starts the warm-up; later ones only switch between one builder and
// all. With the mode off, requests have no effect.
void DxShaderCache::SetMode(uint32_t request) {
    uint32_t mode = mode_.load(std::memory_order_acquire);
    if (request != kDxWarmAll && request != kDxWarmOne) return;
    if (mode == kDxWarmArmed) {
        // The exchange lets just one of several simultaneous first requests through, so the master
        // is started once.
        if (mode_.compare_exchange_strong(mode, request, std::memory_order_acq_rel) && masterEvent_ != nullptr)
            win32::SetEvent(masterEvent_);
    } else if (mode == kDxWarmAll || mode == kDxWarmOne) {
        mode_.store(request, std::memory_order_release);
    }
}

void DxShaderCache::UpdateProgress() {
    const int64_t start = startTicks_.load(std::memory_order_acquire);
    if (start != 0) {
        const int64_t end = endTicks_.load(std::memory_order_acquire);
        // Runs against the clock while warming and freezes once the end time is set; the factor
        // turns milliseconds into seconds.
        elapsed_ = Timer_ElapsedMs(end != 0 ? end : Timer_GetTicks(), start) * 0.001f;
    }
    if (state_.load(std::memory_order_acquire) == kDxCacheWarming) {
        // At least 1, so an empty list does not divide by zero. With 50 of 200 keys warmed the
        // progress is 25.
        const uint64_t total = std::max<uint64_t>(1, warmList_.size());
        progress_.store(static_cast<float>(warmed_.load(std::memory_order_acquire)) * 100.0f / static_cast<float>(total),
                        std::memory_order_release);
    }
}

void DxShaderCache::MasterMain(void* self) {
    auto* cache = static_cast<DxShaderCache*>(self);
    if (cache->mode_.load(std::memory_order_acquire) == kDxWarmOff) return;
    win32::WaitForSingleObject(cache->masterEvent_, win32::INFINITE);
    if (cache->Stopping()) return;
    cache->startTicks_.store(Timer_GetTicks(), std::memory_order_release);
    cache->progress_.store(0.0f, std::memory_order_release);
    cache->state_.store(kDxCacheWarming, std::memory_order_release);
    const uint64_t total = cache->warmList_.size();
    // With an empty warm list this loop is skipped and the cache goes straight on to done.
    while (cache->warmed_.load(std::memory_order_acquire) < total && !cache->Stopping()) {
        const uint32_t active = cache->mode_.load(std::memory_order_acquire) == kDxWarmOne ? 1 : cache->buildThreads_;
        cache->active_.store(active, std::memory_order_release);
        for (uint32_t i = 0; i < kDxShaderCacheMaxBuilders; ++i) {
            // Repeated each turn, so a changed mode takes hold. A builder whose event is reset
            // still finishes its current shader and parks at its next wait.
            if (i < active) win32::SetEvent(cache->buildEvents_[i]);
            else win32::ResetEvent(cache->buildEvents_[i]);
        }
        win32::WaitForSingleObject(cache->masterEvent_, kDxCacheTurnMs);
    }
    cache->endTicks_.store(Timer_GetTicks(), std::memory_order_release);
    // Opens the parked builders too: they draw an index past the end of the list and exit, which
    // the wait below counts on.
    for (void* event : cache->buildEvents_) win32::SetEvent(event);
    // Up to a second for each build thread to finish the shader it holds.
    const int64_t waitStart = Timer_GetTicks();
    while (cache->builderExits_.load(std::memory_order_acquire) < kDxShaderCacheMaxBuilders &&
           Timer_ElapsedMs(Timer_GetTicks(), waitStart) < kDxCacheFinishWaitMs * kDxShaderCacheMaxBuilders)
        Thread_SleepMs(1);
    cache->active_.store(0, std::memory_order_release);
    // A stopped warm-up never reports done; its state stays at warming.
    if (cache->Stopping()) return;
    tb::DebugPrintf("DxShaderCache: %llu shaders warmed\n",
                    static_cast<unsigned long long>(cache->warmed_.load(std::memory_order_acquire)));
    // The state leaves warming before 100 is written, so an UpdateProgress call that begins later
    // does not replace it with a computed percentage.
    cache->state_.store(kDxCacheDone, std::memory_order_release);
    cache->progress_.store(100.0f, std::memory_order_release);
}

// Works on the node's data without taking a reference or changing its state, so the queue still
// builds the shader itself when someone uses it. Failures return quietly and affect only this key.
void DxShaderCache::WarmOne(uint64_t key, std::vector<uint8_t>* scratch) {
    DxShaderQueue& queue = DxGetShaderQueue();
    DxShaderNode* node = queue.Find(key);
    d3d11::ID3D11Device* device = queue.Device();
    if (node == nullptr || device == nullptr) return;
    if (scratch->size() < node->size)
        scratch->resize((node->size + kDxCacheScratchStep - 1) / kDxCacheScratchStep * kDxCacheScratchStep);
    // Nodes never go away and their compressed bytes never change once registered.
    if (!DxShaderNode_Decompress(*node, scratch->data())) return;
    // As the queue's own build: a pack entry of the wrong kind fails alone.
    DxShaderObjects made{};
    if (!DxShaderNode_CreateObject(device, *node, scratch->data(), "DxShaderCache", &made)) return;
    ScopedHeap outside(nullptr);
    if (made.gs != nullptr) made.gs->Release();
    if (made.vs != nullptr) made.vs->Release();
    if (made.ps != nullptr) made.ps->Release();
    if (made.cs != nullptr) made.cs->Release();
}

void DxShaderCache::BuildMain(void* self) {
    auto* cache = static_cast<DxShaderCache*>(self);
    const uint32_t index =
        cache->builderIndex_.fetch_add(1, std::memory_order_acq_rel) % kDxShaderCacheMaxBuilders;
    if (cache->mode_.load(std::memory_order_acquire) == kDxWarmOff) {
        cache->builderExits_.fetch_add(1, std::memory_order_acq_rel);
        return;
    }
    AllocScope scope{};
    AllocScope_Push(&scope, AllocScope_Current(), kAllocScopeKindThread);
    Scheduler_SetThreadSlot(kDxCacheThreadSlotBase + index);
    std::vector<uint8_t> scratch;
    const uint64_t total = cache->warmList_.size();
    for (;;) {
        win32::WaitForSingleObject(cache->buildEvents_[index], win32::INFINITE);
        if (cache->Stopping()) break;
        // The atomic increment hands every index to one builder only, so no key is warmed twice.
        const uint64_t i = cache->nextKey_.fetch_add(1, std::memory_order_acq_rel);
        if (i >= total) break;
        cache->WarmOne(cache->warmList_[i], &scratch);
        // Counted even when the key was not found: the master waits for every key.
        cache->warmed_.fetch_add(1, std::memory_order_acq_rel);
    }
    // Swapping with an empty vector frees the memory now, while the thread's allocation scope is
    // still pushed; the destructor would run only after the pop.
    std::vector<uint8_t>().swap(scratch);
    Mem_PopAllocScope(&scope);
    cache->builderExits_.fetch_add(1, std::memory_order_acq_rel);
}

// Built on the first call; its destructor stops the threads at program exit.
DxShaderCache& DxGetShaderCache() {
    static DxShaderCache cache;
    return cache;
}
