/*
 * Starts an icon's animation on the animation client of its game object and returns the client's
 * count of players started. Asking by name hash only finds the number first, then takes the same
 * path as asking by number.
 */
#include "ui/mp_icon.h"

#include "anim/anm_anim_set.h"
#include "anim/anm_anim_system.h"
#include "anim/anm_client.h"

namespace {

// An icon's animation plays on each of its data animators; more than this is not an icon.
constexpr int32_t kIconPlayers = 8;

} // namespace

uint32_t MPIcon_PlayAnim(goGameObject* icon, const MPIconAnimRequest& request) {
    anmClient* client = icon != nullptr ? anmClient_OfObject(icon) : nullptr;
    if (client == nullptr) return 0;
    anmPlayer* players[kIconPlayers];
    return client->PlayAnim(request.animation, players, kIconPlayers, true, false, -1.0f, kAnmCurveLinear);
}

uint32_t MPIcon_PlayAnimByHash(goGameObject* icon, uint64_t nameHash, const MPIconAnimRequest& request) {
    anmClient* client = icon != nullptr ? anmClient_OfObject(icon) : nullptr;
    const int32_t flat = anmState_FindAnimation(client, nameHash);
    if (flat < 0) return 0;
    MPIconAnimRequest numbered = request;
    // The search gives a flat index, while playing takes an animation id.
    numbered.animation = client->set->FlatToId(static_cast<uint32_t>(flat));
    return MPIcon_PlayAnim(icon, numbered);
}
