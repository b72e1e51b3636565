// An arrow object: a script object ("odbArrow") that owns a visual object (and maybe a trail),
// flies its record's movement list, sweeps what the flight covers, sticks in what it hit, fades
// and goes. The world it lives in is reached through installed hooks (the game installs its own,
// tests install a small world). Main thread.
//
//   arrows::ArrowEmitDesc desc;            // shooter, target, the tArrow
//   desc.arrow = record;
//   arrows::Arrow_Emit(desc, heap);        // an arrow flying, its script object active
//   ... every frame the script server runs Arrow_Update on it ...
#pragma once

#include "gameobjects/go_script.h"
#include "gameplay/weapons/arrows/arrow_flight.h"
#include "lua/requests/request.h"

#include <cstdint>

class goGameObject;
class goScript;
class wadContext;

namespace arrows {

/// What an arrow is made from: the emitter's shot or a script's request.
struct ArrowEmitDesc {
    uint64_t shooter = 0; // GameObjectId
    int32_t startJoint = -1;
    bool useStartTransform = false;
    ArrowFrame startTransform;
    F3 startOffset; // used without an emit entry
    uint64_t target = 0;
    int32_t targetAimIndex = -1;
    int32_t targetJoint = -1;
    F3 targetOffset;
    bool hasTargetPoint = false;
    F3 targetPoint;
    bool reportOutcome = false;
    const dc::tArrow* arrow = nullptr;
    const dc::tArrowEmitter* emitter = nullptr;
    const dc::tArrowEmitter_tEmit* emit = nullptr;
};

/// One surface a sweep touched.
struct ArrowCandidate {
    F3 point, normal;
    float fraction = 0;
    uint64_t object = 0;              // the owner object's id, 0 for the bare world
    uint64_t creature = 0;            // the creature's object id when the owner is a creature (0: a sheet)
    int32_t joint = -1;               // of the owner's skeleton, -1 for none
    const uint8_t* surface = nullptr; // the struck shape's surface record, null for none
    const void* collidable = nullptr; // the collision client struck (handed on, never read)
};

/// What an arrow reads of a surface record: the part id (byte 0), the flag word (bytes 4..7) and
/// the kind (byte 8); 0 for no record.
int32_t ArrowSurface_PartId(const uint8_t* surface);
uint32_t ArrowSurface_Flags(const uint8_t* surface);
uint8_t ArrowSurface_Kind(const uint8_t* surface);
/// Surface flags: a creature part arrows can hit, no impact effects, never pierced.
constexpr uint32_t kArrowSurfaceHittablePart = 0x201;
constexpr uint32_t kArrowSurfaceNoEffects = 0x800;
constexpr uint32_t kArrowSurfaceNeverPierced = 0x4000000;
/// A surface kind arrows pass into without sticking.
constexpr uint8_t kArrowSurfaceKindNoStick = 15;
/// A creature part whose mask lacks this bit is protected: the arrow does it no damage.
constexpr uint32_t kArrowPartMaskDamageable = 0x2;
/// The part mask of a part the creature's part table does not list.
constexpr uint32_t kArrowDefaultPartMask = 3;

/// How a creature's hit response takes an arrow: alike from every side, or direction-dependent
/// with the arrow from outside its angle (it damages only) or from inside it.
enum ArrowResponse : int32_t {
    kArrowResponseAnySide = 0,
    kArrowResponseOutside = 1,
    kArrowResponseInside = 2,
};

/// Level events of a hit: the damage one on the creature, and the arrow one (for a player's
/// shot, or queued for a hit that did no damage).
constexpr int32_t kArrowEventDamage = 10019;
constexpr int32_t kArrowEventArrow = 10003;

/// A hit kept for this update (at most kMaxArrowHits).
struct ArrowHit {
    ArrowCandidate candidate;
    int32_t part = 0;      // the surface's part id, 0 without a surface
    uint32_t partMask = 0; // of the creature's part table (0 for a sheet)
    int32_t response = kArrowResponseAnySide;
    bool sheet = true;
    bool blocked = false; // the creature's defence stopped the arrow
    bool parried = false;
};

/// What a creature's defence answers an arrow (bits of ArrowWorld::defend).
constexpr uint32_t kArrowDefenceBlocked = 0x1;
constexpr uint32_t kArrowDefenceParried = 0x2;
/// The combat move report kind of an arrow's hit.
constexpr int32_t kArrowReportKind = 11;
/// Parent levels the skeleton's search for the joint holding a stuck arrow climbs.
constexpr int32_t kArrowStickSearchLevels = 4;
/// Hit groups an arrow remembers (a group is hit once while it is among them).
constexpr int32_t kArrowHitGroupRing = 4;
constexpr int32_t kMaxArrowHits = 16;
/// Surfaces one sweep hands over at most.
constexpr int32_t kMaxArrowCandidates = 32;
/// Closest fraction before a sweep: nothing yet.
constexpr float kNoFraction = 3.4028235e38f;

/// The impact of a hit: a material-effect request (the collision's six switches, then the
/// parried, blocked or plain switch, then the contact one) unless the collision asks for none,
/// and the record's CollisionFX where it sticks.
struct ArrowImpact {
    F3 point, normal, direction; // direction: along the arrow's velocity
    uint64_t arrowObject = 0, hitObject = 0;
    int32_t joint = -1;
    const uint8_t* surface = nullptr; // the struck shape's surface record
    bool applyEffects = false;
    bool blocked = false, parried = false;
    const dc::tPlayFX* collisionFx = nullptr; // set when the arrow sticks and has one
};

/// What an arrow asks of the world. Every hook may be null (the neutral answer).
struct ArrowWorld {
    /// Spawns the template of that case-insensitive name hash at the frame; its object id, 0
    /// when the template is missing or nothing could be made.
    uint64_t (*spawn)(uint64_t nameHash, const ArrowFrame& frame) = nullptr;
    /// Lets an object spawned for an arrow go, fading over `fade` seconds.
    void (*release)(uint64_t object, float fade) = nullptr;
    /// The live game object of an id, or null.
    goGameObject* (*resolve)(uint64_t object) = nullptr;
    /// Places the visual object (null: it hangs on what it stuck in, its matrix left alone) and
    /// applies its opacity.
    void (*place)(uint64_t object, const ArrowFrame* frame, float opacity) = nullptr;
    /// An object's world matrix; false when it has none.
    bool (*objectFrame)(uint64_t object, ArrowFrame* out) = nullptr;
    /// The world matrix of an object's joint, by name hash (when non-zero) or index.
    bool (*jointFrame)(uint64_t object, uint64_t jointHash, int32_t jointIndex, ArrowFrame* out) = nullptr;
    /// 0: the id names no creature; 1: a creature alive; 2: dead or dying; 3: one arrows may
    /// not target.
    int32_t (*creatureState)(uint64_t object) = nullptr;
    /// The object is (or hangs on) a player-controlled creature.
    bool (*playerControlled)(uint64_t object) = nullptr;
    /// Puts the object in a time group and stops it inheriting its parents' time scale.
    void (*setTimeGroup)(uint64_t object, int32_t group) = nullptr;
    /// The object's time step this frame.
    float (*deltaTime)(uint64_t object) = nullptr;
    /// Every surface the segment (a sphere of the radius, or a ray at 0) touches, leaving out
    /// the shooter (and creatures when asked); how many it wrote.
    int32_t (*sweep)(F3 from, F3 to, float radius, uint64_t shooter, bool ignoreCreatures,
                     ArrowCandidate* out, int32_t capacity) = nullptr;
    /// Hangs the visual object on an object's joint (-1: the object itself) at a frame relative
    /// to it (null: where it is); 0 detaches it.
    void (*attach)(uint64_t arrowObject, uint64_t to, int32_t joint, const ArrowFrame* local) = nullptr;
    /// Where an arrow strikes the creature near the point: the point and the joint of its hit
    /// volume; false when none is found.
    bool (*creatureHitPoint)(uint64_t creature, F3 point, F3* outPoint, int32_t* outJoint) = nullptr;
    /// The joint of the object's skeleton whose volume holds the point, searched from the joint up
    /// to `levels` parents; -1 when none does.
    int32_t (*jointContaining)(uint64_t object, F3 point, int32_t joint, int32_t levels) = nullptr;
    /// The object the visual object hangs on; 0 for none.
    uint64_t (*attachedTo)(uint64_t arrowObject) = nullptr;
    /// "OnHitByArrow" on the object hit: (shooter or nil, the visual object, the record).
    void (*hitByArrow)(uint64_t hit, uint64_t shooter, uint64_t arrowObject,
                       const dc::tArrow* arrow) = nullptr;
    /// "OnArrowHitWorld" on the shooter: (object or nil, position, the record).
    void (*hitWorld)(uint64_t shooter, uint64_t object, F3 position, const dc::tArrow* arrow) = nullptr;
    /// Moves the shooter's token of that name to the visual object; releases every token the
    /// visual object holds.
    void (*takeToken)(uint64_t shooter, uint64_t tokenName, uint64_t arrowObject) = nullptr;
    void (*releaseTokens)(uint64_t arrowObject) = nullptr;
    /// Whether the creature takes no damage from the record (invulnerable, unless the record
    /// ignores that).
    bool (*creatureSpared)(uint64_t creature, const dc::tArrow* arrow) = nullptr;
    /// Damage and stun of the record's collision on a creature, through the hit pipeline: false
    /// (nothing done) when the creature is gone; else the damage done and its health after it.
    bool (*damageCreature)(uint64_t creature, uint64_t shooter, const dc::tArrow* arrow, int32_t joint,
                           float* damage, float* health) = nullptr;
    /// Delivers a payload at the frame, from the shooter to the creature (0 for none); the visual
    /// object spawns what it spawns. Concussions only when allowed.
    void (*deliverPayload)(const dc::tPayload* payload, uint64_t shooter, uint64_t creature,
                           uint64_t arrowObject, const ArrowFrame& at, bool concussions) = nullptr;
    /// A level event for an object; queued ones are delivered with the next update.
    void (*levelEvent)(int32_t event, uint64_t object, uint64_t a, uint64_t b, uint64_t c,
                       bool queued) = nullptr;
    /// A creature controlled as a sheet for arrows (stuck in like a wall, never damaged).
    bool (*sheetForArrows)(uint64_t creature) = nullptr;
    /// The object the shooter rides or hangs on as its parent; 0 for none.
    uint64_t (*parentOf)(uint64_t shooter) = nullptr;
    /// The creature's defence against the arrow from the shooter on a part of that mask:
    /// kArrowDefence* bits.
    uint32_t (*defend)(uint64_t creature, uint64_t shooter, const dc::tArrow* arrow, int32_t joint,
                       uint32_t partMask, F3 velocity) = nullptr;
    /// The mask the creature's part table lists for the part id (kArrowDefaultPartMask when it
    /// lists none), 0 when it holds every bit of the creature's part filter or of an active move's.
    uint32_t (*partMask)(uint64_t creature, int32_t partId) = nullptr;
    /// The creature's hit response to the arrow on a part of that mask, from the shooter, flying
    /// along `velocity`: an ArrowResponse; `enabled` false when the response that applies refuses
    /// the arrow. Null hook: kArrowResponseAnySide, enabled.
    int32_t (*hitResponse)(uint64_t creature, uint64_t shooter, const dc::tArrow* arrow, uint32_t partMask,
                           F3 velocity, bool* enabled) = nullptr;
    /// A hit object whose controller takes arrow hits itself is given the hit (the point, the
    /// surface normal, the collidable struck).
    void (*controllerHit)(uint64_t object, F3 point, F3 normal, const void* collidable) = nullptr;
    /// A hit object whose controller marks itself struck by a weapon does so (unless it says it
    /// is not to be marked).
    void (*markStruck)(uint64_t object) = nullptr;
    /// The first hit group of an object's hit-group list; 0 for none.
    uint32_t (*hitGroup)(uint64_t object) = nullptr;
    /// The combat move report (kArrowReportKind) of a creature hit, with the damage done; creature
    /// 0 and damage 0 report a miss (an arrow that asked and hit no creature, as it goes).
    void (*reportOutcome)(int32_t kind, uint64_t creature, uint64_t shooter, float damage) = nullptr;
    /// Plays the impact of a hit.
    void (*impact)(const ArrowImpact& impact, const dc::tArrow* arrow) = nullptr;
    /// Plays a stuck arrow's CollisionFX at the frame (the hit point, its z along the surface
    /// normal) in the package of the visual object; a token for the playing effect, 0 for none.
    uint64_t (*playCollisionFx)(const dc::tPlayFX* fx, uint64_t arrowObject, const ArrowFrame& at) = nullptr;
    /// Stops the effect of a token playCollisionFx gave.
    void (*stopEffect)(uint64_t token) = nullptr;
    /// The shooter creature's locomotion state (1-2 on the ground, 3-6 in the air); -1 without a
    /// creature or move system (nothing is pushed).
    int32_t (*locomotionState)(uint64_t shooter) = nullptr;
    /// The dynamic rigid body behind the collidable the arrow struck on the object: its mass and
    /// position; false for none.
    bool (*rigidBody)(uint64_t object, const void* collidable, float* mass, F3* position) = nullptr;
    /// Adds force and torque (the force's about the body, acting at `at`) to that body over this
    /// frame.
    void (*applyForce)(uint64_t object, const void* collidable, F3 force, F3 torque, F3 at) = nullptr;
    // Sounds of the visual object, by the case-insensitive hash of an emitter's name.
    /// Where the player is; false without one.
    bool (*playerPosition)(F3* out) = nullptr;
    /// Posts the event on the emitter as its tracked event, synchronised `delay` seconds late.
    void (*postSyncedSound)(uint64_t object, uint64_t emitter, uint64_t event, float delay) = nullptr;
    /// Posts the event on the emitter (`loop` 1 for a sound window's, 0 for a one-shot).
    void (*postSound)(uint64_t object, uint64_t emitter, uint64_t event, int32_t loop) = nullptr;
    /// The emitter lets the event's next post go by.
    void (*skipNextPost)(uint64_t object, uint64_t emitter, uint64_t event) = nullptr;
    /// Every sound of the object stops.
    void (*stopSounds)(uint64_t object) = nullptr;
    /// The emission's script object is asked to go (the script server destroys the arrow).
    void (*removeScriptObject)(goScript* object) = nullptr;
    // An emitter's shot.
    /// The object of the creature on the object or up its attach parents; 0 for none.
    uint64_t (*creatureObjectOf)(uint64_t object) = nullptr;
    /// The object of the creature's synchronised partner; 0 for none.
    uint64_t (*syncPartnerOf)(uint64_t object) = nullptr;
    /// The package an emitter's Heap code names for the creature (the caller's `given` package
    /// when the code names nothing of its own); null for none.
    wadContext* (*spawnHeap)(int32_t code, uint64_t creatureObject, wadContext* given) = nullptr;
    /// The package of the object's pool; null for none.
    wadContext* (*objectHeap)(uint64_t object) = nullptr;
    /// The muzzle effects of a shot: the creature's effects of its previous emission released
    /// at once, then the list played on its object and kept until the next one.
    void (*emissionEffects)(uint64_t creatureObject, const dc::tPlayFXList* list,
                            bool releaseEarlier) = nullptr;
};
void ArrowWorld_Install(const ArrowWorld* world);

/// A sheet is what an arrow treats as the world: no owner object, an owner without a creature,
/// or a creature controlled as a sheet for arrows.
bool ArrowHit_IsSheet(const ArrowCandidate& c);
/// The push of a hit on a body: the arrow's velocity plus the collision's ground or air impulse
/// (by the shooter's locomotion state) over the mass, and its torque about the body; false (no
/// push) for a mass that is not above 0.
bool ArrowHit_Push(const dc::tCollision& collision, int32_t locomotionState, F3 velocity, float mass,
                   F3 hitPoint, F3 bodyPosition, F3* force, F3* torque);
/// The creature's defence of a hit into blocked and parried (both false for a sheet or without
/// a creature); an unblockable arrow is never blocked.
void ArrowHit_ClassifyDefence(const dc::tArrow& arrow, uint64_t shooter, uint64_t creature, int32_t joint,
                              uint32_t partMask, F3 velocity, bool sheet, bool* blocked, bool* parried);
const ArrowWorld& ArrowWorld_Current();
/// A stuck arrow's frame relative to the joint it hangs on: the arrow's orientation, moved so
/// the point `stickOffset` of its model lies on the hit point, in the joint's space. False for a
/// joint frame that cannot be inverted.
bool ArrowStick_LocalFrame(const ArrowFrame& arrow, F3 hitPoint, F3 stickOffset, const ArrowFrame& joint,
                           ArrowFrame* local);

class Impl final : public Arrow {
public:
    explicit Impl(const ArrowEmitDesc& desc);
    ~Impl() override;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    goGameObject* GetGameObject() override;
    void Stop() override { ArrowFlight_Stop(&flight_); }
    void GetGravity(float out[4]) const override;
    const float* GetVelocity() const override { return velocity_; }

