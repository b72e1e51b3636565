// attachment::tChainedWeapon: a throwable whose blade hangs on a chain from a grab joint of its
// owner. It keeps the chain at a slack length (blended toward targets from data, attach modes
// and scripts), decides from the slack and the grab-to-blade distance whether the chain is taut
// and how many links are in use (added at once, wound back at the recoil speed), reads how taut
// each segment is from ten "._tension" animation parameters, drives the chain simulation, plays
// a whip wave along the links and samples collision spheres along the chain. Main thread.
//
//   if (!tChainedWeapon::CheckRecord(data)) return nullptr;   // logged
//   auto* w = new tChainedWeapon(system, set, data, blade);
//   w->SetSlackTarget(3.0f, 60.0f, 0.0f);                    // -10 / negative: unchanged
//   w->Update(phase, dt);
#pragma once

#include "gameobjects/chain/chain_simulation.h"
#include "gameplay/weapons/throwable.h"

#include <cstdint>

namespace dc {
struct tAttachments_tChainedWeapon;
struct tChainProperties;
struct tChainHitProperties;
struct tChainShapeSettings;
} // namespace dc

namespace attachment {

constexpr int32_t kChainTensionJoints = 10;
constexpr int32_t kChainCollisionSpheres = 10;
constexpr int32_t kMostLiveChainedWeapons = 16;
constexpr float kChainUnset = -10.0f;
constexpr float kChainDropTime = 0.5f;
constexpr float kChainBladeSpeedCap = 250.0f;
constexpr int32_t kChainAutoRecallTrigger = 103;

enum eChainMode : int32_t {
    kCMHeld = 0,      // follows the owner's attack
    kCMSwung = 1,     // grinding or swung out
    kCMDeflected = 2, // into physics
    kCMEmbedded = 3,  // in the world
    kCMThrown = 4,    // a throw mode drives it
    kCMDropping = 5,  // counting down
    kCMReturning = 6,
};

/// What StartWhip takes (the angle in degrees).
struct ChainWhipSettings {
    float amplitude = 1.0f;
    float duration = 1.0f;
    float rate = 1.0f;
    float factor = 0.5f;
    float angleDegrees = 0.0f;
};

class tChainedWeapon : public tThrowable {
public:
    /// Whether the record can make a chained weapon; the reason is logged when not (no link
    /// length, fewer than two links, or a held link at or past the last but one).
    static bool CheckRecord(const dc::tAttachments_tChainedWeapon* data);

    tChainedWeapon(AttachmentSystem* system, const dc::tAttachments* set,
                   const dc::tAttachments_tChainedWeapon* data, goGameObject* blade);
    ~tChainedWeapon() override;

    void Update(int32_t phase, float timeStep) override;
    void OnAttachModeChanged(uint64_t modeName, bool applied) override;

    const dc::tAttachments_tChainedWeapon* ChainData() const { return chainData; }

    // Slack and links.
    /// ResetOnNewMove, then the properties' slack, least slack to recoil and shape settings
    /// (null: the data's).
    void ApplyChainProperties(const dc::tChainProperties* properties);
    /// Nothing while sheathed; a new move carrying flag 0x04 resets the per-move state and,
    /// unless the slack lies in [0.5, 0.8], the slack to its default.
    void ResetOnNewMove();
    void SetSlackTarget(float length, float recoilSpeed, float blendTime, float noise = kChainUnset,
                        float curve = kChainUnset);
    void UpdateSlack(float dt);
    void SetSlackToDistance(float blendTime);
    void ResetSlackToDefault();
    void RestoreDataSlack();
    void SetTautness(float factor);
    void AddLinks(int32_t count);
    void RemoveLinks(int32_t count);
    void SetSlackActive(bool on);
    void SetGravityFactor(float factor);
    void SetDamping(float damping, float dampingY);
    void ResetDamping();
    void StartWhip(const ChainWhipSettings& settings);
    /// A velocity kick for every link in use.
    void ApplyLinkImpulse(Vec4 vector);
    /// The chain-toss step: the slack at `length` at once, and every link after the held one
    /// on the held link with the velocity (owner's frame) as a kick.
    void ChainTossStep(float length, float dt, Vec4 velocity);
    void ChainSimulationStep(float dt);
    /// The blade turned to point its z axis against the direction (|v| >= 0.01), its attach joint
    /// kept at the chain's end.
    void PlaceBladeAlongChain(Vec4 direction);
    void UpdateWhip(float dt);
    /// Fills the collision buffer not being read: 3 spheres along a chain of length 0 up to 10
    /// at 12 or more, alternating points between frames (a positive phase swaps the buffers).
    /// The material-effect job reads only CollisionSamples, which the main thread never writes
    /// while the job runs, never the link positions the simulation step writes.
    void SampleChainCollision(float phase);
    const Vec4* CollisionSamples() const { return samples[1 - sampleBuffer]; }
    const Vec4* WrittenSamples() const { return samples[sampleBuffer]; }

