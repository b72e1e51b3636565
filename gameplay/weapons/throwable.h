// The thrown weapon: the controller of a weapon a creature holds, throws, leaves stuck, lets fall
// and gets back (the hero's axe). It keeps one status bit (eThrownWeaponStatus), the record of
// what it is stuck in, its motion tracking and the running throw mode, built in place in one of
// two 512-byte slots: a mode ended from inside its own Update is destroyed only when the
// outermost mode call returns. Hosts, owners and pinned creatures are held by id and re-read on
// every use. Up to 32 throwables are registered for the frame's mode pass. Main thread.
//
//   weapon->BeginThrow(modeData, request);   // the script node or a move starts a throw
//   Throwables_ModePass();                   // once a frame: UpdateThrowMode of each
//   system->UpdateThrowables(dt);            // the creature pass: Update of each
#pragma once

#include "gameplay/weapons/throw_mode.h"
#include "gameplay/weapons/throwable_base.h"
#include "gameplay/weapons/throwable_body.h"

#include "engine/physics/physics_pin.h"

#include <cstddef>
#include <cstdint>

class CollisionClient;
struct ContactReport;
struct anmSkeleton;

namespace dc {
struct tAttachments_tThrowable;
struct tThrowModeData;
struct tThrowableOnHitAction;
struct tGlobal;
struct tActionThrowableDrop;
struct tActionBlock;
struct tActionThrowableCaught;
struct tThrowDeflectData;
} // namespace dc

struct CombatHit;

