/*
 * Serves streamed file reads on one IO thread and keeps the devices, language and observers that
 * go with them. QueueStream puts requests in a ring, IoThread takes them out one at a time, and
 * Serve opens the file through the resolver, reads it through the device's hook, closes it and
 * calls the request's done. Changes to g_streams are made under the kit's lock, which is released
 * before the resolver, hooks and language handlers are called. Create has to come first; Destroy
 * lets the queued requests finish before it clears the state.
 */
#include "shim/soundkit/kit_internal.h"
#include "shim/soundkit/test_view.h"

#include <array>
#include <condition_variable>
#include <cstring>
#include <thread>

namespace soundkit {
namespace {

constexpr uint32_t kMaxDevices = 8;
constexpr uint32_t kMaxObservers = 16;
constexpr uint32_t kQueueSize = 64;

struct Device {
    bool used = false;
    bool deferred = false;
    LowLevelIOHook* hook = nullptr;
};

struct Observer {
    LanguageChangeHandler handler = nullptr;
    void* cookie = nullptr;
};

struct Streams {
    bool created = false;
    PoolId pool = kInvalidPool;
    FileLocationResolver* resolver = nullptr;
    std::array<Device, kMaxDevices> devices;
    char16_t language[kLanguageChars] = {};
    std::array<Observer, kMaxObservers> observers;
    uint32_t observerCount = 0;
    // The IO thread's queue.
    std::array<detail::StreamRequest, kQueueSize> queue;
    // The ring's oldest request is at head and the next free slot is (head + count) % 64: with
    // head 62 and count 3 the new one goes to slot 1. inFlight counts requests taken out but not
    // yet finished.
    uint32_t head = 0, count = 0, inFlight = 0;
    bool stopping = false;
};

Streams g_streams;
// The _any variant is needed because the kit's lock is a recursive_mutex, which a plain
// condition_variable cannot wait on.
std::condition_variable_any g_ioWake;
std::thread g_ioThread;

// A deferred transfer's completion: the hook calls it from its file system's worker.
struct TransferWait {
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    Result result = kFail;
};

// Notifies with the lock still held: the TransferWait is on the waiter's stack and may be gone as
// soon as the waiter can take the lock and see finished.
void OnTransfer(Transfer* transfer, Result result) {
    auto* wait = static_cast<TransferWait*>(transfer->cookie);
    std::lock_guard guard(wait->lock);
    wait->result = result;
    wait->finished = true;
    wait->done.notify_all();
}

// Makes both kinds of hook look blocking to Serve. The static_casts rely on CreateDevice, which
// checked the hook's type against the deferred flag.
Result ReadThrough(const Device& device, FileDesc& desc, uint64_t offset, uint32_t bytes, void* buffer) {
    Transfer transfer;
    transfer.buffer = buffer;
    transfer.filePosition = offset;
    transfer.bufferSize = bytes;
    transfer.requestedSize = bytes;
    IoHeuristics heuristics;
    if (!device.deferred)
        return static_cast<IOHookBlocking*>(device.hook)->Read(desc, heuristics, buffer, transfer);
    TransferWait wait;
    transfer.callback = OnTransfer;
    transfer.cookie = &wait;
    const Result queued = static_cast<IOHookDeferred*>(device.hook)->Read(desc, heuristics, transfer);
    // Only a read the hook accepted is waited for; a refused one answers its result at once.
    if (queued != kSuccess) return queued;
    std::unique_lock guard(wait.lock);
    wait.done.wait(guard, [&] { return wait.finished; });
    return wait.result;
}

// The kit's side of one streamed read; hooks are called without the kit's lock.
void Serve(detail::StreamRequest& request) {
    FileLocationResolver* resolver;
    {
        std::lock_guard guard(detail::KitLock());
        resolver = g_streams.resolver;
    }
    void* data = request.buffer;
    size_t bytes = request.bytes;
    Result result = kFail;
    FileDesc desc;
    FileSystemFlags flags;
    flags.isLanguageSpecific = request.languageSpecific;
    bool sync = false;
    bool open = false;
    Device device;
    if (resolver != nullptr && resolver->Open(request.fileId, kOpenRead, &flags, sync, desc) == kSuccess) {
        // A deferred open answers with the flag still false: the kit asks again to finish it.
        if (sync ||
            (sync = true, resolver->Open(request.fileId, kOpenRead, &flags, sync, desc) == kSuccess)) {
            // The device is copied under the lock, so the hook calls below can run without it.
            std::lock_guard guard(detail::KitLock());
            if (desc.deviceId < kMaxDevices && g_streams.devices[desc.deviceId].used) {
                device = g_streams.devices[desc.deviceId];
                open = true;
            }
        }
    }
    if (open) {
        request.fileSize = desc.fileSize;
        // A null buffer asks for the whole file, and request.bytes is ignored. An empty file, or
        // one over 64 MiB, leaves data null, so the request ends in kFail.
        if (data == nullptr) {
            bytes = static_cast<size_t>(desc.fileSize);
            if (desc.fileSize > 0 && desc.fileSize <= detail::kMaxStreamedFile)
                data = detail::Allocate(detail::EnginePool(), bytes);
        }
        // A range past the end fails instead of being shortened: 50 bytes from offset 100 need a
        // file of at least 150.
        if (data != nullptr && request.offset + bytes <= static_cast<uint64_t>(desc.fileSize))
            result = ReadThrough(device, desc, request.offset, static_cast<uint32_t>(bytes), data);
        device.hook->Close(desc);
    }
    // Frees only a block allocated here; a caller's buffer is left alone. After a successful read
    // the block passes to done.
    if (result != kSuccess && request.buffer == nullptr && data != nullptr) {
        detail::Release(detail::EnginePool(), data, bytes);
        data = nullptr;
    }
    request.done(request, result, data, result == kSuccess ? bytes : 0);
}

// Holds the kit's lock except while waiting or serving. It returns only once the queue is empty,
// so requests accepted before the stop are still served.
void IoThread() {
    std::unique_lock guard(detail::KitLock());
    for (;;) {
        g_ioWake.wait(guard, [] { return g_streams.stopping || g_streams.count > 0; });
        if (g_streams.count == 0) return;
        // Copied out because QueueStream may reuse the slot once the lock is released.
        detail::StreamRequest request = g_streams.queue[g_streams.head];
        g_streams.head = (g_streams.head + 1) % kQueueSize;
        --g_streams.count;
        ++g_streams.inFlight;
        guard.unlock();
        Serve(request);
        guard.lock();
        --g_streams.inFlight;
        g_ioWake.notify_all();
    }
}

} // namespace

namespace detail {

bool QueueStream(const StreamRequest& request) {
    std::lock_guard guard(KitLock());
    // Refusing new requests while stopping lets the IO thread drain the ring and end.
    if (!g_streams.created || g_streams.stopping || g_streams.count == kQueueSize) return false;
    g_streams.queue[(g_streams.head + g_streams.count) % kQueueSize] = request;
    ++g_streams.count;
    g_ioWake.notify_all();
    return true;
}

} // namespace detail

namespace StreamMgr {

void GetDefaultSettings(StreamMgrSettings& out) {
    out = StreamMgrSettings{};
}
void GetDefaultDeviceSettings(DeviceSettings& out) {
    out = DeviceSettings{};
}

bool Create(const StreamMgrSettings& settings) {
    std::lock_guard guard(detail::KitLock());
    if (g_streams.created) return false;
    const PoolId pool = CreatePool(settings.memorySize, settings.blockBytes, "Stream Manager");
    if (pool == kInvalidPool) return false;
    g_streams = Streams{};
    g_streams.created = true;
    g_streams.pool = pool;
    // The new thread blocks on the kit's lock until Create's caller lets go of it, so it starts
    // with the state complete.
    g_ioThread = std::thread(IoThread);
    detail::LogCall("StreamMgr::Create");
    detail::RecordStreamSettings(settings);
    return true;
}

bool Exists() {
    std::lock_guard guard(detail::KitLock());
    return g_streams.created;
}

void Destroy() {
    {
        std::lock_guard guard(detail::KitLock());
        if (!g_streams.created) return;
        g_streams.stopping = true;
        g_ioWake.notify_all();
    }
    // Joined without the kit's lock, which the IO thread needs to finish. A caller that holds the
    // lock, or a callback on the IO thread, must not call Destroy.
    g_ioThread.join();
    std::lock_guard guard(detail::KitLock());
    DestroyPool(g_streams.pool);
    g_streams = Streams{};
    detail::LogCall("StreamMgr::Destroy");
}

void SetFileLocationResolver(FileLocationResolver* resolver) {
    std::lock_guard guard(detail::KitLock());
    if (g_streams.created) g_streams.resolver = resolver;
}

FileLocationResolver* GetFileLocationResolver() {
    std::lock_guard guard(detail::KitLock());
    return g_streams.resolver;
}

DeviceId CreateDevice(const DeviceSettings& settings, LowLevelIOHook* hook) {
    std::lock_guard guard(detail::KitLock());
    if (!g_streams.created || hook == nullptr) return kInvalidDevice;
    const bool deferred = settings.schedulerTypeFlags == kSchedulerDeferredLinedUp;
    // The scheduler value is compared whole, not as bits, so 3 is refused although it contains
    // both flags.
    if (deferred ? dynamic_cast<IOHookDeferred*>(hook) == nullptr
                 : (settings.schedulerTypeFlags != kSchedulerBlocking ||
                    dynamic_cast<IOHookBlocking*>(hook) == nullptr))
        return kInvalidDevice;
    for (DeviceId i = 0; i < kMaxDevices; ++i) {
        if (g_streams.devices[i].used) continue;
        g_streams.devices[i] = {true, deferred, hook};
        detail::LogCall("CreateDevice");
        detail::RecordDevice(settings);
        return i;
    }
    return kInvalidDevice;
}

Result DestroyDevice(DeviceId device) {
    std::lock_guard guard(detail::KitLock());
    if (!g_streams.created || device >= kMaxDevices || !g_streams.devices[device].used) return kFail;
    // The slot is free again and CreateDevice takes the lowest free one, so an old id may later
    // name a new device.
    g_streams.devices[device] = Device{};
    detail::LogCall("DestroyDevice");
    return kSuccess;
}

Result SetCurrentLanguage(const char16_t* language) {
    std::array<Observer, kMaxObservers> observers;
    uint32_t count;
    {
        std::lock_guard guard(detail::KitLock());
        if (!g_streams.created || language == nullptr) return kFail;
        uint32_t n = 0;
        // Stops at 31 characters, which leaves index 31 for the terminator.
        for (; n + 1 < kLanguageChars && language[n] != 0; ++n) g_streams.language[n] = language[n];
        g_streams.language[n] = 0;
        // The handlers run from a copy and without the lock, so they may add or remove observers;
        // such changes count from the next language change.
        observers = g_streams.observers;
        count = g_streams.observerCount;
    }
    for (uint32_t i = count; i-- > 0;) observers[i].handler(GetCurrentLanguage(), observers[i].cookie);
    return kSuccess;
}

const char16_t* GetCurrentLanguage() {
    return g_streams.language;
}

Result AddLanguageChangeObserver(LanguageChangeHandler handler, void* cookie) {
    std::lock_guard guard(detail::KitLock());
    if (!g_streams.created || handler == nullptr) return kFail;
    if (g_streams.observerCount == kMaxObservers) return kInsufficientMemory;
    g_streams.observers[g_streams.observerCount++] = {handler, cookie};
    return kSuccess;
}

// Drops each observer with this cookie, whatever its handler, and closes the gaps in order, which
// keeps the last-registered-first calls right. With cookies A, B, A, C, removing A leaves B, C.
void RemoveLanguageChangeObserver(void* cookie) {
    std::lock_guard guard(detail::KitLock());
    uint32_t kept = 0;
    for (uint32_t i = 0; i < g_streams.observerCount; ++i)
        if (g_streams.observers[i].cookie != cookie) g_streams.observers[kept++] = g_streams.observers[i];
    g_streams.observerCount = kept;
}

// The request points at wait on this stack, which stays valid because the call blocks until done
// has run. It must not be called on the IO thread or with the kit's lock held: the request could
// then never be served.
Result StreamFile(uint32_t fileId, bool languageSpecific, uint64_t offset, uint32_t bytes, void* buffer,
                  int64_t* fileSize) {
    if (buffer == nullptr || bytes == 0) return kInvalidParameter;
    TransferWait wait;
    detail::StreamRequest request;
    request.fileId = fileId;
    request.languageSpecific = languageSpecific;
    request.offset = offset;
    request.bytes = bytes;
    request.buffer = buffer;
    request.cookie = &wait;
    request.done = [](detail::StreamRequest& r, Result result, void*, size_t) {
        auto* w = static_cast<TransferWait*>(r.cookie);
        std::lock_guard guard(w->lock);
        w->result = result;
        w->finished = true;
        // Written before the waiter wakes, so the size is ready on return. It is 0 when the file
        // could not be opened.
        if (auto* size = static_cast<int64_t*>(r.userSize)) *size = r.fileSize;
        w->done.notify_all();
    };
    request.userSize = fileSize;
    if (!detail::QueueStream(request)) return kFail;
    std::unique_lock guard(wait.lock);
    wait.done.wait(guard, [&] { return wait.finished; });
    return wait.result;
}

} // namespace StreamMgr

namespace test {

uint32_t StreamsInFlight() {
    std::lock_guard guard(detail::KitLock());
    // Adding inFlight keeps a request counted between leaving the ring and the return of its done.
    return g_streams.count + g_streams.inFlight;
}

} // namespace test
} // namespace soundkit
