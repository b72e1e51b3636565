/*
 * Forwards calls from the weapon and combat code to other subsystems through one global table of
 * function pointers. Most of the functions test their own entry, then either pass the arguments on
 * unchanged or return a fixed neutral answer, so callers work before an owner has installed
 * anything. Two queries, whether a trail renderer is bound and the current move's time, go through
 * trail_hooks instead. The partial installers write only their own entries and can run in any
 * order, but goWeaponSeams_Install replaces the whole table and so discards what they set earlier.
 */
#include "gameobjects/creatures/weapon_seams.h"

#include "gameobjects/detail/trail_hooks.h"

// constinit guarantees that the table is all null before any dynamic initialiser runs, so an
// install made during static start-up can't be overwritten by a later initialisation of this
// variable.
constinit goWeaponSeamHooks g_goWeaponSeams{};

// The table is copied, so the caller's struct may be a temporary. Entries left null in it fall
// back to the neutral answer even if an owner had installed them before.
void goWeaponSeams_Install(const goWeaponSeamHooks* hooks) {
    g_goWeaponSeams = hooks != nullptr ? *hooks : goWeaponSeamHooks{};
}

void goWeaponSeams_InstallAttachmentClasses(attachment::tAttachment* (*create)(
    attachment::eKind, attachment::AttachmentSystem*, const dc::tAttachments*, const dc::tAttachments_tHand*,
    goGameObject*, int32_t)) {
    g_goWeaponSeams.create = create;
}

// The three entries are replaced together, and a null argument clears its entry. The decltype
// parameters follow the struct's field types, so a changed hook signature shows up here at compile
// time.
void goWeaponSeams_InstallTrailRenderer(decltype(goWeaponSeamHooks::trailAddSample) addSample,
                                        decltype(goWeaponSeamHooks::trailRelease) release,
                                        decltype(goWeaponSeamHooks::trailStyle) findStyle) {
    g_goWeaponSeams.trailAddSample = addSample;
    g_goWeaponSeams.trailRelease = release;
    g_goWeaponSeams.trailStyle = findStyle;
}

void goWeaponSeams_InstallMoveTime(bool (*moveTime)(goCreature*, float*)) {
    g_goWeaponSeams.moveTime = moveTime;
}

void goWeaponSeams_InstallSyncPartner(goCreature* (*syncPartner)(goCreature*)) {
    g_goWeaponSeams.syncPartner = syncPartner;
}

void goWeaponSeams_InstallJointDrivers(bool (*jointDrivers)(goGameObject*, float)) {
    g_goWeaponSeams.jointDrivers = jointDrivers;
}

void goWeaponSeams_InstallAnimation(const goWeaponAnimationHooks* hooks) {
    // A null argument becomes an empty set, so the same three assignments serve both installing
    // and clearing. A set that is only partly filled also clears the entries it leaves null.
    const goWeaponAnimationHooks h = hooks != nullptr ? *hooks : goWeaponAnimationHooks{};
    g_goWeaponSeams.trailClip = h.trailClip;
    g_goWeaponSeams.maxPlayerTime = h.maxPlayerTime;
    g_goWeaponSeams.evaluateClip = h.evaluateClip;
}

attachment::tAttachment* attachment_Create(attachment::eKind kind, attachment::AttachmentSystem* system,
                                           const dc::tAttachments* set, const dc::tAttachments_tHand* entry,
                                           goGameObject* object, int32_t variant) {
    // Null is an ordinary result here, given whenever no factory is installed, so callers have to
    // be ready for an attachment that wasn't made.
    return g_goWeaponSeams.create != nullptr
               ? g_goWeaponSeams.create(kind, system, set, entry, object, variant)
               : nullptr;
}
void attachment_BeginRemoval(attachment::tAttachment* attachment) {
    if (g_goWeaponSeams.beginRemoval != nullptr) g_goWeaponSeams.beginRemoval(attachment);
}
int32_t attachment_AnimChannel(const attachment::tAttachment* attachment) {
    // -1 stands for no channel; 0 wouldn't do as the neutral answer, since it could be taken for a
    // real index.
    return g_goWeaponSeams.animChannel != nullptr ? g_goWeaponSeams.animChannel(attachment) : -1;
}

// WeaponTrail::Update reads this hook, TrailRenderer_IsBound's and the move time's itself
// (detail/trail_hooks.h): a renderer or move system put in their place goes there too.
void TrailRenderer_AddSample(uint64_t objectId, int32_t kind, goCreature* creature, const Vec4* points,
                             int32_t count, const Vec4& tip, float width, float intensity,
                             const float colour[4], int32_t style) {
    if (g_goWeaponSeams.trailAddSample != nullptr)
        g_goWeaponSeams.trailAddSample(objectId, kind, creature, points, count, tip, width, intensity, colour,
                                       style);
}
void TrailRenderer_Release(uint64_t objectId, int32_t kind) {
    if (g_goWeaponSeams.trailRelease != nullptr) g_goWeaponSeams.trailRelease(objectId, kind);
}
bool TrailRenderer_IsBound() {
    return trail_hooks::Renderer() != nullptr;
}
int32_t TrailStyleTable_Find(uint64_t styleHash) {
    return g_goWeaponSeams.trailStyle != nullptr ? g_goWeaponSeams.trailStyle(styleHash) : -1;
}

bool anmClient_GetTrailClip(goClient* animationClient, anmTrailClip* out) {
    // Without a hook the && stops early and out is never written, so its contents mean something
    // only after a true result. CorvelAnim_EvaluateClip treats its sample array the same way.
    return g_goWeaponSeams.trailClip != nullptr && g_goWeaponSeams.trailClip(animationClient, out);
}
float anmClient_MaxPlayerTime(goClient* animationClient) {
    return g_goWeaponSeams.maxPlayerTime != nullptr ? g_goWeaponSeams.maxPlayerTime(animationClient) : 0.0f;
}
bool CorvelAnim_EvaluateClip(const anmTrailClip& clip, int32_t channel, WeaponTrailSample* out,
                             int32_t count) {
    return g_goWeaponSeams.evaluateClip != nullptr && g_goWeaponSeams.evaluateClip(clip, channel, out, count);
}

bool msMoveSystem_CurrentMoveTime(goCreature* creature, float* out) {
    return trail_hooks::CurrentMoveTime(creature, out);
}
goCreature* msSyncMove_GetPartner(goCreature* creature) {
    return g_goWeaponSeams.syncPartner != nullptr ? g_goWeaponSeams.syncPartner(creature) : nullptr;
}

void Go_SetModelsVisible(goGameObject* object, bool visible) {
    if (g_goWeaponSeams.setModelsVisible != nullptr) g_goWeaponSeams.setModelsVisible(object, visible);
}
bool mdlClient_IsVisible(const goClient* model) {
    // Unlike the other yes-or-no hooks here, the neutral answer is true: with nobody to ask, a
    // model counts as visible.
    return g_goWeaponSeams.modelVisible != nullptr ? g_goWeaponSeams.modelVisible(model) : true;
}

bool WeaponAttach_RunJointDrivers(goGameObject* object, float step) {
    // False covers both a missing hook and a hook reporting that no driver ran; the caller can't
    // tell the two apart.
    return g_goWeaponSeams.jointDrivers != nullptr && g_goWeaponSeams.jointDrivers(object, step);
}