namespace attachment {

/// A point (w 1) and the dot product of the first three lanes.
inline Vec4 Point(float x, float y, float z) {
    return Vec4_Set(x, y, z, 1.0f);
}
inline float Dot3(Vec4 a, Vec4 b) {
    return Vec4_GetX(Vec4_Dot3(a, b));
}

/// eThrownWeaponStatus: one bit each, so that sets are masks.
enum eThrownWeaponStatus : uint16_t {
    kTOSUnEquipped = 1,
    kTOSStowed = 2,
    kTOSInHand = 4,
    kTOSInHandThrowStart = 8,
    kTOSInFlightOut = 16,
    kTOSInFlightReturn = 32,
    kTOSStuck = 64,
    kTOSRipOut = 128,
    kTOSGrind = 256,
    kTOSFalling = 512,
    kTOSSuspended = 1024,
    kTOSOnGround = 2048,
    kTOSEnemyGrabbed = 4096,
    kTOSInvalid = 8192,
    kTOSAll = 0xFFFF,
};
constexpr uint16_t kStatusSetInHand = kTOSInHand | kTOSInHandThrowStart;
constexpr uint16_t kStatusSetInFlight = kTOSInFlightOut | kTOSInFlightReturn;
constexpr uint16_t kStatusSetFlying = kStatusSetInFlight | kTOSSuspended;
constexpr uint16_t kStatusSetStuck = kTOSStuck | kTOSRipOut;
constexpr uint16_t kStatusSetLoose = kTOSFalling | kTOSOnGround;
/// Entering one of these stops the kept sound.
constexpr uint16_t kStatusSetStopsSound =
    kTOSStowed | kTOSInHand | kTOSStuck | kTOSRipOut | kTOSFalling | kTOSOnGround | kTOSInvalid;

/// eStuckType (the data's capitalisation).
enum eStuckType : uint32_t { kSTNone = 1, kSTWorld = 2, KSTEnemy = 4, KSTCaught = 8, kSTPinnedEnemy = 16 };

/// eThrowType, the mode data's Type.
enum eThrowType : uint8_t {
    kTTInvalid = 0,
    kTTThrowDown = 1,
    kTTStraight = 2,
    kTTLobToss = 3,
    kTTChainToss = 4,
    kTTChainReturn = 5,
    kTTProjectile = 6,
    kTTMultiHit = 7,
    kTTVerticalArc = 8,
    kTTWhirlWind = 9,
    kTTGrindSmash = 10,
    kTTSpinGrind = 11,
    kTTDeflectSmash = 12,
    kTTReturn = 13,
    kTTSeekTarget = 14,
};
constexpr int32_t kThrowTypeCount = 15;
/// eTargetType.
enum eTargetType : uint8_t { kTTNone = 0, kTTReticle = 1, kTTMelee = 2, kTTGrenade = 3 };
/// eThrowFlags.
constexpr uint8_t kTFUsePrecision = 1;
constexpr uint8_t kTFAllowTurnToTarget = 2;
constexpr uint8_t kTFForceAlignToEmbedJoint = 4;
/// eOnHitAction.
enum eOnHitAction : uint8_t {
    kOHANone = 0,
    kOHASimpleReturn = 1,
    kOHAStick = 2,
    kOHAPhysicsDeflect = 3,
    kOHAPinToWeapon = 4,
    kOHAChangeMode = 5,
};

// Move trigger ids the throwable runs.
constexpr int32_t kTriggerBeyondCallbackDistance = 93;
constexpr int32_t kTriggerStuckOrFalling = 99;
constexpr int32_t kTriggerReturnStarted = 100;
constexpr int32_t kTriggerGrabbed = 102;

/// ThrowableType, the data's SubType.
constexpr uint8_t kThrowStandard = 0;
constexpr uint8_t kThrowChained = 1;

/// eDropMode of a drop request.
enum eDropMode : uint8_t { kDMInheritVelocity = 0, kDMVerticalDrop = 1, kDMHoldSpin = 2, kDMFreeze = 3 };

/// A body below this height has fallen through the world: it is held there.
constexpr float kWorldFloorHeight = -2800.0f;
/// A detached weapon leaves no faster than this.
constexpr float kDetachMaxSpeed = 20.0f;

constexpr int32_t kThrowableRegistryCapacity = 32;
constexpr int32_t kOwnerCallbackCapacity = 5;
constexpr int32_t kCollisionSetCapacity = 8;
constexpr int32_t kRecentHitCapacity = 128;
constexpr int32_t kCandidateCapacity = 64;
/// The catch offset a return takes when the mode it replaces has none.
constexpr float kDefaultCatchOffset[3] = {0.65f, 1.45f, -0.25f};
constexpr float kDefaultZeroOffset[3] = {0.0f, 0.0f, 0.0f};

/// What the weapon is stuck in. Host and joint are re-read through the id every time.
struct StuckRecord {
    uint64_t attachValue;
    Mat44 embedWorld;
    Mat44 relativeToJoint;
    Vec4 localHitPoint;
    Vec4 localHitNormal;
    Vec4 localAnchor;
    uint64_t hostId;        // GameObjectId, 0 none
    uint32_t worldHitLatch; // 0 none, 1 registered in the mode update, 2 confirmed
    uint32_t stuckTypeAtAttach;
    int16_t hostJointCount;
    int16_t hostJoint;
    uint8_t stuck;
    uint8_t recheck;
    uint8_t reported;
};
StuckRecord StuckRecord_Default();

struct RecentHit {
    uint64_t creature; // GameObjectId of the creature hit
    float age;
};

struct DeferredModeChange {
    const dc::tThrowModeData* data;
    Vec4 position;
    Vec4 direction;
    uint8_t pending;
};

/// A callback the owner keeps for its throwables: {function, context}.
struct OwnerCallback {
    void (*function)(void* context, const void* argument);
    void* context;
};

/// A contact of the flight with a creature or an object.
struct ThrowableHitInfo {
    goGameObject* object;
    Vec4 position;
    Vec4 normal;
    uint64_t response; // the hit volume's response name hash; 0: "TRS_DEFAULT"
    int16_t joint;     // -1 none
    uint8_t blocked;
    uint8_t precision;
};

/// A physics contact of the weapon's body as the physics contact dispatch hands it on: the
/// first body's object, the second body's collision client and touched shape (its surface
/// record is the material), the touched part's index (the hit joint), point and normal.
struct ThrowableContact {
    goGameObject* object;
    CollisionClient* other;
    uint32_t otherShape;
    int16_t part;
    Vec4 position;
    Vec4 normal;
};
/// What the dispatch says of a contact.
struct ThrowableContactInfo {
    uint8_t ignored;
    uint8_t blocked;
};
/// The contact of the weapon client's report (its world's other body); false when the other
/// body has no collision client.
bool ThrowableContact_FromReport(const CollisionClient* weapon, const ContactReport& report,
                                 ThrowableContact* out);
/// Hands the contact to every contact forwarder of the owner's table (the physics contact
/// dispatch's entry for the owners of thrown weapons).
void Throwables_ForwardContact(const goCreature* owner, const ThrowableContact& contact,
                               const ThrowableContactInfo& info);

class tThrowable : public tThrowableBase {
public:
    tThrowable(AttachmentSystem* system, const dc::tAttachments* set, const dc::tAttachments_tThrowable* data,
               goGameObject* object);
    ~tThrowable() override;

