/*
 * Supplies the particle keep-alive count to game objects, runs the particle pass for a frame, and
 * formats that pass's totals for the run report.
 */
#include "app/services/particle_services.h"

#include "app/boot/run_report.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/object_seams.h"
#include "platform/time/frame_clock.h"
#include "render/ren/scene/ren_particle_clients.h"
#include "render/ren/scene/ren_particle_server.h"

#include <algorithm>
#include <cstdio>

void ParticleServices_Install() {
    goObjectSeamHooks hooks = goObjectSeams_Installed();
    hooks.particleKeepAlive = [](const goClient* client) { return particle::ptcClient_GetKeepAliveCount(client); };
    goObjectSeams_Install(&hooks);
}

void ParticleServices_UpdateAndEmit() {
    // The cast gives null for a missing server as well as for one of another type, so both skip
    // the frame.
    auto* server = dynamic_cast<particle::Server*>(svrGetServer(particle::kServerId));
    if (server == nullptr || !particle::GetMemory()->built) return;
    particle::Server_BeginFrame();
    static particle::FrameData frame; // function-local: reused every frame
    frame.slotCounter.store(0);
    frame.reservedBytes.store(0);
    // Counts the passes run, not the game's frames: a skipped call leaves it unchanged, while the
    // two counters above restart at zero each pass.
    ++frame.frameNumber;
    particle::UpdateAndEmit(server, &frame, WorldTimeFactor == 0.0f);
}

size_t ParticleServices_FormatReport(uint32_t frameNumber, char* out, size_t capacity) {
    if (capacity == 0) return 0;
    out[0] = '\0';
    const particle::FrameReport& r = particle::LastFrameReport();
    if (r.systems == 0) return 0;
    const int n = std::snprintf(out, capacity, "frame %u: particles: %u live system%s, %u updated, %u emitted, %u block%s held",
                                frameNumber, r.systems, r.systems == 1 ? "" : "s", r.updated, r.emitted, r.blocks,
                                r.blocks == 1 ? "" : "s");
    // snprintf returns the length it wanted, not what fitted: 200 wanted with a capacity of 160
    // gives 159, and an encoding error gives 0.
    return n > 0 ? std::min(size_t(n), capacity - 1) : 0;
}

void ParticleServices_Report(uint32_t frameNumber) {
    if (frameNumber % kRunReportFramesPerLine != 0) return;
    char line[160];
    if (ParticleServices_FormatReport(frameNumber, line, sizeof line) != 0) RunReport_Line("%s", line);
}
