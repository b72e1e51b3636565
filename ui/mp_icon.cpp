#include "ui/mp_icon.h"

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