    // tAttachment / tHand
    void Update(int32_t phase, float timeStep) override;
    void Reset() override;
    bool IsHeldReady() const override;
    bool IsThrowStarting() const override { return status == kTOSInHandThrowStart; }
    /// A weapon lets go for good: Detach without a fall or an event.
    void DetachToWorld() override { Detach(false, false); }

    const dc::tAttachments_tThrowable* ThrowableData() const;
    /// The throwable controller of an object (a hand controller of a throwable entry), else null.
    static tThrowable* AsThrowableController(goGameObject* object);

    // The frame.
    /// The per-creature frame update (steps 1-15).
    void UpdateFrame(float dt);
    /// The mode pass of this throwable (also UpdateRecallPrompt).
    void UpdateThrowMode();

    // Status.
    void SetStatus(uint16_t value);
    void SetStuckType(uint32_t value);
    void ResetState();
    uint16_t GetStatus() const { return status; }
    bool IsInHand() const { return (status & kStatusSetInHand) != 0; }
    bool IsFlying() const { return (status & kStatusSetFlying) != 0; }
    bool IsLoose() const { return (status & kStatusSetLoose) != 0; }
    bool IsStuck() const { return stuckType != kSTNone; }
    bool IsInHandOrStuck() const;
    bool IsReturningUnchained() const;
    bool IsStuckInEnemyFree() const;
    void ClearFlightFlags();
    int32_t GetHandJoint() const { return overrideJoint >= 0 ? overrideJoint : inHandJoint; }
    /// "OnPlayerWeaponEvent" (level, weapon id, name) for the player's weapon (also FireWeaponEvent).
    void ReportWeaponEvent(const char* name);
    /// Posts the event on the owner's emitter of the name; with keep it is the kept sound.
    void PlaySound(const char* eventName, const char* emitterName, bool keep);
    void StopKeptSound();

    // Throwing and flight.
    /// Starts a throw of the mode data (null: the throw ends); see the .cpp.
    void BeginThrow(const dc::tThrowModeData* modeData, const void* request);
    void ResumeThrow(const void* request);
    void ResetFlightState();
    void ReleaseByMode();
    void ThrownOut(float dt, bool computeTarget);
    void ComputeThrowTarget(Vec4* out);
    /// Also SetFlightTransform.
    void MoveObject(Vec4 position, float spinAngle, const Mat44& orientation);
    void SetRotation(Vec4 axis, float depth);
    float GetHandSpeed(float dt) const;
    /// Also BeginReturn.
    void StartReturn(bool automatic);
    /// The return with the record given (a recall by a named record); StartReturn picks the
    /// throw's override or the standard return.
    void StartReturnWith(bool automatic, const dc::tThrowModeData* returnData);
    /// Also BeginModeFromHit.
    void StartNewMode(Vec4 position, Vec4 direction, const dc::tThrowModeData* modeData);
    void ContinueSeekTarget();
    void UpdateSoundParameters();
    /// Also OrientFlightFrame.
    void LevelTowards(Vec4 direction, float time, Mat44* matrix);
    float RandomEmbedDepth() const;
    /// Nothing in the way from the hand joint towards the last position, within the reach.
    bool HasLineOfSight(float reach) const;
    /// The point the weapon is aimed at for the modes: the pending hit's, else (its creature died)
    /// what a cast the throw range on towards the target point meets. Nothing without a pending hit.
    void ComputeAimHitPoint(Vec4* point);
    /// A cast of the segment; a hit registers as a world hit and ends the mode.
    bool TraceAndRegisterWorldHit(Vec4 from, Vec4 to);
    /// The mode's answer for creature contacts; true without a mode.
    bool ModeAllowsHit() const;
    void BackInHand();
    /// The end of a flight that leaves the weapon where it is: the mode ended, flight flags clear.
    void EndFlight();
    void PlayFlightSound();
    void UpdateLockedTargetPoint();

