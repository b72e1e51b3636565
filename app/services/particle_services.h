// The particle module's part in the frame and in the game objects: the keep-alive count the
// objects read before they deactivate a particle client, the frame's update-and-emit stage and
// its run-report line. Main thread.
#pragma once

#include <cstddef>
#include <cstdint>

/// The keep-alive count of particle clients for the game objects.
void ParticleServices_Install();
/// The frame's update-and-emit stage over the particle server's systems (paused while the world
/// is), after the server's frame start.
void ParticleServices_UpdateAndEmit();
/// "frame N: particles: S live systems, U updated, E emitted, B blocks held" of the last frame into
/// `out` (always terminated); 0 when no system is live.
size_t ParticleServices_FormatReport(uint32_t frame, char* out, size_t capacity);
/// That line once every run-report period.
void ParticleServices_Report(uint32_t frame);
