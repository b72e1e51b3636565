#include "render/dx11/dx_render_thread.h"

#include "core/memory/alloc_scope.h"
#include "core/memory/heap_stack.h"
#include "core/system/debug_output.h"
#include "core/threads/scheduler.h"
#include "render/dx11/dx_check.h"
#include "render/dx11/dx_device.h"
#include "render/dx11/dx_dlss.h"
#include "render/dx11/dx_gfx_context.h"
#include "render/dx11/dx_release_queue.h"
#include "render/dx11/dx_resource_queue.h"
#include "render/dx11/dx_shader.h"
#include "shim/d3d11/swap_chain_capture.h"
#include "shim/upscale/nvapi.h"
#include "shim/win32/exception.h"
#include "shim/win32/handle.h"
#include "shim/win32/thread.h"

#include <immintrin.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

constexpr uint32_t kDxRenderThreadSlot = 10;
constexpr uint32_t kSpinBeforeWait = 2048;
constexpr uint32_t kSpinBeforeSleep = 64;
constexpr uint32_t kYieldsBeforeSleep = 256;
constexpr uint32_t kReleaseBatch = 32;
constexpr uint32_t kWakeBatch = DxRenderThread::kRingSize / 4;
constexpr uint32_t kSpinInTurn = 512;
constexpr uint32_t kSpinBeforeRelease = 32;
constexpr uint32_t kBackoffMax = 63;
constexpr uint32_t kFreeForAdd = DxRenderThread::kRingSize / 2;
constexpr const char* kDxDeviceCrashTitle = "Wyr: D3D Device Crash";

char g_dxSupportAddress[256] = "https://support.wyrmfall.invalid";
std::atomic<bool> g_dxUnknownLossShown{false};

std::atomic<uint64_t> g_dxCapturePresent{0};
char g_dxCapturePath[512] = {};
std::atomic<bool> g_dxCaptureWritten{false};

void* const kDxMarker = reinterpret_cast<void*>(uintptr_t{1});

void DxLatencyMarker(upscale::NV_LATENCY_MARKER_TYPE type, uint64_t frame) {
    NvLowLatency_SetMarker(frame, type);
}

const char* DxPresentText(dxgi::HRESULT result) {
    if (result == dxgi::DXGI_ERROR_DEVICE_REMOVED) return "Device Removed";
    if (result == dxgi::DXGI_ERROR_DEVICE_RESET) return "Device Reset";
    return "Unknown";
}

const char* DxReasonText(dxgi::HRESULT reason) {
    switch (static_cast<uint32_t>(reason)) {
    case static_cast<uint32_t>(dxgi::DXGI_ERROR_INVALID_CALL):
        return "Device Invalid Call";
    case static_cast<uint32_t>(dxgi::DXGI_ERROR_DEVICE_REMOVED):
        return "Device Remove";
    case static_cast<uint32_t>(dxgi::DXGI_ERROR_DEVICE_HUNG):
        return "Device Hung";
    case static_cast<uint32_t>(dxgi::DXGI_ERROR_DEVICE_RESET):
        return "Device Reset";
    case static_cast<uint32_t>(dxgi::DXGI_ERROR_DRIVER_INTERNAL_ERROR):
        return "Device Internal Error";
    default:
        return "Unknown";
    }
}

void DxWriteCapture(dxgi::IDXGISwapChain1* swapChain) {
    const uint64_t wanted = g_dxCapturePresent.load(std::memory_order_acquire);
    if (wanted == 0 || g_dxCaptureWritten.load(std::memory_order_relaxed)) return;
    if (DxGetRenderThread().FramesPresented() + 1 != wanted) return;
    errno = 0;
    if (d3d11::WriteTexturePng(swapChain->CurrentBuffer(), g_dxCapturePath, swapChain->ColorSpace())) {
        g_dxCaptureWritten.store(true, std::memory_order_release);
        // A real display shows this present next: what its window shows goes beside the capture.
        char shown[sizeof g_dxCapturePath + 16];
        std::snprintf(shown, sizeof shown, "%s", g_dxCapturePath);
        if (char* dot = std::strrchr(shown, '.'); dot != nullptr && std::strcmp(dot, ".png") == 0) {
            std::snprintf(dot, sizeof shown - static_cast<size_t>(dot - shown), "-window.png");
            d3d11::RequestShownCopy(shown);
        }
    } else if (errno == ELOOP)
        tb::DebugPrintf("capture: \"%s\" is a symbolic link; nothing is written\n", g_dxCapturePath);
    else if (errno == EMLINK)
        tb::DebugPrintf("capture: \"%s\" has other names (hard links); nothing is written\n",
                        g_dxCapturePath);
    else if (errno == EINVAL || errno == EISDIR)
        tb::DebugPrintf("capture: \"%s\" is not a regular file; nothing is written\n", g_dxCapturePath);
    else
        tb::DebugPrintf("capture: \"%s\" could not be written (%s)\n", g_dxCapturePath,
                        errno != 0 ? std::strerror(errno) : "the buffer has no PNG form");
}

