/*
 * Writes a creature's combined fade into its game object tree as a half float, and switches that
 * tree's clients off at death and on again at waking. SetFadeFactor keeps one of four factors and
 * sends their product to the object and its direct children, where StoreAlpha respects the lock
 * flag. The death and wake paths use the same walk over direct children and call the optional
 * functions in g_fadeHooks, each tested for null first. Apart from that, hideCounter brackets a
 * model hold, started by HoldClientsForTwoFrames and run down by CountDownHold.
 */
#include "gameobjects/creatures/soldier/creature_fade.h"

#include "core/reflection/half_float.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/go_client_helpers.h"
#include "gameobjects/go_client_types.h"
#include "gameobjects/go_game_object.h"

namespace {

constinit CreatureFadeHooks g_fadeHooks{};

constexpr int32_t kClientTypeAnimation = 2;
constexpr int32_t kClientTypeCollision = 4;
constexpr int32_t kClientTypeCamera = 7;
constexpr uint32_t kGoStateAnimationAllowed = 1u << 0;

void StoreAlpha(goGameObject* object, uint16_t half) {
    // A locked object keeps the alpha it already has, whichever path the new one comes from.
    if ((object->flags & kGoFlagAlphaLocked) == 0) object->factors[0] = half;
}

/// Calls fn for every child object the object's client lists hold.
template <typename Fn> void ForEachChildObject(goGameObject* object, Fn fn) {
    for (goClient* head : object->clientLists) {
        // One level deep: children of children are not visited. The link is read after fn returns,
        // so fn must not unlink or free the client it is given.
        for (goClient* c = head; c != nullptr; c = c->objectLink)
            if (c->IsGameObject()) fn(static_cast<goGameObject*>(c));
    }
}

} // namespace

void CreatureFade_InstallHooks(const CreatureFadeHooks* hooks) {
    // The table is copied whole, so the caller's struct may go away afterwards, and an entry left
    // null drops the hook installed before.
    g_fadeHooks = hooks != nullptr ? *hooks : CreatureFadeHooks{};
}

uint16_t FadeAlpha_ToHalf(float alpha) {
    return HalfFromFloat(alpha); // truncated, as the fade product is stored
}

void goGameObject_SetFadeAlphaTree(goGameObject* object, const float factors[4]) {
    if (object == nullptr) return;
    // Factors 1, 0.5, 0.5 and 1 give 0.25, stored as 0x3400. A single zero factor makes the whole
    // tree's alpha zero.
    const uint16_t half = FadeAlpha_ToHalf(factors[0] * factors[1] * factors[2] * factors[3]);
    StoreAlpha(object, half);
    // The lock is tested per object, so a locked parent does not shield its unlocked children.
    ForEachChildObject(object, [&](goGameObject* child) { StoreAlpha(child, half); });
}

void goGameObject_SetFadeAlpha(goGameObject* object, float alpha) {
    if (object != nullptr) StoreAlpha(object, FadeAlpha_ToHalf(alpha));
}

void goCreature::SetFadeFactor(float value, int32_t index) {
    if (index < 0 || index >= 4) return;
    // The factor is kept even without a game object; the tree call below then returns at once.
    fadeFactors[index] = value;
    goGameObject_SetFadeAlphaTree(gameObject, fadeFactors);
}

float goCreature::GetFadeFactor(int32_t index) const {
    return index >= 0 && index < 4 ? fadeFactors[index] : 1.0f;
}

void goGameObject_DisableClientsForDeath(goGameObject* object, bool alsoCollision, bool alsoAnimation) {
    if (object == nullptr) return;
    goGameObject_ClearModelFlag(object);
    goGameObject_DisableClientType(object, kClientTypeCamera, true, true);
    if (alsoCollision) goGameObject_DisableClientType(object, kClientTypeCollision, true, false);
    if (alsoAnimation) goGameObject_DisableClientType(object, kClientTypeAnimation, true, true);
    if (g_fadeHooks.setParticleActivity != nullptr) g_fadeHooks.setParticleActivity(object, 0.0f);
}

