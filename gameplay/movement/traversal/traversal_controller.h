// The traversal controller of a soldier-type creature: it gathers the traverse paths and links
// around the creature each frame, keeps the best one, walks the creature to it when a script asks
// for an approach, starts the traversal move, and follows the path the creature is on while that
// move and its successors play. It never moves the creature itself: moves go to the move system,
// steering to the locomotion controller, target points to the animation system's value slots, and
// the scripts' motion warp to the creature's motion record (a move to a point, a turn to a yaw).
//
// The waypoint side (building and evaluating candidates, resolving path handles), the player
// controller's flags and the game-state refusals come through TraversalHooks; each is neutral
// (nothing found, no refusal) until its owner installs it. Game thread only.
//
//   ms::TraversalController::Create(creature);        // with the creature
//   ms::TraversalController::UpdateAll();             // after the deferred Lua hook queue
//   ms::TraversalController::ClearCurrentAll();       // after the AI and weapon updates
#pragma once

#include "core/math/mat44.h"
#include "gameplay/movement/traversal/traversal_warp.h"

#include <cstdint>

class goSoldier;

namespace ms {

/// Traverse link types.
enum eTraverseLinkType : uint8_t {
    kLinkUndefined = 0,
    kLinkVault = 1,
    kLinkMantle = 2,
    kLinkGapJump = 3,
    kLinkDrop = 4,
    kLinkBuddyDrop = 5,
    kLinkBuddyBoost = 6,
    kLinkZipline = 7,
};
/// Waypoint client sub-kinds of the opportunities.
constexpr int32_t kTraverseClientPath = 3;
constexpr int32_t kTraverseClientLink = 4;
/// Move flags the controller reads.
constexpr uint32_t kFTraversePath = 0x2000;
constexpr uint32_t kFTraversePathCinematic = 0x4000;
constexpr uint32_t kFTraversePathJumpEnter = 0x40000;

/// The animation system's value slots the controller publishes to.
constexpr int32_t kSlotExitTranslation = 141;
constexpr int32_t kSlotExitForward = 138;
constexpr int32_t kSlotGround = 140;
constexpr int32_t kSlotEntryForward = 139;

/// One opportunity as seen from one creature (copied by value). Valid when both client and
/// moveDesc are set.
struct TraversalCandidate {
    const void* client = nullptr;   // the traverse path or link client
    const void* moveDesc = nullptr; // its first member is the move name text
    Mat44 entry = Mat44_Identity();
    Mat44 exit = Mat44_Identity();
    float pathParam = 0.0f;
    int32_t entryHint = 0;
    uint8_t linkType = kLinkUndefined;
    int32_t entryIndex = 0;
    uint8_t reversed = 0;
    uint8_t isLink = 0;
    uint8_t enterUp = 0;
    uint8_t blocked = 0;
    uint8_t entryFlag = 0;