// Producers that lost the same exchange must not retry in step.
uint32_t BackoffJitter() {
    thread_local uint32_t state = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&state) >> 4) | 1u;
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

} // namespace

DxRenderThread::DxRenderThread() : priority_(win32::THREAD_PRIORITY_HIGHEST) {
    // The record lives to the process's end: its system objects stay out of the engine heaps.
    ScopedHeap outside(nullptr);
    Event_Init(&eventAdd_, "DxRenderThread::mEventAdd");
    Event_Init(&eventDone_, "DxRenderThread::mEventDone");
    Event_Init(&eventEndFrame_, "DxRenderThread::mEventEndFrame");
    Event_Init(&eventPresent_, "DxRenderThread::mEventPresent");
    CriticalSection_Init(&lock_, "DxRenderThread::mLock", kCriticalSectionSpinRender);
    Reset();
}

DxRenderThread::~DxRenderThread() {
    Stop();
    CriticalSection_Destroy(&lock_);
    Event_Close(&eventAdd_);
    Event_Close(&eventDone_);
    Event_Close(&eventEndFrame_);
    Event_Close(&eventPresent_);
}

void DxRenderThread::Reset() {
    quit_.store(0, std::memory_order_relaxed);
    for (uint32_t ticket = 0; ticket < kRingSize; ++ticket) {
        Cell& cell = cells_[SlotOf(ticket)];
        cell.kind.store(kDxRingEmpty, std::memory_order_relaxed);
        cell.pointer.store(nullptr, std::memory_order_relaxed);
        cell.sequence.store(ticket, std::memory_order_relaxed);
    }
    readIndex_.store(0, std::memory_order_relaxed);
    woken_ = 0;
    writeIndex_.store(0, std::memory_order_relaxed);
    framesBegun_.store(0, std::memory_order_relaxed);
    framesEnded_.store(0, std::memory_order_relaxed);
    framesPresented_.store(0, std::memory_order_relaxed);
    drains_.store(0, std::memory_order_relaxed);
    Event_Reset(&eventAdd_);
    Event_Reset(&eventDone_);
    Event_Reset(&eventEndFrame_);
    Event_Reset(&eventPresent_);
}

