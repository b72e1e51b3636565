// The render thread: the one thread that uses the immediate context while the game runs. The
// main thread hands it each frame through a 512-entry ring (begin-frame marker, command lists,
// present); it executes them in order, presents, and runs the per-present housekeeping. The
// frame counters keep framesPresented <= framesEnded <= framesBegun.
//
//   DxRenderThread& thread = DxGetRenderThread();
//   thread.SubmitBeginFrame();
//   thread.SubmitCommandList(mainContext);
//   thread.SubmitPresent();
//   thread.WaitFrameLatency(false); // at most one frame unpresented
#pragma once

#include "core/threads/critical_section.h"
#include "core/threads/event.h"
#include "core/threads/thread.h"
#include "shim/d3d11/hresult.h"

#include <atomic>
#include <cstdint>

struct DxGfxContext;

/// Entry kinds of the ring.
enum eDxRingEntry : uint8_t {
    kDxRingEmpty = 0,
    kDxRingCommandList = 1, // a graphics context whose list is executed
    kDxRingBeginFrame = 2,  // pointer value 1
    kDxRingPresent = 3,     // pointer value 1
};

class DxRenderThread {
public:
    static constexpr uint32_t kRingSize = 512;
    static constexpr uint32_t kRingMask = kRingSize - 1;
    static constexpr int32_t kStackSize = 64 * 1024;
    static constexpr uint32_t kIdleWaitMs = 4;
    static constexpr uint32_t kFrameWaitMs = 16;
    static constexpr uint32_t kStopWaitMs = 2000;

    DxRenderThread();
    ~DxRenderThread();
    DxRenderThread(const DxRenderThread&) = delete;
    DxRenderThread& operator=(const DxRenderThread&) = delete;

    // Submission: any thread, no lock, no allocation. A full ring makes the producer spin a
    // little, yield a while, then sleep until slots are released. The thread is signalled when
    // it may be waiting (not for entries it will see anyway).
    void Submit(uint8_t kind, void* pointer);
    void SubmitCommandList(DxGfxContext* context);
    /// Submits, then (unless `skip`) waits as WaitFrameLatency does.
    void SubmitCommandListAndWait(DxGfxContext* context, bool skip);
    /// Counts a frame begun, then queues the begin-frame marker.
    void SubmitBeginFrame();
    void SubmitPresent();

    // Waits (main thread): each re-tests its condition after every timed wait.
    /// Until every submitted entry was consumed.
    void WaitIdle();
    /// Until framesPresented = framesBegun.
    void WaitAllPresented();
    /// Until framesBegun - framesPresented <= 1; at once when `skip`.
    void WaitFrameLatency(bool skip);
    /// Until framesBegun - framesPresented <= n; returns framesPresented.
    uint64_t WaitFramesInFlight(uint64_t n);
    /// Until framesBegun - framesEnded <= 1.
    void WaitEndFrame();

    /// Starts the thread "DxRenderThread" (64 KiB stack); false when it could not start.
    bool Start();
    /// Sets the quit flag, wakes the thread and waits up to 2 s for it. True when the thread has
    /// ended (or never ran); false while it is still inside its work.
    bool Stop();
    bool IsRunning() const { return started_; }
    /// True on the render thread itself.
    bool IsCurrentThread() const;

    /// One turn of the thread: waits for work, then drains the ring in order. The thread's loop
    /// calls it; tests may call it on their own thread instead of starting the thread.
    void ProcessQueue();

    /// The priority the thread runs at (re-applied by the thread when it changes).
    void SetPriority(int priority) { priority_.store(priority, std::memory_order_relaxed); }
    int Priority() const { return priority_.load(std::memory_order_relaxed); }

    uint64_t FramesBegun() const { return framesBegun_.load(std::memory_order_acquire); }
    uint64_t FramesEnded() const { return framesEnded_.load(std::memory_order_acquire); }
    uint64_t FramesPresented() const { return framesPresented_.load(std::memory_order_acquire); }
    uint32_t ReadIndex() const { return readIndex_.load(std::memory_order_acquire); }
    uint32_t WriteIndex() const { return writeIndex_.load(std::memory_order_acquire); }
    /// How many times the ring was found drained (mEventDone signals).
    uint64_t DrainCount() const { return drains_.load(std::memory_order_relaxed); }

