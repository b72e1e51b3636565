// Concussions: short-lived hit volumes described by a package record (a ring, pillar, pie or
// sphere growing around a point, or a plane or box travelling away from it). A concussion lives
// in a ConcussionInstanceData taken from the "ConcussionInstanceData" pool; its script node
// drives it each frame and the combat pass tests it against the collision clients near its
// bounding sphere once per frame. Every target is hit at most once per hit window.
//
//   ConcussionSpawnParams spawn = ConcussionSpawnParams_Default();
//   spawn.position = where;  spawn.transform.r[3] = where;
//   spawn.source = handleOfTheSpawningObject;  spawn.package = package;
//   spawn.concussion = record;                       // tConcussion, tConcussionPlane or tConcussionBlock
//   ConcussionScript_Spawn(spawn);                    // the node and its instance
//
// Descriptions are read in place: a record whose lists leave its package's data block is
// refused when the concussion starts (logged), a DataType or Type outside its enumeration
// evaluates and hits nothing. Main thread.
#pragma once

#include "core/math/mat44.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/go_transform.h"
#include "gameobjects/typed_handle.h"
#include "gameplay/pickups/combat_tweeners.h"

#include <cstddef>
#include <cstdint>

class goGameObject;
class goSoldier;
class wadContext;
class svrContextBase;
class CollisionClient;
struct NamedPoolType;

// DataType of a description.
constexpr uint8_t kConcussionDTUndefined = 0;
constexpr uint8_t kConcussionDTRadius = 1;
constexpr uint8_t kConcussionDTPlane = 2;
constexpr uint8_t kConcussionDTBlock = 3;

// Type of a radius description (tConcussion).
constexpr uint8_t kConcussionTDonut = 0;
constexpr uint8_t kConcussionTPillar = 1;
constexpr uint8_t kConcussionTPie = 2;
constexpr uint8_t kConcussionTSphere = 3;

// Flags of a description.
constexpr uint16_t kConcussionFHitOwner = 1;
constexpr uint16_t kConcussionFLinkDuration = 2;
constexpr uint16_t kConcussionFNoOrient = 4;
constexpr uint16_t kConcussionFAttached = 8;
constexpr uint16_t kConcussionFModifyScale = 16;
constexpr uint16_t kConcussionFFaceTarget = 32;
constexpr uint16_t kConcussionFLeftWeapon = 64;
constexpr uint16_t kConcussionFRightWeapon = 128;
constexpr uint16_t kConcussionOrientFXAlongCollision = 256;
constexpr uint16_t kConcussionRandomFXOrientation = 512;
constexpr uint16_t kConcussionFOrientConcussionAlongFX = 1024;
constexpr uint16_t kConcussionFAttachToMovingPlatform = 2048;

/// The hit list's room: the owner and 39 targets, or 40 targets with kFHitOwner.
constexpr int32_t kConcussionHitListCapacity = 40;
/// Post-effect entries of a description that are used.
constexpr int32_t kConcussionMaxEffects = 8;
/// A post-effect slot whose blend was released (0: not started yet).
constexpr uint64_t kConcussionBlendReleased = ~uint64_t{0};

/// What a spawner hands to ConcussionScript_Spawn.
struct ConcussionSpawnParams {
    Mat44 transform;                       // rows x, y, z, translation
    Vec4 position;                         // the spawn point, w = 1
    uint64_t sourceData;                   // the attacker's first word in hit events; 0 from nodes
    TypedHandle source;                    // the spawning object's script object, 0 for none
    svrContextBase* level;                 // level context of effects and blends, or null
    wadContext* package;                   // package of effects and blends
    const dc::tConcussionBase* concussion; // tConcussion, tConcussionPlane or tConcussionBlock
    const dc::tPayload* payload;           // the attack's hit payload, or null
    goGameObject* parent;                  // attach object, or null
    int16_t joint;                         // attach joint, -1 for none
};

/// Identity transform, position (0, 0, 0, 1), everything else none, joint -1.
ConcussionSpawnParams ConcussionSpawnParams_Default();