void DxRenderThread::Submit(uint8_t kind, void* pointer) {
    // With half the ring free an entry's place is taken by an add. Nearer full it is taken only
    // once its slot is free: the write index moves from a ticket to the next by compare-and-swap
    // while the ticket's slot reads free for it. A producer that finds the ring full holds no
    // place meanwhile, so one that sleeps there (or waits for a processor on a busy machine)
    // cannot hold up the entries of the others; nor can a stale index land an entry behind the
    // consumer (its exchange fails against the current write index).
    uint32_t ticket = writeIndex_.load(std::memory_order_relaxed);
    uint32_t backoff = 0;
    for (;;) {
        // The read index says whether the ticket's slot is free: the consumer frees slots before
        // it moves the index. Its line changes once per batch, so it is read from this core's
        // cache, where the slot's own word is a line every producer and the consumer write.
        const uint32_t read = readIndex_.load(std::memory_order_acquire);
        if (static_cast<int32_t>(ticket - read) < static_cast<int32_t>(kFreeForAdd)) {
            // Room for hundreds more: an add always wins, where exchanges under contention lose
            // most tries and each try takes the index's line. The ticket it hands out could only
            // miss its slot if the rest of the ring filled between the two reads; it then waits
            // for that slot.
            ticket = writeIndex_.fetch_add(1, std::memory_order_relaxed);
            if (static_cast<int32_t>(ticket - readIndex_.load(std::memory_order_acquire)) >=
                static_cast<int32_t>(kRingSize))
                WaitForRoom(ticket, true);
            break;
        }
        if (static_cast<int32_t>(ticket - read) < static_cast<int32_t>(kRingSize)) {
            if (writeIndex_.compare_exchange_weak(ticket, ticket + 1, std::memory_order_relaxed)) break;
            // Another producer took the ticket (the failed exchange loaded the next one).
            // Retried at once, every core would pull the index's line in turn for each entry: a
            // loser waits longer each time it loses.
            if (backoff < kBackoffMax) backoff = backoff * 2 + 1;
            for (uint32_t spin = BackoffJitter() & backoff; spin != 0; --spin) _mm_pause();
        } else {
            ticket = WaitForRoom(ticket, false);
        }
    }
    const uint32_t slot = SlotOf(ticket);
    cells_[slot].pointer.store(pointer, std::memory_order_relaxed);
    cells_[slot].kind.store(kind, std::memory_order_relaxed);
    cells_[slot].sequence.store(ticket + 1, std::memory_order_release);
    // The consumer is woken only when it may be asleep: it announces its wait and looks at the
    // ring again after the announcement, so an entry is either seen or signalled.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (waiting_.load(std::memory_order_relaxed) && waiting_.exchange(false, std::memory_order_acq_rel))
        Event_Set(&eventAdd_);
}

uint32_t DxRenderThread::WaitForRoom(uint32_t ticket, bool held) {
    // A full ring. A short spin, then the producer sleeps until the consumer releases slots: a
    // spinning producer would take a processor from the consumer it waits for, and on a busy
    // machine the consumer then runs a fraction of the time.
    auto room = [&](uint32_t read) {
        return static_cast<int32_t>(ticket - read) < static_cast<int32_t>(kRingSize) ||
               (!held && writeIndex_.load(std::memory_order_relaxed) != ticket);
    };
    for (uint32_t spin = 0; spin < kSpinBeforeSleep; ++spin) {
        if (room(readIndex_.load(std::memory_order_acquire)))
            return writeIndex_.load(std::memory_order_relaxed);
        _mm_pause();
    }
    // Then a while yielding: on a quiet machine the room comes in microseconds and a sleep and
    // its wake would cost more, while a producer sharing a processor with the consumer gives
    // that processor up.
    for (uint32_t yield = 0; yield < kYieldsBeforeSleep; ++yield) {
        if (room(readIndex_.load(std::memory_order_acquire)))
            return writeIndex_.load(std::memory_order_relaxed);
        std::this_thread::yield();
    }
    for (;;) {
        const uint32_t read = readIndex_.load(std::memory_order_seq_cst);
        if (room(read)) return writeIndex_.load(std::memory_order_relaxed);
        readIndex_.wait(read, std::memory_order_seq_cst);
    }
}

void DxRenderThread::ReleaseSlots(uint32_t from, uint32_t to, bool wake) {
    if (from == to) {
        // Freed earlier without a wake: a sleeper may still wait for those slots.
        if (wake && woken_ != to) {
            woken_ = to;
            readIndex_.notify_all();
        }
        return;
    }
    for (uint32_t ticket = from; ticket != to; ++ticket) {
        Cell& cell = cells_[SlotOf(ticket)];
        cell.kind.store(kDxRingEmpty, std::memory_order_relaxed);
        cell.pointer.store(nullptr, std::memory_order_relaxed);
        cell.sequence.store(ticket + kRingSize, std::memory_order_release);
    }
    readIndex_.store(to, std::memory_order_seq_cst);
    // Waking every sleeper costs this thread a system call while it could be executing; woken
    // for each batch, the sleepers refilled it and slept again. They are woken once a quarter of
    // the ring is free (then each finds room for many entries), and whenever a turn ends.
    if (wake || to - woken_ >= kWakeBatch) {
        woken_ = to;
        readIndex_.notify_all(); // a test of the waiter count unless a producer sleeps
    }
}