    // What the flights ask beyond the throw (throw_modes/throwable_mode_services.cpp).
    /// The hand's part of a release: the out-of-hand grip, free of any host, no embed state.
    void ReleaseHandState();
    /// Free of what it is stuck in (the world transform kept); nothing when not stuck.
    void ReleaseFromHost();
    /// A loose weapon back at the pose it was stuck in.
    void RestoreStuckPose();
    /// The candidates, warned bits, leg targets and targets-hit count cleared (also ClearTargets).
    void ClearTargetSelection();
    /// The pull free reported as a 552 effect at the stuck point.
    void ReportUnembedHit();
    /// A surface the segment crosses reported as a 552 effect (the way back's crossings).
    void ReportCrossedSurface(Vec4 from, Vec4 to);
    /// The locked target struck as a creature contact; the mode may end in it.
    void StrikeLockedTarget();
    /// A bounce off a hit reported as a 553 effect at the hit point (also ReportDeflectHit).
    void ReportDeflectHit(Vec4 point, Vec4 normal);
    /// The owner's hostile creatures as candidates, at most 63 (also GatherCandidates). Without
    /// keepAll the list is emptied unless one lies in the aim cone within AutoTargetMaxDistance.
    void GatherTargetCandidates(bool keepAll);
    /// The next leg's creature taken off the candidates and the curve to it built (also
    /// ChooseNextTarget); legTime sets the leg's least speed. False: none to fly to.
    bool SelectTargets(bool returning, float legTime);
    /// One step along the leg's curve toward the current target, its point written out (also
    /// UpdateMultiTarget). Not returning, a finished list starts the return itself; returning, a
    /// finished leg takes the next candidate while targets remain. True while a leg is flown.
    bool FlyThroughTargets(float dt, bool returning, Vec4* out, float minimumSpeed, float legTime);
    /// The candidates the flight is about to reach told so once a throw ("OnWeaponApproaching"
    /// with the side it comes from, move triggers 94-97). Ones facing away hear it only while
    /// the weapon is near the hand.
    void WarnApproachedCreatures();
    /// A flight at its aimed point on a surface: a 551 effect there.
    void ReportTargetHit(Vec4 point);
    /// Posts the event on the owner's emitter of the name (the default one otherwise), not kept;
    /// the emitter, or null.
    goClient* PlayOwnerSound(const char* eventName, const char* emitterName);

