// The sound tags animation players crossed this frame: each posts its event on the named emitter
// of the client's game object. Runs in the sound update, after the animation update listed the
// frame's event clients.
//
//   PostAnimationSoundTags(anmServer_Get());
#pragma once

#include <cstdint>

class anmClient;
class anmServer;

namespace sound::wwise {

/// The animation server's event clients this frame (0 without a server).
uint32_t GetAnimationClientCount(const anmServer* server);
/// The index-th of them; null past the count or for a client that went.
anmClient* GetAnimationClient(const anmServer* server, uint32_t index);
/// Posts every "soundtag" event of this frame's event clients; answers how many were posted.
uint32_t PostAnimationSoundTags(const anmServer* server);

} // namespace sound::wwise