    /// One frame: the flight step, its sweep and hits, the end payload, the trail's end; asks
    /// the script server to remove the arrow when it is done.
    void Update(goScript* scriptObject, float dt);
    void Update(goScript* scriptObject);

    uint64_t Object() const { return object_; }
    uint64_t Trail() const { return trail_; }
    const ArrowFlight& Flight() const { return flight_; }
    const ArrowEmitDesc& Desc() const { return desc_; }
    bool Removed() const { return flight_.remove; }

    /// The hits this update accepted, sorted by fraction (valid until the next update).
    const ArrowHit* Hits(int32_t* count) const {
        *count = hitCount_;
        return hits_;
    }

    goScript* scriptObject = nullptr;

private:
    F3 ComputeStartPosition() const;
    ArrowFrame ComputeAimTransform() const;
    ArrowAim Aim() const;
    /// The target's point (followed unless a point was given) and what homing needs of it.
    ArrowTarget RefreshTargets();
    /// The point aimed at on the target object: the offset carried by its joint when it has
    /// one, else added to the object's position; false when neither can be read.
    bool TargetPointOnObject(F3* out) const;
    void Sweep(F3 from, F3 to);
    /// Whether the candidate counts; its part mask and hit response when it does.
    bool AcceptCandidate(const ArrowCandidate& c, uint32_t* partMask, int32_t* response) const;
    void Record(const ArrowCandidate& c, uint32_t partMask, int32_t response);
    void ApplyHit(const ArrowHit& hit);
    /// A blocked arrow stops dead where it hit; a parried one flies on from there.
    void ApplyDefendedHit(const ArrowHit& hit);
    void PlayImpactEffects(const ArrowHit& hit, bool stuck);
    /// Sticks the arrow at the hit: on the creature's struck joint (or the skeleton's joint that
    /// holds the point), on the object itself without a joint; answers the joint used.
    int32_t StickAt(const ArrowHit& hit);
    /// The point of the arrow's model that goes on the hit point (its StickPointJoint).
    F3 StickOffset() const;
    /// Whether the object's hit group was hit lately; remembers it otherwise.
    bool HitGroupSeen(uint64_t object);
    /// The damage side of a hit (payload, meter event, level events); the damage done.
    float ApplyDamage(const ArrowHit& hit);
    void DeliverPayload(uint64_t creature, bool sheet, bool blocked, bool parried, F3 position, F3 direction);
    /// The record's synced sound at launch, late by the time the arrow takes to come level with
    /// the player.
    void PlaySyncedSound(F3 position);
    /// The record's one-shot and looping sounds over their windows of the arrow's life; both
    /// stop once it is stuck.
    void UpdateSoundWindows();