/// One live concussion. Fixed 848 bytes (a block of its pool).
struct alignas(16) ConcussionInstanceData {
    ConcussionInstanceData* next; // ConcussionInstanceList links
    ConcussionInstanceData* prev;
    Mat44 local;                // relative to the transform node
    Vec4 bounds;                // bounding sphere: centre xyz, radius w
    goTransformNode node;       // carries the concussion: parented, or a world node
    TypedHandle sourceCreature; // the source creature's controller, 0 for none
    uint64_t sourceData;
    combat::ConcussionShapeState shapes[2]; // indexed by bufferIndex (current) and its other
    goGameObject* hitList[kConcussionHitListCapacity];
    uint16_t hitCount;
    uint8_t ownerEntries; // 1 when the owner heads the hit list
    uint8_t shapeSerial;  // advanced by every change of the shapes (ConcussionInstance_ShapeChanged)
    wadContext* package;
    const dc::tConcussionBase* description;
    float modifyScale; // 1 at start, set by msg::ConcussionModify
    float time;        // seconds since start
    float previousTime;
    float totalDuration; // sum of DurationList
    int16_t loopCount;   // LoopCnt
    int32_t hitWindow;   // -1 at start
    uint8_t bufferIndex; // current shape buffer, 0 or 1
    int8_t warmUp;       // -2 at start: the start evaluation does not advance time
    uint64_t moveValue;  // the source's active move value, 0 until found
};
static_assert(sizeof(ConcussionInstanceData) == 848 && alignof(ConcussionInstanceData) == 16);

/// The kind pointer of the "ConcussionInstanceData" pool (a data-kinds row).
extern NamedPoolType* g_concussionInstanceKind;

// Derived quantities. An empty DurationList (a total of 0 or less, or not a number) or a
// LoopCnt of 0 or less makes the concussion finished: progress above 1, cycle index 0.
int32_t ConcussionInstance_CycleIndex(const ConcussionInstanceData& instance);
float ConcussionInstance_CycleTime(const ConcussionInstanceData& instance);
float ConcussionInstance_CycleFraction(const ConcussionInstanceData& instance);
float ConcussionInstance_Progress(const ConcussionInstanceData& instance);
float ConcussionInstance_PreviousProgress(const ConcussionInstanceData& instance);
/// The current and the previous frame's shape (both buffer 0 while warming up).
const combat::ConcussionShapeState& ConcussionInstance_Shape(const ConcussionInstanceData& instance);
const combat::ConcussionShapeState& ConcussionInstance_PreviousShape(const ConcussionInstanceData& instance);
/// Local matrix × the node's world matrix.
Mat44 ConcussionInstance_WorldMatrix(ConcussionInstanceData* instance);
/// Tells the shape tests that the shapes or the placement changed outside Concussion_UpdateShape.
void ConcussionInstance_ShapeChanged(ConcussionInstanceData* instance);
bool ConcussionInstance_InHitList(const ConcussionInstanceData& instance, const goGameObject* object);

/// Whether the description can be run: its record, lists and strings lie in their package's
/// data (Pickups_ViewOf), its DataType names a kind. Logs the reason when not.
bool Concussion_DescriptionReadable(const dc::tConcussionBase* description);

/// A fresh instance in a block of sizeof(ConcussionInstanceData) at 16-byte alignment: zeroed,
/// its shapes and node made, scale 1, hit window -1, warm-up -2.
ConcussionInstanceData* ConcussionInstance_Construct(void* block);
/// Its shapes and node undone (out of the list first); the block is the caller's again.
void ConcussionInstance_Destruct(ConcussionInstanceData* instance);
/// A block of the "ConcussionInstanceData" pool of the package (null: the current one; a
/// package's info lists its pools), constructed; null (logged) when there is none. Its return.
ConcussionInstanceData* ConcussionInstance_Take(wadContext* package);
void ConcussionInstance_Release(ConcussionInstanceData* instance);

// The program-wide list of live concussions, oldest first.
ConcussionInstanceData* ConcussionInstanceList_First();
void ConcussionInstanceList_Append(ConcussionInstanceData* instance);
void ConcussionInstanceList_Remove(ConcussionInstanceData* instance);
int32_t ConcussionInstanceList_Count();

