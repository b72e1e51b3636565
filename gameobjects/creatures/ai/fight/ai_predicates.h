// Condition instructions: one predicate of the fixed 109-entry table compared with a constant.
// AI data (decision trees, actions, reactions, move conditions, script nodes) holds them by
// pointer; every reader evaluates them through bhvrExpr_EvalCondition, AIPred_EvalConditionList
// or AIPred_EvalConnected. Predicates read creatures through AIPredHooks (a null hook answers
// the predicate's "none" value), so the table itself knows no creature layout. Game thread.
//
//   AIPredHooks_Install(&hooks);                      // the app, or a test's doubles
//   bool ok = AIPred_EvalConditionList(&list, self, &target);
#pragma once

#include "gameobjects/typed_handle.h"

#include <cstdint>

class goSoldier;
struct tFightSystem;

constexpr int32_t kAIPredicateCount = 109;
/// Nesting (trees, nested conditions) deeper than this is broken data: evaluation stops there.
constexpr int32_t kAIPredMaxDepth = 64;
/// Instructions one top-level evaluation may visit; shared or cyclic records stop here.
constexpr int32_t kAIPredWorkBudget = 1024;
/// Entries of one list (conditions, connected items, filter lists, difficulty entries) read at
/// most; a longer count is broken data.
constexpr uint32_t kAIPredListCap = 256;

enum eAIPredKind : uint16_t { kAIPredFloat = 0, kAIPredBool = 1, kAIPredEnum = 2, kAIPredInt = 3 };
enum eAIPredOp : uint8_t { kAIOpEq = 0, kAIOpNe, kAIOpLt, kAIOpLe, kAIOpGt, kAIOpGe };

/// The instruction record: predicate, operator, operand; the parameter block follows from byte 8.
struct AICondition {
    uint8_t predicate;
    uint8_t op;
    uint8_t pad[2];
    float operand;
};
static_assert(sizeof(AICondition) == 8);

/// A condition list owner: instruction pointers and their count.
struct AIConditionList {
    const AICondition* const* items;
    uint32_t count;
};
/// A connected list item: connector 0 and, 1 or; the first item's connector is ignored.
struct AIConnectedItem {
    uint8_t connector;
    uint8_t pad[7];
    const AICondition* condition;
};
static_assert(sizeof(AIConnectedItem) == 16);
struct AIConnectedList {
    const AIConnectedItem* items;
    uint32_t count;
};

/// Move items whose keys the facts carry (a move system runs at most this many).
constexpr int32_t kAIPredMoveKeys = 8;

/// What most predicates read of one creature, filled at once by AIPredHooks::facts. Every
/// evaluation reads it for both creatures of a pair, so it holds only what many entries read:
/// the rarely read move and motion values are AIMoveFacts.
struct AICreatureFacts {
    float world[4][4]; // rows x, y, z, position; a creature faces its -z row
    float velocity[4];
    float moveVector[2][4]; // the move state's first and second vectors
    uint8_t motionFlag0;    // use the second move vector
    float health;
    float maxHealth; // attribute-scaled; 0 without its record
    /// The id of the creature's data group (its combat record's); 0 without one. Data names
    /// groups by this id (actions' restrictions, the nearby filter, entry 16).
    uint64_t dataGroup;
    /// 1 and 2 on the ground, 3 to 6 in the air, 7 to 9 in water; 0 none.
    int32_t movementState;
    float capsuleRadius;
    TypedHandle moveTarget; // the move system's target handle
    uint8_t hasActiveMove;
    int32_t moveItemCount;
    /// The keys of the first move items (of moveItemCount); 0 for an item without one.
    uint64_t moveItemKeys[kAIPredMoveKeys];
    int32_t actionState;
    uint32_t stateWord2;
    int32_t indexByte; // 255: take the fallback
    int32_t fallbackIndexByte;
    int32_t aiTableByte;
    int32_t actionRank;
    uint8_t invulnerable;
    uint8_t isPlayer;
};
static_assert(sizeof(AICreatureFacts) <= 256, "read twice per evaluation: keep it small");

/// The move and motion values only a few entries read (66, 67, 70, 71, 76, 77 and the nearby
/// filter's move sets), fetched by AIPredHooks::moveFacts when one of them asks.
struct AIMoveFacts {
    /// The flags of all its running moves and the stance (GetMoveFlags).
    uint32_t moveFlags;
    /// The tag word of its current move data and its move system's override word: the move
    /// flags entries 66 and 67 test are their XOR.
    uint32_t moveTags;
    uint32_t moveTagOverride;
    /// Its motion record's support velocity (of the body it stands on) and the velocity it is
    /// carried with, read only with hasMotionRecord (entry 76).
    uint8_t hasMotionRecord;
    float supportVelocity[3];
    float carriedVelocity[3];
    /// The aim direction kept for it (world); zero while none is kept.
    float aimDirection[3];
    /// Its current move set: the context the first running move names, else its move set's own
    /// (entry 70 and the nearby filter); 0 without one.
    uint64_t moveSet;
};

