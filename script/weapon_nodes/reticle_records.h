// The records the aiming module and the Lua reticle query exchange: the reticle status (its
// clear and its change test against the published one), the aim-target state of the sphere cast
// (defaults, member-wise copy, the per-frame copy that holds while game time stops or the cast is
// still running) and the global sphere-cast query state. Main thread.
//
//   ReticleStatus_Clear(&status);
//   if (ReticleStatus_Differs(status, published)) published = status;
#pragma once

#include "core/math/vec4.h"

#include <cstddef>
#include <cstdint>

struct ReticleStatus {
    char HitType[128];  // "None", "Creature", "Environment", "Precision", "Invalid"
    char Mechanic[128];
    uint8_t IsMechanicInRange;
    uint8_t IsMechanicAvailable;
    uint8_t IsAiming;
    uint8_t IsInRange;
    uint8_t InvalidTarget;
};
static_assert(sizeof(ReticleStatus) == 261);

/// Empty texts, flags 0.
void ReticleStatus_Clear(ReticleStatus* status);
/// True at the first difference, in the order IsInRange, IsAiming, InvalidTarget,
/// IsMechanicAvailable, IsMechanicInRange, HitType, Mechanic; texts compare up to their first NUL
/// (at most the buffer).
bool ReticleStatus_Differs(const ReticleStatus& status, const ReticleStatus& published);

struct alignas(16) AimTargetState {
    Vec4 point;       // (0, 0, 0, 1)
    Vec4 direction;   // (0, 0, 1, 0)
    Vec4 hitPoint;    // (0, 0, 0, 1)
    Vec4 hitNormal;   // (0, 0, 1, 0)
    Vec4 offset;      // 0
    uint64_t words[4];
    uint32_t values[2];
    int16_t joint; // -1: none
    uint8_t bytes[4];
    uint8_t kind;
    Vec4 later[4]; // the first and the third 0; the cast writes the others
    uint64_t laterWords[3];
    uint32_t laterValue;
    float scale;        // 1.0
    int16_t indices[2]; // -1
    uint8_t last;       // 255
};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(AimTargetState, words) == 80 && offsetof(AimTargetState, joint) == 120 &&
              offsetof(AimTargetState, kind) == 126 && offsetof(AimTargetState, later) == 128 &&
              offsetof(AimTargetState, laterWords) == 192 && offsetof(AimTargetState, scale) == 220 &&
              offsetof(AimTargetState, last) == 228 && sizeof(AimTargetState) == 240);
#pragma GCC diagnostic pop

void AimTargetState_InitDefaults(AimTargetState* state);
/// Every field, member by member.
void AimTargetState_Copy(AimTargetState* destination, const AimTargetState& source);
/// The frame's copy of the cast's result into the current state: only while game time runs
/// (a step other than 0) and once the cast job is done; answers whether it copied.
bool AimTargetState_FrameCopy(AimTargetState* current, const AimTargetState& cast, float gameTimeStep,
                              bool castDone);

struct AimQuerySlot {
    Vec4 origin;
    Vec4 direction;
    float radius; // 0.125
    float scale;  // 1.0
    int16_t joint; // -1
    uint8_t reserved[6];
    uint64_t target;
};
struct AimQueryState {
    AimQuerySlot slots[2];
};
/// The global sphere-cast query state.
AimQueryState& AimQueryState_Get();
/// Both slots: 0.125, 1.0 and -1, every other field 0.
void AimQueryState_Reset();