void goSoldier_DisableClientsForDeath(goSoldier* creature) {
    if (creature == nullptr) return;
    // Done before the object test, so throwables go inactive even for a soldier that has no game
    // object.
    if (g_fadeHooks.setThrowablesActive != nullptr) g_fadeHooks.setThrowablesActive(creature, false);
    goCreatureController* c = creature->GetController();
    // A soldier without a controller counts as not the player's, so its animation clients are
    // disabled.
    const bool player = c != nullptr && c->AsPlayer() != nullptr;
    goGameObject* object = creature->gameObject;
    if (object == nullptr) return;
    goGameObject_DisableClientsForDeath(object, true, !player);
    ForEachChildObject(
        object, [&](goGameObject* child) { goGameObject_DisableClientsForDeath(child, false, !player); });
}

void goGameObject_EnableClientsAfterDeath(goGameObject* object, bool alsoCollision) {
    if (object == nullptr) return;
    goGameObject_SetModelFlag(object);
    goGameObject_EnableClientType(object, kClientTypeCamera, true, true);
    if (alsoCollision) goGameObject_EnableClientType(object, kClientTypeCollision, true, false);
    // Without the hook nothing counts as breakable, and the state bit alone decides about
    // animation.
    const bool breakable = g_fadeHooks.runsBreakable != nullptr && g_fadeHooks.runsBreakable(object);
    if (!breakable && (object->state & kGoStateAnimationAllowed) != 0)
        goGameObject_EnableClientType(object, kClientTypeAnimation, true, true);
    if (g_fadeHooks.setParticleActivity != nullptr) g_fadeHooks.setParticleActivity(object, 1.0f);
}

void goCreature::EnableClientsAfterDeath(bool alsoCollision) {
    if (gameObject == nullptr) return;
    goGameObject_EnableClientsAfterDeath(gameObject, alsoCollision);
    ForEachChildObject(gameObject, [&](goGameObject* child) {
        // Children get false for collision, matching the death path, which leaves their collision
        // clients alone.
        if (!IsChildAttached(child)) goGameObject_EnableClientsAfterDeath(child, false);
    });
    // goSoldier is the one concrete creature.
    if (g_fadeHooks.setThrowablesActive != nullptr)
        g_fadeHooks.setThrowablesActive(static_cast<goSoldier*>(this), true);
}

void goSoldier::Wake() {
    // The flag makes waking happen once: a second call finds it cleared and enables nothing.
    if ((soldierFlags & kSoldierFlagDormant) == 0) return;
    soldierFlags &= ~kSoldierFlagDormant;
    EnableClientsAfterDeath(true);
}

goSoldier* goSoldier_OfObject(goGameObject* object) {
    goGameObjectController* c = object != nullptr ? object->controller : nullptr;
    // static_cast checks nothing at run time, so the kind must be tested first.
    return c != nullptr && c->kind == kGoControllerCreature ? static_cast<goSoldier*>(c) : nullptr;
}

void goCreature::HoldClientsForTwoFrames() {
    // The hook runs only when no hold is active; a repeated call just puts the counter back to 2.
    if (hideCounter == 0 && gameObject != nullptr && g_fadeHooks.setModelHold != nullptr)
        g_fadeHooks.setModelHold(gameObject, 1);
    hideCounter = 2;
}

void goCreature::CountDownHold() {
    if (hideCounter == 0) return;
    // After a hold the counter goes 2, 1, 0, and the second call releases the models.
    if (--hideCounter == 0 && gameObject != nullptr && g_fadeHooks.setModelHold != nullptr)
        g_fadeHooks.setModelHold(gameObject, 0);
}

void goCreature::EnableModels() {
    if (gameObject != nullptr) goGameObject_EnableClientType(gameObject, kGoClientTypeModel, true, true);
}

void goCreature::DisableModels() {
    if (gameObject != nullptr) goGameObject_DisableClientType(gameObject, kGoClientTypeModel, true, true);
}

void goCreature::EnableAnimationClients() {
    if (gameObject != nullptr) goGameObject_EnableClientType(gameObject, kClientTypeAnimation, true, true);
}

void goCreature::DisableAnimationClients() {
    if (gameObject != nullptr) goGameObject_DisableClientType(gameObject, kClientTypeAnimation, true, true);
}

float goCreature::GetFadeAlpha() const {
    // Reads back what is stored, which can differ from the product of the factors through
    // truncation or the lock.
    return gameObject != nullptr ? HalfToFloat(gameObject->factors[0]) : 1.0f;
}
