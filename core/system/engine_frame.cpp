#include "core/system/engine_frame.h"

#include <atomic>

namespace {

// Written on the main thread between the sound job's wait and the animation update; workers read it.
std::atomic<uint32_t> g_engineFrame{0};

} // namespace

uint32_t Engine_FrameNumber() {
    return g_engineFrame.load(std::memory_order_acquire);
}

void Engine_AdvanceFrameNumber() {
    g_engineFrame.fetch_add(1, std::memory_order_acq_rel);
}

void Engine_ResetFrameNumber() {
    g_engineFrame.store(0, std::memory_order_release);
}
