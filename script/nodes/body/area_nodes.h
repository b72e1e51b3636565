// The area nodes: SCR_ClearRadius (pushes creatures out of, or pulls them into, a cylinder,
// sphere or box riding on the creature or one of its joints, by impulse or, for deep
// intruders, a move-to), SCR_SonicScream (a one-frame push for every creature inside a cone in
// front of a mouth joint) and SCR_SonicSphere (the same inside an infinite vertical cylinder).
// Each walks the program-wide creature list once per frame with a cheap reject first. Main
// thread.
#pragma once

#include "script/nodes/body/body_creature.h"
#include "script/script_node.h"

#include <cstddef>
#include <cstdint>

// eClearMode, eClearShape, eClearFlag, eAffectType.
constexpr uint8_t kClearEject = 0, kClearSuck = 1;
constexpr uint8_t kClearCylinder = 0, kClearSphere = 1, kClearBox = 2;
constexpr uint8_t kClearDoNotCancelCombat = 1, kClearCollider = 2, kClearNoYConstraint = 4,
                  kClearRampSquared = 16, kClearIgnoreNoImpulse = 64;
constexpr uint8_t kAffectAll = 0, kAffectEnemies = 1, kAffectFriendly = 2;
// Move flags of a running move that a clearing volume reads.
constexpr uint32_t kMoveFlagsKeepUnderClearing = 0x1001;
constexpr uint32_t kMoveFlagCancelByClearing = 0x100000;

/// The creatures a clearing volume spares: three id lists (pointer, then count) and a radius.
struct FilterData {
    const uint64_t* EnemyIDFilterList;
    uint32_t EnemyIDFilterCount;
    uint8_t reserved0[4];
    const uint64_t* MarkerIDFilterList;
    uint32_t MarkerIDFilterCount;
    uint8_t reserved1[4];
    const uint64_t* EnemyContextFilterList;
    uint32_t EnemyContextFilterCount;
    float FilterRadius;
    uint64_t HitFlags; // carried
};

struct ActionClearRadius {
    ActionScript head;
    uint8_t ClearMode;
    uint8_t ClearShape;
    uint8_t ClearFlags;
    uint8_t AffectType;
    uint8_t reserved0[4];
    const uint8_t* ExcludeFilters; // FilterData records of 56 bytes
    uint32_t ExcludeFilterCount;
    uint8_t ExcludeDeadAndDying;
    uint8_t reserved1[3];
    float ExcludeMinDepth;
    float PushOutRadius;
    float SpeedCenter;
    float SpeedEdge;
    float Radius;
    float CylinderLength;
    uint16_t BoxDimension[3];
    uint8_t LockAxis;
    uint8_t reserved2;
    uint64_t JointName;
    uint64_t AlignJointName;
    uint16_t OffsetPosition[3];
    uint16_t OffsetPushCenter[3];
    uint16_t PushLineEnd[3];
    uint16_t StartScale[3];
    float ScaleInTime;
    float ScaleOutTime;
    float ArgVal;
};
constexpr uint32_t kFilterDataSize = 56;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(ActionClearRadius, ClearMode) == 24 && offsetof(ActionClearRadius, AffectType) == 27 &&
              offsetof(ActionClearRadius, ExcludeFilters) == 32 &&
              offsetof(ActionClearRadius, ExcludeFilterCount) == 40 &&
              offsetof(ActionClearRadius, ExcludeDeadAndDying) == 44 &&
              offsetof(ActionClearRadius, ExcludeMinDepth) == 48 &&
              offsetof(ActionClearRadius, Radius) == 64 && offsetof(ActionClearRadius, BoxDimension) == 72 &&
              offsetof(ActionClearRadius, LockAxis) == 78 && offsetof(ActionClearRadius, JointName) == 80 &&
              offsetof(ActionClearRadius, AlignJointName) == 88 &&
              offsetof(ActionClearRadius, OffsetPosition) == 96 &&
              offsetof(ActionClearRadius, OffsetPushCenter) == 102 &&
              offsetof(ActionClearRadius, PushLineEnd) == 108 &&
              offsetof(ActionClearRadius, StartScale) == 114 &&
              offsetof(ActionClearRadius, ScaleInTime) == 120 && offsetof(ActionClearRadius, ArgVal) == 128 &&
              sizeof(ActionClearRadius) >= 132);
static_assert(sizeof(FilterData) == kFilterDataSize && offsetof(FilterData, MarkerIDFilterList) == 16 &&
              offsetof(FilterData, EnemyContextFilterList) == 32 &&
              offsetof(FilterData, FilterRadius) == 44 && offsetof(FilterData, HitFlags) == 48);
#pragma GCC diagnostic pop

/// The per-target record of the shape tests.
struct ClearProbe {
    Mat44 toVolume; // world to volume space
    F3 halfExtents;
    F3 local; // the target point in volume space
    float scaledRadius;
    float testRadius; // r
    float margin;     // PushOutRadius
    F3 world;         // the target point in world space
    F3 centre;        // out: its push centre in world space
};