    /// Back to the constructed state: counters, ring and quit flag cleared. Not while running.
    void Reset();

private:
    static void ThreadMain(void* self);
    void Execute(uint8_t kind, void* pointer);
    /// A full ring: until `ticket`'s slot is free or, unless the ticket is `held` (taken by an
    /// add), another producer took it; returns the write index then.
    [[gnu::noinline]] uint32_t WaitForRoom(uint32_t ticket, bool held);
    /// Frees the slots of tickets [from, to) and moves the read index to `to`; wakes producers
    /// asleep on a full ring when `wake` or a quarter of the ring was freed since the last wake.
    void ReleaseSlots(uint32_t from, uint32_t to, bool wake);
    void Present();
    bool WaitOn(sysEvent* event, uint32_t milliseconds);

    sysThread thread_{};
    std::atomic<int> priority_;
    sysEvent eventAdd_;
    sysEvent eventDone_;
    sysEvent eventEndFrame_;
    sysEvent eventPresent_;
    sysCriticalSection lock_; // kept with the record; no operation takes it
    std::atomic<uint8_t> quit_{0};
    bool started_ = false;
    // Every producer reads it after each entry: on a line the consumer writes only around a
    // sleep.
    alignas(64) std::atomic<bool> waiting_{false}; // the consumer may be asleep on eventAdd_

    // Slot s is free for ticket t when sequence[s] == t, holds ticket t's entry when it is t + 1.
    // The write index counts the tickets taken; a ticket is taken by exchange only while its
    // slot is free, by an add only while half the ring is.
    // An entry's words share one 16-byte cell: a producer's store and the consumer's read of an
    // entry touch one line, not one in each of three arrays.
    struct Cell {
        std::atomic<uint32_t> sequence;
        std::atomic<uint8_t> kind;
        std::atomic<void*> pointer;
    };
    alignas(64) Cell cells_[kRingSize];
    static constexpr uint32_t kCellsPerLine = 64 / sizeof(Cell);
    static constexpr uint32_t kLines = kRingSize / kCellsPerLine;
    /// Consecutive tickets fall on consecutive lines: producers storing neighbouring entries at
    /// once do not write one line, and the consumer still walks the cells line after line.
    static constexpr uint32_t SlotOf(uint32_t ticket) {
        return (ticket % kLines) * kCellsPerLine + (ticket / kLines) % kCellsPerLine;
    }
    // The producers' index and the consumer's each on a line of its own: a store of the one
    // would take the line from under every producer's increment of the other.
    alignas(64) std::atomic<uint32_t> readIndex_{0};
    uint32_t woken_ = 0; // the read index at the last wake of the producers (consumer only)
    alignas(64) std::atomic<uint32_t> writeIndex_{0}; // tickets handed out
    alignas(64) std::atomic<uint64_t> framesBegun_{0};
    std::atomic<uint64_t> framesEnded_{0};
    std::atomic<uint64_t> framesPresented_{0};
    std::atomic<uint64_t> drains_{0};
};

/// The process's render thread record.
DxRenderThread& DxGetRenderThread();

/// The lost-device path of a failed present: reads the device's removed reason, shows the
/// device-crash box and stops through the routine of that reason. For any other reason it
/// returns (after showing the box once per process). Render thread.
void DxHandleLostDevice(dxgi::HRESULT presentResult);
/// Formats the device-crash message into `text` (at most `capacity` bytes, terminated).
void DxFormatDeviceCrashMessage(char* text, size_t capacity, dxgi::HRESULT presentResult,
                                dxgi::HRESULT reason);
/// Formats the message and shows it in the top-most box "Wyr: D3D Device Crash".
void DxShowDeviceCrashMessage(dxgi::HRESULT presentResult, dxgi::HRESULT reason);
/// The support address shown in the device-crash message (a product setting). Main thread.
void DxSetSupportAddress(const char* address);

/// One routine per removal reason, so crash reports tell them apart by their stack.
[[noreturn]] void DxCrashInvalidCall();
[[noreturn]] void DxCrashDeviceRemoved();
[[noreturn]] void DxCrashDeviceHung();
[[noreturn]] void DxCrashDeviceReset();
[[noreturn]] void DxCrashInternalError();

/// Writes the back buffer shown by present number `present` (1, 2, ...; counted by this
/// thread) to `path` as PNG just before that present; 0 or a null path turns it off. Main
/// thread, before the frame is handed over.
void DxSetPresentCapture(uint64_t present, const char* path);
/// True once the requested capture was written.
bool DxPresentCaptureWritten();
