/*
 * Forwards weapon, attachment, trail, animation and model calls to function pointers held in one
 * table. Each forwarder tests its own pointer and, when it is unset, does nothing or returns a
 * neutral answer, so callers run without the systems behind it. One installer replaces the whole
 * table and the other only its animation entries. The full install overwrites those entries too,
 * so it has to come first when both are used.
 */
#include "gameobjects/weapon_seams.h"

namespace {
// Constant-initialised, so a forwarder called from another file's static initialiser finds the
// table ready. Its entries are read without a lock, once for the test and again for the call, so
// an install must not overlap a call on another thread.
constinit goWeaponSeamHooks g_hooks{};
} // namespace

void goWeaponSeams_Install(const goWeaponSeamHooks* hooks) {
    // The table is copied, so the caller's struct need not outlive the call. Null puts every entry
    // back to its initial value.
    g_hooks = hooks != nullptr ? *hooks : goWeaponSeamHooks{};
}

void goWeaponSeams_InstallAnimation(const goWeaponAnimationHooks* hooks) {
    const goWeaponAnimationHooks h = hooks != nullptr ? *hooks : goWeaponAnimationHooks{};
    // Null hooks reach this point as an empty struct and so unset these entries; the rest of the
    // table stays as installed.
    g_hooks.trailClip = h.trailClip;
    g_hooks.maxPlayerTime = h.maxPlayerTime;
    g_hooks.evaluateClip = h.evaluateClip;
}

attachment::tAttachment* attachment_Create(attachment::eKind kind, attachment::AttachmentSystem* system,
                                           const dc::tAttachments* set, const dc::tAttachments_tHand* entry,
                                           goGameObject* object, int32_t variant) {
    return g_hooks.create != nullptr ? g_hooks.create(kind, system, set, entry, object, variant) : nullptr;
}
void attachment_BeginRemoval(attachment::tAttachment* attachment) {
    if (g_hooks.beginRemoval != nullptr) g_hooks.beginRemoval(attachment);
}
int32_t attachment_AnimChannel(const attachment::tAttachment* attachment) {
    return g_hooks.animChannel != nullptr ? g_hooks.animChannel(attachment) : -1;
}
void AttachmentSystem_BuildAttachments(attachment::AttachmentSystem* system) {
    if (g_hooks.buildAttachments != nullptr) g_hooks.buildAttachments(system);
}
void AttachmentSystem_UpdateThrowables(attachment::AttachmentSystem* system, float timeStep) {
    if (g_hooks.updateThrowables != nullptr) g_hooks.updateThrowables(system, timeStep);
}

void TrailRenderer_AddSample(uint64_t objectId, int32_t kind, goCreature* creature, const Vec4* points,
                             int32_t count, const Vec4& tip, float width, float intensity,
                             const float colour[4], int32_t style) {
    if (g_hooks.trailAddSample != nullptr)
        g_hooks.trailAddSample(objectId, kind, creature, points, count, tip, width, intensity, colour, style);
}
void TrailRenderer_Release(uint64_t objectId, int32_t kind) {
    if (g_hooks.trailRelease != nullptr) g_hooks.trailRelease(objectId, kind);
}
bool TrailRenderer_IsBound() {
    // Looks at the sample hook alone: the release and style hooks may still be unset when this is
    // true.
    return g_hooks.trailAddSample != nullptr;
}
int32_t TrailStyleTable_Find(uint64_t styleHash) {
    return g_hooks.trailStyle != nullptr ? g_hooks.trailStyle(styleHash) : -1;
}

bool anmClient_GetTrailClip(goClient* animationClient, anmTrailClip* out) {
    // Without a hook the result is false and *out stays unwritten, so test the result before
    // reading it.
    return g_hooks.trailClip != nullptr && g_hooks.trailClip(animationClient, out);
}
float anmClient_MaxPlayerTime(goClient* animationClient) {
    return g_hooks.maxPlayerTime != nullptr ? g_hooks.maxPlayerTime(animationClient) : 0.0f;
}
bool CorvelAnim_EvaluateClip(const anmTrailClip& clip, int32_t channel, WeaponTrailSample* out,
                             int32_t count) {
    return g_hooks.evaluateClip != nullptr && g_hooks.evaluateClip(clip, channel, out, count);
}

bool msMoveSystem_CurrentMoveTime(goCreature* creature, float* out) {
    return g_hooks.moveTime != nullptr && g_hooks.moveTime(creature, out);
}
goCreature* msSyncMove_GetPartner(goCreature* creature) {
    return g_hooks.syncPartner != nullptr ? g_hooks.syncPartner(creature) : nullptr;
}

const DirectionalReactionEntry* goSoldier_LookUpDirectional(const Vec4& position, goSoldier* victim,
                                                            bool reverse) {
    return g_hooks.lookUpDirectional != nullptr ? g_hooks.lookUpDirectional(position, victim, reverse)
                                                : nullptr;
}

void Go_SetModelsVisible(goGameObject* object, bool visible) {
    if (g_hooks.setModelsVisible != nullptr) g_hooks.setModelsVisible(object, visible);
}
bool mdlClient_IsVisible(const goClient* model) {
    // The fallback is true, unlike the other yes/no forwarders: without a hook a model counts as
    // visible, and callers that skip hidden models still handle it.
    return g_hooks.modelVisible != nullptr ? g_hooks.modelVisible(model) : true;
}

void goGameObject_UpdateJointDrivers(goGameObject* object) {
    if (g_hooks.jointDrivers != nullptr) g_hooks.jointDrivers(object);
}