/// A navigation-mesh point as the navigation hooks hand it back: position, polygon and the mesh
/// that holds it (opaque here).
struct AINavPoint {
    float position[3];
    uint64_t polygon;
    const void* mesh;
};

/// A requirement record of the predicates' lists as read from its 12 bytes: a pickup's status
/// {i16 pickup, i8 minimum, i8 maximum, tag mask at 4, state at 8} or a slot's {i8 slot, i8
/// minimum, i8 maximum, tag mask at 4, state at 8}.
struct AIRequirement {
    int32_t index; // the pickup, or the slot
    int32_t minimum;
    int32_t maximum;
    uint32_t mask;
    uint8_t mode;
};
AIRequirement AIPred_ReadRequirement(const void* record, bool slot);

/// Self's AI navigation as entries 33 and 34 read it: the position it last recorded on the mesh
/// and the path point it heads for, each only where it exists, and its reach radius (not above
/// 0: every point counts as in reach).
struct AINavPath {
    uint8_t hasPosition;
    uint8_t hasPoint;
    float position[3];
    float point[3];
    float reachRadius;
};

struct AIPredHooks {
    /// The live soldier of a typed creature handle; null.
    goSoldier* (*resolve)(TypedHandle handle);
    /// The creature's facts; false (the predicate answers none).
    bool (*facts)(goSoldier* creature, AICreatureFacts* out);
    /// The creature's move and motion values (out starts zeroed); false: all zero.
    bool (*moveFacts)(goSoldier* creature, AIMoveFacts* out);
    /// The creature's fight book; null.
    tFightSystem* (*fightSystem)(goSoldier* creature);
    /// The hostility of the two creatures' teams (and an occupied seat of a vehicle); false.
    bool (*hostile)(goSoldier* self, goSoldier* target);
    /// Creatures whose objects lie in the sphere around self (self left out): how many written.
    int32_t (*nearby)(goSoldier* self, float radius, goSoldier** out, int32_t capacity);
    /// The marker of the creature's object holds, among its linked entities (the zones it is
    /// in), the object whose name hash is given; false.
    bool (*markerHasEntity)(goSoldier* creature, uint64_t nameHash);
    /// The id of the marker of the creature's object, for the nearby filter; false: none.
    bool (*markerIdOf)(goSoldier* creature, uint64_t* markerId);
    /// The creature the player's move system targets; null.
    goSoldier* (*playerTarget)();
    /// The sphere in the main view's frustum; false.
    bool (*sphereVisible)(const float centre[3], float radius);
    /// The creature's joint position (false: none, the creature's position stands in).
    bool (*jointPosition)(goSoldier* creature, uint64_t jointHash, float out[3]);
    /// The point in the main view: false without a view; culled; the projected |2x/w|, |2y/h|.
    bool (*projectToScreen)(const float point[3], bool* culled, float* nx, float* ny);
    /// The global frame step; 0.
    float (*frameStep)();
    /// The creature's on-screen timer float; null.
    float* (*onScreenTimer)(goSoldier* creature);
    /// Level variable by name: the integer of a number, 0 or 1 of a truth value; 0 otherwise.
    int32_t (*levelVariable)(goSoldier* self, const char* name);
    /// A marker with the id linked to the creature's object; false.
    bool (*hasMarker)(goSoldier* creature, uint64_t id);
    /// Attribute value by identifier; 0.
    float (*attributeValue)(goSoldier* self, uint64_t id);
    /// AttributeCondition_Evaluate of the attribute status record at the pointer (never null:
    /// a missing record holds, as the evaluation answers it); false.
    bool (*attributeConditions)(goSoldier* self, const void* list);
    /// Player counter by name hash; 0.
    int32_t (*playerCounter)(uint64_t hash);
    /// One requirement of a list tested on the creature's controller: a pickup's
    /// (MeetsPickupRequirement), or with perform a slot's (CanPerformAction); false.
    bool (*meetsRequirement)(goSoldier* creature, const AIRequirement& requirement, bool perform);
    /// Spawn pool count of the client named by hash in self's package; -1 (none).
    int32_t (*spawnPoolCount)(goSoldier* self, uint64_t clientHash);
    /// The creature's camera-target point (false: none, the creature's position stands in).
    bool (*cameraTargetPoint)(goSoldier* creature, float out[3]);
    /// The navigation-mesh point nearest the position within the half extents under the
    /// accept-all filter (every area cost 1); false when none is found.
    bool (*navNearest)(const float position[3], const float halfExtents[3], AINavPoint* out);
    /// The corners of a path between two mesh points (at most capacity); 0 when none.
    int32_t (*navPath)(const AINavPoint& from, const AINavPoint& to, float (*corners)[3], int32_t capacity);
    /// Self's entry in the target's last completed fight knowledge: its fight position and
    /// clear-line byte; false when the target has none or none for self.
    bool (*knowledgeEntry)(goSoldier* target, goSoldier* self, float position[3], uint8_t* clear);
    /// The named hook of the creature's script, called with the creature: the truth of its
    /// answer; false when the script or the hook is missing.
    bool (*scriptCondition)(goSoldier* creature, const char* hook);
    /// The same, its answer as a number; false (nothing written) when missing or not a number.
    bool (*scriptValue)(goSoldier* creature, const char* hook, float* out);
    /// The resource condition of the creature's controller with the record {64-bit key, i32
    /// minimum, i32 maximum} at the pointer; false.
    bool (*resourceCondition)(goSoldier* creature, const void* record);
    /// The distance from the creature to the first throwable it holds in hand; false (nothing
    /// written) when it holds none.
    bool (*heldThrowableDistance)(goSoldier* creature, float* out);
    /// The creature's height above the ground its motion record found (-1 when it found none);
    /// false (nothing written) without a motion record.
    bool (*groundDistance)(goSoldier* creature, float* out);
    /// The main view's forward direction; false without a main view.
    bool (*mainViewForward)(float out[3]);
    /// A player exists and the newest of its recent stick samples has dropped to rest or by 0.85
    /// from the oldest kept one; false.
    bool (*playerSampleGap)();
    /// The creature's AI navigation; false without an AI controller.
    bool (*aiNavPath)(goSoldier* creature, AINavPath* out);
    /// The creature's traversal record: its flag byte and the direction it keeps; false without
    /// one.
    bool (*traversalRecord)(goSoldier* creature, uint8_t* flags, float direction[3]);
    /// The traverse path node the creature's traversal controller is on carries the link flag of
    /// that name (matched whole, without case); false.
    bool (*traverseLinkFlag)(goSoldier* creature, const char* name);
    /// The creature's partner creature (the one it is linked with); null.
    goSoldier* (*partner)(goSoldier* creature);
};
void AIPredHooks_Install(const AIPredHooks* hooks);
const AIPredHooks& AIPredHooks_Installed();

