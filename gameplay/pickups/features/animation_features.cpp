/*
 * Finds the object a feature acts on, then drives its animation client or its skeleton.
 * PlayAnimationFeature keeps its target as an id and resolves object and client again at each use,
 * while the two packed animation locations are kept once found. Stopping and starting go through
 * two helpers that share one scratch buffer of players. Activate returns true even when a piece is
 * missing; Update then retries while the target is 0 or the joint has not been shown.
 */
#include "gameplay/pickups/features/animation_features.h"

#include "anim/anm_anim_set.h"
#include "anim/anm_client.h"
#include "anim/anm_skeleton.h"
#include "anim/tree/anm_node.h"
#include "anim/tree/anm_player.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/go_attachment_set.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/go_client_types.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameplay/pickups/features/feature_fx_host.h"
#include "gameplay/pickups/pickup_slots.h"

#include <algorithm>
#include <vector>

namespace pickup {

namespace {

goSoldier* AnimatedHolderOf(const goCreatureController* controller) {
    return controller != nullptr ? controller->creature : nullptr;
}

const attachment::AttachmentSystem* AttachmentsOf(const goSoldier* holder) {
    return holder != nullptr ? static_cast<const attachment::AttachmentSystem*>(holder->attachmentSystem)
                             : nullptr;
}

/// The object of the holder's throwable whose AttachName is the hash; null.
goGameObject* ThrowableObject(const goSoldier* holder, uint64_t attachName) {
    const attachment::AttachmentSystem* system = AttachmentsOf(holder);
    const attachment::tAttachment* found =
        system != nullptr ? system->FindThrowableByName(attachName) : nullptr;
    return found != nullptr ? found->object : nullptr;
}

/// A start's players, kept between calls: one start can hand back hundreds.
std::vector<anmPlayer*>& StartedPlayers() {
    // One buffer serves both the play and the stop helper, so its contents hold only until the
    // next call of either.
    static std::vector<anmPlayer*> players;
    return players;
}

} // namespace

uint32_t PlayAnimation_Play(anmClient* client, int32_t location, uint8_t timeScaleBehavior) {
    if (client == nullptr || location < 0) return 0;
    std::vector<anmPlayer*>& players = StartedPlayers();
    // PlayAnim writes through the raw pointer, so the vector needs its full length first; after
    // the first call this resize changes nothing.
    players.resize(kPlayAnimationPlayers);
    const uint32_t started = client->PlayAnim(location, players.data(), kPlayAnimationPlayers, true, false,
                                              -1.0f, kAnmCurveLinear);
    for (uint32_t i = 0; i < started; ++i) {
        // A held player is removed after the time it has left: a 2.0 long clip standing at 0.5
        // gets 1.5, and one already past its end gets 0 instead of a negative delay.
        anmPlayer* player = players[i];
        if (player == nullptr) continue;
        // A play-once player would hold its last pose for good: it ends at the clip's end.
        if ((player->flags & kAnmPlayerHold) != 0)
            player->RemoveAfter(std::max(player->Duration() - player->time, 0.0f));
        if (timeScaleBehavior == kTimeScaleIgnoreSlowdown) player->flags |= kAnmPlayerClientClock;
    }
    return started;
}

void PlayAnimation_Stop(anmClient* client, int32_t location) {
    if (client == nullptr || location < 0) return;
    std::vector<anmPlayer*>& players = StartedPlayers();
    players.resize(kPlayAnimationPlayers);
    int32_t count = 0;
    client->FindAnimPlayers(location, -1, players.data(), kPlayAnimationPlayers, &count);
    // The second bound keeps the loop inside the buffer should the reported count be larger than
    // it.
    for (int32_t i = 0; i < count && i < kPlayAnimationPlayers; ++i) {
        anmPlayer* player = players[i];
        // A player already timed or finished is skipped, so the ending it has is not replaced by
        // an immediate one.
        if (player != nullptr && (player->flags & (kAnmNodeTimed | kAnmNodeFinished)) == 0)
            player->RemoveAfter(0.0f);
    }
}

PlayAnimationFeature::PlayAnimationFeature(goCreatureController* controller_,
                                           const dc::tPlayAnimationFeature* definition_)
    : controller(controller_), definition(definition_) {}

// A throwable matching AttachName wins, and ChildObjectName is then ignored. Without a match the
// holder's object is used, or its child when one is named. If no object results, target becomes 0,
// which makes Update run Activate again.
void PlayAnimationFeature::ResolveTarget() {
    goSoldier* holder = AnimatedHolderOf(controller);
    goGameObject* object =
        definition->AttachName != 0 ? ThrowableObject(holder, definition->AttachName) : nullptr;
    if (object == nullptr && holder != nullptr) {
        object = holder->gameObject;
        if (object != nullptr && definition->ChildObjectName != 0)
            object = goGameObject_FindClientByNameHash(object, definition->ChildObjectName, 0);
    }
    target = object != nullptr ? GameObjectId_Of(object) : 0;
}

anmClient* PlayAnimationFeature::ResolveAnims() {
    goGameObject* object = target != 0 ? GameObjectId_ResolveWhole(target) : nullptr;
    // With an IconName the target only serves to ask the host for the icon's object, and the
    // client is taken from that. Without the callback there is no client.
    if (object != nullptr && definition->IconName != 0)
        object = FeatureFx_Host().markerIcon != nullptr
                     ? FeatureFx_Host().markerIcon(object, definition->IconName)
                     : nullptr;
    animation = object != nullptr ? anmClient_OfObject(object) : nullptr;
    if (animation == nullptr || animation->set == nullptr) return animation;
    anmAnimLocation where{};
    // A location is looked up only while negative: once found it is kept, even if a later call
    // resolves another client, and a failed lookup is repeated on the next call.
    if (applyLocation < 0 && definition->ApplyAnimation != 0 &&
        animation->set->FindAnimLocation(&where, definition->ApplyAnimation))
        applyLocation = int32_t(where.Packed());
    if (removeLocation < 0 && definition->RemoveAnimation != 0 &&
        animation->set->FindAnimLocation(&where, definition->RemoveAnimation))
        removeLocation = int32_t(where.Packed());
    return animation;
}

bool PlayAnimationFeature::Activate() {
    ResolveTarget();
    anmClient* client = ResolveAnims();
    if (client != nullptr && applyLocation >= 0) {
        // The remove animation may still be running from an earlier Deactivate, so it is ended
        // before the apply one starts. If it was never found, its location is -1 and the stop does
        // nothing.
        PlayAnimation_Stop(client, removeLocation);
        PlayAnimation_Play(client, applyLocation, definition->TimeScaleBehavior);
    }
    return true;
}

bool PlayAnimationFeature::Deactivate() {
    // A feature whose target was never found skips the lookup and ends without playing its remove
    // animation.
    anmClient* client = target != 0 ? ResolveAnims() : nullptr;
    if (client != nullptr && removeLocation >= 0) {
        PlayAnimation_Stop(client, applyLocation);
        PlayAnimation_Play(client, removeLocation, definition->TimeScaleBehavior);
    }
    return true;
}

int32_t PlayAnimationFeature::Update(int32_t) {
    // Activate both resolves and plays, so nothing more is due in this update. A target that was
    // found but has no client is not retried here unless the feature names an icon.
    if (target == 0) {
        Activate();
        return 1;
    }
    if (definition->IconName == 0) return 1;
    anmClient* client = ResolveAnims();
    if (client == nullptr || applyLocation < 0 || client->set == nullptr) return 1;
    // Splits the packed location back into its two 16-bit halves: 0x00030007 gives 7 for the first
    // field and 3 for the second.
    anmAnimLocation where{uint16_t(applyLocation & 0xFFFF), uint16_t(uint32_t(applyLocation) >> 16)};
    const anmAnimEntry* clip = client->set->GetAnimationAt(where);
    // A looping clip does not run out, so only the others need the restart check below.
    if (clip == nullptr || (clip->flags & kAnmEntryLoop) != 0) return 1;
    int32_t playing = 0;
    // Room for one player is enough, since only the count is read.
    anmPlayer* one = nullptr;
    client->FindAnimPlayers(applyLocation, -1, &one, 1, &playing);
    // An icon animation that has run out starts again.
    if (playing == 0) PlayAnimation_Play(client, applyLocation, definition->TimeScaleBehavior);
    return 1;
}

ShowJointFeature::ShowJointFeature(goCreatureController* controller_,
                                   const dc::tShowJointFeature* definition_)
    : controller(controller_), definition(definition_) {}

// The first name set in the definition decides where the model comes from. Unlike ResolveTarget, a
// named throwable or attachment that is missing does not fall back to the holder: the call fails
// and Update can try again.
bool ShowJointFeature::Apply(bool show) {
    goSoldier* holder = AnimatedHolderOf(controller);
    if (holder == nullptr) return false;
    goGameObject* model = nullptr;
    if (definition->AttachName != 0) {
        model = ThrowableObject(holder, definition->AttachName);
    } else if (definition->AttachmentName != 0) {
        for (attachment::AttachmentIter it = attachment::AttachmentIter_Begin(AttachmentsOf(holder), 0);
             !it.AtEnd(); it.Next()) {
            goGameObject* object = it.Current()->object;
            const char* name = object != nullptr ? object->GetName() : nullptr;
            // The definition holds a hash, so each attachment's name is hashed without regard to
            // case; the first match in iteration order is taken.
            if (name != nullptr && StringHash64NoCase(name) == definition->AttachmentName) {
                model = object;
                break;
            }
        }
    } else {
        model = holder->gameObject;
    }
    if (model == nullptr) return false;
    anmSkeleton* skeleton = model->skeleton;
    // Only showing swaps the material; Apply(false) leaves it as it is.
    if (show && definition->SwapMaterialName != 0) {
        // The slots' own swaps first, so that this one lands on top of them.
        if (controller->inventory != nullptr) PickupSlots_RefreshMaterialSwapJoints(controller->inventory);
        if (skeleton != nullptr) skeleton->SetVariantByHash(definition->SwapMaterialName);
    }
    // The swap has already been made if the joint turns out to be missing, so each retry from
    // Update makes it again.
    const int32_t joint = skeleton != nullptr ? skeleton->FindJointByHash(definition->Name) : -1;
    // A null skeleton also ends up here as -1, which is what protects the call below.
    if (joint < 0) return false;
    skeleton->SetJointVisible(joint, show);
    if (FeatureFx_Host().setAttachedVisible != nullptr)
        FeatureFx_Host().setAttachedVisible(model, joint, show);
    return true;
}

bool ShowJointFeature::Activate() {
    shown = Apply(true) ? 1 : 0;
    return true;
}

bool ShowJointFeature::Deactivate() {
    (void)Apply(false);
    return true;
}

int32_t ShowJointFeature::Update(int32_t) {
    // Once shown is 1 the joint is left alone, so if other code hides it, it stays hidden until
    // the next Activate.
    if (shown == 0) shown = Apply(true) ? 1 : 0;
    return 1;
}

} // namespace pickup
