/*
 * Gives the effect monitor typed access to an effect object's clients: helpers compare a client's
 * ids before casting it and answer null, zero or false for one that does not fit. The emitter and
 * system views hand out pointers into the live state, so a write through them lands in the client
 * itself. The game's and photo mode's installs each start from the hooks already in place and
 * replace their own entries, so either may run first. The move to the pause context works through
 * the servers' context stacks, so its pushes and pops must stay paired.
 */
#include "app/services/creatures/effect_clients.h"

#include "anim/anm_client.h"
#include "anim/anm_server.h"
#include "anim/tree/anm_node.h"
#include "core/system/debug_output.h"
#include "engine/physics/collision_client.h"
#include "framework/server/svr_client_block.h"
#include "gameobjects/go_client.h"
#include "gameobjects/go_script.h"
#include "gameobjects/go_script_server.h"
#include "gameobjects/server/go_server.h"
#include "render/fx/particles/particle_emitter_record.h"
#include "render/ren/lights/ren_light_clients.h"
#include "render/ren/scene/ren_particle_clients.h"
#include "render/ren/scene/ren_particle_server.h"
#include "render/streaming/ren_model.h"
#include "script/effects/effect_monitor.h"
#include "ui/ui_frame.h"

#include <cmath>

namespace {

namespace eo = particle::emitter_offsets;

// Both ids must match because the static casts behind this test check nothing themselves. A null
// client fails here, so the callers need no null test of their own.
bool FxcIsClient(const goClient* client, int32_t server, int32_t kind) {
    return client != nullptr && int32_t(client->ServerId()) == server && int32_t(client->Kind()) == kind;
}

particle::Emitter* FxcAsEmitter(goClient* client) {
    if (!FxcIsClient(client, particle::kServerId, particle::kKindEmitter)) return nullptr;
    // The cast steps through each class in turn so that any offset between the bases is applied;
    // reinterpreting the goClient pointer directly could land on the wrong address.
    return static_cast<particle::Emitter*>(
        static_cast<dc::ClientBase*>(static_cast<goAttachmentClient*>(client)));
}

particle::System* FxcAsSystem(goClient* client) {
    if (!FxcIsClient(client, particle::kServerId, particle::kKindSystem)) return nullptr;
    return static_cast<particle::System*>(
        static_cast<dc::ClientBase*>(static_cast<goAttachmentClient*>(client)));
}

float* FxcLightIntensity(goClient* client) {
    if (!FxcIsClient(client, kRenLightServerId, kRenLightKindLight)) return nullptr;
    // This is the address of the light's own scale, not a copy, so it must not be kept beyond the
    // light's life.
    return &static_cast<SmLightClient*>(client)->intensityScale;
}

uint8_t* FxcModelPhotoByte(goClient* client) {
    if (!FxcIsClient(client, kRenModelServerId, kRenModelKindModel)) return nullptr;
    return &static_cast<renModel*>(client)->visible;
}

void FxcSetCollisionEnabled(goClient* client, bool enabled) {
    // Only the server is compared, not the kind, so the cast below relies on each client of the
    // collision server being a CollisionClient.
    if (client == nullptr || client->ServerId() != kCollisionServerId) return;
    static_cast<CollisionClient*>(client)->SetCollisionEnabled(enabled);
}

anmClient* FxcAsAnimation(goClient* client) {
    return client != nullptr && client->ServerId() == kAnmServerId ? static_cast<anmClient*>(client)
                                                                   : nullptr;
}

} // namespace

// The monitor's loop is the emitter's burst schedule: the burst count is the loop count, the
// first burst's delay the duration, the interval the period; a pending burst adds loops. A muted
// emitter never advances its schedule, so it counts as spent from the start (one-shot).
bool EffectClients_ViewEmitter(goClient* client, fxEmitterView* out) {
    particle::Emitter* emitter = FxcAsEmitter(client);
    // On a refusal the view is left untouched, so a caller may read it only after a true result.
    if (emitter == nullptr || out == nullptr) return false;
    const particle::EmitterRecord record = emitter->Record();
    particle::EmitterState& s = emitter->state;
    out->loopCount = record.i32(eo::BurstCount);
    out->duration = record.f32(eo::BurstStart);
    out->period = record.f32(eo::BurstInterval);
    out->oneShot = record.flag(eo::Mute) ? 1 : 0;
    // The four values above are copies taken from the record at this call; these five are pointers
    // into the emitter's state. The view therefore follows the running schedule, but is valid only
    // while the emitter lives.
    out->extraLoops = &s.pendingBurst;
    out->multiplier = &s.burstMultiplier;
    out->emissions = &s.burstsDone;
    out->intensity = &s.emissionScale;
    out->remaining = &s.timeToNextBurst;
    return true;
}

