// What the thrown weapon calls in subsystems not built yet: the move system's numbered triggers
// and its collision-set registrations (movement), the player controller's recall mark (player),
// the material-effect requests 551-553 (particles and effects), the kept sound's stop on its
// emitter (sound), the aim result and the cinematic hold of the wind-up (pickups, cinematics), a
// pinned creature's own weapons let go (weapons), the player's weapon-state refresh and the package whose
// script takes "OnPlayerWeaponEvent" (the game's Lua host). Until an owner installs a hook each
// does nothing; app/seams.h lists them. Tests install recording doubles. Main thread.
#pragma once

#include "core/math/vec4.h"

#include <cstdint>

class goCreature;
class goClient;
class goGameObject;
class wadContext;

namespace attachment {
class tThrowable;
}

/// Material effect codes of the thrown weapon.
constexpr int32_t kWeaponImpactContact = 551; // a flight contact, a stick in the world
constexpr int32_t kWeaponImpactRipOut = 552;
constexpr int32_t kWeaponImpactModeChange = 553;

/// The frame's aim result as the wind-up reads it.
struct ThrowableAimHit {
    Vec4 point;
    Vec4 direction;  // of the aim ray
    uint64_t object; // GameObjectId of the object hit, 0 none
};

struct ThrowableSeamHooks {
    /// ms::MoveRequest::Execute with the creature and a numbered trigger (no move named).
    void (*moveTrigger)(goCreature* creature, int32_t trigger);
    /// The player controller's recall-started mark, set or cleared.
    void (*recallMark)(goCreature* owner, bool started);
    /// A material-effect request at the point with the normal, on the object id (0: world).
    void (*materialEffect)(int32_t code, Vec4 point, Vec4 normal, uint64_t object);
    /// Stops the event on the emitter.
    void (*stopSound)(goClient* emitter, uint64_t eventHash);
    /// A collision set registered with the creature's move system (false: not taken), and
    /// taken out again.
    bool (*registerCollision)(goCreature* owner, const void* set, int32_t id);
    void (*unregisterCollision)(goCreature* owner, int32_t id);
    /// The package whose level script gets "OnPlayerWeaponEvent"; null: none.
    wadContext* (*gameScriptPackage)();
    /// Whether photo mode is on or the game is paused (the mode pass skips both).
    bool (*halted)();
    /// The throw request's normalised animation progress (its script clock), 0 to 1.
    float (*requestProgress)(const void* request);
    /// The tag mask set on or cleared from the creature's move system (AxeStuckTag while it
    /// holds a caught weapon).
    void (*moveTag)(goCreature* creature, int32_t mask, bool set);
    /// The player's weapon state refreshed after a saved stuck record was applied.
    void (*playerWeaponState)(goCreature* player);
    /// AimResult_Query: whether the frame's aim result hits within the range (or the target
    /// group's distance), with its point, direction and object.
    bool (*aimQuery)(float range, uint64_t targetGroup, ThrowableAimHit* out);
    /// Whether the game is in cinematic mode and holds the creature (its flag bit 0, its pending
    /// list or a valid linked object id): a throw about to leave the hand is called off.
    bool (*cinematicHold)(goCreature* owner);
    /// The pinned creature's own attached weapons that follow their bodies let go into physics
    /// with the velocity.
    void (*releasePinnedWeapons)(goCreature* creature, Vec4 velocity);
};
/// Installs hooks (null restores the neutral answers). The application installs its own at
/// start-up; tests install recorders.
void ThrowableSeams_Install(const ThrowableSeamHooks* hooks);
const ThrowableSeamHooks& ThrowableSeams();
