/*
 * Answers what the orb code asks about the running game, through small adapters that
 * OrbServices_Install sets in the orbs' table of functions. A receiver is kept as a handle:
 * OrbReceiverHandle makes one from a creature, and OrbResolveReceiver later turns it back into a
 * creature, or null if none answers to it. Effects come from the permanent package, while emitters
 * come from the package of the creature's own game object.
 */
#include "app/services/creatures/orb_services.h"

#include "app/streaming/wad_stream.h"
#include "gameobjects/creatures/ai/go_reactive_controller.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/interaction/creature_attach.h"
#include "gameobjects/go_client_helpers.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/typed_handle.h"
#include "resources/wad_context.h"
#include "script/effects/effect_monitor.h"
#include "script/effects/orb.h"

namespace {

goSoldier* OrbPlayer() {
    // Null both when there is no player and when the player has no creature.
    return g_player != nullptr ? g_player->creature : nullptr;
}

goGameObject* OrbObjectOf(goSoldier* creature) {
    return creature != nullptr ? creature->gameObject : nullptr;
}

// Needs a real creature, as do the height, handle, death, meter and sound adapters; only
// OrbObjectOf and OrbFindEmitter accept null.
float OrbHealth(goSoldier* creature) {
    return creature->GetHealth();
}

float OrbHeight(goSoldier* creature) {
    return creature->GetCapsuleHeight();
}

TypedHandle OrbReceiverHandle(goSoldier* creature) {
    TypedHandle handle = 0;
    creature->GetControllerHandle(&handle);
    return handle;
}

// Either kind of handle the emitter hands out: a creature's, or a UI creature controller's.
goSoldier* OrbResolveReceiver(TypedHandle handle) {
    if (handle == 0) return nullptr;
    if (goSoldier* creature = TypedHandle_GetSoldier(handle)) return creature;
    const uint32_t uiTag = goUICreatureController_Handles().tag;
    // The tag must match before the cast below, which has no check of its own. A UI tag of 0 is
    // refused first, so a handle whose own tag is 0 cannot match it.
    if (uiTag == 0 || TypedHandle_Tag(handle) != uiTag) return nullptr;
    auto* controller = static_cast<goUICreatureController*>(TypedHandle_Resolve(handle));
    return controller != nullptr ? controller->creature : nullptr;
}

bool OrbDeadOrDying(goSoldier* creature) {
    return creature->IsDeadOrDying();
}

void OrbModifyMeter(goSoldier* creature, uint64_t meter, float points) {
    creature->ModifyHealth(meter, points);
}

void OrbPostSound(goSoldier* creature, const char* event) {
    goCreature_PostDefaultSoundByName(creature, event);
}

wadContext* OrbPermanentPackage() {
    return WadStream_PermContext();
}

const svrClientParm* OrbFindResource(wadContext* package, uint64_t hash) {
    // The lookup is by hash alone, so the hash must name a svrClientParm for the cast to hold.
    return package != nullptr ? static_cast<const svrClientParm*>(wadContext::LookupByHash(package, hash))
                              : nullptr;
}

const dc::tOrbEmitter* OrbFindEmitter(goSoldier* creature, uint64_t hash) {
    // Goes from creature to object to package, and a gap at any step gives null.
    goGameObject* object = OrbObjectOf(creature);
    wadContext* package = object != nullptr ? goGameObject_GetPackageContext(object) : nullptr;
    return package != nullptr
               ? static_cast<const dc::tOrbEmitter*>(Wad_FindAsset(hash, package, kAssetTypeOrbEmitterRecord))
               : nullptr;
}

} // namespace

void OrbServices_RestartEffects(goGameObject* object) {
    const EffectClientHooks& clients = EffectClients();
    // The restart hook is optional, so it is tested once before the walk over the object's
    // clients.
    if (object == nullptr || clients.restartEmitter == nullptr) return;
    goGameObject_ForEachClient(object, kFxClientTypeParticle, kFxKindEmitter,
                               [&](goClient* c) { clients.restartEmitter(c); });
}

void OrbServices_Install() {
    OrbServices orbs = Orbs();
    orbs.player = &OrbPlayer;
    orbs.objectOf = &OrbObjectOf;
    orbs.health = &OrbHealth;
    orbs.height = &OrbHeight;
    orbs.receiverHandle = &OrbReceiverHandle;
    orbs.resolveReceiver = &OrbResolveReceiver;
    orbs.isDeadOrDying = &OrbDeadOrDying;
    orbs.modifyMeter = &OrbModifyMeter;
    orbs.postSound = &OrbPostSound;
    orbs.permanentPackage = &OrbPermanentPackage;
    orbs.findResource = &OrbFindResource;
    orbs.findEmitter = &OrbFindEmitter;
    orbs.restartEffects = &OrbServices_RestartEffects;
    Orbs_Install(&orbs);
}