void DxRenderThread::SubmitCommandList(DxGfxContext* context) {
    Submit(kDxRingCommandList, context);
}

void DxRenderThread::SubmitCommandListAndWait(DxGfxContext* context, bool skip) {
    SubmitCommandList(context);
    WaitFrameLatency(skip);
}

void DxRenderThread::SubmitBeginFrame() {
    framesBegun_.fetch_add(1, std::memory_order_acq_rel);
    Submit(kDxRingBeginFrame, kDxMarker);
}

void DxRenderThread::SubmitPresent() {
    Submit(kDxRingPresent, kDxMarker);
}

bool DxRenderThread::WaitOn(sysEvent* event, uint32_t milliseconds) {
    return win32::WaitForSingleObject(event->handle, milliseconds) == win32::WAIT_OBJECT_0;
}

void DxRenderThread::WaitIdle() {
    while (ReadIndex() != WriteIndex()) WaitOn(&eventDone_, kIdleWaitMs);
}

void DxRenderThread::WaitAllPresented() {
    while (FramesPresented() != FramesBegun()) WaitOn(&eventPresent_, kFrameWaitMs);
}

void DxRenderThread::WaitFrameLatency(bool skip) {
    if (skip) return;
    while (FramesBegun() - FramesPresented() > 1) WaitOn(&eventPresent_, kFrameWaitMs);
}

uint64_t DxRenderThread::WaitFramesInFlight(uint64_t n) {
    while (FramesBegun() - FramesPresented() > n) WaitOn(&eventPresent_, kFrameWaitMs);
    return FramesPresented();
}

void DxRenderThread::WaitEndFrame() {
    while (FramesBegun() - FramesEnded() > 1) WaitOn(&eventEndFrame_, kFrameWaitMs);
}

bool DxRenderThread::Start() {
    if (started_) return true;
    quit_.store(0, std::memory_order_release);
    Thread_Create(&thread_, &DxRenderThread::ThreadMain, this, "DxRenderThread", kStackSize,
                  win32::THREAD_PRIORITY_NORMAL);
    if (thread_.handle == nullptr) return false;
    Thread_SetPriority(&thread_, Priority());
    started_ = true;
    return true;
}

bool DxRenderThread::Stop() {
    if (!started_) return true;
    quit_.store(1, std::memory_order_release);
    Event_Set(&eventAdd_);
    if (!Thread_Join(&thread_, kStopWaitMs)) return false;
    Thread_CloseHandle(&thread_);
    started_ = false;
    return true;
}

bool DxRenderThread::IsCurrentThread() const {
    return started_ && thread_.handle != nullptr && Thread_GetId(&thread_) == win32::GetCurrentThreadId();
}

void DxRenderThread::ThreadMain(void* self) {
    auto* thread = static_cast<DxRenderThread*>(self);
    AllocScope scope{};
    AllocScope_Push(&scope, AllocScope_Current(), kAllocScopeKindThread);
    Scheduler_SetThreadSlot(kDxRenderThreadSlot);
    // What the driver allocates while presenting is its own, not the engine heaps'.
    ScopedHeap outside(nullptr);
    int applied = thread->Priority();
    while (thread->quit_.load(std::memory_order_acquire) == 0) {
        thread->ProcessQueue();
        const int wanted = thread->Priority();
        if (wanted != applied) {
            Thread_SetPriority(&thread->thread_, wanted);
            applied = wanted;
        }
    }
    Mem_PopAllocScope(&scope);
}

