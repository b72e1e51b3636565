// The voice arbitrator's view of a speaker's emitter: a line's event is the kind 1 record of its
// name hash, timed and stopped on the emitter. Main thread.
#pragma once

struct AudioArbitratorHost;

namespace sound::wwise {

/// Fills the host's event operations; the emitters the host hands out are WwiseEmitters.
void FillVoiceArbitrationEvents(AudioArbitratorHost* host);

} // namespace sound::wwise
