// A creature's fade as a whole (the product of its four fade factors, written as a truncated half
// float on its object and the unlocked child objects), the disabling of its object tree's clients
// when it dies and their enabling when it comes back, and the two-frame hold of its model
// clients. Main thread.
//
//   creature->SetFadeFactor(0.5f, 1);             // the object tree takes the product
//   goSoldier_DisableClientsForDeath(soldier);     // a player's animation clients stay on
#pragma once

#include <cstdint>

class goGameObject;
class goCreature;
class goSoldier;

/// Object flag bit 21: the object's fade alpha is locked.
constexpr uint32_t kGoFlagAlphaLocked = 1u << 21;
/// The alpha as a half float with its mantissa truncated (0.25 -> 0x3400).
uint16_t FadeAlpha_ToHalf(float alpha);
/// The product of the four factors on the object and its child objects, each unless locked.
void goGameObject_SetFadeAlphaTree(goGameObject* object, const float factors[4]);
void goGameObject_SetFadeAlpha(goGameObject* object, float alpha);
/// Model flags cleared, camera clients off (recursively), collision clients off on the object
/// alone with alsoCollision, animation clients off (recursively) with alsoAnimation, particle
/// activity 0.
void goGameObject_DisableClientsForDeath(goGameObject* object, bool alsoCollision, bool alsoAnimation);
/// The thrown objects made inactive; the object and each child object disabled, the animation
/// clients only when the creature is not the player's.
void goSoldier_DisableClientsForDeath(goSoldier* creature);
/// The mirror of the disable; animation clients only without a "Breakable" machine and with
/// object state bit 0.
void goGameObject_EnableClientsAfterDeath(goGameObject* object, bool alsoCollision);

/// What the fade and death code calls in subsystems not built yet: the thrown objects' active
/// bit (Weapons), a behaviour client running the "Breakable" machine (Particles' HFTB_FindCreator),
/// the particle clients' activity and the model clients' hold flag (their servers). Neutral:
/// nothing, false.
struct CreatureFadeHooks {
    void (*setThrowablesActive)(goSoldier*, bool active);
    bool (*runsBreakable)(goGameObject*);
    void (*setParticleActivity)(goGameObject*, float activity);
    void (*setModelHold)(goGameObject*, uint8_t hold);
};
void CreatureFade_InstallHooks(const CreatureFadeHooks* hooks);
