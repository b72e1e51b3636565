// The quiet stores of a hit: a health meter change and a last-hit record with no hook, UI or
// redirect to act. Inline so that the hit pipeline's simple path (another library) takes them
// without a call; it asks their tests before its first write and then stores.
#pragma once

#include "core/math/vec4.h"
#include "core/system/engine_frame.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/health/creature_health.h"
#include "gameobjects/creatures/moves/ms_meter.h"
#include "gameobjects/creatures/moves/ms_meter_system.h"

#include <algorithm>

namespace ms {

// Decides whether a change to v can be stored without side effects, and computes the value to
// store, leaving the meter itself untouched. Paused, immune or redirected meters, installed meter
// hooks and a system with grants all answer false. A null system only skips the grant test.
[[gnu::always_inline]] inline bool CreatureMeter::QuietStoreOf(const MeterSystem* system, float v, float low,
                                                               float high, float* stored) const {
    if (definition == nullptr || paused != 0 || immune != 0 || redirect != nullptr) return false;
    if (!detail::g_meterHooksQuiet) return false;
    if (system != nullptr && system->grantCount != 0) return false;
    // The same arithmetic as SetValue's change and SetValueClamped's store.
    const float c = value + (v - value);
    *stored = detail::ClampToRange(c, low, high);
    // Refuses a change that the clamp swallows whole. With value 0, v -5 and low 0, c is -5 but
    // stored is 0, so the answer is false. Asking for the current value passes, because c then
    // equals value.
    return !(*stored == value && c != value);
}

// Does no tests of its own: QuietStoreOf must have answered true for the same v, which also
// guarantees that definition is not null here.
[[gnu::always_inline]] inline void CreatureMeter::StoreQuiet(float v, float stored) {
    const float d = v - value;
    const float before = value;
    // Written before the broadcast, so that listeners reading the meter see the new value.
    value = stored;
    if (owner != nullptr && owner->GetController() != nullptr)
        EventListenerList_Broadcast(&owner->GetController()->listeners, kMeterListenerEvent);
    const dc::tMeterShadow* shadow = definition->Shadow;
    if (shadow != nullptr && ((d < 0.0f && (shadow->Flags & kDecrementMode) != 0) ||
                              (d > 0.0f && (shadow->Flags & kIncrementMode) != 0))) {
        // A change in a direction the shadow follows restarts its timer. In one-hit mode the
        // shadow also jumps to the value before this change: going from 80 to 60 sets it to 80.
        shadowTimer = 0.0f;
        if ((shadow->Flags & kOneHitMode) != 0) shadowValue = before;
    }
}

// False means that nothing was stored or broadcast.
inline bool CreatureMeter::SetValueQuiet(float v, float low, float high) {
    float stored;
    if (!QuietStoreOf(owner != nullptr ? owner->MeterSystemOf() : nullptr, v, low, high, &stored))
        return false;
    StoreQuiet(v, stored);
    return true;
}

} // namespace ms

[[gnu::always_inline]] inline bool goCreature::QuietHealthStoreOf(const ms::MeterSystem* system, float amount,
                                                                  float low, float high,
                                                                  float* stored) const {
    const float value = GetHealth() - amount;
    // A NaN has to be caught before the clamp, since std::max and std::min return a NaN passed as
    // their first argument.
    if (value != value) return false;
    // The target is clamped before the meter sees it: health 30 less 50 within 0 to 100 asks for
    // 0, not -20. Damage to a creature already at 0 therefore asks for 0 again and passes as no
    // change.
    return meterRecords[0].QuietStoreOf(system, std::min(std::max(value, low), high), low, high, stored);
}

// A sound emitter blocks the quiet path only when the health sound hook is installed too; either
// one alone does not.
[[gnu::always_inline]] inline bool goCreature::QuietDamageOf(const ms::MeterSystem* system, float amount,
                                                             float low, float high, float* stored) const {
    // The four hooks' test covers showMarkerFor; the hit's record asks it too.
    if (brain != nullptr || freeze.activeFreeze != nullptr || !health_detail::g_healthHooksQuiet ||
        (defaultSoundEmitter != nullptr && CreatureHealthHooks_Installed().soundHealthChanged != nullptr))
        return false;
    return QuietHealthStoreOf(system, amount, low, high, stored);
}

inline bool goCreature::ApplyDamageQuiet(float amount, float low, float high) {
    const ms::CreatureMeter& meter = meterRecords[0];
    float stored;
    if (!QuietDamageOf(meter.owner != nullptr ? meter.owner->MeterSystemOf() : nullptr, amount, low, high,
                       &stored))
        return false;
    // Repeats the clamped target that QuietHealthStoreOf tested. The two expressions must stay the
    // same, or the shadow's direction would not match the stored value.
    meterRecords[0].StoreQuiet(std::min(std::max(GetHealth() - amount, low), high), stored);
    return true;
}

// StoreHitQuiet tests nothing, so this must be asked before it.
[[gnu::always_inline]] inline bool goCreature::RecordsHitsQuietly() {
    // Without soldierOf no attacker resolves; the others are RecordHit's remaining hooks.
    // The four hooks' test: showMarkerFor with them, which ApplyDamageQuiet leaves out as well.
    return health_detail::g_healthHooksQuiet;
}

// Writes every field of the last-hit record, so nothing of the previous hit survives in it. The
// hostile record is left as it was.
[[gnu::always_inline]] inline void goCreature::StoreHitQuiet(uint64_t attacker, uint32_t effectKind,
                                                             uint32_t joint, uint64_t hitTypeMask,
                                                             uint32_t hitFlags, uint64_t sourceHandle,
                                                             float healthBefore, float healthAfter) {
    CreatureHitRecord& last = lastHit[kHitRecordLast];
    const uint32_t frame = Engine_FrameNumber();
    last.attacker = attacker;
    last.surfaceSource = 0;
    last.hitTypeMask = hitTypeMask;
    last.sourceHandle = sourceHandle;
    last.attackerPosition = Vec4_Set(0.0f, 0.0f, -1.0f, 0.0f);
    last.effectKind = effectKind;
    last.joint = joint;
    last.hitFlags = hitFlags;
    last.directionalData = 0;
    last.spare = 0;
    last.frame = frame;
    // With no eventStamp hook installed, the stamp is the engine frame number.
    last.stamp = frame;
    last.healthBefore = healthBefore;
    last.healthAfter = healthAfter;
    // Copied last, once the record is complete. Health going from 5 to 0 is lethal; from 0 to 0 is
    // not, so later hits on a dead creature keep the record of the one that killed it.
    if (healthBefore > 0.0f && healthAfter <= 0.0f) lastHit[kHitRecordLethal] = last;
}

inline bool goCreature::RecordHitQuiet(uint64_t attacker, uint32_t effectKind, uint32_t joint,
                                       uint64_t hitTypeMask, uint32_t hitFlags, uint64_t sourceHandle,
                                       float healthBefore, float healthAfter) {
    if (!RecordsHitsQuietly()) return false;
    StoreHitQuiet(attacker, effectKind, joint, hitTypeMask, hitFlags, sourceHandle, healthBefore,
                  healthAfter);
    return true;
}