    // Contacts.
    /// Casts the mode's segment from its previous position to its position (also SweepFlight);
    /// a hit is handled as a contact. Whether something was hit.
    bool TraceFlightSegment(Vec4 from, Vec4 to);
    /// The contact's on-hit action (also HandleTargetContact / OnFlightHit); false: passed through.
    bool HandleContact(uint64_t action, uint64_t response, goGameObject* hitObject, bool creature, Vec4 point,
                       Vec4 normal);
    /// The world hit kept for the next Update (latch 1).
    void RegisterWorldHit(Vec4 point, Vec4 normal, uint64_t hitObject);
    /// A contact on a creature: recent hits, the last creature hit, the block answer and the
    /// on-hit action.
    void OnHitCreature(const ThrowableHitInfo& hit);
    /// Sticks in the creature at the contact's joint (else the fallback joint); false without.
    bool StickInEnemy(const ThrowableHitInfo& hit);
    /// StickInEnemy, then the owner's chained siblings of the same throw kind into the same place.
    void StickInEnemyAndSiblings(const ThrowableHitInfo& hit);
    void StickOnObject(goGameObject* host, bool creature);
    /// The confirmed world hit: the weapon sticks in the host object.
    void StickInWorld();
    /// The embed frame, the host and the frames relative to its joint from the hit record.
    void ComputeEmbedFrames();
    /// Links the weapon under the host (its joint, else the object) at the stored frame; the
    /// mode ends.
    void AttachToHost();
    /// The watch over the host while stuck (see the .cpp).
    void UpdateStuckHost();
    /// Free of the host: the world transform kept (orthonormalised when asked), the record reset.
    void Unembed(bool orthonormalise);
    /// Into physics (kTOSFalling) where it is, with no linear velocity: callers give the impulse.
    /// A return mode keeps the weapon unless forced; a loose weapon or one without an active
    /// body is left as it is.
    void StartFalling(bool force = false);
    /// The anchor on the host joint in the world; false when not stuck.
    bool GetStuckPoint(Vec4* out) const;
    float AngleToHitNormal(Vec4 direction) const;
    /// The host listed among the embed hosts (256) and told "OnWeaponEmbed" for an axe.
    void ReportWeaponEmbed(goGameObject* host);
    /// Sticks in the object of the pending hit at its joint (the object itself without one), the
    /// hit normal pointing from the flight to the owner's hand; falls when it does not resolve.
    void EmbedInPendingTarget();
    /// The hit-surface joint laid on the surface: its second axis the normal ((0, 1, 0) when
    /// shorter than 0.01), its first across the normal and the object's third axis (its first
    /// when the normal lies within 0.95 of the third), at the point; its local matrix written
    /// (and so marked overridden). Nothing without the joint.
    void OrientHitSurfaceJoint(Vec4 point, Vec4 normal);
    /// The saved stuck record (Throwables_SavedStuckRecord) copied in and marked reported; a
    /// positive stuck type is taken, and for the player its weapon state is refreshed and the
    /// saved attach value selected as the hand's attach mode.
    void ApplySavedStuckRecord();
    /// The stuck record back to its default, and out of the stuck list it is in.
    void ResetStuckRecord();
    /// Into the creature's stuck list (once; out of any other first).
    void AddToHostList(goCreature* creature);
    /// Out of the stuck list it is in (the creature read through its id; gone: nothing to do).
    void RemoveFromHostList();
    // Blocks, grabs and knock-offs.
    /// The block answer of the creature owning the object (its current block, else the data's
    /// DefaultBlock) to a blocked hit; whether one was applied (the contact then goes no further).
    bool ApplyBlockResponse(goGameObject* struckObject, const ThrowableHitInfo& hit);
    /// Into physics, pushed back towards the hand inside the deflect cone (null: the default
    /// cone); nothing while loose, without an active body or while a return keeps the weapon.
    void KnockOff(const dc::tThrowDeflectData* deflect);
    /// The unit direction turned inside the deflect cone: yaw about y and elevation, both random
    /// within DeflectMaxAngle and moved by the cone's biases (degrees).
    static Vec4 RandomDeflectDirection(Vec4 direction, const dc::tThrowDeflectData& deflect);
    /// Held by the creature at its block's GrabJoint (kTOSEnemyGrabbed); false, and the flight
    /// goes on, when the joint is missing.
    bool GrabbedByEnemy(goCreature* creature, const dc::tActionBlock* block);
    /// The grabbing creature lets go, by the release's CaughtAction: 1 thrown out, 0 knocked
    /// off. Nothing unless the weapon hangs on that creature.
    void ReleaseFromGrab(goCreature* creature, const dc::tActionThrowableCaught* release);
    // Pins.
    /// Pins the creature's physics part to the weapon's body at the anchor (kSTPinnedEnemy): the
    /// creature is remembered; when its procedural pose lets a weapon pin it, the pose takes the
    /// part and the anchor relative to the weapon and the pin joint is made in a cone of 20 by 15
    /// degrees. Nothing without the weapon's active body or the part's body.
    void PinToEnemy(goCreature* creature, Vec4 anchor, const CollisionClient* part);
    /// Pins the owner's synchronised partner (else the target of its move system) at the hit
    /// point nearest the embed joint; nothing while pinning already.
    void PinToSyncPartner();
    /// The pin joint released and, while the creature still resolves, its pose's pinned body
    /// cleared; the creature forgotten.
    void ReleasePin();
    // The hit on the locked creature, once the flight reaches it.
    /// The pending hit applied to its creature at the mode's position through the struck hit
    /// volume recorded with it: the hit record (position, the way back, the creature) set, then
    /// the hit dispatched unless the creature is dead or dying, protected from the owner or
    /// recently hit. True, and the pending hit cleared, when the creature took it.
    bool ApplyPendingCreatureHit();
    /// For the modes: true when the pending hit landed, or (detach requested) when the pending
    /// flag and the borrowed flag differ; else the pending hit is cleared and the return starts.
    bool TryPendingCreatureHit();
    /// A physics contact of the weapon's body (a ThrowableContact with its ThrowableContactInfo,
    /// forwarded by the owner's table), while a mode with data runs and the contact is not marked
    /// ignored: on an object, the strike is reported; on a creature not recently hit, it is the
    /// flight's creature hit with the touched volume's response set.
    void OnContact(const void* contact, const void* info) override;
    /// The owner's combat contacts of the weapon's object, while flying or stuck with mode data:
    /// a contact on a creature recently hit or dead, on any creature while a pending hit waits
    /// for a "Stick", or (with kTFUsePrecision) on the pending creature itself is refused (its
    /// valid flag cleared); the rest are left as they stand.
    void FilterHits(CombatHit* batch, int32_t count);
    void AddRecentHit(uint64_t creature);
    void AgeRecentHits(float dt);

