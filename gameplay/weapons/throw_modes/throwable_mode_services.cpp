// The thrown weapon's steps the flights call beyond the throw itself: the hand's part of a
// release, coming free of a host, the stuck pose restored, the target list cleared, the 552
// reports of pulling free and of crossing a surface on the way back, the strike on the locked
// target, and a sound on one of the owner's emitters. The flight through a target list is
// target_list_flight.cpp.
#include "gameplay/weapons/throwable.h"

#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_client_helpers.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/seams.h"
#include "gameplay/weapons/throwable_seams.h"
#include "gameplay/weapons/weapon_hits.h"

namespace attachment {

// Frees the weapon first if either the status or the stuck flag says it is embedded, then takes
// the out-of-hand grip when the data names one. The stuck record and type are cleared last, after
// Unembed has run on them.
void tThrowable::ReleaseHandState() {
    if (IsStuck() || stuck.stuck != 0) Unembed(true);
    const dc::tAttachments_tThrowable* own = ThrowableData();
    if (own != nullptr && own->ModeOutOfHand != 0) SelectGrip(own->ModeOutOfHand, false, true, false);
    ResetStuckRecord();
    SetStuckType(kSTNone);
}

// Does nothing for a weapon that is already free, so a caller need not test first; unlike
// ReleaseHandState it leaves the grip alone.
void tThrowable::ReleaseFromHost() {
    if (!IsStuck() && stuck.stuck == 0) return;
    Unembed(true);
    ResetStuckRecord();
    SetStuckType(kSTNone);
}

// Writes back the world matrix saved at embedding. A matrix with a non-finite element is refused,
// since it would spread through the object's transform.
void tThrowable::RestoreStuckPose() {
    if (object == nullptr || stuck.stuck == 0) return;
    Mat44 world = stuck.embedWorld;
    if (!Mat44_IsFinite(world)) return;
    object->transform.SetWorldMatrix(world);
    object->transform.node.Touch();
}

// Falls back to the object's own origin when no stuck point is known. It reads the stuck record
// for the normal and the host, so it has to run before that record is reset.
void tThrowable::ReportUnembedHit() {
    const ThrowableSeamHooks& hooks = ThrowableSeams();
    if (hooks.materialEffect == nullptr) return;
    Vec4 point;
    if (!GetStuckPoint(&point)) point = GetObjectTransform().r[3];
    hooks.materialEffect(kWeaponImpactRipOut, point, Vec4_WithW(stuck.localHitNormal, 0.0f), stuck.hostId);
}

void tThrowable::ReportCrossedSurface(Vec4 from, Vec4 to) {
    WeaponRayHit hit{};
    if (!WeaponRayCast(from, to, Owner(), object, true, &hit, nullptr) || hit.hit == 0) return;
    const ThrowableSeamHooks& hooks = ThrowableSeams();
    if (hooks.materialEffect != nullptr)
        hooks.materialEffect(kWeaponImpactRipOut, hit.position, hit.normal, hit.object);
}

// The strike point starts from the mode's target, or the object's origin without a mode, and the
// pending hit point is asked for on top of it. Without a locked object the contact still goes out,
// with object id 0 for the effect and a false hit flag. The action comes from the throw's data, 0
// without data.
void tThrowable::StrikeLockedTarget() {
    goGameObject* locked = GetPendingHitObject();
    const dc::tThrowModeData* data = static_cast<const dc::tThrowModeData*>(throwModeData);
    Vec4 point = mode != nullptr ? mode->target : GetObjectTransform().r[3];
    (void)GetPendingHitPoint(&point);
    const Vec4 normal = Vec4_UnitY();
    const uint64_t action = data != nullptr ? data->OnHitAction : 0;
    const ThrowableSeamHooks& hooks = ThrowableSeams();
    if (hooks.materialEffect != nullptr)
        hooks.materialEffect(kWeaponImpactContact, point, normal,
                             locked != nullptr ? GameObjectId_Of(locked) : 0);
    (void)HandleContact(action, 0, locked, locked != nullptr, point, normal);
}

void tThrowable::ReportDeflectHit(Vec4 point, Vec4 normal) {
    const ThrowableSeamHooks& hooks = ThrowableSeams();
    if (hooks.materialEffect != nullptr)
        hooks.materialEffect(kWeaponImpactModeChange, point, Vec4_WithW(normal, 0.0f), hitObject);
}

void tThrowable::ReportTargetHit(Vec4 point) {
    const ThrowableSeamHooks& hooks = ThrowableSeams();
    if (hooks.materialEffect != nullptr)
        hooks.materialEffect(kWeaponImpactContact, point, Vec4_UnitY(), hitObject);
}

// Posts like PlaySound but records nothing, so StopKeptSound will not end this sound; the returned
// emitter lets the caller follow it. Null means nothing was posted. An emitter name that is not
// found falls back to the owner's default emitter.
goClient* tThrowable::PlayOwnerSound(const char* eventName, const char* emitterName) {
    if (eventName == nullptr || eventName[0] == '\0') return nullptr;
    goCreature* owner = Owner();
    if (owner == nullptr || owner->gameObject == nullptr) return nullptr;
    goClient* emitter = emitterName != nullptr && emitterName[0] != '\0'
                            ? goGameObject_FindSoundClientByName(owner->gameObject, emitterName)
                            : nullptr;
    if (emitter == nullptr) emitter = owner->defaultSoundEmitter;
    if (emitter == nullptr) return nullptr;
    sndEmitter_PostEvent(emitter, StringHash64NoCase(eventName), 0);
    return emitter;
}

} // namespace attachment
