/*
 * Resets, compares and copies plain aiming records in place. The comparison goes field by field,
 * flags before texts, and the cast's state reaches the current one through a guarded copy, so the
 * current state keeps the last finished result until the next is ready. The two query slots live
 * in one static that starts all zero; until AimQueryState_Reset runs, their radius and scale are 0
 * and their joint is 0 rather than -1.
 */
#include "script/weapon_nodes/reticle_records.h"

#include <cstring>

// Ends each text at its first byte and leaves the old characters behind it, so two cleared records
// can differ as raw bytes yet compare equal in ReticleStatus_Differs.
void ReticleStatus_Clear(ReticleStatus* status) {
    status->HitType[0] = 0;
    status->Mechanic[0] = 0;
    status->IsMechanicInRange = status->IsMechanicAvailable = status->IsAiming = status->IsInRange =
        status->InvalidTarget = 0;
}

bool ReticleStatus_Differs(const ReticleStatus& a, const ReticleStatus& b) {
    if (a.IsInRange != b.IsInRange || a.IsAiming != b.IsAiming || a.InvalidTarget != b.InvalidTarget ||
        a.IsMechanicAvailable != b.IsMechanicAvailable || a.IsMechanicInRange != b.IsMechanicInRange)
        return true;
    // A buffer without its NUL is compared to its end, never past it.
    return std::strncmp(a.HitType, b.HitType, sizeof a.HitType) != 0 ||
           std::strncmp(a.Mechanic, b.Mechanic, sizeof a.Mechanic) != 0;
}

void AimTargetState_InitDefaults(AimTargetState* s) {
    s->point = Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f);
    s->direction = Vec4_Set(0.0f, 0.0f, 1.0f, 0.0f);
    s->hitPoint = Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f);
    s->hitNormal = Vec4_Set(0.0f, 0.0f, 1.0f, 0.0f);
    s->offset = Vec4_Zero();
    for (uint64_t& w : s->words) w = 0;
    s->values[0] = s->values[1] = 0;
    s->joint = -1;
    for (uint8_t& b : s->bytes) b = 0;
    s->kind = 0;
    // later[1] and later[3] are left alone: a reused state keeps its old values there until the
    // cast writes them.
    s->later[0] = Vec4_Zero();
    s->later[2] = Vec4_Zero();
    for (uint64_t& w : s->laterWords) w = 0;
    s->laterValue = 0;
    s->scale = 1.0f;
    s->indices[0] = s->indices[1] = -1;
    s->last = 255;
}

// A field added to the record has to be added here as well, or the current state keeps its stale
// value.
void AimTargetState_Copy(AimTargetState* d, const AimTargetState& s) {
    d->point = s.point;
    d->direction = s.direction;
    d->hitPoint = s.hitPoint;
    d->hitNormal = s.hitNormal;
    d->offset = s.offset;
    for (int i = 0; i < 4; ++i) d->words[i] = s.words[i];
    d->values[0] = s.values[0];
    d->values[1] = s.values[1];
    d->joint = s.joint;
    for (int i = 0; i < 4; ++i) d->bytes[i] = s.bytes[i];
    d->kind = s.kind;
    for (int i = 0; i < 4; ++i) d->later[i] = s.later[i];
    for (int i = 0; i < 3; ++i) d->laterWords[i] = s.laterWords[i];
    d->laterValue = s.laterValue;
    d->scale = s.scale;
    d->indices[0] = s.indices[0];
    d->indices[1] = s.indices[1];
    d->last = s.last;
}

bool AimTargetState_FrameCopy(AimTargetState* current, const AimTargetState& cast, float gameTimeStep,
                              bool castDone) {
    // The cast job writes its state until its counter completes: no copy of a half-written one.
    if (gameTimeStep == 0.0f || !castDone) return false;
    AimTargetState_Copy(current, cast);
    return true;
}

AimQueryState& AimQueryState_Get() {
    static AimQueryState state{};
    return state;
}

void AimQueryState_Reset() {
    AimQueryState& state = AimQueryState_Get();
    for (AimQuerySlot& slot : state.slots) {
        // Has to come before the three defaults below, which it would otherwise wipe.
        std::memset(&slot, 0, sizeof slot);
        slot.radius = 0.125f;
        slot.scale = 1.0f;
        slot.joint = -1;
    }
}
