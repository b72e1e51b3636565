#include "sound/anim_sound_tags.h"

#include "anim/anm_client.h"
#include "anim/anm_events.h"
#include "anim/anm_server.h"
#include "sound/emitter.h"

#include <cstring>

namespace sound::wwise {

uint32_t GetAnimationClientCount(const anmServer* server) {
    return server != nullptr ? server->EventClientCount() : 0;
}

anmClient* GetAnimationClient(const anmServer* server, uint32_t index) {
    return index < GetAnimationClientCount(server) ? server->EventClient(index) : nullptr;
}

uint32_t PostAnimationSoundTags(const anmServer* server) {
    uint32_t posted = 0;
    const uint32_t clients = GetAnimationClientCount(server);
    for (uint32_t c = 0; c < clients; ++c) {
        const anmClient* client = GetAnimationClient(server, c);
        if (client == nullptr || client->gameObject == nullptr) continue;
        const anmEvent* events = client->GetFrameEvents();
        const uint32_t count = client->GetFrameEventCount();
        for (uint32_t i = 0; events != nullptr && i < count; ++i) {
            const anmTag* tag = events[i].tag;
            // The set's load check keeps a linked block whole inside the set.
            if (tag == nullptr || tag->type != kAnmTagSound || tag->data == nullptr) continue;
            anmSoundTagData payload;
            std::memcpy(&payload, tag->data, sizeof payload);
            WwiseEmitter* emitter = OwnerEmitter(client->gameObject, payload.emitterHash);
            if (emitter == nullptr) continue;
            const SoundEventClient* event =
                FindEventClient(payload.eventHash, 1, OwnerPackage(client->gameObject));
            if (event != nullptr && emitter->PostEvent(event, false, 1, 0) != nullptr) ++posted;
        }
    }
    return posted;
}

} // namespace sound::wwise
