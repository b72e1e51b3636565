// The sound server as the engine makes it: what its update asks of the frame, the window and
// the packages.
#pragma once

#include <cstdint>

class svrServerBase;

/// Installs the sound server's neighbours and makes server 11.
svrServerBase* SoundServer_Create();
/// The game parameters' creature neighbours (SoundServer_Create installs them): a creature's
/// current target is its move system's target.
void SoundServer_InstallGameParameters();
/// After the frame's sound job: the frame the black screen ended, and the sample lantern's
/// emitter ("GO_Lantern"): a line at its first post, then once a second its posts so far, the
/// kit's playing instances and the frame's mix peak. The first frame clears what a run before
/// it saw.
void SoundServer_ReportFrame(uint32_t frame);
/// The frame of the lantern's first post and the black screen's end (0: not yet), and its
/// posts so far; kept after shutdown.
struct SampleLanternSound {
    uint32_t firstPostFrame = 0;
    uint32_t blackScreenEndedFrame = 0;
    uint32_t posts = 0;
};
SampleLanternSound SoundServer_SampleLantern();
/// The run report's line on the sound kit's end (after server 11 is gone).
void SoundServer_ReportShutdown();
