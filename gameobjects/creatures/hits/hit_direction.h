// The direction of one hit in the ground plane, its knockback and the victim's new facing.
// The caller (the creature hit-reaction update) fills a HitReactionContext over views of the
// attacker and victim; HitReaction_Run writes the victim's hit record, push and turn request.
//
//   HitReactionContext ctx{.attacker = &a, .victim = &v, .definition = &def, ...};
//   HitReaction_Run(&ctx, world);
//
// Game thread only.
#pragma once

#include "core/math/vec4.h"

#include <cstdint>

struct RanmarState;

struct HitDirectionRecord {
    uint8_t sourceMode = 0; // 0 attacker, 1 player, 2 stored hit, 3 hit position, 4 camera, 5 swept
    float spreadBase = 0.0f;
    float spreadRange = 0.0f;
    float bendAngle = 0.0f; // 0: no bend
    float bendLimitA = 0.0f;
    float bendLimitB = 0.0f;
};

/// Half-precision push, upward, sideways strengths and duration.
struct HitKnockbackRecord {
    uint16_t push = 0, upward = 0, sideways = 0, duration = 0;
};

struct HitSectorTable {
    const float* angles = nullptr; // degrees; entry i spans angles[i] .. angles[(i + 1) % count]
    const float* values = nullptr;
    int32_t count = 0;
};

constexpr uint32_t kHitDefinitionNoTurn = 1;
constexpr uint32_t kHitDefinitionMayFaceAlong = 2;

struct HitReactionDefinition {
    uint32_t flags = 0;
    // [0] generic, [1] creature kinds 1, 2 and 6, [2] every other kind.
    HitDirectionRecord direction[3];
    HitKnockbackRecord knockback[3];
    HitSectorTable sectors;
};

constexpr int32_t kControllerKindPlayer = 4;
constexpr uint32_t kCreatureStateNoPush = 2;
constexpr uint32_t kCreatureStateNoLift = 1024;
constexpr uint32_t kTurnRequestBit = 32;
constexpr int32_t kTurnModeHit = 5;

/// What the hit reaction reads of a creature and writes back into it.
struct HitReactionCreature {
    Vec4 position = Vec4_Zero();
    Vec4 axisX = Vec4_Set(1, 0, 0, 0); // world matrix rows; facing is -axisZ
    Vec4 axisZ = Vec4_Set(0, 0, 1, 0);
    Vec4 velocity = Vec4_Zero();
    int32_t creatureKind = 0;
    int32_t controllerKind = 0;
    uint32_t stateFlags = 0;
    bool isSoldier = true;
    int8_t spreadOverride = -1; // -1: the tuning byte decides
    uint8_t tuningSpreadByte = 0;
    float pushScale = 1.0f, upScale = 1.0f, sideScale = 1.0f;
    const HitDirectionRecord* moveDirection = nullptr; // the first running move with flag 4
    bool movePushBlocked = false;                      // move system or a running move has flag 2
    uint64_t target = 0;                               // lock-on target or first creature link
    HitSectorTable defaultSectors;                     // the player's own table

    Vec4 hitDirection = Vec4_Zero();
    float hitDuration = 0.0f;
    struct Push {
        bool started = false;
        Vec4 velocity = Vec4_Zero();
        float duration = 0.0f, remaining = 0.0f, startTime = 0.0f;
    } push;
    struct Turn {
        uint32_t requestBits = 0;
        float yaw = 0.0f, rate = 0.0f, time = 0.0f;
        int32_t mode = 0;
    } turn;
};

struct HitReactionContext {
    HitReactionCreature* attacker = nullptr;
    HitReactionCreature* victim = nullptr;
    bool useGeneric = false;
    const HitReactionDefinition* definition = nullptr;
    Vec4 hitPosition = Vec4_Zero();
    Vec4 storedDirection = Vec4_Zero();
    bool hasGivenDirection = false;
    Vec4 givenDirection = Vec4_Zero();
    bool useAngles = false;
    float startAngle = 0.0f, endAngle = 0.0f; // degrees
    bool turnToHit = false;
};

/// Bends a direction toward the target within the angle and two limits; null: left as it is.
using HitBendFn = Vec4 (*)(const HitReactionCreature& victim, Vec4 direction, uint64_t target, float angle,
                           float limitA, float limitB);

struct HitReactionWorld {
    const HitReactionCreature* player = nullptr;
    Vec4 cameraAxisZ = Vec4_Set(0, 0, 1, 0);
    Vec4 cameraPosition = Vec4_Zero();
    float gameTime = 0.0f;
    RanmarState* random = nullptr; // null: the program-wide generator
    HitBendFn bend = nullptr;
};

void HitReaction_SetCameraRelative(bool on);
bool HitReaction_CameraRelative();

/// The direction and knockback records for this victim (a move with flag 4 overrides direction).
const HitDirectionRecord& HitReaction_DirectionRecord(const HitReactionContext& c);
const HitKnockbackRecord& HitReaction_KnockbackRecord(const HitReactionContext& c);

Vec4 HitReaction_FlattenDirection(const HitReactionCreature& creature, Vec4 v);
Vec4 HitReaction_SweptDirection(const HitReactionCreature& attacker, const HitReactionCreature& victim);
Vec4 HitReaction_ComputeDirection(const HitReactionContext& c, const HitReactionWorld& w);
Vec4 HitReaction_CameraSpread(const HitReactionContext& c, const HitDirectionRecord& r, Vec4 direction,
                              const HitReactionWorld& w);
Vec4 HitReaction_AdjustDirection(const HitReactionContext& c, Vec4 direction, const HitReactionWorld& w);
float HitReaction_SectorBonus(const HitReactionContext& c, const HitDirectionRecord& r,
                              const HitReactionWorld& w);
/// The first span of the table holding angle (degrees), wrapping through 360; 0 without one.
float HitReaction_SectorValue(const HitSectorTable& table, float angle);
Vec4 HitReaction_ComputeKnockback(const HitReactionContext& c, Vec4 direction, const HitReactionWorld& w,
                                  float* outDuration);
void HitReaction_ApplyKnockback(const HitReactionContext& c, Vec4 direction, Vec4 vector, float duration,
                                const HitReactionWorld& w);
void HitReaction_FaceHit(const HitReactionContext& c, Vec4 direction, const HitReactionWorld& w);
void HitReaction_Run(const HitReactionContext& c, const HitReactionWorld& w);