    // Physics: the body on "PhysicsObject", the fall and the rest on the ground.
    /// The body, its offset in the object's frame and the hit-surface joint (ResetState runs it).
    void BindPhysicsBody();
    /// The skeleton's "PhysicsObject" joint back at identity; its index, -1 without.
    static int32_t ResetPhysicsJoint(anmSkeleton* skeleton);
    bool IsPhysicsActive() const { return physicsBody != nullptr && physicsBody->IsActive(); }
    /// The body placed on the object, with no linear velocity.
    void SyncBodyToObject();
    /// A loose weapon's body offset written into the skeleton, the body skeleton-driven again.
    void SyncSkeletonFromBody();

    // Letting go for good, and drops.
    /// Leaves the owner (see the .cpp): with drop a weapon not in hand or stuck falls; ends
    /// kTOSInvalid with no object, its set taken off the owner.
    void Detach(bool drop, bool notify);
    /// The out-of-hand grip (unless chained) and free of whatever held it.
    void LetGo();
    void LetGoAndUpdate();
    void SetAttachModeUnlessChained(uint64_t modeName, bool noAttach, bool applyNow);
    /// A script's drop request (see the .cpp).
    void OnDrop(const dc::tActionThrowableDrop& request);
    /// A world object the hands borrowed is going: its throwable lets go of it (no fall).
    static void OnBorrowedObjectDestroyed(goGameObject* destroyed);
    bool IsRecentlyHit(uint64_t creature) const;

    // Embed placement.
    /// The world frame of a strike at the point along the flight.
    virtual void ComputeSurfaceEmbedTransform(Vec4 point, Mat44* out);
    /// The world frame at a point with a surface normal, sunk 0.05 to 0.09 along it.
    virtual void ComputeEmbedTransform(Vec4 point, Vec4 normal, Mat44* out);
    /// The base's rotation turned about the embed axis by the angle; translation the embed pivot
    /// through it, the pivot depth along its z axis and the offset.
    void RotateAboutEmbedAxis(Vec4 offset, float angle, const Mat44& base, Mat44* out) const;
    /// The tilt of an embed against the reference: a random angle, the 7 degree lean and the
    /// angle between the frame's reversed z axis and the reference, on the side its y axis picks.
    float EmbedTilt(Vec4 reference, const Mat44& frame, float randomDegrees) const;
    /// The flight's direction (the mode's last step, else the last significant velocity).
    Vec4 ThrowDirection() const;

    // The modes' getters.
    ThrowMode* Mode() const;
    Vec4 GetThrowOrigin() const;
    Vec4 GetLastSignificantVelocity() const { return lastSignificantVelocity; }
    Mat44 GetObjectTransform() const;

    /// Builds a mode of class T in the free slot (the throw-mode classes call it from the kind
    /// table); null when the storage is busy in both slots.
    template <class T, class... Args> T* EmplaceMode(Args&&... args);

    // Registry.
    static int32_t RegisteredCount();
    static tThrowable* Registered(int32_t index);