    // The chain's state.
    /// Ignores the current mode; entering 0 brings the weapon back to the hand.
    void SetChainMode(int32_t newMode);
    void HoldChain(bool on);
    void StartDrop();
    /// The numbered move trigger on the owner.
    void PostOwnerEvent(int32_t id);
    Vec4 GetBladeJointPosition() const;
    Vec4 GetGrabJointPosition() const;
    bool CanHit() const;
    /// The owner's chain joints and their "._tension" parameters (found by the FNV-1 hash of
    /// the lower-cased name in the owner's float channels), -1 where absent.
    void ResolveTensionJoints();
    int32_t LinksInUse() const { return totalLinks - boundary; }

    /// Up to two chained weapons of the creature whose Side meets the mask.
    static int32_t GetChainedWeapons(goCreature* creature, uint32_t sideMask, tChainedWeapon* out[2]);
    static int32_t LiveCount();
    static tChainedWeapon* Live(int32_t index);

    const dc::tAttachments_tChainedWeapon* chainData = nullptr;
    ChainSimulation* chain = nullptr;

    // Slack (-10 until construction sets them).
    float linkMinDistance = kChainUnset, linkMaxDistance = kChainUnset;
    float slack = kChainUnset, recoilSpeed = kChainUnset, minSlackToRecoil = kChainUnset;
    float springForce = 100.0f;
    float slackTarget = kChainUnset, slackStart = kChainUnset;
    float blendTime = -1.0f, blendElapsed = 0.0f;
    float tautness = 0.0f;
    float grabToBlade = 0.0f;
    float removal = 0.0f;
    // Links: [firstFree, boundary) lie wound at the hand, [boundary, totalLinks) are in use.
    int32_t totalLinks = 0, firstFree = 0, boundary = 0;
    // Tension.
    int32_t tensionJoints[kChainTensionJoints];
    int32_t tensionChannels[kChainTensionJoints];
    uint32_t tensionHashes[kChainTensionJoints];
    float tension[kChainTensionJoints];
    // Shape.
    float tautCurveAmount = 0.3f, tautNoise = 0.1f, tautForwardBias = 0.0f, tautSideBias = 0.3f;
    const dc::tChainShapeSettings* shape = nullptr;
    const dc::tChainHitProperties* hitProperties = nullptr;
    // Whip.
    float whipAmplitude = 1.0f, whipStartAmplitude = 1.0f, whipDuration = 1.0f, whipRate = 1.0f;
    float whipFactor = 0.5f, whipAngle = 0.0f, whipElapsed = 0.0f, whipPhase = 0.0f;
    uint8_t whipActive = 0;
    // Joints.
    int32_t grabJoint = -1, wristJoint = -1, bladeJoint = -1;
    // Blade.
    Mat44 bladeOffset;
    Vec4 bladePrevious, bladeVelocity;
    int32_t holdCount = 0;
    float dropCountdown = 0.0f;
    int32_t chainMode = kCMHeld;
    float elapsed = 0.0f;
    uint64_t rememberedMove = 0;
    // Collision samples: two buffers, the one written and the one read.
    Vec4 samples[2][kChainCollisionSpheres];
    int32_t sampleBuffer = 0;
    uint8_t slackActive = 0, slackChanged = 0, simulationSlack = 0, taut = 0, grinding = 0, swingHits = 0,
            creatureCollision = 0, embedInCreatures = 0, hitsEnabled = 0, hitsDisabled = 0, animBlend = 0,
            drive = 1, letGo = 0;
};

} // namespace attachment