void DxRenderThread::ProcessQueue() {
    DxGetResourceQueue().SetActive(true);
    const uint32_t next = readIndex_.load(std::memory_order_relaxed);
    auto published = [&] {
        return cells_[SlotOf(next)].sequence.load(std::memory_order_acquire) == next + 1;
    };
    // A short spin first: entries that follow closely need no wake-up.
    for (uint32_t spin = 0; spin < kSpinBeforeWait && !published(); ++spin) _mm_pause();
    // The wait is announced only when it may happen: producers read the word after every entry.
    if (!published()) {
        waiting_.store(true, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (quit_.load(std::memory_order_acquire) == 0 && !published()) WaitOn(&eventAdd_, win32::INFINITE);
        waiting_.store(false, std::memory_order_relaxed);
    }
    DxGetResourceQueue().SetActive(false);
    if (quit_.load(std::memory_order_acquire) != 0) return;
    uint32_t read = readIndex_.load(std::memory_order_relaxed);
    if (read == writeIndex_.load(std::memory_order_acquire)) return;
    const uint32_t first = read;
    uint32_t released = read;
    for (;;) {
        const uint32_t slot = SlotOf(read);
        // The next entry is not stored yet: its producer may be between taking the ticket and
        // storing it, or the next one may follow closely. A turn's end costs the events below,
        // so the turn waits a little (about 12 us) for it first. The slots done so far are held
        // only for a moment (each move of the read index takes its line from the producers,
        // which read it for every entry); then they go back, and producers asleep on a full
        // ring are woken: none sleeps while this thread waits.
        if (cells_[slot].sequence.load(std::memory_order_acquire) != read + 1) {
            for (uint32_t spin = 0; spin < kSpinInTurn; ++spin) {
                if (cells_[slot].sequence.load(std::memory_order_acquire) == read + 1) break;
                if (spin == kSpinBeforeRelease) {
                    ReleaseSlots(released, read, true);
                    released = read;
                }
                _mm_pause();
            }
        }
        if (cells_[slot].sequence.load(std::memory_order_acquire) != read + 1) break;
        const uint8_t kind = cells_[slot].kind.load(std::memory_order_relaxed);
        void* pointer = cells_[slot].pointer.load(std::memory_order_relaxed);
        Execute(kind, pointer);
        // Cleared slots go back to the producers a few lines at a time: one by one, a producer
        // waiting on a full ring would write each slot's lines while this loop reads the next.
        if (++read - released == kReleaseBatch) {
            ReleaseSlots(released, read, false);
            released = read;
        }
    }
    ReleaseSlots(released, read, true);
    if (read != first) {
        // Done means drawn: the last draw's tiles may still be running.
        if (d3d11::ID3D11DeviceContext* context = DxGetImmediateContext()) context->FinishDraws();
        drains_.fetch_add(1, std::memory_order_relaxed);
        Event_Set(&eventDone_);
    }
}

void DxRenderThread::Execute(uint8_t kind, void* pointer) {
    switch (kind) {
    case kDxRingCommandList:
        DxGfxContext_Execute(static_cast<DxGfxContext*>(pointer));
        break;
    case kDxRingBeginFrame:
        DxLatencyMarker(upscale::RENDERSUBMIT_START, FramesPresented());
        break;
    case kDxRingPresent:
        Present();
        break;
    default:
        break;
    }
}

void DxRenderThread::Present() {
    DxLatencyMarker(upscale::RENDERSUBMIT_END, FramesPresented());
    // An ended frame is a drawn one for whoever waits on it.
    if (d3d11::ID3D11DeviceContext* context = DxGetImmediateContext()) context->FinishDraws();
    framesEnded_.fetch_add(1, std::memory_order_acq_rel);
    Event_Set(&eventEndFrame_);
    DxLatencyMarker(upscale::PRESENT_START, FramesPresented());
    dxgi::IDXGISwapChain1* swapChain = DxGetSwapChain();
    const bool vsync = DxGetVSync();
    uint32_t flags = 0;
    if (!vsync && swapChain != nullptr &&
        (DxGetSwapChainDesc().Flags & dxgi::DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING) != 0)
        flags = dxgi::DXGI_PRESENT_ALLOW_TEARING;
    DxGetResourceQueue().SetActive(true);
    if (swapChain != nullptr) {
        DxWriteCapture(swapChain);
        const dxgi::HRESULT result = swapChain->Present(vsync ? 1 : 0, flags);
        if (dxgi::FAILED(result)) DxHandleLostDevice(result);
    }
    DxGetResourceQueue().SetActive(false);
    DxLatencyMarker(upscale::PRESENT_END, FramesPresented());
    framesPresented_.fetch_add(1, std::memory_order_acq_rel);
    Event_Set(&eventPresent_);
    DxPresentHousekeeping(DxGetImmediateContext());
    DxGetShaderQueue().EndFrame();
}

DxRenderThread& DxGetRenderThread() {
    // Built by its start-up row, before any thread but the main one exists.
    static DxRenderThread thread;
    return thread;
}

void DxFormatDeviceCrashMessage(char* text, size_t capacity, dxgi::HRESULT presentResult,
                                dxgi::HRESULT reason) {
    if (capacity == 0) return;
    std::snprintf(text, capacity,
                  "The graphics device crashed. This is typically caused by out of date drivers or an "
                  "overheating GPU. Please try a clean install of your GPU drivers and remove any overclocks "
                  "on your system.\n\nIf the problem persists, please contact support: %s\n\nPresent Fail: "
                  "%s\nDevice Reason: %s",
                  g_dxSupportAddress, DxPresentText(presentResult), DxReasonText(reason));
}

void DxShowDeviceCrashMessage(dxgi::HRESULT presentResult, dxgi::HRESULT reason) {
    char text[1024];
    DxFormatDeviceCrashMessage(text, sizeof(text), presentResult, reason);
    win32::MessageBoxA(nullptr, text, kDxDeviceCrashTitle, win32::MB_OK | win32::MB_TOPMOST);
}

void DxSetSupportAddress(const char* address) {
    std::snprintf(g_dxSupportAddress, sizeof(g_dxSupportAddress), "%s", address != nullptr ? address : "");
}

void DxHandleLostDevice(dxgi::HRESULT presentResult) {
    d3d11::ID3D11Device* device = DxGetDevice();
    const dxgi::HRESULT reason = device != nullptr ? device->GetDeviceRemovedReason() : dxgi::S_OK;
    const bool named = reason == dxgi::DXGI_ERROR_INVALID_CALL || reason == dxgi::DXGI_ERROR_DEVICE_REMOVED ||
                       reason == dxgi::DXGI_ERROR_DEVICE_HUNG || reason == dxgi::DXGI_ERROR_DEVICE_RESET ||
                       reason == dxgi::DXGI_ERROR_DRIVER_INTERNAL_ERROR;
    // A failure for another reason leaves the game running: its box is shown once, not per frame.
    if (named || !g_dxUnknownLossShown.exchange(true)) DxShowDeviceCrashMessage(presentResult, reason);
    switch (static_cast<uint32_t>(reason)) {
    case static_cast<uint32_t>(dxgi::DXGI_ERROR_INVALID_CALL):
        DxCrashInvalidCall();
    case static_cast<uint32_t>(dxgi::DXGI_ERROR_DEVICE_REMOVED):
        DxCrashDeviceRemoved();
    case static_cast<uint32_t>(dxgi::DXGI_ERROR_DEVICE_HUNG):
        DxCrashDeviceHung();
    case static_cast<uint32_t>(dxgi::DXGI_ERROR_DEVICE_RESET):
        DxCrashDeviceReset();
    case static_cast<uint32_t>(dxgi::DXGI_ERROR_DRIVER_INTERNAL_ERROR):
        DxCrashInternalError();
    default:
        break;
    }
}

[[gnu::noinline]] void DxCrashInvalidCall() {
    DxRaiseFatal("DxCrashInvalidCall");
}
[[gnu::noinline]] void DxCrashDeviceRemoved() {
    DxRaiseFatal("DxCrashDeviceRemoved");
}
[[gnu::noinline]] void DxCrashDeviceHung() {
    DxRaiseFatal("DxCrashDeviceHung");
}
[[gnu::noinline]] void DxCrashDeviceReset() {
    DxRaiseFatal("DxCrashDeviceReset");
}
[[gnu::noinline]] void DxCrashInternalError() {
    DxRaiseFatal("DxCrashInternalError");
}

void DxSetPresentCapture(uint64_t present, const char* path) {
    g_dxCaptureWritten.store(false, std::memory_order_relaxed);
    std::snprintf(g_dxCapturePath, sizeof(g_dxCapturePath), "%s", path != nullptr ? path : "");
    g_dxCapturePresent.store(path != nullptr && path[0] != '\0' ? present : 0, std::memory_order_release);
}

bool DxPresentCaptureWritten() {
    return g_dxCaptureWritten.load(std::memory_order_acquire);
}