bool EffectClients_ViewParticleGroup(goClient* client, fxParticleGroupView* out) {
    particle::System* system = FxcAsSystem(client);
    if (system == nullptr || out == nullptr) return false;
    out->tint = system->tint;
    // The state goes out by address so that the monitor can change it, while the live count below
    // is a snapshot that has to be fetched again by a new view.
    out->state = &system->state;
    // Its particles live on the GPU while it holds blocks; a block goes once all in it died.
    out->liveCount = particle::ptcClient_GetKeepAliveCount(client);
    return true;
}

bool EffectClients_AnyEmitterRunning(goClient* const* clients, int32_t count) {
    // Clients that are not emitters are passed over, and an empty list answers false. The order
    // inside the condition matters: the view is filled only if the first call succeeds, and
    // EmitterRunning must not see an unfilled one.
    for (int32_t i = 0; i < count; ++i) {
        fxEmitterView view;
        if (EffectClients_ViewEmitter(clients[i], &view) && effect_monitor_detail::EmitterRunning(view))
            return true;
    }
    return false;
}

void EffectClients_RestartEmitter(goClient* client) {
    if (particle::Emitter* emitter = FxcAsEmitter(client)) emitter->Restart();
}

int32_t EffectClients_StartFirstAnimation(goClient* animation, anmPlayer** out, int32_t capacity,
                                          float* clipLength) {
    // Cleared before the checks so that the early return still leaves a defined length.
    if (clipLength != nullptr) *clipLength = 0.0f;
    anmClient* client = FxcAsAnimation(animation);
    if (client == nullptr || client->set == nullptr) return 0;
    // Id -1 is the set's first entry: the first of its first group that has one.
    const uint32_t started =
        client->PlayAnim(-1, out, capacity > 0 ? capacity : 0, true, true, -1.0f, kAnmCurveLinear);
    // Measured after the start, because the length is taken from the players in the client's tree
    // and the new ones are there only once PlayAnim has run.
    if (clipLength != nullptr) *clipLength = anmNode_MaxPlayerClipLength(&client->root);
    return int32_t(started);
}

float EffectClients_MaxClipLength(goClient* animation) {
    anmClient* client = FxcAsAnimation(animation);
    return client != nullptr ? anmNode_MaxPlayerClipLength(&client->root) : 0.0f;
}

void EffectClients_SetAnimationTime(goClient* animation, float time) {
    anmClient* client = FxcAsAnimation(animation);
    if (client != nullptr && std::isfinite(time)) client->root.SetTime(time);
}

void EffectClients_TickAnimation(goClient* animation, float frameTime) {
    anmClient* client = FxcAsAnimation(animation);
    // Only NaN and the infinities are stopped here; a zero or negative step is passed on to the
    // client.
    if (client != nullptr && std::isfinite(frameTime)) client->TickBy(frameTime);
}

namespace {

// The context's own part for a component server, or null.
svrContextBase* FxcComponentOf(svrContextBase* context, uint8_t serverId) {
    // The walk has no early exit, so the null test on this variable is what keeps the first match.
    // The IsContext test has to stay, as it is what justifies the cast to a context.
    svrContextBase* found = nullptr;
    svrForEachComponent(context->componentBlocks, [&](svrClient* c, svrServerBase*, uint32_t) {
        if (found == nullptr && c != nullptr && c->IsContext() && c->ServerId() == serverId)
            found = static_cast<svrContextBase*>(c);
    });
    return found;
}

} // namespace