/// Places a fresh instance (Concussion_PlaceAtSpawn): source creature, attach target, node, world
/// matrix, local matrix, owner in the hit list unless kFHitOwner, durations and scale. Returns
/// the source creature (or null).
goSoldier* Concussion_PlaceAtSpawn(ConcussionInstanceData* instance, const ConcussionSpawnParams& spawn);
/// Advances time (not during warm-up) by the source's frame step and recomputes the shape, the
/// bounding sphere and the hit window.
void Concussion_UpdateShape(ConcussionInstanceData* instance, goSoldier* source);
/// Where a radius or plane concussion's synced sound sits for the listener: the ring's point
/// toward the listener, or the plane front's point nearest it at the listener's height; false
/// (nothing to move) for a block or any other kind.
bool Concussion_SyncedSoundPoint(ConcussionInstanceData* instance, const Vec4& listener, Vec4* out);
/// The speed a plane's synced sound arrives at: its last key's scaled Position over the total
/// duration; 0 (no sound) unless it is a plane naming a sound and an emitter, lasting a time.
float Concussion_PlaneSoundSpeed(const ConcussionInstanceData& instance);

/// A candidate of the combat pass's query: a collision client's sphere near the concussion.
struct ConcussionCandidate {
    Vec4 centre;
    CollisionClient* client;
    goGameObject* object; // the client's game object
    float radius;
    int8_t part; // shape part, -1 for none
};

// Candidate results.
constexpr int32_t kConcussionCandidateGoOn = 0;
constexpr int32_t kConcussionCandidateReject = 1;
constexpr int32_t kConcussionCandidateStop = 2;

/// Eligibility, the shape test and the hit (Concussion_OnHitCandidate).
int32_t Concussion_OnHitCandidate(ConcussionInstanceData* instance, const ConcussionCandidate& candidate);
/// Whether the candidate lies in the current hit volume; writes the out direction.
bool Concussion_TestShape(const Vec4& centre, const Vec4& contact, float radius,
                          const dc::tConcussionBase& description, ConcussionInstanceData& instance,
                          Vec4* direction);
/// Inside the convex solid between quads a and b (faces count as inside); false when a face is
/// degenerate.
bool Concussion_PointInHexahedron(const Vec4 a[4], const Vec4 b[4], const Vec4& point);
/// The hook on the object's Lua client, with the source creature, HitFlags and Context; its
/// requests run later (deferred queue).
void Concussion_CallHitHook(goGameObject* object, const char* hook, goSoldier* source, uint64_t hitFlags,
                            uint64_t context);
/// Every live concussion against the collision clients near its bounding sphere (the combat
/// pass, once per frame).
void Concussions_TestHits();

/// The hit event a concussion queues for the combat pass.
struct ConcussionHitEvent {
    Mat44 world; // the instance's world matrix
    uint64_t sourceData;
    goSoldier* source; // the source creature, or null
    goGameObject* attackerObject;
    goGameObject* victimObject;
    CollisionClient* victimClient;
    goSoldier* victim; // the victim soldier, or null
    const dc::tPayload* payload;
    const dc::tCollision* collision;
    uint64_t moveValue;
    Vec4 position; // the candidate's centre
    Vec4 normal;   // the negated out direction
    int8_t part;
};

/// The ray of a timed material effect and what travels with it.
struct ConcussionMfxRay {
    Vec4 from, to;
    uint32_t mask;  // 0x10002 environment, 0x10202 both, 0x200 characters
    uint64_t decal; // the chosen decal name, 0 for none
    const dc::tMFXTrigger* trigger;
};
/// The ray of a trigger at the matrix, or false when it fires nothing (no length, no collision
/// wanted, or nothing to show). Two or more decals draw one of them from the program-wide
/// generator.
bool Concussion_TimedMfxRay(const dc::tMFXTrigger& trigger, const Mat44& world, ConcussionMfxRay* out);
/// Concussion_TimedMfxRay, then the material-effect trigger (ConcussionHost::fireMfx).
void Concussion_FireTimedMFXTrigger(const dc::tTimedMFXTrigger& trigger, const Mat44& world,
                                    goSoldier* creature);
