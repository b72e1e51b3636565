// The sound server as the engine makes it: what its update asks of the frame, the window and
// the packages.
#pragma once

class svrServerBase;

/// Installs the sound server's neighbours and makes server 11.
svrServerBase* SoundServer_Create();
/// The run report's line on the sound kit's end (after server 11 is gone).
void SoundServer_ReportShutdown();