    // Fields (the throwable's own, see the .cpp for their meaning).
    StuckRecord stuck;
    physics::PhysicsPin pin;
    tThrowable* nextStuck = nullptr; // the next in the stuck list it is in
    uint64_t stuckListHost = 0;      // the creature object (GameObjectId) whose stuck list holds it
    ThrowableBody* physicsBody = nullptr;
    RigidThrowableBody bodyStorage;
    const void* collisionSet = nullptr;
    int16_t embedJoint = -1, catchHandJoint = -1, shoulderJoint = -1;
    Mat44 bodyOffset;
    Mat44 embedOrientation;
    Mat44 releaseTransform, previousReleaseTransform;
    Mat44 currentTransform;
    uint64_t candidates[kCandidateCapacity];
    int32_t candidateCount = 0;
    // The leg flown through the target list: its creatures, least speed and curve.
    uint64_t currentTarget = 0, nextTarget = 0;
    float legSpeed = 0.0f, legProgress = 0.0f, legLength = 0.0f, legLastDistance = 0.0f;
    Vec4 legCurve[4];
    RecentHit recentHits[kRecentHitCapacity];
    int32_t recentHitCount = 0;
    uint64_t warnedBits = 0;
    Vec4 velocity, lastPosition;
    float angularSpeed = 0.0f, lastSpinAngle = 0.0f;
    DeferredModeChange deferred;
    Vec4 targetPoint;
    float targetHeight = 0.0f, distanceFlown = 0.0f, embedDepth = 0.0f, fullRangeRevolutions = 0.0f,
          spinAngle = 0.0f;
    const void* request = nullptr;
    uint64_t requestValue = 0;
    uint16_t status = kTOSInvalid;
    uint32_t stuckType = kSTNone;
    Vec4 embedAxis, embedPivot, rotationCentre, lastSignificantVelocity, previousSecondAxis,
        previousHandPosition, embedPoint;
    uint64_t pinnedCreature = 0, stuckInId = 0;
    float pivotDepth = 0.0f, hitDeadTime = 0.0f, releaseSpeed = 0.0f, flightTime = 0.0f,
          revolutionsPerMinute = 0.0f;
    int32_t bouncesAllowed = 1, bounceCount = 0, hitSurfaceJoint = -1, collisionRegistration = -1,
            modelRootJoint = -1, targetsHit = 0, stallCounter = 0, pickupSlot = -1, pickupSlotCounter = 0;
    uint8_t collisionRegistered = 0, pinned = 0, aimMissed = 0, returnEventSent = 0, throwBeganWhileStuck = 0,
            detachRequested = 0, resetDone = 0, seamlessPhysics = 0, collisionWanted = 0, spareFlag = 0,
            releasePending = 0, hostLossHandled = 0, firstLeg = 0, aimSurface = 0;
    uint64_t lastCreatureHit = 0;
    int16_t lastCreatureHitJoint = -1;
    Mat44 lastCreatureHitFrame;
    Vec4 hitPosition, hitNormal;
    uint64_t hitObject = 0;
    uint8_t hitValid = 0;
    /// The status pickup's orientation field: 0 in hand, 2 upright, else 1.
    uint32_t statusPickupOrientation = 0;
    /// Mode passes that visited this throwable.
    uint64_t modePassVisits = 0;
    /// Sound objects that took the four parameters on the last frame.
    int32_t soundParameterPosts = 0;
    // The kept sound.
    uint64_t keptSoundHash = 0;
    uint64_t keptSoundEmitter = 0;
    // A lob that falls too far below the hand ends its flight (else it stays until recalled).
    uint8_t stayOutAfterFall = 1;
    // The throw-state pickup kept for the next throw (KeepPickUpOnUntilNextThrow): pickup, stage.
    int32_t keptPickup = -1, keptPickupStage = -1;

    // The mode storage: two slots and the mode-call depth.
    alignas(kThrowModeStorageAlign) unsigned char modeStorage[2][kThrowModeStorageSize];
    ThrowMode* mode = nullptr;
    ThrowMode* retired = nullptr; // ended inside a running mode call, destroyed when it returns
    int32_t modeSlot = -1;        // the slot of `mode`
    int32_t modeCallDepth = 0;