    bool Valid() const { return client != nullptr && moveDesc != nullptr; }
    void Clear() { *this = TraversalCandidate(); }
    Vec4 Position() const { return Mat44_Row(entry, 3); }
    /// The move name text (null when empty) and its upper-case name hash (0 when empty).
    const char* MoveName() const;
    uint64_t MoveHash() const;
};

/// Bit of the traversal flag byte: free movement (the creature's traversal collision is off, or the
/// player's guided movement steers it along the record's guided path).
constexpr uint8_t kTraversalFreeMovement = 0x2;

/// The guided path the player's guidance lays into the record each frame it has a target; kept
/// as given until something steers along it.
struct TraversalGuidedPath {
    static constexpr int32_t kPoints = 10;
    Vec4 points[kPoints] = {};
    int32_t count = 0;
    uint8_t straight = 0;
    float value = 0.0f;
    uint8_t set = 0;
    uint32_t counter = 0;
    uint32_t arrival = 0; // the POI context's 32-bit value, bits as given
    uint8_t arrivalByte = 0;
    uint8_t approach[2] = {};    // (value, companion)
    uint8_t withinRange[2] = {}; // (value, companion)
};

/// The node data of the approach script node (fields used).
struct TraversalApproachData {
    struct WeaponModeEntry {
        uint64_t weaponId;
        uint64_t value;
    };
    float EnterDistance = -1.0f;
    float ShortRangeApproachDistance = 0.0f;
    float TweenTimeToEnter = 0.0f;
    uint64_t WeaponMode = 0; // move name hash
    float TimeOutTime = -1.0f;
    const WeaponModeEntry* WeaponModeList = nullptr;
    uint32_t WeaponModeCount = 0;
};

/// What the controller asks of its neighbours; a null hook gives the neutral answer noted.
struct TraversalHooks {
    // Navigation: every traverse path, then every traverse link of every waypoint context, built
    // into the creature's candidate and handed to `add`; nothing.
    void (*buildCandidates)(goSoldier* creature, void (*add)(void* context, const TraversalCandidate&),
                            void* context);
    // Navigation: a client's sub-kind (3 path, 4 link), its handle, and what a handle resolves to
    // (null when it does not); 0, 0, null.
    int32_t (*clientKind)(const void* client);
    uint64_t (*clientHandle)(const void* client);
    const void* (*resolve)(uint64_t handle);
    // Navigation: re-evaluates the candidate on the path; leaves it.
    void (*evaluatePath)(goSoldier* creature, const void* path, TraversalCandidate* candidate);
    // Navigation: the path's anchor placed at a point; nothing.
    void (*snapAnchor)(const void* path, Vec4 point);
    // Navigation: the entry accepts the move, and runs its script callback; false, nothing.
    bool (*entryAcceptsMove)(const void* path, int32_t entry, uint64_t moveName);
    void (*runEntryScript)(const void* path, int32_t entry);
    // Navigation: the link flag word of the path's node; 0.
    uint32_t (*nodeFlags)(const void* path, int32_t node);
    // The player controller: its stick magnitude (false without one), approach and traversal-lock
    // flags; the creature's traversal-blocked flag and traversal state value (0).
    bool (*stickMagnitude)(goSoldier* creature, float* out);
    void (*setApproachFlag)(goSoldier* creature, bool on);
    bool (*traversalLocked)(goSoldier* creature);
    bool (*traversalBlocked)(goSoldier* creature);
    int32_t (*traversalState)(goSoldier* creature);
    // Game state: combat, the companion unavailable (flag 4), the player in a combat situation;
    // false.
    bool (*gameInCombat)();
    bool (*companionUnavailable)();
    bool (*playerInCombatSituation)();
    // The animation system's value slot (weight 0, mode 2); nothing.
    void (*publishSlot)(goSoldier* creature, int32_t slot, Vec4 value);
    // The creature's weapon-mode move hash (false without an attachment system), a move by hash,
    // a held throwable of that weapon id with that attachment value; false, nothing, false.
    bool (*weaponModeMove)(goSoldier* creature, uint64_t* out);
    void (*playMoveByHash)(goSoldier* creature, uint64_t moveHash, bool forced);
    bool (*throwableReady)(goSoldier* creature, uint64_t weaponId, uint64_t value);
    // Physics: the ground under a segment, its hit point; false (nothing hit).
    bool (*groundProbe)(Vec4 from, Vec4 to, Vec4* hit);
    // The root-motion length of the move's animation (false: none, L = 0).
    bool (*rootMotionLength)(goSoldier* creature, const void* move, float* out);
    // The traversal speed-limit slot (-1 no limit); nothing.
    void (*setSpeedLimit)(goSoldier* creature, float limit);
    // The animation drivers "WarpTranslation" and "WarpRotation"; nothing.
    void (*setWarp)(goSoldier* creature, Vec4 translation, Vec4 rotation);
    // The traversal branches: the player's refusals (its traversal suspended while it interacts,
    // the interaction object's creature without availability flag 4, prompts off); false. The
    // camera: the visible fraction of a point, its forward axis, the path's visibility; in view.
    bool (*branchRefused)(goSoldier* creature);
    float (*visibleFraction)(Vec4 point);
    bool (*cameraForward)(Vec4* out);
    bool (*pathVisible)(const void* path);
};
void TraversalHooks_Install(const TraversalHooks* hooks);
const TraversalHooks& TraversalHooks_Installed();

class TraversalController {
public:
    static constexpr int32_t kSlots = 8;

    explicit TraversalController(goSoldier* creature);

    static TraversalController* Create(goSoldier* creature);
    static void Destroy(goSoldier* creature);
    static TraversalController* Find(const goSoldier* creature);
    static int32_t Count();
    static void UpdateAll();
    static void ClearCurrentAll();
    static void ResetAll();

