// The engine's frame counter. The main loop advances it once a frame, after the sound job's wait
// and before the animation update, so what animation and physics stamp in frame N is what the
// next sound update compares against. Unlike the frame-memory number, it does not move at the
// frame-memory swap.
//
//   if (client->eventFrame == Engine_FrameNumber()) ...   // ticked since the last advance
#pragma once

#include <atomic>
#include <cstdint>

namespace engine_detail {
// Written on the main thread between the sound job's wait and the animation update; workers read it.
extern std::atomic<uint32_t> g_engineFrame;
} // namespace engine_detail

/// The current engine frame. Any thread. Inline: every hit record stamps it.
inline uint32_t Engine_FrameNumber() {
    return engine_detail::g_engineFrame.load(std::memory_order_acquire);
}
/// One more frame (the main loop's AdvanceFrameNumber stage). Main thread.
void Engine_AdvanceFrameNumber();
/// Back to 0 (a fresh start of the frame loop; tests). Main thread.
void Engine_ResetFrameNumber();