// The object's blocks, clients and node come back to the pools of the package they were made
// in, which their context names: only a pause context of that same package may take them.
bool EffectClients_MoveToPauseContext(goGameObject* object, goScript* node, svrContextBase* pause) {
    goServer* objects = goServer_Get();
    auto* scripts = static_cast<svrMultiContext*>(goScriptServer_Get());
    if (object == nullptr || pause == nullptr || objects == nullptr) return false;
    svrContextBase* home = objects->ContextAtSlot(object->ownerIndex);
    // The node is optional: without one, or without a script server, this stays null, the package
    // test for the node is skipped and only the object moves.
    svrContextBase* nodeHome =
        node != nullptr && scripts != nullptr ? scripts->ContextAtSlot(node->ownerIndex) : nullptr;
    if (home == nullptr || home == pause) return false;
    if (home->ownerPackage != pause->ownerPackage ||
        (nodeHome != nullptr && nodeHome->ownerPackage != pause->ownerPackage)) {
        // The message is written once per run; later refusals for the same reason return false
        // silently.
        static bool logged = false;
        if (!logged)
            tb::DebugPrintf(
                "effects: an effect of another package than \"CTX_SwitchPause_Particles\" stays in "
                "its own context\n");
        logged = true;
        return false;
    }
    // The package first: a client of a server the pause context has no part of stays in the
    // package's context, where it was made.
    svrContextBase* package = pause->ownerPackage;
    svrServerBase* packages = package != nullptr ? svrGetServer(package->ServerId()) : nullptr;
    if (packages != nullptr) packages->PushContext(package);
    // The push makes the pause context current, and the tree move below takes its destination from
    // what is current, so the two cannot be swapped.
    objects->PushContext(pause); // its component contexts too
    goServer_MoveObjectTreeToCurrent(object);
    svrContextBase* nodePause = FxcComponentOf(pause, kGoScriptServerId);
    // The node moves only if the pause context has a script part, the node is not in it already
    // and the push really made that part current. Without the last test MoveClientToCurrent could
    // put the node in some unrelated script context.
    if (nodeHome != nullptr && nodePause != nullptr && nodePause != nodeHome &&
        scripts->GetCurrentContext() == nodePause)
        scripts->MoveClientToCurrent(node);
    // Popped in the reverse order of the pushes, so both servers get back the contexts they had
    // before the call.
    objects->PopContext();
    if (packages != nullptr) packages->PopContext();
    // True speaks for the object: the node may have stayed in its own context if the test above
    // failed.
    return true;
}

void EffectClients_InstallGame() {
    EffectClientHooks hooks = EffectClients();
    hooks.emitter = &EffectClients_ViewEmitter;
    hooks.particleGroup = &EffectClients_ViewParticleGroup;
    hooks.restartEmitter = &EffectClients_RestartEmitter;
    hooks.anyEmitterRunning = &EffectClients_AnyEmitterRunning;
    hooks.lightIntensity = &FxcLightIntensity;
    hooks.modelPhotoByte = &FxcModelPhotoByte;
    hooks.setCollisionEnabled = &FxcSetCollisionEnabled;
    hooks.startFirstAnimation = &EffectClients_StartFirstAnimation;
    hooks.maxClipLength = &EffectClients_MaxClipLength;
    hooks.setAnimationTime = &EffectClients_SetAnimationTime;
    hooks.tickAnimation = &EffectClients_TickAnimation;
    // The pause context is read at each call and not at install time, so it may be created later;
    // while it is null the move is refused and the effect stays where it is.
    hooks.moveToPauseContext = [](goGameObject* object, goScript* node) {
        (void)EffectClients_MoveToPauseContext(object, node, UI_FrameState().particlesPause);
    };
    EffectClients_Install(&hooks);
}

void EffectClients_InstallPhotoMode(bool (*active)(), bool (*dynamicEffects)(),
                                    bool (*objectShown)(const goGameObject* object)) {
    EffectClientHooks hooks = EffectClients();
    // All three entries are replaced together, so a null argument clears an earlier answer and
    // does not keep it.
    hooks.photoModeActive = active;
    hooks.photoModeDynamicEffects = dynamicEffects;
    hooks.photoModeObjectShown = objectShown;
    EffectClients_Install(&hooks);
}
