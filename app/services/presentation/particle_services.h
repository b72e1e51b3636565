// The particle module's part in the frame and in the game objects: the keep-alive count the
// objects read before they deactivate a particle client, the frame's job graph kick and wait and
// its run-report line. Main thread.
#pragma once

#include <cstddef>
#include <cstdint>

class wadContext;

/// The keep-alive count of particle clients for the game objects.
void ParticleServices_Install();
/// A loaded package's mini-model systems link the render models of the objects they name; then
/// every system's materials (and its mini models' part materials) mark their textures preferred.
void ParticleServices_LinkMiniModels(wadContext* package);
/// The renderer's kick of the particle frame jobs over the particle server's systems (paused
/// while the world is), with the main view as the frame's camera and its one view.
void ParticleServices_KickFrameJobs();
/// The wait for the four particle stages; the frame update runs it before any particle write.
void ParticleServices_WaitFrameJobs();
/// "frame N: particles: S live systems, U updated, E emitted, B blocks held" of the last frame into
/// `out` (always terminated); 0 when no system is live.
size_t ParticleServices_FormatReport(uint32_t frame, char* out, size_t capacity);
/// That line once every run-report period.
void ParticleServices_Report(uint32_t frame);