class SCR_ClearRadius : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnExecute(goSoldier* creature) override;
    void OnStop(goSoldier*) override {}

    /// The volume's frame, push centre and line and scale for this frame; false without a frame.
    bool UpdateVolume(goSoldier* creature);
    /// The push centre for a world point: on the push line when there is one; always at q's height.
    F3 PushCenterFor(F3 q) const;
    /// Inside with the depth d, or outside (false).
    bool TestShape(ClearProbe& probe, float* depth) const;
    bool TestCircle(ClearProbe& probe, F3 local, float radius, float* depth) const;
    bool TestBox(ClearProbe& probe, F3 local, float* depth) const;
    /// With the push centre of the position (PushCenterFor).
    void Eject(const AreaCreature& target, F3 position, F3 centre, float depth);
    void Suck(const AreaCreature& target, F3 position, F3 centre, float depth);
    F3 ProbeGround(F3 point) const;
    /// The probe's push centre, kept in the probe (world) and answered in volume space.
    F3 CentreInVolume(ClearProbe& probe) const;

    goSoldier* creature = nullptr;
    ActionClearRadius definition{};
    Mat44 volumeFrame = Mat44_Identity();
    Mat44 toVolume = Mat44_Identity();
    F3 pushCenter{0.0f, 0.0f, 0.0f};
    F3 pushLineEnd{0.0f, 0.0f, 0.0f};
    F3 centreAtZero{0.0f, 0.0f, 0.0f}; // the push centre at height 0, in volume space
    F3 scale{1.0f, 1.0f, 1.0f};
    float windowLength = 0.0f;
    float pushLineLength = 0.0f;
    float frameTime = 0.0f;
    uint32_t frameStamp = 0;
    int16_t jointIndex = -1;
    int16_t alignJointIndex = -1;

private:
    bool Excluded(const AreaCreature& target, goSoldier* partner, F3 position) const;
    /// The impulse write of the clearing volumes: both duration copies and the frame stamp.
    void WriteImpulse(BodyMotion* motion, F3 velocity, float duration) const;
    void WriteMoveTo(BodyMotion* motion, F3 position) const;
};

// eFlags of the scream, eVisibility.
constexpr uint8_t kSonicNegX = 1, kSonicPosX = 2, kSonicNegY = 4, kSonicPosY = 8, kSonicNegZ = 16,
                  kSonicPosZ = 32, kSonicFlattenConeDir = 64, kSonicFlattenForceDir = 128;
constexpr uint8_t kVisLocal = 1, kVisRemote = 2, kVisFriendly = 4, kVisHostile = 8, kVisLastAttacker = 16,
                  kVisNonLastAttacker = 32, kVisAllTeams = 12, kVisDefault = 63;

struct ActionSonicScream {
    ActionScript head;
    float Distance;
    float ConeBaseRadius;
    float ConeTopRadius;
    float MouthForce;
    float DistanceForce;
    uint8_t SonicScreamFlags;
    uint8_t reserved0[3];
    uint64_t JointName;
    uint8_t Visibility;
    uint8_t reserved1[7];
};
struct ActionSonicSphere {
    ActionScript head;
    float Radius;
    float EdgeForce;
    float CenterForce;
    uint8_t reserved0[4];
    uint64_t JointName;
    uint8_t Visibility;
    uint8_t reserved1[7];
};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(ActionSonicScream, SonicScreamFlags) == 44 &&
              offsetof(ActionSonicScream, JointName) == 48 && offsetof(ActionSonicScream, Visibility) == 56 &&
              sizeof(ActionSonicScream) == 64);
static_assert(offsetof(ActionSonicSphere, CenterForce) == 32 &&
              offsetof(ActionSonicSphere, JointName) == 40 && offsetof(ActionSonicSphere, Visibility) == 48 &&
              sizeof(ActionSonicSphere) == 56);
#pragma GCC diagnostic pop

/// goSoldier_MatchesEffectFilter on the node's own creature: one answer for every target.
bool Sonic_VisibilityOpen(goSoldier* creature, uint8_t visibility);
/// Whether the vertical segment from base up by height meets the cone (apex, unit axis, cosine
/// of the half-angle).
bool Sonic_SegmentMeetsCone(F3 base, float height, F3 apex, F3 axis, float cosine);
/// The same against an infinite cylinder of the radius about the axis through the origin point.
bool Sonic_SegmentMeetsCylinder(F3 base, float height, F3 origin, F3 axis, float radius);

class SCR_SonicScream : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnExecute(goSoldier* creature) override;

    int32_t jointIndex = -1; // the record's joint, looked up once
};

class SCR_SonicSphere : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnExecute(goSoldier* creature) override;

    int32_t jointIndex = -1; // the record's joint, looked up once
};