    ArrowEmitDesc desc_;
    ArrowFlight flight_;
    uint64_t object_ = 0, trail_ = 0;
    float velocity_[4] = {};
    ArrowHit hits_[kMaxArrowHits];
    int32_t hitCount_ = 0;
    float closest_ = kNoFraction;
    bool ignoreCreatures_ = false;
    bool stuckSheet_ = true;
    bool removalAsked_ = false;
    bool payloadDone_ = false;
    bool stuckBlocked_ = false, stuckParried_ = false;
    bool outcomeReported_ = false; // else an arrow that asked reports a miss as it goes
    bool soundPlaying_[2] = {};    // SoundAction, SoundWindowAction
    uint64_t parriedBy_ = 0;       // flying on from its hit point, the arrow would meet it again
    bool hung_ = false;            // attached in a frame of what it stuck in: it no longer writes its matrix
    uint64_t collisionFx_ = 0;     // the CollisionFX playing where it stuck, stopped when it goes
    uint32_t hitGroups_[kArrowHitGroupRing] = {};
    int32_t nextHitGroup_ = 0;
    Impl* nextLive_ = nullptr;
    Impl* prevLive_ = nullptr;

    friend int32_t Arrow_LiveCount();
    friend Impl* Arrow_Newest();
    friend void Arrow_StopAllOn(uint64_t object);
    friend bool Arrow_IsLive(const Impl* arrow);
};

/// Makes an arrow in the package's arrow pool (the package made current while it is built) and
/// its active "odbArrow" script object; null (nothing made) without a package, a record or a
/// free block.
Impl* Arrow_Emit(const ArrowEmitDesc& desc, wadContext* heap);
/// Fires one shot of an emitter: one arrow per emit entry, from the origin the emitter's flags
/// pick (the rider's creature, the synchronised partner, the attach parent, else the shooter), in
/// the package the emitter's Heap code names for the origin's creature, or the target's with
/// kFUseTargetGameObjectHeap (no target: nothing is fired); the entries' muzzle effects on the
/// origin's creature, the previous shot's released first. Answers the arrows made.
int32_t ArrowEmitter_Fire(const dc::tArrowEmitter* emitter, wadContext* heap, uint64_t shooter,
                          uint64_t target, int32_t targetAimIndex);
/// The live arrows, and the one made last (null when none lives).
int32_t Arrow_LiveCount();
Impl* Arrow_Newest();
/// Stops every arrow whose visual object hangs on the object.
void Arrow_StopAllOn(uint64_t object);
/// Whether the arrow is one of the live ones (a destroyed one is not: it is never read).
bool Arrow_IsLive(const Impl* arrow);
/// The script server's per-frame entry for an arrow (installed as the game objects' hook).
void Arrow_Update(Arrow* arrow, goScript* scriptObject);
/// Installs Arrow_Update as the game objects' arrow hook, keeping the other hooks.
void Arrow_InstallUpdateHook();

/// A script's arrow: the fields in the order the request carries them.
struct EmitArrowRequest : RequestWithType<EmitArrowRequest> {
    uint64_t shooter = 0;
    int32_t startJoint = -1;
    bool useStartTransform = false;
    ArrowFrame startTransform;
    F3 startOffset;
    uint64_t target = 0;
    int32_t targetJoint = -1;
    F3 targetOffset;
    bool hasTargetPoint = false;
    F3 targetPoint;
    bool reportOutcome = false;
    wadContext* heap = nullptr;
    const dc::tArrow* arrow = nullptr;
    void Execute(RequestContext* context) override;
};

/// Stops the arrows stuck in an object.
struct RemoveArrowsRequest : RequestWithType<RemoveArrowsRequest> {
    uint64_t object = 0;
    void Execute(RequestContext* context) override;
};

} // namespace arrows