/// The table entry: its routine and value kind.
using AIPredRoutine = uint32_t (*)(goSoldier* self, const TypedHandle* target, const AICondition* c,
                                   const TypedHandle* target2);
struct AIPredEntry {
    AIPredRoutine routine;
    const void* valueNames;
    uint64_t kind;
    const char* name;
};
extern const AIPredEntry kAIPredicateTable[kAIPredicateCount];

/// Evaluates one instruction; an index past the table answers false (logged).
bool bhvrExpr_EvalCondition(const AICondition* c, goSoldier* self, const TypedHandle* target);
/// Every instruction holds, in order, stopping at the first failure; an empty list holds.
bool AIPred_EvalConditionList(const AIConditionList* list, goSoldier* self, const TypedHandle* target);
/// Infix and/or with and binding tighter; each instruction evaluated at most once; empty: false.
bool AIPred_EvalConnected(goSoldier* self, const TypedHandle* target, const AIConnectedList* list);

/// The kind of a table entry's value (and 0 past the table).
uint16_t AIPred_Kind(uint32_t index);
/// Broken-data messages logged so far (tests and the fuzz target read it).
int32_t AIPred_DataErrors();
/// The depth or work limit stopped an evaluation since the last reset (tests, fuzz).
bool AIPred_LimitHit();
void AIPred_ResetLimitHit();

/// Whether the walk from self to the target is about straight: a path between their nearest
/// mesh points that ends within 0.2 of the target's point and is at most 2.5 longer than the
/// straight line. False without either point or a path.
bool AIPred_PathIsDirect(goSoldier* self, goSoldier* target);

/// The sector test of entry 80 on a vector already in self's frame.
bool AIPred_InSector(const float v[3], uint8_t firstAxis, uint8_t normalAxis, uint16_t startHalf,
                     uint16_t endHalf);
