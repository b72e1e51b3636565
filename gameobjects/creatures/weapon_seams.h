// What the attachment sets, the weapon trails and the combat look-ups call in other subsystems:
// the attachment classes (weapons), the trail
// renderer and its style table (weapons), the clip of a creature's animation and its evaluation
// (animation, installed by the animation server with goWeaponSeams_InstallAnimation), the
// current move's time and the synchronised-move partner (movement), the victim's directional
// table (creatures), the models' visibility (UI, renderer) and the weapon-attach joint drivers of
// an object (weapons).
// Until its owner installs it, each does nothing and answers the neutral value written beside
// it; app/seams.h lists those not installed yet. Tests install recording doubles with
// goWeaponSeams_Install. Main thread.
#pragma once

#include "core/math/vec4.h"

#include <cstdint>

class goClient;
class goCreature;
class goGameObject;
class goSoldier;
namespace dc {
struct tAttachments;
struct tAttachments_tHand;
} // namespace dc
namespace attachment {
class AttachmentSystem;
class tAttachment;
enum class eKind : uint8_t;
} // namespace attachment
struct DirectionalReactionEntry;
struct WeaponTrailSample;

// Weapons: the attachment classes.
/// A hand, throwable or chained weapon of the system for the entry, holding the object (null
/// for a hand without one) and the variant picked (-1 for the entry's own name); null (the
/// classes are not built).
attachment::tAttachment* attachment_Create(attachment::eKind kind, attachment::AttachmentSystem* system,
                                           const dc::tAttachments* set, const dc::tAttachments_tHand* entry,
                                           goGameObject* object, int32_t variant);
/// What Retire does beyond counting: hides the attachment and starts its removal; nothing.
void attachment_BeginRemoval(attachment::tAttachment* attachment);
/// The animation channel of the weapon in its owner's clips; -1.
int32_t attachment_AnimChannel(const attachment::tAttachment* attachment);

// Weapons: the trail renderer.
/// Appends a sample (the trail points in world space, then the predicted tip) to the renderer
/// slot of (object id, kind); nothing.
void TrailRenderer_AddSample(uint64_t objectId, int32_t kind, goCreature* creature, const Vec4* points,
                             int32_t count, const Vec4& tip, float width, float intensity,
                             const float colour[4], int32_t style);
/// Frees the renderer slot of (object id, kind); nothing.
void TrailRenderer_Release(uint64_t objectId, int32_t kind);
/// Whether a trail renderer takes samples; false (none yet).
bool TrailRenderer_IsBound();
/// The index of the trail style with the name hash; -1 (no table).
int32_t TrailStyleTable_Find(uint64_t styleHash);

// Animation: the clip a creature's animation client plays.
struct anmTrailClip {
    const void* section; // the clip section of the first data animator's player
    const void* clip;
    const void* hierarchy; // what the clip was made against: the sampler needs it
    int32_t frameCount;
};
/// The first data animator's player's clip section and its frame count; false (no clip).
bool anmClient_GetTrailClip(goClient* animationClient, anmTrailClip* out);
/// The largest current time of the players in the client's tree; 0.
float anmClient_MaxPlayerTime(goClient* animationClient);
/// Evaluates the clip for one channel into `count` samples, one per frame; false (nothing
/// evaluated).
bool CorvelAnim_EvaluateClip(const anmTrailClip& clip, int32_t channel, WeaponTrailSample* out,
                             int32_t count);

// Movement.
/// The time of the primary snapshot of the creature's move system (its clip time); false (no move
/// system or no primary move), out untouched.
bool msMoveSystem_CurrentMoveTime(goCreature* creature, float* out);
/// The creature's synchronised-move partner; null.
goCreature* msSyncMove_GetPartner(goCreature* creature);

// UI: sets or clears the visible flag of every model client of the object; nothing.
void Go_SetModelsVisible(goGameObject* object, bool visible);
// Renderer: the visible flag (bit 11) of a model client; true.
bool mdlClient_IsVisible(const goClient* model);

// Weapons: the object's weapon-attach joint drivers run with the step and its skeleton is
// refreshed when any ran; whether one ran (false until the weapon code installs them).
bool WeaponAttach_RunJointDrivers(goGameObject* object, float step);

/// Test doubles, one per stand-in; null keeps the neutral answer.
struct goWeaponSeamHooks {
    attachment::tAttachment* (*create)(attachment::eKind, attachment::AttachmentSystem*,
                                       const dc::tAttachments*, const dc::tAttachments_tHand*, goGameObject*,
                                       int32_t);
    void (*beginRemoval)(attachment::tAttachment*);
    int32_t (*animChannel)(const attachment::tAttachment*);
    void (*trailAddSample)(uint64_t, int32_t, goCreature*, const Vec4*, int32_t, const Vec4&, float, float,
                           const float*, int32_t);
    void (*trailRelease)(uint64_t, int32_t);
    int32_t (*trailStyle)(uint64_t);
    bool (*trailClip)(goClient*, anmTrailClip*);
    float (*maxPlayerTime)(goClient*);
    bool (*evaluateClip)(const anmTrailClip&, int32_t, WeaponTrailSample*, int32_t);
    bool (*moveTime)(goCreature*, float*);
    goCreature* (*syncPartner)(goCreature*);
    void (*setModelsVisible)(goGameObject*, bool);
    bool (*modelVisible)(const goClient*);
    bool (*jointDrivers)(goGameObject*, float);
};

/// Installs test doubles (null restores the neutral answers).
void goWeaponSeams_Install(const goWeaponSeamHooks* hooks);
/// Sets only the attachment factory (the weapon code installs its classes), leaving the others.
void goWeaponSeams_InstallAttachmentClasses(attachment::tAttachment* (*create)(
    attachment::eKind, attachment::AttachmentSystem*, const dc::tAttachments*, const dc::tAttachments_tHand*,
    goGameObject*, int32_t));
/// Sets only the move system's move time (the movement code installs it), leaving the others.
void goWeaponSeams_InstallMoveTime(bool (*moveTime)(goCreature*, float*));
void goWeaponSeams_InstallSyncPartner(goCreature* (*syncPartner)(goCreature*));
/// Sets only the joint drivers (the weapon code installs its weapon-attach pass).
void goWeaponSeams_InstallJointDrivers(bool (*jointDrivers)(goGameObject*, float));
/// The trail renderer behind TrailRenderer_AddSample / _Release / TrailStyleTable_Find (the
/// other hooks are kept).
void goWeaponSeams_InstallTrailRenderer(decltype(goWeaponSeamHooks::trailAddSample) addSample,
                                        decltype(goWeaponSeamHooks::trailRelease) release,
                                        decltype(goWeaponSeamHooks::trailStyle) findStyle);

/// The animation's answers alone, leaving the other owners' hooks as they are.
struct goWeaponAnimationHooks {
    bool (*trailClip)(goClient*, anmTrailClip*);
    float (*maxPlayerTime)(goClient*);
    bool (*evaluateClip)(const anmTrailClip&, int32_t, WeaponTrailSample*, int32_t);
};
/// Installs the animation's answers (null restores the neutral ones).
void goWeaponSeams_InstallAnimation(const goWeaponAnimationHooks* hooks);
