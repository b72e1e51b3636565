/*
 * Holds the shared frame counter and its writers, whose release order pairs with
 * Engine_FrameNumber's acquire load.
 */
#include "core/system/engine_frame.h"

#include <atomic>

std::atomic<uint32_t> engine_detail::g_engineFrame{0};

using engine_detail::g_engineFrame;

void Engine_AdvanceFrameNumber() {
    g_engineFrame.fetch_add(1, std::memory_order_acq_rel);
}

void Engine_ResetFrameNumber() {
    g_engineFrame.store(0, std::memory_order_release);
}