    /// Runs fn(mode) as a mode call; a mode ended meanwhile is destroyed when the outermost returns.
    template <class Fn> auto CallMode(Fn&& fn);
    /// End of the running mode; it is destroyed now or when the outermost mode call returns.
    void EndMode(const dc::tThrowModeData* next, const void* nextRequest);

private:
    void* FreeSlot();
    void DestroyRetired();
    void WindUpStep(float dt);
    void UpdateCollisionRegistration();
    /// kTOSFalling / kTOSOnGround: the rest test, then the object follows the body.
    void FollowBody();
};

template <class T, class... Args> T* tThrowable::EmplaceMode(Args&&... args) {
    static_assert(sizeof(T) <= kThrowModeStorageSize && alignof(T) <= kThrowModeStorageAlign);
    void* slot = FreeSlot();
    if (slot == nullptr) return nullptr;
    T* made = new (slot) T(static_cast<Args&&>(args)...);
    mode = made;
    modeSlot = slot == modeStorage[0] ? 0 : 1;
    return made;
}

template <class Fn> auto tThrowable::CallMode(Fn&& fn) {
    struct Depth {
        tThrowable* self;
        explicit Depth(tThrowable* t) : self(t) { ++self->modeCallDepth; }
        ~Depth() {
            if (--self->modeCallDepth == 0) self->DestroyRetired();
        }
    } depth(this);
    return fn(mode);
}

// The throw-mode classes by kind: a kind without a class builds nothing. Tests and the modes'
// own code install builders.
using ThrowModeBuilder = ThrowMode* (*)(tThrowable* throwable, const dc::tThrowModeData* data);
void ThrowModes_Install(int32_t type, ThrowModeBuilder builder);
ThrowModeBuilder ThrowModes_Find(int32_t type);

/// The frame's mode pass over the registry (the count re-read after each call); skipped while
/// suspended, in photo mode or paused.
void Throwables_ModePass();
void Throwables_SetSuspended(bool suspended);
/// Photo mode and pause, as the game reports them (the mode pass skips both).
void Throwables_SetHalted(bool halted);
/// Mode passes run and throwables visited (a run report and the boot checks read them).
struct ThrowableCounters {
    uint64_t modePasses;
    uint64_t visits;
};
ThrowableCounters Throwables_Counters();

/// The owner (GameObjectId) whose weapon the creature holds after a grab; 0 none.
uint64_t Throwables_GrabbedOwnerOf(uint64_t holder);
/// The knock-off cone a deflect without data takes.
const dc::tThrowDeflectData& Throwables_DefaultDeflect();

/// The first throwable in the creature's stuck list (the rest by nextStuck); null for none.
tThrowable* Throwables_FirstStuckIn(const goCreature* creature);
/// The stuck record the save data restores (default at start), which ApplySavedStuckRecord copies.
StuckRecord& Throwables_SavedStuckRecord();

/// The hosts the axes embedded in (at most 256 listed; a further one is logged once).
int32_t Throwables_EmbedHostCount();
void Throwables_ClearEmbedHosts();

/// The on-hit action of an action hash for the on-hit class, with the response overrides of the
/// response name applied first (0: no response); null when the map has none.
const dc::tThrowableOnHitAction* ResolveOnHitAction(const dc::tGlobal* global, uint64_t action,
                                                    const char* onHitClass, uint64_t response);
/// The game data the contacts read: the bound "GBL_Global", or the record given (null: back to
/// it) for tests and fuzzing.
const dc::tGlobal* Throwables_GameData();
void Throwables_UseGameData(const dc::tGlobal* global);
/// The action under the hash continued over the class, else the hash alone; null.
const dc::tThrowableOnHitAction* FindOnHitAction(const dc::tGlobal* global, uint64_t action,
                                                 const char* onHitClass);

/// The owner's callback tables and collision-set registrations (5 + 5, and 8).
struct ThrowableOwnerTables {
    OwnerCallback hitFilters[kOwnerCallbackCapacity];
    int32_t hitFilterCount;
    OwnerCallback contactForwarders[kOwnerCallbackCapacity];
    int32_t contactForwarderCount;
    struct Registration {
        const void* set;
        int32_t id;
    } collisionSets[kCollisionSetCapacity];
    int32_t collisionSetCount;
};

} // namespace attachment