    void Reset();
    void UpdateOne();
    void UpdateSearch();
    void UpdateActive();
    void RefreshInputs();
    /// Hands the scripts' pending warp to the creature's motion record: the translation as a
    /// move to the point velocity x warp time away, over that time; the yaw (flag 0x20) as a
    /// turn over its blend time. Each request is taken once (the warp time zeroed, 0x20
    /// cleared); a warp time that is not above 0, or a value that is not finite, moves nothing.
    void ApplyMotionWarp();
    void ClearCurrent();
    void SetCurrent(const TraversalCandidate& candidate) { current = candidate; }

    void InsertCandidate(const TraversalCandidate& candidate);
    /// best or other by distance (5 m: a path beats a link; beyond 10 m: not taken).
    const TraversalCandidate& PickNearer(const TraversalCandidate& best,
                                         const TraversalCandidate& other) const;
    void SelectBest();
    int32_t CountCandidates() const;
    void ClearCandidates();

    void BeginApproach(const TraversalApproachData* data);
    void BeginApproachSteering();
    bool CheckApproachDone();
    void StartTraversalMove();
    /// The move system started a (not replace) move.
    void OnMoveStarted();
    void SetWeaponMove(uint64_t moveHash);
    void RestoreWeaponMove();
    bool HasActivePath() const;
    /// The link flags of the node the creature is on: the current entry of an active traverse
    /// path (a client of kind 3); 0 on a link, off a path or between frames (no current entry).
    uint32_t CurrentLinkFlags() const;
    /// The active path's anchor placed at the creature.
    void SnapAnchorToCreature();
    /// Sets or clears the free-movement bit; switching on from off keeps the creature's position
    /// and facing then as the reference.
    void SetFreeMovement(bool on);
    bool FreeMovement() const { return (traversalFlags & kTraversalFreeMovement) != 0; }

    TraversalController* next = nullptr;
    TraversalController* prev = nullptr;
    uint8_t mirrorPending = 0;
    uint8_t skipGroundProbe = 0;
    uint8_t approachPending = 0;
    uint64_t activeMoveName = 0;
    uint8_t cinematicPending = 0;
    float enterDistance = -1.0f;
    float tweenTimeToEnter = 0.0f;
    goSoldier* owner = nullptr;
    uint64_t activePath = 0;
    TraversalCandidate bestChoice;
    TraversalCandidate keptCandidate;
    TraversalCandidate current;
    TraversalCandidate approachTarget;
    float stickMagnitude = 0.0f;
    TraversalCandidate slots[kSlots];
    uint64_t restoreMove = 0;
    float approachTimeout = -1.0f;
    float approachElapsed = -1.0f;
    const TraversalApproachData* approachData = nullptr;
    uint8_t requirementsMet = 0;
    float arrived = 0.0f;
    // The creature's pending traversal move (its name hash, blend time) and traversal flag byte.
    uint64_t pendingMoveName = 0;
    float pendingTween = 0.0f;
    uint8_t traversalFlags = 0;
    // What the traversal scripts write and read: the warp request and the probe record.
    MotionWarp motionWarp = {};
    TraversalInfo traversalInfo = {};
    uint8_t warpMoving = 0; // a handed translation may still run in the motion record
    Vec4 freeMovementReference = Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f);
    Vec4 freeMovementFacing = Vec4_Set(0.0f, 0.0f, -1.0f, 0.0f);
    TraversalGuidedPath guidedPath;

private:
    Vec4 OwnerPosition() const;
    Vec4 OwnerForward() const;
    const void* ResolvedActive() const;
};

/// The creature's motion record is carrying out its traversal warp's translation: the motion solve
/// does not stick it to the ground, or the warp could not lift it onto a ledge.
bool TraversalController_WarpMoving(const goSoldier* creature);
/// The creature is on a traverse path or link (its controller's active path resolves).
bool TraversalController_IsTraversing(const goSoldier* creature);
/// CurrentLinkFlags of the creature's controller; 0 without one.
uint32_t TraversalController_CurrentLinkFlags(const goSoldier* creature);
/// The script nodes' entry points: each does nothing for a creature without a controller.
void TraversalController_BeginApproach(goSoldier* creature, const TraversalApproachData* data);
void TraversalController_SetWeaponMove(goSoldier* creature, uint64_t moveHash);
void TraversalController_RestoreWeaponMove(goSoldier* creature);
void TraversalController_SnapAnchorToCreature(goSoldier* creature);
/// False for a creature without a controller.
bool TraversalController_FreeMovement(const goSoldier* creature);
/// The creature-frame and player-guidance hooks reach the controllers' free movement and guided
/// path.
void TraversalFreeMovement_Install();

} // namespace ms