/// The timed triggers due between the previous time (included) and the time (excluded).
void Concussion_FireDueTriggers(ConcussionInstanceData* instance, goSoldier* creature);
/// The post-effect entries (at most 8): each started once progress reaches On and released
/// once it reaches Off; a released slot holds kConcussionBlendReleased and is not started again.
void Concussion_UpdateEffects(ConcussionInstanceData* instance, goSoldier* creature,
                              uint64_t blends[kConcussionMaxEffects]);
/// Releases the blends still live (a concussion that ends before an entry's Off) and marks them.
void Concussion_ReleaseEffects(uint64_t blends[kConcussionMaxEffects]);

/// What concussions ask of subsystems built elsewhere; the app fills it. A null member gives
/// the answer written beside it.
struct ConcussionHost {
    /// The frame step of time group 0 or 1 (the player's); null: the frame clock's.
    float (*timeStep)(int32_t group);
    /// The kind of the object's controlling component (2 creature, 3, 9 wildlife; 0 none); 0.
    int32_t (*controllerKind)(goGameObject* object);
    /// The creature's fourth controller query; false.
    bool (*controllerQuery4)(goSoldier* creature);
    /// The controller handle of the creature's current move-system target; 0.
    uint64_t (*targetHandle)(goSoldier* creature);
    /// The flag word of the surface record of the client's part; 0 (the part is refused).
    uint32_t (*partSurfaceFlags)(CollisionClient* client, int8_t part);
    /// The victim's reaction to the source's current attack: accepted; true.
    bool (*reactionAccepts)(goSoldier* source, goSoldier* victim, const dc::tCollision* collision,
                            uint64_t hitFlags, uint64_t context);
    /// Hostility between source and victim with the collision's bits 13, 14 and not 15: either
    /// output set; true.
    bool (*hostile)(goSoldier* source, goSoldier* victim, uint32_t collisionFlags);
    /// Sets the wildlife's reaction request bits 0x08 and 0x10 unless it carries 0x20 or its
    /// secondary bit 2; nothing.
    void (*wildlifeRequest)(goGameObject* object);
    /// The value at offset 64 of the source's first active move data; 0.
    uint64_t (*activeMoveValue)(goSoldier* creature);
    /// Appends to the combat pass's hit-event queue; nothing.
    void (*queueHitEvent)(const ConcussionHitEvent& event);
    /// Calls the Lua hook (see Concussion_CallHitHook); nothing.
    void (*callHitHook)(goGameObject* object, const char* hook, goSoldier* source, uint64_t hitFlags,
                        uint64_t context);
    /// Visits the collision clients overlapping the sphere, skipping `ignored`; visit returns
    /// a candidate result (2 stops); none.
    void (*queryClients)(const Vec4& centre, float radius, goGameObject* ignored,
                         int32_t (*visit)(const ConcussionCandidate& candidate, void* user), void* user);
    /// The payload of a finished concussion at its world matrix with the creature as source;
    /// nothing.
    void (*applyPayload)(const dc::tPayload* payload, const Mat44& world, goSoldier* creature);
    /// Casts the ray and fires its effects (the material-effect trigger); nothing.
    void (*fireMfx)(const ConcussionMfxRay& ray, goSoldier* creature);
    /// Starts the entry's post-effect blend (kind 3, its tweens, the target EffectName on the
    /// creature's object in the package) and its handle; 0. Releases a blend (state 2); nothing.
    uint64_t (*startBlend)(const dc::tConcussionEffect& entry, goSoldier* creature, wadContext* package);
    void (*releaseBlend)(uint64_t handle);
    /// An instance block and its return; null: the "ConcussionInstanceData" pool of the current
    /// package.
    void* (*takeBlock)();
    void (*freeBlock)(void* block);
    /// The node spawner (the script module's ConcussionScript_Spawn); nothing is spawned.
    void (*spawn)(const ConcussionSpawnParams& spawn);
};
void ConcussionHost_Install(const ConcussionHost& host);
const ConcussionHost& ConcussionHost_Get();

/// Creates and starts a concussion node for the spawn record ("SCR_ConcussionScript"); nothing
/// when no node could be made or the description is refused.
void ConcussionScript_Spawn(const ConcussionSpawnParams& spawn);
