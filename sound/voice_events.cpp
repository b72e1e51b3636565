/*
 * Plugs three lambdas into the arbitrator's host. The two queries first look up the event's kind 1
 * record and answer false or zero without one; the stop hands the hash to the emitter as it is.
 */
#include "sound/voice_events.h"

#include "gameplay/voice/audio_arbitrator.h"
#include "sound/emitter.h"

namespace sound::wwise {

namespace {

// The cast checks nothing: the pointer must already be a WwiseEmitter.
WwiseEmitter* Emitter(void* emitter) {
    return static_cast<WwiseEmitter*>(emitter);
}

} // namespace

void FillVoiceArbitrationEvents(AudioArbitratorHost* host) {
    host->eventPlaying = [](void* emitter, uint64_t event) {
        const SoundEventClient* client = FindEventClient(event, 1);
        return client != nullptr && Emitter(emitter)->IsEventPlaying(client);
    };
    // Milliseconds; -1 (not known yet) reads as no time.
    host->eventTimeMs = [](void* emitter, uint64_t event) {
        const SoundEventClient* client = FindEventClient(event, 1);
        return client != nullptr ? Emitter(emitter)->GetEventTime(client) : 0.0f;
    };
    host->stopEvent = [](void* emitter, uint64_t event) { Emitter(emitter)->StopEventByHash(event); };
}

} // namespace sound::wwise
